// Positioning moves whose limits are spread over the range a program may give them, drawn
// log-uniformly and apart: distances 1e-9 to 1e12, velocity limits 1e-6 to 1e12, acceleration
// and deceleration limits 1e-9 to 1e15 each, jerk 1e-9 to 1e18 (or none: jerk 0), cycle times
// 0.25 to 4 ms. Half of them start at rest and end at rest; the others start moving (speeds
// 1e-9 to 1e12 within the velocity limit; with a jerk, half of them with an acceleration
// within the limits that the jerk ramps away without carrying the speed past the velocity
// limit), and a fifth of those end moving.
//
// A move is refused only with 48 for lasting longer than the cycles can count, and only where
// a plan of its limits would (rest to rest: the S-curve of the smaller of A and D; from a
// moving start: twice its stop, the move from rest to rest and its change to the end
// velocity). Otherwise its plan ends exactly on its target and, over its first RunCycles
// cycles (all of them where it is shorter, and then it ends on its target, at rest or passed
// at its end velocity), the positions' first differences stay within the velocity bound
// (the velocity limit, or the speed a start acceleration carries the axis to), their second
// differences within the acceleration limits (rest to rest: A speeding up, D slowing down;
// otherwise the largest of A, D and the start acceleration), the velocity and acceleration
// handed out within those bounds and (with a jerk) the acceleration's change per cycle within
// the jerk. Over its whole profile the speed stays within the velocity bound, every phase's
// jerk within J and every acceleration within A where it speeds the axis up and within D
// where it slows it down. Rest to rest a move longer than one cycle's step lasts no less than
// the S-curve of the larger of A and D and no more than that of the smaller; without a jerk,
// exactly as long as the trapezoid (or triangle) at A up and D down.
//
// Tolerances: LimitTolerance of each bound; for the positions, four units in the last place
// of them and of the elapsed time times the highest speed handed out so far, over one cycle
// for a first and over two for a second difference; for the profile, ProfileRoundingUlps
// units in the last place of its largest acceleration (for its accelerations) and of its
// largest speed and largest acceleration over its duration (for its velocities, below which
// a speed counts as standstill).

#include "RefValueChain/Algorithms/PlanDuration.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/TestFileScope.hpp"

#include "../Trajectory/TrajectoryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::Random;
using TrajectoryTest::ulp;

constexpr double LimitTolerance = 1e-9;
constexpr long long RunCycles = 300;
constexpr double ProfileRoundingUlps = 16.0;

struct Move {
    double V0 = 0.0, a0 = 0.0, distance = 0.0, vEnd = 0.0;
    double vMax = 0.0, A = 0.0, D = 0.0, J = 0.0;
    double cycleTime = 0.001;

