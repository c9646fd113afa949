#pragma once

#include "RefValueChain/Algorithms/DefaultErrorStopJobChangeVelocityParameters.hpp"
#include "RefValueChain/Jobs/ErrorStopJob.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"

namespace RefValueChain {

// The error stop every axis owns, built by the job manager from the static default ramp.
// It is the axis's own: it never interrupts itself while it runs or stands, leaves the
// chain only once done, aborted or in error, and is made done by the axis's reset.
class DefaultErrorStopJob : public ErrorStopJob {
public:
    static constexpr double DefaultErrorStopDeceleration = 36000.0;
    static constexpr double DefaultErrorStopJerk = 0.0;

    // Velocity 0, acceleration and deceleration 36000, jerk 0 (infinite), position mode.
    static const DefaultErrorStopJobChangeVelocityParameters algorithmParameter;
    // Job type 8 with the record above.
    static const MotionJobParameter jobParameter;

    DefaultErrorStopJob() = default;

    static double getDefaultErrorStopDeceleration() noexcept { return DefaultErrorStopDeceleration; }
    static double getDefaultErrorStopJerk() noexcept { return DefaultErrorStopJerk; }
    // The ramp in force; refused with code 10 when the job's algorithm is no
    // change-velocity algorithm.
    double getCurrentErrorStopDeceleration() const;
    double getCurrentErrorStopJerk() const;

    // As every error stop, with the ramp in force. A ramp that cannot bring the axis to rest
    // within the cycles that can be counted (a deceleration of 1e-300 from any speed) is
    // not run: the axis stops on the default ramp instead, so that it comes to rest and can
    // be reset. The ramp in force stays as set.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    bool canChangeToSubsequentJob() override;
    // Ends the job itself, as aborted or with the error; the jobs behind it are left as
    // they are.
    void forceTermination(bool withError, Cds::MotionInterfaceResults::Type result, bool release) override;
};

} // namespace RefValueChain
