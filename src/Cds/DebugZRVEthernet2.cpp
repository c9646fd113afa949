// The debug wrapper's view of the controller's second Ethernet port, as the CODESYS
// project configures it (the device of type 0xB037): for the shell, not for the PLC.

#include "Cds/DebugZRVFunctionWrapper.hpp"

#include "DeviceAPI/IpAddress.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "Sercos/Master/FailureText.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

#include <iostream>

namespace Cds {

namespace {

constexpr int TraceInstance = 11;
constexpr unsigned int Ethernet2DeviceType = 0xB037;
constexpr unsigned int IpAddressParameter = 0;
constexpr unsigned int NetmaskParameter = 1;
constexpr unsigned int GatewayParameter = 2;

// Reads one of the three address parameters as a 32-bit word and brings it into the host's order.
// On a little-endian controller the stored bytes 01 02 03 04 load as 0x04030201, so the loaded
// word cannot be returned as it is.
std::uint32_t readAddressWord(unsigned int parameterId)
{
    std::uint32_t word = 0;
    Components::ZavudeVivuruSercosHardMaster::readParameterFromDeviceType(Ethernet2DeviceType, parameterId, &word,
                                                                           sizeof word);
    // The project stores the address in network order.
    return DeviceAPI::IpAddress::invertReadIpData(word);
}

} // namespace

// The three words are read one after the other, and the address is built only when all of them are
// there; an exception from any read goes to the caller instead of a partly filled address.
Sercos::IpAddress DebugZRVFunctionWrapper::getIpAddressOfEthernet2FromCoDeSysTreeElement()
{
    const std::uint32_t ip = readAddressWord(IpAddressParameter);
    const std::uint32_t netmask = readAddressWord(NetmaskParameter);
    const std::uint32_t gateway = readAddressWord(GatewayParameter);
    return Sercos::IpAddress(ip, netmask, gateway);
}

} // namespace Cds

extern "C" void printIpConfOfEthernet2FromCoDeSysTreeElement()
{
    // The caller has C linkage, so no exception may leave this function. Fetching the instance is
    // inside the try as well, because the first call constructs it.
    try {
        const Sercos::IpAddress address =
            Cds::DebugZRVFunctionWrapper::getInstance().getIpAddressOfEthernet2FromCoDeSysTreeElement();
        ZV_TRACE_INFO(Cds::TraceInstance) << "Ethernet 2 IP: " << address.getIpAsString();
    } catch (const Util::Exception& e) {
        // Tracing and printing can throw too, for instance when memory runs out, and the outer
        // catches do not cover code inside a handler; hence the inner try.
        try {
            // Streaming a null char pointer is undefined behaviour, so the text is tested before
            // it is used.
            const char* const text = e.what();
            ZV_TRACE_ERROR(Cds::TraceInstance) << "Error!! " << (text != nullptr ? text : "(null)");
            std::cout << "printIpConfOfEthernet2FromCoDeSysTreeElement failed (" << Sercos::Master::describeFailure(e)
                      << ")" << std::endl;
        } catch (...) {
        }
    } catch (...) {
        try {
            ZV_TRACE_ERROR(Cds::TraceInstance) << "Generic Error!!";
            std::cout << "printIpConfOfEthernet2FromCoDeSysTreeElement failed (an internal failure of the module)"
                      << std::endl;
        } catch (...) {
        }
    }
}
