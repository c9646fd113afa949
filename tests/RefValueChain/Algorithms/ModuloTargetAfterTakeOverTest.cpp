// An absolute positioning on a modulo axis that takes over a move in full acceleration,
// beyond its own limits (the job before it had larger ones): the direction it is asked for
// is counted from where the move can turn, not from where a gentler stop would have ended.
// Judged on the positions the algorithm hands out, cycle by cycle (1 ms), against what the
// start alone forces:
// - the way the axis moves at first, and a reversal forced on it where its acceleration
//   cannot be brought to 0 at the jerk before its velocity crosses 0 (a0^2 / (2 J) > |v0|
//   against the velocity);
// - then, in a given direction, at most the braking of a motion against it and one turn
//   into that direction, after which it never moves back; from that turn less than a period
//   to the end;
// - a shortest-way move turns at most once beyond what is forced, and from that turn it
//   goes no more than half a period;
// - it ends at rest on the target (modulo the period).

#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/Random.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

constexpr double CycleTime = 0.001;
constexpr int CycleLimit = 200000;

struct TakeOver {
    double period = 0.0;
    double start = 0.0;
    double v0 = 0.0;
    double a0 = 0.0;
    double target = 0.0;
    MovementDirection::Type direction = MovementDirection::Positive;
    double vMax = 0.0, A = 0.0, D = 0.0, J = 0.0;

    std::string describe() const
    {
        static const char* const names[] = {"positive", "negative", "shortest way"};
        std::ostringstream os;
        os.precision(12);
        os << names[direction] << " to " << target << " (period " << period << ") from " << start << " at v0=" << v0
           << " a0=" << a0 << ", vMax=" << vMax << " A=" << A << " D=" << D << " J=" << J;
        return os.str();
    }
};

struct Journey {
    std::vector<double> positions; // the start, then one per cycle
    double endVelocity = 0.0;
    bool ended = false;
    bool tooLong = false; // planned beyond the cycles followed here
    std::string refused;
};

Journey travel(const TakeOver& t)
{
    Journey journey;
    PositionInMovementRangeVerifierAdapter verifier;
    verifier.setMovementRangeWithModuloPeriod(t.period);
    const Physics::MovementValues start(t.start, t.v0, t.a0, 0.0, 0);
    verifier.setInitialMovementValues(start);
    PositioningParameters record;
    record.setParameters(TargetPositionDescription(false, t.target),
                         MotionAlgorithmMovementParameters(1, t.vMax, t.A, t.D, t.J), t.direction);
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(CycleTime);
    try {
        algorithm.setParameters(&record);
        algorithm.prepare(start, verifier);
    } catch (const RefPosGeneratorException& e) {
        journey.refused = e.what();
        return journey;
    }
    journey.positions.push_back(t.start);
    if (algorithm.getTotalTime() > CycleLimit * CycleTime) {
        journey.tooLong = true;
        return journey;
    }
    for (int i = 1; i <= CycleLimit; ++i) {
        algorithm.calculateMovement(static_cast<unsigned int>(i));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        journey.positions.push_back(v.position);
        if (algorithm.getCurrentDefinitionRangeSection() != DefinitionRangeSection::InDefinitionRange) {
            journey.ended = true;
            journey.endVelocity = v.velocity;
            break;
        }
    }
    return journey;
}

double sign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

// Whether the start forces a reversal: its acceleration, against its velocity, cannot be
// brought to 0 at the jerk before the velocity crosses 0. Without a jerk it can, at once.
bool reversalIsForced(const TakeOver& t)
{
    return t.J > 0.0 && t.v0 * t.a0 < 0.0 && t.a0 * t.a0 / (2.0 * t.J) > std::fabs(t.v0);
}

