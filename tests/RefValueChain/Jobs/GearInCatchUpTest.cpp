// Gear-in behind a master that changes its velocity while the slave catches up, on two
// coordinate axes of the kernel, judged cycle by cycle against figures that need nothing
// of the catch-up's own plan, only the two axes' positions and velocities at the ends of
// each cycle:
// - until it is synchronous, the slave's velocity moves in a cycle no further than its
//   thresholds take it: towards rest at the deceleration threshold, away from rest at the
//   acceleration threshold; where it ends the cycle at the master's scaled velocity it may
//   besides have followed part of the master's scaled change of that cycle;
// - it is synchronous only in cycles in which its velocity is the ratio times the
//   master's and its step the ratio times the master's step (1e-9 relative);
// - its position less the ratio times the master's (the gap to the coupled position)
//   changes in a catch-up cycle only as the difference of their velocities at the cycle's
//   ends allows (velocities that change at a constant rate within the cycle, through rest
//   where the slave turns), and not at all once synchronous: a catch-up loses no position.
// Tolerances: the rounding of the figures (a few units in the last place of the
// positions, 1e-12 relative of the velocities); the last allows besides what the master's
// own step differs from what its velocities at the cycle's ends say (a master whose
// velocity does not change evenly within the cycle; a move stretched to whole cycles shows
// its profile's velocity, not its positions' rate). Nothing is allowed for a master whose
// velocity change over the cycle differs from its acceleration at the cycle's end times a
// cycle: the slave must take the master's motion over the cycle as it was, whichever of
// the two axes the kernel calculates first.
//
// More draws: ZV_GEAR_IN_DRAWS=<count>, ZV_GEAR_IN_FIRST_DRAW=<index> (each draw has its
// own seed, the index).

#include "../HandOverTestSupport.hpp"
#include "../RefValueChainFacadeTestSupport.hpp"
#include "../Trajectory/TrajectoryTestSupport.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Cam/CamPoint.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using TrajectoryTest::Random;
using BufferMode = RefValueChain::Axis::BufferMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr double CycleTime = 0.001;

// A job the master is given before a cycle: a velocity or, with a distance, a relative
// move at that velocity.
struct MasterMove {
    int cycle = 0;
    double velocity = 0.0;
    double acceleration = 0.0;
    double deceleration = 0.0;
    double jerk = 0.0;
    bool relative = false;
    double distance = 0.0;
};

struct GearIn {
    bool masterCreatedFirst = false;
    // The slave runs at it (A = D = 1e6) from before the first cycle until it gears in.
    double slaveVelocity = 0.0;
    std::vector<MasterMove> master;
    int gearInCycle = 1;
    std::int32_t numerator = 1;
    std::uint32_t denominator = 1;
    double accelerationThreshold = 1.0;
    double decelerationThreshold = 1.0;
    int cycles = 0;

    double ratio() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << (masterCreatedFirst ? "master created first" : "slave created first") << "; slave at "
           << slaveVelocity << "; gear in at cycle " << gearInCycle << " at " << numerator << "/" << denominator
           << " (A " << accelerationThreshold << ", D " << decelerationThreshold << ")";
        for (const MasterMove& m : master) {
            os << "; master at cycle " << m.cycle << ": "
               << (m.relative ? "relative " + std::to_string(m.distance) + " at " : std::string("velocity "))
               << m.velocity << " (A " << m.acceleration << ", D " << m.deceleration << ", J " << m.jerk << ")";
        }
        return os.str();
    }
};

// What the two axes show at the end of a cycle.
struct Sample {
    double position = 0.0;
    double velocity = 0.0;
    double masterPosition = 0.0;
    double masterVelocity = 0.0;
    double masterAcceleration = 0.0;
    bool synchronous = false;
};

struct Verdict {
    int cycle = -1; // the first cycle judged wrong; -1: none
    std::string what;
    int synchronousFrom = -1;
    // How much of the tolerances the draw used at most, beyond the thresholds and beyond
    // what the velocities say.
    double velocityToleranceUsed = 0.0;
    double gapToleranceUsed = 0.0;
    // The most the slave's velocity changed in a catch-up cycle beyond what its thresholds
    // (and the master's scaled change, where it ends the cycle coupled) allow, in cycles of
    // its larger threshold.
    double speedChangeBeyondThresholds = 0.0;
    bool failed() const { return cycle >= 0; }
};

