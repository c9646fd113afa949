// Random job sequences on axes that follow each other, a chain (A drives B drives C) or a
// star (one master, several slaves), linear and modulo: the master runs moves, halts and
// velocities; each slave is given gears and cams (master and slave scaling and offset, every
// start mode, aborting, buffered and at a master position; among them a non-periodic cam its
// master leaves soon with a cam with a relative slave start behind it, over a range that ends
// or begins where the first is left), halts and moves that take it out of them, custom jobs,
// superimposed moves on top of every kind, and jobs its chain refuses at their start or in
// their preparation. Judged every cycle where the PLC sees them:
// - no cycle fails;
// - the slave moves no further in a cycle than the velocities it hands out say (only the
//   first cycle of a cam that starts at its absolute position may jump);
// - while a cam runs, the view of its master moves by the master scaling times the master's
//   step (a periodic cam's view wrapping by its period);
// - a cam coupled anew (after any job that is no cam) sees its master as offset + scaling x
//   the master's position of that cycle;
// - a custom job ended by a value that is no number carries that error's code, 48.
//
// ZV_HANDOVER_SEQUENCES and ZV_HANDOVER_FIRST run more draws, or one alone;
// ZV_HANDOVER_REPORTS prints every failing draw; ZV_HANDOVER_FORK runs each draw in a
// process of its own, so that a draw that crashes the motion task is counted as one;
// ZV_HANDOVER_TRACE prints what every slave hands out in every cycle.

#include "RefValueChain/HandOverTestSupport.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/Random.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using HandOverTest::CamSetting;
using HandOverTest::Cycle;
using HandOverTest::Limits;
using RefValueChain::AxisIf;
using RefValueChain::CamPoint;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using BufferMode = RefValueChain::Axis::BufferMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;

enum class Fault { Step, ViewStep, FreshView, CustomCode, Count };

const char* nameOf(Fault fault)
{
    switch (fault) {
    case Fault::Step: return "a step beyond the velocities handed out";
    case Fault::ViewStep: return "a running cam's view off the scaled master step";
    case Fault::FreshView: return "a cam coupled anew off offset + scaling x master";
    case Fault::CustomCode: return "a custom job ended by no number without 48";
    default: return "?";
    }
}

struct Outcome {
    bool failed = false;
    bool faults[static_cast<int>(Fault::Count)] = {};
    // Refused at their creation or start, and ended in error (refused in their preparation,
    // or by an error in the cycle), by code.
    std::map<int, int> refusals;
    std::map<int, int> endedInError;
    std::string report;
};

// The steps of a periodic cam or a modulo axis are taken the short way round.
double unwrapped(double step, double period)
{
    if (period > 0.0) {
        step -= period * std::round(step / period);
    }
    return step;
}

class Sequence {
public:
    explicit Sequence(std::uint32_t seed, bool trace = false) : random_(seed), trace_(trace) {}

    Outcome run()
    {
        build();
        for (int step = 0; step < 25 && !outcome_.failed; ++step) {
            plcStep();
            const int count = 1 + random_.below(40);
            for (int i = 0; i < count && !outcome_.failed; ++i) {
                cycle();
            }
        }
        checkCustomJobs();
        for (MotionJobIf* job : started_) {
            if (job->getState() == JobState::error) {
                ++outcome_.endedInError[job->getMotionInterfaceErrorId()];
            }
        }
        return outcome_;
    }

    std::string describe() const { return description_.str(); }

private:
    struct Axis {
        AxisIf* axis = nullptr;
        int master = -1;
        double period = 0.0;
        // After the last cycle.
        MotionJobIf* job = nullptr;
        // The speed is that of the main chain and that of the superimposed move added: the two
        // may cancel in the velocity handed out.
        double position = 0.0, speed = 0.0, view = 0.0, masterPosition = 0.0;
        bool seen = false;
        // It moved further in the last cycle than its velocities say (where it starts a cam at
        // its absolute position, or follows a master that did), or a quarter of its period or
        // more: a modulo axis's step then tells nothing of the distance, the number of periods
        // it wrapped by being unknown.
        bool leapt = false;
    };
    struct Cam {
        CamSetting setting;
        double startX, endX;
        // The steepest slope of the table.
        double slope;
    };

