// The slave type plate: its ten reads, over a scripted service channel and over the ring.

#include "Sercos/Master/TypePlate.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelFacade.hpp"
#include "ServiceChannelTestSupport.hpp"
#include "Util/TraceCapture.hpp"
#include "common/RingTime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace ServiceChannelTest;
using namespace std::chrono_literals;
using Sercos::Master::TypePlate;
using Result = DeviceAPI::DeviceApiResult;

// Answers blocking reads from a table: a text in the list layout, or a word.
class ScriptedChannel : public Sercos::Master::ServiceChannelFacadeIf {
public:
    // One scripted reply. The read looks at timeout first, then at result, and only then at the
    // data, so a time-out hides the other fields. A read with length 0 gets the text, a read with
    // another length the word.
    struct Answer {
        Result::Type result = Result::Success;
        std::string text;
        std::uint16_t word = 0;
        std::uint16_t currentLength = 0xFFFF; // the text's length unless set
        bool timeout = false;
    };
    // The key is the IDN's number. An IDN without an entry gets a default Answer through
    // operator[], which means a successful read of an empty text or of the word 0.
    std::map<std::uint32_t, Answer> answers;
    // The requested IDNs in call order. They are noted before the answer is looked up, so failed
    // and timed-out reads count too.
    std::vector<IDN> reads;

    Result::Type readDataSync(const IDN& idn, DeviceAPI::BusParameterElement::Type element, unsigned short* data,
                              unsigned int length) override
    {
        EXPECT_EQ(element, DeviceAPI::BusParameterElement::OperationData);
        reads.push_back(idn);
        const Answer& answer = answers[idn.getIdnNumber()];
        if (answer.timeout) {
            // A read can fail in two ways, by this exception or by a result other than Success,
            // and the script can produce both.
            throw Sercos::Master::ServiceChannelException_Timeout("Timeout readDataSync");
        }
        if (answer.result != Result::Success) {
            return answer.result;
        }
        // Length 0 stands for a list read: the caller has put the capacity into data[1], the
        // current length goes into data[0], and the text starts at byte 4, behind these two words.
        // No terminator is written, so the reader depends on the length.
        if (length == 0) {
            auto* bytes = reinterpret_cast<std::uint8_t*>(data);
            const std::uint16_t maximum = data[1];
            // The reported length may differ from the text. With currentLength 4 and "Axis one and
            // more" the buffer says 4 although the copy below brings in all 17 characters, if the
            // maximum allows.
            data[0] = answer.currentLength != 0xFFFF ? answer.currentLength
                                                     : static_cast<std::uint16_t>(answer.text.size());
            // The caller's maximum limits the copy, not the reported length, so a script that
            // claims more than the capacity still does not write past the buffer.
            std::memcpy(bytes + 4, answer.text.data(), std::min<std::size_t>(answer.text.size(), maximum));
        } else {
            // A word read gives its size in bytes, hence 2 for one 16-bit value.
            EXPECT_EQ(length, 2u);
            data[0] = answer.word;
        }
        return Result::Success;
    }
    // The overrides from here to processServiceChannel() return fixed values or do nothing. They
    // touch neither answers nor reads, so the recorded list holds blocking reads alone.
    Result::Type writeDataSync(const IDN&, DeviceAPI::BusParameterElement::Type, unsigned short*, unsigned int) override
    {
        return Result::Success;
    }
    Result::Type executeProcedureCommandSync(const IDN&, Util::Timeout<unsigned int>) override { return Result::Success; }
    DeviceAPI::AsyncBusCommunicationResult readDataAsync(const IDN&, DeviceAPI::BusParameterElement::Type,
                                                         unsigned short*, unsigned int,
                                                         DeviceAPI::AsyncBusRequester) override
    {
        return {};
    }
    DeviceAPI::AsyncBusCommunicationResult writeDataAsync(const IDN&, DeviceAPI::BusParameterElement::Type,
                                                          unsigned short*, unsigned int,
                                                          DeviceAPI::AsyncBusRequester) override
    {
        return {};
    }
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsync(const IDN&) override { return {}; }
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsyncUnfetched(const IDN&) override { return {}; }
    void abortProcedureCommandAsync(unsigned int) override {}
    Result::Type getProcedureCommandStatus(unsigned int) override { return Result::Success; }
    Result::Type getCurrentProcedureCommandStatus() override { return Result::Success; }
    void abortServiceChannelRequestCauseOfTimeout(unsigned int) override {}
    void abandonServiceChannelRequest(unsigned int) override {}
    void abandonProcedureCommandAsync(unsigned int) override {}
    Result::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int) override { return Result::Success; }
    Result::Type readPlcRequestResult(unsigned int) override { return Result::RequestNotFound; }
    void abortPlcRequest(unsigned int) override {}
    Result::Type fetchOrDropPlcRequest(unsigned int) override { return Result::RequestNotFound; }
    void letGoOfPlcRequests(DeviceAPI::PlcRequestsLetGo) noexcept override {}
    std::uint32_t getDeviceIndex() const override { return 0; }
    Sercos::Master::ServiceChannelIds nextIds() override { return {}; }
    void handOutIdsFrom(const Sercos::Master::ServiceChannelIds&) override {}
    bool isActive() override { return false; }
    void enable() override {}
    void initiateDisable() override {}
    void resetRequestQueue() override {}
    void initiatePhaseDown() override {}
    void processServiceChannel() override {}

    // Changes the text alone; a result, time-out or current length already scripted for this IDN
    // stays in force.
    void setText(const IDN& idn, const std::string& text) { answers[idn.getIdnNumber()].text = text; }
    void setWord(const IDN& idn, std::uint16_t word) { answers[idn.getIdnNumber()].word = word; }
    // For the script any value but Success has the same effect: readDataSync returns it and leaves
    // the caller's buffer untouched.
    void fail(const IDN& idn) { answers[idn.getIdnNumber()].result = static_cast<Result::Type>(-1001); }
};

