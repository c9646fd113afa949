// The event bridge over the runtime's event manager, and the two bypassers over the bridge.

#include "Cds/CdsEventManager.hpp"
#include "common/TestFileScope.hpp"

#include "Cds/CdsException.hpp"
#include "Cds/CustomJobPlcBypasser.hpp"
#include "Cds/MultiAxisGroupPlcBypasser.hpp"
#include "Util/Exceptions.hpp"
#include "fakes/FakeCmpEventMgr.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::CdsEventManager;

// A mere token: the tests compare it with what the fake recorded and do not dereference it.
void* const Event = reinterpret_cast<void*>(0x1234);

// Hands the fake to the bridge for the test's life, and takes it back afterwards.
class CdsEventManagerTest : public ::testing::Test {
protected:
    // The pointer is static, so it applies to the bridge and to both bypassers built on it. It is
    // set once the members exist and cleared in the destructor body, before the fake is destroyed,
    // so no later test finds a dangling pointer.
    CdsEventManagerTest() { CdsEventManager::cmpEventManager = &runtime; }
    ~CdsEventManagerTest() override { CdsEventManager::cmpEventManager = nullptr; }

    // Reduces the fake's call records to their names in call order, so that a test can compare a
    // whole sequence at once and notice a missing, extra or swapped call.
    std::vector<std::string> operations() const
    {
        std::vector<std::string> names;
        for (const auto& call : runtime.calls()) {
            names.push_back(call.operation);
        }
        return names;
    }

    Fakes::FakeCmpEventMgr runtime;
    CdsEventManager bridge;
};

// One row per bridge operation: which result of the fake makes it fail, how to call it, and what
// the resulting exception must say and be. Two tests run over the same rows, one with a failing
// runtime and one without a runtime.
struct OperationCase {
    const char* name;
    // A pointer to member, so that a row names the result without needing a fake; the test applies
    // it to its own one with runtime.*(c.result).
    RTS_RESULT Fakes::FakeCmpEventMgr::*result;
    std::function<void(CdsEventManager&)> call;
    const char* message;
    // Whether the exception is the operation's own class.
    std::function<bool(const Cds::CdsException&)> isOwnClass;
};

// Builds the check for one exception class. The cast starts from the common base that the tests
// catch, and yields null for a sibling class, so a close failure does not pass as a delete
// failure.
template <typename E>
std::function<bool(const Cds::CdsException&)> is()
{
    return [](const Cds::CdsException& e) { return dynamic_cast<const E*>(&e) != nullptr; };
}

std::vector<OperationCase> operationCases()
{
    return {
        {"create", &Fakes::FakeCmpEventMgr::createResult, [](CdsEventManager& b) { b.IEventCreate(5, 0x2005); },
         "Cannot create codesys event", is<Cds::CdsException_EventCreateFailure>()},
        {"post", &Fakes::FakeCmpEventMgr::postResult, [](CdsEventManager& b) { b.IEventPost(Event, 5, 0x2005, 0, nullptr); },
         "cannot post codesys event", is<Cds::CdsException_EventPostFailure>()},
        {"close", &Fakes::FakeCmpEventMgr::closeResult, [](CdsEventManager& b) { b.IEventClose(Event); },
         "Cannot close codesys event", is<Cds::CdsException_EventCloseFailure>()},
        {"delete", &Fakes::FakeCmpEventMgr::deleteResult, [](CdsEventManager& b) { b.IEventDelete(Event); },
         "Cannot delete codesys event", is<Cds::CdsException_EventDeleteFailure>()},
    };
}

TEST_F(CdsEventManagerTest, EachFailedRuntimeResultIsThrownAsTheOperationsExceptionWithThatResult)
{
    for (const OperationCase& c : operationCases()) {
        SCOPED_TRACE(c.name);
        // The results are unsigned while the exception reports an int, so 0xFFFFFFFF has to come
        // back as -1; the cast in the comparison below does the same conversion.
        for (RTS_RESULT failure : {1u, 2u, 0xFFFFFFFFu}) {
            runtime.*(c.result) = failure;
            try {
                c.call(bridge);
                ADD_FAILURE() << "no exception for result " << failure;
            } catch (const Cds::CdsException& e) {
                EXPECT_TRUE(c.isOwnClass(e));
                EXPECT_EQ(static_cast<int>(failure), e.getErrorNumber());
                EXPECT_STREQ(c.message, e.what());
            }
        }
        // With the result back at 0 the same call must succeed, which ties the exception to the
        // result. It also leaves the fake without a failure for the next row.
        runtime.*(c.result) = 0;
        EXPECT_NO_THROW(c.call(bridge));
    }
}

