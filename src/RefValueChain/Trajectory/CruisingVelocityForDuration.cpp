#include "RefValueChain/Trajectory/CruisingVelocityForDuration.hpp"

#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace RefValueChain {

namespace {

// Speeds a and b on whose ends a function has opposite signs. The next point is the false
// position; the value at an end that stays twice in a row is halved (Illinois), so that a
// curved function does not keep one end for ever.
class Bracket {
public:
    Bracket(double a, double fa, double b, double fb) noexcept : a_(a), fa_(fa), b_(b), fb_(fb) {}

    double next() const noexcept
    {
        const double x = a_ + (b_ - a_) * fa_ / (fa_ - fb_);
        return std::min(a_, b_) < x && x < std::max(a_, b_) ? x : 0.5 * (a_ + b_);
    }
    void replaceA(double a, double fa) noexcept
    {
        a_ = a;
        fa_ = fa;
        keptA_ = 0;
        if (++keptB_ >= 2) {
            fb_ *= 0.5;
        }
    }
    void replaceB(double b, double fb) noexcept
    {
        b_ = b;
        fb_ = fb;
        keptB_ = 0;
        if (++keptA_ >= 2) {
            fa_ *= 0.5;
        }
    }

private:
    double a_, fa_, b_, fb_;
    int keptA_ = 0;
    int keptB_ = 0;
};

// Far enough above zero that the plan's cruise still counts (a velocity within
// DBL_EPSILON of zero cruises for no time whatever its residual), far enough below the
// fastest that cruising the residual takes longer than any duration in question.
constexpr double LowestSpeedRatio = 1e-9;

} // namespace

template <typename ResidualPathCalculation>
typename CruisingVelocityForDuration<ResidualPathCalculation>::Point
CruisingVelocityForDuration<ResidualPathCalculation>::evaluate(double u)
{
    ++evaluations_;
    lastEvaluated_ = u;
    const double v = direction_ * u;
    // Between two candidates the formulas do not change: configured once for each.
    if (!(rangeLow_ < v && v < rangeHigh_)) {
        calculation_.setConfigurationWithVelocity(v);
        findRangeOf(v);
    }
    Point point;
    point.u = u;
    point.residual = direction_ * calculation_.calculateLengthOfResidualPath(v);
    // Not a number when the residual runs against the velocity.
    double slope = 0.0;
    const double duration = calculation_.calculateDurationOfLastCalculation(errorThreshold_, slope);
    point.plan = u > DBL_EPSILON && std::isfinite(duration);
    point.gap = point.plan ? duration - duration_ : 0.0;
    point.slope = direction_ * slope;
    return point;
}

template <typename ResidualPathCalculation>
void CruisingVelocityForDuration<ResidualPathCalculation>::findRangeOf(double v) noexcept
{
    // Open at both ends: a velocity on a candidate belongs to the range above it in one
    // frame and below it in the mirrored one, so it is configured on its own.
    const VelocityList& candidates = calculation_.getSortedVelocitiesWherePathCalculationChanges();
    rangeLow_ = -std::numeric_limits<double>::infinity();
    rangeHigh_ = std::numeric_limits<double>::infinity();
    for (std::uint32_t i = 0; i < candidates.getSize(); ++i) {
        const double c = candidates[i];
        if (c == v) {
            rangeLow_ = rangeHigh_ = v;
            return;
        }
        if (c < v) {
            rangeLow_ = c;
        } else {
            rangeHigh_ = c;
            return;
        }
    }
}

template <typename ResidualPathCalculation>
double CruisingVelocityForDuration<ResidualPathCalculation>::towards(const Point& recent, const Point& earlier) noexcept
{
    // On f(u) = gap u, the gap times the speed: a cruise that takes a distance R at speed
    // u lasts R / u, and where the changes at both ends grow linearly in time and
    // quadratically in distance with u (their accelerations reach the limits), f is a
    // parabola in u. The parabola through the recent point with its slope and through the
    // earlier one then lands on the root; elsewhere it is a step of higher order than
    // Newton's, to which it falls back without an earlier point. Not a number where the
    // step would not fall: then nothing is inside a bracket.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double f = recent.gap * recent.u;
    const double derivative = recent.slope * recent.u + recent.gap;
    if (!(derivative < 0.0)) {
        return nan;
    }
    double curvature = 0.0;
    if (earlier.plan && earlier.u != recent.u) {
        const double h = earlier.u - recent.u;
        curvature = (earlier.gap * earlier.u - f - derivative * h) / (h * h);
    }
    const double discriminant = derivative * derivative - 4.0 * curvature * f;
    if (!(discriminant >= 0.0)) {
        return recent.u - f / derivative;
    }
    // The root nearer the recent point, without cancellation.
    return recent.u - 2.0 * f / (derivative - std::sqrt(discriminant));
}

