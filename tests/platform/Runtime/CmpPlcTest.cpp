/*
 * Checks a bounded table of named tasks that counts the triggers each task gets and the triggers
 * that fail. Tasks are declared with addTask before PlcTriggerTask can succeed for them, and a
 * test hook makes the next triggers fail on demand.
 */
#include "Runtime/CmpPlc.hpp"
#include "Runtime/CmpPlcTestHooks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Runtime::CmpPlc;

TEST(CmpPlc, TriggersOfADeclaredTaskAreCountedOthersFail)
{
    CmpPlc plc;
    ASSERT_TRUE(plc.addTask("AFTER_RTP"));
    EXPECT_TRUE(plc.addTask("AFTER_RTP")) << "declared again, keeps its count";

    EXPECT_EQ(plc.PlcTriggerTask("AFTER_RTP"), Runtime::PlcResultOk);
    EXPECT_EQ(plc.PlcTriggerTask("AFTER_RTP"), Runtime::PlcResultOk);
    // The name lacks the last letter of the declared one, so a match on a prefix would show here.
    // This call and the null name make up the two failures counted below.
    EXPECT_EQ(plc.PlcTriggerTask("AFTER_RT"), Runtime::PlcResultNoTask);
    EXPECT_EQ(plc.PlcTriggerTask(nullptr), Runtime::PlcResultNoTask);
    EXPECT_EQ(plc.triggerCount("AFTER_RTP"), 2u);
    EXPECT_EQ(plc.triggerCount("AFTER_RT"), 0u);
    EXPECT_EQ(plc.failedTriggerCount(), 2u);
}

TEST(CmpPlc, RefusedTriggersFailAndCountNothing)
{
    CmpPlc plc;
    plc.addTask("AFTER_RTP");
    Runtime::testing::refuseTaskTriggers(plc, 2);
    EXPECT_EQ(plc.PlcTriggerTask("AFTER_RTP"), Runtime::PlcResultFailed);
    EXPECT_EQ(plc.PlcTriggerTask("AFTER_RTP"), Runtime::PlcResultFailed);
    EXPECT_EQ(plc.PlcTriggerTask("AFTER_RTP"), Runtime::PlcResultOk);
    // Of three triggers two are refused: they raise the failure count to 2 and leave the task's
    // own count at 1.
    EXPECT_EQ(plc.triggerCount("AFTER_RTP"), 1u);
    EXPECT_EQ(plc.failedTriggerCount(), 2u);
}

TEST(CmpPlc, NamesAndTableAreBounded)
{
    CmpPlc plc;
    EXPECT_FALSE(plc.addTask(nullptr));
    EXPECT_FALSE(plc.addTask(""));
    EXPECT_FALSE(plc.addTask(std::string(CmpPlc::MaxNameLength + 1, 'T').c_str()));
    EXPECT_TRUE(plc.addTask(std::string(CmpPlc::MaxNameLength, 'T').c_str()));
    // Starts at 1 because the name of exactly MaxNameLength letters already holds one place; the
    // loop fills the rest, up to "task" followed by MaxTasks - 1.
    for (std::size_t i = 1; i < CmpPlc::MaxTasks; ++i) {
        EXPECT_TRUE(plc.addTask(("task" + std::to_string(i)).c_str()));
    }
    EXPECT_FALSE(plc.addTask("one too many"));
    EXPECT_EQ(plc.PlcTriggerTask("task15"), Runtime::PlcResultOk);
}

} // namespace
