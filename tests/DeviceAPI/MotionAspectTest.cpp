/*
 * Checks the scaling, locking and axis notices that motion aspects share, first on a bare aspect
 * with a faked device and then on the aspect of a whole drive. A change of a scaler parameter
 * passes its checks, is told to the axis and is then applied; a refused one does neither. Feedback
 * comes from the scaler, or from the reference values while the device is simulated. The drive
 * adds limits of its own: no scaler change while it is enabled, and a bounded dead time.
 */
#include "DeviceAPI/AbstractMotionAspect.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "Drives/DriveTestSupport.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeAxisSpecificDevice.hpp"
#include "fakes/FakeCallBackOfDeviceEvents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace DriveTest;
using DeviceAPI::WorkingMode;
using ::testing::NiceMock;
using ::testing::Return;

// The common motion aspect with a raw position of its own.
class TestMotionAspect : public DeviceAPI::AbstractMotionAspect {
public:
    using AbstractMotionAspect::AbstractMotionAspect;
    // The tests hand increments straight to updateScaler, so no raw reading is needed.
    std::int32_t readPositionFeedbackValue() const override { return 0; }
};

class MotionAspectTest : public ::testing::Test {
protected:
    MotionAspectTest()
    {
        // The fake answers through lambdas that read the fixture's members at each call. A test
        // can therefore switch mode, connected or modulo halfway through, which a fixed return
        // value would not allow.
        ON_CALL(device, getCurrentWorkingMode()).WillByDefault([this] { return mode; });
        ON_CALL(device, isConnectedToAxis()).WillByDefault([this] { return connected; });
        ON_CALL(device, getModuloPeriod()).WillByDefault([this] { return modulo; });
        aspect.setExternalEventListener(&axis);
    }

    NiceMock<Fakes::FakeAxisSpecificDevice> device;
    WorkingMode::type mode = WorkingMode::Activated;
    bool connected = true;
    double modulo = 0.0;
    NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    // Declared last because it refers to the device. It is also destroyed first, while the device
    // and the listening axis still exist.
    TestMotionAspect aspect{device, Os::OsFacade::getOsInterface()};
};

TEST_F(MotionAspectTest, AResolutionWithinTheToleranceIsIgnoredAndABiggerChangeToldAndApplied)
{
    EXPECT_CALL(axis, noticeScalerParameterChanged()).Times(0);
    // Doubles near 360 lie about 5.7e-14 apart, so this value really differs from 360 and is
    // ignored only because of the tolerance. The change of 1e-11 below lies outside it.
    aspect.setPositionResolution(360.0 + 1e-13);
    EXPECT_EQ(aspect.getPositionResolution(), 360.0);
    ::testing::Mock::VerifyAndClearExpectations(&axis);

    EXPECT_CALL(axis, noticeScalerParameterChanged()).Times(1);
    aspect.setPositionResolution(360.0 + 1e-11);
    EXPECT_EQ(aspect.getPositionResolution(), 360.0 + 1e-11);
}

TEST_F(MotionAspectTest, WhileBlockedChangesAreRefusedButEqualValuesPassSilently)
{
    // Set before the block, so that 4 is the current value when it is set again below; 8 would be
    // a change and is refused.
    aspect.setFilterWindowSize(4);
    aspect.setScalerParameterChangeBlock(true);
    EXPECT_CALL(axis, noticeScalerParameterChanged()).Times(0);
    const Failure blocked{-50, "Drive axis is used as master for synchronous motion"};
    EXPECT_EQ(failureOf([&] { aspect.setPositionResolution(100.0); }), blocked);
    EXPECT_EQ(failureOf([&] { aspect.setIncrementResolution(4096.0); }), blocked);
    EXPECT_EQ(failureOf([&] { aspect.setInvertDirection(true); }), blocked);
    EXPECT_EQ(failureOf([&] { aspect.setGearFactor(2, 3); }), blocked);
    EXPECT_EQ(failureOf([&] { aspect.setFilterWindowSize(8); }), blocked);
    EXPECT_EQ(failureOf([&] { aspect.setDeadTimeCompensationDelay(0.01); }), blocked);
    // Each value here equals the current one, so there is nothing to change and the block is not
    // consulted. Callers may repeat their settings while the axis is a master.
    EXPECT_NO_THROW({
        aspect.setGearFactor(1, 1);
        aspect.setFilterWindowSize(4);
        aspect.setInvertDirection(false);
        aspect.setPositionResolution(360.0);
    });
    EXPECT_EQ(aspect.getFilterWindowSize(), 4u);

    aspect.setScalerParameterChangeBlock(false);
    // A newer expectation is matched before an older one, so the notice for the gear change counts
    // here and not against the zero above.
    EXPECT_CALL(axis, noticeScalerParameterChanged()).Times(1);
    aspect.setGearFactor(2, 3);
    EXPECT_EQ(aspect.getGearIn(), 2u);
    EXPECT_EQ(aspect.getGearOut(), 3u);
}

