// Drives and encoders in the device layer as the motion cycle, the axes and the PLC's tasks
// use them: the real manager, facade and factory over fake bus aspects.

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/Drives/BusDrive.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"
#include "DeviceAPI/Encoders/EncoderPlcBypasser.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceFacadeTestSupport.hpp"
#include "Util/EventIdentifier.hpp"
#include "Util/IdDistributor.hpp"
#include "common/AllocationCounter.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "fakes/FakeCallBackOfDeviceEvents.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <sstream>
#include <thread>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace DeviceFacadeTest;
using DeviceAPI::WorkingMode;
using Fakes::FakeDriveBusAspect;

// Seconds. A ReadingSpan is built from a number of cycles and this length, so a position step
// divided by it gives a velocity in units per second.
constexpr double CycleTime = 0.001;
// One revolution of 131072 increments is 360 units, so an increment is about 0.00275 units. The
// step of 3641 increments used below is therefore 10.0003 units, or about 10000.3 units per second
// when it is made in each cycle.
constexpr double UnitsPerIncrement = 360.0 / 131072.0;
constexpr DeviceAPI::ReadingSpan OneCycle = DeviceAPI::ReadingSpan::ofCycles(1, CycleTime);

// The device layer over the real factory, cycled with a fixed cycle time: the update walk,
// the axes' part in between, the control walk.
class DriveLayer {
public:
    // The fake event manager calls through the member onPost instead of holding the test's
    // function itself, so a test can assign onPost after construction and still be reached. The
    // lambda keeps this, so the object has to stay where it was built.
    DriveLayer() { events.onPost = [this](void* parameter) { onPost(parameter); }; }

    // Raises the number before the first walk, so whatever runs inside the cycle, device callbacks
    // included, sees the number of the cycle in progress; the first cycle is 1. The axes' function
    // runs after the devices have read their inputs and before they are controlled, which is where
    // a test reads feedback and hands out set-points.
    void cycle(const std::function<void()>& axes = {})
    {
        ++cycleNumber;
        layer.facade.updateOrDeleteDeviceObjects(OneCycle, cycleNumber, OneCycle);
        // Calling an empty std::function throws std::bad_function_call, and the default argument
        // is an empty one.
        if (axes) {
            axes();
        }
        layer.facade.controlDeviceObjects(OneCycle, cycleNumber);
    }
    // The cast is to a reference, so a handle that belongs to something other than a bus drive
    // throws std::bad_cast here instead of giving a null pointer to be used later.
    FakeDriveBusAspect& driveAspect(std::uint32_t handle)
    {
        return dynamic_cast<FakeDriveBusAspect&>(*layer.device(handle).getBusAspect());
    }
    DeviceAPI::Drives::BusDrive& drive(std::uint32_t handle)
    {
        return dynamic_cast<DeviceAPI::Drives::BusDrive&>(layer.device(handle));
    }
    // Feeds the encoder from the partner's parameter 0x8123 as the PLC binding configures it,
    // and hands it out as its axis uses it.
    DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> feedEncoder(std::uint32_t encoder, std::uint32_t partner)
    {
        // The encoder's hardware interface is the general type; the parameter and its partner can
        // be set on the bus connector alone, so an encoder fed by events would fail in this cast.
        auto& connector = dynamic_cast<DeviceAPI::Encoders::EncoderBusConnector&>(
            *facade.getEncoderByHandle(encoder)->getEncoderHardwareIf());
        connector.initializeCommunication(partner, facade, 0x8123, 4);
        facade.getMotionAspectByHandle(encoder)->resetScalerForCleanConnection();
        facade.getEncoderByHandle(encoder)->initializeEncoderConfiguration(0, 0);
        return facade.getAxisSpecificDeviceByHandle(encoder);
    }

    // Members are built in this order and destroyed in reverse. The factory is given os, events,
    // ids and aspects, the layer is given the factory, and facade refers into the layer, so none
    // of them may move above what it uses. On destruction the layer goes before the factory and
    // the fakes.
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> events;
    std::function<void(void*)> onPost = [](void*) {};
    Util::IdDistributor ids{os, 1, 1000};
    Fakes::FakeBusAspectFactory aspects;
    DeviceAPI::DeviceFactory factory{os, events, ids, aspects};
    FacadeUnderTest layer{factory};
    DeviceAPI::DeviceFacade& facade = layer.facade;
    // A plain integer, changed by whoever runs the cycle. The threaded test leaves it to the
    // motion task alone.
    std::uint32_t cycleNumber = 0;
};

