#pragma once

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Axis/PlcLibDefinedResetState.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"

#include <cstdint>

namespace MotionBus {
class BusIf;
}

namespace RefValueChain {

class AdditionalActionParameters;
class MotionJobIf;

namespace Axis {
class AxisStateMachine;
}

// The half of a drive-bound axis that runs its cycle around the job machinery: the axis
// lock, the bus it follows, its PLCopen state, power, reset and the error that put it into
// error stop. The coordinate and the feedback axis each have their own kind of it.
class AxisInternalContextIf {
public:
    virtual bool isInOperationState() const = 0;
    virtual bool isAboutToEndOperation() const = 0;
    virtual Axis::PlcOpen::State::Type getCurrentStateEnum() const = 0;
    // Obeys the PLCopen transition rule.
    virtual void changeStateByEnum(Axis::PlcOpen::State::Type newState) = 0;
    virtual void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) = 0;
    // The counter of the last cycle calculated, whose values the axis reports now;
    // Util::NoCountYet before the first. Read by other tasks.
    virtual std::uint64_t getLastCalculatedCycle() const = 0;
    // The velocity the axis reported when the calculation of that cycle began (motion task
    // only).
    virtual double getVelocityBeforeLastCalculatedCycle() const = 0;
    // The axis is still moving or about to move: stopping the PLC application must stop it.
    virtual bool isReactingOnPlcApplicationStopNecessary() = 0;
    virtual void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) = 0;
    virtual void triggerExternalError(const char* message, Cds::MotionInterfaceResults::Type result,
                                      Cds::MotionInterfaceErrorSource::Type source) = 0;
    virtual void setAbsolutePosition(double position, bool homed) = 0;
    virtual void setRelativePosition(double distance) = 0;
    virtual void startReset() = 0;
    virtual Axis::PlcLibDefined::ResetState::Type getResetState() const = 0;
    virtual void checkAndExecuteAxisReset() = 0;
    virtual bool getPowerStatus() = 0;
    virtual Cds::MotionInterfaceResults::Type getPowerError() = 0;
    // The PLC's power request; the cycle acts on it.
    virtual void setPowerState(bool on) = 0;
    virtual bool isPowerRequested() = 0;
    virtual Cds::MotionInterfaceResults::Type getAxisErrorID() = 0;
    virtual Cds::MotionInterfaceErrorSource::Type getAxisErrorSource() = 0;
    // Power sequencing, once per cycle.
    virtual void updateDeviceAndAxisStates() = 0;
    virtual void setBus(MotionBus::BusIf* bus) = 0;
    // The axis lock. Recursive: the task that holds it may take it again, and every take is
    // matched by one give.
    virtual void takeMovementValuesChangeLock() = 0;
    virtual void giveMovementValuesChangeLock() = 0;
    virtual void setIecId(unsigned int iecId) = 0;
    virtual Axis::AxisStateMachine* getAxisStateMachine() = 0;
    virtual void startAdditionalAction(AdditionalActionParameters* parameters) = 0;

    virtual ~AxisInternalContextIf() = default;
};

} // namespace RefValueChain
