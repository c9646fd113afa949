#pragma once

// The runtime log as the tests of the motion task and cycle read it: the module's logger
// writes into the in-memory log, and a test reads what was queued up to a point.

#include "Cds/CdsLogger.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpLogTestHooks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RTMotionProcessTest {

class RuntimeLogFixture : public ::testing::Test {
protected:
    static constexpr const char* Sentinel = "sentinel";

    // Starts on an empty log: what earlier tests queued is drained first.
    RuntimeLogFixture()
    {
        Cds::CdsLogger::getInst()->setLogger(&Runtime::CmpLog::instance());
        (void)loggedTexts();
    }

    // Everything queued so far, in order: a sentinel is queued behind it and waited for
    // (the queue keeps its order), then left out.
    static std::vector<std::string> loggedTexts()
    {
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                     Cds::MessageDictionary::UndeterminableExternalException,
                                                     Sentinel);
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
};

} // namespace RTMotionProcessTest
