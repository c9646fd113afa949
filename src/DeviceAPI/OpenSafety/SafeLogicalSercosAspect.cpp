/*
 * Turns the controller's configuration requests into Sercos operations: it builds the IDNs of the
 * safety parameters, writes them with blocking calls and links controller and node by two one-way
 * connections. Routing and logger setup share one pattern: target address, IDN, IP address and
 * option first, the activation word last, with a failed write ending the sequence by an exception.
 * The SSDO IDNs are members retargeted for each node, so calls must not overlap; the controller's
 * lock sees to that. updateNetworkParameter has to run before the logger setup, which writes the
 * address it stored.
 */
#include "DeviceAPI/OpenSafety/SafeLogicalSercosAspect.hpp"

#include "DeviceAPI/OpenSafety/SafeNode.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/TypePlateIf.hpp"
#include "DeviceAPI/WorkingMode.hpp"
#include "Sercos/Master/Connection.hpp"
#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/ConnectionPartner.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/SercosDataTypes.hpp"
#include "Util/Exceptions.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace OpenSafety {

namespace {

// Given to both the lookup and the creation of a connection, so that a repeated configuration asks
// for the same kind that it created.
constexpr std::uint32_t CreatedForSafety = 1;

// Addresses S-0-1507 by structure instance and element: safetyIdn(3, 9) is S-0-1507.3.9.
Sercos::IDN safetyIdn(std::uint32_t instance, std::uint32_t element)
{
    return Sercos::IDN().init('S', 0, 1507, instance, element);
}

// Adds the IDN to a connection end unless it is listed there already: a connection that
// is reused for the same node keeps the entry it has.
void mapInto(Sercos::Master::ConnectionPartner* partner, const Sercos::IDN& idn, std::uint16_t length)
{
    if (partner == nullptr) {
        throw Util::Exception("safe cross communication without a connection partner");
    }
    Sercos::ConnectionConfigurationIDNList* list = partner->getConnectionIdnList();
    if (list == nullptr) {
        throw Util::Exception("safe cross communication without an IDN list");
    }
    if (!list->hasIDN(idn)) {
        list->mapIDN(idn, length);
    }
}

} // namespace

// The SSDO IDNs start at structure instance 0 and get their real one in
// configureCommunicationWithSafeNode; the logger IDNs stay as built here. ssdoModule_ is not a
// write target: only its number is used, as the value written to ssdoModuleIdn_.
SafeLogicalSercosAspect::SafeLogicalSercosAspect(Sercos::Master::SercosMasterFacadeIf& masterFacade,
                                                 Sercos::Master::MasterCyclicCommunication* masterCyclicCommunication,
                                                 Os::OsFacadeIf& os, DeviceAPI::BusParameterList* busParameterList)
    : DeviceAPI::DeviceSercosAspect(masterFacade, masterCyclicCommunication, os, busParameterList),
      ssdoActive_(safetyIdn(0, 130)),
      ssdoSercosAddress_(safetyIdn(0, 131)),
      ssdoModuleIdn_(safetyIdn(0, 132)),
      ssdoIpAddress_(safetyIdn(0, 133)),
      ssdoOption_(safetyIdn(0, 134)),
      ssdoModule_(safetyIdn(0, 128)),
      loggerActive_(Sercos::IDN().init('P', 0, 1500, 0, 7)),
      loggerSercosAddress_(Sercos::IDN().init('P', 0, 1500, 0, 8)),
      loggerIdn_(Sercos::IDN().init('P', 0, 1500, 0, 9)),
      loggerIpAddress_(Sercos::IDN().init('P', 0, 1500, 0, 10)),
      loggerOption_(Sercos::IDN().init('P', 0, 1500, 0, 11))
{
}

SafeLogicalSercosAspect::~SafeLogicalSercosAspect() { releaseConnectionEstablisher(); }

std::uint16_t SafeLogicalSercosAspect::getBusSpecificAddressOfSafeLogicController() { return slcSercosAddress_; }

