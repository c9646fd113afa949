#pragma once

// The cruising-velocity search over a residual path calculation. The candidate velocities
// (where the formula of R changes) are walked from the side the move goes to. Each
// candidate whose residual lies within the error threshold, whatever its sign, is a plan
// without cruise; the first candidate, where R runs the move's way, is a plan that cruises
// R there, and so is the last, where R runs against it; between two candidates where R
// changes sign the root is found in closed form where the calculation has one (and it lies
// between them), else by a bracketing hybrid of bisection and false position of at most
// 91 iterations, each costing two residual evaluations.
//
// Where R has several roots the walk goes on past the first plan and the plan that lasts
// least is taken: a move whose start or end velocity runs against it often passes through
// a velocity change faster than it turns at its first root. Only the roots where R turns
// the move's way are searched (the others lie beside faster plans), and the walk stops
// where nothing beyond can be faster: below the velocities where the changes start, the
// changes only grow and the residual only grows the move's way; above them the residual
// falls as the velocity rises; and no plan covers the distance faster than its highest
// speed allows. Where the calculation cannot tell durations, the first plan is taken.
//
//   ComposingPathCalculatorFiniteJerkPLCO composer, decomposer;
//   ResidualPathCalculationFiniteJerkPLCO residual(composer, decomposer);
//   PositioningOptimizationHybrid optimizer(residual);
//   optimizer.initialize(movementValues, parameters, 1e-10);
//   optimizer.calculateRequiredMotion();
//   const TrajectoryGeneralDescriptionIf& profile = optimizer.getTrajectory();

#include "RefValueChain/Trajectory/PositioningOptimizationIf.hpp"

#include <cstdint>

namespace RefValueChain {

class ResidualPathCalculationIf;

class PositioningOptimizationHybrid : public PositioningOptimizationIf {
public:
    static constexpr std::uint32_t MaxNumberOfIterations = 91;

    explicit PositioningOptimizationHybrid(ResidualPathCalculationIf& residualPathCalculation) noexcept;
    PositioningOptimizationHybrid(const PositioningOptimizationHybrid&) = delete;
    PositioningOptimizationHybrid& operator=(const PositioningOptimizationHybrid&) = delete;
    ~PositioningOptimizationHybrid() override = default;

    // An error threshold below 1e-12 (or not a number) throws
    // RefPosGeneratorPositioningInvalidErrorThreshold "Non-positive error threshold is not
    // allowed" before anything else happens.
    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters,
                    double errorThreshold) override;
    const TrajectoryGeneralDescriptionIf& getTrajectory() const override;
    // Determines the optimal cruising velocity, then composes the trajectory for it.
    void calculateRequiredMotion() override;
    // Only the first: the optimal cruising velocity becomes the calculation's last
    // evaluation, which composeTrajectory (with getErrorThreshold) then works on.
    void determineOptimalCruisingVelocity();
    double getOptimalCruisingVelocity() override { return optimalCruisingVelocity_; }

    // The largest residual accepted as zero; raised when the iteration overflows.
    double getErrorThreshold() const noexcept { return errorThreshold_; }
    // A candidate velocity whose residual lies within threshold (at least the error
    // threshold, which initialize sets it to) is a plan as well: one whose residual runs its
    // velocity's way cruises it, one whose residual runs against it leaves it. A move planned
    // in units smaller than its own takes, as it would in its own, the error threshold in
    // those units.
    void setCandidateThreshold(double threshold) noexcept;
    // After initialize: a plan leaves no residual beyond residual (> 0), the error and the
    // candidate threshold lowered to it where they lie above. A residual that no cruise
    // takes up is the step in which the plan is set onto its target, which the planner
    // bounds by what the limits allow there.
    void leaveAtMost(double residual) noexcept;
    // Iterations of the search that found the plan taken (0 when a candidate or a
    // closed-form root was taken).
    std::uint32_t getNumberOfIterations() const noexcept { return numberOfIterations_; }

