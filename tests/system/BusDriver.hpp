#pragma once

// The PLC's worst day on the bus side: a randomized driver of the whole module on the
// simulated ring (drives and an I/O station; on every third seed an I/O station with safe
// modules and a safety logic controller).
//
// It makes the calls that the PLC's function wrappers make of the device facade and of
// the Sercos master facade, and the shell's Sercos commands with malformed arguments;
// devices are named by the handles the PLC holds (live ones, ones of deleted devices,
// invented ones); values are sane or hostile (NaN, infinities, huge, negative, denormal);
// whatever a call throws is taken as the result code its wrapper would return. Now and
// then it brings the bus up to CP4 and checks the outcome against what the devices'
// configuration lets it expect, and at CP4 it injects ring faults (lost telegrams, a
// silent slave, a drive error, a line break): the master must go to its error phase and
// come back to CP4 with the same devices on the same slaves.
//
// After every step it checks what must hold whatever the PLC does (checkInvariants): only
// the module's exceptions, and no device-layer or Sercos range exception with code 0; no
// handle of a deleted device resolves; the device count is the driver's own; no
// allocation in the motion task's cycle at CP4 (counted on the motion task).
//
// Every PLC call is a row of the action table (actions()): a call that a PLC program can
// make is a new row there.
//
// Threads: the module runs its motion task and its phase state machine task as on the
// target; plcStep() is one PLC task. runWithReaderTask() adds a second PLC task that reads
// what the motion task writes (states, words, addresses) while the first one works: run
// under ThreadSanitizer it shows every such value that is not atomic or guarded.

#include "DeviceAPI/AddressIdentification.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/WorkingMode.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/SercosEvents.hpp"
#include "Util/EventDispatcher.hpp"
#include "Util/EventIdentifier.hpp"
#include "common/AllocationCounter.hpp"
#include "system/BusDriverLateTickWatch.hpp"
#include "system/DriveHaltJudgement.hpp"
#include "system/PlcResults.hpp"
#include "system/SercosRingSystem.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Cds {
class DeviceApiFunctionWrapper;
class SercosHardMasterFunctionWrapper;
class ZavudeVivuruFunctionWrapper;
}

namespace Sercos {
class SercosEventManager;
}

namespace SystemTest {

namespace ChannelFaults {
class WriteLog;
struct WriteAnswer;
} // namespace ChannelFaults

// How much the driver does: seeds firstSeed .. firstSeed + seeds - 1, each with its own
// module and ring and the given number of steps. The environment overrides the defaults:
// ZV_BUS_DRIVER_SEEDS, ZV_BUS_DRIVER_STEPS, ZV_BUS_DRIVER_FIRST_SEED.
struct BusDriverSettings {
    std::uint32_t firstSeed = 1;
    std::uint32_t seeds = 1;
    std::uint32_t steps = 60;

    static BusDriverSettings fromEnvironment(BusDriverSettings defaults);
};

// Counts, on the motion task, the allocations from the end of one cycle to the end of the
// next while the bus is in operation (CP4, and asked to stay) at both ends.
class CycleAllocationWatch : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    explicit CycleAllocationWatch(Sercos::Master::SercosMasterFacadeIf*& master) : master_(master) {}

    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& event,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& dispatcher) override;

    // Allocations seen in such cycles so far, and the cycles counted.
    std::size_t allocations() const { return allocations_.load(); }
    std::uint64_t cyclesCounted() const { return cycles_.load(); }

private:
    Sercos::Master::SercosMasterFacadeIf*& master_;
    std::atomic<std::size_t> allocations_{0};
    std::atomic<std::uint64_t> cycles_{0};
    // Motion task only.
    std::optional<TestSupport::AllocationCounter> counter_;
    bool armedInCp4_ = false;
};

// Read on the motion task at the end of every motion cycle while armed: the last ring cycle of
// one drive slave (its command, feedback and words) and its axis's set position, state and
// scaled feedback, into room taken before (the motion task allocates nothing). The axis is
// read under the kernel's lock for PLC calls, as a PLC reads it: a PLC task changes the
// axis's state as well (an error it reports). The PLC task arms it, disarms it and reads the
// samples under its lock.
class DriveHaltWatch : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    static constexpr std::size_t Capacity = 16384;

    DriveHaltWatch();
    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& event,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& dispatcher) override;

    void arm(SercosSim::Ring& ring, std::size_t slave, RefValueChain::RefValueChainFacadeIf& kernel,
             const RefValueChain::AxisIf* axis, const DeviceAPI::MotionAspectIf* motion);
    // After it returns the motion task touches neither the axis nor the motion aspect.
    void disarm();
    // The samples taken while it was armed (disarmed first).
    std::vector<DriveHaltSample> samples();
    std::size_t count();

