// The host's axis demo on a bus drive of the simulated ring: the drive is made ready while
// the bus is down, the demo's axis moves it once the bus is in CP4, and its trace shows
// the drive's actual position and the following error cycle by cycle.

#include "AxisDemo.hpp"
#include "DemoRingWireTime.hpp"

#include "DeviceAPI/Scaler.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using SystemTest::Phase;

struct TraceRow {
    std::string axisState;
    double position = 0.0;
    double actualPosition = 0.0;
    double followingError = 0.0;
};

struct DemoRun {
    int result = -1;
    std::string output;
    std::string header;
    std::vector<TraceRow> rows;
    // When the telegrams the master laid out in CP2 end in the cycle.
    std::uint32_t telegramEndNs = 0;
};

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> cells;
    std::istringstream text(line);
    for (std::string cell; std::getline(text, cell, ',');) {
        cells.push_back(cell);
    }
    return cells;
}

// The demo as zv-host runs it with --bus-drive, on a ring of the given slave lines.
DemoRun runOnBusDrive(const std::string& slaveLines, const Host::AxisDemoOptions& move)
{
    DemoRun run;
    Host::AxisDemoOptions options = move;
    options.busDrive = true;
    // One file a process: ctest runs the shards of this program side by side.
    options.traceFile = ::testing::TempDir() + "axis-demo-bus-drive-" + std::to_string(::getpid()) + ".csv";
    SystemTest::SercosRingSystem system(slaveLines);
    std::ostringstream out;
    std::ostringstream err;
    // As zv-host does: the watcher before the motion task runs, the drive before CP2.
    Host::watchAxisDemo(system.module(), options);
    if (!Host::prepareAxisDemo(system.module(), options, err)) {
        ADD_FAILURE() << err.str();
        return run;
    }
    if (!system.start() || !system.reach(Phase::Cp4)) {
        ADD_FAILURE() << "the bus did not reach CP4";
        return run;
    }
    run.result = Host::runAxisDemo(system.module(), options, out, err);
    run.output = out.str() + err.str();
    run.telegramEndNs = system.ring().telegramEndTime();
    std::ifstream trace(options.traceFile);
    std::getline(trace, run.header);
    for (std::string line; std::getline(trace, line);) {
        const std::vector<std::string> cells = split(line);
        if (cells.size() != 9) {
            ADD_FAILURE() << "a trace row without its nine cells: " << line;
            break;
        }
        run.rows.push_back(TraceRow{cells[5], std::stod(cells[2]), std::stod(cells[7]), std::stod(cells[8])});
    }
    std::remove(options.traceFile.c_str());
    return run;
}

Host::AxisDemoOptions shortMove()
{
    Host::AxisDemoOptions move;
    move.target = 10.0;
    move.velocity = 50.0;
    move.acceleration = 500.0;
    move.deceleration = 500.0;
    move.jerk = 0.0;
    return move;
}

// The trace rows before the axis first stood powered: the drive's enable delay among them.
std::size_t rowsUntilStandstill(const DemoRun& run)
{
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        if (run.rows[i].axisState == "Standstill") {
            return i;
        }
    }
    return run.rows.size();
}

TEST(AxisDemoOnBusDrive, TheDriveFollowsTheMoveWithinOneCycleOfTravel)
{
    const Host::AxisDemoOptions move = shortMove();
    const DemoRun run = runOnBusDrive(SystemTest::driveLines(2), move);
    ASSERT_EQ(run.result, 0) << run.output;
    EXPECT_NE(run.output.find("on the bus drive at topological address 1"), std::string::npos) << run.output;
    EXPECT_EQ(run.header, "cycle,time,position,velocity,acceleration,axis state,job state,actual position,"
                          "following error");
    ASSERT_FALSE(run.rows.empty());

    // In position mode the plant takes the command of one cycle as its position in the
    // next, in whole increments of the drive's scaling: the axis can lag by no more than the
    // travel of its cycle.
    const double increment = DeviceAPI::Scaler::DefaultPositionResolution / DeviceAPI::Scaler::DefaultIncrementResolution;
    double largest = 0.0;
    bool moved = false;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const TraceRow& row = run.rows[i];
        EXPECT_NEAR(row.followingError, row.position - row.actualPosition, 1e-9);
        if (i > 0) {
            const double travel = std::fabs(row.position - run.rows[i - 1].position);
            EXPECT_LE(std::fabs(row.followingError), travel + 2.0 * increment) << "row " << i + 1;
        }
        largest = std::max(largest, std::fabs(row.followingError));
        moved = moved || row.actualPosition > move.target / 2;
    }
    EXPECT_TRUE(moved) << "the drive's feedback never left its start";
    EXPECT_GT(largest, move.velocity * 0.001 / 2) << "a drive that follows without lag is not on the bus";
    EXPECT_NEAR(run.rows.back().actualPosition, move.target, 2.0 * increment);
    // The host refuses a ring whose telegrams would not fit before it starts one: it takes
    // the drive's cyclic data for what the master laid out for it.
    EXPECT_EQ(run.telegramEndNs, Host::demoRingWireNs(2, true));
}

