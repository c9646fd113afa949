/*
 * Keeps one object of each characteristic and hands out a reference to the member itself, found by
 * its number. The objects live as long as the set, so no reference or pointer to one may outlive
 * it. As the reference is not const, what one caller changes in a characteristic is still there
 * when the same number is asked for again.
 */
#pragma once

// All sixteen acceleration characteristics, one of each, held by value so that choosing
// the shape of a move is a pointer change.

#include "RefValueChain/Trajectory/Zrv/AccelerationCharacteristicOfSections.hpp"

#include <cstdint>

namespace RefValueChain {

class SetOfPossibleAccelerationCharacteristics {
public:
    // Valid numbers run from 0 to one less than this. The lookup has its own list of cases, which
    // has to be kept in step.
    static constexpr std::uint32_t NumberOfCharacteristics = 16;

    SetOfPossibleAccelerationCharacteristics() = default;
    // A copy would hold sixteen other objects, while pointers already handed out would still lead
    // into the first set.
    SetOfPossibleAccelerationCharacteristics(const SetOfPossibleAccelerationCharacteristics&) = delete;
    SetOfPossibleAccelerationCharacteristics& operator=(const SetOfPossibleAccelerationCharacteristics&) = delete;

    // The characteristic with the given number 0 to 15; any other number throws
    // RefPosGeneratorException.
    AccelerationCharacteristic& getAccelerationCharacteristic(std::uint32_t number);

private:
    ResidualPathCalculation4ComplPosComplNegAcceleration complPosComplNeg_;
    ResidualPathCalculation4ComplPosTruncNegAcceleration complPosTruncNeg_;
    ResidualPathCalculation4ComplPosTruncPosAcceleration complPosTruncPos_;
    ResidualPathCalculation4ComplPosComplPosAcceleration complPosComplPos_;
    ResidualPathCalculation4TruncPosComplNegAcceleration truncPosComplNeg_;
    ResidualPathCalculation4TruncPosTruncNegAcceleration truncPosTruncNeg_;
    ResidualPathCalculation4TruncPosTruncPosAcceleration truncPosTruncPos_;
    ResidualPathCalculation4TruncPosComplPosAcceleration truncPosComplPos_;
    ResidualPathCalculation4TruncNegComplNegAcceleration truncNegComplNeg_;
    ResidualPathCalculation4TruncNegTruncNegAcceleration truncNegTruncNeg_;
    ResidualPathCalculation4TruncNegTruncPosAcceleration truncNegTruncPos_;
    ResidualPathCalculation4TruncNegComplPosAcceleration truncNegComplPos_;
    ResidualPathCalculation4ComplNegComplNegAcceleration complNegComplNeg_;
    ResidualPathCalculation4ComplNegTruncNegAcceleration complNegTruncNeg_;
    ResidualPathCalculation4ComplNegTruncPosAcceleration complNegTruncPos_;
    ResidualPathCalculation4ComplNegComplPosAcceleration complNegComplPos_;
};

} // namespace RefValueChain
