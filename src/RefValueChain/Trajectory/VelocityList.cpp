/*
 * Holds the out-of-line half of the list: the two throwing refusals behind the inline add and
 * index operator, the descending sort and the copies into a caller's array. The copies do not
 * sort, so a sort has to run first if the array is to be ordered.
 */
#include "RefValueChain/Trajectory/VelocityList.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain {

void VelocityList::refuseOneMore()
{
    throw RefPosGeneratorGeneralPositioning("Number of velocity thresholds exceeds allowed number!");
}

void VelocityList::sortReverse() noexcept
{
    for (std::uint32_t i = 1; i < size_; ++i) {
        const double value = velocities_[i];
        std::uint32_t j = i;
        // Equal values do not pass each other. 1, 3, 2 becomes 3, 1, 2 and then 3, 2, 1.
        while (j > 0 && velocities_[j - 1] < value) {
            velocities_[j] = velocities_[j - 1];
            --j;
        }
        velocities_[j] = value;
    }
}

void VelocityList::refuseIndex()
{
    throw RefPosGeneratorException_PathCalculatorNotInitialized("Invalid number of velocity thresholds!");
}

void VelocityList::writeSortedDataToArray(
    VelocityAndAssociatedCruisingDistance (&data)[MaxNumberOfVelocities]) const noexcept
{
    for (std::uint32_t i = 0; i < size_; ++i) {
        data[i].velocity = velocities_[i];
        data[i].cruisingDistance = -1.0;
    }
}

void VelocityList::writeSortedDataToArrayReverse(
    VelocityAndAssociatedCruisingDistance (&data)[MaxNumberOfVelocities]) const noexcept
{
    for (std::uint32_t i = 0; i < size_; ++i) {
        // With three values the source index runs 2, 1, 0; for an empty list the loop body, and so
        // the unsigned subtraction, is not reached.
        data[i].velocity = velocities_[size_ - 1 - i];
        data[i].cruisingDistance = -1.0;
    }
}

} // namespace RefValueChain
