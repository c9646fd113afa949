#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationIf.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"
#include "Util/Trace.hpp"

#include <cfloat>
#include <cmath>

namespace RefValueChain {

namespace {
constexpr int JobCalculationTrace = 8;
} // namespace

PositioningOptimizationHybrid::PositioningOptimizationHybrid(ResidualPathCalculationIf& residualPathCalculation) noexcept
    : residualPathCalculation_(residualPathCalculation)
{
}

void PositioningOptimizationHybrid::initialize(const Physics::MovementValues& movementValues,
                                               const PositioningParameters& parameters, double errorThreshold)
{
    if (!(errorThreshold >= Math::BasicMathConstants<double>::ZeroTolerance)) {
        throw RefPosGeneratorPositioningInvalidErrorThreshold("Non-positive error threshold is not allowed");
    }
    movingBackward_ = parameters.getTargetPositionDescription().targetPosition < 0.0;
    residualPathCalculation_.initialize(movementValues, parameters);
    errorThreshold_ = errorThreshold;
}

const TrajectoryGeneralDescriptionIf& PositioningOptimizationHybrid::getTrajectory() const
{
    return residualPathCalculation_.getTrajectory();
}

void PositioningOptimizationHybrid::calculateRequiredMotion()
{
    determineOptimalCruisingVelocity();
    residualPathCalculation_.composeTrajectory(errorThreshold_);
}

double PositioningOptimizationHybrid::residualAt(double v)
{
    residualPathCalculation_.setConfigurationWithVelocity(v);
    return residualPathCalculation_.calculateLengthOfResidualPath(v);
}

void PositioningOptimizationHybrid::determineOptimalCruisingVelocity()
{
    numberOfIterations_ = 0;
    const VelocityList& candidates = residualPathCalculation_.getSortedVelocitiesWherePathCalculationChanges();
    const std::uint32_t n = candidates.getSize();
    if (n <= 1) {
        throw RefPosGeneratorException_PathCalculatorNotInitialized("Invalid number of velocity thresholds!");
    }

    // Every way out leaves the accepted velocity as the calculation's last evaluation,
    // which composeTrajectory works on.
    if (!movingBackward_) {
        double above = candidates[n - 1];
        double residualAbove = residualAt(above);
        if (residualAbove >= 0.0) {
            optimalCruisingVelocity_ = above;
            return;
        }
        for (std::uint32_t i = n - 1; i-- > 0;) {
            const double x = candidates[i];
            const double residual = residualAt(x);
            if (residual >= 0.0) {
                if (residual < errorThreshold_) {
                    optimalCruisingVelocity_ = x;
                } else {
                    findRootBetween(x, residual, above, residualAbove);
                }
                return;
            }
            above = x;
            residualAbove = residual;
        }
        // Even cruising backwards at the limit leaves too much: cruise there.
        optimalCruisingVelocity_ = candidates[0];
        return;
    }

    double below = candidates[0];
    double residualBelow = residualAt(below);
    if (residualBelow <= 0.0) {
        optimalCruisingVelocity_ = below;
        return;
    }
    for (std::uint32_t i = 1; i < n; ++i) {
        const double x = candidates[i];
        const double residual = residualAt(x);
        if (residual <= 0.0) {
            if (std::fabs(residual) < errorThreshold_) {
                optimalCruisingVelocity_ = x;
            } else {
                findRootBetween(below, residualBelow, x, residual);
            }
            return;
        }
        below = x;
        residualBelow = residual;
    }
    optimalCruisingVelocity_ = candidates[n - 1];
}

void PositioningOptimizationHybrid::findRootBetween(double lo, double residualLo, double hi, double residualHi)
{
    if (residualPathCalculation_.canGetRootOfRemainingCruisingDistance()) {
        optimalCruisingVelocity_ = residualPathCalculation_.getRootOfRemainingCruisingDistance((lo + hi) * 0.5);
    } else {
        findIterativelyAndSetOptimalCruisingParameters(lo, residualLo, hi, residualHi);
    }
}

void PositioningOptimizationHybrid::findIterativelyAndSetOptimalCruisingParameters(double lo, double residualLo,
                                                                                   double hi, double residualHi)
{
    const double startResidualLo = residualLo;
    const double startResidualHi = residualHi;
    ResidualPathCalculationIf& calculation = residualPathCalculation_;
    // The formula of R does not change inside the interval.
    calculation.setConfigurationWithVelocity((lo + hi) * 0.5);

    double f = lo;
    double residualF = residualLo;
    for (numberOfIterations_ = 1; numberOfIterations_ <= MaxNumberOfIterations; ++numberOfIterations_) {
        const double m = (lo + hi) * 0.5;
        const double residualM = calculation.calculateLengthOfResidualPath(m);
        f = lo - (hi - lo) * residualLo / (residualHi - residualLo);
        residualF = calculation.calculateLengthOfResidualPath(f);

        if (std::fabs(residualM) > std::fabs(residualF)) {
            if (std::fabs(residualF) <= errorThreshold_) {
                optimalCruisingVelocity_ = f;
                return;
            }
            if (residualF < 0.0) {
                hi = f;
                residualHi = residualF;
                if (residualM >= 0.0) {
                    lo = m;
                    residualLo = residualM;
                }
            } else {
                lo = f;
                residualLo = residualF;
                if (residualM < 0.0) {
                    hi = m;
                    residualHi = residualM;
                }
            }
        } else {
            if (std::fabs(residualM) <= errorThreshold_) {
                // Make m the last evaluation again: f was evaluated after it.
                calculation.calculateLengthOfResidualPath(m);
                optimalCruisingVelocity_ = m;
                return;
            }
            if (residualM >= 0.0) {
                lo = m;
                residualLo = residualM;
                if (residualF < 0.0) {
                    hi = f;
                    residualHi = residualF;
                }
            } else {
                hi = m;
                residualHi = residualM;
                if (residualF >= 0.0) {
                    lo = f;
                    residualLo = residualF;
                }
            }
        }
    }
    numberOfIterations_ = MaxNumberOfIterations;

    // The residuals cannot be told apart from zero any finer than their own rounding.
    errorThreshold_ = PrecisionMultiple * DBL_EPSILON * std::fabs(startResidualLo - startResidualHi);
    ZV_TRACE_DEBUG(JobCalculationTrace) << "PositioningOptimization:: MaximalPositioningError increased to "
                                        << errorThreshold_;
    if (std::fabs(residualF) <= errorThreshold_) {
        acceptVelocity(f);
        return;
    }
    // Where R runs into the zero of a square root it is so steep that neighbouring
    // velocities leave residuals on both sides beyond that threshold: a root term
    // sqrt(r0 + r1 v) moves by sqrt(|r1| ulp(v)) from one velocity to the next, some
    // sqrt(DBL_EPSILON) of the distances involved. The bracket has then closed in on the
    // root as far as velocities resolve it, and the end whose residual runs the way its
    // velocity does is a plan of its own: it cruises that residual.
    const double resolution = std::sqrt(DBL_EPSILON) * std::fabs(startResidualLo - startResidualHi);
    const double ends[2][2] = {{lo, residualLo}, {hi, residualHi}};
    for (const auto& end : ends) {
        if (end[1] * end[0] >= 0.0 && std::fabs(end[1]) <= resolution) {
            acceptVelocity(end[0]);
            return;
        }
    }
    throw RefPosGeneratorPositioningNoRootForRemainingCruisingDistance(
        "Found no root for remaining cruising distance in the specified intervall");
}

void PositioningOptimizationHybrid::acceptVelocity(double v)
{
    // composeTrajectory works on the last evaluation.
    residualPathCalculation_.calculateLengthOfResidualPath(v);
    optimalCruisingVelocity_ = v;
}

} // namespace RefValueChain
