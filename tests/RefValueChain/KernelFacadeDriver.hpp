#pragma once

// The PLC's worst day: a randomized driver of the motion kernel facade.
//
// It makes the calls that the PLC's function wrappers make: objects are named by the
// handles the PLC holds (live ones, stale ones of deleted objects, handles of another
// kind and invented ones), parameter records are built with the checks the wrappers
// build them with (sane and hostile values), and whatever a call throws is taken as the
// result code the wrapper would return. Between the calls the motion task runs a random
// number of cycles. After every step the driver checks what must hold whatever the PLC
// does (checkInvariants).
//
// Every PLC call is one row of the action table (actions()), every job kind one row of
// the job-kind table (jobKinds()): a new kind of job, group, device or bus phase that a
// PLC program can use is a new row there.
//
// Threads: plcStep() touches only the PLC's side of the driver (its handles and records)
// and the kernel through its facade, each call under the facade's PlcCall lock as a
// wrapper holds it; runCycles() touches only the motion task's side (with the answers of
// the custom jobs' PLC code, which run under the same lock). So the two can run on two
// threads (runConcurrently); checkInvariants() needs both sides at rest.

#include "Cds/CdsEventManagerIf.hpp"
#include "DeviceAPI/DeviceUseGuard.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/Exceptions.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeBus.hpp"
#include "fakes/FakeDeviceFactory.hpp"
#include "fakes/ScriptedDrive.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

struct tagST_CustomJobEventParameters;
struct tagST_MultiAxisGroupEventParameters;

namespace RefValueChain {
class AxisIf;
class MultiAxisGroup;
class MotionAlgorithmParameters;
class MotionJobIf;
} // namespace RefValueChain

namespace KernelDriver {

// How much the driver does: seeds firstSeed .. firstSeed + seeds - 1, each with its own
// kernel and the given number of steps. The environment overrides the defaults:
// ZV_KERNEL_DRIVER_SEEDS, ZV_KERNEL_DRIVER_STEPS, ZV_KERNEL_DRIVER_FIRST_SEED.
struct DriverSettings {
    std::uint32_t firstSeed = 1;
    std::uint32_t seeds = 1;
    std::uint32_t steps = 100;

    static DriverSettings fromEnvironment(DriverSettings defaults);
};

// What the PLC code behind one custom job answers.
struct CustomJobCode {
    bool hostile = false;
    std::uint32_t calls = 0;
};

// What the PLC code behind one multi-axis group does: every calculation it moves each
// slave of the group on from where the axis is, at the group's first master's velocity
// (bounded) or 10 units/s, and after doneAfter calculations it reports the group done.
struct GroupCode {
    void* eventHandle = nullptr;
    RefValueChain::MultiAxisGroup* group = nullptr;
    std::uint32_t calls = 0;
    std::uint32_t doneAfter = 0;
    // The call (counted from 1) in which the code writes a set-point that is no finite
    // number, and which of the nine such values (position, velocity or acceleration
    // as NaN, infinity or minus infinity) it writes.
    std::uint32_t noNumberAt = 0;
    std::uint32_t noNumberKind = 0;
    // From this call on (0 never) the code writes a velocity no halt can plan from (a
    // finite number, so taken): a halt of the group then fails on its slaves.
    std::uint32_t hugeVelocityFrom = 0;
    // Set-points a slave channel of the group refused while its axis was not in its error
    // stop (the value that is no number aside).
    std::uint32_t refusedSetPoints = 0;
};

// The runtime's events as the kernel's custom jobs use them: a post runs the PLC code
// behind the event at once. Plain code, no mock: a post comes from the motion cycle, which
// must not touch the heap.
class PlcEvents : public Cds::CdsEventManagerIf {
public:
    using Callback = std::function<void(void* userData, void* parameters)>;

    explicit PlcEvents(Callback callback) : callback_(std::move(callback)) {}

