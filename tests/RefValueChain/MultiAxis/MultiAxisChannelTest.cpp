// Master and slave channels against a fake axis, in a group of their own.

#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "Util/HandleManager.hpp"
#include "Util/IdDistributor.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeMotionJob.hpp"
#include "fakes/FakeMultiAxisGroupPlcBypasser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::MasterChannel;
using RefValueChain::MultiAxisElement;
using RefValueChain::MultiAxisGroup;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::ReturnRef;

// The group is built from references to `os`, `ids`, `bypasser` and `table`, so these members must
// stay declared before it. It is a raw pointer with no teardown behind it: each test deletes the
// group itself, while the table and the axis still exist.
struct ChannelTest : ::testing::Test {
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    Util::IdDistributor ids{os, 1, 1000};
    Fakes::FakeMultiAxisGroupPlcBypasser bypasser;
    Util::HandleManager<MultiAxisElement> table{os};
    MultiAxisGroup* group = new MultiAxisGroup(os, ids, bypasser, table);
    NiceMock<Fakes::FakeAxis> axis;
};

TEST_F(ChannelTest, MasterPositionFollowsTheAxisMovementAndThePlcShift)
{
    auto* const channel = new MasterChannel(axis, *group, table);
    channel->registerMasterChannel();
    axis.movementValues.position = 10.0;
    ON_CALL(axis, getCurrentMovementValues()).WillByDefault(ReturnRef(axis.movementValues));
    ON_CALL(axis, getCurrentStateEnum()).WillByDefault(Return(RefValueChain::Axis::PlcOpen::State::SynchronizedMotion));
    ON_CALL(axis, areMovementValuesValid()).WillByDefault(Return(true));
    // The fake axis reports a step of 1.0 in each cycle while its own position stays at 10.0. A
    // channel that copied the axis position instead of summing the steps would therefore show.
    ON_CALL(axis, getPositionDifferenceInLastRealTimeCycle()).WillByDefault(Return(1.0));
    // Synchronizing in cycle 1 takes over the axis position 10.0 as the start; the updates then
    // have to use later cycle numbers.
    channel->synchronizeMovementValuesToConnectedAxis(0.001, 1);
    EXPECT_TRUE(channel->isMovementValueOfMasterChannelValid());
    for (unsigned int cycle = 2; cycle <= 4; ++cycle) {
        channel->updateMasterMovementValues(0.001, cycle);
    }
    // 10.0 from the synchronization plus 1.0 for each of the cycles 2, 3 and 4.
    EXPECT_EQ(13.0, channel->getMovementValues().position);
    // With true the value is added to the channel's position (13.0 + 5.0 = 18.0), with false it
    // replaces it. Either way just the channel is shifted, and the axis keeps its 10.0.
    channel->setPosition(true, 5.0);
    EXPECT_EQ(18.0, channel->getMovementValues().position);
    channel->setPosition(false, 0.0);
    EXPECT_EQ(0.0, channel->getMovementValues().position);
    EXPECT_EQ(10.0, axis.movementValues.position);

    // Once invalid, it stays invalid until the next synchronization.
    ON_CALL(axis, areMovementValuesValid()).WillByDefault(Return(false));
    channel->updateMasterMovementValues(0.001, 5);
    ON_CALL(axis, areMovementValuesValid()).WillByDefault(Return(true));
    channel->updateMasterMovementValues(0.001, 6);
    EXPECT_FALSE(channel->isMovementValueOfMasterChannelValid());
    // Neither update added its step of 1.0, not even the one in cycle 6, when the axis was valid
    // again.
    EXPECT_EQ(0.0, channel->getMovementValues().position);

    // A homing master is invalid from the synchronization on.
    ON_CALL(axis, getCurrentStateEnum()).WillByDefault(Return(RefValueChain::Axis::PlcOpen::State::Homing));
    // The axis still reports valid values here, so the homing state alone has to make the channel
    // invalid.
    channel->synchronizeMovementValuesToConnectedAxis(0.001, 7);
    channel->updateMasterMovementValues(0.001, 8);
    EXPECT_FALSE(channel->isMovementValueOfMasterChannelValid());
    EXPECT_TRUE(channel->isMasterChannelHoming());
    delete group;
}

// Stands in for the kernel's job manager, so that a test decides whether a slave channel gets its
// job. Without an action set, gmock returns a null job from createMotionJob.
class JobManagerWithoutJobs : public RefValueChain::MotionJobManagerIf {
public:
    MOCK_METHOD(void, markJobForDeletion, (RefValueChain::MotionJobIf*), (override));
    MOCK_METHOD(void, deleteMotionJobsMarkedForDeletion, (), (override));
    MOCK_METHOD(void, forceTerminateSynchronousJobs, (RefValueChain::AxisIf*), (override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, createMotionJob, (RefValueChain::MotionJobParameter&), (override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getMotionJobByHandle, (const Util::Handle<RefValueChain::MotionJobIf>&),
                (const, override));
    MOCK_METHOD(Util::Handle<RefValueChain::MotionJobIf>, getHandleOfMotionJob, (const RefValueChain::MotionJobIf*),
                (const, override));
};

TEST_F(ChannelTest, ASlaveChannelOnAnAxisWithoutAnErrorStopRampMakesNoJobAndLeavesItsGroup)
{
    NiceMock<JobManagerWithoutJobs> jobs;
    // Set before the channel is constructed, so a job requested by the constructor would fail the
    // test as well as one requested by initialze().
    EXPECT_CALL(jobs, createMotionJob(::testing::_)).Times(0);
    ON_CALL(axis, getErrorStopDeceleration()).WillByDefault(Return(0.0));
    auto* const channel = new RefValueChain::SlaveChannel(axis, *group, table, jobs);
    try {
        channel->initialze();
        // Reached only if initialze() returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        EXPECT_EQ(7, e.getErrorNumber());
    }
    EXPECT_TRUE(group->getSlaveChannels().empty());
    // The group no longer lists the channel, so the test deletes it, and does so before the group
    // it refers to.
    delete channel;
    delete group;
    group = nullptr;
}

TEST_F(ChannelTest, ASlaveChannelWithoutItsJobLeavesItsGroup)
{
    NiceMock<JobManagerWithoutJobs> jobs;
    ON_CALL(jobs, createMotionJob(::testing::_)).WillByDefault(Return(nullptr));
    // An axis that could brake the channel's halt: only the job is missing.
    ON_CALL(axis, getErrorStopDeceleration()).WillByDefault(Return(1000.0));
    auto* const channel = new RefValueChain::SlaveChannel(axis, *group, table, jobs);
    try {
        channel->initialze();
        ADD_FAILURE() << "no exception";
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        // The text is compared because it tells this failure from the refusal for a missing ramp,
        // which throws the same exception type.
        EXPECT_STREQ("Cannot create slave channel job", e.what());
    }
    EXPECT_TRUE(group->getSlaveChannels().empty());
    // So a later start names the missing slave, not the missing job.
    try {
        group->start();
        ADD_FAILURE() << "no exception";
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        // 103 is also what a group that never had a slave channel answers to a start.
        EXPECT_EQ(103, e.getErrorNumber());
    }
    delete channel;
    // The failed channel still held its entry in the handle table until it was deleted; the one
    // left is the group's, which goes with the group.
    EXPECT_EQ(1U, table.size());
    delete group;
    EXPECT_EQ(0U, table.size());
}

} // namespace ZV_TEST_FILE_NAMESPACE
