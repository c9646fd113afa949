#pragma once

// Couples a slave axis to a master axis with a fixed gear ratio r = numerator /
// denominator. First the slave catches up: with infinite jerk it changes its velocity
// towards r times the master's velocity, towards rest at the deceleration threshold of its
// record and away from rest at the acceleration threshold; it brakes to rest first where
// it cannot meet the master's scaled velocity on the way (the two point in opposite
// directions, or the master's runs away faster than the slave brakes). The catch-up is
// planned again whenever the master's velocity changes. Once the slave's velocity is
// within one cycle's change of the target it is coupled (section 4): from then on its
// velocity and acceleration are r times the master's, and its position moves by r times
// the master's position change in every cycle. A catch-up that reaches the master's
// velocity inside a cycle moves as planned up to there and coupled after it in that cycle,
// and is coupled from the next one.
//
//   LinearFollowingMotionAlgorithm algorithm;
//   algorithm.setCycleTime(0.001);
//   algorithm.setParameters(&parameters);   // a LinearFollowingMotionParameters
//   algorithm.prepare(start);
//   every cycle: algorithm.calculateMovement(cycle); algorithm.getMovementValues();
//
// The master calculates its cycle before the slave reads it. Within a cycle the slave takes
// the master to have changed its velocity evenly from where it entered the cycle to where it
// is at its end, whichever of the two axes the kernel calculates first; a slave in step
// with the master's scaled velocity at a cycle's start (both at rest when the job starts,
// say) is coupled from that cycle on. No allocation: the catch-up profile is a member.

#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"

namespace RefValueChain {

class LinearFollowingMotionAlgorithm : public MotionAlgorithmAbstract {
public:
    static constexpr double DefaultCycleRate = 1000.0;
    // The catch-up phase lasts this long when the master accelerates at least as strongly
    // as the slave may; it is planned again when it ends or the master's velocity changes.
    static constexpr double FallbackCatchUpDuration = 5.0;
    // Master velocities closer than this count as unchanged.
    static constexpr double VelocityTolerance = 1e-08;

    LinearFollowingMotionAlgorithm() = default;
    LinearFollowingMotionAlgorithm(const LinearFollowingMotionAlgorithm&) = delete;
    LinearFollowingMotionAlgorithm& operator=(const LinearFollowingMotionAlgorithm&) = delete;
    ~LinearFollowingMotionAlgorithm() override = default;

    // Section 2 while catching up, 4 once coupled; any other section throws
    // RefPosGeneratorUnexpectedDefinitionRangeSection (75). A master without valid values
    // throws RefPosGeneratorMasterMovementDataInvalid (88, source McGearIn).
    void calculateMovement(unsigned int timeStamp) override;
    // Plans the catch-up from start. Without a master RefPosGeneratorInvalideParameterType.
    void prepare(const Physics::MovementValues& start) override;
    // The record must be exactly a LinearFollowingMotionParameters (else
    // RefPosGeneratorInvalideParameterType); profile mode "leave at master position" and a
    // ratio denominator of 0 are refused. Nothing changes when it throws.
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    void setCycleTime(double cycleTime) override;
    // Moves the current position and, while catching up, the planned profile.
    void setPositionRelative(const double& distance) override;
    AxisIf* getMasterAxis() override { return parameters_.getMasterAxis(); }

    // Reads the master's values and returns its velocity.
    double getCurrentMasterVelocity();
    // The master's values as read in the last cycle.
    const Physics::MovementValues& showMasterInMovementValues() const { return masterMovementValues_; }

    double getGearRatio() const { return gearRatio_; }
    // The signed acceleration of the last catch-up phase.
    double getCatchUpAcceleration() const { return catchUpAcceleration_; }
    const AccelerationControlledTrajectory& getCatchUpTrajectory() const { return trajectory_; }
    const LinearFollowingMotionParameters& getParameters() const { return parameters_; }

private:
    AxisIf& masterOrThrow(const char* message) const;
    void readMasterMovementValues();
    // fromThisCycleStart: planned within a cycle, from the values at its start, while the
    // master's values are those of its end (and masterVelocityAtCycleStart_ where it entered
    // the cycle).
    void planFromCurrentValues(bool fromThisCycleStart);
    void planCatchUp(bool fromThisCycleStart);
    void traceCatchUp(double from, double to) const;
    void replanFromThisCycleStart();
    // Whether the slave's velocity can change to target within one cycle at its thresholds.
    bool reachesWithinOneCycle(double velocity, double target) const;
    void catchUp();
    void finishCatchUpWithinCycle();
    // How far the master moved over the last duration of this cycle.
    double masterTravelAtEndOfCycle(double duration) const;
    void moveCoupled();

    AxisIf* master_ = nullptr;
    Physics::MovementValues masterMovementValues_;
    LinearFollowingMotionParameters parameters_;
    double timeInProfile_ = 0.0;
    double remainingVelocityDifference_ = 0.0;
    double rememberedMasterVelocity_ = 0.0;
    // The master's velocity where it entered the cycle being calculated.
    double masterVelocityAtCycleStart_ = 0.0;
    AccelerationControlledTrajectory trajectory_;
    double gearRatio_ = 1.0;
    double cycleRate_ = DefaultCycleRate;
    double catchUpAcceleration_ = 0.0;
    // The catch-up ended inside the last cycle, at the master's scaled velocity.
    bool reachedMasterVelocity_ = false;
};

} // namespace RefValueChain
