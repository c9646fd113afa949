#pragma once

#include "Support/OutStreamable.hpp"

#include <array>
#include <exception>
#include <ostream>

namespace Util {

// Base of every exception the module throws. The message is copied into the object
// (bounded, no heap) so a text built on the stack of the thrower outlives the throw.
class Exception : public std::exception, public virtual AdaptionLayer::OutStreamable {
public:
    static constexpr std::size_t MaxMessageLength = 255;

    explicit Exception(const char* message) noexcept;
    Exception(const char* message, int errorNumber) noexcept;
    Exception(const Exception&) noexcept = default;
    Exception& operator=(const Exception&) noexcept = default;
    ~Exception() override = default;

    // Never null: a missing message reads "(null)".
    const char* what() const noexcept override;
    virtual void printWhat(std::ostream& os) const;
    virtual int getErrorNumber() const noexcept;
    void show(std::ostream& os) const override;

    bool hasMessage() const noexcept { return hasMessage_; }

private:
    std::array<char, MaxMessageLength + 1> message_{};
    int errorNumber_ = 0;
    bool hasMessage_ = false;
};

} // namespace Util
