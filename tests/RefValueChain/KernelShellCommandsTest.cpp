/*
 * Checks the text and the counts that the kernel's shell commands give, against a real facade
 * built with fake factories for axes and reference position generators. A test fills the facade
 * with jobs, axes or channels, runs a command with standard output captured and compares the text.
 * The commands take no facade argument and find it through a registration that outlives a single
 * test, so the fixture sets it before a test and clears it afterwards. The tests call initStep2
 * before they make axes; jobs need only the constructed facade.
 */
#include "RefValueChain/KernelShellCommands.hpp"
#include "common/TestFileScope.hpp"

#include "MotionBus/BusIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/SemaphoreDebug.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "Util/HandleManagerIf.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeAxisFactory.hpp"
#include "fakes/FakeAxisWithStopReaction.hpp"
#include "fakes/FakeCdsEventManager.hpp"
#include "fakes/FakeMultiAxisElement.hpp"
#include "fakes/FakeRefPosGeneratorFactory.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::RefValueChainFacade;

const std::string Separator = "==================================================================\n";

// The factory of the axes that the kernel under test builds; the kernel owns it.
NiceMock<Fakes::FakeAxisFactory>* axisFactory = nullptr;

// The second builder also records the axis factory in axisFactory, which is how createAxis of the
// fixture reaches the fake axis behind the facade.
RefValueChainFacade::Builders fakeBuilders()
{
    return RefValueChainFacade::Builders{
        [](Util::IdDistributorIf&, Cds::CustomJobPlcBypasserIf&,
           Cds::MultiAxisGroupPlcBypasserIf&) noexcept -> RefValueChain::RefPosGeneratorFactoryIf* {
            // The builders are noexcept, so a failed allocation has to come back as null: a
            // std::bad_alloc thrown here would end the program.
            return new (std::nothrow) Fakes::FakeRefPosGeneratorFactory();
        },
        [](Os::OsFacadeIf&, MotionBus::BusIf&) noexcept -> RefValueChain::AxisFactoryIf* {
            axisFactory = new (std::nothrow) NiceMock<Fakes::FakeAxisFactory>();
            return axisFactory;
        }};
}

// Runs the command and returns what it wrote to standard output. The command must not throw,
// because the capture ends only after it has returned and a second capture cannot start while one
// is open.
std::string printed(const std::function<void()>& command)
{
    ::testing::internal::CaptureStdout();
    command();
    // Text still in the buffer of std::cout would miss the capture and turn up later in the test's
    // own output.
    std::cout.flush();
    return ::testing::internal::GetCapturedStdout();
}

std::string hex8(std::uintptr_t value)
{
    std::ostringstream text;
    // No fill character is set, so short values are padded with blanks, not zeros: 17 gives six
    // blanks and "11". The width is a minimum, so a longer address is printed in full.
    text << std::hex << std::setw(8) << value;
    return text.str();
}

std::string hex8(const void* address) { return hex8(reinterpret_cast<std::uintptr_t>(address)); }

// Registers a fresh facade with the shell for each test. The facade is a member here, so it is
// destroyed before the collaborators in the base class that it was built with.
class KernelShellCommandsTest : public ::testing::Test, protected KernelTest::KernelCollaborators {
protected:
    KernelShellCommandsTest()
    {
        // The pointer has file scope and would otherwise still show the factory of the test
        // before.
        axisFactory = nullptr;
        facade.reset(static_cast<RefValueChainFacade*>(
            RefValueChainFacade::createInstance(os, events, ids, fakeBuilders())));
        RefValueChain::KernelShell::setRefValueChainFacade(facade.get());
    }
    ~KernelShellCommandsTest() override
    {
        // This body runs before the member facade is destroyed, so the shell does not keep a
        // pointer to a deleted facade.
        RefValueChain::KernelShell::setRefValueChainFacade(nullptr);
        // An injected failure is not bound to one facade and could otherwise reach into the next
        // test.
        Os::testing::clearMutexFailures();
    }

    MotionJobIf* createJob(MotionJobType::Type type)
    {
        MotionJobParameter parameter(type, nullptr);
        return facade->createMotionJob(parameter);
    }

