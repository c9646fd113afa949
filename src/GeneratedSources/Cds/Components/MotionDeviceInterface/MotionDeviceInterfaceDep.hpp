#pragma once

// The parameter records of the device interface component's externals and of the device
// and drive externals of the Sercos hard-master component, as the IEC library lays them
// out: natural alignment, the fields in the library's order and widths, the result a field
// like any other. STRING(80) fields are 81 bytes, STRING(20) fields 21. An address the
// library passes as a 32-bit word is a native pointer here, so such a record keeps its
// field order but not its offsets.

#include "GeneratedSources/Cds/Components/IecTypes.hpp"
#include "Util/EventIdentifier.hpp"

#include <cstddef>
#include <cstdint>

struct tagfc_createbusdeviceandreturnhandle_struct {
    std::int32_t result;
    // Receives the new bus device's handle.
    std::uint32_t deviceHandle;
};
static_assert(offsetof(tagfc_createbusdeviceandreturnhandle_struct, result) == 0);
static_assert(offsetof(tagfc_createbusdeviceandreturnhandle_struct, deviceHandle) == 4);

struct tagfc_markfordeletion_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_markfordeletion_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_markfordeletion_struct, result) == 4);

struct tagfc_markstaticbusdrivefordeletion_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_markstaticbusdrivefordeletion_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_markstaticbusdrivefordeletion_struct, result) == 4);

struct tagfc_getname_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // The device's name, text of at most 80 characters.
    char name[81];
};
static_assert(offsetof(tagfc_getname_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_getname_struct, result) == 4);
static_assert(offsetof(tagfc_getname_struct, name) == 8);

struct tagfc_setname_struct {
    std::uint32_t deviceHandle;
    // New name of the device, text of at most 80 characters.
    char name[81];
    std::int32_t result;
};
static_assert(offsetof(tagfc_setname_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_setname_struct, name) == 4);
static_assert(offsetof(tagfc_setname_struct, result) == 88);

struct tagfc_setdiagnosticcomponentid_struct {
    std::uint32_t deviceHandle;
    std::uint32_t componentId;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setdiagnosticcomponentid_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_setdiagnosticcomponentid_struct, componentId) == 4);
static_assert(offsetof(tagfc_setdiagnosticcomponentid_struct, result) == 8);

struct tagfc_setdesiredworkingmode_struct {
    std::uint32_t deviceHandle;
    std::uint16_t workingMode;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setdesiredworkingmode_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_setdesiredworkingmode_struct, workingMode) == 4);
static_assert(offsetof(tagfc_setdesiredworkingmode_struct, result) == 8);

struct tagfc_getdesiredworkingmode_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint16_t workingMode;
};
static_assert(offsetof(tagfc_getdesiredworkingmode_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_getdesiredworkingmode_struct, result) == 4);
static_assert(offsetof(tagfc_getdesiredworkingmode_struct, workingMode) == 8);

struct tagfc_getcurrentworkingmode_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint16_t workingMode;
};
static_assert(offsetof(tagfc_getcurrentworkingmode_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_getcurrentworkingmode_struct, result) == 4);
static_assert(offsetof(tagfc_getcurrentworkingmode_struct, workingMode) == 8);

struct tagfc_devicegetcommunicationstate_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // 0: the device communicates in phase 4; 1: the bus is in phase 0 to 3; 2 and 3: a
    // communication failure (2 also while the bus is in its error phase); 4: init or NRT phase, or
    // no communication phase (also after a failed call).
    std::uint16_t communicationState;
};
static_assert(offsetof(tagfc_devicegetcommunicationstate_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_devicegetcommunicationstate_struct, result) == 4);
static_assert(offsetof(tagfc_devicegetcommunicationstate_struct, communicationState) == 8);

struct tagfc_busdevicegetconfiguredtopologicaladdress_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Topological address the device is configured for: its slave's position on the ring, 1 for the
    // first.
    std::uint32_t topologicalAddress;
};
static_assert(offsetof(tagfc_busdevicegetconfiguredtopologicaladdress_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegetconfiguredtopologicaladdress_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegetconfiguredtopologicaladdress_struct, topologicalAddress) == 8);

struct tagfc_busdevicegettopologicaladdress_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Topological address of the slave the device is bound to: its position on the ring, 1 for the
    // first.
    std::uint32_t topologicalAddress;
};
static_assert(offsetof(tagfc_busdevicegettopologicaladdress_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegettopologicaladdress_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegettopologicaladdress_struct, topologicalAddress) == 8);

struct tagfc_busdevicesetconfiguredtopologicaladdress_struct {
    std::uint32_t deviceHandle;
    std::uint32_t topologicalAddress;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdevicesetconfiguredtopologicaladdress_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicesetconfiguredtopologicaladdress_struct, topologicalAddress) == 4);
static_assert(offsetof(tagfc_busdevicesetconfiguredtopologicaladdress_struct, result) == 8);

struct tagfc_busdevicegetconfiguredbusspecificdeviceaddress16bit_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Sercos address the device is configured for.
    std::uint16_t busSpecificAddress;
};
static_assert(offsetof(tagfc_busdevicegetconfiguredbusspecificdeviceaddress16bit_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegetconfiguredbusspecificdeviceaddress16bit_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegetconfiguredbusspecificdeviceaddress16bit_struct, busSpecificAddress) == 8);

