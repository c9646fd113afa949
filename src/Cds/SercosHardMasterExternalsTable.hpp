/*
 * Gives wrapper methods that each take a different record type one uniform entry, a plain function
 * pointer with an untyped record. A call goes from a row's stub either to a method of the Sercos
 * wrapper or on to the matching stub of the device table. Templates settle lookup and casts during
 * compilation, so a misspelt device name or a method of the wrong shape stops the build. The
 * record itself is cast unchecked at run time, so a caller must pair each stub with the record of
 * that very external.
 */
#pragma once

// The rows of the Sercos hard-master component's externals in its registration order: the
// external's name, its signature hash and the stub that hands the record to its wrapper
// method. Its own externals call the Sercos wrapper; the device and drive rows are those
// of DeviceExternals::SercosHardMasterDeviceRows, with their hashes.

#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/SercosHardMasterFunctionWrapper.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Cds::SercosHardMasterExternals {

// The three wrappers the component's stubs call.
struct Wrappers {
    // Held by value, while the Sercos wrapper below is a reference and must outlive this struct.
    DeviceExternals::Wrappers deviceAndDrive;
    SercosHardMasterFunctionWrapper& sercos;
};

using Stub = void (*)(Wrappers& wrappers, void* record) noexcept;

// Plain data, so the whole table can be a compile-time constant. The name points to a literal or
// to the device table's own name; nothing here has to be freed.
struct Row {
    const char* name;
    std::uint32_t signatureHash;
    Stub stub;
};

namespace detail {

// Left undefined on purpose of the match below: a method that is not a noexcept void member of the
// Sercos wrapper with one record pointer finds no Type and does not compile.
template <typename Method>
struct RecordOf;

template <typename Record>
struct RecordOf<void (SercosHardMasterFunctionWrapper::*)(Record*) noexcept> {
    using Type = Record;
};

// The method is a template argument because a plain function pointer carries no state: each method
// gets a function of its own. The record type is derived from the method's signature, so the cast
// cannot disagree with what the method expects.
template <auto Method>
void stub(Wrappers& wrappers, void* record) noexcept
{
    (wrappers.sercos.*Method)(static_cast<typename RecordOf<decltype(Method)>::Type*>(record));
}

// Passes the device part of the wrappers on, since a device row's stub knows nothing of the Sercos
// wrapper. The index is fixed per instantiation for the same reason as the method above.
template <std::size_t Index>
void deviceStub(Wrappers& wrappers, void* record) noexcept
{
    DeviceExternals::SercosHardMasterDeviceRows[Index].stub(wrappers.deviceAndDrive, record);
}

// Runs during compilation only, so the linear search costs nothing at run time. The first row with
// the name wins.
consteval std::size_t deviceIndex(std::string_view name)
{
    for (std::size_t i = 0; i < DeviceExternals::SercosHardMasterDeviceRows.size(); ++i) {
        if (name == DeviceExternals::SercosHardMasterDeviceRows[i].name) {
            return i;
        }
    }
    // Reaching a throw ends constant evaluation, which makes an unknown name a compile error at
    // the row that uses it.
    throw "not a device row of the Sercos hard-master component";
}

// Takes name and hash from the device table, so that they are written down in one place, and swaps
// in a stub that accepts this component's wrappers.
template <std::size_t Index>
constexpr Row device() noexcept
{
    return {DeviceExternals::SercosHardMasterDeviceRows[Index].name,
            DeviceExternals::SercosHardMasterDeviceRows[Index].signatureHash, &deviceStub<Index>};
}

using W = SercosHardMasterFunctionWrapper;

} // namespace detail

// A macro, because a function's parameter is no constant expression and could not serve as the
// template argument; the literal reaches deviceIndex directly.
#define ZV_DEVICE_ROW(name) detail::device<detail::deviceIndex(name)>()

