// sercos_system_cycle: one whole motion cycle of the module as the system assembly builds
// it (FacadeController with its default builders: the real master core, phase control,
// service channels, device layer with the Sercos aspects and the motion kernel) on a
// simulated ring of N drives at CP4, each under a coordinate axis in a positioning move:
// the read of the ATs, the read error check, the device status walk (connection
// supervision and diagnosis of every drive), the kernel with N moving axes, the device
// control walk (set-points and control words straight into the MDT buffers), the write,
// the end of the cycle (the master-driven ring runs its own cycle: every drive model
// follows its set-point) and the service channels, with read requests in flight on a
// few drives all the time.
//
// The module's own tasks run it in real time, as on the controller: the phase control
// brings the bus up, the motion task runs every cycle on the ring's 250 us time base. The
// benchmark plays the PLC between cycles (it keeps read requests queued) and measures on
// the motion task itself, from the end of one cycle to the end of the next: its thread CPU
// time (everything it does for a cycle, its wait and wake included) and its heap
// allocations.
//
// On a real bus the hardware runs the ring's cycle; here the motion task runs the simulated
// ring at the end of each cycle. The ring times its own cycles, and the module's figure
// leaves them out: it is what the motion task would spend beside real hardware.
//
// Reading a thread's CPU clock is a system call, which on a virtual machine costs a
// microsecond or more, and more again in the code after it (caches and translation buffers
// refilled); beside a cycle of a few drives that is not negligible. So the measurement reads
// the clock only once per block of cycles, and the ring times its cycles (two reads each)
// only in every other block. The blocks without the ring's reads give the task's cost
// without any read; the difference to the blocks with them is what the ring's reads cost
// the task, wherever it lands. The ring's own figure holds one read per cycle between its
// two; that is taken out at the cost of one read, measured back to back at start-up.
//
// Counters: cpu_us_per_cycle (motion task CPU time per cycle with the ring timing its
// cycles: everything), ring_us_per_cycle (the simulated ring's share of it, its reads left
// out), probe_us_per_cycle (what the ring's clock reads cost the task beyond that),
// module_us_per_cycle (the rest, cpu_us_per_cycle less ring and probe: the module's own
// work, its wait for the cycle included; the probe's one read per block stays in it),
// clock_read_ns (one read, back to back), goal_us (for the module's own work: the fastest
// Sercos cycle, 31.25 us, at 64 drives; 6 us at 8), share_of_goal, allocations_per_cycle
// (heap allocations on the motion task, goal 0), cycles (motion cycles measured) and
// requests (service channel requests queued during the run). Printed, never asserted.

#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Ring.hpp"
#include "SercosSim/Topology.hpp"
#include "common/AllocationCounter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Phase = Sercos::Master::PhaseNumerical;
using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr double GoalUsAt64Drives = 31.25;
constexpr double GoalUsAt8Drives = 6.0;
// Drives with a read request in flight at any time.
constexpr std::size_t RequestsInFlight = 8;

double threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void waitFor(const std::function<bool()>& done, std::chrono::seconds timeout, const char* failure)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error(failure);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

using CycleEnd = RTMotionProcess::Event_RealTimeMotionCycleEnd;

// Listens to the end of every motion cycle, on the motion task. Between start() and stop()
// it takes the task's CPU time from the end of one cycle to the end of the next, counts the
// cycles and the task's allocations. The cycles run in blocks of BlockCycles, with the
// ring's accounting on in every other block: the blocks without it cost the task no clock
// read (the probe reads the clock only where a block ends and the next begins), so the
// difference between the two kinds of block is what the ring's reads cost the task, their
// effects on the code that runs after them included.
class MotionTaskProbe : public Util::EventDispatcher<CycleEnd>::Listener {
public:
    static constexpr std::uint64_t BlockCycles = 100;

    // CPU time and cycles of one kind of block.
    struct Blocks {
        double cpuNs = 0.0;
        std::uint64_t cycles = 0;
    };

    explicit MotionTaskProbe(SercosSim::Ring*& ring) : ring_(ring) {}

