/*
 * Checks the 16-bit control word that travels with a connection's data, from both ends. A free
 * helper steps the word as a producer would, and the ConsumerEnd fixture feeds it to a
 * ConnectionControl one cycle at a time. The fixture owns the word and the control holds a pointer
 * to it, so the order of advance and updateCycle decides the outcome: a word advanced once between
 * two updates is a good cycle, one left alone is a lost telegram.
 */
#include "Sercos/Master/ConnectionControl.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::Master::ConnectionControl;

// Takes the word by value and returns the stepped copy, because calculateNextControlWord changes
// its argument in place.
std::uint16_t next(std::uint16_t word)
{
    ConnectionControl::calculateNextControlWord(word);
    return word;
}

TEST(ConnectionControlWord, AdvancesCounterSetsValidAndCopiesTheCounterBitIntoTheToggle)
{
    // The counter is the top four bits, bit 0 is set by the step and bit 1 repeats the counter's
    // lowest bit. 0x1003 has counter 1, so the next word has counter 2, which is even, and bit 1
    // is cleared: 0x2001. 0xF001 wraps to counter 0, and 0x0FFE shows that bits 2 to 11 pass
    // through unchanged.
    const struct {
        std::uint16_t from;
        std::uint16_t to;
    } cases[] = {
        {0x0000, 0x1003}, {0x1003, 0x2001}, {0xF001, 0x0001}, {0x0FFE, 0x1FFF}, {0x2001, 0x3003},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next(c.from), c.to) << std::hex << c.from;
    }
    std::uint16_t word = 0x0004;
    ConnectionControl::toggleBit(word, 2);
    EXPECT_EQ(word, 0x0000);
    ConnectionControl::toggleBit(word, 16); // not a bit of the word
    EXPECT_EQ(word, 0x0000);
}

// One consuming end: the test plays the producer and the telegram.
struct ConsumerEnd : ::testing::Test {
    ConsumerEnd()
    {
        // The control is built without a word and must be given this one before updateCycle has
        // anything to judge. With the limit of 2, a single loss is tolerated and a second in a row
        // latches the error.
        control.setConnectionControlDataPointer(&word);
        control.setMaxAllowedConsecutiveTelegramLosses(2);
    }
    void advance() { word = next(word); }

    std::uint16_t word = 0;
    ConnectionControl control{nullptr};
};

TEST_F(ConsumerEnd, CounterCheckedPassesEveryCycleOfAnAdvancingProducer)
{
    advance();
    // Forty cycles take the four-bit counter through more than two wraps, so the step from 15 to 0
    // has to pass as a good one too.
    for (int cycle = 0; cycle < 40; ++cycle) {
        control.updateCycle(ConnectionControl::CounterChecked);
        ASSERT_TRUE(control.getSynchronous()) << cycle;
        ASSERT_FALSE(control.getError()) << cycle;
        advance();
    }
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 0u);
    EXPECT_TRUE(control.getNewData());
}

TEST_F(ConsumerEnd, ARepeatedWordIsOneLossTwoInARowLatchAndAGoodCycleInBetweenForgives)
{
    advance();
    control.updateCycle(ConnectionControl::CounterChecked);
    advance();
    control.updateCycle(ConnectionControl::CounterChecked);
    ASSERT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 0u);

    // Lost once (the word stays), then the producer is back on its count.
    control.updateCycle(ConnectionControl::CounterChecked);
    EXPECT_FALSE(control.getSynchronous());
    EXPECT_EQ(control.getConsecutiveTelegramLosses(), 1u);
    EXPECT_FALSE(control.getError());
    // The expected count goes on through the lost cycle. The word stood at 0x2001 while 0x3003 was
    // due, so the next good word is 0x4001, two steps on.
    advance();
    advance();
    control.updateCycle(ConnectionControl::CounterChecked);
    EXPECT_EQ(control.getConsecutiveTelegramLosses(), 0u);
    EXPECT_FALSE(control.getError());

    // Two in a row latch; later losses are no longer counted.
    control.updateCycle(ConnectionControl::CounterChecked);
    control.updateCycle(ConnectionControl::CounterChecked);
    EXPECT_TRUE(control.getError());
    // One earlier loss plus these two: the total runs on across good cycles, while the consecutive
    // count starts again.
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 3u);
    control.updateCycle(ConnectionControl::CounterChecked);
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 3u);

    control.resetConnectionControl();
    EXPECT_EQ(word, 0u);
    EXPECT_FALSE(control.getError());
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 3u);
}

