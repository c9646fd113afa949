#pragma once

// The stand-in of the runtime's IO manager: the IO configuration that the host or a test
// sets (connectors with their type, parent and parameters), the registered IO drivers and
// their properties, and the copies between driver areas and IEC addresses.

#include "Runtime/CmpIoMgr.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace Runtime {

// An IO configuration as it is written down: connectors in list order, each with its
// parameters. Indices name connectors.
class IoConfiguration {
public:
    struct Parameter {
        std::uint32_t id = 0;
        std::vector<std::uint8_t> value;
    };
    struct Connector {
        std::uint16_t type = 0;
        std::optional<std::size_t> parent;
        std::vector<Parameter> parameters;
    };

    // The new connector's index; a parent must be an earlier connector.
    std::size_t addConnector(std::uint16_t type, std::optional<std::size_t> parent = std::nullopt);
    // A parameter of `size` bytes (its size in bits is 8 x size); the value is copied.
    void addParameter(std::size_t connector, std::uint32_t id, const void* value, std::size_t size);
    void addIntParameter(std::size_t connector, std::uint32_t id, std::uint32_t value, std::size_t size = 4);
    // A text parameter of fieldSize bytes: the text, zero-padded. A text as long as the
    // field is not terminated; a longer one is cut.
    void addStringParameter(std::size_t connector, std::uint32_t id, std::string_view text, std::size_t fieldSize);

    const std::vector<Connector>& connectors() const { return connectors_; }

private:
    std::vector<Connector> connectors_;
};

class IoManager final : public ICmpIoMgr {
public:
    IoManager() = default;
    IoManager(const IoManager&) = delete;
    IoManager& operator=(const IoManager&) = delete;
    ~IoManager() override = default;

    // Replaces the configuration; earlier connector and parameter pointers are void.
    void configure(const IoConfiguration& configuration);
    void clearConfiguration();

    // The configured connector of that index, and its parameter of that id (null if none).
    tagIoConfigConnector* connector(std::size_t index);
    tagIoConfigParameter* parameter(std::size_t connector, std::uint32_t id);
    std::size_t connectorCount() const { return connectors_.size(); }

    bool isRegistered(IBase* pIoDrv) const;
    std::size_t registeredCount() const;
    // The properties last set for that driver; 0 when none were.
    std::uint32_t driverProperties(IBase* pIoDrv) const;

    RTS_RESULT IoMgrGetConnectorList(tagIoConfigConnector** ppConnectorList, int* pnCount) override;
    tagIoConfigConnector* IoMgrConfigGetFirstConnector(tagIoConfigConnector* pList, int nCount,
                                                       std::uint16_t wType) override;
    tagIoConfigConnector* IoMgrConfigGetNextConnector(tagIoConfigConnector* pList, int nCount,
                                                      tagIoConfigConnector* pCurrent, std::uint16_t wType) override;
    tagIoConfigConnector* IoMgrConfigGetParentConnector(tagIoConfigConnector* pConnector) override;
    tagIoConfigParameter* IoMgrConfigGetParameter(tagIoConfigConnector* pConnector,
                                                  std::uint32_t dwParameterId) override;
    void* IoMgrConfigGetParameterValuePointer(tagIoConfigParameter* pParameter, RTS_RESULT* pResult) override;
    const char* IoMgrConfigGetParameterValueString(tagIoConfigParameter* pParameter, std::uint32_t* pnLength,
                                                   RTS_RESULT* pResult) override;
    RTS_RESULT IoMgrCopyInput(tagIoConfigChannelMap* pChannel, void* pDriverAddress) override;
    RTS_RESULT IoMgrCopyOutput(tagIoConfigChannelMap* pChannel, void* pDriverAddress) override;
    RTS_RESULT IoMgrConfigSetDriverHandle(tagIoConfigConnector* pConnector, RTS_HANDLE hIoDrv) override;
    RTS_RESULT IoMgrSetDriverProperties(IBase* pIoDrv, std::uint32_t dwProperties) override;
    RTS_RESULT IoMgrConfigSetDiagnosis(tagIoConfigConnector* pConnector, std::uint32_t dwFlags) override;
    RTS_RESULT IoMgrConfigResetDiagnosis(tagIoConfigConnector* pConnector, std::uint32_t dwFlags) override;
    // 2 for a null driver; registering a registered driver again is 0 and changes nothing.
    RTS_RESULT IoMgrRegisterInstance(IBase* pIoDrv, std::uintptr_t reserved) override;
    // 2 for a driver that is not registered.
    RTS_RESULT IoMgrUnregisterInstance(IBase* pIoDrv) override;

    // What the IO manager does after a download: every registered driver, in the order of
    // registration, is handed the configured connector list to claim its connectors. The
    // number of drivers asked.
    std::size_t updateConfiguration();

    // Copies `bits` bits from source at sourceBit to target at targetBit.
    static void copyBits(const void* source, std::size_t sourceBit, void* target, std::size_t targetBit,
                         std::size_t bits) noexcept;

private:
    std::vector<tagIoConfigConnector> connectors_;
    std::vector<std::vector<tagIoConfigParameter>> parameters_;
    std::deque<std::vector<std::uint8_t>> values_;

    mutable std::mutex driversMutex_;
    std::set<IBase*> drivers_;
    std::vector<IBase*> registrationOrder_;
    std::map<IBase*, std::uint32_t> properties_;
};

} // namespace Runtime
