// End to end: feedback axes on a scripted encoder and logical encoders on a moving
// coordinate axis, built by the kernel's own factory and driven through the kernel facade
// cycle by cycle, with coordinate axes geared to them.

#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Axis/FeedbackAxis.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "common/AllocationCounter.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using Result = Cds::MotionInterfaceResults::Type;
using SystemTest::KernelUnderTest;
using SystemTest::MoveLimits;

// Allows for rounding where gear positions and speeds are computed; values that must come through
// unchanged are compared with EXPECT_EQ instead.
constexpr double Tolerance = 1e-9;
// Has to agree with the 3:2 gear that gearJob builds, 3 / 2 = 1.5; if only one of the two changes,
// expectFollowsExactly fails in its first moving cycle.
constexpr double Ratio = 1.5;

// Each test gets its own encoder and kernel. The usual course is gearIn, which builds the job with
// gearJob and waits for steady, then expectFollowsExactly, which measures the coupled pair cycle
// by cycle. Members are destroyed in reverse order of declaration, so the kernel goes first, then
// the encoder, then the records.
class FeedbackAxisAndLogicalEncoderTest : public ::testing::Test {
protected:
    MotionJobIf* gearJob(AxisIf& master)
    {
        // The job parameter carries a pointer to this record, so its address must stay put. A
        // deque keeps references to its elements valid when it grows at the end, which a vector
        // would not do once a second gear is added.
        const LinearFollowingMotionParameters& record =
            gearRecords_.emplace_back(&master, BasicGearRatioParameters(3, 2), 100000.0, 100000.0, 0.0);
        MotionJobParameter parameter(MotionJobType::Gear, &record);
        return kernel.facade.createMotionJob(parameter);
    }

    // Also serves to end a gear: a velocity of 0.0 started with BufferMode::Aborting takes the
    // slave out of its synchronous motion.
    MotionJobIf* velocityJob(double velocity)
    {
        const ChangeVelocityParameters& record =
            velocityRecords_.emplace_back(velocity, 1000.0, 1000.0, 0.0, OperationMode::Position);
        MotionJobParameter parameter(MotionJobType::MoveVel, &record);
        return kernel.facade.createMotionJob(parameter);
    }

    // Gears the slave in and runs until the gear is in (steady).
    MotionJobIf* gearIn(AxisIf& slave, AxisIf& master, const std::function<void()>& beforeEachCycle)
    {
        MotionJobIf* const job = gearJob(master);
        slave.startJob(job, Axis::BufferMode::Aborting, 0.0);
        // The condition does two jobs: it moves the master and then tests the gear's state.
        // Without the move inside it, an axis on the scripted encoder would stand still while the
        // gear comes in. The last evaluation moves the encoder with no cycle after it inside this
        // wait, so the first cycle of a following expectFollowsExactly can contain two encoder
        // steps, 0.04 instead of 0.02; that does no harm there, because the slave is compared with
        // what the master really moved.
        const int cycles = kernel.cycleUntil(
            [&] {
                beforeEachCycle();
                return job->getState() == JobState::steady;
            },
            2000);
        // A result that is not positive means the limit of 2000 ran out. This has to be EXPECT,
        // since the ASSERT macros return without a value and cannot stand in a function that
        // returns the job.
        EXPECT_GT(cycles, 0) << "the gear never came in";
        return job;
    }

