/*
 * Drives a MotionJobManager through the life of its jobs: creation in a pool slot, registration in
 * a handle table, marking, and the sweep that destroys them. The fixture gives the manager a
 * TestFactory, which builds a TestJob in the slot it is handed; each TestJob writes what happens
 * to it into the fixture's JobLog, so the counts can still be read once the job is gone. Deletion
 * takes two calls in order, markJobForDeletion and then deleteMotionJobsMarkedForDeletion.
 * Failures come from the factory or from mutex errors injected through the Os test hooks, and the
 * checks afterwards look for lost slots, leftover table entries and double destruction. The last
 * test uses a JobSlot without a manager.
 */
#include "RefValueChain/Jobs/MotionJobManager.hpp"
#include "common/TestFileScope.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/Jobs/JobTestSupport.hpp"
#include "RefValueChain/Jobs/MotionJobAbstract.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/HandleManager.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeMotionJob.hpp"
#include "fakes/FakeRefPosGeneratorFactory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobManager;
using RefValueChain::MotionJobManagerIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using JobSlot = MotionJobManagerIf::JobSlot;
using JobHandle = Util::Handle<MotionJobIf>;

// The real base of every job must fit a slot on this host.
static_assert(JobSlot::fits<RefValueChain::MotionJobAbstract>);

// The payload alone is as large as a slot and the polymorphic base comes on top, so this type is
// too big whatever value Size has. It shows that fits can also answer no, which gives the positive
// assertion above its worth.
struct Oversized : Fakes::FakeMotionJob {
    char payload[JobSlot::Size];
};
static_assert(!JobSlot::fits<Oversized>);

// What the jobs of one test did, kept outside the jobs (which the manager destroys).
struct JobLog {
    int destroyed = 0;
    // Counts calls of destroyAndFreeAlgorithm, whether or not the job had an algorithm.
    int algorithmsDestroyed = 0;
    // One entry per setMotionJobManager call. The failed-creation test expects it to stay empty: a
    // job whose factory threw must not have been given to the manager.
    std::vector<RefValueChain::MotionJobManagerIf*> managers;
    std::vector<RefValueChain::MotionJobManagerIf*> preparedForDeletionBy;
};

// A mock job that reports to a JobLog. NiceMock keeps calls without an expectation silent, so a
// test states expectations just for the calls it is about.
class TestJob : public NiceMock<Fakes::FakeMotionJob> {
public:
    // The defaults are set with ON_CALL, which demands no calls. An EXPECT_CALL added later
    // without an action of its own still runs them, so the log keeps counting. The log is held by
    // reference and must outlive the job.
    TestJob(MotionJobType::Type type, JobLog& log) : log_(log)
    {
        ON_CALL(*this, getMotionJobType()).WillByDefault(Return(type));
        // The lambda reads the flag at each call, so a test can block or release a job after
        // creating it. A Return(!blocked) would freeze the value found at construction.
        ON_CALL(*this, isNotUsedAndDeletable()).WillByDefault([this] { return !blocked; });
        ON_CALL(*this, destroyAndFreeAlgorithm()).WillByDefault([this] { ++log_.algorithmsDestroyed; });
        ON_CALL(*this, setMotionJobManager(_)).WillByDefault([this](RefValueChain::MotionJobManagerIf* manager) {
            log_.managers.push_back(manager);
        });
        ON_CALL(*this, prepareForDeletion(_)).WillByDefault([this](RefValueChain::MotionJobManagerIf* manager) {
            log_.preparedForDeletionBy.push_back(manager);
        });
    }
    ~TestJob() override { ++log_.destroyed; }

    // While true, the job reports itself as still in use, and a sweep has to leave it marked and
    // alive.
    bool blocked = false;

private:
    JobLog& log_;
};

