// The service channel of one slave against the simulated ring: requests queue, one at a
// time goes to the hardware, its result comes after the slave's cycles.

#include "Sercos/Master/AtomicServiceChannel.hpp"

#include "Sercos/Master/ServiceChannelCallbackableIf.hpp"
#include "ServiceChannelTestSupport.hpp"
#include "SercosSim/Fault.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace ServiceChannelTest;
using Sercos::Master::AtomicServiceChannel;
using Op = Sercos::Master::CoSeMa::ServiceChannelOperation;
using Element = DeviceAPI::BusParameterElement;
using Result = DeviceAPI::DeviceApiResult;
using Requester = DeviceAPI::AsyncBusRequester;

struct Completions : Sercos::Master::ServiceChannelCallbackableIf {
    std::vector<std::pair<Result::Type, unsigned int>> seen;
    void serviceChannelDone(Result::Type result, unsigned int id) override { seen.emplace_back(result, id); }
};

class AtomicChannel : public ::testing::Test {
protected:
    AtomicChannel() : channel(0, ring.hardwarePointer()) { channel.enable(); }

    void step() { ring.step([this] { channel.processServiceChannel(); }); }
    // Steps until the request has ended; the number of steps it took.
    int runUntilEnded(unsigned int id, Result::Type& result, int maxSteps = 100)
    {
        for (int steps = 1; steps <= maxSteps; ++steps) {
            step();
            if (channel.queueForTest().findById(id).node->inDoneQueue) {
                result = channel.readSVCResultAndRemoveFinishedElementFromQueue(id);
                return steps;
            }
        }
        return -1;
    }
    unsigned int queueRead(const IDN& idn, Element::Type element, void* data, std::uint32_t length,
                           Completions* callback = nullptr)
    {
        const auto queued = channel.addRequest(Op::Read, idn, element, static_cast<std::uint16_t*>(data), length,
                                               callback);
        EXPECT_EQ(queued.first, Result::RequestPending);
        return queued.second;
    }

    Ring ring;
    AtomicServiceChannel channel;
};

TEST_F(AtomicChannel, ResultsComeAfterTheSlavesCyclesOneRequestAtATime)
{
    std::uint32_t position = 0xDEAD;
    std::uint16_t status = 0;
    const unsigned int first = queueRead(IDN::ActPos, Element::OperationData, &position, 4);
    const unsigned int second = queueRead(IDN::DriveStatus, Element::OperationData, &status, 2);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    std::vector<std::int32_t> firstResults;
    std::vector<std::int32_t> secondResults;
    for (int i = 0; i < 8; ++i) {
        step();
        EXPECT_TRUE(channel.isActive() || i == 7);
        const auto handle = channel.queueForTest().findById(first);
        firstResults.push_back(handle.node->inDoneQueue ? handle.node->item.result : Result::RequestPending);
        const auto other = channel.queueForTest().findById(second);
        secondResults.push_back(other.node->inDoneQueue ? other.node->item.result : Result::RequestPending);
        EXPECT_FALSE(other.node->item.started && !handle.node->inDoneQueue) << "never two in the hardware";
    }
    // Started in the first step, three cycles of the slave; the second starts in the step
    // after the first ended.
    EXPECT_EQ(firstResults, (std::vector<std::int32_t>{298, 298, 298, 0, 0, 0, 0, 0}));
    EXPECT_EQ(secondResults, (std::vector<std::int32_t>{298, 298, 298, 298, 298, 298, 298, 0}));
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(first), Result::Success);
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(first), Result::RequestNotFound);
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(second), Result::Success);
    EXPECT_EQ(status, 0x8000u) << "the drive's status word";
    EXPECT_FALSE(channel.isActive());
}

