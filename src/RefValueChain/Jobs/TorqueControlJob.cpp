/*
 * Lets an axis run on a torque set-point and guards both the way into that mode and the way out of
 * it. prepare() judges the previous job before it touches the algorithm; appendToJobChain() judges
 * the type of the new job before the base class sees it. Both refuse by throwing. The cyclic work
 * is left to the base class, and the stall torque is handed on to the algorithm.
 */
#include "RefValueChain/Jobs/TorqueControlJob.hpp"

#include "RefValueChain/Algorithms/TorqueControlAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

namespace {
constexpr int JobTrace = 8;
}

TorqueControlJob::TorqueControlJob() : MotionJobAbstract(Axis::PlcOpen::State::ContinuousMotion, OperationMode::Torque)
{
}

MotionJobType::Type TorqueControlJob::getMotionJobType() const
{
    return MotionJobType::TorqueControl;
}

TorqueControlAlgorithm& TorqueControlJob::torqueControlAlgorithm() const
{
    // The cast gives null both for a missing algorithm and for one of another kind, so one test
    // covers both.
    auto* torqueAlgorithm = dynamic_cast<TorqueControlAlgorithm*>(algorithm());
    if (torqueAlgorithm == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No valid algorithm!");
    }
    return *torqueAlgorithm;
}

// Refuses only when all three conditions hold. A followed axis going from a halt into CST is
// refused; the same axis coming from its idle job passes, and so does one whose operation mode
// does not change to CST.
void TorqueControlJob::throwExceptionIfCsxToCstIsNotAllowed(MotionJobIf* previousJob) const
{
    // Unlike a change to velocity control, a halt before it does not count as rest: the
    // drive would drop its position control while the halt may still be moving.
    if (isAxisFollowedByOtherAxes() && willOperationModeChangeToCst(previousJob) && !isIdleJob(previousJob)) {
        static constexpr const char* Refusal = "Axis used as master must not switch to CST but in standstill!";
        ZV_TRACE_ERROR(JobTrace) << Refusal;
        throw RefPosGeneratorException_AxisIsUsedAsMasterForSynchronousMotionAndNotStandstill(Refusal);
    }
}

void TorqueControlJob::prepare(const Physics::MovementValues& start,
                               PositionInMovementRangeVerifierAdapter& /*verifier*/, unsigned int /*cycleCounter*/,
                               MotionJobIf* previousJob)
{
    throwExceptionIfCsxToCstIsNotAllowed(previousJob);
    algorithmOrThrow().prepare(start);
    // Comes last, so a refusal or a failing algorithm leaves the job not marked as prepared.
    setPrepared();
}

MotionJobIf* TorqueControlJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    return performBasicCalculationAndReturnJobForNextCycle(cycleCounter);
}

void TorqueControlJob::appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type bufferMode,
                                        double masterStartPosition)
{
    // A missing job is the base's to refuse.
    if (newJob != nullptr) {
        // The list names what is allowed, so a job type added later is refused until it is entered
        // here.
        const MotionJobType::Type type = newJob->getMotionJobType();
        if (type != MotionJobType::Idle && type != MotionJobType::TorqueControl && type != MotionJobType::Stop) {
            throw RefPosGeneratorException_AbortingTorqueControlNotPossibleWithThisJob(
                "TorqueControlJob::appendToJobChain");
        }
    }
    MotionJobAbstract::appendToJobChain(newJob, bufferMode, masterStartPosition);
}

void TorqueControlJob::setContinuousStallTorqueOfDrive(double torque)
{
    // Needs the algorithm to be in place already; without it the call throws instead of keeping
    // the value for later.
    torqueControlAlgorithm().setContinuousStallTorqueOfDrive(torque);
}

} // namespace RefValueChain