// Scripts a good answer for each of the ten IDNs the plate reads. A test changes single answers
// before it calls readFromSercos(), since building the plate reads nothing yet.
class TypePlateReads : public ::testing::Test {
protected:
    TypePlateReads()
    {
        channel.setText(IDN::SoftwareRevision, "FW 3.1");
        channel.setText(IDN::HardwareRevision, "HW 2");
        channel.setText(IDN::SerialNumber, "SN 77");
        channel.setWord(IDN::VendorCode, 0x0123);
        channel.setText(IDN::VendorDeviceID, "VT64S");
        // Not 1, because 1 is the address of a plate after reset and would not show that the value
        // was read.
        channel.setWord(IDN::SercosAddressParameter, 7);
        channel.setText(IDN::ApplicationType, "Servo");
        channel.setText(IDN::DeviceName, "Axis one");
        channel.setText(IDN::OrderNumber, "O-42");
        channel.setText(IDN::FirmwareLoaderRevision, "BL 9");
    }

    ScriptedChannel channel;
    // Must stay behind channel: members are built in the order of declaration, and the plate is
    // given the channel.
    TypePlate plate{channel};
};

// The reset address is 1 and valid, not 0, so a valid address does not mean that a slave has been
// read.
TEST_F(TypePlateReads, ANewPlateHoldsTheResetValues)
{
    EXPECT_EQ(plate.getVendorCode(), 0);
    EXPECT_EQ(plate.getBusSpecificDeviceAddress().getAsUint16(), 1);
    EXPECT_TRUE(plate.getBusSpecificDeviceAddress().isValid());
    EXPECT_EQ(plate.getDeviceName(), "");
}