TEST_F(AtomicChannel, EachSlaveErrorIsTranslatedAndAnUnknownOneIsMinus8000)
{
    struct Case {
        const char* name;
        Op::Type op;
        IDN idn;
        Element::Type element;
        std::int32_t value;
        std::uint32_t length;
        Result::Type result;
    };
    const Case cases[] = {
        {"unknown IDN", Op::Read, UnknownIdn, Element::OperationData, 0, 4, static_cast<Result::Type>(-1001)},
        {"no such element", Op::Read, IDN::SetPos, static_cast<Element::Type>(8), 0, 4,
         static_cast<Result::Type>(-1001)},
        {"read-only", Op::Write, IDN::DriveStatus, Element::OperationData, 0, 2, static_cast<Result::Type>(-7004)},
        {"below the minimum", Op::Write, Limited, Element::OperationData, -11, 2, static_cast<Result::Type>(-7006)},
        {"above the maximum", Op::Write, Limited, Element::OperationData, 11, 2, static_cast<Result::Type>(-7007)},
        {"too long", Op::Write, Limited, Element::OperationData, 5, 3, static_cast<Result::Type>(-7003)},
        {"accepted", Op::Write, Limited, Element::OperationData, 5, 2, Result::Success},
    };
    for (const Case& c : cases) {
        std::int32_t value = c.value;
        const auto queued =
            channel.addRequest(c.op, c.idn, c.element, reinterpret_cast<std::uint16_t*>(&value), c.length, nullptr);
        Result::Type result = Result::ResultNotSet;
        ASSERT_GT(runUntilEnded(queued.second, result), 0) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
    SercosSim::Fault error;
    error.kind = SercosSim::FaultKind::serviceChannelError;
    error.fromCycle = ring.ring().cycle() + 2;
    error.cycles = 1;
    error.code = 0x7ABC; // no slave answers this
    ring.ring().injectFault(0, error);
    std::uint32_t data = 0;
    Result::Type result = Result::ResultNotSet;
    Util::Trace::Capture trace(4, Util::Trace::Severity::error);
    ASSERT_GT(runUntilEnded(queueRead(IDN::ActPos, Element::OperationData, &data, 4), result), 0);
    EXPECT_EQ(result, Result::UnknownHardwareManagerError);
    EXPECT_TRUE(trace.contains("translateCoSeMaErrorToErrorCode: "));
}

TEST_F(AtomicChannel, AReadNeverWritesPastTheCallersCapacity)
{
    ListBuffer<16> list; // the slave's list of IDNs is far longer
    Result::Type result = Result::ResultNotSet;
    ASSERT_GT(runUntilEnded(queueRead(IDN::IDNListOfAllOperationData, Element::OperationData, &list, 0), result), 0);
    EXPECT_EQ(result, Result::Success);
    EXPECT_GT(list.current, 16) << "the whole length is reported";
    EXPECT_EQ(list.maximum, 16);
    EXPECT_TRUE(list.guardIntact());

    ListBuffer<8> sized; // a length: header and 8 bytes of data
    ASSERT_GT(runUntilEnded(queueRead(IDN::IDNListOfAllOperationData, Element::OperationData, &sized, 12), result), 0);
    EXPECT_EQ(result, Result::Success);
    EXPECT_TRUE(sized.guardIntact());

    struct Guarded {
        std::uint32_t value = 0;
        std::uint32_t guard = 0xEEEEEEEEu;
    } attribute;
    ASSERT_GT(runUntilEnded(queueRead(IDN::SetPos, Element::Attribute, &attribute, 0), result), 0);
    EXPECT_EQ(result, Result::Success);
    EXPECT_EQ(attribute.value & 0x00070000u, 0x00020000u) << "a 4-byte value";
    EXPECT_EQ(attribute.guard, 0xEEEEEEEEu);

    ListBuffer<64> name;
    ASSERT_GT(runUntilEnded(queueRead(IDN::DeviceName, Element::OperationData, &name, 0), result), 0);
    EXPECT_EQ(name.text(), "Axis one");
}

TEST_F(AtomicChannel, TwentyRequestsFillThePoolEvenWhenDisabled)
{
    std::uint32_t data[21]{};
    std::vector<unsigned int> ids;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(queueRead(IDN::ActPos, Element::OperationData, &data[i], 4));
    }
    auto full = channel.addRequest(Op::Read, IDN::ActPos, Element::OperationData,
                                   reinterpret_cast<std::uint16_t*>(&data[20]), 4, nullptr);
    EXPECT_EQ(full, (DeviceAPI::AsyncBusCommunicationResult{Result::ServiceChannelQueueFull, 0u}));
    channel.initiateDisable();
    full = channel.addRequest(Op::Read, IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(data), 4, nullptr);
    EXPECT_EQ(full.first, Result::ServiceChannelQueueFull) << "a full pool says so whatever the flags";
    channel.enable();

    Result::Type result = Result::ResultNotSet;
    ASSERT_GT(runUntilEnded(ids.front(), result), 0);
    EXPECT_EQ(result, Result::Success);
    const auto room = channel.addRequest(Op::Read, IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(data), 4, nullptr);
    EXPECT_EQ(room.first, Result::RequestPending) << "reading the result freed its node";
    EXPECT_EQ(room.second, 21u) << "refused requests take no id";
}

