// The job externals and the axis range and limit externals as the PLC calls them, on the
// real kernel facade cycled by hand.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "system/KernelUnderTest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::Throw;
using Cds::ZavudeVivuruFunctionWrapper;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using JobState = RefValueChain::JobState;
using JobType = RefValueChain::MotionJobType;

constexpr int TraceInstance = 6;
// Preloaded into result fields. It differs from each code expected in this file, so a matching
// result proves that the external wrote it.
constexpr std::int32_t Untouched = 555;
// Preloaded into handle variables, so a refused creator can be shown to have left the PLC's
// variable alone.
constexpr std::uint32_t UntouchedHandle = 0xABCDu;
// Comparisons with NaN are false, so a check written as "refuse if not above 0" stops it while
// "refuse if 0 or below" lets it through. The cases using it guard that difference.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// Runs the wrapper on a real kernel whose cycles the tests trigger themselves. The helpers wrap
// the PLC's records into short calls, and reads through axis() and job() go past the wrapper to
// check its answers against the kernel.
class JobsOnKernel : public ::testing::Test {
protected:
    JobsOnKernel() { master.actualPhase = Sercos::Master::PhaseNumerical::Cp4; }

    // A range is set while the axis is disabled; then the axis is powered and homed at 0.
    std::uint32_t poweredAxisAfter(const std::function<void(std::uint32_t)>& setRange)
    {
        // The order matters: the range callback must run before power is switched on, because a
        // powered axis refuses new limits, and homing waits until the cycles have brought the axis
        // to standstill. The wait gives up after 10 cycles without failing here.
        RefValueChain::AxisIf& created = *kernel.facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        const std::uint32_t handle = kernel.facade.getHandleOfAxis(&created).getValue();
        setRange(handle);
        created.setPowerState(true);
        kernel.cycleUntil([&] { return created.getCurrentStateEnum() == PlcState::Standstill; }, 10);
        created.setHomed(0.0);
        return handle;
    }
    // For tests that change the range of an axis, which has to happen before it is powered.
    std::uint32_t unpoweredAxis()
    {
        return kernel.facade.getHandleOfAxis(kernel.facade.createAxis(RefValueChain::Axes::CoordinateAxis)).getValue();
    }
    std::uint32_t poweredAxis()
    {
        RefValueChain::AxisIf& axis = kernel.createPoweredAxis();
        return kernel.facade.getHandleOfAxis(&axis).getValue();
    }
    // Dereferences the lookup at once, so it is only for handles of axes that exist. The job()
    // helper below has the same precondition.
    RefValueChain::AxisIf& axis(std::uint32_t handle)
    {
        return *kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle));
    }
    RefValueChain::MotionJobIf& job(std::uint32_t handle)
    {
        return *kernel.facade.getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(handle));
    }
    std::int32_t jobs() const { return kernel.facade.getNumberOfMotionJobs(); }

    // Fills velocity 100, acceleration and deceleration 1000 and jerk 0, so callers vary only the
    // target and the flag. The record keeps the given pointer, so the handle variable must live
    // until the external has been called.
    tagfc_createpositioningjob_struct positioning(bool relative, double position, std::uint32_t* handle) const
    {
        return {static_cast<ZvIecBool>(relative ? 1 : 0), 0, position, 100.0, 1000.0, 1000.0, 0.0, handle, Untouched};
    }
    // A failed creation is reported but does not stop the test; the caller then gets the preloaded
    // handle back.
    std::uint32_t createPositioning(bool relative, double position, std::uint32_t direction = 0)
    {
        std::uint32_t handle = UntouchedHandle;
        tagfc_createpositioningjob_struct record = positioning(relative, position, &handle);
        record.direction = direction;
        wrapper.createpositioningjob(&record);
        EXPECT_EQ(0, record.result);
        return handle;
    }
    std::int32_t start(std::uint32_t axisHandle, std::uint32_t jobHandle, std::uint16_t mode = 0)
    {
        tagfc_startjob_struct record{axisHandle, jobHandle, mode, 0.0, Untouched};
        wrapper.startjob(&record);
        return record.result;
    }
    // Returns the whole record, because callers need both the code and the state. The state starts
    // at -1 so that a written 0 can be recognised.
    tagfc_getjobstate_struct jobState(std::uint32_t handle)
    {
        tagfc_getjobstate_struct record{handle, Untouched, -1};
        wrapper.getjobstate(&record);
        return record;
    }

    SystemTest::KernelUnderTest kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    // Declared last because it is built from references to the three members above and must be
    // destroyed before them.
    ZavudeVivuruFunctionWrapper wrapper{kernel.facade, devices, master};
};

