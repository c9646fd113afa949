// The motion kernel's axis externals as the PLC calls them, on the real kernel facade, and
// the life-cycle reactions on a fake one.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "common/TestFileScope.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "system/KernelUnderTest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::ReturnRef;
using ::testing::Throw;
using Cds::ZavudeVivuruFunctionWrapper;
using PhaseNumerical = Sercos::Master::PhaseNumerical;
using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr int TraceInstance = 6;
// Written into results and output fields before a call. It equals none of the result codes
// expected in these tests, so reading it back means that the external wrote nothing there.
constexpr std::int32_t Untouched = 555;
// The same idea for handle variables: a refused creation must leave this value, and a successful
// one must replace it.
constexpr std::uint32_t UntouchedHandle = 0xABCDu;
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// The wrapper over the real kernel, with a device layer and a bus whose phase the test sets.
class WrapperOnKernel : public ::testing::Test {
protected:
    // The axis reads answer 0 only from Cp2 on, so the tests start in Cp4 and a test that cares
    // about the phase changes it.
    WrapperOnKernel() { master.actualPhase = PhaseNumerical::Cp4; }

    // Creates an axis through the external itself, so the result is checked at each use. The check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value; after a
    // failure the caller may get UntouchedHandle back.
    std::uint32_t createAxis(std::uint32_t kind)
    {
        std::uint32_t handle = UntouchedHandle;
        tagfc_axiscreate_struct record{kind, &handle, Untouched};
        wrapper.axiscreate(&record);
        EXPECT_EQ(0, record.result);
        return handle;
    }

    // Takes a shortcut past the wrapper: the kernel harness makes the axis and powers it, and the
    // facade turns it into the plain number that the PLC would hold as its handle.
    std::uint32_t poweredAxis()
    {
        RefValueChain::AxisIf& axis = kernel.createPoweredAxis();
        return kernel.facade.getHandleOfAxis(&axis).getValue();
    }

    std::int32_t numberOfAxes() const { return kernel.facade.getNumberOfAxes(); }

    // The wrapper is built on the kernel's facade, the devices and the master, so all three have
    // to be declared before it.
    SystemTest::KernelUnderTest kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    ZavudeVivuruFunctionWrapper wrapper{kernel.facade, devices, master};
};

TEST_F(WrapperOnKernel, AxisCreateGivesEachKindAHandleThatNamesTheNewAxis)
{
    for (std::uint32_t kind : {0u, 1u, 2u}) {
        SCOPED_TRACE(kind);
        const std::uint32_t handle = createAxis(kind);
        EXPECT_NE(UntouchedHandle, handle);
        EXPECT_NE(0xE51D359Cu, handle);
        // The handle is resolved by the facade and not by the wrapper, so a wrong handle cannot be
        // hidden by the same mistake in both directions.
        RefValueChain::AxisIf* const axis = kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle));
        ASSERT_NE(nullptr, axis);
        EXPECT_EQ(kind, static_cast<std::uint32_t>(axis->getMotionInterfaceType()));

        // The interface type starts at -1, which is none of the three kinds, so kind 0 cannot pass
        // merely because the field was never written.
        tagfc_getmotioninterfacetype_struct type{handle, Untouched, -1};
        wrapper.getmotioninterfacetype(&type);
        EXPECT_EQ(0, type.result);
        EXPECT_EQ(static_cast<std::int32_t>(kind), type.motionInterfaceType);
    }
    // The loop deletes nothing, so the three axes exist side by side, each under its own handle.
    EXPECT_EQ(3, numberOfAxes());
}

