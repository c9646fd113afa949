/*
 * Builds the phase state machine with the parts it needs and lets a test drive it step by step
 * without a task. Rig wires fakes into a master facade, registers recorders for the phase events
 * and then creates the machine; goTo() and step() move it, and tests set failures or read results
 * directly on the public members. The hardware manager is the rig's own fake unless another one is
 * passed in, such as that of a simulated ring. Much of the wiring is by plain pointers and
 * references between members, so the order of construction and destruction matters.
 */
#pragma once

// The phase state machine over fakes: the hardware manager of the phase steps, the master
// facade with a slave container and a state LED, the service channels, the device facade,
// the phase events recorded in their order.

#include "DeviceAPI/IPlcPlatformWrapper.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/Master/SercosMasterFactoryIf.hpp"
#include "Sercos/Master/SercosMasterStateMachine.hpp"
#include "Sercos/Master/SercosStateLed.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "fakes/FakeConnectionManager.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakePhaseHardware.hpp"
#include "fakes/FakePhysicalSlaveContainer.hpp"
#include "fakes/FakeSercosInterrupt.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "fakes/FakeServiceChannelFacadeManager.hpp"

#include <gmock/gmock.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace PhaseControlTest {

// The motion task's cycle-time supervision, counted.
class CountingMotionTask : public RTMotionProcess::MotionTaskIf {
public:
    // The measured values are fixed at zero; only the reset and the switching of the logger leave
    // a trace that a test can read.
    double getMotionCycleTaskLoadOfLastCycle() const override { return 0.0; }
    std::int32_t getLowestIdleTimeOnSercosCycleEver() override { return 0; }
    std::int32_t getIdleTimeOnSercosInLastCycle() override { return 0; }
    std::uint32_t getCycleTimeViolationCounter() override { return 0; }
    void resetCycleTimeViolationCounter() override { ++resets; }
    void resetLowestIdleTimeOnSercosRecorded() override {}
    void activateCycleTimeViolationLogger() override { loggerOn = true; }
    void deactivateCycleTimeViolationLogger() override { loggerOn = false; }

    int resets = 0;
    bool loggerOn = false;
};

// A master factory the fake container never asks: the container records the slaves it is
// told to create and builds none.
class UnusedMasterFactory : public Sercos::Master::SercosMasterFactoryIf {
public:
    void createSercosInterupt() override { refuse(); }
    void createStateMachine() override { refuse(); }
    Sercos::Master::SercosDeviceTypePlateIf* createSercosDeviceTypePlate(Sercos::Master::ServiceChannelFacadeIf&) override
    {
        // No return statement is needed after this call, because refuse() is marked as not
        // returning. The same holds for the two methods below.
        refuse();
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* createPhysicalSlave(std::uint32_t, Sercos::Master::CoSeMa::CoSeMaFacadeIf&,
                                                                       Sercos::Master::ServiceChannelFacadeIf&,
                                                                       Sercos::Master::SercosMasterFactoryIf&,
                                                                       Sercos::SercosEventManager&) override
    {
        refuse();
    }
    Sercos::Master::ServiceChannelFacadeIf* createServiceChannelFacade(std::uint32_t, Sercos::Master::CoSeMa::CoSeMaFacadeIf*,
                                                                       Os::OsFacadeIf&) override
    {
        refuse();
    }

private:
    // Throws instead of returning null, so an unexpected use of the factory shows up at the call
    // and not later through a null pointer.
    [[noreturn]] static void refuse() { throw Util::Exception("not used by the phase tests"); }
};

// The master facade with the parts the phases use.
class PhaseMaster : public Fakes::FakeSercosMasterFacade {
public:
    // Returns the pointer set by Rig; it is null until then.
    Sercos::Master::SercosPhysicalSlaveContainerIf* getPhysicalSlaveContainer() override { return container; }
    SercosStateLed* getSercosStateLed() override { return led; }
    void createPhysicalDeviceInfoSnapshotInPhase2() override { ++snapshots; }
    Sercos::Master::SercosMasterFactoryIf* getSercosMasterFactory() override { return &factory; }

    Sercos::Master::SercosPhysicalSlaveContainerIf* container = nullptr;
    UnusedMasterFactory factory;
    SercosStateLed* led = nullptr;
    // Counts the requests only; no snapshot is made.
    int snapshots = 0;
};

// Records the show text of every phase event in the order fired.
template <typename E>
class EventRecorder : public Util::EventDispatcher<E>::Listener {
public:
    // Keeps a reference, so the list has to outlive the recorder. Several recorders share one
    // list, which is what preserves the order between different event types.
    explicit EventRecorder(std::vector<std::string>& log) : log_(log) {}
    void onEvent(E& event, Util::EventDispatcher<E>&) override
    {
        // The event is stored as text at once, so nothing refers to it after the call.
        std::ostringstream text;
        event.show(text);
        log_.push_back(text.str());
    }

private:
    std::vector<std::string>& log_;
};

// The complete test bench around one state machine. Tests that need a fresh start, such as those
// looping over several cases, build a new one for each pass.
struct Rig {
    using Phase = Sercos::Master::PhaseNumerical;

