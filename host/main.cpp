// zv-host: plays the controller's runtime and PLC around the module.

#include "AxisDemo.hpp"
#include "BusWait.hpp"
#include "CycleHonesty.hpp"
#include "ExternalResultMeanings.hpp"
#include "Interrupt.hpp"
#include "PlcDemo.hpp"
#include "PlcProgram.hpp"
#include "PlcTrace.hpp"
#include "RuntimeLog.hpp"
#include "ShellCommands.hpp"
#include "SimulatedRing.hpp"

#include "Boot/FWBuildInfo.hpp"
#include "Boot/ZavudeVivuruVeskLinkStart.hpp"
#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/ModuleComponents.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/Template/TemplateComponent.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruTestDevice/ZavudeVivuruTestDeviceComponent.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcPlatformTestHooks.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Support/Exception.hpp"
#include "Support/PlatformLog.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The stream is the caller's choice: standard output when help was asked for, standard error after
// an unknown argument. The defaults and limits named in the text are written out by hand, so they
// have to be changed together with the code that sets them.
void printUsage(std::ostream& os)
{
    os << "usage: zv-host [--demo plc|axis] [--target X] [--velocity V] [--acceleration A]\n"
          "               [--deceleration D] [--jerk J] [--trace FILE] [--bus-drive] [--cycle-us N]\n"
          "               [--topology FILE] [--show-ring] [--shell] [--debug-mode] [--help]\n"
          "\n"
          "Loads the ZavudeVivuru motion-control module as the controller's module loader\n"
          "would, prints its build banner, builds the module's object graph and starts its\n"
          "motion task in real time, then runs a demo against it as a PLC program would.\n"
          "\n"
          "Demo 'plc' (the default): downloads a PLC program that runs in a cyclic IEC task\n"
          "(4 ms, below the motion task) and reaches the module only through the motion\n"
          "kernel's and the device interface's externals, looked up by name and signature\n"
          "hash. One step per task cycle, every wait a poll (those for a bus phase as long as\n"
          "the ring it reads through the externals may take; the error phase ends them at\n"
          "once with the master's logged error): it creates a bus drive at the\n"
          "topological address of the ring's first drive with a power-enable time-out of\n"
          "2000 ms, asks for CP4 and checks the ring's slave count; checks the drive ready for\n"
          "power on and reads its error id (result 147: its diagnostic number is not mapped,\n"
          "error id 0), powers an axis D on it and reads its cyclic-synchronous mode (0),\n"
          "deletes D and marks the drive for deletion; then it creates two coordinate axes A\n"
          "and M on their virtual drives, makes both modulo 360, homed and powered; moves A to\n"
          "90 with an absolute move; runs M at 90/s, gears A to M at 1/2 and checks that A\n"
          "follows; puts A on a periodic cam of M (0,0), (180,90), (360,0) in straight lines,\n"
          "which aborts the gear, then on a second cam (slave scaling 2) that takes over when\n"
          "M passes 270; halts both,\n"
          "powers them off, has every job swept and deletes the axes. It prints one line\n"
          "per step (outcome, result code, values, task cycles) and exits with 0 only when\n"
          "every step passed; a failed step skips the rest but the cleanup, and the first\n"
          "failure is named at the end. It needs a drive on the ring. The options of the move\n"
          "below belong to demo 'axis'.\n"
          "\n"
          "Demo 'axis': creates a coordinate axis on its virtual drive on the Sercos bus\n"
          "through the kernel's own interface, powers it, sets its position to 0 and moves\n"
          "it to the target with an absolute positioning job; the motion task cycles it on\n"
          "the simulated Sercos cycle. It prints the PLCopen states the axis passed, the\n"
          "final position and the motion task's cycles and load, and exits with 0 when the\n"
          "axis reached the target. A long move prints the axis about once a second. A move\n"
          "that outlasts twice its planned duration and 10 s is stopped with its stop ramp\n"
          "before the axis is powered off, and the demo fails.\n"
          "\n"
          "Ctrl-C or SIGTERM stops the axes with their stop ramps, ends the demo as its end\n"
          "does (the trace written in full) and exits with 128 + the signal. A second one ends\n"
          "the host at once and says the stop was cut short; the trace then holds whole rows\n"
          "up to there.\n"
          "\n"
          "Behind the module's Sercos master the host puts a simulated Sercos III ring: the\n"
          "one a topology file describes, else two drives at Sercos addresses 1 and 2 on a\n"
          "simulated bus (clock=master). The PLC program asks the master for CP4 through\n"
          "the Sercos hard-master component's externals (with --shell and demo 'axis' the\n"
          "host asks), and the master leads the ring up through NRT and CP0 to CP4; at its\n"
          "end the PLC program asks for NRT again. Around the module the host plays the IEC\n"
          "runtime: it loads the module's seven runtime components (the motion kernel,\n"
          "device interface, Sercos hard-master, debug, API test, test device and template\n"
          "components, whose externals PLC programs call by name) over an IO configuration\n"
          "with a test device, two debug connectors and the controller's second Ethernet\n"
          "port (192.168.2.10/24, gateway 192.168.2.1), and downloads a PLC application.\n"
          "\n"
          "options:\n"
          "  --demo NAME          the demo to run: 'plc' (the default) or 'axis'\n"
          "  --target X           target position in user units (default 100)\n"
          "  --velocity V         cruising velocity, units/s (default 50)\n"
          "  --acceleration A     acceleration limit, units/s^2 (default 500)\n"
          "  --deceleration D     deceleration limit, units/s^2 (default 500)\n"
          "  --jerk J             jerk limit, units/s^3; 0 is unlimited (default 5000)\n"
          "  --trace FILE         write one CSV row per motion cycle; demo 'axis': cycle, time,\n"
          "                       position, velocity, acceleration, axis state, job state (on\n"
          "                       a bus drive also actual position and following error);\n"
          "                       demo 'plc': cycle, time, and for its axes D, A and M the\n"
          "                       set-point, actual position, state, job and job state\n"
          "  --bus-drive          demo 'axis' runs its axis on a bus drive: the ring's first\n"
          "                       drive, whose plant the topology sets, instead of a virtual one;\n"
          "                       powered off once the drive stands within an increment of the\n"
          "                       final position (2 s at most)\n"
          "  --cycle-us N         the Sercos cycle time in microseconds, a multiple of 250\n"
          "                       up to 65000 (default: the ring's, 1000); the simulated\n"
          "                       cycle runs at it, and the figures after a demo say when\n"
          "                       this host did not keep it\n"
          "  --topology FILE      the simulated ring (given once): a 'ring' line (cycle= from\n"
          "                       250us to 65ms, clock=free|master, default master, txram=),\n"
          "                       then one line per slave in ring order, up to 255 ('drive|\n"
          "                       io|slc address=N' and its keys) and 'param' lines that\n"
          "                       extend the slave above; # starts a comment\n"
          "  --show-ring          print the simulated ring and its slaves, then exit\n"
          "  --shell              after the start, run the shell commands read from standard\n"
          "                       input (one a line, e.g. \"sercosReadIDNExt 1 S 135 0 0\";\n"
          "                       \"help\" lists them, \"waitForPhase N\" waits for a phase)\n"
          "                       instead of the demo, until its end or \"exit\"; exits with\n"
          "                       1 when a command was unknown, malformed or failed\n"
          "  --debug-mode         the controller runs in debug mode: the debug externals\n"
          "                       act (System Viewer recordings go below $ZV_RUN_DIR)\n"
          "  --help               show this text\n"
          "\n"
          "environment:\n"
          "  ZV_TRACE  developer trace thresholds, e.g. \"all=warning,7=verbose\"\n"
          "            (severities: none fatal error warning info debug verbose; the debug\n"
          "            component traces to 11); without it no developer trace is shown\n"
          "  ZV_RUN_DIR  where the controller's files lie (default: zv-run in the system's\n"
          "            temporary directory)\n"
          "  ZV_MOVE_TIME_LIMIT  seconds demo 'axis' waits for its move before it stops the\n"
          "            axis and gives up (default: twice the longest the move can be planned\n"
          "            to take, and 10 s)\n";
}

