#pragma once

// The candidate cruising velocities of a positioning: the velocities at which the formula
// of the residual path changes, bounded by plus and minus the velocity limit. Fixed
// capacity of 14; values within the zero tolerance of one already held are dropped.

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Trajectory/VelocityAndAssociatedCruisingDistance.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace RefValueChain {

class VelocityList {
public:
    static constexpr std::uint32_t MaxNumberOfVelocities = 14;

    void clear() noexcept { size_ = 0; }

    // Appends v unless it lies within the zero tolerance of a held value. With 14 values
    // held, RefPosGeneratorGeneralPositioning "Number of velocity thresholds exceeds
    // allowed number!" is thrown, duplicate or not. (Inline: every plan collects its
    // candidates.)
    void add(double v)
    {
        if (size_ >= MaxNumberOfVelocities) {
            refuseOneMore();
        }
        for (std::uint32_t i = 0; i < size_; ++i) {
            if (!(std::fabs(velocities_[i] - v) > Math::BasicMathConstants<double>::ZeroTolerance)) {
                return;
            }
        }
        velocities_[size_] = v;
        ++size_;
    }

    // Stable ascending and descending insertion sorts.
    void sort() noexcept
    {
        for (std::uint32_t i = 1; i < size_; ++i) {
            const double value = velocities_[i];
            std::uint32_t j = i;
            while (j > 0 && velocities_[j - 1] > value) {
                velocities_[j] = velocities_[j - 1];
                --j;
            }
            velocities_[j] = value;
        }
    }
    void sortReverse() noexcept;

    std::uint32_t getSize() const noexcept { return size_; }

    // An index not below the size throws RefPosGeneratorException_PathCalculatorNotInitialized
    // "Invalid number of velocity thresholds!".
    double operator[](std::uint32_t index) const
    {
        if (index >= size_) {
            refuseIndex();
        }
        return velocities_[index];
    }

    // Copies the held velocities in their order (or reversed) into the first getSize()
    // pairs, each with cruising distance -1.0; the other pairs are left alone.
    void writeSortedDataToArray(VelocityAndAssociatedCruisingDistance (&data)[MaxNumberOfVelocities]) const noexcept;
    void writeSortedDataToArrayReverse(
        VelocityAndAssociatedCruisingDistance (&data)[MaxNumberOfVelocities]) const noexcept;

private:
    [[noreturn]] static void refuseOneMore();
    [[noreturn]] static void refuseIndex();

    std::array<double, MaxNumberOfVelocities> velocities_{};
    std::uint32_t size_ = 0;
};

} // namespace RefValueChain
