/*
 * Stores the message and error number inside the exception object, where what(), printWhat() and
 * show() read them back.
 */
#include "Support/Exception.hpp"

#include "Support/SecureMemory.hpp"

namespace Util {

namespace {
constexpr const char* NullText = "(null)";
}

Exception::Exception(const char* message) noexcept : Exception(message, 0) {}

Exception::Exception(const char* message, int errorNumber) noexcept
    : errorNumber_(errorNumber), hasMessage_(message != nullptr)
{
    // A text longer than 255 characters is cut there and still terminated; the result code is
    // ignored.
    stringCopySecure(message_.data(), message != nullptr ? message : NullText, message_.size());
}

const char* Exception::what() const noexcept { return message_.data(); }

void Exception::printWhat(std::ostream& os) const { os << what(); }

int Exception::getErrorNumber() const noexcept { return errorNumber_; }

void Exception::show(std::ostream& os) const
{
    os << "Exception: " << what() << " (error number " << errorNumber_ << ")";
}

} // namespace Util
