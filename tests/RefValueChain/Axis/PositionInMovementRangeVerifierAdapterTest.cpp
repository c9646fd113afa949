/*
 * Drives a position range checker through GoogleTest cases, feeding it reference and feedback
 * records and reading back the position, overflow height, position changes and flags it reports. A
 * test usually sets a range first, then chooses with a cycle number which record the axis and the
 * drive see, then takes records and checks the result. The chosen record decides the modulo wrap,
 * and the other one is shifted by the same whole periods so that their distance is kept. The
 * verifier holds state between calls, so the order of calls within a test matters, and loops build
 * a fresh verifier wherever the cases must not influence one another.
 */
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/AxisException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisException;
using RefValueChain::MovementDirection;
using RefValueChain::MovementLimitType;
using RefValueChain::PositionInMovementRangeVerifierAdapter;
using RefValueChain::TargetPositionDescription;
using RefValueChain::Physics::MovementValues;
using SeenByAxis = RefValueChain::MovementValuesSeenByAxis;
using SeenByDrive = RefValueChain::MovementValuesSeenByDrive;

// Parts left out are 0, so a test names just the values it later checks.
MovementValues at(double position, double velocity = 0.0, double acceleration = 0.0, double torque = 0.0)
{
    return MovementValues(position, velocity, acceleration, torque);
}

// Runs the call and checks the axis exception it must throw.
void expectAxisException(const std::function<void()>& call, const char* text, unsigned code)
{
    // An exception of another type is not caught here and goes on to GoogleTest, which reports it
    // as a failure of the whole test.
    try {
        call();
        // This records a failure without ending the test, so a table of cases goes on to its next
        // entry.
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const AxisException& e) {
        // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(e.what(), text);
        EXPECT_EQ(static_cast<unsigned>(e.getResultCode()), code);
        EXPECT_EQ(e.getErrorSource(), Cds::MotionInterfaceErrorSource::UndefinedErrorSource);
    }
}

// Shared start for the modulo tests: a period of 360 with the reference seen on both sides.
// GoogleTest builds a new fixture for each test, so no position or overflow carries over from one
// test to the next.
class ModuloVerifier : public ::testing::Test {
protected:
    void SetUp() override
    {
        verifier.setMovementRangeWithModuloPeriod(360.0);
        // The last argument is the cycle number. Cycle 1 is therefore the cycle of the switch, and
        // tests that select another record later pass 2 and 3 to make those calls belong to later
        // cycles.
        verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 1);
    }

    PositionInMovementRangeVerifierAdapter verifier;
};

TEST(PositionInMovementRangeVerifierAdapter, FreshVerifierIsLinearWithStoredLimits)
{
    PositionInMovementRangeVerifierAdapter verifier;
    // The stored limits 0 and 360 have no effect in this type: 1e9 lies far beyond them and is
    // still accepted by both queries below.
    EXPECT_EQ(verifier.getLimitType(), MovementLimitType::LinearWithoutLimits);
    EXPECT_EQ(verifier.getNegativeDirectionLimit(), 0.0);
    EXPECT_EQ(verifier.getPositiveDirectionLimit(), 360.0);
    EXPECT_EQ(verifier.getModuloPeriod(), 360.0);
    // A linear axis gets true whatever the position; the stored period is not consulted.
    EXPECT_TRUE(verifier.isAxisLinearOrPositionInsideModuloRange(1e9));
    EXPECT_FALSE(verifier.isTargetPositionOutsideLimits(1e9));
}

