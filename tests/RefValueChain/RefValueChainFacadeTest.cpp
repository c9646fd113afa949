/*
 * Drives the reference value chain facade through its calls and checks results, error texts and
 * codes, call order and lock state. The builders record the fakes they make in one shared
 * variable; each test starts with that variable cleared and a facade created over collaborators
 * that outlive it. Jobs can be made at once, while axes, monitors and groups need initStep2 with
 * both buses first. Tests then steer the fakes, run cycles by hand, inject mutex failures by name
 * and use a second task to prove that locks were given back.
 */
#include "RefValueChain/RefValueChainFacade.hpp"
#include "common/TestFileScope.hpp"

#include "Cds/CustomJobEventParameters.hpp"
#include "Cds/CustomJobPlcBypasserIf.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "MotionBus/BusIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryIf.hpp"
#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "RefValueChain/RefValueChainManagerIf.hpp"
#include "Util/EventIdentifier.hpp"
#include "Util/Exceptions.hpp"
#include "Util/HandleManagerException.hpp"
#include "Util/HandleManagerIf.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeAxisFactory.hpp"
#include "fakes/FakeAxisWithStopReaction.hpp"
#include "fakes/FakeCdsEventManager.hpp"
#include "fakes/FakeMultiAxisElement.hpp"
#include "fakes/FakeRefPosGeneratorFactory.hpp"
#include "common/HandleKeyCount.hpp"
#include "common/TestWaits.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::Throw;
using RefValueChain::AxisIf;
using RefValueChain::AxisMovementMonitor;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::MultiAxisElement;
using RefValueChain::RefPosGeneratorException;
using RefValueChain::RefValueChainFacade;

// Failures are injected under this name, while the facade's error text calls the same lock
// userTaskInteractionMutex. The two strings are not interchangeable.
constexpr const char* InteractionMutex = "userTaskToRtpInteractionMutex";
constexpr const char* ListMutex = "modifyRefChainElementListForCyclicCalculationMutex";

// What the builders of the facade under test made; the facade owns it.
struct Built {
    // The pointers here are borrowed and dangle once the facade is destroyed. A builder that runs
    // again overwrites its pointer, so an unchanged value also shows that the builder did not run.
    Fakes::FakeRefPosGeneratorFactory* factory = nullptr;
    Fakes::FakeAxisFactory* axisFactory = nullptr;
    MotionBus::BusIf* axisFactoryBus = nullptr;
    Cds::CustomJobPlcBypasserIf* customJobBypasser = nullptr;
    // Read when the builder runs, so it has to be set before createInstance.
    bool failFactory = false;
    // Read later than failFactory, in initStep2, so a test can still set it after the fixture has
    // created the facade.
    bool failAxisFactory = false;
};
// The builder lambdas capture nothing, so they can hand their results to a test only through a
// variable at namespace level.
Built built;

// Pairs the two builders with the two stages of start-up: the first runs while the facade is
// created, the second during initStep2. Returning null from either makes that stage throw.
RefValueChainFacade::Builders testBuilders()
{
    return RefValueChainFacade::Builders{
        [](Util::IdDistributorIf&, Cds::CustomJobPlcBypasserIf& customJobBypasser,
           Cds::MultiAxisGroupPlcBypasserIf&) noexcept -> RefValueChain::RefPosGeneratorFactoryIf* {
            // Noted before the factory is chosen, so the bypasser is known even when the builder
            // then returns null.
            built.customJobBypasser = &customJobBypasser;
            // The lambda is noexcept, so an allocation that threw would end the process. The
            // nothrow form gives null instead, the same result that failFactory asks for.
            built.factory = built.failFactory ? nullptr : new (std::nothrow) Fakes::FakeRefPosGeneratorFactory();
            return built.factory;
        },
        [](Os::OsFacadeIf&, MotionBus::BusIf& bus) noexcept -> RefValueChain::AxisFactoryIf* {
            built.axisFactoryBus = &bus;
            // NiceMock keeps calls without an expectation from printing warnings, so only the
            // tests that state an expectation care how the factory is called.
            built.axisFactory = built.failAxisFactory ? nullptr : new (std::nothrow) NiceMock<Fakes::FakeAxisFactory>();
            return built.axisFactory;
        }};
}

// The exception type must be named by the caller, the call's type is deduced. The handler takes a
// reference, so a derived exception passes too, while an unrelated one leaves the helper and fails
// the test.
template <typename Exception, typename Call>
void expectFailure(Call call, const std::string& message, int resultCode)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const Exception& e) {
        // The left side is a std::string, so the texts are compared by content and not by address.
        EXPECT_EQ(message, e.what());
        EXPECT_EQ(resultCode, e.getErrorNumber()) << message;
    }
}

// Runs the call in another task and reports whether it came back (when the host lets it): a
// lock left held by this task would keep it waiting. A call that never comes back is left
// behind.
bool returnsFromOtherTask(std::function<void()> call)
{
    // Shared by both tasks because the started one may outlive this function: after a timeout it
    // still needs a valid promise to set.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // Detached because joining a blocked task would hang the test itself. The call must not throw,
    // since an exception leaving a thread function ends the process.
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    // A future taken from a promise does not wait in its destructor, so after the time limit the
    // function really returns, with false.
    return finished.wait_for(TestCommon::StandingLimit) == std::future_status::ready;
}

// The collaborators are a base class and the facade is a member, so they are built before the
// facade and destroyed after it. Moving them into members below facadeIf would turn that order
// round.
class RefValueChainFacadeTest : public ::testing::Test, protected KernelTest::KernelCollaborators {
protected:
    RefValueChainFacadeTest()
    {
        // Must come before createInstance, which already fills the variable through the first
        // builder. Clearing it afterwards would lose the factory and the bypasser.
        built = Built{};
        facadeIf.reset(RefValueChainFacade::createInstance(os, events, ids, testBuilders()));
        // Tests also need calls of the concrete class, such as getNumberOfAxes. The cast gives
        // null for another type, which the first test asserts against.
        facade = dynamic_cast<RefValueChainFacade*>(facadeIf.get());
    }
    // A destructor body runs before the members are destroyed, so a failure still pending is
    // cleared before the facade goes and cannot strike while it is taken down.
    ~RefValueChainFacadeTest() override { Os::testing::clearMutexFailures(); }

    // Kept out of the constructor so that tests can watch the facade in its first stage or make
    // initStep2 fail.
    void completeKernel() { facade->initStep2(&bus, &localBus); }

