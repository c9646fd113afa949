// Homing jobs: on a reference switch or a touch probe with the controller computing the
// set-points, in the drive, or against a block; and what only the PLC sees of a running
// controller-based homing (the switch, the touch probe's captures).

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "RefValueChain/Algorithms/ControllerBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingMode.hpp"
#include "RefValueChain/Algorithms/HomingMovementParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueMovementParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Jobs/ControllerBasedHomingJob.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <new>

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::MotionJobType;
using RefValueChain::MovementDirection;
using RefValueChain::RefPosGeneratorException;

namespace {

// The creators' handlers. A creator names its own out-of-memory text; whatever no entry
// names still ends in the record, traced with the creator's name.
#define ZV_HOMING_CREATOR_CATCHES(name, outOfMemoryText, ...)                                                     \
    P::catchTable(P::on<RefPosGeneratorException>(P::carried(), P::traceNumberAndMessage()), __VA_ARGS__          \
                  P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory), P::traceTextAndMessage(outOfMemoryText)), \
                  P::on<Util::Exception>(P::fixed(Failed), P::traceNumberAndMessage()),                           \
                  P::on<std::exception>(P::fixed(Failed), P::traceTextAndMessage(name)),                          \
                  P::onAnything(P::fixed(Failed), P::traceName()))

// A direction that no homing knows is the homing's own refusal.
MovementDirection::Type homingDirectionOf(std::uint32_t value)
{
    // Whatever fromInt throws is replaced here, so the catch table of the calling creator meets
    // the homing's exception and not the converter's. The digital-input and torque creators
    // convert their direction through this function.
    try {
        return MovementDirection::fromInt(value);
    } catch (...) {
        throw RefValueChain::RefPosGeneratorDirectionInvalid("Homing direction value invalid");
    }
}

// The mode gets the same treatment as the direction, with an exception type of its own, so the two
// refusals stay distinguishable. The digital-input creator is the one that takes its mode from the
// PLC; the touch probe creator passes a constant and never comes through here.
RefValueChain::HomingMode::Type homingModeOf(std::uint32_t value)
{
    try {
        return RefValueChain::HomingMode::fromInt(value);
    } catch (...) {
        throw RefValueChain::RefPosGeneratorException_InvalidHomingMode("Homing mode value invalid");
    }
}

// Shared last step of the two controller-based creators, which differ in the job type and the mode
// they hand in. The type given here is also the one that homingJobOf later compares, so a job
// created with the other type would be refused by its own feeder calls.
void createControllerBasedHoming(Kernel& kernel, MotionJobType::Type type, RefValueChain::AxisIf& axis,
                                 double homePosition, const RefValueChain::HomingMovementParameters& movement,
                                 RefValueChain::HomingMode::Type mode, std::uint32_t& handle)
{
    // The room is a local that supplies the memory for the parameters. It has to be declared
    // before the job parameter and stay alive until createJobInto has returned, because the job
    // parameter carries just the address of what the room holds.
    ParameterRoom<RefValueChain::ControllerBasedHomingParameters> room;
    auto& parameters = room.hold(RefValueChain::ControllerBasedHomingParameters::createInstance(
        room.memory(), &axis, homePosition, movement, mode));
    RefValueChain::MotionJobParameter parameter(type, &parameters);
    createJobInto(kernel, parameter, handle);
}

// The homing job of the handle when it is of the expected type; null otherwise.
RefValueChain::ControllerBasedHomingJob* homingJobOf(const Kernel& kernel, std::uint32_t handle,
                                                     MotionJobType::Type expected)
{
    // jobOf yields a reference, so a handle without a job cannot show up as null here. A null
    // result of this function therefore means one thing to the callers: there is a job, but it is
    // of the wrong type or class.
    RefValueChain::MotionJobIf& job = jobOf(kernel, handle);
    if (job.getMotionJobType() != expected) {
        return nullptr;
    }
    // The type alone does not make the class: a job of another class is refused as well.
    return dynamic_cast<RefValueChain::ControllerBasedHomingJob*>(&job);
}

