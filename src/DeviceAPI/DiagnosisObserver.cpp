/*
 * Turns the error and warning bits of a slave's status word into diagnostic messages, one for each
 * new diagnosis rather than one per cycle. A check with both bits off forgets the last diagnosis;
 * otherwise the pending one is classified, its number is fetched from the cyclic data if possible,
 * and it is reported when it differs from the remembered one. Without a number, a generic message
 * takes the place of the specific one. The remembered type and code link one check to the next and
 * are stored only after a report.
 */
#include "DeviceAPI/DiagnosisObserver.hpp"

#include "Cds/CdsLogger.hpp"
#include "Cds/MessageDictionary.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/DeviceStatus.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <cstring>

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

// The specific pair is published with the slave's address and the error code, the generic pair
// with the address alone.
constexpr unsigned int SpecificErrorDiagnostic = 213;
constexpr unsigned int SpecificWarningDiagnostic = 214;
constexpr unsigned int GenericErrorDiagnostic = 215;
constexpr unsigned int GenericWarningDiagnostic = 216;

// S-0-0390 is four bytes of operation data.
constexpr unsigned int DiagnosticNumberBytes = 4;

} // namespace

// busAspect is dereferenced without a null test, so it must be set; diagnosticLogger may be null,
// and report() then writes to the Cds log only.
DiagnosisObserver::DiagnosisObserver(Sercos::Master::SercosMasterFacadeIf& masterFacade,
                                     Q519CompatibleBusAspectIf* busAspect,
                                     Diagnostic::DiagnosticLogger* diagnosticLogger)
    : masterFacade_(masterFacade), busAspect_(busAspect), diagnosticLogger_(diagnosticLogger)
{
}

void DiagnosisObserver::check() { check(busAspect_->getDeviceStatusWord()); }

void DiagnosisObserver::check(std::uint16_t deviceStatusWord)
{
    // Decoded from the plain word: the motion task checks every device every cycle.
    constexpr std::uint16_t DiagnosisBits = (1u << DeviceStatus::ErrorBit) | (1u << DeviceStatus::WarningBit);
    // The mask is 0x00C0. A word of 0x0040 goes on as a warning, 0x0080 as an error, and 0x00C0
    // also as an error, because only the error bit decides the type.
    if ((deviceStatusWord & DiagnosisBits) == 0) {
        if (previousErrorCode_ != 0) {
            ZV_TRACE_INFO(TraceInstance) << "Saved Error Removed";
        }
        // Forgetting the diagnosis here is what lets the same error be reported again when it
        // returns after a pause.
        previousErrorCode_ = 0;
        previousMessageType_ = MessageType::None;
        return;
    }
    handleDetectedDiagnosis((deviceStatusWord & (1u << DeviceStatus::ErrorBit)) != 0);
}

// If the slave's diagnosis bit is still set, the next check treats the pending diagnosis as new
// and can report it a second time.
void DiagnosisObserver::resetBusDeviceDiagnosis()
{
    ZV_TRACE_INFO(TraceInstance) << "Reset Diagnosis";
    previousErrorCode_ = 0;
    previousMessageType_ = MessageType::None;
}

// The check walks the ends of the slave's establisher, which the phase task creates and
// deletes: under the connections' cyclic data lock (the motion task's walk over the devices
// holds it already).
bool DiagnosisObserver::isDiagnosticNumberMappedInCyclicCommunication() const
{
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    return isDiagnosticNumberMapped();
}

// Expects the caller to hold the cyclic data lock, as the establisher is still used after its
// pointer was fetched. A slave without an establisher counts as not mapped.
bool DiagnosisObserver::isDiagnosticNumberMapped() const
{
    const Sercos::Master::ConnectionEstablisher* establisher = busAspect_->getConnectionEstablisher();
    return establisher != nullptr &&
           establisher->isIdnMappedInProducerConnection(masterFacade_.getMasterConnectionEstablisher(),
                                                        Sercos::IDN::DiagnosticNumber,
                                                        BusParameterElement::OperationData);
}

// Waits for the slave's answer, so it has no place in the check path, which reads the cyclic data
// instead. A failed read yields UnreadableDiagnosticNumber, not an error to the caller.
std::uint32_t DiagnosisObserver::getErrorCodeFromDiagnosticNumber() const
{
    unsigned short data[DiagnosticNumberBytes / sizeof(unsigned short)] = {};
    const DeviceApiResult::Type result =
        busAspect_->readAsyncDataBlocking(BusParameterListHandleType::DiagnosticNumber,
                                          BusParameterElement::OperationData, data, DiagnosticNumberBytes);
    if (result != DeviceApiResult::Success) {
        return UnreadableDiagnosticNumber;
    }
    std::uint32_t number = 0;
    std::memcpy(&number, data, sizeof(number));
    return number;
}