private:
    std::mutex lock_;
    SercosSim::Ring* ring_ = nullptr;
    std::size_t slave_ = 0;
    RefValueChain::RefValueChainFacadeIf* kernel_ = nullptr;
    const RefValueChain::AxisIf* axis_ = nullptr;
    const DeviceAPI::MotionAspectIf* motion_ = nullptr;
    std::size_t count_ = 0;
    std::vector<DriveHaltSample> samples_;
};

// What a drive slave received and reported in one ring cycle (BusDriverAxisDeletion.cpp).
struct RingDriveSample : DriveSlaveCycle {};

// Read on the motion task at the end of every motion cycle while armed: the last ring cycle of
// one drive slave, whether an axis is on its drive or not, into room taken before. The PLC
// task arms it, disarms it and reads the samples under its lock.
class RingDriveWatch : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    static constexpr std::size_t Capacity = 16384;

    RingDriveWatch();
    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& event,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& dispatcher) override;

    void arm(SercosSim::Ring& ring, std::size_t slave);
    void disarm();
    // The samples taken while it was armed (disarmed first).
    std::vector<RingDriveSample> samples();
    std::size_t count();

private:
    std::mutex lock_;
    SercosSim::Ring* ring_ = nullptr;
    std::size_t slave_ = 0;
    std::size_t count_ = 0;
    std::vector<RingDriveSample> samples_;
};

// A second PLC task run while the phase control stands at one step of a phase-up: the first
// time the phase control fires that step's event after arm(), the task runs the armed call
// on a thread of its own, and the phase control waits until it is done
// (BusDriverSafeNodeDeviceDeletion.cpp). Registered with the module's events for its life.
class PhaseUpStepTask : public Util::EventDispatcher<Sercos::Event_SercosInPhase1>::Listener,
                        public Util::EventDispatcher<Sercos::Event_SercosBeforConnect>::Listener,
                        public Util::EventDispatcher<Sercos::Event_SercosInPhase2>::Listener,
                        public Util::EventDispatcher<Sercos::Event_SercosInPhase3>::Listener {
public:
    enum class Step { inCp1, inCp2BeforeTheDevicesAreBound, inCp2WithTheDevicesBound, inCp3 };
    static const char* stepName(Step step);

    void registerWith(Sercos::SercosEventManager& events);
    void arm(Step step, std::function<void()> call);
    // Whether the call ran since arm(); once it returns the call runs no more (one under way
    // is waited for).
    bool disarm();

    void onEvent(Sercos::Event_SercosInPhase1& event,
                 Util::EventDispatcher<Sercos::Event_SercosInPhase1>& dispatcher) override;
    void onEvent(Sercos::Event_SercosBeforConnect& event,
                 Util::EventDispatcher<Sercos::Event_SercosBeforConnect>& dispatcher) override;
    void onEvent(Sercos::Event_SercosInPhase2& event,
                 Util::EventDispatcher<Sercos::Event_SercosInPhase2>& dispatcher) override;
    void onEvent(Sercos::Event_SercosInPhase3& event,
                 Util::EventDispatcher<Sercos::Event_SercosInPhase3>& dispatcher) override;

private:
    void reached(Step step);

    std::mutex lock_;
    std::condition_variable done_;
    std::optional<Step> armed_;
    std::function<void()> call_;
    bool running_ = false;
    bool ran_ = false;
};

