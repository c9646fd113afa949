/*
 * Wires the simulated ring, motion kernel, cycle interrupt, motion cycle and device layer into one
 * object whose axes are already moving when its constructor returns. The parts reach each other
 * through master_, which is filled step by step, and through pointers handed over once both ends
 * exist. From then on a call of processCyclicData on the motion cycle advances the axes. Start-up
 * runs on the same call, repeated until the axes report the expected state, and throws if they do
 * not get there in time. The destructor undoes the links before the objects they point to go away.
 */
#pragma once

// The motion cycle as the system assembly builds it, for the benchmarks: N coordinate
// axes of the motion kernel, each on a bus drive of the device layer (the real factory,
// manager and facade over fake drive bus aspects), the hardware manager over a simulated
// (master-driven) ring at the given cycle time, the cycle interrupt, the PLC task trigger
// with "AFTER_RTP" declared, economic mode off. The constructor cycles the axes into long
// positioning moves; they stay in motion for hours of cycles.

#include "Cds/CdsEventManagerIf.hpp"
#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceFacade.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/DeviceManager.hpp"
#include "MotionBus/ControllerInternalBus.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/MotionCycle.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Sercos/Master/SercosInterrupt.hpp"
#include "SercosHw/SercosHWManagerFacade.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Bench {

// Event manager for the kernel and the device factory that drops what is posted. Creating an event
// still yields a non-null handle, so a caller testing for null sees success.
class NoRuntimeEvents : public Cds::CdsEventManagerIf {
public:
    void IEventClose(void* /*hEvent*/) override {}
    void* IEventCreate(unsigned int /*eventId*/, unsigned int /*cmpId*/) override { return &handle_; }
    void IEventDelete(void* /*hEvent*/) override {}
    void IEventPost(void* /*hEvent*/, unsigned int /*eventId*/, unsigned int /*cmpId*/, unsigned short /*paramId*/,
                    void* /*pParameter*/) override
    {
    }

private:
    // Its address serves as the handle of all events; the value is not used.
    int handle_ = 0;
};

// Keep one instance at a time: the ring, the hardware manager and the PLC component pointer are
// process-wide, and destroying one assembly clears that pointer for another as well.
class MotionCycleAssembly {
public:
    using PlcState = RefValueChain::Axis::PlcOpen::State;

