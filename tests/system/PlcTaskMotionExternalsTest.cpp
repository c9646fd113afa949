// A PLC task on the simulated ring, beside the motion task, that reaches the kernel only
// through the motion kernel component's externals looked up by name and signature hash:
// a multi-axis group whose PLC code, attached to the group's event through the runtime's
// event manager, moves two slaves after two masters; a homing on a reference switch that
// the task reads and hands on; a touch-probe homing fed the position the task captured; a
// custom job whose PLC code answers on its callback event; a gear at -1/2 and a movement
// monitor that follows the master. Each task cycle runs one step of a small program; every
// wait is a poll limited in cycles.

#include "Cds/CustomJobEventParameters.hpp"
#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;

// The numbers the PLC writes and reads, as the motion library defines them.
constexpr std::uint32_t CoordinateAxis = 1;
// Axis states as state() returns them. ErrorStop is 0, so a failed read is reported as -1 and not
// as 0, which would look like a real state.
constexpr std::int32_t StateErrorStop = 0;
constexpr std::int32_t StateStandstill = 2;
constexpr std::int32_t StateContinuousMotion = 6;
constexpr std::int32_t StateSynchronizedMotion = 7;
// Compared with what jobState() returns for the homing jobs.
constexpr std::int32_t JobDone = 4;
constexpr std::uint32_t PositionControl = 0;
// Goes into the identifier when an event is created and again into IEventOpen. Both places must
// use the same value, because the event is opened by its id together with this component. The
// custom job's callback event uses it too.
constexpr std::uint32_t GroupEventComponent = 0x2005;
// Requests found in the record the group posts. GroupCode::onEvent ignores other values.
constexpr std::uint32_t GroupPrepares = 1;
constexpr std::uint32_t GroupCalculates = 2;
// Requests found in the custom job's record. 1 and 2 also occur among the group's requests, but
// each callback reads its own record type, so the two sets never meet.
constexpr std::uint32_t CustomJobPrepares = 1;
constexpr std::uint32_t CustomJobCalculates = 2;
constexpr std::uint32_t CustomJobAsksTargetState = 3;
// Written by the custom job's code as its answer to a calculation, not compared with jobState().
constexpr std::uint32_t JobExecuting = 2;

// A typed call through a looked-up function pointer. The callee writes its results into the
// record, so the caller passes a named record and reads it afterwards. The pointer is called
// unchecked: a lookup that found nothing must stop the test before a script runs, which the
// HasFailure assertions in the tests do.
template <typename Record>
struct External {
    void (*function)(Record*) = nullptr;
    void operator()(Record& record) const { function(&record); }
};

// The program of the task: steps run one after the other, one per task cycle; a step that
// is not done within its limit, or that fails, ends the program. A limit is given in task
// cycles and counted in the ring's: what a step waits for is the motion task's work, which a
// loaded host runs late, not in fewer cycles (see countIn).
class PlcScript {
public:
    // Pending runs the same step again in the next task cycle, Done moves on to the next step,
    // Failed ends the program with the step's name in the report.
    enum class Status { Pending, Done, Failed };
    struct Step {
        std::string name;
        std::uint32_t limit;
        std::function<Status()> run;
    };

    // Add the steps before the task starts: the list has no lock, and cycle() holds a reference
    // into it while a step runs. The program needs at least one step, as cycle() takes the current
    // one without looking at the size.
    void add(std::string name, std::uint32_t limit, std::function<Status()> run)
    {
        steps_.push_back(Step{std::move(name), limit, std::move(run)});
    }
    // Before the task starts: the limits count that ring's cycles, for a task of that period.
    void countIn(const SercosSim::Ring& ring, std::chrono::milliseconds taskPeriod)
    {
        // Only the address is kept, so the ring must live for as long as the task calls cycle().
        ring_ = &ring;
        taskPeriod_ = taskPeriod;
    }
    // One task cycle; true once the program has ended.
    bool cycle()
    {
        // The task goes on calling after the program has ended. Without this return, current_
        // would index past the last step.
        if (finished_.load()) {
            return true;
        }
        Step& step = steps_[current_];
        // The ring's cycle is noted just before the step's first run, so time spent in earlier
        // steps does not count against this one.
        if (!started_) {
            started_ = true;
            stepFrom_ = ring_->cycle();
        }
        // The step runs before its limit is looked at, so even a step with limit 1 on a late host
        // runs once, and a step that comes back Done after its limit still counts as done.
        const Status status = step.run();
        // The limit becomes a time first: 500 cycles of a 4 ms task are 2000 ms, which is then
        // converted into cycles of the ring.
        const bool over = ring_->cycle() - stepFrom_ >= SystemTest::ringCyclesIn(*ring_, step.limit * taskPeriod_);
        if (status == Status::Failed || (status == Status::Pending && over)) {
            // The text is written under the lock because the test's thread reads it through
            // failure(). It is complete before finished_ is set, so whoever sees the program
            // finished also finds the reason.
            const std::lock_guard<std::mutex> lock(mutex_);
            failure_ = step.name + (status == Status::Failed ? ": failed" : ": not within its cycles") + "; " + note_;
            finished_ = true;
        } else if (status == Status::Done) {
            started_ = false;
            // With three steps, current_ goes 0, 1, 2 and becomes 3 after the last one, which
            // equals the size and ends the program with an empty failure text.
            finished_ = ++current_ == steps_.size();
        }
        return finished_.load();
    }
    // Read from the test's thread while the task runs, hence the atomic.
    bool finished() const { return finished_.load(); }
    // Returns a copy taken under the lock. An empty text means no failure so far, so it says that
    // the program succeeded only once finished() is true.
    std::string failure() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }
    // What the running step last saw, for the report of its failure.
    void note(std::string text) { note_ = std::move(text); }

private:
    std::vector<Step> steps_;
    // Index of the running step. Only the task's thread changes it, like started_ and stepFrom_,
    // so these need no lock.
    std::size_t current_ = 0;
    const SercosSim::Ring* ring_ = nullptr;
    std::chrono::milliseconds taskPeriod_{0};
    bool started_ = false;
    std::uint64_t stepFrom_ = 0;
    std::string note_;
    // Mutable so that the const failure() can lock it.
    mutable std::mutex mutex_;
    std::string failure_;
    std::atomic<bool> finished_{false};
};

// Loads the motion kernel component into a PLC runtime beside a simulated ring and offers its
// functions as small calls. A test looks up the extra functions it needs, fills a PlcScript with
// steps that capture the test's locals by reference, and calls run(), which returns after the task
// has been stopped. Only then does the test read those locals.
class PlcTaskOnRing : public ::testing::Test {
protected:
    using Status = PlcScript::Status;

