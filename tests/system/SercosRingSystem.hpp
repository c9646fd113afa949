#pragma once

// The module as the system assembly builds it (the default builders: the real Sercos
// aspects), on a simulated ring whose cycle the master drives, with the PLC task trigger
// "AFTER_RTP" declared. The test plays the PLC and the Sercos hard-master component: it
// starts the phase state machine task, asks for phases and calls the device facade and the
// kernel facade as their function wrappers do, while the motion task runs in real time.

#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "RTMotionProcess/FacadeController.hpp"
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
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Fault.hpp"
#include "SercosSim/Ring.hpp"
#include "SercosSim/Topology.hpp"
#include "common/RingTime.hpp"
#include "system/RingPace.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace SystemTest {

using PlcState = RefValueChain::Axis::PlcOpen::State;
using Phase = Sercos::Master::PhaseNumerical;

// The waits of common/RingTime.hpp.
using TestCommon::ringCyclesIn;
using TestCommon::waitFor;
using TestCommon::waitForRingCycles;
using TestCommon::waitInRingTime;

// A call of the kernel as a PLC task makes it through the function wrappers: under the lock
// the motion task holds while it calculates, so that what the test reads of an axis or a job
// is never half written by a cycle running in real time beside it. The result is a copy,
// taken before the lock is given back.
template <typename Call>
auto asPlcTask(RefValueChain::RefValueChainFacadeIf& kernel, Call&& call)
{
    const RefValueChain::RefValueChainFacadeIf::PlcCall lock(kernel);
    return std::forward<Call>(call)();
}

// A ring line per drive, at topological address and Sercos address 1 to count.
inline std::string driveLines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "drive address=" + std::to_string(i) + "\n";
    }
    return text;
}

// The slave's service channel held busy from the next ring cycle on, for that many cycles (0:
// until the fault is cleared), and in force once this returns: the slave holds a cycle's faults
// from the cycle that brings them, and one whose channel opens in no cycle answers a request
// started before that cycle at once.
inline void holdServiceChannelBusy(SercosSim::Ring& ring, std::size_t slave, std::uint32_t cycles)
{
    SercosSim::Fault busy;
    busy.kind = SercosSim::FaultKind::serviceChannelBusy;
    busy.cycles = cycles;
    // Its first cycle counted under the ring's lock: a cycle may run between a read of the count
    // and the injection.
    const std::uint64_t from = ring.injectFaultFromNextCycle(slave, busy);
    (void)waitForRingCycles(ring, [&] { return ring.cycle() >= from; }, 100);
}

// A slave's parameter as the ring holds it, read under the ring's lock; -1 where the slave has none.
inline std::int64_t ringParameterValue(SercosSim::Ring& ring, std::size_t slave, const Sercos::IDN& idn)
{
    SercosSim::Ring::Lock held = ring.lock();
    const auto* const parameter = ring.slave(slave).parameters().find(idn);
    return parameter == nullptr ? std::int64_t{-1} : parameter->asInteger();
}

class SercosRingSystem {
public:
    // The ring line of the tests that step nothing themselves: 1 ms cycles, master-driven.
    static constexpr const char* DefaultRingLine = "ring cycle=1ms clock=master";