TEST(PositionInMovementRangeVerifierAdapter, RefusedRangesChangeNothing)
{
    PositionInMovementRangeVerifierAdapter verifier;
    // A valid range with limits unlike the defaults, so that a refused call which reset or half
    // wrote the settings would show up in the checks of the loop.
    verifier.setMovementRangeLinearWithLimits(-100.0, 100.0);

    // NaN compares false with everything, so a check that merely asks whether lower >= upper would
    // let it pass. The cases demand that it is refused both as a limit and as a period.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // The calls capture the verifier by reference, so all cases run against the same object
        // and it must still hold -100 to 100 after every one of them.
        std::function<void()> call;
        const char* text;
        unsigned code;
    };
    // Equal limits are refused just like reversed ones, because the range would be empty. A modulo
    // range has to start at 0, which is why 5 to 360 is invalid although it increases. The value 3
    // matches no limit type the setter resolves.
    const Case cases[] = {
        {[&] { verifier.setMovementRange(MovementLimitType::LinearWithLimits, 10.0, 10.0); }, "Limits aren't increasing!", 23},
        {[&] { verifier.setMovementRangeLinearWithLimits(20.0, 10.0); }, "Limits aren't increasing!", 23},
        {[&] { verifier.setMovementRangeLinearWithLimits(nan, 10.0); }, "Limits aren't increasing!", 23},
        {[&] { verifier.setMovementRangeWithModuloPeriod(0.0); }, "Range is invalid!", 51},
        {[&] { verifier.setMovementRangeWithModuloPeriod(-360.0); }, "Range is invalid!", 51},
        {[&] { verifier.setMovementRangeWithModuloPeriod(nan); }, "Range is invalid!", 51},
        {[&] { verifier.setMovementRangeWithModuloPeriod(inf); }, "Range is invalid!", 51},
        {[&] { verifier.setMovementRange(MovementLimitType::Modulo, 5.0, 360.0); }, "Range is invalid!", 51},
        {[&] { verifier.setMovementRange(static_cast<MovementLimitType::Type>(3), 0.0, 1.0); },
         "Could not resolve limit type in setMovementRange", 3},
    };
    for (const Case& c : cases) {
        // The exception alone is not enough: the type and both limits are read again after each
        // refusal.
        expectAxisException(c.call, c.text, c.code);
        EXPECT_EQ(verifier.getLimitType(), MovementLimitType::LinearWithLimits);
        EXPECT_EQ(verifier.getNegativeDirectionLimit(), -100.0);
        EXPECT_EQ(verifier.getPositiveDirectionLimit(), 100.0);
    }

    // Type 0 keeps the limits; type 2 with a start of 0 is a modulo period.
    verifier.setMovementRange(MovementLimitType::LinearWithoutLimits, 1.0, 2.0);
    EXPECT_EQ(verifier.getLimitType(), MovementLimitType::LinearWithoutLimits);
    // The 1 and 2 passed with this type are dropped; 100 is still the upper limit set at the start
    // of the test.
    EXPECT_EQ(verifier.getPositiveDirectionLimit(), 100.0);
    verifier.setMovementRange(MovementLimitType::Modulo, 0.0, 720.0);
    EXPECT_EQ(verifier.getLimitType(), MovementLimitType::Modulo);
    // The period takes the place of the old limits: the lower one goes from -100 to 0.
    EXPECT_EQ(verifier.getNegativeDirectionLimit(), 0.0);
    EXPECT_EQ(verifier.getModuloPeriod(), 720.0);
}

TEST(PositionInMovementRangeVerifierAdapter, RangeQueriesByLimitType)
{
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.setMovementRangeLinearWithLimits(-100.0, 100.0);
    // For a target the range is half open: the upper limit 100 already counts as outside, while
    // the lower limit -100 still counts as inside.
    EXPECT_TRUE(verifier.isTargetPositionOutsideLimits(100.0));
    EXPECT_FALSE(verifier.isTargetPositionOutsideLimits(-100.0));
    EXPECT_FALSE(verifier.isTargetPositionOutsideLimits(99.5));
    EXPECT_TRUE(verifier.isTargetPositionOutsideLimits(-100.5));
    EXPECT_TRUE(verifier.isAxisLinearOrPositionInsideModuloRange(500.0));

    verifier.setMovementRangeWithModuloPeriod(360.0);
    // With a modulo range a target has no limits, as 1000 can be reached by turning on. Whether a
    // position lies in [0, 360) is answered by the other query, again without the upper end.
    EXPECT_FALSE(verifier.isTargetPositionOutsideLimits(1000.0));
    EXPECT_TRUE(verifier.isAxisLinearOrPositionInsideModuloRange(0.0));
    EXPECT_TRUE(verifier.isAxisLinearOrPositionInsideModuloRange(359.9));
    EXPECT_FALSE(verifier.isAxisLinearOrPositionInsideModuloRange(360.0));
    EXPECT_FALSE(verifier.isAxisLinearOrPositionInsideModuloRange(-0.1));
}

