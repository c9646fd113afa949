/*
 * Forwards each call to the manager it owns while holding one lock, so calls from the motion task
 * and from requesters never interleave inside it. Every locked call ends by refreshing work_, the
 * flag through which a newly queued command reaches the next process().
 */
#include "Sercos/Master/ProcedureCommandManagerThreadSafe.hpp"

namespace Sercos::Master {

// inner must not be null: each locked call dereferences it, if only to refresh work_.
ProcedureCommandManagerThreadSafe::ProcedureCommandManagerThreadSafe(ProcedureCommandManagerIf* inner,
                                                                     Os::OsFacadeIf& osFacade)
    : inner_(inner), lock_(std::make_unique<ServiceChannelLock>(osFacade))
{
}

// The mutex goes before the manager it guards.
ProcedureCommandManagerThreadSafe::~ProcedureCommandManagerThreadSafe() { lock_.reset(); }

void ProcedureCommandManagerThreadSafe::process()
{
    // A command queued just after this load is picked up on the next cycle; the first call always
    // gets past, as work_ starts true.
    if (!work_.load(std::memory_order_acquire)) {
        return;
    }
    locked([&] { inner_->process(); });
}

DeviceAPI::AsyncBusCommunicationResult ProcedureCommandManagerThreadSafe::addRequest(const Sercos::IDN& idn,
                                                                                     ServiceChannelCallbackableIf* callback)
{
    return locked([&] { return inner_->addRequest(idn, callback); });
}

void ProcedureCommandManagerThreadSafe::abortProcedureCommandAsync(DeviceAPI::AsyncBusComHandle id)
{
    locked([&] { inner_->abortProcedureCommandAsync(id); });
}

DeviceAPI::DeviceApiResult::Type ProcedureCommandManagerThreadSafe::getProcedureCommandStatus(DeviceAPI::AsyncBusComHandle id)
{
    return locked([&] { return inner_->getProcedureCommandStatus(id); });
}

DeviceAPI::DeviceApiResult::Type ProcedureCommandManagerThreadSafe::getCurrentProcedureCommandStatus()
{
    return locked([&] { return inner_->getCurrentProcedureCommandStatus(); });
}

void ProcedureCommandManagerThreadSafe::abandonCommand(DeviceAPI::AsyncBusComHandle id)
{
    locked([&] { inner_->abandonCommand(id); });
}

void ProcedureCommandManagerThreadSafe::abandonCommandsCalling(const ServiceChannelCallbackableIf* callback)
{
    // Waits for a process() already under way, so the requester may destroy its callback once this
    // returns.
    locked([&] { inner_->abandonCommandsCalling(callback); });
}

std::uint32_t ProcedureCommandManagerThreadSafe::nextId()
{
    // The lock covers only this read; another thread may queue a command before the caller uses
    // the id.
    return locked([&] { return inner_->nextId(); });
}

void ProcedureCommandManagerThreadSafe::handOutIdsFrom(std::uint32_t id)
{
    locked([&] { inner_->handOutIdsFrom(id); });
}

} // namespace Sercos::Master