// How far value lies outside [lowest, highest], as a share of tolerance.
double shareOutside(double value, double lowest, double highest, double tolerance)
{
    const double outside = std::max({0.0, lowest - value, value - highest});
    return outside == 0.0 ? 0.0 : outside / tolerance;
}

// The velocities a slave at v can reach within a cycle at its thresholds: away from rest
// at A, towards rest at D, and on through rest at A.
void reach(double v, double A, double D, double& lowest, double& highest)
{
    const double dt = CycleTime;
    const double fartherPositive = v + A * dt;
    const double fartherNegative = v - A * dt;
    const auto throughRest = [&](double speed) { return speed / D >= dt ? speed - D * dt : -(dt - speed / D) * A; };
    if (v > 0.0) {
        highest = fartherPositive;
        lowest = throughRest(v);
    } else if (v < 0.0) {
        lowest = fartherNegative;
        highest = -throughRest(-v);
    } else {
        lowest = fartherNegative;
        highest = fartherPositive;
    }
}

// A few units in the last place of x.
double roundingOf(double x)
{
    return 4.0 * std::fabs(x) * std::numeric_limits<double>::epsilon();
}

// Judges a geared slave cycle by cycle, from what it and its master show at the ends of
// each cycle (see the top of the file).
class GearInJudge {
public:
    GearInJudge(double ratio, double accelerationThreshold, double decelerationThreshold)
        : ratio_(ratio), accelerationThreshold_(accelerationThreshold), decelerationThreshold_(decelerationThreshold)
    {
    }

    void judge(int c, const Sample& b, const Sample& a, PlcState::Type slaveState, Verdict& verdict) const
    {
        const auto fail = [&](const std::string& what, double value, double lowest, double highest) {
            std::ostringstream os;
            os.precision(17);
            os << what << ": " << value << " not within [" << lowest << ", " << highest << "] (slave " << b.position
               << " at " << b.velocity << " -> " << a.position << " at " << a.velocity << ", master "
               << b.masterPosition << " at " << b.masterVelocity << " -> " << a.masterPosition << " at "
               << a.masterVelocity << " a " << a.masterAcceleration << (b.synchronous ? ", was synchronous" : "")
               << (a.synchronous ? ", synchronous" : "") << ")";
            verdict.cycle = c;
            verdict.what = os.str();
        };
        const auto within = [](double value, double lowest, double highest) {
            return value >= lowest && value <= highest;
        };
        if (slaveState != PlcState::SynchronizedMotion) {
            fail("slave not in synchronized motion", static_cast<double>(slaveState), 7, 7);
            return;
        }
        const double r = ratio_;
        const double dt = CycleTime;
        const double step = a.position - b.position;
        const double masterStep = a.masterPosition - b.masterPosition;
        const double positionRounding = roundingOf(a.position) + roundingOf(b.position) +
                                        std::fabs(r) * (roundingOf(a.masterPosition) + roundingOf(b.masterPosition));
        const double coupledVelocity = r * a.masterVelocity;
        const bool endsCoupled = std::fabs(a.velocity - coupledVelocity) <= 1e-12 * std::fabs(coupledVelocity);

        if (b.synchronous && !a.synchronous) {
            fail("no longer synchronous", 0, 1, 1);
            return;
        }
        if (a.synchronous) {
            if (!endsCoupled) {
                fail("synchronous velocity", a.velocity, coupledVelocity, coupledVelocity);
                return;
            }
            const double allowed = 1e-9 * std::fabs(r * masterStep) + positionRounding;
            if (std::fabs(step - r * masterStep) > allowed) {
                fail("synchronous step", step, r * masterStep - allowed, r * masterStep + allowed);
                return;
            }
        }
        if (b.synchronous) {
            return;
        }

        // Catching up in this cycle, at least at its start.
        const double scaledMasterChange = r * (a.masterVelocity - b.masterVelocity);
        double lowest = 0.0;
        double highest = 0.0;
        reach(b.velocity, accelerationThreshold_, decelerationThreshold_, lowest, highest);
        if (endsCoupled) {
            lowest += std::min(0.0, scaledMasterChange);
            highest += std::max(0.0, scaledMasterChange);
        }
        const double velocityTolerance =
            1e-12 * (std::fabs(b.velocity) + std::fabs(a.velocity) +
                     std::fabs(r) * (std::fabs(b.masterVelocity) + std::fabs(a.masterVelocity)));
        verdict.velocityToleranceUsed = std::max(verdict.velocityToleranceUsed,
                                                 shareOutside(a.velocity, lowest, highest, velocityTolerance));
        verdict.speedChangeBeyondThresholds =
            std::max(verdict.speedChangeBeyondThresholds,
                     std::max(0.0, std::max(lowest - a.velocity, a.velocity - highest)) /
                         (std::max(accelerationThreshold_, decelerationThreshold_) * dt));
        if (!within(a.velocity, lowest - velocityTolerance, highest + velocityTolerance)) {
            fail("velocity beyond the thresholds", a.velocity, lowest - velocityTolerance, highest + velocityTolerance);
            return;
        }
        if (a.synchronous) {
            return;
        }
        const double w0 = b.velocity - r * b.masterVelocity;
        const double w1 = a.velocity - r * a.masterVelocity;
        double wLowest = std::min(w0, w1);
        double wHighest = std::max(w0, w1);
        if (b.velocity * a.velocity < 0.0) {
            // Through rest, where the slave's rate may change.
            wLowest = std::min({wLowest, -r * b.masterVelocity, -r * a.masterVelocity});
            wHighest = std::max({wHighest, -r * b.masterVelocity, -r * a.masterVelocity});
        }
        // A master whose step is not what its velocities say takes the coupled position
        // with it.
        const double masterOwnStep =
            std::fabs(r) * std::fabs(masterStep - 0.5 * (b.masterVelocity + a.masterVelocity) * dt);
        const double slack = masterOwnStep + positionRounding;
        const double gapChange = step - r * masterStep;
        verdict.gapToleranceUsed =
            std::max(verdict.gapToleranceUsed, shareOutside(gapChange, wLowest * dt, wHighest * dt, slack));
        if (!within(gapChange, wLowest * dt - slack, wHighest * dt + slack)) {
            fail("gap to the coupled position", gapChange, wLowest * dt - slack, wHighest * dt + slack);
        }
    }

private:
    double ratio_;
    double accelerationThreshold_;
    double decelerationThreshold_;
};

