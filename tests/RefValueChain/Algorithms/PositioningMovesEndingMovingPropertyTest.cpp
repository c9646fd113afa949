// Moves that end moving, as blending plans them (a positioning job to an absolute target
// with an end velocity and end acceleration 0), checked against figures worked out here
// without the planners: every move is planned, as fast as a profile of the planners' form
// allows, along phases that really end on the target with the end velocity, within the
// limits.
//
// The form of the profiles: the fastest change from the start state (v0, a0) to a
// cruising velocity v with acceleration 0, a cruise at v, the fastest change from (v, 0)
// to (vE, 0); for A = D each change is the time-optimal one, so its duration and distance
// have short closed forms (below). The fastest profile of that form is searched by brute
// force over v: a grid over [-vMax, vMax] with the velocities where the changes change
// shape, every sign change of the cruising distance left R(v) narrowed down to adjacent
// doubles, and every velocity at which R is zero or has the sign of v (a cruise of R/v).
// Where the changes change shape (the planners' candidate velocities) a residual against v
// is left as well where it is so small that the planners take it for none: within their
// error threshold (in the move's own units) and half a millionth of the move's way, so that
// no move loses itself to the threshold.
//
// Independent lower bounds besides: no move is faster than the direct change from (v0, a0)
// to vE, nor than its distance at the highest speed it may reach.

#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/TestFileScope.hpp"

#include "../Trajectory/TrajectoryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::Random;

// The cycle times the moves are planned at: a way far below a unit is planned in smaller
// units depending on what a cycle covers at the limits.
constexpr double CycleTimes[] = {250e-6, 0.001, 0.002};

struct Move {
    double p0 = 0.0, v0 = 0.0, a0 = 0.0;
    double target = 0.0, vE = 0.0;
    double vMax = 0.0, A = 0.0, J = 0.0;

    // What the algorithm plans over: the absolute target less the start.
    double distance() const { return target - p0; }
    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "start=" << p0 << " v0=" << v0 << " a0=" << a0 << " target=" << target << " vE=" << vE
           << " vMax=" << vMax << " A=" << A << " J=" << J;
        return os.str();
    }
};

// The fastest change from (u, a) to (w, 0) with |acceleration| <= L and |jerk| <= J
// (J = 0: the acceleration may jump), a within the limit: its duration and distance.
struct Change {
    double duration = 0.0;
    double distance = 0.0;
};

Change fastestChange(double u, double a, double w, double L, double J)
{
    if (J == 0.0) {
        const double T = std::fabs(w - u) / L;
        return {T, 0.5 * (u + w) * T};
    }
    // Ramping a to 0 straight away ends here; beyond it the change speeds up, below it
    // slows down, in the frame of s.
    const double natural = u + a * std::fabs(a) / (2.0 * J);
    const double s = w >= natural ? 1.0 : -1.0;
    const double as = s * a;
    const double gain = s * (w - u);
    double peak = std::sqrt(std::max(0.0, J * gain + 0.5 * as * as));
    double hold = 0.0;
    if (peak > L) {
        peak = L;
        hold = (gain - (2.0 * L * L - as * as) / (2.0 * J)) / L;
    }
    const double durations[3] = {(peak - as) / J, hold, peak / J};
    const double jerks[3] = {s * J, 0.0, -s * J};
    Change c;
    double v = u;
    double acc = a;
    for (int i = 0; i < 3; ++i) {
        const double t = std::max(0.0, durations[i]);
        const double j = jerks[i];
        c.distance += v * t + acc * t * t / 2.0 + j * t * t * t / 6.0;
        v += acc * t + j * t * t / 2.0;
        acc += j * t;
        c.duration += t;
    }
    return c;
}

// The residual the planners take for zero, in position units.
constexpr double ErrorThreshold = PositioningAlgorithm::DefaultErrorThreshold;

// The largest residual a profile of the move may leave: the error threshold, and no more
// than half a millionth of the move's way (its distance, or that of the change of its start
// or end speed, with what the start acceleration carries it to, where that is longer).
double residualLeft(const Move& m)
{
    const double a0 = m.J > 0.0 ? m.a0 : 0.0;
    const double speed = std::max(std::fabs(m.v0) + (m.J > 0.0 ? a0 * a0 / (2.0 * m.J) : 0.0), std::fabs(m.vE));
    const double way = std::max(std::fabs(m.distance()), speed * (speed / (2.0 * m.A)));
    return std::min(ErrorThreshold, 0.5e-6 * way);
}

