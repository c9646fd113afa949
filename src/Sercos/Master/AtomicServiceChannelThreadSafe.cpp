/*
 * Decorates an inner service channel: nearly every method hands its call to the locked() helper,
 * which runs it under this object's lock. As the call ends, by return or by exception, the helper
 * stores the inner channel's hasWork() answer in work_, still under that lock. isActive() and
 * processServiceChannel() read this flag first and enter the lock only when it is true. A call
 * that gives the inner channel work therefore has to pass through locked(), or the cyclic call
 * would keep skipping the channel.
 */
#include "Sercos/Master/AtomicServiceChannelThreadSafe.hpp"

#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr int TraceInstance = 3;
}

// inner_ is initialised before lock_, so if creating the lock throws, the channel already has an
// owner and is deleted.
AtomicServiceChannelThreadSafe::AtomicServiceChannelThreadSafe(AtomicServiceChannelIf* inner, Os::OsFacadeIf& osFacade)
    : inner_(inner), lock_(std::make_unique<ServiceChannelLock>(osFacade))
{
}

// The mutex goes before the channel it guards.
AtomicServiceChannelThreadSafe::~AtomicServiceChannelThreadSafe() { lock_.reset(); }

// Takes no lock, which lets abandonPlcRequests() use it for its trace after the lock could not be
// taken.
DeviceIndex AtomicServiceChannelThreadSafe::getDeviceIndex() const { return inner_->getDeviceIndex(); }

DeviceAPI::AsyncBusCommunicationResult AtomicServiceChannelThreadSafe::addRequest(
    CoSeMa::ServiceChannelOperation::Type operation, const Sercos::IDN& idn,
    DeviceAPI::BusParameterElement::Type element, std::uint16_t* data, std::uint32_t length,
    ServiceChannelCallbackableIf* callback)
{
    return locked([&] { return inner_->addRequest(operation, idn, element, data, length, callback); });
}

// The pool is looked at and taken under one lock: no other request can take the last
// free node between the two.
DeviceAPI::AsyncBusCommunicationResult AtomicServiceChannelThreadSafe::addRequestLeavingReserve(
    CoSeMa::ServiceChannelOperation::Type operation, const Sercos::IDN& idn,
    DeviceAPI::BusParameterElement::Type element, std::uint16_t* data, std::uint32_t length,
    DeviceAPI::AsyncBusRequester requester)
{
    return locked([&] { return inner_->addRequestLeavingReserve(operation, idn, element, data, length, requester); });
}

DeviceAPI::DeviceApiResult::Type AtomicServiceChannelThreadSafe::readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id)
{
    return locked([&] { return inner_->readSVCResultAndRemoveFinishedElementFromQueue(id); });
}

void AtomicServiceChannelThreadSafe::abortRequestCauseOfTimeout(unsigned int id)
{
    locked([&] { inner_->abortRequestCauseOfTimeout(id); });
}

DeviceAPI::DeviceApiResult::Type AtomicServiceChannelThreadSafe::readPlcRequestResult(unsigned int id)
{
    return locked([&] { return inner_->readPlcRequestResult(id); });
}

void AtomicServiceChannelThreadSafe::abortPlcRequest(unsigned int id)
{
    locked([&] { inner_->abortPlcRequest(id); });
}

void AtomicServiceChannelThreadSafe::abandonPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept
{
    // The method is noexcept, so an exception that left it would end the program. The catch covers
    // a failed lock as well as a throw from the inner call.
    try {
        locked([&] { inner_->abandonPlcRequests(which); });
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "Index: " << inner_->getDeviceIndex()
                                      << " the PLC's requests could not be let go (lock svc)";
    }
}

// The answer holds only while the lock is held. Another task may add a request before the caller
// does, so a true here does not reserve a place.
bool AtomicServiceChannelThreadSafe::isItAllowedToAcceptRequest()
{
    return locked([&] { return inner_->isItAllowedToAcceptRequest(); });
}

bool AtomicServiceChannelThreadSafe::isActive()
{
    // The acquire load pairs with the release store made at the end of each locked call. A request
    // being added at this moment may be missed here and is seen by a later call.
    if (!work_.load(std::memory_order_acquire)) {
        return false;
    }
    return locked([&] { return inner_->isActive(); });
}

void AtomicServiceChannelThreadSafe::enable()
{
    locked([&] { inner_->enable(); });
}

void AtomicServiceChannelThreadSafe::resetRequestQueue()
{
    locked([&] { inner_->resetRequestQueue(); });
}

void AtomicServiceChannelThreadSafe::initiateDisable()
{
    locked([&] { inner_->initiateDisable(); });
}

void AtomicServiceChannelThreadSafe::initiatePhaseDown()
{
    locked([&] { inner_->initiatePhaseDown(); });
}

void AtomicServiceChannelThreadSafe::processServiceChannel()
{
    // Once a locked call has left the channel without work, each cycle returns here until another
    // locked call, such as addRequest(), stores true again.
    if (!work_.load(std::memory_order_acquire)) {
        return;
    }
    locked([&] { inner_->processServiceChannel(); });
}

void AtomicServiceChannelThreadSafe::abandonRequest(unsigned int id)
{
    locked([&] { inner_->abandonRequest(id); });
}

void AtomicServiceChannelThreadSafe::abandonRequestsCalling(const ServiceChannelCallbackableIf* callback)
{
    locked([&] { inner_->abandonRequestsCalling(callback); });
}

std::uint32_t AtomicServiceChannelThreadSafe::nextId()
{
    return locked([&] { return inner_->nextId(); });
}

void AtomicServiceChannelThreadSafe::handOutIdsFrom(std::uint32_t id)
{
    locked([&] { inner_->handOutIdsFrom(id); });
}

DeviceAPI::DeviceApiResult::Type AtomicServiceChannelThreadSafe::fetchOrDropPlcRequest(unsigned int id)
{
    return locked([&] { return inner_->fetchOrDropPlcRequest(id); });
}

} // namespace Sercos::Master
