#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationIf.hpp"
#include "RefValueChain/Trajectory/TrajectoryGeneralDescriptionIf.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace RefValueChain {

namespace {
constexpr int JobCalculationTrace = 8;
// Plans whose durations differ by less than this share last equally long.
constexpr double DurationResolution = 1e-12;
// A closed-form root lies within a few velocities of the true one.
constexpr int MaxStepsToACruisableRoot = 4;
} // namespace

PositioningOptimizationHybrid::PositioningOptimizationHybrid(ResidualPathCalculationIf& residualPathCalculation) noexcept
    : residualPathCalculation_(residualPathCalculation)
{
}

void PositioningOptimizationHybrid::initialize(const Physics::MovementValues& movementValues,
                                               const PositioningParameters& parameters, double errorThreshold)
{
    if (!(errorThreshold >= Math::BasicMathConstants<double>::ZeroTolerance)) {
        throw RefPosGeneratorPositioningInvalidErrorThreshold("Non-positive error threshold is not allowed");
    }
    const TargetPositionDescription& target = parameters.getTargetPositionDescription();
    movingBackward_ = target.targetPosition < 0.0;
    residualPathCalculation_.initialize(movementValues, parameters);
    errorThreshold_ = errorThreshold;
    candidateThreshold_ = errorThreshold;

    startVelocity_ = movementValues.velocity;
    startAcceleration_ = movementValues.acceleration;
    endVelocity_ = target.targetVelocity;
    endAcceleration_ = target.targetAcceleration;
    jerk_ = parameters.getJerk();
    largestAcceleration_ = std::max(parameters.getAccelerationThreshold(), parameters.getDecelerationThreshold());
    distanceToGo_ = std::fabs(target.targetPosition);
}

PositioningOptimizationHybrid::MoveFrame PositioningOptimizationHybrid::frameOfTheMove() const noexcept
{
    MoveFrame frame;
    frame.s = movingBackward_ ? -1.0 : 1.0;
    const double s = frame.s;
    // A ramp of the acceleration a at jerk J changes the velocity by a |a| / (2 J).
    const double J = jerk_;
    const bool finiteJerk = J > 0.0 && std::isfinite(J);
    double naturalStart = startVelocity_;
    double naturalEnd = endVelocity_;
    if (finiteJerk && startAcceleration_ != 0.0) {
        naturalStart += startAcceleration_ * std::fabs(startAcceleration_) / (2.0 * J);
    }
    if (finiteJerk && endAcceleration_ != 0.0) {
        naturalEnd -= endAcceleration_ * std::fabs(endAcceleration_) / (2.0 * J);
    }
    frame.naturalStart = s * naturalStart;
    frame.naturalEnd = s * naturalEnd;
    frame.above = std::max(0.0, std::max(frame.naturalStart, frame.naturalEnd));
    frame.below = std::min(0.0, std::min(frame.naturalStart, frame.naturalEnd));
    // A change goes no faster than where it starts, where it ends and where the
    // acceleration it starts with carries it.
    frame.fastestOfTheEnds = std::max(std::max(frame.above, s * startVelocity_), s * endVelocity_);
    frame.leastDurationPerVelocity = largestAcceleration_ > 0.0 ? 1.0 / largestAcceleration_ : 0.0;
    return frame;
}

void PositioningOptimizationHybrid::setCandidateThreshold(double threshold) noexcept
{
    candidateThreshold_ = std::max(threshold, errorThreshold_);
}

void PositioningOptimizationHybrid::leaveAtMost(double residual) noexcept
{
    if (residual > 0.0) {
        errorThreshold_ = std::min(errorThreshold_, residual);
        candidateThreshold_ = std::min(candidateThreshold_, residual);
    }
}

PositioningOptimizationHybrid::Plan PositioningOptimizationHybrid::candidatePlan(double v, double r) const noexcept
{
    Plan plan;
    plan.velocity = v;
    plan.configuredVelocity = v;
    plan.residual = r;
    // Beyond the error threshold a residual that runs the velocity's way is cruised, so
    // that the plan ends on its target; only one against it is left.
    const bool cruised = std::fabs(r) > errorThreshold_ && r * v >= 0.0 && (v > DBL_EPSILON || v < -DBL_EPSILON);
    plan.errorThreshold = cruised ? errorThreshold_ : candidateThreshold_;
    return plan;
}

