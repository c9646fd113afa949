// The host's end-to-end PLC program in a cyclic IEC task beside the motion task, on the
// simulated ring: it reaches the module only through the externals the runtime registered
// when it loaded the motion kernel and device interface components. It configures its bus
// drive before the bus goes up; the test then asks for CP4, as the host does.

#include "DemoRingWireTime.hpp"
#include "PlcProgram.hpp"
#include "PlcTrace.hpp"
#include "RowFile.hpp"
#include "system/PlcTraceRows.hpp"

#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "system/RingHoldUp.hpp"
#include "system/PowerOffHoldUp.hpp"
#include "system/RingPace.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Host::PlcProgram;
using SystemTest::Phase;

// The program's runtime and the module on a ring of two drives.
struct ProgramRig {
    // Registers a test's listeners of the motion cycle: before the components load, as the
    // Sercos hard-master component's start asks for NRT, whose first step starts the motion task.
    using BeforeLoad = std::function<void(SystemTest::SercosRingSystem&)>;

    ProgramRig(const std::string& ringLine, const std::string& slaveLines, const BeforeLoad& beforeLoad = {})
        : system{slaveLines, FacadeController::defaultBuilders(), ringLine}
    {
        Cds::Components::useModuleGraph(&system.module());
        if (beforeLoad) {
            beforeLoad(system);
        }
        // The Sercos hard-master component starts the bus up to NRT; the program leads it on.
        static const Runtime::ComponentEntry components[] = {
            {"ZavudeVivuru", ZavudeVivuru__Entry},
            {"MotionDeviceInterface", MotionDeviceInterface__Entry},
            {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};
        loaded = runtime.load(components);
    }
    ~ProgramRig()
    {
        application.stop();
        runtime.unload();
        Cds::Components::useModuleGraph(nullptr);
    }
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    // Before the module: its motion task posts into the runtime's events until it stops.
    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system;
    Runtime::PlcApplication application{"Application"};
    RTS_RESULT loaded = 1;
};

class PlcProgramOnARing : public ::testing::Test {
protected:
    using MakeProgram = std::function<std::unique_ptr<PlcProgram>(const Runtime::FunctionTable&)>;
    using During = std::function<void(ProgramRig&, PlcProgram&)>;

    explicit PlcProgramOnARing(std::string ringLine, std::string slaveLines = SystemTest::driveLines(2))
        : ringLine_(std::move(ringLine)), slaveLines_(std::move(slaveLines))
    {
    }

    // A program made by `make` run in its task on a new rig until it has finished, calling
    // during() at each look; false when it did not finish (the program's own waits are
    // limited; this only guards a task that stopped). The master times a slave's answers out
    // by the clock: a run whose phase-up the host starved into the error phase (see RingPace)
    // is run again on a new rig, twice at most. The last run's rig and program stay.
    bool run(const MakeProgram& make, const During& during = [](ProgramRig&, PlcProgram&) {})
    {
        constexpr int Attempts = 3;
        for (int attempt = 1;; ++attempt) {
            program.reset();
            rig.reset();
            rig = std::make_unique<ProgramRig>(ringLine_, slaveLines_, beforeLoad);
            if (rig->loaded != 0) {
                ADD_FAILURE() << "the runtime did not load the components: " << rig->loaded;
                return false;
            }
            program = make(rig->runtime.functions());
            PlcProgram& running = *program;
            if (!rig->application.addCyclicTask(PlcProgram::TaskName, PlcProgram::TaskPeriodMs,
                                                PlcProgram::TaskPriority,
                                                [&running](tagTask_Desc&) { running.cycle(); }) ||
                rig->runtime.download(rig->application) != 0) {
                return false;
            }
            rig->application.start(&rig->runtime.plc());
            SystemTest::RingPace pace(rig->system.ring());
            const std::size_t upTo = phaseUpStep(running);
            const bool finished = rig->system.waitInRingTime(
                [&] {
                    if (running.reports().size() <= upTo) {
                        pace.sample();
                    }
                    during(*rig, running);
                    return running.finished();
                },
                60s);
            rig->application.stop();
            if (!finished || attempt == Attempts || !pace.starved() || !phaseUpFailedInTheErrorPhase(running)) {
                return finished;
            }
        }
    }

