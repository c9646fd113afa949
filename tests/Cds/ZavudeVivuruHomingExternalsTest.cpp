// Homing jobs and their feeders as the PLC calls them, by the externals' names, on the real
// kernel facade cycled by hand.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/ControllerBasedHomingJob.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "ZavudeVivuruExternalsByName.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "system/KernelUnderTest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::NiceMock;
using Cds::ZavudeVivuruFunctionWrapper;
using JobState = RefValueChain::JobState;
using JobType = RefValueChain::MotionJobType;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using ZvTestSupport::callExternal;

// Seeds the result of the homing records, which are compared as unsigned; none of the codes
// expected below is 555.
constexpr std::uint32_t Untouched = 555;
constexpr std::uint32_t UntouchedHandle = 0xABCDu;
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// The helpers build complete records that a test then spoils in one place or feeds as they are. A
// creator writes the new job's handle through a pointer in the record, and homingJob() uses that
// handle to look at the job itself.
class HomingOnKernel : public ::testing::Test {
protected:
    // Runs after the wrapper and the fake have been constructed and before the first external is
    // called.
    HomingOnKernel() { sercos.actualPhase = Sercos::Master::PhaseNumerical::Cp4; }

    std::uint32_t poweredAxis()
    {
        return kernel.facade.getHandleOfAxis(&kernel.createPoweredAxis()).getValue();
    }
    RefValueChain::AxisIf& axis(std::uint32_t handle)
    {
        return *kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle));
    }
    // For a job that is not a ControllerBasedHomingJob the cast to a reference throws
    // std::bad_cast, so call this only with handles of such jobs. The job must exist, as the
    // lookup is dereferenced.
    RefValueChain::ControllerBasedHomingJob& homingJob(std::uint32_t handle)
    {
        return dynamic_cast<RefValueChain::ControllerBasedHomingJob&>(
            *kernel.facade.getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(handle)));
    }
    // Lets a test show that a refused creator left no job behind, even when no handle came back.
    std::int32_t jobs() const { return kernel.facade.getNumberOfMotionJobs(); }
    // A record the creator accepts on a powered axis, with 30.0 as home position. The handle
    // variable stays the caller's and has to live until the external has been called.
    tagfc_createcontrollerbasedhomingdigitalinputjob_struct digitalInput(std::uint32_t axisHandle, std::uint32_t* handle)
    {
        return {axisHandle, 30.0, 50.0, 10.0, 1.0, 1000.0, 1000.0, 0.0, 0, 0, 0, handle, Untouched};
    }
    // The home position is -10.0 here. The 10.0 and 1000.0 further on are the velocity and
    // deceleration from which the touch probe test works out where the axis ends.
    tagfc_createcontrollerbasedhomingtouchprobejob_struct touchProbe(std::uint32_t axisHandle, std::uint32_t* handle)
    {
        return {axisHandle, -10.0, 50.0, 10.0, 1000.0, 1000.0, 0.0, 0, 0, handle, Untouched};
    }
    tagfc_createhomingtorquejob_struct torque(std::uint32_t axisHandle, std::uint32_t* handle)
    {
        return {axisHandle, 0.0, 1.0, 50.0, -1.0, 10, 5.0, 100.0, 100.0, 0.0, 0, 2.0, 100, 0.5, 50, 50, handle,
                Untouched};
    }
    std::uint32_t start(std::uint32_t axisHandle, std::uint32_t jobHandle)
    {
        tagfc_startjob_struct record{axisHandle, jobHandle, 0, 0.0, 555};
        wrapper.startjob(&record);
        return static_cast<std::uint32_t>(record.result);
    }

    SystemTest::KernelUnderTest kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade sercos;
    // Built from the facade and the fakes above, so it has to be declared after them.
    ZavudeVivuruFunctionWrapper wrapper{kernel.facade, devices, sercos};
};