TEST_F(ConsumerEnd, ToggleCheckedSeesNewDataWhenTheProducerGetsReadyAndWhenTheToggleChanges)
{
    control.updateCycle(ConnectionControl::ToggleChecked); // producer not ready: a loss
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 1u);
    // Bit 0 changes while the toggle bit stays 0, so it is the producer becoming ready that counts
    // as new data here.
    word = 0x0001;
    control.updateCycle(ConnectionControl::ToggleChecked);
    EXPECT_TRUE(control.getNewData()) << "the cycle the producer becomes ready brings new data";
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 1u);
    word = 0x0003;
    control.updateCycle(ConnectionControl::ToggleChecked);
    EXPECT_TRUE(control.getNewData());
    control.updateCycle(ConnectionControl::ToggleChecked); // toggle repeated
    EXPECT_FALSE(control.getNewData());
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 2u);
    // One, although two losses were counted: the good cycles in between ended the first run, so
    // the limit of 2 is not reached.
    EXPECT_EQ(control.getConsecutiveTelegramLosses(), 1u);
    word = 0x0001;
    control.updateCycle(ConnectionControl::ToggleChecked);
    EXPECT_TRUE(control.getNewData());
    EXPECT_EQ(control.getConsecutiveTelegramLosses(), 0u);
}

TEST_F(ConsumerEnd, RestartForgetsTheEdgeAndTheLatch)
{
    // The word is still 0, so the producer is not ready and both cycles are losses, which reaches
    // the limit.
    control.updateCycle(ConnectionControl::CounterChecked);
    control.updateCycle(ConnectionControl::CounterChecked);
    ASSERT_TRUE(control.getError());
    control.restartValidEdgeDetection();
    EXPECT_FALSE(control.getError());
    EXPECT_EQ(control.getConsecutiveTelegramLosses(), 0u);
    advance();
    control.updateCycle(ConnectionControl::CounterChecked);
    EXPECT_EQ(control.getExpectedControlWord(), word) << "waiting, the expectation follows the word";
    EXPECT_FALSE(control.getError());
}

// A PLC task resets a consuming end that the motion task drives: the error is gone at once,
// C-CON (which the hardware fills beside the cycle) is cleared by the end's next cycle.
TEST_F(ConsumerEnd, AResetAskedByAnotherTaskClearsTheErrorAtOnceAndTheWordInTheNextCycle)
{
    control.updateCycle(ConnectionControl::CounterChecked);
    control.updateCycle(ConnectionControl::CounterChecked);
    ASSERT_TRUE(control.getError());
    word = 0x5001;

    control.requestReset();
    EXPECT_FALSE(control.getError());
    EXPECT_EQ(control.getConsecutiveTelegramLosses(), 0u);
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 2u) << "the count stays";
    EXPECT_EQ(word, 0x5001u) << "the word is the motion task's to write";
    control.updateCycle(ConnectionControl::CounterChecked);
    EXPECT_EQ(word, 0u);
    // The cycle before used up the request, so a word written after this one has to survive the
    // next update.
    control.updateCycle(ConnectionControl::CounterChecked);
    word = 0x5001;
    control.updateCycle(ConnectionControl::CounterChecked);
    EXPECT_EQ(word, 0x5001u) << "cleared once";
}

TEST(ConnectionControlWithoutWord, DoesNothing)
{
    // Without a word, updates and resets do nothing and count no loss, so an end that is not yet
    // connected raises no error.
    ConnectionControl control(nullptr);
    control.updateConnectionControl();
    control.updateCycle(ConnectionControl::CounterChecked);
    control.resetConnectionControl();
    EXPECT_FALSE(control.getValidBitOnConsumingConnection());
    EXPECT_FALSE(control.getError());
    EXPECT_EQ(control.getNumberOfDetectedConnectionControlErrors(), 0u);
}

TEST(ProducingEnd, AdvancesTheWordOncePerCycle)
{
    std::uint16_t word = 0;
    ConnectionControl control(nullptr);
    control.setConnectionControlDataPointer(&word);
    // Steps the word in place through the pointer, by the same rule as the table above.
    control.updateConnectionControl();
    EXPECT_EQ(word, 0x1003);
    control.updateConnectionControl();
    EXPECT_EQ(word, 0x2001);
}

} // namespace