    void build()
    {
        const int count = 2 + random_.below(3);
        const bool star = random_.chance(0.5);
        description_ << (star ? "star" : "chain") << " of " << count << ":";
        for (int i = 0; i < count; ++i) {
            Axis& a = axes_.emplace_back();
            if (random_.chance(0.4)) {
                const double periods[] = {1.0, 360.0, 2.0 * M_PI, random_.logUniform(0.5, 100.0)};
                a.period = random_.pick(periods);
            }
            const double home = a.period > 0.0 ? random_.uniform(0.0, a.period) : random_.uniform(-50.0, 50.0);
            a.axis = &kernel_.axisAt(home, a.period);
            a.master = i == 0 ? -1 : star ? 0 : i - 1;
            description_ << " [" << i << " period " << a.period << " home " << home << "]";
        }
    }

    Limits drawLimits(double vLow, double vHigh)
    {
        const double a = random_.chance(0.3) ? 1e6 : random_.logUniform(50.0, 1e4);
        return {random_.logUniform(vLow, vHigh), a, random_.chance(0.5) ? a : random_.logUniform(50.0, 1e4),
                random_.chance(0.7) ? 0.0 : random_.logUniform(1e3, 1e6)};
    }

    // Creates the job as the PLC does (a record refused at its creation counts as a refusal)
    // and starts it; the job, or null.
    MotionJobIf* start(int index, const std::string& what, const std::function<MotionJobIf*()>& make,
                       BufferMode::Type mode, double masterStart = 0.0)
    {
        description_ << "\n  cycle " << kernel_.cycleNumber << " axis " << index << ": " << what << " mode " << mode;
        MotionJobIf* const job = create(make);
        if (job == nullptr) {
            return nullptr;
        }
        try {
            axes_[index].axis->startJob(job, mode, masterStart);
            started_.push_back(job);
        } catch (const Util::Exception& refused) {
            ++outcome_.refusals[refused.getErrorNumber()];
            description_ << " refused " << refused.getErrorNumber();
        }
        return job;
    }

    MotionJobIf* create(const std::function<MotionJobIf*()>& make)
    {
        try {
            return make();
        } catch (const Util::Exception& refused) {
            ++outcome_.refusals[refused.getErrorNumber()];
            description_ << " (refused at creation " << refused.getErrorNumber() << ")";
            return nullptr;
        }
    }

