/*
 * Drives a monitor that follows a master axis, with a fake axis as the master. Connecting copies
 * the master's movement values. After that, each later cycle counter makes the monitor calculate
 * the master once and add the master's last position step to a position of its own, while velocity
 * and acceleration are taken as the master has them. The fake's step is 5.0, so an expected
 * position tells how many cycles were followed: 115.0 is the start of 100.0 plus three steps.
 * Without a connection the cyclic calculation does nothing, so the tests connect first.
 */
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeMotionJob.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisMovementMonitor;
using RefValueChain::MotionJobType;
using RefValueChain::Axis::PlcOpen::State;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

class AxisMovementMonitorTest : public ::testing::Test {
protected:
    AxisMovementMonitorTest()
    {
        // The tests read these back as position 100, velocity 10, acceleration 1 and time stamp
        // 40.
        master.movementValues = RefValueChain::Physics::MovementValues(100.0, 10.0, 1.0, 3.0, 40U);
        // Reads the member at each call, whereas Return(step) would fix the value at set-up.
        ON_CALL(master, getPositionDifferenceInLastRealTimeCycle()).WillByDefault([this] { return step; });
        ON_CALL(master, getActiveJob()).WillByDefault(Return(&activeJob));
    }

    NiceMock<Fakes::FakeAxis> master;
    NiceMock<Fakes::FakeMotionJob> activeJob;
    double step = 5.0;
    // Declared last, so it is destroyed first, while the master and the job it may still point to
    // exist.
    AxisMovementMonitor monitor;
};

TEST_F(AxisMovementMonitorTest, ConnectTakesOverTheMastersValuesOnce)
{
    monitor.connectToMaster(&master);
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_EQ(monitor.getCurrentPosition(), 100.0);
    EXPECT_EQ(monitor.getCurrentVelocity(), 10.0);
    EXPECT_EQ(monitor.getCurrentMovementValues().timeStamp, 40U);
    EXPECT_EQ(monitor.getResult(), 0U);

    // A second connect must be ignored: the position stays 100.0 instead of becoming -7.0, and the
    // cycle goes to the first master with unchanged arguments.
    NiceMock<Fakes::FakeAxis> other;
    other.movementValues.position = -7.0;
    monitor.connectToMaster(&other);
    EXPECT_EQ(monitor.getCurrentPosition(), 100.0);
    EXPECT_CALL(master, performCyclicCalculation(0.001, 1U));
    EXPECT_CALL(other, performCyclicCalculation(_, _)).Times(0);
    monitor.performCyclicCalculation(0.001, 1U);
}

TEST_F(AxisMovementMonitorTest, ConnectWithoutAxisIsAnError)
{
    // A null axis does not throw. It is reported through the result 101 and the error flag, and
    // the monitor stays unconnected.
    monitor.connectToMaster(nullptr);
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_EQ(monitor.getResult(), 101U);
    EXPECT_TRUE(monitor.getError());
}

TEST_F(AxisMovementMonitorTest, OwnPositionMovesOnWithTheMaster)
{
    monitor.connectToMaster(&master);
    // With false the value replaces the position: 100.0 becomes 0.0, and the update adds the step
    // to give 5.0.
    monitor.setPosition(false, 0.0);
    master.movementValues.velocity = 12.0;
    master.movementValues.acceleration = -2.0;
    // The getter runs the calculation for the given counter before it answers, so no separate
    // cyclic call is needed.
    EXPECT_EQ(monitor.getCurrentPositionAfterUpdate(0.001, 41U), 5.0);
    EXPECT_EQ(monitor.getCurrentVelocity(), 12.0);
    EXPECT_EQ(monitor.getCurrentAcceleration(), -2.0);
    EXPECT_EQ(monitor.getCurrentMovementValues().torque, 0.0);

    // With true the value is added to the present position: 5.0 + 1.5 = 6.5, and the next step
    // makes it 11.5.
    monitor.setPosition(true, 1.5);
    EXPECT_EQ(monitor.getCurrentPositionAfterUpdate(0.001, 42U), 11.5);
}

// The motion task may skip cycles (economic mode processes every second one): a later
// counter always counts, only the same or an earlier one is left out.
TEST_F(AxisMovementMonitorTest, UpdatesOncePerCycleCounterAndOnlyForALaterOne)
{
    // Connected without a counter, so the first calculation accepts 10 although the time stamp
    // taken over from the master is 40.
    monitor.connectToMaster(&master);
    EXPECT_CALL(master, performCyclicCalculation(_, _)).Times(4);
    monitor.performCyclicCalculation(0.001, 10U);   // first after connecting: any counter
    monitor.performCyclicCalculation(0.001, 10U);   // same counter: nothing
    monitor.performCyclicCalculation(0.001, 11U);
    monitor.performCyclicCalculation(0.001, 13U);   // jumped by 2: followed
    monitor.performCyclicCalculation(0.001, 12U);   // earlier: nothing
    monitor.performCyclicCalculation(0.001, 15U);
    // Counters 10, 11, 13 and 15 were followed: 100 + 4 * 5 = 120. A jump of two adds the master's
    // step once, not twice.
    EXPECT_EQ(monitor.getCurrentPosition(), 120.0);
    EXPECT_EQ(monitor.getCurrentMovementValues().timeStamp, 15U);
}

