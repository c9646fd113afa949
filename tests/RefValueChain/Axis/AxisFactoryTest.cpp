/*
 * Builds real axes through the factory and checks that they come out complete, run their cycles
 * and give back their locks when deleted. The number of live synchronisation objects serves as the
 * leak check: it is noted before creation and compared again once the axis is gone or its
 * construction has failed. To make a constructor fail halfway, a substitute platform facade
 * refuses to create the mutex of one given name. The last tests run axes inside the kernel facade,
 * which then creates, cycles and deletes them itself.
 */
#include "RefValueChain/Axis/AxisFactory.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/CoordinateAxis.hpp"
#include "RefValueChain/Axis/CoordinateAxisMotionCoordinator.hpp"
#include "RefValueChain/Axis/FeedbackAxis.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/Axis/VirtualDrive.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/IdDistributor.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeCdsEventManager.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include "../RefValueChainFacadeTestSupport.hpp"
#include "AxisContextTestSupport.hpp"
#include "fakes/ForwardingOs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using ::testing::NiceMock;
using PlcState = Axis::PlcOpen::State;
using AxisTestSupport::TestBus;

// The platform's facade, except that creating the mutex of the given name fails the way
// the platform fails to allocate.
class OsWithFailingMutex : public Fakes::ForwardingOs {
public:
    explicit OsWithFailingMutex(std::string failingName) : failingName_(std::move(failingName)) {}

    Os::MutexIf* createMutex(const std::string& name) override
    {
        // The match is on the exact name. If a lock is renamed in the axis code, nothing is thrown
        // here any more and the failure tests report a missing bad_alloc.
        if (name == failingName_) {
            throw std::bad_alloc();
        }
        return real().createMutex(name);
    }

private:
    std::string failingName_;
};

// The factory is handed the kernel's job manager but must not use it.
class UnusedJobManager : public MotionJobManagerIf {
public:
    // The tests use it as a StrictMock without expectations, so a call to one of these methods
    // fails the test.
    MOCK_METHOD(void, markJobForDeletion, (MotionJobIf*), (override));
    MOCK_METHOD(void, deleteMotionJobsMarkedForDeletion, (), (override));
    MOCK_METHOD(void, forceTerminateSynchronousJobs, (AxisIf*), (override));
    MOCK_METHOD(MotionJobIf*, createMotionJob, (MotionJobParameter&), (override));
    MOCK_METHOD(MotionJobIf*, getMotionJobByHandle, (const Util::Handle<MotionJobIf>&), (const, override));
    MOCK_METHOD(Util::Handle<MotionJobIf>, getHandleOfMotionJob, (const MotionJobIf*), (const, override));
};

class AxisFactoryTest : public ::testing::Test {
protected:
    // The same 0.001 is passed to performCyclicCalculation in the tests below.
    AxisFactoryTest() { ON_CALL(facade, getCurrentCycleTime()).WillByDefault(::testing::Return(0.001)); }

    // createAxis returns a raw pointer that the caller has to delete; wrapping it at once keeps
    // the axis from leaking when an assertion leaves the test early.
    std::unique_ptr<AxisIf> create(Axes::Type type = Axes::CoordinateAxis)
    {
        return std::unique_ptr<AxisIf>(factory.createAxis(type, jobManager, facade));
    }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    TestBus bus;
    // Built from os and bus, so both must be declared before it.
    AxisFactory factory{os, bus};
    NiceMock<Fakes::FakeRefValueChainFacade> facade;
    ::testing::StrictMock<UnusedJobManager> jobManager;
};

TEST_F(AxisFactoryTest, CoordinateAxisIsCompleteAndStartsDisabledOnItsVirtualDrive)
{
    const std::unique_ptr<AxisIf> axis = create();
    ASSERT_NE(nullptr, axis);
    // The pointer form of the cast gives null for a wrong kind, which the assertion reports, where
    // a reference cast would throw.
    auto* const coordinateAxis = dynamic_cast<CoordinateAxis*>(axis.get());
    ASSERT_NE(nullptr, coordinateAxis);
    EXPECT_EQ(Axes::CoordinateAxis, axis->getMotionInterfaceType());
    EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
    EXPECT_FALSE(axis->isAxisDeviceConnected());
    // Although no axis device is connected, the axis does not return null here but its own virtual
    // drive.
    EXPECT_EQ(&coordinateAxis->getVirtualDrive(), axis->getConnectedDevice());
    EXPECT_FALSE(axis->getPowerStatus());
    EXPECT_FALSE(axis->isModulo());

    // The main chain runs its own idle job, which is wired to this axis.
    MotionJobIf* const idle = axis->getActiveJob();
    ASSERT_NE(nullptr, idle);
    EXPECT_EQ(MotionJobType::Idle, idle->getMotionJobType());
    EXPECT_FALSE(axis->isActiveJobDifferentToIdleJob());

    // Axes do not share their parts.
    const std::unique_ptr<AxisIf> other = create();
    EXPECT_NE(idle, other->getActiveJob());
    // Registering a motion on one axis must leave the count of the other at 0, while both exist at
    // the same time.
    axis->registerSynchronousMotion(Axis::FollowType{});
    EXPECT_EQ(1u, axis->getNumberOfRegisteredSynchronousMotion());
    EXPECT_EQ(0u, other->getNumberOfRegisteredSynchronousMotion());
}

