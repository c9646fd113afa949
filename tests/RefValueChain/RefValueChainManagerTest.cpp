/*
 * Exercises the manager that creates, cycles, shows and deletes axes and movement monitors, with
 * fake axes from a fake factory, a mocked job manager and real handle tables. Elements mostly
 * enter through the manager, and the tests then compare two views of them: the manager's own
 * ordered list, counted by getNumberOfAxes(), and the sizes of the two tables. Expectations on the
 * fakes check which calls arrive and in what order. A parameterized suite makes the list lock fail
 * in one operation after another, and two threaded tests check that the lock keeps deletion and
 * creation apart from a running walk. Injected lock failures live outside the fixture and are
 * cleared after each test.
 */
#include "RefValueChain/RefValueChainManager.hpp"
#include "common/TestFileScope.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/HandleManager.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeAxisFactory.hpp"
#include "fakes/FakeAxisWithStopReaction.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::Axes;
using RefValueChain::AxisIf;
using RefValueChain::AxisMovementMonitor;
using RefValueChain::RefValueChainException_LockMutex;
using RefValueChain::RefValueChainException_UnlockMutex;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Ref;
using ::testing::Return;
using Fakes::FakeAxisWithStopReaction;
using Os::testing::MutexOperation;

// Failures are injected by this name. The expected exception texts below spell it out again, so a
// renamed mutex has to be changed there too.
constexpr const char* ListMutexName = "modifyRefChainElementListForCyclicCalculationMutex";

