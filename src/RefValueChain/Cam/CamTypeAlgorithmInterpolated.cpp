/*
 * Turns a master movement into a slave movement by interpolating in a table that stays in the
 * caller's memory and must outlive its use here. In each kind setParameters checks the record,
 * keeps the table pointer and stores the end points; calculateSlaveValuesForMasterValues then
 * locates the segment around the master position and evaluates it. The equidistant kind computes
 * the segment index, while the others share a search that remembers its last result. The cubic
 * kind also needs prepare in between, which picks spline or Hermite evaluation.
 */
#include "RefValueChain/Cam/CamTypeAlgorithmInterpolated.hpp"

#include "RefValueChain/Cam/CamSegment.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain {

namespace {

constexpr const char* AtLeastThreePoints = "Invalid number of cam points. At least 3 cam points need to be provided";
constexpr const char* AtMostMaximumPoints = "Invalid number of cam points. At most 8096 cam points are allowed!";

// A null pointer fails the cast just as a foreign type does, so both end in the same refusal with
// the caller's text.
template <typename Record>
const Record& requireRecord(const MotionAlgorithmParameters* parameters, const char* refusal)
{
    const auto* record = dynamic_cast<const Record*>(parameters);
    if (record == nullptr) {
        throw RefPosGeneratorInvalideParameterType(refusal);
    }
    return *record;
}

// Must run before the first and last entries are read, since index 0 and count - 1 need a table
// and a count above 0.
template <typename Record>
void checkTableAndCount(const Record& record)
{
    if (record.getTable() == nullptr) {
        throw RefPosGeneratorException_InvalidInterpolationPoints("Interpolation points not valid.");
    }
    if (record.getBasicCamParameters().numberOfCamPoints < 3) {
        throw RefPosGeneratorException_InvalidNumberOfCamPoints(AtLeastThreePoints);
    }
    // The count is the PLC's: a table is read up to its last entry as soon as it is taken.
    if (record.getBasicCamParameters().numberOfCamPoints > CamTypeAlgorithmInterpolatedCubicNonEquidistant::MaximumPoints) {
        throw RefPosGeneratorException_InvalidNumberOfCamPoints(AtMostMaximumPoints);
    }
}

template <typename Record>
void checkMode(const Record& record, std::uint32_t mode)
{
    if (record.getInterpolationParameter().mode != mode) {
        throw RefPosGeneratorException_InvalidInterpolationMode("Interpolation mode not valid.");
    }
}

// These accessors hide the entry layout from the search, which sees the table as a void pointer.
// The accessor given to takeTable must match the real entry type, or x is read at the wrong
// stride.
double xOfXY(const void* table, std::uint32_t index) { return static_cast<const InterpolationPointXY*>(table)[index].x; }

double xOfXYVA(const void* table, std::uint32_t index)
{
    return static_cast<const InterpolationPointXYVA*>(table)[index].x;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Linear, equidistant

void CamTypeAlgorithmInterpolatedLinear::setParameters(const MotionAlgorithmParameters* parameters)
{
    const auto& record = requireRecord<CamInParametersInterpolatedLinear>(
        parameters, "In setParameter the parameter type doesn't fit to InterpolatedCamInParametersLinear");
    checkTableAndCount(record);
    const InterpolationParameter& interpolation = record.getInterpolationParameter();
    // Written so that NaN limits are refused as well.
    if (!(interpolation.minimumMasterPosition < interpolation.maximumMasterPosition) ||
        !std::isfinite(interpolation.maximumMasterPosition - interpolation.minimumMasterPosition)) {
        throw RefPosGeneratoException_MaxMasterPositionNotBiggerThanMinMasterPosition(
            "Max master position is lower then min master position for linear equdistant cam");
    }
    checkMode(record, InterpolationParameter::LinearEquidistant);
    // Members change only from here on, so a refused record leaves the earlier table and limits in
    // use.
    table_ = record.getTable();
    count_ = record.getBasicCamParameters().numberOfCamPoints;
    minimumMasterPosition_ = interpolation.minimumMasterPosition;
    maximumMasterPosition_ = interpolation.maximumMasterPosition;
    // n points enclose n - 1 steps: 5 points from 0 to 100 lie 25 apart. pointAt uses this step,
    // so it is set before the end points are built.
    masterStep_ = (maximumMasterPosition_ - minimumMasterPosition_) / static_cast<double>(count_ - 1);
    startPoint_ = pointAt(0);
    startPoint_.slope = (pointAt(1).y - startPoint_.y) / masterStep_;
    endPoint_ = pointAt(count_ - 1);
    endPoint_.slope = (endPoint_.y - pointAt(count_ - 2).y) / masterStep_;
}

// Rebuilds x from the index, as the table holds only y values. An index past the end repeats the
// last y while x goes on growing.
CamPoint CamTypeAlgorithmInterpolatedLinear::pointAt(std::uint32_t index) const
{
    const std::uint32_t entry = index < count_ ? index : count_ - 1;
    return CamPoint(minimumMasterPosition_ + static_cast<double>(index) * masterStep_, table_[entry], 0.0, 0.0,
                    CamPoint::LawStraight);
}

void CamTypeAlgorithmInterpolatedLinear::prepare(const Physics::MovementValues& /*start*/) {}

Physics::MovementValues CamTypeAlgorithmInterpolatedLinear::calculateSlaveValuesForMasterValues(
    Physics::MovementValues master)
{
    if (count_ <= 1 || table_ == nullptr) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Cannot run cam with 0 segments");
    }
    Physics::MovementValues slave;
    slave.timeStamp = master.timeStamp;
    const double xm = master.position;
    if (xm < minimumMasterPosition_) {
        slave.position = startPoint_.y;
        return slave;
    }
    if (xm > maximumMasterPosition_) {
        slave.position = endPoint_.y;
        return slave;
    }
    // With 5 points from 0 to 100, a master at 60 gives floor(60 / 25) = 2, the segment from 50 to
    // 75. At 100 the share is 4 and is held to 3, so that index + 1 stays in the table. A NaN
    // fails both comparisons and gives index 0 instead of an undefined conversion.
    const double share = std::floor((xm - minimumMasterPosition_) / masterStep_);
    const std::uint32_t index =
        share >= static_cast<double>(count_ - 2) ? count_ - 2 : static_cast<std::uint32_t>(share > 0.0 ? share : 0.0);
    const StraightNormalized segment(pointAt(index), pointAt(index + 1));
    const double slope = segment.computeAndGetSlope(xm);
    slave.position = segment.computeAndGetYValue(xm);
    slave.velocity = slope * master.velocity;
    slave.acceleration = slope * master.acceleration;
    return slave;
}

ProfileExtrema CamTypeAlgorithmInterpolatedLinear::calculateAndReturnProfileExtremaValues(double, double) const
{
    throw RefPosGeneratorException("not implemented");
}

// ---------------------------------------------------------------------------------------
// Searched tables

void CamTypeAlgorithmSearchedTable::takeTable(const void* table, std::uint32_t count,
                                              double (*xOf)(const void*, std::uint32_t), const CamPoint& start,
                                              const CamPoint& end)
{
    table_ = table;
    count_ = count;
    xOf_ = xOf;
    // The remembered segment belongs to the previous table, so the next search starts over with
    // the binary one.
    firstSearch_ = true;
    lastFound_ = 0;
    startPoint_ = start;
    endPoint_ = end;
}

void CamTypeAlgorithmSearchedTable::prepare(const Physics::MovementValues& /*start*/) {}

ProfileExtrema CamTypeAlgorithmSearchedTable::calculateAndReturnProfileExtremaValues(double, double) const
{
    throw RefPosGeneratorException("not implemented");
}

// Narrows the range to the first entry whose x is not below xm and returns the segment ending
// there, or segment 0 if that entry is the first. For x = 0, 10, 20, 30 and xm = 20, mid = 1 moves
// low to 2, mid = 2 moves high to 2, and the result is segment 1. Needs at least two entries.
std::uint32_t CamTypeAlgorithmSearchedTable::searchCamSegmentBinary(double xm) const
{
    const std::uint32_t initialLow = 0;
    const std::uint32_t initialHigh = count_ - 1;
    std::uint32_t low = initialLow;
    std::uint32_t high = initialHigh;
    std::uint32_t mid = 0;
    while (high > low) {
        mid = low + (high - low) / 2;
        if (xAt(mid) < xm) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    std::uint32_t result = (mid == initialHigh || mid == initialLow || low == 0) ? mid : low - 1;
    if (result > count_ - 2) {
        result = count_ - 2;
    }
    // Written so that NaN x values are refused as well.
    if (!(xAt(result + 1) > xAt(result))) {
        throw RefPosGeneratorException_XValuesNotStrictlyMonotonic("searchCamSegmentBinary");
    }
    return result;
}

// Walks segment by segment from the given one, so the cost grows with the distance the master
// moved, not with the table size. Each pair stepped onto must rise. If xm equals an entry's x, the
// walk stays on the side it came from: for x = 0, 10, 20, 30 and xm = 20, a start at 2 stays at 2
// and a start at 0 ends at 1.
std::uint32_t CamTypeAlgorithmSearchedTable::searchCamSegmentLinear(double xm, std::uint32_t from) const
{
    std::uint32_t i = from > count_ - 2 ? count_ - 2 : from;
    while (i > 0 && xAt(i) > xm) {
        if (!(xAt(i) > xAt(i - 1))) {
            throw RefPosGeneratorException_XValuesNotStrictlyMonotonic("searchCamSegmentLinear");
        }
        --i;
    }
    while (i + 2 < count_ && xAt(i + 1) < xm) {
        if (!(xAt(i + 2) > xAt(i + 1))) {
            throw RefPosGeneratorException_XValuesNotStrictlyMonotonic("searchCamSegmentLinear");
        }
        ++i;
    }
    // The segment found is evaluated over its own width: a width of 0 would divide by 0.
    if (!(xAt(i + 1) > xAt(i))) {
        throw RefPosGeneratorException_XValuesNotStrictlyMonotonic("searchCamSegmentLinear");
    }
    return i;
}

std::uint32_t CamTypeAlgorithmSearchedTable::searchCamSegment(double xm)
{
    // Both members change only after a search has returned, so an exception leaves them as they
    // were and a failed first search is repeated as a binary one.
    if (firstSearch_) {
        lastFound_ = searchCamSegmentBinary(xm);
        firstSearch_ = false;
    } else {
        lastFound_ = searchCamSegmentLinear(xm, lastFound_);
    }
    return lastFound_;
}

Physics::MovementValues CamTypeAlgorithmSearchedTable::endValues(const Physics::MovementValues& master) const
{
    Physics::MovementValues slave;
    slave.timeStamp = master.timeStamp;
    slave.position = master.position < startPoint_.x ? startPoint_.y : endPoint_.y;
    return slave;
}

// Applies the chain rule to y(x) with a moving master: slope 2, curvature 0.5, master velocity 10
// and acceleration 3 give a slave velocity of 20 and an acceleration of 0.5 * 100 + 2 * 3 = 56.
Physics::MovementValues CamTypeAlgorithmSearchedTable::slaveValues(const Physics::MovementValues& master, double y,
                                                                   double slope, double curvature)
{
    Physics::MovementValues slave;
    slave.timeStamp = master.timeStamp;
    slave.position = y;
    slave.velocity = slope * master.velocity;
    slave.acceleration = curvature * master.velocity * master.velocity + slope * master.acceleration;
    return slave;
}

// ---------------------------------------------------------------------------------------
// Linear, non-equidistant

void CamTypeAlgorithmInterpolatedLinearNonEquidistant::setParameters(const MotionAlgorithmParameters* parameters)
{
    const auto& record = requireRecord<CamInParametersInterpolatedLinearNonEquidistant>(
        parameters, "In setParameters the parameter type doesn't fit to InterpolatedCamInParametersLinearNonEquidistant");
    checkTableAndCount(record);
    checkMode(record, InterpolationParameter::LinearNonEquidistant);
    const InterpolationPointXY* table = record.getTable();
    const std::uint32_t count = record.getBasicCamParameters().numberOfCamPoints;
    takeTable(table, count, &xOfXY, CamPoint(table[0].x, table[0].y),
              CamPoint(table[count - 1].x, table[count - 1].y));
}

Physics::MovementValues CamTypeAlgorithmInterpolatedLinearNonEquidistant::calculateSlaveValuesForMasterValues(
    Physics::MovementValues master)
{
    if (count() <= 1 || table_ == nullptr) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Cannot run cam with 0 segments");
    }
    if (isOutside(master.position)) {
        return endValues(master);
    }
    const std::uint32_t i = searchCamSegment(master.position);
    const InterpolationPointXY* e = entries();
    const StraightNormalized segment(CamPoint(e[i].x, e[i].y), CamPoint(e[i + 1].x, e[i + 1].y));
    // A straight has no curvature, so 0 is passed and the slave acceleration does not show the
    // velocity jump at an entry where the slope changes.
    return slaveValues(master, segment.computeAndGetYValue(master.position), segment.computeAndGetSlope(master.position),
                       0.0);
}

// ---------------------------------------------------------------------------------------
// Fifth order

void CamTypeAlgorithmInterpolatedPoly5::setParameters(const MotionAlgorithmParameters* parameters)
{
    const auto& record = requireRecord<CamInParametersInterpolatedPoly5>(
        parameters, "In setParameters the parameter type doesn't fit to InterpolatedCamInParametersPoly5");
    checkTableAndCount(record);
    checkMode(record, InterpolationParameter::Poly5);
    const InterpolationPointXYVA* table = record.getTable();
    const std::uint32_t count = record.getBasicCamParameters().numberOfCamPoints;
    const InterpolationPointXYVA& first = table[0];
    const InterpolationPointXYVA& last = table[count - 1];
    takeTable(table, count, &xOfXYVA,
              CamPoint(first.x, first.y, first.slope, first.curvature, CamPoint::LawGeneralPoly5),
              CamPoint(last.x, last.y, last.slope, last.curvature, CamPoint::LawGeneralPoly5));
}

Physics::MovementValues CamTypeAlgorithmInterpolatedPoly5::calculateSlaveValuesForMasterValues(
    Physics::MovementValues master)
{
    if (count() <= 1 || table_ == nullptr) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Cannot run cam with 0 segments");
    }
    if (isOutside(master.position)) {
        return endValues(master);
    }
    const std::uint32_t i = searchCamSegment(master.position);
    const InterpolationPointXYVA& a = entries()[i];
    const InterpolationPointXYVA& b = entries()[i + 1];
    // Neighbouring segments are given the same position, slope and curvature at the entry they
    // share.
    const GeneralPoly5Normalized segment(CamPoint(a.x, a.y, a.slope, a.curvature, CamPoint::LawGeneralPoly5),
                                         CamPoint(b.x, b.y, b.slope, b.curvature, CamPoint::LawGeneralPoly5));
    const double xm = master.position;
    return slaveValues(master, segment.computeAndGetYValue(xm), segment.computeAndGetSlope(xm),
                       segment.computeAndGetCurvature(xm));
}

