/*
 * Steps a feedback axis through motion cycles with a scripted encoder and checks what the axis
 * then reports: position, velocity, step, state, error and homed flag. A test sets the encoder or
 * the bus, runs cycle(), which counts the cycle number up, and reads the axis; connecting, letting
 * go and range settings show their effect without a cycle. The order of the calls matters, because
 * the first cycle that reads an encoder unhomes the axis, and so does a reset. Two encoders
 * derived from the scripted one watch how the axis lets go: one reports calls made after its
 * release, the other holds a query on a second thread.
 */
#include "RefValueChain/Axis/FeedbackAxis.hpp"
#include "common/TestFileScope.hpp"

#include "AxisContextTestSupport.hpp"
#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisModeControl.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/FeedbackAxisInternalContext.hpp"
#include "RefValueChain/Axis/FeedbackAxisMotionCoordinator.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"

#include <limits>
#include "common/AllocationCounter.hpp"
#include "common/HeldCall.hpp"
#include "fakes/FakeAxisSpecificDevice.hpp"
#include "fakes/FakeCallBackOfDeviceEvents.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using ResetState = Axis::PlcLibDefined::ResetState;
using Result = Cds::MotionInterfaceResults::Type;
using Source = Cds::MotionInterfaceErrorSource;
using AxisTestSupport::thrownBy;
using ::testing::NiceMock;
using ::testing::Return;

// For results that went through a subtraction or a shift by a modulo period; values handed on
// unchanged are compared exactly.
constexpr double Tolerance = 1e-12;

// A feedback axis assembled as the factory assembles it, on a bus in operation, with a
// scripted encoder at hand.
class FeedbackAxisTest : public ::testing::Test {
protected:
    // The parts depend on each other in this order: one verifier is shared by the context, the
    // coordinator and the mode control, and one counter by the coordinator and the axis. The
    // context exists first because the coordinator takes a reference to it, and init() then closes
    // the circle by giving the context its coordinator. The fixture itself deletes only the axis.
    FeedbackAxisTest()
    {
        auto* const verifier = new PositionInMovementRangeVerifierAdapter();
        context = new FeedbackAxisInternalContext(Os::OsFacade::getOsInterface(), &bus, new Axis::AxisStateMachine(),
                                                  verifier);
        auto* const counter = new Axis::AxisSynchronousMotionReferenceCounter();
        coordinator = new FeedbackAxisMotionCoordinator(*context, verifier, counter);
        context->init(coordinator, new AxisModeControl(*verifier));
        axis = std::make_unique<FeedbackAxis>(context, coordinator, counter);
    }

    // The number is raised before the call, so the first cycle is number 1 and cycleNumber
    // afterwards names the cycle just calculated. A test can repeat that cycle by passing
    // cycleNumber again.
    void cycle() { axis->performCyclicCalculation(0.001, ++cycleNumber); }
    // The cycle included here is the first that reads the encoder, the one that unhomes the axis.
    // A test that sets the homed flag after this call therefore keeps it in the next cycles; one
    // that studies that first cycle has to call connectDevice() itself.
    void connectEncoder()
    {
        axis->connectDevice(&encoder, 7);
        cycle();
    }
    // Error 3 from the PLC application is what FirstErrorStaysUntilReset looks for, so the two
    // must be changed together.
    void putIntoErrorStop() { axis->triggerExternalError("test", Result{3}, Source::PlcApplication); }

    // Stands before the axis so that it is destroyed after it: the context was given its address.
    AxisTestSupport::TestBus bus;
    // Not owned here; it lets the tests see which encoder is really in use, behind the interface
    // of the axis.
    FeedbackAxisInternalContext* context = nullptr;
    FeedbackAxisMotionCoordinator* coordinator = nullptr;
    std::unique_ptr<FeedbackAxis> axis;
    // Goes before the axis: its deletion notice reaches a living axis.
    Fakes::ScriptedEncoder encoder;
    unsigned int cycleNumber = 0;
};

// ---------------------------------------------------------------------------------------
// The axis and its encoder

TEST_F(FeedbackAxisTest, NewAxisWorksOnItsVirtualEncoder)
{
    // The virtual encoder does not count as a connected device: the axis reports none and handle
    // 0, though getConnectedDevice() returns the virtual encoder and not null.
    EXPECT_FALSE(axis->isAxisDeviceConnected());
    EXPECT_EQ(0u, axis->getConnectedDeviceHandle());
    EXPECT_EQ(Axes::FeedbackAxis, axis->getMotionInterfaceType());
    EXPECT_TRUE(axis->areMovementValuesValid());
    EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
    DeviceAPI::AxisSpecificDeviceIf* const device = axis->getConnectedDevice();
    EXPECT_EQ(&axis->getVirtualEncoder(), device);
    EXPECT_EQ(3, device->getType());
    // It is in use without having been connected. Once a real encoder has been connected and let
    // go, the same query gives true, as ASecondEncoderReplacesTheFirst shows.
    EXPECT_FALSE(device->isConnectedToAxis());
    EXPECT_EQ(device, context->getConnectedEncoder());
}

TEST_F(FeedbackAxisTest, VirtualEncoderIsMovedOnlyByShifts)
{
    VirtualEncoder& virtualEncoder = axis->getVirtualEncoder();
    // Shifts add up, 2.5 + 2.5 = 5.0, and give no velocity or acceleration.
    virtualEncoder.setRelativePosition(2.5);
    virtualEncoder.setRelativePosition(2.5);
    EXPECT_EQ(5.0, virtualEncoder.getScaledPositionFeedback());
    EXPECT_EQ(0.0, virtualEncoder.getScaledVelocityFeedback());
    EXPECT_EQ(0.0, virtualEncoder.getScaledAccelerationFeedback());
    EXPECT_NO_THROW(virtualEncoder.throwExceptionOnDeviceError());
    EXPECT_EQ(DeviceAPI::PlcLibDefined::DeviceResetState::Done, virtualEncoder.checkAndExecuteDeviceReset());
    cycle();
    EXPECT_EQ(5.0, axis->getCurrentPosition());
}

