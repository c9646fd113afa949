// IP addresses for the slaves at the CP2 entry: manual ones registered first, the others
// handed out in topological order; the master's netmask checked; the NAT step after.

#include "Sercos/Master/IpAddressAssigner.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Sercos/IpAddressProvider.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Sercos/Master/VXWorksIfLibAdapterIf.hpp"
#include "Support/DiagnosticsRecord.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "ServiceChannelSlaveFakes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace Fakes;

using Sercos::IpAddress;
using Sercos::Master::IpAddressAssigner;

// Stands in for the network adapter, with the Sercos master fixed at 172.20.0.1. The mask is a
// plain public field that both the netmask getter and the full IP configuration read, so a test
// that changes it gets the same mask from either call.
class Adapter : public Sercos::Master::VXWorksIfLibAdapterIf {
public:
    int removeNatRule(std::string) override { return 0; }
    int addNatRule(std::string) override { return 0; }
    std::string getCurrentMasterIpAddress() const override { return "192.168.1.10"; }
    std::string getCurrentSercosMasterIpAddress() const override { return "172.20.0.1"; }
    std::string getCurrentSercosMasterNetmask() const override { return netmask; }
    std::string getCurrentSercosMasterGateway() const override { return "0.0.0.0"; }
    Sercos::IpAddress getCurrentSercosMasterIpConfig() const override
    {
        return Sercos::IpAddress("172.20.0.1", netmask, "0.0.0.0");
    }
    bool isCurrentMasterIpAddressReadable() const override { return true; }
    std::string netmask = "255.255.255.0";
};

// A device whose address is configured by hand: the constructor sets the Manual mode, which makes
// the assigner keep the slave's own address instead of giving it one. The name goes into the type
// plate, where it later turns up as the first text of a diagnostic about this device.
class NamedDevice : public FakeDeviceBusAspect {
public:
    class Plate : public DeviceAPI::TypePlate {
    public:
        explicit Plate(const std::string& name) { deviceName = name; }
    };
    explicit NamedDevice(const std::string& name) : plate(name) { ipConfigMode = DeviceAPI::IpConfigMode::Manual; }
    const DeviceAPI::TypePlate* getTypePlate() const override { return &plate; }
    Plate plate;
};

// A slave with the NRT profile (or without), holding the address the master gives it.
class NrtSlave : public ServiceChannelTest::ChannelOnlySlave {
public:
    NrtSlave(std::uint32_t index, bool nrt) : ChannelOnlySlave(index, nullptr), nrt_(nrt) {}
    bool supportsNrt() override { return nrt_; }
    // The profile check comes before anything is stored, so a refused address leaves both held and
    // written as they were. Because written grows only here, a test can preset held directly and
    // still tell from an empty written that the assigner kept its hands off.
    void setIpAddress(IpAddress& address) override
    {
        if (!nrt_) {
            throw Sercos::Master::SercosPhysicalSlaveException_ProfileNotSupported("NRT not supported by slave");
        }
        held = address;
        written.push_back(address.getIpAsString());
    }
    IpAddress getIpAddress() override { return held; }
    // Only counts the call: held already has the address from setIpAddress, so there is nothing to
    // fetch. A slave without the profile throws here as well, before the count goes up.
    void readIpAddressFromPhysicalSlave() override
    {
        if (!nrt_) {
            throw Sercos::Master::SercosPhysicalSlaveException_ProfileNotSupported("NRT not supported by slave");
        }
        ++reads;
    }
    bool hasConnectedDevice() override { return device != nullptr; }
    DeviceAPI::BusAspectIf* getConnectedDevice() override { return device; }

    IpAddress held;
    std::vector<std::string> written;
    int reads = 0;
    // Null means no device is connected, and the slave then gets its address automatically. The
    // test owns the device and points this at it before enter().
    DeviceAPI::BusAspectIf* device = nullptr;

private:
    bool nrt_;
};

// The detected count is set apart from the slave list, so the two have to agree; build() sets both
// from the same vector.
class CountingHardware : public FakeCoSeMaFacade {
public:
    std::uint32_t getDetectedSlaveCount() override { return count; }
    std::uint32_t count = 0;
};

class SlavesMaster : public FakeSercosMasterFacade {
public:
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress address) override
    {
        // Topological addresses start at 1 and the vector at 0, so address 3 is slaves[2]. With
        // at(), address 0 or one past the last slave throws std::out_of_range instead of reading
        // outside the vector.
        return slaves.at(address.getValue() - 1).get();
    }
    std::vector<std::unique_ptr<NrtSlave>> slaves;
};

class FakeServiceChannels : public Sercos::Master::ServiceChannelFacadeManagerIf {
public:
    void enableServiceChannels() override {}
    void disableServiceChannelsAndWait() override {}
    void processServiceChannels() override {}
    bool isServiceChannelEnabled() override { return true; }
    void resetRequestQueue() override {}
    void initiatePhaseDownForAllServiceChannels() override {}
};

// The texts of the latest publication of that diagnostic.
std::vector<std::string> publishedTexts(std::uint32_t index, std::size_t count)
{
    std::vector<std::string> texts;
    for (const auto& publication : Support::Diagnostics::published()) {
        if (publication.messageIndex == index) {
            // Starting afresh at each match leaves the last one as the result. With no match the
            // vector stays empty, so a comparison with expected texts fails.
            texts.clear();
            for (std::size_t i = 0; i < count; ++i) {
                // Each parameter is read as a pointer to a C string, so count may cover only
                // parameters that are texts.
                texts.emplace_back(reinterpret_cast<const char*>(publication.parameters[i]));
            }
        }
    }
    return texts;
}

