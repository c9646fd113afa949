// Sequences of PLC calls through the kernel facade, on the kernel with its own factories,
// that once broke it: each ends with what the PLC must see instead.

#include "Cds/CustomJobEventParameters.hpp"
#include "Cds/CustomJobPlcBypasserIf.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/CustomJobParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "common/AllocationCounter.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/ForwardingOs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using BufferMode = RefValueChain::Axis::BufferMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using ResetState = RefValueChain::Axis::PlcLibDefined::ResetState;
using Result = Cds::MotionInterfaceResults::Type;
using Source = Cds::MotionInterfaceErrorSource;

// What the PLC code behind a custom job answers, cycle by cycle.
struct CustomCode {
    // The fixture's event handler reads these fields afresh at each event, through the address the
    // custom job was created with. A test changes the answer by assigning to the object in place,
    // and the object has to live as long as a job can still ask it.
    double position = 0.0;
    std::uint32_t jobState = JobState::executing;
    std::uint32_t plcOpenState = PlcState::ContinuousMotion;
};

// The platform's OS, except that a mutex of a given name runs a one-off action just before
// its next take: there a test plays a PLC task that got in just before the motion task took
// that lock.
class OsWithTakeHook : public Fakes::ForwardingOs {
public:
    // There is one slot for a hook: a second call replaces the first, and an empty action disarms
    // it, because take() tests the action before it compares the name.
    void beforeNextTake(std::string name, std::function<void()> action)
    {
        hookedName_ = std::move(name);
        action_ = std::move(action);
    }

    Os::MutexIf* createMutex(const std::string& name) override
    {
        // The real mutex is wrapped, not replaced, so locking works as on the platform. A null
        // from the real OS is passed on as null instead of being wrapped.
        Os::MutexIf* const mutex = real().createMutex(name);
        return mutex != nullptr ? new HookedMutex(*this, *mutex) : nullptr;
    }
    void deleteMutex(Os::MutexIf* mutex) override
    {
        // The cast holds only for mutexes that came from createMutex() above, which returns
        // nothing but HookedMutex objects or null. The inner mutex goes back to the real OS first,
        // since its address is read from the wrapper that is deleted next.
        auto* const hooked = static_cast<HookedMutex*>(mutex);
        if (hooked != nullptr) {
            real().deleteMutex(&hooked->inner);
            delete hooked;
        }
    }

private:
    // Only take() differs from the wrapped mutex; give() and getName() pass straight through, so
    // the hook can be matched against the name the kernel chose.
    struct HookedMutex : Os::MutexIf {
        HookedMutex(OsWithTakeHook& owner, Os::MutexIf& mutex) : os(owner), inner(mutex) {}
        int take(unsigned int timeoutUs) override
        {
            if (os.action_ && os.hookedName_ == inner.getName()) {
                // The action is moved out and the slot cleared before it runs. The action may take
                // the same mutex itself, as a monitor read does with the list lock, and would
                // otherwise start itself again. A moved-from std::function is in an unspecified
                // state, hence the explicit nullptr.
                const std::function<void()> action = std::move(os.action_);
                os.action_ = nullptr;
                action();
            }
            // The real take comes after the action, so this call does not hold the lock yet while
            // the action runs, and the action can take and give it on the same thread without
            // blocking itself.
            return inner.take(timeoutUs);
        }
        int give() override { return inner.give(); }
        const std::string& getName() const override { return inner.getName(); }

        // A reference back to the owner, not a copy of the hook: a test can then arm the hook long
        // after the kernel has created its mutexes. The owner must outlive them.
        OsWithTakeHook& os;
        Os::MutexIf& inner;
    };

    std::string hookedName_;
    std::function<void()> action_;
};

// Built before the kernel, which uses it.
struct HookedOs {
    // It sits in a base class because bases are constructed before members: as a member of the
    // fixture it would not exist yet when the kernel's constructor receives it.
    OsWithTakeHook hookedOs;
};

