// Random job sequences on a coordinate axis, linear or modulo, run through the kernel facade
// as a PLC runs them and judged cycle by cycle (1 ms) on the set-points the axis hands out:
//
// - on a modulo axis every position lies in [0, M), and an absolute target equal to a
//   position the axis handed out is accepted;
// - the positions' first and second differences, unwrapped, stay within the limits of the
//   job that handed them out, or of the error stop (what a job takes over counts as its
//   limit where it may: a velocity above its own, a start acceleration its jerk ramps away);
// - no cycle hands out the same set-point twice while the axis moves (a frozen cycle);
// - the difference the axis reports to its followers is that of its positions;
// - a positioning job started at rest moves only in its direction up to its end point;
//   planned again for a blend, it still moves only in its direction up to its end point
//   (no run-up from behind) and never runs back through it once there (a blend into a move
//   of the other direction turns round there: as the job was asked);
// - a positioning job is done only on its end point, a halt only at rest;
// - the axis error-stops only with the errors the sequence can raise (81, 75, 48).
//
// Tolerances: every limit by 2e-8 of itself (a move at constant velocity adds the remainder
// of its coarse per-cycle steps once a second), a first difference by 16 roundings of the
// positions' magnitude (the period on a modulo axis) per cycle, a second difference by 256;
// an end point by 1e-9 of the move's way and 128 such roundings.
//
// The sequences draw periods from 0.01 to 1e6 (1, 2 pi and 360 among them), absolute moves in
// each direction mode to 0, to the current position, next to M and a few ulp either side,
// relative, additive, move velocity, halt and stop jobs, aborting, buffered and every
// blending mode, limits with A and D apart, jerk 0 in a quarter, aborting jobs with limits
// far apart from the running job's, and errors forced inside the cycle: blends that cannot
// be had, a move too long for the cycles to count, and a linear range left.
//
// ZV_JOB_SEQUENCES (count) and ZV_JOB_SEQUENCE_FIRST (first index) run more of them;
// ZV_JOB_SEQUENCE_REPORTS prints every failing sequence, ZV_JOB_SEQUENCE_TRACE every cycle.

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/Random.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using RefValueChain::MovementDirection;
using BufferMode = RefValueChain::Axis::BufferMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr double Cycle = 0.001;
// Relative allowance on every limit: the planners' rounding, and the steps of a move at
// constant velocity (a per-cycle step with 16 bits of its mantissa cleared, their remainder
// added once a second: up to 1000 * 2^-36 of a cycle's way in that cycle).
constexpr double LimitShare = 2e-8;
// No sequence runs longer than this; a slow deceleration is judged as far as it got.
constexpr int MaximumCycles = 6000;

using TestCommon::Random;

double ulpOf(double x)
{
    const double a = std::fabs(x);
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

enum class Kind { Absolute, Relative, Additive, MoveVelocity, Halt, Stop, TooLongToCount };

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Absolute:
        return "absolute";
    case Kind::Relative:
        return "relative";
    case Kind::Additive:
        return "additive";
    case Kind::MoveVelocity:
        return "move velocity";
    case Kind::Halt:
        return "halt";
    case Kind::Stop:
        return "stop";
    case Kind::TooLongToCount:
        return "relative too long to count";
    }
    return "?";
}

bool isPositioning(Kind kind)
{
    return kind == Kind::Absolute || kind == Kind::Relative || kind == Kind::Additive ||
           kind == Kind::TooLongToCount;
}

struct Limits {
    double velocity = 0.0;
    double acceleration = 0.0;
    double deceleration = 0.0;
    double jerk = 0.0;
};

// What went wrong, by the kinds the report counts.
enum class Fault {
    OutsideModuloRange,
    HandedOutTargetRefused,
    FrozenCycle,
    VelocityBeyondLimit,
    AccelerationBeyondLimit,
    ReportedDifferenceOffByPeriods,
    AgainstItsDirection,
    BeyondItsEndPoint,
    DoneAwayFromItsEnd,
    UnexpectedError,
    Count
};

const char* nameOf(Fault fault)
{
    static const char* const names[] = {"position outside [0, M)",
                                        "absolute target equal to a handed-out position refused",
                                        "same set-point handed out twice while moving",
                                        "first difference beyond the velocity limit",
                                        "second difference beyond the acceleration limit",
                                        "reported difference off by periods",
                                        "positioning job moving against its direction or back through its end point",
                                        "positioning job beyond its end point",
                                        "done away from its end",
                                        "unexpected error stop"};
    return names[static_cast<int>(fault)];
}

// One job of a sequence: what was drawn, and what the axis made of it.
struct Job {
    Kind kind = Kind::Relative;
    Limits limits;
    // Absolute target, relative or additive distance, or the velocity of a move velocity.
    double value = 0.0;
    MovementDirection::Type direction = MovementDirection::Positive;
    BufferMode::Type mode = BufferMode::Aborting;
    // Started this many cycles after the job before, or after the axis came to rest.
    int wait = 0;
    bool waitForRest = false;
    // Drawn far apart from the job before it.
    bool farApart = false;