    std::unique_ptr<ProgramRig> rig;
    std::unique_ptr<PlcProgram> program;
    // For each rig run makes.
    ProgramRig::BeforeLoad beforeLoad;

private:
    static std::size_t phaseUpStep(const PlcProgram& program)
    {
        const std::vector<std::string> names = program.stepNames();
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), "poll the bus state CP4") - names.begin());
    }
    static bool phaseUpFailedInTheErrorPhase(const PlcProgram& program)
    {
        const std::vector<PlcProgram::StepReport> reports = program.reports();
        const std::size_t up = phaseUpStep(program);
        return up < reports.size() && reports[up].outcome == PlcProgram::Outcome::Failed &&
               reports[up].values.find("the bus is in the error phase") != std::string::npos;
    }

    std::string ringLine_;
    std::string slaveLines_;
};

class PlcProgramOnRing : public PlcProgramOnARing {
protected:
    PlcProgramOnRing() : PlcProgramOnARing(SystemTest::SercosRingSystem::DefaultRingLine) {}
};

// A Tx RAM of one byte holds none of the ring's telegrams: the master goes into its error
// phase on the way to CP3.
class PlcProgramOnRingWithoutTxRam : public PlcProgramOnARing {
protected:
    PlcProgramOnRingWithoutTxRam() : PlcProgramOnARing("ring cycle=1ms clock=master txram=1") {}
};

// Two drives on Sercos address 1: the master gives one a new address on its way to CP3 and
// begins the way up again at CP0.
class PlcProgramOnRingOfSharedAddresses : public PlcProgramOnARing {
protected:
    PlcProgramOnRingOfSharedAddresses()
        : PlcProgramOnARing(SystemTest::SercosRingSystem::DefaultRingLine, "drive address=1\ndrive address=1\n")
    {
    }
};

// The program as the host runs it, on the ring the test gives.
std::unique_ptr<PlcProgram> hostProgram(const Runtime::FunctionTable& functions)
{
    return std::make_unique<PlcProgram>(functions);
}

TEST_F(PlcProgramOnRing, ThePlcProgramPassesEveryStepInItsTaskBesideTheMotionTask)
{
    // Meanwhile: where the telegrams the master laid out for the bus in CP2 end.
    std::uint32_t telegramEndNs = 0;
    const bool finished = run(hostProgram, [&](ProgramRig& on, PlcProgram&) {
        telegramEndNs = std::max(telegramEndNs, on.system.ring().telegramEndTime());
    });
    ASSERT_TRUE(finished) << "stuck after " << program->reports().size() << " steps";
    // The host refuses a ring whose telegrams would not fit before it starts one: it takes the
    // cyclic data of the program's drive D for what the master laid out for it.
    EXPECT_EQ(telegramEndNs, Host::demoRingWireNs(2, true));

    const std::vector<PlcProgram::StepReport> reports = program->reports();
    const std::vector<std::string> names = program->stepNames();
    ASSERT_EQ(names.size(), reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(names[i], reports[i].name);
        EXPECT_EQ(PlcProgram::Outcome::Passed, reports[i].outcome)
            << "step " << i << " " << reports[i].name << ": result " << reports[i].result << ", "
            << reports[i].values;
        // The drive's error id is read with its specified result: not mapped.
        const std::int64_t expected = reports[i].name.find("147 expected") != std::string::npos ? 147 : 0;
        EXPECT_TRUE(reports[i].result == expected || reports[i].result == -1) << reports[i].name;
    }
    EXPECT_TRUE(program->passed());
    // The first wait for NRT comes before the master has counted the ring: it names no limit
    // made for a ring it does not know. The wait for CP4 names the ring it was made for.
    const auto step = [&](const char* name) {
        return std::find_if(reports.begin(), reports.end(),
                            [name](const PlcProgram::StepReport& r) { return r.name == name; });
    };
    ASSERT_NE(step("poll the bus state NRT"), reports.end());
    EXPECT_EQ("state -1", step("poll the bus state NRT")->values);
    ASSERT_NE(step("poll the bus state CP4"), reports.end());
    EXPECT_NE(std::string::npos, step("poll the bus state CP4")->values.find(" cycles for 2 slaves at 1000 us)"))
        << step("poll the bus state CP4")->values;
    // At most one step per task cycle: never more steps than cycles.
    EXPECT_GE(rig->application.cycleCount(PlcProgram::TaskName), reports.size() - 1);
    std::uint32_t cycles = 0;
    for (const PlcProgram::StepReport& report : reports) {
        cycles += report.cycles;
    }
    EXPECT_LE(cycles, rig->application.cycleCount(PlcProgram::TaskName));
    // The program left the bus where it found it.
    EXPECT_EQ(rig->system.master().getActualPhase(), Phase::Nrt);
}

