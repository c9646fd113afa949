/*
 * Passes creation, handle lookups and parameter list calls on to the device manager and the bus
 * parameter list, and runs the walks over all devices itself. Phase control binds the devices to
 * their slaves, which also sets the connected counts that the getters later read without the lock.
 * In each motion cycle the update walk refreshes the devices and sweeps out marked ones, and the
 * control walk then serves those with cyclic control. When a walk hands a device to its caller, it
 * wraps it in a use guard while the lock is still held, so the sweep cannot take the device away
 * in between.
 */
#include "DeviceAPI/DeviceFacade.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/BusMasterIf.hpp"
#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/Device.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceLockGuard.hpp"
#include "DeviceAPI/DeviceManagerIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Util/Timeout.hpp"
#include "Util/Trace.hpp"

#include <iterator>
#include <optional>

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

// Takes the id and not the device, because after a failed deletion the device may no longer exist.
void traceFailedUpdateOrDeletion(std::uint64_t loggingId)
{
    ZV_TRACE_DEBUG(TraceInstance) << "UpdateOrDeleteDeviceObject failed for logging instance " << loggingId;
}

// Published with the connected drives and devices once the slaves are bound.
constexpr unsigned int DevicesConnectedDiagnostic = 217;

} // namespace

DeviceFacade::DeviceFacade(BusMasterIf& master, Os::OsFacadeIf& os, DeviceManagerIf* manager,
                           Diagnostic::DiagnosticLogger* logger, BusParameterList* parameterList)
    : deviceManager(manager), busMaster(master), diagnosticLogger(logger), busParameterList(parameterList)
{
    ZV_TRACE_INFO(TraceInstance) << ">>> DeviceFacade::DeviceFacade(DeviceAPI::BusMasterIf called";
    // The manager and the list are used without a check everywhere below, so null is refused here.
    // The logger is not checked because connectPhysicalSlaves copes with null.
    if (deviceManager == nullptr) {
        throw DeviceApiException_FatalException("DeviceManager resulted in NULL-pointer!");
    }
    if (busParameterList == nullptr) {
        throw DeviceApiException_FatalException("BusParameterList resulted in NULL-pointer!");
    }
    // Prepares the blocker that clearMasterCyclicConfigurationWithShortIdleTime waits on.
    taskBlocker.initializeTaskDoneSemaphore(os);
}

// The create calls hand back the manager's handle unchanged. The caller keeps this number and no
// pointer, and reaches the device through one of the lookups below.
std::uint32_t DeviceFacade::createBusDeviceAndReturnHandle() { return deviceManager->createBusDeviceAndReturnHandle(); }

std::uint32_t DeviceFacade::createBusSafeLogicControllerAndReturnHandle()
{
    return deviceManager->createBusSafeLogicControllerAndReturnHandle();
}

std::uint32_t DeviceFacade::createBusDriveAndReturnHandle() { return deviceManager->createBusDriveAndReturnHandle(); }

std::uint32_t DeviceFacade::createStaticBusDriveAndReturnHandle()
{
    return deviceManager->createStaticBusDriveAndReturnHandle();
}

std::uint32_t DeviceFacade::createEncoderFedByEventAndReturnHandle()
{
    return deviceManager->createEncoderFedByEventAndReturnHandle();
}

std::uint32_t DeviceFacade::createEncoderFedByBusDeviceAndReturnHandle()
{
    return deviceManager->createEncoderFedByBusDeviceAndReturnHandle();
}

// The lookups take no lock here and pass the manager's guard on as it is. As long as the caller
// keeps the guard, the sweep in updateOrDeleteDeviceObjects leaves the device alone, so a guard
// held for long delays the deletion of a marked device.
DeviceUseGuard<DeviceIf> DeviceFacade::getDeviceByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getDeviceByHandle(handle);
}

DeviceUseGuard<BusAspectIf> DeviceFacade::getBusAspectByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getBusAspectByHandle(handle);
}