    // slaveLines: the topology's slave lines, after the ring line.
    explicit SercosRingSystem(const std::string& slaveLines,
                              const FacadeController::Builders& builders = FacadeController::defaultBuilders(),
                              const std::string& ringLine = DefaultRingLine)
    {
        std::istringstream text(ringLine + "\n" + slaveLines);
        ring_ = &Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parse(text));
        plc_.addTask("AFTER_RTP");
        Cds::CoDeSysFacade::plcComponentInterface.store(&plc_);
        module_ = std::make_unique<FacadeController>(builders);
    }
    // The bus goes down to NRT first, as before the runtime unloads the module: the
    // devices' cyclic connections may only be taken apart below CP2.
    ~SercosRingSystem()
    {
        if (module_ != nullptr && module_->getSercosMasterFacade()->getActualPhase() >= Phase::Cp2) {
            (void)reach(Phase::Nrt, std::chrono::seconds(20));
        }
        module_.reset();
        Cds::CoDeSysFacade::plcComponentInterface.store(nullptr);
    }
    SercosRingSystem(const SercosRingSystem&) = delete;
    SercosRingSystem& operator=(const SercosRingSystem&) = delete;

    // As the runtime unloads the module, whatever the bus is doing at the time.
    void unload() { module_.reset(); }

    SercosSim::Ring& ring() { return *ring_; }
    FacadeController& module() { return *module_; }
    Sercos::Master::SercosMasterFacadeIf& master() { return *module_->getSercosMasterFacade(); }
    DeviceAPI::DeviceFacadeIf& devices() { return *module_->getDeviceFacade(); }
    RefValueChain::RefValueChainFacadeIf& kernel() { return *module_->getRefValueChainFacade(); }
    RTMotionProcess::RealTimeMotionEventManager& cycleEvents() { return *module_->getRealTimeMotionEventManager(); }

    // As the Sercos hard-master component starts: the state machine task, then NRT.
    bool start()
    {
        master().startStateMachineTask();
        master().setDesiredPhase(Phase::Nrt);
        return reach(Phase::Nrt);
    }

    // The bus asked for that phase and waited for, within that much of the ring's time (see
    // waitInRingTime). A bus asked up that goes into its error phase ends the wait at once;
    // where the host starved the ring meanwhile (see RingPace: a slave's answer the master
    // timed out by the clock while the ring ran a fraction of its cycles) the bus is taken
    // down to NRT and asked again, twice at most. A failure at the ring's pace is not tried
    // again. failedAttempts() tells what the last call met.
    bool reach(Phase::Type phase, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return reachWithinRingCycles(phase, ringCyclesIn(*ring_, timeout));
    }

    // As reach, within that many ring cycles.
    bool reachWithinRingCycles(Phase::Type phase, std::uint64_t cycles)
    {
        return ask(phase, cycles, [&] { return master().getActualPhase() == phase; }, {}) &&
               (phase != Phase::Cp4 ||
                waitForRingCycles([&] { return master().isBusCommunicationInOperational(); }, 10000));
    }
    // As reach, the wait done once `there` holds on the way (a step of the phase-up that a
    // test looks for); each phase asked for through `request` where one is given (a PLC's
    // external, say).
    bool reachUntil(Phase::Type phase, std::chrono::milliseconds timeout, const std::function<bool()>& there,
                    const std::function<void(Phase::Type)>& request = {})
    {
        return ask(phase, ringCyclesIn(*ring_, timeout), there, request);
    }
    // The attempts of the last reach that did not reach their phase, in order.
    struct FailedAttempt {
        // In the error phase; otherwise the time was up.
        bool errorPhase = false;
        // The host starved the ring meanwhile.
        bool starved = false;
        // The ring's slowest second (RingPace::slowest).
        std::string pace;
    };
    const std::vector<FailedAttempt>& failedAttempts() const { return failedAttempts_; }
    // The failed attempts as text, for a test's failure message.
    std::string reachNote() const
    {
        std::string note;
        for (std::size_t i = 0; i < failedAttempts_.size(); ++i) {
            const FailedAttempt& attempt = failedAttempts_[i];
            note += (i == 0 ? "attempt " : "; attempt ") + std::to_string(i + 1) +
                    (attempt.errorPhase ? " ended in the error phase" : " timed out") +
                    (attempt.pace.empty() ? std::string() : ", " + attempt.pace);
        }
        return note;
    }

    // See the free functions of the same names.
    bool waitForRingCycles(const std::function<bool()>& done, std::uint64_t cycles)
    {
        return SystemTest::waitForRingCycles(*ring_, done, cycles);
    }
    bool waitInRingTime(const std::function<bool()>& done, std::chrono::milliseconds time)
    {
        return SystemTest::waitInRingTime(*ring_, done, time);
    }
    // Lets the ring run for that much of its time (the motion task's time for what runs
    // meanwhile, a job under way), however long a loaded host takes to run its cycles.
    void runFor(std::chrono::milliseconds time) { (void)waitInRingTime([] { return false; }, time); }

    // Kernel calls as a PLC task makes them, with the motion task running (see asPlcTask).
    template <typename Call>
    auto asPlc(Call&& call)
    {
        return asPlcTask(kernel(), std::forward<Call>(call));
    }
    PlcState::Type stateOf(const RefValueChain::AxisIf& axis)
    {
        return asPlc([&axis] { return axis.getCurrentStateEnum(); });
    }
    double positionOf(const RefValueChain::AxisIf& axis)
    {
        return asPlc([&axis] { return axis.getCurrentPosition(); });
    }
    RefValueChain::JobState::Type stateOf(const RefValueChain::MotionJobIf& job)
    {
        return asPlc([&job] { return job.getState(); });
    }

    // A drive for the slave at that topological address with its velocity and torque commands
    // mapped, that many increments and units a revolution, made as the PLC makes it below CP2;
    // its handle.
    std::uint32_t createDriveForEveryMode(std::uint32_t address, double incrementsPerRevolution,
                                          double unitsPerRevolution)
    {
        DeviceAPI::DeviceFacadeIf& made = devices();
        const std::uint32_t handle = made.createBusDriveAndReturnHandle();
        made.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(address));
        made.getDriveByHandle(handle)->mapCyclicDataForCSV(Sercos::IDN::SetVel.getIdnNumber());
        made.getDriveByHandle(handle)->mapCyclicDataForCST(Sercos::IDN::SetTorque.getIdnNumber());
        const auto motion = made.getMotionAspectByHandle(handle);
        motion->setIncrementResolution(incrementsPerRevolution);
        motion->setPositionResolution(unitsPerRevolution);
        return handle;
    }

    // An axis on the device of that handle.
    RefValueChain::AxisIf& createAxisOn(std::uint32_t deviceHandle)
    {
        return *asPlc([&] {
            RefValueChain::AxisIf* const axis = kernel().createAxis(RefValueChain::Axes::CoordinateAxis);
            axis->connectDevice(devices().getAxisSpecificDeviceByHandle(deviceHandle).get(), deviceHandle);
            return axis;
        });
    }

    // The axis on that drive powered as the PLC powers it in CP4, the drive's stall torque read
    // first (a torque command is scaled with it), and homed at 0 once it stands, within 20 s of
    // ring time. False when it does not come to Standstill.
    bool powerAndHome(std::uint32_t driveHandle, RefValueChain::AxisIf& axis)
    {
        devices().getDriveByHandle(driveHandle)->readContinuousStallTorque(
            Sercos::IDN::ContinuousStallCurrent.getIdnNumber());
        asPlc([&] { axis.setPowerState(true); });
        if (!waitInRingTime([&] { return stateOf(axis) == PlcState::Standstill; }, std::chrono::seconds(20))) {
            return false;
        }
        asPlc([&] { axis.setHomed(0.0); });
        return true;
    }

    RefValueChain::MotionJobIf* startAbsolute(RefValueChain::AxisIf& axis, double target, double velocity)
    {
        RefValueChain::PositioningParameters& record = records_.emplace_back();
        record.setParameters(
            RefValueChain::TargetPositionDescription(false, target),
            RefValueChain::MotionAlgorithmMovementParameters(0, velocity, 10 * velocity, 10 * velocity, 100 * velocity),
            RefValueChain::MovementDirection::Positive);
        RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &record);
        return asPlc([&] {
            RefValueChain::MotionJobIf* const job = kernel().createMotionJob(parameter);
            axis.startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            return job;
        });
    }

    Runtime::CmpPlc& plc() { return plc_; }

