/*
 * Runs a coordinate axis context one motion cycle at a time and checks how it reacts to power
 * requests, resets, drive and bus faults, exceptions and job starts. A test changes the shared
 * drive status or the bus flags, calls cycle(), and then reads the axis state, error code and
 * error source. Power and reset requests are made first and show their effect in a following
 * cycle, so the order of request, status change and cycle matters. Faults reach the context either
 * as status flags or as exceptions thrown out of a mocked call. The job tests call startJob
 * directly, without a cycle, and check what reaches the coordinator and the job.
 */
#include "RefValueChain/Axis/CoordinateAxisInternalContext.hpp"
#include "common/TestFileScope.hpp"

#include "DeviceAPI/Drives/DriveException.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Axis/MovementValuesDeliverer.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"
#include "fakes/FakeMotionAlgorithm.hpp"
#include "fakes/FakeMotionJob.hpp"

#include "AxisContextTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using AxisTestSupport::TestBus;
using PlcState = Axis::PlcOpen::State;
using Source = Cds::MotionInterfaceErrorSource;
using Result = Cds::MotionInterfaceResults::Type;
using DeviceAPI::Drives::AxisSpecificDriveStatus;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// Handed to each calculation; the recalculation tests expect the same value back at the
// coordinator.
constexpr double CycleTime = 0.001;

// A coordinate axis context on a fake drive and a fake coordinator, with the real power
// control and state machine.
class CoordinateContextTest : public ::testing::Test {
protected:
    // Wires the context to its fakes. The drive's answers are lambdas that read the status member
    // when they are called, so a test can change status between two cycles and the next one sees
    // it. A plain Return(status.error) would freeze the value found here.
    CoordinateContextTest()
    {
        // The fixture keeps no pointer to the new mode control; tests reach it through
        // getModeControl().
        context.init(&coordinator, new AxisModeControl(verifier));
        context.setConnectedDrive(&drive);
        ON_CALL(drive, getCurrentAxisSpecificDriveStatus()).WillByDefault([this] { return status; });
        ON_CALL(drive, isEnabled()).WillByDefault([this] { return status.enabled; });
        // Readiness follows the enabled flag here, so setting readyAndPowerApplied alone leaves
        // this answer false.
        ON_CALL(drive, isReadyToOperate()).WillByDefault([this] { return status.enabled; });
        ON_CALL(drive, getError()).WillByDefault([this] { return status.error; });
        ON_CALL(drive, wasDriveInOperationStateInLastCycle()).WillByDefault([this] {
            return status.wasInOperationStateInLastCycle;
        });
    }

    // The counter is raised before the call, so the first cycle of a test has number 1. The
    // recalculation tests rely on this when they expect 1u.
    void cycle() { context.performCyclicCalculation(CycleTime, ++cycleCounter); }

    // The drive is in operation, enabled and follows the axis's set-points.
    void driveActive()
    {
        // The whole status is replaced, so an error set earlier in the test does not carry over.
        status = AxisSpecificDriveStatus{};
        status.wasInOperationStateInLastCycle = true;
        status.statusActive = true;
        status.enabled = true;
    }

    PlcState::Type state() const { return context.getCurrentStateEnum(); }
    // Puts the axis straight into a state, without the power-on sequence that would lead there.
    // The drive status is not touched, so a test that needs a running drive also calls
    // driveActive().
    void forceState(PlcState::Type s) { context.getAxisStateMachine()->changeStateByEnumWithoutCheck(s); }

    TestBus bus;
    PositionInMovementRangeVerifierAdapter verifier;
    NiceMock<Fakes::FakeAxisMotionCoordinator> coordinator;
    NiceMock<Fakes::FakeAxisSpecificDrive> drive;
    // The one source of the drive's answers about status, enabling and error; tests write it
    // directly.
    AxisSpecificDriveStatus status;
    // Declared after the bus, verifier, coordinator and drive it is given pointers to. Members are
    // destroyed in reverse order, so these still exist while the context is torn down.
    CoordinateAxisInternalContext context{Os::OsFacade::getOsInterface(), &bus, new Axis::AxisStateMachine(),
                                          &verifier};
    unsigned int cycleCounter = 0;
};

