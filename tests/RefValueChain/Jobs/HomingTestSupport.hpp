#pragma once

// The motion kernel as the system assembly builds it, with coordinate axes on their
// virtual drive or on a scripted bus drive, cycled as the motion task cycles it (the
// drive's plant first, as the device layer's update walk), and the homing records as the
// PLC binding builds them.

#include "RefValueChain/Algorithms/ControllerBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/IdDistributor.hpp"
#include "common/AllocationCounter.hpp"
#include "fakes/FakeBus.hpp"
#include "fakes/FakeCdsEventManager.hpp"
#include "fakes/FakeMotionCycle.hpp"
#include "fakes/ScriptedBusDrive.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace HomingTest {

using RefValueChain::AxisIf;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using PlcState = RefValueChain::Axis::PlcOpen::State;

// A torque homing towards a block ahead (at 5 in the tests, 1000 increments per unit), from
// 0, positive, with a torque of at most 1 Nm.
inline RefValueChain::HomingTorqueMovementParameters torqueMovementTowardsABlock()
{
    RefValueChain::HomingTorqueMovementParameters m;
    m.maxTravelDistance = 100.0;
    m.minTravelDistance = 1.0;
    m.minTravelDistanceTolerance = 10;
    m.overspeedTolerance = 50;
    m.offsetDistance = 0.5;
    m.velocity = 10.0;
    m.acceleration = 1000.0;
    m.deceleration = 1000.0;
    m.jerk = 0.0;
    m.direction = RefValueChain::MovementDirection::Positive;
    m.maxTorque = 1.0;
    m.blockDetectionTime = 10;
    m.detectionVelocityThreshold = 1.0;
    m.standstillTolerance = 50;
    return m;
}

class HomingKernel {
public:
    explicit HomingKernel(std::uint32_t cycleTimeNs = 1000000)
        : facadeIf_(RefValueChain::RefValueChainFacade::createInstance(os_, events_, ids_)),
          facade(dynamic_cast<RefValueChain::RefValueChainFacade&>(*facadeIf_))
    {
        motionCycle_.cycleTimeNs = cycleTimeNs;
        cycleTime = static_cast<double>(cycleTimeNs) / 1e9;
        facade.setMotionCycle(&motionCycle_);
        facade.updateCycleTime();
        facade.initStep2(&bus, &bus);
    }

    // One motion cycle; allocations in it are counted.
    void cycle()
    {
        TestSupport::AllocationCounter counter;
        for (Fakes::ScriptedBusDrive* drive : drives_) {
            drive->step();
        }
        facade.performCyclicCalculation(cycleTime, ++cycleNumber);
        facade.deleteMotionJobsMarkedForDeletion();
        allocations += counter.count();
    }

    // The number of cycles until done() held, -1 when it did not within maxCycles.
    int cycleUntil(const std::function<bool()>& done, int maxCycles)
    {
        for (int i = 1; i <= maxCycles; ++i) {
            cycle();
            if (done()) {
                return i;
            }
        }
        return -1;
    }
    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            cycle();
        }
    }

    // A powered coordinate axis in Standstill, on its virtual drive or on the given drive.
    AxisIf& createAxis(Fakes::ScriptedBusDrive* drive = nullptr)
    {
        AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        if (drive != nullptr) {
            drive->cycleTime = cycleTime;
            drives_.push_back(drive);
            axis.connectDevice(drive, static_cast<unsigned int>(drives_.size()));
        }
        axis.setPowerState(true);
        cycleUntil([&axis] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 10);
        return axis;
    }

    // The device layer deletes the drive: its axis is told, and the drive is stepped no more.
    // Deleting it is the caller's.
    void deleteDrive(Fakes::ScriptedBusDrive& drive)
    {
        drive.announceDeletion();
        drives_.erase(std::remove(drives_.begin(), drives_.end(), &drive), drives_.end());
    }

    MotionJobIf* createJob(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters* record)
    {
        RefValueChain::MotionJobParameter parameter(type, record);
        return facade.createMotionJob(parameter);
    }

    RefValueChain::ControllerBasedHomingParameters&
    controllerRecord(AxisIf& axis, double home, const RefValueChain::HomingMovementParameters& movement,
                     RefValueChain::HomingMode::Type mode)
    {
        return build(controllerRecords_, [&](void* memory) {
            return RefValueChain::ControllerBasedHomingParameters::createInstance(memory, &axis, home, movement, mode);
        });
    }
    RefValueChain::DriveBasedHomingParameters& driveRecord(AxisIf& axis, double home)
    {
        return build(driveRecords_, [&](void* memory) {
            return RefValueChain::DriveBasedHomingParameters::createInstance(memory, &axis, home);
        });
    }
    RefValueChain::HomingTorqueParameters& torqueRecord(AxisIf& axis, double home,
                                                         const RefValueChain::HomingTorqueMovementParameters& movement)
    {
        return build(torqueRecords_, [&](void* memory) {
            return RefValueChain::HomingTorqueParameters::createInstance(memory, &axis, home, movement);
        });
    }
    MotionJobIf* createAbsoluteJob(double target)
    {
        RefValueChain::PositioningParameters& record = positioningRecords_.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(false, target),
                             RefValueChain::MotionAlgorithmMovementParameters(1, 50.0, 500.0, 500.0, 0.0),
                             RefValueChain::MovementDirection::Positive);
        return createJob(MotionJobType::Absolute, &record);
    }
    MotionJobIf* createStopJob(MotionJobType::Type type)
    {
        const RefValueChain::ChangeVelocityParameters& record =
            rampRecords_.emplace_back(0.0, 1000.0, 1000.0, 0.0, RefValueChain::OperationMode::Position);
        return createJob(type, &record);
    }

    Fakes::FakeBus bus;
    double cycleTime = 0.001;
    std::uint32_t cycleNumber = 0;
    std::size_t allocations = 0;

private:
    template <typename Record>
    struct Storage {
        alignas(Record) unsigned char bytes[sizeof(Record)];
        Record* record = nullptr;
        ~Storage()
        {
            if (record != nullptr) {
                record->~Record();
            }
        }
    };
    // A record as the PLC binding builds it in its memory; a refused one leaves nothing.
    template <typename Record, typename Make>
    static Record& build(std::deque<Storage<Record>>& store, Make make)
    {
        Storage<Record>& storage = store.emplace_back();
        try {
            storage.record = make(storage.bytes);
        } catch (...) {
            store.pop_back();
            throw;
        }
        return *storage.record;
    }

    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> events_;
    Util::IdDistributor ids_{os_, 1, 1000};
    Fakes::FakeMotionCycle motionCycle_;
    std::deque<Fakes::ScriptedBusDrive*> drives_;
    // Records outlive the kernel, whose jobs refer to them: declared before it.
    std::deque<Storage<RefValueChain::ControllerBasedHomingParameters>> controllerRecords_;
    std::deque<Storage<RefValueChain::DriveBasedHomingParameters>> driveRecords_;
    std::deque<Storage<RefValueChain::HomingTorqueParameters>> torqueRecords_;
    std::deque<RefValueChain::PositioningParameters> positioningRecords_;
    std::deque<RefValueChain::ChangeVelocityParameters> rampRecords_;
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> facadeIf_;

public:
    RefValueChain::RefValueChainFacade& facade;
};

} // namespace HomingTest
