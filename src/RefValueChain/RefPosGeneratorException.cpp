/*
 * Hands message and result code on to Util::Exception, the code cast to int as its error number;
 * the one-argument form delegates with the code Failed.
 */
#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

RefPosGeneratorException::RefPosGeneratorException(const char* message) noexcept
    : RefPosGeneratorException(message, Cds::MotionInterfaceResults::Failed)
{
}

RefPosGeneratorException::RefPosGeneratorException(const char* message,
                                                   Cds::MotionInterfaceResults::Type resultCode) noexcept
    : Util::Exception(message, static_cast<int>(resultCode))
{
}

} // namespace RefValueChain