    MotionCycleAssembly(int axes, std::uint32_t cycleTimeNs)
    {
        SercosSim::Topology topology = SercosSim::Topology::defaultTopology();
        topology.clock = SercosSim::ClockMode::masterDriven;
        topology.cycleTimeNs = cycleTimeNs;
        // The ring has to be in place before the master is created and its hardware initialised on
        // it.
        Sercos::Master::CoSeMa::testing::installRing(topology);
        auto& hardwareManager = Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance();
        hardware_.reset(hardwareManager.createMaster());
        coSeMa_ = hardwareManager.getCoSeMaFacade();
        coSeMa_->initializeHardware();

        kernel_.reset(RefValueChain::RefValueChainFacade::createInstance(os_, events_, ids_));
        kernel_->initStep2(&bus_, &bus_);
        master_.hardware = coSeMa_;
        master_.kernel = kernel_.get();
        master_.economic = false;
        interrupt_ = std::make_unique<Sercos::Master::SercosInterrupt>(os_, *coSeMa_);
        interrupt_->attach();
        master_.interrupt = interrupt_.get();
        Runtime::CmpPlc::instance().addTask("AFTER_RTP");
        Cds::CoDeSysFacade::plcComponentInterface.store(&Runtime::CmpPlc::instance());
        cycle_ = std::make_unique<RTMotionProcess::MotionCycle>(master_, realTimeEvents_, plcTrigger_, os_);
        // master_ and the motion cycle refer to each other: the cycle's constructor takes master_,
        // so this pointer can be filled in only afterwards.
        master_.motionCycle = cycle_.get();
        kernel_->setMotionCycle(cycle_.get());
        kernel_->updateCycleTime();

        deviceFactory_ = std::make_unique<DeviceAPI::DeviceFactory>(os_, events_, ids_, aspects_);
        deviceManager_ = std::make_unique<DeviceAPI::DeviceManager>(*deviceFactory_, os_);
        devices_ = std::make_unique<DeviceAPI::DeviceFacade>(master_, os_, deviceManager_.get(), nullptr,
                                                             &parameterList_);
        // The motion cycle is built before the device layer and learns of it here, ahead of the
        // first processCyclicData call.
        cycle_->setDeviceFacade(devices_.get());
        for (int i = 0; i < axes; ++i) {
            const std::uint32_t handle = devices_->createBusDriveAndReturnHandle();
            RefValueChain::AxisIf* const axis = kernel_->createAxis(RefValueChain::Axes::CoordinateAxis);
            axes_.push_back(axis);
            // axes_ and handles_ grow together: index i names an axis and the drive it is
            // connected to below.
            handles_.push_back(handle);
        }
        devices_->adaptWorkingModeForAllDevices();
        devices_->connectPhysicalSlaves();
        // A second loop, because the two calls above act on the complete set of devices. Each axis
        // is connected to its drive before it is powered.
        for (std::size_t i = 0; i < axes_.size(); ++i) {
            axes_[i]->connectDevice(devices_->getAxisSpecificDeviceByHandle(handles_[i]).get(), handles_[i]);
            axes_[i]->setPowerState(true);
        }
        cycleUntil([this] { return allIn(PlcState::Standstill); }, 100, "an axis did not power up");

        // 100 units/s towards 5e6 units: far from the end for hours, and within the drive's
        // 32-bit increments all the way.
        const RefValueChain::MotionAlgorithmMovementParameters limits(0, 100.0, 1000.0, 1000.0, 10000.0);
        for (RefValueChain::AxisIf* const axis : axes_) {
            axis->setHomed(0.0);
            // The job parameter keeps the address of this record. A deque leaves earlier elements
            // where they are when it grows; a vector could move them.
            RefValueChain::PositioningParameters& record = records_.emplace_back();
            // At 100 units/s the 5.0e6 units take 50,000 s, nearly 14 hours.
            record.setParameters(RefValueChain::TargetPositionDescription(false, 5.0e6), limits,
                                 RefValueChain::MovementDirection::Positive);
            RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &record);
            RefValueChain::MotionJobIf* const job = kernel_->createMotionJob(parameter);
            axis->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            jobs_.push_back(job);
        }
        cycleUntil([this] { return allIn(PlcState::DiscreteMotion); }, 100, "an axis did not start its move");
        // The motion time covered depends on cycleTimeNs: 200 cycles of 1,000,000 ns are 0.2 s,
        // 200 of 31,250 ns only 6.25 ms. With jerk 10000 the ramp to 100 units/s takes about 0.2
        // s, so at short cycle times the axes are still accelerating when the constructor returns.
        for (int i = 0; i < 200; ++i) {
            cycle_->processCyclicData(false, false);
        }
        checkMoving();
    }

    ~MotionCycleAssembly()
    {
        Cds::CoDeSysFacade::plcComponentInterface.store(nullptr);
        // The axes hold plain pointers to their devices and belong to the kernel's side, so they
        // let go while both devices_ and kernel_ still exist.
        for (RefValueChain::AxisIf* const axis : axes_) {
            axis->disconnectDevice();
        }
        // Cleared first, so that the cycle is not left with a pointer to the destroyed facade.
        cycle_->setDeviceFacade(nullptr);
        // Users go before what they use: the facade before its manager, the kernel before the
        // motion cycle it was given, the interrupt before the master it was attached on is
        // released. deviceFactory_ and hardware_ follow when the members are destroyed.
        devices_.reset();
        deviceManager_.reset();
        kernel_.reset();
        cycle_.reset();
        interrupt_.reset();
        coSeMa_->releaseMaster();
    }

    // The parts hold addresses of members such as bus_ and master_, so an assembly must stay where
    // it was built. Deleting the copies also rules out moves.
    MotionCycleAssembly(const MotionCycleAssembly&) = delete;
    MotionCycleAssembly& operator=(const MotionCycleAssembly&) = delete;

    RTMotionProcess::MotionCycle& cycle() { return *cycle_; }
    Sercos::Master::SercosInterrupt& interrupt() { return *interrupt_; }
    std::size_t axisCount() const { return axes_.size(); }

    // Every job still executing and every drive following it.
    void checkMoving() const
    {
        for (const RefValueChain::MotionJobIf* const job : jobs_) {
            if (job->getState() != RefValueChain::JobState::executing) {
                throw std::runtime_error("a move is not executing: job state " +
                                         std::to_string(static_cast<unsigned int>(job->getState())));
            }
        }
        // The axes are homed at 0 and move in the positive direction, so a command of 0 or less
        // means that the set-points do not reach the drive.
        for (const Fakes::FakeDriveBusAspect* const drive : aspects_.createdDrives) {
            if (drive->positionCommandNow() <= 0) {
                throw std::runtime_error("a drive is not commanded along the move");
            }
        }
    }

private:
    // True for an empty set: with no axes, both waits of the constructor end after one cycle.
    bool allIn(PlcState::Type state) const
    {
        for (const RefValueChain::AxisIf* const axis : axes_) {
            if (axis->getCurrentStateEnum() != state) {
                return false;
            }
        }
        return true;
    }

    // Tests done after each cycle, not before the first, so at least one cycle runs; throws
    // failure if maxCycles cycles were not enough.
    template <typename Done>
    void cycleUntil(Done done, int maxCycles, const char* failure)
    {
        for (int i = 0; i < maxCycles; ++i) {
            cycle_->processCyclicData(false, false);
            if (done()) {
                return;
            }
        }
        throw std::runtime_error(failure);
    }

    // Declared first because the initialisers of ids_ and parameterList_ use it.
    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    std::unique_ptr<Sercos::Master::CoSeMa::CoSeMaMaster> hardware_;
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* coSeMa_ = nullptr;
    NoRuntimeEvents events_;
    Util::IdDistributor ids_{os_, 1, 1000};
    MotionBus::ControllerInternalBus bus_;
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> kernel_;
    Fakes::FakeSercosMasterFacade master_;
    std::unique_ptr<Sercos::Master::SercosInterrupt> interrupt_;
    RTMotionProcess::RealTimeMotionEventManager realTimeEvents_;
    Cds::CoDeSysFacade plcTrigger_;
    std::unique_ptr<RTMotionProcess::MotionCycle> cycle_;
    Fakes::FakeBusAspectFactory aspects_;
    DeviceAPI::BusParameterList parameterList_{os_};
    std::unique_ptr<DeviceAPI::DeviceFactory> deviceFactory_;
    std::unique_ptr<DeviceAPI::DeviceManager> deviceManager_;
    std::unique_ptr<DeviceAPI::DeviceFacade> devices_;
    std::vector<RefValueChain::AxisIf*> axes_;
    std::vector<std::uint32_t> handles_;
    std::deque<RefValueChain::PositioningParameters> records_;
    std::vector<RefValueChain::MotionJobIf*> jobs_;
};

} // namespace Bench