// ---------------------------------------------------------------------------------------
// Cubic

void CamTypeAlgorithmInterpolatedCubicNonEquidistant::setParameters(const MotionAlgorithmParameters* parameters)
{
    const auto& record = requireRecord<CamInParametersInterpolatedCubicNonEquidistant>(
        parameters, "In setParameters the parameter type doesn't fit to InterpolatedCubicNonEquidistant");
    if (record.getTable() == nullptr) {
        throw RefPosGeneratorException_InvalidInterpolationPoints("Interpolation points not valid.");
    }
    // The mode is checked before the count here: a record with a wrong mode and 2 points is
    // refused for its mode, while the other searched kinds report the count.
    checkMode(record, InterpolationParameter::Cubic);
    const std::uint32_t count = record.getBasicCamParameters().numberOfCamPoints;
    if (count < 3) {
        throw RefPosGeneratorException_InvalidNumberOfCamPoints(
            "Invalid number of cam points. At least 3 cam points need to be provided!");
    }
    if (count > MaximumPoints) {
        throw RefPosGeneratorException_InvalidNumberOfCamPoints(AtMostMaximumPoints);
    }
    const InterpolationPointXY* table = record.getTable();
    takeTable(table, count, &xOfXY, CamPoint(table[0].x, table[0].y),
              CamPoint(table[count - 1].x, table[count - 1].y));
    // Evaluation throws in this state until prepare has run, so derivatives of an earlier table
    // are not applied to the new one.
    modeState_ = ModeSet;
    strictlyIncreasing_ = false;
}

