#pragma once

#include "Os/TaskAbstract.hpp"

#include <atomic>

namespace Os {
class BinarySemaphoreIf;
class OsFacadeIf;
} // namespace Os

namespace Sercos::Master {

class SercosMasterStateMachineIf;

// The task of the phase state machine: one transition step, then a pause of 10 ms, while
// it runs. stop() ends it after the current pass. An exception that no phase state
// handles ends the task with a message in the runtime log; the bus then stays where it is.
class StateMachineTask : public Os::TaskAbstract {
public:
    static constexpr const char* TaskName = "SercosMasterStateMachine";
    static constexpr std::uint32_t Priority = 230;
    static constexpr std::uint32_t StackSize = 20480;
    static constexpr unsigned int PauseBetweenSteps = 10;

    StateMachineTask(SercosMasterStateMachineIf& stateMachine, Os::OsFacadeIf& osFacade);
    // Stops the task and waits until it has left its loop.
    ~StateMachineTask() override;
    StateMachineTask(const StateMachineTask&) = delete;
    StateMachineTask& operator=(const StateMachineTask&) = delete;

    // A second start while the loop runs changes nothing.
    void start() override;
    void taskMain(void* argument) override;
    // Stops the task and returns once its loop has ended (at once when it never ran).
    void stopAndWait();

private:
    SercosMasterStateMachineIf& stateMachine;
    Os::OsFacadeIf& osFacade;
    Os::BinarySemaphoreIf* ended;
    std::atomic<bool> started{false};
};

} // namespace Sercos::Master