// The profile of the form above that cruises at v: its cruising distance R and its
// duration, which is not a number where the profile cannot cruise at v (R against v, beyond
// what is left where the changes change shape).
struct Profile {
    double residual = 0.0;
    double duration = 0.0;
};

Profile profileAt(const Move& m, double v, bool whereTheChangesChangeShape)
{
    const double A = m.A;
    const Change up = fastestChange(m.v0, m.J > 0.0 ? m.a0 : 0.0, v, A, m.J);
    const Change down = fastestChange(v, 0.0, m.vE, A, m.J);
    Profile p;
    p.residual = m.distance() - up.distance - down.distance;
    p.duration = up.duration + down.duration;
    if (p.residual == 0.0 || (whereTheChangesChangeShape && std::fabs(p.residual) <= residualLeft(m))) {
        return p;
    }
    if ((v > 0.0 && p.residual > 0.0) || (v < 0.0 && p.residual < 0.0)) {
        p.duration += p.residual / v;
        return p;
    }
    p.duration = std::numeric_limits<double>::quiet_NaN();
    return p;
}

// The shortest profile of the form above, searched by brute force: its duration and its
// cruising velocity.
struct Fastest {
    double duration = std::numeric_limits<double>::infinity();
    double velocity = 0.0;
};

Fastest fastestOfTheForm(const Move& m)
{
    std::vector<double> velocities;
    constexpr int Grid = 240;
    for (int i = 0; i <= Grid; ++i) {
        velocities.push_back(m.vMax * (2.0 * i / Grid - 1.0));
    }
    const double natural = m.J > 0.0 ? m.v0 + m.a0 * std::fabs(m.a0) / (2.0 * m.J) : m.v0;
    const double shapeChange = m.J > 0.0 ? m.A * m.A / m.J : 0.0;
    std::vector<double> shapeChanges = {-m.vMax, m.vMax};
    for (const double key : {m.v0, natural, m.vE, 0.0, -m.v0, -m.vE}) {
        for (const double offset : {0.0, shapeChange, -shapeChange}) {
            shapeChanges.push_back(std::clamp(key + offset, -m.vMax, m.vMax));
            for (const double near : {0.0, 1e-12, 1e-9, 1e-6, 1e-3}) {
                velocities.push_back(key + offset + near * m.vMax);
                velocities.push_back(key + offset - near * m.vMax);
            }
        }
    }
    for (double& v : velocities) {
        v = std::clamp(v, -m.vMax, m.vMax);
    }
    std::sort(velocities.begin(), velocities.end());
    velocities.erase(std::unique(velocities.begin(), velocities.end()), velocities.end());

    Fastest fastest;
    const auto consider = [&](double v, bool whereTheChangesChangeShape = false) {
        const Profile p = profileAt(m, v, whereTheChangesChangeShape);
        if (p.duration < fastest.duration) {
            fastest.duration = p.duration;
            fastest.velocity = v;
        }
        return p.residual;
    };
    for (const double v : shapeChanges) {
        consider(v, true);
    }
    double previousV = velocities.front();
    double previousR = consider(previousV);
    for (std::size_t i = 1; i < velocities.size(); ++i) {
        const double v = velocities[i];
        const double r = consider(v);
        if ((previousR < 0.0) != (r < 0.0)) {
            // Narrowed down to adjacent doubles: at least one end is a profile.
            double lo = previousV, hi = v, rLo = previousR;
            for (int k = 0; k < 200; ++k) {
                const double mid = 0.5 * (lo + hi);
                if (mid <= lo || mid >= hi) {
                    break;
                }
                const double rMid = consider(mid);
                if ((rMid < 0.0) == (rLo < 0.0)) {
                    lo = mid;
                    rLo = rMid;
                } else {
                    hi = mid;
                }
            }
            consider(lo);
            consider(hi);
        }
        previousV = v;
        previousR = r;
    }
    return fastest;
}

// The planned phases integrated in closed form phase by phase from (0, v0, a0): where they
// end, how fast and how hard they go, and the lowest velocity in the direction s.
struct Walk {
    double position = 0.0, velocity = 0.0, acceleration = 0.0;
    double duration = 0.0;
    double pathLength = 0.0;
    double highestSpeed = 0.0;
    double highestAcceleration = 0.0;
    double highestJerk = 0.0;
    double lowestInDirection = std::numeric_limits<double>::infinity();
};

