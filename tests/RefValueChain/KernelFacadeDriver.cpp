/*
 * Drives the motion kernel through its facade with a random, repeatable sequence of the calls a
 * PLC program could make, drawn from a seed. A step picks a weighted action, which draws handles
 * and values, some of them stale or senseless, and makes its call through plcCall; then motion
 * cycles run and the axes are compared before and after them. Lists of live and deleted handles
 * are shared by the actions and decide what later steps can hit. The run ends by deleting groups,
 * jobs and axes and checking that the job pool is empty. A concurrent run puts the cycles and a
 * second PLC task on threads of their own.
 */
#include "RefValueChain/KernelFacadeDriver.hpp"

#include "Cds/CustomJobEventParameters.hpp"
#include "Cds/CustomJobPlcBypasserIf.hpp"
#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/ControllerBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "RefValueChain/Algorithms/CustomJobParameters.hpp"
#include "RefValueChain/Algorithms/HoldPositionParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "RefValueChain/Axis/AxisCommon.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Axis/CoordinateAxis.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/CamInJob.hpp"
#include "RefValueChain/Jobs/ControllerBasedHomingJob.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/HandleManagerIf.hpp"
#include "Util/WrappingCount.hpp"
#include "Support/Exception.hpp"
#include "common/AllocationCounter.hpp"

#include "common/EnvironmentSetting.hpp"
#include "common/TestWaits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <sstream>
#include <thread>

namespace KernelDriver {

namespace {

using RefValueChain::AxisIf;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using PlcState = RefValueChain::Axis::PlcOpen::State;

// Bounds that keep one step's work small: the pool has 320 slots, every axis costs a
// calculation per cycle.
constexpr std::size_t MaximumAxes = 5;
// createJob marks a job instead of building one once the list is this long. Helpers that need a
// job of their own, such as startMoveAtOnce, do not look at the limit, so the list can grow
// somewhat beyond it; the distance to the size of the pool leaves room for that.
constexpr std::size_t MaximumJobs = 80;
constexpr std::size_t MaximumMonitors = 4;
constexpr std::size_t MaximumGroups = 2;
// A step is followed by 0 to 12 cycles. None at all is wanted too: two PLC calls then meet with no
// cycle between them.
constexpr int MaximumCyclesPerStep = 12;
// In seconds. Velocities are per second, so an axis at 100 units per second moves 0.1 units in a
// cycle.
constexpr double CycleTime = 0.001;

bool isFinite(const RefValueChain::Physics::MovementValues& values)
{
    // NaN and both infinities fail this test, so a single bad component marks the whole set of
    // values as bad.
    return std::isfinite(values.position) && std::isfinite(values.velocity) && std::isfinite(values.acceleration) &&
           std::isfinite(values.torque);
}

} // namespace

// The variables override the defaults of the calling test. Because failure() prints the seed, a
// failing sequence can be run again by giving that number as the first seed and 1 as the number of
// seeds.
DriverSettings DriverSettings::fromEnvironment(DriverSettings defaults)
{
    DriverSettings settings = defaults;
    settings.seeds = TestCommon::settingFromEnvironment("ZV_KERNEL_DRIVER_SEEDS", defaults.seeds);
    settings.steps = TestCommon::settingFromEnvironment("ZV_KERNEL_DRIVER_STEPS", defaults.steps);
    settings.firstSeed = TestCommon::settingFromEnvironment("ZV_KERNEL_DRIVER_FIRST_SEED", defaults.firstSeed);
    return settings;
}

const std::vector<KernelFacadeDriver::Action>& KernelFacadeDriver::actions()
{
    // The weight of an entry is its share of the draws, relative to the sum of the weights. Both
    // the weights and the order of the entries decide which action a drawn number means, so
    // changing either gives an old seed a different sequence of calls.
    static const std::vector<Action> table = {
        {"create axis", 4, &KernelFacadeDriver::createAxis},
        {"delete axis", 2, &KernelFacadeDriver::deleteAxis},
        {"power", 6, &KernelFacadeDriver::switchPower},
        {"reset", 5, &KernelFacadeDriver::resetAxis},
        {"error stop ramp", 1, &KernelFacadeDriver::setErrorStopRamp},
        {"movement range", 1, &KernelFacadeDriver::setMovementRange},
        {"set position", 2, &KernelFacadeDriver::setPosition},
        {"stop command", 3, &KernelFacadeDriver::holdStopCommand},
        {"external error", 1, &KernelFacadeDriver::triggerExternalError},
        {"create job", 14, &KernelFacadeDriver::createJob},
        {"start job", 18, &KernelFacadeDriver::startJob},
        {"start superimposed job", 3, &KernelFacadeDriver::startSuperimposedJob},
        {"start job refused in its preparation", 3, &KernelFacadeDriver::startJobRefusedInItsPreparation},
        {"gear in as the master starts", 2, &KernelFacadeDriver::gearInAsTheMasterStarts},
        {"start phasing job", 1, &KernelFacadeDriver::startPhasingJob},
        {"mark job", 7, &KernelFacadeDriver::markJob},
        {"query job", 3, &KernelFacadeDriver::queryJob},
        {"homing signal", 4, &KernelFacadeDriver::reportHomingSignal},
        {"query axis", 3, &KernelFacadeDriver::queryAxis},
        {"create monitor", 1, &KernelFacadeDriver::createMonitor},
        {"connect monitor", 2, &KernelFacadeDriver::connectMonitor},
        {"use monitor", 3, &KernelFacadeDriver::useMonitor},
        {"delete monitor", 1, &KernelFacadeDriver::deleteMonitor},
        {"cam calculation", 2, &KernelFacadeDriver::evaluateCam},
        {"bus", 1, &KernelFacadeDriver::switchBus},
        {"bus phase request", 1, &KernelFacadeDriver::requestBusPhase},
        {"connect device", 3, &KernelFacadeDriver::connectDevice},
        {"disturb encoder", 1, &KernelFacadeDriver::disturbEncoder},
        {"delete encoder device", 1, &KernelFacadeDriver::deleteEncoderDevice},
        {"delete drive device", 1, &KernelFacadeDriver::deleteDriveDevice},
        {"delete the drive of a moving axis", 1, &KernelFacadeDriver::deleteDriveUnderMovingAxis},
        {"swap encoder by handle", 1, &KernelFacadeDriver::swapEncoderByHandle},
        {"connect logical encoder", 2, &KernelFacadeDriver::connectLogicalEncoder},
        {"delete master of logical encoder", 1, &KernelFacadeDriver::deleteMasterOfLogicalEncoder},
        {"application stop", 1, &KernelFacadeDriver::stopApplication},
        {"end of program", 1, &KernelFacadeDriver::endProgram},
        {"create group", 1, &KernelFacadeDriver::createGroup},
        {"create slave channel", 3, &KernelFacadeDriver::createSlaveChannel},
        {"create master channel", 2, &KernelFacadeDriver::createMasterChannel},
        {"start group", 3, &KernelFacadeDriver::startGroup},
        {"halt group", 1, &KernelFacadeDriver::haltGroup},
        {"run group and halt it", 2, &KernelFacadeDriver::runGroupAndHaltIt},
        {"halt and start group in one cycle", 2, &KernelFacadeDriver::haltAndStartGroupInOneCycle},
        {"reset group", 1, &KernelFacadeDriver::resetGroup},
        {"emergency stop group", 1, &KernelFacadeDriver::emergencyStopGroup},
        {"read master channel", 2, &KernelFacadeDriver::readMasterChannel},
        {"write slave channel", 2, &KernelFacadeDriver::writeSlaveChannel},
        {"delete group", 1, &KernelFacadeDriver::deleteGroup},
        {"cold reset", 1, &KernelFacadeDriver::coldReset},
        {"external: create axis", 3, &KernelFacadeDriver::externalCreateAxis},
        {"external: axis call", 8, &KernelFacadeDriver::externalAxisCall},
        {"external: empty record", 3, &KernelFacadeDriver::externalWithEmptyRecord},
        {"external: job", 6, &KernelFacadeDriver::externalJob},
        {"external: callback event or custom job", 2, &KernelFacadeDriver::externalCallbackEventOrCustomJob},
        {"external: group", 2, &KernelFacadeDriver::externalGroup},
        {"external: channel", 4, &KernelFacadeDriver::externalChannel},
        {"external: homing", 4, &KernelFacadeDriver::externalHoming},
        {"external: cam job", 3, &KernelFacadeDriver::externalCam},
        {"external: cam evaluation", 2, &KernelFacadeDriver::externalCamEvaluation},
        {"external: axis setting or diagnostic", 4, &KernelFacadeDriver::externalAxisSettingOrDiagnostic},
        {"external: movement monitor", 3, &KernelFacadeDriver::externalMonitor},
        {"external: debug", 2, &KernelFacadeDriver::externalDebugCall},
        {"external: outside the module's life", 1, &KernelFacadeDriver::externalOutsideTheModulesLife},
        {"external: count beyond the maximum", 1, &KernelFacadeDriver::externalCountBeyondMaximum},
    };
    return table;
}

const std::vector<KernelFacadeDriver::JobKind>& KernelFacadeDriver::jobKinds()
{
    // An entry pairs a kind of job with the function that draws a record for it, and createJob
    // picks the entries with equal chance. A kind listed more than once is therefore drawn more
    // often: Cam stands here twice with its own record, and once more with a record of another
    // class, which must be refused cleanly by the kernel.
    static const std::vector<JobKind> table = {
        {MotionJobType::MoveVel, &KernelFacadeDriver::velocityRecord},
        {MotionJobType::Halt, &KernelFacadeDriver::stopRecord},
        {MotionJobType::Positioning, &KernelFacadeDriver::positioningRecord},
        {MotionJobType::Relative, &KernelFacadeDriver::positioningRecord},
        {MotionJobType::Absolute, &KernelFacadeDriver::positioningRecord},
        {MotionJobType::Phasing, &KernelFacadeDriver::positioningRecord},
        {MotionJobType::Superimpose, &KernelFacadeDriver::positioningRecord},
        {MotionJobType::Stop, &KernelFacadeDriver::stopRecord},
        {MotionJobType::ErrorStop, &KernelFacadeDriver::stopRecord},
        {MotionJobType::HoldOn, &KernelFacadeDriver::holdRecord},
        {MotionJobType::Additive, &KernelFacadeDriver::positioningRecord},
        {MotionJobType::Gear, &KernelFacadeDriver::gearRecord},
        {MotionJobType::Custom, &KernelFacadeDriver::customRecord},
        {MotionJobType::TorqueControl, &KernelFacadeDriver::torqueRecord},
        {MotionJobType::Cam, &KernelFacadeDriver::camRecord},
        {MotionJobType::Cam, &KernelFacadeDriver::camRecord},
        {MotionJobType::ControllerBasedHomingDigitalInput, &KernelFacadeDriver::controllerHomingRecord},
        {MotionJobType::ControllerBasedHomingTouchProbe, &KernelFacadeDriver::controllerHomingRecord},
        {MotionJobType::TorqueHoming, &KernelFacadeDriver::torqueHomingRecord},
        {MotionJobType::DriveBasedHoming, &KernelFacadeDriver::driveHomingRecord},
        // Kinds the kernel does not build yet, and a record of the wrong class.
        {MotionJobType::Cam, &KernelFacadeDriver::mismatchedRecord},
    };
    return table;
}

KernelFacadeDriver::KernelFacadeDriver(std::uint32_t seed)
    : seed_(seed),
      random_(seed),
      // The PLC code of the custom jobs answers through the runtime event the kernel posts;
      // so does the code of each multi-axis group, on the group's own event.
      events_([this](void* userData, void* parameters) {
          // The handle of the event tells who is meant. If it belongs to a live group, the group's
          // code answers. Otherwise it is looked up among the events of custom jobs created
          // through the externals, and if it is not there either, userData itself is the
          // CustomJobCode that customRecord put into the record.
          for (GroupCode& code : groupCode_) {
              if (code.group != nullptr && code.eventHandle == userData) {
                  answerGroup(code, *static_cast<tagST_MultiAxisGroupEventParameters*>(parameters));
                  return;
              }
          }
          // A custom job created through the externals posts on its callback event.
          const auto code = eventCode_.find(userData);
          answerCustomJob(code == eventCode_.end() ? userData : code->second,
                          *static_cast<tagST_CustomJobEventParameters*>(parameters));
      }),
      deviceRandom_(seed ^ 0xD1CEu),
      facadeIf_(RefValueChain::RefValueChainFacade::createInstance(os_, events_, ids_)),
      facade_(dynamic_cast<RefValueChain::RefValueChainFacade&>(*facadeIf_))
{
    // The facade gets its buses before anything else is done with it; the encoders and drives get
    // their handles and positions before the externals are started.
    facade_.initStep2(&bus_, &localBus_);
    // The cycle counter starts at most 499 below its largest value, so it wraps to 0 early in a
    // run and code that compares cycle numbers meets the wrap. For seed 1 the remainder is 261:
    // the counter starts at 4294967034 and the 262nd cycle has number 0.
    cycleNumber_ = 0u - 1u - (seed * 2654435761u) % 500u;
    for (EncoderDevice& device : encoderDevices_) {
        // Handles come from one running counter for both kinds of device, so an encoder and a
        // drive do not share a number, and a replaced device gets a new one.
        device.handle = nextDeviceHandle_++;
    }
    for (DriveDevice& device : driveDevices_) {
        device.handle = nextDeviceHandle_++;
        device.device->standAt(drivePositionFrom(deviceRandom_));
    }
    // Custom jobs and position settings draw from generators of their own. A custom job draws
    // inside the motion cycle; taking those numbers from random_ would make the PLC's sequence of
    // calls depend on how many cycles ran.
    customJobRandom_.seed(seed ^ 0x5EEDu);
    settingRandom_.seed(seed ^ 0x5E770u);
    startExternals();
}

KernelFacadeDriver::~KernelFacadeDriver()
{
    // The externals go first, then the kernel: its jobs still refer to the records.
    stopExternals();
    facadeIf_.reset();
    // The records were constructed in memory of recordMemory_, so nothing else runs their
    // destructors. This must wait until the facade is gone and must come before the memory itself
    // is released with the driver.
    for (RefValueChain::MotionAlgorithmParameters* record : records_) {
        record->~MotionAlgorithmParameters();
    }
}

void KernelFacadeDriver::failure(const std::string& what)
{
    // The calls that named a handle in focus, then the last calls.
    constexpr std::size_t Last = 30;
    std::ostringstream calls;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        // With 100 remembered calls the entries from index 70 on are printed. Setting the
        // environment variable, to whatever value, prints the whole history.
        const bool recent = i + Last >= history_.size() || std::getenv("ZV_KERNEL_DRIVER_HISTORY") != nullptr;
        // An entry is also printed when its text contains the digits of a handle in focus. This
        // brings up the early calls that made a job or used it, even if they lie hundreds of steps
        // back.
        const bool focused = std::any_of(focus_.begin(), focus_.end(), [&](std::uint32_t handle) {
            return history_[i].find(std::to_string(handle)) != std::string::npos;
        });
        if (recent || focused) {
            calls << "\n  " << history_[i];
        }
    }
    ADD_FAILURE() << "seed " << seed_ << ", step " << step_ << " (" << currentAction_ << "): " << what
                  << "\nlast calls:" << calls.str();
}

void KernelFacadeDriver::remember(const std::string& call)
{
    // Step and cycle number are put in front here, so an entry can be placed between two motion
    // cycles. The history belongs to the PLC side; the motion task must not write to it.
    history_.push_back("step " + std::to_string(step_) + ", cycle " + std::to_string(cycleNumber_) + ": " + call);
}

// Lists the jobs that the pool still holds after the program has ended. It goes through the
// handles the driver has given up; those that no longer name a job throw and are skipped. The ones
// found are put into focus_ as a side effect, so the failure that is reported with this text
// prints their calls as well.
std::string KernelFacadeDriver::describeJobsLeft()
{
    std::ostringstream text;
    // Held for the whole loop, so the jobs cannot be swept away between the lookup and the reading
    // of their state.
    const RefValueChain::RefValueChainFacade::PlcCall call(facade_);
    for (const std::uint32_t handle : goneJobs_) {
        try {
            MotionJobIf* const job = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(handle));
            focus_.push_back(handle);
            text << "\n  job " << handle << ": type " << job->getMotionJobType() << ", state " << job->getState()
                 << ", error " << job->getMotionInterfaceErrorId()
                 << (job->isNotUsedAndDeletable() ? ", released" : ", in a chain");
        } catch (const Util::Exception&) {
        }
    }
    return text.str();
}