TEST_F(AxisFactoryTest, AnUnknownKindIsRefusedAndNothingIsBuilt)
{
    const std::size_t syncObjectsBefore = Os::testing::liveSyncObjectCount();
    try {
        // The valid kinds run from 0 to 2, so 3 is the first value without an axis.
        create(static_cast<Axes::Type>(3));
        ADD_FAILURE() << "no exception";
    } catch (const AxisException_CouldNotDetermineAxisType& e) {
        EXPECT_STREQ("AxisFactory could not determine the selected axisType", e.what());
        EXPECT_EQ(1, e.getErrorNumber());
    }
    EXPECT_EQ(syncObjectsBefore, Os::testing::liveSyncObjectCount());
}

TEST_F(AxisFactoryTest, FeedbackAxisIsBuiltWithoutJobChainOnItsVirtualEncoder)
{
    const std::size_t syncObjectsBefore = Os::testing::liveSyncObjectCount();
    {
        // The inner scope destroys the axis before the count is compared for the last time.
        const std::unique_ptr<AxisIf> axis = create(Axes::FeedbackAxis);
        auto* const feedbackAxis = dynamic_cast<FeedbackAxis*>(axis.get());
        ASSERT_NE(nullptr, feedbackAxis);
        // Only the axis lock.
        EXPECT_EQ(syncObjectsBefore + 1, Os::testing::liveSyncObjectCount());
        EXPECT_EQ(Axes::FeedbackAxis, axis->getMotionInterfaceType());
        EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
        EXPECT_EQ(&feedbackAxis->getVirtualEncoder(), axis->getConnectedDevice());
        // No job chain: there is no idle job to show.
        EXPECT_THROW(axis->getActiveJob(), AxisException_InvalidJobReference);
        // Cycling must work without a job chain; as no power was requested, the axis is still
        // disabled afterwards.
        for (unsigned int cycle = 1; cycle <= 3; ++cycle) {
            axis->performCyclicCalculation(0.001, cycle);
        }
        EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
        axis->prepareForDeletion();
    }
    EXPECT_EQ(syncObjectsBefore, Os::testing::liveSyncObjectCount());
}

TEST_F(AxisFactoryTest, LogicalEncoderIsOneObjectWithoutContext)
{
    const std::size_t syncObjectsBefore = Os::testing::liveSyncObjectCount();
    {
        const std::unique_ptr<AxisIf> axis = create(Axes::LogicalEncoder);
        ASSERT_NE(nullptr, dynamic_cast<LogicalEncoder*>(axis.get()));
        // Only "LogicalEncoder-lock".
        EXPECT_EQ(syncObjectsBefore + 1, Os::testing::liveSyncObjectCount());
        EXPECT_EQ(Axes::LogicalEncoder, axis->getMotionInterfaceType());
        // This kind reports Standstill straight after creation, without a cycle or a power
        // request, whereas the other two start as Disabled.
        EXPECT_EQ(PlcState::Standstill, axis->getCurrentStateEnum());
        // Neither power control nor reset.
        EXPECT_TRUE(axis->getPowerStatus());
        EXPECT_THROW(axis->startReset(), AxisException_NotSupportedWithLogicalEncoder);
        axis->prepareForDeletion();
    }
    EXPECT_EQ(syncObjectsBefore, Os::testing::liveSyncObjectCount());
}