// Fixes the order of the reads and the trace as well as the values. Ten reads leave only seven
// records: device name, order number and firmware loader revision are read without one.
TEST_F(TypePlateReads, ASlaveThatAnswersEveryReadFillsAllTenFields)
{
    Util::Trace::Capture trace(3, Util::Trace::Severity::debug);
    plate.readFromSercos();
    EXPECT_EQ(plate.getFirmwareVersion(), "FW 3.1");
    EXPECT_EQ(plate.getHardwareVersion(), "HW 2");
    EXPECT_EQ(plate.getDeviceSerialNumber(), "SN 77");
    EXPECT_EQ(plate.getVendorCode(), 0x0123);
    EXPECT_EQ(plate.getVendorDeviceId(), "VT64S");
    EXPECT_EQ(plate.getBusSpecificDeviceAddress().getAsUint16(), 7);
    EXPECT_TRUE(plate.getBusSpecificDeviceAddress().isValid());
    EXPECT_EQ(plate.getApplicationType(), "Servo");
    EXPECT_EQ(plate.getDeviceName(), "Axis one");
    EXPECT_EQ(plate.getOrderNumber(), "O-42");
    EXPECT_EQ(plate.getFirmwareLoaderRevision(), "BL 9");
    std::vector<std::string> records;
    for (const auto& line : trace.lines()) {
        records.push_back(line.text);
    }
    // The vendor code is traced in decimal: 0x0123 = 1 * 256 + 2 * 16 + 3 = 291.
    EXPECT_EQ(records, (std::vector<std::string>{"FirmwareVersion: FW 3.1", "HardwareVersion: HW 2",
                                                 "DeviceSerialNumber: SN 77", "VendorCode: 291",
                                                 "VendorDeviceId: VT64S", "SercosAddress: 7",
                                                 "ApplicationType: Servo"}));
    EXPECT_EQ(channel.reads, (std::vector<IDN>{IDN::SoftwareRevision, IDN::HardwareRevision, IDN::SerialNumber,
                                               IDN::VendorCode, IDN::VendorDeviceID, IDN::SercosAddressParameter,
                                               IDN::ApplicationType, IDN::DeviceName, IDN::OrderNumber,
                                               IDN::FirmwareLoaderRevision}));
    // clone() returns a raw pointer that the caller owns. The copy keeps the values but is no
    // longer a TypePlate, so it offers no readFromSercos().
    std::unique_ptr<DeviceAPI::TypePlateIf> copy(plate.clone());
    EXPECT_EQ(copy->getDeviceName(), "Axis one");
    EXPECT_EQ(dynamic_cast<TypePlate*>(copy.get()), nullptr) << "a plain device-layer plate";
}

// A failed firmware version does not stop the reading: no exception comes, and the fields after it
// are filled up to the tenth.
TEST_F(TypePlateReads, AFailedTextReadLeavesOnlyThatTextEmpty)
{
    channel.fail(IDN::SoftwareRevision);
    plate.readFromSercos();
    EXPECT_EQ(plate.getFirmwareVersion(), "");
    EXPECT_EQ(plate.getHardwareVersion(), "HW 2");
    EXPECT_EQ(plate.getFirmwareLoaderRevision(), "BL 9");
}

// Unlike a failed firmware version, these failures end the reading with an exception. The plate is
// first filled by a good pass, so the checks at the end prove that old values are wiped and not
// merely never set.
TEST_F(TypePlateReads, AFailedIdentifyingReadResetsThePlateAndThrows)
{
    struct Case {
        IDN idn;
        bool timeout;
        const char* record;
        // Counts the failing read itself. VendorCode is fourth in the fixed order, so 4 reads are
        // made; DeviceName is eighth, so 8.
        std::size_t readsMade;
    };
    const Case cases[] = {
        {IDN::VendorCode, false, "VendorCode SVC read failed", 4},
        {IDN::VendorDeviceID, false, "VendorDeviceId SVC read failed", 5},
        {IDN::SercosAddressParameter, false, "SercosAddress SVC read failed", 6},
        {IDN::DeviceName, true, "Timeout readDataSync", 8},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy of the channel, so the failure scripted for one case
        // does not reach the next.
        ScriptedChannel failing = channel;
        failing.reads.clear();
        TypePlate fresh(failing);
        fresh.readFromSercos(); // a first successful read
        // Drops the ten reads of the good pass, so that readsMade is compared with the second pass
        // alone.
        failing.reads.clear();
        auto& answer = failing.answers[c.idn.getIdnNumber()];
        if (c.timeout) {
            answer.timeout = true;
        } else {
            answer.result = static_cast<Result::Type>(-7004);
        }
        // Captured at error severity, so that the debug records of the reads that succeed before
        // the failure do not disturb the count of one.
        Util::Trace::Capture trace(3, Util::Trace::Severity::error);
        // The caller gets the same text in all four cases, whether a read failed or timed out.
        // What tells them apart is the trace record.
        try {
            fresh.readFromSercos();
            ADD_FAILURE() << c.record;
        } catch (const Util::Exception& error) {
            EXPECT_STREQ(error.what(), "Typeplate SVC read failed");
        }
        ASSERT_EQ(trace.lines().size(), 1u);
        EXPECT_EQ(trace.lines()[0].text, c.record);
        EXPECT_EQ(failing.reads.size(), c.readsMade) << c.record << ": the reads after it are not made";
        EXPECT_EQ(fresh.getFirmwareVersion(), "");
        EXPECT_EQ(fresh.getVendorCode(), 0);
        EXPECT_EQ(fresh.getBusSpecificDeviceAddress().getAsUint16(), 1);
        EXPECT_EQ(fresh.getVendorDeviceId(), "");
        // The device layer's reset empties every text, those of the first read included.
        EXPECT_EQ(fresh.getDeviceName(), "") << c.record;
        EXPECT_EQ(fresh.getOrderNumber(), "");
    }
}

