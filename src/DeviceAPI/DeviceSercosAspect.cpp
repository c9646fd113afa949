/*
 * Binds a device to one Sercos slave and carries parameters, cyclic data and state between the
 * two. Connecting looks the slave up by the configured address, compares its type plate and
 * publishes the cyclic buffers. Parameter reads and writes try the mapped cyclic data first and
 * otherwise go through the slave's service channel, under a hold on the slave list. A status
 * update in the motion task turns bus phase, slave-valid bit and connection error into one atomic
 * state that other tasks read. Working mode, identification mode and address have to be set before
 * connecting, because the lookup reads them.
 */
#include "DeviceAPI/DeviceSercosAspect.hpp"

#include "Cds/CdsLogger.hpp"
#include "Cds/DiagnosticMessageUsage.hpp"
#include "Cds/MessageDictionary.hpp"
#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceStatus.hpp"
#include "DeviceAPI/DiagnosisObserver.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "DeviceAPI/OpenSafety/SafeNode.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/ConnectionLength.hpp"
#include "Sercos/ConnectionTelegramDataBuffer.hpp"
#include "Sercos/IDNExceptions.hpp"
#include "Sercos/Master/BusStateSnapshot.hpp"
#include "Sercos/Master/ConnectionControl.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/SafetyParameters.hpp"
#include "Util/Trace.hpp"

#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

namespace DeviceAPI {

namespace {

constexpr int DeviceTrace = 3;

// Published diagnostics of the aspect.
constexpr unsigned int ConflictSercosAddressDiagnostic = 198;
constexpr unsigned int ConflictTopologicalAddressDiagnostic = 199;
// Published with two addresses, for a slave that one device claims by its topological address and
// the other by its Sercos address.
constexpr unsigned int ConflictMixedAddressDiagnostic = 200;
constexpr unsigned int NoCommunicationDiagnostic = 211;
constexpr unsigned int NoDataReceivedDiagnostic = 212;
constexpr unsigned int SercosAddressNotFoundDiagnostic = 225;
constexpr unsigned int TopologicalAddressNotFoundDiagnostic = 226;
constexpr unsigned int WriteFailedDiagnostic = 232;

// The first value refused: 511 is accepted as a Sercos address, 512 throws.
constexpr std::uint32_t MaxSercosAddressExclusive = 512;
// With its terminating zero a text of this length takes 32 bytes in writeFailureIdnText_; both
// numbers have to change together.
constexpr std::size_t MaxIdnTextLength = 31;

// Maps every value other than DeviceToMaster to MasterToDevice, so an unexpected direction selects
// the output side instead of being refused.
MasterCommunicationType::Type normalized(MasterCommunicationType::Type direction)
{
    return direction == MasterCommunicationType::DeviceToMaster ? MasterCommunicationType::DeviceToMaster
                                                                : MasterCommunicationType::MasterToDevice;
}

Cds::CdsLogger& cdsLogger() { return *Cds::CdsLogger::getInst(); }

} // namespace

// --- Construction and destruction

DeviceSercosAspect::DeviceSercosAspect(Sercos::Master::SercosMasterFacadeIf& masterFacade,
                                       Sercos::Master::MasterCyclicCommunication* masterCyclicCommunication,
                                       Os::OsFacadeIf& os, BusParameterList* busParameterList)
    : masterFacade_(masterFacade), masterCyclicCommunication_(masterCyclicCommunication),
      ipAddress_(std::string(), std::string(), std::string()), os_(os), busParameterList_(busParameterList)
{
    // The logger needs the publisher and the observer needs the logger, which fixes the order.
    // Local owners hold the three until nothing more can fail: the destructor does not run for a
    // constructor that throws, so raw members would be lost.
    auto publisher = std::make_unique<Diagnostic::DiagnosticPublisher>();
    auto logger = std::make_unique<Diagnostic::DiagnosticLogger>(publisher.get());
    auto observer = std::make_unique<DiagnosisObserver>(masterFacade_, this, logger.get());
    // Created before the owners below let go, so that a failure here still destroys publisher,
    // logger and observer.
    localSafeNodeLock_ = os_.createMutex("localSafeNodeLock");
    // From here the raw members own the three objects and the destructor deletes them. The
    // releases cannot throw, so no object is left without an owner in between.
    diagnosticPublisher_ = publisher.release();
    diagnosticLogger_ = logger.release();
    diagnosisObserver_ = observer.release();
}

DeviceSercosAspect::~DeviceSercosAspect()
{
    releaseConnectionEstablisher();
    // The member is emptied before the slave is told, so a task that loads the pointer from now on
    // finds the device unbound.
    if (Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = physicalSlave_.exchange(nullptr)) {
        slave->disconnectDevice();
        ZV_TRACE_DEBUG(DeviceTrace) << "Physical slave disconnected ";
    }
    // Taking or giving the node lock can throw, and an exception that left the destructor would
    // end the program.
    try {
        deleteLocalSafeNodes();
    } catch (const Util::Exception& e) {
        // The lock failed: the nodes are still deleted, without it.
        ZV_TRACE_ERROR(DeviceTrace) << "Deleting the local safe nodes: " << (e.what() ? e.what() : "(null)");
        // The exchange empties the member before the nodes are deleted, so no pointer to a deleted
        // node stays in the list.
        deleteSafeNodes(std::exchange(localSafeNodes_, {}));
    }
    // The cyclic communication was handed to the constructor as a raw pointer and ends with the
    // aspect, after the establisher has been given back.
    masterCyclicCommunication_.reset();
    if (localSafeNodeLock_ != nullptr) {
        os_.deleteMutex(localSafeNodeLock_);
        localSafeNodeLock_ = nullptr;
    }
    delete diagnosticPublisher_;
    diagnosticPublisher_ = nullptr;
    delete diagnosticLogger_;
    diagnosticLogger_ = nullptr;
    delete diagnosisObserver_;
    diagnosisObserver_ = nullptr;
}

// Gives up the establisher exactly once: the exchange leaves null behind, so a second call returns
// at the first check. The connection manager, if there is one, takes the object over and decides
// when it goes.
void DeviceSercosAspect::releaseConnectionEstablisher() noexcept
{
    Sercos::Master::ConnectionEstablisher* const establisher = std::exchange(connectionEstablisher_, nullptr);
    if (establisher == nullptr) {
        return;
    }
    if (Sercos::Master::ConnectionManagerIf* const manager = masterFacade_.getConnectionManager()) {
        manager->releaseEstablisherOfDevice(establisher);
        return;
    }
    // Without a manager no connection can hold an end of it.
    delete establisher;
}

void DeviceSercosAspect::checkDiagnosis()
{
    // The observer exists from the end of the constructor until the destructor deletes it; outside
    // that span the call does nothing.
    if (diagnosisObserver_ != nullptr) {
        diagnosisObserver_->check();
    }
}

void DeviceSercosAspect::resetObservedDiagnosis()
{
    if (diagnosisObserver_ != nullptr) {
        diagnosisObserver_->resetBusDeviceDiagnosis();
    }
}

// Shares one establisher with the cyclic communication. The aspect gives it back through
// releaseConnectionEstablisher when it is destroyed, so the caller must not delete it after this
// call.
void DeviceSercosAspect::setConnectionEstablisher(Sercos::Master::ConnectionEstablisher* establisher)
{
    masterCyclicCommunication_->setConnectionEstablisher(establisher);
    connectionEstablisher_ = establisher;
}

Sercos::Master::ConnectionEstablisher* DeviceSercosAspect::getConnectionEstablisher()
{
    return connectionEstablisher_;
}

// --- Plain accessors

WorkingMode::type DeviceSercosAspect::getCurrentWorkingMode() const { return currentWorkingMode_; }

void DeviceSercosAspect::setCurrentWorkingMode(WorkingMode::type mode) { currentWorkingMode_ = mode; }

std::uint32_t DeviceSercosAspect::getPhysicalSlaveConnectionState() const { return physicalSlaveConnectionState_; }

std::uint32_t DeviceSercosAspect::getDeviceCommunicationState() const { return deviceCommunicationState_; }

Diagnostic::DiagnosticLogger* DeviceSercosAspect::getDiagLogger() { return diagnosticLogger_; }

DeviceBuses::Type DeviceSercosAspect::getBusType() const { return DeviceBuses::Sercos; }

void DeviceSercosAspect::setDiagnosticComponentId(std::uint32_t componentId)
{
    diagnosticLogger_->setDictionaryId(1u, 0u);
    diagnosticLogger_->setExternalSourceComponentId(componentId);
}

// Within the motion task's pass the state it took of the bus answers without asking the
// master again.
bool DeviceSercosAspect::isBusOperational() const
{
    const Sercos::Master::BusStateSnapshot::State* const seen = Sercos::Master::BusStateSnapshot::of(masterFacade_);
    // The phase alone decides here. A request to leave CP4 that is still pending is the concern of
    // isBusOperationalAndNoPendingRequestToLeave.
    return (seen != nullptr ? seen->actualPhase : masterFacade_.getActualPhase()) ==
           Sercos::Master::PhaseNumerical::Cp4;
}

bool DeviceSercosAspect::isBusOperationalAndNoPendingRequestToLeave() const
{
    // The cyclic data access and the slave-valid checks rely on this answer. Taken from the pass's
    // snapshot, it belongs to the same moment as the phase that updateDeviceStatus reads from
    // there.
    const Sercos::Master::BusStateSnapshot::State* const seen = Sercos::Master::BusStateSnapshot::of(masterFacade_);
    return seen != nullptr ? seen->inOperation : masterFacade_.isBusCommunicationInOperational();
}

// --- Addresses

void DeviceSercosAspect::setConfiguredTopologicalAddress(const TopologicalAddress& address)
{
    configuredTopologicalAddress_ = Sercos::TopologicalAddress(address.getAsUint32());
    // A flag and not a special value tells that an address was configured. Without it the getter
    // throws and connectWithPhysicalSlave returns false.
    topologicalAddressConfigured_ = true;
}

TopologicalAddress DeviceSercosAspect::getConfiguredTopologicalAddress() const
{
    if (!topologicalAddressConfigured_) {
        throw DeviceApiException_NoTopologicalAddressConfigured("getConfiguredTopologicalAddress");
    }
    return TopologicalAddress(configuredTopologicalAddress_.getValue());
}

TopologicalAddress DeviceSercosAspect::getTopologicalAddress() const
{
    // The hold keeps the slave list, and so the slave, in place while it is used. A hold that was
    // not obtained, as during a rebuild of the list, is treated like a device without a slave. The
    // other methods that take a hold follow the same pattern.
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    if (slave == nullptr) {
        throw DeviceApiException_NoPhysicalSlaveConnected("getTopologicalAddress");
    }
    // Outside the Activated mode a bound slave answers with the fixed address 1; its device index
    // is not asked for.
    if (currentWorkingMode_ != WorkingMode::Activated) {
        return TopologicalAddress(1u);
    }
    // Device indices count from 0 and topological addresses from 1: the slave with index 2 has the
    // address 3.
    return TopologicalAddress(Sercos::TopologicalAddress(slave->getDeviceIndex() + 1u).getValue());
}

// For log and diagnostic texts, where an exception would hide the failure being reported. It
// differs from getTopologicalAddress in one more point: outside the Activated mode it returns
// NoTopologicalAddress and not 1.
TopologicalAddress DeviceSercosAspect::getTopologicalAddressNoThrow() const
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    if (slave != nullptr && currentWorkingMode_ == WorkingMode::Activated) {
        return TopologicalAddress(slave->getDeviceIndex() + 1u);
    }
    return TopologicalAddress(NoTopologicalAddress);
}

