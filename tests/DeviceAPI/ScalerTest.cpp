#include "DeviceAPI/DeadTimeCompensator.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/MovingAverageFilter.hpp"
#include "DeviceAPI/Scaler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::DeadTimeCompensator;
using DeviceAPI::MovingAverageFilter;
using DeviceAPI::ReadingSpan;
using DeviceAPI::Scaler;

constexpr double Tolerance = 1e-9;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
// A reading one ring cycle of 1 ms after the last.
constexpr ReadingSpan OneCycle = ReadingSpan::ofCycles(1, 0.001);

struct Failure {
    std::int32_t code;
    std::string text;
    bool operator==(const Failure&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Failure& f) { return os << f.code << " \"" << f.text << "\""; }

Failure failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DeviceAPI::DeviceApiException& e) {
        return {e.getResultCode(), e.what()};
    }
    return {0, "nothing thrown"};
}

TEST(Scaler, DefaultsMapOneRevolutionOf360UnitsTo131072Increments)
{
    Scaler scaler;
    EXPECT_DOUBLE_EQ(scaler.calcIncrements(360.0), 131072.0);
    EXPECT_EQ(scaler.convertUserUnitsToIncrementsWithoutOffset(360.0), 131072);
    EXPECT_DOUBLE_EQ(scaler.convertIncrementsToUserUnitsWithoutOffset(1.0), 360.0 / 131072.0);
    EXPECT_DOUBLE_EQ(scaler.getScalingFactor(), 131072.0 / 360.0);
}

TEST(Scaler, Wrap32FoldsIntoTheCounterRangeAndGivesZeroForNoNumber)
{
    const double twoPow31 = 2147483648.0;
    const double twoPow32 = 4294967296.0;
    const struct {
        double in;
        std::int32_t out;
    } cases[] = {
        {twoPow31, Int32Min}, {-twoPow31, Int32Min}, {twoPow32 + 5.0, 5},  {-twoPow32 - 5.0, -5},
        {1.9, 1},             {-1.9, -1},            {twoPow31 - 0.5, Int32Max}, {NaN, 0},
        {Infinity, 0},        {-Infinity, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scaler::wrap32(c.in), c.out) << c.in;
    }
}

TEST(Scaler, ACounterWrapGivesTheShortDifferenceAndAContinuousPosition)
{
    Scaler scaler;
    scaler.initializeWithCurrentDeviceIncrements(2147483600);
    scaler.updateDriveFeedbackIncrements(2147483600);
    scaler.updateMovement(OneCycle, 1);
    const double before = scaler.getPosition();

    scaler.updateDriveFeedbackIncrements(-2147483600);
    scaler.updateMovement(OneCycle, 2);
    EXPECT_EQ(scaler.getIncrementDifference(), 96);
    EXPECT_NEAR(scaler.getPosition() - before, 96 * 360.0 / 131072.0, Tolerance);
}

TEST(Scaler, AnIncrementalRangeMovesThePreviousCountByOneRange)
{
    Scaler scaler;
    scaler.setIncrementalRange(1000);
    scaler.initializeWithCurrentDeviceIncrements(990);
    scaler.updateDriveFeedbackIncrements(10);
    scaler.updateMovement(OneCycle, 1);
    EXPECT_EQ(scaler.getIncrementDifference(), 20);
}

TEST(Scaler, InvertingTheDirectionNegatesTheFactor)
{
    Scaler scaler;
    scaler.setInvertDirection(true);
    EXPECT_DOUBLE_EQ(scaler.calcIncrements(1.0), -131072.0 / 360.0);
    EXPECT_EQ(scaler.convertUserUnitsToIncrementsWithoutOffset(360.0), -131072);
    scaler.setInvertDirection(false);
    EXPECT_DOUBLE_EQ(scaler.calcIncrements(1.0), 131072.0 / 360.0);
}

