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

} // namespace ZV_TEST_FILE_NAMESPACE