void CamTypeAlgorithmInterpolatedCubicNonEquidistant::prepare(const Physics::MovementValues& /*start*/)
{
    if (modeState_ != ModeSet) {
        return;
    }
    // The arrays hold MaximumSplinePoints values, so 100 points still get the spline and 101 the
    // Hermite evaluation, which stores nothing per entry.
    if (count() <= MaximumSplinePoints) {
        prepareStandardSpline();
        modeState_ = ModeStandardSpline;
    } else {
        modeState_ = ModeHermite;
    }
}

// Solves for the second derivatives of the natural spline, then integrates them to first
// derivatives; evaluateSpline uses both. The points (0, 0), (1, 1), (2, 0) give second derivatives
// 0, -3, 0 and first derivatives 1.5, 0, -1.5. If x does not rise, the table is only marked here
// and refused at evaluation.
void CamTypeAlgorithmInterpolatedCubicNonEquidistant::prepareStandardSpline()
{
    const InterpolationPointXY* e = entries();
    const std::uint32_t n = count();
    strictlyIncreasing_ = true;
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        // Written so that NaN x values count as falling back.
        if (!(e[i + 1].x - e[i].x > 0.0)) {
            strictlyIncreasing_ = false;
            return;
        }
    }
    auto h = [e](std::uint32_t i) { return e[i + 1].x - e[i].x; };
    // One equation per inner entry states that the pieces on both sides meet with the same slope.
    // For the three points above the diagonal is 2 * (1 + 1) = 4 and the right side 6 * (-1 - 1) =
    // -12, hence -3.
    for (std::uint32_t i = 1; i + 1 < n; ++i) {
        diagonal_[i] = 2.0 * (h(i - 1) + h(i));
        rightSide_[i] = 6.0 * ((e[i + 1].y - e[i].y) / h(i) - (e[i].y - e[i - 1].y) / h(i - 1));
    }
    // Forward elimination of the term left of the diagonal. With positive widths the diagonal
    // outweighs its neighbours and stays above 0, so no row exchange is needed.
    for (std::uint32_t i = 2; i + 1 < n; ++i) {
        const double f = -h(i - 1) / diagonal_[i - 1];
        rightSide_[i] += f * rightSide_[i - 1];
        diagonal_[i] += f * h(i - 1);
    }
    secondDerivative_[n - 1] = 0.0;
    secondDerivative_[n - 2] = rightSide_[n - 2] / diagonal_[n - 2];
    // The test reads i before the decrement, so the body runs from n - 3 down to 1, and not at all
    // for 3 points.
    for (std::uint32_t i = n - 2; i-- > 1;) {
        secondDerivative_[i] = (rightSide_[i] - h(i) * secondDerivative_[i + 1]) / diagonal_[i];
    }
    secondDerivative_[0] = 0.0;
    // Follows from the first piece having to pass through entry 1: 1 - 0 + 3 / 6 = 1.5 for the
    // three points above.
    firstDerivative_[0] = (e[1].y - e[0].y) / h(0) - h(0) * secondDerivative_[0] / 3.0 - h(0) * secondDerivative_[1] / 6.0;
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        firstDerivative_[i + 1] = firstDerivative_[i] + h(i) * (secondDerivative_[i] + secondDerivative_[i + 1]) / 2.0;
    }
}

