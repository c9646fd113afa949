#pragma once

// The stand-ins of the runtime's small services: memory by component name, the millisecond
// clock and the settings.

#include "Runtime/CmpSettings.hpp"
#include "Runtime/SysMem.hpp"
#include "Runtime/SysTime.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace Runtime {

// Blocks are counted per component name, so that a test sees what a component still holds.
class Memory final : public ISysMem {
public:
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    // Frees what is left.
    ~Memory() override;

    // 2 for a null name or size 0; 5 when refused (failNextAllocations) or out of memory.
    void* SysMemAllocData(const char* pszComponentName, std::size_t size, RTS_RESULT* pResult) override;
    RTS_RESULT SysMemFreeData(const char* pszComponentName, void* pData) override;

    std::size_t blocks(const std::string& componentName) const;
    std::size_t bytes(const std::string& componentName) const;
    std::size_t totalBlocks() const;

    void failNextAllocations(unsigned int count = 1);

private:
    struct Block {
        std::string owner;
        std::size_t size = 0;
    };
    mutable std::mutex mutex_;
    std::map<void*, Block> blocks_;
    unsigned int refusals_ = 0;
};

// The steady clock in milliseconds, or a manual one that only a test or the host moves.
class Clock final : public ISysTime {
public:
    std::uint32_t SysTimeGetMs() override;

    // From now on the clock reads `ms` until advanced or set again.
    void setManual(std::uint32_t ms);
    void advance(std::uint32_t ms);
    // Back to the steady clock.
    void setSteady();
    bool isManual() const { return manual_.load(); }

private:
    std::atomic<bool> manual_{false};
    std::atomic<std::uint32_t> manualMs_{0};
};

class Settings final : public ICmpSettings {
public:
    std::int32_t GetIntValue(const char* pszSection, const char* pszKey, std::int32_t iDefault,
                             std::uint32_t reserved) override;

    void setInt(const std::string& section, const std::string& key, std::int32_t value);
    void erase(const std::string& section, const std::string& key);
    void clear();

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::int32_t> ints_;
};

} // namespace Runtime
