#pragma once

// How a table of rows reports the rows that fail: how many of how many, one line each.

#include <sstream>
#include <string>
#include <vector>

namespace SystemTest {

inline std::string rowsFailing(const std::vector<std::string>& failures, int rows)
{
    std::ostringstream text;
    text << failures.size() << " of " << rows << " rows fail:";
    for (const std::string& failure : failures) {
        text << "\n  " << failure;
    }
    return text.str();
}

} // namespace SystemTest