// When two fields are wrong at once, the code shows which check comes first. Mode 3 with direction
// 3 gives 156, so the mode goes before the direction; an unknown axis with mode 3 gives 1, so the
// axis goes before the mode.
TEST_F(HomingOnKernel, TheCreatorsCheckAxisModeAndDirectionInTheirOrder)
{
    const std::uint32_t axisHandle = poweredAxis();
    struct Case {
        const char* name;
        std::function<void(tagfc_createcontrollerbasedhomingdigitalinputjob_struct&)> change;
        std::uint32_t result;
    };
    // 0xFFFF is a mark of this table and not a code from the external: it means that any non-zero
    // answer will do.
    const Case digital[] = {
        {"mode 3 and direction 3", [](auto& r) { r.homingMode = 3; r.direction = 3; }, 156},
        {"unknown axis, mode 3", [&](auto& r) { r.axisHandle ^= 0x40u; r.homingMode = 3; }, 1},
        {"direction 3", [](auto& r) { r.direction = 3; }, 155},
        {"mode 0xFFFFFFFF", [](auto& r) { r.homingMode = 0xFFFFFFFFu; }, 156},
        {"no handle variable", [](auto& r) { r.jobHandle = nullptr; }, 1},
        {"home position NaN", [](auto& r) { r.homePosition = Nan; }, 0xFFFF},
        {"velocity 0", [](auto& r) { r.creepVelocity = 0.0; }, 0xFFFF},
    };
    for (const Case& c : digital) {
        SCOPED_TRACE(c.name);
        // Handle and record are made afresh for each row, so a change made by one case cannot
        // reach the next.
        std::uint32_t handle = UntouchedHandle;
        auto record = digitalInput(axisHandle, &handle);
        c.change(record);
        callExternal(wrapper, "fc_createcontrollerbasedhomingdigitalinputjob", record);
        if (c.result == 0xFFFF) {
            EXPECT_NE(0u, record.result);
        } else {
            EXPECT_EQ(c.result, record.result);
        }
        // Checked together with the job count: neither a handle nor a job may come out of a
        // refused creation.
        EXPECT_EQ(UntouchedHandle, handle);
        EXPECT_EQ(0, jobs());
    }
    std::uint32_t handle = UntouchedHandle;
    auto probe = touchProbe(axisHandle, &handle);
    probe.direction = 3;
    callExternal(wrapper, "fc_createcontrollerbasedhomingtouchprobejob", probe);
    // The touch probe creator answers a bad direction with a plain 1, where the digital input
    // creator gives 155.
    EXPECT_EQ(1u, probe.result);
    probe = touchProbe(axisHandle ^ 0x40u, &handle);
    callExternal(wrapper, "fc_createcontrollerbasedhomingtouchprobejob", probe);
    EXPECT_EQ(1u, probe.result);
    tagfc_createdrivebasedhomingjob_struct drive{axisHandle ^ 0x40u, 0.0, &handle, Untouched};
    callExternal(wrapper, "fc_createdrivebasedhomingjob", drive);
    EXPECT_EQ(1u, drive.result);
    auto block = torque(axisHandle ^ 0x40u, &handle);
    callExternal(wrapper, "fc_createhomingtorquejob", block);
    // An unknown axis is 28 for the torque creator but 1 for the touch probe and drive creators,
    // so a caller cannot read the codes alike.
    EXPECT_EQ(28u, block.result);
    block = torque(axisHandle, &handle);
    block.direction = 3;
    callExternal(wrapper, "fc_createhomingtorquejob", block);
    EXPECT_EQ(155u, block.result);
    block = torque(axisHandle, nullptr);
    callExternal(wrapper, "fc_createhomingtorquejob", block);
    EXPECT_EQ(1u, block.result);
    // The refused calls above, except the one given no variable, all pointed at this handle; its
    // seed still standing shows that none of them wrote to it.
    EXPECT_EQ(UntouchedHandle, handle);
    EXPECT_EQ(0, jobs());
}