    bool restToRest() const { return V0 == 0.0 && a0 == 0.0 && vEnd == 0.0; }
    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "V0=" << V0 << " a0=" << a0 << " distance=" << distance << " vEnd=" << vEnd << " vMax=" << vMax
           << " A=" << A << " D=" << D << " J=" << J << " cycleTime=" << cycleTime;
        return os.str();
    }
    // Rest to rest the move lasts at least as long as the fastest S-curve with the larger of
    // A and D at both ends, and at most as long as that with the smaller. Without a jerk it
    // lasts as long as the fastest trapezoid, with A up and D down.
    double shortestDuration() const { return J > 0.0 ? sCurveDuration(distance, std::max(A, D)) : trapezoidDuration(); }
    double longestDuration() const { return J > 0.0 ? longestRestToRest(distance) : trapezoidDuration(); }
    double trapezoidDuration() const
    {
        // The ramps to vp cover vp^2 (1/A + 1/D) / 2.
        const double ramps = 0.5 / A + 0.5 / D;
        const double vp = std::min(vMax, std::sqrt(distance / ramps));
        return vp / A + vp / D + (distance - vp * vp * ramps) / vp;
    }
    double longestRestToRest(double way) const { return sCurveDuration(way, std::min(A, D)); }
    // The fastest move from rest to rest over way with the velocity limit, the acceleration
    // limit a at both ends and the jerk: its ramps up and down to the peak velocity vp each
    // take vp / a + a / J where the peak reaches a, 2 sqrt(vp / J) where it does not (vp / a
    // without a jerk), and cover vp times that together.
    double sCurveDuration(double way, double a) const
    {
        if (!(J > 0.0)) {
            const double vp = std::min(vMax, std::sqrt(way * a));
            return 2.0 * vp / a + (way - vp * vp / a) / vp;
        }
        const auto ramp = [&](double vp) { return vp >= a * a / J ? vp / a + a / J : 2.0 * std::sqrt(vp / J); };
        if (way >= vMax * ramp(vMax)) {
            return way / vMax + ramp(vMax);
        }
        // vp (vp / a + a / J) = way, or vp 2 sqrt(vp / J) = way.
        double vp = 2.0 * way / (std::sqrt(a * a / (J * J) + 4.0 * way / a) + a / J);
        if (!(vp >= a * a / J)) {
            vp = std::cbrt(way * way * J / 4.0);
        }
        return 2.0 * ramp(vp);
    }
    // From a moving start: ramping the start acceleration away, stopping, the move from rest
    // to rest over the distance and the stopping distance, and the change from rest to the
    // end velocity over the way it takes, each as slowly as the S-curve of the lower limit.
    double longestFromAMovingStart() const
    {
        const double m = std::min(A, D);
        const double ramp = J > 0.0 ? m / J : 0.0;
        const double speed = std::fabs(V0) + overshootOfStartAcceleration();
        const double stopping = (J > 0.0 ? std::fabs(a0) / J : 0.0) + speed / m + ramp;
        const double ending = std::fabs(vEnd) / m + ramp;
        return stopping + ending +
               longestRestToRest(std::fabs(distance) + speed * stopping + std::fabs(vEnd) * ending);
    }
    // How far the start acceleration, ramped away at the jerk, carries the speed.
    double overshootOfStartAcceleration() const { return J > 0.0 ? a0 * a0 / (2.0 * J) : 0.0; }
};

Move draw(Random& r, bool finiteJerk)
{
    const double cycleTimes[] = {0.00025, 0.0005, 0.001, 0.002, 0.004};
    Move m;
    m.cycleTime = r.pick(cycleTimes);
    m.distance = r.logUniform(1e-9, 1e12);
    m.vMax = r.logUniform(1e-6, 1e12);
    m.A = r.logUniform(1e-9, 1e15);
    m.D = r.logUniform(1e-9, 1e15);
    m.J = finiteJerk ? r.logUniform(1e-9, 1e18) : 0.0;
    if (r.chance(0.5)) {
        m.V0 = r.sign() * std::min(m.vMax, r.logUniform(1e-9, 1e12));
        if (finiteJerk && r.chance(0.5)) {
            // Within the limits, and ramped away at the jerk without carrying the speed past
            // the velocity limit, nor through zero at more than A (a take-over beyond the
            // limits has a test of its own).
            const double speed = std::fabs(m.V0);
            const double speedUp = std::min(m.A, std::sqrt(2.0 * m.J * (m.vMax - speed)));
            const double slowDown =
                std::min(m.D, std::sqrt(2.0 * m.J * speed + std::min(m.A * m.A, 2.0 * m.J * m.vMax)));
            m.a0 = (m.V0 > 0.0 ? 1.0 : -1.0) * r.uniform(-slowDown, speedUp) * (1.0 - 1e-6);
        }
        if (r.chance(0.2)) {
            m.vEnd = r.sign() * std::min(m.vMax, r.logUniform(1e-9, 1e12));
        }
    }
    return m;
}

// What of a profile lies beyond the move's limits, or nothing.
template <typename Trajectory>
std::string profileBeyondItsLimits(const Trajectory& profile, const Move& m, double vBound)
{
    const TrajectoryTest::Peaks peaks = TrajectoryTest::peaksOf(profile);
    const double share = TrajectoryTest::worstShareOfDirectionalLimits(profile, m.A, m.D, ProfileRoundingUlps);
    std::ostringstream os;
    os.precision(17);
    if (!(share <= 1.0 + LimitTolerance)) {
        os << "its profile takes " << share << " of its directional acceleration limits";
    } else if (!(peaks.speed <= vBound * (1.0 + LimitTolerance) +
                                    TrajectoryTest::velocityRoundingOf(profile, peaks, ProfileRoundingUlps))) {
        os << "its profile reaches the speed " << peaks.speed;
    } else if (!(peaks.jerk <= m.J * (1.0 + LimitTolerance))) {
        os << "its profile has a phase of jerk " << peaks.jerk;
    }
    return os.str();
}

