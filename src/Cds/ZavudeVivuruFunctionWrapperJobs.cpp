// The basic jobs: creation, start, the job's and the axis's state, deletion.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"

#include <exception>
#include <new>

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::AxisIf;
using RefValueChain::MotionJobType;
using RefValueChain::RefPosGeneratorException;

namespace {

// A velocity change to standstill built from the PLC's deceleration and jerk alone.
void createRampToStandstill(Kernel& kernel, MotionJobType::Type type, double deceleration, double jerk,
                            std::uint32_t* handleVariable)
{
    // Resolved in here and not by the callers, but still within their run body, so a failure falls
    // under HaltAndStopCatches and comes before any job is created.
    std::uint32_t& handle = P::outputBehind(handleVariable);
    ParameterRoom<RefValueChain::ChangeVelocityParameters> room;
    // The deceleration is passed twice, as acceleration and as deceleration, because the PLC gives
    // just one ramp value. With a deceleration of 50 and a jerk of 500 the call receives 0.0, 50,
    // 50, 500: target velocity zero and the same ramp for either sign of the velocity change. The
    // operation mode is fixed to Position, whereas createmoveveljobwithdeceleration takes it from
    // the PLC.
    auto& parameters = room.hold(RefValueChain::ChangeVelocityParameters::createInstance(
        room.memory(), 0.0, deceleration, deceleration, jerk, RefValueChain::OperationMode::Position));
    RefValueChain::MotionJobParameter parameter(type, &parameters);
    // The parameters live in the room above, and the job parameter carries their address, so this
    // call has to happen before the room goes out of scope.
    createJobInto(kernel, parameter, handle);
}


} // namespace

// Creates relative and absolute positioning jobs through one entry point; the relative flag of the
// PLC structure decides which of the two it becomes.
void ZavudeVivuruFunctionWrapper::createpositioningjob(tagfc_createpositioningjob_struct* p) noexcept
{
    using R = tagfc_createpositioningjob_struct;
    static constexpr P::Method<R> method{"createpositioningjob", &R::result};
    // This table has no entry for std::exception in general, unlike the two creators below. A
    // standard exception other than bad_alloc, for instance std::length_error, therefore falls to
    // the last entry and is traced by name, without its message.
    static constexpr auto catches =
        P::catchTable(P::on<RefPosGeneratorException>(P::carried(), P::traceShown()),
                      P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory), P::traceText("createpositioningjob: oom")),
                      P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                      P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        // Read once and used twice, for the target description and for the job type. The two must
        // agree: with relative at 1 and position at 10.0, the target is described as relative and
        // the job is of type Relative; with relative at 0, the same 10.0 goes into an Absolute
        // job.
        const bool relative = r.relative != 0;
        const RefValueChain::TargetPositionDescription target(relative, r.position);
        const RefValueChain::MotionAlgorithmMovementParameters movement(1, r.velocity, r.acceleration,
                                                                        r.deceleration, r.jerk);
        // The conversion comes before the room is set up and the job is created, so a direction
        // that cannot be converted leaves no job behind. The table above has no entry of its own
        // for that case.
        const auto direction = RefValueChain::MovementDirection::fromInt(r.direction);
        ParameterRoom<RefValueChain::PositioningParameters> room;
        auto& parameters = room.hold(
            RefValueChain::PositioningParameters::createInstance(room.memory(), target, movement, direction));
        RefValueChain::MotionJobParameter parameter(relative ? MotionJobType::Relative : MotionJobType::Absolute,
                                                    &parameters);
        createJobInto(*kernel_, parameter, handle);
        return Ok;
    });
}