TEST_F(ModuloVerifier, ReferenceTakeWrapsBothPositionsWhenTheAxisReportsTheReference)
{
    // The feedback is taken first so that a known value, 0, is there to be shifted when the
    // reference wraps.
    verifier.checkAndTakeNewFeedbackMovementValues(at(0.0));
    // 725 holds two whole periods, so the wrap adds -720 and leaves 5. The overflow height is this
    // signed shift, not the number of periods; the velocity stays 3.
    verifier.checkAndTakeNewRefMovementValues(at(725.0, 3.0));

    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 5.0);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().velocity, 3.0);
    EXPECT_EQ(verifier.getModuloOverflowHeight(), -720.0);
    EXPECT_TRUE(verifier.hasModuloOverflowOccured());
    // The feedback moved by the same jump.
    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, 2);
    // The feedback may leave the range: 0 - 720 = -720. Wrapping it separately would destroy the
    // distance between reference and feedback.
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, -720.0);

    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 3);
    verifier.resetSetposMarker();
    verifier.checkAndTakeNewRefMovementValues(at(-0.5));
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 359.5);
    // -0.5 + 360 = 359.5. The height expected is that of this wrap alone, not a sum with the -720
    // of the one before.
    EXPECT_EQ(verifier.getModuloOverflowHeight(), 360.0);

    // Closer to 0 than the spacing of doubles at 360: 0 itself, no jump to 360 (which 360
    // less 1e-15 would round to, outside the range).
    verifier.resetSetposMarker();
    verifier.checkAndTakeNewRefMovementValues(at(-1e-15));
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 0.0);
    EXPECT_FALSE(verifier.hasModuloOverflowOccured());
    EXPECT_EQ(verifier.getModuloOverflowHeight(), 0.0);
}

// The quotient and the sum of the wrap round: positions a rounding off a whole number of
// periods once landed a rounding below 0 or on the period's end. Each now lies in [0, P),
// within a few roundings of the position less its whole periods, counted round the period
// (0 is as near to a value just below P as that value itself); so does the equivalent
// position of one a rounding below 0.
TEST(PositionInMovementRangeVerifierAdapter, WrapsEveryPositionIntoTheRangeWhereTheWrapsRoundingWouldLeaveIt)
{
    struct Case {
        double period;
        double position;
        double wrapped; // exactly, rounded once
    };
    // The period 0.1 has no exact binary form, so a position close to a multiple of it is where
    // the rounding of quotient and sum decides on which side of the range's ends the result falls.
    const Case cases[] = {
        {0.1, 1.7, 0.09999999999999987},                  // once -2.2e-16
        {0.1, -0.9000000000000001, 0.09999999999999992},  // once -1.1e-16
        {0.1, -0.20000000000000004, 0.09999999999999998}, // once 0.1
        {0.1, 3.9, 0.0999999999999997},                   // once -4.4e-16
    };
    for (const Case& c : cases) {
        // A new verifier per case keeps the wrap of one position from influencing the next.
        PositionInMovementRangeVerifierAdapter verifier;
        verifier.setMovementRangeWithModuloPeriod(c.period);
        verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 1);
        verifier.checkAndTakeNewRefMovementValues(at(c.position));
        const double wrapped = verifier.getVerifiedMovementValuesForAxis().position;
        EXPECT_GE(wrapped, 0.0) << c.position;
        EXPECT_LT(wrapped, c.period) << c.position;
        const double apart = std::fabs(wrapped - c.wrapped);
        // The distance is measured both ways round the period. For 1.7 a result of 0 is about 0.1
        // away from the expected value directly, but about 1.3e-16 away across the end of the
        // range, well inside the tolerance of about 1.5e-15. The tolerance grows with the position
        // because its own rounding does.
        EXPECT_LE(std::min(apart, c.period - apart), 4.0 * std::numeric_limits<double>::epsilon() * std::fabs(c.position))
            << c.position;
    }
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.setMovementRangeWithModuloPeriod(360.0);
    // -1e-15 + 360 would round to 360, which is outside the range, so 0 is expected from both
    // conversions.
    EXPECT_EQ(verifier.getEquivalentPositionInModuloRange(-1e-15), 0.0);
    EXPECT_EQ(verifier.convertLinearPositionToCurrentLimitType(-1e-15), 0.0);
}

TEST_F(ModuloVerifier, FeedbackTakeWrapsWhenTheAxisReportsFeedback)
{
    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, 2);
    verifier.checkAndTakeNewRefMovementValues(at(725.0));
    // The reference stays at 725 for now, because it is not the record the axis reports and so
    // does not start a wrap.
    EXPECT_FALSE(verifier.hasModuloOverflowOccured());

    verifier.checkAndTakeNewFeedbackMovementValues(at(730.0));
    // 730 - 720 = 10. The reference taken earlier is corrected in the same step, 725 - 720 = 5,
    // and keeps its distance of 5 behind the feedback.
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 10.0);
    EXPECT_EQ(verifier.getModuloOverflowHeight(), -720.0);
    // The reference moved by the same jump: their difference stays.
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 3);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 5.0);
}

