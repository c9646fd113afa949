#pragma once

// A simulated Sercos III ring: its slaves in ring order (topological address = position
// + 1), the telegram images of its connections, its phase, its clock, the faults injected
// into it and the counters its master's hardware reads.
//
// One lock guards it all. The hardware manager takes it for each of its calls and passes
// it to the operations below that take a Lock; the operations without a Lock take it
// themselves. A cycle never allocates.

#include "SercosSim/ClockMode.hpp"
#include "SercosSim/Fault.hpp"
#include "SercosSim/RingCounters.hpp"
#include "SercosSim/SimulatedSlave.hpp"
#include "SercosSim/TelegramImages.hpp"
#include "SercosSim/Topology.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

namespace SercosSim {

class RingClock;

class Ring {
public:
    using Lock = std::unique_lock<std::mutex>;

    // Phases as the ring knows them: -1 NRT, 0 to 4 CP0 to CP4.
    static constexpr int PhaseNrt = -1;
    static constexpr std::uint32_t DefaultCycleTimeNs = 1000000;
    static constexpr std::size_t FaultLogCapacity = 4096;

    explicit Ring(const Topology& topology);
    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    Lock lock() const { return Lock(mutex_); }

    // --- What the topology fixed.
    const Topology& topology() const { return topology_; }
    ClockMode clockMode() const { return topology_.clock; }
    std::size_t slaveCount() const { return slaves_.size(); }
    // A slave by ring position. While the clock runs free, touch it only under the lock.
    SimulatedSlave& slave(std::size_t position) { return *slaves_.at(position); }
    const SimulatedSlave& slave(std::size_t position) const { return *slaves_.at(position); }

    // --- Phase and the slaves a CP0 scan found (device index = place in that list).
    int phase(const Lock& held) const;
    void setPhase(const Lock& held, int phase);
    std::uint32_t scanSlaves(const Lock& held);
    // NRT: no telegrams, so no slave is known.
    void forgetSlaves(const Lock& held);
    std::uint32_t detectedCount(const Lock& held) const;
    SimulatedSlave* detectedSlave(const Lock& held, std::uint32_t deviceIndex);
    // The slaves (device index, code) that refuse a switch to that phase now.
    void collectRefusals(const Lock& held, int targetPhase, std::uint32_t cycleTimeNs,
                         std::vector<std::pair<std::uint32_t, std::uint32_t>>& refusals);

    // --- Connections.
    TelegramImages& images(const Lock& held);
    // The slaves take their accepted configuration into their cyclic data.
    void compileSlaveConnections(const Lock& held);
    // Forgets every connection: slave ends, compiled data and images.
    void clearConnections(const Lock& held);
    void setTelegramCounts(const Lock& held, std::uint32_t mdtTelegrams, std::uint32_t atTelegrams);
    void setDeviceControl(const Lock& held, std::uint32_t deviceIndex, std::uint16_t word);
    // The device status the master received in the last cycle (0 when its AT was lost).
    std::uint16_t receivedDeviceStatus(const Lock& held, std::uint32_t deviceIndex) const;

    // --- Cycles.
    // Cycles run so far; a fault "from cycle N" first hits the N-th cycle, and events
    // between cycles (phase switches, service channel starts) belong to the next one.
    std::uint64_t cycle() const { return cycleCount_.load(); }
    void runCycle(const Lock& held);
    std::uint32_t cycleTimeNs() const { return cycleTimeNs_.load(); }
    // The ring's own time: the cycle times of the cycles run so far, summed. A test that counts
    // a time-out in it gives the time-out as many cycles as the ring would run in that time,
    // however few of them a loaded host runs in a second.
    std::uint64_t timeNs() const { return timeNs_.load(); }
    void setCycleTime(const Lock& held, std::uint32_t nanoseconds);
    // Manual clock: runs that many cycles, each raising the interrupt as the free clock
    // would. Refused (0 cycles run) for another clock.
    std::uint32_t step(std::uint32_t cycles = 1);
    // Free-running clock: the thread "tSercosRing" runs cycles on absolute deadlines.
    void startClock();
    void stopClock();
    bool isClockRunning() const;
    // One cycle of the free-running clock, with its interrupt.
    void runClockedCycle();