    // An axis of the fake axis factory; the facade owns it.
    Fakes::FakeAxisWithStopReaction& createAxis(RefValueChain::Axes::Type type = RefValueChain::Axes::CoordinateAxis)
    {
        facade->createAxis(type);
        // The cast is not checked at run time. It relies on the factory's default action, so a
        // test that installs its own action calls the facade directly, as the destruction test
        // does.
        return *static_cast<Fakes::FakeAxisWithStopReaction*>(built.axisFactory->lastAxis);
    }

    MotionJobIf* createJob(MotionJobType::Type type = MotionJobType::Halt)
    {
        // The parameter lives just for this call, so a job must not keep a reference to it.
        MotionJobParameter parameter(type, nullptr);
        return facade->createMotionJob(parameter);
    }

    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> facadeIf;
    RefValueChainFacade* facade = nullptr;
};

// --- construction and initStep2 -------------------------------------------------------------

TEST_F(RefValueChainFacadeTest, BeforeInitStep2AxesAndMonitorsAreRefusedWhileJobsAlreadyWork)
{
    ASSERT_NE(nullptr, facade);
    // The arguments are deliberately useless: null pointers and handles that name nothing. Since
    // each call must still report the absent manager, that check has to come before any check of
    // the arguments.
    const std::vector<std::pair<const char*, std::function<void()>>> needManager = {
        {"createAxis", [&] { facade->createAxis(RefValueChain::Axes::CoordinateAxis); }},
        {"getAxisByHandle", [&] { facade->getAxisByHandle(Util::Handle<AxisIf>(1)); }},
        {"getHandleOfAxis", [&] { facade->getHandleOfAxis(nullptr); }},
        {"deleteAxis", [&] { facade->deleteAxis(nullptr); }},
        {"axisMovementMonitorCreate", [&] { facade->axisMovementMonitorCreate(); }},
        {"axisMovementMonitorGetByHandle",
         [&] { facade->axisMovementMonitorGetByHandle(Util::Handle<AxisMovementMonitor>(1)); }},
        {"axisMovementMonitorGetHandle", [&] { facade->axisMovementMonitorGetHandle(nullptr); }},
        {"axisMovementMonitorConnectToMaster", [&] { facade->axisMovementMonitorConnectToMaster(1, 2); }},
        {"axisMovementMonitorDeleteByHandle", [&] { facade->axisMovementMonitorDeleteByHandle(1); }},
        {"axisMovementMonitorGetPosition", [&] { facade->axisMovementMonitorGetPosition(1); }},
        {"axisMovementMonitorSetPosition", [&] { facade->axisMovementMonitorSetPosition(1, true, 1.0); }},
        {"performCyclicCalculation", [&] { facade->performCyclicCalculation(0.001, 1); }},
        {"reactOnPlcApplicationStop", [&] { facade->reactOnPlcApplicationStop(); }},
        {"createMultiAxisGroup", [&] { facade->createMultiAxisGroup(7); }},
        {"deleteMultiAxisGroup", [&] { facade->deleteMultiAxisGroup(nullptr); }},
    };
    for (const auto& [name, call] : needManager) {
        SCOPED_TRACE(name);
        expectFailure<RefPosGeneratorException>(call, "chainElementManager is NULL", 1);
    }

    // Jobs are kept apart from the chain elements, so creating one and finding it by its handle
    // works without the buses.
    MotionJobIf* const job = createJob();
    EXPECT_EQ(job, facade->getMotionJobByHandle(facade->getHandleOfMotionJob(job)));
    EXPECT_EQ(1, facade->getNumberOfMotionJobs());
    // Minus one means that there is no element manager yet. Zero, seen after initStep2, means a
    // manager without elements.
    EXPECT_EQ(-1, facade->getNumberOfAxes());
    EXPECT_EQ(0, facade->getNumberOfMotionJobsMarkedForDeletion());
    EXPECT_NE(nullptr, facade->getMotionJobManager());
    EXPECT_NE(nullptr, facade->getMultiAxisElementHandleManager());
}

TEST_F(RefValueChainFacadeTest, InitStep2RefusesMissingBusesAndChangesNothing)
{
    // Each bus is left out once with the other one valid, so each has its own check and text.
    expectFailure<RefPosGeneratorException>([&] { facade->initStep2(nullptr, &localBus); },
                                            "BusInst is a NULL-pointer!", 1);
    expectFailure<RefPosGeneratorException>([&] { facade->initStep2(&bus, nullptr); },
                                            "LocalBusInst is a NULL-pointer!", 1);
    // Still null, so both buses are checked before the axis factory builder runs. A refused call
    // leaves the facade in its first stage, where a proper initStep2 is still possible.
    EXPECT_EQ(nullptr, built.axisFactory);
    EXPECT_EQ(-1, facade->getNumberOfAxes());
    expectFailure<RefPosGeneratorException>([&] { facade->createAxis(RefValueChain::Axes::CoordinateAxis); },
                                            "chainElementManager is NULL", 1);
}

TEST_F(RefValueChainFacadeTest, InitStep2BuildsTheAxisFactoryOverTheBusAndRefusesASecondCall)
{
    completeKernel();
    ASSERT_NE(nullptr, built.axisFactory);
    EXPECT_EQ(&bus, built.axisFactoryBus);
    EXPECT_EQ(0, facade->getNumberOfAxes());

    // Without an action of its own, the expectation falls back on the fake's default action, so a
    // real fake axis is still made. It has to be set before the call it counts.
    EXPECT_CALL(*built.axisFactory, createAxis(RefValueChain::Axes::FeedbackAxis, _, _));
    AxisIf* const axis = facade->createAxis(RefValueChain::Axes::FeedbackAxis);
    // The round trip through the handle shows that the axis was registered and not merely
    // returned.
    EXPECT_EQ(axis, facade->getAxisByHandle(facade->getHandleOfAxis(axis)));

    Fakes::FakeAxisFactory* const firstFactory = built.axisFactory;
    // The refusal must come before anything is replaced. A builder run a second time would have
    // stored another factory pointer, and a new manager would not know the axis created above.
    EXPECT_THROW(facade->initStep2(&bus, &localBus), RefPosGeneratorException);
    EXPECT_EQ(firstFactory, built.axisFactory);
    EXPECT_EQ(axis, facade->getAxisByHandle(facade->getHandleOfAxis(axis)));
}

