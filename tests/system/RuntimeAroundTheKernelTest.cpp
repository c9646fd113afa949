// The runtime stand-in with the motion kernel component loaded over a real kernel (the
// device layer and the bus master behind it are stand-ins): what a PLC program sees through
// the externals, called by name as the runtime calls them, and what the runtime's own
// life-cycle events do to axes that move. The motion cycle is run by the test.

#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"
#include "common/RowFailures.hpp"

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruTestHooks.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "fakes/ScriptedDrive.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using SystemTest::KernelUnderTest;

constexpr double Dt = KernelUnderTest::CycleTime;
const Runtime::ComponentEntry Components[] = {{"ZavudeVivuru", ZavudeVivuru__Entry}};

class RuntimeAroundTheKernel : public ::testing::Test {
protected:
    RuntimeAroundTheKernel()
    {
        master.actualPhase = Sercos::Master::PhaseNumerical::Cp4;
        Cds::Components::ZavudeVivuru::testing::installWrapper(&wrapper);
        // Its banners are no concern here.
        std::ostringstream banners;
        std::streambuf* const output = std::cout.rdbuf(banners.rdbuf());
        loaded = runtime.load(Components);
        std::cout.rdbuf(output);
    }
    ~RuntimeAroundTheKernel() override
    {
        runtime.unload();
        Cds::Components::ZavudeVivuru::testing::installWrapper(nullptr);
        Runtime::CmpLog::instance().clear();
    }

    template <typename Record>
    void call(const char* name, std::uint32_t hash, Record& record)
    {
        const auto function = reinterpret_cast<void (*)(Record*)>(runtime.functions().find(name, hash));
        ASSERT_NE(function, nullptr) << name;
        function(&record);
    }

    std::uint32_t handleOf(AxisIf& axis) { return kernel.facade.getHandleOfAxis(&axis).getValue(); }

    MotionJobIf* velocityJob(double velocity)
    {
        const ChangeVelocityParameters& record =
            velocityRecords_.emplace_back(velocity, 1000.0, 1000.0, 0.0, OperationMode::Position);
        MotionJobParameter parameter(MotionJobType::MoveVel, &record);
        return kernel.facade.createMotionJob(parameter);
    }

    MotionJobIf* gearJob(AxisIf& master, std::int32_t numerator)
    {
        const LinearFollowingMotionParameters& record = gearRecords_.emplace_back(
            &master, BasicGearRatioParameters(numerator, 1), 100000.0, 100000.0, 0.0);
        MotionJobParameter parameter(MotionJobType::Gear, &record);
        return kernel.facade.createMotionJob(parameter);
    }

    KernelUnderTest kernel;
    ::testing::NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    Cds::ZavudeVivuruFunctionWrapper wrapper{kernel.facade, devices, master};
    Runtime::PlcRuntime runtime;
    RTS_RESULT loaded = 1;

private:
    std::deque<ChangeVelocityParameters> velocityRecords_;
    std::deque<LinearFollowingMotionParameters> gearRecords_;
};

// The three reads of an axis's values, each with its result: 0 when the values are valid.
struct Reads {
    std::int32_t position;
    std::int32_t velocity;
    std::int32_t acceleration;
};

