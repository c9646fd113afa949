// A multi-axis group halted by the PLC and started again: in the same cycle (before the
// next motion cycle), one cycle later or five. Two slaves, at rest or running at 10 units/s
// through the group's job, their halts braking at 200 units/s^2; half the time the PLC
// writes a set-point that is no number (refused) before it halts. Judged cycle by cycle on
// the whole kernel: no slave's position steps beyond its halt's deceleration (the group's
// code goes on at the slave's own velocity once started again), no job the slave runs is
// in error, the group shows what the slaves do, and after a start the group accepts (every
// set-point taken, the group executing) every set-point is taken.

#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MultiAxisGroup;
using RefValueChain::SlaveChannel;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using ::testing::_;

constexpr double Cycle = 0.001;
constexpr double HaltDeceleration = 200.0;
constexpr double Speed = 10.0;

// The kernel with one group of two slaves. Its PLC code moves every slave on at a
// velocity: the given one in the first run, the slave's own (as its channel reports it)
// once started again.
struct GroupRig : KernelTest::Kernel {
    GroupRig()
    {
        ON_CALL(events, IEventPost(_, _, _, _, _))
            .WillByDefault([this](void*, unsigned int, unsigned int, unsigned short, void* parameters) {
                answer(*static_cast<tagST_MultiAxisGroupEventParameters*>(parameters));
            });
        for (int i = 0; i < 2; ++i) {
            AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
            axis.setErrorStopRamp(HaltDeceleration, 0.0);
            axis.setPowerState(true);
            slaves.push_back(&axis);
        }
        for (int i = 0; i < 3; ++i) {
            cycle();
        }
        group = facade.createMultiAxisGroup(7);
        for (AxisIf* axis : slaves) {
            channels.push_back(
                facade.createSlaveChannel(facade.getHandleOfAxis(axis), facade.getHandleOfMultiAxisElement(group)));
        }
    }

    void answer(tagST_MultiAxisGroupEventParameters& record)
    {
        if (record.request != Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement) {
            return;
        }
        for (SlaveChannel* const channel : channels) {
            RefValueChain::Physics::MovementValues values = facade.getMovementValuesOfSlaveChannel(channel);
            const double velocity = ownVelocity ? values.velocity : firstVelocity;
            values.position += velocity * Cycle;
            values.velocity = velocity;
            values.acceleration = 0.0;
            results.push_back(facade.setMovementValuesOfSlaveChannel(channel, values));
        }
    }

    int start()
    {
        return TestCommon::codeOf([&] { facade.startmultiaxisgroup(facade.getHandleOfMultiAxisElement(group)); });
    }

    // One motion cycle; each slave's position taken down.
    void step()
    {
        cycle();
        facade.deleteMotionJobsMarkedForDeletion();
        for (std::size_t i = 0; i < slaves.size(); ++i) {
            positions[i].push_back(slaves[i]->getCurrentPosition());
        }
    }

    std::vector<AxisIf*> slaves;
    std::vector<SlaveChannel*> channels;
    MultiAxisGroup* group = nullptr;
    double firstVelocity = 0.0;
    bool ownVelocity = false;
    std::vector<Cds::MotionInterfaceResults::Type> results;
    std::vector<double> positions[2];
};

struct Row {
    int gap; // cycles between the halt and the start
    bool moving;
    bool noNumberBefore;

    std::string describe() const
    {
        std::ostringstream os;
        os << "started " << gap << " cycles after the halt, slaves " << (moving ? "moving" : "at rest")
           << (noNumberBefore ? ", a set-point that is no number written before the halt" : "");
        return os.str();
    }
};