    void IEventClose(void* /*event*/) override {}
    void* IEventCreate(unsigned int /*eventId*/, unsigned int /*componentId*/) override
    {
        lastCreated_ = reinterpret_cast<void*>(nextHandle_++);
        return lastCreated_;
    }
    void IEventDelete(void* /*event*/) override {}
    void IEventPost(void* event, unsigned int /*eventId*/, unsigned int /*componentId*/, unsigned short /*parameterId*/,
                    void* parameters) override
    {
        callback_(event, parameters);
    }

    // The handle of the last event created (a multi-axis group's own event).
    void* lastCreated() const { return lastCreated_; }

private:
    Callback callback_;
    std::uintptr_t nextHandle_ = 0x1000;
    void* lastCreated_ = nullptr;
};

class KernelFacadeDriver {
public:
    // Cycles that the axes need to reach a state after a PLC call: power on, reset, a sweep.
    static constexpr int SettlingCycles = 8;

    // One PLC call (or one thing outside the PLC, like the bus) with its relative weight.
    struct Action {
        const char* name;
        unsigned int weight;
        void (KernelFacadeDriver::*run)();
    };
    // One kind of job with the record the wrapper builds for it; null record builder: the
    // kind is refused by the kernel whatever the record.
    struct JobKind {
        RefValueChain::MotionJobType::Type type;
        const RefValueChain::MotionAlgorithmParameters* (KernelFacadeDriver::*record)(bool hostile);
    };

    static const std::vector<Action>& actions();
    static const std::vector<JobKind>& jobKinds();

    explicit KernelFacadeDriver(std::uint32_t seed);
    ~KernelFacadeDriver();
    KernelFacadeDriver(const KernelFacadeDriver&) = delete;
    KernelFacadeDriver& operator=(const KernelFacadeDriver&) = delete;

    // Steps of one random PLC call each, then some cycles, then the invariants; at the end
    // the PLC program ends and the pool must drain. Stops at the first failure.
    void run(std::uint32_t steps);
    // The same steps on this thread as a PLC task, while a second thread runs cycles as the
    // motion task does, without a pause; the invariants are checked at the end.
    void runConcurrently(std::uint32_t steps);
    // One group with two moving slaves and a master: two PLC tasks start, halt and reset it
    // and remake its slave channels through the externals, each with the given number of
    // calls, while the motion task runs its cycles (KernelFacadeDriverSecondTask.cpp).
    void runGroupFromTwoPlcTasks(std::uint32_t callsPerTask);

    // One random PLC call, chosen by weight.
    void plcStep();
    // The motion task: count cycles, each the cyclic calculation and the sweep. No cycle
    // may throw, and none may touch the heap.
    void runCycles(int count);
    // Set-points finite, an axis in ErrorStop can be reset (probed now and then).
    void checkInvariants();
    // A PLC that starts a move on an axis the moment it shows Standstill after a reset: a
    // refusal must carry a code of its own.
    // The velocity of the move it started, 0 when none.
    double startMoveAtOnce(std::uint32_t axisHandle);
    // The PLC program ends: it marks every job it has, switches every axis off or deletes
    // it, and after some cycles no job is left in the pool.
    void endProgramAndCheckPool();

