/*
 * Builds the parameter set a simulated slave starts with, from its description. defaultParameters
 * fills one Builder: first with what every slave has, then with the parameters of its kind, and
 * finally moves the collected specs out. The add functions share nothing but that Builder and rely
 * on its references staying valid, because they often adjust limits or mapping flags after a spec
 * has been added. Safety parameters are put together from small helpers that drives, I/O slaves
 * and the safety logic controller combine differently.
 */
#include "SercosSim/DefaultParameters.hpp"

#include "SercosSim/Attribute.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace SercosSim {

namespace {

using Sercos::IDN;
namespace A = Attribute;

// Upper limit in bytes for the text parameters, stored as their maxListBytes; the initial text may
// be shorter.
constexpr std::uint16_t TextListBytes = 80;

// Collects specs in the order they are added. It does not look for an IDN that is already there,
// so the callers have to keep their IDNs apart; addSafeModules does this for the safety connection
// data.
class Builder {
public:
    ParameterSpec& add(IDN idn, std::uint32_t attribute, const char* name, const char* unit = nullptr)
    {
        ParameterSpec spec;
        spec.idn = idn;
        spec.attribute = attribute;
        spec.name = name;
        if (unit != nullptr) {
            spec.unit = unit;
        }
        // A fixed value gets its full size in zero bytes at once, which is the size fixed() later
        // copies. A list stays empty until its caller fills it.
        if (!A::isList(attribute)) {
            spec.value.assign(A::elementSize(attribute), 0);
        }
        specs_.push_back(std::move(spec));
        return specs_.back();
    }

    // For fixed-length attributes only, since the copy length is the value size set by add(). It
    // copies the first 2, 4 or 8 bytes of the 64-bit value, which are the low ones on a
    // little-endian host: 1000 in a 2-byte parameter is stored as E8 03. Higher bytes are dropped
    // without a check.
    ParameterSpec& fixed(IDN idn, std::uint32_t attribute, const char* name, std::int64_t value, const char* unit = nullptr)
    {
        ParameterSpec& spec = add(idn, attribute, name, unit);
        std::memcpy(spec.value.data(), &value, spec.value.size());
        return spec;
    }

    // Marks the spec and also sets the write protection bits of CP2, CP3 and CP4, leaving the
    // other attribute bits alone: 0x00010001 becomes 0x70010001. It returns the same spec, so
    // calls can be nested and flags set on the result.
    ParameterSpec& readOnly(ParameterSpec& spec)
    {
        spec.readOnly = true;
        spec.attribute |= A::ProtectedAlways;
        return spec;
    }

    // Stores the characters as a list of 1-byte elements without a terminating zero. Texts are
    // read-only unless the caller says otherwise.
    ParameterSpec& text(IDN idn, const char* name, const std::string& value, bool isReadOnly = true)
    {
        ParameterSpec& spec = add(idn, A::make(A::List1, A::Text), name);
        spec.value.assign(value.begin(), value.end());
        spec.maxListBytes = TextListBytes;
        if (isReadOnly) {
            readOnly(spec);
        }
        return spec;
    }

    // Both sizes are in bytes, not elements. With a size of 0 the data pointer is not touched and
    // may be null, which is how the empty lists are made.
    ParameterSpec& list(IDN idn, std::uint32_t attribute, const char* name, const void* data, std::size_t bytes,
                        std::uint16_t maxBytes)
    {
        ParameterSpec& spec = add(idn, attribute, name);
        spec.value.resize(bytes);
        if (bytes != 0) {
            std::memcpy(spec.value.data(), data, bytes);
        }
        spec.maxListBytes = maxBytes;
        return spec;
    }

    // A command is a 2-byte binary parameter with the command bit set, so its value starts as two
    // zero bytes. The cycle count is only stored here.
    ParameterSpec& command(IDN idn, const char* name, std::uint32_t cycles)
    {
        ParameterSpec& spec = add(idn, A::command(), name);
        spec.commandCycles = cycles;
        return spec;
    }

