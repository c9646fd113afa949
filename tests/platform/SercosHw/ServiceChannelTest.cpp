/*
 * Checks requests on the service channel against a simulated ring of three slaves, by their result
 * codes and by the number of cycles an answer takes. The fixture installs the ring from a topology
 * text and then brings a master up on it. Requests go either through run, which starts one and
 * polls it after each cycle until it ends, or straight through svcStart, svcPoll and svcAbort
 * where the moment between those steps matters. Devices are named by their ring index from 0, so
 * index 1 is the drive with address 2. Faults start at a ring cycle, so an added request or cycle
 * shifts what they hit.
 */
#include "SercosHwTestSupport.hpp"

#include "SercosSim/Ring.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosHwTest;
using Sercos::IDN;
using Op = ServiceChannelOperation;

// The expectations below depend on these lines. P-0-3900 has no name, unit or limits, so reads of
// those elements have something to fail on. P-0-3901 stands on the first and the third drive with
// the same limits, so one test can run on both. The second drive moves 8 bytes a cycle, and the
// third opens its channel in 0 cycles.
constexpr const char* Topology = R"(ring cycle=250us clock=manual
drive address=1 name="Axis one" deviceid="VT64S" vendor=0x0123 hardware="VT64 rev 2" firmware="FW 3.1" serial="SN 77" order="O-42" loader="BL 9" application="Servo"
param P-0-3900 attr=0x00220000 value=0
param P-0-3901 attr=0x00210000 value=0 name="Limited" min=-10 max=10
param P-0-3902 attr=0x00090000 command=fail cycles=3 name="Failing command"
param P-0-3903 attr=0x00090000 command=interrupt cycles=2 name="Interrupted command"
param P-0-3904 attr=0x00230000 value=0 min=-5000000000 max=5000000000
drive address=2 svc=8
drive address=3 svcopen=0
param P-0-3901 attr=0x00210000 value=0 min=-10 max=10
)";

// These numbers must match the param lines of the topology text; a parameter that is not on the
// slave is answered with 0x1001, like P-0-3500 in the case table.
const IDN NoNames = IDN::compose('P', 0, 3900, 0, 0);
const IDN Limited = IDN::compose('P', 0, 3901, 0, 0);
const IDN FailingCommand = IDN::compose('P', 0, 3902, 0, 0);
const IDN InterruptedCommand = IDN::compose('P', 0, 3903, 0, 0);

// Google Test builds a new fixture for each test, so a command left set or a fault left active in
// one test does not reach the next through the ring or the master.
class ServiceChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The master is given no ring as an argument, so the ring has to be installed before the
        // master is made and brought up. The pointer does not own the ring.
        ring = &install(Topology);
        master = std::make_unique<MiniMaster>();
        master->bringUp();
    }

    // Runs with the default limit of 200 cycles. A request still open by then comes back with Busy
    // as its result instead of hanging the test.
    SvcOutcome run(std::uint32_t device, Op::Type op, const IDN& idn, std::uint16_t element, void* data,
                   std::uint32_t length)
    {
        return runRequest(*master, device, op, idn, element, data, length);
    }

    // Reads the status through a request of its own, which lets the ring run on: on the first
    // drive three cycles pass, and a short command can end meanwhile. EXPECT is used because
    // ASSERT cannot return from a function that has a value. After a failed read the value may
    // still be the initial 0, which equals the status of a cleared command, so the failure shows
    // in the EXPECT and not in the returned number.
    std::uint32_t commandStatus(std::uint32_t device, const IDN& idn)
    {
        Word32 status;
        EXPECT_EQ(run(device, Op::ReadProcedureCommandStatus, idn, 0, &status, 4).result, 0);
        return status.value;
    }

    SercosSim::Ring* ring = nullptr;
    std::unique_ptr<MiniMaster> master;
};

