#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class ICmpPlc;

namespace Cds {

// The motion kernel's one call into the PLC runtime's task scheduling: after every
// processed motion cycle the motion cycle has the PLC task "AFTER_RTP" triggered, so that
// an event-driven IEC task runs right after the real-time process.
class CoDeSysFacade {
public:
    // Failed triggers in a row that are still traced; the later ones are not.
    static constexpr std::uint32_t TracedConsecutiveFailures = 9;

    // The runtime's PLC component; null until the Sercos hard-master component hands it
    // over. Written by the runtime's thread, read by the motion task.
    static std::atomic<ICmpPlc*> plcComponentInterface;

    CoDeSysFacade() = default;
    virtual ~CoDeSysFacade() = default;
    CoDeSysFacade(const CoDeSysFacade&) = delete;
    CoDeSysFacade& operator=(const CoDeSysFacade&) = delete;

    // Without the PLC component nothing happens. A failed trigger is counted and traced,
    // nothing is thrown. Motion task only.
    void sendTriggerForPlcCodeTask(std::string taskName);

    std::uint32_t getConsecutiveFailures() const { return consecutiveFailures_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> consecutiveFailures_{0};
};

} // namespace Cds