// Empty where the row keeps to it; else what went wrong first.
std::string run(const Row& row, int& refusedStarts)
{
    GroupRig rig;
    rig.firstVelocity = row.moving ? Speed : 0.0;
    if (rig.start() != 0) {
        return "the first start is refused";
    }
    for (int i = 0; i < 30; ++i) {
        rig.step();
    }
    std::ostringstream failure;
    failure.precision(12);
    // Judged from the last two positions of the run before the halt.
    const std::size_t judgedFrom = rig.positions[0].size() - 2;
    if (row.noNumberBefore) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (SlaveChannel* const channel : rig.channels) {
            if (rig.facade.setMovementValuesOfSlaveChannel(channel, {nan, Speed, 0.0}) == 0U) {
                return "a set-point that is no number was taken";
            }
        }
    }
    rig.group->halt();
    rig.ownVelocity = true;
    int startCode = -1;
    std::size_t resultsBeforeStart = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        if (cycle == row.gap) {
            resultsBeforeStart = rig.results.size();
            startCode = rig.start();
            refusedStarts += startCode != 0 ? 1 : 0;
        }
        rig.step();
        for (std::size_t i = 0; i < rig.slaves.size(); ++i) {
            AxisIf& axis = *rig.slaves[i];
            const RefValueChain::MotionJobIf* const job = axis.getActiveJob();
            if (axis.getCurrentStateEnum() == PlcState::ErrorStop ||
                (job != nullptr && job->getState() == JobState::error)) {
                failure << "slave " << i << " in cycle " << cycle << ": axis state " << axis.getCurrentStateEnum()
                        << ", its job (type " << (job != nullptr ? static_cast<int>(job->getMotionJobType()) : -1)
                        << ") in state " << (job != nullptr ? static_cast<int>(job->getState()) : -1) << " error "
                        << (job != nullptr ? static_cast<int>(job->getMotionInterfaceErrorId()) : -1);
                return failure.str();
            }
        }
        if (cycle >= row.gap) {
            const JobState::Type state = rig.group->getState();
            const bool running = state == JobState::scheduledToBeExecuted || state == JobState::executing;
            if (running != (startCode == 0) || rig.group->getErrorId() != 0U) {
                failure << "the group is in state " << state << " with error " << rig.group->getErrorId()
                        << " after a start answered " << startCode;
                return failure.str();
            }
        }
    }
    for (std::size_t i = resultsBeforeStart; i < rig.results.size() && startCode == 0; ++i) {
        if (rig.results[i] != 0U) {
            failure << "a set-point after the start is refused with " << rig.results[i];
            return failure.str();
        }
    }
    const double bound = HaltDeceleration * Cycle * Cycle * (1.0 + 1e-9) + 1e-12;
    for (std::size_t i = 0; i < rig.slaves.size(); ++i) {
        const std::vector<double>& x = rig.positions[i];
        for (std::size_t k = judgedFrom + 2; k < x.size(); ++k) {
            const double second = x[k] - 2.0 * x[k - 1] + x[k - 2];
            if (!(std::fabs(second) <= bound)) {
                failure << "slave " << i << " steps " << x[k] - x[k - 1] << " after " << x[k - 1] - x[k - 2]
                        << " in cycle " << k - judgedFrom - 2 << " after the halt: "
                        << std::fabs(second) / (Cycle * Cycle) << " units/s^2";
                return failure.str();
            }
        }
        if (startCode != 0 && rig.slaves[i]->getCurrentVelocity() != 0.0) {
            failure << "slave " << i << " still moves after a refused start";
            return failure.str();
        }
    }
    return {};
}

TEST(GroupHaltedAndStartedAgain, LeavesEverySlaveOnItsHaltOrTakenOverSmoothlyAndTheGroupSaysWhich)
{
    int failed = 0;
    int rows = 0;
    int refusedStarts = 0;
    for (const int gap : {0, 1, 5}) {
        for (const bool moving : {false, true}) {
            for (const bool noNumber : {false, true}) {
                const Row row{gap, moving, noNumber};
                ++rows;
                const std::string failure = run(row, refusedStarts);
                if (!failure.empty()) {
                    ++failed;
                    ADD_FAILURE() << row.describe() << ": " << failure;
                }
            }
        }
    }
    std::printf("group halted and started again: %d rows, %d failed, %d starts refused\n", rows, failed,
                refusedStarts);
    // A start within the halt's cycle takes the slaves on from where they are: none is refused.
    EXPECT_EQ(refusedStarts, 0);
}

// Halted, started again a cycle later while the halts brake, and halted again before the
// next cycle: the slaves brake on along their halts (the group's job that waited behind them
// is taken back) and come to rest; the group stays idle.
TEST(GroupHaltedAndStartedAgain, AndHaltedAgainBeforeTheNextCycleBrakesOnAlongTheHalts)
{
    GroupRig rig;
    rig.firstVelocity = Speed;
    ASSERT_EQ(rig.start(), 0);
    for (int i = 0; i < 30; ++i) {
        rig.step();
    }
    const std::size_t judgedFrom = rig.positions[0].size() - 2;
    rig.group->halt();
    rig.step();
    ASSERT_EQ(rig.start(), 0);
    rig.group->halt();
    for (int i = 0; i < 80; ++i) {
        rig.step();
        ASSERT_EQ(rig.group->getState(), JobState::idle) << "cycle " << i;
    }
    const double bound = HaltDeceleration * Cycle * Cycle * (1.0 + 1e-9) + 1e-12;
    for (std::size_t i = 0; i < rig.slaves.size(); ++i) {
        const std::vector<double>& x = rig.positions[i];
        for (std::size_t k = judgedFrom + 2; k < x.size(); ++k) {
            ASSERT_LE(std::fabs(x[k] - 2.0 * x[k - 1] + x[k - 2]), bound)
                << "slave " << i << " in cycle " << k - judgedFrom - 2 << " after the halt";
        }
        EXPECT_EQ(rig.slaves[i]->getCurrentVelocity(), 0.0);
        EXPECT_EQ(rig.slaves[i]->getCurrentStateEnum(), PlcState::Standstill);
        EXPECT_NE(rig.slaves[i]->getActiveJob(), rig.channels[i]->getSlaveChannelJob());
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