TEST(PositionInMovementRangeVerifierAdapter, ChangingToModuloWrapsThePresentRecords)
{
    // No seen mode is set here: a fresh verifier reports the feedback, so the 725 taken below
    // decides the shift.
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.checkAndTakeNewRefMovementValues(at(700.0));
    verifier.checkAndTakeNewFeedbackMovementValues(at(725.0));

    // Setting the period corrects records already taken: 725 needs -720, and the reference goes
    // with it from 700 to -20.
    verifier.setMovementRangeWithModuloPeriod(360.0);

    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 5.0);
    // The correction must not count as movement, so both changes read 0 after it.
    EXPECT_EQ(verifier.getPositionChangeSeenByAxis(), 0.0);
    EXPECT_EQ(verifier.getPositionChangeSeenByDrive(), 0.0);
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 1);
    // Selecting the reference does not wrap it; it stands at -20, outside the range, until
    // something else moves it.
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, -20.0);
}

TEST(PositionInMovementRangeVerifierAdapter, InitialValuesLeaveNoChangeAndNoOverflow)
{
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.setMovementRangeWithModuloPeriod(360.0);
    // Switched to the reference in cycle 1; cycle 2 is a plain one.
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 1);
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 2);

    // 725 is brought into the range as a take would do it, but as a new starting point: the two
    // periods removed are not reported as an overflow, and neither side sees a position change.
    verifier.setInitialMovementValues(at(725.0, 2.0));

    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 5.0);
    EXPECT_FALSE(verifier.hasModuloOverflowOccured());
    EXPECT_EQ(verifier.getModuloOverflowHeight(), 0.0);
    EXPECT_EQ(verifier.getPositionChangeSeenByAxis(), 0.0);
    EXPECT_EQ(verifier.getPositionChangeSeenByDrive(), 0.0);
}