    // The slave moves by exactly the ratio times the master's movement, cycle by cycle.
    void expectFollowsExactly(AxisIf& slave, AxisIf& master, const std::function<void()>& moveMaster, int cycles)
    {
        // Both positions are read before the master is moved, so the two differences span the same
        // single cycle: a master step of 0.02 must give a slave step of 0.03. The differences are
        // plain subtractions, so neither axis may wrap around a modulo range during the run. A
        // failing ASSERT ends this helper at the first bad cycle, but not the test that called it.
        for (int i = 0; i < cycles; ++i) {
            const double slaveBefore = slave.getCurrentPosition();
            const double masterBefore = master.getCurrentPosition();
            moveMaster();
            kernel.cycle();
            const double masterStep = master.getCurrentPosition() - masterBefore;
            ASSERT_NEAR(Ratio * masterStep, slave.getCurrentPosition() - slaveBefore, Tolerance) << "cycle " << i;
            // Compares the speeds of the same cycle, so a slave that lags its master by one cycle
            // is noticed whenever the master's speed changes.
            ASSERT_NEAR(Ratio * master.getCurrentVelocity(), slave.getCurrentVelocity(), Tolerance) << "cycle " << i;
        }
    }

private:
    // The records live as long as the jobs built from them.
    std::deque<LinearFollowingMotionParameters> gearRecords_;
    std::deque<ChangeVelocityParameters> velocityRecords_;

protected:
    // The encoder outlives the kernel, whose feedback axes let it go when they are deleted.
    Fakes::ScriptedEncoder encoder;
    KernelUnderTest kernel;
};

TEST_F(FeedbackAxisAndLogicalEncoderTest, BothKindsAreCreatedAndDeleted)
{
    AxisIf* const feedback = kernel.facade.createAxis(Axes::FeedbackAxis);
    AxisIf* const logical = kernel.facade.createAxis(Axes::LogicalEncoder);
    EXPECT_EQ(Axes::FeedbackAxis, feedback->getMotionInterfaceType());
    EXPECT_EQ(Axes::LogicalEncoder, logical->getMotionInterfaceType());
    EXPECT_EQ(2u, kernel.facade.getNumberOfAxes());
    EXPECT_EQ(feedback, kernel.facade.getAxisByHandle(kernel.facade.getHandleOfAxis(feedback)));
    feedback->connectDevice(&encoder, 3);
    encoder.moveTo(4.0);
    kernel.cycle();
    kernel.cycle();
    // Compared exactly: the encoder's position must arrive at the axis without any rounding.
    EXPECT_EQ(4.0, feedback->getCurrentPosition());
    EXPECT_EQ(PlcState::Standstill, logical->getCurrentStateEnum());

    kernel.facade.deleteAxis(feedback);
    // Asked of the encoder, because the axis pointer is no longer valid after deleteAxis.
    EXPECT_FALSE(encoder.isConnectedToAxis());
    kernel.facade.deleteAxis(logical);
    EXPECT_EQ(0u, kernel.facade.getNumberOfAxes());
    // A cycle with no axes left must still run, without reaching for either deleted axis.
    kernel.cycle();
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, GearedToAFeedbackAxisOnTheEncoder)
{
    AxisIf& master = *kernel.facade.createAxis(Axes::FeedbackAxis);
    master.connectDevice(&encoder, 3);
    AxisIf& slave = kernel.createPoweredAxis();
    const double step = 0.02;
    // The speed handed over matches the step: 0.02 in a cycle of 0.001 s is 20 units per second.
    // The slave's speed is checked against the master's, so step and speed have to belong
    // together.
    const auto turnEncoder = [&] { encoder.moveBy(step, step / KernelUnderTest::CycleTime); };

    MotionJobIf* const gear = gearIn(slave, master, turnEncoder);
    EXPECT_EQ(PlcState::SynchronizedMotion, slave.getCurrentStateEnum());
    // The registered gear on the master goes together with the blocked scaling on its encoder: a
    // change of scaling would look like movement to the slave.
    EXPECT_EQ(1u, master.getNumberOfRegisteredSynchronousMotion());
    EXPECT_TRUE(encoder.scalerBlocked());
    expectFollowsExactly(slave, master, turnEncoder, 200);

    // Once the slave leaves the gear, the encoder's scaling may change again.
    slave.startJob(velocityJob(0.0), Axis::BufferMode::Aborting, 0.0);
    kernel.cycleUntil([&] { return master.getNumberOfRegisteredSynchronousMotion() == 0; }, 100);
    // The count of synchronous motions has just dropped to 0; one further cycle is run before the
    // encoder is expected to be released.
    kernel.cycle();
    EXPECT_FALSE(encoder.scalerBlocked());
    kernel.facade.markJobForDeletion(gear);
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, GearedToALogicalEncoderOnAMovingAxis)
{
    AxisIf& moving = kernel.createPoweredAxis();
    moving.startJob(velocityJob(40.0), Axis::BufferMode::Aborting, 0.0);
    // Waits for the exact target speed, so that the later check of 0.04 per cycle is made on a
    // master that has finished accelerating.
    kernel.cycleUntil([&] { return moving.getCurrentVelocity() == 40.0; }, 1000);
    // createAxis returns the general interface, while connectToMaster belongs to LogicalEncoder.
    // Casting to a reference throws std::bad_cast if the factory built another kind, so the test
    // fails here and not at a null pointer later.
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    // Between two cycles, as no PLC call does it.
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisIf& slave = kernel.createPoweredAxis();

    // Nothing has to be done before each cycle: the moving axis is driven by the kernel itself and
    // carries the logical encoder along.
    gearIn(slave, logical, [] {});
    expectFollowsExactly(slave, logical, [] {}, 200);
    // 40 units per second over a cycle of 0.001 s gives 0.04 per cycle, passed on by the logical
    // encoder at its source's full speed.
    EXPECT_NEAR(0.04, logical.getPositionDifferenceInLastRealTimeCycle(), Tolerance);
}