    // Narrows [lo, hi] (R(lo) >= 0 > R(hi); lo may lie above hi) down to a velocity whose
    // residual lies within the error threshold. After 91 iterations the threshold is raised
    // to PrecisionMultiple * DBL_EPSILON * |R(lo) - R(hi)| of the starting interval and the
    // last false-position point is taken if it lies within it. Otherwise an end of the
    // bracket is taken whose residual runs the way its velocity does (it becomes a short
    // cruise): once the ends are neighbouring doubles whatever that residual (where R runs
    // into the zero of a square root no velocity leaves it any smaller), else where it lies
    // within sqrt(DBL_EPSILON) of that span. Only when there is no such end (residuals that
    // are no numbers, or against their velocities on both sides of standstill)
    // RefPosGeneratorPositioningNoRootForRemainingCruisingDistance is thrown.
    void findIterativelyAndSetOptimalCruisingParameters(double lo, double residualLo, double hi, double residualHi);

private:
    // A plan the walk found: the cruising velocity, the velocity whose formulas it was
    // evaluated with, the residual and the threshold it was accepted with, and how long it
    // lasts (not a number where the calculation cannot tell).
    struct Plan {
        double velocity = 0.0;
        double configuredVelocity = 0.0;
        double residual = 0.0;
        double errorThreshold = 0.0;
        double duration = 0.0;
        std::uint32_t iterations = 0;
    };

    double residualAt(double v);
    // The plan at the candidate v with residual r (within the candidate threshold): cruising
    // r where it runs v's way beyond the error threshold, else leaving it.
    Plan candidatePlan(double v, double r) const noexcept;
    // The root between lo (R >= 0) and hi (R < 0) as a plan; false where none was found.
    bool findRootBetween(double lo, double residualLo, double hi, double residualHi, Plan& plan);
    bool iterateToRoot(double lo, double residualLo, double hi, double residualHi, Plan& plan);
    // The velocities of the move that bound where a faster plan may lie, in the move's
    // frame (velocities times the direction of the move, s).
    struct MoveFrame {
        double s = 1.0;
        // Where ramping the start (end) acceleration to zero straight away leaves the
        // velocity: below it the change from the start (to the end) takes the longer the
        // lower the velocity, above it the higher.
        double naturalStart = 0.0;
        double naturalEnd = 0.0;
        // The highest and lowest of 0 and the two: above all of them the residual falls as
        // the velocity rises, below them all it rises as the velocity falls.
        double above = 0.0;
        double below = 0.0;
        // The fastest the changes go: at the start or end, or where their accelerations
        // carry the axis.
        double fastestOfTheEnds = 0.0;
        // A change takes at least this much longer for each unit it changes the velocity
        // further: 1 / the larger of the acceleration and deceleration limit.
        double leastDurationPerVelocity = 0.0;
    };
    MoveFrame frameOfTheMove() const noexcept;
    // Determines the optimal cruising velocity; composing the first plan found where the
    // walk may go on past it (its duration is then the trajectory's). Whether the
    // trajectory composed is that of the plan taken.
    bool searchOptimalCruisingVelocity(bool composeFirstPlan);
    // Whether best covers the distance in less time than any plan still to come may, the
    // candidate before them at previousVelocity: those cruise at most at it (or where the
    // changes start, below a plan above them), and none goes faster than its fastest
    // speed allows.
    bool coversTheDistanceFasterThanTheRestCan(const MoveFrame& frame, double previousVelocity,
                                               const Plan& best) const noexcept;
    // Walks on from candidate index from (the one before it at previousVelocity with its
    // residual) for a plan faster than best, which it replaces; whether best is still the
    // calculation's last evaluation.
    bool walkOnForAFasterPlan(const MoveFrame& frame, std::uint32_t from, double previousVelocity,
                              double previousResidual, Plan& best);
    // The duration of a plan at the last evaluation (velocity v, residual r): its two
    // changes and the cruise of r / v.
    double durationOf(double v, double r, double threshold, double changes) const;
    // Makes plan the calculation's last evaluation again, with its formulas.
    void takePlan(const Plan& plan);

    ResidualPathCalculationIf& residualPathCalculation_;
    double errorThreshold_ = InitialMaximalPositioningError;
    double candidateThreshold_ = InitialMaximalPositioningError;
    double optimalCruisingVelocity_ = 0.0;
    bool movingBackward_ = false;
    std::uint32_t numberOfIterations_ = 0;
    // The ends of the move and its jerk (0 for none), and how far it goes.
    double startVelocity_ = 0.0;
    double startAcceleration_ = 0.0;
    double endVelocity_ = 0.0;
    double endAcceleration_ = 0.0;
    double jerk_ = 0.0;
    double largestAcceleration_ = 0.0;
    double distanceToGo_ = 0.0;
};

} // namespace RefValueChain