// Everything that may allocate, such as creating, connecting and enabling the drives, happens
// before the counter exists; the 100 cycles after it have to get by with the memory already held.
TEST(DriveLayer, OneCycleOfBothWalksAllocatesNothingWithSixtyFourDrives)
{
    // Outlives the drives, which tell it of their deletion.
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    DriveLayer unit;
    std::vector<DeviceAPI::Drives::BusDrive*> drives;
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t handle = unit.facade.createBusDriveAndReturnHandle();
        // Gives the drives the distinct addresses 1 to 64 before the physical slaves are
        // connected.
        unit.driveAspect(handle).slaveTopologicalAddress = i + 1;
        drives.push_back(&unit.drive(handle));
    }
    unit.facade.adaptWorkingModeForAllDevices();
    unit.facade.connectPhysicalSlaves();
    for (DeviceAPI::Drives::BusDrive* drive : drives) {
        drive->connectToAxis(&axis);
        drive->enable(true);
    }
    // An enable is written in one cycle and answered in a later one, so the drives need some
    // cycles before they take set-points. The assertion after the loop matters because
    // moveRelative throws on a drive that is not enabled.
    for (int i = 0; i < 3; ++i) {
        unit.cycle();
    }
    for (DeviceAPI::Drives::BusDrive* drive : drives) {
        ASSERT_TRUE(drive->isEnabled());
    }
    // Plays each drive's axis for one cycle: a position step, a velocity, then the status and the
    // feedback. It captures a single reference, which the usual standard libraries store inside
    // the std::function that cycle() takes. A larger capture could make that conversion allocate
    // and spoil the count.
    const auto moveAll = [&] {
        for (DeviceAPI::Drives::BusDrive* drive : drives) {
            drive->moveRelative(0.5);
            drive->moveWithVelocityOrTorque(RefValueChain::Physics::MovementValues(0.0, 30.0, 0.0, 0.0));
            (void)drive->getCurrentAxisSpecificDriveStatus();
            (void)drive->getScaledPositionFeedback();
        }
    };

    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 100; ++i) {
        unit.cycle(moveAll);
    }
    EXPECT_EQ(allocations.count(), 0u);
    // The move of the hundredth cycle is handed out after that cycle's update walk, so the
    // feedback shows 99 moves, 49.5 units. A move of 0.5 units is 182.04 increments; rounding each
    // one down by itself would lose over 4 increments in 99 moves, so a tolerance of one increment
    // also demands that the remainder is carried along.
    EXPECT_NEAR(drives.back()->getScaledPositionFeedback(), 99 * 0.5, UnitsPerIncrement) << "the drives followed";
}

// The axis's side of a feedback axis, played through AxisSpecificDeviceIf: in every cycle
// it reads the encoder's scaled feedback between the two walks.
TEST(DriveLayer, AnEncoderFedByABusDeviceFollowsThePartnersIncrementsCycleByCycle)
{
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    DriveLayer unit;
    const std::uint32_t partner = unit.facade.createBusDeviceAndReturnHandle();
    const std::uint32_t encoder = unit.facade.createEncoderFedByBusDeviceAndReturnHandle();
    unit.facade.adaptWorkingModeForAllDevices();
    unit.facade.connectPhysicalSlaves();
    // Declared after unit, so the guard gives the device back before the layer is destroyed.
    const DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> device = unit.feedEncoder(encoder, partner);
    device->connectToAxis(&axis);
    // Applies to the position in limits alone: the plain scaled position runs on past 360, as the
    // expectations below show.
    device->setModuloPeriod(360.0);

    Fakes::FakeDeviceBusAspect& partnerAspect = unit.layer.aspect(partner);
    std::vector<double> positions;
    std::vector<double> velocities;
    const std::int32_t step = 3641; // about 10 units a cycle
    for (std::int32_t k = 0; k < 50; ++k) {
        // Set before the cycle, because the update walk reads it: the position noted in round k
        // already belongs to k steps. The last value, 49 * 3641 = 178409, is more than one
        // revolution, so the count passes the modulo period.
        partnerAspect.cyclicValue = static_cast<std::uint32_t>(k * step);
        unit.cycle([&] {
            positions.push_back(device->getScaledPositionFeedback());
            velocities.push_back(device->getScaledVelocityFeedback());
        });
    }
    for (std::size_t k = 0; k < positions.size(); ++k) {
        EXPECT_NEAR(positions[k], static_cast<double>(k) * step * UnitsPerIncrement, 1e-6) << k;
    }
    // The first reading has no earlier one to take a difference from, so it gives no speed.
    EXPECT_EQ(velocities[0], 0.0);
    EXPECT_NEAR(velocities.back(), step * UnitsPerIncrement / CycleTime, 1e-3);
    // 178409 increments are about 490.015 units, which leaves about 130.015 within the period of
    // 360.
    EXPECT_NEAR(device->getScaledPositionFeedbackInLimits(), std::fmod(49.0 * step * UnitsPerIncrement, 360.0), 1e-6);
    EXPECT_TRUE(device->isReadyToOperate());
    EXPECT_FALSE(device->isCommunicationToDeviceLost());
    device->disconnectFromAxis();
}