TEST_F(WrapperOnKernel, AxisCreateRefusesAnUnknownKindOrANullHandleVariableAndCreatesNothing)
{
    Util::Trace::Capture capture(TraceInstance);
    struct Case {
        std::uint32_t kind;
        bool nullPointer;
        const char* trace;
    };
    // Kind 3 lies just past the last valid one and 0xFFFFFFFF at the end of the range. The third
    // case uses the valid kind 1, so only the null pointer can be the reason for its refusal.
    for (const Case& c : {Case{3, false, "axiscreate: "}, Case{0xFFFFFFFFu, false, "Axes type could not be converted"},
                          Case{1, true, "output pointer is null"}}) {
        SCOPED_TRACE(c.kind);
        std::uint32_t handle = UntouchedHandle;
        tagfc_axiscreate_struct record{c.kind, c.nullPointer ? nullptr : &handle, Untouched};
        wrapper.axiscreate(&record);
        EXPECT_EQ(1, record.result);
        EXPECT_EQ(UntouchedHandle, handle);
        // The axis count shows that a refusal happens before anything is created, or leaves
        // nothing behind; the result code alone would not tell.
        EXPECT_EQ(0, numberOfAxes());
        EXPECT_TRUE(capture.contains(c.trace));
    }
}

TEST_F(WrapperOnKernel, AxisValuesAreWrittenInEveryPhaseButValidOnlyFromCp2On)
{
    const std::uint32_t handle = poweredAxis();
    // The position is set while the bus is still in Cp4, which gives the reads below a known value
    // that is neither 0 nor their starting value of -1.
    tagfc_setposition_struct set{handle, 12.5, 0, Untouched};
    wrapper.setPosition(&set);
    ASSERT_EQ(0, set.result);

    struct Case {
        PhaseNumerical::Type phase;
        std::int32_t result;
    };
    // The border lies between Cp1 and Cp2: Nrt, Cp0 and Cp1 answer 22, and Cp2 to Cp4 answer 0.
    for (const Case& c : {Case{PhaseNumerical::Nrt, 22}, Case{PhaseNumerical::Cp0, 22}, Case{PhaseNumerical::Cp1, 22},
                          Case{PhaseNumerical::Cp2, 0}, Case{PhaseNumerical::Cp3, 0}, Case{PhaseNumerical::Cp4, 0}}) {
        SCOPED_TRACE(c.phase);
        master.actualPhase = c.phase;
        EXPECT_EQ(c.result == 0, wrapper.isReadAxisPropertyValid());
        // The values start at -1.0. Finding 12.5 and 0.0 afterwards, even beside a result of 22,
        // shows that the code marks the values as not valid but does not hold them back.
        tagfc_axisgetposition_struct position{handle, Untouched, -1.0};
        tagfc_axisgetvelocity_struct velocity{handle, Untouched, -1.0};
        tagfc_axisgetacceleration_struct acceleration{handle, Untouched, -1.0};
        wrapper.axisgetposition(&position);
        wrapper.axisgetvelocity(&velocity);
        wrapper.axisgetacceleration(&acceleration);
        EXPECT_EQ(c.result, position.result);
        EXPECT_EQ(c.result, velocity.result);
        EXPECT_EQ(c.result, acceleration.result);
        EXPECT_EQ(12.5, position.position);
        EXPECT_EQ(0.0, velocity.velocity);
        EXPECT_EQ(0.0, acceleration.acceleration);
    }
}

