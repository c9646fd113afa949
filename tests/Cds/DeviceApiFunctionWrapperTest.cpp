// The device and drive externals as the PLC calls them, over a fake device facade: every
// method's answer to an unknown handle and to hostile records, the catch tables with each
// of their exceptions injected, the two translations of function executions, and the
// motion aspect's conversions.

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/DriveApiFunctionWrapper.hpp"
#include "common/TestFileScope.hpp"

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeAsyncBusCommunication.hpp"
#include "fakes/FakePlcCaller.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeMotionAspect.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;
using ::testing::Throw;
using DeviceAPI::DeviceUseGuard;
using PhaseNumerical = Sercos::Master::PhaseNumerical;

// The one handle these tests pass. The fake facade gives it a meaning test by test, either as an
// unknown device or as a prepared aspect.
constexpr std::uint32_t Handle = 77;
constexpr int TraceInstance = 5;
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// Thrown with its own class and not as a base, because the wrappers choose the result code by the
// class they catch.
const DeviceAPI::DeviceApiException_InvalidDeviceHandle unknownHandle("Invalid handle");

// A motion aspect that keeps what it is given and says whether its device was claimed
// while it was called.
class RecordingMotionAspect : public Fakes::FakeMotionAspect {
public:
    // Keeps a reference to the device, which therefore has to outlive the aspect. The tests pass
    // the fixture's device and create the aspect as a local of the test body.
    explicit RecordingMotionAspect(const DeviceAPI::Device& device) : device_(device) {}

    // The result is half the increments, which a double holds exactly for any 32-bit number, so
    // tests may compare with equality. The claim is sampled here because it can be seen only while
    // the call runs.
    double convertIncrementsToUserUnits(std::int32_t increments) override
    {
        claimedDuringCall = device_.isInUse();
        lastIncrements = increments;
        return increments * 0.5;
    }
    // The setters and getters below only store and return, so a test sees the value in the unit
    // the wrapper hands to the device layer, not in the PLC's.
    void setFilterWindowSize(std::uint32_t size) override { windowSize = size; }
    std::uint32_t getFilterWindowSize() const override { return windowSize; }
    void setDeadTimeCompensationDelay(double delay) override { deadTime = delay; }
    double getDeadTimeCompensationDelay() const override { return deadTime; }
    double getIncrementResolution() const override { return incrementResolution; }
    double getScaledVelocityFeedback() const override { return 3.5; }

    bool claimedDuringCall = false;
    std::int32_t lastIncrements = 0;
    // A window of 1 corresponds to an average duration of 0 in the PLC's record.
    std::uint32_t windowSize = 1;
    double deadTime = 0.0;
    double incrementResolution = 1.0;

private:
    const DeviceAPI::Device& device_;
};

// Both wrappers work on the same fake facade and master. A test decides how lookups answer, either
// with an unknown handle throughout or with a prepared aspect, then passes a record to a method
// and reads the result from it.
class DeviceWrappers : public ::testing::Test {
protected:
    // Phase 4 counts as operational for the wrappers, so a failure seen in a test comes from what
    // the test sets up. Tests of lower phases change this themselves.
    DeviceWrappers() { master.actualPhase = PhaseNumerical::Cp4; }

    // Every lookup answers as for a handle the device layer does not know.
    void allHandlesUnknown()
    {
        // These are default actions and not expectations: a lookup that is never made is no
        // failure, and a later default or expectation for the same method takes precedence.
        ON_CALL(devices, getDeviceByHandle(_)).WillByDefault(Throw(unknownHandle));
        ON_CALL(devices, getBusAspectByHandle(_)).WillByDefault(Throw(unknownHandle));
        ON_CALL(devices, getAsyncBusCommunicationAspectByHandle(_)).WillByDefault(Throw(unknownHandle));
        ON_CALL(devices, getSafeLogicDeviceByHandle(_)).WillByDefault(Throw(unknownHandle));
        ON_CALL(devices, getDriveByHandle(_)).WillByDefault(Throw(unknownHandle));
        ON_CALL(devices, getEncoderByHandle(_)).WillByDefault(Throw(unknownHandle));
        ON_CALL(devices, getMotionAspectByHandle(_)).WillByDefault(Throw(unknownHandle));
        ON_CALL(devices, getOpenSafetyAspectByHandle(_)).WillByDefault(Throw(unknownHandle));
        ON_CALL(devices, getOpenSafetyAspectByTopologicalAddress(_)).WillByDefault(Throw(unknownHandle));
        // This call takes a handle directly instead of handing out a guarded device, so it needs
        // its own default to act like the lookups above.
        ON_CALL(devices, clearMasterCyclicConfigurationWithShortIdleTime(_, _)).WillByDefault(Throw(unknownHandle));
    }

    // Makes the lookup of the known handle return this aspect under a guard on the fixture's
    // device. The aspect is held by reference, so it must live as long as the test calls the
    // wrapper.
    void motionAspectIs(RecordingMotionAspect& aspect)
    {
        ON_CALL(devices, getMotionAspectByHandle(Handle)).WillByDefault(Invoke([this, &aspect](const std::uint32_t&) {
            // Each lookup builds a new guard, which claims the device until the guard is
            // destroyed. That lets a test check that the claim is held during a call and released
            // after it.
            return DeviceUseGuard<DeviceAPI::MotionAspectIf>(&aspect, claim);
        }));
    }

    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    // The wrappers are constructed from the two fakes above, so they have to be declared after
    // them; members are built in this order and destroyed in the reverse one.
    Cds::DeviceApiFunctionWrapper wrapper{devices, master};
    Cds::DriveApiFunctionWrapper drives{devices, master};
    // The device whose claim the lookups hand out.
    DeviceAPI::BusDevice claim{new Fakes::FakeDeviceBusAspect()};
};

