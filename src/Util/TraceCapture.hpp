#pragma once

// A trace sink that keeps what was traced, for tests: while it lives, every record that
// passes its instance's threshold is stored as well as printed.

#include "Util/Trace.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace Util::Trace {

class Capture : public SinkIf {
public:
    struct Line {
        int instance;
        Severity severity;
        std::string text;
    };

    // Creates the given instance at the given threshold for the capture's life (the
    // previous thresholds come back afterwards) and mutes console output.
    explicit Capture(int instance = -1, Severity threshold = Severity::verbose);
    ~Capture() override;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    void write(int instance, Severity severity, std::string_view text) override;

    std::vector<Line> lines() const;
    // Whether any stored line contains the text.
    bool contains(std::string_view text) const;
    std::size_t count(std::string_view text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::array<std::uint8_t, InstanceCount> savedThresholds_{};
};

} // namespace Util::Trace