    PlcTaskOnRing()
    {
        // Set before the component is loaded and cleared after it is unloaded, so the graph is in
        // place for the whole time the component is loaded.
        Cds::Components::useModuleGraph(&system.module());
        static const Runtime::ComponentEntry components[] = {{"ZavudeVivuru", ZavudeVivuru__Entry}};
        // Only kept here and asserted in run(), because a fatal assertion cannot be used in a
        // constructor.
        loaded = runtime.load(components);
        // The name, the hash and the record type of a line belong together. Change one and the
        // others must follow, since the cast in external() does not check the record.
        axiscreate = external<tagfc_axiscreate_struct>("fc_axiscreate", 0x80cd248b);
        axisdeletebyhandle = external<tagfc_axisdeletebyhandle_struct>("fc_axisdeletebyhandle", 0x56fbb7ca);
        setaxispowerstate = external<tagfc_setaxispowerstate_struct>("fc_setaxispowerstate", 0xc280d3f8);
        getaxisstate = external<tagfc_getaxisstate_struct>("fc_getaxisstate", 0x39ab2d37);
        axisgetposition = external<tagfc_axisgetposition_struct>("fc_axisgetposition", 0x4ff49d07);
        axisgetvelocity = external<tagfc_axisgetvelocity_struct>("fc_axisgetvelocity", 0x431101a4);
        getaxisishomed = external<tagfc_getaxisishomed_struct>("fc_getaxisishomed", 0xc5ff6885);
        startjob = external<tagfc_startjob_struct>("fc_startjob", 0x35604043);
        getjobstate = external<tagfc_getjobstate_struct>("fc_getjobstate", 0x69cdf9df);
        markjobfordeletion = external<tagfc_markjobfordeletion_struct>("fc_markjobfordeletion", 0x84225d90);
        createmoveveljob = external<tagfc_createmoveveljobwithdeceleration_struct>(
            "fc_createmoveveljobwithdeceleration", 0xc53d8e2a);
        createhaltjob = external<tagfc_createhaltjob_struct>("fc_createhaltjob", 0x57125da6);
        getnumofjobs = external<tagfc_getnumofcreatedandnotyetdeletedjobs_struct>(
            "fc_getnumofcreatedandnotyetdeletedjobs", 0x6e271d72);
    }
    ~PlcTaskOnRing() override
    {
        // The task is stopped first because its steps call into the component. Only then is the
        // component unloaded, and the module graph is withdrawn last.
        application.stop();
        runtime.unload();
        Cds::Components::useModuleGraph(nullptr);
    }

    template <typename Record>
    External<Record> external(const char* name, std::uint32_t hash)
    {
        // A function that is not found is a non-fatal failure, so the constructor goes on and
        // reports each missing name instead of only the first.
        PFEXTERNAL const function = runtime.functions().find(name, hash);
        EXPECT_NE(function, nullptr) << name;
        // The cast trusts the caller: nothing here compares Record with the signature behind the
        // hash.
        return External<Record>{reinterpret_cast<void (*)(Record*)>(function)};
    }

    // The script in a 4 ms IEC task below the motion task, on the ring at CP4; the time
    // limit only guards a task that stopped, the script's own limits are in cycles.
    void run(PlcScript& script)
    {
        // A fatal assertion leaves only run(), not the test that called it. The test's own
        // expectations still run afterwards, on whatever values the steps had reached.
        ASSERT_EQ(loaded, 0u);
        // The period must equal the interval of the task added below, or the steps' limits would
        // be converted with the wrong length.
        script.countIn(system.ring(), 4ms);
        // The lambda holds the caller's script by reference, so the script has to live until
        // application.stop() below.
        ASSERT_TRUE(application.addCyclicTask("PlcTask", 4, 40, [&script](tagTask_Desc&) { script.cycle(); }));
        // The ring is brought to CP4 before the application starts, so the first step already
        // finds it there.
        ASSERT_TRUE(system.start());
        ASSERT_TRUE(system.reach(Phase::Cp4));
        application.start(&runtime.plc());
        const bool finished = system.waitInRingTime([&] { return script.finished(); }, 60s);
        // Stopped before the next assertion can return, so no task is left running a script whose
        // captured locals are about to go away.
        application.stop();
        ASSERT_TRUE(finished) << "the PLC task stopped";
        // The empty string on the left means that all steps came back Done. Otherwise the
        // comparison prints the step's name and its last note.
        EXPECT_EQ("", script.failure());
    }

    // --- the PLC's calls ---------------------------------------------------------------

    std::int32_t createAxis(std::uint32_t& handle)
    {
        // The result is preset to -1, here and in the calls below, so a call that leaves the
        // record untouched reads as a failure. The handle comes back through the pointer, not in
        // the record.
        tagfc_axiscreate_struct r{CoordinateAxis, &handle, -1};
        axiscreate(r);
        return r.result;
    }
    std::int32_t power(std::uint32_t axis, bool on)
    {
        tagfc_setaxispowerstate_struct r{axis, static_cast<ZvIecBool>(on ? 1 : 0), -1};
        setaxispowerstate(r);
        return r.result;
    }
    std::int32_t state(std::uint32_t axis)
    {
        // Folds two answers into one: the state if the call succeeded, else -1, which no State
        // constant uses. A poll for a state therefore just stays pending while the call fails.
        tagfc_getaxisstate_struct r{axis, -1, -1};
        getaxisstate(r);
        return r.result == 0 ? r.axisState : -1;
    }
    double position(std::uint32_t axis)
    {
        // A failed read gives NAN. Each comparison with it, even with itself, is false, so waits
        // for a position stay pending and sampling steps that compare two readings drop the
        // sample.
        tagfc_axisgetposition_struct r{axis, -1, NAN};
        axisgetposition(r);
        return r.result == 0 ? r.position : NAN;
    }
    double velocity(std::uint32_t axis)
    {
        // NAN on failure, as for the position: a poll for an exact velocity does not pass on a
        // failed read.
        tagfc_axisgetvelocity_struct r{axis, -1, NAN};
        axisgetvelocity(r);
        return r.result == 0 ? r.velocity : NAN;
    }
    std::int32_t start(std::uint32_t axis, std::uint32_t job)
    {
        // The job must already have been created by one of the create calls. Starting it is what
        // binds it to the axis.
        tagfc_startjob_struct r{axis, job, 0, 0.0, -1};
        startjob(r);
        return r.result;
    }
    std::int32_t jobState(std::uint32_t job)
    {
        // Gives -1 if the call fails, so a failed read is not taken for JobDone.
        tagfc_getjobstate_struct r{job, -1, -1};
        getjobstate(r);
        return r.result == 0 ? r.jobState : -1;
    }
    std::int32_t moveVelocity(double v, std::uint32_t& job)
    {
        // Only creates the job; the axis moves once start() gets the handle. The caller adds the
        // handle to its job list, from which addFreeSteps marks it at the end.
        tagfc_createmoveveljobwithdeceleration_struct r{v, 1000.0, 1000.0, 0.0, PositionControl, &job, -1};
        createmoveveljob(r);
        return r.result;
    }
    std::int32_t halt(std::uint32_t& job)
    {
        // A halt is a job like the others: it must be started on its axis, and its handle has to
        // be marked in the end.
        tagfc_createhaltjob_struct r{1000.0, 0.0, &job, -1};
        createhaltjob(r);
        return r.result;
    }
    std::int32_t mark(std::uint32_t job)
    {
        // A result of 0 says that the mark was accepted, not that the job is gone. That is why
        // addFreeSteps goes on to poll the job count.
        tagfc_markjobfordeletion_struct r{job, -1};
        markjobfordeletion(r);
        return r.result;
    }
    std::uint32_t jobCount()
    {
        // This record has no result field, so the count itself is preset to a value far from 0. An
        // untouched record cannot pass for "no jobs left".
        tagfc_getnumofcreatedandnotyetdeletedjobs_struct r{0xFFFFFFFFu};
        getnumofjobs(r);
        return r.numberOfJobs;
    }
    bool homed(std::uint32_t axis)
    {
        // A failed call counts as not homed.
        tagfc_getaxisishomed_struct r{axis, -1, 0};
        getaxisishomed(r);
        return r.result == 0 && r.homed != 0;
    }