TEST_F(AxisFactoryTest, DeletingTheAxisReleasesAllItsParts)
{
    const std::size_t syncObjectsBefore = Os::testing::liveSyncObjectCount();
    {
        const std::unique_ptr<AxisIf> axis = create();
        // The axis lock and the lock of the drive connection.
        EXPECT_EQ(syncObjectsBefore + 2, Os::testing::liveSyncObjectCount());
        // Powering up and cycling first means that whatever the axis takes hold of while running
        // must be released too, not just what its constructor made.
        axis->setPowerState(true);
        for (unsigned int cycle = 1; cycle <= 5; ++cycle) {
            axis->performCyclicCalculation(0.001, cycle);
        }
        axis->prepareForDeletion();
    }
    EXPECT_EQ(syncObjectsBefore, Os::testing::liveSyncObjectCount());
}

// A constructor that fails on the way: the context's (its axis lock) or the axis's own
// (the lock of its drive connection). What was built before is released; the sanitizer
// build reports any part left behind.
class AxisFactoryFailureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AxisFactoryFailureTest, FailingConstructorLeavesNothingBehind)
{
    OsWithFailingMutex os(GetParam());
    TestBus bus;
    AxisFactory factory(os, bus);
    NiceMock<Fakes::FakeRefValueChainFacade> facade;
    ::testing::StrictMock<UnusedJobManager> jobManager;
    // Counted after the bus, factory and facade exist, so a difference can only come from
    // createAxis.
    const std::size_t syncObjectsBefore = Os::testing::liveSyncObjectCount();
    EXPECT_THROW(factory.createAxis(Axes::CoordinateAxis, jobManager, facade),
                 std::bad_alloc);
    EXPECT_EQ(syncObjectsBefore, Os::testing::liveSyncObjectCount());
}

INSTANTIATE_TEST_SUITE_P(Locks, AxisFactoryFailureTest, ::testing::Values("axis lock", "CoordinateAxis lock"));

// Pairs an axis kind with the name of a lock whose creation is made to fail while that kind is
// being built.
struct KindAndLock {
    Axes::Type kind;
    const char* lock;
};

class AxisKindFailureTest : public ::testing::TestWithParam<KindAndLock> {};

TEST_P(AxisKindFailureTest, FailingConstructorLeavesNothingBehind)
{
    OsWithFailingMutex os(GetParam().lock);
    TestBus bus;
    AxisFactory factory(os, bus);
    NiceMock<Fakes::FakeRefValueChainFacade> facade;
    ::testing::StrictMock<UnusedJobManager> jobManager;
    const std::size_t syncObjectsBefore = Os::testing::liveSyncObjectCount();
    // No pointer comes back when createAxis throws, so the caller has nothing to delete and the
    // release must happen during construction itself.
    EXPECT_THROW(factory.createAxis(GetParam().kind, jobManager, facade), std::bad_alloc);
    EXPECT_EQ(syncObjectsBefore, Os::testing::liveSyncObjectCount());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AxisKindFailureTest,
                         ::testing::Values(KindAndLock{Axes::FeedbackAxis, "axis lock"},
                                           KindAndLock{Axes::LogicalEncoder, "LogicalEncoder-lock"}));

TEST_F(AxisFactoryTest, BuiltAxisPowersUpOnItsVirtualDriveAndDown)
{
    const std::unique_ptr<AxisIf> axis = create();
    auto& drive = dynamic_cast<CoordinateAxis&>(*axis).getVirtualDrive();
    unsigned int cycle = 0;
    // The counter is captured by reference and goes on across calls: 2 cycles before power-up use
    // 1 and 2, power-up uses 3 to 5 and power-down 6 to 8.
    auto runCycles = [&](int count) {
        for (int i = 0; i < count; ++i) {
            axis->performCyclicCalculation(0.001, ++cycle);
        }
    };

    runCycles(2);
    EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
    // The outcome is looked at only after three more cycles, in which the drive and the axis state
    // follow the request.
    axis->setPowerState(true);
    runCycles(3);
    EXPECT_TRUE(drive.isEnabled());
    EXPECT_TRUE(axis->getPowerStatus());
    EXPECT_EQ(PlcState::Standstill, axis->getCurrentStateEnum());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{0}, axis->getPowerError());

    axis->setPowerState(false);
    runCycles(3);
    EXPECT_FALSE(drive.isEnabled());
    EXPECT_FALSE(axis->getPowerStatus());
    EXPECT_EQ(PlcState::Disabled, axis->getCurrentStateEnum());
}