void DeviceSercosAspect::setConfiguredBusSpecificDeviceAddress(const BusSpecificDeviceAddress& address)
{
    // Checked before anything is stored, so a refused address leaves the earlier configuration as
    // it was.
    if (address.getAsUint16() >= MaxSercosAddressExclusive) {
        throw Sercos::SercosAddressException(Sercos::SercosAddressException::outOfBoundsText);
    }
    configuredSercosAddress_ = address.getAsUint16();
    sercosAddressConfigured_ = true;
}

BusSpecificDeviceAddress DeviceSercosAspect::getConfiguredBusSpecificDeviceAddress() const
{
    if (!sercosAddressConfigured_) {
        throw DeviceApiException_NoSercosAddressConfigured("getConfiguredBusSpecificDeviceAddress");
    }
    return BusSpecificDeviceAddress(configuredSercosAddress_);
}

BusSpecificDeviceAddress DeviceSercosAspect::getRealBusSpecificDeviceAddress()
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    if (slave == nullptr) {
        throw DeviceApiException_NoPhysicalSlaveConnected("getRealBusSpecificDeviceAddress");
    }
    // Outside the Activated mode the type plate is not read and the address is reported as 0.
    if (currentWorkingMode_ != WorkingMode::Activated) {
        return BusSpecificDeviceAddress(0u);
    }
    // The Sercos address comes from the slave's type plate and may differ from the configured one.
    // A slave without a plate is reported like a missing slave.
    const TypePlateIf* plate = slave->getTypePlate();
    if (plate == nullptr) {
        throw DeviceApiException_NoPhysicalSlaveConnected("getRealBusSpecificDeviceAddress");
    }
    const BusSpecificDeviceAddress address = plate->getBusSpecificDeviceAddress();
    // What the slave reports has to keep the same range as a configured address: below 512.
    if (address.getAsUint16() >= MaxSercosAddressExclusive) {
        throw Sercos::SercosAddressException(Sercos::SercosAddressException::outOfBoundsText);
    }
    return address;
}

// --- The slave's words

std::uint16_t DeviceSercosAspect::getDeviceControlWord() const
{
    // Loaded once into a local, so that the null check and the call below concern the same slave
    // even if the member changes in between.
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = physicalSlave_.load();
    if (slave == nullptr) {
        throw DeviceApiException_NoPhysicalSlaveConnected("getDeviceControlWord");
    }
    return slave->getDeviceControlWord();
}

std::uint16_t DeviceSercosAspect::getDeviceStatusWord() const
{
    // Works like getDeviceControlWord: one load of the pointer, and an exception for an unbound
    // device. Code that must not throw tests physicalSlave_ first, as
    // checkSlaveValidStatusForTwoTelegrams does.
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = physicalSlave_.load();
    if (slave == nullptr) {
        throw DeviceApiException_NoPhysicalSlaveConnected("getDeviceStatusWord");
    }
    return slave->getDeviceStatusWord();
}

// --- Connection

bool DeviceSercosAspect::connectWithPhysicalSlave()
{
    // Returns true once the slave is bound and false when there is nothing to bind: a mode other
    // than Activated, or an address that was never configured. A slave that is missing, already in
    // use or of the wrong type is reported by an exception.
    ZV_TRACE_DEBUG(DeviceTrace) << ">>> Connecting physical Slave to device:" << static_cast<const void*>(this);
    if (currentWorkingMode_ == WorkingMode::Simulated) {
        ZV_TRACE_DEBUG(DeviceTrace) << "<<< Connecting with virtual slave";
        return false;
    }
    if (currentWorkingMode_ != WorkingMode::Activated) {
        return false;
    }
    // Set back before the attempt: every way out except the last return leaves the state at not
    // connected.
    physicalSlaveConnectionState_ = PhysicalSlaveNotConnected;
    try {
        Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave =
            getPhysicalSlaveForIdentificationMode(identificationMode_);
        // Stored before the check because isDeviceAllowedToConnect reads the type plate through
        // this member.
        physicalSlave_ = slave;
        if (!isDeviceAllowedToConnect()) {
            ZV_TRACE_ERROR(DeviceTrace) << "No matching device characteristics";
            // The slave was not told of the device: keeping it would let a later
            // disconnect unbind whatever device the slave serves by then.
            physicalSlave_ = nullptr;
            throw DeviceApiException_DeviceInfoDoesNotMatchTypePlate("No matching device characteristics");
        }
        // Marks the slave as taken. Another aspect that looks up the same slave finds this device
        // there and is refused with DeviceInUse.
        slave->setConnectedDevice(this);
        ZV_TRACE_DEBUG(DeviceTrace) << "Physical slave connected";
        // A device without an establisher is still bound; it then has no establisher to tell about
        // the slave.
        if (connectionEstablisher_ != nullptr) {
            connectionEstablisher_->setConnectedPhysicalSlave(slave);
        }
        // Comes last because it needs the connections that have been created; directions without
        // one are left out.
        getCyclicDataPointers();
    } catch (const DeviceApiException_NoTopologicalAddressConfigured&) {
        // A device without a configured address is not an error for the caller: it stays unbound
        // and the phase-up can go on.
        ZV_TRACE_DEBUG(DeviceTrace) << "<<< Connecting physical Slave";
        return false;
    } catch (const DeviceApiException_NoSercosAddressConfigured&) {
        ZV_TRACE_DEBUG(DeviceTrace) << "<<< Connecting physical Slave";
        return false;
    } catch (const Sercos::Master::SercosPhysicalSlaveException&) {
        // A slave that was not found has already become a DeviceApiException in the lookup and
        // does not come here. Other slave exceptions are logged with the configured address and
        // turned into the device API's own type.
        if (sercosAddressConfigured_) {
            cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                          Cds::MessageDictionary::SlaveNotConnected, "Sercos",
                                          static_cast<std::uint32_t>(configuredSercosAddress_));
        } else if (topologicalAddressConfigured_) {
            cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                          Cds::MessageDictionary::SlaveNotConnected, "Topological",
                                          configuredTopologicalAddress_.getValue());
        }
        throw DeviceApiException_NoPhysicalSlaveConnected("while connecting with physical slave");
    }
    // Reached only when every step succeeded. From now on setDeviceInformation refuses changes,
    // until disconnectFromPhysicalSlave sets the state back.
    physicalSlaveConnectionState_ = PhysicalSlaveConnected;
    ZV_TRACE_DEBUG(DeviceTrace) << "<<< Connecting physical Slave";
    return true;
}

