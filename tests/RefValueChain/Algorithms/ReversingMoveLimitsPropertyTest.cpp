// Moves and velocity changes whose velocity crosses zero (a move to a target behind a
// moving axis, a move shorter than its stop, a velocity change to the other direction),
// with an acceleration limit A and a deceleration limit D drawn apart either way round:
// the acceleration stays within A wherever it points the way the axis moves (the speed
// rises, also from standstill) and within D wherever it points against it (the speed
// falls), through the zero crossing as anywhere else, jerk-limited as with jerk 0.
//
// What is checked, with LimitTolerance of the limit:
// - every acceleration handed out, against the limit of its direction;
// - the change of the velocity handed out from one cycle to the next (the mean
//   acceleration over the cycle): within the limit of its direction where the velocity
//   keeps its sign over the cycle, within the larger limit where it changes sign, plus
//   four units in the last place of the two velocities;
// - every instant of the planned profile, exactly, phase by phase (for the moves too long
//   to run here cycle by cycle);
// - the end on the target (or at the velocity reached), and that nothing is refused.
// A start acceleration against the motion that carries the velocity across zero beyond A
// (a0^2 - 2 J |v0| > A^2) cannot keep A: no jerk-limited profile passes zero at less than
// sqrt(a0^2 - 2 J |v0|). For such starts the limit while the speed rises is that value.
//
// That a reversal is also the fastest of its form that keeps both limits is checked
// against a search over the profiles of that form (ramps at full jerk and holds) that
// knows nothing of the planner's ranges and formulas. Where A = D the planner is the one
// it was: its set-points are compared with values recorded before.

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "Support/Exception.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/TestFileScope.hpp"

#include "../Trajectory/TrajectoryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::Random;

// ZV_REVERSING_SEED draws others; each test adds its own offset to it.
const std::uint64_t Seed = TestCommon::settingFromEnvironment("ZV_REVERSING_SEED", std::uint64_t{0x61C0FFEE});
constexpr double CycleTime = 0.001;
constexpr double LimitTolerance = 1e-9;
// Moves up to this many cycles hand out every set-point in the test; the profile of every
// move is checked exactly.
constexpr long long RunCycles = 3000;
constexpr double Infinity = std::numeric_limits<double>::infinity();

double ulp(double x) { return std::nextafter(std::fabs(x), Infinity) - std::fabs(x); }

// The acceleration limit that can be kept from a start: A, or where the start
// acceleration carries the velocity across zero beyond A, the acceleration it must pass
// zero with.
double keepableAccelerationLimit(double v0, double a0, double A, double J)
{
    if (J > 0.0 && v0 * a0 < 0.0) {
        const double atZero = a0 * a0 - 2.0 * J * std::fabs(v0);
        if (atZero > A * A) {
            return std::sqrt(atZero);
        }
    }
    return A;
}

// The set-points handed out one after the other, against the limits of their direction.
class SetPointWatch {
public:
    SetPointWatch(double A, double D, double v0) : A_(A), D_(D), previousVelocity_(v0) {}

    void take(double v, double a)
    {
        worst_ = std::max(worst_, std::fabs(a) / TrajectoryTest::directionalLimit(v, a, A_, D_));
        const double p = previousVelocity_;
        double limit = std::max(A_, D_);
        if (p * v >= 0.0) {
            // The velocity keeps its sign over the cycle: its speed rises or falls.
            limit = std::fabs(v) > std::fabs(p) ? A_ : D_;
        }
        const double rounding = 4.0 * (ulp(v) + ulp(p)) / CycleTime;
        worstStep_ = std::max(worstStep_, (std::fabs(v - p) / CycleTime - rounding) / limit);
        previousVelocity_ = v;
    }
    double worst() const { return std::max(worst_, worstStep_); }

private:
    double A_, D_;
    double previousVelocity_;
    double worst_ = 0.0;
    double worstStep_ = 0.0;
};

template <typename Trajectory>
double profileShare(const TrajectoryGeneralDescriptionIf& trajectory, double A, double D)
{
    return TrajectoryTest::worstShareOfDirectionalLimits(static_cast<const Trajectory&>(trajectory), A, D);
}

double profileShare(const TrajectoryGeneralDescriptionIf& trajectory, double J, double A, double D)
{
    return J > 0.0 ? profileShare<JerkControlledTrajectory>(trajectory, A, D)
                   : profileShare<AccelerationControlledTrajectory>(trajectory, A, D);
}