void step(Walk& w, double t, double jerk, double s)
{
    const double v = w.velocity, a = w.acceleration;
    const double ve = v + a * t + jerk * t * t / 2.0;
    // Where the acceleration changes sign inside the phase the velocity turns.
    double extreme = ve;
    if (jerk != 0.0 && a * (a + jerk * t) < 0.0) {
        extreme = v - a * a / (2.0 * jerk);
    }
    w.highestSpeed = std::max({w.highestSpeed, std::fabs(ve), std::fabs(extreme)});
    w.lowestInDirection = std::min({w.lowestInDirection, s * ve, s * extreme});
    w.highestJerk = std::max(w.highestJerk, std::fabs(jerk));
    // The path length: split where the velocity may change sign, bounded by the speeds.
    w.pathLength += t * std::max({std::fabs(v), std::fabs(ve), std::fabs(extreme)});
    w.position += v * t + a * t * t / 2.0 + jerk * t * t * t / 6.0;
    w.velocity = ve;
    w.acceleration = a + jerk * t;
    w.highestAcceleration = std::max(w.highestAcceleration, std::fabs(w.acceleration));
    w.duration += t;
}

Walk walkOf(const PositioningAlgorithm& algorithm, const Move& m, double s)
{
    Walk w;
    w.velocity = m.v0;
    w.highestSpeed = std::fabs(m.v0);
    w.lowestInDirection = s * m.v0;
    if (m.J > 0.0) {
        w.acceleration = m.a0;
        w.highestAcceleration = std::fabs(m.a0);
        const auto& t = static_cast<const JerkControlledTrajectory&>(algorithm.getActiveTrajectory());
        for (std::uint32_t i = 0; i < t.getNumberOfPhases(); ++i) {
            step(w, t.getDurationOfPhase(i), t.getJerkOfPhase(i), s);
        }
    } else {
        const auto& t = static_cast<const AccelerationControlledTrajectory&>(algorithm.getActiveTrajectory());
        for (std::uint32_t i = 0; i < t.getNumberOfPhases(); ++i) {
            w.acceleration = t.getAccelerationOfPhase(i);
            w.highestAcceleration = std::max(w.highestAcceleration, std::fabs(w.acceleration));
            step(w, t.getDurationOfPhase(i), 0.0, s);
        }
        w.acceleration = 0.0;
    }
    return w;
}

// What a plan failed in; each counts once per plan.
struct Tally {
    int plans = 0; // a move at each cycle time
    int refused = 0;
    int slowerThanTheFastest = 0;
    int fasterThanABound = 0;
    int notTheDirectChange = 0;
    int turningBack = 0;
    int endingElsewhere = 0;
    int beyondALimit = 0;
    double worstShareOfTheFastest = 1.0; // planned duration / the fastest of the form
    double worstEndMiss = 0.0;           // relative to the distance or path length
    int failedPlans = 0;
    int reported = 0;
};

// Relative tolerance of durations: rounding.
constexpr double DurationTolerance = 1e-9;
enum class Distance { Direct, NearDirect, Away, Zero };

// The share of the moves drawn as tiny reversals near their direct change (below).
constexpr double TinyReversalShare = 0.15;

