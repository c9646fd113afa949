/*
 * Implements the shell's C commands for the Sercos master: reading and writing slave parameters,
 * running procedure commands, requesting a phase, creating devices and printing bus and task
 * figures. A command gets its facade from master() or devices(), which prefer an override set by
 * setFacades. Those that talk to a slave first take a hold on the slave list, then fetch the
 * service channel, and keep the hold until they are done. Results and failures are turned into
 * one-line texts on std::cout, partly with a trace entry beside them. Exceptions are caught inside
 * the commands, because their callers use C linkage.
 */
#include "Sercos/Master/SercosShellFunctions.hpp"

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/FailureText.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"
#include "Sercos/ConnectionLength.hpp"
#include "Sercos/SafetyParameters.hpp"
#include "Sercos/SercosDataTypes.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/CommErrorCounterList.hpp"
#include "Support/Exception.hpp"
#include "Util/Timeout.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace Sercos::Master {

namespace {

constexpr int ShellTraceInstance = 3;
constexpr int ErrorTraceInstance = 0;

using Element = DeviceAPI::BusParameterElement;

// Null means that the facade of the FacadeController is used. The pointers are atomic so that a
// command may read them while another task sets them.
std::atomic<SercosMasterFacadeIf*> masterOverride{nullptr};
std::atomic<DeviceAPI::DeviceFacadeIf*> devicesOverride{nullptr};

// Loads the override once, so the pointer tested is the pointer returned even if setFacades runs
// in between. It throws when there is no master, so a command has to call it inside its try block.
SercosMasterFacadeIf& master()
{
    if (SercosMasterFacadeIf* set = masterOverride.load()) {
        return *set;
    }
    SercosMasterFacadeIf* facade = FacadeController::getInst().getSercosMasterFacade();
    if (facade == nullptr) {
        throw Util::Exception("no Sercos master");
    }
    return *facade;
}

// Works as master() does, with its own override: one facade can be replaced while the other still
// comes from the FacadeController.
DeviceAPI::DeviceFacadeIf& devices()
{
    if (DeviceAPI::DeviceFacadeIf* set = devicesOverride.load()) {
        return *set;
    }
    DeviceAPI::DeviceFacadeIf* facade = FacadeController::getInst().getDeviceFacade();
    if (facade == nullptr) {
        throw Util::Exception("no device facade");
    }
    return *facade;
}

// The slave's channel while the shell holds the slave list; none while it is rebuilt.
ServiceChannelFacadeIf& serviceChannelOf(const PhysicalSlaveHold& hold, unsigned int topologicalAddress)
{
    // Tested before the lookup, because without a hold the list may be in the middle of a rebuild
    // and a slave found in it could be destroyed while in use.
    if (!hold.isHeld()) {
        throw SercosPhysicalSlaveException_NoSlaveAtIndex("no physical slave");
    }
    const Sercos::TopologicalAddress address(topologicalAddress);
    SercosPhysicalSlaveCompleteIf* slave = master().getPhysicalSlave(address);
    if (slave == nullptr) {
        throw Util::Exception("no physical slave");
    }
    // The reference is good only while the caller's hold lasts. Callers therefore keep the hold in
    // a named variable; a temporary would end with its statement and leave the channel
    // unprotected.
    return slave->getServiceChannelFacade();
}

// The second argument of init is fixed at 0, so a shell user can choose type, number, instance and
// element but not that one.
Sercos::IDN idnOf(char type, unsigned int number, unsigned int instance, unsigned int element)
{
    Sercos::IDN idn;
    idn.init(type, 0, number, instance, element);
    return idn;
}

// A buffer in the Sercos list layout: current length, maximum length, then the data.
class ListBuffer {
public:
    // The size counts the four header bytes, so the maximum has to be at most bytes - 4. An odd
    // size is rounded up to whole words: 261 bytes give 131 words. At least two words are needed,
    // since the maximum goes into the second; the current length starts at 0.
    ListBuffer(std::size_t bytes, std::uint16_t maximum) : words_((bytes + 1) / 2, 0) { words_[1] = maximum; }
    std::uint16_t* words() { return words_.data(); }
    std::uint16_t current() const { return words_[0]; }
    std::uint16_t maximum() const { return words_[1]; }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(words_.data()) + 4; }
    // The data bytes that were received: never beyond the maximum.
    std::size_t received() const { return std::min<std::size_t>(current(), maximum()); }
    // The received bytes need not end with a zero, so the string is built from an explicit length.
    // The limit cuts it further; zeros inside the text are kept.
    std::string text(std::size_t limit) const
    {
        return std::string(reinterpret_cast<const char*>(data()), std::min(received(), limit));
    }

private:
    // Kept as 16-bit words because the channel takes a word pointer; the byte view in data() is
    // derived from it.
    std::vector<std::uint16_t> words_;
};

// Copies instead of casting, because the address need not be aligned for a 32-bit access. The
// caller must provide four readable bytes; they are taken in the host's byte order.
std::uint32_t wordAt(const std::uint8_t* bytes)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// Indexed by bits 16 to 18 of the attribute. Three bits give 0 to 7, so the eight entries cover
// every index and need no range check; the order of the entries is the meaning of the code.
const char* const DataLengthTexts[8] = {"Reserved,",        "2 byte fixed,",    "4 byte fixed,",
                                        "8 byte fixed,",    "1 byte variable,", "2 byte variable,",
                                        "4 byte variable,", "8 byte variable,"};
