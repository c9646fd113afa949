#pragma once

#include "DeviceAPI/DeviceIf.hpp"

class EncoderHardwareIf;

namespace DeviceAPI::Encoders {

// An encoder as the PLC program reaches it by its device handle.
class EncoderIf : public virtual DeviceIf {
public:
    ~EncoderIf() override = default;

    // A value of 0 or 1 leaves that setting as it was.
    virtual void initializeEncoderConfiguration(unsigned int incrementResolution, unsigned int incrementalRange) = 0;
    // The encoder's data source.
    virtual EncoderHardwareIf* getEncoderHardwareIf() = 0;
};

} // namespace DeviceAPI::Encoders