void DiagnosisObserver::handleDetectedDiagnosis(bool error)
{
    // Starts out as specific; the type is lowered to generic only if the number cannot be had.
    messageType_ = error ? MessageType::SpecificError : MessageType::SpecificWarning;
    // The number is only known when the slave sends it in this cycle's data: waiting for
    // the service channel would stall the motion task that serves it.
    if (!readDiagnosticNumberFromCyclicData(errorCode_)) {
        changeToGenericType();
    }
    // A diagnosis that is not new leaves the remembered pair alone, so a specific one with number
    // 0 does not displace the last reported one.
    if (isNewError()) {
        report();
        previousMessageType_ = messageType_;
        previousErrorCode_ = errorCode_;
    }
}

// Writes number only on success; on false it keeps its former value.
bool DiagnosisObserver::readDiagnosticNumberFromCyclicData(std::uint32_t& number) const
{
    // One lock spans both the mapping test and the read, so the establisher cannot be deleted
    // between them. That is why the unlocked isDiagnosticNumberMapped() is called here.
    const Sercos::Master::CyclicDataGuard buffers(masterFacade_.getConnectionManager());
    if (!isDiagnosticNumberMapped()) {
        return false;
    }
    unsigned short data[DiagnosticNumberBytes / sizeof(unsigned short)] = {};
    try {
        busAspect_->getConnectionEstablisher()->readIdnValueFromConsumerConnection(
            masterFacade_.getMasterConnectionEstablisher(), Sercos::IDN::DiagnosticNumber, data,
            DiagnosticNumberBytes);
    } catch (const Sercos::Master::ConnectionsException&) {
        // A connection failure is treated like an unmapped number: the diagnosis is still
        // reported, but as a generic one.
        return false;
    }
    std::memcpy(&number, data, sizeof(number));
    return true;
}

// Keeps the severity: an error stays an error and a warning stays a warning.
void DiagnosisObserver::changeToGenericType()
{
    messageType_ = messageType_ == MessageType::SpecificError ? MessageType::GenericError
                                                              : MessageType::GenericWarning;
}

bool DiagnosisObserver::isSpecific() const
{
    return messageType_ == MessageType::SpecificWarning || messageType_ == MessageType::SpecificError;
}

bool DiagnosisObserver::isNewError() const
{
    bool newError = false;
    if (isSpecific()) {
        // After error 5 was reported, another error 5 is silent, while error 7 or a warning 5 is
        // new. Number 0 is never reported as a specific diagnosis.
        newError = errorCode_ != 0 && (errorCode_ != previousErrorCode_ || messageType_ != previousMessageType_);
    } else {
        // With no number to compare, only a change of type counts, so a lasting generic error is
        // reported once, even if the slave's actual error changes meanwhile.
        newError = messageType_ != previousMessageType_;
    }
    if (newError) {
        ZV_TRACE_INFO(TraceInstance) << "New Error with New Type";
    }
    return newError;
}

void DiagnosisObserver::report()
{
    const std::uint32_t address = busAspect_->getTopologicalAddress().getAsUint32();
    Cds::CdsLogger& log = *Cds::CdsLogger::getInst();
    switch (messageType_) {
    case MessageType::SpecificError:
        // Publishing depends on the optional logger; the Cds log entry below is written either
        // way, as in the other cases.
        if (diagnosticLogger_ != nullptr) {
            diagnosticLogger_->publishMsg(SpecificErrorDiagnostic, address, errorCode_);
        }
        log.logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic, Cds::MessageDictionary::C1dDiagnostic,
                              address, errorCode_);
        break;
    case MessageType::SpecificWarning:
        if (diagnosticLogger_ != nullptr) {
            diagnosticLogger_->publishMsg(SpecificWarningDiagnostic, address, errorCode_);
        }
        log.logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic, Cds::MessageDictionary::C2dDiagnostic,
                              address, errorCode_);
        break;
    case MessageType::GenericError:
        if (diagnosticLogger_ != nullptr) {
            diagnosticLogger_->publishMsg(GenericErrorDiagnostic, address);
        }
        log.logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic, Cds::MessageDictionary::C1dNotMapped,
                              address);
        break;
    case MessageType::GenericWarning:
    default:
        if (diagnosticLogger_ != nullptr) {
            diagnosticLogger_->publishMsg(GenericWarningDiagnostic, address);
        }
        log.logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic, Cds::MessageDictionary::C2dNotMapped,
                              address);
        break;
    }
    // Counts once per report, whether or not a diagnostic logger was there to publish it.
    ++printedMessages_;
}

} // namespace DeviceAPI