namespace RequestOwners {
// Waits until every one of those requests on the slave answers the PLC's fetch as one that
// names no request (once each has ended); whether they all did, and the last answers shown
// (BusDriverRequestIds.cpp).
std::pair<bool, std::string> awaitAllGone(SercosRingSystem& system, Cds::SercosHardMasterFunctionWrapper& externals,
                                          std::uint16_t address, const std::vector<std::uint32_t>& ids);

// A PLC task's two ways to a drive slave's service channel, through its application's
// wrappers: the hard master's externals by the slave's address, and the device interface's
// by the drive bound to the slave (0: none).
struct Routes {
    Cds::SercosHardMasterFunctionWrapper& master;
    Cds::DeviceApiFunctionWrapper& devices;
    std::uint16_t address;
    std::uint32_t device;
};

// A non-blocking read of the slave's vendor code (operation data, two words) into `words`,
// through the drive or through the hard master: the call's result and the request's id.
struct ReadPlaced {
    std::int32_t result;
    std::uint32_t id;
};
ReadPlaced placeVendorCodeRead(const Routes& routes, bool throughDevice, std::uint16_t* words);
// Its result, asked for once the way it was placed.
std::int32_t fetchRead(const Routes& routes, bool throughDevice, std::uint32_t id);
} // namespace RequestOwners

class BusDriver {
public:
    enum class Kind { busDevice, drive, staticDrive, encoderByEvent, encoderByBus, controller };

    struct Action {
        const char* name;
        unsigned int weight;
        void (BusDriver::*run)();
    };

    static const std::vector<Action>& actions();

    explicit BusDriver(std::uint32_t seed);
    ~BusDriver();
    BusDriver(const BusDriver&) = delete;
    BusDriver& operator=(const BusDriver&) = delete;

    // Steps of one random PLC call each, then the invariants; at the end the bus is brought
    // to CP4 once more and checked. Stops at the first failure.
    void run(std::uint32_t steps);
    // The same, with a second PLC task reading device and bus states all the while.
    void runWithReaderTask(std::uint32_t steps);
    // A device on every slave, the bus at CP4, and then, while the second PLC task polls
    // the devices, the given number of faults that the bus must recover from, each back to
    // CP4 with the same devices on the same slaves: a silent slave at CP4 and a phase
    // request below NRT by turns (BusDriverSecondTask.cpp).
    void runFaultRecoveriesBesideAPollingTask(std::uint32_t recoveries);
    // The bus offline, where the motion task deletes what is marked: the first PLC task
    // makes a drive, marks it for deletion and waits until it is gone, the given number of
    // times, while a second PLC task puts a new axis on the drive of the moment and deletes
    // the axis again, through the motion kernel component's externals, without a pause
    // (BusDriverSecondTask.cpp).
    void runAxisDeletionsBesideDriveSweeps(std::uint32_t drives);
    // Three PLC tasks make drives (static ones among them) and mark them for deletion again,
    // while another takes the bus up to CP4 and back to NRT the given number of times: the
    // creations made while the bus enters CP2 fail halfway, at a step of their task's own
    // choosing, and the later ones are refused (BusDriverSecondTask.cpp).
    void runDriveCreationsBesidePhaseChanges(std::uint32_t phaseUps);

    const std::map<std::int32_t, std::uint32_t>& resultCounts() const { return resultCounts_; }
    // Motion cycles in operation whose allocations were counted.
    std::uint64_t cyclesWatched() const { return allocationWatch_.cyclesCounted(); }
    const std::map<std::string, std::uint32_t>& actionCounts() const { return actionCounts_; }

private:
    // The PLC makes no more devices than these.
    static constexpr std::size_t MaximumDevices = 9;

    // What the PLC's calls that returned configured in a device; a refused call changes
    // nothing here.
    struct Device {
        std::uint32_t handle = 0;
        Kind kind = Kind::busDevice;
        DeviceAPI::AddressIdentification::Type mode = DeviceAPI::AddressIdentification::ByTopologicalAddress;
        std::optional<std::uint32_t> topological;
        std::optional<std::uint16_t> sercos;
        DeviceAPI::WorkingMode::type desired = DeviceAPI::WorkingMode::Activated;
        bool informationCheck = false;
        std::string requiredDeviceId;
        std::uint16_t requiredVendorCode = 0;
        // IDNs (with their lengths) the PLC mapped into the device's cyclic data.
        std::map<std::uint32_t, std::uint16_t> mappedAt;
        std::map<std::uint32_t, std::uint16_t> mappedMdt;
        // Once mapped, a direction keeps its connection, also when it is cleared. The master
        // activates a device's connection to the slave only with one from the slave.
        bool atConnection = false;
        // Part of the shell's safety set-up, or configured in a way the driver does not
        // predict (its phase-up outcome is then not checked).
        bool safetySetUp = false;
        bool unpredictable = false;
    };

