// The phase task hands a drive its device-to-master connection control every time the bus
// comes up through CP2, while the motion task's pass over an axis reads the drive's error
// through that control. Here a second thread makes that pass as often as it can, the whole
// time the bus goes down to CP2 and back up to CP4. Built into the ThreadSanitizer program
// as well, which judges every value the two tasks share.

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"

#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "common/RuntimeLogDrain.hpp"
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using SystemTest::Phase;

// What the module logged, for a failure's message.
std::string runtimeLog()
{
    std::string text;
    for (const std::string& line : TestCommon::drainRuntimeLog()) {
        text += "\n  " + line;
    }
    return text;
}

TEST(DriveConnectionControlRace, AnAxisPassReadsTheDrivesErrorWhileThePhaseTaskHandsTheDriveItsConnectionAgain)
{
    SystemTest::SercosRingSystem system(SystemTest::driveLines(1));
    DeviceAPI::DeviceFacadeIf& devices = system.devices();
    const std::uint32_t handle = devices.createBusDriveAndReturnHandle();
    devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
    ASSERT_TRUE(system.start() && system.reach(Phase::Cp4)) << "the bus did not reach CP4:" << runtimeLog();
    const auto device = devices.getAxisSpecificDeviceByHandle(handle);
    auto* const drive = dynamic_cast<DeviceAPI::Drives::AxisSpecificDriveIf*>(device.get());
    ASSERT_NE(drive, nullptr);

    // As an axis's pass does: the drive's cyclic data held for the pass, its error read in it.
    // Some ten passes a cycle, each let go again at once, so that the cycle and the phase
    // task get the drive's lock as they do beside an axis.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> passes{0};
    std::thread motion([&] {
        while (!stop.load()) {
            const bool open = drive->beginCyclicPass();
            (void)drive->getError();
            if (open) {
                drive->endCyclicPass();
            }
            ++passes;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    constexpr int Rounds = 2;
    int rounds = 0;
    for (; rounds < Rounds; ++rounds) {
        if (!system.reach(Phase::Cp2) || !system.reach(Phase::Cp4)) {
            break;
        }
    }
    const std::uint64_t passesDuringPhaseChanges = passes.load();
    stop = true;
    motion.join();
    ASSERT_EQ(rounds, Rounds) << "the bus did not come back to CP4:" << runtimeLog();
    EXPECT_GT(passesDuringPhaseChanges, 0u);
    // The control handed over anew checks the drive's telegrams again: no error once the
    // drive's data come in.
    EXPECT_TRUE(system.waitInRingTime([&] { return !drive->getError(); }, std::chrono::seconds(5)))
        << "the drive reports an error after the bus came back";
}

} // namespace ZV_TEST_FILE_NAMESPACE