// Empty where the journey keeps to what the direction asks; else what it did.
std::string judge(const TakeOver& t, const Journey& journey)
{
    std::ostringstream failure;
    failure.precision(12);
    if (!journey.refused.empty()) {
        return "refused: " + journey.refused;
    }
    if (!journey.ended) {
        return "not at its end after " + std::to_string(CycleLimit) + " cycles";
    }
    const std::vector<double>& x = journey.positions;
    double scale = 1.0;
    for (const double p : x) {
        scale = std::max(scale, std::fabs(p));
    }
    const double tolerance = 1e-9 * scale;
    const double end = x.back();
    const double offTarget = std::remainder(end - t.target, t.period);
    if (!(std::fabs(offTarget) <= tolerance) || !(std::fabs(journey.endVelocity) <= 1e-9 * t.vMax)) {
        failure << "ends at " << end << " (" << offTarget << " off the target) at velocity " << journey.endVelocity;
        return failure.str();
    }

    // The ways the start forces, in order; then what the direction asks.
    std::vector<double> ways;
    const double first = t.v0 != 0.0 ? sign(t.v0) : t.J > 0.0 ? sign(t.a0) : 0.0;
    if (first != 0.0) {
        ways.push_back(first);
    }
    const bool forced = reversalIsForced(t);
    if (forced) {
        ways.push_back(-first);
    }
    const std::size_t forcedTurns = forced ? 1 : 0;
    const bool shortest = t.direction == MovementDirection::ShortestWay;
    const double asked = t.direction == MovementDirection::Positive ? 1.0 : -1.0;
    if (!shortest && (ways.empty() || ways.back() != asked)) {
        ways.push_back(asked);
    }

    // Walks the positions: a turn is a step back of more than the rounding from the
    // farthest point the current way reached.
    const std::size_t allowed = shortest ? (first == 0.0 ? 0 : forcedTurns + 1) : ways.size() - 1;
    std::vector<double> turns;
    double way = ways.empty() ? 0.0 : ways.front();
    double farthest = x.front();
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (way == 0.0) {
            // From rest the shortest way: whichever the move takes first.
            if (std::fabs(x[i] - x.front()) > tolerance) {
                way = sign(x[i] - x.front());
                farthest = x[i];
            }
            continue;
        }
        if ((x[i] - farthest) * way >= 0.0) {
            farthest = x[i];
            continue;
        }
        if ((farthest - x[i]) * way <= tolerance) {
            continue;
        }
        turns.push_back(farthest);
        if (turns.size() > allowed) {
            failure << "turns at " << farthest << " in cycle " << i << ", " << turns.size() << " turns where "
                    << allowed << " are forced or asked for";
            return failure.str();
        }
        way = -way;
        farthest = x[i];
    }
    // From the axis's own turn (not one its start forces) to the end lies less than a
    // period, or half of one the shortest way; so from a start at rest.
    const double most = shortest ? 0.5 * t.period : t.period;
    const bool ownTurn = turns.size() > forcedTurns;
    if (ownTurn || (first == 0.0 && shortest)) {
        const double from = ownTurn ? turns.back() : x.front();
        const double rest = std::fabs(end - from);
        if (!(rest <= most + tolerance)) {
            failure << "goes " << rest << " from " << (ownTurn ? "its turn at " : "its start at ") << from << " to "
                    << end << ", more than " << most;
            return failure.str();
        }
    }
    return {};
}

struct Tally {
    int journeys = 0;
    int failed = 0;
    int reported = 0;
    int forced = 0;
    int tooLong = 0;
};

void check(const TakeOver& t, Tally& tally, const char* name)
{
    ++tally.journeys;
    tally.forced += reversalIsForced(t) ? 1 : 0;
    const Journey journey = travel(t);
    if (journey.tooLong) {
        ++tally.tooLong;
        return;
    }
    const std::string failure = judge(t, journey);
    if (failure.empty()) {
        return;
    }
    ++tally.failed;
    if (tally.reported++ < 12) {
        ADD_FAILURE() << name << ": " << t.describe() << "\n  " << failure;
    }
}

// The limits: vMax 105,026, A = D = 205,276, J = 1.44e6.
constexpr double VMax = 105026.0;
constexpr double Limit = 205276.0;
constexpr double Jerk = 1.44e6;

// The move before had larger limits: it left the axis at -17,409 units/s accelerating at
// -1.2e6 at 2237.16 on an axis of 8,900. A velocity change to rest with the new limits
// would stop at 322.14; the positioning's own ramp (up to vMax) brakes as far as -42,858.71,
// so a target counted from 322.14 in the negative direction lay 4 turns behind where it
// could turn.
TEST(ModuloTargetAfterTakeOver, ANegativeMoveTakingOverAnAccelerationBeyondItsLimitsGoesOneWay)
{
    TakeOver t;
    t.period = 8900.0;
    t.start = 2237.16;
    t.v0 = -17409.0;
    t.a0 = -1.2e6;
    t.target = 2546.3;
    t.direction = MovementDirection::Negative;
    t.vMax = VMax;
    t.A = Limit;
    t.D = Limit;
    t.J = Jerk;
    const Journey journey = travel(t);
    EXPECT_EQ(judge(t, journey), "");
    const std::vector<double>& x = journey.positions;
    double lowest = x.front();
    for (const double p : x) {
        lowest = std::min(lowest, p);
    }
    std::printf("the issue's move: %zu cycles, lowest %.2f, ends at %.2f\n", x.size() - 1, lowest, x.back());
}

