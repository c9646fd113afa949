#pragma once

// The runtime log as the tests read it: the logger queues its messages for its own task,
// so a test reads what it queued up to a point by queueing a sentinel behind it and
// waiting for that. Draining at the end of a test keeps its late messages out of the
// next test's log.

#include "Cds/CdsLogger.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpLogTestHooks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TestCommon {

// Everything queued so far, in order (the log is left empty).
inline std::vector<std::string> drainRuntimeLog()
{
    static constexpr const char* Sentinel = "test-log-sentinel";
    Cds::CdsLogger::getInst()->setLogger(&Runtime::CmpLog::instance());
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                 Cds::MessageDictionary::UndeterminableExternalException, Sentinel);
    std::vector<std::string> texts;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        texts.clear();
        bool sentinelSeen = false;
        for (const auto& entry : Runtime::CmpLog::instance().entries()) {
            if (entry.text.find(Sentinel) != std::string::npos) {
                sentinelSeen = true;
            } else {
                texts.push_back(entry.text);
            }
        }
        if (sentinelSeen) {
            Runtime::CmpLog::instance().clear();
            return texts;
        }
        Runtime::testing::waitForLogEntries(Runtime::CmpLog::instance(), texts.size() + 1, 10);
    }
    ADD_FAILURE() << "the runtime log did not receive the queued messages";
    return texts;
}

} // namespace TestCommon