    void plcStep()
    {
        if (random_.chance(0.2)) {
            masterStep();
            return;
        }
        const int index = 1 + random_.below(static_cast<int>(axes_.size()) - 1);
        Axis& slave = axes_[index];
        if (slave.axis->getCurrentStateEnum() == PlcState::ErrorStop) {
            description_ << "\n  cycle " << kernel_.cycleNumber << " axis " << index << ": reset";
            slave.axis->startReset();
            return;
        }
        AxisIf& master = *axes_[slave.master].axis;
        const BufferMode::Type mode = random_.chance(0.7) ? BufferMode::Aborting : BufferMode::Buffered;
        const double roll = random_.unit();
        if (roll < 0.2) {
            const int numerator = random_.sign() * (1 + random_.below(3));
            const auto denominator = static_cast<std::uint32_t>(1 + random_.below(4));
            const double a = random_.logUniform(1e2, 1e5);
            MotionJobIf* const job = start(
                index, "gear " + std::to_string(numerator) + "/" + std::to_string(denominator),
                [&] { return kernel_.gear(master, numerator, denominator, a, a); }, mode);
            gain_[job] = std::fabs(static_cast<double>(numerator) / denominator);
        } else if (roll < 0.55) {
            camStep(index, master);
        } else if (roll < 0.65) {
            start(index, "halt", [&] { return kernel_.halt(drawLimits(1.0, 10.0)); }, mode);
        } else if (roll < 0.7) {
            const double v = random_.sign() * random_.uniform(0.5, 20.0);
            start(index, "move velocity", [&] { return kernel_.moveVelocity(v, drawLimits(1.0, 10.0)); }, mode);
        } else if (roll < 0.75) {
            const double d = random_.sign() * random_.uniform(0.1, 30.0);
            start(
                index, "relative move",
                [&] { return kernel_.move(MotionJobType::Relative, d, drawLimits(0.5, 20.0)); }, mode);
        } else if (roll < 0.82) {
            customStep(index, master);
        } else if (roll < 0.9) {
            // Refused in their preparation: a gear on the axis itself, a move too long to plan.
            if (random_.chance(0.5)) {
                start(index, "gear on itself", [&] { return kernel_.gear(*slave.axis, 1, 1, 1e3, 1e3); },
                      BufferMode::Aborting);
            } else {
                start(
                    index, "relative move of 1e300",
                    [&] { return kernel_.move(MotionJobType::Relative, 1e300, {10.0, 100.0, 100.0, 0.0}); },
                    BufferMode::Aborting);
            }
        } else {
            const double d = random_.sign() * random_.uniform(0.01, 5.0);
            const Limits l = drawLimits(0.5, 20.0);
            description_ << "\n  cycle " << kernel_.cycleNumber << " axis " << index << ": superimposed " << d;
            MotionJobIf* const job = create([&] { return kernel_.move(MotionJobType::Superimpose, d, l); });
            if (job != nullptr) {
                try {
                    slave.axis->startSuperimposedJob(job);
                } catch (const Util::Exception& refused) {
                    ++outcome_.refusals[refused.getErrorNumber()];
                    description_ << " refused " << refused.getErrorNumber();
                }
            }
        }
    }

    void masterStep()
    {
        const double roll = random_.unit();
        if (roll < 0.5) {
            const double v = random_.sign() * random_.uniform(0.5, 20.0);
            start(0, "move velocity", [&] { return kernel_.moveVelocity(v, drawLimits(1.0, 10.0)); },
                  BufferMode::Aborting);
        } else if (roll < 0.7) {
            start(0, "halt", [&] { return kernel_.halt(drawLimits(1.0, 10.0)); }, BufferMode::Aborting);
        } else {
            const double d = random_.sign() * random_.uniform(0.1, 30.0);
            start(
                0, "relative move", [&] { return kernel_.move(MotionJobType::Relative, d, drawLimits(0.5, 20.0)); },
                BufferMode::Aborting);
        }
    }

    void camStep(int index, AxisIf& master)
    {
        if (random_.chance(0.3)) {
            relativeCamBehindAnEndingCam(index, master);
            return;
        }
        std::vector<CamPoint> table;
        double x = random_.uniform(-20.0, 20.0);
        const int points = 2 + random_.below(4);
        for (int i = 0; i < points; ++i) {
            table.emplace_back(x, random_.uniform(-30.0, 30.0));
            x += random_.uniform(0.5, 30.0);
        }
        CamSetting s;
        s.profileMode = random_.chance(0.4) ? 1 : 0;
        s.masterScaling = random_.chance(0.2) ? 1.0 : random_.logUniform(0.3, 3.0);
        s.masterOffset = random_.chance(0.2) ? random_.uniform(-20.0, 20.0) : 0.0;
        s.slaveScaling = random_.sign() * random_.uniform(0.3, 2.0);
        s.slaveStartMode = static_cast<std::uint32_t>(random_.below(3));
        s.slaveOffset = random_.chance(s.slaveStartMode == 1 ? 0.05 : 0.2) ? random_.uniform(-10.0, 10.0) : 0.0;
        s.masterStartMode = random_.chance(0.2) ? 1 : 0;
        if (s.masterStartMode == 1 && random_.chance(0.8)) {
            s.masterOffset = 0.0;
        }
        s.rampIn = {random_.logUniform(0.5, 50.0), random_.logUniform(10.0, 1e4), random_.logUniform(10.0, 1e4), 0.0};
        const double roll = random_.unit();
        const BufferMode::Type mode = roll < 0.5   ? BufferMode::Aborting
                                      : roll < 0.8 ? BufferMode::Buffered
                                                   : BufferMode::StartAtMasterPosition;
        double at = 0.0;
        if (mode == BufferMode::StartAtMasterPosition) {
            const auto running = cams_.find(axes_[index].axis->getActiveJob());
            at = running != cams_.end() ? random_.uniform(running->second.startX, running->second.endX)
                                        : random_.uniform(-20.0, 50.0);
        }
        startCam(index, master, table, s, mode, at);
    }