// Whether the velocity of the profile takes both signs, from its phases: within a phase
// the velocity is extreme where the acceleration passes zero.
bool crossesZero(const TrajectoryGeneralDescriptionIf& trajectory, double J)
{
    double v = trajectory.getInitialVelocity();
    double a = trajectory.getInitialAcceleration();
    double lowest = v, highest = v;
    const auto take = [&](double x) {
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
    };
    for (std::uint32_t i = 0; i < trajectory.getNumberOfPhases(); ++i) {
        const double d = trajectory.getDurationOfPhase(i);
        if (J > 0.0) {
            const double j = static_cast<const JerkControlledTrajectory&>(trajectory).getJerkOfPhase(i);
            if (j != 0.0 && -a / j > 0.0 && -a / j < d) {
                take(v - 0.5 * a * a / j);
            }
            v += (a + 0.5 * j * d) * d;
            a += j * d;
        } else {
            v += static_cast<const AccelerationControlledTrajectory&>(trajectory).getAccelerationOfPhase(i) * d;
        }
        take(v);
    }
    const double noise = 1e-9 * std::max(highest, -lowest);
    return lowest < -noise && highest > noise;
}

// ---------------------------------------------------------------------------------------
// Positioning

struct Move {
    double p0 = 0.0, v0 = 0.0, target = 0.0;
    double vMax = 0.0, A = 0.0, D = 0.0, J = 0.0;

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "p0=" << p0 << " v0=" << v0 << " target=" << target << " vMax=" << vMax << " A=" << A << " D=" << D
           << " J=" << J;
        return os.str();
    }
    PositioningParameters record() const
    {
        PositioningParameters parameters;
        parameters.setParameters(TargetPositionDescription(false, target, 0.0, 0.0),
                                 MotionAlgorithmMovementParameters(1, vMax, A, D, J), MovementDirection::Positive);
        return parameters;
    }
};

struct MoveResult {
    bool planned = false;
    bool ran = false;       // every set-point handed out was checked
    bool reverses = false;  // the velocity crosses zero
    double worst = 0.0;     // the largest share of its limit, profile and set-points
    long long cycles = 0;
};

MoveResult checkMove(const Move& m, long long runCycles)
{
    MoveResult result;
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(CycleTime);
    const PositioningParameters record = m.record();
    algorithm.setParameters(&record);
    try {
        algorithm.prepare(Physics::MovementValues(m.p0, m.v0, 0.0, 0.0, 0));
    } catch (const Util::Exception& e) {
        ADD_FAILURE() << "refused: " << e.what();
        return result;
    }
    result.planned = true;
    const TrajectoryGeneralDescriptionIf& profile = algorithm.getActiveTrajectory();
    result.worst = profileShare(profile, m.J, m.A, m.D);
    result.reverses = crossesZero(profile, m.J);
    EXPECT_EQ(profile.getEndPosition(), m.target);
    EXPECT_EQ(profile.getEndVelocity(), 0.0);

    const long long n = std::llround(algorithm.getTotalTime() / CycleTime);
    result.cycles = n;
    if (n > runCycles) {
        return result;
    }
    result.ran = true;
    SetPointWatch watch(m.A, m.D, m.v0);
    for (long long i = 1; i <= std::max(1LL, n); ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        watch.take(v.velocity, v.acceleration);
    }
    result.worst = std::max(result.worst, watch.worst());
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::AboveDefinitionRange);
    EXPECT_EQ(algorithm.getMovementValues().position, m.target);
    EXPECT_EQ(algorithm.getMovementValues().velocity, 0.0);
    EXPECT_EQ(algorithm.getMovementValues().acceleration, 0.0);
    return result;
}

// vMax 1 to 1000, A and D 100 to 1e5 each (so apart, either the larger), J 1e3 to 1e7 or
// (one in five) 0; a third start at rest, the others moving either way at 0.02 to 1 times
// vMax; absolute targets within +-2000, half of those of a moving start behind it; the
// end at rest.
Move drawMove(Random& r)
{
    Move m;
    m.vMax = r.logUniform(1.0, 1000.0);
    m.A = r.logUniform(100.0, 1e5);
    m.D = r.logUniform(100.0, 1e5);
    m.J = r.chance(0.2) ? 0.0 : r.logUniform(1e3, 1e7);
    m.v0 = r.chance(1.0 / 3.0) ? 0.0 : r.sign() * r.uniform(0.02, 1.0) * m.vMax;
    if (m.v0 != 0.0 && r.chance(0.5)) {
        m.target = (m.v0 > 0.0 ? -1.0 : 1.0) * r.uniform(0.0, 2000.0);
    } else {
        m.target = r.uniform(-2000.0, 2000.0);
    }
    return m;
}

TEST(ReversingMoveLimits, RandomMovesKeepAWhileTheSpeedRisesAndDWhileItFalls)
{
    constexpr int Moves = 12000;
    Random random(Seed);
    int reversing = 0, run = 0, breaking = 0, breakingReversing = 0;
    long long cycles = 0;
    double worst = 0.0;
    for (int i = 0; i < Moves; ++i) {
        const Move m = drawMove(random);
        const MoveResult result = checkMove(m, RunCycles);
        reversing += result.reverses ? 1 : 0;
        run += result.ran ? 1 : 0;
        cycles += result.ran ? result.cycles : 0;
        worst = std::max(worst, result.worst);
        if (result.worst > 1.0 + LimitTolerance) {
            ++breaking;
            breakingReversing += result.reverses ? 1 : 0;
            if (breaking <= 3) {
                ADD_FAILURE() << "move " << i << ": " << m.describe() << ": " << result.worst
                              << " times the limit of its direction";
            }
        }
    }
    std::printf("reversing moves: %d moves, %d of them crossing zero velocity, %d run cycle by cycle (%lld "
                "cycles); %d beyond the limit of their direction (%d crossing zero), largest share %.9f\n",
                Moves, reversing, run, cycles, breaking, breakingReversing, worst);
    EXPECT_EQ(breaking, 0);
    EXPECT_GT(reversing, Moves / 5); // the zero crossing is really exercised
    EXPECT_GT(run, Moves / 10);
}

