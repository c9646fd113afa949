/*
 * Turns a line of text into a call of one of the module's shell functions and judges whether it
 * succeeded. runShell reads the lines and passes them to runShellCommand, which looks the name up
 * in the table from commands(), reads the words by their parameters' kinds and asks the bus master
 * about a slave address before it runs the entry. Entries wrapped by plain() report success
 * whatever happened, so two observers supply the verdict: FailureTee searches what passes through
 * std::cout, and ErrorTraceWatch counts the calling thread's error traces. watchShellOutput has to
 * be called first for the output to be searched.
 */
#include "ShellCommands.hpp"

#include "BusWait.hpp"
#include "ShellInput.hpp"

#include "Cds/DebugZRVFunctionWrapper.hpp"
#include "DeviceAPI/DeviceShellCommands.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CallTracker.hpp"
#include "Performance/PerformanceMonitorShellCommands.hpp"
#include "Performance/TimestampEvent.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/SercosShellFunctions.hpp"
#include "Sercos/SercosDataTypes.hpp"
#include "Util/Trace.hpp"

#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace Host {

namespace {

// An address is a number whose slave only the bus master knows; a phase a number of which
// not every value between its bounds is a phase.
enum class Kind { address, letter, unsignedWord, signedWord, phase };

constexpr std::int64_t Unsigned32 = std::numeric_limits<std::uint32_t>::max();
// What sercosWriteIDNExt writes from: its three data words.
constexpr std::int64_t WrittenBytes = 12;

// Describes one argument: help and the error lines print its name, and kind chooses the parser in
// readArgument. The bounds count for the number kinds; Kind::letter ignores them.
struct Parameter {
    const char* name;
    Kind kind;
    std::int64_t minimum = 0;
    std::int64_t maximum = Unsigned32;
    // What the argument is and which values it takes, told with a refused word; empty where
    // the width of the number is all there is to say.
    std::string range = {};
};

// The arguments of one command, each read by its kind.
class Arguments {
public:
    // Adds the next value in parameter order. The accessors take that position and do not check
    // it, so runShellCommand compares the argument count with the table first.
    void add(std::uint64_t value) { values_.push_back(value); }
    unsigned int u(std::size_t i) const { return static_cast<unsigned int>(values_[i]); }
    // Signed values lie here as their 64-bit pattern: -1 is stored as 0xFFFFFFFFFFFFFFFF, and
    // going back through int64_t gives -1 before it is narrowed to int. The bounds of the signed
    // parameters keep within int, so the narrowing loses nothing.
    int i(std::size_t i) const { return static_cast<int>(static_cast<std::int64_t>(values_[i])); }
    char c(std::size_t i) const { return static_cast<char>(values_[i]); }

private:
    std::vector<std::uint64_t> values_;
};

// A command's answer, as the shell shows it after what the command printed.
void show(std::ostream& out, int value) { out << "value = " << value << std::endl; }

// One table entry. The order of parameters is also the index order by which its run function reads
// Arguments, so a parameter inserted in the middle shifts each index after it.
struct Command {
    const char* name;
    std::vector<Parameter> parameters;
    // False when the host's own command did not succeed.
    std::function<bool(const Arguments&, std::ostream&)> run;
};

// Adapts a callable without a verdict of its own to Command::run. The true it returns means no
// more than that the call came back; runShellCommand turns it into a failure when the output or
// the traces show one.
template <typename Call>
std::function<bool(const Arguments&, std::ostream&)> plain(Call call)
{
    return [call](const Arguments& a, std::ostream& out) {
        call(a, out);
        return true;
    };
}

// The outcome is printed whether the phase was reached or not, and nothing but BusWaitEnd::reached
// counts as success. This entry can therefore fail by its own result and goes into the table
// without plain().
bool waitForPhaseCommand(int phase, std::ostream& out)
{
    using Sercos::Master::PhaseNumerical;
    Sercos::Master::SercosMasterFacadeIf& master = *FacadeController::getInst().getSercosMasterFacade();
    const auto target = PhaseNumerical::fromInt(phase);
    const BusWaitOutcome outcome = waitForPhase(master, target, busWaitTimeout(master));
    out << "waitForPhase: " << describe(outcome, target)
        << (outcome.errorPhaseLeftAlone ? "; only a request for NRT (setDesiredPhaseExt -1) leads out of it" : "")
        << std::endl;
    return outcome.end == BusWaitEnd::reached;
}

// "a topological address: 1 to 256"
std::string between(const char* what, std::int64_t minimum, std::int64_t maximum)
{
    return std::string(what) + ": " + std::to_string(minimum) + " to " + std::to_string(maximum);
}

// The table is built on the first call and lives until the process ends, so references into it
// stay valid. Lookup and help both run over it: an entry added here is at once callable and
// listed.
const std::vector<Command>& commands()
{
    using Sercos::IDN;
    // Shared by the commands that speak to one slave. Its kind makes runShellCommand ask slaveAt
    // after parsing; an unsignedWord with the same bounds would skip that question.
    const Parameter address{"address", Kind::address, Sercos::TopologicalAddress::Minimum,
                            Sercos::TopologicalAddress::Maximum,
                            between("a topological address", Sercos::TopologicalAddress::Minimum,
                                    Sercos::TopologicalAddress::Maximum)};
    const Parameter type{"type", Kind::letter};
    const Parameter number{"number", Kind::unsignedWord, 0, IDN::MaxNumber,
                           between("an IDN's parameter number", 0, IDN::MaxNumber)};
    const Parameter instance{"instance", Kind::unsignedWord, 0, IDN::MaxStructureInstance,
                             between("a structure instance", 0, IDN::MaxStructureInstance)};
    const Parameter element{"element", Kind::unsignedWord, 0, IDN::MaxStructureElement,
                            between("a structure element", 0, IDN::MaxStructureElement)};
    const Parameter kind{"kind", Kind::unsignedWord, 0, Performance::TimestampEvent::NumberOfTypes - 1,
                         between("an event kind", 0, Performance::TimestampEvent::NumberOfTypes - 1)};
    const Parameter a1{"a1", Kind::unsignedWord};
    const Parameter a2{"a2", Kind::unsignedWord};
    const Parameter a3{"a3", Kind::unsignedWord};
    const Parameter a4{"a4", Kind::unsignedWord};
    const Parameter a5{"a5", Kind::unsignedWord};
    const Parameter flag{"flag", Kind::signedWord, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max()};
    const Parameter from{"from", Kind::unsignedWord};
    const Parameter to{"to", Kind::unsignedWord};
    static const std::vector<Command> table = {
        {"sercosReadSupportedIDNsExt", {address}, plain([](const Arguments& a, std::ostream&) { sercosReadSupportedIDNsExt(a.u(0)); })},
        {"tryWriteExt", {address}, plain([](const Arguments& a, std::ostream&) { tryWriteExt(a.u(0)); })},
        {"sercosReadIDNExt", {address, type, number, instance, element},
         plain([](const Arguments& a, std::ostream&) { sercosReadIDNExt(a.u(0), a.c(1), a.u(2), a.u(3), a.u(4)); })},
        {"sercosWriteIDNExt",
         {address, type, number, instance, element,
          {"length", Kind::unsignedWord, 0, WrittenBytes,
           between("a length in bytes", 0, WrittenBytes) + ", the bytes of data0 to data2; 0 sends a list whose "
                                                         "header is data0"},
          {"data0", Kind::unsignedWord}, {"data1", Kind::unsignedWord}, {"data2", Kind::unsignedWord}},
         plain([](const Arguments& a, std::ostream&) {
             // Positions follow the parameter list: 5 is the length, 6 to 8 are the data words.
             // The argument count is checked against the table, so a length of 4 still needs data1
             // and data2 on the line.
             sercosWriteIDNExt(a.u(0), a.c(1), a.u(2), a.u(3), a.u(4), a.u(5), a.u(6), a.u(7), a.u(8));
         })},
        {"sercosExecuteProcedureCommandEXT",
         {address, type, number, instance, element,
          {"timeoutMs", Kind::unsignedWord, 1, Unsigned32, between("a time-out in milliseconds", 1, Unsigned32)}},
         plain([](const Arguments& a, std::ostream&) {
             sercosExecuteProcedureCommandEXT(a.u(0), a.c(1), a.u(2), a.u(3), a.u(4), a.u(5));
         })},
        {"setDesiredPhaseExt",
         {{"phase", Kind::phase, Sercos::Master::PhaseNumerical::Error, Sercos::Master::PhaseNumerical::Cp4,
           "a phase: -5 for the error phase, -2 for init, -1 for NRT, 0 to 4 for CP0 to CP4"}},
         plain([](const Arguments& a, std::ostream&) { setDesiredPhaseExt(a.i(0)); })},
        {"getPhaseExt", {}, plain([](const Arguments&, std::ostream& out) { show(out, getPhaseExt()); })},
        {"safeLogicSercosSlaveCreate", {}, plain([](const Arguments&, std::ostream&) { safeLogicSercosSlaveCreate(); })},
        {"addSafeNodeToSlave", {}, plain([](const Arguments&, std::ostream&) { addSafeNodeToSlave(); })},
        {"driveSlaveCreate", {}, plain([](const Arguments&, std::ostream&) { driveSlaveCreate(); })},
        {"showSercosInterrupt", {}, plain([](const Arguments&, std::ostream&) { showSercosInterrupt(); })},
        {"checkAndClearSercosMasterInterruptHandler", {},
         plain([](const Arguments&, std::ostream&) { checkAndClearSercosMasterInterruptHandler(); })},
        {"showActiveSercosConnections", {}, plain([](const Arguments&, std::ostream&) { showActiveSercosConnections(); })},
        {"showNatRules", {}, plain([](const Arguments&, std::ostream&) { showNatRules(); })},
        {"showInterruptTime", {}, plain([](const Arguments&, std::ostream&) { showInterruptTime(); })},
        {"showSerocsIdleTime", {}, plain([](const Arguments&, std::ostream&) { showSerocsIdleTime(); })},
        {"getSercosMasterIp", {}, plain([](const Arguments&, std::ostream&) { getSercosMasterIp(); })},
        {"showCommErrCounters", {}, plain([](const Arguments&, std::ostream&) { showCommErrCounters(); })},
        {"showMotionTaskCpuLoad", {}, plain([](const Arguments&, std::ostream&) { showMotionTaskCpuLoad(); })},
        {"getNumberOfAllDevices", {}, plain([](const Arguments&, std::ostream&) { getNumberOfAllDevices(); })},
        {"DisplayCallTrackerList", {}, plain([](const Arguments&, std::ostream&) { DisplayCallTrackerList(); })},
        {"DeleteCallTrackerList", {}, plain([](const Arguments&, std::ostream&) { DeleteCallTrackerList(); })},
        {"printIpConfOfEthernet2FromCoDeSysTreeElement", {},
         plain([](const Arguments&, std::ostream&) { printIpConfOfEthernet2FromCoDeSysTreeElement(); })},
        {"startSystemViewerAtInit", {},
         plain([](const Arguments&, std::ostream& out) { show(out, startSystemViewerAtInit()); })},
        {"waitForPhase",
         {{"phase", Kind::phase, Sercos::Master::PhaseNumerical::Nrt, Sercos::Master::PhaseNumerical::Cp4,
           "a phase to wait for: -1 for NRT, 0 to 4 for CP0 to CP4"}},
         [](const Arguments& a, std::ostream& out) { return waitForPhaseCommand(a.i(0), out); }},
        // The performance monitor's; each answers its value as the shell would show it.
        {"pmStatus", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmStatus()); })},
        {"pmEnable", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmEnable()); })},
        {"pmDisable", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmDisable()); })},
        {"pmStart", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmStart()); })},
        {"pmStop", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmStop()); })},
        {"pmStartOn", {kind, a1, a2, a3, a4, a5},
         plain([](const Arguments& a, std::ostream& out) {
             show(out, pmStartOn(a.u(0), a.u(1), a.u(2), a.u(3), a.u(4), a.u(5)));
         })},
        {"pmStopOn", {kind, a1, a2, a3, a4, a5},
         plain([](const Arguments& a, std::ostream& out) {
             show(out, pmStopOn(a.u(0), a.u(1), a.u(2), a.u(3), a.u(4), a.u(5)));
         })},
        {"pmStartcollecting", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmStartcollecting()); })},
        {"pmStopcollecting", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmStopcollecting()); })},
        {"pmEnableTimeStamp", {flag},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmEnableTimeStamp(a.i(0))); })},
        {"pmCollecttimestamps", {flag},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmCollecttimestamps(a.i(0))); })},
        {"pmBufferOverwrite", {flag},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmBufferOverwrite(a.i(0))); })},
        {"pmAllowoverwrite", {flag},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmAllowoverwrite(a.i(0))); })},
        {"pmIscollecting", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmIscollecting()); })},
        {"pmIscollecttimestampenabled", {},
         plain([](const Arguments&, std::ostream& out) { show(out, pmIscollecttimestampenabled()); })},
        {"pmIsoverrun", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmIsoverrun()); })},
        {"pmIsoverwriteallowed", {},
         plain([](const Arguments&, std::ostream& out) { show(out, pmIsoverwriteallowed()); })},
        {"pmPrintRaw", {{"count", Kind::unsignedWord}},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmPrintRaw(a.u(0))); })},
        {"pmPrintShort", {}, plain([](const Arguments&, std::ostream& out) { show(out, pmPrintShort()); })},
        {"pmPrintTimingMotion", {from, to},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmPrintTimingMotion(a.u(0), a.u(1))); })},
        {"pmPrintTimingDevice", {from, to},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmPrintTimingDevice(a.u(0), a.u(1))); })},
        {"pmPrintTimingAxis",
         {{"axis", Kind::signedWord, -1, std::numeric_limits<std::int32_t>::max(),
           "an axis number, or -1 for every axis"},
          from, to},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmPrintTimingAxis(a.i(0), a.u(1), a.u(2))); })},
        {"pmPrintTimingUser", {from, to},
         plain([](const Arguments& a, std::ostream& out) { show(out, pmPrintTimingUser(a.u(0), a.u(1))); })},
    };
    return table;
}

