#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"

#include "RefValueChain/Algorithms/PlanDuration.hpp"
#include "RefValueChain/Algorithms/StretchCorrection.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "RefValueChain/Trajectory/PositioningWithFiniteJerk.hpp"
#include "RefValueChain/Trajectory/PositioningWithInfiniteJerk.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include <utility>

namespace RefValueChain {

namespace {

// The rounding of a profile's duration, in units in the last place of it: the sum of its
// phases.
constexpr double DurationRoundingUlps = 32.0;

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

// The roots of c0 + c1 s + c2 s^2 strictly between lo and hi, in ascending order; how many.
int rootsBetween(double c0, double c1, double c2, double lo, double hi, double (&roots)[2])
{
    int n = 0;
    double candidates[2] = {0.0, 0.0};
    int count = 0;
    if (c2 == 0.0) {
        if (c1 != 0.0) {
            candidates[count++] = -c0 / c1;
        }
    } else {
        const double discriminant = c1 * c1 - 4.0 * c2 * c0;
        if (discriminant >= 0.0) {
            // Without the cancellation of the textbook form.
            const double q = -0.5 * (c1 + std::copysign(std::sqrt(discriminant), c1));
            candidates[count++] = q / c2;
            if (q != 0.0) {
                candidates[count++] = c0 / q;
            }
        }
    }
    if (count == 2 && candidates[1] < candidates[0]) {
        std::swap(candidates[0], candidates[1]);
    }
    for (int i = 0; i < count; ++i) {
        if (candidates[i] > lo && candidates[i] < hi) {
            roots[n++] = candidates[i];
        }
    }
    return n;
}

} // namespace

double PositioningAlgorithm::getTravelBackShortOfEndPoint()
{
    if (!trajectoryCalculated_) {
        return 0.0;
    }
    TrajectoryGeneralDescriptionIf& profile = *activeTrajectory_;
    const double now = fit_ == Fit::Stretch ? timeScale_ * elapsedTime_ : elapsedTime_;
    const double end = profile.getEndPosition();
    double p = 0.0;
    double v = 0.0;
    double a = 0.0;
    double jerk = 0.0;
    profile.getMovementState(now, p, v, a, jerk);
    const double way = end > p ? 1.0 : end < p ? -1.0 : 0.0;
    if (way == 0.0) {
        return 0.0;
    }
    // Each phase is split where its velocity turns; a piece moving back counts as far as
    // it lies short of the end point.
    double back = 0.0;
    double shortOfEnd = way * (end - p); // > 0 while short of it
    double phaseEnd = 0.0;
    for (std::uint32_t k = 0; k < profile.getNumberOfPhases(); ++k) {
        const double phaseStart = phaseEnd;
        phaseEnd = phaseStart + profile.getDurationOfPhase(k);
        if (!(phaseEnd > now)) {
            continue;
        }
        const double from = std::max(now, phaseStart);
        const double middle = 0.5 * (from + phaseEnd);
        profile.getMovementState(middle, p, v, a, jerk);
        double turns[2] = {0.0, 0.0};
        const int count = rootsBetween(v, a, 0.5 * jerk, from - middle, phaseEnd - middle, turns);
        for (int i = 0; i <= count; ++i) {
            const double t = i < count ? middle + turns[i] : phaseEnd;
            profile.getMovementState(t, p, v, a, jerk);
            const double shortOfEndThen = way * (end - p);
            if (shortOfEndThen > shortOfEnd && shortOfEndThen > 0.0) {
                back += shortOfEndThen - std::max(shortOfEnd, 0.0);
            }
            shortOfEnd = shortOfEndThen;
        }
    }
    return back;
}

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
        // From the start the move plans with: where it can turn.
        parameters_.setAbsoluteModuloWithDirectionAsRelative(verifier, start);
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
}

