// Additive, gear and custom jobs, and the callback events through which the kernel asks
// PLC code for a custom job's set-points.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "Cds/CdsException.hpp"
#include "RefValueChain/Algorithms/AdditiveParameters.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/CustomJobParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/EventIdentifier.hpp"

#include <cstdint>
#include <limits>
#include <new>

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::MotionJobType;
using RefValueChain::RefPosGeneratorException;

namespace {

// The runtime's event handles travel as 32-bit values through the PLC.
void* eventHandleOf(std::uint32_t value) noexcept
{
    // Going through uintptr_t widens the value with zeros: 0x80000000 stays 0x80000000 in a 64-bit
    // pointer. This restores just those handles that fit 32 bits, which createcallbackeventandid
    // makes sure of before it hands one out.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

} // namespace

// Checks the movement limits, builds the additive parameters and turns them into a job whose
// handle goes to the PLC's variable. No axis is named here.
void ZavudeVivuruFunctionWrapper::createadditivejob(tagfc_createadditivejob_struct* p) noexcept
{
    using R = tagfc_createadditivejob_struct;
    static constexpr P::Method<R> method{"createadditivejob", &R::result};
    static constexpr auto catches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // Nothing is written through this reference until createJobInto gets it. When the limits
        // are refused, the variable keeps its former content, and the result has to tell the PLC
        // that it names no new job.
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        const RefValueChain::MotionAlgorithmMovementParameters movement(1, r.velocity, r.acceleration,
                                                                        r.deceleration, r.jerk);
        // The additive record takes its limits as given; they are checked as a positioning's.
        RefValueChain::PositioningParameters::checkMovementParameters(movement);
        // The room comes after the check, so refused limits cost no memory. It has to outlive
        // createJobInto, which reaches the parameters through their address.
        ParameterRoom<RefValueChain::AdditiveParameters> room;
        auto& parameters =
            room.hold(RefValueChain::AdditiveParameters::createInstance(room.memory(), r.distance, movement));
        RefValueChain::MotionJobParameter parameter(MotionJobType::Additive, &parameters);
        createJobInto(*kernel_, parameter, handle);
        return Ok;
    });
}

// Builds a job that follows a master axis at a fixed ratio. The checks run in the order
// denominator, handle variable, mode, master; the first that fails decides the result. Its method
// name leaves out the deceleration.
void ZavudeVivuruFunctionWrapper::creategearjobwithdeceleration(tagfc_creategearjobwithdeceleration_struct* p) noexcept
{
    using R = tagfc_creategearjobwithdeceleration_struct;
    static constexpr P::Method<R> method{"creategearjob", &R::result};
    // The master's is the only axis handle this method looks up, so an invalid one can be reported
    // as an unknown master instead of a general axis error.
    static constexpr auto catches =
        P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                      P::on<RefValueChain::AxisException_InvalidAxisHandle>(P::fixed(Results::UnknownMaster)),
                      P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                      P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                      P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // The numerator is signed and the denominator is not, so the sign of the ratio sits in the
        // numerator alone: -1 over 2 is a ratio of -0.5.
        const std::int32_t numerator = r.ratioNumerator;
        const std::uint32_t denominator = r.ratioDenominator;
        // A ratio over 0 has no value. It is turned away before any parameters exist that could
        // divide by it.
        if (denominator == 0) {
            throw RefValueChain::RefPosGeneratorInvalidGearInRatioDenominator("Invalid ratio denominator");
        }
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        // A gear job in a mode that no drive knows could never run.
        const auto mode = RefValueChain::OperationMode::fromInt(r.operationMode);
        // The parameters are given the master's address, not its handle, so the handle has to be
        // resolved before they are built.
        RefValueChain::AxisIf& master = axisOf(*kernel_, r.masterAxisHandle);
        ParameterRoom<RefValueChain::LinearFollowingMotionParameters> room;
        auto& parameters = room.hold(RefValueChain::LinearFollowingMotionParameters::createInstance(
            room.memory(), &master, RefValueChain::BasicGearRatioParameters(numerator, denominator), r.acceleration,
            r.deceleration, r.jerk));
        // createInstance takes no mode, so it is set afterwards, and it has to be set before the
        // job is created from these parameters.
        parameters.setOperationMode(mode);
        RefValueChain::MotionJobParameter parameter(MotionJobType::Gear, &parameters);
        createJobInto(*kernel_, parameter, handle);
        return Ok;
    });
}