    // Result codes the wrappers would have returned, by code.
    const std::map<int, std::uint32_t>& resultCounts() const { return resultCounts_; }
    // Calls made per action.
    const std::map<std::string, std::uint32_t>& actionCounts() const { return actionCounts_; }
    // Groups seen in their error state (6), and groups seen running again after it, where
    // the invariant that a running group shows no error has the old error to catch.
    std::uint32_t groupsSeenInError() const { return groupsSeenInError_; }
    std::uint32_t groupsSeenRunningAfterAnError() const { return groupsSeenRunningAfterAnError_; }
    // Gear-ins judged in the cycle their master started from rest, by whether the master was
    // created before the slave.
    std::uint32_t gearInsFromRestJudged(bool masterCreatedFirst) const
    {
        return gearInsFromRestJudged_[masterCreatedFirst ? 0 : 1];
    }

private:
    // --- the PLC calls of the action table ---
    void createAxis();
    void deleteAxis();
    void switchPower();
    void resetAxis();
    void setErrorStopRamp();
    void setMovementRange();
    void setPosition();
    void holdStopCommand();
    void triggerExternalError();
    void createJob();
    void startJob();
    void startSuperimposedJob();
    // A job the axis refuses in its preparation, started aborting on whatever the axis runs,
    // with a superimposed move running or not.
    void startJobRefusedInItsPreparation();
    // Two coordinate axes that stand: a move of finite jerk on one and, in the same step, a
    // gear-in behind it on the other (created before or after it). Judged on one thread: where
    // both were at rest, the slave is synchronous in the first cycle and moves by the ratio
    // times its master's step.
    void gearInAsTheMasterStarts();
    // Creates a job of the record as createJob does; its handle, or 0.
    std::uint32_t createJobOf(RefValueChain::MotionJobType::Type type,
                              const RefValueChain::MotionAlgorithmParameters* record);
    void startPhasingJob();
    void markJob();
    void queryJob();
    void reportHomingSignal();
    void queryAxis();
    void createMonitor();
    void connectMonitor();
    void useMonitor();
    void deleteMonitor();
    void evaluateCam();
    void switchBus();
    void requestBusPhase();
    // Connects a device by handle (an encoder or a drive, live, deleted or of another kind)
    // to an axis of any kind, or disconnects the axis's device.
    void connectDevice();
    // An encoder's data source reports an error or lost communication, its scaling changes,
    // or it is moved by hand.
    void disturbEncoder();
    // The PLC deletes an encoder or a drive device; the motion task deletes it in a later
    // cycle.
    void deleteEncoderDevice();
    void deleteDriveDevice();
    // Marks the device of that handle for deletion, as the PLC does; true when it was.
    bool markDevice(std::uint32_t handle);
    // markedToo: also of a device marked for deletion (not yet deleted); 0 for the stand-by
    // device of an axis.
    std::uint32_t handleOfDevice(const DeviceAPI::AxisSpecificDeviceIf* device, bool markedToo = false);
    // The handle of the device the axis uses, looked up as a PLC call; 0 for none.
    std::uint32_t handleOfDeviceOf(RefValueChain::AxisIf& axis, std::uint32_t axisHandle);
    // The device of that handle connected to the axis, as the binding does it.
    void connectByHandle(RefValueChain::AxisIf& axis, std::uint32_t axisHandle, std::uint32_t device);
    template <typename Devices>
    std::uint32_t freeDeviceOf(Devices& devices);
    RefValueChain::AxisIf* axisOnADevice(RefValueChain::Axes::Type kind, std::uint32_t freeDevice,
                          const std::function<void(RefValueChain::AxisIf&)>& setUp);
    // A coordinate axis moving on a drive (one is set up when there is none) loses its drive:
    // the device layer deletes it some cycles later; now and then the PLC switches the axis
    // off, resets it and connects another drive by handle. Mostly the PLC sets the axis's
    // position just before (setPositionAtOnce); otherwise it has switched the axis off and
    // started an emergency stop on it that waits in its chain, and powers the axis again once
    // the drive is gone, on the stand-by drive or the other one (emergencyStopWhileOff).
    void deleteDriveUnderMovingAxis();
    // The axis switched off and an error stop started on it, which waits in the axis's chain
    // until it is powered; the job's handle, 0 when it was refused.
    std::uint32_t emergencyStopWhileOff(RefValueChain::AxisIf& axis, std::uint32_t axisHandle);
    // The axis powered again: the stop that waited in its chain runs on the drive the axis has
    // now, and holds the axis in its error stop once the axis is powered.
    void powerAgainUnderWaitingStop(RefValueChain::AxisIf& axis, std::uint32_t axisHandle, std::uint32_t stop);
    // A feedback axis reading an encoder (one is set up when there is none) loses it, and the
    // PLC connects another encoder by handle, at once or some cycles later; a new encoder
    // may not deliver a position of its own for some cycles. Mostly the PLC sets the axis's
    // position at once after a connection (setPositionAtOnce), often before the encoder's
    // first position.
    void swapEncoderByHandle();
    void setPositionAtOnce(RefValueChain::AxisIf& axis);
    // A free encoder that has no position yet; 0 for none.
    std::uint32_t initialisingEncoder();
    void connectLogicalEncoder();
    // Deletes the master of a logical encoder that has one.
    void deleteMasterOfLogicalEncoder();
    void stopApplication();
    void endProgram();
    void createGroup();
    void createSlaveChannel();
    void createMasterChannel();
    void startGroup();
    void haltGroup();
    // A PLC program that uses a group as it is meant to: a group of the program's with a
    // slave channel on a powered axis, started, its code moving the slave for some cycles
    // (in half the runs writing, from one of them on, a velocity no halt can plan from), then
    // mostly halted. A halt that fails on a slave shows the group in its error state (6)
    // until it is started again, when it must show no error while it runs.
    void runGroupAndHaltIt();
    // The PLC halts a group (mostly a running one) and starts it again in the same PLC
    // cycle, now and then with a cycle or a few between. In the cycles after, no slave of the
    // group stands on its slave-channel or halt job in error, a group whose start was
    // accepted runs (or ended as groups end) and no slave of it refuses a set-point.
    void haltAndStartGroupInOneCycle();
    // Whether the group's slaves keep to that in the cycle just run.
    bool judgeGroupAfterHaltAndStart(std::uint32_t handle, bool started, std::uint32_t refusedBefore);
    void resetGroup();
    void emergencyStopGroup();
    void readMasterChannel();
    void writeSlaveChannel();
    void deleteGroup();
    void coldReset();