// Connected between two cycles, after the kernel calculated cycle 40: the values taken over
// are those of cycle 40, so that cycle is done for the monitor and its master alike.
TEST_F(AxisMovementMonitorTest, ConnectedAfterACycleTheMonitorUpdatesFromTheNextOneOn)
{
    monitor.connectToMaster(&master, 40U);
    EXPECT_EQ(monitor.getCurrentMovementValues().timeStamp, 40U);
    // Verified and cleared before the next expectation, so zero calls holds for cycles 40 and 39
    // only, while cycle 41 has to reach the master.
    EXPECT_CALL(master, performCyclicCalculation(_, _)).Times(0);
    EXPECT_EQ(monitor.getCurrentPositionAfterUpdate(0.001, 40U), 100.0);
    EXPECT_EQ(monitor.getCurrentVelocityAfterUpdate(0.001, 39U), 10.0);
    ::testing::Mock::VerifyAndClearExpectations(&master);

    EXPECT_CALL(master, performCyclicCalculation(0.001, 41U));
    EXPECT_EQ(monitor.getCurrentPositionAfterUpdate(0.001, 41U), 105.0);
}

TEST_F(AxisMovementMonitorTest, ConnectingAfterACycleKeepsTheRulesOfAConnect)
{
    monitor.connectToMaster(nullptr, 40U);
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_EQ(monitor.getResult(), 101U);

    // The refused null connect leaves nothing behind that would stop a valid one.
    monitor.connectToMaster(&master, 40U);
    // Moves the monitor off the master's 100.0, so a repeated connect that copied either axis's
    // position would show.
    monitor.setPosition(false, 0.0);
    NiceMock<Fakes::FakeAxis> other;
    other.movementValues.position = -7.0;
    monitor.connectToMaster(&other, 45U);   // already connected: ignored
    EXPECT_EQ(monitor.getCurrentPosition(), 0.0);
    EXPECT_EQ(monitor.getCurrentMovementValues().timeStamp, 40U);
    EXPECT_CALL(other, performCyclicCalculation(_, _)).Times(0);
    // Counter 41 lies after 40 but before 45. Had the ignored connect stored its counter, this
    // cycle would be left out and the position would stay 0.0.
    EXPECT_EQ(monitor.getCurrentPositionAfterUpdate(0.001, 41U), 5.0);
}

TEST_F(AxisMovementMonitorTest, FollowsOnWhereTheCycleCounterWraps)
{
    monitor.connectToMaster(&master);
    EXPECT_CALL(master, performCyclicCalculation(_, _)).Times(3);
    // Later and earlier are meant modulo 2^32: from 0xFFFFFFFE to 0 is two ahead, from 0 to
    // 0xFFFFFFFF is one back. A plain greater-than would leave out 0 and stop following at the
    // wrap. Three followed counters give 100 + 3 * 5 = 115.
    monitor.performCyclicCalculation(0.001, 0xFFFFFFFEU);
    monitor.performCyclicCalculation(0.001, 0U);
    monitor.performCyclicCalculation(0.001, 0xFFFFFFFFU); // earlier than 0 after the wrap
    monitor.performCyclicCalculation(0.001, 2U);
    EXPECT_EQ(monitor.getCurrentPosition(), 115.0);
    EXPECT_EQ(monitor.getCurrentMovementValues().timeStamp, 2U);
}

TEST_F(AxisMovementMonitorTest, AMonitorOfADeletedAxisIsDisconnectedAndReports101)
{
    NiceMock<Fakes::FakeAxis> other;
    monitor.connectToMaster(&master);
    // A deletion notice for an axis the monitor does not follow must leave the connection alone.
    monitor.reactOnDeletionOfAxis(other);
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_EQ(monitor.getResult(), 0U);

    monitor.reactOnDeletionOfAxis(master);
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_EQ(monitor.getResult(), 101U);
    EXPECT_TRUE(monitor.getError());
    // After the notice the master may no longer exist, so a cycle must not reach it.
    EXPECT_CALL(master, performCyclicCalculation(_, _)).Times(0);
    monitor.performCyclicCalculation(0.001, 1U);
}

