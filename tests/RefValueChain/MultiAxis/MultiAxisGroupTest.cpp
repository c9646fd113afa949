// Multi-axis groups in the whole kernel: coordinate axes on the kernel's own factories, the
// group's PLC code played inside the runtime event's post.

#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"
#include "RefValueChain/Algorithms/SlaveChannelJobAlgorithm.hpp"
#include "Util/Exceptions.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "RefValueChain/BrakingJudgement.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "Support/Exception.hpp"
#include "common/AllocationCounter.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/TestWaits.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MasterChannel;
using RefValueChain::MultiAxisElement;
using RefValueChain::MultiAxisGroup;
using RefValueChain::SlaveChannel;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using ::testing::_;
using TestCommon::codeOf;

// The group's PLC code: writes every slave factor x its master channel's position (the
// first master), reports done when told, and counts its requests.
struct GroupCode {
    std::vector<std::uint32_t> requests;
    std::vector<SlaveChannel*> slaves;
    MasterChannel* master = nullptr;
    double factor = 2.0;
    bool writeSetPoints = true;
    bool doneAtNextCalculation = false;
    std::function<void()> duringCalculation;
};

class GroupTest : public ::testing::Test, protected KernelTest::Kernel {
protected:
    GroupTest()
    {
        ON_CALL(events, IEventPost(_, _, _, _, _))
            .WillByDefault([this](void*, unsigned int, unsigned int, unsigned short, void* parameters) {
                answer(*static_cast<tagST_MultiAxisGroupEventParameters*>(parameters));
            });
    }

    void answer(tagST_MultiAxisGroupEventParameters& record)
    {
        code.requests.push_back(record.request);
        if (record.request == Cds::MultiAxisGroupPlcBypasserIf::Prepare) {
            record.done = 0;
        }
        if (record.request != Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement) {
            return;
        }
        if (code.duringCalculation) {
            code.duringCalculation();
        }
        if (code.writeSetPoints && code.master != nullptr) {
            const RefValueChain::Physics::MovementValues master = code.master->getMovementValues();
            for (SlaveChannel* const slave : code.slaves) {
                RefValueChain::Physics::MovementValues setPoint(code.factor * master.position,
                                                                code.factor * master.velocity,
                                                                code.factor * master.acceleration);
                results.push_back(facade.setMovementValuesOfSlaveChannel(slave, setPoint));
            }
        }
        if (code.doneAtNextCalculation) {
            record.done = 1;
        }
    }

    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            cycle();
            facade.deleteMotionJobsMarkedForDeletion();
        }
    }

    AxisIf& poweredAxis()
    {
        AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        axis.setPowerState(true);
        cycles(3);
        EXPECT_EQ(PlcState::Standstill, axis.getCurrentStateEnum());
        return axis;
    }

    Util::Handle<MultiAxisElement> handleOf(MultiAxisElement* element)
    {
        return facade.getHandleOfMultiAxisElement(element);
    }

    MultiAxisGroup* newGroup()
    {
        group = facade.createMultiAxisGroup(7);
        return group;
    }
    SlaveChannel* slave(AxisIf& axis)
    {
        SlaveChannel* const channel = facade.createSlaveChannel(facade.getHandleOfAxis(&axis), handleOf(group));
        code.slaves.push_back(channel);
        return channel;
    }
    MasterChannel* master(AxisIf& axis)
    {
        MasterChannel* const channel = facade.createMasterChannel(facade.getHandleOfAxis(&axis), handleOf(group));
        if (code.master == nullptr) {
            code.master = channel;
        }
        return channel;
    }
    void start() { facade.startmultiaxisgroup(handleOf(group)); }
    // A new group with the slave axis s, whose PLC code writes the positions 0.001, 0.002 and
    // 0.003, the first two at velocity 1, the third at lastVelocity; then nothing more.
    SlaveChannel* groupWhoseSlaveWritesLast(AxisIf& s, double lastVelocity)
    {
        code = GroupCode{};
        code.writeSetPoints = false;
        newGroup();
        SlaveChannel* const channel = slave(s);
        writes_ = 0;
        code.duringCalculation = [this, channel, lastVelocity] {
            if (++writes_ <= 3) {
                const double velocity = writes_ == 3 ? lastVelocity : 1.0;
                results.push_back(facade.setMovementValuesOfSlaveChannel(channel, {0.001 * writes_, velocity, 0.0}));
            }
        };
        return channel;
    }
    int writes_ = 0;

    // A new group with one powered master axis on its master channel and one powered slave
    // axis on its slave channel.
    struct MasterAndSlave {
        AxisIf& m;
        AxisIf& s;
        MasterChannel* masterChannel;
        SlaveChannel* slaveChannel;
    };
    MasterAndSlave groupOfMasterAndSlave()
    {
        AxisIf& m = poweredAxis();
        AxisIf& s = poweredAxis();
        newGroup();
        MasterChannel* const masterChannel = master(m);
        SlaveChannel* const slaveChannel = slave(s);
        return {m, s, masterChannel, slaveChannel};
    }

    RefValueChain::MotionJobIf* velocityJob(double velocity)
    {
        RefValueChain::MotionJobParameter parameter(
            RefValueChain::MotionJobType::MoveVel,
            &velocityRecords.emplace_back(velocity, 1e6, 1e6, 0.0, RefValueChain::OperationMode::Position));
        return facade.createMotionJob(parameter);
    }
    RefValueChain::MotionJobIf* gearJob(AxisIf& masterAxis)
    {
        RefValueChain::MotionJobParameter parameter(
            RefValueChain::MotionJobType::Gear,
            &gearRecords.emplace_back(&masterAxis, RefValueChain::BasicGearRatioParameters(1, 1), 1000.0, 1000.0,
                                      0.0));
        return facade.createMotionJob(parameter);
    }

    GroupCode code;
    MultiAxisGroup* group = nullptr;
    std::vector<Cds::MotionInterfaceResults::Type> results;
    std::deque<RefValueChain::ChangeVelocityParameters> velocityRecords;
    std::deque<RefValueChain::LinearFollowingMotionParameters> gearRecords;
};

// --- the group's edge cases ------------------------------------------------------------------

TEST_F(GroupTest, StepRunsOncePerCycleCounterAndNotAtCounterZeroBeforeTheFirstStep)
{
    [[maybe_unused]] auto [m, s, masterChannel, slaveChannel] = groupOfMasterAndSlave();
    start();
    ASSERT_EQ(JobState::scheduledToBeExecuted, group->getState());

    group->performCyclicCalculation(0.001, 0);
    EXPECT_TRUE(code.requests.empty());
    EXPECT_EQ(JobState::scheduledToBeExecuted, group->getState());

    group->performCyclicCalculation(0.001, cycleNumber + 1);
    const std::vector<std::uint32_t> firstStep{1, 2};
    EXPECT_EQ(firstStep, code.requests);
    EXPECT_EQ(JobState::executing, group->getState());
    // The kernel's cycle with the same counter: the slave's job and the chain-element
    // manager both ask, nothing more happens.
    cycle();
    EXPECT_EQ(firstStep, code.requests);
    cycles(1);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 2}), code.requests);
}