// Two encoders at one constant speed through late and early cycles: one fed by a bus device,
// whose value moves with the bus's cycles, one fed by PLC code, which writes a step in every
// motion cycle. Each takes the time its value moved in, so both read the speed they have in
// every cycle: the bus's encoder the bus's time, the PLC's one cycle for each write.
TEST(DriveLayer, EncodersFedByTheBusAndByThePlcReadTheirOwnSpeedThroughLateAndEarlyCycles)
{
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    DriveLayer unit;
    const std::int32_t step = 3641; // about 10 units a cycle
    std::int32_t written = 0;
    // Plays the PLC code that answers the encoder's event: it fills in the posted record with the
    // total written so far. The cast from void* is unchecked, so it holds as long as the posted
    // parameter is an EncoderEventParameters record.
    unit.onPost = [&](void* parameter) {
        auto& record = *static_cast<DeviceAPI::Encoders::EncoderEventParameters*>(parameter);
        record.validFlag = 1;
        record.faultFlag = 0;
        record.systemFaultWord = 0xFFFFFFFFu;
        record.errorWord = 0;
        record.increments = written;
    };
    const std::uint32_t partner = unit.facade.createBusDeviceAndReturnHandle();
    const std::uint32_t busEncoder = unit.facade.createEncoderFedByBusDeviceAndReturnHandle();
    const std::uint32_t plcEncoder = unit.facade.createEncoderFedByEventAndReturnHandle();
    unit.facade.adaptWorkingModeForAllDevices();
    unit.facade.connectPhysicalSlaves();
    dynamic_cast<DeviceAPI::Encoders::EncoderBusConnector&>(
        *unit.facade.getEncoderByHandle(busEncoder)->getEncoderHardwareIf())
        .initializeCommunication(partner, unit.facade, 0x8123, 4);
    Util::EventIdentifier identifier{0, 7};
    dynamic_cast<DeviceAPI::Encoders::EncoderPlcBypasser&>(
        *unit.facade.getEncoderByHandle(plcEncoder)->getEncoderHardwareIf())
        .initializeCommunication(&identifier);
    const DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> fromTheBus =
        unit.facade.getAxisSpecificDeviceByHandle(busEncoder);
    const DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> fromThePlc =
        unit.facade.getAxisSpecificDeviceByHandle(plcEncoder);
    fromTheBus->connectToAxis(&axis);
    fromThePlc->connectToAxis(&axis);

    Fakes::FakeDeviceBusAspect& partnerAspect = unit.layer.aspect(partner);
    std::uint32_t sent = 0;
    // Stands in for DriveLayer::cycle, which passes one cycle for both spans. Here the time since
    // the last reading follows the bus while the motion cycle stays OneCycle. With busCycles 2 the
    // partner's value moves 7282 increments in 0.002 s, the same speed as 3641 in 0.001 s. With 0
    // neither value nor time moves, and the encoder has to keep its last speed. The PLC's total
    // grows by one step whatever the bus does.
    const auto cycle = [&](std::uint32_t busCycles) {
        ++unit.cycleNumber;
        sent += static_cast<std::uint32_t>(step) * busCycles;
        partnerAspect.cyclicValue = sent;
        written += step;
        const auto sinceLastReading = DeviceAPI::ReadingSpan::ofCycles(busCycles, CycleTime);
        unit.facade.updateOrDeleteDeviceObjects(sinceLastReading, unit.cycleNumber, OneCycle);
        unit.facade.controlDeviceObjects(sinceLastReading, unit.cycleNumber);
    };
    // Regular cycles first, so that both encoders have settled at the constant speed before the
    // uneven ones begin; without that the comparison below would say nothing.
    for (int k = 0; k < 20; ++k) {
        cycle(1);
    }
    const double speed = step * UnitsPerIncrement / CycleTime;
    ASSERT_NEAR(fromTheBus->getScaledVelocityFeedback(), speed, 1e-6);
    ASSERT_NEAR(fromThePlc->getScaledVelocityFeedback(), speed, 1e-6);
    std::ostringstream faults;
    // Covers late cycles of two and three bus cycles, single early ones, two early ones in a row,
    // and a late one directly after an early one.
    for (const std::uint32_t busCycles : {2u, 1u, 0u, 2u, 3u, 1u, 0u, 0u, 3u, 1u, 1u}) {
        cycle(busCycles);
        // Collects misreadings instead of failing at the first, so that one run shows which
        // encoder was wrong in which cycles.
        const auto judge = [&](const char* who, DeviceAPI::AxisSpecificDeviceIf& device) {
            const double velocity = device.getScaledVelocityFeedback();
            if (std::fabs(velocity - speed) > 1e-6) {
                faults << " " << who << " reads " << velocity << " in cycle " << unit.cycleNumber << " ("
                       << busCycles << " bus cycles);";
            }
        };
        judge("the bus's encoder", *fromTheBus);
        judge("the PLC's encoder", *fromThePlc);
    }
    EXPECT_TRUE(faults.str().empty()) << "speed " << speed << ":" << faults.str();
    fromTheBus->disconnectFromAxis();
    fromThePlc->disconnectFromAxis();
}