// The order of the bases matters. HookedOs stands before the kernel, so it is constructed first
// and destroyed last, and the kernel can still delete its mutexes through it while it is torn
// down.
class FacadeSequenceTest : public ::testing::Test, protected HookedOs, protected KernelTest::Kernel {
protected:
    FacadeSequenceTest() : KernelTest::Kernel(hookedOs)
    {
        // This plays the PLC side of a custom job: the kernel posts an event, and the handler
        // fills the record that came with it before it returns. The user data is the CustomCode
        // address given to customJob().
        ON_CALL(events, IEventPost(_, _, _, _, _))
            .WillByDefault([](void* userData, unsigned int, unsigned int, unsigned short, void* parameters) {
                const auto& code = *static_cast<const CustomCode*>(userData);
                auto& record = *static_cast<tagST_CustomJobEventParameters*>(parameters);
                record.resultPosition = code.position;
                record.resultVelocity = 0.0;
                record.resultAcceleration = 0.0;
                // A Prepare request gets job state 0 whatever the code holds, so a job state set
                // by a test reaches the kernel only through the other requests.
                record.jobState = record.request == Cds::CustomJobPlcBypasserIf::Prepare ? 0u : code.jobState;
                record.plcOpenState = code.plcOpenState;
            });
    }

    // Marked jobs are let go after every cycle, so counts of the job pool are meaningful after
    // this call. Tests that call cycle() directly skip that step. A count of 0 does nothing.
    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            cycle();
            facade.deleteMotionJobsMarkedForDeletion();
        }
    }

    // The power request takes effect in the cycles that follow, and those cycles also move on
    // every other axis of the kernel. The check is an EXPECT because ASSERT macros cannot be used
    // in a function that returns a value.
    AxisIf& poweredAxis()
    {
        AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        axis.setPowerState(true);
        cycles(3);
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
        return axis;
    }

    MotionJobIf* job(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        RefValueChain::MotionJobParameter parameter(type, &record);
        return facade.createMotionJob(parameter);
    }
    // The same record serves a move velocity and a stop, the latter with velocity 0. With 1000
    // units/s^2 and cycles of 1 ms the speed changes by 1 unit/s per cycle: 10 units/s are reached
    // after 10 cycles, 100 units/s after 100.
    MotionJobIf* velocityJob(double velocity, MotionJobType::Type type = MotionJobType::MoveVel)
    {
        return job(type, velocityRecords.emplace_back(velocity, 1000.0, 1000.0, 0.0, OperationMode::Position));
    }
    MotionJobIf* relativeJob(double distance, MotionJobType::Type type = MotionJobType::Relative)
    {
        RefValueChain::PositioningParameters& record = positioningRecords.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(true, distance),
                             RefValueChain::MotionAlgorithmMovementParameters(1, 100.0, 1000.0, 1000.0, 0.0),
                             RefValueChain::MovementDirection::Positive);
        return job(type, record);
    }
    // The ratio of 1:1 lets the tests expect the same step from slave and master.
    MotionJobIf* gearJob(AxisIf& master)
    {
        return job(MotionJobType::Gear,
                   gearRecords.emplace_back(&master, RefValueChain::BasicGearRatioParameters(1, 1), 1000.0, 1000.0, 0.0));
    }
    // The address of the code goes into the job, so the object given here must stay alive until
    // the job can no longer run. Without a master the job depends on its own axis only.
    MotionJobIf* customJob(CustomCode& code, AxisIf* master = nullptr)
    {
        return job(MotionJobType::Custom, customRecords.emplace_back(7u, 1u, &code, master,
                                                                     PlcState::ContinuousMotion,
                                                                     OperationMode::Position));
    }

    // The PLC marks its jobs; once the kernel has let them go, the pool is empty again.
    void markAll(std::initializer_list<MotionJobIf*> jobs)
    {
        for (MotionJobIf* j : jobs) {
            facade.markJobForDeletion(j);
        }
    }

    // Deques, because emplace_back leaves references to the elements already stored valid. The
    // jobs are created from the addresses of these records, which a growing vector would move.
    std::deque<RefValueChain::ChangeVelocityParameters> velocityRecords;
    std::deque<RefValueChain::PositioningParameters> positioningRecords;
    std::deque<RefValueChain::LinearFollowingMotionParameters> gearRecords;
    std::deque<RefValueChain::CustomJobParameters> customRecords;
};

// ---------------------------------------------------------------------------------------
// A deleted master

