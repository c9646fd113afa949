// Random scalings of a device, position and increment resolutions and gears drawn over the
// whole range the PLC can give (a share of the position resolutions right below the largest
// double, as a PLC once gave), set in a random order. Each value is either taken or refused
// with its setter's code, leaving every parameter as it was; and whatever the scaler then
// holds gives finite feedback from the worst counter the device can report: its whole range
// moved in every one of the shortest Sercos cycles, the dead-time compensation looking ahead
// or back as far as it goes. A second computation in long double says which scalings leave
// the finite doubles: a value is refused where, and only where, it does.
//
// ZV_SCALING_DRAWS draws (2000), the first with ZV_SCALING_SEED (1), one seed a draw.

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Scaler.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/Random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::Scaler;

constexpr double LargestDouble = std::numeric_limits<double>::max();
constexpr long double Largest = std::numeric_limits<double>::max();
constexpr long double Smallest = std::numeric_limits<double>::min();
// A draw this close to a bound (relatively) may land on either side of it in doubles.
constexpr long double BoundaryTolerance = 1e-9L;

struct Parameters {
    double incrementResolution = Scaler::DefaultIncrementResolution;
    double positionResolution = Scaler::DefaultPositionResolution;
    std::uint32_t gearIn = 1;
    std::uint32_t gearOut = 1;
    bool operator==(const Parameters&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Parameters& p)
{
    return os << p.incrementResolution << " increments per " << p.positionResolution << " units, gear " << p.gearIn
              << "/" << p.gearOut;
}

Parameters of(const Scaler& scaler)
{
    return {scaler.getIncrementResolution(), scaler.getPositionResolution(), scaler.getGearIn(), scaler.getGearOut()};
}

enum class Verdict { finite, beyond, atTheBoundary };

// In long double, whose range holds every product of two doubles and a gear: the ratios
// between increments and user units, the divisor of the revolutions per minute and the
// largest feedback (the counter's range over the cube of the shortest cycle), each within
// the normal finite doubles or not.
Verdict judge(const Parameters& p)
{
    const long double increments = p.incrementResolution;
    const long double units = p.positionResolution;
    const long double in = p.gearIn;
    const long double out = p.gearOut;
    const long double cycle = Scaler::ShortestCycleTime;
    const long double factor = increments / units;
    const long double incrementsPerUnit = increments * out / (units * in);
    const long double unitsPerIncrement = units * in / (increments * out);
    const long double largestFeedback = unitsPerIncrement * 4294967296.0L / (cycle * cycle * cycle);
    const long double normal[] = {factor, factor * out, incrementsPerUnit, unitsPerIncrement};
    const long double bounded[] = {units * in, largestFeedback};
    bool beyond = false;
    bool near = false;
    for (const long double x : normal) {
        beyond = beyond || x < Smallest || x > Largest;
        near = near || std::fabs(x / Smallest - 1.0L) < BoundaryTolerance || std::fabs(x / Largest - 1.0L) < BoundaryTolerance;
    }
    for (const long double x : bounded) {
        beyond = beyond || x > Largest;
        near = near || std::fabs(x / Largest - 1.0L) < BoundaryTolerance;
    }
    return near ? Verdict::atTheBoundary : (beyond ? Verdict::beyond : Verdict::finite);
}

// The worst counter: every cycle a jump of nearly its whole range or a random count. False
// with the first value that is not finite.
bool feedbackStaysFinite(Scaler& scaler, TestCommon::Random& random, std::string& where)
{
    scaler.setFilterWindowSize(static_cast<std::uint32_t>(1 + random.below(8)));
    const double delays[] = {0.1, -0.1, 0.0, random.uniform(-0.1, 0.1)};
    scaler.setDeadTimeCompensationDelay(random.pick(delays));
    scaler.initializeWithCurrentDeviceIncrements(0);
    std::int32_t increments = 0;
    for (int cycle = 0; cycle < 60; ++cycle) {
        if (random.chance(0.8)) {
            const std::uint32_t jump = random.chance(0.5) ? 0x7FFFFFFFu : 0x80000000u;
            increments = static_cast<std::int32_t>(static_cast<std::uint32_t>(increments) + jump);
        } else {
            increments = static_cast<std::int32_t>(random.uniform(-2147483648.0, 2147483647.0));
        }
        scaler.updateDriveFeedbackIncrements(increments);
        scaler.updateMovement(DeviceAPI::ReadingSpan::ofCycles(1, Scaler::ShortestCycleTime), static_cast<std::uint32_t>(cycle));
        const double values[] = {scaler.getPosition(),
                                 scaler.getVelocity(),
                                 scaler.getAcceleration(),
                                 scaler.convertIncrementsToUserUnits(increments),
                                 scaler.convertIncrementsToUserUnitsWithoutOffset(4294967295.0),
                                 scaler.calculateHomingPositionOverflow(scaler.getPosition(), increments),
                                 scaler.calcIncrements(1.0)};
        for (const double value : values) {
            if (!std::isfinite(value)) {
                std::ostringstream text;
                text << "cycle " << cycle << ": position " << scaler.getPosition() << ", velocity "
                     << scaler.getVelocity() << ", acceleration " << scaler.getAcceleration();
                where = text.str();
                return false;
            }
        }
    }
    return true;
}

double drawPositionResolution(TestCommon::Random& random)
{
    const double roll = random.unit();
    if (roll < 0.25) {
        return random.logUniform(1.0, 1e4);
    }
    if (roll < 0.5) {
        return random.logUniform(1e307, LargestDouble);
    }
    return random.logUniform(1.0, LargestDouble);
}

double drawIncrementResolution(TestCommon::Random& random)
{
    return random.chance(0.5) ? std::floor(random.logUniform(1.0, 2147483647.0)) : random.logUniform(1.0, LargestDouble);
}

std::uint32_t drawGear(TestCommon::Random& random)
{
    return random.chance(0.6) ? static_cast<std::uint32_t>(1 + random.below(100))
                              : static_cast<std::uint32_t>(std::floor(random.logUniform(1.0, 4294967295.0)));
}

TEST(ScalingRangeProperty, AScalingLeavingTheFiniteDoublesIsRefusedUnchangedAndEveryOtherGivesFiniteFeedback)
{
    const auto draws = TestCommon::settingFromEnvironment("ZV_SCALING_DRAWS", std::uint32_t{2000});
    const auto first = TestCommon::settingFromEnvironment("ZV_SCALING_SEED", std::uint32_t{1});
    int refused = 0;
    int taken = 0;
    int refusedWithinRange = 0;
    int takenBeyondRange = 0;
    int changedByRefusal = 0;
    int notFinite = 0;
    std::string firstReport;
    const auto report = [&](const std::string& text) {
        if (firstReport.empty()) {
            firstReport = text;
        }
    };
    for (std::uint32_t seed = first; seed < first + draws; ++seed) {
        TestCommon::Random random(seed);
        Scaler scaler;
        const int order = random.below(3);
        for (int step = 0; step < 3; ++step) {
            const Parameters before = of(scaler);
            Parameters candidate = before;
            std::int32_t expectedCode = 0;
            std::function<void()> set;
            switch ((order + step) % 3) {
            case 0:
                candidate.positionResolution = drawPositionResolution(random);
                expectedCode = -35;
                set = [&] { scaler.setPositionResolution(candidate.positionResolution); };
                break;
            case 1:
                candidate.incrementResolution = drawIncrementResolution(random);
                expectedCode = -52;
                set = [&] { scaler.setIncrementResolution(candidate.incrementResolution); };
                break;
            default:
                candidate.gearIn = drawGear(random);
                candidate.gearOut = drawGear(random);
                expectedCode = -37;
                set = [&] { scaler.setGearFactor(candidate.gearIn, candidate.gearOut); };
                break;
            }
            std::int32_t code = 0;
            try {
                set();
            } catch (const DeviceAPI::DeviceApiException& e) {
                code = e.getResultCode();
            }
            std::ostringstream text;
            text << "seed " << seed << ": from " << before << " to " << candidate << " -> " << code;
            const Verdict verdict = judge(candidate);
            if (code != 0) {
                ++refused;
                if (code != expectedCode) {
                    report(text.str() + ", not " + std::to_string(expectedCode));
                    ++changedByRefusal;
                }
                if (!(of(scaler) == before)) {
                    ++changedByRefusal;
                    report(text.str() + ": the refusal changed the scaling");
                }
                if (verdict == Verdict::finite) {
                    ++refusedWithinRange;
                    report(text.str() + ": refused within the finite doubles");
                }
            } else {
                ++taken;
                if (verdict == Verdict::beyond) {
                    ++takenBeyondRange;
                    report(text.str() + ": taken beyond the finite doubles");
                }
            }
        }
        std::string where;
        if (!feedbackStaysFinite(scaler, random, where)) {
            ++notFinite;
            std::ostringstream text;
            text << "seed " << seed << ": " << of(scaler) << " gives feedback that is not finite, " << where;
            report(text.str());
        }
    }
    std::cout << "[ scaling  ] " << draws << " draws from seed " << first << ": " << taken << " values taken, "
              << refused << " refused; taken beyond the finite doubles " << takenBeyondRange
              << ", refused within them " << refusedWithinRange << ", refusals that changed something "
              << changedByRefusal << ", scalings with feedback that is not finite " << notFinite << "\n";
    EXPECT_EQ(takenBeyondRange, 0) << firstReport;
    EXPECT_EQ(refusedWithinRange, 0) << firstReport;
    EXPECT_EQ(changedByRefusal, 0) << firstReport;
    EXPECT_EQ(notFinite, 0) << firstReport;
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, static_cast<int>(draws));
}

} // namespace ZV_TEST_FILE_NAMESPACE