struct tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Sercos address of the slave the device is bound to.
    std::uint16_t busSpecificAddress;
};
static_assert(offsetof(tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct, busSpecificAddress) == 8);

struct tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct {
    std::uint32_t deviceHandle;
    // Sercos address the device is to be matched by.
    std::uint16_t busSpecificAddress;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct, busSpecificAddress) == 4);
static_assert(offsetof(tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct, result) == 8);

struct tagfc_busdevicesetidentificationmode_struct {
    std::uint32_t deviceHandle;
    std::uint16_t identificationMode;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdevicesetidentificationmode_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicesetidentificationmode_struct, identificationMode) == 4);
static_assert(offsetof(tagfc_busdevicesetidentificationmode_struct, result) == 8);

struct tagfc_busdevicegetidentificationmode_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint16_t identificationMode;
};
static_assert(offsetof(tagfc_busdevicegetidentificationmode_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegetidentificationmode_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegetidentificationmode_struct, identificationMode) == 8);

struct tagfc_busdeviceswitchbusdeviceidentificationled_struct {
    std::uint32_t deviceHandle;
    ZvIecBool on;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdeviceswitchbusdeviceidentificationled_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdeviceswitchbusdeviceidentificationled_struct, on) == 4);
static_assert(offsetof(tagfc_busdeviceswitchbusdeviceidentificationled_struct, result) == 8);

struct tagfc_busdevicegetphysicalconnectionstate_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // 0: the device is bound to its physical slave; 1: it is not.
    std::uint16_t connectionState;
};
static_assert(offsetof(tagfc_busdevicegetphysicalconnectionstate_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegetphysicalconnectionstate_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegetphysicalconnectionstate_struct, connectionState) == 8);

// Also what clears a slave the master lost (its valid bit missing in two telegrams) while the bus
// stayed up: until then the lost slave counts as its drive's error, and an axis on it stays in
// ErrorStop with 34 (an axis reset alone does not clear it). A slave still missing is lost again
// at once.
struct tagfc_busdeviceresetbusdevicediagnosis_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdeviceresetbusdevicediagnosis_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdeviceresetbusdevicediagnosis_struct, result) == 4);

struct tagfc_busdevicegetipaddress_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // The slave's IP address, dotted text; empty while the device has none (a slave without
    // an IP profile has none).
    char ipAddress[81];
    // The slave's net mask, dotted text.
    char netmask[81];
    // The slave's gateway, dotted text.
    char gateway[81];
};
static_assert(offsetof(tagfc_busdevicegetipaddress_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegetipaddress_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegetipaddress_struct, ipAddress) == 8);
static_assert(offsetof(tagfc_busdevicegetipaddress_struct, netmask) == 89);
static_assert(offsetof(tagfc_busdevicegetipaddress_struct, gateway) == 170);

struct tagfc_busdevicegetipconfigmode_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint32_t ipConfigMode;
};
static_assert(offsetof(tagfc_busdevicegetipconfigmode_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegetipconfigmode_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegetipconfigmode_struct, ipConfigMode) == 8);

struct tagfc_busdevicesetipconfigmode_struct {
    std::uint32_t deviceHandle;
    std::uint32_t ipConfigMode;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdevicesetipconfigmode_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicesetipconfigmode_struct, ipConfigMode) == 4);
static_assert(offsetof(tagfc_busdevicesetipconfigmode_struct, result) == 8);

struct tagfc_busdeviceclearmastercyclicconfiguration_struct {
    std::uint32_t deviceHandle;
    std::uint16_t communicationType;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdeviceclearmastercyclicconfiguration_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdeviceclearmastercyclicconfiguration_struct, communicationType) == 4);
static_assert(offsetof(tagfc_busdeviceclearmastercyclicconfiguration_struct, result) == 8);

struct tagfc_configurecyclicdataaddidn_struct {
    std::uint32_t deviceHandle;
    std::uint16_t communicationType;
    // IDN to add to the master's cyclic data, coded as a Sercos IDN (see idn of fc_readidndata).
    std::uint32_t idn;
    // Length of the IDN's data in the cyclic data, bytes.
    std::uint16_t length;
    std::int32_t result;
    // Byte offset of the IDN's data in the connection's cyclic data; for an IDN mapped already
    // (code -5) its position there; 0xFFFF after another failure.
    std::uint32_t dataPosition;
};
static_assert(offsetof(tagfc_configurecyclicdataaddidn_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_configurecyclicdataaddidn_struct, communicationType) == 4);
static_assert(offsetof(tagfc_configurecyclicdataaddidn_struct, idn) == 8);
static_assert(offsetof(tagfc_configurecyclicdataaddidn_struct, length) == 12);
static_assert(offsetof(tagfc_configurecyclicdataaddidn_struct, result) == 16);
static_assert(offsetof(tagfc_configurecyclicdataaddidn_struct, dataPosition) == 20);

// The mapped IDNs: 260 bytes.
struct tagfc_configurecyclicdatagetall_struct {
    std::uint32_t deviceHandle;
    std::uint16_t communicationType;
    std::int32_t result;
    // The IDNs mapped in the connection, as the master's list holds them (260 bytes); zero after a
    // failure.
    std::uint32_t idns[65];
};
static_assert(offsetof(tagfc_configurecyclicdatagetall_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_configurecyclicdatagetall_struct, communicationType) == 4);
static_assert(offsetof(tagfc_configurecyclicdatagetall_struct, result) == 8);
static_assert(offsetof(tagfc_configurecyclicdatagetall_struct, idns) == 12);

