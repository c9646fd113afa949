/*
 * Turns raw drive increments into scaled feedback, and set-points into increments, by running
 * short lambdas on one scaler through withScaler, which holds the axis lock around each of them.
 * updateScaler feeds readings in, the feedback getters read scaled values out, and the movement
 * calls return increments for the drive. A thread-local marker ties beginCyclicPass to AxisLock:
 * while a pass is open, locks on that aspect in that thread take nothing more, so a pass has to
 * begin and end on the same thread. The listener has a mutex of its own, which is released before
 * the listener is called.
 */
#include "DeviceAPI/AbstractMotionAspect.hpp"

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceEventCall.hpp"
#include "Math/BasicMathConstants.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <cmath>
#include <mutex>
#include <optional>
#include <type_traits>

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

} // namespace

namespace {

// The aspect whose axis lock this thread holds for a cyclic pass.
thread_local const AbstractMotionAspect* aspectPassOfThisThread = nullptr;

} // namespace

// held_ is true only if this object took the mutex itself. With a pass open on aspect A, a lock on
// A takes nothing, while a lock on aspect B in the same thread still takes B's mutex. If the take
// throws here, no destructor runs, so nothing is given back that was not taken.
AbstractMotionAspect::AxisLock::AxisLock(const AbstractMotionAspect& aspect)
    : aspect_(aspect), held_(aspectPassOfThisThread != &aspect)
{
    if (held_) {
        aspect_.takeAxisLock();
    }
}

AbstractMotionAspect::AxisLock::~AxisLock()
{
    // Still true only when give() was not reached, as when the scaler call threw. The catch keeps
    // a failed give from leaving the destructor, which would end the program.
    if (held_) {
        try {
            aspect_.giveAxisLock();
        } catch (...) {
            // An exception is already on its way out; it is the one to report.
        }
    }
}

void AbstractMotionAspect::AxisLock::give()
{
    if (held_) {
        // Cleared before the mutex is given: if the give throws, the destructor must not give it a
        // second time.
        held_ = false;
        aspect_.giveAxisLock();
    }
}

// Chosen in const methods, where the lambda can only read the scaler. If the lambda throws, the
// destructor of the lock gives the mutex back and the exception goes on to the caller.
template <typename Call>
auto AbstractMotionAspect::withScaler(Call call) const -> decltype(call(std::declval<const Scaler&>()))
{
    AxisLock lock(*this);
    // A void result cannot be stored in a variable, so the two kinds of call need separate
    // branches, decided at compile time.
    if constexpr (std::is_void_v<decltype(call(scaler_))>) {
        call(scaler_);
        lock.give();
    } else {
        // The result is kept in a local variable so that the lock can be given explicitly before
        // returning. A failed give therefore throws and the caller gets no result, although the
        // call on the scaler has already run.
        auto result = call(scaler_);
        lock.give();
        return result;
    }
}

// Chosen in methods that are not const, also for lambdas that only read the scaler. The locking is
// the same as in the const form.
template <typename Call>
auto AbstractMotionAspect::withScaler(Call call) -> decltype(call(std::declval<Scaler&>()))
{
    AxisLock lock(*this);
    if constexpr (std::is_void_v<decltype(call(scaler_))>) {
        call(scaler_);
        lock.give();
    } else {
        auto result = call(scaler_);
        lock.give();
        return result;
    }
}

// A null mutex from createMutex does not fail the construction. takeAxisLock tests for it, so the
// first call that needs the lock throws instead.
AbstractMotionAspect::AbstractMotionAspect(AxisSpecificDeviceIf& device, Os::OsFacadeIf& os)
    : device_(device), os_(os), axisLock_(os.createMutex("Axis lock in motion device"))
{
    ZV_TRACE_DEBUG(TraceInstance) << ">>>AbstractMotionAspect Constructor - " << static_cast<const void*>(this);
    ZV_TRACE_DEBUG(TraceInstance) << "<<<AbstractMotionAspect Constructor";
}

AbstractMotionAspect::~AbstractMotionAspect()
{
    if (axisLock_ != nullptr) {
        os_.deleteMutex(axisLock_);
    }
}

void AbstractMotionAspect::takeAxisLock() const
{
    // Zero from take() means success; a missing mutex is handled like a failed take, so no caller
    // goes on to the scaler without the lock.
    if (axisLock_ == nullptr || axisLock_->take() != 0) {
        throw DeviceApiException_FatalException("takeAxisLock");
    }
}

