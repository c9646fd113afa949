/*
 * Checks which LED operations a state LED sends to the platform, using test hooks that count the
 * operations and record each LED's last state. Those records lie outside the fixture, so its
 * constructor and destructor both reset them. Each test first gives the LED its id and then sets
 * states.
 */
#include "Runtime/PlcPlatformTestHooks.hpp"
#include "Sercos/Master/SercosStateLed.hpp"

#include <gtest/gtest.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

class LedTest : public ::testing::Test {
protected:
    LedTest() { Runtime::testing::resetLeds(); }
    ~LedTest() override { Runtime::testing::resetLeds(); }
    SercosStateLed led;
};

TEST_F(LedTest, WithoutAConfiguredLedNothingIsShown)
{
    led.setPlatform(0);
    led.setPlatform(-1);
    EXPECT_EQ(led.getLedId(), 0);
    led.setRunningState();
    EXPECT_EQ(Runtime::testing::ledOperationCount(), 0u);
    led.setPlatform(3);
    // An id that is refused leaves the configured one in place: 3 stays after -1.
    led.setPlatform(-1);
    EXPECT_EQ(led.getLedId(), 3);
}

TEST_F(LedTest, ShowsEachStateOnTheConfiguredLed)
{
    led.setPlatform(2);
    const struct {
        void (SercosStateLed::*set)();
        int state;
    } cases[] = {{&SercosStateLed::setNotRunningState, 0},
                 {&SercosStateLed::setProcessingState, 1},
                 {&SercosStateLed::setRunningState, 2},
                 {&SercosStateLed::setErrorState, 3},
                 {&SercosStateLed::setNotRunningState, 0}};
    // The closing not-running case shows that 0 also replaces the error state 3.
    for (const auto& c : cases) {
        (led.*c.set)();
        EXPECT_EQ(Runtime::testing::ledState(2), c.state);
    }
    EXPECT_EQ(Runtime::testing::ledState(1), -1);
}

TEST_F(LedTest, AnLedThePlatformLacksIsOnlyTraced)
{
    led.setPlatform(Runtime::testing::LedCount + 1);
    led.setErrorState();
    EXPECT_EQ(Runtime::testing::ledOperationCount(), 1u);
    led.setErrorState(); // no retry, no state of its own
    EXPECT_EQ(Runtime::testing::ledOperationCount(), 2u);
}

} // namespace
