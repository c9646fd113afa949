// Cam jobs and cam evaluations as the PLC calls them, by the externals' names, on the real
// kernel facade cycled by hand, and on a fake kernel that makes no calculation algorithm.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Algorithms/BasicCamParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/MotionStartModes.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "Util/TraceCapture.hpp"
#include "ZavudeVivuruExternalsByName.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "system/KernelUnderTest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::ReturnRef;
using Cds::ZavudeVivuruFunctionWrapper;
using JobState = RefValueChain::JobState;
using JobType = RefValueChain::MotionJobType;
using ZvTestSupport::callExternal;

// Each test fills a call record, passes it by external name to the wrapper and reads the result
// code and the outputs back from the same record. Outputs and handle variables are loaded with
// marker values first, so that a call can be shown to have written them or left them alone. The
// kernel lends one calculation algorithm at a time, and slotIsFree checks after an evaluation that
// it was given back. The helpers segmented and interpolated build valid job requests, which the
// tests then spoil one field at a time.
constexpr std::uint32_t Untouched = 555;
// Put into the job handle variable before a create call; finding it unchanged afterwards shows
// that the refused call wrote no handle.
constexpr std::uint32_t UntouchedHandle = 0xABCDu;
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The law is the only shape setting a caller can choose here; tests that need an invalid one
// overwrite camLaw afterwards.
ZvCamPoint point(double x, double y, std::uint32_t law = 0)
{
    ZvCamPoint p{};
    p.x = x;
    p.y = y;
    p.camLaw = law;
    p.inflexionPointShift = 0.5;
    p.curvedPortion = 1.0;
    return p;
}

// (0,0), (180,90), (360,0) in straight lines.
template <typename Record>
void triangle(Record& r)
{
    // Works for any record with these two members, which the job, multi cam and bounds records
    // share. Only three entries are written, so the rest of the array keeps what the caller's
    // initialisation gave it.
    r.numberOfCamPoints = 3;
    r.camPoints[0] = point(0.0, 0.0);
    r.camPoints[1] = point(180.0, 90.0);
    r.camPoints[2] = point(360.0, 0.0);
}

// The slave position expected for the triangle at scaling 1 and offset 0, repeated every 360. For
// example 450 folds to 90 and gives 45, and 270 gives (360 - 270) / 2 = 45. It holds for x from 0
// upwards, because fmod keeps the sign of a negative x.
double triangleAt(double x)
{
    const double m = std::fmod(x, 360.0);
    return m <= 180.0 ? m / 2.0 : (360.0 - m) / 2.0;
}

class CamOnKernel : public ::testing::Test {
protected:
    CamOnKernel() { sercos.actualPhase = Sercos::Master::PhaseNumerical::Cp4; }

    // Makes a new axis on every call, so two calls give a separate master and slave. The raw
    // number is returned because that is what the call records carry.
    std::uint32_t poweredAxis() { return kernel.facade.getHandleOfAxis(&kernel.createPoweredAxis()).getValue(); }
    // The lookup result is dereferenced without a check, so pass only a handle that came from
    // poweredAxis.
    RefValueChain::AxisIf& axis(std::uint32_t handle)
    {
        return *kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle));
    }
    // As with axis, the handle must belong to an existing job, such as one written by a create
    // call that answered 0.
    RefValueChain::MotionJobIf& job(std::uint32_t handle)
    {
        return *kernel.facade.getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(handle));
    }
    // Compared with 0 after a refused create, to show that no job was left behind in the kernel.
    std::int32_t jobs() const { return kernel.facade.getNumberOfMotionJobs(); }
    // A request the kernel accepts as it stands, so a test that changes one field knows which
    // field caused the refusal. The handle variable belongs to the caller and must live until the
    // external has been called.
    tagfc_createcamjobwithscalingandoffset_struct segmented(std::uint32_t master, std::uint32_t* handle)
    {
        tagfc_createcamjobwithscalingandoffset_struct r{};
        r.masterAxisHandle = master;
        triangle(r);
        r.periodic = 1;
        r.masterScaling = 1.0;
        r.slaveScaling = 1.0;
        r.velocity = 100.0;
        r.acceleration = 1000.0;
        r.deceleration = 1000.0;
        r.jobHandle = handle;
        // Zero means success, so the result starts at a value that is neither success nor one of
        // the expected refusals.
        r.result = Untouched;
        return r;
    }
    // The interpolated counterpart of segmented. It points into the fixture's xy table, so
    // numberOfPoints must not exceed the three entries there unless the test expects the count to
    // be refused first.
    tagfc_createinterpolatedcamjobwithscalingandoffset_struct interpolated(std::uint32_t master, std::uint32_t* handle)
    {
        tagfc_createinterpolatedcamjobwithscalingandoffset_struct r{};
        r.masterAxisHandle = master;
        r.masterScaling = 1.0;
        r.slaveScaling = 1.0;
        r.velocity = 100.0;
        r.acceleration = 1000.0;
        r.deceleration = 1000.0;
        r.pointTable = xy.data();
        r.numberOfPoints = 3;
        r.interpolationMode = 2;
        r.jobHandle = handle;
        r.result = Untouched;
        return r;
    }
    // Whether the kernel's calculation slot is free: it lends it once more.
    bool slotIsFree()
    {
        const RefValueChain::BasicCamParameters cam(3, nullptr, 0, 1.0, 1.0, 0.0, 0.0);
        // Sized for 33 points, one fewer than the 34 that the tests use as a count to be refused;
        // the entries after the third stay zero.
        RefValueChain::CamPoint points[33] = {{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}};
        RefValueChain::CamInParametersSegmented parameters(cam, points, RefValueChain::MotionStartModes(0, 0),
                                                           RefValueChain::MotionAlgorithmMovementParameters(1, 0, 0, 0, 0));
        // A throw and a null pointer both count as a slot that is not free, so the helper gives an
        // answer and never ends the calling test.
        try {
            RefValueChain::CamInAlgorithmAbstract* const algorithm = kernel.facade.createCamInCalulationAlgorithm(parameters);
            // Given back at once, otherwise the check itself would keep the slot and the next
            // evaluation would be refused. Afterwards only the pointer's value is compared;
            // nothing is read through it.
            kernel.facade.deleteCamInCalulationAlgorithm(algorithm);
            return algorithm != nullptr;
        } catch (...) {
            return false;
        }
    }

    // Points on y = x * x, so the value at master position 1 must be 1. Records hold a raw pointer
    // to this data, so the vector must not be resized while one is in use.
    std::vector<ZvInterpolationPointXY> xy{{0.0, 0.0}, {1.0, 1.0}, {2.0, 4.0}};
    SystemTest::KernelUnderTest kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade sercos;
    // Declared last because it is built from the three members above; they exist before it and are
    // destroyed after it.
    ZavudeVivuruFunctionWrapper wrapper{kernel.facade, devices, sercos};
};