// The threads of this process: a module graph built behind the test's back would start
// its tasks.
std::size_t threadsOfThisProcess()
{
    // Linux lists one directory in /proc/self/task for each thread of the process, so counting the
    // entries counts the threads.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST_F(WrapperOnKernel, WithoutAMasterTheAxisReadsKnowNoPhaseAndBuildNoModuleOfTheirOwn)
{
    const std::uint32_t handle = poweredAxis();
    // This constructor gets no master, so the wrapper has no bus to ask for a phase. The fixture's
    // own wrapper, which has one, is not used for the reads here.
    ZavudeVivuruFunctionWrapper withoutMaster{kernel.facade, devices};
    // Counted right before the reads, so a thread started by any of them shows as a difference at
    // the end.
    const std::size_t threads = threadsOfThisProcess();
    EXPECT_FALSE(withoutMaster.isReadAxisPropertyValid());
    tagfc_axisgetposition_struct position{handle, Untouched, -1.0};
    tagfc_axisgetvelocity_struct velocity{handle, Untouched, -1.0};
    tagfc_axisgetacceleration_struct acceleration{handle, Untouched, -1.0};
    withoutMaster.axisgetposition(&position);
    withoutMaster.axisgetvelocity(&velocity);
    withoutMaster.axisgetacceleration(&acceleration);
    // Not knowing the phase gives the same answer as a phase below Cp2, namely 22, and not an
    // error code of its own.
    EXPECT_EQ(22, position.result);
    EXPECT_EQ(22, velocity.result);
    EXPECT_EQ(22, acceleration.result);
    EXPECT_EQ(threads, threadsOfThisProcess()) << "no motion task of a second module";
}

TEST_F(WrapperOnKernel, SetPositionSetsTheAbsolutePositionOrShiftsIt)
{
    const std::uint32_t handle = poweredAxis();
    struct Step {
        double value;
        ZvIecBool relative;
        double position;
    };
    // The steps build on each other: 10 is set, 2.5 more makes 12.5, 20 less makes -7.5, and 3 is
    // set regardless of what was there. The 7 in the third step shows that any non-zero flag, not
    // only 1, means a shift. The numbers are exact in binary, so they can be compared for
    // equality.
    for (const Step& s : {Step{10.0, 0, 10.0}, Step{2.5, 1, 12.5}, Step{-20.0, 7, -7.5}, Step{3.0, 0, 3.0}}) {
        tagfc_setposition_struct set{handle, s.value, s.relative, Untouched};
        wrapper.setPosition(&set);
        EXPECT_EQ(0, set.result);
        tagfc_axisgetposition_struct read{handle, Untouched, 0.0};
        wrapper.axisgetposition(&read);
        EXPECT_EQ(s.position, read.position);
    }
}

TEST_F(WrapperOnKernel, PowerAndErrorStopRampRoundTrip)
{
    const std::uint32_t handle = createAxis(1);
    tagfc_setaxispowerstate_struct on{handle, 1, Untouched};
    wrapper.setaxispowerstate(&on);
    EXPECT_EQ(0, on.result);
    // Switching on is only a request; the axis reaches Standstill while the kernel runs its
    // cycles. The power status is therefore read after this wait, and the limit keeps a kernel
    // that never gets there from hanging the test.
    kernel.cycleUntil([&] { return kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle))
                                       ->getCurrentStateEnum() == PlcState::Standstill; },
                      10);
    tagfc_getaxispowerstate_struct power{handle, Untouched, 0};
    wrapper.getaxispowerstate(&power);
    EXPECT_EQ(0, power.result);
    EXPECT_EQ(1, power.powerStatus);

    // Deceleration and jerk get different values, so swapping them on the way in or out would show
    // in the two reads below.
    tagfc_axisseterrorstopramp_struct ramp{handle, 40.0, 400.0, Untouched};
    wrapper.axisseterrorstopramp(&ramp);
    EXPECT_EQ(0, ramp.result);
    tagfc_axisgeterrorstopdec_struct dec{handle, Untouched, 0.0};
    tagfc_axisgeterrorstopjerk_struct jerk{handle, Untouched, 0.0};
    wrapper.axisgeterrorstopdec(&dec);
    wrapper.axisgeterrorstopjerk(&jerk);
    EXPECT_EQ(0, dec.result);
    EXPECT_EQ(40.0, dec.deceleration);
    EXPECT_EQ(0, jerk.result);
    EXPECT_EQ(400.0, jerk.jerk);

    // One removal follows the one lock, so the pair is balanced before the axis is deleted.
    tagfc_addmovementlock_struct lock{handle, Untouched};
    tagfc_removemovementlock_struct unlock{handle, Untouched};
    wrapper.addmovementlock(&lock);
    wrapper.removemovementlock(&unlock);
    EXPECT_EQ(0, lock.result);
    EXPECT_EQ(0, unlock.result);

    tagfc_axisdeletebyhandle_struct remove{handle, Untouched};
    wrapper.axisdeletebyhandle(&remove);
    EXPECT_EQ(0, remove.result);
    // The test made just this one axis, so deleting it must bring the count back to 0.
    EXPECT_EQ(0, numberOfAxes());
}