TEST_F(GroupTest, StartRefusalsAndRestarts)
{
    AxisIf& m = poweredAxis();
    AxisIf& s = poweredAxis();
    AxisIf& moduloAxis = poweredAxis();

    struct Case {
        const char* name;
        std::function<void()> arrange;
        int code;
        JobState::Type stateAfter;
    };
    const std::vector<Case> cases = {
        {"no slave", [&] { master(m); }, 103, JobState::idle},
        {"modulo slave",
         [&] {
             moduloAxis.setPowerState(false);
             cycles(2);
             moduloAxis.setMovementRangeWithModuloPeriod(360.0);
             moduloAxis.setPowerState(true);
             cycles(3);
             slave(moduloAxis);
         },
         32, JobState::idle},
        {"active", [&] {
             slave(s);
             start();
         },
         102, JobState::scheduledToBeExecuted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        code = GroupCode{};
        newGroup();
        c.arrange();
        EXPECT_EQ(c.code, codeOf([&] { start(); }));
        EXPECT_EQ(c.stateAfter, group->getState());
        facade.deleteMultiAxisGroup(group);
        cycles(2);
    }

    // Done and errored groups start again.
    for (AxisIf* axis : {&m, &s, &moduloAxis}) {
        if (axis->getCurrentStateEnum() == PlcState::ErrorStop) {
            axis->startReset();
            cycles(3);
        }
    }
    code = GroupCode{};
    newGroup();
    master(m);
    SlaveChannel* const restarted = slave(s);
    start();
    code.doneAtNextCalculation = true;
    cycles(1);
    ASSERT_EQ(JobState::done, group->getState());
    code.doneAtNextCalculation = false;
    // Before the next cycle: the slave has not left the done job yet, which goes on.
    start();
    EXPECT_EQ(JobState::scheduledToBeExecuted, group->getState());
    cycles(1);
    EXPECT_EQ(JobState::executing, group->getState());
    EXPECT_EQ(restarted->getSlaveChannelJob(), s.getActiveJob());
    EXPECT_EQ(JobState::executing, restarted->getSlaveChannelJob()->getState());
    EXPECT_EQ(PlcState::SynchronizedMotion, s.getCurrentStateEnum());
}

// The second slave cannot take the group's job: it runs a velocity-mode move, which its
// group's job in position mode may not abort (121), or its axis is switched off (12; the
// start once went on with that slave's job ended in error and showed the group running,
// while the slave refused every set-point). The start is refused after the first slave took
// the group's job. The group stays idle, and no slave is left on a job that no group step
// feeds: the first one halts, the second runs on as it did.
TEST_F(GroupTest, AStartRefusedForALaterSlaveLeavesNoSlaveOnTheGroupsJob)
{
    for (const bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "switched off" : "velocity move");
        AxisIf& standing = poweredAxis();
        AxisIf& other = poweredAxis();
        RefValueChain::MotionJobIf* velocityMove = nullptr;
        if (switchedOff) {
            other.setPowerState(false);
            cycles(3);
            ASSERT_EQ(PlcState::Disabled, other.getCurrentStateEnum());
        } else {
            RefValueChain::MotionJobParameter parameter(
                RefValueChain::MotionJobType::MoveVel,
                &velocityRecords.emplace_back(5.0, 1e6, 1e6, 0.0, RefValueChain::OperationMode::Velocity));
            velocityMove = facade.createMotionJob(parameter);
            other.startJob(velocityMove, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            cycles(3);
            ASSERT_EQ(velocityMove, other.getActiveJob());
        }

        code = GroupCode{};
        newGroup();
        SlaveChannel* const first = slave(standing);
        SlaveChannel* const second = slave(other);
        EXPECT_EQ(switchedOff ? 12 : 121, codeOf([&] { start(); }));
        EXPECT_EQ(JobState::idle, group->getState());
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(first->isSlaveChannelJobRunningOnAxis() && !first->isHaltWatched());
            EXPECT_FALSE(second->isSlaveChannelJobRunningOnAxis());
            EXPECT_NE(first->getSlaveChannelJob(), standing.getActiveJob());
            EXPECT_FALSE(standing.isSubsequentJobDifferentToIdleJob() &&
                         standing.getSubsequentJob() == first->getSlaveChannelJob());
            EXPECT_EQ(JobState::idle, group->getState());
            cycles(1);
        }
        EXPECT_TRUE(code.requests.empty());
        EXPECT_EQ(PlcState::Standstill, standing.getCurrentStateEnum());
        if (switchedOff) {
            EXPECT_EQ(PlcState::Disabled, other.getCurrentStateEnum());
        } else {
            EXPECT_EQ(velocityMove, other.getActiveJob());
            EXPECT_NE(PlcState::ErrorStop, other.getCurrentStateEnum());
        }
        facade.deleteMultiAxisGroup(group);
        cycles(2);
    }
}

// A logical encoder takes one absolute follower: a second group whose masters are another
// axis and that encoder is refused by the encoder once its slave has taken the group's job.
// The start is refused with the encoder's code; the slave halts (it was once left on the
// group's job beside an idle group) and the other master counts no follower.
TEST_F(GroupTest, AStartAMasterRefusesLeavesNoSlaveOnTheGroupsJobAndNoMasterCountingIt)
{
    AxisIf& m = poweredAxis();
    AxisIf& other = poweredAxis();
    auto& encoder =
        dynamic_cast<RefValueChain::LogicalEncoder&>(*facade.createAxis(RefValueChain::Axes::LogicalEncoder));
    encoder.connectToMaster(&m, cycleNumber, 1.0, 0.0);
    AxisIf& firstSlave = poweredAxis();
    AxisIf& s = poweredAxis();
    newGroup();
    master(encoder);
    slave(firstSlave);
    start();
    cycles(2);
    ASSERT_EQ(JobState::executing, group->getState());
    ASSERT_EQ(1U, encoder.getNumberOfRegisteredSynchronousMotion());

    code = GroupCode{};
    newGroup();
    master(other);
    master(encoder);
    SlaveChannel* const refused = slave(s);
    EXPECT_EQ(1, codeOf([&] { start(); })); // "Multiple absolute followers are not allowed ..."
    EXPECT_EQ(JobState::idle, group->getState());
    EXPECT_EQ(0U, other.getNumberOfRegisteredSynchronousMotion());
    EXPECT_EQ(1U, encoder.getNumberOfRegisteredSynchronousMotion());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(refused->isSlaveChannelJobRunningOnAxis() && !refused->isHaltWatched());
        EXPECT_FALSE(s.isSubsequentJobDifferentToIdleJob() && s.getSubsequentJob() == refused->getSlaveChannelJob());
        cycles(1);
        EXPECT_NE(refused->getSlaveChannelJob(), s.getActiveJob());
    }
    EXPECT_EQ(PlcState::Standstill, s.getCurrentStateEnum());
}

TEST_F(GroupTest, AnAxisInTwoChannelsOfOneGroupIsRefused)
{
    AxisIf& a = poweredAxis();
    AxisIf& b = poweredAxis();
    newGroup();
    slave(a);
    master(b);
    const std::size_t elements = facade.getMultiAxisElementHandleManager()->size();
    EXPECT_EQ(98, codeOf([&] { slave(a); }));
    EXPECT_EQ(98, codeOf([&] { master(a); }));
    EXPECT_EQ(98, codeOf([&] { slave(b); }));
    // Refused channels are not left in the table.
    EXPECT_EQ(elements, facade.getMultiAxisElementHandleManager()->size());
    EXPECT_EQ(1U, group->getSlaveChannels().size());
    EXPECT_EQ(1U, group->getMasterChannels().size());
}

TEST_F(GroupTest, AMasterFollowingASlaveIsALoopShownAsErrorStateWithoutAThrow)
{
    AxisIf& m = poweredAxis();
    AxisIf& s = poweredAxis();
    // The master follows the slave through a gear job.
    m.startJob(gearJob(s), RefValueChain::Axis::BufferMode::Aborting, 0.0);
    cycles(2);
    newGroup();
    master(m);
    slave(s);
    start();
    EXPECT_NO_THROW(group->performCyclicCalculation(0.001, cycleNumber + 1));
    EXPECT_EQ(JobState::error, group->getState());
    EXPECT_EQ(123U, group->getErrorId());
}

// A group in error still follows its masters (its start registered on them); reset or
// destroyed, no channel names them any more: they count no follower of it, so the encoder
// can be connected and disconnected again.
TEST_F(GroupTest, AGroupResetOrDestroyedInErrorLetsGoOfItsMasters)
{
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "reset");
        code = GroupCode{};
        code.writeSetPoints = false;
        AxisIf& s = poweredAxis();
        auto& encoder =
            dynamic_cast<RefValueChain::LogicalEncoder&>(*facade.createAxis(RefValueChain::Axes::LogicalEncoder));
        encoder.connectToMaster(&s, cycleNumber, 1.0, 0.0);
        newGroup();
        master(encoder);
        slave(s);
        start();
        cycles(3);
        ASSERT_EQ(JobState::error, group->getState());
        ASSERT_EQ(123U, group->getErrorId());
        ASSERT_EQ(1U, encoder.getNumberOfRegisteredSynchronousMotion());

        if (destroyed) {
            facade.deleteMultiAxisGroup(group);
        } else {
            facade.resetMultiAxisGroup(group);
        }
        EXPECT_EQ(0U, encoder.getNumberOfRegisteredSynchronousMotion());
        EXPECT_NO_THROW(encoder.disconnectLogicalEncoderFromMaster());
        EXPECT_EQ(nullptr, encoder.getMasterAxis());
    }
}

// A master channel added while the group is in error, still following its first master, is
// followed from the next start on like that one, and let go of with it when the group is done.
TEST_F(GroupTest, AMasterAddedToAGroupInErrorIsFollowedAndLetGoOfLikeTheOthers)
{
    AxisIf& first = poweredAxis();
    AxisIf& s = poweredAxis();
    AxisIf& added = poweredAxis();
    // The first master follows the slave: the first run is refused as a loop.
    first.startJob(gearJob(s), RefValueChain::Axis::BufferMode::Aborting, 0.0);
    cycles(2);
    newGroup();
    master(first);
    slave(s);
    start();
    cycles(3);
    ASSERT_EQ(JobState::error, group->getState());
    ASSERT_EQ(1U, first.getNumberOfRegisteredSynchronousMotion());

    first.startJob(velocityJob(0.0), RefValueChain::Axis::BufferMode::Aborting, 0.0);
    cycles(2);
    master(added);
    start();
    cycles(3);
    ASSERT_EQ(JobState::executing, group->getState());
    EXPECT_EQ(1U, first.getNumberOfRegisteredSynchronousMotion());
    EXPECT_EQ(1U, added.getNumberOfRegisteredSynchronousMotion());

    code.doneAtNextCalculation = true;
    EXPECT_NO_THROW(cycles(2));
    EXPECT_EQ(JobState::done, group->getState());
    EXPECT_EQ(0U, first.getNumberOfRegisteredSynchronousMotion());
    EXPECT_EQ(0U, added.getNumberOfRegisteredSynchronousMotion());
}

