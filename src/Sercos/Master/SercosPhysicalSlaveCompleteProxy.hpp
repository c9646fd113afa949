#pragma once

// The one object through which the rest of the system reaches a physical slave: the basic
// operations go to the basic slave it owns, the class questions to the slave's
// communication classes, the IP operations to an NRT profile made on first use (NRTPC
// when the slave lists it, else NRT).

#include "Sercos/Master/CommunicationClasses.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"

namespace Sercos::Master {

class SercosPhysicalSlaveBasic;
class SercosPhysicalSlaveNrt;

class SercosPhysicalSlaveCompleteProxy : public SercosPhysicalSlaveCompleteIf {
public:
    SercosPhysicalSlaveCompleteProxy(CoSeMa::CoSeMaFacadeIf& coSeMa, SercosPhysicalSlaveBasic& basic);
    // Deletes the profile, then the basic slave; the service channel is not its own.
    ~SercosPhysicalSlaveCompleteProxy() override;
    SercosPhysicalSlaveCompleteProxy(const SercosPhysicalSlaveCompleteProxy&) = delete;
    SercosPhysicalSlaveCompleteProxy& operator=(const SercosPhysicalSlaveCompleteProxy&) = delete;

    ServiceChannelFacadeIf& getServiceChannelFacade() override;
    std::int32_t identifyDevice(bool on) override;
    DeviceAPI::TypePlateIf* getTypePlate() override;
    std::uint32_t getDeviceIndex() const override;
    std::uint16_t getDeviceControlWord() const override;
    std::uint16_t getDeviceStatusWord() const override;
    void setConnectedDevice(DeviceAPI::BusAspectIf* device) override;
    void disconnectDevice() override;
    bool hasConnectedDevice() override;
    DeviceAPI::BusAspectIf* getConnectedDevice() override;
    void resetBusDeviceDiagnosis() override;
    void setSercosAddress(Sercos::SercosAddress address) override;

    bool supportsFixCfg() const override;
    bool supportsNrt() override;
    void setIpAddress(Sercos::IpAddress& address) override;
    Sercos::IpAddress getIpAddress() override;
    void readIpAddressFromPhysicalSlave() override;

    bool isNrtObjectAvailable() const { return nrt_ != nullptr; }
    bool supportsCommunicationClass(unsigned short classCode) const;
    bool supportsCommunicationClass(unsigned short classCode, unsigned char version) const;

private:
    SercosPhysicalSlaveNrt& nrtProfile();

    CoSeMa::CoSeMaFacadeIf& coSeMa_;
    CommunicationClasses classes_;
    SercosPhysicalSlaveBasic& basic_;
    SercosPhysicalSlaveNrt* nrt_ = nullptr;
};

} // namespace Sercos::Master
