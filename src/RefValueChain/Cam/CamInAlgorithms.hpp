#pragma once

#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmInterpolated.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmSegmented.hpp"

#include <algorithm>
#include <cstddef>

namespace RefValueChain {

// The cam-in algorithm of each cam type.
class CamInAlgorithmSegmented final : public CamInAlgorithmWith<CamTypeAlgorithmSegmented> {};
class CamInAlgorithmInterpolatedLinear final : public CamInAlgorithmWith<CamTypeAlgorithmInterpolatedLinear> {};
class CamInAlgorithmInterpolatedLinearNonEquidistant final
    : public CamInAlgorithmWith<CamTypeAlgorithmInterpolatedLinearNonEquidistant> {};
class CamInAlgorithmInterpolatedPoly5 final : public CamInAlgorithmWith<CamTypeAlgorithmInterpolatedPoly5> {};
class CamInAlgorithmInterpolatedCubicNonEquidistant final
    : public CamInAlgorithmWith<CamTypeAlgorithmInterpolatedCubicNonEquidistant> {};

// The memory every cam-in algorithm fits: a job's algorithm area and the pool slot of the
// cam calculations are sized for it.
inline constexpr std::size_t LargestCamInAlgorithmSize =
    std::max({sizeof(CamInAlgorithmSegmented), sizeof(CamInAlgorithmInterpolatedLinear),
              sizeof(CamInAlgorithmInterpolatedLinearNonEquidistant), sizeof(CamInAlgorithmInterpolatedPoly5),
              sizeof(CamInAlgorithmInterpolatedCubicNonEquidistant)});

} // namespace RefValueChain
