/*
 * Provides the search for a zero of D(v) that the shapes share, and neutral or throwing defaults
 * for what depends on the shape. The search tries stored roots first where findRootsInBounds is
 * used, then halves the bracket, evaluating D through the virtual method so that the derived
 * shape's formula decides. It carries velocity and distance as pairs, and both must be moved
 * together. Targets are read from the record, which a derived class has to register through
 * setBoundaryConditions first.
 */
#include "RefValueChain/Trajectory/Zrv/AccelerationCharacteristic.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain {

// Leaves the record pointer null: an override has to call setBoundaryConditions itself, or the
// target getters below throw.
void AccelerationCharacteristic::initialiseBoundaryConditions(PositioningBoundaryConditionZRV& /*record*/) {}

Math::PolynomialRoots& AccelerationCharacteristic::getRoots()
{
    return roots_;
}

void AccelerationCharacteristic::calculateRoots() {}

double AccelerationCharacteristic::calculateAndReturnRemainingCruisingDistance(const double& /*v*/)
{
    return 0.0;
}

// Phase durations have no default that fits every shape, so a shape that is asked for them must
// override this and its decomposing twin.
PhaseDurations AccelerationCharacteristic::calculateAndReturnTimeStampsForComposingPhases(const double& /*v*/)
{
    throw RefPosGeneratorException("not implented");
}

PhaseDurations AccelerationCharacteristic::calculateAndReturnTimeStampsForDecomposingPhases(const double& /*v*/)
{
    throw RefPosGeneratorException("not implemented");
}

// The default goes straight to the bisection and does not look at roots_. The velocity found is
// returned, not stored.
double AccelerationCharacteristic::findAndSetRootOfRemainingCruisingDistance(double lowerVelocity,
                                                                             double lowerDistance,
                                                                             double upperVelocity,
                                                                             double upperDistance, double tolerance)
{
    return bisectAndReturnBetterEnd(lowerVelocity, lowerDistance, upperVelocity, upperDistance, tolerance);
}

double AccelerationCharacteristic::findAndSetRootOfRemainingCruisingDistanceWithBisection(
    double lowerVelocity, double lowerDistance, double upperVelocity, double upperDistance, double tolerance)
{
    return bisectAndReturnBetterEnd(lowerVelocity, lowerDistance, upperVelocity, upperDistance, tolerance);
}

std::uint32_t AccelerationCharacteristic::getAccelerationCharacteristic() const
{
    throw RefPosGeneratorException("not implemented");
}

double AccelerationCharacteristic::getComposingJerkValue() const
{
    throw RefPosGeneratorException("not implented");
}

double AccelerationCharacteristic::getDecomposingJerkValue() const
{
    throw RefPosGeneratorException("not implented");
}

// Reads whatever target the record holds at the moment; v matters only to overrides whose target
// depends on it.
double AccelerationCharacteristic::getUsedAccelerationTargetWhileComposingCruisingVelocity(const double& /*v*/) const
{
    return boundaryConditions().composingAccelerationTarget;
}

double AccelerationCharacteristic::getUsedAccelerationTargetWhileDecomposingCruisingVelocity(
    const double& /*v*/) const
{
    return boundaryConditions().decomposingAccelerationTarget;
}

double AccelerationCharacteristic::findRootsInBounds(double lowerVelocity, double lowerDistance,
                                                     double upperVelocity, double upperDistance, double tolerance)
{
    // Both bounds are inclusive. The first root that passes wins, in stored order, even if a later
    // one has a smaller |D|.
    for (const double root : roots_) {
        if (root < lowerVelocity || root > upperVelocity) {
            continue;
        }
        // Squaring admits false roots: only a root at which D itself vanishes counts.
        double candidate = root;
        // Strictly below, unlike the <= of iterativeSolutionFound: with a tolerance of 0 no stored
        // root passes, while an exact zero at a bracket end still does.
        if (std::fabs(calculateAndReturnRemainingCruisingDistance(candidate)) < tolerance) {
            return root;
        }
    }
    return bisectAndReturnBetterEnd(lowerVelocity, lowerDistance, upperVelocity, upperDistance, tolerance);
}

