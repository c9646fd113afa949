#pragma once

// Bus aspects for the openSAFETY devices: the service channel keeps every write (IDN and
// bytes) and every read, answers list reads from texts the test sets and can refuse one
// IDN; the slave's type plate and IP address are the test's. A refused write is reported
// as the device aspect does, with the openSAFETY write exception.

#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "fakes/FakeQ519BusAspect.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Fakes {

// A type plate whose vendor device id and Sercos address the test sets.
class SettableTypePlate : public DeviceAPI::TypePlate {
public:
    void setVendorDeviceId(const std::string& id) { vendorDeviceId = id; }
    void setSercosAddress(std::uint16_t address) { busSpecificDeviceAddress.setAsUint16(address); }
};

// The slave's IP address is slaveIpAddress.
class FakeSafetyBusAspect : public FakeQ519BusAspect {
public:
    struct Write {
        std::uint32_t idn;
        std::vector<std::uint8_t> bytes;
        // The first four bytes as a number, in the processor's byte order.
        std::uint32_t asNumber() const;
    };

    // A real device bound to the slave at that topological address.
    void bindTo(std::uint32_t topologicalAddress);

    Result readAsyncDataBlocking(unsigned int idn, Element, unsigned short* data, unsigned int length) const override;
    Result writeAsyncDataBlocking(unsigned int idn, Element, unsigned short* data, unsigned int length) override;
    void throwExceptionIfWriteAsyncDataFailed(Result result, unsigned int idn) override;
    const DeviceAPI::TypePlate* getTypePlate() const override { return withTypePlate ? &plate : nullptr; }
    Diagnostic::DiagnosticLogger* getDiagLogger() override { return diagLogger; }

    // The IDNs written, in order.
    std::vector<std::uint32_t> writtenIdns() const;
    std::optional<Write> lastWriteOf(std::uint32_t idn) const;

    SettableTypePlate plate;
    bool withTypePlate = true;
    Diagnostic::DiagnosticLogger* diagLogger = nullptr;
    // Texts of list parameters by IDN number; a read of another IDN gives an empty list.
    std::map<std::uint32_t, std::string> listTexts;
    // Current and maximum length a read reports instead of the text's own, when set.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> listHeader;
    // A write or read of this IDN answers failure.
    std::optional<std::uint32_t> refusedIdn;
    Result refusal = static_cast<Result>(-1001);

    std::vector<Write> writes;
    mutable std::vector<std::uint32_t> reads;
};

// The device of a safe node: it also keeps the node list of its slave.
class FakeSafeNodeDeviceAspect : public FakeSafetyBusAspect, public OpenSafety::OpenSafetyAspectIf {
public:
    OpenSafety::SafeNode* createSafeNode(DeviceAPI::DeviceFacadeIf&, std::uint32_t, std::uint32_t,
                                         Sercos::SafetyParameters&, Sercos::ConnectionLength&) override
    {
        return nullptr;
    }
    std::string getSafeNodeName(std::uint16_t structureInstance) override
    {
        return "safe node " + std::to_string(structureInstance);
    }
    void removeSafeNode(std::uint16_t safetyAddress) override { removedSafeNodes.push_back(safetyAddress); }

    std::vector<std::uint16_t> removedSafeNodes;
};

} // namespace Fakes