TEST_F(ServiceChannel, AnswersEachRequestAfterItsCyclesWithItsCode)
{
    // One request and its expected end. A length of 0 selects the list layout, where the buffer
    // starts with the current and the maximum length. The cycles count up to and including the one
    // whose poll reported the end.
    struct Case {
        const char* name;
        std::uint32_t device;
        Op::Type op;
        IDN idn;
        std::uint16_t element;
        std::int32_t value; // written, for writes
        std::uint32_t length;
        std::int32_t result;
        std::uint32_t cycles;
    };
    // The rows run in order on one ring and build on each other: "command set again" is refused
    // because the row before it left the command set, and the write of 5 has to be the last one
    // accepted for P-0-3901. A name of 8 characters plus 4 header bytes makes 12 bytes, so 2 +
    // 12/4 = 5 cycles; 21 characters plus 4 make 25 bytes, so at 8 a cycle 2 + 4 = 6. Refused
    // requests end with the opening, after 2.
    const Case cases[] = {
        // Opening 2 cycles, then 4 bytes per cycle (8 on the second drive).
        {"status word", 0, Op::Read, IDN::DriveStatus, 7, 0, 2, 0, 3},
        {"position", 0, Op::Read, IDN::ActPos, 7, 0, 4, 0, 3},
        {"attribute", 0, Op::Read, IDN::SetPos, 3, 0, 4, 0, 3},
        {"name in list layout (12 bytes)", 0, Op::Read, IDN::DeviceName, 7, 0, 0, 0, 5},
        {"name at 8 bytes a cycle (25 bytes)", 1, Op::Read, IDN::DeviceName, 7, 0, 0, 0, 6},
        {"unknown IDN", 0, Op::Read, IDN::compose('P', 0, 3500, 0, 0), 7, 0, 4, 0x1001, 2},
        {"element 8", 0, Op::Read, IDN::SetPos, 8, 0, 4, 0x1001, 2},
        {"no name", 0, Op::Read, NoNames, 2, 0, 0, 0x2001, 2},
        {"no unit", 0, Op::Read, NoNames, 4, 0, 0, 0x4001, 2},
        {"no minimum", 0, Op::Read, NoNames, 5, 0, 4, 0x5001, 2},
        {"no maximum", 0, Op::Read, NoNames, 6, 0, 4, 0x6001, 2},
        {"read-only data", 0, Op::Write, IDN::DriveStatus, 7, 0, 2, 0x7004, 2},
        {"protected in CP4", 0, Op::Write, IDN::SercosAddressParameter, 7, 3, 2, 0x7005, 2},
        {"below the minimum", 0, Op::Write, Limited, 7, -11, 2, 0x7006, 2},
        {"above the maximum", 0, Op::Write, Limited, 7, 11, 2, 0x7007, 2},
        {"within the limits", 0, Op::Write, Limited, 7, 5, 2, 0, 3},
        {"too long", 0, Op::Write, Limited, 7, 5, 3, 0x7003, 2},
        {"too short", 0, Op::Write, Limited, 7, 5, 1, 0x7002, 2},
        {"configured cyclically", 0, Op::Write, IDN::SetPos, 7, 0, 4, 0x700A, 2},
        {"name written", 0, Op::Write, IDN::DeviceName, 2, 0, 0, 0x2004, 2},
        {"command set", 0, Op::SetProcedureCommand, IDN::ResetClass1Diagnostic, 0, 0, 4, 0, 3},
        {"command set again", 0, Op::SetProcedureCommand, IDN::ResetClass1Diagnostic, 0, 0, 4, 0x7010, 2},
        {"command on plain data", 0, Op::SetProcedureCommand, IDN::DriveControl, 0, 0, 4, 0x7004, 2},
    };
    for (const Case& c : cases) {
        std::uint8_t buffer[128]{};
        // Copies all four bytes of the value, of which a 2-byte request uses the first two. On a
        // little-endian host these are the low ones: -11 becomes F5 FF.
        std::memcpy(buffer, &c.value, sizeof(c.value));
        if (c.length == 0) {
            // Current length 0 and room for 120 bytes. With the 4 header bytes that is 124, which
            // stays inside the 128-byte buffer.
            const std::uint16_t header[2] = {0, 120};
            std::memcpy(buffer, header, sizeof(header));
        }
        const SvcOutcome outcome = run(c.device, c.op, c.idn, c.element, buffer, c.length);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.cycles, c.cycles) << c.name;
    }
    // The read fills just the low two bytes, so the value is narrowed to 16 bits before it is
    // compared. The refused writes after the accepted one also tried other lengths, and none of
    // them may have changed the 5.
    Word32 limited;
    EXPECT_EQ(run(0, Op::Read, Limited, 7, &limited, 2).result, 0);
    EXPECT_EQ(static_cast<std::int16_t>(limited.value), 5) << "the one accepted write";
}