// The loop check walks from the group's masters into the jobs they run and on into any group
// whose slave-channel job it meets. A logical encoder shows its master's job as its own, so a
// walk can come back into a group without ever meeting one of the group's slaves as a master:
// the check still ends, refusing the group whose own slaves feed its masters and leaving the
// others running.
TEST_F(GroupTest, TheLoopCheckEndsWhenItsWalkComesBackIntoAGroup)
{
    const auto encoderOn = [this](AxisIf& axis) -> AxisIf& {
        auto& encoder = dynamic_cast<RefValueChain::LogicalEncoder&>(
            *facade.createAxis(RefValueChain::Axes::LogicalEncoder));
        encoder.connectToMaster(&axis, cycleNumber, 1.0, 0.0);
        return encoder;
    };
    const auto startAndRun = [this] {
        start();
        cycles(3);
        ASSERT_EQ(JobState::executing, group->getState());
    };

    struct Case {
        const char* name;
        // Builds the group under test as the fixture's current group.
        std::function<void()> arrange;
        JobState::Type stateAfter;
        std::uint32_t errorId;
    };
    const std::vector<Case> cases = {
        {"the master is a logical encoder on the slave",
         [&] {
             AxisIf& s = poweredAxis();
             AxisIf& e = encoderOn(s);
             newGroup();
             master(e);
             slave(s);
         },
         JobState::error, 123},
        {"two groups feed each other through logical encoders",
         [&] {
             AxisIf& s1 = poweredAxis();
             AxisIf& s2 = poweredAxis();
             AxisIf& e1 = encoderOn(s2);
             AxisIf& e2 = encoderOn(s1);
             newGroup();
             master(e1);
             slave(s1);
             startAndRun();
             newGroup();
             master(e2);
             slave(s2);
         },
         JobState::error, 123},
        {"the master follows the group's second slave, whose job is prepared first",
         [&] {
             AxisIf& m = poweredAxis();
             AxisIf& second = poweredAxis();
             AxisIf& first = poweredAxis();
             m.startJob(gearJob(second), RefValueChain::Axis::BufferMode::Aborting, 0.0);
             cycles(2);
             newGroup();
             master(m);
             slave(first);
             slave(second);
         },
         JobState::error, 123},
        {"the master is a logical encoder on an axis outside the group",
         [&] {
             AxisIf& outside = poweredAxis();
             AxisIf& s = poweredAxis();
             AxisIf& e = encoderOn(outside);
             newGroup();
             master(e);
             slave(s);
         },
         JobState::executing, 0},
        {"the master is a slave of a running group",
         [&] {
             AxisIf& m = poweredAxis();
             AxisIf& s1 = poweredAxis();
             AxisIf& s2 = poweredAxis();
             newGroup();
             master(m);
             slave(s1);
             startAndRun();
             newGroup();
             master(s1);
             slave(s2);
         },
         JobState::executing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        code = GroupCode{};
        code.writeSetPoints = false;
        c.arrange();
        start();
        cycles(3);
        EXPECT_EQ(c.stateAfter, group->getState());
        EXPECT_EQ(c.errorId, group->getErrorId());
    }
}

// A group whose masters follow its slave (a logical encoder on the slave, made before it, and
// an axis geared to it): the motion task calculates the slave under the geared master's lock
// and reaches the group from the slave, while the group's start and halt reach the masters
// (with the group's lock given). A PLC task starts the group and halts it after its first
// step, as its externals do (under the PLC interaction lock), while the motion task runs its
// cycles without a pause: every first step refuses the loop (123), and nothing hangs.
TEST_F(GroupTest, AGroupWhoseMastersFollowItsSlaveStartedAndHaltedBesideTheCycleNeverHangs)
{
    code.writeSetPoints = false;
    auto& encoder =
        dynamic_cast<RefValueChain::LogicalEncoder&>(*facade.createAxis(RefValueChain::Axes::LogicalEncoder));
    AxisIf& geared = poweredAxis();
    AxisIf& s = poweredAxis();
    encoder.connectToMaster(&s, cycleNumber, 1.0, 0.0);
    geared.startJob(gearJob(s), RefValueChain::Axis::BufferMode::Aborting, 0.0);
    cycles(2);
    newGroup();
    master(encoder);
    master(geared);
    slave(s);

    constexpr int Rounds = 400;
    std::atomic<bool> stop{false};
    std::atomic<int> refusedAsLoops{0};
    std::atomic<std::uint64_t> motionCycles{0};
    std::thread motionTask([&] {
        while (!stop.load()) {
            cycles(1);
            ++motionCycles;
        }
    });
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread plcTask([&] {
        for (int round = 0; round < Rounds; ++round) {
            {
                const RefValueChain::RefValueChainFacadeIf::PlcCall call(facade);
                try {
                    start();
                } catch (const std::exception&) {
                }
            }
            // Until the group's first step has run (in the motion task's next cycle; a hundred
            // at most).
            const std::uint64_t until = motionCycles.load() + 100;
            while (group->getState() == JobState::scheduledToBeExecuted && motionCycles.load() < until) {
                std::this_thread::yield();
            }
            {
                const RefValueChain::RefValueChainFacadeIf::PlcCall call(facade);
                if (group->getState() == JobState::error && group->getErrorId() == 123U) {
                    ++refusedAsLoops;
                }
                group->halt();
            }
        }
        finished.set_value();
    });
    if (done.wait_for(TestCommon::StandingLimit) != std::future_status::ready) {
        std::cerr << "the PLC task and the motion task hang on the group's, the masters' and the slave's locks\n";
        std::abort();
    }
    plcTask.join();
    stop = true;
    motionTask.join();
    EXPECT_EQ(Rounds, refusedAsLoops.load()) << "every first step of the group refused the loop";
}

TEST_F(GroupTest, DoneInTheFirstPostEndsTheGroupInThatStep)
{
    AxisIf& m = poweredAxis();
    AxisIf& s1 = poweredAxis();
    AxisIf& s2 = poweredAxis();
    newGroup();
    master(m);
    SlaveChannel* const a = slave(s1);
    SlaveChannel* const b = slave(s2);
    start();
    EXPECT_EQ(1U, m.getNumberOfRegisteredSynchronousMotion());
    code.doneAtNextCalculation = true;
    cycles(1);
    EXPECT_EQ(JobState::done, group->getState());
    EXPECT_EQ(JobState::done, a->getSlaveChannelJob()->getState());
    EXPECT_EQ(JobState::done, b->getSlaveChannelJob()->getState());
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 5}), code.requests);
    EXPECT_EQ(0U, m.getNumberOfRegisteredSynchronousMotion());
    cycles(3);
    EXPECT_EQ(PlcState::Standstill, s1.getCurrentStateEnum());
}

TEST_F(GroupTest, ResetRefusedWhileActiveAndDeletesTheChannelsOtherwise)
{
    AxisIf& m = poweredAxis();
    AxisIf& s = poweredAxis();
    const std::int32_t jobsBefore = facade.getNumberOfMotionJobs();
    newGroup();
    master(m);
    SlaveChannel* const channel = slave(s);
    start();
    cycles(1);
    EXPECT_EQ(102, codeOf([&] { facade.resetMultiAxisGroup(group); }));
    code.doneAtNextCalculation = true;
    cycles(1);
    ASSERT_EQ(JobState::done, group->getState());
    const Util::Handle<MultiAxisElement> channelHandle = handleOf(channel);
    code.slaves.clear();
    code.master = nullptr;
    facade.resetMultiAxisGroup(group);
    EXPECT_ANY_THROW(facade.convertHandleToPointer(channelHandle));
    EXPECT_EQ(103, codeOf([&] { start(); }));
    EXPECT_EQ(JobState::idle, group->getState());
    cycles(2);
    // Both jobs of the channel went back to the pool.
    EXPECT_EQ(jobsBefore, facade.getNumberOfMotionJobs());
}

TEST_F(GroupTest, AnIdleGroupRefusesTheEmergencyStopAndReportsNothingAsAChainElement)
{
    newGroup();
    EXPECT_EQ(113, codeOf([&] { group->triggerExternalErrorOnAllSlaveChannels(Cds::MotionInterfaceResults::Type{114}, Cds::MotionInterfaceErrorSource::FbMultiAxisGroup); }));
    const RefValueChain::RefChainElementIf& element = *group;
    EXPECT_EQ(0.0, element.getCurrentPosition());
    EXPECT_EQ(0.0, element.getCurrentVelocity());
    EXPECT_EQ(0.0, element.getCurrentAcceleration());
    EXPECT_FALSE(element.areMovementValuesValid());
    EXPECT_EQ(0.0, element.getSuperimposedMovementValues().position);
}