private:
    // The bus asked for that phase until `there` holds; see reach.
    bool ask(Phase::Type phase, std::uint64_t cycles, const std::function<bool()>& there,
             const std::function<void(Phase::Type)>& request)
    {
        constexpr std::size_t Attempts = 3;
        const auto askFor = [&](Phase::Type wanted) {
            if (request) {
                request(wanted);
            } else {
                master().setDesiredPhase(wanted);
            }
        };
        failedAttempts_.clear();
        for (;;) {
            const bool fromError = master().getActualPhase() == Phase::Error;
            askFor(phase);
            RingPace pace(*ring_);
            // Asked down, the master leaves an error phase by itself.
            const auto failed = [&] {
                return !fromError && phase >= Phase::Cp0 && master().getActualPhase() == Phase::Error;
            };
            bool arrived = false;
            (void)waitForRingCycles(
                [&] {
                    pace.sample();
                    arrived = there();
                    return arrived || failed();
                },
                cycles);
            if (arrived) {
                return true;
            }
            failedAttempts_.push_back(FailedAttempt{failed(), pace.starved(), pace.slowest()});
            if (!failed() || !pace.starved() || failedAttempts_.size() == Attempts) {
                return false;
            }
            askFor(Phase::Nrt);
            if (!waitInRingTime([&] { return master().getActualPhase() == Phase::Nrt; }, std::chrono::seconds(20))) {
                return false;
            }
        }
    }

    SercosSim::Ring* ring_ = nullptr;
    Runtime::CmpPlc plc_;
    // The records live as long as the module, which sweeps the jobs built from them.
    std::deque<RefValueChain::PositioningParameters> records_;
    std::unique_ptr<FacadeController> module_;
    std::vector<FailedAttempt> failedAttempts_;
};

} // namespace SystemTest