// Builds TestJobs. Types above 19 are refused before anything is built, as the real
// factory does; a failure can be asked for after the job was built. The manager asks for
// nothing else.
class TestFactory : public Fakes::FakeRefPosGeneratorFactory {
public:
    // Where a creation breaks off once the job exists. In the first failing mode the slot still
    // holds the job when the exception leaves, so the caller has to clean up; in the second the
    // slot is already empty and a second destruction would be an error.
    enum class Failure { none, afterConstructionLeavingTheJob, afterConstructionDestroyingTheJob };

    explicit TestFactory(JobLog& log) : log_(log) {}

    // Applies to one creation: createMotionJob resets it once a job was built. A refused type
    // throws earlier and leaves it as it is.
    Failure nextFailure = Failure::none;
    int calls = 0;
    // Keeps its value after the job is destroyed, so it may be compared as an address but not
    // dereferenced then.
    MotionJobIf* lastBuilt = nullptr;

    // Checks the type, builds the job, then fails if asked to. A type refusal therefore leaves the
    // slot untouched, while both requested failures run one constructor and one destructor.
    MotionJobIf* createMotionJob(JobSlot& slot, const MotionJobParameter& parameter) override
    {
        // Counted before anything can throw, so an unchanged count proves that the manager gave up
        // before it asked the factory.
        ++calls;
        if (parameter.getMotionJobType() > MotionJobType::MultiAxisGroupSlaveChannel) {
            throw RefValueChain::RefPosGeneratorCouldNotDetermineGeneratorType("Unknown RefGen type!");
        }
        TestJob* job = slot.construct<TestJob>(parameter.getMotionJobType(), log_);
        lastBuilt = job;
        const Failure failure = nextFailure;
        // Reset before the throw below; otherwise the next creation in the same test, such as the
        // refill in expectAllSlotsFree, would fail as well.
        nextFailure = Failure::none;
        if (failure == Failure::afterConstructionDestroyingTheJob) {
            slot.destroy();
        }
        // Reached by both failing modes. After slot.destroy() the local job pointer dangles, and
        // this throw keeps it from being returned.
        if (failure != Failure::none) {
            throw RefValueChain::RefPosGeneratorInvalideParameterType("parameters refused");
        }
        return job;
    }

private:
    JobLog& log_;
};

// An algorithm whose one meaningful answer is its master axis, which is what the termination test
// varies. The other overrides are inert and exist to make the class concrete. It does not own the
// axis, which must outlive it.
class FakeAlgorithm : public RefValueChain::MotionAlgorithmIf {
public:
    explicit FakeAlgorithm(RefValueChain::AxisIf* master) : master_(master) {}
    void calculateMovement(unsigned int) override {}
    RefValueChain::DefinitionRangeSection::Type getCurrentDefinitionRangeSection() const override
    {
        return RefValueChain::DefinitionRangeSection::Type{};
    }
    const RefValueChain::Physics::MovementValues& getMovementValues() const override { return values_; }
    void handleStalledPrepare() override {}
    void forceMovementValues(const RefValueChain::Physics::MovementValues&) override {}
    double getTargetPosition() const override { return 0.0; }
    void prepare(const RefValueChain::Physics::MovementValues&) override {}
    void setParameters(const RefValueChain::MotionAlgorithmParameters*) override {}
    void setPositionRelative(const double&) override {}
    bool isAbsolutePositioning() const override { return false; }
    RefValueChain::AxisIf* getMasterAxis() override { return master_; }
    void obtainFreeEventID() override {}
    void disconnectFromMaster() override {}
    void setCycleTime(double) override {}
    double getCycleTime() const override { return 0.001; }

private:
    RefValueChain::AxisIf* master_;
    RefValueChain::Physics::MovementValues values_{};
};

// Returns the message of the expected exception, or "no failure" if the action ends normally, so a
// mismatch shows up as readable text. An exception outside ExceptionT's family is not caught here
// and fails the test through gtest.
template <typename ExceptionT>
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ExceptionT& e) {
        return e.what();
    }
    return "no failure";
}

// Same idea for the numeric code of a RefPosGeneratorException; -1 means that nothing was thrown.
// Callers compare with 2 for a failed mutex and 19 for an invalid handle.
int resultCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        return static_cast<int>(e.getResultCode());
    }
    return -1;
}

