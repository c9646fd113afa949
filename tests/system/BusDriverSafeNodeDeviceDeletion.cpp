// The bus driver's device with safe nodes deleted while the bus comes up: the station with
// two safe modules and its nodes on the safety logic controller (the shell's safety set-up,
// or a station a PLC program adds to its own controller), and a second PLC task that marks
// the station's device for deletion through the device interface's external while the
// phase control stands at one step of the phase-up: in CP1, in CP2 before or after it binds
// the devices, in CP3. The nodes stay registered with the
// controller until the device's sweep in NRT. Marked before the bus binds it, the device is
// not on the bus again before then and its nodes are left out of the safety configuration;
// marked once bound, it stays on the bus, configured, until then. Either way the phase-up
// ends as the model expects it without the device: at CP4 where nothing else keeps it
// from there.

#include "system/BusDriver.hpp"

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "Sercos/Master/SercosShellFunctions.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "Support/Exception.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace SafeNodeDeviceDeletion {

constexpr std::int32_t NotWritten = 0x7EADBEEF;
// Behind every other listener of the events.
constexpr unsigned short Priority = 65000;

} // namespace SafeNodeDeviceDeletion

const char* PhaseUpStepTask::stepName(Step step)
{
    switch (step) {
    case Step::inCp1:
        return "CP1";
    case Step::inCp2BeforeTheDevicesAreBound:
        return "CP2 before the devices are bound";
    case Step::inCp2WithTheDevicesBound:
        return "CP2 with the devices bound";
    case Step::inCp3:
        return "CP3";
    }
    return "?";
}

void PhaseUpStepTask::registerWith(Sercos::SercosEventManager& events)
{
    using SafeNodeDeviceDeletion::Priority;
    events.inPhase1.registerForEvent(*this, Priority);
    events.beforConnect.registerForEvent(*this, Priority);
    events.inPhase2.registerForEvent(*this, Priority);
    events.inPhase3.registerForEvent(*this, Priority);
}

void PhaseUpStepTask::arm(Step step, std::function<void()> call)
{
    const std::lock_guard lock(lock_);
    armed_ = step;
    call_ = std::move(call);
    ran_ = false;
}

bool PhaseUpStepTask::disarm()
{
    std::unique_lock lock(lock_);
    armed_.reset();
    done_.wait(lock, [&] { return !running_; });
    call_ = nullptr;
    return ran_;
}

void PhaseUpStepTask::onEvent(Sercos::Event_SercosInPhase1&, Util::EventDispatcher<Sercos::Event_SercosInPhase1>&)
{
    reached(Step::inCp1);
}

void PhaseUpStepTask::onEvent(Sercos::Event_SercosBeforConnect&,
                              Util::EventDispatcher<Sercos::Event_SercosBeforConnect>&)
{
    reached(Step::inCp2BeforeTheDevicesAreBound);
}

void PhaseUpStepTask::onEvent(Sercos::Event_SercosInPhase2&, Util::EventDispatcher<Sercos::Event_SercosInPhase2>&)
{
    reached(Step::inCp2WithTheDevicesBound);
}

void PhaseUpStepTask::onEvent(Sercos::Event_SercosInPhase3&, Util::EventDispatcher<Sercos::Event_SercosInPhase3>&)
{
    reached(Step::inCp3);
}

// On the phase control's task, which waits here until the second task is done.
void PhaseUpStepTask::reached(Step step)
{
    std::function<void()> call;
    {
        const std::lock_guard lock(lock_);
        if (armed_ != step || ran_) {
            return;
        }
        ran_ = true;
        running_ = true;
        call = call_;
    }
    std::thread secondTask(call);
    secondTask.join();
    {
        const std::lock_guard lock(lock_);
        running_ = false;
    }
    done_.notify_all();
}

std::uint32_t BusDriver::safetySetUpStation() const
{
    for (const auto& [handle, device] : devices_) {
        if (device.safetySetUp && !device.unpredictable && device.kind == Kind::busDevice) {
            return handle;
        }
    }
    return 0;
}