Physics::MovementValues CamTypeAlgorithmInterpolatedCubicNonEquidistant::calculateSlaveValuesForMasterValues(
    Physics::MovementValues master)
{
    switch (modeState_) {
    case ModeStandardSpline:
        lastResult_ = evaluateSpline(master);
        return lastResult_;
    case ModeHermite:
        lastResult_ = evaluateHermite(master);
        return lastResult_;
    default:
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("No proper interpolation mode set!");
    }
}

Physics::MovementValues CamTypeAlgorithmInterpolatedCubicNonEquidistant::evaluateSpline(
    const Physics::MovementValues& master)
{
    if (table_ == nullptr) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Data not initialized!");
    }
    // Tested before the range, so such a table is refused even for a master outside it, where
    // evaluateHermite returns the end position.
    if (!strictlyIncreasing_) {
        throw RefPosGeneratorException_XValuesNotStrictlyMonotonic(
            "Standard cubic interpolation failes due to xValues not strictly monotonic increasing!");
    }
    if (isOutside(master.position)) {
        return endValues(master);
    }
    const std::uint32_t i = searchCamSegment(master.position);
    const InterpolationPointXY* e = entries();
    const double d = master.position - e[i].x;
    const double h = e[i + 1].x - e[i].x;
    const double m0 = secondDerivative_[i];
    // dm / h is the constant third derivative of the piece, and the formulas expand the cubic
    // around entry i. For the three points above and a master at 0.5, y is 0.75 - 3 * 0.125 / 6 =
    // 0.6875 and the slope 1.5 - 3 * 0.25 / 2 = 1.125.
    const double dm = secondDerivative_[i + 1] - m0;
    const double y = e[i].y + firstDerivative_[i] * d + m0 * d * d / 2.0 + dm * d * d * d / (6.0 * h);
    const double slope = firstDerivative_[i] + m0 * d + dm * d * d / (2.0 * h);
    const double curvature = m0 + dm * d / h;
    return slaveValues(master, y, slope, curvature);
}