TEST_F(RefValueChainFacadeTest, InitStep2WithoutAnAxisFactoryLeavesTheKernelIncomplete)
{
    // The fixture's facade already exists at this point, but its axis factory is not built until
    // initStep2, so the flag still takes effect.
    built.failAxisFactory = true;
    expectFailure<RefPosGeneratorException>([&] { completeKernel(); },
                                            "Generation of axisFactory resulted in NULL-pointer!", 1);
    // The count stays at minus one: the manager is not kept when its axis factory could not be
    // built.
    EXPECT_EQ(-1, facade->getNumberOfAxes());

    // The kernel's own axis factory is the default: with it initStep2 completes the kernel.
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> plain(
        RefValueChainFacade::createInstance(os, events, ids));
    plain->initStep2(&bus, &localBus);
    EXPECT_EQ(0, dynamic_cast<RefValueChainFacade&>(*plain).getNumberOfAxes());
}

TEST_F(RefValueChainFacadeTest, AFactoryThatCannotBeBuiltFailsTheCreationAndLeavesNothing)
{
    // Affects the second facade created below. The fixture's own facade already has its factory
    // and keeps it, although built.factory is overwritten with null.
    built.failFactory = true;
    // Counted with the fixture's facade alive, so the comparison covers what the failed creation
    // made and must release again.
    const std::size_t syncObjectsBefore = Os::testing::liveSyncObjectCount();
    // Creation is expected to throw before there is anything to delete. The delete takes effect
    // just when creation wrongly succeeds, so that the failing test does not leak a facade as
    // well.
    expectFailure<RefPosGeneratorException>(
        [&] { delete RefValueChainFacade::createInstance(os, events, ids, testBuilders()); },
        "Generation of refPosGeneratorFactory resulted in NULL-pointer!", 1);
    EXPECT_EQ(syncObjectsBefore, Os::testing::liveSyncObjectCount());
}

TEST_F(RefValueChainFacadeTest, TheDefaultFactoryIsTheKernelsOwnAndKeepsTheCycleTime)
{
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> plain(
        RefValueChainFacade::createInstance(os, events, ids));
    // Read before initStep2: the cycle time comes from the job side, which is complete after
    // creation.
    EXPECT_DOUBLE_EQ(0.001, plain->getCurrentCycleTime());
    // The type Idle has no generator in the default factory, so creation is refused with code 10.
    // The count of zero afterwards shows that a refused job leaves no entry in the table.
    MotionJobParameter unknown(MotionJobType::Idle, nullptr);
    expectFailure<RefPosGeneratorException>([&] { plain->createMotionJob(unknown); }, "Unknown RefGen type!", 10);
    EXPECT_EQ(0, plain->getNumberOfMotionJobs());
}

TEST_F(RefValueChainFacadeTest, CycleTimeAndMotionCycleGoToTheFactory)
{
    // An invented address with no object behind it. It may be passed on and compared, but a facade
    // that read through it would crash here.
    auto* const cycle = reinterpret_cast<RTMotionProcess::MotionCycleIf*>(0x40);
    facade->setMotionCycle(cycle);
    EXPECT_EQ(cycle, built.factory->motionCycle);
    EXPECT_DOUBLE_EQ(0.001, facade->getCurrentCycleTime());
    // The fake moves its time from 0.001 to 0.002 on an update. A facade that had fixed the value
    // at creation would still report 0.001.
    facade->updateCycleTime();
    EXPECT_DOUBLE_EQ(0.002, facade->getCurrentCycleTime());
}

// The bypasser exchanges data through one record: it writes a request number, posts the event with
// the record's address, and reads the answer that the receiver left in the same record. The test
// plays the receiver inside the mocked post.
TEST_F(RefValueChainFacadeTest, TheCustomJobBypasserPostsThroughTheEventBridge)
{
    ASSERT_NE(nullptr, built.customJobBypasser);
    tagST_CustomJobEventParameters record{};
    void* const event = reinterpret_cast<void*>(0x77);
    std::uint32_t requestSeen = 0;
    EXPECT_CALL(events, IEventPost(event, 12U, 34U, static_cast<unsigned short>(0), &record)).WillOnce([&](void*, unsigned, unsigned,
                                                                             unsigned short, void* parameter) {
        // Read inside the post, because the number has to be in place when the receiver runs.
        // Looking after the call would not show whether it was written too late.
        requestSeen = static_cast<tagST_CustomJobEventParameters*>(parameter)->request;
    });
    built.customJobBypasser->calculateMovement(event, 12, 34, 0, &record);
    EXPECT_EQ(2U, requestSeen);

    // Newer expectations are matched first, so this one takes over from the one above. Its two
    // actions are used in order: the first query is answered with 7, the second with 8.
    EXPECT_CALL(events, IEventPost(event, 12U, 34U, static_cast<unsigned short>(0), &record))
        .WillOnce([](void*, unsigned, unsigned, unsigned short, void* parameter) {
            static_cast<tagST_CustomJobEventParameters*>(parameter)->plcOpenState = 7;
        })
        .WillOnce([](void*, unsigned, unsigned, unsigned short, void* parameter) {
            static_cast<tagST_CustomJobEventParameters*>(parameter)->plcOpenState = 8;
        });
    // The answer 7 written during the post is converted to SynchronizedMotion, so the record is
    // read after the post has returned.
    EXPECT_EQ(RefValueChain::Axis::PlcOpen::State::SynchronizedMotion,
              built.customJobBypasser->getTargetPlcState(event, 12, 34, 0, &record));
    // The same record held 2 after calculateMovement. Now it holds 3, which tells the receiver
    // that a target state is asked for.
    EXPECT_EQ(3U, record.request);
    try {
        // The answer 8 matches no state, so the conversion throws instead of passing an undefined
        // enum value on.
        built.customJobBypasser->getTargetPlcState(event, 12, 34, 0, &record);
        ADD_FAILURE() << "a target state of 8 was taken";
    } catch (const Util::EnumException_BadIntToEnumConversion& e) {
        EXPECT_STREQ("Axis::PlcOpen::State type could not be converted", e.what());
    }
}

// --- destruction ---------------------------------------------------------------------------

// An axis of the fake factory that notes its destruction.
class NotedAxis : public NiceMock<Fakes::FakeAxisWithStopReaction> {
public:
    // The log is borrowed and is still written to in the destructor, so it has to outlive the
    // axis.
    explicit NotedAxis(std::vector<std::string>& log) : log_(log)
    {
        ON_CALL(*this, prepareForDeletion()).WillByDefault([this] { log_.push_back("axis ends its jobs"); });
    }
    ~NotedAxis() override { log_.push_back("axis goes"); }

private:
    std::vector<std::string>& log_;
};

