/*
 * Checks how a device combines its working mode, bus aspect and motion aspect, using fakes whose
 * fields a test sets before a call and reads after it. The fixture hands a heap-allocated aspect
 * to the device, which owns it from then on, so the fixture's raw pointer serves only for
 * scripting and inspection. Refused calls are told apart by the result code or type of the thrown
 * exception. The order of calls matters: a bus device starts simulated and serves actual values
 * only once adaptWorkingMode has made the desired mode current.
 */
#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticsRecordFixture.hpp"
#include "Support/DiagnosticsRecord.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakeDeviceFactory.hpp"
#include "fakes/FakeMotionAspect.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::DeviceApiException;
using DeviceAPI::WorkingMode;
using Fakes::FakeDeviceBusAspect;

// Makes a refusal comparable as a number: 0 means the call returned normally, so an expected code
// must differ from 0. Exceptions of unrelated types pass through and fail the test.
std::int32_t codeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DeviceApiException& e) {
        return e.getResultCode();
    }
    return 0;
}

// A bus device with a motion aspect, as a drive is.
class BusDeviceWithMotion : public DeviceAPI::BusDevice {
public:
    explicit BusDeviceWithMotion(DeviceAPI::DeviceBusAspectIf* aspect) : BusDevice(aspect)
    {
        // The body runs after the base and the members are constructed, so the pointer refers to a
        // finished motion object. The base constructor could not have been given it.
        motionAspect = &motion;
    }
    Fakes::FakeMotionAspect motion;
};

class BusDeviceTest : public ::testing::Test {
protected:
    // Not deleted here, because the device takes ownership. It must stay declared before the
    // device: members are initialised in declaration order, and the device's initialiser reads
    // this pointer.
    FakeDeviceBusAspect* aspect = new FakeDeviceBusAspect();
    BusDeviceWithMotion device{aspect};
};

TEST_F(BusDeviceTest, WorkingModesStartDesiredActivatedCurrentSimulated)
{
    EXPECT_EQ(device.getDesiredWorkingMode(), WorkingMode::Activated);
    EXPECT_EQ(device.getCurrentWorkingMode(), WorkingMode::Simulated);
    device.setDesiredWorkingMode(WorkingMode::Simulated);
    EXPECT_EQ(device.getCurrentWorkingMode(), WorkingMode::Simulated);
    EXPECT_EQ(aspect->setCurrentWorkingModeCalls.load(), 0u) << "setting the wish tells nobody";
    device.setDesiredWorkingMode(WorkingMode::Activated);
    // Only this call turns the wish into the current mode and passes it to the aspect.
    device.adaptWorkingMode();
    EXPECT_EQ(device.getCurrentWorkingMode(), WorkingMode::Activated);
    EXPECT_EQ(aspect->currentWorkingMode.load(), WorkingMode::Activated) << "the aspect learns the new mode";
    // The reset drops the current mode but keeps the wish, as the last expectation shows.
    device.resetCurrentWorkingMode();
    EXPECT_EQ(device.getCurrentWorkingMode(), WorkingMode::Simulated);
    EXPECT_EQ(aspect->currentWorkingMode.load(), WorkingMode::Simulated);
    EXPECT_EQ(device.getDesiredWorkingMode(), WorkingMode::Activated);
}

