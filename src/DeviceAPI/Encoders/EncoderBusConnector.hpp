#pragma once

#include "DeviceAPI/Encoders/EncoderHardwareIf.hpp"

#include <atomic>
#include <cstdint>

namespace DeviceAPI {
class BusAspectIf;
class DeviceFacadeIf;
class DeviceIf;
} // namespace DeviceAPI

namespace DeviceAPI::Encoders {

// The data source of an encoder fed by a bus device: the increments are a 32-bit value in
// the cyclic data that the partner bus device sends to the master. While the bus is not
// operational, is about to leave operation, or the partner is simulated, the last value
// read is held.
//
// The PLC's tasks configure it while the motion task reads it; the partner's aspect is
// published last, so the motion task never sees it without its mapping.
class EncoderBusConnector : public virtual EncoderHardwareIf {
public:
    EncoderBusConnector() = default;
    ~EncoderBusConnector() override = default;
    EncoderBusConnector(const EncoderBusConnector&) = delete;
    EncoderBusConnector& operator=(const EncoderBusConnector&) = delete;

    std::int32_t getEncoderIncrements() override;
    // Once a value has been read from the partner it is configured with: a value held since
    // (the bus not operational) is still its own. Not after a cold reset, its partner's
    // deletion or a new configuration, until it has read again.
    bool deliversPosition() const override;
    bool isInError() const override;
    // EncoderCommunicationError while in error.
    DeviceApiResult::Type getEncoderErrorCode() const override;
    void resetEncoder() override;
    // Unconfigured again; the last value read is kept, but delivers no position.
    void reactOnPlcResetCold() override;
    bool isConfigured() const override;
    DeviceBuses::Type getBusType() const override;
    // The partner's id with the parameter id in the upper 32 bits; 0 without a partner.
    std::uint64_t getInstanceIdForLogging() const override;
    bool isWrittenByThePlc() const override { return false; }

    // Maps the partner's parameter into the master's cyclic data (slave to master) and
    // takes the partner. A second configuration with another partner is refused.
    virtual void initializeCommunication(std::uint32_t partnerDeviceHandle, DeviceFacadeIf& facade,
                                         std::uint32_t parameterId, std::uint32_t dataLength);
    // EncoderException_InvalidBusDevice for no aspect, EncoderException_AlreadyConfigured
    // for another partner than the configured one.
    void throwExceptionIfInitializationNotPossible(BusAspectIf* aspect) const;
    void updateDeviceConnectionStatus();
    // The partner with that aspect is about to be destroyed: forget it, as after a cold
    // reset. Another partner is kept.
    void forgetPartner(const BusAspectIf* partnerAspect);

private:
    void updateDeviceConnectionStatus(BusAspectIf* aspect);

    std::atomic<BusAspectIf*> busAspect{nullptr};
    std::atomic<DeviceIf*> partnerDevice{nullptr};
    std::atomic<std::uint32_t> parameterId{0};
    std::atomic<std::uint32_t> mappingPosition{0};
    std::atomic<std::uint32_t> dataLength{0};
    std::atomic<std::int32_t> lastIncrements{0};
    std::atomic<bool> read{false};
    // Only the motion task uses it.
    bool communicationUp = false;
    std::atomic<bool> inError{false};
};

} // namespace DeviceAPI::Encoders