// Indexed by bits 20 to 22 of the attribute, again 0 to 7. Entry 2 is the signed format that
// printLimit tests for.
const char* const DisplayFormatTexts[8] = {"BIN|bin,",   "UINT|dec,", "INT|dec,",   "UINT|hex,",
                                           "CHAR|UTF8,", "UINT|IDN,", "FLOAT|dec,", "SERCOSTIME,"};

// A function-local static is built on first use, so it does not depend on the order in which the
// program's static objects are initialized.
const std::string& defaultName()
{
    static const std::string name("<noname>");
    return name;
}

const std::string& defaultUnit()
{
    static const std::string unit("--");
    return unit;
}

// Formats a minimum or maximum by the length code (bits 16 to 18) and display format (bits 20 to
// 22) of the attribute. With attribute 0x00210000 the length code is 1 and the format 2, so the
// value 0x0000FFFF prints as -1; with format 1 it would print as 65535.
void printLimit(std::ostream& out, bool attributeKnown, std::uint32_t attribute, std::uint32_t value)
{
    // A failed attribute read leaves the attribute at 0, which would look like the reserved length
    // code. The flag keeps the two cases apart.
    if (!attributeKnown) {
        out << "unknown data length";
        return;
    }
    const std::uint32_t length = (attribute >> 16) & 0x7u;
    const bool isSigned = ((attribute >> 20) & 0x7u) == 2u;
    switch (length) {
    // Codes 1 and 5 are the fixed and the variable form of two-byte data. A limit concerns a
    // single element, so both are shown alike, as are codes 2 and 6 for four bytes.
    case 1:
    case 5:
        if (isSigned) {
            out << std::dec << static_cast<std::int16_t>(value & 0xFFFFu);
        } else {
            out << std::dec << (value & 0xFFFFu);
        }
        break;
    case 2:
    case 6:
        if (isSigned) {
            out << std::dec << static_cast<std::int32_t>(value);
        } else {
            out << std::dec << value;
        }
        break;
    case 4:
        out << static_cast<char>(value & 0xFFu);
        break;
    // Takes the reserved code 0 and the eight-byte codes 3 and 7, whose values do not fit the
    // 32-bit parameter.
    default:
        out << "unexpected value size";
        break;
    }
}

// Only a failed read gives the fallback. A slave that answers with an empty text gets an empty
// string, so the two remain distinguishable in the output.
std::string readListText(ServiceChannelFacadeIf& channel, const Sercos::IDN& idn, Element::Type element,
                         const std::string& fallback)
{
    // Four header bytes and up to 70 data bytes; the three numbers of this function have to change
    // together.
    ListBuffer buffer(74, 70);
    if (channel.readDataSync(idn, element, buffer.words(), 0) != 0) {
        return fallback;
    }
    return buffer.text(70);
}

// The list of all parameters the slave offers: at most 257 entries.
struct IdnList {
    // Four header bytes plus 257 entries of four bytes: 4 + 1028 = 1032.
    ListBuffer buffer{1032, 1028};
    // Stays at this value until readIdnList has run, so an unread list does not pass for a
    // successful one.
    DeviceAPI::DeviceApiResult::Type result = DeviceAPI::DeviceApiResult::ResultNotSet;
    // Counts whole entries only: 10 received bytes give 2, and the remaining two bytes are
    // ignored.
    std::size_t entries() const { return std::min<std::size_t>(buffer.received() / 4, 257); }
    // The caller keeps i below entries(); there is no check here.
    Sercos::IDN at(std::size_t i) const { return Sercos::IDN(wordAt(buffer.data() + 4 * i)); }
};

// Stores the result in the list instead of throwing, so that the caller decides what to print
// before it gives up.
void readIdnList(ServiceChannelFacadeIf& channel, IdnList& list)
{
    list.result = channel.readDataSync(Sercos::IDN::IDNListOfAllOperationData, Element::OperationData,
                                       list.buffer.words(), 0);
}

// A command whose result the shell would not show otherwise names a failed one in one line,
// after what it printed: the shell that called it takes " failed" as its failure.
void printFailedResult(std::ostream& out, const char* what, std::int32_t result, const char* meaning)
{
    // The format flags of std::cout outlast a statement, and a command may have been printing in
    // hexadecimal or with zero fill. They are set back here so that the code reads as a plain
    // decimal number.
    out << std::dec << std::setfill(' ') << what << " failed with result " << result << " ("
        << (meaning != nullptr ? meaning : "no meaning known") << ")" << std::endl;
}

// A command that failed says so in one line, with the failure in the user's words (never its
// text, which names the operation that threw: the developer trace keeps that).
void printFailure(std::ostream& out, const char* what, const std::exception& failure)
{
    out << std::dec << std::setfill(' ') << what << " failed (" << describeFailure(failure) << ")" << std::endl;
}

// For what is thrown without being a std::exception: there is no object to describe, so the text
// is fixed. It keeps the word "failed" that the calling shell looks for.
void printUnknownFailure(std::ostream& out, const char* what)
{
    out << std::dec << std::setfill(' ') << what << " failed (an internal failure of the module)" << std::endl;
}

// Whether the IDN is there and its attribute lacks the procedure command bit: a procedure
// command ends with the same result when the slave has no such IDN.
bool isNoProcedureCommand(ServiceChannelFacadeIf& channel, const Sercos::IDN& idn)
{
    // The same bit that the parameter listing shows as "Procedure Command" or "normal Parameter".
    constexpr std::uint32_t ProcedureCommandBit = 1u << 19;
    std::uint32_t attribute = 0;
    // The attribute is judged only after a successful read. A failed read gives false, so an IDN
    // that the slave does not know is not called an ordinary parameter. Attribute 0x00010000 gives
    // true, 0x00090000 gives false.
    return channel.readDataSync(idn, Element::Attribute, reinterpret_cast<std::uint16_t*>(&attribute), 0) == 0 &&
           (attribute & ProcedureCommandBit) == 0;
}

} // namespace

