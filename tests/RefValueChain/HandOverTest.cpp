// One job hands an axis over to the next: a job refused in its preparation leaves the axis
// running the job before it as it ran, with everything that job held (its master view, its
// superimposed offsets); a cam coupled anew sees its master as its scaling and offset say,
// once; a relative slave start keeps the slave where it stands; a job ended by an error in
// the cycle carries that error's code. Each row once went wrong.

#include "RefValueChain/HandOverTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using HandOverTest::CamSetting;
using HandOverTest::Cycle;
using HandOverTest::Limits;
using RefValueChain::AxisIf;
using RefValueChain::CamPoint;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using BufferMode = RefValueChain::Axis::BufferMode;
using Result = Cds::MotionInterfaceResults::Type;

// The master of every row: a linear axis homed at `home` running at 10 units/s, reached in
// its first cycle.
AxisIf& runningMaster(HandOverTest::Kernel& kernel, double home = 0.0)
{
    AxisIf& master = kernel.axisAt(home);
    master.startJob(kernel.moveVelocity(10.0, {10.0, 1e6, 1e6, 0.0}), BufferMode::Aborting, 0.0);
    return master;
}

void cycles(HandOverTest::Kernel& kernel, int count)
{
    for (int i = 0; i < count; ++i) {
        kernel.cycle();
    }
}

// What the cam's master view shows in this cycle (the cam hands it out with its values).
double viewOf(const AxisIf& slave)
{
    return slave.getActiveJob()->getMovementValues().extra1;
}

// ---------------------------------------------------------------------------------------
// A job refused in its preparation on top of a running cam

struct RefusedOnACam {
    const char* name;
    Result refusal;
};

const RefusedOnACam refusedOnACam[] = {
    {"the same cam with a master offset", Result{171}},
    {"a gear on the slave itself", Result{123}},
    {"a relative move too long to plan", Result{48}},
};

// The slave follows a cam through (0, 0), (100, 50), (200, 0); in its 11th cycle a job
// that its preparation refuses is started aborting on top of it. The cam goes on.
void refuseAJobOnARunningCam(const RefusedOnACam& row, bool check)
{
    HandOverTest::Kernel kernel;
    AxisIf& master = runningMaster(kernel);
    AxisIf& slave = kernel.axisAt(0.0);
    const std::vector<CamPoint> table{{0.0, 0.0}, {100.0, 50.0}, {200.0, 0.0}};
    cycles(kernel, 10);
    MotionJobIf* const cam = kernel.cam(master, table, {});
    slave.startJob(cam, BufferMode::Aborting, 0.0);
    cycles(kernel, 11);
    MotionJobIf* refused = nullptr;
    switch (static_cast<int>(row.refusal)) {
    case 171: {
        CamSetting withOffset;
        withOffset.masterOffset = 5.0;
        refused = kernel.cam(master, table, withOffset);
        break;
    }
    case 123:
        refused = kernel.gear(slave, 1, 1, 1e5, 1e5);
        break;
    default:
        refused = kernel.move(MotionJobType::Relative, 1e300, {10.0, 100.0, 100.0, 0.0});
        break;
    }
    slave.startJob(refused, BufferMode::Aborting, 0.0);
    for (int i = 0; i < 20; ++i) {
        kernel.cycle();
        if (!check) {
            continue;
        }
        SCOPED_TRACE(i);
        ASSERT_EQ(slave.getActiveJob(), cam);
        EXPECT_NEAR(slave.getCurrentPosition(), 0.5 * master.getCurrentPosition(), 1e-12);
        EXPECT_NEAR(viewOf(slave), master.getCurrentPosition(), 1e-12);
    }
    if (check) {
        EXPECT_EQ(refused->getState(), JobState::error);
        EXPECT_EQ(refused->getMotionInterfaceErrorId(), row.refusal);
        EXPECT_EQ(cam->getState(), JobState::steady);
        EXPECT_EQ(slave.getAxisErrorID(), Result{0});
    }
}

TEST(HandOver, AJobRefusedInItsPreparationOnARunningCamLeavesTheCamRunningOnItsMaster)
{
    // A crash of the motion task fails this test, not the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (const RefusedOnACam& row : refusedOnACam) {
                refuseAJobOnARunningCam(row, false);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    if (HasFailure()) {
        return;
    }
    for (const RefusedOnACam& row : refusedOnACam) {
        SCOPED_TRACE(row.name);
        refuseAJobOnARunningCam(row, true);
    }
}