// ---------------------------------------------------------------------------------------
// Velocity changes, set up as the move-velocity job sets them up

struct Change {
    double p0 = 0.0, v0 = 0.0, a0 = 0.0, vE = 0.0;
    double A = 0.0, D = 0.0, J = 0.0;

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "p0=" << p0 << " v0=" << v0 << " a0=" << a0 << " vE=" << vE << " A=" << A << " D=" << D << " J=" << J;
        return os.str();
    }
};

struct ChangeResult {
    double worst = 0.0; // share of the limits (A raised to what the start allows)
    long long cycles = 0;
    bool reverses = false;
};

ChangeResult checkChange(const Change& c)
{
    ChangeResult result;
    ChangeVelocityAlgorithm algorithm;
    algorithm.setCycleTime(CycleTime);
    const ChangeVelocityParameters record(c.vE, c.A, c.D, c.J, OperationMode::Position);
    algorithm.setParameters(&record);
    algorithm.calculatePositionThreshold();
    try {
        algorithm.prepare(Physics::MovementValues(c.p0, c.v0, c.a0, 0.0, 0));
    } catch (const Util::Exception& e) {
        ADD_FAILURE() << "refused: " << e.what();
        return result;
    }
    const double A = keepableAccelerationLimit(c.v0, c.a0, c.A, c.J);
    const TrajectoryGeneralDescriptionIf& profile = algorithm.getActiveTrajectory();
    result.worst = profileShare(profile, c.J, A, c.D);
    result.reverses = crossesZero(profile, c.J);
    // Through the profile and two cycles on at the velocity reached.
    const long long n = static_cast<long long>(std::ceil(profile.getEndTime() / CycleTime)) + 2;
    result.cycles = n;
    SetPointWatch watch(A, c.D, c.v0);
    for (long long i = 1; i <= n; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        watch.take(v.velocity, v.acceleration);
    }
    result.worst = std::max(result.worst, watch.worst());
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    EXPECT_EQ(algorithm.getMovementValues().velocity, c.vE);
    EXPECT_EQ(algorithm.getMovementValues().acceleration, 0.0);
    return result;
}

// Limits as for the moves; v0 at rest (a third) or moving either way, vE either way (one
// in ten 0), at 0.02 to 1 times vMax; a quarter of the jerk-limited changes take over an
// acceleration within the limits of its direction (from standstill within A either way)
// that carries the velocity by at most vMax.
Change drawChange(Random& r)
{
    Change c;
    const double vMax = r.logUniform(1.0, 1000.0);
    c.A = r.logUniform(100.0, 1e5);
    c.D = r.logUniform(100.0, 1e5);
    c.J = r.chance(0.2) ? 0.0 : r.logUniform(1e3, 1e7);
    c.v0 = r.chance(1.0 / 3.0) ? 0.0 : r.sign() * r.uniform(0.02, 1.0) * vMax;
    c.vE = r.chance(0.1) ? 0.0 : r.sign() * r.uniform(0.02, 1.0) * vMax;
    c.p0 = r.uniform(-2000.0, 2000.0);
    if (c.J > 0.0 && r.chance(0.25)) {
        // Ramped away as fast as the jerk allows, it carries the velocity by at most vMax.
        const double reach = std::sqrt(2.0 * c.J * vMax);
        const double speedingUp = std::min(c.A, reach), slowingDown = std::min(c.D, reach);
        c.a0 = c.v0 == 0.0 ? r.uniform(-speedingUp, speedingUp)
                           : (c.v0 > 0.0 ? 1.0 : -1.0) * r.uniform(-slowingDown, speedingUp);
    }
    return c;
}

