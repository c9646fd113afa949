#pragma once

// The runtime log as the tests of the motion task and cycle read it: the module's logger
// writes into the in-memory log, and a test reads what was queued up to a point.

#include "Cds/CdsLogger.hpp"
#include "Runtime/CmpLog.hpp"
#include "common/RuntimeLogDrain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RTMotionProcessTest {

class RuntimeLogFixture : public ::testing::Test {
protected:
    // Starts on an empty log: what earlier tests queued is drained first.
    RuntimeLogFixture()
    {
        Cds::CdsLogger::getInst()->setLogger(&Runtime::CmpLog::instance());
        (void)loggedTexts();
    }

    // Everything queued so far, in order (the log is left empty).
    static std::vector<std::string> loggedTexts() { return TestCommon::drainRuntimeLog(); }
};

} // namespace RTMotionProcessTest
