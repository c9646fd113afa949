/*
 * Reads an encoder's increments from the cyclic data of a partner bus device.
 * initializeCommunication checks the partner, maps its parameter and publishes its aspect; from
 * then on getEncoderIncrements checks the connection in each call and either reads a new value or
 * repeats the last one. An error stays latched until resetEncoder, a new configuration or a cold
 * reset clears it, even if communication recovers by itself.
 */
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/Encoders/EncoderException.hpp"
#include "Util/Trace.hpp"

namespace DeviceAPI::Encoders {

namespace {

constexpr int TraceInstance = 4;

// The partner's device communication state that is a communication error.
constexpr std::uint32_t CommunicationFailure = 2;

} // namespace

// The guards keep the partner from being destroyed until its aspect is published, after
// which its deletion makes this source forget it.
void EncoderBusConnector::initializeCommunication(std::uint32_t partnerDeviceHandle, DeviceFacadeIf& facade,
                                                  std::uint32_t id, std::uint32_t length)
{
    try {
        const DeviceUseGuard<BusAspectIf> aspect = facade.getBusAspectByHandle(partnerDeviceHandle);
        // Checked before anything is mapped or stored. A refused partner or a failing mapping
        // therefore leaves an existing configuration and its error state as they were.
        throwExceptionIfInitializationNotPossible(aspect.get());
        const DeviceUseGuard<DeviceIf> partner = facade.getDeviceByHandle(partnerDeviceHandle);
        const std::uint32_t position = aspect->mapBusSpecificParameterIdToMasterCyclicConfiguration(
            MasterCommunicationType::DeviceToMaster, id, length);
        // Configured anew, it has read nothing of it yet: what it holds is no position of
        // this configuration.
        read = false;
        partnerDevice = partner.get();
        mappingPosition = position;
        parameterId = id;
        dataLength = length;
        inError = false;
        busAspect = aspect.get();
    } catch (const Util::Exception& e) {
        ZV_TRACE_WARNING(TraceInstance) << "InitCommunication failed: " << e.what();
        throw;
    }
}

void EncoderBusConnector::throwExceptionIfInitializationNotPossible(BusAspectIf* aspect) const
{
    if (aspect == nullptr) {
        throw EncoderException_InvalidBusDevice("Partner Device is not a BusDevice");
    }
    const BusAspectIf* const configured = busAspect.load();
    // The same partner may be configured again, for instance with another parameter. A different
    // one is accepted only after a cold reset or forgetPartner has cleared the aspect.
    if (configured != nullptr && configured != aspect) {
        throw EncoderException_AlreadyConfigured("EncoderFedByBusDevice was already configured");
    }
}

void EncoderBusConnector::updateDeviceConnectionStatus() { updateDeviceConnectionStatus(busAspect.load()); }

void EncoderBusConnector::updateDeviceConnectionStatus(BusAspectIf* aspect)
{
    // Having no partner is not an error: the connection merely counts as down.
    if (aspect == nullptr) {
        communicationUp = false;
        return;
    }
    if (aspect->getDeviceCommunicationState() == CommunicationFailure) {
        ZV_TRACE_WARNING(TraceInstance) << "Error code generated!";
        inError = true;
    }
    communicationUp =
        aspect->isBusOperationalAndNoPendingRequestToLeave() && aspect->getCurrentWorkingMode() == WorkingMode::Activated;
}

std::int32_t EncoderBusConnector::getEncoderIncrements()
{
    // Loaded once, so that the connection check and the read below use the same aspect even if a
    // PLC task clears the member in between.
    BusAspectIf* const aspect = busAspect.load();
    updateDeviceConnectionStatus(aspect);
    if (!communicationUp) {
        // A normal return, not a failure, so the caller sees an unchanged position; before any
        // read it is 0. Only deliversPosition tells such a 0 from a real one.
        return lastIncrements.load();
    }
    std::uint32_t value = 0;
    try {
        aspect->readCyclicMappedBusParameterData(mappingPosition.load(), value);
    } catch (const DeviceApiException& e) {
        inError = true;
        ZV_TRACE_WARNING(TraceInstance) << "readCyclicMappedBusParameterData failed: " << e.what();
        throw;
    }
    // The 32 bits are taken as a signed number: 0xFFFFFFFF becomes -1, one increment below 0.
    const auto increments = static_cast<std::int32_t>(value);
    lastIncrements = increments;
    read = true;
    return increments;
}

bool EncoderBusConnector::deliversPosition() const { return read.load(); }

bool EncoderBusConnector::isInError() const { return inError.load(); }

DeviceApiResult::Type EncoderBusConnector::getEncoderErrorCode() const
{
    if (inError.load()) {
        ZV_TRACE_WARNING(TraceInstance) << "Error code passed!";
        return DeviceApiResult::EncoderCommunicationError;
    }
    return DeviceApiResult::Success;
}

// Clears only the latch. If the partner still reports the communication failure, the next
// connection check sets it again.
void EncoderBusConnector::resetEncoder() { inError = false; }

void EncoderBusConnector::reactOnPlcResetCold()
{
    // The mapping and the parameter id keep their old values, which is harmless because they are
    // used only while a partner is set.
    inError = false;
    busAspect = nullptr;
    partnerDevice = nullptr;
    // The value it holds is still there, but no partner's position any more.
    read = false;
}

void EncoderBusConnector::forgetPartner(const BusAspectIf* partnerAspect)
{
    // The null check matters for an unconfigured source: its own aspect is null too, so a null
    // argument would match and reset it.
    if (partnerAspect != nullptr && busAspect.load() == partnerAspect) {
        reactOnPlcResetCold();
    }
}

bool EncoderBusConnector::isConfigured() const { return busAspect.load() != nullptr; }

DeviceBuses::Type EncoderBusConnector::getBusType() const
{
    const BusAspectIf* const aspect = busAspect.load();
    return aspect != nullptr ? aspect->getBusType() : DeviceBuses::NoBus;
}

std::uint64_t EncoderBusConnector::getInstanceIdForLogging() const
{
    const DeviceIf* const partner = partnerDevice.load();
    if (partner == nullptr) {
        return 0;
    }
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Parameter id 5
    // with partner id 7 gives 0x0000000500000007; the two stay apart only if the partner's id fits
    // in the lower 32 bits.
    return partner->getInstanceIdForLogging() | (static_cast<std::uint64_t>(parameterId.load()) << 32);
}

} // namespace DeviceAPI::Encoders
