#pragma once

#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Axis/AxisDeletionReactionIf.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefChainElementIf.hpp"

namespace RefValueChain {

class AxisIf;

// Follows the movement of a master axis with a position of its own: once connected, it
// adds the master's position change of every cycle to its own position and reports the
// master's velocity and acceleration. Its position can be set or shifted at any time and
// is never copied from the master again after connecting.
//
// No lock of its own: the motion task calculates it inside the kernel's cyclic walk; the
// kernel keeps PLC calls on a monitor apart from that walk.
class AxisMovementMonitor : public RefChainElementIf, public AxisDeletionReactionIf {
public:
    AxisMovementMonitor() = default;
    AxisMovementMonitor(const AxisMovementMonitor&) = delete;
    AxisMovementMonitor& operator=(const AxisMovementMonitor&) = delete;
    ~AxisMovementMonitor() override = default;

    // At most once per cycle counter, and after the first update since connecting only for
    // a later counter than the last update's (the motion task may skip cycles, in economic
    // mode every second one); the master is calculated first.
    void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) override;
    const double& getCurrentPosition() const override { return movementValues_.position; }
    const double& getCurrentVelocity() const override { return movementValues_.velocity; }
    const double& getCurrentAcceleration() const override { return movementValues_.acceleration; }
    const Physics::MovementValues& getCurrentMovementValues() const override { return movementValues_; }
    // A monitor is no master: these throw RefPosGeneratorException "not implemented".
    bool areMovementValuesValid() const override;
    Physics::MovementValues getSuperimposedMovementValues() const override;
    double getPositionChangeSeenByAxis() const override;
    double getPositionDifferenceInLastRealTimeCycle() const override;

    // Run the cyclic calculation for this cycle first, then report.
    virtual double getCurrentPositionAfterUpdate(double cycleTime, unsigned int cycleCounter);
    virtual double getCurrentVelocityAfterUpdate(double cycleTime, unsigned int cycleCounter);
    virtual double getCurrentAccelerationAfterUpdate(double cycleTime, unsigned int cycleCounter);
    virtual Physics::MovementValues getCurrentMovementValuesAfterUpdate(double cycleTime, unsigned int cycleCounter);
    // 0 success, 101 connected without an axis, 117 the master is homed by its drive, 88 the
    // master's values are not valid (its drive or encoder out of touch): the monitor stands.
    virtual Cds::MotionInterfaceResults::Type getResult() const { return result_; }

    // Ignored while connected. Without an axis the result becomes 101 and the monitor stays
    // unconnected; otherwise it takes over all of the master's current movement values.
    void connectToMaster(AxisIf* master);
    // The same, made between two cycles of a kernel whose last calculated cycle counter is
    // lastCycleCounter: the master's values taken over are those of that cycle, so they count
    // as the monitor's update for it, and the next update is for a later counter. A read
    // before the next cycle then neither adds the master's step of that cycle a second time
    // nor calculates, in the reading task, a master created after that cycle.
    void connectToMaster(AxisIf* master, unsigned int lastCycleCounter);
    // Position, velocity and acceleration become 0; result, torque and time stamp stay.
    void disconnectFromMaster();
    bool isConnected() const { return master_ != nullptr; }
    // 117 is a condition, not an error.
    bool getError() const;
    // A monitor whose master is deleted is disconnected and reports 101, as one connected
    // without an axis.
    void reactOnDeletionOfAxis(const AxisIf& deletedAxis) override;

    void setPosition(bool relative, double value);
    void setRelativePosition(double distance) { movementValues_.position += distance; }
    void setAbsolutePosition(double position) { movementValues_.position = position; }

    // The master is homing and its drive does the homing (no controller-based or torque
    // homing job is active): the monitor cannot follow that movement.
    bool checkIfDriveBasedHomingIsActiveOnMaster() const;

private:
    Physics::MovementValues movementValues_{};
    AxisIf* master_ = nullptr;
    Cds::MotionInterfaceResults::Type result_ = Cds::MotionInterfaceResults::NoError;
    bool updatedSinceConnect_ = false;
};

} // namespace RefValueChain
