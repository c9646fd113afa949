#include "AxisDemo.hpp"
#include "BusCycleCount.hpp"
#include "ExternalResultMeanings.hpp"
#include "Interrupt.hpp"
#include "RowFile.hpp"
#include "TraceCycle.hpp"

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceUseGuard.hpp"
#include "DeviceAPI/Scaler.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/MotionTask.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Sercos/Master/FailureText.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Ring.hpp"
#include "Support/Exception.hpp"
#include "Util/Handle.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <limits>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace Host {

namespace {

// A code of the motion kernel with its meaning as the reference of the externals gives it:
// "8 (non positive dec threshold; nonpositve dec threshold)".
std::string kernelCode(std::uint32_t code)
{
    const char* const meaning = code != 0 ? componentResultMeaning("ZavudeVivuru", code) : nullptr;
    return std::to_string(code) + (meaning != nullptr ? std::string(" (") + meaning + ")" : "");
}

std::string kernelResult(std::uint32_t code) { return "result " + kernelCode(code); }

// A failure of the module in the user's words: the kernel's code with its meaning, or how the
// bus side describes it; never the failure's own text, which names the operation that threw.
std::string describeModuleFailure(const std::exception& failure)
{
    if (const auto* planning = dynamic_cast<const RefValueChain::RefPosGeneratorException*>(&failure)) {
        return kernelResult(planning->getResultCode());
    }
    if (const auto* axis = dynamic_cast<const RefValueChain::AxisException*>(&failure)) {
        return kernelResult(axis->getResultCode());
    }
    return Sercos::Master::describeFailure(failure);
}

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using Clock = std::chrono::steady_clock;

// Power-up and power-down take a few cycles on the virtual drive.
constexpr std::chrono::seconds PowerTimeout{5};
// A bus drive has arrived once its feedback is within one increment of the axis's final
// set-point: the set-points reach the drive in whole increments (cut towards zero), so its
// feedback can come no nearer. The demo's drive keeps the default scaling.
constexpr double ArrivalWindow =
    DeviceAPI::Scaler::DefaultPositionResolution / DeviceAPI::Scaler::DefaultIncrementResolution;
// How long the demo waits for it before it powers the drive off where it stands.
constexpr std::chrono::seconds SettleTimeout{2};
constexpr std::chrono::milliseconds PollPeriod{1};

const char* plcStateName(PlcState::Type state)
{
    switch (state) {
    case PlcState::ErrorStop:
        return "ErrorStop";
    case PlcState::Disabled:
        return "Disabled";
    case PlcState::Standstill:
        return "Standstill";
    case PlcState::Stopping:
        return "Stopping";
    case PlcState::Homing:
        return "Homing";
    case PlcState::DiscreteMotion:
        return "DiscreteMotion";
    case PlcState::ContinuousMotion:
        return "ContinuousMotion";
    case PlcState::SynchronizedMotion:
        return "SynchronizedMotion";
    }
    return "unknown";
}

const char* jobStateName(JobState::Type state)
{
    switch (state) {
    case JobState::idle:
        return "idle";
    case JobState::scheduledToBeExecuted:
        return "scheduledToBeExecuted";
    case JobState::executing:
        return "executing";
    case JobState::steady:
        return "steady";
    case JobState::done:
        return "done";
    case JobState::aborted:
        return "aborted";
    case JobState::error:
        return "error";
    case JobState::scheduledToBeAborted:
        return "scheduledToBeAborted";
    case JobState::scheduledToBeDone:
        return "scheduledToBeDone";
    }
    return "unknown";
}

bool hasEnded(JobState::Type state)
{
    return state == JobState::done || state == JobState::aborted || state == JobState::error;
}

// A call of the kernel as a PLC task makes it through the externals: under the lock that the
// motion cycle holds while it calculates, so that what it reads is never half written by a
// cycle and what it changes never lands in the middle of one. The result is a copy, taken
// before the lock is given back.
template <typename Call>
auto asPlcTask(RefValueChain::RefValueChainFacadeIf& facade, Call&& call)
{
    const RefValueChain::RefValueChainFacadeIf::PlcCall lock(facade);
    return std::forward<Call>(call)();
}

// Watches the axis at the end of every motion cycle, on the motion task: notes each
// PLCopen state it passes, the task's load, and (with a trace) one row per cycle, kept
// for the PLC side to write out. It is registered before the motion task starts (the
// cycle's dispatchers take no listener while they fire) and is never deregistered: it
// lives until the process ends, longer than the module. At the end of the cycle the
// kernel's lock is free again and the demo's PLC side may be changing the axis: the watcher
// reads the axis and its job under that lock, as a PLC task would.
class CycleWatcher : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    struct Row {
        std::uint64_t cycle;
        double time;
        double position;
        double velocity;
        double acceleration;
        PlcState::Type axisState;
        JobState::Type jobState;
        bool withJob;
        // The drive's feedback in the axis's units; NaN on a virtual drive.
        double actualPosition;
    };

