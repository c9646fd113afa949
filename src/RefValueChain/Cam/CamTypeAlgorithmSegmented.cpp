/*
 * Turns a table of cam points into a chain of segments and reads the slave's position, velocity
 * and acceleration off it for given master values. setParameters has to come first: it checks the
 * table, gives the old segments back and builds one segment for each pair of neighbouring points
 * in a slot of store_. The evaluating methods then work on segments_ up to numberOfSegments_ and
 * throw while that count is zero. The lookup goes through the segments in table order, so it
 * relies on x values that rise from point to point.
 */
#include "RefValueChain/Cam/CamTypeAlgorithmSegmented.hpp"

#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <algorithm>
#include <cmath>

namespace RefValueChain {

// The segments have to go while store_ still exists; members are destroyed only after this body
// has run.
CamTypeAlgorithmSegmented::~CamTypeAlgorithmSegmented() { removeAllSegments(); }

void CamTypeAlgorithmSegmented::removeAllSegments() noexcept
{
    for (std::uint32_t i = 0; i < numberOfSegments_; ++i) {
        try {
            store_.deleteEntry(segments_[i]);
        } catch (...) {
            // Every stored segment lives in its own slot; nothing else can be refused.
        }
        segments_[i] = nullptr;
    }
    numberOfSegments_ = 0;
}

void CamTypeAlgorithmSegmented::setParameters(const MotionAlgorithmParameters* parameters)
{
    // The cast yields null for a null pointer too, so a missing record is refused like one of the
    // wrong type.
    const auto* record = dynamic_cast<const CamInParametersSegmented*>(parameters);
    if (record == nullptr) {
        throw RefPosGeneratorInvalideParameterType(
            "In setParameters the parameter type doesn't fit to CamInParametersSegmented");
    }
    const std::uint32_t count = record->getBasicCamParameters().numberOfCamPoints;
    CamPoint* const points = record->getCamPoints();
    if (count < 2 || points == nullptr) {
        throw RefPosGeneratorException_InvalidCamSegment("Not enough cam points defined");
    }
    // The point array holds 33 points: a longer table must be refused before it is read
    // past its end.
    if (count > CamInParametersSegmented::PointCapacity) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Cannot run cam with more than 32 segments");
    }
    // A new start replaces the segments of the one before; the slots go back to the store.
    removeAllSegments();
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        CamPoint& point = points[i];
        if (point.camLaw == CamPoint::LawStraight) {
            // Set before addCamSegment gets the point, so that the segment is built from the
            // computed values. From (0, 0) to (10, 5) the slope is 5 / 10 = 0.5.
            point.slope = (points[i + 1].y - point.y) / (points[i + 1].x - point.x);
            point.curvature = 0.0;
        }
        addCamSegment(point, points[i + 1]);
    }
}

void CamTypeAlgorithmSegmented::addCamSegment(const CamPoint& start, const CamPoint& end)
{
    if (numberOfSegments_ >= MaximumNumberOfSegments) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Cannot run cam with more than 32 segments");
    }
    // Every refusal comes before a slot is taken, so a refused point pair leaves the store
    // as it was.
    CamSegmentFactory::throwExceptionIfSegmentCannotBeCreated(start, end);
    segments_[numberOfSegments_] = CamSegmentFactory::CreateCamSegment(store_.reserve(), start, end);
    // Counted only once the segment exists, so a throw above leaves no unbuilt entry within the
    // count.
    ++numberOfSegments_;
}

// Nothing to plan: the slave values follow from the master values and the segments alone, not from
// where the motion starts.
void CamTypeAlgorithmSegmented::prepare(const Physics::MovementValues& /*start*/) {}