    void onEvent(CycleEnd& /*event*/, Util::EventDispatcher<CycleEnd>& /*dispatcher*/) override
    {
        if (measuring_) {
            measured_.store(measured_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
            ++blockCycles_;
            const bool stop = stopRequested_.load(std::memory_order_acquire);
            if (blockCycles_ == BlockCycles || stop) {
                const double now = threadCpuNs();
                endBlock(now);
                if (stop) {
                    allocations_ = counter_->count();
                    counter_.reset();
                    ring_->setCpuAccounting(false);
                    measuring_ = false;
                    stopped_.store(true, std::memory_order_release);
                } else {
                    beginBlock(!accounted_, now);
                }
            }
        } else if (startRequested_.exchange(false)) {
            counter_.emplace();
            measuring_ = true;
            beginBlock(true, threadCpuNs());
        }
        ends_.store(ends_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    void start() { startRequested_.store(true); }
    void stop() { stopRequested_.store(true); }
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    std::uint64_t ends() const { return ends_.load(std::memory_order_acquire); }
    // Valid once stopped.
    std::uint64_t measured() const { return measured_.load(std::memory_order_acquire); }
    // The blocks with the ring's accounting on and those without it.
    const Blocks& accountedBlocks() const { return accountedBlocks_; }
    const Blocks& plainBlocks() const { return plainBlocks_; }
    // The simulated ring's cycles in the accounted blocks, as the ring timed them, and how
    // many it ran there.
    double ringNs() const { return ringNs_; }
    std::uint64_t ringCycles() const { return ringCycles_; }
    std::size_t allocations() const { return allocations_; }

private:
    // The ring's cycle of this motion cycle runs after the end event: what is switched here
    // holds for the cycles up to the next end event.
    void beginBlock(bool accounted, double nowNs)
    {
        accounted_ = accounted;
        ring_->setCpuAccounting(accounted);
        ringStartNs_ = ring_->accountedCpuNs();
        ringStartCycle_ = ring_->cycle();
        blockCycles_ = 0;
        blockStartNs_ = nowNs;
    }

    void endBlock(double nowNs)
    {
        Blocks& blocks = accounted_ ? accountedBlocks_ : plainBlocks_;
        blocks.cpuNs += nowNs - blockStartNs_;
        blocks.cycles += blockCycles_;
        if (accounted_) {
            ringNs_ += static_cast<double>(ring_->accountedCpuNs() - ringStartNs_);
            ringCycles_ += ring_->cycle() - ringStartCycle_;
        }
    }

    std::atomic<bool> startRequested_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<std::uint64_t> ends_{0};
    std::atomic<std::uint64_t> measured_{0};
    // Motion task only until stopped.
    bool measuring_ = false;
    bool accounted_ = false;
    std::uint64_t blockCycles_ = 0;
    double blockStartNs_ = 0.0;
    Blocks accountedBlocks_;
    Blocks plainBlocks_;
    double ringNs_ = 0.0;
    std::uint64_t ringStartNs_ = 0;
    std::uint64_t ringStartCycle_ = 0;
    std::uint64_t ringCycles_ = 0;
    std::size_t allocations_ = 0;
    SercosSim::Ring*& ring_;
    std::optional<TestSupport::AllocationCounter> counter_;
};

// The CPU time one read of the thread's CPU clock costs, in nanoseconds: the median of a few
// batches of back-to-back reads on the calling thread. Where the read is a system call (a
// virtual machine's clock) it is not negligible beside a cycle of a few drives.
double clockReadCostNs()
{
    constexpr int Batches = 9;
    constexpr int ReadsPerBatch = 2000;
    std::array<double, Batches> means{};
    for (double& mean : means) {
        const double first = threadCpuNs();
        double last = first;
        for (int read = 0; read < ReadsPerBatch; ++read) {
            last = threadCpuNs();
        }
        mean = (last - first) / ReadsPerBatch;
    }
    std::sort(means.begin(), means.end());
    return means[Batches / 2];
}

class SystemAtCp4 {
public:
    SystemAtCp4(int drives, std::uint32_t cycleTimeUs)
    {
        std::string text = "ring cycle=" + std::to_string(cycleTimeUs) + "us clock=master\n";
        for (int i = 1; i <= drives; ++i) {
            text += "drive address=" + std::to_string(i) + "\n";
        }
        std::istringstream topology(text);
        ring_ = &Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parse(topology));
        Runtime::CmpPlc::instance().addTask("AFTER_RTP");
        Cds::CoDeSysFacade::plcComponentInterface.store(&Runtime::CmpPlc::instance());
        module_ = std::make_unique<FacadeController>(FacadeController::defaultBuilders());
        // Before the motion task runs: the dispatcher takes its listeners at start-up.
        module_->getRealTimeMotionEventManager()->end.registerForEvent(probe_, ProbePriority);
        Sercos::Master::SercosMasterFacadeIf& master = *module_->getSercosMasterFacade();
        DeviceAPI::DeviceFacadeIf& devices = *module_->getDeviceFacade();
        RefValueChain::RefValueChainFacadeIf& kernel = *module_->getRefValueChainFacade();

        master.startStateMachineTask();
        master.setDesiredPhase(Phase::Nrt);
        waitFor([&] { return master.getActualPhase() == Phase::Nrt; }, std::chrono::seconds(20), "no NRT");
        for (int i = 0; i < drives; ++i) {
            const std::uint32_t handle = devices.createBusDriveAndReturnHandle();
            devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(
                DeviceAPI::TopologicalAddress(static_cast<std::uint32_t>(i + 1)));
            RefValueChain::AxisIf* const axis = kernel.createAxis(RefValueChain::Axes::CoordinateAxis);
            axis->connectDevice(devices.getAxisSpecificDeviceByHandle(handle).get(), handle);
            handles_.push_back(handle);
            axes_.push_back(axis);
        }
        master.setDesiredPhase(Phase::Cp4);
        waitFor([&] { return master.isBusCommunicationInOperational(); }, std::chrono::seconds(120), "no CP4");
        for (RefValueChain::AxisIf* const axis : axes_) {
            axis->setPowerState(true);
        }
        waitFor([&] { return allIn(PlcState::Standstill); }, std::chrono::seconds(30), "an axis did not power up");
        // 100 units/s towards 5e6 units: in motion for hours of cycles.
        for (RefValueChain::AxisIf* const axis : axes_) {
            axis->setHomed(0.0);
            RefValueChain::PositioningParameters& record = records_.emplace_back();
            record.setParameters(RefValueChain::TargetPositionDescription(false, 5.0e6),
                                 RefValueChain::MotionAlgorithmMovementParameters(0, 100.0, 1000.0, 1000.0, 10000.0),
                                 RefValueChain::MovementDirection::Positive);
            RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &record);
            RefValueChain::MotionJobIf* const job = kernel.createMotionJob(parameter);
            axis->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            jobs_.push_back(job);
        }
        waitFor([&] { return allIn(PlcState::DiscreteMotion); }, std::chrono::seconds(10), "an axis did not start");

        requests_.assign(handles_.size(), {});
        waitForCycles(400);
        checkMoving();
    }

    // The bus goes down to NRT first, as before the runtime unloads the module.
    ~SystemAtCp4()
    {
        Sercos::Master::SercosMasterFacadeIf& master = *module_->getSercosMasterFacade();
        master.setDesiredPhase(Phase::Nrt);
        try {
            waitFor([&] { return master.getActualPhase() == Phase::Nrt; }, std::chrono::seconds(20), "no NRT");
        } catch (const std::exception&) {
        }
        module_.reset();
        Cds::CoDeSysFacade::plcComponentInterface.store(nullptr);
    }

    SystemAtCp4(const SystemAtCp4&) = delete;
    SystemAtCp4& operator=(const SystemAtCp4&) = delete;

    // Keeps a read request queued on RequestsInFlight drives, moving on by one drive
    // whenever the oldest has been answered. Returns the requests queued.
    std::size_t keepRequestsInFlight()
    {
        std::size_t queued = 0;
        DeviceAPI::DeviceFacadeIf& devices = *module_->getDeviceFacade();
        for (std::size_t n = 0; n < RequestsInFlight; ++n) {
            Request& request = requests_[(next_ + n) % requests_.size()];
            auto aspect = devices.getAsyncBusCommunicationAspectByHandle(handles_[(next_ + n) % handles_.size()]);
            if (request.id != 0) {
                if (aspect->readAsyncBusCommunicationResult(request.id) == DeviceAPI::DeviceApiResult::RequestPending) {
                    continue;
                }
                request.id = 0;
                if (n == 0) {
                    next_ = (next_ + 1) % requests_.size();
                }
                continue;
            }
            const auto result = aspect->readAsyncDataNonBlocking(Sercos::IDN::VendorCode.getIdnNumber(),
                                                                 DeviceAPI::BusParameterElement::OperationData,
                                                                 &request.value, 2);
            request.id = result.second;
            queued += result.second != 0 ? 1 : 0;
        }
        return queued;
    }

    // Waits (asleep, so that the motion task may have the core) until it ended n more cycles.
    void waitForCycles(std::uint64_t n)
    {
        const std::uint64_t until = probe_.ends() + n;
        while (probe_.ends() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    MotionTaskProbe& probe() { return probe_; }

    void checkMoving() const
    {
        for (const RefValueChain::MotionJobIf* const job : jobs_) {
            if (job->getState() != RefValueChain::JobState::executing) {
                throw std::runtime_error("a move is not executing");
            }
        }
        SercosSim::Ring::Lock held = ring_->lock();
        for (std::size_t i = 0; i < ring_->slaveCount(); ++i) {
            const std::int64_t position = ring_->slave(i).parameters().find(Sercos::IDN::ActPos)->asInteger();
            if (position <= 0) {
                throw std::runtime_error("drive " + std::to_string(i) + " does not follow its move: at " +
                                         std::to_string(position) + " increments, its axis at " +
                                         std::to_string(axes_.at(i)->getCurrentPosition()) + ", state " +
                                         std::to_string(axes_.at(i)->getCurrentStateEnum()));
            }
        }
    }

private:
    struct Request {
        DeviceAPI::AsyncBusComHandle id = 0;
        std::uint16_t value = 0;
    };

    bool allIn(PlcState::Type state) const
    {
        for (const RefValueChain::AxisIf* const axis : axes_) {
            if (axis->getCurrentStateEnum() != state) {
                return false;
            }
        }
        return true;
    }

    static constexpr unsigned short ProbePriority = 60000;

    SercosSim::Ring* ring_ = nullptr;
    std::deque<RefValueChain::PositioningParameters> records_;
    // Declared before the module: it outlives the motion task that calls it.
    MotionTaskProbe probe_{ring_};
    std::unique_ptr<FacadeController> module_;
    std::vector<std::uint32_t> handles_;
    std::vector<RefValueChain::AxisIf*> axes_;
    std::vector<RefValueChain::MotionJobIf*> jobs_;
    std::vector<Request> requests_;
    std::size_t next_ = 0;
};

void sercos_system_cycle(benchmark::State& state)
{
    const auto drives = static_cast<int>(state.range(0));
    const auto cycleUs = static_cast<std::uint32_t>(state.range(1));
    // Before the module's tasks start.
    const double readNs = clockReadCostNs();
    std::unique_ptr<SystemAtCp4> built;
    try {
        built = std::make_unique<SystemAtCp4>(drives, cycleUs);
    } catch (const std::exception& e) {
        // Another benchmark of this run may still hold the hardware.
        state.SkipWithError(e.what());
        return;
    }
    SystemAtCp4& system = *built;

    std::size_t requests = 0;
    system.probe().start();
    for (auto _ : state) {
        requests += system.keepRequestsInFlight();
        system.waitForCycles(1);
    }
    system.probe().stop();
    waitFor([&] { return system.probe().stopped(); }, std::chrono::seconds(5), "the motion task stopped");
    system.checkMoving();

    const MotionTaskProbe& probe = system.probe();
    const auto perCycleUs = [](const MotionTaskProbe::Blocks& blocks) {
        return blocks.cpuNs / 1000.0 / static_cast<double>(blocks.cycles);
    };
    // With the ring's accounting on: everything the task spends per cycle.
    const double cpuUs = perCycleUs(probe.accountedBlocks());
    // Without it: the same minus the ring's clock reads.
    const double plainUs = perCycleUs(probe.plainBlocks());
    // Within the ring's own figure lies one read per ring cycle (the end of the first, the
    // beginning of the second); it is taken out at the cost a read has back to back.
    const double ringUs = (probe.ringNs() - static_cast<double>(probe.ringCycles()) * readNs) / 1000.0 /
                          static_cast<double>(probe.accountedBlocks().cycles);
    const double probeUs = cpuUs - plainUs;
    const double moduleUs = plainUs - ringUs;
    const double goalUs = drives <= 8 ? GoalUsAt8Drives : GoalUsAt64Drives;
    const auto cycles = static_cast<double>(probe.measured());
    state.counters["cpu_us_per_cycle"] = cpuUs;
    state.counters["ring_us_per_cycle"] = ringUs;
    state.counters["probe_us_per_cycle"] = probeUs;
    state.counters["module_us_per_cycle"] = moduleUs;
    state.counters["clock_read_ns"] = readNs;
    state.counters["goal_us"] = goalUs;
    state.counters["share_of_goal"] = moduleUs / goalUs;
    state.counters["allocations_per_cycle"] = static_cast<double>(probe.allocations()) / cycles;
    state.counters["cycles"] = cycles;
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["drives"] = drives;
    state.SetLabel(moduleUs < goalUs ? "within the goal" : "over the goal");
}

BENCHMARK(sercos_system_cycle)
    ->Args({64, 250})
    ->Args({8, 250})
    ->ArgNames({"drives", "cycle_us"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(8000);

} // namespace
