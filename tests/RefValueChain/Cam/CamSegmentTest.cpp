/*
 * Checks cam segments against values worked out independently, and then the segmented cam type
 * that joins them into one curve. Single segments are built by the factory in local storage and
 * asked for position, slope, curvature and extrema; a table of refused point pairs covers the
 * factory's checks. The later tests fill a table of points, wrap it in a record and pass that to
 * the cam with setParameters before asking for slave values or profile extrema. The record is
 * given a pointer to the table's points, and the cam writes slopes back through it, so the table
 * has to outlive that use.
 */
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Cam/CamSegment.hpp"
#include "RefValueChain/Cam/CamSegmentFactory.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmSegmented.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

// An absolute tolerance, fitting here because the expected values are of ordinary size, at most a
// few tens.
constexpr double Tolerance = 1e-9;

// Memory for one segment of any law, as the segmented cam gives the factory.
struct SegmentMemory {
    // The explicit alignment matters because a plain byte array is only guaranteed an alignment of
    // 1, too little for an object holding doubles.
    alignas(CamSegmentFactory::LargestSegmentAlignment) unsigned char bytes[CamSegmentFactory::LargestSegmentSize];
};

// Keeps a segment and its storage together. The pointer refers into the object's own memory, so
// the tests use it in place as a local.
struct BuiltSegment {
    SegmentMemory memory;
    CamSegment* segment = nullptr;
    BuiltSegment(const CamPoint& start, const CamPoint& end)
    {
        // A refusal leaves this constructor by exception, and then the destructor, which relies on
        // a constructed segment, does not run.
        segment = CamSegmentFactory::CreateCamSegment(memory.bytes, start, end);
    }
    // Calls the destructor directly, since the storage belongs to this struct and there is no
    // allocation to release.
    ~BuiltSegment() { segment->~CamSegment(); }
    const CamSegment* operator->() const { return segment; }
};

// Rises from 0 to 1 and passes the middle at 0.125 * (10 - 7.5 + 1.5) = 0.5 with its greatest
// slope, 1.875.
double unmodifiedPoly5(double t) { return t * t * t * (10.0 - 15.0 * t + 6.0 * t * t); }
// The cosine runs from 1 down to -1 over [0, 1], so the result rises from 0 to 1, with its
// greatest slope pi / 2 in the middle.
double unmodifiedSine(double t) { return (1.0 - std::cos(M_PI * t)) / 2.0; }

TEST(CamSegmentTest, StraightSegmentGivesLineInsideAndNearerEndOutside)
{
    BuiltSegment s(CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight), CamPoint(2.0, 4.0));
    EXPECT_NEAR(2.0, s->computeAndGetYValue(1.0), Tolerance);
    EXPECT_NEAR(2.0, s->computeAndGetSlope(1.0), Tolerance);
    EXPECT_NEAR(0.0, s->computeAndGetCurvature(1.0), Tolerance);
    EXPECT_NEAR(0.0, s->computeAndGetYValue(-1.0), Tolerance);
    // Before the start the position stays at the start point's y, yet the slope remains the line's
    // 2. Bringing the slave to rest outside the curve is left to the cam type, tested further
    // down.
    EXPECT_NEAR(2.0, s->computeAndGetSlope(-1.0), Tolerance);
    EXPECT_NEAR(4.0, s->computeAndGetYValue(3.0), Tolerance);
}

TEST(CamSegmentTest, GeneralPoly5WithZeroEndsIsTheQuinticWithMaximumSlopeInTheMiddle)
{
    BuiltSegment s(CamPoint(1.0, 2.0, 0.0, 0.0, CamPoint::LawGeneralPoly5), CamPoint(3.0, 8.0));
    const double dy = 6.0;
    const double dx = 2.0;
    // 0.125 is exact in binary, so the sum reaches 1 exactly and the ninth sample is the end
    // point.
    for (double t = 0.0; t <= 1.0; t += 0.125) {
        EXPECT_NEAR(2.0 + dy * unmodifiedPoly5(t), s->computeAndGetYValue(1.0 + dx * t), Tolerance) << t;
    }
    // 1.875 * 6 / 2 = 5.625, reached at x = 2, where the position is 5.
    EXPECT_NEAR(1.875 * dy / dx, s->calculateAndReturnMaxSlopeOfCamSegment(), Tolerance);
    EXPECT_NEAR(0.0, s->calculateAndReturnMinSlopeOfCamSegment(), Tolerance);
    EXPECT_NEAR(8.0, s->calculateAndReturnMaxPositionOfCamSegment(), Tolerance);
    EXPECT_NEAR(2.0, s->calculateAndReturnMinPositionOfCamSegment(), Tolerance);
    // The curvature's extrema lie at t = 1/2 -+ 1/(2 sqrt 3): 5.7735 dy/dx^2.
    EXPECT_NEAR(5.77350269189626 * dy / (dx * dx), s->calculateAndReturnMaxCurvatureOfCamSegment(), 1e-9);
    EXPECT_NEAR(-5.77350269189626 * dy / (dx * dx), s->calculateAndReturnMinCurvatureOfCamSegment(), 1e-9);
}

