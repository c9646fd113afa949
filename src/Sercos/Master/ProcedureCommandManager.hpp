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

    // What a command that the slave ended without carrying it out ends with: its data status
    // read 0 (not set), 15 (error), 5 (interrupted or not executable), or none of the defined
    // ones.
    using Result = DeviceAPI::DeviceApiResult::Type;
    static constexpr Result StatusNotSet = static_cast<Result>(-221);
    static constexpr Result StatusError = static_cast<Result>(-222);
    static constexpr Result StatusNotExecutable = static_cast<Result>(-223);
    static constexpr Result StatusUndefined = static_cast<Result>(-202);

    // The cycles a command is given at the least: its five steps take a few cycles each on
    // the slave's service channel (the handshake opens, the data moves, the result comes
    // back to the manager and the next step is queued), about 25 for a command the slave
    // carries out at once; the rest is room for one that runs for some cycles.
    static constexpr std::uint32_t CyclesOfACommand = 64;

    // A time-out in milliseconds for a command at that cycle time (ns): the given one, or
    // `cycles` cycles where they last longer. A wait in milliseconds that a slow ring's
    // cycles outlast would give up on every command there.
    static unsigned int timeoutCoveringCycles(unsigned int milliseconds, std::uint32_t cycleTimeNs,
                                              std::uint32_t cycles = CyclesOfACommand) noexcept;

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
    void abandonCommandsCalling(const ServiceChannelCallbackableIf* callback) override;
    std::uint32_t nextId() override { return queue_.getLastId(); }
    void handOutIdsFrom(std::uint32_t id) override { queue_.setLastId(id); }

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
    void abandon(const Handle& handle);

    DeviceIndex deviceIndex_;
    CommandQueue queue_;
    AtomicServiceChannelIf& atomicChannel_;
    std::uint32_t stepData_ = StepDataUnset;
    // The outcome of the command that left the working queue last.
    DeviceAPI::DeviceApiResult::Type lastEnded_ = DeviceAPI::DeviceApiResult::Success;
};

} // namespace Sercos::Master
