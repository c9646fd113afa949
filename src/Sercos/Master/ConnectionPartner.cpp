/*
 * Implements one end of a connection, from building its IDN list, configuration and telegram
 * buffer to checking the length its slave reports. Activation puts the IDN list and the role into
 * the configuration, hands that to the hardware manager and keeps the instance number it returns.
 * The length check builds its IDN from that instance, so it has to come after activation. Buffer
 * registration needs the connection to be set first, since number and length come from it.
 * Questions about the device or the master go to the establisher.
 */
#include "Sercos/Master/ConnectionPartner.hpp"

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/Connection.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <memory>

namespace Sercos::Master {

namespace {
constexpr int SercosTrace = 3;
constexpr std::uint16_t ConnectionSetup = 0x8000;
// Covers bits 15, 5, 4, 1 and 0; of these the setup value has only bit 15 set.
constexpr std::uint16_t ConnectionSetupMask = 0x8033;
constexpr std::uint32_t ConnectionLengthElement = 5;
constexpr std::uint32_t ConnectionConfigurationNumber = 1050;
} // namespace

ConnectionPartner::ConnectionPartner(ConnectionEstablisher& establisher, ConnectionPartnerType::Type type,
                                     SercosMasterFacadeIf& master)
    : establisher_(establisher), idnList_(master.createConnectionConfigurationList()), type_(type)
{
    // A constructor that throws never runs its destructor, so the raw members would leak. These
    // local owners hold the list and the configuration until the buffer, the last allocation, has
    // succeeded; only then do the members own them.
    std::unique_ptr<Sercos::ConnectionConfigurationIDNList> list(idnList_);
    std::unique_ptr<CoSeMa::CoSeMaConnectionConfiguration> configuration(new CoSeMa::CoSeMaConnectionConfiguration());
    buffer_ = new Sercos::ConnectionTelegramDataBuffer();
    configuration_ = configuration.release();
    list.release();
}

// Nothing is unregistered here, though registration gave the hardware manager a reference into the
// buffer. An end the hardware still holds must therefore stay alive.
ConnectionPartner::~ConnectionPartner()
{
    delete buffer_;
    delete idnList_;
    delete configuration_;
}

// Asked from the establisher on each call and not cached, because an establisher can outlive its
// device.
DeviceAPI::BusAspectIf* ConnectionPartner::getDevice() const { return establisher_.getDevice(); }

SercosPhysicalSlaveCompleteIf* ConnectionPartner::getConnectedSercosPhysicalSlave() const
{
    return establisher_.getConnectedSercosPhysicalSlave();
}

bool ConnectionPartner::isSercosPhysicalSlaveConnected() const { return establisher_.isSercosPhysicalSlaveConnected(); }

bool ConnectionPartner::isSercosMaster() const { return establisher_.isMaster(); }

void ConnectionPartner::activateInCoSeMa(CoSeMa::CoSeMaFacadeIf& coSeMa)
{
    configuration_->setConfigurationList_S_0_1050_SE6(*idnList_);
    configuration_->setConnectionConfiguration_S_0_1050_SE1(ConnectionSetup, ConnectionSetupMask);
    if (type_ == ConnectionPartnerType::Producer) {
        configuration_->setConnectionConfigurationForProducer_S_0_1050_SE1();
    } else {
        configuration_->setConnectionConfigurationForConsumer_S_0_1050_SE1();
    }
    // An end that configureConnection has not reached yet is configured under number 0.
    const std::uint32_t number = connection_ != nullptr ? connection_->getConnectionNumber() : 0u;
    // The master's end is configured without an address, so it leaves before the device is used.
    if (isSercosMaster()) {
        instance_ = coSeMa.configureMasterPartner(configuration_, number);
        return;
    }
    DeviceAPI::BusAspectIf* device = getDevice();
    std::uint32_t address = 0;
    if (establisher_.isSercosPhysicalSlaveConnected()) {
        address = device->getTopologicalAddress().getAsUint32();
        ZV_TRACE_INFO(SercosTrace) << "Activating connection: connected slave with topo: " << address;
    } else {
        // Without a connected slave there is no detected position to use, so the configured
        // address takes its place.
        address = device->getConfiguredTopologicalAddress().getAsUint32();
        ZV_TRACE_INFO(SercosTrace) << "Activating connection: slave with configured topo: " << address;
    }
    instance_ = coSeMa.configureSlavePartner(configuration_, number, address);
}

void ConnectionPartner::registerConnectionDataBuffersToMdtTelegrams(CoSeMa::CoSeMaFacadeIf& coSeMa)
{
    if (connection_ == nullptr) {
        throw ConnectionsException_ConnectionNotFound("Registering the MDT buffer of a partner without connection");
    }
    // The length is read from the hardware manager's connection object, not from the IDN list, so
    // that object must exist by now.
    coSeMa.registerMdtBuffer(connection_->getConnectionNumber(), buffer_->getConnectionControlRef(),
                             connection_->getCoSeMaConnection()->getConnectionLength_S_0_1050_SE5());
}

void ConnectionPartner::registerConnectionDataBuffersToAtTelegrams(CoSeMa::CoSeMaFacadeIf& coSeMa)
{
    if (connection_ == nullptr) {
        throw ConnectionsException_ConnectionNotFound("Registering the AT buffer of a partner without connection");
    }
    coSeMa.registerAtBuffer(connection_->getConnectionNumber(), buffer_->getConnectionControlRef(),
                            connection_->getCoSeMaConnection()->getConnectionLength_S_0_1050_SE5());
}

// Blocks the caller until the slave answers. The establisher must name a device, as it is used
// unchecked. A failed read and a wrong length throw different exception types.
void ConnectionPartner::checkConfiguredLength()
{
    Sercos::IDN lengthIdn;
    lengthIdn.init('S', 0, ConnectionConfigurationNumber, instance_, ConnectionLengthElement);
    DeviceAPI::BusAspectIf* device = getDevice();
    std::uint16_t read = 0;
    const DeviceAPI::DeviceApiResult::Type result = device->readAsyncDataBlocking(
        lengthIdn.getIdnNumber(), DeviceAPI::BusParameterElement::OperationData, &read, sizeof(read));
    if (result != 0) {
        ZV_TRACE_ERROR(SercosTrace) << "ConnectionPartner: cross communication service channel access for length "
                                       "check failed";
        throw DeviceAPI::DeviceApiException_FatalException("Failing reading length of configured cyclic data");
    }
    const std::uint32_t expected = idnList_->getTotalDataLength();
    // The slave's length counts two bytes more than the IDN list's data, and both sides are
    // rounded up to whole words. With 5 data bytes the left side is 8 / 2 = 4; a read of 7 or 8
    // also gives 4 and passes, while 6 gives 3 and throws.
    if ((expected + 3u) / 2u == (static_cast<std::uint32_t>(read) + 1u) / 2u) {
        ZV_TRACE_ERROR(SercosTrace) << static_cast<const void*>(device)
                                    << "ConnectionPartner: Communication length (shorts) valid, read " << read
                                    << " expected " << (expected + 2u);
        return;
    }
    ZV_TRACE_ERROR(SercosTrace) << static_cast<const void*>(device)
                                << "ConnectionPartner: Communication length (shorts) invalid, read " << read
                                << " expected " << (expected + 2u);
    throw ConnectionException_InvalidLength("Communication length invalid");
}

} // namespace Sercos::Master