    // Creates and powers the axes, then polls them in Standstill.
    void addAxesSteps(PlcScript& script, std::vector<std::uint32_t>& axes, std::size_t count)
    {
        // The vector is captured by reference and filled while the script runs, so it is still
        // empty when the later steps are added. Those steps may index it only inside their own
        // lambdas. The count is captured by value.
        script.add("create and power the axes", 1, [this, &axes, count] {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t handle = 0;
                if (createAxis(handle) != 0 || power(handle, true) != 0) {
                    return Status::Failed;
                }
                // The order of creation is the index the tests use, for example axes 0 and 1 as
                // the group's masters and 2 and 3 as its slaves.
                axes.push_back(handle);
            }
            return Status::Done;
        });
        // Each cycle starts again at the first axis, so the step ends only when one pass finds all
        // of them in Standstill. 500 cycles give it 2 s.
        script.add("poll Standstill", 500, [this, &axes] {
            for (const std::uint32_t axis : axes) {
                if (state(axis) != StateStandstill) {
                    return Status::Pending;
                }
            }
            return Status::Done;
        });
    }
    // Halts the axes; then marks every job, polls the job count to 0 and deletes the axes.
    void addCleanUpSteps(PlcScript& script, std::vector<std::uint32_t>& jobs, std::vector<std::uint32_t>& axes)
    {
        // Halting and freeing are separate so that a test can put steps between them, as the group
        // test does, or leave the halt out, as the custom job test does.
        addHaltSteps(script, jobs, axes);
        addFreeSteps(script, jobs, axes);
    }
    void addHaltSteps(PlcScript& script, std::vector<std::uint32_t>& jobs, std::vector<std::uint32_t>& axes)
    {
        // The flag lives in the lambda itself, which is mutable and kept in the script, so it
        // survives from one cycle to the next. The halt jobs are created once, and later cycles
        // only poll.
        script.add("halt the axes and poll Standstill", 1000, [this, &jobs, &axes, halted = false]() mutable {
            if (!halted) {
                for (const std::uint32_t axis : axes) {
                    std::uint32_t job = 0;
                    if (halt(job) != 0 || start(axis, job) != 0) {
                        return Status::Failed;
                    }
                    // The halt jobs join the caller's list, so addFreeSteps marks them as well. A
                    // job left out of the list would keep the count above 0.
                    jobs.push_back(job);
                }
                halted = true;
            }
            for (const std::uint32_t axis : axes) {
                if (state(axis) != StateStandstill) {
                    return Status::Pending;
                }
            }
            return Status::Done;
        });
    }
    void addFreeSteps(PlcScript& script, std::vector<std::uint32_t>& jobs, std::vector<std::uint32_t>& axes)
    {
        // The flag keeps a job from being marked a second time while the step waits for the count.
        script.add("mark every job and poll the job count to 0", 250, [this, &jobs, marked = false]() mutable {
            if (!marked) {
                for (const std::uint32_t job : jobs) {
                    if (mark(job) != 0) {
                        return Status::Failed;
                    }
                }
                marked = true;
            }
            // The count is not limited to the list: it takes in any job the kernel still holds.
            // Whatever else owns jobs must be gone before this step, or it runs into its limit.
            return jobCount() == 0 ? Status::Done : Status::Pending;
        });
        // Comes after the job count has reached 0, so no job is left that could still refer to one
        // of these axes.
        script.add("delete the axes", 1, [this, &axes] {
            for (const std::uint32_t axis : axes) {
                tagfc_axisdeletebyhandle_struct r{axis, -1};
                axisdeletebyhandle(r);
                if (r.result != 0) {
                    return Status::Failed;
                }
            }
            return Status::Done;
        });
    }

    // Before the module: its motion task posts into the runtime's events until it stops.
    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system{SystemTest::driveLines(2)};
    // Declared after the runtime and the ring system, so it is destroyed before both.
    Runtime::PlcApplication application{"Application"};
    // Not 0 until the load has reported success, so run() refuses to start without it.
    RTS_RESULT loaded = 1;

    // These pointers are filled once in the constructor and only read after that, so the task's
    // thread can use them without a lock.
    External<tagfc_axiscreate_struct> axiscreate;
    External<tagfc_axisdeletebyhandle_struct> axisdeletebyhandle;
    External<tagfc_setaxispowerstate_struct> setaxispowerstate;
    External<tagfc_getaxisstate_struct> getaxisstate;
    External<tagfc_axisgetposition_struct> axisgetposition;
    External<tagfc_axisgetvelocity_struct> axisgetvelocity;
    External<tagfc_getaxisishomed_struct> getaxisishomed;
    External<tagfc_startjob_struct> startjob;
    External<tagfc_getjobstate_struct> getjobstate;
    External<tagfc_markjobfordeletion_struct> markjobfordeletion;
    External<tagfc_createmoveveljobwithdeceleration_struct> createmoveveljob;
    External<tagfc_createhaltjob_struct> createhaltjob;
    External<tagfc_getnumofcreatedandnotyetdeletedjobs_struct> getnumofjobs;
};

// ---------------------------------------------------------------------------------------
// A multi-axis group

// The group's PLC code: runs in the motion task whenever the group posts its event; slave 0
// follows the sum of the masters, slave 1 their difference.
struct GroupCode {
    // The callback looks nothing up itself: both functions are set before the script runs.
    External<tagfc_getmovementvaluesofmasterchannel_struct> masterValues;
    External<tagfc_setmovementvaluesonslavechannel_struct> setSlave;
    // Channel handles, written by the PLC task one step before the group is started and read in
    // the motion task. They have no lock, so they must not change while the group runs.
    std::uint32_t masters[2] = {};
    std::uint32_t slaves[2] = {};
    // The counters are atomic because the motion task counts while other threads may read. An
    // assertion inside the callback would not stop the script, so the callback only counts and the
    // test judges afterwards.
    std::atomic<std::uint32_t> calculations{0};
    std::atomic<std::uint32_t> invalidMasters{0};
    std::atomic<std::uint32_t> refusedSlaves{0};

