#pragma once

// The few network calls of the controller's OS the module makes: the addresses of the
// controller Ethernet "gem0" and the Sercos port "pli0", and adding and removing NAT rules.

#include "Sercos/IpAddress.hpp"

#include <string>

namespace Sercos::Master {

class VXWorksIfLibAdapterIf {
public:
    virtual ~VXWorksIfLibAdapterIf() = default;
    // 0 on success.
    virtual int removeNatRule(std::string rule) = 0;
    virtual int addNatRule(std::string rule) = 0;
    // "gem0"'s address; "172.20.0.1" when it cannot be read.
    virtual std::string getCurrentMasterIpAddress() const = 0;
    // "pli0"'s address; "172.20.0.1" when it cannot be read.
    virtual std::string getCurrentSercosMasterIpAddress() const = 0;
    // "pli0"'s netmask; "255.255.255.0" when it cannot be read.
    virtual std::string getCurrentSercosMasterNetmask() const = 0;
    // Always "0.0.0.0".
    virtual std::string getCurrentSercosMasterGateway() const = 0;
    virtual Sercos::IpAddress getCurrentSercosMasterIpConfig() const = 0;
    // Whether "gem0"'s address could be read (false: the text above is the fallback).
    virtual bool isCurrentMasterIpAddressReadable() const = 0;
};

} // namespace Sercos::Master
