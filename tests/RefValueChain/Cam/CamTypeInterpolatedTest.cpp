/*
 * Exercises the table-driven cams: linear with equal spacing, linear and fifth-order with x
 * values, and cubic. A test builds a parameter record from a point table, the shared settings and
 * an interpolation parameter, hands it to a cam with setParameters and then asks for slave values
 * at chosen master positions. The cubic cam additionally needs prepare between those two steps.
 * Refusals are checked by exception type and mostly by exact message, and records with several
 * faults at once pin down the order in which the checks run. Bad x values surface only during
 * evaluation, not when the record is set.
 */
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmInterpolated.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using Physics::MovementValues;

constexpr double Tolerance = 1e-9;

// Settings that the records take besides their table and interpolation parameter. One instance
// serves several records within a test.
struct Common {
    BasicCamParameters cam;
    MotionStartModes startModes;
    MotionAlgorithmMovementParameters movement;

    // Returns the settings so that the count can be set inside a record's constructor call. The
    // next call overwrites the same count, so the tests hand a record to its cam before they build
    // another with a different count.
    BasicCamParameters& points(std::uint32_t count)
    {
        cam.numberOfCamPoints = count;
        return cam;
    }
};

// With the default velocity of 0 the slave's velocity says nothing about the slope, so tests that
// look at derivatives pass a velocity.
MovementValues masterAt(double position, double velocity = 0.0, double acceleration = 0.0)
{
    return MovementValues(position, velocity, acceleration);
}

// Passes only if the call throws Exception, or a type derived from it, with exactly this message.
// FAIL leaves the function when nothing is thrown; an exception of another type is not caught here
// and fails the test in the framework.
template <typename Exception>
void expectRefusal(const std::function<void()>& call, const char* message)
{
    try {
        call();
        FAIL() << "accepted, expected " << message;
    } catch (const Exception& e) {
        EXPECT_STREQ(message, e.what());
    }
}

// --- linear, equidistant ------------------------------------------------------------------

TEST(CamTypeInterpolatedLinearTest, ThreeEntriesOverZeroToTen)
{
    Common c;
    // Three entries over 0 to 10 lie 5 apart, so the slopes are 10/5 = 2 and (4 - 10)/5 = -1.2.
    const double table[] = {0.0, 10.0, 4.0};
    const CamInParametersInterpolatedLinear record(c.points(3), table, c.startModes, c.movement,
                                                   InterpolationParameter(0.0, 10.0, InterpolationParameter::LinearEquidistant));
    CamTypeAlgorithmInterpolatedLinear cam;
    cam.setParameters(&record);

    // 10 lies in segment 1, whose slope is -6/5.
    const MovementValues atEnd = cam.calculateSlaveValuesForMasterValues(masterAt(10.0, 2.0));
    EXPECT_NEAR(4.0, atEnd.position, Tolerance);
    EXPECT_NEAR(-1.2 * 2.0, atEnd.velocity, Tolerance);
    // Past the range the slave holds the last table value and stands still, although the master
    // still moves at 2.
    const MovementValues beyond = cam.calculateSlaveValuesForMasterValues(masterAt(10.5, 2.0));
    EXPECT_DOUBLE_EQ(4.0, beyond.position);
    EXPECT_DOUBLE_EQ(0.0, beyond.velocity);
    // 2.5 is halfway through the first segment: 2 * 2.5 = 5.
    EXPECT_NEAR(5.0, cam.calculateSlaveValuesForMasterValues(masterAt(2.5)).position, Tolerance);
    EXPECT_NEAR(2.0, cam.getStartPoint().slope, Tolerance);
    EXPECT_NEAR(-1.2, cam.getEndPoint().slope, Tolerance);
    EXPECT_THROW(cam.calculateAndReturnProfileExtremaValues(1.0, 0.0), RefPosGeneratorException);
}