    // Needs initStep2 first, since axisFactory is null until the facade has called its builder.
    // The cast relies on the fake factory making axes of this one class.
    Fakes::FakeAxisWithStopReaction& createAxis(RefValueChain::Axes::Type type)
    {
        facade->createAxis(type);
        return *static_cast<Fakes::FakeAxisWithStopReaction*>(axisFactory->lastAxis);
    }

    std::unique_ptr<RefValueChainFacade> facade;
};

// Without a usable facade a count is -1, which keeps it apart from the 0 of an empty kernel, and
// the listings print not even a failure line.
void expectSilentAndUncounted()
{
    EXPECT_EQ(-1, getAxesCount());
    EXPECT_EQ(-1, getNumberOfAllMotionJobs());
    EXPECT_EQ(-1, getNumberOfJobsMarkedForDeletion());
    EXPECT_EQ("", printed([] { showAllMotionJobs(); }));
    EXPECT_EQ("", printed([] { showAllMultiAxisGroups(); }));
    EXPECT_EQ("", printed([] { showAllAxes(); }));
    EXPECT_EQ("", printed([] { showAllSemaphores(); }));
}

TEST_F(KernelShellCommandsTest, WithoutTheKernelsFacadeTheCommandsPrintNothingAndCountMinusOne)
{
    RefValueChain::KernelShell::setRefValueChainFacade(nullptr);
    expectSilentAndUncounted();

    // A facade of another class is registered but not used: the strict mock fails the test on any
    // call that a command makes to it.
    StrictMock<Fakes::FakeRefValueChainFacade> other;
    RefValueChain::KernelShell::setRefValueChainFacade(&other);
    EXPECT_EQ(&other, RefValueChain::KernelShell::getRefValueChainFacade());
    expectSilentAndUncounted();
}

TEST_F(KernelShellCommandsTest, BeforeInitStep2TheJobsAreCountedButTheAxesAreNot)
{
    createJob(MotionJobType::Halt);
    EXPECT_EQ(1, getNumberOfAllMotionJobs());
    EXPECT_EQ(0, getNumberOfJobsMarkedForDeletion());
    EXPECT_EQ(-1, getAxesCount());
    // Unlike a missing facade, a facade without its chain elements is reported in the output.
    EXPECT_EQ("-- FAILURE: showAllAxes(chainElementManager is NULL)\n", printed([] { showAllAxes(); }));
    EXPECT_EQ("-- FAILURE: showAllSemaphores(chainElementManager is NULL)\n", printed([] { showAllSemaphores(); }));
}

TEST_F(KernelShellCommandsTest, AnEmptyKernelShowsNoAxesAndNoGroups)
{
    facade->initStep2(&bus, &localBus);
    EXPECT_EQ(0, getAxesCount());
    EXPECT_EQ("", printed([] { showAllAxes(); }));
    EXPECT_EQ("", printed([] { showAllMultiAxisGroups(); }));
    EXPECT_EQ("-- INFO: ListOfDeleteMotionJobsMarkedForDeletion includes: 0 elements.\n"
              "-- INFO: List of MotionJobs includes: 0 jobs.\n",
              printed([] { showAllMotionJobs(); }));
}

TEST_F(KernelShellCommandsTest, AxesAndMonitorsAreListedInCreationOrder)
{
    facade->initStep2(&bus, &localBus);
    Fakes::FakeAxisWithStopReaction& axis = createAxis(RefValueChain::Axes::CoordinateAxis);
    ON_CALL(axis, showAxisInformation()).WillByDefault([] { std::cout << "-- axis information block\n"; });
    RefValueChain::AxisMovementMonitor* const monitor = facade->axisMovementMonitorCreate();
    Fakes::FakeAxisWithStopReaction& encoder = createAxis(RefValueChain::Axes::LogicalEncoder);
    EXPECT_CALL(encoder, showAxisInformation()).Times(0);
    // The monitor counts as a chain element too: axis, monitor and encoder make 3.
    EXPECT_EQ(3, getAxesCount());

    // The listing prints the address of the chain-element base, which can differ from the address
    // of the whole object, so both pointers are converted before they are formatted.
    const RefValueChain::RefChainElementIf* const monitorElement = monitor;
    const RefValueChain::RefChainElementIf* const encoderElement = &encoder;
    EXPECT_EQ(Separator + "-- axis information block\n" + "\n" + Separator +
                  "-- showAxes: not a CoordinateAxis reference: 0x" + hex8(monitorElement) + "\n" + "\n" +
                  Separator + "-- showAxes: not a CoordinateAxis reference: 0x" + hex8(encoderElement) + "\n" + "\n",
              printed([] { showAllAxes(); }));
}