    // --- The cycle interrupt (free-running and manual clocks, from CP0 on, while enabled).
    void enableInterrupts(const Lock& held, bool enabled);
    bool interruptsEnabled(const Lock& held) const;
    // Reads and, with acknowledge, clears the pending cycle interrupt.
    bool takeCycleInterrupt(bool acknowledge);
    // Cycle interrupts raised while the previous one was still pending; cleared by reading.
    std::uint32_t takeInterruptOverruns();
    // Nanoseconds since the start of the current cycle (a virtual clock's cycles take no
    // time: they report the telegram end time).
    std::uint32_t timeInCycle() const;
    void setInterruptDelay(std::uint32_t nanoseconds) { interruptDelayNs_.store(nanoseconds); }
    std::uint32_t interruptDelay() const { return interruptDelayNs_.load(); }
    void setTelegramEndTime(std::uint32_t nanoseconds) { telegramEndNs_.store(nanoseconds); }
    std::uint32_t telegramEndTime() const { return telegramEndNs_.load(); }
    std::uint32_t lastInterruptTime() const { return lastInterruptTimeNs_.load(); }

    // --- The ring's own cost. On a real bus the hardware does a cycle's work; here the
    // thread that runs the cycle pays for it. While accounting is on, the thread CPU time
    // of every cycle is summed, so that a measurement of its caller can leave it out.
    void setCpuAccounting(bool on) { cpuAccounting_.store(on); }
    std::uint64_t accountedCpuNs() const { return accountedCpuNs_.load(); }

    // --- Faults.
    void injectFault(std::size_t position, const Fault& fault);
    // The fault from the next cycle the ring runs on (its fromCycle is ignored), taken under
    // the ring's lock: a cycle that runs while the caller is held up cannot pass it by, as it
    // can a fault the caller gave the number it read before. Returns the fault's first cycle.
    std::uint64_t injectFaultFromNextCycle(std::size_t position, Fault fault);
    void clearFaults(std::size_t position, FaultKind kind);
    void clearAllFaults();
    std::vector<FaultLogEntry> faultLog() const;
    bool isFaultActiveNow(const Lock& held, std::size_t position, FaultKind kind) const;

    // --- Counters.
    ReadErrorCounters readErrorCounters(const Lock& held) const;
    PortErrorCounters portErrorCounters(const Lock& held, unsigned port) const;

    // The ring as a topology file would describe it, with what each slave holds.
    void show(std::ostream& os) const;

private:
    struct ScheduledFault {
        std::size_t position;
        Fault fault;
    };

    void applyFaults(std::uint64_t cycle);
    void logFault(std::uint64_t cycle, std::size_t position, FaultKind kind);
    void countReadErrors();
    void raiseInterruptIfDue(const Lock& held, bool& raise);
    static std::uint64_t nowNs();
    static std::uint64_t threadCpuNs();
    void runCycleUnaccounted();

    Topology topology_;
    std::vector<std::unique_ptr<SimulatedSlave>> slaves_;
    mutable std::mutex mutex_;

    int phase_ = PhaseNrt;
    std::vector<std::uint32_t> detected_;
    std::vector<std::uint16_t> receivedStatus_;
    TelegramImages images_;
    std::uint32_t mdtTelegrams_ = 1;
    std::uint32_t atTelegrams_ = 1;

    std::atomic<std::uint64_t> cycleCount_{0};
    std::atomic<std::uint32_t> cycleTimeNs_{DefaultCycleTimeNs};
    std::atomic<std::uint64_t> timeNs_{0};

    std::vector<ScheduledFault> faults_;
    std::vector<std::uint32_t> faultMasks_;
    std::vector<std::array<std::uint32_t, FaultKindCount>> faultCodes_;
    std::vector<std::size_t> faulted_;
    std::vector<std::size_t> previouslyFaulted_;
    std::vector<FaultLogEntry> faultLog_;
    std::size_t faultLogNext_ = 0;
    bool faultLogWrapped_ = false;

    ReadErrorCounters readErrors_;
    PortErrorCounters ports_[2]{};

    bool interruptsEnabled_ = false;
    std::atomic<bool> interruptPending_{false};
    std::atomic<std::uint32_t> interruptOverruns_{0};
    std::atomic<std::uint64_t> cycleStartNs_{0};
    std::atomic<std::uint32_t> interruptDelayNs_{0};
    std::atomic<std::uint32_t> telegramEndNs_{0};
    std::atomic<std::uint32_t> lastInterruptTimeNs_{0};
    std::atomic<bool> cpuAccounting_{false};
    std::atomic<std::uint64_t> accountedCpuNs_{0};

    std::unique_ptr<RingClock> clock_;
};

} // namespace SercosSim
