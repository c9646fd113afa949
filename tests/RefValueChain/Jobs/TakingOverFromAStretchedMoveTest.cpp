#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/SlaveStartMode.hpp"
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/CamInJob.hpp"
#include "RefValueChain/Jobs/PositioningJobTestSupport.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeMasterAsSeenBySlaveGenerator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

// A move from rest to rest is stretched to whole cycles: its positions move at k v(k t) plus
// a correction, while the velocity and acceleration it hands out are the profile's at k t. A
// job that takes over from it mid-move goes on from the positions, so the positions' first,
// second and third differences (velocity, acceleration and jerk over one, two and three
// cycles) stay within the limits across the seam.

using namespace PositioningJobTest;
using RefValueChain::ChangeVelocityParameters;
using RefValueChain::OperationMode;

constexpr double Cycle = 0.001;

struct Limits {
    double velocity, acceleration, jerk;
};

enum class Taker { Stop, Halt, AbortingMove };

struct TakeOver {
    const char* name;
    double distance;
    Limits move;
    // Cycles the move runs before the other job takes over.
    int cycles;
    Taker taker;
    // A stop's or halt's deceleration and jerk (its velocity unused); an aborting move's
    // limits, and its distance from where it takes over.
    Limits takerLimits;
    double takerDistance = 0.0;
};

// The job that takes over from the move: a stop, a halt or a relative move, built in the
// next slot of jobs from records that outlive it.
struct Takers {
    explicit Takers(const TakeOver& c)
        : ramp(0.0, c.takerLimits.acceleration, c.takerLimits.acceleration, c.takerLimits.jerk,
               OperationMode::Position),
          second(record(true, c.takerDistance, c.takerLimits.velocity, c.takerLimits.acceleration,
                        c.takerLimits.jerk))
    {
    }
    MotionJobIf* build(JobBuilder& jobs, Taker taker) const
    {
        return taker == Taker::Stop   ? jobs.build(MotionJobType::Stop, ramp)
               : taker == Taker::Halt ? jobs.build(MotionJobType::Halt, ramp)
                                      : jobs.build(MotionJobType::Relative, second);
    }

    ChangeVelocityParameters ramp;
    PositioningParameters second;
};

// Runs `first` on the axis for c.cycles cycles, then the job that takes over for three: the
// positions from the rest before (index 0) on.
std::vector<double> positionsAcrossTheTakeOver(const TakeOver& c, JobBuilder& jobs, ChainAxis& axis,
                                               MotionJobIf* first)
{
    const Takers takers(c);
    MotionJobIf* taker = takers.build(jobs, c.taker);
    std::vector<double> positions{axis.chain.getMovementValues().position};
    axis.start(first);
    for (int i = 0; i < c.cycles; ++i) {
        positions.push_back(axis.step().position);
    }
    EXPECT_EQ(first->getState(), JobState::executing) << "the move is still under way";
    axis.start(taker);
    for (int i = 0; i < 3; ++i) {
        positions.push_back(axis.step().position);
    }
    EXPECT_NE(taker->getState(), JobState::error);
    return positions;
}

// The positions from the rest before the move (index 0) to the third cycle of the job that
// took over after cycle `cycles`.
std::vector<double> positionsAcrossTheTakeOver(const TakeOver& c)
{
    JobBuilder jobs;
    ChainAxis axis;
    const PositioningParameters move = record(true, c.distance, c.move.velocity, c.move.acceleration, c.move.jerk);
    return positionsAcrossTheTakeOver(c, jobs, axis, jobs.build(MotionJobType::Relative, move));
}

// A cam that holds the slave at c.distance on a master at rest at 0, connected from the
// slave at rest at 0 by a ramp-in with the move's limits: the ramp-in is the same move from
// rest to rest, stretched alike, and superimposed on the cam's constant values.
std::vector<double> positionsAcrossTheTakeOverFromARampIn(const TakeOver& c)
{
    // The master and its view outlive the jobs and the axis.
    ::testing::NiceMock<Fakes::FakeAxis> master;
    ON_CALL(master, isHomed()).WillByDefault(::testing::Return(true));
    ::testing::NiceMock<Fakes::FakeMasterAsSeenBySlaveGenerator> view;
    JobBuilder jobs;
    ChainAxis axis;
    std::array<RefValueChain::CamPoint, RefValueChain::CamInParametersSegmented::PointCapacity> points{};
    points[0] = RefValueChain::CamPoint(-10.0, c.distance, 0.0, 0.0, RefValueChain::CamPoint::LawStraight);
    points[1] = RefValueChain::CamPoint(10.0, c.distance);
    const RefValueChain::BasicCamParameters cam(2, &master, RefValueChain::BasicCamParameters::NonPeriodic, 1.0, 1.0,
                                                0.0, 0.0);
    const RefValueChain::CamInParametersSegmented camRecord(
        cam, points.data(), RefValueChain::MotionStartModes(0, RefValueChain::SlaveStartMode::RampIn),
        RefValueChain::MotionAlgorithmMovementParameters(1, c.move.velocity, c.move.acceleration,
                                                         c.move.acceleration, c.move.jerk));
    auto* const camJob = dynamic_cast<RefValueChain::CamInJob*>(jobs.build(MotionJobType::Cam, camRecord));
    if (camJob == nullptr || camJob->getCamInAlgorithm() == nullptr) {
        ADD_FAILURE() << "no cam-in job";
        return {};
    }
    // What the axis's coordinator hands a cam it starts.
    camJob->getCamInAlgorithm()->setMasterAsSeenBySlaveGenerator(&view);
    return positionsAcrossTheTakeOver(c, jobs, axis, camJob);
}