// Reads the whole text as one finite number. The value is written only on success, so a refused
// text leaves the option's default in place.
bool parseNumber(std::string_view text, double& value)
{
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double parsed = std::strtod(copy.c_str(), &end);
    // The end pointer must have reached the end of the copy, which refuses "12x". The empty text
    // needs its own test, because there the end pointer equals the end as well. isfinite refuses
    // "inf", "nan" and a number too large for a double, such as 1e999.
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

// The controller's IO configuration as the host's project has it: a test device, two
// connectors of the debug library, and the second Ethernet port with its address, net mask
// and gateway (parameters 0 to 2, in network byte order).
Runtime::IoConfiguration ioConfiguration()
{
    Runtime::IoConfiguration configuration;
    // The index returned here is handed to the next two connectors, which ties them to this bus;
    // the connectors after them are added without one.
    const std::size_t bus = configuration.addConnector(Runtime::ConnectorTypeParentBus);
    configuration.addConnector(0x8101, bus);
    configuration.addConnector(0x8102, bus);
    configuration.addConnector(0x8102);
    const std::size_t ethernet2 = configuration.addConnector(0xB037);
    const std::uint8_t address[] = {192, 168, 2, 10};
    const std::uint8_t netmask[] = {255, 255, 255, 0};
    const std::uint8_t gateway[] = {192, 168, 2, 1};
    // The arrays are local to this function, and each is passed with its size in bytes, four for
    // an address.
    configuration.addParameter(ethernet2, 0, address, sizeof address);
    configuration.addParameter(ethernet2, 1, netmask, sizeof netmask);
    configuration.addParameter(ethernet2, 2, gateway, sizeof gateway);
    return configuration;
}

// The Sercos cycle time asked for (checked when the option was read and against the ring
// before the module started), set before the runtime's start brings the bus up.
int configureCycleTime(FacadeController& module, double cycleUs, std::ostream& err)
{
    // A negative value means that the option was not given, and the module's own setting is left
    // alone. A given one has passed checkCycleTimeOption and is above 0.
    if (cycleUs < 0.0) {
        return 0;
    }
    try {
        // Microseconds become whole nanoseconds: 250 is set as 250000. Rounding instead of cutting
        // off keeps a product that lies a hair below the whole number from losing a nanosecond.
        module.getSercosMasterFacade()->getCoSeMaFacade()->setConfiguredCycleTime(
            static_cast<std::uint32_t>(std::lround(cycleUs * 1000.0)));
    } catch (const Util::Exception& e) {
        err << "zv-host: --cycle-us " << cycleUs << " refused: " << e.what() << "\n";
        // The same status as for an option refused while the command line was read.
        return 2;
    }
    return 0;
}

// Where no PLC program leads the bus (the shell, the axis demo), the host asks for CP4
// itself and waits for it: an axis powered while the phases still change loses its enable
// on the way. The Sercos hard-master component has started the phase state machine and
// asked for NRT at the runtime's start.
int leadBusToCp4(FacadeController& module, std::ostream& err)
{
    Sercos::Master::SercosMasterFacadeIf& master = *module.getSercosMasterFacade();
    // The wish has to be set before the wait, which otherwise would look for a phase that nobody
    // asked for. How long to wait is worked out from the master itself.
    master.setDesiredPhase(Sercos::Master::PhaseNumerical::Cp4);
    const Host::BusWaitOutcome outcome =
        Host::waitForPhase(master, Sercos::Master::PhaseNumerical::Cp4, Host::busWaitTimeout(master));
    // Anything but reaching the phase counts as a failure, and describe puts the way the wait
    // ended into the message.
    if (outcome.end != Host::BusWaitEnd::reached) {
        err << "zv-host: the Sercos bus did not reach CP4: " << Host::describe(outcome, Sercos::Master::PhaseNumerical::Cp4)
            << "\n";
        return 1;
    }
    return 0;
}

// Prints one report as one line. The number is the report's index, counted from 0, and is the same
// one that the summary of the first failure uses.
void printStep(std::size_t number, const Host::PlcProgram::StepReport& step, std::ostream& out)
{
    // setw holds for the next output only, but left stays in force until right is set again.
    // Without the switch back, the numbers of later steps would be aligned to the left.
    out << "step " << std::setw(2) << number << " " << std::left << std::setw(7)
        << Host::PlcProgram::outcomeName(step.outcome) << std::right << " " << step.name;
    // A skipped step never ran, so it has no result, values or cycles to show, and its line ends
    // after the name.
    if (step.outcome != Host::PlcProgram::Outcome::Skipped) {
        out << ": result " << step.result;
        // The meaning is looked up by external and result together; a null pointer means there is
        // none to print, and the bare result stands alone.
        if (const char* meaning = Host::externalResultMeaning(step.external, step.result)) {
            out << " (" << meaning << ")";
        }
        if (!step.values.empty()) {
            out << ", " << step.values;
        }
        out << " (" << step.cycles << (step.cycles == 1 ? " cycle)" : " cycles)");
    }
    out << "\n";
}

// Starts the application's task, prints each step of the program as it ends, and stops the
// task when the program has finished (its own polls are limited, those of the bus as long as
// the ring takes; the guard here only ends a task that no longer cycles). Ctrl-C lets the
// program bring its axes to rest and free them; a trace gets the rows sampled so far at each
// turn.
int runPlcProgram(Host::PlcProgram& program, Runtime::PlcApplication& application, Runtime::PlcRuntime& runtime,
                  Host::RowFile* trace, std::ostream& out)
{
    // From here on the task runs the program's steps, while this thread only watches, prints and
    // writes the trace.
    application.start(&runtime.plc());
    constexpr auto StandstillGuard = std::chrono::seconds(30);
    // The task's cycle count is the sign of life. As long as it changes, the guard below starts
    // anew, so a program may run far longer than 30 s in all.
    auto lastCycle = application.cycleCount(Host::PlcProgram::TaskName);
    auto lastProgress = std::chrono::steady_clock::now();
    std::size_t printed = 0;
    bool finished = false;
    bool interrupted = false;
    while (!finished && std::chrono::steady_clock::now() - lastProgress < StandstillGuard) {
        // Read before the reports are fetched. The turn that sees the end therefore still goes
        // through the printing and the trace below, and nothing reported before the end is lost.
        finished = program.finished();
        // Only a changed count moves the time of the last progress. A task that hangs in one cycle
        // leaves both as they are, and the loop ends after 30 s.
        if (const auto cycle = application.cycleCount(Host::PlcProgram::TaskName); cycle != lastCycle) {
            lastCycle = cycle;
            lastProgress = std::chrono::steady_clock::now();
        }
        // The flag passes the interrupt on to the program once. The loop then keeps running,
        // because the program still needs its task cycles to halt and free the axes.
        if (!interrupted && Host::interruptSignal() != 0) {
            interrupted = true;
            program.interrupt();
            out << "interrupted (" << Host::interruptSignalName(Host::interruptSignal())
                << "): the program halts and frees its axes\n"
                << std::flush;
        }
        const std::vector<Host::PlcProgram::StepReport> reports = program.reports();
        // The whole list is fetched at each turn, and printed remembers how far it has been shown.
        // This relies on the list growing at its end only: with 3 steps shown and 5 in the list,
        // steps 3 and 4 are printed now.
        for (; printed < reports.size(); ++printed) {
            printStep(printed, reports[printed], out);
        }
        // Emptied at each turn, the last one included, so the sampled rows do not pile up until
        // the end of the program.
        if (trace != nullptr) {
            Host::writePlcTrace(*trace);
        }
        if (!finished) {
            // Twenty milliseconds are about five cycles of the 4 ms task, so several steps may be
            // printed in one turn. The last turn does not sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The task is stopped on both ways out of the loop, before the verdict is formed. It calls
    // into the program object, which belongs to the caller, so it must not run on after this
    // function returns.
    application.stop();
    if (!finished) {
        // The loop has ended without a finish, which leaves only the guard as the cause.
        out << "the PLC program did not finish: its task stopped cycling\n";
        return 1;
    }
    // Fetched again because the copies in the loop are local to each turn. With the task stopped,
    // the list does not change any more.
    const std::vector<Host::PlcProgram::StepReport> reports = program.reports();
    const auto failed = std::find_if(reports.begin(), reports.end(), [](const Host::PlcProgram::StepReport& r) {
        return r.outcome == Host::PlcProgram::Outcome::Failed;
    });
    // The program's own verdict sets the exit status; the search above only finds the step to
    // name.
    const bool passed = program.passed();
    if (failed != reports.end()) {
        // The difference of the iterators is the step's index, the number printStep showed for it.
        out << "step " << failed - reports.begin() << " failed first: " << failed->name << ": result " << failed->result
            << (failed->values.empty() ? "" : ", ") << failed->values << "\n";
    }
    // A failed step outweighs an interrupt: "interrupted" is printed only when the program did not
    // pass, a signal came and no step is marked failed. An interrupted program that still passed
    // says so.
    out << (passed ? "every step passed" : interrupted && failed == reports.end() ? "interrupted" : "a step failed")
        << " (" << application.cycleCount(Host::PlcProgram::TaskName) << " task cycles)\n";
    return passed ? 0 : 1;
}

// Without ZV_TRACE the platform's notices are shown when they are errors only (a task that
// could not start or ended by a failure): the others are its developers' trace.
void showPlatformErrorsOnly(Support::NoticeLevel level, std::string_view text)
{
    if (level == Support::NoticeLevel::error) {
        // endl flushes, so the error is out even if the process ends soon afterwards.
        std::cerr << "zv-host: " << text << std::endl;
    }
}

} // namespace

// Runs in a fixed order: options and environment, ring, module, cycle listeners, components, PLC
// application, then the shell or a demo, then the unloading. What is asked for wrongly (an option,
// the environment, a ring or trace that cannot be used) ends with 2; a start or run that fails
// ends with 1. An interrupted demo ends with the signal's own status. Most checks stand before the
// module's start, where returning needs no clean-up.
int main(int argc, char** argv)
{
    Host::AxisDemoOptions demo;
    std::string demoName = "plc";
    std::string topologyFile;
    bool showRing = false;
    bool shell = false;
    bool debugMode = false;
    // No valid cycle time is negative, so the sign alone tells later code whether the option was
    // there.
    double cycleUs = -1.0; // not given
    // The options whose use depends on the demo or the shell, in the order they came. The plain
    // switches for the ring, the shell and the debug mode are not recorded, so
    // refuseOptionsThatDoNotApply does not see them here.
    std::vector<std::string_view> given;
    // Maps each numeric option to the variable it fills, so one piece of code reads them all. A
    // new numeric option needs only a row here, besides its text in the usage.
    const struct {
        std::string_view name;
        double* value;
    } numbers[] = {{"--target", &demo.target},
                   {"--velocity", &demo.velocity},
                   {"--acceleration", &demo.acceleration},
                   {"--deceleration", &demo.deceleration},
                   {"--jerk", &demo.jerk},
                   {"--cycle-us", &cycleUs}};

    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // Takes effect at once: arguments after it are not looked at, while a bad one before it
        // has already ended the host.
        if (argument == "--help" || argument == "-h") {
            printUsage(std::cout);
            return 0;
        }
        if (argument == "--show-ring") {
            showRing = true;
            continue;
        }
        if (argument == "--shell") {
            shell = true;
            continue;
        }
        if (argument == "--debug-mode") {
            debugMode = true;
            continue;
        }
        if (argument == "--bus-drive") {
            demo.busDrive = true;
            given.push_back(argument);
            continue;
        }
        // Stays null for the options that take a text, which is how the code below tells the two
        // kinds apart.
        double* number = nullptr;
        for (const auto& option : numbers) {
            if (argument == option.name) {
                number = option.value;
            }
        }
        // Tested before the missing value, so a misspelt option at the end of the line is called
        // unknown and not short of a value.
        if (number == nullptr && argument != "--trace" && argument != "--demo" && argument != "--topology") {
            std::cerr << "zv-host: unknown argument '" << argument << "'\n";
            printUsage(std::cerr);
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << "zv-host: " << argument << " needs a value\n";
            return 2;
        }
        // The next argument is taken as it stands, even if it begins with a dash; this is what
        // lets "--target -5" work. Advancing i keeps the loop from reading the value as an option.
        const std::string_view value(argv[++i]);
        given.push_back(argument);
        if (number != nullptr) {
            if (!parseNumber(value, *number)) {
                std::cerr << "zv-host: " << argument << " needs a number, not '" << value << "'\n";
                return 2;
            }
            // The pointer identifies the option. The check is made right here, so each --cycle-us
            // on the line is tested, even one that a later one replaces.
            if (number == &cycleUs && !Host::checkCycleTimeOption(cycleUs, std::cerr)) {
                return 2;
            }
        } else if (argument == "--trace") {
            demo.traceFile = value;
        } else if (argument == "--topology") {
            // A name already stored marks the second use. This works because an empty name is
            // refused just below and so cannot hide a first use.
            if (!topologyFile.empty()) {
                std::cerr << "zv-host: --topology given twice ('" << topologyFile << "' and '" << value
                          << "'): the host runs one ring\n";
                return 2;
            }
            if (value.empty()) {
                std::cerr << "zv-host: --topology needs a file name\n";
                return 2;
            }
            // Only the name is kept; the file is read once all options and the environment have
            // been accepted.
            topologyFile = value;
        } else if (value == "axis" || value == "plc") {
            // Only --demo can arrive here, since the other options that take a text have their own
            // branches above.
            demoName = value;
        } else {
            std::cerr << "zv-host: unknown demo '" << value << "' (there are 'plc' and 'axis')\n";
            return 2;
        }
    }

    // A non-zero return is the exit status itself, with the message already written.
    if (const int refused = Host::refuseOptionsThatDoNotApply(given, demoName, shell, std::cerr); refused != 0) {
        return refused;
    }
    // The columns depend on the run: the PLC demo has its own header, and the axis demo's changes
    // with the bus drive. A shell run gets the axis header even though the demo's name is still
    // "plc".
    const std::string traceHeader =
        demoName == "plc" && !shell ? Host::plcTraceHeader() : Host::axisDemoTraceHeader(demo.busDrive);
    // Showing the ring writes no trace, so the file is not checked then. For the other runs a bad
    // file is found here and not after the module has started.
    if (const int refused = showRing ? 0 : Host::checkTraceFile(demo.traceFile, traceHeader, std::cerr); refused != 0) {
        return refused;
    }

    if (shell) {
        Host::watchShellOutput();
    }
    // The module's developer trace is for its developers: without ZV_TRACE asking for it, it
    // stays out of what the user reads. Its records are still made (the shell tells a failed
    // command by the errors among them), and the platform's errors are still shown.
    Util::Trace::createAllInstances(Util::Trace::Severity::warning);
    const char* const traceSettings = std::getenv("ZV_TRACE");
    // Settings that are not understood end the host instead of being passed over, so a typing
    // error does not look like a quiet module.
    if (traceSettings != nullptr && !Util::Trace::configure(traceSettings)) {
        std::cerr << "zv-host: ZV_TRACE not understood: '" << traceSettings << "'\n";
        return 2;
    }
    Util::Trace::setConsoleOutput(traceSettings != nullptr);
    if (traceSettings == nullptr) {
        // With ZV_TRACE set, the platform's own handling of notices stays in place.
        Support::setNoticeHandler(&showPlatformErrorsOnly);
    }
    if (const char* limit = std::getenv("ZV_MOVE_TIME_LIMIT"); limit != nullptr) {
        // The number goes straight into the demo's options, and without the variable their default
        // stays. Zero is accepted, a negative limit is not.
        if (!parseNumber(limit, demo.moveTimeLimit) || demo.moveTimeLimit < 0.0) {
            std::cerr << "zv-host: ZV_MOVE_TIME_LIMIT must be a number of seconds, 0 or more: '" << limit << "'\n";
            return 2;
        }
    }

    // The ring is in place before the module starts.
    if (!topologyFile.empty() ? !Host::installRingFromFile(topologyFile, std::cerr)
                              : !Host::installSimulatedDefaultRing(std::cerr)) {
        return 2;
    }
    // Comes after the installation because showRing prints the installed ring, and before the
    // module's start because nothing of the module is needed for it.
    if (showRing) {
        Host::showRing(std::cout);
        return 0;
    }
    // The shell outranks the demo. The name is still "plc" when only --shell is given, so the name
    // alone does not tell whether the PLC program runs.
    const bool plcDemo = demoName == "plc" && !shell;
    // Filled by plcProgramRing for the PLC demo only; the program object built further down takes
    // it in every mode.
    Host::PlcProgram::Ring plcRing;
    if (plcDemo && !Host::plcProgramRing(plcRing, std::cerr)) {
        return 2;
    }
    // The axis demo has its own demands on the ring, checked before the module starts.
    if (!plcDemo && !shell && !Host::axisDemoRingFits(demo, std::cerr)) {
        return 2;
    }
    // The ring runs the demo's bus drive too: a ring whose telegrams the master would refuse
    // in CP2 is refused before anything starts.
    const char* busDrive = plcDemo ? "the PLC demo's bus drive"
                           : !shell && demo.busDrive ? "the axis demo's bus drive"
                                                     : nullptr;
    // Tests the cycle the bus will really run: the option in nanoseconds when given (500 becomes
    // 500000), else the ring's own. The second condition tells the check which of the two it was,
    // so that its message names the option.
    if (!Host::ringFitsCycleTime(cycleUs >= 0.0 ? static_cast<std::uint32_t>(std::lround(cycleUs * 1000.0))
                                                : Host::ringCycleTime(),
                                 cycleUs >= 0.0, busDrive, std::cerr)) {
        return 2;
    }
    // From here on Ctrl-C and SIGTERM stop the demo's axes and end the host as its end does.
    // The shell keeps them as they are: it waits in a read of standard input.
    if (!shell) {
        Host::installInterruptHandlers();
    }

    // The module's start entry, called as a loader would call it; any status but 0 is a failed
    // start.
    if (main_ZavudeVivuruVeskLink() != 0) {
        std::cerr << "zv-host: the module could not be started\n";
        return 1;
    }
    FacadeController* module = nullptr;
    try {
        // A pointer and not a reference, because the object has to be fetched inside the try block
        // and used after it.
        module = &FacadeController::getInst();
    } catch (const Util::Exception& e) {
        std::cerr << "zv-host: the module's object graph could not be built: " << e.what() << "\n";
        return 1;
    }
    // The runtime loads the module's components (their start-up hooks print the banners and
    // hand the runtime's log and event manager to the module), then the PLC application.
    if (const int configured = configureCycleTime(*module, cycleUs, std::cerr); configured != 0) {
        return configured;
    }
    // The host's listeners of the motion cycle are in place before the runtime loads the
    // components: the Sercos hard-master component's start asks for NRT, whose first step
    // starts the motion task, and the cycle's dispatchers take no listener while it fires them.
    Host::PlcProgramWatch* plcTraceWatch = nullptr;
    try {
        // Called in every mode, the options telling it what is wanted; the PLC listener is added
        // only when its trace is.
        Host::watchAxisDemo(*module, demo);
        if (plcDemo && !demo.traceFile.empty()) {
            plcTraceWatch = &Host::preparePlcTrace(*module);
        }
    } catch (const Util::Exception& e) {
        std::cerr << "zv-host: the module refused a listener of its motion cycle: " << e.what() << "\n";
        return 1;
    }
    // Also a listener of the motion cycle, so it belongs ahead of the load below as well.
    Host::watchCycleTiming(*module);
    Runtime::PlcRuntime runtime;
    Runtime::testing::setPlcDebugMode(debugMode);
    // The connectors have to be described before the drivers look for them, which they do in
    // updateConfiguration once the load has brought them in.
    runtime.io().configure(ioConfiguration());
    const auto& components = Cds::Components::ModuleComponents;
    if (runtime.load(components) != 0) {
        std::cerr << "zv-host: the runtime could not load the module's components\n";
        return 1;
    }
    // The drivers claim their connectors as after a download of the project.
    runtime.io().updateConfiguration();
    printZavudeVivuruBuildTagExt();
    Runtime::PlcApplication application("Application");
    Host::PlcProgram program(runtime.functions(), plcRing);
    // The task holds the program by reference, so the program must outlive the task's last cycle;
    // runPlcProgram sees to that by stopping the application before it returns. The task is added
    // before the download, and for the shell and the axis demo the application goes down without
    // it.
    if (plcDemo &&
        !application.addCyclicTask(Host::PlcProgram::TaskName, Host::PlcProgram::TaskPeriodMs,
                                   Host::PlcProgram::TaskPriority, [&program](tagTask_Desc&) { program.cycle(); })) {
        std::cerr << "zv-host: the PLC program's task could not be added\n";
        return 1;
    }
    runtime.download(application);
    // Needs the loaded components, so a failure here has to unload them again before leaving.
    if (!Host::prepareAxisDemo(*module, demo, std::cerr)) {
        runtime.unload();
        return 1;
    }
    // Stays closed when no PLC trace is wanted, and the call of the demo below asks isOpen to
    // tell.
    Host::RowFile plcTrace;
    // Opened only now because it needs the program as well as the watch set up before the load.
    if (plcTraceWatch != nullptr && !Host::openPlcTrace(plcTrace, demo.traceFile, program, *plcTraceWatch, std::cerr)) {
        return 2;
    }
    // The PLC program leads the bus itself.
    if (shell || demoName != "plc") {
        if (const int started = leadBusToCp4(*module, std::cerr); started != 0) {
            return started;
        }
    }

    if (shell) {
        // Returns at the end of the input or at "exit", with false if any line failed; that
        // becomes the exit status.
        const bool succeeded = Host::runShell(std::cin, std::cout, std::cerr);
        // The figures are shown only when the cycle was not kept, and on standard error, apart
        // from what the commands print.
        if (!Host::cycleTimeKept()) {
            Host::printCycleTiming(std::cerr);
        }
        runtime.unload();
        return succeeded ? 0 : 1;
    }

    int result = 0;
    if (demoName == "plc") {
        std::cout << "\n--- demo: plc ---\n";
        // A null trace tells the function to sample nothing to a file.
        result = runPlcProgram(program, application, runtime, plcTrace.isOpen() ? &plcTrace : nullptr, std::cout);
        // The close can only make the result worse: a passed demo whose trace could not be
        // completed ends with 1, and a failed demo stays failed.
        result = Host::closePlcTrace(plcTrace, demo.traceFile, std::cout, std::cerr) ? result : 1;
    } else {
        std::cout << "\n--- demo: axis ---\n";
        result = Host::runAxisDemo(*module, demo, std::cout, std::cerr);
    }
    // Both sets of figures are printed before the unloading, while the module and its motion task
    // are still in place.
    Host::printMotionTaskFigures(*module, std::cout);
    Host::printCycleTiming(std::cout);
    // The runtime unloads the components; leaving main unloads the module: its motion task
    // stops before the graph goes.
    runtime.unload();
    // Printed after the unloading, so that entries made during it can still be shown.
    Host::printRuntimeLog(std::cout);
    // A signal replaces the demo's own result, even when the demo had passed by then. The flush
    // puts the demo's text out before the message that goes to the other stream.
    if (const int signal = Host::interruptSignal(); signal != 0) {
        std::cout << std::flush;
        std::cerr << "zv-host: interrupted by " << Host::interruptSignalName(signal)
                  << ": the axes were stopped and the bus taken down\n";
        // 128 plus the signal, as shells report it: 130 for Ctrl-C (signal 2) and 143 for SIGTERM
        // (signal 15).
        return Host::interruptedExitStatus(signal);
    }
    return result;
}
