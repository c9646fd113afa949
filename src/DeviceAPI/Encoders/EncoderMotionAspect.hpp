#pragma once

#include "DeviceAPI/AbstractMotionAspect.hpp"

class EncoderHardwareIf;

namespace DeviceAPI::Encoders {

class Encoder;

// The motion aspect of an encoder: its raw position is the increments the encoder read in
// the last cycle. It adds the encoder's part of a reset after an error and the encoder's
// resolution and counting range, which the PLC sets when it configures the encoder.
class EncoderMotionAspect : public AbstractMotionAspect {
public:
    // The encoder owns the aspect.
    EncoderMotionAspect(Encoder& encoder, Os::OsFacadeIf& os);
    ~EncoderMotionAspect() override = default;

    std::int32_t readPositionFeedbackValue() const override;
    // Forgets the movement and the position of the old connection.
    void resetScalerForCleanConnection() override;

    // Tells the axis, then under the axis lock resets the scaler and the data source.
    virtual void startReset(EncoderHardwareIf* dataSource);
    // Each value only when it is 2 or more; the scaler change block does not apply.
    virtual void initializeEncoderConfiguration(unsigned int incrementResolution, unsigned int incrementalRange);

private:
    Encoder& encoder;
};

} // namespace DeviceAPI::Encoders