// Creates a job that changes to a given velocity. It uses the same parameter class as halt and
// stop, but here the PLC supplies velocity, both ramps and the operation mode.
void ZavudeVivuruFunctionWrapper::createmoveveljobwithdeceleration(
    tagfc_createmoveveljobwithdeceleration_struct* p) noexcept
{
    using R = tagfc_createmoveveljobwithdeceleration_struct;
    static constexpr P::Method<R> method{"createmoveveljobwithdeceleration", &R::result};
    // The entries run from the particular to the general. Keep that order when adding one:
    // bad_alloc is itself a std::exception, so behind the general entry it could lose its
    // OutOfMemory result and be answered with Failed.
    static constexpr auto catches = P::catchTable(
        P::on<RefPosGeneratorException>(P::carried(), P::traceNumberAndMessage()),
        P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory),
                              P::traceTextAndMessage("createmoveveljobwithdeceleration: bad_alloc -  / ")),
        P::on<Util::Exception>(P::fixed(Failed), P::traceNumberAndMessage()),
        P::on<std::exception>(P::fixed(Failed), P::traceTextAndMessage("createmoveveljobwithdeceleration")),
        // Whatever is thrown that is no standard exception must not leave the call either.
        P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        // Converted ahead of the parameters, since createInstance needs the finished mode; a value
        // that does not convert ends the call with no job created.
        const auto mode = RefValueChain::OperationMode::fromInt(r.operationMode);
        ParameterRoom<RefValueChain::ChangeVelocityParameters> room;
        auto& parameters = room.hold(RefValueChain::ChangeVelocityParameters::createInstance(
            room.memory(), r.velocity, r.acceleration, r.deceleration, r.jerk, mode));
        RefValueChain::MotionJobParameter parameter(MotionJobType::MoveVel, &parameters);
        createJobInto(*kernel_, parameter, handle);
        return Ok;
    });
}

// Creates a torque job from a torque and its ramp alone. No axis handle, velocity or direction is
// involved at this point; the axis comes in with startjob.
void ZavudeVivuruFunctionWrapper::createtorquecontroljob(tagfc_createtorquecontroljob_struct* p) noexcept
{
    using R = tagfc_createtorquecontroljob_struct;
    static constexpr P::Method<R> method{"createtorquecontroljob", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<RefPosGeneratorException>(P::carried(), P::traceNumberAndMessage()),
                      P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory),
                                            P::traceTextAndMessage("createtorquecontroljob: bad_alloc -  / ")),
                      P::on<Util::Exception>(P::fixed(Failed), P::traceNumberAndMessage()),
                      P::on<std::exception>(P::fixed(Failed), P::traceTextAndMessage("createtorquecontroljob")),
                      P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        // Each creator sizes its room by its own parameter class, so the type named here has to be
        // the class whose createInstance gets the memory.
        ParameterRoom<RefValueChain::TorqueControlParameters> room;
        auto& parameters =
            room.hold(RefValueChain::TorqueControlParameters::createInstance(room.memory(), r.torque, r.torqueRamp));
        RefValueChain::MotionJobParameter parameter(MotionJobType::TorqueControl, &parameters);
        createJobInto(*kernel_, parameter, handle);
        return Ok;
    });
}

namespace {
// Shared by createhaltjob and createstopjob. The first two entries have no trace action, so a
// refusal by the generator or a lack of memory is reported through the result alone, while the two
// general entries also trace.
constexpr auto HaltAndStopCatches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
}

// Passes the handle pointer on unresolved, because createRampToStandstill resolves it as its first
// step.
void ZavudeVivuruFunctionWrapper::createhaltjob(tagfc_createhaltjob_struct* p) noexcept
{
    using R = tagfc_createhaltjob_struct;
    static constexpr P::Method<R> method{"createhaltjob", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, HaltAndStopCatches, [this](R& r) {
        createRampToStandstill(*kernel_, MotionJobType::Halt, r.deceleration, r.jerk, r.jobHandle);
        return Ok;
    });
}