TEST(CamTypeInterpolatedLinearTest, RefusalsInOrder)
{
    Common c;
    const double table[] = {0.0, 1.0, 2.0};
    CamTypeAlgorithmInterpolatedLinear cam;
    // Wrong in both range and mode. Together with a missing table and too few points, the first
    // record offers a reason to every check; each following record removes one reason, so the
    // messages reveal the order table, count, range, mode.
    const InterpolationParameter badAll(10.0, 0.0, 3);
    const CamInParametersInterpolatedLinear noTable(c.points(2), nullptr, c.startModes, c.movement, badAll);
    expectRefusal<RefPosGeneratorException_InvalidInterpolationPoints>([&] { cam.setParameters(&noTable); },
                                                                       "Interpolation points not valid.");
    const CamInParametersInterpolatedLinear twoPoints(c.points(2), table, c.startModes, c.movement, badAll);
    expectRefusal<RefPosGeneratorException_InvalidNumberOfCamPoints>(
        [&] { cam.setParameters(&twoPoints); },
        "Invalid number of cam points. At least 3 cam points need to be provided");
    const CamInParametersInterpolatedLinear range(c.points(3), table, c.startModes, c.movement, badAll);
    expectRefusal<RefPosGeneratoException_MaxMasterPositionNotBiggerThanMinMasterPosition>(
        [&] { cam.setParameters(&range); },
        "Max master position is lower then min master position for linear equdistant cam");
    const CamInParametersInterpolatedLinear mode(c.points(3), table, c.startModes, c.movement,
                                                 InterpolationParameter(0.0, 1.0, 3));
    expectRefusal<RefPosGeneratorException_InvalidInterpolationMode>([&] { cam.setParameters(&mode); },
                                                                     "Interpolation mode not valid.");
    // The null table would be refused as invalid points, so this exception shows that the record's
    // type is checked before its contents.
    const CamInParametersInterpolatedPoly5 foreign(c.points(3), nullptr, c.startModes, c.movement, badAll);
    EXPECT_THROW(cam.setParameters(&foreign), RefPosGeneratorInvalideParameterType);
    // No record was accepted so far, so there is nothing to evaluate.
    EXPECT_THROW(cam.calculateSlaveValuesForMasterValues(masterAt(0.5)),
                 RefPosGeneratorPositioningUnableToCreateMotionProfiles);
}

// --- tables with x values -----------------------------------------------------------------

TEST(CamTypeInterpolatedSearchTest, EqualXValuesAreRefusedOnlyWhenAnEvaluationPassesThem)
{
    Common c;
    // Segment 2 runs from x = 2 to x = 2 and has no width. setParameters accepts the table all the
    // same.
    const InterpolationPointXY table[] = {{0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}, {2.0, 3.0}, {4.0, 4.0}, {5.0, 5.0}};
    const CamInParametersInterpolatedLinearNonEquidistant record(
        c.points(6), table, c.startModes, c.movement, InterpolationParameter(0, 0, InterpolationParameter::LinearNonEquidistant));
    CamTypeAlgorithmInterpolatedLinearNonEquidistant cam;
    cam.setParameters(&record);
    // Binary search first, then linear from the segment found last.
    EXPECT_NEAR(0.5, cam.calculateSlaveValuesForMasterValues(masterAt(0.5, 1.0)).position, Tolerance);
    EXPECT_NEAR(1.5, cam.calculateSlaveValuesForMasterValues(masterAt(1.5, 1.0)).position, Tolerance);
    EXPECT_EQ(1U, cam.getLastFoundSegment());
    // 3.0 lies in segment 3. The linear search starts from segment 1 and has to pass the pair of
    // equal values on its way, which is where it refuses.
    expectRefusal<RefPosGeneratorException_XValuesNotStrictlyMonotonic>(
        [&] { cam.calculateSlaveValuesForMasterValues(masterAt(3.0)); }, "searchCamSegmentLinear");

    // A new cam has no last segment and starts with the binary search, which reaches segment 4 for
    // 4.5 without tripping over the equal pair.
    CamTypeAlgorithmInterpolatedLinearNonEquidistant fresh;
    fresh.setParameters(&record);
    EXPECT_NEAR(4.5, fresh.calculateSlaveValuesForMasterValues(masterAt(4.5)).position, Tolerance);
    // The first evaluation lands on a pair of equal x values.
    const InterpolationPointXY startsFlat[] = {{0.0, 0.0}, {0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}};
    const CamInParametersInterpolatedLinearNonEquidistant flat(
        c.points(4), startsFlat, c.startModes, c.movement, InterpolationParameter(0, 0, InterpolationParameter::LinearNonEquidistant));
    CamTypeAlgorithmInterpolatedLinearNonEquidistant straightIntoIt;
    straightIntoIt.setParameters(&flat);
    expectRefusal<RefPosGeneratorException_XValuesNotStrictlyMonotonic>(
        [&] { straightIntoIt.calculateSlaveValuesForMasterValues(masterAt(0.0)); }, "searchCamSegmentBinary");
}