// A loaded host that runs the motion task at a twentieth of its pace while the program waits
// for M to reach its velocity: the ramp takes its 180 cycles of M however long the host takes
// to run them, and the program's wait counts the bus's cycles, so that the cycles the motion
// task misses do not eat its limit. (Counted in task cycles, the limit of 2 s would be over
// before M got there.)
TEST_F(PlcProgramOnRing, AWaitForTheMotionTaskIsGivenItsCyclesWhileTheHostRunsThemLate)
{
    const Runtime::FunctionTable none;
    const std::vector<std::string> names = hostProgram(none)->stepNames();
    const std::size_t ramp = std::find(names.begin(), names.end(), "M: poll velocity 90") - names.begin();
    ASSERT_LT(ramp, names.size());
    std::unique_ptr<SystemTest::RingHoldUp> holdUp;
    const ProgramRig* heldRig = nullptr;
    const bool finished = run(hostProgram, [&](ProgramRig& on, PlcProgram& running) {
        if (heldRig != &on && running.reports().size() == ramp) {
            heldRig = &on;
            holdUp = std::make_unique<SystemTest::RingHoldUp>(on.system.ring(), 50ms, 1ms,
                                                              [&running, ramp] { return running.reports().size() > ramp; });
        }
    });
    holdUp.reset();
    ASSERT_TRUE(finished) << "stuck after " << program->reports().size() << " steps";
    ASSERT_NE(heldRig, nullptr);
    const std::vector<PlcProgram::StepReport> reports = program->reports();
    ASSERT_GT(reports.size(), ramp);
    // The host ran M's ramp in more task cycles than its limit of 500 stands for.
    EXPECT_GT(reports[ramp].cycles, 500u) << "the host kept the motion task's pace: the test shows nothing";
    for (const PlcProgram::StepReport& report : reports) {
        EXPECT_EQ(PlcProgram::Outcome::Passed, report.outcome)
            << report.name << ": result " << report.result << ", " << report.values;
    }
}

std::size_t indexOf(const std::vector<PlcProgram::StepReport>& reports, const std::string& name)
{
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].name == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no step '" << name << "'";
    return reports.size();
}

TEST_F(PlcProgramOnRing, AFailedStepSkipsTheStepsThatDependOnItAndTheCleanupUndoesOnlyWhatWasMade)
{
    // Its project expects three slaves on this ring of two: the check fails with the bus up,
    // before the axis D or the axes A and M are made.
    ASSERT_TRUE(run([](const Runtime::FunctionTable& functions) {
        return std::make_unique<PlcProgram>(functions, PlcProgram::Ring{3, 1});
    }));

    const std::vector<PlcProgram::StepReport> reports = program->reports();
    const std::size_t failed = indexOf(reports, "the bus has 3 slaves");
    ASSERT_LT(failed, reports.size());
    EXPECT_EQ(PlcProgram::Outcome::Failed, reports[failed].outcome);
    EXPECT_EQ("slaves 2", reports[failed].values);
    for (std::size_t i = 0; i < failed; ++i) {
        EXPECT_EQ(PlcProgram::Outcome::Passed, reports[i].outcome) << reports[i].name;
    }
    // What was made before the failure is undone: the drive and the bus; the rest is skipped.
    const std::vector<std::string> undone = {"drive: marked for deletion", "ask the bus for NRT",
                                             "poll the bus state NRT", "the bus announced NRT"};
    for (std::size_t i = failed + 1; i < reports.size(); ++i) {
        const bool undoes = std::find(undone.begin(), undone.end(), reports[i].name) != undone.end();
        EXPECT_EQ(undoes ? PlcProgram::Outcome::Passed : PlcProgram::Outcome::Skipped, reports[i].outcome)
            << "step " << i << " " << reports[i].name << ": result " << reports[i].result << ", " << reports[i].values;
    }
    EXPECT_FALSE(program->passed());
    EXPECT_EQ(rig->system.master().getActualPhase(), Phase::Nrt);
}

