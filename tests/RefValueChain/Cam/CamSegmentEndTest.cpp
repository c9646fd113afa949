// The ends of cam segments whose right curved part is narrow or empty (an inflexion point
// shift C at or within a few steps of 1), judged against the laws evaluated a second way
// (CamLawReference.hpp) two and one step below the end, at the end and one step past it.

#include "RefValueChain/Cam/CamInAlgorithms.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Cam/CamLawReference.hpp"
#include "RefValueChain/Cam/CamSegment.hpp"
#include "RefValueChain/Cam/CamSegmentFactory.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmSegmented.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeMasterAsSeenBySlaveGenerator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using CamLawReference::Quantity;
using Physics::MovementValues;
using ::testing::NiceMock;
using ::testing::Return;

// The gap from 1 up to the next double, 2^-52. Just below 1 the doubles lie half as far apart, so
// 1 - Eps / 2 is still distinct from 1.
constexpr double Eps = std::numeric_limits<double>::epsilon();

// Raw bytes, sized and aligned for the factory's largest segment, so that whichever law the start
// point names can be constructed in place.
struct SegmentMemory {
    alignas(CamSegmentFactory::LargestSegmentAlignment) unsigned char bytes[CamSegmentFactory::LargestSegmentSize];
};

// One segment living in its own memory member. The pointer refers into the same object, so the
// tests build it as a local and use it where it stands.
struct BuiltSegment {
    SegmentMemory memory;
    CamSegment* segment = nullptr;
    BuiltSegment(const CamPoint& start, const CamPoint& end)
    {
        // If the factory throws, this constructor never completes and the destructor does not run,
        // so the null pointer is not destroyed through.
        segment = CamSegmentFactory::CreateCamSegment(memory.bytes, start, end);
    }
    // Ends the segment's lifetime without freeing anything: the bytes are a member of this struct,
    // not a heap block.
    ~BuiltSegment() { segment->~CamSegment(); }
    const CamSegment* operator->() const { return segment; }
};

// The size of a step follows the magnitude of x: just below 1000 it is 2^-43, about 1.137e-13, and
// just below 117.738 an eighth of that.
double below(double x, int steps)
{
    for (int i = 0; i < steps; ++i) {
        x = std::nextafter(x, -std::numeric_limits<double>::infinity());
    }
    return x;
}

double above(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }

TEST(CamSegmentEndTest, AQuinticWhoseRightPartIsAboutAStepWideGivesItsEndValuesAStepBeforeTheEnd)
{
    // Segment (0, 0) to (1000, 10), Poly5, C = 1 - 2^-52, lambda 0.5: the right part covers
    // about one step of the master position below 1000; the step below lies in the line.
    BuiltSegment s(CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawPoly5, 0.9999999999999998, 0.5), CamPoint(1000.0, 10.0));
    // The step of 1.137e-13 is slightly more than the right part's width of 1000 * 0.5 * 2^-52,
    // about 1.110e-13, which is why x still falls in the line.
    const double x = below(1000.0, 1);
    // The line's slope cs / K times dy / dx, with K = lambda + (1 - lambda) cs = 1.4375: about
    // 0.01304.
    const double slope = 1.875 / (0.5 + 0.5 * 1.875) * 10.0 / 1000.0;
    EXPECT_NEAR(10.0, s->computeAndGetYValue(x), 1e-12);
    EXPECT_NEAR(slope, s->computeAndGetSlope(x), 1e-12);
    EXPECT_NEAR(0.0, s->computeAndGetCurvature(x), 1e-12);
    EXPECT_DOUBLE_EQ(10.0, s->computeAndGetYValue(1000.0));
    // Compared exactly: at the end point the slope drops to the right part's end value 0, though
    // one step earlier it was still 0.013.
    EXPECT_EQ(0.0, s->computeAndGetSlope(1000.0));
}

TEST(CamSegmentEndTest, AStraightMiddlePartRunningToTheEndKeepsItsSlopeUpToTheEndPoint)
{
    // C = 1: no right part. From 0, (x - x0) times the rounded 1/dx gives exactly 1 a step
    // below 893.362, where the quotient is 0.99999999999999989.
    for (const std::uint32_t law : {CamPoint::LawSimpleSine, CamPoint::LawPoly5}) {
        BuiltSegment s(CamPoint(0.0, 0.0, 0.0, 0.0, law, 1.0, 0.5), CamPoint(893.362, 5.0));
        // The last master position inside the segment, where the line still has to apply.
        const double x = below(893.362, 1);
        const double cs = law == CamPoint::LawPoly5 ? 1.875 : M_PI / 2.0;
        EXPECT_NEAR(5.0, s->computeAndGetYValue(x), 1e-12) << law;
        // For Poly5 the slope is about 0.0073. An evaluation that rounded this position to t = 1
        // would give the end point's slope 0 and miss it by far more than the tolerance.
        EXPECT_NEAR(cs / (0.5 + 0.5 * cs) * 5.0 / 893.362, s->computeAndGetSlope(x), 1e-12) << law;
        // At the end point the right part, empty, gives slope and curvature 0.
        EXPECT_EQ(0.0, s->computeAndGetSlope(893.362)) << law;
        EXPECT_EQ(0.0, s->computeAndGetCurvature(893.362)) << law;
    }
}

