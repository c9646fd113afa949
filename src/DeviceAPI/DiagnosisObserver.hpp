#pragma once

// Watches the diagnosis bits of one Sercos slave's device status word, cycle by cycle, and
// reports each new diagnosis once: published as a diagnostic and logged for the PLC's
// user. Errors (class 1) are told from warnings (class 2), and specific diagnoses (the
// slave's diagnostic number S-0-0390 is known) from generic ones.
//
// It runs in the motion task, so it never waits for the service channel: the diagnostic
// number is taken from the slave's cyclic data, and a slave that does not send it there
// gets its diagnosis reported as generic.

#include <atomic>
#include <cstdint>

namespace Diagnostic {
class DiagnosticLogger;
}
namespace Sercos::Master {
class SercosMasterFacadeIf;
}

namespace DeviceAPI {

class Q519CompatibleBusAspectIf;

class DiagnosisObserver {
public:
    struct MessageType {
        enum Type : std::int32_t {
            GenericError = 0,
            GenericWarning = 1,
            SpecificWarning = 2,
            SpecificError = 3,
            None = 4,
        };
    };

    // What getErrorCodeFromDiagnosticNumber answers when the slave did not give its number.
    static constexpr std::uint32_t UnreadableDiagnosticNumber = 65535;

    // The aspect and the logger belong to the caller and must outlive the observer.
    DiagnosisObserver(Sercos::Master::SercosMasterFacadeIf& masterFacade, Q519CompatibleBusAspectIf* busAspect,
                      Diagnostic::DiagnosticLogger* diagnosticLogger);
    virtual ~DiagnosisObserver() = default;
    DiagnosisObserver(const DiagnosisObserver&) = delete;
    DiagnosisObserver& operator=(const DiagnosisObserver&) = delete;

    // One observation of the slave's status word; reports a diagnosis that is new.
    virtual void check();
    // The same for a device status word the caller has read in this cycle.
    void check(std::uint16_t deviceStatusWord);
    // Forgets the last reported diagnosis, so that one still present is reported again.
    virtual void resetBusDeviceDiagnosis();
    virtual std::uint32_t getNumberOfAllPrintedMessages() const { return printedMessages_; }

    // The slave sends S-0-0390 (operation data) in its cyclic data to the master.
    bool isDiagnosticNumberMappedInCyclicCommunication() const;
    // Reads S-0-0390 over the service channel and waits for it: never from the motion task.
    // UnreadableDiagnosticNumber when the read fails.
    std::uint32_t getErrorCodeFromDiagnosticNumber() const;

private:
    void handleDetectedDiagnosis(bool error);
    // The slave's diagnostic number from this cycle's data; false when it does not send it.
    bool readDiagnosticNumberFromCyclicData(std::uint32_t& number) const;
    // The mapping check, for a caller that holds the connections' cyclic data lock.
    bool isDiagnosticNumberMapped() const;
    void changeToGenericType();
    bool isSpecific() const;
    bool isNewError() const;
    void report();

    Sercos::Master::SercosMasterFacadeIf& masterFacade_;
    Q519CompatibleBusAspectIf* busAspect_;
    Diagnostic::DiagnosticLogger* diagnosticLogger_;
    MessageType::Type messageType_ = MessageType::None;
    // What was reported last: forgotten by a PLC task's reset while the motion task checks.
    std::atomic<MessageType::Type> previousMessageType_{MessageType::None};
    std::uint32_t errorCode_ = 0;
    std::atomic<std::uint32_t> previousErrorCode_{0};
    std::atomic<std::uint32_t> printedMessages_{0};
};

} // namespace DeviceAPI