    struct Slave {
        SercosSim::SlaveKind kind;
        std::uint16_t sercosAddress;
        std::string deviceId;
        // Communication classes FixCfg alone: no IP profile, so the slave gets no address,
        // and a device bound to it has none.
        bool withoutIp = false;
    };

    enum class Outcome { reachesCp4, refused, unknown };

    // --- the PLC calls of the action table
    void createDevice();
    void configureAddress();
    void setWorkingMode();
    void setDeviceInformation();
    void markDevice();
    void nameDevice();
    void configureEncoder();
    void mapCyclicData();
    void readWriteThroughDevice();
    void useDrive();
    void scaleMotion();
    void queryDevice();
    void editBusParameterList();
    void requestPhase();
    void accessIdnThroughMaster();
    void queryMaster();
    void shellCommand();
    void checkedPhaseUp();
    void injectRingFault();
    void coldReset();
    // An axis on a drive of the ring and a drive that halts by itself and is released into
    // position control, judged on every ring cycle (BusDriverTorqueStop.cpp): a torque job of
    // either sign and a stop after it; a torque job and an error reported to the axis, the
    // resets the PLC tries and a positioning after them; a torque homing that overruns and a
    // stop while the drive halts.
    enum class DriveHalt { stopAfterATorqueJob, errorStopDuringATorqueJob, stopDuringATorqueHomingsHalt };
    void driveHaltingByItself(DriveHalt halt);
    void stopAfterATorqueJob() { driveHaltingByItself(DriveHalt::stopAfterATorqueJob); }
    void errorStopDuringATorqueJob() { driveHaltingByItself(DriveHalt::errorStopDuringATorqueJob); }
    void stopDuringATorqueHomingsHalt() { driveHaltingByItself(DriveHalt::stopDuringATorqueHomingsHalt); }
    // Within the stop after a torque job: a job started buffered behind the stop while the
    // drive halts, judged from the drive's release on (BusDriverTorqueStop.cpp).
    void bufferedBehindAStopAfterATorqueJob(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t axis,
                                            std::vector<std::uint32_t>& jobs, double revolution, double increment,
                                            std::uint32_t stopJob, const std::function<void()>& cleanUp);
    // An axis on a drive of the ring, powered, standing or running a torque, velocity or
    // positioning job, deleted: the drive brakes by itself, is disabled once it stands, and
    // takes the next axis; judged on every ring cycle (BusDriverAxisDeletion.cpp).
    void deleteAPoweredAxis();
    // An axis on a drive of the ring, moving in any mode, and the drive's AT lost for 1 to 15
    // cycles or for good: the drive comes to rest without speeding up, and the axis back to
    // Standstill once the PLC has reset it (BusDriverTelegramLoss.cpp).
    void loseTelegramsUnderAMovingAxis();
    // An axis on a drive of the ring, moving in any mode, the drive's error or class 1 diagnosis
    // and a fault of the bus in the same ring cycle or up to two apart: the axis in ErrorStop,
    // never moving with the bus out of operation, the drive at rest; the axis back and moving
    // once the PLC has brought the bus back and reset it (BusDriverFaultsMeeting.cpp).
    void meetTwoFaultsUnderAMovingAxis();
    // An axis on a drive of the ring, moving in any mode, with a follower geared 1:1 to it and a
    // monitor on it, and the motion task's wait timing out or coming late and early now and
    // then; the master deleted, stopped or left in the cycle after the first late one. Judged
    // per ring cycle (BusDriverLateTick.cpp).
    void lateTicksUnderAnAxisWithAFollower();
    // A job of the PLC's choice for an axis on a drive, at up to `speed` units/s: a positioning, a
    // velocity job in cyclic position or velocity mode, or a torque of either sign (an axis in a
    // torque job takes its drive's speed). Made through the externals, not started; `what` says
    // which (BusDriverTelegramLoss.cpp).
    struct JobOfThePlcsChoice {
        std::uint32_t job = 0;
        std::int32_t created = 0;
        bool torque = false;
        std::string what;
    };
    JobOfThePlcsChoice createJobOfThePlcsChoice(Cds::ZavudeVivuruFunctionWrapper& kernel, double speed);
    // A drive bound to a drive slave with its velocity and torque commands mapped, the bus at
    // CP4 as the model expects it, scaled as a PLC program scales a drive it means to move:
    // one the model binds to a drive slave, or one made for a free one. 0 when there is none.
    std::uint32_t driveForAMovingAxis();
    // A drive the model binds to a drive slave; without one, one made for a drive slave no other
    // device claims (the bus taken below CP2 for it), as a PLC program makes it. 0 when there is
    // none; `forWhat` names its use in the history.
    std::uint32_t driveOnADriveSlave(const std::string& forWhat);
    // An axis put on the drive through the motion kernel component's externals and powered, as a
    // PLC program does; 0 when it does not come to Standstill (a drive left in its error by a
    // ring fault, for one, does not power up), the axis then taken off again.
    std::uint32_t poweredAxisOnDrive(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t drive);
    // fc_startjob of the job on the axis, aborting what runs there; its result.
    static std::int32_t startAborting(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t axis, std::uint32_t job);
    // The axis's PLCopen state as fc_getaxisstate reads it; -1 when it fails.
    static std::int32_t axisStateOf(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t axis);
    // The PLC takes an axis off: power off first (a drive left enabled refuses the next axis),
    // its jobs marked for deletion, the axis deleted; `what` names the axis in a failure.
    void takeAxisOff(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t axis,
                     const std::vector<std::uint32_t>& jobs, const std::string& what);
    // Blocking service-channel calls that time out on a drive slave held busy, a burst of
    // non-blocking reads on it (some given up on and never fetched, now and then until the
    // request ids come round), and the blocking calls once more (BusDriverRequestIds.cpp).
    void blockingCallsTimingOutAmongManyRequests();
    // The ring position of the drive whose service channel answers at once (svcopen=0), on
    // which a burst of requests wraps the ids within some seconds.
    std::size_t quickServiceChannelSlave() const;
    // The PLC's own read on the slave, placed and fetched: its id shows where the slave's ids
    // stand. 0 when it was refused.
    std::uint32_t probeIds(Cds::SercosHardMasterFunctionWrapper& externals, std::uint16_t address);
    // The drive slaves' ring positions.
    std::vector<std::size_t> driveSlaves() const;
    // A drive slave's ring position, picked at random while the bus stands steady at CP4; none
    // otherwise.
    std::optional<std::size_t> driveSlaveAtCp4();
    // The slave's service channel held busy from the next ring cycle on, for that many cycles (0:
    // until they are cleared).
    void holdServiceChannelBusy(std::size_t slave, std::uint32_t cycles);
    // The drive device bound to the slave at that topological address; 0 for none.
    std::uint32_t boundDeviceAt(std::uint32_t address);
    // The PLC fetches or aborts, by the ids that follow its own last one, the request of a
    // blocking read, write or procedure command under way on a drive slave: every such id
    // answers as one that names no request, and the call its own result.
    void reachForRequestsNotHanded();
    // A drive bound to a drive slave deleted while its non-blocking reads are pending (the
    // slave's channel held busy), their buffers freed with it: once they have ended none is
    // kept; the PLC's own read beside them answers its result.
    void deleteADeviceWithRequestsPending();
    // What a PLC application's program goes through: its end (a cold reset, a full download, a
    // download into the application while it stands), or not (a stop, an online change).
    enum class ProgramEvent { coldReset, fullDownload, downloadIntoItStanding, stop, onlineChange };
    static const char* programEventName(ProgramEvent event);
    static bool endsTheProgram(ProgramEvent event);
    // The runtime's events of it, naming that application, as they reach the components loaded,
    // in their load order: the kernel's and the device interface's where the runtime loaded
    // them, the hard master's always (through these wrappers). A runtime tells an online change
    // as a download-done now and then.
    void tellTheLoadedComponents(ProgramEvent event, DeviceAPI::PlcApplicationId application, bool kernelLoaded,
                                 bool devicesLoaded, Cds::SercosHardMasterFunctionWrapper& externals,
                                 Cds::DeviceApiFunctionWrapper& deviceExternals);
    // One of a PLC program's non-blocking reads of a drive slave's vendor code, into two words
    // of the program's own memory (new[]: the program frees them).
    struct ProgramsRead {
        std::int32_t result;
        std::uint32_t id;
        std::uint16_t* words;
        bool throughDevice;
    };
    // Placed through the drive bound to the slave now and then, where there is one, and through
    // the hard master otherwise; its words freed at once where the call answers other than
    // pending.
    ProgramsRead placeAProgramsRead(const RequestOwners::Routes& routes);
    // A read's result, asked for the way it was placed until it answers other than pending (and
    // then no more), within the ring's time; the last answer.
    std::int32_t awaitRead(const RequestOwners::Routes& routes, bool throughDevice, std::uint32_t id);
    // The PLC's cold reset, a full download or an online change while the program's
    // non-blocking reads on a drive slave are pending (the slave's channel held busy), as the
    // runtime's events reach the components loaded: after the program's end its buffers are
    // freed at once, and once the requests have ended none is kept; through an online change
    // the program fetches each, served.
    void programEventWithRequestsPending(ProgramEvent event);
    void coldResetWithRequestsPending();
    void fullDownloadWithRequestsPending();
    void onlineChangeWithRequestsPending();
    // The PLC application the driver's PLC task belongs to (its requests through the master
    // are that application's), as the runtime would number it, and a second one beside it.
    static constexpr DeviceAPI::PlcApplicationId FirstApplication = 1;
    static constexpr DeviceAPI::PlcApplicationId SecondApplication = 2;
    // The second application's program ends (a cold reset, a full download, a download into
    // it while it stands) or goes on (a stop, an online change) while the first one's reads,
    // the second one's and some of no known application's are pending on a drive slave (its
    // channel held busy), as the runtime's events reach the components loaded: the first
    // application's are served, each into its own buffer; the second one's and those of no
    // known application are let go exactly where the second program ends, nothing written
    // into its freed buffers, and served otherwise (BusDriverTwoApplications.cpp).
    void secondApplicationsEventWithRequestsPending();
    // A drive slave's service channel locks not taken or not given back under the PLC's
    // blocking calls; afterwards its blockers all come back and its calls are served
    // (BusDriverChannelFaults.cpp).
    void serviceChannelLockFailures();
    // A second PLC task's writes on a drive slave fetched while the bus goes down to NRT and up
    // again: none answered -306 is made, none answered 0 is not (BusDriverChannelFaults.cpp).
    void fetchRequestsBelowCp2();
    // The same task's writes given up on (aborted, never asked for again) while the bus goes down
    // and up, its channel held busy right before the phase control renews its device-info
    // snapshot and another PLC task's blocking write waiting there now and then: every abort is
    // answered as done, and every write given up on is gone once it has ended
    // (BusDriverChannelFaults.cpp).
    void abortRequestsAsTheBusComesBack();
    // The answers of a PLC task's writes of values of its own to a drive slave's parameter,
    // against the values the parameter took: none still pending, none answered -306 made (nor
    // found by the fetch right after it, where the task asked once more), every one answered 0
    // made. The writes made and those dropped.
    std::pair<std::uint32_t, std::uint32_t> judgeWrites(const std::vector<ChannelFaults::WriteAnswer>& answers,
                                                        const ChannelFaults::WriteLog& log, const std::string& on);
    // A four-byte parameter of every drive slave that only the driver writes.
    static const Sercos::IDN Register;
    // The Sercos hard-master component's own externals, hostile records among them
    // (BusDriverHardMaster.cpp).
    void callHardMasterExternal();
    // One of the device interface component's externals (BusDriverExternals.cpp).
    void callDeviceExternal();
    // One of the device interface or hard-master component's externals as it answers while
    // the module is not loaded (BusDriverExternals.cpp).
    void callExternalOutsideTheModulesLife();
    // A device with safe nodes (the shell's safety set-up's station, made for it where there
    // is none) marked for deletion by a second PLC task while the phase control stands in
    // CP1, in CP2 before or after it binds the devices, or in CP3: the phase-up ends as the
    // model expects it without the device (BusDriverSafeNodeDeviceDeletion.cpp).
    void markASafeNodeDeviceDuringAPhaseUp();
    // A PLC task's safety call held inside, at a lock it passes (before it finds what it
    // needs, or once it has), while the driver marks what the call finds and the motion task
    // sweeps it in NRT: a safe node's type plate read at CP4 while the node's station or the
    // controller goes with the bus down to NRT, or a node added in NRT while its controller
    // goes. What the call holds stays until it is done; it answers what it found, or the code
    // of what went before it found it (BusDriverSafetyCallsHeld.cpp).
    void holdASafetyCallWhileWhatItFoundGoes();
    void typePlateReadWhileItsNodeOrControllerGoes(std::uint32_t station, std::uint32_t controller);
    void nodeAddedWhileItsControllerGoes(std::uint32_t station, std::uint32_t controller);
    // The driver marks the device through the external while a held call has found it.
    void markHeldCallsFind(std::uint32_t handle);
    // Whether the sweep left no marked device within that many ring cycles.
    bool sweptWithinRingCycles(std::uint64_t cycles);
    // The station device of the shell's safety set-up, which carries its safe nodes, as long
    // as the set-up is the driver's to predict; 0 for none.
    std::uint32_t safetySetUpStation() const;
    // On a ring with safe modules, the bus brought down to NRT, where safe nodes and controllers
    // are made, and the marked devices swept: that one; without it, one made as the shell's
    // set-up makes it, or, where the PLC made a controller, as a PLC program adds a station with
    // safe modules to it. 0 where the ring has none, the bus did not come down, there is no
    // room for one or the controller is not the driver's to predict.
    std::uint32_t stationWithSafeNodes();

