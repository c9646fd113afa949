/*
 * Checks which identity a publisher puts on its messages and how it passes them to the platform.
 * The tests publish through a real DiagnosticPublisher and read the result back from the
 * diagnostics record, which the fixture empties around every test. Dictionary id, reset index and
 * component id are plain settings that apply to messages published after them. Neither a refusal
 * by the platform nor a change of settings during publishing may disturb the caller.
 */
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "common/TestFileScope.hpp"

#include "DiagnosticsRecordFixture.hpp"

#include <atomic>
#include <memory>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

using Support::Diagnostics::Publication;

class DiagnosticPublisherTest : public DiagnosticsRecordFixture {};

TEST_F(DiagnosticPublisherTest, UnconfiguredPublisherUsesItsDefaultIdentity)
{
    Diagnostic::DiagnosticPublisher publisher;
    // Until an id is set, all 32 bits are one, and the publisher still publishes.
    EXPECT_EQ(publisher.getDiagnosticComponentID(), 0xFFFFFFFFu);

    publisher.publishMsg(5);
    publisher.resetMsg();
    publisher.publishMsgWithParam(9, 1, 2, 3, 4, 0xA);

    const auto all = Support::Diagnostics::published();
    ASSERT_EQ(all.size(), 3u);
    for (const Publication& p : all) {
        EXPECT_EQ(p.componentId, 0xFFFFFFFFu);
        EXPECT_EQ(p.sourceComponentId, 0xFFFFFFFFu);
        EXPECT_EQ(p.dictionaryId, 0u);
    }
    // A reset is an ordinary parameterless publication; only its index, set together with the
    // dictionary id, makes it special.
    EXPECT_FALSE(all[0].withParameters);
    EXPECT_EQ(all[0].messageIndex, 5u);
    EXPECT_FALSE(all[1].withParameters);
    EXPECT_EQ(all[1].messageIndex, 0xFFFFFFFFu) << "reset message index before setDictionaryId";
    EXPECT_TRUE(all[2].withParameters);
    EXPECT_EQ(all[2].messageIndex, 9u);
    EXPECT_EQ(all[2].parameters, (std::array<std::uint64_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(all[2].typeFlags, 0xAu);
}

TEST_F(DiagnosticPublisherTest, ConfiguredPublisherPublishesUnderItsComponentInDictionaryOne)
{
    // The order an owner follows when it is given its diagnostic component id.
    Diagnostic::DiagnosticPublisher publisher;
    publisher.setDictionaryId(1, 0);
    publisher.setDiagnosticComponentID(0x00C0FFEEu);
    EXPECT_EQ(publisher.getDiagnosticComponentID(), 0x00C0FFEEu);

    publisher.resetMsg();
    publisher.publishMsgWithParam(217, 3, 5, 0, 0, 0);

    const auto all = Support::Diagnostics::published();
    ASSERT_EQ(all.size(), 2u);
    // The publisher has a single id and uses it as component and as source component. Index 0 is
    // the second argument of setDictionaryId.
    EXPECT_EQ(all[0], (Publication{1, false, 0x00C0FFEEu, 0x00C0FFEEu, 1, 0, {}, 0}));
    EXPECT_EQ(all[1], (Publication{2, true, 0x00C0FFEEu, 0x00C0FFEEu, 1, 217, {3, 5, 0, 0}, 0}));
}

TEST_F(DiagnosticPublisherTest, IdsThePlatformDoesNotKnowArePassedOnUnchanged)
{
    Diagnostic::DiagnosticPublisher publisher;
    // The two values differ so that a mix-up of dictionary and reset index would show. Component
    // id 0 is passed on as well and does not mean unset.
    publisher.setDictionaryId(0xFFFFFFFFu, 0xFFFFFFFEu);
    publisher.setDiagnosticComponentID(0);
    publisher.resetMsg();
    publisher.publishMsg(0xFFFFFFFFu);

    const auto all = Support::Diagnostics::published();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (Publication{1, false, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFEu, {}, 0}));
    EXPECT_EQ(all[1], (Publication{2, false, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, 0}));
}

TEST_F(DiagnosticPublisherTest, PlatformRefusalIsIgnored)
{
    // From here on every platform call reports an error. The calls are still recorded, which is
    // how the test counts three; TearDown sets the result back to 0.
    Support::Diagnostics::setPublishResult(-1);
    Diagnostic::DiagnosticPublisher publisher;
    EXPECT_NO_THROW(publisher.publishMsg(1));
    EXPECT_NO_THROW(publisher.publishMsgWithParam(2, 0, 0, 0, 0, 0));
    EXPECT_NO_THROW(publisher.resetMsg());
    EXPECT_EQ(Support::Diagnostics::published().size(), 3u);
}

TEST_F(DiagnosticPublisherTest, OwnerMayConfigureWhileAnotherTaskPublishes)
{
    // A device's ids can be set from a PLC task while its bus task already publishes:
    // each publication carries either the old or the new identity, never a torn one.
    auto publisher = std::make_unique<Diagnostic::DiagnosticPublisher>();
    std::atomic<bool> stop{false};
    // The loop ends after 200 messages or at the stop flag. How many are sent before, between and
    // after the two setters differs from run to run, possibly none.
    std::thread bus([&] {
        for (int i = 0; i < 200 && !stop.load(); ++i) {
            publisher->publishMsg(42);
        }
    });
    publisher->setDictionaryId(1, 0);
    publisher->setDiagnosticComponentID(7);
    stop.store(true);
    bus.join();
    // Published after the join, so it is certainly the last entry, carries the new identity and
    // keeps the record from being empty.
    publisher->publishMsg(42);

    const auto all = Support::Diagnostics::published();
    ASSERT_FALSE(all.empty());
    for (const Publication& p : all) {
        // The dictionary is not checked here: it is set by a separate call, so a message in
        // between may rightly carry dictionary 1 with the old component id.
        EXPECT_TRUE(p.componentId == 0xFFFFFFFFu || p.componentId == 7u) << p.componentId;
        EXPECT_EQ(p.componentId, p.sourceComponentId);
    }
    EXPECT_EQ(all.back().componentId, 7u);
    EXPECT_EQ(all.back().dictionaryId, 1u);
}

} // namespace
