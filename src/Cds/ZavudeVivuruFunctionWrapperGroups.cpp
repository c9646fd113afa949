// Multi-axis groups and their master and slave channels: the PLC creates a group, adds
// channels, starts, halts, stops and resets it, and reads and writes the channels' values
// from the PLC code that the group calls through its event.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/FeedbackAxis.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <cstdint>

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::MasterChannel;
using RefValueChain::MultiAxisElement;
using RefValueChain::MultiAxisGroup;
using RefValueChain::RefPosGeneratorException;
using RefValueChain::SlaveChannel;

namespace {

// Both errors that the PLC raises itself, the emergency stop of a group and the error stop of one
// channel, carry this source; their error codes tell them apart.
constexpr auto GroupSource = static_cast<Cds::MotionInterfaceErrorSource::Type>(31);

// The element of the handle when it is a T; null for an element of another kind. A handle
// that names nothing throws the handle manager's exception.
template <typename T>
T* elementOf(const Kernel& kernel, std::uint32_t handle)
{
    // Groups, master channels and slave channels are all looked up as the same element type, so a
    // handle does not show by itself which kind it names.
    MultiAxisElement* const element = kernel.convertHandleToPointer(Util::Handle<MultiAxisElement>(handle));
    // The cast checks the kind at run time. A slave channel's handle passed where a group is
    // wanted gives null, which the callers answer with InvalidMultiAxisGroupHandle; a handle that
    // names nothing throws and, in most of them, comes out as 1.
    return dynamic_cast<T*>(element);
}

// Whatever fails is 1, traced with the method's name alone.
constexpr auto Anything = P::onAnything(P::fixed(Failed), P::traceName());

} // namespace

