/*
 * Runs one complete address pass on each enter() and then sets up the NAT connection. The pool is
 * emptied, the fixed addresses are entered, and only then are free ones requested, so the pool
 * knows the fixed ones before it hands any out. A slave whose NRT profile is missing or fails is
 * traced and passed over, and an address conflict is reported to both the diagnostic publisher and
 * the CDS log. Texts for the publisher go through file-wide buffers that all instances share, so
 * passes must not run concurrently.
 */
#include "Sercos/Master/IpAddressAssigner.hpp"

#include "Cds/CdsLogger.hpp"
#include "Cds/MessageDictionary.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/IpConfigMode.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Sercos/IpAddressProvider.hpp"
#include "Sercos/Master/NatEstablisher.hpp"
#include "Sercos/Master/NatException.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace Sercos::Master {

namespace {

constexpr int TraceInstance = 3;

// The diagnostic publisher is handed only the address of a text parameter: the texts live
// in buffers of their own, written only by the phase task.
std::array<char, IpAddressAssigner::DiagnosticTextBytes> tempString{};
// Name and address belong to the same message and are handed over together, so each needs its own
// buffer. The next conflict overwrites both.
std::array<char, IpAddressAssigner::DiagnosticTextBytes> tempStringDevice{};
std::array<char, IpAddressAssigner::DiagnosticTextBytes> tempStringIp{};

// Longer texts are cut to what fits before the terminating zero.
char* copyToBuffer(std::array<char, IpAddressAssigner::DiagnosticTextBytes>& buffer, const std::string& text)
{
    // With 265 bytes, a text of 300 characters is cut to 264 and the zero goes to index 264.
    const std::size_t length = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), length);
    buffer[length] = '\0';
    return buffer.data();
}

// Mode 0 counts as automatic, and so does a slave without a connected device. Both passes use this
// one test, the first skipping what the second handles, so a change here shifts slaves from one to
// the other.
bool isManuallyConfigured(SercosPhysicalSlaveCompleteIf& slave)
{
    return slave.hasConnectedDevice() && slave.getConnectedDevice() != nullptr &&
           slave.getConnectedDevice()->getIpConfigMode() != 0;
}

} // namespace

// The master address is read once, here, for the establisher. It has to come from the parameter:
// provider_ is declared after natEstablisher_ and is therefore not yet bound when the establisher
// is built.
IpAddressAssigner::IpAddressAssigner(CoSeMa::CoSeMaFacadeIf& coSeMa, SercosMasterFacadeIf& masterFacade,
                                     ServiceChannelFacadeManagerIf& serviceChannels,
                                     Sercos::IpAddressProvider& provider, Diagnostic::DiagnosticLogger* logger)
    : logger_(logger),
      masterFacade_(masterFacade),
      serviceChannels_(serviceChannels),
      coSeMa_(coSeMa),
      natEstablisher_(std::make_unique<NatEstablisher>(provider.getMasterIp(), logger)),
      provider_(provider)
{
}

// Defined in this file because the header only forward-declares NatEstablisher, and unique_ptr
// needs the complete type to delete it.
IpAddressAssigner::~IpAddressAssigner() = default;

// Deletes the former establisher. A device facade given earlier is stored only there, so it has to
// be set again afterwards. Null must not be passed, since the forwarding methods dereference the
// pointer unchecked.
void IpAddressAssigner::replaceNatEstablisher(NatEstablisher* establisher) { natEstablisher_.reset(establisher); }

void IpAddressAssigner::setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade)
{
    natEstablisher_->setDeviceFacade(deviceFacade);
}

std::string IpAddressAssigner::getNatRuleTCPAsString() const { return natEstablisher_->getNatRuleTCPAsString(); }

std::string IpAddressAssigner::getNatRuleUDPAsString() const { return natEstablisher_->getNatRuleUDPAsString(); }

// The NAT step also runs after a refused netmask, because assignIpAddresses() then simply returns.
// Exceptions of types other than the two caught here pass on to the caller.
void IpAddressAssigner::enter()
{
    try {
        assignIpAddresses();
        natEstablisher_->establishNatConnection();
    } catch (const SercosPhysicalSlaveException_ProfileNotSupported& error) {
        ZV_TRACE_INFO(TraceInstance) << "IpAssigner::" << error.what();
    } catch (const NatException& error) {
        ZV_TRACE_ERROR(TraceInstance) << "EstablishNatConnection failed (" << error.what() << ")";
    }
}

void IpAddressAssigner::assignIpAddresses()
{
    // Must precede the registration: done later, it would throw out the fixed addresses just
    // entered.
    provider_.releaseAllSlaveIps();
    const Sercos::IpAddress master = provider_.getMasterIp();
    if (master.netmask == RequiredNetmask) {
        registerManuallySetIpAddresses();
        assignIpAddressesToAutomaticDevices();
        return;
    }
    const std::string netmask = master.getNetmaskAsString();
    // The publisher gets the static buffer because the local string is gone once this method
    // returns.
    char* text = copyToBuffer(tempString, netmask);
    if (logger_ != nullptr) {
        logger_->publishMsg(197u, static_cast<const char*>(text));
    }
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::MasterNetmaskNotDefault, netmask.c_str());
}