TEST_F(AtomicChannel, APlcRequestNeverTakesTheLastNodesThatTheMastersRequestsNeed)
{
    constexpr std::uint32_t plcRoom = AtomicServiceChannel::QueueSize - AtomicServiceChannel::ReservedNodes;
    std::uint32_t data[AtomicServiceChannel::QueueSize + 1]{};
    const auto plcRead = [&](std::uint32_t slot) {
        return channel.addRequestLeavingReserve(Op::Read, IDN::ActPos, Element::OperationData,
                                                reinterpret_cast<std::uint16_t*>(&data[slot]), 4, Requester::plcProgram(DeviceAPI::UnknownPlcApplication));
    };
    std::vector<unsigned int> unread;
    for (std::uint32_t i = 0; i < plcRoom; ++i) {
        const auto queued = plcRead(i);
        ASSERT_EQ(queued.first, Result::RequestPending) << "request " << i;
        unread.push_back(queued.second);
    }
    const std::uint32_t lastId = channel.queueForTest().getLastId();
    EXPECT_EQ(plcRead(plcRoom), (DeviceAPI::AsyncBusCommunicationResult{Result::ServiceChannelQueueFull, 0u}));
    EXPECT_EQ(channel.queueForTest().getFreeCount(), AtomicServiceChannel::ReservedNodes) << "a refusal takes nothing";
    EXPECT_EQ(channel.queueForTest().getLastId(), lastId) << "nor an id";

    // The master's requests (a procedure command's step, blocking callers) still get through,
    // up to the last node.
    Completions told;
    std::uint16_t attribute[2]{};
    const unsigned int step =
        queueRead(LongCommand, Element::Attribute, attribute, 4, &told); // a command's first step
    std::vector<unsigned int> blocking;
    for (std::uint32_t i = 1; i < AtomicServiceChannel::ReservedNodes; ++i) {
        blocking.push_back(queueRead(IDN::DriveStatus, Element::OperationData, &data[plcRoom + i], 2, &told));
    }
    EXPECT_EQ(channel.addRequest(Op::Read, IDN::ActPos, Element::OperationData,
                                 reinterpret_cast<std::uint16_t*>(&data[0]), 4, &told).first,
              Result::ServiceChannelQueueFull);
    for (int i = 0; i < 200 && told.seen.size() < AtomicServiceChannel::ReservedNodes; ++i) {
        this->step();
    }
    ASSERT_EQ(told.seen.size(), AtomicServiceChannel::ReservedNodes);
    for (const auto& [result, id] : told.seen) {
        EXPECT_EQ(result, Result::Success) << "request " << id;
    }
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(step), Result::Success);
    for (const unsigned int id : blocking) {
        EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(id), Result::Success);
    }

    // The unread results keep their nodes: the PLC gets room again only as it reads them.
    EXPECT_EQ(plcRead(0).first, Result::ServiceChannelQueueFull);
    EXPECT_EQ(channel.readPlcRequestResult(unread.front()), Result::Success);
    EXPECT_EQ(plcRead(0).first, Result::RequestPending);
}

TEST_F(AtomicChannel, FlagsDecideWhatIsAcceptedAndWhatWaitingRequestsBecome)
{
    std::uint32_t data[4]{};
    // Off after construction and after a reset.
    AtomicServiceChannel off(0, ring.hardwarePointer());
    EXPECT_EQ(off.addRequest(Op::Read, IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(data), 4, nullptr).first,
              Result::RequestAbortedByPhaseDown);

    // Disable with requests waiting but none running: switches off, the requests wait.
    const unsigned int waiting = queueRead(IDN::ActPos, Element::OperationData, &data[0], 4);
    channel.initiateDisable();
    EXPECT_FALSE(channel.isItAllowedToAcceptRequest());
    step();
    EXPECT_FALSE(channel.isEnabled());
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(waiting), Result::RequestPending);
    channel.enable();
    Result::Type result = Result::ResultNotSet;
    ASSERT_GT(runUntilEnded(waiting, result), 0);
    EXPECT_EQ(result, Result::Success) << "processed again after enable";

    // Phase-down while one runs: it ends normally, the ones behind it end with -306 and
    // their blocking requesters are told.
    Completions told;
    const unsigned int running = queueRead(IDN::ActPos, Element::OperationData, &data[1], 4, &told);
    const unsigned int behind = queueRead(IDN::ActPos, Element::OperationData, &data[2], 4, &told);
    const unsigned int last = queueRead(IDN::ActPos, Element::OperationData, &data[3], 4);
    step();
    channel.initiatePhaseDown();
    EXPECT_EQ(channel.addRequest(Op::Read, IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(data), 4, nullptr).first,
              Result::RequestAbortedByPhaseDown);
    for (int i = 0; i < 5; ++i) {
        step();
    }
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(running), Result::Success);
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(behind), Result::RequestAbortedByPhaseDown);
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(last), Result::RequestAbortedByPhaseDown);
    EXPECT_EQ(told.seen, (std::vector<std::pair<Result::Type, unsigned int>>{
                             {Result::Success, running}, {Result::RequestAbortedByPhaseDown, behind}}));
    EXPECT_FALSE(channel.isEnabled());
    EXPECT_TRUE(channel.isPhaseDownInitiated());
    channel.enable();
    EXPECT_FALSE(channel.isItAllowedToAcceptRequest()) << "refused until the reset";
    channel.resetRequestQueue();
    channel.enable();
    EXPECT_TRUE(channel.isItAllowedToAcceptRequest());
}

