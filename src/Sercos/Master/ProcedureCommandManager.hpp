#pragma once

#include "Sercos/Master/AtomicServiceChannelIf.hpp"
#include "Sercos/Master/ProcedureCommandItem.hpp"
#include "Sercos/Master/ProcedureCommandManagerIf.hpp"
#include "Sercos/Master/Queue.hpp"

#include <cstdint>

namespace Sercos::Master {

// Runs the procedure commands of one slave over its service channel: each command checks
// the IDN's attribute, clears, sets, reads its status until it ends and clears again, one
// step at a time. Up to three commands, worked off in order; an ended command keeps its
// result until it is fetched. No lock of its own: reached only through
// ProcedureCommandManagerThreadSafe, and it reaches the channel through its decorator.
class ProcedureCommandManager : public ProcedureCommandManagerIf {
public:
    static constexpr std::uint32_t QueueSize = 3;
    static constexpr std::uint32_t StepDataUnset = 0xFFFFu;

    // What the slave reports in the command's data status.
    class CommandDataStatus {
    public:
        enum Type : std::uint32_t {
            NotSet = 0,
            Executed = 3,
            InterruptedOrNotExecutable = 5,
            Running = 7,
            Error = 15,
            Interrupted = 170
        };
        // Any other value throws Util::EnumException_BadIntToEnumConversion.
        static Type fromInt(std::uint32_t value);
    };

    using CommandQueue = Queue<ProcedureCommandItem, QueueSize>;

    ProcedureCommandManager(DeviceIndex deviceIndex, AtomicServiceChannelIf& atomicChannel);
    ~ProcedureCommandManager() override = default;
    ProcedureCommandManager(const ProcedureCommandManager&) = delete;
    ProcedureCommandManager& operator=(const ProcedureCommandManager&) = delete;

    void process() override;
    bool hasWork() override { return queue_.getWorkingCount() != 0; }
    DeviceAPI::AsyncBusCommunicationResult addRequest(const Sercos::IDN& idn,
                                                      ServiceChannelCallbackableIf* callback) override;
    void abortProcedureCommandAsync(DeviceAPI::AsyncBusComHandle id) override;
    DeviceAPI::DeviceApiResult::Type getProcedureCommandStatus(DeviceAPI::AsyncBusComHandle id) override;
    DeviceAPI::DeviceApiResult::Type getCurrentProcedureCommandStatus() override;
    void abandonCommand(DeviceAPI::AsyncBusComHandle id) override;

    // Tests.
    CommandQueue& queueForTest() { return queue_; }

private:
    using Handle = CommandQueue::Handle;

    void finishServiceChannelCommand(const Handle& handle, DeviceAPI::DeviceApiResult::Type stepResult);
    void prepareNextStateOfCommandAfterAtomicOperationFinished(const Handle& handle,
                                                               DeviceAPI::DeviceApiResult::Type stepResult);
    void handleCheckForValidProcCmdIdnState(const Handle& handle);
    void handleReadProcedureCmdStatus(const Handle& handle);
    void handleClearProcedureCmd(const Handle& handle);
    void moveHeadToDoneQueue(const Handle& handle);

    DeviceIndex deviceIndex_;
    CommandQueue queue_;
    AtomicServiceChannelIf& atomicChannel_;
    std::uint32_t stepData_ = StepDataUnset;
};

} // namespace Sercos::Master
