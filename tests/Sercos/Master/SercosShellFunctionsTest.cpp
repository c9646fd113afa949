// The Sercos shell commands: their console output and traces as whole texts, over a slave
// of the simulated ring served by a motion cycle of the test.

#include "Sercos/Master/SercosShellFunctions.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/ProcedureCommandManager.hpp"
#include "Sercos/Master/ServiceChannelFacade.hpp"
#include "SercosHw/CoSeMaResult.hpp"
#include "ServiceChannelSlaveFakes.hpp"
#include "ServiceChannelTestSupport.hpp"
#include "Util/TraceCapture.hpp"
#include "common/RingTime.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace Fakes;

using namespace ServiceChannelTest;
using namespace std::chrono_literals;

// Gives each port its own figures, so that a swapped port or counter shows in the printed text:
// port 1 yields 10, 11 and 1, port 2 yields 20, 21 and 2, and the other counters stay 0.
class CountingHardware : public FakeCoSeMaFacade {
public:
    void getCommErrorCounters(std::uint16_t port, Sercos::Master::CoSeMa::CommErrorCounterList& counters) override
    {
        // Any port other than 1 gets the base 20.
        const std::uint16_t base = port == 1 ? 10 : 20;
        counters.currentLength = 16;
        counters.maximumLength = 16;
        counters.errorFreeFrames = base;
        counters.transmittedFrames = static_cast<std::uint16_t>(base + 1);
        counters.fcsErrors = 0;
        counters.alignmentErrors = 0;
        counters.discardedReceiveFrames = 0;
        counters.discardedForwardFrames = 0;
        counters.ucWindowViolations = 0;
        counters.fcsOrAlignmentErrorsResettable = static_cast<std::uint16_t>(port);
    }
    std::uint32_t getCurrentInterruptTime() override { return 12345; }
};

// A master with a single slave, at topological address 1. The shell commands look their slave up
// here, and another address that passes the range check ends in the exception.
class OneSlaveMaster : public FakeSercosMasterFacade {
public:
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress address) override
    {
        if (address.getValue() != 1) {
            throw Util::Exception("no slave there");
        }
        return slave.get();
    }
    std::string getNatRuleTCPAsString() const override { return "rdr gem0 192.168.1.10 port 50000 -> 172.20.0.2 port 50000 tcp"; }
    std::string getNatRuleUDPAsString() const override { return "rdr gem0 192.168.1.10 port 35021 -> 172.20.0.2 port 35021 udp"; }

    // Owns the slave, while getPhysicalSlave lends out a bare pointer. It is public so that a test
    // can put in a slave of its own.
    std::unique_ptr<ChannelOnlySlave> slave;
};