// The result a method writes for a record whose first word is the handle and whose other
// fields are zero.
template <typename Wrapper, typename Record>
std::int32_t resultFor(Wrapper& wrapper, void (Wrapper::*method)(Record*) noexcept, void (*adjust)(Record&) = nullptr)
{
    Record record{};
    // Copying the bytes into the first word reaches the handle whatever the field is called in the
    // record. It relies on records that can be copied bytewise and that start with a 32-bit
    // handle.
    std::memcpy(&record, &Handle, sizeof(Handle));
    // 555 is no code the wrappers answer, so a method that leaves its result unwritten cannot
    // pass.
    record.result = 555;
    if (adjust != nullptr) {
        adjust(record);
    }
    (wrapper.*method)(&record);
    // The result fields do not all have the same type, so the value is brought to one signed type
    // in which codes such as -1 and -8000 can be compared.
    return static_cast<std::int32_t>(record.result);
}

// The call is stored and not made while the table is built, so it runs inside the loop, with the
// trace scope of its row in place.
struct HandleCase {
    const char* name;
    std::int32_t expected;
    std::function<std::int32_t()> call;
};

// The method's name serves both as the text shown on a failure and as the pointer that is called.
// The lambda captures the fixture, so the row works only inside a test of this fixture.
#define ZV_DEVICE_ROW(method, expected) \
    HandleCase { #method, expected, [this] { return resultFor(wrapper, &Cds::DeviceApiFunctionWrapper::method); } }
// The same row for the drive wrapper. It differs only in the object and the class the method is
// taken from.
#define ZV_DRIVE_ROW(method, expected) \
    HandleCase { #method, expected, [this] { return resultFor(drives, &Cds::DriveApiFunctionWrapper::method); } }

TEST_F(DeviceWrappers, EveryExternalWithAHandleAnswersAnUnknownOneWithItsCodeAndReleasesNothingItDidNotClaim)
{
    allHandlesUnknown();
    // Most rows answer -1 for an unknown handle. The others show where a method's own catch table
    // or an earlier check decides: -8000 where the unknown handle has no handler of its own, and
    // -13 where the zero time-out is refused first.
    const std::vector<HandleCase> cases{
        ZV_DEVICE_ROW(markfordeletion, -1), ZV_DEVICE_ROW(markstaticbusdrivefordeletion, -1),
        ZV_DEVICE_ROW(getname, -1), ZV_DEVICE_ROW(setname, -1), ZV_DEVICE_ROW(setdiagnosticcomponentid, -1),
        ZV_DEVICE_ROW(setdesiredworkingmode, -1), ZV_DEVICE_ROW(getdesiredworkingmode, -1),
        ZV_DEVICE_ROW(getcurrentworkingmode, -1), ZV_DEVICE_ROW(devicegetcommunicationstate, -1),
        ZV_DEVICE_ROW(busdevicegetconfiguredtopologicaladdress, -1), ZV_DEVICE_ROW(busdevicegettopologicaladdress, -1),
        ZV_DEVICE_ROW(busdevicesetconfiguredtopologicaladdress, -1),
        ZV_DEVICE_ROW(busdevicegetconfiguredbusspecificdeviceaddress16bit, -1),
        ZV_DEVICE_ROW(busdevicegetrealbusspecificdeviceaddress16bit, -1),
        ZV_DEVICE_ROW(busdevicesetconfiguredbusspecificdeviceaddress16bit, -1),
        ZV_DEVICE_ROW(busdevicesetidentificationmode, -1), ZV_DEVICE_ROW(busdevicegetidentificationmode, -1),
        ZV_DEVICE_ROW(busdeviceswitchbusdeviceidentificationled, -1),
        ZV_DEVICE_ROW(busdevicegetphysicalconnectionstate, -1), ZV_DEVICE_ROW(busdeviceresetbusdevicediagnosis, -1),
        // Only a missing slave has a code of its own here.
        ZV_DEVICE_ROW(busdevicegetipaddress, -8000), ZV_DEVICE_ROW(busdevicegetipconfigmode, -1),
        ZV_DEVICE_ROW(busdevicesetipconfigmode, -1), ZV_DEVICE_ROW(busdeviceclearmastercyclicconfiguration, -1),
        ZV_DEVICE_ROW(configurecyclicdataaddidn, -1), ZV_DEVICE_ROW(configurecyclicdatagetall, -1),
        ZV_DEVICE_ROW(getconnectiondataaddress, -1), ZV_DEVICE_ROW(slavegetcontrolword, -1),
        ZV_DEVICE_ROW(slavegetstatusword, -1),
        ZV_DEVICE_ROW(busdevicereadasyncdatablockwithbusspecificparamid, -1),
        ZV_DEVICE_ROW(busdevicereadasyncopdatablockwithbusspecificparamid, -1),
        ZV_DEVICE_ROW(busdevicereadasyncdatanoblockwithbusspecificparamid, -1),
        ZV_DEVICE_ROW(busdevicewriteasyncdatablockwithbusspecificparamid, -1),
        ZV_DEVICE_ROW(busdevicewriteasyncdatanoblockwithbusspecificparamid, -1),
        ZV_DEVICE_ROW(busdevicereadasyncbuscommunicationresult, -1),
        ZV_DEVICE_ROW(busdeviceabortasyncbuscommunicationrequestcauseoftimeout, -1),
        // A time-out of 0 is refused before the lookup.
        ZV_DEVICE_ROW(busdeviceexecuteasyncfunctionblockwithbusspecificparamid, -13),
        ZV_DEVICE_ROW(busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid, -1),
        ZV_DEVICE_ROW(readprocedurecommandasyncstatusviahandle, -1),
        ZV_DEVICE_ROW(busdevicegettypeplate, -8000), ZV_DEVICE_ROW(getsafenodetypeplate, -1),
        ZV_DEVICE_ROW(slavegetsafenodename, -1), ZV_DEVICE_ROW(addsafenodetoslave, -1),
        ZV_DEVICE_ROW(setfwversioncheck, -1), ZV_DEVICE_ROW(motiondevicesetfilteraverageduration, -1),
        // The two readers of the filter and dead time have no device-layer handler.
        ZV_DEVICE_ROW(motiondevicegetfilteraverageduration, -8000),
        ZV_DEVICE_ROW(motiondevicesetdeadtimecompensationdelay, -1),
        ZV_DEVICE_ROW(motiondevicegetdeadtimecompensationdelay, -8000),
        ZV_DEVICE_ROW(motiondeviceconvertincrementstounits, -1), ZV_DEVICE_ROW(motiondeviceconvertunitstoincrements, -1),
        ZV_DEVICE_ROW(motiondevicegetincrementresolution, -1), ZV_DEVICE_ROW(motiondevicesetincrementresolution, -1),
        ZV_DEVICE_ROW(motiondevicegetinvertdirection, -1), ZV_DEVICE_ROW(motiondevicesetinvertdirection, -1),
        ZV_DEVICE_ROW(motiondevicegetpositionfeedbackvalue, -1),
        ZV_DEVICE_ROW(motiondevicegetscaledpositionfeedbackinlimits, -1),
        ZV_DEVICE_ROW(motiondevicesetgearfactor, -1), ZV_DEVICE_ROW(motiondevicegetgearin, -1),
        ZV_DEVICE_ROW(motiondevicegetgearout, -1), ZV_DEVICE_ROW(motiondevicesetpositionresolution, -1),
        ZV_DEVICE_ROW(motiondevicegetpositionresolution, -1),
        ZV_DEVICE_ROW(motiondevicegetscaledfeedbackacceleration, -1),
        ZV_DEVICE_ROW(motiondevicegetscaledfeedbackvelocity, -1),
        ZV_DEVICE_ROW(encoderinitializeforbuscommunication, -1), ZV_DEVICE_ROW(setdeviceinformation, -1),
        ZV_DEVICE_ROW(getdeviceerrorid, -1), ZV_DEVICE_ROW(getactualvelocity, -1), ZV_DEVICE_ROW(getactualposition, -1),
        ZV_DRIVE_ROW(driveisenabled, -1), ZV_DRIVE_ROW(drivegeterror, -1), ZV_DRIVE_ROW(drivegetcontrolword, -1),
        ZV_DRIVE_ROW(drivegetstatusword, -1), ZV_DRIVE_ROW(getmodulovalue, -1),
        ZV_DRIVE_ROW(drivegetpositioncommandvalue, -1), ZV_DRIVE_ROW(drivesetenable, -1),
        ZV_DRIVE_ROW(writepositioncommandvalue, -1), ZV_DRIVE_ROW(drivemapcyclicdataforcsv, -1),
        ZV_DRIVE_ROW(drivemapcyclicdataforcst, -1), ZV_DRIVE_ROW(drivereadcontinuousstalltorquefromdrive, -1),
        ZV_DRIVE_ROW(drivegetcsxoperationmodestatus, -1), ZV_DRIVE_ROW(drivegettorqueinnm, -1),
        ZV_DRIVE_ROW(drivegetpowerenabletimeoutinmilliseconds, -1),
        ZV_DRIVE_ROW(drivesetpowerenabletimeoutinmilliseconds, -1), ZV_DRIVE_ROW(isdrivewarningactive, -1),
        ZV_DRIVE_ROW(isdrivereadyforpoweron, -1), ZV_DRIVE_ROW(getactualtorque, -1)};
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.call());
        // A lookup that throws hands out no guard, so the device must still be free afterwards. A
        // method that released without having claimed would also show up here or in a later row.
        EXPECT_FALSE(claim.isInUse());
    }
}

