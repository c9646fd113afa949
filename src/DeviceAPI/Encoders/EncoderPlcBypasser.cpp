/*
 * Obtains an encoder's increments from PLC code by posting an event that carries a pointer to one
 * shared record, which the handler fills in before the post returns. initializeCommunication has
 * to create the event first; until then, and after a cold reset, a read gives 0 and posts nothing.
 * The first reads only judge whether the record is valid, and once that phase ends the increments
 * are passed on. The error queries post nothing themselves and judge the record as the last post
 * left it.
 */
#include "DeviceAPI/Encoders/EncoderPlcBypasser.hpp"

#include "Cds/CdsEventManagerIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "Util/EventIdentifier.hpp"
#include "Util/IdDistributorIf.hpp"
#include "Util/Trace.hpp"

namespace DeviceAPI::Encoders {

namespace {

constexpr int TraceInstance = 4;

// The parameter id of every post.
constexpr unsigned short RecordParameterId = 0;

constexpr std::uint32_t SystemFaultBit0 = 1u << 0;
constexpr std::uint32_t SystemFaultBit17 = 1u << 17;
constexpr std::uint32_t SystemFaultBit18 = 1u << 18;

} // namespace

EncoderPlcBypasser::EncoderPlcBypasser(Cds::CdsEventManagerIf& events, Util::IdDistributorIf& ids)
    : eventManager(events), idDistributor(ids)
{
}

EncoderPlcBypasser::~EncoderPlcBypasser()
{
    // Without a handle there is neither an event to delete nor an id to give back.
    void* const handle = eventHandle.load();
    if (handle == nullptr) {
        return;
    }
    try {
        eventManager.IEventClose(handle);
        eventManager.IEventDelete(handle);
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "Event of the encoder could not be closed and deleted";
    }
    // A separate try block, so that the id goes back to the pool even when closing the event
    // failed.
    try {
        idDistributor.freeID(eventId.load());
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "Event id of the encoder could not be given back";
    }
}

void EncoderPlcBypasser::initializeCommunication(Util::EventIdentifier* identifier)
{
    if (identifier == nullptr) {
        throw DeviceApiException_InvalidParameter("No event identifier");
    }
    // Two tasks configuring at once would create two events and lose one.
    if (isConfigured() || configuring.exchange(true)) {
        // A task that loses the race returns at once, possibly before the event exists;
        // isConfigured tells when it does.
        return;
    }
    const std::uint32_t previousId = identifier->eventId;
    std::uint32_t id = 0;
    void* handle = nullptr;
    try {
        id = idDistributor.getFreeID();
        // The event is created with the new id already in the identifier, so both failure paths
        // have to restore the old one.
        identifier->eventId = id;
        try {
            handle = eventManager.IEventCreate(id, identifier->componentId);
        } catch (...) {
            identifier->eventId = previousId;
            idDistributor.freeID(id);
            throw;
        }
        if (handle == nullptr) {
            identifier->eventId = previousId;
            idDistributor.freeID(id);
            throw DeviceApiException_FatalException("IEventCreate");
        }
    } catch (...) {
        // Without this, one failed attempt would make every later call return early at the
        // exchange above.
        configuring = false;
        throw;
    }
    eventId = id;
    componentId = identifier->componentId;
    // Stored last because isConfigured tests the handle: a cycle that sees it also finds both ids
    // in place.
    eventHandle = handle;
}

void EncoderPlcBypasser::post()
{
    eventManager.IEventPost(eventHandle.load(), eventId.load(), componentId.load(), RecordParameterId, &record);
}

std::int32_t EncoderPlcBypasser::getEncoderIncrements()
{
    if (!isConfigured() || plcResetCold.load()) {
        delivering = false;
        return 0;
    }
    // Tells the handler the state before this call's own check, so the post that completes the
    // initialisation still carries 0.
    record.initialisationDone = initialisationDone.load() ? 1 : 0;
    post();
    // From here on validFlag and faultFlag no longer hold back the increments; the error code
    // reports them instead.
    if (initialisationDone.load()) {
        delivering = !initialisationTimedOut.load();
        return record.increments;
    }
    delivering = false;
    ++initialisationCycles;
    const bool valid = record.validFlag != 0 && record.faultFlag == 0 && !isEncoderErrorOnSystemFaultWord();
    if (valid) {
        ++consecutiveValidCycles;
        // The sixth valid cycle in a row makes the count 6 > 5 and ends the phase, but that call
        // still returns 0; the seventh returns increments.
        if (consecutiveValidCycles > RequiredValidCycles) {
            initialisationDone = true;
        }
    } else {
        // Tested only in a cycle without valid data, so call 10001 is the earliest that can time
        // out, and a valid run under way at that point can still finish.
        if (initialisationCycles > MaxInitialisationCycles) {
            initialisationTimedOut = true;
            initialisationDone = true;
        }
        // One invalid cycle discards the whole run.
        consecutiveValidCycles = 0;
    }
    return 0;
}

// The cold reset is tested here as well, because delivering is only updated by the next read.
bool EncoderPlcBypasser::deliversPosition() const { return delivering.load() && !plcResetCold.load(); }

bool EncoderPlcBypasser::isEncoderErrorOnSystemFaultWord() const
{
    // Comparing with the whole mask demands all three bits: 0x00020001 lacks bit 18 and is an
    // error, although the other two are set.
    return (record.systemFaultWord & EncoderEventParameters::RequiredSystemFaultBits) !=
           EncoderEventParameters::RequiredSystemFaultBits;
}

bool EncoderPlcBypasser::isInError() const { return isEncoderErrorOnSystemFaultWord() || record.errorWord != 0; }

DeviceApiResult::Type EncoderPlcBypasser::getEncoderErrorCode() const
{
    // The time-out comes first because it also sets initialisationDone, and the next test would
    // then hide it behind the record's code.
    if (initialisationTimedOut.load()) {
        return DeviceApiResult::EncoderInitialisationTimedOut;
    }
    if (initialisationDone.load()) {
        return getEncoderErrorCodeForInitialisationDone();
    }
    return DeviceApiResult::Success;
}

// The first missing bit decides, in the order 0, 18, 17: a fault word of 0x00000001 lacks bits 17
// and 18 and gives EncoderCommunicationError.
DeviceApiResult::Type EncoderPlcBypasser::getEncoderErrorCodeForInitialisationDone() const
{
    if ((record.systemFaultWord & SystemFaultBit0) == 0) {
        return DeviceApiResult::EncoderSystemFaultBit0;
    }
    if ((record.systemFaultWord & SystemFaultBit18) == 0) {
        return DeviceApiResult::EncoderCommunicationError;
    }
    if ((record.systemFaultWord & SystemFaultBit17) == 0) {
        return DeviceApiResult::EncoderSystemFaultBit17;
    }
    if (record.faultFlag != 0 || record.validFlag == 0) {
        return DeviceApiResult::EncoderDataNotValid;
    }
    return DeviceApiResult::Success;
}

void EncoderPlcBypasser::resetEncoder()
{
    if (!isConfigured() || plcResetCold.load()) {
        return;
    }
    // The two posts show the handler initialisationDone going from 0 to 1. The counters start
    // over, so an initialisation still running needs six valid cycles again.
    record.initialisationDone = 0;
    initialisationTimedOut = false;
    initialisationCycles = 0;
    consecutiveValidCycles = 0;
    post();
    record.initialisationDone = 1;
    post();
}

// Nothing clears this flag again, so it holds for the rest of the object's life.
void EncoderPlcBypasser::reactOnPlcResetCold() { plcResetCold = true; }

bool EncoderPlcBypasser::isConfigured() const { return eventHandle.load() != nullptr; }

DeviceBuses::Type EncoderPlcBypasser::getBusType() const { return DeviceBuses::SecondBus; }

std::uint64_t EncoderPlcBypasser::getInstanceIdForLogging() const { return componentId.load(); }

} // namespace DeviceAPI::Encoders
