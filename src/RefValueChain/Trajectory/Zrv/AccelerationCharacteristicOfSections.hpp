/*
 * Fixes the shapes of both sections of a move at compile time, so each of the sixteen combinations
 * is its own class behind the common AccelerationCharacteristic interface. The two template
 * arguments yield the truncation and sign flags, the number of root terms and the characteristic's
 * number. An object is first given the boundary conditions and can then be asked for the remaining
 * cruising distance, the phase durations, the jerks and the acceleration targets at a velocity v.
 * Its answers hold only for velocities at which both sections really have the shapes named by its
 * type.
 */
#pragma once

// The acceleration characteristic of one pair of section shapes. The shape fixes, per
// section, whether its distance is a quadratic in v (complete section) or a constant
// plus a root term (k0 + k1 v) * sqrt(r0 + r1 v) (truncated section, the root being
// sqrt(2) times the peak acceleration). D(v) is the path length minus both, so it is a
// quadratic, a quadratic plus one root term, or a constant plus two root terms.
//
// The characteristic's number is 4 * composing shape + decomposing shape.

#include "RefValueChain/Trajectory/Zrv/AccelerationCharacteristic.hpp"

#include <array>
#include <cstdint>

namespace RefValueChain {

// The values run from the highest cruising velocities to the lowest and must keep this order,
// because the velocity classification builds the same number from 0, 4, 8 and 12 without naming
// the enumerators. A section is complete when it holds its acceleration limit for a while, and
// truncated when it turns back before needing such a phase.
enum class ComposingSectionShape : std::uint32_t {
    CompletePositive = 0,
    TruncatedPositive = 1,
    TruncatedNegative = 2,
    CompleteNegative = 3,
};

// Also ordered by falling cruising velocity, but the signs are swapped against the composing enum:
// a high v has to be slowed down to the final velocity, so value 0 is negative here.
enum class DecomposingSectionShape : std::uint32_t {
    CompleteNegative = 0,
    TruncatedNegative = 1,
    TruncatedPositive = 2,
    CompletePositive = 3,
};

// (m0 + m1 v) * sqrt(r0 + r1 v), the root taken as 0 below RootArgumentTolerance.
struct ResidualPathRootTerm {
    double m0 = 0.0;
    double m1 = 0.0;
    // The argument is linear in v. For a positive composing section twice the squared peak is a0^2
    // + 2 j (v - v0): with a0 = 0, j = 4 and v - v0 = 0.5 it is 4, so the peak acceleration is 2 /
    // sqrt(2) = 1.41.
    double r0 = 0.0;
    double r1 = 0.0;
};

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
class AccelerationCharacteristicOfSections : public AccelerationCharacteristic {
public:
    static constexpr bool ComposingTruncated =
        Composing == ComposingSectionShape::TruncatedPositive || Composing == ComposingSectionShape::TruncatedNegative;
    static constexpr bool DecomposingTruncated = Decomposing == DecomposingSectionShape::TruncatedPositive ||
                                                 Decomposing == DecomposingSectionShape::TruncatedNegative;
    // Positive and negative refer to the sign of the section's peak acceleration, not to the
    // direction of travel.
    static constexpr bool ComposingPositive =
        Composing == ComposingSectionShape::CompletePositive || Composing == ComposingSectionShape::TruncatedPositive;
    static constexpr bool DecomposingPositive = Decomposing == DecomposingSectionShape::CompletePositive ||
                                                Decomposing == DecomposingSectionShape::TruncatedPositive;
    // 0, 1 or 2. It sizes the root term array, so a characteristic stores nothing for a complete
    // section.
    static constexpr std::uint32_t NumberOfRootTerms = (ComposingTruncated ? 1U : 0U) + (DecomposingTruncated ? 1U : 0U);
    // TruncatedPositive (1) followed by TruncatedNegative (1) gives 4 * 1 + 1 = 5.
    static constexpr std::uint32_t Number =
        4U * static_cast<std::uint32_t>(Composing) + static_cast<std::uint32_t>(Decomposing);

    // Must run before any evaluation. The record is not const because the characteristic writes
    // its section acceleration targets into it.
    void initialiseBoundaryConditions(PositioningBoundaryConditionZRV& record) override;
    void calculateRoots() override;
    double calculateAndReturnRemainingCruisingDistance(const double& v) override;
    PhaseDurations calculateAndReturnTimeStampsForComposingPhases(const double& v) override;
    PhaseDurations calculateAndReturnTimeStampsForDecomposingPhases(const double& v) override;
    double findAndSetRootOfRemainingCruisingDistance(double lowerVelocity, double lowerDistance,
                                                     double upperVelocity, double upperDistance,
                                                     double tolerance) override;
    std::uint32_t getAccelerationCharacteristic() const override { return Number; }
    double getComposingJerkValue() const override;
    double getDecomposingJerkValue() const override;
    double getUsedAccelerationTargetWhileComposingCruisingVelocity(const double& v) const override;
    double getUsedAccelerationTargetWhileDecomposingCruisingVelocity(const double& v) const override;

    // The array is empty when both sections are complete, so check NumberOfRootTerms before
    // indexing. With a single entry, the flags tell which section it belongs to.
    const std::array<ResidualPathRootTerm, NumberOfRootTerms>& getRootTerms() const { return rootTerms_; }

private:
    void calculateCoefficientsForRemainingCruisingDistancePolynomial();

    std::array<ResidualPathRootTerm, NumberOfRootTerms> rootTerms_{};
};

// clang-format off
#define ZV_ACCELERATION_CHARACTERISTIC(Name, ComposingShape, DecomposingShape)                                  \
    class Name final : public AccelerationCharacteristicOfSections<ComposingSectionShape::ComposingShape,        \
                                                                   DecomposingSectionShape::DecomposingShape> {}

// The sixteen classes are listed by rising number, 0 to 15, with the decomposing shape changing
// fastest. The macro leaves out the closing semicolon of the class, so each use has to supply it.
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4ComplPosComplNegAcceleration, CompletePositive, CompleteNegative);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4ComplPosTruncNegAcceleration, CompletePositive, TruncatedNegative);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4ComplPosTruncPosAcceleration, CompletePositive, TruncatedPositive);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4ComplPosComplPosAcceleration, CompletePositive, CompletePositive);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4TruncPosComplNegAcceleration, TruncatedPositive, CompleteNegative);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4TruncPosTruncNegAcceleration, TruncatedPositive, TruncatedNegative);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4TruncPosTruncPosAcceleration, TruncatedPositive, TruncatedPositive);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4TruncPosComplPosAcceleration, TruncatedPositive, CompletePositive);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4TruncNegComplNegAcceleration, TruncatedNegative, CompleteNegative);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4TruncNegTruncNegAcceleration, TruncatedNegative, TruncatedNegative);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4TruncNegTruncPosAcceleration, TruncatedNegative, TruncatedPositive);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4TruncNegComplPosAcceleration, TruncatedNegative, CompletePositive);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4ComplNegComplNegAcceleration, CompleteNegative, CompleteNegative);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4ComplNegTruncNegAcceleration, CompleteNegative, TruncatedNegative);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4ComplNegTruncPosAcceleration, CompleteNegative, TruncatedPositive);
ZV_ACCELERATION_CHARACTERISTIC(ResidualPathCalculation4ComplNegComplPosAcceleration, CompleteNegative, CompletePositive);

#undef ZV_ACCELERATION_CHARACTERISTIC
// clang-format on

} // namespace RefValueChain