TEST_F(CamOnKernel, ASegmentedCamRefusesWhatItCannotRunAndCreatesNothing)
{
    // A real powered master, so that a case can fail only through the field it changes.
    const std::uint32_t master = poweredAxis();
    struct Case {
        const char* name;
        std::function<void(tagfc_createcamjobwithscalingandoffset_struct&)> change;
        std::uint32_t result;
        const char* trace;
    };
    // Flipping one bit of a valid handle gives one the kernel does not know. The case without
    // points has a code of its own, 40, while too many points answer 1. A null trace means that
    // only the code, the handle and the job count are checked.
    const Case cases[] = {
        {"law 7 in the third point", [](auto& r) { r.camPoints[2].camLaw = 7; }, 1,
         "createcamjobwithscalingandoffset: "},
        {"master start mode -1", [](auto& r) { r.masterStartMode = -1; }, 1, "MasterStartMode type could not be converted"},
        {"master start mode 2", [](auto& r) { r.masterStartMode = 2; }, 1, "MasterStartMode"},
        {"slave start mode 3", [](auto& r) { r.slaveStartMode = 3; }, 1, "SlaveStartMode type could not be converted"},
        {"direction 3", [](auto& r) { r.direction = 3; }, 1, "MovementDirection type could not be converted"},
        {"34 points", [](auto& r) { r.numberOfCamPoints = 34; }, 1, nullptr},
        {"0xFFFFFFFF points", [](auto& r) { r.numberOfCamPoints = 0xFFFFFFFFu; }, 1, nullptr},
        {"0 points", [](auto& r) { r.numberOfCamPoints = 0; }, 40, nullptr},
        {"unknown master", [&](auto& r) { r.masterAxisHandle ^= 0x40u; }, 20, nullptr},
        {"no handle variable", [](auto& r) { r.jobHandle = nullptr; }, 1, nullptr},
        {"law 0xFFFFFFFF", [](auto& r) { r.camPoints[0].camLaw = 0xFFFFFFFFu; }, 1, "CamType type could not be converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a message from an earlier case cannot satisfy a later
        // check.
        Util::Trace::Capture capture(6);
        std::uint32_t handle = UntouchedHandle;
        auto record = segmented(master, &handle);
        c.change(record);
        callExternal(wrapper, "fc_createcamjobwithscalingandoffset", record);
        EXPECT_EQ(c.result, record.result);
        EXPECT_EQ(UntouchedHandle, handle);
        EXPECT_EQ(0, jobs());
        if (c.trace != nullptr) {
            EXPECT_TRUE(capture.contains(c.trace));
        }
    }
    // A value that is not finite answers 48 wherever it sits: in a point, in a scaling or in the
    // offset of an interpolated cam. One handle variable serves all three calls, since none of
    // them may write it.
    for (double bad : {Nan, Inf}) {
        std::uint32_t handle = UntouchedHandle;
        auto record = segmented(master, &handle);
        record.camPoints[1].y = bad;
        callExternal(wrapper, "fc_createcamjobwithscalingandoffset", record);
        EXPECT_EQ(48u, record.result);
        // Built anew to drop the bad point, so that the scaling is now the only fault in the
        // record.
        record = segmented(master, &handle);
        record.slaveScaling = bad;
        callExternal(wrapper, "fc_createcamjobwithscalingandoffset", record);
        EXPECT_EQ(48u, record.result);
        auto table = interpolated(master, &handle);
        table.masterOffset = bad;
        callExternal(wrapper, "fc_createinterpolatedcamjobwithscalingandoffset", table);
        EXPECT_EQ(48u, table.result);
        EXPECT_EQ(UntouchedHandle, handle);
    }
}

TEST_F(CamOnKernel, AnInterpolatedCamReadsThePlcsTableAndRefusesAModeTheKernelCannotRun)
{
    const std::uint32_t master = poweredAxis();
    struct Case {
        const char* name;
        std::function<void(tagfc_createinterpolatedcamjobwithscalingandoffset_struct&)> change;
        // Signed and wider than the result code, so that -1 can stand for any code other than 0
        // and 1 without clashing with a real 32-bit code.
        std::int64_t result;
    };
    const Case cases[] = {
        {"mode 4", [](auto& r) { r.interpolationMode = 4; }, -1},
        {"mode 6", [](auto& r) { r.interpolationMode = 6; }, 1},
        {"null table", [](auto& r) { r.pointTable = nullptr; }, 1},
        {"master start mode -1", [](auto& r) { r.masterStartMode = -1; }, 1},
        {"unknown master", [&](auto& r) { r.masterAxisHandle ^= 0x40u; }, 20},
        {"0 points", [](auto& r) { r.numberOfPoints = 0; }, -1},
        {"no handle variable", [](auto& r) { r.jobHandle = nullptr; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t handle = UntouchedHandle;
        auto record = interpolated(master, &handle);
        c.change(record);
        callExternal(wrapper, "fc_createinterpolatedcamjobwithscalingandoffset", record);
        // Here the exact code is left open; the test asks only that the call fails with something
        // other than the 1 that the other bad arguments answer.
        if (c.result < 0) {
            EXPECT_NE(0u, record.result);
            EXPECT_NE(1u, record.result);
        } else {
            EXPECT_EQ(static_cast<std::uint32_t>(c.result), record.result);
        }
        EXPECT_EQ(UntouchedHandle, handle);
        EXPECT_EQ(0, jobs());
    }
    // These calls succeed and leave their jobs in the kernel, so the loop has to come after the
    // cases that expect a job count of 0.
    for (std::uint32_t mode : {2u, 3u}) {
        std::uint32_t handle = UntouchedHandle;
        auto record = interpolated(master, &handle);
        record.interpolationMode = mode;
        callExternal(wrapper, "fc_createinterpolatedcamjobwithscalingandoffset", record);
        EXPECT_EQ(0u, record.result);
        EXPECT_EQ(JobType::Cam, job(handle).getMotionJobType());
    }
}

TEST_F(CamOnKernel, EveryInterpolatedCamRefusesACountBeyondTheKernelsMaximumBeforeItReadsTheTable)
{
    // Three entries of each table form, each table exactly as long as that: a read beyond
    // it is caught by the address sanitizer.
    const std::vector<double> equidistant{0.0, 1.0, 4.0};
    const std::vector<ZvInterpolationPointXYVA> poly5{{0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 0.0, 0.0}, {2.0, 4.0, 0.0, 0.0}};
    const std::vector<ZvInterpolationPointXY> points{{0.0, 0.0}, {1.0, 1.0}, {2.0, 4.0}};
    // The entry layout depends on the mode: plain doubles for 0, records of four values for 1 and
    // x/y pairs for 2 and 3. A table paired with the wrong mode would be read with the wrong entry
    // size.
    const struct {
        std::uint32_t mode;
        const void* table;
    } tables[] = {{0, equidistant.data()}, {1, poly5.data()}, {2, points.data()}, {3, points.data()}};
    constexpr std::uint32_t TooManyPointsCode = 149;
    const std::uint32_t master = poweredAxis();
    const std::uint32_t slave = poweredAxis();
    kernel.cycle();
    // 0xFFFFFFFF becomes -1 in a signed 32-bit variable and would slip under an upper limit
    // compared as signed; 8097 stays positive and tests the limit itself.
    for (const std::uint32_t count : {0xFFFFFFFFu, 8097u}) {
        for (const auto& t : tables) {
            SCOPED_TRACE(::testing::Message() << "mode " << t.mode << ", " << count << " points");
            std::uint32_t handle = UntouchedHandle;
            // Inside this loop the local name hides the fixture's job method.
            auto job = interpolated(master, &handle);
            job.pointTable = t.table;
            job.numberOfPoints = count;
            job.interpolationMode = t.mode;
            // The table for mode 0 holds no master positions, so the range supplies them: 0, 1 and
            // 4 spread evenly over 0 to 2 belong to 0, 1 and 2.
            job.minimumMasterPosition = 0.0;
            job.maximumMasterPosition = 2.0;
            callExternal(wrapper, "fc_createinterpolatedcamjobwithscalingandoffset", job);
            EXPECT_EQ(TooManyPointsCode, job.result);
            EXPECT_EQ(UntouchedHandle, handle);
            EXPECT_EQ(0, jobs());

            tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct movement{};
            movement.masterAxisHandle = master;
            movement.slaveAxisHandle = slave;
            movement.masterScaling = 1.0;
            movement.slaveScaling = 1.0;
            movement.pointTable = t.table;
            movement.numberOfPoints = count;
            movement.maximumMasterPosition = 2.0;
            movement.interpolationMode = t.mode;
            // Marker for an output that a refused call must leave alone.
            movement.slavePosition = 7.0;
            callExternal(wrapper, "fc_getslavemovementfromgivenmasterinterpolatedcam", movement);
            EXPECT_EQ(TooManyPointsCode, movement.result);
            EXPECT_EQ(7.0, movement.slavePosition);
            // A refusal that kept the slot would also spoil the iterations that follow, because
            // they need it again.
            EXPECT_TRUE(slotIsFree());
        }
        // This external is tried with x/y pairs in mode 3 only, so it runs once per count and not
        // once per table form.
        tagfc_evaluateinterpolatedcamviaalgorithm_struct spline{};
        spline.pointTable = points.data();
        spline.numberOfPoints = count;
        spline.interpolationMode = 3;
        spline.masterPosition = 1.0;
        spline.slavePosition = 7.0;
        callExternal(wrapper, "fc_evaluateinterpolatedcamviaalgorithm", spline);
        EXPECT_EQ(TooManyPointsCode, spline.result);
        EXPECT_EQ(7.0, spline.slavePosition);
    }
}

TEST_F(CamOnKernel, TheCamReadsAnswer19ForAnotherJobAnd1ForAnUnknownOne)
{
    // A job that exists but is no cam job, needed to tell the answer for the wrong kind of job
    // from the one for an unknown handle.
    std::uint32_t positioning = UntouchedHandle;
    tagfc_createpositioningjob_struct create{};
    create.position = 10.0;
    create.velocity = 10.0;
    create.acceleration = 100.0;
    create.deceleration = 100.0;
    create.jobHandle = &positioning;
    wrapper.createpositioningjob(&create);
    // Without this job the handle would keep its marker value and the expected 19 would mean
    // nothing, so the test stops here.
    ASSERT_EQ(0, create.result);
    // Three handles: the positioning job itself, the same number with one bit flipped, and 0. The
    // last two both count as unknown.
    for (auto [handle, result] : {std::pair{positioning, 19u}, std::pair{positioning ^ 0x40u, 1u}, std::pair{0u, 1u}}) {
        // The flag starts at 1 and must come back as 0 although the call is refused. These two
        // reads clear their output on failure, unlike the evaluations, which leave theirs
        // untouched.
        tagfc_getendofprofile_struct end{handle, Untouched, 1};
        callExternal(wrapper, "fc_getendofprofile", end);
        EXPECT_EQ(result, end.result);
        EXPECT_EQ(0, end.endOfProfile);
        // Starts at 77 for the same reason: the 0 expected below has to be written by the call.
        tagfc_getremainingrampintime_struct ramp{handle, Untouched, 77};
        callExternal(wrapper, "fc_getremainingrampintime", ramp);
        EXPECT_EQ(result, ramp.result);
        EXPECT_EQ(0u, ramp.remainingRampInTime);
    }
}

TEST_F(CamOnKernel, ASlaveFollowsThePeriodicCamOfAMovingMaster)
{
    const std::uint32_t master = poweredAxis();
    const std::uint32_t slave = poweredAxis();
    std::uint32_t cam = UntouchedHandle;
    auto record = segmented(master, &cam);
    callExternal(wrapper, "fc_createcamjobwithscalingandoffset", record);
    ASSERT_EQ(0u, record.result);
    tagfc_startjob_struct start{slave, cam, 0, 0.0, 555};
    wrapper.startjob(&start);
    ASSERT_EQ(0, start.result);
    // The distant target keeps the master running in one direction beyond 360, so the slave has to
    // follow into the next period of the cam.
    axis(master).startJob(kernel.createAbsoluteJob(1.0e6, {90.0, 1000.0, 1000.0, 0.0}),
                          RefValueChain::Axis::BufferMode::Aborting, 0.0);
    // The condition never becomes true, so the full 500 cycles run. They give the slave time to
    // couple in before its position is compared.
    kernel.cycleUntil([] { return false; }, 500);
    // Takes 400 samples, ten cycles apart. Each compares the slave with the curve at the master's
    // position at that moment, so the check does not depend on how fast the master accelerates.
    for (int i = 0; i < 4000; i += 10) {
        kernel.cycleUntil([] { return false; }, 10);
        // An ASSERT, so that a slave that has lost the master reports once and not for each
        // remaining sample.
        ASSERT_NEAR(triangleAt(axis(master).getCurrentPosition()), axis(slave).getCurrentPosition(), 0.1)
            << "master at " << axis(master).getCurrentPosition();
    }
    // Guards the test itself: had the master stayed within the first 360, the repetition of the
    // cam would not have been exercised.
    EXPECT_GT(axis(master).getCurrentPosition(), 360.0);
    // By now the slave is coupled, so the 77 must have been replaced by 0 with a result of
    // success.
    tagfc_getremainingrampintime_struct ramp{cam, Untouched, 77};
    callExternal(wrapper, "fc_getremainingrampintime", ramp);
    EXPECT_EQ(0u, ramp.result);
    EXPECT_EQ(0u, ramp.remainingRampInTime);
    // Only the result code is checked for the cam; the flag's value is left open.
    tagfc_getendofprofile_struct end{cam, Untouched, 1};
    callExternal(wrapper, "fc_getendofprofile", end);
    EXPECT_EQ(0u, end.result);
}

TEST_F(CamOnKernel, TheSplineIsEvaluatedOnTheStackAndOnlyAsASpline)
{
    tagfc_evaluateinterpolatedcamviaalgorithm_struct record{};
    record.pointTable = xy.data();
    record.numberOfPoints = 3;
    record.interpolationMode = 3;
    // The master position is the second table point, which the spline passes through, so its y of
    // 1 is the expected value.
    record.masterPosition = 1.0;
    record.result = Untouched;
    callExternal(wrapper, "fc_evaluateinterpolatedcamviaalgorithm", record);
    EXPECT_EQ(0u, record.result);
    EXPECT_DOUBLE_EQ(1.0, record.slavePosition);

    struct Case {
        const char* name;
        std::function<void(tagfc_evaluateinterpolatedcamviaalgorithm_struct&)> change;
    };
    const Case cases[] = {
        {"mode 2", [](auto& r) { r.interpolationMode = 2; }},
        {"mode 0xFFFFFFFF", [](auto& r) { r.interpolationMode = 0xFFFFFFFFu; }},
        {"null table", [](auto& r) { r.pointTable = nullptr; }},
        {"0 points", [](auto& r) { r.numberOfPoints = 0; }},
        {"0xFFFFFFFF points", [](auto& r) { r.numberOfPoints = 0xFFFFFFFFu; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy carries result 0 from the successful call above, so a non-zero result
        // afterwards must come from this call.
        tagfc_evaluateinterpolatedcamviaalgorithm_struct bad = record;
        // All three outputs get the marker, because a refusal must not leave some of them
        // calculated and others old.
        bad.slavePosition = bad.firstDerivative = bad.secondDerivative = 7.0;
        c.change(bad);
        callExternal(wrapper, "fc_evaluateinterpolatedcamviaalgorithm", bad);
        EXPECT_NE(0u, bad.result);
        EXPECT_EQ(7.0, bad.slavePosition);
        EXPECT_EQ(7.0, bad.firstDerivative);
        EXPECT_EQ(7.0, bad.secondDerivative);
    }
    // Mode 2 once more, to fix its code at 1; the loop above accepts any code but 0.
    tagfc_evaluateinterpolatedcamviaalgorithm_struct mode2 = record;
    mode2.interpolationMode = 2;
    callExternal(wrapper, "fc_evaluateinterpolatedcamviaalgorithm", mode2);
    EXPECT_EQ(1u, mode2.result);
}

TEST_F(CamOnKernel, EvaluationsAtTheMastersMovementFindTheMasterFirstAndGiveTheSlotBack)
{
    const std::uint32_t master = poweredAxis();
    const std::uint32_t slave = poweredAxis();
    // Homing places the master at 90, and the cycle below lets the kernel take that over before
    // the evaluations read its movement.
    axis(master).setHomed(90.0);
    kernel.cycle();
    tagfc_getslavemovementfromgivenmasterformulticam_struct multi{};
    multi.masterAxisHandle = master;
    multi.slaveAxisHandle = slave;
    multi.masterScaling = 1.0;
    multi.slaveScaling = 1.0;
    triangle(multi);
    tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct table{};
    table.masterAxisHandle = master;
    table.slaveAxisHandle = slave;
    table.masterScaling = 1.0;
    table.slaveScaling = 1.0;
    // A straight line of slope 0.5, so a master at 90 gives 45. The triangle rises with the same
    // slope up to 180, and both evaluations therefore expect the same position.
    std::vector<ZvInterpolationPointXY> line{{0.0, 0.0}, {100.0, 50.0}, {200.0, 100.0}};
    table.pointTable = line.data();
    table.numberOfPoints = 3;
    table.interpolationMode = 2;

    callExternal(wrapper, "fc_getslavemovementfromgivenmasterformulticam", multi);
    EXPECT_EQ(0u, multi.result);
    EXPECT_NEAR(45.0, multi.slavePosition, 1e-9);
    callExternal(wrapper, "fc_getslavemovementfromgivenmasterinterpolatedcam", table);
    EXPECT_EQ(0u, table.result);
    EXPECT_NEAR(45.0, table.slavePosition, 1e-9);
    EXPECT_TRUE(slotIsFree());

    struct Case {
        const char* name;
        std::uint32_t masterHandle, slaveHandle;
        std::function<void()> change;
        std::uint32_t result;
    };
    const std::uint32_t unknown = master ^ 0x40u;
    // The lambdas alter the local records multi and table, some of them both at once so that one
    // case covers both externals. A result of 0xFFFF is no real code here; it means any code but 0
    // will do.
    const Case cases[] = {
        {"unknown master and slave", unknown, unknown ^ 0x80u, [] {}, 20},
        {"unknown slave", master, unknown, [] {}, 20},
        {"34 points", master, slave, [&] { multi.numberOfCamPoints = 34; }, 1},
        {"0xFFFFFFFF points", master, slave, [&] { multi.numberOfCamPoints = 0xFFFFFFFFu; table.numberOfPoints = 0u; }, 0xFFFF},
        {"law 7", master, slave, [&] { multi.camPoints[1].camLaw = 7; table.interpolationMode = 6; }, 1},
        {"null table, 0 points", master, slave, [&] { multi.numberOfCamPoints = 0; table.pointTable = nullptr; }, 0xFFFF},
        {"NaN scaling", master, slave, [&] { multi.masterScaling = Nan; table.masterScaling = Inf; }, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good records are saved first, then changed in place by the case. The swaps move the
        // changed ones into badMulti and badTable and restore the good ones, so every case starts
        // from valid records.
        auto badMulti = multi;
        auto badTable = table;
        c.change();
        std::swap(badMulti, multi);
        std::swap(badTable, table);
        // Set after the swaps, because the handles come from the case itself and not from its
        // lambda.
        badMulti.masterAxisHandle = badTable.masterAxisHandle = c.masterHandle;
        badMulti.slaveAxisHandle = badTable.slaveAxisHandle = c.slaveHandle;
        badMulti.slavePosition = badTable.slavePosition = 7.0;
        callExternal(wrapper, "fc_getslavemovementfromgivenmasterformulticam", badMulti);
        callExternal(wrapper, "fc_getslavemovementfromgivenmasterinterpolatedcam", badTable);
        // Either external may answer a code of its own for these cases, so only success is ruled
        // out.
        if (c.result == 0xFFFF) {
            EXPECT_NE(0u, badMulti.result);
            EXPECT_NE(0u, badTable.result);
        } else {
            EXPECT_EQ(c.result, badMulti.result);
            if (c.result != 1u || table.interpolationMode == 6) {
                EXPECT_EQ(c.result, badTable.result);
            }
        }
        EXPECT_EQ(7.0, badMulti.slavePosition);
        // Checked in each case, since a slot kept by one refusal would make the later cases fail
        // for the wrong reason.
        EXPECT_TRUE(slotIsFree());
    }
}

// A cam evaluated with values near the largest double (a slave scaling of 1e308, a master
// velocity of 1e300, a spline through points a double apart) gives values past it: each
// evaluation answers the kernel's code for a value that is no finite number, 48, writes
// none of its outputs and gives the calculation slot back. The same record within range
// answers 0 with finite outputs.
TEST_F(CamOnKernel, AnEvaluationWhoseValuesAreNoFiniteNumbersAnswers48AndWritesNothing)
{
    const std::uint32_t master = poweredAxis();
    const std::uint32_t slave = poweredAxis();
    axis(master).setHomed(90.0);
    kernel.cycle();
    // The largest double is about 1.8e308, so this value is itself finite and passes as an
    // argument; only the products formed with it overflow.
    constexpr double Huge = 1e308;
    constexpr std::uint32_t NoFiniteNumber = 48;

    tagfc_getslavemovementfromgivenmasterformulticam_struct multi{};
    multi.masterAxisHandle = master;
    multi.slaveAxisHandle = slave;
    multi.masterScaling = 1.0;
    // At master position 90 the unscaled slave position is 45, and 45 times 1e308 lies beyond the
    // range of a double.
    multi.slaveScaling = Huge;
    triangle(multi);
    multi.slavePosition = multi.slaveVelocity = multi.slaveAcceleration = 7.0;
    callExternal(wrapper, "fc_getslavemovementfromgivenmasterformulticam", multi);
    EXPECT_EQ(NoFiniteNumber, multi.result);
    EXPECT_EQ(7.0, multi.slavePosition);
    EXPECT_EQ(7.0, multi.slaveVelocity);
    EXPECT_EQ(7.0, multi.slaveAcceleration);
    EXPECT_TRUE(slotIsFree());

    tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct table{};
    table.masterAxisHandle = master;
    table.slaveAxisHandle = slave;
    table.masterScaling = 1.0;
    table.slaveScaling = Huge;
    std::vector<ZvInterpolationPointXY> line{{0.0, 0.0}, {100.0, 50.0}, {200.0, 100.0}};
    table.pointTable = line.data();
    table.numberOfPoints = 3;
    table.interpolationMode = 2;
    // Position, velocity and acceleration all get the marker, so that a call failing on one of
    // them is also caught if it has already written another.
    table.slavePosition = table.slaveVelocity = table.slaveAcceleration = 7.0;
    callExternal(wrapper, "fc_getslavemovementfromgivenmasterinterpolatedcam", table);
    EXPECT_EQ(NoFiniteNumber, table.result);
    EXPECT_EQ(7.0, table.slavePosition);
    EXPECT_EQ(7.0, table.slaveVelocity);
    EXPECT_EQ(7.0, table.slaveAcceleration);
    EXPECT_TRUE(slotIsFree());
    // Only the scaling changes back. That the same record now answers 0 and 45 shows that the
    // scaling alone caused the refusal.
    table.slaveScaling = 1.0;
    callExternal(wrapper, "fc_getslavemovementfromgivenmasterinterpolatedcam", table);
    EXPECT_EQ(0u, table.result);
    EXPECT_NEAR(45.0, table.slavePosition, 1e-9);

    struct BoundsCase {
        const char* name;
        double masterVelocity, masterAcceleration, slaveScaling;
    };
    // Each case overflows through a different bound: position with 90 * 1e308, velocity with 0.5 *
    // 1e300 * 1e10, and acceleration with the same product. The inputs are finite in all three.
    for (const BoundsCase& c : {BoundsCase{"huge slave scaling", 10.0, 0.0, Huge},
                                BoundsCase{"master velocity 1e300", 1e300, 0.0, 1e10},
                                BoundsCase{"master acceleration 1e300", 10.0, 1e300, 1e10}}) {
        SCOPED_TRACE(c.name);
        tagfc_calculateandreturncambounds_struct bounds{};
        triangle(bounds);
        bounds.masterVelocity = c.masterVelocity;
        bounds.masterAcceleration = c.masterAcceleration;
        bounds.masterScaling = 1.0;
        bounds.slaveScaling = c.slaveScaling;
        bounds.maximumSlavePosition = bounds.minimumSlavePosition = bounds.maximumSlaveVelocity =
            bounds.minimumSlaveVelocity = bounds.maximumSlaveAcceleration = bounds.minimumSlaveAcceleration = 7.0;
        callExternal(wrapper, "fc_calculateandreturncambounds", bounds);
        // Both outcomes are allowed: success, if all six bounds are finite, or 48 with the markers
        // still in place. Success together with an infinite bound is what must not happen.
        if (bounds.result == 0u) {
            for (const double value : {bounds.maximumSlavePosition, bounds.minimumSlavePosition,
                                       bounds.maximumSlaveVelocity, bounds.minimumSlaveVelocity,
                                       bounds.maximumSlaveAcceleration, bounds.minimumSlaveAcceleration}) {
                EXPECT_TRUE(std::isfinite(value)) << value;
            }
        } else {
            EXPECT_EQ(NoFiniteNumber, bounds.result);
            EXPECT_EQ(7.0, bounds.maximumSlavePosition);
            EXPECT_EQ(7.0, bounds.minimumSlaveAcceleration);
        }
        EXPECT_TRUE(slotIsFree());
    }

    // The first step rises by 1e308 over 1e-300, a slope of 1e608 that no double can hold. The
    // last point lies at 1, which makes the intervals extremely uneven as well.
    std::vector<ZvInterpolationPointXY> steep{{0.0, 0.0}, {1e-300, Huge}, {2e-300, -Huge}, {1.0, 0.0}};
    tagfc_evaluateinterpolatedcamviaalgorithm_struct spline{};
    spline.pointTable = steep.data();
    spline.numberOfPoints = 4;
    spline.interpolationMode = 3;
    // Halfway between the second and third points, inside the steepest interval of the table.
    spline.masterPosition = 1.5e-300;
    spline.slavePosition = spline.firstDerivative = spline.secondDerivative = 7.0;
    callExternal(wrapper, "fc_evaluateinterpolatedcamviaalgorithm", spline);
    EXPECT_EQ(NoFiniteNumber, spline.result);
    EXPECT_EQ(7.0, spline.slavePosition);
    EXPECT_EQ(7.0, spline.firstDerivative);
    EXPECT_EQ(7.0, spline.secondDerivative);
}

TEST_F(CamOnKernel, TheBoundsOfACamAndAHeldSlot)
{
    tagfc_calculateandreturncambounds_struct bounds{};
    triangle(bounds);
    bounds.masterVelocity = 10.0;
    bounds.masterScaling = 1.0;
    bounds.slaveScaling = 1.0;
    bounds.result = Untouched;
    callExternal(wrapper, "fc_calculateandreturncambounds", bounds);
    EXPECT_EQ(0u, bounds.result);
    // The triangle peaks at 90 and starts and ends at 0. Its slopes are 90 / 180 = 0.5 and -0.5,
    // so a master velocity of 10 gives slave velocities of 5 and -5.
    EXPECT_NEAR(90.0, bounds.maximumSlavePosition, 1e-9);
    EXPECT_NEAR(0.0, bounds.minimumSlavePosition, 1e-9);
    EXPECT_NEAR(5.0, bounds.maximumSlaveVelocity, 1e-9);
    EXPECT_NEAR(-5.0, bounds.minimumSlaveVelocity, 1e-9);

    for (auto change : std::vector<std::function<void(tagfc_calculateandreturncambounds_struct&)>>{
             [](auto& r) { r.masterVelocity = -1.0; }, [](auto& r) { r.masterAcceleration = -1.0; },
             [](auto& r) { r.numberOfCamPoints = 34; }, [](auto& r) { r.numberOfCamPoints = 0xFFFFFFFFu; },
             [](auto& r) { r.numberOfCamPoints = 0; }, [](auto& r) { r.camPoints[2].camLaw = 7; },
             [](auto& r) { r.masterVelocity = Nan; }}) {
        // Copied from the record that has just succeeded, so its result is 0 and a refusal has to
        // overwrite it.
        auto bad = bounds;
        change(bad);
        // The markers replace the bounds calculated above, which would otherwise look the same
        // whether the call wrote them again or not.
        bad.maximumSlavePosition = bad.minimumSlaveAcceleration = 7.0;
        callExternal(wrapper, "fc_calculateandreturncambounds", bad);
        EXPECT_NE(0u, bad.result);
        EXPECT_EQ(7.0, bad.maximumSlavePosition);
        EXPECT_EQ(7.0, bad.minimumSlaveAcceleration);
        EXPECT_TRUE(slotIsFree());
    }
    // The loop has shown that a negative velocity does not answer 0; this adds that it does not
    // answer 1 either, the code used for arguments that cannot be converted.
    auto negative = bounds;
    negative.masterVelocity = -1.0;
    callExternal(wrapper, "fc_calculateandreturncambounds", negative);
    EXPECT_NE(1u, negative.result);

    // While another call holds the slot, an evaluation is refused as out of memory.
    const RefValueChain::BasicCamParameters cam(3, nullptr, 0, 1.0, 1.0, 0.0, 0.0);
    RefValueChain::CamPoint points[33] = {{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}};
    RefValueChain::CamInParametersSegmented parameters(cam, points, RefValueChain::MotionStartModes(0, 0),
                                                       RefValueChain::MotionAlgorithmMovementParameters(1, 0, 0, 0, 0));
    // Borrowed directly from the facade, so that the slot is taken when the external asks for it.
    RefValueChain::CamInAlgorithmAbstract* const held = kernel.facade.createCamInCalulationAlgorithm(parameters);
    ASSERT_NE(nullptr, held);
    // The record is the one that succeeded above, so the occupied slot is the only reason left for
    // a refusal.
    callExternal(wrapper, "fc_calculateandreturncambounds", bounds);
    EXPECT_EQ(21u, bounds.result);
    // The refused call must not have released a slot it did not own; it is given back here, and
    // only then can slotIsFree succeed.
    kernel.facade.deleteCamInCalulationAlgorithm(held);
    EXPECT_TRUE(slotIsFree());
}

TEST(CamOnFakes, WithoutAnAlgorithmTheEvaluationsAnswerZerosAndTheBoundsTheirSentinels)
{
    NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade sercos;
    NiceMock<Fakes::FakeAxis> axis;
    // The mock returns this object by reference, so it has to outlive the calls below.
    const RefValueChain::Physics::MovementValues values(10.0, 1.0, 0.0);
    ON_CALL(axis, getCurrentMovementValues()).WillByDefault(ReturnRef(values));
    // Every handle leads to the same axis, which is why the records below can leave their master
    // and slave handles at 0.
    ON_CALL(kernel, getAxisByHandle(_)).WillByDefault(Return(&axis));
    ON_CALL(kernel, createCamInCalulationAlgorithm(_)).WillByDefault(Return(nullptr));
    // One call for each of the three evaluations below: the wrapper hands the algorithm back even
    // when it received none. The expectation has to stand before the first of these calls.
    EXPECT_CALL(kernel, deleteCamInCalulationAlgorithm(nullptr)).Times(3);
    ZavudeVivuruFunctionWrapper wrapper{kernel, devices, sercos};

    tagfc_getslavemovementfromgivenmasterformulticam_struct multi{};
    triangle(multi);
    // Here the markers must disappear. A missing algorithm counts as success with zero outputs,
    // whereas a refused evaluation leaves its outputs as they were.
    multi.slavePosition = multi.slaveVelocity = multi.slaveAcceleration = 7.0;
    multi.result = Untouched;
    callExternal(wrapper, "fc_getslavemovementfromgivenmasterformulticam", multi);
    EXPECT_EQ(0u, multi.result);
    EXPECT_EQ(0.0, multi.slavePosition);
    EXPECT_EQ(0.0, multi.slaveVelocity);
    EXPECT_EQ(0.0, multi.slaveAcceleration);

    std::vector<ZvInterpolationPointXY> line{{0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}};
    tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct table{};
    table.pointTable = line.data();
    table.numberOfPoints = 3;
    table.interpolationMode = 2;
    table.slavePosition = table.slaveVelocity = table.slaveAcceleration = 7.0;
    table.result = Untouched;
    callExternal(wrapper, "fc_getslavemovementfromgivenmasterinterpolatedcam", table);
    EXPECT_EQ(0u, table.result);
    // One output left at its 7.0 while the others are zero would make the sum non-zero.
    EXPECT_EQ(0.0, table.slavePosition + table.slaveVelocity + table.slaveAcceleration);

    tagfc_calculateandreturncambounds_struct bounds{};
    triangle(bounds);
    bounds.result = Untouched;
    callExternal(wrapper, "fc_calculateandreturncambounds", bounds);
    EXPECT_EQ(0u, bounds.result);
    // The smallest positive normal double, not the most negative one. The maxima come back with
    // this value because no algorithm supplied anything larger.
    for (double maximum : {bounds.maximumSlavePosition, bounds.maximumSlaveVelocity, bounds.maximumSlaveAcceleration}) {
        EXPECT_EQ(2.2250738585072014e-308, maximum);
    }
    // The largest finite double, which any real slave value would have lowered. A minimum above
    // its maximum therefore marks bounds that were not calculated, although the result is 0.
    for (double minimum : {bounds.minimumSlavePosition, bounds.minimumSlaveVelocity, bounds.minimumSlaveAcceleration}) {
        EXPECT_EQ(1.7976931348623157e+308, minimum);
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
