// End to end: what an axis follows goes away while it follows. A feedback axis whose
// encoder is deleted, let go of or replaced by another, and a logical encoder whose master
// is deleted, each with followers on it, judged cycle by cycle against bounds of the
// followers' own: no step beyond the speed handed out, no change of speed beyond what the
// follower's own ramps allow, and a follower whose source stands comes to rest. A follower
// that cannot be ramped down by its source learns that it went: its error stop with 25.

#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"
#include "common/RowFailures.hpp"

#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/SlaveStartMode.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/ScriptedDrive.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using Result = Cds::MotionInterfaceResults::Type;
using SystemTest::KernelUnderTest;

constexpr double Dt = KernelUnderTest::CycleTime;
// The gears' own ramps and the followers' error stop ramp.
constexpr double GearRamp = 1000.0;
constexpr double ErrorStopDeceleration = 400.0;
// Rounding of positions some hundred units away, summed over a few cycles.
constexpr double Tolerance = 1e-9;
constexpr int JudgedCycles = 500;
// A follower at rest stands for this many cycles at the end.
constexpr int RestingCycles = 20;

// One thing that follows, seen once per cycle.
struct Sample {
    double position;
    double velocity;
};

// The judgement of one follower over the cycles after its source went.
class Judged {
public:
    // ramp: the largest change of speed per second the follower's own ramps allow; 0 for what
    // only watches (a monitor, a logical encoder): no bound on its speed.
    Judged(std::string name, double ramp, double period = 0.0)
        : name_(std::move(name)), ramp_(ramp), period_(period)
    {
    }

    void take(const Sample& sample, int cycle, std::ostringstream& faults)
    {
        if (!samples_.empty()) {
            const Sample& last = samples_.back();
            double step = sample.position - last.position;
            if (period_ > 0.0) {
                step = std::remainder(step, period_);
            }
            const double stepBound = std::max(std::fabs(last.velocity), std::fabs(sample.velocity)) * Dt + Tolerance;
            if (std::fabs(step) > stepBound && firstFault_) {
                faults << " " << name_ << " steps by " << step << " in cycle " << cycle << " (bound " << stepBound
                       << ");";
                firstFault_ = false;
            }
            const double speedBound = ramp_ * Dt * (1.0 + 1e-9) + Tolerance;
            if (ramp_ > 0.0 && std::fabs(sample.velocity - last.velocity) > speedBound && firstFault_) {
                faults << " " << name_ << " changes speed by " << sample.velocity - last.velocity << " in cycle "
                       << cycle << " (bound " << speedBound << ");";
                firstFault_ = false;
            }
        }
        samples_.push_back(sample);
    }

    // At the end: at rest, and standing for the last cycles.
    void expectRest(std::ostringstream& faults) const
    {
        const Sample& end = samples_.back();
        const Sample& before = samples_[samples_.size() - RestingCycles];
        if (end.velocity != 0.0 || std::fabs(end.position - before.position) > Tolerance) {
            faults << " " << name_ << " does not come to rest (velocity " << end.velocity << ", moved "
                   << end.position - before.position << " in the last " << RestingCycles << " cycles);";
        }
    }

    const Sample& first() const { return samples_.front(); }
    const Sample& last() const { return samples_.back(); }

private:
    std::string name_;
    double ramp_;
    double period_;
    std::vector<Sample> samples_;
    bool firstFault_ = true;
};

// The kernel with a source and what follows it; the records live as long as the jobs.
class Rig {
public:
    MotionJobIf* gear(AxisIf& follower, AxisIf& master, std::int32_t numerator)
    {
        const LinearFollowingMotionParameters& record = gearRecords_.emplace_back(
            &master, BasicGearRatioParameters(numerator, 1), GearRamp, GearRamp, 0.0);
        MotionJobParameter parameter(MotionJobType::Gear, &record);
        MotionJobIf* const job = kernel.facade.createMotionJob(parameter);
        follower.setErrorStopRamp(ErrorStopDeceleration, 0.0);
        follower.startJob(job, Axis::BufferMode::Aborting, 0.0);
        return job;
    }

    MotionJobIf* velocity(AxisIf& axis, double velocity)
    {
        const ChangeVelocityParameters& record =
            velocityRecords_.emplace_back(velocity, GearRamp, GearRamp, 0.0, OperationMode::Position);
        MotionJobParameter parameter(MotionJobType::MoveVel, &record);
        MotionJobIf* const job = kernel.facade.createMotionJob(parameter);
        axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
        return job;
    }

    // follower = 3 * master along a straight cam, started relative to where both are.
    MotionJobIf* cam(AxisIf& follower, AxisIf& master)
    {
        std::array<CamPoint, 33>& points = camPoints_.emplace_back();
        points[0] = CamPoint(-1.0e4, -3.0e4, 0.0, 0.0, CamPoint::LawStraight);
        points[1] = CamPoint(1.0e4, 3.0e4);
        const CamInParametersSegmented& record = camRecords_.emplace_back(
            BasicCamParameters(2, &master, BasicCamParameters::NonPeriodic, 1.0, 1.0, 0.0, 0.0), points.data(),
            MotionStartModes(1, SlaveStartMode::Relative), MotionAlgorithmMovementParameters());
        MotionJobParameter parameter(MotionJobType::Cam, &record);
        MotionJobIf* const job = kernel.facade.createMotionJob(parameter);
        follower.setErrorStopRamp(ErrorStopDeceleration, 0.0);
        follower.startJob(job, Axis::BufferMode::Aborting, 0.0);
        return job;
    }

    // A coordinate axis on the drive, powered and in Standstill; cycle() steps the drive and
    // the kernel. A limit > 0: a linear axis limited to [-limit, limit].
    AxisIf& axisOnDrive(Fakes::ScriptedDrive& drive, unsigned int handle, double period,
                        const std::function<void()>& cycle, double limit = 0.0)
    {
        AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
        if (period > 0.0) {
            axis.setMovementRangeWithModuloPeriod(period);
        } else if (limit > 0.0) {
            axis.setMovementRangeLinearWithLimits(-limit, limit);
        }
        axis.connectDevice(&drive, handle);
        axis.setErrorStopRamp(ErrorStopDeceleration, 0.0);
        axis.setPowerState(true);
        for (int i = 0; i < 10 && axis.getCurrentStateEnum() != PlcState::Standstill; ++i) {
            cycle();
        }
        return axis;
    }