DeviceUseGuard<AsyncBusCommunicationIf>
DeviceFacade::getAsyncBusCommunicationAspectByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getAsyncBusCommunicationAspectByHandle(handle);
}

DeviceUseGuard<OpenSafety::SafeLogicControllerIf>
DeviceFacade::getSafeLogicDeviceByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getSafeLogicDeviceByHandle(handle);
}

std::uint32_t DeviceFacade::getSafeLogicDeviceHandle() { return deviceManager->getSafeLogicDeviceHandle(); }

DeviceUseGuard<Drives::DriveIf> DeviceFacade::getDriveByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getDriveByHandle(handle);
}

DeviceUseGuard<Encoders::EncoderIf> DeviceFacade::getEncoderByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getEncoderByHandle(handle);
}

DeviceUseGuard<AxisSpecificDeviceIf> DeviceFacade::getAxisSpecificDeviceByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getAxisSpecificDeviceByHandle(handle);
}

DeviceUseGuard<MotionAspectIf> DeviceFacade::getMotionAspectByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getMotionAspectByHandle(handle);
}

DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>
DeviceFacade::getOpenSafetyAspectByHandle(const std::uint32_t& handle) const
{
    return deviceManager->getOpenSafetyAspectByHandle(handle);
}

// The visitor runs with the device lock held and also sees devices marked for deletion; one that
// must skip them has to ask for the mark itself. An exception from the visitor ends the walk, and
// the devices after that one are not visited.
template <typename Visit>
void DeviceFacade::forEachBusDevice(Visit visit)
{
    DeviceLockGuard lock(*deviceManager);
    for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
        Device& device = *position->second;
        if (BusAspectIf* const aspect = device.getBusAspect(); aspect != nullptr) {
            visit(device, *aspect);
        }
    }
    lock.release();
}

std::uint32_t DeviceFacade::getNumberOfAllAvailableDevices() const
{
    DeviceLockGuard lock(*deviceManager);
    // Counted into a local while the lock keeps the set of devices still. Once the lock is given
    // back the number is a snapshot, as devices may be created or deleted before the caller uses
    // it.
    const auto count = static_cast<std::uint32_t>(std::distance(deviceManager->beginDevice(), deviceManager->endDevice()));
    lock.release();
    return count;
}

std::uint32_t DeviceFacade::getNumberOfDesiredActivatedBusDevices() const
{
    std::uint32_t all = 0;
    std::uint32_t activated = 0;
    // Tells the clean-up below whether the lock was really taken. If takeDeviceLock itself throws,
    // there is nothing to give back.
    bool locked = false;
    try {
        deviceManager->takeDeviceLock();
        locked = true;
        for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
            // Counted before the device is asked for anything, so a device that throws is still
            // part of the total. If the first and third of five devices are activated and the
            // fourth throws, the trace shows 2 of 4 and 2 is returned.
            ++all;
            const Device& device = *position->second;
            if (device.getBusAspect() != nullptr && device.getDesiredWorkingMode() == WorkingMode::Activated) {
                ++activated;
            }
        }
    } catch (...) {
    }
    if (locked) {
        try {
            deviceManager->giveDeviceLock();
        } catch (...) {
        }
    }
    ZV_TRACE_INFO(TraceInstance) << "numberOfActivatedDevices = " << activated << " of " << all << "!";
    return activated;
}

void DeviceFacade::reactOnPlcResetCold() { deviceManager->reactOnPlcResetCold(); }

// Covers devices without a bus aspect as well, which is why it does not go through
// forEachBusDevice. An exception from one device ends the walk and reaches the caller.
void DeviceFacade::adaptWorkingModeForAllDevices()
{
    DeviceLockGuard lock(*deviceManager);
    for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
        position->second->adaptWorkingMode();
    }
    lock.release();
}

