#pragma once

// The one table of named IDNs: X(name, type letter, parameter number, structure instance,
// structure element). Standard parameters carry their numbers from the Sercos III
// catalogue (S-0); parameters that are no standard parameter have numbers of our own in
// the product-specific range (P-0-3xxx); P-0-1500 and S-0-1507 are the safety
// parameters the system configures.

#define ZV_SERCOS_IDN_CATALOGUE(X)                                   \
    /* Diagnosis */                                                  \
    X(Class1Diagnostic, 'S', 11, 0, 0)                               \
    X(Class2Diagnostic, 'S', 12, 0, 0)                               \
    X(DiagnosticMessage, 'S', 95, 0, 0)                              \
    X(ResetClass1Diagnostic, 'S', 99, 0, 0)                          \
    X(DiagnosticNumber, 'S', 390, 0, 0)                              \
    X(DiagnosticTrace, 'S', 1303, 0, 0)                              \
    X(DiagnosticTraceConfiguration, 'S', 1303, 0, 1)                 \
    X(DiagnosticTraceControl, 'S', 1303, 0, 2)                       \
    X(DiagnosticTraceState, 'S', 1303, 0, 3)                         \
    X(DiagnosticTraceBufferNo1, 'S', 1303, 0, 10)                    \
    X(DiagnosticTraceBufferNo2, 'S', 1303, 0, 11)                    \
    X(DiagnosticTraceBufferNo3, 'S', 1303, 0, 12)                    \
    /* Parameter lists, storage and access */                        \
    X(IDNListOfAllOperationData, 'S', 17, 0, 0)                      \
    X(IDNListOfAllProcedureCommands, 'S', 25, 0, 0)                  \
    X(ListOfConfigurableAtData, 'S', 187, 0, 0)                      \
    X(ListOfConfigurableMdtData, 'S', 188, 0, 0)                     \
    X(IDNListOfAllBackupOperationData, 'S', 192, 0, 0)               \
    X(LoadDefaultsProcedureCommand, 'S', 262, 0, 0)                  \
    X(LoadWorkingMemoryProcedureCommand, 'S', 263, 0, 0)             \
    X(BackupWorkingMemoryProcedureCommand, 'S', 264, 0, 0)           \
    X(LanguageSelection, 'S', 265, 0, 0)                             \
    X(ListOfAvailableLanguages, 'S', 266, 0, 0)                      \
    X(Password, 'S', 267, 0, 0)                                      \
    X(StorageMode, 'S', 269, 0, 0)                                   \
    X(IDNListOfSelectedBackupOperationData, 'S', 270, 0, 0)          \
    X(IDNListOfPasswordProtectedData, 'S', 279, 0, 0)                \
    X(SelectivelyBackupWorkingMemoryProcedureCommand, 'S', 293, 0, 0) \
    X(ParameterChecksum, 'P', 3001, 0, 0)                            \
    X(IDNListOfChecksumParameter, 'P', 3002, 0, 0)                   \
    X(ChecksumForBackupOperationData, 'P', 3003, 0, 0)               \
    X(IDNListOfOperationDataChangedFromDefault, 'P', 3004, 0, 0)     \
    /* Communication */                                              \
    X(ListOfScpClassesAndVersion, 'S', 1000, 0, 0)                   \
    X(MinimumCycleTime, 'S', 1001, 0, 0)                             \
    X(CommunicationCycleTime, 'S', 1002, 0, 0)                       \
    X(AllowedMstLosses, 'S', 1003, 0, 0)                             \
    X(UcTransmissionTime, 'S', 1017, 0, 0)                           \
    X(MacAddress, 'S', 1019, 0, 0)                                   \
    X(IDNIpAddress, 'S', 1020, 0, 0)                                 \
    X(SubnetMask, 'S', 1021, 0, 0)                                   \
    X(Gateway, 'S', 1022, 0, 0)                                      \
    X(RequestedMtu, 'S', 1027, 0, 1)                                 \
    X(EffectiveMtu, 'S', 1027, 0, 2)                                 \
    X(SercosAddressParameter, 'S', 1040, 0, 0)                       \
    X(DeviceControl, 'S', 1044, 0, 0)                                \
    X(DeviceStatus, 'S', 1045, 0, 0)                                 \
    X(ActivateNetworkSettings, 'S', 1048, 0, 0)                      \
    X(SercosConnection, 'S', 1050, 0, 0)                             \
    X(CurrentIpAddress, 'P', 3010, 0, 0)                             \
    X(CurrentSubnetMask, 'P', 3011, 0, 0)                            \
    X(CurrentGateway, 'P', 3012, 0, 0)                               \
    X(Hostname, 'P', 3013, 0, 0)                                     \
    X(CurrentHostname, 'P', 3014, 0, 0)                              \
    /* Identification (electronic label and resource structure) */   \
    X(ElectronicLabel, 'S', 1300, 0, 0)                              \
    X(DeviceComponentName, 'S', 1300, 0, 1)                          \
    X(VendorName, 'S', 1300, 0, 2)                                   \
    X(VendorCode, 'S', 1300, 0, 3)                                   \
    X(DeviceName, 'S', 1300, 0, 4)                                   \
    X(VendorDeviceID, 'S', 1300, 0, 5)                               \
    X(ConnectedToSubDevice, 'S', 1300, 0, 6)                         \
    X(FunctionRevision, 'S', 1300, 0, 7)                             \
    X(HardwareRevision, 'S', 1300, 0, 8)                             \
    X(SoftwareRevision, 'S', 1300, 0, 9)                             \
    X(FirmwareLoaderRevision, 'S', 1300, 0, 10)                      \
    X(OrderNumber, 'S', 1300, 0, 11)                                 \
    X(SerialNumber, 'S', 1300, 0, 12)                                \
    X(ManufacturingDate, 'S', 1300, 0, 13)                           \
    X(QADate, 'S', 1300, 0, 14)                                      \
    X(OperationalHours, 'S', 1300, 0, 20)                            \
    X(ServiceDate, 'S', 1300, 0, 21)                                 \
    X(CalibrationDate, 'S', 1300, 0, 22)                             \
    X(CalibrationDueDate, 'S', 1300, 0, 23)                          \
    X(ListOfGDPClassesAndVersion, 'S', 1301, 0, 0)                   \
    X(ResourceStructuresOfSubDevice, 'S', 1302, 0, 0)                \
    X(FSPTypeAndVersion, 'S', 1302, 0, 1)                            \
    X(FunctionGroups, 'S', 1302, 0, 2)                               \
    X(ApplicationType, 'S', 1302, 0, 3)                              \
    /* Drive */                                                      \
    X(SetVel, 'S', 36, 0, 0)                                         \
    X(ActVel, 'S', 40, 0, 0)                                         \
    X(SetPos, 'S', 47, 0, 0)                                         \
    X(ActPos, 'S', 51, 0, 0)                                         \
    X(SetTorque, 'S', 80, 0, 0)                                      \
    X(ActTorque, 'S', 84, 0, 0)                                      \
    X(ContinuousStallCurrent, 'S', 111, 0, 0)                        \
    X(DriveControl, 'S', 134, 0, 0)                                  \
    X(DriveStatus, 'S', 135, 0, 0)                                   \
    X(HomingStart, 'S', 148, 0, 0)                                   \
    X(CtrlIMax, 'P', 3020, 0, 0)                                     \
    X(PositionDiffLoad, 'P', 3021, 0, 0)                             \
    X(Vt64SHomingSetPosition, 'P', 3022, 0, 0)                       \
    /* Input/output device */                                        \
    X(IoInputData, 'P', 3100, 0, 0)                                  \
    X(IoOutputData, 'P', 3101, 0, 0)                                 \
    /* Safety */                                                     \
    X(SafetyConfiguration, 'S', 1507, 0, 0)                          \
    X(SafeLoggerConfiguration, 'P', 1500, 0, 0)
