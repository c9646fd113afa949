#pragma once

// One end of a connection: the establisher that owns it, its IDN list (its S-0-1050
// configuration list), its role, the hardware manager's configuration of it and its
// telegram buffer.

#include "Sercos/ConnectionTelegramDataBuffer.hpp"
#include "Sercos/Master/ConnectionPartnerType.hpp"
#include "SercosHw/CoSeMaConnectionConfiguration.hpp"

#include <cstdint>

namespace DeviceAPI {
class BusAspectIf;
}
namespace Sercos {
class ConnectionConfigurationIDNList;
}

namespace Sercos::Master {

namespace CoSeMa {
class CoSeMaFacadeIf;
}
class Connection;
class ConnectionEstablisher;
class SercosMasterFacadeIf;
class SercosPhysicalSlaveCompleteIf;

class ConnectionPartner {
public:
    ConnectionPartner(ConnectionEstablisher& establisher, ConnectionPartnerType::Type type,
                      SercosMasterFacadeIf& master);
    virtual ~ConnectionPartner();
    ConnectionPartner(const ConnectionPartner&) = delete;
    ConnectionPartner& operator=(const ConnectionPartner&) = delete;

    virtual void configureConnection(Connection& connection) { connection_ = &connection; }
    // Configures this end in the hardware manager and keeps the instance it returns.
    virtual void activateInCoSeMa(CoSeMa::CoSeMaFacadeIf& coSeMa);
    virtual void registerConnectionDataBuffersToMdtTelegrams(CoSeMa::CoSeMaFacadeIf& coSeMa);
    virtual void registerConnectionDataBuffersToAtTelegrams(CoSeMa::CoSeMaFacadeIf& coSeMa);
    // Reads S-0-1050.<instance>.5 from this end's slave and compares it in words.
    virtual void checkConfiguredLength();
    virtual CoSeMa::CoSeMaConnectionConfiguration* getConfiguration() const { return configuration_; }
    virtual Sercos::ConnectionConfigurationIDNList* getConnectionIdnList() const { return idnList_; }
    virtual DeviceAPI::BusAspectIf* getDevice() const;
    virtual SercosPhysicalSlaveCompleteIf* getConnectedSercosPhysicalSlave() const;
    virtual bool isSercosPhysicalSlaveConnected() const;
    virtual ConnectionEstablisher& getEstablisher() const { return establisher_; }
    virtual bool isSercosMaster() const;
    virtual Sercos::ConnectionTelegramDataBuffer* getConnectionTelegramDataBuffer() const { return buffer_; }
    virtual Connection* getConnection() const { return connection_; }
    virtual ConnectionPartnerType::Type getConnectionPartnerType() const { return type_; }

    std::uint32_t getInstance() const { return instance_; }

private:
    ConnectionEstablisher& establisher_;
    Sercos::ConnectionConfigurationIDNList* idnList_;
    ConnectionPartnerType::Type type_;
    Connection* connection_ = nullptr;
    CoSeMa::CoSeMaConnectionConfiguration* configuration_ = nullptr;
    Sercos::ConnectionTelegramDataBuffer* buffer_ = nullptr;
    std::uint32_t instance_ = 0;
};

} // namespace Sercos::Master