TEST(ReversingMoveLimits, RandomVelocityChangesKeepAWhileTheSpeedRisesAndDWhileItFalls)
{
    constexpr int Changes = 24000;
    Random random(Seed + 1);
    int reversing = 0, unavoidable = 0, breaking = 0;
    int breakingBySignChange = 0, breakingFromStandstill = 0, breakingOther = 0;
    long long cycles = 0;
    double worst = 0.0;
    for (int i = 0; i < Changes; ++i) {
        const Change c = drawChange(random);
        const ChangeResult result = checkChange(c);
        reversing += result.reverses ? 1 : 0;
        unavoidable += keepableAccelerationLimit(c.v0, c.a0, c.A, c.J) > c.A ? 1 : 0;
        cycles += result.cycles;
        worst = std::max(worst, result.worst);
        if (result.worst > 1.0 + LimitTolerance) {
            ++breaking;
            if (c.v0 * c.vE < 0.0) {
                ++breakingBySignChange;
            } else if (c.v0 == 0.0 && c.a0 != 0.0) {
                ++breakingFromStandstill;
            } else {
                ++breakingOther;
            }
            if (breaking <= 3) {
                ADD_FAILURE() << "change " << i << ": " << c.describe() << ": " << result.worst
                              << " times the limit of its direction";
            }
        }
    }
    std::printf("reversing velocity changes: %d changes over %lld cycles, %d of them crossing zero velocity, %d "
                "starting with an acceleration that must pass zero beyond A; %d beyond the limit of their direction "
                "(%d from v0 to vE of the other sign, %d from standstill with an acceleration, %d others), largest "
                "share %.9f\n",
                Changes, cycles, reversing, unavoidable, breaking, breakingBySignChange, breakingFromStandstill,
                breakingOther, worst);
    EXPECT_EQ(breaking, 0);
    EXPECT_GT(reversing, Changes / 5);
    EXPECT_GT(unavoidable, 0);
}

// ---------------------------------------------------------------------------------------
// The rows once found beyond A while the speed rose

TEST(ReversingMoveLimits, TheRowsOnceFoundBeyondTheAccelerationLimitKeepBothLimits)
{
    // Once: 1.9 A, 9 A and 280 A while speeding up after the zero crossing; and a velocity
    // change whose cycle 11 handed out 18930 at +18.71 with A = 154 (123 A).
    struct Row {
        const char* what;
        bool positioning;
        double p0, v0, targetOrVe, vMax, A, D, J;
    };
    const Row rows[] = {
        {"move behind, A < D", true, 0.0, -50.0, 10.0, 100.0, 100.0, 200.0, 1e4},
        {"move behind, D 10 A", true, 0.0, -50.0, 10.0, 100.0, 100.0, 1000.0, 1e5},
        {"move shorter than its stop", true, 0.0, -170.93068839771507, 0.0049291160997679507, 202.8999001450683,
         120.47544422001499, 52781.611843386338, 5820154.1848375024},
        {"velocity change to the other direction", false, -260.11837938568181, -208.9266997762586,
         152.6349233321497, 0.0, 154.01663119039992, 24939.18130416999, 7046005.4622157617},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        double worst = 0.0;
        if (row.positioning) {
            Move m;
            m.p0 = row.p0;
            m.v0 = row.v0;
            m.target = row.targetOrVe;
            m.vMax = row.vMax;
            m.A = row.A;
            m.D = row.D;
            m.J = row.J;
            const MoveResult result = checkMove(m, 1000000);
            EXPECT_TRUE(result.ran);
            EXPECT_TRUE(result.reverses);
            worst = result.worst;
        } else {
            Change c;
            c.p0 = row.p0;
            c.v0 = row.v0;
            c.vE = row.targetOrVe;
            c.A = row.A;
            c.D = row.D;
            c.J = row.J;
            const ChangeResult result = checkChange(c);
            EXPECT_TRUE(result.reverses);
            worst = result.worst;
        }
        EXPECT_LE(worst, 1.0 + LimitTolerance) << "times the limit of its direction";
    }
}

// ---------------------------------------------------------------------------------------
// A start that cannot keep A

TEST(ReversingMoveLimits, AStartAccelerationThatMustPassZeroBeyondARampsTowardsAAtOnce)
{
    // Moving forward at 2 while decelerating with 900 (D = 1000, A = 100, J = 1e5): with
    // the fastest ramp the velocity still passes zero at sqrt(900^2 - 2 J 2) = 670, beyond
    // A. The plan ramps the acceleration towards -A from the first instant, through the
    // crossing, whatever it goes on to; then it keeps both limits. (Ramped at J all the
    // way, it would carry the velocity to 2 - 900^2 / (2 J) = -2.05: where that is beyond
    // the velocity changed to and the start speed, it is ramped to 0 more steeply, just as
    // the velocity reaches -2.)
    const double v0 = 2.0, a0 = -900.0, A = 100.0, D = 1000.0, J = 1e5;
    const double atZero = std::sqrt(a0 * a0 - 2.0 * J * v0);
    for (const double vE : {5.0, 0.0, -0.5, -40.0}) {
        SCOPED_TRACE(vE);
        Change c;
        c.v0 = v0;
        c.a0 = a0;
        c.vE = vE;
        c.A = A;
        c.D = D;
        c.J = J;
        EXPECT_EQ(keepableAccelerationLimit(v0, a0, A, J), atZero);
        EXPECT_LE(checkChange(c).worst, 1.0 + LimitTolerance);

        ChangeVelocityAlgorithm algorithm;
        const ChangeVelocityParameters record(vE, A, D, J, OperationMode::Position);
        algorithm.setParameters(&record);
        algorithm.prepare(Physics::MovementValues(0.0, v0, a0, 0.0, 0));
        const auto& profile = static_cast<const JerkControlledTrajectory&>(algorithm.getActiveTrajectory());
        ASSERT_GE(profile.getNumberOfPhases(), 1u);
        EXPECT_EQ(profile.getJerkOfPhase(0), std::fabs(vE) < 2.05 ? a0 * a0 / (2.0 * (v0 + 2.0)) : J);
        EXPECT_GE(profile.getDurationOfPhase(0), (a0 + A) / -J * (1.0 - 1e-12));
        // From the end of that ramp on, A holds while the speed rises.
        double p = 0.0, v = 0.0, a = 0.0;
        JerkControlledTrajectory rest = profile;
        rest.getMovementState(rest.getDurationOfPhase(0), p, v, a);
        JerkControlledTrajectory after;
        after.setInitialPositions(p, v, a);
        for (std::uint32_t i = 1; i < profile.getNumberOfPhases(); ++i) {
            after.addJerkPhase(profile.getDurationOfPhase(i), profile.getJerkOfPhase(i));
        }
        EXPECT_LE(TrajectoryTest::worstShareOfDirectionalLimits(after, A, D), 1.0 + LimitTolerance);
    }
}

