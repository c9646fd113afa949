/*
 * Covers how a coordinate axis changes between its virtual stand-by drive and a real one.
 * Connecting first checks the drive, the axis state and existing connections, then lets the
 * stand-by drive go and passes the new drive its event listener, the scaler block and the modulo
 * period, and the axis context learns of it too. A disconnect, a deletion notice or a drive that
 * left by itself leads back to the stand-by drive, so the axis has a drive at all times. The
 * fixtures build one axis from its parts, and fake drives remember what they were told. Several
 * tests also check that the change is made under the axis lock and that the lock is free
 * afterwards.
 */
#include "RefValueChain/Axis/CoordinateAxisDriveConnection.hpp"
#include "common/TestFileScope.hpp"

#include "Os/testing/OsTestHooks.hpp"
#include "RefValueChain/Axis/AxisContextTestSupport.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "fakes/FakeAxisSpecificDevice.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using AxisTestSupport::isLockFreeForOtherTasks;
using AxisTestSupport::LockProbe;
using AxisTestSupport::TestAxisInternalContext;
using AxisTestSupport::TestBus;
using AxisTestSupport::thrownBy;
using RefValueChain::AxisException;
using RefValueChain::CoordinateAxisDriveConnection;
using State = RefValueChain::Axis::PlcOpen::State;
using ::testing::_;
using ::testing::AnyNumber;
using ::testing::NiceMock;
using ::testing::Return;

// A drive of the device layer that keeps its connection, enable and scaler-block flags.
class Drive : public NiceMock<Fakes::FakeAxisSpecificDrive> {
public:
    Drive()
    {
        // The defaults answer from the flags below, and connecting or disconnecting changes those
        // flags, so the drive's later answers follow from what the axis did to it.
        ON_CALL(*this, isConnectedToAxis()).WillByDefault([this] { return connected; });
        ON_CALL(*this, connectToAxis(_)).WillByDefault([this](DeviceAPI::CallBackOfDeviceEventsIf* l) {
            connected = true;
            listener = l;
        });
        ON_CALL(*this, disconnectFromAxis()).WillByDefault([this] {
            connected = false;
            listener = nullptr;
        });
        ON_CALL(*this, isEnabled()).WillByDefault([this] { return enabled; });
        ON_CALL(*this, isCommunicationToDeviceLost()).WillByDefault([this] { return communicationLost; });
        ON_CALL(*this, setScalerParameterChangeBlock(_)).WillByDefault([this](bool block) { scalerBlocked = block; });
    }

    bool connected = false;
    bool enabled = false;
    bool communicationLost = false;
    bool scalerBlocked = false;
    // Set only between connecting and disconnecting. Tests use it to send device events to the
    // axis the way a real drive would.
    DeviceAPI::CallBackOfDeviceEventsIf* listener = nullptr;
};

// One coordinate axis's parts around its drive connection.
struct AxisParts {
    AxisParts()
    {
        context.baseClassInit(&coordinator, new RefValueChain::AxisModeControl(verifier));
    }
    // Kept apart from the constructor because building the connection already reports the stand-by
    // drive to the context, and a test may want to set an expectation for that first.
    void build() { connection = std::make_unique<CoordinateAxisDriveConnection>(nullptr, context, coordinator, counter,
                                                                                Os::OsFacade::getOsInterface()); }

    // The order of the members matters: the context is initialised with the bus and the verifier,
    // and the connection, declared last, is destroyed before the parts it was given.
    TestBus bus;
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    NiceMock<Fakes::FakeAxisMotionCoordinator> coordinator;
    NiceMock<TestAxisInternalContext> context{&bus, verifier};
    RefValueChain::Axis::AxisSynchronousMotionReferenceCounter counter;
    std::unique_ptr<CoordinateAxisDriveConnection> connection;
};