TEST_F(FacadeSequenceTest, AJobWhoseMasterIsDeletedBeforeItRunsEndsWith25AndNeverStarts)
{
    AxisIf& slave = poweredAxis();
    // The master needs no power: none of its followers gets to run before it is deleted.
    AxisIf* const master = facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    MotionJobIf* const created = gearJob(*master);
    CustomCode code;
    MotionJobIf* const custom = customJob(code, master);
    // Buffered behind a move that the slave keeps running.
    MotionJobIf* const move = velocityJob(10.0);
    slave.startJob(move, BufferMode::Aborting, 0.0);
    cycles(2);
    MotionJobIf* const buffered = gearJob(*master);
    // A move velocity has no end of its own, so the job buffered behind it stays waiting until the
    // master goes.
    slave.startJob(buffered, BufferMode::Buffered, 0.0);

    facade.deleteAxis(master);
    cycles(2);
    // The three followers were in different places when the master went: two created but not
    // started, one waiting in the slave's buffer. All must end in the same error, and starting
    // them afterwards is refused with 10.
    for (MotionJobIf* follower : {created, custom, buffered}) {
        EXPECT_EQ(follower->getState(), JobState::error);
        EXPECT_EQ(follower->getMotionInterfaceErrorId(), Result{25});
        EXPECT_EQ(TestCommon::codeOf([&] { slave.startJob(follower, BufferMode::Aborting, 0.0); }), 10);
    }
    // The loss of the buffered job must not touch the move in front of it: the slave keeps running
    // it, with nothing but the idle job behind it.
    EXPECT_EQ(slave.getActiveJob(), move);
    EXPECT_FALSE(slave.isSubsequentJobDifferentToIdleJob());
    EXPECT_EQ(slave.getCurrentStateEnum(), PlcState::ContinuousMotion);

    markAll({created, custom, buffered, move});
    // Marking a job does not end it, and the move velocity would run on. Taking the power away
    // ends it, so that the pool can become empty.
    slave.setPowerState(false);
    cycles(2);
    EXPECT_EQ(facade.getNumberOfMotionJobs(), 0);
}

TEST_F(FacadeSequenceTest, AnAxisWhoseMasterIsDeletedWhileItFollowsStopsWithError25)
{
    // The follower is given as a function because the job can only be created once the loop has
    // made the master for its case.
    struct Case {
        const char* name;
        std::function<MotionJobIf*(AxisIf& master)> follower;
        Source::Type source;
    };
    CustomCode code;
    const Case cases[] = {
        {"gear-in", [&](AxisIf& master) { return gearJob(master); }, Source::McGearIn},
        {"custom job", [&](AxisIf& master) { return customJob(code, &master); }, Source::McCustomJob},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxisIf& slave = poweredAxis();
        AxisIf& master = poweredAxis();
        master.startJob(velocityJob(20.0), BufferMode::Aborting, 0.0);
        MotionJobIf* const follower = c.follower(master);
        slave.startJob(follower, BufferMode::Aborting, 0.0);
        cycles(50);
        // The master needs 20 cycles to reach 20 units/s, so 50 leave the gear time to become
        // steady. The custom job stays in executing because that is what its code keeps answering.
        ASSERT_EQ(follower->getState(), c.source == Source::McGearIn ? JobState::steady : JobState::executing);
        ASSERT_EQ(master.getNumberOfRegisteredSynchronousMotion(), 1u);

        facade.deleteAxis(&master);
        // No cycle runs between the deletion and these checks: deleteAxis() itself must put the
        // slave into its error stop, before the slave could be calculated again with a master that
        // is gone. The cycles after the checks only brake it.
        EXPECT_EQ(slave.getCurrentStateEnum(), PlcState::ErrorStop);
        EXPECT_EQ(slave.getAxisErrorID(), Result{25});
        EXPECT_EQ(slave.getAxisErrorSource(), c.source);
        EXPECT_EQ(follower->getState(), JobState::error);
        EXPECT_EQ(follower->getMotionInterfaceErrorId(), Result{25});
        cycles(100);
        EXPECT_DOUBLE_EQ(slave.getCurrentVelocity(), 0.0);

        // The reset shows that the slave is usable again without the master and keeps no trace of
        // it that would hold it in the error.
        slave.startReset();
        cycles(2);
        EXPECT_EQ(slave.getCurrentStateEnum(), PlcState::Standstill);
        facade.deleteAxis(&slave);
    }
}

TEST_F(FacadeSequenceTest, TheKernelGoesWhileAnAxisFollowsItsMaster)
{
    AxisIf& slave = poweredAxis();
    AxisIf& master = poweredAxis();
    master.startJob(velocityJob(20.0), BufferMode::Aborting, 0.0);
    slave.startJob(gearJob(master), BufferMode::Aborting, 0.0);
    cycles(50);
    // Makes sure the link between the two axes really exists at this point; without it the
    // destruction below would have no connection to take apart.
    ASSERT_EQ(master.getNumberOfRegisteredSynchronousMotion(), 1u);
    // The sanitizers see what the destruction touches.
    facadeIf.reset();
}