    // Static because it is registered as a plain function pointer. The object comes back through
    // pUserParameter, which is the &code given at registration, so that object must outlive the
    // registration.
    static void onEvent(EventParam* parameter)
    {
        auto& code = *static_cast<GroupCode*>(parameter->pUserParameter);
        auto& record = *static_cast<tagST_MultiAxisGroupEventParameters*>(parameter->pParameter);
        // A prepare request is answered in the record alone; no channel is read or written for it.
        if (record.request == GroupPrepares) {
            record.done = 0;
            return;
        }
        if (record.request != GroupCalculates) {
            return;
        }
        // Counted before the masters are looked at, so the number includes calculations in which a
        // master had no valid values.
        code.calculations.fetch_add(1);
        tagfc_getmovementvaluesofmasterchannel_struct a{code.masters[0], -1, 0.0, 0.0, 0.0};
        tagfc_getmovementvaluesofmasterchannel_struct b{code.masters[1], -1, 0.0, 0.0, 0.0};
        code.masterValues(a);
        code.masterValues(b);
        // If either master is invalid, neither slave gets new values from this calculation, so the
        // two are never fed from different cycles.
        if (a.result != 0 || b.result != 0) {
            code.invalidMasters.fetch_add(1);
            return;
        }
        // Velocity and acceleration are combined in the same way as the position, so the three
        // stay consistent. With masters at 100/s and 30/s, slave 0 gets 130/s.
        tagfc_setmovementvaluesonslavechannel_struct sum{code.slaves[0], a.position + b.position,
                                                         a.velocity + b.velocity, a.acceleration + b.acceleration, -1};
        // With the same masters, slave 1 gets 100 - 30 = 70/s.
        tagfc_setmovementvaluesonslavechannel_struct difference{code.slaves[1], a.position - b.position,
                                                                a.velocity - b.velocity,
                                                                a.acceleration - b.acceleration, -1};
        code.setSlave(sum);
        code.setSlave(difference);
        // Both slaves are set even if the first is refused, so one calculation adds 0, 1 or 2
        // here.
        code.refusedSlaves.fetch_add((sum.result != 0 ? 1u : 0u) + (difference.result != 0 ? 1u : 0u));
    }
};

// Axes 0 and 1 are the masters, 2 and 3 the slaves. The PLC code is attached and the channels are
// filled in before the group starts, and the masters run only after that. On the way back the
// group is halted, then the axes, then the code is detached and the group deleted, and the jobs
// and axes are freed last.
TEST_F(PlcTaskOnRing, AGroupsPlcCodeOnItsEventMovesTwoSlavesAfterTwoMasters)
{
    const auto createGroup =
        external<tagfc_createmultiaxisgroup_struct>("fc_createmultiaxisgroup", 0x51cc4e70);
    const auto createMaster = external<tagfc_createmasterchannel_struct>("fc_createmasterchannel", 0x23239854);
    const auto createSlave = external<tagfc_createslavechannel_struct>("fc_createslavechannel", 0xf79b83dd);
    const auto startGroup = external<tagfc_startmultiaxisgroup_struct>("fc_startmultiaxisgroup", 0x2c8a9669);
    const auto groupState = external<tagfc_getmultiaxisgroupstate_struct>("fc_getmultiaxisgroupstate", 0xdd80a9ab);
    const auto haltGroup = external<tagfc_haltmultiaxisgroup_struct>("fc_haltmultiaxisgroup", 0xe40c8eae);
    const auto deleteGroup = external<tagfc_deletemultiaxisgroup_struct>("fc_deletemultiaxisgroup", 0x55e65cbb);
    GroupCode code;
    code.masterValues =
        external<tagfc_getmovementvaluesofmasterchannel_struct>("fc_getmovementvaluesofmasterchannel", 0x9e92bfc0);
    code.setSlave =
        external<tagfc_setmovementvaluesonslavechannel_struct>("fc_setmovementvaluesonslavechannel", 0x5b976536);
    // Also covers the lookups made in the fixture's constructor, whose failures count for this
    // test. A null function must not reach the script.
    ASSERT_FALSE(HasFailure());

    PlcScript script;
    std::vector<std::uint32_t> axes;
    std::vector<std::uint32_t> jobs;
    std::uint32_t group = 0;
    // Stays invalid if the script ends before the event is opened; the unregister call after run()
    // then gets this handle.
    RTS_HANDLE event = Runtime::invalidHandle();
    std::int32_t stateWhileRunning = -1;
    double worstSum = 0.0;
    double worstDifference = 0.0;
    std::uint32_t samples = 0;
    double slaveVelocities[2] = {};
    addAxesSteps(script, axes, 4);
    script.add("create the group and attach its PLC code to the group's event", 1, [&] {
        // The id is 0 on the way in. The create call gets the address and fills in the id, which
        // the PLC code then needs to open the same event.
        ZvCallbackEventIdentifier identifier{0, GroupEventComponent};
        tagfc_createmultiaxisgroup_struct r{&identifier, -1, 0};
        createGroup(r);
        if (r.result != 0) {
            return Status::Failed;
        }
        group = r.groupHandle;
        RTS_RESULT opened = 1;
        // Opens a reference of the PLC's own to the event the kernel created. It is given back
        // with IEventClose when the group is deleted.
        event = runtime.events().IEventOpen(identifier.eventId, GroupEventComponent, &opened);
        return opened == 0 && runtime.events().IEventRegisterCallbackFunction(event, &GroupCode::onEvent, &code) == 0
                   ? Status::Done
                   : Status::Failed;
    });
    script.add("a master channel on each master, a slave channel on each slave", 1, [&] {
        for (int i = 0; i < 2; ++i) {
            // In the first pass axis 0 becomes a master and axis 2 a slave, in the second pass
            // axes 1 and 3. The handles are stored under the same index, so slaves[0] belongs to
            // axis 2.
            tagfc_createmasterchannel_struct master{axes[i], group, -1, 0};
            createMaster(master);
            tagfc_createslavechannel_struct slave{axes[2 + i], group, -1, 0};
            createSlave(slave);
            if (master.result != 0 || slave.result != 0) {
                return Status::Failed;
            }
            code.masters[i] = master.channelHandle;
            code.slaves[i] = slave.channelHandle;
        }
        return Status::Done;
    });
    // Started while the masters still stand, so the slaves are coupled before there is any motion
    // to follow.
    script.add("start the group", 1, [&] {
        tagfc_startmultiaxisgroup_struct r{group, -1};
        startGroup(r);
        return r.result == 0 ? Status::Done : Status::Failed;
    });
    script.add("run the masters at 100/s and 30/s", 1, [&] {
        for (int i = 0; i < 2; ++i) {
            std::uint32_t job = 0;
            if (moveVelocity(i == 0 ? 100.0 : 30.0, job) != 0 || start(axes[i], job) != 0) {
                return Status::Failed;
            }
            jobs.push_back(job);
        }
        return Status::Done;
    });
    script.add("poll the slaves in SynchronizedMotion and the masters at their velocities", 500, [&] {
        const bool synchronized =
            state(axes[2]) == StateSynchronizedMotion && state(axes[3]) == StateSynchronizedMotion;
        // The exact comparison waits for the end of the acceleration: during the ramp the
        // velocities read differ from 100 and 30.
        const bool atVelocity = velocity(axes[0]) == 100.0 && velocity(axes[1]) == 30.0;
        return synchronized && atVelocity ? Status::Done : Status::Pending;
    });
    script.add("watch the slaves follow the sum and the difference", 100, [&] {
        tagfc_getmultiaxisgroupstate_struct r{group, -1, 0};
        groupState(r);
        // Overwritten in each cycle, so the test checks the state last read while the slaves were
        // being watched.
        stateWhileRunning = static_cast<std::int32_t>(r.state);
        // A sample counts when no motion cycle ran while the task read the four axes: the
        // first master reads the same before and after.
        const double before = position(axes[0]);
        const double m2 = position(axes[1]);
        const double s1 = position(axes[2]);
        const double s2 = position(axes[3]);
        // This works because the first master runs at 100/s and so has a new position after each
        // motion cycle. With a standing master, equal readings would prove nothing.
        if (position(axes[0]) == before) {
            worstSum = std::max(worstSum, std::fabs(s1 - (before + m2)));
            worstDifference = std::max(worstDifference, std::fabs(s2 - (before - m2)));
            ++samples;
        }
        slaveVelocities[0] = velocity(axes[2]);
        slaveVelocities[1] = velocity(axes[3]);
        // A cycle adds at most one sample, so the step ends at exactly 20, which the test then
        // expects. The limit of 100 cycles leaves room for readings that a motion cycle
        // interrupted.
        return samples >= 20 ? Status::Done : Status::Pending;
    });
    script.add("halt the group", 1, [&] {
        tagfc_haltmultiaxisgroup_struct r{group, -1};
        haltGroup(r);
        return r.result == 0 ? Status::Done : Status::Failed;
    });
    // Comes after the group's halt, and halts all four axes, slaves included.
    addHaltSteps(script, jobs, axes);
    // The group's channels hold jobs of their own until the group is gone.
    script.add("detach the PLC code and delete the group", 1, [&] {
        // Detached first, so that nothing the group posts while it is being deleted reaches the
        // test's code.
        runtime.events().IEventUnregisterCallbackFunction(event, &GroupCode::onEvent);
        // The group closes and then deletes its event; the PLC's reference goes back after.
        tagfc_deletemultiaxisgroup_struct r{group, -1};
        deleteGroup(r);
        runtime.events().IEventClose(event);
        return r.result == 0 ? Status::Done : Status::Failed;
    });
    // The list now holds six jobs: two velocity jobs of the masters and four halt jobs.
    addFreeSteps(script, jobs, axes);

    run(script);
    // Whatever step the script ended at, the motion task no longer calls the test's code.
    runtime.events().IEventUnregisterCallbackFunction(event, &GroupCode::onEvent);
    // The state last read in the watching step. It stays -1 if the script never got that far.
    EXPECT_EQ(2, stateWhileRunning) << "executing";
    EXPECT_GT(code.calculations.load(), 100u);
    EXPECT_EQ(0u, code.refusedSlaves.load());
    EXPECT_EQ(20u, samples);
    // The slaves take the masters' values of the same cycle.
    EXPECT_NEAR(0.0, worstSum, 1e-9);
    EXPECT_NEAR(0.0, worstDifference, 1e-9);
    // 100 + 30 for the sum; the next line expects 100 - 30 for the difference.
    EXPECT_NEAR(130.0, slaveVelocities[0], 1e-9);
    EXPECT_NEAR(70.0, slaveVelocities[1], 1e-9);
}