class CoordinateAxisDriveConnectionTest : public ::testing::Test {
protected:
    CoordinateAxisDriveConnectionTest() { parts.build(); }
    // Removes injected lock failures that were not used up, so they cannot hit a later test.
    ~CoordinateAxisDriveConnectionTest() override { Os::testing::clearMutexFailures(); }

    CoordinateAxisDriveConnection& connection() { return *parts.connection; }

    // The full state without a real drive: handle 0, not connected as seen from outside, and the
    // virtual drive returned as device and drive, itself connected to the axis.
    void expectOnStandbyDrive()
    {
        EXPECT_FALSE(connection().isAxisDeviceConnected());
        EXPECT_EQ(connection().getConnectedDeviceHandle(), 0u);
        EXPECT_EQ(connection().getConnectedDevice(), &connection().getVirtualDrive());
        EXPECT_EQ(connection().getConnectedDrive(), &connection().getVirtualDrive());
        EXPECT_TRUE(connection().getVirtualDrive().isConnectedToAxis());
    }

    AxisParts parts;
    Drive drive;
};

TEST(CoordinateAxisDriveConnection, ANewAxisWorksOnItsStandbyDrive)
{
    AxisParts parts;
    DeviceAPI::Drives::AxisSpecificDriveIf* told = nullptr;
    EXPECT_CALL(parts.context, setConnectedDrive(_)).WillOnce([&](DeviceAPI::Drives::AxisSpecificDriveIf* drive) {
        told = drive;
    });
    parts.build();
    // Compared only now, because the virtual drive belongs to the connection, which did not exist
    // when the expectation was set.
    EXPECT_EQ(told, &parts.connection->getVirtualDrive());

    EXPECT_FALSE(parts.connection->isAxisDeviceConnected());
    EXPECT_EQ(parts.connection->getConnectedDeviceHandle(), 0u);
    EXPECT_EQ(parts.connection->getConnectedDevice(), &parts.connection->getVirtualDrive());
    EXPECT_TRUE(parts.connection->getVirtualDrive().isConnectedToAxis());
    // An axis with no real drive still has valid movement values.
    EXPECT_TRUE(parts.connection->areMovementValuesValid());
}

// Axis settings and the period the drive should get: 360.0 for a modulo axis, and 0.0 for any
// other even if the coordinator names a period of 360.0.
struct RangeCase {
    bool modulo;
    double period;
    double expected;
};

class ConnectToRange : public CoordinateAxisDriveConnectionTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ConnectToRange, TakesTheDriveAndTellsEveryPartOfTheAxis)
{
    ON_CALL(parts.coordinator, isModulo()).WillByDefault(Return(GetParam().modulo));
    ON_CALL(parts.coordinator, getModuloPeriod()).WillByDefault(Return(GetParam().period));
    EXPECT_CALL(parts.context, setConnectedDrive(&drive));
    // No follower is registered in this fixture, so the new drive is told that it is not blocked.
    EXPECT_CALL(drive, setScalerParameterChangeBlock(false));
    EXPECT_CALL(drive, setModuloPeriod(GetParam().expected));

    connection().connectDevice(&drive, 5);

    EXPECT_TRUE(connection().isAxisDeviceConnected());
    EXPECT_EQ(connection().getConnectedDeviceHandle(), 5u);
    EXPECT_EQ(connection().getConnectedDevice(), &drive);
    EXPECT_TRUE(drive.connected);
    EXPECT_EQ(drive.listener, &connection().getDriveEventListener());
    EXPECT_FALSE(connection().getVirtualDrive().isConnectedToAxis());
    // A lock left held here would stop the axis's next cycle, which runs under it.
    EXPECT_TRUE(isLockFreeForOtherTasks(parts.context));
}

INSTANTIATE_TEST_SUITE_P(CoordinateAxisDriveConnection, ConnectToRange,
                         ::testing::Values(RangeCase{true, 360.0, 360.0}, RangeCase{false, 360.0, 0.0}));

