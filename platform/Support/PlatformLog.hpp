#pragma once

// The platform's own notices (the stand-ins must not reach into the module's trace).
// They go to standard error, or to a handler the host or a test installs.

#include <string_view>

namespace Support {

enum class NoticeLevel { error, warning, info };

using NoticeHandler = void (*)(NoticeLevel level, std::string_view text);

void notice(NoticeLevel level, std::string_view text) noexcept;
// Returns the previous handler; nullptr restores the default (standard error).
NoticeHandler setNoticeHandler(NoticeHandler handler) noexcept;

} // namespace Support
