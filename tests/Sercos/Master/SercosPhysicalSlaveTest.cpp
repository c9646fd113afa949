/*
 * Tests physical slaves from two sides. Some tests take the proxies of a master that a simulated
 * ring has carried to phase 2; others build a bare slave or an NRT profile over a fake service
 * channel whose answers the test scripts. The fake records the IDNs requested of it, so the order
 * of the bus accesses, and the point where a sequence stops, can be compared. Phase events are
 * dispatched by hand, with further listeners registered at chosen priorities to see what has
 * happened before and after the slave's own reactions.
 */
#include "Sercos/Master/CommunicationClasses.hpp"
#include "Sercos/Master/MasterOnRingTestSupport.hpp"
#include "Sercos/Master/SercosMasterFactory.hpp"
#include "Sercos/Master/SercosPhysicalSlaveBasic.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteProxy.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/SercosPhysicalSlaveNrt.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakePhysicalSlave.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::Master::SercosPhysicalSlaveBasic;

// Records that an event went past the slave.
template <typename E>
struct After : Util::EventDispatcher<E>::Listener {
    // Counts deliveries instead of setting a flag, so that a test can tell one arrival from two.
    void onEvent(E&, Util::EventDispatcher<E>&) override { ++calls; }
    int calls = 0;
};

class PhysicalSlaveTest : public MasterOnRing::MasterOnRingFixture {
protected:
    void SetUp() override
    {
        // The scp lists make the two slaves differ: FixCfg stands only with slave 1, NRTPC only
        // with slave 2, beside NRT. The ring has to be installed before the master is built on it
        // and brought up.
        install("ring cycle=1ms clock=manual\nio address=1 scp=FixCfg,NRT:1\nio address=2 scp=NRTPC,NRT\n");
        buildMaster();
        upToPhase2();
    }
    std::unique_ptr<SercosPhysicalSlaveBasic> basicOverFake()
    {
        // The slave works on the fixture's channel itself, not on a snapshot: an `answer` or
        // `onRequest` set after this call still decides what the slave gets back.
        return std::make_unique<SercosPhysicalSlaveBasic>(0, hw(), channel, fakeFactory, events);
    }
    Fakes::FakeServiceChannelFacade channel{0};
    Fakes::FakePhysicalSlaveFactory fakeFactory;
};

TEST_F(PhysicalSlaveTest, AnswersForTheClassesAndVersionsTheSlaveLists)
{
    auto& first = dynamic_cast<Sercos::Master::SercosPhysicalSlaveCompleteProxy&>(
        *master->getPhysicalSlave(Sercos::TopologicalAddress(1)));
    auto& second = dynamic_cast<Sercos::Master::SercosPhysicalSlaveCompleteProxy&>(
        *master->getPhysicalSlave(Sercos::TopologicalAddress(2)));
    EXPECT_TRUE(first.supportsFixCfg());
    EXPECT_FALSE(second.supportsFixCfg());
    EXPECT_TRUE(first.supportsCommunicationClass(0x0A00, 1));
    EXPECT_FALSE(first.supportsCommunicationClass(0x0A00, 2)) << "a version matches exactly";
    EXPECT_FALSE(first.supportsCommunicationClass(0x1800));
    EXPECT_TRUE(second.supportsNrt());

    // The profile is made on first use, NRTPC before NRT.
    EXPECT_FALSE(second.isNrtObjectAvailable());
    // This getter makes the profile: availability turns from false to true across it. Merely
    // asking for availability makes nothing. The address is 0 because nothing has been read from
    // the slave yet.
    EXPECT_EQ(second.getIpAddress().ipAddress, 0u);
    EXPECT_TRUE(second.isNrtObjectAvailable());
    Sercos::IpAddress address("172.20.0.9", "255.255.255.0", "172.20.0.1");
    second.setIpAddress(address);
    // With this read in between, the address compared below is the one the simulated slave gives
    // back, not merely the one handed to the setter.
    second.readIpAddressFromPhysicalSlave();
    EXPECT_EQ(second.getIpAddress().getIpAsString(), "172.20.0.9");
}