#undef ZV_DEVICE_ROW
#undef ZV_DRIVE_ROW

TEST_F(DeviceWrappers, ANullRecordIsLeftAloneByEveryExternalOfBothComponents)
{
    // With a strict mock any call to the facade fails the test, so a stub has to notice the null
    // record before it looks for a device.
    StrictMock<Fakes::FakeDeviceFacade> strict;
    Cds::DeviceApiFunctionWrapper strictDevices{strict, master};
    Cds::DriveApiFunctionWrapper strictDrives{strict, master};
    // The rows of both tables take this pair, because one component's table can contain methods of
    // the device wrapper and of the drive wrapper.
    Cds::DeviceExternals::Wrappers wrappers{strictDevices, strictDrives};
    for (const auto& row : Cds::DeviceExternals::MotionDeviceInterfaceRows) {
        SCOPED_TRACE(row.name);
        row.stub(wrappers, nullptr);
    }
    for (const auto& row : Cds::DeviceExternals::SercosHardMasterDeviceRows) {
        SCOPED_TRACE(row.name);
        row.stub(wrappers, nullptr);
    }
}

TEST_F(DeviceWrappers, HostileRecordsAreRefusedWithMinus8000BeforeTheDeviceLayerIsAsked)
{
    // The strict mock proves the order of the checks: a wrapper that looked up the handle first
    // would fail here even if it answered -8000 in the end.
    StrictMock<Fakes::FakeDeviceFacade> strict;
    Cds::DeviceApiFunctionWrapper w{strict, master};
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
    };
    // Each record is valid but for one null pointer. The handle cases need the same care as the
    // buffers, because the wrapper is to write the new handle through the pointer.
    const std::vector<Case> cases{
        {"read block into a null buffer",
         [&] {
             tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct r{Handle, 135, 7, nullptr, 4, 555};
             w.busdevicereadasyncdatablockwithbusspecificparamid(&r);
             return r.result;
         }},
        {"read op data block into a null buffer",
         [&] {
             tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct r{Handle, 135, nullptr, 2, 555};
             w.busdevicereadasyncopdatablockwithbusspecificparamid(&r);
             return r.result;
         }},
        {"read no-block into a null buffer",
         [&] {
             tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct r{Handle, 135, 7, nullptr, 2, 555, 9};
             w.busdevicereadasyncdatanoblockwithbusspecificparamid(&r);
             // The request number keeps its preset 9, as no request was placed that could have
             // given it a new one.
             EXPECT_EQ(9u, r.requestId);
             return r.result;
         }},
        {"write block from a null buffer",
         [&] {
             tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct r{Handle, 135, nullptr, 2, 555};
             w.busdevicewriteasyncdatablockwithbusspecificparamid(&r);
             return r.result;
         }},
        {"write no-block from a null buffer",
         [&] {
             tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct r{Handle, 135, nullptr, 2, 7, 555, 9};
             w.busdevicewriteasyncdatanoblockwithbusspecificparamid(&r);
             return r.result;
         }},
        {"event encoder without its identifier block",
         [&] {
             tagfc_encoderinitializeforeventcommunication_struct r{Handle, 1, 2, nullptr, 555};
             w.encoderinitializeforeventcommunication(&r);
             return r.result;
         }},
        {"safety logic controller created into a null handle",
         [&] {
             tagfc_safelogicsercosslavecreate_struct r{nullptr, 555};
             w.safelogicsercosslavecreate(&r);
             return r.result;
         }},
        {"safety logic controller handle into a null handle",
         [&] {
             // The null pointer is the place for the answer, not an input, so even a controller
             // that exists could not be reported.
             tagfc_safelogicsercosslavehandleget_struct r{0, nullptr, 555};
             w.safelogicsercosslavehandleget(&r);
             return r.result;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(-8000, c.call());
    }

    // Converting a double that does not fit into a 32-bit integer is undefined in C++, so the
    // range has to be checked before the cast. The last two values lie just outside: 2147483648 is
    // one above the largest number and -2147483649 one below the smallest.
    for (double hostile : {Nan, Infinity, -Infinity, 1e300, 2147483648.0, -2147483649.0}) {
        SCOPED_TRACE(hostile);
        tagfc_motiondeviceconvertincrementstounits_struct toUnits{Handle, hostile, 555, 12.0};
        w.motiondeviceconvertincrementstounits(&toUnits);
        EXPECT_EQ(-8000, toUnits.result);
        // The output keeps its preset 12.0: a refused conversion writes its result and leaves the
        // value alone.
        EXPECT_EQ(12.0, toUnits.units);
    }
    // Only values that are not finite are tried for these three setters and conversions.
    // Comparisons with NaN are false, so a plain check against limits could let it through.
    for (double hostile : {Nan, Infinity, -Infinity}) {
        SCOPED_TRACE(hostile);
        tagfc_motiondeviceconvertunitstoincrements_struct toIncrements{Handle, hostile, 555, 12};
        w.motiondeviceconvertunitstoincrements(&toIncrements);
        EXPECT_EQ(-8000, toIncrements.result);
        EXPECT_EQ(12, toIncrements.increments);
        tagfc_motiondevicesetpositionresolution_struct resolution{Handle, hostile, 555};
        w.motiondevicesetpositionresolution(&resolution);
        EXPECT_EQ(-8000, resolution.result);
        tagfc_motiondevicesetdeadtimecompensationdelay_struct deadTime{Handle, hostile, 555};
        w.motiondevicesetdeadtimecompensationdelay(&deadTime);
        EXPECT_EQ(-8000, deadTime.result);
    }
    // The device layer's window for a duration of 0 is 1, as the test of the units shows. One more
    // than 0xFFFFFFFF does not fit into 32 bits and would wrap to 0.
    tagfc_motiondevicesetfilteraverageduration_struct filter{Handle, 0xFFFFFFFFu, 555};
    w.motiondevicesetfilteraverageduration(&filter);
    EXPECT_EQ(-8000, filter.result);
}

TEST_F(DeviceWrappers, MotionAspectConversionsTruncateTowardZeroAndHoldTheDeviceOnlyDuringTheCall)
{
    RecordingMotionAspect aspect(claim);
    motionAspectIs(aspect);
    // The fraction is dropped, not rounded: 2.9 gives 2 and -2.9 gives -2, where rounding down
    // would give -3. 2147483647.5 is still accepted because it truncates to the largest integer,
    // while 2147483648.0 is refused in the test before.
    for (const auto& [increments, converted] : {std::pair{2.9, 2}, std::pair{-2.9, -2}, std::pair{2147483647.5, 2147483647}}) {
        SCOPED_TRACE(increments);
        tagfc_motiondeviceconvertincrementstounits_struct r{Handle, increments, 555, 0.0};
        wrapper.motiondeviceconvertincrementstounits(&r);
        EXPECT_EQ(0, r.result);
        EXPECT_EQ(converted, aspect.lastIncrements);
        // The fake halves what it receives, so an input of 2.9 comes back as 1.0 and not as 1.45.
        // This shows that the truncated number was converted.
        EXPECT_EQ(converted * 0.5, r.units);
        // Together the two checks bound the claim: it is held while the aspect runs and given back
        // by the time the wrapper returns.
        EXPECT_TRUE(aspect.claimedDuringCall);
        EXPECT_FALSE(claim.isInUse());
    }
}

TEST_F(DeviceWrappers, FilterDurationAndDeadTimeAreKeptInTheDeviceLayersUnits)
{
    RecordingMotionAspect aspect(claim);
    motionAspectIs(aspect);
    tagfc_motiondevicesetfilteraverageduration_struct setFilter{Handle, 0, 555};
    wrapper.motiondevicesetfilteraverageduration(&setFilter);
    EXPECT_EQ(0, setFilter.result);
    EXPECT_EQ(1u, aspect.windowSize);
    tagfc_motiondevicegetfilteraverageduration_struct getFilter{Handle, 555, 99};
    wrapper.motiondevicegetfilteraverageduration(&getFilter);
    EXPECT_EQ(0, getFilter.result);
    // The preset 99 is replaced by 0, so the reader undoes the setter's offset between duration
    // and window.
    EXPECT_EQ(0u, getFilter.averageDuration);

    tagfc_motiondevicesetdeadtimecompensationdelay_struct setDelay{Handle, 2.5, 555};
    wrapper.motiondevicesetdeadtimecompensationdelay(&setDelay);
    EXPECT_EQ(0, setDelay.result);
    // The PLC gives milliseconds and the device layer keeps seconds: 2.5 ms are stored as 0.0025.
    // The comparison allows for rounding, since scaling by 1000 is not exact in binary.
    EXPECT_DOUBLE_EQ(0.0025, aspect.deadTime);
    tagfc_motiondevicegetdeadtimecompensationdelay_struct getDelay{Handle, 555, -1.0};
    wrapper.motiondevicegetdeadtimecompensationdelay(&getDelay);
    EXPECT_EQ(0, getDelay.result);
    // The reader converts back to milliseconds, so the PLC sees the number it wrote.
    EXPECT_DOUBLE_EQ(2.5, getDelay.delayInMs);
}

TEST_F(DeviceWrappers, AnIncrementResolutionThatNoDintHoldsIsNeverConverted)
{
    RecordingMotionAspect aspect(claim);
    motionAspectIs(aspect);
    // Covers values that are not finite, one far too large and one below the lowest 32-bit number,
    // since -3e9 is less than -2147483648.
    for (double resolution : {Nan, Infinity, 1e300, -3e9}) {
        SCOPED_TRACE(resolution);
        aspect.incrementResolution = resolution;
        tagfc_motiondevicegetincrementresolution_struct r{Handle, 555, 7};
        wrapper.motiondevicegetincrementresolution(&r);
        EXPECT_EQ(-8000, r.result);
        // The preset 7 is replaced by 0, unlike the refused unit conversions, which leave their
        // output as it was.
        EXPECT_EQ(0, r.incrementResolution);
    }
    aspect.incrementResolution = 4096.7;
    tagfc_motiondevicegetincrementresolution_struct r{Handle, 555, 7};
    wrapper.motiondevicegetincrementresolution(&r);
    EXPECT_EQ(0, r.result);
    // 4096.7 fits once its fraction is dropped, so it is delivered as 4096 with result 0.
    EXPECT_EQ(4096, r.incrementResolution);
}

TEST_F(DeviceWrappers, FeedbackVelocityComesWithMinus31WhileTheBusIsNotOperational)
{
    RecordingMotionAspect aspect(claim);
    motionAspectIs(aspect);
    // In phase 2 the result is -31 but the velocity 3.5 is delivered all the same, so a caller
    // must look at the result before using the value. In phase 4 the same reading comes with 0.
    for (const auto& [phase, result] : {std::pair{PhaseNumerical::Cp2, -31}, std::pair{PhaseNumerical::Cp4, 0}}) {
        master.actualPhase = phase;
        tagfc_motiondevicegetscaledfeedbackvelocity_struct r{Handle, 555, -1.0};
        wrapper.motiondevicegetscaledfeedbackvelocity(&r);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(3.5, r.velocity);
    }
    // Takes the place of the prepared aspect, because the default set last is the one the mock
    // uses. The phase is 4 by now, so the -1 comes from the handle alone.
    allHandlesUnknown();
    tagfc_motiondevicegetscaledfeedbackvelocity_struct unknown{Handle, 555, -1.0};
    wrapper.motiondevicegetscaledfeedbackvelocity(&unknown);
    EXPECT_EQ(-1, unknown.result);
    // Without a device there is no reading, and the preset -1.0 is overwritten with 0.0.
    EXPECT_EQ(0.0, unknown.velocity);
}

TEST_F(DeviceWrappers, FunctionExecutionResultsAreTranslatedByTheirTables)
{
    Fakes::FakeAsyncBusCommunication aspect;
    ON_CALL(devices, getAsyncBusCommunicationAspectByHandle(Handle))
        .WillByDefault(Invoke([this, &aspect](const std::uint32_t&) {
            return DeviceUseGuard<DeviceAPI::AsyncBusCommunicationIf>(&aspect, claim);
        }));
    struct Case {
        std::int32_t deviceResult;
        std::int32_t plcResult;
    };
    // Device-layer results on the left, the PLC's on the right. Both pending codes 298 and 299
    // become 8, and -307 and -308 share -43. -305 and 1 have no entry of their own and end in
    // -8000, even though 1 is not negative.
    for (const Case& c : {Case{0, 0}, Case{298, 8}, Case{299, 8}, Case{-1001, -15}, Case{-306, -2}, Case{-307, -43},
                          Case{-308, -43}, Case{-305, -8000}, Case{1, -8000}}) {
        SCOPED_TRACE(c.deviceResult);
        // The argument matcher names the parameter type because the method is overloaded; a plain
        // wildcard would be ambiguous.
        EXPECT_CALL(aspect, executeAsyncFunctionNonBlockingUnfetched(::testing::An<unsigned int>()))
            .WillOnce(Return(DeviceAPI::AsyncBusCommunicationResult{static_cast<DeviceAPI::DeviceApiResult::Type>(c.deviceResult), 41}));
        tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct start{Handle, 0x8000u, 555, 0};
        wrapper.busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid(&start);
        EXPECT_EQ(c.plcResult, start.result);
        // The request number is handed on for each row, including those whose result is an error.
        EXPECT_EQ(41u, start.requestId);

        // The poll goes to another method of the aspect but has to translate by the same values,
        // so each row is used twice.
        EXPECT_CALL(aspect, getCurrentAsyncFunctionStatus())
            .WillOnce(Return(static_cast<DeviceAPI::DeviceApiResult::Type>(c.deviceResult)));
        tagfc_readprocedurecommandasyncstatusviahandle_struct poll{Handle, 555};
        wrapper.readprocedurecommandasyncstatusviahandle(&poll);
        EXPECT_EQ(c.plcResult, poll.result);
    }
    // The data accesses hand the device layer's result on as it is; the PLC's fetch and abort
    // are the PLC's own forms, which reach its own requests alone.
    EXPECT_CALL(aspect, readPlcAsyncBusCommunicationResult(41u)).WillOnce(Return(DeviceAPI::DeviceApiResult::RequestPending));
    tagfc_busdevicereadasyncbuscommunicationresult_struct polled{Handle, 41, 555};
    wrapper.busdevicereadasyncbuscommunicationresult(&polled);
    // 298 arrives unchanged here, whereas a function execution with the same device result reports
    // 8. A caller must not treat the two families of results alike.
    EXPECT_EQ(298, polled.result);

    std::uint16_t buffer[4] = {1, 2, 3, 4};
    // The other fields match a normal read, with a real buffer, so the refusal is due to the
    // element 8; other tests read element 7.
    tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct badElement{Handle, 135, 8, buffer, 4, 555};
    wrapper.busdevicereadasyncdatablockwithbusspecificparamid(&badElement);
    EXPECT_EQ(-8000, badElement.result);
    // The buffer's first word is still 1, so nothing was copied before the refusal.
    EXPECT_EQ(1, buffer[0]);

    EXPECT_CALL(aspect, abortPlcAsyncBusCommunicationRequest(41u));
    tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct abort{Handle, 41, 555};
    wrapper.busdeviceabortasyncbuscommunicationrequestcauseoftimeout(&abort);
    // The abort itself returns nothing that could be passed on; the wrapper answers 1 for a
    // request it has aborted.
    EXPECT_EQ(1, abort.result);
}

// A non-blocking read or write through a bus device is placed for the application its caller
// names (none known without a caller); the end of an application's program names that
// application to the master, a download into one that runs on names none.
TEST_F(DeviceWrappers, NonBlockingRequestsAreTheCallersApplicationsAndAProgramsEndNamesItsOwn)
{
    Fakes::FakeAsyncBusCommunication aspect;
    ON_CALL(devices, getAsyncBusCommunicationAspectByHandle(Handle))
        .WillByDefault(Invoke([this, &aspect](const std::uint32_t&) {
            return DeviceUseGuard<DeviceAPI::AsyncBusCommunicationIf>(&aspect, claim);
        }));
    Fakes::FakePlcCaller caller(7);
    // A second wrapper on the same fakes, this one with a caller. The fixture's own wrapper has
    // none and serves for the unknown application further down.
    Cds::DeviceApiFunctionWrapper called{devices, master, caller};
    const auto fromTheDevice = DeviceAPI::PlcRequestRoute::busDeviceExternals;
    const DeviceAPI::AsyncBusCommunicationResult pending{DeviceAPI::DeviceApiResult::RequestPending, 41};
    {
        ::testing::InSequence order;
        // The sequence fixes which call carries which application: the read is placed for 7, the
        // write for 8, and the last read for the unknown one. The route is the same for all three.
        EXPECT_CALL(aspect, readAsyncDataNonBlockingForPlc(135u, _, _, 2u, fromTheDevice, 7u)).WillOnce(Return(pending));
        EXPECT_CALL(aspect, writeAsyncDataNonBlockingForPlc(135u, _, _, 2u, fromTheDevice, 8u)).WillOnce(Return(pending));
        EXPECT_CALL(aspect, readAsyncDataNonBlockingForPlc(135u, _, _, 2u, fromTheDevice, DeviceAPI::UnknownPlcApplication))
            .WillOnce(Return(pending));
    }
    std::uint16_t words[2] = {};
    tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct read{Handle, 135, 7, words, 2, 555, 0};
    called.busdevicereadasyncdatanoblockwithbusspecificparamid(&read);
    EXPECT_EQ(read.result, 298);
    // Changed after the wrapper was built. The write has to carry 8, so the application is asked
    // for at each request and not kept from the construction.
    caller.application = 8;
    tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct write{Handle, 135, words, 2, 7, 555, 0};
    called.busdevicewriteasyncdatanoblockwithbusspecificparamid(&write);
    EXPECT_EQ(write.result, 298);
    // Uses the record of the first read again. Only the wrapper differs, so the unknown
    // application can come only from the absent caller.
    wrapper.busdevicereadasyncdatanoblockwithbusspecificparamid(&read);

    // Three events, of which two end a program: the cold reset of application 3 and the download
    // to 4, which does not run on. The download to 5 is an online one and must leave its requests
    // alone, so the master hears of 3 and 4 in this order.
    called.reactOnPlcResetCold(3);
    called.reactOnPlcDownload(false, 4);
    called.reactOnPlcDownload(true, 5);
    EXPECT_EQ(master.endedApplications, (std::vector<DeviceAPI::PlcApplicationId>{3u, 4u}));
}

TEST_F(DeviceWrappers, BlockingFunctionExecutionMapsEachExceptionOfItsTable)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::int32_t result;
    };
    // The first three classes have codes of their own. A device-layer exception without one and an
    // exception from outside the module both end in -8000, so nothing escapes to the PLC.
    const std::vector<Case> cases{
        {"service channel time-out", [] { throw Sercos::Master::ServiceChannelException_Timeout("late"); }, -12},
        {"unknown handle", [] { throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("x"); }, -1},
        {"no slave", [] { throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("x"); }, -2},
        {"another device-layer failure", [] { throw DeviceAPI::DeviceApiException_DeviceInUse("x"); }, -8000},
        {"anything else", [] { throw std::runtime_error("x"); }, -8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round sets a new expectation, and the newest one is matched first, so the case's
        // own exception is thrown. The return behind it is not reached; it only gives the lambda
        // its return type.
        EXPECT_CALL(devices, getBusAspectByHandle(Handle)).WillOnce(Invoke([&c](const std::uint32_t&) {
            c.raise();
            return DeviceUseGuard<DeviceAPI::BusAspectIf>();
        }));
        // The time-out is 100 because 0 is answered with -13 before the lookup, and the exception
        // would never be raised.
        tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct r{Handle, 0x8000u, 100, 555};
        wrapper.busdeviceexecuteasyncfunctionblockwithbusspecificparamid(&r);
        EXPECT_EQ(c.result, r.result);
    }
}