// A power request with the bus out of operation ends in power error 4, and the axis stays Disabled
// instead of going to ErrorStop. The first cycle must still report 0.
TEST_F(CoordinateContextTest, PowerRequestedWithoutOperatingBusIsPowerErrorFour)
{
    bus.inOperation = false;
    context.setPowerState(true);
    // The pass that first reads the request may have taken the bus state before it was made:
    // the refusal comes in the next one.
    cycle();
    EXPECT_EQ(context.getPowerError(), Result{0});
    cycle();

    EXPECT_EQ(context.getModeControl()->getPowerState(), AxisModeControl::PowerError);
    EXPECT_EQ(context.getPowerError(), Result{4});
    EXPECT_FALSE(context.getPowerStatus());
    EXPECT_EQ(state(), PlcState::Disabled);
}

TEST_F(CoordinateContextTest, PowerOnEnablesTheDriveOnceAndReachesStandstill)
{
    // The count covers all three cycles of the test, so a second enable in a later cycle would
    // fail it.
    EXPECT_CALL(drive, enable(true)).Times(1);
    context.setPowerState(true);
    // The enabled flag is still false here, which is why the axis has to be Disabled after this
    // cycle although power was requested.
    status.wasInOperationStateInLastCycle = true;
    status.readyAndPowerApplied = true;
    cycle(); // power on: the drive is told to enable
    EXPECT_EQ(state(), PlcState::Disabled);

    // The mocked drive does not change its status on enable(true), so the test supplies the answer
    // of a drive that has become active.
    driveActive();
    cycle();
    cycle();
    EXPECT_EQ(state(), PlcState::Standstill);
    EXPECT_TRUE(context.getPowerStatus());
    EXPECT_EQ(context.getPowerError(), Result{0});
}

// Follows one fault through its whole life: power on, error, ErrorStop, reset, Standstill. The
// state is forced at the start, so a single cycle is enough to reach PowerOn.
TEST_F(CoordinateContextTest, DriveErrorInStandstillGivesErrorStopOnceThenResetLeavesIt)
{
    context.setPowerState(true);
    forceState(PlcState::Standstill);
    driveActive();
    cycle();
    // The error source expected below depends on this: with power on a drive error is reported as
    // McPower, while the test of the unpowered axis gets Drive for the same code 35.
    ASSERT_EQ(context.getModeControl()->getPowerState(), AxisModeControl::PowerOn);

    // The error flag stays set for three cycles, yet the job chain may be ended just once; a
    // repeat in the second or third cycle would fail here.
    EXPECT_CALL(coordinator, terminateJobChain(_, true, Result{35}, Source::McPower)).Times(1);
    status.error = true;
    cycle();
    cycle();
    cycle();
    ::testing::Mock::VerifyAndClearExpectations(&coordinator);

    EXPECT_EQ(state(), PlcState::ErrorStop);
    EXPECT_EQ(context.getAxisErrorID(), Result{35});
    EXPECT_EQ(context.getAxisErrorSource(), Source::McPower);
    EXPECT_EQ(context.getPowerError(), Result{35});

    // The drive's fault is gone; the reset brings the axis back to Standstill.
    status.error = false;
    EXPECT_CALL(drive, startReset()).Times(1);
    EXPECT_CALL(coordinator, setErrorStopJobToDoneAndActivateIdleJob()).Times(1);
    context.startReset();
    // startReset() leaves the request pending; the cycle below carries it out, clears both error
    // codes and changes the state.
    EXPECT_EQ(context.getResetState(), Axis::PlcLibDefined::ResetState::ResetRequested);
    cycle();

    EXPECT_EQ(state(), PlcState::Standstill);
    EXPECT_EQ(context.getResetState(), Axis::PlcLibDefined::ResetState::NoResetPending);
    EXPECT_EQ(context.getAxisErrorID(), Result{0});
    EXPECT_EQ(context.getPowerError(), Result{0});
}