// A job may still follow a master or run on an axis: the axes end their jobs first, then
// the jobs go, the axes last.
TEST_F(RefValueChainFacadeTest, DestructionEndsTheAxesJobsThenDeletesTheJobsThenTheAxes)
{
    std::vector<std::string> log;
    completeKernel();
    // Replaces the fake factory's default action and therefore has to stand before createAxis. The
    // facade takes ownership of the axis returned here.
    ON_CALL(*built.axisFactory, createAxis(_, _, _)).WillByDefault([&log](auto&&...) -> AxisIf* {
        return new NotedAxis(log);
    });
    facade->createAxis(RefValueChain::Axes::CoordinateAxis);
    auto* const job = dynamic_cast<Fakes::FakeMotionJob*>(createJob());
    ASSERT_NE(nullptr, job);
    // The job's end is noted here because the facade gets rid of a job through this call.
    ON_CALL(*job, destroyAndFreeAlgorithm()).WillByDefault([&log] { log.push_back("job goes"); });

    // Done by hand so that the destruction happens while the log is in scope and can be compared.
    // The raw facade pointer dangles from here on.
    facadeIf.reset();
    EXPECT_EQ((std::vector<std::string>{"axis ends its jobs", "job goes", "axis goes"}), log);
}

// --- cyclic calculation --------------------------------------------------------------------

TEST_F(RefValueChainFacadeTest, TheCycleCalculatesEveryElementInCreationOrderUnderTheInteractionLock)
{
    completeKernel();
    std::vector<std::string> order;
    std::vector<bool> lockHeld;
    // Gives an axis an action that notes its name, the cycle number and whether the interaction
    // lock was held. The inner lambda copies name, because that parameter is gone by the time a
    // cycle runs the action. The vectors are captured by reference and live until the test ends.
    auto record = [&](Fakes::FakeAxisWithStopReaction& axis, const char* name) {
        ON_CALL(axis, performCyclicCalculation(_, _)).WillByDefault([&, name](double timeStep, unsigned int cycle) {
            EXPECT_DOUBLE_EQ(0.004, timeStep);
            order.push_back(std::string(name) + "@" + std::to_string(cycle));
            // Another task cannot take the interaction lock while the cycle runs.
            std::atomic<bool> taken{false};
            std::thread other([&] {
                facade->setUserTaskToRtpInteractionLock();
                taken = true;
                facade->resetUserTaskToRtpInteractionLock();
            });
            // Gives the other task time to reach the lock. If the lock were free, the task would
            // get through and set taken, and false would be noted.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lockHeld.push_back(!taken);
            // The other task is still waiting for this lock, so joining it without this release
            // would block for good.
            facade->resetUserTaskToRtpInteractionLock();
            other.join();
            // Taken again because the cycle goes on and releases the lock itself at its end. The
            // remaining elements also rely on it being held.
            facade->setUserTaskToRtpInteractionLock();
        });
    };
    record(createAxis(), "first");
    // Placed between the axes on purpose: a monitor is an element of the same list, so the count
    // below is three axes plus one monitor.
    facade->axisMovementMonitorCreate();
    Fakes::FakeAxisWithStopReaction& second = createAxis(RefValueChain::Axes::FeedbackAxis);
    record(second, "second");
    record(createAxis(), "third");
    EXPECT_EQ(4, facade->getNumberOfAxes());

    facade->performCyclicCalculation(0.004, 17);
    // Removing an element from the middle must keep the order of the rest: cycle 17 notes three
    // axes, cycle 18 just the first and the third, which makes five entries.
    facade->deleteAxis(&second);
    facade->performCyclicCalculation(0.004, 18);

    EXPECT_EQ((std::vector<std::string>{"first@17", "second@17", "third@17", "first@18", "third@18"}), order);
    // One entry for each of the five calculations, and each of them found the lock held.
    EXPECT_EQ(std::vector<bool>(5, true), lockHeld);
    // Asked from another task, because a mutex that admits its holder again would hide a lock left
    // behind by this one.
    EXPECT_TRUE(returnsFromOtherTask([this] {
        facade->setUserTaskToRtpInteractionLock();
        facade->resetUserTaskToRtpInteractionLock();
    }));
}

TEST_F(RefValueChainFacadeTest, InteractionLockFailuresAreReportedWithTheLocksText)
{
    completeKernel();
    Fakes::FakeAxisWithStopReaction& axis = createAxis();
    int calculated = 0;
    ON_CALL(axis, performCyclicCalculation(_, _)).WillByDefault([&](double, unsigned int) { ++calculated; });

    // An injected failure strikes one operation and is then used up, so each step below arms its
    // own.
    Os::testing::injectMutexFailure(InteractionMutex, Os::testing::MutexOperation::lock);
    expectFailure<RefPosGeneratorException>([&] { facade->performCyclicCalculation(0.001, 1); },
                                            "Error lock Mutex: userTaskInteractionMutex", 1);
    // The lock is taken before the first element is touched, so a failed lock means that nothing
    // was calculated.
    EXPECT_EQ(0, calculated);

    Os::testing::injectMutexFailure(InteractionMutex, Os::testing::MutexOperation::unlock);
    expectFailure<RefPosGeneratorException>([&] { facade->performCyclicCalculation(0.001, 2); },
                                            "Error unlock Mutex: userTaskInteractionMutex", 1);
    // The unlock comes after the elements, so its failure is reported although the calculation of
    // cycle 2 was done.
    EXPECT_EQ(1, calculated);

    Os::testing::injectMutexFailure(InteractionMutex, Os::testing::MutexOperation::lock);
    expectFailure<RefPosGeneratorException>([&] { facade->setUserTaskToRtpInteractionLock(); },
                                            "Error lock Mutex: userTaskInteractionMutex", 1);
    // The failure armed above is used up, so this call really takes the lock. The unlock armed
    // next then has a held lock to fail on.
    facade->setUserTaskToRtpInteractionLock();
    Os::testing::injectMutexFailure(InteractionMutex, Os::testing::MutexOperation::unlock);
    expectFailure<RefPosGeneratorException>([&] { facade->resetUserTaskToRtpInteractionLock(); },
                                            "Error unlock Mutex: userTaskInteractionMutex", 1);

    // The reported failures leave the facade usable: one more cycle raises the count from 1 to 2.
    facade->performCyclicCalculation(0.001, 3);
    EXPECT_EQ(2, calculated);
}