// Ties a job to a callback event that the PLC got from createcallbackeventandid: its identifier
// and its event handle both come back in here. That call therefore has to come first.
void ZavudeVivuruFunctionWrapper::createcustomjob(tagfc_createcustomjob_struct* p) noexcept
{
    using R = tagfc_createcustomjob_struct;
    static constexpr P::Method<R> method{"createcustomjob", &R::result};
    static constexpr auto catches = P::catchTable(P::on<CdsException>(P::carried()),
                                                  P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        // The identifier is only read here, although it goes through the same check as an output
        // variable.
        const ZvCallbackEventIdentifier& identifier = P::outputBehind(r.eventIdentifier);
        // The job posts its requests to this event from the motion cycle: one the runtime
        // does not have would fail only there.
        if (!kernel_->isCallbackEvent(r.eventHandle)) {
            throw Util::Exception("no callback event for the custom job");
        }
        // An unknown axis is reported before the enumerations, as any other module failure.
        RefValueChain::AxisIf* const axis = r.axisHandle == 0 ? nullptr : &axisOf(*kernel_, r.axisHandle);
        // Both numbers are turned into enumerators before the parameters are built, so the job
        // cannot be created with a value that fromInt refuses.
        const auto state = RefValueChain::Axis::PlcOpen::State::fromInt(r.plcOpenState);
        const auto mode = RefValueChain::OperationMode::fromInt(r.operationMode);
        // An axis handle of 0 arrives here as a null axis, meaning a job without one; another
        // handle had to name an axis. These parameters are a plain local and need no room, but
        // they too must last until the job is created.
        const RefValueChain::CustomJobParameters parameters(identifier.componentId, identifier.eventId, r.eventHandle,
                                                            axis, state, mode);
        RefValueChain::MotionJobParameter parameter(MotionJobType::Custom, &parameters);
        createJobInto(*kernel_, parameter, handle);
        return Ok;
    });
}

// The identifier goes both ways: the PLC fills in componentId, and the method answers with eventId
// and the event's handle. The PLC needs all three for createcustomjob and the handle alone to
// close the event.
void ZavudeVivuruFunctionWrapper::createcallbackeventandid(tagfc_createcallbackeventandid_struct* p) noexcept
{
    using R = tagfc_createcallbackeventandid_struct;
    static constexpr P::Method<R> method{"createcallbackeventandid", &R::result};
    // A Util::Exception reports its own code here, where the methods that create jobs turn it into
    // 1.
    static constexpr auto catches = P::catchTable(P::on<Util::Exception>(P::carried(), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        ZvCallbackEventIdentifier& plcIdentifier = P::outputBehind(r.eventIdentifier);
        // Cleared first, so a failed call leaves no id that could be mistaken for a new event's.
        plcIdentifier.eventId = 0;
        // The kernel fills this local copy, not the PLC's record. The new id thus stays hidden
        // from the PLC until the handle has passed the check below.
        Util::EventIdentifier identifier;
        identifier.componentId = plcIdentifier.componentId;
        void* const event = kernel_->createCallbackEventAndId(&identifier);
        const auto value = reinterpret_cast<std::uintptr_t>(event);
        // For example, 0x100000010 would be cut to 0x10. Where pointers have 32 bits, the
        // condition cannot be true.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            // Cut, the handle would name another event: the PLC gets none.
            try {
                // The PLC never learns this handle and could not close the event itself, so it is
                // closed here. A failure to close is swallowed, so that the exception below still
                // decides the result.
                kernel_->closeAndDeleteCallbackEvent(event);
            } catch (...) {
            }
            throw Util::Exception("The runtime's event handle does not fit 32 bits");
        }
        // Handle and id are written together after the last step that can fail, so the PLC gets
        // both or neither.
        r.eventHandle = static_cast<std::uint32_t>(value);
        plcIdentifier.eventId = identifier.eventId;
        return Ok;
    });
}

// Ends what createcallbackeventandid began. The handle is enough for this; the identifier is not
// asked for.
void ZavudeVivuruFunctionWrapper::closeanddeletecallbackevent(tagfc_closeanddeletecallbackevent_struct* p) noexcept
{
    using R = tagfc_closeanddeletecallbackevent_struct;
    static constexpr P::Method<R> method{"closeanddeletecallbackevent", &R::result};
    static constexpr auto catches = P::catchTable(P::on<Util::Exception>(P::carried(), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // The handle is widened back to the runtime's pointer form, the reverse of the cut made
        // when the event was created.
        kernel_->closeAndDeleteCallbackEvent(eventHandleOf(r.eventHandle));
        return Ok;
    });
}

} // namespace Cds