    void attach(FacadeController& module, bool tracing)
    {
        if (module_.load() != nullptr) {
            // Another module before this one (a test's): its rows and states are not ours.
            std::lock_guard lock(mutex_);
            states_.clear();
            rows_.clear();
            untilDisabled_ = false;
            poweredOff_ = false;
            traceCycle_.restart();
            elapsed_ = 0.0;
            largestFollowingError_ = 0.0;
            periodCount_ = 0;
            previous_ = PeriodsKept;
        }
        states_.reserve(64);
        tracing_ = tracing;
        rows_.reserve(tracing ? RowsReserved : 0);
        module_.store(&module);
        module.getRealTimeMotionEventManager()->end.registerForEvent(*this, 100);
    }

    // Taken under the lock of a cycle's watch: once these return, no cycle still reads what they
    // replaced, so the demo may delete the axis (or let the drive go) right after.
    void watch(AxisIf* axis)
    {
        std::lock_guard lock(mutex_);
        axis_.store(axis);
        untilDisabled_ = false;
        poweredOff_ = false;
    }
    // Called with the power-off, under the kernel's lock it was asked under: the watcher takes
    // rows and states up to and including the first cycle whose end finds the axis Disabled,
    // and none after it.
    void watchUntilDisabled()
    {
        std::lock_guard lock(mutex_);
        untilDisabled_ = true;
    }
    // The watcher has taken the axis's Disabled cycle since watchUntilDisabled.
    bool poweredOff()
    {
        std::lock_guard lock(mutex_);
        return poweredOff_;
    }
    void follow(MotionJobIf* job) { job_.store(job); }
    // The bus drive whose feedback the trace shows; null: none.
    void feedbackOf(DeviceAPI::AxisSpecificDeviceIf* device)
    {
        std::lock_guard lock(mutex_);
        device_.store(device);
    }

    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/) override
    {
        FacadeController* const module = module_.load();
        if (module == nullptr) {
            return;
        }
        Sercos::Master::SercosMasterFacadeIf& master = *module->getSercosMasterFacade();
        RefValueChain::RefValueChainFacadeIf& kernel = *module->getRefValueChainFacade();
        // Always before the watcher's own lock: the demo's PLC side takes them in this order.
        const RefValueChain::RefValueChainFacadeIf::PlcCall kernelLock(kernel);
        std::lock_guard lock(mutex_);
        const double cycleTime = kernel.getCurrentCycleTime();
        RTMotionProcess::MotionTaskIf* const task = master.getMotionTaskUserApi();
        const std::uint32_t periodUs = periodOfThisCycleUs(task, cycleTime);
        if (task != nullptr && previous_ < periodCount_) {
            // The load of the cycle before this one (this one is still running), as a share
            // of that cycle's own time: it belongs to that cycle's period.
            CyclePeriod& period = periods_[previous_];
            const double load = task->getMotionCycleTaskLoadOfLastCycle();
            period.loadSum += load;
            period.loadMaximum = std::max(period.loadMaximum, load);
            ++period.loadSamples;
        }
        previous_ = periodOf(periodUs);
        ++periods_[previous_].cycles;
        // The kernel steps its jobs by one of its cycles per motion cycle, whatever time step
        // the cycle hands it: a cycle whose wait for the ring timed out is handed a longer
        // one and still moves the axis by one cycle. The row's time is what the axis moved by.
        elapsed_ += cycleTime;
        AxisIf* const axis = axis_.load();
        if (axis == nullptr || poweredOff_) {
            return;
        }
        const PlcState::Type state = axis->getCurrentStateEnum();
        if (DeviceAPI::AxisSpecificDeviceIf* const device = device_.load()) {
            largestFollowingError_ = std::max(largestFollowingError_,
                                              std::fabs(axis->getCurrentPosition() - device->getScaledPositionFeedback()));
        }
        if (states_.empty() || states_.back() != state) {
            states_.push_back(state);
        }
        if (tracing_) {
            MotionJobIf* const job = job_.load();
            DeviceAPI::AxisSpecificDeviceIf* const device = device_.load();
            rows_.push_back(Row{traceCycle_.of(master.getCycleCounter()), elapsed_, axis->getCurrentPosition(),
                                axis->getCurrentVelocity(), axis->getCurrentAcceleration(), state,
                                job != nullptr ? job->getState() : JobState::idle, job != nullptr,
                                device != nullptr ? device->getScaledPositionFeedback()
                                                  : std::numeric_limits<double>::quiet_NaN()});
        }
        poweredOff_ = untilDisabled_ && state == PlcState::Disabled;
    }

    // The rows so far, handed over once.
    std::vector<Row> takeRows()
    {
        std::vector<Row> taken;
        taken.reserve(RowsReserved);
        std::lock_guard lock(mutex_);
        taken.swap(rows_);
        return taken;
    }
    std::vector<PlcState::Type> statesPassed()
    {
        std::lock_guard lock(mutex_);
        return states_;
    }
    // The largest following error seen on a bus drive so far.
    double largestFollowingError()
    {
        std::lock_guard lock(mutex_);
        return largestFollowingError_;
    }
    // The cycles of one period and the motion task's load in them.
    struct CyclePeriod {
        std::uint32_t cycleUs = 0;
        std::uint64_t cycles = 0;
        double loadSum = 0.0;
        double loadMaximum = 0.0;
        std::uint64_t loadSamples = 0;
    };
    static constexpr std::size_t PeriodsKept = 8;

    // Every period the task ran at, in the order they first came (see periodOfThisCycleUs).
    std::vector<CyclePeriod> periods()
    {
        std::lock_guard lock(mutex_);
        return std::vector<CyclePeriod>(periods_.begin(), periods_.begin() + static_cast<std::ptrdiff_t>(periodCount_));
    }

