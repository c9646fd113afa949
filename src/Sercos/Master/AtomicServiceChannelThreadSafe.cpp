#include "Sercos/Master/AtomicServiceChannelThreadSafe.hpp"

namespace Sercos::Master {

AtomicServiceChannelThreadSafe::AtomicServiceChannelThreadSafe(AtomicServiceChannelIf* inner, Os::OsFacadeIf& osFacade)
    : inner_(inner), lock_(std::make_unique<ServiceChannelLock>(osFacade))
{
}

// The mutex goes before the channel it guards.
AtomicServiceChannelThreadSafe::~AtomicServiceChannelThreadSafe() { lock_.reset(); }

DeviceIndex AtomicServiceChannelThreadSafe::getDeviceIndex() const { return inner_->getDeviceIndex(); }

DeviceAPI::AsyncBusCommunicationResult AtomicServiceChannelThreadSafe::addRequest(
    CoSeMa::ServiceChannelOperation::Type operation, const Sercos::IDN& idn,
    DeviceAPI::BusParameterElement::Type element, std::uint16_t* data, std::uint32_t length,
    ServiceChannelCallbackableIf* callback)
{
    return lock_->run([&] { return inner_->addRequest(operation, idn, element, data, length, callback); });
}

DeviceAPI::DeviceApiResult::Type AtomicServiceChannelThreadSafe::readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id)
{
    return lock_->run([&] { return inner_->readSVCResultAndRemoveFinishedElementFromQueue(id); });
}

void AtomicServiceChannelThreadSafe::abortRequestCauseOfTimeout(unsigned int id)
{
    lock_->run([&] { inner_->abortRequestCauseOfTimeout(id); });
}

bool AtomicServiceChannelThreadSafe::isItAllowedToAcceptRequest()
{
    return lock_->run([&] { return inner_->isItAllowedToAcceptRequest(); });
}

bool AtomicServiceChannelThreadSafe::isActive()
{
    return lock_->run([&] { return inner_->isActive(); });
}

void AtomicServiceChannelThreadSafe::enable()
{
    lock_->run([&] { inner_->enable(); });
}

void AtomicServiceChannelThreadSafe::resetRequestQueue()
{
    lock_->run([&] { inner_->resetRequestQueue(); });
}

void AtomicServiceChannelThreadSafe::initiateDisable()
{
    lock_->run([&] { inner_->initiateDisable(); });
}

void AtomicServiceChannelThreadSafe::initiatePhaseDown()
{
    lock_->run([&] { inner_->initiatePhaseDown(); });
}

void AtomicServiceChannelThreadSafe::processServiceChannel()
{
    lock_->run([&] { inner_->processServiceChannel(); });
}

void AtomicServiceChannelThreadSafe::abandonRequest(unsigned int id)
{
    lock_->run([&] { inner_->abandonRequest(id); });
}

} // namespace Sercos::Master