// Uses ends that differ in slope and curvature, and a width of 4, so that an exchanged end or a
// missing factor dx or dx^2 would show.
TEST(CamSegmentTest, GeneralPoly5MeetsTheSlopesAndCurvaturesOfItsPoints)
{
    BuiltSegment s(CamPoint(0.0, 1.0, 0.5, -0.2, CamPoint::LawGeneralPoly5), CamPoint(4.0, 3.0, -1.0, 0.3));
    EXPECT_NEAR(0.5, s->computeAndGetSlope(0.0), Tolerance);
    EXPECT_NEAR(-0.2, s->computeAndGetCurvature(0.0), Tolerance);
    EXPECT_NEAR(-1.0, s->computeAndGetSlope(4.0), Tolerance);
    EXPECT_NEAR(0.3, s->computeAndGetCurvature(4.0), Tolerance);
    // Just before the end, so that the curve itself is evaluated and not the end point's y; the
    // slope of -1 moves the value by only 1e-12 there.
    EXPECT_NEAR(3.0, s->computeAndGetYValue(4.0 - 1e-12), 1e-9);
}

// Pairs a law with its formula above, so that the same tests run for both laws with lambda and C.
struct LambdaCCase {
    std::uint32_t law;
    std::function<double(double)> unmodified;
};

class LambdaCLawTest : public ::testing::TestWithParam<LambdaCCase> {};

// With lambda = 1 and C = 0.5 both curved parts are 0.5 wide, no straight part remains and K = 1,
// so the scaled halves meet as the original curve.
TEST_P(LambdaCLawTest, WithFullCurvedPortionAndCentredShiftItIsTheUnmodifiedLaw)
{
    BuiltSegment s(CamPoint(0.0, 0.0, 0.0, 0.0, GetParam().law, 0.5, 1.0), CamPoint(4.0, 2.0));
    // The step of 1/16 is exact as well, so both ends and the joint at 0.5 are sampled.
    for (double t = 0.0; t <= 1.0; t += 0.0625) {
        EXPECT_NEAR(2.0 * GetParam().unmodified(t), s->computeAndGetYValue(4.0 * t), 1e-12) << t;
    }
}

TEST_P(LambdaCLawTest, StraightMiddlePartJoinsTheCurvedPartsSmoothly)
{
    // lambda 0.5, C 0.3: curved over [0, 0.15] and [0.65, 1], straight between.
    BuiltSegment s(CamPoint(0.0, 0.0, 0.0, 0.0, GetParam().law, 0.3, 0.5), CamPoint(1.0, 1.0));
    EXPECT_NEAR(0.0, s->computeAndGetYValue(0.0), 1e-12);
    // Stays a few rounding steps inside the segment, so that the right part has to arrive at 1 by
    // itself.
    EXPECT_NEAR(1.0, s->computeAndGetYValue(1.0 - 1e-15), 1e-9);
    EXPECT_NEAR(0.0, s->computeAndGetSlope(0.0), 1e-12);
    // The two samples lie 2e-9 apart, so a slope near 1.3 changes the position by about 2.6e-9,
    // far below the tolerance. The slope hardly changes, because the curvature runs to 0 at the
    // joints.
    for (const double joint : {0.15, 0.65}) {
        EXPECT_NEAR(s->computeAndGetYValue(joint - 1e-9), s->computeAndGetYValue(joint + 1e-9), 1e-7) << joint;
        EXPECT_NEAR(s->computeAndGetSlope(joint - 1e-9), s->computeAndGetSlope(joint + 1e-9), 1e-6) << joint;
    }
    // t = 0.4 lies between the joints, where the curve is a straight line.
    EXPECT_NEAR(0.0, s->computeAndGetCurvature(0.4), 1e-12);
    // The curved parts only lead up to and away from the line's slope, so the line is steepest:
    // about 1.304 for Poly5 and 1.222 for the sine.
    EXPECT_NEAR(s->computeAndGetSlope(0.4), s->calculateAndReturnMaxSlopeOfCamSegment(), 1e-12);
}

