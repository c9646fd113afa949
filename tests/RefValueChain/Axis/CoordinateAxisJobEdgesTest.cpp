// Jobs on a coordinate axis at their edges, through the kernel facade as a PLC runs them: a
// modulo position a rounding below 0, an error raised inside the cycle's calculation, a
// blend whose new plan would run back through the first job's end point or take a run-up
// against its direction. Each is judged on
// the set-points the axis hands out, cycle by cycle (1 ms).

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "Support/Exception.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using RefValueChain::MovementDirection;
using BufferMode = RefValueChain::Axis::BufferMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using Values = RefValueChain::Physics::MovementValues;

constexpr double Cycle = 0.001;

class CoordinateAxisJobEdges : public ::testing::Test, protected KernelTest::Kernel {
protected:
    // A powered axis, homed at `home`; on a modulo axis of the given period.
    AxisIf& homedAxis(double home, double period = 0.0)
    {
        AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        if (period > 0.0) {
            axis.setMovementRangeWithModuloPeriod(period);
        }
        axis.setPowerState(true);
        for (int i = 0; i < 5 && axis.getCurrentStateEnum() != PlcState::Standstill; ++i) {
            cycle();
        }
        axis.setHomed(home);
        cycle();
        return axis;
    }

    MotionJobIf* absolute(double target, double v, double A, double D, double J,
                          MovementDirection::Type direction = MovementDirection::ShortestWay)
    {
        RefValueChain::PositioningParameters& record = records.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(false, target),
                             RefValueChain::MotionAlgorithmMovementParameters(1, v, A, D, J), direction);
        RefValueChain::MotionJobParameter parameter(MotionJobType::Absolute, &record);
        return facade.createMotionJob(parameter);
    }

    MotionJobIf* relative(double distance, double v, double A, double D, double J)
    {
        RefValueChain::PositioningParameters& record = records.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(true, distance),
                             RefValueChain::MotionAlgorithmMovementParameters(1, v, A, D, J),
                             MovementDirection::Positive);
        RefValueChain::MotionJobParameter parameter(MotionJobType::Relative, &record);
        return facade.createMotionJob(parameter);
    }

    MotionJobIf* velocity(double v, double A, double D, double J)
    {
        RefValueChain::ChangeVelocityParameters& record =
            velocityRecords.emplace_back(v, A, D, J, RefValueChain::OperationMode::Position);
        RefValueChain::MotionJobParameter parameter(MotionJobType::MoveVel, &record);
        return facade.createMotionJob(parameter);
    }

    // The values the axis hands out in each of the next cycles.
    std::vector<Values> run(AxisIf& axis, int cycles)
    {
        std::vector<Values> handedOut;
        for (int i = 0; i < cycles; ++i) {
            cycle();
            facade.deleteMotionJobsMarkedForDeletion();
            handedOut.push_back(axis.getCurrentMovementValues());
        }
        return handedOut;
    }

    std::deque<RefValueChain::PositioningParameters> records;
    std::deque<RefValueChain::ChangeVelocityParameters> velocityRecords;
};

// M = 1, homed at 0.5: a move in negative direction to the largest double below 1 ends a
// rounding below 0 (-1.1e-16), closer to 0 than the doubles are spaced at 1. The axis hands
// it out as 0, and takes 0 as a target.
TEST_F(CoordinateAxisJobEdges, ModuloAxisHandsOutAPositionJustBelowZeroAsZeroAndTakesItAsATarget)
{
    AxisIf& axis = homedAxis(0.5, 1.0);
    MotionJobIf* move = absolute(0.99999999999999989, 5.0, 50.0, 50.0, 0.0, MovementDirection::Negative);
    axis.startJob(move, BufferMode::Aborting, 0.0);
    const std::vector<Values> handedOut = run(axis, 600);
    for (std::size_t i = 0; i < handedOut.size(); ++i) {
        ASSERT_GE(handedOut[i].position, 0.0) << "cycle " << i;
        ASSERT_LT(handedOut[i].position, 1.0) << "cycle " << i;
    }
    EXPECT_EQ(move->getState(), JobState::done);
    const double end = axis.getCurrentMovementValues().position;
    EXPECT_EQ(end, 0.0);

    MotionJobIf* again = absolute(end, 5.0, 50.0, 50.0, 0.0);
    EXPECT_EQ(TestCommon::codeOf([&] { axis.startJob(again, BufferMode::Aborting, 0.0); }), 0);
    run(axis, 3);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_EQ(axis.getCurrentMovementValues().position, 0.0);
}