// The connection's data begins with its control word.
struct tagfc_getconnectiondataaddress_struct {
    std::uint32_t deviceHandle;
    std::uint16_t communicationType;
    std::int32_t result;
    // Receives the address of the connection's cyclic data, which begins with its control word.
    std::uint16_t* connectionData;
    // Size of the connection's cyclic data, bytes.
    std::uint32_t maxConnectionDataSize;
};
static_assert(offsetof(tagfc_getconnectiondataaddress_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_getconnectiondataaddress_struct, communicationType) == 4);
static_assert(offsetof(tagfc_getconnectiondataaddress_struct, result) == 8);

struct tagfc_slavegetcontrolword_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint16_t controlWord;
};
static_assert(offsetof(tagfc_slavegetcontrolword_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_slavegetcontrolword_struct, result) == 4);
static_assert(offsetof(tagfc_slavegetcontrolword_struct, controlWord) == 8);

struct tagfc_slavegetstatusword_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint16_t statusWord;
};
static_assert(offsetof(tagfc_slavegetstatusword_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_slavegetstatusword_struct, result) == 4);
static_assert(offsetof(tagfc_slavegetstatusword_struct, statusWord) == 8);

struct tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct {
    std::uint32_t deviceHandle;
    std::uint32_t parameterId;
    std::uint8_t element;
    std::uint16_t* buffer;
    std::uint16_t length;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct, parameterId) == 4);
static_assert(offsetof(tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct, element) == 8);

struct tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct {
    std::uint32_t deviceHandle;
    std::uint32_t parameterId;
    std::uint16_t* buffer;
    std::uint16_t length;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct, parameterId) == 4);

struct tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct {
    std::uint32_t deviceHandle;
    std::uint32_t parameterId;
    std::uint8_t element;
    // Address of the PLC's buffer the data is read into: filled in the call that fetches the
    // request's successful result, never before it nor without it.
    std::uint16_t* buffer;
    std::uint16_t length;
    std::int32_t result;
    // Receives the id of the queued request, for fc_busdevicereadasyncbuscommunicationresult.
    std::uint32_t requestId;
};
static_assert(offsetof(tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct, parameterId) == 4);
static_assert(offsetof(tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct, element) == 8);

struct tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct {
    std::uint32_t deviceHandle;
    std::uint32_t parameterId;
    // in: Address of the PLC's data to write.
    std::uint16_t* buffer;
    std::uint16_t length;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct, parameterId) == 4);

struct tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct {
    std::uint32_t deviceHandle;
    std::uint32_t parameterId;
    // in: Address of the PLC's data to write: taken in this call, never looked at again.
    std::uint16_t* buffer;
    std::uint16_t length;
    std::uint8_t element;
    std::int32_t result;
    // Receives the id of the queued request, for fc_busdevicereadasyncbuscommunicationresult.
    std::uint32_t requestId;
};
static_assert(offsetof(tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct, parameterId) == 4);

// Reaches the PLC's own requests alone: an id it was not handed (a blocking call's, the master's
// own) answers -309 and changes nothing, as the abort of one does. The requests placed through a
// device the PLC deletes are let go as they end, and so are those of a program that ended (a cold
// reset or a full download of the application whose IEC task placed them; another application's
// end leaves them). 298: not ended yet, ask again (also while the bus
// renews its slave list, for a moment). Requests the bus leaves behind as it goes below CP2
// answer -306, or are gone once it is back in CP2: ids go on across the phases, and one handed
// out before names no later request.
struct tagfc_busdevicereadasyncbuscommunicationresult_struct {
    std::uint32_t deviceHandle;
    std::uint32_t requestId;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdevicereadasyncbuscommunicationresult_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicereadasyncbuscommunicationresult_struct, requestId) == 4);
static_assert(offsetof(tagfc_busdevicereadasyncbuscommunicationresult_struct, result) == 8);

// The request ends with -301 and is let go as it ends, fetched or not:
// fc_busdevicereadasyncbuscommunicationresult answers -301 until then and -309 after. One that had
// ended already is let go at once, its result lost: the fetch answers -309, also in the cycle its
// answer came. While the bus builds its slave list anew on its way into CP2 the call waits until
// the list is back, and the abort is made then.
struct tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct {
    std::uint32_t deviceHandle;
    std::uint16_t requestId;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct, requestId) == 4);
static_assert(offsetof(tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct, result) == 8);

struct tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct {
    std::uint32_t deviceHandle;
    // IDN of the procedure command, coded as a Sercos IDN.
    std::uint32_t parameterId;
    // Longest time the call waits for the command to end, ms.
    std::uint32_t timeout;
    std::int32_t result;
};
static_assert(offsetof(tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct, parameterId) == 4);
static_assert(offsetof(tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct, timeout) == 8);
static_assert(offsetof(tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct, result) == 12);

struct tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct {
    std::uint32_t deviceHandle;
    // IDN of the procedure command, coded as a Sercos IDN.
    std::uint32_t parameterId;
    std::int32_t result;
    // Receives the id of the queued request, for fc_busdevicereadasyncbuscommunicationresult.
    std::uint32_t requestId;
};
static_assert(offsetof(tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct, parameterId) == 4);
static_assert(offsetof(tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct, result) == 8);
static_assert(offsetof(tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct, requestId) == 12);