private:
    static constexpr std::size_t RowsReserved = 65536;

    // The period this cycle of the motion task ran at, in microseconds: its time base's cycle
    // (the simulated cycle from CP3 on; below, the ring's cycle of 1 ms at most, whose end a
    // ring on the master's cycle does not signal), twice that when its wait for the end of the
    // cycle timed out, as the task counts such a cycle for its load. So up to CP2 a ring on
    // the master's cycle runs the task at two of its cycles: 2 ms, or 500 us on a 250 us ring.
    // The kernel's cycle time where the task is not the module's own.
    static std::uint32_t periodOfThisCycleUs(RTMotionProcess::MotionTaskIf* task, double kernelCycleTimeSeconds)
    {
        if (const auto* const motionTask = dynamic_cast<const RTMotionProcess::MotionTask*>(task)) {
            const std::uint64_t periodNs =
                static_cast<std::uint64_t>(motionTask->getCycleTime()) * (motionTask->getLastWaitResult() ? 1 : 2);
            return static_cast<std::uint32_t>((periodNs + 500) / 1000);
        }
        return static_cast<std::uint32_t>(std::lround(kernelCycleTimeSeconds * 1e6));
    }

    // The entry of a period, added when new; a period beyond those kept counts with the last
    // one kept. On the motion task: nothing allocates.
    std::size_t periodOf(std::uint32_t cycleUs)
    {
        for (std::size_t i = 0; i < periodCount_; ++i) {
            if (periods_[i].cycleUs == cycleUs) {
                return i;
            }
        }
        if (periodCount_ == PeriodsKept) {
            return PeriodsKept - 1;
        }
        periods_[periodCount_] = CyclePeriod{};
        periods_[periodCount_].cycleUs = cycleUs;
        return periodCount_++;
    }

    std::atomic<FacadeController*> module_{nullptr};
    bool tracing_ = false;
    std::atomic<AxisIf*> axis_{nullptr};
    std::atomic<MotionJobIf*> job_{nullptr};
    std::atomic<DeviceAPI::AxisSpecificDeviceIf*> device_{nullptr};
    std::mutex mutex_;
    std::vector<PlcState::Type> states_;
    std::vector<Row> rows_;
    bool untilDisabled_ = false;
    bool poweredOff_ = false;
    double elapsed_ = 0.0;
    TraceCycle traceCycle_;
    double largestFollowingError_ = 0.0;
    std::array<CyclePeriod, PeriodsKept> periods_{};
    std::size_t periodCount_ = 0;
    // The period of the cycle before; none (PeriodsKept) before the first.
    std::size_t previous_ = PeriodsKept;
};