TEST_F(WrapperOnKernel, ConnectDeviceRefusesAnUnknownDeviceWith29AndAnUnknownAxisWith28)
{
    const std::uint32_t handle = createAxis(1);
    // The device layer reports an unknown device by throwing. The wrapper has to turn that into
    // the result 29, because the PLC gets its answer only through the record.
    ON_CALL(devices, getAxisSpecificDeviceByHandle(_))
        .WillByDefault(Throw(DeviceAPI::DeviceApiException_InvalidDeviceHandle("unknown device")));
    tagfc_connectdevice_struct unknownDevice{handle, 77, Untouched};
    wrapper.connectdevice(&unknownDevice);
    EXPECT_EQ(29, unknownDevice.result);

    // The axis is looked up before the device: with an unknown axis the answer is 28 and the
    // device layer is not asked at all, although device 77 is unknown as well.
    EXPECT_CALL(devices, getAxisSpecificDeviceByHandle(_)).Times(0);
    // Changing one bit of the only axis's handle gives a number that names no axis.
    tagfc_connectdevice_struct unknownAxis{handle ^ 0x10u, 77, Untouched};
    wrapper.connectdevice(&unknownAxis);
    EXPECT_EQ(28, unknownAxis.result);
}

// ---------------------------------------------------------------------------------------
// The PLC's worst day: every axis external with records that name nothing or carry what
// no axis can take.

enum class Hostile { NullRecord, StaleHandle, JobHandle, NaN, Infinity };

// The text goes into the scoped trace, so a failure inside the nested loops says which hostile
// input caused it.
const char* nameOf(Hostile h)
{
    switch (h) {
    case Hostile::NullRecord:
        return "null record";
    case Hostile::StaleHandle:
        return "stale handle";
    case Hostile::JobHandle:
        return "job handle";
    case Hostile::NaN:
        return "NaN";
    case Hostile::Infinity:
        return "infinity";
    }
    // Reached only by a value outside the enumerators; it gives the function a result on that path
    // too.
    return "?";
}

// Calls one external with the handle and value; the result it wrote, or Untouched.
using Call = std::function<std::int32_t(ZavudeVivuruFunctionWrapper&, std::uint32_t handle, double value, bool null)>;

// Lets externals with different record types be called in one way. The record is a copy whose
// result is set to Untouched here, whatever the caller put in. For the null case the method gets a
// null pointer while the copy stays behind, so Untouched comes back and proves only that the call
// returned.
template <typename R>
std::int32_t callOn(void (ZavudeVivuruFunctionWrapper::*method)(R*), ZavudeVivuruFunctionWrapper& w, R record,
                    bool null)
{
    record.result = Untouched;
    (w.*method)(null ? nullptr : &record);
    return record.result;
}

// One row of the table that the hostile test walks through: how to call an external, and which
// code it must answer for each sort of bad input.
struct External {
    // A label for failure messages and not a key: axisseterrorstopramp and setPosition appear
    // twice, once for each argument or mode that is put to the test.
    const char* name;
    Call call;
    // For an axis handle that names no axis.
    std::int32_t unknownAxis;
    // For a value that is no finite number; 0: the external takes no LREAL.
    std::int32_t notFinite;
};