TEST_F(DeviceWrappers, ActualValueCatchTablesLetTheMostSpecificClassDecideAndTraceIt)
{
    Util::Trace::Capture capture(TraceInstance);
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::int32_t result;
        const char* trace;
    };
    // Several classes share the device layer's base, and a handler for the base placed before the
    // specific ones would give them all -4. The codes -1, -76 and -66 prove that the specific
    // handlers come first.
    const std::vector<Case> cases{
        {"unknown handle", [] { throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("x"); }, -1,
         "DeviceApiException "},
        {"bus not operational", [] { throw DeviceAPI::DeviceApiException_BusIsNotOperational("x"); }, -76,
         "DeviceApiException "},
        {"simulated drive", [] { throw DeviceAPI::DeviceApiException_NoActualValuesWithSimulatedDrive("x"); }, -66,
         "DeviceApiException "},
        {"no motion", [] { throw DeviceAPI::DeviceApiException_DeviceNotAssociatedWithMotion("x"); }, -1,
         "DeviceApiException "},
        {"another device-layer failure", [] { throw DeviceAPI::DeviceApiException_DeviceInUse("x"); }, -4,
         "DeviceApiException "},
        {"module failure", [] { throw Util::Exception("x"); }, -8000, "Util::Exception"},
        {"anything else", [] { throw std::runtime_error("x"); }, -8000, "unexpected exception"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Many cases expect the same text, so a line left from the previous one would satisfy the
        // check even if this case traced nothing.
        capture.clear();
        // Position and velocity each look the device up once, which makes two calls for each case.
        EXPECT_CALL(devices, getDeviceByHandle(Handle)).Times(2).WillRepeatedly(Invoke([&c](const std::uint32_t&) {
            c.raise();
            return DeviceUseGuard<DeviceAPI::DeviceIf>();
        }));
        tagfc_getactualposition_struct position{Handle, 555, 9.0};
        wrapper.getactualposition(&position);
        EXPECT_EQ(c.result, position.result);
        // The preset 9.0 is replaced by 0.0, so a caller that ignores the result does not go on
        // with an old position.
        EXPECT_EQ(0.0, position.position);
        // The trace starts with the external's name, so the lines of the two calls can be told
        // apart although the exception is the same.
        EXPECT_TRUE(capture.contains(std::string("getactualposition ") + c.trace));
        tagfc_getactualvelocity_struct velocity{Handle, 555, 9.0};
        wrapper.getactualvelocity(&velocity);
        EXPECT_EQ(c.result, velocity.result);
        EXPECT_TRUE(capture.contains(std::string("getactualvelocity ") + c.trace));
    }
}

