#pragma once

#include "Os/TaskAbstract.hpp"

namespace Os {
class OsFacadeIf;
}

namespace Sercos::Master {

class SercosMasterStateMachine;

// The task of the phase state machine: one transition step, then a pause of 10 ms, while
// it runs. stop() ends it after the current pass. An exception that no phase state
// handles ends the task with a message in the runtime log; the bus then stays where it is.
class StateMachineTask : public Os::TaskAbstract {
public:
    static constexpr const char* TaskName = "SercosMasterStateMachine";
    static constexpr std::uint32_t Priority = 230;
    static constexpr std::uint32_t StackSize = 20480;
    static constexpr unsigned int PauseBetweenSteps = 10;

    StateMachineTask(SercosMasterStateMachine& stateMachine, Os::OsFacadeIf& osFacade);

    void taskMain(void* argument) override;

private:
    SercosMasterStateMachine& stateMachine;
    Os::OsFacadeIf& osFacade;
};

} // namespace Sercos::Master
