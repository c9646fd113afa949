#pragma once

// Moves an axis from its current movement values to a target position, arriving with a
// target velocity and acceleration, within a cruising velocity, acceleration and
// deceleration thresholds and a jerk (0: infinite jerk). Serves absolute, relative and
// additive positioning and the positioning moves of homing.
//
//   PositioningAlgorithm algorithm;
//   algorithm.setCycleTime(0.001);
//   algorithm.setParameters(&parameters);    // a PositioningParameters
//   algorithm.prepare(start, verifier);      // or prepare(start) on a linear axis
//   every cycle: algorithm.calculateMovement(cycle); algorithm.getMovementValues();
//   until the section is AboveDefinitionRange: the target is reached.
//
// The profile is planned by the PLCopen path calculators and the positioning optimiser: the
// fastest of their form (a change to a cruising velocity, the cruise, a change to the end
// state) within the limits, of duration T.
// - a move from rest to rest is stretched to whole cycles, T' = ceil(T f) / f, so that the
//   last cycle lands exactly on its end: the profile is sampled at the scaled time k t
//   (k = T / T'); a fifth-degree correction of the position, zero with its first two
//   derivatives matched at both ends, restores the start and end motion. The velocity and
//   acceleration handed out are those of the profile at k t.
// - a move that starts moving and ends at rest runs the profile in real time and then
//   holds the target for the rest of the last cycle.
// - a move that ends moving runs the profile in real time; in the cycle in which T falls
//   it moves on in its end state for the rest of that cycle, and the job after it takes
//   over from there at the cycle's end. Its end point is passed at T exactly; the job
//   lasts the whole cycles up to the one in which T falls. (A stretch would need a
//   correction whose acceleration, over a move shorter than its stop, exceeds the limits.)
// Limits far beyond what the move can reach are planned as bounds it cannot reach
// either, so that they do not swamp the move's own quantities.
// A plan whose set-points would not be finite is refused (RefPosGeneratorInvalidFloatingValue).
//
// No allocation: the trajectories are members, the planning objects live on the stack of
// prepare, which runs in the motion cycle.

#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/StretchCorrection.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include <cmath>
#include <cstdint>

namespace RefValueChain {

class PositionInMovementRangeVerifierAdapter;

class PositioningAlgorithm : public MotionAlgorithmAbstract {
public:
    // Of any distance, speed, acceleration or jerk of a move: beyond it a move is refused.
    static constexpr double LargestPlannedMagnitude = 1e75;
    static constexpr double DefaultCycleRate = 1000.0;
    // Seconds: a profile time that ends this close to the elapsed time has ended.
    static constexpr double DefaultEndTolerance = 1e-8;
    // Position units: the residual cruising distance the optimiser accepts as zero.
    static constexpr double DefaultErrorThreshold = 1e-10;

    PositioningAlgorithm() = default;
    PositioningAlgorithm(const PositioningAlgorithm&) = delete;
    PositioningAlgorithm& operator=(const PositioningAlgorithm&) = delete;
    ~PositioningAlgorithm() override = default;

    // One cycle further (see above); once the total time is reached (section
    // AboveDefinitionRange) the exact end values, moved on in the end state where the move
    // ends moving.
    void calculateMovement(unsigned int timeStamp) override;
    double getTargetPosition() const override { return parameters_.getTargetPositionDescription().targetPosition; }
    // Plans the move from start (section InDefinitionRange). Planning failures of the path
    // calculators and the optimiser propagate unchanged and keep the previous plan; so does
    // RefPosGeneratorInvalidFloatingValue for a start or a plan that is no finite number.
    void prepare(const Physics::MovementValues& start) override;
    // The record must be a PositioningParameters (or a subclass), else
    // RefPosGeneratorInvalideParameterType; profile mode "leave at master position" is
    // refused. Nothing changes when it throws.
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    bool isAbsolutePositioning() const override { return !parameters_.getTargetPositionDescription().relative; }
    void setCycleTime(double cycleTime) override;
    // T': the profile time rounded up to whole cycles, the time the move runs. (A move that
    // ends moving passes its end point at T, getActiveTrajectory().getEndTime().)
    virtual double getTotalTime() const { return totalTime_; }