// Creates an empty group and hands back its handle and the id of its callback event. The PLC
// supplies componentId in the same identifier in which it receives eventId.
void ZavudeVivuruFunctionWrapper::createmultiaxisgroup(tagfc_createmultiaxisgroup_struct* p) noexcept
{
    using R = tagfc_createmultiaxisgroup_struct;
    static constexpr P::Method<R> method{"createmultiaxisgroup", &R::result};
    static constexpr auto catches = P::catchTable(Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        // Resolved before the group exists, so a variable that cannot be used leaves no group
        // behind.
        ZvCallbackEventIdentifier& identifier = P::outputBehind(r.eventIdentifier);
        MultiAxisGroup* const group = kernel_->createMultiAxisGroup(identifier.componentId);
        std::uint32_t handle = 0;
        try {
            // This step can still throw while the group already exists, so it has its own handler
            // that undoes the creation.
            handle = kernel_->getHandleOfMultiAxisElement(group).getValue();
        } catch (...) {
            // The PLC could never delete a group whose handle it does not have.
            kernel_->deleteMultiAxisGroup(group);
            // Passes the first failure on after the clean-up, so that the catch table reports it
            // and the body does not go on with handle 0.
            throw;
        }
        r.groupHandle = handle;
        identifier.eventId = group->getCallbackEventID();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::deletemultiaxisgroup(tagfc_deletemultiaxisgroup_struct* p) noexcept
{
    using R = tagfc_deletemultiaxisgroup_struct;
    static constexpr P::Method<R> method{"deletemultiaxisgroup", &R::result};
    static constexpr auto catches = P::catchTable(Anything);
    // The return type is written out because a lambda with several return statements must
    // otherwise give exactly the same type in each; here the codes all convert to one.
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        // The kind is checked before the delete, so the handle of a channel cannot reach
        // deleteMultiAxisGroup.
        MultiAxisGroup* const group = elementOf<MultiAxisGroup>(*kernel_, r.groupHandle);
        if (group == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        kernel_->deleteMultiAxisGroup(group);
        return Ok;
    });
}

// Keeps two answers apart: result says whether the group could be asked, groupResult is the
// group's own error. Ok together with an error in groupResult is a normal answer.
void ZavudeVivuruFunctionWrapper::getmultiaxisgroupresult(tagfc_getmultiaxisgroupresult_struct* p) noexcept
{
    using R = tagfc_getmultiaxisgroupresult_struct;
    // The preset is 1 and not 0, because a group that was not read must not look free of errors.
    static constexpr P::Method<R> method{"getmultiaxisgroupresult", &R::result,
                                         [](R& r) noexcept { r.groupResult = Failed; }};
    static constexpr auto catches = P::catchTable(Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        MultiAxisGroup* const group = elementOf<MultiAxisGroup>(*kernel_, r.groupHandle);
        if (group == nullptr) {
            // For a handle of another kind both fields get the same code, so PLC code that reads
            // just one of them still sees the failure.
            r.groupResult = Results::InvalidMultiAxisGroupHandle;
            return Results::InvalidMultiAxisGroupHandle;
        }
        r.groupResult = static_cast<std::uint32_t>(group->getErrorId());
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::resetmultiaxisgroup(tagfc_resetmultiaxisgroup_struct* p) noexcept
{
    using R = tagfc_resetmultiaxisgroup_struct;
    static constexpr P::Method<R> method{"resetMultiAxisGroup", &R::result};
    // Resetting an active group is refused with the exception's own code and a text in the trace,
    // so the PLC can tell it from the general failure 1. The group must have stopped being active
    // before this call.
    static constexpr auto catches = P::catchTable(
        P::on<RefValueChain::RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup>(
            P::carried(), P::traceText("Cannot reset active multi channel")),
        Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        MultiAxisGroup* const group = elementOf<MultiAxisGroup>(*kernel_, r.groupHandle);
        if (group == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        kernel_->resetMultiAxisGroup(group);
        return Ok;
    });
}

// Does not resolve the handle itself as the other group commands do. The call below goes to the
// kernel's method of the same name, which takes the handle as it came.
void ZavudeVivuruFunctionWrapper::startmultiaxisgroup(tagfc_startmultiaxisgroup_struct* p) noexcept
{
    using R = tagfc_startmultiaxisgroup_struct;
    static constexpr P::Method<R> method{"startmultiaxisGroup", &R::result};
    // A start can fail at the group or at one of its axes, and both kinds of exception keep their
    // own code.
    static constexpr auto catches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<RefValueChain::AxisException>(P::carried()),
                                                  Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        ZV_TRACE_INFO(TraceInstance) << "startMultiAxisGroup";
        // The facade tells a handle of another kind (100) from one that names nothing.
        kernel_->startmultiaxisgroup(Util::Handle<MultiAxisElement>(r.groupHandle));
        return Ok;
    });
}

// Asks the group to halt without raising an error on its channels, unlike
// emergencystopmultiaxisgroup. A refusal has no entry of its own in the table and comes out as 1.
void ZavudeVivuruFunctionWrapper::haltmultiaxisgroup(tagfc_haltmultiaxisgroup_struct* p) noexcept
{
    using R = tagfc_haltmultiaxisgroup_struct;
    static constexpr P::Method<R> method{"haltmultiaxisGroup", &R::result};
    static constexpr auto catches = P::catchTable(Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        ZV_TRACE_INFO(TraceInstance) << "haltmultiAxisGroup";
        MultiAxisGroup* const group = elementOf<MultiAxisGroup>(*kernel_, r.groupHandle);
        if (group == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        group->halt();
        return Ok;
    });
}

// Stops the group by way of an error: no separate stop command is sent, each slave channel is
// given the emergency stop error instead.
void ZavudeVivuruFunctionWrapper::emergencystopmultiaxisgroup(tagfc_emergencystopmultiaxisgroup_struct* p) noexcept
{
    using R = tagfc_emergencystopmultiaxisgroup_struct;
    static constexpr P::Method<R> method{"emergencystopmultiaxisgroup", &R::result};
    // An inactive group has nothing to stop, and its refusal keeps the exception's own code; other
    // exceptions come out as 1.
    static constexpr auto catches =
        P::catchTable(P::on<RefValueChain::RefPosGeneratorException_InvalidOperationForInactiveMultiAxisGroup>(
                          P::carried()),
                      Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        MultiAxisGroup* const group = elementOf<MultiAxisGroup>(*kernel_, r.groupHandle);
        if (group == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        group->triggerExternalErrorOnAllSlaveChannels(Results::MultiAxisGroupEmergencyStop, GroupSource);
        return Ok;
    });
}

// The state field also receives error codes: 1 after an unexpected failure,
// InvalidMultiAxisGroupHandle for a handle of another kind. The PLC has to look at the result
// before it takes the number for a state.
void ZavudeVivuruFunctionWrapper::getmultiaxisgroupstate(tagfc_getmultiaxisgroupstate_struct* p) noexcept
{
    using R = tagfc_getmultiaxisgroupstate_struct;
    static constexpr P::Method<R> method{"getmultiaxisgroupstate", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<RefPosGeneratorException>(P::carried()), Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        // The inner handlers decide only what the state field reads; both rethrow, and the catch
        // table then sets the result. The handler for the generator's exception has to stand
        // first, or the general one would overwrite the state with 1.
        try {
            MultiAxisGroup* const group = elementOf<MultiAxisGroup>(*kernel_, r.groupHandle);
            if (group == nullptr) {
                r.state = Results::InvalidMultiAxisGroupHandle;
                return Results::InvalidMultiAxisGroupHandle;
            }
            r.state = static_cast<std::uint32_t>(kernel_->getMultiAxisGroupState(group));
        } catch (const RefPosGeneratorException&) {
            // The kernel's refusal leaves the state as it was.
            throw;
        } catch (...) {
            r.state = Failed;
            throw;
        }
        return Ok;
    });
}