struct tagfc_readprocedurecommandasyncstatusviahandle_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_readprocedurecommandasyncstatusviahandle_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_readprocedurecommandasyncstatusviahandle_struct, result) == 4);

struct tagfc_busdevicegettypeplate_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    char firmwareVersion[81];
    char hardwareVersion[81];
    char deviceSerialNumber[81];
    // Device name of the type plate.
    char deviceName[81];
    // Order number of the type plate.
    char orderNumber[81];
    // Firmware loader revision of the type plate.
    char firmwareLoaderRevision[81];
    std::uint16_t vendorCode;
    char vendorDeviceId[81];
    // Padding of the IEC layout, written 0.
    std::uint8_t gap;
    // Sercos address of the slave.
    std::uint16_t busSpecificAddress;
    char applicationType[81];
};
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, result) == 4);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, firmwareVersion) == 8);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, hardwareVersion) == 89);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, deviceSerialNumber) == 170);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, deviceName) == 251);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, orderNumber) == 332);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, firmwareLoaderRevision) == 413);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, vendorCode) == 494);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, vendorDeviceId) == 496);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, gap) == 577);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, busSpecificAddress) == 578);
static_assert(offsetof(tagfc_busdevicegettypeplate_struct, applicationType) == 580);

struct tagfc_getsafenodetypeplate_struct {
    std::uint32_t safeLogicHandle;
    std::uint16_t safetyAddress;
    std::int32_t result;
    char firmwareVersion[21];
    char hardwareVersion[21];
    char vendorDeviceId[21];
};
static_assert(offsetof(tagfc_getsafenodetypeplate_struct, safeLogicHandle) == 0);
static_assert(offsetof(tagfc_getsafenodetypeplate_struct, safetyAddress) == 4);
static_assert(offsetof(tagfc_getsafenodetypeplate_struct, result) == 8);
static_assert(offsetof(tagfc_getsafenodetypeplate_struct, firmwareVersion) == 12);
static_assert(offsetof(tagfc_getsafenodetypeplate_struct, hardwareVersion) == 33);
static_assert(offsetof(tagfc_getsafenodetypeplate_struct, vendorDeviceId) == 54);

struct tagfc_slavegetsafenodename_struct {
    // Topological address of the slave that carries the safe node: its position on the ring, 1 for
    // the first.
    std::uint16_t topologicalAddress;
    std::uint16_t safetyAddress;
    std::int32_t result;
    // The safe node's name, text of at most 80 characters.
    char name[81];
};
static_assert(offsetof(tagfc_slavegetsafenodename_struct, topologicalAddress) == 0);
static_assert(offsetof(tagfc_slavegetsafenodename_struct, safetyAddress) == 2);
static_assert(offsetof(tagfc_slavegetsafenodename_struct, result) == 4);
static_assert(offsetof(tagfc_slavegetsafenodename_struct, name) == 8);

struct tagfc_addsafenodetoslave_struct {
    // Handle of the slave's bus device, as fc_createbusdeviceandreturnhandle gives it.
    std::uint32_t deviceHandle;
    // Handle of the safety logic controller the node registers with, as
    // fc_safelogicsercosslavecreate gives it.
    std::uint32_t controllerValue;
    // Safe module index of the node on its slave, 1 to 255.
    std::uint8_t moduleIndex;
    // Safety domain number, 1 to 1024.
    std::uint16_t safetyDomainNumber;
    // Safety address of the node, 2 to 1024.
    std::uint16_t safetyAddress;
    // Length of the safe connection's input data, bytes, at most 1500.
    std::uint16_t connectionInputLength;
    // Length of the safe connection's output data, bytes, at most 1500.
    std::uint16_t connectionOutputLength;
    std::int32_t result;
};
static_assert(offsetof(tagfc_addsafenodetoslave_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_addsafenodetoslave_struct, controllerValue) == 4);
static_assert(offsetof(tagfc_addsafenodetoslave_struct, moduleIndex) == 8);
static_assert(offsetof(tagfc_addsafenodetoslave_struct, safetyDomainNumber) == 10);
static_assert(offsetof(tagfc_addsafenodetoslave_struct, safetyAddress) == 12);
static_assert(offsetof(tagfc_addsafenodetoslave_struct, connectionInputLength) == 14);
static_assert(offsetof(tagfc_addsafenodetoslave_struct, connectionOutputLength) == 16);
static_assert(offsetof(tagfc_addsafenodetoslave_struct, result) == 20);

struct tagfc_safelogicsercosslavecreate_struct {
    // Receives the safety logic controller's handle.
    std::uint32_t* safeLogicHandle;
    std::int32_t result;
};

struct tagfc_safelogicsercosslavehandleget_struct {
    std::uint32_t notRead;
    // Receives the safety logic controller's handle; 0 when there is none.
    std::uint32_t* safeLogicHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_safelogicsercosslavehandleget_struct, notRead) == 0);

struct tagfc_setfwversioncheck_struct {
    std::uint32_t safeLogicHandle;
    // TRUE: the safety logic controller checks its nodes' firmware versions; FALSE: it does not.
    ZvIecBool on;
    std::int16_t result;
};
static_assert(offsetof(tagfc_setfwversioncheck_struct, safeLogicHandle) == 0);
static_assert(offsetof(tagfc_setfwversioncheck_struct, on) == 4);
static_assert(offsetof(tagfc_setfwversioncheck_struct, result) == 6);