// A moving axis whose drive reports an error a cycle before the bus leaves operation, in the
// very cycle or a cycle after: ErrorStop in the cycle of the first of the two, for the drive's
// error unless the bus went first, its job chain ended once, and the drive's operation
// stopped as the bus leaves. Never moving with the bus out of operation.
struct FaultsMeeting {
    // Becomes the last part of the generated test's name, so it may hold only letters, digits and
    // underscores and must differ between the cases.
    const char* name;
    // Negative when the bus leaves first, 0 for the same cycle, positive when the drive error
    // comes first.
    int busLeavesAfterTheDriveError; // cycles
    Result error;
};

class DriveErrorAsTheBusLeaves : public CoordinateContextTest, public ::testing::WithParamInterface<FaultsMeeting> {};

// The drive error starts in loop cycle 2 and the bus leaves in cycle 2 plus the parameter. For -1
// that is cycle 1, so the bus is gone first and code 4 is expected. For 0 both fall in cycle 2,
// and for 1 the bus follows in cycle 3; the drive's code 35 is expected in both.
TEST_P(DriveErrorAsTheBusLeaves, StopsTheAxisInTheCycleOfTheFirstOfTheTwo)
{
    const FaultsMeeting meeting = GetParam();
    context.setPowerState(true);
    forceState(PlcState::DiscreteMotion);
    driveActive();
    cycle();
    ASSERT_EQ(context.getModeControl()->getPowerState(), AxisModeControl::PowerOn);

    // The chain can be ended through either of two coordinator calls. Both raise the same counter,
    // so the final check for 1 also catches one call of each kind.
    int chainsEnded = 0;
    ON_CALL(coordinator, terminateJobChain(_, true, _, _)).WillByDefault(::testing::InvokeWithoutArgs([&] {
        ++chainsEnded;
    }));
    ON_CALL(coordinator, terminateJobChainAndAddErrorJob(_, _, _)).WillByDefault(::testing::InvokeWithoutArgs([&] {
        ++chainsEnded;
    }));
    EXPECT_CALL(drive, leaveOperationStateWithStop()).Times(1);
    constexpr int DriveErrorFrom = 2;
    const int busLeavesIn = DriveErrorFrom + meeting.busLeavesAfterTheDriveError;
    for (int k = 1; k <= 5; ++k) {
        // The error and the loss of the bus last until the end of the loop, while
        // aboutToEndOperation is true in the one cycle in which the bus leaves. With the parameter
        // 1, inOperation is true for k = 1 and 2 and false from 3 on.
        status.error = k >= DriveErrorFrom;
        bus.inOperation = k < busLeavesIn;
        bus.aboutToEndOperation = k == busLeavesIn;
        cycle();
        // From the earlier of the two events on, the axis must be in ErrorStop in each cycle. With
        // -1 this holds from k = 1, otherwise from k = 2.
        if (k >= std::min(DriveErrorFrom, busLeavesIn)) {
            EXPECT_EQ(state(), PlcState::ErrorStop) << "in cycle " << k;
        }
    }
    EXPECT_EQ(context.getAxisErrorID(), meeting.error);
    EXPECT_EQ(context.getAxisErrorSource(), Source::McPower);
    EXPECT_EQ(chainsEnded, 1);
}

INSTANTIATE_TEST_SUITE_P(CoordinateContextTest, DriveErrorAsTheBusLeaves,
                         ::testing::Values(FaultsMeeting{"BusFirst", -1, Result{4}},
                                           FaultsMeeting{"SameCycle", 0, Result{35}},
                                           FaultsMeeting{"DriveErrorFirst", 1, Result{35}}),
                         [](const ::testing::TestParamInfo<FaultsMeeting>& info) { return info.param.name; });

// Power is never requested here, so the error is attributed to the drive itself and not to
// McPower.
TEST_F(CoordinateContextTest, DriveErrorOfAnUnpoweredAxisIsReportedFromTheDrive)
{
    status.wasInOperationStateInLastCycle = true;
    cycle();
    status.error = true;
    cycle();
    EXPECT_EQ(state(), PlcState::ErrorStop);
    EXPECT_EQ(context.getAxisErrorID(), Result{35});
    EXPECT_EQ(context.getAxisErrorSource(), Source::Drive);
}