    // Runs one PLC call as its wrapper does: a module exception becomes the wrapper's
    // result code; anything else thrown, and a device-layer or Sercos range exception
    // without a code, is a failure. True when the call returned.
    bool plcCall(const std::string& what, PlcResults::Wrapper wrapper, const std::function<void()>& call);

    // A motion device's scaling as the PLC reads it back.
    struct ScalingOfDevice {
        double incrementResolution = 0.0;
        double positionResolution = 0.0;
        std::uint32_t gearIn = 0;
        std::uint32_t gearOut = 0;
        bool operator==(const ScalingOfDevice&) const = default;
    };
    enum class ScalingVerdict { finite, beyond, atTheBoundary };
    // Nothing when the handle names no motion device.
    std::optional<ScalingOfDevice> scalingOf(std::uint32_t handle);
    static ScalingVerdict judgeScaling(const ScalingOfDevice& scaling);
    // A resolution a PLC may give that is finite but far too large, up to the largest double.
    double hugeResolution();
    // Shortest as a stream writes it: 1.79769e+308.
    static std::string numberText(double value);
    // One change of a device's scaling (change: what it asks for, set: the call): refused
    // with code, it leaves the scaling as it was; taken, the scaling keeps within the finite
    // doubles; and one within them is not refused with code.
    void scaleAsJudged(std::uint32_t handle, const std::string& what, std::int32_t code,
                       const std::function<void(ScalingOfDevice&)>& change,
                       const std::function<void(DeviceAPI::MotionAspectIf&)>& set);

