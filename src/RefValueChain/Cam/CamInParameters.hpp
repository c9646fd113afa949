#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/Cam/CamPoint.hpp"

#include <cstdint>

namespace RefValueChain {

// Entries of the PLC's interpolation tables, read in place.
struct InterpolationPointXY {
    double x;
    double y;
};
static_assert(sizeof(InterpolationPointXY) == 16, "the PLC lays an entry out in 16 bytes");

struct InterpolationPointXYVA {
    double x;
    double y;
    double slope;
    double curvature;
};
static_assert(sizeof(InterpolationPointXYVA) == 32, "the PLC lays an entry out in 32 bytes");

class InterpolationParameter {
public:
    static constexpr std::uint32_t LinearEquidistant = 0;
    static constexpr std::uint32_t Poly5 = 1;
    static constexpr std::uint32_t LinearNonEquidistant = 2;
    static constexpr std::uint32_t Cubic = 3;

    InterpolationParameter() = default;
    InterpolationParameter(double minimumMasterPosition, double maximumMasterPosition, std::uint32_t mode)
        : minimumMasterPosition(minimumMasterPosition), maximumMasterPosition(maximumMasterPosition), mode(mode)
    {
    }

    // Both read only by the equidistant linear cam.
    double minimumMasterPosition = 0.0;
    double maximumMasterPosition = 0.0;
    std::uint32_t mode = LinearEquidistant;
};

// The records keep a pointer to the caller's table, not a copy. The interpolated kinds read
// their table every cycle: it must live as long as the cam job. The segmented kind copies
// its points into its segments when its parameters are set (after writing the slope and
// curvature of its Straight points back into the array).
class CamInParametersSegmented : public MotionAlgorithmParameters {
public:
    // The array of the cam binding holds this many points.
    static constexpr std::uint32_t PointCapacity = 33;

    CamInParametersSegmented(const BasicCamParameters& cam, CamPoint* points, const MotionStartModes& startModes,
                             const MotionAlgorithmMovementParameters& movement)
        : MotionAlgorithmParameters(cam, startModes, movement), points_(points)
    {
    }

    CamPoint* getCamPoints() const noexcept { return points_; }

private:
    CamPoint* points_;
};

// Base of the four interpolated records: the table pointer and the interpolation data.
template <typename Entry>
class CamInParametersInterpolated : public MotionAlgorithmParameters {
public:
    CamInParametersInterpolated(const BasicCamParameters& cam, const Entry* table, const MotionStartModes& startModes,
                                const MotionAlgorithmMovementParameters& movement,
                                const InterpolationParameter& interpolation)
        : MotionAlgorithmParameters(cam, startModes, movement), table_(table), interpolation_(interpolation)
    {
    }

    const Entry* getTable() const noexcept { return table_; }
    const InterpolationParameter& getInterpolationParameter() const noexcept { return interpolation_; }

private:
    const Entry* table_;
    InterpolationParameter interpolation_;
};

// Slave positions over equidistant master positions.
class CamInParametersInterpolatedLinear : public CamInParametersInterpolated<double> {
public:
    using CamInParametersInterpolated::CamInParametersInterpolated;
};

class CamInParametersInterpolatedLinearNonEquidistant : public CamInParametersInterpolated<InterpolationPointXY> {
public:
    using CamInParametersInterpolated::CamInParametersInterpolated;
};

class CamInParametersInterpolatedPoly5 : public CamInParametersInterpolated<InterpolationPointXYVA> {
public:
    using CamInParametersInterpolated::CamInParametersInterpolated;
};

class CamInParametersInterpolatedCubicNonEquidistant : public CamInParametersInterpolated<InterpolationPointXY> {
public:
    using CamInParametersInterpolated::CamInParametersInterpolated;
};

} // namespace RefValueChain
