/*
 * Exercises two sources of encoder increments: one reads a value mapped into the cyclic data of a
 * partner bus device, the other posts an event and takes the record that PLC code filled in. The
 * first is tested through the device layer, where a cycle carries the partner's value to the
 * encoder; the second is called directly, and one call for increments stands for one cycle. Both
 * have to be configured before they fetch anything. The number returned is checked apart from
 * deliversPosition, which tells whether that number counts as a position.
 */
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/Encoders/Encoder.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderException.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"
#include "DeviceAPI/Encoders/EncoderPlcBypasser.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "../DeviceFacadeTestSupport.hpp"
#include "Util/EventIdentifier.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace DeviceFacadeTest;
using DeviceAPI::WorkingMode;
using DeviceAPI::Encoders::EncoderBusConnector;
using DeviceAPI::Encoders::EncoderEventParameters;
using DeviceAPI::Encoders::EncoderPlcBypasser;
using ::testing::_;
using ::testing::NiceMock;

constexpr std::uint32_t Parameter = 0x8123;

// The device layer with the real factory over fake aspects: a partner bus device and an
// encoder fed by it, both activated and connected.
class BusConnectorTest : public ::testing::Test {
protected:
    // The address 7 comes back as the low half of the encoder's logging id. Tests that cycle
    // devices created later call adaptWorkingModeForAllDevices again, since this call comes before
    // those devices exist.
    BusConnectorTest()
    {
        partner = facade.createBusDeviceAndReturnHandle();
        encoder = facade.createEncoderFedByBusDeviceAndReturnHandle();
        partnerAspect().slaveTopologicalAddress = 7;
        partnerAspect().mappingPosition = 3;
        facade.adaptWorkingModeForAllDevices();
        facade.connectPhysicalSlaves();
    }

    // Use it only while the partner is registered; the test that destroys the partner goes on with
    // layer.aspect and the new handle.
    Fakes::FakeDeviceBusAspect& partnerAspect() { return layer.aspect(partner); }
    EncoderBusConnector& connector()
    {
        // A cast to a reference throws std::bad_cast if the encoder has another kind of hardware
        // interface, so a wrong setup fails the test at once.
        return dynamic_cast<EncoderBusConnector&>(*facade.getEncoderByHandle(encoder)->getEncoderHardwareIf());
    }
    DeviceAPI::Encoders::Encoder& encoderDevice()
    {
        return dynamic_cast<DeviceAPI::Encoders::Encoder&>(layer.device(encoder));
    }
    void configure() { connector().initializeCommunication(partner, facade, Parameter, 4); }
    // The partner sends this value in the next cycle.
    std::int32_t cycleWith(std::uint32_t value)
    {
        // The value has to be in place before the cycle that fetches it. It goes in unsigned and
        // comes back signed.
        partnerAspect().cyclicValue = value;
        layer.cycle();
        return encoderDevice().readPositionFeedbackValue();
    }

    // The order of these members matters: the factory is built from events, ids and aspects, the
    // layer from the factory, and the facade reference from the layer. Destruction runs the other
    // way, so the layer goes before what it was built on.
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    NiceMock<Fakes::FakeCdsEventManager> events;
    Util::IdDistributor ids{os, 1, 10};
    Fakes::FakeBusAspectFactory aspects;
    DeviceAPI::DeviceFactory factory{os, events, ids, aspects};
    FacadeUnderTest layer{factory};
    DeviceAPI::DeviceFacade& facade = layer.facade;
    std::uint32_t partner = 0;
    std::uint32_t encoder = 0;
};