    static Sample of(AxisIf& axis) { return {axis.getCurrentPosition(), axis.getCurrentVelocity()}; }
    static Sample of(AxisMovementMonitor& monitor) { return {monitor.getCurrentPosition(), monitor.getCurrentVelocity()}; }

    // A follower that cannot be ramped down by its source ends as for a deleted master.
    static void expectEndedWith25(const std::string& name, AxisIf& follower, MotionJobIf* gear,
                                  std::ostringstream& faults)
    {
        if (follower.getCurrentStateEnum() != PlcState::ErrorStop || follower.getAxisErrorID() != Result{25} ||
            gear->getMotionInterfaceErrorId() != Result{25}) {
            faults << " " << name << " is in state " << follower.getCurrentStateEnum() << " with error "
                   << follower.getAxisErrorID() << ", its gear with " << gear->getMotionInterfaceErrorId() << ";";
        }
    }

private:
    std::deque<LinearFollowingMotionParameters> gearRecords_;
    std::deque<ChangeVelocityParameters> velocityRecords_;
    std::deque<std::array<CamPoint, 33>> camPoints_;
    std::deque<CamInParametersSegmented> camRecords_;

public:
    KernelUnderTest kernel;
};

// The developer trace of the followers' error stops says why each stopped: how many of them
// name this reason, and whether any names a deleted master.
void expectStopsTraced(const Util::Trace::Capture& trace, const std::string& reason, std::size_t followers,
                       std::ostringstream& faults)
{
    const std::size_t named = trace.count("triggerExternalError() " + reason + " /");
    if (named != followers || trace.contains("Master axis deleted")) {
        faults << " " << named << " of " << followers << " error stops traced as \"" << reason << "\""
               << (trace.contains("Master axis deleted") ? ", some as a deleted master" : "") << ";";
    }
}

// How far apart two positions are, on a modulo axis the shortest way round.
double apart(double a, double b, double period) { return std::fabs(std::remainder(a - b, period > 0.0 ? period : 1e12)); }

// What watches an axis (a monitor, a logical encoder), judged cycle by cycle: it moves by the
// axis's step, by nothing in a cycle in which the axis takes a position as a position setting.
// The first fault of each is told.
class Watchers {
public:
    Watchers(const AxisIf& axis, double period) : axis_(axis), period_(period), axisLast_(axis.getCurrentPosition()) {}

    // period: that of the watcher's own positions, 0 for none.
    void add(std::string name, std::function<double()> position, double period = 0.0)
    {
        const double now = position();
        watchers_.push_back({std::move(name), std::move(position), period, now, false});
    }

    void judge(int cycle, bool takesPosition, std::ostringstream& faults)
    {
        double axisStep = axis_.getCurrentPosition() - axisLast_;
        if (period_ > 0.0) {
            axisStep = std::remainder(axisStep, period_);
        }
        for (Watcher& watcher : watchers_) {
            const double now = watcher.position();
            double step = now - watcher.last;
            if (watcher.period > 0.0) {
                step = std::remainder(step, watcher.period);
            }
            const double expected = takesPosition ? 0.0 : axisStep;
            if (!watcher.faulted && std::fabs(step - expected) > Tolerance * (1.0 + std::fabs(now))) {
                faults << " " << watcher.name << " moves by " << step << " in cycle " << cycle << " while the axis moved by "
                       << axisStep << (takesPosition ? " (taking a position as a setting)" : "") << ";";
                watcher.faulted = true;
            }
            watcher.last = now;
        }
        axisLast_ = axis_.getCurrentPosition();
    }

    // The axis was given a position outside a cycle: judged from where it is now.
    void restart() { axisLast_ = axis_.getCurrentPosition(); }

private:
    struct Watcher {
        std::string name;
        std::function<double()> position;
        double period;
        double last;
        bool faulted;
    };
    const AxisIf& axis_;
    double period_;
    double axisLast_;
    std::vector<Watcher> watchers_;
};