double CamTypeAlgorithmInterpolatedCubicNonEquidistant::hermiteSlope(std::uint32_t k) const
{
    const InterpolationPointXY* e = entries();
    const std::uint32_t n = count();
    // Slope at entry j of the parabola through it and its two neighbours. The points (0, 0), (1,
    // 1), (4, 16) give 1 * 2 / 3 - 0 + 16 / 12 = 2, the slope of x * x at 1.
    auto inner = [e](std::uint32_t j) {
        const double a = e[j].x - e[j - 1].x;
        const double b = e[j + 1].x - e[j].x;
        // The neighbours of a segment enter its slopes: falling x there would divide by 0.
        if (!(a > 0.0) || !(b > 0.0)) {
            throw RefPosGeneratorException_XValuesNotStrictlyMonotonic("searchCamSegmentLinear");
        }
        return e[j].y * (b - a) / (a * b) - e[j - 1].y * b / (a * (a + b)) + e[j + 1].y * a / (b * (a + b));
    };
    // At both table ends the slope is chosen so that the cubic's second derivative is 0 there,
    // matching the natural ends of the spline.
    if (k == 0) {
        return (3.0 * (e[1].y - e[0].y) / (e[1].x - e[0].x) - inner(1)) / 2.0;
    }
    if (k == n - 1) {
        return (3.0 * (e[n - 1].y - e[n - 2].y) / (e[n - 1].x - e[n - 2].x) - inner(n - 2)) / 2.0;
    }
    return inner(k);
}