// Differs from createhaltjob in the job type alone; both get identical parameters, so any
// difference between halting and stopping has to come from that type.
void ZavudeVivuruFunctionWrapper::createstopjob(tagfc_createstopjob_struct* p) noexcept
{
    using R = tagfc_createstopjob_struct;
    static constexpr P::Method<R> method{"createstopjob", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, HaltAndStopCatches, [this](R& r) {
        createRampToStandstill(*kernel_, MotionJobType::Stop, r.deceleration, r.jerk, r.jobHandle);
        return Ok;
    });
}

// Brings together an axis and a job that was created earlier, both given by handle. The axis is
// looked up first, so when both handles are bad, the axis is the one reported.
void ZavudeVivuruFunctionWrapper::startjob(tagfc_startjob_struct* p) noexcept
{
    using R = tagfc_startjob_struct;
    static constexpr P::Method<R> method{"startjob", &R::result};
    // Two lookups and a conversion can fail here, hence the separate entries for job and axis
    // errors. The one for a failed enum conversion stands before the general Util::Exception
    // entry, so that a bad buffer mode is answered with InvalidBufferMode and not with plain
    // Failed.
    static constexpr auto catches = P::catchTable(
        P::on<RefPosGeneratorException>(P::carried(), P::traceShown()),
        P::on<RefValueChain::AxisException>(P::carried(), P::traceShown()),
        P::on<Util::EnumException_BadIntToEnumConversion>(P::fixed(Results::InvalidBufferMode), P::traceShown()),
        P::on<Util::Exception>(P::fixed(Failed), P::traceShown()), P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        RefValueChain::MotionJobIf& job = jobOf(*kernel_, r.jobHandle);
        // Has to be converted before startJob is called: a buffer mode that is refused then leaves
        // the axis and the job as they were.
        const auto mode = RefValueChain::Axis::BufferMode::fromInt(r.bufferMode);
        axis.startJob(&job, mode, r.startArgument);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getjobstate(tagfc_getjobstate_struct* p) noexcept
{
    using R = tagfc_getjobstate_struct;
    // The small function supplies 0 as the neutral job state. The body writes jobState only after
    // the lookup and getState have both succeeded, so a failure never leaves a half-determined
    // state from there.
    static constexpr P::Method<R> method{"getjobstate", &R::result, [](R& r) noexcept { r.jobState = 0; }};
    static constexpr auto catches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceUnexpected()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // The PLC receives the bare number of the enumerator, so renumbering the job states would
        // change what PLC programs read.
        r.jobState = static_cast<std::int32_t>(jobOf(*kernel_, r.jobHandle).getState());
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getaxisstate(tagfc_getaxisstate_struct* p) noexcept
{
    using R = tagfc_getaxisstate_struct;
    // Here the neutral value is the Disabled state and not a bare 0 as for the job state, so a
    // caller that ignores the result does not mistake a failed query for an axis in operation.
    static constexpr P::Method<R> method{"getaxisstate", &R::result,
                                         [](R& r) noexcept { r.axisState = RefValueChain::Axis::PlcOpen::State::Disabled; }};
    // Only an axis is looked up in this call, so the table has an entry for AxisException and none
    // for the job side's RefPosGeneratorException.
    static constexpr auto catches = P::catchTable(P::on<RefValueChain::AxisException>(P::carried()),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        r.axisState = static_cast<std::int32_t>(axisOf(*kernel_, r.axisHandle).getCurrentStateEnum());
        return Ok;
    });
}

// The counterpart of the creators: it takes the handle they gave out. The call marks the job and
// leaves the deletion itself to the kernel.
void ZavudeVivuruFunctionWrapper::markjobfordeletion(tagfc_markjobfordeletion_struct* p) noexcept
{
    using R = tagfc_markjobfordeletion_struct;
    static constexpr P::Method<R> method{"markjobfordeletion", &R::result};
    static constexpr auto catches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // The handle is resolved to a job before the kernel is called, so a handle that jobOf
        // refuses by throwing ends in the table above and marks nothing.
        kernel_->markJobForDeletion(&jobOf(*kernel_, r.jobHandle));
        return Ok;
    });
}

} // namespace Cds