TEST_F(BusConnectorTest, TheIncrementsComeFromThePartnersMappedValue)
{
    EXPECT_FALSE(connector().isConfigured());
    EXPECT_EQ(cycleWith(5), 0) << "unconfigured";
    EXPECT_EQ(encoderDevice().getBusType(), DeviceAPI::DeviceBuses::NoBus);

    configure();
    ASSERT_EQ(partnerAspect().mappings.size(), 1u);
    EXPECT_EQ(partnerAspect().mappings[0].direction, DeviceAPI::MasterCommunicationType::DeviceToMaster);
    EXPECT_EQ(partnerAspect().mappings[0].parameterId, Parameter);
    EXPECT_EQ(partnerAspect().mappings[0].length, 4u);
    EXPECT_TRUE(connector().isConfigured());
    EXPECT_TRUE(encoderDevice().isReadyToOperate());
    EXPECT_EQ(encoderDevice().getBusType(), DeviceAPI::DeviceBuses::Sercos);
    // The parameter fills the upper 32 bits and the partner's address the lower. It is widened
    // before the shift because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(encoderDevice().getInstanceIdForLogging(), (std::uint64_t{Parameter} << 32) | 7u);

    EXPECT_EQ(cycleWith(1000), 1000);
    EXPECT_EQ(cycleWith(0xFFFFFFF0u), -16);
    // One turn of 360 degrees is 131072 increments here, so -16 increments are about -0.044
    // degrees.
    EXPECT_NEAR(encoderDevice().getScaledPositionFeedback(), -16 * 360.0 / 131072.0, 1e-9);
}

TEST_F(BusConnectorTest, ConfiguringIsRefusedForNoBusDeviceAndForASecondPartner)
{
    const std::uint32_t other = facade.createBusDeviceAndReturnHandle();
    const std::uint32_t anotherEncoder = facade.createEncoderFedByEventAndReturnHandle();
    EXPECT_EQ(failureOf([&] { connector().throwExceptionIfInitializationNotPossible(nullptr); }),
              (Failure{-57, "Partner Device is not a BusDevice"}));
    // This handle exists but its device has no bus aspect, while 999 below is no device at all.
    // Both give code -1, so only the text tells them apart.
    EXPECT_EQ(failureOf([&] { connector().initializeCommunication(anotherEncoder, facade, Parameter, 4); }),
              (Failure{-1, "Invalid BusAspectHandle"}));
    EXPECT_EQ(failureOf([&] { connector().initializeCommunication(999, facade, Parameter, 4); }),
              (Failure{-1, "Invalid Handle"}));
    // None of the three refusals may leave the connector half configured, or the first real
    // partner would be turned away with -58.
    EXPECT_FALSE(connector().isConfigured());

    configure();
    EXPECT_EQ(failureOf([&] { connector().initializeCommunication(other, facade, Parameter, 4); }),
              (Failure{-58, "EncoderFedByBusDevice was already configured"}));
    EXPECT_NO_THROW(connector().initializeCommunication(partner, facade, Parameter + 1, 4))
        << "the same partner again";
    // Configuring again with the same partner adds a second mapping, and the logging id follows
    // the new parameter.
    EXPECT_EQ(partnerAspect().mappings.size(), 2u);
    EXPECT_EQ(encoderDevice().getInstanceIdForLogging(), (std::uint64_t{Parameter + 1} << 32) | 7u);
}

TEST_F(BusConnectorTest, TheLastValueIsHeldWhileThePartnerCannotSendIt)
{
    partnerAspect().busOperational = false;
    configure();
    // The partner offers 1000 but its bus is not operational, so the encoder stays at its initial
    // 0.
    EXPECT_EQ(cycleWith(1000), 0);
    EXPECT_FALSE(encoderDevice().deliversPosition()) << "nothing read yet: 0 is no position";
    partnerAspect().busOperational = true;
    EXPECT_EQ(cycleWith(1000), 1000);
    EXPECT_TRUE(encoderDevice().deliversPosition());
    partnerAspect().busOperational = false;
    EXPECT_EQ(cycleWith(2000), 1000);
    EXPECT_TRUE(encoderDevice().deliversPosition()) << "the value held is the partner's";
    partnerAspect().busOperational = true;
    EXPECT_EQ(cycleWith(3000), 3000);

    // The bus is operational again at this point, so the working mode alone is what stops the
    // reading.
    layer.device(partner).setDesiredWorkingMode(WorkingMode::Simulated);
    facade.adaptWorkingModeForAllDevices();
    EXPECT_EQ(cycleWith(4000), 3000) << "a simulated partner sends nothing";
}

