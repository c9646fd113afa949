#pragma once

#include <cstdint>

namespace RefValueChain {

// One point of a segmented cam as the PLC's cam table gives it. The segment that begins
// at a point takes its law, inflexion point shift and curved portion from it.
class CamPoint {
public:
    static constexpr std::uint32_t LawStraight = 0;
    static constexpr std::uint32_t LawGeneralPoly5 = 1;
    static constexpr std::uint32_t LawSimpleSine = 2;
    static constexpr std::uint32_t LawPoly5 = 6;
    static constexpr std::uint32_t NoLaw = 0xFFFFFFFFU;

    CamPoint() = default;
    CamPoint(double x, double y, double slope = 0.0, double curvature = 0.0, std::uint32_t camLaw = LawStraight,
             double inflexionPointShift = 0.5, double curvedPortion = 1.0)
        : x(x), y(y), slope(slope), curvature(curvature), inflexionPointShift(inflexionPointShift),
          curvedPortion(curvedPortion), camLaw(camLaw)
    {
    }

    // Master position.
    double x = 0.0;
    // Slave position.
    double y = 0.0;
    // dy/dx.
    double slope = 0.0;
    // d2y/dx2.
    double curvature = 0.0;
    // C: where the straight middle part of the laws SimpleSine and Poly5 lies, 0 to 1.
    double inflexionPointShift = 0.5;
    // Lambda: the share of the segment taken by the two curved parts, above 0 up to 1.
    double curvedPortion = 1.0;
    std::uint32_t camLaw = NoLaw;
};

} // namespace RefValueChain
