/*
 * Does the work around a run of the PLC program: it finds the drive the program needs, refuses
 * options that would have no effect, and looks after the trace file. The trace goes through three
 * calls in order: checkTraceFile() creates the file with its header, openPlcTrace() opens it for
 * rows and attaches the trace to the program, and closePlcTrace() writes what is left and reports
 * any loss. An empty path makes the first two succeed without doing anything.
 */
#include "PlcDemo.hpp"
#include "PlcTrace.hpp"

#include "SercosHw/testing/SercosHwTestHooks.hpp"

#include <fstream>
#include <ostream>

namespace Host {

bool plcProgramRing(PlcProgram::Ring& ring, std::ostream& err)
{
    // Read before the module starts: the ring's clock does not run yet.
    const SercosSim::Ring& simulated = Sercos::Master::CoSeMa::testing::ring();
    for (std::size_t position = 0; position < simulated.slaveCount(); ++position) {
        if (simulated.slave(position).kind() == SercosSim::SlaveKind::drive) {
            ring.slaves = static_cast<std::uint32_t>(simulated.slaveCount());
            // Addresses count from 1: a drive at position 0 gets address 1.
            ring.driveAddress = static_cast<std::uint32_t>(position + 1);
            return true;
        }
    }
    err << "zv-host: the PLC demo needs a drive on the ring for its axis D; this ring has "
        << simulated.slaveCount() << (simulated.slaveCount() == 1 ? " slave" : " slaves")
        << " and none is a drive (--demo axis needs none)\n";
    return false;
}

int refuseOptionsThatDoNotApply(const std::vector<std::string_view>& given, std::string_view demoName, bool shell,
                                std::ostream& err)
{
    // The first option that does not apply is reported and ends the check. --trace is refused with
    // --shell only; the PLC demo accepts it.
    for (const std::string_view option : given) {
        const bool move = option == "--target" || option == "--velocity" || option == "--acceleration" ||
                          option == "--deceleration" || option == "--jerk" || option == "--bus-drive";
        if (shell && (move || option == "--trace")) {
            err << "zv-host: " << option << " does not apply to --shell\n";
            return 2;
        }
        if (!shell && demoName == "plc" && move) {
            err << "zv-host: " << option << " belongs to the move of --demo axis; the PLC demo's moves are its "
                << "program's\n";
            return 2;
        }
    }
    return 0;
}

int checkTraceFile(const std::string& path, const std::string& header, std::ostream& err)
{
    if (path.empty()) {
        return 0;
    }
    std::ofstream file(path);
    // The flush belongs to the test: a buffered write may fail only when it reaches the file.
    if (!(file << header << '\n' << std::flush)) {
        err << "zv-host: cannot write the trace file '" << path << "'\n";
        return 2;
    }
    return 0;
}

bool openPlcTrace(RowFile& file, const std::string& path, PlcProgram& program, FacadeController& module,
                  std::ostream& err)
{
    if (path.empty()) {
        return true;
    }
    if (!file.open(path)) {
        err << "zv-host: cannot write the trace file '" << path << "'\n";
        return false;
    }
    // Attached only once the file is open, so a refused path leaves the program without a watch.
    program.watch(&preparePlcTrace(module));
    return true;
}

bool closePlcTrace(RowFile& file, const std::string& path, std::ostream& out, std::ostream& err)
{
    if (!file.isOpen()) {
        return true;
    }
    writePlcTrace(file);
    if (!file.close()) {
        err << "zv-host: the trace file '" << path << "' could not be written completely\n";
        return false;
    }
    out << "trace written to " << path << '\n';
    // Asked after the close: the file itself may be complete while rows were dropped before they
    // reached it, and that too makes the result false.
    if (const std::uint64_t lost = plcTraceRowsLost(); lost != 0) {
        err << "zv-host: " << lost << " rows of the trace were lost\n";
        return false;
    }
    return true;
}

} // namespace Host