// Adds an axis to a group as a follower and returns the new channel's handle, which the other
// slave channel methods take.
void ZavudeVivuruFunctionWrapper::createslavechannel(tagfc_createslavechannel_struct* p) noexcept
{
    using R = tagfc_createslavechannel_struct;
    static constexpr P::Method<R> method{"createslavechannel", &R::result};
    static constexpr auto catches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<RefValueChain::AxisException>(P::carried()),
                                                  Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        // The typed handle is used twice, for the check on the axis's kind and for the creation.
        // If the lookup gives null, the cast gives null too and the check lets it pass, so
        // createSlaveChannel has to deal with the handle.
        const Util::Handle<RefValueChain::AxisIf> axisHandle(r.axisHandle);
        // An axis that only measures cannot follow set-points.
        if (dynamic_cast<RefValueChain::FeedbackAxis*>(kernel_->getAxisByHandle(axisHandle)) != nullptr) {
            return Results::NotSupportedWithFeedbackAxis;
        }
        // The group's handle is passed on unresolved, so this method does not check that it names
        // a group; the kernel is left to do so.
        SlaveChannel* const channel =
            kernel_->createSlaveChannel(axisHandle, Util::Handle<MultiAxisElement>(r.groupHandle));
        r.channelHandle = kernel_->getHandleOfMultiAxisElement(channel).getValue();
        return Ok;
    });
}

// The counterpart of createslavechannel for an axis that the group follows. A feedback axis is not
// turned away here: a master supplies values and need not follow set-points.
void ZavudeVivuruFunctionWrapper::createmasterchannel(tagfc_createmasterchannel_struct* p) noexcept
{
    using R = tagfc_createmasterchannel_struct;
    static constexpr P::Method<R> method{"createmasterchannel", &R::result};
    static constexpr auto catches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<RefValueChain::AxisException>(P::carried()),
                                                  Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        MasterChannel* const channel = kernel_->createMasterChannel(Util::Handle<RefValueChain::AxisIf>(r.axisHandle),
                                                                   Util::Handle<MultiAxisElement>(r.groupHandle));
        r.channelHandle = kernel_->getHandleOfMultiAxisElement(channel).getValue();
        return Ok;
    });
}