// ---------------------------------------------------------------------------------------
// Homing fed by the PLC task

TEST_F(PlcTaskOnRing, AReferenceSwitchReadByThePlcTaskHomesTheAxis)
{
    const auto createHoming = external<tagfc_createcontrollerbasedhomingdigitalinputjob_struct>(
        "fc_createcontrollerbasedhomingdigitalinputjob", 0x19a8ac32);
    const auto setSwitch =
        external<tagfc_setreferenceswitchforhoming_struct>("fc_setreferenceswitchforhoming", 0xc2243c33);
    ASSERT_FALSE(HasFailure());

    // Far outside the switch's range of 4 to 5, so an axis that has just been homed does not read
    // as standing on the switch.
    constexpr double Home = 30.0;
    // The switch is on between 4 and 5 of the axis as it stood before it was homed.
    constexpr double SwitchFrom = 4.0;
    constexpr double SwitchTo = 5.0;
    PlcScript script;
    std::vector<std::uint32_t> axes;
    std::vector<std::uint32_t> jobs;
    std::uint32_t homing = 0;
    // Counts the task cycles that saw the axis on the switch. It must end above 0, or the homing
    // finished without the switch ever having been handed on as on.
    std::uint32_t switchedOn = 0;
    bool wasHomed = false;
    // NAN fails a nearness check, so a script that ends early cannot pass by a leftover value.
    double homedAt = NAN;
    addAxesSteps(script, axes, 1);
    script.add("create the homing on the switch and start it", 1, [&] {
        // The result field is unsigned in this record, so 0xFFFFFFFF takes the part that -1 has
        // elsewhere.
        tagfc_createcontrollerbasedhomingdigitalinputjob_struct r{
            axes[0], Home, 50.0, 10.0, 1.0, 1000.0, 1000.0, 0.0, 0, 0, 0, &homing, 0xFFFFFFFFu};
        createHoming(r);
        if (r.result != 0) {
            return Status::Failed;
        }
        jobs.push_back(homing);
        return start(axes[0], homing) == 0 ? Status::Done : Status::Failed;
    });
    script.add("hand the switch on every cycle until the homing is done", 2000, [&] {
        // Before it is homed the axis counts from where it stood; once homed the switch is
        // far behind it.
        wasHomed = wasHomed || homed(axes[0]);
        const double at = position(axes[0]);
        // Before homing, a position of 4.3 is on and 5.2 is off. After homing the switch stays off
        // even if the axis should read 4.3, because the coordinates have changed; wasHomed is
        // therefore kept once set and not read afresh.
        const bool on = !wasHomed && at >= SwitchFrom && at <= SwitchTo;
        switchedOn += on ? 1 : 0;
        // Handed on in the off cycles too, so the job sees the switch go off as well as on.
        tagfc_setreferenceswitchforhoming_struct r{homing, static_cast<ZvIecBool>(on ? 1 : 0), 0xFFFFFFFFu};
        setSwitch(r);
        if (r.result != 0) {
            return Status::Failed;
        }
        // Noted before the step can return Pending, so a timeout reports where the axis was, for
        // example "at 4.300000, homed 0".
        script.note("at " + std::to_string(at) + ", homed " + std::to_string(wasHomed));
        if (jobState(homing) != JobDone) {
            return Status::Pending;
        }
        // Read in the same task cycle that sees the job done, before the clean-up starts a halt
        // job.
        homedAt = position(axes[0]);
        return Status::Done;
    });
    addCleanUpSteps(script, jobs, axes);

    run(script);
    EXPECT_GT(switchedOn, 0u);
    EXPECT_TRUE(wasHomed);
    EXPECT_NEAR(Home, homedAt, 0.01);
}

