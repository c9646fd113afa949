/*
 * Runs an encoder device against a source whose readings, errors and resets the tests set by hand.
 * Each cycle passes the source's increments through the encoder to its motion aspect, which turns
 * them into scaled position, velocity and acceleration. New increments therefore show only after
 * an update with the next cycle number, while error and configuration state follow the source at
 * once. Where notices matter, a mocked axis is connected to hear of scaler changes and of the
 * deletion of the device.
 */
#include "DeviceAPI/Encoders/Encoder.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Encoders/EncoderException.hpp"
#include "DeviceAPI/Encoders/EncoderHardwareIf.hpp"
#include "DeviceAPI/Encoders/EncoderMotionAspect.hpp"
#include "../Drives/DriveTestSupport.hpp"
#include "Os/OsFacadeIf.hpp"
#include "fakes/FakeCallBackOfDeviceEvents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DriveTest::Failure;
using DriveTest::failureOf;
using DeviceAPI::WorkingMode;
using ResetState = DeviceAPI::PlcLibDefined::DeviceResetState;
using ::testing::NiceMock;

// A data source a test steers.
class TestSource : public EncoderHardwareIf {
public:
    // The throw comes before the return, so a failing read hands over nothing, even when new
    // increments were set just before it.
    std::int32_t getEncoderIncrements() override
    {
        if (throwOnRead) {
            throw DeviceAPI::DeviceApiException_SlaveToMasterData("Slave to master data is null");
        }
        return increments;
    }
    bool deliversPosition() const override { return delivers; }
    bool isInError() const override { return errorCode != 0; }
    // The code is kept as a plain int and cast here, so a test can set a bare number such as -54;
    // isInError reports any value but 0.
    DeviceAPI::DeviceApiResult::Type getEncoderErrorCode() const override
    {
        return static_cast<DeviceAPI::DeviceApiResult::Type>(errorCode);
    }
    // The hook runs while the error code is still set and before it is cleared, so a test can look
    // at the encoder at the very moment its source is being reset.
    void resetEncoder() override
    {
        ++resets;
        if (onReset) {
            onReset();
        }
        errorCode = 0;
    }
    void reactOnPlcResetCold() override { ++coldResets; }
    bool isConfigured() const override { return configured; }
    DeviceAPI::DeviceBuses::Type getBusType() const override { return DeviceAPI::DeviceBuses::SecondBus; }
    std::uint64_t getInstanceIdForLogging() const override { return 77; }
    bool isWrittenByThePlc() const override { return false; }

    std::int32_t increments = 0;
    bool throwOnRead = false;
    bool delivers = true;
    int errorCode = 0;
    bool configured = true;
    int resets = 0;
    int coldResets = 0;
    // Empty unless a test sets it; resetEncoder checks for that because calling an empty
    // std::function throws.
    std::function<void()> onReset;
};

class EncoderTest : public ::testing::Test {
protected:
    // The motion aspect needs a reference to the encoder, so it can be made and handed over only
    // once the encoder member exists.
    EncoderTest() { encoder.init(new DeviceAPI::Encoders::EncoderMotionAspect(encoder, os)); }

    // One cycle of 1 ms. The cycle number is raised before use, so the first update has number 1
    // and no two updates share one.
    void cycle(std::int32_t increments)
    {
        source.increments = increments;
        encoder.updateDeviceStatus(DeviceAPI::ReadingSpan::ofCycles(1, 0.001), ++cycleNumber);
    }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    // Declared before the encoder because members are built in this order and the encoder is given
    // the pointer. The tests keep the reference to steer the source and never delete it
    // themselves.
    TestSource& source = *new TestSource();
    DeviceAPI::Encoders::Encoder encoder{os, &source};
    std::uint32_t cycleNumber = 0;
};

TEST_F(EncoderTest, ANewEncoderIsAnActivatedUnenabledOnboardEncoder)
{
    EXPECT_EQ(encoder.getType(), 3);
    EXPECT_FALSE(encoder.isStatic());
    EXPECT_FALSE(encoder.isEnabled());
    EXPECT_EQ(encoder.getDesiredWorkingMode(), WorkingMode::Activated);
    EXPECT_EQ(encoder.getCurrentWorkingMode(), WorkingMode::Activated);
    EXPECT_EQ(encoder.getName(), "OnboardEncoder");
    EXPECT_EQ(encoder.readPositionFeedbackValue(), 0);
    // The casts select the same base part of the object as the getter returns; with several bases
    // its address need not be that of the encoder itself.
    EXPECT_EQ(encoder.getEncoder(), static_cast<DeviceAPI::Encoders::EncoderIf*>(&encoder));
    EXPECT_EQ(encoder.getAxisSpecificDevice(), static_cast<DeviceAPI::AxisSpecificDeviceIf*>(&encoder));
    EXPECT_EQ(encoder.getBusAspect(), nullptr);
    EXPECT_EQ(encoder.getDrive(), nullptr);
    EXPECT_FALSE(encoder.hasCyclicControl());
    EXPECT_EQ(encoder.getBusType(), DeviceAPI::DeviceBuses::SecondBus);
    EXPECT_EQ(encoder.getInstanceIdForLogging(), 77u);
    EXPECT_EQ(encoder.getDeviceCommunicationState(), 0u);
}

