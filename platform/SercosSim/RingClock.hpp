#pragma once

// The task that runs a free-running ring's cycles: "tSercosRing", above the motion task.

#include "Os/TaskAbstract.hpp"

namespace SercosSim {

class Ring;

class RingClock : public Os::TaskAbstract {
public:
    static constexpr std::uint32_t Priority = 20;
    static constexpr std::uint32_t StackSize = 65536;

    explicit RingClock(Ring& ring);
    void taskMain(void* argument) override;

private:
    Ring& ring_;
};

} // namespace SercosSim