// An external that takes a record with an axis handle is covered by adding a row here; the hostile
// test picks it up without further change. axiscreate has no such handle and is handled separately
// at the end of that test.
std::vector<External> externals()
{
    using W = ZavudeVivuruFunctionWrapper;
    // An unknown axis is answered with 28, except by axisswitchtocontrollerinternalbus and
    // getaxispowerstate, which answer 1. A last number other than 0 marks a row whose value
    // argument is used, and only these rows are also tried with NaN and infinity.
    return {
        {"connectdevice",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::connectdevice, w, tagfc_connectdevice_struct{h, 5, 0}, n); }, 28, 0},
        {"axisswitchtocontrollerinternalbus",
         [](W& w, std::uint32_t h, double, bool n) {
             return callOn(&W::axisswitchtocontrollerinternalbus, w, tagfc_axisswitchtocontrollerinternalbus_struct{h, 0}, n);
         }, 1, 0},
        {"axisseterrorstopramp decel",
         [](W& w, std::uint32_t h, double v, bool n) {
             // The hostile value goes in as the deceleration while the jerk stays at a plain 100,
             // so the 8 can only be about the deceleration.
             return callOn(&W::axisseterrorstopramp, w, tagfc_axisseterrorstopramp_struct{h, v, 100.0, 0}, n);
         }, 28, 8},
        {"axisseterrorstopramp jerk",
         [](W& w, std::uint32_t h, double v, bool n) {
             // The other way round: with a good deceleration of 10, the bad jerk has its own code,
             // 6.
             return callOn(&W::axisseterrorstopramp, w, tagfc_axisseterrorstopramp_struct{h, 10.0, v, 0}, n);
         }, 28, 6},
        {"axisdeletebyhandle",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::axisdeletebyhandle, w, tagfc_axisdeletebyhandle_struct{h, 0}, n); }, 28, 0},
        {"axisgeterrorstopdec",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::axisgeterrorstopdec, w, tagfc_axisgeterrorstopdec_struct{h, 0, 1.0}, n); }, 28, 0},
        {"axisgeterrorstopjerk",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::axisgeterrorstopjerk, w, tagfc_axisgeterrorstopjerk_struct{h, 0, 1.0}, n); }, 28, 0},
        {"getmotioninterfacetype",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::getmotioninterfacetype, w, tagfc_getmotioninterfacetype_struct{h, 0, 9}, n); }, 28, 0},
        {"axisgetposition",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::axisgetposition, w, tagfc_axisgetposition_struct{h, 0, 1.0}, n); }, 28, 0},
        {"axisgetvelocity",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::axisgetvelocity, w, tagfc_axisgetvelocity_struct{h, 0, 1.0}, n); }, 28, 0},
        {"axisgetacceleration",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::axisgetacceleration, w, tagfc_axisgetacceleration_struct{h, 0, 1.0}, n); }, 28, 0},
        {"addmovementlock",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::addmovementlock, w, tagfc_addmovementlock_struct{h, 0}, n); }, 28, 0},
        {"removemovementlock",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::removemovementlock, w, tagfc_removemovementlock_struct{h, 0}, n); }, 28, 0},
        {"setPosition absolute",
         [](W& w, std::uint32_t h, double v, bool n) { return callOn(&W::setPosition, w, tagfc_setposition_struct{h, v, 0, 0}, n); }, 28, 5},
        {"setPosition relative",
         [](W& w, std::uint32_t h, double v, bool n) { return callOn(&W::setPosition, w, tagfc_setposition_struct{h, v, 1, 0}, n); }, 28, 5},
        {"setaxispowerstate",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::setaxispowerstate, w, tagfc_setaxispowerstate_struct{h, 0, 0}, n); }, 28, 0},
        {"getaxispowerstate",
         [](W& w, std::uint32_t h, double, bool n) { return callOn(&W::getaxispowerstate, w, tagfc_getaxispowerstate_struct{h, 0, 1}, n); }, 1, 0},
    };
}