void DeviceFacade::resetCurrentWorkingModeForAllDevices()
{
    DeviceLockGuard lock(*deviceManager);
    for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
        position->second->resetCurrentWorkingMode();
    }
    lock.release();
}

void DeviceFacade::checkIdentifiedDevicesForDuplicateBusAddresses()
{
    ZV_TRACE_DEBUG(TraceInstance) << ">>> checkIdentifiedDevicesForDuplicateBusAddresses";
    // A device without a Sercos address (never configured, or refused) names no slave: it
    // binds to none and has nothing to check. Its refusal here would stop the phase-up.
    forEachBusDevice([this](Device&, BusAspectIf& aspect) {
        // Only a device that is looked for by its bus address can be confused by two slaves
        // sharing that address.
        if (aspect.getIdentificationMode() != AddressIdentification::ByBusSpecificAddress) {
            return;
        }
        BusSpecificDeviceAddress address;
        try {
            address = aspect.getConfiguredBusSpecificDeviceAddress();
        } catch (const DeviceApiException_NoSercosAddressConfigured&) {
            return;
        }
        // Asked once per device, so two devices configured with the same address make the master
        // check that address twice.
        busMaster.printLogMessagesForPhysicalSlaveswithSameBusAddress(address.getAsUint16());
    });
    ZV_TRACE_DEBUG(TraceInstance) << "<<< checkIdentifiedDevicesForDuplicateBusAddresses";
}

void DeviceFacade::connectPhysicalSlaves()
{
    // Has to come before the block below, because it takes the device lock for a walk of its own.
    checkIdentifiedDevicesForDuplicateBusAddresses();
    {
        DeviceLockGuard lock(*deviceManager);
        // Both counts start again at each binding, so they describe the latest one and do not add
        // up over several phase-ups. A getter called during the walk can see a count that is still
        // growing.
        numberOfConnectedDevices.store(0);
        numberOfConnectedDrives.store(0);
        for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
            Device& device = *position->second;
            BusAspectIf* const aspect = device.getBusAspect();
            // A marked device is on its way out: bound again, it would hold a slave that a
            // device of the program needs until the sweep.
            if (aspect == nullptr || device.isDeviceMarkedForDelete()) {
                continue;
            }
            device.resetDeviceControl();
            const bool bound = aspect->connectWithPhysicalSlave();
            // A simulated device goes through the connect call too, but counts whatever the
            // result. Two bound drives, one simulated device that is no drive and one device that
            // found no slave give 3 devices and 2 drives. The last one gets no logging id here.
            if (bound || aspect->getCurrentWorkingMode() == WorkingMode::Simulated) {
                device.initializeInstanceIdForLogging();
                numberOfConnectedDevices.fetch_add(1);
                if (device.getType() == DeviceIf::Drive) {
                    numberOfConnectedDrives.fetch_add(1);
                }
            }
        }
        lock.release();
    }
    // Read once, after the lock is given back: both messages show the same numbers, and no
    // publishing or logging happens while other tasks wait for the devices.
    const std::uint32_t drives = numberOfConnectedDrives.load();
    const std::uint32_t devices = numberOfConnectedDevices.load();
    if (diagnosticLogger != nullptr) {
        diagnosticLogger->publishMsg(DevicesConnectedDiagnostic, drives, devices);
    }
    // Logged even when there is no diagnostic logger to publish to.
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::DevicesUsed, drives, devices, 0u);
}

void DeviceFacade::disconnectPhysicalSlaves()
{
    // Unlike connectPhysicalSlaves this includes marked devices, so that one deleted by the PLC
    // while still bound gives up its slave as well. The connected counts are left as they are.
    forEachBusDevice([](Device& device, BusAspectIf& aspect) {
        aspect.disconnectFromPhysicalSlave();
        device.cleanInstanceIdForLogging();
    });
}