TEST_F(FeedbackAxisTest, ConnectionChecksComeInTheirOrderAndChangeNothing)
{
    NiceMock<Fakes::FakeAxisSpecificDevice> drive;
    // Type 2 is refused as no encoder; the virtual encoder, for comparison, reports 3.
    ON_CALL(drive, getType()).WillByDefault(Return(2));
    NiceMock<Fakes::FakeCallBackOfDeviceEvents> otherAxis;
    Fakes::ScriptedEncoder usedEncoder;
    // From here on this encoder reports that it is connected, which makes the last case fail with
    // 31 although the axis itself is disabled and free.
    usedEncoder.connectToAxis(&otherAxis);

    struct Case {
        const char* name;
        bool inErrorStop;
        DeviceAPI::AxisSpecificDeviceIf* device;
        int code;
        const char* message;
    };
    // The first two cases run in ErrorStop on purpose: they give 29 and not 24, which proves that
    // the device is looked at before the state of the axis.
    const Case cases[] = {
        {"no device", true, nullptr, 29, "Illegal device pointer type. Not a encoder"},
        // The type is checked before the state.
        {"a drive", true, &drive, 29, "Not a encoder"},
        {"axis in ErrorStop", true, &encoder, 24, "Axis is not in disabled state"},
        {"encoder of another axis", false, &usedEncoder, 31, "Axis is already connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inErrorStop) {
            putIntoErrorStop();
        }
        const AxisException e = thrownBy([&] { axis->connectDevice(c.device, 5); });
        EXPECT_EQ(c.code, e.getErrorNumber());
        EXPECT_STREQ(c.message, e.what());
        // A refused connection leaves no trace: handle 5 is not kept, the virtual encoder stays in
        // use and the fixture's encoder got no listener.
        EXPECT_EQ(0u, axis->getConnectedDeviceHandle());
        EXPECT_EQ(&axis->getVirtualEncoder(), context->getConnectedEncoder());
        EXPECT_FALSE(encoder.isConnectedToAxis());
        // Brings the axis back to Disabled for the next case; otherwise the last one would be
        // refused for the state, with 24, before its own reason could show.
        if (c.inErrorStop) {
            axis->startReset();
            cycle();
            ASSERT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
        }
    }
    // Takes the listener away, so that the encoder's deletion at the end of the test is not
    // announced to the fake axis.
    usedEncoder.disconnectFromAxis();
}

TEST_F(FeedbackAxisTest, AnErrorStopRampThatNoAxisCouldRunIsRefusedAndTheRampReadsZero)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The deceleration must be finite and above zero, otherwise error 8; the jerk must be finite
    // and not negative, otherwise error 6. Zero is a valid jerk but not a valid deceleration, as
    // the accepted pair 100.0 and 0.0 after the loop shows.
    const struct {
        double deceleration;
        double jerk;
        int code;
    } cases[] = {{inf, 0.0, 8}, {nan, 0.0, 8}, {0.0, 0.0, 8}, {-1.0, 0.0, 8}, {100.0, inf, 6}, {100.0, -1.0, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.deceleration << " " << c.jerk);
        try {
            axis->setErrorStopRamp(c.deceleration, c.jerk);
            ADD_FAILURE() << "accepted";
        } catch (const AxisException& e) {
            EXPECT_EQ(e.getErrorNumber(), c.code);
        }
        // Checked after each refusal, also where the deceleration of 100.0 was good and only the
        // jerk was not: nothing of a refused pair is kept.
        EXPECT_EQ(axis->getErrorStopDeceleration(), 0.0);
    }
    EXPECT_NO_THROW(axis->setErrorStopRamp(100.0, 0.0));
}

TEST_F(FeedbackAxisTest, ASecondEncoderReplacesTheFirst)
{
    axis->connectDevice(&encoder, 5);
    EXPECT_TRUE(encoder.isConnectedToAxis());
    EXPECT_EQ(&encoder, axis->getConnectedDevice());
    EXPECT_EQ(&encoder, context->getConnectedEncoder());
    EXPECT_FALSE(axis->getVirtualEncoder().isConnectedToAxis());

    // Has to be read while the first encoder is still connected. It is used further down to play a
    // deletion notice that was already under way when the second encoder took over.
    DeviceAPI::CallBackOfDeviceEventsIf* const listener = encoder.listener();
    Fakes::ScriptedEncoder second;
    // Connected without a disconnection before: the axis itself releases the first encoder.
    axis->connectDevice(&second, 6);
    EXPECT_FALSE(encoder.isConnectedToAxis());
    EXPECT_TRUE(second.isConnectedToAxis());
    EXPECT_EQ(6u, axis->getConnectedDeviceHandle());
    EXPECT_EQ(&second, context->getConnectedEncoder());
    // The first one's deletion, noticed late, lets go of nothing.
    listener->noticeDeviceWillBeDeleted(encoder);
    EXPECT_EQ(&second, context->getConnectedEncoder());
    EXPECT_EQ(6u, axis->getConnectedDeviceHandle());

    axis->disconnectDevice();
    EXPECT_FALSE(second.isConnectedToAxis());
    EXPECT_EQ(0u, axis->getConnectedDeviceHandle());
    // After the disconnection the virtual encoder is back in use and now reads as connected, while
    // the axis still reports no device and handle 0.
    EXPECT_TRUE(axis->getVirtualEncoder().isConnectedToAxis());
    EXPECT_EQ(&axis->getVirtualEncoder(), context->getConnectedEncoder());
    EXPECT_FALSE(axis->isAxisDeviceConnected());
}

