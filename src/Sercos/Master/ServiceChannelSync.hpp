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

// Blocking calls over one slave's cycle-driven service channel: the caller queues its
// request, sleeps on one of 20 task blockers and is woken by the motion task when the
// request ends. A caller that gives up aborts its request (nothing is written to its
// buffer afterwards) and leaves it to be freed when it ends.
//
// A read or write moves a few bytes a cycle: on a slow ring (tens of ms a cycle) a list
// outlasts ServiceChannelTimeout, so the wait is stretched to the cycles its data needs
// and those a command is given, at the ring's current cycle time
// (ProcedureCommandManager::timeoutCoveringCycles). The hardware manager tells only when a
// request has ended, not how far it has got, so the wait is sized before it starts, from
// the most the request can move; a slave that stops moving it still times it out.
class ServiceChannelSync : public ServiceChannelSyncIf, public ServiceChannelCallbackableIf {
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

    // Completion of a read or write (motion task).
    void serviceChannelDone(DeviceAPI::DeviceApiResult::Type result, unsigned int id) override;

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
    // The service channel and the procedure command manager hand out ids of their own, so
    // a completion is matched by its source as well as its id.
    enum class Source : std::uint8_t { ServiceChannel, ProcedureCommand };

    class ProcedureCommandCompletion : public ServiceChannelCallbackableIf {
    public:
        explicit ProcedureCommandCompletion(ServiceChannelSync& owner) : owner_(owner) {}
        void serviceChannelDone(DeviceAPI::DeviceApiResult::Type result, unsigned int id) override
        {
            owner_.requestDone(Source::ProcedureCommand, result, id);
        }

    private:
        ServiceChannelSync& owner_;
    };

    struct Slot {
        bool waiting = false;
        bool completed = false;
        Source source = Source::ServiceChannel;
        std::uint32_t id = 0;
        Os::TaskBlocker blocker;
    };
    // A completion that came before its caller started to wait.
    struct EarlyCompletion {
        bool valid = false;
        Source source = Source::ServiceChannel;
        std::uint32_t id = 0;
    };

    DeviceAPI::DeviceApiResult::Type readOrWrite(bool write, const Sercos::IDN& idn,
                                                 DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                 std::uint32_t length);
    // True when the request ended within the time-out. Throws NoTaskblockerAvailable when
    // every blocker is taken; the request then runs on and is freed when it ends.
    bool blockWithNextFreeTaskblocker(Source source, std::uint32_t id, Util::Timeout<unsigned int> timeout);
    void requestDone(Source source, DeviceAPI::DeviceApiResult::Type result, std::uint32_t id);
    void abandon(Source source, std::uint32_t id);
    void lockSlots() const;
    void unlockSlots() const;

    AtomicServiceChannelIf& atomicChannel_;
    ProcedureCommandManagerIf& procedureCommandManager_;
    std::atomic<DeviceAPI::DeviceApiResult::Type> lastResult_{DeviceAPI::DeviceApiResult::UnknownHardwareManagerError};
    std::array<Slot, NumberOfTaskBlockers> slots_;
    std::array<EarlyCompletion, NumberOfTaskBlockers> early_{};
    std::uint32_t nextEarly_ = 0;
    ProcedureCommandCompletion procedureCommandCompletion_{*this};
    Os::OsFacadeIf& osFacade_;
    CoSeMa::CoSeMaFacadeIf* ring_;
    Os::MutexIf* slotsMutex_;
};

} // namespace Sercos::Master
