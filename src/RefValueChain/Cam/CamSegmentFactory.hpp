#pragma once

#include "RefValueChain/Cam/CamPoint.hpp"
#include "RefValueChain/Cam/CamSegment.hpp"

#include <algorithm>
#include <cstddef>

namespace RefValueChain {

// Validates two neighbouring cam points and constructs the segment of the start point's
// law in memory the caller owns. Nothing is constructed when a check fails.
class CamSegmentFactory {
public:
    // Bytes and alignment the caller's memory must offer for any law.
    static constexpr std::size_t LargestSegmentSize =
        std::max({sizeof(StraightNormalized), sizeof(GeneralPoly5Normalized), sizeof(SimpleSineNormalized),
                  sizeof(Poly5Normalized)});
    static constexpr std::size_t LargestSegmentAlignment =
        std::max({alignof(StraightNormalized), alignof(GeneralPoly5Normalized), alignof(SimpleSineNormalized),
                  alignof(Poly5Normalized)});

    // Refuses in this order: no positive x-increment (40), then for the laws 2 and 6 a
    // slope (45), a curvature (46), an inflexion point shift outside [0, 1] (43), a curved
    // portion outside ]0, 1] (44); then a law other than 0, 1, 2 or 6 (40).
    static CamSegment* CreateCamSegment(void* memory, const CamPoint& start, const CamPoint& end);
    static void throwExceptionIfCamInputParametersAreInvalid(const CamPoint& start, const CamPoint& end);
    // Every refusal of CreateCamSegment, in its order, without constructing anything.
    static void throwExceptionIfSegmentCannotBeCreated(const CamPoint& start, const CamPoint& end);
};

} // namespace RefValueChain
