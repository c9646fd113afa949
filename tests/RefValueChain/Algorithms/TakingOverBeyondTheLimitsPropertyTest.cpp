// Jobs that take over a start acceleration far beyond their own limits, as an aborting job
// takes over a fast move in full acceleration: a positioning or a velocity change (a stop
// among them) from a start velocity within or far beyond its velocity, with a jerk from far
// too low to very high; and starts beyond what any move is planned from (a velocity, or an
// acceleration, beyond 1e75, up to 1e300). Judged against figures worked out here:
// - a start beyond 1e75 is refused with 48 (a velocity change without jerk, whose plan does
//   not depend on the start acceleration, only for a velocity beyond it); any other start is
//   planned;
// - the speed never passes the larger of the job's velocity and the start speed: per cycle
//   on what the algorithm hands out, and over the whole plan in closed form, phase by phase;
// - where ramping the start acceleration down at the job's jerk keeps within that speed,
//   the plan ramps it down at the jerk, as it always did: its first cycles are that ramp,
//   worked out here, and no phase of the plan is steeper than the jerk.

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/TestFileScope.hpp"

#include "../Trajectory/TrajectoryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::Random;

constexpr double CycleTime = 0.001;
// Relative: the plans reach the speed bound in closed forms, up to rounding.
constexpr double SpeedTolerance = 1e-9;
// The cycles judged one by one from the start of each plan (the rest in closed form).
constexpr int JudgedCycles = 2000;

struct TakeOver {
    bool positioning = true;
    double v0 = 0.0, a0 = 0.0;
    // A positioning's distance, or a velocity change's velocity.
    double distanceOrVelocity = 0.0;
    double vMax = 0.0, A = 0.0, D = 0.0, J = 0.0;
    double vE = 0.0; // a positioning's end velocity

    // Beyond what any move is planned from.
    static constexpr double Largest = 1e75;
    bool mustBeRefused() const
    {
        return std::fabs(v0) > Largest || (std::fabs(a0) > Largest && (positioning || J > 0.0));
    }

    // The speed the job may reach: its velocity (or the velocity it changes to) or the
    // speed it starts at, whichever is larger.
    double ceiling() const
    {
        return std::max(positioning ? vMax : std::fabs(distanceOrVelocity), std::fabs(v0));
    }
    // Ramped down at J from the start, the acceleration carries the speed this far its way.
    bool rampKeepsWithinTheCeiling() const
    {
        const double s = a0 > 0.0 ? 1.0 : -1.0;
        return s * v0 + a0 * a0 / (2.0 * J) <= ceiling();
    }
    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << (positioning ? "positioning over " : "velocity change to ") << distanceOrVelocity << " from v0=" << v0
           << " a0=" << a0 << " vE=" << vE << " vMax=" << vMax << " A=" << A << " D=" << D << " J=" << J;
        return os.str();
    }
};

// vMax 1 to 1000, A and D 100 to 1e5 drawn apart. The start speed is 0 in an eighth,
// within vMax in half, up to 100 times it in the rest, but in a tenth of all draws from 1e75
// to 1e300 (log-uniform); the start acceleration 1.001 to 1e4 times the larger of A and D,
// but in a quarter from there to 1e300 (log-uniform: beyond 1e75 in three quarters of
// those); signs at random. The jerk is 0 in an eighth; else from a
// thousandth to a thousand times the jerk whose ramp of the start acceleration runs the
// speed vMax on (so the ramp keeps within the speed in about a third), at most 1e12. Two
// thirds are positionings over what vMax covers in 1 ms to 10 s, half of them ending moving
// their way at up to vMax (where a reversal at either end fills the profile), the rest
// velocity changes within vMax (a stop in a quarter of them).
TakeOver draw(Random& r)
{
    TakeOver t;
    t.vMax = r.logUniform(1.0, 1000.0);
    t.A = r.logUniform(100.0, 1e5);
    t.D = r.logUniform(100.0, 1e5);
    const double pick = r.uniform(0.0, 1.0);
    t.v0 = pick < 0.125 ? 0.0 : r.sign() * t.vMax * (pick < 0.625 ? r.uniform(0.0, 1.0) : r.logUniform(1.0, 100.0));
    if (r.chance(0.1)) {
        t.v0 = r.sign() * r.logUniform(TakeOver::Largest, 1e300);
    }
    const double largerLimit = std::max(t.A, t.D);
    t.a0 = r.sign() *
           (r.chance(0.25) ? r.logUniform(largerLimit * 1e4, 1e300) : largerLimit * r.logUniform(1.001, 1e4));
    t.J = r.chance(0.125) ? 0.0 : std::min(t.a0 * t.a0 / (2.0 * t.vMax) * r.logUniform(1e-3, 1e3), 1e12);
    t.positioning = r.chance(2.0 / 3.0);
    if (t.positioning) {
        t.distanceOrVelocity = r.sign() * t.vMax * r.logUniform(1e-3, 10.0);
        if (r.chance(0.5)) {
            t.vE = (t.distanceOrVelocity > 0.0 ? 1.0 : -1.0) * t.vMax * r.uniform(0.0, 1.0);
        }
    } else {
        t.distanceOrVelocity = r.chance(0.25) ? 0.0 : r.uniform(-t.vMax, t.vMax);
    }
    return t;
}