TEST_F(CoordinateContextTest, DriveErrorWhileResetIsRequestedCausesNoErrorStop)
{
    context.setPowerState(true);
    forceState(PlcState::ErrorStop);
    driveActive();
    // Keeps the device reset unfinished, so the request is still pending when the error appears in
    // the second cycle. A reset that completed in the first cycle would leave nothing to test.
    ON_CALL(drive, checkAndExecuteDeviceReset()).WillByDefault(Return(DeviceAPI::PlcLibDefined::DeviceResetState::Running));
    context.startReset();
    cycle();
    EXPECT_CALL(coordinator, terminateJobChain(_, _, _, _)).Times(0);
    status.error = true;
    cycle();
    EXPECT_EQ(context.getResetState(), Axis::PlcLibDefined::ResetState::ResetRequested);
}

// The refusal is decided in the cycle, not in startReset(), and the axis remains in ErrorStop.
TEST_F(CoordinateContextTest, ResetIsRefusedWhileAJobIsActive)
{
    forceState(PlcState::ErrorStop);
    driveActive();
    ON_CALL(coordinator, jobOnAxisIsActive()).WillByDefault(Return(true));
    context.startReset();
    cycle();
    EXPECT_EQ(context.getResetState(), Axis::PlcLibDefined::ResetState::ResetRefusedOrFailed);
    EXPECT_EQ(state(), PlcState::ErrorStop);
}

TEST_F(CoordinateContextTest, FirstCycleInOperationInMotionStateIsAnErrorStopWithThirtyFour)
{
    context.setPowerState(true);
    forceState(PlcState::Standstill);
    // The drive was not in operation in the last cycle although the axis already stands in
    // Standstill with power requested; this combination gives code 34.
    status.wasInOperationStateInLastCycle = false;
    EXPECT_CALL(coordinator, terminateJobChainAndAddErrorJob(_, Result{34}, Source::UndefinedErrorSource)).Times(1);
    cycle();
    EXPECT_EQ(state(), PlcState::ErrorStop);
    EXPECT_EQ(context.getAxisErrorID(), Result{34});
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
}

// The coordinator's calculation throws, and the context must end the chain and have the same cycle
// calculated again. The exception is built from a text alone, so code 75 and the source AxisLimits
// follow from its type.
TEST_F(CoordinateContextTest, LimitsBrokenInTheCalculationRecalculatesWithAxisLimits)
{
    context.setPowerState(true);
    forceState(PlcState::DiscreteMotion);
    driveActive();
    EXPECT_CALL(coordinator, performCyclicCalculationByActiveCommunication(_, _))
        .WillOnce([](double, unsigned int) { throw RefPosGeneratorLimitsBroken("Last movement values invalid"); });
    // The chain's jobs end with the error's own code.
    EXPECT_CALL(coordinator, terminateJobChainAndAddErrorJob(_, Result{75}, Source::AxisLimits)).Times(1);
    // The repeat must get the cycle time and number of the failed calculation; this is the first
    // cycle of the test, hence 1.
    EXPECT_CALL(coordinator, recalculateLastCycleByActiveCommunication(CycleTime, 1u)).Times(1);
    cycle();
    EXPECT_EQ(context.getAxisErrorID(), Result{75});
    EXPECT_EQ(context.getAxisErrorSource(), Source::AxisLimits);
}

