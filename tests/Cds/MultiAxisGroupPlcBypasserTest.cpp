/*
 * Checks the calls that pass multi-axis group requests on by event: each writes a request number
 * into the shared record and then posts that record. Handles are created and closed through the
 * same event manager, which is a fake here.
 */
#include "Cds/MultiAxisGroupPlcBypasser.hpp"
#include "common/TestFileScope.hpp"

#include "fakes/FakeCdsEventManager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::Throw;

// An arbitrary handle value that the test only compares and never dereferences.
void* const Event = reinterpret_cast<void*>(0x1234);

TEST(MultiAxisGroupPlcBypasser, EachRequestWritesItsWordThenPostsTheRecord)
{
    NiceMock<Fakes::FakeCdsEventManager> events;
    Cds::MultiAxisGroupPlcBypasser bypasser{events};
    tagST_MultiAxisGroupEventParameters record{};
    std::vector<std::uint32_t> seen;
    // Reads the request word at the moment of the post, because the next request overwrites it in
    // the same record. Only a post with exactly these arguments is recorded, so a wrong one would
    // leave the list short.
    ON_CALL(events, IEventPost(Event, 17U, 0x2005U, 0, &record))
        .WillByDefault([&seen](void*, unsigned int, unsigned int, unsigned short, void* parameters) {
            seen.push_back(static_cast<tagST_MultiAxisGroupEventParameters*>(parameters)->request);
        });
    bypasser.prepare(Event, 17, 0x2005, 0, &record);
    bypasser.calculateMovement(Event, 17, 0x2005, 0, &record);
    EXPECT_EQ(2U, record.request);
    bypasser.unregisterPlcCodeFb(Event, 17, 0x2005, 0, &record);
    bypasser.resetAfterDone(Event, 17, 0x2005, 0, &record);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 4, 5}), seen);
    EXPECT_EQ(0U, record.done);
}

TEST(MultiAxisGroupPlcBypasser, ClosesBeforeItDeletesAndAFailingCloseDeletesNothing)
{
    NiceMock<Fakes::FakeCdsEventManager> events;
    Cds::MultiAxisGroupPlcBypasser bypasser{events};
    EXPECT_CALL(events, IEventCreate(9U, 0x2005U)).WillOnce(Return(Event));
    EXPECT_EQ(Event, bypasser.getEventHandleByEventAndComponentId(9, 0x2005));
    {
        InSequence order;
        EXPECT_CALL(events, IEventClose(Event));
        EXPECT_CALL(events, IEventDelete(Event));
    }
    bypasser.closeAndDeleteEventViaHandle(Event);

    // The exception has to reach the caller, and the event must then not be deleted.
    EXPECT_CALL(events, IEventClose(Event)).WillOnce(Throw(std::runtime_error("close refused")));
    EXPECT_CALL(events, IEventDelete(_)).Times(0);
    EXPECT_THROW(bypasser.closeAndDeleteEventViaHandle(Event), std::runtime_error);
}

} // namespace ZV_TEST_FILE_NAMESPACE