// On success exactly one value is added to arguments, on failure none. runShellCommand relies on
// this when it takes the value at index i to belong to parameter i.
bool readArgument(const Parameter& parameter, const std::string& word, Arguments& arguments, std::string& reason)
{
    std::uint64_t value = 0;
    std::int64_t signedValue = 0;
    char letter = 0;
    switch (parameter.kind) {
    case Kind::address:
    case Kind::unsignedWord:
        if (!ShellInput::parseUnsigned(word, static_cast<std::uint64_t>(parameter.minimum),
                                       static_cast<std::uint64_t>(parameter.maximum), value, reason)) {
            return false;
        }
        arguments.add(value);
        return true;
    case Kind::letter:
        if (!ShellInput::parseIdnLetter(word, letter, reason)) {
            return false;
        }
        arguments.add(static_cast<std::uint64_t>(letter));
        return true;
    case Kind::signedWord:
    case Kind::phase:
        if (!ShellInput::parseSigned(word, parameter.minimum, parameter.maximum, signedValue, reason)) {
            return false;
        }
        // -4 and -3 lie between the phases' bounds but are none.
        if (parameter.kind == Kind::phase && signedValue != Sercos::Master::PhaseNumerical::Error &&
            signedValue != Sercos::Master::PhaseNumerical::Init && signedValue < Sercos::Master::PhaseNumerical::Nrt) {
            // With setDesiredPhaseExt, -3 passes the bounds -5 to 4, is neither -5 nor -2 and lies
            // below -1, so it ends here. The bounds of waitForPhase begin at -1, so its words are
            // refused earlier, by parseSigned.
            reason = "'" + word + "' is no phase";
            return false;
        }
        arguments.add(static_cast<std::uint64_t>(signedValue));
        return true;
    }
    return false;
}

