/*
 * Simulates the service channel of a safety device in memory. Writes are copied to a list, reads
 * are noted and answered from the test's texts, and a refused IDN returns the configured failure.
 * The write itself does not throw; its caller turns a failed result into an exception through
 * throwExceptionIfWriteAsyncDataFailed.
 */
#include "fakes/FakeSafetyBusAspect.hpp"

#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"

#include <algorithm>
#include <cstring>

namespace Fakes {

std::uint32_t FakeSafetyBusAspect::Write::asNumber() const
{
    // Starts at zero so that fewer than four bytes still give a defined number: 0x34, 0x12 yields
    // 0x1234 on a little-endian processor.
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof(value)));
    return value;
}

void FakeSafetyBusAspect::bindTo(std::uint32_t topologicalAddress)
{
    currentWorkingMode = DeviceAPI::WorkingMode::Activated;
    physicalSlaveConnectionState = PhysicalSlaveConnected;
    slaveTopologicalAddress = topologicalAddress;
    configuredTopologicalAddress = DeviceAPI::TopologicalAddress(topologicalAddress);
}

FakeSafetyBusAspect::Result FakeSafetyBusAspect::readAsyncDataBlocking(unsigned int idn, Element,
                                                                       unsigned short* data, unsigned int length) const
{
    // Recorded before the refusal check, so a refused read is listed too, unlike a refused write.
    reads.push_back(idn);
    if (refusedIdn == idn) {
        return refusal;
    }
    // Only the list layout (length 0) is served: header, then the text.
    if (length != 0 || data == nullptr) {
        return DeviceAPI::DeviceApiResult::Success;
    }
    const auto entry = listTexts.find(idn);
    const std::string text = entry != listTexts.end() ? entry->second : std::string();
    // The caller passes the room for the text in the second word, which must be read before
    // listHeader overwrites it. With room 3 and the text "abcde", size becomes 3 and "abc" is
    // copied.
    const std::uint16_t room = data[1];
    const auto size = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), room));
    data[0] = listHeader ? listHeader->first : size;
    // Changes the reported lengths only; the number of bytes copied stays bounded by the room.
    if (listHeader) {
        data[1] = listHeader->second;
    }
    // The text starts after the two length words and gets no terminating zero.
    std::memcpy(reinterpret_cast<char*>(data + 2), text.data(), size);
    return DeviceAPI::DeviceApiResult::Success;
}

FakeSafetyBusAspect::Result FakeSafetyBusAspect::writeAsyncDataBlocking(unsigned int idn, Element,
                                                                        unsigned short* data, unsigned int length)
{
    if (refusedIdn == idn) {
        return refusal;
    }
    Write write{idn, {}};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    write.bytes.assign(bytes, bytes + length);
    writes.push_back(write);
    return DeviceAPI::DeviceApiResult::Success;
}

void FakeSafetyBusAspect::throwExceptionIfWriteAsyncDataFailed(Result result, unsigned int)
{
    if (result == DeviceAPI::DeviceApiResult::InvalidIdn) {
        throw OpenSafety::OpenSafetyException_IdnInvalid("Invalid IDN, probably Safe application is not matching");
    }
    if (result != DeviceAPI::DeviceApiResult::Success) {
        throw OpenSafety::OpenSafetyException_IdnWriteFailed("Unexpected feedback");
    }
}

std::vector<std::uint32_t> FakeSafetyBusAspect::writtenIdns() const
{
    std::vector<std::uint32_t> idns;
    for (const Write& write : writes) {
        idns.push_back(write.idn);
    }
    return idns;
}

std::optional<FakeSafetyBusAspect::Write> FakeSafetyBusAspect::lastWriteOf(std::uint32_t idn) const
{
    // Searched from the back, because the same IDN may have been written several times.
    for (auto write = writes.rbegin(); write != writes.rend(); ++write) {
        if (write->idn == idn) {
            return *write;
        }
    }
    return std::nullopt;
}

} // namespace Fakes