// Holds the manager and everything it refers to. Members are destroyed in reverse order of
// declaration: the manager goes first, while the table, the ids, the factory and the log that its
// jobs write to still exist. Keep the log ahead of the manager when adding members.
class MotionJobManagerTest : public ::testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so an injection that was not used
    // up cannot strike during the manager's destruction or in the next test.
    void TearDown() override { Os::testing::clearMutexFailures(); }

    MotionJobIf* create(MotionJobType::Type type = MotionJobType::Positioning)
    {
        MotionJobParameter parameter(type, nullptr);
        return manager->createMotionJob(parameter);
    }

    // A copy, so it can be compared after the table has changed. The tests rely on its order being
    // the order of creation.
    std::vector<MotionJobIf*> registered() { return {table.begin(), table.end()}; }

    // Fills the pool, checks that one more job is refused, and deletes them all again.
    void expectAllSlotsFree()
    {
        // Counts from the jobs already registered: with none it creates Count jobs, with one Count
        // - 1. A slot that is taken but has no table entry makes the loop run out of memory early,
        // which is how a leak is found.
        const std::size_t before = table.size();
        std::vector<MotionJobIf*> jobs;
        for (std::size_t i = before; i < JobSlot::Count; ++i) {
            jobs.push_back(create());
        }
        EXPECT_EQ(failureOf<Util::MemoryManagerException>([&] { create(); }), "Out of memory");
        for (MotionJobIf* job : jobs) {
            manager->markJobForDeletion(job);
        }
        manager->deleteMotionJobsMarkedForDeletion();
        EXPECT_EQ(table.size(), before);
    }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    JobLog log;
    TestFactory factory{log};
    JobTest::UnusedIds ids;
    Util::HandleManager<MotionJobIf> table{os};
    // Big (the whole pool is inside), so on the heap; destroyed before the table.
    std::unique_ptr<MotionJobManager> manager = std::make_unique<MotionJobManager>(factory, table, os, ids);
};

TEST_F(MotionJobManagerTest, CreatedJobIsRegisteredOwnedAndFoundByItsHandle)
{
    // Has to exist before the creation, because the message it looks for is traced while the job
    // is being created.
    Util::Trace::Capture capture(7, Util::Trace::Severity::debug);
    MotionJobIf* job = create(MotionJobType::Relative);

    EXPECT_EQ(manager->getNumberOfMotionJobs(), 1u);
    EXPECT_EQ(log.managers, std::vector<MotionJobManagerIf*>{manager.get()});
    const JobHandle handle = manager->getHandleOfMotionJob(job);
    EXPECT_NE(handle.getValue(), JobHandle::Scramble);
    EXPECT_EQ(manager->getMotionJobByHandle(handle), job);
    std::ostringstream expected;
    expected << "createJob: " << static_cast<const void*>(job) << " (3)";
    EXPECT_TRUE(capture.contains(expected.str())) << expected.str();
}

TEST_F(MotionJobManagerTest, The321stJobIsOutOfMemoryAndChangesNeitherPoolNorTable)
{
    std::vector<MotionJobIf*> jobs;
    std::vector<JobHandle> handles;
    for (std::size_t i = 0; i < JobSlot::Count; ++i) {
        jobs.push_back(create());
        handles.push_back(manager->getHandleOfMotionJob(jobs.back()));
    }
    // Equal addresses would collapse in the set, so the full size proves that no two jobs share a
    // slot.
    EXPECT_EQ(std::set<MotionJobIf*>(jobs.begin(), jobs.end()).size(), JobSlot::Count);
    const int factoryCalls = factory.calls;

    EXPECT_EQ(failureOf<Util::MemoryManagerException>([&] { create(); }), "Out of memory");

    // The refusal came before the factory was called, so no job was built for which there was no
    // room.
    EXPECT_EQ(factory.calls, factoryCalls);
    EXPECT_EQ(registered(), jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(manager->getMotionJobByHandle(handles[i]), jobs[i]);
    }
    EXPECT_EQ(log.destroyed, 0);

    // A freed slot is the next one used; the pool is full again after it.
    manager->markJobForDeletion(jobs[17]);
    manager->deleteMotionJobsMarkedForDeletion();
    // With the pool full but for slot 17's job, the new job can only land at that address. The
    // handle must differ all the same, or an old handle would reach the new job.
    MotionJobIf* again = create();
    EXPECT_EQ(again, jobs[17]);
    EXPECT_NE(manager->getHandleOfMotionJob(again), handles[17]);
    EXPECT_EQ(failureOf<Util::MemoryManagerException>([&] { create(); }), "Out of memory");
    EXPECT_EQ(manager->getNumberOfMotionJobs(), JobSlot::Count);
}

