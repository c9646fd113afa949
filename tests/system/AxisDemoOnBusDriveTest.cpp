// The host's axis demo on a bus drive of the simulated ring: the drive is made ready while
// the bus is down, the demo's axis moves it once the bus is in CP4, and its trace shows
// the drive's actual position and the following error cycle by cycle.

#include "AxisDemo.hpp"
#include "DemoRingWireTime.hpp"

#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "DeviceAPI/Scaler.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "SercosSim/Fault.hpp"
#include "system/PowerOffHoldUp.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using SystemTest::Phase;

using namespace std::chrono_literals;

struct TraceRow {
    std::uint64_t cycle = 0;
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

// Called once the demo's drive is made ready, before the motion task starts: a test's listeners
// of the motion cycle register there.
using BeforeStart = std::function<void(SystemTest::SercosRingSystem&, std::uint32_t driveHandle)>;

// The demo as zv-host runs it with --bus-drive, on a ring of the given slave lines.
DemoRun runOnBusDrive(const std::string& slaveLines, const Host::AxisDemoOptions& move,
                      const BeforeStart& beforeStart = {})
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
    if (beforeStart) {
        beforeStart(system, Host::axisDemoBusDriveHandle());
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
        run.rows.push_back(TraceRow{std::stoull(cells[0]), cells[5], std::stod(cells[2]), std::stod(cells[7]),
                                    std::stod(cells[8])});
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

// A loaded host holds the motion task between its calculation and its end event, where the
// demo's watcher takes its trace row: in the cycle that powered the axis off, the demo's PLC
// side may find the axis Disabled before that cycle's row is taken. The demo waits for the
// power-off as its trace sees it: the trace holds every row up to that cycle's, Disabled, and
// ends there; the states line ends with Disabled.
TEST(AxisDemoOnBusDrive, APowerOffCycleHeldBeforeItsEndKeepsItsDisabledRowInTheTrace)
{
    // Until the demo has deleted the axis; a demo that waits for the row waits out the hold.
    SystemTest::PowerOffHoldUp holdUp(1000ms);
    const DemoRun run =
        runOnBusDrive(SystemTest::driveLines(2), shortMove(), [&](SystemTest::SercosRingSystem& system, std::uint32_t drive) {
            holdUp.watch(system.module());
            holdUp.follow(drive);
        });
    ASSERT_TRUE(holdUp.held()) << "no power-off was held: the test shows nothing";
    EXPECT_EQ(run.result, 0) << run.output;
    EXPECT_NE(run.output.find("PLCopen states: Disabled -> Standstill -> DiscreteMotion -> Standstill -> Disabled\n"),
              std::string::npos)
        << run.output;
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.rows.back().cycle, holdUp.heldCycle()) << "the trace does not end with the power-off's cycle";
    EXPECT_EQ(run.rows.back().axisState, "Disabled");
    for (std::size_t i = 1; i < run.rows.size(); ++i) {
        EXPECT_EQ(run.rows[i].cycle, run.rows[i - 1].cycle + 1) << "a row for every cycle, at row " << i + 1;
    }
    const auto moving = std::find_if(run.rows.begin(), run.rows.end(),
                                     [](const TraceRow& row) { return row.axisState == "DiscreteMotion"; });
    EXPECT_EQ(std::count_if(moving, run.rows.end(), [](const TraceRow& row) { return row.axisState == "Disabled"; }), 1)
        << "rows up to the first Disabled one after the move, and no more";
}

using AfterRead = RTMotionProcess::Event_RealTimeMotionCycleAfterRead;
using CycleEnd = RTMotionProcess::Event_RealTimeMotionCycleEnd;

// Faults the demo's drive once the move has brought it to its target, and keeps the demo's PLC
// side from the kernel until the axis is in its error stop, as a loaded host that runs a PLC
// task late keeps it: from the first cycle whose position command has left the start, the
// motion task keeps the kernel's lock (recursive: the cycle's own calculation takes it again)
// up to the end of the cycle that read the drive's error. So the demo finds the move done and
// the axis in its error stop at once, whatever its own pace.
class FaultAtTheTarget : public Util::EventDispatcher<AfterRead>::Listener,
                         public Util::EventDispatcher<CycleEnd>::Listener {
public:
    void watch(SystemTest::SercosRingSystem& system, std::uint32_t drive)
    {
        system_ = &system;
        drive_ = drive;
        system.cycleEvents().afterRead.registerForEvent(*this, 100);
        system.cycleEvents().end.registerForEvent(*this, 50);
    }
    bool faulted() const { return faulted_.load(); }
    // The lock was given back once the drive's error was read, not by the cap.
    bool releasedOnTheError() const { return releasedOnTheError_.load(); }

    void onEvent(AfterRead& /*event*/, Util::EventDispatcher<AfterRead>& /*dispatcher*/) override
    {
        if (holding_ || released_) {
            return;
        }
        DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> device = deviceNow();
        const auto* drive = dynamic_cast<const DeviceAPI::Drives::AxisSpecificDriveIf*>(device.get());
        if (drive == nullptr || drive->readPositionCommandValue() == 0) {
            return;
        }
        try {
            system_->kernel().setUserTaskToRtpInteractionLock();
            holding_ = true;
        } catch (const std::exception&) {
            released_ = true;
        }
    }

    void onEvent(CycleEnd& /*event*/, Util::EventDispatcher<CycleEnd>& /*dispatcher*/) override
    {
        if (!holding_) {
            return;
        }
        DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> device = deviceNow();
        const auto* drive = dynamic_cast<const DeviceAPI::Drives::AxisSpecificDriveIf*>(device.get());
        if (drive != nullptr && !faulted_.load()) {
            // Standing on its last command for a while: the move is over.
            const std::int32_t command = drive->readPositionCommandValue();
            standing_ = command == lastCommand_ ? standing_ + 1 : 0;
            lastCommand_ = command;
            if (standing_ >= 10 && drive->readPositionFeedbackValue() == command) {
                SercosSim::Fault error;
                error.kind = SercosSim::FaultKind::driveError;
                error.cycles = 0;
                system_->ring().injectFaultFromNextCycle(0, error);
                faulted_.store(true);
            }
        } else if (drive != nullptr && drive->getError()) {
            releasedOnTheError_.store(true);
            release();
            return;
        }
        if (++heldCycles_ >= MostCyclesHeld) {
            release();
        }
    }

private:
    static constexpr std::uint32_t MostCyclesHeld = 3000;

    DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> deviceNow() const
    {
        try {
            return system_->devices().getAxisSpecificDeviceByHandle(drive_);
        } catch (const std::exception&) {
            return {};
        }
    }
    void release()
    {
        holding_ = false;
        released_ = true;
        try {
            system_->kernel().resetUserTaskToRtpInteractionLock();
        } catch (const std::exception&) {
        }
    }

    SystemTest::SercosRingSystem* system_ = nullptr;
    std::uint32_t drive_ = 0;
    bool holding_ = false;
    bool released_ = false;
    std::int32_t lastCommand_ = 0;
    std::uint32_t standing_ = 0;
    std::uint32_t heldCycles_ = 0;
    std::atomic<bool> faulted_{false};
    std::atomic<bool> releasedOnTheError_{false};
};

// An axis in its error stop stays there when it is powered off: the demo's power-off fails,
// though its move was done at its target and the drive arrived there. The demo says so and
// ends with 1.
TEST(AxisDemoOnBusDrive, AnAxisThatDoesNotPowerOffEndsTheDemoWith1)
{
    FaultAtTheTarget fault;
    // A whole number of the drive's increments (4096): the drive stands exactly on it, and so
    // does the axis that takes the drive's position in its error stop.
    Host::AxisDemoOptions move = shortMove();
    move.target = 11.25;
    const DemoRun run =
        runOnBusDrive(SystemTest::driveLines(2), move, [&](SystemTest::SercosRingSystem& system, std::uint32_t drive) {
            fault.watch(system, drive);
        });
    ASSERT_TRUE(fault.faulted() && fault.releasedOnTheError()) << "the drive did not fault at its target: the test shows nothing";
    EXPECT_EQ(run.result, 1) << run.output;
    EXPECT_NE(run.output.find("job done after "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(", within 0.00274658 of the final position after "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("zv-host: the axis did not power off: it stays in ErrorStop (axis error 35 (drive error))\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("PLCopen states: Disabled -> Standstill -> DiscreteMotion -> Standstill -> ErrorStop\n"),
              std::string::npos)
        << run.output;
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