struct Tally {
    int draws = 0;
    int rampsKeepingWithin = 0;
    int rampsOverACycle = 0; // of those, ramps whose first cycle is judged against it
    int refused = 0;
    int beyond = 0;    // starts beyond what any move is planned from
    int notRefused = 0; // of those that must be refused, planned
    int tooFast = 0;
    int notTheRamp = 0;
    int steeperThanTheJerk = 0;
    int failed = 0;
    int reported = 0;
    double worstSpeedShare = 0.0; // the highest speed over the ceiling
};

// The highest speed of a profile over every instant of it, in closed form: within a phase
// v - a^2 / (2 j) stays the same, and is the velocity where the acceleration crosses 0.
// Each phase is taken from where the profile itself says it ends (it sets the velocity and
// acceleration at some boundaries, so that rounding does not run on through a cruise).
double highestSpeed(JerkControlledTrajectory profile, double& steepest)
{
    double highest = std::fabs(profile.getInitialVelocity());
    steepest = 0.0;
    double time = 0.0;
    for (std::uint32_t i = 0; i < profile.getNumberOfPhases(); ++i) {
        const double d = profile.getDurationOfPhase(i);
        const double j = profile.getJerkOfPhase(i);
        steepest = std::max(steepest, std::fabs(j));
        time += d;
        double p = 0.0, v = 0.0, a = 0.0;
        profile.getMovementState(time, p, v, a);
        highest = std::max(highest, std::fabs(v));
        if (j != 0.0 && (a - j * d) * a < 0.0) {
            highest = std::max(highest, std::fabs(v - a * a / (2.0 * j)));
        }
    }
    return highest;
}