TEST_F(BusConnectorTest, ACommunicationErrorOfThePartnerIsThrownAsMinus54UntilReset)
{
    configure();
    cycleWith(1000);
    partnerAspect().deviceCommunicationState = 2;
    cycleWith(1000);
    EXPECT_TRUE(encoderDevice().getError());
    EXPECT_EQ(connector().getEncoderErrorCode(), -54);
    try {
        encoderDevice().throwExceptionOnDeviceError();
        ADD_FAILURE() << "no exception";
    } catch (const DeviceAPI::Encoders::EncoderException& e) {
        EXPECT_EQ(e.getResultCode(), -54);
    }
    // The error is latched: with the partner's state back at 0 a further cycle still reports it,
    // and only startReset clears it.
    partnerAspect().deviceCommunicationState = 0;
    cycleWith(1000);
    EXPECT_TRUE(encoderDevice().getError()) << "until reset";
    encoderDevice().startReset();
    EXPECT_FALSE(encoderDevice().getError());
    EXPECT_EQ(encoderDevice().checkAndExecuteDeviceReset(), DeviceAPI::PlcLibDefined::DeviceResetState::Done);
}

TEST_F(BusConnectorTest, AFailingReadIsAnErrorAndTheCycleGoesOn)
{
    configure();
    cycleWith(1000);
    partnerAspect().throwOnCyclicRead = true;
    EXPECT_NO_THROW(cycleWith(2000));
    EXPECT_EQ(encoderDevice().readPositionFeedbackValue(), 1000);
    EXPECT_TRUE(connector().isInError());
    // Called directly, the connector lets the exception out; in a cycle it is caught further up,
    // which is why cycleWith does not throw and the encoder keeps 1000.
    EXPECT_THROW(connector().getEncoderIncrements(), DeviceAPI::DeviceApiException);
}

// The partner's aspect goes with the partner: an encoder still reading through it would
// read freed memory.
TEST_F(BusConnectorTest, AnEncoderForgetsItsPartnerBeforeThePartnerIsDestroyed)
{
    // A second pair of partner and encoder shows that only connectors reading from the destroyed
    // partner are unconfigured.
    const std::uint32_t other = facade.createBusDeviceAndReturnHandle();
    const std::uint32_t secondEncoder = facade.createEncoderFedByBusDeviceAndReturnHandle();
    auto& secondConnector =
        dynamic_cast<EncoderBusConnector&>(*facade.getEncoderByHandle(secondEncoder)->getEncoderHardwareIf());
    facade.adaptWorkingModeForAllDevices();
    configure();
    secondConnector.initializeCommunication(other, facade, Parameter, 4);
    cycleWith(1234);

    facade.disconnectPhysicalSlaves();
    // Marking does not destroy the partner yet; it is gone after the cycle below, which runs with
    // the slaves disconnected and the bus master offline.
    facade.getDeviceByHandle(partner)->markForDeletion();
    layer.busMaster.offline = true;
    layer.cycle();
    ASSERT_FALSE(layer.isRegistered(partner));
    EXPECT_FALSE(connector().isConfigured()) << "unconfigured, as after a cold reset";
    EXPECT_FALSE(encoderDevice().deliversPosition()) << "what it holds is no partner's position any more";
    EXPECT_EQ(encoderDevice().getBusType(), DeviceAPI::DeviceBuses::NoBus);
    EXPECT_EQ(encoderDevice().getInstanceIdForLogging(), 0u);
    layer.cycle();
    EXPECT_EQ(encoderDevice().readPositionFeedbackValue(), 1234) << "holding its last increments";
    EXPECT_TRUE(secondConnector.isConfigured()) << "another partner is kept";

    const std::uint32_t third = facade.createBusDeviceAndReturnHandle();
    facade.adaptWorkingModeForAllDevices();
    // Keeping the new bus down separates being configured from having read: the encoder has a
    // partner again but must not pass off the old 1234 as its position.
    layer.aspect(third).busOperational = false;
    EXPECT_NO_THROW(connector().initializeCommunication(third, facade, Parameter, 4));
    layer.aspect(third).cyclicValue = 777;
    layer.cycle();
    EXPECT_FALSE(encoderDevice().deliversPosition()) << "the new partner is not read yet";
    layer.aspect(third).busOperational = true;
    layer.cycle();
    EXPECT_TRUE(encoderDevice().deliversPosition());
    EXPECT_EQ(encoderDevice().readPositionFeedbackValue(), 777);
}

