#include "PlcDemo.hpp"

#include "SercosHw/testing/SercosHwTestHooks.hpp"

#include <ostream>

namespace Host {

bool plcProgramRing(PlcProgram::Ring& ring, std::ostream& err)
{
    // Read before the module starts: the ring's clock does not run yet.
    const SercosSim::Ring& simulated = Sercos::Master::CoSeMa::testing::ring();
    for (std::size_t position = 0; position < simulated.slaveCount(); ++position) {
        if (simulated.slave(position).kind() == SercosSim::SlaveKind::drive) {
            ring.slaves = static_cast<std::uint32_t>(simulated.slaveCount());
            ring.driveAddress = static_cast<std::uint32_t>(position + 1);
            return true;
        }
    }
    err << "zv-host: the PLC demo needs a drive on the ring for its axis D; this ring has "
        << simulated.slaveCount() << (simulated.slaveCount() == 1 ? " slave" : " slaves")
        << " and none is a drive (--demo axis needs none)\n";
    return false;
}

} // namespace Host