TEST_F(BusDeviceTest, ActualValuesNeedAnOperationalBusAnActivatedModeAndAMotionAspect)
{
    device.motion.scaledPositionInLimits = 12.5;
    device.motion.scaledVelocity = -3.0;
    // The motion values are already set, and only adaptWorkingMode lies between these refusals and
    // the successful reads below, so -66 belongs to the mode that is not activated.
    EXPECT_EQ(codeOf([&] { (void)device.getActualPosition(); }), -66) << "before adaptWorkingMode";
    EXPECT_EQ(codeOf([&] { (void)device.getActualVelocity(); }), -66);
    device.adaptWorkingMode();
    EXPECT_DOUBLE_EQ(device.getActualPosition(), 12.5);
    EXPECT_DOUBLE_EQ(device.getActualVelocity(), -3.0);
    // The mode stays activated, so the changed answer, -76 instead of 12.5, comes from the bus
    // alone.
    aspect->busOperational = false;
    EXPECT_EQ(codeOf([&] { (void)device.getActualPosition(); }), -76);
    try {
        (void)device.getActualVelocity();
        ADD_FAILURE() << "no exception";
    } catch (const DeviceAPI::DeviceApiException_BusIsNotOperational& e) {
        EXPECT_STREQ(e.what(), "BusIsNotOperational");
    }

    DeviceAPI::BusDevice plain(new FakeDeviceBusAspect());
    // Activated first, so that the mode cannot be the reason for the refusal and the missing
    // motion aspect is what remains.
    plain.adaptWorkingMode();
    try {
        (void)plain.getActualVelocity();
        ADD_FAILURE() << "no exception";
    } catch (const DeviceAPI::DeviceApiException_DeviceNotAssociatedWithMotion& e) {
        EXPECT_EQ(e.getResultCode(), -77);
        EXPECT_STREQ(e.what(), "Device has no motion aspect");
    }
}

TEST(Device, ADeviceWithoutBusGivesItsPositionWhateverTheBusAndReportsNoBus)
{
    Fakes::FakeEncoderDevice encoder;
    encoder.motion().scaledPositionInLimits = 7.0;
    EXPECT_DOUBLE_EQ(encoder.getActualPosition(), 7.0) << "simulated, no bus: still its position";
    EXPECT_EQ(encoder.getBusType(), DeviceAPI::DeviceBuses::NoBus);
    EXPECT_EQ(encoder.getDeviceCommunicationState(), 4u);
    EXPECT_EQ(encoder.getInstanceIdForLogging(), 0u);

    // A null aspect is permitted: the bus queries then give the same answers as a device without a
    // bus, NoBus and state 4.
    DeviceAPI::BusDevice withoutAspect(nullptr);
    EXPECT_EQ(withoutAspect.getBusType(), DeviceAPI::DeviceBuses::NoBus);
    EXPECT_EQ(withoutAspect.getDeviceCommunicationState(), 4u);
    EXPECT_EQ(withoutAspect.getBusAspect(), nullptr);
    // These three calls have no expectation of their own; the point is that they return without
    // throwing when there is no aspect to forward to.
    withoutAspect.adaptWorkingMode();
    withoutAspect.updateDeviceStatus(DeviceAPI::ReadingSpan{}, 1);
    withoutAspect.initializeInstanceIdForLogging();
    EXPECT_EQ(withoutAspect.getType(), 0);
}

TEST_F(BusDeviceTest, StaticDevicesRefuseMarkingButNotPreparation)
{
    device.setStaticDevice(true);
    EXPECT_TRUE(device.isStatic());
    try {
        device.markForDeletion();
        ADD_FAILURE() << "no exception";
    } catch (const DeviceApiException& e) {
        EXPECT_EQ(e.getResultCode(), -38);
        EXPECT_STREQ(e.what(), "cannot delete static device");
    }
    // The refusal must come before the mark is set, otherwise a static device would be left marked
    // after the exception.
    EXPECT_FALSE(device.isDeviceMarkedForDelete());
    device.prepareStaticDeviceForDelete();
    EXPECT_TRUE(device.isDeviceMarkedForDelete());

    // Without setStaticDevice a device counts as ordinary and accepts the mark directly.
    DeviceAPI::BusDevice ordinary(new FakeDeviceBusAspect());
    ordinary.markForDeletion();
    EXPECT_TRUE(ordinary.isDeviceMarkedForDelete());
}