TEST_P(LambdaCLawTest, ShiftAtTheEdgesLeavesOneCurvedPart)
{
    // C = 0: no left part, the line starts at t = 0.
    BuiltSegment left(CamPoint(0.0, 0.0, 0.0, 0.0, GetParam().law, 0.0, 0.5), CamPoint(1.0, 1.0));
    // The right part begins at t = 0.5, so 0 and 0.2 both lie on the line and a left part of width
    // 0 must not bend the start.
    EXPECT_NEAR(left->computeAndGetSlope(0.0), left->computeAndGetSlope(0.2), 1e-12);
    EXPECT_NEAR(1.0, left->computeAndGetYValue(1.0 - 1e-15), 1e-9);
    // C = 1: the line runs to the end; at and beyond the end point slope and curvature are 0.
    BuiltSegment right(CamPoint(0.0, 0.0, 0.0, 0.0, GetParam().law, 1.0, 0.5), CamPoint(1.0, 1.0));
    EXPECT_NEAR(0.0, right->computeAndGetSlope(1.0), 1e-12);
    EXPECT_NEAR(0.0, right->computeAndGetCurvature(2.0), 1e-12);
    EXPECT_NEAR(1.0, right->computeAndGetYValue(1.0), 1e-12);
    // Guards against a division by the right part's width 0 spreading into the line; for Poly5 the
    // value here is about 0.87.
    EXPECT_TRUE(std::isfinite(right->computeAndGetYValue(0.9)));
}

INSTANTIATE_TEST_SUITE_P(Laws, LambdaCLawTest,
                         ::testing::Values(LambdaCCase{CamPoint::LawPoly5, unmodifiedPoly5},
                                           LambdaCCase{CamPoint::LawSimpleSine, unmodifiedSine}));

// A pair of points the factory must refuse, with the numeric result code and the exact text
// expected.
struct RefusalCase {
    const char* name;
    CamPoint start;
    CamPoint end;
    int resultCode;
    const char* message;
};

class CamSegmentRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CamSegmentRefusalTest, FirstFailingCheckDecides)
{
    // Plain storage instead of BuiltSegment, since no segment should come into being and there is
    // nothing to destroy.
    SegmentMemory memory{};
    const RefusalCase& c = GetParam();
    try {
        CamSegmentFactory::CreateCamSegment(memory.bytes, c.start, c.end);
        // Reached only when no exception was thrown. An exception of an unrelated type is not
        // caught below and fails the test as well.
        FAIL() << "accepted";
    } catch (const RefPosGeneratorException& e) {
        // Code and text are both compared because codes are shared: 40 stands for an empty
        // x-increment as well as for an unknown law.
        EXPECT_EQ(c.resultCode, static_cast<int>(e.getResultCode()));
        EXPECT_STREQ(c.message, e.what());
    }
}