// Plans m at the cycle time and checks the plan against the fastest of the form; returns
// whether it passed, and the planned duration (not a number where refused). A failing move
// is reported in full for the first few.
bool check(const Move& m, Distance kind, const Fastest& fastest, double cycleTime, Tally& tally, bool report,
           double& planned)
{
    ++tally.plans;
    planned = std::numeric_limits<double>::quiet_NaN();
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(cycleTime);
    PositioningParameters record;
    record.setParameters(TargetPositionDescription(false, m.target, m.vE, 0.0),
                         MotionAlgorithmMovementParameters(1, m.vMax, m.A, m.A, m.J), MovementDirection::Positive);
    algorithm.setParameters(&record);
    std::ostringstream failures;
    failures.precision(17);
    bool failed = false;
    const auto fail = [&](int& counter, const std::string& what) {
        ++counter;
        failed = true;
        failures << "\n  " << what;
    };
    try {
        algorithm.prepare(Physics::MovementValues(m.p0, m.v0, m.a0, 0.0, 0));
    } catch (const RefPosGeneratorException& e) {
        fail(tally.refused, std::string("refused: ") + e.what());
    }
    if (!failed) {
        const double d = m.distance();
        const double s = d < 0.0 ? -1.0 : 1.0;
        const double a0 = m.J > 0.0 ? m.a0 : 0.0;
        const double T = algorithm.getActiveTrajectory().getEndTime();
        planned = T;
        const Change direct = fastestChange(m.v0, a0, m.vE, m.A, m.J);
        const double overshoot = m.J > 0.0 ? a0 * std::fabs(a0) / (2.0 * m.J) : 0.0;
        const double vBound = std::max(m.vMax, std::fabs(m.v0 + overshoot));
        if (fastest.duration > 0.0) {
            tally.worstShareOfTheFastest = std::max(tally.worstShareOfTheFastest, T / fastest.duration);
        }
        std::ostringstream figures;
        figures.precision(17);
        figures << "T=" << T << " fastest of the form " << fastest.duration << " at " << fastest.velocity
                << ", direct change " << direct.duration << " over " << direct.distance;
        // The planners take a residual within the error threshold for zero: a plan may
        // cover that much less or more, which at the cruising velocity v takes up to
        // threshold / |v| of time.
        const double slack = 2.0 * ErrorThreshold / std::fabs(fastest.velocity);
        if (T > fastest.duration * (1.0 + DurationTolerance) + slack + 1e-12) {
            fail(tally.slowerThanTheFastest, "slower than the fastest of the form: " + figures.str());
        }
        if (T < direct.duration * (1.0 - DurationTolerance) - 1e-12 ||
            T < (std::fabs(d) - ErrorThreshold) / vBound * (1.0 - DurationTolerance)) {
            fail(tally.fasterThanABound, "faster than a lower bound: " + figures.str());
        }
        if (kind == Distance::Direct && a0 == 0.0 &&
            std::fabs(T - direct.duration) > DurationTolerance * direct.duration + 1e-12) {
            fail(tally.notTheDirectChange, "not the direct change: " + figures.str());
        }

        const Walk w = walkOf(algorithm, m, s);
        const double natural = m.v0 + overshoot;
        const bool directReachesTarget = (kind == Distance::Direct || (kind == Distance::NearDirect &&
                                                                       s * (d - direct.distance) >= 0.0)) &&
                                         s * direct.distance >= 0.0;
        if (directReachesTarget && s * m.v0 >= 0.0 && s * m.vE >= 0.0 && s * natural >= 0.0 &&
            w.lowestInDirection < -1e-9 * vBound) {
            std::ostringstream text;
            text.precision(17);
            text << "turns back to " << s * w.lowestInDirection << ": " << figures.str();
            fail(tally.turningBack, text.str());
        }
        // Position units: the plans may cover the error threshold less or more.
        const double endTolerance = 1e-9 * std::max({1.0, std::fabs(d), w.pathLength});
        const double miss = std::fabs(w.position - d);
        tally.worstEndMiss = std::max(tally.worstEndMiss, miss);
        if (miss > endTolerance || std::fabs(w.velocity - m.vE) > 1e-9 * vBound ||
            std::fabs(w.acceleration) > 1e-9 * m.A) {
            std::ostringstream text;
            text.precision(17);
            text << "phases end at " << w.position << " of " << d << " with " << w.velocity << ", "
                 << w.acceleration;
            fail(tally.endingElsewhere, text.str());
        }
        if (w.highestSpeed > vBound * (1.0 + 1e-9) ||
            w.highestAcceleration > std::max(m.A, std::fabs(a0)) * (1.0 + 1e-9) ||
            w.highestJerk > m.J * (1.0 + 1e-12)) {
            std::ostringstream text;
            text.precision(17);
            text << "beyond a limit: speed " << w.highestSpeed << " acceleration " << w.highestAcceleration
                 << " jerk " << w.highestJerk;
            fail(tally.beyondALimit, text.str());
        }
    }
    if (failed) {
        ++tally.failedPlans;
        if (report && tally.reported < 10) {
            ++tally.reported;
            ADD_FAILURE() << m.describe() << " cycle=" << cycleTime << failures.str();
        }
    }
    return !failed;
}

