/*
 * Builds a velocity, a positioning and a hold algorithm side by side in one memory area and
 * switches the job between them. createHomingAlgorithmsAndReturnSizeInBytes has to run before any
 * of the start methods, which otherwise throw. Each start method prepares its algorithm and then
 * makes it current, and runCurrentAlgorithm advances whichever was started last. The three
 * pointers are set together and cleared together, and the base class destroys the current
 * algorithm while this class destroys the other two.
 */
#include "RefValueChain/Jobs/AlgorithmicHomingJobAbstract.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactory.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <new>

namespace RefValueChain {

// The offsets are multiples of 8 because each size is rounded up, a size of 20 taking (20 + 7) / 8
// * 8 = 24 bytes. This aligns the objects only if the area itself starts on an 8-byte boundary.
static_assert(alignof(ChangeVelocityAlgorithm) <= 8 && alignof(PositioningAlgorithm) <= 8 &&
                  alignof(HoldPositionAlgorithm) <= 8,
              "the homing algorithms are placed on 8-byte boundaries");
static_assert(AlgorithmicHomingJobAbstract::HomingAlgorithmsSize <= MotionJobAbstract::AlgorithmAreaSize,
              "the three homing algorithms must fit a job's algorithm area: raise AlgorithmAreaSize");

AlgorithmicHomingJobAbstract::AlgorithmicHomingJobAbstract(AxisIf* axis) : HomingJobAbstract(axis) {}

AlgorithmicHomingJobAbstract::~AlgorithmicHomingJobAbstract()
{
    // The current algorithm goes with the area, in the base's destructor.
    destroyHomingAlgorithms();
}

std::size_t AlgorithmicHomingJobAbstract::createHomingAlgorithmsAndReturnSizeInBytes(void* memory)
{
    RefPosGeneratorFactory::throwExceptionIfAlgorithmsAreBiggerThanReservedMemory(HomingAlgorithmsSize);
    if (memory == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No memory for the homing algorithms");
    }
    auto* const bytes = static_cast<unsigned char*>(memory);
    velocity_ = ::new (bytes + VelocityOffset) ChangeVelocityAlgorithm();
    positioning_ = ::new (bytes + PositioningOffset) PositioningAlgorithm();
    hold_ = ::new (bytes + HoldOffset) HoldPositionAlgorithm();
    // The job may have received its cycle time before the algorithms existed, so the stored value
    // is handed on here.
    velocity_->setCycleTime(cycleTime_);
    positioning_->setCycleTime(cycleTime_);
    hold_->setCycleTime(cycleTime_);
    makeCurrent(hold_);
    return HomingAlgorithmsSize;
}

void AlgorithmicHomingJobAbstract::destroyHomingAlgorithms() noexcept
{
    MotionAlgorithmIf* const current = algorithm();
    // The current algorithm is left out because the base class destroys it; doing it here as well
    // would run its destructor twice. With the pointers cleared at the end, a second call does
    // nothing.
    if (velocity_ != nullptr && velocity_ != current) {
        velocity_->~ChangeVelocityAlgorithm();
    }
    if (positioning_ != nullptr && positioning_ != current) {
        positioning_->~PositioningAlgorithm();
    }
    if (hold_ != nullptr && hold_ != current) {
        hold_->~HoldPositionAlgorithm();
    }
    velocity_ = nullptr;
    positioning_ = nullptr;
    hold_ = nullptr;
}

void AlgorithmicHomingJobAbstract::destroyAndFreeAlgorithm()
{
    // Comes first because the base call frees the memory in which all three objects lie, and
    // because the current algorithm must still be known here to be left out.
    destroyHomingAlgorithms();
    // The current one, and the area with it.
    MotionJobAbstract::destroyAndFreeAlgorithm();
}

void AlgorithmicHomingJobAbstract::requireAlgorithms() const
{
    if (velocity_ == nullptr || positioning_ == nullptr || hold_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No valid algorithm!");
    }
}

void AlgorithmicHomingJobAbstract::setCycleTime(double cycleTime)
{
    cycleTime_ = cycleTime;
    // One check is enough for all three, since they are built and cleared together.
    if (velocity_ != nullptr) {
        velocity_->setCycleTime(cycleTime);
        positioning_->setCycleTime(cycleTime);
        hold_->setCycleTime(cycleTime);
    }
}

double AlgorithmicHomingJobAbstract::getCycleTime() const
{
    return cycleTime_;
}

bool AlgorithmicHomingJobAbstract::performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter,
                                                                            MotionJobIf** activeJob)
{
    const bool calculated = MotionJobAbstract::performCyclicCalculationAndTraceActiveJob(cycleCounter, activeJob);
    // Read only after the base step, which may have changed the state.
    const JobState::Type state = getState();
    if (state == JobState::done || state == JobState::scheduledToBeDone) {
        return false;
    }
    return calculated;
}

Physics::MovementValues AlgorithmicHomingJobAbstract::getMovementValuesOfPositions() const
{
    // The positioning algorithm is asked only while it is current; otherwise its values would
    // belong to an earlier movement of the procedure.
    if (positioning_ != nullptr && isCurrent(positioning_)) {
        return positioning_->getMovementValuesOfPositions();
    }
    return HomingJobAbstract::getMovementValuesOfPositions();
}

void AlgorithmicHomingJobAbstract::startHolding(const Physics::MovementValues& start)
{
    requireAlgorithms();
    hold_->prepare(start);
    makeCurrent(hold_);
}

void AlgorithmicHomingJobAbstract::startNewVelocityMovement(double velocity, double acceleration, double deceleration,
                                                            double jerk)
{
    requireAlgorithms();
    Physics::MovementValues start = verifierOrThrow().getVerifiedMovementValuesForAxis();
    // The owed increments are added so that the new movement does not lose them: a verified
    // position of 1000 with 0.4 still missing starts at 1000.4.
    start.position += velocity_->getMissingIncrements();
    const ChangeVelocityParameters record(velocity, acceleration, deceleration, jerk, OperationMode::Position);
    velocity_->setCycleTime(cycleTime_);
    velocity_->setParameters(&record);
    velocity_->calculatePositionThreshold();
    velocity_->prepare(start);
    // Switching comes last: if the parameters or the preparation are refused with an exception,
    // the algorithm that was current before stays current.
    makeCurrent(velocity_);
}

// The caller gives no end velocity or end acceleration; the defaults of PositioningParameters are
// used. As in the velocity start, the switch comes only after the preparation has succeeded.
void AlgorithmicHomingJobAbstract::startNewPositioningMovement(const Physics::MovementValues& start, bool relative,
                                                               double target,
                                                               const MotionAlgorithmMovementParameters& movement,
                                                               MovementDirection::Type direction)
{
    requireAlgorithms();
    PositioningParameters record;
    record.setParameters(TargetPositionDescription(relative, target, PositioningParameters::DefaultTargetVelocity,
                                                   PositioningParameters::DefaultTargetAcceleration),
                         movement, direction);
    positioning_->setCycleTime(cycleTime_);
    positioning_->setParameters(&record);
    positioning_->prepare(start, verifierOrThrow());
    makeCurrent(positioning_);
}

void AlgorithmicHomingJobAbstract::runCurrentAlgorithm(unsigned int timeStamp)
{
    algorithmOrThrow().calculateMovement(timeStamp);
}

} // namespace RefValueChain
