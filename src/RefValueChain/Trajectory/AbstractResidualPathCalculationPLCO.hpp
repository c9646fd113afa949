#pragma once

// What the jerk-limited and the acceleration-limited PLCopen residual-path calculations
// have in common: a composer and a decomposer of one kind, the candidate velocities, the
// last evaluation and the trajectory composed from it (composing phases, cruise,
// decomposing phases). The formula of R(v) and the way the candidates are collected are
// the derived calculation's own.
//
// Instantiated for the two pairs of composer and trajectory only; nothing is allocated.

#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationIf.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"

#include <cstdint>
#include <limits>

namespace RefValueChain {

template <typename Composer, typename Trajectory>
class AbstractResidualPathCalculationPLCO : public ResidualPathCalculationIf {
public:
    AbstractResidualPathCalculationPLCO(const AbstractResidualPathCalculationPLCO&) = delete;
    AbstractResidualPathCalculationPLCO& operator=(const AbstractResidualPathCalculationPLCO&) = delete;
    ~AbstractResidualPathCalculationPLCO() override = default;

    const VelocityList& getSortedVelocitiesWherePathCalculationChanges() const override { return velocities_; }
    double getDerivative(double) const override { return 0.0; }
    const TrajectoryGeneralDescriptionIf& getTrajectory() const override { return trajectory_; }

    // Composing phases, the cruising phase (residual / v; none within the error threshold
    // or at standstill), decomposing phases; the end position is then set to the distance
    // to go exactly. A residual against the direction of v throws RefPosGeneratorException
    // "Invalid solution for path calculation according to PLCO".
    void composeTrajectory(double errorThreshold) override;
    // Where the phases composed last end themselves, before the end position was set to
    // the distance to go: what tells a plan that misses its target.
    double getPlannedEndPosition() const noexcept { return plannedEndPosition_; }

    virtual std::uint32_t getNumberOfVelocityThresholds() const { return velocities_.getSize(); }
    virtual bool isInitialized() const { return initialized_; }

    // How long the trajectory that composeTrajectory(errorThreshold) would build now lasts,
    // without building it (composing phases, cruise, decomposing phases). For a residual
    // against the direction of the last velocity it is not a number.
    double calculateDurationOfLastCalculation(double errorThreshold) const;
    // The same, and slope: how the duration changes with the cruising velocity v within
    // its range, dT/dv = -(R / v + lead of composer + lead of decomposer) / v (the
    // cruise R / v and the two changes: each grows its distance by its duration times v
    // and its lead, which the cruise gives back).
    double calculateDurationOfLastCalculation(double errorThreshold, double& slope) const;
    // The composer's and the decomposer's share of it.
    void calculateDurationsOfChanges(double& composing, double& decomposing) override;

    double getLastVelocity() const noexcept { return lastVelocity_; }
    // The velocity setConfigurationWithVelocity was called with last (not a number before
    // the first): the formulas in force hold for every velocity of its range.
    double getConfiguredVelocity() const noexcept { return configuredVelocity_; }
    double getLastResidual() const noexcept { return lastResidual_; }

protected:
    AbstractResidualPathCalculationPLCO(Composer& composer, Composer& decomposer) noexcept
        : composer_(composer), decomposer_(decomposer)
    {
    }

    // The first step of initialize: marks the calculation uninitialised and keeps the
    // distance to go (the record's target position, relative to the start), the velocity
    // limit and the start state.
    void takeOverMove(const Physics::MovementValues& movementValues, const PositioningParameters& parameters);
    // The cruising phase composeTrajectory appends for the last evaluation; negative for a
    // residual against the direction of the velocity.
    double cruisingDurationOfLastCalculation(double errorThreshold) const noexcept;

    VelocityList velocities_;
    bool initialized_ = false;
    double maximumVelocity_ = 0.0;
    Trajectory trajectory_;
    Composer& composer_;
    Composer& decomposer_;
    double distanceToGo_ = 0.0;
    double lastResidual_ = 0.0;
    double lastVelocity_ = 0.0;
    double plannedEndPosition_ = 0.0;
    double configuredVelocity_ = std::numeric_limits<double>::quiet_NaN();
    double initialVelocity_ = 0.0;
    double initialAcceleration_ = 0.0;
};

extern template class AbstractResidualPathCalculationPLCO<ComposingPathCalculatorFiniteJerkPLCO,
                                                          JerkControlledTrajectory>;
extern template class AbstractResidualPathCalculationPLCO<ComposingPathCalculatorInfiniteJerkPLCO,
                                                          AccelerationControlledTrajectory>;

} // namespace RefValueChain