// Returns a slave that is present and not yet bound, or throws. The log helpers called here read
// identificationMode_ and not the argument, so the two have to be the same, as they are in
// connectWithPhysicalSlave.
Sercos::Master::SercosPhysicalSlaveCompleteIf*
DeviceSercosAspect::getPhysicalSlaveForIdentificationMode(AddressIdentification::Type mode)
{
    Sercos::Master::SercosPhysicalSlaveCompleteIf* slave = nullptr;
    try {
        if (mode == AddressIdentification::ByTopologicalAddress) {
            ZV_TRACE_DEBUG(DeviceTrace) << "Identification mode is TopologicalAddress : "
                                        << topologicalAddressConfigured_;
            // The exception passes the handlers below, which take only slave exceptions, and
            // reaches connectWithPhysicalSlave, where it becomes a false result.
            if (!topologicalAddressConfigured_) {
                throw DeviceApiException_NoTopologicalAddressConfigured("getPhysicalSlaveForIdentificationMode");
            }
            slave = masterFacade_.getPhysicalSlave(configuredTopologicalAddress_);
            ZV_TRACE_DEBUG(DeviceTrace) << "Identified by topology address: "
                                        << configuredTopologicalAddress_.getValue();
        } else {
            // Every mode other than ByTopologicalAddress ends up here; setIdentificationMode lets
            // only the two known modes through.
            ZV_TRACE_DEBUG(DeviceTrace) << "Identification mode is SercosAddress : " << sercosAddressConfigured_;
            if (!sercosAddressConfigured_) {
                throw DeviceApiException_NoSercosAddressConfigured("getPhysicalSlaveForIdentificationMode");
            }
            slave = masterFacade_.getPhysicalSlaveBySercosAddress(Sercos::SercosAddress(configuredSercosAddress_));
            ZV_TRACE_DEBUG(DeviceTrace) << "Identified by Sercos address: " << configuredSercosAddress_;
        }
    } catch (const Sercos::Master::SercosPhysicalSlaveException_IndexOutOfBounds&) {
        logMessageForNotAvailablePhysicalSlave();
        throw DeviceApiException_NoPhysicalSlaveConnected("Physical Slave not found");
    } catch (const Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtSercosAddress&) {
        logMessageForNotAvailablePhysicalSlave();
        throw DeviceApiException_NoPhysicalSlaveConnected("Physical Slave not found");
    }
    if (slave == nullptr) {
        // A master that answers without a slave rather than throwing.
        logMessageForNotAvailablePhysicalSlave();
        throw DeviceApiException_NoPhysicalSlaveConnected("Physical Slave not found");
    }
    // A slave serves one device at a time. There is no exemption for this aspect itself, so a
    // bound device has to be disconnected before it connects again.
    BusAspectIf* other = slave->getConnectedDevice();
    if (other != nullptr) {
        logMessageForAlreadyConnectedSlave(other);
        throw DeviceApiException_DeviceInUse("Physical Slave already connected");
    }
    return slave;
}

// Reports the failure twice, as a published diagnostic and as an entry in the log, both with the
// configured address of the kind used for the lookup.
void DeviceSercosAspect::logMessageForNotAvailablePhysicalSlave()
{
    if (identificationMode_ == AddressIdentification::ByTopologicalAddress) {
        const std::uint32_t address = configuredTopologicalAddress_.getValue();
        diagnosticLogger_->publishMsg(TopologicalAddressNotFoundDiagnostic, address);
        cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                      Cds::MessageDictionary::DeviceWithTopologicalAddressNotFound, address);
    } else {
        const std::uint16_t address = configuredSercosAddress_;
        diagnosticLogger_->publishMsg(SercosAddressNotFoundDiagnostic, address);
        cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                      Cds::MessageDictionary::DeviceWithSercosAddressNotFound,
                                      static_cast<std::uint32_t>(address));
    }
}

// Reports which addresses collide on one slave. The two identification modes give four cases: two
// of the same kind, which need one address, and two mixed ones, which need both.
void DeviceSercosAspect::logMessageForAlreadyConnectedSlave(BusAspectIf* other)
{
    const bool thisByTopology = identificationMode_ == AddressIdentification::ByTopologicalAddress;
    const bool otherByTopology = other->getIdentificationMode() == AddressIdentification::ByTopologicalAddress;
    const std::uint32_t ownTopological = configuredTopologicalAddress_.getValue();
    const std::uint32_t ownSercos = configuredSercosAddress_;
    // The other device's getter throws if it has no topological address. The address then becomes
    // 0, so that reporting the conflict cannot replace the DeviceInUse exception that follows it.
    const auto otherTopological = [other]() -> std::uint32_t {
        try {
            return other->getConfiguredTopologicalAddress().getAsUint32();
        } catch (const Util::Exception&) {
            return 0u;
        }
    };
    // The same fallback for the Sercos address: 0 stands in for an address the other device cannot
    // give.
    const auto otherSercos = [other]() -> std::uint32_t {
        try {
            return other->getConfiguredBusSpecificDeviceAddress().getAsUint16();
        } catch (const Util::Exception&) {
            return 0u;
        }
    };
    // Both devices looked the slave up by the same kind of address, so this device's own one
    // describes the conflict.
    if (thisByTopology && otherByTopology) {
        diagnosticLogger_->publishMsg(ConflictTopologicalAddressDiagnostic, ownTopological);
        cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                      Cds::MessageDictionary::ConflictWithTopologicalAddress, ownTopological);
    } else if (!thisByTopology && !otherByTopology) {
        diagnosticLogger_->publishMsg(ConflictSercosAddressDiagnostic, ownSercos);
        cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                      Cds::MessageDictionary::ConflictWithSercosAddress, ownSercos);
    } else if (thisByTopology) {
        const std::uint32_t otherAddress = otherSercos();
        // Example: this device uses topological address 3 and the other Sercos address 17. Both
        // the published message and the log entry get 3, then 17.
        diagnosticLogger_->publishMsg(ConflictMixedAddressDiagnostic, ownTopological, otherAddress);
        cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                      Cds::MessageDictionary::ConflictWithTopologicalAndSercosAddress, ownTopological,
                                      otherAddress);
    } else {
        const std::uint32_t otherAddress = otherTopological();
        // The published message carries this device's own address first. With Sercos address 17
        // here and topological address 3 at the other device it gets 17, then 3.
        diagnosticLogger_->publishMsg(ConflictMixedAddressDiagnostic, ownSercos, otherAddress);
        // The log text takes the topological address first in both mixed cases, so the same
        // example is logged as 3, then 17.
        cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                      Cds::MessageDictionary::ConflictWithTopologicalAndSercosAddress, otherAddress,
                                      ownSercos);
    }
}

bool DeviceSercosAspect::isDeviceAllowedToConnect()
{
    // With the check switched off by setDeviceInformation every slave is accepted, even one
    // without a type plate.
    if (!deviceInformationCheck_) {
        return true;
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = physicalSlave_.load();
    const TypePlateIf* plate = slave != nullptr ? slave->getTypePlate() : nullptr;
    // With the check on, a slave that cannot show a type plate counts as not matching.
    if (plate == nullptr) {
        return false;
    }
    // Needed for the log entries only, hence the variant that does not throw.
    const std::uint32_t topologicalAddress = getTopologicalAddressNoThrow().getAsUint32();
    const std::uint16_t vendorCode = plate->getVendorCode();
    const bool vendorCodeMatches = vendorCode == requiredVendorCode_;
    // A wrong vendor code does not end the check at once: the device id is compared too, so that
    // one attempt logs both mismatches.
    if (!vendorCodeMatches) {
        cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic, Cds::MessageDictionary::WrongVendorCode,
                                      static_cast<std::uint32_t>(vendorCode), topologicalAddress,
                                      static_cast<std::uint32_t>(requiredVendorCode_));
    }
    const std::string deviceId = plate->getVendorDeviceId();
    if (deviceId != requiredVendorDeviceId_) {
        cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic, Cds::MessageDictionary::WrongDeviceId,
                                      deviceId, topologicalAddress, requiredVendorDeviceId_);
        return false;
    }
    // The device id matches here, so the vendor code decides.
    return vendorCodeMatches;
}

void DeviceSercosAspect::getCyclicDataPointers()
{
    // Asked first because getBufferToMasterCyclicData throws for a direction without a connection,
    // and a device may have only one direction mapped or none.
    if (masterCyclicCommunication_->isConnectionCreated(MasterCommunicationType::DeviceToMaster)) {
        publishCyclicData(MasterCommunicationType::DeviceToMaster);
    }
    if (masterCyclicCommunication_->isConnectionCreated(MasterCommunicationType::MasterToDevice)) {
        publishCyclicData(MasterCommunicationType::MasterToDevice);
    }
}

// The buffer of a direction's connection is its master end's for the aspect's life: every
// writer publishes the same place, and a reader that finds the pointer finds its length.
void DeviceSercosAspect::publishCyclicData(MasterCommunicationType::Type direction)
{
    // Throws ConnectionNotAvailable before anything is stored, so a failed call leaves the
    // published pointer and length as they were.
    Sercos::ConnectionTelegramDataBuffer* const buffer = getBufferToMasterCyclicData(direction);
    std::uint8_t* const data = buffer->getCyclicDataRef(0);
    const std::uint32_t length = buffer->getMaxCyclicDataSizeInByte();
    if (normalized(direction) == MasterCommunicationType::DeviceToMaster) {
        // The length has to be stored before the pointer, since readers load them the other way
        // round. Swapped, a reader could meet the new pointer with an old length and refuse a
        // valid position.
        slaveToMasterDataLength_.store(length);
        slaveToMasterData_.store(data);
    } else {
        masterToSlaveDataLength_.store(length);
        masterToSlaveData_.store(data);
    }
}

