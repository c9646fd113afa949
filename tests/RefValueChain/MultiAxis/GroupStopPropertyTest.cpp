// Random multi-axis groups whose PLC code moves each slave at a speed of its own, now and then
// writing, in the last cycle before the slaves are stopped, a velocity or an acceleration from
// which no stop can be planned (1e300 or -1e300: finite numbers, so taken as set-points), or
// values a stop can be planned from that the positions written with them do not show (a
// velocity far beyond or against theirs or none, an acceleration beside their steady steps,
// positions that stand still beside the velocity of their steps). The slaves are then stopped
// by the group's halt, by its emergency stop, or one of them by a stop or a halt the PLC
// starts on it. Judged cycle by cycle from the positions each stopped slave hands out:
// - its speed never rises, never falls by more than its ramp's deceleration in a cycle (the
//   slave's error-stop ramp for the group's halt and emergency stop, the job's own for a stop
//   or halt on the slave), never turns round, and comes to rest within the cycles that ramp
//   takes (with its jerk);
// - the group's halt shows a slave that could not take it (48, that slave in its error stop,
//   the group in error) and nothing otherwise;
// - the group started again afterwards shows state 2 and no error while it runs.
//
// ZV_GROUP_STOPS and ZV_GROUP_STOPS_FIRST run more draws, or one alone; ZV_GROUP_STOPS_REPORTS
// prints every failing draw.

#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/Random.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MultiAxisGroup;
using RefValueChain::SlaveChannel;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using Result = Cds::MotionInterfaceResults::Type;

constexpr double Cycle = 0.001;
// Cycles the group runs before the slaves are stopped.
constexpr int RunningCycles = 6;

enum class Stopper { GroupHalt, GroupEmergencyStop, StopOnASlave, HaltOnASlave };

const char* nameOf(Stopper stopper)
{
    switch (stopper) {
    case Stopper::GroupHalt: return "group halt";
    case Stopper::GroupEmergencyStop: return "group emergency stop";
    case Stopper::StopOnASlave: return "stop on a slave";
    case Stopper::HaltOnASlave: return "halt on a slave";
    }
    return "?";
}

enum class Fault { BeyondTheRamp, NotAtRest, GroupOutcome, OldErrorId, Count };

const char* nameOf(Fault fault)
{
    switch (fault) {
    case Fault::BeyondTheRamp: return "a stopped slave's speed beyond its ramp (stopped dead, sped up or turned)";
    case Fault::NotAtRest: return "a stopped slave not at rest in time";
    case Fault::GroupOutcome: return "the group's halt shown otherwise than the slaves took it";
    case Fault::OldErrorId: return "a group started again showing an error while it runs";
    default: return "?";
    }
}

struct Slave {
    // Per cycle, while the group runs.
    double step = 0.0;
    // The slave's error-stop ramp (and so its channel's halt).
    double deceleration = 0.0;
    double jerk = 0.0;
    // What the code writes in the last cycle before the stop: 0 its velocity, else the
    // velocity (1) or the acceleration (2) as huge, of the sign hugeSign; or values a stop can
    // be planned from that the positions do not show: the velocity (3) or the acceleration
    // (4) as odd, or the position of the cycle before (5, standing) with the velocity of the
    // steps.
    int huge = 0;
    double hugeSign = 1.0;
    double odd = 0.0;

    bool noStopCanPlanFrom() const { return huge == 1 || huge == 2; }
};

struct Draw {
    std::vector<Slave> slaves;
    Stopper stopper = Stopper::GroupHalt;
    // The slave a stop or halt on a slave is started on, and that job's ramp.
    std::size_t stopped = 0;
    double deceleration = 0.0;
    double jerk = 0.0;
};

struct Outcome {
    bool faults[static_cast<int>(Fault::Count)] = {};
    std::string report;
    bool failed() const
    {
        return std::any_of(std::begin(faults), std::end(faults), [](bool fault) { return fault; });
    }
};