TEST_F(ModuloVerifier, ModuloTargetsByDirection)
{
    // The target is a place within the period, while the current position may lie periods away
    // from the range. The expected value is the absolute position to drive to and may lie outside
    // the range as well.
    struct Case {
        double current;
        double target;
        MovementDirection::Type direction;
        double expected;
    };
    // From 10 to 350 the negative way is -20, giving -10. From 370, which stands at 10 in its
    // period, 5 is already passed, so the positive way ends at 725. At exactly half a period the
    // shortest way runs against the plain difference: 0 to 180 gives -180, and 180 to 0 gives 360.
    // A target already reached causes no extra turn.
    const Case cases[] = {
        {10.0, 350.0, MovementDirection::Positive, 350.0},
        {10.0, 350.0, MovementDirection::Negative, -10.0},
        {10.0, 350.0, MovementDirection::ShortestWay, -10.0},
        {0.0, 180.0, MovementDirection::ShortestWay, -180.0},
        {180.0, 0.0, MovementDirection::ShortestWay, 360.0},
        {370.0, 5.0, MovementDirection::Positive, 725.0},
        {370.0, 20.0, MovementDirection::Negative, 20.0},
        {-10.0, 10.0, MovementDirection::Positive, 10.0},
        {350.0, 10.0, MovementDirection::ShortestWay, 370.0},
        {10.0, 10.0, MovementDirection::Negative, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("current " + std::to_string(c.current) + " target " + std::to_string(c.target) +
                     " direction " + std::to_string(c.direction));
        // The description starts as relative, so the check after the call shows that it was turned
        // into an absolute one.
        TargetPositionDescription target(true, c.target);
        verifier.determinePositioningInformationForModuloWithDirection(target, c.direction, c.current);
        EXPECT_FALSE(target.relative);
        // DOUBLE_EQ accepts four units in the last place, which leaves room for the rounding of
        // the period arithmetic.
        EXPECT_DOUBLE_EQ(target.targetPosition, c.expected);
    }

    TargetPositionDescription target(true, 350.0);
    expectAxisException(
        [&] {
            verifier.determinePositioningInformationForModuloWithDirection(
                target, static_cast<MovementDirection::Type>(3), 10.0);
        },
        "Direction not supported!", 70);
    // The refused direction must leave the description as it was, still relative and at 350, so a
    // caller that catches the exception does not hold a half converted target.
    EXPECT_TRUE(target.relative);
    EXPECT_EQ(target.targetPosition, 350.0);
}

TEST_F(ModuloVerifier, ModuloConversions)
{
    EXPECT_EQ(verifier.getEquivalentPositionInModuloRange(-30.0), 330.0);
    EXPECT_EQ(verifier.getEquivalentPositionInModuloRange(725.0), 5.0);
    EXPECT_EQ(verifier.convertLinearPositionToCurrentLimitType(-30.0), 330.0);

    // A set-position shift is reduced so that the reported position stays in the range.
    verifier.checkAndTakeNewRefMovementValues(at(350.0));
    // 350 + 20 = 370 would leave the range, so the shift becomes 20 - 360 = -340 and lands on 10.
    // The next two stay as they are, since 330 and 355 lie in the range. The query moves nothing:
    // all three count from 350.
    EXPECT_EQ(verifier.getEquivalentSetposIntoModuloRange(20.0), -340.0);
    EXPECT_EQ(verifier.getEquivalentSetposIntoModuloRange(-20.0), -20.0);
    EXPECT_EQ(verifier.getEquivalentSetposIntoModuloRange(5.0), 5.0);
    verifier.checkAndTakeNewRefMovementValues(at(10.0));
    // From 10 the same -20 would land on -10, so a period is added: 340 lands on 350.
    EXPECT_EQ(verifier.getEquivalentSetposIntoModuloRange(-20.0), 340.0);

    // Without a modulo range both conversions hand the value back unchanged.
    PositionInMovementRangeVerifierAdapter linear;
    EXPECT_EQ(linear.convertLinearPositionToCurrentLimitType(-30.0), -30.0);
    EXPECT_EQ(linear.getEquivalentSetposIntoModuloRange(1000.0), 1000.0);
}

TEST_F(ModuloVerifier, ShortestWaySetPositionMovesWholePeriods)
{
    verifier.checkAndTakeNewRefMovementValues(at(100.0));

    verifier.applyOptionalSetPosForShortestWay(100.0); // under half a period: nothing
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 100.0);

    // 400 / 360 is nearest to one period, so the position moves by 360 and not by 400.
    verifier.applyOptionalSetPosForShortestWay(400.0);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 460.0);
    EXPECT_EQ(verifier.getModuloOverflowHeight(), 360.0);

    // -200 is more than half a period, so one period is taken back. The height is a running sum
    // here: 360 - 360 = 0.
    verifier.applyOptionalSetPosForShortestWay(-200.0);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 100.0);
    EXPECT_EQ(verifier.getModuloOverflowHeight(), 0.0);

    // A count of periods beyond any integer stays exact arithmetic; a non-finite shift is
    // ignored instead of corrupting the position.
    verifier.applyOptionalSetPosForShortestWay(3.6e12);
    // 3.6e12 is 1e10 periods of 360, more than a 32-bit integer can count.
    EXPECT_EQ(verifier.getModuloOverflowHeight(), 3.6e12);
    verifier.resetSetposMarker();
    // Returns to 100 with a height of 0, so that any effect of the infinite or NaN shift would be
    // visible.
    verifier.checkAndTakeNewRefMovementValues(at(100.0));
    verifier.applyOptionalSetPosForShortestWay(std::numeric_limits<double>::infinity());
    verifier.applyOptionalSetPosForShortestWay(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 100.0);
    EXPECT_EQ(verifier.getModuloOverflowHeight(), 0.0);

    // These two calls count in whole periods and may leave the range: 100 + 720 = 820, then 820 -
    // 1080 = -260. The height adds up to 720 - 1080 = -360.
    verifier.movePositionAboveModuloRange(2);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 820.0);
    verifier.movePositionBelowModuloRange(3);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, -260.0);
    EXPECT_EQ(verifier.getModuloOverflowHeight(), -360.0);
}

