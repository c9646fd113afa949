#pragma once

#include "Support/DiagnosticsRecord.hpp"

#include <gtest/gtest.h>

// Starts and ends every test with an empty diagnostics record and a platform that
// accepts every publication.
class DiagnosticsRecordFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Support::Diagnostics::clear();
        Support::Diagnostics::setPublishResult(0);
    }
    void TearDown() override
    {
        Support::Diagnostics::setPublishResult(0);
        Support::Diagnostics::clear();
    }

    static Support::Diagnostics::Publication onlyPublication()
    {
        const auto all = Support::Diagnostics::published();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Support::Diagnostics::Publication{} : all.front();
    }
};