// The first, second and third differences of the positions over the cycles around the seam
// (after cycle n = c.cycles) within the larger of the two jobs' limits. Allowance: 1e-9 of
// the limit plus the rounding of positions of this size (8 ulp over one, two and three
// cycles). With jerk 0 the acceleration may jump, so the third difference has no bound;
// there the second difference across the seam lies between the move's own acceleration
// before it (its second difference over its last two cycles) and the braking of a stop or
// halt: the job that takes over neither speeds the positions up nor brakes harder than it
// may.
void expectTheSeamWithinTheLimits(const TakeOver& c, const std::vector<double>& p)
{
    const double velocity = std::max(c.move.velocity, c.takerLimits.velocity);
    const double acceleration = std::max(c.move.acceleration, c.takerLimits.acceleration);
    const double jerk = std::max(c.move.jerk, c.takerLimits.jerk);
    double largest = 0.0;
    for (double position : p) {
        largest = std::max(largest, std::fabs(position));
    }
    const double rounding = 8.0 * largest * std::numeric_limits<double>::epsilon();
    const std::size_t n = static_cast<std::size_t>(c.cycles);
    ASSERT_GE(n, 3u);
    for (std::size_t i = n - 1; i <= n + 2; ++i) {
        const double d1 = (p[i] - p[i - 1]) / Cycle;
        const double d2 = (p[i] - 2.0 * p[i - 1] + p[i - 2]) / (Cycle * Cycle);
        const double d3 = (p[i] - 3.0 * p[i - 1] + 3.0 * p[i - 2] - p[i - 3]) / (Cycle * Cycle * Cycle);
        EXPECT_LE(std::fabs(d1), velocity * (1.0 + 1e-9) + rounding / Cycle) << "cycle " << i;
        EXPECT_LE(std::fabs(d2), acceleration * (1.0 + 1e-9) + 2.0 * rounding / (Cycle * Cycle)) << "cycle " << i;
        if (jerk > 0.0) {
            EXPECT_LE(std::fabs(d3), jerk * (1.0 + 1e-9) + 4.0 * rounding / (Cycle * Cycle * Cycle))
                << "cycle " << i;
        }
    }
    if (jerk == 0.0 && c.taker != Taker::AbortingMove) {
        const double before = (p[n] - 2.0 * p[n - 1] + p[n - 2]) / (Cycle * Cycle);
        const double across = (p[n + 1] - 2.0 * p[n] + p[n - 1]) / (Cycle * Cycle);
        const double allowance = 1e-9 * acceleration + 2.0 * rounding / (Cycle * Cycle);
        EXPECT_LE(across, std::max(before, 0.0) + allowance);
        EXPECT_GE(across, std::min(before, -c.takerLimits.acceleration) - allowance);
    }
}

TEST(TakingOverFromAStretchedMove, TheNextJobGoesOnFromThePositionsWithinTheLimits)
{
    const TakeOver cases[] = {
        // zv-host's axis demo given up on after a second: k = 0.99995.
        {"stop, the axis demo", 1000.0, {50.0, 500.0, 5000.0}, 733, Taker::Stop, {0.0, 500.0, 5000.0}},
        {"stop, short move, k = 0.94", 0.00035, {2.0, 100.0, 4000.0}, 9, Taker::Stop, {0.0, 100.0, 4000.0}},
        {"stop, jerk 0, cruising, k = 0.98", 0.0135, {1.0, 100.0, 0.0}, 13, Taker::Stop, {0.0, 20.0, 0.0}},
        {"stop, jerk 0, short move, k = 0.92", 0.0045, {1.0, 1000.0, 0.0}, 4, Taker::Stop, {0.0, 100.0, 0.0}},
        {"halt, short move, k = 0.94", 0.00035, {2.0, 100.0, 4000.0}, 9, Taker::Halt, {0.0, 100.0, 4000.0}},
        {"halt, jerk 0, cruising", 0.0135, {1.0, 100.0, 0.0}, 13, Taker::Halt, {0.0, 20.0, 0.0}},
        {"aborting move, accelerating", 0.00035, {2.0, 100.0, 4000.0}, 4, Taker::AbortingMove,
         {2.0, 100.0, 4000.0}, 0.01},
    };
    for (const TakeOver& c : cases) {
        SCOPED_TRACE(c.name);
        expectTheSeamWithinTheLimits(c, positionsAcrossTheTakeOver(c));
    }
}

// A stop, a halt or a move taking over from a cam during its ramp-in goes on from where the
// ramp-in's positions move, not from the ramp-in's profile values the cam adds to its own.
TEST(TakingOverFromAStretchedMove, TheNextJobGoesOnFromTheRampInsPositionsWithinTheLimits)
{
    const TakeOver cases[] = {
        {"stop, short ramp-in, k = 0.94", 0.00035, {2.0, 100.0, 4000.0}, 9, Taker::Stop, {0.0, 100.0, 4000.0}},
        {"halt, short ramp-in, k = 0.94", 0.00035, {2.0, 100.0, 4000.0}, 9, Taker::Halt, {0.0, 100.0, 4000.0}},
        {"stop, jerk 0, short ramp-in, k = 0.92", 0.0045, {1.0, 1000.0, 0.0}, 4, Taker::Stop, {0.0, 100.0, 0.0}},
        {"aborting move, accelerating", 0.00035, {2.0, 100.0, 4000.0}, 4, Taker::AbortingMove,
         {2.0, 100.0, 4000.0}, 0.01},
    };
    for (const TakeOver& c : cases) {
        SCOPED_TRACE(c.name);
        expectTheSeamWithinTheLimits(c, positionsAcrossTheTakeOverFromARampIn(c));
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