Physics::MovementValues CamTypeAlgorithmSegmented::calculateSlaveValuesForMasterValues(Physics::MovementValues master)
{
    if (numberOfSegments_ == 0) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Cannot run cam with 0 segments");
    }
    Physics::MovementValues slave;
    slave.timeStamp = master.timeStamp;
    const double xm = master.position;
    const CamSegment& first = *segments_[0];
    const CamSegment& last = *segments_[numberOfSegments_ - 1];
    // Outside the table the position is held at the nearest end point's y; velocity and
    // acceleration are not computed there and stay as MovementValues initialises them.
    if (xm < first.getStartPointOfCam().x) {
        slave.position = first.getStartPointOfCam().y;
        return slave;
    }
    if (xm > last.getEndPointOfCam().x) {
        slave.position = last.getEndPointOfCam().y;
        return slave;
    }
    const CamSegment* segment = &last;
    // The first segment whose end is not before xm wins, so a shared point belongs to the earlier
    // segment: with 0..10 and 10..20, xm = 10 is read from the first.
    for (std::uint32_t i = 0; i < numberOfSegments_; ++i) {
        if (segments_[i]->getEndPointOfCam().x >= xm) {
            segment = segments_[i];
            break;
        }
    }
    const double slope = segment->computeAndGetSlope(xm);
    const double curvature = segment->computeAndGetCurvature(xm);
    slave.position = segment->computeAndGetYValue(xm);
    slave.velocity = slope * master.velocity;
    // The chain rule for y(x(t)): the curvature counts with the square of the master velocity, the
    // slope with the master acceleration. With slope 2, curvature 0.5, master velocity 4 and
    // acceleration 3 this gives 0.5 * 16 + 2 * 3 = 14.
    slave.acceleration = curvature * master.velocity * master.velocity + slope * master.acceleration;
    return slave;
}

ProfileExtrema CamTypeAlgorithmSegmented::calculateAndReturnProfileExtremaValues(double vm, double am) const
{
    if (numberOfSegments_ == 0) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Cannot run cam with 0 segments");
    }
    ProfileExtrema extrema;
    for (std::uint32_t i = 0; i < numberOfSegments_; ++i) {
        const CamSegment& segment = *segments_[i];
        const double maxSlope = segment.calculateAndReturnMaxSlopeOfCamSegment();
        const double minSlope = segment.calculateAndReturnMinSlopeOfCamSegment();
        // The master acceleration may act either way, so the steepest slope enters both limits.
        // They are bounds that need not be reached, since the steepest slope and the largest
        // curvature may lie at different x. With slopes -3 to 2, curvatures -1 to 1, vm = 2 and am
        // = 4, g is 12 and the limits are 16 and -16.
        const double g = std::max(std::fabs(maxSlope), std::fabs(minSlope)) * am;
        const double maxPosition = segment.calculateAndReturnMaxPositionOfCamSegment();
        const double minPosition = segment.calculateAndReturnMinPositionOfCamSegment();
        const double maxVelocity = maxSlope * vm;
        const double minVelocity = minSlope * vm;
        const double maxAcceleration = segment.calculateAndReturnMaxCurvatureOfCamSegment() * vm * vm + g;
        const double minAcceleration = segment.calculateAndReturnMinCurvatureOfCamSegment() * vm * vm - g;
        if (i == 0) {
            extrema = ProfileExtrema{maxPosition, minPosition, maxVelocity, minVelocity, maxAcceleration,
                                     minAcceleration};
            continue;
        }
        extrema.maximumPosition = std::max(extrema.maximumPosition, maxPosition);
        extrema.minimumPosition = std::min(extrema.minimumPosition, minPosition);
        extrema.maximumVelocity = std::max(extrema.maximumVelocity, maxVelocity);
        extrema.minimumVelocity = std::min(extrema.minimumVelocity, minVelocity);
        extrema.maximumAcceleration = std::max(extrema.maximumAcceleration, maxAcceleration);
        extrema.minimumAcceleration = std::min(extrema.minimumAcceleration, minAcceleration);
    }
    return extrema;
}

// Do not keep the reference across setParameters, which gives the segments back to the store.
const CamPoint& CamTypeAlgorithmSegmented::getStartPoint() const
{
    if (numberOfSegments_ == 0) {
        throw RefPosGeneratorException_InvalidCamSegment("No cam segment available");
    }
    return segments_[0]->getStartPointOfCam();
}

const CamPoint& CamTypeAlgorithmSegmented::getEndPoint() const
{
    if (numberOfSegments_ == 0) {
        throw RefPosGeneratorException_InvalidCamSegment("No cam segment available");
    }
    return segments_[numberOfSegments_ - 1]->getEndPointOfCam();
}

} // namespace RefValueChain