TEST_F(ServiceChannel, TypePlateTextsReadBack)
{
    // The texts repeat the keys of the first drive line in the topology text and have to change
    // together with it.
    const std::pair<IDN, const char*> texts[] = {
        {IDN::SoftwareRevision, "FW 3.1"}, {IDN::HardwareRevision, "VT64 rev 2"}, {IDN::SerialNumber, "SN 77"},
        {IDN::VendorDeviceID, "VT64S"},    {IDN::ApplicationType, "Servo"},       {IDN::DeviceName, "Axis one"},
        {IDN::OrderNumber, "O-42"},        {IDN::FirmwareLoaderRevision, "BL 9"}};
    for (const auto& [idn, text] : texts) {
        // A fresh buffer for each text, so that a text left from the previous read cannot pass for
        // the current one.
        ListBuffer<1024> buffer;
        ASSERT_EQ(run(0, Op::Read, idn, 7, &buffer, 0).result, 0) << idn;
        EXPECT_EQ(buffer.text(), text) << idn;
        EXPECT_EQ(buffer.maximum, 1024) << "the caller's maximum stays";
    }
    std::uint16_t vendorCode = 0;
    EXPECT_EQ(run(0, Op::Read, IDN::VendorCode, 7, &vendorCode, 2).result, 0);
    EXPECT_EQ(vendorCode, 0x0123);
    std::uint16_t address = 0;
    EXPECT_EQ(run(1, Op::Read, IDN::SercosAddressParameter, 7, &address, 2).result, 0);
    EXPECT_EQ(address, 2);
}

TEST_F(ServiceChannel, LengthZeroReadsNeverPassTheCallersMaximum)
{
    // The name has exactly 8 characters and fills the buffer to its last byte; one byte more, such
    // as a terminating zero, would land in the guard.
    ListBuffer<8> name;
    ASSERT_EQ(run(0, Op::Read, IDN::DeviceName, 7, &name, 0).result, 0);
    EXPECT_EQ(name.current, 8) << "Axis one";
    EXPECT_TRUE(name.guardIntact());

    ListBuffer<16> list; // S-0-0017 holds many more IDNs than 16 bytes
    ASSERT_EQ(run(0, Op::Read, IDN::IDNListOfAllOperationData, 7, &list, 0).result, 0);
    EXPECT_GT(list.current, 16) << "the whole list's length is reported";
    EXPECT_EQ(list.maximum, 16);
    EXPECT_TRUE(list.guardIntact());

    // The array has room for 4 bytes, but the header declares none. The length 8 is still
    // reported, so a caller can learn the size it needs without giving up any memory.
    ListBuffer<4> none;
    none.maximum = 0;
    std::memset(none.data, 0xCC, sizeof(none.data));
    ASSERT_EQ(run(0, Op::Read, IDN::DeviceName, 7, &none, 0).result, 0);
    EXPECT_EQ(none.current, 8);
    EXPECT_EQ(none.data[0], 0xCC) << "a maximum of 0 takes no data";

    // Fixed values come in the list layout too, and elements other than data, name and
    // unit as their value of at most 32 bits.
    ListBuffer<4> word;
    ASSERT_EQ(run(0, Op::Read, IDN::DriveStatus, 7, &word, 0).result, 0);
    EXPECT_EQ(word.current, 2);
    // The guard lies directly behind the value, so an answer of more than 32 bits, or one that
    // puts a list header before the value, would change it or the value.
    struct Guarded {
        std::uint32_t value = 0;
        std::uint32_t guard = 0xEEEEEEEEu;
    };
    Guarded attribute;
    ASSERT_EQ(run(0, Op::Read, IDN::SetPos, 3, &attribute, 0).result, 0);
    // The mask cuts out the data length field of the attribute. Its value 2 stands for 4 bytes,
    // the length with which the position set value is treated in the case table.
    EXPECT_EQ(attribute.value & 0x00070000u, 0x00020000u);
    EXPECT_EQ(attribute.guard, 0xEEEEEEEEu);
    // The limits of an 8-byte value, read into 32 bits as a parameter listing does.
    Guarded minimum;
    ASSERT_EQ(run(0, Op::Read, IDN::compose('P', 0, 3904, 0, 0), 5, &minimum, 0).result, 0);
    // Only the low 32 bits are kept: -5000000000 + 2 * 4294967296 = 3589934592, or 0xD5FA0E00. The
    // upper half of the minimum is lost rather than written into the guard.
    EXPECT_EQ(minimum.value, static_cast<std::uint32_t>(-5000000000LL));
    EXPECT_EQ(minimum.guard, 0xEEEEEEEEu);
}