// Used as a NiceMock, so calls without an expectation pass silently. Only
// forceTerminateSynchronousJobs gets expectations in these tests.
class MockJobManager : public RefValueChain::MotionJobManagerIf {
public:
    MOCK_METHOD(void, markJobForDeletion, (RefValueChain::MotionJobIf*), (override));
    MOCK_METHOD(void, deleteMotionJobsMarkedForDeletion, (), (override));
    MOCK_METHOD(void, forceTerminateSynchronousJobs, (AxisIf*), (override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, createMotionJob, (RefValueChain::MotionJobParameter&), (override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getMotionJobByHandle, (const Util::Handle<RefValueChain::MotionJobIf>&),
                (const, override));
    MOCK_METHOD(Util::Handle<RefValueChain::MotionJobIf>, getHandleOfMotionJob, (const RefValueChain::MotionJobIf*),
                (const, override));
};

// Whether another thread can take the list lock now (the lock is recursive, so the test's
// own thread would always get it).
bool listLockIsFreeForOtherThreads(RefValueChain::RefValueChainManager& manager)
{
    // A plain bool is enough, because join() orders the other thread's write before the read in
    // the return statement.
    bool taken = false;
    std::thread other([&] {
        manager.lockMutexForSafeModifyOfRefChainElementList();
        taken = true;
        manager.unlockMutexForSafeModifyOfRefChainElementList();
    });
    other.join();
    return taken;
}

// The manager is declared last because it is built with references to the members above it.
// Members are destroyed in reverse order, so it also goes first, while the tables, factory and job
// manager still exist.
class RefValueChainManagerTest : public ::testing::Test {
protected:
    // The injected failures are global to the process, so a test that ends early would otherwise
    // pass its failure on to the next one.
    void TearDown() override { Os::testing::clearMutexFailures(); }

    // Goes through the manager, so the axis is both in the table and in the list. The reference
    // must not be used once the axis has been deleted through the manager.
    FakeAxisWithStopReaction& createFakeAxis(Axes::Type type = Axes::CoordinateAxis)
    {
        AxisIf* const axis = manager.createAxis(type);
        auto* const fake = dynamic_cast<FakeAxisWithStopReaction*>(axis);
        EXPECT_NE(fake, nullptr);
        return *fake;
    }

    // Read from the tables, not from the manager. Comparing these sizes with getNumberOfAxes()
    // shows an element that is registered but not listed, as after a deletion whose unlock failed.
    std::size_t registeredAxes() { return axisTable.size(); }
    std::size_t registeredMonitors() { return monitorTable.size(); }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    Util::HandleManager<AxisIf> axisTable{os};
    Util::HandleManager<AxisMovementMonitor> monitorTable{os};
    NiceMock<MockJobManager> jobManager;
    NiceMock<Fakes::FakeAxisFactory> axisFactory;
    // The manager only hands the facade on to the axis factory, which compares addresses.
    alignas(std::max_align_t) unsigned char facadeStorage[64]{};
    // No facade object lives in these bytes, so nothing may call a member through this reference;
    // only its address counts.
    RefValueChain::RefValueChainFacadeIf& facade =
        *reinterpret_cast<RefValueChain::RefValueChainFacadeIf*>(facadeStorage);
    RefValueChain::RefValueChainManager manager{axisFactory, axisTable, monitorTable, jobManager, facade, os};
};

TEST_F(RefValueChainManagerTest, CreatedAxisIsRegisteredListedAndNamedByItsHandle)
{
    // The expectation names no action, so the fake factory's default behaviour still supplies the
    // axis.
    EXPECT_CALL(axisFactory, createAxis(Axes::FeedbackAxis, Ref(jobManager), Ref(facade)));
    AxisIf* const axis = manager.createAxis(Axes::FeedbackAxis);
    ASSERT_NE(axis, nullptr);

    // The handle has to lead back to the same pointer, which shows that the axis was entered in
    // the table the manager looks it up in.
    const Util::Handle<AxisIf> handle = manager.getHandleOfAxis(axis);
    EXPECT_EQ(manager.getAxisByHandle(handle), axis);
    EXPECT_EQ(registeredAxes(), 1U);
    EXPECT_EQ(manager.getNumberOfAxes(), 1U);
}

TEST_F(RefValueChainManagerTest, AxisIecIdIsTheValueOfItsHandle)
{
    // The manager sets the id while createAxis() is still running. The expectation therefore has
    // to be placed inside the factory, before the manager receives the axis; after createAxis()
    // has returned it would be too late.
    unsigned int iecId = 0;
    ON_CALL(axisFactory, createAxis(_, _, _)).WillByDefault([&](Axes::Type, auto&, auto&) -> AxisIf* {
        auto* const axis = new NiceMock<FakeAxisWithStopReaction>();
        EXPECT_CALL(*axis, setIecId(_)).WillOnce([&](unsigned int id) { iecId = id; });
        return axis;
    });
    AxisIf* const axis = manager.createAxis(Axes::CoordinateAxis);
    EXPECT_EQ(iecId, manager.getHandleOfAxis(axis).getValue());
    // Comparing with the handle alone would also pass if both were 0.
    EXPECT_NE(iecId, 0U);
}

TEST_F(RefValueChainManagerTest, MonitorsAndAxesAreCountedTogether)
{
    // Two axes and one monitor give 3 in the manager's list, while the monitor table holds only 1.
    // Deleting the monitor takes it out of both, leaving 2 and 0.
    createFakeAxis();
    AxisMovementMonitor* const monitor = manager.createAxisMovementMonitor();
    createFakeAxis(Axes::LogicalEncoder);

    EXPECT_EQ(manager.getNumberOfAxes(), 3U);
    EXPECT_EQ(manager.getAxisMovementMonitorByHandle(manager.getHandleOfAxisMovementMonitor(monitor)), monitor);
    EXPECT_EQ(registeredMonitors(), 1U);

    manager.deleteAxisMovementMonitor(monitor);
    EXPECT_EQ(manager.getNumberOfAxes(), 2U);
    EXPECT_EQ(registeredMonitors(), 0U);
}

TEST_F(RefValueChainManagerTest, FactoryRefusalCreatesNothing)
{
    // The replaced factory throws whatever type it is given, so the value 3 below does not matter
    // to it. What counts is that the exception passes through the manager unchanged and leaves
    // neither a list entry nor a table entry.
    ON_CALL(axisFactory, createAxis(_, _, _))
        .WillByDefault([](Axes::Type, auto&, auto&) -> AxisIf* {
            throw RefValueChain::AxisException_CouldNotDetermineAxisType(
                "AxisFactory could not determine the selected axisType", 0U);
        });
    EXPECT_THROW(manager.createAxis(static_cast<Axes::Type>(3)),
                 RefValueChain::AxisException_CouldNotDetermineAxisType);
    EXPECT_EQ(manager.getNumberOfAxes(), 0U);
    EXPECT_EQ(registeredAxes(), 0U);
}

TEST_F(RefValueChainManagerTest, NullAxisFromFactoryIsRefusedByTheTable)
{
    // The manager does not turn the null pointer into an exception of its own: the refusal has the
    // handle table's type and text. The null must not have reached the list either, or the next
    // cycle would call through it.
    ON_CALL(axisFactory, createAxis(_, _, _)).WillByDefault(Return(nullptr));
    try {
        manager.createAxis(Axes::CoordinateAxis);
        FAIL() << "expected a refusal";
    } catch (const Util::HandleManagerException_AddElementIsNullPointer& e) {
        EXPECT_STREQ(e.what(), "To be added element is NULL");
    }
    EXPECT_EQ(manager.getNumberOfAxes(), 0U);
}

// Elements of every kind are calculated in the order of their creation; a deleted one
// leaves a gap that closes.
TEST_F(RefValueChainManagerTest, CyclesElementsInCreationOrder)
{
    // This axis is not created by the manager and so is not in its list. A cyclic call can reach
    // it only through the monitor connected to it, which makes the monitor's place in the order
    // visible.
    NiceMock<Fakes::FakeAxis> master;
    auto& first = createFakeAxis(Axes::CoordinateAxis);
    auto& feedback = createFakeAxis(Axes::FeedbackAxis);
    AxisMovementMonitor* const monitor = manager.createAxisMovementMonitor();
    monitor->connectToMaster(&master);
    auto& last = createFakeAxis(Axes::LogicalEncoder);
    {
        InSequence order;
        EXPECT_CALL(first, performCyclicCalculation(0.002, 7U));
        EXPECT_CALL(feedback, performCyclicCalculation(0.002, 7U));
        EXPECT_CALL(master, performCyclicCalculation(0.002, 7U)); // through the monitor
        EXPECT_CALL(last, performCyclicCalculation(0.002, 7U));
        // In the second cycle the feedback axis is gone, so the sequence is first, master, last.
        // The list then holds 3 elements: two axes and the monitor.
        EXPECT_CALL(first, performCyclicCalculation(0.002, 8U));
        EXPECT_CALL(master, performCyclicCalculation(0.002, 8U));
        EXPECT_CALL(last, performCyclicCalculation(0.002, 8U));
    }
    manager.performCyclicCalculation(0.002, 7U);
    manager.deleteAxis(&feedback);
    manager.performCyclicCalculation(0.002, 8U);
    EXPECT_EQ(manager.getNumberOfAxes(), 3U);
}

TEST_F(RefValueChainManagerTest, ElementThatThrowsEndsTheWalkAndFreesTheLock)
{
    auto& first = createFakeAxis();
    auto& second = createFakeAxis();
    // The first element in the list is the one that throws, so any call to the second would mean
    // that the walk went on after the exception.
    EXPECT_CALL(first, performCyclicCalculation(_, _))
        .WillOnce([](double, unsigned int) {
            throw RefValueChain::RefPosGeneratorException("Non-positve cycle time");
        });
    EXPECT_CALL(second, performCyclicCalculation(_, _)).Times(0);

    try {
        manager.performCyclicCalculation(0.001, 1U);
        FAIL() << "expected the element's exception";
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        EXPECT_STREQ(e.what(), "Non-positve cycle time");
    }
    // A lock kept after the exception would block every later creation or deletion from another
    // thread.
    EXPECT_TRUE(listLockIsFreeForOtherThreads(manager));
}

TEST_F(RefValueChainManagerTest, HandlesOfDeletedElementsAreRefusedWithCode28)
{
    auto& axis = createFakeAxis();
    // Both handles are fetched while their elements still exist, so each was valid once and is
    // refused only because of the deletion.
    const Util::Handle<AxisIf> axisHandle = manager.getHandleOfAxis(&axis);
    AxisMovementMonitor* const monitor = manager.createAxisMovementMonitor();
    const Util::Handle<AxisMovementMonitor> monitorHandle = manager.getHandleOfAxisMovementMonitor(monitor);
    manager.deleteAxis(&axis);
    manager.deleteAxisMovementMonitor(monitor);

    // The first two handles are outdated, the third was made here and never came from the manager.
    // All three end in the same exception, and the lookup of a monitor also reports it as an
    // invalid axis handle.
    const std::vector<std::function<void()>> lookups = {
        [&] { manager.getAxisByHandle(axisHandle); },
        [&] { manager.getAxisMovementMonitorByHandle(monitorHandle); },
        [&] { manager.getAxisByHandle(Util::Handle<AxisIf>(Util::Handle<AxisIf>::Scramble)); },
    };
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        // Names the index of the lookup in a failure message, as all three share the same checks.
        SCOPED_TRACE(i);
        try {
            lookups[i]();
            FAIL() << "expected a refusal";
        } catch (const RefValueChain::AxisException_InvalidAxisHandle& e) {
            EXPECT_STREQ(e.what(), "Handle cannot be found");
            EXPECT_EQ(e.getResultCode(), 28U);
            EXPECT_EQ(e.getErrorSource(), 1U);
        }
    }
}

TEST_F(RefValueChainManagerTest, DeleteAxisTerminatesFollowersThenDisconnectsPreparesAndDeletes)
{
    auto& axis = createFakeAxis();
    {
        // The sequence fixes the order between two different mocks, the job manager and the axis.
        // Both calls on the axis need it alive, so the table may free it only after
        // prepareForDeletion().
        InSequence order;
        EXPECT_CALL(jobManager, forceTerminateSynchronousJobs(&axis));
        EXPECT_CALL(axis, disconnectDevice());
        EXPECT_CALL(axis, prepareForDeletion());
    }
    manager.deleteAxis(&axis);
    EXPECT_EQ(registeredAxes(), 0U);
    EXPECT_EQ(manager.getNumberOfAxes(), 0U);
}

// Every element of the list lets go of the axis (the deleted one too: a job of its own may
// follow it) while the axis still exists; then the jobs that name it as master end.
TEST_F(RefValueChainManagerTest, DeleteAxisMakesEveryElementLetGoOfItFirst)
{
    auto& deleted = createFakeAxis();
    auto& other = createFakeAxis();
    AxisMovementMonitor* const watching = manager.createAxisMovementMonitor();
    AxisMovementMonitor* const watchingOther = manager.createAxisMovementMonitor();
    watching->connectToMaster(&deleted);
    watchingOther->connectToMaster(&other);
    {
        // The walk over the list comes first, in creation order, and includes the axis being
        // deleted. Only then are the synchronous jobs ended and the axis prepared.
        InSequence order;
        EXPECT_CALL(deleted, reactOnDeletionOfAxis(Ref(deleted)));
        EXPECT_CALL(other, reactOnDeletionOfAxis(Ref(deleted)));
        EXPECT_CALL(jobManager, forceTerminateSynchronousJobs(&deleted));
        EXPECT_CALL(deleted, prepareForDeletion());
    }
    manager.deleteAxis(&deleted);
    // Only the monitor whose master was deleted loses its connection. The other one stays
    // connected, and of the four elements three remain: one axis and both monitors.
    EXPECT_FALSE(watching->isConnected());
    EXPECT_EQ(watching->getResult(), 101U);
    EXPECT_TRUE(watchingOther->isConnected());
    EXPECT_EQ(manager.getNumberOfAxes(), 3U);
}

TEST_F(RefValueChainManagerTest, DeletingAnAxisOutsideTheListTerminatesNoJob)
{
    // Entered in the table directly, past createAxis(), so it is registered but not listed. Once
    // registered it is released by deleteAxis(), which is why the test has no delete of its own.
    auto* const stray = new NiceMock<FakeAxisWithStopReaction>();
    axisTable.addElement(stray);
    EXPECT_CALL(jobManager, forceTerminateSynchronousJobs(_)).Times(0);
    EXPECT_CALL(*stray, disconnectDevice());
    EXPECT_CALL(*stray, prepareForDeletion());
    manager.deleteAxis(stray);
    EXPECT_EQ(registeredAxes(), 0U);
}

TEST_F(RefValueChainManagerTest, DeletingNullOrUnregisteredElementsIsRefusedByTheTables)
{
    // One listed axis is there so that a wrong removal would show in the count. Null is in neither
    // list nor table, so no job may be ended before the table refuses it.
    createFakeAxis();
    EXPECT_CALL(jobManager, forceTerminateSynchronousJobs(_)).Times(0);
    EXPECT_THROW(manager.deleteAxis(nullptr), Util::HandleManagerException_DeleteElementCouldNotBeenFound);
    EXPECT_THROW(manager.deleteAxisMovementMonitor(nullptr),
                 Util::HandleManagerException_DeleteElementCouldNotBeenFound);
    EXPECT_EQ(manager.getNumberOfAxes(), 1U);
    EXPECT_TRUE(listLockIsFreeForOtherThreads(manager));
}

TEST_F(RefValueChainManagerTest, ForcedTerminationFailureKeepsTheAxis)
{
    auto& axis = createFakeAxis();
    // Termination comes before the axis is unlinked. When it throws, the deletion stops there and
    // the axis stays whole: still listed, still registered, not yet prepared for deletion.
    EXPECT_CALL(jobManager, forceTerminateSynchronousJobs(&axis))
        .WillOnce([](AxisIf*) { throw RefValueChain::RefPosGeneratorException("Corrupted program detected!"); });
    EXPECT_CALL(axis, prepareForDeletion()).Times(0);
    EXPECT_THROW(manager.deleteAxis(&axis), RefValueChain::RefPosGeneratorException);
    EXPECT_EQ(manager.getNumberOfAxes(), 1U);
    EXPECT_EQ(registeredAxes(), 1U);
    EXPECT_TRUE(listLockIsFreeForOtherThreads(manager));
}

TEST_F(RefValueChainManagerTest, MonitorDeletionIsTraced)
{
    // The capture has to exist before the deletion and let debug entries through, or the message
    // would be missed.
    Util::Trace::Capture capture(7, Util::Trace::Severity::debug);
    AxisMovementMonitor* const monitor = manager.createAxisMovementMonitor();
    std::ostringstream expected;
    // The address is written out while the monitor still exists, in the form a const void pointer
    // has in a stream.
    expected << "Delete " << static_cast<const void*>(monitor);
    manager.deleteAxisMovementMonitor(monitor);
    EXPECT_TRUE(capture.contains(expected.str()));
}

// Every coordinate axis reacts with its own handle, one that fails does not stop the
// others, and all other kinds are left alone.
TEST_F(RefValueChainManagerTest, ApplicationStopReachesEveryCoordinateAxis)
{
    Util::Trace::Capture capture(7, Util::Trace::Severity::error);
    auto& first = createFakeAxis();
    auto& failing = createFakeAxis();
    auto& feedback = createFakeAxis(Axes::FeedbackAxis);
    manager.createAxisMovementMonitor();
    auto& encoder = createFakeAxis(Axes::LogicalEncoder);
    auto& last = createFakeAxis();

    // The handle is looked up when the expectation is set, so the axis must receive exactly its
    // own handle and not that of a neighbour.
    EXPECT_CALL(first, reactOnPlcApplicationStop(manager.getHandleOfAxis(&first)));
    EXPECT_CALL(failing, reactOnPlcApplicationStop(_)).WillOnce([](Util::Handle<AxisIf>) {
        throw RefValueChain::AxisException("Application stopped while axis was still executing a job!", 0U);
    });
    EXPECT_CALL(feedback, reactOnPlcApplicationStop(_)).Times(0);
    EXPECT_CALL(encoder, reactOnPlcApplicationStop(_)).Times(0);
    EXPECT_CALL(last, reactOnPlcApplicationStop(manager.getHandleOfAxis(&last)));

    manager.reactOnPlcApplicationStop();
    // One entry for the one failing axis; the exception itself does not leave the manager. The
    // count of 6 below is five axes and one monitor, as a stop removes nothing.
    EXPECT_EQ(capture.count("Unexpected exception at reactOnPlcApplicationStop()"), 1U);
    EXPECT_EQ(manager.getNumberOfAxes(), 6U);
}

// The application stop may come while a PLC task deletes an axis: the walk holds the
// list lock, so the deletion waits until the walk is over.
TEST_F(RefValueChainManagerTest, ApplicationStopHoldsTheListLockAgainstDeletion)
{
    auto& reacting = createFakeAxis();
    // A feedback axis gets no stop reaction, so the only reaction in this test is that of the
    // other axis.
    auto& doomed = createFakeAxis(Axes::FeedbackAxis);
    std::atomic<bool> deleted{false};
    std::thread plcTask;
    // Starts as true, so the check below fails if the reaction never runs.
    bool deletedDuringWalk = true;
    EXPECT_CALL(reacting, reactOnPlcApplicationStop(_)).WillOnce([&](Util::Handle<AxisIf>) {
        // The deletion needs a thread of its own: the lock is recursive and would let the walking
        // thread straight through.
        plcTask = std::thread([&] {
            manager.deleteAxis(&doomed);
            deleted = true;
        });
        // Gives an unblocked deletion time to finish and be noticed. With the lock held the flag
        // stays false however long the wait is, so slow machines cause no false alarm.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        deletedDuringWalk = deleted;
    });
    manager.reactOnPlcApplicationStop();
    // Joined only after the walk has ended. A join inside the reaction would never return, since
    // the deletion waits for the lock that the walk holds.
    plcTask.join();
    EXPECT_FALSE(deletedDuringWalk);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(manager.getNumberOfAxes(), 1U);
}

TEST_F(RefValueChainManagerTest, ShowAxesPrintsEveryElementInCreationOrder)
{
    ::testing::internal::CaptureStdout();
    // An empty list prints nothing at all, not even a separator.
    manager.showAxes();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    auto& axis = createFakeAxis();
    ON_CALL(axis, showAxisInformation()).WillByDefault([] { std::cout << "-- axis information" << std::endl; });
    AxisMovementMonitor* const monitor = manager.createAxisMovementMonitor();

    std::ostringstream address;
    // The cast matters: the printed address is that of the RefChainElementIf part, which can
    // differ from the monitor's own pointer.
    address << std::hex << reinterpret_cast<std::uintptr_t>(static_cast<RefValueChain::RefChainElementIf*>(monitor));
    const std::string separator(66, '=');
    ::testing::internal::CaptureStdout();
    manager.showAxes();
    // Each element gets a separator line, its own text and an empty line. The monitor is no
    // coordinate axis, so its entry shows only the address.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              separator + "\n-- axis information\n\n" + separator +
                  "\n-- showAxes: not a CoordinateAxis reference: 0x" + address.str() + "\n\n");
}

