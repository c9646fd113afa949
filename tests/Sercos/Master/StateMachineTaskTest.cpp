/*
 * Runs the phase state machine on its own task while the test thread sets desired phases and polls
 * the rig until they are reached. One test goes up to CP4 and back to NRT before it stops the
 * task; the other provokes an exception that ends the task from inside.
 */
#include "Os/testing/OsTestHooks.hpp"
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Sercos/Master/PhaseControlRig.hpp"
#include "Sercos/Master/StateMachineTask.hpp"
#include "common/RingTime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using PhaseControlTest::Rig;
using Phase = Sercos::Master::PhaseNumerical;

class StateMachineTaskTest : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    // The task takes its steps when the host lets it.
    bool waitForPhase(Phase::Type phase)
    {
        return TestCommon::waitUntil([&] { return rig.phase() == phase; });
    }

    Rig rig;
};

TEST_F(StateMachineTaskTest, RunsOneStepPerPassUntilStopped)
{
    Sercos::Master::StateMachineTask task(*rig.machine, Rig::os());
    EXPECT_EQ(task.getName(), "SercosMasterStateMachine");
    EXPECT_EQ(task.getPriority(), 230u);
    EXPECT_EQ(task.getStackSize(), 20480u);

    task.start();
    rig.machine->setDesiredPhase(Phase::Cp4);
    EXPECT_TRUE(waitForPhase(Phase::Cp4));
    rig.machine->setDesiredPhase(Phase::Nrt);
    EXPECT_TRUE(waitForPhase(Phase::Nrt));
    task.stop();
    EXPECT_TRUE(Os::testing::waitForTaskExit(task, TestCommon::StandingLimitMs));
    (void)loggedTexts();
}

TEST_F(StateMachineTaskTest, AnUnhandledExceptionEndsTheTaskWithAMessage)
{
    Sercos::Master::StateMachineTask task(*rig.machine, Rig::os());
    task.start();
    rig.machine->setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(waitForPhase(Phase::Cp4));
    (void)loggedTexts();
    // With the value 5 the step throws, so the task ends although nobody has called stop() yet.
    // The log is read out just before, so that the match below sees this one message.
    rig.machine->setDesiredPhase(static_cast<Phase::Type>(5));
    EXPECT_TRUE(Os::testing::waitForTaskExit(task, TestCommon::StandingLimitMs));
    EXPECT_THAT(loggedTexts(), ::testing::ElementsAre(
                                   "Task terminated as internal exception undeterminable in SercosMasterStateMachine: (-1, )"));
    // No step is taken any more.
    rig.machine->setDesiredPhase(Phase::Nrt);
    // A step that is not taken cannot be waited for, so a task that still ran gets 50 ms to leave
    // CP4 before the phase is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.phase(), Phase::Cp4);
    task.stop();
}

} // namespace ZV_TEST_FILE_NAMESPACE
