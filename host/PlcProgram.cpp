/*
 * Runs a fixed sequence of motion calls the way a PLC task would, through externals looked up by
 * name and hash. The constructor resolves them and builds the list of steps; each cycle() runs the
 * current step once, and a step that returns Pending is run again in the next cycle. After a
 * failure or an interruption only the cleanup steps still run, and they undo just what the earlier
 * steps recorded as done. Ended steps go into a list of reports guarded by a mutex, while the
 * machine behind it has no lock and belongs to the thread that calls cycle().
 */
#include "PlcProgram.hpp"
#include "ExternalCallNote.hpp"
#include "PlcBusCycles.hpp"
#include "PlcProgramSercos.hpp"

#include "PlcProgramDevices.hpp"

#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

namespace Host {

namespace {

// The numbers the PLC writes and reads, as the motion library defines them.
constexpr std::uint32_t CoordinateAxis = 1;
constexpr std::int32_t StateDisabled = 1;
constexpr std::int32_t StateStandstill = 2;
constexpr std::int32_t StateSynchronizedMotion = 7;
// The cam steps take both Executing and Steady as running. Aborted and Error end a wait at once
// where a step tests for them, instead of at its limit.
constexpr std::int32_t JobExecuting = 2;
constexpr std::int32_t JobSteady = 3;
constexpr std::int32_t JobDone = 4;
constexpr std::int32_t JobAborted = 5;
constexpr std::int32_t JobError = 6;
constexpr std::uint16_t Aborting = 0;
constexpr std::uint16_t StartAtMasterPosition = 6;
constexpr std::uint32_t ShortestWay = 2;
constexpr std::uint32_t PositionControl = 0;
constexpr std::int16_t MasterAbsolute = 0;
constexpr std::int16_t SlaveRelative = 1;
constexpr std::int16_t SlaveRampIn = 2;

constexpr double Period = 360.0;
constexpr double Target = 90.0;
constexpr double MasterVelocity = 90.0;
// 90 / 2 = 45 per second. The first cam rises 90 over 180 of M, the same slope of 1/2, so its
// follow check uses this velocity as well.
constexpr double GearVelocity = MasterVelocity / 2.0;
// On the falling half of the cam, where the slave stands at (360 - 270) / 2 = 45.
constexpr double SwitchPosition = 270.0;
constexpr double SecondCamScaling = 2.0;
constexpr double TaskSeconds = PlcProgram::TaskPeriodMs / 1000.0;
static_assert(PlcProgramSercos::TaskPeriodMs == PlcProgram::TaskPeriodMs, "the bus waits count the program's cycles");
// A position reached is the target up to rounding; a velocity reached is the commanded one.
constexpr double Exact = 1e-6;

// Poll limits in task cycles (4 ms each): the time they stand for is counted in the bus's
// cycles (see PlcBusCycles).
constexpr std::uint32_t PowerLimit = 500;
// 1000 cycles of 4 ms are 4 s.
constexpr std::uint32_t MoveLimit = 1000;
constexpr std::uint32_t RampLimit = 500;
// M needs at most one turn (4 s) to come round to the switch position.
constexpr std::uint32_t SwitchLimit = 1500;
constexpr std::uint32_t SweepLimit = 250;
// Cycles a following slave is watched, and the task cycles it is given for that.
constexpr std::uint32_t FollowCycles = 25;
// With 25 samples wanted and 100 cycles allowed, about three samples in four may be dropped
// because M moved between the reads.
constexpr std::uint32_t SampleLimit = 4 * FollowCycles;

// The cam of both cam jobs: a triangle over one turn of M, (0,0), (180,90), (360,0), every
// segment a straight line (law 0). The law's defaults: slope and curvature 0, the
// inflexion point in the middle (0.5), the whole segment curved (1.0).
constexpr std::uint32_t StraightLine = 0;

ZvCamPoint straightLinePoint(double x, double y)
{
    ZvCamPoint point{};
    point.x = x;
    point.y = y;
    point.camLaw = StraightLine;
    point.slope = 0.0;
    point.curvature = 0.0;
    point.inflexionPointShift = 0.5;
    point.curvedPortion = 1.0;
    return point;
}

// The slave position the cam points give for a position of M; it must be changed together with the
// points in createCam(). The double fmod brings negative positions into one turn first: -90
// becomes 270 and gives 45, and 180 gives the peak of 90.
double camAt(double master)
{
    const double m = std::fmod(std::fmod(master, Period) + Period, Period);
    return m <= 180.0 ? m / 2.0 : (Period - m) / 2.0;
}

// The distance of two positions on a modulo axis, in (-180, 180].
double moduloDistance(double a, double b)
{
    // fmod leaves a value between -360 and 360, so one correction by a turn is enough: 359.9
    // against 0.1 gives 359.8, then -0.2.
    const double d = std::fmod(a - b, Period);
    if (d > Period / 2.0) {
        return d - Period;
    }
    if (d <= -Period / 2.0) {
        return d + Period;
    }
    return d;
}

// Takes doubles only, so patterns must use floating-point conversions; handles and states are
// printed with %.0f, and a double holds 32-bit integers exactly. Arguments the pattern does not
// use are ignored, and text beyond 159 characters is cut.
std::string format(const char* pattern, double a = 0.0, double b = 0.0, double c = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// One external with the record type it takes. The lookup casts without a check, so name, hash and
// Record must match each other. The pointer is null until Machine::resolve() fills it, and the
// call operator does not test it: PlcProgram runs no step when a lookup failed.
template <typename Record>
struct External {
    const char* name;
    std::uint32_t hash;
    void (*function)(Record*) = nullptr;

    void operator()(Record& record) const
    {
        // The note is thread-local, so step(), which clears and reads it, must run on the same
        // thread as the calls. A later call in the same step replaces it.
        lastExternalCalled = name;
        function(&record);
    }
};

using Status = PlcStepStatus;

// Shared by the constructor's first report and stepNames(), so that both lists start with the same
// entry.
const char* const LookupStep = "look up the externals by name and signature hash";

} // namespace

// The state of the sequence and the code of its steps. The steps share it through the Machine
// reference they are given: one step stores a handle or a flag, and later ones, above all the
// cleanup, decide by it what there is to do.
struct PlcProgram::Machine {
    struct Step {
        std::string name;
        // Also run after a step failed: it brings the axes back to rest and frees them.
        bool cleanup;
        // Called once per task cycle until it returns something other than Pending; the machine's
        // cycles is 0 on the first call.
        std::function<Status(Machine&)> run;
    };

