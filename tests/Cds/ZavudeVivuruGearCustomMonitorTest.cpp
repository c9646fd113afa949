// Gear, custom, phasing and superimposed jobs, callback events, diagnostics and movement
// monitors as the PLC calls them, on the real kernel facade cycled by hand.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "common/TestFileScope.hpp"

#include "Cds/CdsException.hpp"
#include "RefValueChain/AxisException.hpp"
#include "Cds/CustomJobEventParameters.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "system/KernelUnderTest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::Throw;
using Cds::ZavudeVivuruFunctionWrapper;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using JobState = RefValueChain::JobState;
using JobType = RefValueChain::MotionJobType;

// Preloaded into the signed result fields before a call, so a wrapper function that returns
// without writing its result fails the comparison with 0 or with an error code.
constexpr std::int32_t Untouched = 555;
// Preloaded into handle outputs. Where a refused call must leave the PLC's variable alone, the
// test compares against this value afterwards; phasing creation differs and writes 0.
constexpr std::uint32_t UntouchedHandle = 0xABCDu;
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// Calls go in through the wrapper with plain integer handles and records, as from the PLC, while
// effects are checked on the kernel objects behind those handles. No time passes unless a test
// cycles the kernel itself.
class OnKernel : public ::testing::Test {
protected:
    // Tests start in Cp4, so the bus phase does not get in the way of reads that depend on it. A
    // test that needs a lower phase overwrites this member.
    OnKernel() { master.actualPhase = Sercos::Master::PhaseNumerical::Cp4; }

    // Returns the number and not the axis object because the wrapper's records carry handles as
    // integers. Tests flip bit 0x40 of this number to get a handle the kernel did not give out.
    std::uint32_t poweredAxis()
    {
        RefValueChain::AxisIf& axis = kernel.createPoweredAxis();
        return kernel.facade.getHandleOfAxis(&axis).getValue();
    }
    // Looks past the wrapper at the real axis. The lookup result is dereferenced unchecked, so
    // pass only a handle that came from poweredAxis().
    RefValueChain::AxisIf& axis(std::uint32_t handle)
    {
        return *kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle));
    }
    // Has the same precondition as axis(): the handle must belong to a job that was created
    // successfully, so assert the creation result first.
    RefValueChain::MotionJobIf& job(std::uint32_t handle)
    {
        return *kernel.facade.getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(handle));
    }
    // Counts the jobs the kernel holds, which shows that a refused creation left nothing behind
    // even when no handle was returned.
    std::int32_t jobs() const { return kernel.facade.getNumberOfMotionJobs(); }
    // Returns the result instead of checking it, so each caller decides whether a failure ends the
    // test or is only recorded.
    std::int32_t start(std::uint32_t axisHandle, std::uint32_t jobHandle)
    {
        tagfc_startjob_struct record{axisHandle, jobHandle, 0, 0.0, Untouched};
        wrapper.startjob(&record);
        return record.result;
    }
    // Creates and starts the job in one go. The checks are EXPECT and not ASSERT because ASSERT
    // macros cannot be used in a function that returns a value; after a failed creation the start
    // is therefore still attempted.
    std::uint32_t moveVelocity(std::uint32_t axisHandle, double velocity)
    {
        std::uint32_t handle = UntouchedHandle;
        tagfc_createmoveveljobwithdeceleration_struct record{velocity, 1000.0, 1000.0, 0.0, 0, &handle, Untouched};
        wrapper.createmoveveljobwithdeceleration(&record);
        EXPECT_EQ(0, record.result);
        EXPECT_EQ(0, start(axisHandle, handle));
        return handle;
    }
    // A record that creates a job when used unchanged, with ratio -1 to 2: the slave runs
    // backwards at half the master's speed. Refusal tests spoil single fields of it, so it has to
    // stay valid for their results to mean anything.
    tagfc_creategearjobwithdeceleration_struct gear(std::uint32_t masterHandle, std::uint32_t* handle) const
    {
        return {masterHandle, -1, 2, 1000.0, 1000.0, 0.0, 0, handle, Untouched};
    }
    // Takes the record by value, so the caller's copy keeps its preloaded result. The job handle
    // still reaches the caller, because the record holds a pointer to it.
    std::int32_t createGear(tagfc_creategearjobwithdeceleration_struct record)
    {
        wrapper.creategearjobwithdeceleration(&record);
        return record.result;
    }

    SystemTest::KernelUnderTest kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    // Declared last because it is built from the three members above: members are constructed in
    // declaration order and destroyed in reverse, so the wrapper goes first at teardown.
    ZavudeVivuruFunctionWrapper wrapper{kernel.facade, devices, master};
};

// ---------------------------------------------------------------------------------------
// Gear