TEST_F(CdsEventManagerTest, WithoutTheRuntimesEventManagerEveryOperationFailsWithResult1)
{
    // Only the static pointer goes; the fake itself lives on, and its empty call list at the end
    // proves that no operation reached it.
    CdsEventManager::cmpEventManager = nullptr;
    for (const OperationCase& c : operationCases()) {
        SCOPED_TRACE(c.name);
        try {
            c.call(bridge);
            ADD_FAILURE() << "no exception";
        } catch (const Cds::CdsException& e) {
            EXPECT_TRUE(c.isOwnClass(e));
            EXPECT_EQ(1, e.getErrorNumber());
            EXPECT_STREQ(c.message, e.what());
        }
    }
    EXPECT_TRUE(runtime.calls().empty());
}

TEST_F(CdsEventManagerTest, CreateReturnsTheRuntimesHandleUnchanged)
{
    // Two creations in a row show that each caller gets the handle of its own call, in the order
    // of the fake's records.
    void* const first = bridge.IEventCreate(17, 0x2005);
    void* const second = bridge.IEventCreate(18, 0x2005);
    const auto calls = runtime.calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(calls[0].handle, first);
    EXPECT_EQ(calls[1].handle, second);
    EXPECT_EQ(17u, calls[0].eventId);
    EXPECT_EQ(0x2005u, calls[0].cmpId);
}

TEST_F(CdsEventManagerTest, APostCarriesVersion1AndNoUserParameterAndReturnsWithoutAnyCallback)
{
    int parameter = 0;
    bridge.IEventPost(Event, 12, 0x2345, 9, &parameter);
    const auto posts = runtime.posts();
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ(12u, posts[0].EventId);
    EXPECT_EQ(0x2345u, posts[0].CmpIdProvider);
    EXPECT_EQ(9u, posts[0].usParamId);
    EXPECT_EQ(1u, posts[0].usVersion);
    EXPECT_EQ(&parameter, posts[0].pParameter);
    // The caller's pointer travels in pParameter alone; the user parameter stays null although a
    // parameter was given.
    EXPECT_EQ(nullptr, posts[0].pUserParameter);
    EXPECT_EQ(Event, runtime.calls()[0].handle);
}

TEST_F(CdsEventManagerTest, WhatTheCallbacksWriteIsInTheRecordWhenThePostReturns)
{
    // The callback writes through the pointer the caller passed in, and it runs within the post,
    // so the caller can read the answer from its own variable as soon as the post returns.
    runtime.onPost = [](EventParam& param) { *static_cast<int*>(param.pParameter) = 42; };
    int parameter = 0;
    bridge.IEventPost(Event, 12, 0x2345, 0, &parameter);
    EXPECT_EQ(42, parameter);
}

// ---------------------------------------------------------------------------------------
// The bypassers' requests over the bridge

TEST_F(CdsEventManagerTest, TheCustomJobsTargetStateIsTheStateThePlcAnswersUpTo7)
{
    Cds::CustomJobPlcBypasser bypasser{bridge};
    tagST_CustomJobEventParameters record{};
    std::uint32_t answer = 0;
    std::uint32_t requestSeen = 0;
    runtime.onPost = [&](EventParam& param) {
        // Plays the PLC: it notes the request word as it stands during the post, then answers into
        // the same record. The answer is captured by reference, so changing the variable later
        // changes the next reply.
        auto* shared = static_cast<tagST_CustomJobEventParameters*>(param.pParameter);
        requestSeen = shared->request;
        shared->plcOpenState = answer;
    };
    answer = 7;
    EXPECT_EQ(7u, static_cast<std::uint32_t>(bypasser.getTargetPlcState(Event, 12, 0x2345, 0, &record)));
    EXPECT_EQ(3u, requestSeen);

    // 7 is the highest state accepted, so 8 is the first to be refused. The conversion runs after
    // the post, which is why the record already holds the 8 when the exception arrives.
    answer = 8;
    try {
        bypasser.getTargetPlcState(Event, 12, 0x2345, 0, &record);
        ADD_FAILURE() << "8 was taken";
    } catch (const Util::EnumException_BadIntToEnumConversion& e) {
        EXPECT_STREQ("Axis::PlcOpen::State type could not be converted", e.what());
    }
    // The record keeps the PLC's value.
    EXPECT_EQ(8u, record.plcOpenState);
}