    // --- the same PLC calls through the motion kernel component's externals ---
    struct Externals;
    static constexpr std::size_t MaximumAxesThroughExternals = 5;
    void startExternals();
    void stopExternals();
    // what starts with the external's name.
    void externalResult(const std::string& what, std::int32_t result);
    // A code the external gave the PLC: one the reference of the externals lists for the
    // external's component. (Not the error ids it reads: the PLC may raise an axis error of
    // any code, which the axis's jobs and groups then carry.)
    void expectListed(const std::string& external, std::int64_t code);
    void externalCreateAxis();
    void externalAxisCall();
    void externalWithEmptyRecord();
    // Each job, callback event and custom job, group and channel, homing job and feeder,
    // cam job and cam evaluation external with its own records: valid ones from the live
    // handles, hostile ones beside them.
    void externalJob();
    void externalCallbackEventOrCustomJob();
    void externalGroup();
    void externalChannel();
    void externalHoming();
    void externalCam();
    void externalCamEvaluation();
    void externalAxisSettingOrDiagnostic();
    void externalMonitor();
    // Any external as it answers while the module is not loaded; the interpolated cam
    // externals with a point count beyond the kernel's maximum over a short table.
    void externalOutsideTheModulesLife();
    void externalCountBeyondMaximum();
    static bool isSingleTaskOnly(const Action& action);

    // What a refused external must have left as it was: the jobs, the multi-axis elements
    // and the axes' states (checked only while no motion task runs beside the PLC).
    struct Snapshot;
    Snapshot snapshot();
    // Checks an external's answer: a result was written; one that must be refused is
    // (expected SomeRefusal) or answers its own code (expected >= 0); a refusal changed
    // nothing. True for result 0.
    static constexpr std::int64_t AnyResult = -1;
    static constexpr std::int64_t SomeRefusal = -2;
    bool externalOutcome(const std::string& what, std::uint32_t result, std::int64_t expected, const Snapshot& before);
    bool axisIsLive(std::uint32_t handle);
    // The type of the job of that handle; -1 for none.
    std::int32_t jobTypeOf(std::uint32_t handle);
    // 0 no element, 1 group, 2 master channel, 3 slave channel, 4 another element.
    int elementKindOf(std::uint32_t handle);
    bool calculationSlotIsFree();
    template <typename Record>
    void createJobThrough(const char* name, std::uint32_t hash, Record& record, bool nullOutput,
                          std::int64_t expected, const std::string& text);

