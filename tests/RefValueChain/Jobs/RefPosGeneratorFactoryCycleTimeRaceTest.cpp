// The kernel's cycle time is taken over by the bus's phase task when the bus enters CP3,
// while the motion task already runs and PLC tasks build jobs for it: each of them reads the
// cycle time from the generator factory. Built into the ThreadSanitizer program as well.

#include "RefValueChain/Jobs/RefPosGeneratorFactory.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryTestSupport.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeMotionCycle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

TEST(RefPosGeneratorFactoryCycleTimeRace, AReaderSeesAWholeCycleTimeWhileThePhaseTaskTakesANewOneOver)
{
    FactoryTest::FactoryWithCollaborators kernel;
    RefValueChain::RefPosGeneratorFactory& factory = kernel.factory;
    Fakes::FakeMotionCycle cycle;
    factory.setMotionCycle(&cycle);

    // Each side a couple of thousand times: enough for the two to overlap on any machine.
    constexpr int Rounds = 2000;
    std::atomic<bool> go{false};
    std::atomic<int> foreign{0};
    std::thread reader([&] {
        while (!go.load()) {
            std::this_thread::yield();
        }
        for (int i = 0; i < Rounds; ++i) {
            const double seconds = factory.getCurrentCycleTime();
            const std::uint32_t nanoseconds = factory.getCurrentCycleTimeInNanoseconds();
            if (seconds != 0.001 && seconds != 0.00025 && seconds != 0.002) {
                ++foreign;
            }
            if (nanoseconds != 0 && nanoseconds != 250000 && nanoseconds != 2000000) {
                ++foreign;
            }
        }
    });
    go.store(true);
    for (int i = 0; i < Rounds; ++i) {
        cycle.cycleTimeNs = i % 2 == 0 ? 250000 : 2000000;
        factory.updateCycleTime();
    }
    reader.join();
    EXPECT_EQ(foreign.load(), 0) << "only the default and the times the phase task took over";
    EXPECT_DOUBLE_EQ(factory.getCurrentCycleTime(), 0.002);
    EXPECT_EQ(factory.getCurrentCycleTimeInNanoseconds(), 2000000u);
}

} // namespace ZV_TEST_FILE_NAMESPACE
