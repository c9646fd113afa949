#pragma once

// The message of a table test: how many of its rows failed, then each failed row's text.

#include <sstream>
#include <string>
#include <vector>

namespace TestCommon {

inline std::string rowFailures(const std::vector<std::string>& failures, int rows)
{
    std::ostringstream text;
    text << failures.size() << " of " << rows << " rows fail:";
    for (const std::string& failure : failures) {
        text << "\n  " << failure;
    }
    return text.str();
}

} // namespace TestCommon