    // On a modulo axis an absolute target is first turned into the linear target reached in
    // the record's direction, then the move is planned.
    void prepare(const Physics::MovementValues& start, const PositionInMovementRangeVerifierAdapter& verifier);
    // The conversion of prepare for a given current position (see
    // PositioningParameters::setAbsoluteModuloWithDirectionAsRelative).
    void setAbsoluteModuloWithDirectionAsRelative(const PositionInMovementRangeVerifierAdapter& verifier,
                                                  const double& position);
    PositioningParameters getParameter() const { return parameters_; }
    // The additive job counts its distance from the target of the job it follows.
    void addOffsetToTargetPosition(double offset);
    bool trajectoryIsCalculated() const { return trajectoryCalculated_; }

    // The position correction c1 t + c2 t^2 + ... + c5 t^5 at the elapsed time t.
    double calculatePositionCorrection(double t) const;
    // The movement values handed out last, with the velocity and acceleration at which
    // their positions move. They differ where the profile is stretched: the velocity and
    // acceleration handed out are the profile's at k t, while the positions, p(k t) + c(t),
    // move at k v(k t) + c'(t) and accelerate at k^2 a(k t) + c''(t). A move planned again
    // from here (a blend) joins the positions without a kink. Values forced on the
    // algorithm are the positions' own until its next cycle.
    Physics::MovementValues getMovementValuesOfPositions() const;
    void forceMovementValues(const Physics::MovementValues& values) override;
    // Whether the move ended moving and has handed out the rest of the cycle in which it
    // passed its end point: its positions lie beyond it.
    bool hasMovedOnPastItsEnd() const
    {
        return fit_ == Fit::RunThenMoveOn &&
               getCurrentDefinitionRangeSection() == DefinitionRangeSection::AboveDefinitionRange;
    }
    // When the move reaches its end point, counted from its start in the time the cycles
    // run: T' where it is stretched, T where it runs in real time.
    double getTimeAtEndPoint() const { return fit_ == Fit::Stretch ? totalTime_ : activeTrajectory_->getEndTime(); }
    // k = T / T'.
    double getTimeScale() const { return timeScale_; }
    // How far the rest of the plan, from the values handed out last, moves back against its
    // way to the end point while it is short of that point: a run-up taken from behind.
    // (Motion beyond the end point, a turn there, does not count.)
    double getTravelBackShortOfEndPoint();
    double getElapsedTime() const { return elapsedTime_; }
    // The planned, unstretched profile.
    const TrajectoryGeneralDescriptionIf& getActiveTrajectory() const { return *activeTrajectory_; }
    // Iterations the optimiser needed for the last plan (0 when a candidate velocity or a
    // closed-form root was taken).
    std::uint32_t getNumberOfOptimizationIterations() const { return optimizationIterations_; }

private:
    // How far the planned end may lie from the target before the plan is refused: a share
    // of the way the plan may go (the distance, or its duration at the highest speed it may
    // reach, where longer) and position units; its end velocity and acceleration alike, by
    // a share of that speed and of the largest acceleration.
    static constexpr double MissedTargetShare = 1e-6;
    static constexpr double MissedTargetFloor = 1e-6;

