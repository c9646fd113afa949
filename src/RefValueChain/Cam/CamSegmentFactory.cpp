/*
 * Checks a pair of neighbouring cam points and builds the segment between them by placement new.
 * The start point's law selects the segment class and decides whether the slope, curvature,
 * inflexion and portion limits apply. CreateCamSegment first runs the full check, which in turn
 * calls the parameter check, so construction begins only after the last possible refusal.
 */
#include "RefValueChain/Cam/CamSegmentFactory.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <new>

namespace RefValueChain {

namespace {

constexpr double DoubleEpsilon = 2.220446049250313e-16;

// Picks the laws whose points must come without slope and curvature. The other laws skip the
// parameter checks, so a LawGeneralPoly5 point may carry both.
bool hasStraightMiddlePart(std::uint32_t law) { return law == CamPoint::LawSimpleSine || law == CamPoint::LawPoly5; }

} // namespace

void CamSegmentFactory::throwExceptionIfCamInputParametersAreInvalid(const CamPoint& start, const CamPoint& end)
{
    if (!hasStraightMiddlePart(start.camLaw)) {
        return;
    }
    // Written so that a NaN is refused as well.
    if (!(std::fabs(start.slope) <= DoubleEpsilon) || !(std::fabs(end.slope) <= DoubleEpsilon)) {
        throw RefPosGeneratorException_InvalidSlope("This Cam Law does not support slope definition in points");
    }
    if (!(std::fabs(start.curvature) <= DoubleEpsilon) || !(std::fabs(end.curvature) <= DoubleEpsilon)) {
        throw RefPosGeneratorException_InvalidCurvature("This Cam Law does not support curvature definition in points");
    }
    if (!(start.inflexionPointShift >= 0.0 && start.inflexionPointShift <= 1.0)) {
        throw RefPosGeneratorException_InvalidInflexionPointShift("Inflexion point shift must be inside [0 ; 1]");
    }
    // The lower bound is DoubleEpsilon rather than 0: a portion of 1e-17 is refused, exactly 1 is
    // accepted.
    if (!(start.curvedPortion >= DoubleEpsilon && start.curvedPortion <= 1.0)) {
        throw RefPosGeneratorException_InvalidCurvedPortion("Curved portion must be inside ]0 ; 1]");
    }
}

void CamSegmentFactory::throwExceptionIfSegmentCannotBeCreated(const CamPoint& start, const CamPoint& end)
{
    // Written so that NaN coordinates are refused as well.
    if (!(end.x - start.x >= Math::BasicMathConstants<double>::ZeroTolerance) || !std::isfinite(end.x - start.x)) {
        throw RefPosGeneratorException_InvalidCamSegment("Cam segment covers no positive x-increment!");
    }
    // An unknown law passes this call untouched and is refused by the test after it.
    throwExceptionIfCamInputParametersAreInvalid(start, end);
    if (start.camLaw != CamPoint::LawStraight && start.camLaw != CamPoint::LawGeneralPoly5 &&
        !hasStraightMiddlePart(start.camLaw)) {
        throw RefPosGeneratorException_InvalidCamSegment("Unknown or not supported cam type");
    }
}

CamSegment* CamSegmentFactory::CreateCamSegment(void* memory, const CamPoint& start, const CamPoint& end)
{
    throwExceptionIfSegmentCannotBeCreated(start, end);
    switch (start.camLaw) {
    case CamPoint::LawStraight:
        // The object lives in the caller's memory, so its life ends with a destructor call, not
        // with delete.
        return ::new (memory) StraightNormalized(start, end);
    case CamPoint::LawGeneralPoly5:
        return ::new (memory) GeneralPoly5Normalized(start, end);
    case CamPoint::LawSimpleSine:
        return ::new (memory) SimpleSineNormalized(start, end);
    case CamPoint::LawPoly5:
        return ::new (memory) Poly5Normalized(start, end);
    // A law newly admitted by the check also needs a case here, or it ends in this throw.
    default:
        throw RefPosGeneratorException_InvalidCamSegment("Unknown or not supported cam type");
    }
}

} // namespace RefValueChain