// Absolute to 1000 (v 1000, A = D = 1000, J 0); at cycle 1500, decelerating through 500
// units/s at 875, an absolute move to 2000 blends in at the higher velocity (v 100): the
// first job cannot pass 1000 at 1000 units/s in its time, so the cycle raises 81. That very
// cycle the error stop (36000 units/s^2) moves on from the values handed out before: no
// cycle is handed out twice, and no second difference passes the error stop's deceleration.
TEST_F(CoordinateAxisJobEdges, ACycleThatRaisesAnErrorMovesOnAlongTheErrorStopInThatCycle)
{
    AxisIf& axis = homedAxis(0.0);
    axis.startJob(absolute(1000.0, 1000.0, 1000.0, 1000.0, 0.0), BufferMode::Aborting, 0.0);
    std::vector<Values> handedOut = run(axis, 1500);
    EXPECT_NEAR(handedOut.back().position, 875.0, 1e-6);
    EXPECT_NEAR(handedOut.back().velocity, 500.0, 1e-6);
    axis.startJob(absolute(2000.0, 100.0, 1000.0, 1000.0, 0.0), BufferMode::BlendingHigh, 0.0);
    const std::vector<Values> after = run(axis, 30);
    handedOut.insert(handedOut.end(), after.begin(), after.end());

    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_EQ(static_cast<int>(axis.getAxisErrorID()), 81);
    EXPECT_EQ(axis.getCurrentMovementValues().velocity, 0.0);
    for (std::size_t i = 1498; i + 1 < handedOut.size(); ++i) {
        const double before = handedOut[i].position - handedOut[i - 1].position;
        const double next = handedOut[i + 1].position - handedOut[i].position;
        if (handedOut[i].velocity != 0.0) {
            EXPECT_NE(next, 0.0) << "cycle " << i + 1 << " handed out again";
        }
        EXPECT_LE(std::fabs(next - before) / (Cycle * Cycle), 36000.0 * (1.0 + 1e-9)) << "cycle " << i + 1;
    }
}

// Absolute 0.5 -> 1.49 (v 3, A 30, D 10, J 0); at cycle 420, decelerating, an absolute move
// to 1.3 blends in at the first job's velocity: passing 1.49 at +3 would take a run-up from
// behind it, longer than the first job would have taken. The blend is refused with 81; the
// axis stops on its error stop without reaching 1.49 and without turning back.
TEST_F(CoordinateAxisJobEdges, ABlendThatWouldRunBackThroughTheEndPointIsRefusedWith81)
{
    AxisIf& axis = homedAxis(0.5);
    axis.startJob(absolute(1.49, 3.0, 30.0, 10.0, 0.0), BufferMode::Aborting, 0.0);
    std::vector<Values> handedOut = run(axis, 420);
    axis.startJob(absolute(1.3, 1.0, 10.0, 10.0, 0.0), BufferMode::BlendingPrevious, 0.0);
    const std::vector<Values> after = run(axis, 300);
    handedOut.insert(handedOut.end(), after.begin(), after.end());

    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_EQ(static_cast<int>(axis.getAxisErrorID()), 81);
    for (std::size_t i = 1; i < handedOut.size(); ++i) {
        EXPECT_GE(handedOut[i].position, handedOut[i - 1].position) << "cycle " << i << " moved back";
        EXPECT_LE(handedOut[i].position, 1.49) << "cycle " << i;
    }
    EXPECT_EQ(handedOut.back().velocity, 0.0);
}

// Modulo 0.01, at rest at 0: a slow relative move of -0.00557 (v 0.00089, A 0.00095, D 0.027,
// J 0); 2 cycles later an absolute move to 0 the shortest way (negative, v 0.0035) blends in at
// the higher velocity. The first job cannot reach -0.0035 within its distance, but within its
// long remaining time it could by a run-up of 0.001 in positive direction, against its own.
// The blend is refused with 81 instead; the axis never moves positive and stops. (Numbers
// from random job sequence 1619.)
TEST_F(CoordinateAxisJobEdges, ABlendThatWouldTakeARunUpAgainstTheFirstJobsDirectionIsRefusedWith81)
{
    const double period = 0.01;
    AxisIf& axis = homedAxis(0.0, period);
    axis.startJob(relative(-0.0055662364329511511, 0.00089025230542230812, 0.00095126226519933453,
                           0.027414078527215661, 0.0),
                  BufferMode::Aborting, 0.0);
    std::vector<Values> handedOut = run(axis, 2);
    axis.startJob(absolute(0.0, 0.003542429622593983, 0.7534747050607512, 2.9051970413963359, 5995.2605903276808),
                  BufferMode::BlendingHigh, 0.0);
    const std::vector<Values> after = run(axis, 3000);
    handedOut.insert(handedOut.end(), after.begin(), after.end());

    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_EQ(static_cast<int>(axis.getAxisErrorID()), 81);
    for (std::size_t i = 1; i < handedOut.size(); ++i) {
        double d = handedOut[i].position - handedOut[i - 1].position;
        d -= period * std::nearbyint(d / period);
        ASSERT_LE(d, 1e-15) << "cycle " << i << " moved positive";
    }
    EXPECT_EQ(handedOut.back().velocity, 0.0);
}