TEST_F(MotionJobManagerTest, MarkedJobsAreDeletedByTheSweepNotBefore)
{
    MotionJobIf* job = create();
    MotionJobIf* other = create();
    const JobHandle handle = manager->getHandleOfMotionJob(job);

    manager->markJobForDeletion(job);
    // prepareForDeletion is called at marking time, not by the sweep, and receives the manager
    // itself.
    EXPECT_EQ(log.preparedForDeletionBy, std::vector<MotionJobManagerIf*>{manager.get()});
    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 1u);
    // A marked job can still be reached by its handle; the handle becomes invalid with the sweep.
    EXPECT_EQ(manager->getMotionJobByHandle(handle), job);
    EXPECT_EQ(log.destroyed, 0);
    EXPECT_EQ(log.algorithmsDestroyed, 0);

    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.algorithmsDestroyed, 1);
    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 0u);
    EXPECT_EQ(registered(), std::vector<MotionJobIf*>{other});
    EXPECT_EQ(failureOf<RefValueChain::RefPosGeneratorException_JobHandleInvalid>(
                  [&] { manager->getMotionJobByHandle(handle); }),
              "Handle cannot be found");
}

TEST_F(MotionJobManagerTest, StaleAndInventedHandlesAreRefusedWithCode19)
{
    MotionJobIf* job = create();
    const JobHandle stale = manager->getHandleOfMotionJob(job);
    manager->markJobForDeletion(job);
    manager->deleteMotionJobsMarkedForDeletion();
    MotionJobIf* successor = create(); // same slot, same address
    // An ASSERT, since the stale handle is a meaningful case only if the successor really sits at
    // the old address. A lookup that merely compared addresses would then return the wrong job.
    ASSERT_EQ(successor, job);

    // One handle that was valid once and two built from plain numbers; all of them must give the
    // same code instead of a job.
    for (const JobHandle& handle : {stale, JobHandle(JobHandle::Scramble), JobHandle(0u)}) {
        SCOPED_TRACE(handle.getValue());
        EXPECT_EQ(resultCodeOf([&] { manager->getMotionJobByHandle(handle); }), 19);
    }
    EXPECT_EQ(manager->getMotionJobByHandle(manager->getHandleOfMotionJob(successor)), successor);
}

TEST_F(MotionJobManagerTest, AJobIsMarkedOnceAndNullIsIgnored)
{
    Util::Trace::Capture capture(7, Util::Trace::Severity::fatal);
    MotionJobIf* job = create();
    manager->markJobForDeletion(job);
    // The second mark is traced at severity fatal but does not throw, adds no entry and does not
    // call prepareForDeletion again. A duplicate entry would make the sweep destroy the job twice.
    manager->markJobForDeletion(job);
    manager->markJobForDeletion(nullptr);

    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 1u);
    EXPECT_EQ(log.preparedForDeletionBy.size(), 1u);
    EXPECT_TRUE(capture.contains("Job already marked for deletion "));
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(log.destroyed, 1);
}