void DeviceSercosAspect::disconnectFromPhysicalSlave()
{
    // The exchange lets only one caller get the slave, so it is unbound once even if this runs
    // twice.
    if (Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = physicalSlave_.exchange(nullptr)) {
        slave->disconnectDevice();
    }
    // Allows setDeviceInformation again. The published cyclic pointers are kept, since the buffers
    // belong to the connection and not to the slave.
    physicalSlaveConnectionState_ = PhysicalSlaveNotConnected;
    if (connectionEstablisher_ != nullptr) {
        connectionEstablisher_->reactToSercosDisconnectSlave();
    }
}

void DeviceSercosAspect::updateConnectionStatus()
{
    if (currentWorkingMode_ == WorkingMode::Activated) {
        ZV_TRACE_DEBUG(DeviceTrace) << ">> updateConnectionStatus";
        // A new connection starts with no loss latched and no telegram missed; otherwise a loss
        // from before would be reported at once.
        slaveValidLost_ = false;
        telegramsWithoutSlaveValid_ = 0;
        try {
            // Throws when no connection exists for this direction. A device without cyclic IDNs is
            // allowed, so this is only traced.
            deviceToMasterConnectionControl_.store(&masterCyclicCommunication_->getConnectionControlDeviceToMaster());
            // Set after the pointer, because availableConnectionControl reads the flag first:
            // whoever sees true also finds the pointer.
            connectionControlAvailable_.store(true);
        } catch (const Sercos::Master::ConnectionsException&) {
            ZV_TRACE_DEBUG(DeviceTrace) << "No cyclic IDNs configured for device" << static_cast<const void*>(this);
        }
        ZV_TRACE_DEBUG(DeviceTrace) << "<< updateConnectionStatus";
        return;
    }
    slaveValidLost_ = false;
    // Clearing the flag is enough to hide the connection control from its readers; the pointer
    // itself stays.
    connectionControlAvailable_.store(false);
    telegramsWithoutSlaveValid_ = 0;
    ZV_TRACE_DEBUG(DeviceTrace) << " Device is virtual";
}

void DeviceSercosAspect::resetBusDeviceDiagnosis()
{
    // Below CP2 the call is refused before anything is requested or changed.
    if (masterFacade_.getActualPhase() < Sercos::Master::PhaseNumerical::Cp2) {
        throw DeviceApiException(DeviceApiResult::NotInPhase2, "Sercos not in phase 2");
    }
    // The loss latch belongs to the motion task, so only a request is left here;
    // updateDeviceStatus carries it out in its next run. It is made before the slave is looked for
    // and therefore holds for an unbound device too.
    requestSlaveLossReset();
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    if (slave == nullptr) {
        return;
    }
    // The slave is asked for a reset only if its status word shows one of the masked diagnosis
    // bits. The observer forgets what it saw, so that a diagnosis that is still there is noticed
    // anew.
    if ((slave->getDeviceStatusWord() & diagnosisMask_) != 0) {
        slave->resetBusDeviceDiagnosis();
        resetObservedDiagnosis();
    }
    // The motion task drives the connection control: the reset is asked of it.
    if (Sercos::Master::ConnectionControl* const control = availableConnectionControl();
        control != nullptr && control->getError()) {
        // Independent of the status word above: a latched connection error is reset even when the
        // slave itself reports nothing.
        control->requestReset();
        resetObservedDiagnosis();
    }
}

// --- Acyclic access

unsigned int DeviceSercosAspect::idnOfHandle(BusParameterListHandleType handle) const
{
    // Without a parameter list no handle can be resolved, so each one is reported as invalid.
    if (busParameterList_ == nullptr) {
        throw DeviceApiException_InvalidHandle("Handle is invalid");
    }
    // The overloads that take a handle translate it here and then continue as the ones that take
    // an IDN.
    return busParameterList_->getBusSpecificParameterId(handle, DeviceBuses::Sercos);
}

Sercos::Master::SercosPhysicalSlaveContainerIf* DeviceSercosAspect::slaveList() const
{
    return masterFacade_.getPhysicalSlaveContainer();
}

// Returns the service channel of the bound slave or throws with the name of the operation. The
// hold is passed in by the caller because it has to live as long as the returned reference is
// used: a hold taken inside would end with the return.
Sercos::Master::ServiceChannelFacadeIf&
DeviceSercosAspect::serviceChannelFor(const Sercos::Master::PhysicalSlaveHold& hold, const char* operation) const
{
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    if (slave == nullptr) {
        throw DeviceApiException_NoPhysicalSlaveConnected(operation);
    }
    return slave->getServiceChannelFacade();
}

// The mapping check walks the establisher's ends, which the phase task deletes when the bus
// falls below CP2 and creates again on its way up: the check and the copy hold the cyclic
// data lock together, so that the end found is still there when its buffer is copied.
bool DeviceSercosAspect::readFromCyclicData(unsigned int idn, BusParameterElement::Type element,
                                            unsigned short* data, unsigned int length) const
{
    // False means that the value cannot be served from cyclic data, not that the read failed; the
    // callers then go on to the service channel.
    if (connectionEstablisher_ == nullptr) {
        return false;
    }
    const Sercos::IDN parameter(idn);
    const Sercos::Master::ConnectionEstablisher* master = masterFacade_.getMasterConnectionEstablisher();
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    // The mapping is looked up under the guard taken above. Even a mapped value is used only while
    // the bus is in operation, since outside it the buffers are not exchanged with the slave.
    if (!connectionEstablisher_->isIdnMappedInProducerConnection(master, parameter, element) ||
        !isBusOperationalAndNoPendingRequestToLeave()) {
        return false;
    }
    // The mapping was asked of the producer connection and the value is taken from the consumer
    // connection; writeToCyclicData uses the two the other way round.
    connectionEstablisher_->readIdnValueFromConsumerConnection(master, parameter, data, length);
    return true;
}

bool DeviceSercosAspect::writeToCyclicData(unsigned int idn, BusParameterElement::Type element,
                                           unsigned short* data, unsigned int length)
{
    // As in the read, false sends the caller to the service channel and nothing has been written.
    if (connectionEstablisher_ == nullptr) {
        return false;
    }
    const Sercos::IDN parameter(idn);
    const Sercos::Master::ConnectionEstablisher* master = masterFacade_.getMasterConnectionEstablisher();
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    if (!connectionEstablisher_->isIdnMappedInConsumerConnection(master, parameter, element) ||
        !isBusOperationalAndNoPendingRequestToLeave()) {
        return false;
    }
    // Puts the value into the buffer and returns at once. The success reported by the callers
    // therefore says that the value was placed in the cyclic data, not that the slave has
    // answered.
    connectionEstablisher_->writeIdnValueToProducerConnection(master, parameter, data, length);
    return true;
}

DeviceApiResult::Type DeviceSercosAspect::readAsyncDataBlocking(unsigned int idn, BusParameterElement::Type element,
                                                                unsigned short* data, unsigned int length) const
{
    // The guard on the cyclic data ends inside this call, so the slower service channel transfer
    // below does not keep others from the buffers.
    if (readFromCyclicData(idn, element, data, length)) {
        return DeviceApiResult::Success;
    }
    // Lives until the transfer has finished, so the slave cannot go away while the call waits for
    // it.
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "readAsyncDataBlocking").readDataSync(Sercos::IDN(idn), element, data, length);
}

DeviceApiResult::Type DeviceSercosAspect::readAsyncDataBlocking(BusParameterListHandleType handle,
                                                                BusParameterElement::Type element,
                                                                unsigned short* data, unsigned int length) const
{
    return readAsyncDataBlocking(idnOfHandle(handle), element, data, length);
}

AsyncBusCommunicationResult DeviceSercosAspect::readAsyncDataNonBlocking(unsigned int idn,
                                                                         BusParameterElement::Type element,
                                                                         unsigned short* data, unsigned int length)
{
    // Requests made through this interface are entered under the module requester; those of the
    // PLC carry a requester of their own, built by plcRequester.
    return readAsyncDataNonBlockingFor(idn, element, data, length, AsyncBusRequester::module());
}

AsyncBusCommunicationResult DeviceSercosAspect::readAsyncDataNonBlocking(BusParameterListHandleType handle,
                                                                         BusParameterElement::Type element,
                                                                         unsigned short* data, unsigned int length)
{
    return readAsyncDataNonBlocking(idnOfHandle(handle), element, data, length);
}

DeviceApiResult::Type DeviceSercosAspect::readAsyncBusCommunicationResult(AsyncBusComHandle requestId)
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "readAsyncBusCommunicationResult").readSVCResultAndRemoveFinishedElementFromQueue(requestId);
}

DeviceApiResult::Type DeviceSercosAspect::writeAsyncDataBlocking(unsigned int idn, BusParameterElement::Type element,
                                                                 unsigned short* data, unsigned int length)
{
    // A mapped parameter is written through the cyclic buffer and not through the service channel.
    if (writeToCyclicData(idn, element, data, length)) {
        return DeviceApiResult::Success;
    }
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "writeAsyncDataBlocking").writeDataSync(Sercos::IDN(idn), element, data, length);
}

DeviceApiResult::Type DeviceSercosAspect::writeAsyncDataBlocking(BusParameterListHandleType handle,
                                                                 BusParameterElement::Type element,
                                                                 unsigned short* data, unsigned int length)
{
    return writeAsyncDataBlocking(idnOfHandle(handle), element, data, length);
}

AsyncBusCommunicationResult DeviceSercosAspect::writeAsyncDataNonBlocking(unsigned int idn,
                                                                          BusParameterElement::Type element,
                                                                          unsigned short* data, unsigned int length)
{
    return writeAsyncDataNonBlockingFor(idn, element, data, length, AsyncBusRequester::module());
}