// ---------------------------------------------------------------------------------------
// The fastest of its form

// The least of f over [lo, hi]: a grid, then ever narrower grids around the best point.
double least(double lo, double hi, const std::function<double(double)>& f)
{
    constexpr int Grid = 24;
    constexpr int Rounds = 24;
    double best = Infinity, at = lo;
    for (int i = 0; i <= Grid; ++i) {
        const double x = lo + (hi - lo) * i / Grid;
        const double y = f(x);
        if (y < best) {
            best = y;
            at = x;
        }
    }
    if (best == Infinity) {
        return best;
    }
    double width = (hi - lo) / Grid;
    for (int round = 0; round < Rounds; ++round) {
        const double l = std::max(lo, at - width), h = std::min(hi, at + width);
        for (int i = 0; i <= 8; ++i) {
            const double x = l + (h - l) * i / 8;
            const double y = f(x);
            if (y < best) {
                best = y;
                at = x;
            }
        }
        width *= 0.4;
    }
    return best;
}

// The fastest reversal from (V0 > 0, a0) to v < 0 among the profiles of ramps at full
// jerk and holds: up to the zero crossing a ramp to an acceleration m, a hold there and a
// ramp to the acceleration ac at the crossing; after it a ramp to q, a hold there and a
// ramp to 0. The parts are searched for every ac, m and q apart, and each candidate is
// held to the limits by the exact phase check: nothing here knows the planner's ranges.
class ReversalSearch {
public:
    ReversalSearch(double V0, double a0, double v, double A, double D, double J)
        : V0_(V0), a0_(a0), v_(v), A_(A), D_(D), J_(J)
    {
    }

    double fastest() const
    {
        const double lowest = -std::min(A_, D_);
        double best = least(lowest, 0.0, [&](double ac) { return through(ac); });
        // The crossings a single ramp reaches: from the start down, from the start up,
        // and into the end.
        const double singles[] = {-std::sqrt(a0_ * a0_ + 2.0 * J_ * V0_),
                                  a0_ * a0_ >= 2.0 * J_ * V0_ ? -std::sqrt(a0_ * a0_ - 2.0 * J_ * V0_) : 1.0,
                                  -std::sqrt(-2.0 * J_ * v_)};
        for (const double ac : singles) {
            if (ac <= 0.0 && ac >= lowest) {
                best = std::min(best, through(ac));
            }
        }
        return best;
    }

private:
    // The velocity a ramp of the acceleration from x to y at full jerk adds.
    double ramp(double x, double y) const { return (y * y - x * x) / (2.0 * (y >= x ? J_ : -J_)); }

    double through(double ac) const { return part(V0_, a0_, 0.0, ac) + part(0.0, ac, v_, 0.0); }

    // The duration of ramp (as to m), hold h, ramp (m to ae) from velocity vs, where it
    // keeps the limits and ends at ve; infinite otherwise.
    double run(double vs, double as, double m, double h, double ae, double ve) const
    {
        if (!(h >= 0.0)) {
            return Infinity;
        }
        const double d[3] = {std::fabs(m - as) / J_, h, std::fabs(ae - m) / J_};
        const double j[3] = {m >= as ? J_ : -J_, 0.0, ae >= m ? J_ : -J_};
        double v = vs, a = as, worst = 0.0;
        for (int i = 0; i < 3; ++i) {
            worst = std::max(worst, TrajectoryTest::worstShareOfDirectionalLimitsInPhase(v, a, j[i], d[i], A_, D_));
            v += (a + 0.5 * j[i] * d[i]) * d[i];
            a += j[i] * d[i];
        }
        if (worst > 1.0 + 1e-10 || std::fabs(v - ve) > 1e-9 * std::max({1.0, std::fabs(vs), std::fabs(ve)})) {
            return Infinity;
        }
        return d[0] + d[1] + d[2];
    }

