/*
 * The tests check a device's Sercos aspect on its own, with a fake master, fake slaves and a fake
 * service channel whose answers each test sets. The fixture makes aspects on that master, and a
 * test usually places a slave, configures an address, binds the aspect and then changes the phase
 * or the slave's status word. Results are read from three places: the exception's code and text,
 * the runtime log, and the published diagnostics. Reading the log or the diagnostics also empties
 * them, so each check covers what happened since the last one. Aspects must be deleted before the
 * slaves they are bound to.
 */
#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusParameterList.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceSercosAspect.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/IpAddress.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Support/DiagnosticsRecord.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "fakes/FakeConnectionManager.hpp"
#include "fakes/FakePhysicalSlave.hpp"
#include "fakes/StepLog.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::AddressIdentification;
using DeviceAPI::DeviceApiException;
using DeviceAPI::DeviceApiResult;
using DeviceAPI::DeviceSercosAspect;
using Phase = Sercos::Master::PhaseNumerical;

// The bit of the status word that marks the slave's data as valid. The communication state in CP4
// depends on it.
constexpr std::uint16_t SlaveValid = 0x0100;
// The bit that tells the aspect a diagnosis is pending. Without it a diagnosis reset is not passed
// on to the slave.
constexpr std::uint16_t ErrorBit = 0x0080;

// A slave whose status word and identity the test sets.
class TestPlate : public DeviceAPI::TypePlate {
public:
    // Fills the fields inherited from TypePlate, which the identity check compares with what the
    // device was configured for.
    void set(std::uint16_t code, const std::string& id, std::uint16_t address)
    {
        vendorCode = code;
        vendorDeviceId = id;
        busSpecificDeviceAddress.setAsUint16(address);
    }
};

class TestSlave : public Fakes::FakePhysicalSlave {
public:
    // The base class gets the address of channel before that member is constructed. It may store
    // the pointer during construction but must not use it yet.
    TestSlave(std::uint32_t index, std::uint16_t sercosAddress) : FakePhysicalSlave(index, sercosAddress, &channel)
    {
        // The vendor code 0x0042 is 66 in decimal, which is how it appears in the log messages of
        // the identity check.
        identity.set(0x0042, "DRIVE-1", sercosAddress);
    }
    DeviceAPI::TypePlateIf* getTypePlate() override { return &identity; }
    std::uint16_t getDeviceStatusWord() const override { return status; }
    std::uint16_t getDeviceControlWord() const override { return control; }
    void resetBusDeviceDiagnosis() override { ++diagnosisResets; }
    // The hook runs before the address is returned. If it throws, the caller gets the exception;
    // if it returns, the address is delivered as usual.
    Sercos::IpAddress getIpAddress() override
    {
        if (ipFailure) {
            ipFailure();
        }
        return ip;
    }

    Fakes::FakeServiceChannelFacade channel;
    TestPlate identity;
    Sercos::IpAddress ip;
    // Throws in place of the address when set.
    std::function<void()> ipFailure;
    // A new slave is valid from the start, so a test has to act only when it wants a missing
    // telegram.
    std::uint16_t status = SlaveValid;
    std::uint16_t control = 0;
    // Counts the resets that really reached the slave, as opposed to those the aspect swallowed.
    int diagnosisResets = 0;
};

// The master's slave look-up over the slaves the test places.
class Master : public Fakes::FakeSercosMasterFacade {
public:
    // Fails in two different ways: failWith raises the general slave exception, while an address
    // without a slave raises the out-of-bounds one. The aspect answers them with different
    // messages, so the types must stay apart.
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress address) override
    {
        if (failWith) {
            throw Sercos::Master::SercosPhysicalSlaveException("look-up failed");
        }
        const auto found = slaves.find(address.getValue());
        if (found == slaves.end()) {
            throw Sercos::Master::SercosPhysicalSlaveException_IndexOutOfBounds("no slave");
        }
        return found->second.get();
    }
    // Searches by the address on the type plate, in the order of the topological addresses, and
    // does not look at failWith. If two slaves shared a Sercos address, the one with the lower
    // topological address would be found.
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress address) override
    {
        for (auto& [topological, slave] : slaves) {
            if (slave->identity.getBusSpecificDeviceAddress().getAsUint16() == address.getValue()) {
                return slave.get();
            }
        }
        throw Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtSercosAddress("no slave");
    }

    // Placing a slave at an address already taken deletes the old one. Aspects bound to it have to
    // be cleared first, and references to it are dead afterwards.
    TestSlave& place(std::uint32_t topological, std::uint16_t sercosAddress)
    {
        // Topological addresses count from 1 and the slave's index from 0, so address 3 gets index
        // 2.
        slaves[topological] = std::make_unique<TestSlave>(topological - 1, sercosAddress);
        return *slaves[topological];
    }

    std::map<std::uint32_t, std::unique_ptr<TestSlave>> slaves;
    bool failWith = false;
};

class DeviceSercosAspectTest : public ::testing::Test {
protected:
    DeviceSercosAspectTest() : list(Os::OsFacade::getOsInterface())
    {
        // Sends the logger's output to the runtime log, where loggedTexts() picks it up.
        Cds::CdsLogger::getInst()->setLogger(&Runtime::CmpLog::instance());
        (void)loggedTexts();
        // Diagnostics are shared between tests, so publications left by an earlier one are dropped
        // here.
        Support::Diagnostics::clear();
        // CP2 is the starting phase for each test. A diagnosis reset, for one, is refused below
        // it.
        master.actualPhase = Phase::Cp2;
    }
    ~DeviceSercosAspectTest() override
    {
        // The aspects go before the slaves, because a bound aspect still refers to its slave while
        // it is being deleted.
        aspects.clear();
        master.slaves.clear();
        (void)loggedTexts();
    }

    // Makes an aspect with no address and no connection establisher. The reference stays valid as
    // the vector grows, since the aspects live on the heap.
    DeviceSercosAspect& makeAspect(DeviceAPI::WorkingMode::type mode = DeviceAPI::WorkingMode::Activated)
    {
        aspects.push_back(std::make_unique<DeviceSercosAspect>(
            master, new Sercos::Master::MasterCyclicCommunication(master), Os::OsFacade::getOsInterface(), &list));
        aspects.back()->setCurrentWorkingMode(mode);
        return *aspects.back();
    }
    // Sets no identification mode, because a new aspect identifies its slave by topological
    // address.
    DeviceSercosAspect& byTopology(std::uint32_t address)
    {
        DeviceSercosAspect& aspect = makeAspect();
        aspect.setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(address));
        return aspect;
    }
    // The mode has to be switched as well, otherwise the aspect would look for a topological
    // address that was never set. Addresses above 511 throw here.
    DeviceSercosAspect& bySercosAddress(std::uint16_t address)
    {
        DeviceSercosAspect& aspect = makeAspect();
        aspect.setIdentificationMode(AddressIdentification::ByBusSpecificAddress);
        aspect.setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(address));
        return aspect;
    }

    // Everything the runtime log received since the last call, in order.
    static std::vector<std::string> loggedTexts() { return TestCommon::drainRuntimeLog(); }

    // (index, first parameter, second parameter) of every publication since the last clear.
    static std::vector<std::vector<std::uint64_t>> published()
    {
        // Copies the three values out before clearing, so a second call returns an empty list
        // until something new is published.
        std::vector<std::vector<std::uint64_t>> result;
        for (const auto& publication : Support::Diagnostics::published()) {
            result.push_back({publication.messageIndex, publication.parameters[0], publication.parameters[1]});
        }
        Support::Diagnostics::clear();
        return result;
    }

    // Returns a copy of the exception, so that a test can check both its code and its text.
    // Exceptions outside the device layer are not caught.
    template <typename Call>
    static DeviceApiException caught(Call call)
    {
        try {
            call();
        } catch (const DeviceApiException& e) {
            return e;
        }
        // This marks the test as failed but lets it run on. The Success code returned below then
        // makes the caller's comparison fail as well, instead of leaving it without a value.
        ADD_FAILURE() << "no device-layer exception";
        return DeviceApiException(DeviceApiResult::Success, "");
    }

    Master master;
    DeviceAPI::BusParameterList list;
    // Declared last, so even without the explicit clearing the aspects would be destroyed before
    // the list and the master they point to.
    std::vector<std::unique_ptr<DeviceSercosAspect>> aspects;
};