// Meant for the PLC code that the group calls through its event, which computes a position and
// hands it to the channel.
void ZavudeVivuruFunctionWrapper::setpositiononslavechannel(tagfc_setpositiononslavechannel_struct* p) noexcept
{
    using R = tagfc_setpositiononslavechannel_struct;
    static constexpr P::Method<R> method{"setpositiononslavechannel", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<RefPosGeneratorException>(P::carried()), Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        SlaveChannel* const channel = elementOf<SlaveChannel>(*kernel_, r.channelHandle);
        if (channel == nullptr) {
            // Channels have no code of their own for a handle of the wrong kind, so the PLC reads
            // the group's code here as well.
            return Results::InvalidMultiAxisGroupHandle;
        }
        // The kernel's answer becomes the result, so a refusal by the channel reaches the PLC
        // without an exception. Any nonzero relative counts as true.
        return static_cast<std::int32_t>(kernel_->setPositionOnSlaveChannel(channel, r.position, r.relative != 0));
    });
}

// Sets position, velocity and acceleration in one call, where setpositiononslavechannel gives a
// position alone.
void ZavudeVivuruFunctionWrapper::setmovementvaluesofslavechannel(
    tagfc_setmovementvaluesonslavechannel_struct* p) noexcept
{
    using R = tagfc_setmovementvaluesonslavechannel_struct;
    static constexpr P::Method<R> method{"setmovementvaluesofslavechannel", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<RefPosGeneratorException>(P::carried()), Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        SlaveChannel* const channel = elementOf<SlaveChannel>(*kernel_, r.channelHandle);
        if (channel == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        // Values that are no numbers would become the slave axis's set-points: refused as the
        // channel's job refuses values it cannot take.
        if (!std::isfinite(r.position) || !std::isfinite(r.velocity) || !std::isfinite(r.acceleration)) {
            // All three numbers are checked before the first is passed on, so one bad value, such
            // as a velocity divided by 0, refuses the whole set and the channel gets none of it.
            return Results::SlaveChannelValuesRefused;
        }
        const RefValueChain::Physics::MovementValues values(r.position, r.velocity, r.acceleration);
        return static_cast<std::int32_t>(kernel_->setMovementValuesOfSlaveChannel(channel, values));
    });
}

// Reads back what the slave channel holds at the moment. The three fields read 0.0 when the
// channel cannot be reached or the kernel refuses.
void ZavudeVivuruFunctionWrapper::getmovementvaluesofslavechannel(
    tagfc_getmovementvaluesofslavechannel_struct* p) noexcept
{
    using R = tagfc_getmovementvaluesofslavechannel_struct;
    static constexpr P::Method<R> method{"getmovementvaluesofslavechannel", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<RefPosGeneratorException>(P::carried()), Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        // Cleared before the lookup, which may throw or find an element of another kind; the
        // fields then hold no values from an earlier cycle.
        r.position = 0.0;
        r.velocity = 0.0;
        r.acceleration = 0.0;
        SlaveChannel* const channel = elementOf<SlaveChannel>(*kernel_, r.channelHandle);
        if (channel == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        // The kernel's values are fetched as one set before a field is written, so a throw here
        // leaves all three at 0.0.
        const RefValueChain::Physics::MovementValues values = kernel_->getMovementValuesOfSlaveChannel(channel);
        r.position = values.position;
        r.velocity = values.velocity;
        r.acceleration = values.acceleration;
        return Ok;
    });
}

// Puts a single slave channel into error, where emergencystopmultiaxisgroup does so for all of a
// group. A different error code keeps the two cases apart.
void ZavudeVivuruFunctionWrapper::triggererrorstoponslavechannel(
    tagfc_triggererrorstoponslavechannel_struct* p) noexcept
{
    using R = tagfc_triggererrorstoponslavechannel_struct;
    static constexpr P::Method<R> method{"triggererrorstoponslavechannel", &R::result};
    static constexpr auto catches = P::catchTable(Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        SlaveChannel* const channel = elementOf<SlaveChannel>(*kernel_, r.channelHandle);
        if (channel == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        channel->triggerExternalError(Results::SlaveChannelErrorStop, GroupSource);
        return Ok;
    });
}