double AccelerationCharacteristic::bisectAndReturnBetterEnd(double lowerVelocity, double lowerDistance,
                                                            double upperVelocity, double upperDistance,
                                                            double tolerance)
{
    // Tested before the sign check inside the bisection, so a bracket without a sign change is
    // accepted when one end is good enough: distances 1e-10 and 5 at tolerance 1e-9 return the
    // lower velocity instead of throwing.
    if (!iterativeSolutionFound(lowerDistance, upperDistance, tolerance)) {
        adjustUpperAndLowerParameters(lowerVelocity, lowerDistance, upperVelocity, upperDistance, tolerance);
    }
    // On a tie the upper velocity is returned.
    return std::fabs(lowerDistance) < std::fabs(upperDistance) ? lowerVelocity : upperVelocity;
}

void AccelerationCharacteristic::adjustUpperAndLowerParameters(double& lowerVelocity, double& lowerDistance,
                                                               double& upperVelocity, double& upperDistance,
                                                               double tolerance)
{
    // The direction is settled once. It stays valid because a midpoint replaces the end on its own
    // side of zero, so the bracket keeps its sign change.
    const bool rising = areLowerDistanceNegativeAndUpperDistancePositive(lowerDistance, upperDistance);

    for (int evaluation = 0; evaluation < MaxBisectionEvaluations; ++evaluation) {
        // For D = 2v - 4 on [0, 8], with distances -4 and 12, the first midpoint 4 gives 4 and
        // becomes the upper end; the next, 2, gives 0 and ends the search.
        double mid = lowerVelocity + 0.5 * (upperVelocity - lowerVelocity);
        const double f = calculateAndReturnRemainingCruisingDistance(mid);

        bool changed = false;
        if (rising) {
            if (f >= 0.0 && upperDistance > f) {
                upperVelocity = mid;
                upperDistance = f;
                changed = true;
            } else if (f < 0.0 && lowerDistance < f) {
                lowerVelocity = mid;
                lowerDistance = f;
                changed = true;
            }
        } else {
            if (f >= 0.0 && lowerDistance > f) {
                lowerVelocity = mid;
                lowerDistance = f;
                changed = true;
            } else if (f < 0.0 && upperDistance < f) {
                upperVelocity = mid;
                upperDistance = f;
                changed = true;
            }
        }

        // A midpoint that brings no improvement would be computed again unchanged, so the loop
        // stops. This happens when the two ends are neighbouring doubles and the midpoint falls on
        // one of them. The distances may then still exceed the tolerance.
        if (!changed || iterativeSolutionFound(lowerDistance, upperDistance, tolerance)) {
            return;
        }
    }
}

bool AccelerationCharacteristic::areLowerDistanceNegativeAndUpperDistancePositive(double lowerDistance,
                                                                                  double upperDistance) const
{
    // Zero counts as neither sign, so a bracket with a zero at one end is accepted.
    if ((lowerDistance > 0.0 && upperDistance > 0.0) || (lowerDistance < 0.0 && upperDistance < 0.0)) {
        throw RefPosGeneratorPositioningNoRootForRemainingCruisingDistance(
            "Found no root for remaining cruising distance in the specified intevall");
    }
    // Distances 0 and 5 or -3 and 0 count as rising; 5 and 0, 0 and -5, or two zeros count as
    // falling.
    return lowerDistance < 0.0 || upperDistance > 0.0;
}

bool AccelerationCharacteristic::iterativeSolutionFound(double lowerDistance, double upperDistance,
                                                        double tolerance)
{
    return std::fabs(lowerDistance) <= tolerance || std::fabs(upperDistance) <= tolerance;
}

PositioningBoundaryConditionZRV& AccelerationCharacteristic::boundaryConditions() const
{
    // The record is referenced, not copied, so it must outlive the use of this object. The
    // reference is writable even from const methods, which lets the target getters of truncated
    // shapes store their result in it.
    if (boundaryConditions_ == nullptr) {
        throw RefPosGeneratorException("Acceleration characteristic has no boundary conditions");
    }
    return *boundaryConditions_;
}

} // namespace RefValueChain