    void startCam(int index, AxisIf& master, const std::vector<CamPoint>& table, const CamSetting& s,
                  BufferMode::Type mode, double at)
    {
        std::ostringstream what;
        what << "cam of " << table.size() << " points from " << table.front().x << " to " << table.back().x
             << (s.profileMode == 1 ? " periodic" : "") << " master scaling " << s.masterScaling << " offset "
             << s.masterOffset << " slave scaling " << s.slaveScaling << " offset " << s.slaveOffset << " starts "
             << s.masterStartMode << "/" << s.slaveStartMode << " at " << at;
        if (table.front().camLaw == CamPoint::LawPoly5) {
            what << " (fifth order)";
        }
        MotionJobIf* const job = start(index, what.str(), [&] { return kernel_.cam(master, table, s); }, mode, at);
        if (job != nullptr) {
            double slope = 0.0;
            for (std::size_t i = 1; i < table.size(); ++i) {
                // A fifth-order segment at rest at both ends is 15/8 times as steep as its chord at most.
                const double chord = std::fabs((table[i].y - table[i - 1].y) / (table[i].x - table[i - 1].x));
                slope = std::max(slope, table[i - 1].camLaw == CamPoint::LawPoly5 ? 1.875 * chord : chord);
            }
            cams_[job] = Cam{s, table.front().x, table.back().x, slope};
            gain_[job] = std::fabs(s.slaveScaling) * slope * s.masterScaling;
        }
    }

    // A non-periodic cam that its master leaves within a few to some 40 cycles, and a cam with a
    // relative slave start buffered behind it or started at the master position where the
    // first is left, over a master range that ends there (the first's range, or one before it),
    // or begins there.
    void relativeCamBehindAnEndingCam(int index, AxisIf& master)
    {
        const Axis& slave = axes_[index];
        CamSetting first;
        first.masterScaling = random_.chance(0.3) ? 1.0 : random_.logUniform(0.3, 3.0);
        first.slaveScaling = random_.sign() * random_.uniform(0.3, 2.0);
        first.slaveStartMode = static_cast<std::uint32_t>(random_.below(3));
        first.slaveOffset = first.slaveStartMode != 1 && random_.chance(0.2) ? random_.uniform(-10.0, 10.0) : 0.0;
        first.rampIn = {random_.logUniform(0.5, 50.0), random_.logUniform(10.0, 1e4), random_.logUniform(10.0, 1e4),
                        0.0};
        // Where the first cam will see its master: a cam taking over from a cam goes on with the
        // view it had, any other job couples anew.
        MotionJobIf* const running = slave.axis->getActiveJob();
        const double velocity = master.getCurrentVelocity();
        const double view = cams_.count(running) != 0
                                ? running->getMovementValues().extra1 + first.masterScaling * velocity * Cycle
                                : first.masterScaling * master.getCurrentPosition();
        const double direction = velocity < 0.0 ? -1.0 : 1.0;
        // The master passes the first cam's last point within 1 to 40 cycles (a master at rest, once it moves).
        const double ahead =
            random_.uniform(1.0, 40.0) * std::max(std::fabs(first.masterScaling * velocity) * Cycle, 0.002);
        const double behind = random_.uniform(0.5, 30.0);
        const double leave = view + direction * ahead;
        const double from = direction > 0.0 ? view - behind : leave;
        const double to = direction > 0.0 ? leave : view + behind;
        // Straight segments or fifth-order ones at rest at every point.
        const std::uint32_t law = random_.chance(0.5) ? CamPoint::LawPoly5 : CamPoint::LawStraight;
        auto drawTable = [&](double lo, double hi) {
            std::vector<CamPoint> table;
            const int points = 2 + random_.below(3);
            for (int i = 0; i < points; ++i) {
                const double x = i + 1 == points ? hi : lo + (hi - lo) * i / (points - 1);
                table.emplace_back(x, random_.uniform(-30.0, 30.0), 0.0, 0.0, law);
            }
            return table;
        };
        startCam(index, master, drawTable(from, to), first, BufferMode::Aborting, 0.0);

        CamSetting relative;
        relative.profileMode = random_.chance(0.6) ? 1 : 0;
        relative.masterScaling = random_.chance(0.5) ? first.masterScaling : random_.logUniform(0.3, 3.0);
        relative.slaveScaling = random_.sign() * random_.uniform(0.3, 2.0);
        relative.slaveStartMode = 1;
        relative.masterStartMode = random_.chance(0.15) ? 1 : 0;
        const double width = random_.uniform(0.5, 60.0);
        const double roll = random_.unit();
        std::vector<CamPoint> table;
        if (roll < 0.25) {
            table = drawTable(from, to);
        } else if (roll < 0.75) {
            // Ending where the first is left, in the master's direction.
            table = direction > 0.0 ? drawTable(leave - width, leave) : drawTable(leave, leave + width);
        } else {
            table = direction > 0.0 ? drawTable(leave, leave + width) : drawTable(leave - width, leave);
        }
        const bool atLeave = random_.chance(0.3);
        startCam(index, master, table, relative, atLeave ? BufferMode::StartAtMasterPosition : BufferMode::Buffered,
                 atLeave ? leave : 0.0);
    }