Draw drawGroup(std::uint32_t seed)
{
    TestCommon::Random random(seed);
    Draw draw;
    const int count = 1 + random.below(3);
    // A fair share of the groups has a slave whose code writes a value no stop can be planned
    // from, another one values its positions do not show.
    const double share = random.unit();
    const bool withHuge = share < 0.4;
    const bool withOdd = share >= 0.4 && share < 0.8;
    const int hugeSlave = random.below(count);
    for (int i = 0; i < count; ++i) {
        Slave slave;
        slave.step = random.sign() * random.logUniform(1e-4, 10.0);
        // Ramps that stop the slave within 1 to 200 cycles, reaching their deceleration
        // within 1 to 50 cycles where they have a jerk.
        const double speed = std::fabs(slave.step) / Cycle;
        slave.deceleration = speed / (Cycle * random.logUniform(1.0, 200.0));
        slave.jerk = random.chance(0.5) ? 0.0 : slave.deceleration / (Cycle * random.logUniform(1.0, 50.0));
        if ((withHuge || withOdd) && (i == hugeSlave || random.chance(0.2))) {
            slave.hugeSign = random.sign();
            if (withHuge) {
                slave.huge = random.chance(0.75) ? 1 : 2;
            } else {
                // A velocity from 0 to 1e4 times the slave's speed (either way), an
                // acceleration from 1e-3 to 1e3 times its error-stop deceleration, or positions
                // standing still.
                const double kind = random.unit();
                slave.huge = kind < 0.5 ? 3 : kind < 0.75 ? 4 : 5;
                slave.odd = slave.huge == 3 ? (random.chance(0.15) ? 0.0 : speed * random.logUniform(1e-2, 1e4))
                                            : slave.deceleration * random.logUniform(1e-3, 1e3);
            }
        }
        draw.slaves.push_back(slave);
    }
    const double kind = random.unit();
    draw.stopper = kind < 0.55   ? Stopper::GroupHalt
                   : kind < 0.7  ? Stopper::GroupEmergencyStop
                   : kind < 0.85 ? Stopper::StopOnASlave
                                 : Stopper::HaltOnASlave;
    draw.stopped = static_cast<std::size_t>(withHuge && random.chance(0.7) ? hugeSlave : random.below(count));
    const Slave& stopped = draw.slaves[draw.stopped];
    draw.deceleration = std::fabs(stopped.step) / Cycle / (Cycle * random.logUniform(1.0, 200.0));
    draw.jerk = random.chance(0.5) ? 0.0 : draw.deceleration / (Cycle * random.logUniform(1.0, 50.0));
    return draw;
}

std::string describe(const Draw& draw)
{
    std::ostringstream text;
    text << nameOf(draw.stopper);
    if (draw.stopper == Stopper::StopOnASlave || draw.stopper == Stopper::HaltOnASlave) {
        text << " on slave " << draw.stopped << " (deceleration " << draw.deceleration << ", jerk " << draw.jerk
             << ")";
    }
    for (std::size_t i = 0; i < draw.slaves.size(); ++i) {
        const Slave& s = draw.slaves[i];
        text << "; slave " << i << ": step " << s.step << ", error stop " << s.deceleration << "/" << s.jerk;
        if (s.noStopCanPlanFrom()) {
            text << ", last " << (s.huge == 1 ? "velocity " : "acceleration ") << s.hugeSign * 1e300;
        } else if (s.huge == 5) {
            text << ", last positions standing";
        } else if (s.huge != 0) {
            text << ", last " << (s.huge == 3 ? "velocity " : "acceleration ") << s.hugeSign * s.odd;
        }
    }
    return text.str();
}