TEST_F(RefValueChainFacadeTest, AFailingElementOrListLockEndsTheCycleAndFreesTheInteractionLock)
{
    completeKernel();
    Fakes::FakeAxisWithStopReaction& first = createAxis();
    Fakes::FakeAxisWithStopReaction& second = createAxis();
    // The 0 given here is not the number reported: the expected 28 belongs to the exception class.
    // The element's exception reaches the caller with its own type and text.
    ON_CALL(first, performCyclicCalculation(_, _))
        .WillByDefault(Throw(RefValueChain::AxisException_InvalidAxisHandle("element failed", 0)));
    // Holds for both cycles below: the first ends at the failing axis ahead of it, the second ends
    // at the list lock before any axis is reached.
    EXPECT_CALL(second, performCyclicCalculation(_, _)).Times(0);
    expectFailure<RefValueChain::AxisException_InvalidAxisHandle>(
        [&] { facade->performCyclicCalculation(0.001, 1); }, "element failed", 28);

    // The list lock is a second lock, taken inside the cycle, and it has its own exception type.
    // The interaction lock is already involved by then and must be released on this path as well.
    Os::testing::injectMutexFailure(ListMutex, Os::testing::MutexOperation::lock);
    EXPECT_THROW(facade->performCyclicCalculation(0.001, 2), RefValueChain::RefValueChainException_LockMutex);

    EXPECT_TRUE(returnsFromOtherTask([this] {
        facade->setUserTaskToRtpInteractionLock();
        facade->resetUserTaskToRtpInteractionLock();
    }));
}

// Marking a job and removing it are separate steps. A cycle leaves marked jobs in the table, where
// their handles still work, and deleteMotionJobsMarkedForDeletion is the call that removes them.
TEST_F(RefValueChainFacadeTest, MarkedJobsAreSweptByTheCycleAfterTheCalculationNotBefore)
{
    completeKernel();
    createAxis();
    MotionJobIf* const kept = createJob(MotionJobType::MoveVel);
    MotionJobIf* const marked = createJob(MotionJobType::Stop);
    // Fetched while the job exists, because the pointer must not be used after the sweep. The
    // handle can still be looked up and then refused.
    const Util::Handle<MotionJobIf> markedHandle = facade->getHandleOfMotionJob(marked);
    EXPECT_EQ(2, facade->getNumberOfMotionJobs());

    facade->markJobForDeletion(marked);
    EXPECT_EQ(1, facade->getNumberOfMotionJobsMarkedForDeletion());
    facade->performCyclicCalculation(0.001, 1);
    // The cycle changed neither count: one job is marked and both are still in the table.
    EXPECT_EQ(1, facade->getNumberOfMotionJobsMarkedForDeletion());
    EXPECT_EQ(2, facade->getNumberOfMotionJobs());
    EXPECT_EQ(marked, facade->getMotionJobByHandle(markedHandle));

    facade->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(0, facade->getNumberOfMotionJobsMarkedForDeletion());
    EXPECT_EQ(1, facade->getNumberOfMotionJobs());
    // A stale job handle is refused with code 19, whereas the axis and monitor lookups use 28 for
    // the same text.
    expectFailure<RefValueChain::RefPosGeneratorException_JobHandleInvalid>(
        [&] { facade->getMotionJobByHandle(markedHandle); }, "Handle cannot be found", 19);
    EXPECT_EQ(kept, facade->getMotionJobByHandle(facade->getHandleOfMotionJob(kept)));
}

// --- PLC stop, buses --------------------------------------------------------------------------

TEST_F(RefValueChainFacadeTest, ApplicationStopReachesEveryCoordinateAxisWithItsHandle)
{
    completeKernel();
    Fakes::FakeAxisWithStopReaction& coordinate = createAxis();
    Fakes::FakeAxisWithStopReaction& feedback = createAxis(RefValueChain::Axes::FeedbackAxis);
    Fakes::FakeAxisWithStopReaction& failing = createAxis();
    Fakes::FakeAxisWithStopReaction& last = createAxis();
    // The expected handle is computed now, when the expectation is set. Each axis has to receive
    // its own handle, not just any valid one.
    EXPECT_CALL(coordinate, reactOnPlcApplicationStop(facade->getHandleOfAxis(&coordinate)));
    EXPECT_CALL(feedback, reactOnPlcApplicationStop(_)).Times(0);
    // The exception must stay inside the facade: if it came out, the call below would fail the
    // test, and if it ended the loop, the last axis would miss its stop.
    EXPECT_CALL(failing, reactOnPlcApplicationStop(_)).WillOnce(Throw(std::runtime_error("axis failed")));
    EXPECT_CALL(last, reactOnPlcApplicationStop(facade->getHandleOfAxis(&last)));
    EXPECT_CALL(coordinate, prepareForDeletion()).Times(0);

    facade->reactOnPlcApplicationStop();
    // The failing axis is not removed either, so all four elements are still there.
    EXPECT_EQ(4, facade->getNumberOfAxes());
    // (The facade's own destruction ends every axis's jobs.)
    ::testing::Mock::VerifyAndClearExpectations(&coordinate);
}

TEST_F(RefValueChainFacadeTest, AnAxisSwitchesToTheControllerInternalBus)
{
    completeKernel();
    Fakes::FakeAxisWithStopReaction& axis = createAxis();
    // The bus is the second one given to initStep2. The facade keeps it for this switch, so the
    // axis is passed alone.
    EXPECT_CALL(axis, setBus(&localBus));
    facade->switchAxisToControllerInternalBus(&axis);
    EXPECT_THROW(facade->switchAxisToControllerInternalBus(nullptr),
                 RefValueChain::RefPosGeneratorException_NullPointerAsObject);
}

// --- movement monitors ---------------------------------------------------------------------

