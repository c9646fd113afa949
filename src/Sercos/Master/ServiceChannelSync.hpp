#pragma once

#include "Os/OsFacadeIf.hpp"
#include "Os/TaskBlocker.hpp"
#include "Sercos/Master/AtomicServiceChannelIf.hpp"
#include "Sercos/Master/ProcedureCommandManagerIf.hpp"
#include "Sercos/Master/ServiceChannelCallbackableIf.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelLock.hpp"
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

    // Where a request may hold a slot's completion.
    enum class Holder : std::uint8_t { None, Channel, Commands };

    struct Slot {
        // A caller holds it, from before its request is queued until after it let go of it;
        // or a stray holds it.
        bool claimed = false;
        bool completed = false;
        // Its caller left while a request might still hold its completion or its place, and
        // could not let go of it (the channel's lock failed): the next claim lets go of it and
        // then gives the slot back.
        bool stray = false;
        // Written by the slot's caller alone while it holds the slot, and by the one claim
        // that takes a stray.
        Holder holder = Holder::None;
        Os::TaskBlocker blocker;
        Completion completion;
    };

    // A caller's hold on a slot. It gives the slot back on every way out of the call, a throw
    // included: unless a request may still hold the slot's completion or a queue place, in
    // which case it lets go of that request first, and where even that fails leaves the slot
    // to the next claim as a stray.
    class Claim {
    public:
        explicit Claim(ServiceChannelSync& owner) : owner_(owner), slot_(owner.claimSlot()) {}
        ~Claim() { owner_.leave(slot_); }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        Slot& slot() { return slot_; }
        // Queues the request there with the slot's completion. A queueing that throws may
        // have queued it (a lock given back too late), unless its lock was not taken.
        template <typename Queueing>
        DeviceAPI::AsyncBusCommunicationResult queueOn(Holder holder, Queueing&& queueing)
        {
            slot_.holder = holder;
            DeviceAPI::AsyncBusCommunicationResult queued;
            try {
                queued = queueing();
            } catch (const ServiceChannelException& failure) {
                if (ServiceChannelLock::madeNoCall(failure)) {
                    nothingHeld();
                }
                throw;
            }
            if (queued.first != DeviceAPI::DeviceApiResult::RequestPending) {
                nothingHeld();
            }
            return queued;
        }
        // Nothing holds the completion or a place any longer: its result was fetched.
        void nothingHeld() { slot_.holder = Holder::None; }

    private:
        ServiceChannelSync& owner_;
        Slot& slot_;
    };

    DeviceAPI::DeviceApiResult::Type readOrWrite(bool write, const Sercos::IDN& idn,
                                                 DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                 std::uint32_t length);
    // A free blocker for the calling task, once the strays it finds are let go of. Throws
    // NoTaskblockerAvailable when every one is taken: nothing is queued then.
    Slot& claimSlot();
    void letGoOfStrays();
    // The request that may hold the slot's completion or place no longer does: false when the
    // channel could not be reached.
    bool letGoOfRequest(Slot& slot) noexcept;
    // Ends a caller's hold (Claim's destructor).
    void leave(Slot& slot) noexcept;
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
    // Slots left as strays: a claim looks for them only while there are some.
    std::atomic<int> strays_{0};
    Os::OsFacadeIf& osFacade_;
    CoSeMa::CoSeMaFacadeIf* ring_;
    Os::MutexIf* slotsMutex_;
};

} // namespace Sercos::Master