// ---------------------------------------------------------------------------------------
// Movement monitors

TEST_F(FacadeSequenceTest, AMonitorOfADeletedAxisIsDisconnectedWithResult101)
{
    AxisIf* const axis = facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    const std::uint32_t monitor =
        facade.axisMovementMonitorGetHandle(facade.axisMovementMonitorCreate()).getValue();
    facade.axisMovementMonitorConnectToMaster(monitor, facade.getHandleOfAxis(axis).getValue());
    facade.deleteAxis(axis);
    cycles(2);
    EXPECT_FALSE(facade.axisMovementMonitorIsConnected(monitor));
    // The monitor itself outlives its master: its handle can still be read, and it answers with
    // the error and a position of 0 rather than with the last values of the deleted axis.
    EXPECT_EQ(facade.axisMovementMonitorGetResult(monitor), Result{101});
    EXPECT_TRUE(facade.axisMovementMonitorGetError(monitor));
    EXPECT_DOUBLE_EQ(facade.axisMovementMonitorGetPosition(monitor), 0.0);
}

TEST_F(FacadeSequenceTest, AMonitorFollowsItsMasterWhenOnlyEverySecondCycleIsProcessed)
{
    AxisIf& axis = poweredAxis();
    const std::uint32_t monitor =
        facade.axisMovementMonitorGetHandle(facade.axisMovementMonitorCreate()).getValue();
    facade.axisMovementMonitorConnectToMaster(monitor, facade.getHandleOfAxis(&axis).getValue());
    // The monitor starts from 0 and not from the axis position, so the checks below compare it
    // with the distance covered since start.
    facade.axisMovementMonitorSetPosition(monitor, false, 0.0);
    axis.startJob(velocityJob(10.0), BufferMode::Aborting, 0.0);
    const double start = axis.getCurrentPosition();
    // Economic mode: the counter goes up by two with each processed cycle.
    for (int i = 0; i < 100; ++i) {
        // cycle() counts up by one itself; this extra one skips a number before it.
        cycleNumber += 1;
        cycle();
    }
    // Guards the comparison that follows, which an axis that never moved would pass with 0 on both
    // sides.
    EXPECT_GT(axis.getCurrentPosition() - start, 0.5);
    EXPECT_DOUBLE_EQ(facade.axisMovementMonitorGetPosition(monitor), axis.getCurrentPosition() - start);
    EXPECT_DOUBLE_EQ(facade.axisMovementMonitorGetVelocity(monitor), axis.getCurrentVelocity());
}