// What a hostile call must leave as it was.
struct Snapshot {
    // Counts all axes in the kernel, so an axis created or deleted by mistake is noticed even if
    // the observed one is unharmed.
    std::int32_t axes;
    PlcState::Type state;
    double position;
    double errorStopDeceleration;
    double errorStopJerk;
    // The setaxispowerstate row asks for power off, so if a hostile call of it reached the powered
    // axis, this field would change.
    bool power;
    // Counts motion jobs, since a job's handle is among the hostile inputs and the job must
    // survive being taken for an axis.
    std::int32_t jobs;

    // Compares field by field and exactly, without a tolerance. A NaN is not equal even to itself,
    // so one that found its way into the axis would make the comparison fail.
    bool operator==(const Snapshot&) const = default;
};

class HostileRecords : public WrapperOnKernel {
protected:
    // Reads the axis straight from the kernel, past the wrapper being tested. The handle must name
    // a living axis, as the pointer is dereferenced without a check.
    Snapshot snapshot(std::uint32_t handle)
    {
        RefValueChain::AxisIf& axis = *kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle));
        // The values are matched to the fields by position, so this list has to follow the order
        // in which Snapshot declares them.
        return Snapshot{numberOfAxes(),
                        axis.getCurrentStateEnum(),
                        axis.getCurrentPosition(),
                        axis.getErrorStopDeceleration(),
                        axis.getErrorStopJerk(),
                        axis.getPowerStatus(),
                        kernel.facade.getNumberOfMotionJobs()};
    }
};

TEST_F(HostileRecords, EveryAxisExternalAnswersWithItsCodeAndChangesNothing)
{
    const std::uint32_t axis = poweredAxis();
    // A stale handle is made the way a PLC program would get one: the axis existed and was
    // deleted. The handle was once right, which is a harder test than an invented number.
    const std::uint32_t stale = createAxis(1);
    tagfc_axisdeletebyhandle_struct remove{stale, Untouched};
    wrapper.axisdeletebyhandle(&remove);
    ASSERT_EQ(0, remove.result);
    // The job's handle is a valid one, but of another kind of object, so it must not be accepted
    // as an axis. The job is made before the snapshot and is therefore part of its job count.
    RefValueChain::MotionJobIf* const job = kernel.createStopJob(RefValueChain::MotionJobType::Halt, 10.0, 100.0);
    const std::uint32_t jobHandle = kernel.facade.getHandleOfMotionJob(job).getValue();
    // An unknown device gives 29, so the 28 expected from connectdevice shows that the bad axis
    // handle is noticed first.
    ON_CALL(devices, getAxisSpecificDeviceByHandle(_))
        .WillByDefault(Throw(DeviceAPI::DeviceApiException_InvalidDeviceHandle("unknown device")));

    // Taken once, after all the setup; each later snapshot is compared with this one, so changes
    // cannot creep in step by step.
    const Snapshot before = snapshot(axis);
    for (const External& e : externals()) {
        for (Hostile h : {Hostile::NullRecord, Hostile::StaleHandle, Hostile::JobHandle, Hostile::NaN, Hostile::Infinity}) {
            // An external without an LREAL ignores the value, so with a good handle these two
            // would be ordinary calls. They could succeed and change the axis, for example by
            // deleting it.
            if ((h == Hostile::NaN || h == Hostile::Infinity) && e.notFinite == 0) {
                continue;
            }
            SCOPED_TRACE(std::string(e.name) + ", " + nameOf(h));
            std::int32_t result = 0;
            switch (h) {
            case Hostile::NullRecord:
                // Handle and value are both good here, so the missing record is the only thing
                // wrong.
                result = e.call(wrapper, axis, 1.0, true);
                EXPECT_EQ(Untouched, result);
                break;
            case Hostile::StaleHandle:
                result = e.call(wrapper, stale, 1.0, false);
                EXPECT_EQ(e.unknownAxis, result);
                break;
            case Hostile::JobHandle:
                result = e.call(wrapper, jobHandle, 1.0, false);
                EXPECT_EQ(e.unknownAxis, result);
                break;
            case Hostile::NaN:
                // The handle now names the living axis, so the call gets past the handle check and
                // the value itself has to be refused.
                result = e.call(wrapper, axis, Nan, false);
                EXPECT_EQ(e.notFinite, result);
                break;
            case Hostile::Infinity:
                result = e.call(wrapper, axis, Infinity, false);
                EXPECT_EQ(e.notFinite, result);
                break;
            }
            // Checked after each single call, so the trace names the very external and input that
            // changed something.
            EXPECT_EQ(before, snapshot(axis));
        }
    }
    // A hostile null out-pointer, and kinds no axis has.
    for (std::uint32_t kind : {1u, 3u, 0x80000000u}) {
        // Kind 1 is valid and fails only for its null handle variable; 3 and 0x80000000 are wrong
        // on both counts. The answer is 1 each time.
        tagfc_axiscreate_struct create{kind, nullptr, Untouched};
        wrapper.axiscreate(&create);
        EXPECT_EQ(1, create.result);
        wrapper.axiscreate(nullptr);
    }
    EXPECT_EQ(before, snapshot(axis));
}

