#pragma once

#include "Sercos/Master/VXWorksIfLibAdapterIf.hpp"

namespace Sercos::Master {

// The controller OS's interface and NAT calls. Keeps no state; also called from IEC tasks
// and the shell.
class VXWorksIfLibAdapter : public VXWorksIfLibAdapterIf {
public:
    int removeNatRule(std::string rule) override;
    int addNatRule(std::string rule) override;
    std::string getCurrentMasterIpAddress() const override;
    std::string getCurrentSercosMasterIpAddress() const override;
    std::string getCurrentSercosMasterNetmask() const override;
    std::string getCurrentSercosMasterGateway() const override;
    Sercos::IpAddress getCurrentSercosMasterIpConfig() const override;
    bool isCurrentMasterIpAddressReadable() const override;
};

} // namespace Sercos::Master

// Shell command: "Ethernet 2 IP: <address> <netmask> 0.0.0.0" of the Sercos port.
extern "C" void printIpConfOfSercosMasterViaVxWorks();
