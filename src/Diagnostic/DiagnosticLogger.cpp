/*
 * Forwards calls to the publisher given at construction and does nothing when that pointer is
 * null. The header's typed publishMsg templates end in publishMsgWithParam and so pass the same
 * null check. The logger keeps no ids of its own: they go to the publisher, so loggers that share
 * one share its ids.
 */
#include "Diagnostic/DiagnosticLogger.hpp"

namespace Diagnostic {

// A logger built without a publisher publishes nothing rather than crash its caller.

DiagnosticLogger::DiagnosticLogger(DiagnosticPublisher* publisher) noexcept : publisher_(publisher) {}

DiagnosticLogger::~DiagnosticLogger() = default;

void DiagnosticLogger::publishMsg(unsigned int index)
{
    if (publisher_ != nullptr) {
        publisher_->publishMsg(index);
    }
}

// For example, publishMsg(201u, 5u, 7ull) arrives here with parameters 5, 7, 0, 0 and typeFlags 2,
// as only the second argument is 64 bits wide.
void DiagnosticLogger::publishMsgWithParam(unsigned int index, unsigned long long parameter1,
                                           unsigned long long parameter2, unsigned long long parameter3,
                                           unsigned long long parameter4, unsigned int typeFlags)
{
    if (publisher_ != nullptr) {
        publisher_->publishMsgWithParam(index, parameter1, parameter2, parameter3, parameter4, typeFlags);
    }
}

void DiagnosticLogger::resetMsg()
{
    if (publisher_ != nullptr) {
        publisher_->resetMsg();
    }
}

void DiagnosticLogger::setDictionaryId(unsigned int dictionaryId, unsigned int resetMessageIndex)
{
    if (publisher_ != nullptr) {
        publisher_->setDictionaryId(dictionaryId, resetMessageIndex);
    }
}

void DiagnosticLogger::setExternalSourceComponentId(unsigned int componentId)
{
    if (publisher_ != nullptr) {
        publisher_->setDiagnosticComponentID(componentId);
    }
}

} // namespace Diagnostic