class GroupRun : public KernelTest::Kernel {
public:
    explicit GroupRun(const Draw& draw) : draw_(draw)
    {
        ON_CALL(events, IEventPost(::testing::_, ::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault([this](void*, unsigned int, unsigned int, unsigned short, void* parameters) {
                answer(*static_cast<tagST_MultiAxisGroupEventParameters*>(parameters));
            });
    }

    Outcome run()
    {
        for (const Slave& slave : draw_.slaves) {
            AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
            axis.setPowerState(true);
            axis.setErrorStopRamp(slave.deceleration, slave.jerk);
            axes_.push_back(&axis);
        }
        cycles(3);
        group_ = facade.createMultiAxisGroup(7);
        for (AxisIf* const axis : axes_) {
            channels_.push_back(facade.createSlaveChannel(facade.getHandleOfAxis(axis),
                                                          facade.getHandleOfMultiAxisElement(group_)));
        }
        facade.startmultiaxisgroup(facade.getHandleOfMultiAxisElement(group_));
        std::vector<std::vector<double>> positions(axes_.size());
        for (int i = 0; i < RunningCycles; ++i) {
            last_ = i == RunningCycles - 1;
            step(positions);
        }
        stop();
        const std::size_t stopAt = positions[0].size();
        const int longest = longestStop();
        for (int i = 0; i < longest; ++i) {
            step(positions);
        }
        Outcome outcome;
        judgeTheStops(positions, stopAt, outcome);
        judgeTheGroup(outcome);
        judgeARestart(outcome);
        return outcome;
    }

private:
    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            cycle();
            facade.deleteMotionJobsMarkedForDeletion();
        }
    }

    void step(std::vector<std::vector<double>>& positions)
    {
        cycles(1);
        for (std::size_t i = 0; i < axes_.size(); ++i) {
            positions[i].push_back(axes_[i]->getCurrentPosition());
        }
    }