TEST_F(AtomicChannel, AnAbortedRequestEndsWithMinus301AndTouchesNoBufferAfterwards)
{
    ListBuffer<64> name;
    std::memset(name.data, 0xCC, sizeof(name.data));
    Completions told;
    const unsigned int id = queueRead(IDN::DeviceName, Element::OperationData, &name, 0, &told);
    step();
    step();
    channel.abortRequestCauseOfTimeout(id);
    step(); // aborted at the hardware
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(id), Result::RequestTimedOut);
    for (int i = 0; i < 10; ++i) {
        step();
    }
    EXPECT_EQ(name.current, 0);
    EXPECT_EQ(name.data[0], 0xCC);
    EXPECT_EQ(told.seen.size(), 1u);

    // A request aborted before it started ends with -301 at once, without a poll that
    // could report success.
    std::uint32_t data = 0;
    const unsigned int blocker = queueRead(IDN::ActPos, Element::OperationData, &data, 4);
    const unsigned int early = queueRead(IDN::ActPos, Element::OperationData, &data, 4, &told);
    channel.abortRequestCauseOfTimeout(early);
    Result::Type result = Result::ResultNotSet;
    ASSERT_GT(runUntilEnded(blocker, result), 0);
    step();
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(early), Result::RequestTimedOut);
    EXPECT_EQ(told.seen.back(), (std::pair<Result::Type, unsigned int>{Result::RequestTimedOut, early}));

    // A finished request its requester gives up on is let go at once; an unknown id changes
    // nothing.
    const unsigned int done = queueRead(IDN::ActPos, Element::OperationData, &data, 4);
    for (int i = 0; i < 5; ++i) {
        step();
    }
    const std::uint32_t free = channel.queueForTest().getFreeCount();
    channel.abortRequestCauseOfTimeout(done);
    EXPECT_EQ(channel.queueForTest().getFreeCount(), free + 1);
    channel.abortRequestCauseOfTimeout(4711);
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(done), Result::RequestNotFound);
}

// The PLC's abort names its request by 16 bits: however many requests the channel has
// handed out, the id it was given still reaches its request, which then ends without a
// start and is let go unfetched (one the abort missed would run and wait with its 0).
TEST_F(AtomicChannel, APlcsSixteenBitAbortReachesItsRequestAfterAnyNumberOfRequests)
{
    std::uint32_t data = 0;
    const std::uint32_t free = channel.queueForTest().getFreeCount();
    for (const std::uint32_t handedOut : {0xFFFEu, 0xFFFFu, 0x1FFFFu, 0xFFFFFFF0u}) {
        const unsigned int blocker = queueRead(IDN::ActPos, Element::OperationData, &data, 4);
        channel.queueForTest().setLastId(handedOut);
        std::uint16_t words[2]{};
        const auto queued =
            channel.addRequestLeavingReserve(Op::Read, IDN::ActPos, Element::OperationData, words, 4, Requester::plcProgram(DeviceAPI::UnknownPlcApplication));
        ASSERT_EQ(queued.first, Result::RequestPending);
        channel.abortPlcRequest(static_cast<std::uint16_t>(queued.second));
        Result::Type result = Result::ResultNotSet;
        ASSERT_GT(runUntilEnded(blocker, result), 0);
        step();
        EXPECT_EQ(channel.queueForTest().getFreeCount(), free) << "after " << handedOut << " requests";
        EXPECT_EQ(channel.readPlcRequestResult(queued.second), Result::RequestNotFound)
            << "after " << handedOut << " requests, id " << queued.second;
    }
}

// A PLC that gives up on its requests aborts them and never fetches them: each frees its
// node as it ends, whether it was waiting, in the hardware or had ended when aborted, so
// the PLC's share of the pool is never used up. A fetch answers -301 until the request has
// ended and -309 after.
TEST_F(AtomicChannel, RequestsAbortedAndNeverFetchedFreeTheirNodesAsTheyEnd)
{
    const std::uint32_t free = channel.queueForTest().getFreeCount();
    for (const int stepsBefore : {0, 1, 10}) {
        SCOPED_TRACE(::testing::Message() << stepsBefore << " steps before each abort");
        for (std::uint32_t round = 0; round < AtomicServiceChannel::QueueSize; ++round) {
            std::uint16_t words[2]{};
            const auto queued =
                channel.addRequestLeavingReserve(Op::Read, IDN::ActPos, Element::OperationData, words, 4, Requester::plcProgram(DeviceAPI::UnknownPlcApplication));
            ASSERT_EQ(queued.first, Result::RequestPending) << "round " << round;
            for (int i = 0; i < stepsBefore; ++i) {
                step();
            }
            channel.abortPlcRequest(queued.second);
            if (stepsBefore == 0) {
                EXPECT_EQ(channel.readPlcRequestResult(queued.second),
                          Result::RequestTimedOut);
            }
            for (int i = 0; i < 3; ++i) {
                step();
            }
            ASSERT_EQ(channel.queueForTest().getFreeCount(), free) << "round " << round;
            EXPECT_EQ(channel.readPlcRequestResult(queued.second), Result::RequestNotFound);
        }
    }
}

// A request a blocking requester waits for is its requester's to fetch: an abort of the
// module's (its requester giving up) ends it with -301 and wakes its requester, who fetches
// it. Once its requester has let go of it, its end calls nobody.
TEST_F(AtomicChannel, ABlockingRequestersRequestStaysForItsRequesterAndCallsNobodyOnceLetGo)
{
    std::uint32_t data = 0;
    Completions told;
    const unsigned int aborted = queueRead(IDN::ActPos, Element::OperationData, &data, 4, &told);
    channel.abortRequestCauseOfTimeout(aborted);
    step();
    EXPECT_EQ(told.seen, (std::vector<std::pair<Result::Type, unsigned int>>{{Result::RequestTimedOut, aborted}}));
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(aborted), Result::RequestTimedOut);

    for (const int stepsBefore : {0, 1}) {
        told.seen.clear();
        const unsigned int left = queueRead(IDN::ActPos, Element::OperationData, &data, 4, &told);
        for (int i = 0; i < stepsBefore; ++i) {
            step();
        }
        channel.abandonRequest(left);
        for (int i = 0; i < 5; ++i) {
            step();
        }
        EXPECT_TRUE(told.seen.empty()) << stepsBefore;
        EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(left), Result::RequestNotFound);
    }
}

