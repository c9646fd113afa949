#pragma once

// The runtime's IO manager as components see it, with the records of the IO configuration
// that it hands to IO drivers: connectors (a device or module of the configuration), their
// parameters, and the maps that bind parameters to IEC addresses.

#include "Runtime/CmpItf.hpp"
#include "Runtime/RtsTypes.hpp"

#include <cstdint>

struct tagIoConfigConnector;

// One parameter of a connector. pValue points at its value, wSize bits long (a string
// parameter's value need not be terminated within them).
struct tagIoConfigParameter {
    std::uint32_t dwParameterId = 0;
    void* pValue = nullptr;
    std::uint16_t wType = 0;
    std::uint16_t wSize = 0; // bits
    std::uint32_t dwFlags = 0;
    std::uintptr_t dwDriverSpecific = 0;
};

// One device or module of the IO configuration. The driver that claimed it is hIoDrv;
// dwFlags carries its diagnosis flags.
struct tagIoConfigConnector {
    std::uint16_t wType = 0;
    std::uint16_t wOptions = 0;
    std::uint32_t dwFlags = 0;
    RTS_HANDLE hIoDrv = nullptr;
    int nCountParameter = 0;
    tagIoConfigParameter* pParameterList = nullptr;
    tagIoConfigConnector* pFather = nullptr;
};

// One channel: wSize bits of a parameter's value at a bit offset, bound to an IEC address
// at a bit offset.
struct tagIoConfigChannelMap {
    tagIoConfigParameter* pParameter = nullptr;
    void* pbyIecAddress = nullptr;
    std::uint16_t wParameterBitOffset = 0;
    std::uint16_t wIecAddressBitOffset = 0;
    std::uint16_t wSize = 0; // bits
    std::uint16_t wBaseTypeInfo = 0;
};

// The channels of one connector that an IEC task reads or writes.
struct tagIoConfigConnectorMap {
    tagIoConfigConnector* pConnector = nullptr;
    std::uint32_t dwIoMgrSpecific = 0;
    int nNumOfChannels = 0;
    tagIoConfigChannelMap* pChannelMapList = nullptr;
};

// The connector maps of one IEC task, for a driver's mapping update.
struct tagIoConfigTaskMap {
    std::uint32_t dwTaskId = 0;
    std::uint16_t wType = 0;
    std::uint16_t wNumOfConnectorMap = 0;
    tagIoConfigConnectorMap* pConnectorMapList = nullptr;
};

namespace Runtime {

// Connector types and flags the components use.
constexpr std::uint16_t ConnectorTypeParentBus = 0x100;
constexpr std::uint32_t DiagnosisAvailable = 0x200;
constexpr std::uint32_t DiagnosisConnectorFlags = 0xF0;
constexpr std::uint32_t DriverPropertiesClaimed = 0x41;

} // namespace Runtime

class ICmpIoMgr {
public:
    virtual ~ICmpIoMgr() = default;

    // The configured connectors (one array) and their count; 2 without arguments, 1 when
    // nothing is configured (the list is then null).
    virtual RTS_RESULT IoMgrGetConnectorList(tagIoConfigConnector** ppConnectorList, int* pnCount) = 0;
    // The first connector of that type among the count connectors from pList on; null when
    // there is none.
    virtual tagIoConfigConnector* IoMgrConfigGetFirstConnector(tagIoConfigConnector* pList, int nCount,
                                                               std::uint16_t wType) = 0;
    // The next connector of that type after pCurrent, which lies in the list.
    virtual tagIoConfigConnector* IoMgrConfigGetNextConnector(tagIoConfigConnector* pList, int nCount,
                                                              tagIoConfigConnector* pCurrent,
                                                              std::uint16_t wType) = 0;
    virtual tagIoConfigConnector* IoMgrConfigGetParentConnector(tagIoConfigConnector* pConnector) = 0;
    // The connector's parameter of that id, or null.
    virtual tagIoConfigParameter* IoMgrConfigGetParameter(tagIoConfigConnector* pConnector,
                                                          std::uint32_t dwParameterId) = 0;
    // The address of the parameter's value; the result receives 0, or 2 for a null
    // parameter or one without value.
    virtual void* IoMgrConfigGetParameterValuePointer(tagIoConfigParameter* pParameter, RTS_RESULT* pResult) = 0;
    // The value as characters, at most the parameter's size long (not necessarily
    // terminated); *pnLength receives that bound in bytes.
    virtual const char* IoMgrConfigGetParameterValueString(tagIoConfigParameter* pParameter, std::uint32_t* pnLength,
                                                           RTS_RESULT* pResult) = 0;

    // Copies the channel's bits from the driver's address (the parameter's value) to the
    // channel's IEC address, or back.
    virtual RTS_RESULT IoMgrCopyInput(tagIoConfigChannelMap* pChannel, void* pDriverAddress) = 0;
    virtual RTS_RESULT IoMgrCopyOutput(tagIoConfigChannelMap* pChannel, void* pDriverAddress) = 0;

    virtual RTS_RESULT IoMgrConfigSetDriverHandle(tagIoConfigConnector* pConnector, RTS_HANDLE hIoDrv) = 0;
    virtual RTS_RESULT IoMgrSetDriverProperties(IBase* pIoDrv, std::uint32_t dwProperties) = 0;
    virtual RTS_RESULT IoMgrConfigSetDiagnosis(tagIoConfigConnector* pConnector, std::uint32_t dwFlags) = 0;
    virtual RTS_RESULT IoMgrConfigResetDiagnosis(tagIoConfigConnector* pConnector, std::uint32_t dwFlags) = 0;

    virtual RTS_RESULT IoMgrRegisterInstance(IBase* pIoDrv, std::uintptr_t reserved) = 0;
    virtual RTS_RESULT IoMgrUnregisterInstance(IBase* pIoDrv) = 0;
};