// One PLC action, a random number of cycles, then the invariants. The run stops at the first
// failure, because the kernel's state is in doubt from there on and the history then ends with the
// calls that led to it.
void KernelFacadeDriver::run(std::uint32_t steps)
{
    for (step_ = 1; step_ <= steps; ++step_) {
        plcStep();
        runCycles(static_cast<int>(below(MaximumCyclesPerStep + 1)));
        checkInvariants();
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    currentAction_ = "end of the run";
    endProgramAndCheckPool();
}

// The same actions as in run(), but with the motion cycles on a thread of their own and a second
// PLC task beside. The single-threaded comparisons of axis values are left out while both threads
// run; the invariants are checked once the threads have ended.
void KernelFacadeDriver::runConcurrently(std::uint32_t steps)
{
    std::atomic<bool> stop{false};
    std::thread motionTask = startConcurrentRun(stop);
    // A second PLC task works on the same groups and channels.
    publishHandles();
    // Both threads hold a reference to the local stop flag, so they have to be joined before this
    // function returns. The handles are published before this task starts, so it has something to
    // work on from its first call.
    std::thread secondTask([&] { secondPlcTask(stop, seed_, false); });
    // A failed cycle is noted by the motion task in cycleFailed_; the loop looks at it so that the
    // PLC side does not go on calling a kernel whose cycles have stopped.
    for (step_ = 1; step_ <= steps && !cycleFailed_.load() && !::testing::Test::HasFailure(); ++step_) {
        plcStep();
        publishHandles();
    }
    stop = true;
    secondTask.join();
    motionTask.join();
    // False ends the test here: with a failed run the checks below would report consequences and
    // not the cause.
    if (!endConcurrentRun()) {
        return;
    }
    currentAction_ = "after the run";
    checkInvariants();
    currentAction_ = "end of the run";
    endProgramAndCheckPool();
}

// Called from code that runs in the motion cycle. On one thread it is the same as failure();
// beside a PLC task it may not touch the history, so it leaves a text behind.
void KernelFacadeDriver::cycleFailure(const std::string& what)
{
    if (!concurrent_) {
        failure(what);
        return;
    }
    // The PLC side's history is its own: the PLC task reports this once the motion task
    // has stopped.
    if (!cycleFailed_.exchange(true)) {
        cycleFailureText_ = what;
    }
}

// Lets the kernel take note of what the PLC asked for. Many effects of a call show only after a
// cycle, and marked jobs are removed in the sweep that follows a cycle, so callers settle before
// they judge or go on.
void KernelFacadeDriver::settle()
{
    if (!concurrent_) {
        runCycles(SettlingCycles);
        return;
    }
    // The motion task runs on: wait for it to have run the cycles (a sweep comes after
    // each), however long the host takes to run them.
    const std::uint32_t until = cycleNumber_.load() + SettlingCycles + 1;
    const auto deadline = std::chrono::steady_clock::now() + TestCommon::StandingLimit;
    // The distance is taken across the wrap of the counter. A plain less-than would end the wait
    // at once when the goal has wrapped to a small number while the counter still stands near its
    // maximum. The wait also ends when a cycle has failed or the time limit has passed; callers
    // see no difference.
    while (Util::countDistance(cycleNumber_.load(), until) >= 0 && !cycleFailed_.load() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// ---------------------------------------------------------------------------------------
// Steps, cycles and invariants

// The edges of the C boundary share nothing with the motion task: they run beside it in
// no concurrent run, whose sequence of calls for a seed they would only shift.
bool KernelFacadeDriver::isSingleTaskOnly(const Action& action)
{
    // Actions are recognised by their function and not by their name in the table, so renaming an
    // entry keeps its effect.
    return action.run == &KernelFacadeDriver::externalOutsideTheModulesLife ||
           action.run == &KernelFacadeDriver::externalCountBeyondMaximum;
}

void KernelFacadeDriver::plcStep()
{
    const std::vector<Action>& table = actions();
    // The sum covers just the actions that may run in this mode, and the loop below skips the same
    // ones; if the two differed, a draw could run past the end of the table and the step would do
    // nothing.
    unsigned int total = 0;
    for (const Action& action : table) {
        if (!(concurrent_ && isSingleTaskOnly(action))) {
            total += action.weight;
        }
    }
    unsigned int pick = below(total);
    for (const Action& action : table) {
        if (concurrent_ && isSingleTaskOnly(action)) {
            continue;
        }
        // Walks through the table, taking the weights off the number drawn. A 5 passes the first
        // entry of weight 4, leaving 1, and this is below the weight 2 of the second entry, so an
        // axis is deleted.
        if (pick < action.weight) {
            // Set before the action runs, so a failure within it names the right action.
            currentAction_ = action.name;
            ++actionCounts_[action.name];
            (this->*action.run)();
            return;
        }
        pick -= action.weight;
    }
}

// Runs cycles as the motion task would: turn the encoders, let the device layer do its part,
// calculate the axes, sweep the marked jobs. On one thread the axes are sampled before and after
// and compared. It returns early after a failure, so callers that go on to judge something have to
// look for one first.
void KernelFacadeDriver::runCycles(int count)
{
    for (int i = 0; i < count; ++i) {
        // Judged on one thread only: a PLC task beside would change the axes between the
        // two looks.
        std::map<AxisIf*, AxisSample> before;
        if (!concurrent_) {
            before = sampleAxes();
        }
        // The encoders turn, each at its own pace.
        encoderDevices_[0].device->moveBy(0.05, 50.0);
        encoderDevices_[1].device->moveBy(-0.3, -300.0);
        std::size_t allocations = 0;
        try {
            // The counter covers the device update, the calculation and the sweep, the parts that
            // must not use the heap. Sampling the axes and replacing devices do allocate and
            // therefore stay outside the block.
            TestSupport::AllocationCounter counter;
            updateOrAnnounceDeletionOfDevices();
            facade_.performCyclicCalculation(CycleTime, ++cycleNumber_);
            // Marked jobs are removed after the calculation, when the cycle no longer works with
            // them. settle() relies on this sweep coming with every cycle.
            facade_.deleteMotionJobsMarkedForDeletion();
            allocations = counter.count();
        } catch (const std::exception& e) {
            cycleFailure(std::string("the motion cycle threw: ") + e.what());
            return;
        }
        if (allocations != 0) {
            cycleFailure("the motion cycle " + std::to_string(cycleNumber_.load()) + " allocated " +
                         std::to_string(allocations) + " times on the heap");
            return;
        }
        if (!concurrent_) {
            judgeCycle(before, sampleAxes());
            // A jump made on purpose by disturbEncoder excuses just the next cycle; after that the
            // encoder has to be followed without a jump again.
            encoderJumped_ = false;
        }
        // Replaced after the judgement, which still compares drive addresses with those of the
        // drives that went in this cycle.
        replaceDeletedDevices();
        if (!concurrent_ && ::testing::Test::HasFailure()) {
            return;
        }
    }
}

// Plays the device layer at the start of a cycle. A device marked for deletion is announced as
// gone as soon as no PLC call holds it; the others turn, fall silent or come back. The announced
// ones stay in memory until replaceDeletedDevices exchanges them at the end of the same cycle.
void KernelFacadeDriver::updateOrAnnounceDeletionOfDevices()
{
    const std::lock_guard lock(devicesLock_);
    // Holds the drives of this cycle alone: without the reset, judgeCycle would go on judging axes
    // by a drive that went long ago.
    drivesGoneThisCycle_.fill(nullptr);
    for (EncoderDevice& device : encoderDevices_) {
        // A claim is in use while a PLC call holds the device through a DeviceUseGuard. The
        // announcement then waits for a later cycle, so a device does not vanish in the middle of
        // a call such as connectDevice.
        if (device.marked && !device.announced && !device.claim.isInUse()) {
            device.device->announceDeletion();
            device.announced = true;
        } else if (device.deliversIn > 0) {
            // A count of 3 set in one cycle gives three cycles without a position: it falls to 2
            // and 1 in the next two, and in the third after that it reaches 0 and the encoder
            // delivers before the axes are calculated.
            if (--device.deliversIn == 0) {
                device.device->deliver(true);
            }
        } else if (belowFrom(deviceRandom_, 1500) == 0) {
            // Its data source falls silent (its partner deleted or configured anew, a gap of
            // the partner's bus): no position for some cycles; it comes back where it has
            // turned to meanwhile, or elsewhere (another partner).
            device.device->deliver(false);
            // Silent for 1 to 40 cycles. While the count runs no new gap is drawn, so gaps do not
            // overlap.
            device.deliversIn = static_cast<int>(1 + belowFrom(deviceRandom_, 40));
            if (belowFrom(deviceRandom_, 2) == 0) {
                device.device->moveTo(drivePositionFrom(deviceRandom_));
            }
        }
    }
    for (std::size_t i = 0; i < driveDevices_.size(); ++i) {
        DriveDevice& device = driveDevices_[i];
        if (device.marked && !device.announced && !device.claim.isInUse()) {
            device.device->announceDeletion();
            device.announced = true;
            drivesGoneThisCycle_[i] = device.device.get();
        } else if (!device.announced) {
            // A drive that is marked but still held moves on like the others; it stops taking part
            // once it has been announced.
            device.device->step(CycleTime);
        }
    }
}

double KernelFacadeDriver::drivePositionFrom(std::mt19937& random)
{
    // Between -500 and 499.999 in steps of a thousandth: a draw of 750250 gives 250.25.
    return -500.0 + static_cast<double>(belowFrom(random, 1000000)) / 1000.0;
}

// Puts a new device into the place of each one announced as gone. The number of devices stays the
// same, so the actions find encoders and drives to connect throughout the run, under new handles.
void KernelFacadeDriver::replaceDeletedDevices()
{
    const std::lock_guard lock(devicesLock_);
    // Nothing may read a deleted one any more: a reader would meet freed memory.
    const auto replace = [this](auto& device, auto&& fresh) {
        if (!device.announced) {
            return false;
        }
        device.device = std::move(fresh);
        // The old handle is kept: pickDeviceHandleOf hands it out later as a stale one, and calls
        // with it must be refused.
        deletedDeviceHandles_.push_back(device.handle);
        device.handle = nextDeviceHandle_++;
        device.marked = false;
        device.announced = false;
        return true;
    };
    for (EncoderDevice& device : encoderDevices_) {
        if (replace(device, std::make_unique<Fakes::ScriptedEncoder>())) {
            // Mostly a data source that still initialises: no position of its own for some
            // cycles.
            device.deliversIn = belowFrom(deviceRandom_, 10) < 7 ? static_cast<int>(1 + belowFrom(deviceRandom_, 10)) : 0;
            // A count of 0 means it delivers from the start. Otherwise the count runs down in
            // updateOrAnnounceDeletionOfDevices, like after any other gap.
            device.device->deliver(device.deliversIn == 0);
        }
    }
    for (DriveDevice& device : driveDevices_) {
        if (replace(device, std::make_unique<Fakes::ScriptedDrive>())) {
            // The new drive stands somewhere else than the old one did, so an axis connected to it
            // has to cope with a different position.
            device.device->standAt(drivePositionFrom(deviceRandom_));
        }
    }
}

// One look at the axes, keyed by their pointers. The values are copied, so that two looks can be
// compared after the cycle in between has changed the axes. It must not run beside a motion task,
// which would change the values while they are read.
std::map<AxisIf*, KernelFacadeDriver::AxisSample> KernelFacadeDriver::sampleAxes()
{
    std::map<AxisIf*, AxisSample> samples;
    for (const std::uint32_t handle : axes_) {
        AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
        AxisSample& sample = samples[axis];
        sample.position = axis->getCurrentPosition();
        sample.velocity = axis->getCurrentVelocity();
        sample.acceleration = axis->getCurrentAcceleration();
        sample.kind = static_cast<int>(axis->getMotionInterfaceType());
        // A period of 0 stands for an axis that is not modulo; stepBetween then takes the plain
        // difference.
        sample.period = axis->isModulo() ? axis->getModuloPeriod() : 0.0;
        // This is the step the axis hands to its followers, which is judged apart from the change
        // of its own position.
        sample.difference = axis->getPositionDifferenceInLastRealTimeCycle();
        sample.state = axis->getCurrentStateEnum();
        sample.communicating = axis->isCommunicationActive();
        if (sample.kind == RefValueChain::Axes::FeedbackAxis) {
            DeviceAPI::AxisSpecificDeviceIf* const encoder = axis->getConnectedDevice();
            sample.encoderPosition = encoder->getScaledPositionFeedback();
            sample.encoderDelivers = encoder->deliversPosition() && !encoder->getError();
            if (const auto* const scripted = dynamic_cast<const Fakes::ScriptedEncoder*>(encoder)) {
                sample.encoderShifted = scripted->shiftedBy();
            }
            // Marked encoders are found as well: an axis stays connected to its encoder until the
            // deletion is announced.
            sample.encoderHandle = handleOfDevice(encoder, true);
        }
        if (const auto* const encoder = dynamic_cast<const RefValueChain::LogicalEncoder*>(axis)) {
            sample.withoutMaster = encoder->getMasterAxis() == nullptr;
        }
        if (sample.kind == RefValueChain::Axes::CoordinateAxis) {
            // Kept to be compared by address with the drives that go in the next cycle; the sample
            // does not own the drive.
            sample.drive = axis->getConnectedDevice();
            // A superimposed move adds to the position beside the active job, so the gear check
            // has to know about it and leaves such axes out.
            sample.superimposed = axis->getSuperimposedJob() != nullptr;
            MotionJobIf* const job = axis->getActiveJob();
            // The master is noted only while a gear job is the active one and has its algorithm.
            // Otherwise the pointer stays null and the gear check does not apply.
            if (job != nullptr && job->getMotionJobType() == MotionJobType::Gear && job->getMotionAlgorithm() != nullptr) {
                sample.gearMaster = job->getMotionAlgorithm()->getMasterAxis();
            }
        }
    }
    return samples;
}

namespace {

// The step from one look to the next; on a modulo axis the shortest way round.
double stepBetween(double from, double to, double period)
{
    const double step = to - from;
    // From 359.9 to 0.1 on a period of 360 the plain difference is -359.8, and the remainder makes
    // it 0.2. The result lies within half a period on either side, so a real step has to be
    // smaller than that to be recognised.
    return period > 0.0 ? std::remainder(step, period) : step;
}

// The most an axis can move in a cycle at the speeds it handed out at its start and end
// (with what an acceleration within the cycle adds), and the rounding of its positions.
double stepBound(double v0, double v1, double a0, double a1, double p0, double p1)
{
    // At 100 units per second at both ends and without acceleration the first term allows 0.1. An
    // acceleration of 20000 adds 0.5 * 20000 * 0.001 * 0.001 = 0.01. The last term grows with the
    // positions, because rounding does.
    return std::max(std::fabs(v0), std::fabs(v1)) * CycleTime +
           0.5 * std::max(std::fabs(a0), std::fabs(a1)) * CycleTime * CycleTime +
           1e-9 * (1.0 + std::fabs(p0) + std::fabs(p1));
}

} // namespace

// Compares two looks around one cycle. An axis may not move further, nor report a larger step to
// its followers, than the speeds it shows can explain. The check is made for feedback axes, for
// axes whose drive went in this cycle and for geared axes; a logical encoder without a master must
// not move at all. Just the first finding is reported.
void KernelFacadeDriver::judgeCycle(const std::map<AxisIf*, AxisSample>& before,
                                    const std::map<AxisIf*, AxisSample>& after)
{
    // Judged from the change of the axis's own position. The one below judges the step it reports;
    // a position that is set anew changes the first and must leave the second untouched.
    const auto keptToItsSpeed = [](const AxisSample& from, const AxisSample& to) {
        const double step = stepBetween(from.position, to.position, to.period);
        return std::fabs(step) <= stepBound(from.velocity, to.velocity, from.acceleration, to.acceleration,
                                            from.position, to.position);
    };
    // What it handed its followers as this cycle's step.
    const auto reportedWithinItsSpeed = [](const AxisSample& from, const AxisSample& to) {
        return std::fabs(to.difference) <= stepBound(from.velocity, to.velocity, from.acceleration, to.acceleration,
                                                     from.position, to.position);
    };
    const auto describe = [](const AxisSample& from, const AxisSample& to) {
        std::ostringstream text;
        text.precision(12);
        text << "from " << from.position << " at " << from.velocity << " u/s to " << to.position << " at "
             << to.velocity << " u/s, step reported " << to.difference;
        return text.str();
    };
    // Settings are judged first, as they also have to be taken off the list in cycles in which no
    // axis jumps.
    if (!judgeSettingsForNextPosition(before, after)) {
        return;
    }
    for (const auto& [axis, to] : after) {
        const auto found = before.find(axis);
        // An axis without an earlier look has nothing to be compared with.
        if (found == before.end()) {
            continue;
        }
        const AxisSample& from = found->second;
        const std::string name = "axis " + std::to_string(facade_.getHandleOfAxis(axis).getValue());
        // Its position may still be set (a cam that starts on it sets it in the cycle), but
        // without a master nothing moves it.
        if (to.kind == RefValueChain::Axes::LogicalEncoder && from.withoutMaster && to.withoutMaster) {
            const double reported = axis->getPositionDifferenceInLastRealTimeCycle();
            if (reported != 0.0 || to.velocity != 0.0 || to.acceleration != 0.0) {
                failure("logical encoder " + name + " without a master reports a step of " +
                        std::to_string(reported) + " at " + std::to_string(to.velocity) + " u/s in cycle " +
                        std::to_string(cycleNumber_.load()) + " (" + describe(from, to) + ")");
                return;
            }
        }
        if (to.kind == RefValueChain::Axes::FeedbackAxis && !encoderJumped_.load()) {
            // Reading its encoder again after a gap (the bus out of operation, an error stop)
            // the axis takes the encoder's position as a position setting: it stands where the
            // encoder does and reports no step.
            const bool takenAsSetting =
                to.difference == 0.0 &&
                std::fabs(stepBetween(to.encoderPosition, to.position, to.period)) <=
                    1e-9 * (1.0 + std::fabs(to.encoderPosition) + std::fabs(to.position));
            // The reported step must fit the speed without exception. The position itself may jump
            // only when it was taken over as a setting, with a reported step of exactly 0.
            if (!reportedWithinItsSpeed(from, to) || (!keptToItsSpeed(from, to) && !takenAsSetting)) {
                failure("feedback axis " + name + " jumps in cycle " + std::to_string(cycleNumber_.load()) + " " +
                        describe(from, to) + ", its encoder at " + std::to_string(to.encoderPosition));
                return;
            }
        }
        // The drive is taken from the look before, because after the deletion the axis no longer
        // shows it.
        if (to.kind == RefValueChain::Axes::CoordinateAxis && from.drive != nullptr &&
            std::find(drivesGoneThisCycle_.begin(), drivesGoneThisCycle_.end(), from.drive) !=
                drivesGoneThisCycle_.end()) {
            // The device layer deleted its drive in this cycle: it stands on from where it stood.
            if (!reportedWithinItsSpeed(from, to) || !keptToItsSpeed(from, to)) {
                failure("coordinate axis " + name + " whose drive was deleted jumps in cycle " +
                        std::to_string(cycleNumber_.load()) + " " + describe(from, to));
                return;
            }
        }
        if (to.kind == RefValueChain::Axes::CoordinateAxis && from.gearMaster != nullptr && !from.superimposed &&
            !to.superimposed) {
            // A slave is judged only beside a master that kept to its own speed. A master that
            // reports too large a step, or carries a superimposed move, would make the slave step
            // too far through no doing of its own.
            const auto master = after.find(from.gearMaster);
            const auto masterBefore = before.find(from.gearMaster);
            if (master == after.end() || masterBefore == before.end() || masterBefore->second.superimposed ||
                master->second.superimposed || !reportedWithinItsSpeed(masterBefore->second, master->second)) {
                continue;
            }
            if (!keptToItsSpeed(from, to)) {
                failure("geared " + name + " steps beyond its speed in cycle " + std::to_string(cycleNumber_.load()) +
                        " " + describe(from, to) + " while its master reported no step beyond its own, " +
                        describe(masterBefore->second, master->second));
                return;
            }
        }
    }
}

// Tells whether a position set now is kept until the encoder delivers instead of taking effect at
// once. This is so when the axis has no position yet, when the encoder delivers none, or when an
// earlier setting for the same encoder is still on the list.
bool KernelFacadeDriver::settingWaitsForPosition(std::uint32_t axisHandle, AxisIf& axis)
{
    // Other kinds of axis do not take their position from an encoder, so a setting does not wait
    // there.
    if (axis.getMotionInterfaceType() != RefValueChain::Axes::FeedbackAxis) {
        return false;
    }
    DeviceAPI::AxisSpecificDeviceIf* const encoder = axis.getConnectedDevice();
    const auto made = settingsForNextPosition_.find(axisHandle);
    return (made != settingsForNextPosition_.end() && made->second.encoderHandle == handleOfDevice(encoder, true)) ||
           !axis.hasPosition() || !encoder->deliversPosition();
}

// To be called before the position is set: the setting itself shifts the encoder and moves the
// axis, and noteSetting needs the values from before.
KernelFacadeDriver::BeforeSetting KernelFacadeDriver::beforeSetting(std::uint32_t axisHandle, AxisIf& axis)
{
    BeforeSetting before;
    before.waits = settingWaitsForPosition(axisHandle, axis);
    if (before.waits) {
        if (const auto* const scripted = dynamic_cast<const Fakes::ScriptedEncoder*>(axis.getConnectedDevice())) {
            before.shifted = scripted->shiftedBy();
        }
        if (!concurrent_) {
            // The position before the setting is used only for a rounding bound, and is left out
            // beside a motion task that could change it meanwhile.
            before.standing = axis.getCurrentPosition();
        }
    }
    return before;
}

// Writes down what the PLC set while the encoder had no position, so that
// judgeSettingsForNextPosition can say where the axis has to stand once one arrives. Call it only
// after the setting was accepted. Several settings for the same encoder are combined into one
// entry.
void KernelFacadeDriver::noteSetting(std::uint32_t axisHandle, const BeforeSetting& before, bool relative,
                                     double value)
{
    if (concurrent_ || !before.waits) {
        return;
    }
    const std::uint32_t encoder =
        handleOfDevice(facade_.getAxisByHandle(Util::Handle<AxisIf>(axisHandle))->getConnectedDevice(), true);
    const auto found = settingsForNextPosition_.find(axisHandle);
    // The shift is stored when the entry is made and is not changed by later settings, so it stays
    // the value from before the first one.
    if (found == settingsForNextPosition_.end() || found->second.encoderHandle != encoder) {
        // What was set for the encoder before is not carried over to another.
        settingsForNextPosition_[axisHandle] = {encoder, false, 0.0, 0.0, before.shifted, 0.0};
    }
    SettingForNextPosition& setting = settingsForNextPosition_[axisHandle];
    // Each setting may round once more, so the allowance adds up. An axis at 100 that is set to
    // 200 adds 4 * 2.2e-16 * 300, about 2.7e-13.
    setting.shiftRounding +=
        4.0 * std::numeric_limits<double>::epsilon() * (std::fabs(before.standing) + std::fabs(value));
    if (relative) {
        // Relative settings add up, and an absolute one replaces what came before: relative 5,
        // then absolute 100, then relative 2 leads to 102.
        setting.distance += value;
    } else {
        setting.absolute = true;
        setting.position = value;
        setting.distance = 0.0;
    }
}

// Goes through the settings that wait. An entry stays while the encoder has not been read, is
// dropped when its axis or encoder is no longer the same, and otherwise is checked against the new
// position and removed. Returns false when an axis stands elsewhere than it was set to; the entry
// is then still on the list.
bool KernelFacadeDriver::judgeSettingsForNextPosition(const std::map<AxisIf*, AxisSample>& before,
                                                      const std::map<AxisIf*, AxisSample>& after)
{
    for (auto setting = settingsForNextPosition_.begin(); setting != settingsForNextPosition_.end();) {
        // The handle is tested first, because looking up one whose axis is gone would throw out of
        // the judgement.
        AxisIf* const axis = axisIsLive(setting->first)
                                 ? facade_.getAxisByHandle(Util::Handle<AxisIf>(setting->first))
                                 : nullptr;
        const auto from = before.find(axis);
        const auto to = after.find(axis);
        // The encoder has to be the noted one both before and after the cycle, so a change within
        // the cycle drops the entry too.
        if (axis == nullptr || from == before.end() || to == after.end() ||
            to->second.encoderHandle != setting->second.encoderHandle ||
            from->second.encoderHandle != setting->second.encoderHandle) {
            // Another encoder is taken where it stands: the setting is not its.
            setting = settingsForNextPosition_.erase(setting);
            continue;
        }
        const AxisSample& was = from->second;
        const AxisSample& is = to->second;
        // The cycle read the encoder (and it delivered): the axis took its position.
        if (!is.communicating || was.state == PlcState::ErrorStop || !is.encoderDelivers) {
            ++setting;
            continue;
        }
        if (is.state != PlcState::ErrorStop) {
            // Its position as it delivered it, without what the axis shifted it by since the
            // first setting.
            const double delivered = is.encoderPosition - (is.encoderShifted - setting->second.shiftedBefore);
            const double expected = setting->second.absolute ? setting->second.position + setting->second.distance
                                                             : delivered + setting->second.distance;
            // Compared the short way round on a modulo axis, where the expected position may lie
            // outside the period while the axis shows it within.
            if (std::fabs(stepBetween(expected, is.position, is.period)) >
                1e-9 * (1.0 + std::fabs(expected) + std::fabs(is.position)) + setting->second.shiftRounding) {
                std::ostringstream text;
                text.precision(12);
                text << "feedback axis " << setting->first << " takes its encoder's position (delivered at "
                     << delivered << ") in cycle " << cycleNumber_.load() << " at " << is.position << ", not at "
                     << expected << " as the PLC set it while the encoder had none ("
                     << (setting->second.absolute ? "absolute " : "relative ")
                     << (setting->second.absolute ? setting->second.position : 0.0) << ", distance "
                     << setting->second.distance << ")";
                failure(text.str());
                return false;
            }
        }
        // Taken (an error stop in the same cycle leaves what it took unknown here).
        setting = settingsForNextPosition_.erase(setting);
    }
    return true;
}

// What must hold between two steps: finite set-points, groups in states that fit together, and now
// and then a reset that works. The last part changes the kernel, as it resets axes, may start
// moves and runs cycles, so this is more than a look.
void KernelFacadeDriver::checkInvariants()
{
    for (const std::uint32_t handle : axes_) {
        AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
        if (!isFinite(axis->getCurrentMovementValues()) || !isFinite(axis->getSuperimposedMovementValues())) {
            std::ostringstream values;
            const auto& v = axis->getCurrentMovementValues();
            values << "axis " << handle << " has set-points " << v.position << ", " << v.velocity << ", "
                   << v.acceleration << ", " << v.torque;
            failure(values.str());
            return;
        }
        if (auto* const coordinateAxis = dynamic_cast<RefValueChain::CoordinateAxis*>(axis)) {
            // The virtual drive is looked at apart from the axis, because a bad number could sit
            // in it before it shows in the set-points.
            if (!std::isfinite(coordinateAxis->getVirtualDrive().getScaledPositionFeedback())) {
                failure("the drive of axis " + std::to_string(handle) + " has a non-finite position");
                return;
            }
        }
    }

    for (const std::uint32_t handle : groups_) {
        RefValueChain::MultiAxisGroup* const group =
            dynamic_cast<RefValueChain::MultiAxisGroup*>(facade_.convertHandleToPointer(Util::Handle<RefValueChain::MultiAxisElement>(handle)));
        // A handle that no longer names a group gets a state that is neither running, idle nor in
        // error. The tests below then pass it by without using the null pointer.
        const auto state = group == nullptr ? RefValueChain::JobState::scheduledToBeAborted : group->getState();
        // States a group may not show from outside: steady, aborted, values beyond the last one,
        // and error without an error number.
        if (state == RefValueChain::JobState::steady || state == RefValueChain::JobState::aborted ||
            state > RefValueChain::JobState::error ||
            (state == RefValueChain::JobState::error && group->getErrorId() == 0U)) {
            failure("group " + std::to_string(handle) + " in state " + std::to_string(state));
            return;
        }
        const bool running =
            state == RefValueChain::JobState::scheduledToBeExecuted || state == RefValueChain::JobState::executing;
        // The list holds the groups found in error at the last look. It makes the counters count
        // changes and not looks: a group that stays in error for ten looks is counted once, and
        // one that leaves the error is counted again only if it runs then.
        const auto lastInError = std::find(groupsLastInError_.begin(), groupsLastInError_.end(), handle);
        if (state == RefValueChain::JobState::error && lastInError == groupsLastInError_.end()) {
            ++groupsSeenInError_;
            groupsLastInError_.push_back(handle);
        } else if (state != RefValueChain::JobState::error && lastInError != groupsLastInError_.end()) {
            groupsSeenRunningAfterAnError_ += running ? 1U : 0U;
            groupsLastInError_.erase(lastInError);
        }
        // A group that runs shows no error: not even that of its run before.
        if (running && group->getErrorId() != 0U) {
            failure("group " + std::to_string(handle) + " runs (state " + std::to_string(state) + ") with error " +
                    std::to_string(group->getErrorId()));
            return;
        }
        // An idle group moves no slave: a slave still on the group's job has a halt on its way.
        if (state == RefValueChain::JobState::idle) {
            for (RefValueChain::SlaveChannel* const channel : group->getSlaveChannels()) {
                // The slave's axis may go on with the group's job for a moment, but only while the
                // channel watches for the halt that ends it.
                if (channel->isSlaveChannelJobRunningOnAxis() && !channel->isHaltWatched()) {
                    failure("group " + std::to_string(handle) + " is idle while slave channel " +
                            std::to_string(facade_.getHandleOfMultiAxisElement(channel).getValue()) +
                            " runs the group's job");
                    return;
                }
            }
        }
    }

    // Now and then every axis that has come to rest in ErrorStop is reset, as a PLC would,
    // and must leave it. (While its error stop still brakes, a reset is refused.)
    if (!bus_.inOperation || !chance(25)) {
        return;
    }
    for (const std::uint32_t handle : axes_) {
        AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
        // Only axes at rest are reset; one that still brakes has to refuse, and this would look
        // like a failure here.
        if (axis->getCurrentStateEnum() != PlcState::ErrorStop || axis->getCurrentVelocity() != 0.0 ||
            axis->getCurrentAcceleration() != 0.0) {
            continue;
        }
        using ResetState = RefValueChain::Axis::PlcLibDefined::ResetState;
        // Kept from before the reset, to tell an error that stayed from one the move after the
        // reset has caused.
        const auto error = axis->getAxisErrorID();
        // An error stop that has just begun still counts as braking for a cycle or two: a
        // PLC tries again.
        constexpr int Attempts = 3;
        bool movedAfterReset = false;
        double velocityOfTheMove = 0.0;
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            axis->startReset();
            // Runs cycle by cycle until the kernel has answered the request, and gives up after
            // SettlingCycles. A request still open after that fails the check below, because the
            // reset state is then not NoResetPending.
            for (int i = 0; i < SettlingCycles && axis->getResetState() == ResetState::ResetRequested; ++i) {
                runCycles(1);
            }
            if (axis->getCurrentStateEnum() == PlcState::Standstill &&
                axis->getResetState() == ResetState::NoResetPending && chance(50)) {
                // Started in the very cycle in which the axis first shows Standstill, with no
                // cycle between. A PLC waiting for that state may do the same, so the axis must be
                // ready for a job then.
                velocityOfTheMove = startMoveAtOnce(handle);
                movedAfterReset = true;
            }
            runCycles(1);
            // Only a refused reset is tried again. After a reset that went through, the loop ends
            // even if the move has meanwhile led to an error stop of its own.
            if (axis->getResetState() != ResetState::ResetRefusedOrFailed) {
                break;
            }
        }
        // The move started after the reset may end in an error stop of its own (a limit
        // right beside the axis): that one is no failed reset.
        constexpr unsigned int LimitsBroken = 75; // "Last movement values invalid"
        // So may one that heads on past a limit the axis stands beside or past (where its
        // error stop took it): that is the same error the reset cleared, and the move's own
        // when the axis now stands past the limit on the side the move went.
        const bool pastTheLimitItHeadedFor =
            axis->getAxisErrorID() == LimitsBroken &&
            axis->getMovementLimitType() == RefValueChain::MovementLimitType::LinearWithLimits &&
            ((velocityOfTheMove > 0.0 && axis->getCurrentPosition() > axis->getPositiveDirectionLimit()) ||
             (velocityOfTheMove < 0.0 && axis->getCurrentPosition() < axis->getNegativeDirectionLimit()));
        // An axis reset from error 75 that stands in an error stop with 75 again is excused only
        // when it lies past the limit the move was heading for. With any other number than before,
        // the error can only be a new one, and the move is taken as its cause.
        const bool errorOfTheMove = movedAfterReset && axis->getResetState() == ResetState::NoResetPending &&
                                    (axis->getAxisErrorID() != error || pastTheLimitItHeadedFor);
        // Two ways to fail: the axis is still in the error stop with no move to blame, or the
        // reset itself is not finished. The active job is printed because it shows what kept the
        // axis there.
        if ((axis->getCurrentStateEnum() == PlcState::ErrorStop && !errorOfTheMove) ||
            axis->getResetState() != ResetState::NoResetPending) {
            const MotionJobIf* const active = axis->getActiveJob();
            failure("axis " + std::to_string(handle) + " in ErrorStop (error " + std::to_string(error) +
                    ") cannot be reset: state " + std::to_string(axis->getCurrentStateEnum()) + ", reset state " +
                    std::to_string(axis->getResetState()) + ", error " + std::to_string(axis->getAxisErrorID()) +
                    ", active job of type " + std::to_string(active->getMotionJobType()) + " in state " +
                    std::to_string(active->getState()));
            return;
        }
    }
}

// Starts a velocity move on an axis that has just left its error stop. The velocity is returned
// even if the start was refused, since the caller needs its sign to tell which limit the move was
// heading for; 0 is returned when there is no record.
double KernelFacadeDriver::startMoveAtOnce(std::uint32_t axisHandle)
{
    const double velocity = saneValue(-20.0, 20.0);
    const RefValueChain::MotionAlgorithmParameters* const record = velocityRecordTo(velocity, false);
    if (record == nullptr) {
        return 0.0;
    }
    RefValueChain::MotionJobParameter parameter(MotionJobType::MoveVel, record);
    plcCall("move at once on axis " + std::to_string(axisHandle) + " shown in Standstill after its reset", [&] {
        MotionJobIf* const job = facade_.createMotionJob(parameter);
        jobs_.push_back(facade_.getHandleOfMotionJob(job).getValue());
        try {
            facade_.getAxisByHandle(Util::Handle<AxisIf>(axisHandle))
                ->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
        } catch (const Util::Exception& e) {
            // A refusal with an error number is an answer a PLC can act on. One without a number,
            // while the axis shows Standstill, is reported. The exception is thrown on either way,
            // so that plcCall treats the call as refused.
            if (e.getErrorNumber() == 0) {
                failure("axis " + std::to_string(axisHandle) +
                        " shows Standstill after its reset and refuses a move with no code of its own: " + e.what());
            }
            throw;
        }
    });
    return velocity;
}

// Ends the program as a PLC would and checks that no job is left. The order counts: groups first,
// since their channels hold jobs on the axes, then the jobs are marked, then the axes are deleted,
// which ends the chains the marked jobs may still be in. Only then can the sweep remove the jobs.
void KernelFacadeDriver::endProgramAndCheckPool()
{
    // The program's groups go first, with their channels and the channels' jobs.
    for (const std::uint32_t handle : std::vector<std::uint32_t>(groups_)) {
        if (plcCall("delete group at the end " + std::to_string(handle),
                    [&] { facade_.deleteMultiAxisGroup(groupByHandle(handle)); })) {
            forgetGroup(handle);
        }
    }
    for (const std::uint32_t handle : jobs_) {
        plcCall("mark at the end " + std::to_string(handle), [&] { facade_.markJobForDeletion(facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(handle))); });
    }
    // The handles move to the list of given-up ones before the count, because describeJobsLeft
    // searches that list.
    goneJobs_.insert(goneJobs_.end(), jobs_.begin(), jobs_.end());
    jobs_.clear();
    // Deleting an axis ends whatever its chains hold, whatever state it is in; a job
    // started on an axis that is switched off waits there until it is switched on.
    for (const std::uint32_t handle : axes_) {
        plcCall("delete axis " + std::to_string(handle),
                [&] { facade_.deleteAxis(facade_.getAxisByHandle(Util::Handle<AxisIf>(handle))); });
    }
    deletedAxes_.insert(deletedAxes_.end(), axes_.begin(), axes_.end());
    axes_.clear();
    // Marked jobs leave the pool in the sweep after a cycle, so the count below would be too early
    // without this wait.
    settle();
    std::int32_t left = 0;
    std::int32_t marked = 0;
    {
        // Both numbers are read within one PLC call, so no cycle can change the pool between them.
        // The scope ends before the failure is put together, as describeJobsLeft opens its own.
        const RefValueChain::RefValueChainFacade::PlcCall call(facade_);
        left = facade_.getNumberOfMotionJobs();
        marked = facade_.getNumberOfMotionJobsMarkedForDeletion();
    }
    if (left != 0 || marked != 0) {
        failure("after the end of the program " + std::to_string(left) + " jobs are left in the pool, " +
                std::to_string(marked) + " of them marked:" + describeJobsLeft());
    }
}

// ---------------------------------------------------------------------------------------
// Calls, handles and values

bool KernelFacadeDriver::chance(unsigned int percent)
{
    // chance(0) is false and chance(100) is true whatever is drawn. Both still take a number from
    // random_, so adding a call to this function shifts everything the seed draws afterwards.
    return below(100) < percent;
}

std::uint32_t KernelFacadeDriver::below(std::uint32_t bound)
{
    // Draws from 0 to bound - 1. A bound of 0 gives 0 and draws nothing, because the distribution
    // would otherwise be asked for a range up to the largest number.
    return bound == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
}

double KernelFacadeDriver::saneValue(double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random_);
}