// A feedback axis on an encoder turning at the row's speed, with a coordinate axis geared
// 1:1 and one geared 3:1 to it, a movement monitor on it and a logical encoder on it with a
// coordinate axis geared to that. Then its encoder goes: the device layer deletes it, the
// PLC lets the axis go of it, or the PLC connects another encoder, one standing elsewhere
// and turning at another speed.
TEST(WhenWhatAnAxisFollowsGoes, AFeedbackAxisLosingItsEncoderNeitherJumpsNorLetsAFollowerStepBeyondItsOwnLimits)
{
    enum class Loss { Deleted, LetGo, Replaced };
    const char* const lossNames[] = {"deleted", "let go", "replaced"};
    std::vector<std::string> failures;
    int rows = 0;
    for (const double period : {0.0, 360.0}) {
        for (const double speed : {0.0, 20.0, -40.0}) {
            for (const Loss loss : {Loss::Deleted, Loss::LetGo, Loss::Replaced}) {
                ++rows;
                Rig rig;
                KernelUnderTest& kernel = rig.kernel;
                auto encoder = std::make_unique<Fakes::ScriptedEncoder>();
                Fakes::ScriptedEncoder other;
                encoder->moveTo(377.93, speed);
                other.moveTo(-1234.5, 15.0);
                const double otherSpeed = 15.0;

                AxisIf& feedback = *kernel.facade.createAxis(Axes::FeedbackAxis);
                if (period > 0.0) {
                    feedback.setMovementRangeWithModuloPeriod(period);
                }
                feedback.connectDevice(encoder.get(), 3);
                AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
                auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
                AxisIf& one = kernel.createPoweredAxis();
                AxisIf& three = kernel.createPoweredAxis();
                AxisIf& onLogical = kernel.createPoweredAxis();
                const auto turn = [&] {
                    if (encoder) {
                        encoder->moveBy(speed * Dt, speed);
                    }
                    other.moveBy(otherSpeed * Dt, otherSpeed);
                };
                turn();
                kernel.cycle();
                monitor.connectToMaster(&feedback, kernel.cycleNumber);
                logical.connectToMaster(&feedback, kernel.cycleNumber, 1.0, 0.0);
                MotionJobIf* const gearOne = rig.gear(one, feedback, 1);
                MotionJobIf* const gearThree = rig.gear(three, feedback, 3);
                MotionJobIf* const gearOnLogical = rig.gear(onLogical, logical, 1);
                for (int i = 0; i < 400; ++i) {
                    turn();
                    kernel.cycle();
                }

                std::ostringstream row;
                row << (period > 0.0 ? "modulo" : "linear") << " feedback axis at " << speed << " u/s, encoder "
                    << lossNames[static_cast<int>(loss)] << ":";
                std::ostringstream faults;
                for (MotionJobIf* const gear : {gearOne, gearThree, gearOnLogical}) {
                    if (gear->getState() != JobState::steady) {
                        faults << " a gear is not in (state " << gear->getState() << ");";
                    }
                }

                Judged axis("the feedback axis", 0.0, period);
                Judged monitorJudged("the monitor", 0.0);
                Judged logicalJudged("the logical encoder", 0.0);
                Judged oneJudged("the 1:1 follower", std::max(GearRamp, ErrorStopDeceleration));
                Judged threeJudged("the 3:1 follower", std::max(GearRamp, ErrorStopDeceleration));
                Judged onLogicalJudged("the follower of the logical encoder",
                                       std::max(GearRamp, ErrorStopDeceleration));
                const auto sample = [&](int cycle) {
                    axis.take(Rig::of(feedback), cycle, faults);
                    monitorJudged.take(Rig::of(monitor), cycle, faults);
                    logicalJudged.take(Rig::of(logical), cycle, faults);
                    oneJudged.take(Rig::of(one), cycle, faults);
                    threeJudged.take(Rig::of(three), cycle, faults);
                    onLogicalJudged.take(Rig::of(onLogical), cycle, faults);
                };
                sample(0);

                // The axis-calculation trace, where an error stop is told with its reason.
                Util::Trace::Capture trace(8, Util::Trace::Severity::error);
                switch (loss) {
                case Loss::Deleted: encoder.reset(); break; // tells its axis, as the device layer does
                case Loss::LetGo: feedback.disconnectDevice(); break;
                case Loss::Replaced:
                    feedback.connectDevice(&other, 4);
                    // The axis reads the other encoder from now on: its position, set as the
                    // PLC sets a position, is no step; what follows it sees none.
                    if (apart(feedback.getCurrentPosition(), other.getScaledPositionFeedback(), period) > Tolerance) {
                        faults << " the feedback axis stands at " << feedback.getCurrentPosition()
                               << ", its new encoder at " << other.getScaledPositionFeedback() << ";";
                    }
                    axis = Judged("the feedback axis", 0.0, period);
                    axis.take(Rig::of(feedback), 0, faults);
                    break;
                }
                for (int cycle = 1; cycle <= JudgedCycles; ++cycle) {
                    turn();
                    kernel.cycle();
                    sample(cycle);
                }

                oneJudged.expectRest(faults);
                threeJudged.expectRest(faults);
                onLogicalJudged.expectRest(faults);
                if (loss != Loss::Replaced) {
                    axis.expectRest(faults);
                    monitorJudged.expectRest(faults);
                    logicalJudged.expectRest(faults);
                    if (axis.last().position != axis.first().position) {
                        faults << " the feedback axis moved from " << axis.first().position << " to "
                               << axis.last().position << ";";
                    }
                } else if (std::fabs(feedback.getCurrentVelocity() - otherSpeed) > Tolerance) {
                    faults << " the feedback axis does not follow the other encoder;";
                }
                Rig::expectEndedWith25("the 1:1 follower", one, gearOne, faults);
                Rig::expectEndedWith25("the 3:1 follower", three, gearThree, faults);
                Rig::expectEndedWith25("the follower of the logical encoder", onLogical, gearOnLogical, faults);
                expectStopsTraced(trace, loss == Loss::Replaced ? "Master axis took another encoder" : "Master axis lost its encoder", 2,
                                  faults);
                expectStopsTraced(trace, "Master axis stopped with the axis it follows", 1, faults);
                if (monitor.getError()) {
                    faults << " the monitor reports error " << monitor.getResult() << ";";
                }
                if (!faults.str().empty()) {
                    failures.push_back(row.str() + faults.str());
                }
                kernel.facade.deleteAxis(&feedback);
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// A feedback axis on an encoder turning at the row's speed, with a coordinate axis geared
// 1:1 and one geared 3:1 to it, a movement monitor and a logical encoder on it and a
// coordinate axis geared to that. Then a gap: the encoder reports an error (the axis goes
// into error stop and holds) until the PLC resets the axis, or the bus leaves operation and
// comes back; meanwhile the encoder turns on, and in some rows it is also turned by hand.
// After the gap the axis reads its encoder again: where the encoder now stands is taken as
// a position setting is, so nothing that follows the axis moves by the gap. Judged cycle by
// cycle: what follows moves as far as the axis moved (times its ratio), by nothing in the
// cycle that retakes the encoder, and never beyond its own speed.
TEST(WhenWhatAnAxisFollowsGoes, AFeedbackAxisRetakingItsEncoderAfterAnErrorStopOrABusGapMovesNothingThatFollowsIt)
{
    enum class Gap { ErrorStopAndReset, BusOutOfOperation };
    const char* const gapNames[] = {"error stop and reset", "bus out of operation and back"};
    constexpr int GapCycles = 120;
    constexpr int CyclesAfter = 300;
    std::vector<std::string> failures;
    int rows = 0;
    for (const double period : {0.0, 360.0}) {
        for (const double speed : {20.0, -40.0}) {
            for (const Gap gap : {Gap::ErrorStopAndReset, Gap::BusOutOfOperation}) {
                for (const double byHand : {0.0, 250.4}) {
                    ++rows;
                    Rig rig;
                    KernelUnderTest& kernel = rig.kernel;
                    Fakes::ScriptedEncoder encoder;
                    encoder.moveTo(377.93, speed);
                    AxisIf& feedback = *kernel.facade.createAxis(Axes::FeedbackAxis);
                    if (period > 0.0) {
                        feedback.setMovementRangeWithModuloPeriod(period);
                    }
                    feedback.connectDevice(&encoder, 3);
                    AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
                    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
                    AxisIf& one = kernel.createPoweredAxis();
                    AxisIf& three = kernel.createPoweredAxis();
                    AxisIf& onLogical = kernel.createPoweredAxis();
                    const auto turn = [&] { encoder.moveBy(speed * Dt, speed); };
                    turn();
                    kernel.cycle();
                    monitor.connectToMaster(&feedback, kernel.cycleNumber);
                    logical.connectToMaster(&feedback, kernel.cycleNumber, 1.0, 0.0);
                    MotionJobIf* const gearOne = rig.gear(one, feedback, 1);
                    MotionJobIf* const gearThree = rig.gear(three, feedback, 3);
                    MotionJobIf* const gearOnLogical = rig.gear(onLogical, logical, 1);
                    for (int i = 0; i < 400; ++i) {
                        turn();
                        kernel.cycle();
                    }

                    std::ostringstream row;
                    row << (period > 0.0 ? "modulo" : "linear") << " feedback axis at " << speed << " u/s, "
                        << gapNames[static_cast<int>(gap)] << ", turned by hand by " << byHand << ":";
                    std::ostringstream faults;
                    for (MotionJobIf* const gear : {gearOne, gearThree, gearOnLogical}) {
                        if (gear->getState() != JobState::steady) {
                            faults << " a gear is not in (state " << gear->getState() << ");";
                        }
                    }

                    // What follows, with what it moves per unit of the axis's movement.
                    // A geared axis stands once its gear has ended (the bus gap ends it).
                    struct Follower {
                        std::string name;
                        std::function<Sample()> look;
                        double ratio;
                        const MotionJobIf* gear;
                        Judged judged{name, 0.0};
                        Sample last{};
                        bool faulted = false;
                    };
                    std::vector<Follower> followers;
                    followers.push_back({"the monitor", [&] { return Rig::of(monitor); }, 1.0, nullptr});
                    followers.push_back({"the logical encoder", [&] { return Rig::of(logical); }, 1.0, nullptr});
                    followers.push_back({"the 1:1 follower", [&] { return Rig::of(one); }, 1.0, gearOne});
                    followers.push_back({"the 3:1 follower", [&] { return Rig::of(three); }, 3.0, gearThree});
                    followers.push_back(
                        {"the follower of the logical encoder", [&] { return Rig::of(onLogical); }, 1.0, gearOnLogical});
                    Sample axisLast = Rig::of(feedback);
                    for (Follower& follower : followers) {
                        follower.last = follower.look();
                        follower.judged.take(follower.last, 0, faults);
                    }
                    // retakes: the axis reads its encoder again in this cycle.
                    const auto judge = [&](int cycle, bool retakes) {
                        const Sample axisNow = Rig::of(feedback);
                        double axisStep = axisNow.position - axisLast.position;
                        if (period > 0.0) {
                            axisStep = std::remainder(axisStep, period);
                        }
                        const double moved = retakes ? 0.0 : axisStep;
                        for (Follower& follower : followers) {
                            const Sample now = follower.look();
                            follower.judged.take(now, cycle, faults);
                            const double step = now.position - follower.last.position;
                            const bool ended = follower.gear != nullptr && follower.gear->getState() != JobState::steady;
                            const double expected = ended ? 0.0 : follower.ratio * moved;
                            if (!follower.faulted && std::fabs(step - expected) > Tolerance * (1.0 + std::fabs(now.position))) {
                                faults << " " << follower.name << " moves by " << step << " in cycle " << cycle
                                       << " while the axis moved by " << moved << (retakes ? " (retaking its encoder)" : "")
                                       << ";";
                                follower.faulted = true;
                            }
                            follower.last = now;
                        }
                        axisLast = axisNow;
                    };

                    int cycle = 0;
                    bool restFaulted = false;
                    if (gap == Gap::ErrorStopAndReset) {
                        encoder.injectError(static_cast<DeviceAPI::DeviceApiResult::Type>(-55));
                    } else {
                        kernel.bus.inOperation = false;
                    }
                    for (int i = 0; i < GapCycles; ++i) {
                        turn();
                        if (i == GapCycles / 2) {
                            encoder.moveBy(byHand, speed);
                        }
                        kernel.cycle();
                        judge(++cycle, false);
                        // An axis that holds where it stands moves at no speed, and neither
                        // does what follows it there.
                        if (gap == Gap::ErrorStopAndReset && !restFaulted) {
                            const auto moving = [](const Sample& sample) { return sample.velocity != 0.0; };
                            bool anyMoving = moving(Rig::of(feedback));
                            for (const Follower& follower : followers) {
                                anyMoving = anyMoving || moving(follower.last);
                            }
                            if (anyMoving) {
                                faults << " in error stop the axis holds at " << feedback.getCurrentVelocity()
                                       << " u/s, its 1:1 follower at " << one.getCurrentVelocity() << " u/s in cycle "
                                       << cycle << ";";
                                restFaulted = true;
                            }
                        }
                    }
                    if (gap == Gap::ErrorStopAndReset) {
                        if (feedback.getCurrentStateEnum() != PlcState::ErrorStop) {
                            faults << " the axis is not in error stop but in " << feedback.getCurrentStateEnum() << ";";
                        }
                        encoder.clearError();
                        feedback.startReset();
                    } else {
                        kernel.bus.inOperation = true;
                    }
                    // The reset ends in the cycle after the request; the axis reads its encoder
                    // again in the cycle after that. The bus: in the first cycle back.
                    bool retaken = false;
                    for (int i = 0; i < CyclesAfter; ++i) {
                        const bool wasDisabled = feedback.getCurrentStateEnum() == PlcState::Disabled;
                        turn();
                        kernel.cycle();
                        const bool retakes = !retaken && wasDisabled;
                        retaken = retaken || retakes;
                        judge(++cycle, retakes);
                    }
                    if (!retaken) {
                        faults << " the axis never left its error stop;";
                    }
                    if (apart(feedback.getCurrentPosition(), encoder.getScaledPositionFeedback(), period) > Tolerance * 1e3 ||
                        feedback.getCurrentVelocity() != speed) {
                        faults << " the axis stands at " << feedback.getCurrentPosition() << " at "
                               << feedback.getCurrentVelocity() << " u/s, its encoder at "
                               << encoder.getScaledPositionFeedback() << ";";
                    }
                    if (monitor.getError()) {
                        faults << " the monitor reports error " << monitor.getResult() << ";";
                    }
                    if (!faults.str().empty()) {
                        failures.push_back(row.str() + faults.str());
                    }
                    kernel.facade.deleteAxis(&feedback);
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// A coordinate axis moving at the row's speed (or at rest), a logical encoder on it, a
// coordinate axis geared to the logical encoder and a monitor on it; then the coordinate
// axis is deleted. The logical encoder rests where it stood and reports no movement; its
// follower ramps down within its own limits and comes to rest.
TEST(WhenWhatAnAxisFollowsGoes, ALogicalEncoderWhoseMasterIsDeletedReportsNoMovementAndItsFollowerComesToRest)
{
    std::vector<std::string> failures;
    int rows = 0;
    for (const double period : {0.0, 360.0}) {
        for (const double speed : {10.0, -40.0, 0.0}) {
            ++rows;
            Rig rig;
            KernelUnderTest& kernel = rig.kernel;
            AxisIf* const master = &kernel.createPoweredAxis();
            master->setAbsolutePosition(-2.53, true);
            rig.velocity(*master, speed);
            auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
            if (period > 0.0) {
                logical.setMovementRangeWithModuloPeriod(period);
            }
            logical.connectToMaster(master, kernel.cycleNumber, 1.0, 0.0);
            AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
            monitor.connectToMaster(&logical, kernel.cycleNumber);
            AxisIf& follower = kernel.createPoweredAxis();
            MotionJobIf* const gear = rig.gear(follower, logical, 1);
            for (int i = 0; i < 400; ++i) {
                kernel.cycle();
            }

            std::ostringstream row;
            row << (period > 0.0 ? "modulo" : "linear") << " logical encoder on a master at " << speed << " u/s:";
            std::ostringstream faults;
            if (gear->getState() != JobState::steady) {
                faults << " the gear is not in (state " << gear->getState() << ");";
            }
            Judged logicalJudged("the logical encoder", 0.0, period);
            Judged monitorJudged("the monitor", 0.0);
            Judged followerJudged("the follower", std::max(GearRamp, ErrorStopDeceleration));
            const auto sample = [&](int cycle) {
                logicalJudged.take(Rig::of(logical), cycle, faults);
                monitorJudged.take(Rig::of(monitor), cycle, faults);
                followerJudged.take(Rig::of(follower), cycle, faults);
            };
            sample(0);

            Util::Trace::Capture trace(8, Util::Trace::Severity::error);
            kernel.facade.deleteAxis(master);
            bool reportsMovement = false;
            for (int cycle = 1; cycle <= JudgedCycles; ++cycle) {
                kernel.cycle();
                sample(cycle);
                if (!reportsMovement && (logical.getPositionDifferenceInLastRealTimeCycle() != 0.0 ||
                                         logical.getCurrentVelocity() != 0.0 ||
                                         logical.getCurrentAcceleration() != 0.0)) {
                    faults << " the logical encoder reports a step of "
                           << logical.getPositionDifferenceInLastRealTimeCycle() << " at " << logical.getCurrentVelocity()
                           << " u/s in cycle " << cycle << ";";
                    reportsMovement = true;
                }
            }
            if (logicalJudged.last().position != logicalJudged.first().position) {
                faults << " the logical encoder moved from " << logicalJudged.first().position << " to "
                       << logicalJudged.last().position << ";";
            }
            logicalJudged.expectRest(faults);
            monitorJudged.expectRest(faults);
            followerJudged.expectRest(faults);
            Rig::expectEndedWith25("the follower", follower, gear, faults);
            expectStopsTraced(trace, "Master axis stopped: its own master was deleted", 1, faults);
            if (logical.getCurrentStateEnum() != PlcState::Standstill) {
                faults << " the logical encoder is in state " << logical.getCurrentStateEnum() << ";";
            }
            if (!faults.str().empty()) {
                failures.push_back(row.str() + faults.str());
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// A coordinate axis on a drive, standing or moving, with a coordinate axis geared 1:1, one
// geared 3:1 and one on a cam (3 times the axis) to it, and a movement monitor on it. The
// device layer deletes its drive: the axis stands where it stood, on its stand-by drive, and
// nothing that follows it steps; the followers, which it cannot ramp down from there, end
// as for a deleted master and come to rest on their own ramps. Then the PLC switches the axis
// off, resets it, connects another drive that stands elsewhere and moves the axis on it: its
// position becomes the drive's as a position setting (no step for the monitor) and the
// monitor moves with it from then on.
TEST(WhenWhatAnAxisFollowsGoes, ACoordinateAxisWhoseDriveIsDeletedStandsWhereItStoodAndTakesUpAnotherDriveWithoutAStep)
{
    std::vector<std::string> failures;
    int rows = 0;
    for (const double period : {0.0, 360.0}) {
        for (const double speed : {0.0, 100.0, -37.5}) {
            ++rows;
            // The drives outlive the kernel, whose axes let them go when they are deleted.
            Fakes::ScriptedDrive first;
            Fakes::ScriptedDrive second;
            Rig rig;
            KernelUnderTest& kernel = rig.kernel;
            first.standAt(period > 0.0 ? 331.7 : 17.3);
            second.standAt(-555.25);
            bool firstDeleted = false;
            const auto cycle = [&] {
                if (!firstDeleted) {
                    first.step(Dt);
                }
                second.step(Dt);
                kernel.cycle();
            };

            AxisIf& axis = rig.axisOnDrive(first, 5, period, cycle);
            AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
            monitor.connectToMaster(&axis, kernel.cycleNumber);
            AxisIf& one = kernel.createPoweredAxis();
            AxisIf& three = kernel.createPoweredAxis();
            AxisIf& onCam = kernel.createPoweredAxis();
            if (speed != 0.0) {
                rig.velocity(axis, speed);
            }
            MotionJobIf* const gearOne = rig.gear(one, axis, 1);
            MotionJobIf* const gearThree = rig.gear(three, axis, 3);
            MotionJobIf* const cam = rig.cam(onCam, axis);
            for (int i = 0; i < 300; ++i) {
                cycle();
            }

            std::ostringstream row;
            row << (period > 0.0 ? "modulo" : "linear") << " axis at " << speed << " u/s:";
            std::ostringstream faults;
            for (MotionJobIf* const job : {gearOne, gearThree, cam}) {
                if (job->getState() != JobState::steady) {
                    faults << " a follower's job is not in (state " << job->getState() << ");";
                }
            }
            if (std::fabs(axis.getCurrentVelocity() - speed) > Tolerance) {
                faults << " the axis runs at " << axis.getCurrentVelocity() << " u/s;";
            }

            Judged monitorJudged("the monitor", 0.0);
            Judged oneJudged("the 1:1 follower", std::max(GearRamp, ErrorStopDeceleration));
            Judged threeJudged("the 3:1 follower", std::max(GearRamp, ErrorStopDeceleration));
            Judged camJudged("the cam follower", std::max(3.0 * GearRamp, ErrorStopDeceleration));
            const auto sample = [&](int at) {
                monitorJudged.take(Rig::of(monitor), at, faults);
                oneJudged.take(Rig::of(one), at, faults);
                threeJudged.take(Rig::of(three), at, faults);
                camJudged.take(Rig::of(onCam), at, faults);
            };
            sample(0);
            const double stood = axis.getCurrentPosition();

            Util::Trace::Capture trace(8, Util::Trace::Severity::error);
            first.announceDeletion();
            firstDeleted = true;
            bool axisMoved = false;
            // The 3:1 and the cam follower ramp down from 300 u/s at 400 u/s^2.
            for (int at = 1; at <= 2 * JudgedCycles; ++at) {
                cycle();
                sample(at);
                if (!axisMoved && (axis.getCurrentPosition() != stood || axis.getCurrentVelocity() != 0.0)) {
                    faults << " the axis is at " << axis.getCurrentPosition() << " (" << axis.getCurrentVelocity()
                           << " u/s) in cycle " << at << ", it stood at " << stood << ";";
                    axisMoved = true;
                }
            }
            if (first.listener() != nullptr || axis.isAxisDeviceConnected()) {
                faults << " the axis still holds the deleted drive;";
            }
            monitorJudged.expectRest(faults);
            oneJudged.expectRest(faults);
            threeJudged.expectRest(faults);
            camJudged.expectRest(faults);
            Rig::expectEndedWith25("the 1:1 follower", one, gearOne, faults);
            Rig::expectEndedWith25("the 3:1 follower", three, gearThree, faults);
            Rig::expectEndedWith25("the cam follower", onCam, cam, faults);
            expectStopsTraced(trace, "Master axis lost its drive", 3, faults);

            // Another drive, by handle, once the axis is off and reset.
            axis.setPowerState(false);
            axis.startReset();
            for (int i = 0; i < 20 && axis.getCurrentStateEnum() != PlcState::Disabled; ++i) {
                cycle();
            }
            if (axis.getCurrentStateEnum() != PlcState::Disabled) {
                faults << " the axis is in state " << axis.getCurrentStateEnum() << " after its reset;";
            }
            const auto connected = [&] {
                try {
                    axis.connectDevice(&second, 6);
                    return true;
                } catch (const Util::Exception& e) {
                    faults << " the other drive is refused with " << e.getErrorNumber() << " " << e.what() << ";";
                    return false;
                }
            };
            if (connected()) {
                Watchers watchers(axis, period);
                watchers.add("the monitor", [&] { return monitor.getCurrentPosition(); });
                cycle();
                watchers.judge(1, true, faults);
                if (apart(axis.getCurrentPosition(), second.getScaledPositionFeedback(), period) > Tolerance * 1e3) {
                    faults << " on the other drive the axis stands at " << axis.getCurrentPosition()
                           << ", the drive at " << second.getScaledPositionFeedback() << ";";
                }
                axis.setPowerState(true);
                for (int at = 2; at < 12; ++at) {
                    cycle();
                    watchers.judge(at, false, faults);
                }
                rig.velocity(axis, 50.0);
                for (int at = 12; at < 200; ++at) {
                    cycle();
                    watchers.judge(at, false, faults);
                }
                if (std::fabs(axis.getCurrentVelocity() - 50.0) > Tolerance) {
                    faults << " on the other drive the axis runs at " << axis.getCurrentVelocity() << " u/s;";
                }
            }
            if (!faults.str().empty()) {
                failures.push_back(row.str() + faults.str());
            }
            kernel.facade.deleteAxis(&axis);
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// A feedback axis on an encoder turning at the row's speed, with a movement monitor and a
// logical encoder on it. Its encoder is deleted and another one connected by handle, at once
// or some cycles later; the other one has no position of its own yet (a data source still
// initialising) and delivers its first after 0, 1 or several cycles. Until it does, the axis
// stands where it stood at no speed; its first position is taken as a position setting; from
// then on the axis follows it and the monitor and the logical encoder move as far as the
// axis does, judged cycle by cycle.
TEST(WhenWhatAnAxisFollowsGoes, AFeedbackAxisOnAnEncoderThatHasNoPositionYetStandsUntilItHasOne)
{
    std::vector<std::string> failures;
    int rows = 0;
    for (const double period : {0.0, 360.0}) {
        for (const int connectAfter : {0, 7}) {
            for (const int deliverAfter : {0, 1, 6, 40}) {
                ++rows;
                Rig rig;
                KernelUnderTest& kernel = rig.kernel;
                auto encoder = std::make_unique<Fakes::ScriptedEncoder>();
                Fakes::ScriptedEncoder other;
                constexpr double Speed = 20.0;
                constexpr double OtherSpeed = 15.0;
                encoder->moveTo(223.54, Speed);
                other.moveTo(247.85, OtherSpeed);
                AxisIf& feedback = *kernel.facade.createAxis(Axes::FeedbackAxis);
                if (period > 0.0) {
                    feedback.setMovementRangeWithModuloPeriod(period);
                }
                feedback.connectDevice(encoder.get(), 3);
                AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
                auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
                const auto turn = [&] {
                    if (encoder) {
                        encoder->moveBy(Speed * Dt, Speed);
                    }
                    other.moveBy(OtherSpeed * Dt, OtherSpeed);
                };
                turn();
                kernel.cycle();
                monitor.connectToMaster(&feedback, kernel.cycleNumber);
                logical.connectToMaster(&feedback, kernel.cycleNumber, 1.0, 0.0);
                for (int i = 0; i < 100; ++i) {
                    turn();
                    kernel.cycle();
                }

                std::ostringstream row;
                row << (period > 0.0 ? "modulo" : "linear") << " feedback axis, the other encoder connected "
                    << connectAfter << " cycles after the deletion, delivering " << deliverAfter << " cycles later:";
                std::ostringstream faults;
                Watchers watchers(feedback, period);
                watchers.add("the monitor", [&] { return monitor.getCurrentPosition(); });
                watchers.add("the logical encoder", [&] { return logical.getCurrentPosition(); }, period);

                encoder.reset();
                int at = 0;
                for (int i = 0; i < connectAfter; ++i) {
                    turn();
                    kernel.cycle();
                    watchers.judge(++at, false, faults);
                }
                const double stood = feedback.getCurrentPosition();
                other.deliver(deliverAfter == 0);
                feedback.connectDevice(&other, 4);
                bool standFaulted = false;
                for (int i = 0; i < deliverAfter; ++i) {
                    turn();
                    kernel.cycle();
                    watchers.judge(++at, false, faults);
                    if (!standFaulted &&
                        (feedback.getCurrentPosition() != stood || feedback.getCurrentVelocity() != 0.0)) {
                        faults << " the axis reads " << feedback.getCurrentPosition() << " at "
                               << feedback.getCurrentVelocity() << " u/s in cycle " << at
                               << " before its encoder delivers, it stood at " << stood << ";";
                        standFaulted = true;
                    }
                }
                if (deliverAfter > 0) {
                    other.deliver(true);
                    turn();
                    kernel.cycle();
                    watchers.judge(++at, true, faults);
                } else {
                    // Delivering when connected: taken up at once, by the connection.
                    watchers.restart();
                }
                for (int i = 0; i < 100; ++i) {
                    turn();
                    kernel.cycle();
                    watchers.judge(++at, false, faults);
                }
                if (apart(feedback.getCurrentPosition(), other.getScaledPositionFeedback(), period) > Tolerance * 1e3 ||
                    std::fabs(feedback.getCurrentVelocity() - OtherSpeed) > Tolerance) {
                    faults << " the axis is at " << feedback.getCurrentPosition() << " at "
                           << feedback.getCurrentVelocity() << " u/s, its encoder at " << other.getScaledPositionFeedback()
                           << ";";
                }
                if (!faults.str().empty()) {
                    failures.push_back(row.str() + faults.str());
                }
                kernel.facade.deleteAxis(&feedback);
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// A coordinate axis on a drive, standing or moving, with a movement monitor and a logical
// encoder on it. The PLC sets its position, absolute or relative and far from where it
// stands; before the next cycle or one cycle later the device layer deletes the axis's drive,
// the PLC raises an error on the axis, or switches its power off; or, set just short of the
// limit of a linear axis it moves towards, the axis crosses the limit in the next cycle. A
// position setting is no movement and stays made: from the setting on the axis moves and
// reports no step beyond its speed, what watches it moves as far as it does, and an axis that
// lost its drive stands on its stand-by drive where the setting and its own motion until then
// put it. Judged cycle by cycle.
TEST(WhenWhatAnAxisFollowsGoes, APositionSetJustBeforeACoordinateAxisLosesItsDriveOrStopsIsNeitherLostNorAStep)
{
    enum class End { DriveDeleted, Error, PowerOff, LimitCrossed };
    const char* const endNames[] = {"its drive deleted", "an error raised", "its power switched off",
                                    "its limit crossed"};
    constexpr double Limit = 1000.0;
    std::vector<std::string> failures;
    int rows = 0;
    for (const double period : {0.0, 360.0}) {
        for (const double speed : {0.0, 100.0}) {
            for (const bool absolute : {true, false}) {
                for (const int cyclesBetween : {0, 1}) {
                    for (const End end : {End::DriveDeleted, End::Error, End::PowerOff, End::LimitCrossed}) {
                        // Only a homed linear axis moving towards it meets its limit; a
                        // relative setting leaves it unhomed.
                        const bool towardsTheLimit = end == End::LimitCrossed;
                        if (towardsTheLimit && (period > 0.0 || speed == 0.0 || !absolute || cyclesBetween != 0)) {
                            continue;
                        }
                        ++rows;
                        Fakes::ScriptedDrive drive;
                        Rig rig;
                        KernelUnderTest& kernel = rig.kernel;
                        drive.standAt(period > 0.0 ? 31.7 : 17.3);
                        bool deleted = false;
                        const auto cycle = [&] {
                            if (!deleted) {
                                drive.step(Dt);
                            }
                            kernel.cycle();
                        };
                        AxisIf& axis = rig.axisOnDrive(drive, 5, period, cycle, towardsTheLimit ? Limit : 0.0);
                        AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
                        monitor.connectToMaster(&axis, kernel.cycleNumber);
                        auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
                        logical.connectToMaster(&axis, kernel.cycleNumber, 1.0, 0.0);
                        if (speed != 0.0) {
                            rig.velocity(axis, speed);
                        }
                        for (int i = 0; i < 120; ++i) {
                            cycle();
                        }

                        std::ostringstream row;
                        row << (period > 0.0 ? "modulo" : "linear") << " axis at " << speed << " u/s, position set "
                            << (absolute ? "absolute" : "relative") << ", " << endNames[static_cast<int>(end)] << " "
                            << cyclesBetween << " cycles later:";
                        std::ostringstream faults;
                        if (absolute) {
                            // Crossed in the next cycle.
                            axis.setAbsolutePosition(towardsTheLimit ? Limit - 0.5 * speed * Dt : 123.4, true);
                        } else {
                            axis.setRelativePosition(265.6);
                        }
                        Watchers watchers(axis, period);
                        watchers.add("the monitor", [&] { return monitor.getCurrentPosition(); });
                        watchers.add("the logical encoder", [&] { return logical.getCurrentPosition(); });
                        Judged axisJudged("the axis", 0.0, period);
                        axisJudged.take(Rig::of(axis), 0, faults);
                        bool stepReported = false;
                        const auto judge = [&](int at) {
                            watchers.judge(at, false, faults);
                            const Sample before = axisJudged.last();
                            axisJudged.take(Rig::of(axis), at, faults);
                            const double reported = axis.getPositionDifferenceInLastRealTimeCycle();
                            const double bound =
                                std::max(std::fabs(before.velocity), std::fabs(axis.getCurrentVelocity())) * Dt +
                                Tolerance * (1.0 + std::fabs(axis.getCurrentPosition()));
                            if (!stepReported && std::fabs(reported) > bound) {
                                faults << " the axis reports a step of " << reported << " in cycle " << at
                                       << " (bound " << bound << ");";
                                stepReported = true;
                            }
                        };
                        int at = 0;
                        for (int i = 0; i < cyclesBetween; ++i) {
                            cycle();
                            judge(++at);
                        }
                        const double stood = axis.getCurrentPosition();
                        switch (end) {
                        case End::DriveDeleted:
                            drive.announceDeletion();
                            deleted = true;
                            break;
                        case End::Error:
                            axis.triggerExternalError("raised by the PLC", Result{5},
                                                      Cds::MotionInterfaceErrorSource::McPower);
                            break;
                        case End::PowerOff: axis.setPowerState(false); break;
                        case End::LimitCrossed: break;
                        }
                        bool axisMoved = false;
                        for (int i = 0; i < 30; ++i) {
                            cycle();
                            judge(++at);
                            if (end == End::DriveDeleted && !axisMoved &&
                                (axis.getCurrentPosition() != stood || axis.getCurrentVelocity() != 0.0)) {
                                faults << " the axis is at " << axis.getCurrentPosition() << " ("
                                       << axis.getCurrentVelocity() << " u/s) in cycle " << at << ", it stood at "
                                       << stood << ";";
                                axisMoved = true;
                            }
                        }
                        if (!faults.str().empty()) {
                            failures.push_back(row.str() + faults.str());
                        }
                        kernel.facade.deleteAxis(&axis);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// An error stop the PLC starts on a coordinate axis that is switched off waits in its chain
// until the axis is powered. Meanwhile the axis changes its drive: the device layer deletes
// the one the stop was started on (the test deletes it), and the axis is powered on its
// stand-by drive or on another drive connected by handle; or an axis without a drive gets
// one. The stop runs on the drive the axis has when it is powered, and on no other: it is
// prepared once that drive follows, and holds the axis at rest in its error stop.
TEST(WhenWhatAnAxisFollowsGoes, AnErrorStopWaitingInTheChainRunsOnTheDriveTheAxisHasWhenPowered)
{
    enum class Swap { None, DeletedStandBy, DeletedOther, OtherConnected };
    const char* const names[] = {"started on the drive, which stays",
                                 "started on the drive, deleted, powered on the stand-by drive",
                                 "started on the drive, deleted, powered on another drive",
                                 "started without a drive, powered on a drive connected then"};
    std::vector<std::string> failures;
    int rows = 0;
    for (const Swap swap : {Swap::None, Swap::DeletedStandBy, Swap::DeletedOther, Swap::OtherConnected}) {
        ++rows;
        auto first = std::make_unique<Fakes::ScriptedDrive>();
        Fakes::ScriptedDrive other;
        Rig rig;
        KernelUnderTest& kernel = rig.kernel;
        first->standAt(17.3);
        other.standAt(-555.25);
        const auto cycle = [&] {
            if (first) {
                first->step(Dt);
            }
            other.step(Dt);
            kernel.cycle();
        };
        AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
        if (swap != Swap::OtherConnected) {
            axis.connectDevice(first.get(), 5);
        }
        cycle();
        MotionJobIf* const stop = kernel.createStopJob(MotionJobType::ErrorStop, ErrorStopDeceleration, 0.0);
        axis.startJob(stop, Axis::BufferMode::Aborting, 0.0);
        cycle();
        if (swap == Swap::DeletedStandBy || swap == Swap::DeletedOther) {
            first->announceDeletion();
            first.reset();
            cycle();
        }
        if (swap == Swap::DeletedOther || swap == Swap::OtherConnected) {
            axis.connectDevice(&other, 6);
            cycle();
        }
        std::ostringstream faults;
        const double stood = axis.getCurrentPosition();
        axis.setPowerState(true);
        for (int i = 0; i < 20 && stop->getState() != JobState::steady; ++i) {
            cycle();
        }
        if (stop->getState() != JobState::steady) {
            faults << " the stop is in state " << stop->getState() << " 20 cycles after the power;";
        }
        for (int i = 0; i < 20; ++i) {
            cycle();
        }
        if (axis.getCurrentStateEnum() != PlcState::ErrorStop || axis.getCurrentPosition() != stood ||
            axis.getCurrentVelocity() != 0.0) {
            faults << " the axis is in state " << axis.getCurrentStateEnum() << " at " << axis.getCurrentPosition()
                   << " (" << axis.getCurrentVelocity() << " u/s), it stood at " << stood << ";";
        }
        if (!faults.str().empty()) {
            failures.push_back(std::string(names[static_cast<int>(swap)]) + ":" + faults.str());
        }
        kernel.facade.deleteAxis(&axis);
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

} // namespace ZV_TEST_FILE_NAMESPACE