TEST_F(AtomicChannel, AnAbandonedRequestIsFreedWhenItEnds)
{
    std::uint32_t data[3]{};
    const unsigned int running = queueRead(IDN::ActPos, Element::OperationData, &data[0], 4);
    channel.abandonRequest(running);
    for (int i = 0; i < 5; ++i) {
        step();
    }
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(running), Result::RequestNotFound);
    EXPECT_EQ(channel.queueForTest().getDoneCount(), 0u);
    const unsigned int ended = queueRead(IDN::ActPos, Element::OperationData, &data[1], 4);
    for (int i = 0; i < 5; ++i) {
        step();
    }
    channel.abandonRequest(ended);
    EXPECT_EQ(channel.queueForTest().getDoneCount(), 0u);
}

TEST_F(AtomicChannel, AnAbandonedRequestNeverTouchesItsRequestersBufferAgain)
{
    // The requester has left (a blocking caller that found no blocker): its words may be
    // gone the moment it abandons, whether or not the request is in the hardware yet.
    struct Case {
        Op::Type op;
        int stepsBeforeAbandon;
    };
    for (const Case& c : {Case{Op::Read, 0}, Case{Op::Read, 1}, Case{Op::Write, 0}, Case{Op::Write, 1}}) {
        auto* words = new std::uint16_t[2]{0, 0};
        const auto queued = channel.addRequest(c.op, IDN::ActPos, Element::OperationData, words, 4, nullptr);
        ASSERT_EQ(queued.first, Result::RequestPending);
        for (int i = 0; i < c.stepsBeforeAbandon; ++i) {
            step();
        }
        channel.abandonRequest(queued.second);
        delete[] words;
        for (int i = 0; i < 8; ++i) {
            step();
        }
        EXPECT_EQ(channel.queueForTest().getWorkingCount(), 0u) << static_cast<int>(c.op) << c.stepsBeforeAbandon;
        EXPECT_EQ(channel.queueForTest().getDoneCount(), 0u) << "freed as it ended";
    }
}

TEST_F(AtomicChannel, ANonBlockingRequestTouchesItsRequestersWordsOnlyInTheRequestersOwnCalls)
{
    // A PLC may delete the object that holds its words, a job may end, while its request
    // waits for its turn or for its answer: the words go right after the start.
    struct Case {
        const char* what;
        Op::Type op;
        IDN idn;
        std::uint32_t length;
    };
    const Case cases[] = {{"a parameter read", Op::Read, IDN::ActPos, 4},
                          {"a parameter write", Op::Write, Limited, 2},
                          {"a list read", Op::Read, IDN::DeviceName, 0},
                          {"a list write", Op::Write, IDN::DeviceName, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* words = new ListBuffer<64>();
        words->current = 4;
        const auto started =
            channel.addRequestLeavingReserve(c.op, c.idn, Element::OperationData, words->words(), c.length, Requester::module());
        ASSERT_EQ(started.first, Result::RequestPending);
        delete words;
        for (int i = 0; i < 10 && !channel.queueForTest().findById(started.second).node->inDoneQueue; ++i) {
            step();
        }
        ASSERT_TRUE(channel.queueForTest().findById(started.second).node->inDoneQueue);
        channel.abandonRequest(started.second);
    }

    // A requester still there finds the answer in its words when it fetches the result.
    ListBuffer<64> name;
    const auto started = channel.addRequestLeavingReserve(Op::Read, IDN::DeviceName, Element::OperationData,
                                                          name.words(), 0, Requester::module());
    ASSERT_EQ(started.first, Result::RequestPending);
    for (int i = 0; i < 10 && !channel.queueForTest().findById(started.second).node->inDoneQueue; ++i) {
        step();
    }
    EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(started.second), Result::Success);
    EXPECT_EQ(name.text(), "Axis one");
    EXPECT_TRUE(name.guardIntact());
}

