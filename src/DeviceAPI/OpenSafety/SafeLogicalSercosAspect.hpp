#pragma once

// The Sercos aspect of the openSAFETY safety logic controller: a device Sercos aspect that
// also sets up the controller's safe communication with its safe nodes: the two cyclic
// cross-communication connections with a node's device, the controller's SSDO routing
// entry for a node, the safe logger path and the controller's own Sercos address. All of
// it is configuration, run while the controller holds its safe node lock.

#include "DeviceAPI/DeviceSercosAspect.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicalBusAspectIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"

#include <cstdint>

namespace OpenSafety {

class SafeLogicalSercosAspect : public DeviceAPI::DeviceSercosAspect, public SafeLogicalBusAspectIf {
public:
    SafeLogicalSercosAspect(Sercos::Master::SercosMasterFacadeIf& masterFacade,
                            Sercos::Master::MasterCyclicCommunication* masterCyclicCommunication, Os::OsFacadeIf& os,
                            DeviceAPI::BusParameterList* busParameterList);
    ~SafeLogicalSercosAspect() override;

    void configureSafeCyclicCommunicationForDevice(SafeNode* node, unsigned int slcModuleIndex) override;
    void configureCommunicationWithSafeNode(SafeNode& node, unsigned char index) override;
    void configureSafeLoggerCommunication() override;
    void updateNetworkParameter() override;
    std::uint16_t getBusSpecificAddressOfSafeLogicController() override;

private:
    // Writes the value as the operation data of the IDN and throws the openSAFETY exception
    // of a refused write.
    void writeSafetyParameter(const Sercos::IDN& idn, void* data, unsigned int length);
    void writeSafetyWord(const Sercos::IDN& idn, std::uint32_t value);

    std::uint16_t slcSercosAddress_ = 0;
    Sercos::IDN ssdoActive_;
    Sercos::IDN ssdoSercosAddress_;
    Sercos::IDN ssdoModuleIdn_;
    Sercos::IDN ssdoIpAddress_;
    Sercos::IDN ssdoOption_;
    Sercos::IDN ssdoModule_;
    Sercos::IDN loggerActive_;
    Sercos::IDN loggerSercosAddress_;
    Sercos::IDN loggerIdn_;
    Sercos::IDN loggerIpAddress_;
    Sercos::IDN loggerOption_;
    Sercos::Master::VXWorksIfLibAdapter networkAdapter_;
};

} // namespace OpenSafety