// The shifts at and near 1 (1 - 2^-53 is the last double below 1, 1 - 2^-52 prints as
// 0.9999999999999998), and 0.5 for comparison.
const double Shifts[] = {1.0, 1.0 - Eps / 2.0, 1.0 - Eps, 1.0 - 2.0 * Eps, 1.0 - 4.0 * Eps, 0.5};
// With lambda = Eps and C = 1 - Eps / 2 the right part is 2^-52 * 2^-53 = 2^-105 of the segment
// wide, exactly the limit at which the reference still counts it as present.
const double Portions[] = {1.0, 0.5, 0.01, Eps};
// x0 has to lie below x1, since the factory refuses a segment without a positive x-increment. y
// may fall, which exchanges the roles of the two curved parts in the extrema below.
struct Ends {
    double x0, y0, x1, y1;
};
// Widths where the master position a step below the end gives t = 1 one way or another, and
// a falling segment far from 0.
const Ends Segments[] = {{0.0, 0.0, 1000.0, 10.0},
                         {0.0, 0.0, 893.362, 5.0},
                         {-417.0, 3.0, 620.962, -4.0},
                         {0.0, -2.0, 117.738, 1e-3},
                         {1.0e6, 1.0, 1.0e6 + 0.25, 2.0},
                         {-96.0, 40.0, -29.423, 39.0}};

