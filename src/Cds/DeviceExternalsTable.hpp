/*
 * Turns member functions of two wrapper classes into plain function pointers, so that one table
 * can hold calls with many different record types behind a single untyped signature. Each row
 * names a method at compile time; the compiler makes a separate stub for it, and the stub takes
 * the record type and the wrapper from the type of that method. At run time the caller gives a
 * stub the pair of wrappers and a raw record pointer, and the stub does the cast and the call. The
 * tables are constants; whatever changes lives in the wrappers and the records.
 */
#pragma once

// The rows of the device externals as the components register them: the external's name,
// its signature hash and the stub that hands the record to its wrapper method, in the
// components' registration order. The device interface component registers all of the
// first table; the Sercos hard-master component registers the second table among its own
// externals.

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/DriveApiFunctionWrapper.hpp"

#include <array>
#include <cstdint>
#include <type_traits>

namespace Cds::DeviceExternals {

// The two wrappers a component's stubs call.
struct Wrappers {
    // Both members are references, so a Wrappers value needs both objects from the start. It owns
    // neither: they must outlive every call made through it. References cannot be rebound, so
    // pointing a component at other wrappers means building a new value.
    DeviceApiFunctionWrapper& devices;
    // Used by stubs whose method belongs to DriveApiFunctionWrapper. The names do not tell which
    // wrapper that is: fc_getactualtorque comes here, while its neighbours fc_getactualvelocity
    // and fc_getactualposition go to devices.
    DriveApiFunctionWrapper& drives;
};

using Stub = void (*)(Wrappers& wrappers, void* record) noexcept;

// A plain aggregate of a literal's address, a number and a function address, so whole tables can
// be constexpr and are ready before any start-up code runs. The tables fill the members by
// position, so reordering them or inserting one in the middle would break every row.
struct Row {
    // Points at a string literal, which lives as long as the program, so a row can be copied
    // without copying the text. In the tables it is the method's name with fc_ in front, as in
    // setname and fc_setname. The two are written separately, so renaming a method leaves the
    // external's name as it was.
    const char* name;
    // Written out in each row and neither computed nor compared in this header, so a change to a
    // method or its record type compiles while the number stays the same. The field has to be
    // unsigned: values such as 0x8ccaae33 lie above 0x7fffffff, and brace initialization rejects
    // the narrowing to a signed 32-bit field.
    std::uint32_t signatureHash;
    // The noexcept is part of the function type, so a function that may throw cannot be stored
    // here. An exception that escaped a wrapper method would end the program, not reach the caller
    // of the stub.
    Stub stub;
};

namespace detail {

// Declared without a definition on purpose of the build check: a method that does not fit the
// specialization below, for example one that returns a value, takes a second parameter, is const
// or lacks noexcept, finds only this incomplete type, and its stub does not compile.
template <typename Method>
struct MethodOf;

// Splits the type of a method pointer by pattern matching. For
// &DriveApiFunctionWrapper::getactualtorque, Wrapper becomes DriveApiFunctionWrapper and Record
// becomes tagfc_getactualtorque_struct. The class found is the one that declares the method, so a
// method inherited from a base class would yield the base, and the stub would no longer choose
// drives for it.
template <typename Wrapper, typename Record>
struct MethodOf<void (Wrapper::*)(Record*) noexcept> {
    using WrapperType = Wrapper;
    using RecordType = Record;
};

// The record passes unchanged to the method of the wrapper it belongs to.
template <auto Method>
void stub(Wrappers& wrappers, void* record) noexcept
{
    using Of = MethodOf<decltype(Method)>;
    // The cast is unchecked: a void pointer carries no type, so the caller must pass the record
    // that belongs to this very row. A null pointer stays null and reaches the wrapper method as
    // null. The wrapper is then chosen at compile time, and the other branch is discarded, which
    // is needed because drives.*Method does not compile for a method of DeviceApiFunctionWrapper.
    // Any class but DriveApiFunctionWrapper falls to devices, so a third wrapper would need its
    // own branch.
    auto* const typed = static_cast<typename Of::RecordType*>(record);
    if constexpr (std::is_same_v<typename Of::WrapperType, DriveApiFunctionWrapper>) {
        (wrappers.drives.*Method)(typed);
    } else {
        (wrappers.devices.*Method)(typed);
    }
}

} // namespace detail

// The length and the rows must change together. A 76th row under the length 75 does not compile,
// but a removed row does: the last element is then filled with a null name and a null stub. The
// names run in descending alphabetical order, and a row's position is its place in the
// registration. Rows of both wrappers are mixed: 13 lead to DriveApiFunctionWrapper, the rest to
// DeviceApiFunctionWrapper. As an inline variable the table is one object in the whole program.
inline constexpr std::array<Row, 75> MotionDeviceInterfaceRows{{
    {"fc_setname", 0x287e2201, &detail::stub<&DeviceApiFunctionWrapper::setname>},
    {"fc_setdiagnosticcomponentid", 0x37038c06, &detail::stub<&DeviceApiFunctionWrapper::setdiagnosticcomponentid>},
    {"fc_setdeviceinformation", 0x05b9269b, &detail::stub<&DeviceApiFunctionWrapper::setdeviceinformation>},
    {"fc_setdesiredworkingmode", 0x8ccaae33, &detail::stub<&DeviceApiFunctionWrapper::setdesiredworkingmode>},
    {"fc_motiondevicesetpositionresolution", 0xd828d102, &detail::stub<&DeviceApiFunctionWrapper::motiondevicesetpositionresolution>},
    {"fc_motiondevicesetinvertdirection", 0xfdfd5b46, &detail::stub<&DeviceApiFunctionWrapper::motiondevicesetinvertdirection>},
    {"fc_motiondevicesetincrementresolution", 0x50974de2, &detail::stub<&DeviceApiFunctionWrapper::motiondevicesetincrementresolution>},
    {"fc_motiondevicesetgearfactor", 0x63653a17, &detail::stub<&DeviceApiFunctionWrapper::motiondevicesetgearfactor>},
    {"fc_motiondevicesetfilteraverageduration", 0x2d84b982, &detail::stub<&DeviceApiFunctionWrapper::motiondevicesetfilteraverageduration>},
    {"fc_motiondevicesetdeadtimecompensationdelay", 0xb83574ea, &detail::stub<&DeviceApiFunctionWrapper::motiondevicesetdeadtimecompensationdelay>},
    {"fc_motiondevicegetscaledpositionfeedbackinlimits", 0x72a820c7, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetscaledpositionfeedbackinlimits>},
    {"fc_motiondevicegetscaledfeedbackvelocity", 0x91a2a204, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetscaledfeedbackvelocity>},
    {"fc_motiondevicegetscaledfeedbackacceleration", 0xea1a16b0, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetscaledfeedbackacceleration>},
    {"fc_motiondevicegetpositionresolution", 0xe250f9e3, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetpositionresolution>},
    {"fc_motiondevicegetpositionfeedbackvalue", 0x6174da18, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetpositionfeedbackvalue>},
    {"fc_motiondevicegetinvertdirection", 0x69fdb9bc, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetinvertdirection>},
    {"fc_motiondevicegetincrementresolution", 0x08029861, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetincrementresolution>},
    {"fc_motiondevicegetgearout", 0x9289fcff, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetgearout>},
    {"fc_motiondevicegetgearin", 0xa25d28e4, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetgearin>},
    {"fc_motiondevicegetfilteraverageduration", 0xa0950d31, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetfilteraverageduration>},
    {"fc_motiondevicegetdeadtimecompensationdelay", 0x62f5926b, &detail::stub<&DeviceApiFunctionWrapper::motiondevicegetdeadtimecompensationdelay>},
    {"fc_motiondeviceconvertunitstoincrements", 0x5ab5a126, &detail::stub<&DeviceApiFunctionWrapper::motiondeviceconvertunitstoincrements>},
    {"fc_motiondeviceconvertincrementstounits", 0xf348ff84, &detail::stub<&DeviceApiFunctionWrapper::motiondeviceconvertincrementstounits>},
    {"fc_markstaticbusdrivefordeletion", 0x71d905a4, &detail::stub<&DeviceApiFunctionWrapper::markstaticbusdrivefordeletion>},
    {"fc_markfordeletion", 0xba4ff645, &detail::stub<&DeviceApiFunctionWrapper::markfordeletion>},
    {"fc_isdrivewarningactive", 0x863336b7, &detail::stub<&DriveApiFunctionWrapper::isdrivewarningactive>},
    {"fc_isdrivereadyforpoweron", 0xbf3e6b39, &detail::stub<&DriveApiFunctionWrapper::isdrivereadyforpoweron>},
    {"fc_getname", 0x53089c73, &detail::stub<&DeviceApiFunctionWrapper::getname>},
    {"fc_getdeviceerrorid", 0x35007308, &detail::stub<&DeviceApiFunctionWrapper::getdeviceerrorid>},
    {"fc_getdesiredworkingmode", 0x5ae9d57f, &detail::stub<&DeviceApiFunctionWrapper::getdesiredworkingmode>},
    {"fc_getcurrentworkingmode", 0xb2b93a3c, &detail::stub<&DeviceApiFunctionWrapper::getcurrentworkingmode>},
    {"fc_getactualvelocity", 0x7c9691b4, &detail::stub<&DeviceApiFunctionWrapper::getactualvelocity>},
    {"fc_getactualtorque", 0xbb78eaaa, &detail::stub<&DriveApiFunctionWrapper::getactualtorque>},
    {"fc_getactualposition", 0x1df1a6b0, &detail::stub<&DeviceApiFunctionWrapper::getactualposition>},
    {"fc_encoderinitializeforeventcommunication", 0x3dd51966, &detail::stub<&DeviceApiFunctionWrapper::encoderinitializeforeventcommunication>},
    {"fc_encoderinitializeforbuscommunication", 0xceb32fcd, &detail::stub<&DeviceApiFunctionWrapper::encoderinitializeforbuscommunication>},
    {"fc_drivesetpowerenabletimeoutinmilliseconds", 0x57c26d33, &detail::stub<&DriveApiFunctionWrapper::drivesetpowerenabletimeoutinmilliseconds>},
    {"fc_drivereadcontinuousstalltorquefromdrive", 0x711ecd12, &detail::stub<&DriveApiFunctionWrapper::drivereadcontinuousstalltorquefromdrive>},
    {"fc_drivemapcyclicdataforcsv", 0x9843dd0e, &detail::stub<&DriveApiFunctionWrapper::drivemapcyclicdataforcsv>},
    {"fc_drivemapcyclicdataforcst", 0x477fec8f, &detail::stub<&DriveApiFunctionWrapper::drivemapcyclicdataforcst>},
    {"fc_drivegettorqueinnm", 0x679a259e, &detail::stub<&DriveApiFunctionWrapper::drivegettorqueinnm>},
    {"fc_drivegetpowerenabletimeoutinmilliseconds", 0xe8b08238, &detail::stub<&DriveApiFunctionWrapper::drivegetpowerenabletimeoutinmilliseconds>},
    {"fc_drivegetpositioncommandvalue", 0x469d4ac0, &detail::stub<&DriveApiFunctionWrapper::drivegetpositioncommandvalue>},
    {"fc_drivegetcsxoperationmodestatus", 0x14a29fd9, &detail::stub<&DriveApiFunctionWrapper::drivegetcsxoperationmodestatus>},
    {"fc_devicegetcommunicationstate", 0xb29e0a39, &detail::stub<&DeviceApiFunctionWrapper::devicegetcommunicationstate>},
    {"fc_createstaticbusdriveandreturnhandle", 0xba94a59d, &detail::stub<&DriveApiFunctionWrapper::createstaticbusdriveandreturnhandle>},
    {"fc_createencoderfedbyeventandreturnhandle", 0x718d9835, &detail::stub<&DeviceApiFunctionWrapper::createencoderfedbyeventandreturnhandle>},
    {"fc_createencoderfedbybusdeviceandreturnhandle", 0xda6d7b5e, &detail::stub<&DeviceApiFunctionWrapper::createencoderfedbybusdeviceandreturnhandle>},
    {"fc_createbusdriveandreturnhandle", 0xcc30b019, &detail::stub<&DriveApiFunctionWrapper::createbusdriveandreturnhandle>},
    {"fc_createbusdeviceandreturnhandle", 0x2c8f64fe, &detail::stub<&DeviceApiFunctionWrapper::createbusdeviceandreturnhandle>},
    {"fc_busdevicewriteasyncdatanoblockwithbusspecificparamid", 0x8ca61cf3, &detail::stub<&DeviceApiFunctionWrapper::busdevicewriteasyncdatanoblockwithbusspecificparamid>},
    {"fc_busdevicewriteasyncdatablockwithbusspecificparamid", 0xf1c3e436, &detail::stub<&DeviceApiFunctionWrapper::busdevicewriteasyncdatablockwithbusspecificparamid>},
    {"fc_busdeviceswitchbusdeviceidentificationled", 0x92c74de0, &detail::stub<&DeviceApiFunctionWrapper::busdeviceswitchbusdeviceidentificationled>},
    {"fc_busdevicesetipconfigmode", 0xf6d85450, &detail::stub<&DeviceApiFunctionWrapper::busdevicesetipconfigmode>},
    {"fc_busdevicesetidentificationmode", 0x4713a17b, &detail::stub<&DeviceApiFunctionWrapper::busdevicesetidentificationmode>},
    {"fc_busdevicesetconfiguredtopologicaladdress", 0x56887cf4, &detail::stub<&DeviceApiFunctionWrapper::busdevicesetconfiguredtopologicaladdress>},
    {"fc_busdevicesetconfiguredbusspecificdeviceaddress16bit", 0x53f76417, &detail::stub<&DeviceApiFunctionWrapper::busdevicesetconfiguredbusspecificdeviceaddress16bit>},
    {"fc_busdeviceresetbusdevicediagnosis", 0x3bf6aea5, &detail::stub<&DeviceApiFunctionWrapper::busdeviceresetbusdevicediagnosis>},
    {"fc_busdevicereadasyncopdatablockwithbusspecificparamid", 0x97393f90, &detail::stub<&DeviceApiFunctionWrapper::busdevicereadasyncopdatablockwithbusspecificparamid>},
    {"fc_busdevicereadasyncdatanoblockwithbusspecificparamid", 0x90a1cf3e, &detail::stub<&DeviceApiFunctionWrapper::busdevicereadasyncdatanoblockwithbusspecificparamid>},
    {"fc_busdevicereadasyncdatablockwithbusspecificparamid", 0x7ae9d5a2, &detail::stub<&DeviceApiFunctionWrapper::busdevicereadasyncdatablockwithbusspecificparamid>},
    {"fc_busdevicereadasyncbuscommunicationresult", 0xe17e8fd1, &detail::stub<&DeviceApiFunctionWrapper::busdevicereadasyncbuscommunicationresult>},
    {"fc_busdevicegettypeplate", 0x71e994e5, &detail::stub<&DeviceApiFunctionWrapper::busdevicegettypeplate>},
    {"fc_busdevicegettopologicaladdress", 0xf143cbb6, &detail::stub<&DeviceApiFunctionWrapper::busdevicegettopologicaladdress>},
    {"fc_busdevicegetrealbusspecificdeviceaddress16bit", 0xe1ded35e, &detail::stub<&DeviceApiFunctionWrapper::busdevicegetrealbusspecificdeviceaddress16bit>},
    {"fc_busdevicegetphysicalconnectionstate", 0x652698e4, &detail::stub<&DeviceApiFunctionWrapper::busdevicegetphysicalconnectionstate>},
    {"fc_busdevicegetipconfigmode", 0x786f50fd, &detail::stub<&DeviceApiFunctionWrapper::busdevicegetipconfigmode>},
    {"fc_busdevicegetipaddress", 0x97001d24, &detail::stub<&DeviceApiFunctionWrapper::busdevicegetipaddress>},
    {"fc_busdevicegetidentificationmode", 0xd050e0a5, &detail::stub<&DeviceApiFunctionWrapper::busdevicegetidentificationmode>},
    {"fc_busdevicegetconfiguredtopologicaladdress", 0x37b5e408, &detail::stub<&DeviceApiFunctionWrapper::busdevicegetconfiguredtopologicaladdress>},
    {"fc_busdevicegetconfiguredbusspecificdeviceaddress16bit", 0x6a749ad1, &detail::stub<&DeviceApiFunctionWrapper::busdevicegetconfiguredbusspecificdeviceaddress16bit>},
    {"fc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid", 0x75984677, &detail::stub<&DeviceApiFunctionWrapper::busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid>},
    {"fc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid", 0x0a399fc8, &detail::stub<&DeviceApiFunctionWrapper::busdeviceexecuteasyncfunctionblockwithbusspecificparamid>},
    {"fc_busdeviceclearmastercyclicconfiguration", 0xdaa88316, &detail::stub<&DeviceApiFunctionWrapper::busdeviceclearmastercyclicconfiguration>},
    {"fc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout", 0xa29b878b, &detail::stub<&DeviceApiFunctionWrapper::busdeviceabortasyncbuscommunicationrequestcauseoftimeout>},
}};

// The length 19 is tied to the rows in the same way, and the names again run in descending order.
// Seven rows lead to DriveApiFunctionWrapper; with the 13 of the first table they cover its 20
// record methods once each. No name stands in both tables, so registering both does not register
// an external twice.
inline constexpr std::array<Row, 19> SercosHardMasterDeviceRows{{
    {"fc_writepositioncommandvalue", 0x06859f67, &detail::stub<&DriveApiFunctionWrapper::writepositioncommandvalue>},
    {"fc_slavegetstatusword", 0x51d4c5a1, &detail::stub<&DeviceApiFunctionWrapper::slavegetstatusword>},
    {"fc_slavegetsafenodename", 0x6e5abefc, &detail::stub<&DeviceApiFunctionWrapper::slavegetsafenodename>},
    {"fc_slavegetcontrolword", 0x47d00fa3, &detail::stub<&DeviceApiFunctionWrapper::slavegetcontrolword>},
    {"fc_setfwversioncheck", 0xdaaa2d95, &detail::stub<&DeviceApiFunctionWrapper::setfwversioncheck>},
    {"fc_safelogicsercosslavehandleget", 0x8db2a9cf, &detail::stub<&DeviceApiFunctionWrapper::safelogicsercosslavehandleget>},
    {"fc_safelogicsercosslavecreate", 0x92b22a14, &detail::stub<&DeviceApiFunctionWrapper::safelogicsercosslavecreate>},
    {"fc_readprocedurecommandasyncstatusviahandle", 0xe80b268c, &detail::stub<&DeviceApiFunctionWrapper::readprocedurecommandasyncstatusviahandle>},
    {"fc_getsafenodetypeplate", 0xe6ca4db8, &detail::stub<&DeviceApiFunctionWrapper::getsafenodetypeplate>},
    {"fc_getmodulovalue", 0xa3780c3c, &detail::stub<&DriveApiFunctionWrapper::getmodulovalue>},
    {"fc_getconnectiondataaddress", 0xecc35898, &detail::stub<&DeviceApiFunctionWrapper::getconnectiondataaddress>},
    {"fc_drivesetenable", 0x19ae437c, &detail::stub<&DriveApiFunctionWrapper::drivesetenable>},
    {"fc_driveisenabled", 0xa7a3aed1, &detail::stub<&DriveApiFunctionWrapper::driveisenabled>},
    {"fc_drivegetstatusword", 0xe0b8bada, &detail::stub<&DriveApiFunctionWrapper::drivegetstatusword>},
    {"fc_drivegeterror", 0xa08f391f, &detail::stub<&DriveApiFunctionWrapper::drivegeterror>},
    {"fc_drivegetcontrolword", 0x91d8a1fa, &detail::stub<&DriveApiFunctionWrapper::drivegetcontrolword>},
    {"fc_configurecyclicdatagetall", 0xcea41be5, &detail::stub<&DeviceApiFunctionWrapper::configurecyclicdatagetall>},
    {"fc_configurecyclicdataaddidn", 0xa0d85794, &detail::stub<&DeviceApiFunctionWrapper::configurecyclicdataaddidn>},
    {"fc_addsafenodetoslave", 0xe6f70de8, &detail::stub<&DeviceApiFunctionWrapper::addsafenodetoslave>},
}};

} // namespace Cds::DeviceExternals