    // The fastest change from (vs, as) to (ve, ae) that keeps the limits.
    double part(double vs, double as, double ve, double ae) const
    {
        const double dv = ve - vs;
        const bool forward = vs + ve > 0.0;
        const auto held = [&](double m) {
            return m == 0.0 ? Infinity : run(vs, as, m, (dv - ramp(as, m) - ramp(m, ae)) / m, ae, ve);
        };
        // Held accelerations of either sign, each within the limit of its direction.
        double best = std::min(least(forward ? -D_ : -A_, -1e-300, held), least(1e-300, forward ? A_ : D_, held));
        // Without a hold: the turning acceleration that makes the change alone.
        const double down = (as * as + ae * ae - 2.0 * J_ * dv) / 2.0;
        const double up = (as * as + ae * ae + 2.0 * J_ * dv) / 2.0;
        if (down >= 0.0 && -std::sqrt(down) <= std::min(as, ae)) {
            best = std::min(best, run(vs, as, -std::sqrt(down), 0.0, ae, ve));
        }
        if (up >= 0.0 && std::sqrt(up) >= std::max(as, ae)) {
            best = std::min(best, run(vs, as, std::sqrt(up), 0.0, ae, ve));
        }
        return std::min(best, run(vs, as, as, 0.0, ae, ve)); // a single ramp
    }

    double V0_, a0_, v_, A_, D_, J_;
};

// The search against a reversal worked out by hand: with limits out of reach, -J down to a
// trough and +J back.
TEST(ReversingMoveLimits, TheSearchFindsTheTextbookReversal)
{
    // From (V0, 0) to -V0 with A = D large: -J down to w and +J back, w = sqrt(2 J V0),
    // the velocity changing by 2 V0 in 2 w / J.
    const double V0 = 2.0, J = 1000.0, A = 1000.0;
    const double w = std::sqrt(2.0 * J * V0);
    EXPECT_NEAR(ReversalSearch(V0, 0.0, -V0, A, A, J).fastest(), 2.0 * w / J, 1e-12);
}

TEST(ReversingMoveLimits, AReversalIsTheFastestOfItsFormThatKeepsBothLimits)
{
    // Velocity changes to the other direction, A and D apart either way round, a third of
    // them taking over an acceleration from which both limits can be kept. The plan keeps
    // the limits (the other tests) and no profile the search finds is faster; the search
    // converges to within 1e-8 of the plan, so a plan faster than that would break a limit.
    constexpr int Cases = 40;
    Random r(Seed + 2);
    double slowest = -Infinity, fastest = Infinity;
    for (int i = 0; i < Cases; ++i) {
        const double A = r.logUniform(100.0, 1e5), D = r.logUniform(100.0, 1e5), J = r.logUniform(1e3, 1e7);
        const double vMax = r.logUniform(1.0, 1000.0);
        const double s = r.sign();
        const double V0 = r.uniform(0.02, 1.0) * vMax, vE = -r.uniform(0.02, 1.0) * vMax;
        const double a0 = r.chance(1.0 / 3.0) ? r.uniform(-std::min(D, std::sqrt(A * A + 2.0 * J * V0)), A) : 0.0;
        std::ostringstream text;
        text.precision(17);
        text << "V0=" << s * V0 << " a0=" << s * a0 << " vE=" << s * vE << " A=" << A << " D=" << D << " J=" << J;
        SCOPED_TRACE(text.str());

        ChangeVelocityAlgorithm algorithm;
        const ChangeVelocityParameters record(s * vE, A, D, J, OperationMode::Position);
        algorithm.setParameters(&record);
        algorithm.prepare(Physics::MovementValues(0.0, s * V0, s * a0, 0.0, 0));
        const double planned = algorithm.getActiveTrajectory().getEndTime();
        const double searched = ReversalSearch(V0, a0, vE, A, D, J).fastest();
        ASSERT_LT(searched, Infinity);
        const double relative = (planned - searched) / searched;
        slowest = std::max(slowest, relative);
        fastest = std::min(fastest, relative);
        EXPECT_LE(relative, 1e-8) << "the search found a faster profile that keeps the limits";
        EXPECT_GE(relative, -1e-8) << "faster than any profile of its form that keeps the limits";
    }
    std::printf("reversals against the search: the plans last %.3g to %.3g (relative) longer than the fastest the "
                "search finds\n",
                fastest, slowest);
}

