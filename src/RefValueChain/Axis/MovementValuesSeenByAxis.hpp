#pragma once

#include <cstdint>

namespace RefValueChain {

// Which of the range verifier's records an axis reports as its own movement values; set
// from the operation mode the drive is commanded and reports.
class MovementValuesSeenByAxis {
public:
    enum Type : std::uint32_t {
        FeedbackValues = 0,                     // control not enabled
        ReferenceValues = 1,                    // position control
        FeedbackPositionReferenceVelocity = 2,  // velocity control
        FeedbackPositionAndVelocity = 3         // torque control
    };
};

} // namespace RefValueChain