TEST_F(RefValueChainFacadeTest, MonitorsAreReachedByTheirHandlesAndFollowTheLastCycle)
{
    completeKernel();
    Fakes::FakeAxisWithStopReaction& master = createAxis();
    // These values are in place before the monitor connects, since connecting takes over the
    // master's last values.
    master.movementValues.position = 100.0;
    master.movementValues.velocity = 3.0;
    // The monitor calls take plain numbers, as a PLC would hold them, so the handles are unwrapped
    // here.
    const std::uint32_t masterHandle = facade->getHandleOfAxis(&master).getValue();
    AxisMovementMonitor* const monitor = facade->axisMovementMonitorCreate();
    const std::uint32_t handle = facade->axisMovementMonitorGetHandle(monitor).getValue();
    EXPECT_EQ(monitor, facade->axisMovementMonitorGetByHandle(Util::Handle<AxisMovementMonitor>(handle)));
    EXPECT_FALSE(facade->axisMovementMonitorIsConnected(handle));

    facade->axisMovementMonitorConnectToMaster(handle, masterHandle);
    EXPECT_TRUE(facade->axisMovementMonitorIsConnected(handle));
    EXPECT_FALSE(facade->axisMovementMonitorGetError(handle));
    EXPECT_EQ(Cds::MotionInterfaceResults::NoError, facade->axisMovementMonitorGetResult(handle));

    // Connected between two cycles (here before the first), the monitor holds the master's
    // values of the last cycle: a getter adds no step of the master and calculates no master.
    ON_CALL(master, getPositionDifferenceInLastRealTimeCycle()).WillByDefault(Return(5.0));
    // A getter that calculated the master would break this, and one that added the pending step of
    // 5.0 would break the position check below.
    EXPECT_CALL(master, performCyclicCalculation(_, _)).Times(0);
    // With false the value replaces the position; with true, as further down, it is added to it.
    facade->axisMovementMonitorSetPosition(handle, false, 0.0);
    EXPECT_DOUBLE_EQ(0.0, facade->axisMovementMonitorGetPosition(handle));
    EXPECT_DOUBLE_EQ(3.0, facade->axisMovementMonitorGetVelocity(handle));
    ::testing::Mock::VerifyAndClearExpectations(&master);

    // The kernel's cycle calculates the monitor after its master; a getter then brings it
    // no further.
    EXPECT_CALL(master, performCyclicCalculation(0.002, 1U)).Times(2);
    facade->performCyclicCalculation(0.002, 1);
    // The position set to 0.0 plus the master's step of 5.0 gives 5.0, added once although the
    // master was called twice.
    EXPECT_DOUBLE_EQ(5.0, facade->axisMovementMonitorGetPosition(handle));
    ::testing::Mock::VerifyAndClearExpectations(&master);

    // Relative this time: 5.0 from the cycle plus 2.5 gives 7.5.
    facade->axisMovementMonitorSetPosition(handle, true, 2.5);
    EXPECT_DOUBLE_EQ(7.5, facade->axisMovementMonitorGetPosition(handle));
    EXPECT_DOUBLE_EQ(0.0, facade->axisMovementMonitorGetAcceleration(handle));

    facade->axisMovementMonitorDisconnectFromMaster(handle);
    EXPECT_FALSE(facade->axisMovementMonitorIsConnected(handle));
    // Disconnecting drops the position as well: it reads 0.0 and not the last 7.5.
    EXPECT_DOUBLE_EQ(0.0, facade->axisMovementMonitorGetPosition(handle));

    facade->axisMovementMonitorDeleteByHandle(handle);
    // The master remains. The monitor was the second element, and its handle is refused from now
    // on.
    EXPECT_EQ(1, facade->getNumberOfAxes());
    expectFailure<RefValueChain::AxisException_InvalidAxisHandle>(
        [&] { facade->axisMovementMonitorGetPosition(handle); }, "Handle cannot be found", 28);
}

TEST_F(RefValueChainFacadeTest, MonitorCallsWithForeignHandlesAreRefusedAndFreeTheListLock)
{
    completeKernel();
    Fakes::FakeAxisWithStopReaction& axis = createAxis();
    const std::uint32_t axisHandle = facade->getHandleOfAxis(&axis).getValue();
    const std::uint32_t handle =
        facade->axisMovementMonitorGetHandle(facade->axisMovementMonitorCreate()).getValue();

    // Real handles of the wrong kind are mixed with an invented one. All must give the same
    // refusal, so a lookup has to check the kind of the element it finds and not just its
    // presence.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"axis handle as monitor", [&] { facade->axisMovementMonitorIsConnected(axisHandle); }},
        {"invented monitor handle", [&] { facade->axisMovementMonitorDeleteByHandle(0xE51D359Cu); }},
        {"monitor handle as master", [&] { facade->axisMovementMonitorConnectToMaster(handle, handle); }},
        {"monitor handle as axis", [&] { facade->getAxisByHandle(Util::Handle<AxisIf>(handle)); }},
    };
    for (const auto& [name, call] : refused) {
        SCOPED_TRACE(name);
        expectFailure<RefValueChain::AxisException_InvalidAxisHandle>(call, "Handle cannot be found", 28);
    }
    // The refused attempt to connect the monitor to itself left no half-made connection.
    EXPECT_FALSE(facade->axisMovementMonitorIsConnected(handle));

    // A monitor is never touched while the list lock cannot be had.
    Os::testing::injectMutexFailure(ListMutex, Os::testing::MutexOperation::lock);
    EXPECT_THROW(facade->axisMovementMonitorSetPosition(handle, false, 4.0),
                 RefValueChain::RefValueChainException_LockMutex);
    // The injected failure is used up, so this getter gets the list lock. It reads 0.0 and not
    // 4.0: the refused call had changed nothing.
    EXPECT_DOUBLE_EQ(0.0, facade->axisMovementMonitorGetPosition(handle));

    // A whole cycle needs both the interaction lock and the list lock, so its return from another
    // task shows that every refusal above released what it took.
    EXPECT_TRUE(returnsFromOtherTask([this] { facade->performCyclicCalculation(0.001, 1); }));
}

