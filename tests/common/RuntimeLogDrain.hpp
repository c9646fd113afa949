#pragma once

// The runtime log as the tests read it: the logger queues its messages for its own task,
// so a test reads what it queued up to a point by queueing a sentinel behind it and
// waiting for that. Draining at the end of a test keeps its late messages out of the
// next test's log.

#include "Cds/CdsLogger.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpLogTestHooks.hpp"
#include "common/TestWaits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TestCommon {

// Everything queued so far, in order (the log is left empty). A sentinel that finds the
// logger's queue full is dropped as any message is: once the logger has written all it was
// given and the sentinel is not in the log, it is queued again. Each drain has its own.
inline std::vector<std::string> drainRuntimeLog()
{
    static constexpr const char* Sentinel = "test-log-sentinel";
    static unsigned drains = 0;
    const std::string mine = std::string(Sentinel) + " " + std::to_string(++drains) + ";";
    Cds::CdsLogger& logger = *Cds::CdsLogger::getInst();
    logger.setLogger(&Runtime::CmpLog::instance());
    std::vector<std::string> texts;
    bool queue = true;
    // The logger task writes when the host lets it.
    const auto deadline = std::chrono::steady_clock::now() + StandingLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (queue) {
            logger.logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                     Cds::MessageDictionary::UndeterminableExternalException, mine.c_str());
        }
        // Before the log is read: what was queued before now is in it.
        const bool allWritten = logger.waitUntilWritten(0);
        texts.clear();
        bool sentinelSeen = false;
        const auto entries = Runtime::CmpLog::instance().entries();
        for (const auto& entry : entries) {
            if (entry.text.find(mine) != std::string::npos) {
                sentinelSeen = true;
            } else if (entry.text.find(Sentinel) == std::string::npos) {
                texts.push_back(entry.text);
            }
        }
        if (sentinelSeen) {
            Runtime::CmpLog::instance().clear();
            return texts;
        }
        queue = allWritten;
        Runtime::testing::waitForLogEntries(Runtime::CmpLog::instance(), entries.size() + 1, 10);
    }
    ADD_FAILURE() << "the runtime log did not receive the queued messages";
    return texts;
}

} // namespace TestCommon
