#pragma once

#include <cfloat>
#include <cmath>

// The record checks compare against 0; a NaN or an infinity would pass them and
// later turn every set-point of the job into NaN, so a limit must also be finite. A
// subnormal limit is no positive number either: a profile with it never ends, or its
// durations overflow.
namespace RefValueChain::ParameterRecordChecks {

inline bool isNegativeOrNotFinite(double value)
{
    return value < 0.0 || !std::isfinite(value) || (value > 0.0 && value < DBL_MIN);
}

inline bool isNotPositiveOrNotFinite(double value) { return !(value >= DBL_MIN) || !std::isfinite(value); }

} // namespace RefValueChain::ParameterRecordChecks