// A value the scaler refuses is refused before the axis hears of it: the axis keeps its homed
// state, and nothing of the scaling changes. A valid value after it is told and applied.
TEST_F(MotionAspectTest, ARefusedValueIsNotToldToTheAxisAndChangesNothing)
{
    // The gear comes before the expectation, so a notice caused by it is not counted. It also
    // enters the range check of both resolutions, as their refusal texts say.
    aspect.setGearFactor(1, 1000);
    EXPECT_CALL(axis, noticeScalerParameterChanged()).Times(0);
    const struct {
        std::function<void()> call;
        Failure failure;
    } cases[] = {
        {[&] { aspect.setPositionResolution(0.5); }, {-35, "Position resolution less than one is not allowed"}},
        {[&] { aspect.setPositionResolution(1.7976931348623157e308); },
         {-35, "Position resolution out of range for the increment resolution and gear"}},
        {[&] { aspect.setIncrementResolution(1.7976931348623157e308); },
         {-52, "Increment resolution out of range for the position resolution and gear"}},
        {[&] { aspect.setGearFactor(0, 1); }, {-37, "Gear value less than one is not allowed"}},
    };
    // The rows share one aspect. This works because a refused value changes nothing, so each row
    // starts from 360, 131072 and the gear 1 to 1000.
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.call), c.failure);
    }
    EXPECT_EQ(aspect.getPositionResolution(), 360.0);
    EXPECT_EQ(aspect.getIncrementResolution(), 131072.0);
    EXPECT_EQ(aspect.getGearIn(), 1u);
    EXPECT_EQ(aspect.getGearOut(), 1000u);
    ::testing::Mock::VerifyAndClearExpectations(&axis);

    EXPECT_CALL(axis, noticeScalerParameterChanged()).Times(1);
    // Huge but still in range for the same resolution and gear, so the limit is on the resulting
    // scale and not on a modest fixed maximum.
    aspect.setPositionResolution(1e200);
    EXPECT_EQ(aspect.getPositionResolution(), 1e200);
}

