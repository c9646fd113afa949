#include "RefValueChain/Jobs/JobTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "fakes/FakeAxis.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace JobTest;
using RefValueChain::Axis::FollowType;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

using Axis = NiceMock<Fakes::FakeAxis>;

// The jobs an axis runs, as the loop check asks for them.
void runs(Axis& axis, MotionJobIf* active, MotionJobIf* buffered = nullptr)
{
    ON_CALL(axis, isActiveJobDifferentToIdleJob()).WillByDefault(Return(active != nullptr));
    ON_CALL(axis, getActiveJob()).WillByDefault(Return(active));
    ON_CALL(axis, isSubsequentJobDifferentToIdleJob()).WillByDefault(Return(buffered != nullptr));
    ON_CALL(axis, getSubsequentJob()).WillByDefault(Return(buffered));
}

// A follower of the given master, with its algorithm in place.
struct Follower {
    explicit Follower(Axis* master, FollowType followType = FollowType::Absolute) : job(followType)
    {
        giveAlgorithm(job).master = master;
    }

    void prepare()
    {
        job.prepare(MovementValues(), verifier, 1, nullptr);
    }

    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    TestFollowerJob job;
};

void expectLoopRefused(Follower& follower)
{
    try {
        follower.prepare();
        ADD_FAILURE() << "loop accepted";
    } catch (const RefValueChain::RefPosGeneratorInvalidCascading& e) {
        EXPECT_EQ(e.getResultCode(), 123u);
        EXPECT_STREQ(e.what(), "Creating loops with following jobs is not permitted!");
    }
    EXPECT_FALSE(follower.job.isRegisteredAsFollower());
    EXPECT_FALSE(follower.job.isPrepared());
}

TEST(SynchronizedMotionJob, FollowsItsMasterAsSynchronizedMotionInCsp)
{
    TestFollowerJob job;
    EXPECT_EQ(job.getTargetPlcState(), PlcState::SynchronizedMotion);
    EXPECT_EQ(job.getCsxOperationMode(), OperationMode::Position);
}

// Axis A follows B while B's active job follows A.
TEST(SynchronizedMotionJob, DirectLoopIsRefused)
{
    Axis a;
    Axis b;
    Follower onA(&b);
    Follower onB(&a);
    runs(a, &onA.job);
    runs(b, &onB.job);
    EXPECT_CALL(b, registerSynchronousMotion(_)).Times(0);
    expectLoopRefused(onA);
}

// A follows B; B's active job follows C; C's buffered job follows B: a loop through a
// buffered job.
TEST(SynchronizedMotionJob, LoopThroughABufferedJobIsRefused)
{
    Axis a;
    Axis b;
    Axis c;
    Follower onA(&b);
    Follower onB(&c);
    Follower bufferedOnC(&b);
    runs(a, &onA.job);
    runs(b, &onB.job);
    runs(c, nullptr, &bufferedOnC.job);
    EXPECT_CALL(b, registerSynchronousMotion(_)).Times(0);
    expectLoopRefused(onA);
}

// Behind a buffered job only its own master is compared: C's buffered job follows D,
// whose active job follows B; that is not looked at.
TEST(SynchronizedMotionJob, BufferedJobsFurtherDownCompareOnlyTheirMaster)
{
    Axis a;
    Axis b;
    Axis c;
    Axis d;
    Follower onA(&b, FollowType::Incremental);
    Follower onB(&c);
    Follower bufferedOnC(&d);
    Follower onD(&b);
    runs(a, &onA.job);
    runs(b, &onB.job);
    runs(c, nullptr, &bufferedOnC.job);
    runs(d, &onD.job);

    EXPECT_CALL(b, registerSynchronousMotion(FollowType::Incremental)).Times(1);
    onA.prepare();
    EXPECT_TRUE(onA.job.isRegisteredAsFollower());
    EXPECT_TRUE(onA.job.isPrepared());
    // Registered at most once.
    onA.prepare();
}

// Non-synchronized jobs end the walk.
TEST(SynchronizedMotionJob, WalkEndsAtOtherJobs)
{
    Axis a;
    Axis b;
    TestJob positioning;
    Follower onA(&b);
    runs(a, &onA.job);
    runs(b, &positioning);
    EXPECT_CALL(b, registerSynchronousMotion(FollowType::Absolute)).Times(1);
    onA.prepare();
}

TEST(SynchronizedMotionJob, WithoutMasterNeverRegistersNorRefuses)
{
    Follower noMaster(nullptr);
    noMaster.job.recursiveLoopCheck();
    noMaster.job.continueRecursiveLoopCheck(nullptr, false);
    noMaster.prepare();
    EXPECT_FALSE(noMaster.job.isRegisteredAsFollower());
    noMaster.job.abortJob();

    // Nor does a job whose algorithm is not there.
    TestFollowerJob bare;
    bare.registerSynchronousMotion();
    EXPECT_FALSE(bare.isRegisteredAsFollower());
}

// Every way a job ends withdraws its registration, once.
TEST(SynchronizedMotionJob, EveryEndDeregistersOnce)
{
    struct Case {
        const char* name;
        std::function<void(TestFollowerJob&)> end;
    };
    const Case cases[] = {
        {"abort", [](TestFollowerJob& job) { job.abortJob(); }},
        {"force termination", [](TestFollowerJob& job) { job.forceTermination(true, Cds::MotionInterfaceResults::Type{25}, true); }},
        {"algorithm destroyed", [](TestFollowerJob& job) { job.destroyAndFreeAlgorithm(); }},
        {"explicit", [](TestFollowerJob& job) { job.deregisterSynchronousMotion(); }},
        {"dismissed", [](TestFollowerJob& job) { job.dismissJob(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Axis master;
        EXPECT_CALL(master, registerSynchronousMotion(FollowType::Incremental)).Times(1);
        EXPECT_CALL(master, deregisterSynchronousMotion(FollowType::Incremental)).Times(1);
        {
            Follower follower(&master, FollowType::Incremental);
            follower.job.setJobAsScheduledToBeExecuted();
            follower.prepare();
            follower.job.forceState(JobState::executing);
            c.end(follower.job);
            EXPECT_FALSE(follower.job.isRegisteredAsFollower());
            // A second end changes nothing.
            follower.job.abortJob();
        }
        ::testing::Mock::VerifyAndClearExpectations(&master);
    }

    // The destructor withdraws a registration that is still held.
    Axis master;
    EXPECT_CALL(master, deregisterSynchronousMotion(FollowType::Absolute)).Times(1);
    {
        Follower follower(&master);
        follower.prepare();
        EXPECT_TRUE(follower.job.isRegisteredAsFollower());
    }
}

// A master that refuses the withdrawal cannot make the destructor throw.
TEST(SynchronizedMotionJob, DestructorSurvivesARefusedDeregistration)
{
    Axis master;
    ON_CALL(master, deregisterSynchronousMotion(_)).WillByDefault([](FollowType) {
        throw RefValueChain::AxisException_NoSynchronousMotionToDeregister("nothing to deregister", 0);
    });
    {
        Follower follower(&master);
        follower.prepare();
    }
    SUCCEED();
}

} // namespace