    void customStep(int index, AxisIf& master)
    {
        HandOverTest::CustomCode& code = customCode_.emplace_back();
        code.step = random_.sign() * random_.uniform(0.0, 0.01);
        if (random_.chance(0.15)) {
            code.badFrom = 1 + random_.below(30);
            code.badValue = random_.below(3);
            const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
            code.bad = random_.pick(bad);
        }
        AxisIf* const followed = random_.chance(0.3) ? &master : nullptr;
        MotionJobIf* const job = start(index, "custom", [&] { return kernel_.custom(code, followed); },
                                       random_.chance(0.8) ? BufferMode::Aborting : BufferMode::Buffered);
        if (job != nullptr) {
            customJobs_.emplace_back(job, &code);
        }
    }

    void fail(Fault fault, int index, const std::string& what)
    {
        outcome_.failed = true;
        outcome_.faults[static_cast<int>(fault)] = true;
        std::ostringstream os;
        os << "\n    cycle " << kernel_.cycleNumber << " axis " << index << ": " << what;
        outcome_.report += os.str();
    }

    void cycle()
    {
        kernel_.cycle();
        for (int i = 1; i < static_cast<int>(axes_.size()); ++i) {
            judge(i);
        }
    }

    void judge(int index)
    {
        Axis& a = axes_[index];
        const Axis& m = axes_[a.master];
        MotionJobIf* const job = a.axis->getActiveJob();
        const double p = a.axis->getCurrentPosition();
        const double v = a.axis->getCurrentVelocity();
        const RefValueChain::Physics::MovementValues superimposed = a.axis->getSuperimposedMovementValues();
        const double speed = std::fabs(v - superimposed.velocity) + std::fabs(superimposed.velocity);
        const double mp = m.axis->getCurrentPosition();
        const auto cam = cams_.find(job);
        const bool isCam = cam != cams_.end();
        const double view = isCam ? job->getMovementValues().extra1 : 0.0;
        const bool camBefore = cams_.count(a.job) != 0;
        if (trace_) {
            std::printf("cycle %u axis %d: job %p type %u state %u, position %.17g velocity %.17g view %.17g, master "
                        "%.17g; superimposed %.17g %.17g\n",
                        kernel_.cycleNumber, index, static_cast<void*>(job), job->getMotionJobType(), job->getState(), p,
                        v, view, mp, superimposed.position, superimposed.velocity);
        }
        a.leapt = false;
        if (a.seen) {
            const double step = unwrapped(p - a.position, a.period);
            const double fastest = std::max(speed, a.speed) * Cycle;
            // At a quarter of its period a cycle or faster, a modulo axis's step tells nothing.
            const bool ambiguous = a.period > 0.0 && fastest > a.period / 4.0;
            a.leapt = ambiguous || std::fabs(step) > 1.5 * fastest + 1e-9 * (1.0 + std::fabs(p));
            // Nor does a modulo master's that leapt tell its followers how far it moved.
            if (m.leapt && m.period > 0.0) {
                a.leapt = true;
            } else {
                if (!ambiguous) {
                    judgeStep(index, job, step, fastest, std::fabs(unwrapped(mp - a.masterPosition, m.period)), p,
                              speed);
                }
                if (isCam) {
                    judgeView(index, job, cam->second, view, mp, camBefore);
                }
            }
        }
        a.job = job;
        a.position = p;
        a.speed = speed;
        a.view = view;
        a.masterPosition = mp;
        a.seen = true;
    }