// --- channels --------------------------------------------------------------------------------

TEST_F(GroupTest, AnActiveGroupTakesNoChannelAndMakesNoJob)
{
    AxisIf& m = poweredAxis();
    AxisIf& s = poweredAxis();
    AxisIf& other = poweredAxis();
    newGroup();
    master(m);
    slave(s);
    start();
    const std::int32_t jobs = facade.getNumberOfMotionJobs();
    EXPECT_EQ(99, codeOf([&] { slave(other); }));
    EXPECT_EQ(jobs, facade.getNumberOfMotionJobs());
}

TEST_F(GroupTest, AHomingMasterStaysInvalid)
{
    [[maybe_unused]] auto [m, s, channel, slaveChannel] = groupOfMasterAndSlave();
    EXPECT_FALSE(facade.isMovementValueOfMasterChannelValid(channel));
    start();
    cycles(3);
    EXPECT_TRUE(facade.isMovementValueOfMasterChannelValid(channel));
}

TEST_F(GroupTest, AMasterChannelOnAFeedbackAxisWhoseEncoderIsDeletedTurnsInvalidAndStands)
{
    auto encoder = std::make_unique<Fakes::ScriptedEncoder>();
    AxisIf& feedback = *facade.createAxis(RefValueChain::Axes::FeedbackAxis);
    feedback.connectDevice(encoder.get(), 3);
    encoder->moveTo(100.0, 10.0);
    cycles(2);
    AxisIf& s = poweredAxis();
    newGroup();
    MasterChannel* const channel = master(feedback);
    slave(s);
    code.writeSetPoints = false;
    start();
    for (int i = 0; i < 5; ++i) {
        encoder->moveBy(0.01, 10.0);
        cycles(1);
    }
    ASSERT_TRUE(facade.isMovementValueOfMasterChannelValid(channel));
    ASSERT_EQ(JobState::executing, group->getState());
    const double stood = channel->getMovementValues().position;

    encoder.reset();
    // The group's PLC code learns at once that its master went; the channel stays where it
    // stood.
    EXPECT_FALSE(facade.isMovementValueOfMasterChannelValid(channel));
    for (int i = 0; i < 3; ++i) {
        cycles(1);
        EXPECT_EQ(stood, channel->getMovementValues().position);
        EXPECT_FALSE(facade.isMovementValueOfMasterChannelValid(channel));
    }
    EXPECT_EQ(stood, feedback.getCurrentPosition());
}

TEST_F(GroupTest, ARefusedHaltIsOnlyTraced)
{
    [[maybe_unused]] auto [m, s, masterChannel, slaveChannel] = groupOfMasterAndSlave();
    start();
    cycles(2);
    s.setPowerState(false);
    cycles(3);
    ASSERT_EQ(PlcState::Disabled, s.getCurrentStateEnum());
    EXPECT_NO_THROW(group->halt());
    EXPECT_EQ(JobState::idle, group->getState());
    cycles(2);
    EXPECT_EQ(PlcState::Disabled, s.getCurrentStateEnum());
}

// The PLC code of the slave moves it by 0.001 a cycle at velocity 1 for three cycles, the
// third with the given velocity, and then writes nothing: the group is halted before the
// fourth. A velocity the halt can plan from stops the slave on its halt; one it cannot
// (1e300: a finite number, so taken as a set-point) must not leave the slave repeating its
// last set-point while the group shows idle without an error.
TEST_F(GroupTest, AGroupHaltThatASlaveCannotTakeStopsThatSlaveAndShowsInTheGroup)
{
    struct Case {
        const char* name;
        double lastVelocity;
        JobState::Type groupState;
        Cds::MotionInterfaceResults::Type groupError;
        PlcState::Type slaveStateAtRest;
        Cds::MotionInterfaceResults::Type slaveError;
    };
    const Case cases[] = {
        {"a velocity the halt plans from", 1.0, JobState::idle, Cds::MotionInterfaceResults::NoError,
         PlcState::Standstill, Cds::MotionInterfaceResults::NoError},
        {"a velocity the halt cannot plan from", 1e300, JobState::error, Cds::MotionInterfaceResults::Type{48},
         PlcState::ErrorStop, Cds::MotionInterfaceResults::Type{48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxisIf& s = poweredAxis();
        SlaveChannel* const channel = groupWhoseSlaveWritesLast(s, c.lastVelocity);
        start();
        cycles(3);
        ASSERT_EQ(PlcState::SynchronizedMotion, s.getCurrentStateEnum());
        ASSERT_EQ(std::vector<Cds::MotionInterfaceResults::Type>(3, Cds::MotionInterfaceResults::NoError), results);
        results.clear();
        group->halt();
        cycles(1);
        EXPECT_NE(static_cast<RefValueChain::MotionJobIf*>(channel->getSlaveChannelJob()), s.getActiveJob());
        EXPECT_EQ(c.groupState, group->getState());
        EXPECT_EQ(c.groupError, group->getErrorId());
        EXPECT_EQ(c.slaveError, s.getAxisErrorID());
        for (int i = 0; i < 200 && std::fabs(s.getCurrentVelocity()) > 0.0; ++i) {
            cycles(1);
            ASSERT_TRUE(std::isfinite(s.getCurrentPosition()));
        }
        EXPECT_EQ(0.0, s.getCurrentVelocity());
        EXPECT_LT(std::fabs(s.getCurrentPosition() - 0.003), 0.01);
        cycles(2);
        EXPECT_EQ(c.slaveStateAtRest, s.getCurrentStateEnum());
        facade.deleteMultiAxisGroup(group);
        cycles(2);
    }
}

// A slave axis that refuses its halt job while it runs the group's job (the bus has left
// its operation state: 4) goes to its error stop at once; one that no longer runs it (a
// disabled axis) only traces the refusal, as before.
TEST_F(GroupTest, AGroupHaltThatASlaveRefusesWhileItRunsTheGroupsJobStopsThatSlave)
{
    code.writeSetPoints = false;
    AxisIf& running = poweredAxis();
    AxisIf& disabled = poweredAxis();
    newGroup();
    SlaveChannel* const runningChannel = slave(running);
    slave(disabled);
    start();
    cycles(2);
    ASSERT_EQ(0U, facade.setMovementValuesOfSlaveChannel(runningChannel, {0.5, 0.0, 0.0}));
    disabled.setPowerState(false);
    cycles(3);
    ASSERT_EQ(PlcState::Disabled, disabled.getCurrentStateEnum());
    ASSERT_EQ(PlcState::SynchronizedMotion, running.getCurrentStateEnum());

    bus.inOperation = false;
    EXPECT_NO_THROW(group->halt());
    EXPECT_EQ(JobState::error, group->getState());
    EXPECT_EQ(4U, group->getErrorId());
    EXPECT_EQ(PlcState::ErrorStop, running.getCurrentStateEnum());
    EXPECT_EQ(4U, running.getAxisErrorID());
    EXPECT_NE(static_cast<RefValueChain::MotionJobIf*>(runningChannel->getSlaveChannelJob()), running.getActiveJob());
    EXPECT_EQ(PlcState::Disabled, disabled.getCurrentStateEnum());
    EXPECT_EQ(0U, disabled.getAxisErrorID());
    bus.inOperation = true;
    cycles(3);
    EXPECT_EQ(PlcState::ErrorStop, running.getCurrentStateEnum());
    EXPECT_EQ(0.5, running.getCurrentPosition());
}

// Reset or destroyed before its halt reaches the slave, the group lets the slave go: a halt
// that the slave cannot prepare then leaves the slave-channel job without its group, and the
// slave does not run on either.
TEST_F(GroupTest, AGroupResetOrDestroyedRightAfterAHaltItsSlaveCannotTakeLeavesThatSlaveInItsErrorStop)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "reset");
        AxisIf& s = poweredAxis();
        groupWhoseSlaveWritesLast(s, 1e300);
        start();
        cycles(3);
        ASSERT_EQ(PlcState::SynchronizedMotion, s.getCurrentStateEnum());
        group->halt();
        code.slaves.clear();
        if (destroy) {
            facade.deleteMultiAxisGroup(group);
        } else {
            facade.resetMultiAxisGroup(group);
        }
        cycles(3);
        EXPECT_EQ(PlcState::ErrorStop, s.getCurrentStateEnum());
        EXPECT_NE(0U, s.getAxisErrorID());
        EXPECT_EQ(0.0, s.getCurrentVelocity());
        if (!destroy) {
            facade.deleteMultiAxisGroup(group);
        }
        cycles(2);
    }
}

// --- values no stop can be planned from ------------------------------------------------------