struct Tally {
    int moves = 0;
    int restToRest = 0;
    int refused = 0;
    int refusedWrongly = 0;
    int failed = 0;
    int runToTheEnd = 0;
    int doneAtOnce = 0;
    long long cycles = 0;
    int reported = 0;
};

void judge(const Move& m, Tally& tally)
{
    std::ostringstream failures;
    bool failed = false;
    const auto fail = [&](const std::string& what) {
        failed = true;
        failures << "\n  " << what;
    };
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(m.cycleTime);
    PositioningParameters record;
    record.setParameters(TargetPositionDescription(true, m.distance, m.vEnd, 0.0),
                         MotionAlgorithmMovementParameters(1, m.vMax, m.A, m.D, m.J), MovementDirection::Positive);
    algorithm.setParameters(&record);
    const double dt = m.cycleTime;
    try {
        algorithm.prepare(Physics::MovementValues(0.0, m.V0, m.a0, 0.0, 0));
    } catch (const RefPosGeneratorException& e) {
        ++tally.refused;
        // (From a moving start the planner's form may be slower than stopping first.)
        const double longest = m.restToRest() ? m.longestDuration() : 2.0 * m.longestFromAMovingStart();
        const bool mayBeRefused = e.getResultCode() == 48U &&
                                  std::string(e.what()) == "Positioning would last longer than the cycles can count!" &&
                                  longest / dt > PlanDuration::MaximumCycles;
        if (!mayBeRefused) {
            ++tally.refusedWrongly;
            fail("refused with " + std::to_string(e.getResultCode()) + ": " + e.what());
        }
    }
    if (algorithm.trajectoryIsCalculated()) {
        const double T = algorithm.getActiveTrajectory().getEndTime();
        const long long n = std::max(1LL, std::llround(algorithm.getTotalTime() / dt));
        tally.doneAtOnce += n == 1 ? 1 : 0;
        if (algorithm.getActiveTrajectory().getEndPosition() != m.distance) {
            fail("its plan ends elsewhere than on its target");
        }
        // Without a jerk the residual's root has a closed form.
        if (m.J == 0.0 && algorithm.getNumberOfOptimizationIterations() != 0) {
            fail("its plan took " + std::to_string(algorithm.getNumberOfOptimizationIterations()) + " iterations");
        }
        // (A way that one cycle's step covers within the limits' differences is planned in
        // the planner's own units, to within its error threshold, and may end with that step.)
        const double accelerationStep = std::min(m.A, m.D) * dt * dt;
        const double oneStep = m.J > 0.0 ? std::min(accelerationStep, m.J * dt * dt * dt) : accelerationStep;
        if (m.restToRest() && m.distance > oneStep) {
            ++tally.restToRest;
            if (!(T >= m.shortestDuration() * (1.0 - LimitTolerance)) ||
                !(T <= m.longestDuration() * (1.0 + LimitTolerance))) {
                std::ostringstream os;
                os.precision(17);
                os << "lasts " << T << " s, outside " << m.shortestDuration() << " to " << m.longestDuration();
                fail(os.str());
            }
        }
        const double vBound = std::max({m.vMax, std::fabs(m.V0) + m.overshootOfStartAcceleration(), std::fabs(m.vEnd)});
        const double aBound = std::max({m.A, m.D, std::fabs(m.a0)});
        const double s = m.distance >= 0.0 ? 1.0 : -1.0;
        const long long cycles = std::min(n, RunCycles);
        double previousPosition = 0.0;
        double previousStep = m.V0;
        double previousAcceleration = m.a0;
        double speed = std::max(std::fabs(m.V0), std::fabs(m.vEnd));
        for (long long i = 1; i <= cycles && !failed; ++i) {
            algorithm.calculateMovement(static_cast<unsigned>(i));
            const Physics::MovementValues& v = algorithm.getMovementValues();
            const TrajectoryTest::CycleDifferences d = TrajectoryTest::differencesOfCycle(
                v.position, v.velocity, previousPosition, previousStep, speed, static_cast<double>(i) * dt, dt);
            const double rounding = d.rounding, step = d.step, change = d.change;
            const bool last = i == n;
            const auto at = [&] {
                std::ostringstream os;
                os.precision(17);
                os << "cycle " << i << " of " << n << ": position " << v.position << " velocity " << v.velocity
                   << " acceleration " << v.acceleration << ", step " << step << ", change " << change;
                return os.str();
            };
            // Rest to rest the move runs forwards, speeding up within A and slowing down within D.
            const double up = m.restToRest() ? m.A : aBound;
            const double down = m.restToRest() ? m.D : aBound;
            if (std::fabs(step) > vBound * (1.0 + LimitTolerance) + rounding / dt ||
                (m.restToRest() && s * step < -rounding / dt)) {
                fail(at() + ": beyond the velocity limit or backwards");
            } else if (s * change > up * (1.0 + LimitTolerance) + 2.0 * rounding / (dt * dt) ||
                       s * change < -down * (1.0 + LimitTolerance) - 2.0 * rounding / (dt * dt)) {
                fail(at() + ": beyond the acceleration limits");
            } else if (std::fabs(v.velocity) > vBound * (1.0 + LimitTolerance) ||
                       std::fabs(v.acceleration) > aBound * (1.0 + LimitTolerance)) {
                fail(at() + ": hands out a velocity or acceleration beyond the limits");
            } else if (m.J > 0.0 && std::fabs(v.acceleration - previousAcceleration) >
                                        m.J * dt * (1.0 + LimitTolerance) + LimitTolerance * aBound) {
                fail(at() + ": its acceleration changes faster than the jerk");
            }
            if ((algorithm.getCurrentDefinitionRangeSection() == DefinitionRangeSection::AboveDefinitionRange) !=
                last) {
                fail(at() + (last ? ": not ended in its last cycle" : ": ended before its last cycle"));
            }
            // A move that ends moving passed its target at the profile's end and moved on.
            const double tau = algorithm.getElapsedTime() - T;
            if (last && (m.vEnd == 0.0 ? v.position != m.distance || v.velocity != 0.0
                                       : std::fabs(v.position - (m.distance + m.vEnd * tau)) >
                                             4.0 * ulp(m.distance) + 4.0 * speed * ulp(algorithm.getElapsedTime()))) {
                fail(at() + ": not on its target");
            }
            previousPosition = v.position;
            previousStep = step;
            previousAcceleration = v.acceleration;
        }
        tally.cycles += cycles;
        tally.runToTheEnd += n <= RunCycles ? 1 : 0;
        // Over the whole profile (a long move is run through its first RunCycles only).
        if (!failed && n > 1) {
            const std::string beyond =
                m.J > 0.0 ? profileBeyondItsLimits(
                                static_cast<const JerkControlledTrajectory&>(algorithm.getActiveTrajectory()), m, vBound)
                          : profileBeyondItsLimits(
                                static_cast<const AccelerationControlledTrajectory&>(algorithm.getActiveTrajectory()),
                                m, vBound);
            if (!beyond.empty()) {
                fail(beyond);
            }
        }
    }
    ++tally.moves;
    if (failed) {
        ++tally.failed;
        if (tally.reported < 10) {
            ++tally.reported;
            ADD_FAILURE() << m.describe() << failures.str();
        }
    }
}

