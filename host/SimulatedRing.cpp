#include "SimulatedRing.hpp"

#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "Support/Exception.hpp"

namespace Host {

bool installRingFromFile(const std::string& path, std::ostream& err)
{
    try {
        Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parseFile(path));
        return true;
    } catch (const Util::Exception& error) {
        err << "zv-host: " << error.what() << "\n";
        return false;
    }
}

bool installSimulatedDefaultRing(std::ostream& err)
{
    try {
        SercosSim::Topology topology = SercosSim::Topology::defaultTopology();
        topology.clock = SercosSim::ClockMode::masterDriven;
        Sercos::Master::CoSeMa::testing::installRing(topology);
        return true;
    } catch (const Util::Exception& error) {
        err << "zv-host: " << error.what() << "\n";
        return false;
    }
}

void showRing(std::ostream& os) { Sercos::Master::CoSeMa::testing::ring().show(os); }

} // namespace Host