// ---------------------------------------------------------------------------------------
// Creation

TEST_F(JobsOnKernel, APositioningJobIsRelativeOrAbsoluteByItsFlagAlone)
{
    // Covers the three accepted directions, each with both flags, to show that the direction has
    // no influence on the job type.
    for (std::uint32_t direction : {0u, 1u, 2u}) {
        EXPECT_EQ(JobType::Relative, job(createPositioning(true, 5.0, direction)).getMotionJobType());
        EXPECT_EQ(JobType::Absolute, job(createPositioning(false, 5.0, direction)).getMotionJobType());
    }
    // Three directions with two jobs each; creating a job does not replace an earlier one.
    EXPECT_EQ(6, jobs());
}

// Each case holds a function that builds a fresh record around the handle variable it is given.
// The loop can so run the same parameters twice, first with a variable and then with nullptr.
TEST_F(JobsOnKernel, EachCreatorRefusesWhatItsParametersRefuseAndCreatesNothing)
{
    // Has to exist before the first call, since it collects the trace texts the cases look for.
    Util::Trace::Capture capture(TraceInstance);
    struct Case {
        const char* name;
        std::function<std::int32_t(std::uint32_t*)> create;
        std::int32_t result;
        // A null pointer means that the case makes no claim about the trace.
        const char* trace;
    };
    // Returns a second lambda that keeps copies of the parameters and runs later from the table.
    // The copies are needed because the parameters themselves are gone by then.
    auto positioningWith = [this](std::uint32_t direction, double velocity, double acc, double dec, double jerk) {
        return [=, this](std::uint32_t* h) {
            tagfc_createpositioningjob_struct r{0, direction, 10.0, velocity, acc, dec, jerk, h, Untouched};
            wrapper.createpositioningjob(&r);
            return r.result;
        };
    };
    auto moveVel = [this](std::uint32_t mode, double acc, double dec, double jerk) {
        return [=, this](std::uint32_t* h) {
            tagfc_createmoveveljobwithdeceleration_struct r{50.0, acc, dec, jerk, mode, h, Untouched};
            wrapper.createmoveveljobwithdeceleration(&r);
            return r.result;
        };
    };
    // The halt record has no acceleration of its own, only deceleration and jerk. That is why the
    // halt case with deceleration 0 expects 7, the code for a bad acceleration, and not 8 as a
    // positioning job with the same deceleration does.
    auto halt = [this](double dec, double jerk) {
        return [=, this](std::uint32_t* h) {
            tagfc_createhaltjob_struct r{dec, jerk, h, Untouched};
            wrapper.createhaltjob(&r);
            return r.result;
        };
    };
    auto stop = [this](double dec, double jerk) {
        return [=, this](std::uint32_t* h) {
            tagfc_createstopjob_struct r{dec, jerk, h, Untouched};
            wrapper.createstopjob(&r);
            return r.result;
        };
    };
    const Case cases[] = {
        {"direction 3", positioningWith(3, 100.0, 1000.0, 1000.0, 0.0), 1, "MovementDirection type could not be converted"},
        {"direction max", positioningWith(0xFFFFFFFFu, 100.0, 1000.0, 1000.0, 0.0), 1, "createpositioningjob: "},
        {"negative jerk", positioningWith(0, 100.0, 1000.0, 1000.0, -1.0), 6, "createpositioningjob: "},
        {"acceleration 0", positioningWith(0, 100.0, 0.0, 1000.0, 0.0), 7, nullptr},
        {"deceleration 0", positioningWith(0, 100.0, 1000.0, 0.0, 0.0), 8, nullptr},
        {"acceleration NaN", positioningWith(0, 100.0, Nan, 1000.0, 0.0), 7, nullptr},
        {"move velocity mode 3", moveVel(3, 1000.0, 1000.0, 0.0), 1, "OperationMode type could not be converted"},
        {"move velocity acceleration 0", moveVel(0, 0.0, 1000.0, 0.0), 7, "createmoveveljobwithdeceleration: 7 / "},
        {"halt deceleration 0, also its acceleration", halt(0.0, 50.0), 7, nullptr},
        {"stop negative jerk", stop(5.0, -1.0), 6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t handle = UntouchedHandle;
        EXPECT_EQ(c.result, c.create(&handle));
        // A refusal must leave the PLC's variable as it was, so a program cannot mistake a cleared
        // or changed value for a new handle.
        EXPECT_EQ(UntouchedHandle, handle);
        EXPECT_EQ(0, jobs());
        if (c.trace != nullptr) {
            EXPECT_TRUE(capture.contains(c.trace));
        }
        // The same call without a handle variable is refused before anything is checked.
        EXPECT_EQ(1, c.create(nullptr));
        EXPECT_EQ(0, jobs());
    }
}

// Gives halt and stop the same deceleration and jerk, so the type read back from the kernel is the
// difference under test. Torque and velocity jobs follow to tie their creators to their types too.
TEST_F(JobsOnKernel, HaltAndStopAreVelocityChangesToStandstillThatDifferOnlyInTheirType)
{
    std::uint32_t haltHandle = UntouchedHandle;
    std::uint32_t stopHandle = UntouchedHandle;
    tagfc_createhaltjob_struct halt{5.0, 50.0, &haltHandle, Untouched};
    tagfc_createstopjob_struct stop{5.0, 50.0, &stopHandle, Untouched};
    wrapper.createhaltjob(&halt);
    wrapper.createstopjob(&stop);
    EXPECT_EQ(0, halt.result);
    EXPECT_EQ(0, stop.result);
    EXPECT_EQ(JobType::Halt, job(haltHandle).getMotionJobType());
    EXPECT_EQ(JobType::Stop, job(stopHandle).getMotionJobType());

    std::uint32_t torqueHandle = UntouchedHandle;
    tagfc_createtorquecontroljob_struct torque{2.0, 10.0, &torqueHandle, Untouched};
    wrapper.createtorquecontroljob(&torque);
    EXPECT_EQ(0, torque.result);
    EXPECT_EQ(JobType::TorqueControl, job(torqueHandle).getMotionJobType());

    std::uint32_t velocityHandle = UntouchedHandle;
    tagfc_createmoveveljobwithdeceleration_struct velocity{50.0, 1000.0, 1000.0, 0.0, 1, &velocityHandle, Untouched};
    wrapper.createmoveveljobwithdeceleration(&velocity);
    EXPECT_EQ(0, velocity.result);
    EXPECT_EQ(JobType::MoveVel, job(velocityHandle).getMotionJobType());
    // One job for each of the four creators, none of which has been started or marked.
    EXPECT_EQ(4, jobs());
}

// ---------------------------------------------------------------------------------------
// Start, states, deletion

TEST_F(JobsOnKernel, StartJobReportsAnUnknownAxisBeforeAnUnknownJobBeforeABadBufferMode)
{
    const std::uint32_t axisHandle = poweredAxis();
    const std::uint32_t jobHandle = createPositioning(true, 5.0);
    // Flipping one bit gives a number that is sure to differ from the live handle; 0x12, for
    // example, would become 0x52.
    const std::uint32_t noAxis = axisHandle ^ 0x40u;
    const std::uint32_t noJob = jobHandle ^ 0x40u;
    struct Case {
        std::uint32_t axis;
        std::uint32_t job;
        std::uint16_t mode;
        std::int32_t result;
    };
    // The order of the checks follows from cases with several faults. A bad mode alone gives 11,
    // adding an unknown job gives 19, and adding an unknown axis gives 28. The last case swaps two
    // live handles to show that the kind of object counts.
    for (const Case& c : {Case{axisHandle, jobHandle, 8, 11}, Case{axisHandle, jobHandle, 0xFFFF, 11},
                          Case{axisHandle, noJob, 8, 19}, Case{axisHandle, noJob, 0, 19}, Case{noAxis, noJob, 8, 28},
                          Case{noAxis, jobHandle, 0, 28}, Case{jobHandle, axisHandle, 0, 28}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(c.result, start(c.axis, c.job, c.mode));
        // A refused start must neither take the job out of idle nor move the axis, which is why
        // the same pair can still be started after the loop.
        EXPECT_EQ(JobState::idle, job(jobHandle).getState());
        EXPECT_EQ(PlcState::Standstill, axis(axisHandle).getCurrentStateEnum());
    }
    EXPECT_EQ(0, start(axisHandle, jobHandle, 0));
}

TEST_F(JobsOnKernel, ReadsOfUnknownHandlesAnswerTheirCodeWithTheirDefinedState)
{
    const std::uint32_t axisHandle = poweredAxis();
    const std::uint32_t jobHandle = createPositioning(true, 5.0);
    // Zero, a near miss, a live handle of the wrong kind and an arbitrary number are all treated
    // as unknown. The axis loop below mirrors this with the job handle as the wrong kind.
    for (std::uint32_t handle : {0u, jobHandle ^ 0x40u, axisHandle, 0xE51D359Cu}) {
        SCOPED_TRACE(handle);
        const tagfc_getjobstate_struct state = jobState(handle);
        EXPECT_EQ(19, state.result);
        // The record went in with -1, so the 0 was written by the external along with the error
        // code.
        EXPECT_EQ(0, state.jobState);
        tagfc_markjobfordeletion_struct mark{handle, Untouched};
        wrapper.markjobfordeletion(&mark);
        EXPECT_EQ(19, mark.result);
    }
    for (std::uint32_t handle : {0u, axisHandle ^ 0x40u, jobHandle, 0xE51D359Cu}) {
        SCOPED_TRACE(handle);
        tagfc_getaxisstate_struct state{handle, Untouched, -1};
        wrapper.getaxisstate(&state);
        EXPECT_EQ(28, state.result);
        // An unknown axis reads as disabled, so a PLC program that looks only at the state does
        // not take it for a usable one.
        EXPECT_EQ(PlcState::Disabled, state.axisState);
    }
    tagfc_getaxisstate_struct state{axisHandle, Untouched, -1};
    wrapper.getaxisstate(&state);
    EXPECT_EQ(0, state.result);
    EXPECT_EQ(PlcState::Standstill, state.axisState);
    EXPECT_EQ(1, jobs());
}

TEST_F(JobsOnKernel, AnAbsoluteMoveOnAModuloAxisEndsAtTheWrappedTargetAndIsSweptAfterMarking)
{
    // The modulo range is set inside the callback, before the axis is powered. A failing ASSERT in
    // there leaves only the lambda, not the test.
    const std::uint32_t axisHandle = poweredAxisAfter([this](std::uint32_t handle) {
        tagfc_setaxistypemodulo_struct modulo{handle, 360.0, Untouched};
        wrapper.setaxistypemodulo(&modulo);
        ASSERT_EQ(0, modulo.result);
    });

    // Counts kept by the test itself, to be compared with the kernel's number of jobs after each
    // step. A job counts from its creation, whether or not its start succeeds.
    std::uint32_t created = 0;
    std::uint32_t swept = 0;
    auto countHolds = [&] { EXPECT_EQ(static_cast<std::int32_t>(created - swept), jobs()); };
    // A target outside the period is refused at the start; the PLC wraps it first.
    const std::uint32_t outside = createPositioning(false, 370.0);
    ++created;
    EXPECT_EQ(5, start(axisHandle, outside));
    // With a period of 360 the position 370 becomes 370 - 360 = 10, and this converted value is
    // the target of the second job.
    tagfc_convertlinearpositiontocurrentlimittype_struct wrapped{axisHandle, 370.0, Untouched, -1.0};
    wrapper.convertlinearpositiontocurrentlimittype(&wrapped);
    ASSERT_EQ(0, wrapped.result);
    const std::uint32_t jobHandle = createPositioning(false, wrapped.convertedPosition);
    ++created;
    countHolds();
    ASSERT_EQ(0, start(axisHandle, jobHandle));
    // The job state is polled through the wrapper after the kernel's cycles, as a PLC would do it.
    // The assertion on the count stops the test if the job was not seen as done within 5000
    // cycles.
    const int cycles = kernel.cycleUntil([&] { return jobState(jobHandle).jobState == JobState::done; }, 5000);
    ASSERT_GT(cycles, 0);
    countHolds();
    EXPECT_NEAR(10.0, axis(axisHandle).getCurrentPosition(), 1e-9);
    tagfc_getaxisstate_struct state{axisHandle, Untouched, -1};
    wrapper.getaxisstate(&state);
    EXPECT_EQ(PlcState::Standstill, state.axisState);

    // A marked job counts until the sweep of the next cycle.
    tagfc_markjobfordeletion_struct mark{jobHandle, Untouched};
    wrapper.markjobfordeletion(&mark);
    EXPECT_EQ(0, mark.result);
    // Reuses the record for the job whose start was refused. It never ran, but it still has to be
    // marked, or it would stay in the count.
    mark.jobHandle = outside;
    wrapper.markjobfordeletion(&mark);
    EXPECT_EQ(0, mark.result);
    countHolds();
    tagfc_getnumofcreatedandnotyetdeletedjobs_struct count{0xFFFFu};
    wrapper.getnumofcreatedandnotyetdeletedjobs(&count);
    // Both jobs are marked by now and still counted: two created, none swept.
    EXPECT_EQ(2u, count.numberOfJobs);
    kernel.cycle();
    // The single cycle removed both marked jobs, so the expected count drops from 2 to 0 and the
    // old handle answers as unknown.
    swept += 2;
    countHolds();
    wrapper.getnumofcreatedandnotyetdeletedjobs(&count);
    EXPECT_EQ(0u, count.numberOfJobs);
    EXPECT_EQ(19, jobState(jobHandle).result);
}

// ---------------------------------------------------------------------------------------
// Range, limits, homed flag, external error and reset

class AxisSettingsOnKernel : public JobsOnKernel {
protected:
    // Gathers the answers of five range externals. The defaults are values that no test expects,
    // such as limits of -1, so a field that was not filled stands out.
    struct Range {
        std::int32_t modulo = Untouched, limited = Untouched, negative = Untouched, positive = Untouched,
                     period = Untouched;
        bool isModulo = true, isLimited = true;
        double negativeLimit = -1.0, positiveLimit = -1.0, moduloPeriod = -1.0;
    };
    Range range(std::uint32_t handle)
    {
        Range r;
        // The flag starts at 7, which is neither 0 nor 1. The checks at the end can then show that
        // the external wrote a proper boolean.
        tagfc_getaxisismodulo_struct modulo{handle, Untouched, 7};
        tagfc_getaxisislimited_struct limited{handle, Untouched, 7};
        tagfc_getaxisnegativedirectionlimit_struct negative{handle, Untouched, -1.0};
        tagfc_getaxispositivedirectionlimit_struct positive{handle, Untouched, -1.0};
        tagfc_axisgetmoduloperiod_struct period{handle, Untouched, -1.0};
        wrapper.getaxisismodulo(&modulo);
        wrapper.getaxisislimited(&limited);
        wrapper.getaxisnegativedirectionlimit(&negative);
        wrapper.getaxispositivedirectionlimit(&positive);
        wrapper.axisgetmoduloperiod(&period);
        r.modulo = modulo.result;
        r.limited = limited.result;
        r.negative = negative.result;
        r.positive = positive.result;
        r.period = period.result;
        r.isModulo = modulo.modulo != 0;
        r.isLimited = limited.limited != 0;
        r.negativeLimit = negative.limit;
        r.positiveLimit = positive.limit;
        r.moduloPeriod = period.period;
        EXPECT_TRUE(modulo.modulo == 0 || modulo.modulo == 1);
        EXPECT_TRUE(limited.limited == 0 || limited.limited == 1);
        return r;
    }
    // Expects success, so it only suits a known axis; unknown ones are tested with their own
    // records.
    double convert(std::uint32_t handle, double linear)
    {
        tagfc_convertlinearpositiontocurrentlimittype_struct r{handle, linear, Untouched, -1.0};
        wrapper.convertlinearpositiontocurrentlimittype(&r);
        EXPECT_EQ(0, r.result);
        return r.convertedPosition;
    }
    double back(std::uint32_t handle, double position)
    {
        tagfc_convertcurrentlimittypepositiontolinear_struct r{handle, position, Untouched, -1.0};
        wrapper.convertcurrentlimittypepositiontolinear(&r);
        EXPECT_EQ(0, r.result);
        return r.linearPosition;
    }
};

TEST_F(AxisSettingsOnKernel, AModuloRangeWrapsPositionsAndRefusesPeriodsThatAreNotPositive)
{
    const std::uint32_t handle = unpoweredAxis();
    // Before a period is set the axis is linear, so positions pass through both conversions
    // unchanged, even negative ones.
    for (double linear : {370.0, -10.0, 0.0}) {
        EXPECT_EQ(linear, convert(handle, linear));
        EXPECT_EQ(linear, back(handle, linear));
    }
    tagfc_setaxistypemodulo_struct modulo{handle, 360.0, Untouched};
    wrapper.setaxistypemodulo(&modulo);
    ASSERT_EQ(0, modulo.result);
    const Range r = range(handle);
    // Adds the five codes to check them in one line. A single result left at 555 would already
    // lift the sum above 0.
    EXPECT_EQ(0, r.modulo + r.limited + r.negative + r.positive + r.period);
    EXPECT_TRUE(r.isModulo);
    EXPECT_FALSE(r.isLimited);
    EXPECT_EQ(0.0, r.negativeLimit);
    EXPECT_EQ(360.0, r.moduloPeriod);
    // 370 lies one period too high and becomes 370 - 360 = 10, while -10 becomes -10 + 360 = 350.
    // These whole numbers are exact in a double, so exact comparison works.
    EXPECT_EQ(10.0, convert(handle, 370.0));
    EXPECT_EQ(350.0, convert(handle, -10.0));

    Util::Trace::Capture capture(TraceInstance);
    for (double period : {0.0, -1.0, Nan, -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(period);
        tagfc_setaxistypemodulo_struct refused{handle, period, Untouched};
        wrapper.setaxistypemodulo(&refused);
        EXPECT_EQ(51, refused.result);
        // A refused period must not disturb the one already in force, so 360 is read back after
        // each attempt.
        EXPECT_EQ(360.0, range(handle).moduloPeriod);
    }
    EXPECT_TRUE(capture.contains("setaxistypemodulo: "));
}

TEST_F(AxisSettingsOnKernel, LimitsMustIncreaseAndReadBackAsGiven)
{
    const std::uint32_t handle = unpoweredAxis();
    tagfc_setaxistypelinearwithlimits_struct limits{handle, -10.0, 10.0, Untouched};
    wrapper.setaxistypelinearwithlimits(&limits);
    ASSERT_EQ(0, limits.result);
    Range r = range(handle);
    EXPECT_TRUE(r.isLimited);
    EXPECT_FALSE(r.isModulo);
    EXPECT_EQ(-10.0, r.negativeLimit);
    EXPECT_EQ(10.0, r.positiveLimit);
    // An axis without a modulo range reports a period of 0, and reading it is not an error.
    EXPECT_EQ(0.0, r.moduloPeriod);
    // Limits do not clamp the conversion: 370 lies far outside -10 to 10 and still comes back
    // unchanged.
    EXPECT_EQ(370.0, convert(handle, 370.0));

    struct Case {
        double negative, positive;
    };
    // Equal limits are refused as well as reversed ones, so the range must have a width. NaN is
    // tried on each side because a check on one limit would not catch it on the other.
    for (const Case& c : {Case{5.0, 5.0}, Case{10.0, -10.0}, Case{Nan, 10.0}, Case{-10.0, Nan}}) {
        SCOPED_TRACE(c.negative);
        tagfc_setaxistypelinearwithlimits_struct refused{handle, c.negative, c.positive, Untouched};
        wrapper.setaxistypelinearwithlimits(&refused);
        EXPECT_EQ(23, refused.result);
        r = range(handle);
        EXPECT_EQ(-10.0, r.negativeLimit);
        EXPECT_EQ(10.0, r.positiveLimit);
    }
    tagfc_setaxistypelinearwithoutlimits_struct free{handle, Untouched};
    wrapper.setaxistypelinearwithoutlimits(&free);
    EXPECT_EQ(0, free.result);
    EXPECT_FALSE(range(handle).isLimited);

    // A powered axis keeps its range.
    const std::uint32_t powered = poweredAxis();
    // The same limits were accepted on the unpowered axis above, so the power state is what brings
    // the code 24.
    tagfc_setaxistypelinearwithlimits_struct whilePowered{powered, -10.0, 10.0, Untouched};
    wrapper.setaxistypelinearwithlimits(&whilePowered);
    EXPECT_EQ(24, whilePowered.result);
    EXPECT_FALSE(range(powered).isLimited);
}

TEST_F(AxisSettingsOnKernel, EveryReadOfAnUnknownAxisAnswers28WithItsDefinedValue)
{
    const std::uint32_t known = poweredAxis();
    const std::uint32_t handle = known ^ 0x40u;
    const Range r = range(handle);
    // Each of the five reads must answer 28, which makes 140 in total; one result left at 555
    // would break the sum.
    EXPECT_EQ(28 * 5, r.modulo + r.limited + r.negative + r.positive + r.period);
    EXPECT_FALSE(r.isModulo);
    EXPECT_FALSE(r.isLimited);
    EXPECT_EQ(0.0, r.negativeLimit);
    EXPECT_EQ(0.0, r.positiveLimit);
    EXPECT_EQ(0.0, r.moduloPeriod);

    tagfc_getaxisishomed_struct homed{handle, Untouched, 1};
    wrapper.getaxisishomed(&homed);
    EXPECT_EQ(28, homed.result);
    EXPECT_EQ(0, homed.homed);
    tagfc_getaxisresetstate_struct reset{handle, Untouched, 9};
    wrapper.getaxisresetstate(&reset);
    EXPECT_EQ(28, reset.result);
    // Here the preloaded 9 stays, while the homed flag above is overwritten with 0. A program must
    // look at the result before it uses the reset state.
    EXPECT_EQ(9u, reset.resetState);
    tagfc_convertlinearpositiontocurrentlimittype_struct to{handle, 1.0, Untouched, -1.0};
    wrapper.convertlinearpositiontocurrentlimittype(&to);
    EXPECT_EQ(28, to.result);
    // A failed conversion leaves the output variable alone, so the preloaded -1 is still there.
    EXPECT_EQ(-1.0, to.convertedPosition);
    tagfc_convertcurrentlimittypepositiontolinear_struct from{handle, 1.0, Untouched, -1.0};
    wrapper.convertcurrentlimittypepositiontolinear(&from);
    EXPECT_EQ(28, from.result);
    EXPECT_EQ(-1.0, from.linearPosition);
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one list.
    for (auto* setter : {+[](ZavudeVivuruFunctionWrapper& w, std::uint32_t h) {
                             tagfc_setaxisishomed_struct s{h, 1, Untouched};
                             w.setaxisishomed(&s);
                             return s.result;
                         },
                         +[](ZavudeVivuruFunctionWrapper& w, std::uint32_t h) {
                             tagfc_startaxisreset_struct s{h, Untouched};
                             w.startaxisreset(&s);
                             return s.result;
                         },
                         +[](ZavudeVivuruFunctionWrapper& w, std::uint32_t h) {
                             tagfc_setaxistypelinearwithoutlimits_struct s{h, Untouched};
                             w.setaxistypelinearwithoutlimits(&s);
                             return s.result;
                         }}) {
        EXPECT_EQ(28, setter(wrapper, handle));
    }
}

TEST_F(AxisSettingsOnKernel, TheHomedFlagIsSetByAnyNonZeroByte)
{
    const std::uint32_t handle = poweredAxis();
    // Zeros in between make each non-zero value a real change of the flag. 0x80 has its lowest bit
    // clear, so an external that looked at that bit alone would fail here.
    for (ZvIecBool value : {ZvIecBool{0}, ZvIecBool{1}, ZvIecBool{0}, ZvIecBool{0x80}}) {
        tagfc_setaxisishomed_struct set{handle, value, Untouched};
        wrapper.setaxisishomed(&set);
        EXPECT_EQ(0, set.result);
        tagfc_getaxisishomed_struct get{handle, Untouched, 7};
        wrapper.getaxisishomed(&get);
        EXPECT_EQ(0, get.result);
        // The flag reads back as 0 or 1, so the 0x80 that was written comes back as 1.
        EXPECT_EQ(value != 0 ? 1 : 0, get.homed);
    }
}

TEST_F(AxisSettingsOnKernel, AnExternalErrorTakesCodesBelow183AndSourcesBelow39AfterTheAxisLookup)
{
    Util::Trace::Capture capture(TraceInstance);
    const std::uint32_t handle = poweredAxis();
    struct Case {
        std::uint32_t handle;
        std::uint32_t code;
        std::uint32_t source;
        std::int32_t result;
    };
    // Each bound is crossed alone first, then both with the largest value. The last case has a bad
    // code and source as well as an unknown axis and answers 28, which shows that the axis is
    // looked up before the values are checked.
    for (const Case& c : {Case{handle, 183, 0, 1}, Case{handle, 1, 39, 1}, Case{handle, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
                          Case{handle ^ 0x40u, 183, 39, 28}}) {
        SCOPED_TRACE(c.code);
        tagfc_axistriggerexternalerror_struct record{c.handle, c.code, c.source, Untouched};
        wrapper.axistriggerexternalerror(&record);
        EXPECT_EQ(c.result, record.result);
        EXPECT_EQ(PlcState::Standstill, axis(handle).getCurrentStateEnum());
    }
    EXPECT_TRUE(capture.contains("axistriggerexternalerror: "));
    EXPECT_TRUE(capture.contains("Return value could not be converted"));

    // 182 and 38 are the highest accepted values, one below the refused 183 and 39.
    tagfc_axistriggerexternalerror_struct accepted{handle, 182, 38, Untouched};
    wrapper.axistriggerexternalerror(&accepted);
    EXPECT_EQ(0, accepted.result);
    // The external only triggers the error; the axis reaches its error state while cycling, so the
    // state is read after this wait.
    kernel.cycleUntil([&] { return axis(handle).getCurrentStateEnum() == PlcState::ErrorStop; }, 10);
    tagfc_getaxisstate_struct state{handle, Untouched, -1};
    wrapper.getaxisstate(&state);
    EXPECT_EQ(PlcState::ErrorStop, state.axisState);
    tagfc_getaxiserror_struct error{handle, 0xFFu, 0, 0};
    wrapper.getaxiserror(&error);
    EXPECT_EQ(0u, error.result);
    EXPECT_EQ(182u, error.errorId);
    EXPECT_EQ(38u, error.errorSource);

    // The reset clears the error through the cycle; the PLC polls its progress.
    tagfc_startaxisreset_struct reset{handle, Untouched};
    wrapper.startaxisreset(&reset);
    EXPECT_EQ(0, reset.result);
    // Preloaded with 9 because the wait ends on any state but 1. If the external never wrote the
    // state, the wait would stop at once and the check for 0 after it would fail.
    tagfc_getaxisresetstate_struct progress{handle, Untouched, 9};
    kernel.cycleUntil(
        [&] {
            wrapper.getaxisresetstate(&progress);
            return progress.resetState != 1;
        },
        200);
    EXPECT_EQ(0, progress.result);
    EXPECT_EQ(0u, progress.resetState);
    EXPECT_NE(PlcState::ErrorStop, axis(handle).getCurrentStateEnum());
}

// ---------------------------------------------------------------------------------------
// What only a fake kernel can make fail

class SettingsOnFakes : public ::testing::Test {
protected:
    // Resolves any handle to the one fake axis, so the records below can use 1 without creating
    // anything. A test then only needs to make the call it is interested in throw.
    SettingsOnFakes() { ON_CALL(kernel, getAxisByHandle(_)).WillByDefault(Return(&axis)); }

    NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    NiceMock<Fakes::FakeAxis> axis;
    Fakes::FakeSercosMasterFacade master;
    ZavudeVivuruFunctionWrapper wrapper{kernel, devices, master};
};

// The record starts with state 9, so an expected 9 means that the external left it alone and an
// expected 0 that it cleared it. Only the axis exception keeps the state; the others give code 1
// and clear it.
TEST_F(SettingsOnFakes, TheResetStateIsKeptOnAnAxisFailureAndZeroedOnAnyOther)
{
    struct Case {
        std::function<void()> arrange;
        std::int32_t result;
        std::uint32_t state;
    };
    const Case cases[] = {
        {[&] { ON_CALL(axis, getResetState()).WillByDefault(Throw(RefValueChain::AxisException_InvalidBus("no bus", 0))); }, 97, 9},
        {[&] { ON_CALL(axis, getResetState()).WillByDefault(Throw(Util::Exception("odd"))); }, 1, 0},
        {[&] { ON_CALL(axis, getResetState()).WillByDefault(Throw(std::runtime_error("odd"))); }, 1, 0},
        {[&] {
             // The failure comes from taking the lock instead of from the axis. The fake axis
             // still throws from the case before, as defaults set by ON_CALL stay until a newer
             // one replaces them.
             ON_CALL(kernel, setUserTaskToRtpInteractionLock())
                 .WillByDefault(Throw(RefValueChain::RefPosGeneratorException("Error lock Mutex: userTaskInteractionMutex")));
         },
         1, 0},
    };
    for (const Case& c : cases) {
        c.arrange();
        tagfc_getaxisresetstate_struct record{1, Untouched, 9};
        wrapper.getaxisresetstate(&record);
        EXPECT_EQ(c.result, record.result);
        EXPECT_EQ(c.state, record.resetState);
    }
}

TEST_F(SettingsOnFakes, AConversionHasNoHandlerForTheModulesOtherFailures)
{
    Util::Trace::Capture capture(TraceInstance);
    // A failure that is no axis exception ends as code 1 with a trace of its own text, while the
    // axis exception in the second half is still turned into its code, 51. Both leave the
    // converted position at -1.
    ON_CALL(axis, convertLinearPositionToCurrentLimitType(_)).WillByDefault(Throw(Util::Exception("odd")));
    ON_CALL(axis, convertCurrentLimitTypePositionToLinear(_))
        .WillByDefault(Throw(RefValueChain::AxisException_ModuloRangeInvalid("Range is invalid!", 0)));
    tagfc_convertlinearpositiontocurrentlimittype_struct to{1, 1.0, Untouched, -1.0};
    wrapper.convertlinearpositiontocurrentlimittype(&to);
    EXPECT_EQ(1, to.result);
    EXPECT_EQ(-1.0, to.convertedPosition);
    EXPECT_TRUE(capture.contains("convertLinearPositionToCurrentLimitType results in unexpected exception"));
    tagfc_convertcurrentlimittypepositiontolinear_struct from{1, 1.0, Untouched, -1.0};
    wrapper.convertcurrentlimittypepositiontolinear(&from);
    // The same code that a refused modulo period gives, here brought about by the axis throwing
    // during a conversion.
    EXPECT_EQ(51, from.result);
    EXPECT_EQ(-1.0, from.linearPosition);
    EXPECT_TRUE(capture.contains("ConvertCurrentLimitTypePositionToLinear: "));
}

} // namespace ZV_TEST_FILE_NAMESPACE