TEST(PositioningWideLimitsProperty, MovesOnceRefusedOrEndingOffTheirTargetArePlannedWithinTheirLimits)
{
    const Move moves[] = {
        // A ramp from a start acceleration (or a peak) far beyond the plateau it lands on:
        // the plateau held the ramp's rounding for months and ended thousands of units off.
        {-2148.7226101389933, 0.0, 329550734.66735464, 0.0, 2148.7226101389933, 6.5252032237113144e-05,
         44201651484475.07, 316070201240226.69, 0.001},
        {-6.6233548401893328e-05, -1799353.5972487007, 156915.59705311625, 0.0, 8.892034335691303,
         236627041151684.38, 3.3304527758539145e-08, 2112755142906.3071, 0.001},
        // Cruising at the velocity limit where a limit is tiny beside the speed: the
        // distances in powers of v cancelled (refused with 48, or a step beyond the limit).
        {1083792.0834389336, 0.0, 517.39255227067247, 1083792.0834389336, 1083792.0834389336,
         1.3817821172033594e-05, 145988907708.45941, 46338.383303978073, 0.0005},
        {81.795855848609634, 0.0, 23.606847479547117, 81.795855848609634, 81.795855848609634, 455895.54226556089,
         1.8278368792129597e-06, 67118.777132157091, 0.001},
        {3669411145.536993, -65387270.230743326, 5.0410894856620192e-09, 0.0, 4455565118.4723949,
         2.1893259451721242e-09, 546491357.04744935, 1067920144267001.2, 0.004},
        // A plateau at 8e-9 u/s^2 whose length the cruising velocity sets: 8 units from one
        // double to the next; the plan found ended 3 units off.
        {19296.680251732771, -88162.249496606644, 29128.47878730806, 0.0, 19296.680251732771,
         8.3880716515984629e-09, 1258426.8167351349, 15854777.942818007, 0.00025},
        // Without a jerk, the same cancellation of the changes' distances in powers of v: at
        // the velocity limit (7e14 units cancelled), refused with 48 or passing the limit in
        // the last cycle; and a root a fraction of a velocity's rounding above the start
        // speed, where the next velocity speeds up over 8e9 units more than the move has.
        {209501157.24692267, 0.0, 0.024076894481824353, 209501157.24692267, 209501157.24692267, 29.608784416968522,
         6814845092382.21, 0.0, 0.002},
        {6.3600962079791401, 0.0, 0.0037884406318174904, 6.3600962079791401, 6.3600962079791401,
         3290882787886.8931, 2.2532937788528756e-07, 0.0, 0.002},
        {12.546331608050151, 0.0, 0.045369365086108622, 12.546331608050151, 12.546331608050151,
         1.3707225011879171e-05, 4.1099385397534635e-08, 0.0, 0.00025},
        {8764134.4532876462, 0.0, 1425.5990715901235, 0.0, 280798842504.76123, 5.8811154056505845e-08,
         27871996625712.914, 0.0, 0.00025},
    };
    Tally tally;
    for (const Move& m : moves) {
        SCOPED_TRACE(m.describe());
        judge(m, tally);
    }
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.refused, 0);
}