    External<tagfc_axiscreate_struct> axiscreate{"fc_axiscreate", 0x80cd248b};
    External<tagfc_setaxistypemodulo_struct> setaxistypemodulo{"fc_setaxistypemodulo", 0xd5a3c3ba};
    External<tagfc_setaxisishomed_struct> setaxisishomed{"fc_setaxisishomed", 0xe9103872};
    External<tagfc_setaxispowerstate_struct> setaxispowerstate{"fc_setaxispowerstate", 0xc280d3f8};
    External<tagfc_getaxisstate_struct> getaxisstate{"fc_getaxisstate", 0x39ab2d37};
    External<tagfc_createpositioningjob_struct> createpositioningjob{"fc_createpositioningjob", 0xa530db76};
    External<tagfc_startjob_struct> startjob{"fc_startjob", 0x35604043};
    External<tagfc_getjobstate_struct> getjobstate{"fc_getjobstate", 0x69cdf9df};
    External<tagfc_axisgetposition_struct> axisgetposition{"fc_axisgetposition", 0x4ff49d07};
    External<tagfc_axisgetvelocity_struct> axisgetvelocity{"fc_axisgetvelocity", 0x431101a4};
    External<tagfc_markjobfordeletion_struct> markjobfordeletion{"fc_markjobfordeletion", 0x84225d90};
    External<tagfc_createmoveveljobwithdeceleration_struct> createmoveveljob{"fc_createmoveveljobwithdeceleration",
                                                                            0xc53d8e2a};
    External<tagfc_creategearjobwithdeceleration_struct> creategearjob{"fc_creategearjobwithdeceleration",
                                                                       0x45ed4d70};
    External<tagfc_createcamjobwithscalingandoffset_struct> createcamjob{"fc_createcamjobwithscalingandoffset",
                                                                         0x1c37ed1f};
    External<tagfc_getremainingrampintime_struct> getremainingrampintime{"fc_getremainingrampintime", 0x5329cef5};
    External<tagfc_createhaltjob_struct> createhaltjob{"fc_createhaltjob", 0x57125da6};
    External<tagfc_getnumofcreatedandnotyetdeletedjobs_struct> getnumofjobs{"fc_getnumofcreatedandnotyetdeletedjobs",
                                                                             0x6e271d72};
    External<tagfc_axisdeletebyhandle_struct> axisdeletebyhandle{"fc_axisdeletebyhandle", 0x56fbb7ca};

    // Must stay declared before busCycles, sercos and devices: their constructors get a reference
    // to it, and members are constructed in the order of their declaration.
    std::vector<std::string> missing;
    // Null when nobody watches, so each use tests it.
    PlcProgramWatch* watch = nullptr;
    // What the waits count.
    PlcBusCycles busCycles;
    // The steps that lead the bus: the program's first and last.
    PlcProgramSercos sercos;
    // The program's bus drive and the axis on it.
    PlcProgramDevices devices;

    // The axes and every job the program created; 0: none (yet).
    std::uint32_t axisA = 0;
    std::uint32_t axisM = 0;
    // The create calls fill these through the address in their record. A job that was created but
    // could not be started keeps its handle here, so the cleanup still marks it.
    std::uint32_t move = 0;
    std::uint32_t velocity = 0;
    std::uint32_t gear = 0;
    std::uint32_t firstCam = 0;
    std::uint32_t secondCam = 0;
    std::uint32_t haltA = 0;
    std::uint32_t haltM = 0;
    // The sequence marks the move itself and its handle stays set; this keeps the cleanup from
    // marking it a second time.
    bool moveMarked = false;
    // What the cleanup has to undo: the axes powered, halted and switched off.
    bool poweredA = false;
    // The powered flags select which axes are halted and switched off, the halted and off flags
    // which ones the following polls wait for.
    bool poweredM = false;
    bool haltedA = false;
    bool haltedM = false;
    bool offA = false;
    bool offM = false;
    bool jobsMarked = false;

    // The record of the step that runs.
    StepReport report;
    // How often the current step has run before: 0 on its first run, which is the sign for step()
    // and followSample() to start afresh.
    std::uint32_t cycles = 0;
    double worst = 0.0;
    std::uint32_t samples = 0;
    double slaveAtSwitch = 0.0;
    double gearOffset = 0.0;
    // M was seen before the switch position since the second cam was started: from then on
    // M passing it must hand over.
    bool seenBeforeSwitch = false;