// Each case fails every check after its own as well, so the order shows.
INSTANTIATE_TEST_SUITE_P(
    InOrder, CamSegmentRefusalTest,
    ::testing::Values(
        RefusalCase{"EqualX", CamPoint(1.0, 0.0, 1.0, 1.0, 3, -1.0, 2.0), CamPoint(1.0, 1.0), 40,
                    "Cam segment covers no positive x-increment!"},
        RefusalCase{"Slope", CamPoint(0.0, 0.0, -0.5, 1.0, CamPoint::LawSimpleSine, -1.0, 2.0), CamPoint(1.0, 1.0), 45,
                    "This Cam Law does not support slope definition in points"},
        RefusalCase{"EndSlope", CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawPoly5), CamPoint(1.0, 1.0, 0.1), 45,
                    "This Cam Law does not support slope definition in points"},
        RefusalCase{"Curvature", CamPoint(0.0, 0.0, 0.0, 1.0, CamPoint::LawPoly5, -1.0, 2.0), CamPoint(1.0, 1.0), 46,
                    "This Cam Law does not support curvature definition in points"},
        RefusalCase{"Shift", CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawPoly5, 1.5, 2.0), CamPoint(1.0, 1.0), 43,
                    "Inflexion point shift must be inside [0 ; 1]"},
        RefusalCase{"Portion", CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawPoly5, 0.5, 0.0), CamPoint(1.0, 1.0), 44,
                    "Curved portion must be inside ]0 ; 1]"},
        RefusalCase{"Law3", CamPoint(0.0, 0.0, 0.0, 0.0, 3), CamPoint(1.0, 1.0), 40,
                    "Unknown or not supported cam type"},
        RefusalCase{"Law7", CamPoint(0.0, 0.0, 0.0, 0.0, 7), CamPoint(1.0, 1.0), 40,
                    "Unknown or not supported cam type"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// --- the segmented cam type ---------------------------------------------------------------

struct SegmentedTable {
    // Longer than the 33 points a cam accepts, so a count of 34 still refers to real elements.
    std::array<CamPoint, 40> points{};
    BasicCamParameters cam;
    MotionStartModes startModes;
    MotionAlgorithmMovementParameters movement;

    // Writes the count into the table's own cam before building the record, so the tests finish
    // with one record before requesting the next from the same table.
    CamInParametersSegmented record(std::uint32_t count)
    {
        cam.numberOfCamPoints = count;
        return CamInParametersSegmented(cam, points.data(), startModes, movement);
    }
};

TEST(CamTypeSegmentedTest, ThirtyThreePointsAreAcceptedThirtyFourRefusedBeforeReadingPastTheArray)
{
    SegmentedTable table;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        // x rises by 1 per point, so the segments are valid, while y cycles through 0, 1 and 2.
        table.points[i] = CamPoint(static_cast<double>(i), static_cast<double>(i % 3), 0.0, 0.0, CamPoint::LawStraight);
    }
    // Past the 33 points of the binding's array: a point no check would pass.
    table.points[33] = CamPoint(-5.0, 0.0, 0.0, 0.0, 3);
    CamTypeAlgorithmSegmented cam;
    const CamInParametersSegmented ok = table.record(33);
    cam.setParameters(&ok);
    // n points bound n - 1 segments, and the last point accepted is number 32, at x = 32.
    EXPECT_EQ(32U, cam.getNumberOfSegments());
    EXPECT_DOUBLE_EQ(32.0, cam.getEndPoint().x);

    CamTypeAlgorithmSegmented refusing;
    // 34 points would make 33 segments, one too many.
    const CamInParametersSegmented tooMany = table.record(34);
    try {
        refusing.setParameters(&tooMany);
        FAIL() << "accepted";
    } catch (const RefPosGeneratorPositioningUnableToCreateMotionProfiles& e) {
        // The text tells the checks apart: had the extra point been looked at first, its falling x
        // or its law 3 would have led to another refusal.
        EXPECT_STREQ("Cannot run cam with more than 32 segments", e.what());
    }
    EXPECT_EQ(0U, refusing.getNumberOfSegments());
}

TEST(CamTypeSegmentedTest, StraightPointGetsItsSlopeWrittenBack)
{
    SegmentedTable table;
    // The slope 5 and curvature 3 are deliberately wrong for this line, to show that they are
    // replaced.
    table.points[0] = CamPoint(0.0, 0.0, 5.0, 3.0, CamPoint::LawStraight);
    table.points[1] = CamPoint(1.0, 2.0, 0.0, 0.0, CamPoint::LawGeneralPoly5);
    table.points[2] = CamPoint(2.0, 2.0);
    CamTypeAlgorithmSegmented cam;
    const CamInParametersSegmented record = table.record(3);
    cam.setParameters(&record);
    // (2 - 0) / (1 - 0) = 2, found in the caller's table, not in a copy.
    EXPECT_DOUBLE_EQ(2.0, table.points[0].slope);
    EXPECT_DOUBLE_EQ(0.0, table.points[0].curvature);
    // The quintic after it keeps what the PLC gave.
    EXPECT_DOUBLE_EQ(0.0, table.points[1].slope);
}

TEST(CamTypeSegmentedTest, RefusalsOfTheRecord)
{
    SegmentedTable table;
    CamTypeAlgorithmSegmented cam;
    // The plain base type, which carries no cam points.
    const MotionAlgorithmParameters foreign;
    EXPECT_THROW(cam.setParameters(&foreign), RefPosGeneratorInvalideParameterType);
    EXPECT_THROW(cam.setParameters(nullptr), RefPosGeneratorInvalideParameterType);
    // A single point has no partner to form a segment with.
    const CamInParametersSegmented one = table.record(1);
    EXPECT_THROW(cam.setParameters(&one), RefPosGeneratorException_InvalidCamSegment);
    // After nothing but refusals the cam has no start point to return; evaluating it fails with a
    // different exception type.
    EXPECT_THROW(cam.getStartPoint(), RefPosGeneratorException_InvalidCamSegment);
    EXPECT_THROW(cam.calculateSlaveValuesForMasterValues(Physics::MovementValues{}),
                 RefPosGeneratorPositioningUnableToCreateMotionProfiles);
}

