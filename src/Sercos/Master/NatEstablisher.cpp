/*
 * Writes two port-forwarding rules as text and installs them through the adapter.
 * establishNatConnection asks the device facade for a handle, and establishNatConnectionToSLC
 * reads the controller's address, removes the former rules, writes the new texts and adds them.
 * The two texts are the shared state: they are the record of what has to be removed next time, so
 * removal must come before they are rewritten. An unreadable address or a rule that cannot be
 * added ends in an exception, while a failed removal is only reported.
 */
#include "Sercos/Master/NatEstablisher.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "DeviceAPI/WorkingMode.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Sercos/Master/NatException.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"
#include "Util/Trace.hpp"

#include <array>
#include <cstdio>

namespace Sercos::Master {

namespace {

constexpr int SercosTrace = 3;
constexpr unsigned int RemovalFailedMessage = 193;
constexpr unsigned int TcpRuleNotInstalledMessage = 194;
constexpr unsigned int UdpRuleNotInstalledMessage = 195;
constexpr int NoDeviceFacade = -8000;

// Each diagnostic's text is built in a fixed buffer of its own; only the state-machine
// task reports, so they are not shared between threads.
std::array<char, 80> removalText{};
std::array<char, 80> tcpText{};
std::array<char, 80> udpText{};

// The caller passes one of the static buffers, so the pointer given to the logger stays valid
// after the rule string is gone. Its content lasts until the next report that uses the same
// buffer.
void publishRule(Diagnostic::DiagnosticLogger* logger, unsigned int message, std::array<char, 80>& buffer,
                 const std::string& rule)
{
    // Keeps at most 79 characters and the terminator. The fixed part of a rule has 39 characters,
    // so two addresses of 15 characters each make 69 and still fit.
    std::snprintf(buffer.data(), buffer.size(), "%s", rule.c_str());
    if (logger != nullptr) {
        logger->publishMsg(message, buffer.data());
    }
}

} // namespace

NatEstablisher::NatEstablisher(Sercos::IpAddress master, Diagnostic::DiagnosticLogger* logger)
    : ownsAdapter_(true), adapter_(new VXWorksIfLibAdapter()), master_(master), logger_(logger)
{
}

NatEstablisher::NatEstablisher(Sercos::IpAddress master, VXWorksIfLibAdapterIf* adapter,
                               Diagnostic::DiagnosticLogger* logger)
    : ownsAdapter_(false), adapter_(adapter), master_(master), logger_(logger)
{
}

NatEstablisher::~NatEstablisher()
{
    if (ownsAdapter_) {
        delete adapter_;
    }
}

void NatEstablisher::establishNatConnection()
{
    ZV_TRACE_DEBUG(SercosTrace) << ">>> establish NAT connection";
    try {
        // The facade is set separately from construction, so it can still be null here. The throw
        // sits inside the try so that this case is traced as fatal too.
        if (deviceFacade_ == nullptr) {
            throw NatException(NoDeviceFacade, "No Device Facade set! ");
        }
        const unsigned int handle = deviceFacade_->getSafeLogicDeviceHandle();
        // Handle 0 means there is nothing to forward to: the call ends normally and leaves earlier
        // rules and their texts as they are.
        if (handle != 0) {
            establishNatConnectionToSLC(handle);
        }
    } catch (...) {
        ZV_TRACE_FATAL(SercosTrace) << "<<< establish NAT connection";
        throw;
    }
    ZV_TRACE_DEBUG(SercosTrace) << "<<< establish NAT connection";
}

void NatEstablisher::establishNatConnectionToSLC(unsigned int handle)
{
    // The guard lives until the function returns; bus and safety are raw pointers obtained through
    // it and must not be kept longer.
    const DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf> aspect = deviceFacade_->getBusAspectByHandle(handle);
    DeviceAPI::BusAspectIf* bus = aspect.get();
    if (bus == nullptr || bus->getCurrentWorkingMode() != DeviceAPI::WorkingMode::Activated) {
        return;
    }
    // The pointer form of dynamic_cast gives null for another aspect type instead of throwing.
    auto* safety = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf*>(bus);
    if (safety == nullptr) {
        // Only the safety logic controller's aspect knows its slave's address.
        ZV_TRACE_ERROR(SercosTrace) << "NAT: the safe logic device's bus aspect cannot read its IP address";
        return;
    }
    const Sercos::IpAddress controller = safety->getIpAddressFromPhysicalSlave();
    // The address is read first, so a failure there leaves the installed rules alone. Removal
    // works on the old texts, which the next call overwrites; swapped, the old rules could no
    // longer be named.
    removeExistingNatRules();
    prepareActiveNatRules(controller);
    setActiveNatRules();
}

void NatEstablisher::removeExistingNatRules()
{
    // An empty text means that no rule has been prepared yet.
    if (!tcpRule_.empty()) {
        removeNatRuleIfExisting(tcpRule_);
    }
    if (!udpRule_.empty()) {
        removeNatRuleIfExisting(udpRule_);
    }
}

void NatEstablisher::removeNatRuleIfExisting(std::string rule)
{
    if (adapter_->removeNatRule(rule) == 0) {
        return;
    }
    publishRule(logger_, RemovalFailedMessage, removalText, rule);
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::RemovingNatRuleFailed, rule.c_str());
    ZV_TRACE_ERROR(SercosTrace) << "<<< Could not remove existing NAT rule: " << rule;
}

void NatEstablisher::prepareActiveNatRules(Sercos::IpAddress controller)
{
    if (!adapter_->isCurrentMasterIpAddressReadable()) {
        // A rule for the fallback address would forward another controller's traffic.
        throw NatException(-1, "Controller Ethernet address not readable");
    }
    const std::string ethernet = adapter_->getCurrentMasterIpAddress();
    const std::string target = controller.getIpAsString();
    // Both addresses have been read by now, so an exception while reading them cannot leave one
    // new text beside one old one.
    tcpRule_ = "rdr gem0 " + ethernet + " port 50000 -> " + target + " port 50000 tcp";
    udpRule_ = "rdr gem0 " + ethernet + " port 50000 -> " + target + " port 35021 udp";
}

void NatEstablisher::setActiveNatRules()
{
    // A non-zero result is the adapter's error code and travels on in the exception. The UDP rule
    // is then not attempted.
    if (const int result = adapter_->addNatRule(tcpRule_); result != 0) {
        publishRule(logger_, TcpRuleNotInstalledMessage, tcpText, tcpRule_);
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SettingNatRuleTcpFailed,
                                                     tcpRule_.c_str());
        throw NatException(result, "Error while adding NatRuleTCP");
    }
    // If this fails, the TCP rule is already installed. Its text is kept, so the next
    // removeExistingNatRules still finds it.
    if (const int result = adapter_->addNatRule(udpRule_); result != 0) {
        publishRule(logger_, UdpRuleNotInstalledMessage, udpText, udpRule_);
        throw NatException(result, "Error while adding NatRuleUDP");
    }
}

} // namespace Sercos::Master
