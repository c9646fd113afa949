#pragma once

#include "RefValueChain/Axis/AxisDeletionReactionIf.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/PlcApplicationStopReactionIf.hpp"
#include "Util/Handle.hpp"

#include <atomic>
#include <cstdint>

namespace RefValueChain {

class AxisFollowersIf;
class AxisInternalContextIf;
class AxisMotionCoordinatorIf;

// What every drive-bound axis kind shares: it owns the axis's internal context and motion
// coordinator and forwards almost every axis operation to one of them. The kinds add the
// device connection, the start of jobs and what depends on the device.
//
// PLC calls that change what the motion task calculates for this axis (the error-stop
// ramp, the movement range, the stop-command and follower counters, the bus) run under
// the axis lock, so they never meet the axis's cycle halfway. The lock is recursive and is
// held through a scope guard, so nothing thrown can leave it held.
class AxisCommon : public AxisIf, public PlcApplicationStopReactionIf, public AxisDeletionReactionIf {
public:
    // Takes ownership of both.
    AxisCommon(AxisInternalContextIf* context, AxisMotionCoordinatorIf* coordinator) noexcept;
    AxisCommon(const AxisCommon&) = delete;
    AxisCommon& operator=(const AxisCommon&) = delete;
    ~AxisCommon() override;

    void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) override;
    const double& getCurrentPosition() const override;
    const double& getCurrentVelocity() const override;
    const double& getCurrentAcceleration() const override;
    const Physics::MovementValues& getCurrentMovementValues() const override;
    Physics::MovementValues getCurrentMovementValuesOfPositions() const override;
    Physics::MovementValues getSuperimposedMovementValues() const override;
    double getPositionChangeSeenByAxis() const override;
    double getPositionDifferenceInLastRealTimeCycle() const override;
    std::uint64_t getLastCalculatedCycle() const override;
    double getVelocityBeforeLastCalculatedCycle() const override;

    void prepareForDeletion() override;
    void setErrorStopRamp(double deceleration, double jerk) override;
    Axis::PlcOpen::State::Type getCurrentStateEnum() const override;
    double getErrorStopDeceleration() const override;
    double getErrorStopJerk() const override;
    bool isActiveJobDifferentToIdleJob() const override;
    MotionJobIf* getActiveJob() const override;
    bool isSubsequentJobDifferentToIdleJob() const override;
    MotionJobIf* getSubsequentJob() const override;
    double getSuperimposedCoveredDistance() const override;
    MotionJobIf* getSuperimposedJob() const override;
    double getAbsolutePhaseShift() const override;
    void setHomed(double position) override;
    void setRelativePosition(double distance) override;
    void setAbsolutePosition(double position, bool homed) override;
    bool isAxisLinearOrPositionInsideModuloRange(double position) const override;
    bool isTargetPositionOutsideLimits(double position) const override;
    bool getPowerStatus() override;
    Cds::MotionInterfaceResults::Type getPowerError() override;
    void setPowerState(bool on) override;
    void startReset() override;
    Axis::PlcLibDefined::ResetState::Type getResetState() override;
    void triggerExternalError(const char* message, Cds::MotionInterfaceResults::Type result,
                              Cds::MotionInterfaceErrorSource::Type source) override;
    void addMovementLock() override;
    void removeMovementLock() override;
    bool isHomed() const override;
    void setHomedState(bool homed) override;
    bool isCommunicationActive() override;
    void setMovementRangeLinearWithoutLimits() override;
    void setMovementRangeWithModuloPeriod(double period) override;
    bool isModulo() const override;
    double getModuloPeriod() const override;
    void setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit) override;
    MovementLimitType::Type getMovementLimitType() const override;
    double getNegativeDirectionLimit() const override;
    double getPositiveDirectionLimit() const override;
    unsigned int getConnectedDeviceHandle() const override;
    void setBus(MotionBus::BusIf* bus) override;
    double convertLinearPositionToCurrentLimitType(double position) const override;
    double convertCurrentLimitTypePositionToLinear(double position) const override;
    void registerSynchronousMotion(Axis::FollowType followType) override;
    void deregisterSynchronousMotion(Axis::FollowType followType) override;
    unsigned int getNumberOfRegisteredSynchronousMotion() const override;
    Cds::MotionInterfaceResults::Type getAxisErrorID() override;
    Cds::MotionInterfaceErrorSource::Type getAxisErrorSource() override;
    void showAxisInformation() const override;
    void setIecId(unsigned int iecId) override;

    // Called by the motion kernel for every axis when the PLC application stops: an axis
    // still moving is logged and put into error stop.
    void reactOnPlcApplicationStop(Util::Handle<AxisIf> handle) override;
    // Called by the motion kernel for every axis when an axis is deleted: the jobs that
    // follow the deleted axis as their master end (an axis running one goes into error
    // stop).
    void reactOnDeletionOfAxis(const AxisIf& deletedAxis) override;
    // The same for an axis that stops at once: the axis cannot ramp its followers down.
    void reactOnStopAtOnceOfAxis(const AxisIf& axis, const char* what) override;

    // What ends the axis's followers when what it stands on (its drive, its encoder) goes;
    // given once, by the kernel that calculates the axis, before anyone can name the axis.
    // Without it (an axis of its own) the followers are not told.
    void setFollowers(AxisFollowersIf* followers) noexcept { followers_.store(followers); }
    AxisFollowersIf* getFollowers() const noexcept { return followers_.load(); }

    // query() under the axis lock, under which the axis changes and lets go of its device:
    // a PLC task that asks the connected device itself holds it, or the motion task may
    // delete the device meanwhile. Not from the axis's own cycle, which holds it already.
    template <typename Query>
    auto withDeviceHeld(Query query) const
    {
        AxisInternalContextLockGuard lock(*context_);
        auto result = query();
        lock.give();
        return result;
    }

protected:
    AxisInternalContextIf* getInternalContext() const noexcept { return context_; }
    AxisMotionCoordinatorIf* getMotionCoordinator() const noexcept { return coordinator_; }
    unsigned int getIecId() const noexcept { return iecId_.load(std::memory_order_relaxed); }
    void setConnectedDeviceHandle(unsigned int handle) noexcept { connectedDeviceHandle_.store(handle); }

private:
    AxisInternalContextIf* context_;
    AxisMotionCoordinatorIf* coordinator_;
    std::atomic<unsigned int> iecId_{0};
    std::atomic<unsigned int> connectedDeviceHandle_{0};
    std::atomic<AxisFollowersIf*> followers_{nullptr};
};

} // namespace RefValueChain