TEST_F(EncoderTest, ItsWorkingModeCannotBeChanged)
{
    // Even Activated, the mode the encoder already has, is refused: the setter does not let an
    // equal value pass.
    for (const WorkingMode::type mode : {WorkingMode::Simulated, WorkingMode::Activated}) {
        EXPECT_EQ(failureOf([&] { encoder.setDesiredWorkingMode(mode); }),
                  (Failure{-66, "Working mode for Encoders is not changeable"}));
    }
    EXPECT_EQ(encoder.getDesiredWorkingMode(), WorkingMode::Activated);
}

TEST_F(EncoderTest, TheIncrementsOfEachCycleBecomeScaledFeedback)
{
    // One turn is 131072 increments or 360 units. 728 increments give 728 * 360 / 131072, about
    // 1.9995 units; the last step of 364 in 1 ms gives about 0.99976 / 0.001, or 999.76 units per
    // second.
    cycle(0);
    cycle(364);
    cycle(728);
    EXPECT_EQ(encoder.readPositionFeedbackValue(), 728);
    EXPECT_NEAR(encoder.getScaledPositionFeedback(), 728 * 360.0 / 131072.0, 1e-9);
    EXPECT_NEAR(encoder.getScaledVelocityFeedback(), 364 * 360.0 / 131072.0 / 0.001, 1e-6);
    EXPECT_NEAR(encoder.getActualPosition(), 728 * 360.0 / 131072.0, 1e-9) << "no bus: always actual values";
}

// A source that has no position yet gives a stand-in (0); the first it delivers is where the
// encoder stands: no velocity from the jump, and a filter that starts from it rather than
// averaging the jump in over its window.
TEST_F(EncoderTest, TheFirstPositionASourceDeliversIsNoMovement)
{
    for (const std::uint32_t window : {1u, 4u}) {
        SCOPED_TRACE(::testing::Message() << "filter window " << window);
        // Each window size gets its own source and encoder, so no position from the earlier pass
        // counts as a previous one.
        TestSource& fresh = *new TestSource();
        DeviceAPI::Encoders::Encoder device{os, &fresh};
        device.init(new DeviceAPI::Encoders::EncoderMotionAspect(device, os));
        device.getMotionAspect()->setFilterWindowSize(window);
        const auto update = [&](std::int32_t increments) {
            fresh.increments = increments;
            device.updateDeviceStatus(DeviceAPI::ReadingSpan::ofCycles(1, 0.001), ++cycleNumber);
        };
        fresh.delivers = false;
        update(0);
        update(0);
        EXPECT_FALSE(device.deliversPosition());
        fresh.delivers = true;
        update(90000);
        EXPECT_TRUE(device.deliversPosition());
        EXPECT_NEAR(device.getScaledPositionFeedback(), 90000 * 360.0 / 131072.0, 1e-9);
        EXPECT_EQ(device.getScaledVelocityFeedback(), 0.0);
        EXPECT_EQ(device.getScaledAccelerationFeedback(), 0.0);
        // Eight steps are more than the longest window, so the start position has left the filter
        // and only the even ramp is averaged.
        for (int i = 1; i <= 8; ++i) {
            update(90000 + 364 * i);
        }
        // On an even ramp the average lags by half of (window - 1) steps. For window 4 the last
        // four steps are 5 to 8 with a mean of 6.5, so the position is 90000 + 2366 = 92366
        // increments, 546 behind the newest. For window 1 the lag is zero.
        EXPECT_NEAR(device.getScaledPositionFeedback(), (90000 + 364 * 8 - 364 * (window - 1) / 2.0) * 360.0 / 131072.0,
                    1e-9);
        // The lag is constant on an even ramp, so the velocity is the same for both windows.
        EXPECT_NEAR(device.getScaledVelocityFeedback(), 364 * 360.0 / 131072.0 / 0.001, 1e-6);
    }
}

TEST_F(EncoderTest, AThrowingSourceLeavesTheValuesOfTheLastCycleAndTheCycleGoesOn)
{
    cycle(0);
    cycle(364);
    const double position = encoder.getScaledPositionFeedback();
    const double velocity = encoder.getScaledVelocityFeedback();
    source.throwOnRead = true;
    // The source holds 5000 here, but its read throws first. Both the raw value and the scaled
    // feedback must stay at those of the 364 cycle.
    EXPECT_NO_THROW(cycle(5000));
    EXPECT_EQ(encoder.getScaledPositionFeedback(), position);
    EXPECT_EQ(encoder.getScaledVelocityFeedback(), velocity);
    EXPECT_EQ(encoder.readPositionFeedbackValue(), 364);
    source.throwOnRead = false;
    // The next good read is taken up as usual; the failed cycle leaves no lasting error behind.
    cycle(728);
    EXPECT_EQ(encoder.readPositionFeedbackValue(), 728);
}