TEST(ReversingMoveLimits, AMoveBehindReversesAsFastAsAVelocityChangeOfItsFormCan)
{
    // The part of a reversing move up to its cruising velocity (or its peak) is a velocity
    // change to it: it lasts what the search finds for that change.
    std::vector<Move> moves;
    Move m;
    m.v0 = -50.0, m.target = 10.0, m.vMax = 100.0, m.A = 100.0, m.D = 200.0, m.J = 1e4;
    moves.push_back(m);
    m.D = 1000.0, m.J = 1e5;
    moves.push_back(m);
    m.v0 = -170.93068839771507, m.target = 0.0049291160997679507, m.vMax = 202.8999001450683;
    m.A = 120.47544422001499, m.D = 52781.611843386338, m.J = 5820154.1848375024;
    moves.push_back(m);
    m.v0 = 300.0, m.target = -100.0, m.vMax = 400.0, m.A = 3000.0, m.D = 800.0, m.J = 2e5;
    moves.push_back(m);
    for (const Move& move : moves) {
        SCOPED_TRACE(move.describe());
        PositioningAlgorithm algorithm;
        algorithm.setCycleTime(CycleTime);
        const PositioningParameters record = move.record();
        algorithm.setParameters(&record);
        algorithm.prepare(Physics::MovementValues(0.0, move.v0, 0.0, 0.0, 0));
        const auto& profile = static_cast<const JerkControlledTrajectory&>(algorithm.getActiveTrajectory());
        // The composing part ends at the first boundary without acceleration.
        double t = 0.0, p = 0.0, v = 0.0, a = 0.0;
        JerkControlledTrajectory copy = profile;
        std::uint32_t i = 0;
        for (; i < profile.getNumberOfPhases(); ++i) {
            t += profile.getDurationOfPhase(i);
            copy.getMovementState(t, p, v, a);
            if (std::fabs(a) <= 1e-9 * std::max(move.A, move.D)) {
                break;
            }
        }
        ASSERT_LT(i, profile.getNumberOfPhases());
        ASSERT_LT(move.v0 * v, 0.0) << "the move reverses";
        const double s = move.v0 > 0.0 ? 1.0 : -1.0;
        const double searched = ReversalSearch(s * move.v0, 0.0, s * v, move.A, move.D, move.J).fastest();
        EXPECT_NEAR(t, searched, 1e-8 * searched);
    }
}

// ---------------------------------------------------------------------------------------
// A = D as before