// Shared by the four calls that feed a running homing. A wrong job type does not pass through this
// table, since the bodies return that code themselves; the table turns what is thrown, such as the
// refusal of a non-finite captured position, into Failed.
constexpr auto FeederCatches = P::catchTable(P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                             P::onAnything(P::fixed(Failed), P::traceUnexpected()));

} // namespace

// Collects the movement values of the PLC structure, converts mode and direction, and leaves the
// creation to createControllerBasedHoming. The method is noexcept, so an exception that got past
// the catch table would terminate the program; that is why the table has to end with an entry for
// anything.
void ZavudeVivuruFunctionWrapper::createcontrollerbasedhomingdigitalinputjob(
    tagfc_createcontrollerbasedhomingdigitalinputjob_struct* p) noexcept
{
    using R = tagfc_createcontrollerbasedhomingdigitalinputjob_struct;
    static constexpr P::Method<R, std::uint32_t> method{"createcontrollerbasedhomingdigitalinputjob", &R::result};
    // The comma before the closing bracket is needed: it passes an empty list of extra entries,
    // and the macro pastes that list directly in front of its bad_alloc entry. An extra entry must
    // bring its own trailing comma for the same reason.
    static constexpr auto catches =
        ZV_HOMING_CREATOR_CATCHES("createcontrollerbasedhomingdigitalinputjob",
                                  "createcontrollerbasedhomingdigitalinputjob: bad_alloc -  / ", );
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // The output is resolved before anything is created. If this step fails, no job exists yet
        // whose handle could not be handed back.
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        // Mode and direction are both converted before the job is created, so a bad value of
        // either leaves nothing behind. With both bad, the mode is the one reported, because it is
        // converted first.
        const RefValueChain::HomingMode::Type mode = homingModeOf(r.homingMode);
        RefValueChain::HomingMovementParameters movement;
        movement.maxTravelDistance = r.maxTravelDistance;
        // This homing has two separate velocities, one for the search and one for creeping,
        // whereas the touch probe homing fills both from a single input.
        movement.creepVelocity = r.creepVelocity;
        movement.searchVelocity = r.searchVelocity;
        movement.acceleration = r.acceleration;
        movement.deceleration = r.deceleration;
        movement.jerk = r.jerk;
        movement.direction = homingDirectionOf(r.direction);
        // Any nonzero value counts as true, so 1 and 2 both ask for the final positioning.
        movement.endWithPositioning = r.endWithPositioning != 0;
        createControllerBasedHoming(*kernel_, MotionJobType::ControllerBasedHomingDigitalInput, axis, r.homePosition,
                                    movement, mode, handle);
        return 0u;
    });
}

// Same path as the switch homing, but with fewer choices for the PLC: its structure offers one
// velocity, and the homing mode is fixed in the call at the end.
void ZavudeVivuruFunctionWrapper::createcontrollerbasedhomingtouchprobejob(
    tagfc_createcontrollerbasedhomingtouchprobejob_struct* p) noexcept
{
    using R = tagfc_createcontrollerbasedhomingtouchprobejob_struct;
    static constexpr P::Method<R, std::uint32_t> method{"createcontrollerbasedhomingtouchprobejob", &R::result};
    static constexpr auto catches =
        ZV_HOMING_CREATOR_CATCHES("createcontrollerbasedhomingtouchprobejob",
                                  "createcontrollerbasedhomingtouchprobejob: bad_alloc -  / ", );
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        RefValueChain::HomingMovementParameters movement;
        movement.maxTravelDistance = r.maxTravelDistance;
        // The one velocity goes into both fields, so an input of 5.0 gives a creep and a search
        // velocity of 5.0. Leaving one of them out would leave that field at whatever the movement
        // structure starts with.
        movement.creepVelocity = r.velocity;
        movement.searchVelocity = r.velocity;
        movement.acceleration = r.acceleration;
        movement.deceleration = r.deceleration;
        movement.jerk = r.jerk;
        // Unlike the switch homing, a bad direction is a plain conversion failure here.
        movement.direction = MovementDirection::fromInt(r.direction);
        movement.endWithPositioning = r.endWithPositioning != 0;
        // The touch probe type is what the three capture calls further down ask for, so it must
        // match theirs.
        createControllerBasedHoming(*kernel_, MotionJobType::ControllerBasedHomingTouchProbe, axis, r.homePosition,
                                    movement, RefValueChain::HomingMode::NoReverseAlternative, handle);
        return 0u;
    });
}

