// The motion cycle counter is 32 bits wide: a long run takes it through its wrap (37 hours at
// 31.25 us, 50 days at 1 ms). The counter only names the cycle that values belong to, so the
// kernel runs across the wrap exactly as anywhere else: the same PLC calls in the same
// cycles of a run give the same positions, speeds and states wherever the counter stands.

#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"

#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using SystemTest::KernelUnderTest;

// What one object showed after a cycle.
struct Sample {
    double position = 0.0;
    double velocity = 0.0;
    std::uint32_t state = 0;
    bool operator==(const Sample&) const = default;
};

// Every object's sample after each cycle of a run, in the run's own cycle numbering.
using KernelRun = std::vector<std::vector<Sample>>;

constexpr int Cycles = 90;

// A coordinate axis powered and moved at constant speed, followed by a logical encoder, a
// movement monitor and a multi-axis group that drives a second axis at twice its values; a
// third axis geared 3:2 to the logical encoder; a feedback axis on a turning encoder. Every
// object is made before the first cycle; the PLC calls come in fixed cycles of the run. The
// counter stands at lastCycleBefore when the run begins.
KernelRun runFrom(std::uint32_t lastCycleBefore)
{
    Fakes::ScriptedEncoder encoder;
    KernelUnderTest kernel;
    kernel.cycleNumber = lastCycleBefore;
    AxisIf& moving = *kernel.facade.createAxis(Axes::CoordinateAxis);
    AxisIf& driven = *kernel.facade.createAxis(Axes::CoordinateAxis);
    AxisIf& geared = *kernel.facade.createAxis(Axes::CoordinateAxis);
    AxisIf& feedback = *kernel.facade.createAxis(Axes::FeedbackAxis);
    feedback.connectDevice(&encoder, 3);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
    monitor.connectToMaster(&moving, kernel.cycleNumber);

    MultiAxisGroup* const group = kernel.facade.createMultiAxisGroup(7);
    const Util::Handle<MultiAxisElement> groupHandle = kernel.facade.getHandleOfMultiAxisElement(group);
    MasterChannel* const masterChannel =
        kernel.facade.createMasterChannel(kernel.facade.getHandleOfAxis(&moving), groupHandle);
    SlaveChannel* const slaveChannel =
        kernel.facade.createSlaveChannel(kernel.facade.getHandleOfAxis(&driven), groupHandle);
    kernel.events().onPost = [&](void* parameter) {
        auto& record = *static_cast<tagST_MultiAxisGroupEventParameters*>(parameter);
        if (record.request == Cds::MultiAxisGroupPlcBypasserIf::Prepare) {
            record.done = 0;
        }
        if (record.request == Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement) {
            const Physics::MovementValues values = masterChannel->getMovementValues();
            kernel.facade.setMovementValuesOfSlaveChannel(
                slaveChannel, {2.0 * values.position, 2.0 * values.velocity, 2.0 * values.acceleration});
        }
    };

    ChangeVelocityParameters velocity(50.0, 1000.0, 1000.0, 0.0, OperationMode::Position);
    MotionJobParameter velocityJob(MotionJobType::MoveVel, &velocity);
    LinearFollowingMotionParameters gear(&logical, BasicGearRatioParameters(3, 2), 100000.0, 100000.0, 0.0);
    MotionJobParameter gearJob(MotionJobType::Gear, &gear);

    KernelRun run;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        switch (cycle) {
        case 0:
            for (AxisIf* axis : {&moving, &driven, &geared}) {
                axis->setPowerState(true);
            }
            break;
        case 10:
            for (AxisIf* axis : {&moving, &driven, &geared}) {
                axis->setHomed(0.0);
            }
            break;
        case 12:
            moving.startJob(kernel.facade.createMotionJob(velocityJob), Axis::BufferMode::Aborting, 0.0);
            break;
        case 20:
            geared.startJob(kernel.facade.createMotionJob(gearJob), Axis::BufferMode::Aborting, 0.0);
            break;
        case 30:
            kernel.facade.startmultiaxisgroup(groupHandle);
            break;
        default:
            break;
        }
        encoder.moveBy(0.01, 10.0);
        kernel.cycle();
        std::vector<Sample>& row = run.emplace_back();
        for (const AxisIf* axis : {&moving, &driven, &geared, &feedback, static_cast<AxisIf*>(&logical)}) {
            row.push_back({axis->getCurrentPosition(), axis->getCurrentVelocity(), axis->getCurrentStateEnum()});
        }
        row.push_back({monitor.getCurrentPosition(), monitor.getCurrentVelocity(),
                       static_cast<std::uint32_t>(kernel.facade.getMultiAxisGroupState(group))});
    }
    return run;
}

// The first cycle of the run that differs, with both runs' samples, or empty.
std::string firstDifference(const KernelRun& run, const KernelRun& expected)
{
    static const char* const names[] = {"moving", "driven", "geared", "feedback", "logical", "monitor/group"};
    for (std::size_t cycle = 0; cycle < expected.size(); ++cycle) {
        for (std::size_t i = 0; i < expected[cycle].size(); ++i) {
            const Sample& is = run[cycle][i];
            const Sample& was = expected[cycle][i];
            if (!(is == was)) {
                std::ostringstream text;
                text.precision(17);
                text << "cycle " << cycle << " of the run, " << names[i] << ": position " << is.position
                     << ", velocity " << is.velocity << ", state " << is.state << "; away from the wrap "
                     << was.position << ", " << was.velocity << ", " << was.state;
                return text.str();
            }
        }
    }
    return {};
}

TEST(CycleCounterWrap, AKernelRunAcrossTheWrapIsTheSameRunAsOneAwayFromIt)
{
    const KernelRun away = runFrom(1000);
    // The run is worth comparing: the axes moved, the follower geared in, the group drives.
    const std::vector<Sample>& last = away.back();
    ASSERT_NEAR(last[0].velocity, 50.0, 1e-9);
    ASSERT_NEAR(last[1].velocity, 100.0, 1e-9);
    ASSERT_NEAR(last[2].velocity, 75.0, 1e-9);
    ASSERT_NEAR(last[3].position, 0.9, 1e-9);
    ASSERT_NEAR(last[4].velocity, 50.0, 1e-9);
    ASSERT_NEAR(last[5].velocity, 50.0, 1e-9);
    ASSERT_EQ(last[5].state, static_cast<std::uint32_t>(JobState::executing));

    // Not among them: a group whose first step falls on counter 0 takes it in the next cycle,
    // by the group's own rule for a step asked for with counter 0 before any step has run.
    const std::uint32_t top = 0xFFFFFFFFu;
    struct Place {
        const char* name;
        std::uint32_t lastCycleBefore;
    };
    for (const Place place :
         {Place{"the first cycle is cycle 0", top}, Place{"wrap in the second cycle", top - 1},
          Place{"wrap while powering up", top - 4}, Place{"wrap as the axes are homed", top - 10},
          Place{"wrap as the move starts", top - 12}, Place{"wrap as the gear starts", top - 20},
          Place{"wrap in the group's second cycle", top - 31},
          Place{"wrap while everything moves", top - 60}, Place{"the counter at 0 before", 0}}) {
        EXPECT_EQ(firstDifference(runFrom(place.lastCycleBefore), away), "") << place.name;
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
