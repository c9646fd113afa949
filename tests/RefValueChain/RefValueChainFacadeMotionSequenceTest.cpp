// Job sequences on one coordinate axis, started through the kernel the way the PLC starts
// them and judged cycle by cycle on the set-points the axis hands out: each once went
// wrong.

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using RefValueChain::MovementDirection;
using RefValueChain::OperationMode;
using BufferMode = RefValueChain::Axis::BufferMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using Result = Cds::MotionInterfaceResults::Type;

constexpr double Cycle = 0.001;

struct Limits {
    double velocity, acceleration, deceleration, jerk;
};

// What the axis hands out in one cycle.
struct SetPoint {
    double position, velocity, acceleration;
};

class MotionSequenceTest : public ::testing::Test, protected KernelTest::Kernel {
protected:
    // A powered coordinate axis at rest; on a modulo axis (period > 0) homed at home.
    AxisIf& axisAt(double period, double home)
    {
        AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        if (period > 0.0) {
            axis.setMovementRangeWithModuloPeriod(period);
        }
        axis.setHomed(home);
        axis.setPowerState(true);
        for (int i = 0; i < 3; ++i) {
            step(axis);
        }
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
        return axis;
    }

    SetPoint step(AxisIf& axis)
    {
        cycle();
        facade.deleteMotionJobsMarkedForDeletion();
        return {axis.getCurrentPosition(), axis.getCurrentVelocity(), axis.getCurrentAcceleration()};
    }

    MotionJobIf* job(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        RefValueChain::MotionJobParameter parameter(type, &record);
        return facade.createMotionJob(parameter);
    }
    MotionJobIf* positioning(MotionJobType::Type type, double target, const Limits& l,
                             MovementDirection::Type direction = MovementDirection::Positive)
    {
        RefValueChain::PositioningParameters& record = positioningRecords.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(type != MotionJobType::Absolute, target),
                             RefValueChain::MotionAlgorithmMovementParameters(1, l.velocity, l.acceleration,
                                                                              l.deceleration, l.jerk),
                             direction);
        return job(type, record);
    }
    MotionJobIf* velocity(double v, const Limits& l)
    {
        return job(MotionJobType::MoveVel,
                   velocityRecords.emplace_back(v, l.acceleration, l.deceleration, l.jerk, OperationMode::Position));
    }

    // Cycles until the job is no longer active (finished, or about to hand over); the
    // cycles it took.
    int cyclesUntilItEnds(AxisIf& axis, MotionJobIf* j, int atMost)
    {
        for (int i = 1; i <= atMost; ++i) {
            step(axis);
            if (!j->isActive()) {
                return i;
            }
        }
        ADD_FAILURE() << "the job is still active after " << atMost << " cycles";
        return atMost;
    }

    std::deque<RefValueChain::PositioningParameters> positioningRecords;
    std::deque<RefValueChain::ChangeVelocityParameters> velocityRecords;
};