const TrajectoryGeneralDescriptionIf& PositioningOptimizationHybrid::getTrajectory() const
{
    return residualPathCalculation_.getTrajectory();
}

void PositioningOptimizationHybrid::calculateRequiredMotion()
{
    // The trajectory of the first plan is composed straight away: its duration tells
    // whether the walk has to go on, and mostly it has not.
    if (!searchOptimalCruisingVelocity(true)) {
        residualPathCalculation_.composeTrajectory(errorThreshold_);
    }
}

void PositioningOptimizationHybrid::determineOptimalCruisingVelocity()
{
    searchOptimalCruisingVelocity(false);
}

double PositioningOptimizationHybrid::residualAt(double v)
{
    residualPathCalculation_.setConfigurationWithVelocity(v);
    return residualPathCalculation_.calculateLengthOfResidualPath(v);
}

double PositioningOptimizationHybrid::durationOf(double v, double r, double threshold, double changes) const
{
    // As composeTrajectory cruises.
    if (std::fabs(r) <= threshold || !(v > DBL_EPSILON || v < -DBL_EPSILON)) {
        return changes;
    }
    const double cruise = r / v;
    return cruise >= 0.0 ? changes + cruise : std::numeric_limits<double>::quiet_NaN();
}

bool PositioningOptimizationHybrid::searchOptimalCruisingVelocity(bool composeFirstPlan)
{
    numberOfIterations_ = 0;
    const VelocityList& candidates = residualPathCalculation_.getSortedVelocitiesWherePathCalculationChanges();
    const std::uint32_t n = candidates.getSize();
    if (n <= 1) {
        throw RefPosGeneratorException_PathCalculatorNotInitialized("Invalid number of velocity thresholds!");
    }

    // The walk runs from the side the move goes to: down from the highest candidate for a
    // forward move, up from the lowest for a backward one. Multiplied by s, velocities and
    // residuals are those of the move's own frame, in which both walk down. Up to the
    // first plan every residual runs against the move.
    const double s = movingBackward_ ? -1.0 : 1.0;
    const double threshold = errorThreshold_;
    Plan best;
    bool found = false;
    // Where the root was found next to the candidate walked last and that candidate's
    // residual lies within the candidate threshold, the candidate is a plan too.
    bool candidateBesideTheRoot = false;
    double x = 0.0;
    double r = 0.0;
    std::uint32_t k = 0;
    for (; k < n && !found; ++k) {
        const double previous = x;
        const double previousResidual = r;
        x = candidates[movingBackward_ ? k : n - 1 - k];
        r = residualAt(x);
        const double residualTheMovesWay = s * r;
        if (residualTheMovesWay > threshold && k > 0) {
            if (!(s * previousResidual < -threshold)) {
                continue; // after a root that could not be found
            }
            // The root between x and the candidate before it.
            found = r >= 0.0 ? findRootBetween(x, r, previous, previousResidual, best)
                             : findRootBetween(previous, previousResidual, x, r, best);
            if (!found) {
                errorThreshold_ = threshold;
            }
            candidateBesideTheRoot = found && std::fabs(r) <= candidateThreshold_;
        } else if (std::fabs(r) <= threshold || (k == 0 && residualTheMovesWay > threshold) ||
                   (k + 1 == n && residualTheMovesWay < -threshold)) {
            // A candidate within the threshold whatever the sign of its residual; the
            // first cruises a residual that runs the move's way, the last one that runs
            // against it (cruising against the move).
            best.velocity = x;
            best.configuredVelocity = x;
            best.residual = r;
            best.errorThreshold = threshold;
            found = true;
        } else if (std::fabs(r) <= candidateThreshold_) {
            best = candidatePlan(x, r);
            found = true;
        }
    }
    if (!found) {
        throw RefPosGeneratorPositioningNoRootForRemainingCruisingDistance(
            "Found no root for remaining cruising distance in the specified intervall");
    }
    // The plan found is the calculation's last evaluation. Where the residual has further
    // roots a later one may be faster.
    bool bestIsLastEvaluation = true;
    bool bestIsComposed = false;
    const MoveFrame frame = k < n ? frameOfTheMove() : MoveFrame();
    const bool nothingBeyond = k == n || (s * x <= frame.below && s * r > threshold) ||
                               (frame.above == frame.below && s * best.velocity >= frame.above);
    if (!nothingBeyond || candidateBesideTheRoot) {
        if (composeFirstPlan) {
            residualPathCalculation_.composeTrajectory(best.errorThreshold);
            bestIsComposed = true;
            best.duration = residualPathCalculation_.getTrajectory().getEndTime();
        } else {
            double composing = 0.0;
            double decomposing = 0.0;
            residualPathCalculation_.calculateDurationsOfChanges(composing, decomposing);
            best.duration = durationOf(best.velocity, best.residual, best.errorThreshold, composing + decomposing);
        }
        errorThreshold_ = threshold;
        if (candidateBesideTheRoot) {
            // With x's formulas again (the root's were evaluated last).
            Plan atX = candidatePlan(x, residualAt(x));
            double composing = 0.0;
            double decomposing = 0.0;
            residualPathCalculation_.calculateDurationsOfChanges(composing, decomposing);
            atX.duration = durationOf(x, atX.residual, atX.errorThreshold, composing + decomposing);
            bestIsLastEvaluation = atX.duration < best.duration * (1.0 - DurationResolution);
            if (bestIsLastEvaluation) {
                best = atX;
                bestIsComposed = false;
            }
        }
        if (!nothingBeyond && best.duration == best.duration &&
            !coversTheDistanceFasterThanTheRestCan(frame, x, best)) {
            const Plan first = best;
            const bool walkedLast = walkOnForAFasterPlan(frame, k, x, r, best);
            const bool bestChanged = best.velocity != first.velocity || best.residual != first.residual ||
                                     best.configuredVelocity != first.configuredVelocity;
            // A walk that evaluated nothing leaves the last evaluation as it was.
            bestIsLastEvaluation = walkedLast && (bestChanged || bestIsLastEvaluation);
            bestIsComposed = bestIsComposed && !bestChanged;
        }
    }
    errorThreshold_ = best.errorThreshold;
    numberOfIterations_ = best.iterations;
    optimalCruisingVelocity_ = best.velocity;
    // Once composed, the plan no longer needs to be the last evaluation.
    if (!bestIsLastEvaluation && !bestIsComposed) {
        takePlan(best);
    }
    return bestIsComposed;
}