struct tagfc_motiondevicesetfilteraverageduration_struct {
    std::uint32_t deviceHandle;
    std::uint32_t averageDuration;
    std::int32_t result;
};
static_assert(offsetof(tagfc_motiondevicesetfilteraverageduration_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicesetfilteraverageduration_struct, averageDuration) == 4);
static_assert(offsetof(tagfc_motiondevicesetfilteraverageduration_struct, result) == 8);

struct tagfc_motiondevicegetfilteraverageduration_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint32_t averageDuration;
};
static_assert(offsetof(tagfc_motiondevicegetfilteraverageduration_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetfilteraverageduration_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetfilteraverageduration_struct, averageDuration) == 8);

struct tagfc_motiondevicesetdeadtimecompensationdelay_struct {
    std::uint32_t deviceHandle;
    double delayInMs;
    std::int32_t result;
};
static_assert(offsetof(tagfc_motiondevicesetdeadtimecompensationdelay_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicesetdeadtimecompensationdelay_struct, delayInMs) == 8);
static_assert(offsetof(tagfc_motiondevicesetdeadtimecompensationdelay_struct, result) == 16);

struct tagfc_motiondevicegetdeadtimecompensationdelay_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    double delayInMs;
};
static_assert(offsetof(tagfc_motiondevicegetdeadtimecompensationdelay_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetdeadtimecompensationdelay_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetdeadtimecompensationdelay_struct, delayInMs) == 8);

struct tagfc_createencoderfedbyeventandreturnhandle_struct {
    std::int32_t result;
    // Receives the new encoder's handle.
    std::uint32_t encoderHandle;
};
static_assert(offsetof(tagfc_createencoderfedbyeventandreturnhandle_struct, result) == 0);
static_assert(offsetof(tagfc_createencoderfedbyeventandreturnhandle_struct, encoderHandle) == 4);

// The event identifier block: the event id the call takes, then the component id the PLC passes in.
// The encoder's position moves by the PLC's events, one motion cycle for each (two in economic
// mode), whatever the bus's cycles in between: its speed is the change of one event over one
// motion cycle.
struct tagfc_encoderinitializeforeventcommunication_struct {
    std::uint32_t encoderHandle;
    // Increment resolution of the encoder, increments per revolution; takes effect only above 1.
    std::uint32_t firstValue;
    // Incremental range of the encoder's counter, increments; takes effect only above 1.
    std::uint32_t secondValue;
    // in and out: The callback event that feeds the encoder: word 0 out, the event id the call
    // takes; word 1 in, the component that provides the event.
    Util::EventIdentifier* eventIdentifier;
    std::int32_t result;
};
static_assert(offsetof(tagfc_encoderinitializeforeventcommunication_struct, encoderHandle) == 0);
static_assert(offsetof(tagfc_encoderinitializeforeventcommunication_struct, firstValue) == 4);
static_assert(offsetof(tagfc_encoderinitializeforeventcommunication_struct, secondValue) == 8);

struct tagfc_motiondeviceconvertincrementstounits_struct {
    std::uint32_t deviceHandle;
    // Increments to convert; the fraction is dropped.
    double increments;
    std::int32_t result;
    // The same amount in the axis's user units, u.
    double units;
};
static_assert(offsetof(tagfc_motiondeviceconvertincrementstounits_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondeviceconvertincrementstounits_struct, increments) == 8);
static_assert(offsetof(tagfc_motiondeviceconvertincrementstounits_struct, result) == 16);
static_assert(offsetof(tagfc_motiondeviceconvertincrementstounits_struct, units) == 24);

struct tagfc_motiondeviceconvertunitstoincrements_struct {
    std::uint32_t deviceHandle;
    // Amount to convert, u.
    double units;
    std::int32_t result;
    // The same amount in increments, wrapped into the 32-bit range.
    std::int32_t increments;
};
static_assert(offsetof(tagfc_motiondeviceconvertunitstoincrements_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondeviceconvertunitstoincrements_struct, units) == 8);
static_assert(offsetof(tagfc_motiondeviceconvertunitstoincrements_struct, result) == 16);
static_assert(offsetof(tagfc_motiondeviceconvertunitstoincrements_struct, increments) == 20);

struct tagfc_motiondevicegetincrementresolution_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::int32_t incrementResolution;
};
static_assert(offsetof(tagfc_motiondevicegetincrementresolution_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetincrementresolution_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetincrementresolution_struct, incrementResolution) == 8);

struct tagfc_motiondevicesetincrementresolution_struct {
    std::uint32_t deviceHandle;
    std::int32_t incrementResolution;
    std::int32_t result;
};
static_assert(offsetof(tagfc_motiondevicesetincrementresolution_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicesetincrementresolution_struct, incrementResolution) == 4);
static_assert(offsetof(tagfc_motiondevicesetincrementresolution_struct, result) == 8);

struct tagfc_motiondevicegetinvertdirection_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    ZvIecBool invertDirection;
};
static_assert(offsetof(tagfc_motiondevicegetinvertdirection_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetinvertdirection_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetinvertdirection_struct, invertDirection) == 8);