// One cycle of a geared slave from its gear-in on.
struct Step {
    double step = 0.0;
    double masterStep = 0.0;
    double positionRounding = 0.0;
    bool synchronous = false;
};

class GearInRun {
public:
    explicit GearInRun(const GearIn& g)
        : g_(g), ratio_(g.ratio()), judge_(g.ratio(), g.accelerationThreshold, g.decelerationThreshold)
    {
        AxisIf* first = kernel_.facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        AxisIf* second = kernel_.facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        master_ = g.masterCreatedFirst ? first : second;
        slave_ = g.masterCreatedFirst ? second : first;
        master_->setPowerState(true);
        slave_->setPowerState(true);
        for (int i = 0; i < 3; ++i) {
            kernel_.cycle();
        }
        if (g.slaveVelocity != 0.0) {
            slave_->startJob(velocityJob(g.slaveVelocity, 1e6, 1e6, 0.0), BufferMode::Aborting, 0.0);
        }
    }

    Verdict run()
    {
        Verdict verdict;
        for (int c = 0; c < g_.cycles && !verdict.failed(); ++c) {
            for (const MasterMove& m : g_.master) {
                if (m.cycle == c) {
                    master_->startJob(masterJob(m), BufferMode::Aborting, 0.0);
                }
            }
            if (c == g_.gearInCycle) {
                const RefValueChain::LinearFollowingMotionParameters& record = gearRecords_.emplace_back(
                    master_, RefValueChain::BasicGearRatioParameters(g_.numerator, g_.denominator),
                    g_.accelerationThreshold, g_.decelerationThreshold, 0.0);
                gearIn_ = create(MotionJobType::Gear, record);
                slave_->startJob(gearIn_, BufferMode::Aborting, 0.0);
            }
            const Sample before = sample();
            kernel_.cycle();
            const Sample after = sample();
            if (gearIn_ != nullptr) {
                judge_.judge(c, before, after, slave_->getCurrentStateEnum(), verdict);
                if (after.synchronous && verdict.synchronousFrom < 0) {
                    verdict.synchronousFrom = c;
                }
                steps_.push_back({after.position - before.position, after.masterPosition - before.masterPosition,
                                  roundingOf(after.position) + roundingOf(before.position) +
                                      std::fabs(ratio_) *
                                          (roundingOf(after.masterPosition) + roundingOf(before.masterPosition)),
                                  after.synchronous});
            }
        }
        return verdict;
    }

