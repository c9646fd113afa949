// The motion task's pass sees one bus state throughout: the axes ask it of the master's
// motion bus, their drives of the master; both answer from the state the pass began with,
// so an axis never treats the bus as operating while its drive refuses to operate it.

#include "MotionBus/BusIf.hpp"
#include "Sercos/Master/BusStateSnapshot.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using SystemTest::Phase;

TEST(PassBusState, TheMotionBusAnswersFromThePassSnapshotAsTheMasterDoes)
{
    SystemTest::SercosRingSystem system{SystemTest::driveLines(1)};
    ASSERT_TRUE(system.start());
    MotionBus::BusIf& bus = *system.master().getMotionBus();

    std::optional<Sercos::Master::BusStateSnapshot> pass;
    pass.emplace(system.master());
    // The master comes up to CP4 as another task sees it; on this task the pass goes on.
    bool reached = false;
    std::thread([&] { reached = system.reach(Phase::Cp4); }).join();
    ASSERT_TRUE(reached);
    EXPECT_FALSE(system.master().isBusCommunicationInOperational());
    EXPECT_FALSE(bus.isInOperationState()) << "the bus came up during the pass";

    pass.reset();
    EXPECT_TRUE(bus.isInOperationState());

    pass.emplace(system.master());
    system.master().setDesiredPhase(Phase::Nrt);
    EXPECT_TRUE(bus.isInOperationState());
    EXPECT_FALSE(bus.isAboutToEndOperation());
    pass.reset();
    EXPECT_TRUE(bus.isAboutToEndOperation() || !bus.isInOperationState());
}

} // namespace ZV_TEST_FILE_NAMESPACE