    void judgeStep(int index, MotionJobIf* job, double step, double fastest, double masterStep, double p, double speed)
    {
        const Axis& a = axes_[index];
        if (cams_.count(job) != 0 && job != a.job && cams_.at(job).setting.slaveStartMode == 0) {
            return; // a cam that starts at its absolute position jumps there
        }
        // What the speeds handed out say, with room for a cycle in which they change; a
        // following job moves on with its master's step as well (which jumps where the master
        // jumps), also in the pass it calculates before it hands over.
        const double gain = std::max(gainOf(job), gainOf(a.job));
        const double bound = 1.5 * fastest + 1.5 * gain * masterStep + 1e-9 * (1.0 + std::fabs(p));
        if (std::fabs(step) > bound) {
            std::ostringstream os;
            os << "step " << step << " with speeds " << a.speed << " and " << speed << " (job type "
               << job->getMotionJobType() << (job != a.job ? ", new" : "") << ")";
            fail(Fault::Step, index, os.str());
        }
    }

    void judgeView(int index, MotionJobIf* job, const Cam& cam, double view, double mp, bool camBefore)
    {
        const Axis& a = axes_[index];
        const Axis& m = axes_[a.master];
        const CamSetting& s = cam.setting;
        const double tolerance = 1e-9 * (1.0 + std::fabs(view) + std::fabs(s.masterScaling * mp));
        if (job == a.job) {
            // A periodic cam's view wraps by the period.
            const double expected = s.masterScaling * unwrapped(mp - a.masterPosition, m.period);
            const double period = s.profileMode == 1 ? cam.endX - cam.startX : 0.0;
            if (std::fabs(unwrapped(view - a.view - expected, period)) > tolerance) {
                std::ostringstream os;
                os << "view moved " << view - a.view << " for a scaled master step of " << expected;
                fail(Fault::ViewStep, index, os.str());
            }
        } else if (!camBefore && s.masterStartMode == 0) {
            // Coupled anew; a modulo master's position may be taken a period on.
            const double expected = s.masterOffset + s.masterScaling * mp;
            if (std::fabs(unwrapped(view - expected, s.masterScaling * m.period)) > tolerance) {
                std::ostringstream os;
                os << "coupled anew with a view of " << view << " for " << expected;
                fail(Fault::FreshView, index, os.str());
            }
        }
    }

    double gainOf(const MotionJobIf* job) const
    {
        const auto gain = gain_.find(job);
        return gain != gain_.end() ? gain->second : 0.0;
    }

    void checkCustomJobs()
    {
        for (const auto& [job, code] : customJobs_) {
            if (code->badFrom < 0 || code->calls < code->badFrom) {
                continue;
            }
            if (job->getState() != JobState::error || job->getMotionInterfaceErrorId() != 48) {
                std::ostringstream os;
                os << "custom job answered no number and ended in state " << job->getState() << " with "
                   << job->getMotionInterfaceErrorId();
                fail(Fault::CustomCode, -1, os.str());
            }
        }
    }

