// End to end: cams on coordinate axes built by the kernel's own factory on their virtual
// drives, the master moved by a velocity job, the kernel cycled every 1 ms as the motion
// task cycles it.

#include "KernelUnderTest.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeMasterAsSeenBySlaveGenerator.hpp"

#include "RefValueChain/Axis/AxisDeletionReactionIf.hpp"
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/CamInJob.hpp"
#include "RefValueChain/Jobs/JobState.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using Physics::MovementValues;
using SystemTest::KernelUnderTest;
using PlcState = Axis::PlcOpen::State;

// Checks the slave's position in running cams against values the tests work out from the master's
// position. The fixture holds one master and one slave in one kernel, stores the parameter records
// and has the kernel's facade build jobs from them. A test usually gets the master moving, starts
// a cam on the slave and cycles the kernel, then compares with a straight line's slope or with a
// second evaluation of the same profile lent by the facade. The last test puts a fake encoder in
// the master's place and sets its position by hand.
constexpr double Tolerance = 1e-9;

// The defaults leave the profile unscaled and unshifted. The reference evaluations rely on that:
// they are built from a fresh CamSettings, and the test applies scalings and offsets itself.
struct CamSettings {
    std::uint32_t profileMode = BasicCamParameters::NonPeriodic;
    double masterScaling = 1.0;
    double slaveScaling = 1.0;
    double slaveOffset = 0.0;
    double masterOffset = 0.0;
    std::uint32_t masterStartMode = 0;
    std::uint32_t slaveStartMode = SlaveStartMode::ShortestModuloDistance;
    // The 500 is the velocity that the ramp-in test adds to the cam's own to bound a cycle's step;
    // change both together.
    MotionAlgorithmMovementParameters rampIn{2, 500.0, 5000.0, 5000.0, 0.0};
};

class CamTest : public ::testing::Test {
protected:
    CamTest() : master(kernel.createPoweredAxis()), slave(kernel.createPoweredAxis()) {}

    // The master runs up to the velocity with a steep ramp.
    void moveMaster(double velocity)
    {
        // At 1.0e5 the ramp is short: 400 units a second are reached in 4 ms, about four cycles.
        const ChangeVelocityParameters& record =
            velocityRecords_.emplace_back(velocity, 1.0e5, 1.0e5, 0.0, OperationMode::Position);
        MotionJobIf* job = createJob(MotionJobType::MoveVel, &record);
        master.startJob(job, Axis::BufferMode::Aborting, 0.0);
    }

    MotionJobIf* createJob(MotionJobType::Type type, const MotionAlgorithmParameters* record)
    {
        // The parameter object is gone on return, but the record it points to is the caller's,
        // which is why the callers keep theirs outside this function.
        MotionJobParameter parameter(type, record);
        return kernel.facade.createMotionJob(parameter);
    }

    BasicCamParameters basic(std::uint32_t count, const CamSettings& s)
    {
        // The count has to match the points really filled in, as the record is otherwise given
        // just a pointer to the first one.
        return BasicCamParameters(count, &master, s.profileMode, s.masterScaling, s.slaveScaling, s.slaveOffset,
                                  s.masterOffset);
    }

    const MotionAlgorithmParameters& segmentedRecord(const std::vector<CamPoint>& points, const CamSettings& s)
    {
        // The points are copied into the fixture, so a caller may pass a temporary vector. There
        // is room for 33 points; with fewer, the remaining places stay default-constructed and the
        // count in the record leaves them out.
        std::array<CamPoint, 33>& array = pointArrays_.emplace_back();
        std::copy(points.begin(), points.end(), array.begin());
        return segmentedRecords_.emplace_back(basic(static_cast<std::uint32_t>(points.size()), s), array.data(),
                                              MotionStartModes(s.masterStartMode, s.slaveStartMode), s.rampIn);
    }

    const MotionAlgorithmParameters& cubicRecord(const std::vector<InterpolationPointXY>& table, const CamSettings& s)
    {
        // Unlike the segmented record, this one points straight into the caller's table, so the
        // vector must stay alive and unchanged as long as the record is in use.
        return cubicRecords_.emplace_back(basic(static_cast<std::uint32_t>(table.size()), s), table.data(),
                                          MotionStartModes(s.masterStartMode, s.slaveStartMode), s.rampIn,
                                          InterpolationParameter(0.0, 0.0, InterpolationParameter::Cubic));
    }

