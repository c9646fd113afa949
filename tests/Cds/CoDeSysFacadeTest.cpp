/*
 * Checks how the facade passes PLC task triggers to the runtime and counts and traces refused
 * ones. The facade reaches the runtime through one static pointer, which handOver sets; until then
 * a trigger has no effect. Each test arms refusals in the runtime, sends triggers and compares
 * both sides' counters with the captured trace.
 */
#include "Cds/CoDeSysFacade.hpp"

#include "Runtime/CmpPlc.hpp"
#include "Runtime/CmpPlcTestHooks.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

constexpr int TriggerTrace = 5;
constexpr const char* FailureTrace = "Triggering plc-task failed for AFTER_RTP";

class CoDeSysFacadeTest : public ::testing::Test {
protected:
    CoDeSysFacadeTest() { plc.addTask("AFTER_RTP"); }
    // The pointer is static and outlives the fixture; left set, it would point at the destroyed
    // plc member in the next test.
    ~CoDeSysFacadeTest() override { Cds::CoDeSysFacade::plcComponentInterface.store(nullptr); }

    void handOver() { Cds::CoDeSysFacade::plcComponentInterface.store(&plc); }

    Runtime::CmpPlc plc;
    Cds::CoDeSysFacade facade;
    Util::Trace::Capture trace{TriggerTrace, Util::Trace::Severity::error};
};

TEST_F(CoDeSysFacadeTest, BeforeTheRuntimeHandsOverItsPlcEveryTriggerIsSilent)
{
    // The armed refusal outlasts the silent trigger, which does not reach the runtime. After the
    // handover the first trigger uses it up and the second is counted.
    Runtime::testing::refuseTaskTriggers(plc, 1);
    facade.sendTriggerForPlcCodeTask("AFTER_RTP");
    EXPECT_EQ(plc.triggerCount("AFTER_RTP"), 0u);
    EXPECT_EQ(plc.failedTriggerCount(), 0u) << "the runtime was not asked";
    EXPECT_EQ(facade.getConsecutiveFailures(), 0u);
    EXPECT_TRUE(trace.lines().empty());

    handOver();
    facade.sendTriggerForPlcCodeTask("AFTER_RTP");
    facade.sendTriggerForPlcCodeTask("AFTER_RTP");
    EXPECT_EQ(plc.triggerCount("AFTER_RTP"), 1u) << "the first was refused";
}

// Twelve failures in a row give nine trace lines; a success then a failure a new one.
TEST_F(CoDeSysFacadeTest, ConsecutiveFailuresAreTracedNineTimesUntilASuccess)
{
    handOver();
    Runtime::testing::refuseTaskTriggers(plc, 12);
    for (int i = 0; i < 12; ++i) {
        facade.sendTriggerForPlcCodeTask("AFTER_RTP");
    }
    EXPECT_EQ(facade.getConsecutiveFailures(), 12u);
    EXPECT_EQ(trace.count(FailureTrace), 9u);

    facade.sendTriggerForPlcCodeTask("AFTER_RTP");
    EXPECT_EQ(facade.getConsecutiveFailures(), 0u);
    EXPECT_EQ(plc.triggerCount("AFTER_RTP"), 1u);

    // An unknown task fails without an armed refusal, and counting starts again at 1.
    facade.sendTriggerForPlcCodeTask("NO_SUCH_TASK");
    EXPECT_EQ(facade.getConsecutiveFailures(), 1u);
    EXPECT_EQ(trace.count("Triggering plc-task failed for NO_SUCH_TASK"), 1u);
    EXPECT_EQ(trace.count(FailureTrace), 9u);
}

} // namespace
