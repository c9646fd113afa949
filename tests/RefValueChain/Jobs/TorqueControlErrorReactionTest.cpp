// The axis's error reaction while a torque job runs: the error stop must not depend on the
// torque job's choice of successors.

#include "RefValueChain/Algorithms/TorqueControlAlgorithm.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/Axis/AxisContextTestSupport.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/CoordinateAxisMotionCoordinator.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "RefValueChain/Jobs/TorqueControlJob.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::NiceMock;
using RefValueChain::JobState;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using RefValueChain::PositionInMovementRangeVerifierAdapter;
using RefValueChain::Physics::MovementValues;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using BufferMode = RefValueChain::Axis::BufferMode;

// Runs a real coordinator over a test axis context, so the takeover by the error stop passes
// through the coordinator's own job chain. The member order matters where objects refer to each
// other: the bus and contextVerifier stand before the context, whose constructor takes them.
class TorqueControlErrorReaction : public ::testing::Test {
protected:
    TorqueControlErrorReaction() : context(&bus, contextVerifier)
    {
        // The deliverer is built on the same verifier and counters that the coordinator receives
        // below, so both see the same followers and running commands.
        auto* verifier = new PositionInMovementRangeVerifierAdapter();
        auto* followers = new RefValueChain::Axis::AxisSynchronousMotionReferenceCounter();
        auto* commands = new RefValueChain::Axis::JobExecuteCommandRefCounter();
        auto* deliverer = new RefValueChain::MovementValuesDeliverer(*context.getAxisStateMachine(), bus, *commands,
                                                                     *followers, *verifier, idle);
        coordinator = std::make_unique<RefValueChain::CoordinateAxisMotionCoordinator>(
            facade, context, verifier, followers, commands, deliverer);
        context.forceState(PlcState::Standstill);

        // The algorithm is built in memory the job reserves for it. Its parameters are set before
        // the job gets it, and they point at a fixture member that lives as long as the test.
        auto* algorithm = ::new (torqueJob.reserveAndGetMemoryForAlgorithm()) RefValueChain::TorqueControlAlgorithm();
        algorithm->setParameters(&torque);
        torqueJob.setMotionAlgorithm(algorithm);
    }

    // The counter is raised before use, so the first cycle has number 1 and no two cycles share a
    // number.
    void cycle() { coordinator->performCyclicCalculationByActiveCommunication(0.001, ++cycleCounter); }

    AxisTestSupport::TestBus bus;
    PositionInMovementRangeVerifierAdapter contextVerifier;
    NiceMock<AxisTestSupport::TestAxisInternalContext> context;
    RefValueChain::IdleJob idle;
    NiceMock<Fakes::FakeRefValueChainFacade> facade;
    std::unique_ptr<RefValueChain::CoordinateAxisMotionCoordinator> coordinator;
    // At 1000 per second a 1 ms cycle adds 1, so the target of 10 is ten cycles away.
    const RefValueChain::TorqueControlParameters torque{10.0, 1000.0};
    RefValueChain::TorqueControlJob torqueJob;
    unsigned int cycleCounter = 0;
};

TEST_F(TorqueControlErrorReaction, ErrorStopTakesOverFromARunningTorqueJob)
{
    cycle(); // the idle job sees the axis at standstill
    coordinator->startJob(&torqueJob, BufferMode::Aborting, 0.0);
    // After three cycles the ramp still has most of its way to go, which keeps the job executing
    // and not yet steady.
    for (int i = 0; i < 3; ++i) {
        cycle();
    }
    ASSERT_EQ(coordinator->getActiveJob(), &torqueJob);
    ASSERT_EQ(torqueJob.getState(), JobState::executing);

    // What the axis does on an error: the chain ends, then its own error stop is started.
    EXPECT_NO_THROW(coordinator->terminateJobChainAndAddErrorJob(
        MovementValues(), Cds::MotionInterfaceResults::Type{15}, Cds::MotionInterfaceErrorSource::UndefinedErrorSource));
    EXPECT_EQ(torqueJob.getState(), JobState::error);
    EXPECT_EQ(torqueJob.getMotionInterfaceErrorId(), Cds::MotionInterfaceResults::Type{15});
    // The error stop hangs on the idle job, not on the torque job, whose own rules for successors
    // would refuse it.
    EXPECT_EQ(idle.getSubsequentJob(), &coordinator->getDefaultErrorStopJob());

    // One cycle is enough for the chain to move on from the idle job to its new successor.
    cycle();
    EXPECT_EQ(coordinator->getActiveJob(), &coordinator->getDefaultErrorStopJob());
    EXPECT_EQ(coordinator->getActiveJob()->getMotionJobType(), MotionJobType::ErrorStop);
}

} // namespace