// Adds what the argument stands for to the reason readArgument gave. For the phase -3 the text
// becomes "'-3' is no phase (a phase: -5 for the error phase, ...)"; a parameter without a range
// text keeps the bare reason.
bool parseArgument(const Parameter& parameter, const std::string& word, Arguments& arguments, std::string& reason)
{
    if (readArgument(parameter, word, arguments, reason)) {
        return true;
    }
    if (!parameter.range.empty()) {
        reason += " (" + parameter.range + ")";
    }
    return false;
}

// Whether the bus master knows a slave at the address. Where it cannot tell (no master, its
// slave list being rebuilt), the command runs and reports what it meets itself.
bool slaveAt(std::uint64_t address)
{
    Sercos::Master::SercosMasterFacadeIf* master = FacadeController::getInst().getSercosMasterFacade();
    if (master == nullptr) {
        return true;
    }
    // The hold lives until the function returns and so spans the lookup below; without it the list
    // could be rebuilt while it is being searched.
    const Sercos::Master::PhysicalSlaveHold hold(master->getPhysicalSlaveContainer());
    if (!hold.isHeld()) {
        return true;
    }
    // Two results say for certain that no slave is there: a null pointer and NoSlaveAtIndex.
    // Whatever else is thrown leaves the question open, and the answer is then true so that the
    // command itself can report.
    try {
        return master->getPhysicalSlave(Sercos::TopologicalAddress(static_cast<std::uint32_t>(address))) != nullptr;
    } catch (const Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex&) {
        return false;
    } catch (...) {
        return true;
    }
}