TEST_F(BusConnectorTest, AfterAColdResetTheEncoderIsUnconfiguredAndHoldsItsValue)
{
    configure();
    cycleWith(1000);
    facade.reactOnPlcResetCold();
    EXPECT_FALSE(connector().isConfigured());
    EXPECT_FALSE(encoderDevice().deliversPosition()) << "at once";
    // The connector keeps its last increments after a cold reset, unlike the PLC source below,
    // which falls back to 0. In both, deliversPosition turns false.
    EXPECT_EQ(cycleWith(2000), 1000);
    EXPECT_FALSE(encoderDevice().deliversPosition());
}

// Configured anew, even with the same partner, it delivers again only once it has read.
TEST_F(BusConnectorTest, ConfiguredAnewItDeliversOnlyOnceItHasReadAgain)
{
    configure();
    cycleWith(1000);
    ASSERT_TRUE(encoderDevice().deliversPosition());
    // With the bus down, no fresh value can hide whether configuring itself withdrew the position.
    // The old 1000 is still returned, but no longer counts.
    partnerAspect().busOperational = false;
    configure();
    EXPECT_FALSE(encoderDevice().deliversPosition());
    EXPECT_EQ(cycleWith(2000), 1000);
    EXPECT_FALSE(encoderDevice().deliversPosition());
    partnerAspect().busOperational = true;
    EXPECT_EQ(cycleWith(3000), 3000);
    EXPECT_TRUE(encoderDevice().deliversPosition());
}

// PLC code's handler of the encoder's event, as the runtime runs it inside the post.
class PlcHandler {
public:
    // The callback captures this, so the handler must stay at its address and outlive every post;
    // do not copy or move it.
    explicit PlcHandler(Fakes::FakeCdsEventManager& events)
    {
        events.onPost = [this](void* parameter) {
            // The record goes both ways: initialisationDone is written by the source and noted
            // here, the other fields are the handler's answer. The increments are filled in even
            // when the data is marked invalid.
            auto& record = *static_cast<EncoderEventParameters*>(parameter);
            seenInitialisationDone.push_back(record.initialisationDone);
            record.validFlag = valid ? 1 : 0;
            record.faultFlag = 0;
            record.systemFaultWord = systemFaultWord;
            record.errorWord = errorWord;
            record.increments = increments;
        };
    }

    bool valid = true;
    // A fault is a cleared bit, so all ones means that there is none.
    std::uint32_t systemFaultWord = 0xFFFFFFFFu;
    std::uint32_t errorWord = 0;
    std::int32_t increments = 5000;
    std::vector<std::uint8_t> seenInitialisationDone;
};

class PlcBypasserTest : public ::testing::Test {
protected:
    void configure()
    {
        identifier.componentId = 42;
        // The source writes the event id it took into this identifier, so the tests can compare
        // the two.
        source.initializeCommunication(&identifier);
    }
    // The increments of the next cycles.
    std::vector<std::int32_t> cycles(int count)
    {
        std::vector<std::int32_t> result;
        for (int i = 0; i < count; ++i) {
            // Once configured, each call posts the event, and the handler answers before the call
            // returns.
            result.push_back(source.getEncoderIncrements());
        }
        return result;
    }

    // The source comes last and is therefore destroyed first, while the event manager, the handler
    // and the ids it gives back to are still alive.
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    NiceMock<Fakes::FakeCdsEventManager> events;
    Util::IdDistributor ids{os, 1, 10};
    Util::EventIdentifier identifier;
    PlcHandler handler{events};
    EncoderPlcBypasser source{events, ids};
};

TEST_F(PlcBypasserTest, AnUnconfiguredSourcePostsNothingAndDeliversZero)
{
    EXPECT_CALL(events, IEventPost(_, _, _, _, _)).Times(0);
    EXPECT_EQ(cycles(5), std::vector<std::int32_t>(5, 0));
    EXPECT_FALSE(source.isConfigured());
    EXPECT_EQ(source.getBusType(), DeviceAPI::DeviceBuses::SecondBus);
}

