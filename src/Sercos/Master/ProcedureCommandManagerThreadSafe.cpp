#include "Sercos/Master/ProcedureCommandManagerThreadSafe.hpp"

namespace Sercos::Master {

ProcedureCommandManagerThreadSafe::ProcedureCommandManagerThreadSafe(ProcedureCommandManagerIf* inner,
                                                                     Os::OsFacadeIf& osFacade)
    : inner_(inner), lock_(std::make_unique<ServiceChannelLock>(osFacade))
{
}

// The mutex goes before the manager it guards.
ProcedureCommandManagerThreadSafe::~ProcedureCommandManagerThreadSafe() { lock_.reset(); }

void ProcedureCommandManagerThreadSafe::process()
{
    lock_->run([&] { inner_->process(); });
}

DeviceAPI::AsyncBusCommunicationResult ProcedureCommandManagerThreadSafe::addRequest(const Sercos::IDN& idn,
                                                                                     ServiceChannelCallbackableIf* callback)
{
    return lock_->run([&] { return inner_->addRequest(idn, callback); });
}

void ProcedureCommandManagerThreadSafe::abortProcedureCommandAsync(DeviceAPI::AsyncBusComHandle id)
{
    lock_->run([&] { inner_->abortProcedureCommandAsync(id); });
}

DeviceAPI::DeviceApiResult::Type ProcedureCommandManagerThreadSafe::getProcedureCommandStatus(DeviceAPI::AsyncBusComHandle id)
{
    return lock_->run([&] { return inner_->getProcedureCommandStatus(id); });
}

DeviceAPI::DeviceApiResult::Type ProcedureCommandManagerThreadSafe::getCurrentProcedureCommandStatus()
{
    return lock_->run([&] { return inner_->getCurrentProcedureCommandStatus(); });
}

void ProcedureCommandManagerThreadSafe::abandonCommand(DeviceAPI::AsyncBusComHandle id)
{
    lock_->run([&] { inner_->abandonCommand(id); });
}

} // namespace Sercos::Master
