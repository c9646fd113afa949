#pragma once

#include <cstdint>
#include <memory>

namespace DeviceAPI {

// The moving average of the last window-size positions. The sum is kept step by step, so
// a step costs the same for every window; the buffer is allocated once for the largest
// window and never again.
class MovingAverageFilter {
public:
    static constexpr std::uint32_t MaximumWindowSize = 1025;

    MovingAverageFilter();
    virtual ~MovingAverageFilter() = default;
    MovingAverageFilter(const MovingAverageFilter&) = delete;
    MovingAverageFilter& operator=(const MovingAverageFilter&) = delete;

    // One step; the first value after construction or prepareForFirstValue fills the
    // window.
    double filterPositionValue(double value) noexcept;
    // One reading that stands for the given number of cycles (a late reading spans several):
    // the cycles in between, of which no value came, take the straight line from the last value
    // to this one, so that the window holds one value a cycle and a constant speed stays
    // constant across it. 0 counts as 1.
    double filterPositionValue(double value, std::uint32_t cycles) noexcept;
    void updateFilter(double value) noexcept { filterPositionValue(value); }
    // 1 to 1025. The output does not jump: the window is refilled with the current output.
    void setFilterWindowSize(std::uint32_t size);
    std::uint32_t getFilterWindowSize() const noexcept { return windowSize; }
    // Moves the coordinate system without a transient.
    void setRelativePosition(double distance) noexcept;
    void prepareForFirstValue() noexcept { awaitingFirstValue = true; }
    void resetBuffer() noexcept;
    std::uint32_t getNextFilterPosition() noexcept;

    double getFilteredValue() const noexcept { return filteredValue; }
    double getSum() const noexcept { return sum; }

private:
    std::uint32_t windowSize = 1;
    bool awaitingFirstValue = true;
    double filteredValue = 0.0;
    // The last value given, unfiltered: where the line through a late reading's cycles starts.
    double lastValue = 0.0;
    double sum = 0.0;
    std::uint32_t writeIndex = 0;
    std::unique_ptr<double[]> buffer;
};

} // namespace DeviceAPI