// A drive turns as its position steps say: the other way round when the direction is
// inverted. Its velocity and torque set-points must turn it the same way, whatever the
// resolutions and gears.
TEST(Scaler, EverySetPointTurnsTheDriveTheWayItsPositionStepsDo)
{
    const struct {
        double incrementResolution;
        double positionResolution;
        std::uint32_t gearIn;
        std::uint32_t gearOut;
    } scalings[] = {{131072.0, 360.0, 1, 1}, {131072.0, 1.0, 1, 7}, {1000.0, 2.5, 3, 2}, {4096.0, 7.0, 13, 5}};
    for (const auto& scaling : scalings) {
        for (const bool inverted : {false, true}) {
            SCOPED_TRACE(::testing::Message() << scaling.incrementResolution << " increments per "
                                              << scaling.positionResolution << " units, gear " << scaling.gearIn
                                              << "/" << scaling.gearOut << (inverted ? ", inverted" : ""));
            const int turn = inverted ? -1 : 1;
            for (const double direction : {1.0, -1.0}) {
                Scaler scaler;
                scaler.setIncrementResolution(scaling.incrementResolution);
                scaler.setPositionResolution(scaling.positionResolution);
                scaler.setGearFactor(scaling.gearIn, scaling.gearOut);
                scaler.setInvertDirection(inverted);
                // Ten revolutions' worth of user units, per step and per second.
                const double units = direction * 10.0 * scaling.positionResolution;
                const int expected = turn * static_cast<int>(direction);
                const std::int32_t step = scaler.performRelativeMovement(units);
                EXPECT_EQ(expected, (step > 0) - (step < 0)) << "position step " << step;
                const std::int32_t rpm = scaler.performVelocityBasedMovement(units);
                EXPECT_EQ(expected, (rpm > 0) - (rpm < 0)) << "velocity " << rpm;
                EXPECT_EQ(turn * static_cast<std::int32_t>(std::trunc(600.0 * direction * scaling.gearOut /
                                                                       scaling.gearIn)),
                          rpm);
                const std::int32_t torque = scaler.addTorqueAndReturnCyclicIntegralTorqueValue(direction * 250.0);
                EXPECT_EQ(turn * static_cast<std::int32_t>(direction * 250.0), torque) << "torque";
            }
        }
    }

    // The fractions carry over as before, in the drive's direction.
    Scaler scaler;
    scaler.setInvertDirection(true);
    EXPECT_EQ(scaler.performRelativeMovement(360.0), -131072);
    EXPECT_EQ(scaler.performVelocityBasedMovement(6.0), -1);
    const std::int32_t expected[] = {0, -1, 0, -1};
    for (const std::int32_t rpm : expected) {
        EXPECT_EQ(scaler.performVelocityBasedMovement(3.0), rpm);
    }
    const std::int32_t torques[] = {0, -1, 0, -1};
    for (const std::int32_t torque : torques) {
        EXPECT_EQ(scaler.addTorqueAndReturnCyclicIntegralTorqueValue(0.5), torque);
    }
}

TEST(Scaler, RefusedParametersThrowTheirCodeAndChangeNothing)
{
    Scaler scaler;
    scaler.setGearFactor(3, 4);
    const struct {
        std::function<void()> call;
        Failure failure;
    } cases[] = {
        {[&] { scaler.setGearFactor(0, 5); }, {-37, "Gear value less than one is not allowed"}},
        {[&] { scaler.setGearFactor(5, 0); }, {-37, "Gear value less than one is not allowed"}},
        {[&] { scaler.setPositionResolution(0.5); }, {-35, "Position resolution less than one is not allowed"}},
        {[&] { scaler.setPositionResolution(Infinity); }, {-35, "Invalid position resolution! It's no numeric value"}},
        {[&] { scaler.setPositionResolution(NaN); }, {-35, "Invalid position resolution! It's no numeric value"}},
        {[&] { scaler.setIncrementResolution(0.0); }, {-52, "Increment resolution less than one is not allowed"}},
        {[&] { scaler.setIncrementResolution(-Infinity); },
         {-52, "Invalid increment resolution! It's no numeric value"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.call), c.failure);
    }
    EXPECT_EQ(scaler.getGearIn(), 3u);
    EXPECT_EQ(scaler.getGearOut(), 4u);
    EXPECT_DOUBLE_EQ(scaler.getPositionResolution(), 360.0);
    EXPECT_DOUBLE_EQ(scaler.getIncrementResolution(), 131072.0);
}

TEST(Scaler, GearsChangeTheRatioNotTheFactor)
{
    Scaler scaler;
    scaler.setGearFactor(2, 1);
    EXPECT_DOUBLE_EQ(scaler.getScalingFactor(), 131072.0 / 360.0);
    EXPECT_DOUBLE_EQ(scaler.calcIncrements(360.0), 65536.0);
    EXPECT_DOUBLE_EQ(scaler.convertIncrementsToUserUnitsWithoutOffset(65536.0), 360.0);
}