// The same as below(), but from a generator the caller names. Code that runs in the motion cycle,
// or was given draws of its own, uses this so that the sequence of PLC calls for a seed stays as
// it is.
std::uint32_t KernelFacadeDriver::belowFrom(std::mt19937& random, std::uint32_t bound)
{
    return bound == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random);
}

double KernelFacadeDriver::hostileValue()
{
    return hostileValueFrom(random_);
}

double KernelFacadeDriver::hostileValueFrom(std::mt19937& random)
{
    // Numbers that pass some checks and fail others: no number at all, both infinities, both
    // zeros, negative ones, tiny ones whose reciprocal or square leaves the range of a double, and
    // very large ones whose sums lose the small part.
    static const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    0.0,
                                    -0.0,
                                    -1.0,
                                    -1000.0,
                                    1e-300,
                                    std::numeric_limits<double>::denorm_min(),
                                    1e9,
                                    -1e9,
                                    1e15};
    return values[belowFrom(random, static_cast<std::uint32_t>(std::size(values)))];
}

double KernelFacadeDriver::valueFor(bool hostile, double low, double high)
{
    // A hostile record gets a bad number for about half of its values. If all were bad, the first
    // check would refuse every record and the later checks would not be reached.
    return hostile && chance(50) ? hostileValue() : saneValue(low, high);
}

// Chooses the handle for a call: a live one for 80 of 100 rolls, a deleted one for 8, one of
// another kind of object for 6, and otherwise an invented one. An empty list passes its share on:
// with no live handle a roll of 20 falls through to the deleted ones, and with none of those to
// the foreign ones.
std::uint32_t KernelFacadeDriver::pickHandle(const std::vector<std::uint32_t>& live,
                                             const std::vector<std::uint32_t>& stale,
                                             const std::vector<std::uint32_t>& foreign)
{
    const std::uint32_t roll = below(100);
    if (roll < 80 && !live.empty()) {
        return live[below(static_cast<std::uint32_t>(live.size()))];
    }
    if (roll < 88 && !stale.empty()) {
        return stale[below(static_cast<std::uint32_t>(stale.size()))];
    }
    if (roll < 94 && !foreign.empty()) {
        return foreign[below(static_cast<std::uint32_t>(foreign.size()))];
    }
    static const std::uint32_t invented[] = {0u, 0xE51D359Cu, 0xFFFFFFFFu, 1u};
    // Half of the invented handles come from a short fixed list, the others are random 32-bit
    // numbers, which could by chance name something that exists.
    return chance(50) ? invented[below(4)] : static_cast<std::uint32_t>(random_());
}

std::uint32_t KernelFacadeDriver::pickAxisHandle()
{
    // The foreign handles are taken from the jobs or the monitors, so that a handle valid in
    // another table is tried where an axis is expected.
    return pickHandle(axes_, deletedAxes_, chance(50) ? jobs_ : monitors_);
}

std::uint32_t KernelFacadeDriver::pickJobHandle()
{
    return pickHandle(jobs_, goneJobs_, axes_);
}

std::uint32_t KernelFacadeDriver::pickMonitorHandle()
{
    return pickHandle(monitors_, deletedMonitors_, axes_);
}

