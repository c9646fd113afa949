// Random segmented cam tables of every law, evaluated through the segmented cam type at random
// master positions, at the joints of the curved parts and at the steps around every cam point
// (two below, one below, on it, one and two above), and judged against the laws evaluated a
// second way (CamLawReference.hpp: in extended precision, the curved parts from their own
// ends). Tolerances: the master position's t may be off by 2 eps of itself (and stays below 1
// short of a segment's end); then 64 eps of the largest magnitude of the quantity over the
// segment. Outside the table the end point's position, velocity and acceleration 0.
//
// Draws: 2 to 33 points; widths log-uniform from 1e-6 to 1e4, half of them given to three
// decimals as a PLC's table gives them, from 0 or from anywhere in +-1e4; laws Straight,
// GeneralPoly5, SimpleSine and Poly5 (the last two twice as often); the shift C half the time
// one of its edges (0, the smallest double, eps, 2 eps, 1 - 2 eps, 1 - eps, the last double
// below 1, 1), otherwise uniform; the curved portion a third of the time one of eps, 2 eps,
// 1e-8, 0.5, 1, otherwise log-uniform from 1e-6 to 1 or uniform.
//
// ZV_CAM_LAW_TABLES and ZV_CAM_LAW_FIRST draw more tables or one alone; ZV_CAM_LAW_REPORTS
// prints every failing evaluation.

#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Cam/CamLawReference.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmSegmented.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/Random.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using CamLawReference::Quantity;
using CamLawReference::Real;

constexpr double Eps = std::numeric_limits<double>::epsilon();

double step(double x, int steps)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double towards = steps < 0 ? -infinity : infinity;
    for (int i = 0; i < std::abs(steps); ++i) {
        x = std::nextafter(x, towards);
    }
    return x;
}

bool hasStraightMiddlePart(std::uint32_t law) { return CamLawReference::hasStraightMiddlePart(law); }

struct Table {
    std::vector<CamPoint> points;

    static Table draw(TestCommon::Random& random)
    {
        Table table;
        const int count = 2 + random.below(32);
        double x = random.chance(0.25) ? 0.0 : random.uniform(-1e4, 1e4);
        const std::uint32_t laws[] = {CamPoint::LawStraight, CamPoint::LawGeneralPoly5, CamPoint::LawSimpleSine,
                                      CamPoint::LawPoly5,    CamPoint::LawSimpleSine,   CamPoint::LawPoly5};
        const double shifts[] = {0.0,
                                 std::numeric_limits<double>::denorm_min(),
                                 Eps,
                                 2.0 * Eps,
                                 1.0 - 2.0 * Eps,
                                 1.0 - Eps,
                                 1.0 - Eps / 2.0,
                                 1.0};
        const double portions[] = {Eps, 2.0 * Eps, 1e-8, 0.5, 1.0};
        std::vector<double> widths;
        for (int i = 0; i < count; ++i) {
            double width = random.logUniform(1e-6, 1e4);
            if (random.chance(0.5) && width > 0.01) {
                width = std::round(width * 1000.0) / 1000.0;
            }
            CamPoint p;
            p.x = x;
            p.y = i > 0 && random.chance(0.1) ? table.points.back().y : random.uniform(-1e3, 1e3);
            p.camLaw = random.pick(laws);
            p.inflexionPointShift = random.chance(0.5) ? random.pick(shifts) : random.unit();
            p.curvedPortion = random.chance(1.0 / 3.0) ? random.pick(portions)
                              : random.chance(0.5)    ? random.logUniform(1e-6, 1.0)
                                                      : std::max(Eps, 1.0 - random.unit());
            table.points.push_back(p);
            widths.push_back(width);
            x = x + width;
            // The three-decimal widths from a point away from 0 may round to a smaller step.
            if (!(x - p.x >= 1e-12)) {
                x = p.x + 1.0;
            }
        }
        // Slopes and curvatures only where no law with a straight middle part meets the point.
        for (int i = 0; i < count; ++i) {
            CamPoint& p = table.points[i];
            const bool before = i > 0 && hasStraightMiddlePart(table.points[i - 1].camLaw);
            const bool own = i + 1 < count && hasStraightMiddlePart(p.camLaw);
            if (before || own || random.chance(0.2)) {
                continue;
            }
            const double width = widths[i];
            const double rise = 1e3;
            p.slope = random.uniform(-3.0, 3.0) * rise / width;
            p.curvature = random.uniform(-20.0, 20.0) * rise / (width * width);
        }
        return table;
    }
};