void printHelp(std::ostream& out)
{
    out << "commands (numbers in decimal or 0x hexadecimal; type is S or P):\n";
    for (const Command& command : commands()) {
        out << "  " << command.name;
        for (const Parameter& parameter : command.parameters) {
            out << " " << parameter.name;
        }
        out << "\n";
    }
    out << "  help\n  exit\n"
           "setDesiredPhaseExt asks for a phase and returns at once; waitForPhase waits until the bus\n"
           "is in that phase or in the error phase (-5), and prints the phase reached. Only a request\n"
           "for NRT (-1) leads out of the error phase: a wait that follows one waits while the bus\n"
           "leaves it.\n";
}

// Passes everything written to a stream through and notes whether a command's own failure
// line went by since the last reset: "... failed" within a line, or a line that begins
// "Error ". Installed once for the whole session (the module's threads may write to the stream
// too, so it is swapped in only once and guarded).
class FailureTee : public std::streambuf {
public:
    explicit FailureTee(std::ostream& stream) : stream_(stream), target_(stream.rdbuf()) { stream_.rdbuf(this); }
    ~FailureTee() override
    {
        // Flushed while the tee is still installed; then the old buffer goes back, so the stream
        // is not left pointing at a destroyed tee.
        stream_.flush();
        stream_.rdbuf(target_);
    }
    FailureTee(const FailureTee&) = delete;
    FailureTee& operator=(const FailureTee&) = delete;

