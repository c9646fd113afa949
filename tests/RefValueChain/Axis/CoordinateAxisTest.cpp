/*
 * Checks how a CoordinateAxis passes work to its motion coordinator, its internal context and the
 * drive connected to it. The shared fixture builds the axis, and the tests program the fake
 * coordinator, call the axis, then compare what axis and context report. Locking is tested from
 * inside the coordinator's callbacks, where a second task tries to get the axis lock. The last
 * test runs a monitor read and a drive deletion on two threads, with HeldDrive pausing the read
 * inside a drive query.
 */
#include "RefValueChain/Axis/CoordinateAxis.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/CoordinateAxisInternalContext.hpp"
#include "RefValueChain/AxisException.hpp"
#include "common/HeldCall.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"

#include "AxisContextTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using AxisTestSupport::TestBus;
using Result = Cds::MotionInterfaceResults::Type;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;

// A coordinate axis over the real coordinate context and a fake coordinator; the axis
// owns both.
class CoordinateAxisTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the axis already holds the context when init()
    // hands that context its coordinator and mode control.
    CoordinateAxisTest()
    {
        context->init(coordinator, new AxisModeControl(verifier));
    }

    TestBus bus;
    PositionInMovementRangeVerifierAdapter verifier;
    Axis::AxisSynchronousMotionReferenceCounter counter;
    // Declaration order matters: the context takes the addresses of bus and verifier, and the
    // axis, declared last, is destroyed first while bus, verifier and counter still exist. The raw
    // pointers stay usable in tests because the axis lives as long as the fixture.
    CoordinateAxisInternalContext* context = new CoordinateAxisInternalContext(
        Os::OsFacade::getOsInterface(), &bus, new Axis::AxisStateMachine(), &verifier);
    NiceMock<Fakes::FakeAxisMotionCoordinator>* coordinator = new NiceMock<Fakes::FakeAxisMotionCoordinator>();
    CoordinateAxis axis{context, coordinator, &counter, Os::OsFacade::getOsInterface()};
};

TEST_F(CoordinateAxisTest, NewAxisRunsOnItsVirtualDrive)
{
    EXPECT_EQ(axis.getMotionInterfaceType(), Axes::CoordinateAxis);
    // Having no device does not mean a null drive: the handle is 0, yet axis and context both
    // answer with the virtual drive.
    EXPECT_FALSE(axis.isAxisDeviceConnected());
    EXPECT_EQ(axis.getConnectedDeviceHandle(), 0u);
    EXPECT_EQ(axis.getConnectedDevice(), &axis.getVirtualDrive());
    EXPECT_EQ(context->getConnectedDrive(), &axis.getVirtualDrive());
    EXPECT_TRUE(axis.areMovementValuesValid());
}

TEST_F(CoordinateAxisTest, ConnectedDriveIsWhatTheContextWorksWith)
{
    NiceMock<Fakes::FakeAxisSpecificDrive> drive;
    axis.connectDevice(&drive, 17);
    EXPECT_EQ(axis.getConnectedDeviceHandle(), 17u);
    EXPECT_EQ(context->getConnectedDrive(), &drive);
    axis.disconnectDevice();
    EXPECT_EQ(axis.getConnectedDeviceHandle(), 0u);
    EXPECT_EQ(context->getConnectedDrive(), &axis.getVirtualDrive());
}

TEST_F(CoordinateAxisTest, SetHomedIsAnAbsolutePositionThatHomes)
{
    // No sequence is set up, so the two calls may come in either order; only their arguments and
    // that each comes once are fixed.
    EXPECT_CALL(*coordinator, setRelativePosition(5.0));
    EXPECT_CALL(*coordinator, setHomedState(true));
    axis.setHomed(5.0);
}

TEST_F(CoordinateAxisTest, ModuloPeriodActivatesTheRangeThenResetsTheMarkerAndTellsTheDrive)
{
    // The fake does not wrap positions itself, so the test plays both sides: 400 before the
    // activation, and 40 (400 - 360) set by the action during it.
    coordinator->verifiedMovementValues.position = 400.0;
    {
        // The sequence object only has to live while the expectations are created; they keep their
        // order for the call made after this block.
        InSequence order;
        EXPECT_CALL(*coordinator, activateMovementLimits(MovementLimitType::Modulo, 0.0, 360.0))
            .WillOnce([this](MovementLimitType::Type, double, double) {
                coordinator->verifiedMovementValues.position = 40.0;
            });
        EXPECT_CALL(*coordinator, resetSetposMarker());
    }
    axis.setMovementRangeWithModuloPeriod(360.0);
    // The virtual drive has to follow the jump of the axis position, 40 - 400 = -360, which here
    // is one period backwards.
    EXPECT_DOUBLE_EQ(axis.getVirtualDrive().getScaledPositionFeedback(), -360.0);
}