// A feedback axis whose encoder has no position (not yet, then no more) is read through the
// externals as MC_ReadActualPosition reads it: its values are reported not valid, with 22,
// for as long as it waits, and valid once it has a position. What follows the axis (a gear,
// a monitor) goes on without an error for that.
TEST_F(RuntimeAroundTheKernel, AFeedbackAxisWithoutAPositionIsReadAsNotValidAndNothingThatFollowsItErrs)
{
    ASSERT_EQ(loaded, 0u);
    Fakes::ScriptedEncoder encoder;
    encoder.moveTo(512.25, 30.0);
    encoder.deliver(false);
    AxisIf& axis = *kernel.facade.createAxis(Axes::FeedbackAxis);
    axis.connectDevice(&encoder, 7);
    AxisIf& follower = kernel.createPoweredAxis();
    AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
    monitor.connectToMaster(&axis, kernel.cycleNumber);
    MotionJobIf* const gear = gearJob(axis, 2);
    follower.startJob(gear, Axis::BufferMode::Aborting, 0.0);
    const std::uint32_t handle = handleOf(axis);
    const auto read = [&] {
        tagfc_axisgetposition_struct position{handle, -7, 123.0};
        tagfc_axisgetvelocity_struct velocity{handle, -7, 123.0};
        tagfc_axisgetacceleration_struct acceleration{handle, -7, 123.0};
        call("fc_axisgetposition", 0x4ff49d07, position);
        call("fc_axisgetvelocity", 0x431101a4, velocity);
        call("fc_axisgetacceleration", 0x06a912b9, acceleration);
        EXPECT_EQ(position.position, axis.getCurrentPosition()) << "the value is written all the same";
        return Reads{position.result, velocity.result, acceleration.result};
    };
    const auto expectReads = [&](std::int32_t result, const char* when) {
        const Reads reads = read();
        EXPECT_EQ(reads.position, result) << when;
        EXPECT_EQ(reads.velocity, result) << when;
        EXPECT_EQ(reads.acceleration, result) << when;
    };
    const auto turn = [&](int cycles) {
        for (int i = 0; i < cycles; ++i) {
            encoder.moveBy(30.0 * Dt, 30.0);
            kernel.cycle();
        }
    };

    expectReads(22, "connected, not read yet");
    turn(5);
    expectReads(22, "before the first position");
    encoder.deliver(true);
    turn(1);
    expectReads(0, "from the first position on");
    turn(50);
    expectReads(0, "following the encoder");
    encoder.deliver(false);
    turn(5);
    expectReads(22, "the encoder silent again");
    encoder.deliver(true);
    turn(5);
    expectReads(0, "the encoder back");

    master.actualPhase = Sercos::Master::PhaseNumerical::Cp1;
    expectReads(22, "below CP2, as before");

    EXPECT_EQ(gear->getMotionInterfaceErrorId(), 0u);
    EXPECT_NE(gear->getState(), JobState::error);
    EXPECT_EQ(follower.getCurrentStateEnum(), PlcState::SynchronizedMotion);
    EXPECT_EQ(axis.getAxisErrorID(), 0u);
    EXPECT_FALSE(monitor.getError());
    EXPECT_NEAR(follower.getCurrentVelocity(), 60.0, 1e-9);
    kernel.facade.deleteAxis(&axis);
}