TEST_F(PlcProgramOnRing, AnInterruptedProgramOnlyHaltsPowersOffAndFreesItsAxesAndTakesTheBusDown)
{
    const Runtime::FunctionTable none;
    const std::vector<std::string> names = PlcProgram(none).stepNames();
    const std::size_t geared =
        std::find(names.begin(), names.end(), "A: poll SynchronizedMotion") - names.begin();
    ASSERT_LT(geared, names.size());
    // Interrupted while A follows M on the gear.
    ASSERT_TRUE(run(hostProgram, [&](ProgramRig&, PlcProgram& running) {
        if (running.reports().size() > geared) {
            running.interrupt();
        }
    }));

    const std::vector<PlcProgram::StepReport> reports = program->reports();
    const std::size_t halt = indexOf(reports, "halt A and M");
    ASSERT_LT(halt, reports.size());
    bool skipped = false;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_NE(PlcProgram::Outcome::Failed, reports[i].outcome)
            << "step " << i << " " << reports[i].name << ": result " << reports[i].result << ", " << reports[i].values;
        if (i >= halt) {
            EXPECT_EQ(PlcProgram::Outcome::Passed, reports[i].outcome) << reports[i].name;
        }
        skipped = skipped || reports[i].outcome == PlcProgram::Outcome::Skipped;
    }
    EXPECT_TRUE(skipped);
    EXPECT_FALSE(program->passed());
    EXPECT_EQ(rig->system.master().getActualPhase(), Phase::Nrt);
}

// The drive handle the program read back when it created its drive; 0 before.
std::uint32_t driveHandleOf(const PlcProgram& program)
{
    for (const PlcProgram::StepReport& report : program.reports()) {
        unsigned long handle = 0;
        if (report.name == "create a bus drive" && report.outcome == PlcProgram::Outcome::Passed &&
            std::sscanf(report.values.c_str(), "drive handle %lu", &handle) == 1) {
            return static_cast<std::uint32_t>(handle);
        }
    }
    return 0;
}

// A loaded host holds the motion task between its calculation and its end event, where the
// trace takes its row, in the cycle that powered D off: the program's task meanwhile finds D
// Disabled and deletes it, before that cycle's end. The trace records the cycle in flight
// before it lets go of D: the row of the cycle D went Disabled is there, once.
TEST_F(PlcProgramOnRing, TheTraceKeepsTheRowOfTheCycleDWentDisabledWhenTheProgramDeletesDBeforeThatCyclesEnd)
{
    // Until D is deleted: the program's task gets there when the host lets it.
    SystemTest::PowerOffHoldUp holdUp(TestCommon::StandingLimit);
    Host::PlcProgramWatch* trace = nullptr;
    beforeLoad = [&](SystemTest::SercosRingSystem& system) {
        holdUp.watch(system.module());
        trace = &Host::preparePlcTrace(system.module());
    };
    // The module goes before the hold-up it calls.
    struct Teardown {
        std::function<void()> done;
        ~Teardown() { done(); }
    } teardown{[this] {
        program.reset();
        rig.reset();
    }};
    const bool finished = run(
        [&](const Runtime::FunctionTable& functions) {
            auto watched = std::make_unique<PlcProgram>(functions);
            watched->watch(trace);
            return watched;
        },
        [&](ProgramRig&, PlcProgram& running) { holdUp.follow(driveHandleOf(running)); });
    ASSERT_TRUE(finished) << "stuck after " << program->reports().size() << " steps";
    EXPECT_TRUE(program->passed());
    ASSERT_TRUE(holdUp.held() && holdUp.axisWentMeanwhile())
        << "the program did not delete D while the cycle that powered it off was held: the test shows nothing";

    const SystemTest::PlcTraceRows written = SystemTest::writeAndReadPlcTrace("plc-trace");
    EXPECT_EQ(written.header, Host::plcTraceHeader());
    const auto& rows = written.cyclesAndStatesOfD;
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(rows[i - 1].first, rows[i].first) << "a cycle's row twice, or out of order, at row " << i + 1;
    }
    const auto held = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.first == holdUp.heldCycle(); });
    ASSERT_NE(held, rows.end()) << "no row for cycle " << holdUp.heldCycle() << ", in which D went Disabled";
    EXPECT_EQ(held->second, "Disabled");
    ASSERT_NE(held, rows.begin());
    EXPECT_EQ(std::prev(held)->second, "Standstill");
    // D's last row: the trace let go of D after it.
    EXPECT_TRUE(std::none_of(std::next(held), rows.end(), [](const auto& row) { return !row.second.empty(); }));
}

