#include "RefValueChain/Jobs/CamInJob.hpp"

#include "../Axis/AxisContextTestSupport.hpp"
#include "RefValueChain/Algorithms/SlaveStartMode.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Cam/CamInAlgorithms.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/IdDistributor.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeCdsEventManager.hpp"
#include "fakes/FakeMasterAsSeenBySlaveGenerator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using ::testing::NiceMock;

// The master view a cam is given belongs to the axis the cam runs on. Once the job has left
// that axis's chain it keeps no reference to it: an abort later (its master deleted, the
// job deleted) must not reach a view that may have gone with its axis.
TEST(CamInJobLifetimeTest, LeavingTheChainLetsGoOfTheMasterView)
{
    NiceMock<Fakes::FakeMasterAsSeenBySlaveGenerator> view;
    CamInJob job;
    auto* const algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) CamInAlgorithmSegmented();
    job.setMotionAlgorithm(algorithm);
    algorithm->setMasterAsSeenBySlaveGenerator(&view);

    // In its chain, an abort tells the view so the next cam on the axis couples anew.
    EXPECT_CALL(view, setPreviousJobAbortedFlag(true)).Times(1);
    job.blockDeletion();
    job.abortJob();
    job.unblockDeletion();
    EXPECT_EQ(algorithm->getMasterAsSeenBySlaveGenerator(), nullptr);

    // Out of it, a forced end reaches no view.
    job.forceTermination(true, Cds::MotionInterfaceResults::Type{28}, true);
    EXPECT_EQ(job.getState(), JobState::error);
}

// The whole path through the kernel: a cam slave follows a master, the slave is deleted
// first (its chain, its master view go), then the master. The master's deletion ends the
// cam job that still names it as its master, and that end must not touch the deleted
// slave's view.
TEST(CamInJobLifetimeTest, MasterDeletedAfterItsCamSlaveEndsTheCamWithoutTouchingTheSlave)
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    NiceMock<Fakes::FakeCdsEventManager> events;
    Util::IdDistributor ids{os, 1, 1000};
    AxisTestSupport::TestBus bus;
    AxisTestSupport::TestBus localBus;
    std::unique_ptr<RefValueChainFacadeIf> kernel(RefValueChainFacade::createInstance(os, events, ids));
    kernel->initStep2(&bus, &localBus);
    AxisIf* const master = kernel->createAxis(Axes::CoordinateAxis);
    AxisIf* const slave = kernel->createAxis(Axes::CoordinateAxis);
    master->setPowerState(true);
    slave->setPowerState(true);
    unsigned int cycle = 0;
    for (; cycle < 3; ++cycle) {
        kernel->performCyclicCalculation(0.001, cycle + 1);
    }

    std::array<CamPoint, CamInParametersSegmented::PointCapacity> points{};
    points[0] = CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight);
    points[1] = CamPoint(10.0, 20.0);
    const BasicCamParameters cam(2, master, BasicCamParameters::Periodic, 1.0, 1.0, 0.0, 0.0);
    const MotionStartModes startModes(1, SlaveStartMode::Relative);
    const MotionAlgorithmMovementParameters movement;
    CamInParametersSegmented record(cam, points.data(), startModes, movement);
    MotionJobParameter parameter(MotionJobType::Cam, &record);
    MotionJobIf* const camJob = kernel->createMotionJob(parameter);
    slave->startJob(camJob, Axis::BufferMode::Aborting, 0.0);
    for (int i = 0; i < 5; ++i) {
        ++cycle;
        kernel->performCyclicCalculation(0.001, cycle);
    }

    kernel->deleteAxis(slave);
    kernel->deleteAxis(master);
    EXPECT_EQ(camJob->getState(), JobState::error);
    EXPECT_TRUE(camJob->isNotUsedAndDeletable());
    kernel->markJobForDeletion(camJob);
    kernel->deleteMotionJobsMarkedForDeletion();
}

} // namespace