TEST_F(CdsEventManagerTest, ACalculationRequestLeaves2InTheRequestWordUnlessThePlcChangesIt)
{
    Cds::CustomJobPlcBypasser customJob{bridge};
    Cds::MultiAxisGroupPlcBypasser group{bridge};
    tagST_CustomJobEventParameters jobRecord{};
    tagST_MultiAxisGroupEventParameters groupRecord{};

    customJob.calculateMovement(Event, 12, 0x2345, 0, &jobRecord);
    group.calculateMovement(Event, 13, 0x2345, 0, &groupRecord);
    EXPECT_EQ(2u, jobRecord.request);
    EXPECT_EQ(2u, groupRecord.request);

    // Writing through a plain 32-bit pointer reaches the request word because it stands at the
    // start of both records. The 77 must survive, so the bypassers may not write the word again
    // after the post.
    runtime.onPost = [](EventParam& param) { *static_cast<std::uint32_t*>(param.pParameter) = 77; };
    customJob.calculateMovement(Event, 12, 0x2345, 0, &jobRecord);
    group.calculateMovement(Event, 13, 0x2345, 0, &groupRecord);
    EXPECT_EQ(77u, jobRecord.request);
    EXPECT_EQ(77u, groupRecord.request);
}

TEST_F(CdsEventManagerTest, ACustomJobsPostViaHandleWritesNoRequestWord)
{
    Cds::CustomJobPlcBypasser bypasser{bridge};
    tagST_CustomJobEventParameters record{};
    // 9 differs from the request values 1, 2 and 3 that the other calls leave or show in this
    // word, so an unwanted write would be noticed.
    record.request = 9;
    bypasser.postEventViaHandle(Event, 12, 0x2345, 4, &record);
    EXPECT_EQ(9u, record.request);
    ASSERT_EQ(1u, runtime.posts().size());
    EXPECT_EQ(4u, runtime.posts()[0].usParamId);
    EXPECT_EQ(&record, runtime.posts()[0].pParameter);
}

TEST_F(CdsEventManagerTest, EitherBypasserCreatesItsEventAndClosesItBeforeDeletingIt)
{
    Cds::CustomJobPlcBypasser customJob{bridge};
    Cds::MultiAxisGroupPlcBypasser group{bridge};
    // Wrapping both bypassers in functions of one shape lets the same steps run on each;
    // creators[i] and enders[i] belong to the same bypasser.
    const std::vector<std::function<void*(unsigned int)>> creators = {
        [&](unsigned int id) { return customJob.getEventHandleByEventAndComponentId(id, 0x2345); },
        [&](unsigned int id) { return group.getEventHandleByEventAndComponentId(id, 0x2345); }};
    const std::vector<std::function<void(void*)>> enders = {
        [&](void* h) { customJob.closeAndDeleteEventViaHandle(h); },
        [&](void* h) { group.closeAndDeleteEventViaHandle(h); }};
    for (std::size_t i = 0; i < creators.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "custom job" : "multi-axis group");
        runtime.clear();
        runtime.closeResult = 0;
        void* const handle = creators[i](30);
        enders[i](handle);
        EXPECT_EQ((std::vector<std::string>{"create", "close", "delete"}), operations());
        EXPECT_EQ(handle, runtime.calls()[1].handle);
        EXPECT_EQ(handle, runtime.calls()[2].handle);

        runtime.clear();
        // A failing close must end the sequence: the exception leaves before the delete, so the
        // fake records the close and nothing after it.
        runtime.closeResult = 7;
        EXPECT_THROW(enders[i](handle), Cds::CdsException_EventCloseFailure);
        EXPECT_EQ((std::vector<std::string>{"close"}), operations());
    }
}

TEST_F(CdsEventManagerTest, AFailedPostReachesTheBypassersCallerWithTheRuntimesResult)
{
    Cds::CustomJobPlcBypasser bypasser{bridge};
    tagST_CustomJobEventParameters record{};
    runtime.postResult = 2;
    try {
        bypasser.prepare(RefValueChain::Physics::MovementValues(), Event, 12, 0x2345, 0, &record);
        ADD_FAILURE() << "the failure was lost";
    } catch (const Cds::CdsException_EventPostFailure& e) {
        EXPECT_EQ(2, e.getErrorNumber());
    }
    // The request word is written before the post, so the 1 of the preparation stays in the record
    // even though the post failed.
    EXPECT_EQ(1u, record.request);
}

} // namespace ZV_TEST_FILE_NAMESPACE