// A requester that never fetches (a job that leaves) lets its non-blocking request go: the
// request carries its own words, so it runs to its end, unless its requester aborted it first,
// and frees its node then. Many of them leave the pool as they found it.
TEST_F(AtomicChannel, ALetGoNonBlockingRequestRunsToItsEndAndFreesItsNode)
{
    struct Case {
        const char* what;
        int stepsBefore; // steps before it is let go; 10: it has ended
        bool abortedFirst;
        char written; // 'y', 'n', or '?': a write aborted in the hardware may have reached the slave
    };
    const Case cases[] = {{"waiting", 0, false, 'y'},          {"in the hardware", 1, false, 'y'},
                          {"ended", 10, false, 'y'},           {"aborted while waiting", 0, true, 'n'},
                          {"aborted in the hardware", 1, true, '?'}};
    const auto slaveValue = [this] {
        SercosSim::Ring::Lock held = ring.ring().lock();
        return ring.ring().slave(0).parameters().find(Limited)->asInteger();
    };
    const std::uint32_t free = channel.queueForTest().getFreeCount();
    std::int16_t value = 0;
    for (const Case& c : cases) {
        for (int round = 0; round < static_cast<int>(AtomicServiceChannel::QueueSize); ++round) {
            SCOPED_TRACE(::testing::Message() << c.what << ", round " << round);
            value = static_cast<std::int16_t>(value == 9 ? 1 : value + 1);
            std::int16_t words = value;
            const auto queued = channel.addRequestLeavingReserve(Op::Write, Limited, Element::OperationData,
                                                                 reinterpret_cast<std::uint16_t*>(&words), 2, Requester::module());
            ASSERT_EQ(queued.first, Result::RequestPending);
            const std::int64_t before = slaveValue();
            for (int i = 0; i < c.stepsBefore; ++i) {
                step();
            }
            if (c.abortedFirst) {
                channel.abortRequestCauseOfTimeout(queued.second);
            }
            channel.abandonRequest(queued.second);
            for (int i = 0; i < 10; ++i) {
                step();
            }
            if (c.written != '?') {
                ASSERT_EQ(slaveValue(), c.written == 'y' ? value : before);
            }
            ASSERT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(queued.second), Result::RequestNotFound);
            ASSERT_EQ(channel.queueForTest().getFreeCount(), free);
        }
    }
}

// A requester that aborts (a PLC after its time-out) and fetches at once is told -301 before
// the request has ended on the channel; it will not ask again, so the request is freed as it
// ends, waiting or in the hardware when aborted.
TEST_F(AtomicChannel, AnAbortedRequestFetchedBeforeItEndsIsFreedAsItEnds)
{
    const std::uint32_t free = channel.queueForTest().getFreeCount();
    for (const int stepsBefore : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << stepsBefore << " steps before the abort");
        std::uint16_t words[2]{};
        const auto queued =
            channel.addRequestLeavingReserve(Op::Read, IDN::ActPos, Element::OperationData, words, 4, Requester::plcProgram(DeviceAPI::UnknownPlcApplication));
        ASSERT_EQ(queued.first, Result::RequestPending);
        for (int i = 0; i < stepsBefore; ++i) {
            step();
        }
        channel.abortPlcRequest(queued.second);
        EXPECT_EQ(channel.readPlcRequestResult(queued.second), Result::RequestTimedOut);
        for (int i = 0; i < 5; ++i) {
            step();
        }
        EXPECT_EQ(channel.queueForTest().getFreeCount(), free);
        EXPECT_EQ(channel.readPlcRequestResult(queued.second), Result::RequestNotFound);
    }
}

// A request is its requester's until it ends. The PLC, which may name any id, reaches the
// requests placed for it alone: its fetch of another's answers -309 and its abort changes
// nothing, whether that request waits, is in the hardware or has ended and waits for its
// requester to fetch it. The module's own forms, in turn, do not reach the PLC's.
TEST_F(AtomicChannel, APlcReachesTheRequestsPlacedForItAloneAndTheModuleItsOwn)
{
    enum class Owner { blocking, job, commandStep, plc };
    struct Case {
        const char* what;
        Owner owner;
        int stepsBefore; // 0 waiting behind another, 1 in the hardware, 10 ended and not fetched
    };
    std::vector<Case> cases;
    for (const auto& [what, owner] : {std::pair{"a blocking caller's read", Owner::blocking},
                                      std::pair{"a job's read", Owner::job},
                                      std::pair{"a procedure command's step", Owner::commandStep},
                                      std::pair{"the PLC's read, by the module", Owner::plc}}) {
        for (const int steps : {0, 1, 10}) {
            cases.push_back({what, owner, steps});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << ", " << c.stepsBefore << " steps");
        std::uint32_t ahead = 0;
        std::uint32_t words = 0xDEADBEEF;
        auto* data = reinterpret_cast<std::uint16_t*>(&words);
        Completions told;
        // One ahead, so that the request waits at first.
        const unsigned int first = queueRead(IDN::ActPos, Element::OperationData, &ahead, 4);
        DeviceAPI::AsyncBusCommunicationResult queued;
        switch (c.owner) {
        case Owner::blocking:
            queued = channel.addRequest(Op::Read, IDN::ActPos, Element::OperationData, data, 4, &told);
            break;
        case Owner::job:
            queued = channel.addRequestLeavingReserve(Op::Read, IDN::ActPos, Element::OperationData, data, 4,
                                                      Requester::module());
            break;
        case Owner::commandStep:
            queued = channel.addRequest(Op::Read, LongCommand, Element::Attribute, data, 4, nullptr);
            break;
        case Owner::plc:
            queued = channel.addRequestLeavingReserve(Op::Read, IDN::ActPos, Element::OperationData, data, 4,
                                                      Requester::plcProgram(DeviceAPI::UnknownPlcApplication));
            break;
        }
        ASSERT_EQ(queued.first, Result::RequestPending);
        const unsigned int id = queued.second;
        const bool plcs = c.owner == Owner::plc;
        const auto reach = [&] { return plcs ? channel.readSVCResultAndRemoveFinishedElementFromQueue(id)
                                             : channel.readPlcRequestResult(id); };
        const auto abortIt = [&] { plcs ? channel.abortRequestCauseOfTimeout(id) : channel.abortPlcRequest(id); };
        for (int i = 0; i < c.stepsBefore; ++i) {
            step();
            EXPECT_EQ(reach(), Result::RequestNotFound) << "step " << i;
            abortIt();
        }
        EXPECT_EQ(reach(), Result::RequestNotFound);
        abortIt();
        Result::Type result = Result::ResultNotSet;
        for (int i = 0; i < 10; ++i) {
            step();
            abortIt();
        }
        result = plcs ? channel.readPlcRequestResult(id) : channel.readSVCResultAndRemoveFinishedElementFromQueue(id);
        EXPECT_EQ(result, Result::Success) << "its requester's own result";
        if (c.owner == Owner::blocking) {
            EXPECT_EQ(told.seen, (std::vector<std::pair<Result::Type, unsigned int>>{{Result::Success, id}}));
        }
        EXPECT_NE(words, 0xDEADBEEFu) << "the answer reached its requester";
        EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(first), Result::Success);
        EXPECT_EQ(channel.queueForTest().getFreeCount(), AtomicServiceChannel::QueueSize);
    }
}