TEST(ReversingMoveLimits, WithEqualLimitsMovesAndVelocityChangesHandOutTheSetPointsTheyDidBefore)
{
    // Recorded before the zero crossing learnt to keep A apart from D: reversals,
    // overshoots, starts with an acceleration (one beyond the limits), jerk 0; the total
    // time and the set-points of five cycles (first, quarters, last).
    struct SetPoint {
        long long cycle;
        double p, v, a;
    };
    struct Row {
        bool positioning;
        double p0, v0, a0, targetOrVe, vMax, A, J;
        double totalTime;
        SetPoint points[5];
    };
    const Row rows[] = {
        {true, 0, -50, 0, 10, 100, 100, 10000, 1.464,
        {{1, -0.049998333333333339, -49.994999999999997, 10},
         {366, -11.783533333333333, -13.899999999999999, 100},
         {732, -10.173133333333332, 22.700000000000003, 100},
         {1098, 3.4838360565124504, 36.099161421871941, -100},
         {1464, 10, 0, 0}}},
        {true, 0, -170.93068839771507, 0, 0.0049291160997679507, 202.8999001450683, 120.47544422001499,
         5820154.1848375024, 3.4260000000000002,
        {{1, -0.1708716889748631, -170.81145985625733, 120.47544422001498},
         {856, -102.17938906060667, -67.804955048144535, 120.47544422001498},
         {1713, -116.04670077089364, 35.442500648408327, 120.47544422001498},
         {2569, -44.169988411368521, 103.16969334300713, -120.47544422001498},
         {3426, 0.0049291160997679507, 0, 0}}},
        {true, 0, 300, 0, 20, 400, 2000, 50000, 0.32700000000000001,
        {{1, 0.29999166666666666, 299.97500000000002, -50},
         {81, 20.445666666666668, 178, -2000},
         {163, 28.317666666666668, 14, -2000},
         {245, 23.596358178380246, -95.222723788300726, 340.45457575444527},
         {327, 20, 0, 0}}},
        {true, 0, 0, 0, -150, 80, 500, 20000, 2.0600000000000001,
        {{1, -3.3333333333333333e-06, -0.01, -20},
         {515, -33.800000000000004, -80, 0},
         {1030, -75, -80, 0},
         {1545, -116.19999999999999, -80, 0},
         {2060, -150, 0, 0}}},
        {true, 0, 120, -900, -40, 150, 700, 30000, 0.73199999999999998,
        {{1, 0.11955500000000001, 119.11499999999999, -870},
         {183, 10.118331481481482, -8.7666666666666657, -700},
         {366, -3.2071185185185165, -136.86666666666667, -700},
         {549, -29.82671769130291, -119.24916666666661, 700},
         {732, -40, 0, 0}}},
        {true, 0, 80, 0, -30, 100, 300, 0, 1.0069999999999999,
        {{1, 0.07984999999999999, 79.700000000000003, -300},
         {251, 10.629850000000001, 4.7000000000000028, -300},
         {503, 2.2886499999999987, -70.900000000000006, -300},
         {755, -20.499583333333337, -75.499999999999972, 300},
         {1007, -30, 0, 0}}},
        {false, -260.11837938568181, -208.9266997762586, 0, 152.6349233321497, 0, 154.01663119039992,
         7046005.4622157617, 2.3475710831981935,
        {{1, -260.3272307481804, -208.77436644795594, 154.01663119039992},
         {587, -356.22466194455336, -118.52062057038152, 154.01663119039992},
         {1174, -399.26158792304432, -28.112858061619676, 154.01663119039992},
         {1761, -389.22915730889667, 62.29490444713511, 154.01663119039992},
         {2349, -325.97475008023656, 152.6349233321497, 0}}},
        {false, 10, 50, -400, -30, 0, 300, 20000, 0.27333333333333332,
        {{1, 10.049803333333333, 49.609999999999999, -380},
         {68, 12.689816666666669, 29.349999999999987, -300},
         {137, 14.000816666666669, 8.6499999999999702, -300},
         {206, 13.883516666666665, -12.050000000000047, -300},
         {275, 12.353333333333357, -30, 0}}},
        {false, -5, 5, -600, 20, 0, 300, 10000, 0.19999999999999998,
        {{1, -4.9952983333333334, 4.4050000000000002, -590},
         {50, -5.291666666666667, -12.5, -99.999999999999602},
         {100, -5.835, -5.4999999999999769, 300},
         {150, -5.7349999999999985, 9.500000000000032, 300},
         {201, -4.9100000000000144, 20, 0}}},
        {false, 0, 0, 200, -40, 0, 250, 5000, 0.26600000000000001,
        {{1, 9.9166666666666674e-05, 0.19750000000000001, 195},
         {66, 0.19602000000000011, 2.3099999999999943, -130.00000000000023},
         {133, -0.12537500000000121, -13.000000000000023, -250},
         {200, -1.557500000000005, -29.750000000000039, -250},
         {267, -4.001333333333303, -40, 0}}},
        {false, 3, -40, 0, 25, 0, 800, 0, 0.081250000000000003,
        {{1, 2.9603999999999999, -39.200000000000003, 800},
         {20, 2.3599999999999999, -23.999999999999993, 800},
         {41, 2.0324, -7.1999999999999744, 800},
         {62, 2.0576000000000003, 9.6000000000000369, 800},
         {83, 2.4343749999998652, 25, 0}}}
    };
    for (const Row& row : rows) {
        std::ostringstream text;
        text.precision(17);
        text << (row.positioning ? "move" : "velocity change") << " v0=" << row.v0 << " a0=" << row.a0
             << " to " << row.targetOrVe << " A=D=" << row.A << " J=" << row.J;
        SCOPED_TRACE(text.str());
        const auto expectSame = [&](long long cycle, const Physics::MovementValues& v) {
            for (const SetPoint& point : row.points) {
                if (point.cycle == cycle) {
                    const double scale = std::max({1.0, std::fabs(row.v0), std::fabs(row.targetOrVe)});
                    EXPECT_NEAR(v.position, point.p, 1e-9 * std::max(scale, std::fabs(point.p))) << "cycle " << cycle;
                    EXPECT_NEAR(v.velocity, point.v, 1e-9 * scale) << "cycle " << cycle;
                    EXPECT_NEAR(v.acceleration, point.a, 1e-9 * row.A) << "cycle " << cycle;
                }
            }
        };
        const long long last = row.points[4].cycle;
        if (row.positioning) {
            PositioningAlgorithm algorithm;
            algorithm.setCycleTime(CycleTime);
            PositioningParameters record;
            record.setParameters(TargetPositionDescription(false, row.targetOrVe, 0.0, 0.0),
                                 MotionAlgorithmMovementParameters(1, row.vMax, row.A, row.A, row.J),
                                 MovementDirection::Positive);
            algorithm.setParameters(&record);
            algorithm.prepare(Physics::MovementValues(row.p0, row.v0, row.a0, 0.0, 0));
            EXPECT_NEAR(algorithm.getTotalTime(), row.totalTime, 1e-12);
            for (long long k = 1; k <= last; ++k) {
                algorithm.calculateMovement(static_cast<unsigned>(k));
                expectSame(k, algorithm.getMovementValues());
            }
        } else {
            ChangeVelocityAlgorithm algorithm;
            algorithm.setCycleTime(CycleTime);
            const ChangeVelocityParameters record(row.targetOrVe, row.A, row.A, row.J, OperationMode::Position);
            algorithm.setParameters(&record);
            algorithm.calculatePositionThreshold();
            algorithm.prepare(Physics::MovementValues(row.p0, row.v0, row.a0, 0.0, 0));
            EXPECT_NEAR(algorithm.getActiveTrajectory().getEndTime(), row.totalTime, 1e-12);
            for (long long k = 1; k <= last; ++k) {
                algorithm.calculateMovement(static_cast<unsigned>(k));
                expectSame(k, algorithm.getMovementValues());
            }
        }
    }
}

} // namespace