    // The debug and API test components' externals (KernelFacadeDriverDebugExternals.cpp).
    void externalDebugCall();

    // --- records as the wrappers build them ---
    const RefValueChain::MotionAlgorithmParameters* velocityRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* stopRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* velocityRecordTo(double velocity, bool hostile);
    const RefValueChain::MotionAlgorithmParameters* positioningRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* holdRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* gearRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* customRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* torqueRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* mismatchedRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* camRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* controllerHomingRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* driveHomingRecord(bool hostile);
    const RefValueChain::MotionAlgorithmParameters* torqueHomingRecord(bool hostile);

    // Runs one PLC call as its wrapper does: a module exception becomes a result code;
    // anything else thrown is a failure. True when the call returned.
    template <typename Call>
    bool plcCall(const std::string& what, Call call);

    // Handles as the PLC holds them: mostly live ones, sometimes stale, foreign or invented.
    std::uint32_t pickAxisHandle();
    std::uint32_t pickJobHandle();
    std::uint32_t pickMonitorHandle();
    // Mostly encoders', now and then drives' (or the reverse); live, deleted or of axes.
    std::uint32_t pickEncoderHandle();
    std::uint32_t pickDriveHandle();
    template <typename Own, typename Other>
    std::uint32_t pickDeviceHandleOf(const Own& own, const Other& other);
    // Calls visit on each encoder, then each drive (with devicesLock_ held), until it returns
    // true; whether it did.
    template <typename Visit>
    bool anyDevice(Visit visit);
    // As the device layer's lookup by handle: the encoder or drive of a live handle, claimed
    // for the call; a handle of a device marked or deleted, or one never given, is refused
    // with "Invalid Handle" (-1).
    DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> deviceByHandle(std::uint32_t handle);
    // The motion task's walk over the devices before the calculation, in two parts as the
    // device layer's: a marked device that no PLC call holds hears that it goes (and tells
    // its axis) in the cycle, and the others update (the drives take their set-points, a new
    // or silent encoder comes to deliver, now and then one falls silent for some cycles);
    // after the cycle a deleted one is destroyed and a new one, under a new handle, takes its
    // place.
    void updateOrAnnounceDeletionOfDevices();
    void replaceDeletedDevices();
    std::uint32_t pickGroupHandle();
    std::uint32_t pickChannelHandle();
    // As the binding converts the PLC's handle; another element refuses with 100.
    RefValueChain::MultiAxisGroup* groupByHandle(std::uint32_t handle);
    void answerGroup(GroupCode& code, tagST_MultiAxisGroupEventParameters& record);
    void forgetGroup(std::uint32_t handle);
    std::uint32_t pickHandle(const std::vector<std::uint32_t>& live, const std::vector<std::uint32_t>& stale,
                             const std::vector<std::uint32_t>& foreign);
    RefValueChain::AxisIf* liveAxisOrNull();
    double saneValue(double low, double high);
    double hostileValue();
    static double hostileValueFrom(std::mt19937& random);
    static std::uint32_t belowFrom(std::mt19937& random, std::uint32_t bound);
    // Lets the axes settle: some cycles, run here or (concurrently) awaited.
    void settle();
    double valueFor(bool hostile, double low, double high);
    bool chance(unsigned int percent);
    std::uint32_t below(std::uint32_t bound);
    void forgetJobsSweptByTheKernel();
    void answerCustomJob(void* userData, tagST_CustomJobEventParameters& record);
    void failure(const std::string& what);
    // A failure of the motion task: reported at once, or (concurrently) by the PLC task
    // when the motion task has stopped.
    void cycleFailure(const std::string& what);
    void remember(const std::string& call);
    std::string describeJobsLeft();
    void* recordMemory();

