/*
 * Passes a device's bus matters on to the bus aspect it owns. The constructor hands that one
 * aspect object to the base class under several interfaces, so the shared Device code can reach it
 * as well. Working mode changes are made in the base first and then copied to the aspect. Without
 * an aspect the forwarding calls do no more than the base part, and the queries answer with fixed
 * values.
 */
#include "DeviceAPI/BusDevice.hpp"

#include "DeviceAPI/DeviceBusAspectIf.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "Util/Trace.hpp"

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

// What a device reports without an aspect: outside the communication phases.
constexpr std::uint32_t OutsideCommunicationPhases = 4;

} // namespace

BusDevice::BusDevice(DeviceBusAspectIf* aspect) : deviceBusAspect(aspect)
{
    if (aspect != nullptr) {
        busAspect = aspect;
        asyncBusCommunicationAspect = aspect;
        // The cast gives null for an aspect that does not implement the safety interface, so a
        // user of this pointer must test it.
        openSafetyAspect = dynamic_cast<OpenSafety::OpenSafetyAspectIf*>(aspect);
    }
}

BusDevice::~BusDevice()
{
    ZV_TRACE_DEBUG(TraceInstance) << ">>>Deleting device " << static_cast<const void*>(this);
    // The base's aspect pointers name this same object. The base destructor runs after this body
    // and must not use them.
    delete deviceBusAspect;
    ZV_TRACE_DEBUG(TraceInstance) << "<<<Deleting device ";
}

void BusDevice::setDiagnosticComponentId(std::uint32_t componentId)
{
    Device::setDiagnosticComponentId(componentId);
    if (deviceBusAspect != nullptr) {
        deviceBusAspect->setDiagnosticComponentId(componentId);
    }
}

void BusDevice::setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check)
{
    if (deviceBusAspect != nullptr) {
        deviceBusAspect->setDeviceInformation(vendorDeviceId, vendorCode, check);
    }
}

void BusDevice::updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber)
{
    if (deviceBusAspect != nullptr) {
        deviceBusAspect->updateDeviceStatus(span, cycleNumber);
    }
}

DeviceBuses::Type BusDevice::getBusType() const
{
    return busAspect != nullptr ? busAspect->getBusType() : DeviceBuses::NoBus;
}

std::uint64_t BusDevice::getInstanceIdForLogging() const { return instanceIdForLogging.load(); }

void BusDevice::initializeInstanceIdForLogging()
{
    if (deviceBusAspect != nullptr &&
        deviceBusAspect->getPhysicalSlaveConnectionState() == BusAspectIf::PhysicalSlaveConnected) {
        instanceIdForLogging.store(deviceBusAspect->getTopologicalAddressNoThrow().getAsUint32());
    }
}

// Back to 0, the value held before a first slave was bound and the one a plain Device reports.
void BusDevice::cleanInstanceIdForLogging() { instanceIdForLogging.store(0); }

void BusDevice::resetCurrentWorkingMode()
{
    // The base goes first so that getCurrentWorkingMode already returns Simulated below; in
    // reverse order the aspect would be given the mode from before the reset.
    Device::resetCurrentWorkingMode();
    if (deviceBusAspect != nullptr) {
        deviceBusAspect->setCurrentWorkingMode(getCurrentWorkingMode());
    }
}

void BusDevice::adaptWorkingMode()
{
    Device::adaptWorkingMode();
    if (deviceBusAspect != nullptr) {
        deviceBusAspect->setCurrentWorkingMode(getCurrentWorkingMode());
    }
}

void BusDevice::resetDeviceControl() {}

void BusDevice::reactOnPlcResetCold() {}

std::uint32_t BusDevice::getDeviceCommunicationState() const
{
    return busAspect != nullptr ? busAspect->getDeviceCommunicationState() : OutsideCommunicationPhases;
}

} // namespace DeviceAPI