bool PositioningOptimizationHybrid::coversTheDistanceFasterThanTheRestCan(const MoveFrame& frame,
                                                                          double previousVelocity,
                                                                          const Plan& best) const noexcept
{
    // Where the best plan lies above the velocities where the changes start, the plans
    // below it cruise at most there; else at most at the candidate before.
    const bool dominatedAbove = frame.s * best.velocity >= frame.above;
    const double fastest =
        dominatedAbove ? frame.fastestOfTheEnds : std::max(frame.fastestOfTheEnds, frame.s * previousVelocity);
    // A plan covers at least the distance less the residual it may leave.
    const double leastCovered = distanceToGo_ - candidateThreshold_;
    return leastCovered > 0.0 && leastCovered >= fastest * best.duration * (1.0 - DurationResolution);
}

bool PositioningOptimizationHybrid::walkOnForAFasterPlan(const MoveFrame& frame, std::uint32_t from,
                                                         double previousVelocity, double previousResidual, Plan& best)
{
    const VelocityList& candidates = residualPathCalculation_.getSortedVelocitiesWherePathCalculationChanges();
    const std::uint32_t n = candidates.getSize();
    ResidualPathCalculationIf& calculation = residualPathCalculation_;
    const double s = frame.s;
    const double above = frame.above;
    const double below = frame.below;
    const double threshold = errorThreshold_;
    // Whether the calculation's last evaluation is still that of the best plan.
    bool bestIsLastEvaluation = true;

    // A candidate walked: its residual and, once needed, the durations of its changes.
    struct Walked {
        double velocity = 0.0;
        double residual = 0.0;
        double composing = 0.0;
        double decomposing = 0.0;
        bool residualKnown = false;
        bool durationsKnown = false;
    };
    Walked previous;
    previous.velocity = previousVelocity;
    previous.residual = previousResidual;
    previous.residualKnown = true;
    Walked current;
    // The candidate the calculation's formulas and last evaluation are those of, if any.
    const Walked* evaluated = nullptr;
    const auto evaluate = [&](Walked& w) {
        w.residual = residualAt(w.velocity);
        w.residualKnown = true;
        evaluated = &w;
        bestIsLastEvaluation = false;
    };
    const auto durationsOf = [&](Walked& w) {
        if (!w.durationsKnown) {
            if (evaluated != &w) {
                evaluate(w);
            }
            calculation.calculateDurationsOfChanges(w.composing, w.decomposing);
            w.durationsKnown = true;
        }
    };
    // Takes plan where it lasts less; equal durations (up to rounding) keep the plan
    // found first.
    const auto consider = [&](const Plan& plan, bool isLastEvaluation) {
        if (plan.duration < best.duration * (1.0 - DurationResolution)) {
            best = plan;
            bestIsLastEvaluation = isLastEvaluation;
        }
    };

    for (std::uint32_t k = from; k < n; ++k) {
        // Where the best plan lies above the velocities where the changes start, the
        // residual falls as the velocity rises there: below the plan it runs the move's
        // way, and cruising it is slower than the plan.
        const bool dominatedAbove = s * best.velocity >= above;
        if (coversTheDistanceFasterThanTheRestCan(frame, previous.velocity, best)) {
            break;
        }
        current = Walked();
        current.velocity = candidates[movingBackward_ ? k : n - 1 - k];
        const double x = current.velocity;
        if (dominatedAbove && s * x > above) {
            previous = current;
            evaluated = nullptr;
            continue;
        }
        evaluate(current);
        const double r = current.residual;
        const bool withinThreshold = std::fabs(r) <= threshold;

        if (!withinThreshold && previous.residualKnown && s * previous.residual < -threshold && s * r > 0.0) {
            // A root between x and the candidate before it, where walking down the
            // residual turns the move's way. (Where it turns against the move no faster
            // plan lies: the longer a plan cruises, the faster it is, so at velocities the
            // move's way the plans above such a root are faster, cruising the residual the
            // move's way, and at velocities against the move those below it, cruising it
            // against the move down to the next root or the last candidate.)
            // Each change is monotonic in between (the velocities where they turn are
            // candidates themselves), and changes its duration by at least the velocity
            // over the largest acceleration: no plan there is faster than the changes at
            // their nearer ends, and where those lie at opposite ends, than that for the
            // interval besides.
            durationsOf(current);
            durationsOf(previous);
            const bool composingShorterAtX = current.composing < previous.composing;
            const bool decomposingShorterAtX = current.decomposing < previous.decomposing;
            const double bound =
                std::min(current.composing, previous.composing) + std::min(current.decomposing, previous.decomposing) +
                (composingShorterAtX != decomposingShorterAtX
                     ? std::fabs(previous.velocity - x) * frame.leastDurationPerVelocity
                     : 0.0);
            if (!(bound >= best.duration * (1.0 - DurationResolution))) {
                Plan plan;
                const bool rootFound = r >= 0.0 ? findRootBetween(x, r, previous.velocity, previous.residual, plan)
                                                 : findRootBetween(previous.velocity, previous.residual, x, r, plan);
                evaluated = nullptr;
                bestIsLastEvaluation = false;
                errorThreshold_ = threshold;
                if (rootFound) {
                    double composing = 0.0;
                    double decomposing = 0.0;
                    calculation.calculateDurationsOfChanges(composing, decomposing);
                    plan.duration =
                        durationOf(plan.velocity, plan.residual, plan.errorThreshold, composing + decomposing);
                    consider(plan, true);
                }
            }
        }
        // A candidate within the threshold whatever the sign of its residual; the last one
        // cruises a residual that runs against the move (cruising against the move).
        if (withinThreshold || (k + 1 == n && s * r < 0.0) || std::fabs(r) <= candidateThreshold_) {
            Plan plan = candidatePlan(x, r);
            if (withinThreshold || (k + 1 == n && s * r < 0.0)) {
                plan.errorThreshold = threshold;
            }
            durationsOf(current);
            plan.duration = durationOf(x, r, plan.errorThreshold, current.composing + current.decomposing);
            consider(plan, evaluated == &current);
        }

        const double sx = s * x;
        if (sx <= below && s * r > threshold) {
            break; // below, no velocity cruises a residual that runs the move's way
        }
        if (sx < above) {
            // Below the velocity where a change starts it takes the longer the lower the
            // velocity: what the changes below x take at least.
            durationsOf(current);
            const double atLeast = (sx <= frame.naturalStart ? current.composing : 0.0) +
                                   (sx <= frame.naturalEnd ? current.decomposing : 0.0);
            if (atLeast >= best.duration * (1.0 - DurationResolution)) {
                break; // below, the changes alone last longer than the plan
            }
        }
        previous = current;
        evaluated = evaluated == &current ? &previous : nullptr;
    }
    return bestIsLastEvaluation;
}

