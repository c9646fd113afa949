#include "RefValueChain/Algorithms/LinearFollowingMotionAlgorithm.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

#include <cmath>
#include <typeinfo>

namespace RefValueChain {

namespace {

constexpr int TraceInstance = 8;

// The master's scaled velocity over time from the start of a catch-up plan, as the plan
// takes it: from `start` it changes by `drift` per second up to `driftEnd`, by `laterDrift`
// per second after.
struct ScaledMasterCourse {
    double start = 0.0;
    double drift = 0.0;
    double driftEnd = 0.0;
    double laterDrift = 0.0;

    double at(double time) const
    {
        return time <= driftEnd ? start + drift * time : start + drift * driftEnd + laterDrift * (time - driftEnd);
    }

    // How long after `from` a slave at `velocity` then, changing it by `acceleration` per
    // second, first meets it; negative if it never does.
    double timeToMeet(double from, double velocity, double acceleration) const
    {
        double gap = at(from) - velocity;
        if (gap == 0.0) {
            return 0.0;
        }
        double before = 0.0;
        if (from < driftEnd) {
            const double closing = acceleration - drift;
            if (closing != 0.0) {
                const double meeting = gap / closing;
                if (meeting >= 0.0 && meeting <= driftEnd - from) {
                    return meeting;
                }
            }
            before = driftEnd - from;
            gap -= closing * before;
        }
        const double closing = acceleration - laterDrift;
        if (closing == 0.0) {
            return -1.0;
        }
        const double meeting = gap / closing;
        return meeting >= 0.0 ? before + meeting : -1.0;
    }
};

} // namespace

void LinearFollowingMotionAlgorithm::setCycleTime(double cycleTime)
{
    MotionAlgorithmAbstract::setCycleTime(cycleTime);
    cycleRate_ = 1.0 / cycleTime;
}

void LinearFollowingMotionAlgorithm::setParameters(const MotionAlgorithmParameters* parameters)
{
    if (parameters == nullptr || typeid(*parameters) != typeid(LinearFollowingMotionParameters)) {
        throw RefPosGeneratorInvalideParameterType(
            "In setParameter the parameter types doesn't fit to LinearFollowingMotionParameters");
    }
    const auto& record = static_cast<const LinearFollowingMotionParameters&>(*parameters);
    refuseLeaveAtMasterPosition(record);
    // The PLC binding refuses it too; a record built elsewhere must not make the ratio
    // infinite.
    if (record.getRatioDenominator() == 0U) {
        throw RefPosGeneratorInvalidGearInRatioDenominator("Invalid ratio denominator");
    }
    if (&record != &parameters_) {
        parameters_ = record;
    }
    gearRatio_ = static_cast<double>(parameters_.getRatioNumerator()) /
                 static_cast<double>(parameters_.getRatioDenominator());
}

AxisIf& LinearFollowingMotionAlgorithm::masterOrThrow(const char* message) const
{
    AxisIf* master = parameters_.getMasterAxis();
    if (master == nullptr) {
        throw RefPosGeneratorInvalideParameterType(message);
    }
    return *master;
}

void LinearFollowingMotionAlgorithm::readMasterMovementValues()
{
    masterMovementValues_ = masterOrThrow("In the prepare, the master instance was null").getCurrentMovementValues();
}

double LinearFollowingMotionAlgorithm::getCurrentMasterVelocity()
{
    readMasterMovementValues();
    return masterMovementValues_.velocity;
}

// ---------------------------------------------------------------------------------------
// Catch-up planning

void LinearFollowingMotionAlgorithm::prepare(const Physics::MovementValues& start)
{
    forceMovementValues(start);
    reachedMasterVelocity_ = false;
    planFromCurrentValues(false);
    // Only a slave already at the master's scaled velocity moves coupled from the start; a
    // catch-up shorter than a cycle runs in the first cycle up to its end.
    setCurrentDefinitionRangeSection(trajectory_.getNumberOfPhases() == 0
                                         ? DefinitionRangeSection::SteadyStateInDefinitionRange
                                         : DefinitionRangeSection::InDefinitionRange);
    currentMovementValues_.torque = 0.0;
}

void LinearFollowingMotionAlgorithm::planFromCurrentValues(bool fromThisCycleStart)
{
    timeInProfile_ = 0.0;
    master_ = &masterOrThrow("In the prepare, the master instance was null");
    readMasterMovementValues();
    rememberedMasterVelocity_ = masterMovementValues_.velocity;
    planCatchUp(fromThisCycleStart);
}

void LinearFollowingMotionAlgorithm::planCatchUp(bool fromThisCycleStart)
{
    const double accelerationThreshold = parameters_.getAccelerationThreshold();
    const double decelerationThreshold = parameters_.getDecelerationThreshold();
    // The master's scaled velocity moves on at its scaled acceleration while the slave
    // catches up. Planned within a cycle, the plan starts at the cycle's start, from the
    // slave's values there, while the master has already moved through the cycle: over the
    // cycle its scaled velocity goes from where the master entered the cycle to where it
    // is now, whatever its acceleration now says of the cycle; at its acceleration after.
    ScaledMasterCourse course;
    course.start = gearRatio_ * masterMovementValues_.velocity;
    course.laterDrift = gearRatio_ * masterMovementValues_.acceleration;
    course.drift = course.laterDrift;
    if (fromThisCycleStart) {
        const double cycleTime = getCycleTime();
        course.start = gearRatio_ * masterVelocityAtCycleStart_;
        course.drift = (gearRatio_ * masterMovementValues_.velocity - course.start) / cycleTime;
        course.driftEnd = cycleTime;
    }

    trajectory_.reset();
    trajectory_.setInitialPositions(currentMovementValues_.position, currentMovementValues_.velocity,
                                    currentMovementValues_.acceleration);
    const double initialVelocity = trajectory_.getInitialVelocity();
    double velocity = initialVelocity;
    double target = course.at(0.0);
    double phaseStart = 0.0;

    // Slowing down in the direction of travel uses the deceleration threshold, and only
    // down to rest: beyond it the slave speeds up again. A slave at rest only speeds up.
    const bool slowingDown =
        (velocity > 0.0 && target - velocity <= 0.0) || (velocity < 0.0 && target - velocity > 0.0);
    if (slowingDown) {
        const double braking = velocity > 0.0 ? -decelerationThreshold : decelerationThreshold;
        const double toRest = std::fabs(velocity) / decelerationThreshold;
        const double toTarget = course.timeToMeet(0.0, velocity, braking);
        catchUpAcceleration_ = braking;
        remainingVelocityDifference_ = target - velocity;
        // Not reached on the way (the master's scaled velocity runs away faster than the
        // slave brakes, or lies beyond rest): brake to rest first.
        if (toTarget >= 0.0 && toTarget <= toRest) {
            trajectory_.addAccelerationPhase(toTarget, braking);
            traceCatchUp(initialVelocity, target);
            return;
        }
        trajectory_.addAccelerationPhase(toRest, braking);
        velocity = 0.0;
        phaseStart = toRest;
        target = course.at(toRest);
    }

    const double difference = target - velocity;
    catchUpAcceleration_ = accelerationThreshold;
    if (difference != 0.0) {
        const double acceleration = difference < 0.0 ? -accelerationThreshold : accelerationThreshold;
        // Never met where the master's scaled velocity runs away at least as fast as the
        // slave follows.
        const double toTarget = course.timeToMeet(phaseStart, velocity, acceleration);
        trajectory_.addAccelerationPhase(toTarget >= 0.0 ? toTarget : FallbackCatchUpDuration, acceleration);
        catchUpAcceleration_ = acceleration;
    }
    remainingVelocityDifference_ = difference;
    traceCatchUp(initialVelocity, target);
}

void LinearFollowingMotionAlgorithm::traceCatchUp(double from, double to) const
{
    ZV_TRACE_DEBUG(TraceInstance) << "Gear catch-up from " << from << " to " << to << " lasts "
                                  << trajectory_.getEndTime() << " s";
}

void LinearFollowingMotionAlgorithm::replanFromThisCycleStart()
{
    // The record is applied again, as if the job had just been started from here.
    const LinearFollowingMotionParameters record = parameters_;
    setParameters(&record);
    planFromCurrentValues(true);
}

bool LinearFollowingMotionAlgorithm::reachesWithinOneCycle(double velocity, double target) const
{
    const double accelerationThreshold = parameters_.getAccelerationThreshold();
    const double decelerationThreshold = parameters_.getDecelerationThreshold();
    const bool slowingDown = (velocity > 0.0 && target < velocity) || (velocity < 0.0 && target > velocity);
    if (!slowingDown) {
        return std::fabs(target - velocity) <= accelerationThreshold / cycleRate_;
    }
    if (target * velocity >= 0.0) {
        return std::fabs(target - velocity) <= decelerationThreshold / cycleRate_;
    }
    // To rest at the deceleration threshold, on beyond it at the acceleration threshold.
    return std::fabs(velocity) / decelerationThreshold + std::fabs(target) / accelerationThreshold <= 1.0 / cycleRate_;
}

// ---------------------------------------------------------------------------------------
// Cycle

void LinearFollowingMotionAlgorithm::calculateMovement(unsigned int timeStamp)
{
    AxisIf& master =
        masterOrThrow("In calculateMovement the parameter types doesn't fit to LinearFollowingMotionParameters");
    master_ = &master;
    master.performCyclicCalculation(getCycleTime(), timeStamp);
    if (!master.areMovementValuesValid()) {
        throw RefPosGeneratorMasterMovementDataInvalid("Master provides no valid position",
                                                       Cds::MotionInterfaceErrorSource::McGearIn);
    }
    readMasterMovementValues();
    const double masterVelocity = masterMovementValues_.velocity;
    const double masterAcceleration = masterMovementValues_.acceleration;
    // Where the master entered this cycle, whether it calculated the cycle before this
    // slave or inside the call above; a master that calculated no part of it stood.
    masterVelocityAtCycleStart_ = master.getLastCalculatedCycle() == timeStamp
                                      ? master.getVelocityBeforeLastCalculatedCycle()
                                      : masterVelocity;

    switch (getCurrentDefinitionRangeSection()) {
    case DefinitionRangeSection::InDefinitionRange:
        catchUp();
        break;
    case DefinitionRangeSection::SteadyStateInDefinitionRange:
        moveCoupled();
        break;
    default:
        throw RefPosGeneratorUnexpectedDefinitionRangeSection(
            "LinearFollowingMotionAlgorithm::calculateMovement does not expect "
            "Undefined,AboveDefinitionRange,BelowDefinitionRange");
    }

    currentMovementValues_.timeStamp = timeStamp;
    rememberedMasterVelocity_ = masterVelocity;
    currentMovementValues_.extra2 = masterVelocity;
    currentMovementValues_.extra3 = masterAcceleration;
}

void LinearFollowingMotionAlgorithm::catchUp()
{
    if (reachedMasterVelocity_) {
        // The last cycle ended at the master's scaled velocity: coupled from this cycle's start.
        setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
        moveCoupled();
        return;
    }
    // In step with the master's scaled velocity where the master entered the cycle (both
    // at rest when the job starts, say): coupled from the cycle's start, whatever the master
    // does in it.
    if (std::fabs(currentMovementValues_.velocity - gearRatio_ * masterVelocityAtCycleStart_) <= VelocityTolerance) {
        setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
        moveCoupled();
        return;
    }
    // The plan of the job's start took the master as the slave found it, which may
    // already be its values at this cycle's end: the first cycle plans again from its
    // start, as does every cycle in which the master's velocity changed.
    const bool firstCycle = timeInProfile_ == 0.0;
    if (firstCycle || std::fabs(masterMovementValues_.velocity - rememberedMasterVelocity_) > VelocityTolerance) {
        replanFromThisCycleStart();
    }
    const bool planStartsThisCycle = timeInProfile_ == 0.0;
    timeInProfile_ += getCycleTime();
    // Within one cycle's change of the master's scaled velocity: coupled at once. (Not of
    // where the master's acceleration would take it in a further cycle: the slave would
    // jump past what its thresholds allow.)
    if (reachesWithinOneCycle(currentMovementValues_.velocity, gearRatio_ * masterMovementValues_.velocity)) {
        setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
        moveCoupled();
        return;
    }
    if (timeInProfile_ >= trajectory_.getEndTime()) {
        if (!planStartsThisCycle) {
            // An earlier plan ran out: plan again from here; this cycle is the new plan's first.
            replanFromThisCycleStart();
            timeInProfile_ = getCycleTime();
        }
        if (timeInProfile_ >= trajectory_.getEndTime()) {
            finishCatchUpWithinCycle();
            return;
        }
    }
    Physics::MovementValues& values = currentMovementValues_;
    trajectory_.getMovementState(timeInProfile_, values.position, values.velocity, values.acceleration);
}

void LinearFollowingMotionAlgorithm::finishCatchUpWithinCycle()
{
    // The plan started at this cycle's start and reaches the master's scaled velocity
    // inside it: up to there the slave moves as planned, after it coupled to the master.
    const double end = trajectory_.getEndTime();
    Physics::MovementValues& values = currentMovementValues_;
    trajectory_.getMovementState(end, values.position, values.velocity, values.acceleration);
    const double coupledTime = std::max(0.0, getCycleTime() - end);
    values.position += gearRatio_ * masterTravelAtEndOfCycle(coupledTime);
    values.velocity = gearRatio_ * masterMovementValues_.velocity;
    values.acceleration = gearRatio_ * masterMovementValues_.acceleration;
    // Its step was not yet all coupled: it reports synchronous from the next cycle on.
    reachedMasterVelocity_ = true;
}

double LinearFollowingMotionAlgorithm::masterTravelAtEndOfCycle(double duration) const
{
    // Within the cycle the master is taken to change its velocity evenly from where it
    // entered the cycle to where it is now, as the plan takes it; what that leaves of its
    // real travel in the cycle is shared out in proportion, so the whole cycle gives exactly
    // its travel.
    const double cycleTime = getCycleTime();
    const double velocity = masterMovementValues_.velocity;
    const double acceleration = (velocity - masterVelocityAtCycleStart_) / cycleTime;
    const auto modelled = [&](double time) { return (velocity - 0.5 * acceleration * time) * time; };
    const double travel = master_->getPositionChangeSeenByAxis();
    return modelled(duration) + (travel - modelled(cycleTime)) * (duration / cycleTime);
}

void LinearFollowingMotionAlgorithm::moveCoupled()
{
    Physics::MovementValues& values = currentMovementValues_;
    values.velocity = gearRatio_ * masterMovementValues_.velocity;
    values.acceleration = gearRatio_ * masterMovementValues_.acceleration;
    values.position += gearRatio_ * master_->getPositionChangeSeenByAxis();
}

void LinearFollowingMotionAlgorithm::setPositionRelative(const double& distance)
{
    if (getCurrentDefinitionRangeSection() == DefinitionRangeSection::InDefinitionRange) {
        trajectory_.move(distance);
    }
    currentMovementValues_.position += distance;
}

} // namespace RefValueChain