TEST_F(ServiceChannel, LengthZeroWritesNeverReadPastTheCallersMaximum)
{
    // A header that claims more data than its own maximum is refused before anything is read.
    std::uint8_t claim[8] = {8, 0, 4, 0, 172, 20, 0, 9};
    EXPECT_EQ(run(0, Op::Write, IDN::IDNIpAddress, 7, claim, 0).result, CoSeMaResult::SvcDataTooLong);
    // Little-endian header with current 4 and maximum 4, then the four address bytes. The refused
    // claim above differs only in its current length of 8, which would reach 4 bytes past the end
    // of its array.
    std::uint8_t image[8] = {4, 0, 4, 0, 172, 20, 0, 9};
    EXPECT_EQ(run(0, Op::Write, IDN::IDNIpAddress, 7, image, 0).result, 0);
    ListBuffer<4> address;
    EXPECT_EQ(run(0, Op::Read, IDN::IDNIpAddress, 7, &address, 0).result, 0);
    EXPECT_EQ(address.data[3], 9);
}

TEST_F(ServiceChannel, ProcedureCommandWalk)
{
    // The command manager's steps: attribute, clear, set, status until it ends, clear.
    Word32 attribute;
    ASSERT_EQ(run(0, Op::Read, IDN::ResetClass1Diagnostic, 3, &attribute, 4).result, 0);
    // Bit 19 is what tells a command from plain data: the attribute 0x00090000 of the commands in
    // the topology text has it, 0x00210000 has not.
    EXPECT_NE(attribute.value & (1u << 19), 0u) << "a procedure command";
    Word32 none;
    // Clearing a command that was never set is accepted and leaves its status at 0, so the walk
    // can begin with a clear whatever happened before.
    EXPECT_EQ(run(0, Op::ClearProcedureCommand, IDN::ResetClass1Diagnostic, 0, &none, 4).result, 0);
    EXPECT_EQ(commandStatus(0, IDN::ResetClass1Diagnostic), 0u);

    // Each status read takes three cycles; the reset runs for two.
    EXPECT_EQ(run(0, Op::SetProcedureCommand, IDN::ResetClass1Diagnostic, 0, &none, 4).result, 0);
    EXPECT_EQ(commandStatus(0, IDN::ResetClass1Diagnostic), 3u);
    EXPECT_EQ(run(0, Op::ClearProcedureCommand, IDN::ResetClass1Diagnostic, 0, &none, 4).result, 0);
    EXPECT_EQ(commandStatus(0, IDN::ResetClass1Diagnostic), 0u);

    // A longer command is seen running (7) before it ends; this one fails (15).
    EXPECT_EQ(run(0, Op::SetProcedureCommand, FailingCommand, 0, &none, 4).result, 0);
    // Starting with 7 makes the loop run at least once, so front and back below have an element.
    // The limit of five reads ends the loop even if the command never does.
    std::uint32_t status = 7;
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 5 && status == 7; ++i) {
        status = commandStatus(0, FailingCommand);
        seen.push_back(status);
    }
    EXPECT_EQ(seen.front(), 7u);
    EXPECT_EQ(seen.back(), 15u);
    EXPECT_EQ(run(0, Op::ClearProcedureCommand, FailingCommand, 0, &none, 4).result, 0);

    EXPECT_EQ(run(0, Op::SetProcedureCommand, InterruptedCommand, 0, &none, 4).result, 0);
    // The command is declared with 2 cycles, so after 3 it has ended and the status read cannot
    // catch it still running.
    master->runCycles(3);
    EXPECT_EQ(commandStatus(0, InterruptedCommand), 5u);

    ASSERT_EQ(run(0, Op::Read, IDN::DriveControl, 3, &attribute, 4).result, 0);
    EXPECT_EQ(attribute.value & (1u << 19), 0u) << "plain data lack bit 19";
}

