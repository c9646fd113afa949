#pragma once

#include "RefValueChain/Jobs/JobState.hpp"

namespace RefValueChain {

// The state of a multi-axis group, in the numbers of the job states. A group uses idle (0),
// scheduledToBeExecuted (1), executing (2), done (4) and error (6).
class MultiAxisGroupState {
public:
    using Type = JobState::Type;
};

} // namespace RefValueChain
