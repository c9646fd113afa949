/*
 * Passes each question about the residual path on to the one acceleration characteristic that is
 * currently selected. A characteristic has to be set before anything else is called, and setting
 * it also hands it the shared boundary conditions. The velocity is not checked against the
 * characteristic, so the caller must select the one that fits v before asking.
 */
#include "RefValueChain/Trajectory/Zrv/ComposedPathCalculatorZrv.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

void ComposedPathCalculatorZrv::setAccelerationCharacteristic(AccelerationCharacteristic& characteristic)
{
    // Only the address is kept, so the characteristic must outlive its use here. Initialisation
    // runs on every call, even for the same object, so that a record refilled for a new move
    // reaches it.
    accelerationCharacteristic_ = &characteristic;
    characteristic.initialiseBoundaryConditions(*boundaryConditions_);
}

// The single place where the null check is made; new forwarding methods should go through it too.
// It can be const and still return a modifiable reference because the characteristic is pointed
// to, not contained.
AccelerationCharacteristic& ComposedPathCalculatorZrv::current() const
{
    if (accelerationCharacteristic_ == nullptr) {
        throw RefPosGeneratorException("accelerationCharacteristic is NULL");
    }
    return *accelerationCharacteristic_;
}

double ComposedPathCalculatorZrv::calculateAndReturnResidualPath(const double& v)
{
    return current().calculateAndReturnRemainingCruisingDistance(v);
}

PhaseDurations ComposedPathCalculatorZrv::calculateAndReturnTimeStampsForComposingPhases(const double& v)
{
    return current().calculateAndReturnTimeStampsForComposingPhases(v);
}

PhaseDurations ComposedPathCalculatorZrv::calculateAndReturnTimeStampsForDecomposingPhases(const double& v)
{
    return current().calculateAndReturnTimeStampsForDecomposingPhases(v);
}

double ComposedPathCalculatorZrv::findAndSetRootOfRemainingCruisingDistance(double lowerVelocity,
                                                                            double lowerDistance,
                                                                            double upperVelocity,
                                                                            double upperDistance, double tolerance)
{
    return current().findAndSetRootOfRemainingCruisingDistance(lowerVelocity, lowerDistance, upperVelocity,
                                                               upperDistance, tolerance);
}

std::uint32_t ComposedPathCalculatorZrv::getAccelerationCharacteristic() const
{
    return current().getAccelerationCharacteristic();
}

double ComposedPathCalculatorZrv::getComposingJerkValue() const
{
    return current().getComposingJerkValue();
}

double ComposedPathCalculatorZrv::getDecomposingJerkValue() const
{
    return current().getDecomposingJerkValue();
}

double ComposedPathCalculatorZrv::getUsedAccelerationTargetWhileComposingCruisingVelocity(const double& v) const
{
    return current().getUsedAccelerationTargetWhileComposingCruisingVelocity(v);
}

double ComposedPathCalculatorZrv::getUsedAccelerationTargetWhileDecomposingCruisingVelocity(const double& v) const
{
    return current().getUsedAccelerationTargetWhileDecomposingCruisingVelocity(v);
}

Math::PolynomialRoots& ComposedPathCalculatorZrv::getRoots()
{
    // Resolved once, so that the calculation and the result belong to the same object. Nothing is
    // cached here: each call works the roots out again.
    AccelerationCharacteristic& characteristic = current();
    characteristic.calculateRoots();
    return characteristic.getRoots();
}

} // namespace RefValueChain