TEST_F(PhysicalSlaveTest, AFailedWriteStopsTheIpSequenceAndAFailedReadKeepsThePreviousConfiguration)
{
    Sercos::Master::SercosPhysicalSlaveNrtpc profile(channel);
    std::vector<std::uint32_t> written;
    // Logs the IDN before it decides, so the refused request stands in `written` too. The subnet
    // mask gets -1, any other IDN 0.
    channel.onRequest = [&](std::uint32_t idn, unsigned short*, unsigned int) {
        written.push_back(idn);
        return static_cast<DeviceAPI::DeviceApiResult::Type>(idn == Sercos::IDN::SubnetMask.getIdnNumber() ? -1 : 0);
    };
    Sercos::IpAddress address("172.20.0.5", "255.255.255.0", "172.20.0.1");
    try {
        profile.setIpAddress(address);
        ADD_FAILURE() << "the netmask was refused";
    } catch (const Sercos::Master::SercosPhysicalSlaveException_ProfileNrtFailed& e) {
        EXPECT_STREQ(e.what(), "Sercos::SercosPhysicalSlaveNrt::failed writing subnet mask");
    }
    // Two entries: the IP address went through, the mask was tried and refused, and the sequence
    // ended there.
    EXPECT_EQ(written, (std::vector<std::uint32_t>{Sercos::IDN::IDNIpAddress.getIdnNumber(),
                                                   Sercos::IDN::SubnetMask.getIdnNumber()}))
        << "no gateway, no activation";
    // The callback is still in place when the read runs. The address stays 0 after both failures:
    // neither the one whose writing broke off nor a half-read one has been taken over.
    EXPECT_THROW(profile.readIpAddressFromPhysicalSlave(), Sercos::Master::SercosPhysicalSlaveException_ProfileNrtFailed);
    EXPECT_EQ(profile.getIpAddress().ipAddress, 0u);
}

TEST_F(PhysicalSlaveTest, ATimedOutTypePlateSkipsTheResetAndTheEventGoesOn)
{
    auto slave = basicOverFake();
    auto& plate = dynamic_cast<Fakes::FakeTypePlate&>(*slave->getTypePlate());
    // The throw rises inside the slave's reaction to the event. It must end there, or the dispatch
    // would not get as far as `later`.
    plate.onRead = [] { throw Sercos::Master::ServiceChannelException_Timeout("Timeout readDataSync"); };
    After<Sercos::Event_SercosBeforConnect> later;
    // Priority 200 puts this listener behind the slave's own reaction to the same event.
    events.beforConnect.registerForEvent(later, 200);
    Sercos::Event_SercosBeforConnect event;
    events.beforConnect.dispatch(event);
    EXPECT_EQ(later.calls, 1);
    EXPECT_TRUE(channel.requests.empty()) << "no reset without a type plate";

    // The reset fails: reported and thrown, and swallowed by the event reactions.
    plate.onRead = nullptr;
    // The channel's `answer` is untouched here, and its default counts as a failure; the address
    // test below sets 0 to get a success. Called directly the reset throws, while the two
    // dispatches after it meet the same failure without an exception.
    EXPECT_THROW(slave->resetBusDeviceDiagnosis(), Sercos::Master::SercosPhysicalSlaveException_CannotResetDiagnosis);
    EXPECT_NO_THROW(events.beforConnect.dispatch(event));
    Sercos::Event_SercosInPhase3 phase3;
    EXPECT_NO_THROW(events.inPhase3.dispatch(phase3));
    EXPECT_EQ(channel.requests.back(), Sercos::IDN::ResetClass1Diagnostic.getIdnNumber());
    // The dispatcher belongs to the fixture and outlives this local listener, so the listener has
    // to be taken out before the test body ends, with the priority it was registered with.
    events.beforConnect.deregisterFromEvent(later, 200);

    // Gone, it hears no event any more.
    const std::size_t before = channel.requests.size();
    // Destroying the slave must undo its registrations. If one were left, the two dispatches below
    // would call into a dead object or add requests to the channel.
    slave.reset();
    events.beforConnect.dispatch(event);
    events.inPhase3.dispatch(phase3);
    EXPECT_EQ(channel.requests.size(), before);
}