// Constructed before the module, so destroyed after it.
CycleWatcher watcher;

// The bus drive made ready for the demo: 0 when the axis stays on its virtual drive.
std::uint32_t busDriveHandle = 0;
std::uint32_t busDriveAddress = 0;

// Writes the watcher's rows as they come, each row whole. On a bus drive each row adds the
// drive's actual position and the following error (the set-point position less the actual one).
class TraceWriter {
public:
    // The header goes to the file at once: the trace has it whatever ends the demo.
    TraceWriter(CycleWatcher& watcher, RowFile* trace, bool withDrive)
        : watcher_(watcher), trace_(trace), withDrive_(withDrive)
    {
        if (trace_ != nullptr) {
            trace_->add(axisDemoTraceHeader(withDrive_));
            trace_->write();
        }
    }
    void flush()
    {
        if (trace_ == nullptr) {
            return;
        }
        for (const CycleWatcher::Row& row : watcher_.takeRows()) {
            char text[320];
            int length = std::snprintf(text, sizeof text, "%llu,%.12g,%.12g,%.12g,%.12g,%s,%s",
                                       static_cast<unsigned long long>(row.cycle), row.time, row.position,
                                       row.velocity, row.acceleration, plcStateName(row.axisState),
                                       row.withJob ? jobStateName(row.jobState) : "-");
            if (withDrive_ && length > 0 && static_cast<std::size_t>(length) < sizeof text) {
                std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ",%.12g,%.12g",
                              row.actualPosition, row.position - row.actualPosition);
            }
            trace_->add(text);
        }
        trace_->write();
    }

private:
    CycleWatcher& watcher_;
    RowFile* trace_;
    bool withDrive_;
};

// The bus's cycles that time stands for at the kernel's cycle time.
std::uint64_t busCyclesOf(FacadeController& module, Clock::duration time)
{
    return busCyclesIn(std::chrono::duration<double>(time).count(),
                       module.getRefValueChainFacade()->getCurrentCycleTime());
}

// Polls as a PLC task would, until done() holds or the bus has run the cycles that time
// stands for (see BusCycleCount).
bool waitUntil(FacadeController& module, const std::function<bool()>& done, Clock::duration time,
               TraceWriter& writer)
{
    Sercos::Master::SercosMasterFacadeIf& master = *module.getSercosMasterFacade();
    const std::uint64_t limit = busCyclesOf(module, time);
    BusCycleCount count(master.getCycleCounter());
    while (!done()) {
        writer.flush();
        if (count.ran(master.getCycleCounter()) >= limit || count.stalled()) {
            return false;
        }
        std::this_thread::sleep_for(PollPeriod);
    }
    return true;
}

// Watches the move while it runs: prints where the axis is about once a second, and on
// Ctrl-C or SIGTERM, or when the demo gives up on the move, stops it with its own
// deceleration and jerk (a stop job, which no other job aborts) and waits for the standstill.
class MoveSupervisor {
public:
    MoveSupervisor(RefValueChain::RefValueChainFacadeIf& facade, AxisIf& axis, MotionJobIf& move,
                   const AxisDemoOptions& options, std::ostream& out)
        : facade_(facade), axis_(axis), move_(move), options_(options), out_(out), start_(Clock::now()),
          next_(start_ + ProgressPeriod)
    {
    }
    ~MoveSupervisor()
    {
        if (stop_ != nullptr) {
            watcher.follow(nullptr);
            asPlcTask(facade_, [this] { facade_.markJobForDeletion(stop_); });
        }
    }
    MoveSupervisor(const MoveSupervisor&) = delete;
    MoveSupervisor& operator=(const MoveSupervisor&) = delete;

    // True once the move, or the stop that ended it, has ended.
    bool poll()
    {
        if (signal_ == 0 && interruptSignal() != 0) {
            signal_ = interruptSignal();
            if (stop_ == nullptr) {
                out_ << "interrupted (" << interruptSignalName(signal_) << "): ";
                stop();
            }
        }
        MotionJobIf& job = stop_ != nullptr ? *stop_ : move_;
        if (Clock::now() >= next_) {
            next_ += ProgressPeriod;
            struct Seen {
                double position;
                double velocity;
                PlcState::Type state;
                JobState::Type job;
            };
            const Seen seen = asPlcTask(facade_, [&] {
                return Seen{axis_.getCurrentPosition(), axis_.getCurrentVelocity(), axis_.getCurrentStateEnum(),
                            job.getState()};
            });
            out_ << std::fixed << std::setprecision(1)
                 << std::chrono::duration<double>(Clock::now() - start_).count() << " s: position "
                 << std::defaultfloat << std::setprecision(9) << seen.position << ", velocity " << seen.velocity
                 << std::setprecision(6) << ", " << plcStateName(seen.state) << ", "
                 << (stop_ != nullptr ? "stop " : "job ") << jobStateName(seen.job) << "\n"
                 << std::flush;
        }
        return hasEnded(asPlcTask(facade_, [&job] { return job.getState(); }));
    }