    CamInJob* createCam(const MotionAlgorithmParameters& record)
    {
        // The facade returns the general job interface; the cast gives the tests the cam's own
        // queries, such as the end of profile and the switch point.
        return dynamic_cast<CamInJob*>(createJob(MotionJobType::Cam, &record));
    }

    CamInJob* startCam(const MotionAlgorithmParameters& record, Axis::BufferMode::Type mode = Axis::BufferMode::Aborting,
                       double masterPosition = 0.0)
    {
        // The master position matters to the test that starts with StartAtMasterPosition; the
        // other tests leave it at 0.
        CamInJob* job = createCam(record);
        slave.startJob(job, mode, masterPosition);
        return job;
    }

    // The cam as the PLC evaluates it outside a job, unscaled.
    CamInAlgorithmAbstract* lendEvaluation(const MotionAlgorithmParameters& record)
    {
        // The facade takes a non-const reference. The cast is well defined because the records are
        // non-const objects in the fixture's deques.
        CamInAlgorithmAbstract* evaluation =
            kernel.facade.createCamInCalulationAlgorithm(const_cast<MotionAlgorithmParameters&>(record));
        // Prepared here so that camAt can evaluate at once. The caller hands the evaluation back
        // with deleteCamInCalulationAlgorithm when it is done.
        evaluation->prepareCamTypeAlgorithm();
        return evaluation;
    }

    double camAt(CamInAlgorithmAbstract& evaluation, double masterView) const
    {
        // The master's velocity and acceleration are given as zero, so just the position of the
        // result is meaningful here.
        return evaluation.calculateMovementValuesForGivenMasterMovementValues(MovementValues(masterView, 0.0, 0.0),
                                                                             false, 0.0)
            .position;
    }

    static double wrap(double position, double start, double period)
    {
        // fmod keeps the sign of its first argument, so the result lies in [start, start + period)
        // for positions from start upwards: 250 with start 0 and period 100 gives 50, but -30
        // stays -30. The tests that use it run the master forwards.
        return start + std::fmod(position - start, period);
    }

    // Must stay declared before the two references: the constructor creates both axes through it,
    // and members are initialised in the order of their declaration.
    KernelUnderTest kernel;
    AxisIf& master;
    AxisIf& slave;

private:
    // Deques, not vectors, because the helpers hand out references and pointers to elements, and
    // these stay valid when more elements are added at the end.
    std::deque<ChangeVelocityParameters> velocityRecords_;
    std::deque<std::array<CamPoint, 33>> pointArrays_;
    std::deque<CamInParametersSegmented> segmentedRecords_;
    std::deque<CamInParametersInterpolatedCubicNonEquidistant> cubicRecords_;
};

std::vector<CamPoint> periodicSegmentedPoints()
{
    // The slave is at 0 at both ends of the 100 units, so repeating the profile brings no step in
    // position.
    return {CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawPoly5, 0.4, 0.6),
            CamPoint(40.0, 30.0, 0.0, 0.0, CamPoint::LawGeneralPoly5),
            CamPoint(60.0, 35.0, 0.0, 0.0, CamPoint::LawSimpleSine, 0.5, 0.8), CamPoint(100.0, 0.0)};
}

std::vector<InterpolationPointXY> sineTable(std::uint32_t count)
{
    std::vector<InterpolationPointXY> table;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Both ends are included, so count points make count - 1 equal intervals; 1000 points lie
        // about 0.36 apart. The count must be at least 2, or the division is by zero.
        const double x = 360.0 * i / (count - 1);
        table.push_back({x, 25.0 * std::sin(2.0 * M_PI * x / 360.0)});
    }
    return table;
}

