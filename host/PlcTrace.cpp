#include "PlcTrace.hpp"
#include "TraceCycle.hpp"

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Handle.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Host {

namespace {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr std::size_t AxisCount = std::size(PlcProgramAxes);

const char* plcStateName(std::uint32_t state)
{
    static const char* const names[] = {"ErrorStop",      "Disabled",         "Standstill",
                                        "Stopping",       "Homing",           "DiscreteMotion",
                                        "ContinuousMotion", "SynchronizedMotion"};
    return state < std::size(names) ? names[state] : "unknown";
}

const char* jobStateName(std::uint32_t state)
{
    static const char* const names[] = {"idle",  "scheduledToBeExecuted", "executing",
                                        "steady", "done",                 "aborted",
                                        "error", "scheduledToBeAborted",  "scheduledToBeDone"};
    return state < std::size(names) ? names[state] : "unknown";
}

class PlcTrace final : public PlcProgramWatch,
                       public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    struct Sample {
        bool present;
        double setPoint;
        double actual;
        std::uint32_t state;
        // Index into the names of the jobs started; -1: no job, -2: a job the program did not name.
        int job;
        std::uint32_t jobState;
    };
    struct Row {
        std::uint64_t cycle;
        double time;
        std::array<Sample, AxisCount> axes;
    };

    void attach(FacadeController& module)
    {
        {
            // Another module before this one (a test's): its axes, jobs and rows are not ours.
            std::lock_guard lock(mutex_);
            axes_ = {};
            jobs_ = {};
            jobCount_ = 0;
            rows_.clear();
            elapsed_ = 0.0;
            traceCycle_.restart();
            lost_.store(0, std::memory_order_relaxed);
            headerWritten_ = false;
            kernel_ = dynamic_cast<const RefValueChain::RefValueChainFacade*>(module.getRefValueChainFacade());
            // Before the motion task starts: the cycles up to the kernel's last one are none of ours.
            lastCycle_ = kernel_ != nullptr ? kernel_->getLastCycleNumber() : 0;
            module_ = &module;
            rows_.reserve(RowsReserved);
        }
        module.getRealTimeMotionEventManager()->end.registerForEvent(*this, 101);
    }

    void axisCreated(const char* name, std::uint32_t handle) override
    {
        std::size_t slot = 0;
        while (slot < AxisCount && std::strcmp(PlcProgramAxes[slot], name) != 0) {
            ++slot;
        }
        if (slot == AxisCount || module_ == nullptr) {
            return;
        }
        AxisIf* axis = nullptr;
        try {
            axis = module_->getRefValueChainFacade()->getAxisByHandle(Util::Handle<AxisIf>(handle));
        } catch (const Util::Exception&) {
            return;
        }
        std::lock_guard lock(mutex_);
        axes_[slot] = Traced{handle, axis};
    }

    void jobStarted(const char* name, std::uint32_t handle) override
    {
        if (module_ == nullptr) {
            return;
        }
        MotionJobIf* job = nullptr;
        try {
            job = module_->getRefValueChainFacade()->getMotionJobByHandle(Util::Handle<MotionJobIf>(handle));
        } catch (const Util::Exception&) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (jobCount_ < jobs_.size()) {
            jobs_[jobCount_++] = NamedJob{job, name};
        }
    }

    // The motion task gives the kernel's lock back after its calculation and takes the cycle's
    // row only at the cycle's end, after its device and write steps: a program that read the
    // axis's last state of that cycle (Disabled, say) may delete it in between. That cycle's row
    // is taken here first, as its end would take it, while the axis is still there; its end then
    // takes none.
    void axisDeleting(std::uint32_t handle) override
    {
        FacadeController* const module = module_;
        if (module == nullptr) {
            return;
        }
        RefValueChain::RefValueChainFacadeIf& kernel = *module->getRefValueChainFacade();
        const RefValueChain::RefValueChainFacadeIf::PlcCall kernelLock(kernel);
        std::lock_guard lock(mutex_);
        // Under the kernel's lock no calculation runs: the last one is that of the cycle in
        // flight, if its end has not taken its row yet.
        if (kernel_ != nullptr && kernel_->getLastCycleNumber() != lastCycle_) {
            lastCycle_ = kernel_->getLastCycleNumber();
            takeRow(kernel, lastCycle_);
        }
        for (Traced& traced : axes_) {
            if (traced.axis != nullptr && traced.handle == handle) {
                traced = Traced{};
            }
        }
    }

    // On the motion task, after the cycle: nothing allocates here. The program's PLC task may
    // be changing the axes meanwhile: they are read under the kernel's lock, as the program's
    // externals read them, taken before the trace's own.
    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/) override
    {
        FacadeController* const module = module_;
        if (module == nullptr) {
            return;
        }
        RefValueChain::RefValueChainFacadeIf& kernel = *module->getRefValueChainFacade();
        const RefValueChain::RefValueChainFacadeIf::PlcCall kernelLock(kernel);
        std::lock_guard lock(mutex_);
        const std::uint32_t cycle = module->getSercosMasterFacade()->getCycleCounter();
        if (cycle == lastCycle_) {
            // Taken already, before the program deleted an axis.
            return;
        }
        lastCycle_ = cycle;
        takeRow(kernel, cycle);
    }

    void write(RowFile& out)
    {
        std::vector<Row> taken;
        taken.reserve(RowsReserved);
        std::array<const char*, JobsKept> names{};
        {
            std::lock_guard lock(mutex_);
            taken.swap(rows_);
            for (std::size_t i = 0; i < jobCount_; ++i) {
                names[i] = jobs_[i].name;
            }
        }
        std::string text;
        if (!headerWritten_) {
            out.add(plcTraceHeader());
            headerWritten_ = true;
        }
        char number[64];
        for (const Row& row : taken) {
            std::snprintf(number, sizeof number, "%llu,%.12g", static_cast<unsigned long long>(row.cycle), row.time);
            text = number;
            for (const Sample& sample : row.axes) {
                if (!sample.present) {
                    text += ",,,,,";
                    continue;
                }
                std::snprintf(number, sizeof number, ",%.12g,%.12g,", sample.setPoint, sample.actual);
                text.append(number).append(plcStateName(sample.state)).append(",");
                if (sample.job == -1) {
                    text += "-,-";
                    continue;
                }
                const char* name = sample.job >= 0 ? names[static_cast<std::size_t>(sample.job)] : nullptr;
                text.append(name != nullptr ? name : "?").append(",").append(jobStateName(sample.jobState));
            }
            out.add(text);
        }
        out.write();
    }

    std::uint64_t lost() const { return lost_.load(std::memory_order_relaxed); }

private:
    // A minute of 1 ms cycles: the host writes the rows out every few cycles.
    static constexpr std::size_t RowsReserved = 65536;
    static constexpr std::size_t JobsKept = 32;

    struct Traced {
        std::uint32_t handle = 0;
        AxisIf* axis = nullptr;
    };
    struct NamedJob {
        MotionJobIf* job = nullptr;
        const char* name = nullptr;
    };

    int jobIndex(const MotionJobIf* job) const
    {
        // The latest start of a job wins: a job's memory may be reused after it was swept.
        for (std::size_t i = jobCount_; i > 0; --i) {
            if (jobs_[i - 1].job == job) {
                return static_cast<int>(i - 1);
            }
        }
        return -2;
    }

    // The row of the cycle the kernel calculated last, under the kernel's lock and the trace's.
    void takeRow(RefValueChain::RefValueChainFacadeIf& kernel, std::uint32_t cycle)
    {
        // The kernel steps its jobs by one of its cycles per motion cycle, whatever time step
        // the cycle hands it (a longer one where its wait for the ring timed out): the row's
        // time is what the axes moved by.
        elapsed_ += kernel.getCurrentCycleTime();
        Row row{traceCycle_.of(cycle), elapsed_, {}};
        bool any = false;
        for (std::size_t i = 0; i < AxisCount; ++i) {
            AxisIf* const axis = axes_[i].axis;
            Sample& sample = row.axes[i];
            sample = Sample{};
            if (axis == nullptr) {
                continue;
            }
            any = true;
            sample.present = true;
            sample.setPoint = axis->getCurrentPosition();
            DeviceAPI::AxisSpecificDeviceIf* const device = axis->getConnectedDevice();
            sample.actual = device != nullptr ? device->getScaledPositionFeedback() : sample.setPoint;
            sample.state = axis->getCurrentStateEnum();
            sample.job = -1;
            if (axis->isActiveJobDifferentToIdleJob()) {
                if (MotionJobIf* const job = axis->getActiveJob()) {
                    sample.job = jobIndex(job);
                    sample.jobState = job->getState();
                }
            }
        }
        if (!any) {
            return;
        }
        if (rows_.size() < rows_.capacity()) {
            rows_.push_back(row);
        } else {
            lost_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    FacadeController* module_ = nullptr;
    // The kernel whose last calculated cycle tells the cycle in flight; null (a kernel that does
    // not tell it): an axis goes from the trace at once.
    const RefValueChain::RefValueChainFacade* kernel_ = nullptr;
    std::mutex mutex_;
    // The cycle whose row was taken last (or that ended without axes to take).
    std::uint32_t lastCycle_ = 0;
    std::array<Traced, AxisCount> axes_{};
    std::array<NamedJob, JobsKept> jobs_{};
    std::size_t jobCount_ = 0;
    std::vector<Row> rows_;
    double elapsed_ = 0.0;
    TraceCycle traceCycle_;
    std::atomic<std::uint64_t> lost_{0};
    bool headerWritten_ = false;
};

// Constructed before the module, so destroyed after it: the motion task may call it until
// the module has gone.
PlcTrace trace;

} // namespace

std::string plcTraceHeader()
{
    std::string text = "cycle,time";
    for (const char* axis : PlcProgramAxes) {
        for (const char* column : {" set-point", " actual", " state", " job", " job state"}) {
            text.append(",").append(axis).append(column);
        }
    }
    return text;
}

PlcProgramWatch& preparePlcTrace(FacadeController& module)
{
    trace.attach(module);
    return trace;
}

void writePlcTrace(RowFile& out) { trace.write(out); }

std::uint64_t plcTraceRowsLost() { return trace.lost(); }

} // namespace Host