    // Brings the axis to rest with its stop ramp, as Ctrl-C does; once.
    void stop()
    {
        if (stop_ != nullptr) {
            return;
        }
        out_ << std::defaultfloat << std::setprecision(9) << "stopping the axis at "
             << asPlcTask(facade_, [this] { return axis_.getCurrentPosition(); }) << std::setprecision(6)
             << " with deceleration " << options_.deceleration << "\n"
             << std::flush;
        // The record lives as long as the kernel that may still hold the job.
        static RefValueChain::ChangeVelocityParameters ramp;
        ramp = RefValueChain::ChangeVelocityParameters(0.0, options_.deceleration, options_.deceleration,
                                                       options_.jerk, RefValueChain::OperationMode::Position);
        RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Stop, &ramp);
        stop_ = asPlcTask(facade_, [&] { return facade_.createMotionJob(parameter); });
        watcher.follow(stop_);
        asPlcTask(facade_, [this] { axis_.startJob(stop_, RefValueChain::Axis::BufferMode::Aborting, 0.0); });
    }

    bool interrupted() const { return signal_ != 0; }
private:
    static constexpr std::chrono::seconds ProgressPeriod{1};

    RefValueChain::RefValueChainFacadeIf& facade_;
    AxisIf& axis_;
    MotionJobIf& move_;
    const AxisDemoOptions& options_;
    std::ostream& out_;
    const Clock::time_point start_;
    Clock::time_point next_;
    int signal_ = 0;
    MotionJobIf* stop_ = nullptr;
};

// The time a jerk-limited ramp takes to change the velocity by dv, from and to no
// acceleration, at most `acceleration` and `jerk` (0: unlimited): a trapezoid of acceleration
// when the ramp reaches the limit, a triangle when it does not.
double rampSeconds(double dv, double acceleration, double jerk)
{
    const double a = std::max(acceleration, 1e-9);
    if (!(jerk > 0.0)) {
        return dv / a;
    }
    return dv >= a * a / jerk ? dv / a + a / jerk : 2.0 * std::sqrt(dv / jerk);
}

// The move's duration as the kernel plans it from rest at 0 (jerk, ramps and the whole
// cycles it is stretched to included); where the planner refuses, an upper bound: cruising
// the whole way and both full ramps (a move that reaches its velocity lasts d / v and half of
// each ramp; a shorter one no longer than the shortest move that reaches it, both ramps).
double plannedSeconds(const RefValueChain::PositioningParameters& move, const AxisDemoOptions& options,
                      double cycleTime)
{
    try {
        RefValueChain::PositioningAlgorithm planner;
        planner.setCycleTime(cycleTime);
        planner.setParameters(&move);
        planner.prepare(RefValueChain::Physics::MovementValues{});
        if (std::isfinite(planner.getTotalTime())) {
            return planner.getTotalTime();
        }
    } catch (const Util::Exception&) {
    }
    const double velocity = std::max(std::fabs(options.velocity), 1e-9);
    return std::fabs(options.target) / velocity + rampSeconds(velocity, options.acceleration, options.jerk) +
           rampSeconds(velocity, options.deceleration, options.jerk);
}

// An upper bound of the stop from where the axis is: its acceleration taken out first, then
// the ramp down from its velocity.
double stopSecondsBound(const AxisDemoOptions& options, double velocity, double acceleration)
{
    const double outOfAcceleration = options.jerk > 0.0 ? std::fabs(acceleration) / options.jerk : 0.0;
    const double speedThen = std::fabs(velocity) + std::fabs(acceleration) * outOfAcceleration;
    return outOfAcceleration + rampSeconds(speedThen, options.deceleration, options.jerk);
}

