/*
 * Maps a number to one of the sixteen stored characteristics and throws for a number above 15.
 */
#include "RefValueChain/Trajectory/Zrv/SetOfPossibleAccelerationCharacteristics.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

AccelerationCharacteristic& SetOfPossibleAccelerationCharacteristics::getAccelerationCharacteristic(
    std::uint32_t number)
{
    // The number is four times the first half of the member's name plus the second half. The first
    // counts ComplPos, TruncPos, TruncNeg, ComplNeg from 0 to 3, the second counts them in
    // reverse: 6 = 4 * 1 + 2 is truncPosTruncPos_.
    switch (number) {
    case 0: return complPosComplNeg_;
    case 1: return complPosTruncNeg_;
    case 2: return complPosTruncPos_;
    case 3: return complPosComplPos_;
    case 4: return truncPosComplNeg_;
    case 5: return truncPosTruncNeg_;
    case 6: return truncPosTruncPos_;
    case 7: return truncPosComplPos_;
    case 8: return truncNegComplNeg_;
    case 9: return truncNegTruncNeg_;
    case 10: return truncNegTruncPos_;
    case 11: return truncNegComplPos_;
    case 12: return complNegComplNeg_;
    case 13: return complNegTruncNeg_;
    case 14: return complNegTruncPos_;
    case 15: return complNegComplPos_;
    default: break;
    }
    throw RefPosGeneratorException("Corrupted program detected!");
}

} // namespace RefValueChain