    MotionJobIf* job = nullptr;
    int startResult = -1;
    double positionAtStart = 0.0;
    // The first cycle it handed out, with what it took over.
    int firstCycle = -1;
    double v0 = 0.0;
    double a0 = 0.0;
    bool fromRest = false;
    double start = 0.0; // unwrapped
    double sign = 0.0;  // its direction, where promised
    double travel = 0.0;
    bool travelKnown = false;
    // A blending job was started behind it; turnsRound when the joint velocity points back.
    bool blended = false;
    bool turnsRound = false;
    BufferMode::Type blendMode = BufferMode::Aborting;
    int blendCycle = -1;
    double joint = 0.0;
    bool doneSeen = false;
    bool reachedEnd = false;
    // Bounds while it hands out.
    double velocityBound = 0.0;
    double accelerationBound = 0.0;

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << nameOf(kind) << " " << value;
        if (kind == Kind::Absolute) {
            os << " dir " << direction;
        }
        os << " (v " << limits.velocity << ", A " << limits.acceleration << ", D " << limits.deceleration << ", J "
           << limits.jerk << "), mode " << mode << (farApart ? ", far apart" : "") << ", start result " << startResult;
        return os.str();
    }
};

// The error stop the axis takes over with: its ramp and what it took over.
struct ErrorStopRamp {
    double deceleration = 36000.0;
    double jerk = 0.0;
};

struct Outcome {
    bool failed = false;
    Fault firstFault = Fault::Count;
    std::string report;
    bool faults[static_cast<int>(Fault::Count)] = {};
    // What the failing cycles had in common with the kinds of the open items.
    bool inErrorStopTakeOver = false;
    bool afterBlend = false;
    bool lowJerkTakingOverLargeAcceleration = false;
    bool shortestWayOnModulo = false;
    bool failedPreparation = false;
    int errorStops = 0;
    std::map<int, int> errorCodes;
};

// A sequence: its axis, its jobs and the judge of its cycles.
class Sequence {
public:
    explicit Sequence(std::uint32_t index, bool trace = false)
        : random_(0x9E3779B97F4A7C15ull ^ (std::uint64_t{index} * 0xD1B54A32D192ED03ull)), trace_(trace)
    {
        drawAxis();
        drawJobs();
    }

    Outcome run()
    {
        KernelTest::Kernel kernel;
        kernel_ = &kernel;
        AxisIf& axis = *kernel.facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        axis_ = &axis;
        if (modulo_) {
            axis.setMovementRangeWithModuloPeriod(period_);
        } else if (limited_) {
            axis.setMovementRangeLinearWithLimits(lowerLimit_, upperLimit_);
        }
        if (customErrorStop_) {
            axis.setErrorStopRamp(errorStop_.deceleration, errorStop_.jerk);
        }
        axis.setPowerState(true);
        for (int i = 0; i < 5 && axis.getCurrentStateEnum() != PlcState::Standstill; ++i) {
            kernel.cycle();
        }
        axis.setHomed(home_);
        kernel.cycle();
        previous_ = axis.getCurrentMovementValues();
        unwrapped_ = previous_.position;
        owner_ = axis.getActiveJob();

        for (std::size_t i = 0; i < jobs_.size() && cycles_ < MaximumCycles; ++i) {
            Job& j = jobs_[i];
            if (j.waitForRest) {
                runUntilRest(2000);
            }
            run(j.wait);
            recoverFromErrorStop();
            start(i);
        }
        runUntilRest(MaximumCycles);
        for (const Job& j : jobs_) {
            // Refused when it would have begun: the job before it goes on.
            if (j.kind == Kind::TooLongToCount && j.startResult == 0 && outcome_.failed) {
                outcome_.failedPreparation = true;
            }
        }
        kernel.facade.deleteAxis(&axis);
        for (Job& j : jobs_) {
            if (j.job != nullptr) {
                kernel.facade.markJobForDeletion(j.job);
            }
        }
        kernel.facade.deleteMotionJobsMarkedForDeletion();
        kernel_ = nullptr;
        axis_ = nullptr;
        return outcome_;
    }

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << (modulo_ ? "modulo " : limited_ ? "linear with limits " : "linear ");
        if (modulo_) {
            os << period_;
        } else if (limited_) {
            os << "[" << lowerLimit_ << ", " << upperLimit_ << "]";
        }
        os << ", homed at " << home_;
        if (customErrorStop_) {
            os << ", error stop " << errorStop_.deceleration << " / " << errorStop_.jerk;
        }
        for (const Job& j : jobs_) {
            os << "\n    " << (j.waitForRest ? "at rest + " : "+") << j.wait << " cycles: " << j.describe();
        }
        return os.str();
    }