TEST_F(RefValueChainManagerTest, ShowSemaphoresListsTheListLock)
{
    ::testing::internal::CaptureStdout();
    manager.showSemaphores();
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr(ListMutexName));
}

// Every operation that takes the list lock reports a failing lock with the list lock's
// exceptions and leaves the lock free. A creation that fails leaves nothing behind; a
// deletion whose unlock fails has already unlinked the element.
struct LockFailureCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    MutexOperation operation;
    // Performs the operation under test. It is given the existing axis and monitor, which only the
    // deletions use.
    std::function<void(RefValueChain::RefValueChainManager&, AxisIf&, AxisMovementMonitor*)> run;
    // One axis and one monitor exist before the failure.
    std::uint32_t listedAfter;
    // Sum of both handle tables. It differs from listedAfter when an element is unlinked but still
    // registered, as in deleteAxisUnlock with 1 listed and 2 registered.
    std::size_t registeredAfter;
};

// Found by GoogleTest through the namespace of LockFailureCase, so it has to stay beside it.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const LockFailureCase& failure, std::ostream* os) { *os << failure.name; }

class RefValueChainManagerLockFailureTest : public RefValueChainManagerTest,
                                            public ::testing::WithParamInterface<LockFailureCase> {};

TEST_P(RefValueChainManagerLockFailureTest, ReportsTheListLockFailure)
{
    const LockFailureCase& failure = GetParam();
    auto& axis = createFakeAxis();
    AxisMovementMonitor* const monitor = manager.createAxisMovementMonitor();

    // Injected only after the axis and monitor exist; any earlier and their own creation would
    // meet the failure.
    Os::testing::injectMutexFailure(ListMutexName, failure.operation);
    ::testing::internal::CaptureStdout();
    // ADD_FAILURE is used in both branches because FAIL would return at once and leave the capture
    // of stdout open. The capture keeps what showAxes() prints out of the test's output.
    if (failure.operation == MutexOperation::lock) {
        try {
            failure.run(manager, axis, monitor);
            ADD_FAILURE() << "expected RefValueChainException_LockMutex";
        } catch (const RefValueChainException_LockMutex& e) {
            EXPECT_STREQ(e.what(), "Error lock Mutex: modifyRefChainElementListForCyclicCalculationMutex");
            EXPECT_EQ(e.getErrorNumber(), 0);
        }
    } else {
        try {
            failure.run(manager, axis, monitor);
            ADD_FAILURE() << "expected RefValueChainException_UnlockMutex";
        } catch (const RefValueChainException_UnlockMutex& e) {
            EXPECT_STREQ(e.what(), "Error unlock Mutex: modifyRefChainElementListForCyclicCalculationMutex");
            EXPECT_EQ(e.getErrorNumber(), 0);
        }
    }
    (void)::testing::internal::GetCapturedStdout();
    // Cleared before the checks, because these take the same lock again, from another thread and
    // in the closing cycle.
    Os::testing::clearMutexFailures();

    EXPECT_EQ(manager.getNumberOfAxes(), failure.listedAfter);
    EXPECT_EQ(registeredAxes() + registeredMonitors(), failure.registeredAfter);
    EXPECT_TRUE(listLockIsFreeForOtherThreads(manager));
    // The cycle still runs over what is listed.
    manager.performCyclicCalculation(0.001, 2U);
}

