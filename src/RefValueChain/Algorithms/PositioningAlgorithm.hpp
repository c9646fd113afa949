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
// The profile is planned by the PLCopen path calculators and the positioning optimiser.
// Its duration T is then made whole cycles, T' = ceil(T f) / f, so that the last cycle
// lands exactly on the end of the profile:
// - a move from rest to rest is stretched: the profile is sampled at the scaled time k t
//   (k = T / T'); a fifth-degree correction of the position, zero with its first two
//   derivatives matched at both ends, restores the start and end motion. The velocity and
//   acceleration handed out are those of the profile at k t.
// - a move that starts moving and ends at rest runs the profile in real time and then
//   holds the target for the rest of the last cycle; one that starts at rest and ends
//   moving holds the start for T' - T and then runs the profile. Stretching these would
//   need a correction whose acceleration, over a short profile, exceeds the limits.
// - a move between two moving states is stretched with the correction, as a move from
//   rest to rest, where that keeps its positions within its limits
//   (StretchCorrection::keepsWithinLimits: most longer moves). Otherwise it is planned again with the same sequences at a lower cruising
//   velocity, so that it lasts the whole cycles (CruisingVelocityForDuration), and runs
//   in real time, its start and end states kept exactly. Where no plan of that duration
//   exists (a short move between fast states, whose ramps at a lower cruising velocity
//   would need more distance than it has) it is planned within lower velocity,
//   acceleration and deceleration limits, scaled together until the fastest plan within
//   them lasts the whole cycles (or those after a jump of its duration, where the plans
//   below it turn back); the little that is left is stretched within what the lowered
//   limits leave (hasPlanWithinLowerLimits). Only where that search finds no plan either
//   is it stretched all the same, and its positions may then break the limits
//   (isStretchedBeyondLimits).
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

#include <cstdint>

namespace RefValueChain {

class PositionInMovementRangeVerifierAdapter;
class PositioningOptimizationHybrid;

class PositioningAlgorithm : public MotionAlgorithmAbstract {
public:
    static constexpr double DefaultCycleRate = 1000.0;
    // Seconds: a profile time that ends this close to the elapsed time has ended.
    static constexpr double DefaultEndTolerance = 1e-8;
    // Position units: the residual cruising distance the optimiser accepts as zero.
    static constexpr double DefaultErrorThreshold = 1e-10;

    PositioningAlgorithm() = default;
    PositioningAlgorithm(const PositioningAlgorithm&) = delete;
    PositioningAlgorithm& operator=(const PositioningAlgorithm&) = delete;
    ~PositioningAlgorithm() override = default;

    // One cycle further: the stretched profile with its position correction, or, once the
    // total time is reached (section AboveDefinitionRange), the exact end values.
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
    // T': the profile time rounded up to whole cycles.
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
    // from here (a blend) joins the positions without a kink.
    Physics::MovementValues getMovementValuesOfPositions() const;
    // k = T / T'.
    double getTimeScale() const { return timeScale_; }
    double getElapsedTime() const { return elapsedTime_; }
    // The planned, unstretched profile.
    const TrajectoryGeneralDescriptionIf& getActiveTrajectory() const { return *activeTrajectory_; }
    // Iterations the optimiser needed for the last plan (0 when a candidate velocity or a
    // closed-form root was taken).
    std::uint32_t getNumberOfOptimizationIterations() const { return optimizationIterations_; }
    // Whether the profile was planned again at a lower cruising velocity to last whole
    // cycles (a move between two moving states), and the evaluations that search took.
    bool hasWholeCyclePlan() const { return wholeCyclePlan_; }
    std::uint32_t getNumberOfWholeCycleEvaluations() const { return wholeCycleEvaluations_; }
    // Whether a move between two moving states is stretched although its positions may
    // then break the limits: it has no plan of whole cycles at a lower cruising velocity.
    bool isStretchedBeyondLimits() const { return stretchedBeyondLimits_; }
    // Whether a move between two moving states, which no plan of its sequences fits into
    // whole cycles within its limits, is planned within lower limits instead: the fastest
    // plan within them lasts the whole cycles (hasWholeCyclePlan is true as well).
    bool hasPlanWithinLowerLimits() const { return lowerLimitPlan_; }

private:
    // Search bounds of the plan within lower limits: halvings of the scale until a plan
    // lasts the whole cycles, then steps towards them.
    static constexpr int MaxLowerLimitHalvings = 60;
    static constexpr int MaxLowerLimitSteps = 100;
    static constexpr int MaxLowerLimitRestarts = 4;
    static constexpr std::uint32_t MaxLowerLimitEvaluations = 200;
    // Of a limit: what a correction may add to it as rounding.
    static constexpr double RoundingOfLimits = 1e-12;