std::uint32_t BusDriver::stationWithSafeNodes()
{
    using SafeNodeDeviceDeletion::NotWritten;
    if (!safetySeed_) {
        remember("no safe modules on this ring");
        return 0;
    }
    if (!downToNrt()) {
        return 0;
    }
    if (const std::uint32_t station = safetySetUpStation(); station != 0) {
        return station;
    }
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t controller = devices.getSafeLogicDeviceHandle();
    if (devices_.size() + (controller == 0 ? 2 : 1) > MaximumDevices) {
        remember("no room for a device with safe nodes");
        return 0;
    }
    if (controller == 0) {
        ::testing::internal::CaptureStdout();
        addSafeNodeToSlave();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        remember("shell addSafeNodeToSlave: " + printed);
        const bool added = printed.find("SafeNodes and SLC added") != std::string::npos;
        discoverShellDevices(added);
        if (!added || safetySetUpStation() == 0) {
            failure("the shell's safety set-up failed in NRT without a controller: " + printed);
            return 0;
        }
        return safetySetUpStation();
    }
    const Device* const model = modelOf(controller);
    if (model == nullptr || model->unpredictable) {
        remember("the controller " + std::to_string(controller) + " is not the driver's to predict");
        return 0;
    }
    // The station's nodes take safety addresses 2 and 3: a station the controller keeps
    // nodes of there (the shell's set-up's, no longer the driver's to predict) holds them.
    for (const std::uint16_t address : {2, 3}) {
        bool registered = true;
        try {
            (void)devices.getSafeLogicDeviceByHandle(controller)->getRegisteredSafeNode(address);
        } catch (const Util::Exception&) {
            registered = false;
        }
        if (registered) {
            remember("the controller " + std::to_string(controller) + " has a node at safety address " +
                     std::to_string(address) + " already");
            return 0;
        }
    }
    // As a PLC program adds the station to its controller: a bus device at the station's
    // address, and a node for each of the station's two safe modules.
    std::uint32_t station = 0;
    if (!plcCall("a bus device for the station's safe modules", PlcResults::Wrapper::device, [&] {
            station = devices.createBusDeviceAndReturnHandle();
            devices.getBusAspectByHandle(station)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        })) {
        failure("no bus device for the station's safe modules in NRT");
        return 0;
    }
    highestHandle_ = station;
    Device& device = devices_[station];
    device.handle = station;
    device.kind = Kind::busDevice;
    device.topological = 1;
    Cds::DeviceApiFunctionWrapper externals(devices, *master_);
    struct Module {
        std::uint8_t index;
        std::uint16_t safetyAddress;
        std::uint16_t outputLength;
    };
    for (const Module module : {Module{4, 2, 15}, Module{5, 3, 11}}) {
        tagfc_addsafenodetoslave_struct node{station, controller, module.index, 1, module.safetyAddress, 13,
                                             module.outputLength, NotWritten};
        externals.addsafenodetoslave(&node);
        remember("  fc_addsafenodetoslave module " + std::to_string(module.index) + " -> " +
                 std::to_string(node.result));
        if (node.result != 0) {
            failure("fc_addsafenodetoslave of module " + std::to_string(module.index) + " answered " +
                    std::to_string(node.result));
            return 0;
        }
    }
    ++actionCounts_["(a station with safe nodes added to the PLC's controller)"];
    return station;
}

void BusDriver::markASafeNodeDeviceDuringAPhaseUp()
{
    using SafeNodeDeviceDeletion::NotWritten;
    using Step = PhaseUpStepTask::Step;
    const std::uint32_t station = stationWithSafeNodes();
    if (station == 0) {
        return;
    }

    // Once the bus has bound the devices the device takes part in the phase-up as it is: a
    // step after that only where the phase-up ends alike without it.
    std::string why;
    const Outcome withTheDevice = expectedPhaseUp(why);
    forget(station);
    const Outcome withoutTheDevice = expectedPhaseUp(why);
    Step step = static_cast<Step>(below(4));
    if (withTheDevice != withoutTheDevice) {
        step = static_cast<Step>(below(2));
    }
    std::atomic<std::int32_t> answer{NotWritten};
    phaseUpStepTask_.arm(step, [this, station, &answer] {
        Cds::DeviceApiFunctionWrapper externals(system_->devices(), *master_);
        tagfc_markfordeletion_struct mark{station, NotWritten};
        externals.markfordeletion(&mark);
        answer = mark.result;
    });
    const std::string what = "device " + std::to_string(station) + " (safe nodes) marked by a second task in " +
                             PhaseUpStepTask::stepName(step);
    remember(what);
    phaseUpFromNrtAndCheck(what.c_str());
    const bool ran = phaseUpStepTask_.disarm();
    remember("  the second task " + (ran ? "answered " + std::to_string(answer.load()) : std::string("did not run")));
    ++actionCounts_[std::string("(device with safe nodes marked in ") + PhaseUpStepTask::stepName(step) +
                    (ran ? ")" : ", not reached)")];
    if (ran) {
        if (answer.load() != 0) {
            failure("the second task's fc_markfordeletion of device " + std::to_string(station) + " answered " +
                    std::to_string(answer.load()));
        }
        return;
    }
    // The phase-up ended before that step: the device is marked now, as the model has it.
    if (!::testing::Test::HasFailure()) {
        plcCall("device " + std::to_string(station) + ": mark for deletion", PlcResults::Wrapper::device,
                [&] { system_->devices().getDeviceByHandle(station)->markForDeletion(); });
    }
}

} // namespace SystemTest
