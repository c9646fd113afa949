#pragma once

// A trace file written in whole rows. The rows gathered since the last write go to the file
// in one write call, so that whatever ends the host (its end, a failure, a second Ctrl-C)
// leaves rows a CSV reader takes: never a row cut in the middle, as a stream's buffer would
// leave it when the process ends between two of its flushes.

#include <string>
#include <string_view>

namespace Host {

class RowFile {
public:
    RowFile() = default;
    ~RowFile();
    RowFile(const RowFile&) = delete;
    RowFile& operator=(const RowFile&) = delete;

    // Creates or empties the file; false when it cannot be written.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Adds one row; its line end is added here.
    void add(std::string_view row);
    // Writes the rows added so far; false once a write has failed.
    bool write();
    // Writes what is left and closes the file; false when not every row reached it.
    bool close();

private:
    int fd_ = -1;
    std::string pending_;
    bool failed_ = false;
};

} // namespace Host
