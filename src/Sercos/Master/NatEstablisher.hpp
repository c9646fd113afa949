#pragma once

// The two destination-NAT rules that make a safety logic controller on the Sercos network
// reachable from the controller Ethernet "gem0": TCP port 50000 to its port 50000, UDP
// port 50000 to its port 35021. Runs on the phase state machine task.
//
//   "rdr gem0 192.168.1.10 port 50000 -> 172.20.0.2 port 50000 tcp"
//   "rdr gem0 192.168.1.10 port 50000 -> 172.20.0.2 port 35021 udp"

#include "Sercos/IpAddress.hpp"

#include <string>

namespace Diagnostic {
class DiagnosticLogger;
}
namespace DeviceAPI {
class DeviceFacadeIf;
}

namespace Sercos::Master {

class VXWorksIfLibAdapterIf;

class NatEstablisher {
public:
    // With an adapter of its own.
    NatEstablisher(Sercos::IpAddress master, Diagnostic::DiagnosticLogger* logger);
    // With the given adapter, which stays the caller's.
    NatEstablisher(Sercos::IpAddress master, VXWorksIfLibAdapterIf* adapter, Diagnostic::DiagnosticLogger* logger);
    // Leaves installed rules in place.
    virtual ~NatEstablisher();
    NatEstablisher(const NatEstablisher&) = delete;
    NatEstablisher& operator=(const NatEstablisher&) = delete;

    virtual void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) { deviceFacade_ = deviceFacade; }
    // Without a device facade throws NatException(-8000, "No Device Facade set! "); sets
    // the rules for the safety logic controller when there is one.
    virtual void establishNatConnection();
    // Removes the rules installed before; the texts stay.
    virtual void removeExistingNatRules();
    virtual bool isNatRuleTCPConfigured() const { return !tcpRule_.empty(); }
    virtual bool isNatRuleUDPConfigured() const { return !udpRule_.empty(); }
    virtual std::string getNatRuleTCPAsString() const { return tcpRule_; }
    virtual std::string getNatRuleUDPAsString() const { return udpRule_; }
    virtual void establishNatConnectionToSLC(unsigned int handle);
    // Adds the TCP rule, then the UDP rule; a failure throws NatException.
    virtual void setActiveNatRules();
    // A failure is reported, not thrown.
    virtual void removeNatRuleIfExisting(std::string rule);
    // Builds both texts from "gem0"'s address and the controller's; an unreadable "gem0"
    // throws NatException and leaves the texts.
    virtual void prepareActiveNatRules(Sercos::IpAddress controller);

private:
    std::string tcpRule_;
    std::string udpRule_;
    bool ownsAdapter_;
    DeviceAPI::DeviceFacadeIf* deviceFacade_ = nullptr;
    VXWorksIfLibAdapterIf* adapter_;
    Sercos::IpAddress master_;
    Diagnostic::DiagnosticLogger* logger_;
};

} // namespace Sercos::Master