    std::uint32_t seed_;
    std::mt19937 random_;
    std::uint32_t step_ = 0;
    const char* currentAction_ = "";

    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    PlcEvents events_;
    Util::IdDistributor ids_{os_, 1, 1000};
    Fakes::FakeBus bus_;
    Fakes::FakeBus localBus_;
    // The encoders of the device layer that feedback axes follow, each a device the PLC
    // knows by its handle; the hardware turns them in every cycle. The PLC marks one for
    // deletion, the motion task deletes it (its axis hears of it first) once no PLC call
    // holds it, and a new one takes its place. "devicesLock_" is the device layer's lock:
    // the motion task holds it while it deletes, a PLC call while it looks a handle up or
    // marks a device. The encoders outlive the kernel.
    template <typename Scripted>
    struct PlcDevice {
        std::unique_ptr<Scripted> device = std::make_unique<Scripted>();
        // Claimed by a PLC call that looks the device up, as the device layer claims a device.
        Fakes::FakeEncoderDevice claim;
        std::uint32_t handle = 0;
        bool marked = false;
        bool announced = false;
        // An encoder that does not deliver a position of its own yet: in that many cycles.
        int deliversIn = 0;
    };
    using EncoderDevice = PlcDevice<Fakes::ScriptedEncoder>;
    using DriveDevice = PlcDevice<Fakes::ScriptedDrive>;
    std::array<EncoderDevice, 2> encoderDevices_;
    // The drives coordinate axes run on; the drives outlive the kernel too.
    std::array<DriveDevice, 2> driveDevices_;
    std::mutex devicesLock_;
    // What the motion task's side of the device layer draws (a new device's start): the PLC
    // task's draws are random_'s.
    std::mt19937 deviceRandom_;
    // Where a drive stands when it comes, in user units.
    static double drivePositionFrom(std::mt19937& random);
    std::uint32_t nextDeviceHandle_ = 100;
    std::vector<std::uint32_t> deletedDeviceHandles_;
    // The drives whose deletion was announced in this cycle (motion task side; room taken
    // before, as the cycle must not touch the heap).
    std::array<const DeviceAPI::AxisSpecificDeviceIf*, 2> drivesGoneThisCycle_{};
    // Set by the PLC when it moves an encoder to a position of its own choosing: the next
    // cycle's step of an axis on it is no speed.
    std::atomic<bool> encoderJumped_{false};
    // The judgement of every cycle of a run on one thread (the bus leaving operation and
    // coming back, error stops and resets included): a logical encoder without a master
    // reports no movement; a feedback axis whose encoder did not jump does not step beyond
    // its speed, unless it takes its encoder's position as a position setting (no step
    // reported, standing where the encoder does); a coordinate axis whose drive the device
    // layer deleted in the cycle keeps to its speed and reports no step beyond it; a geared
    // axis whose master reported no step beyond the master's speed keeps to its own.
    // What it keeps of each axis between two cycles.
    struct AxisSample {
        double position = 0.0;
        double velocity = 0.0;
        double acceleration = 0.0;
        // The step it reports to what follows it.
        double difference = 0.0;
        int kind = -1;
        double period = 0.0;
        bool superimposed = false;
        // A feedback axis's: where its encoder stands, whether it delivers a position (and
        // has no error), how far the axis has shifted it so far, and the encoder's handle.
        double encoderPosition = 0.0;
        bool encoderDelivers = true;
        double encoderShifted = 0.0;
        std::uint32_t encoderHandle = 0;
        int state = -1;
        bool communicating = true;
        // A coordinate axis's drive.
        const DeviceAPI::AxisSpecificDeviceIf* drive = nullptr;
        // A logical encoder's.
        bool withoutMaster = false;
        // A gear job's master, else null.
        RefValueChain::AxisIf* gearMaster = nullptr;
    };
    // A position the PLC set on a feedback axis whose encoder had none: the position the axis
    // must take when the encoder delivers its next (an absolute setting's with the distances
    // set after it, or the encoder's own plus the distances), by axis handle. Kept while the
    // axis uses that encoder; judged on one thread only.
    struct SettingForNextPosition {
        std::uint32_t encoderHandle = 0;
        bool absolute = false;
        double position = 0.0;
        double distance = 0.0;
        // How far the encoder had been shifted (by the axis) before the first of the settings:
        // what it delivers is judged without what was shifted since.
        double shiftedBefore = 0.0;
        // An absolute setting is made as the shift from where the axis stood to the position
        // set: the rounding of the positions each setting was computed from.
        double shiftRounding = 0.0;
    };
    std::map<std::uint32_t, SettingForNextPosition> settingsForNextPosition_;
    // What the driver sees of an axis before it sets its position: whether a setting waits
    // for the encoder's next position, and how far the encoder has been shifted so far.
    struct BeforeSetting {
        bool waits = false;
        double shifted = 0.0;
        // Where the axis stood (one thread only).
        double standing = 0.0;
    };
    BeforeSetting beforeSetting(std::uint32_t axisHandle, RefValueChain::AxisIf& axis);
    // A position setting the PLC made (directly or through the external) and the kernel took:
    // recorded when it waits for a position of the axis's encoder.
    void noteSetting(std::uint32_t axisHandle, const BeforeSetting& before, bool relative, double value);
    // Whether a setting on that axis now waits for its encoder's next position.
    bool settingWaitsForPosition(std::uint32_t axisHandle, RefValueChain::AxisIf& axis);
    // In the cycle in which a feedback axis takes its encoder's position again, the setting
    // waiting for it is what it reads; false after a failure.
    bool judgeSettingsForNextPosition(const std::map<RefValueChain::AxisIf*, AxisSample>& before,
                                      const std::map<RefValueChain::AxisIf*, AxisSample>& after);
    std::map<RefValueChain::AxisIf*, AxisSample> sampleAxes();
    void judgeCycle(const std::map<RefValueChain::AxisIf*, AxisSample>& before,
                    const std::map<RefValueChain::AxisIf*, AxisSample>& after);
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> facadeIf_;
    RefValueChain::RefValueChainFacade& facade_;
    // The externals' table and the module behind it (startExternals, stopExternals); gone
    // before the kernel.
    Externals* externals_ = nullptr;