TEST_F(CoordinateAxisTest, PlcOperationsOnTheCycleRunUnderTheAxisLock)
{
    // Inside each operation another task tries to take the axis lock; it must not get it
    // before the operation has returned.
    std::optional<AxisTestSupport::LockProbe> probe;
    // Written by the callback and read after the operation.
    bool locked = false;
    auto checkLocked = [&] {
        // The probe is stored outside the callback because its attempt on the lock may still be
        // pending when the callback returns. With the lock held, each check waits the full 50 ms.
        probe.emplace(*context);
        locked = !probe->acquiredWithin(std::chrono::milliseconds(50));
    };
    auto expectLockedDuring = [&](const std::function<void()>& operation) {
        // Clearing the flag first makes an operation that never reaches the coordinator fail too,
        // instead of passing on the result of the one before.
        locked = false;
        operation();
        EXPECT_TRUE(locked);
        // Dropped only after the operation has returned, when a probe still waiting can get the
        // lock and finish.
        probe.reset();
    };
    // Default actions rather than expectations: how often a call comes is left open, and the flag
    // shows whether it came at all. The movement lock calls arrive at the coordinator as the stop
    // job flag calls.
    ON_CALL(*coordinator, setErrorStopRamp(_, _)).WillByDefault([&](double, double) { checkLocked(); });
    ON_CALL(*coordinator, addStopJobFbExecuteFlag()).WillByDefault([&] { checkLocked(); });
    ON_CALL(*coordinator, removeAddStopJobFbExecuteFlag()).WillByDefault([&] { checkLocked(); });
    ON_CALL(*coordinator, registerSynchronousMotion(_)).WillByDefault([&](Axis::FollowType) { checkLocked(); });
    ON_CALL(*coordinator, startPhasingJob(_, _)).WillByDefault([&](MotionJobIf*, AxisIf*) { checkLocked(); });
    ON_CALL(*coordinator, activateMovementLimits(_, _, _))
        .WillByDefault([&](MovementLimitType::Type, double, double) { checkLocked(); });

    expectLockedDuring([&] { axis.setErrorStopRamp(100.0, 0.0); });
    expectLockedDuring([&] { axis.addMovementLock(); });
    expectLockedDuring([&] { axis.removeMovementLock(); });
    expectLockedDuring([&] { axis.registerSynchronousMotion(Axis::FollowType{}); });
    // Null pointers are enough, since the fake's action ignores its arguments.
    expectLockedDuring([&] { axis.startPhasingJob(nullptr, nullptr); });
    expectLockedDuring([&] { axis.setMovementRangeLinearWithLimits(-1.0, 1.0); });
}

TEST_F(CoordinateAxisTest, RefusalsLeaveTheAxisLockFree)
{
    // The fake refuses whatever the values are. The exception starts inside the coordinator call,
    // which runs under the axis lock, so the lock must be given back while the exception passes
    // through the axis.
    ON_CALL(*coordinator, setErrorStopRamp(_, _)).WillByDefault([](double, double) {
        throw AxisException_NonPositiveDecThreshold("invalid error stop deceleration", 0);
    });
    EXPECT_THROW(axis.setErrorStopRamp(0.0, 1.0), AxisException_NonPositiveDecThreshold);
    EXPECT_THROW(axis.setBus(&bus), AxisException_NotSupportedWithFeedbackAxis);
    EXPECT_THROW(axis.convertPositionToIncrements(1.0), AxisException_NotSupportedWithFeedbackAxis);
    EXPECT_THROW(axis.convertIncrementsToPosition(1), AxisException_NotSupportedWithFeedbackAxis);
    // Asked once after all four refusals, so a lock kept by one of them shows up here.
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(*context));
}

TEST_F(CoordinateAxisTest, ApplicationStopPutsAMovingAxisIntoErrorStop)
{
    // A disabled axis ignores the stop: its state stays Disabled and no error id is set.
    axis.reactOnPlcApplicationStop(Util::Handle<AxisIf>(5));
    EXPECT_EQ(axis.getCurrentStateEnum(), Axis::PlcOpen::State::Disabled);
    EXPECT_EQ(axis.getAxisErrorID(), Result{0});

    // Forces the state directly, so no motion job has to be started first.
    context->getAxisStateMachine()->changeStateByEnumWithoutCheck(Axis::PlcOpen::State::DiscreteMotion);
    // The same id, 77, must reach the coordinator with the error job and be reported by the axis
    // afterwards.
    EXPECT_CALL(*coordinator, terminateJobChainAndAddErrorJob(_, Result{77}, Cds::MotionInterfaceErrorSource::PlcApplication));
    axis.reactOnPlcApplicationStop(Util::Handle<AxisIf>(5));
    EXPECT_EQ(axis.getCurrentStateEnum(), Axis::PlcOpen::State::ErrorStop);
    EXPECT_EQ(axis.getAxisErrorID(), Result{77});
}