// Every direction, accelerations of 1, 2, 6 and 10 times the limit they meet (A speeding
// up, D braking) either way, at 30 % and 95 % of vMax either way; on an axis of 1,000 so
// that a stop point off by the ramp the positioning really plans lands on another turn.
// Without a jerk the acceleration steps: those rows hold on any start.
TEST(ModuloTargetAfterTakeOver, EveryDirectionIsKeptFromWhereTheMoveCanTurnWhateverItTookOver)
{
    Tally tally;
    const MovementDirection::Type directions[] = {MovementDirection::Positive, MovementDirection::Negative,
                                                  MovementDirection::ShortestWay};
    for (const double jerk : {Jerk, 0.0}) {
        for (const MovementDirection::Type direction : directions) {
            for (const double times : {1.0, 2.0, 6.0, 10.0}) {
                for (const double share : {0.3, 0.95}) {
                    for (const double velocitySign : {1.0, -1.0}) {
                        for (const double accelerationSign : {1.0, -1.0}) {
                            if (jerk == 0.0 && times != 10.0) {
                                continue;
                            }
                            for (const double target : {120.0, 730.0}) {
                                TakeOver t;
                                t.period = 1000.0;
                                t.start = 437.5;
                                t.v0 = velocitySign * share * VMax;
                                t.a0 = accelerationSign * times * Limit;
                                t.target = target;
                                t.direction = direction;
                                t.vMax = VMax;
                                t.A = Limit;
                                t.D = Limit;
                                t.J = jerk;
                                check(t, tally, "row");
                            }
                        }
                    }
                }
            }
        }
    }
    std::printf("modulo take-overs: %d journeys (%d with a forced reversal), %d failed\n", tally.journeys,
                tally.forced, tally.failed);
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.tooLong, 0);
}

// Drawn take-overs: vMax 1 to 1000, A and D 100 to 1e5 drawn apart, J from a thousandth to
// a thousand times the jerk whose ramp of the start acceleration runs the speed vMax on
// (0 in a tenth); the start speed up to 1.2 vMax either way (0 in a tenth), the start
// acceleration 1 to 12 times the limit it meets, either way; periods from a twentieth of what
// vMax covers in a second to 5 times that; targets anywhere in the period, every
// direction. Starts within a percent of forcing a reversal are drawn again (the judgement
// could not tell). ZV_MODULO_TAKEOVERS and ZV_MODULO_TAKEOVER_SEED draw more and others.
TEST(ModuloTargetAfterTakeOverProperty, EveryDirectionIsKeptFromWhereTheMoveCanTurn)
{
    const auto draws = TestCommon::settingFromEnvironment("ZV_MODULO_TAKEOVERS", 400);
    TestCommon::Random r(TestCommon::settingFromEnvironment("ZV_MODULO_TAKEOVER_SEED", std::uint64_t{0x89A0D0}));
    Tally tally;
    for (int i = 0; i < draws; ++i) {
        TakeOver t;
        t.vMax = r.logUniform(1.0, 1000.0);
        t.A = r.logUniform(100.0, 1e5);
        t.D = r.logUniform(100.0, 1e5);
        t.v0 = r.chance(0.1) ? 0.0 : r.sign() * t.vMax * r.uniform(0.0, 1.2);
        const double a = r.logUniform(1.0, 12.0);
        t.a0 = r.sign() * a;
        t.a0 *= t.a0 * t.v0 > 0.0 || t.v0 == 0.0 ? t.A : t.D;
        t.J = r.chance(0.1) ? 0.0 : t.a0 * t.a0 / (2.0 * t.vMax) * r.logUniform(1e-3, 1e3);
        if (t.J > 0.0 && t.v0 * t.a0 < 0.0 &&
            std::fabs(t.a0 * t.a0 / (2.0 * t.J) - std::fabs(t.v0)) < 0.01 * std::fabs(t.v0)) {
            --i;
            continue;
        }
        t.period = t.vMax * r.logUniform(0.05, 5.0);
        t.start = r.uniform(0.0, t.period);
        t.target = r.uniform(0.0, t.period);
        t.direction = static_cast<MovementDirection::Type>(r.below(3));
        SCOPED_TRACE("draw " + std::to_string(i));
        check(t, tally, ("draw " + std::to_string(i)).c_str());
    }
    std::printf("drawn modulo take-overs: %d journeys (%d with a forced reversal, %d planned too long to follow), "
                "%d failed\n",
                tally.journeys, tally.forced, tally.tooLong, tally.failed);
    EXPECT_EQ(tally.failed, 0);
}

} // namespace ZV_TEST_FILE_NAMESPACE