// ---------------------------------------------------------------------------------------
// On a fake kernel: the lock, the power error and the life cycle

class WrapperOnFakes : public ::testing::Test {
protected:
    // Whatever handle a record carries, the fake kernel finds the same fake axis, so the handle 1
    // used in these tests has no meaning of its own. Taking the lock adds one to the counter and
    // releasing it subtracts one: 0 after a call means that each lock taken was released.
    WrapperOnFakes()
    {
        ON_CALL(kernel, getAxisByHandle(_)).WillByDefault(Return(&axis));
        ON_CALL(kernel, setUserTaskToRtpInteractionLock()).WillByDefault(Invoke([this] { ++locked; }));
        ON_CALL(kernel, resetUserTaskToRtpInteractionLock()).WillByDefault(Invoke([this] { --locked; }));
    }

    NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    NiceMock<Fakes::FakeAxis> axis;
    Fakes::FakeSercosMasterFacade master;
    ZavudeVivuruFunctionWrapper wrapper{kernel, devices, master};
    int locked = 0;
};

TEST_F(WrapperOnFakes, TheAxisIsReachedOnlyUnderTheKernelsPlcLock)
{
    int lockedInside = 0;
    // The counter is sampled at the moment the axis is called, since after the return a call made
    // without the lock would look the same. It must be 1 inside, held exactly once, and 0
    // afterwards.
    ON_CALL(axis, addMovementLock()).WillByDefault(Invoke([&] { lockedInside = locked; }));
    tagfc_addmovementlock_struct record{1, Untouched};
    wrapper.addmovementlock(&record);
    EXPECT_EQ(1, lockedInside);
    EXPECT_EQ(0, locked);
    EXPECT_EQ(0, record.result);

    // A lock that cannot be taken reaches nothing.
    ON_CALL(kernel, setUserTaskToRtpInteractionLock())
        .WillByDefault(Throw(RefValueChain::RefPosGeneratorException("Error lock Mutex: userTaskInteractionMutex")));
    // The record still holds 0 from the first call, so the 1 below must come from this one. With
    // the lock refused, the axis is not even looked up.
    EXPECT_CALL(kernel, getAxisByHandle(_)).Times(0);
    wrapper.addmovementlock(&record);
    EXPECT_EQ(1, record.result);
}

