/*
 * Ties one bus slave to the phase-up: listens for two master events, reads the type plate through
 * the slave's service channel and clears the slave's diagnosis with a procedure command. That
 * command runs either as one blocking call or in two halves, started by one listener and awaited
 * by a later one. The two halves share resetStarted_ and resetId_, and the flag alone decides
 * which way resetBusDeviceDiagnosis takes. Both event handlers swallow a failed reset, whereas a
 * direct caller of resetBusDeviceDiagnosis gets the exception.
 */
#include "Sercos/Master/SercosPhysicalSlaveBasic.hpp"

#include "Cds/CdsLogger.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"
#include "Sercos/Master/SercosMasterFactoryIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/ProcedureCommandManager.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr int SercosTrace = 3;
// How often the wait for a reset started ahead looks at it.
constexpr unsigned int ResetPollMs = 1;
} // namespace

// Owns the type plate through a raw pointer and registers two listeners for phase 3: the slave
// itself and resetStarter_. The destructor does not run for a constructor that throws, so each
// registration that succeeded is undone here by hand, innermost first, before the type plate is
// deleted.
SercosPhysicalSlaveBasic::SercosPhysicalSlaveBasic(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf& coSeMa,
                                                   ServiceChannelFacadeIf& serviceChannel,
                                                   SercosMasterFactoryIf& factory, Sercos::SercosEventManager& events)
    : deviceIndex_(deviceIndex), coSeMa_(coSeMa), serviceChannel_(serviceChannel),
      typePlate_(factory.createSercosDeviceTypePlate(serviceChannel)), events_(events)
{
    ZV_TRACE_INFO(SercosTrace) << "Construction of Physical Slave: " << deviceIndex_;
    try {
        events_.beforConnect.registerForEvent(*this, BeforeConnectPriority);
        try {
            events_.inPhase3.registerForEvent(*this, InPhase3Priority);
            try {
                events_.inPhase3.registerForEvent(resetStarter_, InPhase3StartPriority);
            } catch (...) {
                events_.inPhase3.deregisterFromEvent(*this, InPhase3Priority);
                throw;
            }
        } catch (...) {
            events_.beforConnect.deregisterFromEvent(*this, BeforeConnectPriority);
            throw;
        }
    } catch (...) {
        delete typePlate_;
        throw;
    }
}

// Each deregistration has its own try block, so that one failing neither skips the others nor lets
// an exception out of the destructor. The started reset is dropped only after the deregistrations,
// when resetStarter_ should no longer be called to start another.
SercosPhysicalSlaveBasic::~SercosPhysicalSlaveBasic()
{
    ZV_TRACE_INFO(SercosTrace) << "Destruction of Physical Slave: " << deviceIndex_;
    try {
        events_.beforConnect.deregisterFromEvent(*this, BeforeConnectPriority);
    } catch (...) {
    }
    try {
        events_.inPhase3.deregisterFromEvent(*this, InPhase3Priority);
    } catch (...) {
    }
    try {
        events_.inPhase3.deregisterFromEvent(resetStarter_, InPhase3StartPriority);
    } catch (...) {
    }
    dropResetStartedAhead();
    delete typePlate_;
}

std::int32_t SercosPhysicalSlaveBasic::identifyDevice(bool on) { return coSeMa_.identifyDevice(deviceIndex_, on); }

// The slave keeps ownership; the pointer is valid only as long as the slave exists.
DeviceAPI::TypePlateIf* SercosPhysicalSlaveBasic::getTypePlate() { return typePlate_; }

std::uint16_t SercosPhysicalSlaveBasic::getDeviceControlWord() const { return coSeMa_.getDeviceControlWord(deviceIndex_); }

std::uint16_t SercosPhysicalSlaveBasic::getDeviceStatusWord() const { return coSeMa_.getDeviceStatusWord(deviceIndex_); }

// Asks for the cycle time on each call instead of keeping it, because the ring's cycle differs
// between phases.
unsigned int SercosPhysicalSlaveBasic::resetTimeoutMs() const
{
    return ProcedureCommandManager::timeoutCoveringCycles(ResetDiagnosisTimeoutMs, coSeMa_.getCurrentCycleTime());
}

void SercosPhysicalSlaveBasic::resetBusDeviceDiagnosis()
{
    const unsigned int timeoutMs = resetTimeoutMs();
    // With a reset started ahead this only waits for that command; otherwise, as when the start
    // was refused, it runs the whole command here. A time-out in waitForResetStartedAhead leaves
    // by exception, so the log entry below is written only for a command that returned an error.
    const DeviceAPI::DeviceApiResult::Type result =
        resetStarted_ ? waitForResetStartedAhead(timeoutMs)
                      : serviceChannel_.executeProcedureCommandSync(Sercos::IDN::ResetClass1Diagnostic,
                                                                    Util::Timeout<unsigned int>(timeoutMs));
    if (result == 0) {
        return;
    }
    // Topological addresses count from 1, device indexes from 0: index 0 is reported as address 1.
    const Sercos::TopologicalAddress address(deviceIndex_ + 1u);
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                 Cds::MessageDictionary::ProcedureCommandFailed,
                                                 Sercos::IDN::ResetClass1Diagnostic.asString().c_str(), result,
                                                 address.getValue());
    ZV_TRACE_ERROR(SercosTrace) << "Could not reset Diagnosis due to: " << result;
    throw SercosPhysicalSlaveException_CannotResetDiagnosis("SercosPhysicalSlaveBasic::resetBusDeviceDiagnosis()");
}