    // Moves the specs out in the order they were added. The Builder is left with emptied specs,
    // and references handed out earlier no longer lead to the result, so this has to be the last
    // call.
    std::vector<ParameterSpec> take() { return {std::make_move_iterator(specs_.begin()), std::make_move_iterator(specs_.end())}; }

private:
    // A deque: a spec handed out stays where it is while others are added.
    std::deque<ParameterSpec> specs_;
};

// Compares the high byte only, so an entry of 0x0A02 counts as class 0x0A00 whatever its low byte
// is. The code passed in must have a low byte of 0, or nothing matches.
bool listsClass(const SlaveDescription& slave, std::uint16_t code)
{
    return std::any_of(slave.scpClasses.begin(), slave.scpClasses.end(),
                       [&](std::uint16_t entry) { return (entry & 0xFF00u) == code; });
}

void addCommon(Builder& b, const SlaveDescription& slave)
{
    const TypePlateTexts& plate = slave.typePlate;
    // Identification.
    b.text(IDN::DeviceComponentName, "Component name", slaveKindName(slave.kind));
    b.text(IDN::VendorName, "Vendor name", "ZavudeVivuru simulation");
    b.readOnly(b.fixed(IDN::VendorCode, A::make(A::Fixed2, A::UnsignedHex), "Vendor code", plate.vendorCode));
    b.text(IDN::DeviceName, "Device name", plate.deviceName);
    b.text(IDN::VendorDeviceID, "Vendor device ID", plate.vendorDeviceId);
    b.text(IDN::HardwareRevision, "Hardware revision", plate.hardwareRevision);
    b.text(IDN::SoftwareRevision, "Software revision", plate.softwareRevision);
    b.text(IDN::FirmwareLoaderRevision, "Firmware loader revision", plate.firmwareLoaderRevision);
    b.text(IDN::OrderNumber, "Order number", plate.orderNumber);
    b.text(IDN::SerialNumber, "Serial number", plate.serialNumber);
    b.text(IDN::ApplicationType, "Application type", plate.applicationType);

    // Communication.
    ParameterSpec& address = b.fixed(IDN::SercosAddressParameter, A::make(A::Fixed2, A::UnsignedDecimal, A::ProtectedInCp3AndCp4),
                                     "Sercos address", slave.sercosAddress);
    // Writes are protected in CP3 and CP4 only, so the address can still be changed in CP2, within
    // these limits.
    address.minimum = 1;
    address.maximum = 511;
    // The entries are 16 bits wide, hence twice their number in bytes; the limit of 128 bytes is
    // room for 64 entries.
    b.readOnly(b.list(IDN::ListOfScpClassesAndVersion, A::make(A::List2, A::UnsignedHex), "SCP type and version",
                      slave.scpClasses.data(), slave.scpClasses.size() * 2, 128));
    b.readOnly(b.fixed(IDN::MinimumCycleTime, A::make(A::Fixed4, A::SercosTime), "Minimum cycle time",
                       slave.minimumCycleTimeNs, "ns"));
    b.readOnly(b.fixed(IDN::CommunicationCycleTime, A::make(A::Fixed4, A::SercosTime), "Communication cycle time",
                       0, "ns"));
    b.readOnly(b.fixed(IDN::AllowedMstLosses, A::make(A::Fixed2, A::UnsignedDecimal), "Allowed MST losses", 1));
    b.readOnly(b.fixed(IDN::DeviceControl, A::make(A::Fixed2, A::Binary), "Device control", 0));
    ParameterSpec& deviceStatus =
        b.readOnly(b.fixed(IDN::DeviceStatus, A::make(A::Fixed2, A::Binary), "Device status", 0));
    // Set after readOnly(): a master may not write the status, but it can be mapped into the AT.
    deviceStatus.atConfigurable = true;

    // Diagnosis.
    b.readOnly(b.fixed(IDN::Class1Diagnostic, A::make(A::Fixed2, A::Binary), "Class 1 diagnostic", 0));
    b.readOnly(b.fixed(IDN::Class2Diagnostic, A::make(A::Fixed2, A::Binary), "Class 2 diagnostic", 0));
    b.text(IDN::DiagnosticMessage, "Diagnostic message", NoDiagnosisText);
    ParameterSpec& number =
        b.readOnly(b.fixed(IDN::DiagnosticNumber, A::make(A::Fixed4, A::UnsignedHex), "Diagnostic number", 0));
    number.atConfigurable = true;
    b.command(IDN::ResetClass1Diagnostic, "Reset class 1 diagnostic", 2);

    // Lists (their contents are filled once all parameters are there).
    for (const auto& [idn, name] : {std::pair{IDN::IDNListOfAllOperationData, "IDN-list of all operation data"},
                                    std::pair{IDN::IDNListOfAllProcedureCommands, "IDN-list of all procedure commands"},
                                    std::pair{IDN::ListOfConfigurableAtData, "List of configurable data in the AT"},
                                    std::pair{IDN::ListOfConfigurableMdtData, "List of configurable data in the MDT"}}) {
        // Size and limit are both 0 here, as the contents depend on the complete parameter set.
        b.readOnly(b.list(idn, A::make(A::List4, A::IdnFormat), name, nullptr, 0, 0));
    }

    // Network settings of slaves with IP communication: written, then current (at once
    // for NRT, through the activation command for NRTPC).
    if (listsClass(slave, 0x0A00) || listsClass(slave, 0x1800)) {
        const std::uint8_t none[4] = {0, 0, 0, 0};
        // The last two bytes carry the Sercos address, high byte first, so slaves with different
        // addresses get different MAC addresses: address 258 ends in 01 02. The first byte, 0x02,
        // marks a locally administered unicast address.
        const std::uint8_t mac[6] = {0x02, 0x5A, 0x56, 0x00, static_cast<std::uint8_t>(slave.sercosAddress >> 8),
                                     static_cast<std::uint8_t>(slave.sercosAddress)};
        b.readOnly(b.list(IDN::MacAddress, A::make(A::List1, A::UnsignedHex), "MAC address", mac, 6, 6));
        b.list(IDN::IDNIpAddress, A::make(A::List1, A::UnsignedDecimal), "IP address", none, 4, 4);
        b.list(IDN::SubnetMask, A::make(A::List1, A::UnsignedDecimal), "Subnet mask", none, 4, 4);
        b.list(IDN::Gateway, A::make(A::List1, A::UnsignedDecimal), "Gateway address", none, 4, 4);
        b.readOnly(b.list(IDN::CurrentIpAddress, A::make(A::List1, A::UnsignedDecimal), "Current IP address", none, 4, 4));
        b.readOnly(b.list(IDN::CurrentSubnetMask, A::make(A::List1, A::UnsignedDecimal), "Current subnet mask", none, 4, 4));
        b.readOnly(b.list(IDN::CurrentGateway, A::make(A::List1, A::UnsignedDecimal), "Current gateway address", none, 4, 4));
        if (listsClass(slave, 0x1800)) {
            b.command(IDN::ActivateNetworkSettings, "Activate network settings", 3);
        }
    }
}

void addDrive(Builder& b, const SlaveDescription& slave)
{
    // The 4-byte signed decimal attribute, used for feedback and plain values as well as for MDT
    // commands.
    const std::uint32_t mdt = A::make(A::Fixed4, A::SignedDecimal);
    // The pointer is moved on to each new spec, so a flag line applies to the parameter added just
    // before it. Commands become mappable into the MDT, status and feedback into the AT.
    ParameterSpec* spec = &b.fixed(IDN::DriveControl, A::make(A::Fixed2, A::Binary), "Drive control", 0);
    spec->mdtConfigurable = true;
    spec = &b.readOnly(b.fixed(IDN::DriveStatus, A::make(A::Fixed2, A::Binary), "Drive status", 0x8000));
    spec->atConfigurable = true;
    spec = &b.fixed(IDN::SetPos, mdt, "Position command value", 0, "incr");
    spec->mdtConfigurable = true;
    spec = &b.readOnly(b.fixed(IDN::ActPos, mdt, "Position feedback value 1", 0, "incr"));
    spec->atConfigurable = true;
    spec = &b.fixed(IDN::SetVel, mdt, "Velocity command value", 0, "rpm");
    spec->mdtConfigurable = true;
    spec = &b.readOnly(b.fixed(IDN::ActVel, mdt, "Velocity feedback value", 0, "rpm"));
    spec->atConfigurable = true;
    spec = &b.fixed(IDN::SetTorque, A::make(A::Fixed2, A::SignedDecimal), "Torque command value", 0, "0.1%");
    spec->mdtConfigurable = true;
    spec = &b.readOnly(b.fixed(IDN::ActTorque, A::make(A::Fixed2, A::SignedDecimal), "Torque feedback value", 0, "0.1%"));
    spec->atConfigurable = true;
    // Holds a torque, whatever the IDN constant is called. The attribute has two decimal places,
    // so the value is in hundredths of a Nm: 1.23 Nm is stored as 123. Two unsigned bytes reach up
    // to 655.35 Nm.
    spec = &b.fixed(IDN::ContinuousStallCurrent, A::make(A::Fixed2, A::UnsignedDecimal, A::ProtectedInCp3AndCp4, 1, 2),
                    "Continuous stall torque", std::llround(slave.plant.stallTorqueNm * 100.0), "Nm");
    spec->minimum = 1;
    spec = &b.fixed(IDN::CtrlIMax, A::make(A::Fixed2, A::UnsignedDecimal), "Controller maximum current", 1000, "0.1%");
    // In units of 0.1%, so the limit is 500% and the initial value of 1000 is 100%.
    spec->maximum = 5000;
    b.fixed(IDN::PositionDiffLoad, mdt, "Position difference to load", 0, "incr");
    b.fixed(IDN::Vt64SHomingSetPosition, mdt, "Homing set position", 0, "incr");
    b.fixed(IDN::StorageMode, A::make(A::Fixed2, A::Binary), "Parameter storage mode", 0);
    b.command(IDN::HomingStart, "Drive controlled homing procedure command", 4);
    b.command(IDN::LoadDefaultsProcedureCommand, "Load defaults procedure command", 3);
    b.command(IDN::LoadWorkingMemoryProcedureCommand, "Load working memory procedure command", 3);
    b.command(IDN::BackupWorkingMemoryProcedureCommand, "Backup working memory procedure command", 3);
}

// Adds the consumer data (element 5) and producer data (element 9) of one instance as empty lists
// of up to 64 bytes. Both can be mapped into either telegram.
void addSafetyConnectionInstance(Builder& b, std::uint32_t instance)
{
    for (const std::uint32_t element : {5u, 9u}) {
        ParameterSpec& spec = b.list(IDN::compose('S', 0, 1507, instance, element), A::make(A::List1, A::UnsignedHex),
                                     element == 5 ? "Safety consumer data" : "Safety producer data", nullptr, 0, 64);
        spec.mdtConfigurable = true;
        spec.atConfigurable = true;
    }
}

// Instances 0 to 15 exist as a block on I/O slaves and the safety logic controller. addSafeModules
// compares module indexes with the same constant, so both follow when it changes.
constexpr std::uint32_t SafetyConnectionInstances = 16;

void addSafetyConnectionData(Builder& b)
{
    for (std::uint32_t i = 0; i < SafetyConnectionInstances; ++i) {
        addSafetyConnectionInstance(b, i);
    }
}

// Where a safe logger sends its messages: written by the master, made active by
// element 7 last.
void addSafeLogger(Builder& b)
{
    const std::uint32_t word = A::make(A::Fixed4, A::UnsignedHex);
    b.fixed(IDN::compose('P', 0, 1500, 0, 7), word, "Safe logger active", 0);
    b.fixed(IDN::compose('P', 0, 1500, 0, 8), word, "Safe logger Sercos address", 0);
    b.fixed(IDN::compose('P', 0, 1500, 0, 9), A::make(A::Fixed4, A::IdnFormat), "Safe logger IDN", 0);
    b.list(IDN::compose('P', 0, 1500, 0, 10), A::make(A::List1, A::UnsignedDecimal), "Safe logger IP address", nullptr, 0, 4);
    b.fixed(IDN::compose('P', 0, 1500, 0, 11), word, "Safe logger option", 0);
}

// One SSDO routing entry (acyclic safety data) of structure instance i: the partner's
// Sercos address, module IDN and IP address, made active by element 130.
void addSsdoRouting(Builder& b, std::uint32_t instance, bool withModule)
{
    const std::uint32_t word = A::make(A::Fixed4, A::UnsignedHex);
    // Element 128 is added for the safety logic controller only; the modules of drives and I/O
    // slaves pass false.
    if (withModule) {
        b.fixed(IDN::compose('S', 0, 1507, instance, 128), word, "SSDO module", 0);
    }
    b.fixed(IDN::compose('S', 0, 1507, instance, 130), word, "SSDO active", 0);
    b.fixed(IDN::compose('S', 0, 1507, instance, 131), word, "SSDO Sercos address", 0);
    b.fixed(IDN::compose('S', 0, 1507, instance, 132), A::make(A::Fixed4, A::IdnFormat), "SSDO module IDN", 0);
    b.list(IDN::compose('S', 0, 1507, instance, 133), A::make(A::List1, A::UnsignedDecimal), "SSDO IP address", nullptr, 0, 4);
    b.fixed(IDN::compose('S', 0, 1507, instance, 134), word, "SSDO option", 0);
}

// The openSAFETY modules of a drive or I/O slave: their identity (S-0-1300.m.5, .8, .9),
// their SSDO routing to the safety logic controller and their cyclic safety data, and
// the slave's safe logger.
void addSafeModules(Builder& b, const SlaveDescription& slave, bool hasConnectionData)
{
    // Without safe modules the slave gets no safe logger either.
    if (slave.safeModules.empty()) {
        return;
    }
    for (const SafeModuleDescription& module : slave.safeModules) {
        b.text(IDN::compose('S', 0, 1300, module.index, 5), "Safe module vendor device ID", module.vendorDeviceId);
        b.text(IDN::compose('S', 0, 1300, module.index, 8), "Safe module hardware version", module.hardwareVersion);
        b.text(IDN::compose('S', 0, 1300, module.index, 9), "Safe module firmware version", module.firmwareVersion);
        addSsdoRouting(b, module.index, false);
        // Skips instances the caller has already added as a block, which would otherwise be there
        // twice. On an I/O slave module 3 is skipped and module 16 is added; a drive has no block,
        // so each of its modules adds its own.
        if (!hasConnectionData || module.index >= SafetyConnectionInstances) {
            addSafetyConnectionInstance(b, module.index);
        }
    }
    addSafeLogger(b);
}

void addIo(Builder& b, const SlaveDescription& slave)
{
    b.readOnly(b.fixed(IDN::IoInputData, A::make(A::Fixed4, A::UnsignedHex), "Input data", 0)).atConfigurable = true;
    b.fixed(IDN::IoOutputData, A::make(A::Fixed4, A::UnsignedHex), "Output data", 0).mdtConfigurable = true;
    addSafetyConnectionData(b);
    // The block of safety connection data has just been added, which is what the true tells
    // addSafeModules.
    addSafeModules(b, slave, true);
}

void addSlc(Builder& b)
{
    addSafeLogger(b);
    // Routing entries are made for all 16 instances, whatever the slave description says, because
    // this function does not receive it.
    for (std::uint32_t i = 0; i < SafetyConnectionInstances; ++i) {
        addSsdoRouting(b, i, true);
    }
    addSafetyConnectionData(b);
}

} // namespace

// The common part comes first for every kind, so its parameters lead the result. A kind without a
// case of its own would get the common part alone.
std::vector<ParameterSpec> defaultParameters(const SlaveDescription& slave)
{
    Builder builder;
    addCommon(builder, slave);
    switch (slave.kind) {
    case SlaveKind::drive:
        addDrive(builder, slave);
        addSafeModules(builder, slave, false);
        break;
    case SlaveKind::io:
        addIo(builder, slave);
        break;
    case SlaveKind::slc:
        addSlc(builder);
        break;
    }
    return builder.take();
}

} // namespace SercosSim