void SafeLogicalSercosAspect::updateNetworkParameter()
{
    // While no slave is bound, the position on the bus comes from the configuration, so the slave
    // can be looked up before binding.
    const DeviceAPI::TopologicalAddress address = physicalSlave_.load() == nullptr ? getConfiguredTopologicalAddress()
                                                                            : getTopologicalAddress();
    const Sercos::TopologicalAddress topological(address.getAsUint32());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* slave = masterFacade_.getPhysicalSlave(topological);
    // Checked before the store, so a failed lookup leaves the previous address in place.
    if (slave == nullptr || slave->getTypePlate() == nullptr) {
        throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("updateNetworkParameter");
    }
    slcSercosAddress_ = slave->getTypePlate()->getBusSpecificDeviceAddress().getAsUint16();
}

void SafeLogicalSercosAspect::configureSafeCyclicCommunicationForDevice(SafeNode* node, unsigned int slcModuleIndex)
{
    if (node == nullptr) {
        throw Util::Exception("configureSafeCyclicCommunicationForDevice without a safe node");
    }
    const std::uint8_t nodeModule = node->getModuleIndex();
    const auto inputLength = static_cast<std::uint16_t>(node->getConnectionInputLength());
    const auto outputLength = static_cast<std::uint16_t>(node->getConnectionOutputLength());
    Sercos::Master::ConnectionEstablisher* controllerEnd = getConnectionEstablisher();
    Sercos::Master::ConnectionEstablisher* nodeEnd = node->getConnectionEstablisherOfPhysicalConnectedDevice();
    Sercos::Master::ConnectionManagerIf* manager = masterFacade_.getConnectionManager();
    if (controllerEnd == nullptr || nodeEnd == nullptr || manager == nullptr) {
        throw Util::Exception("safe cross communication without connection establishers");
    }
    // The pair is ordered: the same two ends with their roles swapped are a separate connection,
    // which is why this runs once for each direction.
    const auto connectionFrom = [&](Sercos::Master::ConnectionEstablisher& producer,
                                    Sercos::Master::ConnectionEstablisher& consumer) {
        Sercos::Master::Connection* connection =
            manager->getConnectionBetweenTwoPartners(CreatedForSafety, producer, consumer);
        if (connection == nullptr) {
            connection = manager->createConnectionBetweenTwoPartners(CreatedForSafety, producer, consumer,
                                                                     masterFacade_);
        }
        return connection;
    };
    // In both directions the producer maps element 9 and the consumer element 5. With
    // slcModuleIndex 2 and node module 4, this connection carries S-0-1507.2.9 to S-0-1507.4.5,
    // and the one back carries S-0-1507.4.9 to S-0-1507.2.5. The input length is the node's, so it
    // belongs to the direction towards the node.
    Sercos::Master::Connection* toNode = connectionFrom(*controllerEnd, *nodeEnd);
    mapInto(toNode->getProducer(), safetyIdn(slcModuleIndex, 9), inputLength);
    mapInto(toNode->getConsumerByEstablisher(*nodeEnd), safetyIdn(nodeModule, 5), inputLength);
    Sercos::Master::Connection* toController = connectionFrom(*nodeEnd, *controllerEnd);
    mapInto(toController->getProducer(), safetyIdn(nodeModule, 9), outputLength);
    mapInto(toController->getConsumerByEstablisher(*controllerEnd), safetyIdn(slcModuleIndex, 5), outputLength);
}