// Checks m at every cycle time against the fastest of the form, searched once; returns
// whether every plan passed, and the planned durations.
bool checkAtEveryCycleTime(const Move& m, Distance kind, Tally& tally, bool report,
                           double (&planned)[std::size(CycleTimes)])
{
    const Fastest fastest = fastestOfTheForm(m);
    bool passed = true;
    for (std::size_t i = 0; i < std::size(CycleTimes); ++i) {
        passed = check(m, kind, fastest, CycleTimes[i], tally, report, planned[i]) && passed;
    }
    return passed;
}

bool checkAtEveryCycleTime(const Move& m, Distance kind, Tally& tally, bool report)
{
    double planned[std::size(CycleTimes)] = {};
    return checkAtEveryCycleTime(m, kind, tally, report, planned);
}

// A tiny reversal near its direct change: the end velocity runs against the start velocity,
// and the start acceleration already turns the axis towards it. The limits keep the way
// below a unit, where the move is planned in smaller units: vMax 0.2 to 5, A = D 100 to
// 2000, jerk 1e5 to 1e7; each speed is vMax in three tenths of the moves, else 5 to 100 %
// of it. The start acceleration is 5 to 100 % of what the limits let it be, ramped away
// within vMax. The distance is that of the direct change in a fifth of the moves, else
// 1e-13 to 1e-9 units off it on either side: at the end velocity the residual lies within
// the error threshold of zero, running with or against it.
Move drawTinyReversal(Random& r, Distance& kind)
{
    Move m;
    m.vMax = r.logUniform(0.2, 5.0);
    m.A = r.logUniform(100.0, 2000.0);
    m.J = r.logUniform(1e5, 1e7);
    const auto speed = [&] { return m.vMax * (r.chance(0.3) ? 1.0 : r.uniform(0.05, 1.0)); };
    const double from = r.sign();
    m.v0 = from * speed();
    m.vE = -from * speed();
    const double slowingDown = std::min(m.A, std::sqrt(2.0 * m.J * (m.vMax + std::fabs(m.v0))));
    m.a0 = -from * r.uniform(0.05, 1.0) * slowingDown;
    m.p0 = r.chance(0.5) ? 0.0 : r.uniform(-1000.0, 1000.0);
    const double direct = fastestChange(m.v0, m.a0, m.vE, m.A, m.J).distance;
    const bool atTheDirectChange = r.chance(0.2);
    m.target = m.p0 + (atTheDirectChange ? direct : direct + r.sign() * r.logUniform(1e-13, 1e-9));
    kind = atTheDirectChange && m.distance() == direct ? Distance::Direct : Distance::NearDirect;
    return m;
}

// Moves drawn as blending makes them (in TinyReversalShare of the draws the tiny reversals
// above), each planned at every cycle time: vMax 1 to 1000, A = D 100 to 1e5, jerk 1e3
// to 1e7 or (a third) 0. The start and end velocity have either sign; each is vMax in a
// quarter of the moves, the end velocity tiny (1e-9 to 1e-3 of vMax) in a fifth, the start
// velocity in a tenth. A quarter of the jerk-limited moves start with an acceleration
// within the limit that, ramped away as fast as the jerk allows, carries the speed at most
// to vMax either way. The distance is that of the direct change to vE exactly in three
// tenths, within 1e-12 to 1e-3 units of it on either side in four tenths, 0 with vE = v0
// or vE = -v0 in a tenth each, and away from it by what cruising at vMax covers in 1 to
// 1000 ms in the rest.
Move draw(Random& r, Distance& kind)
{
    if (r.chance(TinyReversalShare)) {
        return drawTinyReversal(r, kind);
    }
    Move m;
    m.vMax = r.logUniform(1.0, 1000.0);
    m.A = r.logUniform(100.0, 1e5);
    m.J = r.chance(1.0 / 3.0) ? 0.0 : r.logUniform(1e3, 1e7);
    const auto speed = [&](double tinyShare) {
        const double pick = r.uniform(0.0, 1.0);
        const double size = pick < 0.25               ? m.vMax
                            : pick < 0.25 + tinyShare ? m.vMax * r.logUniform(1e-9, 1e-3)
                                                      : m.vMax * r.uniform(0.02, 1.0);
        return r.sign() * size;
    };
    m.v0 = speed(0.1);
    m.vE = speed(0.2);
    if (m.J > 0.0 && r.chance(0.25)) {
        // Ramped away as fast as the jerk allows, it carries the speed at most to vMax
        // either way.
        const double along = m.v0 < 0.0 ? -1.0 : 1.0;
        const double speedingUp = std::min(m.A, std::sqrt(2.0 * m.J * (m.vMax - std::fabs(m.v0))));
        const double slowingDown = std::min(m.A, std::sqrt(2.0 * m.J * (m.vMax + std::fabs(m.v0))));
        m.a0 = along * r.uniform(-slowingDown, speedingUp);
    }
    m.p0 = r.chance(0.5) ? 0.0 : r.uniform(-1000.0, 1000.0);
    const double pick = r.uniform(0.0, 1.0);
    double d = 0.0;
    if (pick < 0.2) {
        kind = Distance::Zero;
        m.vE = pick < 0.1 ? m.v0 : -m.v0;
    } else {
        const double direct = fastestChange(m.v0, m.J > 0.0 ? m.a0 : 0.0, m.vE, m.A, m.J).distance;
        if (pick < 0.5) {
            kind = Distance::Direct;
            d = direct;
        } else if (pick < 0.9) {
            kind = Distance::NearDirect;
            d = direct + r.sign() * r.logUniform(1e-12, 1e-3);
        } else {
            kind = Distance::Away;
            d = direct + r.sign() * m.vMax * r.logUniform(1e-3, 1.0);
        }
    }
    m.target = m.p0 + d;
    if (kind == Distance::Zero && m.distance() != 0.0) {
        kind = Distance::Away;
    }
    if (kind == Distance::Direct && m.distance() != d) {
        kind = Distance::NearDirect; // the start moved the target by a rounding
    }
    return m;
}