using Manager = RefValueChain::RefValueChainManager;
const auto runCycle = [](Manager& m, AxisIf&, AxisMovementMonitor*) { m.performCyclicCalculation(0.001, 1U); };
const auto runStop = [](Manager& m, AxisIf&, AxisMovementMonitor*) { m.reactOnPlcApplicationStop(); };
const auto runShow = [](Manager& m, AxisIf&, AxisMovementMonitor*) { m.showAxes(); };
const auto runCreateAxis = [](Manager& m, AxisIf&, AxisMovementMonitor*) { m.createAxis(Axes::CoordinateAxis); };
const auto runCreateMonitor = [](Manager& m, AxisIf&, AxisMovementMonitor*) { m.createAxisMovementMonitor(); };
const auto runDeleteAxis = [](Manager& m, AxisIf& axis, AxisMovementMonitor*) { m.deleteAxis(&axis); };
const auto runDeleteMonitor = [](Manager& m, AxisIf&, AxisMovementMonitor* monitor) {
    m.deleteAxisMovementMonitor(monitor);
};
// With a failing lock the first call throws and the unlock is never reached; with a failing unlock
// the first call succeeds and the second throws.
const auto runPublicLock = [](Manager& m, AxisIf&, AxisMovementMonitor*) {
    m.lockMutexForSafeModifyOfRefChainElementList();
    m.unlockMutexForSafeModifyOfRefChainElementList();
};