// A cold reset of a running application while axes move: a velocity job, a long move, a
// gear on the first axis and an axis on a drive. The runtime stops the application first,
// so every axis stops by its error ramp (77, the application stopped while it moved): judged
// every cycle, no change of speed beyond the ramp, and at rest within the cycles the ramp
// takes; the drive stays enabled only under an axis at rest.
TEST_F(RuntimeAroundTheKernel, AColdResetOfARunningApplicationStopsTheAxesByTheirErrorRamps)
{
    ASSERT_EQ(loaded, 0u);
    struct Row {
        double velocity;
        double ramp;
        bool stoppedBefore;
    };
    const Row table[] = {{100.0, 400.0, false}, {-250.0, 1000.0, false}, {37.5, 5000.0, false}, {180.0, 600.0, true}};
    std::vector<std::string> failures;
    int rows = 0;
    for (const Row& row : table) {
        ++rows;
        Fakes::ScriptedDrive drive;
        drive.standAt(-35.5);
        const auto cycle = [&] {
            drive.step(Dt);
            kernel.cycle();
        };
        AxisIf& onDrive = *kernel.facade.createAxis(Axes::CoordinateAxis);
        onDrive.connectDevice(&drive, 9);
        onDrive.setPowerState(true);
        for (int i = 0; i < 10 && onDrive.getCurrentStateEnum() != PlcState::Standstill; ++i) {
            cycle();
        }
        AxisIf& moving = kernel.createPoweredAxis();
        AxisIf& positioning = kernel.createPoweredAxis();
        AxisIf& geared = kernel.createPoweredAxis();
        std::vector<AxisIf*> axes{&onDrive, &moving, &positioning, &geared};
        for (AxisIf* const axis : axes) {
            axis->setErrorStopRamp(row.ramp, 0.0);
        }
        onDrive.startJob(velocityJob(-row.velocity), Axis::BufferMode::Aborting, 0.0);
        moving.startJob(velocityJob(row.velocity), Axis::BufferMode::Aborting, 0.0);
        positioning.startJob(kernel.createAbsoluteJob(row.velocity > 0 ? 1e6 : -1e6,
                                                      {std::fabs(row.velocity), 1000.0, 1000.0, 0.0}),
                             Axis::BufferMode::Aborting, 0.0);
        geared.startJob(gearJob(moving, 2), Axis::BufferMode::Aborting, 0.0);
        for (int i = 0; i < 600; ++i) {
            cycle();
        }

        Runtime::PlcApplication application("Application");
        application.addCyclicTask("PlcTask", 4, 100, [](tagTask_Desc&) {});
        application.start(&runtime.plc());
        if (row.stoppedBefore) {
            runtime.stop(application);
        }
        std::ostringstream faults;
        for (AxisIf* const axis : axes) {
            if (std::fabs(axis->getCurrentVelocity()) < std::fabs(row.velocity) - 1e-9) {
                faults << " an axis runs at " << axis->getCurrentVelocity() << " u/s before;";
            }
        }
        const RTS_RESULT result = runtime.resetCold(application);
        if (result != 0 || application.isRunning()) {
            faults << " the cold reset answers " << result << ", the application "
                   << (application.isRunning() ? "still runs" : "stopped") << ";";
        }

        // The geared axis runs at twice the speed and needs twice the time.
        const int cyclesToStop = static_cast<int>(2.0 * std::fabs(row.velocity) / row.ramp / Dt) + 5;
        std::vector<double> last;
        for (AxisIf* const axis : axes) {
            last.push_back(axis->getCurrentVelocity());
        }
        bool rampFaulted = false;
        for (int at = 1; at <= cyclesToStop + 20; ++at) {
            cycle();
            for (std::size_t i = 0; i < axes.size(); ++i) {
                const double velocity = axes[i]->getCurrentVelocity();
                // A move stretched to whole cycles is stopped from the speed its positions
                // move at, a few millionths from the speed it reported.
                const double bound = row.ramp * Dt * (1.0 + 1e-9) + 1e-6 * (1.0 + std::fabs(last[i]));
                if (!rampFaulted && std::fabs(velocity - last[i]) > bound) {
                    faults.precision(12);
                    faults << " axis " << i << " changes speed from " << last[i] << " to " << velocity
                           << " in cycle " << at << ";";
                    rampFaulted = true;
                }
                last[i] = velocity;
            }
        }
        for (std::size_t i = 0; i < axes.size(); ++i) {
            AxisIf& axis = *axes[i];
            if (axis.getCurrentVelocity() != 0.0 || axis.getCurrentStateEnum() != PlcState::ErrorStop ||
                axis.getAxisErrorID() != 77u) {
                faults << " axis " << i << " is in state " << axis.getCurrentStateEnum() << " with error "
                       << axis.getAxisErrorID() << " at " << axis.getCurrentVelocity() << " u/s "
                       << cyclesToStop + 20 << " cycles after the cold reset;";
            }
        }
        const double driveAt = drive.getScaledPositionFeedbackDrive();
        for (int i = 0; i < 10; ++i) {
            cycle();
        }
        if (drive.isDriveStatusActive() && drive.getScaledPositionFeedbackDrive() != driveAt) {
            faults << " the drive, enabled, moves from " << driveAt << " to " << drive.getScaledPositionFeedbackDrive()
                   << ";";
        }
        if (!faults.str().empty()) {
            std::ostringstream name;
            name << "axes at " << row.velocity << " u/s, error ramps " << row.ramp
                 << (row.stoppedBefore ? ", the application stopped before" : "") << ":";
            failures.push_back(name.str() + faults.str());
        }
        application.stop();
        for (AxisIf* const axis : axes) {
            kernel.facade.deleteAxis(axis);
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

} // namespace ZV_TEST_FILE_NAMESPACE