TEST_F(FeedbackAxisTest, TheRangeReachesTheEncoder)
{
    // Set before there is an encoder, so the period has to be handed over when one is connected.
    // Later range changes reach the connected encoder at once, and both kinds of linear range
    // arrive as period 0.
    axis->setMovementRangeWithModuloPeriod(360.0);
    axis->connectDevice(&encoder, 5);
    EXPECT_EQ(360.0, encoder.moduloPeriod());
    axis->setMovementRangeLinearWithLimits(-10.0, 10.0);
    EXPECT_EQ(0.0, encoder.moduloPeriod());
    axis->setMovementRangeWithModuloPeriod(90.0);
    EXPECT_EQ(90.0, encoder.moduloPeriod());
    axis->setMovementRangeLinearWithoutLimits();
    EXPECT_EQ(0.0, encoder.moduloPeriod());
}

TEST_F(FeedbackAxisTest, JobsPowerAndHomingAreRefused)
{
    using Call = std::function<void(FeedbackAxis&)>;
    struct Case {
        const char* name;
        Call call;
        int code;
        const char* message;
    };
    // The codes are not uniform: most refusals give 60, but the immediate job change gives 33, the
    // missing active job 19, the missing phasing axis 56 and the null bus 97. A caller may tell
    // them apart by these numbers.
    const Case cases[] = {
        {"startJob", [](FeedbackAxis& a) { a.startJob(nullptr, Axis::BufferMode::Aborting, 0.0); }, 60,
         "No jobs allowed on feedback axes!"},
        {"startSuperimposedJob", [](FeedbackAxis& a) { a.startSuperimposedJob(nullptr); }, 60,
         "No jobs allowed on feedback axes!"},
        {"startPhasingJob", [](FeedbackAxis& a) { a.startPhasingJob(nullptr, nullptr); }, 60,
         "No jobs allowed on feedback axes!"},
        {"immediatePrepareAndChangeToSubsequentJob",
         [](FeedbackAxis& a) { a.immediatePrepareAndChangeToSubsequentJob(0.001, 1); }, 33,
         "No jobs allowed on feedback axes!"},
        {"getOperationMode", [](FeedbackAxis& a) { (void)a.getOperationMode(); }, 60,
         "No Operation Mode on feedback axes!"},
        {"startAdditionalAction", [](FeedbackAxis& a) { a.startAdditionalAction(nullptr); }, 60,
         "No additional action for feedback axes!"},
        {"startHoming", [](FeedbackAxis& a) { a.startHoming(0.0); }, 60, "Homing not allowed on feedback axes!"},
        {"setPowerState", [](FeedbackAxis& a) { a.setPowerState(true); }, 60, "No power allowed on feedback axis!"},
        {"addMovementLock", [](FeedbackAxis& a) { a.addMovementLock(); }, 60, "Not supported on feedback axis!"},
        {"getActiveJob", [](FeedbackAxis& a) { (void)a.getActiveJob(); }, 19, "No active job"},
        {"getAbsolutePhaseShift", [](FeedbackAxis& a) { (void)a.getAbsolutePhaseShift(); }, 56,
         "No phasing axis existing"},
        {"setBus", [](FeedbackAxis& a) { a.setBus(nullptr); }, 97, "Invalid bus!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AxisException e = thrownBy([&] { c.call(*axis); });
        EXPECT_EQ(c.code, e.getErrorNumber());
        EXPECT_STREQ(c.message, e.what());
    }
    // The refused setPowerState(true) must not leave a power request behind in the context.
    EXPECT_FALSE(axis->getPowerStatus());
    EXPECT_EQ(0, axis->getPowerError());
    EXPECT_FALSE(context->isPowerRequested());
}

TEST_F(FeedbackAxisTest, ADeletedEncoderIsNeverUsedAgainAndTheAxisStandsWhereItStood)
{
    // On the heap, so that the test can delete it between two cycles while the axis still uses it.
    auto doomed = std::make_unique<Fakes::ScriptedEncoder>();
    axis->connectDevice(doomed.get(), 5);
    doomed->moveTo(11.5, 500.0);
    cycle();
    // The axis is moving by 0.5 in this cycle, so a step or velocity kept by mistake after the
    // deletion would show as something other than zero.
    doomed->moveTo(12.0, 500.0);
    cycle();
    EXPECT_EQ(12.0, axis->getCurrentPosition());
    // The encoder's destructor tells the axis, which is back on its virtual encoder before the
    // next line runs.
    doomed.reset();
    EXPECT_FALSE(axis->isAxisDeviceConnected());
    EXPECT_EQ(0u, axis->getConnectedDeviceHandle());
    EXPECT_EQ(&axis->getVirtualEncoder(), context->getConnectedEncoder());
    // The virtual encoder has to continue at 12.0. The first cycle would show a jump to another
    // position, the later ones a step reported again.
    for (int i = 0; i < 3; ++i) {
        cycle();
        EXPECT_EQ(12.0, axis->getCurrentPosition());
        EXPECT_EQ(0.0, axis->getCurrentVelocity());
        EXPECT_EQ(0.0, axis->getPositionDifferenceInLastRealTimeCycle());
    }
}

TEST_F(FeedbackAxisTest, AnEncoderDeletedInErrorStopLeavesTheAxisWhereItHoldsAlsoAfterTheReset)
{
    auto doomed = std::make_unique<Fakes::ScriptedEncoder>();
    axis->setMovementRangeWithModuloPeriod(360.0);
    axis->connectDevice(doomed.get(), 5);
    // 725 less two periods of 360 is 5.
    doomed->moveTo(725.0, 10.0);
    cycle();
    EXPECT_EQ(5.0, axis->getCurrentPosition());
    putIntoErrorStop();
    // Moves the encoder while the axis holds in ErrorStop and does not read it. After the deletion
    // the axis must continue from its own 5, not from the 40 of the encoder.
    doomed->moveTo(40.0, 10.0);
    cycle();
    doomed.reset();
    axis->startReset();
    // Covers the cycle that does the reset and the ones after it, in which the axis reads an
    // encoder again, now the virtual one.
    for (int i = 0; i < 4; ++i) {
        cycle();
        EXPECT_EQ(5.0, axis->getCurrentPosition());
    }
    EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
    EXPECT_EQ(0.0, axis->getCurrentVelocity());
}

TEST_F(FeedbackAxisTest, AConnectedEncoderIsTakenAsAPositionSettingIsWithoutAStep)
{
    axis->setMovementRangeWithModuloPeriod(360.0);
    connectEncoder();
    encoder.moveTo(10.0, 20.0);
    cycle();
    Fakes::ScriptedEncoder other;
    other.moveTo(-1000.25, -30.0);
    // Taken over without a cycle: -1000.25 plus three periods of 360 gives 79.75, for the axis and
    // for the encoder.
    axis->connectDevice(&other, 8);
    // In the axis's range, and the encoder put there by whole periods.
    EXPECT_NEAR(79.75, axis->getCurrentPosition(), 1e-9);
    EXPECT_NEAR(79.75, other.getScaledPositionFeedback(), 1e-9);
    // The axis went from 10 to 79.75, but whatever follows it must not see these 69.75 as
    // movement. Only the -0.03 the new encoder moves afterwards is reported as a step.
    EXPECT_EQ(0.0, axis->getPositionDifferenceInLastRealTimeCycle());
    other.moveBy(-0.03, -30.0);
    cycle();
    EXPECT_NEAR(79.72, axis->getCurrentPosition(), 1e-9);
    EXPECT_NEAR(-0.03, axis->getPositionDifferenceInLastRealTimeCycle(), 1e-9);
    axis->disconnectDevice();
}

TEST_F(FeedbackAxisTest, ScalingChangeUnhomesAndFollowersBlockIt)
{
    connectEncoder();
    axis->setHomedState(true);
    // Takes effect without a cycle: a homed position means nothing once the encoder's units have
    // changed.
    encoder.changeScaling();
    EXPECT_FALSE(axis->isHomed());

    axis->registerSynchronousMotion(Axis::FollowType::Incremental);
    EXPECT_EQ(1u, axis->getNumberOfRegisteredSynchronousMotion());
    cycle();
    EXPECT_TRUE(encoder.scalerBlocked());
    // Every follower counts as absolute.
    axis->deregisterSynchronousMotion(Axis::FollowType::Incremental);
    EXPECT_EQ(0u, axis->getNumberOfRegisteredSynchronousMotion());
    cycle();
    EXPECT_FALSE(encoder.scalerBlocked());
}

// ---------------------------------------------------------------------------------------
// The cycle

TEST_F(FeedbackAxisTest, AxisFollowsItsEncoderOncePerCycleCounter)
{
    connectEncoder();
    encoder.moveTo(3.0, 30.0, 300.0);
    cycle();
    EXPECT_EQ(3.0, axis->getCurrentPosition());
    EXPECT_EQ(30.0, axis->getCurrentVelocity());
    EXPECT_EQ(300.0, axis->getCurrentAcceleration());
    // The time stamp of the values is the cycle counter, not a time.
    EXPECT_EQ(cycleNumber, axis->getCurrentMovementValues().timeStamp);

    encoder.moveTo(4.0, 40.0);
    // The same cycle number a second time: the axis keeps its 3.0 although the encoder is already
    // at 4.0, so an axis calculated twice in one cycle moves only once.
    axis->performCyclicCalculation(0.001, cycleNumber);
    EXPECT_EQ(3.0, axis->getCurrentPosition());
    cycle();
    EXPECT_EQ(4.0, axis->getCurrentPosition());
    EXPECT_NEAR(1.0, axis->getPositionDifferenceInLastRealTimeCycle(), Tolerance);
}

// What a follower calculated after the axis learns of the velocity the axis entered the
// cycle at: kept by the cycle's first calculation, not by a second one of the same cycle.
TEST_F(FeedbackAxisTest, KeepsTheVelocityItEnteredEachCycleAt)
{
    EXPECT_EQ(0.0, axis->getVelocityBeforeLastCalculatedCycle());
    connectEncoder();
    encoder.moveTo(3.0, 30.0, 300.0);
    cycle();
    EXPECT_EQ(30.0, axis->getCurrentVelocity());
    // The cycle ended at 30 but was entered at 0, and the latter is what is kept.
    EXPECT_EQ(0.0, axis->getVelocityBeforeLastCalculatedCycle());

    encoder.moveTo(4.0, 40.0);
    // If this repeated calculation stored the velocity again, 30 would replace the 0 the cycle was
    // entered at.
    axis->performCyclicCalculation(0.001, cycleNumber);
    EXPECT_EQ(0.0, axis->getVelocityBeforeLastCalculatedCycle());
    cycle();
    EXPECT_EQ(40.0, axis->getCurrentVelocity());
    EXPECT_EQ(30.0, axis->getVelocityBeforeLastCalculatedCycle());
}

TEST_F(FeedbackAxisTest, FirstActiveCycleUnhomesBeforeTakingTheEncoder)
{
    // Connected directly and not through connectEncoder(), whose cycle would already be the first
    // active one.
    axis->connectDevice(&encoder, 5);
    axis->setHomedState(true);
    encoder.moveTo(1.0, 10.0);
    cycle();
    EXPECT_FALSE(axis->isHomed());
    EXPECT_EQ(1.0, axis->getCurrentPosition());
}

// That cycle (of a new axis, after a gap or a reset) unhomes what the axis knew before it,
// not a homed position the PLC set since, which was reported done.
TEST_F(FeedbackAxisTest, AHomedSettingMadeBeforeTheCycleThatFirstReadsTheEncoderStaysHomed)
{
    axis->connectDevice(&encoder, 5);
    // Sets the position as well as the flag: the encoder stood elsewhere, yet the axis reads 40.0
    // after the cycle.
    axis->setHomed(40.0);
    cycle();
    EXPECT_TRUE(axis->isHomed()) << "set before the axis's first cycle";
    EXPECT_EQ(40.0, axis->getCurrentPosition());

    // One cycle without the bus is a gap. The cycle after it counts as a first one again and
    // unhomes the setting, which is older than the gap.
    bus.inOperation = false;
    cycle();
    bus.inOperation = true;
    cycle();
    EXPECT_FALSE(axis->isHomed()) << "a gap after the setting unhomes it";

    putIntoErrorStop();
    // Accepted in ErrorStop, but older than the reset that follows, so it does not survive it.
    axis->setHomed(12.5);
    axis->startReset();
    cycle();
    ASSERT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
    EXPECT_FALSE(axis->isHomed()) << "the reset unhomes a setting made before it";
    axis->setHomed(-3.0);
    cycle();
    EXPECT_TRUE(axis->isHomed()) << "set after the reset, before the cycle that reads the encoder again";
    EXPECT_EQ(-3.0, axis->getCurrentPosition());
    // A position set with false is not a homed one: the axis loses the flag it had just kept.
    axis->setAbsolutePosition(5.0, false);
    cycle();
    EXPECT_FALSE(axis->isHomed());
}

TEST_F(FeedbackAxisTest, EncoderErrorsAreMappedToAxisErrors)
{
    struct Case {
        int deviceCode;
        int axisError;
    };
    // Five device codes have an axis error of their own, for example -55 gives 90 and -65 gives
    // 139. The other four, -60, -64, -57 and -12, all end in 1.
    for (const Case c : {Case{-55, 90}, Case{-60, 1}, Case{-65, 139}, Case{-56, 91}, Case{-54, 89}, Case{-53, 61},
                         Case{-64, 1}, Case{-57, 1}, Case{-12, 1}}) {
        SCOPED_TRACE(c.deviceCode);
        connectEncoder();
        // Set after the cycle in connectEncoder(), which would have cleared it; only so does the
        // check below prove that the encoder error unhomes the axis.
        axis->setHomedState(true);
        encoder.injectError(static_cast<DeviceAPI::DeviceApiResult::Type>(c.deviceCode));
        cycle();
        EXPECT_EQ(PlcState::ErrorStop, axis->getCurrentStateEnum());
        EXPECT_EQ(c.axisError, axis->getAxisErrorID());
        EXPECT_EQ(Source::Encoder, axis->getAxisErrorSource());
        EXPECT_FALSE(axis->isHomed());

        axis->startReset();
        cycle();
        ASSERT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
        axis->disconnectDevice();
    }
}

TEST_F(FeedbackAxisTest, HomedAxisPastItsLimitStopsAndIsRolledBack)
{
    axis->setMovementRangeLinearWithLimits(-10.0, 10.0);
    connectEncoder();
    // Needed for the limit to count: an unhomed axis follows its encoder past it, as
    // UnhomedAxisFollowsItsEncoderPastItsLimits shows.
    axis->setHomedState(true);
    encoder.moveTo(5.0, 1.0);
    cycle();
    ASSERT_EQ(5.0, axis->getCurrentPosition());

    // 12 is above the upper limit of 10, so the cycle ends with error 78 and the axis goes back to
    // 5.0, its last position inside the range.
    encoder.moveTo(12.0, 1.0);
    cycle();
    EXPECT_EQ(PlcState::ErrorStop, axis->getCurrentStateEnum());
    EXPECT_EQ(78, axis->getAxisErrorID());
    EXPECT_EQ(Source::RealTimeTask, axis->getAxisErrorSource());
    EXPECT_EQ(5.0, axis->getCurrentPosition());

    // In ErrorStop the encoder is not read: the axis holds, with a new time stamp.
    encoder.moveTo(20.0, 1.0);
    cycle();
    EXPECT_EQ(5.0, axis->getCurrentPosition());
    EXPECT_EQ(cycleNumber, axis->getCurrentMovementValues().timeStamp);
}

// The cycle that rolls the axis back from past its limit leaves it where it stood: what follows
// it (a monitor, a logical encoder, a gear) is handed no step of the encoder's, nor one back.
TEST_F(FeedbackAxisTest, TheCycleThatRollsTheAxisBackFromPastItsLimitReportsNoStep)
{
    // Both limits are passed, by a little (-9.5 to -10.3, 9.9 to 10.5) and by very much (0 to
    // -1e6).
    const struct {
        double from;
        double past;
    } cases[] = {{5.0, 12.0}, {-9.5, -10.3}, {9.9, 10.5}, {0.0, -1e6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.past);
        // Lets each round start without a device, so that the range can be set and a new encoder
        // connected.
        axis->disconnectDevice();
        axis->setMovementRangeLinearWithLimits(-10.0, 10.0);
        Fakes::ScriptedEncoder turning;
        axis->connectDevice(&turning, 7);
        cycle();
        axis->setHomedState(true);
        turning.moveTo(c.from, 1.0);
        cycle();
        ASSERT_EQ(c.from, axis->getCurrentPosition());

        turning.moveTo(c.past, 1.0);
        cycle();
        ASSERT_EQ(PlcState::ErrorStop, axis->getCurrentStateEnum());
        EXPECT_EQ(c.from, axis->getCurrentPosition());
        // For the first case neither the 7 from 5 to 12 may be reported here, nor the -7 back in
        // the cycle after it.
        EXPECT_EQ(0.0, axis->getPositionDifferenceInLastRealTimeCycle());
        EXPECT_EQ(0.0, axis->getCurrentVelocity());
        cycle();
        EXPECT_EQ(0.0, axis->getPositionDifferenceInLastRealTimeCycle());
        // The first cycle does the reset, the second reads the encoder again. It still stands past
        // the limit, but the reset unhomed the axis, so this raises no new error and the next
        // round can set its range on a disabled axis.
        axis->startReset();
        cycle();
        cycle();
        axis->disconnectDevice();
    }
}

TEST_F(FeedbackAxisTest, UnhomedAxisFollowsItsEncoderPastItsLimits)
{
    axis->setMovementRangeLinearWithLimits(-10.0, 10.0);
    connectEncoder();
    encoder.moveTo(12.0, 1.0);
    cycle();
    EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
    EXPECT_EQ(12.0, axis->getCurrentPosition());
}

// A modulo range set on the axis wraps its position into the range at once; the encoder is
// moved by the same whole periods, so the next cycle reports only the encoder's own movement
// to what follows the axis (a monitor, a logical encoder), not the periods of the wrap.
TEST_F(FeedbackAxisTest, AModuloRangeSetOnTheAxisIsNoStepOfWhatFollowsIt)
{
    // The encoder stands at -45.6 and moves by -0.3 to -45.9. One period of 360 brings that to
    // 314.1, one of 1e9 to 1e9 - 45.9, and three of 20 to 14.1.
    const struct {
        double period;
        double wrapped;
    } cases[] = {{360.0, 314.1}, {1e9, 1e9 - 45.9}, {20.0, 14.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        axis->disconnectDevice();
        axis->setMovementRangeLinearWithoutLimits();
        Fakes::ScriptedEncoder turning;
        axis->connectDevice(&turning, 7);
        turning.moveTo(-45.6, -300.0);
        cycle();
        axis->setMovementRangeWithModuloPeriod(c.period);
        turning.moveBy(-0.3, -300.0);
        cycle();
        // With a period of 360, a wrap counted as movement would read 359.7 here. The bound is
        // 1e-6 because neighbouring doubles near 1e9 already lie about 1e-7 apart.
        EXPECT_NEAR(-0.3, axis->getPositionDifferenceInLastRealTimeCycle(), 1e-6);
        EXPECT_NEAR(c.wrapped, axis->getCurrentPosition(), 1e-6);
        EXPECT_NEAR(c.wrapped, turning.getScaledPositionFeedback(), 1e-6);
        turning.moveBy(-0.3, -300.0);
        cycle();
        EXPECT_NEAR(-0.3, axis->getPositionDifferenceInLastRealTimeCycle(), 1e-6);
        // Back to a linear range: the position stays, and so does the encoder's.
        axis->setMovementRangeLinearWithoutLimits();
        turning.moveBy(-0.3, -300.0);
        cycle();
        EXPECT_NEAR(-0.3, axis->getPositionDifferenceInLastRealTimeCycle(), 1e-6);
        // Two more moves of -0.3 since the wrapped position was checked. The linear range does not
        // take the added periods away again.
        EXPECT_NEAR(c.wrapped - 0.6, axis->getCurrentPosition(), 1e-6);
        axis->disconnectDevice();
    }
}

TEST_F(FeedbackAxisTest, ModuloWrapIsPassedBackToTheEncoder)
{
    axis->setMovementRangeWithModuloPeriod(360.0);
    connectEncoder();
    encoder.moveTo(359.0, 100.0);
    cycle();
    EXPECT_EQ(359.0, axis->getCurrentPosition());
    // One past the period: the axis wraps 361 to 1 and shifts the encoder by -360, so both stand
    // at 1 again.
    encoder.moveTo(361.0, 100.0);
    cycle();
    EXPECT_NEAR(1.0, axis->getCurrentPosition(), Tolerance);
    EXPECT_NEAR(-360.0, encoder.shiftedBy(), Tolerance);
    EXPECT_NEAR(1.0, encoder.getScaledPositionFeedback(), Tolerance);
    // The encoder has not moved, so no second shift may follow the one already passed on.
    cycle();
    EXPECT_NEAR(1.0, axis->getCurrentPosition(), Tolerance);
    EXPECT_NEAR(-360.0, encoder.shiftedBy(), Tolerance);
}

TEST_F(FeedbackAxisTest, ResetFollowsTheEncodersReset)
{
    connectEncoder();
    encoder.injectError(static_cast<DeviceAPI::DeviceApiResult::Type>(-55));
    // The encoder refuses to clear its error. The reset of the axis depends on it and fails, and
    // the axis stays in ErrorStop.
    encoder.keepErrorOnReset(true);
    cycle();
    ASSERT_EQ(PlcState::ErrorStop, axis->getCurrentStateEnum());

    axis->startReset();
    cycle();
    EXPECT_EQ(ResetState::ResetRefusedOrFailed, axis->getResetState());
    EXPECT_EQ(PlcState::ErrorStop, axis->getCurrentStateEnum());

    encoder.keepErrorOnReset(false);
    // Set so that the last check can show that a successful reset clears it. A failed reset does
    // not stand in the way of starting another.
    axis->setHomedState(true);
    axis->startReset();
    cycle();
    EXPECT_EQ(ResetState::NoResetPending, axis->getResetState());
    EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
    EXPECT_EQ(0, axis->getAxisErrorID());
    EXPECT_FALSE(axis->isHomed());
}

TEST_F(FeedbackAxisTest, FirstErrorStaysUntilReset)
{
    putIntoErrorStop();
    // Both the number and the source of the later error are dropped, so the PLC sees the cause and
    // not what followed from it.
    axis->triggerExternalError("second", Result{44}, Source::Encoder);
    EXPECT_EQ(3, axis->getAxisErrorID());
    EXPECT_EQ(Source::PlcApplication, axis->getAxisErrorSource());
}

TEST_F(FeedbackAxisTest, WithoutCommunicationTheAxisRestsWithoutError)
{
    connectEncoder();
    encoder.moveTo(1.0, 10.0, 5.0);
    cycle();
    bus.inOperation = false;
    // The encoder moves on while nothing is read. The axis must rest at zero velocity, without an
    // error.
    encoder.moveTo(2.0, 10.0, 5.0);
    cycle();
    cycle();
    EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
    EXPECT_EQ(0.0, axis->getCurrentVelocity());
    EXPECT_EQ(0.0, axis->getCurrentAcceleration());
    EXPECT_EQ(0.0, axis->getPositionChangeSeenByAxis());

    // A refused bus change keeps the bus the axis has.
    EXPECT_THROW(axis->setBus(nullptr), AxisException_InvalidBus);
    bus.inOperation = true;
    cycle();
    // Where the encoder went meanwhile is taken as a position setting: no step reported.
    EXPECT_EQ(2.0, axis->getCurrentPosition());
    // The way from 1 to 2 happened during the gap and would otherwise appear as a step of 1 in a
    // single cycle. The next move of 0.01 is reported as usual.
    EXPECT_EQ(0.0, axis->getPositionDifferenceInLastRealTimeCycle());
    encoder.moveTo(2.01, 10.0, 0.0);
    cycle();
    EXPECT_NEAR(0.01, axis->getPositionDifferenceInLastRealTimeCycle(), 1e-12);
}

TEST_F(FeedbackAxisTest, RangeChangesNeedADisabledAxisWithoutFollowers)
{
    axis->registerSynchronousMotion(Axis::FollowType::Absolute);
    const AxisException followed = thrownBy([&] { axis->setMovementRangeLinearWithLimits(-5.0, 5.0); });
    EXPECT_EQ(95, followed.getErrorNumber());
    // Without this the second refusal could come from the follower, with 95, and would say nothing
    // about the state.
    axis->deregisterSynchronousMotion(Axis::FollowType::Absolute);

    putIntoErrorStop();
    const AxisException errorStop = thrownBy([&] { axis->setMovementRangeLinearWithLimits(-5.0, 5.0); });
    EXPECT_EQ(24, errorStop.getErrorNumber());
    EXPECT_EQ(MovementLimitType::LinearWithoutLimits, axis->getMovementLimitType());
}

TEST_F(FeedbackAxisTest, AFailureOfTheCycleStopsThisAxisOnly)
{
    NiceMock<Fakes::FakeAxisSpecificDevice> faulty;
    // Thrown out of the error query in the middle of the cycle. It is reported as 79 from the
    // firmware and not as an encoder error, and it must not leave the cycle, where it would stop
    // the other axes too.
    ON_CALL(faulty, throwExceptionOnDeviceError()).WillByDefault([] {
        throw DeviceAPI::DeviceApiException(static_cast<DeviceAPI::DeviceApiResult::Type>(-2), "not an encoder error");
    });
    axis->connectDevice(&faulty, 5);
    EXPECT_NO_THROW(cycle());
    EXPECT_EQ(PlcState::ErrorStop, axis->getCurrentStateEnum());
    EXPECT_EQ(79, axis->getAxisErrorID());
    EXPECT_EQ(Source::InternalFirmware, axis->getAxisErrorSource());
    // The exception passes through code that holds the lock of the context; a lock left behind
    // would block the PLC tasks for good.
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(*context));
    // The device is local to the test and goes before the axis does, so the axis has to let go of
    // it here.
    axis->disconnectDevice();
}

// An encoder the device layer may delete the moment no axis holds it: every call on it after
// the axis let it go is a failure.
class EncoderDeletedOnRelease : public Fakes::ScriptedEncoder {
public:
    void setScalerParameterChangeBlock(bool block) override
    {
        touched("setScalerParameterChangeBlock");
        ScriptedEncoder::setScalerParameterChangeBlock(block);
    }
    void setModuloPeriod(double period) override
    {
        touched("setModuloPeriod");
        ScriptedEncoder::setModuloPeriod(period);
    }
    void connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* listener) override
    {
        touched("connectToAxis");
        ScriptedEncoder::connectToAxis(listener);
    }
    void disconnectFromAxis() override
    {
        // Checked before the flag is set, so the first release passes and a second one is
        // reported.
        touched("disconnectFromAxis");
        ScriptedEncoder::disconnectFromAxis();
        gone = true;
    }

    void touched(const char* call) const
    {
        if (gone) {
            ADD_FAILURE() << call << " on an encoder the axis had let go";
        }
    }

    bool gone = false;
};