AsyncBusCommunicationResult DeviceSercosAspect::writeAsyncDataNonBlocking(BusParameterListHandleType handle,
                                                                          BusParameterElement::Type element,
                                                                          unsigned short* data, unsigned int length)
{
    return writeAsyncDataNonBlocking(idnOfHandle(handle), element, data, length);
}

void DeviceSercosAspect::throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Type result, unsigned int idn)
{
    // Cut to 31 characters, so that the copy below writes at most 32 bytes including the
    // terminating zero.
    std::string idnText = Sercos::IDN(idn).asString();
    if (idnText.size() > MaxIdnTextLength) {
        idnText.resize(MaxIdnTextLength);
    }
    if (result == DeviceApiResult::Success) {
        return;
    }
    // Without a bound slave the address is unknown; the failure is still reported.
    const std::uint32_t topologicalAddress = getTopologicalAddressNoThrow().getAsUint32();
    // The published message is given a bare pointer to the text. A member holds the characters
    // because every path from here throws, and the local string is gone after that.
    std::memcpy(writeFailureIdnText_, idnText.c_str(), idnText.size() + 1);
    diagnosticLogger_->publishMsg(WriteFailedDiagnostic, static_cast<const char*>(writeFailureIdnText_), result,
                                  topologicalAddress);
    cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic, Cds::MessageDictionary::WritingIdnFailed,
                                  idnText, static_cast<std::int32_t>(result), topologicalAddress);
    // Every failed result ends in an exception: no case returns, and default takes the results not
    // named. The callers can therefore go on after this call as after a successful write.
    switch (result) {
    case DeviceApiResult::InvalidIdn:
        throw OpenSafety::OpenSafetyException_IdnInvalid("Invalid IDN, probably Safe application is not matching");
    case DeviceApiResult::RequestNotFound:
        throw OpenSafety::OpenSafetyException_IdnWriteFailed("Requested Id not found");
    case DeviceApiResult::ServiceChannelQueueFull:
        throw OpenSafety::OpenSafetyException_IdnWriteFailed("Service channel queue is full");
    // Like an invalid IDN, this failure has an exception type of its own, so callers can tell it
    // from the write failures, which differ only in their text.
    case DeviceApiResult::DeviceIndexInvalid:
        throw OpenSafety::OpenSafetyException_InvalidSafetyAddress("Device index invalid");
    case DeviceApiResult::RequestTimedOut:
        throw OpenSafety::OpenSafetyException_IdnWriteFailed("Timeout while trying write on service channel");
    default:
        throw OpenSafety::OpenSafetyException_IdnWriteFailed("Unexpected feedback");
    }
}

void DeviceSercosAspect::throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Type result,
                                                              BusParameterListHandleType handle)
{
    throwExceptionIfWriteAsyncDataFailed(result, idnOfHandle(handle));
}

DeviceApiResult::Type DeviceSercosAspect::executeAsyncFunctionBlocking(unsigned int idn,
                                                                       Util::Timeout<unsigned int> timeout)
{
    // Procedure commands have no cyclic counterpart: they go straight to the service channel. The
    // hold spans the whole wait, up to the given timeout.
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "executeAsyncFunctionBlocking").executeProcedureCommandSync(Sercos::IDN(idn), timeout);
}

DeviceApiResult::Type DeviceSercosAspect::executeAsyncFunctionBlocking(BusParameterListHandleType handle,
                                                                       Util::Timeout<unsigned int> timeout)
{
    return executeAsyncFunctionBlocking(idnOfHandle(handle), timeout);
}

AsyncBusCommunicationResult DeviceSercosAspect::executeAsyncFunctionNonBlocking(unsigned int idn)
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "executeAsyncFunctionNonBlocking").executeProcedureCommandAsync(Sercos::IDN(idn));
}

AsyncBusCommunicationResult DeviceSercosAspect::executeAsyncFunctionNonBlocking(BusParameterListHandleType handle)
{
    return executeAsyncFunctionNonBlocking(idnOfHandle(handle));
}

AsyncBusCommunicationResult DeviceSercosAspect::executeAsyncFunctionNonBlockingUnfetched(unsigned int idn)
{
    // Started and let go on the one slave the hold keeps bound.
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "executeAsyncFunctionNonBlocking").executeProcedureCommandAsyncUnfetched(Sercos::IDN(idn));
}

void DeviceSercosAspect::abortAsyncFunction(AsyncBusComHandle requestId)
{
    // Without a held slave this throws, also when the list is only being rebuilt. The abort for
    // the PLC further down waits in that case.
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    serviceChannelFor(hold, "abortAsyncFunction").abortProcedureCommandAsync(requestId);
}

DeviceApiResult::Type DeviceSercosAspect::getAsyncFunctionStatus(AsyncBusComHandle requestId)
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "getAsyncFunctionStatus").getProcedureCommandStatus(requestId);
}

void DeviceSercosAspect::abortAsyncBusCommunicationRequestCauseOfTimeout(AsyncBusComHandle requestId)
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    serviceChannelFor(hold, "abortAsyncBusCommunicationRequestCauseOfTimeout").abortServiceChannelRequestCauseOfTimeout(requestId);
}

void DeviceSercosAspect::abandonAsyncBusCommunicationRequest(AsyncBusComHandle requestId)
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    serviceChannelFor(hold, "abandonAsyncBusCommunicationRequest").abandonServiceChannelRequest(requestId);
}

void DeviceSercosAspect::abandonAsyncFunction(AsyncBusComHandle requestId)
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    serviceChannelFor(hold, "abandonAsyncFunction").abandonProcedureCommandAsync(requestId);
}

DeviceApiResult::Type DeviceSercosAspect::getCurrentAsyncFunctionStatus()
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "getCurrentAsyncFunctionStatus").getCurrentProcedureCommandStatus();
}

// Requests on the busDeviceExternals route are tied to this aspect as well as to the application,
// so that letGoOfPlcRequests can find them by the aspect. On any other route only the application
// is recorded.
AsyncBusRequester DeviceSercosAspect::plcRequester(PlcRequestRoute route,
                                                   PlcApplicationId application) const noexcept
{
    return route == PlcRequestRoute::busDeviceExternals ? AsyncBusRequester::plcObjectAt(this, application)
                                                        : AsyncBusRequester::plcProgram(application);
}

AsyncBusCommunicationResult DeviceSercosAspect::readAsyncDataNonBlockingForPlc(
    unsigned int idn, BusParameterElement::Type element, unsigned short* data, unsigned int length,
    PlcRequestRoute route, PlcApplicationId application)
{
    return readAsyncDataNonBlockingFor(idn, element, data, length, plcRequester(route, application));
}

AsyncBusCommunicationResult DeviceSercosAspect::writeAsyncDataNonBlockingForPlc(
    unsigned int idn, BusParameterElement::Type element, unsigned short* data, unsigned int length,
    PlcRequestRoute route, PlcApplicationId application)
{
    return writeAsyncDataNonBlockingFor(idn, element, data, length, plcRequester(route, application));
}

AsyncBusCommunicationResult DeviceSercosAspect::readAsyncDataNonBlockingFor(unsigned int idn,
                                                                            BusParameterElement::Type element,
                                                                            unsigned short* data, unsigned int length,
                                                                            AsyncBusRequester requester)
{
    if (readFromCyclicData(idn, element, data, length)) {
        // The value is already there, so no request was placed: Success with the handle 0 leaves
        // nothing to ask for later.
        return {DeviceApiResult::Success, 0u};
    }
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "readAsyncDataNonBlocking")
        .readDataAsync(Sercos::IDN(idn), element, data, length, requester);
}

AsyncBusCommunicationResult DeviceSercosAspect::writeAsyncDataNonBlockingFor(unsigned int idn,
                                                                             BusParameterElement::Type element,
                                                                             unsigned short* data, unsigned int length,
                                                                             AsyncBusRequester requester)
{
    if (writeToCyclicData(idn, element, data, length)) {
        // As with the read: no request was placed and there is no handle to follow.
        return {DeviceApiResult::Success, 0u};
    }
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    return serviceChannelFor(hold, "writeAsyncDataNonBlocking")
        .writeDataAsync(Sercos::IDN(idn), element, data, length, requester);
}

DeviceApiResult::Type DeviceSercosAspect::readPlcAsyncBusCommunicationResult(AsyncBusComHandle requestId)
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    if (!hold.isHeld()) {
        // The slave list is being rebuilt or its snapshot renewed, for a moment: the PLC takes
        // any answer but 298 as final and would never ask for a request that may still run.
        return DeviceApiResult::RequestPending;
    }
    // With the list held, a device that has no slave still throws: this is a lasting state and not
    // the short gap answered above.
    return serviceChannelFor(hold, "readAsyncBusCommunicationResult").readPlcRequestResult(requestId);
}

void DeviceSercosAspect::abortPlcAsyncBusCommunicationRequest(AsyncBusComHandle requestId)
{
    // The PLC never asks for the request again: found no slave for a list being rebuilt, the
    // abort would leave it running.
    const Sercos::Master::PhysicalSlaveHold hold(slaveList(),
                                                 Sercos::Master::PhysicalSlaveHold::Withdrawn::waitsUntilBack);
    // The wait covers only the rebuild of the list; an unbound device still leads to an exception.
    serviceChannelFor(hold, "abortAsyncBusCommunicationRequestCauseOfTimeout").abortPlcRequest(requestId);
}

