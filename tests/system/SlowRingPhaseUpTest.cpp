// A ring of 65 ms cycles brought up by the phase control: on entering CP3 every slave
// resets its class 1 diagnosis, and a reset takes a few dozen of those cycles. Every reset is
// carried out, none times out, and the slaves' resets run in the same cycles: four slaves
// stay in CP3 about as many cycles as one. A slave's IP settings are activated there too.

#include "Sercos/IpAddress.hpp"
#include "Sercos/Master/ProcedureCommandManager.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveNrt.hpp"
#include "Util/TraceCapture.hpp"
#include "system/RingPace.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;

struct PhaseUp {
    bool reached = false;
    // The ring's cycles from its switch to CP3 to its switch to CP4.
    std::uint64_t cyclesInCp3 = 0;
    std::vector<std::uint32_t> resetsInCp2;
    std::vector<std::uint32_t> resetsInCp3;
    // The master's waits that timed out, and whether the host starved the ring meanwhile (see
    // RingPace): the master's time-outs other than its service channel's count the clock.
    std::size_t timeouts = 0;
    std::size_t resetFailures = 0;
    bool starved = false;
};

int ringPhase(SercosSim::Ring& ring)
{
    const SercosSim::Ring::Lock held = ring.lock();
    return ring.phase(held);
}

PhaseUp upToCp4Once(int drives)
{
    PhaseUp seen;
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    SystemTest::SercosRingSystem system(SystemTest::driveLines(drives), FacadeController::defaultBuilders(),
                                        "ring cycle=65ms clock=master");
    // The master's service channel calls time out in the ring's time.
    const TestCommon::ServiceChannelWaitsInRingTime ringTime(system.ring());
    if (!system.start()) {
        return seen;
    }
    SercosSim::Ring& ring = system.ring();
    SystemTest::RingPace pace(ring);
    system.master().setDesiredPhase(Phase::Cp4);
    std::uint64_t cp3 = 0;
    bool inCp3 = false;
    (void)system.waitInRingTime(
        [&] {
            pace.sample();
            const int phase = ringPhase(ring);
            if (phase == 3 && !inCp3) {
                inCp3 = true;
                cp3 = ring.cycle();
            }
            if (phase == 4) {
                seen.cyclesInCp3 = ring.cycle() - cp3;
                return true;
            }
            return system.master().getActualPhase() == Phase::Error;
        },
        60s);
    seen.reached = inCp3 && system.reach(Phase::Cp4, 30s);
    seen.timeouts = trace.count("ServiceChannel::wait timeOut");
    seen.resetFailures = trace.count("Could not reset Diagnosis");
    seen.starved = pace.starved();
    const SercosSim::Ring::Lock held = ring.lock();
    for (int i = 0; i < drives; ++i) {
        seen.resetsInCp2.push_back(ring.slave(static_cast<std::size_t>(i)).class1ResetsIn(2));
        seen.resetsInCp3.push_back(ring.slave(static_cast<std::size_t>(i)).class1ResetsIn(3));
    }
    return seen;
}

// As upToCp4Once, again where a wait of the master timed out on a host that starved the
// ring, three times at most.
PhaseUp upToCp4(int drives)
{
    PhaseUp seen;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || (seen.timeouts > 0 && seen.starved)); ++attempt) {
        seen = upToCp4Once(drives);
    }
    return seen;
}

TEST(SlowRingPhaseUp, EverySlaveResetsItsDiagnosisInCp3AndFourStayThereAboutAsLongAsOne)
{
    const PhaseUp one = upToCp4(1);
    const PhaseUp four = upToCp4(4);
    ASSERT_TRUE(one.reached);
    ASSERT_TRUE(four.reached);

    EXPECT_EQ(one.timeouts + four.timeouts, 0u);
    EXPECT_EQ(one.resetFailures + four.resetFailures, 0u);
    EXPECT_EQ(one.resetsInCp3, std::vector<std::uint32_t>(1, 1u));
    EXPECT_EQ(four.resetsInCp2, std::vector<std::uint32_t>(4, 1u)) << "the reset before the devices are connected";
    EXPECT_EQ(four.resetsInCp3, std::vector<std::uint32_t>(4, 1u)) << "the reset on entering CP3, on every slave";

    // One slave's CP3 is its reset's cycles and the ring's own; each further slave may add a
    // few cycles of scheduling, never a reset of its own.
    EXPECT_LT(one.cyclesInCp3, Sercos::Master::ProcedureCommandManager::CyclesOfACommand);
    EXPECT_LT(four.cyclesInCp3, one.cyclesInCp3 + 12) << "one slave: " << one.cyclesInCp3 << " cycles in CP3";
}

} // namespace ZV_TEST_FILE_NAMESPACE

namespace ZV_TEST_FILE_NAMESPACE {

// The activation of a slave's IP settings is a procedure command of its own: once the ring
// runs its 65 ms cycles its steps outlast a wait of a second, and it is carried out all the
// same.
TEST(SlowRingPhaseUp, AnNrtpcSlaveTakesItsIpSettingsThroughItsActivationCommand)
{
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    SystemTest::SercosRingSystem system(SystemTest::driveLines(1), FacadeController::defaultBuilders(),
                                        "ring cycle=65ms clock=master");
    const TestCommon::ServiceChannelWaitsInRingTime ringTime(system.ring());
    ASSERT_TRUE(system.start());
    ASSERT_TRUE(system.reach(Phase::Cp4, 30s));
    Sercos::Master::SercosPhysicalSlaveCompleteIf* slave =
        system.master().getPhysicalSlave(Sercos::TopologicalAddress(1));
    ASSERT_NE(slave, nullptr);
    Sercos::IpAddress address("172.20.0.7", "255.255.255.0", "172.20.0.1");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(slave->setIpAddress(address));
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(trace.count("ServiceChannel::wait timeOut"), 0u);
    EXPECT_NO_THROW(slave->readIpAddressFromPhysicalSlave());
    EXPECT_EQ(slave->getIpAddress().getIpAsString(), "172.20.0.7");
    // What the old fixed wait could not cover, so the test shows the wait that covers it.
    EXPECT_GT(took, std::chrono::milliseconds(Sercos::Master::SercosPhysicalSlaveNrtpc::ActivationTimeoutMs));
}

} // namespace ZV_TEST_FILE_NAMESPACE
