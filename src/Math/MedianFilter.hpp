#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Math {

// The median of the last N samples (fewer while the filter fills). The samples are kept in
// a ring and in a sorted copy; a new sample takes the place of the one it pushes out of the
// ring in the sorted copy, which one insertion pass puts back in order. For an even count
// the result is the mean of the two middle samples, summed in 64 bits so that it cannot
// overflow, truncated towards zero. No allocation.
template <typename T, std::size_t N>
class MedianFilter {
    static_assert(N > 0, "a median needs at least one sample");
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "the filter is made for counters of up to 32 bits");

public:
    T updateSampleAndReturnMedianValue(T sample) noexcept
    {
        std::size_t position = 0;
        if (count_ < N) {
            position = count_++;
        } else {
            const T outgoing = ring_[next_];
            while (sorted_[position] != outgoing) {
                ++position;
            }
        }
        ring_[next_] = sample;
        next_ = (next_ + 1) % N;
        sorted_[position] = sample;
        // One insertion pass: the new sample moves left or right to its place.
        while (position > 0 && sorted_[position - 1] > sorted_[position]) {
            swap(position - 1, position);
            --position;
        }
        while (position + 1 < count_ && sorted_[position + 1] < sorted_[position]) {
            swap(position, position + 1);
            ++position;
        }
        return median();
    }

    T median() const noexcept
    {
        if (count_ == 0) {
            return T{};
        }
        if (count_ % 2 == 1) {
            return sorted_[count_ / 2];
        }
        const std::int64_t sum =
            static_cast<std::int64_t>(sorted_[count_ / 2 - 1]) + static_cast<std::int64_t>(sorted_[count_ / 2]);
        return static_cast<T>(sum / 2);
    }

    std::size_t size() const noexcept { return count_; }

    void reset() noexcept
    {
        count_ = 0;
        next_ = 0;
    }

private:
    void swap(std::size_t a, std::size_t b) noexcept
    {
        const T kept = sorted_[a];
        sorted_[a] = sorted_[b];
        sorted_[b] = kept;
    }

    T ring_[N] = {};
    T sorted_[N] = {};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

} // namespace Math