// Runs the shell commands against a real service channel stack over the simulated ring. The
// commands block until the slave has answered, so a second thread steps the ring and serves the
// channel meanwhile. The shell functions take no object; they reach the master through what
// setFacades has stored, which this fixture sets up and takes back for each test.
class SercosShell : public ::testing::Test {
protected:
    SercosShell()
    {
        // The stack comes back as a bare pointer, and the slave made below takes it over. The
        // fixture keeps its copy to serve the channel and to read parameters back past the shell.
        facade = Sercos::Master::ServiceChannelFacade::createStack(0, ring.hardwarePointer(), Os::OsFacade::getOsInterface());
        facade->enable();
        master.slave = std::make_unique<ChannelOnlySlave>(0, facade);
        master.hardware = &hardware;
        Sercos::Master::SercosShell::setFacades(&master, nullptr);
        // Started last, because the thread uses the ring and the facade from its first pass on.
        cycler = std::thread([this] {
            while (running) {
                // The channel is served inside the ring's step, as a motion cycle would do it. The
                // pause is real time and keeps the loop from taking a whole processor.
                ring.step([this] { facade->processServiceChannel(); });
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~SercosShell() override
    {
        // The order matters: the thread is told to stop and joined before any member goes, since
        // it still uses the ring and the facade, and a std::thread destroyed unjoined ends the
        // program. After that the shell's pointers are cleared, so that they do not outlive
        // `master`.
        running = false;
        cycler.join();
        Sercos::Master::SercosShell::setFacades(nullptr, nullptr);
    }

    // Runs one command and returns what it printed. The capture redirects stdout for the whole
    // process and googletest allows one at a time, so calls cannot be nested, and a command must
    // not throw past it, or the capture would stay open. Traces are checked apart from this,
    // through Util::Trace::Capture.
    template <typename Command>
    std::string console(Command&& command)
    {
        ::testing::internal::CaptureStdout();
        command();
        return ::testing::internal::GetCapturedStdout();
    }

    // Declared ahead of `ringTime`, which is built from it and is therefore destroyed first.
    Ring ring;
    // The shell's blocking calls time out in the ring's time.
    TestCommon::ServiceChannelWaitsInRingTime ringTime{ring.ring()};
    Sercos::Master::ServiceChannelFacade* facade = nullptr; // owned by the slave
    CountingHardware hardware;
    OneSlaveMaster master;
    // Atomic, because the test's thread writes it while the cycle thread reads it.
    std::atomic<bool> running{true};
    std::thread cycler;
};

// In the user's words, not the name of the exception that tells it.
TEST_F(SercosShell, AnAddressOutOfRangeIsReportedOnTheConsole)
{
    // The range check comes before the lookup: the text is the one for a bad value, not the "no
    // slave there" that the fake master would throw. 0 lies below the range and 257 above it.
    EXPECT_EQ(console([] { sercosReadSupportedIDNsExt(0); }), "SercosReadIDN failed (a value below its range)\n");
    EXPECT_EQ(console([] { sercosReadSupportedIDNsExt(257); }), "SercosReadIDN failed (a value above its range)\n");
    EXPECT_EQ(console([] { tryWriteExt(0); }), "SercosReadIDN failed (a value below its range)\n");
    EXPECT_EQ(console([] { sercosReadIDNExt(257, 'S', 135, 0, 0); }),
              "SercosReadIDN failed (a value above its range)\n");
    EXPECT_EQ(console([] { sercosWriteIDNExt(0, 'S', 135, 0, 0, 2, 1, 0, 0); }),
              "SercosWriteIDN failed (a value below its range)\n");
}

TEST_F(SercosShell, ReadingATwoByteParameter)
{
    // The same bytes are shown in each reading. The value is 0x8000: 32768 unsigned, -32768 as a
    // signed 16-bit number, and 32768 again in 32 bits, because the upper two bytes are zero. The
    // string is empty since on a little-endian machine the low byte, 0, comes first and ends it.
    EXPECT_EQ(console([] { sercosReadIDNExt(1, 'S', 135, 0, 0); }),
              "SercosReadIDN:\n"
              "---------------------------------\n"
              "IDN: \t\t S-0-0135\n"
              "Length: \t\t 2\n"
              "Max-Length: \t 257\n"
              "---------------------------------\n"
              "DATA uint16_t:       32768\t(8000)\n"
              "DATA INT16:       -32768\n"
              "DATA uint32_t:       32768\t(8000)\n"
              "DATA int32_t:         32768\n"
              "DATA STRING: \n"
              "---------------------------------\n");
}

// A parameter the slave does not have: the display stands as for any read, and one more
// line says that the zeros are a failure.
TEST_F(SercosShell, AFailedReadShowsItsResultUnderTheDisplay)
{
    const std::string text = console([] { sercosReadIDNExt(1, 'P', 3500, 0, 0); });
    // rfind with position 0 compares only at the start, so this is a prefix test; the zeros
    // displayed below the length are left open.
    EXPECT_EQ(text.rfind("SercosReadIDN:\n"
                         "---------------------------------\n"
                         "IDN: \t\t P-0-3500\n"
                         "Length: \t\t 0\n",
                         0),
              0u)
        << text;
    // The leading line break makes sure that the message starts a line of its own and is not the
    // tail of a data line.
    const std::string last = "\nSercosReadIDN read failed with result -1001 (the slave has no such IDN)\n";
    ASSERT_NE(text.find(last), std::string::npos) << text;
    // Looks for the line break that ends the message, starting just behind the one that opens it.
    // If it is the text's last character, nothing follows the message.
    EXPECT_EQ(text.find('\n', text.find(last) + 1), text.size() - 1) << "the last line: " << text;
    // The counterpart: a read that succeeds must not carry the extra line.
    EXPECT_EQ(console([] { sercosReadIDNExt(1, 'S', 135, 0, 0); }).find("read failed"), std::string::npos);
}

TEST_F(SercosShell, ReadingAListDumpsItsWords)
{
    // "Axis one" has 8 characters. The dump goes by words of 4 bytes, so they fill DATA[000] and
    // DATA[001], and a DATA[002] would come from beyond the list.
    const std::string text = console([] { sercosReadIDNExt(1, 'S', 1300, 0, 4); });
    EXPECT_NE(text.find("DATA STRING: Axis one\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DATA[000]:    0x"), std::string::npos) << text;
    EXPECT_NE(text.find("DATA[001]:    0x"), std::string::npos) << text;
    EXPECT_EQ(text.find("DATA[002]"), std::string::npos) << "8 bytes are two words";
}

TEST_F(SercosShell, WritingSendsTheLengthFromTheThreeDataWords)
{
    // The arguments after the IDN are the length in bytes and the three data words. With length 2
    // only the low half of the first word, 5, goes to the slave.
    EXPECT_EQ(console([] { sercosWriteIDNExt(1, 'P', 3901, 0, 0, 2, 5, 0, 0); }),
              "SercosWriteIDN:\n"
              "---------------------------------\n"
              "IDN: \t\t P-0-3901\n"
              "Length: \t\t 2\n"
              "---------------------------------\n"
              "DATA uint16_t:  5\n"
              "DATA INT16:   5\n"
              "DATA uint32_t:  5\n"
              "DATA int32_t:   5\n"
              "DATA HEX:     000000x5\n");
    std::int16_t written = 0;
    // Reads back through the facade and not the shell, so the check does not rest on the code
    // under test. The cycle thread serves this call like any other.
    EXPECT_EQ(facade->readDataSync(Limited, DeviceAPI::BusParameterElement::OperationData,
                                   reinterpret_cast<std::uint16_t*>(&written), 2),
              0);
    EXPECT_EQ(written, 5);
    // A length beyond the 12 bytes the three words hold: neither sent from beyond them nor cut
    // to them and reported written.
    for (const unsigned int length : {13u, 16u, 4000u}) {
        // 13 is the first length past the limit. Were the block cut and sent anyway, the two bytes
        // 0xFFFF would arrive as -1, which lies within the parameter's limits of -10 to 10 and
        // would be accepted. The 5 read back below rules that out.
        EXPECT_EQ(console([length] { sercosWriteIDNExt(1, 'P', 3901, 0, 0, length, 0xFFFFFFFFu, 0, 0); }),
                  "SercosWriteIDN failed (length " + std::to_string(length) +
                      " is above the 12 bytes data0 to data2 hold; nothing was written)\n");
    }
    EXPECT_EQ(facade->readDataSync(Limited, DeviceAPI::BusParameterElement::OperationData,
                                   reinterpret_cast<std::uint16_t*>(&written), 2),
              0);
    EXPECT_EQ(written, 5);
}

// A length of 0 sends the block as a list with data0 as its header: a header that declares
// more than the 8 bytes behind it is refused, not sent from beyond the block.
TEST_F(SercosShell, AListWriteWhoseHeaderDeclaresMoreThanTheBlockHoldsIsRefused)
{
    // Read first because the test does not presume a start value; only the comparison with `after`
    // counts. ASSERT stops the test here, since without this value that comparison would say
    // nothing.
    std::int16_t before = 0;
    ASSERT_EQ(facade->readDataSync(Limited, DeviceAPI::BusParameterElement::OperationData,
                                   reinterpret_cast<std::uint16_t*>(&before), 2),
              0);
    // The header holds the current length in its low half and the maximum length in its high half,
    // and the smaller of the two counts. 0x415B6E3B gives 28219 and 16731, so the list is taken as
    // 16731 bytes.
    EXPECT_EQ(console([] { sercosWriteIDNExt(1, 'P', 3901, 0, 0, 0, 0x415B6E3Bu, 0, 0); }),
              "SercosWriteIDN failed (a list of 16731 bytes does not fit the 8 data bytes; nothing was written)\n");
    // Here the low half is the smaller one: 9 against 65535. 9 is also the first length that the 8
    // bytes of data1 and data2 cannot hold.
    EXPECT_EQ(console([] { sercosWriteIDNExt(1, 'P', 3901, 0, 0, 0, 0xFFFF0009u, 0, 0); }),
              "SercosWriteIDN failed (a list of 9 bytes does not fit the 8 data bytes; nothing was written)\n");
    std::int16_t after = 0;
    EXPECT_EQ(facade->readDataSync(Limited, DeviceAPI::BusParameterElement::OperationData,
                                   reinterpret_cast<std::uint16_t*>(&after), 2),
              0);
    EXPECT_EQ(after, before);
    // The limit itself: 8 bytes, exactly data1 and data2. The command goes ahead and prints its
    // usual display, with the 0 it was given as length. What the slave makes of the list is not
    // judged here.
    const std::string fits = console([] { sercosWriteIDNExt(1, 'P', 3901, 0, 0, 0, 0x00080008u, 1, 2); });
    EXPECT_NE(fits.find("Length: \t\t 0\n"), std::string::npos) << fits;
}

TEST_F(SercosShell, AProcedureCommandIsTracedAndATimeoutOf0IsRefused)
{
    Util::Trace::Capture trace(3, Util::Trace::Severity::info);
    // Traced for the developer, and said on the console in the user's words.
    EXPECT_EQ(console([] { sercosExecuteProcedureCommandEXT(1, 'P', 3910, 0, 0, 0); }),
              "SercosExecuteProcedureCommandEXT failed (time-out value invalid)\n");
    // A single line means that the command ended at the check: one that is carried out traces
    // several, as the next part shows. ASSERT guards the access to element 0.
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].text, "SercosExecuteProceducerCommandEXT failed (Timout value invalid)");
    EXPECT_EQ(trace.lines()[0].severity, Util::Trace::Severity::error);
    // Drops the line of the refused call, so that the list compared below holds only the second
    // command's lines.
    trace.clear();
    // The console names a failed result after the traced lines; the shell takes it as the failure.
    EXPECT_EQ(console([] { sercosExecuteProcedureCommandEXT(1, 'P', 3912, 0, 0, 5000); }),
              "SercosExecuteProcedureCommandEXT failed with result -222 (the slave ended the command with an error)\n");
    std::vector<std::string> texts;
    for (const auto& line : trace.lines()) {
        // The capture also takes in lines that start with "Sync " or "ProcCmd ". They are left
        // out, so that the command's own lines can be compared whole and in order.
        if (line.text.rfind("Sync ", 0) != 0 && line.text.rfind("ProcCmd ", 0) != 0) {
            texts.push_back(line.text);
        }
    }
    // The result is traced ahead of the frame with IDN and time-out, while the console gets its
    // own sentence with the meaning.
    EXPECT_EQ(texts, (std::vector<std::string>{"Execute Sercos Procedure Command: SVC Return val: -222",
                                               "---------------------------------", "IDN:        P-0-3912",
                                               "Timeout:    5000", "---------------------------------"}));
}

// What the slave refuses is named with its code and meaning after the lines of the command;
// what it accepts adds nothing.
TEST_F(SercosShell, AWriteOrProcedureCommandTheSlaveRefusesEndsWithItsResultAndMeaning)
{
    // Each entry pairs a call with the end of its output. For writes the end includes the last
    // display line, which shows that the failure comes straight after it. The value 11 is one
    // above the maximum 10 of P-0-3901. P-0-3911 to P-0-3915 are commands that the slave ends in
    // different ways, the last two with the same result.
    const struct {
        // std::function gives the lambdas, each of its own type, one common type for the table.
        std::function<void()> command;
        const char* last;
    } cases[] = {
        {[] { sercosWriteIDNExt(1, 'P', 3500, 0, 0, 2, 5, 0, 0); },
         "DATA HEX:     000000x5\nSercosWriteIDN write failed with result -1001 (the slave has no such IDN)\n"},
        {[] { sercosWriteIDNExt(1, 'P', 3901, 0, 0, 2, 11, 0, 0); },
         "DATA HEX:     000000xb\nSercosWriteIDN write failed with result -7007 (the value is above the maximum)\n"},
        {[] { sercosExecuteProcedureCommandEXT(1, 'P', 3500, 0, 0, 1000); },
         "SercosExecuteProcedureCommandEXT failed with result -1001 (the slave has no such IDN)\n"},
        // The same result for an IDN that is there but no procedure command.
        {[] { sercosExecuteProcedureCommandEXT(1, 'P', 3901, 0, 0, 1000); },
         "SercosExecuteProcedureCommandEXT failed with result -1001 (the IDN is no procedure command)\n"},
        // Each status the slave ends a command with without carrying it out.
        {[] { sercosExecuteProcedureCommandEXT(1, 'P', 3911, 0, 0, 5000); },
         "SercosExecuteProcedureCommandEXT failed with result -221 (the slave shows the command as not set: it did "
         "not take it)\n"},
        {[] { sercosExecuteProcedureCommandEXT(1, 'P', 3912, 0, 0, 5000); },
         "SercosExecuteProcedureCommandEXT failed with result -222 (the slave ended the command with an error)\n"},
        {[] { sercosExecuteProcedureCommandEXT(1, 'P', 3913, 0, 0, 5000); },
         "SercosExecuteProcedureCommandEXT failed with result -223 (the slave interrupted the command or cannot "
         "carry it out now)\n"},
        {[] { sercosExecuteProcedureCommandEXT(1, 'P', 3914, 0, 0, 5000); },
         "SercosExecuteProcedureCommandEXT failed with result -202 (the slave's command status is none of the "
         "defined ones)\n"},
        {[] { sercosExecuteProcedureCommandEXT(1, 'P', 3915, 0, 0, 5000); },
         "SercosExecuteProcedureCommandEXT failed with result -202 (the slave's command status is none of the "
         "defined ones)\n"},
    };
    for (const auto& refused : cases) {
        const std::string text = console(refused.command);
        // Without this check a text shorter than the expected end would make the unsigned
        // subtraction below wrap round, and substr would throw instead of showing the text.
        ASSERT_GE(text.size(), std::strlen(refused.last)) << text;
        EXPECT_EQ(text.substr(text.size() - std::strlen(refused.last)), refused.last) << text;
    }
    // 7 lies within the limits, so the write is accepted and its display stands without a failure
    // line.
    EXPECT_EQ(console([] { sercosWriteIDNExt(1, 'P', 3901, 0, 0, 2, 7, 0, 0); }).find("failed"), std::string::npos);
    // A command that succeeds leaves the console empty; its result is only traced.
    EXPECT_EQ(console([] { sercosExecuteProcedureCommandEXT(1, 'P', 3910, 0, 0, 5000); }), "");
}

TEST_F(SercosShell, ListingTheSlavesParameters)
{
    const std::string text = console([] { sercosReadSupportedIDNsExt(1); });
    EXPECT_EQ(text.rfind("List length: ", 0), 0u) << text;
    // One entry from end to end: name, unit, the decoded attribute and the limits read from the
    // slave. These -10 and 10 are the limits the write tests rely on.
    EXPECT_NE(text.find("[Limited] [--], (ConversionFactor: 0,2 byte fixed,normal Parameter,INT|dec,DecimalPoint at "
                        "0,writeable in CP2,writeable in CP3,writeable in CP4) min = -10 max = 10\n"),
              std::string::npos)
        << text;
    // Checked only as far as the kind: this entry must be shown as a procedure command and not as
    // a normal parameter.
    EXPECT_NE(text.find("[Long command] [--], (ConversionFactor: 0,2 byte fixed,Procedure Command,"), std::string::npos)
        << text;
}

TEST_F(SercosShell, PhaseCommands)
{
    Util::Trace::Capture trace;
    // 5 is no phase number. The refusal is said on the console in general words, while the trace
    // keeps the call with its argument and the reason.
    EXPECT_EQ(console([] { setDesiredPhaseExt(5); }),
              "setDesiredPhaseExt failed (a value that is none of those it may take)\n");
    EXPECT_TRUE(trace.contains("extern \"C\" void setDesiredPhaseExt(5)"));
    EXPECT_TRUE(trace.contains("PhaseNumerical type could not be converted"));
    // The refused call has left the desired phase as it was.
    EXPECT_EQ(master.getDesiredPhase(), Sercos::Master::PhaseNumerical::Nrt);
    // Negative numbers are phases as well: -3 stands for Nrt and -5 for Error. A check that let
    // through only 0 and above would shut them out.
    setDesiredPhaseExt(-3);
    EXPECT_EQ(master.getDesiredPhase(), Sercos::Master::PhaseNumerical::Nrt);
    setDesiredPhaseExt(-5);
    EXPECT_EQ(master.getDesiredPhase(), Sercos::Master::PhaseNumerical::Error);
    // The actual phase is set apart from the desired one, which is still Error from the call
    // above. The 2 therefore shows that getPhaseExt reports where the master is and not where it
    // is meant to go.
    master.actualPhase = Sercos::Master::PhaseNumerical::Cp2;
    EXPECT_EQ(getPhaseExt(), 2);
}

TEST_F(SercosShell, DiagnosticsOnTheConsole)
{
    // The text is compared whole, so wording, order and indentation are part of what is checked.
    // The figures come from CountingHardware: 10 and 11 under port 1, 20 and 21 under port 2, and
    // the resettable counter equal to the port number.
    EXPECT_EQ(console([] { showCommErrCounters(); }),
              "Sercos Port: 1\n"
              "  Current length = 16\n"
              "  Max length of the sercos list = 16\n"
              "  Counter for error-free received frames = 10\n"
              "  Counter for transmitted frames = 11\n"
              "  Counter for received Ethernet frames with FCS error = 0\n"
              "  Counter for received Ethernet frames with an alignment error = 0\n"
              "  Counter for discarded receive Ethernet frames based on missing rx buffer resources = 0\n"
              "  Counter for discarded forwarding Ethernet frames based on missing collision buffer resources = 0\n"
              "  Counter for Ethernet frames which violate the UC channel window = 0\n"
              "  Counter for Ethernet frames with a wrong FCS or which are misaligned (resettable) = 1\n"
              "Sercos Port: 2\n"
              "  Current length = 16\n"
              "  Max length of the sercos list = 16\n"
              "  Counter for error-free received frames = 20\n"
              "  Counter for transmitted frames = 21\n"
              "  Counter for received Ethernet frames with FCS error = 0\n"
              "  Counter for received Ethernet frames with an alignment error = 0\n"
              "  Counter for discarded receive Ethernet frames based on missing rx buffer resources = 0\n"
              "  Counter for discarded forwarding Ethernet frames based on missing collision buffer resources = 0\n"
              "  Counter for Ethernet frames which violate the UC channel window = 0\n"
              "  Counter for Ethernet frames with a wrong FCS or which are misaligned (resettable) = 2\n");
    EXPECT_EQ(console([] { showInterruptTime(); }), "Current Interrupt Time: 12345\n");
    EXPECT_EQ(console([] { showNatRules(); }),
              "Nat Rule TCP: rdr gem0 192.168.1.10 port 50000 -> 172.20.0.2 port 50000 tcp\n"
              "Nat Rule UDP: rdr gem0 192.168.1.10 port 35021 -> 172.20.0.2 port 35021 udp\n");
    Util::Trace::Capture trace(0, Util::Trace::Severity::error);
    EXPECT_EQ(console([] { checkAndClearSercosMasterInterruptHandler(); }), "");
    EXPECT_TRUE(trace.lines().empty()) << "a healthy interrupt is silent";
    // No motion task runs in this fixture. The command says so in words and prints no idle time.
    EXPECT_EQ(console([] { showSerocsIdleTime(); }), "showSerocsIdleTime failed (no motion task)\n");
}

// A slave offering 300 parameters, each an 8-byte value without name or unit, and a
// parameter whose current length claims more than any buffer holds.
class LongListChannel : public ChannelOnlySlave {
public:
    // Answers in the calling thread, so it needs neither ring nor cycle thread. The buffer follows
    // the list layout: on entry data[1] holds how many bytes the caller has room for behind the
    // 4-byte header, on return data[0] holds the current length.
    class Channel : public Sercos::Master::ServiceChannelFacadeIf {
    public:
        using Result = DeviceAPI::DeviceApiResult;
        Result::Type readDataSync(const IDN& idn, DeviceAPI::BusParameterElement::Type element, unsigned short* data,
                                  unsigned int length) override
        {
            // Length 0 marks a transfer whose size stands in the header; this fake serves no other
            // kind.
            EXPECT_EQ(length, 0u);
            auto* bytes = reinterpret_cast<std::uint8_t*>(data);
            // Saved at once, because the branches for attribute and limits below overwrite
            // data[1].
            const std::uint16_t maximum = data[1];
            if (idn == IDN::IDNListOfAllOperationData) {
                // 300 entries of 4 bytes. The length is reported in full even if the caller's
                // buffer takes fewer, which lets the shell show the true size of a list it has to
                // cut.
                data[0] = 1200;
                // Bounded by the caller's room and not by the reported length, so nothing is
                // written past the buffer. Entry i is P-0-(100 + i); entry 256, for example, is
                // P-0-0356.
                for (std::uint32_t i = 0; i < maximum / 4u; ++i) {
                    const std::uint32_t entry = IDN::compose('P', 0, 100 + i, 0, 0).getIdnNumber();
                    std::memcpy(bytes + 4 + 4 * i, &entry, 4);
                }
                return Result::Success;
            }
            if (idn == IDN::compose('P', 0, 1, 0, 0)) {
                data[0] = 60000; // a slave that claims more than it may send
                // Only the header overstates: the bytes filled in stop at the caller's room. A
                // reader that trusted the 60000 would run past its buffer.
                std::memset(bytes + 4, 'A', maximum);
                return Result::Success;
            }
            // Reached for the listed parameters only; the list itself and P-0-0001 have been
            // answered above, whatever element was asked for.
            switch (element) {
            case DeviceAPI::BusParameterElement::Attribute:
                // The attribute is one 32-bit value with its low half first. The 3 in the high
                // half makes the listing show "8 byte fixed", the zeros around it "BIN" and a
                // writable parameter.
                data[0] = 0;
                data[1] = 0x0003; // 8 bytes
                return Result::Success;
            case DeviceAPI::BusParameterElement::Minimum:
            case DeviceAPI::BusParameterElement::Maximum:
                // The limits are answered with success, so the "unexpected value size" in the
                // listing comes from the shell's handling of 8-byte values and not from a failed
                // read.
                data[0] = 1;
                data[1] = 0;
                return Result::Success;
            default:
                // Name and unit end up here, among others. The listing then shows <noname> and
                // [--] in their place and carries on.
                return static_cast<Result::Type>(-2001);
            }
        }
        // Every second name is read-only.
        Result::Type writeDataSync(const IDN&, DeviceAPI::BusParameterElement::Type, unsigned short*,
                                   unsigned int) override
        {
            // Counted before the decision: the first write, to P-0-0100, succeeds, and the second,
            // to P-0-0101, gets -2004. An even number of writes is therefore split in halves, 256
            // into 128 and 128.
            ++writes;
            return writes % 2 == 0 ? static_cast<Result::Type>(-2004) : Result::Success;
        }
        // From here on the members only complete the interface with empty bodies and neutral
        // results; the expectations of the listing test rest on the synchronous read and write
        // above.
        Result::Type executeProcedureCommandSync(const IDN&, Util::Timeout<unsigned int>) override { return {}; }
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
        Result::Type getProcedureCommandStatus(unsigned int) override { return {}; }
        Result::Type getCurrentProcedureCommandStatus() override { return {}; }
        void abortServiceChannelRequestCauseOfTimeout(unsigned int) override {}
        void abandonServiceChannelRequest(unsigned int) override {}
        void abandonProcedureCommandAsync(unsigned int) override {}
        Result::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int) override { return {}; }
        // Answers that there is no such request, since this channel never takes one on.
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
        int writes = 0;
    };
    // Delegates so that the one new channel can be handed on twice: to the base, which takes it
    // over, and to `channel`, which keeps its concrete type for the test.
    LongListChannel() : LongListChannel(new Channel()) {}
    explicit LongListChannel(Channel* owned) : ChannelOnlySlave(0, owned), channel(owned) {}
    // Not owned here; valid for as long as this slave lives.
    Channel* channel;
};

TEST(SercosShellListing, At257EntriesTheListIsCutAndOddSizesAreNamed)
{
    OneSlaveMaster master;
    // The bare pointer stays in use to read the write count after the master has taken the slave
    // over.
    auto* slave = new LongListChannel();
    master.slave.reset(slave);
    // Undone at the end of the test, because `master` is a local and the shell would otherwise
    // keep its address.
    Sercos::Master::SercosShell::setFacades(&master, nullptr);
    ::testing::internal::CaptureStdout();
    sercosReadSupportedIDNsExt(1);
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.rfind("List length: 1200\n", 0), 0u) << "the whole length";
    // One line for the length and one for each of the 257 entries shown, out of the 300 the slave
    // offers.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 257);
    // Numbering starts at 0, so IDN 256 is the last entry shown, and its number follows from 100 +
    // 256.
    EXPECT_NE(text.find("IDN 256: P-0-0356   [<noname>] [--], (ConversionFactor: 0,8 byte fixed,normal Parameter,"
                        "BIN|bin,DecimalPoint at 0,writeable in CP2,writeable in CP3,writeable in CP4) min = "
                        "unexpected value size max = unexpected value size\n"),
              std::string::npos)
        << text.substr(text.size() - 300);