TEST(CamTypeInterpolatedSearchTest, BinarySearchFindsEverySegmentOfARisingTable)
{
    Common c;
    std::vector<InterpolationPointXY> table;
    // Squares as x values give 16 segments of widths 1, 3, 5 up to 31, so a search that assumed
    // equal spacing would miss.
    for (int i = 0; i < 17; ++i) {
        table.push_back({static_cast<double>(i * i), static_cast<double>(i)});
    }
    const CamInParametersInterpolatedLinearNonEquidistant record(
        c.points(17), table.data(), c.startModes, c.movement, InterpolationParameter(0, 0, InterpolationParameter::LinearNonEquidistant));
    CamTypeAlgorithmInterpolatedLinearNonEquidistant cam;
    cam.setParameters(&record);
    for (std::uint32_t i = 0; i + 1 < 17; ++i) {
        // Shares 0 and 1 fall on table points, 0.3 inside the segment: for i = 3 that is 9 + 0.3 *
        // 7 = 11.1.
        for (const double share : {0.0, 0.3, 1.0}) {
            const double xm = table[i].x + share * (table[i + 1].x - table[i].x);
            const std::uint32_t found = cam.searchCamSegmentBinary(xm);
            // An inner table point belongs to two segments, so the check is inclusive on both
            // sides and accepts either neighbour instead of comparing with i.
            EXPECT_TRUE(table[found].x <= xm && xm <= table[found + 1].x) << xm << " in " << found;
        }
    }
}

TEST(CamTypeInterpolatedPoly5Test, FollowsSlopesAndCurvaturesOfTheTable)
{
    Common c;
    // Each entry gives x, y, slope and curvature.
    const InterpolationPointXYVA table[] = {{0.0, 0.0, 1.0, 0.0}, {1.0, 1.0, 1.0, 0.0}, {3.0, 0.0, 0.0, -2.0}};
    const CamInParametersInterpolatedPoly5 record(c.points(3), table, c.startModes, c.movement,
                                                  InterpolationParameter(0, 0, InterpolationParameter::Poly5));
    CamTypeAlgorithmInterpolatedPoly5 cam;
    cam.setParameters(&record);
    // On the first segment the quintic through slope 1 at both ends is the line itself.
    const MovementValues line = cam.calculateSlaveValuesForMasterValues(masterAt(0.25, 2.0, 1.0));
    EXPECT_NEAR(0.25, line.position, Tolerance);
    EXPECT_NEAR(2.0, line.velocity, Tolerance);
    // Slave acceleration is curvature * velocity² + slope * acceleration, here 0 * 4 + 1 * 1 = 1.
    EXPECT_NEAR(1.0, line.acceleration, Tolerance);
    // At the last point the slope is 0 and the curvature -2, so a master velocity of 1 yields
    // velocity 0 and acceleration -2 * 1².
    const MovementValues end = cam.calculateSlaveValuesForMasterValues(masterAt(3.0, 1.0));
    EXPECT_NEAR(0.0, end.velocity, Tolerance);
    EXPECT_NEAR(-2.0, end.acceleration, Tolerance);
    EXPECT_DOUBLE_EQ(-2.0, cam.getEndPoint().curvature);
}

// --- cubic --------------------------------------------------------------------------------