TEST_F(CamTest, SegmentedPeriodicCamFollowsAMovingMasterExactly)
{
    CamSettings s;
    s.profileMode = BasicCamParameters::Periodic;
    s.masterScaling = 2.0;
    s.masterOffset = 10.0;
    s.slaveScaling = 3.0;
    s.slaveOffset = 7.0;
    const std::vector<CamPoint> points = periodicSegmentedPoints();
    // The reference has neither scaling nor offset. Giving it the settings of the cam under test
    // would apply them twice in the comparison below.
    CamInAlgorithmAbstract* evaluation = lendEvaluation(segmentedRecord(points, CamSettings{}));

    moveMaster(400.0);
    kernel.cycle();
    CamInJob* cam = startCam(segmentedRecord(points, s));
    int wraps = 0;
    double previousView = 0.0;
    for (int i = 0; i < 700; ++i) {
        kernel.cycle();
        // The master's scaling and offset act before the wrap, the slave's after the profile. A
        // master at 60 gives 2 * 60 + 10 = 130, wrapped to 30, and the slave belongs at 7 + 3 *
        // cam(30).
        const double view = wrap(2.0 * master.getCurrentPosition() + 10.0, 0.0, 100.0);
        // The master runs forwards, so the view falls just where a period ends. 700 cycles at up
        // to 0.4 units, doubled, cover about 560 units, enough for the four wraps asked for.
        wraps += view < previousView ? 1 : 0;
        previousView = view;
        ASSERT_NEAR(7.0 + 3.0 * camAt(*evaluation, view), slave.getCurrentPosition(), 1e-8) << "cycle " << i;
    }
    EXPECT_GE(wraps, 4);
    EXPECT_EQ(PlcState::SynchronizedMotion, slave.getCurrentStateEnum());
    EXPECT_EQ(JobState::steady, cam->getState());
    kernel.facade.deleteCamInCalulationAlgorithm(evaluation);
}

TEST_F(CamTest, CubicPeriodicCamOfAThousandPointsFollowsAMovingMasterExactly)
{
    CamSettings s;
    s.profileMode = BasicCamParameters::Periodic;
    s.slaveScaling = 2.0;
    const std::vector<InterpolationPointXY> table = sineTable(1000);
    CamInAlgorithmAbstract* evaluation = lendEvaluation(cubicRecord(table, CamSettings{}));

    moveMaster(720.0);
    kernel.cycle();
    startCam(cubicRecord(table, s));
    // The master travels 0.72 units a cycle at full speed, about two table intervals, so the cam
    // has to skip intervals as it goes. 1200 cycles cover roughly 860 units and take it across the
    // period's end as well.
    for (int i = 0; i < 1200; ++i) {
        kernel.cycle();
        const double view = wrap(master.getCurrentPosition(), 0.0, 360.0);
        ASSERT_NEAR(2.0 * camAt(*evaluation, view), slave.getCurrentPosition(), 1e-8) << "cycle " << i;
    }
    kernel.facade.deleteCamInCalulationAlgorithm(evaluation);
}

TEST_F(CamTest, PeriodicWrapOfACamWithAStrokeDoesNotMoveTheSlaveAndEndOfProfileIsSeenOncePerWrap)
{
    CamSettings s;
    s.profileMode = BasicCamParameters::Periodic;
    moveMaster(500.0);
    // The exact step checked below needs a constant velocity: 500 units a second are 0.5 a cycle,
    // and the slope 50 / 100 makes that 0.25 for the slave.
    kernel.cycleUntil([&] { return std::fabs(master.getCurrentVelocity() - 500.0) < 1e-9; }, 100);
    const std::vector<CamPoint> line{CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight), CamPoint(100.0, 50.0)};
    // The profile ends at 50 and begins again at 0. Relative to where it stands, the slave goes on
    // from period to period instead of falling back by the stroke.
    s.slaveStartMode = SlaveStartMode::Relative;
    CamInJob* cam = startCam(segmentedRecord(line, s));
    kernel.cycle();
    // Taken after the cam's first cycle, so that the wraps computed from the positions cover the
    // same cycles as the two counters.
    const double firstMaster = master.getCurrentPosition();
    int endsSeenEveryCycle = 0;
    int endsSeenEveryTenCycles = 0;
    double previous = slave.getCurrentPosition();
    for (int i = 1; i <= 1000; ++i) {
        kernel.cycle();
        ASSERT_NEAR(0.25, slave.getCurrentPosition() - previous, Tolerance) << "cycle " << i;
        previous = slave.getCurrentPosition();
        endsSeenEveryCycle += cam->getEndOfProfileThisRtp() ? 1 : 0;
        if (i % 10 == 0) {
            // A period lasts 200 cycles, so at most one wrap falls between two of these queries.
            // The flag has to hold until it is asked for; the one above has to be set in the
            // wrap's cycle alone, or the counts would differ.
            endsSeenEveryTenCycles += cam->getEndOfProfileSeenByUser() ? 1 : 0;
        }
    }
    // Every wrap is seen by the PLC once, even when it asks rarely.
    const int wraps = static_cast<int>(std::floor(master.getCurrentPosition() / 100.0) - std::floor(firstMaster / 100.0));
    EXPECT_GE(wraps, 4);
    EXPECT_EQ(wraps, endsSeenEveryCycle);
    EXPECT_EQ(wraps, endsSeenEveryTenCycles);
}

