#pragma once

#include <cstdint>

namespace RefValueChain::Axis {

// How a follower follows its master axis.
enum class FollowType : std::uint32_t { Absolute = 0, Incremental = 1 };

} // namespace RefValueChain::Axis
