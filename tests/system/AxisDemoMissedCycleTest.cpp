// The host's axis demo on a free-running ring whose cycle interrupt the test holds back now
// and then, as a loaded machine does: the motion task's wait for the end of the cycle times
// out, the cycle is handed the longer time step of a missed cycle, and the kernel still moves
// the axis by one of its cycles. The trace's time says what the axis moved by.

#include "AxisDemo.hpp"

#include "RTMotionProcess/MotionTask.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "system/RingHoldUp.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;

// At the end of every motion cycle: the cycle, whether the motion task's wait for it timed
// out, and the time step the kernel was handed in it.
class CycleNotes : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    struct Note {
        std::uint32_t cycle = 0;
        std::uint32_t kernelCycle = 0;
        bool timedOut = false;
        double timeStep = 0.0;
    };

    // Before the motion task starts: the dispatchers take no listener while they fire.
    void watch(FacadeController& module)
    {
        module_ = &module;
        task_ = dynamic_cast<const RTMotionProcess::MotionTask*>(module.getSercosMasterFacade()->getMotionTaskUserApi());
        kernel_ = dynamic_cast<const RefValueChain::RefValueChainFacade*>(module.getRefValueChainFacade());
        module.getRealTimeMotionEventManager()->end.registerForEvent(*this, 200);
    }

    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/) override
    {
        if (task_ == nullptr || kernel_ == nullptr) {
            return;
        }
        const Note note{module_->getSercosMasterFacade()->getCycleCounter(), kernel_->getLastCycleNumber(),
                        !task_->getLastWaitResult(), kernel_->getLastCycleTime()};
        std::lock_guard lock(mutex_);
        if (count_ < notes_.size()) {
            notes_[count_++] = note;
        }
    }

    bool watching() const { return task_ != nullptr && kernel_ != nullptr; }

    // The note of that cycle; false when none was taken.
    bool of(std::uint32_t cycle, Note& found)
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count_; ++i) {
            if (notes_[i].cycle == cycle) {
                found = notes_[i];
                return true;
            }
        }
        return false;
    }

private:
    FacadeController* module_ = nullptr;
    const RTMotionProcess::MotionTask* task_ = nullptr;
    const RefValueChain::RefValueChainFacade* kernel_ = nullptr;
    std::mutex mutex_;
    std::vector<Note> notes_ = std::vector<Note>(1 << 15);
    std::size_t count_ = 0;
};

struct Row {
    std::uint32_t cycle = 0;
    double time = 0.0;
    double position = 0.0;
    double velocity = 0.0;
};

std::vector<Row> readTrace(const std::string& path)
{
    std::vector<Row> rows;
    std::ifstream trace(path);
    std::string line;
    std::getline(trace, line);
    while (std::getline(trace, line)) {
        std::istringstream text(line);
        std::vector<std::string> cells;
        for (std::string cell; std::getline(text, cell, ',');) {
            cells.push_back(cell);
        }
        if (cells.size() < 4) {
            ADD_FAILURE() << "a trace row without its cells: " << line;
            break;
        }
        rows.push_back(Row{static_cast<std::uint32_t>(std::stoul(cells[0])), std::stod(cells[1]),
                           std::stod(cells[2]), std::stod(cells[3])});
    }
    return rows;
}

// The demo run while a RingHoldUp holds the system's ring up for `held` of every
// `held + free`; its result, and what it printed.
int runHeldUp(SystemTest::SercosRingSystem& system, const Host::AxisDemoOptions& options,
              std::chrono::milliseconds held, std::chrono::milliseconds free, std::string& printed)
{
    std::ostringstream out;
    std::ostringstream err;
    int result = -1;
    {
        SystemTest::RingHoldUp holdUp(system.ring(), held, free);
        result = Host::runAxisDemo(system.module(), options, out, err);
    }
    printed = out.str() + err.str();
    return result;
}