// The slave's PLC code moves it by a fixed step a cycle and writes, in the last cycle before
// the slave is stopped, once a value from which no stop can be planned (1e300: a finite
// number, so taken as a set-point). Whatever stops the slave then (the group's halt, its
// emergency stop, a stop or a halt started on the slave axis) goes on from the motion the
// slave's positions show: judged from the positions the axis hands out, cycle by cycle, its
// speed never rises, falls by at most the slave's error-stop deceleration in a cycle, does
// not turn round, and comes to rest; without jerk the slave comes to rest within one cycle's
// travel of the braking distance at that deceleration. The group's halt still shows that
// the slave could not take it (48, the slave in its error stop, the group in error), and a
// start of the group after that shows no error while the group runs.
enum class SlaveStopper { GroupHalt, GroupEmergencyStop, StopOnTheSlave, HaltOnTheSlave };

class GroupSlaveWritingAValueNoStopCanPlanFrom : public GroupTest {
protected:
    static constexpr double Cycle = 0.001;

    struct Stopping {
        const char* name;
        SlaveStopper stopper;
        // Which of the values written last is `value` (1e300 unless said otherwise), of the
        // step's sign or against it; or, standing, the last positions stand still while the
        // velocity of the step is written with them.
        enum { Velocity, VelocityAgainst, Acceleration, Standing } huge;
        // Per cycle; the slave's error-stop ramp.
        double step, deceleration, jerk;
        JobState::Type groupState;
        Cds::MotionInterfaceResults::Type groupError;
        PlcState::Type slaveAtRest;
        Cds::MotionInterfaceResults::Type slaveError;
        double value = 1e300;

        // The speed the positions show before the stop.
        double speed() const { return huge == Standing ? 0.0 : std::fabs(step) / Cycle; }
    };

    // Positions from two cycles before the stop until the slave has stood still for three
    // cycles (at most a second).
    std::vector<double> stopSlave(const Stopping& c, AxisIf& s)
    {
        code = GroupCode{};
        code.writeSetPoints = false;
        newGroup();
        SlaveChannel* const channel = slave(s);
        const double velocity = c.step / Cycle;
        int calls = 0;
        bool last = false;
        RefValueChain::Physics::MovementValues written;
        code.duringCalculation = [&] {
            ++calls;
            RefValueChain::Physics::MovementValues values(c.step * calls, velocity, 0.0);
            if (last && c.huge == Stopping::Standing) {
                values.position = c.step * (calls - 1);
            } else if (last) {
                const double value = std::copysign(c.value, c.step);
                (c.huge == Stopping::Acceleration ? values.acceleration : values.velocity) =
                    c.huge == Stopping::VelocityAgainst ? -value : value;
            }
            written = values;
            results.push_back(facade.setMovementValuesOfSlaveChannel(channel, values));
        };
        start();
        cycles(8);
        std::vector<double> positions;
        positions.push_back(s.getCurrentPosition());
        last = true;
        cycles(1);
        positions.push_back(s.getCurrentPosition());
        EXPECT_EQ(std::vector<Cds::MotionInterfaceResults::Type>(9, Cds::MotionInterfaceResults::NoError), results);
        // The PLC code reads back what it wrote: the motion its positions show is for a job
        // that takes the slave over.
        const RefValueChain::Physics::MovementValues readBack = facade.getMovementValuesOfSlaveChannel(channel);
        EXPECT_EQ(written.position, readBack.position);
        EXPECT_EQ(written.velocity, readBack.velocity);
        EXPECT_EQ(written.acceleration, readBack.acceleration);
        switch (c.stopper) {
        case SlaveStopper::GroupHalt:
            group->halt();
            break;
        case SlaveStopper::GroupEmergencyStop:
            group->triggerExternalErrorOnAllSlaveChannels(Cds::MotionInterfaceResults::Type{114},
                                                          Cds::MotionInterfaceErrorSource::FbMultiAxisGroup);
            break;
        case SlaveStopper::StopOnTheSlave:
        case SlaveStopper::HaltOnTheSlave: {
            RefValueChain::MotionJobParameter parameter(
                c.stopper == SlaveStopper::StopOnTheSlave ? RefValueChain::MotionJobType::Stop
                                                          : RefValueChain::MotionJobType::Halt,
                &velocityRecords.emplace_back(0.0, c.deceleration, c.deceleration, c.jerk,
                                              RefValueChain::OperationMode::Position));
            s.startJob(facade.createMotionJob(parameter), RefValueChain::Axis::BufferMode::Aborting, 0.0);
            break;
        }
        }
        int still = 0;
        for (int i = 0; i < 1000 && still < 3; ++i) {
            cycles(1);
            positions.push_back(s.getCurrentPosition());
            still = positions.back() == positions[positions.size() - 2] ? still + 1 : 0;
        }
        return positions;
    }

    // Stops the slave of a new group as the case says and judges it; then the group, started
    // again (the slave reset first), shows no error while it runs.
    void stopAndStartAgain(const Stopping& c)
    {
        const Cds::MotionInterfaceResults::Type none = Cds::MotionInterfaceResults::NoError;
        results.clear();
        AxisIf& s = poweredAxis();
        s.setErrorStopRamp(c.deceleration, c.jerk);
        const std::vector<double> positions = stopSlave(c, s);
        BrakingJudgement::expectBrakingWithinTheRamp(c, positions, Cycle, "slave");
        EXPECT_EQ(c.groupState, group->getState());
        EXPECT_EQ(c.groupError, group->getErrorId());
        EXPECT_EQ(c.slaveAtRest, s.getCurrentStateEnum());
        EXPECT_EQ(c.slaveError, s.getAxisErrorID());
        if (group->isActive()) {
            group->halt();
        }
        cycles(2);
        if (s.getCurrentStateEnum() == PlcState::ErrorStop) {
            s.startReset();
            cycles(3);
            ASSERT_EQ(PlcState::Standstill, s.getCurrentStateEnum());
        }
        code.duringCalculation = nullptr;
        start();
        for (int i = 0; i < 3; ++i) {
            cycles(1);
            EXPECT_EQ(JobState::executing, group->getState());
            EXPECT_EQ(none, group->getErrorId()) << "running again";
        }
        group->halt();
        cycles(2);
        facade.deleteMultiAxisGroup(group);
        cycles(2);
    }
};

TEST_F(GroupSlaveWritingAValueNoStopCanPlanFrom, BrakesFromTheMotionItsPositionsShowWithinItsRamp)
{
    using R = Cds::MotionInterfaceResults::Type;
    const R none = Cds::MotionInterfaceResults::NoError;
    const Stopping cases[] = {
        // The group's halt that the slave cannot take.
        {"group halt, 1.46 a cycle", SlaveStopper::GroupHalt, Stopping::Velocity, 1.46, 1e5, 0.0, JobState::error,
         R{48}, PlcState::ErrorStop, R{48}},
        {"group halt, -0.05 a cycle", SlaveStopper::GroupHalt, Stopping::Velocity, -0.05, 1e5, 0.0, JobState::error,
         R{48}, PlcState::ErrorStop, R{48}},
        {"group halt, 7.3 a cycle, velocity against the motion", SlaveStopper::GroupHalt, Stopping::VelocityAgainst,
         7.3, 4e5, 0.0, JobState::error, R{48}, PlcState::ErrorStop, R{48}},
        {"group halt, 1.46 a cycle, with jerk", SlaveStopper::GroupHalt, Stopping::Velocity, 1.46, 1e5, 2e7,
         JobState::error, R{48}, PlcState::ErrorStop, R{48}},
        {"group halt, 1.46 a cycle, acceleration", SlaveStopper::GroupHalt, Stopping::Acceleration, 1.46, 1e5, 2e7,
         JobState::error, R{48}, PlcState::ErrorStop, R{48}},
        // The emergency stop: the slave's error stop.
        {"emergency stop, 1.46 a cycle", SlaveStopper::GroupEmergencyStop, Stopping::Velocity, 1.46, 1e5, 0.0,
         JobState::executing, none, PlcState::ErrorStop, R{114}},
        {"emergency stop, -7.3 a cycle, with jerk", SlaveStopper::GroupEmergencyStop, Stopping::VelocityAgainst,
         -7.3, 4e5, 1e8, JobState::executing, none, PlcState::ErrorStop, R{114}},
        // A stop and a halt the PLC starts on the slave axis (their own ramp, the same here).
        {"stop on the slave, 1.46 a cycle", SlaveStopper::StopOnTheSlave, Stopping::Velocity, 1.46, 1e5, 0.0,
         JobState::executing, none, PlcState::Standstill, none},
        {"halt on the slave, -1.46 a cycle, with jerk", SlaveStopper::HaltOnTheSlave, Stopping::Velocity, -1.46, 1e5,
         2e7, JobState::executing, none, PlcState::Standstill, none},
    };
    for (const Stopping& c : cases) {
        SCOPED_TRACE(c.name);
        stopAndStartAgain(c);
    }
}