// Lets PLC code ask whether the master's values can be used before it computes with them.
// getmovementvaluesofmasterchannel makes its own check and does not depend on this call.
void ZavudeVivuruFunctionWrapper::ismasterchanneldatavalid(tagfc_getismasterchanneldatavalid_struct* p) noexcept
{
    using R = tagfc_getismasterchanneldatavalid_struct;
    static constexpr P::Method<R> method{"getismasterchanneldatavalid", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<RefPosGeneratorException>(P::carried()), Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        MasterChannel* const channel = elementOf<MasterChannel>(*kernel_, r.channelHandle);
        if (channel == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        // The one place where valid is written: after another result than Ok the field holds what
        // it held before, and the result has to be checked first.
        r.valid = kernel_->isMovementValueOfMasterChannelValid(channel) ? 1 : 0;
        return Ok;
    });
}

// Three failures look alike in the fields, which all read 0.0, but differ in the result: a wrong
// handle, values not yet valid, or an exception, which comes out as 1.
void ZavudeVivuruFunctionWrapper::getmovementvaluesofmasterchannel(
    tagfc_getmovementvaluesofmasterchannel_struct* p) noexcept
{
    using R = tagfc_getmovementvaluesofmasterchannel_struct;
    static constexpr P::Method<R> method{"getmovementvaluesofmasterchannel", &R::result};
    static constexpr auto catches = P::catchTable(Anything);
    // Under the PLC lock: the cycle never writes the channel halfway through this read.
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        r.position = 0.0;
        r.velocity = 0.0;
        r.acceleration = 0.0;
        // Handle 0 is answered here without a lookup. It gets the same code as an element of the
        // wrong kind, not the 1 that an exception from the handle manager would give.
        if (r.channelHandle == 0) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        MasterChannel* const channel = elementOf<MasterChannel>(*kernel_, r.channelHandle);
        // The null test has to come first, since the second half calls the channel. A channel
        // without a master axis has nothing to supply values and is treated like a wrong handle.
        if (channel == nullptr || channel->getMasterAxis() == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        // Values that are not valid are withheld, not passed on with a warning: the fields stay at
        // 0.0 and the result gives the reason.
        if (!channel->isMovementValueOfMasterChannelValid()) {
            return Results::MasterChannelValuesNotValid;
        }
        const RefValueChain::Physics::MovementValues values = channel->getMovementValues();
        r.position = values.position;
        r.velocity = values.velocity;
        r.acceleration = values.acceleration;
        return Ok;
    });
}

// Sets the master's position from PLC code, either to the given value or, with relative nonzero,
// by that amount.
void ZavudeVivuruFunctionWrapper::setmasterchannelposition(tagfc_setmasterchannelposition_struct* p) noexcept
{
    using R = tagfc_setmasterchannelposition_struct;
    static constexpr P::Method<R> method{"setmasterchannelposition", &R::result};
    static constexpr auto catches = P::catchTable(Anything);
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) -> std::int32_t {
        MasterChannel* const channel = elementOf<MasterChannel>(*kernel_, r.channelHandle);
        if (channel == nullptr) {
            return Results::InvalidMultiAxisGroupHandle;
        }
        // A position that is no number would become every master position the PLC code reads.
        if (!std::isfinite(r.position)) {
            // The table here has just the general entry, so this comes out as 1, and the text is
            // not traced. setmovementvaluesofslavechannel returns a code of its own for such
            // numbers instead.
            throw Util::Exception("The master channel's position is no finite number");
        }
        // The flag comes first and the position second, the reverse of setPositionOnSlaveChannel.
        // Swapped arguments would still compile, because bool and double convert to each other: a
        // position of 12.5 would become true and the flag a position of 0.0 or 1.0.
        channel->setPosition(r.relative != 0, r.position);
        return Ok;
    });
}

} // namespace Cds