TEST(Scaler, FractionsOfSetPointsAreCarriedToTheNextCycle)
{
    Scaler scaler;
    // 3 units/s at 360 units per revolution is 0.5 rpm.
    const std::int32_t expected[] = {0, 1, 0, 1, 0, 1};
    for (const std::int32_t rpm : expected) {
        EXPECT_EQ(scaler.performVelocityBasedMovement(3.0), rpm);
    }
    const std::int32_t torques[] = {0, 1, 0, 1};
    for (const std::int32_t torque : torques) {
        EXPECT_EQ(scaler.addTorqueAndReturnCyclicIntegralTorqueValue(0.5), torque);
    }

    // The remainder survives one zero cycle and is dropped on the second.
    EXPECT_EQ(scaler.performVelocityBasedMovement(3.0), 0);
    EXPECT_EQ(scaler.performVelocityBasedMovement(0.0), 0);
    EXPECT_EQ(scaler.performVelocityBasedMovement(3.0), 1);
    EXPECT_EQ(scaler.performVelocityBasedMovement(3.0), 0);
    EXPECT_EQ(scaler.performVelocityBasedMovement(0.0), 0);
    EXPECT_EQ(scaler.performVelocityBasedMovement(0.0), 0);
    EXPECT_EQ(scaler.performVelocityBasedMovement(3.0), 0);
}

// Converting a double that does not fit, or none at all, into an integer is undefined.
TEST(Scaler, SetPointsOutOfRangeSaturateAndNoNumberGivesZero)
{
    Scaler scaler;
    EXPECT_EQ(scaler.performVelocityBasedMovement(1e300), Int32Max);
    EXPECT_EQ(scaler.performVelocityBasedMovement(-1e300), Int32Min);
    EXPECT_EQ(scaler.performVelocityBasedMovement(Infinity), Int32Max);
    EXPECT_EQ(scaler.performVelocityBasedMovement(NaN), 0);
    EXPECT_EQ(scaler.performVelocityBasedMovement(3.0), 0) << "no remainder spoilt";
    EXPECT_EQ(scaler.performVelocityBasedMovement(3.0), 1);
    EXPECT_EQ(scaler.addTorqueAndReturnCyclicIntegralTorqueValue(5e9), Int32Max);
    EXPECT_EQ(scaler.addTorqueAndReturnCyclicIntegralTorqueValue(NaN), 0);
    EXPECT_EQ(Scaler::saturateToInt16(40000), 32767);
    EXPECT_EQ(Scaler::saturateToInt16(-40000), -32768);
    EXPECT_EQ(Scaler::saturateToInt16(-500), -500);

    const std::int32_t reference = scaler.performRelativeMovement(1.0);
    EXPECT_EQ(scaler.performRelativeMovement(NaN), reference) << "the reference stays";
    EXPECT_EQ(scaler.performRelativeMovement(Infinity), reference);
    EXPECT_EQ(scaler.performRelativeMovement(1.0), Scaler::wrap32(2.0 * 131072.0 / 360.0));
}

TEST(Scaler, RelativeMovementsAccumulateWithoutDriftAndWrap)
{
    Scaler scaler;
    // 131.072 increments a step: truncating each step would lose 72 increments.
    for (int i = 0; i < 1000; ++i) {
        scaler.performRelativeMovement(0.36);
    }
    EXPECT_NEAR(scaler.getReferenceIncrements(), 131072.0, 1e-6);
    scaler.sampleActualDriveIncrements(2147483500);
    EXPECT_EQ(scaler.performRelativeMovement(1.0), Scaler::wrap32(2147483500.0 + 131072.0 / 360.0));
    EXPECT_LT(scaler.getReferencePositionInIncrements(), 0);
}

TEST(Scaler, TheFirstUpdatesBuildVelocityAndThenAcceleration)
{
    Scaler scaler;
    const std::int32_t increments[] = {0, 364, 1092, 2184};
    scaler.updateDriveFeedbackIncrements(increments[0]);
    scaler.updateMovement(OneCycle, 1);
    EXPECT_EQ(scaler.getVelocity(), 0.0);
    EXPECT_EQ(scaler.getAcceleration(), 0.0);

    scaler.updateDriveFeedbackIncrements(increments[1]);
    scaler.updateMovement(OneCycle, 2);
    EXPECT_NEAR(scaler.getVelocity(), 364 * 360.0 / 131072.0 / 0.001, 1e-6);
    EXPECT_EQ(scaler.getAcceleration(), 0.0) << "not before the third update";

    scaler.updateDriveFeedbackIncrements(increments[2]);
    scaler.updateMovement(OneCycle, 3);
    EXPECT_NEAR(scaler.getAcceleration(), 364 * 360.0 / 131072.0 / 0.001 / 0.001, 1e-3);
}