    // Each slave one step on from where it was written last.
    void answer(tagST_MultiAxisGroupEventParameters& record)
    {
        if (record.request == Cds::MultiAxisGroupPlcBypasserIf::Prepare) {
            record.done = 0;
            calls_ = 0;
            return;
        }
        if (record.request != Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement) {
            return;
        }
        ++calls_;
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            const Slave& slave = draw_.slaves[i];
            RefValueChain::Physics::MovementValues values(start_[i] + slave.step * calls_, slave.step / Cycle, 0.0);
            if (last_ && !restarted_) {
                switch (slave.huge) {
                case 1: values.velocity = slave.hugeSign * 1e300; break;
                case 2: values.acceleration = slave.hugeSign * 1e300; break;
                case 3: values.velocity = slave.hugeSign * slave.odd; break;
                case 4: values.acceleration = slave.hugeSign * slave.odd; break;
                case 5: values.position = start_[i] + slave.step * (calls_ - 1); break;
                default: break;
                }
            }
            facade.setMovementValuesOfSlaveChannel(channels_[i], values);
        }
    }

    bool isStopped(std::size_t slave) const
    {
        return draw_.stopper == Stopper::GroupHalt || draw_.stopper == Stopper::GroupEmergencyStop ||
               slave == draw_.stopped;
    }

    double decelerationOf(std::size_t slave) const
    {
        return draw_.stopper == Stopper::StopOnASlave || draw_.stopper == Stopper::HaltOnASlave
                   ? draw_.deceleration
                   : draw_.slaves[slave].deceleration;
    }

    double jerkOf(std::size_t slave) const
    {
        return draw_.stopper == Stopper::StopOnASlave || draw_.stopper == Stopper::HaltOnASlave
                   ? draw_.jerk
                   : draw_.slaves[slave].jerk;
    }

    // The cycles the slowest stop takes: its speed at its deceleration, the ramp-in of its
    // deceleration at its jerk, and a few more.
    int longestStop() const
    {
        double longest = 0.0;
        for (std::size_t i = 0; i < axes_.size(); ++i) {
            if (!isStopped(i)) {
                continue;
            }
            const double speed = std::fabs(draw_.slaves[i].step) / Cycle;
            const double d = decelerationOf(i);
            const double j = jerkOf(i);
            longest = std::max(longest, speed / d / Cycle + (j > 0.0 ? d / j / Cycle : 0.0));
        }
        return static_cast<int>(longest) + 5;
    }

    void stop()
    {
        switch (draw_.stopper) {
        case Stopper::GroupHalt:
            group_->halt();
            break;
        case Stopper::GroupEmergencyStop:
            group_->triggerExternalErrorOnAllSlaveChannels(Result{114}, Cds::MotionInterfaceErrorSource::FbMultiAxisGroup);
            break;
        case Stopper::StopOnASlave:
        case Stopper::HaltOnASlave: {
            RefValueChain::MotionJobParameter parameter(
                draw_.stopper == Stopper::StopOnASlave ? RefValueChain::MotionJobType::Stop
                                                       : RefValueChain::MotionJobType::Halt,
                &records_.emplace_back(0.0, draw_.deceleration, draw_.deceleration, draw_.jerk,
                                       RefValueChain::OperationMode::Position));
            axes_[draw_.stopped]->startJob(facade.createMotionJob(parameter), RefValueChain::Axis::BufferMode::Aborting,
                                           0.0);
            break;
        }
        }
    }

    void judgeTheStops(const std::vector<std::vector<double>>& positions, std::size_t stopAt, Outcome& outcome) const
    {
        for (std::size_t i = 0; i < axes_.size(); ++i) {
            if (!isStopped(i)) {
                continue;
            }
            const std::vector<double>& p = positions[i];
            const double direction = draw_.slaves[i].step > 0.0 ? 1.0 : -1.0;
            double largest = 0.0;
            for (const double position : p) {
                largest = std::max(largest, std::fabs(position));
            }
            const double speed = std::fabs(draw_.slaves[i].step) / Cycle;
            const double braking = decelerationOf(i) * Cycle;
            // 1e-9 of the speed and of a cycle's braking, and the rounding of positions of this
            // size (8 ulp over a cycle).
            const double tolerance =
                1e-9 * (speed + braking) + 8.0 * largest * std::numeric_limits<double>::epsilon() / Cycle;
            double before = direction * (p[stopAt - 1] - p[stopAt - 2]) / Cycle;
            for (std::size_t k = stopAt; k < p.size(); ++k) {
                const double now = direction * (p[k] - p[k - 1]) / Cycle;
                if (now > before + tolerance || now < before - braking - tolerance || now < -tolerance) {
                    if (!outcome.faults[static_cast<int>(Fault::BeyondTheRamp)]) {
                        std::ostringstream text;
                        text << "\n  slave " << i << " cycle " << k - stopAt << ": speed " << before << " -> " << now
                             << " (ramp " << braking << " a cycle)";
                        outcome.report += text.str();
                    }
                    outcome.faults[static_cast<int>(Fault::BeyondTheRamp)] = true;
                }
                before = now;
            }
            if (p.back() != p[p.size() - 2]) {
                outcome.faults[static_cast<int>(Fault::NotAtRest)] = true;
                outcome.report += "\n  slave " + std::to_string(i) + " not at rest";
            }
        }
    }

    void judgeTheGroup(Outcome& outcome)
    {
        if (draw_.stopper != Stopper::GroupHalt) {
            return;
        }
        bool refused = false;
        for (std::size_t i = 0; i < axes_.size(); ++i) {
            const bool huge = draw_.slaves[i].noStopCanPlanFrom();
            const PlcState::Type expected = huge ? PlcState::ErrorStop : PlcState::Standstill;
            const Result error = huge ? Result{48} : Cds::MotionInterfaceResults::NoError;
            refused = refused || huge;
            if (axes_[i]->getCurrentStateEnum() != expected || axes_[i]->getAxisErrorID() != error) {
                outcome.faults[static_cast<int>(Fault::GroupOutcome)] = true;
                outcome.report += "\n  slave " + std::to_string(i) + " in state " +
                                  std::to_string(axes_[i]->getCurrentStateEnum()) + " with error " +
                                  std::to_string(axes_[i]->getAxisErrorID());
            }
        }
        const JobState::Type state = refused ? JobState::error : JobState::idle;
        const Result error = refused ? Result{48} : Cds::MotionInterfaceResults::NoError;
        if (group_->getState() != state || group_->getErrorId() != error) {
            outcome.faults[static_cast<int>(Fault::GroupOutcome)] = true;
            outcome.report += "\n  group in state " + std::to_string(group_->getState()) + " with error " +
                              std::to_string(group_->getErrorId());
        }
    }

    void judgeARestart(Outcome& outcome)
    {
        if (group_->isActive()) {
            group_->halt();
        }
        cycles(longestStop());
        // A slave's error stop may still brake (the default ramp of one whose halt could not
        // be planned): the PLC resets it until it has come to rest.
        for (int attempt = 0; attempt < 200; ++attempt) {
            bool inErrorStop = false;
            for (AxisIf* const axis : axes_) {
                if (axis->getCurrentStateEnum() == PlcState::ErrorStop) {
                    axis->startReset();
                    inErrorStop = true;
                }
            }
            cycles(3);
            if (!inErrorStop) {
                break;
            }
        }
        restarted_ = true;
        for (std::size_t i = 0; i < axes_.size(); ++i) {
            start_[i] = axes_[i]->getCurrentPosition();
        }
        const int refused =
            TestCommon::codeOf([&] { facade.startmultiaxisgroup(facade.getHandleOfMultiAxisElement(group_)); });
        if (refused != 0) {
            outcome.faults[static_cast<int>(Fault::OldErrorId)] = true;
            outcome.report += "\n  started again: refused with " + std::to_string(refused);
            return;
        }
        for (int i = 0; i < 3; ++i) {
            cycles(1);
            if (group_->getState() != JobState::executing || group_->getErrorId() != Cds::MotionInterfaceResults::NoError) {
                if (!outcome.faults[static_cast<int>(Fault::OldErrorId)]) {
                    outcome.report += "\n  started again: state " + std::to_string(group_->getState()) +
                                      " with error " + std::to_string(group_->getErrorId());
                }
                outcome.faults[static_cast<int>(Fault::OldErrorId)] = true;
            }
        }
    }

    const Draw& draw_;
    std::vector<AxisIf*> axes_;
    std::vector<SlaveChannel*> channels_;
    MultiAxisGroup* group_ = nullptr;
    std::vector<double> start_ = std::vector<double>(3, 0.0);
    std::uint32_t calls_ = 0;
    bool last_ = false;
    bool restarted_ = false;
    std::deque<RefValueChain::ChangeVelocityParameters> records_;
};