// Entering CP3, every slave starts its reset before any slave waits for its own: a listener
// between the two sees it started, and the wait takes the started command's result.
TEST_F(PhysicalSlaveTest, TheResetOfCp3IsStartedAheadOfTheWaitAndOneThatDoesNotEndIsAbortedAndDropped)
{
    using Result = DeviceAPI::DeviceApiResult::Type;
    auto slave = basicOverFake();
    const std::uint32_t reset = Sercos::IDN::ResetClass1Diagnostic.getIdnNumber();
    // `onRequest` decides how the start of the command is answered, `answer` what the wait for it
    // sees later. Both are pending at first, so the command counts as started and running.
    channel.onRequest = [](std::uint32_t, unsigned short*, unsigned int) {
        return DeviceAPI::DeviceApiResult::RequestPending;
    };
    channel.answer = DeviceAPI::DeviceApiResult::RequestPending;
    struct Between : Util::EventDispatcher<Sercos::Event_SercosInPhase3>::Listener {
        void onEvent(Sercos::Event_SercosInPhase3&, Util::EventDispatcher<Sercos::Event_SercosInPhase3>&) override
        {
            // Takes a copy at this moment; the channel's own list goes on growing, and the test
            // needs to know what was already there between start and wait.
            startedBefore = channel->requests;
            // Ends the command between the slave's two reactions, so the wait that follows finds
            // the result 0 at once. With `ends` false the answer stays pending and the wait runs
            // into its time-out.
            if (ends) {
                channel->answer = static_cast<Result>(0);
            }
        }
        Fakes::FakeServiceChannelFacade* channel = nullptr;
        bool ends = true;
        std::vector<std::uint32_t> startedBefore;
    } between;
    between.channel = &channel;
    // Registered after the slave at its start's priority: served after its start, before its wait.
    events.inPhase3.registerForEvent(between, SercosPhysicalSlaveBasic::InPhase3StartPriority);
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    Sercos::Event_SercosInPhase3 phase3;
    events.inPhase3.dispatch(phase3);
    EXPECT_EQ(between.startedBefore, std::vector<std::uint32_t>{reset});
    EXPECT_EQ(channel.requests, std::vector<std::uint32_t>{reset}) << "the wait started no second reset";
    EXPECT_TRUE(channel.abortedCommands.empty());
    EXPECT_EQ(trace.count("Could not reset Diagnosis"), 0u);

    // A reset that does not end within its time is aborted, and the event goes on.
    channel.answer = DeviceAPI::DeviceApiResult::RequestPending;
    between.ends = false;
    After<Sercos::Event_SercosInPhase3> later;
    events.inPhase3.registerForEvent(later, 200);
    EXPECT_NO_THROW(events.inPhase3.dispatch(phase3));
    EXPECT_EQ(later.calls, 1);
    EXPECT_EQ(channel.abortedCommands, std::vector<unsigned int>{13u});
    EXPECT_EQ(trace.count("ServiceChannel::wait timeOut: 1100"), 1u) << "1 ms cycles: the time-out of a fast ring";

    // A reset refused at its start is run whole in the slave's turn, as before the event.
    channel.requests.clear();
    // Without the callback the start gets 0 instead of RequestPending, so there is no running
    // command to wait for. The attempted start is the first entry in `requests`, the complete run
    // in the slave's turn the second.
    channel.onRequest = nullptr;
    channel.answer = static_cast<Result>(0);
    events.inPhase3.dispatch(phase3);
    EXPECT_EQ(channel.requests, (std::vector<std::uint32_t>{reset, reset}));
    events.inPhase3.deregisterFromEvent(later, 200);
    events.inPhase3.deregisterFromEvent(between, SercosPhysicalSlaveBasic::InPhase3StartPriority);
}

TEST_F(PhysicalSlaveTest, WritesItsSercosAddressAndBindsItsDevice)
{
    auto slave = basicOverFake();
    EXPECT_THROW(slave->setSercosAddress(Sercos::SercosAddress(5)),
                 Sercos::Master::SercosPhysicalSlaveException_SercosAddressNotAssigned);
    channel.answer = static_cast<DeviceAPI::DeviceApiResult::Type>(0);
    EXPECT_NO_THROW(slave->setSercosAddress(Sercos::SercosAddress(5)));
    EXPECT_EQ(channel.requests.back(), Sercos::IDN::SercosAddressParameter.getIdnNumber());

    Fakes::FakeDeviceBusAspect device;
    slave->setConnectedDevice(&device);
    EXPECT_TRUE(slave->hasConnectedDevice());
    // Null unbinds the device. With none bound, identifyDevice returns 0 and does not fail.
    slave->setConnectedDevice(nullptr);
    EXPECT_FALSE(slave->hasConnectedDevice());
    EXPECT_EQ(slave->identifyDevice(true), 0);
}

TEST_F(PhysicalSlaveTest, TheFactoryMakesProxiesAndRefusesWhatItDoesNotOffer)
{
    Sercos::Master::SercosMasterFactory factory(creator);
    // Both members are called through one pointer type, so one body checks both. The text is
    // compared as well, because any other failure could also arrive as a Util::Exception.
    for (auto call : {&Sercos::Master::SercosMasterFactory::createSercosInterupt,
                      &Sercos::Master::SercosMasterFactory::createStateMachine}) {
        try {
            (factory.*call)();
            ADD_FAILURE() << "offered";
        } catch (const Util::Exception& e) {
            EXPECT_STREQ(e.what(), "Interface not implemented");
        }
    }
    // The factory hands out bare pointers that the caller owns, and a new channel on each call,
    // even for the same device index.
    std::unique_ptr<Sercos::Master::ServiceChannelFacadeIf> first(factory.createServiceChannelFacade(0, &hw(), Os::OsFacade::getOsInterface()));
    std::unique_ptr<Sercos::Master::ServiceChannelFacadeIf> second(factory.createServiceChannelFacade(0, &hw(), Os::OsFacade::getOsInterface()));
    EXPECT_NE(first.get(), second.get());
    // Declared after `first` and therefore destroyed before it: the slave refers to that very
    // channel, as the address comparison below shows.
    std::unique_ptr<Sercos::Master::SercosPhysicalSlaveCompleteIf> slave(
        factory.createPhysicalSlave(1, hw(), *first, factory, events));
    EXPECT_NE(dynamic_cast<Sercos::Master::SercosPhysicalSlaveCompleteProxy*>(slave.get()), nullptr);
    EXPECT_EQ(slave->getDeviceIndex(), 1u);
    EXPECT_EQ(&slave->getServiceChannelFacade(), first.get());
}

} // namespace