using Result = DeviceApiResult::Type;

// 511 is the highest address taken and 512 the first one refused. The refused aspect keeps no
// address at all, as the final check shows.
TEST_F(DeviceSercosAspectTest, SercosAddressesUpTo511AreKept)
{
    DeviceSercosAspect& aspect = makeAspect();
    EXPECT_EQ(caught([&] { aspect.getConfiguredBusSpecificDeviceAddress(); }).getResultCode(),
              DeviceApiResult::NoSercosAddressConfigured);
    aspect.setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(511));
    EXPECT_EQ(aspect.getConfiguredBusSpecificDeviceAddress().getAsUint16(), 511);

    DeviceSercosAspect& refused = makeAspect();
    // The setter throws a Sercos exception and not a DeviceApiException, so caught() cannot be
    // used here.
    try {
        refused.setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(512));
        ADD_FAILURE() << "512 was taken";
    } catch (const Sercos::SercosAddressException& e) {
        EXPECT_STREQ(e.what(), "Sercos address out of bounds");
        EXPECT_EQ(e.getErrorNumber(), -26);
    }
    EXPECT_EQ(caught([&] { refused.getConfiguredBusSpecificDeviceAddress(); }).getResultCode(),
              DeviceApiResult::NoSercosAddressConfigured);
}

// The valid range is 1 to 256. Its neighbours 0 and 257 each have their own exception, and neither
// attempt prevents a valid address from being set afterwards.
TEST_F(DeviceSercosAspectTest, TopologicalAddressesOutsideTheRingAreRefused)
{
    DeviceSercosAspect& aspect = makeAspect();
    EXPECT_STREQ(caught([&] { aspect.getConfiguredTopologicalAddress(); }).what(), "getConfiguredTopologicalAddress");
    EXPECT_THROW(aspect.setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(0)),
                 Util::DataTypeException_OutOfBounds_Min);
    EXPECT_THROW(aspect.setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(257)),
                 Util::DataTypeException_OutOfBounds_Max);
    aspect.setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(256));
    EXPECT_EQ(aspect.getConfiguredTopologicalAddress().getAsUint32(), 256u);
}

// A matching slave is placed on purpose: the false result comes from the working mode and not from
// a missing slave.
TEST_F(DeviceSercosAspectTest, ASimulatedDeviceNeverBindsASlave)
{
    master.place(1, 5);
    DeviceSercosAspect& aspect = makeAspect(DeviceAPI::WorkingMode::Simulated);
    aspect.setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
    EXPECT_FALSE(aspect.connectWithPhysicalSlave());
    // State 1 means not connected, state 0 connected.
    EXPECT_EQ(aspect.getPhysicalSlaveConnectionState(), 1u);
    EXPECT_EQ(caught([&] { aspect.getTopologicalAddress(); }).getResultCode(), DeviceApiResult::NoPhysicalSlaveConnected);
    // The form that does not throw has to return something, and without a slave it is 256. A
    // caller cannot tell this from a real address 256.
    EXPECT_EQ(aspect.getTopologicalAddressNoThrow().getAsUint32(), 256u);
    EXPECT_EQ(master.slaves[1]->device, nullptr);
}

// An address that was never configured counts as nothing to connect, so the result is false. This
// differs from a configured address without a slave, which throws.
TEST_F(DeviceSercosAspectTest, AMissingConfiguredAddressGivesFalseWithoutAnException)
{
    master.place(1, 5);
    DeviceSercosAspect& byTopologyUnset = makeAspect();
    EXPECT_FALSE(byTopologyUnset.connectWithPhysicalSlave());
    EXPECT_EQ(byTopologyUnset.getPhysicalSlaveConnectionState(), 1u);

    // This time the mode asks for a Sercos address, and none is set.
    DeviceSercosAspect& bySercosUnset = makeAspect();
    bySercosUnset.setIdentificationMode(AddressIdentification::ByBusSpecificAddress);
    EXPECT_FALSE(bySercosUnset.connectWithPhysicalSlave());
    // The log is read once for both attempts: neither of them wrote an entry.
    EXPECT_TRUE(loggedTexts().empty());
}

// Binds and releases a slave by one address, then binds the same slave by the other. The second
// half works only because the disconnect cleared the slave's device.
TEST_F(DeviceSercosAspectTest, ConnectsByEitherAddressAndDisconnects)
{
    TestSlave& slave = master.place(3, 12);
    DeviceSercosAspect& first = byTopology(3);
    EXPECT_TRUE(first.connectWithPhysicalSlave());
    EXPECT_EQ(first.getPhysicalSlaveConnectionState(), 0u);
    // The slave holds its device as a BusAspectIf pointer, hence the cast before comparing.
    EXPECT_EQ(slave.device, static_cast<DeviceAPI::BusAspectIf*>(&first));
    EXPECT_EQ(first.getTopologicalAddress().getAsUint32(), 3u);
    EXPECT_EQ(first.getRealBusSpecificDeviceAddress().getAsUint16(), 12);
    first.disconnectFromPhysicalSlave();
    EXPECT_EQ(slave.device, nullptr);
    EXPECT_EQ(first.getPhysicalSlaveConnectionState(), 1u);

    DeviceSercosAspect& second = bySercosAddress(12);
    EXPECT_TRUE(second.connectWithPhysicalSlave());
    EXPECT_EQ(second.getTopologicalAddress().getAsUint32(), 3u);
}

// Both identification modes end in the same exception, but each publishes its own diagnostic and
// logs its own text.
TEST_F(DeviceSercosAspectTest, NoSlaveAtTheAddressIsReportedAndRefused)
{
    struct Case {
        bool byTopology;
        std::uint64_t diagnostic;
        std::uint64_t address;
        std::string message;
    };
    // For topological address 7 the publication is {226, 7, 0}, for Sercos address 300 it is {225,
    // 300, 0}. The third value stays 0 because only one address is known.
    for (const Case& c : {Case{true, 226, 7, "Device with Topological Address 7 not found"},
                          Case{false, 225, 300, "Device with Sercos Address 300 not found"}}) {
        SCOPED_TRACE(c.message);
        DeviceSercosAspect& aspect = c.byTopology ? byTopology(7) : bySercosAddress(300);
        const DeviceApiException e = caught([&] { aspect.connectWithPhysicalSlave(); });
        EXPECT_EQ(e.getResultCode(), DeviceApiResult::NoPhysicalSlaveConnected);
        EXPECT_STREQ(e.what(), "Physical Slave not found");
        // Reading the publications also clears them, so the second case is not mixed up with the
        // first.
        EXPECT_EQ(published(), (std::vector<std::vector<std::uint64_t>>{{c.diagnostic, c.address, 0}}));
        EXPECT_THAT(loggedTexts(), ::testing::ElementsAre(::testing::HasSubstr(c.message)));
        EXPECT_EQ(aspect.getPhysicalSlaveConnectionState(), 1u);
    }
}

