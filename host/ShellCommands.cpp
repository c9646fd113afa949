#include "ShellCommands.hpp"

#include "Cds/DebugZRVFunctionWrapper.hpp"
#include "DeviceAPI/DeviceShellCommands.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CallTracker.hpp"
#include "Performance/PerformanceMonitorShellCommands.hpp"
#include "Sercos/Master/SercosShellFunctions.hpp"

#include <cstdlib>
#include <functional>
#include <sstream>
#include <vector>

namespace Host {

namespace {

// The arguments of one command line, read as the shell reads them.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}
    std::size_t size() const { return words_.size(); }
    unsigned int u(std::size_t i) const { return static_cast<unsigned int>(std::strtoul(words_[i].c_str(), nullptr, 0)); }
    int i(std::size_t i) const { return static_cast<int>(std::strtol(words_[i].c_str(), nullptr, 0)); }
    char c(std::size_t i) const { return words_[i].empty() ? '\0' : words_[i][0]; }

private:
    std::vector<std::string> words_;
};

// A command's answer, as the shell shows it after what the command printed.
void show(std::ostream& out, int value) { out << "value = " << value << std::endl; }

struct Command {
    const char* name;
    std::size_t arguments;
    std::function<void(const Arguments&, std::ostream&)> run;
};

const std::vector<Command>& commands()
{
    static const std::vector<Command> table = {
        {"sercosReadSupportedIDNsExt", 1, [](const Arguments& a, std::ostream&) { sercosReadSupportedIDNsExt(a.u(0)); }},
        {"tryWriteExt", 1, [](const Arguments& a, std::ostream&) { tryWriteExt(a.u(0)); }},
        {"sercosReadIDNExt", 5,
         [](const Arguments& a, std::ostream&) { sercosReadIDNExt(a.u(0), a.c(1), a.u(2), a.u(3), a.u(4)); }},
        {"sercosWriteIDNExt", 9,
         [](const Arguments& a, std::ostream&) {
             sercosWriteIDNExt(a.u(0), a.c(1), a.u(2), a.u(3), a.u(4), a.u(5), a.u(6), a.u(7), a.u(8));
         }},
        {"sercosExecuteProcedureCommandEXT", 6,
         [](const Arguments& a, std::ostream&) {
             sercosExecuteProcedureCommandEXT(a.u(0), a.c(1), a.u(2), a.u(3), a.u(4), a.u(5));
         }},
        {"setDesiredPhaseExt", 1, [](const Arguments& a, std::ostream&) { setDesiredPhaseExt(a.i(0)); }},
        {"getPhaseExt", 0, [](const Arguments&, std::ostream& out) { out << "value = " << getPhaseExt() << std::endl; }},
        {"safeLogicSercosSlaveCreate", 0, [](const Arguments&, std::ostream&) { safeLogicSercosSlaveCreate(); }},
        {"addSafeNodeToSlave", 0, [](const Arguments&, std::ostream&) { addSafeNodeToSlave(); }},
        {"driveSlaveCreate", 0, [](const Arguments&, std::ostream&) { driveSlaveCreate(); }},
        {"showSercosInterrupt", 0, [](const Arguments&, std::ostream&) { showSercosInterrupt(); }},
        {"checkAndClearSercosMasterInterruptHandler", 0,
         [](const Arguments&, std::ostream&) { checkAndClearSercosMasterInterruptHandler(); }},
        {"showActiveSercosConnections", 0, [](const Arguments&, std::ostream&) { showActiveSercosConnections(); }},
        {"showNatRules", 0, [](const Arguments&, std::ostream&) { showNatRules(); }},
        {"showInterruptTime", 0, [](const Arguments&, std::ostream&) { showInterruptTime(); }},
        {"showSerocsIdleTime", 0, [](const Arguments&, std::ostream&) { showSerocsIdleTime(); }},
        {"getSercosMasterIp", 0, [](const Arguments&, std::ostream&) { getSercosMasterIp(); }},
        {"showCommErrCounters", 0, [](const Arguments&, std::ostream&) { showCommErrCounters(); }},
        {"showMotionTaskCpuLoad", 0, [](const Arguments&, std::ostream&) { showMotionTaskCpuLoad(); }},
        {"getNumberOfAllDevices", 0, [](const Arguments&, std::ostream&) { getNumberOfAllDevices(); }},
        {"DisplayCallTrackerList", 0, [](const Arguments&, std::ostream&) { DisplayCallTrackerList(); }},
        {"DeleteCallTrackerList", 0, [](const Arguments&, std::ostream&) { DeleteCallTrackerList(); }},
        {"printIpConfOfEthernet2FromCoDeSysTreeElement", 0,
         [](const Arguments&, std::ostream&) { printIpConfOfEthernet2FromCoDeSysTreeElement(); }},
        {"startSystemViewerAtInit", 0,
         [](const Arguments&, std::ostream& out) { out << "value = " << startSystemViewerAtInit() << std::endl; }},
        // The performance monitor's; each answers its value as the shell would show it.
        {"pmStatus", 0, [](const Arguments&, std::ostream& out) { show(out, pmStatus()); }},
        {"pmEnable", 0, [](const Arguments&, std::ostream& out) { show(out, pmEnable()); }},
        {"pmDisable", 0, [](const Arguments&, std::ostream& out) { show(out, pmDisable()); }},
        {"pmStart", 0, [](const Arguments&, std::ostream& out) { show(out, pmStart()); }},
        {"pmStop", 0, [](const Arguments&, std::ostream& out) { show(out, pmStop()); }},
        {"pmStartOn", 6,
         [](const Arguments& a, std::ostream& out) {
             show(out, pmStartOn(a.u(0), a.u(1), a.u(2), a.u(3), a.u(4), a.u(5)));
         }},
        {"pmStopOn", 6,
         [](const Arguments& a, std::ostream& out) {
             show(out, pmStopOn(a.u(0), a.u(1), a.u(2), a.u(3), a.u(4), a.u(5)));
         }},
        {"pmStartcollecting", 0,
         [](const Arguments&, std::ostream& out) { show(out, pmStartcollecting()); }},
        {"pmStopcollecting", 0,
         [](const Arguments&, std::ostream& out) { show(out, pmStopcollecting()); }},
        {"pmEnableTimeStamp", 1,
         [](const Arguments& a, std::ostream& out) { show(out, pmEnableTimeStamp(a.i(0))); }},
        {"pmCollecttimestamps", 1,
         [](const Arguments& a, std::ostream& out) { show(out, pmCollecttimestamps(a.i(0))); }},
        {"pmBufferOverwrite", 1,
         [](const Arguments& a, std::ostream& out) { show(out, pmBufferOverwrite(a.i(0))); }},
        {"pmAllowoverwrite", 1,
         [](const Arguments& a, std::ostream& out) { show(out, pmAllowoverwrite(a.i(0))); }},
        {"pmIscollecting", 0,
         [](const Arguments&, std::ostream& out) { show(out, pmIscollecting()); }},
        {"pmIscollecttimestampenabled", 0,
         [](const Arguments&, std::ostream& out) { show(out, pmIscollecttimestampenabled()); }},
        {"pmIsoverrun", 0, [](const Arguments&, std::ostream& out) { show(out, pmIsoverrun()); }},
        {"pmIsoverwriteallowed", 0,
         [](const Arguments&, std::ostream& out) { show(out, pmIsoverwriteallowed()); }},
        {"pmPrintRaw", 1,
         [](const Arguments& a, std::ostream& out) { show(out, pmPrintRaw(a.u(0))); }},
        {"pmPrintShort", 0,
         [](const Arguments&, std::ostream& out) { show(out, pmPrintShort()); }},
        {"pmPrintTimingMotion", 2,
         [](const Arguments& a, std::ostream& out) {
             show(out, pmPrintTimingMotion(a.u(0), a.u(1)));
         }},
        {"pmPrintTimingDevice", 2,
         [](const Arguments& a, std::ostream& out) {
             show(out, pmPrintTimingDevice(a.u(0), a.u(1)));
         }},
        {"pmPrintTimingAxis", 3,
         [](const Arguments& a, std::ostream& out) {
             show(out, pmPrintTimingAxis(a.i(0), a.u(1), a.u(2)));
         }},
        {"pmPrintTimingUser", 2,
         [](const Arguments& a, std::ostream& out) {
             show(out, pmPrintTimingUser(a.u(0), a.u(1)));
         }},
    };
    return table;
}

} // namespace

bool runShellCommand(const std::string& line, std::ostream& out, std::ostream& err)
{
    std::string text = line;
    for (char& ch : text) {
        if (ch == '(' || ch == ')' || ch == ',' || ch == '\'' || ch == '"') {
            ch = ' ';
        }
    }
    std::istringstream words(text);
    std::string name;
    if (!(words >> name)) {
        return true;
    }
    std::vector<std::string> arguments;
    for (std::string word; words >> word;) {
        arguments.push_back(word);
    }
    for (const Command& command : commands()) {
        if (name == command.name) {
            if (arguments.size() != command.arguments) {
                err << name << ": needs " << command.arguments << " arguments\n";
                return false;
            }
            command.run(Arguments(arguments), out);
            return true;
        }
    }
    err << name << ": unknown command\n";
    return false;
}

void runShell(std::istream& in, std::ostream& out, std::ostream& err)
{
    for (std::string line; std::getline(in, line);) {
        if (line == "exit" || line == "quit") {
            return;
        }
        runShellCommand(line, out, err);
    }
}

} // namespace Host