TEST(PositioningMovesEndingMovingProperty, AreAllPlannedAsFastAsTheirFormAllowsEndingOnTheirTargetWithinTheLimits)
{
    constexpr int Moves = 10000;
    // ZV_ENDING_MOVING_SEED draws others.
    Random random(TestCommon::settingFromEnvironment("ZV_ENDING_MOVING_SEED", std::uint64_t{0x58E4D1A7}));
    Tally tally;
    int kinds[4] = {};
    int failedMoves = 0;
    for (int i = 0; i < Moves; ++i) {
        Distance kind = Distance::Away;
        const Move m = draw(random, kind);
        ++kinds[static_cast<int>(kind)];
        SCOPED_TRACE("move " + std::to_string(i));
        failedMoves += checkAtEveryCycleTime(m, kind, tally, true) ? 0 : 1;
    }
    std::printf("plans of moves ending moving: %d (moves at the distance of the direct change %d, near it %d, "
                "away %d, zero %d); failed %d (of %d moves): refused %d, slower than the fastest of the form %d, "
                "faster than a bound %d, not the direct change %d, turning back %d, ending elsewhere %d, beyond a "
                "limit %d; slowest %.12f of the fastest, worst end miss %.3g\n",
                tally.plans, kinds[0], kinds[1], kinds[2], kinds[3], tally.failedPlans, failedMoves, tally.refused,
                tally.slowerThanTheFastest, tally.fasterThanABound, tally.notTheDirectChange, tally.turningBack,
                tally.endingElsewhere, tally.beyondALimit, tally.worstShareOfTheFastest, tally.worstEndMiss);
    EXPECT_EQ(tally.failedPlans, 0);
}