bool PositioningOptimizationHybrid::findRootBetween(double lo, double residualLo, double hi, double residualHi,
                                                    Plan& plan)
{
    ResidualPathCalculationIf& calculation = residualPathCalculation_;
    if (calculation.canGetRootOfRemainingCruisingDistance()) {
        const double middle = (lo + hi) * 0.5;
        double root = calculation.getRootOfRemainingCruisingDistance(middle);
        // Rounded to a velocity, the root leaves a residual, as large as R changes from one
        // velocity to the next (8e9 units at 4e7 u/s beside 4e-5 u/s^2). One that runs
        // against the velocity beyond the threshold cannot be cruised, nor one outside the
        // interval, where the formula of R no longer holds (its square rounded to 0, say):
        // the phases for it would end elsewhere. The next velocities towards the end whose
        // residual runs the velocity's way can, where the root was rounded past it.
        const double towards = root < 0.0 ? hi : lo;
        double residual = calculation.calculateLengthOfResidualPath(root);
        const auto cruisable = [&] {
            return root >= std::min(lo, hi) && root <= std::max(lo, hi) &&
                   !(residual * root < 0.0 && std::fabs(residual) > errorThreshold_);
        };
        for (int step = 0; step < MaxStepsToACruisableRoot && !cruisable(); ++step) {
            root = std::nextafter(root, towards);
            residual = calculation.calculateLengthOfResidualPath(root);
        }
        if (cruisable()) {
            plan.velocity = root;
            plan.configuredVelocity = middle;
            plan.residual = residual;
            plan.errorThreshold = errorThreshold_;
            plan.iterations = 0;
            return true;
        }
    }
    return iterateToRoot(lo, residualLo, hi, residualHi, plan);
}