TEST_F(BusDeviceTest, LoggingIdFollowsTheSlaveAndIsKeptWhileNotConnected)
{
    aspect->slaveTopologicalAddress = 9;
    device.initializeInstanceIdForLogging();
    EXPECT_EQ(device.getInstanceIdForLogging(), 0u) << "no slave bound";
    device.adaptWorkingMode();
    // An assertion, since the id 9 expected below can only be taken over from a connected slave.
    ASSERT_TRUE(aspect->connectWithPhysicalSlave());
    device.initializeInstanceIdForLogging();
    EXPECT_EQ(device.getInstanceIdForLogging(), 9u);
    aspect->disconnectFromPhysicalSlave();
    // A different address, so that the 9 read next can only be the kept id and not a fresh
    // reading.
    aspect->slaveTopologicalAddress = 3;
    device.initializeInstanceIdForLogging();
    EXPECT_EQ(device.getInstanceIdForLogging(), 9u) << "kept while the aspect is not connected";
    device.cleanInstanceIdForLogging();
    EXPECT_EQ(device.getInstanceIdForLogging(), 0u);
}

class BusDeviceDiagnosticsTest : public DiagnosticsRecordFixture {};

TEST_F(BusDeviceDiagnosticsTest, BusMattersGoToTheAspect)
{
    auto* aspect = new FakeDeviceBusAspect();
    DeviceAPI::BusDevice device(aspect);
    device.setDiagnosticComponentId(0x4711);
    // The id goes two ways: to the aspect and into the device's own logger, whose publication must
    // carry it too.
    EXPECT_EQ(aspect->diagnosticComponentId, 0x4711u);
    device.getDiagLogger()->publishMsg(300u);
    const auto publication = onlyPublication();
    EXPECT_EQ(publication.componentId, 0x4711u);
    EXPECT_EQ(publication.dictionaryId, 1u);
    EXPECT_EQ(publication.messageIndex, 300u);

    device.setDeviceInformation("VT64S", 0x1234, true);
    EXPECT_EQ(aspect->requiredVendorDeviceId, "VT64S");
    EXPECT_EQ(aspect->requiredVendorCode, 0x1234u);
    EXPECT_TRUE(aspect->deviceInformationCheck);

    device.updateDeviceStatus(DeviceAPI::ReadingSpan::ofCycles(1, 0.5), 3);
    EXPECT_EQ(aspect->updateDeviceStatusCalls.load(), 1u);
    aspect->deviceCommunicationState = 2;
    EXPECT_EQ(device.getDeviceCommunicationState(), 2u);
    EXPECT_EQ(device.getBusType(), DeviceAPI::DeviceBuses::Sercos);
    // The cast selects the interface part of the aspect, whose address may differ from that of the
    // whole object under multiple inheritance.
    EXPECT_EQ(device.getBusAspect(), static_cast<DeviceAPI::BusAspectIf*>(aspect));
    EXPECT_EQ(device.getAsyncBusCommunicationAspect(), static_cast<DeviceAPI::AsyncBusCommunicationIf*>(aspect));
    EXPECT_EQ(device.getOpenSafetyAspect(), nullptr) << "this aspect has no openSAFETY side";

    auto* safeAspect = new Fakes::FakeOpenSafetyBusAspect();
    const DeviceAPI::BusDevice safeDevice(safeAspect);
    EXPECT_EQ(safeDevice.getOpenSafetyAspect(), static_cast<OpenSafety::OpenSafetyAspectIf*>(safeAspect));
}

TEST(Device, ADeviceOwnsItsAspect)
{
    // Compared as a difference, so aspects still alive elsewhere do not disturb the count.
    const int before = FakeDeviceBusAspect::liveInstances();
    {
        DeviceAPI::BusDevice device(new FakeDeviceBusAspect());
        EXPECT_EQ(FakeDeviceBusAspect::liveInstances(), before + 1);
        device.setName("Axis 1 drive");
        EXPECT_EQ(device.getName(), "Axis 1 drive");
    }
    EXPECT_EQ(FakeDeviceBusAspect::liveInstances(), before);
}

} // namespace