    ::testing::internal::CaptureStdout();
    tryWriteExt(1);
    const std::string written = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(slave->channel->writes, 256) << "every entry but the last";
    // The second entry gets the first refusal, in keeping with the channel's count.
    EXPECT_NE(written.find("IDN: P-0-0101: write name result: -2004\n"), std::string::npos);
    // After the bare codes, each with its meaning and how many writes it answered.
    EXPECT_NE(written.find("write name result: -2004\nwrite name result 0 (written): 128 of 256 writes\n"
                           "write name result -2004 (the name is read-only): 128 of 256 writes\n"),
              std::string::npos)
        << written.substr(written.size() - 300);

    ::testing::internal::CaptureStdout();
    sercosReadIDNExt(1, 'P', 1, 0, 0);
    const std::string claimed = ::testing::internal::GetCapturedStdout();
    // The length is shown as the slave claimed it; only the data below are limited.
    EXPECT_NE(claimed.find("Length: \t\t 60000\n"), std::string::npos);
    EXPECT_NE(claimed.find("DATA STRING: " + std::string(257, 'A') + "\n"), std::string::npos)
        << "no more than the buffer holds";
    // 257 bytes hold 64 whole words of 4 bytes, numbered 0 to 63. The byte left over makes no
    // further word.
    EXPECT_NE(claimed.find("DATA[063]"), std::string::npos);
    EXPECT_EQ(claimed.find("DATA[064]"), std::string::npos);
    Sercos::Master::SercosShell::setFacades(nullptr, nullptr);
}