struct tagfc_motiondevicesetinvertdirection_struct {
    std::uint32_t deviceHandle;
    ZvIecBool invertDirection;
    std::int32_t result;
};
static_assert(offsetof(tagfc_motiondevicesetinvertdirection_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicesetinvertdirection_struct, invertDirection) == 4);
static_assert(offsetof(tagfc_motiondevicesetinvertdirection_struct, result) == 8);

struct tagfc_motiondevicegetpositionfeedbackvalue_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Position feedback as the device reports it, increments.
    std::int32_t positionFeedback;
};
static_assert(offsetof(tagfc_motiondevicegetpositionfeedbackvalue_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetpositionfeedbackvalue_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetpositionfeedbackvalue_struct, positionFeedback) == 8);

struct tagfc_motiondevicegetscaledpositionfeedbackinlimits_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Position feedback of the device, u; within [0, period) on a modulo axis.
    double position;
};
static_assert(offsetof(tagfc_motiondevicegetscaledpositionfeedbackinlimits_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetscaledpositionfeedbackinlimits_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetscaledpositionfeedbackinlimits_struct, position) == 8);

struct tagfc_motiondevicesetgearfactor_struct {
    std::uint32_t deviceHandle;
    std::uint32_t gearIn;
    std::uint32_t gearOut;
    std::int32_t result;
};
static_assert(offsetof(tagfc_motiondevicesetgearfactor_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicesetgearfactor_struct, gearIn) == 4);
static_assert(offsetof(tagfc_motiondevicesetgearfactor_struct, gearOut) == 8);
static_assert(offsetof(tagfc_motiondevicesetgearfactor_struct, result) == 12);

struct tagfc_motiondevicegetgearin_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint32_t gearIn;
};
static_assert(offsetof(tagfc_motiondevicegetgearin_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetgearin_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetgearin_struct, gearIn) == 8);

struct tagfc_motiondevicegetgearout_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    std::uint32_t gearOut;
};
static_assert(offsetof(tagfc_motiondevicegetgearout_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetgearout_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetgearout_struct, gearOut) == 8);

struct tagfc_motiondevicesetpositionresolution_struct {
    std::uint32_t deviceHandle;
    // User units per revolution, at least 1; increments = u × incrementResolution /
    // positionResolution × gearOut / gearIn.
    double positionResolution;
    std::int32_t result;
};
static_assert(offsetof(tagfc_motiondevicesetpositionresolution_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicesetpositionresolution_struct, positionResolution) == 8);
static_assert(offsetof(tagfc_motiondevicesetpositionresolution_struct, result) == 16);

struct tagfc_motiondevicegetpositionresolution_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // User units per revolution; increments = u × incrementResolution / positionResolution ×
    // gearOut / gearIn.
    double positionResolution;
};
static_assert(offsetof(tagfc_motiondevicegetpositionresolution_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetpositionresolution_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetpositionresolution_struct, positionResolution) == 8);

struct tagfc_motiondevicegetscaledfeedbackacceleration_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Acceleration feedback of the device, u/s².
    double acceleration;
};
static_assert(offsetof(tagfc_motiondevicegetscaledfeedbackacceleration_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetscaledfeedbackacceleration_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetscaledfeedbackacceleration_struct, acceleration) == 8);

struct tagfc_motiondevicegetscaledfeedbackvelocity_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Velocity feedback of the device, u/s.
    double velocity;
};
static_assert(offsetof(tagfc_motiondevicegetscaledfeedbackvelocity_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_motiondevicegetscaledfeedbackvelocity_struct, result) == 4);
static_assert(offsetof(tagfc_motiondevicegetscaledfeedbackvelocity_struct, velocity) == 8);

struct tagfc_createencoderfedbybusdeviceandreturnhandle_struct {
    std::int32_t result;
    // Receives the new encoder's handle.
    std::uint32_t encoderHandle;
};
static_assert(offsetof(tagfc_createencoderfedbybusdeviceandreturnhandle_struct, result) == 0);
static_assert(offsetof(tagfc_createencoderfedbybusdeviceandreturnhandle_struct, encoderHandle) == 4);

struct tagfc_encoderinitializeforbuscommunication_struct {
    std::uint32_t encoderHandle;
    // Handle of the bus device whose parameter feeds the encoder, as
    // fc_createbusdeviceandreturnhandle gives it.
    std::uint32_t busDeviceHandle;
    // IDN of the bus device's position parameter that feeds the encoder, coded as a Sercos IDN;
    // mapped into the master's cyclic data.
    std::uint32_t parameterId;
    std::uint32_t notRead;
    // Increments per revolution of the encoder; takes effect only above 1.
    std::uint32_t incrementResolution;
    // Range of the encoder's counter, increments; takes effect only above 1.
    std::uint32_t incrementalRange;
    std::int32_t result;
};
static_assert(offsetof(tagfc_encoderinitializeforbuscommunication_struct, encoderHandle) == 0);
static_assert(offsetof(tagfc_encoderinitializeforbuscommunication_struct, busDeviceHandle) == 4);
static_assert(offsetof(tagfc_encoderinitializeforbuscommunication_struct, parameterId) == 8);
static_assert(offsetof(tagfc_encoderinitializeforbuscommunication_struct, notRead) == 12);
static_assert(offsetof(tagfc_encoderinitializeforbuscommunication_struct, incrementResolution) == 16);
static_assert(offsetof(tagfc_encoderinitializeforbuscommunication_struct, incrementalRange) == 20);
static_assert(offsetof(tagfc_encoderinitializeforbuscommunication_struct, result) == 24);

