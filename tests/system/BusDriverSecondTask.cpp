// The bus driver's second PLC task beyond its reads: the device externals a PLC program
// calls as it polls its devices every cycle, and the faults the bus must recover from
// while it does; and axes put on drives and deleted again while the drives go.

#include "system/BusDriver.hpp"

#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceBuses.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "DeviceAPI/WorkingMode.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "Sercos/Master/SercosShellFunctions.hpp"
#include "SercosSim/Fault.hpp"
#include "Support/Exception.hpp"
#include "common/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace SecondTask {

constexpr std::int32_t NotWritten = 0x7EADBEEF;

const Cds::DeviceExternals::Row* rowNamed(const char* name)
{
    for (const Cds::DeviceExternals::Row& row : Cds::DeviceExternals::MotionDeviceInterfaceRows) {
        if (std::strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// Calls the external through the row its component registers; the result it wrote
// (NotWritten, after a failure, when it wrote none).
template <typename Record>
std::int32_t callRow(Cds::DeviceExternals::Wrappers& wrappers, const char* name, Record& record)
{
    const Cds::DeviceExternals::Row* const row = rowNamed(name);
    if (row == nullptr) {
        ADD_FAILURE() << "no row for " << name;
        return NotWritten;
    }
    record.result = NotWritten;
    row->stub(wrappers, &record);
    return record.result;
}

template <typename Record>
std::int32_t callExternal(Cds::DeviceExternals::Wrappers& wrappers, const char* name, Record& record)
{
    const std::int32_t result = callRow(wrappers, name, record);
    if (result == NotWritten) {
        ADD_FAILURE() << name << " on device " << record.deviceHandle << " did not write its result";
    }
    return result;
}

} // namespace SecondTask

void BusDriver::pollLikeAPlcProgram(std::mt19937& random, const std::vector<std::uint32_t>& handles)
{
    using SecondTask::callExternal;
    Cds::DeviceApiFunctionWrapper deviceWrapper(system_->devices(), system_->master());
    Cds::DriveApiFunctionWrapper driveWrapper(system_->devices(), system_->master());
    Cds::DeviceExternals::Wrappers wrappers{deviceWrapper, driveWrapper};
    const auto pick = [&](std::uint32_t bound) { return bound == 0 ? 0u : static_cast<std::uint32_t>(random() % bound); };

    for (const std::uint32_t handle : handles) {
        tagfc_busdevicegetipaddress_struct address{};
        address.deviceHandle = handle;
        (void)callExternal(wrappers, "fc_busdevicegetipaddress", address);
        tagfc_devicegetcommunicationstate_struct state{};
        state.deviceHandle = handle;
        (void)callExternal(wrappers, "fc_devicegetcommunicationstate", state);
        tagfc_getactualposition_struct position{};
        position.deviceHandle = handle;
        (void)callExternal(wrappers, "fc_getactualposition", position);
        tagfc_busdevicegetidentificationmode_struct mode{};
        mode.deviceHandle = handle;
        (void)callExternal(wrappers, "fc_busdevicegetidentificationmode", mode);
    }

    // The results of its requests, then new ones, a few at a time. As a careless PLC
    // program does, it gives up now and then on a vendor code still pending and never
    // asks for some at all: such a result keeps its place in the slave's request pool for
    // good. Those reads share one buffer that only the motion task writes; a position,
    // which the task may read straight from the cyclic data into its buffer, keeps a
    // buffer of its own until it has ended.
    std::vector<PollRequest> pending;
    for (const PollRequest& request : pollRequests_) {
        tagfc_busdevicereadasyncbuscommunicationresult_struct result{};
        result.deviceHandle = request.handle;
        result.requestId = request.id;
        const std::int32_t code = callExternal(wrappers, "fc_busdevicereadasyncbuscommunicationresult", result);
        const bool stillPending = code == DeviceAPI::DeviceApiResult::RequestPending ||
                                  code == DeviceAPI::DeviceApiResult::RequestStillRunning;
        if (stillPending && (request.buffer < pollBuffers_.size() || pick(3) != 0)) {
            pending.push_back(request);
        }
    }
    pollRequests_ = std::move(pending);
    for (std::size_t buffer = 0; buffer < pollBuffers_.size() && !handles.empty() && pollRequests_.size() < 4;
         ++buffer) {
        if (std::any_of(pollRequests_.begin(), pollRequests_.end(),
                        [&](const PollRequest& request) { return request.buffer == buffer; })) {
            continue;
        }
        const bool position = pick(2) == 0;
        tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct read{};
        read.deviceHandle = handles[pick(static_cast<std::uint32_t>(handles.size()))];
        read.parameterId = (position ? Sercos::IDN::ActPos : Sercos::IDN::VendorCode).getIdnNumber();
        read.element = 7;
        read.buffer = position ? pollBuffers_[buffer].data() : droppedReadsBuffer_.data();
        read.length = 4;
        if (callExternal(wrappers, "fc_busdevicereadasyncdatanoblockwithbusspecificparamid", read) >= 0 &&
            read.requestId != 0 && (position || pick(4) != 0)) {
            pollRequests_.push_back(PollRequest{read.deviceHandle, read.requestId, position ? buffer : pollBuffers_.size()});
        }
        if (pick(2) == 0) {
            break;
        }
    }

    // An entry of the bus parameter list, made and deleted again.
    try {
        DeviceAPI::DeviceFacadeIf& devices = system_->devices();
        const DeviceAPI::BusParameterListHandleType entry = devices.createEntryInBusParameterList();
        devices.registerBusSpecificParameterId(entry, DeviceAPI::DeviceBuses::Sercos,
                                               Sercos::IDN::compose('P', 0, 3600 + pick(100), 0, 0).getIdnNumber());
        devices.deleteEntryInBusParameterList(entry);
    } catch (const Util::Exception&) {
        // A full list, or one the first task changed meanwhile: the PLC gets the code.
    }

    // Between the first task's steps its model is what the module holds: a device's
    // identification mode written again with the value the first task gave it.
    std::unique_lock step(stepLock_, std::try_to_lock);
    if (!step.owns_lock()) {
        return;
    }
    std::vector<const Device*> configurable;
    for (const auto& [handle, device] : devices_) {
        if (hasBusAspect(device.kind) && !device.unpredictable && !device.safetySetUp) {
            configurable.push_back(&device);
        }
    }
    if (configurable.empty()) {
        return;
    }
    const Device& device = *configurable[pick(static_cast<std::uint32_t>(configurable.size()))];
    tagfc_busdevicesetidentificationmode_struct mode{};
    mode.deviceHandle = device.handle;
    mode.identificationMode = static_cast<std::uint16_t>(device.mode);
    (void)callExternal(wrappers, "fc_busdevicesetidentificationmode", mode);
}

void BusDriver::runFaultRecoveriesBesideAPollingTask(std::uint32_t recoveries)
{
    using Phase = Sercos::Master::PhaseNumerical;
    constexpr std::uint32_t CoordinateAxis = 1;
    if (!system_->start()) {
        failure("the bus did not reach NRT");
        return;
    }
    // A device on every slave, named by its ring position; on a safety seed the station with
    // safe modules and the safety logic controller are the shell's set-up, so that the bus
    // builds and removes the safe cross communication at every phase change.
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    for (std::size_t position = 0; position < slaves_.size(); ++position) {
        if (hasSafeModules(slaves_[position]) || slaves_[position].kind == SercosSim::SlaveKind::slc) {
            continue;
        }
        const Kind kind = slaves_[position].kind == SercosSim::SlaveKind::drive ? Kind::drive : Kind::busDevice;
        std::uint32_t handle = 0;
        const auto address = static_cast<std::uint32_t>(position + 1);
        if (!plcCall("a device on slave " + std::to_string(address), PlcResults::Wrapper::device, [&] {
                handle = kind == Kind::drive ? devices.createBusDriveAndReturnHandle()
                                             : devices.createBusDeviceAndReturnHandle();
                devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(
                    DeviceAPI::TopologicalAddress(address));
            })) {
            failure("no device on slave " + std::to_string(address));
            return;
        }
        highestHandle_ = std::max(highestHandle_, handle);
        Device& device = devices_[handle];
        device.handle = handle;
        device.kind = kind;
        device.topological = address;
        if (kind == Kind::drive) {
            device.mappedAt = {{Sercos::IDN::DriveStatus.getIdnNumber(), 2}, {Sercos::IDN::ActPos.getIdnNumber(), 4}};
            device.mappedMdt = {{Sercos::IDN::DriveControl.getIdnNumber(), 2}, {Sercos::IDN::SetPos.getIdnNumber(), 4}};
            device.atConnection = true;
        }
    }
    if (safetySeed_) {
        ::testing::internal::CaptureStdout();
        addSafeNodeToSlave();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (printed.find("SafeNodes and SLC added") == std::string::npos) {
            failure("the shell's safety set-up failed: " + printed);
            return;
        }
        discoverShellDevices(true);
    }
    // Every drive under an axis, as a PLC program puts it there: the motion task's pass over
    // the axis reads the drive's error in every cycle, also while the phase task, on each
    // way back up, hands the drive its connection again.
    Cds::ZavudeVivuruFunctionWrapper kernel(system_->kernel(), devices, system_->master());
    for (const auto& [handle, device] : devices_) {
        if (device.kind != Kind::drive) {
            continue;
        }
        std::uint32_t axis = 0;
        tagfc_axiscreate_struct create{CoordinateAxis, &axis, SecondTask::NotWritten};
        kernel.axiscreate(&create);
        tagfc_connectdevice_struct connect{axis, handle, SecondTask::NotWritten};
        if (create.result == 0) {
            kernel.connectdevice(&connect);
        }
        if (create.result != 0 || connect.result != 0) {
            failure("no axis on drive " + std::to_string(handle) + ": fc_axiscreate -> " +
                    std::to_string(create.result) + ", fc_connectdevice -> " + std::to_string(connect.result));
            return;
        }
        remember("  an axis on drive " + std::to_string(handle));
    }
    publishHandles();
    std::atomic<bool> stop{false};
    std::thread pollingTask([&] { readerTask(stop); });
    currentAction_ = "the first phase-up";
    phaseUpAndCheck("the first phase-up");
    SercosSim::Ring& ring = system_->ring();
    for (step_ = 1; step_ <= recoveries && atCp4WithExpectation_ && !::testing::Test::HasFailure(); ++step_) {
        const bool silentSlave = step_ % 2 == 1;
        if (silentSlave) {
            currentAction_ = "a silent slave at CP4";
            const auto position = static_cast<std::size_t>(below(static_cast<std::uint32_t>(slaves_.size())));
            SercosSim::Fault fault;
            fault.kind = SercosSim::FaultKind::silent;
            fault.cycles = 0;
            fault.fromCycle = ring.cycle() + 2;
            remember("slave " + std::to_string(position + 1) + " falls silent");
            ring.injectFault(position, fault);
        } else {
            currentAction_ = "a phase request below NRT";
            remember("a phase request below NRT");
            master_->setDesiredPhase(Phase::Init);
        }
        const bool inError = waitForPhase(Phase::Error, std::chrono::seconds(20));
        ring.clearAllFaults();
        if (!inError) {
            failure("the bus did not reach its error phase; it stands in phase " + std::to_string(static_cast<int>(phase())));
            break;
        }
        const std::map<std::uint32_t, std::uint32_t> before = expectedBindings_;
        phaseUpAndCheck("the recovery");
        if (!::testing::Test::HasFailure() && !atCp4WithExpectation_) {
            failure("the bus did not come back to CP4");
        }
        if (!::testing::Test::HasFailure() && bindings() != before) {
            failure("after the recovery the devices are bound to other slaves");
        }
    }
    stop = true;
    pollingTask.join();
    EXPECT_GT(readerCalls_.load(), 0u) << "the polling task polled nothing";
}

void BusDriver::runAxisDeletionsBesideDriveSweeps(std::uint32_t drives)
{
    using SecondTask::NotWritten;
    constexpr std::uint32_t CoordinateAxis = 1;
    if (!system_->start()) {
        failure("the bus did not reach NRT");
        return;
    }
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    std::atomic<std::uint32_t> drive{0};
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> connections{0};
    std::atomic<std::uint32_t> monitorReads{0};
    std::mutex axisTaskLock;
    std::string axisTaskFailure;
    std::thread axisTask([&] {
        Cds::ZavudeVivuruFunctionWrapper kernel(system_->kernel(), devices, system_->master());
        std::mt19937 random(seed_);
        const auto fail = [&](const std::string& what) {
            const std::lock_guard lock(axisTaskLock);
            axisTaskFailure = what;
            stop = true;
        };
        while (!stop.load()) {
            std::uint32_t axis = 0;
            tagfc_axiscreate_struct create{CoordinateAxis, &axis, NotWritten};
            kernel.axiscreate(&create);
            if (create.result != 0) {
                fail("fc_axiscreate -> " + std::to_string(create.result));
                return;
            }
            // The drive may be marked or gone already: the PLC gets the code.
            tagfc_connectdevice_struct connect{axis, drive.load(), NotWritten};
            kernel.connectdevice(&connect);
            if (connect.result == NotWritten) {
                fail("fc_connectdevice wrote no result");
                return;
            }
            if (connect.result == 0) {
                connections.fetch_add(1);
            }
            // A monitor of the axis, read as a PLC program polls it: each read calculates the
            // axis for the cycle and asks it whether its drive's values hold.
            std::uint32_t monitor = 0;
            tagfc_axismovementmonitorcreate_struct createMonitor{&monitor, NotWritten};
            kernel.axismovementmonitorcreate(&createMonitor);
            tagfc_axismovementmonitorconnect_struct connectMonitor{monitor, axis, NotWritten};
            kernel.axismovementmonitorconnect(&connectMonitor);
            if (createMonitor.result != 0 || connectMonitor.result != 0) {
                fail("fc_axismovementmonitorcreate -> " + std::to_string(createMonitor.result) +
                     ", fc_axismovementmonitorconnect -> " + std::to_string(connectMonitor.result));
                return;
            }
            const std::uint32_t polls = 1 + static_cast<std::uint32_t>(random() % 40);
            for (std::uint32_t poll = 0; poll < polls; ++poll) {
                tagfc_axismovementmonitorgetvelocity_struct velocity{monitor, NotWritten, 0.0};
                kernel.axismovementmonitorgetvelocity(&velocity);
                tagfc_axismovementmonitorgetposition_struct position{monitor, NotWritten, 0.0};
                kernel.axismovementmonitorgetposition(&position);
                if (velocity.result != 0 || position.result != 0) {
                    fail("fc_axismovementmonitorgetvelocity -> " + std::to_string(velocity.result) +
                         ", fc_axismovementmonitorgetposition -> " + std::to_string(position.result));
                    return;
                }
                monitorReads.fetch_add(1);
            }
            tagfc_axismovementmonitordeletebyhandle_struct removeMonitor{monitor, NotWritten};
            kernel.axismovementmonitordeletebyhandle(&removeMonitor);
            if (removeMonitor.result != 0) {
                fail("fc_axismovementmonitordeletebyhandle -> " + std::to_string(removeMonitor.result));
                return;
            }
            tagfc_axisdeletebyhandle_struct remove{axis, NotWritten};
            kernel.axisdeletebyhandle(&remove);
            if (remove.result != 0) {
                fail("fc_axisdeletebyhandle -> " + std::to_string(remove.result));
                return;
            }
        }
    });
    for (step_ = 1; step_ <= drives && !stop.load() && !::testing::Test::HasFailure(); ++step_) {
        std::uint32_t handle = 0;
        if (!plcCall("a drive", PlcResults::Wrapper::device, [&] { handle = devices.createBusDriveAndReturnHandle(); })) {
            failure("no drive");
            break;
        }
        drive = handle;
        // Long enough for some axes to come and go on it.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + below(1500)));
        if (!plcCall("drive " + std::to_string(handle) + " marked for deletion", PlcResults::Wrapper::device,
                     [&] { devices.getDeviceByHandle(handle)->markForDeletion(); })) {
            failure("drive " + std::to_string(handle) + " could not be marked");
            break;
        }
        const bool swept = system_->waitInRingTime(
            [&] {
                try {
                    (void)devices.getDeviceByHandle(handle);
                    return false;
                } catch (const DeviceAPI::DeviceApiException_InvalidDeviceHandle&) {
                    return true;
                }
            },
            std::chrono::seconds(5));
        if (!swept) {
            failure("drive " + std::to_string(handle) + " was not deleted in NRT");
        }
    }
    stop = true;
    axisTask.join();
    if (!axisTaskFailure.empty()) {
        failure("the axis task: " + axisTaskFailure);
    }
    EXPECT_GT(connections.load(), 0u) << "no axis was ever connected to a drive";
    EXPECT_GT(monitorReads.load(), 0u) << "no monitor was ever read";
}

void BusDriver::runDriveCreationsBesidePhaseChanges(std::uint32_t phaseUps)
{
    constexpr std::uint32_t CreationTasks = 3;
    // A little more than the allocations of a drive's creation and registration.
    constexpr std::uint32_t AllocationsOfACreation = 90;
    using Phase = Sercos::Master::PhaseNumerical;
    using SecondTask::callRow;
    using SecondTask::NotWritten;
    if (!system_->start()) {
        failure("the bus did not reach NRT");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> created{0};
    std::atomic<std::uint32_t> refused{0};
    std::mutex creationTaskLock;
    std::string creationTaskFailure;
    // PLC tasks that make drives, static ones among them, and mark each one they get for
    // deletion again at once: one every 5 ms, through the externals (refused by the manager
    // from CP2 on, at their first connection), and one every 0.1 ms while the bus is in CP1,
    // so that one is being made while the bus enters CP2 and its connections are put into the
    // hardware. Those are made to fail at a step of the task's own choosing (its allocation
    // there fails; no other task is touched): most fail once their connections exist, and
    // one straddling the entry to CP2 with connections the manager no longer lets it delete.
    const auto creations = [&](std::uint32_t task) {
        Cds::DeviceApiFunctionWrapper deviceWrapper(system_->devices(), system_->master());
        Cds::DriveApiFunctionWrapper driveWrapper(system_->devices(), system_->master());
        Cds::DeviceExternals::Wrappers wrappers{deviceWrapper, driveWrapper};
        DeviceAPI::DeviceFacadeIf& devices = system_->devices();
        std::mt19937 random(seed_ * 4 + task);
        const auto fail = [&](const std::string& what) {
            const std::lock_guard lock(creationTaskLock);
            creationTaskFailure = what;
            stop = true;
        };
        while (!stop.load()) {
            const bool inCp1 = phase() == Phase::Cp1;
            std::this_thread::sleep_for(inCp1 ? std::chrono::microseconds(100) : std::chrono::microseconds(5000));
            const bool isStatic = random() % 3 == 0;
            std::int32_t result = NotWritten;
            std::uint32_t handle = 0;
            if (inCp1) {
                const TestSupport::AllocationTrap trap(1 + random() % AllocationsOfACreation);
                try {
                    handle = isStatic ? devices.createStaticBusDriveAndReturnHandle()
                                      : devices.createBusDriveAndReturnHandle();
                    result = 0;
                } catch (const std::bad_alloc&) {
                    result = -1;
                } catch (const DeviceAPI::DeviceApiException& e) {
                    result = e.getResultCode();
                } catch (const Util::Exception&) {
                    // The device layer passes the connections' exceptions on as they are.
                    result = -1;
                }
            } else if (isStatic) {
                tagfc_createstaticbusdriveandreturnhandle_struct create{NotWritten, 0};
                result = callRow(wrappers, "fc_createstaticbusdriveandreturnhandle", create);
                handle = create.driveHandle;
            } else {
                tagfc_createbusdriveandreturnhandle_struct create{NotWritten, 0};
                result = callRow(wrappers, "fc_createbusdriveandreturnhandle", create);
                handle = create.driveHandle;
            }
            const char* const what = isStatic ? "a static drive" : "a drive";
            if (result == NotWritten || result > 0 || (result == 0) != (handle != 0)) {
                fail(std::string(what) + ": result " + std::to_string(result) + ", handle " + std::to_string(handle));
                return;
            }
            if (result < 0) {
                refused.fetch_add(1);
                continue;
            }
            created.fetch_add(1);
            // Most of them simulated, so that the hardware is not asked to register the
            // buffers of hundreds of drives without a slave.
            if (random() % 4 != 0) {
                try {
                    system_->devices().getDeviceByHandle(handle)->setDesiredWorkingMode(
                        DeviceAPI::WorkingMode::Simulated);
                } catch (const Util::Exception& e) {
                    fail(std::string(what) + " " + std::to_string(handle) + " kept its working mode: " + e.what());
                    return;
                }
            }
            std::int32_t marked = NotWritten;
            if (isStatic) {
                tagfc_markstaticbusdrivefordeletion_struct mark{handle, NotWritten};
                marked = callRow(wrappers, "fc_markstaticbusdrivefordeletion", mark);
            } else {
                tagfc_markfordeletion_struct mark{handle, NotWritten};
                marked = callRow(wrappers, "fc_markfordeletion", mark);
            }
            if (marked != 0) {
                fail(std::string(what) + " " + std::to_string(handle) + " could not be marked: " +
                     std::to_string(marked));
                return;
            }
        }
    };
    std::vector<std::thread> creationTasks;
    for (std::uint32_t task = 0; task < CreationTasks; ++task) {
        creationTasks.emplace_back(creations, task);
    }
    // The other task takes the bus through CP0 to CP4 and back to NRT, where the motion task
    // deletes the marked drives.
    for (step_ = 1; step_ <= phaseUps && !stop.load() && !::testing::Test::HasFailure(); ++step_) {
        currentAction_ = "a phase-up beside drive creations";
        remember("up to CP4");
        master_->setDesiredPhase(Phase::Cp4);
        if (!system_->waitInRingTime(
                [&] {
                    const Phase::Type now = phase();
                    return (now == Phase::Cp4 && master_->isBusCommunicationInOperational()) || now == Phase::Error;
                },
                std::chrono::seconds(30))) {
            failure("the phase-up neither ended in CP4 nor in Error; it stands in phase " +
                    std::to_string(static_cast<int>(phase())));
            break;
        }
        // Beside three busy PLC tasks a slave may not finish a procedure command in time, the
        // more so under a sanitizer: the bus then stands in its error phase, from which it
        // goes down as well.
        if (phase() == Phase::Error) {
            remember("  the error phase, error " + std::to_string(master_->getPhaseChangeErrorNumber()));
        }
        remember("down to NRT");
        master_->setDesiredPhase(Phase::Nrt);
        if (!waitForPhase(Phase::Nrt, std::chrono::seconds(20))) {
            failure("the bus did not come down to NRT; it stands in phase " + std::to_string(static_cast<int>(phase())));
            break;
        }
    }
    stop = true;
    for (std::thread& task : creationTasks) {
        task.join();
    }
    if (!creationTaskFailure.empty()) {
        failure("a creation task: " + creationTaskFailure);
    }
    EXPECT_GT(created.load(), 0u) << "no drive was made";
    EXPECT_GT(refused.load(), 0u) << "no creation was refused";
}

} // namespace SystemTest
