#pragma once

// The PLC trace as the host writes it, read back by the tests of its rows.

#include "PlcTrace.hpp"
#include "RowFile.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace SystemTest {

struct PlcTraceRows {
    std::string header;
    // Per row: its cycle and D's state (empty where D is not traced).
    std::vector<std::pair<std::uint64_t, std::string>> cyclesAndStatesOfD;
};

// Writes the trace to a file of this process's own (ctest runs shards side by side), reads it
// back and removes it. A row of fewer than five cells is a failure, and ends the reading.
inline PlcTraceRows writeAndReadPlcTrace(const std::string& name)
{
    PlcTraceRows rows;
    const std::string path = ::testing::TempDir() + name + "-" + std::to_string(::getpid()) + ".csv";
    {
        Host::RowFile file;
        EXPECT_TRUE(file.open(path));
        Host::writePlcTrace(file);
        EXPECT_TRUE(file.close());
    }
    std::ifstream text(path);
    std::getline(text, rows.header);
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) {
            cells.push_back(cell);
        }
        if (cells.size() < 5) {
            ADD_FAILURE() << "a row of " << cells.size() << " cells: " << line;
            break;
        }
        rows.cyclesAndStatesOfD.emplace_back(std::stoull(cells[0]), cells[4]);
    }
    std::remove(path.c_str());
    return rows;
}

} // namespace SystemTest
