#pragma once

// An IO driver as the runtime's IO manager calls it: ICmpIoDrv (interface id 0x10) and its
// parameter access ICmpIoDrvParameter (0x23), and the driver's description tagIoDrvInfo.

#include "Runtime/CmpIoMgr.hpp"
#include "Runtime/CmpItf.hpp"

#include <cstddef>
#include <cstdint>

// What a driver instance tells the IO manager about itself.
struct tagIoDrvInfo {
    std::uint16_t wId = 0; // instance number
    std::uint16_t wIoDrvFlags = 0;
    void* pIoArea = nullptr;
    char szDriverName[32] = {};
    char szVendorName[32] = {};
    char szDeviceName[32] = {};
    char szFirmwareVersion[64] = {};
    std::uint32_t dwVersion = 0;
    tagIoConfigConnector* pConnector = nullptr;
};

class ICmpIoDrv : public IBase {
public:
    // Fills the instance's description for the object pBase; returns the driver's handle.
    virtual RTS_HANDLE IIoDrvCreate(IBase* pBase, CLASSID classId, int iId, RTS_RESULT* pResult) = 0;
    virtual RTS_RESULT IIoDrvDelete(RTS_HANDLE hIoDrv) = 0;
    virtual RTS_RESULT IIoDrvGetInfo(tagIoDrvInfo** ppInfo) = 0;
    virtual RTS_RESULT IIoDrvGetModuleDiagnosis(tagIoConfigConnector* pConnector) = 0;
    virtual RTS_RESULT IIoDrvIdentify(tagIoConfigConnector* pConnector) = 0;
    virtual RTS_RESULT IIoDrvReadInputs(tagIoConfigConnectorMap* pConnectorMapList, int nCount) = 0;
    virtual RTS_RESULT IIoDrvScanModules(tagIoConfigConnector* pConnector, tagIoConfigConnector** ppConnectorList,
                                         int* pnCount) = 0;
    virtual RTS_RESULT IIoDrvStartBusCycle(tagIoConfigConnector* pConnector) = 0;
    virtual RTS_RESULT IIoDrvUpdateConfiguration(tagIoConfigConnector* pConnectorList, int nCount) = 0;
    virtual RTS_RESULT IIoDrvUpdateMapping(tagIoConfigTaskMap* pTaskMapList, int nCount) = 0;
    virtual RTS_RESULT IIoDrvWatchdogTrigger(tagIoConfigConnector* pConnector) = 0;
    virtual RTS_RESULT IIoDrvWriteOutputs(tagIoConfigConnectorMap* pConnectorMapList, int nCount) = 0;
};

class ICmpIoDrvParameter : public IBase {
public:
    virtual RTS_RESULT IIoDrvReadParameter(tagIoConfigConnector* pConnector, tagIoConfigParameter* pParameter,
                                           void* pData, std::uint32_t dwBitSize, std::uint32_t dwBitOffset) = 0;
    virtual RTS_RESULT IIoDrvWriteParameter(tagIoConfigConnector* pConnector, tagIoConfigParameter* pParameter,
                                            void* pData, std::uint32_t dwBitSize, std::uint32_t dwBitOffset) = 0;
};
