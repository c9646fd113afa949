#include "RefValueChain/Algorithms/LinearFollowingMotionAlgorithm.hpp"
#include "common/TestFileScope.hpp"

#include "../MasterAsSeenBySlave/MovingMasterAxis.hpp"
#include "AlgorithmTestSupport.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using AlgorithmTest::thrownBy;
using FollowingTest::MovingMasterAxis;
using RefValueChain::BasicGearRatioParameters;
using RefValueChain::DefinitionRangeSection;
using RefValueChain::LinearFollowingMotionAlgorithm;
using RefValueChain::LinearFollowingMotionParameters;
using RefValueChain::Physics::MovementValues;
using Result = Cds::MotionInterfaceResults::Type;

constexpr double CycleTime = 0.001;
constexpr double AccelerationThreshold = 100.0;
constexpr double DecelerationThreshold = 200.0;

LinearFollowingMotionParameters gear(RefValueChain::AxisIf* master, std::int32_t numerator,
                                     std::uint32_t denominator)
{
    return LinearFollowingMotionParameters(master, BasicGearRatioParameters(numerator, denominator),
                                           AccelerationThreshold, DecelerationThreshold, 0.0);
}

// A slave following `master` with the given ratio, prepared from `start`.
struct Follower {
    Follower(MovingMasterAxis& master, std::int32_t numerator, std::uint32_t denominator, const MovementValues& start)
        : record(gear(&master, numerator, denominator))
    {
        algorithm.setCycleTime(CycleTime);
        algorithm.setParameters(&record);
        algorithm.prepare(start);
    }

    void step() { algorithm.calculateMovement(++cycle); }
    const MovementValues& values() const { return algorithm.getMovementValues(); }
    DefinitionRangeSection::Type section() const { return algorithm.getCurrentDefinitionRangeSection(); }

    LinearFollowingMotionParameters record;
    LinearFollowingMotionAlgorithm algorithm;
    unsigned int cycle = 0;
};

// ---------------------------------------------------------------------------------------
// Record

class DerivedGearRecord : public LinearFollowingMotionParameters {};

TEST(LinearFollowingMotionAlgorithm, RefusesEveryRecordButAGearRecordAndKeepsItsOwn)
{
    MovingMasterAxis master(0.0, 0.0);
    LinearFollowingMotionAlgorithm algorithm;
    const LinearFollowingMotionParameters accepted = gear(&master, -1, 2);
    algorithm.setParameters(&accepted);

    constexpr const char* WrongType = "In setParameter the parameter types doesn't fit to LinearFollowingMotionParameters";
    const RefValueChain::ChangeVelocityParameters other;
    const DerivedGearRecord derived;
    AlgorithmTest::expectRecordRefused(algorithm, nullptr, WrongType);
    AlgorithmTest::expectRecordRefused(algorithm, &other, WrongType);
    AlgorithmTest::expectRecordRefused(algorithm, &derived, WrongType);

    LinearFollowingMotionParameters leaving = gear(&master, 3, 1);
    AlgorithmTest::askToLeaveAtMasterPosition(leaving);
    AlgorithmTest::expectRecordRefused(algorithm, &leaving,
                                       "Leave at master position only allowed to be set by successor!");

    // The PLC binding refuses a zero denominator already; the algorithm must never divide
    // by it either.
    const LinearFollowingMotionParameters noDenominator = gear(&master, 3, 0);
    const auto e = thrownBy([&] { algorithm.setParameters(&noDenominator); });
    EXPECT_EQ(e.getResultCode(), Result{27});
    EXPECT_STREQ(e.what(), "Invalid ratio denominator");

    EXPECT_DOUBLE_EQ(algorithm.getGearRatio(), -0.5);
    EXPECT_EQ(algorithm.getMasterAxis(), &master);
}

