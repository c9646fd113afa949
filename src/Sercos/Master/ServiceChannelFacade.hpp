#pragma once

#include "Sercos/Master/AtomicServiceChannelIf.hpp"
#include "Sercos/Master/ProcedureCommandManagerIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelSyncIf.hpp"

namespace Os {
class OsFacadeIf;
}
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace Sercos::Master {

// One slave's service channel stack behind a single entry: blocking calls go to the
// blocking wrapper, queued reads and writes and the switches to the service channel,
// procedure commands to the procedure command manager. Owns all three.
class ServiceChannelFacade : public ServiceChannelFacadeIf {
public:
    ServiceChannelFacade(AtomicServiceChannelIf* atomicServiceChannel,
                         ProcedureCommandManagerIf* procedureCommandManager, ServiceChannelSyncIf* serviceChannelSync);
    // The procedure command manager, then the blocking wrapper, then the service channel.
    ~ServiceChannelFacade() override;
    ServiceChannelFacade(const ServiceChannelFacade&) = delete;
    ServiceChannelFacade& operator=(const ServiceChannelFacade&) = delete;

    // Builds one slave's stack: the service channel and its lock, the procedure command
    // manager over that locked channel and its own lock, the blocking wrapper over both
    // locked objects, and the facade over all of it.
    static ServiceChannelFacade* createStack(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf* coSeMa,
                                             Os::OsFacadeIf& os);

    DeviceAPI::DeviceApiResult::Type readDataSync(const Sercos::IDN& idn, DeviceAPI::BusParameterElement::Type element,
                                                  unsigned short* data, unsigned int length) override;
    DeviceAPI::DeviceApiResult::Type writeDataSync(const Sercos::IDN& idn,
                                                   DeviceAPI::BusParameterElement::Type element, unsigned short* data,
                                                   unsigned int length) override;
    DeviceAPI::DeviceApiResult::Type executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                 Util::Timeout<unsigned int> timeout) override;
    DeviceAPI::AsyncBusCommunicationResult readDataAsync(const Sercos::IDN& idn,
                                                         DeviceAPI::BusParameterElement::Type element,
                                                         unsigned short* data, unsigned int length,
                                                         DeviceAPI::AsyncBusRequester requester) override;
    DeviceAPI::AsyncBusCommunicationResult writeDataAsync(const Sercos::IDN& idn,
                                                          DeviceAPI::BusParameterElement::Type element,
                                                          unsigned short* data, unsigned int length,
                                                          DeviceAPI::AsyncBusRequester requester) override;
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsync(const Sercos::IDN& idn) override;
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsyncUnfetched(const Sercos::IDN& idn) override;
    void abortProcedureCommandAsync(unsigned int id) override;
    DeviceAPI::DeviceApiResult::Type getProcedureCommandStatus(unsigned int id) override;
    DeviceAPI::DeviceApiResult::Type getCurrentProcedureCommandStatus() override;
    void abortServiceChannelRequestCauseOfTimeout(unsigned int id) override;
    void abandonServiceChannelRequest(unsigned int id) override;
    void abandonProcedureCommandAsync(unsigned int id) override;
    DeviceAPI::DeviceApiResult::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id) override;
    DeviceAPI::DeviceApiResult::Type readPlcRequestResult(unsigned int id) override;
    void abortPlcRequest(unsigned int id) override;
    DeviceAPI::DeviceApiResult::Type fetchOrDropPlcRequest(unsigned int id) override;
    ServiceChannelIds nextIds() override;
    void handOutIdsFrom(const ServiceChannelIds& ids) override;
    void letGoOfPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept override;
    std::uint32_t getDeviceIndex() const override;
    bool isActive() override;
    void enable() override;
    void initiateDisable() override;
    void resetRequestQueue() override;
    void initiatePhaseDown() override;
    void processServiceChannel() override;

    AtomicServiceChannelIf* getAtomicServiceChannel() const { return atomicServiceChannel_; }
    ProcedureCommandManagerIf* getProcedureCommandManager() const { return procedureCommandManager_; }
    ServiceChannelSyncIf* getServiceChannelSync() const { return serviceChannelSync_; }

private:
    AtomicServiceChannelIf* atomicServiceChannel_;
    ProcedureCommandManagerIf* procedureCommandManager_;
    ServiceChannelSyncIf* serviceChannelSync_;
};

} // namespace Sercos::Master