namespace SercosShell {

// Null puts a command back on the FacadeController's facade. The objects are not owned here and
// must outlive their use by the commands. The two stores are separate, so a command running
// meanwhile may see the new master with the old device facade.
void setFacades(SercosMasterFacadeIf* masterFacade, DeviceAPI::DeviceFacadeIf* deviceFacade) noexcept
{
    masterOverride = masterFacade;
    devicesOverride = deviceFacade;
}

// InvalidIdn alone is ambiguous, so the caller finds out with isNoProcedureCommand which case it
// is and passes the answer in. For other results the flag has no effect.
const char* procedureCommandResultMeaning(std::int32_t result, bool noProcedureCommand) noexcept
{
    if (result == DeviceAPI::DeviceApiResult::InvalidIdn && noProcedureCommand) {
        return "the IDN is no procedure command";
    }
    return serviceChannelResultMeaning(result);
}

const char* serviceChannelResultMeaning(std::int32_t result) noexcept
{
    struct Meaning {
        std::int32_t result;
        const char* text;
    };
    // What a procedure command ends with when the slave did not carry it out, by the status
    // the slave shows for it. The other codes, and the slave's own as the device layer
    // translates them (0x700A reads -7010), mean what the device layer's mean.
    static constexpr Meaning meanings[] = {
        {-202, "the slave's command status is none of the defined ones"},
        {-221, "the slave shows the command as not set: it did not take it"},
        {-222, "the slave ended the command with an error"},
        {-223, "the slave interrupted the command or cannot carry it out now"},
    };
    // This table is searched before the device layer is asked, so its texts win for the four codes
    // it lists. For the rest, callers must be ready for a null pointer, which the printing code
    // replaces by "no meaning known".
    for (const Meaning& meaning : meanings) {
        if (meaning.result == result) {
            return meaning.text;
        }
    }
    return DeviceAPI::DeviceApiResult::meaning(result);
}

} // namespace SercosShell
} // namespace Sercos::Master

using namespace Sercos::Master;