// The count must change together with the rows: one row too many does not compile, while one too
// few would leave a last row with a null name and a null stub.
inline constexpr std::array<Row, 55> Rows{{
    ZV_DEVICE_ROW("fc_writepositioncommandvalue"),
    {"fc_writeidnoperationdata", 0xd0635b7f, &detail::stub<&detail::W::writeidnoperationdata>},
    ZV_DEVICE_ROW("fc_slavegetstatusword"),
    ZV_DEVICE_ROW("fc_slavegetsafenodename"),
    ZV_DEVICE_ROW("fc_slavegetcontrolword"),
    ZV_DEVICE_ROW("fc_setfwversioncheck"),
    {"fc_sercosstateget", 0x1c6a7e8f, &detail::stub<&detail::W::sercosstateget>},
    {"fc_sercossetmaxallowedreadaterrors", 0x30fbf49c, &detail::stub<&detail::W::sercossetmaxallowedreadaterrors>},
    {"fc_sercosseterror", 0x964786fe, &detail::stub<&detail::W::sercosseterror>},
    {"fc_sercossetcfgcycletime", 0xdaf1bb81, &detail::stub<&detail::W::sercossetcfgcycletime>},
    {"fc_sercosphaseset", 0x49603029, &detail::stub<&detail::W::sercosphaseset>},
    {"fc_sercosmastersetdiagnosticcomponentid", 0xec3a6901,
     &detail::stub<&detail::W::sercosmastersetdiagnosticcomponentid>},
    {"fc_sercosgetslavecount", 0x92d01b34, &detail::stub<&detail::W::sercosgetslavecount>},
    {"fc_sercosgetrecognizeddevicelist", 0xe8350624, &detail::stub<&detail::W::sercosgetrecognizeddevicelist>},
    {"fc_sercosgeteconomicmode", 0x34e45cd0, &detail::stub<&detail::W::sercosgeteconomicmode>},
    {"fc_sercosgetcyclecount", 0x9b6f3762, &detail::stub<&detail::W::sercosgetcyclecount>},
    {"fc_sercosgetconfiguration", 0x7f30a72c, &detail::stub<&detail::W::sercosgetconfiguration>},
    {"fc_sercosgetcfgcycletime", 0xb6a170b7, &detail::stub<&detail::W::sercosgetcfgcycletime>},
    {"fc_sercosdesiredphaseget", 0xe9ec39c9, &detail::stub<&detail::W::sercosdesiredphaseget>},
    ZV_DEVICE_ROW("fc_safelogicsercosslavehandleget"),
    ZV_DEVICE_ROW("fc_safelogicsercosslavecreate"),
    {"fc_resetlowestidletimeonsercosrecorded", 0x798ebbf4,
     &detail::stub<&detail::W::resetlowestidletimeonsercosrecorded>},
    {"fc_resetcycletimeviolationcounter", 0x1e914257, &detail::stub<&detail::W::resetcycletimeviolationcounter>},
    ZV_DEVICE_ROW("fc_readprocedurecommandasyncstatusviahandle"),
    {"fc_readprocedurecommandasyncstatus", 0x6b7d011e, &detail::stub<&detail::W::readprocedurecommandasyncstatus>},
    {"fc_readidnoperationdata", 0x114b3009, &detail::stub<&detail::W::readidnoperationdata>},
    {"fc_readidndata", 0xc47644f1, &detail::stub<&detail::W::readidndata>},
    {"fc_identifydevice", 0x75020967, &detail::stub<&detail::W::identifydevice>},
    {"fc_getstarttimecp3", 0xf869776b, &detail::stub<&detail::W::getstarttimecp3>},
    {"fc_getstarttimecp2", 0xebffdeed, &detail::stub<&detail::W::getstarttimecp2>},
    ZV_DEVICE_ROW("fc_getsafenodetypeplate"),
    {"fc_getreadatmissingtelegramcount", 0xf925f497, &detail::stub<&detail::W::getreadatmissingtelegramcount>},
    {"fc_getphaseuperror", 0xb04c640d, &detail::stub<&detail::W::getphaseuperror>},
    {"fc_getphasebeforeerror", 0x2dd6c1e2, &detail::stub<&detail::W::getphasebeforeerror>},
    {"fc_getmotioncycletaskloadoflastcycle", 0xebd19b8e, &detail::stub<&detail::W::getmotioncycletaskloadoflastcycle>},
    ZV_DEVICE_ROW("fc_getmodulovalue"),
    {"fc_getlowestidletimeonsercosever", 0x336ab489, &detail::stub<&detail::W::getlowestidletimeonsercosever>},
    {"fc_getidletimeonsercosinlastcycle", 0x86d2a1f1, &detail::stub<&detail::W::getidletimeonsercosinlastcycle>},
    {"fc_getcycletimeviolationcounter", 0x7df61bf7, &detail::stub<&detail::W::getcycletimeviolationcounter>},
    ZV_DEVICE_ROW("fc_getconnectiondataaddress"),
    {"fc_getcommerrcounters", 0x09160e49, &detail::stub<&detail::W::getcommerrcounters>},
    {"fc_executewriteidnoperationdataasync", 0x26e0cbd3, &detail::stub<&detail::W::executewriteidnoperationdataasync>},
    {"fc_executereadidndataasync", 0x2766ec1d, &detail::stub<&detail::W::executereadidndataasync>},
    {"fc_executeprocedurecommandasync", 0xdd237417, &detail::stub<&detail::W::executeprocedurecommandasync>},
    {"fc_executeprocedurecommand", 0x56f55258, &detail::stub<&detail::W::executeprocedurecommand>},
    ZV_DEVICE_ROW("fc_drivesetenable"),
    ZV_DEVICE_ROW("fc_driveisenabled"),
    ZV_DEVICE_ROW("fc_drivegetstatusword"),
    ZV_DEVICE_ROW("fc_drivegeterror"),
    ZV_DEVICE_ROW("fc_drivegetcontrolword"),
    ZV_DEVICE_ROW("fc_configurecyclicdatagetall"),
    ZV_DEVICE_ROW("fc_configurecyclicdataaddidn"),
    ZV_DEVICE_ROW("fc_addsafenodetoslave"),
    {"fc_abortservicechannelcommand", 0x3df130ab, &detail::stub<&detail::W::abortservicechannelcommand>},
    {"fc_readservicechannelresult", 0xe47c18d0, &detail::stub<&detail::W::readservicechannelresult>},
}};

#undef ZV_DEVICE_ROW

} // namespace Cds::SercosHardMasterExternals