// A periodic cam through (0, 0), (1, 1), a stroke a period, so that the slave moves as its
// master does, started at its master's position (master and slave start relative), and a
// master that passes 0.9, 2.5 or 7.3 periods a cycle, forwards and backwards: the cam wraps
// by as many periods as its master passed and the slave goes on with its master, at most a
// cycle's travel behind (in a cycle it wraps in, it stands at the cam's end). A cam wrapped
// by one period only stayed outside its profile for good.
TEST_F(CamTest, APeriodicCamFollowsAMasterThatPassesMoreThanItsPeriodInACycle)
{
    CamSettings s;
    s.profileMode = BasicCamParameters::Periodic;
    s.masterStartMode = 1;
    s.slaveStartMode = SlaveStartMode::Relative;
    const std::vector<CamPoint> line{CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight), CamPoint(1.0, 1.0)};
    for (const double velocity : {900.0, 2500.0, 7300.0, -900.0, -2500.0, -7300.0}) {
        SCOPED_TRACE(velocity);
        moveMaster(velocity);
        ASSERT_GT(kernel.cycleUntil([&] { return std::fabs(master.getCurrentVelocity() - velocity) < 1e-9; }, 1000),
                  0);
        // From the second velocity on, this aborts the cam of the velocity before, which was still
        // following while the master changed speed. Both relative start modes let the new cam
        // begin wherever the two axes then are.
        startCam(segmentedRecord(line, s));
        kernel.cycle();
        const double travel = std::fabs(velocity) * KernelUnderTest::CycleTime;
        const double slave0 = slave.getCurrentPosition();
        const double master0 = master.getCurrentPosition();
        for (int i = 0; i < 200; ++i) {
            kernel.cycle();
            const double behind = (master.getCurrentPosition() - master0) - (slave.getCurrentPosition() - slave0);
            // The allowance for rounding grows with the master's position, as the error of a
            // double does: at 1460 units it is about 1.5e-6.
            ASSERT_LE(std::fabs(behind), travel + 1e-9 * (1.0 + std::fabs(master.getCurrentPosition())))
                << "cycle " << i;
        }
    }
}

TEST_F(CamTest, RampInConnectsWithoutAJumpAndThenFollowsTheCam)
{
    CamSettings s;
    s.slaveStartMode = SlaveStartMode::RampIn;
    moveMaster(100.0);
    kernel.cycle();
    // slave = 100 + master: 100 units away from the slave at rest at 0.
    const std::vector<CamPoint> line{CamPoint(-1.0e4, -1.0e4 + 100.0, 0.0, 0.0, CamPoint::LawStraight),
                                     CamPoint(1.0e4, 1.0e4 + 100.0)};
    CamInJob* cam = startCam(segmentedRecord(line, s));
    double previous = slave.getCurrentPosition();
    double largestStep = 0.0;
    // The condition also serves as the probe that records the largest step up to the moment the
    // cam is steady.
    const int cycles = kernel.cycleUntil(
        [&] {
            largestStep = std::max(largestStep, std::fabs(slave.getCurrentPosition() - previous));
            previous = slave.getCurrentPosition();
            return cam->getState() == JobState::steady;
        },
        2000);
    // A slave that jumped onto the profile would be steady almost at once. Within the step bound
    // below, 0.6 units a cycle, the 100 units take more than 160 cycles.
    ASSERT_GT(cycles, 10);
    // At most the ramp-in's own velocity on top of the cam's.
    EXPECT_LE(largestStep, (100.0 + 500.0) * KernelUnderTest::CycleTime + 1e-9);
    EXPECT_NEAR(0.0, cam->getRemainingRampInTime(), Tolerance);
    for (int i = 0; i < 10; ++i) {
        kernel.cycle();
        ASSERT_NEAR(100.0 + master.getCurrentPosition(), slave.getCurrentPosition(), 1e-6);
    }
}