extern "C" {

// Lists the slave's parameters, one line each. An entry takes up to five synchronous reads (name,
// unit, attribute, minimum, maximum), so a full list of 257 entries means up to 1285 reads after
// the list itself. The slave list is held all that time, and a rebuild has to wait for it.
void sercosReadSupportedIDNsExt(unsigned int topologicalAddress)
{
    std::ostream& out = std::cout;
    try {
        const PhysicalSlaveHold hold(master().getPhysicalSlaveContainer());
        ServiceChannelFacadeIf& channel = serviceChannelOf(hold, topologicalAddress);
        IdnList list;
        readIdnList(channel, list);
        if (list.result != 0) {
            // The list of the slave's parameters is all there is to show.
            printFailedResult(out, "SercosReadIDN read of the IDN list", static_cast<std::int32_t>(list.result),
                              SercosShell::serviceChannelResultMeaning(list.result));
            return;
        }
        // This is the length in bytes as the slave declares it, not the number of entries: 40
        // stands for 10 parameters. It may exceed what the buffer took, whereas the loop is
        // bounded by the received bytes.
        out << "List length: " << std::dec << list.buffer.current() << std::endl;
        for (std::size_t i = 0; i < list.entries(); ++i) {
            const Sercos::IDN idn = list.at(i);
            // Name and unit have fallbacks, so one that cannot be read does not stop the listing.
            const std::string name = readListText(channel, idn, Element::Name, defaultName());
            const std::string unit = readListText(channel, idn, Element::Unit, defaultUnit());
            // Initialized to 0 because the value is handed on to printLimit even if the read
            // fails. The channel writes it as two 16-bit words.
            std::uint32_t attribute = 0;
            const bool attributeKnown =
                channel.readDataSync(idn, Element::Attribute, reinterpret_cast<std::uint16_t*>(&attribute), 0) == 0;
            if (attributeKnown) {
                // Takes the attribute apart: bits 0 to 15 are the factor, 16 to 18 the length, 19
                // the command flag, 20 to 22 the format, 24 to 27 the decimal places, 28 to 30 the
                // write locks of CP2 to CP4. For 0x12210001 it shows factor 1, "2 byte fixed",
                // "normal Parameter", "INT|dec", decimal point at 2 and a lock in CP2 only.
                out << "IDN" << std::dec << std::setfill(' ') << std::setw(4) << i << ": " << idn << "   [" << name
                    << "] [" << unit << "], (ConversionFactor: " << (attribute & 0xFFFFu) << ","
                    << DataLengthTexts[(attribute >> 16) & 0x7u]
                    << (((attribute >> 19) & 1u) != 0 ? "Procedure Command," : "normal Parameter,")
                    << DisplayFormatTexts[(attribute >> 20) & 0x7u] << "DecimalPoint at " << ((attribute >> 24) & 0xFu)
                    << "," << (((attribute >> 28) & 1u) != 0 ? "NOT writable in CP2," : "writeable in CP2,")
                    << (((attribute >> 29) & 1u) != 0 ? "NOT writable in CP3," : "writeable in CP3,")
                    << (((attribute >> 30) & 1u) != 0 ? "NOT writable in CP4)" : "writeable in CP4)");
            }
            std::uint32_t minimum = 0;
            // A limit that cannot be read is left out without a message; the minimum and the
            // maximum are independent of each other.
            if (channel.readDataSync(idn, Element::Minimum, reinterpret_cast<std::uint16_t*>(&minimum), 0) == 0) {
                out << " min = ";
                printLimit(out, attributeKnown, attribute, minimum);
            }
            std::uint32_t maximum = 0;
            if (channel.readDataSync(idn, Element::Maximum, reinterpret_cast<std::uint16_t*>(&maximum), 0) == 0) {
                out << " max = ";
                printLimit(out, attributeKnown, attribute, maximum);
            }
            // Ends and flushes the line after each parameter, so entries already read remain
            // visible if a later one throws.
            out << std::endl;
        }
    } catch (const std::exception& error) {
        printFailure(out, "SercosReadIDN", error);
    } catch (...) {
        printUnknownFailure(out, "SercosReadIDN");
    }
}

// Tries to overwrite the name of the slave's parameters with a fixed text and reports how the
// slave answers. These are real writes: where the slave accepts one, the name is changed and not
// restored. The result of each write is printed at once, then a summary by result code.
void tryWriteExt(unsigned int topologicalAddress)
{
    std::ostream& out = std::cout;
    try {
        const PhysicalSlaveHold hold(master().getPhysicalSlaveContainer());
        ServiceChannelFacadeIf& channel = serviceChannelOf(hold, topologicalAddress);
        IdnList list;
        readIdnList(channel, list);
        out << "List length: " << std::dec << list.buffer.current() << std::endl;
        if (list.result != 0) {
            printFailedResult(out, "SercosReadIDN read of the IDN list", static_cast<std::int32_t>(list.result),
                              SercosShell::serviceChannelResultMeaning(list.result));
            return;
        }
        const std::size_t entries = list.entries();
        // Each result once, with how many writes it answered, in the order first met.
        std::vector<std::pair<std::int32_t, std::size_t>> tally;
        // The last entry of the list is not written: 10 entries give 9 writes. Adding on the left
        // avoids entries - 1, which would wrap to a huge number for an empty list. A refused write
        // does not end the loop.
        for (std::size_t i = 0; i + 1 < entries; ++i) {
            const Sercos::IDN idn = list.at(i);
            std::uint8_t name[104]{};
            // The header declares 10 current bytes of at most 100. The text has five letters, so
            // the cleared array supplies five zeros behind it; 4 + 100 makes the 104 bytes of the
            // array.
            const std::uint16_t header[2] = {10, 100};
            std::memcpy(name, header, sizeof(header));
            std::memcpy(name + 4, "HALLO", 5);
            // The 104 bytes are copied into 52 words, because the channel takes 16-bit words and a
            // byte array need not be aligned for them.
            std::uint16_t words[52];
            std::memcpy(words, name, sizeof(name));
            out << "IDN: " << idn << ": write name result: ";
            const auto result = static_cast<std::int32_t>(channel.writeDataSync(idn, Element::Name, words, 0));
            out << std::dec << result << std::endl;
            const auto counted =
                std::find_if(tally.begin(), tally.end(), [result](const auto& t) { return t.first == result; });
            // A known result only raises its count; a new one is appended with count 1. The counts
            // therefore add up to the number of writes.
            if (counted != tally.end()) {
                ++counted->second;
            } else {
                tally.emplace_back(result, 1);
            }
        }
        // The bare codes above, with what they mean.
        for (const auto& [result, count] : tally) {
            // Success is named here, so the table of failure meanings is asked only about other
            // codes.
            const char* const meaning = result == 0 ? "written" : SercosShell::serviceChannelResultMeaning(result);
            // The subtraction cannot wrap: the tally has an entry only if the loop ran, which
            // takes at least two list entries.
            out << "write name result " << result << " (" << (meaning != nullptr ? meaning : "no meaning known")
                << "): " << count << " of " << (entries - 1) << " writes" << std::endl;
        }
    } catch (const std::exception& error) {
        printFailure(out, "SercosReadIDN", error);
    } catch (...) {
        printUnknownFailure(out, "SercosReadIDN");
    }
}

// Reads the operation data of one parameter and shows the same bytes as 16-bit and 32-bit numbers,
// signed and unsigned, as text and as a word dump. The attribute is not read, so it is up to the
// user which view fits the parameter.
void sercosReadIDNExt(unsigned int topologicalAddress, char type, unsigned int number, unsigned int instance,
                      unsigned int element)
{
    std::ostream& out = std::cout;
    try {
        const Sercos::IDN idn = idnOf(type, number, instance, element);
        const PhysicalSlaveHold hold(master().getPhysicalSlaveContainer());
        ServiceChannelFacadeIf& channel = serviceChannelOf(hold, topologicalAddress);
        // Four header bytes plus 257 data bytes; longer data is shown only up to that maximum.
        ListBuffer buffer(261, 257);
        const DeviceAPI::DeviceApiResult::Type result =
            channel.readDataSync(idn, Element::OperationData, buffer.words(), 0);
        const std::size_t received = buffer.received();
        // Cleared first, so that a parameter of fewer than four bytes still gives a defined 32-bit
        // value: with two bytes received, the other two count as zero.
        std::uint8_t first[4]{};
        std::memcpy(first, buffer.data(), std::min<std::size_t>(received, 4));
        const std::uint32_t w = wordAt(first);
        std::string text(reinterpret_cast<const char*>(buffer.data()), received);
        // Cuts the text at its first zero byte. Without one, find returns npos and substr keeps
        // the whole text.
        text = text.substr(0, text.find('\0'));
        out << std::dec << std::setfill(' ');
        out << "SercosReadIDN:" << std::endl;
        out << "---------------------------------" << std::endl;
        out << "IDN: \t\t " << idn << std::endl;
        out << "Length: \t\t " << buffer.current() << std::endl;
        out << "Max-Length: \t " << buffer.maximum() << std::endl;
        out << "---------------------------------" << std::endl;
        out << "DATA uint16_t: " << std::setw(11) << (w & 0xFFFFu) << "\t(" << std::hex << (w & 0xFFFFu) << std::dec
            << ")" << std::endl;
        out << "DATA INT16:  " << std::setw(11) << static_cast<std::int16_t>(w & 0xFFFFu) << std::endl;
        out << "DATA uint32_t: " << std::setw(11) << w << "\t(" << std::hex << w << std::dec << ")" << std::endl;
        out << "DATA int32_t:   " << std::setw(11) << static_cast<std::int32_t>(w) << std::endl;
        out << "DATA STRING: " << text << std::endl;
        out << "---------------------------------" << std::endl;
        // The dump covers whole 32-bit words only. For 10 received bytes it prints DATA[000] and
        // DATA[001]; the last two bytes appear in the text view alone.
        if (buffer.current() >= 4) {
            for (std::size_t k = 0; k < received / 4; ++k) {
                // Base, prefix and fill are set back within the same statement, as they would
                // otherwise carry over into later output of the shell.
                out << "DATA[" << std::setw(3) << std::setfill('0') << k << "]:    " << std::showbase << std::hex
                    << std::setw(8) << wordAt(buffer.data() + 4 * k) << std::noshowbase << std::dec
                    << std::setfill(' ') << std::endl;
            }
        }
        // A failed read shows length 0 and zeros above: the result says they are no data.
        if (result != DeviceAPI::DeviceApiResult::Success) {
            printFailedResult(out, "SercosReadIDN read", static_cast<std::int32_t>(result),
                              SercosShell::serviceChannelResultMeaning(result));
        }
    } catch (const std::exception& error) {
        printFailure(out, "SercosReadIDN", error);
    } catch (...) {
        printUnknownFailure(out, "SercosReadIDN");
    }
}

// Writes up to 12 bytes, given as three 32-bit numbers, to the operation data of one parameter.
// The input is checked before a slave is looked up; after the write the values are echoed,
// followed by a failure line if the slave did not accept them.
void sercosWriteIDNExt(unsigned int topologicalAddress, char type, unsigned int number, unsigned int instance,
                       unsigned int element, unsigned int length, unsigned int data0, unsigned int data1,
                       unsigned int data2)
{
    std::ostream& out = std::cout;
    // States that nothing was written, so it may be used only before writeDataSync is called.
    const auto refuse = [&](const std::string& why) {
        out << std::dec << std::setfill(' ') << "SercosWriteIDN failed (" << why << "; nothing was written)"
            << std::endl;
    };
    try {
        const Sercos::IDN idn = idnOf(type, number, instance, element);
        // Six 16-bit words take exactly the three 32-bit numbers, in the host's byte order. A
        // length of 2 sends the first two bytes of data0, a length of 8 sends data0 and data1.
        std::uint16_t block[6];
        const std::uint32_t data[3] = {data0, data1, data2};
        std::memcpy(block, data, sizeof(block));
        // The block holds 12 bytes: a longer length would send what lies behind it, and a
        // length cut to the block would report a write of less as done.
        if (length > sizeof(block)) {
            refuse("length " + std::to_string(length) + " is above the " + std::to_string(sizeof(block)) +
                   " bytes data0 to data2 hold");
            return;
        }
        const unsigned int sent = length;
        if (sent == 0) {
            // A length of 0 sends the block as a list: data0 is then its header, and the
            // channel sends the data the header declares, which must lie in the block.
            const unsigned int declared = std::min(data0 & 0xFFFFu, data0 >> 16);
            if (declared > sizeof(block) - 4) {
                refuse("a list of " + std::to_string(declared) + " bytes does not fit the " +
                       std::to_string(sizeof(block) - 4) + " data bytes");
                return;
            }
        }
        // Taken only after the checks, so refused input neither holds up a rebuild of the list nor
        // depends on a slave being there.
        const PhysicalSlaveHold hold(master().getPhysicalSlaveContainer());
        const auto result =
            serviceChannelOf(hold, topologicalAddress).writeDataSync(idn, Element::OperationData, block, sent);
        out << std::dec << std::setfill(' ');
        // The echo shows what was sent, not what the slave stored. It is printed whatever the
        // result is; a failure line after it says that the write did not succeed.
        out << "SercosWriteIDN:" << std::endl;
        out << "---------------------------------" << std::endl;
        out << "IDN: \t\t " << idn << std::endl;
        out << "Length: \t\t " << sent << std::endl;
        out << "---------------------------------" << std::endl;
        out << "DATA uint16_t:  " << (data0 & 0xFFFFu) << std::endl;
        out << "DATA INT16:   " << static_cast<std::int16_t>(data0 & 0xFFFFu) << std::endl;
        out << "DATA uint32_t:  " << data0 << std::endl;
        out << "DATA int32_t:   " << static_cast<std::int32_t>(data0) << std::endl;
        out << "DATA HEX:     " << std::showbase << std::hex << std::setw(8) << std::setfill('0') << data0
            << std::noshowbase << std::dec << std::setfill(' ') << std::endl;
        if (result != DeviceAPI::DeviceApiResult::Success) {
            printFailedResult(out, "SercosWriteIDN write", static_cast<std::int32_t>(result),
                              SercosShell::serviceChannelResultMeaning(result));
        }
    } catch (const std::exception& error) {
        printFailure(out, "SercosWriteIDN", error);
    } catch (...) {
        printUnknownFailure(out, "SercosWriteIDN");
    }
}

// Runs a procedure command and waits for its end. The details go to the trace; std::cout receives
// a line only on failure, so a successful command prints nothing there.
void sercosExecuteProcedureCommandEXT(unsigned int topologicalAddress, char type, unsigned int number,
                                      unsigned int instance, unsigned int element, unsigned int timeoutMs)
{
    try {
        const Sercos::IDN idn = idnOf(type, number, instance, element);
        const PhysicalSlaveHold hold(master().getPhysicalSlaveContainer());
        ServiceChannelFacadeIf& channel = serviceChannelOf(hold, topologicalAddress);
        const Util::Timeout<unsigned int> timeout(timeoutMs);
        // Blocks until the command ends or the given milliseconds are over. The slave list stays
        // held meanwhile, so a long timeout can hold up a rebuild of the list.
        const auto result = channel.executeProcedureCommandSync(idn, timeout);
        ZV_TRACE_INFO(ShellTraceInstance) << "Execute Sercos Procedure Command: SVC Return val: "
                                          << static_cast<std::int32_t>(result);
        ZV_TRACE_INFO(ShellTraceInstance) << "---------------------------------";
        ZV_TRACE_INFO(ShellTraceInstance) << "IDN:        " << idn;
        ZV_TRACE_INFO(ShellTraceInstance) << "Timeout:    " << timeoutMs;
        ZV_TRACE_INFO(ShellTraceInstance) << "---------------------------------";
        if (result != DeviceAPI::DeviceApiResult::Success) {
            // The attribute is read only after InvalidIdn, so other results cost no further access
            // to the slave. It uses the same channel and must stay within the hold.
            const bool noProcedureCommand =
                result == DeviceAPI::DeviceApiResult::InvalidIdn && isNoProcedureCommand(channel, idn);
            printFailedResult(std::cout, "SercosExecuteProcedureCommandEXT", static_cast<std::int32_t>(result),
                              SercosShell::procedureCommandResultMeaning(result, noProcedureCommand));
        }
    } catch (const std::exception& error) {
        // The trace gets the exception's own text for developers, while the user's line below
        // carries a description without it.
        ZV_TRACE_ERROR(ShellTraceInstance) << "SercosExecuteProceducerCommandEXT failed (" << error.what() << ")";
        printFailure(std::cout, "SercosExecuteProcedureCommandEXT", error);
    } catch (...) {
        ZV_TRACE_ERROR(ShellTraceInstance) << "SercosExecuteProceducerCommandEXT failed (unknown)";
        printUnknownFailure(std::cout, "SercosExecuteProcedureCommandEXT");
    }
}

// Passes a requested phase to the master. Number conversion and request share one try block, so an
// exception from either ends here with a trace entry and a line for the user.
void setDesiredPhaseExt(int phase)
{
    ZV_TRACE_INFO(ShellTraceInstance) << "extern \"C\" void setDesiredPhaseExt(" << phase << ")";
    try {
        master().setDesiredPhase(PhaseNumerical::fromInt(phase));
    } catch (const Util::Exception& error) {
        ZV_TRACE_ERROR(ErrorTraceInstance) << error << "\n";
        printFailure(std::cout, "setDesiredPhaseExt", error);
    } catch (...) {
        ZV_TRACE_ERROR(ErrorTraceInstance) << "setDesiredPhaseExt failed\n";
        printUnknownFailure(std::cout, "setDesiredPhaseExt");
    }
}

// Prints nothing and reports by its return value alone. An exception from the query gives the
// error phase too, so a caller cannot tell a bus in that phase from a query that failed.
int getPhaseExt()
{
    try {
        return static_cast<int>(master().getActualPhase());
    } catch (...) {
        // No master to ask: the bus is reported in its error phase.
        return static_cast<int>(PhaseNumerical::Error);
    }
}

// The handle of the new controller is dropped, so this command offers no way to take the device
// back. Success prints nothing.
void safeLogicSercosSlaveCreate()
{
    try {
        devices().createBusSafeLogicControllerAndReturnHandle();
    } catch (const std::exception& error) {
        ZV_TRACE_ERROR(ShellTraceInstance) << "safeLogicSercosSlaveCreate failed (" << error.what() << ")";
        std::cout << "Error " << describeFailure(error) << std::endl;
    } catch (...) {
        std::cout << "Error: an internal failure of the module" << std::endl;
    }
}

// A fixed test set-up: a bus device at topological address 1 with two safe modules (4 and
// 5) and a safety logic controller at topological address 2.
// What the command created is taken back when a later step fails (at CP2 and above the
// controller is refused): a bus device left behind would claim the station's slave at the
// next phase-up beside the program's own device.
void addSafeNodeToSlave()
{
    // These three live outside the try block because the clean-up after the handlers needs them.
    // Handle 0 stands for "not created yet".
    DeviceAPI::DeviceFacadeIf* facade = nullptr;
    std::uint32_t device = 0;
    std::uint32_t controller = 0;
    // Captures the facade by reference, since it is set only later. It does nothing for handle 0
    // or without a facade, so it can be called after a failure at any step.
    const auto takeBack = [&facade](std::uint32_t handle) {
        if (facade == nullptr || handle == 0) {
            return;
        }
        try {
            if (const DeviceAPI::DeviceUseGuard<DeviceAPI::DeviceIf> created = facade->getDeviceByHandle(handle)) {
                // Marks the device for deletion instead of destroying it here, where the guard
                // still has it in use.
                created->markForDeletion();
            }
        } catch (...) {
            // The exception stops here, so that failing to take back the controller does not keep
            // the device from being taken back.
            ZV_TRACE_ERROR(ShellTraceInstance) << "addSafeNodeToSlave could not take back device " << handle;
        }
    };
    try {
        facade = &devices();
        device = facade->createBusDeviceAndReturnHandle();
        // The guards are local to the try block. On an exception they are released before a
        // handler runs, and so before takeBack marks the same devices for deletion.
        const DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf> deviceAspect = facade->getBusAspectByHandle(device);
        const DeviceAPI::DeviceUseGuard<OpenSafety::OpenSafetyAspectIf> safety =
            facade->getOpenSafetyAspectByHandle(device);
        // Both aspects are needed below. Throwing instead of returning leads to the clean-up at
        // the end, which takes back the device created above.
        if (!deviceAspect || !safety) {
            throw Util::Exception("the bus device has no Sercos aspect");
        }
        deviceAspect->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        controller = facade->createBusSafeLogicControllerAndReturnHandle();
        (void)facade->getSafeLogicDeviceByHandle(controller);
        const DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf> controllerAspect =
            facade->getBusAspectByHandle(controller);
        if (!controllerAspect) {
            throw Util::Exception("the safety logic controller has no Sercos aspect");
        }
        controllerAspect->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(2));
        struct Node {
            std::uint8_t moduleIndex;
            std::uint16_t domain;
            std::uint16_t safetyAddress;
            std::uint32_t inputLength;
            std::uint32_t outputLength;
        };
        // Both nodes are in domain 1 and take 13 for the input length. Module 4 gets safety
        // address 2 and output length 15, module 5 gets safety address 3 and output length 11.
        for (const Node& node : {Node{4, 1, 2, 13, 15}, Node{5, 1, 3, 13, 11}}) {
            Sercos::SafetyParameters parameters(node.moduleIndex, Sercos::SafetyDomainNumber(node.domain),
                                                Sercos::SafetyAddress(node.safetyAddress));
            Sercos::ConnectionLength length(node.inputLength, node.outputLength);
            safety->createSafeNode(*facade, device, controller, parameters, length);
        }
        std::cout << "SafeNodes and SLC added" << std::endl;
        // Leaves before the clean-up: the statements after the handlers are reached only on
        // failure.
        return;
    } catch (const std::exception& error) {
        ZV_TRACE_ERROR(ShellTraceInstance) << "addSafeNodeToSlave failed (" << error.what() << ")";
        printFailure(std::cout, "addSafeNodeToSlave", error);
    } catch (...) {
        ZV_TRACE_ERROR(ShellTraceInstance) << "addSafeNodeToSlave failed (unknown)";
        printUnknownFailure(std::cout, "addSafeNodeToSlave");
    }
    // In reverse order of creation. If the failure came before the controller existed, its handle
    // is 0 and only the device is taken back.
    takeBack(controller);
    takeBack(device);
}