    // The slave's steps from its gear-in cycle on.
    const std::vector<Step>& steps() const { return steps_; }

private:
    MotionJobIf* create(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        RefValueChain::MotionJobParameter parameter(type, &record);
        return kernel_.facade.createMotionJob(parameter);
    }
    MotionJobIf* velocityJob(double velocity, double A, double D, double J)
    {
        return create(MotionJobType::MoveVel,
                      velocityRecords_.emplace_back(velocity, A, D, J, OperationMode::Position));
    }
    MotionJobIf* masterJob(const MasterMove& m)
    {
        if (!m.relative) {
            return velocityJob(m.velocity, m.acceleration, m.deceleration, m.jerk);
        }
        RefValueChain::PositioningParameters& record = positioningRecords_.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(true, m.distance),
                             RefValueChain::MotionAlgorithmMovementParameters(1, m.velocity, m.acceleration,
                                                                              m.deceleration, m.jerk),
                             RefValueChain::MovementDirection::Positive);
        return create(MotionJobType::Relative, record);
    }

    Sample sample() const
    {
        Sample s;
        s.position = slave_->getCurrentPosition();
        s.velocity = slave_->getCurrentVelocity();
        s.masterPosition = master_->getCurrentPosition();
        s.masterVelocity = master_->getCurrentVelocity();
        s.masterAcceleration = master_->getCurrentAcceleration();
        s.synchronous = gearIn_ != nullptr && gearIn_->isSynchronousMovement();
        return s;
    }

    const GearIn& g_;
    double ratio_;
    GearInJudge judge_;
    KernelTest::Kernel kernel_;
    AxisIf* master_ = nullptr;
    AxisIf* slave_ = nullptr;
    MotionJobIf* gearIn_ = nullptr;
    std::vector<Step> steps_;
    std::deque<RefValueChain::ChangeVelocityParameters> velocityRecords_;
    std::deque<RefValueChain::PositioningParameters> positioningRecords_;
    std::deque<RefValueChain::LinearFollowingMotionParameters> gearRecords_;
};

// ---------------------------------------------------------------------------------------
// Draws

// The ratio, of either sign from 1/1000 to 1000, and the slave's thresholds at a scale of
// their own (see draw below); the scale.
double drawRatioAndThresholds(Random& r, GearIn& g)
{
    const auto whole = [&](double highest) {
        return static_cast<std::uint32_t>(std::lround(r.logUniform(1.0, highest)));
    };
    g.numerator = static_cast<std::int32_t>(whole(1000.0)) * (r.chance(0.5) ? 1 : -1);
    g.denominator = whole(1000.0);
    const double scale = r.logUniform(0.1, 200.0);
    g.accelerationThreshold = scale * r.logUniform(0.3, 3000.0);
    g.decelerationThreshold = g.accelerationThreshold * r.logUniform(0.1, 10.0);
    return scale;
}

// A move of the master from that cycle on, at the scale over the ratio: its limits from a
// tenth to ten times one of the slave's thresholds, without a jerk limit by the chance
// `withoutJerk` (10 to 1000 times the larger limit otherwise), its velocity from `slowest` to
// 1.2 times the scale either way; a quarter of them relative, over up to a second at that
// velocity.
MasterMove drawMasterMove(Random& r, const GearIn& g, double scale, int cycle, double withoutJerk, double slowest)
{
    const double ratio = std::fabs(g.ratio());
    MasterMove m;
    m.cycle = cycle;
    const double threshold = (r.chance(0.5) ? g.accelerationThreshold : g.decelerationThreshold) / ratio;
    m.acceleration = threshold * r.logUniform(0.1, 10.0);
    m.deceleration = threshold * r.logUniform(0.1, 10.0);
    m.jerk = r.chance(withoutJerk) ? 0.0 : std::max(m.acceleration, m.deceleration) * r.logUniform(10.0, 1000.0);
    m.velocity = r.sign() * scale / ratio * r.uniform(slowest, 1.2);
    if (r.chance(0.25)) {
        m.relative = true;
        m.velocity = std::max(std::fabs(m.velocity), 1e-3 * scale / ratio);
        m.distance = r.sign() * m.velocity * r.logUniform(0.01, 1.0);
    }
    return m;
}