TEST_F(MotionJobManagerTest, AJobItsChainStillHoldsSurvivesSweepsUntilReleased)
{
    // The downcast holds because the fixture's factory builds nothing but TestJobs; it is needed
    // to reach the blocked flag.
    auto* held = static_cast<TestJob*>(create());
    MotionJobIf* released = create();
    auto* alsoHeld = static_cast<TestJob*>(create());
    held->blocked = true;
    alsoHeld->blocked = true;
    for (MotionJobIf* job : {static_cast<MotionJobIf*>(held), released, static_cast<MotionJobIf*>(alsoHeld)}) {
        manager->markJobForDeletion(job);
    }

    manager->deleteMotionJobsMarkedForDeletion();
    // The second sweep shows that blocked jobs stay on the list after the first one and are not
    // destroyed on a later pass.
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(registered(), (std::vector<MotionJobIf*>{held, alsoHeld}));
    std::ostringstream out;
    manager->showListOfDeleteMotionJobsMarkedForDeletion(out);
    std::ostringstream expected;
    // std::hex stays in force for the stream, while setw covers just the next value and so is
    // repeated. The default fill is a blank: a short address is padded with spaces after the 0x,
    // and one longer than eight digits is not cut.
    expected << "-- INFO: ListOfDeleteMotionJobsMarkedForDeletion includes: 2 elements.\n"
             << "-- INFO: Job class address: 0x" << std::hex << std::setw(8)
             << reinterpret_cast<std::uintptr_t>(static_cast<MotionJobIf*>(held)) << "\n"
             << "-- INFO: Job class address: 0x" << std::setw(8)
             << reinterpret_cast<std::uintptr_t>(static_cast<MotionJobIf*>(alsoHeld)) << "\n";
    EXPECT_EQ(out.str(), expected.str());

    // The later of the two is released first, so the sweep has to get past a blocked job at the
    // front of the list and still delete the one behind it.
    alsoHeld->blocked = false;
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(registered(), std::vector<MotionJobIf*>{held});
    held->blocked = false;
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 0u);
    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 0u);
}

