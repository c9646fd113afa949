/*
 * Lets PLC code compute the set-points of a job, feeding it inputs and checking what comes back.
 * In each cycle the master's values go into eventParameters_, the bypasser is called with that
 * structure, the three results are checked and taken, and finally the reported job state is
 * compared with the stored one. eventParameters_ persists between calls and is shared by prepare,
 * the PLC state query and the cycle. The user data and ids in these calls come from parameters_,
 * so setParameters has to precede prepare.
 */
#include "RefValueChain/Algorithms/CustomJobAlgorithm.hpp"

#include "Cds/CustomJobPlcBypasserIf.hpp"
#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

#include <cstdint>

namespace RefValueChain {

namespace {

constexpr int JobCalculationTrace = 8;

// Refuses NaN and both infinities.
bool isNumeric(double value)
{
    // NaN compares false with everything, so it fails this range test without a check of its own.
    return value >= -CustomJobAlgorithm::MaximumValue && value <= CustomJobAlgorithm::MaximumValue;
}

// Copies value only if it is numeric; otherwise it throws and destination keeps its old content.
// The caller's text tells which of the results was refused.
void takeNumericValue(double value, double& destination, const char* failureText)
{
    if (!isNumeric(value)) {
        ZV_TRACE_ERROR(JobCalculationTrace) << value << " not seen as numeric value";
        throw RefPosGeneratorInvalidFloatingValue(failureText);
    }
    destination = value;
}

} // namespace

CustomJobAlgorithm::CustomJobAlgorithm(Util::IdDistributorIf& idDistributor, Cds::CustomJobPlcBypasserIf& bypasser)
    : bypasser_(bypasser), idDistributor_(idDistributor)
{
}

void CustomJobAlgorithm::setParameters(const MotionAlgorithmParameters* parameters)
{
    // The cast gives null for a null pointer as well as for a record of another type, so both end
    // in the same exception.
    const auto* customParameters = dynamic_cast<const CustomJobParameters*>(parameters);
    if (customParameters == nullptr) {
        throw RefPosGeneratorInvalideParameterType("The passed parameters is no custom job parameter object");
    }
    // Comes before the copy, so a refused record leaves the previous parameters in force.
    refuseLeaveAtMasterPosition(*customParameters);
    parameters_ = *customParameters;
}

void CustomJobAlgorithm::prepare(const Physics::MovementValues& start)
{
    // The start values have to be in eventParameters_ before the bypasser call, which hands over
    // its address.
    eventParameters_.startPosition = start.position;
    eventParameters_.startVelocity = start.velocity;
    eventParameters_.startAcceleration = start.acceleration;
    bypasser_.prepare(currentMovementValues_, parameters_.getUserData(), parameters_.getEventId(),
                      parameters_.getComponentId(), EventNumber, &eventParameters_);
    currentMovementValues_.torque = 0.0;
    // The positions the PLC code writes move on from the job before.
    motion_.startFrom(start);
}

void CustomJobAlgorithm::setPositionRelative(const double& distance)
{
    MotionAlgorithmAbstract::setPositionRelative(distance);
    // The tracked positions have to move by the same distance as the set-point; otherwise the
    // shift would look like real motion in the next cycle.
    motion_.shift(distance);
}

void CustomJobAlgorithm::forceMovementValues(const Physics::MovementValues& values)
{
    MotionAlgorithmAbstract::forceMovementValues(values);
    // Restarts from the values the base class holds after the call, so both agree on where the
    // axis is.
    motion_.startFrom(getMovementValues());
}

Physics::MovementValues CustomJobAlgorithm::getMovementValuesOfPositions() const
{
    return motion_.ofPositions(getMovementValues(), getCycleTime());
}

Axis::PlcOpen::State::Type CustomJobAlgorithm::getTargetPlcState()
{
    return bypasser_.getTargetPlcState(parameters_.getUserData(), parameters_.getEventId(),
                                       parameters_.getComponentId(), EventNumber, &eventParameters_);
}

void CustomJobAlgorithm::prepareCustomJobUserParameters(unsigned int timeStamp)
{
    AxisIf* master = parameters_.getMasterAxis();
    // eventParameters_ outlives the cycle, so without a master every master field is cleared;
    // otherwise values of an earlier master would remain visible to the PLC code.
    if (master == nullptr) {
        eventParameters_.masterPositionDifferenceInLastRealTimeCycle = 0.0;
        eventParameters_.masterPosition = 0.0;
        eventParameters_.masterVelocity = 0.0;
        eventParameters_.masterAcceleration = 0.0;
        eventParameters_.master = 0;
        eventParameters_.masterValid = 0;
        return;
    }

    // The master calculates at most once per cycle; asking here makes sure the PLC code
    // sees the master's values of this cycle.
    master->performCyclicCalculation(getCycleTime(), timeStamp);
    // Throws before any master field is written, so eventParameters_ still holds the master data
    // of the last successful call.
    if (!master->areMovementValuesValid()) {
        throw RefPosGeneratorMasterMovementDataInvalid("Master provides no valid position",
                                                       Cds::MotionInterfaceErrorSource::McCustomJob);
    }
    const Physics::MovementValues& masterValues = master->getCurrentMovementValues();
    eventParameters_.masterValid = 1;
    // The master field carries whether the master axis is homed, while masterValid tells that
    // there is a master with valid values.
    eventParameters_.master = master->isHomed() ? 1 : 0;
    eventParameters_.masterPositionDifferenceInLastRealTimeCycle = master->getPositionDifferenceInLastRealTimeCycle();
    eventParameters_.masterPosition = masterValues.position;
    eventParameters_.masterVelocity = masterValues.velocity;
    eventParameters_.masterAcceleration = masterValues.acceleration;
}

void CustomJobAlgorithm::calculateMovement(unsigned int timeStamp)
{
    // Has to run before the bypasser call, so that the PLC code computes from this cycle's master
    // values.
    prepareCustomJobUserParameters(timeStamp);
    bypasser_.calculateMovement(parameters_.getUserData(), parameters_.getEventId(), parameters_.getComponentId(),
                                EventNumber, &eventParameters_);

    takeNumericValue(eventParameters_.resultPosition, currentMovementValues_.position,
                     "In CJA::calculateMovement position is no numeric value!");
    takeNumericValue(eventParameters_.resultVelocity, currentMovementValues_.velocity,
                     "In CJA::calculateMovement velocity is no numeric value!");
    takeNumericValue(eventParameters_.resultAcceleration, currentMovementValues_.acceleration,
                     "In CJA::calculateMovement acceleration is no numeric value!");
    currentMovementValues_.timeStamp = timeStamp;
    // Follows only after all three results have passed, so motion_ never takes in a refused
    // number.
    motion_.follow(getMovementValues(), getCycleTime());
    updateJobState();
}

void CustomJobAlgorithm::updateJobState()
{
    JobState::Type reported = JobState::fromInt(eventParameters_.jobState);
    // A custom job never finishes by itself: the PLC's "done" holds the axis where it is.
    if (reported == JobState::done) {
        if (jobState_ != JobState::steady) {
            ZV_TRACE_DEBUG(JobCalculationTrace) << "Switching to steady: " << static_cast<std::uint32_t>(jobState_);
        }
        // Mapping done before the transition check matters: a job already steady may not go to
        // done. For example, a job that is executing and reports done becomes steady, and further
        // reports of done keep it steady.
        reported = JobState::steady;
    }
    // A refused transition throws with jobState_ unchanged.
    if (!isJobStateTransitionAllowed(jobState_, reported)) {
        ZV_TRACE_ERROR(JobCalculationTrace) << "Axis state switch " << static_cast<std::uint32_t>(jobState_) << " -> "
                                            << static_cast<std::uint32_t>(reported) << " not allowed";
        throw RefPosGeneratorInvalidCustomJobStateTransition("In CJA::calculateMovement invalid job state transition");
    }
    jobState_ = reported;
}

// Tells which state may follow which. A job can stay in its state or move forward, but never back:
// executing to idle and steady to executing are both refused. Since updateJobState turns done into
// steady beforehand, it never asks for done as the target.
bool CustomJobAlgorithm::isJobStateTransitionAllowed(JobState::Type from, JobState::Type to)
{
    switch (from) {
    case JobState::idle:
        return to == JobState::idle || to == JobState::executing || to == JobState::steady || to == JobState::done ||
               to == JobState::aborted || to == JobState::error;
    case JobState::executing:
        return to == JobState::executing || to == JobState::steady || to == JobState::done || to == JobState::aborted ||
               to == JobState::error;
    case JobState::steady:
        return to == JobState::steady || to == JobState::aborted || to == JobState::error;
    case JobState::done:
        return to == JobState::done;
    case JobState::aborted:
        return to == JobState::aborted;
    // The error state has no case of its own and lands here, so nothing may follow it, not even
    // error again: once it is stored, the next check throws.
    default:
        return false;
    }
}

} // namespace RefValueChain