// ZV_WIDE_LIMITS_DRAWS and ZV_WIDE_LIMITS_SEED draw more and others.
void drawAndJudge(bool finiteJerk, std::uint64_t seed, const char* name)
{
    const auto draws = TestCommon::settingFromEnvironment("ZV_WIDE_LIMITS_DRAWS", 2000);
    Random random(TestCommon::settingFromEnvironment("ZV_WIDE_LIMITS_SEED", seed));
    Tally tally;
    for (int i = 0; i < draws; ++i) {
        const Move m = draw(random, finiteJerk);
        SCOPED_TRACE("draw " + std::to_string(i));
        judge(m, tally);
    }
    std::printf("wide limits, %s: %d moves (%d from rest to rest with their duration judged), %d refused (%d "
                "wrongly), %d ended at once, %d run to their end, %lld cycles; %d failed\n",
                name, tally.moves, tally.restToRest, tally.refused, tally.refusedWrongly, tally.doneAtOnce,
                tally.runToTheEnd, tally.cycles, tally.failed);
    EXPECT_EQ(tally.failed, 0);
}

TEST(PositioningWideLimitsProperty, JerkLimitedMovesArePlannedWithinTheirLimitsOrRefusedOnlyWhenTooLong)
{
    drawAndJudge(true, 0x3E12CA7, "jerk-limited");
}

TEST(PositioningWideLimitsProperty, AccelerationLimitedMovesArePlannedWithinTheirLimitsOrRefusedOnlyWhenTooLong)
{
    drawAndJudge(false, 0x3E12CA8, "acceleration-limited");
}

} // namespace ZV_TEST_FILE_NAMESPACE