// As above with values a stop can be planned from but which the positions written with them
// do not show: a velocity far beyond, of none, against the motion or twice the positions', an
// acceleration beside a velocity that matches, or positions that stand still in the last cycle
// while the velocity of the steps before is written with them. The stop goes on as the
// positions move, within its ramp; the group's halt is taken (no error) and the PLC code
// reads back what it wrote.
TEST_F(GroupSlaveWritingAValueNoStopCanPlanFrom, ThatItsPositionsDoNotShowBrakesAsThePositionsMoveWithinItsRamp)
{
    using R = Cds::MotionInterfaceResults::Type;
    const R none = Cds::MotionInterfaceResults::NoError;
    const JobState::Type idle = JobState::idle;
    const Stopping cases[] = {
        {"group halt, 1.46 a cycle, velocity 1e6", SlaveStopper::GroupHalt, Stopping::Velocity, 1.46, 1e5, 0.0, idle,
         none, PlcState::Standstill, none, 1e6},
        {"group halt, 1.46 a cycle, velocity 1e6, with jerk", SlaveStopper::GroupHalt, Stopping::Velocity, 1.46, 1e5,
         2e7, idle, none, PlcState::Standstill, none, 1e6},
        {"group halt, -0.05 a cycle, velocity 3000 against the motion", SlaveStopper::GroupHalt,
         Stopping::VelocityAgainst, -0.05, 1e5, 0.0, idle, none, PlcState::Standstill, none, 3e3},
        {"group halt, 1.46 a cycle, acceleration 1e6, with jerk", SlaveStopper::GroupHalt, Stopping::Acceleration,
         1.46, 1e5, 2e7, idle, none, PlcState::Standstill, none, 1e6},
        {"group halt, positions standing at 1460", SlaveStopper::GroupHalt, Stopping::Standing, 1.46, 1e5, 0.0, idle,
         none, PlcState::Standstill, none},
        {"group halt, positions standing at 1460, with jerk", SlaveStopper::GroupHalt, Stopping::Standing, 1.46, 1e5,
         2e7, idle, none, PlcState::Standstill, none},
        {"emergency stop, 7.3 a cycle, velocity 1e6, with jerk", SlaveStopper::GroupEmergencyStop, Stopping::Velocity,
         7.3, 4e5, 1e8, JobState::executing, none, PlcState::ErrorStop, R{114}, 1e6},
        {"emergency stop, positions standing at -7300", SlaveStopper::GroupEmergencyStop, Stopping::Standing, -7.3,
         4e5, 0.0, JobState::executing, none, PlcState::ErrorStop, R{114}},
        {"stop on the slave, 1.46 a cycle, velocity 0", SlaveStopper::StopOnTheSlave, Stopping::Velocity, 1.46, 1e5,
         0.0, JobState::executing, none, PlcState::Standstill, none, 0.0},
        {"halt on the slave, -1.46 a cycle, velocity 2920, with jerk", SlaveStopper::HaltOnTheSlave,
         Stopping::Velocity, -1.46, 1e5, 2e7, JobState::executing, none, PlcState::Standstill, none, 2920.0},
    };
    for (const Stopping& c : cases) {
        SCOPED_TRACE(c.name);
        stopAndStartAgain(c);
    }
}

// --- facade ----------------------------------------------------------------------------------

TEST_F(GroupTest, StartingAChannelIsRefusedBeforeTheCycleLockAndUnknownGroupsOrAxesGive28)
{
    AxisIf& m = poweredAxis();
    newGroup();
    MasterChannel* const channel = master(m);
    EXPECT_EQ(100, codeOf([&] { facade.startmultiaxisgroup(handleOf(channel)); }));
    EXPECT_EQ(28, codeOf([&] { facade.createSlaveChannel(Util::Handle<AxisIf>(0x77), handleOf(group)); }));
    EXPECT_EQ(28, codeOf([&] { facade.createSlaveChannel(facade.getHandleOfAxis(&m), handleOf(channel)); }));
}

TEST_F(GroupTest, SetPointsOfAbortedAndErroredJobs)
{
    [[maybe_unused]] auto [m, s, masterChannel, channel] = groupOfMasterAndSlave();
    code.writeSetPoints = false;
    start();
    cycles(2);
    RefValueChain::SlaveChannelJob& job = *channel->getSlaveChannelJob();
    ASSERT_EQ(JobState::executing, job.getState());
    EXPECT_EQ(0U, facade.setMovementValuesOfSlaveChannel(channel, {1.0, 0.0, 0.0}));

    job.forceTermination(true, Cds::MotionInterfaceResults::Type{76}, false);
    EXPECT_EQ(76U, facade.setMovementValuesOfSlaveChannel(channel, {2.0, 0.0, 0.0}));
    job.abortJob();
    EXPECT_EQ(116U, facade.setMovementValuesOfSlaveChannel(channel, {2.0, 0.0, 0.0}));
    EXPECT_EQ(116U, job.getMotionInterfaceErrorId());
}

TEST_F(GroupTest, ColdResetResetsGroupsOnly)
{
    [[maybe_unused]] auto [m, s, masterChannel, channel] = groupOfMasterAndSlave();
    start();
    cycles(2);
    code.requests.clear();
    const std::int32_t jobs = facade.getNumberOfMotionJobs();
    facade.reactOnPlcResetCold();
    EXPECT_EQ((std::vector<std::uint32_t>{5}), code.requests);
    EXPECT_EQ(channel, facade.convertHandleToPointer(handleOf(channel)));
    EXPECT_EQ(jobs, facade.getNumberOfMotionJobs());
    EXPECT_EQ(PlcState::SynchronizedMotion, s.getCurrentStateEnum());
}

TEST_F(GroupTest, ShowAllMultiAxisGroupsListsEachGroupWithItsSlavesThenMasters)
{
    AxisIf& m = poweredAxis();
    AxisIf& s1 = poweredAxis();
    AxisIf& s2 = poweredAxis();
    newGroup();
    MasterChannel* const mc = master(m);
    SlaveChannel* const a = slave(s1);
    SlaveChannel* const b = slave(s2);
    std::ostringstream expected;
    expected << "Group:" << static_cast<const void*>(group) << "\n"
             << "  -SlaveChannel:" << static_cast<const void*>(a) << "\n"
             << "  -SlaveChannel:" << static_cast<const void*>(b) << "\n"
             << "  -MasterChannel:" << static_cast<const void*>(mc) << "\n";
    std::ostringstream shown;
    std::streambuf* const previous = std::cout.rdbuf(shown.rdbuf());
    facade.showMultiAxisGroups();
    std::cout.rdbuf(previous);
    EXPECT_EQ(expected.str(), shown.str());
}