    std::vector<Step> steps;
    std::size_t current = 0;
    // Once set it stays set, so no ordinary step runs after a failure, even when the cleanup
    // succeeds.
    bool failed = false;

    template <typename Record>
    void resolve(const Runtime::FunctionTable& functions, External<Record>& external)
    {
        // Every name that is not found is collected instead of stopping at the first, so the
        // lookup's report can list them all.
        external.function = reinterpret_cast<void (*)(Record*)>(functions.find(external.name, external.hash));
        if (external.function == nullptr) {
            missing.emplace_back(external.name);
        }
    }

    // The steps are built even when externals are missing, because PlcProgram still needs their
    // names for its reports.
    Machine(const Runtime::FunctionTable& functions, const PlcProgram::Ring& ring)
        : busCycles(functions, missing, TaskPeriodMs), sercos(functions, missing, ring.slaves),
          devices(functions, missing, ring.driveAddress)
    {
        resolve(functions, axiscreate);
        resolve(functions, setaxistypemodulo);
        resolve(functions, setaxisishomed);
        resolve(functions, setaxispowerstate);
        resolve(functions, getaxisstate);
        resolve(functions, createpositioningjob);
        resolve(functions, startjob);
        resolve(functions, getjobstate);
        resolve(functions, axisgetposition);
        resolve(functions, axisgetvelocity);
        resolve(functions, markjobfordeletion);
        resolve(functions, createmoveveljob);
        resolve(functions, creategearjob);
        resolve(functions, createcamjob);
        resolve(functions, getremainingrampintime);
        resolve(functions, createhaltjob);
        resolve(functions, getnumofjobs);
        resolve(functions, axisdeletebyhandle);
        buildSteps();
    }

    // --- the calls, each recording its result ---------------------------------------

    // A failed call ends the step: its code is the report's result.
    bool ok(std::int64_t result)
    {
        // A later call overwrites the code, so a step that is to report a failed call has to end
        // there; most steps chain their calls with || or && for that reason.
        report.result = result;
        return result == 0;
    }

    bool createAxis(std::uint32_t& handle, const char* name)
    {
        // The result is preset to -1 here and in the records below, so an external that writes
        // nothing counts as failed.
        tagfc_axiscreate_struct r{CoordinateAxis, &handle, -1};
        axiscreate(r);
        if (!ok(r.result)) {
            return false;
        }
        // Told at once, before the axis gets power, so the watch knows it from its first movement
        // on.
        if (watch != nullptr) {
            watch->axisCreated(name, handle);
        }
        return true;
    }
    bool setModulo(std::uint32_t axis)
    {
        tagfc_setaxistypemodulo_struct r{axis, Period, -1};
        setaxistypemodulo(r);
        return ok(r.result);
    }
    bool setHomed(std::uint32_t axis)
    {
        tagfc_setaxisishomed_struct r{axis, 1, -1};
        setaxisishomed(r);
        return ok(r.result);
    }
    bool setPower(std::uint32_t axis, bool on)
    {
        tagfc_setaxispowerstate_struct r{axis, static_cast<ZvIecBool>(on ? 1 : 0), -1};
        setaxispowerstate(r);
        return ok(r.result);
    }
    bool axisState(std::uint32_t axis, std::int32_t& state)
    {
        tagfc_getaxisstate_struct r{axis, -1, -1};
        getaxisstate(r);
        // Assigned even when the call failed; callers must look at the return value first. The
        // preset -1 matches none of the states named above.
        state = r.axisState;
        return ok(r.result);
    }
    bool jobState(std::uint32_t job, std::int32_t& state)
    {
        tagfc_getjobstate_struct r{job, -1, -1};
        getjobstate(r);
        state = r.jobState;
        return ok(r.result);
    }
    bool position(std::uint32_t axis, double& value)
    {
        tagfc_axisgetposition_struct r{axis, -1, 0.0};
        axisgetposition(r);
        value = r.position;
        return ok(r.result);
    }
    bool velocityOf(std::uint32_t axis, double& value)
    {
        tagfc_axisgetvelocity_struct r{axis, -1, 0.0};
        axisgetvelocity(r);
        value = r.velocity;
        return ok(r.result);
    }
    bool start(std::uint32_t axis, std::uint32_t job, const char* name, std::uint16_t mode,
               double startArgument = 0.0)
    {
        // The argument matters to the start at a master position, where it is the position to
        // switch at; the other starts leave it 0.
        tagfc_startjob_struct r{axis, job, mode, startArgument, -1};
        startjob(r);
        if (!ok(r.result)) {
            return false;
        }
        // Only after a successful start, so the watch hears of no job that was refused.
        if (watch != nullptr) {
            watch->jobStarted(name, job);
        }
        return true;
    }
    bool mark(std::uint32_t job)
    {
        tagfc_markjobfordeletion_struct r{job, -1};
        markjobfordeletion(r);
        return ok(r.result);
    }
    bool createHalt(std::uint32_t& job)
    {
        tagfc_createhaltjob_struct r{500.0, 0.0, &job, -1};
        createhaltjob(r);
        return ok(r.result);
    }
    bool createCam(double slaveScaling, std::int16_t slaveStartMode, std::uint32_t& job)
    {
        // 2.7 KB: kept off the task's stack.
        auto r = std::make_unique<tagfc_createcamjobwithscalingandoffset_struct>();
        r->masterAxisHandle = axisM;
        r->numberOfCamPoints = 3;
        // First and last point both have the slave at 0, so the periodic cam closes from one turn
        // to the next without a jump.
        r->camPoints[0] = straightLinePoint(0.0, 0.0);
        r->camPoints[1] = straightLinePoint(180.0, 90.0);
        r->camPoints[2] = straightLinePoint(360.0, 0.0);
        r->periodic = 1;
        r->masterOffset = 0.0;
        r->slaveOffset = 0.0;
        r->masterScaling = 1.0;
        r->slaveScaling = slaveScaling;
        // The cam reads M's own position, without an offset. follow() relies on it when it
        // evaluates camAt() at the position it read.
        r->masterStartMode = MasterAbsolute;
        r->slaveStartMode = slaveStartMode;
        r->direction = ShortestWay;
        r->velocity = 200.0;
        r->acceleration = 2000.0;
        r->deceleration = 2000.0;
        r->jerk = 0.0;
        r->jobHandle = &job;
        // This result is unsigned, unlike the others: the preset has all bits set in place of -1
        // and reaches ok() as 4294967295, still not 0.
        r->result = 0xFFFFFFFFu;
        createcamjob(*r);
        return ok(r->result);
    }