// Ratios of either sign from 1/1000 to 1000; the slave's velocities at a scale of their
// own, the master's at that scale over the ratio; thresholds that take the slave across
// its scale in anything from 0.3 ms to 3 s, deceleration from a tenth to ten times the
// acceleration; the master's scaled accelerations from a tenth to ten times the slave's
// thresholds, with infinite or finite jerk; the slave at rest, with the master or against
// it; the master's velocity changed, reversed or brought to rest by a relative move at
// random cycles, before, at and after the gear-in.
GearIn draw(std::uint64_t seed)
{
    Random r(seed);
    GearIn g;
    g.masterCreatedFirst = r.chance(0.5);
    const double scale = drawRatioAndThresholds(r, g);
    g.slaveVelocity = r.chance(0.2) ? 0.0 : r.sign() * scale * r.uniform(0.0, 1.5);
    g.gearInCycle = 1 + static_cast<int>(r.uniform(0.0, 300.0));
    g.cycles = g.gearInCycle + 600;
    const int moves = 1 + static_cast<int>(r.uniform(0.0, 4.0));
    for (int i = 0; i < moves; ++i) {
        const int cycle = i == 0 && r.chance(0.8) ? 0 : static_cast<int>(r.uniform(0.0, g.cycles));
        g.master.push_back(drawMasterMove(r, g, scale, cycle, 0.4, 0.0));
    }
    return g;
}

TEST(GearInCatchUpProperty, StaysWithinTheThresholdsLosesNoPositionAndIsSynchronousOnlyWhenMovingByTheRatio)
{
    const std::uint32_t draws = TestCommon::settingFromEnvironment("ZV_GEAR_IN_DRAWS", std::uint32_t{120});
    const std::uint32_t first = TestCommon::settingFromEnvironment("ZV_GEAR_IN_FIRST_DRAW", std::uint32_t{0});
    int failed = 0;
    int synchronous = 0;
    double velocityToleranceUsed = 0.0;
    double gapToleranceUsed = 0.0;
    for (std::uint32_t i = first; i < first + draws; ++i) {
        const GearIn g = draw(0x6EA81700u + i);
        const Verdict verdict = GearInRun(g).run();
        synchronous += verdict.synchronousFrom >= 0 ? 1 : 0;
        velocityToleranceUsed = std::max(velocityToleranceUsed, verdict.velocityToleranceUsed);
        gapToleranceUsed = std::max(gapToleranceUsed, verdict.gapToleranceUsed);
        if (verdict.failed()) {
            ++failed;
            ADD_FAILURE() << "draw " << i << ", cycle " << verdict.cycle << ": " << verdict.what << "\n"
                          << g.describe();
        }
    }
    std::printf("gear-in draws: %u, synchronous within their cycles %d, failed %d; most of the tolerance used: "
                "velocity %.3f, gap %.3f\n",
                draws, synchronous, failed, velocityToleranceUsed, gapToleranceUsed);
}

// ---------------------------------------------------------------------------------------
// Cases that once went wrong

struct Row {
    const char* name;
    GearIn g;
};

TEST(GearInCatchUp, CasesThatOnceLostPositionOrJumpedStayWithinTheThresholdsAndLoseNothing)
{
    std::vector<Row> rows;
    {
        // The master slows for a short relative move while the slave catches up; a re-plan
        // in its 19th cycle reaches the master's velocity inside that cycle.
        GearIn g;
        g.masterCreatedFirst = true;
        g.master = {{0, 13.735564938532224, 189.59655403205991, 121.70421385400702, 3787.4263026080976, false, 0.0},
                    {79, 13.543373635532136, 249.73578513092238, 249.73578513092238, 10397.803827890095, true,
                     0.87120594049869216}};
        g.gearInCycle = 152;
        g.numerator = 5;
        g.accelerationThreshold = 262.26455929575945;
        g.decelerationThreshold = 262.26455929575945;
        g.cycles = 400;
        rows.push_back({"re-plan that ends inside a cycle", g});
    }
    {
        // The master starts to accelerate away from the slave, in the slave's gear-in
        // cycle, faster than the slave may brake.
        GearIn g;
        g.slaveVelocity = 150.0;
        g.master = {{5, 10.0, 20.0, 20.0, 0.0, false, 0.0}};
        g.gearInCycle = 5;
        g.numerator = -1;
        g.denominator = 1000;
        g.accelerationThreshold = 0.076;
        g.decelerationThreshold = 0.0122;
        g.cycles = 300;
        rows.push_back({"master outrunning the braking from the gear-in cycle", g});
        // The same with the master accelerating already.
        g.master = {{0, 10.0, 20.0, 20.0, 0.0, false, 0.0}};
        g.gearInCycle = 100;
        rows.push_back({"master outrunning the braking already", g});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Verdict verdict = GearInRun(row.g).run();
        EXPECT_FALSE(verdict.failed()) << "cycle " << verdict.cycle << ": " << verdict.what;
    }
}

