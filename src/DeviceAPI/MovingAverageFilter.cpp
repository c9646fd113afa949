/*
 * Smooths positions with a moving average over a ring buffer. A running sum stands for the total
 * of the window, so a new value costs the same whatever the window size. Shifting or resizing the
 * window therefore has to adjust the buffer and the sum together, or later averages would be
 * wrong.
 */
#include "DeviceAPI/MovingAverageFilter.hpp"

#include "DeviceAPI/DeviceApiException.hpp"

namespace DeviceAPI {

MovingAverageFilter::MovingAverageFilter() : buffer(new double[MaximumWindowSize])
{
    resetBuffer();
}

double MovingAverageFilter::filterPositionValue(double value) noexcept
{
    if (awaitingFirstValue) {
        // Filling the window with the first value makes the average start there instead of
        // creeping towards it.
        filteredValue = value;
        sum = static_cast<double>(windowSize) * value;
        for (std::uint32_t i = 0; i < windowSize; ++i) {
            buffer[i] = value;
        }
        awaitingFirstValue = false;
        lastValue = value;
        return value;
    }
    const std::uint32_t index = getNextFilterPosition();
    // The slot about to be overwritten holds the oldest value. With four entries of 10, a new 14
    // takes the sum from 40 to 44 and the result to 11.
    sum = sum - buffer[index] + value;
    buffer[index] = value;
    lastValue = value;
    filteredValue = sum / static_cast<double>(windowSize);
    return filteredValue;
}

double MovingAverageFilter::filterPositionValue(double value, std::uint32_t cycles) noexcept
{
    if (awaitingFirstValue || cycles <= 1) {
        return filterPositionValue(value);
    }
    // Only the last window's worth of cycles stays in the window: a reading after a long
    // silence costs no more than one window.
    const double from = lastValue;
    const std::uint32_t kept = cycles < windowSize ? cycles : windowSize;
    // Feeds in values on the line from the last reading: from 10 to 16 in 3 cycles with a window
    // of 4 gives 12 and 14, then 16 below.
    for (std::uint32_t cycle = cycles - kept + 1; cycle < cycles; ++cycle) {
        (void)filterPositionValue(from + (value - from) * static_cast<double>(cycle) / static_cast<double>(cycles));
    }
    return filterPositionValue(value);
}

void MovingAverageFilter::setFilterWindowSize(std::uint32_t size)
{
    if (size == 0) {
        throw DeviceApiException_InvalidFilterValue("Filter size is too small");
    }
    if (size > MaximumWindowSize) {
        throw DeviceApiException_InvalidFilterValue("Filter size is too big");
    }
    const std::uint32_t oldSize = windowSize;
    windowSize = size;
    // Has to follow the new size, since it fills exactly windowSize entries.
    resetBuffer();
    // Keeps the average: a sum of 40 over 4 entries becomes 80 over 8.
    sum = (sum / static_cast<double>(oldSize)) * static_cast<double>(size);
}

void MovingAverageFilter::setRelativePosition(double distance) noexcept
{
    for (std::uint32_t i = 0; i < windowSize; ++i) {
        buffer[i] += distance;
    }
    sum += distance * static_cast<double>(windowSize);
    filteredValue += distance;
    lastValue += distance;
}

void MovingAverageFilter::resetBuffer() noexcept
{
    for (std::uint32_t i = 0; i < windowSize; ++i) {
        buffer[i] = filteredValue;
    }
}

std::uint32_t MovingAverageFilter::getNextFilterPosition() noexcept
{
    // Testing with >= also brings back an index left beyond a window that has shrunk: 7 with a
    // window of 4 wraps to 0.
    writeIndex = (writeIndex + 1 >= windowSize) ? 0 : writeIndex + 1;
    return writeIndex;
}

} // namespace DeviceAPI