void AbstractMotionAspect::giveAxisLock() const
{
    if (axisLock_ == nullptr || axisLock_->give() != 0) {
        throw DeviceApiException_FatalException("giveAxisLock");
    }
}

bool AbstractMotionAspect::beginCyclicPass()
{
    // One marker per thread allows one open pass per thread, whichever aspect it belongs to. A
    // caller that gets false because this aspect's pass is already open must not call
    // endCyclicPass, since that would close the outer pass.
    if (aspectPassOfThisThread != nullptr) {
        return false;
    }
    try {
        takeAxisLock();
    } catch (...) {
        // The pass's calls take the lock one by one and meet its failure themselves.
        return false;
    }
    // Set only after the take has succeeded, because AxisLock reads the marker as proof that this
    // thread holds the mutex.
    aspectPassOfThisThread = this;
    return true;
}

void AbstractMotionAspect::endCyclicPass() noexcept
{
    // Ending without a pass of this aspect on this thread changes nothing; a pass open on another
    // aspect stays open.
    if (aspectPassOfThisThread != this) {
        return;
    }
    // Cleared before the give, so that later calls on this thread lock for themselves again. A
    // marker left behind would let them reach the scaler without the mutex.
    aspectPassOfThisThread = nullptr;
    try {
        giveAxisLock();
    } catch (...) {
        // Only a broken lock fails to give; the next take reports it.
    }
}

bool AbstractMotionAspect::isSimulated() const { return device_.getCurrentWorkingMode() == WorkingMode::Simulated; }

double AbstractMotionAspect::getScaledPositionFeedback() const
{
    // The device is asked for its mode before withScaler takes the lock, so the lambda touches
    // nothing but the scaler. In simulated mode the reference position stands in for the feedback.
    const bool simulated = isSimulated();
    return withScaler([simulated](const Scaler& s) { return simulated ? s.getReferencePosition() : s.getPosition(); });
}

// A remainder just below zero lifts to the period itself; that is the start of the next
// period, 0.
double AbstractMotionAspect::getScaledPositionFeedbackInLimits() const
{
    const double value = getScaledPositionFeedback();
    const double period = device_.getModuloPeriod();
    // The negated comparison also catches NaN. With a zero, negative, infinite or NaN period there
    // is nothing to reduce by, and the position is returned as it is.
    if (!(period > 0.0) || !std::isfinite(period)) {
        return value;
    }
    // fmod keeps the sign of the value, so a negative remainder needs one period added. With a
    // period of 360, 725 gives 5, while -10 stays -10 and is lifted to 350.
    double reduced = std::fmod(value, period);
    if (reduced < 0.0) {
        reduced += period;
    }
    // A remainder such as -1e-20 plus 360 rounds to exactly 360, which would lie outside the range
    // from 0 up to, but not including, the period. A NaN position fails both comparisons and is
    // returned as NaN.
    return reduced >= period ? 0.0 : reduced;
}

double AbstractMotionAspect::getScaledPositionFeedbackLastCycle() const
{
    return withScaler([](const Scaler& s) { return s.getPositionOfLastCycle(); });
}

double AbstractMotionAspect::getScaledVelocityFeedback() const
{
    const bool simulated = isSimulated();
    return withScaler([simulated](const Scaler& s) { return simulated ? s.getReferenceVelocity() : s.getVelocity(); });
}

double AbstractMotionAspect::getScaledAccelerationFeedback() const
{
    const bool simulated = isSimulated();
    return withScaler(
        [simulated](const Scaler& s) { return simulated ? s.getReferenceAcceleration() : s.getAcceleration(); });
}

void AbstractMotionAspect::throwIfChangesBlocked() const
{
    if (scalerParameterChangeBlock_.load()) {
        throw DeviceApiException(DeviceApiResult::ScalerChangeBlockedBySynchronousMotion,
                                 "Drive axis is used as master for synchronous motion");
    }
}

// The virtual form, used on the paths that also tell the axis, so an override in a derived class
// takes part in those. The filter window and the delay use the private check directly and bypass
// such an override.
void AbstractMotionAspect::throwExceptionIfScalerParametersAreNotAllowedToBeChanged() const { throwIfChangesBlocked(); }

