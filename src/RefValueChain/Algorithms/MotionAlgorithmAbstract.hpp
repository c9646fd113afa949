#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"

namespace RefValueChain {

// What every algorithm shares: the movement values it produces, the position offset that
// setPositionRelative accumulates on top of them, the cycle time and the section reached.
class MotionAlgorithmAbstract : public MotionAlgorithmIf {
public:
    static constexpr double DefaultCycleTime = 0.001;

    // The current movement values with the position offset added.
    const Physics::MovementValues& getMovementValues() const override;
    // Takes the values over as they are; the accumulated offset is dropped.
    void forceMovementValues(const Physics::MovementValues& values) override;
    void setPositionRelative(const double& distance) override;
    DefinitionRangeSection::Type getCurrentDefinitionRangeSection() const override { return section_; }
    void setCycleTime(double cycleTime) override { cycleTime_ = cycleTime; }
    double getCycleTime() const override { return cycleTime_; }

    bool isAbsolutePositioning() const override { return false; }
    AxisIf* getMasterAxis() override { return nullptr; }
    void obtainFreeEventID() override {}
    void disconnectFromMaster() override {}

    // Only the algorithms that move to a target, or that can stall, answer these.
    double getTargetPosition() const override;
    void handleStalledPrepare() override;
    // An algorithm that can be prepared from movement values overrides this.
    void prepare(const Physics::MovementValues& start) override;

protected:
    MotionAlgorithmAbstract() = default;

    void setCurrentDefinitionRangeSection(DefinitionRangeSection::Type section) { section_ = section; }

    // Profile mode 2 (leave at master position) may only be set by a following cam; every
    // algorithm refuses it in setParameters.
    static void refuseLeaveAtMasterPosition(const MotionAlgorithmParameters& parameters);

    Physics::MovementValues currentMovementValues_;
    double positionOffset_ = 0.0;

private:
    mutable Physics::MovementValues returnedMovementValues_;
    double cycleTime_ = DefaultCycleTime;
    DefinitionRangeSection::Type section_ = DefinitionRangeSection::Undefined;
};

} // namespace RefValueChain
