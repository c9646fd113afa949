/*
 * Drives a CustomJobPlcBypasser against a fake event manager and checks what its calls leave in
 * the shared parameter record. A call writes its request number into the record and posts the
 * event with that record as parameter; getTargetPlcState then turns the answer found there into a
 * PlcState. The fixture plays the PLC side: its stubbed IEventPost notes the request and fills in
 * the answer while the post is still running.
 */
#include "Cds/CustomJobPlcBypasser.hpp"
#include "common/TestFileScope.hpp"

#include "Util/Exceptions.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::Eq;
using ::testing::Invoke;
using ::testing::NiceMock;
using Cds::CustomJobPlcBypasser;
using Request = Cds::CustomJobPlcBypasserIf::Request;
using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr unsigned int EventId = 12;
constexpr unsigned int ComponentId = 0x2345;

class CustomJobPlcBypasserTest : public ::testing::Test {
protected:
    // The PLC code registered on the event: it sees the record inside the post.
    void answerInsidePost(std::uint32_t plcOpenState)
    {
        // A later ON_CALL replaces an earlier one, so a test can call this again to change the
        // answer.
        ON_CALL(events, IEventPost(_, _, _, _, _))
            .WillByDefault(Invoke([this, plcOpenState](void*, unsigned int, unsigned int, unsigned short, void* p) {
                auto* shared = static_cast<tagST_CustomJobEventParameters*>(p);
                // There is room for four requests; a test that posts more often has to set
                // postCount back to 0 in between.
                requestsSeen[postCount++] = shared->request;
                shared->plcOpenState = plcOpenState;
            }));
    }

    NiceMock<Fakes::FakeCdsEventManager> events;
    // Takes a reference to events, so events has to be declared first.
    CustomJobPlcBypasser bypasser{events};
    tagST_CustomJobEventParameters record{};
    int userData = 0;
    std::uint32_t requestsSeen[4] = {};
    int postCount = 0;
};

TEST_F(CustomJobPlcBypasserTest, EachRequestWritesItsKindAndPostsTheEventWithTheRecord)
{
    answerInsidePost(PlcState::ContinuousMotion);
    // No action is given here, so matching calls still run the default set by answerInsidePost.
    EXPECT_CALL(events, IEventPost(Eq(&userData), EventId, ComponentId, 0, Eq(&record))).Times(3);

    bypasser.prepare(RefValueChain::Physics::MovementValues(1.0, 2.0, 3.0), &userData, EventId, ComponentId, 0,
                     &record);
    EXPECT_EQ(record.request, 1U);
    bypasser.calculateMovement(&userData, EventId, ComponentId, 0, &record);
    EXPECT_EQ(record.request, 2U);
    EXPECT_EQ(bypasser.getTargetPlcState(&userData, EventId, ComponentId, 0, &record), PlcState::ContinuousMotion);
    EXPECT_EQ(record.request, 3U);

    // The kind is in the record before the PLC code runs.
    ASSERT_EQ(postCount, 3);
    EXPECT_EQ(requestsSeen[0], static_cast<std::uint32_t>(Request::Prepare));
    EXPECT_EQ(requestsSeen[1], static_cast<std::uint32_t>(Request::CalculateMovement));
    EXPECT_EQ(requestsSeen[2], static_cast<std::uint32_t>(Request::GetTargetPlcState));
}

TEST_F(CustomJobPlcBypasserTest, ATargetStateOf8OrMoreIsRefused)
{
    // 8 is the lowest refused value, 1000 one far outside the range.
    for (std::uint32_t answer : {8U, 1000U}) {
        SCOPED_TRACE(answer);
        answerInsidePost(answer);
        EXPECT_THROW(bypasser.getTargetPlcState(&userData, EventId, ComponentId, 0, &record),
                     Util::EnumException_BadIntToEnumConversion);
        postCount = 0;
    }
    answerInsidePost(PlcState::SynchronizedMotion);
    EXPECT_EQ(bypasser.getTargetPlcState(&userData, EventId, ComponentId, 0, &record), PlcState::SynchronizedMotion);
}

TEST_F(CustomJobPlcBypasserTest, AFailingPostReachesTheCaller)
{
    ON_CALL(events, IEventPost(_, _, _, _, _)).WillByDefault(Invoke([](void*, unsigned int, unsigned int,
                                                                        unsigned short, void*) {
        throw std::runtime_error("post refused");
    }));
    EXPECT_THROW(bypasser.calculateMovement(&userData, EventId, ComponentId, 0, &record), std::runtime_error);
    // The request is written before the post, so it stays in the record although the post threw.
    EXPECT_EQ(record.request, 2U);
}

} // namespace