// Gives null when the handle picked names no axis. Records with a master are then built with a
// null pointer, which a PLC program can do as well.
AxisIf* KernelFacadeDriver::liveAxisOrNull()
{
    AxisIf* axis = nullptr;
    plcCall("master by handle", [&] { axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(pickAxisHandle())); });
    return axis;
}

void* KernelFacadeDriver::recordMemory()
{
    // Records are built in place here and the jobs keep pointing at them, so an element must keep
    // its address while more are added, and must last until the destructor has run the records'
    // own.
    return recordMemory_.emplace_back().bytes;
}

// ---------------------------------------------------------------------------------------
// Records

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::velocityRecord(bool hostile)
{
    return velocityRecordTo(valueFor(hostile, -300.0, 300.0), hostile);
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::stopRecord(bool hostile)
{
    // The wrappers of halt and stop give no velocity: they stop.
    return velocityRecordTo(0.0, hostile);
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::velocityRecordTo(double velocity, bool hostile)
{
    const double acceleration = valueFor(hostile, 50.0, 20000.0);
    // Acceleration and deceleration are drawn apart, so ramps up and down differ and code that
    // mixes up the two shows.
    const double deceleration = valueFor(hostile, 50.0, 20000.0);
    const double jerk = chance(40) ? 0.0 : valueFor(hostile, 1e3, 1e7);
    // A sane record asks for the position or the velocity mode. A hostile one draws 0 to 3,
    // whether or not such a mode exists or suits a velocity.
    const unsigned int mode = hostile ? below(4) : (chance(80) ? RefValueChain::OperationMode::Position
                                                               : RefValueChain::OperationMode::Velocity);
    RefValueChain::MotionAlgorithmParameters* record = nullptr;
    std::ostringstream text;
    text << "velocity record " << velocity << " " << acceleration << " " << deceleration << " " << jerk << ", mode "
         << mode;
    plcCall(text.str(), [&] {
        record = RefValueChain::ChangeVelocityParameters::createInstance(recordMemory(), velocity, acceleration,
                                                                         deceleration, jerk, mode);
    });
    // Stays null when createInstance refused the values by throwing. Then nothing was constructed,
    // and there is nothing for the destructor of the driver to destroy.
    if (record != nullptr) {
        records_.push_back(record);
    }
    return record;
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::positioningRecord(bool hostile)
{
    // Half of the targets are relative. A sane record ends at rest, with velocity and acceleration
    // 0 at the target; a hostile one sometimes asks for a bad number there.
    const RefValueChain::TargetPositionDescription target(chance(50), valueFor(hostile, -500.0, 500.0),
                                                          hostile && chance(30) ? hostileValue() : 0.0,
                                                          hostile && chance(20) ? hostileValue() : 0.0);
    const RefValueChain::MotionAlgorithmMovementParameters movement(
        1, valueFor(hostile, 1.0, 400.0), valueFor(hostile, 50.0, 20000.0), valueFor(hostile, 50.0, 20000.0),
        chance(40) ? 0.0 : valueFor(hostile, 1e3, 1e7));
    const auto direction = static_cast<RefValueChain::MovementDirection::Type>(below(3));
    RefValueChain::MotionAlgorithmParameters* record = nullptr;
    std::ostringstream text;
    text << "positioning record " << (target.relative ? "relative " : "absolute ") << target.targetPosition << " "
         << target.targetVelocity << " " << target.targetAcceleration << ", limits " << movement.velocity << " "
         << movement.acceleration << " " << movement.deceleration << " " << movement.jerk << ", direction "
         << direction;
    plcCall(text.str(), [&] {
        record = RefValueChain::PositioningParameters::createInstance(recordMemory(), target, movement, direction);
    });
    if (record != nullptr) {
        records_.push_back(record);
    }
    return record;
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::holdRecord(bool /*hostile*/)
{
    // Built directly and not within plcCall, as this record has no values that could be refused.
    auto* const record = new (recordMemory()) RefValueChain::HoldPositionParameters();
    records_.push_back(record);
    return record;
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::gearRecord(bool hostile)
{
    AxisIf* const master = liveAxisOrNull();
    // Sane ratios have numerators from -3 to 3 and denominators from 1 to 4. The numerator may be
    // 0, a slave that stands still behind a moving master. Hostile ones take any numerator and a
    // denominator from 0 to 2.
    const RefValueChain::BasicGearRatioParameters ratio(
        hostile ? static_cast<std::int32_t>(random_()) : static_cast<std::int32_t>(below(7)) - 3,
        hostile ? below(3) : 1 + below(4));
    const double acceleration = valueFor(hostile, 50.0, 20000.0);
    const double deceleration = valueFor(hostile, 50.0, 20000.0);
    const double jerk = hostile && chance(30) ? hostileValue() : 0.0;
    RefValueChain::LinearFollowingMotionParameters* record = nullptr;
    plcCall("gear record", [&] {
        record = RefValueChain::LinearFollowingMotionParameters::createInstance(recordMemory(), master, ratio,
                                                                                acceleration, deceleration, jerk);
    });
    if (record == nullptr) {
        return nullptr;
    }
    records_.push_back(record);
    if (chance(20)) {
        // The mode is changed after the record was made, so the value gets past whatever
        // createInstance checks.
        record->setOperationMode(static_cast<RefValueChain::OperationMode::Type>(below(3)));
    }
    return record;
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::customRecord(bool hostile)
{
    AxisIf* const master = chance(50) ? liveAxisOrNull() : nullptr;
    // The code object is the user data of the job's event: its address goes into the record and
    // comes back in answerCustomJob. It must therefore stay in place as long as the job exists.
    CustomJobCode& code = customJobCode_.emplace_back();
    code.hostile = hostile;
    PlcState::Type state = PlcState::ContinuousMotion;
    // Converting a number that is no state throws. The state is then missing and no record is
    // built, as in a wrapper that refuses the call.
    if (hostile && !plcCall("custom job state", [&] { state = PlcState::fromInt(below(10)); })) {
        return nullptr;
    }
    const std::uint32_t mode = hostile ? below(3) : RefValueChain::OperationMode::Position;
    auto* const record = new (recordMemory())
        RefValueChain::CustomJobParameters(7u, 1u + below(50), &code, master, state, mode);
    records_.push_back(record);
    return record;
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::torqueRecord(bool hostile)
{
    // The torque may be negative. A ramp from the low end of its range takes far longer than a
    // step's cycles, so such a job is often replaced while it still ramps.
    const double torque = valueFor(hostile, -20.0, 20.0);
    const double ramp = valueFor(hostile, 0.0, 1000.0);
    RefValueChain::MotionAlgorithmParameters* record = nullptr;
    plcCall("torque record",
            [&] { record = RefValueChain::TorqueControlParameters::createInstance(recordMemory(), torque, ramp); });
    if (record != nullptr) {
        records_.push_back(record);
    }
    return record;
}

// A cam record as the cam binding builds it: the segmented kind from up to 33 points of the
// PLC's table, the interpolated kinds pointing into the PLC's own table. The binding
// refuses cam laws of 7 and above and start modes it cannot convert.
const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::camRecord(bool hostile)
{
    using namespace RefValueChain;
    static_assert(sizeof(CamInParametersSegmented) <= sizeof(RecordMemory) &&
                      sizeof(CamInParametersInterpolatedPoly5) <= sizeof(RecordMemory),
                  "a cam record must fit the driver's record memory");
    const std::uint32_t kind = below(5);
    // Between 2 and 31 points for the segmented kind and 2 to 121 for the tables. A hostile count
    // runs from 0 to 39, which includes tables that are empty or have a single point.
    std::uint32_t count = hostile ? below(40) : 2 + below(kind == 0 ? 30 : 120);
    const std::uint32_t profileMode = hostile && chance(20) ? 2 : below(2);
    const double masterScaling = hostile && chance(30) ? hostileValue() : saneValue(0.0, 3.0);
    const double slaveScaling = valueFor(hostile, -3.0, 3.0);
    const std::uint32_t masterStartMode = below(2);
    const std::uint32_t slaveStartMode = below(3);
    const double slaveOffset = chance(30) ? valueFor(hostile, -50.0, 50.0) : 0.0;
    const double masterOffset = chance(20) ? valueFor(hostile, -50.0, 50.0) : 0.0;
    const MotionAlgorithmMovementParameters movement(below(3), valueFor(hostile, 10.0, 2000.0),
                                                     valueFor(hostile, 100.0, 20000.0),
                                                     valueFor(hostile, 100.0, 20000.0), chance(50) ? 0.0 : 1.0e5);
    const BasicCamParameters cam(count, liveAxisOrNull(), profileMode, masterScaling, slaveScaling, slaveOffset,
                                 masterOffset);
    const MotionStartModes startModes(masterStartMode, slaveStartMode);
    const double step = saneValue(0.5, 20.0);
    const double start = saneValue(-200.0, 200.0);
    // The master positions rise by the same step from point to point. A hostile table now and then
    // repeats the start position, which breaks the rising order the interpolation needs.
    auto x = [&](std::uint32_t i) { return hostile && chance(5) ? start : start + step * i; };
    auto y = [&] { return hostile && chance(3) ? hostileValue() : saneValue(-100.0, 100.0); };

    MotionAlgorithmParameters* record = nullptr;
    plcCall("cam record kind " + std::to_string(kind) + " of " + std::to_string(count), [&] {
        switch (kind) {
        case 0: {
            // The points are kept in a member container, because the record gets just a pointer to
            // them.
            std::array<CamPoint, 33>& points = camPoints_.emplace_back();
            const std::uint32_t laws[] = {CamPoint::LawStraight, CamPoint::LawGeneralPoly5, CamPoint::LawSimpleSine,
                                          CamPoint::LawPoly5};
            // The shift and the curved portion at their edges a third of the time: a curved part a
            // few ulps wide is where a segment's end is reached in rounding.
            constexpr double eps = std::numeric_limits<double>::epsilon();
            const double shiftEdges[] = {0.0, eps, 2.0 * eps, 1.0 - 2.0 * eps, 1.0 - eps, 1.0};
            const double portionEdges[] = {eps, 1e-3, 1.0};
            auto shift = [&] { return chance(33) ? shiftEdges[below(6)] : saneValue(0.0, 1.0); };
            auto portion = [&] { return chance(33) ? portionEdges[below(3)] : saneValue(0.05, 1.0); };
            // Fills the whole array whatever the count is, so a reader that looks one point too
            // far still meets an initialised point.
            for (std::uint32_t i = 0; i < points.size(); ++i) {
                const std::uint32_t law = hostile && chance(10) ? below(7) : laws[below(4)];
                // These two laws start and end with slope 0, so a sane point that uses one gets no
                // slope of its own.
                const bool flatEnds = law == CamPoint::LawSimpleSine || law == CamPoint::LawPoly5;
                points[i] = CamPoint(x(i), y(), flatEnds ? 0.0 : saneValue(-2.0, 2.0), 0.0, law,
                                     hostile ? saneValue(-0.5, 1.5) : shift(), hostile ? saneValue(-0.5, 1.5) : portion());
            }
            // A law-2 or law-6 segment wants a flat end as well.
            for (std::uint32_t i = 1; i < points.size(); ++i) {
                const std::uint32_t before = points[i - 1].camLaw;
                if (!hostile && (before == CamPoint::LawSimpleSine || before == CamPoint::LawPoly5)) {
                    // A segment runs from its own point to the next, so its flat end is the slope
                    // of the following point. This needs a second pass, as that point was drawn
                    // later than the law.
                    points[i].slope = 0.0;
                }
            }
            record = ::new (recordMemory()) CamInParametersSegmented(cam, points.data(), startModes, movement);
            break;
        }
        case 1: {
            std::vector<double>& table = camSlavePositions_.emplace_back();
            for (std::uint32_t i = 0; i < count; ++i) {
                table.push_back(y());
            }
            // The table holds slave positions only. The master positions follow from the range,
            // which is count steps long from the start.
            const InterpolationParameter interpolation(start, start + step * count, hostile ? below(4) : 0);
            // The address of the data is taken after the last element was added, because a growing
            // vector moves its elements. An empty table gives a null pointer, as a PLC call
            // without a table would.
            record = ::new (recordMemory())
                CamInParametersInterpolatedLinear(cam, table.empty() ? nullptr : table.data(), startModes, movement,
                                                  interpolation);
            break;
        }
        case 2:
        case 4: {
            std::vector<InterpolationPointXY>& table = camTablesXY_.emplace_back();
            for (std::uint32_t i = 0; i < count; ++i) {
                table.push_back({x(i), y()});
            }
            // Kinds 2 and 4 share the table of x and y and differ in the mode and the class of the
            // record. A hostile record sometimes names another mode than its class stands for.
            const std::uint32_t mode = kind == 2 ? InterpolationParameter::LinearNonEquidistant
                                                 : InterpolationParameter::Cubic;
            const InterpolationParameter interpolation(0.0, 0.0, hostile && chance(20) ? below(4) : mode);
            const InterpolationPointXY* data = table.empty() ? nullptr : table.data();
            if (kind == 2) {
                record = ::new (recordMemory())
                    CamInParametersInterpolatedLinearNonEquidistant(cam, data, startModes, movement, interpolation);
            } else {
                record = ::new (recordMemory())
                    CamInParametersInterpolatedCubicNonEquidistant(cam, data, startModes, movement, interpolation);
            }
            break;
        }
        default: {
            // This is kind 3, whose points carry a slope and a curvature value beside their
            // position.
            std::vector<InterpolationPointXYVA>& table = camTablesXYVA_.emplace_back();
            for (std::uint32_t i = 0; i < count; ++i) {
                table.push_back({x(i), y(), saneValue(-2.0, 2.0), saneValue(-0.1, 0.1)});
            }
            const InterpolationParameter interpolation(0.0, 0.0,
                                                       hostile && chance(20) ? below(4) : InterpolationParameter::Poly5);
            record = ::new (recordMemory()) CamInParametersInterpolatedPoly5(
                cam, table.empty() ? nullptr : table.data(), startModes, movement, interpolation);
            break;
        }
        }
    });
    if (record != nullptr) {
        records_.push_back(record);
    }
    return record;
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::mismatchedRecord(bool hostile)
{
    // A valid record, but of a class that does not belong to the kind of job it is given to. The
    // job factory has to notice this from the record itself.
    return chance(50) ? velocityRecord(hostile) : positioningRecord(hostile);
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::controllerHomingRecord(bool hostile)
{
    // One hostile record in ten is of the wrong class, so that the check of the class is reached
    // for homing jobs too.
    if (hostile && chance(10)) {
        return mismatchedRecord(hostile);
    }
    AxisIf* const axis = liveAxisOrNull();
    RefValueChain::HomingMovementParameters movement;
    // Four times in ten -1 is given in place of a distance; otherwise a positive travel is drawn.
    movement.maxTravelDistance = chance(40) ? -1.0 : valueFor(hostile, 1.0, 200.0);
    movement.creepVelocity = valueFor(hostile, 0.5, 20.0);
    movement.searchVelocity = valueFor(hostile, 1.0, 200.0);
    movement.acceleration = valueFor(hostile, 50.0, 20000.0);
    movement.deceleration = valueFor(hostile, 50.0, 20000.0);
    movement.jerk = chance(40) ? 0.0 : valueFor(hostile, 1e3, 1e7);
    // Sane records leave out the last value of both the direction and the mode below; hostile ones
    // include it.
    movement.direction = static_cast<RefValueChain::MovementDirection::Type>(below(hostile ? 3 : 2));
    movement.endWithPositioning = chance(30);
    const auto mode = static_cast<RefValueChain::HomingMode::Type>(below(hostile ? 4 : 3));
    const double home = valueFor(hostile, -100.0, 100.0);
    RefValueChain::MotionAlgorithmParameters* record = nullptr;
    std::ostringstream text;
    text << "controller homing record home " << home << ", travel " << movement.maxTravelDistance << ", velocities "
         << movement.creepVelocity << " " << movement.searchVelocity << ", mode " << mode << ", direction "
         << movement.direction;
    plcCall(text.str(), [&] {
        record = RefValueChain::ControllerBasedHomingParameters::createInstance(recordMemory(), axis, home, movement,
                                                                                mode);
    });
    if (record != nullptr) {
        records_.push_back(record);
    }
    return record;
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::driveHomingRecord(bool hostile)
{
    if (hostile && chance(10)) {
        return mismatchedRecord(hostile);
    }
    AxisIf* const axis = liveAxisOrNull();
    const double home = valueFor(hostile, -100.0, 100.0);
    RefValueChain::MotionAlgorithmParameters* record = nullptr;
    plcCall("drive homing record home " + std::to_string(home), [&] {
        record = RefValueChain::DriveBasedHomingParameters::createInstance(recordMemory(), axis, home);
    });
    if (record != nullptr) {
        records_.push_back(record);
    }
    return record;
}

const RefValueChain::MotionAlgorithmParameters* KernelFacadeDriver::torqueHomingRecord(bool hostile)
{
    // The driver's axes run on their virtual drives: the record is refused (29) unless a
    // check before it fails.
    AxisIf* const axis = liveAxisOrNull();
    RefValueChain::HomingTorqueMovementParameters movement;
    movement.maxTravelDistance = valueFor(hostile, 1.0, 200.0);
    movement.minTravelDistance = chance(50) ? -1.0 : valueFor(hostile, 0.1, 1.0);
    movement.velocity = valueFor(hostile, 1.0, 50.0);
    movement.acceleration = valueFor(hostile, 50.0, 20000.0);
    movement.deceleration = valueFor(hostile, 50.0, 20000.0);
    movement.maxTorque = valueFor(hostile, 0.1, 5.0);
    movement.detectionVelocityThreshold = valueFor(hostile, 0.1, 5.0);
    RefValueChain::MotionAlgorithmParameters* record = nullptr;
    plcCall("torque homing record", [&] {
        record = RefValueChain::HomingTorqueParameters::createInstance(recordMemory(), axis, 0.0, movement);
    });
    if (record != nullptr) {
        records_.push_back(record);
    }
    return record;
}

// Plays the PLC code of a custom job. It runs inside the motion cycle and therefore uses no heap
// and throws nothing. The kernel asks by the request field and reads the answer from the same
// record.
void KernelFacadeDriver::answerCustomJob(void* userData, tagST_CustomJobEventParameters& record)
{
    auto* const code = static_cast<CustomJobCode*>(userData);
    // Every request counts, not just the calculations, so the job becomes steady after fewer than
    // 20 cycles when other requests come between.
    ++code->calls;
    // Only hostile code draws here, and in a tenth of its calls it answers with something
    // senseless.
    const bool misbehave = code->hostile && belowFrom(customJobRandom_, 100) < 10;
    switch (record.request) {
    case Cds::CustomJobPlcBypasserIf::Prepare:
        // Starting from the start position keeps the first calculated step as small as the ones
        // after it.
        record.resultPosition = record.startPosition;
        record.jobState = RefValueChain::JobState::idle;
        break;
    case Cds::CustomJobPlcBypasserIf::CalculateMovement:
        // 0.01 in a cycle of 0.001 s is 10 per second, the velocity given in the next line, so the
        // set-points fit together.
        record.resultPosition += 0.01;
        record.resultVelocity = 10.0;
        record.resultAcceleration = 0.0;
        record.jobState = code->calls < 20 ? RefValueChain::JobState::executing : RefValueChain::JobState::steady;
        if (misbehave) {
            switch (belowFrom(customJobRandom_, 5)) {
            case 0: record.resultPosition = hostileValueFrom(customJobRandom_); break;
            case 1: record.resultVelocity = hostileValueFrom(customJobRandom_); break;
            case 2: record.resultAcceleration = hostileValueFrom(customJobRandom_); break;
            // Two of the five draws end here and give a number from 0 to 11 as the job state, some
            // of which the job may not report or do not exist.
            default: record.jobState = belowFrom(customJobRandom_, 12); break;
            }
        }
        break;
    case Cds::CustomJobPlcBypasserIf::GetTargetPlcState:
        record.plcOpenState = misbehave ? belowFrom(customJobRandom_, 11) : PlcState::ContinuousMotion;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Axes

void KernelFacadeDriver::createAxis()
{
    // At the limit an axis is deleted instead. This keeps the cost of a cycle bounded and makes
    // room for another kind of axis later.
    if (axes_.size() >= MaximumAxes) {
        deleteAxis();
        return;
    }
    // Mostly coordinate axes; feedback axes and logical encoders now and then; sometimes a
    // kind that does not exist.
    const std::uint32_t roll = below(100);
    // Of 100 rolls 70 give type 1, 12 type 0, 13 type 2, and 5 type 3, which fromInt has to
    // refuse.
    const std::uint32_t type = roll < 70 ? 1u : roll < 82 ? 0u : roll < 95 ? 2u : 3u;
    plcCall("createAxis type " + std::to_string(type), [&] {
        AxisIf* const axis = facade_.createAxis(RefValueChain::Axes::fromInt(type));
        axes_.push_back(facade_.getHandleOfAxis(axis).getValue());
    });
}

void KernelFacadeDriver::deleteAxis()
{
    const std::uint32_t handle = pickAxisHandle();
    // The lists change only when the kernel accepted the deletion. A refused one, for a stale
    // handle say, must leave the axis among the live ones if it is there.
    if (plcCall("deleteAxis " + std::to_string(handle), [&] { facade_.deleteAxis(facade_.getAxisByHandle(Util::Handle<AxisIf>(handle))); })) {
        axes_.erase(std::remove(axes_.begin(), axes_.end(), handle), axes_.end());
        deletedAxes_.push_back(handle);
    }
}

void KernelFacadeDriver::switchPower()
{
    const std::uint32_t handle = pickAxisHandle();
    // Four of five calls switch on, because most other actions need a powered axis to get far.
    const bool on = chance(80);
    plcCall("setPowerState " + std::to_string(on) + " axis " + std::to_string(handle), [&] { facade_.getAxisByHandle(Util::Handle<AxisIf>(handle))->setPowerState(on); });
}

void KernelFacadeDriver::resetAxis()
{
    const std::uint32_t handle = pickAxisHandle();
    plcCall("startReset axis " + std::to_string(handle), [&] { facade_.getAxisByHandle(Util::Handle<AxisIf>(handle))->startReset(); });
}

void KernelFacadeDriver::setErrorStopRamp()
{
    const std::uint32_t handle = pickAxisHandle();
    const bool hostile = chance(40);
    const double deceleration = valueFor(hostile, 100.0, 50000.0);
    const double jerk = chance(50) ? 0.0 : valueFor(hostile, 1e3, 1e7);
    plcCall("setErrorStopRamp", [&] {
        facade_.getAxisByHandle(Util::Handle<AxisIf>(handle))->setErrorStopRamp(deceleration, jerk);
    });
}

void KernelFacadeDriver::setMovementRange()
{
    const std::uint32_t handle = pickAxisHandle();
    const bool hostile = chance(40);
    // The limits are drawn even when the range has none, so the number of draws does not depend on
    // the kind.
    const std::uint32_t kind = below(3);
    const double a = valueFor(hostile, -3000.0, -500.0);
    const double b = valueFor(hostile, 500.0, 3000.0);
    std::ostringstream text;
    text << "movement range " << kind << " " << a << " " << b << " axis " << handle;
    plcCall(text.str(), [&] {
        AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
        switch (kind) {
        case 0: axis->setMovementRangeLinearWithoutLimits(); break;
        case 1: axis->setMovementRangeLinearWithLimits(a, b); break;
        // A sane modulo axis has a period of 360; a hostile one gets the upper value, which may be
        // no number or not positive.
        default: axis->setMovementRangeWithModuloPeriod(hostile ? b : 360.0); break;
        }
    });
}

void KernelFacadeDriver::setPosition()
{
    std::uint32_t handle = pickAxisHandle();
    // Every other time a feedback axis that waits for a position of its encoder, if there is
    // one, as a PLC program's start-up sets one at once (drawing nothing: the calls the seed
    // draws stay as they were).
    if (!concurrent_ && step_ % 2 == 0) {
        for (const std::uint32_t live : axes_) {
            if (settingWaitsForPosition(live, *facade_.getAxisByHandle(Util::Handle<AxisIf>(live)))) {
                handle = live;
                break;
            }
        }
    }
    const bool hostile = chance(30);
    const double value = valueFor(hostile, -300.0, 300.0);
    const std::uint32_t kind = below(3);
    std::ostringstream text;
    text << "set position " << kind << " " << value << " axis " << handle;
    BeforeSetting before;
    const bool set = plcCall(text.str(), [&] {
        AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
        // Looked at within the same call and before the setting, so no cycle can lie between the
        // look and the setting it belongs to.
        before = beforeSetting(handle, *axis);
        switch (kind) {
        case 0: axis->setHomed(value); break;
        case 1: axis->setAbsolutePosition(value, chance(50)); break;
        default: axis->setRelativePosition(value); break;
        }
    });
    // A refused setting must not be expected later. Of the three kinds just the last one is
    // relative; homing and the absolute setting both replace the position.
    if (set) {
        noteSetting(handle, before, kind == 2, value);
    }
}

void KernelFacadeDriver::holdStopCommand()
{
    const std::uint32_t handle = pickAxisHandle();
    // Adding is drawn slightly more often than removing, so locks pile up at times. Removing one
    // that was not added is tried as well.
    const bool add = chance(55);
    plcCall(std::string(add ? "addMovementLock" : "removeMovementLock") + " axis " + std::to_string(handle), [&] {
        AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
        if (add) {
            axis->addMovementLock();
        } else {
            axis->removeMovementLock();
        }
    });
}

void KernelFacadeDriver::triggerExternalError()
{
    const std::uint32_t handle = pickAxisHandle();
    const auto result = static_cast<Cds::MotionInterfaceResults::Type>(1 + below(182));
    const auto source = static_cast<Cds::MotionInterfaceErrorSource::Type>(below(39));
    plcCall("triggerExternalError", [&] {
        facade_.getAxisByHandle(Util::Handle<AxisIf>(handle))->triggerExternalError("PLC error", result, source);
    });
}

void KernelFacadeDriver::queryAxis()
{
    const std::uint32_t handle = pickAxisHandle();
    // The answers are thrown away. What counts is that the status functions can be called in
    // whatever state the axis is, and are refused for a handle that names none.
    plcCall("axis status", [&] {
        AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
        (void)axis->getCurrentStateEnum();
        (void)axis->getPowerStatus();
        (void)axis->getPowerError();
        (void)axis->getResetState();
        (void)axis->getAxisErrorID();
        (void)axis->getAxisErrorSource();
        (void)axis->getCurrentPosition();
        (void)axis->getCurrentVelocity();
        (void)axis->isHomed();
        (void)axis->getSuperimposedCoveredDistance();
    });
}

void KernelFacadeDriver::stopApplication()
{
    plcCall("reactOnPlcApplicationStop", [&] { facade_.reactOnPlcApplicationStop(); });
}

void KernelFacadeDriver::switchBus()
{
    bus_.inOperation = !bus_.inOperation;
    // Switching directly also ends a transition begun by requestBusPhase, so that the two flags do
    // not contradict each other.
    bus_.aboutToEndOperation = false;
    remember(bus_.inOperation ? "bus back in operation" : "bus out of operation");
}

// A PLC's bus phase request, as the kernel sees it through the bus: asked to leave CP4, the
// bus is about to end its operation until the phase control has stepped down, a step or
// more later; asked for CP4 again before that, it simply stays in operation; asked for CP4
// from below, it is in operation once CP4 is reached. The two flags change in the order
// that never shows the motion task a bus out of operation that is not.
void KernelFacadeDriver::requestBusPhase()
{
    const bool cp4 = chance(50);
    if (bus_.aboutToEndOperation) {
        if (cp4) {
            // The bus is set in operation before the transition flag is taken back, and when
            // leaving it is the other way round: the flag is raised before the operation ends. A
            // motion task that looks in between sees at least one of the two set.
            bus_.inOperation = true;
        }
        bus_.aboutToEndOperation = false;
        remember(cp4 ? "bus phase CP4 asked for again before the bus left it" : "bus left CP4");
    } else if (bus_.inOperation && !cp4) {
        bus_.aboutToEndOperation = true;
        bus_.inOperation = false;
        remember("bus phase below CP4 asked for: about to end operation");
    } else if (!bus_.inOperation && cp4) {
        bus_.inOperation = true;
        remember("bus phase CP4 asked for and reached");
    }
}

void KernelFacadeDriver::endProgram()
{
    // Used as an action too, in the middle of a run. Axes and jobs are then gone, so the steps
    // after it have to build up a new program on a kernel that has already seen one end.
    endProgramAndCheckPool();
}

// ---------------------------------------------------------------------------------------
// Jobs

void KernelFacadeDriver::createJob()
{
    if (jobs_.size() >= MaximumJobs) {
        markJob();
        return;
    }
    const std::vector<JobKind>& kinds = jobKinds();
    // The entry is drawn first, then its own function draws the record, so the kind of job decides
    // how many numbers are used up.
    const JobKind& kind = kinds[below(static_cast<std::uint32_t>(kinds.size()))];
    const bool hostile = chance(25);
    const RefValueChain::MotionAlgorithmParameters* const record = (this->*kind.record)(hostile);
    // One time in ten the PLC goes on without a record. The kernel then gets a null pointer and
    // has to refuse the job.
    if (record == nullptr && !chance(10)) {
        return; // the wrapper refused the record
    }
    RefValueChain::MotionJobParameter parameter(kind.type, record);
    plcCall("createMotionJob type " + std::to_string(kind.type) + (hostile ? " hostile" : "") +
                (record == nullptr ? " without record" : ""),
            [&] {
        MotionJobIf* const job = facade_.createMotionJob(parameter);
        // The handle is stored only after the job was created, so the list holds no handle of a
        // refused one.
        jobs_.push_back(facade_.getHandleOfMotionJob(job).getValue());
        remember("  created job " + std::to_string(jobs_.back()));
    });
}

void KernelFacadeDriver::startJob()
{
    const std::uint32_t jobHandle = pickJobHandle();
    const std::uint32_t axisHandle = pickAxisHandle();
    // Mostly one of the first eight modes; one start in twenty uses a number from 8 to 11 to try
    // the conversion.
    const std::uint32_t mode = chance(95) ? below(8) : 8 + below(4);
    const double masterStartPosition = saneValue(-100.0, 100.0);
    plcCall("startJob " + std::to_string(jobHandle) + " on axis " + std::to_string(axisHandle) + " mode " +
                std::to_string(mode),
            [&] {
        MotionJobIf* const job = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(jobHandle));
        AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(axisHandle));
        // The conversion of the mode comes after both lookups, so a bad handle is reported before
        // a bad mode.
        axis->startJob(job, RefValueChain::Axis::BufferMode::fromInt(mode), masterStartPosition);
    });
}

// Starts a move on one axis and a gear on another that follows it, with no cycle between, and
// checks the first cycle: two axes that start from rest together must be in step at once. Beside a
// motion task the calls are made, but nothing is judged.
void KernelFacadeDriver::gearInAsTheMasterStarts()
{
    // Axes on their own virtual drive, whose values are their set-points, that stand or are
    // switched off; the PLC switches on what is off and waits for it.
    std::vector<std::uint32_t> candidates;
    plcCall("coordinate axes on their virtual drive that stand or are off", [&] {
        for (const std::uint32_t handle : axes_) {
            AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
            const PlcState::Type state = axis->getCurrentStateEnum();
            if (axis->getMotionInterfaceType() == RefValueChain::Axes::CoordinateAxis &&
                (state == PlcState::Standstill || state == PlcState::Disabled) && !axis->isAxisDeviceConnected()) {
                candidates.push_back(handle);
            }
        }
    });
    // Two axes are needed; with fewer the step does an ordinary start so that it is not lost.
    if (candidates.size() < 2) {
        startJob();
        return;
    }
    const std::uint32_t masterHandle = candidates[below(static_cast<std::uint32_t>(candidates.size()))];
    std::uint32_t slaveHandle = masterHandle;
    // Ends, as there are at least two candidates with different handles.
    while (slaveHandle == masterHandle) {
        slaveHandle = candidates[below(static_cast<std::uint32_t>(candidates.size()))];
    }
    AxisIf* master = nullptr;
    AxisIf* slave = nullptr;
    bool switchedOn = false;
    plcCall("master " + std::to_string(masterHandle) + " and slave " + std::to_string(slaveHandle), [&] {
        master = facade_.getAxisByHandle(Util::Handle<AxisIf>(masterHandle));
        slave = facade_.getAxisByHandle(Util::Handle<AxisIf>(slaveHandle));
        for (AxisIf* const axis : {master, slave}) {
            if (axis->getCurrentStateEnum() == PlcState::Disabled) {
                axis->setPowerState(true);
                switchedOn = true;
            }
        }
    });
    if (master == nullptr || slave == nullptr) {
        return;
    }
    // The axes need some cycles to come from Disabled to Standstill. If none was switched on, no
    // cycle is run.
    if (switchedOn) {
        settle();
    }

    using namespace RefValueChain;
    const double velocity = (chance(50) ? 1.0 : -1.0) * saneValue(1.0, 300.0);
    const double acceleration = saneValue(50.0, 20000.0);
    // The jerk is 10 to 1000 times the acceleration, so full acceleration is reached within 0.001
    // to 0.1 seconds and the move gets going in the first cycles.
    const double jerk = acceleration * saneValue(10.0, 1000.0);
    // Never 0: a slave with ratio 0 would stand still, and standing would pass for being in step.
    const std::int32_t numerator = (chance(50) ? 1 : -1) * static_cast<std::int32_t>(1 + below(5));
    const std::uint32_t denominator = 1 + below(4);
    const double threshold = saneValue(1.0, 20000.0);
    MotionAlgorithmParameters* moveRecord = nullptr;
    MotionAlgorithmParameters* gearRecord = nullptr;
    std::ostringstream text;
    text << "move " << velocity << " " << acceleration << " " << jerk << " and gear " << numerator << "/"
         << denominator << " at " << threshold;
    plcCall(text.str() + " records", [&] {
        moveRecord = ChangeVelocityParameters::createInstance(recordMemory(), velocity, acceleration, acceleration,
                                                              jerk, OperationMode::Position);
        records_.push_back(moveRecord);
        gearRecord = LinearFollowingMotionParameters::createInstance(
            recordMemory(), master, BasicGearRatioParameters(numerator, denominator), threshold, threshold, 0.0);
        // A record enters the list right after it was built. If the second one is refused, the
        // first is still destroyed with the driver, and createJobOf turns the null pointer into
        // handle 0.
        records_.push_back(gearRecord);
    });
    const std::uint32_t move = createJobOf(MotionJobType::MoveVel, moveRecord);
    const std::uint32_t gear = createJobOf(MotionJobType::Gear, gearRecord);
    if (move == 0 || gear == 0) {
        return;
    }
    MotionJobIf* moveJob = nullptr;
    MotionJobIf* gearJob = nullptr;
    // The gear is started only if the move was accepted. On one thread no cycle lies between the
    // two starts, and this is the case to be judged.
    const bool started =
        plcCall("startJob " + std::to_string(move) + " on axis " + std::to_string(masterHandle) + " mode 0", [&] {
            moveJob = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(move));
            master->startJob(moveJob, Axis::BufferMode::Aborting, 0.0);
        }) &&
        plcCall("startJob " + std::to_string(gear) + " on axis " + std::to_string(slaveHandle) + " mode 0", [&] {
            gearJob = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(gear));
            slave->startJob(gearJob, Axis::BufferMode::Aborting, 0.0);
        });
    if (!started || concurrent_) {
        return;
    }

    const std::map<AxisIf*, AxisSample> before = sampleAxes();
    // Compared after the cycle: if the distance covered by a superimposed move has changed, the
    // position holds more than the gear's step.
    const double superimposedBefore[] = {master->getSuperimposedCoveredDistance(),
                                         slave->getSuperimposedCoveredDistance()};
    runCycles(1);
    if (::testing::Test::HasFailure()) {
        return;
    }
    const std::map<AxisIf*, AxisSample> after = sampleAxes();
    const AxisSample& mb = before.at(master);
    const AxisSample& sb = before.at(slave);
    const AxisSample& ma = after.at(master);
    const AxisSample& sa = after.at(slave);
    // Both at rest, with no superimposed move going on in the cycle.
    const bool atRest = mb.velocity == 0.0 && mb.acceleration == 0.0 && sb.velocity == 0.0 &&
                        sb.acceleration == 0.0 && ma.communicating && sa.communicating &&
                        master->getSuperimposedCoveredDistance() == superimposedBefore[0] &&
                        slave->getSuperimposedCoveredDistance() == superimposedBefore[1];
    // Something else took either axis over in the cycle (an error stop, a group): nothing
    // to judge.
    if (!atRest || master->getActiveJob() != moveJob || slave->getActiveJob() != gearJob) {
        return;
    }
    // The kernel calculates the axes in the order they were created.
    const bool masterCreatedFirst = std::find(axes_.begin(), axes_.end(), masterHandle) <
                                    std::find(axes_.begin(), axes_.end(), slaveHandle);
    // Counts the cases judged, apart for a master calculated before its slave and one calculated
    // after it. The second is the harder one, since the slave is calculated before its master has
    // moved in that cycle.
    ++gearInsFromRestJudged_[masterCreatedFirst ? 0 : 1];
    const double ratio = static_cast<double>(numerator) / static_cast<double>(denominator);
    // With the ratio 3/2, a master that steps 0.02 needs a slave step of 0.03. Both steps are
    // taken the short way round on a modulo axis.
    const double masterStep = stepBetween(mb.position, ma.position, ma.period);
    const double step = stepBetween(sb.position, sa.position, sa.period);
    // A relative allowance for the product, plus a few units of rounding for the positions from
    // which the steps were subtracted. Far from 0 the second part decides: near 1000 a position is
    // exact to about 1e-13.
    const double allowed = 1e-9 * std::fabs(ratio * masterStep) +
                           8.0 * std::numeric_limits<double>::epsilon() *
                               (std::fabs(sb.position) + std::fabs(sa.position) +
                                std::fabs(ratio) * (std::fabs(mb.position) + std::fabs(ma.position)) + sa.period +
                                std::fabs(ratio) * ma.period);
    // Being in step is not enough; the job must also report it, as the PLC goes by that flag.
    if (!gearJob->isSynchronousMovement() || std::fabs(step - ratio * masterStep) > allowed) {
        std::ostringstream what;
        what.precision(17);
        what << "gear-in " << gear << " at " << numerator << "/" << denominator << " behind axis " << masterHandle
             << " starting from rest with it steps " << step << " where its master steps " << masterStep
             << " (ratio times it " << ratio * masterStep << "), " << (gearJob->isSynchronousMovement() ? "" : "not ")
             << "synchronous, in cycle " << cycleNumber_.load();
        failure(what.str());
    }
}

// Creates a job for a record the caller has already made. It returns 0 for a null record or a
// refused job, so callers can test the handle before they start the job.
std::uint32_t KernelFacadeDriver::createJobOf(MotionJobType::Type type,
                                             const RefValueChain::MotionAlgorithmParameters* record)
{
    if (record == nullptr) {
        return 0;
    }
    std::uint32_t handle = 0;
    RefValueChain::MotionJobParameter parameter(type, record);
    plcCall("createMotionJob type " + std::to_string(type), [&] {
        handle = facade_.getHandleOfMotionJob(facade_.createMotionJob(parameter)).getValue();
        // The job joins the live handles, so later steps may start, query or mark it like one made
        // by createJob.
        jobs_.push_back(handle);
        remember("  created job " + std::to_string(handle));
    });
    return handle;
}

void KernelFacadeDriver::startJobRefusedInItsPreparation()
{
    // Room for two jobs, the superimposed one and the one to be refused.
    if (axes_.empty() || jobs_.size() + 2 > MaximumJobs) {
        markJob();
        return;
    }
    using namespace RefValueChain;
    const std::uint32_t axisHandle = axes_[below(static_cast<std::uint32_t>(axes_.size()))];
    // Looks the axis up anew at each use. It throws if the handle is no longer valid, so it is
    // used inside plcCall.
    const auto axisOf = [this, axisHandle] { return facade_.getAxisByHandle(Util::Handle<AxisIf>(axisHandle)); };
    // Half of the time a superimposed move is started first. The refused job then fails while
    // another one is on the axis, and the running ones must go on unharmed.
    if (chance(50)) {
        const TargetPositionDescription shift(true, saneValue(-5.0, 5.0));
        const MotionAlgorithmMovementParameters limits(1, saneValue(1.0, 50.0), saneValue(50.0, 5000.0),
                                                       saneValue(50.0, 5000.0), 0.0);
        MotionAlgorithmParameters* record = nullptr;
        plcCall("superimposed record", [&] {
            record = PositioningParameters::createInstance(recordMemory(), shift, limits, MovementDirection::Positive);
            records_.push_back(record);
        });
        const std::uint32_t superimposed = createJobOf(MotionJobType::Superimpose, record);
        plcCall("startSuperimposedJob " + std::to_string(superimposed) + " on axis " + std::to_string(axisHandle),
                [&] { axisOf()->startSuperimposedJob(facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(superimposed))); });
    }
    // A gear on the axis itself (123), a move too long to plan (48), a cam with a master
    // offset (171 where the axis follows that master with a cam already).
    const std::uint32_t kind = below(3);
    MotionAlgorithmParameters* record = nullptr;
    MotionJobType::Type type = MotionJobType::Gear;
    plcCall("record refused in its preparation, kind " + std::to_string(kind), [&] {
        if (kind == 0) {
            record = LinearFollowingMotionParameters::createInstance(recordMemory(), axisOf(),
                                                                     BasicGearRatioParameters(1, 1), 1e3, 1e3, 0.0);
        } else if (kind == 1) {
            type = MotionJobType::Relative;
            record = PositioningParameters::createInstance(
                recordMemory(), TargetPositionDescription(true, 1e300),
                MotionAlgorithmMovementParameters(1, 10.0, 100.0, 100.0, 0.0), MovementDirection::Positive);
        } else {
            type = MotionJobType::Cam;
            std::array<CamPoint, 33>& points = camPoints_.emplace_back();
            // The points after the first are all equal; with a count of 2 the profile is the
            // single segment from (0, 0) to (100, 50).
            points.fill(CamPoint(100.0, 50.0));
            points[0] = CamPoint(0.0, 0.0);
            const BasicCamParameters cam(2, liveAxisOrNull(), 0, 1.0, 1.0, 0.0, 5.0);
            record = ::new (recordMemory()) CamInParametersSegmented(
                cam, points.data(), MotionStartModes(0, 0), MotionAlgorithmMovementParameters(0, 10.0, 100.0, 100.0, 0.0));
        }
        records_.push_back(record);
    });
    const std::uint32_t job = createJobOf(type, record);
    plcCall("startJob " + std::to_string(job) + " aborting on axis " + std::to_string(axisHandle), [&] {
        // Started in aborting mode, so the job is prepared at once against the one that runs. A
        // refusal must not have ended that job already.
        axisOf()->startJob(facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(job)), Axis::BufferMode::Aborting,
                           0.0);
    });
}

void KernelFacadeDriver::startSuperimposedJob()
{
    const std::uint32_t jobHandle = pickJobHandle();
    const std::uint32_t axisHandle = pickAxisHandle();
    plcCall("startSuperimposedJob " + std::to_string(jobHandle) + " on axis " + std::to_string(axisHandle), [&] {
        MotionJobIf* const job = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(jobHandle));
        facade_.getAxisByHandle(Util::Handle<AxisIf>(axisHandle))->startSuperimposedJob(job);
    });
}

void KernelFacadeDriver::startPhasingJob()
{
    const std::uint32_t jobHandle = pickJobHandle();
    const std::uint32_t axisHandle = pickAxisHandle();
    const std::uint32_t masterHandle = pickAxisHandle();
    plcCall("startPhasingJob", [&] {
        MotionJobIf* const job = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(jobHandle));
        AxisIf* const master = facade_.getAxisByHandle(Util::Handle<AxisIf>(masterHandle));
        facade_.getAxisByHandle(Util::Handle<AxisIf>(axisHandle))->startPhasingJob(job, master);
    });
}

void KernelFacadeDriver::markJob()
{
    const std::uint32_t handle = pickJobHandle();
    // One job in five is marked twice in a row. The second call must not do harm, whether the
    // sweep has come between or not.
    const int times = chance(20) ? 2 : 1;
    bool marked = false;
    for (int i = 0; i < times; ++i) {
        marked = plcCall("markJobForDeletion " + std::to_string(handle), [&] {
            facade_.markJobForDeletion(facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(handle)));
        }) || marked;
    }
    // Most PLC code forgets a handle once it is marked; some keeps using it.
    if (marked && chance(80)) {
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), handle), jobs_.end());
        goneJobs_.push_back(handle);
    }
}