// A fast move is aborted by one with a low jerk while it accelerates hard: the new job takes
// over 5000 units/s and 1e6 units/s^2, a hundred times its own limits, and its jerk would
// take 100 s to ramp that acceleration down. It steps it down instead (it has no headroom
// above the speed it takes over), so the speed never passes 5000, then brakes within its
// own limits and turns back to its target.
TEST_F(MotionSequenceTest, AJobTakingOverAnAccelerationItsJerkCannotRampDownInTimeKeepsTheSpeedItTookOver)
{
    AxisIf& axis = axisAt(0.0, 0.0);
    const Limits fast{1e5, 1e6, 1e6, 0.0};
    const Limits slow{100.0, 1000.0, 1000.0, 10000.0};
    axis.startJob(positioning(MotionJobType::Relative, 100000.0, fast), BufferMode::Aborting, 0.0);
    SetPoint last{};
    for (int i = 0; i < 5; ++i) {
        last = step(axis);
    }
    ASSERT_NEAR(last.velocity, 5000.0, 1e-6);
    ASSERT_NEAR(last.acceleration, 1e6, 1e-3);
    const double takenOver = last.velocity;
    const double from = last.position;
    MotionJobIf* const slowMove = positioning(MotionJobType::Relative, 10.0, slow);
    axis.startJob(slowMove, BufferMode::Aborting, 0.0);

    // Allowance: rounding of positions up to 2e4 over one and two cycles.
    const double rounding = 8.0 * 2e4 * std::numeric_limits<double>::epsilon();
    SetPoint before = last;
    SetPoint beforeThat = last;
    double farthest = from;
    for (int i = 1; i <= 8000; ++i) {
        const SetPoint p = step(axis);
        const double difference = (p.position - before.position) / Cycle;
        ASSERT_LE(std::fabs(p.velocity), takenOver * (1.0 + 1e-12)) << "cycle " << i;
        ASSERT_LE(std::fabs(difference), takenOver * (1.0 + 1e-9) + rounding / Cycle) << "cycle " << i;
        // From the second cycle on within its own limits: only the step of the first
        // cycle goes beyond them.
        if (i >= 3) {
            const double second = (p.position - 2.0 * before.position + beforeThat.position) / (Cycle * Cycle);
            ASSERT_LE(std::fabs(p.acceleration), slow.deceleration * (1.0 + 1e-9)) << "cycle " << i;
            ASSERT_LE(std::fabs(second), slow.deceleration * (1.0 + 1e-9) + 4.0 * rounding / (Cycle * Cycle))
                << "cycle " << i;
        }
        farthest = std::max(farthest, p.position);
        beforeThat = before;
        before = p;
    }
    EXPECT_EQ(slowMove->getState(), JobState::executing);
    // Braked from 5000 at 1000 with a jerk of 1e4: some 12,500 units beyond, then back at 100.
    EXPECT_LT(farthest - from, 13000.0);
    EXPECT_NEAR(before.velocity, -slow.velocity, 1e-9);
}

// Five jobs on a slow modulo axis, the last an absolute shortest-way move to the position the
// axis hands out at its call, started while a move velocity blended onto the move before it
// still speeds up: it plans a turn of 0.67 ms, so it ends in the cycle it takes over in,
// and the axis goes from continuous motion through discrete motion to standstill.
TEST_F(MotionSequenceTest, AShortestWayMoveToTheCurrentPositionOnASlowModuloAxisRunsToItsEnd)
{
    const double period = 0.033899524162586146;
    AxisIf& axis = axisAt(period, 0.0015668985264669501);

    MotionJobIf* const first = positioning(MotionJobType::Additive, 0.00020098208189511289,
                                           {0.016122936954878531, 4.1780050060137341, 0.96255334490111044, 0.0});
    axis.startJob(first, BufferMode::Aborting, 0.0);
    for (int i = 0; i < 21; ++i) {
        step(axis);
    }
    MotionJobIf* const second =
        positioning(MotionJobType::Additive, -0.0015666755023626849,
                    {1.0166266278872327, 271.77001998399362, 271.77001998399362, 53128.679080335161});
    axis.startJob(second, BufferMode::AbortingWithoutTerminating, 0.0);
    cyclesUntilItEnds(axis, second, 10000);
    for (int i = 0; i < 5; ++i) {
        step(axis);
    }
    MotionJobIf* const third =
        positioning(MotionJobType::Absolute, 0.02987727436368285,
                    {0.18962314533102689, 0.3895890136770459, 4.6072212714757086, 470.32832301901288},
                    MovementDirection::ShortestWay);
    axis.startJob(third, BufferMode::AbortingWithoutTerminating, 0.0);
    cyclesUntilItEnds(axis, third, 10000);
    for (int i = 0; i < 9; ++i) {
        step(axis);
    }
    MotionJobIf* const fourth = velocity(-0.0044031683523186507,
                                         {0.0056885556496790437, 0.0093536663204115394, 0.044101466310307778,
                                          33.404523958911675});
    axis.startJob(fourth, BufferMode::BlendingHigh, 0.0);
    for (int i = 0; i < 102; ++i) {
        step(axis);
    }
    const double here = axis.getCurrentPosition();
    MotionJobIf* const last = positioning(MotionJobType::Absolute, here,
                                          {1.6120702419512407, 3.4214682172381927, 3.4214682172381927, 0.0},
                                          MovementDirection::ShortestWay);
    axis.startJob(last, BufferMode::Aborting, 0.0);
    step(axis);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::DiscreteMotion) << "error " << axis.getAxisErrorID();
    step(axis);
    EXPECT_EQ(last->getState(), JobState::done) << "error " << last->getMotionInterfaceErrorId();
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill) << "error " << axis.getAxisErrorID();
    EXPECT_NEAR(axis.getCurrentPosition(), here, 1e-15);
    EXPECT_EQ(axis.getCurrentVelocity(), 0.0);
}

