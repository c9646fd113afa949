/*
 * Builds the base axis exception; the public constructor delegates to the protected one, which
 * also passes the result code on as error number.
 */
#include "RefValueChain/AxisException.hpp"

namespace RefValueChain {

AxisException::AxisException(const char* message, unsigned int /*iecId*/) noexcept
    : AxisException(message, Cds::MotionInterfaceResults::Failed, Cds::MotionInterfaceErrorSource::UndefinedErrorSource)
{
}

// The base takes the parameter, because resultCode_ is initialised only after it.
AxisException::AxisException(const char* message, Cds::MotionInterfaceResults::Type resultCode,
                             Cds::MotionInterfaceErrorSource::Type errorSource) noexcept
    : Util::Exception(message, static_cast<int>(resultCode)), resultCode_(resultCode), errorSource_(errorSource)
{
}

} // namespace RefValueChain