TEST_F(PlcBypasserTest, ConfiguringTakesAnIdAndCreatesTheEventOnce)
{
    EXPECT_CALL(events, IEventCreate(_, 42u)).Times(1);
    configure();
    EXPECT_NE(identifier.eventId, 0u);
    EXPECT_EQ(source.getEventId(), identifier.eventId);
    EXPECT_EQ(ids.getNumberOfRemainingIds(), 9u);
    EXPECT_TRUE(source.isConfigured());
    EXPECT_EQ(source.getInstanceIdForLogging(), 42u);

    // A second identifier with another component must be left alone: no new event, no further id
    // taken, eventId still 0.
    Util::EventIdentifier again{0, 43};
    source.initializeCommunication(&again);
    EXPECT_EQ(again.eventId, 0u) << "already configured: unchanged";
    EXPECT_EQ(ids.getNumberOfRemainingIds(), 9u);
}

TEST_F(PlcBypasserTest, TheSeventhValidCycleDeliversTheIncrements)
{
    configure();
    // Six valid answers in a row complete the initialisation. The posts of these cycles carry
    // initialisationDone 0; the seventh carries 1 and is the first whose increments are passed on.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(source.getEncoderIncrements(), 0);
        EXPECT_FALSE(source.deliversPosition()) << "initialising: 0 is no position";
    }
    EXPECT_EQ(cycles(2), (std::vector<std::int32_t>{5000, 5000}));
    EXPECT_TRUE(source.deliversPosition());
    EXPECT_EQ(handler.seenInitialisationDone, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(source.getEncoderErrorCode(), 0);
}

TEST_F(PlcBypasserTest, AnInvalidCycleRestartsTheCount)
{
    configure();
    cycles(5);
    handler.valid = false;
    cycles(1);
    handler.valid = true;
    // Five valid answers came before the invalid one. Were that count kept, the second of these
    // six calls would already return 5000; starting from zero, it takes the seventh.
    EXPECT_EQ(cycles(6), std::vector<std::int32_t>(6, 0));
    EXPECT_EQ(cycles(1), std::vector<std::int32_t>{5000});
}

TEST_F(PlcBypasserTest, PlcCodeThatNeverReportsValidDataTimesOutAfter10000Cycles)
{
    configure();
    handler.valid = false;
    // The limit is exclusive: after 10000 invalid cycles there is no error yet, and cycle 10001
    // sets -65 while still returning 0. From cycle 10002 on the increments pass through although
    // never marked valid, so deliversPosition stays false.
    cycles(10000);
    EXPECT_EQ(source.getEncoderErrorCode(), 0);
    EXPECT_EQ(cycles(1), std::vector<std::int32_t>{0});
    EXPECT_EQ(source.getEncoderErrorCode(), -65);
    EXPECT_EQ(cycles(1), std::vector<std::int32_t>{5000});
    EXPECT_FALSE(source.deliversPosition()) << "never valid: never its position";
}

TEST_F(PlcBypasserTest, TheRecordsFaultsAfterTheInitialisation)
{
    configure();
    cycles(7);
    // Each row is one further cycle and nothing is latched: after the fault of bit 0 the next row
    // is no longer in error. The two results are independent, too: invalid data gives code -53
    // without isInError, and an errorWord of 7 gives isInError with code 0.
    const struct {
        std::uint32_t systemFaultWord;
        bool valid;
        std::uint32_t errorWord;
        bool inError;
        std::int32_t code;
    } cases[] = {
        {0xFFFFFFFFu, true, 0, false, 0},
        {~(1u << 18), true, 0, true, -54},
        {~(1u << 17), true, 0, true, -55},
        {~(1u << 0), true, 0, true, -56},
        {0xFFFFFFFFu, false, 0, false, -53},
        {0xFFFFFFFFu, true, 7, true, 0},
    };
    for (const auto& c : cases) {
        handler.systemFaultWord = c.systemFaultWord;
        handler.valid = c.valid;
        handler.errorWord = c.errorWord;
        cycles(1);
        // The message shows only the fault word, which is the same in the first and the last two
        // rows.
        EXPECT_EQ(source.isInError(), c.inError) << std::hex << c.systemFaultWord;
        EXPECT_EQ(source.getEncoderErrorCode(), c.code) << std::hex << c.systemFaultWord;
    }
}