TEST_F(MotionJobManagerTest, AFailedCreationLeavesNoJobAndNoSlotBehind)
{
    struct Case {
        const char* name;
        MotionJobType::Type type;
        TestFactory::Failure failure;
        const char* message;
        // Destructor runs expected in all: 0 if the type is refused before a job is built, 1 in
        // both other cases. In the second case the manager has to clean up, in the third the
        // factory already did, and 2 would mean that both had.
        int destroyed;
    };
    const std::vector<Case> cases = {
        {"type outside 0 to 19", MotionJobType::Idle, TestFactory::Failure::none, "Unknown RefGen type!", 0},
        {"factory leaves its job", MotionJobType::Halt, TestFactory::Failure::afterConstructionLeavingTheJob,
         "parameters refused", 1},
        {"factory destroys its job", MotionJobType::Halt, TestFactory::Failure::afterConstructionDestroyingTheJob,
         "parameters refused", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigns into the existing object, so the reference held by the factory stays valid. The
        // reset is needed in each round because expectAllSlotsFree destroys many jobs of its own.
        log = JobLog{};
        factory.nextFailure = c.failure;
        EXPECT_EQ(failureOf<RefValueChain::RefPosGeneratorException>([&] { create(c.type); }), c.message);
        EXPECT_EQ(manager->getNumberOfMotionJobs(), 0u);
        EXPECT_EQ(log.destroyed, c.destroyed);
        EXPECT_EQ(log.managers.size(), 0u);
        expectAllSlotsFree();
    }
}

TEST_F(MotionJobManagerTest, ARefusedRegistrationLeavesNoJobAndNoSlotBehind)
{
    // Registration can fail on taking the table's lock or on giving it back. In the second case
    // the entry might already be in the table, yet the job must be gone from there too.
    for (const auto operation : {Os::testing::MutexOperation::lock, Os::testing::MutexOperation::unlock}) {
        log = JobLog{};
        Os::testing::injectMutexFailure("", operation);
        EXPECT_EQ(failureOf<Util::HandleManagerException_ContainerChangeLock>([&] { create(); }),
                  operation == Os::testing::MutexOperation::lock ? "takeLock" : "giveLock");
        Os::testing::clearMutexFailures();
        EXPECT_EQ(manager->getNumberOfMotionJobs(), 0u);
        EXPECT_EQ(log.destroyed, 1);
        // Unlike after a factory failure, the job was complete here, so its algorithm has to be
        // destroyed along with it.
        EXPECT_EQ(log.algorithmsDestroyed, 1);
        MotionJobIf* failedJob = factory.lastBuilt;
        MotionJobIf* next = create();
        // failedJob points to a destroyed object and serves as an address only. Getting the same
        // address again shows that the slot was returned at once.
        EXPECT_EQ(next, failedJob);
        manager->markJobForDeletion(next);
        manager->deleteMotionJobsMarkedForDeletion();
    }
    expectAllSlotsFree();
}

TEST_F(MotionJobManagerTest, PoolLockFailuresAreReportedWithCode2AndLoseNoSlot)
{
    using Os::testing::MutexOperation;
    Os::testing::injectMutexFailure("memoryManagerMutex", MutexOperation::lock);
    EXPECT_EQ(failureOf<RefValueChain::MemoryManagerMutex_Exeption>([&] { create(); }),
              "Error lock Mutex: lock reserveAndGetMemoryForAlgorithmThreadSafe");
    // The slot is reserved before the factory is asked, so a failed pool lock means that no job
    // was built.
    EXPECT_EQ(factory.calls, 0);

    Os::testing::injectMutexFailure("memoryManagerMutex", MutexOperation::unlock);
    EXPECT_EQ(resultCodeOf([&] { create(); }), 2);
    // An injection is used up by one failing call, hence the second one: the first round checks
    // the code, this one the message.
    Os::testing::injectMutexFailure("memoryManagerMutex", MutexOperation::unlock);
    EXPECT_EQ(failureOf<RefValueChain::MemoryManagerMutex_Exeption>([&] { create(); }),
              "Error unlock Mutex: unlock reserveAndGetMemoryForAlgorithmThreadSafe");
    EXPECT_EQ(factory.calls, 0);
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 0u);
    Os::testing::clearMutexFailures();
    // Both unlock failures came while a slot was being reserved. Had either kept its slot, the
    // pool could not be filled up now.
    expectAllSlotsFree();

    // A sweep that cannot have the pool lock changes nothing; the next one deletes.
    log = JobLog{};
    MotionJobIf* job = create();
    const JobHandle handle = manager->getHandleOfMotionJob(job);
    manager->markJobForDeletion(job);
    Os::testing::injectMutexFailure("memoryManagerMutex", MutexOperation::lock);
    EXPECT_EQ(resultCodeOf([&] { manager->deleteMotionJobsMarkedForDeletion(); }), 2);
    EXPECT_EQ(manager->getMotionJobByHandle(handle), job);
    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 1u);
    EXPECT_EQ(log.destroyed, 0);
    // Works without clearing the injection, since the failed sweep above has used it up.
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 0u);
}

TEST_F(MotionJobManagerTest, MarkedListLockFailuresAreReportedWithCode2)
{
    using Os::testing::MutexOperation;
    const char* listMutex = "modifyjobsMarkedForDeletionListMutex";
    MotionJobIf* job = create();

    Os::testing::injectMutexFailure(listMutex, MutexOperation::lock);
    EXPECT_EQ(failureOf<RefValueChain::ModifyjobsMarkedForDeletionListMutex_lockExeption>(
                  [&] { manager->markJobForDeletion(job); }),
              "Error lock Mutex: modifyjobsMarkedForDeletionListMutex");
    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 0u);

    // With a failing unlock the exception comes after the mark was stored: the job is not marked
    // again, yet the last sweep below destroys it.
    Os::testing::injectMutexFailure(listMutex, MutexOperation::unlock);
    EXPECT_EQ(failureOf<RefValueChain::ModifyjobsMarkedForDeletionListMutex_unlockExeption>(
                  [&] { manager->markJobForDeletion(job); }),
              "Error unlock Mutex: modifyjobsMarkedForDeletionListMutex");

    Os::testing::injectMutexFailure(listMutex, MutexOperation::lock);
    EXPECT_EQ(resultCodeOf([&] { manager->deleteMotionJobsMarkedForDeletion(); }), 2);
    EXPECT_EQ(log.destroyed, 0);

    Os::testing::injectMutexFailure(listMutex, MutexOperation::unlock);
    EXPECT_EQ(failureOf<RefValueChain::ModifyjobsMarkedForDeletionListMutex_unlockExeption>(
                  [&] { manager->deleteMotionJobsMarkedForDeletion(); }),
              "Error unlock Mutex: modifyjobsMarkedForDeletionListMutex");
    // The sweep had done its work before the unlock failed, so the exception does not mean that
    // nothing was deleted.
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 0u);
    // Both locks were given back on every path.
    Os::testing::clearMutexFailures();
    // Uses a second thread because relocking from this one would prove nothing if the mutexes were
    // recursive. create needs the pool lock and markJobForDeletion the list lock; one still held
    // would leave the join waiting.
    std::thread other([&] { manager->markJobForDeletion(create()); });
    other.join();
}