void DeviceSercosAspect::letGoOfPlcRequests() noexcept
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    // Looks for the slave itself because serviceChannelFor throws, and an exception leaving this
    // noexcept method would end the program. Without a slave there is nothing to let go of.
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    if (slave != nullptr) {
        slave->getServiceChannelFacade().letGoOfPlcRequests(PlcRequestsLetGo::placedThrough(this));
    }
}

void DeviceSercosAspect::switchBusDeviceIdentificationLed(bool on)
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    // The hold is taken to keep the slave in place during the call; the result of the
    // identification request is not passed on.
    if (slave == nullptr) {
        throw DeviceApiException_NoPhysicalSlaveConnected("switchBusDeviceIdentificationLed");
    }
    (void)slave->identifyDevice(on);
}

// --- Identification, device information, IP

void DeviceSercosAspect::setIdentificationMode(AddressIdentification::Type mode)
{
    // Unknown modes have to be stopped here, since the lookup treats everything that is not
    // topological as a Sercos address.
    if (mode != AddressIdentification::ByTopologicalAddress && mode != AddressIdentification::ByBusSpecificAddress) {
        throw DeviceApiException_UnidentifiedDeviceAddressingMode("setIdentificationMode");
    }
    identificationMode_ = mode;
}

AddressIdentification::Type DeviceSercosAspect::getIdentificationMode() const { return identificationMode_; }

void DeviceSercosAspect::setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check)
{
    // The values are compared only while connecting. Changed afterwards, they would no longer
    // describe the slave that was accepted.
    if (physicalSlaveConnectionState_ != PhysicalSlaveNotConnected) {
        throw DeviceApiException(DeviceApiResult::ConfigurationChangeNotAllowed, "Device is already connected");
    }
    requiredVendorDeviceId_ = vendorDeviceId;
    requiredVendorCode_ = vendorCode;
    // With false, the device id and vendor code above are stored but not compared.
    deviceInformationCheck_ = check;
}

void DeviceSercosAspect::setIpConfigMode(IpConfigMode::Type mode)
{
    // The mode can be changed only below CP1: in CP0 the call succeeds, from CP1 on it throws.
    if (masterFacade_.getActualPhase() >= Sercos::Master::PhaseNumerical::Cp1) {
        throw DeviceApiException(DeviceApiResult::ConfigurationChangeNotAllowed,
                                 "Configuration change not allowed in Sercos Phase higher than CP0");
    }
    ipConfigMode_ = mode;
}

IpConfigMode::Type DeviceSercosAspect::getIpConfigMode() const { return ipConfigMode_; }

// The type plate is the slave's: a caller from another task than the phase control's
// holds the slave list while it reads it.
const TypePlate* DeviceSercosAspect::getTypePlate() const
{
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    if (slave == nullptr) {
        // Of the devices without a slave, only a simulated one gets an exception; in the other
        // modes a null pointer says that there is no plate.
        if (currentWorkingMode_ == WorkingMode::Simulated) {
            throw DeviceApiException_NoPhysicalSlaveConnected("getTypePlate");
        }
        return nullptr;
    }
    if (currentWorkingMode_ != WorkingMode::Activated) {
        return nullptr;
    }
    // The slave hands out the plate through its interface. The result is null if it has none or if
    // the object is not a TypePlate.
    return dynamic_cast<const TypePlate*>(slave->getTypePlate());
}

Sercos::IpAddress DeviceSercosAspect::getIpAddressFromPhysicalSlave()
{
    // A device that is not Activated gets a default address, and the master is not asked.
    if (currentWorkingMode_ != WorkingMode::Activated) {
        return Sercos::IpAddress();
    }
    // A bound device uses the slave's actual position, an unbound one the configured address.
    // Example: bound to device index 4, it asks for address 5, whatever was configured.
    const Sercos::TopologicalAddress address =
        physicalSlave_.load() == nullptr ? configuredTopologicalAddress_
                                  : Sercos::TopologicalAddress(getTopologicalAddress().getAsUint32());
    // Taken only after getTopologicalAddress has returned and its own hold has ended. The slave is
    // looked up anew through the master, so the address found above decides and not the stored
    // pointer.
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* slave =
        hold.isHeld() ? masterFacade_.getPhysicalSlave(address) : nullptr;
    if (slave == nullptr) {
        throw DeviceApiException_NoPhysicalSlaveConnected("getIpAddressFromPhysicalSlave");
    }
    return slave->getIpAddress();
}

// A device bound to no slave (its address never configured, or refused) has no address
// of its own to save: looked up by its configured topological address it would take
// another slave's, or fail where no slave is there and so stop the phase-up. Nor has a
// device whose slave has no IP profile (FixCfg alone): the address assignment passes such
// a slave over, and so does the device.
void DeviceSercosAspect::saveIpAddressFromPhysicalSlave()
{
    if (currentWorkingMode_ != WorkingMode::Activated || physicalSlave_.load() == nullptr) {
        resetIpAddress();
        return;
    }
    Sercos::IpAddress address;
    // Only the missing IP profile is absorbed. Other exceptions go on to the caller and leave the
    // saved address as it was.
    try {
        address = getIpAddressFromPhysicalSlave();
    } catch (const Sercos::Master::SercosPhysicalSlaveException_ProfileNotSupported& error) {
        ZV_TRACE_INFO(DeviceTrace) << "No IP address saved: " << error.what();
        resetIpAddress();
        return;
    }
    // Locked for the assignment alone, so readers do not wait for the bus. The calls of
    // resetIpAddress above must stay outside the lock: it takes the same mutex, which one thread
    // cannot lock twice.
    const std::lock_guard<std::mutex> lock(ipAddressLock_);
    ipAddress_ = address;
}

IpAddress DeviceSercosAspect::getIpAddressFromDevice()
{
    // The returned copy is made while the lock is held, so it is never half of an old and half of
    // a new address.
    const std::lock_guard<std::mutex> lock(ipAddressLock_);
    return ipAddress_;
}

void DeviceSercosAspect::resetIpAddress()
{
    const std::lock_guard<std::mutex> lock(ipAddressLock_);
    ipAddress_.resetIpAddress();
}

// --- Cyclic mapping and data

std::uint32_t DeviceSercosAspect::mapIdn(MasterCommunicationType::Type direction, unsigned int idn,
                                         unsigned int length)
{
    return masterCyclicCommunication_->mapIdn(normalized(direction), Sercos::IDN(idn),
                                              static_cast<unsigned short>(length));
}

std::uint16_t DeviceSercosAspect::getMasterIDNDataPos(MasterCommunicationType::Type direction, Sercos::IDN idn)
{
    return masterCyclicCommunication_->getMasterIDNDataPos(normalized(direction), idn);
}

void DeviceSercosAspect::clearMasterCyclicConfiguration(MasterCommunicationType::Type direction)
{
    // Cleared first and then filled with the defaults; in the other order the defaults would be
    // cleared as well.
    masterCyclicCommunication_->clearMasterCyclicConfiguration(normalized(direction));
    mapDefaultIdns(direction);
}

std::uint32_t DeviceSercosAspect::getMasterCyclicConfiguration(MasterCommunicationType::Type direction,
                                                               unsigned int* idns, unsigned int capacity) const
{
    return masterCyclicCommunication_->getMasterCyclicConfiguration(normalized(direction), idns, capacity);
}

Sercos::ConnectionTelegramDataBuffer*
DeviceSercosAspect::getBufferToMasterCyclicData(MasterCommunicationType::Type direction) const
{
    // Turns the missing connection into a DeviceApiException with its own result code, so that
    // callers above need not know the Sercos exceptions.
    try {
        return masterCyclicCommunication_->getBufferToMasterCyclicData(normalized(direction));
    } catch (const Sercos::Master::ConnectionsException_ConnectionNotFound&) {
        throw DeviceApiException(DeviceApiResult::ConnectionNotAvailable,
                                 "Connection not available, no buffer to return");
    }
}

std::uint32_t DeviceSercosAspect::mapBusSpecificParameterIdToMasterCyclicConfiguration(
    MasterCommunicationType::Type direction, std::uint32_t busSpecificParameterId, std::uint32_t length)
{
    std::uint32_t position = 0;
    try {
        // Throws IDNExists if the parameter is mapped already; the handler then decides whether
        // the old entry can be used.
        position = mapIdn(direction, busSpecificParameterId, length);
    } catch (const Sercos::IDNExists&) {
        // A data source configured again (an encoder fed by this device, after a cold reset
        // too) asks for the value it mapped before: it keeps that entry, as the safe cross
        // communication does. An entry of another length cannot serve it.
        const Sercos::IDN idn(busSpecificParameterId);
        // Example: an entry mapped with 4 bytes and asked for again with 4 returns its old
        // position. Asked for with 2 bytes, it passes the original exception on.
        if (masterCyclicCommunication_->getMasterIDNDataLength(normalized(direction), idn) != length) {
            throw;
        }
        position = getMasterIDNDataPos(direction, idn);
    }
    // Connecting publishes only the directions that have a connection by then. After a mapping the
    // buffer is fetched again, so the returned position can be used with the read and write
    // methods.
    publishCyclicData(direction);
    return position;
}

std::uint32_t DeviceSercosAspect::mapBusSpecificParameterIdToMasterCyclicConfiguration(
    MasterCommunicationType::Type direction, BusParameterListHandleType handle, std::uint32_t length)
{
    return mapBusSpecificParameterIdToMasterCyclicConfiguration(direction, idnOfHandle(handle), length);
}