private:
    // ---- drawing

    void drawAxis()
    {
        const double pick = random_.unit();
        if (pick < 0.55) {
            modulo_ = true;
            const double periods[] = {1.0, 2.0 * std::numbers::pi, 360.0, 0.01, 1e6};
            period_ = random_.chance(0.5) ? periods[random_.below(5)] : random_.logUniform(0.01, 1e6);
            scale_ = period_ * random_.logUniform(0.1, 3.0);
            home_ = random_.chance(0.2) ? 0.0 : random_.uniform(0.0, period_);
            if (home_ >= period_) {
                home_ = 0.0;
            }
        } else {
            scale_ = random_.logUniform(0.01, 1e4);
            home_ = random_.chance(0.3) ? 0.0 : random_.uniform(-10.0, 10.0) * scale_;
            limited_ = pick > 0.85;
            if (limited_) {
                lowerLimit_ = home_ - scale_ * random_.logUniform(0.5, 5.0);
                upperLimit_ = home_ + scale_ * random_.logUniform(0.5, 5.0);
            }
        }
        customErrorStop_ = random_.chance(0.4);
        if (customErrorStop_) {
            errorStop_.deceleration = scale_ * random_.logUniform(10.0, 1e5);
            errorStop_.jerk = random_.chance(0.5) ? 0.0 : errorStop_.deceleration * random_.logUniform(10.0, 1e4);
        }
    }

    Limits drawLimits()
    {
        Limits l;
        l.velocity = scale_ * random_.logUniform(0.3, 30.0);
        // A and D apart: each reached in 1 ms to 1 s.
        l.acceleration = l.velocity * random_.logUniform(1.0, 1000.0);
        l.deceleration = l.velocity * random_.logUniform(1.0, 1000.0);
        l.jerk = random_.chance(0.25) ? 0.0 : std::max(l.acceleration, l.deceleration) * random_.logUniform(3.0, 3000.0);
        return l;
    }

    // Limits far apart from those of the job before: each scaled by up to a thousand either
    // way, the jerk by up to ten thousand.
    Limits farFrom(const Limits& before)
    {
        Limits l;
        l.velocity = before.velocity * random_.logUniform(1e-3, 1e3);
        l.acceleration = before.acceleration * random_.logUniform(1e-3, 1e3);
        l.deceleration = before.deceleration * random_.logUniform(1e-3, 1e3);
        const double base = before.jerk > 0.0 ? before.jerk : std::max(l.acceleration, l.deceleration) * 100.0;
        l.jerk = random_.chance(0.25) ? 0.0 : base * random_.logUniform(1e-4, 1e4);
        return l;
    }

    void drawJobs()
    {
        const int count = 2 + random_.below(5);
        Limits previous = drawLimits();
        for (int i = 0; i < count; ++i) {
            Job j;
            const double pick = random_.unit();
            j.kind = pick < 0.38   ? Kind::Absolute
                     : pick < 0.56 ? Kind::Relative
                     : pick < 0.68 ? Kind::Additive
                     : pick < 0.8  ? Kind::MoveVelocity
                     : pick < 0.88 ? Kind::Halt
                     : pick < 0.93 ? Kind::Stop
                     : pick < 0.95 ? Kind::TooLongToCount
                                   : Kind::Relative;
            j.farApart = i > 0 && random_.chance(0.3);
            j.limits = j.farApart ? farFrom(previous) : drawLimits();
            previous = j.limits;
            const double modePick = random_.unit();
            j.mode = modePick < 0.35   ? BufferMode::Aborting
                     : modePick < 0.5  ? BufferMode::Buffered
                     : modePick < 0.92 ? static_cast<BufferMode::Type>(BufferMode::BlendingLow + random_.below(4))
                                       : BufferMode::AbortingWithoutTerminating;
            j.direction = static_cast<MovementDirection::Type>(random_.below(3));
            switch (j.kind) {
            case Kind::Absolute:
                // Drawn at the start, from where the axis is then.
                break;
            case Kind::Relative:
            case Kind::Additive:
                j.value = random_.chance(0.05) ? 0.0 : random_.sign() * scale_ * random_.logUniform(0.001, 3.0);
                break;
            case Kind::TooLongToCount:
                // More than 2^52 cycles at its velocity.
                j.value = random_.sign() * j.limits.velocity * 1e13;
                break;
            case Kind::MoveVelocity:
                j.value = random_.chance(0.1) ? 0.0 : random_.sign() * j.limits.velocity;
                break;
            case Kind::Halt:
            case Kind::Stop:
                break;
            }
            const double waitPick = random_.unit();
            if (waitPick < 0.15) {
                j.wait = random_.below(3);
            } else if (waitPick < 0.75) {
                j.wait = static_cast<int>(random_.logUniform(1.0, 1500.0));
            } else {
                j.waitForRest = true;
                j.wait = random_.below(5);
            }
            jobs_.push_back(j);
        }
    }

    // The absolute target of job j, drawn when it is started.
    double drawTarget(double current)
    {
        if (!modulo_) {
            const double pick = random_.unit();
            if (pick < 0.15) {
                return current;
            }
            if (pick < 0.25) {
                return 0.0;
            }
            return current + random_.sign() * scale_ * random_.logUniform(0.001, 3.0);
        }
        const double M = period_;
        const int ulps = 1 + random_.below(4);
        double nearM = M;
        for (int k = 0; k < ulps; ++k) {
            nearM = std::nextafter(nearM, 0.0);
        }
        double nearCurrent = current;
        const double towards = random_.chance(0.5) ? 0.0 : M;
        for (int k = 0; k < ulps; ++k) {
            nearCurrent = std::nextafter(nearCurrent, towards);
        }
        double aboveZero = 0.0;
        for (int k = 0; k < ulps; ++k) {
            aboveZero = std::nextafter(aboveZero, 1.0);
        }
        switch (random_.below(8)) {
        case 0:
            return 0.0;
        case 1:
            return current;
        case 2:
            return nearCurrent;
        case 3:
            return std::nextafter(M, 0.0);
        case 4:
            return nearM;
        case 5:
            return aboveZero;
        default: {
            const double anywhere = random_.uniform(0.0, M);
            return anywhere < M ? anywhere : 0.0;
        }
        }
    }

    // ---- running

    void start(std::size_t index)
    {
        Job& j = jobs_[index];
        const double current = axis_->getCurrentMovementValues().position;
        j.positionAtStart = current;
        if (j.kind == Kind::Absolute) {
            j.value = drawTarget(current);
        }
        RefValueChain::MotionAlgorithmParameters* record = nullptr;
        MotionJobType::Type type = MotionJobType::Relative;
        const RefValueChain::MotionAlgorithmMovementParameters movement(1, j.limits.velocity, j.limits.acceleration,
                                                                       j.limits.deceleration, j.limits.jerk);
        switch (j.kind) {
        case Kind::Absolute:
        case Kind::Relative:
        case Kind::Additive:
        case Kind::TooLongToCount: {
            RefValueChain::PositioningParameters& p = positioningRecords_.emplace_back();
            p.setParameters(RefValueChain::TargetPositionDescription(j.kind != Kind::Absolute, j.value), movement,
                            j.direction);
            record = &p;
            type = j.kind == Kind::Absolute   ? MotionJobType::Absolute
                   : j.kind == Kind::Additive ? MotionJobType::Additive
                                              : MotionJobType::Relative;
            break;
        }
        case Kind::MoveVelocity:
        case Kind::Halt:
        case Kind::Stop:
            record = &velocityRecords_.emplace_back(j.kind == Kind::MoveVelocity ? j.value : 0.0,
                                                    j.limits.acceleration, j.limits.deceleration, j.limits.jerk,
                                                    RefValueChain::OperationMode::Position);
            type = j.kind == Kind::MoveVelocity ? MotionJobType::MoveVel
                   : j.kind == Kind::Halt       ? MotionJobType::Halt
                                                : MotionJobType::Stop;
            break;
        }
        RefValueChain::MotionJobParameter parameter(type, record);
        j.job = kernel_->facade.createMotionJob(parameter);
        if (j.job == nullptr) {
            return;
        }
        // The job a blend re-plans: the last one in the chain.
        MotionJobIf* const active = axis_->getActiveJob();
        MotionJobIf* const end = axis_->isSubsequentJobDifferentToIdleJob() ? axis_->getSubsequentJob() : active;
        j.startResult = TestCommon::codeOf([&] { axis_->startJob(j.job, j.mode, 0.0); });
        if (trace_) {
            std::printf("after cycle %d: started %s\n", cycles_, j.describe().c_str());
        }
        if (j.kind == Kind::Absolute && modulo_ && j.startResult == 5 && j.value >= 0.0 && j.value < period_) {
            fail(Fault::HandedOutTargetRefused, "absolute target " + text(j.value) + " refused with 5");
        }
        if (j.startResult == 0 && j.mode >= BufferMode::BlendingLow && j.mode <= BufferMode::BlendingHigh) {
            markBlended(end, j, j.mode);
        }
        // Linked behind the active job in place of a job blended in there before the active
        // job has planned again: its plan blends into this job instead.
        Job* const first = jobOf(active);
        if (j.startResult == 0 && j.mode == BufferMode::AbortingWithoutTerminating && first != nullptr &&
            first->blended && first->blendCycle == cycles_) {
            markBlended(active, j, first->blendMode);
        }
    }

    // The first job passes its end point at the joint velocity; where it points back the
    // first job turns round there.
    void markBlended(MotionJobIf* first, const Job& second, BufferMode::Type mode)
    {
        Job* f = jobOf(first);
        if (f == nullptr || !isPositioning(f->kind)) {
            return;
        }
        f->blended = true;
        f->blendMode = mode;
        f->blendCycle = cycles_;
        const double vF = f->sign * f->limits.velocity;
        double vS = 0.0;
        switch (second.kind) {
        case Kind::MoveVelocity:
            vS = second.value;
            break;
        case Kind::Relative:
        case Kind::Additive:
        case Kind::TooLongToCount:
            vS = second.value < 0.0 ? -second.limits.velocity : second.limits.velocity;
            break;
        case Kind::Absolute:
            // (A move that stays where it is counts as one in positive direction.)
            vS = directionOfAbsolute(second, endOf(*f)) < 0.0 ? -second.limits.velocity : second.limits.velocity;
            break;
        default:
            break;
        }
        double joint = 0.0;
        switch (mode) {
        case BufferMode::BlendingLow:
            joint = std::fabs(vF) < std::fabs(vS) ? vF : vS;
            break;
        case BufferMode::BlendingPrevious:
            joint = vF;
            break;
        case BufferMode::BlendingNext:
            joint = vS;
            break;
        default:
            joint = std::fabs(vF) > std::fabs(vS) ? vF : vS;
            break;
        }
        // (Where the first job's direction is not yet known, any joint velocity may turn it.)
        f->turnsRound = f->sign == 0.0 || joint * f->sign < 0.0 || f->firstCycle < 0;
        // It passes its end point at the joint velocity, which may be the faster job's; its new
        // plan starts from where it is, carrying its velocity on while its jerk ramps the
        // acceleration away.
        const double carried = f->limits.jerk > 0.0 ? previous_.acceleration * previous_.acceleration /
                                                             (2.0 * f->limits.jerk)
                                                       : 0.0;
        f->joint = std::max({f->joint, std::fabs(joint), std::fabs(previous_.velocity) + carried});
        f->velocityBound = std::max(f->velocityBound, f->joint);
        if (f->job == owner_) {
            ownerBounds_.velocity = std::max(ownerBounds_.velocity, f->joint);
        }
    }

    // The end point of a positioning job in the unwrapped positions, from its start.
    double endOf(const Job& j) const
    {
        if (j.kind == Kind::Absolute && !modulo_) {
            return j.value;
        }
        return j.start + j.travel;
    }

    // Which way round an absolute move goes from `from`: +1, -1 or 0.
    double directionOfAbsolute(const Job& j, double from) const
    {
        if (!modulo_) {
            return j.value > from ? 1.0 : j.value < from ? -1.0 : 0.0;
        }
        const double travel = travelOfAbsolute(j, from);
        return travel > 0.0 ? 1.0 : travel < 0.0 ? -1.0 : 0.0;
    }

    // The way an absolute move on the modulo axis goes from `from`, by its direction mode.
    double travelOfAbsolute(const Job& j, double from) const
    {
        const double M = period_;
        double c = std::fmod(from, M);
        if (c < 0.0) {
            c += M;
        }
        const double t = j.value;
        switch (j.direction) {
        case MovementDirection::Positive:
            return t < c ? t - c + M : t - c;
        case MovementDirection::Negative:
            return t > c ? t - c - M : t - c;
        default: {
            const double half = 0.5 * M;
            if (t <= c) {
                const double back = c - t;
                return back < half ? -back : M - back;
            }
            const double ahead = t - c;
            return ahead < half ? ahead : -(M - ahead);
        }
        }
    }

    void run(int cycles)
    {
        for (int i = 0; i < cycles && cycles_ < MaximumCycles; ++i) {
            cycle();
        }
    }

    // Until the axis stands, or a move velocity has reached its velocity.
    void runUntilRest(int cycles)
    {
        int settled = 0;
        for (int i = 0; i < cycles && cycles_ < MaximumCycles && settled < 3; ++i) {
            cycle();
            const auto& v = axis_->getCurrentMovementValues();
            settled = v.acceleration == 0.0 && (v.velocity == 0.0 || movingJob()) ? settled + 1 : 0;
        }
    }

    bool movingJob() const
    {
        const MotionJobIf* const active = axis_->getActiveJob();
        return active != nullptr && active->getMotionJobType() == MotionJobType::MoveVel &&
               active->getState() != JobState::done && active->getState() != JobState::aborted &&
               active->getState() != JobState::error && jobOf(active) != nullptr &&
               jobOf(active)->value != 0.0;
    }

    void recoverFromErrorStop()
    {
        if (axis_->getCurrentStateEnum() != PlcState::ErrorStop) {
            return;
        }
        runUntilRest(2000);
        axis_->startReset();
        for (int i = 0; i < 10 && axis_->getCurrentStateEnum() == PlcState::ErrorStop && cycles_ < MaximumCycles; ++i) {
            cycle();
        }
    }

    Job* jobOf(const MotionJobIf* job)
    {
        for (Job& j : jobs_) {
            if (j.job != nullptr && j.job == job) {
                return &j;
            }
        }
        return nullptr;
    }
    const Job* jobOf(const MotionJobIf* job) const { return const_cast<Sequence*>(this)->jobOf(job); }

    // ---- judging

    void cycle()
    {
        kernel_->cycle();
        kernel_->facade.deleteMotionJobsMarkedForDeletion();
        ++cycles_;
        judge();
    }

    struct Bounds {
        double velocity = 0.0;
        double acceleration = 0.0;
    };

    // What the job now handing out takes over, and the limits it is judged by from there.
    Bounds boundsOfNewOwner(const MotionJobIf* owner, double v0, double a0)
    {
        Bounds b;
        const MotionJobType::Type type = owner != nullptr ? owner->getMotionJobType() : MotionJobType::Idle;
        if (type == MotionJobType::ErrorStop) {
            const double J = customErrorStop_ ? errorStop_.jerk : 0.0;
            const double D = customErrorStop_ ? errorStop_.deceleration : 36000.0;
            b.velocity = std::fabs(v0) + (J > 0.0 ? a0 * a0 / (2.0 * J) : 0.0);
            b.acceleration = J > 0.0 ? std::max(D, std::fabs(a0)) : D;
            return b;
        }
        Job* j = jobOf(owner);
        if (j == nullptr) {
            // The idle job holds the axis.
            return b;
        }
        const Limits& l = j->limits;
        const double J = l.jerk;
        const double largest = std::max(l.acceleration, l.deceleration);
        b.acceleration = J > 0.0 ? std::max(largest, std::fabs(a0)) : largest;
        const double carried = J > 0.0 ? a0 * a0 / (2.0 * J) : 0.0;
        switch (j->kind) {
        case Kind::Halt:
        case Kind::Stop:
            b.velocity = std::fabs(v0) + carried;
            break;
        case Kind::MoveVelocity:
            b.velocity = std::max(std::fabs(j->value), std::fabs(v0) + carried);
            break;
        default:
            // A start acceleration beyond its limits is brought back without the velocity
            // passing the larger of its own limit and the one it took over; one within them
            // carries the velocity on while its jerk ramps it away.
            b.velocity = std::max(l.velocity, std::fabs(v0) + (std::fabs(a0) > largest ? 0.0 : carried));
            break;
        }
        return b;
    }

    void takeOver(MotionJobIf* owner)
    {
        const double v0 = previous_.velocity;
        const double a0 = previous_.acceleration;
        ownerBounds_ = boundsOfNewOwner(owner, v0, a0);
        ownerSince_ = cycles_;
        ownerIsErrorStop_ = owner != nullptr && owner->getMotionJobType() == MotionJobType::ErrorStop;
        lowJerkTakeOver_ = false;
        Job* j = jobOf(owner);
        if (j == nullptr || j->firstCycle >= 0) {
            return;
        }
        j->firstCycle = cycles_;
        j->v0 = v0;
        j->a0 = a0;
        j->start = unwrapped_;
        j->fromRest = v0 == 0.0 && a0 == 0.0;
        ownerBounds_.velocity = std::max(ownerBounds_.velocity, j->joint);
        j->velocityBound = ownerBounds_.velocity;
        j->accelerationBound = ownerBounds_.acceleration;
        lowJerkTakeOver_ = j->limits.jerk > 0.0 && std::fabs(a0) > std::max(j->limits.acceleration, j->limits.deceleration);
        switch (j->kind) {
        case Kind::Absolute:
            if (modulo_) {
                j->travel = travelOfAbsolute(*j, previous_.position);
            } else {
                j->travel = j->value - unwrapped_;
            }
            j->travelKnown = true;
            break;
        case Kind::Relative:
        case Kind::TooLongToCount:
            j->travel = j->value;
            j->travelKnown = true;
            break;
        case Kind::Additive:
            // From rest the distance counts from where the axis stands.
            j->travel = j->value;
            j->travelKnown = j->fromRest;
            break;
        default:
            break;
        }
        j->sign = j->travel > 0.0 ? 1.0 : j->travel < 0.0 ? -1.0 : 0.0;
        // Taking over from a move re-planned for a blend, which ended moving, a distance counts
        // from that move's end point, which the axis has passed by the rest of its last cycle.
        const Job* const before = jobOf(owner_);
        if (before != nullptr && before->blended && isPositioning(before->kind) && !j->fromRest &&
            j->kind != Kind::Absolute &&
            (before->job->getState() == JobState::done || before->job->getState() == JobState::scheduledToBeDone)) {
            j->travelKnown = j->travelKnown && before->travelKnown && before->firstCycle >= 0;
            j->start = endOf(*before);
        }
    }

    void judge()
    {
        const RefValueChain::Physics::MovementValues now = axis_->getCurrentMovementValues();
        MotionJobIf* const owner = axis_->getActiveJob();
        const double p = now.position;
        const double M = period_;
        const double reported = axis_->getPositionDifferenceInLastRealTimeCycle();
        // A positioning job's profile counts on from where it began, unwrapped: on a modulo
        // axis its positions are rounded at the way it has come, not at the period.
        const Job* const positioning = jobOf(owner);
        const double profileMagnitude = positioning != nullptr && isPositioning(positioning->kind) &&
                                                positioning->firstCycle >= 0
                                            ? std::fabs(unwrapped_ - positioning->start) + (modulo_ ? M : 0.0)
                                            : 0.0;
        const double magnitude = std::max({std::fabs(p), std::fabs(previous_.position), modulo_ ? M : 0.0,
                                           std::fabs(reported), profileMagnitude, 1e-300});
        // A difference of positions rounded at this magnitude, and shifted by the modulo
        // wraps and set-positions of the chains, a few times over.
        const double rounding = 16.0 * ulpOf(magnitude);

        if (modulo_ && !(p >= 0.0 && p < M)) {
            fail(Fault::OutsideModuloRange, "position " + text(p));
        }

        // The unwrapped difference: the positions' own, the whole periods between them as the
        // axis reports them to its followers.
        double d = p - previous_.position;
        if (modulo_) {
            const double periods = std::nearbyint((reported - d) / M);
            d += periods * M;
            if (std::fabs(d - reported) > 1e-6 * std::max(M, std::fabs(reported))) {
                fail(Fault::ReportedDifferenceOffByPeriods, "reported " + text(reported) + " for " + text(d));
            }
            // The motion the set-points' velocities give; where it is far from a period's
            // worth, a difference of more than half a period is one off by a period.
            const double expected = 0.5 * (now.velocity + previous_.velocity) * Cycle;
            if (std::fabs(d) > 0.5 * M && std::fabs(expected) < 0.25 * M &&
                std::fabs(now.acceleration - previous_.acceleration) * Cycle * Cycle < 0.25 * M) {
                fail(Fault::ReportedDifferenceOffByPeriods,
                     "difference " + text(d) + " where the velocities give " + text(expected));
            }
        }

        if (trace_) {
            std::printf("cycle %d: %.17g %.17g %.17g reported %.17g, axis %u error %d, %s in state %u\n", cycles_, p,
                        now.velocity, now.acceleration, reported, static_cast<unsigned>(axis_->getCurrentStateEnum()),
                        static_cast<int>(axis_->getAxisErrorID()),
                        ownerName(owner).c_str(), owner != nullptr ? static_cast<unsigned>(owner->getState()) : 99u);
        }
        const bool newOwner = owner != owner_;
        const Bounds before = ownerBounds_;
        const bool errorStopBefore = ownerIsErrorStop_;
        if (newOwner) {
            takeOver(owner);
        }
        const Bounds& bounds = ownerBounds_;
        const double vAllowed = std::max(bounds.velocity, newOwner ? before.velocity : 0.0) * (1.0 + LimitShare) +
                                rounding / Cycle;
        const double first = d / Cycle;
        if (std::fabs(first) > vAllowed && cycles_ > 1) {
            noteContext(errorStopBefore);
            fail(Fault::VelocityBeyondLimit,
                 "first difference " + text(first) + " against " + text(vAllowed) + " (" + ownerName(owner) + ")");
        }
        if (havePreviousDifference_) {
            const double aAllowed = std::max(bounds.acceleration, previousBounds_.acceleration) * (1.0 + LimitShare) +
                                    16.0 * rounding / (Cycle * Cycle);
            const double second = (d - previousDifference_) / (Cycle * Cycle);
            if (std::fabs(second) > aAllowed) {
                noteContext(errorStopBefore);
                fail(Fault::AccelerationBeyondLimit, "second difference " + text(second) + " against " +
                                                         text(aAllowed) + " (" + ownerName(owner) + ")");
            }
        }
        // A cycle handed out again while the axis moves.
        if (p == previous_.position && now.velocity == previous_.velocity && previous_.velocity != 0.0 &&
            std::fabs(previous_.velocity) * Cycle > rounding) {
            noteContext(errorStopBefore);
            fail(Fault::FrozenCycle, "position " + text(p) + " velocity " + text(now.velocity));
        }

        unwrapped_ += d;
        judgeJob(owner, d, now, rounding);

        if (axis_->getCurrentStateEnum() == PlcState::ErrorStop && !errorStopSeen_) {
            errorStopSeen_ = true;
            judgeErrorStop();
        } else if (axis_->getCurrentStateEnum() != PlcState::ErrorStop) {
            errorStopSeen_ = false;
        }

        previousBounds_ = bounds;
        previousDifference_ = d;
        havePreviousDifference_ = true;
        previous_ = now;
        owner_ = owner;
    }

    void judgeJob(MotionJobIf* owner, double d, const RefValueChain::Physics::MovementValues& now, double rounding)
    {
        for (Job& j : jobs_) {
            if (j.job == nullptr || j.firstCycle < 0 || !isPositioning(j.kind)) {
                continue;
            }
            const bool handsOut = j.job == owner;
            const bool promised = j.fromRest && j.travelKnown && !j.turnsRound;
            const double step = 4.0 * rounding + 1e-12 * std::fabs(j.travel);
            if (handsOut && promised && !j.blended) {
                // From rest straight to its end point.
                if (j.sign != 0.0 && j.sign * d < -step) {
                    fail(Fault::AgainstItsDirection, "moved " + text(d) + " in job " + j.describe());
                }
                const double beyond = j.sign != 0.0 ? j.sign * (unwrapped_ - endOf(j)) : std::fabs(unwrapped_ - endOf(j));
                if (beyond > step + 1e-9 * std::fabs(j.travel)) {
                    fail(Fault::BeyondItsEndPoint, text(beyond) + " beyond the end of job " + j.describe());
                }
            }
            if (handsOut && j.fromRest && j.travelKnown && j.blended && j.sign != 0.0) {
                // Re-planned to pass its end point: on its way up to there (no run-up taken
                // from behind), and once there never back through it unless the joint
                // velocity points back (then it turns round there).
                const double along = j.sign * (unwrapped_ - endOf(j));
                const double allowed = step + 1e-9 * std::fabs(j.travel);
                const bool movedBack = j.sign * d < -step;
                // A turn inside the cycle may lie beyond the end point though neither
                // set-point does: where the speed of the cycle before could take it there.
                const bool mayHaveTurnedThere =
                    along - j.sign * d + std::fabs(previous_.velocity) * Cycle >= -allowed;
                if (along >= -allowed || (movedBack && mayHaveTurnedThere)) {
                    j.reachedEnd = true;
                }
                if (along >= -allowed) {
                    // At or beyond its end point.
                } else if (j.reachedEnd) {
                    if (!j.turnsRound) {
                        noteBlend(j);
                        fail(Fault::AgainstItsDirection,
                             "back through its end point by " + text(-along) + " in job " + j.describe());
                    }
                } else if (movedBack) {
                    noteBlend(j);
                    fail(Fault::AgainstItsDirection,
                         "moved " + text(d) + " short of its end point in job " + j.describe());
                }
            }
            const JobState::Type state = j.job->getState();
            const bool done = state == JobState::done || state == JobState::scheduledToBeDone;
            if (done && !j.doneSeen) {
                j.doneSeen = true;
                if (j.travelKnown && !j.blended && j.kind != Kind::TooLongToCount) {
                    const double miss = modulo_ ? wrappedDistance(now.position, j.start + j.travel)
                                                : std::fabs(unwrapped_ - endOf(j));
                    const double allowed = 1e-9 * std::max(std::fabs(j.travel), scale_) + 8.0 * rounding;
                    if (miss > allowed || now.velocity != 0.0) {
                        fail(Fault::DoneAwayFromItsEnd, "done " + text(miss) + " from its end at velocity " +
                                                            text(now.velocity) + ": " + j.describe());
                    }
                }
            }
        }
        const Job* halt = jobOf(owner);
        if (halt != nullptr && halt->kind == Kind::Halt && owner->getState() == JobState::scheduledToBeDone &&
            now.velocity != 0.0) {
            fail(Fault::DoneAwayFromItsEnd, "halt done at velocity " + text(now.velocity));
        }
    }

    double wrappedDistance(double p, double end) const
    {
        double r = std::fmod(p - end, period_);
        if (r < 0.0) {
            r += period_;
        }
        return std::min(r, period_ - r);
    }

    // An error stop: with one of the errors the sequence can raise.
    void judgeErrorStop()
    {
        ++outcome_.errorStops;
        const int code = static_cast<int>(axis_->getAxisErrorID());
        ++outcome_.errorCodes[code];
        // 81 a blend that cannot be had, 75 a linear range left, 48 (or 42) a move too long to
        // count.
        if (code != 81 && code != 75 && code != 48 && code != 42) {
            for (const Job& j : jobs_) {
                if (j.kind == Kind::Absolute && modulo_ && j.direction == MovementDirection::ShortestWay &&
                    j.startResult == 0) {
                    outcome_.shortestWayOnModulo = true;
                }
            }
            fail(Fault::UnexpectedError, "error stop with " + std::to_string(code));
        }
    }

    void noteContext(bool errorStopBefore)
    {
        if (ownerIsErrorStop_ && (cycles_ - ownerSince_ <= 2 || !errorStopBefore)) {
            outcome_.inErrorStopTakeOver = true;
        }
        if (lowJerkTakeOver_) {
            outcome_.lowJerkTakingOverLargeAcceleration = true;
        }
        const Job* j = jobOf(owner_);
        if (j != nullptr && j->blended) {
            outcome_.afterBlend = true;
        }
        for (const Job& job : jobs_) {
            if (job.job == owner_ && job.firstCycle >= 0 && job.limits.jerk > 0.0 &&
                std::fabs(job.a0) > std::max(job.limits.acceleration, job.limits.deceleration)) {
                outcome_.lowJerkTakingOverLargeAcceleration = true;
            }
        }
    }

    void noteBlend(const Job& j)
    {
        if (j.blended) {
            outcome_.afterBlend = true;
        }
    }

    std::string ownerName(const MotionJobIf* owner) const
    {
        if (owner == nullptr) {
            return "no job";
        }
        if (owner->getMotionJobType() == MotionJobType::ErrorStop) {
            return "error stop";
        }
        const Job* j = jobOf(owner);
        return j != nullptr ? j->describe() : "idle";
    }

    static std::string text(double x)
    {
        std::ostringstream os;
        os.precision(17);
        os << x;
        return os.str();
    }

    void fail(Fault fault, const std::string& what)
    {
        const int k = static_cast<int>(fault);
        if (!outcome_.failed) {
            outcome_.failed = true;
            outcome_.firstFault = fault;
        }
        if (!outcome_.faults[k]) {
            outcome_.faults[k] = true;
            outcome_.report += "\n  cycle " + std::to_string(cycles_) + ": " + nameOf(fault) + ": " + what;
        }
    }

    Random random_;
    bool modulo_ = false;
    bool limited_ = false;
    double period_ = 1.0;
    double lowerLimit_ = 0.0;
    double upperLimit_ = 0.0;
    double scale_ = 1.0;
    double home_ = 0.0;
    bool customErrorStop_ = false;
    ErrorStopRamp errorStop_;
    std::vector<Job> jobs_;
    std::deque<RefValueChain::PositioningParameters> positioningRecords_;
    std::deque<RefValueChain::ChangeVelocityParameters> velocityRecords_;

    KernelTest::Kernel* kernel_ = nullptr;
    AxisIf* axis_ = nullptr;
    int cycles_ = 0;
    RefValueChain::Physics::MovementValues previous_;
    double unwrapped_ = 0.0;
    MotionJobIf* owner_ = nullptr;
    Bounds ownerBounds_;
    Bounds previousBounds_;
    int ownerSince_ = 0;
    bool ownerIsErrorStop_ = false;
    bool lowJerkTakeOver_ = false;
    double previousDifference_ = 0.0;
    bool havePreviousDifference_ = false;
    bool errorStopSeen_ = false;
    bool trace_ = false;
    Outcome outcome_;
};