    void plan(const Physics::MovementValues& start);
    // Refuses (RefPosGeneratorInvalidFloatingValue) a move whose quantities, with the
    // limits it plans with, are beyond what the planners can multiply, or that would last
    // longer than the cycles can count.
    void refuseMoveThatCannotBePlanned(const Physics::MovementValues& start, const PositioningParameters& record) const;
    // Whether the record's velocity limit, or with finite jerk its acceleration or
    // deceleration limit, is beyond what the move can reach: then lowered holds the record
    // with them lowered to a bound the move cannot reach either.
    bool withReachableLimits(const Physics::MovementValues& start, PositioningParameters& lowered) const;
    // Plans with the finite-jerk (JerkControlledTrajectory) or infinite-jerk
    // (AccelerationControlledTrajectory) path calculators into trajectory, then the active one.
    template <typename Trajectory>
    void planInto(Trajectory& trajectory, const Physics::MovementValues& start, const PositioningParameters& record);
    // The largest residual a plan of record (in the units it is planned in) may leave: the
    // share EndStepShare of the step the limits allow a cycle.
    double largestEndStep(const PositioningParameters& record) const;
    static constexpr double EndStepShare = 1e-2;
    // The power of two (0: none) by which a move is planned in smaller units: a way below
    // one unit, but beyond what a cycle covers at its limits, is brought to between one and
    // two units, as far as its limits stay below LargestPlannedMagnitude.
    int planningScaleExponent(const Physics::MovementValues& start, const PositioningParameters& record) const;
    // A move's start and record in units 2^exponent times smaller.
    class ScaledMove {
    public:
        ScaledMove(int exponent, const Physics::MovementValues& start, const PositioningParameters& record);
        bool isScaled() const { return exponent_ != 0; }
        const Physics::MovementValues& start() const { return start_; }
        const PositioningParameters& record() const { return record_; }
        // The factor that takes a profile planned in these units back.
        double backwards() const { return std::ldexp(1.0, -exponent_); }
        // In these units, the residual a candidate velocity may leave and be taken (see the
        // optimiser's candidate threshold), for the error threshold of the move's own units.
        double candidateThreshold(double errorThreshold) const;

    private:
        int exponent_;
        Physics::MovementValues start_;
        PositioningParameters record_;
    };
    void stretchToWholeCycles();
    // The profile's end values into values; where the move ends moving, carried on in its
    // end state to the elapsed time.
    void takeEndState(Physics::MovementValues& values) const;
    void refuseStartThatIsNoNumber(const Physics::MovementValues& start) const;
    // Refuses (RefPosGeneratorInvalidFloatingValue) a plan that is no number, that would
    // last longer than the cycles can count, or whose phases end elsewhere than at the
    // target (plannedEnd: where they end themselves, relative to the start) or with other
    // end values: the target's values set in their place would jump there in one step.
    void refusePlanThatIsNoNumber(const TrajectoryGeneralDescriptionIf& trajectory, double plannedEnd,
                                  const Physics::MovementValues& start, const PositioningParameters& record) const;
    void advanceElapsedTime();

    JerkControlledTrajectory jerkControlledTrajectory_;
    AccelerationControlledTrajectory accelerationControlledTrajectory_;
    TrajectoryGeneralDescriptionIf* activeTrajectory_ = &jerkControlledTrajectory_;
    PositioningParameters parameters_;
    double elapsedTime_ = 0.0;
    // The rounding that the sum of cycle times has lost so far: over a long move the plain
    // sum would drift by more than the end tolerance and end the move a cycle late.
    double elapsedTimeCompensation_ = 0.0;
    double totalTime_ = 0.0;
    double timeScale_ = 1.0;
    double cycleRate_ = DefaultCycleRate;
    StretchCorrection correction_;
    // How the profile is fitted into whole cycles (see above).
    enum class Fit { Stretch, RunThenHold, RunThenMoveOn };
    Fit fit_ = Fit::Stretch;
    double endTolerance_ = DefaultEndTolerance;
    double errorThreshold_ = DefaultErrorThreshold;
    bool trajectoryCalculated_ = false;
    // Set by forceMovementValues: the current values are no stretched profile's.
    bool valuesForced_ = false;
    std::uint32_t optimizationIterations_ = 0;
};

} // namespace RefValueChain