// The check comes first so that a blocked change never reaches the listener. The direction setter
// uses this shorter path because a bool has no value for the scaler to refuse.
void AbstractMotionAspect::prepareScalerParameterChange()
{
    throwExceptionIfScalerParametersAreNotAllowedToBeChanged();
    noticeScalerParameterChanged();
}

// The check signals a refusal by throwing. It runs under the axis lock on a const scaler, so a
// refused value leaves the scaler unchanged.
template <typename Check>
void AbstractMotionAspect::throwIfChangesBlockedOrRefused(Check check) const
{
    throwExceptionIfScalerParametersAreNotAllowedToBeChanged();
    withScaler(check);
}

template <typename Notice>
void AbstractMotionAspect::callListener(Notice notice)
{
    // Optional because the object has to be built inside the locked scope and yet live until the
    // notice has returned.
    std::optional<DeviceEventCall> call;
    {
        const std::lock_guard lock(listenerLock_);
        // Loading the listener and building the call object happen under one lock, so
        // setExternalEventListener cannot exchange the listener between the two. The lock ends
        // before the notice, which lets a listener call setExternalEventListener without blocking
        // on this mutex.
        call.emplace(listener_.load());
    }
    if (CallBackOfDeviceEventsIf* const listener = call->listener(); listener != nullptr) {
        notice(*listener);
    }
}

void AbstractMotionAspect::noticeScalerParameterChanged()
{
    callListener([](CallBackOfDeviceEventsIf& listener) { listener.noticeScalerParameterChanged(); });
}

void AbstractMotionAspect::setPositionResolution(double resolution)
{
    // A difference within the tolerance counts as no change and returns before the block is looked
    // at, so repeating the current value does not throw even while changes are blocked. A NaN
    // fails this comparison and goes on to the scaler's check.
    if (std::fabs(resolution - getPositionResolution()) <= Math::BasicMathConstants<double>::ZeroTolerance) {
        return;
    }
    // Checking and setting are two separate lockings, because the axis is told in between and that
    // call must not be made under the lock taken here.
    throwIfChangesBlockedOrRefused([resolution](const Scaler& s) { s.checkPositionResolution(resolution); });
    noticeScalerParameterChanged();
    withScaler([resolution](Scaler& s) { s.setPositionResolution(resolution); });
}

double AbstractMotionAspect::getPositionResolution() const
{
    return withScaler([](const Scaler& s) { return s.getPositionResolution(); });
}

void AbstractMotionAspect::setIncrementResolution(double resolution)
{
    if (std::fabs(resolution - getIncrementResolution()) <= Math::BasicMathConstants<double>::ZeroTolerance) {
        return;
    }
    throwIfChangesBlockedOrRefused([resolution](const Scaler& s) { s.checkIncrementResolution(resolution); });
    noticeScalerParameterChanged();
    withScaler([resolution](Scaler& s) { s.setIncrementResolution(resolution); });
}

double AbstractMotionAspect::getIncrementResolution() const
{
    return withScaler([](const Scaler& s) { return s.getIncrementResolution(); });
}

void AbstractMotionAspect::setInvertDirection(bool invert)
{
    if (invert == getInvertDirection()) {
        return;
    }
    prepareScalerParameterChange();
    withScaler([invert](Scaler& s) { s.setInvertDirection(invert); });
}

bool AbstractMotionAspect::getInvertDirection() const
{
    return withScaler([](const Scaler& s) { return s.getInvertDirection(); });
}

void AbstractMotionAspect::setGearFactor(std::uint32_t gearIn, std::uint32_t gearOut)
{
    // Both numbers must match for the call to be ignored: going from 2 and 1 to 2 and 3 is a
    // change although gearIn is equal. The pair is then checked and set in single calls, so
    // another task cannot read one new and one old number between two settings.
    if (gearIn == getGearIn() && gearOut == getGearOut()) {
        return;
    }
    throwIfChangesBlockedOrRefused([gearIn, gearOut](const Scaler& s) { s.checkGearFactor(gearIn, gearOut); });
    noticeScalerParameterChanged();
    withScaler([gearIn, gearOut](Scaler& s) { s.setGearFactor(gearIn, gearOut); });
}

std::uint32_t AbstractMotionAspect::getGearIn() const
{
    return withScaler([](const Scaler& s) { return s.getGearIn(); });
}

std::uint32_t AbstractMotionAspect::getGearOut() const
{
    return withScaler([](const Scaler& s) { return s.getGearOut(); });
}