// The new drive's handle is not kept or shown; "done" is printed only once the creation has
// returned without an exception.
void driveSlaveCreate()
{
    try {
        devices().createBusDriveAndReturnHandle();
        std::cout << "done" << std::endl;
    } catch (const std::exception& error) {
        ZV_TRACE_ERROR(ShellTraceInstance) << "driveSlaveCreate failed (" << error.what() << ")";
        printFailure(std::cout, "driveSlaveCreate", error);
    } catch (...) {
        printUnknownFailure(std::cout, "driveSlaveCreate");
    }
}

void showSercosInterrupt()
{
    try {
        // A master without an attached interrupt is no failure here: the command then prints
        // nothing.
        if (SercosInterruptIf* interrupt = master().getAttachedSercosInterupt()) {
            interrupt->show(std::cout);
            std::cout.flush();
        }
    } catch (const std::exception& error) {
        printFailure(std::cout, "showSercosInterrupt", error);
    } catch (...) {
        printUnknownFailure(std::cout, "showSercosInterrupt");
    }
}

// A failure can show in two ways, as a non-zero answer or as an exception. Both give a trace entry
// and a line for the user; an answer of 0 prints nothing.
void checkAndClearSercosMasterInterruptHandler()
{
    try {
        if (const int result = master().getCoSeMaFacade()->checkAndClearInterrupt(1); result != 0) {
            ZV_TRACE_ERROR(ErrorTraceInstance) << "checkAndClearInterrupt threw an error\n";
            std::cout << "checkAndClearSercosMasterInterruptHandler failed (the hardware manager answered " << result
                      << ")" << std::endl;
        }
    } catch (const std::exception& error) {
        ZV_TRACE_ERROR(ErrorTraceInstance) << "checkAndClearInterrupt threw an error\n";
        printFailure(std::cout, "checkAndClearSercosMasterInterruptHandler", error);
    } catch (...) {
        ZV_TRACE_ERROR(ErrorTraceInstance) << "checkAndClearInterrupt threw an error\n";
        printUnknownFailure(std::cout, "checkAndClearSercosMasterInterruptHandler");
    }
}