TEST(PositioningMovesEndingMovingProperty, MovesOnceLoopingSlowRefusedOrEndingElsewhereArePlannedFastest)
{
    // Each once failed: a loop past a zero residual at v0 or vE (the third a 21.8 s loop
    // over nothing to do), a first root that was not the fastest, a refusal with 1, phases
    // that ended 3.75e-6 past the target, an end at -vE; then a move from -vMax to vMax
    // whose lowest candidate was a threshold a few roundings above -vMax (where the
    // residual is 7e-7 off that at v0), so that it stopped and restarted, and a move whose
    // candidate where the start acceleration ramps away had a residual off by the root of
    // a rounding, which hid the fastest plan next to it. The fastest durations of a
    // time-optimal generator bound them from below; with no start acceleration the
    // profiles reach them.
    struct Row {
        Move m;
        double optimum;  // seconds; not a number: not known
        double accuracy; // relative, of the optimum as known
        // With a start acceleration the form reaches the optimum only where it says so.
        bool formReachesTheOptimum = false;
    };
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {{-421.17443663432925, 644.95880800734199, 0.0, -227.46222263856774, 729.19173465558777, 739.89601895410647,
          298.76464544023617, 0.0},
         0.28193739766004355, 1e-12},
        {{904.20034331004194, -442.30132524135814, 87.006546860290996, 893.36906092457309, -442.30132524135814,
          442.30132524135814, 123.59160543436383, 8572.7313666470272},
         0.024502387449418132, 1e-12},
        {{104.6441770774843, -728.47861041859949, 0.0, 104.6441770774843, -728.47861041859949, 728.47861041859949,
          133.86788655261964, 0.0},
         0.0, 0.0},
        {{371.33338715674518, 14.324665133816495, 0.0, 371.3333870666022, -14.461305736759421, 14.461305736759421,
          7506.6023698448389, 3428104.6096204086},
         6.053e-3, 1e-3},
        {{-71.909471095501317, 125.88937719692652, 0.0, -39.161777578423646, 49.582620048466396, 145.21992341847798,
          209.48331865475421, 23299.463966084197},
         0.37325, 1e-4},
        {{-550.85110594235425, 716.57834787161062, 0.0, -328.8149883867593, 672.77638498725514, 746.27516328756599,
          10788.78600679537, 1715.033744159357},
         unknown, 0.0},
        {{446.04688200001738, -0.109486171249358, 0.0, 446.04686482417094, 6.7925009359555291e-07,
          1.3860101287522766, 348.95577744576462, 0.0},
         0.000313757, 1e-5},
        {{0.0, -182.93237954995885, 0.0, -1.4234541539059468e-09, 182.93237954995885, 182.93237954995885,
          2106.8758546252566, 7773.4049794591874},
         0.4338949926722297, 1e-9},
        {{890.60783388880918, -12.169231570672087, 808.64443787088851, 894.22395602737424, -23.834096536294858,
          50.216733133107468, 3110.3593169685528, 6731.8470885005963},
         unknown, 0.0},
        // Tiny reversals near the direct change that start accelerating towards the end
        // velocity: planned in smaller units, they passed over the form's fastest profile, at
        // the end velocity, whose residual within the error threshold runs against it.
        {{723.9459509214671, 3.2139327634963619, -857.07755840269851, 723.95067026174559, -0.33810365673386972,
          3.2139327634963619, 1069.231081091531, 1308774.5463208137},
         0.0037466148487767404, 1e-9, true},
        {{-660.70425673938144, -1.1033995651714952, 260.14738962795042, -660.70442983217038, 0.92128950749389793,
          1.1331716872098037, 264.83845810141958, 226635.63977702544},
         0.0082294622297722463, 1e-9, true},
        {{290.67345065201289, -1.421147533262493, 102.17175497208109, 290.67348452469537, 1.421147533262493,
          1.421147533262493, 395.68166435663113, 3727585.0495783887},
         0.007265566061160059, 1e-9, true},
        // A distance within the error threshold against a start and end velocity alike:
        // leaving it is the fastest profile (none at all), where the walk had stopped at a
        // first plan of two reversals, taking the bound on what plans cruising against the
        // move cover for one on the whole distance.
        {{0.0, -280.78122305988188, 0.0, 4.120155208572679e-11, -280.78122305988188, 280.78122305988188,
          46285.69235717797, 513378.68071072386},
         0.0, 0.0},
        {{225.25424200194379, 117.04266071783894, 0.0, 225.25424200193274, 117.04266071783894, 117.04266071783894,
          36490.572460178089, 0.0},
         0.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m.describe());
        Tally tally;
        double planned[std::size(CycleTimes)] = {};
        if (checkAtEveryCycleTime(row.m, Distance::Away, tally, true, planned) && row.optimum == row.optimum) {
            const double tolerance = row.optimum * row.accuracy + 1e-12;
            for (std::size_t i = 0; i < std::size(CycleTimes); ++i) {
                SCOPED_TRACE("cycle " + std::to_string(CycleTimes[i]));
                EXPECT_GE(planned[i], row.optimum - tolerance);
                if (row.m.a0 == 0.0 || row.formReachesTheOptimum) {
                    EXPECT_LE(planned[i], row.optimum + tolerance);
                }
            }
        }
    }
}

} // namespace