// Eight operations, each with a failing lock and a failing unlock. A failed lock leaves both
// counts at 2, and so does a failed unlock except in the two deletions. There the axis stays
// registered (1 listed, 2 registered), while the monitor is gone from its table too (1 and 1).
INSTANTIATE_TEST_SUITE_P(
    ListLockOperations, RefValueChainManagerLockFailureTest,
    ::testing::Values(LockFailureCase{"cycleLock", MutexOperation::lock, runCycle, 2, 2},
                      LockFailureCase{"cycleUnlock", MutexOperation::unlock, runCycle, 2, 2},
                      LockFailureCase{"stopLock", MutexOperation::lock, runStop, 2, 2},
                      LockFailureCase{"stopUnlock", MutexOperation::unlock, runStop, 2, 2},
                      LockFailureCase{"showLock", MutexOperation::lock, runShow, 2, 2},
                      LockFailureCase{"showUnlock", MutexOperation::unlock, runShow, 2, 2},
                      LockFailureCase{"createAxisLock", MutexOperation::lock, runCreateAxis, 2, 2},
                      LockFailureCase{"createAxisUnlock", MutexOperation::unlock, runCreateAxis, 2, 2},
                      LockFailureCase{"createMonitorLock", MutexOperation::lock, runCreateMonitor, 2, 2},
                      LockFailureCase{"createMonitorUnlock", MutexOperation::unlock, runCreateMonitor, 2, 2},
                      LockFailureCase{"deleteAxisLock", MutexOperation::lock, runDeleteAxis, 2, 2},
                      // Unlinked but not yet deleted: a second deleteAxis finishes it.
                      LockFailureCase{"deleteAxisUnlock", MutexOperation::unlock, runDeleteAxis, 1, 2},
                      LockFailureCase{"deleteMonitorLock", MutexOperation::lock, runDeleteMonitor, 2, 2},
                      LockFailureCase{"deleteMonitorUnlock", MutexOperation::unlock, runDeleteMonitor, 1, 1},
                      LockFailureCase{"publicLock", MutexOperation::lock, runPublicLock, 2, 2},
                      LockFailureCase{"publicUnlock", MutexOperation::unlock, runPublicLock, 2, 2}),
    [](const ::testing::TestParamInfo<LockFailureCase>& info) { return std::string(info.param.name); });