struct Tally {
    long evaluations = 0;
    long failed = 0;
    int tablesFailed = 0;
    long byQuantity[3] = {};
    long nearOne = 0;
    long nearZero = 0;
    long elsewhere = 0;
    // Off by more than a millionth of the quantity's largest magnitude.
    long gross = 0;
    std::string report;
};

const char* shiftClass(double c)
{
    return c >= 1.0 - 4.0 * Eps ? "C near 1" : c <= 4.0 * Eps ? "C near 0" : "C inside";
}

TEST(CamLawProperty, RandomCamTablesOfEveryLawGiveTheLawsValuesInsideAndAroundEverySegmentEnd)
{
    const std::uint32_t count = TestCommon::settingFromEnvironment("ZV_CAM_LAW_TABLES", std::uint32_t{300});
    const std::uint32_t first = TestCommon::settingFromEnvironment("ZV_CAM_LAW_FIRST", std::uint32_t{0});
    const bool everyReport = std::getenv("ZV_CAM_LAW_REPORTS") != nullptr;
    Tally tally;
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
        TestCommon::Random random(seed);
        const Table table = Table::draw(random);
        const std::vector<CamPoint>& p = table.points;
        std::array<CamPoint, 33> given{};
        std::copy(p.begin(), p.end(), given.begin());
        BasicCamParameters basic;
        basic.numberOfCamPoints = static_cast<std::uint32_t>(p.size());
        const MotionStartModes startModes;
        const MotionAlgorithmMovementParameters movement;
        const CamInParametersSegmented record(basic, given.data(), startModes, movement);
        CamTypeAlgorithmSegmented cam;
        try {
            cam.setParameters(&record);
        } catch (const std::exception& e) {
            ++tally.tablesFailed;
            tally.report += "\ntable " + std::to_string(seed) + " refused: " + e.what();
            continue;
        }

        std::vector<double> masters;
        for (std::size_t i = 0; i < p.size(); ++i) {
            for (const int k : {-2, -1, 0, 1, 2}) {
                masters.push_back(step(p[i].x, k));
            }
        }
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            const double x0 = p[i].x;
            const double dx = p[i + 1].x - x0;
            for (int k = 0; k < 6; ++k) {
                masters.push_back(x0 + dx * random.unit());
            }
            if (hasStraightMiddlePart(p[i].camLaw)) {
                const double l = p[i].curvedPortion;
                const double c = p[i].inflexionPointShift;
                for (const double t : {l * c, 1.0 - l * (1.0 - c)}) {
                    for (const int k : {-1, 0, 1}) {
                        masters.push_back(step(x0 + dx * t, k));
                    }
                }
            }
        }

        bool tableFailed = false;
        const auto fail = [&](double xm, const std::string& what) {
            ++tally.failed;
            tableFailed = true;
            if (everyReport || tally.report.size() < 8000) {
                char where[64];
                std::snprintf(where, sizeof where, "%.17g", xm);
                tally.report += "\ntable " + std::to_string(seed) + " at master " + where + ": " + what;
            }
        };
        Real largest[3];
        Real smallest[3];
        for (int q = 0; q < 3; ++q) {
            largest[q] = -std::numeric_limits<Real>::infinity();
            smallest[q] = std::numeric_limits<Real>::infinity();
        }
        for (const double xm : masters) {
            const Physics::MovementValues slave =
                cam.calculateSlaveValuesForMasterValues(Physics::MovementValues(xm, 1.0, 0.0, 0.0, 1));
            const double kernel[] = {slave.position, slave.velocity, slave.acceleration};
            tally.evaluations += 3;
            if (xm < p.front().x || xm > p.back().x) {
                const double y = xm < p.front().x ? p.front().y : p.back().y;
                if (slave.position != y || slave.velocity != 0.0 || slave.acceleration != 0.0) {
                    fail(xm, "outside the table: not the end point at rest");
                }
                continue;
            }
            std::size_t i = 0;
            while (i + 2 < p.size() && p[i + 1].x < xm) {
                ++i;
            }
            const CamLawReference::Segment reference{p[i], p[i + 1]};
            for (const Quantity q : {Quantity::Position, Quantity::Slope, Quantity::Curvature}) {
                const int k = static_cast<int>(q);
                const CamLawReference::Judgement j = CamLawReference::judge(reference, xm, q, kernel[k]);
                largest[k] = std::max(largest[k], j.hi - j.tolerance);
                smallest[k] = std::min(smallest[k], j.lo + j.tolerance);
                if (!j.ok) {
                    ++tally.byQuantity[k];
                    tally.gross += j.excess > 1e-6 ? 1 : 0;
                    const double c = p[i].inflexionPointShift;
                    if (hasStraightMiddlePart(p[i].camLaw)) {
                        (c >= 1.0 - 4.0 * Eps ? tally.nearOne : c <= 4.0 * Eps ? tally.nearZero : tally.elsewhere)++;
                    } else {
                        ++tally.elsewhere;
                    }
                    fail(xm, "segment " + std::to_string(i) + " " + CamLawReference::describe(p[i]) + " to " +
                                 CamLawReference::describe(p[i + 1]) + " (" +
                                 (hasStraightMiddlePart(p[i].camLaw) ? shiftClass(c) : "no shift") + "): " +
                                 CamLawReference::nameOf(q) + " " + CamLawReference::describe(j, kernel[k]));
                }
            }
        }
        // The profile's extrema (master velocity 1, acceleration 0) hold every value the law
        // takes at the evaluated positions.
        const ProfileExtrema extrema = cam.calculateAndReturnProfileExtremaValues(1.0, 0.0);
        const double top[] = {extrema.maximumPosition, extrema.maximumVelocity, extrema.maximumAcceleration};
        const double bottom[] = {extrema.minimumPosition, extrema.minimumVelocity, extrema.minimumAcceleration};
        for (int q = 0; q < 3; ++q) {
            if (!(Real(top[q]) >= largest[q] && Real(bottom[q]) <= smallest[q])) {
                char what[200];
                std::snprintf(what, sizeof what, "profile extrema of the %s [%.17g, %.17g] miss [%.17g, %.17g]",
                              CamLawReference::nameOf(static_cast<Quantity>(q)), bottom[q], top[q],
                              static_cast<double>(smallest[q]), static_cast<double>(largest[q]));
                fail(p.front().x, what);
            }
        }
        tally.tablesFailed += tableFailed ? 1 : 0;
    }
    std::printf("cam law tables %u from %u: %ld evaluations, %ld outside the law in %d tables (position %ld, slope "
                "%ld, curvature %ld; laws with C near 1: %ld, near 0: %ld, others: %ld; off by more than 1e-6 of "
                "the largest magnitude: %ld)\n",
                count, first, tally.evaluations, tally.failed, tally.tablesFailed, tally.byQuantity[0],
                tally.byQuantity[1], tally.byQuantity[2], tally.nearOne, tally.nearZero, tally.elsewhere, tally.gross);
    if (everyReport) {
        std::printf("%s\n", tally.report.c_str());
    }
    EXPECT_EQ(0, tally.tablesFailed) << tally.report.substr(0, 8000);
}

} // namespace ZV_TEST_FILE_NAMESPACE