TEST(LinearFollowingMotionAlgorithm, WithoutMasterNeitherPreparesNorCalculates)
{
    LinearFollowingMotionAlgorithm algorithm;
    const LinearFollowingMotionParameters noMaster;
    algorithm.setParameters(&noMaster);

    auto e = thrownBy([&] { algorithm.prepare(MovementValues()); });
    EXPECT_EQ(e.getResultCode(), Result{1});
    EXPECT_STREQ(e.what(), "In the prepare, the master instance was null");
    e = thrownBy([&] { algorithm.calculateMovement(1); });
    EXPECT_EQ(e.getResultCode(), Result{1});
    EXPECT_STREQ(e.what(), "In calculateMovement the parameter types doesn't fit to LinearFollowingMotionParameters");
}

TEST(LinearFollowingMotionAlgorithm, UnpreparedAlgorithmRefusesToCalculateWith75)
{
    MovingMasterAxis master(0.0, 1.0);
    LinearFollowingMotionAlgorithm algorithm;
    const LinearFollowingMotionParameters record = gear(&master, 1, 1);
    algorithm.setParameters(&record);
    const auto e = thrownBy([&] { algorithm.calculateMovement(1); });
    EXPECT_EQ(e.getResultCode(), Result{75});
    EXPECT_STREQ(e.what(), "LinearFollowingMotionAlgorithm::calculateMovement does not expect "
                           "Undefined,AboveDefinitionRange,BelowDefinitionRange");
}

TEST(LinearFollowingMotionAlgorithm, MasterWithoutValidValuesStopsTheCycleWith88AsGearIn)
{
    MovingMasterAxis master(0.0, 1.0);
    Follower follower(master, 1, 1, MovementValues());
    ON_CALL(master, areMovementValuesValid()).WillByDefault(::testing::Return(false));
    try {
        follower.step();
        ADD_FAILURE() << "not refused";
    } catch (const RefValueChain::RefPosGeneratorMasterMovementDataInvalid& e) {
        EXPECT_EQ(e.getResultCode(), Result{88});
        EXPECT_EQ(e.getErrorSource(), Cds::MotionInterfaceErrorSource::McGearIn);
        EXPECT_STREQ(e.what(), "Master provides no valid position");
    }
}

// ---------------------------------------------------------------------------------------
// Catch-up planning

struct PlanCase {
    const char* name;
    std::int32_t numerator;
    std::uint32_t denominator;
    double slaveVelocity;
    double masterVelocity;
    double masterAcceleration;
    std::vector<std::pair<double, double>> phases; // duration, acceleration
    DefinitionRangeSection::Type section;
};

void PrintTo(const PlanCase& c, std::ostream* out)
{
    *out << c.name;
}

class CatchUpPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CatchUpPlan, HasThePhasesOfTheCase)
{
    const PlanCase& c = GetParam();
    MovingMasterAxis master(0.0, c.masterVelocity, c.masterAcceleration);
    Follower follower(master, c.numerator, c.denominator, MovementValues(7.0, c.slaveVelocity, 0.0));