TEST(GroupStopProperty, ASlaveStoppedAfterItsCodeWroteValuesItsPositionsDoNotShowBrakesWithinItsRampAndARestartShowsNoError)
{
    const std::uint32_t count = TestCommon::settingFromEnvironment("ZV_GROUP_STOPS", std::uint32_t{300});
    const std::uint32_t first = TestCommon::settingFromEnvironment("ZV_GROUP_STOPS_FIRST", std::uint32_t{0});
    int failed = 0;
    int withHuge = 0;
    int withOdd = 0;
    int faults[static_cast<int>(Fault::Count)] = {};
    int byStopper[4] = {};
    std::string reports;
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
        const Draw draw = drawGroup(seed);
        const bool huge = std::any_of(draw.slaves.begin(), draw.slaves.end(),
                                      [](const Slave& slave) { return slave.noStopCanPlanFrom(); });
        withHuge += huge ? 1 : 0;
        withOdd += std::any_of(draw.slaves.begin(), draw.slaves.end(),
                               [](const Slave& slave) { return slave.huge > 2; })
                       ? 1
                       : 0;
        Outcome outcome;
        {
            GroupRun run(draw);
            outcome = run.run();
        }
        if (!outcome.failed()) {
            continue;
        }
        ++failed;
        ++byStopper[static_cast<int>(draw.stopper)];
        for (int k = 0; k < static_cast<int>(Fault::Count); ++k) {
            faults[k] += outcome.faults[k] ? 1 : 0;
        }
        reports += "\ngroup " + std::to_string(seed) + ": " + describe(draw) + outcome.report;
    }
    std::printf("group stops %u from %u (%d with a value no stop can plan from, %d with values their positions do "
                "not show): %d failed",
                count, first, withHuge, withOdd, failed);
    for (int k = 0; k < 4; ++k) {
        if (byStopper[k] != 0) {
            std::printf("; %s: %d", nameOf(static_cast<Stopper>(k)), byStopper[k]);
        }
    }
    std::printf("\n");
    for (int k = 0; k < static_cast<int>(Fault::Count); ++k) {
        if (faults[k] != 0) {
            std::printf("  %s: %d\n", nameOf(static_cast<Fault>(k)), faults[k]);
        }
    }
    if (std::getenv("ZV_GROUP_STOPS_REPORTS") != nullptr) {
        std::printf("%s\n", reports.c_str());
    }
    EXPECT_EQ(failed, 0) << reports.substr(0, 20000);
}

} // namespace ZV_TEST_FILE_NAMESPACE