void AbstractMotionAspect::setFilterWindowSize(std::uint32_t size)
{
    if (size == getFilterWindowSize()) {
        return;
    }
    // The block applies here too, but the listener is not told of a new window size.
    throwIfChangesBlocked();
    withScaler([size](Scaler& s) { s.setFilterWindowSize(size); });
}

std::uint32_t AbstractMotionAspect::getFilterWindowSize() const
{
    return withScaler([](const Scaler& s) { return s.getFilterWindowSize(); });
}

void AbstractMotionAspect::setDeadTimeCompensationDelay(double delay)
{
    // There is no comparison with the current delay, so while changes are blocked even the same
    // value throws.
    throwIfChangesBlocked();
    withScaler([delay](Scaler& s) { s.setDeadTimeCompensationDelay(delay); });
}

double AbstractMotionAspect::getDeadTimeCompensationDelay() const
{
    return withScaler([](const Scaler& s) { return s.getDeadTimeCompensationDelay(); });
}

double AbstractMotionAspect::convertIncrementsToUserUnits(std::int32_t increments)
{
    // Tested before the lock is taken; an unconnected device throws rather than returning a
    // converted number. The conversion without scaler offset further down has no such condition.
    if (!device_.isConnectedToAxis()) {
        throw DeviceApiException_DeviceIsNotConnectedToAxis("Device is not connected to Axis");
    }
    return withScaler([increments](const Scaler& s) { return s.convertIncrementsToUserUnits(increments); });
}

std::int32_t AbstractMotionAspect::convertUserUnitToIncrements(double position)
{
    if (!device_.isConnectedToAxis()) {
        throw DeviceApiException_DeviceIsNotConnectedToAxis("Device is not connected to Axis");
    }
    return withScaler([position](const Scaler& s) { return s.convertUserUnitsToIncrements(position); });
}

void AbstractMotionAspect::informAxisAboutDeviceDeletion()
{
    ZV_TRACE_DEBUG(TraceInstance) << ">>>disconnectAxis - " << static_cast<const void*>(this);
    callListener([this](CallBackOfDeviceEventsIf& listener) { listener.noticeDeviceWillBeDeleted(device_); });
    ZV_TRACE_DEBUG(TraceInstance) << "<<<disconnectAxis";
}

void AbstractMotionAspect::setRelativePosition(double distance)
{
    withScaler([distance](Scaler& s) { s.setRelativePositionInUserCoordinates(distance); });
}

double AbstractMotionAspect::convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments)
{
    return withScaler([increments](const Scaler& s) { return s.convertIncrementsToUserUnitsWithoutOffset(increments); });
}

void AbstractMotionAspect::resetDeviceScalerMovementValues()
{
    withScaler([](Scaler& s) { s.resetMovementValuesForFirstPhaseup(); });
}

void AbstractMotionAspect::updateScaler(ReadingSpan span, std::uint32_t cycleNumber, std::int32_t increments)
{
    // Both steps share one locking, increments first and then the movement, so a reader on another
    // task cannot find new increments beside the old movement values.
    withScaler([=](Scaler& s) {
        s.updateDriveFeedbackIncrements(increments);
        s.updateMovement(span, cycleNumber);
    });
}

void AbstractMotionAspect::resetFilterForStateChange()
{
    withScaler([](Scaler& s) { s.resetFilterForStateChange(); });
}

std::int32_t AbstractMotionAspect::performRelativeMovement(double distance)
{
    // The scaler is passed as changeable and the increments are fetched in the same locking, so no
    // other task can act on the scaler between the movement and its result.
    return withScaler([distance](Scaler& s) { return s.performRelativeMovement(distance); });
}

void AbstractMotionAspect::configureScaler(double position, std::int32_t increments)
{
    // Position and increments belong together as one reference pair, so no other task may use the
    // scaler between the two calls.
    withScaler([=](Scaler& s) {
        s.setAbsolutePositionInUserCoordinates(position);
        s.sampleActualDriveIncrements(increments);
    });
}

std::int32_t AbstractMotionAspect::calculateTargetIncrementsFromHomingTargetAxisPos(double position) const
{
    return withScaler([position](const Scaler& s) { return s.convertUserUnitsToIncrementsWithoutOffset(position); });
}