    // Clearing the two text windows as well as the flag keeps a word begun before the command from
    // being completed by its output: an old " fai" followed by "led" does not count.
    void reset()
    {
        std::lock_guard lock(mutex_);
        seen_ = false;
        tail_.clear();
        lineStart_.clear();
    }
    bool failureSeen()
    {
        // The flush has to come before the lock: it returns through sync(), which takes the same
        // mutex, and one thread cannot lock a std::mutex twice.
        stream_.flush();
        std::lock_guard lock(mutex_);
        return seen_;
    }

protected:
    // The tee has no put area, so a single character arrives here and goes through xsputn to be
    // searched like the rest. An eof argument carries no character; not_eof answers it with
    // success.
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        std::lock_guard lock(mutex_);
        // Only the last few characters and those the line began with are kept: the words may
        // be split between two writes.
        static constexpr std::string_view Word = " failed";
        static constexpr std::string_view LineStart = "Error ";
        for (std::streamsize i = 0; i < count; ++i) {
            // tail_ is a sliding window of seven characters, the length of " failed". If one write
            // ends in "phase fai" and the next brings "led", the window reads " failed" after the
            // d, and the match is found across the two.
            tail_.push_back(data[i]);
            if (tail_.size() > Word.size()) {
                tail_.erase(0, 1);
            }
            // lineStart_ fills up to six characters and then stands still until the next newline.
            // "Error 5" matches at its sixth character; "An Error " stays at "An Err" and does not
            // match, so the word inside a line is no failure.
            if (data[i] == '\n') {
                lineStart_.clear();
            } else if (lineStart_.size() < LineStart.size()) {
                lineStart_.push_back(data[i]);
            }
            seen_ = seen_ || tail_ == Word || lineStart_ == LineStart;
        }
        // Passed on under the lock, so that the pieces of two threads reach the target in the
        // order they were searched. The target's own count is returned, which lets the stream
        // notice a short write.
        return target_->sputn(data, count);
    }
    int sync() override
    {
        std::lock_guard lock(mutex_);
        return target_->pubsync();
    }

