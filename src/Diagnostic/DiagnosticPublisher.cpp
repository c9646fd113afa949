/*
 * Sends each message straight to the platform's diagnostic calls, using the ids stored at that
 * moment. The setters only store and send nothing, so a new id applies to later messages and not
 * to those already published. The ids therefore belong before the first message: until they are
 * set, messages go out with component id 0xFFFFFFFF and dictionary 0.
 */
#include "Diagnostic/DiagnosticPublisher.hpp"

#include "Support/Diagnostics.hpp"

namespace Diagnostic {

// The interface uses built-in types while the ids are stored as fixed-width ones; a target with
// other widths fails to build instead of truncating values.
static_assert(sizeof(unsigned long long) == sizeof(std::uint64_t), "diagnostic parameters are 64-bit words");
static_assert(sizeof(unsigned int) == sizeof(std::uint32_t), "indices and ids are 32-bit words");

void DiagnosticPublisher::publishMsg(unsigned int index)
{
    // Loaded once, so that component and source stay equal even if another task changes the id
    // during the call.
    const std::uint32_t componentId = componentId_.load(std::memory_order_relaxed);
    static_cast<void>(DiagPublishDiagByIndex(componentId, componentId, dictionaryId_.load(std::memory_order_relaxed),
                                             index));
}

void DiagnosticPublisher::publishMsgWithParam(unsigned int index, unsigned long long parameter1,
                                              unsigned long long parameter2, unsigned long long parameter3,
                                              unsigned long long parameter4, unsigned int typeFlags)
{
    const std::uint32_t componentId = componentId_.load(std::memory_order_relaxed);
    static_cast<void>(DiagPublishDiagWithParamByIndex(componentId, componentId,
                                                      dictionaryId_.load(std::memory_order_relaxed), index,
                                                      parameter1, parameter2, parameter3, parameter4, typeFlags));
}

void DiagnosticPublisher::setDiagnosticComponentID(unsigned int componentId)
{
    componentId_.store(componentId, std::memory_order_relaxed);
}

unsigned int DiagnosticPublisher::getDiagnosticComponentID() const
{
    return componentId_.load(std::memory_order_relaxed);
}

void DiagnosticPublisher::setDictionaryId(unsigned int dictionaryId, unsigned int resetMessageIndex)
{
    dictionaryId_.store(dictionaryId, std::memory_order_relaxed);
    resetMessageIndex_.store(resetMessageIndex, std::memory_order_relaxed);
}

// After setDictionaryId(7, 40) this publishes index 40 of dictionary 7 as an ordinary message. The
// index is not checked, so 0xFFFFFFFF is sent if none was set.
void DiagnosticPublisher::resetMsg()
{
    const std::uint32_t componentId = componentId_.load(std::memory_order_relaxed);
    static_cast<void>(DiagPublishDiagByIndex(componentId, componentId, dictionaryId_.load(std::memory_order_relaxed),
                                             resetMessageIndex_.load(std::memory_order_relaxed)));
}

DiagnosticPublisher::~DiagnosticPublisher() = default;

} // namespace Diagnostic