void showActiveSercosConnections()
{
    try {
        // Without a connection manager the command ends silently. With one, the output is left to
        // the manager, and std::cout gets a line only on failure.
        if (ConnectionManagerIf* connections = master().getConnectionManager()) {
            connections->printToLoggerActiveCoSeMaConnection();
        }
    } catch (const std::exception& error) {
        printFailure(std::cout, "showActiveSercosConnections", error);
    } catch (...) {
        printUnknownFailure(std::cout, "showActiveSercosConnections");
    }
}

void showNatRules()
{
    try {
        // Fetched before the first output, so a missing master gives the failure line alone,
        // without a label in front of it.
        SercosMasterFacadeIf& facade = master();
        std::cout << "Nat Rule TCP: " << facade.getNatRuleTCPAsString() << std::endl;
        std::cout << "Nat Rule UDP: " << facade.getNatRuleUDPAsString() << std::endl;
    } catch (const std::exception& error) {
        printFailure(std::cout, "showNatRules", error);
    } catch (...) {
        printUnknownFailure(std::cout, "showNatRules");
    }
}

void showInterruptTime()
{
    try {
        // The label goes out before the value is asked for. If the query throws, the cursor is
        // still on this line, which is why both handlers end it before they print.
        std::cout << "Current Interrupt Time: ";
        std::cout << std::dec << master().getCoSeMaFacade()->getCurrentInterruptTime() << std::endl;
    } catch (const std::exception& error) {
        std::cout << std::endl;
        printFailure(std::cout, "showInterruptTime", error);
    } catch (...) {
        std::cout << std::endl;
        printUnknownFailure(std::cout, "showInterruptTime");
    }
}