void KernelFacadeDriver::queryJob()
{
    const std::uint32_t handle = pickJobHandle();
    plcCall("job status", [&] {
        // The lookup comes first and throws for a handle that names no job, so the queries run
        // only on a job that exists.
        MotionJobIf* const job = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(handle));
        (void)job->getState();
        (void)job->getMotionInterfaceErrorId();
        (void)job->getMotionJobType();
        // The cam queries of the PLC binding.
        if (auto* const cam = dynamic_cast<RefValueChain::CamInJob*>(job)) {
            (void)cam->getEndOfProfileSeenByUser();
            (void)cam->getRemainingRampInTime();
        }
    });
}

// A cam evaluated outside a job, as the cam binding asks for it: the algorithm is lent,
// used and given back within the call.
void KernelFacadeDriver::evaluateCam()
{
    const bool hostile = chance(25);
    const RefValueChain::MotionAlgorithmParameters* const record = camRecord(hostile);
    if (record == nullptr) {
        return;
    }
    const double masterPosition = valueFor(hostile, -300.0, 300.0);
    const double masterVelocity = valueFor(hostile, 0.0, 100.0);
    plcCall("cam calculation", [&] {
        // The record is kept as const by the driver, while the facade asks for a reference it may
        // write through. The algorithm belongs to the facade and has to be handed back.
        RefValueChain::CamInAlgorithmAbstract* const algorithm =
            facade_.createCamInCalulationAlgorithm(const_cast<RefValueChain::MotionAlgorithmParameters&>(*record));
        if (algorithm == nullptr) {
            return;
        }
        try {
            // Prepares the profile from the record before a position is evaluated. It may throw
            // for a hostile record.
            algorithm->prepareCamTypeAlgorithm();
            (void)algorithm->calculateMovementValuesForGivenMasterMovementValues(
                RefValueChain::Physics::MovementValues(masterPosition, masterVelocity, 0.0), chance(50), 360.0);
            if (chance(30)) {
                (void)algorithm->calculateAndReturnProfileExtremaValues(masterVelocity, 0.0);
            }
        } catch (...) {
            // Given back on the way out of a failure too, then thrown on so that the call counts
            // as refused. Without this the borrowed algorithm would stay taken, and later calls
            // would run short.
            facade_.deleteCamInCalulationAlgorithm(algorithm);
            throw;
        }
        facade_.deleteCamInCalulationAlgorithm(algorithm);
    });
}