// While the master's values are not valid the monitor adds none of its steps and stands with
// 88, an error; once they are valid again it moves on from where it stood with 0.
TEST_F(AxisMovementMonitorTest, WhileTheMastersValuesAreNotValidTheMonitorStandsAndSaysSo)
{
    monitor.connectToMaster(&master);
    bool valid = false;
    // Answers with the local flag as it stands at each call, so one assignment further down makes
    // the master valid again.
    ON_CALL(master, areMovementValuesValid()).WillByDefault([&] { return valid; });
    // Differs from the 10.0 taken over at the connect, so neither the old nor the new velocity can
    // pass for the 0.0 expected while the values are invalid.
    master.movementValues.velocity = 99.0;
    for (unsigned int cycle = 1; cycle <= 2; ++cycle) {
        monitor.performCyclicCalculation(0.001, cycle);
        EXPECT_EQ(monitor.getCurrentPosition(), 100.0);
        EXPECT_EQ(monitor.getCurrentVelocity(), 0.0);
        EXPECT_EQ(monitor.getCurrentAcceleration(), 0.0);
        // The time stamp advances even while the monitor stands, so these cycles count as done.
        EXPECT_EQ(monitor.getCurrentMovementValues().timeStamp, cycle);
        EXPECT_EQ(monitor.getResult(), 88U);
        EXPECT_TRUE(monitor.getError());
    }
    valid = true;
    monitor.performCyclicCalculation(0.001, 3U);
    // 105.0, not 115.0: the steps of the two invalid cycles are not made up later.
    EXPECT_EQ(monitor.getCurrentPosition(), 105.0);
    EXPECT_EQ(monitor.getCurrentVelocity(), 99.0);
    EXPECT_EQ(monitor.getResult(), 0U);
    EXPECT_FALSE(monitor.getError());
}

// A master in Homing is followed unless its drive does the homing itself.
TEST_F(AxisMovementMonitorTest, MasterHomedByItsDriveIsACondition)
{
    struct Case {
        MotionJobType::Type jobType;
        bool followed;
    };
    const std::vector<Case> cases = {
        {MotionJobType::DriveBasedHoming, false},
        {MotionJobType::ControllerBasedHomingDigitalInput, true},
        {MotionJobType::ControllerBasedHomingTouchProbe, true},
        {MotionJobType::TorqueHoming, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned int>(c.jobType));
        // A new monitor for each case, so each one starts at 100.0 with no cycle calculated.
        AxisMovementMonitor probe;
        ON_CALL(master, getCurrentStateEnum()).WillByDefault(Return(State::Homing));
        ON_CALL(activeJob, getMotionJobType()).WillByDefault(Return(c.jobType));
        probe.connectToMaster(&master);
        probe.performCyclicCalculation(0.001, 1U);
        EXPECT_EQ(probe.checkIfDriveBasedHomingIsActiveOnMaster(), !c.followed);
        EXPECT_EQ(probe.getCurrentPosition(), c.followed ? 105.0 : 100.0);
        EXPECT_EQ(probe.getCurrentVelocity(), c.followed ? 10.0 : 0.0);
        EXPECT_EQ(probe.getCurrentAcceleration(), c.followed ? 1.0 : 0.0);
        EXPECT_EQ(probe.getResult(), c.followed ? 0U : 117U);
        // Result 117 comes without the error flag, unlike 88 for invalid values: the monitor
        // stands still, but this is a condition and not an error.
        EXPECT_FALSE(probe.getError());
    }
}

TEST_F(AxisMovementMonitorTest, DisconnectZeroesTheMovementButKeepsResultAndTimeStamp)
{
    monitor.connectToMaster(&master);
    monitor.performCyclicCalculation(0.001, 41U);
    monitor.disconnectFromMaster();
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_EQ(monitor.getCurrentPosition(), 0.0);
    EXPECT_EQ(monitor.getCurrentVelocity(), 0.0);
    EXPECT_EQ(monitor.getCurrentAcceleration(), 0.0);
    // The movement goes to zero, but the time stamp keeps the last calculated cycle.
    EXPECT_EQ(monitor.getCurrentMovementValues().timeStamp, 41U);

    // Unconnected: the calculation does nothing.
    EXPECT_EQ(monitor.getCurrentPositionAfterUpdate(0.001, 42U), 0.0);
    EXPECT_EQ(monitor.getCurrentMovementValues().timeStamp, 41U);
}

TEST_F(AxisMovementMonitorTest, MasterQueriesAreNotOffered)
{
    // Calls the monitor inherits from the axis interface but refuses. They are kept as functions
    // so that one loop can check text and result code of each refusal.
    const std::vector<std::function<void()>> queries = {
        [&] { (void)monitor.areMovementValuesValid(); },
        [&] { (void)monitor.getSuperimposedMovementValues(); },
        [&] { (void)monitor.getPositionChangeSeenByAxis(); },
        [&] { (void)monitor.getPositionDifferenceInLastRealTimeCycle(); },
    };
    for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            queries[i]();
            // Does not end the test, so the remaining queries are still tried.
            ADD_FAILURE() << "expected a refusal";
        } catch (const RefValueChain::RefPosGeneratorException& e) {
            EXPECT_STREQ(e.what(), "not implemented");
            EXPECT_EQ(e.getResultCode(), 1U);
        }
    }
}

} // namespace