void PositioningAlgorithm::refuseMoveThatCannotBePlanned(const Physics::MovementValues& start,
                                                         const PositioningParameters& record) const
{
    const TargetPositionDescription& target = record.getTargetPositionDescription();
    const double distance = target.targetPosition;
    // (Limits that are no positive number are the planners' to refuse.)
    const double vMax = record.getCruisingVelocity();
    const double A = record.getAccelerationThreshold();
    const double D = record.getDecelerationThreshold();
    const double J = record.getJerk();
    // No profile moves faster than this: a distance that takes more cycles at it than can
    // be counted is refused before the planners see it.
    const double overshoot = J > 0.0 ? 1.0 / (2.0 * J) : 0.0;
    const double fastest =
        2.0 * std::max({vMax, std::fabs(start.velocity) + start.acceleration * start.acceleration * overshoot,
                        std::fabs(target.targetVelocity) +
                            target.targetAcceleration * target.targetAcceleration * overshoot});
    if (fastest > 0.0 && !(std::fabs(distance) / fastest * cycleRate_ <= PlanDuration::MaximumCycles)) {
        throw RefPosGeneratorInvalidFloatingValue("Positioning would last longer than the cycles can count!");
    }
    // The planners' closed forms multiply up to four of these: beyond this bound a product
    // would overflow. Limits beyond reach are lowered before, so only a move that really
    // is this large (or a jerk this steep) is refused.
    const double largest = std::max({std::fabs(distance), std::fabs(start.velocity), std::fabs(start.acceleration),
                                     std::fabs(target.targetVelocity), std::fabs(target.targetAcceleration), vMax, A,
                                     D, J});
    if (!(largest <= LargestPlannedMagnitude)) {
        throw RefPosGeneratorInvalidFloatingValue("Positioning is too large to be planned in floating-point numbers!");
    }
}

void PositioningAlgorithm::refusePlanThatIsNoNumber(const TrajectoryGeneralDescriptionIf& trajectory,
                                                    double plannedEnd, const Physics::MovementValues& start,
                                                    const PositioningParameters& record) const
{
    // A plan whose closed forms lost the move to rounding ends somewhere else than at its
    // target, or with another velocity or acceleration: its end values would be set onto
    // the target's in one step. Compared before they are.
    const TargetPositionDescription& target = record.getTargetPositionDescription();
    const double distance = target.targetPosition;
    const double J = record.getJerk();
    const double aS = J > 0.0 ? start.acceleration : 0.0;
    const double aE = J > 0.0 ? target.targetAcceleration : 0.0;
    const double positionMiss = std::fabs(plannedEnd - distance);
    const double velocityMiss = std::fabs(trajectory.getEndVelocity() - target.targetVelocity);
    const double accelerationMiss = std::fabs(trajectory.getEndAcceleration() - aE);
    // (Within the floor, as plans end, the shares need not be worked out.)
    if (!(positionMiss <= MissedTargetFloor && velocityMiss <= MissedTargetFloor &&
          accelerationMiss <= MissedTargetFloor)) {
        // Where the start and end accelerations carry the speed beyond the start and end
        // velocity.
        const double overshoot = aS != 0.0 || aE != 0.0 ? 0.5 / J : 0.0;
        const double speed = std::max({record.getCruisingVelocity(), std::fabs(start.velocity) + aS * aS * overshoot,
                                       std::fabs(target.targetVelocity) + aE * aE * overshoot});
        const double way = std::max(std::fabs(distance), speed * trajectory.getEndTime());
        const double acceleration = std::max({record.getAccelerationThreshold(), record.getDecelerationThreshold(),
                                              std::fabs(aS), std::fabs(aE)});
        if (!(positionMiss <= MissedTargetShare * way + MissedTargetFloor) ||
            !(velocityMiss <= MissedTargetShare * speed + MissedTargetFloor) ||
            !(accelerationMiss <= MissedTargetShare * acceleration + MissedTargetFloor)) {
            throw RefPosGeneratorInvalidFloatingValue("Plan of the positioning is no numeric value!");
        }
    }
    // Slow ramps (a tiny acceleration or jerk) make a move long as well as a long distance.
    if (!(trajectory.getEndTime() * cycleRate_ <= PlanDuration::MaximumCycles) && trajectory.getEndTime() >= 0.0) {
        throw RefPosGeneratorInvalidFloatingValue("Positioning would last longer than the cycles can count!");
    }
    PlanDuration::refusePlanThatCannotEnd(trajectory, plannedEnd + start.position, getCycleTime(),
                                          "Plan of the positioning is no numeric value!");
}