void KernelFacadeDriver::reportHomingSignal()
{
    // As the PLC binding's homing inputs: only a controller-based homing job of the right
    // kind takes them, any other job is answered with 19.
    const std::uint32_t handle = pickJobHandle();
    const std::uint32_t kind = below(5);
    const bool value = chance(50);
    const double position = saneValue(-300.0, 300.0);
    plcCall("homing signal " + std::to_string(kind) + " " + std::to_string(value) + " job " + std::to_string(handle),
            [&] {
        MotionJobIf* const job = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(handle));
        auto* const homing = dynamic_cast<RefValueChain::ControllerBasedHomingJob*>(job);
        // Signal 0 is the reference switch and belongs to the digital input kind. Signals 1 to 4
        // concern a captured position and need the touch probe kind.
        const MotionJobType::Type wanted =
            kind == 0 ? MotionJobType::ControllerBasedHomingDigitalInput : MotionJobType::ControllerBasedHomingTouchProbe;
        if (homing == nullptr || homing->getMotionJobType() != wanted) {
            throw RefValueChain::AxisException_InvalidJobReference("Job is no homing job of this kind", 0);
        }
        switch (kind) {
        case 0: homing->setReferenceSwitch(value); break;
        case 1: homing->setCapturePositionInProgress(value); break;
        case 2: homing->setCapturedPosition(position); break;
        // Reached for 3 and 4, so an aborted capture is reported twice as often as each of the
        // other signals.
        default: homing->triggerExternalCaptureAborted(value); break;
        }
    });
}

// ---------------------------------------------------------------------------------------
// Movement monitors

void KernelFacadeDriver::createMonitor()
{
    // At the limit a monitor is deleted instead, as for axes and groups.
    if (monitors_.size() >= MaximumMonitors) {
        deleteMonitor();
        return;
    }
    plcCall("axisMovementMonitorCreate", [&] {
        RefValueChain::AxisMovementMonitor* const monitor = facade_.axisMovementMonitorCreate();
        monitors_.push_back(facade_.axisMovementMonitorGetHandle(monitor).getValue());
    });
}

void KernelFacadeDriver::connectMonitor()
{
    const std::uint32_t monitorHandle = pickMonitorHandle();
    const std::uint32_t axisHandle = pickAxisHandle();
    // Both handles go to the facade as plain numbers, so the lookups and their refusals are the
    // facade's own.
    plcCall("axisMovementMonitorConnectToMaster",
            [&] { facade_.axisMovementMonitorConnectToMaster(monitorHandle, axisHandle); });
}

void KernelFacadeDriver::useMonitor()
{
    const std::uint32_t handle = pickMonitorHandle();
    // Kinds 2 and 3 both read the monitor, so half of the uses are queries.
    const std::uint32_t kind = below(4);
    const bool hostile = chance(20);
    const double value = valueFor(hostile, -100.0, 100.0);
    plcCall("monitor", [&] {
        switch (kind) {
        case 0: facade_.axisMovementMonitorDisconnectFromMaster(handle); break;
        case 1: facade_.axisMovementMonitorSetPosition(handle, chance(50), value); break;
        default:
            (void)facade_.axisMovementMonitorGetPosition(handle);
            (void)facade_.axisMovementMonitorGetVelocity(handle);
            (void)facade_.axisMovementMonitorGetAcceleration(handle);
            (void)facade_.axisMovementMonitorGetError(handle);
            (void)facade_.axisMovementMonitorGetResult(handle);
            (void)facade_.axisMovementMonitorIsConnected(handle);
            break;
        }
    });
}

void KernelFacadeDriver::deleteMonitor()
{
    const std::uint32_t handle = pickMonitorHandle();
    if (plcCall("axisMovementMonitorDeleteByHandle", [&] { facade_.axisMovementMonitorDeleteByHandle(handle); })) {
        // Moved to the deleted handles only after the facade accepted the deletion; from there
        // pickMonitorHandle tries it again as a stale one.
        monitors_.erase(std::remove(monitors_.begin(), monitors_.end(), handle), monitors_.end());
        deletedMonitors_.push_back(handle);
    }
}

// ---------------------------------------------------------------------------------------
// Encoders and logical encoders

// A device handle of the own kind: live, of one deleted, of the other kind, of an axis.
template <typename Own, typename Other>
std::uint32_t KernelFacadeDriver::pickDeviceHandleOf(const Own& own, const Other& other)
{
    std::vector<std::uint32_t> live;
    std::vector<std::uint32_t> deleted;
    std::vector<std::uint32_t> foreign = axes_;
    {
        // The lock covers just the copying of the handles. A device may be marked or replaced
        // before the handle is used, and the call then has to be refused; deviceByHandle checks it
        // again.
        const std::lock_guard lock(devicesLock_);
        for (const auto& device : own) {
            (device.marked ? deleted : live).push_back(device.handle);
        }
        for (const auto& device : other) {
            foreign.push_back(device.handle);
        }
        // Holds replaced devices of both kinds, so a stale handle may also be one that belonged to
        // the other kind.
        deleted.insert(deleted.end(), deletedDeviceHandles_.begin(), deletedDeviceHandles_.end());
    }
    return pickHandle(live, deleted, foreign);
}

std::uint32_t KernelFacadeDriver::pickEncoderHandle() { return pickDeviceHandleOf(encoderDevices_, driveDevices_); }

std::uint32_t KernelFacadeDriver::pickDriveHandle() { return pickDeviceHandleOf(driveDevices_, encoderDevices_); }

template <typename Visit>
bool KernelFacadeDriver::anyDevice(Visit visit)
{
    // Visits the encoders, then the drives, and stops at the first visit that returns true. The
    // visitor is a generic lambda, as the two arrays hold different types. Callers hold
    // devicesLock_ while it runs.
    return std::any_of(encoderDevices_.begin(), encoderDevices_.end(), visit) ||
           std::any_of(driveDevices_.begin(), driveDevices_.end(), visit);
}

// Finds a device for a PLC call and claims it. As long as the returned guard lives, the deletion
// of the device is not announced, so the caller must keep the guard for as long as it uses the
// pointer.
DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> KernelFacadeDriver::deviceByHandle(std::uint32_t handle)
{
    const std::lock_guard lock(devicesLock_);
    DeviceAPI::AxisSpecificDeviceIf* found = nullptr;
    Fakes::FakeEncoderDevice* claim = nullptr;
    anyDevice([&](auto& device) {
        // A marked device counts as gone for new calls, although it still works for the axis that
        // uses it.
        if (device.handle != handle || device.marked) {
            return false;
        }
        found = device.device.get();
        claim = &device.claim;
        return true;
    });
    if (found == nullptr) {
        throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("Invalid Handle");
    }
    // The claim is taken while the lock is still held. A cycle that looks for unused devices
    // therefore sees it either before the lookup or with the claim in place.
    return DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf>(found, *claim);
}

void KernelFacadeDriver::connectDevice()
{
    const std::uint32_t handle = pickAxisHandle();
    const bool connect = chance(75);
    // Handle 0 is just a filler when disconnecting. Encoders and drives are offered to whatever
    // axis was picked, so the wrong kind of device is tried often.
    const std::uint32_t deviceHandle = !connect ? 0 : chance(50) ? pickEncoderHandle() : pickDriveHandle();
    plcCall(std::string(connect ? "connectDevice " + std::to_string(deviceHandle) : "disconnectDevice") + " axis " +
                std::to_string(handle),
            [&] {
                AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
                if (connect) {
                    // The device is held for the call, as the binding holds it.
                    const auto device = deviceByHandle(deviceHandle);
                    axis->connectDevice(device.get(), deviceHandle);
                } else {
                    axis->disconnectDevice();
                }
            });
}

// The handle under which the device layer keeps that device; 0 for none.
std::uint32_t KernelFacadeDriver::handleOfDevice(const DeviceAPI::AxisSpecificDeviceIf* used, bool markedToo)
{
    const std::lock_guard lock(devicesLock_);
    std::uint32_t handle = 0;
    anyDevice([&](const auto& device) {
        // Marked devices are passed over unless the caller asks for them: a handle that is to be
        // used in a new call is of no use once its device is marked.
        if ((device.marked && !markedToo) || device.device.get() != used) {
            return false;
        }
        handle = device.handle;
        return true;
    });
    return handle;
}

std::uint32_t KernelFacadeDriver::handleOfDeviceOf(AxisIf& axis, std::uint32_t axisHandle)
{
    std::uint32_t handle = 0;
    plcCall("device of axis " + std::to_string(axisHandle), [&] {
        // The pointer is read while the axis holds its device, and afterwards only its address is
        // compared. It is not used to reach the device, which could have been deleted by then.
        handle = handleOfDevice(
            dynamic_cast<RefValueChain::AxisCommon&>(axis).withDeviceHeld([&] { return axis.getConnectedDevice(); }));
    });
    return handle;
}

void KernelFacadeDriver::connectByHandle(AxisIf& axis, std::uint32_t axisHandle, std::uint32_t device)
{
    plcCall("connectDevice " + std::to_string(device) + " axis " + std::to_string(axisHandle), [&] {
        // The device is held for the call, as the binding holds it.
        const auto held = deviceByHandle(device);
        axis.connectDevice(held.get(), device);
    });
}

// The first device of the list that is live and free; 0 for none.
template <typename Devices>
std::uint32_t KernelFacadeDriver::freeDeviceOf(Devices& devices)
{
    const std::lock_guard lock(devicesLock_);
    for (auto& device : devices) {
        // A device that is free now may be taken or marked before the caller connects it, beside a
        // second task; the connection is then refused.
        if (!device.marked && !device.device->isConnectedToAxis()) {
            return device.handle;
        }
    }
    return 0;
}

// The axis of that kind with a real device that moves fastest; null for none. Without one,
// a new axis of the kind on a free device of its kind (set up by setUp).
AxisIf* KernelFacadeDriver::axisOnADevice(RefValueChain::Axes::Type kind, std::uint32_t freeDevice,
                                          const std::function<void(AxisIf&)>& setUp)
{
    AxisIf* found = nullptr;
    // Below 0, so that an axis at rest, with speed 0, is still found when no other moves.
    double fastest = -1.0;
    for (const std::uint32_t handle : axes_) {
        plcCall("axis " + std::to_string(handle) + " on a device", [&] {
            AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
            if (axis->getMotionInterfaceType() == kind && axis->isAxisDeviceConnected() &&
                std::fabs(axis->getCurrentVelocity()) > fastest) {
                found = axis;
                fastest = std::fabs(axis->getCurrentVelocity());
            }
        });
    }
    // An axis found is used as it is. A new one is made only when there is a free device and room
    // for another axis; otherwise null is returned.
    if (found != nullptr || freeDevice == 0 || axes_.size() >= MaximumAxes) {
        return found;
    }
    plcCall("createAxis type " + std::to_string(kind) + " on device " + std::to_string(freeDevice), [&] {
        AxisIf* const axis = facade_.createAxis(kind);
        axes_.push_back(facade_.getHandleOfAxis(axis).getValue());
        const auto device = deviceByHandle(freeDevice);
        axis->connectDevice(device.get(), freeDevice);
        // Set last: if the connection is refused, found stays null and the caller gives up. The
        // new axis is in the list already and remains there for later steps.
        found = axis;
    });
    if (found != nullptr) {
        // Called outside plcCall, because the set-up makes PLC calls of its own and runs cycles
        // between them.
        setUp(*found);
    }
    return found;
}