TEST_F(PlcBypasserTest, AResetPostsTwiceAndTheIncrementsFlowOn)
{
    configure();
    cycles(7);
    // Drops the seven posts of the initialisation, so that only those of the reset are compared.
    handler.seenInitialisationDone.clear();
    source.resetEncoder();
    EXPECT_EQ(handler.seenInitialisationDone, (std::vector<std::uint8_t>{0, 1}));
    // A reset does not start the count of valid cycles again: the very next call delivers.
    EXPECT_EQ(cycles(1), std::vector<std::int32_t>{5000});
}

TEST_F(PlcBypasserTest, AfterAColdResetNothingIsPosted)
{
    configure();
    cycles(7);
    ASSERT_TRUE(source.deliversPosition());
    source.reactOnPlcResetCold();
    EXPECT_FALSE(source.deliversPosition()) << "at once, not from the next cycle on";
    EXPECT_CALL(events, IEventPost(_, _, _, _, _)).Times(0);
    EXPECT_EQ(cycles(3), std::vector<std::int32_t>(3, 0));
    EXPECT_FALSE(source.deliversPosition()) << "the 0 it gives is no position";
    // Still under the expectation of no posts: a reset, which otherwise posts twice, must stay
    // silent as well.
    source.resetEncoder();
}

// The id would be lost for good, and the PLC would hold the id of an event that does not
// exist.
TEST_F(PlcBypasserTest, AnEventThatCannotBeCreatedGivesItsIdBack)
{
    // The id starts at 5 and not 0, so that an identifier left unchanged can be told from one that
    // was cleared.
    identifier = {5, 42};
    EXPECT_CALL(events, IEventCreate(_, _)).WillOnce([](unsigned int, unsigned int) -> void* {
        throw std::runtime_error("runtime refused the event");
    });
    EXPECT_THROW(source.initializeCommunication(&identifier), std::runtime_error);
    EXPECT_EQ(ids.getNumberOfRemainingIds(), 10u);
    EXPECT_EQ(identifier.eventId, 5u);
    EXPECT_FALSE(source.isConfigured());

    // Returning null is the other way to fail and has its own code. gMock tries the newest
    // expectation first, so the used-up one above does not get in the way.
    EXPECT_CALL(events, IEventCreate(_, _)).WillOnce([](unsigned int, unsigned int) -> void* { return nullptr; });
    EXPECT_EQ(failureOf([&] { source.initializeCommunication(&identifier); }), (Failure{-67, "IEventCreate"}));
    EXPECT_EQ(ids.getNumberOfRemainingIds(), 10u);
    EXPECT_EQ(identifier.eventId, 5u);

    ::testing::Mock::VerifyAndClearExpectations(&events);
    // With the expectations cleared the fake answers by itself again: two refusals must not keep
    // the source from being configured later.
    configure();
    EXPECT_TRUE(source.isConfigured());
}

TEST_F(PlcBypasserTest, DestructionClosesAndDeletesTheEventAndGivesItsIdBack)
{
    {
        EncoderPlcBypasser scoped(events, ids);
        Util::EventIdentifier id{0, 42};
        scoped.initializeCommunication(&id);
        ASSERT_EQ(ids.getNumberOfRemainingIds(), 9u);
        // The fixture's own source was never configured, so the last handle the fake gave out
        // belongs to the scoped one.
        void* const handle = reinterpret_cast<void*>(events.nextHandle - 1);
        ::testing::InSequence order;
        // Both expectations are met by the destructor at the closing brace, and the sequence
        // demands the close before the delete.
        EXPECT_CALL(events, IEventClose(handle));
        EXPECT_CALL(events, IEventDelete(handle));
    }
    EXPECT_EQ(ids.getNumberOfRemainingIds(), 10u);
}

} // namespace
