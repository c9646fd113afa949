// The bus driver's safety calls held inside, at a lock they pass, while the driver, as a
// second PLC task, deletes what the call found and the motion task sweeps it in NRT: a safe
// node's type plate read at CP4 while the node's station or the controller goes with the bus
// down to NRT, or a node added in NRT while its controller goes. The call answers the texts it
// found, as the module read them, or the code of what went before it found it; what it found
// stays until it is done and then goes.

#include "system/BusDriver.hpp"

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "common/CallHeldAtLock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace SafetyCallsHeld {

using Hold = Os::testing::HoldPoint;

constexpr std::int32_t NotWritten = 0x7EADBEEF;
constexpr std::int32_t NodeGone = -8000;
constexpr std::int32_t ControllerGone = DeviceAPI::DeviceApiResult::InvalidSafeDeviceHandle;
// Ring cycles in NRT in which the motion task's sweep runs many times (every second cycle).
constexpr std::uint64_t SweepCycles = 200;

struct Point {
    const char* lock;
    Hold hold;
    // Passes of the lock before the hold.
    unsigned int skip;
    const char* name;
};

struct TypePlate {
    std::int32_t result = NotWritten;
    std::string texts;
};

TypePlate readTypePlate(DeviceAPI::DeviceFacadeIf& devices, Sercos::Master::SercosMasterFacadeIf& master,
                        std::uint32_t controller, std::uint16_t safetyAddress)
{
    Cds::DeviceApiFunctionWrapper externals(devices, master);
    tagfc_getsafenodetypeplate_struct r{controller, safetyAddress, NotWritten, "x", "x", "x"};
    externals.getsafenodetypeplate(&r);
    return TypePlate{r.result, std::string(r.firmwareVersion) + "|" + r.hardwareVersion + "|" + r.vendorDeviceId};
}

} // namespace SafetyCallsHeld

void BusDriver::holdASafetyCallWhileWhatItFoundGoes()
{
    const std::uint32_t station = stationWithSafeNodes();
    if (station == 0) {
        return;
    }
    const std::uint32_t controller = system_->devices().getSafeLogicDeviceHandle();
    const Device* const model = modelOf(controller);
    if (controller == 0 || model == nullptr || model->unpredictable) {
        remember("the station's controller is not the driver's to predict");
        return;
    }
    if (chance(50)) {
        typePlateReadWhileItsNodeOrControllerGoes(station, controller);
    } else {
        nodeAddedWhileItsControllerGoes(station, controller);
    }
}

void BusDriver::markHeldCallsFind(std::uint32_t handle)
{
    Cds::DeviceApiFunctionWrapper externals(system_->devices(), *master_);
    tagfc_markfordeletion_struct mark{handle, SafetyCallsHeld::NotWritten};
    externals.markfordeletion(&mark);
    remember("  device " + std::to_string(handle) + " marked for deletion meanwhile -> " + std::to_string(mark.result));
    if (mark.result != 0) {
        failure("fc_markfordeletion of device " + std::to_string(handle) + " answered " + std::to_string(mark.result));
        return;
    }
    forgetMarked(handle);
}

bool BusDriver::sweptWithinRingCycles(std::uint64_t cycles)
{
    const bool swept = system_->waitForRingCycles(
        [&] { return system_->devices().getNumberOfAllAvailableDevices() == devices_.size(); }, cycles);
    if (swept) {
        sweepPending_ = false;
    }
    return swept;
}