// The shell's walk runs on a thread of its own, beside PLC tasks that make and delete groups
// under the interaction lock: it waits for a PLC call in progress.
TEST_F(GroupTest, ShowAllMultiAxisGroupsWaitsForAPlcCallInProgress)
{
    newGroup();
    std::atomic<bool> shownAll{false};
    std::thread shell;
    {
        const RefValueChain::RefValueChainFacadeIf::PlcCall plcTask(facade);
        shell = std::thread([&] {
            std::ostringstream shown;
            std::streambuf* const previous = std::cout.rdbuf(shown.rdbuf());
            facade.showMultiAxisGroups();
            std::cout.rdbuf(previous);
            shownAll.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(shownAll.load()) << "the groups were walked while a PLC call could delete them";
    }
    shell.join();
    EXPECT_TRUE(shownAll.load());
}

TEST_F(GroupTest, TeardownWithLiveGroupsDeletesEveryGroupAndChannelOnce)
{
    [[maybe_unused]] auto [m, s, masterChannel, slaveChannel] = groupOfMasterAndSlave();
    start();
    cycles(2);
    newGroup();
    slave(m);
    // The kernel goes with both groups alive (ASan finds a double or missed delete).
    facadeIf.reset();
}

TEST_F(GroupTest, DeletingAnAxisTakesItsChannelsOutOfTheGroup)
{
    AxisIf& m = poweredAxis();
    AxisIf& s = poweredAxis();
    const std::int32_t jobsOfMaster = facade.getNumberOfMotionJobs() / 2;
    newGroup();
    master(m);
    slave(s);
    code = GroupCode{};
    facade.deleteAxis(&s);
    EXPECT_TRUE(group->getSlaveChannels().empty());
    EXPECT_EQ(1U, group->getMasterChannels().size());
    EXPECT_EQ(103, codeOf([&] { start(); }));
    cycles(2);
    EXPECT_EQ(jobsOfMaster, facade.getNumberOfMotionJobs());
}

// The runtime's events without a mock (a mock's call allocates): the PLC code writes every
// slave twice its master channel.
class PlainPlcEvents : public Cds::CdsEventManagerIf {
public:
    void IEventClose(void*) override {}
    void* IEventCreate(unsigned int, unsigned int) override { return this; }
    void IEventDelete(void*) override {}
    void IEventPost(void*, unsigned int, unsigned int, unsigned short, void* parameters) override
    {
        const auto& record = *static_cast<const tagST_MultiAxisGroupEventParameters*>(parameters);
        if (record.request != Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement || master == nullptr) {
            return;
        }
        const RefValueChain::Physics::MovementValues values = master->getMovementValues();
        for (SlaveChannel* const slave : slaves) {
            refused += facade->setMovementValuesOfSlaveChannel(slave, {2.0 * values.position, 2.0 * values.velocity, 0.0});
        }
    }
    RefValueChain::RefValueChainFacadeIf* facade = nullptr;
    MasterChannel* master = nullptr;
    std::vector<SlaveChannel*> slaves;
    std::uint32_t refused = 0;
};

TEST(GroupCycle, AllocatesNothing)
{
    KernelTest::KernelCollaborators kernel;
    PlainPlcEvents plc;
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> facade(
        RefValueChain::RefValueChainFacade::createInstance(kernel.os, plc, kernel.ids));
    plc.facade = facade.get();
    facade->initStep2(&kernel.bus, &kernel.localBus);
    std::uint32_t cycleNumber = 0;
    auto cycles = [&](int count) {
        for (int i = 0; i < count; ++i) {
            facade->performCyclicCalculation(0.001, ++cycleNumber);
            facade->deleteMotionJobsMarkedForDeletion();
        }
    };
    std::vector<AxisIf*> axes;
    for (int i = 0; i < 3; ++i) {
        axes.push_back(facade->createAxis(RefValueChain::Axes::CoordinateAxis));
        axes.back()->setPowerState(true);
    }
    cycles(3);
    MultiAxisGroup* const group = facade->createMultiAxisGroup(7);
    const Util::Handle<MultiAxisElement> groupHandle = facade->getHandleOfMultiAxisElement(group);
    plc.master = facade->createMasterChannel(facade->getHandleOfAxis(axes[0]), groupHandle);
    plc.slaves.push_back(facade->createSlaveChannel(facade->getHandleOfAxis(axes[1]), groupHandle));
    plc.slaves.push_back(facade->createSlaveChannel(facade->getHandleOfAxis(axes[2]), groupHandle));
    facade->startmultiaxisgroup(groupHandle);
    cycles(2);
    RefValueChain::ChangeVelocityParameters record(100.0, 1e6, 1e6, 0.0, RefValueChain::OperationMode::Position);
    RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::MoveVel, &record);
    axes[0]->startJob(facade->createMotionJob(parameter), RefValueChain::Axis::BufferMode::Aborting, 0.0);
    cycles(2);
    {
        TestSupport::AllocationCounter counter;
        cycles(20);
        EXPECT_EQ(0U, counter.count());
    }
    EXPECT_EQ(0U, plc.refused);
    EXPECT_EQ(PlcState::SynchronizedMotion, axes[2]->getCurrentStateEnum());
    EXPECT_NEAR(2.0 * axes[0]->getCurrentPosition(), axes[2]->getCurrentPosition(), 1e-9);
    facade.reset();
}

// --- slave-channel job and algorithm ------------------------------------------------------------

TEST_F(GroupTest, AlgorithmTakesTheStartWithoutTorqueAndThenThePlcValues)
{
    newGroup();
    RefValueChain::SlaveChannelJobAlgorithm algorithm;
    algorithm.setMultiAxisGroup(group);
    algorithm.prepare(RefValueChain::Physics::MovementValues(10.0, 1.0, 2.0, 5.0));
    EXPECT_EQ(0.0, algorithm.getMovementValues().torque);
    EXPECT_EQ(10.0, algorithm.getMovementValues().position);
    EXPECT_EQ(1.0, algorithm.getMovementValues().velocity);
    algorithm.setPositionRelative(2.5);
    EXPECT_EQ(12.5, algorithm.getMovementValues().position);
    algorithm.setMovementValues(RefValueChain::Physics::MovementValues(20.0, 0.0, 0.0));
    EXPECT_EQ(20.0, algorithm.getMovementValues().position);
    EXPECT_EQ(PlcState::SynchronizedMotion, algorithm.getTargetPlcState());

    algorithm.prepareForDeletion();
    try {
        algorithm.calculateMovement(1);
        ADD_FAILURE() << "no exception";
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        EXPECT_STREQ("No MultiaxisGroup connection given", e.what());
        EXPECT_EQ(1, e.getErrorNumber());
    }
    EXPECT_THROW(algorithm.setParameters(nullptr), RefValueChain::RefPosGeneratorInvalideParameterType);
    EXPECT_THROW(RefValueChain::SlaveChannelJobAlgorithm::convertGroupStateToJobState(JobState::scheduledToBeAborted),
                 Util::EnumException_BadGroupStateToJobstateConversion);
    EXPECT_EQ(JobState::idle, RefValueChain::SlaveChannelJobAlgorithm::convertGroupStateToJobState(JobState::scheduledToBeDone));
    EXPECT_EQ(JobState::done, RefValueChain::SlaveChannelJobAlgorithm::convertGroupStateToJobState(JobState::done));
}

TEST_F(GroupTest, AJobTakesSetPointsOnlyWhileActive)
{
    [[maybe_unused]] auto [m, s, masterChannel, channel] = groupOfMasterAndSlave();
    RefValueChain::SlaveChannelJob& job = *channel->getSlaveChannelJob();
    EXPECT_EQ(JobState::idle, job.getState());
    EXPECT_FALSE(job.setMovementValues({1.0, 0.0, 0.0}));
    EXPECT_EQ(107U, facade.setMovementValuesOfSlaveChannel(channel, {1.0, 0.0, 0.0}));

    start();
    code.doneAtNextCalculation = true;
    cycles(1);
    ASSERT_EQ(JobState::done, job.getState());
    EXPECT_FALSE(job.setMovementValues({1.0, 0.0, 0.0}));
    job.setJobState(JobState::executing);
    EXPECT_EQ(JobState::done, job.getState());

    job.forceTermination(true, Cds::MotionInterfaceResults::Type{76}, false);
    EXPECT_EQ(JobState::error, job.getState());
    EXPECT_EQ(76U, job.getMotionInterfaceErrorId());
    EXPECT_FALSE(job.setMovementValues({1.0, 0.0, 0.0}));
    job.setJobState(JobState::done);
    EXPECT_EQ(JobState::error, job.getState());
    job.abortJob();
    EXPECT_EQ(JobState::error, job.getState());
    EXPECT_EQ(116U, job.getMotionInterfaceErrorId());
}

// The externals refuse such values before they reach the kernel; the job refuses them from
// any caller.
TEST_F(GroupTest, ASetPointThatIsNoFiniteNumberIsRefusedWith107AndTheLastOneKept)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double Inf = std::numeric_limits<double>::infinity();
    const RefValueChain::Physics::MovementValues refused[] = {
        {NaN, 0.0, 0.0}, {0.6, NaN, 0.0}, {0.6, 0.0, NaN}, {Inf, 0.0, 0.0}, {0.6, -Inf, 0.0}, {0.6, 0.0, Inf},
    };
    for (const RefValueChain::Physics::MovementValues& values : refused) {
        SCOPED_TRACE(::testing::Message() << values.position << " " << values.velocity << " " << values.acceleration);
        code = GroupCode{};
        code.writeSetPoints = false;
        AxisIf& s = poweredAxis();
        newGroup();
        SlaveChannel* const channel = slave(s);
        start();
        cycles(2);
        ASSERT_EQ(0U, facade.setMovementValuesOfSlaveChannel(channel, {0.5, 0.0, 0.0}));
        cycles(1);
        EXPECT_EQ(107U, facade.setMovementValuesOfSlaveChannel(channel, values));
        cycles(1);
        EXPECT_EQ(0.5, s.getCurrentPosition());
        EXPECT_EQ(0.0, s.getCurrentVelocity());
        EXPECT_EQ(0.0, s.getCurrentAcceleration());
        EXPECT_EQ(PlcState::SynchronizedMotion, s.getCurrentStateEnum());
        facade.deleteMultiAxisGroup(group);
        cycles(2);
    }
}

TEST_F(GroupTest, ACycleWithoutSetPointsRepeatsTheLastOnes)
{
    [[maybe_unused]] auto [m, s, masterChannel, channel] = groupOfMasterAndSlave();
    code.writeSetPoints = false;
    start();
    cycles(2);
    EXPECT_EQ(0U, facade.setMovementValuesOfSlaveChannel(channel, {0.5, 0.0, 0.0}));
    cycles(1);
    EXPECT_EQ(0.5, s.getCurrentPosition());
    cycles(3);
    EXPECT_EQ(0.5, s.getCurrentPosition());
    EXPECT_EQ(PlcState::SynchronizedMotion, s.getCurrentStateEnum());
}

TEST_F(GroupTest, ADoneJobHandsOverToItsBufferedSuccessorInTheSameCycle)
{
    [[maybe_unused]] auto [m, s, masterChannel, slaveChannel] = groupOfMasterAndSlave();
    start();
    cycles(2);
    RefValueChain::MotionJobIf* const next = velocityJob(10.0);
    s.startJob(next, RefValueChain::Axis::BufferMode::Buffered, 0.0);
    code.doneAtNextCalculation = true;
    cycles(1);
    EXPECT_EQ(JobState::done, group->getState());
    EXPECT_EQ(next, s.getActiveJob());
}