struct tagfc_setdeviceinformation_struct {
    std::uint32_t deviceHandle;
    // Vendor code the slave's type plate must show.
    std::uint16_t vendorCode;
    // Vendor device id the slave's type plate must show, text of at most 80 characters.
    char vendorDeviceId[81];
    // TRUE: the slave's type plate must match vendorCode and vendorDeviceId; FALSE: not checked.
    ZvIecBool check;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setdeviceinformation_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_setdeviceinformation_struct, vendorCode) == 4);
static_assert(offsetof(tagfc_setdeviceinformation_struct, vendorDeviceId) == 6);
static_assert(offsetof(tagfc_setdeviceinformation_struct, check) == 87);
static_assert(offsetof(tagfc_setdeviceinformation_struct, result) == 88);

struct tagfc_getdeviceerrorid_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // Error code the drive's diagnostic number (S-0-0390) gives; 0 unless the drive communicates in
    // phase 4.
    std::uint16_t errorId;
};
static_assert(offsetof(tagfc_getdeviceerrorid_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_getdeviceerrorid_struct, result) == 4);
static_assert(offsetof(tagfc_getdeviceerrorid_struct, errorId) == 8);

struct tagfc_getactualvelocity_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Actual velocity of the device, u/s.
    double velocity;
};
static_assert(offsetof(tagfc_getactualvelocity_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_getactualvelocity_struct, result) == 4);
static_assert(offsetof(tagfc_getactualvelocity_struct, velocity) == 8);

struct tagfc_getactualposition_struct {
    std::uint32_t deviceHandle;
    std::int32_t result;
    // Actual position of the device, u.
    double position;
};
static_assert(offsetof(tagfc_getactualposition_struct, deviceHandle) == 0);
static_assert(offsetof(tagfc_getactualposition_struct, result) == 4);
static_assert(offsetof(tagfc_getactualposition_struct, position) == 8);

struct tagfc_createbusdriveandreturnhandle_struct {
    std::int32_t result;
    // Receives the new drive's handle.
    std::uint32_t driveHandle;
};
static_assert(offsetof(tagfc_createbusdriveandreturnhandle_struct, result) == 0);
static_assert(offsetof(tagfc_createbusdriveandreturnhandle_struct, driveHandle) == 4);

struct tagfc_createstaticbusdriveandreturnhandle_struct {
    std::int32_t result;
    // Receives the new static drive's handle.
    std::uint32_t driveHandle;
};
static_assert(offsetof(tagfc_createstaticbusdriveandreturnhandle_struct, result) == 0);
static_assert(offsetof(tagfc_createstaticbusdriveandreturnhandle_struct, driveHandle) == 4);

struct tagfc_driveisenabled_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // TRUE: the drive is enabled (powered).
    ZvIecBool enabled;
};
static_assert(offsetof(tagfc_driveisenabled_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_driveisenabled_struct, result) == 4);
static_assert(offsetof(tagfc_driveisenabled_struct, enabled) == 8);

struct tagfc_drivegeterror_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // TRUE: the drive reports an error.
    ZvIecBool error;
};
static_assert(offsetof(tagfc_drivegeterror_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivegeterror_struct, result) == 4);
static_assert(offsetof(tagfc_drivegeterror_struct, error) == 8);

struct tagfc_drivegetcontrolword_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // The drive's control word as the master last sent it.
    std::uint16_t controlWord;
};
static_assert(offsetof(tagfc_drivegetcontrolword_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivegetcontrolword_struct, result) == 4);
static_assert(offsetof(tagfc_drivegetcontrolword_struct, controlWord) == 8);

struct tagfc_drivegetstatusword_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // The drive's status word as it last answered.
    std::uint16_t statusWord;
};
static_assert(offsetof(tagfc_drivegetstatusword_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivegetstatusword_struct, result) == 4);
static_assert(offsetof(tagfc_drivegetstatusword_struct, statusWord) == 8);

struct tagfc_getmodulovalue_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // Modulo value of the drive; this module's drives report 0.
    std::uint32_t moduloValue;
};
static_assert(offsetof(tagfc_getmodulovalue_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_getmodulovalue_struct, result) == 4);
static_assert(offsetof(tagfc_getmodulovalue_struct, moduloValue) == 8);

struct tagfc_drivegetpositioncommandvalue_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // Position command value sent to the drive, increments.
    std::int32_t positionCommandValue;
};
static_assert(offsetof(tagfc_drivegetpositioncommandvalue_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivegetpositioncommandvalue_struct, result) == 4);
static_assert(offsetof(tagfc_drivegetpositioncommandvalue_struct, positionCommandValue) == 8);

struct tagfc_drivesetenable_struct {
    std::uint32_t driveHandle;
    // TRUE enables the drive, FALSE disables it; refused while an axis is connected to it.
    ZvIecBool enable;
    std::int32_t result;
};
static_assert(offsetof(tagfc_drivesetenable_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivesetenable_struct, enable) == 4);
static_assert(offsetof(tagfc_drivesetenable_struct, result) == 8);