    // --- the model
    Outcome expectedPhaseUp(std::string& why) const;
    // The slave (ring position) the device binds to at the next phase-up, if it binds.
    std::optional<std::size_t> expectedSlave(const Device& device, std::string& refusal) const;
    bool hasBusAspect(Kind kind) const { return kind != Kind::encoderByEvent && kind != Kind::encoderByBus; }
    Device* modelOf(std::uint32_t handle);
    void forget(std::uint32_t handle);
    // A device the PLC marked for deletion, forgotten; the shell's safety set-up with it when
    // it was one of its devices.
    void forgetMarked(std::uint32_t handle);
    // Devices the shell created: found after the highest handle known.
    void discoverShellDevices(bool safetySetUp);
    void checkConfigurationAgainstModule();
    void refreshConnection(Device& device);
    // A value (IDN and length) of the slave the device is meant for, in that direction; now
    // and then one that the slave cannot send or take, or a wrong length.
    std::pair<std::uint32_t, std::uint16_t> pickCyclicValue(std::uint32_t handle, bool toMaster);

    // --- the bus
    Sercos::Master::PhaseNumerical::Type phase();
    bool busSteady();
    bool waitForPhase(Sercos::Master::PhaseNumerical::Type wanted, std::chrono::milliseconds timeout);
    // The PLC's wait for what the motion task does: five seconds of the ring's own time,
    // counted in its cycles, however few of them a loaded host runs in five seconds.
    bool inRingTime(const std::function<bool()>& done);
    // Down to NRT (out of Error first), as the PLC does before it brings the bus up again.
    bool downToNrt();
    // Up to CP4 and compared with the model's expectation; the bindings after a success.
    void phaseUpAndCheck(const char* why);
    // The same from NRT, the marked devices swept.
    void phaseUpFromNrtAndCheck(const char* why);
    std::map<std::uint32_t, std::uint32_t> bindings();
    void waitForSweep();

