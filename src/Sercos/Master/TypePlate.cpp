/*
 * Fetches a slave's identification parameters one after another over the service channel and
 * stores them in members inherited from the base plate. Texts pass through readText and numbers
 * through readWord; both report failure as a bool, and the single read methods decide whether to
 * ignore it or throw. readFromSercos clears the plate, runs the single reads in sequence and
 * clears it again when one throws.
 */
#include "Sercos/Master/TypePlate.hpp"

#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Sercos::Master {

namespace {
constexpr int TraceInstance = 3;
constexpr auto OperationData = DeviceAPI::BusParameterElement::OperationData;
} // namespace

TypePlate::TypePlate(ServiceChannelFacadeIf& serviceChannel) : serviceChannel_(serviceChannel) { resetParameter(); }

bool TypePlate::readText(const Sercos::IDN& idn, std::string& text)
{
    // 1028 bytes make 514 words: two length words in front, then room for 1024 bytes of text.
    std::vector<std::uint16_t> buffer(ListBufferBytes / 2, 0);
    buffer[0] = 0;
    buffer[1] = static_cast<std::uint16_t>(ListMaximumBytes);
    if (serviceChannel_.readDataSync(idn, OperationData, buffer.data(), 0) != 0) {
        text.clear();
        return false;
    }
    // The read may have rewritten both length words, so the smallest value bounds the copy: a
    // reported 2000 is cut to 1024, which still ends inside the buffer.
    const std::size_t length = std::min<std::size_t>({buffer[0], buffer[1], ListMaximumBytes});
    text.assign(reinterpret_cast<const char*>(buffer.data() + 2), length);
    return true;
}

bool TypePlate::readWord(const Sercos::IDN& idn, std::uint16_t& value)
{
    // Reading into a local keeps the caller's value unchanged when the read fails.
    std::uint16_t word = 0;
    if (serviceChannel_.readDataSync(idn, OperationData, &word, sizeof(word)) != 0) {
        return false;
    }
    value = word;
    return true;
}

// The result is dropped on purpose: readText has already emptied the text, and a missing revision
// does not end the sequence.
void TypePlate::readFirmwareVersionViaSercos() { readText(Sercos::IDN::SoftwareRevision, firmwareVersion); }

void TypePlate::readHardwareVersionViaSercos() { readText(Sercos::IDN::HardwareRevision, hardwareVersion); }

void TypePlate::readDeviceSerialNumberViaSercos() { readText(Sercos::IDN::SerialNumber, deviceSerialNumber); }

void TypePlate::readVendorCodeViaSercos()
{
    if (!readWord(Sercos::IDN::VendorCode, vendorCode)) {
        throw Util::Exception("VendorCode SVC read failed");
    }
}

void TypePlate::readVendorDeviceIdViaSercos()
{
    // Unlike the other texts this one is required, so a failed read becomes an exception.
    if (!readText(Sercos::IDN::VendorDeviceID, vendorDeviceId)) {
        throw Util::Exception("VendorDeviceId SVC read failed");
    }
}

void TypePlate::readSercosAddressViaSercos()
{
    std::uint16_t address = 0;
    if (!readWord(Sercos::IDN::SercosAddressParameter, address)) {
        throw Util::Exception("SercosAddress SVC read failed");
    }
    busSpecificDeviceAddress.setAsUint16(address);
}

void TypePlate::readApplicationTypeViaSercos() { readText(Sercos::IDN::ApplicationType, applicationType); }

void TypePlate::readDeviceNameViaSercos() { readText(Sercos::IDN::DeviceName, deviceName); }

void TypePlate::readOrderNumberViaSercos() { readText(Sercos::IDN::OrderNumber, orderNumber); }

void TypePlate::readFirmwareLoaderRevisionViaSercos()
{
    readText(Sercos::IDN::FirmwareLoaderRevision, firmwareLoaderRevision);
}

void TypePlate::readFromSercos()
{
    // Nothing of an earlier read may survive, since a read that throws leaves the later members
    // untouched.
    resetParameter();
    try {
        readFirmwareVersionViaSercos();
        readHardwareVersionViaSercos();
        readDeviceSerialNumberViaSercos();
        readVendorCodeViaSercos();
        readVendorDeviceIdViaSercos();
        readSercosAddressViaSercos();
        readApplicationTypeViaSercos();
        readDeviceNameViaSercos();
        readOrderNumberViaSercos();
        readFirmwareLoaderRevisionViaSercos();
        ZV_TRACE_DEBUG(TraceInstance) << "FirmwareVersion: " << firmwareVersion;
        ZV_TRACE_DEBUG(TraceInstance) << "HardwareVersion: " << hardwareVersion;
        ZV_TRACE_DEBUG(TraceInstance) << "DeviceSerialNumber: " << deviceSerialNumber;
        ZV_TRACE_DEBUG(TraceInstance) << "VendorCode: " << vendorCode;
        ZV_TRACE_DEBUG(TraceInstance) << "VendorDeviceId: " << vendorDeviceId;
        ZV_TRACE_DEBUG(TraceInstance) << "SercosAddress: " << busSpecificDeviceAddress.getAsUint16();
        ZV_TRACE_DEBUG(TraceInstance) << "ApplicationType: " << applicationType;
    } catch (const Util::Exception& error) {
        resetParameter();
        // The specific cause appears only in this trace; the caller gets the general message.
        ZV_TRACE_ERROR(TraceInstance) << error.what();
        throw Util::Exception("Typeplate SVC read failed");
    }
}

} // namespace Sercos::Master