TEST_F(ServiceChannel, ResetFailsWhileTheErrorCauseLastsAndClearsItAfter)
{
    // The cause begins with the next cycle and lasts 20. The two cycles run first, the reset and
    // its status read all fall inside that span, so the first reset meets a live cause.
    SercosSim::Fault error;
    error.kind = SercosSim::FaultKind::driveError;
    error.fromCycle = ring->cycle() + 1;
    error.cycles = 20;
    ring->injectFault(0, error);
    master->runCycles(2);
    EXPECT_EQ(master->hardware().getDeviceStatusWord(0) & 0x0080u, 0x0080u);
    Word32 none;
    EXPECT_EQ(run(0, Op::SetProcedureCommand, IDN::ResetClass1Diagnostic, 0, &none, 4).result, 0);
    EXPECT_EQ(commandStatus(0, IDN::ResetClass1Diagnostic), 15u);
    // The failed command has to be cleared before it can be set again; a command still set is
    // refused, as the case table shows with 0x7010.
    EXPECT_EQ(run(0, Op::ClearProcedureCommand, IDN::ResetClass1Diagnostic, 0, &none, 4).result, 0);
    // Carries the ring past the end of the cause. The diagnosis must still be there, since it is
    // the second reset that removes it and not the end of the fault.
    master->runCycles(20);
    Word32 diagnosis;
    ASSERT_EQ(run(0, Op::Read, IDN::DiagnosticNumber, 7, &diagnosis, 4).result, 0);
    EXPECT_EQ(diagnosis.value, SercosSim::FaultDefaults::DriveError) << "latched after the cause";
    EXPECT_EQ(run(0, Op::SetProcedureCommand, IDN::ResetClass1Diagnostic, 0, &none, 4).result, 0);
    EXPECT_EQ(commandStatus(0, IDN::ResetClass1Diagnostic), 3u);
    ASSERT_EQ(run(0, Op::Read, IDN::DiagnosticNumber, 7, &diagnosis, 4).result, 0);
    EXPECT_EQ(diagnosis.value, 0u);
    master->runCycles(1);
    EXPECT_EQ(master->hardware().getDeviceStatusWord(0) & 0x0080u, 0u);
}

