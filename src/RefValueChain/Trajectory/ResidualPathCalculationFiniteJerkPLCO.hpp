#pragma once

// The residual path of a jerk-limited positioning move over two PLCopen composing path
// calculators, one for each end of the move. Per range of cruising velocities the
// composer and the decomposer subtract their distance functions from the distance to go,
// leaving R(v) in one of three closed forms (a polynomial of degree 2, with one root term,
// with two root terms).
//
// The calculators are built once and only their coefficients change; nothing is
// allocated.

#include "RefValueChain/Trajectory/AbstractResidualPathCalculationPLCO.hpp"
#include "RefValueChain/Trajectory/CalculatorWithOneRoot.hpp"
#include "RefValueChain/Trajectory/CalculatorWithTwoRoots.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/Degree2Calculator.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ResidualPathFiniteJerkCoefficients.hpp"

namespace RefValueChain {

class ResidualPathCalculationFiniteJerkPLCO final
    : public AbstractResidualPathCalculationPLCO<ComposingPathCalculatorFiniteJerkPLCO, JerkControlledTrajectory> {
public:
    ResidualPathCalculationFiniteJerkPLCO(ComposingPathCalculatorFiniteJerkPLCO& composer,
                                          ComposingPathCalculatorFiniteJerkPLCO& decomposer) noexcept;
    ResidualPathCalculationFiniteJerkPLCO(const ResidualPathCalculationFiniteJerkPLCO&) = delete;
    ResidualPathCalculationFiniteJerkPLCO& operator=(const ResidualPathCalculationFiniteJerkPLCO&) = delete;
    ~ResidualPathCalculationFiniteJerkPLCO() override = default;

    bool canGetRootOfRemainingCruisingDistance() override { return false; }
    double getRootOfRemainingCruisingDistance(double) override { return 0.0; }

    // Takes the distance to go (the record's target position, relative to the start), the
    // velocity limit and the final state from the record, the start state from the
    // movement values, initialises composer and decomposer and collects the candidate
    // velocities.
    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters) override;
    void setConfigurationWithVelocity(double v) override;
    double calculateLengthOfResidualPath(double v) override;

    const ResidualPathFiniteJerkCoefficients& getCoefficients() const noexcept { return coefficients_; }

private:
    void combineVelocityThresholds();

    ResidualPathFiniteJerkCoefficients coefficients_;
    const Calculator* activeCalculator_;
    Degree2Calculator degree2Calculator_;
    CalculatorWithOneRoot calculatorWithOneRoot_;
    CalculatorWithTwoRoots calculatorWithTwoRoots_;
};

} // namespace RefValueChain