    // --- the machine ------------------------------------------------------------------

    // A wait for the motion task: its limit is the time of that many task cycles, counted in
    // the bus's cycles (see PlcBusCycles).
    Status poll(std::uint32_t limit, bool reached, const char* what)
    {
        // Tested before the limit, so a condition met in the last cycle allowed still passes.
        if (reached) {
            return Status::Passed;
        }
        std::string why;
        // The caller has to put its readings into report.values before it polls: the text goes in
        // front of them, and the failure then shows what was last seen.
        if (busCycles.over(limit, cycles, why)) {
            report.values = std::string("not ") + what + why + "; " + report.values;
            return Status::Failed;
        }
        return Status::Pending;
    }

    // Polls the state of A and M, or of those of them the flags name (none: nothing to poll).
    Status pollState(std::uint32_t limit, std::int32_t wanted, const char* what, bool ofA = true, bool ofM = true)
    {
        if (!ofA && !ofM) {
            return Status::Skipped;
        }
        // An axis that is not asked for keeps the wanted value and so counts as having arrived.
        std::int32_t a = wanted;
        std::int32_t m = wanted;
        if ((ofA && !axisState(axisA, a)) || (ofM && !axisState(axisM, m))) {
            return Status::Failed;
        }
        report.values = ofA && ofM ? format("A state %.0f, M state %.0f", a, m)
                                   : ofA ? format("A state %.0f", a) : format("M state %.0f", m);
        return poll(limit, a == wanted && m == wanted, what);
    }

    // One sample of A against where M puts it (expected, given M's position): their
    // distance, the worst so far kept. A sample counts only when M did not move while A was
    // read (no motion cycle in between); the task may be preempted there, which says nothing
    // of the kernel.
    template <typename Expected>
    Status followSample(double tolerance, const char* what, Expected expected)
    {
        // The counters are shared by all follow steps, so each one clears them on its first run.
        if (cycles == 0) {
            worst = 0.0;
            samples = 0;
        }
        double before = 0.0;
        double a = 0.0;
        double after = 0.0;
        // M is read on both sides of A: equal values mean that all three readings belong together.
        if (!position(axisM, before) || !position(axisA, a) || !position(axisM, after)) {
            return Status::Failed;
        }
        if (before == after) {
            // The modulo distance keeps the wrap from counting as an error: A at 0.05 with 359.95
            // expected is 0.1 off, not 359.9.
            const double distance = std::fabs(moduloDistance(a, expected(a, after)));
            worst = std::fmax(worst, distance);
            ++samples;
            report.values = format("%.0f samples, worst distance %.4f (tolerance %.4f)", samples, worst, tolerance);
            // Written as a negated comparison so that a distance that is not a number fails too.
            if (!(distance <= tolerance)) {
                report.values += format(", A %.4f off the ", distance) + what + format(" at M %.3f", after);
                return Status::Failed;
            }
        }
        if (samples >= FollowCycles) {
            return Status::Passed;
        }
        // The samples are the task's own: their limit counts its cycles.
        if (cycles >= SampleLimit) {
            report.values = "not enough samples within " + std::to_string(SampleLimit) + " task cycles; " + report.values;
            return Status::Failed;
        }
        return Status::Pending;
    }

    // A on the cam of M, scaled and shifted.
    Status follow(double scaling, double shift, double tolerance)
    {
        // The second cam is compared through the same formula: the shift takes up where its
        // relative start put the slave.
        return followSample(tolerance, "cam",
                            [&](double, double m) { return scaling * camAt(m) + shift; });
    }

    // A geared to M at 1/2: where the first sample and the ratio put it.
    Status followGear(double tolerance)
    {
        // The offset between A and half of M depends on where the gear engaged, so the first
        // counted sample sets it and has distance 0 by definition; the 24 after it are the actual
        // check. samples is still 0 at that point because it is raised only after this call.
        return followSample(tolerance, "gear", [&](double a, double m) {
            if (samples == 0) {
                gearOffset = a - m / 2.0;
            }
            return gearOffset + m / 2.0;
        });
    }