    // --- handles and values as the PLC holds them
    std::uint32_t pickHandle();
    std::uint32_t pickHandleOf(const std::function<bool(const Device&)>& wanted);
    std::uint32_t pickTopologicalAddress();
    std::uint16_t pickSercosAddress();
    double hostileValue();
    double valueFor(bool hostile, double low, double high);
    bool chance(unsigned int percent);
    std::uint32_t below(std::uint32_t bound);
    std::uint16_t* buffer();

    void checkInvariants();
    void failure(const std::string& what);
    void remember(const std::string& entry);
    bool hasSafeModules(const Slave& slave) const;
    std::string slaveLines() const;
    void publishHandles();
    void readerTask(std::atomic<bool>& stop);
    // What the second PLC task calls beside its reads, through the device interface
    // component's externals as a PLC program polls its devices: IP addresses, states and
    // positions, non-blocking service-channel reads and their results, entries of the bus
    // parameter list made and deleted; and, between the first task's steps, a device's
    // identification mode written again with the value the first task gave it.
    void pollLikeAPlcProgram(std::mt19937& random, const std::vector<std::uint32_t>& handles);

    std::uint32_t seed_;
    std::mt19937 random_;
    std::uint32_t step_ = 0;
    const char* currentAction_ = "";
    bool safetySeed_ = false;
    std::vector<Slave> slaves_;