TEST_F(WrapperOnFakes, GetAxisPowerStateAnswersThePowerErrorBesideThePowerStatus)
{
    ON_CALL(axis, getPowerStatus()).WillByDefault(Return(true));
    // A power error does not replace the status: the record carries 35 as its result and still
    // reports the axis as powered.
    ON_CALL(axis, getPowerError()).WillByDefault(Return(Cds::MotionInterfaceResults::Type{35}));
    tagfc_getaxispowerstate_struct record{1, Untouched, 0};
    wrapper.getaxispowerstate(&record);
    EXPECT_EQ(35, record.result);
    EXPECT_EQ(1, record.powerStatus);

    // When the status itself cannot be read, the result is the general 1. The same record is used
    // again, so the 1 left in powerStatus has to be overwritten with 0 and not kept as an old
    // answer.
    ON_CALL(axis, getPowerStatus()).WillByDefault(Throw(RefValueChain::AxisException_InvalidBus("no bus", 0)));
    wrapper.getaxispowerstate(&record);
    EXPECT_EQ(1, record.result);
    EXPECT_EQ(0, record.powerStatus);
}

TEST_F(WrapperOnFakes, ApplicationStopReachesTheKernelAndSwallowsItsFailures)
{
    Util::Trace::Capture capture(TraceInstance);
    // One expectation for the three calls below: the first works, the second throws the kernel's
    // own exception, the third throws something else. None of them may leave the wrapper, as that
    // would end the test with an error.
    EXPECT_CALL(kernel, reactOnPlcApplicationStop())
        .WillOnce(Return())
        .WillOnce(Throw(RefValueChain::RefPosGeneratorException("chainElementManager is NULL")))
        .WillOnce(Throw(std::runtime_error("odd")));
    wrapper.reactOnPlcApplicationStop();
    wrapper.reactOnPlcApplicationStop();
    wrapper.reactOnPlcApplicationStop();
    // The announcement is traced once for each call, also for the two that fail.
    EXPECT_EQ(3u, capture.count("React on plc application stop"));
    // The kernel's own exception is traced with its text, while the other one has a fixed message
    // of its own, so the trace tells the two apart.
    EXPECT_TRUE(capture.contains("reactOnPlcApplicationStop: Exception: chainElementManager is NULL"));
    EXPECT_TRUE(capture.contains("reactOnPlcApplicationStop unexpected exception"));
    // The counter must be back at 0 although two of the calls ended in an exception.
    EXPECT_EQ(0, locked);
}

// The ended application's bus requests are let go first (its own, as the master is told),
// then the devices and the kernel are reset.
TEST_F(WrapperOnFakes, AColdResetResetsTheDevicesFirstAndSkipsTheKernelWhenTheyFail)
{
    Util::Trace::Capture capture(TraceInstance);
    {
        // The order is checked only for the two expectations in this block; those further down
        // stand outside the sequence.
        InSequence order;
        EXPECT_CALL(devices, reactOnPlcResetCold());
        EXPECT_CALL(kernel, reactOnPlcResetCold());
    }
    wrapper.reactOnPlcResetCold(4u);
    // The two blanks belong to the traced text, and the search is for the exact text.
    EXPECT_TRUE(capture.contains("React on plc  reset cold"));
    EXPECT_EQ(master.endedApplications, (std::vector<DeviceAPI::PlcApplicationId>{4u}));

    // A newer expectation is matched before the older ones, so the second reset meets this failing
    // device layer and not the one from the sequence above.
    EXPECT_CALL(devices, reactOnPlcResetCold())
        .WillOnce(Throw(DeviceAPI::DeviceApiException_InvalidDeviceHandle("device reset refused")));
    EXPECT_CALL(kernel, reactOnPlcResetCold()).Times(0);
    // The value for an unknown application is handed to the master like any other number, as the
    // list below shows.
    wrapper.reactOnPlcResetCold(DeviceAPI::UnknownPlcApplication);
    EXPECT_TRUE(capture.contains("reactOnPlcResetCold: "));
    // The second entry is there although the device reset failed, so telling the master does not
    // depend on that reset. Each call adds one entry, in the order of the calls.
    EXPECT_EQ(master.endedApplications, (std::vector<DeviceAPI::PlcApplicationId>{4u, DeviceAPI::UnknownPlcApplication}));
    EXPECT_EQ(0, locked);
}

} // namespace ZV_TEST_FILE_NAMESPACE