TEST(CamTypeSegmentedTest, EvaluatesByChainRuleAndRestsOutside)
{
    SegmentedTable table;
    table.points[0] = CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawPoly5);
    table.points[1] = CamPoint(10.0, 5.0, 0.0, 0.0, CamPoint::LawStraight);
    table.points[2] = CamPoint(20.0, 15.0);
    CamTypeAlgorithmSegmented cam;
    const CamInParametersSegmented record = table.record(3);
    cam.setParameters(&record);

    Physics::MovementValues master(5.0, 2.0, 3.0, 0.0, 77);
    const Physics::MovementValues inside = cam.calculateSlaveValuesForMasterValues(master);
    EXPECT_NEAR(2.5, inside.position, Tolerance);
    // Slave velocity is slope times master velocity: 0.9375 * 2 = 1.875.
    EXPECT_NEAR(1.875 * 0.5 * 2.0, inside.velocity, Tolerance);
    // The general form is slope times master acceleration plus curvature times velocity squared;
    // here only 0.9375 * 3 = 2.8125 remains.
    EXPECT_NEAR(1.875 * 0.5 * 3.0, inside.acceleration, Tolerance); // curvature 0 in the middle
    EXPECT_EQ(77U, inside.timeStamp);

    // Halfway along the second segment, a line of slope 1 from (10, 5).
    master.position = 15.0;
    EXPECT_NEAR(10.0, cam.calculateSlaveValuesForMasterValues(master).position, Tolerance);
    master.position = 25.0;
    const Physics::MovementValues above = cam.calculateSlaveValuesForMasterValues(master);
    EXPECT_DOUBLE_EQ(15.0, above.position);
    // The master still moves at 2, but past the last point the slave rests at that point's y.
    EXPECT_DOUBLE_EQ(0.0, above.velocity);
    EXPECT_DOUBLE_EQ(0.0, above.acceleration);
    master.position = -1.0;
    EXPECT_DOUBLE_EQ(0.0, cam.calculateSlaveValuesForMasterValues(master).position);
}

TEST(CamTypeSegmentedTest, ProfileExtremaFoldAllSegments)
{
    SegmentedTable table;
    table.points[0] = CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawGeneralPoly5);
    table.points[1] = CamPoint(2.0, 6.0, 0.0, 0.0, CamPoint::LawStraight);
    table.points[2] = CamPoint(4.0, 2.0);
    CamTypeAlgorithmSegmented cam;
    const CamInParametersSegmented record = table.record(3);
    cam.setParameters(&record);
    // The arguments are the master's velocity and acceleration, by which the slopes and curvatures
    // are scaled.
    const ProfileExtrema e = cam.calculateAndReturnProfileExtremaValues(2.0, 1.0);
    EXPECT_NEAR(6.0, e.maximumPosition, Tolerance);
    EXPECT_NEAR(0.0, e.minimumPosition, Tolerance);
    // The quintic's steepest slope, 1.875 * 6 / 2 = 5.625, times 2 gives 11.25.
    EXPECT_NEAR(1.875 * 3.0 * 2.0, e.maximumVelocity, Tolerance);
    // The minimum comes from the other segment, the line falling from 6 to 2 over a width of 2.
    EXPECT_NEAR(-2.0 * 2.0, e.minimumVelocity, Tolerance);
    // Quintic: curvature extremum 5.7735 * 6 / 4 times vm^2, plus its largest |slope| times am.
    EXPECT_NEAR(5.77350269189626 * 1.5 * 4.0 + 1.875 * 3.0, e.maximumAcceleration, 1e-9);
    // About -40.27, a bound and not a value the curve reaches: curvature is extreme near t = 0.21
    // and 0.79, slope at 0.5, and the two magnitudes are simply added.
    EXPECT_NEAR(-5.77350269189626 * 1.5 * 4.0 - 1.875 * 3.0, e.minimumAcceleration, 1e-9);
}

} // namespace ZV_TEST_FILE_NAMESPACE