void DeviceSercosAspect::mapDefaultBusParameters() {}

// Called after each clearing of a direction; this class has no IDNs to put back.
void DeviceSercosAspect::mapDefaultIdns(MasterCommunicationType::Type /*direction*/) {}

// Checks a position from the mapping against the published buffer and returns the address of its
// first byte. The pointer is good only as long as the caller holds the cyclic data guard, so the
// guard comes first in every caller.
const std::uint8_t* DeviceSercosAspect::slaveToMasterBytes(std::uint32_t position, std::uint32_t width) const
{
    // The pointer is loaded before the length, the reverse of the order in publishCyclicData.
    const std::uint8_t* const data = slaveToMasterData_.load();
    if (data == nullptr) {
        throw DeviceApiException_SlaveToMasterData("Slave to master data is null");
    }
    // Compared in 64 bits, so that a position near the top of the range cannot wrap.
    if (static_cast<std::uint64_t>(position) + width > slaveToMasterDataLength_.load()) {
        throw DeviceApiException_BusParameterDataHandle("Handle is out of bounds");
    }
    return data + position;
}

std::uint8_t* DeviceSercosAspect::masterToSlaveBytes(std::uint32_t position, std::uint32_t width) const
{
    std::uint8_t* const data = masterToSlaveData_.load();
    if (data == nullptr) {
        throw DeviceApiException_MasterToSlaveData("Master to slave data is null");
    }
    // Example with a buffer of 8 bytes and a width of 4: position 4 ends at 8 and is accepted,
    // position 6 ends at 10 and throws. A 32-bit sum for position 0xFFFFFFFE would wrap to 2 and
    // pass.
    if (static_cast<std::uint64_t>(position) + width > masterToSlaveDataLength_.load()) {
        throw DeviceApiException_BusParameterDataHandle("Handle is out of bounds");
    }
    return data + position;
}

void DeviceSercosAspect::readCyclicMappedBusParameterData(std::uint32_t position, std::uint8_t& value)
{
    // Taken before the address is looked up and kept until the bytes are copied, so the buffer
    // cannot go away in between.
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    // Copied byte by byte because a position may have any alignment. The bytes keep the order they
    // have in the buffer. If the check throws, the caller's value is unchanged.
    std::memcpy(&value, slaveToMasterBytes(position, sizeof value), sizeof value);
}

void DeviceSercosAspect::readCyclicMappedBusParameterData(std::uint32_t position, std::uint16_t& value)
{
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    std::memcpy(&value, slaveToMasterBytes(position, sizeof value), sizeof value);
}

void DeviceSercosAspect::readCyclicMappedBusParameterData(std::uint32_t position, std::uint32_t& value)
{
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    std::memcpy(&value, slaveToMasterBytes(position, sizeof value), sizeof value);
}

void DeviceSercosAspect::writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint8_t& value)
{
    // The same guard as for reading, around both the check and the copy. A position out of range
    // throws before a byte of the buffer is touched.
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    std::memcpy(masterToSlaveBytes(position, sizeof value), &value, sizeof value);
}

void DeviceSercosAspect::writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint16_t& value)
{
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    std::memcpy(masterToSlaveBytes(position, sizeof value), &value, sizeof value);
}

void DeviceSercosAspect::writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint32_t& value)
{
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    std::memcpy(masterToSlaveBytes(position, sizeof value), &value, sizeof value);
}

// --- Communication state

bool DeviceSercosAspect::setCommunicationStateOutsidePhase4(int phase)
{
    // CP4 is the one phase that does not settle the state: false tells the caller to judge it from
    // the telegrams, and nothing is stored.
    if (phase == Sercos::Master::PhaseNumerical::Cp4) {
        return false;
    }
    // Handled apart from the numbered phases: the error phase counts as lost communication, while
    // CP0 to CP3 are normal stages on the way up.
    if (phase == Sercos::Master::PhaseNumerical::Error) {
        storeCommunicationState(CommunicationLost);
    } else if (phase >= Sercos::Master::PhaseNumerical::Cp0 && phase <= Sercos::Master::PhaseNumerical::Cp3) {
        storeCommunicationState(CommunicationInPhase);
    } else {
        // Init, NRT and anything outside the phases.
        storeCommunicationState(CommunicationOutsidePhases);
    }
    return true;
}

// The PLC's tasks read the state while the motion task keeps it every cycle: an unchanged
// state is not written again.
void DeviceSercosAspect::storeCommunicationState(std::uint32_t state)
{
    // The value only decides whether to write, and nothing else is read on the strength of it, so
    // relaxed order is enough.
    if (deviceCommunicationState_.load(std::memory_order_relaxed) != state) {
        deviceCommunicationState_.store(state);
    }
}

void DeviceSercosAspect::updateDeviceStatus(ReadingSpan /*span*/, std::uint32_t /*cycleNumber*/)
{
    const Sercos::Master::BusStateSnapshot::State* const seen = Sercos::Master::BusStateSnapshot::of(masterFacade_);
    // Phase and operational state come from the snapshot when there is one, so a phase change
    // during the pass cannot give a mixed picture.
    const int phase = seen != nullptr ? seen->actualPhase : masterFacade_.getActualPhase();
    const bool operational = isBusOperationalAndNoPendingRequestToLeave();
    Sercos::Master::ConnectionControl* const control = availableConnectionControl();
    // The diagnosis reset clears the loss of the slave as it clears the connection's latch: a
    // slave that still misses its valid bit is lost again by the check below.
    if (slaveLossResetRequested_.exchange(false)) {
        // Only the latch is cleared, not the count of missed telegrams. With 5 missed so far,
        // another one without the valid bit makes 6, and the loss is latched again in this same
        // run.
        slaveValidLost_ = false;
    }
    if (currentWorkingMode_ == WorkingMode::Activated) {
        Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = physicalSlave_.load();
        // Read once a cycle, for the diagnosis and for the slave-valid check.
        const bool statusWordNeeded = operational && slave != nullptr;
        // The 0 is a filler: the word is evaluated only where the bus is operational and a slave
        // is bound, which is when it was read.
        const std::uint16_t deviceStatusWord = statusWordNeeded ? slave->getDeviceStatusWord() : 0;
        if (statusWordNeeded && diagnosisObserver_ != nullptr) {
            diagnosisObserver_->check(deviceStatusWord);
        }
        if (phase == Sercos::Master::PhaseNumerical::Cp4) {
            if (operational && control != nullptr) {
                // Has to run before the state is set below, which reads the error of this
                // connection control and is meant to see the current cycle.
                control->updateCycle(Sercos::Master::ConnectionControl::ToggleChecked);
            }
        } else if (control != nullptr) {
            // Outside CP4 the detection starts over, so that the next CP4 does not build on an
            // edge from the last one.
            control->restartValidEdgeDetection();
        }
        if (!setCommunicationStateOutsidePhase4(phase)) {
            // While the bus is not operational no loss is reported and no telegram counted.
            // Without a slave there is no status word, so the latch from before is used.
            const bool slaveLost =
                operational && (slave != nullptr ? checkSlaveValidStatusForTwoTelegrams(deviceStatusWord)
                                                 : slaveValidLost_);
            setPhase4CommunicationState(slaveLost, operational);
        }
        return;
    }
    if (phase != Sercos::Master::PhaseNumerical::Cp4 && control != nullptr) {
        control->restartValidEdgeDetection();
    }
    if (!setCommunicationStateOutsidePhase4(phase)) {
        // In the other working modes CP4 alone makes the device operational; neither the valid bit
        // nor the connection error is looked at.
        storeCommunicationState(CommunicationOperational);
    }
}

void DeviceSercosAspect::setDeviceCommunicationState(bool ok)
{
    // The argument matters only in CP4; in any other phase the phase determines the state.
    if (!setCommunicationStateOutsidePhase4(masterFacade_.getActualPhase())) {
        setDeviceCommunicationStateForPhase4(ok);
    }
}

void DeviceSercosAspect::setDeviceCommunicationStateForPhase4(bool ok)
{
    // A caller's positive result is taken as it is. Only for a negative one are the telegrams
    // examined to find the kind of failure.
    if (ok) {
        storeCommunicationState(CommunicationOperational);
        return;
    }
    const bool operational = isBusOperationalAndNoPendingRequestToLeave();
    // The check runs only on an operational bus, and each run counts as a telegram.
    setPhase4CommunicationState(operational && checkSlaveValidStatusForTwoTelegrams(), operational);
}

// Chooses the state in CP4 by rank: a lost slave comes before a connection error, and without
// either the device is operational.
void DeviceSercosAspect::setPhase4CommunicationState(bool slaveLost, bool operational)
{
    if (slaveLost) {
        // Compared before the new state is stored, so the message appears on the change and not in
        // each cycle of a lasting loss. An unbound device changes its state without a message.
        if (deviceCommunicationState_ != CommunicationLost && physicalSlave_.load() != nullptr) {
            const std::uint32_t address = getTopologicalAddressNoThrow().getAsUint32();
            diagnosticLogger_->publishMsg(NoCommunicationDiagnostic, address);
            cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                          Cds::MessageDictionary::NoCommunicationWithSlave, address);
        }
        storeCommunicationState(CommunicationLost);
    } else if (Sercos::Master::ConnectionControl* const control = availableConnectionControl();
               control != nullptr && control->getError() && operational) {
        // The same rule as above: one message on entering the state. Coming from CommunicationLost
        // is also a change and is reported.
        if (deviceCommunicationState_ != CommunicationNoDataReceived && physicalSlave_.load() != nullptr) {
            const std::uint32_t address = getTopologicalAddressNoThrow().getAsUint32();
            diagnosticLogger_->publishMsg(NoDataReceivedDiagnostic, address);
            cdsLogger().logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                          Cds::MessageDictionary::NoDataFromSlave, address);
        }
        storeCommunicationState(CommunicationNoDataReceived);
    } else {
        storeCommunicationState(CommunicationOperational);
    }
}

