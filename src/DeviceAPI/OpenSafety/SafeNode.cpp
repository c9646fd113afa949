/*
 * Ties a safety module to its safety logic controller: registers the node there, writes the
 * controller's and the logger's addresses into the module, and checks the module's firmware
 * against a limit. The constructor turns two device handles into the aspects that the other
 * methods work through, and the destructor undoes the registration. setSercosParameter drives the
 * configuration: two rounds of writes, then the identity read, from which the safety version and
 * after it the firmware limit are worked out. On a real device isCompatibleWithOpenSafety needs
 * that chain to have completed, because it parses the texts left behind and an empty one throws.
 */
#include "DeviceAPI/OpenSafety/SafeNode.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceUseGuard.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Sercos/ConnectionLength.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/SafetyParameters.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace OpenSafety {

// calculateSafetyVersion compares the controller's type plate with these as whole texts, so a
// plate text with a suffix matches none of them and is rejected as an invalid SLC.
const std::string SafeNode::vendorDeviceIdMVR100 = "MVR100";
const std::string SafeNode::vendorDeviceIdMVR200 = "MVR200";
const std::string SafeNode::vendorDeviceIdMVR300 = "MVR300";
const std::string SafeNode::vendorDeviceIdMVR400 = "MVR400";

namespace {

constexpr int TraceInstance = 4;

// Even, so rounding up cannot push an accepted odd length over it: 1499 becomes 1500, while 1501
// is refused.
constexpr std::uint32_t MaxConnectionLength = 1500;

// The safety versions of the SLC generations: the older one gives each module type a
// maximum firmware version, the newer one a minimum.
constexpr std::uint32_t SafetyVersionMaximumRule = 14;
constexpr std::uint32_t SafetyVersionMinimumRule = 15;

constexpr unsigned int DiagnosticFirmwareAboveMaximum = 311;
constexpr unsigned int DiagnosticFirmwareBelowMinimum = 310;

// A module parameter is read as a Sercos list of at most this many bytes.
constexpr std::uint16_t ParameterListMaximum = 1024;

// These are combined by makeIdn: type S, IdentityNumber, instance 2 and FirmwareVersionElement
// give S-0-1300.2.9.
constexpr std::uint32_t SsdoNumber = 1507;
constexpr std::uint32_t LoggerNumber = 1500;
constexpr std::uint32_t IdentityNumber = 1300;
constexpr std::uint32_t LoggerSourceElement = 3;
constexpr std::uint32_t FirmwareVersionElement = 9;
constexpr std::uint32_t HardwareVersionElement = 8;
constexpr std::uint32_t VendorDeviceIdElement = 5;

// The parameter set is fixed at 0. The instance may be provisional: the constructor builds the
// SSDO numbers with instance 0, and writeSSDOConfigurationToSafeNodeDevice sets the real one
// before use.
Sercos::IDN makeIdn(char type, std::uint32_t number, std::uint32_t instance, std::uint32_t element)
{
    Sercos::IDN idn;
    idn.init(type, 0, number, instance, element);
    return idn;
}

// A slave without an IP profile (FixCfg alone) is given no address at CP2, and the safe data
// reach it by its Sercos address alone: its routing entries carry the all-zero address
// rather than stopping the phase-up.
Sercos::IpAddress ipAddressOf(DeviceAPI::Q519CompatibleBusAspectIf& aspect)
{
    // Only the missing profile is turned into an address. Any other exception passes to the
    // caller, so setSercosParameter then ends before it has written anything to the module.
    try {
        return aspect.getIpAddressFromPhysicalSlave();
    } catch (const Sercos::Master::SercosPhysicalSlaveException_ProfileNotSupported& error) {
        ZV_TRACE_INFO(TraceInstance) << "No IP address routed: " << error.what();
        return Sercos::IpAddress();
    }
}

// An odd length gets one byte more; a length that does not fit a connection is refused
// (also one so large that rounding it would wrap round).
template <typename RangeException>
std::uint32_t roundedConnectionLength(std::uint32_t length)
{
    // The first test protects the sum in the second: 4294967295 is odd, and adding 1 would give 0,
    // which would pass. An even length is returned unchanged, and 7 becomes 8.
    if (length > MaxConnectionLength || length + (length & 1u) > MaxConnectionLength) {
        throw RangeException(RangeException::outOfBoundsText);
    }
    return length + (length & 1u);
}

// Version and id texts are decimal numbers: leading blanks are skipped and anything after
// the digits is ignored.
int parseDecimal(const std::string& text)
{
    // The exception types stay those of std::stoi, but the message is a fixed one instead of the
    // library's own. "319 b" gives 319, "3.19" gives 3, and an empty text or "V319" throws
    // invalid_argument.
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

// "319" is shown as 3.19. A shorter text shows what it has ("3" as 3, "32" as 3.2); only
// the first three characters count.
std::string asVersionText(const std::string& text)
{
    // front() on an empty string is undefined behaviour, so this case must leave first.
    if (text.empty()) {
        return {};
    }
    std::string shown(1, text.front());
    if (text.size() > 1) {
        shown += '.';
        // substr takes at most two characters here and fewer if the text ends earlier, so "3201"
        // is shown as 3.20.
        shown += text.substr(1, 2);
    }
    return shown;
}

// Passes the pointer through unchanged, so that a lookup can be checked and stored in one
// statement. Null becomes an exception carrying the given text; ownership does not change.
template <typename Role>
Role* required(Role* role, const char* what)
{
    if (role == nullptr) {
        throw DeviceAPI::DeviceApiException_InvalidDeviceHandle(what);
    }
    return role;
}

} // namespace

// Both connection lengths are checked in the initializer list, so a bad one throws before any
// handle is looked up. A constructor that throws never runs its destructor, which is why
// registration must stay the last step: nothing after it could fail and leave the controller with
// a pointer to a node that no longer exists.
SafeNode::SafeNode(SafeNodeDevices devices, Sercos::Master::SercosMasterFacadeIf& masterFacade,
                   Sercos::SafetyParameters& safetyParameters, Sercos::ConnectionLength& connectionLength,
                   Sercos::Master::ConnectionEstablisher* connectionEstablisher)
    : ssdoActivation(makeIdn('S', SsdoNumber, 0, 130)),
      ssdoSlcSercosAddress(makeIdn('S', SsdoNumber, 0, 131)),
      ssdoSlcModule(makeIdn('S', SsdoNumber, 0, 132)),
      ssdoSlcIpAddress(makeIdn('S', SsdoNumber, 0, 133)),
      ssdoReserved(makeIdn('S', SsdoNumber, 0, 134)),
      ssdoSlcModuleTarget(makeIdn('S', SsdoNumber, 0, 128)),
      loggerActivation(makeIdn('P', LoggerNumber, 0, 7)),
      loggerSercosAddress(makeIdn('P', LoggerNumber, 0, 8)),
      loggerIdn(makeIdn('P', LoggerNumber, 0, 9)),
      loggerIpAddress(makeIdn('P', LoggerNumber, 0, 10)),
      loggerReserved(makeIdn('P', LoggerNumber, 0, 11)),
      masterFacade(masterFacade),
      safetyDomainNumber(safetyParameters.safetyDomainNumber.getValue()),
      safetyAddress(safetyParameters.safetyAddress),
      moduleIndex(safetyParameters.moduleIndex),
      connectionInputLength(
          roundedConnectionLength<Sercos::ConnectionInputLengthException>(connectionLength.inputLength)),
      connectionOutputLength(
          roundedConnectionLength<Sercos::ConnectionOutputLengthException>(connectionLength.outputLength)),
      connectionEstablisher(connectionEstablisher)
{
    // Each found is held until the node is registered: a task of the PLC may delete the
    // controller meanwhile, which the motion task sweeps as soon as nothing holds it. Once
    // registered, the node goes with the controller (or with its own device), so what it
    // keeps of either outlives it.
    DeviceAPI::DeviceFacadeIf* const facade = required(devices.deviceFacade, "createSafeNode");
    const DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf> nodeAspect =
        facade->getBusAspectByHandle(devices.safeNodeDeviceHandle);
    deviceBusAspect = required(nodeAspect.get(), "Invalid BusAspectHandle");
    // Kept beside the aspect because isWithdrawn asks the device itself for its delete mark.
    nodeDevice = nodeAspect.device();
    const DeviceAPI::DeviceUseGuard<OpenSafetyAspectIf> nodeSafety =
        facade->getOpenSafetyAspectByHandle(devices.safeNodeDeviceHandle);
    deviceOpenSafetyAspect = required(nodeSafety.get(), "Invalid OpenSafetyAspect Handle");
    // The controller's handle is looked up twice, for two views of it: this one serves the
    // registration, the bus aspect below supplies the type plate and the IP address.
    const DeviceAPI::DeviceUseGuard<SafeLogicControllerIf> controller =
        facade->getSafeLogicDeviceByHandle(devices.safeLogicControllerHandle);
    safeLogicController = required(controller.get(), "Invalid SafeLogicHandle");
    const DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf> controllerAspect =
        facade->getBusAspectByHandle(devices.safeLogicControllerHandle);
    slcBusAspect = required(controllerAspect.get(), "Invalid BusAspectHandle");
    // Last: once registered the controller may reach the node from any task.
    safeLogicController->processNewSafeNode(this);
}

SafeNode::~SafeNode()
{
    // Read once, so both removals use the same address.
    const std::uint16_t address = safetyAddress.getValue();
    // Each removal has its own try block, so that a failure at the device does not skip the one at
    // the controller. A Util::Exception must not leave here: destructors are noexcept by default,
    // and it would end the program through std::terminate.
    try {
        deviceOpenSafetyAspect->removeSafeNode(address);
    } catch (const Util::Exception& error) {
        ZV_TRACE_ERROR(TraceInstance) << "SafeNode: removing from its device failed (" << error.what() << ")";
    }
    try {
        safeLogicController->removeSafeNodeFromSafeLogicController(address);
    } catch (const Util::Exception& error) {
        ZV_TRACE_ERROR(TraceInstance) << "SafeNode: removing from its controller failed (" << error.what() << ")";
    }
}

Sercos::SafetyAddress SafeNode::getSafetyAddress() const { return safetyAddress; }

// Changes only the node's own copy; neither the device nor the controller is told. The destructor
// deregisters with whatever address is set at that time.
void SafeNode::setSafetyAddress(Sercos::SafetyAddress address) { safetyAddress = address; }

// The address, the index and the IP address are stored before the first write, because the SSDO
// step reads them from the members. An exception in one step skips those after it, and the
// identity texts then keep their earlier values.
void SafeNode::setSercosParameter(Sercos::SercosAddress address, Sercos::SafeModuleIndex index)
{
    slcSercosAddress = address;
    slcSafeModuleIndex = index;
    // A cross-cast to a separate interface: it yields null when the object behind the bus aspect
    // does not implement it.
    auto* const slc = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf*>(slcBusAspect);
    if (slc == nullptr) {
        throw OpenSafetyException("The safety logic controller's bus aspect cannot read its IP address");
    }
    slcIpAddress = ipAddressOf(*slc);
    writeSSDOConfigurationToSafeNodeDevice();
    writeSafeLoggerConfigurationToSafeNodeDevice();
    readSafeNodeParameters();
}

// Without a device the node never counts as withdrawn. The connection state is asked only for a
// device already marked for delete.
bool SafeNode::isWithdrawn() const
{
    return nodeDevice != nullptr && nodeDevice->isDeviceMarkedForDelete() &&
           deviceBusAspect->getPhysicalSlaveConnectionState() != DeviceAPI::BusAspectIf::PhysicalSlaveConnected;
}

// Asked anew by each step instead of being remembered, so a change of working mode takes effect at
// the next call.
bool SafeNode::isRealDevice() const
{
    return deviceBusAspect->getCurrentWorkingMode() == DeviceAPI::WorkingMode::Activated;
}

// Sends the value as four bytes, even for a mere 0 or 1. memcpy splits it into 16-bit words in the
// processor's byte order: on a little-endian one, 0x00010002 becomes 0x0002, 0x0001. The length
// passed on counts bytes, not words.
void SafeNode::writeNumber(const Sercos::IDN& idn, std::uint32_t value)
{
    std::array<unsigned short, 2> data{};
    std::memcpy(data.data(), &value, sizeof(value));
    const DeviceAPI::DeviceApiResult::Type result = deviceBusAspect->writeAsyncDataBlocking(
        idn.getIdnNumber(), DeviceAPI::BusParameterElement::OperationData, data.data(), sizeof(value));
    // Turns a refused write into an exception, which stops the calling sequence before its
    // activation write.
    deviceBusAspect->throwExceptionIfWriteAsyncDataFailed(result, idn.getIdnNumber());
}

void SafeNode::writeIpImage(const Sercos::IDN& idn, const Sercos::IpAddress& address)
{
    const std::vector<unsigned char> image = address.getIpVarIdn();
    std::array<unsigned short, 4> data{};
    // The buffer holds 8 bytes. A longer image is cut to that, and a shorter one is sent with its
    // own length instead of being padded.
    const std::size_t length = std::min(image.size(), sizeof(data));
    std::memcpy(data.data(), image.data(), length);
    const DeviceAPI::DeviceApiResult::Type result =
        deviceBusAspect->writeAsyncDataBlocking(idn.getIdnNumber(), DeviceAPI::BusParameterElement::OperationData,
                                                data.data(), static_cast<unsigned int>(length));
    deviceBusAspect->throwExceptionIfWriteAsyncDataFailed(result, idn.getIdnNumber());
}

void SafeNode::writeSSDOConfigurationToSafeNodeDevice()
{
    if (!isRealDevice()) {
        return;
    }
    // Goes through pointers because the members themselves must change, not copies.
    // ssdoSlcModuleTarget is left out: it names the module on the controller's side and takes that
    // side's index below.
    for (Sercos::IDN* idn : {&ssdoActivation, &ssdoSlcSercosAddress, &ssdoSlcModule, &ssdoSlcIpAddress, &ssdoReserved}) {
        idn->setStructureInstance(moduleIndex);
    }
    writeNumber(ssdoSlcSercosAddress, slcSercosAddress.getValue());
    // The value written is itself an identification number. With moduleIndex 2 and a controller
    // index of 1, the entry S-0-1507.2.132 receives the number of S-0-1507.1.128.
    ssdoSlcModuleTarget.setStructureInstance(slcSafeModuleIndex.getValue());
    writeNumber(ssdoSlcModule, ssdoSlcModuleTarget.getIdnNumber());
    writeIpImage(ssdoSlcIpAddress, slcIpAddress);
    writeNumber(ssdoReserved, 0);
    // Activates the entry: only once the others are in place.
    writeNumber(ssdoActivation, 1);
}

void SafeNode::writeSafeLoggerConfigurationToSafeNodeDevice()
{
    if (!isRealDevice()) {
        return;
    }
    // The topological address serves as the structure instance, so a device at address 3 gets
    // P-0-1500.3.3 as its source. The entries written below keep instance 0, whatever the module
    // index.
    const Sercos::IDN loggerSource =
        makeIdn('P', LoggerNumber, deviceBusAspect->getTopologicalAddress().getAsUint32(), LoggerSourceElement);
    // Checked before the first write, so a missing type plate leaves the logger entries untouched.
    const DeviceAPI::TypePlate* const plate = deviceBusAspect->getTypePlate();
    if (plate == nullptr) {
        throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("writeSafeLoggerConfigurationToSafeNodeDevice");
    }
    writeNumber(loggerSercosAddress, plate->getBusSpecificDeviceAddress().getAsUint16());
    writeNumber(loggerIdn, loggerSource.getIdnNumber());
    // This is the address the network adapter reports for the Sercos master, not the controller's
    // slcIpAddress.
    writeIpImage(loggerIpAddress, networkAdapter.getCurrentSercosMasterIpConfig());
    writeNumber(loggerReserved, 0);
    // Activates the logger path: only once the others are in place.
    writeNumber(loggerActivation, 1);
}

// The buffer is 514 words: two for the header and 512 for up to 1024 bytes of text. If the header
// comes back as 3 and 1024, the smallest of 3, 1024 and 1024 is 3, and three characters are
// returned.
std::string SafeNode::readSafeNodeParameter(Sercos::IDN idn)
{
    // The list header (current length, maximum length), then room for the data.
    std::array<unsigned short, 2 + ParameterListMaximum / 2> buffer{};
    buffer[0] = 0;
    // Presets the maximum length in the header with the room that really follows it.
    buffer[1] = ParameterListMaximum;
    const DeviceAPI::DeviceApiResult::Type result = deviceBusAspect->readAsyncDataBlocking(
        idn.getIdnNumber(), DeviceAPI::BusParameterElement::OperationData, buffer.data(), 0);
    if (result != DeviceAPI::DeviceApiResult::Success) {
        throw OpenSafetyException("Not possible to read SafeNode parameters");
    }
    // Never beyond what the slave declares as its maximum, nor beyond the buffer.
    const std::size_t length =
        std::min<std::size_t>({buffer[0], buffer[1], static_cast<std::size_t>(ParameterListMaximum)});
    // Skips the two header words, which is four bytes.
    const char* const text = reinterpret_cast<const char*>(buffer.data() + 2);
    // Built from the length, not up to a terminator, so zero bytes within that length stay part of
    // the text.
    return std::string(text, length);
}

std::string SafeNode::getHardwareVersion() const
{
    // The copy is made while the lock is held, so the caller's text is not affected by a later
    // identity read.
    const std::lock_guard lock(identityLock);
    return hardwareVersion;
}

std::string SafeNode::getFirmwareVersion() const
{
    const std::lock_guard lock(identityLock);
    return firmwareVersion;
}

std::string SafeNode::getVendorDeviceId() const
{
    const std::lock_guard lock(identityLock);
    return vendorDeviceId;
}

SafeNodeIdentity SafeNode::getIdentity() const
{
    // One lock covers all three copies, so they come from the same identity read. Calling the
    // three single getters in turn could mix two reads.
    const std::lock_guard lock(identityLock);
    return SafeNodeIdentity{firmwareVersion, hardwareVersion, vendorDeviceId};
}

void SafeNode::readSafeNodeParameters()
{
    if (!isRealDevice()) {
        return;
    }
    // Read into locals first: the bus reads block, and tasks asking for the identity should not
    // wait for them under the lock. If any of the three fails, the previous identity stays
    // complete.
    std::string firmware = readSafeNodeParameter(makeIdn('S', IdentityNumber, moduleIndex, FirmwareVersionElement));
    std::string hardware = readSafeNodeParameter(makeIdn('S', IdentityNumber, moduleIndex, HardwareVersionElement));
    std::string vendorId = readSafeNodeParameter(makeIdn('S', IdentityNumber, moduleIndex, VendorDeviceIdElement));
    {
        const std::lock_guard lock(identityLock);
        firmwareVersion = std::move(firmware);
        hardwareVersion = std::move(hardware);
        vendorDeviceId = std::move(vendorId);
    }
    // Called after the lock is released: both calculations are virtual, and an override that used
    // getVendorDeviceId would lock the non-recursive mutex twice. The order matters too, since the
    // limit depends on the safety version.
    calculateSafetyVersion();
    calculateLimitFirmwareVersion();
}

void SafeNode::calculateSafetyVersion()
{
    const DeviceAPI::TypePlate* const plate = slcBusAspect->getTypePlate();
    // Without a type plate the model is empty and matches none of the four, so it ends in the
    // exception below. safetyVersion then keeps its earlier value, and no new limit is chosen.
    const std::string model = plate != nullptr ? plate->getVendorDeviceId() : std::string();
    if (model == vendorDeviceIdMVR100 || model == vendorDeviceIdMVR200) {
        safetyVersion = SafetyVersionMaximumRule;
    } else if (model == vendorDeviceIdMVR300 || model == vendorDeviceIdMVR400) {
        safetyVersion = SafetyVersionMinimumRule;
    } else {
        throw OpenSafetyException("Invalid SLC device found");
    }
}

void SafeNode::calculateLimitFirmwareVersion()
{
    // An id that does not begin with a number throws here, and the previous limit stays.
    const int moduleType = parseDecimal(vendorDeviceId);
    // Anything other than 14 is treated as the minimum rule, including the initial 0.
    const bool maximumRule = safetyVersion == SafetyVersionMaximumRule;
    // An id of "47285" gets 322 as its maximum under version 14 and 333 as its minimum under
    // version 15; 7615 gets 332 under both.
    if (moduleType == 47285 || moduleType == 46105) {
        limitFirmwareVersion = maximumRule ? "322" : "333";
    } else if (moduleType == 7615) {
        limitFirmwareVersion = "332";
    } else {
        limitFirmwareVersion = maximumRule ? "319" : "320";
    }
}

bool SafeNode::isCompatibleWithOpenSafety()
{
    // Must come before the parsing: a simulated device never had its identity read, and the empty
    // texts would throw.
    if (!isRealDevice()) {
        return true;
    }
    const int firmware = parseDecimal(firmwareVersion);
    const int limit = parseDecimal(limitFirmwareVersion);
    // The limit itself is accepted under both rules: with a maximum of 322, 322 passes and 323
    // fails; with a minimum of 333, 333 passes and 332 fails. Numbers are compared because as
    // texts "99" would rank above "319".
    const bool compatible = safetyVersion == SafetyVersionMaximumRule ? firmware <= limit : firmware >= limit;
    if (!compatible) {
        // Sent on every call that finds the firmware incompatible, not only on the first.
        createAndSendMessageToLogger();
    }
    return compatible;
}

void SafeNode::createAndSendMessageToLogger()
{
    // Members: the diagnostic carries the texts by address.
    reportedFirmwareVersion = asVersionText(firmwareVersion);
    reportedLimitFirmwareVersion = asVersionText(limitFirmwareVersion);
    const bool maximumRule = safetyVersion == SafetyVersionMaximumRule;
    Diagnostic::DiagnosticLogger* const logger = deviceBusAspect->getDiagLogger();
    // Without a diagnostic logger only this message is dropped; the Cds log below still gets its
    // own.
    if (logger != nullptr) {
        // The three addresses point into member strings, so they hold until the next report or
        // identity read assigns those strings again.
        logger->publishMsg(maximumRule ? DiagnosticFirmwareAboveMaximum : DiagnosticFirmwareBelowMinimum,
                           static_cast<const void*>(vendorDeviceId.c_str()),
                           static_cast<const void*>(reportedFirmwareVersion.c_str()),
                           static_cast<const void*>(reportedLimitFirmwareVersion.c_str()));
    }
    Cds::CdsLogger::getInst()->logFromDictionary(
        Cds::DiagnosticMessageUsage::Diagnostic,
        maximumRule ? Cds::MessageDictionary::SafetyIoFirmwareAboveMaximum
                    : Cds::MessageDictionary::SafetyIoFirmwareBelowMinimum,
        vendorDeviceId, reportedFirmwareVersion, reportedLimitFirmwareVersion);
}

// Stays 1 until setSercosParameter has run, as does the controller's Sercos address.
Sercos::SafeModuleIndex SafeNode::getSercosSafeModuleIndex() const { return slcSafeModuleIndex; }

Sercos::SercosAddress SafeNode::getSercosAddressOfRegisterdSLC() const { return slcSercosAddress; }

Sercos::SercosAddress SafeNode::getSercosAddressOfSafeNode() const
{
    DeviceAPI::TopologicalAddress address;
    // Uses the address the slave really has once it is connected, and the configured one before
    // that. Without an establisher the configured one is used as well.
    if (connectionEstablisher != nullptr && connectionEstablisher->isSercosPhysicalSlaveConnected()) {
        ZV_TRACE_DEBUG(TraceInstance) << ">>SafeNode::getSercosAddressOfSafeNode() : Physical slave connected";
        address = deviceBusAspect->getTopologicalAddress();
    } else {
        ZV_TRACE_DEBUG(TraceInstance) << ">>getSercosAddressOfSafeNode : Physical slave not connected";
        address = deviceBusAspect->getConfiguredTopologicalAddress();
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave =
        masterFacade.getPhysicalSlave(Sercos::TopologicalAddress(address.getAsUint32()));
    // The Sercos address comes from the type plate, so a slave that is found but has no plate
    // counts as not connected.
    if (slave == nullptr || slave->getTypePlate() == nullptr) {
        throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("getSercosAddressOfSafeNode");
    }
    return Sercos::SercosAddress(slave->getTypePlate()->getBusSpecificDeviceAddress().getAsUint16());
}

Sercos::IpAddress SafeNode::getIpAddressOfRegisterdSLC() const { return slcIpAddress; }

std::uint8_t SafeNode::getModuleIndex() const { return moduleIndex; }

// Asks the device on each call and stores nothing, unlike the controller's address, which
// setSercosParameter keeps.
Sercos::IpAddress SafeNode::getIPAddressOfSafeNode() const
{
    auto* const device = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf*>(deviceBusAspect);
    if (device == nullptr) {
        throw OpenSafetyException("The safe node's bus aspect cannot read its IP address");
    }
    return ipAddressOf(*device);
}

// Already rounded by the constructor, so it may be one byte more than the length that was passed
// in.
std::uint32_t SafeNode::getConnectionInputLength() const { return connectionInputLength; }

std::uint32_t SafeNode::getConnectionOutputLength() const { return connectionOutputLength; }

DeviceAPI::BusAspectIf* SafeNode::getDevice() const { return deviceBusAspect; }

// May be null, since the constructor accepts that.
Sercos::Master::ConnectionEstablisher* SafeNode::getConnectionEstablisherOfPhysicalConnectedDevice() const
{
    return connectionEstablisher;
}

} // namespace OpenSafety