// The motion task stores the cycle's number and then waits for its locks while a PLC task
// reads a monitor: the read brings the monitor up to the last cycle number it knows. That
// must be the number of the last cycle whose calculation is done, or the read calculates
// the monitor's master in the PLC task ahead of the cycle, and the PLC then sees the master
// one cycle on and its geared slave not.
TEST_F(FacadeSequenceTest, AMonitorReadWhileTheCycleWaitsForItsLocksMovesNoAxisAheadOfTheCycle)
{
    AxisIf& master = poweredAxis();
    AxisIf& slave = poweredAxis();
    master.startJob(velocityJob(100.0), BufferMode::Aborting, 0.0);
    MotionJobIf* const gear = gearJob(master);
    slave.startJob(gear, BufferMode::Aborting, 0.0);
    const std::uint32_t monitor =
        facade.axisMovementMonitorGetHandle(facade.axisMovementMonitorCreate()).getValue();
    facade.axisMovementMonitorConnectToMaster(monitor, facade.getHandleOfAxis(&master).getValue());
    // The master needs 100 of these cycles to reach 100 units/s; the rest is for the gear to
    // become steady, so that every later cycle is a plain step at constant speed.
    cycles(300);
    ASSERT_EQ(gear->getState(), JobState::steady);
    // At this speed a cycle of 1 ms moves the master by 100 * 0.001 = 0.1, the step expected at
    // the end of the loop for all three positions.
    ASSERT_DOUBLE_EQ(master.getCurrentVelocity(), 100.0);

    // The PLC call lock first, then the list lock that the monitor calls hold.
    for (const char* lock : {"userTaskToRtpInteractionMutex", "modifyRefChainElementListForCyclicCalculationMutex"}) {
        SCOPED_TRACE(lock);
        const double masterBefore = master.getCurrentPosition();
        const double slaveBefore = slave.getCurrentPosition();
        const double monitorBefore = facade.axisMovementMonitorGetPosition(monitor);
        // The positions start as NAN, which compares unequal to everything, so a value the hook
        // did not fill in cannot pass the checks.
        struct Seen {
            bool read = false;
            double monitor = NAN, master = NAN, slave = NAN;
        } seen;
        // The hook runs inside cycle(), on the same thread, just before the named lock is taken.
        // The read therefore falls between the start of the cycle and its calculation without a
        // second thread or any timing.
        hookedOs.beforeNextTake(lock, [&] {
            seen.read = true;
            seen.monitor = facade.axisMovementMonitorGetPosition(monitor);
            (void)facade.axisMovementMonitorGetVelocity(monitor);
            seen.master = master.getCurrentPosition();
            seen.slave = slave.getCurrentPosition();
        });
        cycle();
        ASSERT_TRUE(seen.read);
        // The comparisons are exact on purpose: if no calculation took place, the very same values
        // come back. A master calculated early would be 0.1 ahead.
        EXPECT_EQ(seen.master, masterBefore);
        EXPECT_EQ(seen.slave, slaveBefore);
        EXPECT_EQ(seen.monitor, monitorBefore);
        // The cycle itself moves all three on by one cycle of the master.
        EXPECT_NEAR(master.getCurrentPosition() - masterBefore, 0.1, 1e-9);
        EXPECT_NEAR(slave.getCurrentPosition() - slaveBefore, 0.1, 1e-9);
        EXPECT_NEAR(facade.axisMovementMonitorGetPosition(monitor) - monitorBefore, 0.1, 1e-9);
    }
}

// A PLC task connects a monitor between two cycles and reads it before the next one. The
// values taken over are those of the last cycle: adding the master's step of that cycle
// once more would leave the monitor a step off its master for good.
TEST_F(FacadeSequenceTest, AMonitorConnectedBetweenCyclesAndReadAtOnceStaysOnItsMaster)
{
    AxisIf& master = poweredAxis();
    master.startJob(velocityJob(100.0), BufferMode::Aborting, 0.0);
    cycles(300);
    ASSERT_DOUBLE_EQ(master.getCurrentVelocity(), 100.0);
    const std::uint32_t monitor =
        facade.axisMovementMonitorGetHandle(facade.axisMovementMonitorCreate()).getValue();
    facade.axisMovementMonitorConnectToMaster(monitor, facade.getHandleOfAxis(&master).getValue());

    // Read before any further cycle, the monitor must show exactly what it took over on
    // connecting. The master's last step added again would show as 100 * 0.001 = 0.1 too much.
    EXPECT_EQ(facade.axisMovementMonitorGetPosition(monitor), master.getCurrentPosition());
    EXPECT_EQ(facade.axisMovementMonitorGetVelocity(monitor), 100.0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        cycle();
        // Such an offset would stay the same from cycle to cycle, so three cycles are enough to
        // tell it from the rounding that 1e-9 allows for.
        EXPECT_NEAR(facade.axisMovementMonitorGetPosition(monitor) - master.getCurrentPosition(), 0.0, 1e-9);
    }
}

// An axis created after the last cycle has never been calculated: a monitor read in the PLC
// task must not run its first calculation there, ahead of the motion task.
TEST_F(FacadeSequenceTest, AMonitorReadCalculatesNoMasterCreatedAfterTheLastCycle)
{
    // There must be a last cycle that the monitor can be brought up to, and it must lie before the
    // creation of the master.
    cycles(2);
    AxisIf& master = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    master.setPowerState(true);
    const std::uint32_t monitor =
        facade.axisMovementMonitorGetHandle(facade.axisMovementMonitorCreate()).getValue();
    facade.axisMovementMonitorConnectToMaster(monitor, facade.getHandleOfAxis(&master).getValue());

    // Every calculation of an axis takes its axis lock; nothing else runs meanwhile.
    bool calculated = false;
    // Here the hook serves as a detector, not to play another task: it only records whether
    // somebody takes an axis lock while the monitor is read.
    hookedOs.beforeNextTake("axis lock", [&] { calculated = true; });
    EXPECT_EQ(facade.axisMovementMonitorGetPosition(monitor), master.getCurrentPosition());
    (void)facade.axisMovementMonitorGetVelocity(monitor);
    (void)facade.axisMovementMonitorGetAcceleration(monitor);
    // Disarms the hook before the cycles below, which take the axis lock as part of their normal
    // work.
    hookedOs.beforeNextTake("", nullptr);
    EXPECT_FALSE(calculated);

    // The cycles then power it up and the monitor follows it from there.
    cycles(3);
    EXPECT_EQ(master.getCurrentStateEnum(), PlcState::Standstill);
    master.startJob(velocityJob(100.0), BufferMode::Aborting, 0.0);
    cycles(50);
    EXPECT_GT(master.getCurrentVelocity(), 0.0);
    EXPECT_NEAR(facade.axisMovementMonitorGetPosition(monitor) - master.getCurrentPosition(), 0.0, 1e-9);
}