void PositioningOptimizationHybrid::findIterativelyAndSetOptimalCruisingParameters(double lo, double residualLo,
                                                                                   double hi, double residualHi)
{
    Plan plan;
    if (!iterateToRoot(lo, residualLo, hi, residualHi, plan)) {
        throw RefPosGeneratorPositioningNoRootForRemainingCruisingDistance(
            "Found no root for remaining cruising distance in the specified intervall");
    }
    optimalCruisingVelocity_ = plan.velocity;
    numberOfIterations_ = plan.iterations;
}

bool PositioningOptimizationHybrid::iterateToRoot(double lo, double residualLo, double hi, double residualHi,
                                                  Plan& plan)
{
    const double startResidualLo = residualLo;
    const double startResidualHi = residualHi;
    ResidualPathCalculationIf& calculation = residualPathCalculation_;
    // The formula of R does not change inside the interval.
    const double configuredVelocity = (lo + hi) * 0.5;
    calculation.setConfigurationWithVelocity(configuredVelocity);
    plan.configuredVelocity = configuredVelocity;
    const auto accept = [&](double v, double r, std::uint32_t iterations) {
        plan.velocity = v;
        plan.residual = r;
        plan.errorThreshold = errorThreshold_;
        plan.iterations = iterations;
        return true;
    };

    double f = lo;
    double residualF = residualLo;
    std::uint32_t iterations = 0;
    for (iterations = 1; iterations <= MaxNumberOfIterations; ++iterations) {
        const double m = (lo + hi) * 0.5;
        const double residualM = calculation.calculateLengthOfResidualPath(m);
        f = lo - (hi - lo) * residualLo / (residualHi - residualLo);
        residualF = calculation.calculateLengthOfResidualPath(f);

        if (std::fabs(residualM) > std::fabs(residualF)) {
            if (std::fabs(residualF) <= errorThreshold_) {
                return accept(f, residualF, iterations);
            }
            if (residualF < 0.0) {
                hi = f;
                residualHi = residualF;
                if (residualM >= 0.0) {
                    lo = m;
                    residualLo = residualM;
                }
            } else {
                lo = f;
                residualLo = residualF;
                if (residualM < 0.0) {
                    hi = m;
                    residualHi = residualM;
                }
            }
        } else {
            if (std::fabs(residualM) <= errorThreshold_) {
                // Make m the last evaluation again: f was evaluated after it.
                calculation.calculateLengthOfResidualPath(m);
                return accept(m, residualM, iterations);
            }
            if (residualM >= 0.0) {
                lo = m;
                residualLo = residualM;
                if (residualF < 0.0) {
                    hi = f;
                    residualHi = residualF;
                }
            } else {
                hi = m;
                residualHi = residualM;
                if (residualF >= 0.0) {
                    lo = f;
                    residualLo = residualF;
                }
            }
        }
    }
    iterations = MaxNumberOfIterations;
    const double mid = (lo + hi) * 0.5;
    const bool neighbours = mid == lo || mid == hi;
    // A plan cruises its residual where that runs its velocity's way; one whose residual
    // runs against it ends that far from its target. The raised threshold would drop the
    // residual of either, and a plan composed with it end up to that far off (it grows with
    // the residuals: 3 units where they span 3e13), so a plan that can cruise its residual
    // is composed with the threshold asked for, which keeps it.
    const double askedThreshold = errorThreshold_;
    const auto cruisable = [](double v, double r) { return r * v >= 0.0 && (v > DBL_EPSILON || v < -DBL_EPSILON); };
    const auto acceptCruising = [&](double v, double r) {
        errorThreshold_ = askedThreshold;
        calculation.calculateLengthOfResidualPath(v);
        return accept(v, r, iterations);
    };

    // The residuals cannot be told apart from zero any finer than their own rounding.
    const double raisedThreshold = PrecisionMultiple * DBL_EPSILON * std::fabs(startResidualLo - startResidualHi);
    errorThreshold_ = raisedThreshold;
    ZV_TRACE_DEBUG(JobCalculationTrace) << "PositioningOptimization:: MaximalPositioningError increased to "
                                        << errorThreshold_;
    const bool fWithinRounding = std::fabs(residualF) <= raisedThreshold;
    if (fWithinRounding && cruisable(f, residualF)) {
        return acceptCruising(f, residualF);
    }
    // Where R runs into the zero of a square root it is so steep that neighbouring
    // velocities leave residuals on both sides beyond that threshold: a root term
    // sqrt(r0 + r1 v) moves by sqrt(|r1| ulp(v)) from one velocity to the next, some
    // sqrt(DBL_EPSILON) of the distances involved. So it is where the cruising velocity
    // sets the length of a plateau at a tiny acceleration limit (8 units from one double to
    // the next at 1.9e4 u/s and 8e-9 u/s^2), and there even an f within that threshold may
    // leave a residual against its velocity far beyond the error threshold. Once the
    // bracket has closed in on the root as far as velocities resolve it, the end whose
    // residual runs the way its velocity does is a plan of its own: it cruises that
    // residual. Only where there is none is f taken as it is.
    const double resolution = std::sqrt(DBL_EPSILON) * std::fabs(startResidualLo - startResidualHi);
    const double ends[2][2] = {{lo, residualLo}, {hi, residualHi}};
    for (const auto& end : ends) {
        if (cruisable(end[0], end[1]) && (neighbours || std::fabs(end[1]) <= resolution)) {
            return acceptCruising(end[0], end[1]);
        }
    }
    if (fWithinRounding) {
        calculation.calculateLengthOfResidualPath(f);
        return accept(f, residualF, iterations);
    }
    return false;
}

void PositioningOptimizationHybrid::takePlan(const Plan& plan)
{
    // composeTrajectory works on the last evaluation.
    residualPathCalculation_.setConfigurationWithVelocity(plan.configuredVelocity);
    residualPathCalculation_.calculateLengthOfResidualPath(plan.velocity);
}

} // namespace RefValueChain