template <typename ResidualPathCalculation>
bool CruisingVelocityForDuration<ResidualPathCalculation>::outlasts(const Point& plan, double end) noexcept
{
    // Towards the end of its interval of plans at end the duration falls at the rate of
    // plan's slope; where even SlopeMargin times that rate cannot bring it down to the one
    // wanted before end, none of them lasts it. The rate is -(R / u + leads) / u, with R
    // falling to 0 at the end of the interval: it does not grow that much once plan is
    // as close to the end as NearEnd of the speed.
    return std::fabs(end - plan.u) <= NearEnd * plan.u &&
           plan.gap + SlopeMargin * plan.slope * (end - plan.u) > durationResolution_;
}

template <typename ResidualPathCalculation>
bool CruisingVelocityForDuration<ResidualPathCalculation>::fallsShort(const Point& plan, double end) noexcept
{
    // The same towards the lower end of the interval: no plan there lasts long enough.
    return std::fabs(end - plan.u) <= NearEnd * plan.u &&
           plan.gap + SlopeMargin * plan.slope * (end - plan.u) < -durationResolution_;
}

template <typename ResidualPathCalculation>
bool CruisingVelocityForDuration<ResidualPathCalculation>::accept(const Point& point)
{
    // composeTrajectory works on the last evaluation.
    if (point.u != lastEvaluated_) {
        evaluate(point.u);
    }
    velocity_ = direction_ * point.u;
    return true;
}

template <typename ResidualPathCalculation>
bool CruisingVelocityForDuration<ResidualPathCalculation>::closeIn(Point lo, Point hi)
{
    // The last two plans evaluated, for the steps.
    Point recent = lo;
    Point earlier = hi;
    // lo lasts long enough, hi (faster) does not: on the duration while hi is a plan, on
    // the residual (the end of lo's interval of plans) while it is not.
    bool onDuration = hi.plan;
    Bracket bracket = onDuration ? Bracket(lo.u, lo.gap, hi.u, hi.gap) : Bracket(lo.u, lo.residual, hi.u, hi.residual);
    for (;;) {
        if (lo.gap <= durationResolution_) {
            return accept(lo);
        }
        if (hi.plan && -hi.gap <= durationResolution_) {
            return accept(hi);
        }
        if (hi.u - lo.u <= speedResolution_) {
            if (hi.plan) {
                // As close as the speeds resolve the duration.
                return accept(lo.gap <= -hi.gap ? lo : hi);
            }
            // lo's interval of plans ends here, and all its plans last too long.
            return false;
        }
        if (!hi.plan && outlasts(lo, hi.u)) {
            return false;
        }
        if (!budgetLeft()) {
            return false;
        }
        double next = bracket.next();
        if (onDuration) {
            // Where the step stays inside the bracket: the duration is smooth within a
            // range of velocities.
            const double step = towards(recent, earlier);
            if (lo.u < step && step < hi.u) {
                next = step;
            }
        }
        const Point point = evaluate(next);
        if (point.plan) {
            earlier = recent;
            recent = point;
        }
        if (point.longEnough()) {
            lo = point;
            bracket.replaceA(point.u, onDuration ? point.gap : point.residual);
        } else if (point.plan != onDuration) {
            hi = point;
            onDuration = point.plan;
            bracket = onDuration ? Bracket(lo.u, lo.gap, hi.u, hi.gap) : Bracket(lo.u, lo.residual, hi.u, hi.residual);
        } else {
            hi = point;
            bracket.replaceB(point.u, onDuration ? point.gap : point.residual);
        }
    }
}

template <typename ResidualPathCalculation>
bool CruisingVelocityForDuration<ResidualPathCalculation>::downToLastPlan(Point noPlan, Point plan)
{
    // Between a speed without a plan and a plan too short, towards the lowest plan of
    // the latter's interval: the longest of them.
    Bracket bracket(noPlan.u, noPlan.residual, plan.u, plan.residual);
    while (plan.u - noPlan.u > speedResolution_ && budgetLeft() && !fallsShort(plan, noPlan.u)) {
        const Point point = evaluate(bracket.next());
        if (point.longEnough()) {
            return closeIn(point, plan);
        }
        if (point.plan) {
            plan = point;
            bracket.replaceB(point.u, point.residual);
        } else {
            noPlan = point;
            bracket.replaceA(point.u, point.residual);
        }
    }
    return false;
}

