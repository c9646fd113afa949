/*
 * Checks the jobs that move to a position: how the factory builds them, how they run in a real job
 * chain, what they refuse, and how an additive move finds its start. JobBuilder puts jobs into
 * slots, and ChainAxis starts them and steps the chain until its idle job is active again. Some
 * tests skip the chain and call prepare directly, with a start position and a previous job, to
 * check the planned target alone. failureOf turns a refusal into a code and a text, with code -1
 * when nothing was refused. The last test runs a second chain built on top of the axis's own.
 */
#include "RefValueChain/Jobs/AdditivePositioningJob.hpp"
#include "RefValueChain/Jobs/PositioningJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Jobs/JobTestSupport.hpp"
#include "RefValueChain/Jobs/PositioningJobTestSupport.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace PositioningJobTest;
using RefValueChain::AdditivePositioningJob;
using RefValueChain::BasicPositioningJob;
using RefValueChain::OperationMode;
using RefValueChain::PositioningAlgorithm;
using RefValueChain::PositioningJob;

// The build stops here if a job outgrows the fixed memory of a slot, so this is not left to a
// failure at run time.
static_assert(JobSlot::fits<PositioningJob>);
static_assert(JobSlot::fits<AdditivePositioningJob>);

// The cast to a reference throws std::bad_cast for a job of another kind instead of giving null.
// The pointer itself must not be null, so callers check it first.
BasicPositioningJob& asPositioning(MotionJobIf* job)
{
    return dynamic_cast<BasicPositioningJob&>(*job);
}

// ---------------------------------------------------------------------------------------
// Building

TEST(PositioningJobFactory, EachPositioningKindIsBuiltWithItsAlgorithmAndReportsItsType)
{
    const MotionJobType::Type kinds[] = {MotionJobType::Positioning, MotionJobType::Relative, MotionJobType::Absolute,
                                         MotionJobType::Phasing, MotionJobType::Superimpose, MotionJobType::Additive};
    // One relative record serves all six kinds, because the type passed to build selects the job
    // and not the record.
    const PositioningParameters move = relative(10.0, 5.0);
    for (const MotionJobType::Type kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        JobBuilder jobs;
        MotionJobIf* job = jobs.build(kind, move);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->getMotionJobType(), kind);
        EXPECT_EQ(job->getTargetPlcState(), PlcState::DiscreteMotion);
        EXPECT_EQ(job->getCsxOperationMode(), static_cast<unsigned int>(OperationMode::Position));
        EXPECT_TRUE(job->automaticSwitchToStandstillWhenFinished());
        EXPECT_TRUE(job->isAllowedToBeBuffered());
        ASSERT_NE(asPositioning(job).getPositioningAlgorithm(), nullptr);
        // Both pointers are brought to the common base type before comparing, which shows that the
        // two getters give the same object.
        EXPECT_EQ(static_cast<RefValueChain::MotionAlgorithmIf*>(asPositioning(job).getPositioningAlgorithm()),
                  job->getMotionAlgorithm());
        // Holds in both directions: Additive must be an AdditivePositioningJob, and the other five
        // kinds must not be one.
        EXPECT_EQ(kind == MotionJobType::Additive, dynamic_cast<AdditivePositioningJob*>(job) != nullptr);
    }
}