TEST_F(PlcProgramOnRingWithoutTxRam, TheWaitForCp4EndsInTheErrorPhaseWithTheErrorTheMasterLoggedAndTheBusGoesBackToNrt)
{
    ASSERT_TRUE(run(hostProgram));

    const std::vector<PlcProgram::StepReport> reports = program->reports();
    const std::size_t failed = indexOf(reports, "poll the bus state CP4");
    ASSERT_LT(failed, reports.size());
    EXPECT_EQ(PlcProgram::Outcome::Failed, reports[failed].outcome);
    EXPECT_EQ(0, reports[failed].result);
    const std::string expected = "the bus is in the error phase (state 11): Switch to Sercos Phase 3 was "
                                 "unsuccessful with Tx Ram size was exceeded";
    EXPECT_EQ(0u, reports[failed].values.rfind(expected, 0)) << reports[failed].values;
    for (std::size_t i = 0; i < failed; ++i) {
        EXPECT_EQ(PlcProgram::Outcome::Passed, reports[i].outcome) << reports[i].name;
    }
    // The wait for NRT that follows begins in the error phase: the bus leaves it for NRT.
    const auto last = std::find_if(reports.rbegin(), reports.rend(),
                                   [](const PlcProgram::StepReport& r) { return r.name == "poll the bus state NRT"; });
    ASSERT_NE(last, reports.rend());
    const std::size_t down = static_cast<std::size_t>(reports.rend() - last) - 1;
    EXPECT_GT(down, failed);
    EXPECT_EQ(PlcProgram::Outcome::Passed, reports[down].outcome) << reports[down].values;
    EXPECT_EQ(rig->system.master().getActualPhase(), Phase::Nrt);
}

// The bus reaches CP4 on its second way up: the program checks the steps of that one, says
// why there were two, and goes on to the end.
TEST_F(PlcProgramOnRingOfSharedAddresses, TheProgramTakesTheStepsOfTheLastWayUpAndNamesTheRenumbering)
{
    ASSERT_TRUE(run(hostProgram));

    const std::vector<PlcProgram::StepReport> reports = program->reports();
    for (const PlcProgram::StepReport& report : reports) {
        EXPECT_EQ(PlcProgram::Outcome::Passed, report.outcome)
            << report.name << ": result " << report.result << ", " << report.values;
    }
    const std::size_t steps = indexOf(reports, "the bus announced steps 2 to 10 on its way up");
    ASSERT_LT(steps, reports.size());
    const std::string& values = reports[steps].values;
    EXPECT_EQ(0u, values.rfind("ids 2 3 4 5 6 7 8 9 10 on its last way up, begun again at CP0 after ids ", 0)) << values;
    EXPECT_NE(std::string::npos,
              values.find(": the master gave 1 slave a new Sercos address, as slaves on the ring shared one"))
        << values;
    EXPECT_TRUE(program->passed());
    EXPECT_EQ(rig->system.master().getActualPhase(), Phase::Nrt);
}

TEST(PlcProgramWithoutExternals, FailsItsLookUpSkipsEveryOtherStepAndCallsNothing)
{
    const Runtime::FunctionTable empty;
    PlcProgram program(empty);
    EXPECT_TRUE(program.finished());
    EXPECT_FALSE(program.passed());
    program.cycle();
    const std::vector<PlcProgram::StepReport> reports = program.reports();
    ASSERT_EQ(program.stepNames().size(), reports.size());
    EXPECT_EQ(PlcProgram::Outcome::Failed, reports[0].outcome);
    EXPECT_NE(std::string::npos, reports[0].values.find("fc_axiscreate"));
    EXPECT_NE(std::string::npos, reports[0].values.find("fc_createcamjobwithscalingandoffset"));
    EXPECT_NE(std::string::npos, reports[0].values.find("fc_sercosphaseset"));
    EXPECT_NE(std::string::npos, reports[0].values.find("fc_createbusdriveandreturnhandle"));
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(PlcProgram::Outcome::Skipped, reports[i].outcome) << reports[i].name;
        EXPECT_EQ(0u, reports[i].cycles);
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