// A failure that no handler expects stops this axis, with the failure's code (the generic
// one for a failure without a code the PLC knows) and the error source of the job it
// runs: it does not reach the motion cycle, which goes on with the next axis.
TEST_F(CoordinateContextTest, AnUnexpectedFailureStopsOnlyThisAxisAndLeavesTheAxisLockFree)
{
    // fail is thrown from inside the coordinator's calculation, and result is the code the axis
    // must then show.
    struct Case {
        const char* name;
        std::function<void()> fail;
        unsigned int result;
    };
    // A code the PLC knows is kept, so 77 stays 77. A foreign exception, one without a code and
    // the unknown 4711 all come out as 1.
    const std::vector<Case> cases = {
        {"not a module exception", [] { throw std::runtime_error("not a module exception"); }, 1},
        {"module exception with its code", [] { throw RefPosGeneratorException("generic", Result{77}); }, 77},
        {"module exception without a code", [] { throw Util::EnumException_BadIntToEnumConversion("bad"); }, 1},
        {"code the PLC does not know", [] { throw Util::Exception("unknown", 4711); }, 1},
    };
    NiceMock<Fakes::FakeMotionJob> customJob;
    // The type decides the expected source: with this job active it is McCustomJob, without a job
    // InternalFirmware.
    ON_CALL(customJob, getMotionJobType()).WillByDefault(Return(MotionJobType::Custom));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four failures, each with and without a job, make eight passes over the same context.
        for (const bool jobActive : {false, true}) {
            SCOPED_TRACE(jobActive);
            ON_CALL(coordinator, getActiveJob()).WillByDefault(Return(jobActive ? &customJob : nullptr));
            ON_CALL(coordinator, isActiveJobDifferentToIdleJob()).WillByDefault(Return(jobActive));
            const Source::Type source = jobActive ? Source::McCustomJob : Source::InternalFirmware;
            context.setPowerState(true);
            // The previous pass left the axis in ErrorStop, so the moving state has to be forced
            // again. The error code must be replaced too, for example from 1 to 77 between the
            // first two cases.
            forceState(PlcState::ContinuousMotion);
            driveActive();
            EXPECT_CALL(coordinator, performCyclicCalculationByActiveCommunication(_, _))
                .WillOnce([&c](double, unsigned int) { c.fail(); });
            EXPECT_CALL(coordinator, terminateJobChainAndAddErrorJob(_, Result{c.result}, source));
            EXPECT_NO_THROW(cycle());
            EXPECT_EQ(state(), PlcState::ErrorStop);
            EXPECT_EQ(static_cast<unsigned int>(context.getAxisErrorID()), c.result);
            EXPECT_EQ(context.getAxisErrorSource(), source);
            EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
            ::testing::Mock::VerifyAndClearExpectations(&coordinator);
        }
    }
}

// A set-point the drive refuses (it is not ready yet, or its bus is going down) ends the
// axis's cycle quietly: the lock is given, the axis keeps its state and the next cycle
// goes on.
TEST_F(CoordinateContextTest, ADriveExceptionOnlyGivesTheAxisLock)
{
    context.setPowerState(true);
    forceState(PlcState::DiscreteMotion);
    driveActive();
    // The first set-point is refused and later ones are accepted, which lets the second cycle show
    // that the axis carries on.
    EXPECT_CALL(drive, moveRelative(_))
        .WillOnce([](double) {
            throw DeviceAPI::Drives::DriveException(DeviceAPI::DeviceApiResult::DriveNotEnabled,
                                                    "Drive is not enabled");
        })
        .WillRepeatedly(Return());
    EXPECT_NO_THROW(cycle());
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
    EXPECT_EQ(state(), PlcState::DiscreteMotion);
    EXPECT_EQ(context.getAxisErrorID(), Cds::MotionInterfaceResults::NoError);
    EXPECT_NO_THROW(cycle());
}

// Holds the axis lock as a running cycle would and lets a second thread ask for the power state.
// The thread must not get past the queries until the lock is given.
TEST_F(CoordinateContextTest, PowerQueriesWaitForTheCycleOfTheAxis)
{
    context.takeMovementValuesChangeLock();
    std::atomic<bool> answered{false};
    std::thread plc([&] {
        context.getPowerError();
        context.getPowerStatus();
        answered = true;
    });
    // A thread that starts late cannot make the next check fail, because answered is then still
    // false. The wait gives a query that ignores the lock time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered.load());
    // Must come before join(); the thread waits for this lock, and joining first would block for
    // ever.
    context.giveMovementValuesChangeLock();
    plc.join();
    EXPECT_TRUE(answered.load());
}

TEST_F(CoordinateContextTest, SetBusIsRefusedWithSixty)
{
    try {
        // Even the bus the context was built with is refused. Another exception type would pass
        // the handler below and fail the test.
        context.setBus(&bus);
        FAIL() << "setBus accepted";
    } catch (const AxisException& e) {
        EXPECT_EQ(e.getResultCode(), Result{60});
        EXPECT_STREQ(e.what(), "Not supported on CoordinateAxis!");
    }
}