    void add(std::string name, bool cleanup, std::function<Status(Machine&)> run)
    {
        steps.push_back(Step{std::move(name), cleanup, std::move(run)});
    }

    // Wraps the bus steps so that they work on this machine's report and cycle count. Their status
    // is a type of its own and is translated; whatever is not Pending, Passed or Skipped ends the
    // step as failed. The vector is taken by value, so names and functions can be moved out of it.
    void add(std::vector<PlcProgramSercos::Step> sercosSteps)
    {
        for (PlcProgramSercos::Step& s : sercosSteps) {
            add(std::move(s.name), s.cleanup, [run = std::move(s.run)](Machine& p) {
                PlcProgramSercos::Context context{p.report.result, p.report.values, p.cycles};
                switch (run(context)) {
                case PlcProgramSercos::Status::Pending:
                    return Status::Pending;
                case PlcProgramSercos::Status::Passed:
                    return Status::Passed;
                case PlcProgramSercos::Status::Skipped:
                    return Status::Skipped;
                default:
                    return Status::Failed;
                }
            });
        }
    }

    // The device steps are member functions of devices. They are called on the machine passed in
    // at run time and also get its bus cycle count for their waits.
    void addDeviceSteps(const std::vector<PlcProgramDevices::Step>& deviceSteps)
    {
        for (const PlcProgramDevices::Step& s : deviceSteps) {
            add(s.name, s.cleanup, [run = s.run](Machine& p) {
                PlcProgramDevices::Report r{p.report.result, p.report.values, p.cycles, p.busCycles};
                return (p.devices.*run)(r);
            });
        }
    }

