#pragma once

// Publishes numbered diagnostics to the platform under one identity: a diagnostic
// component id (passed as both the component and the source of every message) and the
// dictionary the message indices refer to. Whatever the platform answers is ignored.

#include <atomic>
#include <cstdint>

namespace Diagnostic {

class DiagnosticPublisher {
public:
    static constexpr std::uint32_t UnsetComponentId = 0xFFFFFFFFu;
    static constexpr std::uint32_t UnsetResetMessageIndex = 0xFFFFFFFFu;

    DiagnosticPublisher() noexcept = default;
    DiagnosticPublisher(const DiagnosticPublisher&) = delete;
    DiagnosticPublisher& operator=(const DiagnosticPublisher&) = delete;

    virtual void publishMsg(unsigned int index);
    virtual void publishMsgWithParam(unsigned int index, unsigned long long parameter1,
                                     unsigned long long parameter2, unsigned long long parameter3,
                                     unsigned long long parameter4, unsigned int typeFlags);
    virtual void setDiagnosticComponentID(unsigned int componentId);
    virtual unsigned int getDiagnosticComponentID() const;
    virtual void setDictionaryId(unsigned int dictionaryId, unsigned int resetMessageIndex);
    // Publishes the reset message index given with the dictionary id.
    virtual void resetMsg();
    virtual ~DiagnosticPublisher();

private:
    // The owner configures the ids while other tasks may already publish through it;
    // relaxed atomics keep that defined without a lock.
    std::atomic<std::uint32_t> dictionaryId_{0};
    std::atomic<std::uint32_t> resetMessageIndex_{UnsetResetMessageIndex};
    std::atomic<std::uint32_t> componentId_{UnsetComponentId};
};

} // namespace Diagnostic
