#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"

#include "RefValueChain/Algorithms/PlanDuration.hpp"
#include "RefValueChain/Algorithms/StretchCorrection.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/CruisingVelocityForDuration.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "RefValueChain/Trajectory/PositioningWithFiniteJerk.hpp"
#include "RefValueChain/Trajectory/PositioningWithInfiniteJerk.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"

#include <algorithm>
#include <cmath>

namespace RefValueChain {

namespace {

// The planners take the target as a distance from the start. An absolute target is
// replaced by that distance for as long as this object lives, and restored afterwards,
// also when planning throws.
class TargetAsDistance {
public:
    TargetAsDistance(PositioningParameters& parameters, double startPosition)
        : target_(parameters.getTargetPositionDescription()), absolute_(!target_.relative),
          targetPosition_(target_.targetPosition)
    {
        if (absolute_) {
            target_.targetPosition = targetPosition_ - startPosition;
        }
    }
    TargetAsDistance(const TargetAsDistance&) = delete;
    TargetAsDistance& operator=(const TargetAsDistance&) = delete;
    ~TargetAsDistance()
    {
        if (absolute_) {
            target_.targetPosition = targetPosition_;
        }
    }

private:
    TargetPositionDescription& target_;
    bool absolute_;
    double targetPosition_;
};

bool isFinite(const Physics::MovementValues& values)
{
    return std::isfinite(values.position) && std::isfinite(values.velocity) && std::isfinite(values.acceleration);
}

} // namespace

void PositioningAlgorithm::setCycleTime(double cycleTime)
{
    MotionAlgorithmAbstract::setCycleTime(cycleTime);
    cycleRate_ = 1.0 / cycleTime;
}

void PositioningAlgorithm::setParameters(const MotionAlgorithmParameters* parameters)
{
    const auto* record = dynamic_cast<const PositioningParameters*>(parameters);
    if (record == nullptr) {
        throw RefPosGeneratorInvalideParameterType(
            "In setParameter the parameter types doesn't fit to PositioningAlgorithm");
    }
    refuseLeaveAtMasterPosition(*record);
    // The record's checks leave the target to the algorithm; one that is no finite number
    // would become every set-point.
    const TargetPositionDescription& target = record->getTargetPositionDescription();
    if (!std::isfinite(target.targetPosition) || !std::isfinite(target.targetVelocity) ||
        !std::isfinite(target.targetAcceleration)) {
        throw RefPosGeneratorInvalidFloatingValue("Target of the positioning is no numeric value!");
    }
    parameters_ = *record;
    trajectoryCalculated_ = false;
}

void PositioningAlgorithm::addOffsetToTargetPosition(double offset)
{
    parameters_.getTargetPositionDescription().targetPosition += offset;
}

void PositioningAlgorithm::setAbsoluteModuloWithDirectionAsRelative(
    const PositionInMovementRangeVerifierAdapter& verifier, const double& position)
{
    parameters_.setAbsoluteModuloWithDirectionAsRelative(verifier, position);
}

void PositioningAlgorithm::prepare(const Physics::MovementValues& start,
                                   const PositionInMovementRangeVerifierAdapter& verifier)
{
    refuseStartThatIsNoNumber(start);
    if (verifier.getLimitType() == MovementLimitType::Modulo && isAbsolutePositioning()) {
        setAbsoluteModuloWithDirectionAsRelative(verifier, start.position);
    }
    prepare(start);
}

void PositioningAlgorithm::prepare(const Physics::MovementValues& start)
{
    refuseStartThatIsNoNumber(start);
    plan(start);

    const TargetPositionDescription& target = parameters_.getTargetPositionDescription();
    activeTrajectory_->forceEndPosition(target.relative ? target.targetPosition + start.position
                                                        : target.targetPosition);
    activeTrajectory_->forceEndVelocity(target.targetVelocity);
    activeTrajectory_->forceEndAcceleration(target.targetAcceleration);

    stretchToWholeCycles();

    elapsedTime_ = 0.0;
    elapsedTimeCompensation_ = 0.0;
    setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
    positionOffset_ = 0.0;
    trajectoryCalculated_ = true;
    currentMovementValues_ =
        Physics::MovementValues(start.position, start.velocity, start.acceleration, 0.0, start.timeStamp);
}

void PositioningAlgorithm::refuseStartThatIsNoNumber(const Physics::MovementValues& start) const
{
    if (!isFinite(start)) {
        throw RefPosGeneratorInvalidFloatingValue("Start of the positioning is no numeric value!");
    }
    const TargetPositionDescription& target = parameters_.getTargetPositionDescription();
    const double distance = target.relative ? target.targetPosition : target.targetPosition - start.position;
    const double end = target.relative ? target.targetPosition + start.position : target.targetPosition;
    if (!std::isfinite(distance) || !std::isfinite(end) || !std::isfinite(target.targetVelocity) ||
        !std::isfinite(target.targetAcceleration)) {
        throw RefPosGeneratorInvalidFloatingValue("Target of the positioning is no numeric value!");
    }
    // No profile moves faster than this: a distance that takes more cycles at it than can
    // be counted is refused before the planners see it.
    const double jerk = parameters_.getJerk();
    const double overshoot = jerk > 0.0 ? 1.0 / (2.0 * jerk) : 0.0;
    const double fastest =
        2.0 * std::max({parameters_.getCruisingVelocity(),
                        std::fabs(start.velocity) + start.acceleration * start.acceleration * overshoot,
                        std::fabs(target.targetVelocity) +
                            target.targetAcceleration * target.targetAcceleration * overshoot});
    // (Limits that are no positive number are the planners' to refuse.)
    if (fastest > 0.0 && !(std::fabs(distance) / fastest * cycleRate_ <= PlanDuration::MaximumCycles)) {
        throw RefPosGeneratorInvalidFloatingValue("Positioning would last longer than the cycles can count!");
    }
}

void PositioningAlgorithm::refusePlanThatIsNoNumber(const TrajectoryGeneralDescriptionIf& trajectory,
                                                    double startPosition) const
{
    // Slow ramps (a tiny acceleration or jerk) make a move long as well as a long distance.
    if (!(trajectory.getEndTime() * cycleRate_ <= PlanDuration::MaximumCycles) && trajectory.getEndTime() >= 0.0) {
        throw RefPosGeneratorInvalidFloatingValue("Positioning would last longer than the cycles can count!");
    }
    PlanDuration::refusePlanThatCannotEnd(trajectory, trajectory.getEndPosition() + startPosition, getCycleTime(),
                                          "Plan of the positioning is no numeric value!");
}

void PositioningAlgorithm::plan(const Physics::MovementValues& start)
{
    const TargetAsDistance distance(parameters_, start.position);
    PositioningParameters lowered;
    const PositioningParameters& record = withReachableLimits(start, lowered) ? lowered : parameters_;
    if (parameters_.getJerk() == 0.0) {
        planWithInfiniteJerk(start, record);
    } else {
        planWithFiniteJerk(start, record);
    }
}

bool PositioningAlgorithm::withReachableLimits(const Physics::MovementValues& start,
                                               PositioningParameters& lowered) const
{
    // A limit far beyond anything the move can reach (a program passes its machine's
    // maximum, 1e30 say) plans the same profile as one just beyond it, but its square and
    // its sums with the move's own quantities lose the move's scale in the planners'
    // closed forms. It is replaced by a bound the move cannot reach either: from the
    // fastest of the start and end speeds (with what their accelerations carry them to),
    // the speed gained over the distance and over twice the stopping distances at the
    // larger acceleration limit, twice over. (Compared in squares first: an ordinary
    // limit is kept without a root.)
    const TargetPositionDescription& target = parameters_.getTargetPositionDescription();
    const double vMax = parameters_.getCruisingVelocity();
    const double A = parameters_.getAccelerationThreshold();
    const double D = parameters_.getDecelerationThreshold();
    const double J = parameters_.getJerk();
    if (!(vMax > 0.0 && A > 0.0 && D > 0.0 && J >= 0.0 && std::isfinite(vMax) && std::isfinite(A) &&
          std::isfinite(D) && std::isfinite(J))) {
        return false; // the planners refuse it
    }
    const double aS = J > 0.0 ? start.acceleration : 0.0;
    const double aE = J > 0.0 ? target.targetAcceleration : 0.0;
    const double overshoot = J > 0.0 ? 0.5 / J : 0.0;
    const double endSpeed = std::max(std::fabs(start.velocity) + aS * aS * overshoot,
                                     std::fabs(target.targetVelocity) + aE * aE * overshoot);
    const double stopping = endSpeed * (endSpeed / std::min(A, D));
    const double gain = 2.0 * std::max(A, D) * (std::fabs(target.targetPosition) + 2.0 * stopping);
    const double beyond = 0.5 * vMax - endSpeed;
    double velocity = vMax;
    if (beyond > 0.0 && beyond * beyond > gain) {
        const double reachable = 2.0 * (endSpeed + std::sqrt(gain));
        // (Not below 1, nor the limits below: the planners take a limit near 0 for none.)
        if (std::isfinite(reachable) && reachable < vMax) {
            velocity = std::max(reachable, std::min(vMax, 1.0));
        }
    }
    // With finite jerk the acceleration reached by a velocity change dv is at most
    // sqrt(J dv); the changes stay below the speeds above, twice over.
    double acceleration = A;
    double deceleration = D;
    if (J > 0.0) {
        const double change = J * 2.0 * (std::max(velocity, endSpeed) + endSpeed);
        const double startOrEnd = std::max(std::fabs(aS), std::fabs(aE));
        const double largest = std::max(A, D);
        if (largest > startOrEnd && (largest - startOrEnd) * (largest - startOrEnd) > 4.0 * change) {
            const double reachableAcceleration = startOrEnd + 2.0 * std::sqrt(change);
            if (std::isfinite(reachableAcceleration)) {
                acceleration = std::min(A, std::max(reachableAcceleration, std::min(A, 1.0)));
                deceleration = std::min(D, std::max(reachableAcceleration, std::min(D, 1.0)));
            }
        }
    }
    if (velocity == vMax && acceleration == A && deceleration == D) {
        return false;
    }
    lowered = parameters_;
    lowered.setParameters(target, MotionAlgorithmMovementParameters(1, velocity, acceleration, deceleration, J),
                          parameters_.getDirection());
    return true;
}

bool PositioningAlgorithm::restsAtStart(const Physics::MovementValues& start) const
{
    // With infinite jerk the acceleration may jump: only the velocity has to rest.
    return start.velocity == 0.0 && (start.acceleration == 0.0 || parameters_.getJerk() == 0.0);
}

bool PositioningAlgorithm::restsAtEnd() const
{
    const TargetPositionDescription& target = parameters_.getTargetPositionDescription();
    return target.targetVelocity == 0.0 && (target.targetAcceleration == 0.0 || parameters_.getJerk() == 0.0);
}

template <typename Composer, typename ResidualPathCalculation, typename Positioning>
PositioningAlgorithm::WholeCycleFit PositioningAlgorithm::calculateRequiredMotion(
    const Physics::MovementValues& start, const PositioningParameters& record, ResidualPathCalculation& residualPath,
    PositioningOptimizationHybrid& optimization, Positioning& positioning) const
{
    WholeCycleFit fit;
    // Moves from or to rest wait at the rest end instead (see stretchToWholeCycles).
    if (restsAtStart(start) || restsAtEnd()) {
        positioning.calculateRequiredMotion();
        refusePlanThatIsNoNumber(residualPath.getTrajectory(), start.position);
        return fit;
    }
    // The fastest plan's cruising velocity and duration, before it is composed: another
    // plan may take its place.
    optimization.determineOptimalCruisingVelocity();
    const double threshold = optimization.getErrorThreshold();
    double slope = 0.0;
    const double T = residualPath.calculateDurationOfLastCalculation(threshold, slope);
    const double wholeCycles = std::ceil(T * cycleRate_) / cycleRate_;
    // Over a long move the stretch is slight and its correction gentle: where it keeps
    // within the limits, it stays.
    if (wholeCycles > T && !stretchKeepsWithinLimits(start, record, T, wholeCycles, 1.0)) {
        const double configured = residualPath.getConfiguredVelocity();
        const double fastest = residualPath.getLastVelocity();
        const double residual = residualPath.getLastResidual();
        CruisingVelocityForDuration<ResidualPathCalculation> search(residualPath, threshold);
        const bool found = search.find(optimization.getOptimalCruisingVelocity(), T, slope, wholeCycles);
        fit.evaluations = search.getNumberOfEvaluations();
        if (found) {
            fit.replanned = true;
        } else {
            double lowerLimitCycles = wholeCycles;
            bool holdEndSpeed = true;
            double scale = limitScaleForDuration<Composer, ResidualPathCalculation, Positioning>(
                start, record, T, lowerLimitCycles, holdEndSpeed);
            std::uint32_t evaluations = lowerLimitEvaluations_;
            if (!(scale > 0.0)) {
                lowerLimitCycles = wholeCycles;
                holdEndSpeed = false;
                scale = limitScaleForDuration<Composer, ResidualPathCalculation, Positioning>(
                    start, record, T, lowerLimitCycles, holdEndSpeed);
                evaluations += lowerLimitEvaluations_;
            }
            if (scale > 0.0) {
                // The plan within the lowered limits, composed in place of the fastest one.
                positioning.initialise(
                    start, withLimitsScaledBy(record, scale, speedFloor(start, record, holdEndSpeed)), errorThreshold_);
                positioning.calculateRequiredMotion();
                refusePlanThatIsNoNumber(residualPath.getTrajectory(), start.position);
                fit.replanned = true;
                fit.lowerLimits = true;
                fit.evaluations += evaluations;
                fit.time = lowerLimitCycles;
                return fit;
            }
            // The searches have moved the calculation on: the fastest plan again.
            fit.beyondLimits = true;
            residualPath.restoreLastCalculation(configured, fastest, residual);
        }
    }
    residualPath.composeTrajectory(threshold);
    refusePlanThatIsNoNumber(residualPath.getTrajectory(), start.position);
    // Decided here, on the duration the plan was chosen by: the composed phases may add up
    // to it only within rounding. (A stretch beyond the limits takes the whole cycles of
    // its trajectory.)
    if (std::isfinite(wholeCycles) && !fit.beyondLimits) {
        fit.time = wholeCycles;
    }
    return fit;
}

bool PositioningAlgorithm::stretchKeepsWithinLimits(const Physics::MovementValues& start,
                                                    const PositioningParameters& record, double T, double wholeCycles,
                                                    double scale) const
{
    const TargetPositionDescription& target = record.getTargetPositionDescription();
    const double jerk = record.getJerk();
    const double vS = start.velocity;
    const double aS = jerk > 0.0 ? start.acceleration : 0.0;
    const double vE = target.targetVelocity;
    const double aE = jerk > 0.0 ? target.targetAcceleration : 0.0;
    // The profile's speed stays within the limit, the start and end speeds and what the
    // start and end accelerations carry them to at most.
    double speedBound = std::max(record.getCruisingVelocity(), std::max(std::fabs(vS), std::fabs(vE)));
    if (aS != 0.0 || aE != 0.0) {
        const double ramp = 0.5 / jerk;
        speedBound = std::max(speedBound, std::max(std::fabs(vS + aS * std::fabs(aS) * ramp),
                                                   std::fabs(vE - aE * std::fabs(aE) * ramp)));
    }
    const double accelerationLimit = std::min(record.getAccelerationThreshold(), record.getDecelerationThreshold());
    if (scale == 1.0) {
        // The correction's acceleration starts at (1 - k^2) aS and ends at (1 - k^2) aE:
        // with either beyond the limit it cannot keep within (1 - k^2) of it.
        if (!(std::fabs(aS) <= accelerationLimit && std::fabs(aE) <= accelerationLimit)) {
            return false;
        }
        return StretchCorrection::of(T, wholeCycles, vS, aS, vE, aE).keepsWithinLimits(speedBound, accelerationLimit);
    }
    // A plan within limits lowered by the scale s accelerates with at most f A speeding up
    // and f D slowing down, f = max(s, |aS| / L, |aE| / L) with L the smaller limit (its
    // start and end accelerations may be beyond the lowered limits): k^2 f and the
    // correction's acceleration within (1 - k^2 f) L keep within either limit. A stretch
    // of a few units in the last place of the duration is rounding: its correction is
    // far below the rounding allowance of the limits.
    const double k = T / wholeCycles;
    const double dk2 = 1.0 - k * k;
    if (!(dk2 > 0.0)) {
        return true;
    }
    const double f = std::max({scale, std::fabs(aS) / accelerationLimit, std::fabs(aE) / accelerationLimit});
    const double room = std::max((1.0 - k * k * f) * accelerationLimit, RoundingOfLimits * accelerationLimit) / dk2;
    const double dk = 1.0 - k;
    const double speedRoom = std::max(speedBound, RoundingOfLimits * speedBound / dk);
    return StretchCorrection::of(T, wholeCycles, vS, aS, vE, aE).keepsWithinLimits(speedRoom, room);
}

double PositioningAlgorithm::speedFloor(const Physics::MovementValues& start, const PositioningParameters& record,
                                        bool holdEndSpeeds)
{
    // The optimiser finds no plan for some moves that start or arrive much faster than
    // their limit: the lowered velocity limit is first held at those speeds, and lowered
    // below them only where that finds no plan (a move between two states at the limit).
    return holdEndSpeeds ? std::max(std::fabs(start.velocity), std::fabs(record.getTargetPositionDescription().targetVelocity))
                         : 0.0;
}

PositioningParameters PositioningAlgorithm::withLimitsScaledBy(const PositioningParameters& record, double scale,
                                                               double floor)
{
    const double velocity = std::min(record.getCruisingVelocity(), std::max(scale * record.getCruisingVelocity(), floor));
    PositioningParameters scaled = record;
    scaled.setParameters(record.getTargetPositionDescription(),
                         MotionAlgorithmMovementParameters(1, velocity,
                                                           scale * record.getAccelerationThreshold(),
                                                           scale * record.getDecelerationThreshold(), record.getJerk()),
                         record.getDirection());
    return scaled;
}

template <typename Composer, typename ResidualPathCalculation, typename Positioning>
double PositioningAlgorithm::durationWithLimitsScaledBy(const Physics::MovementValues& start,
                                                        const PositioningParameters& record, double scale,
                                                        bool holdEndSpeed) const
{
    if (++lowerLimitEvaluations_ > MaxLowerLimitEvaluations) {
        return -1.0;
    }
    Composer composer;
    Composer decomposer;
    ResidualPathCalculation residualPath(composer, decomposer);
    PositioningOptimizationHybrid optimization(residualPath);
    Positioning positioning(optimization);
    try {
        positioning.initialise(start, withLimitsScaledBy(record, scale, speedFloor(start, record, holdEndSpeed)),
                               errorThreshold_);
        positioning.calculateRequiredMotion();
    } catch (const Util::Exception&) {
        return -1.0;
    }
    const double T = residualPath.getTrajectory().getEndTime();
    return std::isfinite(T) ? T : -1.0;
}

template <typename Composer, typename ResidualPathCalculation, typename Positioning>
double PositioningAlgorithm::limitScaleForDuration(const Physics::MovementValues& start,
                                                   const PositioningParameters& record, double T, double& wholeCycles,
                                                   bool holdEndSpeed) const
{
    // The fastest plan within lower limits lasts longer: the velocity, acceleration and
    // deceleration limits scaled by s in (0, 1] give a plan of duration T(s), T(1) = T,
    // which grows as s falls (a move that cannot change its speed in time turns back
    // within them). The s at which it lasts the whole cycles is found by regula falsi
    // (Illinois) between a scale too low and 1; what remains of the whole cycles is taken
    // up by the stretch, whose correction keeps to what the lowered limits leave. Where
    // the duration jumps over the whole cycles (the plans below the jump turn back), the
    // whole cycles after the jump are taken.
    lowerLimitEvaluations_ = 0;
    double high = 1.0;
    double durationHigh = T;
    for (int restart = 0; restart < MaxLowerLimitRestarts; ++restart) {
        double low = high * durationHigh / wholeCycles;
        double durationLow = -1.0;
        for (int i = 0; i < MaxLowerLimitHalvings; ++i) {
            durationLow = durationWithLimitsScaledBy<Composer, ResidualPathCalculation, Positioning>(start, record, low, holdEndSpeed);
            if (durationLow < 0.0) {
                low *= 0.9; // (passed over as below)
                continue;
            }
            if (durationLow >= wholeCycles) {
                break;
            }
            high = low;
            durationHigh = durationLow;
            low *= 0.5;
        }
        if (!(durationLow >= wholeCycles)) {
            return 0.0;
        }
        // (Regula falsi on the durations' differences from the whole cycles; Illinois
        // halves the one of the side that stays.)
        double fLow = durationLow - wholeCycles;
        double fHigh = durationHigh - wholeCycles;
        int side = 0;
        for (int i = 0; i < MaxLowerLimitSteps; ++i) {
            if (durationHigh < wholeCycles &&
                stretchKeepsWithinLimits(start, record, durationHigh, wholeCycles, high)) {
                return high;
            }
                // (Past a jump of the duration regula falsi crawls: bisection from there on.)
            double scale = i < MaxLowerLimitSteps / 4 ? high - fHigh * (high - low) / (fHigh - fLow) : 0.5 * (low + high);
            if (!(scale > low && scale < high)) {
                scale = 0.5 * (low + high);
            }
            if (!(scale > low && scale < high)) {
                break;
            }
            double duration =
                durationWithLimitsScaledBy<Composer, ResidualPathCalculation, Positioning>(start, record, scale, holdEndSpeed);
            // (A scale whose plan the optimiser cannot find is passed over for one beside it.)
            for (const double share : {0.37, 0.71}) {
                if (!(duration < 0.0)) {
                    break;
                }
                scale = low + share * (high - low);
                duration =
                    durationWithLimitsScaledBy<Composer, ResidualPathCalculation, Positioning>(start, record, scale, holdEndSpeed);
            }
            if (duration < 0.0) {
                break;
            }
            if (duration >= wholeCycles) {
                low = scale;
                durationLow = duration;
                fLow = duration - wholeCycles;
                fHigh *= side == -1 ? 0.5 : 1.0;
                side = -1;
            } else {
                high = scale;
                durationHigh = duration;
                fHigh = duration - wholeCycles;
                fLow *= side == 1 ? 0.5 : 1.0;
                side = 1;
            }
        }
        // The scales met at a jump of the duration, or the optimiser finds no plan between
        // them (beside a jump): on to the whole cycles after the plan at the lower scale,
        // from that plan.
        const double after = std::ceil(durationLow * cycleRate_) / cycleRate_;
        if (!(after > wholeCycles) || !std::isfinite(after)) {
            return 0.0;
        }
        wholeCycles = after;
        high = low;
        durationHigh = durationLow;
        if (durationHigh == wholeCycles) {
            return high;
        }
    }
    return 0.0;
}

void PositioningAlgorithm::planWithFiniteJerk(const Physics::MovementValues& start, const PositioningParameters& record)
{
    ComposingPathCalculatorFiniteJerkPLCO composer;
    ComposingPathCalculatorFiniteJerkPLCO decomposer;
    ResidualPathCalculationFiniteJerkPLCO residualPath(composer, decomposer);
    PositioningOptimizationHybrid optimization(residualPath);
    PositioningWithFiniteJerk positioning(optimization);
    positioning.initialise(start, record, errorThreshold_);
    const WholeCycleFit fit =
        calculateRequiredMotion<ComposingPathCalculatorFiniteJerkPLCO>(start, record, residualPath, optimization, positioning);

    // The planned profile starts at position 0 with the start velocity and acceleration.
    jerkControlledTrajectory_ = static_cast<const JerkControlledTrajectory&>(residualPath.getTrajectory());
    jerkControlledTrajectory_.move(start.position);
    activeTrajectory_ = &jerkControlledTrajectory_;
    takeOverPlan(optimization, fit);
}

void PositioningAlgorithm::planWithInfiniteJerk(const Physics::MovementValues& start, const PositioningParameters& record)
{
    ComposingPathCalculatorInfiniteJerkPLCO composer;
    ComposingPathCalculatorInfiniteJerkPLCO decomposer;
    ResidualPathCalculationInfiniteJerkPLCO residualPath(composer, decomposer);
    PositioningOptimizationHybrid optimization(residualPath);
    PositioningWithInfiniteJerk positioning(optimization);
    positioning.initialise(start, record, errorThreshold_);
    const WholeCycleFit fit =
        calculateRequiredMotion<ComposingPathCalculatorInfiniteJerkPLCO>(start, record, residualPath, optimization, positioning);

    accelerationControlledTrajectory_ =
        static_cast<const AccelerationControlledTrajectory&>(residualPath.getTrajectory());
    accelerationControlledTrajectory_.move(start.position);
    activeTrajectory_ = &accelerationControlledTrajectory_;
    takeOverPlan(optimization, fit);
}

void PositioningAlgorithm::takeOverPlan(const PositioningOptimizationHybrid& optimization, const WholeCycleFit& fit)
{
    optimizationIterations_ = optimization.getNumberOfIterations();
    wholeCycleTime_ = fit.time;
    wholeCyclePlan_ = fit.replanned;
    wholeCycleEvaluations_ = fit.evaluations;
    stretchedBeyondLimits_ = fit.beyondLimits;
    lowerLimitPlan_ = fit.lowerLimits;
}

void PositioningAlgorithm::stretchToWholeCycles()
{
    const double T = activeTrajectory_->getEndTime();
    // A plan made to last whole cycles lasts them up to the resolution of its search; the
    // stretch below takes up what is left, which is as small.
    totalTime_ = wholeCycleTime_ > 0.0 ? wholeCycleTime_ : std::ceil(T * cycleRate_) / cycleRate_;
    fit_ = Fit::Stretch;
    holdTime_ = 0.0;
    timeScale_ = 1.0;
    correction_ = StretchCorrection();
    if (!(totalTime_ > 0.0)) {
        // Nothing to move (a profile without phases): the first cycle ends it, unscaled.
        return;
    }

    // The profile's state at 0 and at T are its boundary states.
    const double vS = activeTrajectory_->getInitialVelocity();
    const double aS = activeTrajectory_->getInitialAcceleration();
    const double vE = activeTrajectory_->getEndVelocity();
    const double aE = activeTrajectory_->getEndAcceleration();

    // With infinite jerk the acceleration may jump: only the velocity has to rest.
    const bool infiniteJerk = parameters_.getJerk() == 0.0;
    const bool startsAtRest = vS == 0.0 && (aS == 0.0 || infiniteJerk);
    const bool endsAtRest = vE == 0.0 && (aE == 0.0 || infiniteJerk);
    if (startsAtRest != endsAtRest) {
        // A profile that ends within the end tolerance after a cycle ends in that cycle
        // (rather than hold for a whole cycle less a rounding error).
        totalTime_ = std::max(1.0, std::ceil((T - endTolerance_) * cycleRate_)) / cycleRate_;
        fit_ = startsAtRest ? Fit::HoldThenRun : Fit::RunThenHold;
        holdTime_ = startsAtRest ? std::max(0.0, totalTime_ - T) : 0.0;
        return;
    }
    timeScale_ = T / totalTime_;
    correction_ = StretchCorrection::of(T, totalTime_, vS, aS, vE, aE);
}

double PositioningAlgorithm::calculatePositionCorrection(double t) const
{
    return correction_.position(t);
}

Physics::MovementValues PositioningAlgorithm::getMovementValuesOfPositions() const
{
    Physics::MovementValues values = getMovementValues();
    if (fit_ != Fit::Stretch || getCurrentDefinitionRangeSection() != DefinitionRangeSection::InDefinitionRange) {
        return values;
    }
    // Before the first cycle these are the start values, which the correction keeps.
    const double t = elapsedTime_;
    const double k = timeScale_;
    values.velocity = k * currentMovementValues_.velocity + correction_.velocity(t);
    values.acceleration = k * k * currentMovementValues_.acceleration + correction_.acceleration(t);
    return values;
}

void PositioningAlgorithm::advanceElapsedTime()
{
    const double step = getCycleTime() - elapsedTimeCompensation_;
    const double sum = elapsedTime_ + step;
    elapsedTimeCompensation_ = (sum - elapsedTime_) - step;
    elapsedTime_ = sum;
}

void PositioningAlgorithm::calculateMovement(unsigned int timeStamp)
{
    advanceElapsedTime();
    if (elapsedTime_ < 0.0) {
        throw RefPosGeneratorGeneralPositioning("Cannot handle negative time stamps in PositioningAlgorithm");
    }
    Physics::MovementValues& values = currentMovementValues_;
    if (totalTime_ - elapsedTime_ <= endTolerance_) {
        values.position = activeTrajectory_->getEndPosition();
        values.velocity = activeTrajectory_->getEndVelocity();
        values.acceleration = activeTrajectory_->getEndAcceleration();
        values.timeStamp = timeStamp;
        setCurrentDefinitionRangeSection(DefinitionRangeSection::AboveDefinitionRange);
        return;
    }
    switch (fit_) {
    case Fit::Stretch:
        activeTrajectory_->getMovementState(timeScale_ * elapsedTime_, values.position, values.velocity,
                                            values.acceleration);
        values.position += calculatePositionCorrection(elapsedTime_);
        break;
    case Fit::RunThenHold:
        if (elapsedTime_ < activeTrajectory_->getEndTime()) {
            activeTrajectory_->getMovementState(elapsedTime_, values.position, values.velocity, values.acceleration);
        } else {
            values.position = activeTrajectory_->getEndPosition();
            values.velocity = 0.0;
            values.acceleration = 0.0;
        }
        break;
    case Fit::HoldThenRun:
        if (elapsedTime_ > holdTime_) {
            activeTrajectory_->getMovementState(elapsedTime_ - holdTime_, values.position, values.velocity,
                                                values.acceleration);
        } else {
            values.position = activeTrajectory_->getInitialPosition();
            values.velocity = 0.0;
            values.acceleration = 0.0;
        }
        break;
    }
    values.timeStamp = timeStamp;
}

} // namespace RefValueChain
