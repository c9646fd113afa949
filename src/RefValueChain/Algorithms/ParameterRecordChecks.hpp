#pragma once

#include <cmath>

// The record checks compare against 0; a NaN or an infinity would pass them and
// later turn every set-point of the job into NaN, so a limit must also be finite.
namespace RefValueChain::ParameterRecordChecks {

inline bool isNegativeOrNotFinite(double value) { return value < 0.0 || !std::isfinite(value); }

inline bool isNotPositiveOrNotFinite(double value) { return !(value > 0.0) || !std::isfinite(value); }

} // namespace RefValueChain::ParameterRecordChecks