// Twice the bound and 10 s more, counted in the bus's cycles (see waitUntil). A limit set
// for the move (not negative) takes its place.
Clock::duration waitLimit(double boundSeconds, double setLimit = -1.0)
{
    double limit = setLimit >= 0.0 ? setLimit : 2.0 * boundSeconds + 10.0;
    // Beyond what the clock's duration holds; no accepted move comes near.
    limit = std::min(limit, 1e9);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
}

int runDemo(FacadeController& module, const AxisDemoOptions& options, std::ostream& out, std::ostream& err,
            RowFile* trace)
{
    const bool onBusDrive = busDriveHandle != 0;
    TraceWriter writer(watcher, trace, onBusDrive);
    // Checked as the PLC binding checks a record before it builds it.
    const RefValueChain::MotionAlgorithmMovementParameters limits(0, options.velocity, options.acceleration,
                                                                  options.deceleration, options.jerk);
    try {
        RefValueChain::PositioningParameters::checkMovementParameters(limits);
    } catch (const std::exception& e) {
        err << "zv-host: the module refused the move to " << options.target << " (velocity " << options.velocity
            << ", acceleration " << options.acceleration << ", deceleration " << options.deceleration << ", jerk "
            << options.jerk << "): " << describeModuleFailure(e) << '\n';
        return 1;
    }
    // The job's record lives as long as the kernel that may still hold the job.
    static RefValueChain::PositioningParameters move;
    move.setParameters(RefValueChain::TargetPositionDescription(false, options.target), limits,
                       RefValueChain::MovementDirection::Positive);

    RefValueChain::RefValueChainFacadeIf& facade = *module.getRefValueChainFacade();

    // Held while the axis uses the drive: the motion cycle keeps the device meanwhile.
    DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> drive;
    // Whatever ends the demo, the watcher lets go of the drive before the guard does.
    struct Unwatch {
        ~Unwatch()
        {
            watcher.watch(nullptr);
            watcher.feedbackOf(nullptr);
        }
    } unwatch;
    AxisIf* const axis = asPlcTask(facade, [&facade] { return facade.createAxis(RefValueChain::Axes::CoordinateAxis); });
    const auto deleteAxis = [&facade, axis] { asPlcTask(facade, [&facade, axis] { facade.deleteAxis(axis); }); };
    if (onBusDrive) {
        try {
            drive = module.getDeviceFacade()->getAxisSpecificDeviceByHandle(busDriveHandle);
            asPlcTask(facade, [&] { axis->connectDevice(drive.get(), busDriveHandle); });
        } catch (...) {
            deleteAxis();
            throw;
        }
        watcher.feedbackOf(drive.get());
    }
    watcher.watch(axis);
    out << "coordinate axis created, handle "
        << asPlcTask(facade, [&facade, axis] { return facade.getHandleOfAxis(axis).getValue(); });
    if (onBusDrive) {
        out << ", on the bus drive at topological address " << busDriveAddress << " (drive handle "
            << busDriveHandle << ")\n";
    } else {
        out << ", on its virtual drive on the Sercos bus\n";
    }

    const std::uint32_t firstCycle = module.getSercosMasterFacade()->getCycleCounter();
    const auto stateIs = [&facade, axis](PlcState::Type state) {
        return asPlcTask(facade, [axis] { return axis->getCurrentStateEnum(); }) == state;
    };
    asPlcTask(facade, [axis] { axis->setPowerState(true); });
    if (!waitUntil(module, [&stateIs] { return stateIs(PlcState::Standstill); }, PowerTimeout, writer)) {
        err << "zv-host: the axis did not power up (power error "
            << kernelCode(asPlcTask(facade, [axis] { return axis->getPowerError(); })) << ")\n";
        watcher.watch(nullptr);
        watcher.feedbackOf(nullptr);
        deleteAxis();
        return 1;
    }
    out << "powered after " << module.getSercosMasterFacade()->getCycleCounter() - firstCycle << " cycles\n";
    asPlcTask(facade, [axis] { axis->setHomed(0.0); });

    RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &move);
    MotionJobIf* const job = asPlcTask(facade, [&] { return facade.createMotionJob(parameter); });
    watcher.follow(job);
    const double planned = plannedSeconds(move, options, facade.getCurrentCycleTime());
    const Clock::duration limit = waitLimit(planned, options.moveTimeLimit);
    out << "move absolute to " << options.target << " (velocity " << options.velocity << ", acceleration "
        << options.acceleration << ", deceleration " << options.deceleration << ", jerk " << options.jerk
        << "): planned " << planned << " s, given up after " << std::chrono::duration<double>(limit).count()
        << " s (" << busCyclesOf(module, limit) << " bus cycles)\n";
    const std::uint32_t startCycle = module.getSercosMasterFacade()->getCycleCounter();
    const Clock::time_point startTime = Clock::now();
    asPlcTask(facade, [axis, job] { axis->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0); });
    MoveSupervisor supervisor(facade, *axis, *job, options, out);
    const bool ended = waitUntil(module, [&supervisor] { return supervisor.poll(); }, limit, writer);
    const double wall = std::chrono::duration<double>(Clock::now() - startTime).count();
    const std::uint32_t moveCycles = module.getSercosMasterFacade()->getCycleCounter() - startCycle;
    const auto jobStateNow = [&facade, job] { return asPlcTask(facade, [job] { return job->getState(); }); };
    out << "job " << (ended ? jobStateName(jobStateNow()) : "still running") << " after " << moveCycles
        << " cycles (" << std::fixed << std::setprecision(3) << wall << " s)" << std::defaultfloat << "\n";
    bool stopped = true;
    if (!ended) {
        // Powered off while it moves, the axis would coast: it is stopped first.
        out << "giving up on the move: ";
        const double stopBound = asPlcTask(facade, [&options, axis] {
            return stopSecondsBound(options, axis->getCurrentVelocity(), axis->getCurrentAcceleration());
        });
        supervisor.stop();
        stopped = waitUntil(module, [&supervisor] { return supervisor.poll(); }, waitLimit(stopBound), writer);
        if (!stopped) {
            err << "zv-host: the axis did not come to rest within its stop ramp; it is powered off\n";
        }
    }
    const JobState::Type jobState = jobStateNow();
    const double position = asPlcTask(facade, [axis] { return axis->getCurrentPosition(); });
    // A drive's feedback lags its set-points: powered off before it arrived, it would stop
    // short of them. It is given the time a drive takes to settle.
    bool settled = true;
    std::uint32_t settleCycles = 0;
    if (onBusDrive) {
        const std::uint32_t settleStart = module.getSercosMasterFacade()->getCycleCounter();
        const auto arrived = [&drive, position] {
            return std::fabs(drive->getScaledPositionFeedback() - position) <= ArrivalWindow;
        };
        settled = waitUntil(module, arrived, SettleTimeout, writer);
        settleCycles = module.getSercosMasterFacade()->getCycleCounter() - settleStart;
    }
    // As the progress lines: a position a few increments off its target shows as such.
    out << "final position " << std::setprecision(9) << position << std::setprecision(6) << '\n';
    if (onBusDrive) {
        const double actual = drive->getScaledPositionFeedback();
        out << "actual position " << std::setprecision(9) << actual << std::setprecision(6)
            << (settled ? ", within " : ", not within ") << ArrivalWindow << " of the final position after "
            << settleCycles << (settleCycles == 1 ? " cycle" : " cycles") << ", largest following error "
            << watcher.largestFollowingError() << '\n';
        if (!settled) {
            err << "zv-host: the drive did not arrive within " << ArrivalWindow << " of the final position in "
                << std::chrono::duration<double>(SettleTimeout).count() << " s (actual position " << actual
                << "); it is powered off there\n";
        }
    }
    if (jobState == JobState::error || jobState == JobState::aborted) {
        const auto [jobResult, axisError] = asPlcTask(facade, [axis, job] {
            return std::pair(job->getMotionInterfaceErrorId(), axis->getAxisErrorID());
        });
        out << "job " << kernelResult(jobResult) << ", axis error " << kernelCode(axisError) << '\n';
    }

    watcher.follow(nullptr);
    asPlcTask(facade, [&facade, axis, job] {
        facade.markJobForDeletion(job);
        axis->setPowerState(false);
        watcher.watchUntilDisabled();
    });
    // The power-off as the trace sees it, at a cycle's end: the cycle gives the kernel's lock
    // back after its calculation, before its device and write steps and its end, so a poll of
    // the axis's state may find it Disabled before that cycle's row is taken.
    const bool poweredOff = waitUntil(module, [] { return watcher.poweredOff(); }, PowerTimeout, writer);
    writer.flush();

    out << "PLCopen states:";
    const char* separator = " ";
    for (const PlcState::Type state : watcher.statesPassed()) {
        out << separator << plcStateName(state);
        separator = " -> ";
    }
    out << '\n';
    if (!poweredOff) {
        // An axis in its error stop, for one, stays there when it is powered off.
        const auto [state, axisError] = asPlcTask(facade, [axis] {
            return std::pair(axis->getCurrentStateEnum(), axis->getAxisErrorID());
        });
        err << "zv-host: the axis did not power off: it stays in " << plcStateName(state) << " (axis error "
            << kernelCode(axisError) << ")\n";
    }

    watcher.watch(nullptr);
    watcher.feedbackOf(nullptr);
    deleteAxis();
    return ended && stopped && settled && poweredOff && !supervisor.interrupted() && jobState == JobState::done &&
                   std::fabs(position - options.target) < 1e-6
               ? 0
               : 1;
}

} // namespace