    const RefValueChain::AccelerationControlledTrajectory& plan = follower.algorithm.getCatchUpTrajectory();
    ASSERT_EQ(plan.getNumberOfPhases(), c.phases.size());
    for (std::uint32_t i = 0; i < c.phases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(plan.getDurationOfPhase(i), c.phases[i].first);
        EXPECT_DOUBLE_EQ(plan.getAccelerationOfPhase(i), c.phases[i].second);
    }
    EXPECT_DOUBLE_EQ(plan.getInitialPosition(), 7.0);
    EXPECT_EQ(follower.section(), c.section);
    if (!c.phases.empty()) {
        EXPECT_DOUBLE_EQ(follower.algorithm.getCatchUpAcceleration(), c.phases.back().second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatchUpPlan,
    ::testing::Values(
        // r = -1/2: a master at 10 asks for -5; from rest that is speeding up.
        PlanCase{"NegativeRatio", -1, 2, 0.0, 10.0, 0.0, {{0.05, -AccelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        // From rest one phase at the acceleration threshold lasting r * vM / threshold.
        PlanCase{"SlaveAtRest", 2, 1, 0.0, 10.0, 0.0, {{0.2, AccelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        PlanCase{"SlowingDownInTheDirectionOfTravel", 1, 1, 10.0, 4.0, 0.0, {{0.03, -DecelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        // +3 to -2: braking to rest at the deceleration threshold, then speeding up.
        PlanCase{"BrakingBeforeTurning", 1, 1, 3.0, -2.0, 0.0,
                 {{0.015, -DecelerationThreshold}, {0.02, -AccelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        // The master's acceleration counts against the slave's.
        PlanCase{"AcceleratingMaster", 1, 1, 0.0, 10.0, 50.0, {{0.2, AccelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        PlanCase{"MasterOutrunningTheSlaveGetsTheFallbackDuration", 1, 1, 0.0, 1.0, 500.0,
                 {{LinearFollowingMotionAlgorithm::FallbackCatchUpDuration, AccelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        // The master's scaled velocity comes towards the braking slave: they meet before
        // the slave comes to rest.
        PlanCase{"MeetingTheMasterWhileBraking", 1, 1, 3.0, -2.0, 300.0, {{0.01, -DecelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        // The master runs away faster than the slave may brake: the slave still brakes
        // only at its deceleration threshold, to rest, then speeds up at its acceleration
        // threshold after a master it cannot catch.
        PlanCase{"MasterRunningAwayFasterThanTheSlaveBrakes", 1, 1, 3.0, -2.0, -300.0,
                 {{0.015, -DecelerationThreshold},
                  {LinearFollowingMotionAlgorithm::FallbackCatchUpDuration, -AccelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        // Slowing down towards a master's scaled velocity that falls past rest faster than
        // the slave brakes: braking ends at rest, then the slave speeds up after it.
        PlanCase{"SlowingDownTowardsAMasterFallingPastRest", 1, 1, 10.0, 5.0, -150.0,
                 {{0.05, -DecelerationThreshold},
                  {LinearFollowingMotionAlgorithm::FallbackCatchUpDuration, -AccelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        PlanCase{"SlowingDownTowardsAMasterFallingLessFast", 1, 1, 10.0, 5.0, -50.0,
                 {{-5.0 / (-DecelerationThreshold + 50.0), -DecelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange},
        PlanCase{"AlreadyAtTheTargetVelocity", 1, 1, 10.0, 10.0, 0.0, {},
                 DefinitionRangeSection::SteadyStateInDefinitionRange},
        // Reached inside the first cycle: it moves as planned up to there in that cycle.
        PlanCase{"TargetWithinOneCycle", 1, 1, 0.0, 0.05, 0.0, {{0.0005, AccelerationThreshold}},
                 DefinitionRangeSection::InDefinitionRange}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Cycle

TEST(LinearFollowingMotionAlgorithm, CatchesUpThenMovesByTheRatioTimesTheMasterMovement)
{
    MovingMasterAxis master(100.0, 10.0);
    Follower follower(master, 2, 1, MovementValues(0.0, 0.0, 0.0));

    int cycles = 0;
    while (follower.section() == DefinitionRangeSection::InDefinitionRange && cycles < 1000) {
        follower.step();
        ++cycles;
    }
    // 20 per second at 100 per second squared: 0.2 s.
    EXPECT_NEAR(cycles, 200, 1);
    EXPECT_EQ(follower.section(), DefinitionRangeSection::SteadyStateInDefinitionRange);

    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const double before = follower.values().position;
        follower.step();
        EXPECT_EQ(follower.values().position, before + 2.0 * master.lastChange);
        EXPECT_EQ(follower.values().velocity, 20.0);
        EXPECT_EQ(follower.values().acceleration, 0.0);
        EXPECT_EQ(follower.values().timeStamp, follower.cycle);
        EXPECT_EQ(follower.values().extra2, 10.0);
        EXPECT_EQ(follower.values().extra3, 0.0);
    }
}

TEST(LinearFollowingMotionAlgorithm, CouplesInTheVeryCycleTheVelocityIsWithinOneCycleOfAcceleration)
{
    // Target 0.15; one cycle at 100 per second squared is worth 0.1.
    MovingMasterAxis master(0.0, 0.15);
    Follower follower(master, 1, 1, MovementValues());
    ASSERT_EQ(follower.section(), DefinitionRangeSection::InDefinitionRange);

    follower.step();
    EXPECT_EQ(follower.section(), DefinitionRangeSection::InDefinitionRange);
    EXPECT_NEAR(follower.values().velocity, 0.1, 1e-12);

    const double before = follower.values().position;
    follower.step();
    EXPECT_EQ(follower.section(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    EXPECT_EQ(follower.values().velocity, 0.15);
    EXPECT_EQ(follower.values().position, before + master.lastChange);
}

// The master's scaled velocity turns back through the slave's early in a cycle and runs
// away beyond what the slave could follow within the cycle: the slave moves as planned up
// to where it meets it, coupled after, and reports coupled from the next cycle on.
TEST(LinearFollowingMotionAlgorithm, CatchUpReachingTheMasterInsideACycleMovesCoupledAfterItAndCouplesNext)
{
    struct Case {
        const char* name;
        double masterVelocity;
        int cyclesBefore; // at constant master velocity, before it turns back at -2000
    };
    const Case cases[] = {{"first plan", 0.25, 0}, {"re-plan", 0.5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovingMasterAxis master(0.0, c.masterVelocity);
        Follower follower(master, 1, 1, MovementValues());
        for (int i = 0; i < c.cyclesBefore; ++i) {
            follower.step();
        }
        ASSERT_EQ(follower.section(), DefinitionRangeSection::InDefinitionRange);
        const double p0 = follower.values().position;
        const double v0 = follower.values().velocity;
        const double masterP0 = master.movementValues.position;
        const double masterV0 = master.movementValues.velocity;
        constexpr double MasterAcceleration = -2000.0;
        master.movementValues.acceleration = MasterAcceleration;

        follower.step();
        // They meet when v0 + A t = vM0 + aM t; the master moves on at constant acceleration.
        const double meeting = (masterV0 - v0) / (AccelerationThreshold - MasterAcceleration);
        ASSERT_GT(meeting, 0.0);
        ASSERT_LT(meeting, CycleTime);
        const auto masterAt = [&](double t) { return masterP0 + masterV0 * t + 0.5 * MasterAcceleration * t * t; };
        const double expected = p0 + v0 * meeting + 0.5 * AccelerationThreshold * meeting * meeting +
                                (masterAt(CycleTime) - masterAt(meeting));
        EXPECT_NEAR(follower.values().position, expected, 1e-15);
        EXPECT_EQ(follower.values().velocity, master.movementValues.velocity);
        EXPECT_EQ(follower.values().acceleration, MasterAcceleration);
        EXPECT_EQ(follower.section(), DefinitionRangeSection::InDefinitionRange);

        const double before = follower.values().position;
        follower.step();
        EXPECT_EQ(follower.section(), DefinitionRangeSection::SteadyStateInDefinitionRange);
        EXPECT_EQ(follower.values().position, before + master.lastChange);
        EXPECT_EQ(follower.values().velocity, master.movementValues.velocity);
    }
}

// The master starts from rest with a jerk in the cycle the slave, at rest, is prepared in:
// the slave is coupled from that cycle's start and moves by the ratio times the master's
// step, whether the master calculated the cycle before the slave was prepared or inside the
// slave's first step. (The master's acceleration at the cycle's end times a cycle is twice
// its velocity change: taken for the whole cycle's, the slave would have met the master
// only inside the cycle.)
TEST(LinearFollowingMotionAlgorithm, SlaveAtRestBehindAMasterStartingFromRestIsCoupledAtOnceWhicheverCalculatesFirst)
{
    for (const bool masterFirst : {true, false}) {
        SCOPED_TRACE(masterFirst ? "master calculated first" : "slave calculated first");
        MovingMasterAxis master(3.0, 0.0);
        master.jerk = 1e6;
        if (masterFirst) {
            master.advance(CycleTime, 1);
        }
        Follower follower(master, 2, 1, MovementValues(7.0, 0.0, 0.0));
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const double before = follower.values().position;
            follower.step();
            EXPECT_EQ(follower.section(), DefinitionRangeSection::SteadyStateInDefinitionRange);
            EXPECT_EQ(follower.values().position, before + 2.0 * master.lastChange);
            EXPECT_EQ(follower.values().velocity, 2.0 * master.movementValues.velocity);
            EXPECT_EQ(follower.values().acceleration, 2.0 * master.movementValues.acceleration);
        }
    }
}

TEST(LinearFollowingMotionAlgorithm, ReplansWhenTheMasterVelocityChanges)
{
    MovingMasterAxis master(0.0, 10.0);
    Follower follower(master, 1, 1, MovementValues());
    for (int i = 0; i < 10; ++i) {
        follower.step();
    }
    EXPECT_NEAR(follower.values().velocity, 1.0, 1e-9);

    // The master slows to 5: the slave keeps accelerating towards the new target.
    master.movementValues.velocity = 5.0;
    follower.step();
    const RefValueChain::AccelerationControlledTrajectory& plan = follower.algorithm.getCatchUpTrajectory();
    EXPECT_NEAR(plan.getInitialVelocity(), 1.0, 1e-9);
    EXPECT_NEAR(plan.getEndVelocity(), 5.0, 1e-9);
    EXPECT_NEAR(follower.values().velocity, 1.1, 1e-9);

    int cycles = 0;
    while (follower.section() == DefinitionRangeSection::InDefinitionRange && cycles < 1000) {
        follower.step();
        ++cycles;
    }
    EXPECT_NEAR(cycles, 39, 1);
    EXPECT_EQ(follower.values().velocity, 5.0);
}

TEST(LinearFollowingMotionAlgorithm, MasterAcceleratingFasterThanTheSlaveMayIsChasedAtTheThreshold)
{
    MovingMasterAxis master(0.0, 1.0, 500.0);
    Follower follower(master, 1, 1, MovementValues());
    for (int i = 0; i < 50; ++i) {
        const double before = follower.values().velocity;
        follower.step();
        // Planned anew every cycle, each plan for the fallback duration.
        EXPECT_DOUBLE_EQ(follower.algorithm.getCatchUpTrajectory().getEndTime(),
                         LinearFollowingMotionAlgorithm::FallbackCatchUpDuration);
        EXPECT_NEAR(follower.values().velocity - before, AccelerationThreshold * CycleTime, 1e-9);
        EXPECT_EQ(follower.section(), DefinitionRangeSection::InDefinitionRange);
    }

    // Once the master keeps its velocity the slave catches up and couples.
    master.movementValues.acceleration = 0.0;
    int cycles = 0;
    while (follower.section() == DefinitionRangeSection::InDefinitionRange && cycles < 10000) {
        follower.step();
        ++cycles;
    }
    EXPECT_EQ(follower.section(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    EXPECT_EQ(follower.values().velocity, master.movementValues.velocity);
}

TEST(LinearFollowingMotionAlgorithm, PositionShiftMovesTheCatchUpProfileToo)
{
    MovingMasterAxis master(0.0, 10.0);
    MovingMasterAxis twin(0.0, 10.0);
    Follower shifted(master, 1, 1, MovementValues());
    Follower plain(twin, 1, 1, MovementValues());
    for (int i = 0; i < 5; ++i) {
        shifted.step();
        plain.step();
    }
    shifted.algorithm.setPositionRelative(10.0);
    for (int i = 0; i < 5; ++i) {
        shifted.step();
        plain.step();
        EXPECT_NEAR(shifted.values().position, plain.values().position + 10.0, 1e-12);
    }
}

} // namespace