// A drive of the device layer whose two queries made outside the axis lock (whether its
// values hold, whether it is still connected to the axis) the test can hold inside it. It
// reports a query that leaves it after the device layer has deleted it.
class HeldDrive : public NiceMock<Fakes::FakeAxisSpecificDrive> {
public:
    HeldDrive()
    {
        // Keeps the listener the axis passes in, so that the test can later send the deletion
        // notice in place of the device layer.
        ON_CALL(*this, connectToAxis(_)).WillByDefault([this](DeviceAPI::CallBackOfDeviceEventsIf* l) {
            connected = true;
            listener = l;
        });
        ON_CALL(*this, disconnectFromAxis()).WillByDefault([this] { connected = false; });
        ON_CALL(*this, isConnectedToAxis()).WillByDefault([this] {
            // Just one of the two queries is held per run; the other goes straight through.
            if (holdConnectionQuery) {
                held.passThrough();
            }
            // Checked after the hold, so a deletion that happened while the query was paused is
            // noticed.
            leave("isConnectedToAxis");
            return connected.load();
        });
        ON_CALL(*this, isCommunicationToDeviceLost()).WillByDefault([this] {
            if (!holdConnectionQuery) {
                held.passThrough();
            }
            leave("isCommunicationToDeviceLost");
            return false;
        });
    }

    // The deletion is only a flag and the object itself stays alive, so a wrong order becomes a
    // test failure instead of an access to freed memory.
    void leave(const char* query) const
    {
        if (deleted) {
            ADD_FAILURE() << query << " left a drive that was deleted meanwhile";
        }
    }

    TestSupport::HeldCall held;
    // A plain bool will do because it is set before the threads start, while the two flags below
    // are atomic because both tasks may touch them.
    bool holdConnectionQuery = false;
    std::atomic<bool> connected{false};
    std::atomic<bool> deleted{false};
    DeviceAPI::CallBackOfDeviceEventsIf* listener = nullptr;
};

// A PLC task reads a movement monitor of the axis: the read calculates the axis for the
// cycle and asks it whether its drive left it and whether its values hold. Meanwhile the
// motion task tells the axis that the drive is deleted, and deletes it once the notice
// returns. The drive is left to its deletion only after the read has left it.
TEST_F(CoordinateAxisTest, AMonitorReadOnAnotherTaskNeverMeetsADeletedDrive)
{
    using namespace std::chrono_literals;
    const struct {
        const char* held;
        bool connectionQuery;
    } cases[] = {{"in the query whether its values hold", false}, {"in the query whether it left the axis", true}};
    // Counts on across the cases because they share one axis: the first calculates cycle 1, the
    // second cycle 2.
    unsigned int cycle = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        HeldDrive drive;
        drive.holdConnectionQuery = c.connectionQuery;
        axis.connectDevice(&drive, 7);
        ASSERT_NE(drive.listener, nullptr);
        // The axis has its cycle: the read asks only its two questions.
        axis.performCyclicCalculation(0.001, ++cycle);
        AxisMovementMonitor monitor;
        monitor.connectToMaster(&axis);

        // Armed only after connecting and calculating, so that drive queries made by those steps
        // on the test thread are not the ones held.
        drive.held.arm();
        std::thread plcTask([&] { (void)monitor.getCurrentVelocityAfterUpdate(0.001, cycle); });
        const bool inside = drive.held.waitUntilInside();
        // Not a fatal assertion: returning early would destroy a running std::thread, which
        // terminates the program.
        EXPECT_TRUE(inside) << "the read never asked the drive";
        std::atomic<bool> letGo{false};
        std::thread motionTask([&] {
            drive.listener->noticeDeviceWillBeDeleted(drive);
            letGo = true;
            drive.deleted = true;
        });
        // Gives the motion task time to get through the notice if nothing holds it back. Should
        // the notice return later but still before the query ends, leave() reports it.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(letGo.load()) << "the drive was left to its deletion while the read was in it";
        // The release must come before the joins: the read waits for it, and the notice waits for
        // the read, so joining first would hang.
        drive.held.release();
        plcTask.join();
        motionTask.join();
        EXPECT_TRUE(letGo.load());
        // The notice alone must bring axis and context back to the virtual drive, without a call
        // to disconnectDevice(); the next case then connects a new drive.
        EXPECT_EQ(axis.getConnectedDevice(), &axis.getVirtualDrive());
        EXPECT_EQ(context->getConnectedDrive(), &axis.getVirtualDrive());
    }
}

} // namespace