TEST_F(DeviceWrappers, DriveCatchTablesLetTheMostSpecificClassDecide)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::int32_t torque;
        std::int32_t errorId;
        std::int32_t ready;
    };
    // Three externals are run against the same exceptions. They have separate catch tables that
    // have to agree, which is why each case lists a code for each of them.
    const std::vector<Case> cases{
        {"unknown handle", [] { throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("x"); }, -1, -1, -1},
        {"torque not mapped", [] { throw DeviceAPI::DeviceApiException_ActualTorqueInCyclicCommunicationNotMapped("x"); },
         -63, -63, -63},
        {"bus not operational", [] { throw DeviceAPI::DeviceApiException_BusIsNotOperational("x"); }, -76, -76, -76},
        {"connection partner missing", [] { throw Sercos::Master::ConnectionsException_ConnectionPartnerNotFound("x"); },
         -8000, -8000, -8000},
        {"module failure", [] { throw Util::Exception("x"); }, -8000, -8000, -8000},
        {"anything else", [] { throw std::runtime_error("x"); }, -8000, -8000, -8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three calls below go to two wrappers but use the same lookup: the error number is
        // read by the device wrapper, yet it comes from the drive.
        EXPECT_CALL(devices, getDriveByHandle(Handle)).Times(3).WillRepeatedly(Invoke([&c](const std::uint32_t&) {
            c.raise();
            return DeviceUseGuard<DeviceAPI::Drives::DriveIf>();
        }));
        tagfc_getactualtorque_struct torque{Handle, 555, 9.0};
        drives.getactualtorque(&torque);
        EXPECT_EQ(c.torque, torque.result);
        // The torque keeps its preset 9.0 on a failure, unlike the actual position, which is set
        // to 0. The result is the only sign that the value is not a new reading.
        EXPECT_EQ(9.0, torque.torqueInNm);
        tagfc_getdeviceerrorid_struct error{Handle, 555, 9};
        wrapper.getdeviceerrorid(&error);
        EXPECT_EQ(c.errorId, error.result);
        tagfc_isdrivereadyforpoweron_struct ready{Handle, 555, 1};
        drives.isdrivereadyforpoweron(&ready);
        EXPECT_EQ(c.ready, ready.result);
        // The preset 1 must not survive. A drive that cannot be asked is reported as not ready, so
        // that the PLC does not switch it on by mistake.
        EXPECT_EQ(0, ready.readyForPowerOn);
    }
}