// ---------------------------------------------------------------------------------------
// The master view of a cam coupled anew

// A cam with master scaling 2 and master offset 5, a halt aborting it ten cycles later, the
// same cam again ten cycles after that: both see the master as 5 + 2 x its position.
TEST(HandOver, ACamCoupledAgainAfterAHaltSeesItsMasterScaledAndOffsetOnce)
{
    HandOverTest::Kernel kernel;
    AxisIf& master = runningMaster(kernel);
    AxisIf& slave = kernel.axisAt(0.0);
    const std::vector<CamPoint> table{{-1000.0, -1000.0}, {1000.0, 1000.0}};
    CamSetting setting;
    setting.masterScaling = 2.0;
    setting.masterOffset = 5.0;
    cycles(kernel, 10);
    for (int coupling = 0; coupling < 2; ++coupling) {
        SCOPED_TRACE(coupling);
        slave.startJob(kernel.cam(master, table, setting), BufferMode::Aborting, 0.0);
        for (int i = 0; i < 10; ++i) {
            kernel.cycle();
            EXPECT_NEAR(viewOf(slave), 5.0 + 2.0 * master.getCurrentPosition(), 1e-12) << "cycle " << i;
        }
        slave.startJob(kernel.halt({10.0, 1e6, 1e6, 0.0}), BufferMode::Aborting, 0.0);
        cycles(kernel, 10);
    }
}

// A gear, a cam aborting it (its master is past the cam's end already), a gear buffered
// behind the cam a cycle later, and after 100 cycles a cam aborting that gear: the last cam's view is the master's of its cycle, not the first
// cam's left behind.
TEST(HandOver, ACamAfterAGearThatFollowedACamSeesTheMasterOfItsOwnCycle)
{
    HandOverTest::Kernel kernel;
    AxisIf& master = runningMaster(kernel);
    AxisIf& slave = kernel.axisAt(0.0);
    const std::vector<CamPoint> table{{0.0, 0.0}, {0.5, 0.5}};
    CamSetting setting;
    setting.masterScaling = 2.0;
    slave.startJob(kernel.gear(master, 1, 1, 1e5, 1e5), BufferMode::Aborting, 0.0);
    cycles(kernel, 50);
    slave.startJob(kernel.cam(master, table, setting), BufferMode::Aborting, 0.0);
    kernel.cycle();
    slave.startJob(kernel.gear(master, 1, 1, 1e3, 1e3), BufferMode::Buffered, 0.0);
    cycles(kernel, 100);
    ASSERT_EQ(slave.getActiveJob()->getMotionJobType(), MotionJobType::Gear);
    slave.startJob(kernel.cam(master, table, setting), BufferMode::Aborting, 0.0);
    for (int i = 0; i < 10; ++i) {
        kernel.cycle();
        ASSERT_EQ(slave.getActiveJob()->getMotionJobType(), MotionJobType::Cam);
        EXPECT_NEAR(viewOf(slave), 2.0 * master.getCurrentPosition(), 1e-12) << "cycle " << i;
    }
}