// Two gears in a row, each 3:2. With the moving axis at 40, the logical encoder advances 0.04 per
// cycle, the first follower 0.06 and the second 0.09. The final check compares the second with the
// first, so the ratio there is again 1.5. The gears are started without waiting for the moving
// axis to reach its speed.
TEST_F(FeedbackAxisAndLogicalEncoderTest, AFollowerOfAFollowerOfALogicalEncoderGearsIn)
{
    AxisIf& moving = kernel.createPoweredAxis();
    moving.startJob(velocityJob(40.0), Axis::BufferMode::Aborting, 0.0);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisIf& first = kernel.createPoweredAxis();
    gearIn(first, logical, [] {});
    AxisIf& second = kernel.createPoweredAxis();
    gearIn(second, first, [] {});
    EXPECT_EQ(PlcState::SynchronizedMotion, second.getCurrentStateEnum());
    expectFollowsExactly(second, first, [] {}, 50);
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, LostEncoderCommunicationStopsTheGearSlaveWith88)
{
    AxisIf& master = *kernel.facade.createAxis(Axes::FeedbackAxis);
    master.connectDevice(&encoder, 3);
    AxisIf& slave = kernel.createPoweredAxis();
    const auto turnEncoder = [&] { encoder.moveBy(0.01, 10.0); };
    MotionJobIf* const gear = gearIn(slave, master, turnEncoder);

    encoder.loseCommunication(true);
    // The axis must report invalid values as soon as communication is lost, before any cycle has
    // run; the slave then has exactly one cycle to stop with the error.
    EXPECT_FALSE(master.areMovementValuesValid());
    kernel.cycle();
    EXPECT_EQ(PlcState::ErrorStop, slave.getCurrentStateEnum());
    EXPECT_EQ(Result{88}, slave.getAxisErrorID());
    EXPECT_EQ(JobState::error, gear->getState());
    kernel.facade.markJobForDeletion(gear);
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, DeletingTheLogicalEncoderEndsItsFollowerWith25)
{
    AxisIf& moving = kernel.createPoweredAxis();
    moving.startJob(velocityJob(10.0), Axis::BufferMode::Aborting, 0.0);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisIf& slave = kernel.createPoweredAxis();
    MotionJobIf* const gear = gearIn(slave, logical, [] {});

    kernel.facade.deleteAxis(&logical);
    // No cycle lies between the deletion and these checks: deleteAxis itself has to put the
    // follower into ErrorStop and hand error 25 to both the axis and its job.
    EXPECT_EQ(PlcState::ErrorStop, slave.getCurrentStateEnum());
    EXPECT_EQ(Result{25}, slave.getAxisErrorID());
    EXPECT_EQ(Result{25}, gear->getMotionInterfaceErrorId());
    // The gear job still exists here although its master is gone. These cycles show that the slave
    // can run down its error stop without using the deleted encoder; only then is the job given
    // up.
    for (int i = 0; i < 20; ++i) {
        kernel.cycle();
    }
    kernel.facade.markJobForDeletion(gear);
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, DeletingTheMasterOfALogicalEncoderLetsItRest)
{
    AxisIf* const moving = &kernel.createPoweredAxis();
    moving->startJob(velocityJob(10.0), Axis::BufferMode::Aborting, 0.0);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(moving, kernel.cycleNumber, 1.0, 0.0);
    // Gets the logical encoder moving before its master disappears, so that standing still
    // afterwards is a real change.
    for (int i = 0; i < 5; ++i) {
        kernel.cycle();
    }
    kernel.facade.deleteAxis(moving);
    // The link must be cleared by the deletion itself, before the next cycle could follow a
    // pointer to a deleted axis.
    EXPECT_EQ(nullptr, logical.getMasterAxis());
    const double position = logical.getCurrentPosition();
    kernel.cycle();
    // Exact equality: the encoder must not coast on at the speed it last took from its master.
    EXPECT_EQ(position, logical.getCurrentPosition());
    EXPECT_EQ(PlcState::Standstill, logical.getCurrentStateEnum());
}