TEST(JobSequenceProperty, HandsOutEveryCycleWithinItsRangeTheLimitsAndTheDirectionOfItsJobs)
{
    // ZV_TRACE shows the kernel's own trace, for example "8=error"; ZV_JOB_SEQUENCE_TRACE the
    // values each cycle hands out.
    if (const char* const trace = std::getenv("ZV_TRACE")) {
        Util::Trace::configure(trace);
    }
    const bool traceCycles = std::getenv("ZV_JOB_SEQUENCE_TRACE") != nullptr;
    if (traceCycles) {
        // In step with the kernel's own trace.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    const std::uint32_t count = TestCommon::settingFromEnvironment("ZV_JOB_SEQUENCES", std::uint32_t{60});
    const std::uint32_t first = TestCommon::settingFromEnvironment("ZV_JOB_SEQUENCE_FIRST", std::uint32_t{0});
    int failed = 0;
    int faults[static_cast<int>(Fault::Count)] = {};
    int errorStops = 0;
    int inErrorStopTakeOver = 0, afterBlend = 0, lowJerk = 0, shortestWay = 0;
    std::map<int, int> codes;
    std::string reports;
    for (std::uint32_t index = first; index < first + count; ++index) {
        Sequence sequence(index, traceCycles);
        const Outcome outcome = sequence.run();
        if (traceCycles) {
            std::printf("sequence %u: %s\n", index, sequence.describe().c_str());
        }
        errorStops += outcome.errorStops;
        for (const auto& [code, n] : outcome.errorCodes) {
            codes[code] += n;
        }
        if (!outcome.failed) {
            continue;
        }
        ++failed;
        for (int k = 0; k < static_cast<int>(Fault::Count); ++k) {
            faults[k] += outcome.faults[k] ? 1 : 0;
        }
        inErrorStopTakeOver += outcome.inErrorStopTakeOver ? 1 : 0;
        afterBlend += outcome.afterBlend ? 1 : 0;
        lowJerk += outcome.lowJerkTakingOverLargeAcceleration ? 1 : 0;
        shortestWay += outcome.shortestWayOnModulo ? 1 : 0;
        std::ostringstream os;
        os << "\nsequence " << index << " [" << (outcome.inErrorStopTakeOver ? " error-stop" : "")
           << (outcome.afterBlend ? " blend" : "") << (outcome.lowJerkTakingOverLargeAcceleration ? " low-jerk" : "")
           << (outcome.shortestWayOnModulo ? " shortest-way" : "")
           << (outcome.failedPreparation ? " failed-preparation" : "") << " ]: " << sequence.describe() << outcome.report;
        reports += os.str();
    }
    std::printf("job sequences %u from %u: %d failed, %d error stops (codes", count, first, failed, errorStops);
    for (const auto& [code, n] : codes) {
        std::printf(" %d: %d", code, n);
    }
    std::printf(")\n");
    for (int k = 0; k < static_cast<int>(Fault::Count); ++k) {
        if (faults[k] != 0) {
            std::printf("  %s: %d\n", nameOf(static_cast<Fault>(k)), faults[k]);
        }
    }
    std::printf("  failing in an error stop's take-over %d, after a blend %d, low jerk taking over a large "
                "acceleration %d, shortest way on a modulo axis %d\n",
                inErrorStopTakeOver, afterBlend, lowJerk, shortestWay);
    if (std::getenv("ZV_JOB_SEQUENCE_REPORTS") != nullptr) {
        std::printf("%s\n", reports.c_str());
    }
    EXPECT_EQ(failed, 0) << reports.substr(0, 20000);
}

} // namespace