// Relative 100 (v 100, A = D = 1000, J 0); after 100 cycles a relative move blends in at the
// first job's velocity, but one too long for the cycles to count: refused when it would begin
// (48), after the first job had been planned again to pass 100 at 100 units/s. The first job
// goes on to its own end instead, comes back to 100 and stops there within its limits (it
// once handed the axis to the idle job at 100 units/s).
TEST_F(CoordinateAxisJobEdges, ABlendedMoveWhoseFollowerCannotBeginStopsAtItsOwnEnd)
{
    AxisIf& axis = homedAxis(0.0);
    MotionJobIf* first = relative(100.0, 100.0, 1000.0, 1000.0, 0.0);
    axis.startJob(first, BufferMode::Aborting, 0.0);
    std::vector<Values> handedOut = run(axis, 100);
    MotionJobIf* follower = relative(1e15, 1.0, 1000.0, 1000.0, 0.0);
    axis.startJob(follower, BufferMode::BlendingPrevious, 0.0);
    const std::vector<Values> after = run(axis, 1500);
    handedOut.insert(handedOut.end(), after.begin(), after.end());

    EXPECT_EQ(follower->getState(), JobState::error);
    EXPECT_EQ(static_cast<int>(follower->getMotionInterfaceErrorId()), 48);
    EXPECT_EQ(first->getState(), JobState::done);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_EQ(handedOut.back().position, 100.0);
    EXPECT_EQ(handedOut.back().velocity, 0.0);
    for (std::size_t i = 2; i < handedOut.size(); ++i) {
        const double second =
            (handedOut[i].position - 2.0 * handedOut[i - 1].position + handedOut[i - 2].position) / (Cycle * Cycle);
        ASSERT_LE(std::fabs(second), 1000.0 * (1.0 + 1e-9) + 1e-6) << "cycle " << i;
    }
}

// Modulo 8900, homed at 2237.16: a move velocity with an acceleration of 1.2e6 (J 0) speeds
// the axis up negative; at -16,800 units/s, still accelerating, an absolute move to 2546.3 in
// negative direction (vMax 105,026, A = D = 205,276, J 1.44e6) takes it over. Its ramp of
// the acceleration runs the speed up to vMax before it brakes: the target counted from where
// a stop would have ended lay four turns behind where it can stop, and the move came back
// positive by 36,660 units. It goes negative only, and ends on the target.
TEST_F(CoordinateAxisJobEdges, AnAbsoluteMoveTakingOverAnAccelerationBeyondItsLimitsKeepsItsDirection)
{
    const double period = 8900.0;
    AxisIf& axis = homedAxis(2237.16, period);
    axis.startJob(velocity(-200000.0, 1.2e6, 1.2e6, 0.0), BufferMode::Aborting, 0.0);
    std::vector<Values> handedOut = run(axis, 14);
    ASSERT_NEAR(handedOut.back().velocity, -16800.0, 1e-6);
    ASSERT_EQ(handedOut.back().acceleration, -1.2e6);
    MotionJobIf* move = absolute(2546.3, 105026.0, 205276.0, 205276.0, 1.44e6, MovementDirection::Negative);
    axis.startJob(move, BufferMode::Aborting, 0.0);
    const std::vector<Values> after = run(axis, 1200);
    handedOut.insert(handedOut.end(), after.begin(), after.end());

    EXPECT_EQ(move->getState(), JobState::done);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_NEAR(axis.getCurrentMovementValues().position, 2546.3, 1e-6);
    for (std::size_t i = 1; i < handedOut.size(); ++i) {
        double d = handedOut[i].position - handedOut[i - 1].position;
        d -= period * std::nearbyint(d / period);
        ASSERT_LE(d, 1e-9) << "cycle " << i << " moved positive";
    }
}

// What a follower calculated after the axis learns of the velocity the axis entered the
// cycle at: kept by the cycle's first calculation, not by a second one of the same cycle.
TEST_F(CoordinateAxisJobEdges, KeepsTheVelocityItEnteredEachCycleAt)
{
    AxisIf& axis = homedAxis(0.0);
    EXPECT_EQ(axis.getVelocityBeforeLastCalculatedCycle(), 0.0);
    axis.startJob(velocity(100.0, 1000.0, 1000.0, 1e5), BufferMode::Aborting, 0.0);
    double entered = axis.getCurrentVelocity();
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        cycle();
        EXPECT_EQ(axis.getLastCalculatedCycle(), cycleNumber);
        EXPECT_EQ(axis.getVelocityBeforeLastCalculatedCycle(), entered);
        axis.performCyclicCalculation(Cycle, cycleNumber);
        EXPECT_EQ(axis.getVelocityBeforeLastCalculatedCycle(), entered);
        EXPECT_NE(axis.getCurrentVelocity(), entered);
        entered = axis.getCurrentVelocity();
    }
}

} // namespace
