// The device wrapper's externals for a device's motion side: the feedback filter, the
// dead-time compensation and the scaling of its motion aspect, encoders fed by the PLC or
// by a bus device, the device information, the drive error id and the actual values.

#include "Cds/DeviceApiFunctionWrapper.hpp"

#include "Cds/DeviceApiWrapperSupport.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"
#include "DeviceAPI/Encoders/EncoderPlcBypasser.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Util/EventIdentifier.hpp"

#include <limits>

namespace Cds {

using namespace DeviceWrapping;
using DeviceAPI::DeviceApiException;
using DeviceAPI::DeviceApiException_InvalidDeviceHandle;

namespace {

// Returned next to a value that has been written, not in place of one: the scaled feedback
// externals use it to say that the bus is not in operational state.
constexpr std::int32_t BusNotOperational = -31;
// Put into the result field by setdeviceinformation while its call is under way.
constexpr std::int32_t DeviceInformationPending = -42;
// Positive, unlike the other results here, so a caller that only tests for negative numbers would
// miss it.
constexpr std::int32_t DiagnosisNotMapped = 147;
// What the bus connector reads of the bus device's parameter for each increment value. A
// length, not a result: the 32-bit constants of a wrapper are the codes its externals give.
constexpr std::uint16_t BusEncoderDataLength = 4;

// Shared by both encoder initialisations. Util::Exception and the catch-all give the same Generic
// result but trace differently: the first shows what the exception says, the second reports
// something unexpected.
constexpr auto InitializeEncoderCatches =
    P::catchTable(P::on<DeviceApiException>(P::carried(), P::traceShown()),
                  P::on<Util::Exception>(P::fixed(Generic), P::traceShown()),
                  P::onAnything(P::fixed(Generic), P::traceUnexpected()));

// Builds the table for the actual velocity and the actual position, which differ only in their
// trace texts. An invalid handle and a device without motion both give -1, a bus that is not
// operational -76 and a simulated drive -66; a remaining DeviceApiException keeps its own code.
// The callers pass string literals because the result goes into static constexpr tables.
constexpr auto ActualValueCatches(const char* deviceLayerText, const char* utilText, const char* unexpectedText)
{
    // The special device exceptions are listed ahead of DeviceApiException and the catch-all comes
    // last, the order a C++ handler list needs when the first match wins. Moving the general entry
    // up could replace the fixed codes with carried ones.
    return P::catchTable(
        P::on<DeviceApiException_InvalidDeviceHandle>(P::fixed(-1), P::traceTextAndShown(deviceLayerText)),
        P::on<DeviceAPI::DeviceApiException_BusIsNotOperational>(P::fixed(-76), P::traceTextAndShown(deviceLayerText)),
        P::on<DeviceAPI::DeviceApiException_NoActualValuesWithSimulatedDrive>(P::fixed(-66),
                                                                              P::traceTextAndShown(deviceLayerText)),
        P::on<DeviceAPI::DeviceApiException_DeviceNotAssociatedWithMotion>(P::fixed(-1),
                                                                           P::traceTextAndShown(deviceLayerText)),
        P::on<DeviceApiException>(P::carried(), P::traceTextAndShown(deviceLayerText)),
        P::on<Util::Exception>(P::fixed(Generic), P::traceText(utilText)),
        P::onAnything(P::fixed(Generic), P::traceText(unexpectedText)));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Filter, dead time and event-fed encoders

void DeviceApiFunctionWrapper::motiondevicesetfilteraverageduration(
    tagfc_motiondevicesetfilteraverageduration_struct* p) noexcept
{
    using R = tagfc_motiondevicesetfilteraverageduration_struct;
    // Converts between the PLC's view, a duration, and the motion aspect's view, a window size
    // that is one larger: duration 0 sets window 1, duration 9 sets window 10.
    static constexpr P::Method<R> method{"motiondevicesetfilteraverageduration", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t duration = r.averageDuration;
        // For 4294967295 the addition below would wrap round to 0. The check stands before the
        // lookup, so this value is refused whatever the handle is.
        if (duration == std::numeric_limits<std::uint32_t>::max()) {
            // The window holds one sample more than the duration; this one has no window.
            throw Util::Exception("filter average duration too large");
        }
        const std::uint32_t handle = r.deviceHandle;
        present(devices_->getMotionAspectByHandle(handle))->setFilterWindowSize(duration + 1);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetfilteraverageduration(
    tagfc_motiondevicegetfilteraverageduration_struct* p) noexcept
{
    using R = tagfc_motiondevicegetfilteraverageduration_struct;
    // The method is entered under the name getfilterwindowsize, not under the external's own name.
    // Search for that name when following this call.
    static constexpr P::Method<R> method{"getfilterwindowsize", &R::result};
    // With the catch-all as the single entry, a device exception's own code is not passed on: a
    // wrong handle gives Generic as well.
    static constexpr auto catches = P::catchTable(P::onAnything(P::fixed(Generic), P::traceName()));
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        r.averageDuration = 0;
        const std::uint32_t handle = r.deviceHandle;
        const std::uint32_t window = present(devices_->getMotionAspectByHandle(handle))->getFilterWindowSize();
        // Undoes the +1 of the setter, so window 10 reads as duration 9. A window of 0 is answered
        // with 0, because 0 - 1 would wrap to 4294967295 in unsigned arithmetic.
        r.averageDuration = window > 0 ? window - 1 : 0;
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicesetdeadtimecompensationdelay(
    tagfc_motiondevicesetdeadtimecompensationdelay_struct* p) noexcept
{
    using R = tagfc_motiondevicesetdeadtimecompensationdelay_struct;
    static constexpr P::Method<R> method{"motiondevicesetdeadtimecompensationdelay", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        // The PLC works in milliseconds, the motion aspect in seconds: 2.5 becomes 0.0025. The
        // input goes through finite first, before it is used in the calculation or reaches the
        // aspect.
        const double delayInSeconds = finite(r.delayInMs) / 1000.0;
        const std::uint32_t handle = r.deviceHandle;
        present(devices_->getMotionAspectByHandle(handle))->setDeadTimeCompensationDelay(delayInSeconds);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetdeadtimecompensationdelay(
    tagfc_motiondevicegetdeadtimecompensationdelay_struct* p) noexcept
{
    using R = tagfc_motiondevicegetdeadtimecompensationdelay_struct;
    // Entered without the "motiondevice" prefix of the external, like the filter getter above, and
    // with the same single-entry table.
    static constexpr P::Method<R> method{"getdeadtimecompensationdelay", &R::result};
    static constexpr auto catches = P::catchTable(P::onAnything(P::fixed(Generic), P::traceName()));
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        r.delayInMs = 0.0;
        const std::uint32_t handle = r.deviceHandle;
        // The reverse of the setter's division: 0.0025 s is returned as 2.5 ms. Both factors have
        // to be changed together.
        r.delayInMs = present(devices_->getMotionAspectByHandle(handle))->getDeadTimeCompensationDelay() * 1000.0;
        return Ok;
    });
}

// First of two steps: the returned handle is passed as encoderHandle to
// encoderinitializeforeventcommunication, which sets up the communication and the encoder's
// configuration.
void DeviceApiFunctionWrapper::createencoderfedbyeventandreturnhandle(
    tagfc_createencoderfedbyeventandreturnhandle_struct* p) noexcept
{
    using R = tagfc_createencoderfedbyeventandreturnhandle_struct;
    static constexpr P::Method<R> method{"createencoderfedbyeventandreturnhandle", &R::result};
    static constexpr auto catches = P::catchTable(
        P::on<DeviceApiException>(P::carried(), P::traceTextCodeAndMessage("<<<Create event encoder handle error ")),
        P::onAnything(P::fixed(Generic), P::traceText("<<<Create event encoder handle generic error")));
    P::run<P::NoScope>(InfoRule, devices_, method, p, catches, [this](R& r) {
        ZV_TRACE_INFO(TraceInstance) << ">>>Create event encoder handle";
        const std::uint32_t handle = devices_->createEncoderFedByEventAndReturnHandle();
        // Stored before the closing trace line, and only once creation has succeeded. On failure
        // the catch table writes the "<<<" line instead.
        r.encoderHandle = handle;
        ZV_TRACE_INFO(TraceInstance) << "<<<Create event encoder handle " << handle;
        return Ok;
    });
}

// Connects an event-fed encoder and returns the event through which it is fed. The caller supplies
// the component id in its identifier block and gets the event id back in the same block.
void DeviceApiFunctionWrapper::encoderinitializeforeventcommunication(
    tagfc_encoderinitializeforeventcommunication_struct* p) noexcept
{
    using R = tagfc_encoderinitializeforeventcommunication_struct;
    static constexpr P::Method<R> method{"initializeencoder", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, InitializeEncoderCatches, [this](R& r) {
        Util::EventIdentifier& block = *needed(r.eventIdentifier);
        // Cleared before the first lookup, so that an event id from an earlier call cannot be
        // mistaken for a new one when this call fails on the handle or on the kind of encoder.
        block.eventId = 0;
        const std::uint32_t handle = r.encoderHandle;
        const auto encoder = present(devices_->getEncoderByHandle(handle));
        // The pointer form of dynamic_cast gives null for another kind of encoder hardware, and
        // also if there is no hardware object. Both cases end in the exception below and nothing
        // has been initialised yet.
        auto* const bypasser = dynamic_cast<DeviceAPI::Encoders::EncoderPlcBypasser*>(encoder->getEncoderHardwareIf());
        if (bypasser == nullptr) {
            throw DeviceApiException_InvalidDeviceHandle("Encoder is not fed by events");
        }
        // The bypasser works on a local identifier. Just the component id goes in and just the
        // event id comes out, so other members of the caller's block are not changed by this call.
        Util::EventIdentifier identifier;
        identifier.componentId = block.componentId;
        bypasser->initializeCommunication(&identifier);
        // Copied back before the encoder is configured. If the configuration then throws, the
        // block already holds the event id although the result reports an error.
        block.eventId = identifier.eventId;
        encoder->initializeEncoderConfiguration(r.firstValue, r.secondValue);
        return Ok;
    });
}

// ---------------------------------------------------------------------------------------
// Scaling of the motion aspect; no traces

void DeviceApiFunctionWrapper::motiondeviceconvertincrementstounits(
    tagfc_motiondeviceconvertincrementstounits_struct* p) noexcept
{
    using R = tagfc_motiondeviceconvertincrementstounits_struct;
    static constexpr P::Method<R> method{"motiondeviceconvertincrementstounits", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        // The aspect converts whole increments, so the input is brought to a 32-bit integer first
        // and a fraction does not take part in the conversion. This happens before the lookup.
        const std::int32_t increments = truncatedToDint(r.increments);
        const std::uint32_t handle = r.deviceHandle;
        r.units = present(devices_->getMotionAspectByHandle(handle))->convertIncrementsToUserUnits(increments);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondeviceconvertunitstoincrements(
    tagfc_motiondeviceconvertunitstoincrements_struct* p) noexcept
{
    using R = tagfc_motiondeviceconvertunitstoincrements_struct;
    static constexpr P::Method<R> method{"motiondeviceconvertunitstoincrements", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        // The value passes finite before the aspect sees it, since NaN and infinity have no
        // meaningful number of increments.
        const double units = finite(r.units);
        const std::uint32_t handle = r.deviceHandle;
        r.increments = present(devices_->getMotionAspectByHandle(handle))->convertUserUnitToIncrements(units);
        return Ok;
    });
}

// The motion aspect keeps the resolution as a double while the PLC gets a whole number. A
// fractional resolution is therefore not returned exactly.
void DeviceApiFunctionWrapper::motiondevicegetincrementresolution(
    tagfc_motiondevicegetincrementresolution_struct* p) noexcept
{
    using R = tagfc_motiondevicegetincrementresolution_struct;
    static constexpr P::Method<R> method{"motiondevicegetincrementresolution", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.incrementResolution = 0;
        const std::uint32_t handle = r.deviceHandle;
        const double resolution = present(devices_->getMotionAspectByHandle(handle))->getIncrementResolution();
        // The double is held in a local first; the output stays at its preset 0 if the query or
        // the conversion throws.
        r.incrementResolution = truncatedToDint(resolution);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicesetincrementresolution(
    tagfc_motiondevicesetincrementresolution_struct* p) noexcept
{
    using R = tagfc_motiondevicesetincrementresolution_struct;
    static constexpr P::Method<R> method{"motiondevicesetincrementresolution", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        present(devices_->getMotionAspectByHandle(handle))
            ->setIncrementResolution(static_cast<double>(r.incrementResolution));
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetinvertdirection(tagfc_motiondevicegetinvertdirection_struct* p) noexcept
{
    using R = tagfc_motiondevicegetinvertdirection_struct;
    static constexpr P::Method<R> method{"motiondevicegetinvertdirection", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // The PLC field is a number, so the flag is written as exactly 1 or 0.
        r.invertDirection = present(devices_->getMotionAspectByHandle(handle))->getInvertDirection() ? 1 : 0;
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicesetinvertdirection(tagfc_motiondevicesetinvertdirection_struct* p) noexcept
{
    using R = tagfc_motiondevicesetinvertdirection_struct;
    static constexpr P::Method<R> method{"motiondevicesetinvertdirection", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // Each nonzero value means inverted. Setting 2 therefore reads back as 1 from the getter.
        present(devices_->getMotionAspectByHandle(handle))->setInvertDirection(r.invertDirection != 0);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetpositionfeedbackvalue(
    tagfc_motiondevicegetpositionfeedbackvalue_struct* p) noexcept
{
    using R = tagfc_motiondevicegetpositionfeedbackvalue_struct;
    static constexpr P::Method<R> method{"motiondevicegetpositionfeedbackvalue", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.positionFeedback = 0;
        const std::uint32_t handle = r.deviceHandle;
        // The position as the motion aspect reads it, passed on without scaling and without a look
        // at the bus state. The scaled variant below reports the bus state too.
        r.positionFeedback = present(devices_->getMotionAspectByHandle(handle))->readPositionFeedbackValue();
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetscaledpositionfeedbackinlimits(
    tagfc_motiondevicegetscaledpositionfeedbackinlimits_struct* p) noexcept
{
    using R = tagfc_motiondevicegetscaledpositionfeedbackinlimits_struct;
    static constexpr P::Method<R> method{"motiondevicegetscaledpositionfeedbackinlimits", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // The value is written before the bus is checked, so it is present even when the result is
        // -31. If the lookup or the read throws, the bus is not asked and the exception decides
        // the result.
        r.position = present(devices_->getMotionAspectByHandle(handle))->getScaledPositionFeedbackInLimits();
        return master_->isBusCommunicationInOperational() ? Ok : BusNotOperational;
    });
}

void DeviceApiFunctionWrapper::motiondevicesetgearfactor(tagfc_motiondevicesetgearfactor_struct* p) noexcept
{
    using R = tagfc_motiondevicesetgearfactor_struct;
    static constexpr P::Method<R> method{"motiondevicesetgearfactor", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // Both halves of the ratio are handed over in one call, so the motion aspect is not given
        // a new gearIn with an old gearOut. The order of the arguments matters: 1 and 10 is not
        // the same ratio as 10 and 1.
        present(devices_->getMotionAspectByHandle(handle))->setGearFactor(r.gearIn, r.gearOut);
        return Ok;
    });
}

// Reads one half of the gear ratio. The full ratio takes this call and motiondevicegetgearout; a
// motiondevicesetgearfactor between the two would give halves of different ratios.
void DeviceApiFunctionWrapper::motiondevicegetgearin(tagfc_motiondevicegetgearin_struct* p) noexcept
{
    using R = tagfc_motiondevicegetgearin_struct;
    static constexpr P::Method<R> method{"motiondevicegetgearin", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.gearIn = 0;
        const std::uint32_t handle = r.deviceHandle;
        r.gearIn = present(devices_->getMotionAspectByHandle(handle))->getGearIn();
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetgearout(tagfc_motiondevicegetgearout_struct* p) noexcept
{
    using R = tagfc_motiondevicegetgearout_struct;
    static constexpr P::Method<R> method{"motiondevicegetgearout", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        // A 0 left here after a failure must not be used as a divisor; check the result before
        // calculating the ratio.
        r.gearOut = 0;
        const std::uint32_t handle = r.deviceHandle;
        r.gearOut = present(devices_->getMotionAspectByHandle(handle))->getGearOut();
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicesetpositionresolution(
    tagfc_motiondevicesetpositionresolution_struct* p) noexcept
{
    using R = tagfc_motiondevicesetpositionresolution_struct;
    static constexpr P::Method<R> method{"motiondevicesetpositionresolution", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        // Checked before the lookup, so a value that finite rejects does not reach the scaling of
        // the device.
        const double resolution = finite(r.positionResolution);
        const std::uint32_t handle = r.deviceHandle;
        present(devices_->getMotionAspectByHandle(handle))->setPositionResolution(resolution);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetpositionresolution(
    tagfc_motiondevicegetpositionresolution_struct* p) noexcept
{
    using R = tagfc_motiondevicegetpositionresolution_struct;
    static constexpr P::Method<R> method{"motiondevicegetpositionresolution", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // Returned as the aspect delivers it, without the truncation used for the increment
        // resolution. The field is written on success; nothing presets it.
        r.positionResolution = present(devices_->getMotionAspectByHandle(handle))->getPositionResolution();
        return Ok;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetscaledfeedbackacceleration(
    tagfc_motiondevicegetscaledfeedbackacceleration_struct* p) noexcept
{
    using R = tagfc_motiondevicegetscaledfeedbackacceleration_struct;
    static constexpr P::Method<R> method{"motiondevicegetscaledfeedbackacceleration", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        r.acceleration = present(devices_->getMotionAspectByHandle(handle))->getScaledAccelerationFeedback();
        // The acceleration has already been stored at this point. -31 marks it as read while the
        // bus was not operational, and the caller decides whether it is still of use.
        return master_->isBusCommunicationInOperational() ? Ok : BusNotOperational;
    });
}

void DeviceApiFunctionWrapper::motiondevicegetscaledfeedbackvelocity(
    tagfc_motiondevicegetscaledfeedbackvelocity_struct* p) noexcept
{
    using R = tagfc_motiondevicegetscaledfeedbackvelocity_struct;
    static constexpr P::Method<R> method{"motiondevicegetscaledfeedbackvelocity", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        // Preset, so a wrong handle leaves velocity 0.0. This 0.0 looks like a standstill, which
        // is why the result has to be read along with it.
        r.velocity = 0.0;
        const std::uint32_t handle = r.deviceHandle;
        r.velocity = present(devices_->getMotionAspectByHandle(handle))->getScaledVelocityFeedback();
        return master_->isBusCommunicationInOperational() ? Ok : BusNotOperational;
    });
}

// ---------------------------------------------------------------------------------------
// Bus encoders, device information, drive error, actual values

void DeviceApiFunctionWrapper::createencoderfedbybusdeviceandreturnhandle(
    tagfc_createencoderfedbybusdeviceandreturnhandle_struct* p) noexcept
{
    using R = tagfc_createencoderfedbybusdeviceandreturnhandle_struct;
    // Counterpart of createencoderfedbyeventandreturnhandle. The handle returned here goes to
    // encoderinitializeforbuscommunication, which names the bus device that feeds the encoder.
    static constexpr P::Method<R> method{"createencoderfedbybusdeviceandreturnhandle", &R::result};
    static constexpr auto catches = P::catchTable(
        P::on<DeviceApiException>(P::carried(), P::traceTextCodeAndMessage("<<<Create Sercos encoder handle error ")),
        P::onAnything(P::fixed(Generic), P::traceText("<<<Create Sercos encoder handle generic error")));
    P::run<P::NoScope>(InfoRule, devices_, method, p, catches, [this](R& r) {
        ZV_TRACE_INFO(TraceInstance) << ">>>Create Sercos encoder handle";
        const std::uint32_t handle = devices_->createEncoderFedByBusDeviceAndReturnHandle();
        r.encoderHandle = handle;
        ZV_TRACE_INFO(TraceInstance) << "<<<Create Sercos encoder handle " << handle;
        return Ok;
    });
}

// Connects an encoder to a parameter of a bus device and then configures it. Two handles are
// involved: the encoder's, under which its device, encoder and motion views are found, and that of
// the bus device.
void DeviceApiFunctionWrapper::encoderinitializeforbuscommunication(
    tagfc_encoderinitializeforbuscommunication_struct* p) noexcept
{
    using R = tagfc_encoderinitializeforbuscommunication_struct;
    static constexpr P::Method<R> method{"initializeencoder", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, InitializeEncoderCatches, [this](R& r) {
        const std::uint32_t encoderHandle = r.encoderHandle;
        const std::uint32_t busDeviceHandle = r.busDeviceHandle;
        // Tested first, so that a handle of some other device gets a result of its own. The code
        // is returned directly and the catch table is not involved. The cast is needed because the
        // return type of the lambda is deduced and must be the same in each return statement.
        if (present(devices_->getDeviceByHandle(encoderHandle))->getType() != DeviceAPI::DeviceIf::Encoder) {
            // A known device that is no encoder.
            return static_cast<std::int32_t>(DeviceAPI::DeviceApiResult::EncoderInvalidBusDevice);
        }
        const auto encoder = present(devices_->getEncoderByHandle(encoderHandle));
        const auto motion = present(devices_->getMotionAspectByHandle(encoderHandle));
        // All lookups stand before the first change. If one of the handles has no matching aspect
        // and the lookup throws, neither connector nor scaler has been altered.
        const auto busAspect = present(devices_->getBusAspectByHandle(busDeviceHandle));
        // Finds out whether this encoder's hardware side is a bus connector. An encoder fed by
        // events gives null here and is refused, just as a bus-fed one is refused by the event
        // initialisation.
        auto* const connector = dynamic_cast<DeviceAPI::Encoders::EncoderBusConnector*>(encoder->getEncoderHardwareIf());
        if (connector == nullptr) {
            throw DeviceApiException_InvalidDeviceHandle("Encoder is not fed by a bus device");
        }
        // Connection first, then the scaler, then the configuration. The connector receives the
        // handle and the facade instead of the aspect found above. The reset comes before the new
        // resolution and range are given, so it cannot act on them. A failure in a later step does
        // not undo the earlier ones.
        connector->initializeCommunication(busDeviceHandle, *devices_, r.parameterId, BusEncoderDataLength);
        motion->resetScalerForCleanConnection();
        encoder->initializeEncoderConfiguration(r.incrementResolution, r.incrementalRange);
        return Ok;
    });
}

// Passes the vendor's device id, the vendor code and a check flag to the device in one call.
void DeviceApiFunctionWrapper::setdeviceinformation(tagfc_setdeviceinformation_struct* p) noexcept
{
    using R = tagfc_setdeviceinformation_struct;
    static constexpr P::Method<R> method{"setdeviceinformation", &R::result};
    // A DeviceApiException keeps its code and is traced with what it says; other exceptions give
    // Generic and are traced as unexpected.
    static constexpr auto catches = P::catchTable(P::on<DeviceApiException>(P::carried(), P::traceShown()),
                                                  P::onAnything(P::fixed(Generic), P::traceUnexpected()));
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        // Written directly into the result field, so that it reads -42 while the lookup and the
        // device call are running. The code returned at the end is the final one.
        r.result = DeviceInformationPending;
        const std::uint32_t handle = r.deviceHandle;
        const auto device = present(devices_->getDeviceByHandle(handle));
        // A nonzero check field becomes true, so 1 and 255 ask for the same thing.
        device->setDeviceInformation(textOf(r.vendorDeviceId), r.vendorCode, r.check != 0);
        return Ok;
    });
}

// Returns a drive's error code as taken from its diagnostic number. That number is available only
// if it is mapped in the cyclic communication, which is therefore tested before the read.
void DeviceApiFunctionWrapper::getdeviceerrorid(tagfc_getdeviceerrorid_struct* p) noexcept
{
    using R = tagfc_getdeviceerrorid_struct;
    static constexpr P::Method<R> method{"getdeviceerrorid", &R::result};
    static constexpr const char* DeviceLayerText = "getdeviceerrorid DeviceApiException ";
    // A missing connection partner has its own entry for the sake of the trace: the result is
    // Generic, as with the catch-all, but the text names the cause.
    static constexpr auto catches = P::catchTable(
        P::on<DeviceApiException_InvalidDeviceHandle>(P::fixed(-1), P::traceTextAndShown(DeviceLayerText)),
        P::on<DeviceApiException>(P::carried(), P::traceTextAndShown(DeviceLayerText)),
        P::on<Sercos::Master::ConnectionsException_ConnectionPartnerNotFound>(
            P::fixed(Generic), P::traceTextAndShown("getdeviceerrorid ConnectionsException_ConnectionPartnerNotFound ")),
        P::onAnything(P::fixed(Generic), P::traceText("getdeviceerrorid unexpected exception")));
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        const auto drive = present(devices_->getDriveByHandle(handle));
        // Cleared after the drive has been found, so it covers the unmapped case and a failing
        // read, but not a wrong handle.
        r.errorId = 0;
        // Not an error of the call but an answer: 147 with errorId 0 means that the error is
        // unknown, while Ok with errorId 0 is what the drive itself reported.
        if (!drive->isDiagnosticNumberMappedInCyclicCommunication()) {
            return DiagnosisNotMapped;
        }
        // The PLC field takes 16 bits. Of a wider code just the lower half would remain, for
        // example 0x2345 of 0x12345.
        r.errorId = static_cast<std::uint16_t>(drive->getErrorCodeFromDiagnosticNumber());
        return Ok;
    });
}

// Asks the device object, not the motion aspect that the scaled velocity getter uses. The bus
// state is not queried here: a bus that is not operational arrives as an exception and gives -76,
// where the scaled getter returns -31.
void DeviceApiFunctionWrapper::getactualvelocity(tagfc_getactualvelocity_struct* p) noexcept
{
    using R = tagfc_getactualvelocity_struct;
    static constexpr P::Method<R> method{"getactualvelocity", &R::result};
    static constexpr auto catches = ActualValueCatches("getactualvelocity DeviceApiException ",
                                                       "getactualvelocity Util::Exception",
                                                       "getactualvelocity unexpected exception");
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        // After a failure the velocity reads 0.0, the same as a drive at rest. The result tells
        // the two apart.
        r.velocity = 0.0;
        const std::uint32_t handle = r.deviceHandle;
        r.velocity = present(devices_->getDeviceByHandle(handle))->getActualVelocity();
        return Ok;
    });
}

// Works like getactualvelocity with the same result codes, so a caller can handle the errors of
// both in one place.
void DeviceApiFunctionWrapper::getactualposition(tagfc_getactualposition_struct* p) noexcept
{
    using R = tagfc_getactualposition_struct;
    static constexpr P::Method<R> method{"getactualposition", &R::result};
    static constexpr auto catches = ActualValueCatches("getactualposition DeviceApiException ",
                                                       "getactualposition Util::Exception",
                                                       "getactualposition unexpected exception");
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        r.position = 0.0;
        const std::uint32_t handle = r.deviceHandle;
        // Assigned only when the device has delivered a position. If a simulated drive is refused
        // with its exception, the preset 0.0 stays and the result is -66.
        r.position = present(devices_->getDeviceByHandle(handle))->getActualPosition();
        return Ok;
    });
}

} // namespace Cds