// Neighbouring segments use the same hermiteSlope at their shared entry and so agree in slope,
// while the curvature may jump there, unlike with the spline.
Physics::MovementValues CamTypeAlgorithmInterpolatedCubicNonEquidistant::evaluateHermite(
    const Physics::MovementValues& master)
{
    if (table_ == nullptr) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Data not initialized!");
    }
    if (isOutside(master.position)) {
        return endValues(master);
    }
    const std::uint32_t i = searchCamSegment(master.position);
    const InterpolationPointXY* e = entries();
    const double h = e[i + 1].x - e[i].x;
    const double t = (master.position - e[i].x) / h;
    const double s0 = hermiteSlope(i);
    const double s1 = hermiteSlope(i + 1);
    // At t = 1 the slope terms cancel and s0 * h + c2 + c3 is the rise in y. With h = 2, y from 0
    // to 4 and both slopes 2, c2 and c3 become 0 and y = 4 * t.
    const double c2 = 3.0 * (e[i + 1].y - e[i].y) - 2.0 * s0 * h - s1 * h;
    const double c3 = 2.0 * (e[i].y - e[i + 1].y) + s0 * h + s1 * h;
    const double y = e[i].y + s0 * h * t + c2 * t * t + c3 * t * t * t;
    // t is a share of the width, so derivatives by x divide by h once for the slope and twice for
    // the curvature.
    const double slope = s0 + (2.0 * c2 * t + 3.0 * c3 * t * t) / h;
    const double curvature = (2.0 * c2 + 6.0 * c3 * t) / (h * h);
    return slaveValues(master, y, slope, curvature);
}

} // namespace RefValueChain