// Every job that names the axis as its master, registered with it or not: one in no chain
// ends and loses its algorithm (so it never starts and uses the axis); one still in a
// chain ends there, its axis takes it out.
TEST_F(MotionJobManagerTest, JobsFollowingAnAxisAsMasterAreTerminatedWithCode25)
{
    NiceMock<Fakes::FakeAxis> axis;
    NiceMock<Fakes::FakeAxis> otherAxis;
    FakeAlgorithm followsAxis(&axis);
    FakeAlgorithm followsOther(&otherAxis);
    auto* follower = static_cast<TestJob*>(create(MotionJobType::Gear));
    auto* chained = static_cast<TestJob*>(create(MotionJobType::Custom));
    auto* stranger = static_cast<TestJob*>(create(MotionJobType::Cam));
    auto* withoutAlgorithm = static_cast<TestJob*>(create());
    // Stands for a job still in a chain. The manager must tell it from follower, which has the
    // same master, by isNotUsedAndDeletable.
    chained->blocked = true;
    ON_CALL(*follower, getMotionAlgorithm()).WillByDefault(Return(&followsAxis));
    ON_CALL(*chained, getMotionAlgorithm()).WillByDefault(Return(&followsAxis));
    ON_CALL(*stranger, getMotionAlgorithm()).WillByDefault(Return(&followsOther));
    ON_CALL(*withoutAlgorithm, getMotionAlgorithm()).WillByDefault(Return(nullptr));
    EXPECT_CALL(*stranger, forceTermination(_, _, _)).Times(0);
    EXPECT_CALL(*withoutAlgorithm, forceTermination(_, _, _)).Times(0);
    EXPECT_CALL(*stranger, destroyAndFreeAlgorithm()).Times(0);
    EXPECT_CALL(*chained, destroyAndFreeAlgorithm()).Times(0);

    // No axis means no master to match: stranger and the job without an algorithm must stay
    // untouched, and chained must keep its algorithm.
    manager->forceTerminateSynchronousJobs(nullptr);

    // Whether the master counts followers or not.
    ON_CALL(axis, getNumberOfRegisteredSynchronousMotion()).WillByDefault(Return(0u));
    {
        ::testing::InSequence order;
        // The order is part of the check: the job is terminated first and loses its algorithm
        // afterwards. The last argument is true for this free job and false for the chained one
        // below.
        EXPECT_CALL(*follower, forceTermination(true, Cds::MotionInterfaceResults::Type{25}, true));
        EXPECT_CALL(*follower, destroyAndFreeAlgorithm());
    }
    EXPECT_CALL(*chained, forceTermination(true, Cds::MotionInterfaceResults::Type{25}, false));
    manager->forceTerminateSynchronousJobs(&axis);
    // The manager destroys every job's algorithm when it goes itself.
    ::testing::Mock::VerifyAndClearExpectations(follower);
    ::testing::Mock::VerifyAndClearExpectations(chained);
    ::testing::Mock::VerifyAndClearExpectations(stranger);

    // Walking the table needs its lock, so a failure there must reach the caller and not pass as
    // "no followers found".
    Os::testing::injectMutexFailure("", Os::testing::MutexOperation::lock);
    EXPECT_EQ(failureOf<Util::HandleManagerException_ContainerChangeLock>(
                  [&] { manager->forceTerminateSynchronousJobs(&axis); }),
              "takeLock");
}

