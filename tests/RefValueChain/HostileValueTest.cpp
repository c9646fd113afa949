// Hostile numbers from the PLC: every double that reaches the kernel is checked where the
// record or operation is checked, refused with its result code, and changes nothing; no
// NaN or infinity ever becomes a set-point.

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using BufferMode = Axis::BufferMode;

// A NaN fails every ordered comparison, even with itself, so a check written as "too small or too
// large" lets it pass. That is why the tables below try it beside the infinities, which such a
// check can catch.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// One NaN or infinity in any of the four values makes the result false. Torque counts too,
// although the jobs here are moves by position or velocity.
bool isFinite(const Physics::MovementValues& v)
{
    return std::isfinite(v.position) && std::isfinite(v.velocity) && std::isfinite(v.acceleration) &&
           std::isfinite(v.torque);
}

// Gives limits that are themselves valid, so a refusal can only come from the value under test.
// The jerk is open because plans are tried both with 0.0 and with 1e5, which the case names below
// call a finite jerk.
MotionAlgorithmMovementParameters movement(double jerk = 0.0)
{
    return MotionAlgorithmMovementParameters(1, 100.0, 1000.0, 1000.0, jerk);
}

// Each row builds one record with a single hostile value among valid ones, so the expected code
// can be traced to that value. Targets and the commanded velocity give 48, while the cruising
// velocity limit gives 9 and the acceleration 7.
TEST(HostileValues, RecordsRefuseValuesThatAreNoFiniteNumber)
{
    struct Case {
        const char* name;
        // Takes raw memory because createInstance builds the record in place. The test can then
        // look at the bytes afterwards and see whether the check came before the first write.
        std::function<void(void* memory)> build;
        int code;
    };
    // The first argument of TargetPositionDescription selects the kind of target: false for an
    // absolute position, true for a distance. The longer form adds a target velocity and a target
    // acceleration, which are checked as well as the position.
    const Case cases[] = {
        {"absolute target NaN",
         [](void* m) { PositioningParameters::createInstance(m, TargetPositionDescription(false, NaN), movement(), MovementDirection::Positive); },
         48},
        {"absolute target +inf",
         [](void* m) { PositioningParameters::createInstance(m, TargetPositionDescription(false, Inf), movement(), MovementDirection::Positive); },
         48},
        {"absolute target -inf",
         [](void* m) { PositioningParameters::createInstance(m, TargetPositionDescription(false, -Inf), movement(), MovementDirection::Positive); },
         48},
        {"superimposed distance inf",
         [](void* m) { PositioningParameters::createInstance(m, TargetPositionDescription(true, Inf), movement(1e5), MovementDirection::Positive); },
         48},
        {"target velocity NaN",
         [](void* m) { PositioningParameters::createInstance(m, TargetPositionDescription(true, 1.0, NaN, 0.0), movement(), MovementDirection::Positive); },
         48},
        {"target acceleration -inf",
         [](void* m) { PositioningParameters::createInstance(m, TargetPositionDescription(true, 1.0, 0.0, -Inf), movement(), MovementDirection::Positive); },
         48},
        {"move-velocity velocity NaN",
         [](void* m) { ChangeVelocityParameters::createInstance(m, NaN, 1000.0, 1000.0, 0.0, 0); }, 48},
        {"move-velocity velocity -inf",
         [](void* m) { ChangeVelocityParameters::createInstance(m, -Inf, 1000.0, 1000.0, 1e5, 0); }, 48},
        // The limits keep their own codes.
        {"cruising velocity inf",
         [](void* m) { PositioningParameters::createInstance(m, TargetPositionDescription(true, 1.0), MotionAlgorithmMovementParameters(1, Inf, 1000.0, 1000.0, 0.0), MovementDirection::Positive); },
         9},
        {"acceleration NaN",
         [](void* m) { ChangeVelocityParameters::createInstance(m, 1.0, NaN, 1000.0, 0.0, 0); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(16) unsigned char memory[512];
        // A pattern other than zero is needed here: with zeroed memory, a record that cleared its
        // fields before refusing would go unnoticed.
        std::fill(std::begin(memory), std::end(memory), static_cast<unsigned char>(0xA5));
        EXPECT_EQ(TestCommon::codeOf([&] { c.build(memory); }), c.code);
        // Nothing was written into the memory the PLC gave.
        EXPECT_TRUE(std::all_of(std::begin(memory), std::end(memory), [](unsigned char b) { return b == 0xA5; }));
    }
}

// A plan from a start or towards a target whose set-points would not be finite is refused
// before the algorithm changes.
TEST(HostileValues, AlgorithmsRefuseAPlanThatWouldNotBeFinite)
{
    // The jerk goes into both the earlier plan and the hostile one, so both are made with the same
    // limits. The start is not part of a record; it is first seen by prepare.
    struct Case {
        const char* name;
        bool relative;
        double target;
        double jerk;
        Physics::MovementValues start;
    };
    // The targets here are finite, so the records accept them and the refusal has to come from the
    // plan. In the last row both ends are finite too, but the distance is -1e308 - 1e308 = -2e308,
    // beyond the largest double of about 1.8e308, and becomes -inf.
    const Case cases[] = {
        {"NaN start position", true, 1.0, 0.0, Physics::MovementValues(NaN, 0.0, 0.0, 0.0, 0)},
        {"NaN start velocity, finite jerk", true, 1.0, 1e5, Physics::MovementValues(0.0, NaN, 0.0, 0.0, 0)},
        {"infinite start acceleration", true, 1.0, 1e5, Physics::MovementValues(0.0, 0.0, Inf, 0.0, 0)},
        {"absolute target 1e308", false, 1e308, 0.0, Physics::MovementValues(0.0, 0.0, 0.0, 0.0, 0)},
        {"absolute target 1e308, finite jerk", false, 1e308, 1e5, Physics::MovementValues(-1.0, 0.0, 0.0, 0.0, 0)},
        {"absolute target -1e308 from 1e308", false, -1e308, 0.0, Physics::MovementValues(1e308, 0.0, 0.0, 0.0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PositioningAlgorithm algorithm;
        PositioningParameters before;
        // The earlier plan goes 2.0 units on from 5.0 with valid values. It gives the refused
        // prepare something to damage: without a plan in force, "changes nothing" could not be
        // seen.
        before.setParameters(TargetPositionDescription(true, 2.0), movement(c.jerk), MovementDirection::Positive);
        algorithm.setParameters(&before);
        algorithm.prepare(Physics::MovementValues(5.0, 0.0, 0.0, 0.0, 3));
        algorithm.calculateMovement(4);
        // Held by value, not by reference: a reference into the algorithm would follow a change
        // and the comparison below would always hold.
        const Physics::MovementValues running = algorithm.getMovementValues();
        const double totalTime = algorithm.getTotalTime();

        PositioningParameters hostile;
        hostile.setParameters(TargetPositionDescription(c.relative, c.target), movement(c.jerk),
                              MovementDirection::Positive);
        // Handing over the record stands outside codeOf, so an exception here would fail the test.
        // The algorithm has to accept the new record and still keep the old plan until prepare
        // succeeds.
        algorithm.setParameters(&hostile);
        EXPECT_EQ(TestCommon::codeOf([&] { algorithm.prepare(c.start); }), 48);
        // The earlier plan runs on unchanged.
        EXPECT_EQ(algorithm.getTotalTime(), totalTime);
        const Physics::MovementValues after = algorithm.getMovementValues();
        // Compared exactly, without a tolerance: set-points that were not touched are the same
        // doubles, and a recalculated value that is merely close would be a change.
        EXPECT_EQ(after.position, running.position);
        EXPECT_EQ(after.velocity, running.velocity);
        // Steps from 4 to 5 while the hostile record is still the one set. The plan in force must
        // therefore carry what it needs itself and not read its limits or target from the record
        // again.
        algorithm.calculateMovement(5);
        EXPECT_TRUE(isFinite(algorithm.getMovementValues()));
    }

    for (const double jerk : {0.0, 1e5}) {
        SCOPED_TRACE(jerk);
        ChangeVelocityAlgorithm velocity;
        const ChangeVelocityParameters record(10.0, 1000.0, 1000.0, jerk, OperationMode::Position);
        velocity.setParameters(&record);
        // The same algorithm takes all three starts in turn, with the bad value in position,
        // velocity and acceleration. A refusal must leave it able to check the next start just as
        // strictly.
        for (const Physics::MovementValues& start : {Physics::MovementValues(NaN, 0.0, 0.0, 0.0, 0),
                                                     Physics::MovementValues(0.0, -Inf, 0.0, 0.0, 0),
                                                     Physics::MovementValues(0.0, 0.0, NaN, 0.0, 0)}) {
            EXPECT_EQ(TestCommon::codeOf([&] { velocity.prepare(start); }), 48);
        }
    }

    // A ramp so flat that the velocity change would outlast the cycles that can be counted:
    // refused, and the earlier plan runs on.
    for (const double jerk : {0.0, 1e5, 1e-300}) {
        SCOPED_TRACE(jerk);
        ChangeVelocityAlgorithm velocity;
        // The earlier plan must be one that can be made, so the tiny jerk is replaced: 0.0 stays
        // 0.0, 1e5 stays 1e5, and 1e-300 becomes 1e5. The flat record below uses the jerk of the
        // loop as it is.
        const ChangeVelocityParameters earlier(10.0, 1000.0, 1000.0, jerk == 0.0 ? 0.0 : 1e5, OperationMode::Position);
        velocity.setParameters(&earlier);
        velocity.prepare(Physics::MovementValues(1.0, 0.0, 0.0, 0.0, 0));
        velocity.calculateMovement(1);
        const Physics::MovementValues running = velocity.getMovementValues();
        // The end time stands for the whole trajectory: together with the two set-points below it
        // shows whether the refused prepare has exchanged the plan.
        const double endTime = velocity.getActiveTrajectory().getEndTime();

        // Every value in this record is finite and the limits are positive, so it can be built.
        // Braking from 5 units/s at 1e-300 units/s² would take 5e300 s, which a double can hold
        // but a count of cycles cannot.
        const ChangeVelocityParameters flat(0.0, 1e-300, 1e-300, jerk, OperationMode::Position);
        velocity.setParameters(&flat);
        EXPECT_EQ(TestCommon::codeOf([&] { velocity.prepare(Physics::MovementValues(2.0, 5.0, 0.0, 0.0, 0)); }), 48);
        EXPECT_EQ(velocity.getActiveTrajectory().getEndTime(), endTime);
        EXPECT_EQ(velocity.getMovementValues().position, running.position);
        EXPECT_EQ(velocity.getMovementValues().velocity, running.velocity);
        // From rest there is nothing to change: that plan ends at once.
        // (Even where the squares of the limits vanish: no ramp to the limit and back.)
        EXPECT_EQ(TestCommon::codeOf([&] { velocity.prepare(Physics::MovementValues(2.0, 0.0, 0.0, 0.0, 0)); }), 0);
        // The square of 1e-300 would be 1e-600, which a double rounds to 0. A plan that divided by
        // such a square would get no usable time, yet from 0 to 0 units/s the end time has to be
        // exactly 0.0.
        EXPECT_EQ(velocity.getActiveTrajectory().getEndTime(), 0.0);
    }
}

// Error stops whose ramp cannot bring a moving axis to rest in a countable number of
// cycles. One that the PLC starts is refused with 48 and changes nothing: the axis moves on
// as before. The axis's own error stop falls back to the default ramp: the axis comes to
// rest, stays in ErrorStop until a reset, and can be reset; the ramp set stays in force.
class FlatErrorStopRamp : public ::testing::TestWithParam<double> {
protected:
    // The order matters: the axis is powered and given a few cycles, then homed at 0, and only
    // then sent to an absolute target. Both tests start from the state asserted at the end.
    void SetUp() override
    {
        axis_ = kernel_.facade.createAxis(Axes::CoordinateAxis);
        axis_->setPowerState(true);
        cycles(3);
        axis_->setHomed(0.0);
        // At 100 units/s the way to 1e6 takes about 10000 s, so the move is still cruising when
        // the tests end and cannot finish on its own.
        record_.setParameters(TargetPositionDescription(false, 1e6), MotionAlgorithmMovementParameters(1, 100.0, 1000.0, 1000.0, 0.0),
                              MovementDirection::Positive);
        MotionJobParameter parameter(MotionJobType::Absolute, &record_);
        move_ = kernel_.facade.createMotionJob(parameter);
        axis_->startJob(move_, BufferMode::Aborting, 0.0);
        // Reaching 100 units/s at 1000 units/s² takes 0.1 s, or 100 cycles of 1 ms. After 200
        // cycles the axis is cruising, and its velocity can be compared exactly.
        cycles(200);
        ASSERT_EQ(axis_->getCurrentStateEnum(), PlcState::DiscreteMotion);
        ASSERT_EQ(axis_->getCurrentVelocity(), 100.0);
    }
    void TearDown() override
    {
        axis_->setPowerState(false);
        for (MotionJobIf* const job : {move_, errorStop_}) {
            // A job is null if SetUp failed before creating it, and errorStop_ stays null in the
            // test of the axis's own error stop, which creates no such job.
            if (job != nullptr) {
                kernel_.facade.markJobForDeletion(job);
            }
        }
        // The deletion is repeated after each cycle, so a job that the chain still holds in the
        // first one can go in a later one.
        for (int i = 0; i < 3; ++i) {
            kernel_.cycle();
            kernel_.facade.deleteMotionJobsMarkedForDeletion();
        }
    }
    // The assertion leaves only this helper, not the test that called it; the failure is recorded
    // and the caller goes on. The helper has to return void for ASSERT_TRUE to compile.
    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            kernel_.cycle();
            ASSERT_TRUE(isFinite(axis_->getCurrentMovementValues())) << "cycle " << i;
        }
    }

    // Declared first and therefore destroyed last, after the record whose address was given to a
    // job of this kernel.
    KernelTest::Kernel kernel_;
    AxisIf* axis_ = nullptr;
    PositioningParameters record_;
    MotionJobIf* move_ = nullptr;
    MotionJobIf* errorStop_ = nullptr;
};

TEST_P(FlatErrorStopRamp, AnErrorStopOfThePlcIsRefusedAndChangesNothing)
{
    const double jerk = GetParam();
    const ChangeVelocityParameters flat(0.0, 1e-300, 1e-300, jerk, OperationMode::Position);
    MotionJobParameter parameter(MotionJobType::ErrorStop, &flat);
    errorStop_ = kernel_.facade.createMotionJob(parameter);
    // startJob itself must not throw. The refusal shows up as the error id of the job, read after
    // the cycles.
    axis_->startJob(errorStop_, BufferMode::Aborting, 0.0);
    cycles(5);
    EXPECT_EQ(errorStop_->getMotionInterfaceErrorId(), Cds::MotionInterfaceResults::Type{48});
    // The move that was to be aborted is still the active job, at its full 100 units/s: an
    // aborting start must not take the old job out before the new plan is known to work.
    EXPECT_EQ(axis_->getActiveJob(), move_);
    EXPECT_EQ(axis_->getCurrentStateEnum(), PlcState::DiscreteMotion);
    EXPECT_EQ(axis_->getCurrentVelocity(), 100.0);
}

TEST_P(FlatErrorStopRamp, TheAxisOwnErrorStopFallsBackToTheDefaultRampAndCanBeReset)
{
    const double jerk = GetParam();
    // Accepted without an error, because 1e-300 is finite and positive. That the ramp is of no use
    // only comes out when a stop is planned from a velocity, so the fallback has to happen there.
    axis_->setErrorStopRamp(1e-300, jerk);
    axis_->triggerExternalError("test", Cds::MotionInterfaceResults::Type{1},
                                Cds::MotionInterfaceErrorSource::Type{0});
    // The default ramp (36000 units/s^2) stops 100 units/s within 3 ms: braking, not at once.
    double velocity = axis_->getCurrentVelocity();
    for (int i = 0; i < 10; ++i) {
        cycles(1);
        // At 36000 units/s² a 1 ms cycle takes off at most 36 units/s: 100, 64, 28, 0. A jump to
        // rest would lose 100 in one cycle and fail here. The factor of 1e-9 leaves room for
        // rounding.
        EXPECT_LE(velocity - axis_->getCurrentVelocity(), 36.0 * (1.0 + 1e-9)) << "cycle " << i;
        velocity = axis_->getCurrentVelocity();
    }
    EXPECT_EQ(axis_->getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_EQ(axis_->getCurrentVelocity(), 0.0);
    // The fallback serves this one stop. The values that were set are still reported, not the
    // default ones.
    EXPECT_EQ(axis_->getErrorStopDeceleration(), 1e-300);
    EXPECT_EQ(axis_->getErrorStopJerk(), jerk);
    axis_->startReset();
    cycles(3);
    EXPECT_EQ(axis_->getResetState(), Axis::PlcLibDefined::ResetState::NoResetPending);
    // The axis is still powered, so the reset leads to Standstill and not to Disabled.
    EXPECT_EQ(axis_->getCurrentStateEnum(), PlcState::Standstill);
}

// Runs both tests with a jerk of 0.0 and with one of 1e-300, so that the flat ramp is met once by
// its deceleration alone and once with a vanishing jerk as well.
INSTANTIATE_TEST_SUITE_P(Jerk, FlatErrorStopRamp, ::testing::Values(0.0, 1e-300));

// The axis operations of the PLC: each hostile value is refused with its code and the axis
// keeps its positions, its homed flag and its range.
TEST(HostileValues, AxisOperationsRefuseValuesThatAreNoFiniteNumber)
{
    struct Case {
        const char* name;
        std::function<void(AxisIf&)> call;
        int code;
    };
    // The period 1e-320 is finite and positive but lies below the smallest normal double, about
    // 2.2e-308, and is refused like an infinite one. Positions give 5, periods 51, limits 23, and
    // the error stop ramp 8 or 6 for its deceleration or jerk.
    const Case cases[] = {
        {"setHomed(NaN)", [](AxisIf& a) { a.setHomed(NaN); }, 5},
        {"setHomed(-inf)", [](AxisIf& a) { a.setHomed(-Inf); }, 5},
        {"setRelativePosition(inf)", [](AxisIf& a) { a.setRelativePosition(Inf); }, 5},
        {"setRelativePosition(NaN)", [](AxisIf& a) { a.setRelativePosition(NaN); }, 5},
        {"setAbsolutePosition(NaN)", [](AxisIf& a) { a.setAbsolutePosition(NaN, true); }, 5},
        {"modulo period 1e-320", [](AxisIf& a) { a.setMovementRangeWithModuloPeriod(1e-320); }, 51},
        {"modulo period inf", [](AxisIf& a) { a.setMovementRangeWithModuloPeriod(Inf); }, 51},
        {"modulo period NaN", [](AxisIf& a) { a.setMovementRangeWithModuloPeriod(NaN); }, 51},
        {"limits NaN", [](AxisIf& a) { a.setMovementRangeLinearWithLimits(NaN, 10.0); }, 23},
        {"limits -inf .. inf", [](AxisIf& a) { a.setMovementRangeLinearWithLimits(-Inf, Inf); }, 23},
        {"error stop deceleration NaN", [](AxisIf& a) { a.setErrorStopRamp(NaN, 0.0); }, 8},
        {"error stop jerk inf", [](AxisIf& a) { a.setErrorStopRamp(1000.0, Inf); }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new kernel for each row, so that a value wrongly taken over in one row cannot hide or
        // cause a failure in the next.
        KernelTest::Kernel kernel;
        // Switched off: its range may only change then.
        AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
        for (int i = 0; i < 3; ++i) {
            kernel.cycle();
        }
        ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Disabled);
        // Moves the axis off zero first. At 0.0 a refused call that reset the position would look
        // the same as one that left it alone.
        axis.setAbsolutePosition(12.5, false);
        kernel.cycle();
        const double position = axis.getCurrentPosition();
        const bool homed = axis.isHomed();
        const MovementLimitType::Type range = axis.getMovementLimitType();
        const double deceleration = axis.getErrorStopDeceleration();
        const double jerk = axis.getErrorStopJerk();

        EXPECT_EQ(TestCommon::codeOf([&] { c.call(axis); }), c.code);
        // The state is compared only after further cycles, so that a value stored by the call and
        // taken over later is found too.
        for (int i = 0; i < 3; ++i) {
            kernel.cycle();
        }
        EXPECT_EQ(axis.getCurrentPosition(), position);
        EXPECT_EQ(axis.isHomed(), homed);
        EXPECT_EQ(axis.getMovementLimitType(), range);
        EXPECT_EQ(axis.getErrorStopDeceleration(), deceleration);
        EXPECT_EQ(axis.getErrorStopJerk(), jerk);
        EXPECT_TRUE(isFinite(axis.getCurrentMovementValues()));
    }
}

// A shift of the position that would carry it beyond the doubles is refused too.
TEST(HostileValues, ARelativePositionBeyondTheDoublesIsRefused)
{
    KernelTest::Kernel kernel;
    AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
    kernel.cycle();
    // Still a valid double, below the limit of about 1.8e308, so this call succeeds. It leaves so
    // little room that the finite values below overflow.
    axis.setAbsolutePosition(1.5e308, false);
    kernel.cycle();
    EXPECT_EQ(TestCommon::codeOf([&] { axis.setRelativePosition(1e308); }), 5);
    // The new position is finite, but the shift to it is -1.5e308 - 1.5e308 = -3e308 and
    // overflows. The call before it fails on the sum, 1.5e308 + 1e308 = 2.5e308.
    EXPECT_EQ(TestCommon::codeOf([&] { axis.setAbsolutePosition(-1.5e308, true); }), 5);
    kernel.cycle();
    EXPECT_EQ(axis.getCurrentPosition(), 1.5e308);
    EXPECT_FALSE(axis.isHomed());
}

// A job whose plan would not be finite is refused when it starts: the axis stops with the
// code, and its set-points stay finite.
TEST(HostileValues, AJobWhosePlanWouldNotBeFiniteNeverReachesTheDrive)
{
    for (const double jerk : {0.0, 1e5}) {
        SCOPED_TRACE(jerk);
        KernelTest::Kernel kernel;
        AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
        axis.setPowerState(true);
        for (int i = 0; i < 3; ++i) {
            kernel.cycle();
        }
        axis.setHomed(0.0);
        PositioningParameters record;
        // 1e308 is finite, so the record and the job can both be created. The refusal comes only
        // once the axis starts the job.
        record.setParameters(TargetPositionDescription(false, 1e308), movement(jerk), MovementDirection::Positive);
        MotionJobParameter parameter(MotionJobType::Absolute, &record);
        MotionJobIf* const job = kernel.facade.createMotionJob(parameter);
        axis.startJob(job, BufferMode::Aborting, 0.0);
        for (int i = 0; i < 5; ++i) {
            kernel.cycle();
            // Checked in every cycle and not just at the end, because one bad set-point in between
            // would already have gone out to the drive.
            ASSERT_TRUE(isFinite(axis.getCurrentMovementValues())) << "cycle " << i;
        }
        EXPECT_EQ(job->getMotionInterfaceErrorId(), Cds::MotionInterfaceResults::Type{48});
        kernel.facade.markJobForDeletion(job);
        axis.setPowerState(false);
        for (int i = 0; i < 3; ++i) {
            kernel.cycle();
            kernel.facade.deleteMotionJobsMarkedForDeletion();
        }
    }
}

} // namespace