// A modulo master at rest with its followers: a coordinate axis geared to it, a movement
// monitor and, unless the master is a logical encoder itself, a logical encoder on it. Each
// kind of master on a kernel of its own.
class ModuloMasterWithFollowers {
public:
    ModuloMasterWithFollowers(Axes::Type kind, double period)
        : kind_(kind), master(*kernel.facade.createAxis(kind))
    {
        // The range is set before a device, a gear or a monitor is attached, so they all meet the
        // master as a modulo axis from the start.
        master.setMovementRangeWithModuloPeriod(period);
        if (kind == Axes::FeedbackAxis) {
            master.connectDevice(&encoder, 3);
        } else if (kind == Axes::CoordinateAxis) {
            master.setPowerState(true);
            kernel.cycleUntil([&] { return master.getCurrentStateEnum() == PlcState::Standstill; }, 10);
        }
        kernel.cycle();

        const LinearFollowingMotionParameters& record =
            gearRecords_.emplace_back(&master, BasicGearRatioParameters(1, 1), 100000.0, 100000.0, 0.0);
        MotionJobParameter parameter(MotionJobType::Gear, &record);
        gear_ = kernel.facade.createMotionJob(parameter);
        slave.startJob(gear_, Axis::BufferMode::Aborting, 0.0);
        // Kept as a flag because the ASSERT macros cannot be used in a constructor; the test
        // asserts it right after building the rig.
        geared = kernel.cycleUntil([&] { return gear_->getState() == JobState::steady; }, 100) > 0;

        monitor.connectToMaster(&master, kernel.cycleNumber);
        // With a logical encoder as master this second one stays unconnected. followers() still
        // reads it, so its value is simply expected to stay the same.
        if (kind != Axes::LogicalEncoder) {
            logical.connectToMaster(&master, kernel.cycleNumber, 1.0, 0.0);
        }
        kernel.cycle();
    }

    // The master stands at the position, its followers moved along with it.
    void placeAt(double position)
    {
        if (kind_ == Axes::FeedbackAxis) {
            encoder.moveTo(position);
        } else {
            master.setAbsolutePosition(position, true);
        }
        // The cycles let the new position reach the master and its followers, so that what
        // followers() returns next describes a state of rest.
        kernel.cycle();
        kernel.cycle();
    }