// Another encoder taken, or none: the scaler block of a master axis leaves the encoder let
// go of before the axis lets it go.
TEST_F(FeedbackAxisTest, TheScalerBlockLeavesAnEncoderBeforeTheAxisLetsItGo)
{
    // Registered before there is an encoder, so the block has to be set by the connection itself;
    // no cycle runs in this test.
    axis->registerSynchronousMotion(Axis::FollowType::Absolute);
    EncoderDeletedOnRelease first;
    EncoderDeletedOnRelease second;
    axis->connectDevice(&first, 7);
    EXPECT_TRUE(first.scalerBlocked());

    axis->connectDevice(&second, 8);
    EXPECT_TRUE(first.gone);
    // The block was taken off before the release: had it come after, touched() would have reported
    // the call. The same holds for the disconnection below.
    EXPECT_FALSE(first.scalerBlocked());
    EXPECT_TRUE(second.scalerBlocked());
    EXPECT_EQ(&second, context->getConnectedEncoder());

    axis->disconnectDevice();
    EXPECT_TRUE(second.gone);
    EXPECT_FALSE(second.scalerBlocked());
    EXPECT_EQ(&axis->getVirtualEncoder(), context->getConnectedEncoder());
    EXPECT_EQ(0u, axis->getConnectedDeviceHandle());
    axis->deregisterSynchronousMotion(Axis::FollowType::Absolute);
}