// A controller that cannot be reached any more (being deleted, or gone) has nothing to
// configure; whether the lookup says so as a device or as a safety logic handle.
void DeviceFacade::configureSafeCommunicationForSlc()
{
    const std::uint32_t handle = getSafeLogicDeviceHandle();
    if (handle == 0) {
        return;
    }
    try {
        // One guard spans all three calls, so the controller cannot be deleted between them. It
        // may still disappear between reading the handle and this lookup, and the handlers below
        // turn that into a warning.
        const DeviceUseGuard<OpenSafety::SafeLogicControllerIf> controller = getSafeLogicDeviceByHandle(handle);
        controller->configureSafeAcyclicCommunication();
        controller->configureSafeCyclicCommunication();
        controller->configureSafeLoggerCommunication();
    } catch (const DeviceApiException_InvalidDeviceHandle&) {
        ZV_TRACE_WARNING(TraceInstance) << "getSafeLogicDevice without slc available";
    } catch (const DeviceApiException_InvalidSafeDeviceHandle&) {
        ZV_TRACE_WARNING(TraceInstance) << "getSafeLogicDevice without slc available";
    }
}

namespace {

// The bus's cyclic buffers held across one walk of the motion task over the devices.
class CyclicDataWalk {
public:
    // The destructor ends what the constructor began, so the master gets its end call even when a
    // walk is left by an exception.
    explicit CyclicDataWalk(BusMasterIf& master) : master_(master) { master_.beginCyclicDataWalk(); }
    ~CyclicDataWalk() { master_.endCyclicDataWalk(); }
    CyclicDataWalk(const CyclicDataWalk&) = delete;
    CyclicDataWalk& operator=(const CyclicDataWalk&) = delete;

private:
    BusMasterIf& master_;
};

} // namespace

void DeviceFacade::controlDeviceObjects(ReadingSpan sinceLastReading, std::uint32_t cycleNumber)
{
    DeviceLockGuard lock(*deviceManager);
    // Opened once for the whole pass and not for each device.
    const CyclicDataWalk walk(busMaster);
    for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
        Device& device = *position->second;
        if (!device.hasCyclicControl()) {
            continue;
        }
        try {
            device.controlDevice(sinceLastReading, cycleNumber);
        } catch (...) {
            ZV_TRACE_DEBUG(TraceInstance) << "ControlDeviceObject failed for logging instance "
                                          << device.getInstanceIdForLogging();
        }
    }
    lock.release();
}

