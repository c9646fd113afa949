// A phase-up on a host that starves the motion task: the master times a slave's answers out
// by the clock, as it may where nothing holds its cycle up, so a ring that runs a handful of
// cycles a second fails the phase-up with slaves that answer within their cycles. The tests'
// phase-up tells that from a fault by the ring's pace: it tries again what the host starved,
// and reports at once what fails at the ring's pace.

#include "Util/TraceCapture.hpp"
#include "system/RingHoldUp.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;

TEST(PhaseUpOnAStarvedHost, APhaseUpTheHostStarvedIntoTheErrorPhaseIsTriedAgainOnceTheRingKeepsPace)
{
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    SystemTest::SercosRingSystem system(SystemTest::driveLines(1));
    ASSERT_TRUE(system.start());
    // A few cycles a second until the master gives up on a slave: until the phase-up asks the
    // bus down to try again. (The error phase itself may pass between two looks of a starved
    // hold-up thread.)
    std::atomic<bool> askedDown{false};
    SystemTest::RingHoldUp holdUp(system.ring(), 250ms, 1ms, [&askedDown] { return askedDown.load(); });
    const bool reached = system.reachUntil(
        Phase::Cp4, 60s,
        [&system] {
            return system.master().getActualPhase() == Phase::Cp4 && system.master().isBusCommunicationInOperational();
        },
        [&system, &askedDown](Phase::Type phase) {
            askedDown = askedDown.load() || phase == Phase::Nrt;
            system.master().setDesiredPhase(phase);
        });
    EXPECT_TRUE(reached) << system.reachNote();
    ASSERT_TRUE(holdUp.done()) << "the starved phase-up did not fail: the test shows nothing";
    ASSERT_FALSE(system.failedAttempts().empty());
    EXPECT_TRUE(system.failedAttempts().front().errorPhase) << system.reachNote();
    EXPECT_TRUE(system.failedAttempts().front().starved) << system.reachNote();
    EXPECT_GT(trace.count("ServiceChannel::wait timeOut"), 0u) << "the master timed no slave out";
}

// A Tx RAM of one byte holds none of the ring's telegrams: the master goes into its error
// phase on the way to CP3, however fast the host. Only an attempt the host starved is tried
// again.
TEST(PhaseUpOnAStarvedHost, APhaseUpThatFailsAtTheRingsPaceIsNotTriedAgain)
{
    SystemTest::SercosRingSystem system(SystemTest::driveLines(1), FacadeController::defaultBuilders(),
                                        "ring cycle=1ms clock=master txram=1");
    ASSERT_TRUE(system.start());
    EXPECT_FALSE(system.reach(Phase::Cp4));
    EXPECT_EQ(system.master().getActualPhase(), Phase::Error);
    const auto& attempts = system.failedAttempts();
    ASSERT_FALSE(attempts.empty());
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_TRUE(attempts[i].errorPhase) << system.reachNote();
        EXPECT_TRUE(i + 1 == attempts.size() || attempts[i].starved) << "attempt " << i + 1 << " tried again: "
                                                                     << system.reachNote();
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
