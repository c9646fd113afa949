#pragma once

// The candidate cruising velocities of a positioning: the velocities at which the formula
// of the residual path changes, bounded by plus and minus the velocity limit. Fixed
// capacity of 14; values within the zero tolerance of one already held are dropped.

#include "RefValueChain/Trajectory/VelocityAndAssociatedCruisingDistance.hpp"

#include <array>
#include <cstdint>

namespace RefValueChain {

class VelocityList {
public:
    static constexpr std::uint32_t MaxNumberOfVelocities = 14;

    void clear() noexcept { size_ = 0; }

    // Appends v unless it lies within the zero tolerance of a held value. With 14 values
    // held, RefPosGeneratorGeneralPositioning "Number of velocity thresholds exceeds
    // allowed number!" is thrown, duplicate or not.
    void add(double v);

    // Stable ascending and descending insertion sorts.
    void sort() noexcept;
    void sortReverse() noexcept;

    std::uint32_t getSize() const noexcept { return size_; }

    // An index not below the size throws RefPosGeneratorException_PathCalculatorNotInitialized
    // "Invalid number of velocity thresholds!".
    double operator[](std::uint32_t index) const;

    // Copies the held velocities in their order (or reversed) into the first getSize()
    // pairs, each with cruising distance -1.0; the other pairs are left alone.
    void writeSortedDataToArray(VelocityAndAssociatedCruisingDistance (&data)[MaxNumberOfVelocities]) const noexcept;
    void writeSortedDataToArrayReverse(
        VelocityAndAssociatedCruisingDistance (&data)[MaxNumberOfVelocities]) const noexcept;

private:
    std::array<double, MaxNumberOfVelocities> velocities_{};
    std::uint32_t size_ = 0;
};

} // namespace RefValueChain
