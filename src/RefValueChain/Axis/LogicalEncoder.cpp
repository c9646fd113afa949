/*
 * Moves an axis that has no device by adding up, cycle by cycle, the step its master made and the
 * step of its own phasing jobs. performCyclicCalculation lets the master calculate with the
 * encoder's lock given back, then takes the lock again and has calculateCycle sum the steps and
 * hand the result to the verifier, whose record the getters report. Connecting, disconnecting,
 * position settings and range changes work on that record under the same lock. calculatedCycle_
 * marks the cycle already done, so repeated calls in it return at once. Starting general jobs,
 * switching power and connecting a device are refused with an exception.
 */
#include "RefValueChain/Axis/LogicalEncoder.hpp"

#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

#include <cmath>
#include <exception>

namespace RefValueChain {

namespace {

using State = Axis::PlcOpen::State;
using Result = Cds::MotionInterfaceResults::Type;

constexpr int CalculationTrace = 8;

using Results = Cds::MotionInterfaceResults;

constexpr const char* NoDeviceText = "LogicalEncoder not connected to device";
constexpr const char* RangeFixedText = "Movement limits cannot be changed for logical encoder!";

// Lets the constructor's initializer list check the pointer while it sets the member. Members are
// initialized in the order the class declares them, so stateMachine_ has to be declared before
// phasingDeliverer_, which is built from the dereferenced pointer.
Axis::AxisStateMachine* requireStateMachine(Axis::AxisStateMachine* stateMachine)
{
    if (stateMachine == nullptr) {
        throw AxisException("Logical encoder cannot be initialized properly", 0);
    }
    return stateMachine;
}

} // namespace

// Holds "LogicalEncoder-lock" for a scope; released on every way out, whatever was thrown.
class LogicalEncoder::Lock {
public:
    // If taking the lock throws, the object was never constructed and its destructor does not run,
    // so a lock that was not obtained is not given back.
    explicit Lock(LogicalEncoder& encoder) : encoder_(encoder)
    {
        encoder_.takeMovementValuesChangeLock();
        held_ = true;
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock()
    {
        if (held_) {
            try {
                encoder_.giveMovementValuesChangeLock();
            } catch (...) {
                // Another exception is already on its way.
            }
        }
    }
    // Reports a failed release.
    void give()
    {
        // Cleared before the release, so that a release that throws is not tried a second time by
        // the destructor.
        held_ = false;
        encoder_.giveMovementValuesChangeLock();
    }

private:
    LogicalEncoder& encoder_;
    bool held_ = false;
};

// Takes ownership of the state machine, the verifier and both counters, even when construction
// fails: the caller must not delete them after an exception. The OS facade is only referred to and
// has to outlive the encoder, because the destructor returns the mutex to it.
LogicalEncoder::LogicalEncoder(Os::OsFacadeIf& os, Axis::AxisStateMachine* stateMachine,
                               PositionInMovementRangeVerifierAdapter* verifier,
                               Axis::AxisSynchronousMotionReferenceCounter* syncCounter,
                               Axis::JobExecuteCommandRefCounter* jobCounter, const MotionBus::BusIf& bus) try
    : stateMachine_(requireStateMachine(stateMachine)), os_(os), verifier_(verifier), syncCounter_(syncCounter),
      jobCounter_(jobCounter), phasingDeliverer_(*stateMachine, bus, *jobCounter, *syncCounter, *verifier, phasingIdleJob_)
{
    lock_ = os.createMutex("LogicalEncoder-lock");
    try {
        // The encoder starts without a master, and it goes back to Standstill whenever it lets one
        // go. Only SynchronizedMotion makes the cycle ask a master.
        stateMachine_->changeStateByEnumWithoutCheck(State::Standstill);
        verifier_->setWhatMovementIsSeen(MovementValuesSeenByAxis::ReferenceValues,
                                         MovementValuesSeenByDrive::ReferenceValues, 0);
        verifier_->setMovementRange(MovementLimitType::LinearWithoutLimits, 0.0, 360.0);
        phasingDeliverer_.setHomedState(true);
        // Until the chain first runs its idle job must not look like a disabled axis's, or a
        // phasing job would be refused.
        phasingIdleJob_.setTargetPlcState(State::Standstill);
    } catch (...) {
        // The mutex has to go here: the destructor does not run for an object whose constructor
        // threw, and the outer handler may no longer touch lock_, because the members are already
        // destroyed there.
        if (lock_ != nullptr) {
            os.deleteMutex(lock_);
        }
        throw;
    }
} catch (...) {
    // The parts were handed over: nothing of them may stay behind.
    delete jobCounter;
    // These are the constructor's parameters, not the members, which no longer exist at this
    // point. Deleting a null pointer does nothing, so the case of the missing state machine passes
    // through here too. At the end of the handler the exception is thrown on automatically.
    delete syncCounter;
    delete verifier;
    delete stateMachine;
}

LogicalEncoder::~LogicalEncoder()
{
    // The phasing chain goes with the encoder: no job of it may stay blocked in the pool.
    try {
        phasingDeliverer_.prepareForDeletion();
    } catch (...) {
        // An exception that left the destructor would end the program, so it is only traced and
        // the clean-up goes on.
        ZV_TRACE_ERROR(CalculationTrace) << "Logical encoder could not end its phasing jobs";
    }
    if (lock_ != nullptr) {
        os_.deleteMutex(lock_);
    }
    // The phasing chain was built on references to these four parts, so they are deleted only
    // after its prepareForDeletion above.
    delete jobCounter_;
    delete syncCounter_;
    delete verifier_;
    delete stateMachine_;
}

// ---------------------------------------------------------------------------------------
// Lock

void LogicalEncoder::takeMovementValuesChangeLock()
{
    // A mutex that could not be created counts as a failed lock, so work that needs the lock is
    // refused rather than done without it. The mutex must let the same thread take it again:
    // terminatePhasingJobs takes it inside calculateCycle, connectToMaster and letGoOfMaster,
    // which already run under it.
    if (lock_ == nullptr || lock_->lock() != 0) {
        throw AxisException_MovementChangeLock("takeMovementValuesChangeLock", iecId());
    }
}

void LogicalEncoder::giveMovementValuesChangeLock()
{
    if (lock_ == nullptr || lock_->unlock() != 0) {
        throw AxisException_MovementChangeLock("giveMovementValuesChangeLock", iecId());
    }
}

// ---------------------------------------------------------------------------------------
// The cycle

void LogicalEncoder::performCyclicCalculation(double cycleTime, unsigned int cycleCounter)
{
    // Once calculated, the encoder is asked again in the cycle (by its followers, a group's
    // master channel) without its lock, as an axis is.
    if (calculatedCycle_.load(std::memory_order_acquire) == cycleCounter) {
        return;
    }
    // The reported record is also written by the PLC's position settings: it is read
    // under the lock only.
    Lock lock(*this);
    // The cycle is compared again because another caller may have finished it between the check
    // above and the lock. calculating_ covers the time in which the master calculates without this
    // lock: a call arriving then, also one that comes back through the master, returns at once and
    // finds the values reported so far.
    if (calculating_.load(std::memory_order_relaxed) ||
        calculatedCycle_.load(std::memory_order_relaxed) == cycleCounter) {
        // Given explicitly rather than by the destructor, because only give() lets a failed
        // release reach the caller.
        lock.give();
        return;
    }
    calculating_.store(true, std::memory_order_relaxed);
    // Chosen under the lock and kept in a local, so that the master that calculates now can be
    // compared later with the one connected by then.
    AxisIf* const master = stateMachine_->getCurrentStateEnum() == State::SynchronizedMotion ? master_.load() : nullptr;
    lock.give();
    try {
        // The master calculates its cycle with the encoder's lock given (see the header).
        if (master != nullptr) {
            master->performCyclicCalculation(cycleTime, cycleCounter);
        }
        // While the lock was given back, the PLC may have connected another master or let this one
        // go. calculateCycle therefore gets the master that really calculated and checks it
        // against the present one.
        Lock again(*this);
        calculateCycle(cycleTime, cycleCounter, master);
        again.give();
    } catch (...) {
        // If the flag stayed set, each later call that gets as far as the lock would return at
        // once and the encoder would stand still for good. An error before the end of
        // calculateCycle also leaves calculatedCycle_ unchanged, so the next call tries the cycle
        // again.
        calculating_.store(false, std::memory_order_relaxed);
        throw;
    }
    calculating_.store(false, std::memory_order_relaxed);
}

// Runs the active phasing job until it has values for this cycle and returns how far the phasing
// position moved. With a phasing position of 2.0 before and 2.5 after, the result is 0.5. A pass
// that ends in another state is followed by a further one with the same cycle number; the limit
// keeps a chain that never delivers values from blocking the motion cycle.
double LogicalEncoder::calculatePhasingDistanceThisCycle(double /*cycleTime*/, unsigned int cycleCounter)
{
    phasingPositionBeforeCycle_ = phasingDeliverer_.getMovementValues().position;
    for (int pass = 0; pass < MaximumPassesPerCycle; ++pass) {
        if (phasingDeliverer_.processActiveJob(cycleCounter) == MotionJobCalculationState::MovementValuesCalculated) {
            return phasingDeliverer_.getMovementValues().position - phasingPositionBeforeCycle_;
        }
    }
    ZV_TRACE_ERROR(CalculationTrace) << "Phasing calculation of the logical encoder took too long";
    throw AxisException_InvalidJobReference("job calculation does not end in two cycles", iecId());
}

// Needs the lock held. Without a master in SynchronizedMotion it leaves the reported record and
// calculatedCycle_ as they are, and the phasing step it calculated is not used.
void LogicalEncoder::calculateCycle(double cycleTime, unsigned int cycleCounter, const AxisIf* calculatedMaster)
{
    verifier_->setWhatMovementIsSeen(MovementValuesSeenByAxis::ReferenceValues,
                                     MovementValuesSeenByDrive::ReferenceValues, cycleCounter);
    // Taken afresh from the verifier because a position setting may have shifted the record since
    // the last cycle; going on from the old copy would undo that shift.
    movementValues_ = verifier_->getVerifiedMovementValuesForAxis();
    // Kept before the new sum replaces it, for getVelocityBeforeLastCalculatedCycle.
    velocityBeforeLastCalculatedCycle_ = movementValues_.velocity;
    velocityBeforeKept_ = true;

    double phasingDistance = 0.0;
    try {
        phasingDistance = calculatePhasingDistanceThisCycle(cycleTime, cycleCounter);
    } catch (const Util::Exception& e) {
        // A phasing job that fails ends, with the phasing of the encoder; the encoder and
        // the motion cycle of the other axes go on.
        ZV_TRACE_ERROR(CalculationTrace) << "Phasing of the logical encoder failed: " << e.what();
        // This handler comes first because only this exception type carries an error number, which
        // becomes the result the PLC sees. phasingDistance is still 0.0 here, since the assignment
        // did not take place, so the master's step is still added below without any phasing.
        terminatePhasingJobs(true, static_cast<Result>(e.getErrorNumber()));
    } catch (const std::exception& e) {
        ZV_TRACE_ERROR(CalculationTrace) << "Phasing of the logical encoder failed: " << e.what();
        // Other standard exceptions bring no error number and end the jobs with the general
        // result. Whatever is caught by neither handler goes on to performCyclicCalculation, which
        // clears calculating_ and throws it on.
        terminatePhasingJobs(true, Results::Failed);
    }

    AxisIf* const master = master_.load();
    if (master == nullptr || stateMachine_->getCurrentStateEnum() != State::SynchronizedMotion) {
        return;
    }
    // Connected to another master while that one calculated: the new one's steps count
    // from the next calculation on (it handed over its values at the connection).
    if (master != calculatedMaster) {
        // Adding the new master's last step now would count movement that was already in the
        // position taken over at the connection.
        return;
    }
    const Physics::MovementValues& masterValues = master->getCurrentMovementValues();
    const Physics::MovementValues& phasing = phasingDeliverer_.getMovementValues();
    // Steps are added instead of copying the master's position, so an offset made by
    // setAbsolutePosition or by earlier phasing stays. From 100.0, with a phasing step of 0.5 and
    // a master step of 0.2, the encoder goes to 100.7.
    movementValues_.position = movementValues_.position + (phasingDistance + master->getPositionDifferenceInLastRealTimeCycle());
    // Rates simply add up: a master at 10.0 and phasing at 2.0 give 12.0. Once the phasing jobs
    // were terminated, the phasing part is that of freshly constructed values.
    movementValues_.velocity = masterValues.velocity + phasing.velocity;
    movementValues_.acceleration = masterValues.acceleration + phasing.acceleration;
    movementValues_.timeStamp = cycleCounter;
    verifier_->checkAndTakeNewRefMovementValues(movementValues_);
    // Stored last and with release: a caller that reads this number without the lock and returns
    // early then also sees the values written before it. An exception in the steps above leaves
    // the cycle unmarked.
    calculatedCycle_.store(cycleCounter, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// Reported values

const double& LogicalEncoder::getCurrentPosition() const { return verifier_->getVerifiedMovementValuesForAxis().position; }

const double& LogicalEncoder::getCurrentVelocity() const { return verifier_->getVerifiedMovementValuesForAxis().velocity; }

const double& LogicalEncoder::getCurrentAcceleration() const
{
    return verifier_->getVerifiedMovementValuesForAxis().acceleration;
}

// Hands out a reference into the verifier's record and takes no lock. The values change with the
// next cycle or position setting, so a caller that needs them to stay the same has to copy them.
const Physics::MovementValues& LogicalEncoder::getCurrentMovementValues() const
{
    return verifier_->getVerifiedMovementValuesForAxis();
}

// Its values are taken over from its master as they are: its positions move as they say.
Physics::MovementValues LogicalEncoder::getCurrentMovementValuesOfPositions() const
{
    return verifier_->getVerifiedMovementValuesForAxis();
}

bool LogicalEncoder::areMovementValuesValid() const { return !verifier_->hasPositionLeftMovementRange(); }

Physics::MovementValues LogicalEncoder::getSuperimposedMovementValues() const { return Physics::MovementValues{}; }

double LogicalEncoder::getPositionChangeSeenByAxis() const { return verifier_->getPositionChangeSeenByAxis(); }

// An encoder that follows this one adds this step to its own position in its calculateCycle.
double LogicalEncoder::getPositionDifferenceInLastRealTimeCycle() const
{
    return verifier_->getPositionChangeSeenByAxis();
}

// ---------------------------------------------------------------------------------------
// Master

void LogicalEncoder::refuseWhileFollowed(const char* message) const
{
    // Counts followers of either follow type. The caller holds the lock, as registering does, so
    // no follower can register between this check and the change it guards.
    if (syncCounter_->getNumberOfRegisteredSynchronousMotion() != 0) {
        throw AxisException_AxisIsUsedAsMasterForSynchronousMotion(message, iecId());
    }
}

void LogicalEncoder::refuseCascading(AxisIf* master) const
{
    // The encoder calculates its master inside its own cycle: a master that is the encoder,
    // or that follows it through logical encoders, would never end that calculation.
    const AxisIf* candidate = master;
    // Goes from master to master. If B already follows this encoder, connecting to B finds B in
    // the first step and this encoder in the second, and is refused. An axis that is no logical
    // encoder ends the walk. The step limit also ends a walk round a ring that does not contain
    // this encoder.
    for (int step = 0; step < LongestMasterChain && candidate != nullptr; ++step) {
        if (candidate == static_cast<const AxisIf*>(this)) {
            throw RefPosGeneratorInvalidCascading("Logical encoder cannot follow itself");
        }
        const auto* const encoder = dynamic_cast<const LogicalEncoder*>(candidate);
        candidate = encoder != nullptr ? encoder->getMasterAxis() : nullptr;
    }
    // Only a walk cut off by the limit still has a candidate here; a chain of exactly
    // LongestMasterChain members has already reached null and is accepted.
    if (candidate != nullptr) {
        throw RefPosGeneratorInvalidCascading("Chain of logical encoders too long");
    }
}

// Couples one to one: cycle number, scaling and offset are ignored. An encoder that already has a
// master may be connected to another one without disconnecting first. All checks come before the
// first change, so a refused call leaves the existing connection as it was.
void LogicalEncoder::connectToMaster(AxisIf* master, unsigned int /*cycleCounter*/, double /*scaling*/,
                                     double /*offset*/)
{
    Lock lock(*this);
    // The connection replaces the encoder's position with the master's, a jump that its followers
    // would have to take part in.
    refuseWhileFollowed("Can't connect logical encoder to master if it is used as master for synch motion");
    if (master == nullptr) {
        throw AxisException_InvalidAxisHandle("Axis given for positionSource is a null pointer", iecId());
    }
    refuseCascading(master);
    master_ = master;
    // The record now carries the master's values: a cycle the master calculated already
    // counts as the encoder's too.
    verifier_->checkAndTakeNewRefMovementValues(master->getCurrentMovementValues());
    // If the master has already calculated cycle 500, its position includes that step. Taking over
    // 500 makes a call for cycle 500 return early; otherwise the step would be added a second
    // time. The first step added is that of cycle 501.
    calculatedCycle_.store(master->getLastCalculatedCycle(), std::memory_order_release);
    stateMachine_->changeStateByEnumWithoutCheck(State::SynchronizedMotion);
    // The PLC sees the phasing jobs end with the result.
    terminatePhasingJobs(true, Results::MasterViewChanged);
    lock.give();
}

std::uint64_t LogicalEncoder::getLastCalculatedCycle() const
{
    return calculatedCycle_.load(std::memory_order_acquire);
}

double LogicalEncoder::getVelocityBeforeLastCalculatedCycle() const
{
    // Before the first calculation there is no earlier velocity, so the current one stands in and
    // a caller comparing the two sees no change.
    return velocityBeforeKept_ ? velocityBeforeLastCalculatedCycle_
                               : verifier_->getVerifiedMovementValuesForAxis().velocity;
}

// Both ways of losing the master end here, and both call it under the lock. It makes no check for
// followers; that is up to the caller.
void LogicalEncoder::letGoOfMaster(Result result, bool withError)
{
    master_ = nullptr;
    // The number was kept for the former master's cycles and says nothing about the encoder once
    // it stands alone.
    calculatedCycle_.store(Util::NoCountYet, std::memory_order_release);
    stateMachine_->changeStateByEnumWithoutCheck(State::Standstill);
    terminatePhasingJobs(withError, result);
    // Without a master no cycle hands out new values: the last ones would go on saying that
    // the encoder moves. It rests where it stands.
    verifier_->freezePositionWhenNoActiveCommunication();
}

void LogicalEncoder::disconnectLogicalEncoderFromMaster()
{
    Lock lock(*this);
    // Without a master the call does nothing, and it then succeeds even while followers are
    // registered.
    if (master_.load() != nullptr) {
        refuseWhileFollowed("Can't disconnect logical encoder from master if it is used as master for synch motion");
        letGoOfMaster(Results::MasterViewChanged, true);
    }
    lock.give();
}

void LogicalEncoder::reactOnDeletionOfAxis(const AxisIf& deletedAxis)
{
    Lock lock(*this);
    // Followers do not prevent this one, unlike an ordinary disconnection: the axis goes away in
    // any case, and master_ must not go on pointing to it. The deletion of an axis that is not the
    // master changes nothing.
    if (master_.load() == &deletedAxis) {
        letGoOfMaster(Results::MasterAxisDeleted, true);
    }
    lock.give();
}

// Does nothing, so the master stays connected; disconnectLogicalEncoderFromMaster is the call that
// ends the connection.
void LogicalEncoder::disconnectFromMaster() {}

// ---------------------------------------------------------------------------------------
// Position settings

void LogicalEncoder::setAbsolutePosition(double position)
{
    // The finite check is needed in its own right, since a NaN or an infinite position must not
    // get into the record, where each later cycle would add to it.
    if (!std::isfinite(position) || !verifier_->isAxisLinearOrPositionInsideModuloRange(position)) {
        throw AxisException_PositionOutsideLimits("Absolute position outside modulo range", iecId());
    }
    Lock lock(*this);
    // The current position is read under the lock, because a cycle running in between would make
    // the shift too large or too small. On a linear range, going from 30.0 to 100.0 starts from a
    // difference of 70.0. Only the encoder's record is shifted; the master keeps its position.
    const double shift =
        verifier_->getEquivalentSetposIntoModuloRange(position - verifier_->getVerifiedMovementValuesForAxis().position);
    verifier_->setRelativePosition(shift);
    lock.give();
}

void LogicalEncoder::setRelativePosition(double distance)
{
    if (!std::isfinite(distance)) {
        throw AxisException_PositionOutsideLimits("Position is no finite number", iecId());
    }
    Lock lock(*this);
    setRelativePositionWithoutLock(distance);
    lock.give();
}

// For callers that already hold the lock and have checked that the distance is finite.
void LogicalEncoder::setRelativePositionWithoutLock(double distance)
{
    verifier_->setRelativePosition(verifier_->getEquivalentSetposIntoModuloRange(distance));
}

// Homing only sets the position. There is no homed flag to change, as isHomed is true at all
// times.
void LogicalEncoder::setHomed(double position) { setAbsolutePosition(position); }

void LogicalEncoder::setAbsolutePosition(double position, bool /*homed*/) { setAbsolutePosition(position); }

// ---------------------------------------------------------------------------------------
// Generator view

void LogicalEncoder::updateCycle(double cycleTime, unsigned int cycleCounter)
{
    performCyclicCalculation(cycleTime, cycleCounter);
}

// The scaling is checked but not applied, since the encoder is coupled one to one: 0.0 passes,
// -0.5 is refused. The check comes first, so a refused call calculates nothing.
void LogicalEncoder::setMasterScalingAndUpdateCycle(double cycleTime, unsigned int cycleCounter, double scaling)
{
    // Written so that a NaN is refused as well.
    if (!(scaling >= 0.0)) {
        throw RefPosGeneratorException("Wrong master scaling");
    }
    // The calculation itself does nothing in a cycle already calculated.
    performCyclicCalculation(cycleTime, cycleCounter);
}

void LogicalEncoder::setMasterScalingAndRecalculate(double /*scaling*/, double /*masterPosition*/) {}

void LogicalEncoder::startPhasingJob(MotionJobIf* job)
{
    Lock lock(*this);
    // Phasing steps enter the position only together with a master's step, so without a master the
    // job would run without moving the encoder.
    if (master_.load() == nullptr) {
        throw AxisException_LogicalEncoderHasNoMasterConnected("LogicalEncoder is not connected to the Master", iecId());
    }
    // Aborting makes the new job replace the running one instead of waiting for it.
    phasingDeliverer_.startJob(job, Axis::BufferMode::Aborting, 0.0);
    lock.give();
}

void LogicalEncoder::resetPhasingCalculator()
{
    Lock lock(*this);
    // Ends the jobs without an error, as a wanted reset, whereas terminatePhasingJobs passes on
    // the error and result it is given.
    phasingDeliverer_.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(false, Cds::MotionInterfaceResults::NoError,
                                                                           Physics::MovementValues{});
    lock.give();
}

// Can be called with or without the lock held. The distance phased so far stays in the encoder's
// position; only the jobs and their current values go.
void LogicalEncoder::terminatePhasingJobs(bool error, Result result)
{
    Lock lock(*this);
    phasingDeliverer_.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(error, result, Physics::MovementValues{});
    // Otherwise the velocity and acceleration of the ended job would still be added to the
    // master's in the next calculateCycle.
    phasingDeliverer_.setMovementValues(Physics::MovementValues{});
    phasingPositionBeforeCycle_ = 0.0;
    lock.give();
}

// The chain falls back to its idle job when no phasing runs, so comparing with that one object is
// enough.
bool LogicalEncoder::isPhasingActive() const { return phasingDeliverer_.getActiveJob() != &phasingIdleJob_; }

// A standstill, with a change of 0.0, counts as forward.
bool LogicalEncoder::isMovingForward() { return verifier_->getPositionChangeSeenByAxis() >= 0.0; }

Physics::MovementValues LogicalEncoder::getPhasingMovementValues() const { return phasingDeliverer_.getMovementValues(); }

double LogicalEncoder::getMovementDistanceLastCycle() const { return verifier_->getPositionChangeSeenByAxis(); }

bool LogicalEncoder::isConnectedToSameMaster(AxisIf* master) const
{
    // Compares with the encoder itself and not with master_: to the follower that asks, this
    // encoder is the master.
    return master == static_cast<const AxisIf*>(this);
}

void LogicalEncoder::resetMasterAsSeenBySlaveToMasterValues(double /*scaling*/, double /*offset*/,
                                                            unsigned int /*cycleCounter*/)
{
}

bool LogicalEncoder::isPreviousConnectedJobAborted() const { return previousConnectedJobAborted_; }

void LogicalEncoder::setPreviousJobAbortedFlag(bool aborted) { previousConnectedJobAborted_ = aborted; }

void LogicalEncoder::setMasterScaling(double /*scaling*/) {}

// The fixed factor 1.0 and offset 0.0 match calculateCycle, which adds the master's steps
// unscaled; the setters above therefore have nothing to store.
double LogicalEncoder::getMasterScaling() const { return 1.0; }

double LogicalEncoder::getMasterOffset() const { return 0.0; }

// ---------------------------------------------------------------------------------------
// Axis operations

void LogicalEncoder::prepareForDeletion()
{
    Lock lock(*this);
    // Done under the lock, so that no cycle is working on the phasing chain while it is taken
    // down.
    phasingDeliverer_.prepareForDeletion();
    phasingDeliverer_.setMovementValues(Physics::MovementValues{});
    phasingPositionBeforeCycle_ = 0.0;
    lock.give();
}

void LogicalEncoder::setErrorStopRamp(double /*deceleration*/, double /*jerk*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("Logical encoder has no stop ramp!", iecId());
}

Axis::PlcOpen::State::Type LogicalEncoder::getCurrentStateEnum() const { return stateMachine_->getCurrentStateEnum(); }

double LogicalEncoder::getErrorStopDeceleration() const { return 0.0; }

double LogicalEncoder::getErrorStopJerk() const { return 0.0; }

void LogicalEncoder::startJob(MotionJobIf* /*job*/, Axis::BufferMode::Type /*bufferMode*/,
                              double /*masterStartPosition*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder not used to run jobs with", iecId());
}

bool LogicalEncoder::isActiveJobDifferentToIdleJob() const
{
    // Loaded once into a local, so that the null check and the call use the same pointer even if
    // the master is changed in between. Only the master's jobs count here; the encoder's own
    // phasing is reported by isPhasingActive.
    AxisIf* const master = master_.load();
    return master != nullptr && master->isActiveJobDifferentToIdleJob();
}

MotionJobIf* LogicalEncoder::getActiveJob() const
{
    AxisIf* const master = master_.load();
    return master != nullptr ? master->getActiveJob() : nullptr;
}

bool LogicalEncoder::isSubsequentJobDifferentToIdleJob() const
{
    // The encoder has no job chain, so no subsequent job either. Refusing the question
    // would fail the loop check of every job that follows a follower of the encoder.
    return false;
}

MotionJobIf* LogicalEncoder::getSubsequentJob() const
{
    // Throws although the question above is answered with false, so callers have to ask
    // isSubsequentJobDifferentToIdleJob first.
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder has no subsequent job", iecId());
}

void LogicalEncoder::startSuperimposedJob(MotionJobIf* /*job*/) { throw AxisException("Not yet implemented!", iecId()); }

double LogicalEncoder::getSuperimposedCoveredDistance() const { return 0.0; }

MotionJobIf* LogicalEncoder::getSuperimposedJob() const { return nullptr; }

void LogicalEncoder::startPhasingJob(MotionJobIf* /*job*/, AxisIf* /*master*/)
{
    throw AxisException("Can't start phasing job for LogicalEncoder as a slave!", iecId());
}

double LogicalEncoder::getAbsolutePhaseShift() const { return 0.0; }

bool LogicalEncoder::isAxisLinearOrPositionInsideModuloRange(double position) const
{
    return verifier_->isAxisLinearOrPositionInsideModuloRange(position);
}

bool LogicalEncoder::isTargetPositionOutsideLimits(double position) const
{
    return verifier_->isTargetPositionOutsideLimits(position);
}

// There is no power stage to switch, and setPowerState refuses, so the encoder counts as powered
// at all times.
bool LogicalEncoder::getPowerStatus() { return true; }

Result LogicalEncoder::getPowerError() { return Cds::MotionInterfaceResults::NoError; }

void LogicalEncoder::setPowerState(bool /*on*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder does not have power switch", iecId());
}

void LogicalEncoder::startReset()
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder cannot be reset!", iecId());
}

Axis::PlcLibDefined::ResetState::Type LogicalEncoder::getResetState()
{
    // startReset refuses, so no reset can ever be pending.
    return Axis::PlcLibDefined::ResetState::NoResetPending;
}

void LogicalEncoder::triggerExternalError(const char* /*message*/, Result /*result*/,
                                          Cds::MotionInterfaceErrorSource::Type /*source*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("External error cannot be triggered on logical encoder!",
                                                       iecId());
}

void LogicalEncoder::addMovementLock()
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder does not use movement locks", iecId());
}

void LogicalEncoder::removeMovementLock()
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder does not use movement locks", iecId());
}

bool LogicalEncoder::isHomed() const { return true; }

void LogicalEncoder::setHomedState(bool /*homed*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder cannot be homed", iecId());
}

bool LogicalEncoder::isCommunicationActive()
{
    // Communication is as active as the master's; without a master there is none.
    AxisIf* const master = master_.load();
    return master != nullptr && master->isCommunicationActive();
}

void LogicalEncoder::setMovementRangeLinearWithoutLimits()
{
    Lock lock(*this);
    // A registered follower works with positions in the present range, so the range is fixed until
    // the last follower has deregistered. On the throw, the Lock object gives the lock back.
    if (syncCounter_->getNumberOfRegisteredSynchronousMotion() != 0) {
        throw AxisException_NotSupportedWithLogicalEncoder(RangeFixedText, iecId());
    }
    verifier_->setMovementRange(MovementLimitType::LinearWithoutLimits, 0.0, 360.0);
    lock.give();
}

void LogicalEncoder::setMovementRangeWithModuloPeriod(double period)
{
    Lock lock(*this);
    if (syncCounter_->getNumberOfRegisteredSynchronousMotion() != 0) {
        throw AxisException_NotSupportedWithLogicalEncoder(RangeFixedText, iecId());
    }
    // The range starts at 0.0 and ends at the period: a period of 360.0 gives 0.0 to 360.0.
    verifier_->setMovementRange(MovementLimitType::Modulo, 0.0, period);
    lock.give();
}

bool LogicalEncoder::isModulo() const { return verifier_->getLimitType() == MovementLimitType::Modulo; }

double LogicalEncoder::getModuloPeriod() const { return verifier_->getModuloPeriod(); }

void LogicalEncoder::setMovementRangeLinearWithLimits(double /*negativeLimit*/, double /*positiveLimit*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("Logical encoder does not support linear with limits!", iecId());
}

void LogicalEncoder::immediatePrepareAndChangeToSubsequentJob(double /*cycleTime*/, unsigned int /*cycleCounter*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder does not run general motion job", iecId());
}

MovementLimitType::Type LogicalEncoder::getMovementLimitType() const { return verifier_->getLimitType(); }

double LogicalEncoder::getNegativeDirectionLimit() const { return verifier_->getNegativeDirectionLimit(); }

double LogicalEncoder::getPositiveDirectionLimit() const { return verifier_->getPositiveDirectionLimit(); }

void LogicalEncoder::connectDevice(DeviceAPI::AxisSpecificDeviceIf* /*device*/, unsigned int /*deviceHandle*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder(NoDeviceText, iecId());
}

// Does nothing instead of throwing, since connectDevice refuses and so there is no device to let
// go.
void LogicalEncoder::disconnectDevice() {}

unsigned int LogicalEncoder::getConnectedDeviceHandle() const
{
    throw AxisException_NotSupportedWithLogicalEncoder(NoDeviceText, iecId());
}

void LogicalEncoder::setBus(MotionBus::BusIf* /*bus*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder needs no bus", iecId());
}

double LogicalEncoder::convertLinearPositionToCurrentLimitType(double /*position*/) const { return 0.0; }

double LogicalEncoder::convertCurrentLimitTypePositionToLinear(double /*position*/) const { return 0.0; }

Axes::Type LogicalEncoder::getMotionInterfaceType() { return Axes::LogicalEncoder; }

void LogicalEncoder::registerSynchronousMotion(Axis::FollowType followType)
{
    Lock lock(*this);
    // Once an absolute follower is registered, a further one is refused whatever type it asks for.
    // Incremental followers that registered earlier do not keep an absolute one out.
    if (syncCounter_->getNumberOfRegisteredAbsoluteFollower() != 0) {
        throw AxisException_MultipleAbsoluteFollowersOfLogicalEncoder(
            "Multiple absolute followers are not allowed for a logical encoder!", iecId());
    }
    syncCounter_->registerSynchronousMotion(followType);
    lock.give();
}

void LogicalEncoder::deregisterSynchronousMotion(Axis::FollowType followType)
{
    Lock lock(*this);
    // Has to match the type given at registration, since absolute followers are counted
    // separately. When the count is back at zero, the master and the movement range may be changed
    // again.
    syncCounter_->deregisterSynchronousMotion(followType);
    lock.give();
}

unsigned int LogicalEncoder::getNumberOfRegisteredSynchronousMotion() const
{
    return syncCounter_->getNumberOfRegisteredSynchronousMotion();
}

Result LogicalEncoder::getAxisErrorID() { return axisErrorId_; }

Cds::MotionInterfaceErrorSource::Type LogicalEncoder::getAxisErrorSource() { return axisErrorSource_; }

void LogicalEncoder::showAxisInformation() const
{
    AxisIf* const master = master_.load();
    // The information shown is that of the master, so there is nothing to show without one.
    if (master == nullptr) {
        throw AxisException_LogicalEncoderHasNoMasterConnected("without encoder no axis info available!", iecId());
    }
    master->showAxisInformation();
}

// The id is only a number put into exceptions here and orders no other data, so relaxed access is
// enough.
void LogicalEncoder::setIecId(unsigned int iecId) { iecId_.store(iecId, std::memory_order_relaxed); }

OperationMode::Type LogicalEncoder::getOperationMode() const
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder does not have operation mode", iecId());
}

bool LogicalEncoder::isAxisDeviceConnected() const
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder has no device for power on", iecId());
}

DeviceAPI::AxisSpecificDeviceIf* LogicalEncoder::getConnectedDevice()
{
    throw AxisException_NotSupportedWithLogicalEncoder("LogicalEncoder has no device", iecId());
}

void LogicalEncoder::startAdditionalAction(AdditionalActionParameters* /*parameters*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("No additional action for logical encoder!", iecId());
}

void LogicalEncoder::reactOnPlcApplicationStop(Util::Handle<AxisIf> /*handle*/)
{
    throw AxisException_NotSupportedWithLogicalEncoder("Reaction will be done by device itself", iecId());
}

// Nothing is kept: the cycle time comes with each cyclic call, and the encoder just passes it on
// to its master.
void LogicalEncoder::setCycleTime(double /*cycleTime*/) {}

} // namespace RefValueChain