// Every cycle of an axis in ErrorStop while the bus is down reports that the state is not
// possible; the report must not touch the heap.
TEST_F(AxisFactoryTest, AnAxisInErrorStopWhileTheBusIsDownCyclesWithoutTheHeap)
{
    const std::unique_ptr<AxisIf> axis = create();
    unsigned int cycle = 0;
    axis->setPowerState(true);
    for (int i = 0; i < 3; ++i) {
        axis->performCyclicCalculation(0.001, ++cycle);
    }
    // Assertions rather than expectations, because the allocation count below says nothing unless
    // the axis was running first and is in ErrorStop afterwards.
    ASSERT_EQ(PlcState::Standstill, axis->getCurrentStateEnum());
    bus.inOperation = false;
    axis->performCyclicCalculation(0.001, ++cycle);
    ASSERT_EQ(PlcState::ErrorStop, axis->getCurrentStateEnum());

    // Created only after the change to ErrorStop, so allocations during that change are not
    // counted; the ten cycles that repeat the report must make none.
    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 10; ++i) {
        axis->performCyclicCalculation(0.001, ++cycle);
    }
    EXPECT_EQ(allocations.count(), 0u);
}

// --- the kernel facade with its own axis factory ------------------------------------------

class FacadeWithAxisFactoryTest : public ::testing::Test, protected KernelTest::Kernel {};

TEST_F(FacadeWithAxisFactoryTest, AxesAreCreatedFoundCycledAndDeleted)
{
    // The facade keeps the axis and deletes it in deleteAxis, so the pointer is not wrapped here
    // and must not be used after that call.
    AxisIf* const axis = facade.createAxis(Axes::CoordinateAxis);
    ASSERT_NE(nullptr, axis);
    EXPECT_EQ(1, facade.getNumberOfAxes());
    const Util::Handle<AxisIf> handle = facade.getHandleOfAxis(axis);
    EXPECT_EQ(axis, facade.getAxisByHandle(handle));

    // A refused creation must not leave an entry behind, so the count stays at 1.
    EXPECT_THROW(facade.createAxis(static_cast<Axes::Type>(3)), AxisException_CouldNotDetermineAxisType);
    EXPECT_EQ(1, facade.getNumberOfAxes());
    // A coordinate axis stays on the bus it was built with.
    try {
        facade.switchAxisToControllerInternalBus(axis);
        ADD_FAILURE() << "no exception";
    } catch (const AxisException& e) {
        EXPECT_EQ(60, e.getErrorNumber());
    }

    axis->setPowerState(true);
    for (int i = 0; i < 3; ++i) {
        cycle();
    }
    EXPECT_EQ(PlcState::Standstill, axis->getCurrentStateEnum());

    // The shell listing knows it as a coordinate axis.
    ::testing::internal::CaptureStdout();
    facade.showAxes();
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr("CoordinateAxis::show"));

    facade.deleteAxis(axis);
    EXPECT_EQ(0, facade.getNumberOfAxes());
    // A cycle with no axis left must still run, without reaching for the deleted one.
    cycle();
}

TEST_F(FacadeWithAxisFactoryTest, ApplicationStopReachesTheRealAxis)
{
    AxisIf* const axis = facade.createAxis(Axes::CoordinateAxis);
    axis->setPowerState(true);
    for (int i = 0; i < 3; ++i) {
        cycle();
    }
    // A stop keeps the axis out of Standstill while its command executes.
    const ChangeVelocityParameters stopRamp(0.0, 100.0, 100.0, 0.0, OperationMode::Position);
    // The parameter only receives the address of stopRamp, which therefore lives until the end of
    // the test.
    MotionJobParameter parameter(MotionJobType::Stop, &stopRamp);
    MotionJobIf* const stop = facade.createMotionJob(parameter);
    // The lock has to be in place before the stop starts, or the axis at rest could leave Stopping
    // before the state is checked.
    axis->addMovementLock();
    axis->startJob(stop, Axis::BufferMode::Aborting, 0.0);
    cycle();
    // Makes sure the application stop meets an axis that is really carrying out a job.
    ASSERT_EQ(PlcState::Stopping, axis->getCurrentStateEnum());

    facade.reactOnPlcApplicationStop();
    // No cycle runs in between, so the axis must have changed state within the facade call itself.
    EXPECT_EQ(PlcState::ErrorStop, axis->getCurrentStateEnum());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{77}, axis->getAxisErrorID());

    // The axis goes while its chain still holds the job: the job is released to the pool.
    facade.deleteAxis(axis);
    // The job outlives the axis that was running it. Marking comes first and the removal in the
    // next call takes the marked job, after which the pool must be empty.
    facade.markJobForDeletion(stop);
    facade.deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(0, facade.getNumberOfMotionJobs());
}

} // namespace