// The timeout is read from the drive at the time of the query: 137 is reported although no cycle
// has run and no power was requested.
TEST_F(CoordinateContextTest, DriveTimeoutIsPowerErrorWhenThePowerControlHasNone)
{
    ON_CALL(drive, getTimeoutError()).WillByDefault(Return(true));
    EXPECT_EQ(context.getPowerError(), Result{137});
}

// ----- jobs against the drive -------------------------------------------------------------

class JobForDrive : public NiceMock<Fakes::FakeMotionJob> {
public:
    // A job with the answers the context and the deliverer may ask for. The operation mode selects
    // which drive check applies.
    explicit JobForDrive(OperationMode::Type mode, MotionJobType::Type type = MotionJobType::Positioning)
    {
        // The job hands out the address of its own member, so the algorithm lives exactly as long
        // as the job.
        ON_CALL(*this, getMotionAlgorithm()).WillByDefault(Return(&algorithm));
        ON_CALL(*this, getMotionJobType()).WillByDefault(Return(type));
        ON_CALL(*this, isNoReactiveStopMovement()).WillByDefault(Return(true));
        ON_CALL(*this, getCsxOperationMode()).WillByDefault(Return(mode));
    }
    NiceMock<Fakes::FakeMotionAlgorithm> algorithm;
};