// Takes the drive away from an axis that moves, or from one that is switched off with an error
// stop waiting. Then it may go the way of a PLC that recovers: power off, reset, connect another
// drive. What the axis does in the cycle of the deletion is judged by judgeCycle.
void KernelFacadeDriver::deleteDriveUnderMovingAxis()
{
    AxisIf* const axis = axisOnADevice(RefValueChain::Axes::CoordinateAxis, freeDeviceOf(driveDevices_), [&](AxisIf& fresh) {
        const std::string name = " axis " + std::to_string(facade_.getHandleOfAxis(&fresh).getValue());
        plcCall("setPowerState 1" + name, [&] { fresh.setPowerState(true); });
        // The axis has to reach Standstill before it takes a move, and the second wait below lets
        // it pick up speed.
        settle();
        const std::uint32_t job = createJobOf(MotionJobType::MoveVel, velocityRecordTo(saneValue(-200.0, 200.0), false));
        plcCall("startJob " + std::to_string(job) + name, [&] {
            fresh.startJob(facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(job)), RefValueChain::Axis::BufferMode::Aborting, 0.0);
        });
        settle();
    });
    if (axis == nullptr) {
        return;
    }
    const std::uint32_t axisHandle = facade_.getHandleOfAxis(axis).getValue();
    const std::uint32_t drive = handleOfDeviceOf(*axis, axisHandle);
    // Its own draws: the calls every other action draws stay as they were for a seed.
    std::uint32_t waitingStop = 0;
    // In one of four cases the axis is switched off and gets an error stop to wait with. Otherwise
    // its position may be set shortly before the drive goes.
    if (drive != 0 && belowFrom(settingRandom_, 4) == 0) {
        waitingStop = emergencyStopWhileOff(*axis, axisHandle);
    } else if (drive != 0) {
        setPositionAtOnce(*axis);
    }
    const bool marked = drive != 0 && markDevice(drive);
    // Without a recovery the axis stays as it is, except that one with a waiting stop is switched
    // on again to see whether the stop gets going without the drive.
    if (!marked || !chance(40)) {
        if (marked && waitingStop != 0) {
            settle();
            powerAgainUnderWaitingStop(*axis, axisHandle, waitingStop);
        }
        return;
    }
    // Its drive gone, the PLC takes the axis off, resets it and gives it another drive.
    settle();
    const std::string name = " axis " + std::to_string(axisHandle);
    plcCall("setPowerState 0" + name, [&] { axis->setPowerState(false); });
    plcCall("startReset" + name, [&] { axis->startReset(); });
    settle();
    // The handle is picked at random, so the new drive may also be refused, and the axis then goes
    // on without one.
    connectByHandle(*axis, axisHandle, pickDriveHandle());
    if (waitingStop != 0) {
        powerAgainUnderWaitingStop(*axis, axisHandle, waitingStop);
    }
}

// Switches the axis off and starts an error stop on it, which waits there. Returns the handle of
// that job, or 0 when the job could not be made or started, so that callers know whether there is
// a stop to look after.
std::uint32_t KernelFacadeDriver::emergencyStopWhileOff(AxisIf& axis, std::uint32_t axisHandle)
{
    const std::string name = " axis " + std::to_string(axisHandle);
    plcCall("setPowerState 0" + name, [&] { axis.setPowerState(false); });
    settle();
    RefValueChain::MotionAlgorithmParameters* record = nullptr;
    plcCall("velocity record 0 5000 5000 0, mode 0", [&] {
        record = RefValueChain::ChangeVelocityParameters::createInstance(recordMemory(), 0.0, 5000.0, 5000.0, 0.0,
                                                                         RefValueChain::OperationMode::Position);
    });
    const std::uint32_t job = createJobOf(MotionJobType::ErrorStop, record);
    const bool started = job != 0 && plcCall("startJob " + std::to_string(job) + name, [&] {
        axis.startJob(facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(job)),
                      RefValueChain::Axis::BufferMode::Aborting, 0.0);
    });
    return started ? job : 0;
}

// Switches the axis on while an error stop waits on it. After some cycles the stop must have
// begun; one that still waits would keep the axis from taking any other job.
void KernelFacadeDriver::powerAgainUnderWaitingStop(AxisIf& axis, std::uint32_t axisHandle, std::uint32_t stop)
{
    plcCall("setPowerState 1 axis " + std::to_string(axisHandle), [&] { axis.setPowerState(true); });
    settle();
    // Judged on one thread only: a PLC task beside may end the stop or switch the axis off.
    if (concurrent_) {
        return;
    }
    bool waits = false;
    plcCall("the waiting stop " + std::to_string(stop) + " of axis " + std::to_string(axisHandle), [&] {
        MotionJobIf* const job = facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(stop));
        // All three have to hold: the axis is powered, the stop is its active job, and the stop
        // has not begun. An axis that could not be switched on is no finding.
        waits = axis.getPowerStatus() && axis.getActiveJob() == job &&
                job->getState() == RefValueChain::JobState::scheduledToBeExecuted;
    });
    if (waits) {
        failure("error stop " + std::to_string(stop) + " still waits for a drive on powered axis " +
                std::to_string(axisHandle) + " after " + std::to_string(SettlingCycles) + " cycles");
    }
}

// Exchanges the encoder of a feedback axis the way a PLC program would: the old device is deleted,
// another one is connected by its handle, and the position is set right away. The setting may then
// fall into the time before the new encoder delivers, which is what noteSetting and its judgement
// are for.
void KernelFacadeDriver::swapEncoderByHandle()
{
    AxisIf* const axis = axisOnADevice(RefValueChain::Axes::FeedbackAxis, freeDeviceOf(encoderDevices_),
                                       [&](AxisIf& fresh) {
                                           setPositionAtOnce(fresh);
                                           settle();
                                       });
    if (axis == nullptr) {
        return;
    }
    const std::uint32_t axisHandle = facade_.getHandleOfAxis(axis).getValue();
    const std::uint32_t encoder = handleOfDeviceOf(*axis, axisHandle);
    if (encoder == 0 || !markDevice(encoder)) {
        return;
    }
    // At once, or once the device layer has deleted it and put a new encoder in its place.
    // Half the time (its own draw: the seed's other draws stay as they were) the PLC program
    // starts up with that new encoder, mostly still initialising: it connects it once it is
    // there and sets the axis's position at once.
    const bool startUp = belowFrom(settingRandom_, 2) == 0;
    if (chance(60)) {
        settle();
    }
    std::uint32_t fresh = 0;
    // Waits for a replaced encoder that is still silent, for at most twice the settling cycles.
    // The search stands last in the condition, so it is made only while the others hold. If none
    // turns up, fresh stays 0.
    for (int i = 0; startUp && !concurrent_ && i < 2 * SettlingCycles && (fresh = initialisingEncoder()) == 0; ++i) {
        runCycles(1);
    }
    // Drawn even if the handle is not used, so that random_ is left in the same state on both
    // ways.
    const std::uint32_t picked = pickEncoderHandle();
    connectByHandle(*axis, axisHandle, fresh != 0 ? fresh : picked);
    setPositionAtOnce(*axis);
}

std::uint32_t KernelFacadeDriver::initialisingEncoder()
{
    const std::lock_guard lock(devicesLock_);
    for (const EncoderDevice& device : encoderDevices_) {
        // An encoder counts as initialising while its count runs. One in a later gap looks the
        // same and serves as well.
        if (!device.marked && device.deliversIn > 0 && !device.device->isConnectedToAxis()) {
            return device.handle;
        }
    }
    return 0;
}

void KernelFacadeDriver::setPositionAtOnce(AxisIf& axis)
{
    // Its own draws: the calls every other action draws stay as they were for a seed.
    if (belowFrom(settingRandom_, 10) < 3) {
        return;
    }
    const std::uint32_t handle = facade_.getHandleOfAxis(&axis).getValue();
    const bool relative = belowFrom(settingRandom_, 3) == 0;
    // From -300 to 299.999 in steps of a thousandth.
    double value = -300.0 + static_cast<double>(belowFrom(settingRandom_, 600000)) / 1000.0;
    if (!relative && axis.isModulo()) {
        // Within the range, as a PLC program sets it (outside it the setting is refused and
        // stops the axis).
        value = std::fabs(std::fmod(value, axis.getModuloPeriod()));
    }
    std::ostringstream text;
    text << "set position at once " << (relative ? "relative " : "absolute ") << value << " axis " << handle;
    BeforeSetting before;
    const bool set = plcCall(text.str(), [&] {
        // Taken inside the call and before the setting, like in setPosition, since the setting
        // changes what is read here.
        before = beforeSetting(handle, axis);
        if (relative) {
            axis.setRelativePosition(value);
        } else {
            axis.setHomed(value);
        }
    });
    if (set) {
        noteSetting(handle, before, relative, value);
    }
}

void KernelFacadeDriver::disturbEncoder()
{
    // What the device layer reports of an encoder: an error of its data source, lost
    // communication, a change of its scaling; and each of them going away again.
    const std::lock_guard lock(devicesLock_);
    // Works on the device itself and not through a handle, as this comes from the data source and
    // not from a PLC call. The lock keeps the device from being replaced meanwhile.
    EncoderDevice& device = encoderDevices_[below(static_cast<std::uint32_t>(encoderDevices_.size()))];
    if (device.marked) {
        return;
    }
    Fakes::ScriptedEncoder& encoder = *device.device;
    static const std::int32_t errors[] = {-65, -60, -56, -55, -54, -53, -2};
    switch (below(5)) {
    // The error stays until another disturbance clears it or the encoder is replaced, so the axis
    // meets it for many cycles.
    case 0: encoder.injectError(static_cast<DeviceAPI::DeviceApiResult::Type>(errors[below(static_cast<std::uint32_t>(std::size(errors)))])); break;
    case 1: encoder.clearError(); break;
    case 2: encoder.loseCommunication(chance(50)); break;
    case 3: encoder.changeScaling(); break;
    default:
        encoder.moveTo(saneValue(-1000.0, 1000.0), saneValue(-100.0, 100.0));
        // Tells judgeCycle that the next step of a feedback axis may be a jump. Without it this
        // disturbance would be reported as a fault of the axis.
        encoderJumped_ = true;
        break;
    }
    remember("disturb encoder " + std::to_string(device.handle));
}

void KernelFacadeDriver::deleteEncoderDevice() { markDevice(pickEncoderHandle()); }

void KernelFacadeDriver::deleteDriveDevice() { markDevice(pickDriveHandle()); }

// Only marks the device. The announcement follows in a cycle in which no call holds it, and a new
// device takes its place at the end of that cycle. Returns whether the handle was accepted; one
// that is unknown or marked already is refused.
bool KernelFacadeDriver::markDevice(std::uint32_t handle)
{
    // Whichever axis uses it: the deletion is not refused for that.
    return plcCall("delete device " + std::to_string(handle), [&] {
        const std::lock_guard lock(devicesLock_);
        const bool marked = anyDevice([handle](auto& device) {
            if (device.handle != handle || device.marked) {
                return false;
            }
            device.marked = true;
            return true;
        });
        if (!marked) {
            throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("Invalid Handle");
        }
    });
}

// Deletes the axis that a logical encoder follows while both move. Afterwards the encoder has no
// master, and judgeCycle demands that it neither moves nor reports a step.
void KernelFacadeDriver::deleteMasterOfLogicalEncoder()
{
    // A logical encoder on the fastest axis there is (one is made when there is none, and
    // connected when it has no master), some cycles for it to move along, then its master
    // goes.
    RefValueChain::LogicalEncoder* encoder = nullptr;
    std::uint32_t encoderHandle = 0;
    AxisIf* fastest = nullptr;
    double fastestSpeed = -1.0;
    for (const std::uint32_t handle : axes_) {
        plcCall("axis " + std::to_string(handle) + " for a logical encoder", [&] {
            AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(handle));
            if (auto* const logical = dynamic_cast<RefValueChain::LogicalEncoder*>(axis)) {
                // Takes the first logical encoder found, but prefers one that already has a
                // master, since it may be in motion.
                if (encoder == nullptr || logical->getMasterAxis() != nullptr) {
                    encoder = logical;
                    encoderHandle = handle;
                }
            } else if (std::fabs(axis->getCurrentVelocity()) > fastestSpeed) {
                fastest = axis;
                fastestSpeed = std::fabs(axis->getCurrentVelocity());
            }
        });
    }
    if (encoder == nullptr && axes_.size() < MaximumAxes) {
        plcCall("createAxis type 2 for its master's deletion", [&] {
            encoder = dynamic_cast<RefValueChain::LogicalEncoder*>(facade_.createAxis(RefValueChain::Axes::LogicalEncoder));
            encoderHandle = facade_.getHandleOfAxis(encoder).getValue();
            axes_.push_back(encoderHandle);
        });
    }
    // Without a logical encoder and without room for one, an ordinary deletion makes room for a
    // later step.
    if (encoder == nullptr) {
        deleteAxis();
        return;
    }
    bool connected = false;
    plcCall("logical encoder " + std::to_string(encoderHandle) + " on the fastest axis", [&] {
        if (encoder->getMasterAxis() == nullptr && fastest != nullptr) {
            // The current cycle number goes along, so that the encoder can tell from which cycle
            // on it follows. An existing master is left as it is.
            encoder->connectToMaster(fastest, cycleNumber_, 1.0, 0.0);
        }
        connected = encoder->getMasterAxis() != nullptr;
    });
    if (!connected) {
        return;
    }
    settle();
    std::uint32_t master = 0;
    plcCall("master of logical encoder " + std::to_string(encoderHandle), [&] {
        // Asked again after the wait, because the master may have changed or gone in the cycles
        // between.
        if (AxisIf* const axis = encoder->getMasterAxis()) {
            master = facade_.getHandleOfAxis(axis).getValue();
        }
    });
    if (master != 0 &&
        plcCall("deleteAxis " + std::to_string(master) + ", the master of logical encoder " +
                    std::to_string(encoderHandle),
                [&] { facade_.deleteAxis(facade_.getAxisByHandle(Util::Handle<AxisIf>(master))); })) {
        // The deletion did not go through deleteAxis, so the lists are brought up to date here.
        axes_.erase(std::remove(axes_.begin(), axes_.end(), master), axes_.end());
        deletedAxes_.push_back(master);
    }
}

void KernelFacadeDriver::connectLogicalEncoder()
{
    // No PLC function connects a logical encoder; the followers' cam algorithms and the
    // tests do it, between cycles, as here.
    const std::uint32_t handle = pickAxisHandle();
    // Six of ten connect, two disconnect and two start a phasing job. The master is looked up only
    // for the first group, outside the call; it may be null, and connecting to nothing is then
    // tried.
    const std::uint32_t what = below(10);
    AxisIf* const master = what < 6 ? liveAxisOrNull() : nullptr;
    const std::uint32_t jobHandle = pickJobHandle();
    plcCall("logical encoder " + std::to_string(handle) + " action " + std::to_string(what), [&] {
        auto* const encoder =
            dynamic_cast<RefValueChain::LogicalEncoder*>(facade_.getAxisByHandle(Util::Handle<AxisIf>(handle)));
        // The handle often names another kind of axis. The call then ends quietly, as there is
        // nothing to be tested.
        if (encoder == nullptr) {
            return;
        }
        if (what < 6) {
            encoder->connectToMaster(master, cycleNumber_, 1.0, 0.0);
        } else if (what < 8) {
            encoder->disconnectLogicalEncoderFromMaster();
        } else {
            encoder->startPhasingJob(facade_.getMotionJobByHandle(Util::Handle<MotionJobIf>(jobHandle)));
        }
    });
}

} // namespace KernelDriver

// ---------------------------------------------------------------------------------------
// Multi-axis groups

