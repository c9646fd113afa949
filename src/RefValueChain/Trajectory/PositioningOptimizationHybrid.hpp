#pragma once

// The cruising-velocity search over a residual path calculation. The candidate velocities
// (where the formula of R changes) are walked from the side the move goes to until R
// changes sign; inside that range the root of R is found in closed form where the
// calculation has one, else by a bracketing hybrid of bisection and false position of at
// most 91 iterations, each costing two residual evaluations.
//
//   ComposingPathCalculatorFiniteJerkPLCO composer, decomposer;
//   ResidualPathCalculationFiniteJerkPLCO residual(composer, decomposer);
//   PositioningOptimizationHybrid optimizer(residual);
//   optimizer.initialize(movementValues, parameters, 1e-10);
//   optimizer.calculateRequiredMotion();
//   const TrajectoryGeneralDescriptionIf& profile = optimizer.getTrajectory();

#include "RefValueChain/Trajectory/PositioningOptimizationIf.hpp"

#include <cstdint>

namespace RefValueChain {

class ResidualPathCalculationIf;

class PositioningOptimizationHybrid : public PositioningOptimizationIf {
public:
    static constexpr std::uint32_t MaxNumberOfIterations = 91;

    explicit PositioningOptimizationHybrid(ResidualPathCalculationIf& residualPathCalculation) noexcept;
    PositioningOptimizationHybrid(const PositioningOptimizationHybrid&) = delete;
    PositioningOptimizationHybrid& operator=(const PositioningOptimizationHybrid&) = delete;
    ~PositioningOptimizationHybrid() override = default;

    // An error threshold below 1e-12 (or not a number) throws
    // RefPosGeneratorPositioningInvalidErrorThreshold "Non-positive error threshold is not
    // allowed" before anything else happens.
    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters,
                    double errorThreshold) override;
    const TrajectoryGeneralDescriptionIf& getTrajectory() const override;
    // Determines the optimal cruising velocity, then composes the trajectory for it.
    void calculateRequiredMotion() override;
    // Only the first: the optimal cruising velocity becomes the calculation's last
    // evaluation, which composeTrajectory (with getErrorThreshold) then works on.
    void determineOptimalCruisingVelocity();
    double getOptimalCruisingVelocity() override { return optimalCruisingVelocity_; }

    // The largest residual accepted as zero; raised when the iteration overflows.
    double getErrorThreshold() const noexcept { return errorThreshold_; }
    // Iterations the last search took (0 when a candidate or a closed-form root was taken).
    std::uint32_t getNumberOfIterations() const noexcept { return numberOfIterations_; }

    // Narrows [lo, hi] (R(lo) >= 0 > R(hi)) down to a velocity whose residual lies within
    // the error threshold. After 91 iterations the threshold is raised to
    // PrecisionMultiple * DBL_EPSILON * |R(lo) - R(hi)| of the starting interval and the
    // last false-position point is taken if it lies within it. Otherwise an end of the
    // bracket is taken whose residual runs the way its velocity does (it becomes a short
    // cruise) and lies within sqrt(DBL_EPSILON) of that span: the resolution of a residual
    // that runs into the zero of a square root. Only when there is no such end (a jump of
    // R, residuals that are no numbers)
    // RefPosGeneratorPositioningNoRootForRemainingCruisingDistance is thrown.
    void findIterativelyAndSetOptimalCruisingParameters(double lo, double residualLo, double hi, double residualHi);

private:
    double residualAt(double v);
    void findRootBetween(double lo, double residualLo, double hi, double residualHi);
    void acceptVelocity(double v);

    ResidualPathCalculationIf& residualPathCalculation_;
    double errorThreshold_ = InitialMaximalPositioningError;
    double optimalCruisingVelocity_ = 0.0;
    bool movingBackward_ = false;
    std::uint32_t numberOfIterations_ = 0;
};

} // namespace RefValueChain