// Takes no velocities, direction or mode: the drive carries out the movement itself, so the axis
// and the home position are all that the parameters are built from.
void ZavudeVivuruFunctionWrapper::createdrivebasedhomingjob(tagfc_createdrivebasedhomingjob_struct* p) noexcept
{
    using R = tagfc_createdrivebasedhomingjob_struct;
    static constexpr P::Method<R, std::uint32_t> method{"createdrivebasedhomingjob", &R::result};
    static constexpr auto catches = ZV_HOMING_CREATOR_CATCHES("createdrivebasedhomingjob", "createdrivebasedhomingjob: bad_alloc -  / ", );
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        // As in createControllerBasedHoming, the room must outlive createJobInto, so it belongs in
        // this body and not in a narrower block.
        ParameterRoom<RefValueChain::DriveBasedHomingParameters> room;
        auto& parameters =
            room.hold(RefValueChain::DriveBasedHomingParameters::createInstance(room.memory(), &axis, r.homePosition));
        RefValueChain::MotionJobParameter parameter(MotionJobType::DriveBasedHoming, &parameters);
        createJobInto(*kernel_, parameter, handle);
        return 0u;
    });
}

// Homing against a block. It has its own movement structure, with torque limit, detection time and
// tolerances in place of search and creep velocity, and so does not use
// createControllerBasedHoming.
void ZavudeVivuruFunctionWrapper::createhomingtorquejob(tagfc_createhomingtorquejob_struct* p) noexcept
{
    using R = tagfc_createhomingtorquejob_struct;
    // The method and its trace texts go by the name torquehomingjob, so that is the name to search
    // for in a trace, not the name of the C++ method.
    static constexpr P::Method<R, std::uint32_t> method{"torquehomingjob", &R::result};
    // The only creator here that uses the macro's extra list: an AxisException gets an entry of
    // its own, placed before bad_alloc and the general entries, and without a trace action. The
    // comma after it separates it from the entry that follows in the macro.
    static constexpr auto catches = ZV_HOMING_CREATOR_CATCHES(
        "torquehomingjob", "torquehomingjob: bad_alloc -  / ", P::on<RefValueChain::AxisException>(P::carried()), );
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        RefValueChain::HomingTorqueMovementParameters movement;
        movement.maxTravelDistance = r.maxTravelDistance;
        movement.minTravelDistance = r.minTravelDistance;
        movement.minTravelDistanceTolerance = r.minTravelDistanceTolerance;
        movement.overspeedTolerance = r.overspeedTolerance;
        movement.offsetDistance = r.offsetDistance;
        movement.velocity = r.velocity;
        movement.acceleration = r.acceleration;
        movement.deceleration = r.deceleration;
        movement.jerk = r.jerk;
        // The direction is checked while the structure is being filled, before the room and the
        // job parameter exist, so a refusal needs no cleaning up.
        movement.direction = homingDirectionOf(r.direction);
        movement.maxTorque = r.maxTorque;
        movement.blockDetectionTime = r.blockDetectionTime;
        movement.detectionVelocityThreshold = r.detectionVelocityThreshold;
        movement.standstillTolerance = r.standstillTolerance;
        ParameterRoom<RefValueChain::HomingTorqueParameters> room;
        auto& parameters = room.hold(
            RefValueChain::HomingTorqueParameters::createInstance(room.memory(), &axis, r.homePosition, movement));
        RefValueChain::MotionJobParameter parameter(MotionJobType::TorqueHoming, &parameters);
        createJobInto(*kernel_, parameter, handle);
        return 0u;
    });
}

