/*
 * Notes each configuration call by name and then does the small part a test observes: it stores
 * the arguments, writes the routing entry or takes over the address from the slave.
 */
#include "fakes/FakeSafeLogicalBusAspect.hpp"

#include "DeviceAPI/OpenSafety/SafeNode.hpp"
#include "Sercos/IDN.hpp"

namespace Fakes {

namespace {

void note(FakeSafeLogicalBusAspect& aspect, const std::string& call)
{
    // The callback comes before the entry, so it sees only earlier calls, and if it throws the
    // call is not recorded.
    if (aspect.onCall) {
        aspect.onCall(call);
    }
    aspect.calls.push_back(call);
}

} // namespace

void FakeSafeLogicalBusAspect::configureSafeCyclicCommunicationForDevice(OpenSafety::SafeNode* node,
                                                                         unsigned int slcModuleIndex)
{
    note(*this, "cyclic");
    cyclicSetUps.push_back({node, slcModuleIndex});
}

void FakeSafeLogicalBusAspect::configureCommunicationWithSafeNode(OpenSafety::SafeNode& node, unsigned char index)
{
    note(*this, "routing");
    routings.push_back({&node, index});
    Sercos::IDN entry;
    entry.init('S', 0, 1507, index, 131);
    // Held in 32 bits, so sizeof makes the write four bytes long.
    std::uint32_t address = node.getSercosAddressOfSafeNode().getValue();
    const Result result =
        writeAsyncDataBlocking(entry.getIdnNumber(), DeviceAPI::BusParameterElement::OperationData,
                               reinterpret_cast<unsigned short*>(&address), sizeof(address));
    // A refused write throws here, with the routing already recorded.
    throwExceptionIfWriteAsyncDataFailed(result, entry.getIdnNumber());
}

void FakeSafeLogicalBusAspect::configureSafeLoggerCommunication() { note(*this, "logger"); }

void FakeSafeLogicalBusAspect::updateNetworkParameter()
{
    note(*this, "network");
    slcSercosAddress = sercosAddressOnSlave;
}

} // namespace Fakes
