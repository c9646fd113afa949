/*
 * Sends a notice to the installed handler, or to a spdlog logger on standard error when there is
 * none.
 */
#include "Support/PlatformLog.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>

namespace Support {

namespace {

// Atomic, so a handler can be swapped while other threads send notices.
std::atomic<NoticeHandler> handler{nullptr};

void toStandardError(NoticeLevel level, std::string_view text)
{
    // Created once, on the first notice that no handler takes.
    static const auto logger = [] {
        auto created = std::make_shared<spdlog::logger>("platform", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        created->set_pattern("%H:%M:%S.%e %^%-7l%$ [platform] %v");
        return created;
    }();
    const auto spdLevel = level == NoticeLevel::error     ? spdlog::level::err
                          : level == NoticeLevel::warning ? spdlog::level::warn
                                                          : spdlog::level::info;
    // The text is passed as an argument, so braces in it are not read as format fields.
    logger->log(spdLevel, "{}", text);
}

} // namespace

void notice(NoticeLevel level, std::string_view text) noexcept
{
    try {
        // Loaded once, so the pointer tested is the pointer called.
        if (NoticeHandler current = handler.load()) {
            current(level, text);
        } else {
            toStandardError(level, text);
        }
    } catch (...) {
    }
}

NoticeHandler setNoticeHandler(NoticeHandler next) noexcept { return handler.exchange(next); }

} // namespace Support
