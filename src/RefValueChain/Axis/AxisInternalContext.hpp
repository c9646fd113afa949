#pragma once

#include "RefValueChain/Axis/AxisInternalContextIf.hpp"
#include "Util/WrappingCount.hpp"

#include <atomic>
#include <cstdint>

namespace DeviceAPI::Drives {
class AxisSpecificDriveIf;
}
namespace Os {
class MutexIf;
class OsFacadeIf;
} // namespace Os

namespace RefValueChain {

class AxisModeControl;
class AxisMotionCoordinatorIf;
class PositionInMovementRangeVerifierAdapter;

// What the internal contexts of the coordinate and the feedback axis share: the axis lock,
// the bus, the PLCopen state machine, the power request and power control, the reset
// progress, the error that put the axis into error stop, and the position settings.
//
// The axis lock ("axis lock") is recursive: a PLC call that sets a position takes it and
// sets the relative position under it, and the cycle takes it again in the error paths it
// calls while holding it. Beside a multi-axis group's lock it keeps the group's order: a
// slave axis's lock before its group's, a master axis's lock after it (MultiAxisGroup).
class AxisInternalContext : public virtual AxisInternalContextIf {
public:
    // The power state of the last cycle before the first cycle has run.
    static constexpr std::uint32_t NoPowerStateYet = 3;

    // Takes ownership of the state machine; keeps no reference to the verifier, which the
    // coordinator and the mode control have.
    AxisInternalContext(Os::OsFacadeIf& os, MotionBus::BusIf* bus, Axis::AxisStateMachine* stateMachine,
                        PositionInMovementRangeVerifierAdapter* verifier);
    AxisInternalContext(const AxisInternalContext&) = delete;
    AxisInternalContext& operator=(const AxisInternalContext&) = delete;
    // Deletes the state machine and the mode control, and the axis lock through the facade.
    ~AxisInternalContext() override;

    // Completes the context right after construction; takes ownership of the mode control.
    void baseClassInit(AxisMotionCoordinatorIf* coordinator, AxisModeControl* modeControl) noexcept;

    bool isInOperationState() const override;
    bool isAboutToEndOperation() const override;
    Axis::PlcOpen::State::Type getCurrentStateEnum() const override;
    void changeStateByEnum(Axis::PlcOpen::State::Type newState) override;
    // True unless the axis is in ErrorStop, Disabled or Standstill.
    bool isReactingOnPlcApplicationStopNecessary() override;
    // A position that is no finite number is refused with AxisException_PositionOutsideLimits
    // (5) and changes nothing; one outside the modulo range puts the axis into error stop
    // and throws.
    void setAbsolutePosition(double position, bool homed) override;
    // Refused while the bus is not in operation, and for a distance that is no finite
    // number (5).
    void setRelativePosition(double distance) override;
    void startReset() override;
    Axis::PlcLibDefined::ResetState::Type getResetState() const override;
    bool isPowerRequested() override;
    Cds::MotionInterfaceResults::Type getAxisErrorID() override;
    Cds::MotionInterfaceErrorSource::Type getAxisErrorSource() override;
    // Throws AxisException_MovementChangeLock when the lock fails.
    void takeMovementValuesChangeLock() override;
    void giveMovementValuesChangeLock() override;
    void setIecId(unsigned int iecId) override;
    Axis::AxisStateMachine* getAxisStateMachine() override;
    std::uint64_t getLastCalculatedCycle() const override
    {
        return lastCalculatedCycle_.load(std::memory_order_acquire);
    }
    double getVelocityBeforeLastCalculatedCycle() const override;

    virtual void startResetOnDevice() = 0;
    virtual void resetTimeoutOnDevice() {}
    virtual void setRelativePositionOnDevice(double distance) = 0;
    virtual bool getEnabledFromDevice() = 0;
    virtual void setAxisErrorIdAndSource(Cds::MotionInterfaceResults::Type result,
                                         Cds::MotionInterfaceErrorSource::Type source);
    // The coordinate axis's context works with the drive its axis hands over whenever the
    // drive changes; a context without a drive ignores it.
    virtual void setConnectedDrive(DeviceAPI::Drives::AxisSpecificDriveIf* drive);

    AxisMotionCoordinatorIf* getMotionCoordinator() const noexcept { return coordinator_; }
    AxisModeControl* getModeControl() const noexcept { return modeControl_; }

protected:
    // Called by the axis kind's reset once the reset has succeeded.
    void leaveErrorStopState();
    MotionBus::BusIf* getBus() const noexcept { return bus_.load(); }
    void setBusPointer(MotionBus::BusIf* bus) noexcept { bus_.store(bus); }
    unsigned int getIecId() const noexcept { return iecId_.load(std::memory_order_relaxed); }
    void throwExceptionIfPositionIsNoNumber(double position) const;
    // Called by the axis kind once a cycle's values are in the reported record.
    void markCycleCalculated(unsigned int cycleCounter) noexcept
    {
        lastCalculatedCycle_.store(cycleCounter, std::memory_order_release);
    }
    // Called by the axis kind under the axis lock before it calculates a cycle: the first
    // calculation of a cycle keeps the velocity the axis entered it at.
    void keepVelocityBeforeCycle(unsigned int cycleCounter) noexcept;

    Os::OsFacadeIf& os_;
    Axis::AxisStateMachine* stateMachine_;
    AxisMotionCoordinatorIf* coordinator_ = nullptr;
    AxisModeControl* modeControl_ = nullptr;
    // Read by PLC queries while the cycle writes it.
    std::atomic<Axis::PlcLibDefined::ResetState::Type> resetState_{Axis::PlcLibDefined::ResetState::NoResetPending};
    // 1 from startReset until the cycle finds the axis out of ErrorStop.
    std::uint32_t resetRequested_ = 0;
    // Written by the PLC without the lock.
    std::atomic<bool> powerRequested_{false};
    // The request as the previous motion pass read it (motion task only).
    bool powerRequestOfLastPass_ = false;
    // The mode control's power state seen in the previous cycle.
    std::uint32_t powerStateOfLastCycle_ = NoPowerStateYet;
    // The next cycle with active communication first resets the coordinator's velocity
    // and acceleration. Also set from PLC calls.
    std::atomic<bool> resetMovementOnNextActiveCycle_{true};
    // A cycle with the same counter is not calculated twice; none before the first.
    std::uint64_t lastCycleCounter_ = Util::NoCountYet;
    std::atomic<Cds::MotionInterfaceResults::Type> axisErrorId_{Cds::MotionInterfaceResults::NoError};
    std::atomic<Cds::MotionInterfaceErrorSource::Type> axisErrorSource_{Cds::MotionInterfaceErrorSource::NoErrorSource};

private:
    std::atomic<MotionBus::BusIf*> bus_;
    // "axis lock": see the order beside a multi-axis group's lock above.
    Os::MutexIf* axisLock_;
    std::atomic<unsigned int> iecId_{0};
    // Every cycle calculated, with or without the bus in operation (lastCycleCounter_ counts
    // only those in operation); written after the cycle's values are in the reported record.
    std::atomic<std::uint64_t> lastCalculatedCycle_{Util::NoCountYet};
    // Written and read in the motion task only.
    double velocityBeforeLastCalculatedCycle_ = 0.0;
    bool velocityBeforeKept_ = false;
};

} // namespace RefValueChain
