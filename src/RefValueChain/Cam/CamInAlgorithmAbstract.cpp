/*
 * Computes a slave axis's set-points from the position of a master axis through a cam profile.
 * Parameters come first, then prepare connects master and slave, then calculateMovement runs once
 * per cycle. Each cycle moves the slave's own view of the master, finds where that view lies in
 * the profile, evaluates the cam there, scales it and adds what is left of the ramp-in.
 * profileState_ carries the situation from one cycle to the next, which the wrap of a periodic cam
 * relies on. switchPoint_ records where and how far back the cam was left, so that a following cam
 * can take over at that point.
 */
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/Algorithms/SlaveStartMode.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/MasterAsSeenBySlave/MasterAsSeenBySlaveGeneratorIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain {

namespace {

// With this start mode the master's absolute position does not matter: the cam begins at an end of
// its profile, and the master need not be homed.
constexpr std::uint32_t MasterStartRelative = 1;

// How many periods bring a master `beyond` past one end of a periodic profile back into it:
// one, or more for a master that passed more than a period in a cycle.
double periodsBackIntoProfile(double beyond, double period)
{
    // With a period of 100, a master 30 beyond the end gives 0.3 and so one period; 250 beyond
    // gives 2.5 and so three.
    const double periods = std::ceil(beyond / period);
    // Written so that a period of 0 and values that are no finite numbers wrap by one.
    return periods > 1.0 && std::isfinite(periods) ? periods : 1.0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Parameters

void CamInAlgorithmAbstract::setParameters(const MotionAlgorithmParameters* parameters)
{
    if (parameters == nullptr) {
        throw RefPosGeneratorInvalideParameterType("No Parameter object given");
    }
    const BasicCamParameters& cam = parameters->getBasicCamParameters();
    const MotionStartModes& startModes = parameters->getMotionStartModes();
    refuseLeaveAtMasterPosition(*parameters);
    // Written so that a NaN or infinite scaling is refused as well: it would reach every
    // set-point.
    if (!(cam.masterScaling >= 0.0) || !std::isfinite(cam.masterScaling)) {
        // A scaling of exactly 0 passes, and masterDistanceInCamUnits avoids dividing by it.
        throw RefPosGeneratorException_InvalidMasterScaling("Negative master scaling not allowed!");
    }
    // The relative start shifts the slave so that the cam value without offset meets its present
    // position. An offset of 5 would then be added on top and make the slave jump by 5 in the
    // first cycle.
    if (startModes.slaveStartMode == SlaveStartMode::Relative && cam.slaveOffset != 0.0) {
        throw RefPosGeneratorException_SlaveStartModeRelativeNotSupportedWithOffset(
            "SlaveStartMode Relative is not supported with SlaveOffset!");
    }
    // The relative start places the master view directly on an end of the profile, so an offset
    // would have no effect on where the cam begins.
    if (startModes.masterStartMode == MasterStartRelative && cam.masterOffset != 0.0) {
        throw RefPosGeneratorException_MasterStartModeRelativeNotSupportedWithOffset(
            "MasterStartMode Relative is not supported with MasterOffset!");
    }
    // A scaling or offset that is not a finite number would reach every set-point.
    if (!std::isfinite(cam.slaveScaling) || !std::isfinite(cam.slaveOffset) || !std::isfinite(cam.masterOffset)) {
        throw RefPosGeneratorInvalidFloatingValue("Cam scaling or offset is not a finite number");
    }
    if (camType_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No cam type given");
    }
    camType_->setParameters(parameters);
    rampIn_.setParameters(static_cast<SlaveStartMode::Type>(startModes.slaveStartMode),
                          parameters->getMovementParameters());
    // Stored only after the checks and the calls above have gone through, so a refused parameter
    // set leaves the earlier values and parametersSet_ unchanged.
    basicCam_ = cam;
    startModes_ = startModes;
    parametersSet_ = true;
    periodic_ = cam.profileMode == BasicCamParameters::Periodic;
}

void CamInAlgorithmAbstract::setCycleTime(double cycleTime)
{
    // Ramp-in and cam are added up cycle by cycle, so both have to count with the same cycle time.
    rampIn_.setCycleTime(cycleTime);
    MotionAlgorithmAbstract::setCycleTime(cycleTime);
}

void CamInAlgorithmAbstract::setPositionRelative(const double& distance)
{
    MotionAlgorithmAbstract::setPositionRelative(distance);
    // The sum of the shifts since prepare. A switch point needs it, because the cam's own value
    // does not contain them.
    accumulatedRelativeSlaveShift_ += distance;
}

bool CamInAlgorithmAbstract::needsHomedAxis() const noexcept
{
    // A relative start takes the slave where it stands; the other modes aim at absolute cam
    // positions.
    return startModes_.slaveStartMode != SlaveStartMode::Relative;
}

// ---------------------------------------------------------------------------------------
// Master

void CamInAlgorithmAbstract::disconnectFromMaster()
{
    if (masterView_ != nullptr) {
        masterView_->disconnectFromMaster();
    }
}

void CamInAlgorithmAbstract::notifyMasterSeenBySlaveThatCamWasAborted()
{
    // The flag outlives this job in the view: the next cam on the same master then starts from the
    // master's real values instead of the view's old position.
    if (masterView_ != nullptr) {
        masterView_->setPreviousJobAbortedFlag(true);
    }
}

void CamInAlgorithmAbstract::notifyMasterSeenBySlaveThatCamRunsOn()
{
    if (masterView_ != nullptr) {
        masterView_->setPreviousJobAbortedFlag(false);
    }
}

bool CamInAlgorithmAbstract::isAxisCoupledWithMaster(AxisIf* master) const
{
    if (masterView_ == nullptr || !masterView_->isConnectedToSameMaster(master)) {
        return false;
    }
    // A cam that takes over from a cam stays coupled even if the earlier job was marked as
    // aborted.
    return jobBeforeWasCam_ || !masterView_->isPreviousConnectedJobAborted();
}

double CamInAlgorithmAbstract::masterDistanceInCamUnits(double masterPosition, double switchX) const
{
    // A master scaling of 0 leaves the master where it is: there is no distance to divide.
    if (basicCam_.masterScaling == 0.0) {
        return 0.0;
    }
    // Undoes the master scaling, so that a following cam can apply its own. A view at 110 with the
    // switch point at 100 and a scaling of 2 gives 5; a next cam with scaling 3 makes 15 of it.
    return (masterPosition - switchX) / basicCam_.masterScaling;
}

// ---------------------------------------------------------------------------------------
// Prepare

void CamInAlgorithmAbstract::prepare(const Physics::MovementValues& slave, double moduloRange,
                                     CamSwitchPoint switchPoint, unsigned int cycle)
{
    // The checks come before the first change, so a refused start leaves the slave values and the
    // view untouched.
    if (!parametersSet_) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("No parameters are given");
    }
    AxisIf* const master = basicCam_.masterAxis;
    if (master == nullptr) {
        throw RefPosGeneratorInvalidMasterAddress("Axis given for positionSource is a null pointer");
    }
    if (startModes_.masterStartMode != MasterStartRelative && !master->isHomed()) {
        throw RefPosGeneratorMasterIsNotHomed("Cannot start cam when master axis is not homed");
    }
    if (master->getCurrentStateEnum() == Axis::PlcOpen::State::Homing) {
        throw RefPosGeneratorException_MasterIsCurrentlyHoming("Cannot start cam when master axis is currently homing");
    }
    // The limit itself is refused: with a range of 360 an offset of 360 fails and 359 passes. A
    // range of 0 means a linear slave, which has no such limit.
    if (moduloRange > 0.0 && std::fabs(basicCam_.slaveOffset) >= moduloRange) {
        throw RefPosGeneratorException_SlaveOffsetOutsideModuloRange("SlaveOffset is outside modulo range!");
    }
    if (masterView_ == nullptr) {
        throw RefPosGeneratorException_NoMasterSeenBySlave("no master as seen by slave generator given");
    }
    // The offset is passed to the view only when it is connected anew or reset to the master's
    // values. While master and slave are still coupled, neither happens and the offset would be
    // ignored, so the start is refused.
    if (basicCam_.masterOffset != 0.0 && masterView_->isConnectedToSameMaster(master) &&
        !(!jobBeforeWasCam_ && masterView_->isPreviousConnectedJobAborted())) {
        throw RefPosGeneratorException_MasterSlaveMustBeDecoupled(
            "Master and slave axis must be decoupled when starting cam with master offset!");
    }
    currentMovementValues_ = slave;
    currentMovementValues_.torque = 0.0;
    // The position to fall back to if the very first cycle gives a value that is not finite.
    previousSlaveValues_ = currentMovementValues_;

    // The master comes first: the slave's connection below evaluates the cam at the start position
    // found here.
    initializeMasterAsSeenBySlave(switchPoint, cycle);
    camType_->prepare(slave);
    // Must be cleared before initializeSlavePosition, whose shift belongs to this job and has to
    // be counted.
    accumulatedRelativeSlaveShift_ = 0.0;
    rampIn_.initialize();
    // Makes the first pass step the ramp-in even if its cycle number equals the one remembered
    // from an earlier job.
    rampInStepped_ = false;
    endOfProfile_ = false;
    // A pending start-at-position request does not survive a new prepare.
    startAtMasterPositionRequest_ = 0;

    initializeSlavePosition(switchPoint, slave, moduloRange, cycle);

    // Cleared only now, because the connection steps above still read it. The switch point in use
    // is a copy, so resetting the member does not disturb it.
    jobBeforeWasCam_ = false;
    interruptedAtEndOfProfile_ = false;
    switchPoint_ = CamSwitchPoint{};
    masterView_->setPreviousJobAbortedFlag(false);
}

void CamInAlgorithmAbstract::initializeMasterAsSeenBySlave(const CamSwitchPoint& switchPoint, unsigned int cycle)
{
    AxisIf* const master = basicCam_.masterAxis;
    // The master calculates its cycle before the cam reads it.
    master->performCyclicCalculation(getCycleTime(), cycle);
    if (masterView_->isConnectedToSameMaster(master)) {
        // Cam follows cam on the same master: the view is kept, including its phasing, and goes on
        // from the switch point.
        if (jobBeforeWasCam_) {
            initializeMasterAsSeenBySlaveJobBeforeWasCam(switchPoint, cycle);
            return;
        }
        masterView_->resetPhasingCalculator();
        // An aborted job leaves a view that may have drifted from the master, so it is set to the
        // master's values. Otherwise the view keeps its position.
        if (masterView_->isPreviousConnectedJobAborted()) {
            masterView_->resetMasterAsSeenBySlaveToMasterValues(basicCam_.masterScaling, basicCam_.masterOffset,
                                                                cycle);
        }
    } else {
        masterView_->resetPhasingCalculator();
        masterView_->connectToMaster(master, cycle, basicCam_.masterScaling, basicCam_.masterOffset);
    }
    updateInitializationOfMasterAsSeenBySlave(cycle);
}

void CamInAlgorithmAbstract::updateInitializationOfMasterAsSeenBySlave(unsigned int cycle)
{
    AxisIf* const master = basicCam_.masterAxis;
    masterView_->setMasterScalingAndUpdateCycle(getCycleTime(), cycle, basicCam_.masterScaling);
    masterDistanceLastCycle_ = masterView_->getMovementDistanceLastCycle();
    // If the master wrapped in the last cycle, the view is moved by one period so that the start
    // position lies in the period the master came from. With period 360, scaling 1, no offset, a
    // master now at 2 after a step of 5 has a previous position of -3; the view goes to 362 and
    // the start below becomes 357.
    if (master->isModulo()) {
        const double previous =
            master->getCurrentMovementValues().position - master->getPositionDifferenceInLastRealTimeCycle();
        const double period = master->getModuloPeriod();
        if (previous < 0.0) {
            masterView_->setRelativePosition(period * basicCam_.masterScaling);
        } else if (previous >= period) {
            // The same for a master running backwards: at 358 after a step of -5 the previous
            // position is 363, the view goes to -2 and the start becomes 3.
            masterView_->setRelativePosition(-period * basicCam_.masterScaling);
        }
    }
    masterStartValues_ = masterView_->getCurrentMovementValues();
    // The cam starts where the master stood one cycle ago, so the travel of the last cycle already
    // counts as cam motion.
    masterStartValues_.position -= masterDistanceLastCycle_;
    calculateInitialeMasterAsSeenBySlavePosition();
}

void CamInAlgorithmAbstract::initializeMasterAsSeenBySlaveJobBeforeWasCam(const CamSwitchPoint& switchPoint,
                                                                          unsigned int cycle)
{
    if (switchPoint.kind == CamSwitchPoint::LeavePoint) {
        masterStartValues_ = masterView_->getCurrentMovementValues();
        masterStartValues_.position = switchPoint.masterPosition;
        // The distance is stored without scaling, so this cam's own scaling is applied here: a
        // distance of 5 with scaling 3 puts the master 15 beyond the switch point.
        masterDistanceLastCycle_ = switchPoint.distance * basicCam_.masterScaling;
        // The view moves into this cam's scaling so that the switch point keeps its place:
        // it lies the switch point's distance, at the new scaling, beyond it.
        masterView_->setMasterScalingAndRecalculate(basicCam_.masterScaling, switchPoint.distance);
    } else {
        masterView_->setMasterScalingAndUpdateCycle(getCycleTime(), cycle, basicCam_.masterScaling);
        masterDistanceLastCycle_ = masterView_->getMovementDistanceLastCycle();
        masterStartValues_ = masterView_->getCurrentMovementValues();
        // Without a switch point the start is again the view's position of one cycle ago.
        masterStartValues_.position -= masterDistanceLastCycle_;
    }
    calculateInitialeMasterAsSeenBySlavePosition();
}

void CamInAlgorithmAbstract::calculateInitialeMasterAsSeenBySlavePosition()
{
    const double start = camType_->getStartPoint().x;
    const double end = camType_->getEndPoint().x;
    if (startModes_.masterStartMode == MasterStartRelative) {
        // A master running backwards enters the profile at its end and travels towards its start.
        const double x = masterView_->isMovingForward() ? start : end;
        masterStartValues_.position = x;
        // Placed beyond the end point by the last cycle's travel, so no master motion is lost: a
        // start at 0 with a travel of 5 puts the view at 5.
        masterView_->setAbsolutePosition(x + masterDistanceLastCycle_);
        notYetInside_ = false;
        profileState_ = Inside;
    } else if (masterStartValues_.position < start) {
        // Until the master has been inside once, a periodic cam does not wrap and no leave point
        // is recorded. Both end points count as inside.
        notYetInside_ = true;
        profileState_ = Below;
    } else if (masterStartValues_.position > end) {
        notYetInside_ = true;
        profileState_ = Above;
    } else {
        notYetInside_ = false;
        profileState_ = Inside;
    }
    // Seeds the crossing test for a requested start position in the first cycle.
    previousMasterPosition_ = masterStartValues_.position;
}

double CamInAlgorithmAbstract::camValueAt(double masterPosition) const
{
    // Only the position goes in and only the position is used from the result. Slave scaling,
    // offset and shifts are left to the caller.
    Physics::MovementValues master;
    master.position = masterPosition;
    return camType_->calculateSlaveValuesForMasterValues(master).position;
}

void CamInAlgorithmAbstract::initializeSlavePosition(const CamSwitchPoint& switchPoint,
                                                     const Physics::MovementValues& slave, double moduloRange,
                                                     unsigned int cycle)
{
    switch (startModes_.slaveStartMode) {
    case SlaveStartMode::ShortestModuloDistance:
        connectModuloShortestDistance(switchPoint, moduloRange);
        break;
    case SlaveStartMode::Relative:
        connectSetposToCurrentPos(switchPoint);
        break;
    // The remaining start modes run to the absolute position with a ramp-in.
    default:
        connectViaRampIn(slave, moduloRange, cycle);
        break;
    }
}

void CamInAlgorithmAbstract::connectSetposToCurrentPos(const CamSwitchPoint& switchPoint)
{
    // The slave keeps its position: the cam gives where the slave stands at the master
    // position it starts from, whatever the switch point. Its view of the master goes on from
    // there; nothing moves it to the cam's other end. A switch point on one of the cam's end
    // points with the master going on past that end is held at that end for the cycle (a
    // periodic cam wraps a cycle later), so the other end point's value would move the slave
    // by the stroke. Outside the profile the cam gives its end values.
    setPositionRelative(switchPoint.slavePosition -
                        basicCam_.slaveScaling * camValueAt(masterStartValues_.position));
}

void CamInAlgorithmAbstract::connectModuloShortestDistance(const CamSwitchPoint& switchPoint, double moduloRange)
{
    // On a linear slave the slave runs to the absolute cam position.
    if (!(moduloRange > 0.0)) {
        return;
    }
    // How far the slave would have to travel to the absolute cam position; positive means forward.
    const double d = (basicCam_.slaveScaling * camValueAt(masterStartValues_.position) + basicCam_.slaveOffset) -
                     switchPoint.slavePosition;
    const double half = moduloRange / 2.0;
    if (d > half || d < -half) {
        // Rounds to the nearest whole number of periods. With a range of 360, d = 350 gives one
        // period and a shift of -360, leaving -10; d = -350 gives a shift of +360, leaving 10.
        // Exactly half a range is not shifted.
        const double k = std::fabs(std::floor(d / moduloRange + 0.5));
        setPositionRelative(d > half ? -k * moduloRange : k * moduloRange);
    }
}

void CamInAlgorithmAbstract::connectViaRampIn(const Physics::MovementValues& slave, double moduloRange,
                                              unsigned int cycle)
{
    // Where the slave would be one cycle on, had it kept its motion.
    const double t = getCycleTime();
    Physics::MovementValues ahead = slave;
    ahead.position = slave.position + t * slave.velocity + 0.5 * t * t * slave.acceleration;
    ahead.velocity = slave.velocity + t * slave.acceleration;
    ahead.acceleration = slave.acceleration;

    Physics::MovementValues master = masterView_->getCurrentMovementValues();
    const CamPoint& start = camType_->getStartPoint();
    const CamPoint& end = camType_->getEndPoint();
    const double stroke = basicCam_.slaveScaling * (end.y - start.y);
    double correction = 0.0;
    // If the master crosses an end of the periodic profile in this first cycle, the cam is
    // evaluated in the next period. With a profile from 0 to 100, a master going from 98 to 103 is
    // looked up at 3, and correction adds one stroke so that the slave's target continues instead
    // of falling back.
    if (periodic_) {
        const double masterStart = masterStartValues_.position;
        if (masterStart >= start.x && master.position < start.x) {
            master.position += end.x - start.x;
            correction = -stroke;
        } else if (masterStart <= end.x && master.position > end.x) {
            master.position -= end.x - start.x;
            correction = stroke;
        }
    }
    const Physics::MovementValues cam = camType_->calculateSlaveValuesForMasterValues(master);
    // Cam value plus this difference gives the motion the slave would have had anyway, so a
    // ramp-in starting from it begins without a step in position, velocity or acceleration.
    Physics::MovementValues difference;
    difference.position = ahead.position - (basicCam_.slaveScaling * cam.position + basicCam_.slaveOffset + correction);
    difference.velocity = ahead.velocity - basicCam_.slaveScaling * cam.velocity;
    difference.acceleration = ahead.acceleration - basicCam_.slaveScaling * cam.acceleration;
    rampIn_.prepare(difference, moduloRange, cycle);
    // When the ramp-in chose a way shorter by whole modulo periods, the cam's positions have to be
    // shifted by the same amount, or the two would no longer add up.
    if (rampIn_.getAppliedModuloCorretion() != 0.0) {
        setPositionRelative(rampIn_.getAppliedModuloCorretion());
    }
}

// ---------------------------------------------------------------------------------------
// Start at master position

void CamInAlgorithmAbstract::notifyRequestOfStartAtMasterPosition(double position, AxisIf* master)
{
    // Written so that a NaN position is refused as well.
    if (!(position >= camType_->getStartPoint().x && position <= camType_->getEndPoint().x)) {
        throw RefPosGeneratorException_MasterStartPositionInNotInsidePreviousCamRange(
            "Position for StartAtMasterPosition is outside previous cam range!");
    }
    if (masterView_ == nullptr || !masterView_->isConnectedToSameMaster(master)) {
        throw RefPosGeneratorException_MasterStartPositionNotAllowedWithChangingMaster(
            "Master must not change during startAtMasterPosition!");
    }
    // The checks above come first, so a refused request leaves an earlier one armed. The slave
    // value is kept unscaled; handleEndOfProfileBehavior adds scaling, offset and shifts at the
    // crossing.
    startAtMasterPositionSlaveValue_ = camValueAt(position);
    startAtMasterPosition_ = position;
    startAtMasterPositionRequest_ = 1;
}

// ---------------------------------------------------------------------------------------
// Cycle

void CamInAlgorithmAbstract::calculateMovement(unsigned int cycle)
{
    // The view must move before anything else, since the rest of the cycle judges its new
    // position.
    masterView_->updateCycle(getCycleTime(), cycle);
    const CamPoint& start = camType_->getStartPoint();
    const CamPoint& end = camType_->getEndPoint();

    // The slave's half of a wrap found in the last cycle. That cycle held the slave at the cam's
    // end value, which still belonged to the old period, so the stroke is added only now. It must
    // run before handleEndOfProfileBehavior overwrites periodsWrapped_ and profileState_.
    if (periodic_ && !notYetInside_) {
        const double stroke = periodsWrapped_ * basicCam_.slaveScaling * (end.y - start.y);
        if (profileState_ == JustAboveEnd) {
            setPositionRelative(stroke);
        } else if (profileState_ == JustBelowStart) {
            setPositionRelative(-stroke);
        }
    }
    // Cleared at the first position inside the profile; from then on a periodic cam wraps.
    if (notYetInside_) {
        const double m = masterView_->getCurrentMovementValues().position;
        if (start.x <= m && m <= end.x) {
            notYetInside_ = false;
        }
    }
    handleEndOfProfileBehavior();
    // The master's half of the wrap, done in the cycle that leaves the profile. With a profile
    // from 0 to 100, a view at 105 goes back to 5. profileState_ stays as it is, so that the
    // output is held at the end value now and the next cycle adds the stroke.
    if (periodic_ && !notYetInside_) {
        const double period = periodsWrapped_ * (end.x - start.x);
        if (profileState_ == JustAboveEnd) {
            masterView_->setRelativePosition(-period);
            // Overrides the section just set: after the wrap the master is inside again, although
            // profileState_ still tells of the crossing.
            setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
        } else if (profileState_ == JustBelowStart) {
            masterView_->setRelativePosition(period);
            setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
        }
    }
    calculateMovementValuesForCurrentSituation();
    superimposeRampIn(cycle);
    // A table the PLC filled with values that are not finite numbers must not reach the
    // drive: the axis stops with an error instead.
    if (!std::isfinite(currentMovementValues_.position + positionOffset_) ||
        !std::isfinite(currentMovementValues_.velocity) || !std::isfinite(currentMovementValues_.acceleration)) {
        // Keeps the last finite position at rest in the values, so that whoever handles the
        // exception does not find the bad ones.
        currentMovementValues_.position = previousSlaveValues_.position;
        currentMovementValues_.velocity = 0.0;
        currentMovementValues_.acceleration = 0.0;
        throw RefPosGeneratorInvalidFloatingValue("Cam gives a slave value that is not a finite number");
    }
    previousSlaveValues_ = currentMovementValues_;

    const Physics::MovementValues& view = masterView_->getCurrentMovementValues();
    // Taken after a wrap, so that the next crossing test compares two positions of the same
    // period.
    previousMasterPosition_ = view.position;
    currentMovementValues_.extra1 = view.position;
    currentMovementValues_.extra2 = view.velocity;
    currentMovementValues_.extra3 = view.acceleration;
}

void CamInAlgorithmAbstract::handleEndOfProfileBehavior()
{
    const double m = masterView_->getCurrentMovementValues().position;
    const double p = previousMasterPosition_;
    const double start = camType_->getStartPoint().x;
    const double end = camType_->getEndPoint().x;

    if (startAtMasterPositionRequest_ == 1) {
        const double target = startAtMasterPosition_;
        // The target counts as crossed when the master reaches it, but not when it merely starts
        // from it. Going from 40 to 50 over a target of 45 with scaling 1 stores a distance of 5.
        if ((p < target && target <= m) || (p > target && target >= m)) {
            endOfProfile_ = false;
            switchPoint_ = CamSwitchPoint(CamSwitchPoint::LeavePoint, masterDistanceInCamUnits(m, target), target,
                                          basicCam_.slaveScaling * startAtMasterPositionSlaveValue_ +
                                              basicCam_.slaveOffset + accumulatedRelativeSlaveShift_);
            setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
            // Returning here gives the requested point precedence over an end of the profile
            // passed in the same cycle.
            profileState_ = StartAtMasterPositionCrossed;
            return;
        }
    }
    if (m < start || m > end) {
        if (m < start) {
            setOutputsBelowDefinitionRange(m);
        } else {
            setOutputsAboveDefinitionRange(m);
        }
        // While a requested position is still pending, a following cam must not take over at the
        // profile's end instead, so that leave point is withdrawn.
        if (startAtMasterPositionRequest_ == 1) {
            switchPoint_.kind = CamSwitchPoint::None;
        }
        return;
    }
    switchPoint_ = CamSwitchPoint{};
    // Has to read profileState_ before it is set to Inside. The flag thus stays true for one more
    // cycle after the master was outside, which includes the cycle after a periodic wrap.
    endOfProfile_ = profileState_ == JustAboveEnd || profileState_ == JustBelowStart;
    setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
    profileState_ = Inside;
}

// Relies on profileState_ still holding the last cycle's state, so callers use it before they
// assign the new one. With an end at 100, going from 95 to 104 gives 100; a cycle later at 113 it
// gives 113 and thus a distance of 0.
double CamInAlgorithmAbstract::leavePointBeyond(double boundary, double m) const
{
    // Left in an earlier cycle, the cam is left from where its master stands: a cam that
    // takes over goes on from there, not from a boundary the master passed cycles before
    // (the slave has stood at the cam's end value since).
    return profileState_ == Inside ? boundary : m;
}

void CamInAlgorithmAbstract::setOutputsBelowDefinitionRange(double m)
{
    endOfProfile_ = true;
    const CamPoint& start = camType_->getStartPoint();
    const CamPoint& end = camType_->getEndPoint();
    // Once inside, a periodic cam wraps whenever its master leaves the profile, by as many
    // periods as bring the master back into it.
    const bool wraps = periodic_ && !notYetInside_;
    if (wraps) {
        // Set before the leave point is worked out; calculateMovement uses it in this cycle for
        // the master and in the next for the slave.
        periodsWrapped_ = periodsBackIntoProfile(start.x - m, end.x - start.x);
    }
    if (!notYetInside_) {
        // A periodic cam is left at its end in the period the master lands in.
        const double x = wraps ? start.x - (periodsWrapped_ - 1.0) * (end.x - start.x) : leavePointBeyond(start.x, m);
        // For a profile from 0 to 100 and m = -130, two periods are wrapped and x is -100. The
        // distance is -30 at scaling 1, counted from the end at 100, which matches the view after
        // its shift by 200 to 70.
        switchPoint_ = CamSwitchPoint(
            CamSwitchPoint::LeavePoint, masterDistanceInCamUnits(m, x), wraps ? end.x : x,
            basicCam_.slaveScaling * start.y + basicCam_.slaveOffset + accumulatedRelativeSlaveShift_);
    }
    setCurrentDefinitionRangeSection(DefinitionRangeSection::BelowDefinitionRange);
    // A cam without wrap is in JustBelowStart for a single cycle and in Below from the next. A
    // wrapping cam gets JustBelowStart each time, even in consecutive cycles.
    profileState_ = profileState_ == Inside || wraps ? JustBelowStart : Below;
}

void CamInAlgorithmAbstract::setOutputsAboveDefinitionRange(double m)
{
    endOfProfile_ = true;
    const CamPoint& start = camType_->getStartPoint();
    const CamPoint& end = camType_->getEndPoint();
    const bool wraps = periodic_ && !notYetInside_;
    if (wraps) {
        periodsWrapped_ = periodsBackIntoProfile(m - end.x, end.x - start.x);
    }
    if (!notYetInside_) {
        // A periodic cam is left at its start in the period the master lands in.
        const double x = wraps ? end.x + (periodsWrapped_ - 1.0) * (end.x - start.x) : leavePointBeyond(end.x, m);
        // Mirror of the case below the start: m = 230 wraps two periods, x is 200, and the
        // distance of 30 counts from the start at 0, where the view lands at 30.
        switchPoint_ = CamSwitchPoint(
            CamSwitchPoint::LeavePoint, masterDistanceInCamUnits(m, x), wraps ? start.x : x,
            basicCam_.slaveScaling * end.y + basicCam_.slaveOffset + accumulatedRelativeSlaveShift_);
    }
    setCurrentDefinitionRangeSection(DefinitionRangeSection::AboveDefinitionRange);
    profileState_ = profileState_ == Inside || wraps ? JustAboveEnd : Above;
}

void CamInAlgorithmAbstract::calculateMovementValuesForCurrentSituation()
{
    Physics::MovementValues master = masterView_->getCurrentMovementValues();
    // In the cycle of a crossing the cam is evaluated at the crossed point itself, not where the
    // master landed. After a periodic wrap the view already lies in the next period, whose stroke
    // the slave does not have yet.
    switch (profileState_) {
    case StartAtMasterPositionCrossed:
        master.position = startAtMasterPosition_;
        break;
    case JustAboveEnd:
        master.position = camType_->getEndPoint().x;
        break;
    case JustBelowStart:
        master.position = camType_->getStartPoint().x;
        break;
    default:
        break;
    }
    // True exactly in the cycles whose master position was replaced above.
    interruptedAtEndOfProfile_ = profileState_ == JustAboveEnd || profileState_ == JustBelowStart ||
                                 profileState_ == StartAtMasterPositionCrossed;
    const Physics::MovementValues cam = camType_->calculateSlaveValuesForMasterValues(master);
    const double scaling = basicCam_.slaveScaling;
    // The assignment of the cam's result overwrites the whole struct, so the three extra values,
    // which calculateMovement fills with the master's motion, are put back afterwards.
    const double extra1 = currentMovementValues_.extra1;
    const double extra2 = currentMovementValues_.extra2;
    const double extra3 = currentMovementValues_.extra3;
    currentMovementValues_ = cam;
    currentMovementValues_.position = basicCam_.slaveOffset + scaling * cam.position;
    currentMovementValues_.velocity = scaling * cam.velocity;
    currentMovementValues_.acceleration = scaling * cam.acceleration;
    currentMovementValues_.extra1 = extra1;
    currentMovementValues_.extra2 = extra2;
    currentMovementValues_.extra3 = extra3;
}

void CamInAlgorithmAbstract::superimposeRampIn(unsigned int cycle)
{
    // Once the ramp-in has run out the cam's values stand alone; a NaN time counts as run out too.
    if (!(rampIn_.getRemainingRampInTime() > 0.0)) {
        return;
    }
    // A second pass in the same cycle adds the step already made.
    if (!rampInStepped_ || lastRampInCycle_ != cycle) {
        rampIn_.calculateMovement(cycle);
        lastRampInCycle_ = cycle;
        rampInStepped_ = true;
    }
    const Physics::MovementValues& ramp = rampIn_.getMovementValues();
    currentMovementValues_.position += ramp.position;
    currentMovementValues_.velocity += ramp.velocity;
    currentMovementValues_.acceleration += ramp.acceleration;
    // Where the cam is left, the slave stands where the ramp-in has carried it so far.
    if (switchPoint_.kind == CamSwitchPoint::LeavePoint) {
        switchPoint_.slavePosition += ramp.position;
    }
}

Physics::MovementValues CamInAlgorithmAbstract::getRampInMotionOfPositionsBeyondItsValues() const
{
    Physics::MovementValues difference;
    // With no ramp-in left there is nothing to compare, and the default values are returned.
    if (!(rampIn_.getRemainingRampInTime() > 0.0)) {
        return difference;
    }
    // Unstretched, forced or ended, the ramp-in's positions move at the values it adds.
    const Physics::MovementValues ofPositions = rampIn_.getMovementValuesOfPositions();
    const Physics::MovementValues& added = rampIn_.getMovementValues();
    // What is missing from the added velocity and acceleration compared with the way the ramp-in's
    // positions really move; only these two are filled in.
    difference.velocity = ofPositions.velocity - added.velocity;
    difference.acceleration = ofPositions.acceleration - added.acceleration;
    return difference;
}

// ---------------------------------------------------------------------------------------
// Evaluation outside a job

void CamInAlgorithmAbstract::prepareCamTypeAlgorithm() { camType_->prepare(Physics::MovementValues{}); }

ProfileExtrema CamInAlgorithmAbstract::calculateAndReturnProfileExtremaValues(double masterVelocity,
                                                                             double masterAcceleration) const
{
    // Written so that NaN is refused as well.
    if (!(masterVelocity >= 0.0)) {
        throw RefPosGeneratorException_NegativeVelocity("Negative Master velocity not allowed!");
    }
    if (!(masterAcceleration >= 0.0)) {
        throw RefPosGeneratorException_NegativeAcceleration("Negative Master acceleration not allowed!");
    }
    ProfileExtrema extrema = camType_->calculateAndReturnProfileExtremaValues(masterVelocity, masterAcceleration);
    const double slave = basicCam_.slaveScaling;
    const double master = basicCam_.masterScaling;
    extrema.maximumPosition *= slave;
    extrema.minimumPosition *= slave;
    // The master scaling acts inside the profile's argument, so it enters once per time
    // derivative. With a slave scaling of 2 and a master scaling of 3, a velocity of 10 becomes 60
    // and an acceleration of 10 becomes 180. The slave offset is not part of the positions.
    extrema.maximumVelocity *= slave * master;
    extrema.minimumVelocity *= slave * master;
    extrema.maximumAcceleration *= slave * master * master;
    extrema.minimumAcceleration *= slave * master * master;
    return extrema;
}

Physics::MovementValues CamInAlgorithmAbstract::calculateMovementValuesForGivenMasterMovementValues(
    const Physics::MovementValues& master, bool wrap, double modulo) const
{
    // Works on the given values alone, without the view, the offsets or the ramp-in, so it can be
    // asked without disturbing a running job. The master's velocity and acceleration are scaled
    // before the lookup, the slave's values after it.
    Physics::MovementValues scaled = master;
    scaled.position *= basicCam_.masterScaling;
    scaled.velocity *= basicCam_.masterScaling;
    scaled.acceleration *= basicCam_.masterScaling;
    Physics::MovementValues slave = camType_->calculateSlaveValuesForMasterValues(scaled);
    slave.position *= basicCam_.slaveScaling;
    slave.velocity *= basicCam_.slaveScaling;
    slave.acceleration *= basicCam_.slaveScaling;
    // A modulo of 0 has no period to wrap into.
    if (wrap && modulo > 0.0) {
        // fmod keeps the sign of the position: with a modulo of 360, 370 gives 10 and -370 gives
        // -10.
        slave.position = std::fmod(slave.position, modulo);
    }
    return slave;
}

} // namespace RefValueChain