namespace KernelDriver {

using RefValueChain::MasterChannel;
using RefValueChain::MultiAxisElement;
using RefValueChain::MultiAxisGroup;
using RefValueChain::SlaveChannel;

std::uint32_t KernelFacadeDriver::pickGroupHandle()
{
    // Groups and channels live in the same table of elements. A channel's handle offered as a
    // group passes the lookup and must fail at the check of its class.
    return pickHandle(groups_, deletedGroups_, chance(50) ? channels_ : axes_);
}

std::uint32_t KernelFacadeDriver::pickChannelHandle()
{
    // Channels vanish with their group and are not noted one by one, so the deleted groups serve
    // as stale handles here. The channels of a deleted group also stay in channels_ and are picked
    // as if they were live.
    return pickHandle(channels_, deletedGroups_, chance(50) ? groups_ : axes_);
}

MultiAxisGroup* KernelFacadeDriver::groupByHandle(std::uint32_t handle)
{
    auto* const group =
        dynamic_cast<MultiAxisGroup*>(facade_.convertHandleToPointer(Util::Handle<MultiAxisElement>(handle)));
    // Null both for a handle that names nothing and for one that names a channel; both are refused
    // with the same error.
    if (group == nullptr) {
        throw RefValueChain::RefPosGeneratorException("Invalid MultiAxisGroup handle",
                                                      Cds::MotionInterfaceResults::Type{100});
    }
    return group;
}

// Brings the driver's own records up to date after a group was deleted. The group's code is found
// by asking which groups are missing from the kernel's table, as the handle no longer leads to a
// pointer.
void KernelFacadeDriver::forgetGroup(std::uint32_t handle)
{
    // The motion task's posts look the codes up: under the lock of its cycle.
    const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
    for (GroupCode& code : groupCode_) {
        if (code.group != nullptr &&
            facade_.getMultiAxisElementHandleManager()->end() ==
                std::find(facade_.getMultiAxisElementHandleManager()->begin(),
                          facade_.getMultiAxisElementHandleManager()->end(),
                          static_cast<MultiAxisElement*>(code.group))) {
            // The entry is emptied and not removed. With both fields null the event lookup in the
            // constructor passes it by, and the others keep their places.
            code.group = nullptr;
            code.eventHandle = nullptr;
        }
    }
    groups_.erase(std::remove(groups_.begin(), groups_.end(), handle), groups_.end());
    groupsLastInError_.erase(std::remove(groupsLastInError_.begin(), groupsLastInError_.end(), handle),
                             groupsLastInError_.end());
    deletedGroups_.push_back(handle);
}

// Inside the motion cycle: no heap, no exception. The code finds the group's channels in
// the element table, as the PLC program knows them.
void KernelFacadeDriver::answerGroup(GroupCode& code, tagST_MultiAxisGroupEventParameters& record)
{
    if (record.request == Cds::MultiAxisGroupPlcBypasserIf::Prepare) {
        record.done = 0;
        // The counter starts anew with each run, so the bad value, the huge velocity and the end
        // come at the same calls of every run.
        code.calls = 0;
        return;
    }
    if (record.request != Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement) {
        return;
    }
    ++code.calls;
    double velocity = 10.0;
    // Read without a PLC call of its own: this runs within the cycle, under the lock that already
    // protects the table.
    Util::HandleManagerIf<MultiAxisElement>& table = *facade_.getMultiAxisElementHandleManager();
    for (MultiAxisElement* const element : table) {
        auto* const master = dynamic_cast<MasterChannel*>(element);
        if (master != nullptr && master->getGroup() == code.group && facade_.isMovementValueOfMasterChannelValid(master)) {
            // The first valid master channel of the group sets the pace, held within 50 either way
            // so that the slaves can follow; without one the slaves move at 10.
            velocity = std::clamp(master->getMovementValues().velocity, -50.0, 50.0);
            break;
        }
    }
    for (MultiAxisElement* const element : table) {
        auto* const slave = dynamic_cast<SlaveChannel*>(element);
        if (slave == nullptr || slave->getGroup() != code.group) {
            continue;
        }
        RefValueChain::Physics::MovementValues values = slave->getMovementValues();
        // The step fits the velocity: 10 per second gives 0.01 in a cycle. The position is carried
        // on from the channel's last values.
        values.position += velocity * CycleTime;
        // From a given call on, a velocity that is finite but beyond what an axis can do is
        // written, while the position moves on normally. 0 switches this off.
        values.velocity = code.hugeVelocityFrom != 0 && code.calls >= code.hugeVelocityFrom ? 1e300 : velocity;
        values.acceleration = 0.0;
        const bool noNumber = code.calls == code.noNumberAt;
        if (noNumber) {
            constexpr double NoNumbers[] = {std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity()};
            // The kind holds two choices: kind % 3 picks the value and kind / 3 the field. Kind 5
            // gives 5 % 3 = 2, minus infinity, and 5 / 3 = 1, the velocity.
            const double value = NoNumbers[code.noNumberKind % 3];
            (code.noNumberKind / 3 == 0 ? values.position
             : code.noNumberKind / 3 == 1 ? values.velocity
                                          : values.acceleration) = value;
        }
        const Cds::MotionInterfaceResults::Type result = facade_.setMovementValuesOfSlaveChannel(slave, values);
        // A value that is no number must be refused by the channel. Taken over, it would spread
        // into the axis and its followers.
        if (result == Cds::MotionInterfaceResults::NoError && noNumber) {
            cycleFailure("a slave channel of the group took a set-point that is no finite number");
        }
        if (result != Cds::MotionInterfaceResults::NoError && !noNumber &&
            slave->getSlaveAxis()->getCurrentStateEnum() != RefValueChain::Axis::PlcOpen::State::ErrorStop) {
            // Counts refusals that have no excuse: the values were finite and the slave's axis was
            // not in an error stop. judgeGroupAfterHaltAndStart compares this number before and
            // after.
            ++code.refusedSetPoints;
        }
    }
    // Ends the run from the PLC's side, after at least 20 calls; runGroupAndHaltIt may raise that
    // number.
    if (code.calls >= code.doneAfter) {
        record.done = 1;
    }
}

void KernelFacadeDriver::createGroup()
{
    if (groups_.size() >= MaximumGroups) {
        deleteGroup();
        return;
    }
    plcCall("createMultiAxisGroup", [&] {
        MultiAxisGroup* const group = facade_.createMultiAxisGroup(7);
        groups_.push_back(facade_.getHandleOfMultiAxisElement(group).getValue());
        const std::uint32_t doneAfter = 20 + below(200);
        // Groups run seldom enough: in each run the code writes one such value, early.
        const std::uint32_t noNumberAt = 1 + below(8);
        const std::uint32_t noNumberKind = below(9);
        const std::uint32_t hugeVelocityFrom = chance(30) ? 1 + below(30) : 0;
        // lastCreated() is the event the kernel made for this group. It has to be read before
        // something else creates an event, or the group's posts would reach the wrong code.
        groupCode_.push_back(
            GroupCode{events_.lastCreated(), group, 0, doneAfter, noNumberAt, noNumberKind, hugeVelocityFrom});
        remember("  created group " + std::to_string(groups_.back()));
    });
}

void KernelFacadeDriver::createSlaveChannel()
{
    const std::uint32_t axisHandle = pickAxisHandle();
    const std::uint32_t groupHandle = pickGroupHandle();
    plcCall("createSlaveChannel axis " + std::to_string(axisHandle) + " group " + std::to_string(groupHandle), [&] {
        SlaveChannel* const channel = facade_.createSlaveChannel(Util::Handle<AxisIf>(axisHandle),
                                                                 Util::Handle<MultiAxisElement>(groupHandle));
        // Added to the channels when the kernel accepted both handles; the group given may have
        // been stale or a channel itself.
        channels_.push_back(facade_.getHandleOfMultiAxisElement(channel).getValue());
    });
}

void KernelFacadeDriver::createMasterChannel()
{
    const std::uint32_t axisHandle = pickAxisHandle();
    const std::uint32_t groupHandle = pickGroupHandle();
    plcCall("createMasterChannel axis " + std::to_string(axisHandle) + " group " + std::to_string(groupHandle), [&] {
        MasterChannel* const channel = facade_.createMasterChannel(Util::Handle<AxisIf>(axisHandle),
                                                                   Util::Handle<MultiAxisElement>(groupHandle));
        channels_.push_back(facade_.getHandleOfMultiAxisElement(channel).getValue());
    });
}

void KernelFacadeDriver::startGroup()
{
    const std::uint32_t handle = pickGroupHandle();
    plcCall("startmultiaxisgroup " + std::to_string(handle),
            [&] { facade_.startmultiaxisgroup(Util::Handle<MultiAxisElement>(handle)); });
}

void KernelFacadeDriver::haltGroup()
{
    const std::uint32_t handle = pickGroupHandle();
    // The lookup is part of the call, so a wrong handle counts as a refused halt.
    plcCall("haltmultiaxisgroup " + std::to_string(handle), [&] { groupByHandle(handle)->halt(); });
}

// Takes a group through a full run: slaves powered, started, moving for a while and mostly halted
// again. Groups set up by random steps alone seldom have a powered slave, so this makes sure that
// their running state is reached.
void KernelFacadeDriver::runGroupAndHaltIt()
{
    if (groups_.empty()) {
        createGroup();
        return;
    }
    const std::uint32_t handle = groups_[below(static_cast<std::uint32_t>(groups_.size()))];
    // Its slaves' axes, powered (or reset out of their error stop) as a PLC does before it
    // starts the group; one slave channel made where the group has none.
    std::vector<std::uint32_t> slaveAxes;
    plcCall("slaves of group " + std::to_string(handle), [&] {
        for (SlaveChannel* const channel : groupByHandle(handle)->getSlaveChannels()) {
            slaveAxes.push_back(facade_.getHandleOfAxis(channel->getSlaveAxis()).getValue());
        }
    });
    // Axes from a random one on, until one takes a slave channel (a feedback axis, one that
    // is another group's slave, refuses).
    const std::uint32_t firstAxis = axes_.empty() ? 0 : below(static_cast<std::uint32_t>(axes_.size()));
    // Stops as soon as one axis has taken a channel, since slaveAxes is then no longer empty. The
    // index wraps around, so every axis is tried once at most.
    for (std::size_t i = 0; slaveAxes.empty() && i < axes_.size(); ++i) {
        const std::uint32_t axisHandle = axes_[(firstAxis + i) % axes_.size()];
        plcCall("createSlaveChannel axis " + std::to_string(axisHandle) + " group " + std::to_string(handle), [&] {
            SlaveChannel* const channel =
                facade_.createSlaveChannel(Util::Handle<AxisIf>(axisHandle), Util::Handle<MultiAxisElement>(handle));
            channels_.push_back(facade_.getHandleOfMultiAxisElement(channel).getValue());
            slaveAxes.push_back(axisHandle);
        });
    }
    for (const std::uint32_t axisHandle : slaveAxes) {
        plcCall("power or reset slave axis " + std::to_string(axisHandle), [&] {
            AxisIf* const axis = facade_.getAxisByHandle(Util::Handle<AxisIf>(axisHandle));
            // An axis in an error stop is reset and not switched on; the two are separate
            // requests, and the settling below gives them time to take effect.
            if (axis->getCurrentStateEnum() == RefValueChain::Axis::PlcOpen::State::ErrorStop) {
                axis->startReset();
            } else if (!axis->getPowerStatus()) {
                axis->setPowerState(true);
            }
        });
    }
    settle();
    const bool huge = chance(50);
    // At the latest in the last cycle of the two waits below, so the huge value comes before the
    // halt.
    const std::uint32_t hugeFrom = 1 + below(2 * SettlingCycles);
    plcCall("startmultiaxisgroup " + std::to_string(handle) + (huge ? " writing 1e300" : ""), [&] {
        MultiAxisGroup* const group = groupByHandle(handle);
        // The code reads its settings in the cycle, under the same lock.
        for (GroupCode& code : groupCode_) {
            if (code.group == group) {
                code.hugeVelocityFrom = huge ? hugeFrom : 0;
                // Raised so that the group does not finish by itself while this function watches
                // it run. The value stays raised for later runs of the group.
                code.doneAfter = std::max<std::uint32_t>(code.doneAfter, 4 * SettlingCycles);
            }
        }
        facade_.startmultiaxisgroup(Util::Handle<MultiAxisElement>(handle));
    });
    settle();
    settle();
    // Now and then the group is left running: the invariants then judge it while it runs.
    if (chance(75)) {
        plcCall("haltmultiaxisgroup " + std::to_string(handle), [&] { groupByHandle(handle)->halt(); });
        settle();
    }
}

// Starts a group again right after its halt, when its slaves may still be braking. The slaves must
// neither be left behind on a failed job nor refuse the set-points of the new run. Either no cycle
// lies between halt and start, or 1 to 3 do.
void KernelFacadeDriver::haltAndStartGroupInOneCycle()
{
    if (groups_.empty()) {
        createGroup();
        return;
    }
    const std::uint32_t handle = groups_[below(static_cast<std::uint32_t>(groups_.size()))];
    // Mostly the group runs first, its slaves moving.
    if (chance(75)) {
        plcCall("startmultiaxisgroup " + std::to_string(handle),
                [&] { facade_.startmultiaxisgroup(Util::Handle<MultiAxisElement>(handle)); });
        settle();
    }
    // Beside a motion task the number of cycles between two calls cannot be chosen, so both go
    // into one call there.
    const int between = concurrent_ || chance(70) ? 0 : 1 + static_cast<int>(below(3));
    std::uint32_t refusedBefore = 0;
    const auto refusedSoFar = [&] {
        // Finds the code by the handle of its group and gives 0 when there is none. It is used
        // inside the calls, under their lock.
        for (const GroupCode& code : groupCode_) {
            if (code.group != nullptr &&
                facade_.getHandleOfMultiAxisElement(code.group).getValue() == handle) {
                return code.refusedSetPoints;
            }
        }
        return std::uint32_t{0};
    };
    bool started = false;
    if (between == 0) {
        // One PLC call: no motion cycle comes between, even beside a motion task.
        started = plcCall("haltmultiaxisgroup and startmultiaxisgroup " + std::to_string(handle), [&] {
            groupByHandle(handle)->halt();
            // Read after the halt and before the start, so refusals from the run before are not
            // blamed on the new one.
            refusedBefore = refusedSoFar();
            facade_.startmultiaxisgroup(Util::Handle<MultiAxisElement>(handle));
        });
    } else {
        plcCall("haltmultiaxisgroup " + std::to_string(handle), [&] { groupByHandle(handle)->halt(); });
        runCycles(between);
        started = plcCall("startmultiaxisgroup " + std::to_string(handle) + " " + std::to_string(between) +
                              " cycles after its halt",
                          [&] {
                              refusedBefore = refusedSoFar();
                              facade_.startmultiaxisgroup(Util::Handle<MultiAxisElement>(handle));
                          });
    }
    if (concurrent_) {
        settle();
        return;
    }
    // Judged after each single cycle, because a slave may fail for just a moment before something
    // else takes over its axis.
    for (int i = 0; i < SettlingCycles; ++i) {
        runCycles(1);
        if (!judgeGroupAfterHaltAndStart(handle, started, refusedBefore)) {
            return;
        }
    }
}

// Returns false after reporting a failure. A group that is gone by now is no finding. An error job
// is one whether or not the start was accepted; the other two checks apply only after an accepted
// start.
bool KernelFacadeDriver::judgeGroupAfterHaltAndStart(std::uint32_t handle, bool started, std::uint32_t refusedBefore)
{
    const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
    auto* const group =
        dynamic_cast<MultiAxisGroup*>(facade_.convertHandleToPointer(Util::Handle<MultiAxisElement>(handle)));
    if (group == nullptr) {
        return true;
    }
    for (SlaveChannel* const channel : group->getSlaveChannels()) {
        const MotionJobIf* const job = channel->getSlaveAxis()->getActiveJob();
        // Only the channel's own two jobs count, the one that follows the group and the one that
        // halts it. Another job in error on the same axis has nothing to do with the group.
        if (job != nullptr && job->getState() == RefValueChain::JobState::error &&
            (job == channel->getSlaveChannelJob() || job == channel->getHaltJob())) {
            failure("after the group " + std::to_string(handle) + " was halted and started again (start " +
                    (started ? "accepted" : "refused") + "), the slave axis of channel " +
                    std::to_string(facade_.getHandleOfMultiAxisElement(channel).getValue()) +
                    " stands on its job of type " + std::to_string(job->getMotionJobType()) + " in error " +
                    std::to_string(job->getMotionInterfaceErrorId()) + " in cycle " +
                    std::to_string(cycleNumber_.load()));
            return false;
        }
    }
    const RefValueChain::JobState::Type state = group->getState();
    // Idle would mean that the late end of the halt has wiped out the start that was already
    // accepted.
    if (started && state == RefValueChain::JobState::idle) {
        failure("the group " + std::to_string(handle) + " whose start after its halt was accepted is idle in cycle " +
                std::to_string(cycleNumber_.load()));
        return false;
    }
    if (started && (state == RefValueChain::JobState::scheduledToBeExecuted ||
                    state == RefValueChain::JobState::executing)) {
        for (const GroupCode& code : groupCode_) {
            // With 4 refusals before the start and 6 now, 2 are reported. A group that has ended
            // or stands in error is not judged by this.
            if (code.group == group && code.refusedSetPoints != refusedBefore) {
                failure("the group " + std::to_string(handle) + " runs after its halt and start, and its slaves " +
                        "refused " + std::to_string(code.refusedSetPoints - refusedBefore) + " set-points by cycle " +
                        std::to_string(cycleNumber_.load()));
                return false;
            }
        }
    }
    return true;
}

void KernelFacadeDriver::resetGroup()
{
    const std::uint32_t handle = pickGroupHandle();
    plcCall("resetMultiAxisGroup " + std::to_string(handle),
            [&] { facade_.resetMultiAxisGroup(groupByHandle(handle)); });
}

void KernelFacadeDriver::emergencyStopGroup()
{
    const std::uint32_t handle = pickGroupHandle();
    plcCall("emergencystopmultiaxisgroup " + std::to_string(handle), [&] {
        // Puts the slaves' axes into an error through their channels, without halting the group
        // first, so the group has to notice this by itself.
        groupByHandle(handle)->triggerExternalErrorOnAllSlaveChannels(
            Cds::MotionInterfaceResults::Type{114}, Cds::MotionInterfaceErrorSource::FbMultiAxisGroup);
    });
}

void KernelFacadeDriver::readMasterChannel()
{
    const std::uint32_t handle = pickChannelHandle();
    const bool shift = chance(20);
    const double value = saneValue(-100.0, 100.0);
    plcCall("master channel " + std::to_string(handle) + (shift ? " setPosition" : " read"), [&] {
        auto* const channel =
            dynamic_cast<MasterChannel*>(facade_.convertHandleToPointer(Util::Handle<MultiAxisElement>(handle)));
        // The validity is asked for first, as the binding does. Without a valid value there is
        // nothing to shift or to check.
        if (!facade_.isMovementValueOfMasterChannelValid(channel)) {
            return;
        }
        if (shift) {
            channel->setPosition(chance(50), value);
        }
        // Checked after a shift too, so a setting of the position that spoils the values is found
        // at once.
        if (!isFinite(channel->getMovementValues())) {
            failure("master channel " + std::to_string(handle) + " has values that are no finite numbers");
        }
    });
}

void KernelFacadeDriver::writeSlaveChannel()
{
    const std::uint32_t handle = pickChannelHandle();
    const double step = saneValue(-0.01, 0.01);
    // Now and then one of the values is no finite number: never taken.
    const bool noNumber = chance(10);
    const std::uint32_t which = below(3);
    const double hostile = std::array<double, 3>{std::numeric_limits<double>::quiet_NaN(),
                                                 std::numeric_limits<double>::infinity(),
                                                 -std::numeric_limits<double>::infinity()}[below(3)];
    plcCall("slave channel set-points " + std::to_string(handle) + (noNumber ? " no number" : ""), [&] {
        auto* const channel =
            dynamic_cast<SlaveChannel*>(facade_.convertHandleToPointer(Util::Handle<MultiAxisElement>(handle)));
        // Starts from the channel's current values and moves them by at most 0.01, so a refusal is
        // not caused by the size of the step.
        RefValueChain::Physics::MovementValues values = facade_.getMovementValuesOfSlaveChannel(channel);
        values.position += step;
        if (noNumber) {
            (which == 0 ? values.position : which == 1 ? values.velocity : values.acceleration) = hostile;
        }
        const Cds::MotionInterfaceResults::Type result = facade_.setMovementValuesOfSlaveChannel(channel, values);
        // The result comes back as a value and not as an exception, so it has to be counted here
        // and not by plcCall.
        ++resultCounts_[static_cast<int>(result)];
        if (noNumber && result == Cds::MotionInterfaceResults::NoError) {
            failure("slave channel " + std::to_string(handle) + " took a set-point that is no finite number");
        }
    });
}

void KernelFacadeDriver::deleteGroup()
{
    const std::uint32_t handle = pickGroupHandle();
    if (plcCall("deleteMultiAxisGroup " + std::to_string(handle),
                [&] { facade_.deleteMultiAxisGroup(groupByHandle(handle)); })) {
        // The channels of the group are not taken off their list. Their handles are picked again
        // and have to be refused.
        forgetGroup(handle);
    }
}

void KernelFacadeDriver::coldReset()
{
    // The device layer's part: the first encoder stands for one fed by PLC code, which falls
    // silent (until it is replaced: here for long), the second for one fed by a bus device,
    // which forgets its partner until the PLC configures it again (here: some cycles on).
    {
        const std::lock_guard lock(devicesLock_);
        // In cycles of 1 ms the first encoder is silent for 0.4 s and the second for 0.03 s. The
        // counts run down in updateOrAnnounceDeletionOfDevices.
        const int silentFor[] = {400, 30};
        for (std::size_t i = 0; i < encoderDevices_.size(); ++i) {
            EncoderDevice& device = encoderDevices_[i];
            // A marked encoder is left alone, as it is about to be replaced by one with a count of
            // its own.
            if (!device.marked) {
                device.device->deliver(false);
                device.deliversIn = silentFor[i % std::size(silentFor)];
            }
        }
    }
    // The encoders fall silent before the kernel hears of the reset, so the first cycle after it
    // already finds them without a position. The lock on the devices has been released by then, as
    // the kernel's reaction may reach devices itself.
    plcCall("reactOnPlcResetCold", [&] { facade_.reactOnPlcResetCold(); });
}

} // namespace KernelDriver