void SercosPhysicalSlaveBasic::startResetAhead() noexcept
{
    // A reset left over from an earlier start would lose its id when resetId_ is overwritten, and
    // could then no longer be aborted.
    dropResetStartedAhead();
    try {
        const DeviceAPI::AsyncBusCommunicationResult started =
            serviceChannel_.executeProcedureCommandAsync(Sercos::IDN::ResetClass1Diagnostic);
        // Only a pending command has an id worth waiting for. Any other result leaves
        // resetStarted_ false.
        if (started.first == DeviceAPI::DeviceApiResult::RequestPending) {
            resetId_ = started.second;
            resetStarted_ = true;
        }
    } catch (...) {
        // Not started: the slave's own turn runs the reset as a whole and meets the failure.
    }
}

// As the blocking wrapper waits for a command, for the one started ahead: its result, or
// the command aborted and the wrapper's time-out thrown.
DeviceAPI::DeviceApiResult::Type SercosPhysicalSlaveBasic::waitForResetStartedAhead(unsigned int timeoutMs)
{
    // Cleared before the first poll, so that however this ends, by result, time-out or exception,
    // the same id is not waited for or aborted a second time.
    resetStarted_ = false;
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    // Counts the delays asked for, not measured time. With a time-out of 1100 ms the status is
    // read up to 1101 times with 1100 delays between, so the last delay is still followed by a
    // read before the wait gives up.
    for (unsigned int waited = 0;; waited += ResetPollMs) {
        const DeviceAPI::DeviceApiResult::Type result = serviceChannel_.getProcedureCommandStatus(resetId_);
        // A busy hardware manager says nothing about the command's outcome, so it counts as still
        // running. Any other value, errors included, is final and goes to the caller.
        if (result != DeviceAPI::DeviceApiResult::RequestPending &&
            result != DeviceAPI::DeviceApiResult::HardwareManagerBusy) {
            return result;
        }
        if (waited >= timeoutMs) {
            break;
        }
        os.delay(ResetPollMs);
    }
    // A running command ends through its clear step and is freed then; one that has just
    // ended is freed by the read.
    serviceChannel_.abortProcedureCommandAsync(resetId_);
    (void)serviceChannel_.getProcedureCommandStatus(resetId_);
    ZV_TRACE_ERROR(SercosTrace) << "ServiceChannel::wait timeOut: " << timeoutMs;
    throw ServiceChannelException_Timeout_WithTopoAddr(Sercos::TopologicalAddress(deviceIndex_ + 1u),
                                                       "Timeout executeProcedureCommandSync");
}

// Gives up a started reset without waiting for its result. Does nothing when none is outstanding,
// so it can be called at any time; exceptions are swallowed because the destructor and the
// noexcept startResetAhead rely on it.
void SercosPhysicalSlaveBasic::dropResetStartedAhead() noexcept
{
    if (!resetStarted_) {
        return;
    }
    resetStarted_ = false;
    try {
        serviceChannel_.abortProcedureCommandAsync(resetId_);
        (void)serviceChannel_.getProcedureCommandStatus(resetId_);
    } catch (...) {
    }
}

void SercosPhysicalSlaveBasic::ResetStarter::onEvent(
    Sercos::Event_SercosInPhase3& /*event*/, Util::EventDispatcher<Sercos::Event_SercosInPhase3>& /*dispatcher*/)
{
    slave_.startResetAhead();
}

void SercosPhysicalSlaveBasic::setSercosAddress(Sercos::SercosAddress address)
{
    // The write takes a pointer and a length, so the address is passed as a local 16-bit value of
    // two bytes.
    std::uint16_t value = address.getValue();
    if (serviceChannel_.writeDataSync(Sercos::IDN::SercosAddressParameter,
                                      DeviceAPI::BusParameterElement::OperationData, &value, sizeof(value)) != 0) {
        throw SercosPhysicalSlaveException_SercosAddressNotAssigned("failed setting new sercos address");
    }
}

void SercosPhysicalSlaveBasic::onEvent(Sercos::Event_SercosBeforConnect& /*event*/,
                                       Util::EventDispatcher<Sercos::Event_SercosBeforConnect>& /*dispatcher*/)
{
    ZV_TRACE_INFO(SercosTrace) << "onEvent<BeforeConnect> for DeviceIndex: " << deviceIndex_;
    // The type plate comes first, so a service channel time-out while reading it skips the reset
    // too. Exceptions other than the two caught here go on to the dispatcher.
    try {
        typePlate_->readFromSercos();
        resetBusDeviceDiagnosis();
    } catch (const SercosPhysicalSlaveException_CannotResetDiagnosis&) {
    } catch (const ServiceChannelException_Timeout&) {
    }
}

void SercosPhysicalSlaveBasic::onEvent(Sercos::Event_SercosInPhase3& /*event*/,
                                       Util::EventDispatcher<Sercos::Event_SercosInPhase3>& /*dispatcher*/)
{
    // Ends the reset that resetStarter_ began, or runs it in full if none is pending. A slave that
    // cannot be reset does not keep the listeners after it from their turn.
    try {
        resetBusDeviceDiagnosis();
    } catch (const SercosPhysicalSlaveException_CannotResetDiagnosis&) {
    } catch (const ServiceChannelException_Timeout&) {
    }
}

} // namespace Sercos::Master
