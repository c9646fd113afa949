/*
 * Connects an encoder to the inherited scaling code: the raw position comes from the encoder,
 * while its settings and resets change the scaler under the axis lock.
 */
#include "DeviceAPI/Encoders/EncoderMotionAspect.hpp"

#include "DeviceAPI/Encoders/Encoder.hpp"
#include "DeviceAPI/Encoders/EncoderHardwareIf.hpp"

namespace DeviceAPI::Encoders {

EncoderMotionAspect::EncoderMotionAspect(Encoder& ownEncoder, Os::OsFacadeIf& os)
    : AbstractMotionAspect(static_cast<AxisSpecificDeviceIf&>(ownEncoder), os), encoder(ownEncoder)
{
}

std::int32_t EncoderMotionAspect::readPositionFeedbackValue() const { return encoder.readPositionFeedbackValue(); }

void EncoderMotionAspect::resetScalerForCleanConnection()
{
    AxisLock lock(*this);
    scaler().resetMovementValuesForEncoderReset();
    lock.give();
}

void EncoderMotionAspect::startReset(EncoderHardwareIf* dataSource)
{
    // The axis is told before the lock is taken and before any scaler value changes.
    noticeScalerParameterChanged();
    AxisLock lock(*this);
    // Takes the axis lock again while it is held here, so the lock has to allow nesting.
    resetScalerForCleanConnection();
    if (dataSource != nullptr) {
        dataSource->resetEncoder();
    }
    lock.give();
}

void EncoderMotionAspect::initializeEncoderConfiguration(unsigned int incrementResolution,
                                                         unsigned int incrementalRange)
{
    if (incrementResolution >= 2) {
        AxisLock lock(*this);
        scaler().setIncrementResolution(static_cast<double>(incrementResolution));
        lock.give();
    }
    // Each setting has its own lock, so a motion cycle can run between the two changes.
    if (incrementalRange >= 2) {
        AxisLock lock(*this);
        scaler().setIncrementalRange(incrementalRange);
        lock.give();
    }
}

} // namespace DeviceAPI::Encoders