// ---------------------------------------------------------------------------------------
// A gear in from rest in the cycle its master starts from rest

// Both at rest when the slave gears in: it is in step with its master from the gear-in
// cycle's start, so it moves by the ratio times the master's step from its first cycle on,
// whichever of the two axes the kernel calculates first. Both creation orders must give the
// same steps (within the rounding of the positions).
void expectCoupledAtOnceInEitherOrder(GearIn g)
{
    std::vector<Step> stepsOf[2];
    for (const bool masterFirst : {true, false}) {
        SCOPED_TRACE(masterFirst ? "master created first" : "slave created first");
        g.masterCreatedFirst = masterFirst;
        GearInRun run(g);
        const Verdict verdict = run.run();
        EXPECT_FALSE(verdict.failed()) << "cycle " << verdict.cycle << ": " << verdict.what << "\n" << g.describe();
        EXPECT_EQ(verdict.synchronousFrom, g.gearInCycle) << g.describe();
        const double r = g.ratio();
        for (std::size_t i = 0; i < run.steps().size(); ++i) {
            const Step& s = run.steps()[i];
            if (std::fabs(s.step - r * s.masterStep) > s.positionRounding) {
                ADD_FAILURE() << "cycle " << i << " after the gear-in: step " << s.step << ", the ratio times the "
                              << "master's " << r * s.masterStep << "\n" << g.describe();
                break;
            }
        }
        stepsOf[masterFirst ? 0 : 1] = run.steps();
    }
    ASSERT_EQ(stepsOf[0].size(), stepsOf[1].size());
    for (std::size_t i = 0; i < stepsOf[0].size(); ++i) {
        const Step& m = stepsOf[0][i];
        const Step& s = stepsOf[1][i];
        if (std::fabs(m.step - s.step) > m.positionRounding + s.positionRounding) {
            ADD_FAILURE() << "cycle " << i << " after the gear-in: step " << m.step << " with the master created "
                          << "first, " << s.step << " with the slave created first\n" << g.describe();
            break;
        }
    }
}

struct FromRest {
    const char* name;
    std::int32_t numerator;
    std::uint32_t denominator;
    // The slave's acceleration and deceleration threshold.
    double threshold;
    // From rest, started in the gear-in cycle.
    MasterMove master;
};