TEST_F(CamTest, PhasingShiftsTheMasterView)
{
    moveMaster(100.0);
    kernel.cycle();
    const std::vector<CamPoint> line{CamPoint(-1.0e4, -1.0e4, 0.0, 0.0, CamPoint::LawStraight), CamPoint(1.0e4, 1.0e4)};
    CamSettings s;
    s.slaveScaling = 2.0;
    startCam(segmentedRecord(line, s));
    kernel.cycle();
    EXPECT_NEAR(2.0 * master.getCurrentPosition(), slave.getCurrentPosition(), Tolerance);

    PositioningParameters phasing;
    phasing.setParameters(TargetPositionDescription(true, 20.0), MotionAlgorithmMovementParameters(1, 100.0, 1000.0, 1000.0, 0.0),
                          MovementDirection::Positive);
    MotionJobIf* phasingJob = createJob(MotionJobType::Phasing, &phasing);
    // The phasing job runs on the slave and names the master whose view it shifts; the master's
    // own movement is not changed.
    slave.startPhasingJob(phasingJob, &master);
    ASSERT_GT(kernel.cycleUntil([&] { return phasingJob->getState() == JobState::done; }, 2000), 0);
    kernel.cycle();
    // The shift is added before the slave's scaling, so 20 units of the master show up as 40 units
    // of the slave.
    EXPECT_NEAR(2.0 * (master.getCurrentPosition() + 20.0), slave.getCurrentPosition(), 1e-6);
    EXPECT_NEAR(20.0, slave.getAbsolutePhaseShift(), 1e-9);
}

TEST_F(CamTest, StartAtMasterPositionHandsOverInTheCrossingCycleWithoutAJump)
{
    moveMaster(100.0);
    kernel.cycle();
    CamSettings s;
    s.slaveScaling = 2.0;
    s.slaveStartMode = SlaveStartMode::Relative;
    const std::vector<CamPoint> steep{CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight), CamPoint(1000.0, 1000.0)};
    const std::vector<CamPoint> flat{CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight), CamPoint(1000.0, 500.0)};
    // With the scaling of 2, the steep cam moves the slave by 2 units and the flat one by 1 unit
    // for each unit of the master, so the step tells which cam is acting.
    CamInJob* first = startCam(segmentedRecord(steep, s));
    kernel.cycle();
    // The master moves at most 0.1 a cycle and has had two cycles, so 0.3 is still ahead when the
    // second cam is queued.
    CamInJob* second = startCam(segmentedRecord(flat, s), Axis::BufferMode::StartAtMasterPosition, 0.3);

    double previous = slave.getCurrentPosition();
    double previousMaster = master.getCurrentPosition();
    bool handedOver = false;
    for (int i = 0; i < 400 && !handedOver; ++i) {
        kernel.cycle();
        const double step = slave.getCurrentPosition() - previous;
        previous = slave.getCurrentPosition();
        if (slave.getActiveJob() == second) {
            handedOver = true;
            EXPECT_LT(previousMaster, 0.3);
            EXPECT_GE(master.getCurrentPosition(), 0.3);
            // If the master went from 0.25 to 0.35, the step would be 2 * 0.05 + 0.05 = 0.15. A
            // handover at the cycle's edge would give 0.2 or 0.1 instead.
            const double m = master.getCurrentPosition();
            // Before the switch point at twice, after it at once the master's movement.
            EXPECT_NEAR(2.0 * (0.3 - previousMaster) + (m - 0.3), step, 1e-9);
        } else {
            ASSERT_NEAR(2.0 * (master.getCurrentPosition() - previousMaster), step, 1e-9) << "cycle " << i;
        }
        // Updated after both branches have used the old value. It runs in the handover cycle too,
        // so the loop after this one starts from matching positions of master and slave.
        previousMaster = master.getCurrentPosition();
    }
    ASSERT_TRUE(handedOver);
    EXPECT_EQ(JobState::aborted, first->getState());
    EXPECT_EQ(CamSwitchPoint::LeavePoint, first->getSwitchPoint().kind);
    for (int i = 0; i < 20; ++i) {
        kernel.cycle();
        ASSERT_NEAR(master.getCurrentPosition() - previousMaster, slave.getCurrentPosition() - previous, 1e-9);
        previous = slave.getCurrentPosition();
        previousMaster = master.getCurrentPosition();
    }
}