// A cycle time of 0 or none at all would make velocity and acceleration infinite or NaN,
// and through the values of the last cycle every later cycle too.
TEST(Scaler, AnUnusableCycleTimeKeepsVelocityAndAccelerationForThatCycle)
{
    for (const double badTime : {0.0, -0.001, NaN, Infinity}) {
        Scaler scaler;
        std::int32_t increments = 0;
        for (int cycle = 1; cycle <= 4; ++cycle) {
            increments += 364 * cycle;
            scaler.updateDriveFeedbackIncrements(increments);
            scaler.updateMovement(OneCycle, static_cast<std::uint32_t>(cycle));
        }
        const double velocity = scaler.getVelocity();
        const double acceleration = scaler.getAcceleration();

        increments += 1000;
        scaler.updateDriveFeedbackIncrements(increments);
        scaler.updateMovement(ReadingSpan{1, badTime}, 5);
        EXPECT_EQ(scaler.getVelocity(), velocity) << badTime;
        EXPECT_EQ(scaler.getAcceleration(), acceleration) << badTime;
        EXPECT_NEAR(scaler.getPosition(), increments * 360.0 / 131072.0, Tolerance) << badTime;

        increments += 364;
        scaler.updateDriveFeedbackIncrements(increments);
        scaler.updateMovement(OneCycle, 6);
        EXPECT_TRUE(std::isfinite(scaler.getVelocity())) << badTime;
        EXPECT_TRUE(std::isfinite(scaler.getAcceleration())) << badTime;
    }
}

// A device moving 364 increments a millisecond, read twice in a row without the bus moving on
// (no cycle in no time, the same increments) now and then: the second reading takes no
// sample, so a filter's window stays as it was, nothing counts as standing, and position,
// velocity and acceleration stay the device's own, whatever the filter and the compensation.
// Without a filter a late reading (three cycles' travel over their time) reads the same
// velocity too.
TEST(Scaler, AReadingWithoutBusTimeSinceTheLastTakesNoSample)
{
    struct Row {
        std::uint32_t window;
        double delay;
    };
    for (const Row row : {Row{1, 0.0}, Row{4, 0.0}, Row{4, 0.003}, Row{1, 0.002}}) {
        SCOPED_TRACE(::testing::Message() << "window " << row.window << ", delay " << row.delay);
        Scaler scaler;
        scaler.setFilterWindowSize(row.window);
        scaler.setDeadTimeCompensationDelay(row.delay);
        const double velocity = 364 * 360.0 / 131072.0 / 0.001;
        std::int32_t increments = 0;
        const auto read = [&](std::int32_t moved, std::uint32_t cycles) {
            increments += moved;
            scaler.updateDriveFeedbackIncrements(increments);
            scaler.updateMovement(ReadingSpan::ofCycles(cycles, 0.001), 0);
        };
        for (int cycle = 0; cycle < 12; ++cycle) {
            read(364, 1);
        }
        ASSERT_NEAR(scaler.getVelocity(), velocity, 1e-6);
        for (int cycle = 0; cycle < 6; ++cycle) {
            const double position = scaler.getPosition();
            read(0, 0);
            EXPECT_EQ(scaler.getPosition(), position) << "reading " << cycle << " again";
            EXPECT_NEAR(scaler.getVelocity(), velocity, 1e-6) << "reading " << cycle << " again";
            EXPECT_NEAR(scaler.getAcceleration(), 0.0, 1e-3) << "reading " << cycle << " again";
            if (row.window > 1 || row.delay != 0.0) {
                EXPECT_FALSE(scaler.hasFeedbackSettled()) << "the same telegram again is no standing update";
            }
            const bool late = row.window == 1 && cycle % 2 == 1;
            read(late ? 3 * 364 : 364, late ? 3 : 1);
            EXPECT_NEAR(scaler.getPosition(), position + (late ? 3 : 1) * velocity * 0.001, 1e-6) << "reading " << cycle;
            EXPECT_NEAR(scaler.getVelocity(), velocity, 1e-6) << "reading " << cycle;
            EXPECT_NEAR(scaler.getAcceleration(), 0.0, 1e-3) << "reading " << cycle;
        }
    }
}

