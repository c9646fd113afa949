#include "AxisDemo.hpp"

#include "HostStandIns.hpp"

#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/IdDistributor.hpp"
#include "Util/Handle.hpp"

#include "Support/Exception.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <ostream>
#include <vector>

namespace Host {

namespace {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr double CycleTime = 0.001;
// Power-up and power-down take a few cycles on the virtual drive.
constexpr int PowerCycles = 100;
// One simulated hour: a move that takes longer is given up.
constexpr int MaximumMoveCycles = 3600000;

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

// The kernel with the stand-ins around it, cycled as the motion task will cycle it; every
// cycle is traced and every PLCopen state the axis passes is noted.
class DemoKernel {
public:
    explicit DemoKernel(std::ostream* trace)
        : facadeIf_(RefValueChain::RefValueChainFacade::createInstance(os_, events_, ids_)), trace_(trace)
    {
        facadeIf_->initStep2(&bus_, &bus_);
        if (trace_ != nullptr) {
            *trace_ << "cycle,time,position,velocity,acceleration,axis state,job state\n"
                    << std::setprecision(12);
        }
    }

    RefValueChain::RefValueChainFacadeIf& facade() { return *facadeIf_; }

    void watch(AxisIf* axis) { axis_ = axis; }
    void follow(MotionJobIf* job) { job_ = job; }

    // Cycles until done() holds, at most maxCycles; false if it never held.
    bool cycleUntil(const std::function<bool()>& done, int maxCycles)
    {
        for (int i = 0; i < maxCycles; ++i) {
            cycle();
            if (done()) {
                return true;
            }
        }
        return false;
    }

    std::uint32_t cycles() const noexcept { return cycleNumber_; }
    const std::vector<PlcState::Type>& statesPassed() const noexcept { return states_; }

private:
    void cycle()
    {
        facadeIf_->performCyclicCalculation(CycleTime, ++cycleNumber_);
        facadeIf_->deleteMotionJobsMarkedForDeletion();
        if (axis_ == nullptr) {
            return;
        }
        const PlcState::Type state = axis_->getCurrentStateEnum();
        if (states_.empty() || states_.back() != state) {
            states_.push_back(state);
        }
        if (trace_ != nullptr) {
            *trace_ << cycleNumber_ << ',' << cycleNumber_ * CycleTime << ',' << axis_->getCurrentPosition() << ','
                    << axis_->getCurrentVelocity() << ',' << axis_->getCurrentAcceleration() << ','
                    << plcStateName(state) << ',' << (job_ != nullptr ? jobStateName(job_->getState()) : "-") << '\n';
        }
    }

    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    AlwaysOperatingBus bus_;
    EventBridgeWithoutRuntime events_;
    Util::IdDistributor ids_{os_, 1, 1000};
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> facadeIf_;
    std::ostream* trace_;
    AxisIf* axis_ = nullptr;
    MotionJobIf* job_ = nullptr;
    std::uint32_t cycleNumber_ = 0;
    std::vector<PlcState::Type> states_;
};

int runDemo(const AxisDemoOptions& options, std::ostream& out, std::ostream& err, std::ostream* trace)
{
    // Checked as the PLC binding checks a record before it builds it.
    const RefValueChain::MotionAlgorithmMovementParameters limits(0, options.velocity, options.acceleration,
                                                                  options.deceleration, options.jerk);
    RefValueChain::PositioningParameters::checkMovementParameters(limits);
    // The job's record lives as long as the kernel that may still hold the job.
    RefValueChain::PositioningParameters move;
    move.setParameters(RefValueChain::TargetPositionDescription(false, options.target), limits,
                       RefValueChain::MovementDirection::Positive);

    DemoKernel kernel(trace);
    RefValueChain::RefValueChainFacadeIf& facade = kernel.facade();

    AxisIf* const axis = facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    kernel.watch(axis);
    out << "coordinate axis created, handle " << facade.getHandleOfAxis(axis).getValue()
        << ", on its virtual drive\n";

    axis->setPowerState(true);
    if (!kernel.cycleUntil([axis] { return axis->getCurrentStateEnum() == PlcState::Standstill; }, PowerCycles)) {
        err << "zv-host: the axis did not power up (power error " << axis->getPowerError() << ")\n";
        facade.deleteAxis(axis);
        return 1;
    }
    out << "powered after " << kernel.cycles() << " cycles\n";
    axis->setHomed(0.0);

    RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &move);
    MotionJobIf* const job = facade.createMotionJob(parameter);
    kernel.follow(job);
    out << "move absolute to " << options.target << " (velocity " << options.velocity << ", acceleration "
        << options.acceleration << ", deceleration " << options.deceleration << ", jerk " << options.jerk << ")\n";
    const std::uint32_t startCycle = kernel.cycles();
    axis->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
    const bool ended = kernel.cycleUntil([job] { return hasEnded(job->getState()); }, MaximumMoveCycles);
    const std::uint32_t moveCycles = kernel.cycles() - startCycle;
    const JobState::Type jobState = job->getState();
    const double position = axis->getCurrentPosition();
    out << "job " << (ended ? jobStateName(jobState) : "still running") << " after " << moveCycles << " cycles ("
        << std::fixed << std::setprecision(3) << moveCycles * CycleTime << " s simulated)\n";
    out << "final position " << std::setprecision(6) << position << std::defaultfloat << '\n';
    if (jobState == JobState::error || jobState == JobState::aborted) {
        out << "job result " << job->getMotionInterfaceErrorId() << ", axis error " << axis->getAxisErrorID() << '\n';
    }

    facade.markJobForDeletion(job);
    kernel.follow(nullptr);
    axis->setPowerState(false);
    kernel.cycleUntil([axis] { return axis->getCurrentStateEnum() == PlcState::Disabled; }, PowerCycles);

    out << "PLCopen states:";
    const char* separator = " ";
    for (const PlcState::Type state : kernel.statesPassed()) {
        out << separator << plcStateName(state);
        separator = " -> ";
    }
    out << '\n';

    kernel.watch(nullptr);
    facade.deleteAxis(axis);
    return ended && jobState == JobState::done && std::fabs(position - options.target) < 1e-6 ? 0 : 1;
}

} // namespace

int runAxisDemo(const AxisDemoOptions& options, std::ostream& out, std::ostream& err)
{
    std::ofstream traceFile;
    if (!options.traceFile.empty()) {
        traceFile.open(options.traceFile);
        if (!traceFile) {
            err << "zv-host: cannot write the trace file '" << options.traceFile << "'\n";
            return 2;
        }
    }
    try {
        const int result = runDemo(options, out, err, traceFile.is_open() ? &traceFile : nullptr);
        if (traceFile.is_open()) {
            traceFile.close();
            if (!traceFile) {
                err << "zv-host: the trace file '" << options.traceFile << "' could not be written completely\n";
                return 1;
            }
            out << "trace written to " << options.traceFile << '\n';
        }
        return result;
    } catch (const Util::Exception& e) {
        err << "zv-host: the motion kernel refused: " << e.what() << " (result " << e.getErrorNumber() << ")\n";
    } catch (const std::exception& e) {
        err << "zv-host: " << e.what() << '\n';
    }
    return 1;
}

} // namespace Host