void IpAddressAssigner::registerManuallySetIpAddresses()
{
    // Topological addresses start at 1: three detected slaves are visited as 1, 2 and 3.
    for (std::uint32_t address = 1; address <= coSeMa_.getDetectedSlaveCount(); ++address) {
        // Fetched outside the try block so that the conflict handlers below can still name the
        // slave.
        SercosPhysicalSlaveCompleteIf* slave = masterFacade_.getPhysicalSlave(Sercos::TopologicalAddress(address));
        try {
            if (!isManuallyConfigured(*slave)) {
                continue;
            }
            // Refreshes the address held by the slave object first, since that held value is what
            // goes into the pool.
            slave->readIpAddressFromPhysicalSlave();
            provider_.addManuallyConfiguredIpAddressToThePool(slave->getIpAddress());
            ZV_TRACE_INFO(TraceInstance) << "IpAssigner registered IP address " << slave->getIpAddress().getIpAsString();
        } catch (const SercosPhysicalSlaveException_ProfileNotSupported& error) {
            // A slave without the NRT profile is passed over; the others still get theirs.
            ZV_TRACE_INFO(TraceInstance) << "IpAssigner::" << error.what();
        } catch (const SercosPhysicalSlaveException_ProfileNrtFailed& error) {
            ZV_TRACE_INFO(TraceInstance) << "IpAssigner::" << error.what();
        } catch (const SercosPhysicalSlaveException_IpAlreadyInUseBySercosMaster&) {
            // A conflict is only reported: nothing here alters the device's address, and the loop
            // goes on with the next slave.
            printCDSLogForFailedIpRegistration(slave, 204u, Cds::MessageDictionary::DeviceUsesMasterIp);
        } catch (const SercosPhysicalSlaveException_IpAlreadyInUseByOtherSlave&) {
            printCDSLogForFailedIpRegistration(slave, 205u, Cds::MessageDictionary::DeviceUsesForeignIp);
        }
    }
}

void IpAddressAssigner::assignIpAddressesToAutomaticDevices()
{
    for (std::uint32_t address = 1; address <= coSeMa_.getDetectedSlaveCount(); ++address) {
        try {
            SercosPhysicalSlaveCompleteIf* slave = masterFacade_.getPhysicalSlave(Sercos::TopologicalAddress(address));
            if (isManuallyConfigured(*slave)) {
                continue;
            }
            // Checked before an address is requested, so a slave without NRT uses none up. The
            // exception is caught at the end of this same turn, which traces it and moves on.
            if (!slave->supportsNrt()) {
                throw SercosPhysicalSlaveException_ProfileNotSupported("NRT not supported by slave");
            }
            Sercos::IpAddress next = provider_.requestSlaveIp();
            slave->setIpAddress(next);
            // The master holds what it reads from a slave: read the given address back, so
            // that the NAT rules and the safe routing name it.
            slave->readIpAddressFromPhysicalSlave();
            ZV_TRACE_INFO(TraceInstance) << "IpAssigner assigned IP address " << next.getIpAsString();
        } catch (const SercosPhysicalSlaveException_ProfileNotSupported& error) {
            ZV_TRACE_INFO(TraceInstance) << "IpAssigner::" << error.what();
        } catch (const SercosPhysicalSlaveException_ProfileNrtFailed& error) {
            ZV_TRACE_INFO(TraceInstance) << "IpAssigner::" << error.what();
        }
    }
}

// The name stays empty when the slave has no device or the device has no type plate; the message
// still goes out with the address.
void IpAddressAssigner::printCDSLogForFailedIpRegistration(SercosPhysicalSlaveCompleteIf* slave,
                                                           unsigned int diagnosticIndex, unsigned int messageKey)
{
    std::string deviceName;
    if (slave->getConnectedDevice() != nullptr && slave->getConnectedDevice()->getTypePlate() != nullptr) {
        deviceName = slave->getConnectedDevice()->getTypePlate()->getDeviceName();
    }
    const std::string address = slave->getIpAddress().getIpAsString();
    char* device = copyToBuffer(tempStringDevice, deviceName);
    char* ip = copyToBuffer(tempStringIp, address);
    if (logger_ != nullptr) {
        logger_->publishMsg(diagnosticIndex, static_cast<const char*>(device), static_cast<const char*>(ip));
    }
    // The cast checks nothing: messageKey must be the key of a message that takes two texts, name
    // first and address second.
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 static_cast<Cds::MessageDictionary::TypeForArgs2>(messageKey),
                                                 deviceName.c_str(), address.c_str());
}

} // namespace Sercos::Master