// A device moving at a constant 364 increments a cycle of 1 ms, read late now and then (the
// reading spans 2, 3 or more cycles, more than a window among them) and read early (the same
// telegram again): the filter's window fills by cycles, so velocity stays the device's and
// acceleration 0 at every reading, whatever the window and the compensation; the position is
// the travel's average over the window's cycles, as it is without late readings.
TEST(Scaler, AConstantSpeedStaysConstantAcrossReadingsThatSpanSeveralCycles)
{
    struct Row {
        std::uint32_t window;
        double delay;
    };
    const double perCycle = 364 * 360.0 / 131072.0;
    const double velocity = perCycle / 0.001;
    for (const Row row : {Row{1, 0.0}, Row{4, 0.0}, Row{4, 0.003}, Row{16, 0.0}, Row{16, 0.002}}) {
        SCOPED_TRACE(::testing::Message() << "window " << row.window << ", delay " << row.delay);
        Scaler scaler;
        scaler.setFilterWindowSize(row.window);
        scaler.setDeadTimeCompensationDelay(row.delay);
        std::int32_t increments = 0;
        std::uint32_t cycles = 0;
        const auto read = [&](std::uint32_t spanned) {
            increments += static_cast<std::int32_t>(364 * spanned);
            cycles += spanned;
            scaler.updateDriveFeedbackIncrements(increments);
            scaler.updateMovement(ReadingSpan::ofCycles(spanned, 0.001), 0);
        };
        for (int i = 0; i < 40; ++i) {
            read(1);
        }
        ASSERT_NEAR(scaler.getVelocity(), velocity, 1e-6);
        // Where the window's average lies behind the travel, the compensation ahead of it.
        const double behind = perCycle * (row.window - 1) / 2.0 - velocity * row.delay;
        double worst = 0.0;
        std::ostringstream where;
        for (const std::uint32_t spanned : {2u, 1u, 3u, 1u, 1u, 2u, 2u, 0u, 1u, 7u, 1u, 40u, 1u, 1u, 1u, 1u, 1u, 1u}) {
            read(spanned);
            if (spanned == 0) {
                continue;
            }
            const double sway = std::max({std::fabs(scaler.getVelocity() - velocity) / velocity,
                                          std::fabs(scaler.getAcceleration()) / velocity,
                                          std::fabs(scaler.getPosition() - (cycles * perCycle - behind)) / perCycle});
            if (sway > worst) {
                worst = sway;
                where.str("");
                where << "reading of " << spanned << " cycles at cycle " << cycles << ": velocity "
                      << scaler.getVelocity() << ", acceleration " << scaler.getAcceleration();
            }
        }
        EXPECT_LT(worst, 1e-6) << where.str();
    }
}