// A setting lands the reported position in [0, M) as the device lands it: the device is given
// the same shift and no wrap follows. Were the shift to land on M (a setting to 0), the wrap
// would take the axis back a period that the device was not given, and the next take would
// count that period as movement.
TEST(PositionInMovementRangeVerifierAdapter, ASettingLandsInTheRangeWhereTheDeviceLandsWithoutAWrap)
{
    // Two pi cannot be held exactly in a double, unlike the periods 360 and 1, so sums with it
    // round differently.
    const double twoPi = 2.0 * std::acos(-1.0);
    for (const double period : {360.0, 1.0, twoPi}) {
        // The largest double in the range; one step further is the period itself, which no longer
        // belongs to it.
        const double below = std::nextafter(period, 0.0);
        const double tiny = std::numeric_limits<double>::denorm_min();
        const double froms[] = {15.0 / 360.0 * period, 0.25 * period, 0.5 * period, 200.5 / 360.0 * period, below};
        for (const double from : froms) {
            // Absolute settings, made as the axis makes them: the shift is the target less the
            // reported position. The targets: 0, a few ulp above it, just below M, ordinary.
            const double targets[] = {0.0, tiny, 4 * tiny, 1e-300, std::nextafter(0.0, 1.0) * 1e10, 1e-15 * period,
                                      below, std::nextafter(below, 0.0), 0.1 * period, 0.75 * period, from};
            for (const SeenByAxis::Type seen : {SeenByAxis::FeedbackValues, SeenByAxis::ReferenceValues,
                                                 SeenByAxis::FeedbackPositionReferenceVelocity}) {
                for (const double target : targets) {
                    SCOPED_TRACE(::testing::Message() << "period " << period << ", seen mode " << seen << ", from "
                                                      << from << " to " << target);
                    PositionInMovementRangeVerifierAdapter verifier;
                    verifier.setMovementRangeWithModuloPeriod(period);
                    verifier.setWhatMovementIsSeen(seen, SeenByDrive::FeedbackValues, 1);
                    // Initial values fill both records, so the axis starts at the same position in
                    // all three seen modes.
                    verifier.setInitialMovementValues(at(from));

                    // The order matters: the shift is reduced first, against the position reported
                    // now, and the reduced value is then applied.
                    const double shift = verifier.getEquivalentSetposIntoModuloRange(target - from);
                    verifier.setRelativePosition(shift);

                    // The value set itself where the distance to it is a double, else as close
                    // as the distance's rounding allows.
                    const double reported = verifier.getVerifiedMovementValuesForAxis().position;
                    if (target == 0.0 || target == from) {
                        EXPECT_EQ(reported, target);
                    } else {
                        // For a tiny target the difference rounds. From 180 to 1e-300 it is
                        // exactly -180, and the axis lands on 0 instead of the target. One spacing
                        // of doubles at the period, about 5.7e-14 for 360, covers this.
                        EXPECT_NEAR(reported, target, std::nextafter(period, 2.0 * period) - period);
                    }
                    EXPECT_GE(reported, 0.0);
                    EXPECT_LT(reported, period);
                    // The comparison is exact on purpose: a whole period added or removed after
                    // the shift would show up here, as would a sum rounded in another way.
                    EXPECT_EQ(reported, from + shift) << "the device given the shift would stand elsewhere";
                    EXPECT_FALSE(verifier.hasModuloOverflowOccured());
                    EXPECT_EQ(verifier.getModuloOverflowHeight(), 0.0);
                }
            }
        }
    }
}

// Relative settings, to 0 and across it by a few ulp, and across whole periods.
TEST(PositionInMovementRangeVerifierAdapter, ARelativeSettingLandsOnTheEquivalentOfItsSumInTheRange)
{
    const double twoPi = 2.0 * std::acos(-1.0);
    for (const double period : {360.0, 1.0, twoPi}) {
        // Spacing of doubles just above the period, used both to step across the ends of the range
        // and as the unit of the tolerance.
        const double ulp = std::nextafter(period, 2.0 * period) - period;
        for (const double from : {15.0 / 360.0 * period, 0.5 * period, std::nextafter(period, 0.0)}) {
            // The first shifts land on 0, on the period, or a rounding to either side of them,
            // where adding a period could round to the period itself. The later ones cross whole
            // periods: from 180 by 2.5 * 360 = 900 the sum is 1080, three full periods, so the
            // result is 0.
            const double shifts[] = {-from,           period - from,      -from - ulp / 2, -from + ulp / 4,
                                     -from - 3 * ulp, period - from - ulp, -period,        period,
                                     0.3 * period,    -0.7 * period,      2.5 * period,    -1e-20};
            for (const double shift : shifts) {
                SCOPED_TRACE(::testing::Message() << "period " << period << ", from " << from << " by " << shift);
                PositionInMovementRangeVerifierAdapter verifier;
                verifier.setMovementRangeWithModuloPeriod(period);
                verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, 1);
                verifier.setInitialMovementValues(at(from));

                const double reduced = verifier.getEquivalentSetposIntoModuloRange(shift);
                verifier.setRelativePosition(reduced);

                const double reported = verifier.getVerifiedMovementValuesForAxis().position;
                EXPECT_GE(reported, 0.0);
                EXPECT_LT(reported, period);
                EXPECT_EQ(reported, from + reduced);
                // The same place on the circle as from + shift, to the roundings of the sum.
                const double apart = std::fabs(std::remainder(reported - (from + shift), period));
                // std::remainder measures to the nearest multiple of the period, so 0 and a value
                // just below the period count as neighbours, not as a period apart.
                EXPECT_LE(apart, 4 * ulp);
                EXPECT_FALSE(verifier.hasModuloOverflowOccured());
            }
        }
    }
}