TEST_F(MotionAspectTest, ASimulatedDeviceReportsItsReferenceValues)
{
    aspect.setReferencePosition(12.0);
    aspect.setReferenceVelocity(3.0);
    aspect.setReferenceAcceleration(-1.0);
    // In the activated mode the reference values set above must not show: the velocity is still 0
    // after this first reading, not 3.
    aspect.updateScaler(DeviceAPI::ReadingSpan::ofCycles(1, 0.001), 1, 1000);
    EXPECT_EQ(aspect.getScaledVelocityFeedback(), 0.0);
    mode = WorkingMode::Simulated;
    EXPECT_EQ(aspect.getScaledPositionFeedback(), 12.0);
    EXPECT_EQ(aspect.getScaledVelocityFeedback(), 3.0);
    EXPECT_EQ(aspect.getScaledAccelerationFeedback(), -1.0);
    // 3 units per second at 360 units per turn are 3 / 360 * 60 = 0.5 turns per minute, which
    // becomes 0 as an integer.
    EXPECT_EQ(aspect.getScaledVelocityFeedbackInRevolutionsPerMinute(), 0) << "0.5 rpm truncated";
    aspect.setReferenceVelocity(1e12);
    // 1e12 units per second are about 1.7e11 turns per minute, far above the 32-bit range, so the
    // result stays at the largest value. NaN gives 0; converting either without a check would be
    // undefined in C++.
    EXPECT_EQ(aspect.getScaledVelocityFeedbackInRevolutionsPerMinute(), 2147483647) << "saturated";
    aspect.setReferenceVelocity(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(aspect.getScaledVelocityFeedbackInRevolutionsPerMinute(), 0);
}

TEST_F(MotionAspectTest, TheFeedbackInLimitsLiesInTheModuloPeriod)
{
    mode = WorkingMode::Simulated;
    // A negative position moves up by a period, so -10 becomes 350. For -1e-14 the sum would round
    // to 360.0 itself, which is outside the period, so 0 is expected. A period of 0 means no
    // modulo and leaves the position as it is.
    const struct {
        double position;
        double period;
        double inLimits;
    } cases[] = {{-10.0, 360.0, 350.0}, {720.0, 360.0, 0.0},    {370.0, 360.0, 10.0},
                 {-1e-14, 360.0, 0.0},  {-10.0, 0.0, -10.0},    {725.0, 0.0, 725.0}};
    for (const auto& c : cases) {
        aspect.setReferencePosition(c.position);
        modulo = c.period;
        EXPECT_DOUBLE_EQ(aspect.getScaledPositionFeedbackInLimits(), c.inLimits) << c.position << " in " << c.period;
    }
}

TEST_F(MotionAspectTest, ConversionsNeedAnAxis)
{
    // The device, raw value and scaling are all there; only the missing axis makes both directions
    // fail. With it, one turn converts as 131072 increments to 360 units and back.
    connected = false;
    EXPECT_EQ(failureOf([&] { aspect.convertIncrementsToUserUnits(131072); }),
              (Failure{-49, "Device is not connected to Axis"}));
    EXPECT_EQ(failureOf([&] { aspect.convertUserUnitToIncrements(360.0); }),
              (Failure{-49, "Device is not connected to Axis"}));
    connected = true;
    EXPECT_DOUBLE_EQ(aspect.convertIncrementsToUserUnits(131072), 360.0);
    EXPECT_EQ(aspect.convertUserUnitToIncrements(360.0), 131072);
}

TEST_F(MotionAspectTest, AFailingAxisLockIsFatalAndChangesNothing)
{
    aspect.setRelativePosition(5.0);
    Os::testing::injectMutexFailure("Axis lock in motion device", Os::testing::MutexOperation::lock);
    // The lock is taken before the change is made, so when this fails the position is still 5.
    EXPECT_EQ(failureOf([&] { aspect.setRelativePosition(5.0); }), (Failure{-67, "takeAxisLock"}));
    EXPECT_EQ(aspect.getScaledPositionFeedback(), 5.0);
    Os::testing::injectMutexFailure("Axis lock in motion device", Os::testing::MutexOperation::unlock);
    // Here the failure comes after the change: the caller gets an exception although the position
    // has moved on to 10. Repeating the call after this error would move it again.
    EXPECT_EQ(failureOf([&] { aspect.setRelativePosition(5.0); }), (Failure{-67, "giveAxisLock"}));
    Os::testing::clearMutexFailures();
    EXPECT_EQ(aspect.getScaledPositionFeedback(), 10.0) << "the change was made and the lock given";
}

// The axis disconnects from the device while it hears of the deletion, taking its own locks;
// its cycle holds those while it asks the aspect for feedback. The aspect's lock must
// therefore be free during the notice.
TEST_F(MotionAspectTest, TheAxisHearsOfTheDeletionWithoutTheAspectsLockHeld)
{
    bool freeForOthers = false;
    EXPECT_CALL(axis, noticeDeviceWillBeDeleted(::testing::Ref(device))).WillOnce([&] {
        // The query has to run in another thread to show whether the lock is free for others. A
        // future from std::async waits for its task when destroyed, so a task stuck on the lock
        // would hang the test here; hence the release below.
        auto other = std::async(std::launch::async, [&] { return aspect.getPositionResolution(); });
        // The other task gets there when the host lets it.
        freeForOthers = other.wait_for(TestCommon::StandingLimit) == std::future_status::ready;
        if (!freeForOthers) {
            aspect.giveAxisLock(); // let the other task finish before the test ends
        }
    });
    aspect.informAxisAboutDeviceDeletion();
    EXPECT_TRUE(freeForOthers);

    // Without a listener there is no one to tell, and the call simply returns.
    aspect.setExternalEventListener(nullptr);
    EXPECT_NO_THROW(aspect.informAxisAboutDeviceDeletion());
}

class DriveMotionAspectTest : public ::testing::Test {
protected:
    DriveUnderTest unit;
    // The tests go through the interface of the drive's own aspect, so the checks the drive adds
    // are in force.
    DeviceAPI::MotionAspectIf& motion = *unit.drive.getMotionAspect();
};

TEST_F(DriveMotionAspectTest, TheDeadTimeOfADriveIsAQuarterOfTheCompensatorsRange)
{
    const struct {
        double delay;
        Failure failure;
    } cases[] = {
        {0.025, {0, "nothing thrown"}},
        {-0.025, {0, "nothing thrown"}},
        {0.026, {-60, "Dead time compensation delay is to high"}},
        {-0.026, {-60, "Dead time compensation delay is to low"}},
        {0.05, {-60, "Dead time compensation delay is to high"}},
        {std::numeric_limits<double>::quiet_NaN(), {-60, "Dead time compensation delay is to low"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { motion.setDeadTimeCompensationDelay(c.delay); }), c.failure) << c.delay;
    }
    EXPECT_EQ(motion.getDeadTimeCompensationDelay(), -0.025);
}

TEST_F(DriveMotionAspectTest, TheScalerOfAnEnabledDriveCannotChange)
{
    // The refusals below mean something only on a drive that really got enabled, so the test stops
    // here if it did not.
    ASSERT_GT(unit.enable(), 0);
    EXPECT_EQ(failureOf([&] { motion.setPositionResolution(100.0); }), (Failure{-36, "Drive is enabled"}));
    EXPECT_EQ(failureOf([&] { motion.setGearFactor(2, 1); }), (Failure{-36, "Drive is enabled"}));
    EXPECT_NO_THROW(motion.setFilterWindowSize(4)) << "the filter is refused only while blocked";

    unit.drive.enable(false);
    // After these two cycles the enabled state no longer gets in the way: the refusal changes from
    // -36 to -50, and that one comes from the block alone.
    unit.cycles(2);
    motion.setScalerParameterChangeBlock(true);
    EXPECT_EQ(failureOf([&] { motion.setPositionResolution(100.0); }).code, -50);
    motion.setScalerParameterChangeBlock(false);
    motion.setPositionResolution(100.0);
    EXPECT_EQ(motion.getPositionResolution(), 100.0);
}

TEST_F(DriveMotionAspectTest, MovementValuesAreResetOnlyWhileAnAxisHoldsTheDrive)
{
    ASSERT_GT(unit.enable(), 0);
    unit.aspect.setPositionFeedback(0);
    // A steady 364 increments per 1 ms cycle builds up a velocity, so that a later zero can only
    // come from a reset.
    for (std::int32_t step = 1; step <= 3; ++step) {
        motion.updateScaler(DeviceAPI::ReadingSpan::ofCycles(1, 0.001), 100u + static_cast<std::uint32_t>(step), step * 364);
    }
    const double velocity = motion.getScaledVelocityFeedback();
    ASSERT_GT(velocity, 0.0);
    // No axis is connected yet, so the call leaves the velocity untouched. The same call after
    // connectToAxis sets it to zero.
    unit.drive.resetDeviceScalerMovementValues();
    EXPECT_EQ(motion.getScaledVelocityFeedback(), velocity);

    NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    unit.drive.connectToAxis(&axis);
    unit.drive.resetDeviceScalerMovementValues();
    EXPECT_EQ(motion.getScaledVelocityFeedback(), 0.0);
}

} // namespace