TEST_F(MotionJobManagerTest, ShowListOfMotionJobsPrintsEveryRegisteredJob)
{
    std::ostringstream empty;
    manager->showListOfMotionJobs(empty);
    EXPECT_EQ(empty.str(), "-- INFO: List of MotionJobs includes: 0 jobs.\n");

    MotionJobIf* first = create(MotionJobType::MoveVel);
    MotionJobIf* second = create(MotionJobType::MultiAxisGroupSlaveChannel);
    std::ostringstream out;
    manager->showListOfMotionJobs(out);

    std::ostringstream expected;
    expected << "-- INFO: List of MotionJobs includes: 2 jobs.\n";
    for (MotionJobIf* job : {first, second}) {
        // The type is printed while std::hex is still in force, like the address and the id.
        // std::dec at the end of each block puts the stream back for what follows.
        expected << "----------------------------------------------\n"
                 << "-- INFO: Job class address: 0x" << std::hex << std::setw(8)
                 << reinterpret_cast<std::uintptr_t>(job) << "\n"
                 << "-- INFO: Job Id: 0x" << std::setw(8) << manager->getHandleOfMotionJob(job).getValue() << "\n"
                 << "-- INFO: Job type is: " << std::setw(8) << static_cast<unsigned>(job->getMotionJobType())
                 << "\n\n"
                 << std::dec;
    }
    EXPECT_EQ(out.str(), expected.str());
    // A literal check that does not depend on the formatting above: type 19 appears as hexadecimal
    // 13, padded with six blanks to a width of eight after the one blank in the label.
    EXPECT_NE(out.str().find("-- INFO: Job type is:       13\n"), std::string::npos);
}

TEST_F(MotionJobManagerTest, DestroyingTheManagerDeletesItsJobsAndEmptiesTheTable)
{
    create();
    MotionJobIf* marked = create();
    create();
    // One marked job among unmarked ones: the destructor has to delete both kinds, and the marked
    // one just once, which the count of 3 below confirms.
    manager->markJobForDeletion(marked);
    const std::size_t liveBefore = Os::testing::liveSyncObjectCount();

    manager.reset();

    EXPECT_EQ(log.destroyed, 3);
    EXPECT_EQ(log.algorithmsDestroyed, 3);
    EXPECT_EQ(table.size(), 0u);
    // Exactly two sync objects go with the manager. The table belongs to the fixture and lives on,
    // so its own lock must not be among them.
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), liveBefore - 2);
}

TEST(MotionJobSlot, BuildsOneJobAtATime)
{
    // The slot works in memory supplied from outside, so the buffer must have the slot's size and
    // alignment. The job is expected at its very first byte.
    alignas(JobSlot::Alignment) static unsigned char memory[JobSlot::Size];
    JobLog log;
    JobSlot slot(memory);
    EXPECT_EQ(slot.getJob(), nullptr);
    TestJob* job = slot.construct<TestJob>(MotionJobType::Halt, log);
    EXPECT_EQ(static_cast<void*>(job), static_cast<void*>(memory));
    EXPECT_EQ(slot.getJob(), job);
    // An occupied slot refuses with the same exception as a full pool and leaves its job alone;
    // the single destruction counted below would be exceeded if the old job had been replaced.
    EXPECT_EQ(failureOf<Util::MemoryManagerException>([&] { slot.construct<TestJob>(MotionJobType::Halt, log); }),
              "Out of memory");
    slot.destroy();
    // Destroying an empty slot has no effect, so cleanup code may call it without knowing whether
    // the job is still there.
    slot.destroy();
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(slot.getJob(), nullptr);
}

} // namespace
