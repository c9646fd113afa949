/*
 * Holds what devices have in common: name, diagnostics, working mode, deletion mark and checked
 * access to actual motion values. Many methods are neutral defaults that derived classes override,
 * as a device on a bus does. The aspect pointers used here may be null, and each use tests for
 * that. A working mode is first requested and takes effect only when it is adapted.
 */
#include "DeviceAPI/Device.hpp"

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Util/Trace.hpp"

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

// What the bus aspect reports outside the communication phases.
constexpr std::uint32_t OutsideCommunicationPhases = 4;

} // namespace

// The logger is given the publisher's raw pointer. Members are initialised in the order of their
// declaration, so the publisher must stay declared before the logger.
Device::Device()
    : diagnosticPublisher(std::make_unique<Diagnostic::DiagnosticPublisher>()),
      diagnosticLogger(std::make_unique<Diagnostic::DiagnosticLogger>(diagnosticPublisher.get()))
{
}

// The logger goes before the publisher it publishes through.
Device::~Device() = default;

std::string Device::getName() const { return name; }

void Device::setName(const std::string& newName)
{
    if (&newName != &name) {
        name = newName;
    }
}

void Device::setDiagnosticComponentId(std::uint32_t componentId)
{
    diagnosticLogger->setDictionaryId(1, 0);
    diagnosticLogger->setExternalSourceComponentId(componentId);
}

void Device::setDeviceInformation(const std::string&, std::uint16_t, bool) {}

void Device::controlDevice(ReadingSpan, std::uint32_t) {}

void Device::updateDeviceStatus(ReadingSpan, std::uint32_t) {}

std::int32_t Device::getType() const { return PlainDevice; }

DeviceBuses::Type Device::getBusType() const { return DeviceBuses::NoBus; }

std::uint64_t Device::getInstanceIdForLogging() const { return 0; }

void Device::initializeInstanceIdForLogging() {}

void Device::cleanInstanceIdForLogging() {}

bool Device::isStatic() const { return isStaticDevice; }

// Records a wish only: getCurrentWorkingMode keeps its old answer until adaptWorkingMode runs.
void Device::setDesiredWorkingMode(WorkingMode::type mode) { desiredWorkingMode.store(mode); }

WorkingMode::type Device::getDesiredWorkingMode() const { return desiredWorkingMode.load(); }

WorkingMode::type Device::getCurrentWorkingMode() const { return currentWorkingMode.load(); }

// The desired mode is left alone, so the next adaptWorkingMode brings it back into force.
void Device::resetCurrentWorkingMode() { currentWorkingMode.store(WorkingMode::Simulated); }

void Device::adaptWorkingMode()
{
    // Read once, so that the traced and the stored mode agree even if another task changes the
    // desired mode in between.
    const WorkingMode::type mode = desiredWorkingMode.load();
    ZV_TRACE_DEBUG(TraceInstance) << ">>> Adapting working mode to :" << static_cast<unsigned int>(mode);
    currentWorkingMode.store(mode);
}

// Sets a flag and deletes nothing itself. A static device is refused before the flag is touched.
void Device::markForDeletion()
{
    if (isStatic()) {
        throw DeviceApiException(DeviceApiResult::StaticDeviceNotDeletable, "cannot delete static device");
    }
    markedForDelete.store(true);
}

// The way to mark a static device: it skips the check that makes markForDeletion throw.
void Device::prepareStaticDeviceForDelete() { markedForDelete.store(true); }

bool Device::isDeviceMarkedForDelete() const { return markedForDelete.load(); }

// The flag is set even when there is no aspect, so later calls do nothing. It must run while the
// aspect still exists, which for a bus device means before its destructor body.
void Device::letGoOfPlcRequestsOnce() noexcept
{
    if (!plcRequestsLetGo && asyncBusCommunicationAspect != nullptr) {
        asyncBusCommunicationAspect->letGoOfPlcRequests();
    }
    plcRequestsLetGo = true;
}

Diagnostic::DiagnosticLogger* Device::getDiagLogger() { return diagnosticLogger.get(); }

// Answers by throwing; a plain return means actual values may be read. A device without a bus
// aspect passes at once, even in simulated mode. The bus is tested before the mode, so a simulated
// device on a bus that is not operational reports the bus.
void Device::isBusInOperationNotLeavingAndWorkingModeNotSimulated() const
{
    if (busAspect == nullptr) {
        return;
    }
    if (!busAspect->isBusOperationalAndNoPendingRequestToLeave()) {
        throw DeviceApiException_BusIsNotOperational("BusIsNotOperational");
    }
    if (currentWorkingMode.load() == WorkingMode::Simulated) {
        throw DeviceApiException_NoActualValuesWithSimulatedDrive("No actual values for simulated drive!");
    }
}

double Device::getActualVelocity() const
{
    // Checked before the motion aspect, so a device that fails both tests reports the bus or mode
    // error.
    isBusInOperationNotLeavingAndWorkingModeNotSimulated();
    if (motionAspect == nullptr) {
        throw DeviceApiException_DeviceNotAssociatedWithMotion("Device has no motion aspect");
    }
    return motionAspect->getScaledVelocityFeedback();
}

double Device::getActualPosition() const
{
    isBusInOperationNotLeavingAndWorkingModeNotSimulated();
    if (motionAspect == nullptr) {
        throw DeviceApiException_DeviceNotAssociatedWithMotion("Device has no motion aspect");
    }
    return motionAspect->getScaledPositionFeedbackInLimits();
}

std::uint32_t Device::getDeviceCommunicationState() const { return OutsideCommunicationPhases; }

} // namespace DeviceAPI