// Every result a procedure command can end with has its meaning: those the command's own
// steps give, those of the service channel it runs on, and each error the slave's service
// channel can answer, as the device layer translates it.
TEST(SercosShellMeanings, EveryResultAProcedureCommandCanEndWithHasAMeaning)
{
    using Sercos::Master::ProcedureCommandManager;
    using Sercos::Master::SercosShell::procedureCommandResultMeaning;
    using Hardware = Sercos::Master::CoSeMa::CoSeMaResult;
    using Result = DeviceAPI::DeviceApiResult;
    // These are the results named directly; the answers of the hardware layer are added below.
    std::vector<std::int32_t> results{ProcedureCommandManager::StatusNotSet,
                                      ProcedureCommandManager::StatusError,
                                      ProcedureCommandManager::StatusNotExecutable,
                                      ProcedureCommandManager::StatusUndefined,
                                      Result::InvalidIdn,
                                      Result::RequestTimedOut,
                                      Result::RequestAbortedByPhaseDown,
                                      Result::ServiceChannelQueueFull,
                                      Result::RequestNotFound,
                                      Result::UnknownHardwareManagerError};
    for (const int answer :
         {Hardware::DeviceIndexInvalid, Hardware::SvcNoSuchIdn, Hardware::SvcNoName, Hardware::SvcNameReadOnly,
          Hardware::SvcAttributeReadOnly, Hardware::SvcNoUnit, Hardware::SvcUnitReadOnly, Hardware::SvcNoMinimum,
          Hardware::SvcMinimumReadOnly, Hardware::SvcNoMaximum, Hardware::SvcMaximumReadOnly, Hardware::SvcDataTooShort,
          Hardware::SvcDataTooLong, Hardware::SvcDataReadOnly, Hardware::SvcDataProtectedInPhase,
          Hardware::SvcDataBelowMinimum, Hardware::SvcDataAboveMaximum, Hardware::SvcDataInvalid,
          Hardware::SvcDataConfiguredCyclically, Hardware::SvcCommandActive, Hardware::SvcHandshakeTimeout,
          Hardware::SvcChannelBusy, Hardware::SvcNotBeforePhase2}) {
        // Put through the same translation as the device layer uses, so the table is checked
        // against the codes that really reach the shell and follows a change in the mapping.
        results.push_back(Result::translateCoSeMaErrorToErrorCode(answer));
    }
    for (const std::int32_t result : results) {
        // A null pointer means that the function knows no text for the result; the code is printed
        // to show which one lacks it.
        EXPECT_NE(procedureCommandResultMeaning(result, false), nullptr) << result;
    }
    // The flag says whether the slave has the IDN at all. It tells apart the two causes of -1001
    // seen in the shell test: P-0-3901 is there but is no command, P-0-3500 is not there.
    EXPECT_STREQ(procedureCommandResultMeaning(-1001, true), "the IDN is no procedure command");
    EXPECT_STREQ(procedureCommandResultMeaning(-1001, false), "the slave has no such IDN");
    EXPECT_STREQ(procedureCommandResultMeaning(-222, true), "the slave ended the command with an error")
        << "only -1001 depends on the IDN";
}

} // namespace