// Tries velocity and torque jobs against what the drive has mapped. A refusal must come as an
// exception before the coordinator hears of the job.
TEST_F(CoordinateContextTest, JobsAreCheckedAgainstTheDriveModes)
{
    struct Case {
        OperationMode::Type mode;
        DeviceAPI::WorkingMode::type workingMode;
        // In the table 1 goes with the velocity rows and 2 with the torque rows, both here and in
        // tried.
        std::uint8_t mapped;
        std::uint8_t tried;
        int expected; // 0: accepted
        const char* text;
    };
    // With an activated drive, mapped data accepts the job; data tried but not mapped gives 136,
    // and neither gives 122. A simulated drive differs by mode: velocity is accepted with nothing
    // mapped, while torque is refused with 135 even with mapped = 2.
    const Case cases[] = {
        {OperationMode::Velocity, DeviceAPI::WorkingMode::Activated, 0, 0, 122, "IDNs for CSV required but not mapped"},
        {OperationMode::Velocity, DeviceAPI::WorkingMode::Activated, 0, 1, 136, "maped CSV IDNs failed"},
        {OperationMode::Velocity, DeviceAPI::WorkingMode::Activated, 1, 0, 0, ""},
        {OperationMode::Velocity, DeviceAPI::WorkingMode::Simulated, 0, 0, 0, ""},
        {OperationMode::Torque, DeviceAPI::WorkingMode::Simulated, 2, 2, 135, "CST Job not allowed for simulated Drive"},
        {OperationMode::Torque, DeviceAPI::WorkingMode::Activated, 0, 0, 122, "IDNs for CST not mapped"},
        {OperationMode::Torque, DeviceAPI::WorkingMode::Activated, 0, 2, 136, "maped CST IDNs failed"},
        {OperationMode::Torque, DeviceAPI::WorkingMode::Activated, 2, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JobForDrive job(c.mode);
        ON_CALL(drive, getCurrentWorkingMode()).WillByDefault(Return(c.workingMode));
        ON_CALL(drive, getMappedDatasForCyclicSynchronousDriveModes()).WillByDefault(Return(c.mapped));
        ON_CALL(drive, getTriedMappedDatasForCyclicSynchronousDriveModes()).WillByDefault(Return(c.tried));
        EXPECT_CALL(coordinator, startJob(&job, _, _)).Times(c.expected == 0 ? 1 : 0);
        try {
            context.startJob(&job, Axis::BufferMode::Aborting, 0.0);
            // Reached when nothing was thrown, so it fails for a row that expects a refusal. The
            // reverse case fails in the handler, where the code is compared with 0.
            EXPECT_EQ(c.expected, 0);
        } catch (const RefPosGeneratorException& e) {
            EXPECT_EQ(static_cast<int>(e.getResultCode()), c.expected);
            EXPECT_STREQ(e.what(), c.text);
        }
        ::testing::Mock::VerifyAndClearExpectations(&coordinator);
    }
}

// The job check of the main chain behind the context: a positioning job on a Disabled
// axis whose bus operates.
TEST_F(CoordinateContextTest, PositioningJobOnDisabledAxisIsRefusedWithTwelve)
{
    Axis::JobExecuteCommandRefCounter jobCounter;
    Axis::AxisSynchronousMotionReferenceCounter syncCounter;
    IdleJob idle;
    // The real deliverer works on the context's own state machine and on the fixture's bus, so it
    // sees the same Disabled state as the context.
    MovementValuesDeliverer deliverer(*context.getAxisStateMachine(), bus, jobCounter, syncCounter, verifier, idle);
    ON_CALL(coordinator, startJob(_, _, _))
        .WillByDefault([&deliverer](MotionJobIf* job, Axis::BufferMode::Type mode, double master) {
            // The lambda refers to a local of this test while the coordinator belongs to the
            // fixture, so startJob must not be called once the test body has ended.
            deliverer.startJob(job, mode, master);
        });
    JobForDrive job(OperationMode::Position);
    ASSERT_EQ(state(), PlcState::Disabled);
    // Rules out the bus as the reason for the refusal; what remains is the Disabled state.
    ASSERT_TRUE(bus.inOperation);
    try {
        context.startJob(&job, Axis::BufferMode::Aborting, 0.0);
        FAIL() << "job accepted";
    } catch (const AxisException& e) {
        EXPECT_EQ(e.getResultCode(), Result{12});
        EXPECT_STREQ(e.what(), "Cannot start job when axis is disabled!");
    }
}

// A job the axis refuses keeps no reference to the axis's drive: it may be started on
// another axis after this one is deleted. One the axis takes gets the drive once it is
// chained, before the cycle can meet it.
TEST_F(CoordinateContextTest, OnlyAJobTheAxisTakesIsGivenItsDrive)
{
    JobForDrive job(OperationMode::Position);
    // The coordinator refuses the job, so the exception has to leave startJob() before the job is
    // given the drive.
    EXPECT_CALL(coordinator, startJob(&job, _, _)).WillOnce([](auto&&...) {
        throw AxisException_StartJobInDisabledState("Cannot start job when axis is disabled!", 0);
    });
    EXPECT_CALL(job, setMotionJobSpecificDriveIf(_)).Times(0);
    EXPECT_THROW(context.startJob(&job, Axis::BufferMode::Aborting, 0.0), AxisException_StartJobInDisabledState);
    ::testing::Mock::VerifyAndClearExpectations(&job);
    ::testing::Mock::VerifyAndClearExpectations(&coordinator);

    {
        ::testing::InSequence order;
        // Expectations made while the sequence object lives must be met in this order, so giving
        // the job its drive before the coordinator has taken it would fail. Ref compares the
        // address, which means it has to be this very drive.
        EXPECT_CALL(coordinator, startJob(&job, _, _));
        EXPECT_CALL(job, setMotionJobSpecificDriveIf(::testing::Ref(drive)));
    }
    context.startJob(&job, Axis::BufferMode::Aborting, 0.0);
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
}

// The custom job's answer that is no number: its own code, 48, not one the PLC cannot
// read for it.
TEST_F(CoordinateContextTest, AValueThatIsNoNumberRecalculatesWith48)
{
    // As in the test of the broken limits, the cycle is calculated again, but with code 48 and the
    // source McCustomJob. The test sets up no active job, so it does not rely on one for that
    // source.
    context.setPowerState(true);
    forceState(PlcState::ContinuousMotion);
    driveActive();
    EXPECT_CALL(coordinator, performCyclicCalculationByActiveCommunication(_, _)).WillOnce([](double, unsigned int) {
        throw RefPosGeneratorInvalidFloatingValue("In CJA::calculateMovement position is no numeric value!");
    });
    EXPECT_CALL(coordinator, terminateJobChainAndAddErrorJob(_, Result{48}, Source::McCustomJob));
    EXPECT_CALL(coordinator, recalculateLastCycleByActiveCommunication(CycleTime, 1u));
    cycle();
    EXPECT_EQ(context.getAxisErrorID(), Result{48});
    EXPECT_EQ(context.getAxisErrorSource(), Source::McCustomJob);
}

} // namespace