TEST(PositionInMovementRangeVerifierAdapter, LeavingTheLimitsIsFlaggedOnlyWhileMovingAway)
{
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.setMovementRangeLinearWithLimits(-100.0, 100.0);
    struct Step {
        double position;
        bool left;
    };
    // The flag needs both: a position beyond a limit and a step further out. 102 follows 101 and
    // is flagged, while 101.5 after 102 is still outside but on its way back. The last entry
    // repeats -100.5: standing still outside is not flagged either.
    const Step steps[] = {{90.0, false},  {101.0, true},  {102.0, true},   {101.5, false}, {100.0, false},
                          {-100.0, false}, {-101.0, true}, {-100.5, false}, {-100.5, false}};
    for (const Step& step : steps) {
        // One verifier serves all the steps, because each result depends on the position before
        // it; reordering the table changes what is expected.
        verifier.checkAndTakeNewRefMovementValues(at(step.position));
        EXPECT_EQ(verifier.hasPositionLeftMovementRange(), step.left) << "reference " << step.position;
    }

    // A second verifier shows that a feedback take can raise the flag as well, with no reference
    // taken before.
    PositionInMovementRangeVerifierAdapter feedback;
    feedback.setMovementRangeLinearWithLimits(-100.0, 100.0);
    feedback.checkAndTakeNewFeedbackMovementValues(at(101.0));
    EXPECT_TRUE(feedback.hasPositionLeftMovementRange());
    // Every take clears the flag first.
    feedback.checkAndTakeNewRefMovementValues(at(0.0));
    EXPECT_FALSE(feedback.hasPositionLeftMovementRange());
}

TEST(PositionInMovementRangeVerifierAdapter, SwitchToReferenceCountsFromThePreviousFeedback)
{
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, 1);
    verifier.checkAndTakeNewFeedbackMovementValues(at(10.0));
    verifier.checkAndTakeNewRefMovementValues(at(8.0));

    // The switch happens before the records of cycle 2 are taken. The axis has last reported the
    // feedback 10, so its next change must start there to join up without a gap or a double count.
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 2);
    verifier.checkAndTakeNewFeedbackMovementValues(at(12.0));
    verifier.checkAndTakeNewRefMovementValues(at(15.0));
    EXPECT_EQ(verifier.getPositionChangeSeenByAxis(), 5.0); // 15 - 10, not 15 - 8
    // The drive does not count across the switch: it compares the reference with its own
    // predecessor, 15 - 8 = 7.
    EXPECT_EQ(verifier.getPositionChangeSeenByDrive(), 7.0);

    // The switch lasts for its cycle only.
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 2);
    // Repeating the call with the same cycle number must not end the switch, so the change is
    // still 5.
    EXPECT_EQ(verifier.getPositionChangeSeenByAxis(), 5.0);
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 3);
    verifier.checkAndTakeNewRefMovementValues(at(16.0));
    // In cycle 3 the change is counted within the reference again: 16 - 15 = 1.
    EXPECT_EQ(verifier.getPositionChangeSeenByAxis(), 1.0);

    // And back to the feedback: from the previous reference to the new feedback.
    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackPositionAndVelocity, SeenByDrive::FeedbackValues, 4);
    verifier.checkAndTakeNewRefMovementValues(at(17.0));
    verifier.checkAndTakeNewFeedbackMovementValues(at(14.0));
    EXPECT_EQ(verifier.getPositionChangeSeenByAxis(), -2.0); // 14 - 16
    // The drive again stays within one record, the feedback: 14 - 12 = 2.
    EXPECT_EQ(verifier.getPositionChangeSeenByDrive(), 2.0);
}

