#pragma once

// The parameter records of the Sercos hard-master component's own externals, as the IEC
// library lays them out: natural alignment, the fields in the library's order and widths,
// the result a field like any other. An address the library passes as a 32-bit word (IDN
// data, the configuration block, the recognized-device array) is a native pointer here, so
// those records keep their field order but not their offsets. The configuration block
// carries no address and keeps its layout byte for byte.

#include "GeneratedSources/Cds/Components/IecTypes.hpp"

#include <cstddef>
#include <cstdint>

// One slave of the configuration block: texts of 81 bytes, zero-terminated.
struct SercosConfigurationEntry {
    char firmwareVersion[81];
    char hardwareVersion[81];
    char deviceSerialNumber[81];
    // Not written; keeps the IEC library's layout.
    char unused[3][81];
    std::uint16_t vendorCode;
    char vendorDeviceId[81];
    // Sercos address of the slave.
    std::uint16_t sercosAddress;
    char applicationType[81];
    // Topological address of the slave: its position on the ring, 1 for the first.
    std::uint16_t topologicalAddress;
};
static_assert(offsetof(SercosConfigurationEntry, firmwareVersion) == 0);
static_assert(offsetof(SercosConfigurationEntry, hardwareVersion) == 81);
static_assert(offsetof(SercosConfigurationEntry, deviceSerialNumber) == 162);
static_assert(offsetof(SercosConfigurationEntry, unused) == 243);
static_assert(offsetof(SercosConfigurationEntry, vendorCode) == 486);
static_assert(offsetof(SercosConfigurationEntry, vendorDeviceId) == 488);
static_assert(offsetof(SercosConfigurationEntry, sercosAddress) == 570);
static_assert(offsetof(SercosConfigurationEntry, applicationType) == 572);
static_assert(offsetof(SercosConfigurationEntry, topologicalAddress) == 654);
static_assert(sizeof(SercosConfigurationEntry) == 656);

// What fc_sercosgetconfiguration fills: the slave count twice, the bus master's own phase
// value (-5, -2, -1, 0 to 4), then one entry per slave.
struct SercosConfigurationBlock {
    static constexpr std::size_t EntryCount = 255;
    // Number of slaves the ring found in phase 2.
    std::uint16_t slaveCount;
    // The same number again.
    std::uint16_t slaveCountAgain;
    // The master's own phase value: -5 error, -2 init, -1 NRT, 0 to 4 CP0 to CP4 (not the PLC's
    // numbers).
    std::int32_t actualPhase;
    // One entry per slave in ring order; a slave without a type plate leaves its entry zero.
    SercosConfigurationEntry entries[EntryCount];
};
static_assert(offsetof(SercosConfigurationBlock, slaveCount) == 0);
static_assert(offsetof(SercosConfigurationBlock, slaveCountAgain) == 2);
static_assert(offsetof(SercosConfigurationBlock, actualPhase) == 4);
static_assert(offsetof(SercosConfigurationBlock, entries) == 8);
static_assert(sizeof(SercosConfigurationBlock) == 167288);

// Holds an address: field order only.
struct tagfc_writeidnoperationdata_struct {
    std::uint16_t topologicalAddress;
    std::uint32_t idn;
    // in: Address of the PLC's data to write.
    std::uint16_t* data;
    std::uint16_t length;
    std::int32_t result;
};

// The PLC state: 11 error, 10 init, -1 NRT, 0 to 4 CP0 to CP4.
struct tagfc_sercosstateget_struct {
    std::int32_t result;
    std::int32_t state;
};
static_assert(offsetof(tagfc_sercosstateget_struct, result) == 0);
static_assert(offsetof(tagfc_sercosstateget_struct, state) == 4);

struct tagfc_sercossetmaxallowedreadaterrors_struct {
    // Consecutive cycles without a link at the master's port the ring tolerates before it goes to
    // its error phase (default 0).
    std::uint16_t noLinkAttached;
    // Consecutive cycles with the ring open (a line break) the ring tolerates before it goes to its
    // error phase (default 0).
    std::uint16_t lineBreak;
    // Consecutive cycles with an AT telegram missing on both ports the ring tolerates before it
    // goes to its error phase (default 10).
    std::uint16_t doubleAtFail;
    std::int32_t result;
};
static_assert(offsetof(tagfc_sercossetmaxallowedreadaterrors_struct, noLinkAttached) == 0);
static_assert(offsetof(tagfc_sercossetmaxallowedreadaterrors_struct, lineBreak) == 2);
static_assert(offsetof(tagfc_sercossetmaxallowedreadaterrors_struct, doubleAtFail) == 4);
static_assert(offsetof(tagfc_sercossetmaxallowedreadaterrors_struct, result) == 8);

