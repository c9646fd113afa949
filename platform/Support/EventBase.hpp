#pragma once

// Base of every event object. The dispatcher writes the priority under which it calls a
// listener into `priority` before each call, so the listener can tell which of its
// registrations it is being called for.

#include "Support/OutStreamable.hpp"

#include <cstdint>

namespace Util {

class EventBase : public AdaptionLayer::OutStreamable {
public:
    EventBase() = default;
    EventBase(const EventBase&) = default;
    EventBase& operator=(const EventBase&) = default;
    ~EventBase() override = default;

    std::uint16_t getPriority() const noexcept { return priority; }

    std::uint16_t priority = 0;
};

} // namespace Util