// ---------------------------------------------------------------------------------------
// One job in one chain

TEST_F(FacadeSequenceTest, AJobInAChainIsRefusedByEveryOtherStartWith19)
{
    AxisIf& a = poweredAxis();
    AxisIf* const b = &poweredAxis();
    MotionJobIf* const move = relativeJob(50.0);
    a.startJob(move, BufferMode::Aborting, 0.0);

    // On another axis, and on its own axis in every buffer mode, while scheduled and while
    // it runs.
    for (int cyclesBefore : {0, 5}) {
        cycles(cyclesBefore);
        EXPECT_EQ(TestCommon::codeOf([&] { b->startJob(move, BufferMode::Aborting, 0.0); }), 19);
        EXPECT_EQ(TestCommon::codeOf([&] { b->startSuperimposedJob(move); }), 19);
        for (std::uint32_t mode = 0; mode <= 7; ++mode) {
            EXPECT_EQ(TestCommon::codeOf([&] { a.startJob(move, BufferMode::fromInt(mode), 0.0); }), 19) << mode;
        }
    }
    facade.deleteAxis(b);
    // The job is marked while it still runs. It must nevertheless reach its target and may leave
    // the pool only after that.
    facade.markJobForDeletion(move);
    // An upper bound that only ends a failing test. The move takes about 600 cycles: 100 cycles
    // and 5 units each for speeding up and braking, and 400 cycles for the 40 units between at 100
    // units/s.
    const int cyclesToGo = 2000;
    for (int i = 0; i < cyclesToGo && facade.getNumberOfMotionJobs() != 0; ++i) {
        cycles(1);
    }
    EXPECT_EQ(facade.getNumberOfMotionJobs(), 0);
    EXPECT_NEAR(a.getCurrentPosition(), 50.0, 1e-9);
    EXPECT_EQ(a.getCurrentStateEnum(), PlcState::Standstill);
}