    TestCommon::Random random_;
    bool trace_;
    HandOverTest::Kernel kernel_;
    std::vector<Axis> axes_;
    std::map<const MotionJobIf*, Cam> cams_;
    std::deque<HandOverTest::CustomCode> customCode_;
    std::vector<std::pair<MotionJobIf*, HandOverTest::CustomCode*>> customJobs_;
    std::vector<MotionJobIf*> started_;
    // How far a following job moves its slave per unit its master moves, at most.
    std::map<const MotionJobIf*, double> gain_;
    Outcome outcome_;
    std::ostringstream description_;
};

// The draw in a process of its own: a crash is the draw's failure. The child writes what
// the draw found into a pipe.
Outcome runForked(std::uint32_t seed, bool& crashed)
{
    int channel[2];
    if (pipe(channel) != 0) {
        crashed = false;
        return Sequence(seed).run();
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Outcome outcome = Sequence(seed).run();
        std::string line;
        for (int k = 0; k < static_cast<int>(Fault::Count); ++k) {
            line += outcome.faults[k] ? '1' : '0';
        }
        line += outcome.failed ? '1' : '0';
        (void)!write(channel[1], line.data(), line.size());
        _exit(0);
    }
    close(channel[1]);
    char buffer[16] = {};
    const ssize_t got = read(channel[0], buffer, sizeof buffer);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    crashed = got < static_cast<ssize_t>(Fault::Count) + 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (crashed) {
        outcome.failed = true;
        return outcome;
    }
    for (int k = 0; k < static_cast<int>(Fault::Count); ++k) {
        outcome.faults[k] = buffer[k] == '1';
    }
    outcome.failed = buffer[static_cast<int>(Fault::Count)] == '1';
    return outcome;
}

TEST(HandOverProperty, FollowingAxesMoveAsTheirJobsSayAndCamsSeeTheirMasterAsScaledWhateverJobTakesOver)
{
    const std::uint32_t count = TestCommon::settingFromEnvironment("ZV_HANDOVER_SEQUENCES", std::uint32_t{100});
    const std::uint32_t first = TestCommon::settingFromEnvironment("ZV_HANDOVER_FIRST", std::uint32_t{0});
    const bool forked = std::getenv("ZV_HANDOVER_FORK") != nullptr;
    int failed = 0;
    int crashes = 0;
    int faults[static_cast<int>(Fault::Count)] = {};
    std::map<int, int> refusals;
    std::map<int, int> endedInError;
    std::string reports;
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
        bool crashed = false;
        Outcome outcome;
        std::string description;
        if (forked) {
            outcome = runForked(seed, crashed);
        } else {
            Sequence sequence(seed, std::getenv("ZV_HANDOVER_TRACE") != nullptr);
            outcome = sequence.run();
            description = sequence.describe();
        }
        for (const auto& [code, n] : outcome.refusals) {
            refusals[code] += n;
        }
        for (const auto& [code, n] : outcome.endedInError) {
            endedInError[code] += n;
        }
        if (!outcome.failed) {
            continue;
        }
        ++failed;
        crashes += crashed ? 1 : 0;
        for (int k = 0; k < static_cast<int>(Fault::Count); ++k) {
            faults[k] += outcome.faults[k] ? 1 : 0;
        }
        reports += "\nsequence " + std::to_string(seed) + (crashed ? " crashed" : ": " + description) + outcome.report;
    }
    std::printf("hand-over sequences %u from %u: %d failed, %d of them crashed; refusals", count, first, failed,
                crashes);
    for (const auto& [code, n] : refusals) {
        std::printf(" %d: %d", code, n);
    }
    std::printf("; jobs ended in error");
    for (const auto& [code, n] : endedInError) {
        std::printf(" %d: %d", code, n);
    }
    std::printf("\n");
    for (int k = 0; k < static_cast<int>(Fault::Count); ++k) {
        if (faults[k] != 0) {
            std::printf("  %s: %d\n", nameOf(static_cast<Fault>(k)), faults[k]);
        }
    }
    if (std::getenv("ZV_HANDOVER_REPORTS") != nullptr) {
        std::printf("%s\n", reports.c_str());
    }
    EXPECT_EQ(failed, 0) << reports.substr(0, 20000);
}

} // namespace ZV_TEST_FILE_NAMESPACE