// --- taking over from a stretched move -------------------------------------------------------

// Slave axes run moves from rest to rest stretched to whole cycles: their positions move at
// k v(k t) plus a correction while the axes hand out the profile's velocity and acceleration
// at k t. Mid-way the group takes them over: its start (the PLC code moves every slave on
// at its present acceleration from the values its channel reports) or its halt (every
// slave's halt job), before or after the group's first step. On every slave axis the
// positions' first, second and third differences stay within the limits across each seam.
enum class GroupTaker { Start, HaltBeforeTheFirstStep, HaltWhileRunning };

struct SlaveMove {
    double distance, velocity, acceleration, jerk;
};

struct GroupTakeOver {
    const char* name;
    std::vector<SlaveMove> moves;
    // Cycles the moves run before the group is started.
    int cycles;
    GroupTaker taker;
    // The group is made before its axes, so that the chain-element manager steps it before
    // them (its preparation switches the axes to the slave-channel jobs); otherwise the
    // slave axes' jobs step it.
    bool groupFirst = false;
};

class GroupTakingOverFromAStretchedMove : public GroupTest {
protected:
    static constexpr double Cycle = 0.001;
    // The halt's braking: each slave axis's error-stop ramp.
    static constexpr double HaltDeceleration = 100.0;
    static constexpr double HaltJerk = 4000.0;
    // Cycles the group runs before its halt.
    static constexpr int RunningCycles = 3;

    // The PLC code of a group that goes on as its slaves move: every slave one cycle on from
    // the values its channel reports, at their acceleration.
    void moveEverySlaveOn()
    {
        for (SlaveChannel* const slave : code.slaves) {
            const RefValueChain::Physics::MovementValues now = facade.getMovementValuesOfSlaveChannel(slave);
            const RefValueChain::Physics::MovementValues next(
                now.position + now.velocity * Cycle + 0.5 * now.acceleration * Cycle * Cycle,
                now.velocity + now.acceleration * Cycle, now.acceleration);
            results.push_back(facade.setMovementValuesOfSlaveChannel(slave, next));
        }
    }

    // One step of the kernel; every slave axis's position after it.
    void step(std::vector<AxisIf*>& axes, std::vector<std::vector<double>>& positions)
    {
        cycles(1);
        for (std::size_t i = 0; i < axes.size(); ++i) {
            positions[i].push_back(axes[i]->getCurrentPosition());
        }
    }

    // Each slave axis's positions from the rest before its move (index 0) to the third cycle
    // after the last seam; the seams: the index of the last position before each take-over.
    std::vector<std::vector<double>> positionsAcrossTheTakeOver(const GroupTakeOver& c,
                                                                std::vector<std::size_t>& seams)
    {
        if (c.groupFirst) {
            newGroup();
        }
        std::vector<AxisIf*> axes;
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            axes.push_back(&poweredAxis());
            axes.back()->setErrorStopRamp(HaltDeceleration, HaltJerk);
        }
        if (!c.groupFirst) {
            newGroup();
        }
        for (AxisIf* const axis : axes) {
            slave(*axis);
        }
        code.duringCalculation = [this] { moveEverySlaveOn(); };
        std::vector<std::vector<double>> positions(axes.size());
        std::vector<RefValueChain::MotionJobIf*> moves;
        for (std::size_t i = 0; i < axes.size(); ++i) {
            const SlaveMove& m = c.moves[i];
            RefValueChain::PositioningParameters& move = positionRecords.emplace_back();
            move.setParameters(RefValueChain::TargetPositionDescription(true, m.distance),
                               RefValueChain::MotionAlgorithmMovementParameters(1, m.velocity, m.acceleration,
                                                                                m.acceleration, m.jerk),
                               RefValueChain::MovementDirection::Positive);
            RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Relative, &move);
            moves.push_back(facade.createMotionJob(parameter));
            positions[i].push_back(axes[i]->getCurrentPosition());
            axes[i]->startJob(moves.back(), RefValueChain::Axis::BufferMode::Aborting, 0.0);
        }
        for (int i = 0; i < c.cycles; ++i) {
            step(axes, positions);
        }
        for (RefValueChain::MotionJobIf* const move : moves) {
            EXPECT_EQ(JobState::executing, move->getState()) << "every move is still under way";
        }
        seams.push_back(positions[0].size() - 1);
        start();
        if (c.taker == GroupTaker::HaltBeforeTheFirstStep) {
            group->halt();
        }
        const int groupCycles = c.taker == GroupTaker::HaltWhileRunning ? RunningCycles : 3;
        for (int i = 0; i < groupCycles; ++i) {
            step(axes, positions);
        }
        if (c.taker == GroupTaker::HaltWhileRunning) {
            EXPECT_EQ(JobState::executing, group->getState());
            seams.push_back(positions[0].size() - 1);
            group->halt();
            for (int i = 0; i < 3; ++i) {
                step(axes, positions);
            }
        }
        // The slaves follow the group, or brake with their halt jobs.
        const PlcState::Type expected =
            c.taker == GroupTaker::Start ? PlcState::SynchronizedMotion : PlcState::DiscreteMotion;
        for (AxisIf* const axis : axes) {
            EXPECT_EQ(expected, axis->getCurrentStateEnum());
        }
        for (const Cds::MotionInterfaceResults::Type result : results) {
            EXPECT_EQ(0U, result) << "the slave channels took every set-point";
        }
        return positions;
    }

    // The differences over the cycles around the seam (after position n) within the larger
    // of the move's and the halt's limits. Allowance: 1e-9 of the limit plus the rounding of
    // positions of this size (8 ulp over one, two and three cycles).
    static void expectTheSeamWithinTheLimits(const SlaveMove& move, const std::vector<double>& p, std::size_t n)
    {
        const double acceleration = std::max(move.acceleration, HaltDeceleration);
        const double jerk = std::max(move.jerk, HaltJerk);
        double largest = 0.0;
        for (double position : p) {
            largest = std::max(largest, std::fabs(position));
        }
        const double rounding = 8.0 * largest * std::numeric_limits<double>::epsilon();
        ASSERT_GE(n, 3u);
        ASSERT_GE(p.size(), n + 4);
        for (std::size_t i = n - 1; i <= n + 3; ++i) {
            const double d1 = (p[i] - p[i - 1]) / Cycle;
            const double d2 = (p[i] - 2.0 * p[i - 1] + p[i - 2]) / (Cycle * Cycle);
            const double d3 = (p[i] - 3.0 * p[i - 1] + 3.0 * p[i - 2] - p[i - 3]) / (Cycle * Cycle * Cycle);
            EXPECT_LE(std::fabs(d1), move.velocity * (1.0 + 1e-9) + rounding / Cycle) << "cycle " << i;
            EXPECT_LE(std::fabs(d2), acceleration * (1.0 + 1e-9) + 2.0 * rounding / (Cycle * Cycle))
                << "cycle " << i;
            EXPECT_LE(std::fabs(d3), jerk * (1.0 + 1e-9) + 4.0 * rounding / (Cycle * Cycle * Cycle))
                << "cycle " << i;
        }
    }

    std::deque<RefValueChain::PositioningParameters> positionRecords;
};

TEST_F(GroupTakingOverFromAStretchedMove, EverySlaveGoesOnFromItsPositionsWithinTheLimits)
{
    // Moves of a second that cruise at 50 units/s, stretched by half and three quarters of a
    // cycle: their positions move 0.025 and 0.0375 units/s slower than they hand out. Short
    // moves (the first one's k = 0.94) that brake when the group takes them over.
    const std::vector<SlaveMove> cruising = {{40.025, 50.0, 500.0, 5000.0}, {40.0125, 50.0, 500.0, 5000.0}};
    const std::vector<SlaveMove> braking = {{0.00035, 2.0, 100.0, 4000.0}, {0.0005, 2.0, 100.0, 4000.0}};
    const GroupTakeOver cases[] = {
        {"start, cruising, k = 0.9995 and 0.99925", cruising, 500, GroupTaker::Start},
        {"start, cruising, the group stepped first", cruising, 500, GroupTaker::Start, true},
        {"start, braking", braking, 9, GroupTaker::Start},
        {"halt before the group's first step, cruising", cruising, 500, GroupTaker::HaltBeforeTheFirstStep},
        {"halt while the group runs, braking", braking, 9, GroupTaker::HaltWhileRunning, true},
    };
    for (const GroupTakeOver& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> seams;
        const std::vector<std::vector<double>> positions = positionsAcrossTheTakeOver(c, seams);
        for (std::size_t axis = 0; axis < positions.size(); ++axis) {
            for (const std::size_t seam : seams) {
                SCOPED_TRACE(::testing::Message() << "slave " << axis << ", seam after position " << seam);
                expectTheSeamWithinTheLimits(c.moves[axis], positions[axis], seam);
            }
        }
        facade.deleteMultiAxisGroup(group);
        code = GroupCode{};
        results.clear();
        cycles(2);
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
