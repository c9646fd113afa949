// sercos_ring_cycle: one Sercos cycle of the simulated ring as the motion task drives it
// through the hardware manager: receive the ATs into the master's buffers, advance the
// MDT connection controls, send the MDT buffers, and the end of the cycle, which runs the
// ring's cycle (every slave consumes its MDT data, its drive model steps, it produces its
// AT data). Each drive is mapped as the drive aspect maps it: control word, position,
// velocity and torque command in the MDT; status word and position feedback in the AT.
// Every drive is enabled and follows a changing position command.
//
// Counter: ns_per_slave, the wall time of a cycle divided by the number of drives. The goal
// is a cycle of 64 drives below 5 us, that is below 78 ns per slave.

#include "SercosHw/testing/MiniMaster.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

using Sercos::Master::CoSeMa::testing::MiniMaster;

void sercos_ring_cycle(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    SercosSim::Topology topology;
    topology.clock = SercosSim::ClockMode::masterDriven;
    topology.cycleTimeNs = 1000000;
    for (int i = 0; i < count; ++i) {
        topology.slaves.push_back(SercosSim::SlaveDescription::make(SercosSim::SlaveKind::drive,
                                                                    static_cast<std::uint16_t>(i + 1)));
    }
    Sercos::Master::CoSeMa::testing::installRing(topology);
    {
        MiniMaster master;
        master.mapVelocityAndTorqueFeedback = false;
        master.bringUp();
        for (auto& drive : master.drives()) {
            drive->setControl(0xE000);
        }
        master.runCycles(10);

        std::int32_t command = 0;
        std::int64_t cycles = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            ++command;
            for (auto& drive : master.drives()) {
                drive->setPosition(command);
            }
            master.cycle();
            ++cycles;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        master.runCycles(1);
        if (master.drive(0).status() != 0xC008 || master.drive(0).position() != command) {
            state.SkipWithError("the drives did not follow");
        }
        const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        state.counters["ns_per_slave"] = ns / static_cast<double>(cycles) / count;
        state.counters["ns_per_cycle"] = ns / static_cast<double>(cycles);
        state.counters["drives"] = count;
        state.SetItemsProcessed(cycles * count);
    }
}

BENCHMARK(sercos_ring_cycle)->Arg(2)->Arg(16)->Arg(64)->ArgName("drives");

} // namespace
