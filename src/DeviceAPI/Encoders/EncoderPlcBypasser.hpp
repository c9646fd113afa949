#pragma once

#include "DeviceAPI/Encoders/EncoderEventParameters.hpp"
#include "DeviceAPI/Encoders/EncoderHardwareIf.hpp"

#include <atomic>
#include <cstdint>

namespace Cds {
class CdsEventManagerIf;
}
namespace Util {
class IdDistributorIf;
struct EventIdentifier;
} // namespace Util

namespace DeviceAPI::Encoders {

// The data source of an encoder fed by PLC code: once per motion cycle it posts a runtime
// event with its record, and the PLC code's handler, which runs inside the post, writes
// the increments and the encoder's state into the record.
//
// After configuration the encoder initialises: it delivers 0 until the record has been
// valid for six cycles in a row, and the record's increments from the next cycle on. PLC
// code that never reports valid data ends the initialisation after 10000 cycles with
// EncoderInitialisationTimedOut. After a cold reset of the PLC it posts nothing more.
class EncoderPlcBypasser : public virtual EncoderHardwareIf {
public:
    static constexpr std::uint32_t MaxInitialisationCycles = 10000;
    static constexpr std::uint32_t RequiredValidCycles = 5;

    // Both belong to the caller and outlive the data source.
    EncoderPlcBypasser(Cds::CdsEventManagerIf& eventManager, Util::IdDistributorIf& idDistributor);
    // Closes and deletes the event and gives its id back.
    ~EncoderPlcBypasser() override;
    EncoderPlcBypasser(const EncoderPlcBypasser&) = delete;
    EncoderPlcBypasser& operator=(const EncoderPlcBypasser&) = delete;

    std::int32_t getEncoderIncrements() override;
    // Once the initialisation is done (not by its time-out); from a cold reset on, never.
    bool deliversPosition() const override;
    bool isInError() const override;
    DeviceApiResult::Type getEncoderErrorCode() const override;
    // Posts the record twice, first with initialisationDone 0, then 1.
    void resetEncoder() override;
    void reactOnPlcResetCold() override;
    bool isConfigured() const override;
    DeviceBuses::Type getBusType() const override;
    std::uint64_t getInstanceIdForLogging() const override;
    bool isWrittenByThePlc() const override { return true; }

    // Takes a free event id, writes it into the identifier and creates the event with the
    // identifier's component id. Nothing happens when already configured. When the event
    // cannot be created, the id goes back to the pool and the identifier keeps its old id.
    virtual void initializeCommunication(Util::EventIdentifier* identifier);
    // The record's error code once the initialisation is done.
    virtual DeviceApiResult::Type getEncoderErrorCodeForInitialisationDone() const;
    bool isEncoderErrorOnSystemFaultWord() const;

    // The record as PLC code last left it.
    const EncoderEventParameters& getRecord() const noexcept { return record; }
    std::uint32_t getEventId() const noexcept { return eventId.load(); }

private:
    void post();

    Cds::CdsEventManagerIf& eventManager;
    Util::IdDistributorIf& idDistributor;
    std::atomic<void*> eventHandle{nullptr};
    // Set by the first configuration, for good once it succeeds.
    std::atomic<bool> configuring{false};
    std::atomic<std::uint32_t> eventId{0};
    std::atomic<std::uint32_t> componentId{0};
    std::uint32_t initialisationCycles = 0;
    std::uint32_t consecutiveValidCycles = 0;
    std::atomic<bool> initialisationDone{false};
    std::atomic<bool> plcResetCold{false};
    std::atomic<bool> initialisationTimedOut{false};
    std::atomic<bool> delivering{false};
    EncoderEventParameters record;
};

} // namespace DeviceAPI::Encoders
