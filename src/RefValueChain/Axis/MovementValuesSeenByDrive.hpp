#pragma once

#include <cstdint>

namespace RefValueChain {

// Which position change the drive sees: the feedback change for 0 and 2, the reference
// change for 1 and 3 (numbered as MovementValuesSeenByAxis).
class MovementValuesSeenByDrive {
public:
    enum Type : std::uint32_t {
        FeedbackValues = 0,
        ReferenceValues = 1,
        FeedbackPositionReferenceVelocity = 2,
        FeedbackPositionAndVelocity = 3
    };
};

} // namespace RefValueChain
