#pragma once

#include "DeviceAPI/TypePlate.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"

#include <string>

namespace Sercos::Master {

class ServiceChannelFacadeIf;

// A physical slave's identification, read over its service channel with blocking reads
// (never from the motion task). Its copies (clone) are plain device-layer type plates.
class TypePlate : public DeviceAPI::TypePlate, public SercosDeviceTypePlateIf {
public:
    static constexpr unsigned int ListBufferBytes = 1028;
    static constexpr unsigned int ListMaximumBytes = 1024;

    explicit TypePlate(ServiceChannelFacadeIf& serviceChannel);
    ~TypePlate() override = default;

    // Reads the ten identification parameters. A failed text read leaves its text empty;
    // a failed vendor code, vendor device id or Sercos address read, or any failure of the
    // service channel, resets the plate and throws "Typeplate SVC read failed".
    void readFromSercos() override;

    void readFirmwareVersionViaSercos();
    void readHardwareVersionViaSercos();
    void readDeviceSerialNumberViaSercos();
    void readVendorCodeViaSercos();
    void readVendorDeviceIdViaSercos();
    void readSercosAddressViaSercos();
    void readApplicationTypeViaSercos();
    void readDeviceNameViaSercos();
    void readOrderNumberViaSercos();
    void readFirmwareLoaderRevisionViaSercos();

private:
    // The text of a list parameter, or nothing when the read did not succeed.
    bool readText(const Sercos::IDN& idn, std::string& text);
    bool readWord(const Sercos::IDN& idn, std::uint16_t& value);

    ServiceChannelFacadeIf& serviceChannel_;
};

} // namespace Sercos::Master
