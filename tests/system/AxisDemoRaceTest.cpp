// The host's axis demo plays a PLC task beside the motion task: it changes and reads the axis
// and its job while the demo's watcher reads them at the end of every motion cycle, on the
// motion task. Both do it under the kernel's lock, as the externals do. Built into the
// ThreadSanitizer program as well.

#include "AxisDemo.hpp"

#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include <unistd.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using SystemTest::Phase;

TEST(AxisDemoRace, TheCycleWatcherTracesTheAxisOnABusDriveWhileTheDemoMovesIt)
{
    Host::AxisDemoOptions options;
    options.busDrive = true;
    options.target = 5.0;
    options.velocity = 100.0;
    options.acceleration = 1000.0;
    options.deceleration = 1000.0;
    options.jerk = 0.0;
    // One file a process: ctest runs the shards of this program side by side.
    options.traceFile = ::testing::TempDir() + "axis-demo-race-" + std::to_string(::getpid()) + ".csv";
    SystemTest::SercosRingSystem system(SystemTest::driveLines(1));
    std::ostringstream out;
    std::ostringstream err;
    // As zv-host does: the watcher before the motion task runs, the drive before CP2.
    Host::watchAxisDemo(system.module(), options);
    ASSERT_TRUE(Host::prepareAxisDemo(system.module(), options, err)) << err.str();
    ASSERT_TRUE(system.start() && system.reach(Phase::Cp4)) << "the bus did not reach CP4";

    const int result = Host::runAxisDemo(system.module(), options, out, err);
    std::remove(options.traceFile.c_str());
    EXPECT_EQ(result, 0) << out.str() << err.str();
    EXPECT_NE(out.str().find("Standstill"), std::string::npos) << out.str();
}

} // namespace ZV_TEST_FILE_NAMESPACE