TEST_F(CamTest, BufferedCamStartsWhenTheNonPeriodicCamBeforeItEnds)
{
    moveMaster(100.0);
    kernel.cycle();
    CamSettings s;
    s.slaveStartMode = SlaveStartMode::Relative;
    const std::vector<CamPoint> first{CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight), CamPoint(0.2, 0.2)};
    // The second profile begins at the master's 0.2, where the first one ends, and rises by 29.4
    // over 9.8, a slope of 3.
    const std::vector<CamPoint> second{CamPoint(0.2, 0.0, 0.0, 0.0, CamPoint::LawStraight), CamPoint(10.0, 29.4)};
    CamInJob* a = startCam(segmentedRecord(first, s));
    CamInJob* b = startCam(segmentedRecord(second, s), Axis::BufferMode::Buffered);
    double previous = slave.getCurrentPosition();
    double previousMaster = master.getCurrentPosition();
    const int cycles = kernel.cycleUntil(
        [&] {
            const double step = slave.getCurrentPosition() - previous;
            const double masterStep = master.getCurrentPosition() - previousMaster;
            previous = slave.getCurrentPosition();
            previousMaster = master.getCurrentPosition();
            // Slope 1, then 3: never more than three times the master's step.
            EXPECT_LE(step, 3.0 * masterStep + 1e-9);
            return slave.getActiveJob() == b;
        },
        400);
    ASSERT_GT(cycles, 0);
    EXPECT_GE(master.getCurrentPosition(), 0.2);
    // The master travels 0.1 a cycle, so one cycle earlier it was still short of 0.2: the buffered
    // cam became active in the very cycle that reached the end.
    EXPECT_LT(master.getCurrentPosition() - 0.1, 0.2);
    EXPECT_EQ(JobState::aborted, a->getState());
    kernel.cycle();
    EXPECT_NEAR(3.0 * (master.getCurrentPosition() - previousMaster), slave.getCurrentPosition() - previous, 1e-9);
}

TEST_F(CamTest, AbortingCamTakesOverAtOnce)
{
    moveMaster(100.0);
    kernel.cycle();
    CamSettings s;
    s.slaveStartMode = SlaveStartMode::Relative;
    const std::vector<CamPoint> line{CamPoint(-1.0e4, -1.0e4, 0.0, 0.0, CamPoint::LawStraight), CamPoint(1.0e4, 1.0e4)};
    CamInJob* a = startCam(segmentedRecord(line, s));
    kernel.cycle();
    kernel.cycle();
    // The same line at half the scale. An absolute start would pull the slave back to half its
    // position, which the relative start mode avoids.
    s.slaveScaling = 0.5;
    CamInJob* b = startCam(segmentedRecord(line, s), Axis::BufferMode::Aborting);
    // Read before the next cycle, so the compared step is the one in which the new cam takes over.
    const double before = slave.getCurrentPosition();
    const double masterBefore = master.getCurrentPosition();
    kernel.cycle();
    EXPECT_EQ(b, slave.getActiveJob());
    EXPECT_EQ(JobState::aborted, a->getState());
    // Relative start: the slave goes on from where it was, at the new scaling.
    EXPECT_NEAR(0.5 * (master.getCurrentPosition() - masterBefore), slave.getCurrentPosition() - before, 1e-9);
}