// The partner takes its communication state in its own update, as a bus device does; the
// PLC may make the encoder before the partner or after it. Either way the encoder (and the
// axis that reads it between the walks) sees the partner's loss in the cycle it happens.
TEST(DriveLayer, AnEncoderFedByABusDeviceSeesItsPartnersLossInTheCycleItHappens)
{
    for (const bool encoderFirst : {false, true}) {
        SCOPED_TRACE(encoderFirst ? "the encoder made before its partner" : "the encoder made after its partner");
        ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
        DriveLayer unit;
        // The 0 is a placeholder for the round in which the encoder is made second; the choice two
        // lines below does not use it then.
        const std::uint32_t early = encoderFirst ? unit.facade.createEncoderFedByBusDeviceAndReturnHandle() : 0;
        const std::uint32_t partner = unit.facade.createBusDeviceAndReturnHandle();
        const std::uint32_t encoder = encoderFirst ? early : unit.facade.createEncoderFedByBusDeviceAndReturnHandle();
        unit.facade.adaptWorkingModeForAllDevices();
        unit.facade.connectPhysicalSlaves();
        const DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> device = unit.feedEncoder(encoder, partner);
        device->connectToAxis(&axis);

        Fakes::FakeDeviceBusAspect& partnerAspect = unit.layer.aspect(partner);
        const std::uint32_t lossCycle = 6;
        // The loss appears inside the partner's own status update in cycle 6, not before the cycle
        // starts. The encoder can report it in that same cycle only if the partner's update comes
        // before the encoder's state is read, whichever of the two was created first.
        partnerAspect.onUpdateDeviceStatus = [&] {
            if (unit.cycleNumber == lossCycle) {
                partnerAspect.deviceCommunicationState = 2;
            }
        };
        // Runs two cycles past the loss: cycles 1 to 5 have to read false, and 6, 7 and 8 true, so
        // the loss must also stay reported.
        for (std::uint32_t k = 1; k <= lossCycle + 2; ++k) {
            bool lost = false;
            unit.cycle([&] { lost = device->isCommunicationToDeviceLost(); });
            EXPECT_EQ(lost, unit.cycleNumber >= lossCycle) << "cycle " << unit.cycleNumber;
        }
        device->disconnectFromAxis();
    }
}

