#pragma once

// The plan of a positioning move that lasts a given time, longer than its fastest plan:
// the same PLCopen sequences (composing, cruise, decomposing) at a lower cruising
// velocity. A move between two moving states is fitted into whole motion cycles this way
// where scaling the time of its fastest plan and correcting the positions would break its
// limits.
//
//   optimizer.calculateRequiredMotion();                      // the fastest plan
//   CruisingVelocityForDuration<ResidualPathCalculationFiniteJerkPLCO> search(residual, threshold);
//   if (search.find(optimizer.getOptimalCruisingVelocity(), residual.getTrajectory().getEndTime(), T)) {
//       residual.composeTrajectory(threshold);                // the plan that lasts T
//   }
//
// Speeds u count in the direction of the fastest plan's cruising velocity u*. A speed
// below u* gives a plan when its residual R(u) runs that way (the plan cruises R/u);
// within an interval of such speeds the plan takes the longer the lower u is. Plans fill
// the interval just below u* (that of the fastest plan); where the ramps at slow jerk
// cost more distance at a medium speed than at a high or a low one, they fill further
// intervals lower down, apart from it. The search:
// 1. goes down the fastest plan's interval by steps that use the slope of the duration
//    over the speed (it has a closed form, see calculateDurationOfLastCalculation), until
//    a plan lasts long enough or the interval ends;
// 2. then tries the intervals below at the candidate velocities (where the formulas of R
//    change; the intervals of plans begin and end around them) and just above zero;
// and closes in on the duration between a plan that lasts long enough and one above it
// that does not, by the same steps kept inside that bracket (false position, Illinois,
// where they would leave it) on the duration or, where the upper end has no plan, by
// false position on the residual. A plan is taken when it lasts the given time to within
// a few units in the last place, or when neighbouring speeds cannot tell it apart any
// finer. An interval of plans that lies between two candidates and holds none of them is
// not found.
//
// Bounded: at most MaxNumberOfEvaluations evaluations of R and the duration (one residual
// and the two sequences' phase durations, and a configuration where the velocity has
// left the range between two candidates); nothing is allocated.

#include <cstdint>

namespace RefValueChain {

template <typename ResidualPathCalculation>
class CruisingVelocityForDuration {
public:
    static constexpr std::uint32_t MaxNumberOfEvaluations = 200;
    // How much faster than at the nearest plan evaluated the duration may change over the
    // rest of an interval of plans, once its end is nearer than NearEnd of the speed: the
    // search for that end stops when no plan before it could last the duration wanted
    // even so.
    static constexpr double SlopeMargin = 16.0;
    static constexpr double NearEnd = 1e-6;

    // errorThreshold: the residual composeTrajectory will treat as zero.
    CruisingVelocityForDuration(ResidualPathCalculation& calculation, double errorThreshold) noexcept
        : calculation_(calculation), errorThreshold_(errorThreshold)
    {
    }
    CruisingVelocityForDuration(const CruisingVelocityForDuration&) = delete;
    CruisingVelocityForDuration& operator=(const CruisingVelocityForDuration&) = delete;

    // fastestVelocity and fastestDuration: the fastest plan's cruising velocity and
    // duration; duration: the one wanted, longer. True when a plan of that duration is
    // found: it is then the calculation's last evaluation. False for a fastest plan that
    // does not cruise (velocity 0), for durations that are no numbers or not longer, and
    // when no plan lasts that long; the calculation's last evaluation is then undefined,
    // its trajectory untouched.
    bool find(double fastestVelocity, double fastestDuration, double duration);
    // The same with the slope of the fastest plan's duration over its cruising velocity
    // (calculateDurationOfLastCalculation), where the caller has it already.
    bool find(double fastestVelocity, double fastestDuration, double fastestSlope, double duration);

    // Evaluations the last find took.
    std::uint32_t getNumberOfEvaluations() const noexcept { return evaluations_; }
    // The velocity found (caller's frame).
    double getVelocity() const noexcept { return velocity_; }

private:
    struct Point {
        double u = 0.0;
        double residual = 0.0; // R in the direction of motion
        double gap = 0.0;      // duration of the plan minus the one wanted
        double slope = 0.0;    // of the duration over the speed
        bool plan = false;
        bool longEnough() const noexcept { return plan && gap >= 0.0; }
    };

    Point evaluate(double u);
    void findRangeOf(double v) noexcept;
    static double towards(const Point& recent, const Point& earlier) noexcept;
    bool accept(const Point& point);
    bool closeIn(Point lo, Point hi);
    bool outlasts(const Point& plan, double end) noexcept;
    bool fallsShort(const Point& plan, double end) noexcept;
    bool downToLastPlan(Point noPlan, Point plan);
    bool budgetLeft() const noexcept { return evaluations_ < MaxNumberOfEvaluations; }

    ResidualPathCalculation& calculation_;
    double errorThreshold_;
    double direction_ = 1.0;
    double duration_ = 0.0;
    double speedResolution_ = 0.0;
    double durationResolution_ = 0.0;
    double velocity_ = 0.0;
    double lastEvaluated_ = -1.0;
    // The candidates around the velocity configured last (open interval).
    double rangeLow_ = 0.0;
    double rangeHigh_ = 0.0;
    std::uint32_t evaluations_ = 0;
};

class ResidualPathCalculationFiniteJerkPLCO;
class ResidualPathCalculationInfiniteJerkPLCO;
extern template class CruisingVelocityForDuration<ResidualPathCalculationFiniteJerkPLCO>;
extern template class CruisingVelocityForDuration<ResidualPathCalculationInfiniteJerkPLCO>;

} // namespace RefValueChain