double AbstractMotionAspect::calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const
{
    return withScaler(
        [=](const Scaler& s) { return s.calculateHomingPositionOverflow(axisPosition, increments); });
}

void AbstractMotionAspect::setFeedbackAsRefPosition()
{
    withScaler([](Scaler& s) { s.setFeedbackAsRefPosition(); });
}

std::int32_t AbstractMotionAspect::takeFeedbackAsReferenceIncrements()
{
    return withScaler([](Scaler& s) { return s.takeFeedbackAsReferenceIncrements(); });
}

bool AbstractMotionAspect::hasScaledFeedbackSettled() const
{
    return withScaler([](const Scaler& s) { return s.hasFeedbackSettled(); });
}

void AbstractMotionAspect::initializeWithCurrentDeviceIncrements(std::int32_t increments)
{
    withScaler([increments](Scaler& s) { s.initializeWithCurrentDeviceIncrements(increments); });
}

void AbstractMotionAspect::resetScalerForCleanConnection() {}

void AbstractMotionAspect::setExternalEventListener(CallBackOfDeviceEventsIf* listener)
{
    // Waits while callListener is picking up the old listener. Calls that start afterwards see the
    // new one, and null means that no listener is called.
    const std::lock_guard lock(listenerLock_);
    listener_.store(listener);
}

std::int32_t AbstractMotionAspect::getScaledVelocityFeedbackInRevolutionsPerMinute() const
{
    // The drive's own velocity, in its direction: what it is told to keep while it ignores
    // its command values.
    const double feedback = getScaledVelocityFeedback();
    // Undoes the inversion applied for the user, so that the sign is that of the drive.
    const double velocity = getInvertDirection() ? -feedback : feedback;
    // The factor 60 turns a rate per second into one per minute. Velocity 10, position resolution
    // 5, gearOut 2 and gearIn 1 give 10 * 60 * 2 / (5 * 1) = 240, or -240 with the direction
    // inverted.
    const double rpm = velocity * 60.0 * static_cast<double>(getGearOut()) /
                       (getPositionResolution() * static_cast<double>(getGearIn()));
    return Scaler::saturateToInt32(rpm);
}

std::int32_t AbstractMotionAspect::performVelocityBasedMovement(double velocity)
{
    return withScaler([velocity](Scaler& s) { return s.performVelocityBasedMovement(velocity); });
}

std::int32_t AbstractMotionAspect::addTorqueAndReturnCyclicIntegralTorqueValue(double torque)
{
    return withScaler([torque](Scaler& s) { return s.addTorqueAndReturnCyclicIntegralTorqueValue(torque); });
}

void AbstractMotionAspect::setReferencePositionToFeedbackPosition()
{
    // In any mode other than Activated the call is ignored without an error, and the reference
    // position stays as it was.
    if (device_.getCurrentWorkingMode() != WorkingMode::Activated) {
        return;
    }
    // Reading and setting in one locking keeps updateScaler from moving the position in between,
    // which would leave the reference one reading behind.
    withScaler([](Scaler& s) { s.setReferencePosition(s.getPosition()); });
}

void AbstractMotionAspect::setAbsolutePositionInUserCoordinates(double position)
{
    withScaler([position](Scaler& s) { s.setAbsolutePositionInUserCoordinates(position); });
}

// Affects the setters for resolutions, direction, gear, filter window and delay. Positions and
// reference values can still be set while the block is on, because their methods do not look at
// it.
void AbstractMotionAspect::setScalerParameterChangeBlock(bool block) { scalerParameterChangeBlock_.store(block); }

std::int32_t AbstractMotionAspect::getReferencePositionInIncrements() const
{
    return withScaler([](const Scaler& s) { return s.getReferencePositionInIncrements(); });
}

void AbstractMotionAspect::setReferencePosition(double position)
{
    withScaler([position](Scaler& s) { s.setReferencePosition(position); });
}

void AbstractMotionAspect::moveReferencePosition(double distance)
{
    withScaler([distance](Scaler& s) { s.moveReferencePosition(distance); });
}

void AbstractMotionAspect::setReferenceVelocity(double velocity)
{
    withScaler([velocity](Scaler& s) { s.setReferenceVelocity(velocity); });
}

void AbstractMotionAspect::setReferenceAcceleration(double acceleration)
{
    withScaler([acceleration](Scaler& s) { s.setReferenceAcceleration(acceleration); });
}

} // namespace DeviceAPI