// The PLC gives up the requests placed through a bus device object it deletes, or those of an
// application whose program ended (a cold reset, a new program downloaded), with those whose
// application is not known; where the ended application is not known, all its requests. Each
// is let go, freed as it ends (a write still made, as the PLC asked), its answer written for
// nobody. The PLC's other requests and the module's stay.
TEST_F(AtomicChannel, ThePlcsRequestsAreLetGoByTheObjectTheyWerePlacedThroughOrByTheirApplicationsProgram)
{
    const int deviceA = 0;
    const int deviceB = 0;
    constexpr DeviceAPI::PlcApplicationId First = 1;
    constexpr DeviceAPI::PlcApplicationId Second = 2;
    constexpr DeviceAPI::PlcApplicationId Unknown = DeviceAPI::UnknownPlcApplication;
    struct Placed {
        Requester requester;
        std::uint32_t words = 0xDEADBEEF;
        unsigned int id = 0;
    };
    const struct {
        const char* what;
        DeviceAPI::PlcRequestsLetGo which;
        // Of the requests below, in order, those let go.
        std::vector<bool> letGo;
    } cases[] = {
        {"device A's", DeviceAPI::PlcRequestsLetGo::placedThrough(&deviceA),
         {true, false, false, true, false, false, false}},
        {"the first application's program", DeviceAPI::PlcRequestsLetGo::ofTheProgramOf(First),
         {true, false, true, false, true, false, false}},
        {"the second application's program", DeviceAPI::PlcRequestsLetGo::ofTheProgramOf(Second),
         {false, true, false, true, true, true, false}},
        {"a program of an application not known", DeviceAPI::PlcRequestsLetGo::ofTheProgramOf(Unknown),
         {true, true, true, true, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Placed> placed{{Requester::plcObjectAt(&deviceA, First)}, {Requester::plcObjectAt(&deviceB, Second)},
                                   {Requester::plcProgram(First)},            {Requester::plcObjectAt(&deviceA, Second)},
                                   {Requester::plcProgram(Unknown)},          {Requester::plcProgram(Second)},
                                   {Requester::module()}};
        for (Placed& p : placed) {
            const auto queued = channel.addRequestLeavingReserve(Op::Read, IDN::ActPos, Element::OperationData,
                                                                 reinterpret_cast<std::uint16_t*>(&p.words), 4,
                                                                 p.requester);
            ASSERT_EQ(queued.first, Result::RequestPending);
            p.id = queued.second;
        }
        // The first has ended (three cycles of the slave), the second is in the hardware.
        for (int i = 0; i < 5; ++i) {
            step();
        }
        ASSERT_TRUE(channel.queueForTest().findById(placed[0].id).node->inDoneQueue);
        ASSERT_TRUE(channel.queueForTest().findById(placed[1].id).node->item.started);
        channel.abandonPlcRequests(c.which);
        for (int i = 0; i < 30; ++i) {
            step();
        }
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const Placed& p = placed[i];
            const bool letGo = c.letGo[i];
            const Result::Type fetched = p.requester.plc ? channel.readPlcRequestResult(p.id)
                                                         : channel.readSVCResultAndRemoveFinishedElementFromQueue(p.id);
            EXPECT_EQ(fetched, letGo ? Result::RequestNotFound : Result::Success) << "request " << i;
            EXPECT_EQ(p.words != 0xDEADBEEFu, !letGo) << "request " << i;
        }
        EXPECT_EQ(channel.queueForTest().getFreeCount(), AtomicServiceChannel::QueueSize);
    }
}

// Where the PLC is told that a queued request was dropped, it takes that as final and never
// asks again: a write answered -306 is never made and frees its place and id at once; one
// already in the hardware may still be made and answers as running until it ends; an ended
// one answers its result; another requester's is not the PLC's to drop.
TEST_F(AtomicChannel, APlcRequestAnsweredAsDroppedNeverRunsAndFreesItsPlaceAtOnce)
{
    enum class Where { waiting, takenUpNotStarted, inHardware, ended, module };
    const struct {
        const char* what;
        Where where;
    } cases[] = {{"waiting behind another", Where::waiting},
                 {"next at the head, not yet started", Where::takenUpNotStarted},
                 {"in the hardware", Where::inHardware},
                 {"ended, not fetched", Where::ended},
                 {"the module's own", Where::module}};
    std::int16_t value = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++value;
        std::uint32_t ahead = 0;
        // One ahead, so that the write waits at first.
        const unsigned int first = queueRead(IDN::ActPos, Element::OperationData, &ahead, 4);
        std::int16_t words = value;
        const auto queued = channel.addRequestLeavingReserve(
            Op::Write, Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&words), 2,
            c.where == Where::module ? Requester::module() : Requester::plcProgram(DeviceAPI::UnknownPlcApplication));
        ASSERT_EQ(queued.first, Result::RequestPending);
        const unsigned int id = queued.second;
        const auto write = channel.queueForTest().findById(id);
        const auto head = channel.queueForTest().findById(first);
        const auto until = [&](const std::function<bool()>& there) {
            for (int i = 0; i < 20 && !there(); ++i) {
                step();
            }
            ASSERT_TRUE(there());
        };
        switch (c.where) {
        case Where::waiting:
        case Where::module:
            break;
        case Where::takenUpNotStarted:
            until([&] { return head.node->inDoneQueue; });
            ASSERT_FALSE(write.node->item.started);
            ASSERT_TRUE(channel.isActive());
            break;
        case Where::inHardware:
            until([&] { return write.node->item.started; });
            break;
        case Where::ended:
            until([&] { return write.node->inDoneQueue; });
            break;
        }
        const std::uint32_t freeBefore = channel.queueForTest().getFreeCount();
        const Result::Type answer = channel.fetchOrDropPlcRequest(id);
        const bool dropped = c.where == Where::waiting || c.where == Where::takenUpNotStarted;
        switch (c.where) {
        case Where::waiting:
        case Where::takenUpNotStarted:
            EXPECT_EQ(answer, Result::RequestAbortedByPhaseDown);
            EXPECT_EQ(channel.queueForTest().getFreeCount(), freeBefore + 1) << "its place is free at once";
            break;
        case Where::inHardware:
            EXPECT_EQ(answer, Result::RequestPending) << "it may still be made";
            break;
        case Where::ended:
            EXPECT_EQ(answer, Result::Success);
            break;
        case Where::module:
            EXPECT_EQ(answer, Result::RequestNotFound);
            break;
        }
        for (int i = 0; i < 20; ++i) {
            step();
        }
        EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(first) != Result::RequestPending, true);
        EXPECT_EQ(channel.isActive(), false) << "nothing is left in work";
        if (c.where == Where::inHardware) {
            EXPECT_EQ(channel.readPlcRequestResult(id), Result::Success);
        }
        if (c.where == Where::module) {
            EXPECT_EQ(channel.readSVCResultAndRemoveFinishedElementFromQueue(id), Result::Success);
        }
        EXPECT_EQ(channel.readPlcRequestResult(id), Result::RequestNotFound) << "nothing is kept of it";
        std::int16_t onSlave = 0;
        const unsigned int check = queueRead(Limited, Element::OperationData, &onSlave, 2);
        Result::Type read = Result::ResultNotSet;
        ASSERT_GT(runUntilEnded(check, read), 0);
        EXPECT_EQ(onSlave == value, !dropped) << "the write was made only where it was not answered as dropped";
        EXPECT_EQ(channel.queueForTest().getFreeCount(), AtomicServiceChannel::QueueSize);
    }
}

TEST_F(AtomicChannel, AFailingRequestLogsItsKind)
{
    struct Case {
        Op::Type op;
        const char* kind;
    };
    for (const Case& c : {Case{Op::Read, "Read Command"}, Case{Op::Write, "Write Command"},
                          Case{Op::SetProcedureCommand, "Procedure Command"}}) {
        Util::Trace::Capture trace(3, Util::Trace::Severity::verbose);
        std::uint32_t data = 0;
        const auto queued = channel.addRequest(c.op, UnknownIdn, Element::OperationData,
                                               reinterpret_cast<std::uint16_t*>(&data), 4, nullptr);
        Result::Type result = Result::ResultNotSet;
        ASSERT_GT(runUntilEnded(queued.second, result), 0);
        EXPECT_NE(result, Result::Success);
        EXPECT_TRUE(trace.contains("-----------------ServiceChannelRequest Failed on 0! Result: ")) << c.kind;
        EXPECT_TRUE(trace.contains(c.kind)) << c.kind;
        EXPECT_TRUE(trace.contains("DataLength: 4")) << c.kind;
    }
}

} // namespace