// The key count that every handle table shares wraps after 2^32 keys and then comes round
// to the keys of living objects. However often it comes round to an axis's key, the
// monitor, job and group made then take other keys: the PLC's handle of each kind is refused
// by every other kind's lookup with that lookup's result.
TEST_F(RefValueChainFacadeTest, PastTheWrapOfTheKeyCountAHandleOfOneKindIsRefusedByTheOthers)
{
    completeKernel();
    Fakes::FakeAxisWithStopReaction& axis = createAxis();
    const Util::Handle<AxisIf> axisHandle = facade->getHandleOfAxis(&axis);
    // Puts the shared count at the axis's key, so that the next object made would be given the
    // same key if living keys were not skipped.
    TestSupport::HandleKeyCountAt count(axisHandle.getKey());
    AxisMovementMonitor* const monitor = facade->axisMovementMonitorCreate();
    // Making the monitor moved the count on. Without setting it back, the job and the group would
    // get fresh keys and prove nothing.
    count.again(axisHandle.getKey());
    MotionJobIf* const job = createJob();
    count.again(axisHandle.getKey());
    RefValueChain::MultiAxisGroup* const group = facade->createMultiAxisGroup(7);

    struct Kind {
        const char* name;
        // Compared as a bare address. The group is therefore converted to MultiAxisElement first,
        // the type its lookup returns, because a base part can lie at another address than the
        // whole object.
        const void* object;
        std::uint32_t handle;
        // What the kind's lookup finds for a handle.
        std::function<const void*(std::uint32_t)> lookUp;
        // The lookup's refusal of a handle that names none of its kind.
        std::function<void(std::uint32_t)> expectRefused;
    };
    // Axis and monitor lookups share this check because they refuse with the same exception, text
    // and code.
    const auto refusedAsAxis = [](const std::function<void()>& call) {
        expectFailure<RefValueChain::AxisException_InvalidAxisHandle>(call, "Handle cannot be found", 28);
    };
    const std::vector<Kind> kinds = {
        {"axis", &axis, axisHandle.getValue(),
         [&](std::uint32_t h) -> const void* { return facade->getAxisByHandle(Util::Handle<AxisIf>(h)); },
         [&](std::uint32_t h) { refusedAsAxis([&] { facade->getAxisByHandle(Util::Handle<AxisIf>(h)); }); }},
        {"monitor", monitor, facade->axisMovementMonitorGetHandle(monitor).getValue(),
         [&](std::uint32_t h) -> const void* {
             return facade->axisMovementMonitorGetByHandle(Util::Handle<AxisMovementMonitor>(h));
         },
         [&](std::uint32_t h) {
             refusedAsAxis([&] { facade->axisMovementMonitorGetByHandle(Util::Handle<AxisMovementMonitor>(h)); });
         }},
        {"job", job, facade->getHandleOfMotionJob(job).getValue(),
         [&](std::uint32_t h) -> const void* { return facade->getMotionJobByHandle(Util::Handle<MotionJobIf>(h)); },
         [&](std::uint32_t h) {
             expectFailure<RefValueChain::RefPosGeneratorException_JobHandleInvalid>(
                 [&] { facade->getMotionJobByHandle(Util::Handle<MotionJobIf>(h)); }, "Handle cannot be found", 19);
         }},
        {"group", static_cast<MultiAxisElement*>(group),
         facade->getHandleOfMultiAxisElement(group).getValue(),
         [&](std::uint32_t h) -> const void* {
             return facade->convertHandleToPointer(Util::Handle<MultiAxisElement>(h));
         },
         [&](std::uint32_t h) {
             // This lookup has an exception type of its own, so just the type is checked here.
             EXPECT_THROW(facade->convertHandleToPointer(Util::Handle<MultiAxisElement>(h)),
                          Util::HandleManagerException_ConvertHandleToPointer);
         }},
    };
    // Four kinds give four lookups that must succeed and twelve that must be refused.
    for (const Kind& named : kinds) {
        SCOPED_TRACE(named.name);
        EXPECT_EQ(named.object, named.lookUp(named.handle));
        for (const Kind& other : kinds) {
            // Both references point into the same vector, so comparing addresses is enough to
            // leave out the kind itself.
            if (&other != &named) {
                SCOPED_TRACE(std::string("looked up as ") + other.name);
                other.expectRefused(named.handle);
            }
        }
    }
}

// --- callback events -------------------------------------------------------------------------

TEST_F(RefValueChainFacadeTest, ACallbackEventGetsAFreeIdAndGivesItBackWhenClosed)
{
    // The tests measure ids against the number left at the start, so they need not know which id
    // is handed out.
    const std::uint32_t remaining = ids.getNumberOfRemainingIds();
    // The first value is the event id, zero until the facade fills it in. The second is the
    // component id, which the caller chooses and the facade passes on unchanged.
    Util::EventIdentifier identifier{0, 42};
    void* const handle = reinterpret_cast<void*>(0x5000);
    std::uint32_t createdFor = 0;
    EXPECT_CALL(events, IEventCreate(_, 42U)).WillOnce([&](unsigned int eventId, unsigned int) {
        createdFor = eventId;
        return handle;
    });
    EXPECT_EQ(handle, facade->createCallbackEventAndId(&identifier));
    EXPECT_NE(0U, identifier.eventId);
    EXPECT_EQ(identifier.eventId, createdFor);
    EXPECT_EQ(42U, identifier.componentId);
    EXPECT_EQ(remaining - 1, ids.getNumberOfRemainingIds());

    {
        // The sequence covers the expectations made inside this block: deleting the event before
        // closing it would fail the test.
        InSequence closeThenDelete;
        EXPECT_CALL(events, IEventClose(handle));
        EXPECT_CALL(events, IEventDelete(handle));
    }
    // Just the handle is passed, so the facade has to remember which id belongs to it in order to
    // give the id back.
    facade->closeAndDeleteCallbackEvent(handle);
    EXPECT_EQ(remaining, ids.getNumberOfRemainingIds());
}

TEST_F(RefValueChainFacadeTest, MoreCallbackEventsThanIdsCanBeMadeOneAfterTheOther)
{
    // Every event is closed before the next is made: the 1,000 ids never run out.
    for (int i = 0; i < 2500; ++i) {
        Util::EventIdentifier identifier{0, 1};
        void* const handle = facade->createCallbackEventAndId(&identifier);
        // Without the id coming back here, round 1001 of the 2500 would find none left.
        facade->closeAndDeleteCallbackEvent(handle);
    }
    EXPECT_EQ(1000U, ids.getNumberOfRemainingIds());

    // Held open, they do run out, with the distributor's code.
    std::vector<void*> open;
    for (int i = 0; i < 1000; ++i) {
        Util::EventIdentifier identifier{0, 1};
        open.push_back(facade->createCallbackEventAndId(&identifier));
    }
    Util::EventIdentifier identifier{0, 1};
    // The 1000 open events hold all the ids, so this is request 1001. It fails with code 50
    // instead of reusing an id.
    expectFailure<RefValueChain::RefPosGenerator_EventIDError>(
        [&] { facade->createCallbackEventAndId(&identifier); }, "No free ID available!", 50);
    // One returned id is enough for exactly the creation that follows.
    facade->closeAndDeleteCallbackEvent(open.back());
    EXPECT_NO_THROW(facade->createCallbackEventAndId(&identifier));
}

