#include "system/BusDriver.hpp"

#include "Util/Trace.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

// One driver a seed of the defaults (or of the environment's settings), each running what
// run asks of it, until one fails.
template <typename Run>
void runEachSeedUntilAFailure(const SystemTest::BusDriverSettings& defaults, Run run)
{
    const SystemTest::BusDriverSettings settings = SystemTest::BusDriverSettings::fromEnvironment(defaults);
    for (std::uint32_t seed = settings.firstSeed; seed < settings.firstSeed + settings.seeds; ++seed) {
        SystemTest::BusDriver driver(seed);
        run(driver, settings.steps);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

void runSeeds(const SystemTest::BusDriverSettings& settings, bool withReaderTask)
{
    // ZV_TRACE shows the module's own trace of a run, for example "3=debug,4=debug".
    if (const char* const trace = std::getenv("ZV_TRACE")) {
        Util::Trace::configure(trace);
    }
    std::map<std::string, std::uint32_t> actions;
    std::map<std::int32_t, std::uint32_t> results;
    std::uint64_t cyclesWatched = 0;
    for (std::uint32_t seed = settings.firstSeed; seed < settings.firstSeed + settings.seeds; ++seed) {
        SystemTest::BusDriver driver(seed);
        if (withReaderTask) {
            driver.runWithReaderTask(settings.steps);
        } else {
            driver.run(settings.steps);
        }
        for (const auto& [name, count] : driver.actionCounts()) {
            actions[name] += count;
        }
        for (const auto& [code, count] : driver.resultCounts()) {
            results[code] += count;
        }
        cyclesWatched += driver.cyclesWatched();
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(cyclesWatched, 0u) << "no cycle in operation was watched for allocations";
    if (std::getenv("ZV_BUS_DRIVER_HISTORY") != nullptr) {
        for (const auto& [name, count] : actions) {
            std::cout << name << ": " << count << '\n';
        }
        for (const auto& [code, count] : results) {
            std::cout << "result " << code << ": " << count << '\n';
        }
        std::cout << "cycles in operation watched for allocations: " << cyclesWatched << '\n';
    }
}

// Fixed seeds and bounded work, split in two so that the shards of the test program run
// them side by side; ZV_BUS_DRIVER_SEEDS and ZV_BUS_DRIVER_STEPS make a run as long as
// wanted (ZV_BUS_DRIVER_FIRST_SEED picks the first seed, for the first test only).
TEST(BusDriver, SurvivesRandomPlcCallsAndRingFaultsWithEveryInvariantHolding)
{
    runSeeds(SystemTest::BusDriverSettings::fromEnvironment(SystemTest::BusDriverSettings{1, 2, 60}), false);
}

TEST(BusDriver, SurvivesFurtherSeeds)
{
    if (std::getenv("ZV_BUS_DRIVER_SEEDS") != nullptr) {
        GTEST_SKIP() << "a run of its own length is the first test's";
    }
    // Seeds whose draws reach the bus in operation: the allocation check is not left empty.
    runSeeds(SystemTest::BusDriverSettings{5, 2, 60}, false);
}

// A second PLC task reads device and bus states while the first one works and the motion
// task writes them. Run under ThreadSanitizer (the tsan preset, scripts/test) it shows
// every value the tasks share that is neither atomic nor guarded.
TEST(BusDriverConcurrent, APlcTaskReadsWhatTheMotionTaskWrites)
{
    runSeeds(SystemTest::BusDriverSettings::fromEnvironment(SystemTest::BusDriverSettings{101, 2, 40}), true);
}

// A PLC task that polls its devices every cycle (lookups, states, positions, IP addresses,
// non-blocking service-channel reads, entries of the bus parameter list) never keeps the
// bus from coming back: after every silent slave at CP4 and every phase request below NRT
// it is at CP4 again, with the same devices on the same slaves. Each drive has an axis,
// whose pass reads the drive in every cycle while the phase task binds the drive again.
// Every third seed has the safety set-up: its reads of the controller and of the station
// walk the safe cross communication that each fall below CP2 removes and each phase-up
// builds again. Among the others, every third has a station without an IP profile, which
// its device goes without.
TEST(BusDriverConcurrent, APollingPlcTaskNeverKeepsTheBusFromComingBack)
{
    runEachSeedUntilAFailure(SystemTest::BusDriverSettings{304, 3, 4}, [](SystemTest::BusDriver& driver, std::uint32_t steps) {
        driver.runFaultRecoveriesBesideAPollingTask(steps);
    });
}

// An axis deleted from one PLC task while another marks its drive for deletion and the
// motion task, the bus offline, deletes the drive: the axis undoes what it set on the drive
// before it lets the drive go, never after; and a movement monitor of the axis read meanwhile
// never reaches the drive once it is deleted.
TEST(BusDriverConcurrent, AnAxisDeletedWhileTheMotionTaskDeletesItsDriveNeverTouchesTheDriveAfterLettingItGo)
{
    runEachSeedUntilAFailure(SystemTest::BusDriverSettings{401, 2, 200}, [](SystemTest::BusDriver& driver, std::uint32_t steps) {
        driver.runAxisDeletionsBesideDriveSweeps(steps);
    });
}

// Drives made by one PLC task while another takes the bus up to CP4 and down again: a
// creation refused while the bus enters CP2 leaves nothing of the half-made drive among the
// bus's connections, which the phase task goes on to put into the hardware.
TEST(BusDriverConcurrent, ADriveRefusedHalfwayWhileTheBusComesUpLeavesNothingBehindAmongTheConnections)
{
    runEachSeedUntilAFailure(SystemTest::BusDriverSettings{601, 1, 2}, [](SystemTest::BusDriver& driver, std::uint32_t steps) {
        driver.runDriveCreationsBesidePhaseChanges(steps);
    });
}

} // namespace ZV_TEST_FILE_NAMESPACE