void SafeLogicalSercosAspect::configureCommunicationWithSafeNode(SafeNode& node, unsigned char index)
{
    DeviceAPI::BusAspectIf* device = node.getDevice();
    // The entry is skipped without an error, but the caller's count still advances, so later nodes
    // keep the index they were given and this entry number stays unwritten.
    if (device == nullptr || device->getCurrentWorkingMode() != DeviceAPI::WorkingMode::Activated) {
        return;
    }
    // Selects the routing entry: for index 3 the writes below go to S-0-1507.3.131, .132, .133,
    // .134 and finally .130.
    for (Sercos::IDN* idn : {&ssdoSercosAddress_, &ssdoModuleIdn_, &ssdoIpAddress_, &ssdoOption_, &ssdoActive_}) {
        idn->setStructureInstance(index);
    }
    writeSafetyWord(ssdoSercosAddress_, node.getSercosAddressOfSafeNode().getValue());
    // The instance here is the node's own module, not the routing entry: for module 5 the value
    // written is the number of S-0-1507.5.128.
    ssdoModule_.setStructureInstance(node.getModuleIndex());
    writeSafetyWord(ssdoModuleIdn_, ssdoModule_.getIdnNumber());
    const std::vector<unsigned char> image = node.getIPAddressOfSafeNode().getIpVarIdn();
    std::array<unsigned short, 4> ipImage{};
    std::memcpy(ipImage.data(), image.data(), std::min(image.size(), sizeof(ipImage)));
    // The image starts with a 16-bit current length, and the write covers that many bytes plus the
    // 4-byte head: a current length of 4 makes 8 bytes.
    std::uint16_t current = 0;
    std::memcpy(&current, image.data(), sizeof(current));
    writeSafetyParameter(ssdoIpAddress_, ipImage.data(), current + 4u);
    writeSafetyWord(ssdoOption_, 0);
    // Reached only when the writes before it succeeded, so an entry is not switched on by a
    // sequence that broke off halfway.
    writeSafetyWord(ssdoActive_, 1);
}

void SafeLogicalSercosAspect::configureSafeLoggerCommunication()
{
    // The controller's topological address serves as structure instance: at address 2 this is
    // P-0-1500.2.3. The IDN is sent as a value and is not itself written to.
    const Sercos::IDN logger = Sercos::IDN().init('P', 0, 1500, getTopologicalAddress().getAsUint32(), 3);
    // Still 0 if updateNetworkParameter has not run; the acyclic configuration, which comes
    // earlier, calls it.
    writeSafetyWord(loggerSercosAddress_, slcSercosAddress_);
    writeSafetyWord(loggerIdn_, logger.getIdnNumber());
    const Sercos::IpAddress master(networkAdapter_.getCurrentSercosMasterIpAddress(),
                                   networkAdapter_.getCurrentSercosMasterNetmask(),
                                   networkAdapter_.getCurrentSercosMasterGateway());
    const std::vector<unsigned char> image = master.getIpVarIdn();
    std::array<unsigned short, 4> ipImage{};
    std::memcpy(ipImage.data(), image.data(), std::min(image.size(), sizeof(ipImage)));
    writeSafetyParameter(loggerIpAddress_, ipImage.data(), 8);
    writeSafetyWord(loggerOption_, 0);
    writeSafetyWord(loggerActive_, 1);
}

void SafeLogicalSercosAspect::writeSafetyParameter(const Sercos::IDN& idn, void* data, unsigned int length)
{
    // The length is in bytes although the data is passed as 16-bit units. The result becomes an
    // exception below, so callers can chain writes without checking each one.
    const DeviceAPI::DeviceApiResult::Type result = writeAsyncDataBlocking(
        idn.getIdnNumber(), DeviceAPI::BusParameterElement::OperationData, static_cast<unsigned short*>(data), length);
    throwExceptionIfWriteAsyncDataFailed(result, idn.getIdnNumber());
}

void SafeLogicalSercosAspect::writeSafetyWord(const Sercos::IDN& idn, std::uint32_t value)
{
    // A safety word is 32 bits wide, so a 16-bit address is widened and 4 bytes go out. The copy
    // keeps the host's byte order: on a little-endian machine the value 1 becomes the units 1 and
    // 0.
    std::array<unsigned short, 2> word{};
    std::memcpy(word.data(), &value, sizeof(value));
    writeSafetyParameter(idn, word.data(), sizeof(value));
}

} // namespace OpenSafety