    // The order of the calls is the order of the run: bus start, devices, phase-up, devices on the
    // bus, the moves of A and M, the cleanup, and the bus's end last, after the axes are deleted.
    // A step relies on the handles and flags of those before it, so moving one means checking what
    // it reads.
    void buildSteps()
    {
        add(sercos.startSteps());
        addDeviceSteps(devices.beforeBus());
        add(sercos.phaseUpSteps());
        addDeviceSteps(devices.onBus());
        // When M cannot be created, A's handle is already stored and the cleanup deletes it.
        add("create axes A and M", false, [](Machine& p) {
            if (!p.createAxis(p.axisA, "A") || !p.createAxis(p.axisM, "M")) {
                return Status::Failed;
            }
            p.report.values = format("A handle %.0f, M handle %.0f", p.axisA, p.axisM);
            return Status::Passed;
        });
        add("modulo 360 on A and M", false, [](Machine& p) {
            return p.setModulo(p.axisA) && p.setModulo(p.axisM) ? Status::Passed : Status::Failed;
        });
        // An absolute move needs a homed axis; the virtual drives' positions are taken as they are.
        add("A and M homed", false, [](Machine& p) {
            return p.setHomed(p.axisA) && p.setHomed(p.axisM) ? Status::Passed : Status::Failed;
        });
        add("power A and M", false, [](Machine& p) {
            // M is powered only when A was. Each flag records its own axis, so a failure at M
            // still has A halted and switched off.
            p.poweredA = p.setPower(p.axisA, true);
            p.poweredM = p.poweredA && p.setPower(p.axisM, true);
            return p.poweredA && p.poweredM ? Status::Passed : Status::Failed;
        });
        add("poll Standstill of A and M", false,
            [](Machine& p) { return p.pollState(PowerLimit, StateStandstill, "Standstill"); });

        add("A: absolute move to 90, started in mode 0", false, [](Machine& p) {
            tagfc_createpositioningjob_struct r{0, ShortestWay, Target, 180.0, 1000.0, 1000.0, 0.0, &p.move, -1};
            p.createpositioningjob(r);
            if (!p.ok(r.result) || !p.start(p.axisA, p.move, "move", Aborting)) {
                return Status::Failed;
            }
            p.report.values = format("job handle %.0f", p.move);
            return Status::Passed;
        });
        add("A: poll the move done", false, [](Machine& p) {
            std::int32_t state = -1;
            if (!p.jobState(p.move, state)) {
                return Status::Failed;
            }
            p.report.values = format("job state %.0f", state);
            // An aborted or faulty job has ended without reaching the target, so there is nothing
            // left to wait for.
            if (state == JobAborted || state == JobError) {
                return Status::Failed;
            }
            return p.poll(MoveLimit, state == JobDone, "done");
        });
        add("A: check the position 90", false, [](Machine& p) {
            double a = 0.0;
            if (!p.position(p.axisA, a)) {
                return Status::Failed;
            }
            p.report.values = format("A at %.6f", a);
            return std::fabs(a - Target) <= Exact ? Status::Passed : Status::Failed;
        });
        // The handle is not cleared; moveMarked tells the cleanup that this job is dealt with.
        add("A: mark the move for deletion", false, [](Machine& p) {
            p.moveMarked = p.mark(p.move);
            return p.moveMarked ? Status::Passed : Status::Failed;
        });

        // From here M keeps turning at 90 per second, one turn in 4 s, until the cleanup halts it.
        // The gear and both cams are checked against this moving master.
        add("M: move velocity 90/s", false, [](Machine& p) {
            tagfc_createmoveveljobwithdeceleration_struct r{MasterVelocity, 500.0,    500.0, 0.0,
                                                            PositionControl, &p.velocity, -1};
            p.createmoveveljob(r);
            if (!p.ok(r.result) || !p.start(p.axisM, p.velocity, "velocity", Aborting)) {
                return Status::Failed;
            }
            p.report.values = format("job handle %.0f", p.velocity);
            return Status::Passed;
        });
        add("M: poll velocity 90", false, [](Machine& p) {
            double v = 0.0;
            if (!p.velocityOf(p.axisM, v)) {
                return Status::Failed;
            }
            p.report.values = format("M velocity %.6f", v);
            return p.poll(RampLimit, std::fabs(v - MasterVelocity) <= Exact, "at 90/s");
        });
        add("A: gear to M at 1/2 (jerk 0)", false, [](Machine& p) {
            // The ratio 1 to 2 turns M's 90 per second into the 45 that the steps below expect.
            tagfc_creategearjobwithdeceleration_struct r{p.axisM, 1, 2, 500.0, 500.0, 0.0, PositionControl, &p.gear, -1};
            p.creategearjob(r);
            if (!p.ok(r.result) || !p.start(p.axisA, p.gear, "gear", Aborting)) {
                return Status::Failed;
            }
            p.report.values = format("job handle %.0f", p.gear);
            return Status::Passed;
        });
        add("A: poll SynchronizedMotion", false, [](Machine& p) {
            std::int32_t state = -1;
            if (!p.axisState(p.axisA, state)) {
                return Status::Failed;
            }
            p.report.values = format("A state %.0f", state);
            return p.poll(RampLimit, state == StateSynchronizedMotion, "SynchronizedMotion");
        });
        // Has to come before the follow check: the first sample there fixes the offset, which
        // would still be changing while A ramps.
        add("A: velocity 45", false, [](Machine& p) {
            double v = 0.0;
            if (!p.velocityOf(p.axisA, v)) {
                return Status::Failed;
            }
            p.report.values = format("A velocity %.6f", v);
            return p.poll(RampLimit, std::fabs(v - GearVelocity) <= Exact, "at 45/s");
        });
        // The tolerance is 45 * 0.004 = 0.18, what A travels in one task cycle.
        add("A: follows M at 1/2 within one cycle's travel", false,
            [](Machine& p) { return p.followGear(GearVelocity * TaskSeconds); });

        // Started in mode 0 while the gear still runs. A later step expects the gear to have ended
        // as aborted because of this.
        add("A: cam (0,0) (180,90) (360,0) on M, straight lines, ramp-in, started in mode 0", false, [](Machine& p) {
            if (!p.createCam(1.0, SlaveRampIn, p.firstCam) || !p.start(p.axisA, p.firstCam, "cam 1", Aborting)) {
                return Status::Failed;
            }
            p.report.values = format("job handle %.0f", p.firstCam);
            return Status::Passed;
        });
        add("A: poll the end of the cam's ramp-in", false, [](Machine& p) {
            std::int32_t state = -1;
            // The remaining time is preset to a value other than 0, since 0 is what the poll takes
            // for the end of the ramp-in.
            tagfc_getremainingrampintime_struct r{p.firstCam, 0xFFFFFFFFu, 0xFFFFFFFFu};
            if (!p.jobState(p.firstCam, state)) {
                return Status::Failed;
            }
            p.getremainingrampintime(r);
            if (!p.ok(r.result)) {
                return Status::Failed;
            }
            p.report.values = format("cam state %.0f, remaining ramp-in %.0f ms", state, r.remainingRampInTime);
            if (state == JobAborted || state == JobError) {
                return Status::Failed;
            }
            // Both are needed: no ramp-in time left, and a cam that is actually running.
            return p.poll(RampLimit, (state == JobExecuting || state == JobSteady) && r.remainingRampInTime == 0,
                          "ramped in");
        });
        add("A: follows the cam within one cycle's travel", false, [](Machine& p) {
            return p.follow(1.0, 0.0, GearVelocity * TaskSeconds);
        });
        // Read once and not polled: the cam has been followed by now, so the gear's end must
        // already show.
        add("A: the gear ended aborted", false, [](Machine& p) {
            std::int32_t state = -1;
            if (!p.jobState(p.gear, state)) {
                return Status::Failed;
            }
            p.report.values = format("gear state %.0f", state);
            return state == JobAborted ? Status::Passed : Status::Failed;
        });
        // The job is handed over now but is to take effect only when M reaches 270; until then the
        // first cam goes on driving A. The relative start keeps A where it is at the switch
        // although the scaling doubles.
        add("A: second cam (slave scaling 2, relative) started in mode 6 at M 270", false, [](Machine& p) {
            double m = 0.0;
            if (!p.createCam(SecondCamScaling, SlaveRelative, p.secondCam) ||
                !p.start(p.axisA, p.secondCam, "cam 2", StartAtMasterPosition, SwitchPosition) ||
                !p.position(p.axisM, m)) {
                return Status::Failed;
            }
            p.report.values = format("job handle %.0f, M at %.3f", p.secondCam, m);
            // With M at 200 this is true and the next pass of 270 must switch. With M at 300 it is
            // false, and M has to come round past 0 first.
            p.seenBeforeSwitch = m < SwitchPosition;
            return Status::Passed;
        });
        add("A: the second cam takes over once M passes 270", false, [](Machine& p) {
            // M read before the job's state and after it: the motion task runs on between the
            // calls, for as long as this task waits to be run again.
            std::int32_t second = -1;
            double before = 0.0;
            double m = 0.0;
            if (!p.position(p.axisM, before) || !p.jobState(p.secondCam, second) || !p.position(p.axisM, m)) {
                return Status::Failed;
            }
            p.report.values = format("second cam state %.0f, M at %.3f", second, m);
            // Not taken over yet. The pass counts as missed once M, seen before 270 earlier, is
            // read beyond 270 + 2 * 90 * 0.004 = 270.72 and below 315. That fails the step at once
            // instead of after the whole limit.
            if (second != JobExecuting && second != JobSteady) {
                // Two task cycles of M's travel past the switch, seen before the state that
                // shows no takeover.
                if (p.seenBeforeSwitch && before > SwitchPosition + 2.0 * MasterVelocity * TaskSeconds &&
                    before < SwitchPosition + 45.0) {
                    p.report.values += format(": M passed 270 (at %.3f), the first cam still runs", before);
                    return Status::Failed;
                }
                // Set as soon as M is read below 270 and then kept, so a start behind the switch
                // position is judged only from the next turn on.
                p.seenBeforeSwitch = p.seenBeforeSwitch || before < SwitchPosition;
                // A takeover is handled below, so the condition is false here and poll() only
                // applies the limit.
                return p.poll(SwitchLimit, false, "taken over");
            }
            std::int32_t first = -1;
            if (!p.jobState(p.firstCam, first)) {
                return Status::Failed;
            }
            p.report.values += format(", first cam state %.0f", first);
            // The slave was on the first cam at the switch; the relative start keeps it there.
            p.slaveAtSwitch = camAt(SwitchPosition);
            // M must be read within 45 past the switch, half a second at 90 per second. A takeover
            // at some other place of the turn therefore fails, as does one that left the first cam
            // in a state other than aborted.
            const bool inTime = m >= SwitchPosition && m < SwitchPosition + 45.0;
            return first == JobAborted && inTime ? Status::Passed : Status::Failed;
        });
        add("A: follows the second cam within one cycle's travel", false, [](Machine& p) {
            // 45 - 2 * 45 = -45. At M 270 the second cam then gives 2 * 45 - 45 = 45, where the
            // first cam left A; at M 300 it gives 2 * 30 - 45 = 15.
            const double shift = p.slaveAtSwitch - SecondCamScaling * camAt(SwitchPosition);
            // Twice the slope doubles the travel per cycle, so the tolerance is 2 * 45 * 0.004 =
            // 0.36.
            return p.follow(SecondCamScaling, shift, SecondCamScaling * GearVelocity * TaskSeconds);
        });

        // The cleanup acts on what the steps before made: an axis never powered is not
        // halted, one never created not deleted.
        add("halt A and M", true, [](Machine& p) {
            if (!p.poweredA && !p.poweredM) {
                return Status::Skipped;
            }
            if (p.poweredA) {
                if (!p.createHalt(p.haltA) || !p.start(p.axisA, p.haltA, "halt", Aborting)) {
                    return Status::Failed;
                }
                // Set one axis at a time, so the next step waits only for axes whose halt was
                // really started.
                p.haltedA = true;
            }
            if (p.poweredM) {
                if (!p.createHalt(p.haltM) || !p.start(p.axisM, p.haltM, "halt", Aborting)) {
                    return Status::Failed;
                }
                p.haltedM = true;
            }
            p.report.values = format("job handles %.0f and %.0f", p.haltA, p.haltM);
            return Status::Passed;
        });
        add("poll Standstill of A and M", true, [](Machine& p) {
            return p.pollState(PowerLimit, StateStandstill, "Standstill", p.haltedA, p.haltedM);
        });
        add("power off A and M", true, [](Machine& p) {
            if (!p.poweredA && !p.poweredM) {
                return Status::Skipped;
            }
            // Each axis is tried on its own, whatever came of the other. Comparing with the
            // powered flags lets an axis that never had power pass.
            p.offA = p.poweredA && p.setPower(p.axisA, false);
            p.offM = p.poweredM && p.setPower(p.axisM, false);
            return p.offA == p.poweredA && p.offM == p.poweredM ? Status::Passed : Status::Failed;
        });
        add("poll Disabled of A and M", true,
            [](Machine& p) { return p.pollState(PowerLimit, StateDisabled, "Disabled", p.offA, p.offM); });
        add("mark every job for deletion", true, [](Machine& p) {
            // The move is left out of this list because it may already be marked; it is handled
            // separately below.
            std::uint32_t* const jobs[] = {&p.velocity, &p.gear, &p.firstCam, &p.secondCam, &p.haltA, &p.haltM};
            bool all = true;
            int marked = 0;
            if (p.move != 0 && !p.moveMarked) {
                // The call stands before && so that it is made even after an earlier one failed:
                // every job gets its mark.
                all = p.mark(p.move) && all;
                ++marked;
            }
            for (std::uint32_t* job : jobs) {
                if (*job != 0) {
                    all = p.mark(*job) && all;
                    ++marked;
                }
            }
            // When the move was the only job and is already marked, the step goes on, so that the
            // next one still waits for the count.
            if (marked == 0 && !p.moveMarked) {
                return Status::Skipped;
            }
            p.jobsMarked = true;
            p.report.values = format("%.0f jobs marked", marked);
            return all ? Status::Passed : Status::Failed;
        });
        add("poll the job count to 0", true, [](Machine& p) {
            if (!p.jobsMarked) {
                return Status::Skipped;
            }
            // Preset to a count other than 0, so a record left untouched does not pass for an
            // empty job list. This record carries no result, the count alone decides.
            tagfc_getnumofcreatedandnotyetdeletedjobs_struct r{0xFFFFFFFFu};
            p.getnumofjobs(r);
            p.report.values = format("%.0f jobs", r.numberOfJobs);
            return p.poll(SweepLimit, r.numberOfJobs == 0, "swept");
        });
        add("delete A and M", true, [](Machine& p) {
            if (p.axisA == 0 && p.axisM == 0) {
                return Status::Skipped;
            }
            bool all = true;
            for (std::uint32_t* axis : {&p.axisA, &p.axisM}) {
                if (*axis != 0) {
                    if (p.watch != nullptr) {
                        // Told before the call, while the handle still names an existing axis.
                        p.watch->axisDeleting(*axis);
                    }
                    tagfc_axisdeletebyhandle_struct r{*axis, -1};
                    p.axisdeletebyhandle(r);
                    // Both axes are tried; a failure at A does not keep M from being deleted.
                    all = p.ok(r.result) && all;
                }
            }
            return all ? Status::Passed : Status::Failed;
        });
        add(sercos.endSteps());
    }

