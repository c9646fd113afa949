#pragma once

// The residual path of a jerk-limited positioning move over two PLCopen composing path
// calculators, one for each end of the move. Per range of cruising velocities the
// composer and the decomposer subtract their distance functions from the distance to go,
// leaving R(v) in one of three closed forms (a polynomial of degree 2, with one root term,
// with two root terms).
//
// The calculators are built once and only their coefficients change; nothing is
// allocated.

#include "RefValueChain/Trajectory/CalculatorWithOneRoot.hpp"
#include "RefValueChain/Trajectory/CalculatorWithTwoRoots.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/Degree2Calculator.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationIf.hpp"
#include "RefValueChain/Trajectory/ResidualPathFiniteJerkCoefficients.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"

#include <cstdint>

namespace RefValueChain {

class ResidualPathCalculationFiniteJerkPLCO : public ResidualPathCalculationIf {
public:
    ResidualPathCalculationFiniteJerkPLCO(ComposingPathCalculatorFiniteJerkPLCO& composer,
                                          ComposingPathCalculatorFiniteJerkPLCO& decomposer) noexcept;
    ResidualPathCalculationFiniteJerkPLCO(const ResidualPathCalculationFiniteJerkPLCO&) = delete;
    ResidualPathCalculationFiniteJerkPLCO& operator=(const ResidualPathCalculationFiniteJerkPLCO&) = delete;
    ~ResidualPathCalculationFiniteJerkPLCO() override = default;

    const VelocityList& getSortedVelocitiesWherePathCalculationChanges() const override { return velocities_; }
    bool canGetRootOfRemainingCruisingDistance() override { return false; }
    double getRootOfRemainingCruisingDistance(double) override { return 0.0; }
    double getDerivative(double) const override { return 0.0; }
    const TrajectoryGeneralDescriptionIf& getTrajectory() const override { return trajectory_; }

    // Takes the distance to go (the record's target position, relative to the start), the
    // velocity limit and the final state from the record, the start state from the
    // movement values, initialises composer and decomposer and collects the candidate
    // velocities.
    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters) override;
    void setConfigurationWithVelocity(double v) override;
    double calculateLengthOfResidualPath(double v) override;
    // Composing phases, the cruising phase (residual / v; none within the error threshold
    // or at standstill), decomposing phases; the end position is then set to the distance
    // to go exactly. A residual against the direction of v throws RefPosGeneratorException
    // "Invalid solution for path calculation according to PLCO".
    void composeTrajectory(double errorThreshold) override;

    virtual std::uint32_t getNumberOfVelocityThresholds() const { return velocities_.getSize(); }
    virtual bool isInitialized() const { return initialized_; }

    const ResidualPathFiniteJerkCoefficients& getCoefficients() const noexcept { return coefficients_; }
    double getLastVelocity() const noexcept { return lastVelocity_; }
    double getLastResidual() const noexcept { return lastResidual_; }

private:
    void combineVelocityThresholds();

    VelocityList velocities_;
    bool initialized_ = false;
    double maximumVelocity_ = 0.0;
    JerkControlledTrajectory trajectory_;
    ComposingPathCalculatorFiniteJerkPLCO& composer_;
    ComposingPathCalculatorFiniteJerkPLCO& decomposer_;
    double distanceToGo_ = 0.0;
    double lastResidual_ = 0.0;
    double lastVelocity_ = 0.0;
    double initialVelocity_ = 0.0;
    double initialAcceleration_ = 0.0;
    ResidualPathFiniteJerkCoefficients coefficients_;
    const Calculator* activeCalculator_;
    Degree2Calculator degree2Calculator_;
    CalculatorWithOneRoot calculatorWithOneRoot_;
    CalculatorWithTwoRoots calculatorWithTwoRoots_;
};

} // namespace RefValueChain