// A cam hands the slave over to a custom job that keeps it synchronized, so the slave's view
// of the master stays coupled but unused; some 2^31 cycles later a cam aborts the custom
// job and takes the view up again. Its first cycle is placed at the numbers around the one
// of the first cam's last update, which the counter comes round to, and at one further on:
// at each the view is the master's of the new cam's own cycles.
TEST(HandOver, ACamTakingUpItsViewAgainSeesTheMasterOfItsOwnCycleWhereverTheCounterStands)
{
    for (const std::int32_t landing : {4, -2, -1, 0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "the second cam's first cycle " << landing << " from the hand-over");
        HandOverTest::Kernel kernel;
        AxisIf& master = runningMaster(kernel);
        AxisIf& slave = kernel.axisAt(0.0);
        HandOverTest::CustomCode synchronized;
        synchronized.step = 0.0;
        synchronized.state = RefValueChain::Axis::PlcOpen::State::SynchronizedMotion;
        slave.startJob(kernel.cam(master, {{0.0, 0.0}, {0.1, 0.1}}, {}), BufferMode::Aborting, 0.0);
        MotionJobIf* const custom = kernel.custom(synchronized, &master);
        slave.startJob(custom, BufferMode::Buffered, 0.0);
        int waited = 0;
        while (slave.getActiveJob() != custom && waited++ < 100) {
            kernel.cycle();
        }
        ASSERT_EQ(slave.getActiveJob(), custom);
        const std::uint32_t handedOver = kernel.cycleNumber;
        cycles(kernel, 5);
        // Two leaps forward of less than half the counter's range each, so that every step
        // counts as a step forward: the second cam's first cycle is numbered handedOver + landing.
        kernel.cycleNumber += 0x7FFFFFFEu;
        kernel.cycle();
        kernel.cycleNumber = handedOver + static_cast<std::uint32_t>(landing) - 2u;
        kernel.cycle();
        slave.startJob(kernel.cam(master, {{-1.0e4, -1.0e4}, {1.0e4, 1.0e4}}, {}), BufferMode::Aborting, 0.0);
        for (int i = 0; i < 5; ++i) {
            kernel.cycle();
            ASSERT_EQ(slave.getActiveJob()->getMotionJobType(), MotionJobType::Cam);
            EXPECT_NEAR(viewOf(slave), master.getCurrentPosition(), 1e-12) << "cycle " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// A relative slave start behind a cam

// The largest step of the slave over the given cycles.
double largestStep(HandOverTest::Kernel& kernel, const AxisIf& slave, int count)
{
    double largest = 0.0;
    double before = slave.getCurrentPosition();
    for (int i = 0; i < count; ++i) {
        kernel.cycle();
        largest = std::max(largest, std::fabs(slave.getCurrentPosition() - before));
        before = slave.getCurrentPosition();
    }
    return largest;
}

// The master at 0.5, the slave at 10: a periodic cam through (0, 0), (1, 1) reached by a
// ramp-in at 1 unit/s, and a cam with a relative slave start buffered behind it. The first
// cam passes its end while its ramp-in still runs; the second takes the slave over where
// it stands.
TEST(HandOver, ACamWithARelativeSlaveStartBehindACamStillRampingInKeepsTheSlaveWhereItStands)
{
    HandOverTest::Kernel kernel;
    AxisIf& master = runningMaster(kernel, 0.5);
    AxisIf& slave = kernel.axisAt(10.0);
    const std::vector<CamPoint> table{{0.0, 0.0}, {1.0, 1.0}};
    CamSetting rampIn;
    rampIn.profileMode = 1;
    rampIn.slaveStartMode = 2;
    rampIn.rampIn = {1.0, 10.0, 10.0, 0.0};
    MotionJobIf* const first = kernel.cam(master, table, rampIn);
    slave.startJob(first, BufferMode::Aborting, 0.0);
    cycles(kernel, 3);
    CamSetting relative;
    relative.profileMode = 1;
    relative.slaveStartMode = 1;
    MotionJobIf* const second = kernel.cam(master, table, relative);
    slave.startJob(second, BufferMode::Buffered, 0.0);
    // The cam moves the slave at 10 units/s, the ramp-in at 1 unit/s more.
    EXPECT_LT(largestStep(kernel, slave, 100), 11.0 * Cycle * (1.0 + 1e-9));
    EXPECT_EQ(first->getState(), JobState::aborted);
    EXPECT_EQ(slave.getActiveJob(), second);
}

// A cam with a relative slave start buffered behind a cam that is outside its profile: a
// flat cam at 5 far ahead of the master, which never enters it, or a short cam through
// (0, 0), (0.1, 0.2) that the master left 40 cycles before. The second cam takes over at
// once, going on from where the master stands, with the slave where it has stood since.
TEST(HandOver, ACamWithARelativeSlaveStartBehindACamItsMasterIsOutsideOfKeepsTheSlaveWhereItStands)
{
    struct Row {
        const char* name;
        std::vector<CamPoint> first;
        int delay, cycles;
        double standing;
    };
    const Row rows[] = {
        {"never entered", {{1000.0, 5.0}, {2000.0, 5.0}}, 10, 3, 5.0},
        {"left long ago", {{0.0, 0.0}, {0.1, 0.2}}, 0, 50, 0.2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HandOverTest::Kernel kernel;
        AxisIf& master = runningMaster(kernel);
        AxisIf& slave = kernel.axisAt(0.0);
        cycles(kernel, row.delay);
        slave.startJob(kernel.cam(master, row.first, {}), BufferMode::Aborting, 0.0);
        cycles(kernel, row.cycles);
        ASSERT_NEAR(slave.getCurrentPosition(), row.standing, 1e-12);
        CamSetting relative;
        relative.slaveStartMode = 1;
        MotionJobIf* const second = kernel.cam(master, {{0.0, 0.0}, {100.0, 50.0}}, relative);
        slave.startJob(second, BufferMode::Buffered, 0.0);
        // The second cam moves the slave at 5 units/s.
        EXPECT_LT(largestStep(kernel, slave, 20), 5.0 * Cycle * (1.0 + 1e-9));
        EXPECT_EQ(slave.getActiveJob(), second);
    }
}

// A non-periodic cam of fifth-order segments through (0, -12.62), (229.24, 4.88), (360, 19.58)
// that brings the slave to rest at its end, and a periodic cam of straight segments through
// (0, -23.46), (211.34, -18.55), (360, 3.74), a stroke of 27.2, over the same master range.
const std::vector<CamPoint> endingAtRest{{0.0, -12.62, 0.0, 0.0, CamPoint::LawPoly5},
                                         {229.24, 4.88, 0.0, 0.0, CamPoint::LawPoly5},
                                         {360.0, 19.58, 0.0, 0.0, CamPoint::LawPoly5}};
const std::vector<CamPoint> periodicStroke{{0.0, -23.46}, {211.34, -18.55}, {360.0, 3.74}};

// How far a step of the slave, from the cycle `next` takes it over and for ten cycles more,
// goes beyond what the slave's speeds before and after the step say (the speeds' sum times
// the cycle); the largest excess, or infinity when `next` never takes over.
double largestExcessOverTheSpeedsFromTheHandOver(HandOverTest::Kernel& kernel, const AxisIf& slave,
                                                 const MotionJobIf* next, double period, int limit = 20000)
{
    double position = slave.getCurrentPosition();
    double speed = std::fabs(slave.getCurrentVelocity());
    int judged = -1;
    double largest = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < limit && judged < 10; ++i) {
        kernel.cycle();
        const double now = std::fabs(slave.getCurrentVelocity());
        if (judged >= 0 || slave.getActiveJob() == next) {
            ++judged;
            double step = slave.getCurrentPosition() - position;
            if (period > 0.0) {
                step -= period * std::round(step / period);
            }
            largest = std::max(largest, std::fabs(step) - (speed + now) * Cycle);
        }
        position = slave.getCurrentPosition();
        speed = now;
    }
    return judged >= 0 ? largest : std::numeric_limits<double>::infinity();
}

// The cam ending at rest (entered with a ramp-in from 3 units away, or at its absolute
// position) on a slave followed at 459, 120 or 45 units/s, and the periodic cam with a
// relative slave start buffered behind it: the second takes over as the master leaves the
// first's profile and keeps the slave where it stands, on a linear and a modulo slave, at
// slave scaling 1 and -1. A start at the second's start point moved the slave by its stroke.
TEST(HandOver, ACamWithARelativeSlaveStartBufferedBehindACamEndingAtRestKeepsTheSlaveWhereItStands)
{
    for (const double period : {0.0, 360.0}) {
        for (const double scaling : {1.0, -1.0}) {
            for (const bool rampIn : {true, false}) {
                for (const double speed : {459.0, 120.0, 45.0}) {
                    SCOPED_TRACE(testing::Message() << "period " << period << ", scaling " << scaling
                                                    << (rampIn ? ", ramp-in" : ", absolute") << ", master at "
                                                    << speed);
                    HandOverTest::Kernel kernel;
                    AxisIf& master = kernel.axisAt(0.0);
                    master.startJob(kernel.moveVelocity(speed, {speed, 1e7, 1e7, 0.0}), BufferMode::Aborting, 0.0);
                    AxisIf& slave = kernel.axisAt(3.0, period);
                    CamSetting first;
                    first.slaveScaling = scaling;
                    first.slaveStartMode = rampIn ? 2 : 0;
                    first.rampIn = {200.0, 2000.0, 2000.0, 0.0};
                    slave.startJob(kernel.cam(master, endingAtRest, first), BufferMode::Aborting, 0.0);
                    kernel.cycle();
                    CamSetting relative;
                    relative.slaveScaling = scaling;
                    relative.profileMode = 1;
                    relative.slaveStartMode = 1;
                    MotionJobIf* const second = kernel.cam(master, periodicStroke, relative);
                    slave.startJob(second, BufferMode::Buffered, 0.0);
                    EXPECT_LT(largestExcessOverTheSpeedsFromTheHandOver(kernel, slave, second, period), 1e-9);
                    EXPECT_NEAR(master.getCurrentPosition(), 360.0 + 10.5 * speed * Cycle, 0.5 * speed * Cycle);
                }
            }
        }
    }
}

// Whatever the cam before did and however the cam with a relative slave start took over, at
// slave scaling 1 and -1: the slave keeps its position. The rows whose switch point lies on
// an end point of the second cam while the master goes on past that end (the master leaving
// the first cam at its start backwards, a periodic first cam wrapping at the second's end, a
// start at a master position at the second's end) moved the slave by the second's stroke.
TEST(HandOver, ACamWithARelativeSlaveStartKeepsTheSlaveWhereItStandsWhateverTheCamBeforeItDid)
{
    enum class Before { EndingAtRest, RampingIn, LeftLongAgo, LeftLastCycle, NeverEntered, LeftBackwards, Periodic };
    struct Row {
        const char* name;
        Before before;
        BufferMode::Type mode;
        // When the second cam is started: cycles after the first, or once the master passed
        // `after` (in its direction).
        int cycles;
        double after;
    };
    const Row rows[] = {
        {"buffered behind a cam ending at rest", Before::EndingAtRest, BufferMode::Buffered, 1, 0.0},
        {"aborting a cam about to end", Before::EndingAtRest, BufferMode::Aborting, 0, 359.5},
        {"at a master position at the end of a cam", Before::EndingAtRest, BufferMode::StartAtMasterPosition, 1, 0.0},
        {"buffered behind a cam still ramping in at its end", Before::RampingIn, BufferMode::Buffered, 1, 0.0},
        {"aborting a cam still ramping in", Before::RampingIn, BufferMode::Aborting, 0, 300.0},
        {"buffered behind a cam left long ago", Before::LeftLongAgo, BufferMode::Buffered, 0, 400.0},
        {"aborting a cam left long ago", Before::LeftLongAgo, BufferMode::Aborting, 0, 400.0},
        {"buffered behind a cam left in the cycle before", Before::LeftLastCycle, BufferMode::Buffered, 0, 360.0},
        {"buffered behind a cam never entered", Before::NeverEntered, BufferMode::Buffered, 10, 0.0},
        {"buffered behind a cam left backwards at its start", Before::LeftBackwards, BufferMode::Buffered, 1, 0.0},
        {"buffered behind a periodic cam wrapping at its end", Before::Periodic, BufferMode::Buffered, 1, 0.0},
    };
    for (const Row& row : rows) {
        for (const double scaling : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << row.name << ", scaling " << scaling);
            HandOverTest::Kernel kernel;
            const bool backwards = row.before == Before::LeftBackwards;
            const double speed = backwards ? -120.0 : 120.0;
            // The master starts inside the first cam (a cam buffered behind a cam its master has
            // not reached yet takes over at once).
            AxisIf& master = kernel.axisAt(backwards ? 359.0 : row.before == Before::Periodic ? 400.0 : 1.0);
            master.startJob(kernel.moveVelocity(speed, {120.0, 1e7, 1e7, 0.0}), BufferMode::Aborting, 0.0);
            AxisIf& slave = kernel.axisAt(3.0);
            CamSetting first;
            first.slaveScaling = scaling;
            std::vector<CamPoint> firstTable = endingAtRest;
            std::vector<CamPoint> secondTable = periodicStroke;
            switch (row.before) {
            case Before::RampingIn:
                // 40 units away at 10 units/s: still ramping in when the master leaves after 3 s.
                first.slaveStartMode = 2;
                first.rampIn = {10.0, 100.0, 100.0, 0.0};
                slave.startJob(kernel.move(MotionJobType::Absolute, 43.0, {1e3, 1e7, 1e7, 0.0}), BufferMode::Aborting,
                               0.0);
                cycles(kernel, 100);
                break;
            case Before::NeverEntered:
                for (CamPoint& point : firstTable) {
                    point.x += 1000.0;
                }
                break;
            case Before::Periodic:
                // Over 360 to 720, wrapping at 720 to 360: the end of the second cam.
                first.profileMode = 1;
                for (CamPoint& point : firstTable) {
                    point.x += 360.0;
                }
                break;
            default:
                break;
            }
            slave.startJob(kernel.cam(master, firstTable, first), BufferMode::Aborting, 0.0);
            if (row.cycles > 0) {
                cycles(kernel, row.cycles);
            } else {
                for (int i = 0; i < 20000 && master.getCurrentPosition() < row.after; ++i) {
                    kernel.cycle();
                }
            }
            CamSetting relative;
            relative.slaveScaling = scaling;
            relative.profileMode = 1;
            relative.slaveStartMode = 1;
            MotionJobIf* const second = kernel.cam(master, secondTable, relative);
            slave.startJob(second, row.mode, row.mode == BufferMode::StartAtMasterPosition ? 360.0 : 0.0);
            EXPECT_LT(largestExcessOverTheSpeedsFromTheHandOver(kernel, slave, second, 0.0), 1e-9);
        }
    }
}

// A periodic cam through (0, 0), (1, 1) whose master, inside it at first, then passes 2.5
// periods a cycle, and ten cycles later a cam through (0, 0), (100, 50) with a relative slave
// start buffered behind it: the second takes over at the first's next wrap and goes on from
// where its master then stands in the period, keeping the slave where it stands. A periodic
// cam wrapped by one period only stayed outside its profile and left the cam behind it a
// master distance grown by 2.5 a cycle since.
TEST(HandOver, ACamWithARelativeSlaveStartBehindAPeriodicCamWhoseMasterPassesPeriodsInACycleKeepsTheSlave)
{
    HandOverTest::Kernel kernel;
    AxisIf& master = kernel.axisAt(0.3);
    AxisIf& slave = kernel.axisAt(0.0);
    CamSetting periodic;
    periodic.profileMode = 1;
    periodic.slaveStartMode = 1;
    slave.startJob(kernel.cam(master, {{0.0, 0.0}, {1.0, 1.0}}, periodic), BufferMode::Aborting, 0.0);
    kernel.cycle();
    master.startJob(kernel.moveVelocity(2500.0, {2500.0, 1e8, 1e8, 0.0}), BufferMode::Aborting, 0.0);
    cycles(kernel, 10);
    CamSetting relative;
    relative.slaveStartMode = 1;
    MotionJobIf* const second = kernel.cam(master, {{0.0, 0.0}, {100.0, 50.0}}, relative);
    slave.startJob(second, BufferMode::Buffered, 0.0);
    EXPECT_LT(largestExcessOverTheSpeedsFromTheHandOver(kernel, slave, second, 0.0, 100), 1e-9);
}

// A cam through (0, 0), (0.5, 0.5) moving the slave at 10 units/s like its master, with a job
// buffered behind it that goes on at that speed (a move velocity, a gear 1/1): the cam is
// left within the cycle its master passes 0.5, and the job taking over moves the slave the
// rest of that cycle, not a whole cycle more.
TEST(HandOver, AJobTakingOverFromACamAtItsEndMovesTheSlaveNoFurtherThanACycleAtItsSpeed)
{
    for (const bool gear : {false, true}) {
        SCOPED_TRACE(gear ? "gear" : "move velocity");
        HandOverTest::Kernel kernel;
        // The master passes 0.5 early in a cycle.
        AxisIf& master = runningMaster(kernel, 0.0082);
        AxisIf& slave = kernel.axisAt(0.0);
        slave.startJob(kernel.cam(master, {{0.0, 0.0}, {0.5, 0.5}}, {}), BufferMode::Aborting, 0.0);
        cycles(kernel, 5);
        MotionJobIf* const next =
            gear ? kernel.gear(master, 1, 1, 1e6, 1e6) : kernel.moveVelocity(10.0, {10.0, 1e6, 1e6, 0.0});
        slave.startJob(next, BufferMode::Buffered, 0.0);
        EXPECT_LT(largestStep(kernel, slave, 100), 10.0 * Cycle * (1.0 + 1e-9));
        EXPECT_EQ(slave.getActiveJob(), next);
    }
}

// A cam that its master has left, and a move buffered behind it some cycles later: the move
// takes over at once, and the cam no longer counts as a follower of its master.
TEST(HandOver, ACamInterruptedByAJobBufferedAfterItsEndNoLongerCountsForItsMaster)
{
    HandOverTest::Kernel kernel;
    AxisIf& master = runningMaster(kernel);
    AxisIf& slave = kernel.axisAt(0.0);
    slave.startJob(kernel.cam(master, {{0.0, 0.0}, {0.1, 0.1}}, {}), BufferMode::Aborting, 0.0);
    cycles(kernel, 20);
    ASSERT_EQ(master.getNumberOfRegisteredSynchronousMotion(), 1u);
    MotionJobIf* const next = kernel.moveVelocity(10.0, {10.0, 1e6, 1e6, 0.0});
    slave.startJob(next, BufferMode::Buffered, 0.0);
    cycles(kernel, 2);
    EXPECT_EQ(slave.getActiveJob(), next);
    EXPECT_EQ(master.getNumberOfRegisteredSynchronousMotion(), 0u);
}

// ---------------------------------------------------------------------------------------
// A job refused in its preparation while a superimposed move runs

// A slow relative move, a superimposed move that ended long ago and one still running; then
// a gear on the slave itself, aborting, which its preparation refuses. The slave goes on
// with both offsets: no step beyond the two moves' speeds.
TEST(HandOver, AJobRefusedInItsPreparationWhileASuperimposedMoveRunsKeepsEverySuperimposedOffset)
{
    HandOverTest::Kernel kernel;
    AxisIf& slave = kernel.axisAt(0.0);
    slave.startJob(kernel.move(MotionJobType::Relative, 100.0, {1.0, 10.0, 10.0, 0.0}), BufferMode::Aborting, 0.0);
    cycles(kernel, 50);
    slave.startSuperimposedJob(kernel.move(MotionJobType::Superimpose, -0.5, {10.0, 100.0, 100.0, 0.0}));
    cycles(kernel, 400);
    slave.startSuperimposedJob(kernel.move(MotionJobType::Superimpose, 0.623, {1.0, 10.0, 10.0, 0.0}));
    cycles(kernel, 100);
    MotionJobIf* const refused = kernel.gear(slave, 1, 1, 1e5, 1e5);
    slave.startJob(refused, BufferMode::Aborting, 0.0);
    EXPECT_LT(largestStep(kernel, slave, 50), 2.0 * Cycle * (1.0 + 1e-9));
    EXPECT_EQ(refused->getState(), JobState::error);
    EXPECT_EQ(refused->getMotionInterfaceErrorId(), Result{123});
    // The running superimposed move goes on.
    EXPECT_NE(slave.getSuperimposedJob(), nullptr);
    EXPECT_EQ(slave.getSuperimposedJob()->getState(), JobState::executing);
}

// ---------------------------------------------------------------------------------------
// A job taking over from a job that ends while a superimposed move runs

// Two slaves homed at 0.3 do the same: a move velocity at 5 units/s, a halt aborting it at
// 10 units/s² (it stops half a second later) and, buffered behind the halt, the job of the
// row. The first carries a superimposed move of 0.6 at 1 unit/s as well, started with the
// halt and still running when the halt ends, some 0.49 of it gone (less on the superimposed
// chain of an axis of period 1, among whose chains every wrap divides the position anew).
// That offset moves into the main chain as the halt ends: the first slave steps no further
// than its speeds say, and ends 0.6 ahead of the second, on a linear axis and on modulo axes
// of period 1 and 360. A custom job, shifted by the offset before its preparation and again
// through the values it starts from, counted it twice.
TEST(HandOver, AJobBufferedBehindAHaltEndingWhileASuperimposedMoveRunsKeepsTheSuperimposedOffsetOnce)
{
    enum class Next { Custom, MoveVelocity, RelativeMove, Gear, Halt };
    struct Row {
        const char* name;
        Next next;
    };
    const Row rows[] = {{"custom", Next::Custom},
                        {"move velocity", Next::MoveVelocity},
                        {"relative move", Next::RelativeMove},
                        {"gear", Next::Gear},
                        {"halt", Next::Halt}};
    for (const Row& row : rows) {
        for (const double period : {0.0, 1.0, 360.0}) {
            SCOPED_TRACE(testing::Message() << row.name << ", period " << period);
            HandOverTest::Kernel kernel;
            AxisIf& master = runningMaster(kernel);
            AxisIf& superimposing = kernel.axisAt(0.3, period);
            AxisIf& plain = kernel.axisAt(0.3, period);
            HandOverTest::CustomCode code[2];
            MotionJobIf* next[2] = {};
            AxisIf* const slaves[2] = {&superimposing, &plain};
            for (int i = 0; i < 2; ++i) {
                slaves[i]->startJob(kernel.moveVelocity(5.0, {5.0, 1e6, 1e6, 0.0}), BufferMode::Aborting, 0.0);
            }
            cycles(kernel, 10);
            for (int i = 0; i < 2; ++i) {
                slaves[i]->startJob(kernel.halt({0.0, 10.0, 10.0, 0.0}), BufferMode::Aborting, 0.0);
            }
            superimposing.startSuperimposedJob(kernel.move(MotionJobType::Superimpose, 0.6, {1.0, 100.0, 100.0, 0.0}));
            for (int i = 0; i < 2; ++i) {
                switch (row.next) {
                case Next::Custom:
                    next[i] = kernel.custom(code[i]);
                    break;
                case Next::MoveVelocity:
                    next[i] = kernel.moveVelocity(1.0, {1.0, 100.0, 100.0, 0.0});
                    break;
                case Next::RelativeMove:
                    next[i] = kernel.move(MotionJobType::Relative, 10.0, {1.0, 100.0, 100.0, 0.0});
                    break;
                case Next::Gear:
                    next[i] = kernel.gear(master, 1, 1, 100.0, 100.0);
                    break;
                case Next::Halt:
                    next[i] = kernel.halt({0.0, 100.0, 100.0, 0.0});
                    break;
                }
                slaves[i]->startJob(next[i], BufferMode::Buffered, 0.0);
            }
            double position = superimposing.getCurrentPosition();
            double speed = std::fabs(superimposing.getCurrentVelocity());
            double largestExcess = -1.0;
            bool tookOver[2] = {};
            bool superimposedRanAtTheHandOver = false;
            for (int i = 0; i < 1000; ++i) {
                kernel.cycle();
                if (!tookOver[0] && superimposing.getActiveJob() == next[0]) {
                    tookOver[0] = true;
                    const MotionJobIf* const superimposed = superimposing.getSuperimposedJob();
                    superimposedRanAtTheHandOver =
                        superimposed != nullptr && superimposed->getState() == JobState::executing;
                }
                tookOver[1] = tookOver[1] || plain.getActiveJob() == next[1];
                const double now = std::fabs(superimposing.getCurrentVelocity());
                double step = superimposing.getCurrentPosition() - position;
                if (period > 0.0) {
                    step -= period * std::round(step / period);
                }
                largestExcess = std::max(largestExcess, std::fabs(step) - (speed + now) * Cycle);
                position = superimposing.getCurrentPosition();
                speed = now;
            }
            EXPECT_TRUE(tookOver[0] && tookOver[1]);
            EXPECT_TRUE(superimposedRanAtTheHandOver);
            EXPECT_LT(largestExcess, 1e-9);
            double ahead = superimposing.getCurrentPosition() - plain.getCurrentPosition() - 0.6;
            if (period > 0.0) {
                ahead -= period * std::round(ahead / period);
            }
            EXPECT_NEAR(ahead, 0.0, 1e-9);
        }
    }
}

// ---------------------------------------------------------------------------------------
// A job ended by an error raised in the cycle

TEST(HandOver, ACustomJobEndedByAValueThatIsNoNumberCarriesThatErrorsCode)
{
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        int value;
        double bad;
    };
    for (const Row row : {Row{"position NaN", 0, std::numeric_limits<double>::quiet_NaN()},
                          Row{"velocity infinite", 1, Infinity}, Row{"acceleration -infinite", 2, -Infinity}}) {
        SCOPED_TRACE(row.name);
        HandOverTest::Kernel kernel;
        AxisIf& axis = kernel.axisAt(0.0);
        HandOverTest::CustomCode code;
        code.badFrom = 5;
        code.badValue = row.value;
        code.bad = row.bad;
        MotionJobIf* const job = kernel.custom(code);
        axis.startJob(job, BufferMode::Aborting, 0.0);
        cycles(kernel, 10);
        EXPECT_EQ(axis.getCurrentStateEnum(), RefValueChain::Axis::PlcOpen::State::ErrorStop);
        EXPECT_EQ(axis.getAxisErrorID(), Result{48});
        EXPECT_EQ(job->getState(), JobState::error);
        EXPECT_EQ(job->getMotionInterfaceErrorId(), Result{48});
        EXPECT_TRUE(std::isfinite(axis.getCurrentPosition()));
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