class Assigner : public ::testing::Test {
protected:
    // Makes one slave per entry, true for a slave with the NRT profile, and then the objects under
    // test. The provider has to exist before the assigner, which is given a reference to it.
    // Whatever a test changes in the adapter is set before this call, so that the provider is
    // built on it.
    void build(const std::vector<bool>& nrt)
    {
        for (std::size_t i = 0; i < nrt.size(); ++i) {
            master.slaves.push_back(std::make_unique<NrtSlave>(static_cast<std::uint32_t>(i), nrt[i]));
        }
        hardware.count = static_cast<std::uint32_t>(nrt.size());
        provider = std::make_unique<Sercos::IpAddressProvider>(adapter);
        assigner = std::make_unique<IpAddressAssigner>(hardware, master, channels, *provider, &logger);
    }
    std::vector<std::string> written(std::size_t slave) { return master.slaves.at(slave)->written; }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // assigner goes before the provider, hardware, master and logger it was built with, and the
    // logger before its publisher.
    Adapter adapter;
    CountingHardware hardware;
    SlavesMaster master;
    FakeServiceChannels channels;
    Diagnostic::DiagnosticPublisher publisher;
    Diagnostic::DiagnosticLogger logger{&publisher};
    std::unique_ptr<Sercos::IpAddressProvider> provider;
    std::unique_ptr<IpAddressAssigner> assigner;
};

TEST_F(Assigner, AutomaticSlavesGetTheNextAddressesInTopologicalOrder)
{
    build({true, true, true});
    Util::Trace::Capture trace(3, Util::Trace::Severity::info);
    assigner->enter();
    EXPECT_EQ(written(0), (std::vector<std::string>{"172.20.0.2"}));
    EXPECT_EQ(written(1), (std::vector<std::string>{"172.20.0.3"}));
    EXPECT_EQ(written(2), (std::vector<std::string>{"172.20.0.4"}));
    for (const auto& slave : master.slaves) {
        EXPECT_EQ(slave->reads, 1) << "the master holds the address it read back";
    }
    EXPECT_TRUE(trace.contains("IpAssigner assigned IP address 172.20.0.4"));
    EXPECT_TRUE(trace.contains("EstablishNatConnection failed (No Device Facade set! )")) << "the NAT step follows";
}

TEST_F(Assigner, AManualAddressIsRegisteredFirst)
{
    build({true, true, true});
    NamedDevice manual("Manual drive");
    master.slaves[1]->device = &manual;
    master.slaves[1]->held = IpAddress("172.20.0.3", "255.255.255.0", "0.0.0.0");
    assigner->enter();
    EXPECT_EQ(written(0), (std::vector<std::string>{"172.20.0.2"}));
    EXPECT_TRUE(written(1).empty()) << "keeps its own";
    EXPECT_EQ(written(2), (std::vector<std::string>{"172.20.0.4"}));
}

// The manual address equals the master's own. The clash is published as diagnostic 204 with the
// device name and the address, nothing is written to the slave, and enter() carries on to the NAT
// step.
TEST_F(Assigner, AManualDeviceOnTheMastersAddressIsReported)
{
    build({true});
    NamedDevice manual("Manual drive");
    master.slaves[0]->device = &manual;
    master.slaves[0]->held = IpAddress("172.20.0.1", "255.255.255.0", "0.0.0.0");
    Util::Trace::Capture trace;
    // Publications outlive a single test, so they are cleared first; otherwise an older 204 could
    // satisfy the check below.
    Support::Diagnostics::clear();
    assigner->enter();
    EXPECT_TRUE(written(0).empty()) << "keeps its address";
    EXPECT_EQ(publishedTexts(204, 2), (std::vector<std::string>{"Manual drive", "172.20.0.1"}));
    EXPECT_TRUE(trace.contains("EstablishNatConnection failed"));
}

TEST_F(Assigner, AWrongMasterNetmaskAssignsNothing)
{
    adapter.netmask = "255.255.0.0";
    build({true, true});
    Util::Trace::Capture trace;
    Support::Diagnostics::clear();
    assigner->enter();
    EXPECT_TRUE(written(0).empty());
    EXPECT_TRUE(written(1).empty());
    EXPECT_EQ(publishedTexts(197, 1), (std::vector<std::string>{"255.255.0.0"}));
    EXPECT_TRUE(trace.contains("EstablishNatConnection failed")) << "the NAT step still runs";
}

// The second slave throws from the fake, and its exception text appears in the trace behind the
// assigner's prefix. It uses up no address: the third slave gets .3, not .4.
TEST_F(Assigner, ASlaveWithoutTheNrtProfileIsPassedOver)
{
    build({true, false, true});
    Util::Trace::Capture trace(3, Util::Trace::Severity::info);
    assigner->enter();
    EXPECT_EQ(written(0), (std::vector<std::string>{"172.20.0.2"}));
    EXPECT_EQ(written(2), (std::vector<std::string>{"172.20.0.3"})) << "the slaves after it still get theirs";
    EXPECT_TRUE(trace.contains("IpAssigner::NRT not supported by slave"));
    EXPECT_TRUE(trace.contains("EstablishNatConnection failed")) << "and the NAT step runs";
}

// With a count of zero no slave may be looked up, since at() on the empty vector would throw. The
// pool keeps its single entry.
TEST_F(Assigner, NoDetectedSlaveTouchesNothing)
{
    build({});
    EXPECT_NO_THROW(assigner->enter());
    EXPECT_EQ(provider->getPoolSize(), 1u) << "only the master's address";
}

} // namespace