TEST(GearInFromRest, StartedInTheCycleItsMasterStartsCouplesAtOnceInEitherCreationOrder)
{
    const FromRest rows[] = {
        {"-5/1 at 10, master to 1000 at 1e4 and jerk 1e8", -5, 1, 10.0, {0, 1000.0, 1e4, 1e4, 1e8, false, 0.0}},
        {"-5/1 at 1.1e4, master to 1000 at 1e4 and jerk 1e8", -5, 1, 1.1e4, {0, 1000.0, 1e4, 1e4, 1e8, false, 0.0}},
        {"-5/1 at 10, master to 100 at 5e4 and jerk 2e7", -5, 1, 10.0, {0, 100.0, 5e4, 5e4, 2e7, false, 0.0}},
        {"1/1 at 1e3, master to 50 at 200 and jerk 2e4", 1, 1, 1e3, {0, 50.0, 200.0, 200.0, 2e4, false, 0.0}},
        {"3/7 at 0.5, master back to -20 at 5e3 and jerk 1e7", 3, 7, 0.5, {0, -20.0, 5e3, 5e3, 1e7, false, 0.0}},
        {"-1000/1 at 1e6, master to 2 at 100 and jerk 1e5", -1000, 1, 1e6, {0, 2.0, 100.0, 100.0, 1e5, false, 0.0}},
        {"1/1000 at 1e-3, master to 5000 at 1e5 and jerk 1e9", 1, 1000, 1e-3, {0, 5000.0, 1e5, 1e5, 1e9, false, 0.0}},
        {"7/2 at 50, master 0.05 forward at up to 100, 1e4 and jerk 1e7", 7, 2, 50.0,
         {0, 100.0, 1e4, 1e4, 1e7, true, 0.05}},
        {"-2/3 at 1e4, master to 300 at 3e3 without a jerk limit", -2, 3, 1e4, {0, 300.0, 3e3, 3e3, 0.0, false, 0.0}},
    };
    for (const FromRest& row : rows) {
        SCOPED_TRACE(row.name);
        GearIn g;
        g.gearInCycle = 2;
        g.master = {row.master};
        g.master[0].cycle = g.gearInCycle;
        g.numerator = row.numerator;
        g.denominator = row.denominator;
        g.accelerationThreshold = row.threshold;
        g.decelerationThreshold = row.threshold;
        g.cycles = g.gearInCycle + 400;
        expectCoupledAtOnceInEitherOrder(g);
    }
}

// Ratios, thresholds and the master's limits drawn as for the catch-up above; the master's
// first move (of finite jerk mostly) starts from rest in the gear-in cycle, up to two more
// follow at random cycles; the slave is at rest.
GearIn drawFromRest(std::uint64_t seed)
{
    Random r(seed);
    GearIn g;
    const double scale = drawRatioAndThresholds(r, g);
    g.gearInCycle = 1 + r.below(50);
    g.cycles = g.gearInCycle + 400;
    const int moves = 1 + r.below(3);
    for (int i = 0; i < moves; ++i) {
        const int cycle = i == 0 ? g.gearInCycle : g.gearInCycle + 1 + r.below(g.cycles - g.gearInCycle - 1);
        g.master.push_back(drawMasterMove(r, g, scale, cycle, i == 0 ? 0.2 : 0.4, 0.05));
    }
    return g;
}

TEST(GearInFromRestProperty, CouplesAtOnceWithTheSameStepsInEitherCreationOrder)
{
    const std::uint32_t draws = TestCommon::settingFromEnvironment("ZV_GEAR_IN_DRAWS", std::uint32_t{60});
    const std::uint32_t first = TestCommon::settingFromEnvironment("ZV_GEAR_IN_FIRST_DRAW", std::uint32_t{0});
    for (std::uint32_t i = first; i < first + draws; ++i) {
        SCOPED_TRACE("draw " + std::to_string(i));
        expectCoupledAtOnceInEitherOrder(drawFromRest(0x6EA8F157u + i));
    }
}

// ---------------------------------------------------------------------------------------
// Behind a cam whose speed kinks inside a cycle

// A cam driver runs at 100; the gear's master follows it through a cam that is straight
// at slope 1 up to 10.095, where its curvature jumps to 5 (late in a cycle: the master's
// acceleration jumps from 0 to 5e4 there), for half a unit, then straight again at slope
// 3.5. The slave gears in at -1/1000 with thresholds of 1 from rest 17 cycles after the
// driver starts, and is still catching up (at about -0.084 towards -0.1) when the kink
// comes: in that cycle the master's scaled velocity moves from -0.1 on by only about 2.5
// cycles of the slave's threshold, although its scaled acceleration at the cycle's end is
// -50. The slave must not take that acceleration for the whole cycle's: it catches up
// within its thresholds (plus the master's scaled change, in the cycle it meets it) and is
// synchronous only once its motion meets the master's.
struct CamKink {
    bool masterCreatedFirst = true;
    Verdict verdict;
    std::vector<Step> steps;
};

