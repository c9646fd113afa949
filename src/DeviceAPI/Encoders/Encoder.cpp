/*
 * Joins a data source, which supplies raw increments, with a motion aspect, which scales them.
 * Each updateDeviceStatus reads the source, keeps the raw value in an atomic and feeds the scaler
 * under the data lock; the scaled getters and the homing calls then forward to the motion aspect.
 * Questions about errors, bus and configuration go to the source instead. The source is there from
 * construction, but the motion aspect arrives with init, and until then every call that needs it
 * throws, except the cyclic update, which traces the failure and carries on.
 */
#include "DeviceAPI/Encoders/Encoder.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Encoders/EncoderException.hpp"
#include "DeviceAPI/Encoders/EncoderHardwareIf.hpp"
#include "DeviceAPI/Encoders/EncoderMotionAspect.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace DeviceAPI::Encoders {

namespace {

constexpr int TraceInstance = 4;

// Of getDeviceCommunicationState.
constexpr std::uint32_t Communicating = 0;
constexpr std::uint32_t CommunicationFailure = 2;

} // namespace

Encoder::Encoder(Os::OsFacadeIf& osFacade, EncoderHardwareIf* source)
    : os(osFacade), dataLock(osFacade.createMutex("Encoder data lock")), hardware(source)
{
    ZV_TRACE_DEBUG(TraceInstance) << ">>>Encoder Constructor - " << static_cast<const void*>(this);
    setName("OnboardEncoder");
    // These inherited pointers refer to this same object under its other interfaces; they own
    // nothing and must not be deleted.
    axisSpecificDevice = this;
    encoder = this;
    ZV_TRACE_DEBUG(TraceInstance) << "<<<Encoder Constructor";
}

Encoder::~Encoder()
{
    ZV_TRACE_DEBUG(TraceInstance) << ">>> Encoder destructor - " << static_cast<const void*>(this);
    delete hardware;
    if (dataLock != nullptr) {
        os.deleteMutex(dataLock);
    }
    // The inherited motionAspect points to this same object, so it is deleted through this pointer
    // alone. Without a preceding init it is null, and the delete does nothing.
    delete encoderMotionAspect;
    ZV_TRACE_DEBUG(TraceInstance) << "<<< Encoder destructor";
}

void Encoder::init(EncoderMotionAspect* motionOfEncoder)
{
    // The same object is kept twice: here with its encoder-specific type for motion(), and below
    // in the inherited pointer.
    encoderMotionAspect = motionOfEncoder;
    motionAspect = motionOfEncoder;
}

// The one way to the motion aspect for all forwarding methods, so a call before init ends in an
// exception and not in a null dereference.
EncoderMotionAspect& Encoder::motion() const
{
    if (encoderMotionAspect == nullptr) {
        throw DeviceApiException_DeviceNotAssociatedWithMotion("Device has no motion aspect");
    }
    return *encoderMotionAspect;
}

std::int32_t Encoder::readPositionFeedbackValue() const { return rawIncrements.load(); }

void Encoder::lockCyclicDataPointer()
{
    // A mutex that was never created counts as a failed take. The operating system wrapper reports
    // success as 0, so any other result throws, and the caller then does not hold the lock.
    if (dataLock == nullptr || dataLock->take() != 0) {
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "lock cyclic data");
    }
}

void Encoder::unlockCyclicDataPointer()
{
    if (dataLock == nullptr || dataLock->give() != 0) {
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "unlock cyclic data");
    }
}

void Encoder::controlDevice(ReadingSpan, std::uint32_t) {}

void Encoder::updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber)
{
    // Remembers whether the lock was really taken, because the catch blocks are also reached when
    // reading the source or taking the lock fails, and then there is nothing to give back.
    bool locked = false;
    try {
        // The increments must be read before deliversPosition is asked: a source such as
        // EncoderBusConnector sets its answer during the read. In the other order the first real
        // position would count as delivered only one cycle later.
        const std::int32_t increments = hardware->getEncoderIncrements();
        const bool delivers = hardware->deliversPosition();
        // Stored before the lock is taken, so readPositionFeedbackValue has the new value even if
        // the lock or the scaler fails. If the read itself throws, the old value stays.
        rawIncrements = increments;
        lockCyclicDataPointer();
        locked = true;
        if (delivers && !delivering.load()) {
            motion().resetDeviceScalerMovementValues();
        }
        motion().updateScaler(span, cycleNumber, increments);
        // Set last: if the reset or the scaler throws, the flag keeps its old value, and a first
        // position is treated as first again in the next cycle.
        delivering = delivers;
    } catch (const Util::Exception& e) {
        ZV_TRACE_DEBUG(TraceInstance) << "Encoder update failed: " << e.what();
    } catch (...) {
        ZV_TRACE_DEBUG(TraceInstance) << "Encoder update failed";
    }
    // Outside the try block, so that the lock is given back after a scaler failure too, and so
    // that a failure to give it back reaches the caller.
    if (locked) {
        unlockCyclicDataPointer();
    }
}

bool Encoder::isFedByThePlc() const { return hardware->isWrittenByThePlc(); }

std::int32_t Encoder::getType() const { return DeviceIf::Encoder; }

DeviceBuses::Type Encoder::getBusType() const { return hardware->getBusType(); }