    // Runs the current step once; a step ended yields its report. After a failure or an
    // interruption only the cleanup runs; a step interrupted while it waited ends skipped.
    bool step(StepReport& ended, bool interrupted)
    {
        // There is no bounds check: step() must not be called after the last step has ended, which
        // cycle() ensures through finished_.
        Step& s = steps[current];
        // On a step's first run the report and the external's note are cleared and the bus count
        // is taken as the base of its waits, all before the step does anything.
        if (cycles == 0) {
            report = StepReport{};
            report.name = s.name;
            lastExternalCalled = nullptr;
            busCycles.stepStarts();
        }
        // The interruption is not stored here; the caller passes it in every cycle and has to keep
        // it set.
        const bool runs = s.cleanup || !(failed || interrupted);
        Status status = Status::Skipped;
        if (runs) {
            status = s.run(*this);
        } else if (cycles != 0 && !failed) {
            report.values = "interrupted; " + report.values;
        }
        // Counts the run that ends the step too, so a report shows at least 1, even for a skipped
        // step.
        ++cycles;
        if (status == Status::Pending) {
            return false;
        }
        report.outcome = status == Status::Passed   ? Outcome::Passed
                         : status == Status::Failed ? Outcome::Failed
                                                    : Outcome::Skipped;
        // A skipped step is no failure: the steps after it still run.
        failed = failed || status == Status::Failed;
        report.cycles = cycles;
        report.external = lastExternalCalled != nullptr ? lastExternalCalled : "";
        ended = report;
        cycles = 0;
        ++current;
        return true;
    }
};

// The lookup becomes the first report. If a name is missing, each step gets a report without being
// run, and finished_ keeps cycle() from ever calling a null pointer.
PlcProgram::PlcProgram(const Runtime::FunctionTable& functions, Ring ring)
    : machine_(std::make_unique<Machine>(functions, ring))
{
    StepReport lookup;
    lookup.name = LookupStep;
    lookup.outcome = machine_->missing.empty() ? Outcome::Passed : Outcome::Failed;
    lookup.values = machine_->missing.empty() ? "all found" : "missing:";
    for (const std::string& name : machine_->missing) {
        lookup.values += " " + name;
    }
    reports_.push_back(lookup);
    if (!machine_->missing.empty()) {
        for (const Machine::Step& s : machine_->steps) {
            StepReport skipped;
            skipped.name = s.name;
            reports_.push_back(skipped);
        }
        finished_ = true;
    }
}

// Defined here because destroying the machine needs its complete type, which only this file has.
PlcProgram::~PlcProgram() = default;

// The step runs without the mutex, so a slow external does not hold up readers; only the append is
// locked. finished_ is set after the last report is in the list, so whoever sees it set finds the
// list complete.
void PlcProgram::cycle()
{
    if (finished_.load()) {
        return;
    }
    StepReport ended;
    if (machine_->step(ended, interrupted_.load())) {
        const bool last = machine_->current == machine_->steps.size();
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(std::move(ended));
        finished_ = last;
    }
}


// Sets plain pointers without a lock, so call it before the task starts to run cycle(). The
// devices keep their own copy for the axis they create.
void PlcProgram::watch(PlcProgramWatch* watch)
{
    machine_->watch = watch;
    machine_->devices.watch(watch);
}

// False while the program still runs. A skipped step also makes it false, so an interrupted run
// does not count as passed.
bool PlcProgram::passed() const
{
    if (!finished_.load()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const StepReport& report : reports_) {
        if (report.outcome != Outcome::Passed) {
            return false;
        }
    }
    return true;
}

// Returns a copy made under the lock, which the caller can read while cycle() goes on appending.
std::vector<PlcProgram::StepReport> PlcProgram::reports() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

// Lists the names in the order of the reports, with the lookup first. No lock is needed, as the
// steps do not change after construction.
std::vector<std::string> PlcProgram::stepNames() const
{
    std::vector<std::string> names{LookupStep};
    for (const Machine::Step& s : machine_->steps) {
        names.push_back(s.name);
    }
    return names;
}

const char* PlcProgram::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Passed:
        return "ok";
    case Outcome::Failed:
        return "FAILED";
    case Outcome::Skipped:
        return "skipped";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

} // namespace Host