TEST_F(KernelShellCommandsTest, AFailureDuringAListingIsPrintedInTheCommandsFrame)
{
    facade->initStep2(&bus, &localBus);
    Fakes::FakeAxisWithStopReaction& axis = createAxis(RefValueChain::Axes::CoordinateAxis);
    ON_CALL(axis, showAxisInformation()).WillByDefault([] { throw Util::Exception("axis block failed"); });
    // The separator is already out when the axis throws; the failure line follows it and the
    // listing ends there.
    EXPECT_EQ(Separator + "-- FAILURE: showAllAxes(axis block failed)\n", printed([] { showAllAxes(); }));

    Os::testing::injectMutexFailure("modifyjobsMarkedForDeletionListMutex", Os::testing::MutexOperation::lock);
    EXPECT_EQ("-- FAILURE: showMotionJobs(Error lock Mutex: modifyjobsMarkedForDeletionListMutex)\n",
              printed([] { showAllMotionJobs(); }));

    // The walk above left the chain-element list free again.
    facade->performCyclicCalculation(0.001, 1);
}

TEST_F(KernelShellCommandsTest, MotionJobsAreListedMarkedFirstThenAllRegistered)
{
    MotionJobIf* const kept = createJob(MotionJobType::MoveVel);
    MotionJobIf* const marked = createJob(MotionJobType::TorqueHoming);
    // Marking does not unregister the job: it counts among the 2 jobs and the 1 marked, and is
    // listed in both parts until the marked jobs are deleted.
    facade->markJobForDeletion(marked);
    EXPECT_EQ(2, getNumberOfAllMotionJobs());
    EXPECT_EQ(1, getNumberOfJobsMarkedForDeletion());

    // The full record of a registered job. The type goes through hex8 as well, so the 17 of the
    // marked job is expected as "11" after six blanks.
    auto block = [this](const MotionJobIf* job, std::uint32_t type) {
        return std::string("----------------------------------------------\n") +
               "-- INFO: Job class address: 0x" + hex8(job) + "\n" + "-- INFO: Job Id: 0x" +
               hex8(facade->getHandleOfMotionJob(job).getValue()) + "\n" + "-- INFO: Job type is: " + hex8(type) +
               "\n" + "\n";
    };
    EXPECT_EQ("-- INFO: ListOfDeleteMotionJobsMarkedForDeletion includes: 1 elements.\n"
              "-- INFO: Job class address: 0x" +
                  hex8(marked) + "\n" + "-- INFO: List of MotionJobs includes: 2 jobs.\n" + block(kept, 0) +
                  block(marked, 17),
              printed([] { showAllMotionJobs(); }));

    facade->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(1, getNumberOfAllMotionJobs());
    EXPECT_EQ(0, getNumberOfJobsMarkedForDeletion());
}

TEST_F(KernelShellCommandsTest, SemaphoresAreTheOperatingSystemsListing)
{
    facade->initStep2(&bus, &localBus);
    std::ostringstream expected;
    Os::SemaphoreDebug::showSemaphoreList(expected);
    const std::string shown = printed([] { showAllSemaphores(); });
    EXPECT_EQ(expected.str(), shown);
    // Equal texts could both be empty; a mutex known by name shows that the list has content.
    EXPECT_NE(std::string::npos, shown.find("userTaskToRtpInteractionMutex"));
}

using TestElement = Fakes::FakeMultiAxisElement;

TEST_F(KernelShellCommandsTest, ChannelsAreNotListedOnTheirOwn)
{
    // The table deletes what is registered in it.
    new TestElement(RefValueChain::MultiAxisElement::TypeMasterChannel, *facade->getMultiAxisElementHandleManager());
    // Both kinds of channel are registered, yet the listing stays empty because no group is there.
    new TestElement(RefValueChain::MultiAxisElement::TypeSlaveChannel, *facade->getMultiAxisElementHandleManager());
    EXPECT_EQ("", printed([] { showAllMultiAxisGroups(); }));
}

} // namespace