bool DeviceSercosAspect::checkSlaveValidStatusForTwoTelegrams()
{
    // A simulated or unbound device has no status word: it never loses the slave-valid bit.
    if (physicalSlave_.load() == nullptr) {
        // Only the latch is returned and nothing is counted.
        return slaveValidLost_;
    }
    return checkSlaveValidStatusForTwoTelegrams(getDeviceStatusWord());
}

// Counts telegrams in a row without the valid bit and latches the loss at the second. Missing once
// gives 1 and no loss, missing again gives 2 and the loss; a valid telegram in between starts
// again at 0. Each call counts, so it must be given one telegram once.
bool DeviceSercosAspect::checkSlaveValidStatusForTwoTelegrams(std::uint16_t deviceStatusWord)
{
    const DeviceStatus status(deviceStatusWord);
    if (status.getSlaveValid()) {
        telegramsWithoutSlaveValid_ = 0;
    } else if (telegramsWithoutSlaveValid_ < 0xFFFFu) {
        // Stops at 0xFFFF: a wrap to 0 would make a lasting loss look like a new start.
        ++telegramsWithoutSlaveValid_;
    }
    if (telegramsWithoutSlaveValid_ > 1) {
        // Stays set when the bit comes back. It is cleared by the reset request in
        // updateDeviceStatus and by updateConnectionStatus.
        slaveValidLost_ = true;
        return true;
    }
    return slaveValidLost_;
}

bool DeviceSercosAspect::isSlaveLostInOperation() const
{
    // The error phase stores CommunicationLost as well. The second condition leaves that out, so
    // only a slave missing on a running bus counts.
    return deviceCommunicationState_.load() == CommunicationLost && isBusOperationalAndNoPendingRequestToLeave();
}

void DeviceSercosAspect::performDiagnosticObserverCheck()
{
    // The observer looks at the slave's diagnosis, which needs a bound slave and an operational
    // bus.
    if (isBusOperationalAndNoPendingRequestToLeave() && physicalSlave_.load() != nullptr) {
        checkDiagnosis();
    }
}

bool DeviceSercosAspect::noCommunicationToDeviceWasDetected()
{
    // Returns early so that no telegram is counted while the bus is not in operation, when a
    // missing valid bit says nothing about the slave.
    if (!isBusOperationalAndNoPendingRequestToLeave()) {
        return false;
    }
    return checkSlaveValidStatusForTwoTelegrams();
}

bool DeviceSercosAspect::noDataWasReceivedFromDevice()
{
    const Sercos::Master::ConnectionControl* const control = availableConnectionControl();
    // Only reads the latched error; unlike the check for lost communication, it changes no counter
    // and can be repeated.
    return control != nullptr && control->getError() && isBusOperationalAndNoPendingRequestToLeave();
}

Sercos::Master::ConnectionControl* DeviceSercosAspect::availableConnectionControl() const noexcept
{
    // The flag is read before the pointer, matching the order in updateConnectionStatus. Null
    // stands for no cyclic connection, and callers have to test for it.
    return connectionControlAvailable_.load() ? deviceToMasterConnectionControl_.load() : nullptr;
}

// --- Safe nodes

void DeviceSercosAspect::takeLocalSafeNodeLock()
{
    // A missing mutex and a failed take both throw, so code after this call can rely on holding
    // the lock. It has to be given back by hand on each way out, including exceptions.
    if (localSafeNodeLock_ == nullptr || localSafeNodeLock_->take() != 0) {
        throw OpenSafety::OpenSafetyException_safeNodelock("takeLock");
    }
}

void DeviceSercosAspect::giveLocalSafeNodeLock()
{
    // Throws if the lock cannot be given back; what was done under the lock has already taken
    // effect by then.
    if (localSafeNodeLock_ == nullptr || localSafeNodeLock_->give() != 0) {
        throw OpenSafety::OpenSafetyException_safeNodelock("giveLock");
    }
}

OpenSafety::SafeNode* DeviceSercosAspect::createSafeNode(DeviceFacadeIf& deviceFacade, std::uint32_t deviceHandle,
                                                         std::uint32_t controllerHandle,
                                                         Sercos::SafetyParameters& safetyParameters,
                                                         Sercos::ConnectionLength& connectionLength)
{
    // The controller is held from here until the new node is in this list: registered with
    // it, the node goes when it goes, and the motion task sweeps a deleted controller as soon
    // as nothing holds it; nor is a node of this list destroyed with it while the list is read.
    // A handle it refuses is refused by the node's construction, in its order.
    DeviceUseGuard<OpenSafety::SafeLogicControllerIf> controller;
    // A refused handle leaves the guard empty and is not reported here, as the construction of the
    // node refuses it below.
    try {
        controller = deviceFacade.getSafeLogicDeviceByHandle(controllerHandle);
    } catch (const DeviceApiException&) {
    }
    const std::uint8_t moduleIndex = safetyParameters.moduleIndex;
    takeLocalSafeNodeLock();
    bool inUse = false;
    for (const OpenSafety::SafeNode* node : localSafeNodes_) {
        if (node != nullptr && node->getModuleIndex() == moduleIndex) {
            inUse = true;
            break;
        }
    }
    giveLocalSafeNodeLock();
    // Thrown only after the lock is given back; thrown inside the loop, the exception would leave
    // it taken.
    if (inUse) {
        throw DeviceApiException(DeviceApiResult::SafeModuleIndexInUse, "Safe Module index is already in use");
    }
    // Built without holding the lock, so its construction does not block the list. The local owner
    // deletes the node if taking the lock or adding it to the list fails.
    auto node = std::make_unique<OpenSafety::SafeNode>(
        OpenSafety::SafeNode::SafeNodeDevices{&deviceFacade, deviceHandle, controllerHandle}, masterFacade_,
        safetyParameters, connectionLength, connectionEstablisher_);
    takeLocalSafeNodeLock();
    // Growing the list can run out of memory. The lock is then given back before the exception
    // goes on, and the node is destroyed with its owner.
    try {
        localSafeNodes_.push_back(node.get());
    } catch (...) {
        giveLocalSafeNodeLock();
        throw;
    }
    giveLocalSafeNodeLock();
    // The list now accounts for the node: deleteLocalSafeNodes deletes it unless removeSafeNode
    // takes it out first. The returned pointer is for use, not for deletion while the node is
    // listed.
    return node.release();
}

// Takes the node with this safety address out of the list without deleting it, which stays with
// the caller. An address that is not listed changes nothing.
void DeviceSercosAspect::removeSafeNode(std::uint16_t safetyAddress)
{
    takeLocalSafeNodeLock();
    for (auto it = localSafeNodes_.begin(); it != localSafeNodes_.end(); ++it) {
        if (*it != nullptr && (*it)->getSafetyAddress().getValue() == safetyAddress) {
            localSafeNodes_.erase(it);
            // The erased iterator is no longer valid, so the loop has to end here.
            break;
        }
    }
    giveLocalSafeNodeLock();
}

// Hands the whole list over and leaves an empty one behind: the caller owns the nodes from then
// on, and a second call returns none.
std::vector<OpenSafety::SafeNode*> DeviceSercosAspect::getLocalSafeNodes()
{
    takeLocalSafeNodeLock();
    std::vector<OpenSafety::SafeNode*> nodes = std::exchange(localSafeNodes_, {});
    giveLocalSafeNodeLock();
    return nodes;
}

// The lock is already given back when the nodes are deleted, so their destructors run without it
// and may use the list themselves.
void DeviceSercosAspect::deleteLocalSafeNodes() { deleteSafeNodes(getLocalSafeNodes()); }

// Takes the vector by value, so the member list is not touched while the nodes go. Null entries do
// no harm, since deleting null does nothing.
void DeviceSercosAspect::deleteSafeNodes(std::vector<OpenSafety::SafeNode*> nodes)
{
    for (OpenSafety::SafeNode* node : nodes) {
        delete node;
    }
}

std::string DeviceSercosAspect::getSafeNodeName(std::uint16_t structureInstance)
{
    try {
        // Example: a slave with device index 2, Sercos address 17 and instance 1 gives "TopoAdr: 3
        // SercosAdr: 17 StructureInstance: 1". Bound but not Activated, the same device shows the
        // addresses 1 and 0.
        std::ostringstream name;
        name << "TopoAdr: " << getTopologicalAddress().getAsUint32()
             << " SercosAdr: " << getRealBusSpecificDeviceAddress().getAsUint16()
             << " StructureInstance: " << structureInstance;
        return name.str();
    } catch (...) {
        // Both address getters throw for an unbound device. The name is descriptive only, so a
        // fixed text replaces it and no exception reaches the caller.
        return "Error";
    }
}

} // namespace DeviceAPI