bool check(const TakeOver& t, Tally& tally)
{
    ++tally.draws;
    std::ostringstream failures;
    failures.precision(17);
    bool failed = false;
    const auto fail = [&](int& counter, const std::string& what) {
        ++counter;
        failed = true;
        failures << "\n  " << what;
    };
    const Physics::MovementValues start(0.0, t.v0, t.a0, 0.0, 0);
    PositioningAlgorithm positioning;
    ChangeVelocityAlgorithm velocityChange;
    MotionAlgorithmIf* algorithm = nullptr;
    PositioningParameters positioningRecord;
    ChangeVelocityParameters velocityRecord(t.distanceOrVelocity, t.A, t.D, t.J, OperationMode::Position);
    try {
        if (t.positioning) {
            positioningRecord.setParameters(TargetPositionDescription(true, t.distanceOrVelocity, t.vE),
                                            MotionAlgorithmMovementParameters(1, t.vMax, t.A, t.D, t.J),
                                            MovementDirection::Positive);
            positioning.setCycleTime(CycleTime);
            positioning.setParameters(&positioningRecord);
            positioning.prepare(start);
            algorithm = &positioning;
        } else {
            velocityChange.setCycleTime(CycleTime);
            velocityChange.setParameters(&velocityRecord);
            velocityChange.prepare(start);
            algorithm = &velocityChange;
        }
    } catch (const RefPosGeneratorException& e) {
        if (!t.mustBeRefused() || e.getResultCode() != 48U) {
            fail(tally.refused, std::string("refused: ") + e.what());
        }
    }
    tally.beyond += std::fabs(t.v0) > TakeOver::Largest || std::fabs(t.a0) > TakeOver::Largest ? 1 : 0;
    if (t.mustBeRefused() && algorithm != nullptr) {
        fail(tally.notRefused, "planned from a start beyond what any move is planned from");
        algorithm = nullptr;
    }
    const bool keepsWithin = t.J > 0.0 && t.rampKeepsWithinTheCeiling();
    tally.rampsKeepingWithin += keepsWithin ? 1 : 0;
    if (algorithm != nullptr) {
        const double ceiling = t.ceiling();
        const double allowed = ceiling * (1.0 + SpeedTolerance);
        const TrajectoryGeneralDescriptionIf& plan =
            t.positioning ? positioning.getActiveTrajectory() : velocityChange.getActiveTrajectory();
        double highest = std::fabs(t.v0);
        double steepest = 0.0;
        if (t.J > 0.0) {
            highest = std::max(highest, highestSpeed(static_cast<const JerkControlledTrajectory&>(plan), steepest));
        }
        // The ramp at J as it always ran from the start, for as long as it lasts: the
        // plan's first phase, and the first cycles within it.
        const double s = t.a0 > 0.0 ? 1.0 : -1.0;
        const double rampLasts = keepsWithin ? (std::fabs(t.a0) - std::max(t.A, t.D)) / t.J : 0.0;
        if (keepsWithin) {
            const auto& profile = static_cast<const JerkControlledTrajectory&>(plan);
            if (profile.getInitialAcceleration() != t.a0 || profile.getJerkOfPhase(0) != -s * t.J ||
                !(profile.getDurationOfPhase(0) >= rampLasts * (1.0 - 1e-12))) {
                std::ostringstream text;
                text.precision(17);
                text << "the plan starts from " << profile.getInitialAcceleration() << " with a phase of jerk "
                     << profile.getJerkOfPhase(0) << " for " << profile.getDurationOfPhase(0)
                     << ", not the ramp at J for at least " << rampLasts;
                fail(tally.notTheRamp, text.str());
            }
            tally.rampsOverACycle += rampLasts >= CycleTime ? 1 : 0;
        }
        const int cycles = std::min(JudgedCycles, static_cast<int>(std::ceil(plan.getEndTime() / CycleTime)) + 1);
        for (int i = 1; i <= cycles; ++i) {
            algorithm->calculateMovement(static_cast<unsigned int>(i));
            const Physics::MovementValues& v = algorithm->getMovementValues();
            highest = std::max(highest, std::fabs(v.velocity));
            const double time = i * CycleTime;
            if (time <= rampLasts) {
                const double a = t.a0 - s * t.J * time;
                const double velocity = t.v0 + (t.a0 - 0.5 * s * t.J * time) * time;
                if (std::fabs(v.acceleration - a) > 1e-9 * std::fabs(t.a0) ||
                    std::fabs(v.velocity - velocity) > 1e-9 * (std::fabs(t.v0) + std::fabs(t.a0) * time)) {
                    std::ostringstream text;
                    text.precision(17);
                    text << "cycle " << i << " hands out " << v.velocity << ", " << v.acceleration
                         << " off the ramp at J: " << velocity << ", " << a;
                    fail(tally.notTheRamp, text.str());
                    break;
                }
            }
        }
        tally.worstSpeedShare = std::max(tally.worstSpeedShare, highest / ceiling);
        if (!(highest <= allowed)) {
            std::ostringstream text;
            text.precision(17);
            text << "speed " << highest << " beyond " << ceiling;
            fail(tally.tooFast, text.str());
        }
        if (keepsWithin && steepest > t.J * (1.0 + 1e-12)) {
            std::ostringstream text;
            text.precision(17);
            text << "a phase of jerk " << steepest << " where the ramp at J keeps within the speed";
            fail(tally.steeperThanTheJerk, text.str());
        }
    }
    if (failed) {
        ++tally.failed;
        if (tally.reported < 10) {
            ++tally.reported;
            ADD_FAILURE() << t.describe() << failures.str();
        }
    }
    return !failed;
}

// ZV_TAKEOVER_DRAWS and ZV_TAKEOVER_SEED draw more and others.
TEST(TakingOverBeyondTheLimitsProperty, NoJobRunsFasterThanItsVelocityOrTheSpeedItTookOverAndTheRampStandsWhereItKeepsWithin)
{
    const auto draws = TestCommon::settingFromEnvironment("ZV_TAKEOVER_DRAWS", 3000);
    Random random(TestCommon::settingFromEnvironment("ZV_TAKEOVER_SEED", std::uint64_t{0x7A6E0F11}));
    Tally tally;
    for (int i = 0; i < draws; ++i) {
        const TakeOver t = draw(random);
        SCOPED_TRACE("draw " + std::to_string(i));
        check(t, tally);
    }
    std::printf("take-overs beyond the limits: %d (ramp at J keeps within the speed in %d, %d of them over a cycle "
                "or more; %d from beyond 1e75); failed %d: refused %d, not refused %d, too fast %d, not the ramp %d, "
                "steeper than the jerk %d; highest speed %.12f of the bound\n",
                tally.draws, tally.rampsKeepingWithin, tally.rampsOverACycle, tally.beyond, tally.failed,
                tally.refused, tally.notRefused, tally.tooFast, tally.notTheRamp, tally.steeperThanTheJerk,
                tally.worstSpeedShare);
    EXPECT_EQ(tally.failed, 0);
}

} // namespace ZV_TEST_FILE_NAMESPACE