CamKink runBehindACamKink(bool masterCreatedFirst)
{
    using RefValueChain::CamPoint;
    constexpr double Kink = 10.095;
    constexpr double Curvature = 5.0;
    constexpr double Length = 0.5;
    constexpr double Ratio = -1.0 / 1000.0;
    constexpr double Threshold = 1.0;
    CamKink result;
    result.masterCreatedFirst = masterCreatedFirst;
    HandOverTest::Kernel kernel;
    AxisIf& driver = kernel.axisAt(0.0);
    AxisIf* master = nullptr;
    AxisIf* slave = nullptr;
    if (masterCreatedFirst) {
        master = &kernel.axisAt(0.0);
        slave = &kernel.axisAt(0.0);
    } else {
        slave = &kernel.axisAt(0.0);
        master = &kernel.axisAt(0.0);
    }
    const double bendEnd = Kink + Length;
    const double yBendEnd = Kink + Length + 0.5 * Curvature * Length * Length;
    const double slopeAfter = 1.0 + Curvature * Length;
    const std::vector<CamPoint> table{
        {-10.0, -10.0, 1.0, 0.0, CamPoint::LawStraight},
        {Kink, Kink, 1.0, Curvature, CamPoint::LawGeneralPoly5},
        {bendEnd, yBendEnd, slopeAfter, Curvature, CamPoint::LawStraight},
        {1000.0, yBendEnd + (1000.0 - bendEnd) * slopeAfter, slopeAfter, 0.0, CamPoint::LawStraight}};
    driver.startJob(kernel.moveVelocity(100.0, {100.0, 1e9, 1e9, 0.0}), BufferMode::Aborting, 0.0);
    master->startJob(kernel.cam(driver, table, {}), BufferMode::Aborting, 0.0);
    for (int i = 0; i < 17; ++i) {
        kernel.cycle();
    }
    MotionJobIf* const gear = kernel.gear(*master, -1, 1000, Threshold, Threshold);
    slave->startJob(gear, BufferMode::Aborting, 0.0);
    const GearInJudge judge(Ratio, Threshold, Threshold);
    const auto sample = [&] {
        Sample s;
        s.position = slave->getCurrentPosition();
        s.velocity = slave->getCurrentVelocity();
        s.masterPosition = master->getCurrentPosition();
        s.masterVelocity = master->getCurrentVelocity();
        s.masterAcceleration = master->getCurrentAcceleration();
        s.synchronous = gear->isSynchronousMovement();
        return s;
    };
    for (int c = 0; c < 600 && !result.verdict.failed(); ++c) {
        const Sample before = sample();
        kernel.cycle();
        const Sample after = sample();
        judge.judge(c, before, after, slave->getCurrentStateEnum(), result.verdict);
        if (after.synchronous && result.verdict.synchronousFrom < 0) {
            result.verdict.synchronousFrom = c;
        }
        result.steps.push_back({after.position - before.position, after.masterPosition - before.masterPosition,
                                roundingOf(after.position) + roundingOf(before.position), after.synchronous});
    }
    return result;
}

TEST(GearInBehindACamKink, CatchesUpWithinItsThresholdsAndIsSynchronousOnlyOnceItMeetsTheMaster)
{
    std::vector<Step> stepsOf[2];
    for (const bool masterFirst : {true, false}) {
        SCOPED_TRACE(masterFirst ? "master created first" : "slave created first");
        const CamKink run = runBehindACamKink(masterFirst);
        EXPECT_FALSE(run.verdict.failed()) << "cycle " << run.verdict.cycle << ": " << run.verdict.what;
        std::printf("behind a cam kink (%s): speed change beyond the thresholds at most %.3g cycles of threshold\n",
                    masterFirst ? "master created first" : "slave created first",
                    run.verdict.speedChangeBeyondThresholds);
        // The kink comes about 84 cycles after the gear-in; the master's scaled velocity then
        // ends at -0.35 and the slave needs about 250 cycles at its threshold to get there.
        EXPECT_GT(run.verdict.synchronousFrom, 84 + 200);
        EXPECT_LT(run.verdict.synchronousFrom, 600);
        stepsOf[masterFirst ? 0 : 1] = run.steps;
    }
    ASSERT_EQ(stepsOf[0].size(), stepsOf[1].size());
    for (std::size_t i = 0; i < stepsOf[0].size(); ++i) {
        if (std::fabs(stepsOf[0][i].step - stepsOf[1][i].step) >
            stepsOf[0][i].positionRounding + stepsOf[1][i].positionRounding) {
            ADD_FAILURE() << "cycle " << i << " after the gear-in: step " << stepsOf[0][i].step
                          << " with the master created first, " << stepsOf[1][i].step << " with the slave first";
            break;
        }
    }
}

} // namespace
