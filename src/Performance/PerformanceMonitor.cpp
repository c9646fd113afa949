/*
 * Builds a buffer, a collector that refers to it and an evaluator that refers to both. initialize
 * creates them in that order, skips what exists and throws if a part is still missing afterwards.
 */
#include "Performance/PerformanceMonitor.hpp"

#include "Performance/PerformanceMonitorException.hpp"
#include "Performance/TimeStampBuffer.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "Performance/TimeStampEvaluator.hpp"

#include <new>

namespace Performance {

namespace {

// The new part, or null when memory (or the OS's time source) is not there for it.
template <typename T, typename Make>
T* tryCreate(Make make) noexcept
{
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const PerformanceMonitorException&) {
        return nullptr;
    }
}

} // namespace

PerformanceMonitor::PerformanceMonitor() = default;

// Defined here, where the part types are complete, because the unique_ptr members must be able to
// delete them. Members go in reverse order of declaration, so the buffer outlives the two that
// refer to it.
PerformanceMonitor::~PerformanceMonitor() = default;

void PerformanceMonitor::initialize(Os::OsFacadeIf& os, Sercos::Master::SercosMasterFacadeIf& master,
                                    unsigned int entries)
{
    // A buffer kept from an earlier call stays as it is; entries then has no effect.
    if (!buffer_) {
        buffer_.reset(tryCreate<TimeStampBuffer>([entries] { return new (std::nothrow) TimeStampBuffer(entries); }));
    }
    if (!collector_ && buffer_) {
        collector_.reset(tryCreate<TimeStampCollector>(
            [&] { return new (std::nothrow) TimeStampCollector(os, master, *buffer_); }));
    }
    if (!evaluator_ && buffer_ && collector_) {
        evaluator_.reset(tryCreate<TimeStampEvaluator>(
            [&] { return new (std::nothrow) TimeStampEvaluator(*buffer_, *collector_); }));
    }
    if (!isInitialized()) {
        throw PerformanceMonitorException("Cannot initialize performance monitor!");
    }
}

bool PerformanceMonitor::isInitialized() const { return buffer_ && collector_ && evaluator_; }

} // namespace Performance