// Every row's time goes on by the kernel's 1 ms cycle, and the axis travels what its
// velocity covers in that time (the mean of the two rows' velocities times the step, within
// the demo's jerk times a cycle cubed over 12). Among them are cycles whose wait timed out,
// handed a time step of two cycles or more: a travel of that time step would be twice what
// the axis went.
TEST(AxisDemoMissedCycle, ACycleWhoseWaitTimedOutMovesTheAxisByOneCycleAndTheTraceTimeSaysSo)
{
    CycleNotes notes;
    Host::AxisDemoOptions options;
    options.traceFile = ::testing::TempDir() + "axis-demo-missed-cycle-" + std::to_string(::getpid()) + ".csv";
    SystemTest::SercosRingSystem system("drive address=1\n", FacadeController::defaultBuilders(),
                                        "ring cycle=1ms clock=free");
    notes.watch(system.module());
    ASSERT_TRUE(notes.watching());
    Host::watchAxisDemo(system.module(), options);
    ASSERT_TRUE(system.start());
    ASSERT_TRUE(system.reach(Phase::Cp4));

    // The ring's cycle waits for its lock: no interrupt for 5 ms, past the wait's 2 ms.
    std::string printed;
    ASSERT_EQ(runHeldUp(system, options, 5ms, 30ms, printed), 0) << printed;
    const std::vector<Row> rows = readTrace(options.traceFile);
    std::remove(options.traceFile.c_str());
    ASSERT_GT(rows.size(), 2000u) << "the move takes over 2 s";

    const double cycle = 0.001;
    const double allowed = options.jerk * cycle * cycle * cycle / 12.0 + 1e-9;
    unsigned timedOutWhileMoving = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Row& before = rows[i - 1];
        ASSERT_EQ(row.cycle, before.cycle + 1) << "a row for every cycle";
        const double step = row.time - before.time;
        EXPECT_NEAR(step, cycle, 1e-9) << "at cycle " << row.cycle;
        EXPECT_NEAR(row.position - before.position, (row.velocity + before.velocity) / 2.0 * step, allowed)
            << "at cycle " << row.cycle;
        CycleNotes::Note note;
        ASSERT_TRUE(notes.of(row.cycle, note)) << "at cycle " << row.cycle;
        ASSERT_EQ(note.kernelCycle, row.cycle);
        if (!note.timedOut) {
            continue;
        }
        EXPECT_GE(note.timeStep, 2.0 * cycle * (1.0 - 1e-9)) << "at cycle " << row.cycle;
        if (std::fabs(row.velocity) > options.velocity / 2.0) {
            ++timedOutWhileMoving;
            EXPECT_GT(std::fabs(row.position - before.position - row.velocity * note.timeStep),
                      options.velocity / 4.0 * cycle)
                << "at cycle " << row.cycle << ": the axis went as far as the time step handed over";
        }
    }
    EXPECT_GT(timedOutWhileMoving, 0u) << "no wait timed out while the axis moved: the test shows nothing";
}

// A host that runs the motion task at a fraction of its pace: the demo's wait for its move is
// counted in the bus's cycles, so that a move given a second ends although the host takes
// longer than that to run its cycles. (Counted by the clock, the demo would give up on it.)
TEST(AxisDemoMissedCycle, AMoveTheHostRunsLateIsGivenItsTimeInTheBusCycles)
{
    Host::AxisDemoOptions options;
    // About 0.5 s of the kernel's time.
    options.target = 20.0;
    options.moveTimeLimit = 1.0;
    SystemTest::SercosRingSystem system("drive address=1\n");
    Host::watchAxisDemo(system.module(), options);
    ASSERT_TRUE(system.start());
    ASSERT_TRUE(system.reach(Phase::Cp4));

    std::string printed;
    EXPECT_EQ(runHeldUp(system, options, 5ms, 1ms, printed), 0) << printed;
    const std::size_t at = printed.find("job done after ");
    ASSERT_NE(at, std::string::npos) << printed;
    unsigned long cycles = 0;
    double seconds = 0.0;
    ASSERT_EQ(2, std::sscanf(printed.c_str() + at, "job done after %lu cycles (%lf s)", &cycles, &seconds))
        << printed;
    EXPECT_LT(cycles, 1000u) << printed;
    EXPECT_GT(seconds, options.moveTimeLimit) << "the host kept the motion task's pace: the test shows nothing";
}

} // namespace ZV_TEST_FILE_NAMESPACE
