/*
 * Passes a task name to the PLC runtime's trigger call and keeps a saturating count of consecutive
 * failures, which a success resets and which limits the error traces.
 */
#include "Cds/CoDeSysFacade.hpp"

#include "Runtime/CmpPlc.hpp"
#include "Util/Trace.hpp"

#include <cstdint>

namespace Cds {

namespace {

constexpr int TriggerTrace = 5;

} // namespace

std::atomic<ICmpPlc*> CoDeSysFacade::plcComponentInterface{nullptr};

void CoDeSysFacade::sendTriggerForPlcCodeTask(std::string taskName)
{
    ICmpPlc* const plc = plcComponentInterface.load(std::memory_order_acquire);
    if (plc == nullptr) {
        return;
    }
    if (plc->PlcTriggerTask(taskName.c_str()) == 0) {
        consecutiveFailures_.store(0, std::memory_order_relaxed);
        return;
    }
    // Holding at UINT32_MAX keeps the count from wrapping to 0, which would start the traces
    // again; the 9th failure in a row is traced, the 10th is not.
    const std::uint32_t previous = consecutiveFailures_.load(std::memory_order_relaxed);
    const std::uint32_t failures = previous == UINT32_MAX ? previous : previous + 1;
    consecutiveFailures_.store(failures, std::memory_order_relaxed);
    if (failures <= TracedConsecutiveFailures) {
        ZV_TRACE_ERROR(TriggerTrace) << "Triggering plc-task failed for " << taskName;
    }
}

} // namespace Cds