TEST_F(OnKernel, AGearJobChecksItsDenominatorFirstAndReportsAnUnknownMasterAs20)
{
    const std::uint32_t masterAxis = poweredAxis();
    // A negative result in a row is not an expected code. It means that the call must fail with
    // something other than the general code 1, without fixing which code.
    struct Case {
        const char* name;
        std::function<void(tagfc_creategearjobwithdeceleration_struct&)> change;
        std::int32_t result;
    };
    const Case cases[] = {
        {"denominator 0", [](auto& r) { r.ratioDenominator = 0; }, 27},
        {"denominator 0, unknown master, bad mode, no handle variable",
         [&](auto& r) {
             // Four faults at once show the order of the checks: 27 comes back, although the
             // unknown master alone gives 20 and the mode or the missing variable alone gives 1.
             r.ratioDenominator = 0;
             r.masterAxisHandle ^= 0x40u;
             r.operationMode = 3;
             r.jobHandle = nullptr;
         },
         27},
        {"unknown master", [&](auto& r) { r.masterAxisHandle ^= 0x40u; }, 20},
        {"master 0", [](auto& r) { r.masterAxisHandle = 0; }, 20},
        {"mode 3", [](auto& r) { r.operationMode = 3; }, 1},
        {"no handle variable", [](auto& r) { r.jobHandle = nullptr; }, 1},
        {"jerk 0.5", [](auto& r) { r.jerk = 0.5; }, -1},
        {"acceleration 0", [](auto& r) { r.acceleration = 0.0; }, -1},
        {"deceleration NaN", [](auto& r) { r.deceleration = Nan; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t handle = UntouchedHandle;
        // Built anew for each row, so a fault from one row does not carry over into the next.
        tagfc_creategearjobwithdeceleration_struct record = gear(masterAxis, &handle);
        c.change(record);
        const std::int32_t result = createGear(record);
        // For the jerk, acceleration and deceleration rows, 0 would mean the bad value was
        // accepted and 1 would mean it was reported as a general parameter fault.
        if (c.result < 0) {
            EXPECT_NE(0, result);
            EXPECT_NE(1, result);
        } else {
            EXPECT_EQ(c.result, result);
        }
        EXPECT_EQ(UntouchedHandle, handle);
        // Checked inside the loop, so a job left behind is reported under the name of the row that
        // created it.
        EXPECT_EQ(0, jobs());
    }
}

// The gear is started while the master stands still and the master is moved afterwards, so the
// slave has to pick up the coupling during the master's acceleration.
TEST_F(OnKernel, AGearedSlaveReachesSynchronizedMotionAndFollowsMinusOneHalf)
{
    const std::uint32_t masterAxis = poweredAxis();
    const std::uint32_t slaveAxis = poweredAxis();
    std::uint32_t gearHandle = UntouchedHandle;
    ASSERT_EQ(0, createGear(gear(masterAxis, &gearHandle)));
    EXPECT_EQ(JobType::Gear, job(gearHandle).getMotionJobType());
    ASSERT_EQ(0, start(slaveAxis, gearHandle));
    moveVelocity(masterAxis, 100.0);

    ASSERT_GT(kernel.cycleUntil(
                  [&] {
                      // The state is read through the wrapper on every evaluation, with a fresh
                      // record. The condition also waits for the master to reach 100, since the
                      // slave may count as synchronized while the master is still accelerating.
                      tagfc_getaxisstate_struct state{slaveAxis, Untouched, -1};
                      wrapper.getaxisstate(&state);
                      return state.axisState == PlcState::SynchronizedMotion &&
                             std::abs(axis(masterAxis).getCurrentVelocity() - 100.0) < 1e-9;
                  },
                  3000),
              0);
    // The condition is never true, so this simply lets 200 cycles pass for the motion to settle
    // before the velocity is compared. With the master at 100, the ratio -1/2 gives -50.
    kernel.cycleUntil([] { return false; }, 200);
    EXPECT_NEAR(-50.0, axis(slaveAxis).getCurrentVelocity(), 1e-6);
    // Both start positions are taken with no cycle in between. Comparing distances and not
    // absolute positions keeps the check independent of where each axis stood when the coupling
    // took hold.
    const double slaveBefore = axis(slaveAxis).getCurrentPosition();
    const double masterBefore = axis(masterAxis).getCurrentPosition();
    kernel.cycleUntil([] { return false; }, 100);
    EXPECT_NEAR(-0.5 * (axis(masterAxis).getCurrentPosition() - masterBefore),
                axis(slaveAxis).getCurrentPosition() - slaveBefore, 1e-6);
}

// The creation record has no axis field; the axis is first named in start(). The job is therefore
// inspected by its handle before it belongs to an axis.
TEST_F(OnKernel, AnAdditiveJobTakesNoAxisUntilItIsStarted)
{
    const std::uint32_t axisHandle = poweredAxis();
    std::uint32_t handle = UntouchedHandle;
    tagfc_createadditivejob_struct record{5.0, 100.0, 1000.0, 1000.0, 0.0, &handle, Untouched};
    wrapper.createadditivejob(&record);
    ASSERT_EQ(0, record.result);
    EXPECT_EQ(JobType::Additive, job(handle).getMotionJobType());
    ASSERT_EQ(0, start(axisHandle, handle));
    ASSERT_GT(kernel.cycleUntil([&] { return job(handle).getState() == JobState::done; }, 2000), 0);
    EXPECT_NEAR(5.0, axis(axisHandle).getCurrentPosition(), 1e-9);

    tagfc_createadditivejob_struct refused{5.0, 100.0, 1000.0, 1000.0, -1.0, &handle, Untouched};
    // The successful creation above wrote a real handle here, so the marker must be restored
    // before the refused call can be shown to leave the variable alone.
    handle = UntouchedHandle;
    wrapper.createadditivejob(&refused);
    EXPECT_EQ(6, refused.result);
    EXPECT_EQ(UntouchedHandle, handle);
}

// ---------------------------------------------------------------------------------------
// Callback events and custom jobs

TEST_F(OnKernel, CallbackEventIdsComeFromAPoolOfAThousandAndGoBackWhenTheEventIsClosed)
{
    std::vector<std::uint32_t> handles;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 1000; ++i) {
        ZvCallbackEventIdentifier identifier{0xFFu, 0x2005u};
        tagfc_createcallbackeventandid_struct record{&identifier, Untouched, UntouchedHandle};
        wrapper.createcallbackeventandid(&record);
        ASSERT_EQ(0, record.result);
        ASSERT_GE(identifier.eventId, 1u);
        ASSERT_LE(identifier.eventId, 1000u);
        EXPECT_EQ(0x2005u, identifier.componentId);
        handles.push_back(record.eventHandle);
        // Kept in step with the handles, so that the id of the last event can be recognised when
        // it is handed out again.
        ids.push_back(identifier.eventId);
    }
    ZvCallbackEventIdentifier identifier{0xFFu, 0x2005u};
    tagfc_createcallbackeventandid_struct exhausted{&identifier, Untouched, UntouchedHandle};
    wrapper.createcallbackeventandid(&exhausted);
    EXPECT_EQ(50, exhausted.result);
    // On failure the two outputs behave differently: the event id is overwritten with 0, while the
    // event handle keeps what the caller had in it.
    EXPECT_EQ(0u, identifier.eventId);
    EXPECT_EQ(UntouchedHandle, exhausted.eventHandle);

    // Closing takes the event handle, not the id; the id goes back to the pool as a consequence.
    tagfc_closeanddeletecallbackevent_struct close{handles.back(), Untouched};
    wrapper.closeanddeletecallbackevent(&close);
    EXPECT_EQ(0, close.result);
    // The record still points at the same identifier, so it can be used again. With 999 of 1000
    // ids in use, the one just released is the only one left, which is why the exact id can be
    // expected.
    wrapper.createcallbackeventandid(&exhausted);
    EXPECT_EQ(0, exhausted.result);
    EXPECT_EQ(ids.back(), identifier.eventId);

    // No identifier to write: refused before any event is made.
    tagfc_createcallbackeventandid_struct noIdentifier{nullptr, Untouched, UntouchedHandle};
    EXPECT_CALL(kernel.events(), IEventCreate(_, _)).Times(0);
    wrapper.createcallbackeventandid(&noIdentifier);
    EXPECT_EQ(1, noIdentifier.result);
}

TEST_F(OnKernel, ARefusedEventCreationAnswersTheRuntimesCode)
{
    // The exception carries code 2, and that number has to arrive in the result field rather than
    // the general 1 or the 50 of an exhausted pool.
    EXPECT_CALL(kernel.events(), IEventCreate(_, _))
        .WillOnce(Throw(Cds::CdsException_EventCreateFailure(2, "event could not be created")));
    ZvCallbackEventIdentifier identifier{0xFFu, 0x2005u};
    tagfc_createcallbackeventandid_struct record{&identifier, Untouched, UntouchedHandle};
    wrapper.createcallbackeventandid(&record);
    EXPECT_EQ(2, record.result);
    EXPECT_EQ(0u, identifier.eventId);
    EXPECT_EQ(UntouchedHandle, record.eventHandle);
}

// Gives each custom job test a live callback event. The event is created through the wrapper,
// which also fills in the identifier that the job records later point to.
class CustomJobOnKernel : public OnKernel {
protected:
    // The base fixture is complete before this body runs, so the wrapper can already be used. A
    // failed creation is recorded here, but the test body still runs.
    CustomJobOnKernel()
    {
        tagfc_createcallbackeventandid_struct record{&identifier, Untouched, 0};
        wrapper.createcallbackeventandid(&record);
        EXPECT_EQ(0, record.result);
        eventHandle = record.eventHandle;
    }
    // A valid record for the fixture's event. The event field is pointer-sized, so the 32-bit
    // handle is widened through uintptr_t before the cast. The record points at the fixture's
    // identifier and does not copy it.
    tagfc_createcustomjob_struct custom(std::uint32_t masterHandle, std::uint32_t* handle)
    {
        return {masterHandle,
                PlcState::DiscreteMotion,
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(eventHandle)),
                0,
                &identifier,
                handle,
                Untouched};
    }

    ZvCallbackEventIdentifier identifier{0, 0x2005u};
    std::uint32_t eventHandle = 0;
};