// The PLC's worst day for drives and encoders: two PLC tasks enable and disable drives,
// change time-outs, reset errors and timeouts, read words and feedback, change scaling and
// configure encoders, while the motion task cycles the device layer and moves the drives
// like their axes would. Fixed seeds, a bounded number of steps; the thread sanitizer
// watches the preset that runs it.
TEST(DriveLayer, PlcTasksAndTheMotionTaskShareDrivesAndEncoders)
{
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    DriveLayer unit;
    std::vector<std::uint32_t> driveHandles;
    for (int i = 0; i < 4; ++i) {
        driveHandles.push_back(unit.facade.createBusDriveAndReturnHandle());
    }
    const std::uint32_t partner = unit.facade.createBusDeviceAndReturnHandle();
    const std::uint32_t busEncoder = unit.facade.createEncoderFedByBusDeviceAndReturnHandle();
    const std::uint32_t plcEncoder = unit.facade.createEncoderFedByEventAndReturnHandle();
    unit.facade.adaptWorkingModeForAllDevices();
    unit.facade.connectPhysicalSlaves();
    // Atomic, so that posts from different threads would each take a value of their own.
    std::atomic<std::int32_t> plcIncrements{0};
    unit.onPost = [&](void* parameter) {
        auto& record = *static_cast<DeviceAPI::Encoders::EncoderEventParameters*>(parameter);
        record.validFlag = 1;
        record.increments = plcIncrements.fetch_add(10);
    };
    // This drive alone is held by an axis, so the PLC tasks' enables of it are refused with -34,
    // while the other three really are switched on and off under the motion task.
    unit.drive(driveHandles[0]).connectToAxis(&axis);
    // Makes this drive's reset take several polls, so that it is still running while the PLC tasks
    // go on working with the drive.
    unit.driveAspect(driveHandles[1]).resetPolls = 3;

    std::atomic<bool> stop{false};
    std::atomic<unsigned int> cycles{0};
    std::thread motionTask([&] {
        while (!stop.load()) {
            unit.cycle([&] {
                for (const std::uint32_t handle : driveHandles) {
                    DeviceAPI::Drives::BusDrive& drive = unit.drive(handle);
                    // Inside the loop over the drives, so a refusal ends this drive's turn and the
                    // next one is still moved.
                    try {
                        drive.moveRelative(0.01);
                        (void)drive.getCurrentAxisSpecificDriveStatus();
                        (void)drive.checkAndExecuteDeviceReset();
                        drive.updateAccumulatedVelocities();
                    } catch (const DeviceAPI::DeviceApiException&) {
                        // A drive that is not enabled refuses set-points.
                    }
                }
                unit.layer.aspect(partner).cyclicValue = cycles.load() * 100u;
            });
            // Counted after the cycle has ended, so the number stands for completed cycles; the
            // main thread waits on it below.
            ++cycles;
            std::this_thread::yield();
        }
    });

    std::atomic<unsigned int> problems{0};
    const auto plcTask = [&](unsigned int seed) {
        // Each task has a generator of its own, since std::mt19937 must not be shared between
        // threads without a lock. The seed fixes the choices of a task, not how the threads
        // interleave.
        std::mt19937 random(seed);
        for (int step = 0; step < 2000; ++step) {
            const std::uint32_t handle = driveHandles[random() % driveHandles.size()];
            try {
                const auto drive = unit.facade.getDriveByHandle(handle);
                // Not checked for null: driveHandles holds bus drives and nothing else.
                auto* const busDrive = dynamic_cast<DeviceAPI::Drives::BusDrive*>(drive.get());
                switch (random() % 10) {
                case 0:
                    drive->enableDriveOnlyIfNoAxisIsConnected(random() % 3 != 0);
                    break;
                case 1:
                    // From 0 to 4 ms, where 0 switches the supervision off and the others can run
                    // out within a few cycles of 1 ms, so time-outs happen while the other task
                    // resets them.
                    drive->setPowerEnableTimeoutInMilliseconds(random() % 5);
                    break;
                case 2:
                    busDrive->resetTimeoutError();
                    (void)busDrive->getTimeoutError();
                    (void)busDrive->hasOperationModeSwitchTakenTooLong();
                    break;
                case 3:
                    // The error is set in about one of four passes. Without an error startReset
                    // has nothing to issue, so both of its ways are taken.
                    unit.driveAspect(handle).injectedError = random() % 4 == 0;
                    busDrive->startReset();
                    break;
                case 4:
                    (void)drive->getStatusWord();
                    (void)drive->getControlWord();
                    (void)drive->checkEnabled();
                    break;
                case 5:
                    (void)unit.facade.getDeviceByHandle(handle)->getActualPosition();
                    (void)unit.facade.getMotionAspectByHandle(handle)->getScaledVelocityFeedback();
                    break;
                case 6:
                    // Switches between 360 and 361 units while the motion task converts set-points
                    // and feedback with the same scaling.
                    unit.facade.getMotionAspectByHandle(handle)->setPositionResolution(360.0 + random() % 2);
                    break;
                case 7:
                    // Has to come before the conversion, which is refused with -64 until a stall
                    // torque has been read, and -64 would count as a problem.
                    drive->readContinuousStallTorque(0x6666);
                    (void)drive->convertTorqueFromDecipercentageToNm(100);
                    break;
                case 8: {
                    // Configures the encoder's connection anew while the motion task may be
                    // updating that encoder and its partner.
                    auto& connector = dynamic_cast<DeviceAPI::Encoders::EncoderBusConnector&>(
                        *unit.facade.getEncoderByHandle(busEncoder)->getEncoderHardwareIf());
                    connector.initializeCommunication(partner, unit.facade, 0x8123, 4);
                    (void)unit.facade.getAxisSpecificDeviceByHandle(busEncoder)->getScaledPositionFeedback();
                    break;
                }
                default: {
                    Util::EventIdentifier identifier{0, 7};
                    auto& bypasser = dynamic_cast<DeviceAPI::Encoders::EncoderPlcBypasser&>(
                        *unit.facade.getEncoderByHandle(plcEncoder)->getEncoderHardwareIf());
                    bypasser.initializeCommunication(&identifier);
                    (void)unit.facade.getAxisSpecificDeviceByHandle(plcEncoder)->getScaledPositionFeedback();
                    break;
                }
                }
            } catch (const DeviceAPI::DeviceApiException& e) {
                // Refusals the PLC is told of: an axis holds the drive, the drive is enabled.
                if (e.getResultCode() != -34 && e.getResultCode() != -36) {
                    // Counted here and judged once by the main thread. An exception of another
                    // type is not caught and would end the whole program, because it would leave
                    // the thread's function.
                    ++problems;
                }
            }
        }
    };
    std::thread plcA([&] { plcTask(5); });
    std::thread plcB([&] { plcTask(17); });
    plcA.join();
    plcB.join();
    // Lets the layer cycle on after the last PLC call. If the count reads 500, the wait ends at
    // 503: cycle 501 may already have been under way, but 502 and 503 ran wholly without the PLC
    // tasks. The wait has to come before stop is set, or the count might never get there.
    const unsigned int reached = cycles.load() + 3;
    while (cycles.load() < reached) {
        std::this_thread::yield();
    }
    stop = true;
    // Joined before the aspects are inspected and before unit, which the task uses, is destroyed.
    // Destroying a thread that is still joinable would terminate the program.
    motionTask.join();

    EXPECT_EQ(problems.load(), 0u);
    for (const std::uint32_t handle : driveHandles) {
        // With all threads joined nobody has a reason to hold the lock any more, so a lock found
        // held was left behind by a call that did not give it back.
        EXPECT_FALSE(unit.driveAspect(handle).isCyclicDataLockHeld());
        EXPECT_EQ(unit.driveAspect(handle).nestedLockAttempts.load(), 0u);
    }
    // In this test the event encoder is set up nowhere but in the last case of the PLC tasks, so
    // this also shows that the case was reached and that repeating it under the running cycle left
    // the encoder configured.
    EXPECT_TRUE(unit.facade.getEncoderByHandle(plcEncoder)->getEncoderHardwareIf()->isConfigured());
}

} // namespace
