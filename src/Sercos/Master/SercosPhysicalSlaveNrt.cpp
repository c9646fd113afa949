/*
 * Sends a slave's IP settings over its service channel, reads them back and, for the derived
 * class, has the slave take them into use. A write goes from setIpAddress through writeOne to
 * writeImage, which pads the value to a fixed eight-byte block; a non-zero result becomes a
 * ProfileNrtFailed exception. A read fills a list buffer per value and turns its data bytes into a
 * host integer. The derived class runs the base class's writes first and then the procedure
 * command, so activation is reached only with all three values written.
 */
#include "Sercos/Master/SercosPhysicalSlaveNrt.hpp"

#include "Sercos/IDN.hpp"
#include "Sercos/Master/ProcedureCommandManager.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace Sercos::Master {

namespace {

constexpr int SercosTrace = 3;
constexpr unsigned int ImageLength = 8;

// Sends eight bytes whatever the image holds: a shorter image is followed by zeros from the
// cleared array, a longer one is cut. The copy into 16-bit words gives the channel the word
// pointer it takes.
DeviceAPI::DeviceApiResult::Type writeImage(ServiceChannelFacadeIf& channel, const Sercos::IDN& idn,
                                            const std::vector<unsigned char>& image)
{
    std::array<unsigned short, ImageLength / 2> words{};
    std::memcpy(words.data(), image.data(), std::min<std::size_t>(image.size(), ImageLength));
    return channel.writeDataSync(idn, DeviceAPI::BusParameterElement::OperationData, words.data(), ImageLength);
}

// The value serves the trace only; what reaches the slave is the image, so both must come from the
// same setting.
void writeOne(ServiceChannelFacadeIf& channel, const Sercos::IDN& idn, const std::vector<unsigned char>& image,
              std::uint32_t value, const char* what, const char* failure)
{
    ZV_TRACE_DEBUG(SercosTrace) << "SercosPhysicalSlaveNrt::writing " << what << " " << value << " (" << ImageLength
                                << " bytes)";
    const DeviceAPI::DeviceApiResult::Type result = writeImage(channel, idn, image);
    ZV_TRACE_DEBUG(SercosTrace) << "SercosPhysicalSlaveNrt::writing " << what << " result: " << result;
    if (result != 0) {
        throw SercosPhysicalSlaveException_ProfileNrtFailed(failure);
    }
}

} // namespace

// Needs four readable bytes, highest first: 192, 168, 0, 1 gives 0xC0A80001 on a host of either
// byte order. Reading them as unsigned keeps bytes above 127 from being sign-extended into the
// higher ones.
std::uint32_t SercosPhysicalSlaveNrt::convertReadIdnDataToIpData(const char* data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// Values written before a failure stay in the slave; nothing here restores the earlier ones.
void SercosPhysicalSlaveNrt::setIpAddress(Sercos::IpAddress& address)
{
    writeOne(serviceChannel_, Sercos::IDN::IDNIpAddress, address.getIpVarIdn(), address.ipAddress, "IP address",
             "Sercos::SercosPhysicalSlaveNrt::failed writing IP address");
    writeOne(serviceChannel_, Sercos::IDN::SubnetMask, address.getNetmaskVarIdn(), address.netmask, "subnet mask",
             "Sercos::SercosPhysicalSlaveNrt::failed writing subnet mask");
    writeOne(serviceChannel_, Sercos::IDN::Gateway, address.getGatewayVarIdn(), address.gateway, "gateway",
             "Sercos::SercosPhysicalSlaveNrt::failed writing gateway");
}

void SercosPhysicalSlaveNrt::readIpAddressFromPhysicalSlave()
{
    std::array<unsigned short, ImageLength / 2> buffer{};
    const auto readOne = [&](const Sercos::IDN& idn, const char* failure) {
        // One buffer serves three reads, so the header is set anew and the previous answer cleared
        // each time.
        buffer = {0, 4, 0, 0}; // current length 0, maximum length 4
        if (serviceChannel_.readDataSync(idn, DeviceAPI::BusParameterElement::OperationData, buffer.data(),
                                         ImageLength) != 0) {
            throw SercosPhysicalSlaveException_ProfileNrtFailed(failure);
        }
        return convertReadIdnDataToIpData(reinterpret_cast<const char*>(buffer.data()) + 4);
    };
    const std::uint32_t address = readOne(Sercos::IDN::IDNIpAddress, "Sercos::SercosPhysicalSlaveNrt::failed reading address");
    const std::uint32_t netmask = readOne(Sercos::IDN::SubnetMask, "Sercos::SercosPhysicalSlaveNrt::failed reading netmask");
    const std::uint32_t gateway = readOne(Sercos::IDN::Gateway, "Sercos::SercosPhysicalSlaveNrt::failed reading gateway");
    current_ = Sercos::IpAddress(address, netmask, gateway);
}

unsigned int SercosPhysicalSlaveNrtpc::activationTimeoutMs() const
{
    return ring_ == nullptr ? ActivationTimeoutMs
                            : ProcedureCommandManager::timeoutCoveringCycles(ActivationTimeoutMs,
                                                                             ring_->getCurrentCycleTime());
}

void SercosPhysicalSlaveNrtpc::setIpAddress(Sercos::IpAddress& address)
{
    // Must come first: if it throws, the command below is not sent and the slave is not told to
    // activate a partly written set.
    SercosPhysicalSlaveNrt::setIpAddress(address);
    const DeviceAPI::DeviceApiResult::Type result = procedureChannel_.executeProcedureCommandSync(
        Sercos::IDN::ActivateNetworkSettings, Util::Timeout<unsigned int>(activationTimeoutMs()));
    ZV_TRACE_DEBUG(SercosTrace) << "SercosPhysicalSlaveNrt::activating IP address result: " << result;
    if (result != 0) {
        throw SercosPhysicalSlaveException_ProfileNrtFailed(
            "Sercos::SercosPhysicalSlaveNrtPc::failed activating network settings");
    }
}

} // namespace Sercos::Master
