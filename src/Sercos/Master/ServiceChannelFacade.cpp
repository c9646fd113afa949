/*
 * Gives callers one entry point to a slave's service channel and forwards each call to one of
 * three objects it owns: the request channel, the procedure command manager or the blocking layer.
 * createStack builds them in that order, because the manager works on the channel and the blocking
 * layer on both. Asynchronous calls go straight to the channel or the manager and hand back an id,
 * with which the caller later asks for the result, aborts or abandons. Work that is queued moves
 * on through processServiceChannel, which has to be called again and again.
 */
#include "Sercos/Master/ServiceChannelFacade.hpp"

#include "Sercos/Master/AtomicServiceChannel.hpp"
#include "Sercos/Master/AtomicServiceChannelThreadSafe.hpp"
#include "Sercos/Master/ProcedureCommandManager.hpp"
#include "Sercos/Master/ProcedureCommandManagerThreadSafe.hpp"
#include "Sercos/Master/ServiceChannelSync.hpp"

#include <memory>

namespace Sercos::Master {

using Operation = CoSeMa::ServiceChannelOperation;

// Takes ownership of all three pointers, so each must come from new and must not be deleted by the
// caller. The destructor frees them.
ServiceChannelFacade::ServiceChannelFacade(AtomicServiceChannelIf* atomicServiceChannel,
                                           ProcedureCommandManagerIf* procedureCommandManager,
                                           ServiceChannelSyncIf* serviceChannelSync)
    : atomicServiceChannel_(atomicServiceChannel),
      procedureCommandManager_(procedureCommandManager),
      serviceChannelSync_(serviceChannelSync)
{
}

ServiceChannelFacade::~ServiceChannelFacade()
{
    delete procedureCommandManager_;
    delete serviceChannelSync_;
    // The channel goes last because createStack gave the manager and the blocking layer references
    // to it.
    delete atomicServiceChannel_;
}

ServiceChannelFacade* ServiceChannelFacade::createStack(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf* coSeMa,
                                                        Os::OsFacadeIf& os)
{
    // Each decorator owns what it wraps from its first member on.
    auto channel = std::make_unique<AtomicServiceChannelThreadSafe>(new AtomicServiceChannel(deviceIndex, coSeMa), os);
    // The manager gets the thread-safe wrapper, not the bare AtomicServiceChannel. Its requests
    // therefore pass through the same object as the facade's own calls; handing it the inner
    // channel would bypass the wrapper.
    auto manager =
        std::make_unique<ProcedureCommandManagerThreadSafe>(new ProcedureCommandManager(deviceIndex, *channel), os);
    auto sync = std::make_unique<ServiceChannelSync>(*channel, *manager, os, coSeMa);
    // The unique_ptrs keep ownership until the facade exists: if this new or an earlier
    // constructor throws, they free what was already built. The release calls cannot throw, so
    // afterwards the facade is the sole owner, and the caller owns the facade.
    auto* facade = new ServiceChannelFacade(channel.get(), manager.get(), sync.get());
    channel.release();
    manager.release();
    sync.release();
    return facade;
}

DeviceAPI::DeviceApiResult::Type ServiceChannelFacade::readDataSync(const Sercos::IDN& idn,
                                                                    DeviceAPI::BusParameterElement::Type element,
                                                                    unsigned short* data, unsigned int length)
{
    return serviceChannelSync_->readDataSync(idn, element, data, length);
}

DeviceAPI::DeviceApiResult::Type ServiceChannelFacade::writeDataSync(const Sercos::IDN& idn,
                                                                     DeviceAPI::BusParameterElement::Type element,
                                                                     unsigned short* data, unsigned int length)
{
    return serviceChannelSync_->writeDataSync(idn, element, data, length);
}

DeviceAPI::DeviceApiResult::Type ServiceChannelFacade::executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                                   Util::Timeout<unsigned int> timeout)
{
    return serviceChannelSync_->executeProcedureCommandSync(idn, timeout);
}

DeviceAPI::AsyncBusCommunicationResult ServiceChannelFacade::readDataAsync(const Sercos::IDN& idn,
                                                                           DeviceAPI::BusParameterElement::Type element,
                                                                           unsigned short* data, unsigned int length,
                                                                           DeviceAPI::AsyncBusRequester requester)
{
    // Differs from writeDataAsync only in the operation passed on. Both bypass the blocking layer
    // and return the channel's own result pair.
    return atomicServiceChannel_->addRequestLeavingReserve(Operation::Read, idn, element, data, length, requester);
}

DeviceAPI::AsyncBusCommunicationResult ServiceChannelFacade::writeDataAsync(const Sercos::IDN& idn,
                                                                            DeviceAPI::BusParameterElement::Type element,
                                                                            unsigned short* data, unsigned int length,
                                                                            DeviceAPI::AsyncBusRequester requester)
{
    return atomicServiceChannel_->addRequestLeavingReserve(Operation::Write, idn, element, data, length, requester);
}

