// The PLC demo's trace takes its rows on the motion task at the end of every cycle, and the
// row of the cycle in flight on the program's task when the program deletes an axis: both read
// the axis and its drive under the kernel's lock, while the motion task runs its device and
// write steps. Here a PLC task powers an axis on a bus drive off, polls it Disabled and deletes
// it, again and again, beside the motion task. Built into the ThreadSanitizer program as well.

#include "PlcTrace.hpp"
#include "RowFile.hpp"

#include "RefValueChain/Axis/AxisIf.hpp"
#include "system/PlcTraceRows.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;
using SystemTest::PlcState;

TEST(PlcTraceRace, EveryAxisTheProgramDeletesAfterPollingItDisabledEndsWithItsDisabledRow)
{
    constexpr int Rounds = 20;
    SystemTest::SercosRingSystem system("drive address=1 resolution=131072\n");
    // Before the motion task starts.
    Host::PlcProgramWatch& trace = Host::preparePlcTrace(system.module());
    ASSERT_TRUE(system.start());
    const std::uint32_t drive = system.createDriveForEveryMode(1, 131072.0, 360.0);
    ASSERT_TRUE(system.reach(Phase::Cp4)) << system.reachNote();

    for (int round = 0; round < Rounds; ++round) {
        RefValueChain::AxisIf* const axis = system.asPlc([&] {
            RefValueChain::AxisIf* const created = system.kernel().createAxis(RefValueChain::Axes::CoordinateAxis);
            created->connectDevice(system.devices().getAxisSpecificDeviceByHandle(drive).get(), drive);
            created->setPowerState(true);
            return created;
        });
        const std::uint32_t handle = system.asPlc([&] { return system.kernel().getHandleOfAxis(axis).getValue(); });
        trace.axisCreated("D", handle);
        ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(*axis) == PlcState::Standstill; }, 10s))
            << "round " << round;
        system.asPlc([&] { axis->setPowerState(false); });
        // The poll sees Disabled as soon as the cycle's calculation gives the lock back; the
        // delete follows at once, often before that cycle's end.
        while (system.stateOf(*axis) != PlcState::Disabled) {
            std::this_thread::yield();
        }
        trace.axisDeleting(handle);
        system.asPlc([&] { system.kernel().deleteAxis(axis); });
        // Cycles without an axis, and so without rows, between one round's rows and the next's.
        system.runFor(3ms);
    }

    EXPECT_EQ(Host::plcTraceRowsLost(), 0u);
    const auto rows = SystemTest::writeAndReadPlcTrace("plc-trace-race").cyclesAndStatesOfD;

    // Each round's rows run on cycle by cycle; the last one of each shows the axis Disabled.
    int runs = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            ASSERT_LT(rows[i - 1].first, rows[i].first) << "a cycle's row twice, or out of order, at row " << i + 1;
        }
        if (i + 1 == rows.size() || rows[i + 1].first != rows[i].first + 1) {
            ++runs;
            EXPECT_EQ(rows[i].second, "Disabled") << "round " << runs << " ends at cycle " << rows[i].first;
        }
    }
    EXPECT_EQ(runs, Rounds);
}

} // namespace ZV_TEST_FILE_NAMESPACE
