/*
 * Forwards the calls on one physical slave and adds a decision of its own only for the
 * communication classes and the IP operations. Class questions take the device index from the
 * basic slave, so the index is kept in one place. The IP calls pass through nrtProfile(), which
 * chooses the profile class at the first such call and keeps the object until the proxy is
 * destroyed. That profile works over the basic slave's service channel, which is therefore needed
 * for as long as IP calls are made.
 */
#include "Sercos/Master/SercosPhysicalSlaveCompleteProxy.hpp"

#include "Sercos/Master/SercosPhysicalSlaveBasic.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/SercosPhysicalSlaveNrt.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr int SercosTrace = 3;
}

// The basic slave comes in by reference but changes owner here: it must have been made with new,
// since the destructor deletes it.
SercosPhysicalSlaveCompleteProxy::SercosPhysicalSlaveCompleteProxy(CoSeMa::CoSeMaFacadeIf& coSeMa,
                                                                   SercosPhysicalSlaveBasic& basic)
    : coSeMa_(coSeMa), classes_(coSeMa), basic_(basic)
{
}

SercosPhysicalSlaveCompleteProxy::~SercosPhysicalSlaveCompleteProxy()
{
    // Still null when no IP operation was ever called; delete then does nothing.
    delete nrt_;
    delete &basic_;
}

ServiceChannelFacadeIf& SercosPhysicalSlaveCompleteProxy::getServiceChannelFacade()
{
    return basic_.getServiceChannelFacade();
}
std::int32_t SercosPhysicalSlaveCompleteProxy::identifyDevice(bool on) { return basic_.identifyDevice(on); }
DeviceAPI::TypePlateIf* SercosPhysicalSlaveCompleteProxy::getTypePlate() { return basic_.getTypePlate(); }
std::uint32_t SercosPhysicalSlaveCompleteProxy::getDeviceIndex() const { return basic_.getDeviceIndex(); }
std::uint16_t SercosPhysicalSlaveCompleteProxy::getDeviceControlWord() const { return basic_.getDeviceControlWord(); }
std::uint16_t SercosPhysicalSlaveCompleteProxy::getDeviceStatusWord() const { return basic_.getDeviceStatusWord(); }
void SercosPhysicalSlaveCompleteProxy::setConnectedDevice(DeviceAPI::BusAspectIf* device)
{
    basic_.setConnectedDevice(device);
}
void SercosPhysicalSlaveCompleteProxy::disconnectDevice() { basic_.disconnectDevice(); }
bool SercosPhysicalSlaveCompleteProxy::hasConnectedDevice() { return basic_.hasConnectedDevice(); }
DeviceAPI::BusAspectIf* SercosPhysicalSlaveCompleteProxy::getConnectedDevice() { return basic_.getConnectedDevice(); }
void SercosPhysicalSlaveCompleteProxy::resetBusDeviceDiagnosis() { basic_.resetBusDeviceDiagnosis(); }
void SercosPhysicalSlaveCompleteProxy::setSercosAddress(Sercos::SercosAddress address)
{
    basic_.setSercosAddress(address);
}

bool SercosPhysicalSlaveCompleteProxy::supportsFixCfg() const
{
    return classes_.supports(basic_.getDeviceIndex(), CommunicationClasses::FixCfg);
}

// Either class is enough, the same two that nrtProfile() accepts: where this returns true, the IP
// calls find a profile to build.
bool SercosPhysicalSlaveCompleteProxy::supportsNrt()
{
    const bool nrt = classes_.supports(basic_.getDeviceIndex(), CommunicationClasses::Nrt);
    const bool nrtpc = classes_.supports(basic_.getDeviceIndex(), CommunicationClasses::Nrtpc);
    return nrt || nrtpc;
}

bool SercosPhysicalSlaveCompleteProxy::supportsCommunicationClass(unsigned short classCode) const
{
    return classes_.supports(basic_.getDeviceIndex(), classCode);
}

bool SercosPhysicalSlaveCompleteProxy::supportsCommunicationClass(unsigned short classCode,
                                                                  unsigned char version) const
{
    return classes_.supports(basic_.getDeviceIndex(), classCode, version);
}

SercosPhysicalSlaveNrt& SercosPhysicalSlaveCompleteProxy::nrtProfile()
{
    // Once built, the profile stays: the classes are not asked again, so the choice holds for the
    // life of this proxy.
    if (nrt_ != nullptr) {
        return *nrt_;
    }
    // NRTPC has to be asked first. A slave that lists both classes would otherwise end up with the
    // plain NRT profile.
    if (classes_.supports(basic_.getDeviceIndex(), CommunicationClasses::Nrtpc)) {
        nrt_ = new SercosPhysicalSlaveNrtpc(basic_.getServiceChannelFacade(), &coSeMa_);
        ZV_TRACE_DEBUG(SercosTrace) << "SercosPhysicalSlaveProxy::slave supports NRTPC";
    } else if (classes_.supports(basic_.getDeviceIndex(), CommunicationClasses::Nrt)) {
        nrt_ = new SercosPhysicalSlaveNrt(basic_.getServiceChannelFacade());
        ZV_TRACE_DEBUG(SercosTrace) << "SercosPhysicalSlaveProxy::slave supports NRT only";
    } else {
        // Nothing is stored before the throw, so the next IP call asks the classes again.
        throw SercosPhysicalSlaveException_ProfileNotSupported("NRT not supported by slave");
    }
    return *nrt_;
}

void SercosPhysicalSlaveCompleteProxy::setIpAddress(Sercos::IpAddress& address) { nrtProfile().setIpAddress(address); }
Sercos::IpAddress SercosPhysicalSlaveCompleteProxy::getIpAddress() { return nrtProfile().getIpAddress(); }
// Like the other two IP calls, this may be the one that builds the profile, and it throws
// ProfileNotSupported when the slave lists neither class.
void SercosPhysicalSlaveCompleteProxy::readIpAddressFromPhysicalSlave()
{
    nrtProfile().readIpAddressFromPhysicalSlave();
}

} // namespace Sercos::Master
