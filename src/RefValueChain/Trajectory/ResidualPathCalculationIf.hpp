#pragma once

// The residual path of a positioning move: the part of the distance left for cruising at
// velocity v once the change from the start state to v (composing) and from v to the
// final state (decomposing) are subtracted,
//
//   R(v) = distance - composing(v) - decomposing(v).
//
// An optimiser searches the v at which R is zero (or non-negative at the velocity limit)
// and then has the calculation compose the whole trajectory for it. Calling order:
//
//   calc.initialize(movementValues, parameters);
//   const VelocityList& candidates = calc.getSortedVelocitiesWherePathCalculationChanges();
//   calc.setConfigurationWithVelocity(v);          // choose the formula for v's range
//   double r = calc.calculateLengthOfResidualPath(v);
//   ...
//   calc.composeTrajectory(errorThreshold);        // for the last evaluated v and R
//   const TrajectoryGeneralDescriptionIf& t = calc.getTrajectory();

#include <limits>

namespace RefValueChain {

namespace Physics {
class MovementValues;
}
class PositioningParameters;
class TrajectoryGeneralDescriptionIf;
class VelocityList;

class ResidualPathCalculationIf {
public:
    virtual ~ResidualPathCalculationIf() = default;

    // The velocities at which the formula of R changes, ascending, from -Vmax to Vmax.
    virtual const VelocityList& getSortedVelocitiesWherePathCalculationChanges() const = 0;

    // Whether the root of R inside one range has a closed form.
    virtual bool canGetRootOfRemainingCruisingDistance() = 0;
    // The v with R(v) = 0 in the range of the given velocity (0.0 where there is no
    // closed form); it becomes the last evaluation.
    virtual double getRootOfRemainingCruisingDistance(double v) = 0;
    virtual double getDerivative(double v) const = 0;

    virtual const TrajectoryGeneralDescriptionIf& getTrajectory() const = 0;

    virtual void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters) = 0;
    // Chooses the formula of R for the range in which v lies.
    virtual void setConfigurationWithVelocity(double v) = 0;
    // R(v) with the formula chosen last; v and R(v) become the last evaluation.
    virtual double calculateLengthOfResidualPath(double v) = 0;
    // Builds the trajectory of the whole move for the last evaluated velocity and residual.
    virtual void composeTrajectory(double errorThreshold) = 0;
    // How long the change from the start state to the last evaluated velocity (composing)
    // and the change from it to the final state (decomposing) take, with the formulas
    // chosen last. Not a number where the calculation cannot tell: an optimiser then
    // cannot compare plans and keeps the first it finds.
    virtual void calculateDurationsOfChanges(double& composing, double& decomposing)
    {
        composing = decomposing = std::numeric_limits<double>::quiet_NaN();
    }

protected:
    ResidualPathCalculationIf() = default;
    ResidualPathCalculationIf(const ResidualPathCalculationIf&) = default;
    ResidualPathCalculationIf& operator=(const ResidualPathCalculationIf&) = default;
};

} // namespace RefValueChain
