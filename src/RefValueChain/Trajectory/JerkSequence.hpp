#pragma once

// One shape of a finite-jerk velocity change: the order and signs of the constant-jerk
// phases that bring the axis from its start state (V0, a0) to a cruising velocity v with
// acceleration 0. The letters of a sequence name the jerk signs of its phases (P positive,
// Z zero, N negative); a trailing S marks the shapes in which the velocity crosses zero
// on the way, which first run the part up to the crossing.
//
// For each candidate v a sequence gives the distance covered while composing as a closed
// function of v, the coefficients of that function for the residual path, and finally
// the phases themselves. The coefficients are precomputed when the start values are set,
// so a distance costs at most one square root.
//
// The working frame is that of the composer: V0 >= 0. The phase operations multiply every
// jerk by the direction factor s (+1 or -1), so one sequence serves both directions;
// decomposing runs the same phases in reverse order, each keeping its jerk.

#include "RefValueChain/Trajectory/ComposerInitialValuesPLCO.hpp"
#include "RefValueChain/Trajectory/ParametersOfZeroCrossing.hpp"
#include "RefValueChain/Trajectory/ResidualPathFiniteJerkCoefficients.hpp"

#include <array>
#include <cstdint>

namespace RefValueChain {

class JerkControlledTrajectory;

class JerkSequence {
public:
    enum SequenceType : std::uint32_t { PZN = 0, PN = 1, NP = 2, NZP = 3, NPS = 4, NZPS = 5, PZPS = 6 };

    // The crossing part and the phases after it: two and three, or three and two where the
    // crossing is reached at -A (PZPS has no ramp to -A left then).
    static constexpr std::uint32_t MaxNumberOfPhases = 5;

    // The phases of one velocity change in composing order, jerks before the direction
    // factor. Durations are clamped at 0; the trajectory skips phases without duration. A
    // phase without jerk holds an acceleration the sequence knows exactly (a limit, or the
    // acceleration at the zero crossing), kept in plateaus.
    struct Phases {
        std::uint32_t count = 0;
        std::array<double, MaxNumberOfPhases> durations{};
        std::array<double, MaxNumberOfPhases> jerks{};
        std::array<double, MaxNumberOfPhases> plateaus{};

        void add(double duration, double jerk) noexcept;
        void hold(double duration, double acceleration) noexcept;
    };

    JerkSequence(const JerkSequence&) = delete;
    JerkSequence& operator=(const JerkSequence&) = delete;
    virtual ~JerkSequence() = default;

    // Appends the phases of the change to v (composing order) or from v (reverse order),
    // every jerk multiplied by s.
    virtual void addComposerPhasesForLastCalculation(double v, JerkControlledTrajectory& trajectory, double s) const;
    virtual void addDecomposerPhasesForLastCalculation(double v, JerkControlledTrajectory& trajectory,
                                                       double s) const;

    // Distance covered while changing to v, in the working frame.
    virtual double calculateLengthOfComposingDistance(double v) const = 0;

    // Subtracts the composing distance function from the record: f(v) when not mirrored;
    // when mirrored the distance in the caller's frame is -f(-v), which is subtracted.
    virtual void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const = 0;

    // The plateau deceleration of NZP; the other sequences ignore it.
    virtual void setAccThresholdNZP(double) {}

    // Keeps the composer's start values (a null pointer forgets them); PZN, PN and NP also
    // precompute their coefficients.
    virtual void setInitialValues(const ComposerInitialValuesPLCO* initialValues);

    // The phases of the change to v.
    virtual Phases calculateComposerPhases(double v) const = 0;
    // How long the change to v takes, the sum of those phases; lastPhase: how long the
    // last of them takes, the one that ends the acceleration at v. The frequent sequences
    // sum their durations without building the phases.
    virtual double calculateDurationOfComposing(double v, double& lastPhase) const;

    SequenceType getSequenceType() const noexcept { return sequenceType_; }

protected:
    explicit JerkSequence(SequenceType type) noexcept;

    const ComposerInitialValuesPLCO& values() const noexcept { return *initialValues_; }
    const ParametersOfZeroCrossing& zeroCrossing() const noexcept { return *zeroCrossing_; }
    void keepZeroCrossing(const ParametersOfZeroCrossing* parameters) noexcept;

    // c0 + (v - polynomialOrigin) (c1 + c2 (v - polynomialOrigin)): counted from the end of
    // the range at which the plateau has no length (PZN, NZP), or from the zero crossing
    // (the reversing sequences, origin 0), as the phases count it (see
    // ResidualPathFiniteJerkCoefficients).
    double polynomialLength(double v) const noexcept;
    // A phase duration as the phases keep it: none below 0.
    static double kept(double duration) noexcept { return duration > 0.0 ? duration : 0.0; }
    // The way a ramp of the acceleration from `from` to `to` over t travels from velocity v.
    static double rampDistance(double v, double from, double to, double t) noexcept
    {
        return t * (v + (2.0 * from + to) * t * (1.0 / 6.0));
    }
    // c0 + (c1 + c2 v) sqrt(max(0, c3 + c4 (v - rootOrigin))): the radicand counts from
    // the velocity the phases count it from, exactly as they do.
    double rootLength(double v) const noexcept;
    void extractPolynomialCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const noexcept;
    void extractRootCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const noexcept;

    // The phases up to the zero crossing: the negative-jerk ramp and, when the crossing
    // lies on the deceleration plateau, the part of the plateau before it; or, where the
    // acceleration is ramped back to -A before the crossing, the negative-jerk ramp, the
    // plateau at -D (if reached) and the positive-jerk ramp up to -A.
    void addZeroCrossingPhases(Phases& phases) const noexcept;
    // How long those phases take.
    double durationOfZeroCrossingPhases() const noexcept;

    double c0_ = 0.0;
    double c1_ = 0.0;
    double c2_ = 0.0;
    double c3_ = 0.0;
    double c4_ = 0.0;
    double rootOrigin_ = 0.0;
    double polynomialOrigin_ = 0.0;

private:
    const ComposerInitialValuesPLCO* initialValues_;
    SequenceType sequenceType_;
    const ParametersOfZeroCrossing* zeroCrossing_;
};

} // namespace RefValueChain