    // Over the fake hardware manager, or over the one given (the simulated ring's).
    explicit Rig(Sercos::Master::CoSeMa::CoSeMaFacadeIf* ringHardware = nullptr) : connectionManager(ringHardware)
    {
        // The master gets the hardware passed in, if there is one, and the rig's fake otherwise.
        // With a given one, settings on the hardware member have no effect on the machine.
        master.hardware = ringHardware != nullptr ? ringHardware : &hardware;
        master.connectionManager = &connectionManager;
        master.interrupt = &interrupt;
        master.serviceChannels = &channels;
        master.container = &container;
        master.led = &led;
        master.motionTask = &motionTask;
        // Two wanted devices, matching the two drives of the ring used with this rig.
        ON_CALL(devices, getNumberOfDesiredActivatedBusDevices()).WillByDefault(::testing::Return(2u));
        events.inPhaseNrt.registerForEvent(nrt, 1);
        events.beforePhase0.registerForEvent(before0, 1);
        events.inPhase0.registerForEvent(in0, 1);
        events.preparePhaseUp.registerForEvent(prepare, 1);
        events.inPhase1.registerForEvent(in1, 1);
        events.beforConnect.registerForEvent(beforeConnect, 1);
        events.inPhase2.registerForEvent(in2, 1);
        events.inPhase3.registerForEvent(in3, 1);
        events.inPhase4.registerForEvent(in4, 1);
        // Created after the master has its parts and the recorders are registered, so the machine
        // meets a complete set from its first call on.
        machine = std::make_unique<Sercos::Master::SercosMasterStateMachine>(os(), master, channels, events,
                                                                             platform, &logger);
        machine->setDeviceFacade(&devices);
    }

    ~Rig()
    {
        // Everything registered in the constructor is taken off again here, while dispatchers and
        // recorders both still exist. A recorder added above needs its line here too.
        events.inPhaseNrt.deregisterFromEvent(nrt, 1);
        events.beforePhase0.deregisterFromEvent(before0, 1);
        events.inPhase0.deregisterFromEvent(in0, 1);
        events.preparePhaseUp.deregisterFromEvent(prepare, 1);
        events.inPhase1.deregisterFromEvent(in1, 1);
        events.beforConnect.deregisterFromEvent(beforeConnect, 1);
        events.inPhase2.deregisterFromEvent(in2, 1);
        events.inPhase3.deregisterFromEvent(in3, 1);
        events.inPhase4.deregisterFromEvent(in4, 1);
    }

    static Os::OsFacadeIf& os() { return Os::OsFacade::getOsInterface(); }

    Phase::Type phase() const { return machine->getActualPhase(); }
    void step(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            // One call moves the machine by at most one phase: from CP0, four steps lead to CP4.
            machine->processTransitions();
        }
    }
    // Asks for the phase and steps until the machine stands there (at most 12 steps).
    void goTo(Phase::Type target)
    {
        // The request stays set after the return. If the machine already stands in the target
        // phase, no step is made, and a target that is not reached is not reported, so callers
        // check phase() themselves.
        machine->setDesiredPhase(target);
        for (int i = 0; i < 12 && phase() != target; ++i) {
            step();
        }
    }

    // Stays unused by the machine when other hardware is passed to the constructor.
    Fakes::FakePhaseHardware hardware;
    Fakes::FakeSercosInterrupt interrupt;
    Fakes::FakeServiceChannelFacadeManager channels;
    Fakes::FakePhysicalSlaveContainer container;
    // Receives the hardware passed to the constructor, which is null when the rig works over its
    // own fake.
    Fakes::FakeConnectionManager connectionManager;
    CountingMotionTask motionTask;
    SercosStateLed led;
    PhaseMaster master;
    Sercos::SercosEventManager events;
    DeviceAPI::IPlcPlatformWrapper platform;
    Diagnostic::DiagnosticPublisher publisher;
    Diagnostic::DiagnosticLogger logger{&publisher};
    ::testing::NiceMock<Fakes::FakeDeviceFacade> devices;
    // Has to be declared before the recorders, which are bound to it when they are constructed.
    std::vector<std::string> fired;
    EventRecorder<Sercos::Event_SercosInPhaseNrt> nrt{fired};
    EventRecorder<Sercos::Event_SercosBeforePhase0> before0{fired};
    EventRecorder<Sercos::Event_SercosInPhase0> in0{fired};
    EventRecorder<Sercos::Event_SercosPreparePhaseUp> prepare{fired};
    EventRecorder<Sercos::Event_SercosInPhase1> in1{fired};
    EventRecorder<Sercos::Event_SercosBeforConnect> beforeConnect{fired};
    EventRecorder<Sercos::Event_SercosInPhase2> in2{fired};
    EventRecorder<Sercos::Event_SercosInPhase3> in3{fired};
    EventRecorder<Sercos::Event_SercosInPhase4> in4{fired};
    // The last member and so the first to be destroyed, before the parts it works with.
    std::unique_ptr<Sercos::Master::SercosMasterStateMachine> machine;
};

} // namespace PhaseControlTest