TEST_F(DeviceWrappers, TorqueBelowCp2AndSetFwVersionCheckUseTheirOwnResultFields)
{
    // Phase 1 lies below the phase the torque reading needs. The answer is -306 and the preset 7.0
    // stays in the record.
    master.actualPhase = PhaseNumerical::Cp1;
    tagfc_drivegettorqueinnm_struct torque{Handle, 1000, 555, 7.0};
    drives.drivegettorqueinnm(&torque);
    EXPECT_EQ(-306, torque.result);
    EXPECT_EQ(7.0, torque.torqueInNm);

    // From here on each lookup throws. The following calls check what the methods write into their
    // other fields besides the result.
    allHandlesUnknown();
    tagfc_setfwversioncheck_struct check{Handle, 1, 555};
    wrapper.setfwversioncheck(&check);
    EXPECT_EQ(-1, check.result);

    tagfc_drivegetcsxoperationmodestatus_struct mode{Handle, 555, 0};
    drives.drivegetcsxoperationmodestatus(&mode);
    EXPECT_EQ(-1, mode.result);
    // A failed call does not leave the preset 0 but writes 3, so the caller sees a status in
    // either case.
    EXPECT_EQ(3u, mode.operationModeStatus);

    tagfc_busdeviceclearmastercyclicconfiguration_struct clear{Handle, 2, 555};
    // If the facade were asked, the unknown handle would lead to -1. The -8 and the count of zero
    // calls show that the value 2 is refused beforehand.
    EXPECT_CALL(devices, clearMasterCyclicConfigurationWithShortIdleTime(_, _)).Times(0);
    wrapper.busdeviceclearmastercyclicconfiguration(&clear);
    EXPECT_EQ(-8, clear.result);

    tagfc_getname_struct name{Handle, 555, "old"};
    wrapper.getname(&name);
    EXPECT_EQ(-1, name.result);
    // The old name is replaced by a fixed text, so a caller that displays the name without
    // checking the result does not show that of another device.
    EXPECT_STREQ("Error", name.name);

    tagfc_devicegetcommunicationstate_struct state{Handle, 555, 0};
    wrapper.devicegetcommunicationstate(&state);
    EXPECT_EQ(-1, state.result);
    // The state becomes 4 and not the preset 0, which a caller could take for a real state.
    EXPECT_EQ(4, state.communicationState);

    tagfc_configurecyclicdataaddidn_struct add{Handle, 0, 0x8000u, 4, 555, 0};
    wrapper.configurecyclicdataaddidn(&add);
    EXPECT_EQ(-1, add.result);
    // All ones marks that no position was assigned. 0 would not do, as it could be read as the
    // first position.
    EXPECT_EQ(0xFFFFu, add.dataPosition);
}