    void plan(const Physics::MovementValues& start);
    // Whether the record's velocity limit, or with finite jerk its acceleration or
    // deceleration limit, is beyond what the move can reach: then lowered holds the record
    // with them lowered to a bound the move cannot reach either.
    bool withReachableLimits(const Physics::MovementValues& start, PositioningParameters& lowered) const;
    // The record with its velocity (not below floor, nor above the record's), acceleration
    // and deceleration limits scaled.
    static PositioningParameters withLimitsScaledBy(const PositioningParameters& record, double scale, double floor);
    static double speedFloor(const Physics::MovementValues& start, const PositioningParameters& record,
                             bool holdEndSpeeds);
    void planWithFiniteJerk(const Physics::MovementValues& start, const PositioningParameters& record);
    void planWithInfiniteJerk(const Physics::MovementValues& start, const PositioningParameters& record);
    // How a move between two moving states is fitted into whole cycles: the whole cycles
    // (0: decided from the profile later), whether it was planned again to last them, the
    // evaluations that search took, and whether it is stretched beyond its limits.
    struct WholeCycleFit {
        double time = 0.0;
        bool replanned = false;
        std::uint32_t evaluations = 0;
        bool beyondLimits = false;
        bool lowerLimits = false;
    };
    // The optimiser's plan, or for a move between two moving states whose stretch would
    // break its limits the plan of the same sequences that lasts whole cycles, composed.
    template <typename Composer, typename ResidualPathCalculation, typename Positioning>
    WholeCycleFit calculateRequiredMotion(const Physics::MovementValues& start, const PositioningParameters& record,
                                          ResidualPathCalculation& residualPath,
                                          PositioningOptimizationHybrid& optimization, Positioning& positioning) const;
    // Whether stretching a plan of duration T, made within the record's limits scaled by
    // scale, to wholeCycles keeps within the record's limits.
    bool stretchKeepsWithinLimits(const Physics::MovementValues& start, const PositioningParameters& record,
                                  double T, double wholeCycles, double scale) const;
    // The scale of the velocity, acceleration and deceleration limits within which the
    // fastest plan, stretched to wholeCycles, keeps within the record's limits; 0 if none
    // was found. Where no plan lasts wholeCycles, the whole cycles of the next that does.
    template <typename Composer, typename ResidualPathCalculation, typename Positioning>
    double limitScaleForDuration(const Physics::MovementValues& start, const PositioningParameters& record, double T,
                                 double& wholeCycles, bool holdEndSpeed) const;
    // The duration of the fastest plan within the scaled limits; -1 where there is none.
    template <typename Composer, typename ResidualPathCalculation, typename Positioning>
    double durationWithLimitsScaledBy(const Physics::MovementValues& start, const PositioningParameters& record,
                                      double scale, bool holdEndSpeed) const;
    void takeOverPlan(const PositioningOptimizationHybrid& optimization, const WholeCycleFit& fit);
    bool restsAtStart(const Physics::MovementValues& start) const;
    bool restsAtEnd() const;
    void stretchToWholeCycles();
    void refuseStartThatIsNoNumber(const Physics::MovementValues& start) const;
    void refusePlanThatIsNoNumber(const TrajectoryGeneralDescriptionIf& trajectory, double startPosition) const;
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
    // How the profile is fitted into whole cycles (see above), and for how long the start
    // or the end is held.
    enum class Fit { Stretch, RunThenHold, HoldThenRun };
    Fit fit_ = Fit::Stretch;
    double holdTime_ = 0.0;
    // The whole cycles a move between moving states was fitted into; 0 for the others.
    double wholeCycleTime_ = 0.0;
    bool wholeCyclePlan_ = false;
    std::uint32_t wholeCycleEvaluations_ = 0;
    bool stretchedBeyondLimits_ = false;
    bool lowerLimitPlan_ = false;
    // The plans the search for lower limits made (counted while planning).
    mutable std::uint32_t lowerLimitEvaluations_ = 0;
    double endTolerance_ = DefaultEndTolerance;
    double errorThreshold_ = DefaultErrorThreshold;
    bool trajectoryCalculated_ = false;
    std::uint32_t optimizationIterations_ = 0;
};

} // namespace RefValueChain
