#pragma once

// Reaches the acceleration characteristic chosen for the current cruising velocity and
// keeps it initialised with the calculator's boundary conditions.

#include "RefValueChain/Trajectory/Zrv/AccelerationCharacteristic.hpp"
#include "RefValueChain/Trajectory/Zrv/PositioningBoundaryConditionZRV.hpp"

#include <cstdint>

namespace RefValueChain {

class ComposedPathCalculatorZrv {
public:
    explicit ComposedPathCalculatorZrv(PositioningBoundaryConditionZRV& boundaryConditions)
        : boundaryConditions_(&boundaryConditions)
    {
    }
    ComposedPathCalculatorZrv(const ComposedPathCalculatorZrv&) = delete;
    ComposedPathCalculatorZrv& operator=(const ComposedPathCalculatorZrv&) = delete;

    // Makes it current and initialises it with the boundary conditions.
    void setAccelerationCharacteristic(AccelerationCharacteristic& characteristic);

    // Each forwards to the current characteristic; with none set yet they throw
    // RefPosGeneratorException "accelerationCharacteristic is NULL".
    double calculateAndReturnResidualPath(const double& v);
    PhaseDurations calculateAndReturnTimeStampsForComposingPhases(const double& v);
    PhaseDurations calculateAndReturnTimeStampsForDecomposingPhases(const double& v);
    double findAndSetRootOfRemainingCruisingDistance(double lowerVelocity, double lowerDistance, double upperVelocity,
                                                     double upperDistance, double tolerance);
    std::uint32_t getAccelerationCharacteristic() const;
    double getComposingJerkValue() const;
    double getDecomposingJerkValue() const;
    double getUsedAccelerationTargetWhileComposingCruisingVelocity(const double& v) const;
    double getUsedAccelerationTargetWhileDecomposingCruisingVelocity(const double& v) const;
    // Calculates the roots first.
    Math::PolynomialRoots& getRoots();

private:
    AccelerationCharacteristic& current() const;

    AccelerationCharacteristic* accelerationCharacteristic_ = nullptr;
    PositioningBoundaryConditionZRV* boundaryConditions_;
};

} // namespace RefValueChain
