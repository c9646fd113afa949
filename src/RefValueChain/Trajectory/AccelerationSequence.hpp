#pragma once

// One shape of an infinite-jerk velocity change from V0 to v: slow down (SD), speed up
// (SU), or slow down to zero and speed up the other way (SDSU). The distance covered is
// c0 + c2 (v - o) (v + o) in the direction of the start velocity, counted from the velocity o
// at which the phases have no length (V0; 0 for SDSU, which always runs through standstill),
// so that near o it is as exact as the phases themselves; the phase operations multiply
// every acceleration by the direction factor s (+1 or -1). Decomposing runs the same phases
// in reverse order with the acceleration signs reversed.

#include "RefValueChain/Trajectory/ComposerInitialValuesInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathInfiniteJerkCoefficients.hpp"

#include <array>
#include <cstdint>

namespace RefValueChain {

class AccelerationControlledTrajectory;

class AccelerationSequence {
public:
    enum SequenceType : std::uint32_t { SDSU = 0, SU = 1, SD = 2 };

    static constexpr std::uint32_t MaxNumberOfPhases = 2;

    // The phases of one velocity change in composing order, accelerations before the
    // direction factor.
    struct Phases {
        std::uint32_t count = 0;
        std::array<double, MaxNumberOfPhases> durations{};
        std::array<double, MaxNumberOfPhases> accelerations{};

        void add(double duration, double acceleration) noexcept;
    };

    AccelerationSequence(const AccelerationSequence&) = delete;
    AccelerationSequence& operator=(const AccelerationSequence&) = delete;
    virtual ~AccelerationSequence() = default;

    virtual void addComposerPhasesForLastCalculation(double v, AccelerationControlledTrajectory& trajectory,
                                                     double s) const;
    virtual void addDecomposerPhasesForLastCalculation(double v, AccelerationControlledTrajectory& trajectory,
                                                       double s) const;

    // c0 + c2 (v - o) (v + o): the distance covered, counted in the direction of the start
    // velocity.
    virtual double calculateLengthOfComposingDistance(double v) const;

    // Adds the distance function to the record, or subtracts it when movingBackward.
    virtual void extractPathCoefficients(ResidualPathInfiniteJerkCoefficients& coefficients,
                                         bool movingBackward) const;

    virtual SequenceType getSequenceType() const = 0;

    // Keeps the start values (a null pointer forgets them) and precomputes c0, c2 and o.
    virtual void setInitialValues(const ComposerInitialValuesInfiniteJerkPLCO* initialValues);

    // The phases of the change to v.
    virtual Phases calculateComposerPhases(double v) const = 0;
    // How long the change to v takes: the sum of those phases.
    double calculateDurationOfComposing(double v) const;

protected:
    AccelerationSequence() noexcept;

    const ComposerInitialValuesInfiniteJerkPLCO& values() const noexcept { return *initialValues_; }
    virtual void precomputeCoefficients() = 0;

    double c0_ = 0.0;
    double c2_ = 0.0;
    double origin_ = 0.0;

private:
    const ComposerInitialValuesInfiniteJerkPLCO* initialValues_;
};

} // namespace RefValueChain
