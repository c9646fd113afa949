#pragma once

#include "Sercos/Master/StateExtension.hpp"

#include <memory>
#include <string>

namespace Diagnostic {
class DiagnosticLogger;
}
namespace Sercos {
class IpAddressProvider;
}
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace Sercos::Master {

class NatEstablisher;
class SercosMasterFacadeIf;
class SercosPhysicalSlaveCompleteIf;
class ServiceChannelFacadeManagerIf;

// The step of the CP2 entry that gives the slaves their IP addresses (manually configured
// ones are registered first, then every other slave gets the next free address of the
// master's subnet) and then sets up the NAT path to the safety logic controller.
class IpAddressAssigner : public StateExtension {
public:
    static constexpr std::uint32_t RequiredNetmask = 0xFFFFFF00u;
    // Text parameters of diagnostics: 264 characters and the terminating zero.
    static constexpr std::size_t DiagnosticTextBytes = 265;

    IpAddressAssigner(CoSeMa::CoSeMaFacadeIf& coSeMa, SercosMasterFacadeIf& masterFacade,
                      ServiceChannelFacadeManagerIf& serviceChannels, Sercos::IpAddressProvider& provider,
                      Diagnostic::DiagnosticLogger* logger);
    ~IpAddressAssigner() override;
    IpAddressAssigner(const IpAddressAssigner&) = delete;
    IpAddressAssigner& operator=(const IpAddressAssigner&) = delete;

    void enter() override;
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) override;
    std::string getNatRuleTCPAsString() const;
    std::string getNatRuleUDPAsString() const;

    // Tests: an establisher of the test's own (owned from then on).
    void replaceNatEstablisher(NatEstablisher* establisher);

private:
    void assignIpAddresses();
    void registerManuallySetIpAddresses();
    void assignIpAddressesToAutomaticDevices();
    void printCDSLogForFailedIpRegistration(SercosPhysicalSlaveCompleteIf* slave, unsigned int diagnosticIndex,
                                            unsigned int messageKey);

    Diagnostic::DiagnosticLogger* logger_;
    SercosMasterFacadeIf& masterFacade_;
    ServiceChannelFacadeManagerIf& serviceChannels_;
    CoSeMa::CoSeMaFacadeIf& coSeMa_;
    std::unique_ptr<NatEstablisher> natEstablisher_;
    Sercos::IpAddressProvider& provider_;
};

} // namespace Sercos::Master