// A device read once a ring cycle of 1 ms, then for a stretch of readings that each span 2 or
// 3 cycles, then once a cycle again: standing, at a constant speed or at a constant
// acceleration, with and without a dead time. What its feedback should read is worked out here
// from the true motion alone: the window holds the device's position at each of its last
// cycles, a cycle between two readings on the straight line between them (on the true motion
// itself, for a standing device or a constant speed), and the position, velocity and
// acceleration follow from that average as the filter's own lag gives them. Judged at every
// reading from the one the window has filled on, within 1 % of the motion's own figures.
TEST(Scaler, ThroughItsFilterADeviceReadsItsOwnMotionWhateverItsReadingsSpan)
{
    constexpr double Cycle = 0.001;
    constexpr double UnitsPerIncrement = 360.0 / 131072.0;
    constexpr std::int64_t Speed = 364;      // increments a cycle
    constexpr std::int64_t Acceleration = 2; // increments a cycle, a cycle
    enum class Motion { Standing, ConstantSpeed, ConstantAcceleration };
    // At the end of cycle c; whole increments for every motion.
    const auto trueIncrements = [](Motion motion, std::int64_t c) -> std::int64_t {
        const std::int64_t start = 100000;
        switch (motion) {
        case Motion::Standing:
            return start;
        case Motion::ConstantSpeed:
            return start + Speed * c;
        case Motion::ConstantAcceleration:
            break;
        }
        return start + Speed * c + Acceleration * c * c / 2;
    };
    const double positionTolerance = 0.01 * Speed * UnitsPerIncrement;
    const double velocityTolerance = 0.01 * Speed * UnitsPerIncrement / Cycle;
    const double accelerationTolerance = 0.01 * Acceleration * UnitsPerIncrement / (Cycle * Cycle);
    const std::uint32_t readingsBefore = 24;
    const std::uint32_t readingsAfter = 56;

    struct Row {
        std::uint32_t window;
        std::uint32_t spanned;
        std::uint32_t stretch;
        Motion motion;
        double delay;
    };
    std::vector<Row> rows;
    for (const std::uint32_t window : {1u, 2u, 4u, 16u}) {
        for (const std::uint32_t spanned : {2u, 3u}) {
            for (std::uint32_t stretch = 1; stretch <= 40; ++stretch) {
                for (const Motion motion : {Motion::Standing, Motion::ConstantSpeed, Motion::ConstantAcceleration}) {
                    for (const double delay : {0.0, 0.003}) {
                        rows.push_back({window, spanned, stretch, motion, delay});
                    }
                }
            }
        }
    }

    std::size_t failing = 0;
    std::ostringstream failures;
    for (const Row& row : rows) {
        Scaler scaler;
        scaler.setFilterWindowSize(row.window);
        scaler.setDeadTimeCompensationDelay(row.delay);
        std::vector<std::uint32_t> spans(readingsBefore, 1u);
        spans.insert(spans.end(), row.stretch, row.spanned);
        spans.insert(spans.end(), readingsAfter, 1u);
        spans.front() = 0; // the first reading, at cycle 0

        // The device's position at every cycle as the window should hold it, user units.
        std::vector<double> held;
        double filtered = 0.0;
        double position = 0.0;
        double velocity = 0.0;
        double acceleration = 0.0;
        double worst = 0.0;
        std::string worstAt;
        double slowest = 1.0;
        double fastest = 1.0;
        std::int64_t cycle = 0;
        for (std::size_t reading = 0; reading < spans.size(); ++reading) {
            const std::uint32_t spanned = spans[reading];
            cycle += spanned;
            const double at = trueIncrements(row.motion, cycle) * UnitsPerIncrement;
            const double from = held.empty() ? at : held.back();
            for (std::uint32_t step = 1; step < spanned; ++step) {
                held.push_back(from + (at - from) * step / spanned);
            }
            held.push_back(at);
            double sum = 0.0;
            for (std::uint32_t back = 0; back < row.window; ++back) {
                sum += held[held.size() > back ? held.size() - 1 - back : 0];
            }
            const double time = spanned * Cycle;
            const double filteredBefore = filtered;
            const double positionBefore = position;
            const double velocityBefore = velocity;
            filtered = sum / row.window;
            if (reading == 0) {
                position = filtered;
            } else {
                position = filtered + row.delay * (filtered - filteredBefore) / time;
                velocity = (position - positionBefore) / time;
                if (reading >= 2) {
                    acceleration = (velocity - velocityBefore) / time;
                }
            }

            scaler.updateDriveFeedbackIncrements(static_cast<std::int32_t>(trueIncrements(row.motion, cycle)));
            scaler.updateMovement(ReadingSpan::ofCycles(reading == 0 ? 1 : spanned, Cycle), 0);

            if (reading < row.window + 2) {
                continue;
            }
            const double off = std::max({std::fabs(scaler.getPosition() - position) / positionTolerance,
                                         std::fabs(scaler.getVelocity() - velocity) / velocityTolerance,
                                         std::fabs(scaler.getAcceleration() - acceleration) / accelerationTolerance});
            if (row.motion == Motion::ConstantSpeed) {
                const double ratio = scaler.getVelocity() / velocity;
                slowest = std::min(slowest, ratio);
                fastest = std::max(fastest, ratio);
            }
            if (off > worst) {
                worst = off;
                std::ostringstream where;
                where << "reading " << reading << " (cycle " << cycle << ", spanning " << spanned
                      << "): position " << scaler.getPosition() << " for " << position << ", velocity "
                      << scaler.getVelocity() << " for " << velocity << ", acceleration " << scaler.getAcceleration()
                      << " for " << acceleration;
                worstAt = where.str();
            }
        }
        if (worst > 1.0) {
            ++failing;
            // The longest stretch of each window and span tells most.
            if (row.stretch == 40 && row.motion == Motion::ConstantSpeed) {
                failures << "\nwindow " << row.window << ", " << row.stretch << " readings of " << row.spanned
                         << " cycles, constant speed, delay " << row.delay << ": speed read / true " << slowest
                         << " to " << fastest << "; worst at " << worstAt;
            }
        }
    }
    EXPECT_EQ(failing, 0u) << failing << " of " << rows.size() << " rows off by more than 1 %" << failures.str();
}