TEST_F(CamTest, CamsStartAndRunWithoutAllocating)
{
    moveMaster(400.0);
    kernel.cycle();
    CamSettings s;
    s.profileMode = BasicCamParameters::Periodic;
    s.slaveStartMode = SlaveStartMode::RampIn;
    const std::vector<InterpolationPointXY> small = sineTable(100);
    startCam(segmentedRecord(periodicSegmentedPoints(), s));
    {
        // Records and jobs are built before the counter exists, so it sees the cycles alone,
        // including the first one of the cam and its ramp-in. The block ends its life before the
        // next cam is built.
        TestSupport::AllocationCounter allocations;
        for (int i = 0; i < 300; ++i) {
            kernel.cycle();
        }
        EXPECT_EQ(0U, allocations.count());
    }
    // This cam is started on a slave that still follows the segmented one, so the counted cycles
    // also hold the change from one kind of cam to the other.
    startCam(cubicRecord(small, s));
    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 300; ++i) {
        kernel.cycle();
    }
    EXPECT_EQ(0U, allocations.count());
}

// A master that is its own view of itself, as a logical encoder is.
class EncoderStandIn : public ::testing::NiceMock<Fakes::FakeAxis>,
                       public ::testing::NiceMock<Fakes::FakeMasterAsSeenBySlaveGenerator> {
public:
    EncoderStandIn()
    {
        // The type decides what the cam takes the master for; both defaults are set here so that a
        // test has to supply nothing but positions.
        ON_CALL(*this, getMotionInterfaceType()).WillByDefault(::testing::Return(Axes::LogicalEncoder));
        ON_CALL(*this, isHomed()).WillByDefault(::testing::Return(true));
    }
    // Converts to the view's base class, so that a test can compare its address with the generator
    // pointer the cam reports.
    MasterAsSeenBySlaveGeneratorIf& view() { return *this; }
    Fakes::FakeMasterAsSeenBySlaveGenerator& viewFake() { return *this; }
};

TEST_F(CamTest, CamOnALogicalEncoderFollowsTheEncodersViewAndLetsGoOfItWhenTheEncoderIsDeleted)
{
    // Local to the test and so destroyed before the fixture's kernel, which still holds the slave
    // and its job. The slave therefore has to let go of it within the test body.
    EncoderStandIn encoder;
    encoder.viewFake().movementValues.position = 5.0;
    const std::vector<CamPoint> line{CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight), CamPoint(100.0, 300.0)};
    CamSettings s;
    std::array<CamPoint, 33> points{};
    std::copy(line.begin(), line.end(), points.begin());
    // Built by hand because the fixture's helpers name the fixture's own master in their records.
    const CamInParametersSegmented record(BasicCamParameters(2, &encoder, 0, 1.0, 1.0, 0.0, 0.0), points.data(),
                                          MotionStartModes(0, 0), s.rampIn);
    CamInJob* cam = startCam(record);
    EXPECT_EQ(&encoder.view(), cam->getCamInAlgorithm()->getMasterAsSeenBySlaveGenerator());
    kernel.cycle();
    // The slope is 300 / 100 = 3, so an encoder at 5 puts the slave at 15, and at 6 it puts it at
    // 18.
    EXPECT_NEAR(15.0, slave.getCurrentPosition(), Tolerance);
    encoder.viewFake().movementValues.position = 6.0;
    kernel.cycle();
    EXPECT_NEAR(18.0, slave.getCurrentPosition(), Tolerance);

    // The encoder goes: the slave takes its own view back before the cam ends, and never
    // touches the encoder's again.
    EXPECT_CALL(encoder.viewFake(), terminatePhasingJobs(::testing::_, ::testing::_)).Times(0);
    EXPECT_CALL(encoder.viewFake(), isPhasingActive()).Times(0);
    // The slave is told directly, since the kernel did not create this encoder and its facade is
    // not asked to delete it. The expectations are set first, so that they cover the reaction
    // itself as well as the cycles after it.
    dynamic_cast<AxisDeletionReactionIf&>(slave).reactOnDeletionOfAxis(encoder);
    EXPECT_NE(&encoder.view(), cam->getCamInAlgorithm()->getMasterAsSeenBySlaveGenerator());
    EXPECT_EQ(JobState::error, cam->getState());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{25}, cam->getMotionInterfaceErrorId());
    // Cycles on while the fake still exists: a late call to the view's two forbidden methods would
    // fail the expectations.
    for (int i = 0; i < 5; ++i) {
        kernel.cycle();
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