struct tagfc_sercosseterror_struct {
    // Text of the phase change error the PLC sets, at most 83 characters; published as a diagnostic
    // message and logged.
    char errorText[84];
    std::int32_t result;
};
static_assert(offsetof(tagfc_sercosseterror_struct, errorText) == 0);
static_assert(offsetof(tagfc_sercosseterror_struct, result) == 84);

struct tagfc_sercossetcfgcycletime_struct {
    // Sercos cycle time to configure, µs; refused (code 1) above phase CP0.
    std::uint32_t cycleTimeUs;
    std::int32_t result;
};
static_assert(offsetof(tagfc_sercossetcfgcycletime_struct, cycleTimeUs) == 0);
static_assert(offsetof(tagfc_sercossetcfgcycletime_struct, result) == 4);

// The PLC phase: -1 NRT, 0 to 4 CP0 to CP4.
struct tagfc_sercosphaseset_struct {
    std::int32_t phase;
    std::int32_t result;
};
static_assert(offsetof(tagfc_sercosphaseset_struct, phase) == 0);
static_assert(offsetof(tagfc_sercosphaseset_struct, result) == 4);

struct tagfc_sercosmastersetdiagnosticcomponentid_struct {
    // Id of the PLC component the master's diagnostic messages are reported under.
    std::uint32_t componentId;
    std::int32_t result;
};
static_assert(offsetof(tagfc_sercosmastersetdiagnosticcomponentid_struct, componentId) == 0);
static_assert(offsetof(tagfc_sercosmastersetdiagnosticcomponentid_struct, result) == 4);

struct tagfc_sercosgetslavecount_struct {
    std::int32_t result;
    std::uint32_t slaveCount;
};
static_assert(offsetof(tagfc_sercosgetslavecount_struct, result) == 0);
static_assert(offsetof(tagfc_sercosgetslavecount_struct, slaveCount) == 4);

// The PLC's array: word 0 the count of the Sercos addresses in words 1 to 255.
// Holds an address: field order only.
struct tagfc_sercosgetrecognizeddevicelist_struct {
    // Address of the PLC's array of 256 words the call fills: word 0 the number of slaves
    // recognized, words 1 to 255 their Sercos addresses.
    std::uint16_t* devices;
    std::int32_t result;
};

struct tagfc_sercosgeteconomicmode_struct {
    std::int32_t result;
    // TRUE: the ring runs in economic mode while it is not operational.
    ZvIecBool economicMode;
};
static_assert(offsetof(tagfc_sercosgeteconomicmode_struct, result) == 0);
static_assert(offsetof(tagfc_sercosgeteconomicmode_struct, economicMode) == 4);

struct tagfc_sercosgetcyclecount_struct {
    std::int32_t result;
    // The master's count of Sercos cycles.
    std::uint32_t cycleCount;
};
static_assert(offsetof(tagfc_sercosgetcyclecount_struct, result) == 0);
static_assert(offsetof(tagfc_sercosgetcyclecount_struct, cycleCount) == 4);

// Holds an address: field order only.
struct tagfc_sercosgetconfiguration_struct {
    // Address of the PLC's SercosConfigurationBlock the call fills (zeroed first).
    SercosConfigurationBlock* configuration;
    std::int32_t result;
};

// The function value is the cycle time in microseconds.
struct tagfc_sercosgetcfgcycletime_struct {
    std::uint32_t cycleTimeUs;
};
static_assert(offsetof(tagfc_sercosgetcfgcycletime_struct, cycleTimeUs) == 0);

struct tagfc_sercosdesiredphaseget_struct {
    std::int32_t result;
    std::int32_t phase;
};
static_assert(offsetof(tagfc_sercosdesiredphaseget_struct, result) == 0);
static_assert(offsetof(tagfc_sercosdesiredphaseget_struct, phase) == 4);

// The function value; the call writes nothing.
struct tagfc_resetlowestidletimeonsercosrecorded_struct {
    // Not written.
    std::uint32_t functionValue;
};
static_assert(offsetof(tagfc_resetlowestidletimeonsercosrecorded_struct, functionValue) == 0);

struct tagfc_resetcycletimeviolationcounter_struct {
    std::int32_t result;
};
static_assert(offsetof(tagfc_resetcycletimeviolationcounter_struct, result) == 0);

