#pragma once

// One shape of a jerk-limited point-to-point move: its composing section (start state to
// the cruising velocity v) and its decomposing section (v to the final state) are each
// complete (the acceleration is held at its limit for a while) or truncated (it only
// touches a peak), and each positive or negative. For its shape a characteristic gives
// the remaining cruising distance D(v) = s - Sc(v) - Sd(v) in closed form, the roots of
// D, the phase durations, jerks and acceleration targets of both sections.
//
// This base holds the polynomial part of D, the roots last found and the bracketing
// bisection shared by all shapes; the sixteen shapes derive from it.

#include "Math/PolynomialRoots.hpp"
#include "RefValueChain/Trajectory/Zrv/PositioningBoundaryConditionZRV.hpp"
#include "RefValueChain/Trajectory/Zrv/SectionTimeStamps.hpp"

#include <cstdint>

namespace RefValueChain {

class AccelerationCharacteristic {
public:
    static constexpr int MaxBisectionEvaluations = 91;

    AccelerationCharacteristic() = default;
    AccelerationCharacteristic(const AccelerationCharacteristic&) = delete;
    AccelerationCharacteristic& operator=(const AccelerationCharacteristic&) = delete;
    virtual ~AccelerationCharacteristic() = default;

    // Keeps the record and computes the coefficients of D from it. Needed again after
    // every change of the record.
    virtual void initialiseBoundaryConditions(PositioningBoundaryConditionZRV& record);

    virtual Math::PolynomialRoots& getRoots();
    // Replaces the roots with the real roots of D, where the shape has a polynomial form.
    virtual void calculateRoots();

    virtual double calculateAndReturnRemainingCruisingDistance(const double& v);

    virtual PhaseDurations calculateAndReturnTimeStampsForComposingPhases(const double& v);
    virtual PhaseDurations calculateAndReturnTimeStampsForDecomposingPhases(const double& v);

    // A velocity in [lowerVelocity, upperVelocity] at which D is zero within tolerance;
    // lowerDistance and upperDistance are D at the two ends.
    virtual double findAndSetRootOfRemainingCruisingDistance(double lowerVelocity, double lowerDistance,
                                                             double upperVelocity, double upperDistance,
                                                             double tolerance);
    virtual double findAndSetRootOfRemainingCruisingDistanceWithBisection(double lowerVelocity, double lowerDistance,
                                                                          double upperVelocity,
                                                                          double upperDistance, double tolerance);

    // The shape's number 0 to 15.
    virtual std::uint32_t getAccelerationCharacteristic() const;
    // The jerk of the first phase of the section: +j positive, -j negative.
    virtual double getComposingJerkValue() const;
    virtual double getDecomposingJerkValue() const;
    virtual double getUsedAccelerationTargetWhileComposingCruisingVelocity(const double& v) const;
    virtual double getUsedAccelerationTargetWhileDecomposingCruisingVelocity(const double& v) const;

    // The first stored root inside the bounds at which |D| < tolerance; else the
    // bisection of the bracket.
    double findRootsInBounds(double lowerVelocity, double lowerDistance, double upperVelocity, double upperDistance,
                             double tolerance);
    // Narrows the bracket in place: at most MaxBisectionEvaluations midpoints, each
    // accepted only when it brings the moved end strictly closer to zero. Throws
    // RefPosGeneratorPositioningNoRootForRemainingCruisingDistance when both distances
    // have the same strict sign.
    void adjustUpperAndLowerParameters(double& lowerVelocity, double& lowerDistance, double& upperVelocity,
                                       double& upperDistance, double tolerance);
    // Whether the bracket rises (D below zero at the lower or above zero at the upper
    // end); throws like adjustUpperAndLowerParameters when it holds no sign change.
    bool areLowerDistanceNegativeAndUpperDistancePositive(double lowerDistance, double upperDistance) const;
    static bool iterativeSolutionFound(double lowerDistance, double upperDistance, double tolerance);

    double getConstantCoefficient() const { return c0_; }
    double getLinearCoefficient() const { return c1_; }
    double getQuadraticCoefficient() const { return c2_; }

protected:
    // The record; throws when none was given yet.
    PositioningBoundaryConditionZRV& boundaryConditions() const;
    bool hasBoundaryConditions() const { return boundaryConditions_ != nullptr; }
    void setBoundaryConditions(PositioningBoundaryConditionZRV& record) { boundaryConditions_ = &record; }

    // Steps of the search that every shape shares: bisection unless an end is already
    // good enough, then the end with the smaller |D|.
    double bisectAndReturnBetterEnd(double lowerVelocity, double lowerDistance, double upperVelocity,
                                    double upperDistance, double tolerance);

    double c0_ = 0.0;
    double c1_ = 0.0;
    double c2_ = 0.0;
    Math::PolynomialRoots roots_;

private:
    PositioningBoundaryConditionZRV* boundaryConditions_ = nullptr;
};

} // namespace RefValueChain