DeviceAPI::AsyncBusCommunicationResult ServiceChannelFacade::executeProcedureCommandAsync(const Sercos::IDN& idn)
{
    // The second member of the result is the command's id, which getProcedureCommandStatus,
    // abortProcedureCommandAsync and abandonProcedureCommandAsync take.
    return procedureCommandManager_->addRequest(idn, nullptr);
}

DeviceAPI::AsyncBusCommunicationResult ServiceChannelFacade::executeProcedureCommandAsyncUnfetched(const Sercos::IDN& idn)
{
    const DeviceAPI::AsyncBusCommunicationResult started = procedureCommandManager_->addRequest(idn, nullptr);
    // Only a pending command has to be given up. If addRequest returns RequestPending with id 7,
    // command 7 is abandoned and the same pair is returned, so the caller must not ask for the
    // status of 7 later. Another result is passed on untouched.
    if (started.first == DeviceAPI::DeviceApiResult::RequestPending) {
        // The id is fresh and known to no one else, so no other requester's command is freed;
        // one that has ended in between is freed at once.
        procedureCommandManager_->abandonCommand(started.second);
    }
    return started;
}

void ServiceChannelFacade::abortProcedureCommandAsync(unsigned int id)
{
    procedureCommandManager_->abortProcedureCommandAsync(id);
}

DeviceAPI::DeviceApiResult::Type ServiceChannelFacade::getProcedureCommandStatus(unsigned int id)
{
    return procedureCommandManager_->getProcedureCommandStatus(id);
}

DeviceAPI::DeviceApiResult::Type ServiceChannelFacade::getCurrentProcedureCommandStatus()
{
    return procedureCommandManager_->getCurrentProcedureCommandStatus();
}

// Ids of requests and of procedure commands come from two separate counters, so the same number
// can stand for one of each. An id from readDataAsync or writeDataAsync belongs to the methods
// that forward to the channel, never to the procedure command methods.
void ServiceChannelFacade::abortServiceChannelRequestCauseOfTimeout(unsigned int id)
{
    atomicServiceChannel_->abortRequestCauseOfTimeout(id);
}

void ServiceChannelFacade::abandonServiceChannelRequest(unsigned int id) { atomicServiceChannel_->abandonRequest(id); }

void ServiceChannelFacade::abandonProcedureCommandAsync(unsigned int id) { procedureCommandManager_->abandonCommand(id); }

DeviceAPI::DeviceApiResult::Type ServiceChannelFacade::readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id)
{
    return atomicServiceChannel_->readSVCResultAndRemoveFinishedElementFromQueue(id);
}

DeviceAPI::DeviceApiResult::Type ServiceChannelFacade::readPlcRequestResult(unsigned int id)
{
    return atomicServiceChannel_->readPlcRequestResult(id);
}

void ServiceChannelFacade::abortPlcRequest(unsigned int id) { atomicServiceChannel_->abortPlcRequest(id); }

DeviceAPI::DeviceApiResult::Type ServiceChannelFacade::fetchOrDropPlcRequest(unsigned int id)
{
    return atomicServiceChannel_->fetchOrDropPlcRequest(id);
}

// Being noexcept, this ends the program if an exception leaves abandonPlcRequests.
void ServiceChannelFacade::letGoOfPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept
{
    atomicServiceChannel_->abandonPlcRequests(which);
}

ServiceChannelIds ServiceChannelFacade::nextIds()
{
    // The channel is asked first, then the manager, in two separate calls; no lock taken here
    // spans both.
    return {atomicServiceChannel_->nextId(), procedureCommandManager_->nextId()};
}

// Carries the numbering over from a pair such as nextIds returns: with 12 for requests and 5 for
// commands, the channel is given 12 and the manager 5.
void ServiceChannelFacade::handOutIdsFrom(const ServiceChannelIds& ids)
{
    atomicServiceChannel_->handOutIdsFrom(ids.requests);
    procedureCommandManager_->handOutIdsFrom(ids.commands);
}

std::uint32_t ServiceChannelFacade::getDeviceIndex() const { return atomicServiceChannel_->getDeviceIndex(); }

bool ServiceChannelFacade::isActive() { return atomicServiceChannel_->isActive(); }

// Like initiateDisable, resetRequestQueue and initiatePhaseDown, this reaches the channel only;
// the facade does not tell the procedure command manager.
void ServiceChannelFacade::enable() { atomicServiceChannel_->enable(); }

void ServiceChannelFacade::initiateDisable() { atomicServiceChannel_->initiateDisable(); }

void ServiceChannelFacade::resetRequestQueue() { atomicServiceChannel_->resetRequestQueue(); }

void ServiceChannelFacade::initiatePhaseDown() { atomicServiceChannel_->initiatePhaseDown(); }

void ServiceChannelFacade::processServiceChannel()
{
    // The manager runs before the channel so that a request it places now can be taken up in the
    // same call. In the reverse order it would wait for the next one.
    procedureCommandManager_->process();
    atomicServiceChannel_->processServiceChannel();
}

} // namespace Sercos::Master