// The look-up fails with the general slave exception, not with the one for an empty address. No
// diagnostic of a missing slave is expected here, only the text that names address 4.
TEST_F(DeviceSercosAspectTest, AnyOtherSlaveFailureNamesTheConfiguredAddress)
{
    master.failWith = true;
    DeviceSercosAspect& aspect = byTopology(4);
    const DeviceApiException e = caught([&] { aspect.connectWithPhysicalSlave(); });
    EXPECT_EQ(e.getResultCode(), DeviceApiResult::NoPhysicalSlaveConnected);
    EXPECT_STREQ(e.what(), "while connecting with physical slave");
    EXPECT_THAT(loggedTexts(), ::testing::ElementsAre(::testing::HasSubstr("Not able to connect slave at Topological Address 4")));
}

TEST_F(DeviceSercosAspectTest, ASecondDeviceOnOneSlaveIsRefusedWithTheConflictOfItsModes)
{
    // Slave at topological address 2 with Sercos address 20.
    struct Case {
        bool firstByTopology;
        bool secondByTopology;
        std::vector<std::uint64_t> diagnostic;
        std::string message;
    };
    // With equal modes one address is published and the third value is 0. With mixed modes the
    // index is 200, and the address the second device was configured with comes first: {200, 2,
    // 20} when it uses the topological one, {200, 20, 2} when it uses the Sercos one. The text
    // names both in a fixed order.
    const std::vector<Case> cases{
        {true, true, {199, 2, 0}, "conflict with topological address 2"},
        {false, false, {198, 20, 0}, "conflict with Sercos address 20"},
        {false, true, {200, 2, 20}, "conflict with topological address 2 and Sercos address 20"},
        {true, false, {200, 20, 2}, "conflict with topological address 2 and Sercos address 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The aspects of the previous case are still bound to the slave that place() is about to
        // replace, so they have to go first.
        aspects.clear();
        master.place(2, 20);
        DeviceSercosAspect& first = c.firstByTopology ? byTopology(2) : bySercosAddress(20);
        ASSERT_TRUE(first.connectWithPhysicalSlave());
        (void)published();
        (void)loggedTexts();
        // Publications and log were emptied just above, so what is checked below comes from this
        // second device.
        DeviceSercosAspect& second = c.secondByTopology ? byTopology(2) : bySercosAddress(20);
        const DeviceApiException e = caught([&] { second.connectWithPhysicalSlave(); });
        EXPECT_EQ(e.getResultCode(), DeviceApiResult::DeviceInUse);
        EXPECT_STREQ(e.what(), "Physical Slave already connected");
        EXPECT_EQ(published(), (std::vector<std::vector<std::uint64_t>>{c.diagnostic}));
        EXPECT_THAT(loggedTexts(), ::testing::ElementsAre(::testing::HasSubstr(c.message)));
        // The refused attempt must not take the slave away from the device that had it.
        EXPECT_EQ(master.slaves[2]->device, static_cast<DeviceAPI::BusAspectIf*>(&first));
    }
}

// The slave does not ask who holds it: a second connect by the same aspect is answered like one
// from a stranger.
TEST_F(DeviceSercosAspectTest, ConnectingTwiceWithoutDisconnectIsRefusedToo)
{
    master.place(1, 1);
    DeviceSercosAspect& aspect = byTopology(1);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    EXPECT_EQ(caught([&] { aspect.connectWithPhysicalSlave(); }).getResultCode(), DeviceApiResult::DeviceInUse);
}

TEST_F(DeviceSercosAspectTest, TheIdentityCheckRefusesAnotherSlaveAndForgetsIt)
{
    // The slave shows vendor code 0x42 and device id "DRIVE-1".
    struct Case {
        std::uint16_t vendorCode;
        std::string deviceId;
        bool check;
        bool connects;
        std::vector<std::string> messages;
    };
    // The second row differs but connects, because its check is switched off. The trailing blank
    // in "DRIVE-1 " is enough to be refused, so ids are compared exactly. When both values differ,
    // both are logged, the vendor code first. The log shows decimal numbers: 66 is 0x42 and 67 is
    // 0x43.
    const std::vector<Case> cases{
        {0x42, "DRIVE-1", true, true, {}},
        {0x43, "DRIVE-1", false, true, {}},
        {0x43, "DRIVE-1", true, false, {"Wrong VendorCode 66 on Topological Address 1. Required: 67"}},
        {0x42, "DRIVE-2", true, false, {"Wrong DeviceID DRIVE-1 on Topological Address 1. Required: DRIVE-2"}},
        {0x42, "DRIVE-1 ", true, false, {"Wrong DeviceID DRIVE-1 on Topological Address 1. Required: DRIVE-1 "}},
        {0x43, "DRIVE-2", true, false,
         {"Wrong VendorCode 66 on Topological Address 1. Required: 67",
          "Wrong DeviceID DRIVE-1 on Topological Address 1. Required: DRIVE-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceId + " " + std::to_string(c.vendorCode));
        // Releases the slave of the previous case before place() deletes it.
        aspects.clear();
        TestSlave& slave = master.place(1, 1);
        DeviceSercosAspect& aspect = byTopology(1);
        aspect.setDeviceInformation(c.deviceId, c.vendorCode, c.check);
        if (c.connects) {
            EXPECT_TRUE(aspect.connectWithPhysicalSlave());
            EXPECT_TRUE(loggedTexts().empty());
            continue;
        }
        const DeviceApiException e = caught([&] { aspect.connectWithPhysicalSlave(); });
        EXPECT_EQ(e.getResultCode(), DeviceApiResult::DeviceInfoDoesNotMatchTypePlate);
        EXPECT_STREQ(e.what(), "No matching device characteristics");
        // Builds one substring matcher per expected message. ElementsAreArray then demands the
        // same number of entries in the same order, so an extra log line fails the case.
        std::vector<::testing::Matcher<const std::string&>> expected;
        for (const std::string& message : c.messages) {
            expected.push_back(::testing::HasSubstr(message));
        }
        EXPECT_THAT(loggedTexts(), ::testing::ElementsAreArray(expected));
        EXPECT_EQ(aspect.getPhysicalSlaveConnectionState(), 1u);
        // The identity check must leave the slave free, or no correct device could bind to it
        // later.
        EXPECT_EQ(slave.device, nullptr);
        // Forgotten: no address of it, and its later disconnect leaves the slave's next device bound.
        EXPECT_EQ(caught([&] { aspect.getTopologicalAddress(); }).getResultCode(),
                  DeviceApiResult::NoPhysicalSlaveConnected);
        // A second aspect takes the slave, and then the refused one disconnects. If the refused
        // aspect still remembered the slave, its disconnect would cut off the new device.
        DeviceSercosAspect& other = byTopology(1);
        ASSERT_TRUE(other.connectWithPhysicalSlave());
        aspect.disconnectFromPhysicalSlave();
        EXPECT_EQ(slave.device, static_cast<DeviceAPI::BusAspectIf*>(&other));
    }
}

// Goes through three settings and the condition that blocks each: a mode value outside the
// enumeration, a phase that is too high, and a slave already bound.
TEST_F(DeviceSercosAspectTest, DeviceInformationAndModesAreRefusedWhereTheyCannotChange)
{
    master.place(1, 1);
    DeviceSercosAspect& aspect = byTopology(1);
    EXPECT_EQ(caught([&] { aspect.setIdentificationMode(static_cast<AddressIdentification::Type>(2)); }).getResultCode(),
              DeviceApiResult::UnidentifiedDeviceAddressingMode);
    // The refused value left the former mode in place.
    EXPECT_EQ(aspect.getIdentificationMode(), AddressIdentification::ByTopologicalAddress);

    master.actualPhase = Phase::Cp1;
    // In CP1 the setter throws and the mode stays as it was. The same call goes through in the Nrt
    // phase below.
    const DeviceApiException inCp1 = caught([&] { aspect.setIpConfigMode(DeviceAPI::IpConfigMode::Manual); });
    EXPECT_EQ(inCp1.getResultCode(), DeviceApiResult::ConfigurationChangeNotAllowed);
    EXPECT_STREQ(inCp1.what(), "Configuration change not allowed in Sercos Phase higher than CP0");
    EXPECT_EQ(aspect.getIpConfigMode(), DeviceAPI::IpConfigMode::FromMaster);
    master.actualPhase = Phase::Nrt;
    aspect.setIpConfigMode(DeviceAPI::IpConfigMode::Manual);
    EXPECT_EQ(aspect.getIpConfigMode(), DeviceAPI::IpConfigMode::Manual);

    master.actualPhase = Phase::Cp2;
    // From here on the identity is fixed, since the check against the type plate takes place while
    // connecting.
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    const DeviceApiException connected = caught([&] { aspect.setDeviceInformation("X", 1, true); });
    EXPECT_EQ(connected.getResultCode(), DeviceApiResult::ConfigurationChangeNotAllowed);
    EXPECT_STREQ(connected.what(), "Device is already connected");
}

// Outside CP4 the state depends on the phase alone, so a real and a simulated device show the same
// values.
TEST_F(DeviceSercosAspectTest, TheCommunicationStateFollowsThePhase)
{
    TestSlave& slave = master.place(1, 1);
    DeviceSercosAspect& real = byTopology(1);
    ASSERT_TRUE(real.connectWithPhysicalSlave());
    DeviceSercosAspect& simulated = makeAspect(DeviceAPI::WorkingMode::Simulated);
    // This is the state before the first update, although the master is already in CP2.
    EXPECT_EQ(real.getDeviceCommunicationState(), 4u);
    // Clearing the valid bit proves that the phases below CP4 do not look at the status word, for
    // the real device too.
    slave.status = 0; // the simulated one ignores the slave
    struct Case {
        Phase::Type phase;
        std::uint32_t state;
    };
    for (const Case& c : {Case{Phase::Error, 2}, Case{Phase::Init, 4}, Case{Phase::Nrt, 4}, Case{Phase::Cp0, 1},
                          Case{Phase::Cp2, 1}, Case{Phase::Cp3, 1}}) {
        SCOPED_TRACE(c.phase);
        master.actualPhase = c.phase;
        real.updateDeviceStatus(DeviceAPI::ReadingSpan{}, 0);
        simulated.updateDeviceStatus(DeviceAPI::ReadingSpan{}, 0);
        EXPECT_EQ(real.getDeviceCommunicationState(), c.state);
        EXPECT_EQ(simulated.getDeviceCommunicationState(), c.state);
    }
    master.actualPhase = Phase::Cp4;
    // Three cycles are more than the two missing telegrams that would count as a loss. The
    // simulated device stays at 0 because no slave is consulted.
    for (int cycle = 0; cycle < 3; ++cycle) {
        simulated.updateDeviceStatus(DeviceAPI::ReadingSpan{}, 0);
        EXPECT_EQ(simulated.getDeviceCommunicationState(), 0u);
    }
}

// Follows the count of missing telegrams cycle by cycle. A single gap is forgiven, two in a row
// are a loss, and a loss stays until the connection status is renewed.
TEST_F(DeviceSercosAspectTest, TwoTelegramsWithoutSlaveValidLoseTheCommunicationOnce)
{
    TestSlave& slave = master.place(5, 1);
    DeviceSercosAspect& aspect = byTopology(5);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    aspect.updateConnectionStatus(); // no cyclic data: no connection control, and no failure
    master.actualPhase = Phase::Cp4;
    (void)published();
    (void)loggedTexts();

    // Plays one cycle: sets the slave's status word, lets the aspect evaluate it and returns the
    // resulting state.
    const auto cycle = [&](std::uint16_t status) {
        slave.status = status;
        aspect.updateDeviceStatus(DeviceAPI::ReadingSpan{}, 0);
        return aspect.getDeviceCommunicationState();
    };
    EXPECT_EQ(cycle(SlaveValid), 0u);
    EXPECT_EQ(cycle(0), 0u); // missing once
    // The valid telegram sets the count back to zero, which is why the next gap is again only the
    // first.
    EXPECT_EQ(cycle(SlaveValid), 0u);
    EXPECT_EQ(cycle(0), 0u);
    EXPECT_EQ(cycle(0), 2u); // missing twice
    // The slave is valid again, but the loss is kept. Otherwise a slave that comes and goes would
    // look healthy between its gaps.
    EXPECT_EQ(cycle(SlaveValid), 2u);
    EXPECT_EQ(cycle(0), 2u);
    // Three cycles showed state 2, yet there is one publication: index 211 with topological
    // address 5.
    EXPECT_EQ(published(), (std::vector<std::vector<std::uint64_t>>{{211, 5, 0}}));
    EXPECT_THAT(loggedTexts(),
                ::testing::ElementsAre(::testing::HasSubstr("No communication with Sercos slave at Topological Address 5")));

    // A renewed connection status starts the count again.
    aspect.updateConnectionStatus();
    EXPECT_EQ(cycle(SlaveValid), 0u);
    // One gap after the renewal gives 0 again, so the old count of two was forgotten.
    EXPECT_EQ(cycle(0), 0u);
}

// The PLC's diagnosis reset takes the loss back once the slave shows its valid bit again; one
// that still misses it stays lost, and is not reported a second time.
TEST_F(DeviceSercosAspectTest, ADiagnosisResetTakesTheLossOfASlaveBackOnceItIsValidAgain)
{
    // The steps lose the slave first, then try the reset twice: once while the valid bit is
    // missing and once after it has returned.
    TestSlave& slave = master.place(5, 1);
    DeviceSercosAspect& aspect = byTopology(5);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    aspect.updateConnectionStatus();
    master.actualPhase = Phase::Cp4;
    const auto cycle = [&](std::uint16_t status) {
        slave.status = status;
        aspect.updateDeviceStatus(DeviceAPI::ReadingSpan{}, 0);
        return aspect.getDeviceCommunicationState();
    };
    EXPECT_EQ(cycle(0), 0u);
    EXPECT_EQ(cycle(0), 2u);
    // The loss can also be asked for directly, and it has to agree with state 2.
    EXPECT_TRUE(aspect.isSlaveLostInOperation());
    (void)published();
    (void)loggedTexts();

    aspect.resetBusDeviceDiagnosis();
    EXPECT_EQ(cycle(0), 2u) << "still missing";
    EXPECT_EQ(cycle(SlaveValid), 2u) << "valid again, but the reset came before";
    // The last cycle saw a valid slave, so this reset is accepted and the next cycle returns to 0.
    aspect.resetBusDeviceDiagnosis();
    EXPECT_EQ(cycle(SlaveValid), 0u);
    EXPECT_FALSE(aspect.isSlaveLostInOperation());
    // Neither the ongoing loss nor the recovery is reported. The first report was cleared before
    // the resets began.
    EXPECT_TRUE(published().empty());
    EXPECT_TRUE(loggedTexts().empty());
    // Lost again: the count starts from the reset.
    EXPECT_EQ(cycle(0), 0u);
    // After the reset two gaps in a row are needed again, and this new loss gets its own
    // publication.
    EXPECT_EQ(cycle(0), 2u);
    EXPECT_EQ(published(), (std::vector<std::vector<std::uint64_t>>{{211, 5, 0}}));
}

TEST_F(DeviceSercosAspectTest, AnUnboundRealDeviceInCp4NeitherThrowsNorLosesItsSlave)
{
    DeviceSercosAspect& aspect = byTopology(9); // no slave there: never bound
    master.actualPhase = Phase::Cp4;
    for (int cycle = 0; cycle < 3; ++cycle) {
        // There is no status word to read without a slave. The update has to cope with that,
        // because it runs in each cycle and an exception would disturb the other devices.
        EXPECT_NO_THROW(aspect.updateDeviceStatus(DeviceAPI::ReadingSpan{}, 0));
        EXPECT_EQ(aspect.getDeviceCommunicationState(), 0u);
    }
}

// The phase is checked first, before the question whether a slave is bound. After that the reset
// reaches the slave only if its error bit is set.
TEST_F(DeviceSercosAspectTest, DiagnosisResetNeedsPhase2AndAPendingDiagnosis)
{
    TestSlave& slave = master.place(1, 1);
    DeviceSercosAspect& aspect = byTopology(1);
    master.actualPhase = Phase::Cp1;
    const DeviceApiException e = caught([&] { aspect.resetBusDeviceDiagnosis(); });
    EXPECT_EQ(e.getResultCode(), DeviceApiResult::NotInPhase2);
    EXPECT_STREQ(e.what(), "Sercos not in phase 2");

    master.actualPhase = Phase::Cp2;
    EXPECT_NO_THROW(aspect.resetBusDeviceDiagnosis()); // no slave: nothing
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    // The status holds the valid bit but not the error bit, so there is nothing to reset and the
    // counter stays at 0.
    aspect.resetBusDeviceDiagnosis();
    EXPECT_EQ(slave.diagnosisResets, 0);
    // Now the error bit is set and exactly one reset arrives.
    slave.status = SlaveValid | ErrorBit;
    aspect.resetBusDeviceDiagnosis();
    EXPECT_EQ(slave.diagnosisResets, 1);
}

// Each call on an unbound aspect must throw with the operation's name as its text. A new operation
// that needs the slave belongs in this table.
TEST_F(DeviceSercosAspectTest, OperationsThatNeedTheSlaveNameThemselvesWithoutOne)
{
    DeviceSercosAspect& aspect = byTopology(1);
    unsigned short data[2]{};
    // A list of pairs and not a map, since names repeat: the forms for the PLC report the name of
    // the general operation, for example readAsyncDataNonBlocking for
    // readAsyncDataNonBlockingForPlc.
    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"readAsyncDataBlocking", [&] { aspect.readAsyncDataBlocking(1u, DeviceAPI::BusParameterElement::OperationData, data, 4); }},
        {"readAsyncDataNonBlocking", [&] { aspect.readAsyncDataNonBlocking(1u, DeviceAPI::BusParameterElement::OperationData, data, 4); }},
        {"writeAsyncDataBlocking", [&] { aspect.writeAsyncDataBlocking(1u, DeviceAPI::BusParameterElement::OperationData, data, 4); }},
        {"writeAsyncDataNonBlocking", [&] { aspect.writeAsyncDataNonBlocking(1u, DeviceAPI::BusParameterElement::OperationData, data, 4); }},
        {"executeAsyncFunctionBlocking", [&] { aspect.executeAsyncFunctionBlocking(99u, Util::Timeout<unsigned int>(10)); }},
        {"executeAsyncFunctionNonBlocking", [&] { aspect.executeAsyncFunctionNonBlocking(99u); }},
        {"getAsyncFunctionStatus", [&] { aspect.getAsyncFunctionStatus(1); }},
        {"getCurrentAsyncFunctionStatus", [&] { aspect.getCurrentAsyncFunctionStatus(); }},
        {"abortAsyncFunction", [&] { aspect.abortAsyncFunction(1); }},
        {"readAsyncBusCommunicationResult", [&] { aspect.readAsyncBusCommunicationResult(1); }},
        {"abortAsyncBusCommunicationRequestCauseOfTimeout", [&] { aspect.abortAsyncBusCommunicationRequestCauseOfTimeout(1); }},
        {"readAsyncDataNonBlocking", [&] { aspect.readAsyncDataNonBlockingForPlc(1u, DeviceAPI::BusParameterElement::OperationData, data, 4, DeviceAPI::PlcRequestRoute::busDeviceExternals, 1u); }},
        {"writeAsyncDataNonBlocking", [&] { aspect.writeAsyncDataNonBlockingForPlc(1u, DeviceAPI::BusParameterElement::OperationData, data, 4, DeviceAPI::PlcRequestRoute::hardMasterExternals, 1u); }},
        {"readAsyncBusCommunicationResult", [&] { aspect.readPlcAsyncBusCommunicationResult(1); }},
        {"abortAsyncBusCommunicationRequestCauseOfTimeout", [&] { aspect.abortPlcAsyncBusCommunicationRequest(1); }},
        {"switchBusDeviceIdentificationLed", [&] { aspect.switchBusDeviceIdentificationLed(true); }},
        {"getDeviceControlWord", [&] { aspect.getDeviceControlWord(); }},
        {"getDeviceStatusWord", [&] { aspect.getDeviceStatusWord(); }},
        {"getTopologicalAddress", [&] { aspect.getTopologicalAddress(); }},
        {"getRealBusSpecificDeviceAddress", [&] { aspect.getRealBusSpecificDeviceAddress(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const DeviceApiException e = caught(call);
        EXPECT_EQ(e.getResultCode(), DeviceApiResult::NoPhysicalSlaveConnected);
        EXPECT_EQ(std::string(e.what()), name);
    }
}

// Shows how a handle is turned into an IDN through the shared list before the request leaves for
// the slave.
TEST_F(DeviceSercosAspectTest, RequestsGoToTheBoundSlavesServiceChannelByIdnOrHandle)
{
    TestSlave& slave = master.place(1, 1);
    DeviceSercosAspect& aspect = byTopology(1);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    // The handles up to the vendor code's, 31, as the aspect factory registers them.
    for (int handle = 0; handle <= 31; ++handle) {
        // The list hands out handles in sequence from 0, so 32 entries have to be created before
        // handle 31 exists. The assertion would catch a list that numbers them differently.
        ASSERT_EQ(list.createEntryInBusParameterList(), static_cast<DeviceAPI::BusParameterListHandleType>(handle));
    }
    // Only handle 31 is given a Sercos IDN. Handle 30 exists without one, which the last check of
    // this test uses.
    list.registerBusSpecificParameterId(DeviceAPI::BusParameterListHandleType(31), DeviceAPI::DeviceBuses::Sercos, Sercos::IDN::VendorCode.getIdnNumber());
    slave.channel.onRequest = [](std::uint32_t, unsigned short* data, unsigned int) {
        // The guard allows for requests that carry no data buffer.
        if (data != nullptr) {
            data[0] = 0x0042;
        }
        return DeviceApiResult::Success;
    };
    unsigned short value[2]{};
    EXPECT_EQ(aspect.readAsyncDataBlocking(DeviceAPI::BusParameterListHandleType(31),
                                           DeviceAPI::BusParameterElement::OperationData, value, 2),
              DeviceApiResult::Success);
    EXPECT_EQ(value[0], 0x0042);
    // The channel recorded the IDN and not the handle, so the translation took place in the
    // aspect.
    EXPECT_EQ(slave.channel.requests, (std::vector<std::uint32_t>{Sercos::IDN::VendorCode.getIdnNumber()}));
    // A procedure command never takes a shortcut.
    (void)aspect.executeAsyncFunctionNonBlocking(Sercos::IDN::VendorCode.getIdnNumber());
    // The command for the same IDN reached the channel as a second request.
    EXPECT_EQ(slave.channel.requests.size(), 2u);
    // Handle 30 has an entry but no IDN for Sercos, so the read has no target and throws.
    EXPECT_THROW(aspect.readAsyncDataBlocking(DeviceAPI::BusParameterListHandleType(30),
                                              DeviceAPI::BusParameterElement::OperationData, value, 2),
                 DeviceApiException);
}

// The module's own requests and the PLC's go to the same service channel, each marked as
// whose it is: the PLC's are the calling application's, through the device's externals the
// device object's as well; the PLC's fetches and aborts are its own forms. The device's
// deletion lets go of its own requests, whatever their application, and of none without a
// slave.
TEST_F(DeviceSercosAspectTest, EachRequestIsMarkedAsItsRequestersAndThePlcReachesItsOwnAlone)
{
    TestSlave& slave = master.place(1, 1);
    DeviceSercosAspect& aspect = byTopology(1);
    using Requester = DeviceAPI::AsyncBusRequester;
    using DeviceAPI::PlcRequestRoute;
    // Two requesters are equal when all three fields agree: whether it is the PLC, which object it
    // used and which application called.
    const auto same = [](const Requester& a, const Requester& b) {
        return a.plc == b.plc && a.plcObject == b.plcObject && a.plcApplication == b.plcApplication;
    };
    // Called before binding, this must neither throw nor reach a channel. The count of 1 near the
    // end depends on it.
    aspect.letGoOfPlcRequests();
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    // Answers each request as pending, so that it is recorded and stays open like a real queued
    // one.
    slave.channel.onRequest = [](std::uint32_t, unsigned short*, unsigned int) { return DeviceApiResult::RequestPending; };
    unsigned short data[2]{};
    const auto element = DeviceAPI::BusParameterElement::OperationData;
    (void)aspect.readAsyncDataNonBlocking(1u, element, data, 4);
    (void)aspect.writeAsyncDataNonBlocking(1u, element, data, 4);
    constexpr DeviceAPI::PlcApplicationId First = 1;
    constexpr DeviceAPI::PlcApplicationId Second = 2;
    (void)aspect.readAsyncDataNonBlockingForPlc(1u, element, data, 4, PlcRequestRoute::busDeviceExternals, First);
    (void)aspect.writeAsyncDataNonBlockingForPlc(1u, element, data, 4, PlcRequestRoute::busDeviceExternals, Second);
    (void)aspect.readAsyncDataNonBlockingForPlc(1u, element, data, 4, PlcRequestRoute::hardMasterExternals, Second);
    (void)aspect.writeAsyncDataNonBlockingForPlc(1u, element, data, 4, PlcRequestRoute::hardMasterExternals,
                                                 DeviceAPI::UnknownPlcApplication);
    // The device object's address is the mark that ties a PLC request to this aspect.
    const auto* const device = static_cast<const DeviceSercosAspect*>(&aspect);
    // One entry per request above, in the same order. The module's requests carry no PLC mark, the
    // two through the device externals carry the device and the application, and the two through
    // the hard master externals carry the application alone.
    const Requester expected[] = {Requester::module(),
                                  Requester::module(),
                                  Requester::plcObjectAt(device, First),
                                  Requester::plcObjectAt(device, Second),
                                  Requester::plcProgram(Second),
                                  Requester::plcProgram(DeviceAPI::UnknownPlcApplication)};
    // Stops the test on a wrong count, because the loop below indexes both lists.
    ASSERT_EQ(slave.channel.requesters.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_TRUE(same(slave.channel.requesters[i], expected[i])) << "request " << i;
    }

    // The channel's answer to the fetch below, so that its return value can be checked as well.
    slave.channel.svcResult = DeviceApiResult::Success;
    EXPECT_EQ(aspect.readPlcAsyncBusCommunicationResult(11u), DeviceApiResult::Success);
    aspect.abortPlcAsyncBusCommunicationRequest(12u);
    EXPECT_EQ(slave.channel.plcFetchedIds, (std::vector<unsigned int>{11u}));
    EXPECT_EQ(slave.channel.plcAbortedIds, (std::vector<unsigned int>{12u}));
    // The PLC's abort must not show up among the ordinary aborts, otherwise it could end a request
    // of the module.
    EXPECT_TRUE(slave.channel.abortedIds.empty());
    aspect.letGoOfPlcRequests();
    // One entry only: the call before binding left no trace here.
    ASSERT_EQ(slave.channel.letGoOf.size(), 1u);
    EXPECT_EQ(slave.channel.letGoOf[0].plcObject(), device);
    const DeviceAPI::PlcRequestsLetGo theDevices = slave.channel.letGoOf[0];
    // Requests 2 and 3 came through the device's externals, from applications 1 and 2. Both are
    // taken although the applications differ, while the module's and the plain program requests
    // are left alone.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(theDevices.takes(expected[i]), i == 2 || i == 3) << "request " << i;
    }
}

// Checks how a write result is turned into an exception, a diagnostic and a log line. Success must
// pass without any of them.
TEST_F(DeviceSercosAspectTest, AFailedSafetyWriteIsReportedAndThrownByItsResult)
{
    master.place(3, 12);
    DeviceSercosAspect& aspect = byTopology(3);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    const std::uint32_t idn = Sercos::IDN::VendorCode.getIdnNumber();
    aspect.throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Success, idn);
    EXPECT_TRUE(published().empty());
    EXPECT_TRUE(loggedTexts().empty());

    // Stands for the exception type a case expects; each catch clause below compares it with its
    // own.
    enum class Kind { Invalid, WriteFailed, SafetyAddress };
    struct Case {
        int result;
        Kind kind;
        std::string text;
    };
    // Four of the codes have a text of their own and -305 maps to a different exception type.
    // Codes without an own text, such as -306 and the positive 298, end up as "Unexpected
    // feedback".
    const std::vector<Case> cases{
        {-1001, Kind::Invalid, "Invalid IDN, probably Safe application is not matching"},
        {-309, Kind::WriteFailed, "Requested Id not found"},
        {-308, Kind::WriteFailed, "Service channel queue is full"},
        {-305, Kind::SafetyAddress, "Device index invalid"},
        {-301, Kind::WriteFailed, "Timeout while trying write on service channel"},
        {-306, Kind::WriteFailed, "Unexpected feedback"},
        {298, Kind::WriteFailed, "Unexpected feedback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        try {
            // The result arrives as a plain integer and is cast, because the table also holds
            // values the function has no special text for.
            aspect.throwExceptionIfWriteAsyncDataFailed(static_cast<Result>(c.result), idn);
            ADD_FAILURE() << "nothing thrown";
        } catch (const OpenSafety::OpenSafetyException_IdnInvalid& e) {
            EXPECT_EQ(c.kind, Kind::Invalid);
            EXPECT_EQ(std::string(e.what()), c.text);
        } catch (const OpenSafety::OpenSafetyException_IdnWriteFailed& e) {
            EXPECT_EQ(c.kind, Kind::WriteFailed);
            EXPECT_EQ(std::string(e.what()), c.text);
        } catch (const OpenSafety::OpenSafetyException_InvalidSafetyAddress& e) {
            EXPECT_EQ(c.kind, Kind::SafetyAddress);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        const auto publications = published();
        // Asserted before the entry is indexed below.
        ASSERT_EQ(publications.size(), 1u);
        EXPECT_EQ(publications[0][0], 232u);
        // Parameters are published as unsigned 64-bit values. Cutting back to a signed 32-bit
        // number restores the sign, so that -309 compares as -309.
        EXPECT_EQ(static_cast<std::int32_t>(publications[0][2]), c.result);
        // The log line joins the IDN in its text form, the raw result and the slave's topological
        // address, here 3.
        const std::string expected = "Writing data on IDN " + Sercos::IDN::VendorCode.asString() +
                                     " was not successful with result " + std::to_string(c.result) +
                                     " on device with Topological Address 3";
        EXPECT_THAT(loggedTexts(), ::testing::ElementsAre(::testing::HasSubstr(expected)));
    }
}

TEST_F(DeviceSercosAspectTest, ASafeNodeIsNamedAfterItsSlaveAndInstance)
{
    master.place(3, 12);
    DeviceSercosAspect& aspect = byTopology(3);
    // Without a slave there are no addresses to build the name from. The result is the text
    // "Error" and not an exception.
    EXPECT_EQ(aspect.getSafeNodeName(7), "Error");
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    EXPECT_EQ(aspect.getSafeNodeName(7), "TopoAdr: 3 SercosAdr: 12 StructureInstance: 7");
}

TEST_F(DeviceSercosAspectTest, TheSavedIpAddressIsTheSlavesOrNone)
{
    master.place(1, 1);
    DeviceSercosAspect& simulated = makeAspect(DeviceAPI::WorkingMode::Simulated);
    // A simulated device has no slave to ask, so saving succeeds and leaves the zero address.
    simulated.saveIpAddressFromPhysicalSlave();
    EXPECT_EQ(simulated.getIpAddressFromDevice().ipAddress, 0u);
    EXPECT_EQ(simulated.getIpAddressFromPhysicalSlave().ipAddress, 0u);

    DeviceSercosAspect& real = byTopology(1);
    ASSERT_TRUE(real.connectWithPhysicalSlave());
    real.saveIpAddressFromPhysicalSlave(); // the fake slave holds the zero address
    EXPECT_EQ(real.getIpAddressFromDevice().netmask, 0u);
    // The saved copy belongs to the aspect, so it can be reset without touching the slave.
    real.resetIpAddress();
    EXPECT_EQ(real.getIpAddressFromDevice().gateway, 0u);
}

// A device bound to no slave (its address for the identification mode never configured, or
// refused) saves no address at CP2: not that of the slave at its configured topological
// address, and no failure where no slave is there, which would stop the phase-up.
TEST_F(DeviceSercosAspectTest, ADeviceBoundToNoSlaveSavesNoAddress)
{
    // Slave 1 gets a real address, so that a wrong lookup would show up as a value other than 0.
    master.place(1, 1).ip = Sercos::IpAddress(0xAC140002u, 0xFFFFFF00u, 0xAC140001u);
    // This device knows topological address 1 but is told to identify by Sercos address, for which
    // nothing is configured. It stays unbound although slave 1 would fit its other address.
    DeviceSercosAspect& unconfigured = byTopology(1);
    unconfigured.setIdentificationMode(DeviceAPI::AddressIdentification::ByBusSpecificAddress);
    ASSERT_FALSE(unconfigured.connectWithPhysicalSlave());
    unconfigured.saveIpAddressFromPhysicalSlave();
    EXPECT_EQ(unconfigured.getIpAddressFromDevice().ipAddress, 0u) << "not slave 1's";

    DeviceSercosAspect& refused = byTopology(5);
    refused.setIdentificationMode(DeviceAPI::AddressIdentification::ByBusSpecificAddress);
    // 600 is above the limit of 511, so the address is not stored and the connect below returns
    // false.
    EXPECT_THROW(refused.setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(600)),
                 Sercos::SercosAddressException);
    ASSERT_FALSE(refused.connectWithPhysicalSlave());
    EXPECT_NO_THROW(refused.saveIpAddressFromPhysicalSlave()) << "no slave at 5";
    EXPECT_EQ(refused.getIpAddressFromDevice().ipAddress, 0u);

    // The counterpart: a device that is bound to slave 1 does save its address.
    DeviceSercosAspect& bound = byTopology(1);
    ASSERT_TRUE(bound.connectWithPhysicalSlave());
    bound.saveIpAddressFromPhysicalSlave();
    EXPECT_EQ(bound.getIpAddressFromDevice().ipAddress, 0xAC140002u);
}

// A slave without an IP profile (no NRT communication class) has no address to give: its
// device saves none, forgetting one it saved before, and the phase-up goes on. Any other
// failure to read the slave's address fails the save as before, and the saved address stays.
TEST_F(DeviceSercosAspectTest, ADeviceOnASlaveWithoutAnIpProfileSavesNoAddress)
{
    using namespace Sercos::Master;
    // passedOver marks the failure that the save accepts silently. The others have to reach the
    // caller.
    struct Case {
        const char* what;
        std::function<void()> failure;
        bool passedOver;
    };
    // The first two rows look alike but differ in meaning: a profile the slave does not have is
    // normal, a profile that failed is an error. The last two show that the general slave
    // exception and one of the device layer are let through too.
    const Case cases[] = {
        {"no IP profile", [] { throw SercosPhysicalSlaveException_ProfileNotSupported("NRT not supported by slave"); },
         true},
        {"an IP profile that failed", [] { throw SercosPhysicalSlaveException_ProfileNrtFailed("failed"); }, false},
        {"another slave failure", [] { throw SercosPhysicalSlaveException("look-up failed"); }, false},
        {"a device-layer failure",
         [] { throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("getIpAddressFromPhysicalSlave"); }, false}};
    TestSlave& slave = master.place(1, 1);
    const Sercos::IpAddress given(0xAC140002u, 0xFFFFFF00u, 0xAC140001u);
    DeviceSercosAspect& aspect = byTopology(1);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first saves a good address without a failure. Only then can it show whether
        // the failing save erased it or kept it.
        slave.ipFailure = nullptr;
        slave.ip = given;
        aspect.saveIpAddressFromPhysicalSlave();
        ASSERT_EQ(aspect.getIpAddressFromDevice().ipAddress, given.ipAddress);

        slave.ipFailure = c.failure;
        if (c.passedOver) {
            EXPECT_NO_THROW(aspect.saveIpAddressFromPhysicalSlave());
            // All three parts are checked, so no netmask or gateway of the earlier address is left
            // behind.
            const DeviceAPI::IpAddress none = aspect.getIpAddressFromDevice();
            EXPECT_EQ(none.ipAddress, 0u);
            EXPECT_EQ(none.netmask, 0u);
            EXPECT_EQ(none.gateway, 0u);
        } else {
            EXPECT_ANY_THROW(aspect.saveIpAddressFromPhysicalSlave());
            // A failed read says nothing about the address, so the last known one remains.
            EXPECT_EQ(aspect.getIpAddressFromDevice().ipAddress, given.ipAddress) << "kept";
        }
    }
}

TEST_F(DeviceSercosAspectTest, WithoutMappingThereIsNoDataAndNoBuffer)
{
    DeviceSercosAspect& aspect = byTopology(1);
    // Missing data are reported before the position is looked at: even 0xFFFFFFFF gives the
    // missing-data code and not the one for a bad position.
    for (const std::uint32_t position : {0u, 1u, 1496u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(position);
        std::uint32_t value = 0;
        const DeviceApiException read = caught([&] { aspect.readCyclicMappedBusParameterData(position, value); });
        EXPECT_EQ(read.getResultCode(), DeviceApiResult::SlaveToMasterDataMissing);
        EXPECT_STREQ(read.what(), "Slave to master data is null");
        const std::uint8_t byte = 1;
        const DeviceApiException write = caught([&] { aspect.writeCyclicMappedBusParameterData(position, byte); });
        // Reading and writing have separate codes, since each direction has its own buffer.
        EXPECT_EQ(write.getResultCode(), DeviceApiResult::MasterToSlaveDataMissing);
        EXPECT_STREQ(write.what(), "Master to slave data is null");
    }
    const DeviceApiException buffer =
        caught([&] { aspect.getBufferToMasterCyclicData(DeviceAPI::MasterCommunicationType::DeviceToMaster); });
    EXPECT_EQ(buffer.getResultCode(), DeviceApiResult::ConnectionNotAvailable);
    EXPECT_STREQ(buffer.what(), "Connection not available, no buffer to return");
    unsigned int idns[4]{};
    EXPECT_EQ(aspect.getMasterCyclicConfiguration(DeviceAPI::MasterCommunicationType::DeviceToMaster, idns, sizeof idns),
              0u);
}

// An establisher whose mapping the test decides; every query notes how often the
// connections' cyclic data are held while it runs.
class NotingEstablisher : public Sercos::Master::ConnectionEstablisher {
public:
    // Keeps a reference to the manager in order to read its hold count, so the manager has to
    // outlive this establisher.
    NotingEstablisher(DeviceAPI::BusAspectIf& device, const Fakes::FakeConnectionManager& manager)
        : ConnectionEstablisher(device), manager_(manager)
    {
    }
    // Ignores which IDN is asked for and answers with the test's setting. The producer and
    // consumer forms note the same text, so one expected list serves reads and writes.
    bool isIdnMappedInProducerConnection(const ConnectionEstablisher*, const Sercos::IDN&,
                                         DeviceAPI::BusParameterElement::Type) const override
    {
        return note("mapped?");
    }
    bool isIdnMappedInConsumerConnection(const ConnectionEstablisher*, const Sercos::IDN&,
                                         DeviceAPI::BusParameterElement::Type) const override
    {
        return note("mapped?");
    }
    void readIdnValueFromConsumerConnection(const ConnectionEstablisher*, const Sercos::IDN&, std::uint16_t* dest,
                                            std::uint32_t) const override
    {
        note("copy");
        dest[0] = 0x1234;
    }
    void writeIdnValueToProducerConnection(const ConnectionEstablisher*, const Sercos::IDN&, const std::uint16_t*,
                                           std::uint32_t) const override
    {
        note("copy");
    }

    // Changed by the test between cases; the query functions only read it.
    bool mapped = true;
    // Each query with the number of holds of the cyclic data during it.
    mutable std::vector<std::pair<std::string, int>> queries;

private:
    // Records the query together with the number of holds at that very moment. A count of 0 would
    // mean that the connection could be deleted during the access. The copying functions ignore
    // the returned flag.
    bool note(const char* query) const
    {
        queries.emplace_back(query, manager_.cyclicDataHeld.load());
        return mapped;
    }
    const Fakes::FakeConnectionManager& manager_;
};

// The phase task deletes the ends an establisher holds when the bus falls below CP2: a PLC
// task's read or write checks the mapping and copies the value under one hold of the
// cyclic data, and within the motion task's walk, which holds them already, takes none.
// A read below CP4 or of an unmapped IDN goes to the service channel as it always did.
TEST_F(DeviceSercosAspectTest, AMappedValueIsCheckedAndCopiedUnderOneHoldOfTheCyclicData)
{
    Fakes::FakeConnectionManager manager;
    Fakes::StepLog log;
    manager.log = &log;
    master.connectionManager = &manager;
    DeviceSercosAspect& aspect = byTopology(1);
    // The aspect receives the establisher and the test never deletes it. This pointer is kept to
    // set the mapping and read the notes, and is not to be used after the aspects are cleared.
    auto* const establisher = new NotingEstablisher(aspect, manager);
    aspect.setConnectionEstablisher(establisher);
    unsigned short data[2]{};
    const auto read = [&] { return aspect.readAsyncDataNonBlocking(1u, DeviceAPI::BusParameterElement::OperationData, data, 4); };
    const auto write = [&] { return aspect.writeAsyncDataNonBlocking(1u, DeviceAPI::BusParameterElement::OperationData, data, 4); };
    // The 1 beside each step is the hold count: both the check and the copy ran while the cyclic
    // data were held once.
    const std::vector<std::pair<std::string, int>> checkedAndCopied{{"mapped?", 1}, {"copy", 1}};
    const std::vector<std::pair<std::string, int>> checkedOnly{{"mapped?", 1}};
    const struct {
        const char* what;
        Phase::Type phase;
        bool mapped;
        bool write;
        bool fromCyclicData;
        std::vector<std::pair<std::string, int>> queries;
    } cases[] = {
        {"a mapped read at CP4", Phase::Cp4, true, false, true, checkedAndCopied},
        {"a mapped write at CP4", Phase::Cp4, true, true, true, checkedAndCopied},
        {"an unmapped read at CP4", Phase::Cp4, false, false, false, checkedOnly},
        {"a mapped read at CP2", Phase::Cp2, true, false, false, checkedOnly},
        {"a mapped write at CP3", Phase::Cp3, true, true, false, checkedOnly},
    };
    // No slave is bound on purpose. A request that leaves the cyclic path therefore ends in
    // NoPhysicalSlaveConnected, which tells the two paths apart without a service channel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        master.actualPhase = c.phase;
        establisher->mapped = c.mapped;
        establisher->queries.clear();
        log.clear();
        if (c.fromCyclicData) {
            const DeviceAPI::AsyncBusCommunicationResult result = c.write ? write() : read();
            EXPECT_EQ(result.first, DeviceApiResult::Success);
            // The id is 0 because the value was handled immediately and no request is pending.
            EXPECT_EQ(result.second, 0u);
        } else {
            const DeviceApiException e = caught([&] { (void)(c.write ? write() : read()); });
            EXPECT_EQ(e.getResultCode(), DeviceApiResult::NoPhysicalSlaveConnected);
        }
        EXPECT_EQ(establisher->queries, c.queries);
        // One lock and one unlock, with nothing between them, show that check and copy share a
        // single hold. Two pairs would leave a gap in which the connection could vanish.
        EXPECT_EQ(log.steps(), (std::vector<std::string>{"lockCyclicData", "unlockCyclicData"}));
        // Also covers the cases that throw: the hold has been given back by then.
        EXPECT_EQ(manager.cyclicDataHeld.load(), 0);
    }

    master.actualPhase = Phase::Cp4;
    establisher->queries.clear();
    {
        const Sercos::Master::CyclicDataWalk walk(&manager);
        // Clears the lock step of the walk itself, so that the log shows only what the read and
        // the write add.
        log.clear();
        EXPECT_EQ(read().first, DeviceApiResult::Success);
        EXPECT_EQ(write().first, DeviceApiResult::Success);
        EXPECT_TRUE(log.steps().empty()) << "taken again within the walk";
    }
    // The count is 1 and not 2: the walk's own hold is in force, and the two accesses did not add
    // another.
    EXPECT_EQ(establisher->queries, (std::vector<std::pair<std::string, int>>{
                                        {"mapped?", 1}, {"copy", 1}, {"mapped?", 1}, {"copy", 1}}));
    // The manager and the log are local to this test. The aspects are deleted here, while both
    // still exist, and not later by the fixture.
    aspects.clear();
}

TEST_F(DeviceSercosAspectTest, SmallAccessors)
{
    DeviceSercosAspect& aspect = makeAspect();
    EXPECT_EQ(aspect.getBusType(), DeviceAPI::DeviceBuses::Sercos);
    ASSERT_NE(aspect.getDiagLogger(), nullptr);
    master.actualPhase = Phase::Cp4;
    EXPECT_TRUE(aspect.isBusOperational());
    EXPECT_TRUE(aspect.isBusOperationalAndNoPendingRequestToLeave());
    master.actualPhase = Phase::Cp3;
    EXPECT_FALSE(aspect.isBusOperational());
    // A simulated device throws when asked for its type plate, while a real device without a slave
    // returns null. Callers have to be ready for both.
    EXPECT_EQ(caught([&] { makeAspect(DeviceAPI::WorkingMode::Simulated).getTypePlate(); }).getResultCode(),
              DeviceApiResult::NoPhysicalSlaveConnected);
    EXPECT_EQ(aspect.getTypePlate(), nullptr); // real, not bound
    master.place(1, 1);
    DeviceSercosAspect& bound = byTopology(1);
    ASSERT_TRUE(bound.connectWithPhysicalSlave());
    // Once bound, the plate comes from the slave, so the device id is the one TestSlave sets.
    ASSERT_NE(bound.getTypePlate(), nullptr);
    EXPECT_EQ(bound.getTypePlate()->getVendorDeviceId(), "DRIVE-1");
}

} // namespace ZV_TEST_FILE_NAMESPACE