// A reading of several cycles stands for each of them: the window takes the straight line from
// the last value to the new one, as much of it as fits; a shift of the coordinates moves the
// line's start with them.
TEST(MovingAverageFilter, AReadingOfSeveralCyclesFillsTheWindowAlongTheLineToIt)
{
    struct Row {
        std::uint32_t window;
        double shift;
        double value;
        std::uint32_t cycles;
        double expected;
    };
    // From a window standing at 0.
    for (const Row row : {Row{4, 0.0, 8.0, 0, 2.0}, Row{4, 0.0, 8.0, 1, 2.0}, Row{4, 0.0, 8.0, 2, 3.0},
                          Row{4, 0.0, 8.0, 4, 5.0}, Row{4, 0.0, 8.0, 8, 6.5}, Row{1, 0.0, 8.0, 5, 8.0},
                          Row{4, 4.0, 12.0, 2, 7.0}, Row{1025, 0.0, 1025.0, 1025, 513.0},
                          Row{1025, 0.0, 1025.0, 4000000000u, 1025.0 - 512.0 * 1025.0 / 4e9}}) {
        SCOPED_TRACE(::testing::Message() << "window " << row.window << ", shift " << row.shift << ", "
                                          << row.cycles << " cycles");
        MovingAverageFilter filter;
        filter.setFilterWindowSize(row.window);
        filter.filterPositionValue(0.0);
        filter.setRelativePosition(row.shift);
        EXPECT_NEAR(filter.filterPositionValue(row.value, row.cycles), row.expected, 1e-9);
    }
}

TEST(Scaler, MovingTheCoordinateSystemCausesNoVelocityJump)
{
    Scaler scaler;
    scaler.setFilterWindowSize(4);
    for (std::int32_t cycle = 1; cycle <= 10; ++cycle) {
        scaler.updateDriveFeedbackIncrements(cycle * 364);
        scaler.updateMovement(OneCycle, static_cast<std::uint32_t>(cycle));
    }
    const double velocity = scaler.getVelocity();
    const double position = scaler.getPosition();
    scaler.setAbsolutePositionInUserCoordinates(position + 1000.0);
    scaler.updateDriveFeedbackIncrements(11 * 364);
    scaler.updateMovement(OneCycle, 11);
    EXPECT_NEAR(scaler.getVelocity(), velocity, 1e-6);
    EXPECT_NEAR(scaler.getPosition(), position + 1000.0 + velocity * 0.001, 1e-6);
}

// A device that brakes and stands, seen through a filter and a dead-time compensation: the
// scaled position has settled only where it shows the device where it stands, in the update
// that says so and the one before (judged against the increments' own position), and it
// settles within the window and a cycle after the device stands, also when its count
// jitters by an increment.
TEST(Scaler, TheScaledFeedbackHasSettledOnlyWhereItShowsTheStandingDevice)
{
    struct Row {
        std::uint32_t window;
        double delay;
        std::uint32_t gearIn;
        std::uint32_t gearOut;
        bool jitter;
    };
    const Row rows[] = {{1, 0.0, 1, 1, false},  {2, 0.0, 4, 3, false},   {7, 0.0, 1, 1, true},
                        {1, 0.025, 1, 1, false}, {1, -0.025, 3, 1, true}, {4, 0.01, 3, 5, false},
                        {25, 0.1, 1, 1, true}};
    // Braking by a fifth of the step each update, then standing for 40 updates.
    std::vector<std::int32_t> steps;
    for (std::int32_t step = 5000; step > 0; step -= 1000) {
        steps.push_back(step);
    }
    steps.push_back(1);
    const std::size_t braking = steps.size();
    steps.resize(braking + 40, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "window " << row.window << ", delay " << row.delay << ", gear "
                                          << row.gearIn << "/" << row.gearOut << (row.jitter ? ", jitter" : ""));
        Scaler scaler;
        scaler.setFilterWindowSize(row.window);
        scaler.setDeadTimeCompensationDelay(row.delay);
        scaler.setGearFactor(row.gearIn, row.gearOut);
        const double unitsPerIncrement = 360.0 / 131072.0 * row.gearIn / row.gearOut;
        std::int32_t increments = 1000000;
        double lagBefore = 0.0;
        std::size_t settledAt = steps.size();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            increments += steps[i] + (row.jitter && i >= braking ? (i % 2 == 0 ? 1 : -1) : 0);
            scaler.updateDriveFeedbackIncrements(increments);
            scaler.updateMovement(OneCycle, static_cast<std::uint32_t>(i + 1));
            // In increments, from the increments' own position.
            const double lag = (scaler.getPosition() - increments * unitsPerIncrement) / unitsPerIncrement;
            if (scaler.hasFeedbackSettled()) {
                settledAt = std::min(settledAt, i);
                if (!row.jitter) {
                    EXPECT_LT(std::fabs(lag), 0.01) << "update " << i;
                    EXPECT_LT(std::fabs(lagBefore), 0.01) << "update " << i;
                } else if (row.delay == 0.0) {
                    EXPECT_LE(std::fabs(lag), 1.0) << "update " << i;
                }
            }
            lagBefore = lag;
        }
        if (row.window == 1 && row.delay == 0.0) {
            EXPECT_EQ(settledAt, 0U) << "the increments' own position: settled throughout";
        } else {
            // With jitter, the last braking increment and the first jitter's may add up to two.
            EXPECT_GE(settledAt, braking - 1);
            EXPECT_LE(settledAt, braking + row.window + (row.jitter ? 2 : 1));
        }
    }

    // A device that creeps by an increment an update never stands for the axis: its filter
    // and compensation keep showing it behind or ahead of where it is.
    for (const double delay : {0.0, 0.004, -0.019}) {
        SCOPED_TRACE(::testing::Message() << "creeping, window 5, delay " << delay);
        Scaler scaler;
        scaler.setFilterWindowSize(5);
        scaler.setDeadTimeCompensationDelay(delay);
        std::int32_t increments = 0;
        for (std::uint32_t i = 1; i <= 60; ++i) {
            increments += 1;
            scaler.updateDriveFeedbackIncrements(increments);
            scaler.updateMovement(OneCycle, i);
            EXPECT_FALSE(scaler.hasFeedbackSettled()) << "update " << i;
        }
    }
}