TEST_F(FacadeSequenceTest, AStopJobRefusedByOneAxisIsNeverRunWithItsDriveOrAsSuperimposed)
{
    AxisIf& a = poweredAxis();
    AxisIf* const b = facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    MotionJobIf* const stop = velocityJob(0.0, MotionJobType::Stop);
    // This axis was never powered and refuses the job with 12. The refusal must leave no tie to it
    // in the job, which is started on the other axis after this one has been deleted.
    EXPECT_EQ(TestCommon::codeOf([&] { b->startJob(stop, BufferMode::Aborting, 0.0); }), 12);
    facade.deleteAxis(b);

    EXPECT_EQ(TestCommon::codeOf([&] { a.startSuperimposedJob(stop); }), 19);
    std::deque<RefValueChain::TorqueControlParameters> torque;
    MotionJobIf* const torqueJob = job(MotionJobType::TorqueControl, torque.emplace_back(1.0, 10.0));
    EXPECT_EQ(TestCommon::codeOf([&] { a.startSuperimposedJob(torqueJob); }), 19);
    // The refused starts must leave the superimposed slot as it was, holding the idle job.
    EXPECT_EQ(a.getSuperimposedJob()->getMotionJobType(), MotionJobType::Idle);

    // Started where it belongs, it stops the axis with the drive of that axis.
    a.startJob(velocityJob(10.0), BufferMode::Aborting, 0.0);
    // The speed of 10 units/s is reached after 10 cycles, and braking takes about 10 more, well
    // within the 50 cycles given to the stop.
    cycles(20);
    a.startJob(stop, BufferMode::Aborting, 0.0);
    cycles(50);
    EXPECT_EQ(a.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_DOUBLE_EQ(a.getCurrentVelocity(), 0.0);
}

// ---------------------------------------------------------------------------------------
// One axis's failure

TEST_F(FacadeSequenceTest, APlcCodeAnswerThatIsNoStateStopsItsAxisAndTheOthersMoveOn)
{
    // In each case one of the two states is a number that is no valid state, while the rest of the
    // answer is valid, so the error can be put down to that one field.
    struct Case {
        const char* name;
        CustomCode answer;
    };
    const Case cases[] = {
        {"job state 9", CustomCode{1.0, 9, PlcState::ContinuousMotion}},
        {"target state 8", CustomCode{1.0, JobState::executing, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxisIf& custom = poweredAxis();
        // The job starts with the valid default answer, so it is already running when the bad one
        // arrives, and the failure falls into a cycle rather than into the start.
        CustomCode code;
        custom.startJob(customJob(code), BufferMode::Aborting, 0.0);
        cycles(2);
        // Created after the failing axis and moving beside it: a failure that broke off the cycle
        // at the first axis would leave this one standing.
        AxisIf& later = poweredAxis();
        later.startJob(velocityJob(10.0), BufferMode::Aborting, 0.0);

        code = c.answer;
        const double before = later.getCurrentPosition();
        // The error has to end up in the state of the one axis; an exception leaving the cycle
        // would hit all axes.
        EXPECT_NO_THROW(cycles(10));
        EXPECT_EQ(custom.getCurrentStateEnum(), PlcState::ErrorStop);
        EXPECT_EQ(custom.getAxisErrorID(), Result{1});
        EXPECT_EQ(custom.getAxisErrorSource(), Source::McCustomJob);
        EXPECT_GT(later.getCurrentPosition(), before);

        custom.startReset();
        cycles(2);
        EXPECT_EQ(custom.getCurrentStateEnum(), PlcState::Standstill);
        // The axis goes before the local code does, whose address its job was given.
        facade.deleteAxis(&custom);
        facade.deleteAxis(&later);
    }
}

TEST_F(FacadeSequenceTest, APlcCodeAnswerThatIsNoNumberStopsItsAxisWith48)
{
    for (const double answer : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(answer);
        AxisIf& axis = poweredAxis();
        CustomCode code;
        axis.startJob(customJob(code), BufferMode::Aborting, 0.0);
        cycles(2);
        // Switched only once the job runs, so the axis has a finite position that it can keep.
        code.position = answer;
        cycles(2);
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);
        EXPECT_EQ(axis.getAxisErrorID(), Result{48});
        EXPECT_EQ(axis.getAxisErrorSource(), Source::McCustomJob);
        // The refused value must not reach the set-point: a position that is once infinite or NaN
        // stays so in whatever is calculated from it.
        EXPECT_TRUE(std::isfinite(axis.getCurrentPosition()));
        facade.deleteAxis(&axis);
    }
}

// ---------------------------------------------------------------------------------------
// Deleting an axis gives back every job of it

TEST_F(FacadeSequenceTest, DeletingAnAxisThatRunsASuperimposedJobGivesItsSlotBack)
{
    AxisIf& axis = poweredAxis();
    // 1000 units at 100 units/s take about 10 s, or 10,000 cycles. Both jobs are therefore still
    // running when the axis is deleted, and only the deletion can have ended them.
    MotionJobIf* const main = relativeJob(1000.0);
    MotionJobIf* const superimposed = relativeJob(1000.0, MotionJobType::Superimpose);
    axis.startJob(main, BufferMode::Aborting, 0.0);
    cycles(2);
    axis.startSuperimposedJob(superimposed);
    cycles(5);
    ASSERT_EQ(axis.getSuperimposedJob(), superimposed);

    facade.deleteAxis(&axis);
    markAll({main, superimposed});
    cycles(2);
    EXPECT_EQ(facade.getNumberOfMotionJobs(), 0);
}

// ---------------------------------------------------------------------------------------
// Reset

TEST_F(FacadeSequenceTest, AResetWithAStopCommandHeldThroughABusLossLeavesErrorStop)
{
    AxisIf& axis = poweredAxis();
    // The PLC's stop: a stop job, its command held.
    axis.addMovementLock();
    axis.startJob(velocityJob(0.0, MotionJobType::Stop), BufferMode::Aborting, 0.0);
    // The axis has no speed to brake, yet it stays in Stopping as long as the movement lock is
    // held.
    cycles(3);
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Stopping);
    bus.inOperation = false;
    cycles(3);
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);
    // The first reset comes while the bus is still down. It must leave the axis in its error stop,
    // with the error still shown.
    axis.startReset();
    cycles(3);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_EQ(axis.getAxisErrorID(), Result{4});

    bus.inOperation = true;
    cycles(3);
    axis.startReset();
    cycles(5);
    EXPECT_EQ(axis.getResetState(), ResetState::NoResetPending);
    // Only the error stop is ruled out here, because the movement lock is still held and the axis
    // need not be in Standstill yet.
    EXPECT_NE(axis.getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_EQ(axis.getAxisErrorID(), Result{0});

    // Once the stop command is released, the axis is ready for the next job.
    cycles(5);
    axis.removeMovementLock();
    cycles(5);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_EQ(TestCommon::codeOf([&] { axis.startJob(velocityJob(5.0), BufferMode::Aborting, 0.0); }), 0);
}

// An axis in its error stop without an error-stop job (an external error raised while it
// was disabled, or an error-stop ramp cut short by a power off), powered and reset: the
// cycle that shows it in Standstill leaves it ready for any job PLCopen allows there.
TEST_F(FacadeSequenceTest, AnAxisResetToStandstillTakesAMoveInThatCycleWhateverWayItCameIntoItsErrorStop)
{
    // An ASSERT that fails inside one of these functions ends only that function, not the test.
    // The check for ErrorStop after the call is what stops a row that did not get there.
    struct Row {
        const char* name;
        std::function<void(AxisIf&)> intoErrorStop;
    };
    const Row rows[] = {
        {"an external error while disabled",
         [&](AxisIf& axis) {
             // The axis must be seen in Disabled before the error is raised, and gets its power
             // back only a cycle later: the error then meets an axis that cannot run an error-stop
             // job.
             axis.setPowerState(false);
             cycles(3);
             ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Disabled);
             axis.triggerExternalError("external", Result{76}, Source::FbMultiAxisGroup);
             cycles(1);
             axis.setPowerState(true);
         }},
        {"an error-stop ramp cut short by a power off",
         [&](AxisIf& axis) {
             // The ramp is so gentle that after three cycles the axis still has more than 9 of its
             // 10 units/s. The power off therefore falls in the middle of the braking and not
             // after it.
             axis.setErrorStopRamp(1.0, 0.0);
             axis.startJob(velocityJob(10.0), BufferMode::Aborting, 0.0);
             cycles(20);
             axis.triggerExternalError("external", Result{76}, Source::FbMultiAxisGroup);
             cycles(3);
             ASSERT_GT(axis.getCurrentVelocity(), 9.0) << "the error stop brakes";
             axis.setPowerState(false);
             cycles(3);
             axis.setPowerState(true);
             cycles(3);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AxisIf& axis = poweredAxis();
        row.intoErrorStop(axis);
        ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);
        axis.startReset();
        // One cycle at a time, so that the loop ends in the very cycle that first shows
        // Standstill. A fixed number of cycles would hide a start that is refused only in that
        // cycle.
        for (int i = 0; i < 10 && axis.getCurrentStateEnum() != PlcState::Standstill; ++i) {
            cycles(1);
        }
        ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
        // The reset must be over in the same cycle; a reset still pending could take the axis away
        // from the job started next.
        ASSERT_EQ(axis.getResetState(), ResetState::NoResetPending);
        MotionJobIf* const move =
            job(MotionJobType::MoveVel, velocityRecords.emplace_back(5.0, 100.0, 100.0, 0.0, OperationMode::Position));
        EXPECT_NO_THROW(axis.startJob(move, BufferMode::Aborting, 0.0));
        cycles(2);
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::ContinuousMotion);
        EXPECT_GT(axis.getCurrentVelocity(), 0.0);
    }
}

// ---------------------------------------------------------------------------------------
// The heap

TEST_F(FacadeSequenceTest, AnAxisInErrorStopWhileTheBusIsDownCyclesWithoutTheHeap)
{
    AxisIf& axis = poweredAxis();
    axis.startJob(velocityJob(10.0), BufferMode::Aborting, 0.0);
    cycles(5);
    bus.inOperation = false;
    cycles(3);
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);

    // Counting begins only after the axis has reached its error stop, so creating the job and
    // entering the error are left out. Only the repeated cycles with the bus still down have to
    // manage without the heap.
    TestSupport::AllocationCounter allocations;
    cycles(20);
    EXPECT_EQ(allocations.count(), 0u);
}

} // namespace