// A job that takes over a slow move velocity and ends in its first cycle: the axis shows the
// job's discrete motion for that cycle and standstill from the next, with the job done.
TEST_F(MotionSequenceTest, AJobEndingInTheCycleItTakesOverAMoveVelocityInLeavesTheAxisInStandstill)
{
    const Limits slow{1.0, 0.01, 0.01, 0.0};
    const Limits hard{10.0, 1000.0, 1000.0, 0.0};
    struct Row {
        const char* name;
        MotionJobType::Type type;
    };
    for (const Row row : {Row{"relative move over nothing", MotionJobType::Relative}, Row{"halt", MotionJobType::Halt}}) {
        SCOPED_TRACE(row.name);
        AxisIf& axis = axisAt(0.0, 0.0);
        axis.startJob(velocity(0.001, slow), BufferMode::Aborting, 0.0);
        for (int i = 0; i < 20; ++i) {
            step(axis);
        }
        ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::ContinuousMotion);
        MotionJobIf* const taker = row.type == MotionJobType::Halt
                                       ? job(MotionJobType::Halt, velocityRecords.emplace_back(
                                                                      0.0, hard.acceleration, hard.deceleration,
                                                                      hard.jerk, OperationMode::Position))
                                       : positioning(row.type, 0.0, hard);
        axis.startJob(taker, BufferMode::Aborting, 0.0);
        step(axis);
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::DiscreteMotion);
        step(axis);
        EXPECT_EQ(taker->getState(), JobState::done) << "error " << taker->getMotionInterfaceErrorId();
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill) << "error " << axis.getAxisErrorID();
        EXPECT_EQ(axis.getCurrentVelocity(), 0.0);
        facade.deleteAxis(&axis);
    }
}

// A stop that brings a move velocity to rest within its first cycle (a deceleration far
// above the speed, or a move velocity of 0 that holds the axis in continuous motion): the
// axis passes through Stopping to Standstill in that cycle and the stop is done, without an
// error. (Numbers from random job sequences 567 and 2094.)
TEST_F(MotionSequenceTest, AStopThatEndsAMoveVelocityWithinItsFirstCycleLeavesTheAxisInStandstill)
{
    struct Row {
        const char* name;
        double period, home;
        double v;
        Limits moving;
        int cycles;
        Limits stop;
    };
    const Row rows[] = {
        {"at speed", 0.01, 0.0080623326839532623, -0.0067078598110190211,
         {0.0067078598110190211, 0.023347601185315404, 0.60198929056018813, 4.2472989063823796}, 661,
         {0.099511397242483965, 0.00080255784505633271, 258.57037432336131, 0.0}},
        {"at velocity 0", 1.026110306126568, 0.86915310114184352, 0.0,
         {11.808319190170419, 2452.2185302830817, 21.812563664378803, 456474.42758788931}, 3,
         {10.237530447607663, 22613.880880972556, 2070.0327277946872, 22328.302886861544}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AxisIf& axis = axisAt(row.period, row.home);
        axis.startJob(velocity(row.v, row.moving), BufferMode::Aborting, 0.0);
        SetPoint before{};
        for (int i = 0; i < row.cycles; ++i) {
            before = step(axis);
        }
        ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::ContinuousMotion);
        ASSERT_NEAR(before.velocity, row.v, 1e-12);
        MotionJobIf* const stop =
            job(MotionJobType::Stop, velocityRecords.emplace_back(0.0, row.stop.acceleration, row.stop.deceleration,
                                                                  row.stop.jerk, OperationMode::Position));
        axis.startJob(stop, BufferMode::Aborting, 0.0);
        const SetPoint stopped = step(axis);
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill) << "error " << axis.getAxisErrorID();
        EXPECT_EQ(stopped.velocity, 0.0);
        // Braked from v at D within the cycle: it moved v^2 / 2D on.
        EXPECT_NEAR(stopped.position - before.position, row.v * std::fabs(row.v) / (2.0 * row.stop.deceleration),
                    1e-15);
        step(axis);
        EXPECT_EQ(stop->getState(), JobState::done) << "error " << stop->getMotionInterfaceErrorId();
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill) << "error " << axis.getAxisErrorID();
        facade.deleteAxis(&axis);
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