private:
    std::ostream& stream_;
    std::streambuf* target_;
    std::mutex mutex_;
    std::string tail_;
    std::string lineStart_;
    bool seen_ = false;
};

// While this is null, before watchShellOutput has run, runShellCommand judges by the entry's
// result and the error traces alone.
FailureTee* sessionTee = nullptr;

// Counts the error traces the command's own thread writes while it runs.
class ErrorTraceWatch : public Util::Trace::SinkIf {
public:
    // Registration is the last step of construction and removal the first of destruction: write()
    // may be called from other threads as soon as the sink is known, and it needs the members
    // alive.
    ErrorTraceWatch() { Util::Trace::addSink(*this); }
    ~ErrorTraceWatch() override { Util::Trace::removeSink(*this); }
    ErrorTraceWatch(const ErrorTraceWatch&) = delete;
    ErrorTraceWatch& operator=(const ErrorTraceWatch&) = delete;
    // Traces may come from other threads too; comparing the thread keeps an error of theirs from
    // failing a command that happened to run at that moment. thread_ is const, so it is read
    // before the lock.
    void write(int, Util::Trace::Severity severity, std::string_view) override
    {
        if ((severity == Util::Trace::Severity::error || severity == Util::Trace::Severity::fatal) &&
            std::this_thread::get_id() == thread_) {
            std::lock_guard lock(mutex_);
            ++errors_;
        }
    }
    unsigned errors() const
    {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    const std::thread::id thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    unsigned errors_ = 0;
};

} // namespace