// Two limits in one pass. The device name reports 4 for a text of 17 characters and becomes
// "Axis". The order number claims 2000, but the text is cut to the 1024 bytes of the maximum, so
// the plate does not take in what lies behind its buffer.
TEST_F(TypePlateReads, TheCurrentLengthBoundsTheTextAndTheMaximumBoundsTheCurrentLength)
{
    channel.answers[IDN::DeviceName.getIdnNumber()].text = "Axis one and more";
    channel.answers[IDN::DeviceName.getIdnNumber()].currentLength = 4;
    channel.answers[IDN::OrderNumber.getIdnNumber()].text = std::string(1024, 'x');
    channel.answers[IDN::OrderNumber.getIdnNumber()].currentLength = 2000;
    plate.readFromSercos();
    EXPECT_EQ(plate.getDeviceName(), "Axis");
    EXPECT_EQ(plate.getOrderNumber().size(), 1024u);
}

// The same reads through the real facade and a simulated slave. A blocking read advances only
// while the bus cycles run, so a second thread has to drive the ring for as long as this thread
// waits in readFromSercos().
TEST(TypePlateOnTheRing, ReadsTheSlavesIdentification)
{
    Ring ring;
    const TestCommon::ServiceChannelWaitsInRingTime ringTime(ring.ring());
    // Index 0 selects the first drive of the topology, whose attributes are the values expected
    // below. The raw pointer from createStack() passes into the unique_ptr, which outlives the
    // cycler thread that uses the facade.
    std::unique_ptr<Sercos::Master::ServiceChannelFacade> facade(
        Sercos::Master::ServiceChannelFacade::createStack(0, ring.hardwarePointer(), Os::OsFacade::getOsInterface()));
    facade->enable();
    // Atomic because this thread clears it while the cycler reads it.
    std::atomic<bool> running{true};
    std::thread cycler([&] {
        while (running) {
            ring.step([&] { facade->processServiceChannel(); });
            std::this_thread::sleep_for(1ms);
        }
    });
    TypePlate plate(*facade);
    // EXPECT and not ASSERT: an ASSERT would return from the test on failure and skip the join,
    // and destroying a std::thread that is still joinable ends the whole program.
    EXPECT_NO_THROW(plate.readFromSercos());
    running = false;
    // Join before ring and facade go out of scope, as the thread's lambdas hold references to
    // both.
    cycler.join();
    EXPECT_EQ(plate.getFirmwareVersion(), "FW 3.1");
    EXPECT_EQ(plate.getHardwareVersion(), "VT64 rev 2");
    EXPECT_EQ(plate.getDeviceSerialNumber(), "SN 77");
    EXPECT_EQ(plate.getVendorCode(), 0x0123);
    EXPECT_EQ(plate.getVendorDeviceId(), "VT64S");
    EXPECT_EQ(plate.getBusSpecificDeviceAddress().getAsUint16(), 1);
    EXPECT_EQ(plate.getApplicationType(), "Servo");
    EXPECT_EQ(plate.getDeviceName(), "Axis one");
    EXPECT_EQ(plate.getOrderNumber(), "O-42");
    EXPECT_EQ(plate.getFirmwareLoaderRevision(), "BL 9");
}

} // namespace