TEST(PositioningJobFactory, RecordOfAnotherKindIsRefusedAndLeavesTheSlotEmpty)
{
    // A valid record, but for a velocity job; the plain and the additive branch of the factory
    // must both refuse it with code 1.
    const RefValueChain::ChangeVelocityParameters velocity(1.0, 10.0, 10.0, 0.0, OperationMode::Position);
    for (const MotionJobType::Type kind : {MotionJobType::Absolute, MotionJobType::Additive}) {
        JobBuilder jobs;
        const Failure failure = failureOf([&] { jobs.build(kind, velocity); });
        EXPECT_EQ(failure.resultCode, 1);
        EXPECT_EQ(jobs.slot(0).getJob(), nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Running on an axis

TEST(PositioningJobOnAxis, AbsoluteMoveEndsExactlyAtItsTargetAndHandsBackToTheIdleJob)
{
    JobBuilder jobs;
    ChainAxis axis;
    const PositioningParameters move = absolute(100.0, 50.0);
    MotionJobIf* job = jobs.build(MotionJobType::Absolute, move);
    axis.start(job);

    std::vector<MovementValues> trace;
    // Reserved before the count starts: the test's own bookkeeping is not the cycle's.
    trace.reserve(10000);
    bool wasExecuting = false;
    {
        // What runs in the motion cycle allocates nothing.
        TestSupport::AllocationCounter allocations;
        // The i == 0 test forces the first step, so the loop does not end at once if the idle job
        // is still the active one right after start. The limit equals the reserved size, so
        // push_back never has to grow the vector while allocations are counted.
        for (int i = 0; i < 10000 && (i == 0 || !axis.atRest()); ++i) {
            trace.push_back(axis.step());
            // Remembered along the way, because after the run the state only reads done.
            wasExecuting = wasExecuting || job->getState() == JobState::executing;
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
    // Tells a finished move from a loop that ran out of its 10000 cycles.
    ASSERT_TRUE(axis.atRest());
    EXPECT_TRUE(wasExecuting);
    EXPECT_EQ(job->getState(), JobState::done);
    // Compared exactly on purpose: the move must land on its target, not merely close to it.
    EXPECT_EQ(trace.back().position, 100.0);
    EXPECT_EQ(trace.back().velocity, 0.0);
    double previous = 0.0;
    for (const MovementValues& values : trace) {
        // The tiny margins here and below allow for rounding only. The position must never run
        // back, and the velocity must not exceed the 50 of the record.
        EXPECT_GE(values.position, previous - 1e-12);
        EXPECT_LE(values.velocity, 50.0 + 1e-9);
        previous = values.position;
    }
    // Cruising 50 over 100 units with 1000 units/s^2: about 2.05 s of 1 ms cycles.
    EXPECT_NEAR(static_cast<double>(trace.size()), 2050.0, 30.0);
}

TEST(PositioningJobOnAxis, OnlyAnAbsoluteMoveNeedsAHomedAxis)
{
    // The second row gives the general Positioning kind an absolute record and expects the same
    // need for homing as the Absolute kind.
    struct Case {
        MotionJobType::Type kind;
        PositioningParameters move;
        bool needsHomedAxis;
    };
    const Case cases[] = {{MotionJobType::Absolute, absolute(10.0, 5.0), true},
                          {MotionJobType::Positioning, absolute(10.0, 5.0), true},
                          {MotionJobType::Relative, relative(10.0, 5.0), false}};
    for (const Case& c : cases) {
        JobBuilder jobs;
        ChainAxis axis;
        // ChainAxis homes itself in its constructor, so this has to be taken back before the job
        // is started.
        axis.chain.setHomedState(false);
        MotionJobIf* job = jobs.build(c.kind, c.move);
        EXPECT_EQ(job->needsHomedAxis(), c.needsHomedAxis);
        // Starting on an axis that is not homed is refused with code 14; -1 means the start was
        // accepted.
        EXPECT_EQ(failureOf([&] { axis.start(job); }).resultCode, c.needsHomedAxis ? 14 : -1);
    }
    // The kind alone does not decide: an Absolute job without an algorithm has no target to judge
    // by and answers false.
    PositioningJob withoutAlgorithm(MotionJobType::Absolute);
    EXPECT_FALSE(withoutAlgorithm.needsHomedAxis());
}

TEST(PositioningJobOnAxis, RelativeMoveCountsFromWhereTheAxisIs)
{
    JobBuilder jobs;
    ChainAxis axis;
    MovementValues at;
    at.position = -7.5;
    // Puts the axis at -7.5 before the start. The distance of -12.5 then leads to -20, where a
    // count from zero would end at -12.5.
    axis.chain.setMovementValues(at);
    const PositioningParameters move = relative(-12.5, 20.0);
    axis.start(jobs.build(MotionJobType::Relative, move));
    const std::vector<MovementValues> trace = axis.runToRest();
    EXPECT_DOUBLE_EQ(trace.back().position, -20.0);
}

// ---------------------------------------------------------------------------------------
// Target queries and refusals of the job itself

TEST(PositioningJobContract, TargetIsKnownOnceThePathIsPlannedAndAtOnceForAnAbsoluteMove)
{
    JobBuilder jobs;
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    const PositioningParameters toHundred = absolute(100.0, 10.0);
    const PositioningParameters byThirty = relative(30.0, 10.0);
    MotionJobIf* absoluteJob = jobs.build(MotionJobType::Absolute, toHundred);
    MotionJobIf* relativeJob = jobs.build(MotionJobType::Relative, byThirty);

    // Before prepare, hasTargetPosition is false for both jobs, yet the absolute job already
    // answers getTargetPosition from its record. A relative job cannot, as its start is still
    // unknown, and refuses with code 1.
    EXPECT_FALSE(absoluteJob->hasTargetPosition());
    EXPECT_EQ(absoluteJob->getTargetPosition(), 100.0);
    EXPECT_FALSE(relativeJob->hasTargetPosition());
    const Failure early = failureOf([&] { relativeJob->getTargetPosition(); });
    EXPECT_EQ(early.resultCode, 1);
    EXPECT_EQ(early.text, "job does not define a target position");

    MovementValues start;
    start.position = 5.0;
    // Preparing at 5 fixes the target at 5 + 30 = 35, and the shift by -20 below then moves it to
    // 15.
    relativeJob->prepare(start, verifier, 1, nullptr);
    EXPECT_TRUE(relativeJob->isPrepared());
    EXPECT_TRUE(relativeJob->hasTargetPosition());
    EXPECT_DOUBLE_EQ(relativeJob->getTargetPosition(), 35.0);
    // A shift of the axis's positions (a set-position, a modulo wrap) moves the target
    // with them.
    relativeJob->setPositionRelative(-20.0);
    EXPECT_DOUBLE_EQ(relativeJob->getTargetPosition(), 15.0);
}

TEST(PositioningJobContract, JobWithoutAPositioningAlgorithmRefusesWithCodeTen)
{
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    PositioningJob positioning(MotionJobType::Absolute);
    AdditivePositioningJob additiveJob;
    const MovementValues start;

    const Failure prepare = failureOf([&] { positioning.prepare(start, verifier, 1, nullptr); });
    EXPECT_EQ(prepare.resultCode, 10);
    EXPECT_EQ(prepare.text, "Algorithm not set properly!");
    EXPECT_EQ(failureOf([&] { additiveJob.prepare(start, verifier, 1, nullptr); }).resultCode, 10);
    // Asking for the target gives the same code 10 as preparing, but another text, so the two
    // refusals can be told apart.
    const Failure target = failureOf([&] { positioning.getTargetPosition(); });
    EXPECT_EQ(target.resultCode, 10);
    EXPECT_EQ(target.text, "Algorithm is a NULL-pointer");
    EXPECT_FALSE(positioning.hasTargetPosition());
    EXPECT_FALSE(additiveJob.hasTargetPosition());

    // An algorithm of another kind is no positioning algorithm: refused, nothing kept.
    auto* other = ::new (positioning.reserveAndGetMemoryForAlgorithm()) JobTest::ScriptedAlgorithm();
    EXPECT_EQ(failureOf([&] { positioning.setMotionAlgorithm(other); }).resultCode, 10);
    EXPECT_EQ(positioning.getMotionAlgorithm(), nullptr);
    EXPECT_EQ(positioning.getPositioningAlgorithm(), nullptr);
    other->~ScriptedAlgorithm();
}

// The profile is planned, but the algorithm reports a section a positioning job cannot
// turn into a state.
class SteadyPositioningAlgorithm : public PositioningAlgorithm {
public:
    // The base runs first, so that the section it leaves is replaced and the job sees the steady
    // one.
    void calculateMovement(unsigned int timeStamp) override
    {
        PositioningAlgorithm::calculateMovement(timeStamp);
        setCurrentDefinitionRangeSection(RefValueChain::DefinitionRangeSection::SteadyStateInDefinitionRange);
    }
};

TEST(PositioningJobContract, SectionOutsideTheProfileIsRefusedWithCode75)
{
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    PositioningJob job(MotionJobType::Relative);
    auto* algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) SteadyPositioningAlgorithm();
    const PositioningParameters move = relative(1.0, 1.0);
    // Parameters go in before the job takes the algorithm and prepares, since the path is planned
    // from them.
    algorithm->setParameters(&move);
    job.setMotionAlgorithm(algorithm);
    // Runs outside failureOf, so the refusal with code 75 must come from the calculation of the
    // next cycle and not from the preparation.
    job.prepare(MovementValues(), verifier, 1, nullptr);
    const Failure failure = failureOf([&] { job.performJobSpecificCalculationAndReturnJobForNextCycle(2); });
    EXPECT_EQ(failure.resultCode, 75);
    EXPECT_EQ(failure.text, "Cannot resolve getCurrentDefinitionRangeSection()-value");
}

TEST(PositioningJobContract, ChangeFromARunningVelocityJobIsRefusedWithCode121)
{
    struct Case {
        const char* name;
        MotionJobType::Type previousKind;
        unsigned int previousMode;
        bool buffered;
        const char* refusal; // null: accepted
    };
    // A halt in velocity control is accepted when buffered and refused when aborted, while a
    // velocity job is refused both ways. The 4 in the texts stays the same for both predecessors,
    // because it names the new job, which is Absolute in all rows.
    const Case cases[] = {
        {"halt in CSV, buffered", MotionJobType::Halt, OperationMode::Velocity, true, nullptr},
        {"halt in CSV, aborting", MotionJobType::Halt, OperationMode::Velocity, false,
         "For job type 4 switch CSV -> CSx not allowed! On Aborting"},
        {"velocity job, buffered", MotionJobType::MoveVel, OperationMode::Velocity, true,
         "For job type 4 switch CSV -> CSx not allowed! On Buffered"},
        {"velocity job, aborting", MotionJobType::MoveVel, OperationMode::Velocity, false,
         "For job type 4 switch CSV -> CSx not allowed! On Aborting"},
        {"idle job in CSV, aborting", MotionJobType::Idle, OperationMode::Velocity, false, nullptr},
        {"positioning in CSP, aborting", MotionJobType::Positioning, OperationMode::Position, false, nullptr},
        // Torque to position is the torque job's own matter as predecessor.
        {"torque job, aborting", MotionJobType::TorqueControl, OperationMode::Torque, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous job only supplies its kind and mode; it is neither prepared nor run.
        JobTest::TestJob previous(c.previousKind, PlcState::DiscreteMotion, c.previousMode);
        PositioningJob job(MotionJobType::Absolute);
        const Failure failure = failureOf([&] {
            if (c.buffered) {
                job.checkAndAdaptToOperationModeOfPreviousJobOnBuffered(&previous);
            } else {
                job.checkAndAdaptToOperationModeOfPreviousJobOnAborting(&previous);
            }
        });
        if (c.refusal == nullptr) {
            EXPECT_EQ(failure.resultCode, -1);
        } else {
            EXPECT_EQ(failure.resultCode, 121);
            EXPECT_EQ(failure.text, c.refusal);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Additive

TEST(AdditivePositioningJob, DistanceCountsFromTheTargetOfThePreviousJob)
{
    struct Case {
        const char* name;
        double start;
        double previousTarget; // NaN: no previous job with a target
        double distance;
        double expectedEnd;
    };
    // NaN compares unequal even to itself, which is why the loop below asks std::isnan.
    const double none = std::nan("");
    const Case cases[] = {
        {"aborting a move to 100 at 40", 40.0, 100.0, 10.0, 110.0},
        {"aborting a move back to -20 at 40", 40.0, -20.0, 10.0, -10.0},
        {"at rest, nothing before", 40.0, none, 10.0, 50.0},
        {"negative distance", 0.0, 100.0, -30.0, 70.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobBuilder jobs;
        RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
        const PositioningParameters toTarget = absolute(c.previousTarget, 100.0);
        const RefValueChain::AdditiveParameters more = additive(c.distance, 100.0);
        MovementValues start;
        start.position = c.start;
        MotionJobIf* previous = nullptr;
        if (!std::isnan(c.previousTarget)) {
            previous = jobs.build(MotionJobType::Absolute, toTarget);
            // The previous job has to be prepared first, as only then does it report a target.
            previous->prepare(MovementValues(), verifier, 1, nullptr);
        }
        MotionJobIf* job = jobs.build(MotionJobType::Additive, more);
        // A null previous job is allowed here and makes the distance count from the start
        // position.
        job->prepare(start, verifier, 2, previous);
        ASSERT_TRUE(job->hasTargetPosition());
        EXPECT_DOUBLE_EQ(job->getTargetPosition(), c.expectedEnd);
    }
}

TEST(AdditivePositioningJob, AbortingAMoveTo100WithTheAxisAt40EndsAt110)
{
    JobBuilder jobs;
    ChainAxis axis;
    const PositioningParameters toHundred = absolute(100.0, 50.0);
    const RefValueChain::AdditiveParameters tenMore = additive(10.0, 50.0);
    MotionJobIf* first = jobs.build(MotionJobType::Absolute, toHundred);
    // Both jobs are built before the axis moves, and the second waits in its slot until it is
    // started.
    MotionJobIf* second = jobs.build(MotionJobType::Additive, tenMore);
    axis.start(first);
    MovementValues values;
    // Runs until the first move has passed 40, so the abort happens in mid-travel with 100 still
    // ahead.
    while (values.position < 40.0) {
        values = axis.step();
    }
    axis.start(second, BufferMode::Aborting);
    const std::vector<MovementValues> trace = axis.runToRest();
    EXPECT_EQ(first->getState(), JobState::aborted);
    EXPECT_EQ(second->getState(), JobState::done);
    // 100 + 10, not the 50 or so that counting from the axis's own position would give.
    EXPECT_DOUBLE_EQ(trace.back().position, 110.0);
    // The move goes on without stopping at 100, until it rests at 110.
    for (std::size_t i = 0; i < trace.size(); ++i) {
        // Cycles already at the final position are left out, because there the velocity may be
        // zero.
        if (trace[i].position != trace.back().position) {
            EXPECT_GT(trace[i].velocity, 0.0) << "cycle " << i;
        }
    }
}

TEST(AdditivePositioningJob, BufferedBehindARelativeMoveAddsToItsEnd)
{
    JobBuilder jobs;
    ChainAxis axis;
    const PositioningParameters byFifty = relative(50.0, 100.0);
    const RefValueChain::AdditiveParameters tenMore = additive(10.0, 100.0);
    axis.start(jobs.build(MotionJobType::Relative, byFifty));
    // One cycle lets the relative move get going before the additive job is queued behind it.
    axis.step();
    axis.start(jobs.build(MotionJobType::Additive, tenMore), BufferMode::Buffered);
    // 0 + 50 + 10 = 60. runToRest stops as soon as the idle job is active after a cycle, so
    // reaching 60 also shows that the axis did not fall back to idle between the two moves.
    EXPECT_DOUBLE_EQ(axis.runToRest().back().position, 60.0);
}

TEST(AdditivePositioningJob, OnAnAxisAtRestMovesTheDistanceFromWhereItIs)
{
    JobBuilder jobs;
    ChainAxis axis;
    MovementValues at;
    at.position = 40.0;
    axis.chain.setMovementValues(at);
    const RefValueChain::AdditiveParameters tenMore = additive(10.0, 100.0);
    axis.start(jobs.build(MotionJobType::Additive, tenMore));
    // The idle job is what ran before, so the distance counts from the axis's own position: 40 +
    // 10 = 50.
    EXPECT_DOUBLE_EQ(axis.runToRest().back().position, 50.0);
}

TEST(AdditivePositioningJob, OnAModuloAxisCountsFromTheTargetWhereTheAxisCountsItAfterTheWrap)
{
    JobBuilder jobs;
    ChainAxis axis;
    axis.makeModulo(360.0, 300.0);

    // Forwards round to 30: planned as the linear target 390, reached after the wrap.
    const PositioningParameters toThirty = absolute(30.0, 100.0);
    const RefValueChain::AdditiveParameters tenMore = additive(10.0, 100.0);
    MotionJobIf* first = jobs.build(MotionJobType::Absolute, toThirty);
    MotionJobIf* second = jobs.build(MotionJobType::Additive, tenMore);
    axis.start(first);
    MovementValues values = axis.step();
    // The move runs forwards from 300, so a position below 300 can only come from the wrap at 360.
    while (values.position >= 300.0) {
        values = axis.step();
    }
    ASSERT_LT(values.position, 30.0) << "the axis has wrapped";
    // The target as the axis counts now, not the planned 390 of the record.
    EXPECT_NEAR(first->getTargetPosition(), 30.0, 1e-9);

    axis.start(second, BufferMode::Aborting);
    const std::vector<MovementValues> trace = axis.runToRest();
    // The target counts as 390 - 360 = 30 after the wrap, and 10 more gives 40.
    EXPECT_NEAR(trace.back().position, 40.0, 1e-9);
    // Less than 40 units at 100 units/s: no further revolution.
    EXPECT_LT(trace.size(), 1000u);
}

// ---------------------------------------------------------------------------------------
// Phasing and superimposed moves run in chains of their own

TEST(PositioningJobInSecondChain, PhasingAndSuperimposedMovesRunInTheirOwnChainFromZero)
{
    for (const MotionJobType::Type kind : {MotionJobType::Phasing, MotionJobType::Superimpose}) {
        SCOPED_TRACE(static_cast<int>(kind));
        JobBuilder jobs;
        ChainAxis axis;
        // The phasing calculator of a master view (and the superimposed chain of an axis)
        // is a second chain built from the axis's own.
        RefValueChain::Axis::AxisStateMachine secondStates;
        secondStates.changeStateByEnumWithoutCheck(PlcState::Standstill);
        RefValueChain::PositionInMovementRangeVerifierAdapter secondVerifier;
        RefValueChain::IdleJob secondIdle;
        RefValueChain::MovementValuesDeliverer second(axis.chain, secondStates, secondVerifier, secondIdle);
        // The second chain gets the same starting conditions as ChainAxis gives its own:
        // standstill and homed.
        second.setHomedState(true);

        const PositioningParameters shift = relative(-3.0, 10.0);
        MotionJobIf* job = jobs.build(kind, shift);
        second.startJob(job, BufferMode::Aborting, 0.0);
        MovementValues values;
        unsigned int cycle = 0;
        // The first two cycles run in any case, so the idle job being active at the beginning does
        // not end the loop. After that it runs until the idle job is back, with 5000 as the limit.
        while (++cycle < 5000 && (cycle < 3 || second.getActiveJob() != &secondIdle)) {
            // One call may not yet deliver values, so it is repeated with the same cycle number
            // until they are calculated.
            while (second.processActiveJob(cycle) !=
                   RefValueChain::MotionJobCalculationState::MovementValuesCalculated) {
            }
            values = second.getMovementValues();
        }
        EXPECT_EQ(second.getActiveJob(), &secondIdle);
        EXPECT_EQ(job->getState(), JobState::done);
        // The shift counts from the second chain's own zero, so a distance of -3 ends at -3.
        EXPECT_DOUBLE_EQ(values.position, -3.0);
        EXPECT_EQ(values.velocity, 0.0);
        // The main chain has not moved.
        EXPECT_EQ(axis.chain.getMovementValues().position, 0.0);
    }
}

} // namespace