// The last trace row before the axis is Disabled after its move.
const TraceRow* lastRowBeforePowerOff(const DemoRun& run)
{
    bool moved = false;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        moved = moved || run.rows[i].axisState == "DiscreteMotion";
        if (moved && run.rows[i].axisState == "Disabled") {
            return i > 0 ? &run.rows[i - 1] : nullptr;
        }
    }
    return nullptr;
}

// A drive whose position loop lags its set-points (kv 20/s: a following error of 0.05 s of
// travel that decays with 50 ms) has not arrived when the move's set-points have: the demo
// powers it off only once it stands within one increment of the final position, and says
// where it stands. One that would take seconds more is powered off after the demo's wait,
// which it reports as a failure.
TEST(AxisDemoOnBusDrive, TheAxisIsPoweredOffOnlyOnceTheDrivesActualPositionIsWithinItsWindow)
{
    const double increment = DeviceAPI::Scaler::DefaultPositionResolution / DeviceAPI::Scaler::DefaultIncrementResolution;
    const Host::AxisDemoOptions move = shortMove();

    const DemoRun lagging = runOnBusDrive("drive address=1 kv=20\ndrive address=2\n", move);
    ASSERT_EQ(lagging.result, 0) << lagging.output;
    EXPECT_NE(lagging.output.find("final position 10\nactual position "), std::string::npos) << lagging.output;
    EXPECT_NE(lagging.output.find(", within 0.00274658 of the final position after "), std::string::npos)
        << lagging.output;
    const TraceRow* last = lastRowBeforePowerOff(lagging);
    ASSERT_NE(last, nullptr);
    EXPECT_LE(std::fabs(last->actualPosition - move.target), increment);
    // It lagged: the move's set-points were at the target well before the drive.
    const auto setPointThere = std::find_if(lagging.rows.begin(), lagging.rows.end(),
                                            [&](const TraceRow& row) { return row.position == move.target; });
    const auto driveThere = std::find_if(lagging.rows.begin(), lagging.rows.end(), [&](const TraceRow& row) {
        return std::fabs(row.actualPosition - move.target) <= increment;
    });
    EXPECT_GT(driveThere - setPointThere, 20) << "the drive did not lag: the test shows nothing";

    const DemoRun slow = runOnBusDrive("drive address=1 kv=0.2\ndrive address=2\n", move);
    EXPECT_EQ(slow.result, 1) << slow.output;
    EXPECT_NE(slow.output.find(", not within 0.00274658 of the final position after "), std::string::npos)
        << slow.output;
    EXPECT_NE(slow.output.find("the drive did not arrive within 0.00274658 of the final position in 2 s"),
              std::string::npos)
        << slow.output;
}

TEST(AxisDemoOnBusDrive, AChangedPlantOfTheFirstDriveChangesTheTrace)
{
    const Host::AxisDemoOptions move = shortMove();
    const DemoRun quick = runOnBusDrive("drive address=1 enabledelay=2\ndrive address=2 enabledelay=2\n", move);
    // The demo's drive is the ring's first one: only its plant matters.
    const DemoRun slow = runOnBusDrive("drive address=1 enabledelay=60\ndrive address=2 enabledelay=2\n", move);
    ASSERT_EQ(quick.result, 0) << quick.output;
    ASSERT_EQ(slow.result, 0) << slow.output;
    const std::size_t quickPowerUp = rowsUntilStandstill(quick);
    const std::size_t slowPowerUp = rowsUntilStandstill(slow);
    EXPECT_GE(slowPowerUp, quickPowerUp + 50) << "the enable delay of 60 cycles did not show in the trace";
    EXPECT_LT(slowPowerUp, quickPowerUp + 70);
}

} // namespace ZV_TEST_FILE_NAMESPACE
