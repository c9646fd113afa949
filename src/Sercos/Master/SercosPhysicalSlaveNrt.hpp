#pragma once

// The IP settings of a slave of the NRT class: address, netmask and gateway written and
// read one by one over its service channel (element 7, 8-byte images). Must not be used
// from the motion task, which serves the service channels.

#include "Sercos/IpAddress.hpp"

#include <cstdint>

namespace Sercos::Master {

class ServiceChannelFacadeIf;

namespace CoSeMa {
class CoSeMaFacadeIf;
}

class SercosPhysicalSlaveNrt {
public:
    explicit SercosPhysicalSlaveNrt(ServiceChannelFacadeIf& serviceChannel) : serviceChannel_(serviceChannel) {}
    virtual ~SercosPhysicalSlaveNrt() = default;

    // Address, netmask, gateway in this order; a failed write throws ProfileNrtFailed and
    // stops the sequence.
    virtual void setIpAddress(Sercos::IpAddress& address);
    virtual Sercos::IpAddress getIpAddress() { return current_; }
    // Stores the three values only when all three reads succeeded.
    virtual void readIpAddressFromPhysicalSlave();

    static std::uint32_t convertReadIdnDataToIpData(const char* data);

protected:
    ServiceChannelFacadeIf& serviceChannel_;

private:
    Sercos::IpAddress current_;
};

// As NRT, and the slave takes the new settings by procedure command. The command's steps
// take some dozens of the ring's cycles: its wait covers them at the ring's current cycle
// time (ProcedureCommandManager::timeoutCoveringCycles) where they outlast ActivationTimeoutMs.
class SercosPhysicalSlaveNrtpc : public SercosPhysicalSlaveNrt {
public:
    static constexpr unsigned int ActivationTimeoutMs = 1000;

    // Without a ring the activation waits ActivationTimeoutMs whatever the cycle time.
    explicit SercosPhysicalSlaveNrtpc(ServiceChannelFacadeIf& serviceChannel, CoSeMa::CoSeMaFacadeIf* ring = nullptr)
        : SercosPhysicalSlaveNrt(serviceChannel), procedureChannel_(serviceChannel), ring_(ring)
    {
    }
    void setIpAddress(Sercos::IpAddress& address) override;
    // How long the activation waits at the ring's current cycle time, in milliseconds.
    unsigned int activationTimeoutMs() const;

private:
    ServiceChannelFacadeIf& procedureChannel_;
    CoSeMa::CoSeMaFacadeIf* ring_;
};

} // namespace Sercos::Master