TEST_F(CustomJobOnKernel, ACustomJobRefusesWhatItCannotCarryAndCreatesNothing)
{
    const std::uint32_t masterAxis = poweredAxis();
    struct Case {
        const char* name;
        std::function<void(tagfc_createcustomjob_struct&)> change;
        std::int32_t result;
    };
    const Case cases[] = {
        {"state 8", [](auto& r) { r.plcOpenState = 8; }, 1},
        {"mode 3", [](auto& r) { r.operationMode = 3; }, 1},
        {"unknown axis", [&](auto& r) { r.axisHandle = masterAxis ^ 0x40u; }, 1},
        {"no event", [](auto& r) { r.eventHandle = nullptr; }, 1},
        {"an event handle the runtime does not know",
         [&](auto& r) { r.eventHandle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(eventHandle ^ 0x100u)); }, 1},
        {"no identifier", [](auto& r) { r.eventIdentifier = nullptr; }, 1},
        {"no handle variable", [](auto& r) { r.jobHandle = nullptr; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t handle = UntouchedHandle;
        tagfc_createcustomjob_struct record = custom(masterAxis, &handle);
        c.change(record);
        wrapper.createcustomjob(&record);
        EXPECT_EQ(c.result, record.result);
        EXPECT_EQ(UntouchedHandle, handle);
        EXPECT_EQ(0, jobs());
    }
    // The counterpart to the refusals: the unchanged record succeeds both with a real axis and
    // with 0, so a master is optional, and each refusal above is due to the field its row changed.
    for (std::uint32_t masterHandle : {0u, masterAxis}) {
        std::uint32_t handle = UntouchedHandle;
        tagfc_createcustomjob_struct record = custom(masterHandle, &handle);
        wrapper.createcustomjob(&record);
        EXPECT_EQ(0, record.result);
        EXPECT_EQ(JobType::Custom, job(handle).getMotionJobType());
    }
}

// The fixture still holds the old handle number after the close, so custom() builds a record that
// looks valid. Only asking the runtime can reveal that the event is gone.
TEST_F(CustomJobOnKernel, AnEventClosedBeforeTheJobIsCreatedIsRefusedAndTheJobNotCreated)
{
    tagfc_closeanddeletecallbackevent_struct close{eventHandle, Untouched};
    wrapper.closeanddeletecallbackevent(&close);
    ASSERT_EQ(0, close.result);
    std::uint32_t handle = UntouchedHandle;
    tagfc_createcustomjob_struct record = custom(0, &handle);
    wrapper.createcustomjob(&record);
    EXPECT_EQ(1, record.result);
    EXPECT_EQ(UntouchedHandle, handle);
    EXPECT_EQ(0, jobs());
}

TEST_F(CustomJobOnKernel, TheAxisFollowsThePlcCallbacksSetPointsAndANaNAnswerIsRefused)
{
    const std::uint32_t axisHandle = poweredAxis();
    int prepared = 0;
    int targetAsked = 0;
    int calculated = 0;
    bool answerNan = false;
    double answered = 0.0;
    // Plays the PLC side: each posted event brings a parameter block whose request number selects
    // the answer, and the answer is written back into the same block. It is installed before the
    // job is created so that no request is missed.
    kernel.events().onPost = [&](void* parameter) {
        auto& record = *static_cast<tagST_CustomJobEventParameters*>(parameter);
        switch (record.request) {
        case 1:
            ++prepared;
            break;
        case 2:
            ++calculated;
            // The set point advances by 0.01 per calculation from the start position the kernel
            // supplies; starting at 0, the 20th call answers 0.2. The finite value is remembered
            // for comparison with the axis.
            answered = record.startPosition + 0.01 * calculated;
            // Only the position turns into NaN; velocity and acceleration stay finite, so the
            // later stop can be put down to the position alone.
            record.resultPosition = answerNan ? Nan : answered;
            record.resultVelocity = 10.0;
            record.resultAcceleration = 0.0;
            // Reporting the job as executing keeps it active, so further set points are requested
            // in later cycles.
            record.jobState = JobState::executing;
            break;
        case 3:
            ++targetAsked;
            // Deliberately differs from the DiscreteMotion in the creation record. When the axis
            // later shows ContinuousMotion, the state must have come from this answer.
            record.plcOpenState = PlcState::ContinuousMotion;
            break;
        }
    };
    std::uint32_t handle = UntouchedHandle;
    tagfc_createcustomjob_struct record = custom(0, &handle);
    wrapper.createcustomjob(&record);
    ASSERT_EQ(0, record.result);
    ASSERT_EQ(0, start(axisHandle, handle));
    kernel.cycleUntil([&] { return calculated >= 20; }, 100);
    EXPECT_GE(prepared, 1);
    EXPECT_GE(targetAsked, 1);
    // Exact agreement is expected: the axis stands on the latest answer, with no filtering and no
    // lag of a cycle.
    EXPECT_DOUBLE_EQ(answered, axis(axisHandle).getCurrentPosition());
    EXPECT_EQ(PlcState::ContinuousMotion, axis(axisHandle).getCurrentStateEnum());

    // Switches the answers while the job is running, so the bad value meets an axis in motion. The
    // axis may still move a little while it stops, hence the tolerance of 1.0, but its position
    // must stay a number.
    answerNan = true;
    const double last = axis(axisHandle).getCurrentPosition();
    kernel.cycleUntil([&] { return axis(axisHandle).getCurrentStateEnum() == PlcState::ErrorStop; }, 50);
    EXPECT_EQ(PlcState::ErrorStop, axis(axisHandle).getCurrentStateEnum());
    EXPECT_FALSE(std::isnan(axis(axisHandle).getCurrentPosition()));
    EXPECT_NEAR(last, axis(axisHandle).getCurrentPosition(), 1.0);
    tagfc_getjoberrorid_struct error{handle, 0xFFu};
    wrapper.getjoberrorid(&error);
    EXPECT_NE(0u, error.jobErrorId);
}

// Here the event check passes and the failure comes later, from job creation itself. The code 7
// carried by the exception must reach the PLC, unlike the 1 given for an event that is not known
// beforehand.
TEST(CustomJobOnFakes, AnEventFailureDuringCreationAnswersItsOwnCode)
{
    NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    ZavudeVivuruFunctionWrapper wrapper{kernel, devices, master};
    // Answers true for whatever handle is passed, so the made-up pointer in the record gets past
    // the event check and createMotionJob is reached.
    ON_CALL(kernel, isCallbackEvent(_)).WillByDefault(Return(true));
    ON_CALL(kernel, createMotionJob(_)).WillByDefault(Throw(Cds::CdsException_EventCreateFailure(7, "refused")));
    ZvCallbackEventIdentifier identifier{3, 0x2005u};
    std::uint32_t handle = UntouchedHandle;
    tagfc_createcustomjob_struct record{0, 5, reinterpret_cast<void*>(std::uintptr_t{0x1000}), 0, &identifier, &handle,
                                        Untouched};
    wrapper.createcustomjob(&record);
    EXPECT_EQ(7, record.result);
    EXPECT_EQ(UntouchedHandle, handle);
}

// ---------------------------------------------------------------------------------------
// Phasing, superimposing and diagnostics

TEST_F(OnKernel, PhasingAndSuperimposedJobsPassNegativeValuesAndReportUnknownHandles)
{
    const std::uint32_t axisHandle = poweredAxis();
    const std::uint32_t masterAxis = poweredAxis();
    std::uint32_t phasing = UntouchedHandle;
    std::uint32_t superimposing = UntouchedHandle;
    tagfc_createphasingjob_struct phase{-5.0, 100.0, 1000.0, 1000.0, 0.0, &phasing, 0xFFu};
    tagfc_createsuperimposingjob_struct super{-3.0, 100.0, 1000.0, 1000.0, 0.0, &superimposing, 0xFFu};
    wrapper.createphasingjob(&phase);
    wrapper.createsuperimposingjob(&super);
    EXPECT_EQ(0u, phase.result);
    EXPECT_EQ(0u, super.result);
    EXPECT_EQ(JobType::Phasing, job(phasing).getMotionJobType());
    EXPECT_EQ(JobType::Superimpose, job(superimposing).getMotionJobType());

    // A refused creation leaves the PLC's variable at 0; without a variable, nothing is made.
    std::uint32_t refusedHandle = UntouchedHandle;
    // The second value is 0 where the accepted record above has 100, and that alone makes the
    // creation fail.
    tagfc_createphasingjob_struct refused{5.0, 0.0, 1000.0, 1000.0, 0.0, &refusedHandle, 0xFFu};
    wrapper.createphasingjob(&refused);
    EXPECT_NE(0u, refused.result);
    EXPECT_EQ(0u, refusedHandle);
    tagfc_createsuperimposingjob_struct noVariable{5.0, 100.0, 1000.0, 1000.0, 0.0, nullptr, 0xFFu};
    wrapper.createsuperimposingjob(&noVariable);
    EXPECT_EQ(1u, noVariable.result);
    // Just the two jobs created at the top; neither the refused record nor the missing variable
    // added one.
    EXPECT_EQ(2, jobs());

    struct Case {
        std::uint32_t axis, masterAxis, job;
        std::uint32_t result;
    };
    // The rows cover an unknown job, an unknown axis, an unknown master, and an axis handle passed
    // as a job. The last is a handle the kernel knows but of the wrong kind, and it gives 19 just
    // like an unknown job.
    for (const Case& c : {Case{axisHandle, masterAxis, phasing ^ 0x40u, 19}, Case{axisHandle ^ 0x40u, masterAxis, phasing, 28},
                          Case{axisHandle, masterAxis ^ 0x40u, phasing, 28}, Case{axisHandle, masterAxis, axisHandle, 19}}) {
        tagfc_startphasingjob_struct start{c.axis, c.masterAxis, c.job, 0xFFu};
        wrapper.startphasingjob(&start);
        EXPECT_EQ(c.result, start.result);
        // Rows with the valid phasing job use the valid superimposing job here; the faulty job
        // handles are passed on as they are.
        tagfc_startsuperimposingjob_struct startSuper{c.axis, c.job == phasing ? superimposing : c.job, 0xFFu};
        // A superimposing start has no master field. In the row where only the master is wrong,
        // this call would have nothing to refuse and would start the job too early.
        if (c.masterAxis == masterAxis) {
            wrapper.startsuperimposingjob(&startSuper);
            EXPECT_EQ(c.result, startSuper.result);
        }
    }
    tagfc_startsuperimposingjob_struct startSuper{axisHandle, superimposing, 0xFFu};
    wrapper.startsuperimposingjob(&startSuper);
    EXPECT_EQ(0u, startSuper.result);
    kernel.cycleUntil([&] { return job(superimposing).getState() == JobState::done; }, 2000);
    // The distance is preloaded with 1.0, so the expected -3.0 must have been written by the call
    // and must keep its sign.
    tagfc_getcovereddistance_struct covered{axisHandle, 0xFFu, 1.0};
    wrapper.getcovereddistance(&covered);
    EXPECT_EQ(0u, covered.result);
    EXPECT_NEAR(-3.0, covered.distance, 1e-9);
}

TEST_F(OnKernel, DiagnosticReadsOfUnknownHandlesAnswerTheirDefinedOutputs)
{
    Util::Trace::Capture capture(6);
    // Derived from a real axis handle, so it looks plausible but belongs to no axis. The same
    // number then serves as the unknown job handle.
    const std::uint32_t handle = poweredAxis() ^ 0x40u;
    tagfc_getaxiserror_struct error{handle, 0xFFu, 0xFFu, 0xFFu};
    wrapper.getaxiserror(&error);
    EXPECT_EQ(28u, error.result);
    EXPECT_EQ(28u, error.errorId);
    // The expected source is taken from an exception of the same type instead of being written as
    // a number, so the test follows the exception class if its source changes.
    EXPECT_EQ(static_cast<std::uint32_t>(RefValueChain::AxisException_InvalidAxisHandle("", 0).getErrorSource()),
              error.errorSource);
    tagfc_getjoberrorid_struct jobError{handle, 0xFFu};
    wrapper.getjoberrorid(&jobError);
    // This record has no separate result field, so the failure code 1 is returned in the error id
    // itself.
    EXPECT_EQ(1u, jobError.jobErrorId);
    tagfc_getoperationmode_struct mode{handle, 0xFFu, 0xFFu};
    wrapper.getoperationmode(&mode);
    EXPECT_EQ(28u, mode.result);
    EXPECT_EQ(0u, mode.operationMode);
    EXPECT_TRUE(capture.contains("getoperationmode AxisException "));
    tagfc_getabsolutephaseshift_struct phase{handle, 0xFFu, 1.0};
    wrapper.getabsolutephaseshift(&phase);
    EXPECT_EQ(28u, phase.result);
    EXPECT_EQ(0.0, phase.phaseShift);
    tagfc_axisgetmotioncomponentsvalues_struct values{handle, 0xFFu, 1, 1, 1, 1, 1, 1};
    wrapper.getmotioncomponentsvalues(&values);
    EXPECT_EQ(28u, values.result);
    // All six outputs were preloaded with 1, so one that was left unwritten would make the sum 1
    // instead of 0.
    EXPECT_EQ(0.0, values.extra1 + values.extra2 + values.extra3 + values.superimposedPosition +
                       values.superimposedVelocity + values.superimposedAcceleration);
}

TEST_F(OnKernel, MotionComponentsAreWrittenInEveryPhaseButValidOnlyFromCp2On)
{
    const std::uint32_t handle = poweredAxis();
    for (auto phase : {Sercos::Master::PhaseNumerical::Cp1, Sercos::Master::PhaseNumerical::Cp2}) {
        master.actualPhase = phase;
        tagfc_axisgetmotioncomponentsvalues_struct values{handle, 0xFFu, 1, 1, 1, 1, 1, 1};
        wrapper.getmotioncomponentsvalues(&values);
        // In Cp1 the call answers 22 and in Cp2 it answers 0, yet the checks below hold for both:
        // outputs are overwritten with 0 even when the result says they are not valid.
        EXPECT_EQ(phase == Sercos::Master::PhaseNumerical::Cp1 ? 22u : 0u, values.result);
        EXPECT_EQ(0.0, values.extra1);
        EXPECT_EQ(0.0, values.superimposedPosition);
    }
}

TEST_F(OnKernel, TheBuildTagIsCopiedBoundedWithTypeAndNumber)
{
    tagfc_getmotionkernelbuildtag_struct tag{};
    // Leaves no terminator anywhere in the buffer. A length below the buffer size can then only
    // come from a terminator that the call wrote itself.
    std::memset(tag.buildTag, 'x', sizeof(tag.buildTag));
    tag.result = 0xFFu;
    wrapper.getmotionkernelbuildtag(&tag);
    EXPECT_EQ(0u, tag.result);
    const std::size_t length = strnlen(tag.buildTag, sizeof(tag.buildTag));
    ASSERT_LT(length, sizeof(tag.buildTag));
    EXPECT_GT(length, 0u);
    EXPECT_LE(tag.buildType, 2u);
}

// ---------------------------------------------------------------------------------------
// Movement monitors

TEST_F(OnKernel, AMonitorFollowsAMovingAxisAndASetPositionShiftsIt)
{
    // The capture is opened before the monitor is created, because the creation message and the id
    // in it are checked right afterwards.
    Util::Trace::Capture creation(7);
    const std::uint32_t masterAxis = poweredAxis();
    std::uint32_t monitor = UntouchedHandle;
    tagfc_axismovementmonitorcreate_struct create{&monitor, 0xFFu};
    wrapper.axismovementmonitorcreate(&create);
    ASSERT_EQ(0u, create.result);
    EXPECT_TRUE(creation.contains("Finished totalmovementmonitorcreate 0, id = " + std::to_string(monitor)));

    tagfc_axismovementmonitorconnect_struct connect{monitor, masterAxis, 0xFFu};
    wrapper.axismovementmonitorconnect(&connect);
    ASSERT_EQ(0u, connect.result);
    tagfc_axismovementmonitorisconnected_struct connected{monitor, 0xFFu, 0};
    wrapper.axismovementmonitorisconnected(&connected);
    EXPECT_EQ(1, connected.connected);

    moveVelocity(masterAxis, 100.0);
    kernel.cycleUntil([] { return false; }, 300);
    // Reads the monitor through the wrapper and checks the result each time, so a failed read is
    // not mistaken for a position.
    auto position = [&] {
        tagfc_axismovementmonitorgetposition_struct read{monitor, 0xFFu, -1.0};
        wrapper.axismovementmonitorgetposition(&read);
        EXPECT_EQ(0u, read.result);
        return read.position;
    };
    // The monitor need not start at the axis position, so only the difference is recorded. Both
    // sides are read without a cycle in between; otherwise the moving axis would shift one of
    // them.
    const double offset = position() - axis(masterAxis).getCurrentPosition();
    kernel.cycleUntil([] { return false; }, 50);
    EXPECT_NEAR(offset, position() - axis(masterAxis).getCurrentPosition(), 1e-9);
    tagfc_axismovementmonitorgetvelocity_struct velocity{monitor, 0xFFu, -1.0};
    wrapper.axismovementmonitorgetvelocity(&velocity);
    EXPECT_EQ(0u, velocity.result);
    EXPECT_NEAR(100.0, velocity.velocity, 1e-6);

    // With 1 in the third field, the 5.0 is added to the current monitor position. If the
    // difference to the axis was 0 before, it is 5 afterwards, and the axis itself is not moved.
    tagfc_axismovementmonitorsetposition_struct shift{monitor, 5.0, 1, 0xFFu};
    wrapper.axismovementmonitorsetposition(&shift);
    EXPECT_EQ(0u, shift.result);
    EXPECT_NEAR(offset + 5.0, position() - axis(masterAxis).getCurrentPosition(), 1e-9);
    tagfc_axismovementmonitorgetresult_struct result{monitor, 0xFFu};
    wrapper.axismovementmonitorgetresult(&result);
    EXPECT_EQ(0u, result.result);

    tagfc_axismovementmonitordisconnect_struct disconnect{monitor, 0xFFu};
    wrapper.axismovementmonitordisconnect(&disconnect);
    EXPECT_EQ(0u, disconnect.result);
    tagfc_axismovementmonitordeletebyhandle_struct remove{monitor, 0xFFu};
    wrapper.axismovementmonitordeletebyhandle(&remove);
    EXPECT_EQ(0u, remove.result);
    // The same record is used again, and the handle is no longer known after the first delete, so
    // the second answers 1.
    wrapper.axismovementmonitordeletebyhandle(&remove);
    EXPECT_EQ(1u, remove.result);
}

TEST_F(OnKernel, MonitorCallsWithUnknownHandlesAnswer28Or1)
{
    Util::Trace::Capture creation(7);
    const std::uint32_t axisHandle = poweredAxis();
    const std::uint32_t unknown = axisHandle ^ 0x40u;
    tagfc_axismovementmonitorgetresult_struct result{unknown, 0xFFu};
    wrapper.axismovementmonitorgetresult(&result);
    EXPECT_EQ(28u, result.result);
    tagfc_axismovementmonitorgetposition_struct position{unknown, 0xFFu, 1.0};
    wrapper.axismovementmonitorgetposition(&position);
    EXPECT_EQ(28u, position.result);
    EXPECT_EQ(0.0, position.position);
    // Passes a valid axis handle where a monitor is expected. It is refused with 28 like an
    // unknown number, and the error output is cleared from 1 to 0.
    tagfc_axismovementmonitorgeterror_struct error{axisHandle, 0xFFu, 1};
    wrapper.axismovementmonitorgeterror(&error);
    EXPECT_EQ(28u, error.result);
    EXPECT_EQ(0, error.error);
    tagfc_axismovementmonitorsetposition_struct set{unknown, 1.0, 0, 0xFFu};
    wrapper.axismovementmonitorsetposition(&set);
    EXPECT_EQ(28u, set.result);
    // Connecting answers 1 for an unknown monitor, and again below for an unknown axis, while the
    // reads and the position setter answer 28.
    tagfc_axismovementmonitorconnect_struct connect{unknown, axisHandle, 0xFFu};
    wrapper.axismovementmonitorconnect(&connect);
    EXPECT_EQ(1u, connect.result);

    // A refused creation still reports, with the PLC's variable as it was.
    std::uint32_t monitor = UntouchedHandle;
    tagfc_axismovementmonitorcreate_struct create{&monitor, 0xFFu};
    wrapper.axismovementmonitorcreate(&create);
    tagfc_axismovementmonitorconnect_struct toUnknown{monitor, unknown, 0xFFu};
    wrapper.axismovementmonitorconnect(&toUnknown);
    EXPECT_EQ(1u, toUnknown.result);
    tagfc_axismovementmonitorcreate_struct noVariable{nullptr, 0xFFu};
    wrapper.axismovementmonitorcreate(&noVariable);
    EXPECT_EQ(1u, noVariable.result);
    EXPECT_TRUE(creation.contains("Finished totalmovementmonitorcreate 1, id = 0"));
}

TEST_F(OnKernel, TheDeviceReadsOfAnAxisWithoutDevice)
{
    Util::Trace::Capture capture6(6);
    const std::uint32_t axisHandle = poweredAxis();
    // Having no device is a normal answer, not an error: the result is 0 and the preloaded 1 is
    // cleared.
    tagfc_isdeviceconnected_struct connected{axisHandle, 0xFFu, 1};
    wrapper.isdeviceconnected(&connected);
    EXPECT_EQ(0u, connected.result);
    EXPECT_EQ(0, connected.connected);
    // On an unknown axis the device handle keeps the caller's value, whereas isdeviceconnected
    // below clears its output to 0 in the same situation.
    tagfc_getconnecteddevice_struct device{axisHandle ^ 0x40u, 0xFFu, 0xABCu};
    wrapper.getconnecteddevice(&device);
    EXPECT_EQ(28u, device.result);
    EXPECT_EQ(0xABCu, device.deviceHandle);
    EXPECT_TRUE(capture6.contains("AxisException_InvalidAxisHandle"));
    tagfc_isdeviceconnected_struct unknown{axisHandle ^ 0x40u, 0xFFu, 1};
    wrapper.isdeviceconnected(&unknown);
    EXPECT_EQ(28u, unknown.result);
    EXPECT_EQ(0, unknown.connected);
}

} // namespace ZV_TEST_FILE_NAMESPACE