// Runs 2 laws, 6 shifts, 4 portions and 6 segments, 288 segments in all, with three quantities at
// four master positions each: 3456 evaluations. Failures are counted and collected instead of
// asserted in the loops, so that one run shows the whole pattern.
TEST(CamSegmentEndTest, LawsWithAStraightMiddlePartRunContinuouslyIntoTheirEndForEveryShiftNearOne)
{
    int evaluations = 0;
    int failed = 0;
    int extremaFailed = 0;
    // Indexed like Shifts; counts failed evaluations and wrong curvature extrema together.
    int failedByShift[std::size(Shifts)] = {};
    std::string report;
    for (const std::uint32_t law : {CamPoint::LawSimpleSine, CamPoint::LawPoly5}) {
        for (std::size_t shift = 0; shift < std::size(Shifts); ++shift) {
            const double c = Shifts[shift];
            for (const double lambda : Portions) {
                for (const Ends& e : Segments) {
                    const CamPoint start(e.x0, e.y0, 0.0, 0.0, law, c, lambda);
                    const CamPoint end(e.x1, e.y1);
                    BuiltSegment s(start, end);
                    // Takes the same two points as the kernel's segment, so both sides evaluate
                    // identical input.
                    const CamLawReference::Segment reference{start, end};
                    // The position past the end is judged against the end's values, as judge()
                    // holds them there.
                    for (const double x : {below(e.x1, 2), below(e.x1, 1), e.x1, above(e.x1)}) {
                        // The order must match the enumerators of Quantity, because the loop below
                        // uses their numeric value as the index.
                        const double kernel[] = {s->computeAndGetYValue(x), s->computeAndGetSlope(x),
                                                 s->computeAndGetCurvature(x)};
                        for (const Quantity q : {Quantity::Position, Quantity::Slope, Quantity::Curvature}) {
                            ++evaluations;
                            const double value = kernel[static_cast<int>(q)];
                            const CamLawReference::Judgement j = CamLawReference::judge(reference, x, q, value);
                            if (!j.ok) {
                                ++failed;
                                ++failedByShift[shift];
                                // Limits the text, not the counting: the length is tested before
                                // appending, so the last entry may run past 6000 characters.
                                if (report.size() < 6000) {
                                    char where[64];
                                    // 17 significant digits keep neighbouring doubles apart; the
                                    // six decimals of std::to_string would print the steps below
                                    // the end as the end itself.
                                    std::snprintf(where, sizeof where, "%.17g", x);
                                    report += "\n" + CamLawReference::describe(start) + " to (" +
                                              std::to_string(e.x1) + ", " + std::to_string(e.y1) + ") at " + where +
                                              ": " + CamLawReference::nameOf(q) + " " +
                                              CamLawReference::describe(j, value);
                                }
                            }
                        }
                    }
                    // The curvature's extrema: the unmodified law's, scaled by each part's width.
                    const CamLawReference::Real dy = reference.dy();
                    const CamLawReference::Real dx2 = reference.dx() * reference.dx();
                    const CamLawReference::Real top = CamLawReference::largestUnmodifiedCurvature(law);
                    const CamLawReference::Real K = reference.K();
                    // Over a left part of width a the law's argument is t / (2a), so its second
                    // derivative is scaled by 1 / (2aK) and by dy / dx^2. For Poly5 with C and
                    // lambda 0.5 on the first segment: 10 * 5.7735 / (0.5 * 1.4375 * 1e6), about
                    // 8.03e-5.
                    const CamLawReference::Real left =
                        reference.hasLeftPart() ? dy * top / (2 * reference.leftWidth() * K * dx2) : 0;
                    // The right half bends the opposite way, hence the sign. An empty part
                    // contributes 0, the line's curvature, which also avoids dividing by a zero
                    // width.
                    const CamLawReference::Real right =
                        reference.hasRightPart() ? -dy * top / (2 * reference.rightWidth() * K * dx2) : 0;
                    const double largest = s->calculateAndReturnMaxCurvatureOfCamSegment();
                    const double smallest = s->calculateAndReturnMinCurvatureOfCamSegment();
                    // On a falling segment the left part has the negative curvature, so the
                    // largest value comes from the right part.
                    const CamLawReference::Real expectedLargest = dy >= 0 ? left : right;
                    const CamLawReference::Real expectedSmallest = dy >= 0 ? right : left;
                    // The tolerance is relative because narrow parts raise the curvature by some
                    // thirty powers of ten. The tiny addend admits an expected value of 0, and a
                    // NaN compares false and so counts as wrong.
                    const auto near = [](double kernel, CamLawReference::Real expected) {
                        return std::fabs(kernel - expected) <= 1e-12 * std::fabs(expected) + 1e-300;
                    };
                    if (!near(largest, expectedLargest) || !near(smallest, expectedSmallest)) {
                        ++extremaFailed;
                        ++failedByShift[shift];
                        if (report.size() < 6000) {
                            report += "\n" + CamLawReference::describe(start) + " to (" + std::to_string(e.x1) +
                                      ", " + std::to_string(e.y1) + "): curvature extrema " + std::to_string(largest) +
                                      ", " + std::to_string(smallest) + " instead of " +
                                      std::to_string(static_cast<double>(expectedLargest)) + ", " +
                                      std::to_string(static_cast<double>(expectedSmallest));
                        }
                    }
                }
            }
        }
    }
    // Printed on success too, so that the log shows how much was covered; the final factor 2
    // stands for the two laws.
    std::printf("segment ends: %d evaluations, %d outside the law; curvature extrema of %zu segments, %d wrong\n",
                evaluations, failed, std::size(Shifts) * std::size(Portions) * std::size(Segments) * 2,
                extremaFailed);
    std::printf("  failures by shift:");
    for (std::size_t shift = 0; shift < std::size(Shifts); ++shift) {
        // Prints the distance from 1 instead of the shift, for example 1.11e-16 for the last
        // double below 1, which makes the narrow cases easy to tell apart.
        std::printf(" 1 - %.17g: %d;", 1.0 - Shifts[shift], failedByShift[shift]);
    }
    std::printf("\n");
    EXPECT_EQ(0, failed) << report;
    EXPECT_EQ(0, extremaFailed) << report;
}

// A cam of two segments, the first of the law under test ending at x1, the second a line on to
// 2 x1; the master view runs up to the end and lands a step below it.
struct RunningCase {
    // Becomes the test's name suffix, so it must be unique among the cases and consist of letters
    // and digits.
    const char* name;
    std::uint32_t law;
    double shift;
    double portion;
    double x1;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be shown
// as a dump of its bytes.
void PrintTo(const RunningCase& c, std::ostream* out) { *out << c.name; }

// Wires the algorithm to a fake master axis and a fake master view. The algorithm is declared last
// and therefore destroyed first, while the fakes it was given still exist.
class CamSegmentEndRunningTest : public ::testing::TestWithParam<RunningCase> {
protected:
    CamSegmentEndRunningTest()
    {
        // Matches the three points the test fills in; the remaining entries of the array keep
        // their defaults.
        cam.numberOfCamPoints = 3;
        cam.masterAxis = &master;
        ON_CALL(master, isHomed()).WillByDefault(Return(true));
        algorithm.setMasterAsSeenBySlaveGenerator(&view);
    }