std::vector<InterpolationPointXY> sineTable(std::uint32_t count, double xEnd)
{
    std::vector<InterpolationPointXY> table;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The product with xEnd comes first, which keeps the division in floating point; i /
        // (count - 1) alone would be an integer division. The count must be at least 2, and the
        // last entry lands on xEnd.
        const double x = xEnd * i / (count - 1);
        table.push_back({x, 10.0 * std::sin(2.0 * M_PI * x / xEnd)});
    }
    return table;
}

// Keeps a cubic cam together with the data it is set up from. Members are initialised in the order
// of declaration, and the record's constructor reads both c and table, so these two must stay
// ahead of it.
struct CubicCam {
    Common c;
    std::vector<InterpolationPointXY> table;
    CamInParametersInterpolatedCubicNonEquidistant record;
    CamTypeAlgorithmInterpolatedCubicNonEquidistant cam;

    // The size and the data pointer are taken from the member table, since entries has been moved
    // from by then.
    explicit CubicCam(std::vector<InterpolationPointXY> entries)
        : table(std::move(entries)),
          record(c.points(static_cast<std::uint32_t>(table.size())), table.data(), c.startModes, c.movement,
                 InterpolationParameter(0, 0, InterpolationParameter::Cubic))
    {
    }
};

TEST(CamTypeCubicTest, HundredPointsUseTheSplineHundredAndOneHermite)
{
    CubicCam spline(sineTable(100, 360.0));
    spline.cam.setParameters(&spline.record);
    // Setting the record is not enough for the cubic cam: evaluating before prepare is refused.
    EXPECT_THROW(spline.cam.calculateSlaveValuesForMasterValues(masterAt(1.0)),
                 RefPosGeneratorPositioningUnableToCreateMotionProfiles);
    spline.cam.prepare(MovementValues{});
    EXPECT_EQ(CamTypeAlgorithmInterpolatedCubicNonEquidistant::ModeStandardSpline, spline.cam.getModeState());

    CubicCam hermite(sineTable(101, 360.0));
    hermite.cam.setParameters(&hermite.record);
    hermite.cam.prepare(MovementValues{});
    EXPECT_EQ(CamTypeAlgorithmInterpolatedCubicNonEquidistant::ModeHermite, hermite.cam.getModeState());

    // Both methods must meet the same bounds against the true sine. With a master velocity of 1
    // the slave velocity equals the slope, at most 10 * 2π / 360, about 0.175. Steps of 7.5 reach
    // 360 exactly after 48 steps, so the end of the range is included.
    for (CubicCam* cubic : {&spline, &hermite}) {
        for (double x = 0.0; x <= 360.0; x += 7.5) {
            const MovementValues v = cubic->cam.calculateSlaveValuesForMasterValues(masterAt(x, 1.0));
            EXPECT_NEAR(10.0 * std::sin(2.0 * M_PI * x / 360.0), v.position, 2e-3) << x;
            EXPECT_NEAR(10.0 * 2.0 * M_PI / 360.0 * std::cos(2.0 * M_PI * x / 360.0), v.velocity, 2e-3) << x;
        }
    }
}

TEST(CamTypeCubicTest, SplineIsContinuousAtTheTablePoints)
{
    CubicCam spline(std::vector<InterpolationPointXY>{{0, 0}, {1, 2}, {3, 1}, {4, 4}, {7, 0}});
    spline.cam.setParameters(&spline.record);
    spline.cam.prepare(MovementValues{});
    // Only the inner points join two segments. The offsets of 1e-9 put the two evaluations on
    // either side of the joint, and the tolerances leave room for the change over that distance.
    for (const double x : {1.0, 3.0, 4.0}) {
        const MovementValues below = spline.cam.calculateSlaveValuesForMasterValues(masterAt(x - 1e-9, 1.0));
        const MovementValues above = spline.cam.calculateSlaveValuesForMasterValues(masterAt(x + 1e-9, 1.0));
        EXPECT_NEAR(below.position, above.position, 1e-7) << x;
        EXPECT_NEAR(below.velocity, above.velocity, 1e-7) << x;
        EXPECT_NEAR(below.acceleration, above.acceleration, 1e-6) << x;
    }
    // Natural: no curvature at the ends.
    EXPECT_NEAR(0.0, spline.cam.calculateSlaveValuesForMasterValues(masterAt(0.0, 1.0)).acceleration, 1e-12);
}

