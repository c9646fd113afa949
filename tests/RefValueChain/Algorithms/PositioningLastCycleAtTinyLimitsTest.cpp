// Moves at limits far below their speeds' scale (accelerations of 1e-9 to 1e-1 u/s^2, speeds
// of 1e-8 to 1e-1 u/s), judged on the positions handed out cycle by cycle, the last cycle
// and those after it included: their second differences within the acceleration limit and,
// with a jerk, their third differences within the jerk limit. A plan sets whatever its
// phases leave of the way onto the target in its last cycle; where that rest is as large as
// the error threshold allows, it is a step far beyond what such limits allow a cycle.
//
// Before the first cycle the axis runs on in its start state, after the last in the end
// state it is handed over in (no end acceleration: the moves end at rest or cruising).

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
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::Random;
using TrajectoryTest::ulp;

// A plan may leave a hundredth of the step the limits allow a cycle: the last cycle adds it
// to what the profile asks of that cycle, twice over in the third differences.
constexpr double LimitTolerance = 0.02;
// Random moves longer than this are not run through (their last cycles are the point).
constexpr long long MostRandomCycles = 300000;

struct Move {
    double p0 = 0.0;
    double v0 = 0.0;
    double a0 = 0.0;
    double distance = 0.0;
    double vE = 0.0;
    double vMax = 0.0;
    double A = 0.0; // = D
    double J = 0.0;
    double cycleTime = 0.001;

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "p0=" << p0 << " v0=" << v0 << " a0=" << a0 << " distance=" << distance << " vE=" << vE
           << " vMax=" << vMax << " A=D=" << A << " J=" << J << " cycle=" << cycleTime;
        return os.str();
    }
};

struct Judged {
    bool refused = false;
    bool tooLong = false;
    long long cycles = 0;
    // The largest second (third) difference over the acceleration (jerk) limit, beyond the
    // rounding, and the cycle it ends in (0: the start, cycles + 1: the one after the last).
    double acceleration = 0.0;
    long long accelerationCycle = 0;
    double jerk = 0.0;
    long long jerkCycle = 0;

    bool withinTheLimits() const { return acceleration <= 1.0 + LimitTolerance && jerk <= 1.0 + LimitTolerance; }
    std::string describe() const
    {
        std::ostringstream os;
        os.precision(9);
        os << cycles << " cycles, acceleration " << acceleration << " of its limit (cycle " << accelerationCycle
           << "), jerk " << jerk << " of its limit (cycle " << jerkCycle << ")";
        return os.str();
    }
};

Judged judge(const Move& m, long long mostCycles)
{
    Judged judged;
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(m.cycleTime);
    PositioningParameters record;
    record.setParameters(TargetPositionDescription(true, m.distance, m.vE, 0.0),
                         MotionAlgorithmMovementParameters(1, m.vMax, m.A, m.A, m.J), MovementDirection::Positive);
    algorithm.setParameters(&record);
    try {
        algorithm.prepare(Physics::MovementValues(m.p0, m.v0, m.a0, 0.0, 0));
    } catch (const RefPosGeneratorException&) {
        judged.refused = true;
        return judged;
    }
    const double dt = m.cycleTime;
    const long long n = std::max(1LL, std::llround(algorithm.getTotalTime() / dt));
    judged.cycles = n;
    if (n > mostCycles) {
        judged.tooLong = true;
        return judged;
    }
    const double a0 = m.J > 0.0 ? m.a0 : 0.0;
    // positions[i] is that of cycle i - 2.
    std::vector<double> positions{m.p0 - 2.0 * dt * (m.v0 - a0 * dt), m.p0 - dt * (m.v0 - 0.5 * a0 * dt), m.p0};
    for (long long i = 1; i <= n; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        positions.push_back(algorithm.getMovementValues().position);
    }
    const double last = positions.back();
    const double vEnd = algorithm.getMovementValues().velocity;
    for (int k = 1; k <= 3; ++k) {
        positions.push_back(last + k * dt * vEnd);
    }
    const double speed =
        std::max({m.vMax, std::fabs(m.v0) + (m.J > 0.0 ? a0 * a0 / (2.0 * m.J) : 0.0), std::fabs(m.vE)});
    const double acceleration = std::max(m.A, std::fabs(a0));
    for (std::size_t i = 3; i < positions.size(); ++i) {
        const long long cycle = static_cast<long long>(i) - 2;
        double largest = 0.0;
        for (std::size_t k = 0; k < 4; ++k) {
            largest = std::max(largest, ulp(positions[i - k]));
        }
        const double rounding = 4.0 * largest + 4.0 * speed * ulp(static_cast<double>(cycle) * dt);
        const double second = positions[i] - 2.0 * positions[i - 1] + positions[i - 2];
        const double third = second - (positions[i - 1] - 2.0 * positions[i - 2] + positions[i - 3]);
        const double overAcceleration = (std::fabs(second) - 2.0 * rounding) / (acceleration * dt * dt);
        if (overAcceleration > judged.acceleration) {
            judged.acceleration = overAcceleration;
            judged.accelerationCycle = cycle;
        }
        if (m.J > 0.0) {
            const double overJerk = (std::fabs(third) - 4.0 * rounding) / (m.J * dt * dt * dt);
            if (overJerk > judged.jerk) {
                judged.jerk = overJerk;
                judged.jerkCycle = cycle;
            }
        }
    }
    return judged;
}

