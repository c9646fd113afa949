#include "RefValueChain/KernelFacadeDriver.hpp"
#include "Util/Trace.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

// Fixed seeds and bounded work, so that the run takes a few seconds under the
// sanitizers; ZV_KERNEL_DRIVER_SEEDS and ZV_KERNEL_DRIVER_STEPS make it as long as wanted.
TEST(KernelFacadeDriver, SurvivesRandomPlcCallsWithEveryInvariantHolding)
{
    // ZV_TRACE shows the kernel's own trace of a run, for example "7=debug,8=debug".
    if (const char* const trace = std::getenv("ZV_TRACE")) {
        Util::Trace::configure(trace);
    }
    const KernelDriver::DriverSettings settings =
        KernelDriver::DriverSettings::fromEnvironment(KernelDriver::DriverSettings{1, 32, 500});
    std::map<std::string, std::uint32_t> actions;
    std::map<int, std::uint32_t> results;
    std::uint32_t groupsInError = 0;
    std::uint32_t groupsRunningAfterAnError = 0;
    std::uint32_t gearInsFromRest[2] = {0, 0};
    for (std::uint32_t seed = settings.firstSeed; seed < settings.firstSeed + settings.seeds; ++seed) {
        KernelDriver::KernelFacadeDriver driver(seed);
        driver.run(settings.steps);
        for (const auto& [name, count] : driver.actionCounts()) {
            actions[name] += count;
        }
        for (const auto& [code, count] : driver.resultCounts()) {
            results[code] += count;
        }
        groupsInError += driver.groupsSeenInError();
        groupsRunningAfterAnError += driver.groupsSeenRunningAfterAnError();
        gearInsFromRest[0] += driver.gearInsFromRestJudged(true);
        gearInsFromRest[1] += driver.gearInsFromRestJudged(false);
        if (HasFailure()) {
            return;
        }
    }
    if (std::getenv("ZV_KERNEL_DRIVER_HISTORY") != nullptr) {
        for (const auto& [name, count] : actions) {
            std::cout << name << ": " << count << '\n';
        }
        for (const auto& [code, count] : results) {
            std::cout << "result " << code << ": " << count << '\n';
        }
        std::cout << "groups seen in error: " << groupsInError << ", running again after it: "
                  << groupsRunningAfterAnError << '\n';
        std::cout << "gear-ins from rest judged, master created first: " << gearInsFromRest[0]
                  << ", slave created first: " << gearInsFromRest[1] << '\n';
    }
    // Halts failed on a group's slave, and groups ran again after it: the invariant that a
    // running group shows no error had an old error to catch.
    EXPECT_GT(groupsInError, 0u);
    EXPECT_GT(groupsRunningAfterAnError, 0u);
    // Gear-ins from rest in the cycle their master starts were judged in both orders of
    // calculation.
    EXPECT_GT(gearInsFromRest[0], 0u);
    EXPECT_GT(gearInsFromRest[1], 0u);
    // Every action of the table ran.
    for (const KernelDriver::KernelFacadeDriver::Action& action : KernelDriver::KernelFacadeDriver::actions()) {
        EXPECT_GT(actions[action.name], 0u) << action.name;
    }
}

// The PLC's worst day on two threads: one PLC task makes the calls while the motion task
// runs its cycles beside it without a pause. Run under ThreadSanitizer (the tsan preset,
// scripts/test) it shows every value the two share that is not under its lock.
TEST(KernelFacadeDriverConcurrent, SurvivesAPlcTaskBesideTheMotionTask)
{
    const KernelDriver::DriverSettings settings =
        KernelDriver::DriverSettings::fromEnvironment(KernelDriver::DriverSettings{101, 6, 400});
    for (std::uint32_t seed = settings.firstSeed; seed < settings.firstSeed + settings.seeds; ++seed) {
        KernelDriver::KernelFacadeDriver driver(seed);
        driver.runConcurrently(settings.steps);
        if (HasFailure()) {
            return;
        }
    }
}

// Two PLC tasks start, halt and reset one group and make its slave channels again while
// the motion task moves the group's slaves: no lock of a group and of an axis is ever
// taken in one order on one task and in the other order on another.
TEST(KernelFacadeDriverConcurrent, TwoPlcTasksStartHaltAndResetAGroupWhoseSlavesMove)
{
    const KernelDriver::DriverSettings settings =
        KernelDriver::DriverSettings::fromEnvironment(KernelDriver::DriverSettings{201, 2, 300});
    for (std::uint32_t seed = settings.firstSeed; seed < settings.firstSeed + settings.seeds; ++seed) {
        KernelDriver::KernelFacadeDriver driver(seed);
        driver.runGroupFromTwoPlcTasks(settings.steps);
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