#undef ZV_HOMING_CREATOR_CATCHES

// Passes the state of the reference switch to a running job. The job is looked up anew from its
// handle on each call, and the pointer is not kept beyond the body.
void ZavudeVivuruFunctionWrapper::setreferenceswitchforhoming(tagfc_setreferenceswitchforhoming_struct* p) noexcept
{
    using R = tagfc_setreferenceswitchforhoming_struct;
    static constexpr P::Method<R, std::uint32_t> method{"setreferenceswitchforhoming", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, FeederCatches, [this](R& r) {
        auto* const job = homingJobOf(*kernel_, r.jobHandle, MotionJobType::ControllerBasedHomingDigitalInput);
        if (job == nullptr) {
            // A handle of another job type is an ordinary answer, not an exception, so it bypasses
            // the catch table and its traces. The job stays untouched.
            return Results::WrongJobType;
        }
        job->setReferenceSwitch(r.active != 0);
        return Results::NoError;
    });
}

// Tells the job whether a capture is under way. A handle from the digital-input creator gives
// WrongJobType here, just as a touch probe handle does in setreferenceswitchforhoming.
void ZavudeVivuruFunctionWrapper::setcaptureinprogressforhomingtouchprobe(
    tagfc_setcaptureinprogressforhomingtouchprobe_struct* p) noexcept
{
    using R = tagfc_setcaptureinprogressforhomingtouchprobe_struct;
    static constexpr P::Method<R, std::uint32_t> method{"setcaptureinprogressforhomingtouchprobe", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, FeederCatches, [this](R& r) {
        auto* const job = homingJobOf(*kernel_, r.jobHandle, MotionJobType::ControllerBasedHomingTouchProbe);
        if (job == nullptr) {
            return Results::WrongJobType;
        }
        job->setCapturePositionInProgress(r.inProgress != 0);
        return Results::NoError;
    });
}

// Hands over the position the touch probe captured. The job type is checked before the number, so
// a NaN sent to a switch homing gives WrongJobType, while the same NaN sent to a touch probe
// homing gives Failed.
void ZavudeVivuruFunctionWrapper::setcapturedpositionforhomingtouchprobe(
    tagfc_setcapturedpositionforhomingtouchprobe_struct* p) noexcept
{
    using R = tagfc_setcapturedpositionforhomingtouchprobe_struct;
    static constexpr P::Method<R, std::uint32_t> method{"setcapturedpositionforhomingtouchprobe", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, FeederCatches, [this](R& r) {
        auto* const job = homingJobOf(*kernel_, r.jobHandle, MotionJobType::ControllerBasedHomingTouchProbe);
        if (job == nullptr) {
            return Results::WrongJobType;
        }
        // A captured position that is no number would become the axis's home.
        if (!std::isfinite(r.position)) {
            // Reached for NaN and for both infinities; a very large but finite value such as 1e300
            // passes. The throw ends in the Util::Exception entry of FeederCatches, and the job
            // has not been given anything by then.
            throw Util::Exception("The captured position is no finite number");
        }
        job->setCapturedPosition(r.position);
        return Results::NoError;
    });
}

// Forwards the flag as it is, including zero: a call with aborted at 0 still reaches the job, with
// false, and is not skipped.
void ZavudeVivuruFunctionWrapper::setcaptureabortedexternallyforhomingtouchprobe(
    tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct* p) noexcept
{
    using R = tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct;
    static constexpr P::Method<R, std::uint32_t> method{"setcaptureabortedexternallyforhomingtouchprobe", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, FeederCatches, [this](R& r) {
        auto* const job = homingJobOf(*kernel_, r.jobHandle, MotionJobType::ControllerBasedHomingTouchProbe);
        if (job == nullptr) {
            return Results::WrongJobType;
        }
        job->triggerExternalCaptureAborted(r.aborted != 0);
        return Results::NoError;
    });
}

} // namespace Cds
