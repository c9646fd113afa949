#pragma once

#include "Os/OsFacadeIf.hpp"
#include "Os/TaskBlocker.hpp"
#include "Sercos/Master/AtomicServiceChannelIf.hpp"
#include "Sercos/Master/ProcedureCommandManagerIf.hpp"
#include "Sercos/Master/ServiceChannelCallbackableIf.hpp"
#include "Sercos/Master/ServiceChannelSyncIf.hpp"

#include <array>
#include <atomic>
#include <cstdint>

namespace Sercos::Master {

namespace CoSeMa {
class CoSeMaFacadeIf;
}

// Blocking calls over one slave's cycle-driven service channel: the caller takes one of 20
// task blockers, queues its request with that blocker's own completion as the callback,
// sleeps, and is woken by the motion task when the request ends. A completion reaches the
// one caller whose blocker it was queued with, whatever id the request has: ids are handed
// out again once they wrap, and a completion for a caller that has left must serve nobody.
// A caller that gives up lets go of its request first (its completion is then never
// called, and nothing is written to its buffer afterwards; the request is freed as it
// ends) and only then of its blocker.
//
// A read or write moves a few bytes a cycle: on a slow ring (tens of ms a cycle) a list
// outlasts ServiceChannelTimeout, so the wait is stretched to the cycles its data needs
// and those a command is given, at the ring's current cycle time
// (ProcedureCommandManager::timeoutCoveringCycles). The hardware manager tells only when a
// request has ended, not how far it has got, so the wait is sized before it starts, from
// the most the request can move; a slave that stops moving it still times it out.
class ServiceChannelSync : public ServiceChannelSyncIf {
public:
    static constexpr std::uint32_t NumberOfTaskBlockers = 20;
    // The data of one service channel segment: a request moves at most this many bytes a
    // cycle.
    static constexpr std::uint32_t BytesPerCycle = 4;
    // Bounds every blocking read and write, in milliseconds, where the ring's cycles do not
    // ask for more.
    static const Util::Timeout<unsigned int> ServiceChannelTimeout;

    // `ring` carries the slave's requests; without it a read or write waits
    // ServiceChannelTimeout whatever the cycle time.
    ServiceChannelSync(AtomicServiceChannelIf& atomicChannel, ProcedureCommandManagerIf& procedureCommandManager,
                       Os::OsFacadeIf& osFacade, CoSeMa::CoSeMaFacadeIf* ring = nullptr);
    ~ServiceChannelSync() override;
    ServiceChannelSync(const ServiceChannelSync&) = delete;
    ServiceChannelSync& operator=(const ServiceChannelSync&) = delete;

    DeviceAPI::DeviceApiResult::Type readDataSync(const Sercos::IDN& idn, DeviceAPI::BusParameterElement::Type element,
                                                  std::uint16_t* data, std::uint32_t length) override;
    DeviceAPI::DeviceApiResult::Type writeDataSync(const Sercos::IDN& idn,
                                                   DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                   std::uint32_t length) override;
    DeviceAPI::DeviceApiResult::Type executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                 Util::Timeout<unsigned int> timeout) override;

    DeviceAPI::DeviceApiResult::Type getLastResult() const { return lastResult_.load(); }
    // The most a read or write with those arguments moves through the channel, in bytes:
    // for a length of 0 the list header and what it declares (a write) or the maximum it
    // gives (a read of a list element, whose data status, IDN, attribute and limits are at
    // most 8 bytes); otherwise the length. A slave sends a list whole even where the caller
    // takes less of it: the read of a list longer than its buffer is given only the cycles
    // of what fits.
    static std::uint32_t bytesToMove(bool write, DeviceAPI::BusParameterElement::Type element,
                                     const std::uint16_t* data, std::uint32_t length);
    // How long a read or write that moves that many bytes waits at the ring's current cycle
    // time, in milliseconds.
    unsigned int readOrWriteTimeoutMs(std::uint32_t bytes) const;
    // Tests: blockers that a caller holds.
    std::uint32_t busyTaskBlockers() const;

private:
    struct Slot;
    // The callback a request is queued with: it belongs to one blocker.
    class Completion : public ServiceChannelCallbackableIf {
    public:
        void serviceChannelDone(DeviceAPI::DeviceApiResult::Type result, unsigned int id) override
        {
            owner->slotDone(*slot, result, id);
        }

        ServiceChannelSync* owner = nullptr;
        Slot* slot = nullptr;
    };

    struct Slot {
        // A caller holds it, from before its request is queued until after it let go of it.
        bool claimed = false;
        bool completed = false;
        Os::TaskBlocker blocker;
        Completion completion;
    };

    DeviceAPI::DeviceApiResult::Type readOrWrite(bool write, const Sercos::IDN& idn,
                                                 DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                 std::uint32_t length);
    // A free blocker for the calling task. Throws NoTaskblockerAvailable when every one is
    // taken: nothing is queued then.
    Slot& claimSlot();
    // True when the request ended within the time-out.
    bool blockUntilDone(Slot& slot, Util::Timeout<unsigned int> timeout);
    // Only once the request can no longer call the slot's completion.
    void releaseSlot(Slot& slot);
    void slotDone(Slot& slot, DeviceAPI::DeviceApiResult::Type result, std::uint32_t id);
    void lockSlots() const;
    void unlockSlots() const;

    AtomicServiceChannelIf& atomicChannel_;
    ProcedureCommandManagerIf& procedureCommandManager_;
    std::atomic<DeviceAPI::DeviceApiResult::Type> lastResult_{DeviceAPI::DeviceApiResult::UnknownHardwareManagerError};
    std::array<Slot, NumberOfTaskBlockers> slots_;
    Os::OsFacadeIf& osFacade_;
    CoSeMa::CoSeMaFacadeIf* ring_;
    Os::MutexIf* slotsMutex_;
};

} // namespace Sercos::Master