// The position after a device is taken before the device is touched, and a deleted
// device's logging id before its deletion: a deletion that fails halfway (after the device
// is gone) must leave the walk neither on an erased entry nor reading a destroyed device.
//
// Encoders are updated after every other device: an encoder fed by a bus device reads the
// state its partner takes in its own update, and the PLC may make the encoder before the
// partner. Walked in creation order, it would see the partner's loss a cycle late, and its
// axis would run that cycle on the lost partner's data.
void DeviceFacade::updateOrDeleteDeviceObjects(ReadingSpan sinceLastReading, std::uint32_t cycleNumber,
                                               ReadingSpan ofAPlcWrite)
{
    DeviceLockGuard lock(*deviceManager);
    // A device the PLC has deleted gives up its requests on the bus at once, even while the
    // bus keeps it bound; once no call holds it none can be placed through it any more.
    for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
        Device& device = *position->second;
        if (device.isDeviceMarkedForDelete() && !device.isInUse()) {
            device.letGoOfPlcRequestsOnce();
        }
    }
    // One answer serves the whole pass. If the state were asked for again at each device, the bus
    // could come online between two of them, and a device could be deleted while the cyclic data
    // is in use.
    const bool busOffline = busMaster.isBusOffline();
    // Devices are deleted only while the bus is offline, and not under the bus's buffers.
    std::optional<CyclicDataWalk> walk;
    if (!busOffline) {
        walk.emplace(busMaster);
    }
    // Worked out anew at each call, because a caller may let go of a device during the pass. If
    // the bus is offline and a marked encoder is released after the first loop has passed it, the
    // second loop finds it ready for the sweep and does not update it; the next pass that finds
    // the bus offline can delete it.
    const auto swept = [busOffline](const Device& device) {
        return busOffline && device.isDeviceMarkedForDelete() && !device.isInUse();
    };
    // Goes by the type alone: an encoder that is not fed by a bus device also waits for the second
    // loop, which does it no harm.
    const auto readsAnotherDevice = [](const Device& device) { return device.getType() == DeviceIf::Encoder; };
    auto position = deviceManager->beginDevice();
    while (position != deviceManager->endDevice()) {
        const auto next = std::next(position);
        Device& device = *position->second;
        std::uint64_t loggingId = 0;
        bool deleting = false;
        try {
            if (swept(device)) {
                // The order matters to the handler below: the flag is set only once the id has
                // been saved, so whenever the flag is true the saved id is the one to trace.
                loggingId = device.getInstanceIdForLogging();
                deleting = true;
                // On success the manager returns where to go on, and the continue skips the step
                // at the end of the loop. If the deletion throws, position may still point at the
                // erased entry, and that step moves it to next. With devices A, B and C, a failure
                // after B has been erased is traced with B's saved id and the walk goes on at C.
                // This relies on an erase leaving the iterators to other entries valid.
                position = device.isStatic() ? deviceManager->deleteStaticDevice(position)
                                             : deviceManager->deleteDevice(position);
                continue;
            }
            // An encoder is only swept in this loop; its update follows in the second one, when
            // the other devices have taken their new state.
            if (!readsAnotherDevice(device)) {
                device.updateDeviceStatus(sinceLastReading, cycleNumber);
            }
        } catch (...) {
            traceFailedUpdateOrDeletion(deleting ? loggingId : device.getInstanceIdForLogging());
        }
        position = next;
    }
    for (position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
        Device& device = *position->second;
        try {
            if (readsAnotherDevice(device) && !swept(device)) {
                // An encoder fed by the PLC gets one new value per write, however long ago the
                // ring was last read. If a motion cycle is 2 ring cycles and the last reading was
                // 4 ring cycles ago, such an encoder is given the span of 2 and the others the
                // span of 4.
                device.updateDeviceStatus(device.isFedByThePlc() ? ofAPlcWrite : sinceLastReading, cycleNumber);
            }
        } catch (...) {
            traceFailedUpdateOrDeletion(device.getInstanceIdForLogging());
        }
    }
    // Ends the hold on the cyclic buffers while the device lock is still held. In an offline pass
    // the optional is empty and this does nothing.
    walk.reset();
    lock.release();
}

void DeviceFacade::saveIpAddressInDevices()
{
    forEachBusDevice([](Device&, BusAspectIf& aspect) { aspect.saveIpAddressFromPhysicalSlave(); });
}

void DeviceFacade::discardIpAddressOfAllBusDevices()
{
    forEachBusDevice([](Device&, BusAspectIf& aspect) { aspect.resetIpAddress(); });
}

DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>
DeviceFacade::getOpenSafetyAspectByTopologicalAddress(std::uint32_t topologicalAddress)
{
    DeviceUseGuard<OpenSafety::OpenSafetyAspectIf> found;
    DeviceLockGuard lock(*deviceManager);
    for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
        Device& device = *position->second;
        BusAspectIf* const aspect = device.getBusAspect();
        // The connection state is checked before the address is read, since the address means
        // something only for a bound device.
        if (aspect == nullptr || device.isDeviceMarkedForDelete() ||
            aspect->getPhysicalSlaveConnectionState() != BusAspectIf::PhysicalSlaveConnected) {
            continue;
        }
        if (aspect->getTopologicalAddress().getAsUint32() == topologicalAddress) {
            if (device.getOpenSafetyAspect() != nullptr) {
                // Made before the lock is given back. A bare pointer carried out of the lock could
                // name a device that the motion task has just deleted.
                found = DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>(device.getOpenSafetyAspect(), device);
            }
            // The first device at the address settles the search, with or without the aspect. If
            // it has none, the guard stays empty and the exception below is thrown, even if a
            // later device has the same address.
            break;
        }
    }
    lock.release();
    // Checked after the lock is given back. An empty guard means either that no bound device has
    // the address or that the one found has no such aspect.
    if (!found) {
        throw DeviceApiException_Failure_NoDeviceForTopologicalAddressFound(
            "No OpenSafetyAspect for Topological Address found");
    }
    return found;
}

