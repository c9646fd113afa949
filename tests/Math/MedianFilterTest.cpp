/*
 * Checks a median filter over the last seven samples, first with worked steps, then at the limits
 * of int, and last against a plain sort of the same window. While the window holds an even number
 * of samples, the expected median is the mean of the two middle ones, truncated towards zero.
 */
#include "Math/MedianFilter.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

// The median of the window as a plain sort computes it.
int referenceMedian(const std::deque<int>& window)
{
    // Sorts a copy, because the caller's window must stay in order of arrival. The window must not
    // be empty.
    std::vector<int> sorted(window.begin(), window.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n % 2 == 1) {
        return sorted[n / 2];
    }
    // Adds in 64 bits, since two large ints would overflow. The division truncates, so (-3 + 0) /
    // 2 is -1.
    return static_cast<int>((static_cast<std::int64_t>(sorted[n / 2 - 1]) + sorted[n / 2]) / 2);
}

TEST(MedianFilterTest, FillingAndSlidingWindowGiveTheMiddleSample)
{
    Math::MedianFilter<int, 7> filter;
    // Without samples the median is 0.
    EXPECT_EQ(filter.median(), 0);
    const std::vector<std::pair<int, int>> steps = {
        {5, 5}, {1, 3}, {9, 5}, {2, 3}, {7, 5}, {3, 4}, {8, 5},
        // Full: 5 leaves, then 1, 9, ...
        {0, 3}, {0, 3}, {0, 2}, {0, 0}, {0, 0},
    };
    // After 5, 1, 9, 2 the sorted window is 1 2 5 9, giving (2 + 5) / 2 = 3. The first 0 pushes
    // out the 5 and leaves 0 1 2 3 7 8 9, again 3.
    for (const auto& [sample, median] : steps) {
        EXPECT_EQ(filter.updateSampleAndReturnMedianValue(sample), median) << "after " << sample;
    }
    // Twelve samples went in, but only seven are held.
    EXPECT_EQ(filter.size(), 7U);
}

TEST(MedianFilterTest, TheMeanOfTwoMiddleSamplesNeitherOverflowsNorRoundsAwayFromZero)
{
    Math::MedianFilter<int, 7> filter;
    const int top = std::numeric_limits<int>::max();
    filter.updateSampleAndReturnMedianValue(top);
    EXPECT_EQ(filter.updateSampleAndReturnMedianValue(top), top);
    Math::MedianFilter<int, 7> negative;
    negative.updateSampleAndReturnMedianValue(-3);
    // Rounding down instead would give -2.
    EXPECT_EQ(negative.updateSampleAndReturnMedianValue(0), -1);
    Math::MedianFilter<int, 7> bottom;
    bottom.updateSampleAndReturnMedianValue(std::numeric_limits<int>::min());
    EXPECT_EQ(bottom.updateSampleAndReturnMedianValue(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
}

TEST(MedianFilterTest, AgreesWithASortOfTheWindowOnRandomSamples)
{
    // The fixed seed repeats the engine's sequence in every run.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> wide(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    std::uniform_int_distribution<int> narrow(-3, 3);
    for (int run = 0; run < 50; ++run) {
        Math::MedianFilter<int, 7> filter;
        std::deque<int> window;
        for (int i = 0; i < 200; ++i) {
            // Narrow values repeat often, which the sorted copy must handle.
            const int sample = run % 2 == 0 ? narrow(random) : wide(random);
            window.push_back(sample);
            // The oldest sample leaves only once an eighth has arrived, so the first six
            // comparisons of a run cover a partly filled window.
            if (window.size() > 7) {
                window.pop_front();
            }
            ASSERT_EQ(filter.updateSampleAndReturnMedianValue(sample), referenceMedian(window))
                << "run " << run << ", sample " << i;
        }
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
