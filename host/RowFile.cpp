/*
 * Gathers rows in memory and sends them to the file as one buffer between beginWholeWrite and
 * endWholeWrite. open starts afresh; until then the first failed write sticks, and later calls of
 * write and close report it. close writes what is left.
 */
#include "RowFile.hpp"

#include "Interrupt.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Host {

RowFile::~RowFile() { (void)close(); }

bool RowFile::open(const std::string& path)
{
    (void)close();
    failed_ = false;
    pending_.clear();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void RowFile::add(std::string_view row)
{
    pending_.append(row);
    pending_.push_back('\n');
}

bool RowFile::write()
{
    if (fd_ < 0 || failed_ || pending_.empty()) {
        return fd_ >= 0 && !failed_;
    }
    if (!beginWholeWrite()) {
        // The host is ending by a second signal: nothing more goes to the file.
        return true;
    }
    // One call may take just part of the buffer, so the loop goes on from written; EINTR repeats
    // the same piece.
    std::size_t written = 0;
    while (written < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed_ = true;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    endWholeWrite();
    pending_.clear();
    return !failed_;
}

bool RowFile::close()
{
    if (fd_ < 0) {
        return !failed_;
    }
    write();
    if (::close(fd_) != 0) {
        failed_ = true;
    }
    fd_ = -1;
    return !failed_;
}

} // namespace Host