struct tagfc_writepositioncommandvalue_struct {
    std::uint32_t driveHandle;
    // Position command value to send to the drive, increments; refused while an axis is connected
    // to it.
    std::int32_t positionCommandValue;
    std::int32_t result;
};
static_assert(offsetof(tagfc_writepositioncommandvalue_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_writepositioncommandvalue_struct, positionCommandValue) == 4);
static_assert(offsetof(tagfc_writepositioncommandvalue_struct, result) == 8);

struct tagfc_drivemapcyclicdataforcsv_struct {
    std::uint32_t driveHandle;
    // IDN of the velocity command to add to the drive's cyclic data, coded as a Sercos IDN.
    std::uint32_t idn;
    std::uint32_t notRead;
    std::int32_t result;
};
static_assert(offsetof(tagfc_drivemapcyclicdataforcsv_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivemapcyclicdataforcsv_struct, idn) == 4);
static_assert(offsetof(tagfc_drivemapcyclicdataforcsv_struct, notRead) == 8);
static_assert(offsetof(tagfc_drivemapcyclicdataforcsv_struct, result) == 12);

struct tagfc_drivemapcyclicdataforcst_struct {
    std::uint32_t driveHandle;
    // IDN of the torque command to add to the drive's cyclic data, coded as a Sercos IDN.
    std::uint32_t idn;
    std::int32_t result;
};
static_assert(offsetof(tagfc_drivemapcyclicdataforcst_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivemapcyclicdataforcst_struct, idn) == 4);
static_assert(offsetof(tagfc_drivemapcyclicdataforcst_struct, result) == 8);

struct tagfc_drivereadcontinuousstalltorquefromdrive_struct {
    std::uint32_t driveHandle;
    // IDN of the drive's continuous stall torque, coded as a Sercos IDN; the torque conversions use
    // the value read.
    std::uint32_t idn;
    std::int32_t result;
};
static_assert(offsetof(tagfc_drivereadcontinuousstalltorquefromdrive_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivereadcontinuousstalltorquefromdrive_struct, idn) == 4);
static_assert(offsetof(tagfc_drivereadcontinuousstalltorquefromdrive_struct, result) == 8);

struct tagfc_drivegetcsxoperationmodestatus_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // Cyclic operation mode the drive's status word reports:
    // RefValueChain::OperationModeStatus::Type.
    std::uint32_t operationModeStatus;
};
static_assert(offsetof(tagfc_drivegetcsxoperationmodestatus_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivegetcsxoperationmodestatus_struct, result) == 4);
static_assert(offsetof(tagfc_drivegetcsxoperationmodestatus_struct, operationModeStatus) == 8);

struct tagfc_drivegettorqueinnm_struct {
    std::uint32_t driveHandle;
    // Torque in tenths of a percent of the drive's continuous stall torque.
    std::int16_t torqueInDecipercent;
    std::int32_t result;
    // The same torque, Nm.
    double torqueInNm;
};
static_assert(offsetof(tagfc_drivegettorqueinnm_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivegettorqueinnm_struct, torqueInDecipercent) == 4);
static_assert(offsetof(tagfc_drivegettorqueinnm_struct, result) == 8);
static_assert(offsetof(tagfc_drivegettorqueinnm_struct, torqueInNm) == 16);

struct tagfc_drivegetpowerenabletimeoutinmilliseconds_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // Time the drive is given to report power on, ms; 0: not supervised.
    std::uint32_t timeoutInMs;
};
static_assert(offsetof(tagfc_drivegetpowerenabletimeoutinmilliseconds_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivegetpowerenabletimeoutinmilliseconds_struct, result) == 4);
static_assert(offsetof(tagfc_drivegetpowerenabletimeoutinmilliseconds_struct, timeoutInMs) == 8);

struct tagfc_drivesetpowerenabletimeoutinmilliseconds_struct {
    std::uint32_t driveHandle;
    // Time the drive is given to report power on, ms, 0 to 5000; 0: not supervised.
    std::uint32_t timeoutInMs;
    std::int32_t result;
};
static_assert(offsetof(tagfc_drivesetpowerenabletimeoutinmilliseconds_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_drivesetpowerenabletimeoutinmilliseconds_struct, timeoutInMs) == 4);
static_assert(offsetof(tagfc_drivesetpowerenabletimeoutinmilliseconds_struct, result) == 8);

struct tagfc_isdrivewarningactive_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // TRUE: the drive reports a warning.
    ZvIecBool warningActive;
};
static_assert(offsetof(tagfc_isdrivewarningactive_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_isdrivewarningactive_struct, result) == 4);
static_assert(offsetof(tagfc_isdrivewarningactive_struct, warningActive) == 8);

struct tagfc_isdrivereadyforpoweron_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // TRUE: the drive is ready to be powered.
    ZvIecBool readyForPowerOn;
};
static_assert(offsetof(tagfc_isdrivereadyforpoweron_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_isdrivereadyforpoweron_struct, result) == 4);
static_assert(offsetof(tagfc_isdrivereadyforpoweron_struct, readyForPowerOn) == 8);

struct tagfc_getactualtorque_struct {
    std::uint32_t driveHandle;
    std::int32_t result;
    // Actual torque of the drive, Nm.
    double torqueInNm;
};
static_assert(offsetof(tagfc_getactualtorque_struct, driveHandle) == 0);
static_assert(offsetof(tagfc_getactualtorque_struct, result) == 4);
static_assert(offsetof(tagfc_getactualtorque_struct, torqueInNm) == 8);