TEST(CamTypeCubicTest, ThreePointsOnALineGiveTheLine)
{
    CubicCam spline(std::vector<InterpolationPointXY>{{0, 1}, {2, 2}, {5, 3.5}});
    spline.cam.setParameters(&spline.record);
    spline.cam.prepare(MovementValues{});
    for (const double x : {0.0, 1.0, 2.5, 5.0}) {
        const MovementValues v = spline.cam.calculateSlaveValuesForMasterValues(masterAt(x, 1.0));
        EXPECT_NEAR(1.0 + 0.5 * x, v.position, Tolerance);
        EXPECT_NEAR(0.5, v.velocity, Tolerance);
        EXPECT_NEAR(0.0, v.acceleration, Tolerance);
    }
}

TEST(CamTypeCubicTest, FallingXIsRefusedAtTheFirstEvaluationNotBefore)
{
    // x falls from 2 to 1 in the second segment. The evaluation at 0.5 lies in the first, which
    // rises, and is refused nevertheless, unlike in the linear search, which complains only about
    // segments it passes.
    CubicCam spline(std::vector<InterpolationPointXY>{{0, 0}, {2, 1}, {1, 2}, {4, 3}});
    spline.cam.setParameters(&spline.record);
    spline.cam.prepare(MovementValues{});
    expectRefusal<RefPosGeneratorException_XValuesNotStrictlyMonotonic>(
        [&] { spline.cam.calculateSlaveValuesForMasterValues(masterAt(0.5)); },
        "Standard cubic interpolation failes due to xValues not strictly monotonic increasing!");
}

TEST(CamTypeCubicTest, PointCountsAndRefusalsInOrder)
{
    CubicCam tooMany(sineTable(8097, 360.0));
    expectRefusal<RefPosGeneratorException_InvalidNumberOfCamPoints>(
        [&] { tooMany.cam.setParameters(&tooMany.record); },
        "Invalid number of cam points. At most 8096 cam points are allowed!");
    // The largest count allowed; the test fails here if setParameters throws.
    CubicCam most(sineTable(8096, 360.0));
    most.cam.setParameters(&most.record);

    Common c;
    CamTypeAlgorithmInterpolatedCubicNonEquidistant cam;
    const InterpolationPointXY two[] = {{0, 0}, {1, 1}};
    // Missing table, unusable mode and too few points at once. The cubic cam checks the table,
    // then the mode, then the minimum count, whereas the linear one looks at the count before the
    // mode.
    const CamInParametersInterpolatedCubicNonEquidistant noTable(c.points(2), nullptr, c.startModes, c.movement,
                                                                 InterpolationParameter(0, 0, 0));
    expectRefusal<RefPosGeneratorException_InvalidInterpolationPoints>([&] { cam.setParameters(&noTable); },
                                                                       "Interpolation points not valid.");
    const CamInParametersInterpolatedCubicNonEquidistant mode(c.points(2), two, c.startModes, c.movement,
                                                              InterpolationParameter(0, 0, 0));
    expectRefusal<RefPosGeneratorException_InvalidInterpolationMode>([&] { cam.setParameters(&mode); },
                                                                     "Interpolation mode not valid.");
    // Mode 3 gets past the mode check here, so the count of 2 is what remains to be refused.
    const CamInParametersInterpolatedCubicNonEquidistant count(c.points(2), two, c.startModes, c.movement,
                                                               InterpolationParameter(0, 0, 3));
    expectRefusal<RefPosGeneratorException_InvalidNumberOfCamPoints>(
        [&] { cam.setParameters(&count); }, "Invalid number of cam points. At least 3 cam points need to be provided!");
}

} // namespace ZV_TEST_FILE_NAMESPACE