void showSerocsIdleTime()
{
    try {
        RTMotionProcess::MotionTaskIf* task = master().getMotionTaskUserApi();
        // The missing task is thrown and caught within this function, so it is reported through
        // the same line as other failures. The CPU load command does the same.
        if (task == nullptr) {
            throw Util::Exception("no motion task");
        }
        std::cout << "Sercos Idle Time: " << std::dec << task->getIdleTimeOnSercosInLastCycle() << std::endl;
    } catch (const std::exception& error) {
        printFailure(std::cout, "showSerocsIdleTime", error);
    } catch (...) {
        printUnknownFailure(std::cout, "showSerocsIdleTime");
    }
}

void getSercosMasterIp()
{
    try {
        // Asks the adapter directly and does not go through master(), so the address can be shown
        // without a Sercos master.
        const VXWorksIfLibAdapter adapter;
        std::cout << "Current Sercos Master IP: " << adapter.getCurrentSercosMasterIpAddress() << std::endl;
    } catch (const std::exception& error) {
        printFailure(std::cout, "getSercosMasterIp", error);
    } catch (...) {
        printUnknownFailure(std::cout, "getSercosMasterIp");
    }
}

void showCommErrCounters()
{
    try {
        CoSeMa::CoSeMaFacadeIf* hardware = master().getCoSeMaFacade();
        for (std::uint16_t port = 1; port <= 2; ++port) {
            // Declared inside the loop and cleared, so the figures of port 1 cannot show up under
            // port 2.
            CoSeMa::CommErrorCounterList counters{};
            hardware->getCommErrorCounters(port, counters);
            std::cout << std::dec << "Sercos Port: " << port << std::endl;
            std::cout << "  Current length = " << counters.currentLength << std::endl;
            std::cout << "  Max length of the sercos list = " << counters.maximumLength << std::endl;
            std::cout << "  Counter for error-free received frames = " << counters.errorFreeFrames << std::endl;
            std::cout << "  Counter for transmitted frames = " << counters.transmittedFrames << std::endl;
            std::cout << "  Counter for received Ethernet frames with FCS error = " << counters.fcsErrors
                      << std::endl;
            std::cout << "  Counter for received Ethernet frames with an alignment error = "
                      << counters.alignmentErrors << std::endl;
            std::cout << "  Counter for discarded receive Ethernet frames based on missing rx buffer resources = "
                      << counters.discardedReceiveFrames << std::endl;
            std::cout << "  Counter for discarded forwarding Ethernet frames based on missing collision buffer "
                         "resources = "
                      << counters.discardedForwardFrames << std::endl;
            std::cout << "  Counter for Ethernet frames which violate the UC channel window = "
                      << counters.ucWindowViolations << std::endl;
            std::cout << "  Counter for Ethernet frames with a wrong FCS or which are misaligned (resettable) = "
                      << counters.fcsOrAlignmentErrorsResettable << std::endl;
        }
    } catch (const std::exception& error) {
        printFailure(std::cout, "showCommErrCounters", error);
    } catch (...) {
        printUnknownFailure(std::cout, "showCommErrCounters");
    }
}

void showMotionTaskCpuLoad()
{
    try {
        RTMotionProcess::MotionTaskIf* task = master().getMotionTaskUserApi();
        if (task == nullptr) {
            throw Util::Exception("no motion task");
        }
        char load[64];
        // Formatting into a buffer gives six decimals whatever flags std::cout has at the moment:
        // 12.5 becomes "12.500000". The size argument cuts a longer text and keeps the terminating
        // zero.
        std::snprintf(load, sizeof(load), "%f", task->getMotionCycleTaskLoadOfLastCycle());
        std::cout << "MotionTask Cpu load cycle = " << load << " %" << std::endl;
    } catch (const std::exception& error) {
        printFailure(std::cout, "showMotionTaskCpuLoad", error);
    } catch (...) {
        printUnknownFailure(std::cout, "showMotionTaskCpuLoad");
    }
}
}
