// zv-host run as a user runs it: its options, its exit status, what it prints and the trace
// it writes; Ctrl-C is a SIGINT sent to the process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"
#include "common/TestWaits.hpp"

extern char** environ;

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct File {
    const char* name;
    const char* text;
};

// One run of zv-host in a directory of its own with the files given, its output in files there.
class HostRun {
public:
    // environment: "NAME=value" entries added to the test's own.
    explicit HostRun(const std::vector<std::string>& arguments, const std::vector<File>& files = {},
                     const std::vector<std::string>& environment = {})
    {
        std::string pattern = (fs::temp_directory_path() / "zv-host-test-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        for (const File& file : files) {
            std::ofstream(dir_ / file.name) << file.text;
        }
        std::vector<std::string> argv{ZV_HOST_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        std::vector<std::string> variables(environment);
        for (char** variable = environ; *variable != nullptr; ++variable) {
            variables.emplace_back(*variable);
        }
        std::vector<char*> environmentPointers;
        for (std::string& variable : variables) {
            environmentPointers.push_back(variable.data());
        }
        environmentPointers.push_back(nullptr);
        started_ = posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environmentPointers.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~HostRun()
    {
        if (started_ && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    bool started() const { return started_; }
    fs::path path(const char* name) const { return dir_ / name; }
    std::string out() const { return readFile(dir_ / "out"); }
    std::string err() const { return readFile(dir_ / "err"); }

    // Polls until what() holds; false when the time is up. The host runs its ring and its tasks
    // when the machine lets it: by default the wait ends only when the host never gets there.
    static bool waitFor(const std::function<bool()>& what,
                        std::chrono::seconds timeout = TestCommon::StandingLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!what()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The exit status; -1 when it did not exit in time, 1000 + the signal when one ended it.
    int wait(std::chrono::seconds timeout = TestCommon::StandingLimit)
    {
        int status = 0;
        const bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
        if (!ended) {
            return -1;
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    void signal(int number) const { kill(pid_, number); }

private:
    fs::path dir_;
    pid_t pid_ = 0;
    bool started_ = false;
    bool exited_ = false;
};

// A CSV file: its header's columns by name, its rows as fields.
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    explicit Csv(const fs::path& path)
    {
        std::ifstream in(path);
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::stringstream stream(line);
            std::string field;
            while (std::getline(stream, field, ',')) {
                fields.push_back(field);
            }
            if (!line.empty() && line.back() == ',') {
                fields.emplace_back();
            }
            (first ? header : rows.emplace_back()) = fields;
            first = false;
        }
    }
    std::size_t column(const std::string& name) const
    {
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (header[i] == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no column '" << name << "'";
        return 0;
    }
};

double number(const std::string& field) { return std::stod(field); }

// The distance of two positions on a modulo 360 axis.
double moduloDistance(double a, double b)
{
    const double d = std::remainder(a - b, 360.0);
    return d == -180.0 ? 180.0 : d;
}

// The cam through (0,0), (180,90), (360,0) in straight lines.
double triangle(double master)
{
    const double m = std::fmod(std::fmod(master, 360.0) + 360.0, 360.0);
    return m <= 180.0 ? m / 2.0 : (360.0 - m) / 2.0;
}

TEST(ZvHostPlcDemo, RunsOnAThreeDriveRingAndItsTraceShowsTheGearAtOneHalfAndBothCamsOnTheirPoints)
{
    HostRun run({"--topology", "three.topo", "--trace", "plc.csv"},
                {{"three.topo", "ring cycle=1ms clock=master\ndrive address=1\ndrive address=2\ndrive address=3\n"}});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(0, run.wait()) << run.out() << run.err();
    EXPECT_NE(std::string::npos, run.out().find("ok      the bus has 3 slaves: result 0 (ok), slaves 3"));
    EXPECT_NE(std::string::npos, run.out().find("every step passed"));

    const Csv trace(run.path("plc.csv"));
    ASSERT_FALSE(trace.rows.empty());
    const std::size_t a = trace.column("A set-point");
    const std::size_t aActual = trace.column("A actual");
    const std::size_t aJob = trace.column("A job");
    const std::size_t aJobState = trace.column("A job state");
    const std::size_t m = trace.column("M set-point");
    const std::size_t dActual = trace.column("D actual");

    std::vector<std::pair<double, double>> gear;  // (M, A) while the gear runs steadily
    std::vector<std::pair<double, double>> cam1;  // on the first cam once ramped in
    std::vector<std::pair<double, double>> cam2;
    bool sawD = false;
    std::uint64_t previousCycle = 0;
    for (const std::vector<std::string>& row : trace.rows) {
        ASSERT_EQ(trace.header.size(), row.size());
        // One row per motion cycle while the program has an axis (none between D and A).
        const std::uint64_t cycle = std::stoull(row[0]);
        sawD = sawD || !row[dActual].empty();
        if (row[a].empty() || row[m].empty()) {
            continue;
        }
        EXPECT_TRUE(previousCycle == 0 || cycle == previousCycle + 1) << cycle;
        previousCycle = cycle;
        EXPECT_EQ(row[a], row[aActual]) << "a virtual drive follows its set-point at once";
        const std::pair<double, double> sample{number(row[m]), number(row[a])};
        if (row[aJob] == "gear" && row[aJobState] == "steady") {
            gear.push_back(sample);
        } else if (row[aJob] == "cam 1" && row[aJobState] == "steady") {
            cam1.push_back(sample);
        } else if (row[aJob] == "cam 2" && row[aJobState] == "steady") {
            cam2.push_back(sample);
        }
    }
    EXPECT_TRUE(sawD);

    // The gear ramps in (jerk 0, acceleration 500) and then, steady, holds A at half M's
    // travel. (How long it stays steady depends on the PLC task's cycles, fewer on a loaded
    // machine.)
    ASSERT_GE(gear.size(), 10u);
    for (std::size_t i = 1; i < gear.size(); ++i) {
        const double dm = moduloDistance(gear[i].first, gear[i - 1].first);
        const double da = moduloDistance(gear[i].second, gear[i - 1].second);
        EXPECT_NEAR(0.5, da / dm, 1e-6) << "at M " << gear[i].first;
    }
    // The first cam's points: both of its lines are run through.
    ASSERT_GE(cam1.size(), 500u);
    bool rising = false;
    bool falling = false;
    for (const auto& [master, slave] : cam1) {
        EXPECT_NEAR(0.0, moduloDistance(slave, triangle(master)), 1e-6) << "at M " << master;
        rising = rising || (master > 10.0 && master < 170.0);
        falling = falling || (master > 190.0 && master < 350.0);
    }
    EXPECT_TRUE(rising && falling);
    // The second cam, scaled by 2, took over at M 270 where A stood on the first.
    ASSERT_GE(cam2.size(), 20u);
    for (const auto& [master, slave] : cam2) {
        EXPECT_GE(master, 270.0);
        EXPECT_NEAR(0.0, moduloDistance(slave, 2.0 * triangle(master) - triangle(270.0)), 1e-6) << "at M " << master;
    }
}

// A drive line per topological address 1 to count, after the ring line.
std::string ringOf(int drives, const char* ringLine)
{
    std::string text = std::string(ringLine) + "\n";
    for (int i = 1; i <= drives; ++i) {
        text += "drive address=" + std::to_string(i) + "\n";
    }
    return text;
}

// 64 drives take about 20 s from NRT to CP4 at 1 ms, longer than a fixed wait of 5000 task
// cycles; the program reads the slave count through the externals and waits as long as the
// host would.
TEST(ZvHostPlcDemo, RunsOnA64DriveRingItsWaitForCp4ScaledToTheSlavesItReads)
{
    const std::string ring = ringOf(64, "ring cycle=1ms");
    HostRun run({"--topology", "64.topo"}, {{"64.topo", ring.c_str()}});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(0, run.wait()) << run.out() << run.err();
    EXPECT_NE(std::string::npos, run.out().find("ok      poll the bus state CP4: result 0 (ok), state 4 (limit 19140 "
                                                "cycles for 64 slaves at 1000 us)"))
        << run.out();
    EXPECT_NE(std::string::npos, run.out().find("every step passed")) << run.out();
}

// A Tx RAM of one byte cannot hold the ring's telegrams: the master goes into its error
// phase on the way to CP3, and the program's wait ends there with what the master logged.
TEST(ZvHostPlcDemo, OnARingThatLandsInTheErrorPhaseTheWaitForCp4FailsAtOnceWithTheMastersText)
{
    HostRun run({"--topology", "txram.topo"}, {{"txram.topo", "ring txram=1\ndrive address=1\n"}});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(1, run.wait()) << run.out() << run.err();
    const std::string out = run.out();
    EXPECT_NE(std::string::npos,
              out.find("step 7 failed first: poll the bus state CP4: result 0, the bus is in the error phase (state "
                       "11): Switch to Sercos Phase 3 was unsuccessful with Tx Ram size was exceeded"))
        << out;
    // The program still took the bus back down and left nothing behind.
    EXPECT_NE(std::string::npos, out.find("ok      poll the bus state NRT: result 0 (ok), state -1")) << out;
    EXPECT_EQ(std::string::npos, out.find("not 4 within")) << out;
}

TEST(ZvHostAxisDemo, CtrlCDuringAMoveStopsTheAxisWithinItsRampWritesTheWholeTraceAndExitsWith130)
{
    // 10 units/s, deceleration 500, jerk 5000: the move would take 100 s.
    HostRun run({"--demo", "axis", "--target", "1000", "--velocity", "10", "--trace", "t.csv"});
    ASSERT_TRUE(run.started());
    // The move runs once it prints its first progress line.
    ASSERT_TRUE(HostRun::waitFor([&] { return run.out().find("1.0 s: position") != std::string::npos; }))
        << run.out() << run.err();
    run.signal(SIGINT);
    ASSERT_EQ(130, run.wait()) << run.out() << run.err();
    EXPECT_NE(std::string::npos, run.err().find("interrupted by SIGINT")) << run.err();

    const std::string out = run.out();
    const std::size_t at = out.find("stopping the axis at ");
    ASSERT_NE(std::string::npos, at) << out;
    const double interruptedAt = std::stod(out.substr(at + std::string("stopping the axis at ").size()));

    const Csv trace(run.path("t.csv"));
    // About a second of the move before the signal; fewer cycles when the machine is loaded.
    ASSERT_GT(trace.rows.size(), 100u);
    const std::size_t position = trace.column("position");
    const std::size_t velocity = trace.column("velocity");
    const std::size_t axisState = trace.column("axis state");
    // Complete: the trace goes on to the axis powered off.
    EXPECT_EQ("Disabled", trace.rows.back()[axisState]);
    EXPECT_EQ(0.0, number(trace.rows.back()[velocity]));
    // Within its ramp: from 10 units/s a jerk-limited stop at 500 units/s^2 (5000 units/s^3)
    // needs at most v * a / j + v^2 / (2 a) = 1.1 units; two cycles' travel for the signal's way.
    const double stoppedAt = number(trace.rows.back()[position]);
    EXPECT_GE(stoppedAt, interruptedAt);
    EXPECT_LE(stoppedAt, interruptedAt + 1.1 + 2 * 0.01);
    double previous = 0.0;
    for (const std::vector<std::string>& row : trace.rows) {
        EXPECT_GE(number(row[position]), previous) << "the axis never turned back";
        previous = number(row[position]);
    }
}

// A CSV file as a reader takes it: every line ends, and every row has the header's columns.
void expectWholeRows(const fs::path& path)
{
    const std::string text = readFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back()) << "the last row is cut: ..." << text.substr(text.size() - std::min<std::size_t>(80, text.size()));
    const Csv trace(path);
    for (std::size_t i = 0; i < trace.rows.size(); ++i) {
        ASSERT_EQ(trace.header.size(), trace.rows[i].size()) << "row " << i + 1 << " of " << trace.rows.size();
    }
}

TEST(ZvHostAxisDemo, ASecondCtrlCEndsTheHostAtOnceAndLeavesATraceOfWholeRows)
{
    // A stop at 1 unit/s^2 from 10 units/s takes 10 s: the second signal comes during it.
    HostRun run({"--demo", "axis", "--target", "1000", "--velocity", "10", "--deceleration", "1", "--trace", "t.csv"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(HostRun::waitFor([&] { return run.out().find("1.0 s: position") != std::string::npos; }))
        << run.out() << run.err();
    run.signal(SIGINT);
    ASSERT_TRUE(HostRun::waitFor([&] { return run.out().find("stopping the axis at") != std::string::npos; }))
        << run.out() << run.err();
    std::this_thread::sleep_for(200ms);
    run.signal(SIGINT);
    EXPECT_EQ(1000 + SIGINT, run.wait()) << run.out() << run.err();
    // Not as a completed stop: the axis was still stopping.
    EXPECT_NE(std::string::npos, run.err().find("a second SIGINT ends the host at once: the stop was cut short"))
        << run.err();
    expectWholeRows(run.path("t.csv"));
    const Csv trace(run.path("t.csv"));
    ASSERT_GT(trace.rows.size(), 100u);
    EXPECT_EQ("Stopping", trace.rows.back()[trace.column("axis state")]);
}

TEST(ZvHostAxisDemo, AMoveItGivesUpOnIsStoppedWithItsRampBeforeThePowerGoesOff)
{
    // The move to 1000 takes over 20 s; the demo gives up after 1 s, at full speed. The move is
    // stretched to whole cycles (its positions move at 49.9975 units/s, it hands out 50): the
    // stop goes on from its positions within the jerk.
    HostRun run({"--demo", "axis", "--target", "1000", "--trace", "t.csv"}, {}, {"ZV_MOVE_TIME_LIMIT=1"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(1, run.wait()) << run.out() << run.err();
    EXPECT_NE(std::string::npos, run.out().find("job still running after")) << run.out();
    EXPECT_NE(std::string::npos, run.out().find("giving up on the move: stopping the axis at")) << run.out();
    EXPECT_NE(std::string::npos,
              run.out().find("PLCopen states: Disabled -> Standstill -> DiscreteMotion -> Stopping -> Standstill -> "
                             "Disabled\n"))
        << run.out();

    expectWholeRows(run.path("t.csv"));
    const Csv trace(run.path("t.csv"));
    const std::size_t velocity = trace.column("velocity");
    const std::size_t axisState = trace.column("axis state");
    bool stopping = false;
    for (const std::vector<std::string>& row : trace.rows) {
        stopping = stopping || row[axisState] == "Stopping";
        if (row[axisState] == "Disabled" && stopping) {
            EXPECT_EQ(0.0, number(row[velocity])) << "powered off while it moves, at cycle " << row[0];
        }
    }
    EXPECT_TRUE(stopping);
    EXPECT_EQ("Disabled", trace.rows.back()[axisState]);

    // Third differences of the positions over four rows of consecutive 1 ms cycles, the seam
    // between move and stop included: within the demo's jerk, allowing for the trace's 12
    // significant digits (half a unit in the last place of a position below 100, 8 times over
    // three cycles). The kernel moves the axis by one of its cycles in every motion cycle, one
    // whose wait timed out on a loaded machine too, and each row's time says so.
    double jerk = 0.0;
    const std::string out = run.out();
    ASSERT_EQ(1, std::sscanf(out.c_str() + out.find(", jerk "), ", jerk %lf", &jerk)) << out;
    const std::size_t position = trace.column("position");
    const std::size_t time = trace.column("time");
    const double cycle = 0.001;
    const double printed = 0.5e-10;
    const auto cyclesSince = [&](std::size_t row, std::size_t earlier) {
        return static_cast<double>(std::stoul(trace.rows[row][0]) - std::stoul(trace.rows[earlier][0]));
    };
    std::size_t checked = 0;
    for (std::size_t i = 1; i < trace.rows.size(); ++i) {
        EXPECT_NEAR(cyclesSince(i, i - 1) * cycle, number(trace.rows[i][time]) - number(trace.rows[i - 1][time]),
                    1e-9)
            << "at cycle " << trace.rows[i][0];
        if (i < 3 || cyclesSince(i, i - 3) != 3.0) {
            continue;
        }
        ++checked;
        ASSERT_LT(std::fabs(number(trace.rows[i][position])), 100.0);
        const double d3 = (number(trace.rows[i][position]) - 3.0 * number(trace.rows[i - 1][position]) +
                           3.0 * number(trace.rows[i - 2][position]) - number(trace.rows[i - 3][position])) /
                          (cycle * cycle * cycle);
        EXPECT_LE(std::fabs(d3), jerk * (1.0 + 1e-9) + 8.0 * printed / (cycle * cycle * cycle))
            << "at cycle " << trace.rows[i][0] << " (" << trace.rows[i][axisState] << ")";
    }
    EXPECT_GT(checked, trace.rows.size() / 2) << "most of the run's rows are consecutive cycles";
}

// A jerk of 0.001 units/s^3 makes a move of 1 unit last (32 d / j)^(1/3) = 31.75 s, whatever
// its velocity and acceleration would allow: the demo waits for that, not for what they say.
TEST(ZvHostAxisDemo, AJerkLimitedMoveIsGivenTheTimeItsPlanTakes)
{
    HostRun run({"--demo", "axis", "--target", "1", "--jerk", "0.001"});
    ASSERT_TRUE(run.started());
    const std::string announced = "planned ";
    ASSERT_TRUE(HostRun::waitFor([&] { return run.out().find("s, given up after") != std::string::npos; }))
        << run.out() << run.err();
    const std::string out = run.out();
    double planned = 0.0;
    double limit = 0.0;
    ASSERT_EQ(2, std::sscanf(out.c_str() + out.find(announced), "planned %lf s, given up after %lf s", &planned, &limit))
        << out;
    EXPECT_NEAR(std::cbrt(32.0 * 1.0 / 0.001), planned, 0.002);
    EXPECT_GE(limit, 2.0 * planned);
    run.signal(SIGINT);
    EXPECT_EQ(130, run.wait()) << run.out() << run.err();
}

// The "motion task:" line: each period the task ran at (microseconds) with its cycles.
struct Period {
    unsigned long us = 0;
    unsigned long cycles = 0;
    double load = -1.0;
};

std::vector<Period> motionTaskPeriods(const std::string& out)
{
    std::vector<Period> periods;
    const std::size_t line = out.find("motion task: ");
    if (line == std::string::npos) {
        ADD_FAILURE() << "no motion task line: " << out;
        return periods;
    }
    std::stringstream summary(out.substr(line + 13, out.find('\n', line) - line - 13));
    for (std::string part; std::getline(summary, part, ';');) {
        Period period;
        if (std::sscanf(part.c_str(), " %lu cycles of %lu us, load %lf", &period.cycles, &period.us,
                        &period.load) != 3) {
            ADD_FAILURE() << "not a period: '" << part << "'";
            continue;
        }
        periods.push_back(period);
    }
    return periods;
}

// Seconds the periods' cycles took in all.
double secondsOf(const std::vector<Period>& periods)
{
    double seconds = 0.0;
    for (const Period& period : periods) {
        seconds += static_cast<double>(period.cycles) * static_cast<double>(period.us) * 1e-6;
    }
    return seconds;
}

// Up to CP2 the ring runs 1 ms cycles on the master's simulated cycle, which signals no end
// of a cycle: the motion task's wait for it ends at its time-out of two cycles. From CP3 on
// the task runs at the ring's 32 ms (64 ms for a cycle whose wait timed out on a loaded
// machine). Each period is counted with its own cycles and load, in the order the periods
// first came (a timed-out first cycle in CP3 brings 64 ms before 32 ms), and all of them fit
// the time the host ran.
TEST(ZvHostAxisDemo, OnA32MsRingTheSummaryCountsTheCyclesOfEachPeriodTheTaskRan)
{
    const auto start = std::chrono::steady_clock::now();
    HostRun run({"--demo", "axis", "--topology", "32.topo", "--trace", "t.csv"},
                {{"32.topo", "ring cycle=32ms\ndrive address=1\n"}});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(0, run.wait()) << run.out() << run.err();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<Period> periods = motionTaskPeriods(run.out());
    ASSERT_GE(periods.size(), 2u) << run.out();
    ASSERT_LE(periods.size(), 3u) << run.out();
    EXPECT_EQ(2000u, periods[0].us) << run.out();
    EXPECT_GT(periods[0].cycles, 0u);
    unsigned long fromCp3 = 0;
    unsigned long at32Ms = 0;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        EXPECT_GE(periods[i].load, 0.0);
        if (i >= 1) {
            EXPECT_TRUE(periods[i].us == 32000u || periods[i].us == 64000u) << run.out();
            fromCp3 += periods[i].cycles;
            at32Ms += periods[i].us == 32000u ? periods[i].cycles : 0;
        }
    }
    EXPECT_GT(at32Ms, 0u) << run.out();
    EXPECT_LE(secondsOf(periods), wall) << run.out();
    // Every row of the trace is a cycle of the ring's while the axis existed.
    const Csv trace(run.path("t.csv"));
    ASSERT_GT(trace.rows.size(), 60u) << "the move takes over 2 s";
    EXPECT_GE(fromCp3, trace.rows.size());
    // A row's time step is the ring's 32 ms, a cycle whose wait timed out included: the
    // kernel moved the axis by one of its cycles in it.
    const std::size_t time = trace.column("time");
    for (std::size_t i = 1; i < trace.rows.size(); ++i) {
        EXPECT_NEAR(0.032, number(trace.rows[i][time]) - number(trace.rows[i - 1][time]), 1e-9) << "at row " << i;
    }
}

// On a 250 us ring the cycles up to CP2 run at 500 us (two of the ring's cycles), not at the
// 1 ms the kernel counts there: counted at that, eight drives' phase-up alone came to more
// time than the whole run took.
TEST(ZvHostAxisDemo, OnA250UsRingOfEightDrivesTheSummarysCyclesTimesTheirPeriodsFitTheTimeTheHostRan)
{
    std::string ring = "ring cycle=250us\n";
    for (int i = 1; i <= 8; ++i) {
        ring += "drive address=" + std::to_string(i) + "\n";
    }
    const auto start = std::chrono::steady_clock::now();
    HostRun run({"--demo", "axis", "--target", "10", "--topology", "250.topo"}, {{"250.topo", ring.c_str()}});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(0, run.wait()) << run.out() << run.err();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<Period> periods = motionTaskPeriods(run.out());
    ASSERT_GE(periods.size(), 2u) << run.out();
    EXPECT_EQ(500u, periods[0].us) << run.out();
    EXPECT_NE(periods.end(), std::find_if(periods.begin(), periods.end(), [](const Period& p) { return p.us == 250; }))
        << run.out();
    EXPECT_LE(secondsOf(periods), wall) << run.out();
}

// The trace has its header whatever ends the run: a move the kernel refuses before its
// first cycle, a ring refused before anything started.
TEST(ZvHostAxisDemo, ATraceHasItsHeaderEvenWhenTheRunEndsBeforeItsFirstRow)
{
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* header;
    } cases[] = {
        {{"--demo", "axis", "--velocity", "0", "--trace", "t.csv"}, 1,
         "cycle,time,position,velocity,acceleration,axis state,job state\n"},
        {{"--demo", "axis", "--bus-drive", "--topology", "big.topo", "--trace", "t.csv"}, 2,
         "cycle,time,position,velocity,acceleration,axis state,job state,actual position,following error\n"},
        {{"--topology", "big.topo", "--trace", "t.csv"}, 2, "cycle,time,D set-point,D actual,D state,D job,D job state,"},
    };
    // One slave more than a 500 us ring carries with the demo's bus drive.
    std::string big = "ring cycle=500us\n";
    for (int i = 1; i <= 213; ++i) {
        big += "drive address=" + std::to_string(i) + "\n";
    }
    for (const auto& c : cases) {
        HostRun run(c.arguments, {{"big.topo", big.c_str()}});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(c.status, run.wait()) << run.out() << run.err();
        const std::string trace = readFile(run.path("t.csv"));
        EXPECT_EQ(0u, trace.rfind(c.header, 0)) << "'" << trace << "'";
        EXPECT_EQ(1, std::count(trace.begin(), trace.end(), '\n')) << "'" << trace << "'";
    }
}

struct Refused {
    std::vector<std::string> arguments;
    const char* says;
};

TEST(ZvHostOptions, AnUnwritableTracePathAnOptionOfAnotherDemoAndARingWithoutADriveAreRefusedBeforeAnythingStarts)
{
    const Refused cases[] = {
        {{"--trace", "/nonexistent/dir/t.csv"}, "cannot write the trace file '/nonexistent/dir/t.csv'"},
        {{"--demo", "axis", "--trace", "/nonexistent/dir/t.csv"}, "cannot write the trace file"},
        {{"--target", "5"}, "--target belongs to the move of --demo axis"},
        {{"--shell", "--trace", "t.csv"}, "--trace does not apply to --shell"},
        {{"--topology", "io.topo"}, "the PLC demo needs a drive on the ring"},
        {{"--demo", "axis", "--bus-drive", "--topology", "io.topo"}, "--bus-drive needs a drive on the ring"},
    };
    for (const Refused& refused : cases) {
        HostRun run(refused.arguments, {{"io.topo", "ring cycle=1ms clock=master\nio address=1\n"}});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(2, run.wait()) << refused.says;
        EXPECT_NE(std::string::npos, run.err().find(refused.says)) << run.err();
        // Nothing started: not even the module's banner.
        EXPECT_EQ("", run.out()) << refused.says;
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