TEST_F(ServiceChannel, ActivateNetworkSettingsMakesTheWrittenAddressCurrent)
{
    // Passes the full size of 8 bytes, header and address, where other tests give 0 and leave the
    // size to the header.
    const auto write = [&](const IDN& idn, std::array<std::uint8_t, 4> address) {
        std::uint8_t image[8] = {4, 0, 4, 0, address[0], address[1], address[2], address[3]};
        return run(0, Op::Write, idn, 7, image, 8).result;
    };
    const auto current = [&](const IDN& idn) {
        ListBuffer<4> buffer;
        EXPECT_EQ(run(0, Op::Read, idn, 7, &buffer, 8).result, 0);
        return std::array<std::uint8_t, 4>{buffer.data[0], buffer.data[1], buffer.data[2], buffer.data[3]};
    };
    EXPECT_EQ(write(IDN::IDNIpAddress, {172, 20, 0, 5}), 0);
    EXPECT_EQ(write(IDN::SubnetMask, {255, 255, 255, 0}), 0);
    EXPECT_EQ(write(IDN::Gateway, {172, 20, 0, 1}), 0);
    EXPECT_EQ(current(IDN::CurrentIpAddress), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "not yet active";
    Word32 none;
    EXPECT_EQ(run(0, Op::SetProcedureCommand, IDN::ActivateNetworkSettings, 0, &none, 4).result, 0);
    master->runCycles(3);
    EXPECT_EQ(commandStatus(0, IDN::ActivateNetworkSettings), 3u);
    EXPECT_EQ(current(IDN::CurrentIpAddress), (std::array<std::uint8_t, 4>{172, 20, 0, 5}));
    EXPECT_EQ(current(IDN::CurrentSubnetMask), (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
    EXPECT_EQ(current(IDN::CurrentGateway), (std::array<std::uint8_t, 4>{172, 20, 0, 1}));

    // A broken mask is not taken.
    EXPECT_EQ(run(0, Op::ClearProcedureCommand, IDN::ActivateNetworkSettings, 0, &none, 4).result, 0);
    EXPECT_EQ(write(IDN::SubnetMask, {255, 0, 255, 0}), 0);
    EXPECT_EQ(run(0, Op::SetProcedureCommand, IDN::ActivateNetworkSettings, 0, &none, 4).result, 0);
    master->runCycles(3);
    EXPECT_EQ(commandStatus(0, IDN::ActivateNetworkSettings), 15u);
    EXPECT_EQ(current(IDN::CurrentSubnetMask), (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
}

TEST_F(ServiceChannel, AbortMidRequestTouchesNoBufferAfterwards)
{
    auto& hw = master->hardware();
    // Header and data are filled with a pattern, so a late write to the lengths is noticed as well
    // as one to the text.
    ListBuffer<64> buffer;
    buffer.current = 0xCCCC;
    buffer.maximum = 0xCCCC;
    std::memset(buffer.data, 0xCC, sizeof(buffer.data));
    ASSERT_EQ(hw.svcStart(1, Op::Read, IDN::DeviceName.getIdnNumber(), 7, reinterpret_cast<std::uint16_t*>(&buffer), 0), 0);
    // The name takes 6 cycles on this drive (2 to open, 4 for 25 bytes), so after 3 the request is
    // in the middle of its transfer.
    master->runCycles(3);
    EXPECT_EQ(hw.svcPoll(1), CoSeMaResult::Busy);
    EXPECT_EQ(hw.svcAbort(1), CoSeMaResult::Success);
    master->runCycles(10);
    EXPECT_EQ(hw.svcPoll(1), CoSeMaResult::NoRequest);
    EXPECT_EQ(buffer.current, 0xCCCC);
    EXPECT_EQ(buffer.data[0], 0xCC);
    // The first abort ended the request, so a second one finds nothing to stop and says so.
    EXPECT_EQ(hw.svcAbort(1), CoSeMaResult::NoRequest);
    // The channel takes the next request.
    ListBuffer<64> next;
    EXPECT_EQ(run(1, Op::Read, IDN::DeviceName, 7, &next, 0).result, 0);
    EXPECT_EQ(next.text(), "Simulated servo drive");
}

// A test watches the writes a slave carries out: each one it makes, with the value it holds
// after it, on a slave that answers in its cycles and on one that answers at once; none it
// refuses, none aborted before it was made, and no read.
TEST_F(ServiceChannel, AWriteWatchSeesTheWritesTheSlaveCarriesOutAndNoOthers)
{
    auto& hw = master->hardware();
    for (const std::uint32_t device : {0u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "device " << device);
        std::vector<std::int64_t> seen;
        {
            // The lock is held just while the watch is set; the inner block releases it before the
            // requests below begin.
            const SercosSim::Ring::Lock held = ring->lock();
            ring->slave(device).watchWrites([&](const SercosSim::Parameter& parameter) {
                // The watch is told of writes to the slave's other parameters too, so those are
                // filtered out of the list.
                if (parameter.idn() == Limited) {
                    seen.push_back(parameter.asInteger());
                }
            });
        }
        std::int16_t value = 3;
        EXPECT_EQ(run(device, Op::Write, Limited, 7, &value, 2).result, 0);
        value = 11;
        EXPECT_NE(run(device, Op::Write, Limited, 7, &value, 2).result, 0) << "out of its range";
        Word32 read;
        EXPECT_EQ(run(device, Op::Read, Limited, 7, &read, 2).result, 0);
        value = -4;
        EXPECT_EQ(run(device, Op::Write, Limited, 7, &value, 2).result, 0);
        // Left out for the third slave, which makes the write during svcStart, so an abort could
        // no longer come before it. On the first drive the write would need 3 cycles; the 5 that
        // follow would bring a surviving one to light, and the 7 would appear in the list.
        if (device == 0) {
            value = 7;
            ASSERT_EQ(hw.svcStart(device, Op::Write, Limited.getIdnNumber(), 7, reinterpret_cast<std::uint16_t*>(&value), 2),
                      0);
            EXPECT_EQ(hw.svcAbort(device), CoSeMaResult::Success) << "aborted as it opens";
            master->runCycles(5);
        }
        EXPECT_EQ(seen, (std::vector<std::int64_t>{3, -4}));
        const SercosSim::Ring::Lock held = ring->lock();
        // The callback holds a reference to the list of this pass, so it has to be taken off
        // before the list goes out of scope.
        ring->slave(device).watchWrites(nullptr);
    }
}

TEST_F(ServiceChannel, RefusesASecondRequestWhileOneRuns)
{
    auto& hw = master->hardware();
    Word32 first;
    Word32 second;
    ASSERT_EQ(hw.svcStart(0, Op::Read, IDN::ActPos.getIdnNumber(), 7, reinterpret_cast<std::uint16_t*>(&first), 4), 0);
    EXPECT_EQ(hw.svcStart(0, Op::Read, IDN::DriveStatus.getIdnNumber(), 7, reinterpret_cast<std::uint16_t*>(&second), 2),
              CoSeMaResult::SvcChannelBusy);
    EXPECT_EQ(hw.svcStart(1, Op::Read, IDN::DriveStatus.getIdnNumber(), 7, reinterpret_cast<std::uint16_t*>(&second), 2), 0)
        << "another slave's channel is free";
    // Both running requests fit in 3 cycles: 2 to open and 1 for at most 4 bytes.
    master->runCycles(3);
    EXPECT_EQ(hw.svcPoll(0), 0) << "the running request went on";
    EXPECT_EQ(hw.svcPoll(1), 0);
    // The refused request was given the same buffer. The status word fills the low half, and the
    // upper half keeps its initial zero.
    EXPECT_EQ(second.value, 0x8000u);
}

TEST_F(ServiceChannel, MasterLevelCodes)
{
    auto& hw = master->hardware();
    Word32 data;
    auto* words = reinterpret_cast<std::uint16_t*>(&data);
    // The ring has the indices 0 to 2, so 7 names no slave. All three calls check this, even where
    // no request was ever started.
    EXPECT_EQ(hw.svcStart(7, Op::Read, IDN::ActPos.getIdnNumber(), 7, words, 4), CoSeMaResult::DeviceIndexInvalid);
    EXPECT_EQ(hw.svcPoll(7), CoSeMaResult::DeviceIndexInvalid);
    EXPECT_EQ(hw.svcAbort(7), CoSeMaResult::DeviceIndexInvalid);
    EXPECT_EQ(hw.svcPoll(0), CoSeMaResult::NoRequest);

    // A silent slave never answers the handshake.
    SercosSim::Fault silent;
    silent.kind = SercosSim::FaultKind::silent;
    silent.fromCycle = ring->cycle() + 1;
    // With 0 cycles the silence outlasts the whole timeout, and clearFaults ends it. The timeout
    // must not exceed the 200 cycles of runRequest, or the result would be Busy.
    silent.cycles = 0;
    ring->injectFault(0, silent);
    const SvcOutcome timedOut = run(0, Op::Read, IDN::ActPos, 7, &data, 4);
    EXPECT_EQ(timedOut.result, CoSeMaResult::SvcHandshakeTimeout);
    EXPECT_EQ(timedOut.cycles, SercosSim::SimulatedSlave::ServiceChannelHandshakeTimeoutCycles);
    ring->clearFaults(0, SercosSim::FaultKind::silent);

    // Below CP2 the channel is closed; the next poll reports it once.
    hw.switchToPhase0(2);
    EXPECT_EQ(hw.svcStart(0, Op::Read, IDN::ActPos.getIdnNumber(), 7, words, 4), CoSeMaResult::SvcNotBeforePhase2);
    EXPECT_EQ(hw.svcPoll(0), CoSeMaResult::SvcNotBeforePhase2);
    // The poll before this one handed over the code and with it ended the report, so nothing is
    // left to ask for.
    EXPECT_EQ(hw.svcPoll(0), CoSeMaResult::NoRequest);
}

TEST_F(ServiceChannel, BusyAndErrorFaultsHitTheRequestInWork)
{
    Word32 data;
    SercosSim::Fault busy;
    busy.kind = SercosSim::FaultKind::serviceChannelBusy;
    // The request begins in the next cycle, so the fault meets it in its second one. It stands
    // still for 4 cycles and then does its remaining two, which gives 7.
    busy.fromCycle = ring->cycle() + 2;
    busy.cycles = 4;
    ring->injectFault(0, busy);
    const SvcOutcome delayed = run(0, Op::Read, IDN::ActPos, 7, &data, 4);
    EXPECT_EQ(delayed.result, 0);
    EXPECT_EQ(delayed.cycles, 3u + 4u) << "stalled for exactly the busy cycles";

    SercosSim::Fault error;
    error.kind = SercosSim::FaultKind::serviceChannelError;
    error.fromCycle = ring->cycle() + 2;
    error.cycles = 1;
    // The code given to the fault comes back unchanged as the result of the request, in the cycle
    // in which the fault strikes.
    error.code = 0x7008;
    ring->injectFault(0, error);
    const SvcOutcome failed = run(0, Op::Read, IDN::ActPos, 7, &data, 4);
    EXPECT_EQ(failed.result, 0x7008);
    EXPECT_EQ(failed.cycles, 2u);

    std::vector<std::uint64_t> busyCycles;
    std::vector<std::uint64_t> errorCycles;
    // The log has an entry for each cycle in which a fault acted, not one for each fault. An entry
    // of another kind would be sorted with the errors and fail the comparison below.
    for (const SercosSim::FaultLogEntry& entry : ring->faultLog()) {
        (entry.kind == SercosSim::FaultKind::serviceChannelBusy ? busyCycles : errorCycles).push_back(entry.cycle);
    }
    EXPECT_EQ(busyCycles, (std::vector<std::uint64_t>{busy.fromCycle, busy.fromCycle + 1, busy.fromCycle + 2,
                                                       busy.fromCycle + 3}));
    EXPECT_EQ(errorCycles, (std::vector<std::uint64_t>{error.fromCycle}));
}

// A slave whose channel opens in no cycle answers what fits in one cycle's data as the
// master starts it: the master's poll right after the start, in the same cycle, finds it
// done. What takes more cycles still takes them, and a busy channel holds the request as
// it does on any slave.
TEST_F(ServiceChannel, ASlaveThatOpensInNoCycleAnswersInTheCycleItIsAsked)
{
    auto& hw = master->hardware();
    constexpr std::uint32_t Instant = 2;
    std::int16_t value = 5;
    ASSERT_EQ(hw.svcStart(Instant, Op::Write, Limited.getIdnNumber(), 7, reinterpret_cast<std::uint16_t*>(&value), 2),
              CoSeMaResult::Success);
    // No cycle runs between start and poll. A slave with an opening time would still report Busy
    // here.
    EXPECT_EQ(hw.svcPoll(Instant), 0) << "a write taken at once";
    Word32 read;
    ASSERT_EQ(hw.svcStart(Instant, Op::Read, Limited.getIdnNumber(), 7, reinterpret_cast<std::uint16_t*>(&read), 2),
              CoSeMaResult::Success);
    EXPECT_EQ(hw.svcPoll(Instant), 0);
    EXPECT_EQ(static_cast<std::int16_t>(read.value), 5);
    ASSERT_EQ(hw.svcStart(Instant, Op::Read, IDN::compose('P', 0, 3500, 0, 0).getIdnNumber(), 7,
                          reinterpret_cast<std::uint16_t*>(&read), 4),
              CoSeMaResult::Success);
    EXPECT_EQ(hw.svcPoll(Instant), 0x1001) << "an error at once too";

    // The name's 21 bytes and its header at 4 bytes a cycle.
    ListBuffer<64> name;
    // 25 bytes at 4 a cycle need 7 portions. The first goes out in the cycle of the start, which
    // leaves 6 cycles to count.
    EXPECT_EQ(run(Instant, Op::Read, IDN::DeviceName, 7, &name, 0).cycles, 6u);
    EXPECT_EQ(name.text(), "Simulated servo drive");

    SercosSim::Fault busy;
    busy.kind = SercosSim::FaultKind::serviceChannelBusy;
    // The fault covers the current cycle and the next two. One passes before the start, so the
    // request is held in the second and the third.
    busy.fromCycle = ring->cycle();
    busy.cycles = 3;
    ring->injectFault(Instant, busy);
    master->runCycles(1);
    ASSERT_EQ(hw.svcStart(Instant, Op::Read, IDN::ActPos.getIdnNumber(), 7, reinterpret_cast<std::uint16_t*>(&read), 4),
              CoSeMaResult::Success);
    EXPECT_EQ(hw.svcPoll(Instant), CoSeMaResult::Busy);
    // This start is refused, so runRequest returns before it runs a cycle and the count below is
    // not disturbed.
    const SvcOutcome held = runRequest(*master, Instant, Op::Read, IDN::ActPos, 7, &read, 4);
    EXPECT_EQ(held.result, CoSeMaResult::SvcChannelBusy) << "the first one still runs";
    std::uint32_t cycles = 0;
    // The poll comes before each cycle, so an answer already there would count 0. Here two polls
    // find it busy and the third takes the result; the limit of 10 keeps a stuck request from
    // hanging the test.
    while (hw.svcPoll(Instant) == CoSeMaResult::Busy && cycles < 10) {
        master->runCycles(1);
        ++cycles;
    }
    EXPECT_EQ(cycles, 2u) << "held for the fault's remaining cycles, answered in the first cycle after";
}

} // namespace