// The PLC finds an external by its name and checks it by its hash, so both have to stay as they
// are. The first and last rows are checked as samples, which also shows a table that was shortened
// or put in another order at its ends.
TEST_F(DeviceWrappers, TheExternalsRowsKeepTheComponentsNamesAndHashes)
{
    const auto& rows = Cds::DeviceExternals::MotionDeviceInterfaceRows;
    EXPECT_STREQ("fc_setname", rows.front().name);
    EXPECT_EQ(0x287e2201u, rows.front().signatureHash);
    EXPECT_STREQ("fc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout", rows.back().name);
    EXPECT_EQ(0xa29b878bu, rows.back().signatureHash);
    const auto& shm = Cds::DeviceExternals::SercosHardMasterDeviceRows;
    EXPECT_STREQ("fc_writepositioncommandvalue", shm.front().name);
    EXPECT_STREQ("fc_addsafenodetoslave", shm.back().name);

    // A row hands its record to its method.
    allHandlesUnknown();
    Cds::DeviceExternals::Wrappers wrappers{wrapper, drives};
    tagfc_setname_struct record{Handle, "drive", 555};
    // Calls through the table's stub and not through the wrapper. The -1 in the record shows that
    // the first row reaches the method that looks up the handle.
    rows.front().stub(wrappers, &record);
    EXPECT_EQ(-1, record.result);
}

} // namespace ZV_TEST_FILE_NAMESPACE
