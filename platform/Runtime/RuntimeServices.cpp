/*
 * Provides memory, time and integer settings to components, with extra controls for the host.
 * Memory records each block under its address with its owner's name, which both the release check
 * and the per-component totals rely on. The clock follows either the steady clock or a value set
 * by hand, and settings fall back to the caller's default.
 */
#include "Runtime/RuntimeServices.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Runtime {

Memory::~Memory()
{
    // Frees what the components did not give back, so no block may be used after this object is
    // gone.
    for (auto& [data, block] : blocks_) {
        std::free(data);
    }
}

void* Memory::SysMemAllocData(const char* pszComponentName, std::size_t size, RTS_RESULT* pResult)
{
    auto answer = [pResult](RTS_RESULT result) {
        if (pResult != nullptr) {
            *pResult = result;
        }
    };
    // Comes before the refusal count, so a call with bad arguments does not use up a planned
    // refusal.
    if (pszComponentName == nullptr || size == 0) {
        answer(Result::Parameter);
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    if (refusals_ > 0) {
        --refusals_;
        answer(Result::NoMemory);
        return nullptr;
    }
    // The block starts out zeroed.
    void* data = std::calloc(1, size);
    if (data == nullptr) {
        answer(Result::NoMemory);
        return nullptr;
    }
    try {
        blocks_.emplace(data, Block{pszComponentName, size});
    } catch (...) {
        // The map had no room for the record; an unrecorded block could never be released, so it
        // goes back at once.
        std::free(data);
        answer(Result::NoMemory);
        return nullptr;
    }
    answer(Result::Ok);
    return data;
}

RTS_RESULT Memory::SysMemFreeData(const char* pszComponentName, void* pData)
{
    if (pszComponentName == nullptr || pData == nullptr) {
        return Result::Parameter;
    }
    std::lock_guard lock(mutex_);
    const auto found = blocks_.find(pData);
    // The owner's name must match as well. A block of another component stays allocated, and an
    // address already freed is no longer found.
    if (found == blocks_.end() || found->second.owner != pszComponentName) {
        return Result::Parameter;
    }
    std::free(found->first);
    blocks_.erase(found);
    return Result::Ok;
}

std::size_t Memory::blocks(const std::string& componentName) const
{
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [data, block] : blocks_) {
        count += block.owner == componentName ? 1 : 0;
    }
    return count;
}

std::size_t Memory::bytes(const std::string& componentName) const
{
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& [data, block] : blocks_) {
        total += block.owner == componentName ? block.size : 0;
    }
    return total;
}

std::size_t Memory::totalBlocks() const
{
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

void Memory::failNextAllocations(unsigned int count)
{
    std::lock_guard lock(mutex_);
    // Adds up: 2 and then 1 make the next three valid requests fail.
    refusals_ += count;
}

std::uint32_t Clock::SysTimeGetMs()
{
    if (manual_.load()) {
        return manualMs_.load();
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, so the value starts again at 0 after 4294967296 ms, about 49.7 days.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Clock::setManual(std::uint32_t ms)
{
    // The value goes in before the switch, so a reader that sees manual mode does not get the
    // former value.
    manualMs_.store(ms);
    manual_.store(true);
}

// Shows only in manual mode, and wraps: 4294967290 plus 10 gives 4.
void Clock::advance(std::uint32_t ms) { manualMs_.fetch_add(ms); }

void Clock::setSteady() { manual_.store(false); }

std::int32_t Settings::GetIntValue(const char* pszSection, const char* pszKey, std::int32_t iDefault,
                                   std::uint32_t /*reserved*/)
{
    if (pszSection == nullptr || pszKey == nullptr) {
        return iDefault;
    }
    std::lock_guard lock(mutex_);
    // Uses find() so that asking for a missing key does not create it.
    const auto found = ints_.find({pszSection, pszKey});
    return found != ints_.end() ? found->second : iDefault;
}

void Settings::setInt(const std::string& section, const std::string& key, std::int32_t value)
{
    std::lock_guard lock(mutex_);
    ints_[{section, key}] = value;
}

void Settings::erase(const std::string& section, const std::string& key)
{
    std::lock_guard lock(mutex_);
    ints_.erase({section, key});
}

void Settings::clear()
{
    std::lock_guard lock(mutex_);
    ints_.clear();
}

} // namespace Runtime
