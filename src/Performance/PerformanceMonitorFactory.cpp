/*
 * Keeps one process-wide buffer, collector and evaluator in atomic slots. createInstances fills
 * the slots in order of dependency, deleteInstances empties them in reverse, and the getters
 * return null while a slot is empty.
 */
#include "Performance/PerformanceMonitorFactory.hpp"

#include "Performance/TimeStampBuffer.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "Performance/TimeStampEvaluator.hpp"

#include <atomic>
#include <memory>

namespace Performance {

namespace {

std::atomic<TimeStampBuffer*> singletonInstanceBuffer{nullptr};
std::atomic<TimeStampCollector*> singletonInstanceCollector{nullptr};
std::atomic<TimeStampEvaluator*> singletonInstanceEvaluator{nullptr};

// The instance in the slot, created by make() when there is none yet. When two callers
// race, the first to fill the slot wins and the other's instance is deleted.
template <typename T, typename Make>
T& createOnce(std::atomic<T*>& slot, Make make)
{
    T* existing = slot.load(std::memory_order_acquire);
    if (existing != nullptr) {
        return *existing;
    }
    std::unique_ptr<T> created(make());
    // On failure the exchange loads the winner's pointer into existing, which is returned below,
    // while created deletes the losing instance. On success release() hands ownership to the slot.
    if (slot.compare_exchange_strong(existing, created.get(), std::memory_order_acq_rel)) {
        return *created.release();
    }
    return *existing;
}

} // namespace

void PerformanceMonitorFactory::createInstances(Os::OsFacadeIf& os, Sercos::Master::SercosMasterFacadeIf& master,
                                                unsigned int entries)
{
    // Each step uses the instance returned by the one before, which may be another caller's. If a
    // later step throws, the slots already filled stay filled and the next call continues from
    // there.
    TimeStampBuffer& buffer =
        createOnce(singletonInstanceBuffer, [entries] { return new TimeStampBuffer(entries); });
    TimeStampCollector& collector = createOnce(
        singletonInstanceCollector, [&os, &master, &buffer] { return new TimeStampCollector(os, master, buffer); });
    createOnce(singletonInstanceEvaluator,
               [&buffer, &collector] { return new TimeStampEvaluator(buffer, collector); });
}

void PerformanceMonitorFactory::deleteInstances() noexcept
{
    // The exchange empties the slot before the delete, so two calls cannot delete the same
    // instance. Pointers obtained from the getters must no longer be in use.
    delete singletonInstanceEvaluator.exchange(nullptr, std::memory_order_acq_rel);
    delete singletonInstanceCollector.exchange(nullptr, std::memory_order_acq_rel);
    delete singletonInstanceBuffer.exchange(nullptr, std::memory_order_acq_rel);
}

TimeStampCollector* PerformanceMonitorFactory::getCollector()
{
    return singletonInstanceCollector.load(std::memory_order_acquire);
}

TimeStampEvaluator* PerformanceMonitorFactory::getEvaluator()
{
    return singletonInstanceEvaluator.load(std::memory_order_acquire);
}

bool PerformanceMonitorFactory::isInitialized()
{
    // Stays false while createInstances has filled only some of the slots.
    return singletonInstanceBuffer.load(std::memory_order_acquire) != nullptr && getCollector() != nullptr &&
           getEvaluator() != nullptr;
}

} // namespace Performance