TEST(PositionInMovementRangeVerifierAdapter, ReportedRecordBySeenMode)
{
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackPositionReferenceVelocity, SeenByDrive::FeedbackValues, 1);
    // All eight parts differ, so each check below tells from which record a value was copied.
    verifier.checkAndTakeNewFeedbackMovementValues(at(10.0, 1.0, 2.0, 3.0));
    verifier.checkAndTakeNewRefMovementValues(at(20.0, 4.0, 5.0, 6.0));

    const MovementValues& mixed = verifier.getVerifiedMovementValuesForAxis();
    // In this mode the position alone comes from the feedback; velocity, acceleration and torque
    // come from the reference.
    EXPECT_EQ(mixed.position, 10.0);
    EXPECT_EQ(mixed.velocity, 4.0);
    EXPECT_EQ(mixed.acceleration, 5.0);
    EXPECT_EQ(mixed.torque, 6.0);

    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackPositionAndVelocity, SeenByDrive::FeedbackValues, 1);
    verifier.checkAndTakeNewRefMovementValues(at(20.0, 4.0, 5.0, 6.0));
    // Now the velocity comes from the feedback too, while the acceleration is still that of the
    // reference.
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().velocity, 1.0);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().acceleration, 5.0);

    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, 1);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().velocity, 1.0);
    // With FeedbackValues the whole record is the feedback, down to the torque 3 of the first
    // take; no new take is needed after the change of mode.
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().torque, 3.0);
}

TEST(PositionInMovementRangeVerifierAdapter, RelativePositionShiftsWithoutCountingAChange)
{
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 1);
    // A second cycle gets past the switch, so that the change checked below is the plain
    // difference within the reference, 15 - 12.
    verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 2);
    verifier.checkAndTakeNewFeedbackMovementValues(at(10.0));
    verifier.checkAndTakeNewRefMovementValues(at(12.0));
    verifier.checkAndTakeNewFeedbackMovementValues(at(11.0));
    verifier.checkAndTakeNewRefMovementValues(at(15.0));

    // Current and previous positions have to shift together. If just the current one moved, the
    // change would read 103 instead of 3.
    verifier.setRelativePosition(100.0);

    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 115.0);
    EXPECT_EQ(verifier.getPositionChangeSeenByAxis(), 3.0);
    // Two cycles again, to leave the switch behind: the feedback was shifted as well, 11 + 100 =
    // 111, and its own change is still 11 - 10 = 1.
    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, 3);
    verifier.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, 4);
    EXPECT_EQ(verifier.getVerifiedMovementValuesForAxis().position, 111.0);
    EXPECT_EQ(verifier.getPositionChangeSeenByAxis(), 1.0);
}


// A subnormal period has no precision left to wrap with; a normal one, however small,
// wraps any finite position into its range, however many periods away.
TEST(PositionInMovementRangeVerifierAdapter, AnyFinitePositionWrapsIntoEvenTheSmallestPeriod)
{
    PositionInMovementRangeVerifierAdapter refusing;
    // denorm_min is greater than 0, so a test for a positive period alone would accept it.
    expectAxisException([&] { refusing.setMovementRangeWithModuloPeriod(std::numeric_limits<double>::denorm_min()); },
                        "Range is invalid!", 51);
    EXPECT_EQ(refusing.getLimitType(), MovementLimitType::LinearWithoutLimits);

    // numeric_limits::min is the smallest normal positive double, the lower end of what is
    // accepted as a period.
    for (const double period : {1e-300, std::numeric_limits<double>::min(), 360.0}) {
        SCOPED_TRACE(period);
        PositionInMovementRangeVerifierAdapter verifier;
        verifier.setWhatMovementIsSeen(SeenByAxis::ReferenceValues, SeenByDrive::ReferenceValues, 1);
        // Taken while the axis is still linear, so the change to modulo also has to wrap a
        // position that lies an enormous number of periods away.
        verifier.checkAndTakeNewRefMovementValues(MovementValues(-222.0, 0.0, 0.0));
        verifier.setMovementRangeWithModuloPeriod(period);
        // The number of periods can exceed the range of a double: -1e300 / 1e-300 overflows to
        // minus infinity. A wrap that multiplies such a quotient back would give an infinity or
        // NaN, which the isfinite check catches.
        for (const double position : {-222.0, 1e15, -1e300}) {
            verifier.resetSetposMarker();
            verifier.checkAndTakeNewRefMovementValues(MovementValues(position, 0.0, 0.0));
            const double wrapped = verifier.getVerifiedMovementValuesForAxis().position;
            EXPECT_TRUE(std::isfinite(wrapped)) << position;
            EXPECT_GE(wrapped, 0.0) << position;
            EXPECT_LE(wrapped, period) << position;
        }
    }
}

} // namespace
