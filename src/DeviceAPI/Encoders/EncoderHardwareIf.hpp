#pragma once

#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceBuses.hpp"

#include <cstdint>

// Where an encoder's raw position comes from: the cyclic data of another bus device, or PLC
// code answering a runtime event. A data source starts unconfigured and is configured by
// its own initializeCommunication.
class EncoderHardwareIf {
public:
    virtual ~EncoderHardwareIf() = default;

    // Once per motion cycle: the raw position in increments.
    virtual std::int32_t getEncoderIncrements() = 0;
    // The increments the last getEncoderIncrements gave are the source's own, not the
    // stand-in it gives before it has any.
    virtual bool deliversPosition() const = 0;
    virtual bool isInError() const = 0;
    // 0 without an error, else a negative device-layer result code.
    virtual DeviceAPI::DeviceApiResult::Type getEncoderErrorCode() const = 0;
    virtual void resetEncoder() = 0;
    virtual void reactOnPlcResetCold() = 0;
    virtual bool isConfigured() const = 0;
    virtual DeviceAPI::DeviceBuses::Type getBusType() const = 0;
    virtual std::uint64_t getInstanceIdForLogging() const = 0;
    // The PLC writes the increments, once a motion cycle: they move by its writes, not by the
    // bus's cycles.
    virtual bool isWrittenByThePlc() const = 0;
};