struct tagfc_readprocedurecommandasyncstatus_struct {
    std::uint16_t topologicalAddress;
    std::int32_t result;
};
static_assert(offsetof(tagfc_readprocedurecommandasyncstatus_struct, topologicalAddress) == 0);
static_assert(offsetof(tagfc_readprocedurecommandasyncstatus_struct, result) == 4);

// Holds an address: field order only.
struct tagfc_readidnoperationdata_struct {
    std::uint16_t topologicalAddress;
    // IDN whose operation data (element 7) is read, coded as a Sercos IDN.
    std::uint32_t idn;
    std::uint16_t* data;
    std::uint16_t length;
    std::int32_t result;
};

// Holds an address: field order only.
struct tagfc_readidndata_struct {
    std::uint16_t topologicalAddress;
    std::uint32_t idn;
    std::uint8_t element;
    std::uint16_t* data;
    std::uint16_t length;
    std::int32_t result;
};

// The one record whose result is 16 bits wide.
struct tagfc_identifydevice_struct {
    std::uint16_t topologicalAddress;
    ZvIecBool on;
    std::int16_t result;
};
static_assert(offsetof(tagfc_identifydevice_struct, topologicalAddress) == 0);
static_assert(offsetof(tagfc_identifydevice_struct, on) == 2);
static_assert(offsetof(tagfc_identifydevice_struct, result) == 4);

struct tagfc_getstarttimecp3_struct {
    std::int32_t result;
    // Seconds of the wall-clock time the ring entered CP3; 0 while not recorded.
    std::uint32_t firstWord;
    std::uint32_t secondWord;
};
static_assert(offsetof(tagfc_getstarttimecp3_struct, result) == 0);
static_assert(offsetof(tagfc_getstarttimecp3_struct, firstWord) == 4);
static_assert(offsetof(tagfc_getstarttimecp3_struct, secondWord) == 8);

struct tagfc_getstarttimecp2_struct {
    std::int32_t result;
    // Seconds of the wall-clock time the ring entered CP2; 0 while not recorded.
    std::uint32_t firstWord;
    std::uint32_t secondWord;
};
static_assert(offsetof(tagfc_getstarttimecp2_struct, result) == 0);
static_assert(offsetof(tagfc_getstarttimecp2_struct, firstWord) == 4);
static_assert(offsetof(tagfc_getstarttimecp2_struct, secondWord) == 8);

struct tagfc_getreadatmissingtelegramcount_struct {
    // Number of AT telegrams missed so far at the cyclic read.
    std::uint32_t count;
};
static_assert(offsetof(tagfc_getreadatmissingtelegramcount_struct, count) == 0);

struct tagfc_getphaseuperror_struct {
    // Error number of the phase change that failed; -8000 when it cannot be read.
    std::int32_t errorNumber;
};
static_assert(offsetof(tagfc_getphaseuperror_struct, errorNumber) == 0);

struct tagfc_getphasebeforeerror_struct {
    // State of the ring before its error phase, numbered as fc_sercosstateget numbers it; -8000
    // when it cannot be read.
    std::int32_t state;
};
static_assert(offsetof(tagfc_getphasebeforeerror_struct, state) == 0);

struct tagfc_getmotioncycletaskloadoflastcycle_struct {
    // Time the motion task worked in the last cycle, percent of the cycle time.
    double taskLoad;
};
static_assert(offsetof(tagfc_getmotioncycletaskloadoflastcycle_struct, taskLoad) == 0);

struct tagfc_getlowestidletimeonsercosever_struct {
    // Lowest idle time since the last reset, µs; negative: the work overran the cycle by that much;
    // 2147483647 while none is recorded.
    double idleTime;
};
static_assert(offsetof(tagfc_getlowestidletimeonsercosever_struct, idleTime) == 0);

struct tagfc_getidletimeonsercosinlastcycle_struct {
    // Time left in the last cycle after the motion task's work, µs; negative: the work overran the
    // cycle by that much.
    double idleTime;
};
static_assert(offsetof(tagfc_getidletimeonsercosinlastcycle_struct, idleTime) == 0);

struct tagfc_getcycletimeviolationcounter_struct {
    std::int32_t result;
    // Number of cycle time violations (motion cycles whose work overran the cycle) counted;
    // 0xFFFFFFFF when it cannot be read.
    std::uint32_t counter;
};
static_assert(offsetof(tagfc_getcycletimeviolationcounter_struct, result) == 0);
static_assert(offsetof(tagfc_getcycletimeviolationcounter_struct, counter) == 4);