std::uint64_t Encoder::getInstanceIdForLogging() const { return hardware->getInstanceIdForLogging(); }

bool Encoder::isStatic() const { return false; }

void Encoder::setDesiredWorkingMode(WorkingMode::type)
{
    throw DeviceApiException_InvalidWorkingMode("Working mode for Encoders is not changeable");
}

WorkingMode::type Encoder::getDesiredWorkingMode() const { return WorkingMode::Activated; }

WorkingMode::type Encoder::getCurrentWorkingMode() const { return WorkingMode::Activated; }

void Encoder::resetDeviceControl() {}

void Encoder::reactOnPlcResetCold() { hardware->reactOnPlcResetCold(); }

std::uint32_t Encoder::getDeviceCommunicationState() const
{
    return hardware->isInError() ? CommunicationFailure : Communicating;
}

void Encoder::initializeEncoderConfiguration(unsigned int incrementResolution, unsigned int incrementalRange)
{
    motion().initializeEncoderConfiguration(incrementResolution, incrementalRange);
}

EncoderHardwareIf* Encoder::getEncoderHardwareIf() { return hardware; }

bool Encoder::isEnabled() const { return false; }

bool Encoder::getError() const { return hardware->isInError(); }

// Depends on the source's configuration alone; an error does not take it away, so getError has to
// be asked separately.
bool Encoder::isReadyToOperate() const { return hardware->isConfigured(); }

void Encoder::setRelativePosition(double distance) { motion().setRelativePosition(distance); }

void Encoder::initializeWithCurrentDeviceIncrements()
{
    // Uses the increments stored by the last update without reading the source again; before the
    // first update that is 0.
    motion().initializeWithCurrentDeviceIncrements(readPositionFeedbackValue());
}

void Encoder::setAbsolutePositionInUserCoordinates(double position)
{
    motion().setAbsolutePositionInUserCoordinates(position);
}

void Encoder::resetDeviceScalerMovementValues() { motion().resetDeviceScalerMovementValues(); }

double Encoder::getScaledPositionFeedback() const { return motion().getScaledPositionFeedback(); }

double Encoder::getScaledPositionFeedbackInLimits() const { return motion().getScaledPositionFeedbackInLimits(); }

double Encoder::getScaledPositionFeedbackLastCycle() const { return motion().getScaledPositionFeedbackLastCycle(); }

double Encoder::getScaledVelocityFeedback() const { return motion().getScaledVelocityFeedback(); }

double Encoder::getScaledAccelerationFeedback() const { return motion().getScaledAccelerationFeedback(); }

void Encoder::setScalerParameterChangeBlock(bool block) { motion().setScalerParameterChangeBlock(block); }

void Encoder::startReset()
{
    // Without an error the call does nothing, not even require a motion aspect. With one, the
    // motion aspect is handed the source to reset.
    if (hardware->isInError()) {
        motion().startReset(hardware);
    }
}

PlcLibDefined::DeviceResetState::Type Encoder::checkAndExecuteDeviceReset()
{
    // Only looks at the source's error state and starts nothing itself, so startReset has to come
    // first. There is no result for a reset under way: as long as the error stands, the answer is
    // Failed.
    return hardware->isInError() ? PlcLibDefined::DeviceResetState::Failed : PlcLibDefined::DeviceResetState::Done;
}

bool Encoder::isConnectedToAxis() { return connectedToAxis.load(); }

void Encoder::connectToAxis(CallBackOfDeviceEventsIf* listener)
{
    connectedToAxis = true;
    motion().setExternalEventListener(listener);
}

void Encoder::disconnectFromAxis()
{
    connectedToAxis = false;
    motion().setExternalEventListener(nullptr);
}

bool Encoder::isCommunicationToDeviceLost() { return getDeviceCommunicationState() != Communicating; }

bool Encoder::deliversPosition() const
{
    // The source's own answer as well: a cold reset or a new configuration ends its delivery
    // at once, not only at the next update, so that a position set meanwhile is not shifted
    // into a stand-in.
    return delivering.load() && hardware->deliversPosition();
}

void Encoder::throwExceptionOnDeviceError()
{
    const DeviceApiResult::Type code = hardware->getEncoderErrorCode();
    if (code == DeviceApiResult::Success) {
        return;
    }
    ZV_TRACE_WARNING(TraceInstance) << "Error code turned into exception!";
    throw EncoderException(code, "Error on encoder detected!");
}

void Encoder::setModuloPeriod(double period) { moduloPeriod = period; }

double Encoder::getModuloPeriod() const { return moduloPeriod.load(); }

double Encoder::convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) const
{
    return motion().convertIncrementsToUserUnitsWithoutScalerOffset(increments);
}

std::int32_t Encoder::performRelativeMovement(double distance) { return motion().performRelativeMovement(distance); }

void Encoder::configureScaler(double position, std::int32_t increments)
{
    motion().configureScaler(position, increments);
}

std::int32_t Encoder::calculateTargetIncrementsFromHomingTargetAxisPos(double position) const
{
    return motion().calculateTargetIncrementsFromHomingTargetAxisPos(position);
}

double Encoder::calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const
{
    return motion().calculateHomingPositionOverflow(axisPosition, increments);
}

void Encoder::setFeedbackAsRefPosition() { motion().setFeedbackAsRefPosition(); }

} // namespace DeviceAPI::Encoders