// The homing is armed and started, the task watches for the edge and hands on the position it read
// there, and the job takes that point as Home. The axis keeps moving between the reading and the
// job's reaction, so the final position is checked against a range whose width depends on the
// measured delay.
TEST_F(PlcTaskOnRing, ATouchProbeFedTheCapturedPositionHomesTheAxis)
{
    const auto createHoming = external<tagfc_createcontrollerbasedhomingtouchprobejob_struct>(
        "fc_createcontrollerbasedhomingtouchprobejob", 0x4f33d130);
    const auto setInProgress = external<tagfc_setcaptureinprogressforhomingtouchprobe_struct>(
        "fc_setcaptureinprogressforhomingtouchprobe", 0x40619036);
    const auto setCaptured = external<tagfc_setcapturedpositionforhomingtouchprobe_struct>(
        "fc_setcapturedpositionforhomingtouchprobe", 0x873c03cd);
    ASSERT_FALSE(HasFailure());

    constexpr double Home = -10.0;
    constexpr double Velocity = 10.0;
    constexpr double Deceleration = 1000.0;
    // The probe's edge: the first task cycle that sees the axis at or past 2.
    constexpr double Edge = 2.0;
    PlcScript script;
    std::vector<std::uint32_t> axes;
    std::vector<std::uint32_t> jobs;
    std::uint32_t probe = 0;
    double captured = NAN;
    // From the task's reading of the captured position to the return of its call that hands
    // it on: the axis runs on meanwhile, for as long as the task waits to be run again.
    double handedOnAfter = NAN;
    double homedAt = NAN;
    bool isHomed = false;
    addAxesSteps(script, axes, 1);
    script.add("create the touch-probe homing, arm the capture and start it", 1, [&] {
        tagfc_createcontrollerbasedhomingtouchprobejob_struct r{
            axes[0], Home, 50.0, Velocity, 1000.0, Deceleration, 0.0, 0, 0, &probe, 0xFFFFFFFFu};
        createHoming(r);
        if (r.result != 0) {
            return Status::Failed;
        }
        jobs.push_back(probe);
        // The capture is armed before the start, and the axis is started only if arming was
        // accepted, so the job does not run without a capture in progress.
        tagfc_setcaptureinprogressforhomingtouchprobe_struct armed{probe, 1, 0xFFFFFFFFu};
        setInProgress(armed);
        return armed.result == 0 && start(axes[0], probe) == 0 ? Status::Done : Status::Failed;
    });
    script.add("capture the position at the probe's edge", 500, [&] {
        // Taken before the position is read, so the measured time covers the whole reading and
        // cannot come out too short for the upper bound.
        const auto readAt = std::chrono::steady_clock::now();
        const double at = position(axes[0]);
        script.note("at " + std::to_string(at));
        // Written as a negated comparison so that NAN from a failed read stays pending. With at <
        // Edge it would pass as an edge.
        if (!(at >= Edge)) {
            return Status::Pending;
        }
        captured = at;
        // Hands on the very value that was compared with the edge. A fresh reading would be a
        // later position.
        tagfc_setcapturedpositionforhomingtouchprobe_struct r{probe, at, 0xFFFFFFFFu};
        setCaptured(r);
        handedOnAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - readAt).count();
        return r.result == 0 ? Status::Done : Status::Failed;
    });
    script.add("poll the homing done", 500, [&] {
        if (jobState(probe) != JobDone) {
            return Status::Pending;
        }
        isHomed = homed(axes[0]);
        homedAt = position(axes[0]);
        return Status::Done;
    });
    addCleanUpSteps(script, jobs, axes);

    run(script);
    EXPECT_GE(captured, Edge);
    EXPECT_TRUE(isHomed);
    // The captured position is the home position; the axis then brakes from its velocity,
    // and it ran on between the capture and the job's reading it: while the task handed the
    // position on, and for at most a few motion cycles after.
    const double braking = Velocity * Velocity / (2.0 * Deceleration);
    // Braking from 10/s at 1000/s² takes 10 * 10 / 2000 = 0.05, so the axis cannot stop before -10
    // + 0.05 = -9.95.
    EXPECT_GT(homedAt, Home + braking - 1e-6);
    // With a delay of 0.001 s the bound is -9.95 + 10 * 0.021 = -9.74. The 0.02 s allows for the
    // motion cycles until the job reads the position.
    EXPECT_LT(homedAt, Home + braking + Velocity * (handedOnAfter + 0.02))
        << "handed on after " << handedOnAfter << " s";
}

// ---------------------------------------------------------------------------------------
// A custom job

// The custom job's PLC code: runs in the motion task whenever the job posts on its callback
// event; the axis moves on at 10/s from where the job started it, or, once told to, the
// code answers a position that is no number.
struct CustomJobCode {
    // All atomic: the callback runs in the motion task, while the PLC task polls these values and
    // sets answerNan.
    std::atomic<std::uint32_t> prepared{0};
    std::atomic<std::uint32_t> targetAsked{0};
    std::atomic<std::uint32_t> calculations{0};
    std::atomic<bool> answerNan{false};
    // The last regular position, stored even when NAN is answered in its place. The watching step
    // compares the axis with it.
    std::atomic<double> answered{0.0};

    static void onEvent(EventParam* parameter)
    {
        auto& code = *static_cast<CustomJobCode*>(parameter->pUserParameter);
        auto& record = *static_cast<tagST_CustomJobEventParameters*>(parameter->pParameter);
        switch (record.request) {
        case CustomJobPrepares:
            code.prepared.fetch_add(1);
            break;
        case CustomJobCalculates: {
            // fetch_add returns the old count, so n starts at 1: the first answer is the start
            // position plus 0.01, the tenth plus 0.1. A step of 0.01 per call fits 10/s if calls
            // come every 1 ms.
            const std::uint32_t n = code.calculations.fetch_add(1) + 1;
            const double position = record.startPosition + 0.01 * n;
            code.answered.store(position);
            record.resultPosition = code.answerNan.load() ? NAN : position;
            record.resultVelocity = 10.0;
            record.resultAcceleration = 0.0;
            // The answer is Executing each time, so the PLC code itself never ends the job.
            record.jobState = JobExecuting;
            break;
        }
        case CustomJobAsksTargetState:
            code.targetAsked.fetch_add(1);
            // The state the axis is to show while the job runs; the script polls for it after
            // starting the job.
            record.plcOpenState = StateContinuousMotion;
            break;
        default:
            break;
        }
    }
};

