/*
 * Raises and lowers one atomic count, which isAnyCommandActive reports as active while it is above
 * zero.
 */
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"

namespace RefValueChain::Axis {

void JobExecuteCommandRefCounter::addRef() noexcept
{
    count_.fetch_add(1);
}

void JobExecuteCommandRefCounter::removeRef() noexcept
{
    std::uint32_t current = count_.load();
    // A failed exchange reloads current, so zero is tested again before each try; a plain
    // fetch_sub could wrap 0 to 4294967295.
    while (current != 0 && !count_.compare_exchange_weak(current, current - 1)) {
    }
}

std::uint32_t JobExecuteCommandRefCounter::getRef() const noexcept
{
    return count_.load();
}

bool JobExecuteCommandRefCounter::isAnyCommandActive() const noexcept
{
    return count_.load() != 0;
}

void JobExecuteCommandRefCounter::reset() noexcept
{
    count_.store(0);
}

} // namespace RefValueChain::Axis