std::string axisDemoTraceHeader(bool busDrive)
{
    return busDrive ? "cycle,time,position,velocity,acceleration,axis state,job state,actual position,following error"
                    : "cycle,time,position,velocity,acceleration,axis state,job state";
}

void watchAxisDemo(FacadeController& module, const AxisDemoOptions& options)
{
    watcher.attach(module, !options.traceFile.empty());
}

namespace {

// The topological address of the ring's first drive; 0 when it has none.
std::uint32_t firstDriveAddress()
{
    const std::vector<SercosSim::SlaveDescription>& slaves =
        Sercos::Master::CoSeMa::testing::ring().topology().slaves;
    const auto first = std::find_if(slaves.begin(), slaves.end(), [](const SercosSim::SlaveDescription& slave) {
        return slave.kind == SercosSim::SlaveKind::drive;
    });
    return first == slaves.end() ? 0 : static_cast<std::uint32_t>(first - slaves.begin()) + 1;
}

bool refuseRingWithoutDrive(std::ostream& err)
{
    err << "zv-host: --bus-drive needs a drive on the ring, and the topology has none\n";
    return false;
}

} // namespace

bool axisDemoRingFits(const AxisDemoOptions& options, std::ostream& err)
{
    return !options.busDrive || firstDriveAddress() != 0 || refuseRingWithoutDrive(err);
}