TEST_F(RefValueChainFacadeTest, AFailedCreationOrCloseKeepsTheIdWhereTheEventIs)
{
    const std::uint32_t remaining = ids.getNumberOfRemainingIds();
    Util::EventIdentifier identifier{0, 3};
    void* const handle = reinterpret_cast<void*>(0x6000);
    // The first creation fails after an id was chosen, the second succeeds. Both use the same
    // identifier object.
    EXPECT_CALL(events, IEventCreate(_, 3U))
        .WillOnce(Throw(Util::Exception("Cannot create codesys event", 5)))
        .WillOnce(Return(handle));
    expectFailure<Util::Exception>([&] { facade->createCallbackEventAndId(&identifier); },
                                   "Cannot create codesys event", 5);
    // The id goes back when no event came of it, and the caller's identifier keeps its zero, so it
    // never names an event that does not exist.
    EXPECT_EQ(remaining, ids.getNumberOfRemainingIds());
    EXPECT_EQ(0U, identifier.eventId);

    // An event that could not be closed or deleted still exists: its id stays taken until
    // a later close succeeds.
    ASSERT_EQ(handle, facade->createCallbackEventAndId(&identifier));
    // Together with the delete expectation this gives three rounds: the close fails and no delete
    // is tried, then the close works and the delete fails, then both work.
    EXPECT_CALL(events, IEventClose(handle))
        .WillOnce(Throw(Util::Exception("Cannot close codesys event", 6)))
        .WillRepeatedly(Return());
    EXPECT_CALL(events, IEventDelete(handle))
        .WillOnce(Throw(Util::Exception("Cannot delete codesys event", 7)))
        .WillRepeatedly(Return());
    EXPECT_THROW(facade->closeAndDeleteCallbackEvent(handle), Util::Exception);
    EXPECT_THROW(facade->closeAndDeleteCallbackEvent(handle), Util::Exception);
    // After two failed rounds the id is still taken. Freeing it early could give a new event the
    // id of one that still exists.
    EXPECT_EQ(remaining - 1, ids.getNumberOfRemainingIds());
    facade->closeAndDeleteCallbackEvent(handle);
    EXPECT_EQ(remaining, ids.getNumberOfRemainingIds());

    // An event of someone else is closed and deleted and frees nothing.
    void* const foreign = reinterpret_cast<void*>(0x9999);
    // The handle is unknown to the facade, so there is no id to return, and the count must not
    // rise above its start.
    EXPECT_CALL(events, IEventClose(foreign));
    EXPECT_CALL(events, IEventDelete(foreign));
    facade->closeAndDeleteCallbackEvent(foreign);
    EXPECT_EQ(remaining, ids.getNumberOfRemainingIds());

    // A null identifier is refused with code 101, and no id is lost on the way.
    expectFailure<RefValueChain::RefPosGeneratorException_NullPointerAsObject>(
        [&] { facade->createCallbackEventAndId(nullptr); }, "Event identifier is null", 101);
    EXPECT_EQ(remaining, ids.getNumberOfRemainingIds());
}

// --- multi-axis groups -------------------------------------------------------------------

using TestElement = Fakes::FakeMultiAxisElement;

TEST_F(RefValueChainFacadeTest, MultiAxisOperationsCheckTheirArguments)
{
    completeKernel();
    Fakes::FakeAxisWithStopReaction& axis = createAxis();
    const Util::Handle<AxisIf> axisHandle = facade->getHandleOfAxis(&axis);
    // The table deletes what is registered in it. The "group" is of the group's type but no
    // group.
    auto* const channel = new TestElement(MultiAxisElement::TypeSlaveChannel, *facade->getMultiAxisElementHandleManager());
    // Carries the group type without being a MultiAxisGroup object, so a check of the type value
    // alone would accept it. The last two cases depend on this.
    auto* const group = new TestElement(MultiAxisElement::TypeGroup, *facade->getMultiAxisElementHandleManager());
    const Util::Handle<MultiAxisElement> channelHandle = facade->getHandleOfMultiAxisElement(channel);
    const Util::Handle<MultiAxisElement> groupHandle = facade->getHandleOfMultiAxisElement(group);
    EXPECT_EQ(channel, facade->convertHandleToPointer(channelHandle));
    // An invented handle that was not handed out by the table.
    EXPECT_THROW(facade->convertHandleToPointer(Util::Handle<MultiAxisElement>(0x1234)),
                 Util::HandleManagerException_ConvertHandleToPointer);

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
        int code;
    };
    // Three codes are told apart: 100 for a handle that cannot be started, 28 for one that cannot
    // be converted to a group, and 101 for null objects.
    const std::vector<Case> cases = {
        {"start a channel", [&] { facade->startmultiaxisgroup(channelHandle); }, "Invalid MultiAxisGroup handle", 100},
        {"slave channel on a channel", [&] { facade->createSlaveChannel(axisHandle, channelHandle); },
         "Handle cannot be converted into MultiAxisGroup object", 28},
        {"master channel on a channel", [&] { facade->createMasterChannel(axisHandle, channelHandle); },
         "Handle cannot be converted into MultiAxisGroup object", 28},
        {"null group state", [&] { facade->getMultiAxisGroupState(nullptr); },
         "MultiAxisGroup corresponding to given handle is NULL", 101},
        {"null slave channel values", [&] { facade->setMovementValuesOfSlaveChannel(nullptr, {}); },
         "Slave channel object is null", 101},
        {"null slave channel position", [&] { facade->setPositionOnSlaveChannel(nullptr, 1.0, true); },
         "Slave channel object is null", 101},
        {"null slave channel read", [&] { facade->getMovementValuesOfSlaveChannel(nullptr); },
         "Slave channel object is null", 101},
        {"null master channel", [&] { facade->isMovementValueOfMasterChannelValid(nullptr); },
         "master channel is NULL", 101},
        {"start what is no group", [&] { facade->startmultiaxisgroup(groupHandle); }, "Invalid MultiAxisGroup handle",
         100},
        {"slave channel on what is no group", [&] { facade->createSlaveChannel(axisHandle, groupHandle); },
         "Handle cannot be converted into MultiAxisGroup object", 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written out here because the cases throw different classes. Catching their common base
        // lets one loop check text and code for all of them.
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const Util::Exception& e) {
            EXPECT_EQ(c.message, e.what());
            EXPECT_EQ(c.code, e.getErrorNumber());
        }
    }
    // Starting a group never waits for the cycle's lock when it cannot start.
    Os::testing::injectMutexFailure(InteractionMutex, Os::testing::MutexOperation::lock);
    EXPECT_THROW(facade->startmultiaxisgroup(channelHandle), RefPosGeneratorException);
    // This must throw because the injected lock failure is still pending. Had the refused start
    // tried the interaction lock, it would have used the failure up and this cycle would run
    // through.
    EXPECT_THROW(facade->performCyclicCalculation(0.001, 1), RefPosGeneratorException);

    // A cold reset touches no channel, axis or job.
    facade->getMultiAxisElementHandleManager()->removeAndDeleteElement(group);
    MotionJobIf* const job = createJob();
    // Set before the reset, so ending the axis's jobs during it would fail the test.
    EXPECT_CALL(axis, prepareForDeletion()).Times(0);
    facade->reactOnPlcResetCold();
    // The job survives the cold reset and keeps its handle.
    EXPECT_EQ(1, facade->getNumberOfMotionJobs());
    EXPECT_EQ(job, facade->getMotionJobByHandle(facade->getHandleOfMotionJob(job)));
    // (The facade's own destruction ends every axis's jobs.)
    ::testing::Mock::VerifyAndClearExpectations(&axis);
}

} // namespace