// The port's error counter list (SercosHw/CommErrorCounterList.hpp) word for word.
struct tagfc_getcommerrcounters_struct {
    // Sercos port, 1 or 2.
    std::uint16_t port;
    std::int32_t result;
    // The port's counter list byte for byte: ten 16-bit words, two to a UDINT (the first in its low
    // half): current and maximum length of the list in bytes, error-free frames, transmitted
    // frames, FCS errors, alignment errors, discarded receive frames, discarded forward frames, UC
    // window violations, resettable FCS or alignment errors.
    std::uint32_t counters[5];
};
static_assert(offsetof(tagfc_getcommerrcounters_struct, port) == 0);
static_assert(offsetof(tagfc_getcommerrcounters_struct, result) == 4);
static_assert(offsetof(tagfc_getcommerrcounters_struct, counters) == 8);

// Holds an address: field order only.
struct tagfc_executewriteidnoperationdataasync_struct {
    std::uint16_t topologicalAddress;
    // IDN whose operation data (element 7) is written, coded as a Sercos IDN.
    std::uint32_t idn;
    // in: Address of the PLC's data to write: taken in this call, never looked at again.
    std::uint16_t* data;
    std::uint16_t length;
    std::int32_t result;
    std::uint32_t requestHandle;
};

// Holds an address: field order only.
struct tagfc_executereadidndataasync_struct {
    std::uint16_t topologicalAddress;
    std::uint32_t idn;
    std::uint8_t element;
    // Address of the PLC's buffer the data is read into: filled in the call that fetches the
    // request's successful result, never before it nor without it.
    std::uint16_t* data;
    std::uint16_t length;
    std::int32_t result;
    std::uint32_t requestHandle;
};

struct tagfc_executeprocedurecommandasync_struct {
    std::uint16_t topologicalAddress;
    // IDN of the procedure command, coded as a Sercos IDN.
    std::uint32_t idn;
    std::int32_t result;
};
static_assert(offsetof(tagfc_executeprocedurecommandasync_struct, topologicalAddress) == 0);
static_assert(offsetof(tagfc_executeprocedurecommandasync_struct, idn) == 4);
static_assert(offsetof(tagfc_executeprocedurecommandasync_struct, result) == 8);

struct tagfc_executeprocedurecommand_struct {
    std::uint16_t topologicalAddress;
    // IDN of the procedure command, coded as a Sercos IDN.
    std::uint32_t idn;
    // Longest time the call waits for the command to end, ms; not 0.
    std::uint32_t timeout;
    std::int32_t result;
};
static_assert(offsetof(tagfc_executeprocedurecommand_struct, topologicalAddress) == 0);
static_assert(offsetof(tagfc_executeprocedurecommand_struct, idn) == 4);
static_assert(offsetof(tagfc_executeprocedurecommand_struct, timeout) == 8);
static_assert(offsetof(tagfc_executeprocedurecommand_struct, result) == 12);

// The request ends with -301 and is let go as it ends, fetched or not: fc_readservicechannelresult
// answers -301 until then and -309 after. One that had ended already is let go at once, its result
// lost: the fetch answers -309, also in the cycle its answer came. While the bus builds its slave
// list anew on its way into CP2 the call waits until the list is back, and the abort is made then.
struct tagfc_abortservicechannelcommand_struct {
    std::uint16_t topologicalAddress;
    std::uint32_t requestHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_abortservicechannelcommand_struct, topologicalAddress) == 0);
static_assert(offsetof(tagfc_abortservicechannelcommand_struct, requestHandle) == 4);
static_assert(offsetof(tagfc_abortservicechannelcommand_struct, result) == 8);

// Reaches the PLC's own requests alone: an id it was not handed (a blocking call's, the master's
// own) answers -309 and changes nothing, as the abort of one does. The requests of a program that
// ended (a cold reset or a full download of the application whose IEC task placed them) are let
// go as they end; another application's end leaves them. 298: not ended yet, ask again
// (also while the bus renews its slave list, for a moment). Below CP2 the fetch drops a request
// still waiting: it answers -306, the request never runs and its id names no request from then
// on; one the slave is already working on answers 298 until it ends. Requests the bus leaves
// behind as it goes below CP2 answer -306, or -309 once it is back in CP2: ids go on across the
// phases, and one handed out before names no later request.
struct tagfc_readservicechannelresult_struct {
    std::uint16_t topologicalAddress;
    std::uint32_t requestHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_readservicechannelresult_struct, topologicalAddress) == 0);
static_assert(offsetof(tagfc_readservicechannelresult_struct, requestHandle) == 4);
static_assert(offsetof(tagfc_readservicechannelresult_struct, result) == 8);