TEST(MovingAverageFilter, AveragesTheWindowAndKeepsItsOutputWhenTheWindowChanges)
{
    MovingAverageFilter filter;
    for (const double x : {3.0, -7.0, 11.5}) {
        EXPECT_EQ(filter.filterPositionValue(x), x) << "window 1 passes every value";
    }

    MovingAverageFilter four;
    four.setFilterWindowSize(4);
    EXPECT_EQ(four.filterPositionValue(0.0), 0.0);
    EXPECT_EQ(four.filterPositionValue(0.0), 0.0);
    EXPECT_EQ(four.filterPositionValue(4.0), 1.0);
    EXPECT_EQ(four.filterPositionValue(8.0), 3.0);
    EXPECT_EQ(four.getSum(), 12.0);

    four.setFilterWindowSize(2);
    EXPECT_EQ(four.getFilteredValue(), 3.0);
    EXPECT_EQ(four.getSum(), 6.0);
    EXPECT_EQ(four.filterPositionValue(5.0), 4.0);

    four.prepareForFirstValue();
    EXPECT_EQ(four.filterPositionValue(100.0), 100.0);
    four.setRelativePosition(10.0);
    EXPECT_EQ(four.filterPositionValue(110.0), 110.0);
}

TEST(MovingAverageFilter, WindowsOfOneTo1025AreAccepted)
{
    MovingAverageFilter filter;
    filter.setFilterWindowSize(1025);
    EXPECT_EQ(filter.getFilterWindowSize(), 1025u);
    EXPECT_EQ(failureOf([&] { filter.setFilterWindowSize(0); }), (Failure{-59, "Filter size is too small"}));
    EXPECT_EQ(failureOf([&] { filter.setFilterWindowSize(1026); }), (Failure{-59, "Filter size is too big"}));
    EXPECT_EQ(filter.getFilterWindowSize(), 1025u);
}

TEST(DeadTimeCompensator, ExtrapolatesAlongTheVelocityWithinATenthOfASecond)
{
    DeadTimeCompensator compensator;
    compensator.setDelayToCompensate(0.004);
    EXPECT_NEAR(compensator.compensatePosition(10.0, 100.0), 10.4, Tolerance);
    compensator.setDelayToCompensate(-0.004);
    EXPECT_NEAR(compensator.compensatePosition(10.0, 100.0), 9.6, Tolerance);

    EXPECT_NO_THROW(compensator.setDelayToCompensate(0.1));
    EXPECT_NO_THROW(compensator.setDelayToCompensate(-0.1));
    EXPECT_EQ(failureOf([&] { compensator.setDelayToCompensate(0.1000001); }),
              (Failure{-60, "Dead time compensation delay is to high"}));
    EXPECT_EQ(failureOf([&] { compensator.setDelayToCompensate(-0.1000001); }),
              (Failure{-60, "Dead time compensation delay is to low"}));
    EXPECT_EQ(failureOf([&] { compensator.setDelayToCompensate(NaN); }).code, -60) << "no number is refused too";
    EXPECT_EQ(compensator.getDelayToCompensate(), -0.1);
}

} // namespace