    // PLC side.
    std::vector<std::uint32_t> axes_;
    std::vector<std::uint32_t> deletedAxes_;
    std::vector<std::uint32_t> jobs_;
    std::vector<std::uint32_t> goneJobs_;
    std::vector<std::uint32_t> monitors_;
    std::vector<std::uint32_t> deletedMonitors_;
    std::vector<std::uint32_t> groups_;
    std::vector<std::uint32_t> deletedGroups_;
    // Channel handles; those of reset or deleted groups are stale.
    std::vector<std::uint32_t> channels_;
    std::deque<GroupCode> groupCode_;
    std::deque<CustomJobCode> customJobCode_;
    // Records outlive every job built from them; the driver destroys them last.
    struct alignas(16) RecordMemory {
        unsigned char bytes[512];
    };
    std::deque<RecordMemory> recordMemory_;
    std::vector<RefValueChain::MotionAlgorithmParameters*> records_;
    // The cam tables the records point into, read by the cam jobs for their whole life.
    std::deque<std::array<RefValueChain::CamPoint, 33>> camPoints_;
    std::deque<std::vector<double>> camSlavePositions_;
    std::deque<std::vector<RefValueChain::InterpolationPointXY>> camTablesXY_;
    std::deque<std::vector<RefValueChain::InterpolationPointXYVA>> camTablesXYVA_;
    // The point tables the PLC hands the interpolated cam externals, kept as long as the
    // jobs read them (entries of one, two or four LREALs).
    std::deque<std::vector<double>> plcCamTables_;
    // Callback events the PLC created through the externals (their runtime handles), the
    // closed ones, and the PLC code behind each event's custom jobs. A custom job posts on
    // its event's handle; the code is found by it.
    std::vector<std::uint32_t> callbackEvents_;
    std::vector<std::uint32_t> closedCallbackEvents_;
    std::map<const void*, CustomJobCode*> eventCode_;
    std::map<int, std::uint32_t> resultCounts_;
    // The PLC calls of this seed with their results, for the report of a failure.
    std::vector<std::string> history_;
    // Handles whose whole history a failure reports.
    std::vector<std::uint32_t> focus_;
    std::map<std::string, std::uint32_t> actionCounts_;
    // Handles of the groups last seen in their error state, and the tallies above.
    std::vector<std::uint32_t> groupsLastInError_;
    std::uint32_t groupsSeenInError_ = 0;
    std::uint32_t groupsSeenRunningAfterAnError_ = 0;
    std::array<std::uint32_t, 2> gearInsFromRestJudged_{};