    // The requests' buffers outlive the module: a queued request may finish after a step
    // has given up on it.
    std::deque<std::array<std::uint16_t, 760>> buffers_;
    // The second PLC task's, for its non-blocking reads (used round by round).
    std::array<std::array<std::uint16_t, 760>, 8> pollBuffers_{};
    // Shared by its reads it may give up on: only the motion task writes it.
    std::array<std::uint16_t, 760> droppedReadsBuffer_{};
    Sercos::Master::SercosMasterFacadeIf* master_ = nullptr;
    CycleAllocationWatch allocationWatch_{master_};
    DriveHaltWatch haltWatch_;
    RingDriveWatch ringWatch_;
    LateTickWatch lateTickWatch_;
    PhaseUpStepTask phaseUpStepTask_;
    std::unique_ptr<SercosRingSystem> system_;
    std::optional<TestCommon::ServiceChannelWaitsInRingTime> ringTime_;
    // The hard-master externals' wrappers and buffers, built at their first call.
    std::shared_ptr<void> hardMasterExternals_;

    // PLC side.
    std::map<std::uint32_t, Device> devices_;
    std::vector<std::uint32_t> goneHandles_;
    std::uint32_t highestHandle_ = 0;
    // Marked devices are swept only while the bus is offline: until the sweep they count.
    bool sweepPending_ = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingRequests_;
    // A phase-up whose outcome the driver could not predict left the bus where it is.
    bool atCp4WithExpectation_ = false;
    std::map<std::uint32_t, std::uint32_t> expectedBindings_;
    std::map<std::int32_t, std::uint32_t> resultCounts_;
    std::map<std::string, std::uint32_t> actionCounts_;
    std::vector<std::string> history_;
    std::size_t allocationsReported_ = 0;

    // The reader task's view of the live handles.
    std::mutex handlesLock_;
    std::vector<std::uint32_t> publishedHandles_;
    std::atomic<std::uint64_t> readerCalls_{0};
    // Held by the first PLC task across each of its steps: the second one writes the
    // configuration the first one keeps in its model only between them.
    std::mutex stepLock_;
    // The second task's own requests still to be asked for their results, with the
    // buffer each one writes into (pollBuffers_.size() for droppedReadsBuffer_).
    struct PollRequest {
        std::uint32_t handle;
        std::uint32_t id;
        std::size_t buffer;
    };
    std::vector<PollRequest> pollRequests_;
};

} // namespace SystemTest