TEST(PositioningLastCycleAtTinyLimits, MovesOnceBreakingTheirLimitsInTheirLastCycleStayWithinThem)
{
    // Each broke a limit in its last cycle or the one after (the factor it reached). Where
    // the form leaves no faster plan within them, they now take longer: the first two turn
    // back and cruise 3700 s (from 100 s), the ending-moving ones last 17.1 s (from 4.1 s)
    // and 13.3 s (from 9.2 s).
    const Move moves[] = {
        // At 1e-9 u/s^2, from 1e-6 u/s to 0.9e-6, a ten-millionth of the way short of the
        // direct change (acceleration 9501); with a jerk the same at 1e-9 u/s^3 (acceleration
        // 9595, jerk 1.9e7).
        {0.0, 1e-6, 0.0, 9.5e-5 * (1.0 - 1e-7), 9e-7, 1e-6, 1e-9, 0.0, 0.001},
        {0.0, 1e-6, 0.0, 9.595e-5 * (1.0 - 1e-7), 9e-7, 1e-6, 1e-9, 1e-9, 0.001},
        // From rest to rest (acceleration 1.54, 2.36; jerk 1532).
        {0.46757784342306818, 0.0, 0.0, 4.1224155330279289e-05, 0.0, 3.6244597743134062e-06, 3.1866531476915163e-07,
         0.0, 0.002},
        {0.0, 0.0, 0.0, 0.012327578297575293, 0.0, 0.0014456182680402619, 0.00016952333410526186, 0.0, 250e-6},
        {0.60962584524427288, 0.0, 0.0, 3.1962818232088813e-06, 0.0, 1.1933143974593613e-06, 6.5686040199472727e-07,
         7.6219819137945391e-07, 0.001},
        // Ending moving (jerk 14845, 20.6).
        {0.0, 2.7354957614693876e-08, 0.0, 1.4940106796341623e-07, 4.5495547785794917e-08, 1.1855267150215566e-07,
         8.588791488970835e-09, 4.3171563293952023e-09, 250e-6},
        {0.0, 2.8301313211497938e-06, 0.0, 0.00013995383657128643, 2.7579045537993374e-05, 5.0399250760660354e-05,
         2.7394260362368279e-06, 1.6079483597234834e-05, 0.002},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.describe());
        const Judged judged = judge(m, std::numeric_limits<long long>::max());
        ASSERT_FALSE(judged.refused);
        ASSERT_FALSE(judged.tooLong);
        EXPECT_TRUE(judged.withinTheLimits()) << judged.describe();
    }
}

// Random moves at such limits, from rest or moving to rest or moving, at 250 us, 1 ms and 2 ms:
// a speed of 1e-7 to 1 u/s, reached in 0.2 to 20 s (the acceleration), its ramp 0.05 to 5 s
// (the jerk, in half of them; else none); the distance that of the direct change (or of the
// triangle from rest to rest), off it by 1e-12 to 1e-6 of it, or 0.1 to 3 times it.
TEST(PositioningLastCycleAtTinyLimits, RandomMovesStayWithinTheirLimitsToTheirLastCycle)
{
    constexpr int Moves = 600;
    // ZV_TINY_LIMITS_SEED draws others.
    Random r(TestCommon::settingFromEnvironment("ZV_TINY_LIMITS_SEED", std::uint64_t{0x7A11C7C1}));
    const double cycleTimes[] = {250e-6, 0.001, 0.002};
    int judgedMoves = 0;
    int refused = 0;
    int failed = 0;
    double worst = 0.0;
    for (int i = 0; i < Moves; ++i) {
        Move m;
        const bool moving = r.chance(0.5);
        const double speed = r.logUniform(1e-7, 1.0);
        m.vMax = speed;
        m.A = speed / r.logUniform(0.2, 20.0);
        m.J = r.chance(0.5) ? m.A / r.logUniform(0.05, 5.0) : 0.0;
        m.p0 = r.chance(0.5) ? 0.0 : r.uniform(-1.0, 1.0);
        double covered = speed * speed / m.A + (m.J > 0.0 ? speed * m.A / m.J : 0.0);
        if (moving) {
            m.v0 = r.sign() * speed * r.uniform(0.05, 1.0);
            m.vE = r.sign() * speed * r.uniform(0.05, 1.0);
            const double change = std::fabs(m.vE - m.v0) / m.A + (m.J > 0.0 ? m.A / m.J : 0.0);
            covered = 0.5 * (m.v0 + m.vE) * change;
        }
        const int kind = r.below(3);
        m.distance = kind == 0   ? covered
                     : kind == 1 ? covered * (1.0 + r.sign() * r.logUniform(1e-12, 1e-6))
                                 : covered * r.uniform(0.1, 3.0);
        if (!moving) {
            m.distance = std::fabs(m.distance);
        }
        m.cycleTime = r.pick(cycleTimes);
        SCOPED_TRACE("move " + std::to_string(i) + ": " + m.describe());
        const Judged judged = judge(m, MostRandomCycles);
        refused += judged.refused ? 1 : 0;
        if (judged.refused || judged.tooLong) {
            continue;
        }
        ++judgedMoves;
        worst = std::max({worst, judged.acceleration, judged.jerk});
        if (!judged.withinTheLimits()) {
            ++failed;
            ADD_FAILURE() << judged.describe();
        }
    }
    std::printf("moves at tiny limits: %d judged, %d refused, %d beyond a limit; worst %.6g of a limit\n", judgedMoves,
                refused, failed, worst);
    EXPECT_EQ(refused, 0);
}

} // namespace ZV_TEST_FILE_NAMESPACE