    // What the followers report, and what the master's device stands at.
    struct Followers {
        double slave;
        double monitor;
        double logical;
        // Compares the doubles exactly, so a follower that shifts by a single last digit counts as
        // moved, and so does one that reports NaN.
        bool operator==(const Followers&) const = default;
    };
    Followers followers() const
    {
        return {slave.getCurrentPosition(), monitor.getCurrentPosition(), logical.getCurrentPosition()};
    }
    // The encoder's position; the axis's own elsewhere, whose device follows it.
    double devicePosition() const
    {
        return kind_ == Axes::FeedbackAxis ? encoder.getScaledPositionFeedback() : master.getCurrentPosition();
    }

private:
    Axes::Type kind_;
    std::deque<LinearFollowingMotionParameters> gearRecords_;
    MotionJobIf* gear_ = nullptr;

public:
    // The encoder outlives the kernel, whose feedback axes let it go when they are deleted.
    Fakes::ScriptedEncoder encoder;
    // Must be declared before the members below it: their initializers run in order of declaration
    // and create their axes from this kernel.
    KernelUnderTest kernel;
    AxisIf& master;
    AxisIf& slave = kernel.createPoweredAxis();
    AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
    LogicalEncoder& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    bool geared = false;
};

// Setting a modulo master's position moves nothing: in the cycles that follow the master
// hands out the value set and no movement, its device stands where the master does, and none
// of its followers moves. A setting to exactly 0 once wrapped the master from M to 0 after
// its device had been given a shift to M, and the next cycle counted the period between them
// as movement, for the master and every follower.
TEST(SettingAModuloMaster, MovesNoneOfItsFollowersWhateverTheValueSet)
{
    struct Setting {
        bool relative;
        // The value set, or the shift, from the position the master stands at.
        double (*value)(double from, double period);
    };
    // The distance from x to the next larger double, for positive x only; for 360 it is about
    // 5.7e-14.
    const auto ulpOf = [](double x) { return std::nextafter(x, 2.0 * x) - x; };
    // The values crowd the ends of the range, where wrapping is decided: exactly 0, the last
    // double below the period, the smallest positive double, and shifts that land on 0, on the
    // period itself (which must read as 0) or one ulp below 0 (which must read as just under the
    // period). The last shift covers more than one turn: from 90 with period 360, -2.5 periods is
    // -900, which leads to -810 and so to 270.
    static const Setting settings[] = {
        {false, [](double, double) { return 0.0; }},
        {false, [](double, double p) { return std::nextafter(p, 0.0); }},
        {false, [](double, double) { return std::numeric_limits<double>::denorm_min(); }},
        {false, [](double, double p) { return 1e-15 * p; }},
        {false, [](double, double p) { return 0.1 * p; }},
        {true, [](double from, double) { return -from; }},
        {true, [](double from, double p) { return p - from; }},
        {true, [](double from, double p) { return -from - (std::nextafter(p, 2.0 * p) - p); }},
        {true, [](double, double p) { return 0.3 * p; }},
        {true, [](double, double p) { return -2.5 * p; }},
    };
    // Unlike 360 and 1, this period is itself a rounded number, so wrapping by it brings rounding
    // into play.
    const double twoPi = 2.0 * std::acos(-1.0);
    std::vector<std::string> failures;
    int rows = 0;
    for (const Axes::Type kind : {Axes::FeedbackAxis, Axes::CoordinateAxis, Axes::LogicalEncoder}) {
        for (const double period : {360.0, 1.0, twoPi}) {
            // One rig serves all start positions and settings of this kind and period, so each row
            // begins with whatever the settings before it left behind.
            ModuloMasterWithFollowers rig(kind, period);
            ASSERT_TRUE(rig.geared) << "the gear never came in";
            const double ulp = ulpOf(period);
            for (const double from : {15.0 / 360.0 * period, 0.25 * period, 0.5 * period, 200.5 / 360.0 * period,
                                      std::nextafter(period, 0.0)}) {
                for (const Setting& setting : settings) {
                    ++rows;
                    rig.placeAt(from);
                    // Read back from the master instead of using the requested position, so that
                    // the shifts and the expected result start from the exact double it stands at.
                    const double start = rig.master.getCurrentPosition();
                    const double value = setting.value(start, period);
                    const ModuloMasterWithFollowers::Followers before = rig.followers();
                    if (setting.relative) {
                        rig.master.setRelativePosition(value);
                    } else {
                        rig.master.setAbsolutePosition(value, true);
                    }

                    std::ostringstream fault;
                    for (int cycle = 1; cycle <= 3; ++cycle) {
                        rig.kernel.cycle();
                        const double position = rig.master.getCurrentPosition();
                        // Where the master stands on the circle against where it was set to.
                        const double wanted = setting.relative ? start + value : value;
                        // The remainder is the shortest way round the circle. Wanted -810 and read
                        // 270 differ by 1080, three periods of 360, so they are 0 apart; a value
                        // just below the period is likewise close to 0.
                        const double apart = std::fabs(std::remainder(position - wanted, period));
                        // Written as a negated range check so that NaN is reported too. Rounding
                        // may cost up to 4 ulp, about 2.3e-13 for 360, but an absolute setting of
                        // 0 has to read back as exactly 0.
                        if (!(position >= 0.0 && position < period) || apart > 4 * ulp ||
                            (!setting.relative && value == 0.0 && position != 0.0)) {
                            fault << " cycle " << cycle << ": the master hands out " << position << ";";
                        }
                        // No tolerance here: this difference is what followers add up, so even a
                        // tiny one would move them.
                        if (rig.master.getPositionDifferenceInLastRealTimeCycle() != 0.0) {
                            fault << " cycle " << cycle << ": the master moved by "
                                  << rig.master.getPositionDifferenceInLastRealTimeCycle() << ";";
                        }
                        // Tells something for a feedback axis only, where the encoder is read; for
                        // the other kinds devicePosition returns the master's own position.
                        if (rig.devicePosition() != position) {
                            fault << " cycle " << cycle << ": its device stands at " << rig.devicePosition() << ";";
                        }
                        const ModuloMasterWithFollowers::Followers after = rig.followers();
                        // Compared with the state before the setting, not with the previous cycle,
                        // so a slow creep over the three cycles is found as well.
                        if (!(after == before)) {
                            fault << " cycle " << cycle << ": the followers moved from " << before.slave << ", "
                                  << before.monitor << ", " << before.logical << " to " << after.slave << ", "
                                  << after.monitor << ", " << after.logical << ";";
                        }
                    }
                    if (!fault.str().empty()) {
                        std::ostringstream row;
                        // 17 significant digits tell any two doubles apart, which the start
                        // positions and values one ulp from a limit need.
                        row.precision(17);
                        row << "master kind " << kind << ", period " << period << ", at " << start
                            << (setting.relative ? ", shifted by " : ", set to ") << value << ":" << fault.str();
                        failures.push_back(row.str());
                    }
                }
            }
        }
    }
    std::ostringstream report;
    // All 3 x 3 x 5 x 10 = 450 rows are run before anything is judged; the message shows the first
    // 12 failures and the total.
    for (std::size_t i = 0; i < failures.size() && i < 12; ++i) {
        report << "\n  " << failures[i];
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << rows << " settings moved something:"
                                  << report.str();
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, NeitherKindsCycleTouchesTheHeap)
{
    AxisIf& feedback = *kernel.facade.createAxis(Axes::FeedbackAxis);
    feedback.connectDevice(&encoder, 3);
    AxisIf& moving = kernel.createPoweredAxis();
    moving.startJob(velocityJob(10.0), Axis::BufferMode::Aborting, 0.0);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisIf& onFeedback = kernel.createPoweredAxis();
    AxisIf& onLogical = kernel.createPoweredAxis();
    const auto turnEncoder = [&] { encoder.moveBy(0.01, 10.0); };
    gearIn(onFeedback, feedback, turnEncoder);
    // The encoder is turned here too, although this slave follows the other master, so that the
    // first gear keeps moving while the second comes in.
    gearIn(onLogical, logical, turnEncoder);

    // Created only after axes, jobs and gears are set up, since the setup may allocate. In the
    // loop the lambda is called directly, without being wrapped in a std::function that could
    // allocate and spoil the count.
    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 100; ++i) {
        turnEncoder();
        kernel.cycle();
    }
    EXPECT_EQ(0u, allocations.count());
}

} // namespace ZV_TEST_FILE_NAMESPACE