void PositioningAlgorithm::plan(const Physics::MovementValues& start)
{
    const TargetAsDistance distance(parameters_, start.position);
    PositioningParameters lowered;
    const PositioningParameters& record = withReachableLimits(start, lowered) ? lowered : parameters_;
    refuseMoveThatCannotBePlanned(start, record);
    if (parameters_.getJerk() == 0.0) {
        planInto(accelerationControlledTrajectory_, start, record);
    } else {
        planInto(jerkControlledTrajectory_, start, record);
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
    // larger acceleration limit, twice over.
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
    // (Rooted factor by factor: their product may be beyond the doubles where its root is not.)
    const double stopping = endSpeed * (endSpeed / std::min(A, D));
    const double rootOfGain =
        std::sqrt(2.0 * std::max(A, D)) * std::sqrt(std::fabs(target.targetPosition) + 2.0 * stopping);
    const double beyond = 0.5 * vMax - endSpeed;
    double velocity = vMax;
    if (beyond > 0.0 && beyond > rootOfGain) {
        const double reachable = 2.0 * (endSpeed + rootOfGain);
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
        const double rootOfChange = std::sqrt(J) * std::sqrt(2.0 * (std::max(velocity, endSpeed) + endSpeed));
        const double startOrEnd = std::max(std::fabs(aS), std::fabs(aE));
        const double largest = std::max(A, D);
        if (largest > startOrEnd && largest - startOrEnd > 2.0 * rootOfChange) {
            const double reachableAcceleration = startOrEnd + 2.0 * rootOfChange;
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

int PositioningAlgorithm::planningScaleExponent(const Physics::MovementValues& start,
                                                const PositioningParameters& record) const
{
    // The distances the move covers: its own, and those its start and end speeds (with what
    // their accelerations carry them to) take to change at the lower limit.
    const TargetPositionDescription& target = record.getTargetPositionDescription();
    const double vMax = record.getCruisingVelocity();
    const double A = record.getAccelerationThreshold();
    const double D = record.getDecelerationThreshold();
    const double J = record.getJerk();
    const double aS = J > 0.0 ? start.acceleration : 0.0;
    const double aE = J > 0.0 ? target.targetAcceleration : 0.0;
    const double overshoot = J > 0.0 ? 0.5 / J : 0.0;
    const double lower = std::min(A, D);
    const double speed = std::max(std::fabs(start.velocity) + aS * aS * overshoot,
                                  std::fabs(target.targetVelocity) + aE * aE * overshoot);
    const double way = std::max(std::fabs(target.targetPosition), speed * (speed / (2.0 * lower)));
    // Only a way shorter than a unit yet longer than a cycle covers at the limits: a way
    // shorter than that may be gone at once, and the scale stays away from the limits'
    // magnitudes.
    const double cycleTime = getCycleTime();
    const double cycle = lower * cycleTime * cycleTime;
    const double oneCycle = J > 0.0 ? std::min(cycle, J * cycleTime * cycleTime * cycleTime) : cycle;
    const double largest = std::max({vMax, A, D, J, speed, std::fabs(aS), std::fabs(aE)});
    if (!(way < 1.0 && way > oneCycle && std::isfinite(largest))) {
        return 0;
    }
    int exponent = 0;
    (void)std::frexp(way, &exponent);
    int room = 0;
    (void)std::frexp(LargestPlannedMagnitude / largest, &room);
    return std::max(0, std::min(1 - exponent, room - 1));
}

double PositioningAlgorithm::ScaledMove::candidateThreshold(double errorThreshold) const
{
    // The smaller units keep a tiny move from losing itself to the error threshold, not one
    // of some thousandths of a unit from ending within it: a candidate velocity is taken
    // with a residual within the threshold in the move's own units, as an unscaled move is,
    // as far as a plan may miss its target by that in any case (the floor, in the units it
    // is planned in: a millionth of their unit, at least half a millionth of its way).
    return std::max(errorThreshold, std::min(std::ldexp(errorThreshold, exponent_), MissedTargetFloor));
}

PositioningAlgorithm::ScaledMove::ScaledMove(int exponent, const Physics::MovementValues& start,
                                             const PositioningParameters& record)
    : exponent_(exponent)
{
    const double scale = std::ldexp(1.0, exponent);
    const TargetPositionDescription& target = record.getTargetPositionDescription();
    record_.setParameters(TargetPositionDescription(target.relative, target.targetPosition * scale,
                                                    target.targetVelocity * scale,
                                                    target.targetAcceleration * scale),
                          MotionAlgorithmMovementParameters(1, record.getCruisingVelocity() * scale,
                                                            record.getAccelerationThreshold() * scale,
                                                            record.getDecelerationThreshold() * scale,
                                                            record.getJerk() * scale),
                          record.getDirection());
    start_ = Physics::MovementValues(0.0, start.velocity * scale, start.acceleration * scale, 0.0, start.timeStamp);
}

// The planners' tolerances are in position units (a residual within the error threshold
// counts as none, a squared velocity below the zero tolerance as standstill): a move whose
// way is far below a unit, such as 1e-10 at 1e-9 u/s^2, would lose itself to them and jump
// to its target at once. It is planned in units a power of two smaller, which scales every
// position, velocity, acceleration and jerk exactly and no time, and its profile is scaled
// back.
template <typename Trajectory>
void PositioningAlgorithm::planInto(Trajectory& trajectory, const Physics::MovementValues& start,
                                    const PositioningParameters& record)
{
    constexpr bool finiteJerk = std::is_same_v<Trajectory, JerkControlledTrajectory>;
    using Composer = std::conditional_t<finiteJerk, ComposingPathCalculatorFiniteJerkPLCO,
                                        ComposingPathCalculatorInfiniteJerkPLCO>;
    using ResidualPath = std::conditional_t<finiteJerk, ResidualPathCalculationFiniteJerkPLCO,
                                            ResidualPathCalculationInfiniteJerkPLCO>;
    using Positioning = std::conditional_t<finiteJerk, PositioningWithFiniteJerk, PositioningWithInfiniteJerk>;

    const ScaledMove scaled(planningScaleExponent(start, record), start, record);
    const Physics::MovementValues& from = scaled.isScaled() ? scaled.start() : start;
    const PositioningParameters& planned = scaled.isScaled() ? scaled.record() : record;
    Composer composer;
    Composer decomposer;
    ResidualPath residualPath(composer, decomposer);
    PositioningOptimizationHybrid optimization(residualPath);
    Positioning positioning(optimization);
    const double candidateThreshold = scaled.candidateThreshold(errorThreshold_);
    const double endStep = largestEndStep(planned);
    const auto planLeavingAtMost = [&](double residual) {
        positioning.initialise(from, planned, errorThreshold_);
        optimization.setCandidateThreshold(candidateThreshold);
        optimization.leaveAtMost(residual);
        positioning.calculateRequiredMotion();
    };
    if (endStep >= candidateThreshold) {
        planLeavingAtMost(candidateThreshold);
    } else {
        try {
            planLeavingAtMost(endStep);
        } catch (const RefPosGeneratorException&) {
            // A residual that small is beyond what the search resolves here: the plan its
            // own thresholds allow is better than none.
            planLeavingAtMost(candidateThreshold);
        }
    }
    refusePlanThatIsNoNumber(residualPath.getTrajectory(), residualPath.getPlannedEndPosition(), from, planned);

    // The planned profile starts at position 0 with the start velocity and acceleration.
    trajectory = static_cast<const Trajectory&>(residualPath.getTrajectory());
    trajectory.scale(scaled.backwards());
    trajectory.move(start.position);
    activeTrajectory_ = &trajectory;
    optimizationIterations_ = optimization.getNumberOfIterations();
}

double PositioningAlgorithm::largestEndStep(const PositioningParameters& record) const
{
    // The residual a plan leaves is set onto the target in its last cycle, a step of the
    // positions there: at limits far below the move's speeds (a way of a thousandth of a
    // unit at 1e-9 u/s^2) a residual within the error threshold is a step far beyond what
    // they allow a cycle. It is kept to a small share of that, so that the cycle breaks
    // no limit where the profile leaves it room, and bends it by no more than that share
    // (twice it for the jerk) where the profile uses it to its end. A hundredth leaves the
    // error threshold as it is at the limits of ordinary moves (1e-10 is below a hundredth
    // of what a jerk of 1e3 u/s^3 allows in 250 us), where a tighter bound would trade the
    // fastest plan of the form for one that turns back or cruises far slower.
    const double dt = getCycleTime();
    const double J = record.getJerk();
    const double cycle = std::min(record.getAccelerationThreshold(), record.getDecelerationThreshold()) * dt * dt;
    const double oneCycle = J > 0.0 ? std::min(cycle, J * dt * dt * dt) : cycle;
    const double way = std::fabs(record.getTargetPositionDescription().targetPosition);
    if (!(way > oneCycle)) {
        // A way a cycle covers at the limits may be gone at once.
        return HUGE_VAL;
    }
    // No step finer than the rounding of the positions can be asked for.
    const double rounding = 4.0 * DBL_EPSILON * way;
    return std::max(EndStepShare * oneCycle, rounding);
}

void PositioningAlgorithm::stretchToWholeCycles()
{
    const double T = activeTrajectory_->getEndTime();
    totalTime_ = std::ceil(T * cycleRate_) / cycleRate_;
    fit_ = Fit::Stretch;
    timeScale_ = 1.0;
    correction_ = StretchCorrection();

    // The profile's state at 0 and at T are its boundary states.
    const double vS = activeTrajectory_->getInitialVelocity();
    const double aS = activeTrajectory_->getInitialAcceleration();
    const double vE = activeTrajectory_->getEndVelocity();
    const double aE = activeTrajectory_->getEndAcceleration();

    // With infinite jerk the acceleration may jump: only the velocity has to rest.
    const bool infiniteJerk = parameters_.getJerk() == 0.0;
    const bool startsAtRest = vS == 0.0 && (aS == 0.0 || infiniteJerk);
    const bool endsAtRest = vE == 0.0 && (aE == 0.0 || infiniteJerk);
    if (!endsAtRest || !startsAtRest) {
        // Runs in real time. A profile that ends after a cycle only by the rounding of its
        // duration ends in that cycle (rather than hold for a whole cycle less a rounding
        // error). One that ends any later runs on into the next cycle: ended early, the
        // cycle would hand out the end state before the profile reaches it, changing the
        // acceleration (or velocity) by more than the jerk (or acceleration) allows, by
        // J 2e-9 where it ends 2e-9 s after the cycle.
        const double rounding = DurationRoundingUlps * DBL_EPSILON * T;
        totalTime_ = std::max(1.0, std::ceil((T - rounding) * cycleRate_)) / cycleRate_;
        fit_ = endsAtRest ? Fit::RunThenHold : Fit::RunThenMoveOn;
        return;
    }
    if (!(totalTime_ > 0.0)) {
        // Nothing to move (a profile without phases): the first cycle ends it, unscaled.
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
    if (valuesForced_ || fit_ != Fit::Stretch ||
        getCurrentDefinitionRangeSection() != DefinitionRangeSection::InDefinitionRange) {
        return values;
    }
    // Before the first cycle these are the start values, which the correction keeps.
    const double t = elapsedTime_;
    const double k = timeScale_;
    values.velocity = k * currentMovementValues_.velocity + correction_.velocity(t);
    values.acceleration = k * k * currentMovementValues_.acceleration + correction_.acceleration(t);
    return values;
}

void PositioningAlgorithm::forceMovementValues(const Physics::MovementValues& values)
{
    MotionAlgorithmAbstract::forceMovementValues(values);
    valuesForced_ = true;
}

void PositioningAlgorithm::takeEndState(Physics::MovementValues& values) const
{
    values.position = activeTrajectory_->getEndPosition();
    values.velocity = activeTrajectory_->getEndVelocity();
    values.acceleration = activeTrajectory_->getEndAcceleration();
    if (fit_ != Fit::RunThenMoveOn) {
        return;
    }
    // The rest of the cycle in which the profile ends: the end state held, so that the job
    // after it takes over at the cycle's end from where the axis has got to. (Before the
    // profile's end, within the rounding of its duration, time is slightly negative: the
    // same line.)
    const double time = elapsedTime_ - activeTrajectory_->getEndTime();
    values.position += time * (values.velocity + 0.5 * time * values.acceleration);
    values.velocity += time * values.acceleration;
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
    valuesForced_ = false;
    advanceElapsedTime();
    if (elapsedTime_ < 0.0) {
        throw RefPosGeneratorGeneralPositioning("Cannot handle negative time stamps in PositioningAlgorithm");
    }
    Physics::MovementValues& values = currentMovementValues_;
    if (totalTime_ - elapsedTime_ <= endTolerance_) {
        takeEndState(values);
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
    case Fit::RunThenMoveOn:
        if (elapsedTime_ < activeTrajectory_->getEndTime()) {
            activeTrajectory_->getMovementState(elapsedTime_, values.position, values.velocity, values.acceleration);
        } else if (fit_ == Fit::RunThenHold) {
            values.position = activeTrajectory_->getEndPosition();
            values.velocity = 0.0;
            values.acceleration = 0.0;
        } else {
            takeEndState(values);
        }
        break;
    }
    values.timeStamp = timeStamp;
}

} // namespace RefValueChain