// Creates a digital input job, a touch probe job and a halt job, then offers each to all four
// feeders. The switch feeder takes only the first and the three capture feeders only the second.
TEST_F(HomingOnKernel, TheFeedersAnswer19ForAJobOfAnotherKindAnd1ForAnUnknownJob)
{
    const std::uint32_t axisHandle = poweredAxis();
    std::uint32_t digital = UntouchedHandle;
    std::uint32_t probe = UntouchedHandle;
    auto d = digitalInput(axisHandle, &digital);
    callExternal(wrapper, "fc_createcontrollerbasedhomingdigitalinputjob", d);
    ASSERT_EQ(0u, d.result);
    auto t = touchProbe(axisHandle, &probe);
    callExternal(wrapper, "fc_createcontrollerbasedhomingtouchprobejob", t);
    ASSERT_EQ(0u, t.result);
    std::uint32_t halt = UntouchedHandle;
    // Not a homing job at all, so both groups of feeders must answer 19 for it.
    tagfc_createhaltjob_struct haltRecord{1000.0, 0.0, &halt, 555};
    wrapper.createhaltjob(&haltRecord);
    ASSERT_EQ(0, haltRecord.result);

    struct Case {
        std::uint32_t job;
        std::uint32_t switchResult, captureResult;
    };
    // The axis handle is real but names no job, so it counts as unknown and gives 1, not 19.
    for (const Case& c : {Case{digital, 0, 19}, Case{probe, 19, 0}, Case{halt, 19, 19}, Case{digital ^ 0x40u, 1, 1},
                          Case{axisHandle, 1, 1}, Case{0xFFFFFFFFu, 1, 1}}) {
        SCOPED_TRACE(c.job);
        tagfc_setreferenceswitchforhoming_struct sw{c.job, 1, Untouched};
        callExternal(wrapper, "fc_setreferenceswitchforhoming", sw);
        EXPECT_EQ(c.switchResult, sw.result);
        tagfc_setcaptureinprogressforhomingtouchprobe_struct progress{c.job, 1, Untouched};
        callExternal(wrapper, "fc_setcaptureinprogressforhomingtouchprobe", progress);
        EXPECT_EQ(c.captureResult, progress.result);
        tagfc_setcapturedpositionforhomingtouchprobe_struct position{c.job, 1.0, Untouched};
        callExternal(wrapper, "fc_setcapturedpositionforhomingtouchprobe", position);
        EXPECT_EQ(c.captureResult, position.result);
        // Sent with 0, so for the touch probe job this reports no abort and the captured position
        // fed just before stays in force.
        tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct aborted{c.job, 0, Untouched};
        callExternal(wrapper, "fc_setcaptureabortedexternallyforhomingtouchprobe", aborted);
        EXPECT_EQ(c.captureResult, aborted.result);
    }
    // State 2 is reached by the order in the loop: capture in progress, then a position. The
    // digital input job, whose capture feeders were refused, must not be in it.
    EXPECT_EQ(2u, homingJob(probe).getCaptureState());
    EXPECT_EQ(0u, homingJob(digital).getCaptureState() == 2u ? 1u : 0u);

    // An abort stays, whatever the PLC says of a capture afterwards; a position that is no
    // number is refused.
    tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct abort{probe, 1, Untouched};
    callExternal(wrapper, "fc_setcaptureabortedexternallyforhomingtouchprobe", abort);
    for (ZvIecBool inProgress : {ZvIecBool{0}, ZvIecBool{1}}) {
        tagfc_setcaptureinprogressforhomingtouchprobe_struct progress{probe, inProgress, Untouched};
        callExternal(wrapper, "fc_setcaptureinprogressforhomingtouchprobe", progress);
        EXPECT_EQ(0u, progress.result);
        // The feeder still answers 0 after an abort, so the result alone does not tell the PLC
        // that its report had no effect; the state stays 3.
        EXPECT_EQ(3u, homingJob(probe).getCaptureState());
    }
    tagfc_setcapturedpositionforhomingtouchprobe_struct nan{probe, Nan, Untouched};
    callExternal(wrapper, "fc_setcapturedpositionforhomingtouchprobe", nan);
    EXPECT_EQ(1u, nan.result);
    EXPECT_EQ(3u, homingJob(probe).getCaptureState());
}

// Plays the PLC task: work out the switch from the position, feed it, then cycle. The job sees the
// switch only through the external, so it has to be fed again before each cycle.
TEST_F(HomingOnKernel, ASwitchFedByThePlcHomesTheAxis)
{
    const std::uint32_t axisHandle = poweredAxis();
    std::uint32_t job = UntouchedHandle;
    auto record = digitalInput(axisHandle, &job);
    callExternal(wrapper, "fc_createcontrollerbasedhomingdigitalinputjob", record);
    ASSERT_EQ(0u, record.result);
    EXPECT_EQ(JobType::ControllerBasedHomingDigitalInput, homingJob(job).getMotionJobType());
    ASSERT_EQ(0u, start(axisHandle, job));
    // The switch is on between 4 and 5 of the axis as it stood before homing; the PLC task
    // reads it and hands it on before every cycle.
    double shift = 0.0;
    // The limit of 5000 cycles makes a homing that never finishes fail at the checks below instead
    // of hanging the run.
    for (int i = 0; i < 5000 && homingJob(job).getState() != JobState::done; ++i) {
        // Homing gives the axis a new position while the switch stays where it was, so the shift
        // is taken off before comparing with 4 and 5.
        const double physical = axis(axisHandle).getCurrentPosition() - shift;
        tagfc_setreferenceswitchforhoming_struct sw{job, ZvIecBool(physical >= 4.0 && physical <= 5.0), Untouched};
        callExternal(wrapper, "fc_setreferenceswitchforhoming", sw);
        ASSERT_EQ(0u, sw.result);
        kernel.cycle();
        // Done once, after the cycle in which the axis became homed, so the next switch value
        // already uses the new scale. The shift is 26: a position of 30 then means 4 on the old
        // scale and the switch still reads on, while an unshifted 30 would read as off.
        if (axis(axisHandle).isHomed() && shift == 0.0) {
            shift = 30.0 - 4.0;
        }
    }
    EXPECT_EQ(JobState::done, homingJob(job).getState());
    EXPECT_NEAR(30.0, axis(axisHandle).getCurrentPosition(), 0.01);
}