    std::array<CamPoint, 33> points{};
    BasicCamParameters cam;
    MotionStartModes startModes;
    MotionAlgorithmMovementParameters movement;
    NiceMock<Fakes::FakeAxis> master;
    NiceMock<Fakes::FakeMasterAsSeenBySlaveGenerator> view;
    CamInAlgorithmSegmented algorithm;
};

TEST_P(CamSegmentEndRunningTest, ASlaveWhoseMasterLandsAStepBeforeASegmentEndDoesNotStepBack)
{
    const RunningCase& c = GetParam();
    points[0] = CamPoint(0.0, 0.0, 0.0, 0.0, c.law, c.shift, c.portion);
    points[1] = CamPoint(c.x1, 10.0, 0.0, 0.0, CamPoint::LawStraight);
    points[2] = CamPoint(2.0 * c.x1, 20.0);
    const CamInParametersSegmented parameters(cam, points.data(), startModes, movement);
    algorithm.setParameters(&parameters);
    // The run starts well inside the segment, at 99 percent of its width, so the first cycle gives
    // an ordinary position to measure later steps from.
    view.movementValues.position = 0.99 * c.x1;
    view.movementValues.velocity = 0.01 * c.x1;
    algorithm.prepare(MovementValues{}, 0.0, CamSwitchPoint{}, 1);
    algorithm.calculateMovement(1);
    // The steepest the first segment gets, and the line after it.
    const double cs = c.law == CamPoint::LawPoly5 ? 1.875 : M_PI / 2.0;
    // cs / K is at least 1 for a portion up to 1, so this also bounds the second segment's slope
    // 10 / x1. With Poly5, portion 0.5 and x1 = 1000 it is about 0.01304 against 0.01.
    const double steepest = cs / (c.portion + (1.0 - c.portion) * cs) * 10.0 / c.x1;
    double last = algorithm.getMovementValues().position;
    double lastMaster = view.movementValues.position;
    // Strictly rising, so on this rising cam the slave may only stand still or advance. The list
    // closes in on the end by single steps and then crosses it.
    const double masters[] = {0.999 * c.x1, 0.99999 * c.x1, below(c.x1, 3), below(c.x1, 2), below(c.x1, 1),
                              c.x1,         above(c.x1),    1.001 * c.x1};
    // Cycle 1 was already calculated before the loop, so the numbering continues at 2.
    unsigned int cycle = 2;
    for (const double xm : masters) {
        view.movementValues.position = xm;
        algorithm.calculateMovement(cycle++);
        const double position = algorithm.getMovementValues().position;
        const double step = position - last;
        // Allows rounding but no real step back, such as a fall to an earlier part's value near
        // the joint.
        EXPECT_GE(step, -1e-12) << "master " << xm << ": slave " << last << " -> " << position;
        // The slave cannot gain more than the steepest slope times the master's advance, so a jump
        // forward at the joint fails here.
        EXPECT_LE(step, steepest * (xm - lastMaster) + 1e-12) << "master " << xm << ": slave " << last << " -> "
                                                               << position;
        last = position;
        lastMaster = xm;
    }
}

// Covers a right part about a step wide, one of width 2^-53 with no straight part, and none at
// all, with a centred shift for comparison.
INSTANTIATE_TEST_SUITE_P(
    Shifts, CamSegmentEndRunningTest,
    ::testing::Values(RunningCase{"Poly5NarrowRightPart", CamPoint::LawPoly5, 0.9999999999999998, 0.5, 1000.0},
                      RunningCase{"SineNarrowRightPart", CamPoint::LawSimpleSine, 0.9999999999999998, 0.5, 1000.0},
                      RunningCase{"Poly5LastShiftBelowOne", CamPoint::LawPoly5, 1.0 - Eps / 2.0, 1.0, 1000.0},
                      RunningCase{"Poly5NoRightPart", CamPoint::LawPoly5, 1.0, 0.5, 893.362},
                      RunningCase{"SineNoRightPart", CamPoint::LawSimpleSine, 1.0, 0.5, 117.738},
                      RunningCase{"Poly5CentredShift", CamPoint::LawPoly5, 0.5, 0.5, 893.362}),
    [](const ::testing::TestParamInfo<RunningCase>& info) { return std::string(info.param.name); });

} // namespace ZV_TEST_FILE_NAMESPACE