// The event is created and the code attached before the job exists, so its first request finds
// someone to answer. The axis is compared with the code's own set-points, then one NAN answer has
// to bring ErrorStop while the position stays finite. Detaching the code and closing the event
// come before the job is marked.
TEST_F(PlcTaskOnRing, ACustomJobsPlcCodeOnItsCallbackEventMovesTheAxisAndANaNAnswerIsRefused)
{
    const auto createEvent =
        external<tagfc_createcallbackeventandid_struct>("fc_createcallbackeventandid", 0xbfa880ec);
    const auto closeEvent =
        external<tagfc_closeanddeletecallbackevent_struct>("fc_closeanddeletecallbackevent", 0x7f3ee7b8);
    const auto createCustom = external<tagfc_createcustomjob_struct>("fc_createcustomjob", 0xc8b6d089);
    const auto jobError = external<tagfc_getjoberrorid_struct>("fc_getjoberrorid", 0xb7616bf7);
    ASSERT_FALSE(HasFailure());

    PlcScript script;
    std::vector<std::uint32_t> axes;
    std::vector<std::uint32_t> jobs;
    CustomJobCode code;
    // One identifier serves three calls: creating the event fills in the id, opening uses it, and
    // the custom job gets its address.
    ZvCallbackEventIdentifier identifier{0, GroupEventComponent};
    std::uint32_t eventHandle = 0;
    RTS_HANDLE event = Runtime::invalidHandle();
    std::uint32_t custom = 0;
    std::uint32_t samples = 0;
    double worst = 0.0;
    double velocityRead = NAN;
    std::uint32_t errorId = 0;
    double positionAfterError = NAN;
    // Taken before the event is created. The closing step compares with it, so an event left
    // behind fails the script.
    const std::size_t eventsBefore = runtime.events().eventCount();
    addAxesSteps(script, axes, 1);
    script.add("create the callback event and attach the PLC code to it", 1, [&] {
        tagfc_createcallbackeventandid_struct r{&identifier, -1, 0};
        createEvent(r);
        if (r.result != 0) {
            return Status::Failed;
        }
        // The kernel's handle for the event, needed to create the job and to close the event. It
        // is not the same as event, which is the PLC's own reference from IEventOpen.
        eventHandle = r.eventHandle;
        RTS_RESULT opened = 1;
        event = runtime.events().IEventOpen(identifier.eventId, GroupEventComponent, &opened);
        return opened == 0 &&
                       runtime.events().IEventRegisterCallbackFunction(event, &CustomJobCode::onEvent, &code) == 0
                   ? Status::Done
                   : Status::Failed;
    });
    script.add("create the custom job on the event and start it", 1, [&] {
        // The record carries the event handle in a pointer field, so the 32-bit handle is widened
        // through uintptr_t before the cast.
        tagfc_createcustomjob_struct r{0,
                                       static_cast<std::uint32_t>(StateContinuousMotion),
                                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(eventHandle)),
                                       PositionControl,
                                       &identifier,
                                       &custom,
                                       -1};
        createCustom(r);
        if (r.result != 0) {
            return Status::Failed;
        }
        jobs.push_back(custom);
        return start(axes[0], custom) == 0 ? Status::Done : Status::Failed;
    });
    script.add("poll ContinuousMotion", 250, [&] {
        // Waiting for 20 calculations as well makes sure that the code's answers are flowing
        // before the axis is compared with them.
        return state(axes[0]) == StateContinuousMotion && code.calculations.load() >= 20 ? Status::Done
                                                                                          : Status::Pending;
    });
    script.add("watch the axis take the PLC code's set-points", 100, [&] {
        // A sample counts when no calculation ran while the task read the axis.
        const double before = code.answered.load();
        const double at = position(axes[0]);
        // Each calculation stores a position 0.01 further on, so an unchanged value shows that
        // none came in between.
        if (code.answered.load() == before) {
            worst = std::max(worst, std::fabs(at - before));
            ++samples;
        }
        velocityRead = velocity(axes[0]);
        return samples >= 20 ? Status::Done : Status::Pending;
    });
    script.add("answer a position that is no number and poll ErrorStop", 250, [&] {
        // Set again in each cycle, which changes nothing after the first. It takes effect with the
        // next calculation request.
        code.answerNan = true;
        if (state(axes[0]) != StateErrorStop) {
            return Status::Pending;
        }
        // The error id is preset to 0, so a call that writes nothing fails the later check for a
        // nonzero id.
        tagfc_getjoberrorid_struct r{custom, 0};
        jobError(r);
        errorId = r.jobErrorId;
        positionAfterError = position(axes[0]);
        return Status::Done;
    });
    script.add("detach the PLC code and close the callback event", 1, [&] {
        // The code is detached while the PLC's reference is still open, because the call needs
        // that handle.
        runtime.events().IEventUnregisterCallbackFunction(event, &CustomJobCode::onEvent);
        // The PLC gives its own reference back first: the kernel's close and delete must
        // still find the event it created.
        runtime.events().IEventClose(event);
        tagfc_closeanddeletecallbackevent_struct r{eventHandle, -1};
        closeEvent(r);
        return r.result == 0 && runtime.events().eventCount() == eventsBefore ? Status::Done : Status::Failed;
    });
    // Only the free steps: the axis is in ErrorStop, and the custom job is the one job in the
    // list.
    addFreeSteps(script, jobs, axes);

    run(script);
    runtime.events().IEventUnregisterCallbackFunction(event, &CustomJobCode::onEvent);
    EXPECT_GE(code.prepared.load(), 1u);
    EXPECT_GE(code.targetAsked.load(), 1u);
    EXPECT_EQ(20u, samples);
    EXPECT_NEAR(0.0, worst, 1e-9);
    // The velocity the code put into its answers, read back from the axis.
    EXPECT_NEAR(10.0, velocityRead, 1e-9);
    EXPECT_NE(0u, errorId);
    EXPECT_TRUE(std::isfinite(positionAfterError));
}

// ---------------------------------------------------------------------------------------
// A gear and a movement monitor