// The capture is reported as in progress before the job starts. The position is handed over once,
// the job finishes by itself in the cycles after that, and the result is the home position plus
// the braking distance.
TEST_F(HomingOnKernel, ATouchProbeFedACapturedPositionHomesTheAxis)
{
    const std::uint32_t axisHandle = poweredAxis();
    std::uint32_t job = UntouchedHandle;
    auto record = touchProbe(axisHandle, &job);
    callExternal(wrapper, "fc_createcontrollerbasedhomingtouchprobejob", record);
    ASSERT_EQ(0u, record.result);
    EXPECT_EQ(JobType::ControllerBasedHomingTouchProbe, homingJob(job).getMotionJobType());
    tagfc_setcaptureinprogressforhomingtouchprobe_struct progress{job, 1, Untouched};
    callExternal(wrapper, "fc_setcaptureinprogressforhomingtouchprobe", progress);
    ASSERT_EQ(0u, start(axisHandle, job));
    bool captured = false;
    for (int i = 0; i < 5000 && homingJob(job).getState() != JobState::done; ++i) {
        // The flag keeps this to a single capture. The value fed is the position at that moment,
        // the first one found at or beyond 2.0, and it is handed over before the cycle that will
        // use it.
        if (!captured && axis(axisHandle).getCurrentPosition() >= 2.0) {
            tagfc_setcapturedpositionforhomingtouchprobe_struct position{job, axis(axisHandle).getCurrentPosition(),
                                                                         Untouched};
            callExternal(wrapper, "fc_setcapturedpositionforhomingtouchprobe", position);
            ASSERT_EQ(0u, position.result);
            captured = true;
        }
        kernel.cycle();
    }
    EXPECT_EQ(JobState::done, homingJob(job).getState());
    EXPECT_TRUE(axis(axisHandle).isHomed());
    // The axis passes the captured point while braking from velocity 10 at 1000, which takes 10 *
    // 10 / 2000 = 0.05, so it stops at -9.95. A tolerance of 0.02 is narrow enough to reject a
    // stop at exactly -10.
    EXPECT_NEAR(-10.0 + 10.0 * 10.0 / (2.0 * 1000.0), axis(axisHandle).getCurrentPosition(), 0.02);
}

// Both creators get the same powered axis, so the different outcomes come from the kind of homing
// and not from the axis handle.
TEST_F(HomingOnKernel, DriveHomingIsCreatedOnAVirtualDriveAndTorqueHomingIsRefused)
{
    const std::uint32_t axisHandle = poweredAxis();
    std::uint32_t handle = UntouchedHandle;
    tagfc_createdrivebasedhomingjob_struct drive{axisHandle, 0.0, &handle, Untouched};
    callExternal(wrapper, "fc_createdrivebasedhomingjob", drive);
    ASSERT_EQ(0u, drive.result);
    EXPECT_EQ(JobType::DriveBasedHoming,
              kernel.facade.getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(handle))->getMotionJobType());
    // The drive job's handle was just written here, so the seed is put back; otherwise the check
    // after the refusal would compare with that handle.
    handle = UntouchedHandle;
    auto block = torque(axisHandle, &handle);
    callExternal(wrapper, "fc_createhomingtorquejob", block);
    // A virtual drive has no torque to home with: refused, nothing created.
    EXPECT_NE(0u, block.result);
    EXPECT_EQ(UntouchedHandle, handle);
    // The one job left is the drive based homing created above.
    EXPECT_EQ(1, jobs());
    block = torque(axisHandle, &handle);
    // One field of the usual record is changed, here and in the record after it. Just a non-zero
    // code is asked for, as for the unchanged record on this axis.
    block.minTravelDistanceTolerance = 51;
    callExternal(wrapper, "fc_createhomingtorquejob", block);
    EXPECT_NE(0u, block.result);
    block = torque(axisHandle, &handle);
    block.offsetDistance = -1.0;
    callExternal(wrapper, "fc_createhomingtorquejob", block);
    EXPECT_NE(0u, block.result);
}

} // namespace ZV_TEST_FILE_NAMESPACE