    // Set before the motion task's thread starts and after it ends.
    bool concurrent_ = false;

    // --- a second PLC task beside the first (KernelFacadeDriverSecondTask.cpp) ---
    // Calls the group and channel externals at random on the handles the first task
    // published, until stopped; remakeChannels: it also resets groups and makes slave
    // channels for the published axes (only where no first task keeps a model of the
    // channels: a reset takes them away under its feet).
    void secondPlcTask(std::atomic<bool>& stop, std::uint32_t seed, bool remakeChannels);
    void groupOrChannelExternal(std::mt19937& random, bool remakeChannels);
    // The first task's live handles, for the second one.
    void publishHandles();
    // Reported by the first task once the second one has stopped.
    void secondTaskFailure(const std::string& what);
    void reportSecondTask();
    // A concurrent run's motion task: a cycle after another until stop is set or a cycle
    // failed.
    std::thread startConcurrentRun(std::atomic<bool>& stop);
    // After the tasks of a concurrent run have joined: reports them; false when the run
    // failed (the motion task's failure is recorded here).
    bool endConcurrentRun();
    std::mutex publishedLock_;
    std::vector<std::uint32_t> publishedAxes_;
    std::vector<std::uint32_t> publishedGroups_;
    std::vector<std::uint32_t> publishedChannels_;
    std::mutex secondTaskLock_;
    std::string secondTaskFailureText_;
    std::atomic<bool> secondTaskFailed_{false};
    std::atomic<std::uint64_t> secondTaskCalls_{0};
    // Starts of a group through the externals that returned 0, by either task.
    std::atomic<std::uint64_t> groupStarts_{0};

    // Motion task side. The cycle number is read by the PLC side for its history. A long
    // run takes the 32-bit counter through its wrap: every seed meets it within its first
    // 1500 cycles.
    std::atomic<std::uint32_t> cycleNumber_{0};
    std::atomic<bool> cycleFailed_{false};
    // Written once by the motion task before it stops; read after it has been joined.
    std::string cycleFailureText_;
    // What the custom jobs' PLC code draws: it runs in the cycle or in a PLC call, both
    // under the facade's interaction lock.
    std::mt19937 customJobRandom_;
    // What the PLC draws for the settings it makes at once after connecting an encoder.
    std::mt19937 settingRandom_;
};

// Defined here: the driver's second PLC task, in a file of its own, calls it too.
template <typename Call>
bool KernelFacadeDriver::plcCall(const std::string& what, Call call)
{
    try {
        // As a wrapper does: the handle is turned into an object and used under the lock.
        const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
        call();
        ++resultCounts_[0];
        remember(what + " -> 0");
        return true;
    } catch (const Util::Exception& e) {
        ++resultCounts_[e.getErrorNumber()];
        remember(what + " -> " + std::to_string(e.getErrorNumber()) + " " + e.what());
    } catch (const std::exception& e) {
        failure(what + " threw an exception outside the module's families: " + e.what());
    } catch (...) {
        failure(what + " threw something that is no exception");
    }
    return false;
}

} // namespace KernelDriver