DeviceUseGuard<BusAspectIf> DeviceFacade::claimBoundBusAspect(const std::function<BusAspectIf*()>& boundAspect)
{
    DeviceUseGuard<BusAspectIf> found;
    DeviceLockGuard lock(*deviceManager);
    if (BusAspectIf* const aspect = boundAspect(); aspect != nullptr) {
        // A guard needs the device as well as the aspect, because it is the device that counts as
        // in use. The walk finds the owner by comparing aspect pointers; if no device owns the
        // pointer, the guard stays empty.
        for (auto position = deviceManager->beginDevice(); position != deviceManager->endDevice(); ++position) {
            Device& device = *position->second;
            if (device.getBusAspect() == aspect) {
                found = DeviceUseGuard<BusAspectIf>(aspect, device);
                break;
            }
        }
    }
    lock.release();
    return found;
}

void DeviceFacade::updateDeviceConnections()
{
    forEachBusDevice([](Device&, BusAspectIf& aspect) { aspect.updateConnectionStatus(); });
}

// This getter and the next read their atomics without the lock, so a caller never waits for a
// walk. Both give 0 until the first binding. They are two separate reads, so a binding that runs
// between them can make the pair disagree.
std::uint32_t DeviceFacade::getNumberOfAllConnectedDevices() const { return numberOfConnectedDevices.load(); }

std::uint32_t DeviceFacade::getNumberOfAllConnectedDrives() const { return numberOfConnectedDrives.load(); }

void DeviceFacade::clearMasterCyclicConfigurationWithShortIdleTime(const std::uint32_t& handle,
                                                                   MasterCommunicationType::Type direction)
{
    const Util::Timeout<unsigned int> idleTime(shortIdleTime);
    // The wait comes before the lookup, so no guard is held while the task sleeps and the sweep is
    // not held up. A device deleted during the wait is then met by the lookup and not by a stale
    // pointer.
    taskBlocker.blockWithTimeout(idleTime);
    const DeviceUseGuard<BusAspectIf> aspect = getBusAspectByHandle(handle);
    // If the lookup returns an empty guard, there is nothing to clear and the call ends quietly.
    if (aspect) {
        aspect->clearMasterCyclicConfiguration(direction);
    }
}

// The handle returned here is the key for the three calls below. An entry has one slot per bus
// type, so a caller registers the id for each bus separately under the same handle. None of these
// calls takes the device lock in this class.
BusParameterListHandleType DeviceFacade::createEntryInBusParameterList()
{
    return busParameterList->createEntryInBusParameterList();
}

void DeviceFacade::registerBusSpecificParameterId(BusParameterListHandleType handle, DeviceBuses::Type busType,
                                                  std::uint32_t busSpecificParameterId)
{
    busParameterList->registerBusSpecificParameterId(handle, busType, busSpecificParameterId);
}

void DeviceFacade::deleteEntryInBusParameterList(BusParameterListHandleType handle)
{
    busParameterList->deleteEntryInBusParameterList(handle);
}

std::uint32_t DeviceFacade::getBusSpecificParameterId(BusParameterListHandleType handle, DeviceBuses::Type busType)
{
    return busParameterList->getBusSpecificParameterId(handle, busType);
}

} // namespace DeviceAPI