void BusDriver::typePlateReadWhileItsNodeOrControllerGoes(std::uint32_t station, std::uint32_t controller)
{
    using SafetyCallsHeld::ControllerGone;
    using SafetyCallsHeld::Hold;
    using HeldCall = TestSupport::CallHeldAtLock;
    using SafetyCallsHeld::NodeGone;
    using SafetyCallsHeld::Point;
    using SafetyCallsHeld::readTypePlate;
    using SafetyCallsHeld::SweepCycles;
    using SafetyCallsHeld::TypePlate;
    using Phase = Sercos::Master::PhaseNumerical;
    phaseUpFromNrtAndCheck("a safe node's type plate to read");
    if (::testing::Test::HasFailure()) {
        return;
    }
    if (!atCp4WithExpectation_) {
        remember("  not at CP4 as expected: no type plate to read");
        return;
    }
    const std::uint16_t safetyAddress = chance(50) ? 2 : 3;
    const TypePlate found = readTypePlate(system_->devices(), *master_, controller, safetyAddress);
    remember("  fc_getsafenodetypeplate of safety address " + std::to_string(safetyAddress) + " -> " +
             std::to_string(found.result) + " " + found.texts);
    if (found.result != 0 || found.texts.rfind("322|", 0) != 0 || found.texts.find("|47285") == std::string::npos) {
        failure("the safe node's type plate read " + std::to_string(found.result) + " " + found.texts);
        return;
    }

    static const Point points[] = {{"DeviceLock", Hold::beforeTake, 0, "before it finds the controller"},
                                   {"allSafeNodesLock", Hold::beforeTake, 0, "before it finds the node"},
                                   {"allSafeNodesLock", Hold::afterGive, 0, "once it has found the node"}};
    const std::size_t at = below(3);
    const bool controllerGoes = chance(50);
    const std::uint32_t goes = controllerGoes ? controller : station;
    remember(std::string("  read again, held ") + points[at].name + ", while " +
             (controllerGoes ? "the controller" : "the station") + " goes");
    ++actionCounts_[std::string("(type plate read held ") + points[at].name + ", " +
                    (controllerGoes ? "the controller" : "the station") + " going)"];
    TypePlate read;
    HeldCall call(points[at].lock, points[at].hold, points[at].skip,
                  [&] { read = readTypePlate(system_->devices(), *master_, controller, safetyAddress); });
    if (!call.held()) {
        failure("the type plate read did not come to its hold");
        return;
    }
    markHeldCallsFind(goes);
    master_->setDesiredPhase(Phase::Nrt);
    if (!waitForPhase(Phase::Nrt, std::chrono::seconds(20))) {
        failure("the bus did not come down to NRT from phase " + std::to_string(phase()));
        return;
    }
    // What the call holds stays: the controller, once it found it.
    const bool held = controllerGoes && at > 0;
    const bool swept = sweptWithinRingCycles(SweepCycles);
    if (held && swept) {
        failure("the controller was swept while the type plate read held it");
    }
    call.goOn();
    remember("  the held read answered " + std::to_string(read.result) + " " + read.texts);
    // Deleted before the call found it: the code, no texts (a controller marked is refused
    // by its look-up, a node is there until its device's sweep); found, the texts as read
    // before.
    const std::int32_t expected = controllerGoes ? (at == 0 ? ControllerGone : 0) : (swept && at < 2 ? NodeGone : 0);
    if (read.result != expected) {
        failure("the held type plate read answered " + std::to_string(read.result) + " instead of " +
                std::to_string(expected));
    } else if (read.texts != (expected == 0 ? found.texts : "||")) {
        failure("the held type plate read gave the texts " + read.texts);
    }
    waitForSweep();
}

void BusDriver::nodeAddedWhileItsControllerGoes(std::uint32_t station, std::uint32_t controller)
{
    using SafetyCallsHeld::ControllerGone;
    using SafetyCallsHeld::Hold;
    using HeldCall = TestSupport::CallHeldAtLock;
    using SafetyCallsHeld::Point;
    using SafetyCallsHeld::SweepCycles;
    // Modules 4 and 5 are the station's nodes, at safety addresses 2 and 3; a node this step
    // adds goes with the controller.
    const std::uint8_t module = static_cast<std::uint8_t>(6 + below(10));
    const std::uint16_t safetyAddress = static_cast<std::uint16_t>(4 + below(1021));
    // The call finds the station's device first, then the controller.
    static const Point points[] = {{"DeviceLock", Hold::beforeTake, 1, "before it finds the controller"},
                                   {"localSafeNodeLock", Hold::beforeTake, 0, "before the module index is checked"},
                                   {"allSafeNodesLock", Hold::beforeTake, 0, "before the node registers"},
                                   {"allSafeNodesLock", Hold::afterGive, 0, "once the node has registered"}};
    const std::size_t at = below(4);
    remember("  fc_addsafenodetoslave of module " + std::to_string(module) + " at safety address " +
             std::to_string(safetyAddress) + ", held " + points[at].name + ", while the controller goes");
    ++actionCounts_[std::string("(node added held ") + points[at].name + ", the controller going)"];
    std::int32_t added = SafetyCallsHeld::NotWritten;
    HeldCall call(points[at].lock, points[at].hold, points[at].skip, [&] {
        Cds::DeviceApiFunctionWrapper externals(system_->devices(), *master_);
        tagfc_addsafenodetoslave_struct node{station, controller, module, 1, safetyAddress, 13, 15,
                                             SafetyCallsHeld::NotWritten};
        externals.addsafenodetoslave(&node);
        added = node.result;
    });
    if (!call.held()) {
        failure("the node's addition did not come to its hold");
        return;
    }
    markHeldCallsFind(controller);
    // Held from before the module index is checked, the controller stays; until the node's
    // look-ups of it are done, a controller marked is refused all the same.
    const bool held = at > 0;
    const bool swept = sweptWithinRingCycles(SweepCycles);
    if (held && swept) {
        failure("the controller was swept while the node's addition held it");
    }
    call.goOn();
    remember("  the held addition answered " + std::to_string(added));
    const std::int32_t expected = at < 2 ? ControllerGone : 0;
    if (added != expected) {
        failure("the held addition answered " + std::to_string(added) + " instead of " + std::to_string(expected));
    }
    waitForSweep();
}

} // namespace SystemTest