// An encoder whose query whether its values hold the test can hold inside it; it reports
// a query that leaves it after the device layer has deleted it.
class HeldEncoder : public Fakes::ScriptedEncoder {
public:
    bool isCommunicationToDeviceLost() override
    {
        // A thread held here is inside the query. The flag is looked at only once it goes on, so a
        // deletion during the wait is noticed.
        held.passThrough();
        if (deleted) {
            ADD_FAILURE() << "a query left an encoder that was deleted meanwhile";
        }
        return ScriptedEncoder::isCommunicationToDeviceLost();
    }

    TestSupport::HeldCall held;
    // Atomic because one thread sets it while another may be inside the query. It stands for the
    // deletion: the object itself lives on, so a late query is a reported failure and no access to
    // freed memory.
    std::atomic<bool> deleted{false};
};

// A PLC task reads a movement monitor of the axis, which asks the axis whether its
// encoder's values hold; meanwhile the axis lets go of the encoder (the motion task tells it
// of the encoder's deletion, or a PLC task connects another), and the encoder is deleted as
// soon as that returns. The encoder is let go of only after the read has left it.
TEST_F(FeedbackAxisTest, AMonitorReadOnAnotherTaskNeverMeetsADeletedEncoder)
{
    using namespace std::chrono_literals;
    // Outlives the rounds of the loop, because the second case leaves it connected until the end
    // of the test.
    Fakes::ScriptedEncoder next;
    const struct {
        const char* how;
        std::function<void(HeldEncoder&)> letGo;
    } cases[] = {
        {"the encoder's deletion noticed", [](HeldEncoder& encoder) { encoder.listener()->noticeDeviceWillBeDeleted(encoder); }},
        {"another encoder connected", [&](HeldEncoder&) { axis->connectDevice(&next, 8); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        axis->disconnectDevice();
        HeldEncoder encoder;
        axis->connectDevice(&encoder, 7);
        cycle();
        AxisMovementMonitor monitor;
        monitor.connectToMaster(axis.get());

        // Armed only after the connection and the cycle, so that it is the read of the monitor
        // that is held and not the test's own thread.
        encoder.held.arm();
        std::thread plcTask([&] { (void)monitor.getCurrentPositionAfterUpdate(0.001, cycleNumber); });
        // Not an ASSERT: returning here would destroy a thread that has not been joined, which
        // ends the whole program.
        EXPECT_TRUE(encoder.held.waitUntilInside()) << "the read never asked the encoder";
        std::atomic<bool> letGo{false};
        std::thread otherTask([&] {
            c.letGo(encoder);
            // Set as soon as the call that lets go has returned, and only then is the encoder
            // marked as deleted, as a device layer would do it.
            letGo = true;
            encoder.deleted = true;
        });
        // Gives the other thread time to reach the axis. If it is slower than that, the check
        // below passes without proving much, but it does not fail wrongly.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(letGo.load()) << "the encoder was let go of while the read was in it";
        // Must come before both joins: the reader waits for it, and the other thread waits for the
        // reader.
        encoder.held.release();
        plcTask.join();
        otherTask.join();
        EXPECT_TRUE(letGo.load());
        EXPECT_NE(context->getConnectedEncoder(), &encoder);
    }
    axis->disconnectDevice();
}

TEST_F(FeedbackAxisTest, CycleDoesNotTouchTheHeap)
{
    axis->setMovementRangeWithModuloPeriod(360.0);
    connectEncoder();
    // Makes the cycle deal with the scaler block too, so that this path is counted as well.
    axis->registerSynchronousMotion(Axis::FollowType::Absolute);
    // Created after the setup, whose allocations are allowed. The 50 steps of 20 make 1000, so at
    // least two wraps at 360 lie within the counted cycles.
    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 50; ++i) {
        encoder.moveBy(20.0, 20000.0);
        cycle();
    }
    EXPECT_EQ(0u, allocations.count());
    axis->deregisterSynchronousMotion(Axis::FollowType::Absolute);
}

} // namespace ZV_TEST_FILE_NAMESPACE