template <typename ResidualPathCalculation>
bool CruisingVelocityForDuration<ResidualPathCalculation>::find(double fastestVelocity, double fastestDuration,
                                                                 double duration)
{
    // The optimiser leaves its velocity as the last evaluation.
    double slope = std::numeric_limits<double>::quiet_NaN();
    if (calculation_.getLastVelocity() == fastestVelocity) {
        calculation_.calculateDurationOfLastCalculation(errorThreshold_, slope);
    }
    return find(fastestVelocity, fastestDuration, slope, duration);
}

template <typename ResidualPathCalculation>
bool CruisingVelocityForDuration<ResidualPathCalculation>::find(double fastestVelocity, double fastestDuration,
                                                                 double fastestSlope, double duration)
{
    evaluations_ = 0;
    velocity_ = fastestVelocity;
    lastEvaluated_ = -1.0;
    // The range the calculation is configured for (from the optimiser's last search).
    rangeLow_ = rangeHigh_ = std::numeric_limits<double>::quiet_NaN();
    const double configured = calculation_.getConfiguredVelocity();
    if (std::isfinite(configured)) {
        findRangeOf(configured);
    }
    if (!(duration > fastestDuration) || !std::isfinite(duration) || !std::isfinite(fastestVelocity) ||
        fastestVelocity == 0.0) {
        return false;
    }
    direction_ = fastestVelocity > 0.0 ? 1.0 : -1.0;
    duration_ = duration;
    const double fastest = std::fabs(fastestVelocity);
    speedResolution_ = 4.0 * DBL_EPSILON * fastest;
    durationResolution_ = 4.0 * DBL_EPSILON * duration;

    Point above;
    above.u = fastest;
    above.plan = true;
    above.gap = fastestDuration - duration;
    above.slope = direction_ * fastestSlope;
    if (calculation_.getLastVelocity() == fastestVelocity) {
        above.residual = std::max(0.0, direction_ * calculation_.getLastResidual());
    }

    // 1. Down the fastest plan's interval, from the step of its slope or, without one,
    //    from where the time-scaled profile would last long enough.
    Point none;
    double next = towards(above, none);
    if (!(next < fastest)) {
        next = fastest * (fastestDuration / duration);
    }
    Point point = evaluate(std::max(next, 0.5 * fastest));
    for (;;) {
        if (point.longEnough()) {
            if (closeIn(point, above)) {
                return true;
            }
            break;
        }
        if (!point.plan) {
            if (downToLastPlan(point, above)) {
                return true;
            }
            break;
        }
        if (-point.gap <= durationResolution_) {
            return accept(point);
        }
        // Still too short: on down, at most to half the speed.
        next = towards(point, above);
        if (!(next < point.u)) {
            next = point.u - 2.0 * (above.u - point.u);
        }
        next = std::max(next, 0.5 * point.u);
        above = point;
        if (!budgetLeft() || next <= fastest * LowestSpeedRatio) {
            break;
        }
        point = evaluate(next);
    }

    // 2. The intervals below, at the candidates and just above zero, fastest first.
    const VelocityList& candidates = calculation_.getSortedVelocitiesWherePathCalculationChanges();
    const std::uint32_t n = candidates.getSize();
    Point upper = point;
    for (std::uint32_t k = 0; k <= n; ++k) {
        double u = fastest * LowestSpeedRatio;
        if (k < n) {
            u = direction_ > 0.0 ? candidates[n - 1 - k] : -candidates[k];
        }
        if (!(u < upper.u - speedResolution_) || !(u > DBL_EPSILON)) {
            continue;
        }
        if (!budgetLeft()) {
            return false;
        }
        const Point candidate = evaluate(u);
        if (candidate.longEnough() && !upper.longEnough()) {
            if (closeIn(candidate, upper)) {
                return true;
            }
        } else if (!candidate.plan && upper.plan && !upper.longEnough()) {
            if (downToLastPlan(candidate, upper)) {
                return true;
            }
        }
        upper = candidate;
    }
    return false;
}

template class CruisingVelocityForDuration<ResidualPathCalculationFiniteJerkPLCO>;
template class CruisingVelocityForDuration<ResidualPathCalculationInfiniteJerkPLCO>;

} // namespace RefValueChain
