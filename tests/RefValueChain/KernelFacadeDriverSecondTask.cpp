// A second PLC task of the kernel facade driver: beside the first PLC task and the motion
// task it calls the multi-axis group and channel externals at random, on the handles the
// first task holds, as a second PLC program that works on the same groups does. Its calls
// are checked only for what holds whatever the other tasks do: every external writes its
// result. What it is there for is the interleavings: a group started, halted or reset by
// one task while the other one does the same and the motion task moves the group's slaves.

#include "RefValueChain/KernelFacadeDriverExternals.hpp"

#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"

#include <chrono>
#include <thread>

namespace KernelDriver {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace SecondTask {

constexpr std::int32_t UnwrittenResult = 0x5EED5EED;
constexpr std::uint32_t UntouchedHandle = 0xE51D359Cu;
constexpr int CoordinateAxis = 1;

std::uint32_t pickFrom(std::mt19937& random, const std::vector<std::uint32_t>& handles)
{
    if (handles.empty()) {
        return UntouchedHandle;
    }
    return handles[std::uniform_int_distribution<std::size_t>(0, handles.size() - 1)(random)];
}

} // namespace SecondTask

void KernelFacadeDriver::publishHandles()
{
    const std::lock_guard lock(publishedLock_);
    publishedAxes_ = axes_;
    publishedGroups_ = groups_;
    publishedChannels_ = channels_;
}

void KernelFacadeDriver::secondTaskFailure(const std::string& what)
{
    const std::lock_guard lock(secondTaskLock_);
    if (!secondTaskFailed_.exchange(true)) {
        secondTaskFailureText_ = what;
    }
}

std::thread KernelFacadeDriver::startConcurrentRun(std::atomic<bool>& stop)
{
    concurrent_ = true;
    return std::thread([this, &stop] {
        while (!stop.load() && !cycleFailed_.load()) {
            runCycles(1);
            std::this_thread::yield();
        }
    });
}

bool KernelFacadeDriver::endConcurrentRun()
{
    concurrent_ = false;
    reportSecondTask();
    if (cycleFailed_.load()) {
        failure(cycleFailureText_);
        return false;
    }
    return !::testing::Test::HasFailure();
}

void KernelFacadeDriver::reportSecondTask()
{
    if (secondTaskFailed_.load()) {
        const std::lock_guard lock(secondTaskLock_);
        failure("the second PLC task: " + secondTaskFailureText_);
    }
}

void KernelFacadeDriver::secondPlcTask(std::atomic<bool>& stop, std::uint32_t seed, bool remakeChannels)
{
    std::mt19937 random(seed ^ 0x5ECu);
    while (!stop.load() && !secondTaskFailed_.load() && !cycleFailed_.load()) {
        groupOrChannelExternal(random, remakeChannels);
        secondTaskCalls_.fetch_add(1);
        // The next call comes in one of the task's next cycles.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300)(random)));
    }
}

void KernelFacadeDriver::groupOrChannelExternal(std::mt19937& random, bool remakeChannels)
{
    std::vector<std::uint32_t> axes;
    std::vector<std::uint32_t> groups;
    std::vector<std::uint32_t> channels;
    {
        const std::lock_guard lock(publishedLock_);
        axes = publishedAxes_;
        groups = publishedGroups_;
        channels = publishedChannels_;
    }
    const std::uint32_t group = SecondTask::pickFrom(random, groups);
    const std::uint32_t channel = SecondTask::pickFrom(random, channels);
    std::int32_t result = SecondTask::UnwrittenResult;
    const char* name = "";
    const auto call = [&](const char* external, std::uint32_t hash, auto record) {
        name = external;
        record.result = SecondTask::UnwrittenResult;
        externals_->call(external, hash, &record);
        result = record.result;
    };
    switch (std::uniform_int_distribution<int>(0, 11)(random)) {
    case 0:
    case 1:
    case 2:
        call("fc_startmultiaxisgroup", 0x2c8a9669, tagfc_startmultiaxisgroup_struct{group, 0});
        if (result == 0) {
            groupStarts_.fetch_add(1);
        }
        break;
    case 3:
        call("fc_haltmultiaxisgroup", 0xe40c8eae, tagfc_haltmultiaxisgroup_struct{group, 0});
        break;
    case 4:
        // Halted and started again at once, mostly before the motion task's next cycle.
        call("fc_haltmultiaxisgroup", 0xe40c8eae, tagfc_haltmultiaxisgroup_struct{group, 0});
        if (result == 0) {
            call("fc_startmultiaxisgroup", 0x2c8a9669, tagfc_startmultiaxisgroup_struct{group, 0});
            if (result == 0) {
                groupStarts_.fetch_add(1);
            }
        }
        break;
    case 5:
        if (remakeChannels) {
            call("fc_resetmultiaxisgroup", 0xb7ca5ccc, tagfc_resetmultiaxisgroup_struct{group, 0});
        } else {
            call("fc_emergencystopmultiaxisgroup", 0x71e31189, tagfc_emergencystopmultiaxisgroup_struct{group, 0});
        }
        break;
    case 6:
        call("fc_getmultiaxisgroupstate", 0xdd80a9ab, tagfc_getmultiaxisgroupstate_struct{group, 0, 0x77u});
        break;
    case 7:
        if (remakeChannels) {
            call("fc_createslavechannel", 0xf79b83dd,
                 tagfc_createslavechannel_struct{SecondTask::pickFrom(random, axes), group, 0, SecondTask::UntouchedHandle});
        } else {
            call("fc_getmultiaxisgroupresult", 0x356cd1ea, tagfc_getmultiaxisgroupresult_struct{group, 0, 0x77u});
        }
        break;
    case 8:
        call("fc_getmovementvaluesofslavechannel", 0x07007dd9,
             tagfc_getmovementvaluesofslavechannel_struct{channel, 0, 0.0, 0.0, 0.0});
        break;
    case 9: {
        tagfc_getmovementvaluesofslavechannel_struct values{channel, 0, 0.0, 0.0, 0.0};
        externals_->call("fc_getmovementvaluesofslavechannel", 0x07007dd9, &values);
        call("fc_setmovementvaluesonslavechannel", 0x5b976536,
             tagfc_setmovementvaluesonslavechannel_struct{channel, values.position + 0.001, values.velocity,
                                                          0.0, 0});
        break;
    }
    case 10:
        call("fc_setpositiononslavechannel", 0x9e8f4789,
             tagfc_setpositiononslavechannel_struct{channel, 0.001, static_cast<ZvIecBool>(1), 0});
        break;
    default:
        call("fc_getmovementvaluesofmasterchannel", 0x9e92bfc0,
             tagfc_getmovementvaluesofmasterchannel_struct{channel, 0, 0.0, 0.0, 0.0});
        break;
    }
    if (result == SecondTask::UnwrittenResult) {
        secondTaskFailure(std::string(name) + " on group " + std::to_string(group) + ", channel " +
                          std::to_string(channel) + " did not write its result");
    }
}

void KernelFacadeDriver::runGroupFromTwoPlcTasks(std::uint32_t callsPerTask)
{
    // Two slaves and a master, switched on; the group's code never reports it done, so
    // its slaves move until a task halts or resets it.
    for (int i = 0; i < 3; ++i) {
        plcCall("createAxis", [&] {
            RefValueChain::AxisIf* const axis = facade_.createAxis(RefValueChain::Axes::fromInt(SecondTask::CoordinateAxis));
            axes_.push_back(facade_.getHandleOfAxis(axis).getValue());
            axis->setPowerState(true);
        });
    }
    runCycles(SettlingCycles);
    if (axes_.size() != 3) {
        failure("the group's axes were not made");
        return;
    }
    plcCall("createMultiAxisGroup", [&] {
        RefValueChain::MultiAxisGroup* const group = facade_.createMultiAxisGroup(7);
        groups_.push_back(facade_.getHandleOfMultiAxisElement(group).getValue());
        groupCode_.push_back(GroupCode{events_.lastCreated(), group, 0, 0xFFFFFFFFu});
    });
    for (std::size_t i = 0; i < axes_.size() && !groups_.empty(); ++i) {
        plcCall("create channel", [&] {
            const Util::Handle<RefValueChain::AxisIf> axis(axes_[i]);
            const Util::Handle<RefValueChain::MultiAxisElement> group(groups_.front());
            RefValueChain::MultiAxisElement* const channel =
                i == 0 ? static_cast<RefValueChain::MultiAxisElement*>(facade_.createMasterChannel(axis, group))
                       : static_cast<RefValueChain::MultiAxisElement*>(facade_.createSlaveChannel(axis, group));
            channels_.push_back(facade_.getHandleOfMultiAxisElement(channel).getValue());
        });
    }
    if (channels_.size() != 3) {
        failure("the group's channels were not made");
        return;
    }
    plcCall("startmultiaxisgroup",
            [&] { facade_.startmultiaxisgroup(Util::Handle<RefValueChain::MultiAxisElement>(groups_.front())); });
    runCycles(SettlingCycles);
    // Only the slave axes get channels again after a reset.
    const std::uint32_t master = axes_.front();
    axes_.erase(axes_.begin());
    publishHandles();
    axes_.insert(axes_.begin(), master);

    std::atomic<bool> stop{false};
    std::thread motionTask = startConcurrentRun(stop);
    std::atomic<bool> tasksStop{false};
    std::thread otherPlcTask([&] { secondPlcTask(tasksStop, seed_ + 1, true); });
    std::mt19937 random(seed_);
    for (step_ = 1; step_ <= callsPerTask && !secondTaskFailed_.load() && !cycleFailed_.load(); ++step_) {
        groupOrChannelExternal(random, true);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300)(random)));
    }
    // The other task makes as many calls, at least.
    while (secondTaskCalls_.load() < callsPerTask && !secondTaskFailed_.load() && !cycleFailed_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tasksStop = true;
    otherPlcTask.join();
    stop = true;
    motionTask.join();
    if (!endConcurrentRun()) {
        return;
    }
    if (groupStarts_.load() == 0) {
        failure("no start of the group by the two tasks went through");
        return;
    }
    currentAction_ = "after the run";
    checkInvariants();
    currentAction_ = "end of the run";
    endProgramAndCheckPool();
}

} // namespace KernelDriver