TEST_F(PlcTaskOnRing, AGearFollowsMinusOneHalfAndAMonitorFollowsTheMasterAndIsShiftedBySetPosition)
{
    // Axis 0 is the master and axis 1 the geared slave, while a monitor is connected to the
    // master. Once the gear is synchronous, the changes of slave and monitor are compared with
    // those of the master. Then the monitor is shifted, and the master goes on running
    // undisturbed.
    const auto createGear =
        external<tagfc_creategearjobwithdeceleration_struct>("fc_creategearjobwithdeceleration", 0x45ed4d70);
    const auto createMonitor =
        external<tagfc_axismovementmonitorcreate_struct>("fc_axismovementmonitorcreate", 0xd7ab2407);
    const auto connectMonitor =
        external<tagfc_axismovementmonitorconnect_struct>("fc_axismovementmonitorconnect", 0x3cd834f4);
    const auto monitorPosition =
        external<tagfc_axismovementmonitorgetposition_struct>("fc_axismovementmonitorgetposition", 0x5a4b84c3);
    const auto monitorVelocity =
        external<tagfc_axismovementmonitorgetvelocity_struct>("fc_axismovementmonitorgetvelocity", 0x89fc78d7);
    const auto shiftMonitor =
        external<tagfc_axismovementmonitorsetposition_struct>("fc_axismovementmonitorsetposition", 0x5603f558);
    const auto deleteMonitor =
        external<tagfc_axismovementmonitordeletebyhandle_struct>("fc_axismovementmonitordeletebyhandle", 0x261fdeb0);
    ASSERT_FALSE(HasFailure());

    PlcScript script;
    std::vector<std::uint32_t> axes;
    std::vector<std::uint32_t> jobs;
    std::uint32_t monitor = 0;
    // A consistent sample: master, slave and monitor read with no motion cycle between.
    struct Sample {
        double master, slave, monitor;
    };
    // Reads the master first and last and returns true only if both readings agree. It relies on
    // the master moving, and it also returns false if the master cannot be read.
    const auto sample = [&](Sample& s) {
        s.master = position(axes[0]);
        s.slave = position(axes[1]);
        tagfc_axismovementmonitorgetposition_struct r{monitor, 0xFFFFFFFFu, NAN};
        monitorPosition(r);
        s.monitor = r.result == 0 ? r.position : NAN;
        return position(axes[0]) == s.master;
    };
    // The reference for the later samples. Only changes since then are compared, so it does not
    // matter at which positions slave and monitor started.
    Sample first{};
    bool haveFirst = false;
    std::uint32_t samples = 0;
    double worstGear = 0.0;
    double worstMonitor = 0.0;
    double slaveVelocity = NAN;
    double watchedVelocity = NAN;
    double offsetBefore = NAN;
    double offsetAfter = NAN;
    addAxesSteps(script, axes, 2);
    script.add("create a monitor and connect it to the master", 1, [&] {
        tagfc_axismovementmonitorcreate_struct create{&monitor, 0xFFFFFFFFu};
        createMonitor(create);
        // Built after the create call, because the record copies the handle that this call has
        // just written.
        tagfc_axismovementmonitorconnect_struct connect{monitor, axes[0], 0xFFFFFFFFu};
        connectMonitor(connect);
        return create.result == 0 && connect.result == 0 ? Status::Done : Status::Failed;
    });
    script.add("gear the slave to the master at -1/2 and run the master at 100/s", 1, [&] {
        std::uint32_t gear = 0;
        // The ratio is passed as -1 and 2, numerator and denominator. The gear is started before
        // the master's job below, so the slave is coupled while the master still stands.
        tagfc_creategearjobwithdeceleration_struct r{axes[0], -1, 2, 1000.0, 1000.0, 0.0, PositionControl, &gear, -1};
        createGear(r);
        if (r.result != 0 || start(axes[1], gear) != 0) {
            return Status::Failed;
        }
        jobs.push_back(gear);
        std::uint32_t run = 0;
        if (moveVelocity(100.0, run) != 0 || start(axes[0], run) != 0) {
            return Status::Failed;
        }
        jobs.push_back(run);
        return Status::Done;
    });
    script.add("poll the slave in SynchronizedMotion and the master at 100/s", 500, [&] {
        return state(axes[1]) == StateSynchronizedMotion && velocity(axes[0]) == 100.0 ? Status::Done
                                                                                        : Status::Pending;
    });
    script.add("watch the slave follow -1/2 and the monitor follow the master", 100, [&] {
        Sample s{};
        if (sample(s)) {
            if (!haveFirst) {
                first = s;
                haveFirst = true;
            }
            // If the master has gone 10 further, the slave must have gone -5, and -5 + 0.5 * 10 =
            // 0. What remains is the gear's error.
            worstGear = std::max(worstGear, std::fabs((s.slave - first.slave) + 0.5 * (s.master - first.master)));
            // The distance between monitor and master should not change, whatever it was at the
            // first sample.
            worstMonitor = std::max(worstMonitor, std::fabs((s.monitor - s.master) - (first.monitor - first.master)));
            // The distance before the shift, taken from the last sample that counted.
            offsetBefore = s.monitor - s.master;
            ++samples;
        }
        slaveVelocity = velocity(axes[1]);
        tagfc_axismovementmonitorgetvelocity_struct r{monitor, 0xFFFFFFFFu, NAN};
        monitorVelocity(r);
        watchedVelocity = r.velocity;
        return samples >= 20 ? Status::Done : Status::Pending;
    });
    script.add("shift the monitor by 5", 1, [&] {
        // 5.0 is meant as a distance: the last check expects the monitor's offset to have grown by
        // 5, not its position to be 5.
        tagfc_axismovementmonitorsetposition_struct r{monitor, 5.0, 1, 0xFFFFFFFFu};
        shiftMonitor(r);
        return r.result == 0 ? Status::Done : Status::Failed;
    });
    script.add("read the shifted monitor", 50, [&] {
        Sample s{};
        // Tries again in the next cycle until the readings fit together. Otherwise the master's
        // travel between two readings would be mixed into the offset.
        if (!sample(s)) {
            return Status::Pending;
        }
        offsetAfter = s.monitor - s.master;
        return Status::Done;
    });
    // The monitor goes before the clean-up deletes the axis it is connected to.
    script.add("delete the monitor", 1, [&] {
        tagfc_axismovementmonitordeletebyhandle_struct r{monitor, 0xFFFFFFFFu};
        deleteMonitor(r);
        return r.result == 0 ? Status::Done : Status::Failed;
    });
    addCleanUpSteps(script, jobs, axes);

    run(script);
    EXPECT_EQ(20u, samples);
    EXPECT_NEAR(0.0, worstGear, 1e-6);
    // -1/2 of the master's 100/s.
    EXPECT_NEAR(-50.0, slaveVelocity, 1e-6);
    EXPECT_NEAR(0.0, worstMonitor, 1e-9);
    EXPECT_NEAR(100.0, watchedVelocity, 1e-6);
    EXPECT_NEAR(offsetBefore + 5.0, offsetAfter, 1e-9);
}

} // namespace ZV_TEST_FILE_NAMESPACE
