/*
 * Holds one atomic pointer for each count source and asks the source anew on each call. The
 * setters store with release and readers load with acquire, so whoever sees a pointer also sees
 * the object built behind it. The sources are not owned here.
 */
#include "Performance/CountSources.hpp"

#include <atomic>

namespace Performance::CountSources {

namespace {

std::atomic<CountSourceIf*> axisCountSource{nullptr};
std::atomic<CountSourceIf*> deviceCountSource{nullptr};

std::uint32_t countOf(const std::atomic<CountSourceIf*>& source)
{
    // Loaded once, so that the null test and the call use the same pointer even when a setter runs
    // in between.
    const CountSourceIf* const current = source.load(std::memory_order_acquire);
    return current != nullptr ? current->getCount() : 0u;
}

} // namespace

void setAxisCountSource(CountSourceIf* source) noexcept { axisCountSource.store(source, std::memory_order_release); }

CountSourceIf* getAxisCountSource() noexcept { return axisCountSource.load(std::memory_order_acquire); }

void setDeviceCountSource(CountSourceIf* source) noexcept
{
    deviceCountSource.store(source, std::memory_order_release);
}

CountSourceIf* getDeviceCountSource() noexcept { return deviceCountSource.load(std::memory_order_acquire); }

std::uint32_t numberOfAxes() { return countOf(axisCountSource); }

std::uint32_t numberOfDevices() { return countOf(deviceCountSource); }

} // namespace Performance::CountSources