TEST_F(RefValueChainManagerTest, DeletionAfterAFailedUnlockCanBeRepeated)
{
    auto& axis = createFakeAxis();
    Os::testing::injectMutexFailure(ListMutexName, MutexOperation::unlock);
    EXPECT_THROW(manager.deleteAxis(&axis), RefValueChainException_UnlockMutex);
    // The first attempt has already unlinked the axis, so the second treats it like one outside
    // the list: no job is ended, and the axis is only prepared and deleted.
    EXPECT_CALL(jobManager, forceTerminateSynchronousJobs(_)).Times(0);
    EXPECT_CALL(axis, prepareForDeletion());
    manager.deleteAxis(&axis);
    EXPECT_EQ(registeredAxes(), 0U);
    EXPECT_EQ(manager.getNumberOfAxes(), 0U);
}

// PLC tasks create and delete axes and monitors and the PLC stops its application while
// the motion task runs its cycles: every cycle sees its elements in creation order, each
// once, and no element is reached after it was deleted (run it under ThreadSanitizer
// and AddressSanitizer to see the races and the use after free that an unlocked list has).
TEST_F(RefValueChainManagerTest, ElementsComeAndGoWhileTheCycleRuns)
{
    // A lower limit: the motion task stops after this many rounds, but the PLC task goes on until
    // it has, so elements come and go up to the last cycle.
    constexpr unsigned int PlcRounds = 400;
    // Written by the motion task only, inside the walk; read after it has ended.
    std::vector<std::vector<unsigned int>> seenPerCycle;
    // Ids grow in creation order. That holds because after the first axis only one thread creates
    // axes; with a second one, ids could be drawn in another order than the axes are listed.
    std::atomic<unsigned int> nextId{0};
    ON_CALL(axisFactory, createAxis(_, _, _)).WillByDefault([&](Axes::Type type, auto&, auto&) -> AxisIf* {
        auto* const axis = new NiceMock<FakeAxisWithStopReaction>();
        const unsigned int id = nextId++;
        ON_CALL(*axis, getMotionInterfaceType()).WillByDefault(Return(type));
        // The id is captured by value, as the local variable is gone when the cycle calls this.
        // The row for the cycle must already exist.
        ON_CALL(*axis, performCyclicCalculation(_, _)).WillByDefault([&seenPerCycle, id](double, unsigned int cycle) {
            seenPerCycle[cycle].push_back(id);
        });
        return axis;
    });

    // Created before the threads start, so it gets id 0, and never deleted. Every cycle therefore
    // has to see at least this axis, and see it first.
    manager.createAxis(Axes::CoordinateAxis);
    std::atomic<unsigned int> roundsDone{0};
    std::atomic<bool> done{false};
    std::thread motionTask([&] {
        for (unsigned int cycle = 0; roundsDone < PlcRounds; ++cycle) {
            // Adds the row before the walk that writes to it, so the index equals the cycle
            // number.
            seenPerCycle.emplace_back();
            manager.performCyclicCalculation(0.001, cycle);
        }
        done = true;
    });
    std::thread plcTask([&] {
        std::vector<AxisIf*> axes;
        std::vector<AxisMovementMonitor*> monitors;
        for (unsigned int round = 0; !done; ++round) {
            axes.push_back(manager.createAxis(round % 3 == 0 ? Axes::FeedbackAxis : Axes::CoordinateAxis));
            monitors.push_back(manager.createAxisMovementMonitor());
            // Keeps four axes and four monitors after each round. In round 4 the fifth axis, id 5,
            // is created and the oldest, id 1, is deleted, so every later round removes from the
            // middle of the list, behind axis 0.
            if (axes.size() > 4) {
                manager.deleteAxis(axes.front());
                axes.erase(axes.begin());
                manager.deleteAxisMovementMonitor(monitors.front());
                monitors.erase(monitors.begin());
            }
            (void)manager.getNumberOfAxes();
            ++roundsDone;
        }
    });
    std::thread stopEvents([&] {
        while (!done) {
            manager.reactOnPlcApplicationStop();
            std::this_thread::yield();
        }
    });
    // The motion task is the one that sets done, which ends the loops of the other two threads.
    motionTask.join();
    plcTask.join();
    stopEvents.join();

    for (std::size_t cycle = 0; cycle < seenPerCycle.size(); ++cycle) {
        const std::vector<unsigned int>& seen = seenPerCycle[cycle];
        ASSERT_FALSE(seen.empty()) << "cycle " << cycle;
        EXPECT_EQ(seen.front(), 0U) << "cycle " << cycle;
        // Strictly rising ids prove both creation order and a single visit. A row such as 0, 7, 8
        // passes despite the gap, while 0, 8, 7 or 0, 7, 7 fails.
        for (std::size_t i = 1; i < seen.size(); ++i) {
            ASSERT_LT(seen[i - 1], seen[i]) << "cycle " << cycle;
        }
    }
    // With all threads ended, list and tables have to agree again: nothing is listed without being
    // registered, and nothing registered was left unlisted.
    EXPECT_EQ(manager.getNumberOfAxes(), registeredAxes() + registeredMonitors());
}

} // namespace