// One refused connection: how to bring it about, and the code and text expected. The text matters
// because some reasons share a code, such as 31 for a connected axis and for a connected drive.
struct RefusalCase {
    std::string name;
    // Prepares the refused connection; returns the device to connect.
    std::function<DeviceAPI::AxisSpecificDeviceIf*(AxisParts&, Drive&, Drive&, Fakes::FakeAxisSpecificDevice&)> arrange;
    unsigned int resultCode;
    const char* message;
};

class ConnectRefused : public CoordinateAxisDriveConnectionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ConnectRefused, ChangesNothingAndLeavesTheLocksFree)
{
    const RefusalCase& c = GetParam();
    Drive firstDrive;
    NiceMock<Fakes::FakeAxisSpecificDevice> encoder;
    // Arranged before the state is recorded and before the expectation on the context is set,
    // because one case makes a valid connection of its own here.
    DeviceAPI::AxisSpecificDeviceIf* device = c.arrange(parts, drive, firstDrive, encoder);
    const bool wasConnected = connection().isAxisDeviceConnected();
    const unsigned int handleBefore = connection().getConnectedDeviceHandle();
    auto* const driveBefore = connection().getConnectedDrive();
    EXPECT_CALL(parts.context, setConnectedDrive(_)).Times(0);

    // The PLC binding catches the connection failures as one family.
    try {
        connection().connectDevice(device, 9);
        ADD_FAILURE() << "connection not refused";
    } catch (const RefValueChain::AxisException_ConnectDriveException& e) {
        EXPECT_EQ(static_cast<unsigned int>(e.getResultCode()), c.resultCode);
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(connection().isAxisDeviceConnected(), wasConnected);
    EXPECT_EQ(connection().getConnectedDeviceHandle(), handleBefore);
    EXPECT_EQ(connection().getConnectedDrive(), driveBefore);
    // The refused drive must not have been given this axis's listener, or its events would still
    // reach the axis.
    EXPECT_FALSE(drive.listener == &connection().getDriveEventListener());
    EXPECT_TRUE(isLockFreeForOtherTasks(parts.context));
    ::testing::Mock::VerifyAndClearExpectations(&parts.context);

    // The locks are free: a valid connection goes through afterwards.
    if (!wasConnected) {
        Drive valid;
        // Some cases leave the axis in Standstill or ErrorStop, and a connection is accepted only
        // in Disabled.
        parts.context.forceState(State::Disabled);
        connection().connectDevice(&valid, 3);
        EXPECT_EQ(connection().getConnectedDevice(), &valid);
    }
}

// The cases follow the checks: a device that is no drive is answered like a null pointer, a wrong
// drive type shares code 29 but has its own text, and after that come the enabled drive, the axis
// state and existing connections.
INSTANTIATE_TEST_SUITE_P(
    CoordinateAxisDriveConnection, ConnectRefused,
    ::testing::Values(
        RefusalCase{"NullDevice", [](AxisParts&, Drive&, Drive&, Fakes::FakeAxisSpecificDevice&)
                                      -> DeviceAPI::AxisSpecificDeviceIf* { return nullptr; },
                    29, "Device pointer given is nullptr"},
        RefusalCase{"Encoder",
                    [](AxisParts&, Drive&, Drive&, Fakes::FakeAxisSpecificDevice& encoder)
                        -> DeviceAPI::AxisSpecificDeviceIf* { return &encoder; },
                    29, "Device pointer given is nullptr"},
        RefusalCase{"NotOfTheDriveType",
                    [](AxisParts&, Drive& drive, Drive&, Fakes::FakeAxisSpecificDevice&)
                        -> DeviceAPI::AxisSpecificDeviceIf* {
                        ON_CALL(drive, getType()).WillByDefault(Return(3));
                        return &drive;
                    },
                    29, "Not a drive"},
        // The drive is checked before the axis.
        RefusalCase{"EnabledDriveOnAMovingAxis",
                    [](AxisParts& parts, Drive& drive, Drive&, Fakes::FakeAxisSpecificDevice&)
                        -> DeviceAPI::AxisSpecificDeviceIf* {
                        // Two reasons to refuse at once. Code 30 and not 24 shows which one is
                        // checked first.
                        drive.enabled = true;
                        parts.context.forceState(State::Standstill);
                        return &drive;
                    },
                    30, "Drive is already in enabled state"},
        RefusalCase{"AxisNotDisabled",
                    [](AxisParts& parts, Drive& drive, Drive&, Fakes::FakeAxisSpecificDevice&)
                        -> DeviceAPI::AxisSpecificDeviceIf* {
                        parts.context.forceState(State::ErrorStop);
                        return &drive;
                    },
                    24, "Axis is not in disabled state"},
        RefusalCase{"AxisAlreadyConnected",
                    [](AxisParts& parts, Drive& drive, Drive& first, Fakes::FakeAxisSpecificDevice&)
                        -> DeviceAPI::AxisSpecificDeviceIf* {
                        // This connection succeeds, and the refusal of the second drive must leave
                        // it in place with handle 1.
                        parts.connection->connectDevice(&first, 1);
                        return &drive;
                    },
                    31, "Axis is already connected"},
        RefusalCase{"DriveAlreadyConnected",
                    [](AxisParts&, Drive& drive, Drive&, Fakes::FakeAxisSpecificDevice&)
                        -> DeviceAPI::AxisSpecificDeviceIf* {
                        // Only the flag is set, as if another axis held the drive; this axis
                        // itself is still free.
                        drive.connected = true;
                        return &drive;
                    },
                    31, "Drive is already connected"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(CoordinateAxisDriveConnectionTest, OneDriveCannotServeTwoAxes)
{
    AxisParts other;
    other.build();
    connection().connectDevice(&drive, 4);

    // The second axis knows nothing of the first. It is the drive's own answer that it is
    // connected which makes the axis refuse.
    const AxisException e = thrownBy([&] { other.connection->connectDevice(&drive, 4); });
    EXPECT_STREQ(e.what(), "Drive is already connected");
    EXPECT_FALSE(other.connection->isAxisDeviceConnected());
    EXPECT_EQ(connection().getConnectedDevice(), &drive);
}

TEST_F(CoordinateAxisDriveConnectionTest, DisconnectGoesBackToTheStandbyDrive)
{
    // Registered before the connect, so the drive has to be blocked while it is being taken over.
    parts.counter.registerSynchronousMotion(RefValueChain::Axis::FollowType::Absolute);
    connection().connectDevice(&drive, 7);
    EXPECT_TRUE(drive.scalerBlocked) << "a master axis's new drive takes over the block";

    // Set only after the connect: with an expectation on this method, the earlier call with the
    // real drive would have counted as unexpected.
    EXPECT_CALL(parts.context, setConnectedDrive(&connection().getVirtualDrive()));
    connection().disconnectDevice();

    expectOnStandbyDrive();
    EXPECT_FALSE(drive.connected);
    // The block is lifted although the follower is still registered, as it belongs to the axis and
    // must not stay on a drive that has left it.
    EXPECT_FALSE(drive.scalerBlocked);
    EXPECT_TRUE(isLockFreeForOtherTasks(parts.context));
}

TEST_F(CoordinateAxisDriveConnectionTest, DisconnectOnTheStandbyDriveLeavesTheSameState)
{
    // Without a real drive a disconnect is no error.
    connection().disconnectDevice();
    expectOnStandbyDrive();
}

// A drive the device layer may delete the moment no axis holds it: every call on it after
// the axis let it go is a failure.
class DriveDeletedOnRelease : public Drive {
public:
    // These defaults replace those of the base class, since the one set last is used. Each reports
    // its call first, so a call made after the release is noticed.
    DriveDeletedOnRelease()
    {
        ON_CALL(*this, disconnectFromAxis()).WillByDefault([this] {
            touched("disconnectFromAxis");
            connected = false;
            listener = nullptr;
            // Set after the call was reported, so the release itself does not count as a call too
            // late.
            gone = true;
        });
        ON_CALL(*this, connectToAxis(_)).WillByDefault([this](DeviceAPI::CallBackOfDeviceEventsIf* l) {
            touched("connectToAxis");
            connected = true;
            listener = l;
        });
        ON_CALL(*this, isConnectedToAxis()).WillByDefault([this] {
            touched("isConnectedToAxis");
            return connected;
        });
        ON_CALL(*this, setScalerParameterChangeBlock(_)).WillByDefault([this](bool block) {
            touched("setScalerParameterChangeBlock");
            scalerBlocked = block;
        });
        ON_CALL(*this, setModuloPeriod(_)).WillByDefault([this](double) { touched("setModuloPeriod"); });
    }

    // Adds a failure without ending the test, so the output names every watched call that came too
    // late.
    void touched(const char* call) const
    {
        if (gone) {
            ADD_FAILURE() << call << " on a drive the axis had let go";
        }
    }

    bool gone = false;
};

TEST_F(CoordinateAxisDriveConnectionTest, TheAxisUndoesItsScalerBlockBeforeItLetsTheDriveGo)
{
    using RefValueChain::Axis::FollowType;
    const struct {
        const char* how;
        bool master;
        bool byDeletionNotice;
    } cases[] = {
        {"disconnected by the PLC", false, false},
        {"disconnected by the PLC, the axis a master", true, false},
        {"the drive's deletion noticed, the axis a master", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A new drive in each round, because nothing sets gone back.
        DriveDeletedOnRelease released;
        if (c.master) {
            parts.counter.registerSynchronousMotion(FollowType::Absolute);
        }
        connection().connectDevice(&released, 7);
        EXPECT_EQ(released.scalerBlocked, c.master);
        if (c.byDeletionNotice) {
            // The event comes through the listener the axis gave the drive, which is the path a
            // real deletion takes. The axis lets the drive go within this call, which also clears
            // the listener.
            released.listener->noticeDeviceWillBeDeleted(released);
        } else {
            connection().disconnectDevice();
        }
        EXPECT_TRUE(released.gone);
        // Together with the check for late calls this proves the order: the block was lifted, and
        // it was lifted before the release.
        EXPECT_FALSE(released.scalerBlocked) << "the block stays on a drive let go";
        expectOnStandbyDrive();
        if (c.master) {
            // Takes the follower away again, so the next round starts with a count of zero and
            // sets its own.
            parts.counter.deregisterSynchronousMotion(FollowType::Absolute);
        }
    }
}

TEST_F(CoordinateAxisDriveConnectionTest, ADriveThatLeftTheAxisIsDisconnectedBeforeTheCycle)
{
    connection().connectDevice(&drive, 7);
    // The drive still says it is connected, so nothing must change.
    connection().disconnectIfDriveLeftAxis();
    EXPECT_EQ(connection().getConnectedDevice(), &drive);

    // The drive leaves without telling the axis, so only this check before the cycle can find out.
    drive.connected = false;
    connection().disconnectIfDriveLeftAxis();
    expectOnStandbyDrive();

    // The stand-by drive is never checked that way.
    connection().getVirtualDrive().disconnectFromAxis();
    connection().disconnectIfDriveLeftAxis();
    // Still unconnected, so the check neither treated it as a drive that had left nor connected it
    // again.
    EXPECT_FALSE(connection().getVirtualDrive().isConnectedToAxis());
}

TEST_F(CoordinateAxisDriveConnectionTest, TheDriveTellsItsDeletionAndItsScaling)
{
    connection().connectDevice(&drive, 7);
    ASSERT_NE(drive.listener, nullptr);

    // Changed scaling takes the homed state from the axis, while the drive stays connected.
    EXPECT_CALL(parts.coordinator, setHomedState(false));
    drive.listener->noticeScalerParameterChanged();
    EXPECT_EQ(connection().getConnectedDevice(), &drive);

    // The deletion of a drive the axis no longer works with lets go of nothing.
    Drive other;
    // The notice carries the device it is about, and the axis compares it with its own drive
    // before letting go.
    drive.listener->noticeDeviceWillBeDeleted(other);
    EXPECT_EQ(connection().getConnectedDevice(), &drive);

    drive.listener->noticeDeviceWillBeDeleted(drive);
    expectOnStandbyDrive();
}

TEST_F(CoordinateAxisDriveConnectionTest, MovementValuesAreInvalidWhileTheDriveIsLost)
{
    connection().connectDevice(&drive, 7);
    EXPECT_TRUE(connection().areMovementValuesValid());
    // The connection itself stays; only the movement values stop being valid.
    drive.communicationLost = true;
    EXPECT_FALSE(connection().areMovementValuesValid());
}

TEST_F(CoordinateAxisDriveConnectionTest, LockFailuresAreReported)
{
    // Two locks are involved, each failing with its own result. If either cannot be taken, the
    // axis must stay on its stand-by drive.
    Os::testing::injectMutexFailure("CoordinateAxis lock", Os::testing::MutexOperation::lock);
    AxisException e = thrownBy([&] { connection().connectDevice(&drive, 7); });
    EXPECT_EQ(e.getResultCode(), Cds::MotionInterfaceResults::Type{2});
    EXPECT_STREQ(e.what(), "takeAxisLock");
    expectOnStandbyDrive();

    Os::testing::injectMutexFailure("axis lock", Os::testing::MutexOperation::lock);
    // The connect gets past the lock that failed before, so the first failure left nothing behind.
    e = thrownBy([&] { connection().connectDevice(&drive, 7); });
    EXPECT_EQ(e.getResultCode(), Cds::MotionInterfaceResults::Type{71});
    expectOnStandbyDrive();

    // Giving the lock back comes after the change, so the caller gets an exception although the
    // drive is connected, and the connection stands.
    Os::testing::injectMutexFailure("CoordinateAxis lock", Os::testing::MutexOperation::unlock);
    e = thrownBy([&] { connection().connectDevice(&drive, 7); });
    EXPECT_STREQ(e.what(), "giveAxisLock");
    EXPECT_EQ(connection().getConnectedDevice(), &drive);

    // Neither lock is left held: disconnecting works.
    connection().disconnectDevice();
    expectOnStandbyDrive();
    EXPECT_TRUE(isLockFreeForOtherTasks(parts.context));
}

// The axis's cycle runs under the axis lock; a drive change must not happen in the middle
// of it.
TEST_F(CoordinateAxisDriveConnectionTest, TheDriveChangesUnderTheAxisLock)
{
    // Lives outside the callback because the probe is still waiting for the lock when the callback
    // returns, and it is asked again after the connect.
    std::unique_ptr<LockProbe> probe;
    // The context is told in the middle of the change, which gives the test a point at which to
    // look at the lock.
    EXPECT_CALL(parts.context, setConnectedDrive(&drive)).WillOnce([&](DeviceAPI::Drives::AxisSpecificDriveIf*) {
        probe = std::make_unique<LockProbe>(parts.context);
        // Not getting the lock within 100 ms is the expected outcome here: it shows that the
        // connect is holding it.
        EXPECT_FALSE(probe->acquiredWithin(std::chrono::milliseconds(100)));
    });
    connection().connectDevice(&drive, 7);
    // Ends the test if the callback never ran, as the next line would otherwise use a null
    // pointer.
    ASSERT_TRUE(probe);
    // The same waiting probe gets the lock once the connect has returned, so it was the connect
    // that held it up.
    EXPECT_TRUE(probe->acquiredWithin(TestCommon::StandingLimit));
}

} // namespace