// False covers a line refused before the call as well as a command that failed; the text in err
// tells them apart ("not run" or "unknown command" against "failed"). A line without a command
// counts as success.
bool runShellCommand(const std::string& line, std::ostream& out, std::ostream& err)
{
    const std::optional<ShellInput::CommandLine> parsed = ShellInput::split(line);
    if (!parsed) {
        return true;
    }
    const std::string& name = parsed->name;
    if (name == "help") {
        printHelp(out);
        return true;
    }
    for (const Command& command : commands()) {
        if (name != command.name) {
            continue;
        }
        if (parsed->arguments.size() != command.parameters.size()) {
            err << name << ": needs " << command.parameters.size()
                << (command.parameters.size() == 1 ? " argument" : " arguments");
            for (const Parameter& parameter : command.parameters) {
                err << " " << parameter.name;
            }
            err << ", got " << parsed->arguments.size() << "; not run\n";
            return false;
        }
        Arguments arguments;
        for (std::size_t i = 0; i < command.parameters.size(); ++i) {
            std::string reason;
            if (!parseArgument(command.parameters[i], parsed->arguments[i], arguments, reason)) {
                err << name << ": argument " << (i + 1) << " (" << command.parameters[i].name << "): " << reason
                    << "; not run\n";
                return false;
            }
        }
        // A second loop, so that a malformed later word is reported before the bus master is asked
        // about anything: with sercosReadIDNExt, a bad letter in argument 2 is named even when no
        // slave has the address in argument 1.
        for (std::size_t i = 0; i < command.parameters.size(); ++i) {
            if (command.parameters[i].kind == Kind::address && !slaveAt(arguments.u(i))) {
                err << name << ": no slave at address " << arguments.u(i) << "; not run\n";
                return false;
            }
        }
        // Created after the checks, so that an error traced while slaveAt asked the bus master is
        // not charged to the command. The tee is reset at this point for the same reason.
        ErrorTraceWatch errors;
        if (sessionTee != nullptr) {
            sessionTee->reset();
        }
        bool succeeded = command.run(arguments, out);
        const bool saidSo = sessionTee != nullptr && sessionTee->failureSeen();
        if (saidSo || errors.errors() != 0) {
            succeeded = false;
        }
        // The hint about the trace is given when the trace is the sole sign. A function that
        // printed " failed" gets the short line, and so does a waitForPhase that missed its phase
        // with no error traced.
        if (!succeeded) {
            // A failure the module only traced has no line of the command's own to read: the
            // trace is the developers', shown when asked for.
            err << name << ": failed"
                << (saidSo || errors.errors() == 0 ? ""
                                                   : " (the module traced an error; ZV_TRACE=\"all=error\" shows it)")
                << "\n";
        }
        return succeeded;
    }
    // An unknown name is echoed with at most 40 characters: one of 41 is cut to its first 40 with
    // "..." behind it, one of exactly 40 is shown whole.
    err << (name.size() > 40 ? name.substr(0, 40) + "..." : name) << ": unknown command (\"help\" lists them)\n";
    return false;
}

void watchShellOutput()
{
    // Never taken off again: the module's threads may write to standard output until the
    // process ends, and swapping a stream's buffer under a writer is a race.
    if (sessionTee == nullptr) {
        // Just std::cout is searched: what a command writes to a different stream does not pass
        // the tee. A second call changes nothing, so tees are not stacked.
        sessionTee = new FailureTee(std::cout);
    }
}

// Goes on after a failed line and remembers it: one failure among many lines makes the result
// false, though the lines behind it still run.
bool runShell(std::istream& in, std::ostream& out, std::ostream& err)
{
    bool allSucceeded = true;
    std::string line;
    bool tooLong = false;
    for (std::size_t number = 1; ShellInput::readLine(in, line, tooLong); ++number) {
        if (tooLong) {
            err << "line " << number << ": longer than " << ShellInput::MaxLineLength
                << " characters, not run\n";
            allSucceeded = false;
            continue;
        }
        // Leaving takes the bare word. "exit 1" falls through to runShellCommand, which finds no
        // such entry, reports an unknown command and so makes the result false.
        if (const auto parsed = ShellInput::split(line);
            parsed && (parsed->name == "exit" || parsed->name == "quit") && parsed->arguments.empty()) {
            break;
        }
        if (!runShellCommand(line, out, err)) {
            allSucceeded = false;
        }
    }
    return allSucceeded;
}

} // namespace Host