bool prepareAxisDemo(FacadeController& module, const AxisDemoOptions& options, std::ostream& err)
{
    busDriveHandle = 0;
    busDriveAddress = 0;
    if (!options.busDrive) {
        return true;
    }
    const std::uint32_t address = firstDriveAddress();
    if (address == 0) {
        return refuseRingWithoutDrive(err);
    }
    try {
        DeviceAPI::DeviceFacadeIf& devices = *module.getDeviceFacade();
        const std::uint32_t handle = devices.createBusDriveAndReturnHandle();
        devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(address));
        busDriveHandle = handle;
        busDriveAddress = address;
        return true;
    } catch (const Util::Exception& e) {
        err << "zv-host: the bus drive at topological address " << address
            << " could not be made ready: " << describeModuleFailure(e) << "\n";
    }
    return false;
}

std::uint32_t axisDemoBusDriveHandle() { return busDriveHandle; }

void printMotionTaskFigures(FacadeController& /*module*/, std::ostream& out)
{
    // Each period with its own cycles and the load as a share of that period.
    out << "motion task:";
    const char* separator = " ";
    for (const CycleWatcher::CyclePeriod& period : watcher.periods()) {
        const double mean =
            period.loadSamples != 0 ? period.loadSum / static_cast<double>(period.loadSamples) : 0.0;
        out << separator << period.cycles << " cycles of " << period.cycleUs << " us, load " << std::fixed
            << std::setprecision(1) << mean << " % on average, " << period.loadMaximum << " % at most"
            << std::defaultfloat;
        separator = "; ";
    }
    if (*separator == ' ') {
        out << " no cycles";
    }
    out << '\n';
}

int runAxisDemo(FacadeController& module, const AxisDemoOptions& options, std::ostream& out, std::ostream& err)
{
    RowFile traceFile;
    if (!options.traceFile.empty() && !traceFile.open(options.traceFile)) {
        err << "zv-host: cannot write the trace file '" << options.traceFile << "'\n";
        return 2;
    }
    try {
        const int result = runDemo(module, options, out, err, traceFile.isOpen() ? &traceFile : nullptr);
        if (traceFile.isOpen()) {
            if (!traceFile.close()) {
                err << "zv-host: the trace file '" << options.traceFile << "' could not be written completely\n";
                return 1;
            }
            out << "trace written to " << options.traceFile << '\n';
        }
        return result;
    } catch (const std::exception& e) {
        err << "zv-host: the axis demo failed: " << describeModuleFailure(e) << '\n';
    }
    return 1;
}

} // namespace Host