TEST_F(EncoderTest, AnErrorIsLostCommunicationUntilTheSourceIsReset)
{
    NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    encoder.connectToAxis(&axis);
    cycle(1000);
    // Without an error the reset counts as done, and startReset does not even reach the source.
    EXPECT_EQ(encoder.checkAndExecuteDeviceReset(), ResetState::Done);
    encoder.startReset();
    EXPECT_EQ(source.resets, 0) << "no error, nothing to reset";

    // No cycle runs after this line: the checks below hold at once because the encoder asks its
    // source for the error. The communication state goes from 0 to 2, and a reset check reports
    // Failed until the source is reset.
    source.errorCode = -54;
    EXPECT_TRUE(encoder.getError());
    EXPECT_EQ(encoder.getDeviceCommunicationState(), 2u);
    EXPECT_TRUE(encoder.isCommunicationToDeviceLost());
    EXPECT_EQ(encoder.checkAndExecuteDeviceReset(), ResetState::Failed);
    try {
        encoder.throwExceptionOnDeviceError();
        ADD_FAILURE() << "no exception";
    } catch (const DeviceAPI::Encoders::EncoderException& e) {
        EXPECT_EQ(e.getResultCode(), -54);
        EXPECT_STREQ(e.what(), "Error on encoder detected!");
    }

    // The axis hears first, then the scaler and the source are reset.
    ::testing::Sequence order;
    EXPECT_CALL(axis, noticeScalerParameterChanged()).InSequence(order);
    bool scalerWasReset = false;
    // Before the reset the position is 1000 * 360 / 131072, about 2.75, so a zero seen from inside
    // the source's reset means that the scaler was reset earlier.
    source.onReset = [&] { scalerWasReset = encoder.getScaledPositionFeedback() == 0.0; };
    encoder.startReset();
    EXPECT_EQ(source.resets, 1);
    EXPECT_TRUE(scalerWasReset);
    EXPECT_EQ(encoder.readPositionFeedbackValue(), 1000) << "until the next cycle reads";
    EXPECT_EQ(encoder.checkAndExecuteDeviceReset(), ResetState::Done);
    EXPECT_NO_THROW(encoder.throwExceptionOnDeviceError());
    EXPECT_FALSE(encoder.isCommunicationToDeviceLost());
}

TEST_F(EncoderTest, AConnectedAxisIsForgottenOnDisconnection)
{
    NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    encoder.connectToAxis(&axis);
    EXPECT_TRUE(encoder.isConnectedToAxis());
    encoder.disconnectFromAxis();
    EXPECT_FALSE(encoder.isConnectedToAxis());
    EXPECT_CALL(axis, noticeScalerParameterChanged()).Times(0);
    EXPECT_CALL(axis, noticeDeviceWillBeDeleted(::testing::_)).Times(0);
    // Both calls would reach a connected axis: a changed resolution as a scaler notice, the other
    // as a deletion notice. The mock accepts neither after the disconnection.
    encoder.getMotionAspect()->setPositionResolution(100.0);
    encoder.getMotionAspect()->informAxisAboutDeviceDeletion();
}

TEST_F(EncoderTest, TheConfigurationSetsOnlyValuesOfTwoOrMore)
{
    DeviceAPI::MotionAspectIf& motion = *encoder.getMotionAspect();
    motion.setScalerParameterChangeBlock(true);
    // Values of 0 and 1 leave the setting as it is, so the default of 131072 survives both calls.
    // The two arguments are judged separately: (4096, 0) sets the resolution alone, and (0, 65536)
    // only the range of the counter.
    encoder.initializeEncoderConfiguration(0, 0);
    encoder.initializeEncoderConfiguration(1, 1);
    EXPECT_EQ(motion.getIncrementResolution(), 131072.0);
    encoder.initializeEncoderConfiguration(4096, 0);
    EXPECT_EQ(motion.getIncrementResolution(), 4096.0) << "the block does not apply";

    encoder.initializeEncoderConfiguration(0, 65536);
    EXPECT_EQ(motion.getIncrementResolution(), 4096.0);
    cycle(65000);
    const double before = encoder.getScaledPositionFeedback();
    // From 65000 to 100 the raw difference is -64900. With a counter of 65536 it is read as 536
    // steps up to the wrap and 100 after it, so 636 forward, or about 55.9 units.
    cycle(100);
    EXPECT_NEAR(encoder.getScaledPositionFeedback() - before, 636 * 360.0 / 4096.0, 1e-9)
        << "a wrap of the 65536 counter";
}

TEST_F(EncoderTest, TheColdResetGoesToTheSource)
{
    encoder.reactOnPlcResetCold();
    EXPECT_EQ(source.coldResets, 1);
    // Readiness follows the configured flag of the source and changes with it without a cycle in
    // between.
    EXPECT_TRUE(encoder.isReadyToOperate());
    source.configured = false;
    EXPECT_FALSE(encoder.isReadyToOperate());
}

} // namespace
