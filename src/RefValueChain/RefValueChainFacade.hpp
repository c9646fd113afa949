#pragma once

#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Cds {
class CdsEventManagerIf;
class CustomJobPlcBypasser;
class CustomJobPlcBypasserIf;
class MultiAxisGroupPlcBypasser;
class MultiAxisGroupPlcBypasserIf;
} // namespace Cds
namespace Util {
class IdDistributorIf;
template <typename T>
class HandleManager;
} // namespace Util

namespace RefValueChain {

class AxisFactoryIf;
class CamInAlgorithmManager;
class MotionJobManager;
class RefPosGeneratorFactoryIf;
class RefValueChainManager;

// The motion kernel facade. It builds and owns the kernel's handle tables, job manager,
// generator factory, PLC bypassers and (from initStep2 on) the axis factory and the
// chain-element manager, and forwards the PLC binding's calls to them.
//
// Locks: the motion task holds "userTaskToRtpInteractionMutex" across the cyclic
// calculation of all chain elements, and the chain-element manager's list lock inside it,
// and again across the sweep of the jobs marked for deletion. A PLC call holds the same
// lock (PlcCall) from the moment it turns a handle into an object until it is done with
// it: so no job or axis it reaches is destroyed by the sweep or another PLC task halfway,
// and what it reads of jobs and axes is never half written by the cycle. PLC calls on a
// movement monitor hold the list lock too, so that a monitor is never changed or read
// while the motion task calculates it (the list lock is never taken before the
// interaction lock). Inside, each axis keeps its own values under its "axis lock".
// Callback events are kept under their own lock.
class RefValueChainFacade : public RefValueChainFacadeIf {
public:
    // The two factories the facade owns but that belong to their own parts of the kernel:
    // the reference-position generator factory (built with the facade) and the axis
    // factory (built by initStep2). Each returns null when it cannot build. The system
    // assembly uses the defaults; tests hand in factories of fakes.
    struct Builders {
        RefPosGeneratorFactoryIf* (*refPosGeneratorFactory)(Util::IdDistributorIf&, Cds::CustomJobPlcBypasserIf&,
                                                            Cds::MultiAxisGroupPlcBypasserIf&) noexcept;
        AxisFactoryIf* (*axisFactory)(Os::OsFacadeIf&, MotionBus::BusIf&) noexcept;
    };
    static Builders defaultBuilders() noexcept;

    // Builds the facade and all its members except those of initStep2; a member that
    // cannot be built throws RefPosGeneratorException (1) naming it, and nothing is left.
    static RefValueChainFacadeIf* createInstance(Os::OsFacadeIf& osFacade, Cds::CdsEventManagerIf& eventManager,
                                                 Util::IdDistributorIf& idDistributor);
    static RefValueChainFacadeIf* createInstance(Os::OsFacadeIf& osFacade, Cds::CdsEventManagerIf& eventManager,
                                                 Util::IdDistributorIf& idDistributor, const Builders& builders);

    // Deletes the multi-axis groups with their channels, ends the job chains of every axis
    // still registered, then deletes the jobs, the
    // monitors, the axes, the tables, the managers and the factories. Callback events
    // still open are left to the runtime.
    ~RefValueChainFacade() override;
    RefValueChainFacade(const RefValueChainFacade&) = delete;
    RefValueChainFacade& operator=(const RefValueChainFacade&) = delete;

    AxisIf* createAxis(Axes::Type type) override;
    AxisIf* getAxisByHandle(const Util::Handle<AxisIf>& handle) const override;
    Util::Handle<AxisIf> getHandleOfAxis(const AxisIf* axis) const override;
    void deleteAxis(AxisIf* axis) override;

    void axisMovementMonitorConnectToMaster(std::uint32_t monitorHandle, std::uint32_t axisHandle) override;
    AxisMovementMonitor* axisMovementMonitorCreate() override;
    Util::Handle<AxisMovementMonitor> axisMovementMonitorGetHandle(const AxisMovementMonitor* monitor) const override;
    AxisMovementMonitor* axisMovementMonitorGetByHandle(const Util::Handle<AxisMovementMonitor>& handle) const override;
    void axisMovementMonitorDeleteByHandle(std::uint32_t monitorHandle) override;
    void axisMovementMonitorDisconnectFromMaster(std::uint32_t monitorHandle) override;
    double axisMovementMonitorGetAcceleration(std::uint32_t monitorHandle) const override;
    bool axisMovementMonitorGetError(std::uint32_t monitorHandle) const override;
    double axisMovementMonitorGetPosition(std::uint32_t monitorHandle) const override;
    Cds::MotionInterfaceResults::Type axisMovementMonitorGetResult(std::uint32_t monitorHandle) const override;
    double axisMovementMonitorGetVelocity(std::uint32_t monitorHandle) const override;
    bool axisMovementMonitorIsConnected(std::uint32_t monitorHandle) const override;
    void axisMovementMonitorSetPosition(std::uint32_t monitorHandle, bool relative, double value) override;

    // Multi-axis groups and their channels. A channel that its group refuses is deleted
    // before the refusal reaches the caller. The set-points of a slave channel are written
    // under its group's lock.
    MultiAxisGroup* createMultiAxisGroup(std::uint32_t componentId) override;
    JobState::Type getMultiAxisGroupState(MultiAxisGroup* group) const override;
    Util::Handle<MultiAxisElement> getHandleOfMultiAxisElement(MultiAxisElement* element) const override;
    void deleteMultiAxisGroup(MultiAxisGroup* group) override;

    void switchAxisToControllerInternalBus(AxisIf* axis) override;
    MotionJobIf* createMotionJob(MotionJobParameter& parameter) override;

    Cds::MotionInterfaceResults::Type setMovementValuesOfSlaveChannel(SlaveChannel* channel,
                                                                      Physics::MovementValues values) override;
    Cds::MotionInterfaceResults::Type setPositionOnSlaveChannel(SlaveChannel* channel, double position,
                                                                bool relative) override;
    Physics::MovementValues getMovementValuesOfSlaveChannel(SlaveChannel* channel) const override;
    MultiAxisElement* convertHandleToPointer(const Util::Handle<MultiAxisElement>& handle) const override;
    void resetMultiAxisGroup(MultiAxisGroup* group) override;
    SlaveChannel* createSlaveChannel(const Util::Handle<AxisIf>& axisHandle,
                                     const Util::Handle<MultiAxisElement>& groupHandle) override;
    MasterChannel* createMasterChannel(const Util::Handle<AxisIf>& axisHandle,
                                       const Util::Handle<MultiAxisElement>& groupHandle) override;
    void startmultiaxisgroup(const Util::Handle<MultiAxisElement>& groupHandle) override;
    bool isMovementValueOfMasterChannelValid(MasterChannel* channel) const override;

    void* createCallbackEventAndId(Util::EventIdentifier* identifier) override;
    void closeAndDeleteCallbackEvent(void* eventHandle) override;
    bool isCallbackEvent(void* eventHandle) override;

    MotionJobIf* getMotionJobByHandle(const Util::Handle<MotionJobIf>& handle) const override;
    Util::Handle<MotionJobIf> getHandleOfMotionJob(const MotionJobIf* job) const override;
    void markJobForDeletion(MotionJobIf* job) override;
    void setMotionCycle(RTMotionProcess::MotionCycleIf* motionCycle) override;
    double getCurrentCycleTime() const override;
    void updateCycleTime() override;
    void performCyclicCalculation(double timeStep, std::uint32_t cycleNumber) override;
    // The time step (seconds) and cycle number the last cyclic calculation was handed; 0 before
    // the first. The axes' jobs step by their own cycle time, not by this.
    double getLastCycleTime() const { return lastCycleTime_.load(std::memory_order_relaxed); }
    std::uint32_t getLastCycleNumber() const { return lastCycleNumber_.load(std::memory_order_relaxed); }
    void reactOnPlcApplicationStop() override;
    void deleteMotionJobsMarkedForDeletion() override;
    // Null buses throw "BusInst is a NULL-pointer!" / "LocalBusInst is a NULL-pointer!" and
    // change nothing; a second call is refused.
    void initStep2(MotionBus::BusIf* bus, MotionBus::BusIf* localBus) override;
    std::int32_t getNumberOfMotionJobs() const override;
    Util::HandleManagerIf<MultiAxisElement>* getMultiAxisElementHandleManager() const override;
    MotionJobManagerIf* getMotionJobManager() const override;
    void reactOnPlcResetCold() override;
    CamInAlgorithmAbstract* createCamInCalulationAlgorithm(MotionAlgorithmParameters& parameters) override;
    void deleteCamInCalulationAlgorithm(CamInAlgorithmAbstract* algorithm) override;

    // Shell output, to standard output. They take no kernel lock.
    void showMotionAndDeletedJobs() const;
    void showMultiAxisGroups() const;
    void showAxes() const;
    void showSemaphores() const;
    // Axes, monitors and groups together; -1 without the chain-element manager.
    std::int32_t getNumberOfAxes() const;
    // -1 without a job manager.
    std::int32_t getNumberOfMotionJobsMarkedForDeletion() const;

    void setUserTaskToRtpInteractionLock() override;
    void resetUserTaskToRtpInteractionLock() override;

private:
    struct CallbackEvent {
        void* handle;
        std::uint32_t eventId;
    };

    RefValueChainFacade(Os::OsFacadeIf& osFacade, Cds::CdsEventManagerIf& eventManager,
                        Util::IdDistributorIf& idDistributor, const Builders& builders);
    void initializeMembers();
    // The first step of the destruction: no job is left in a chain, none follows a master.
    void endJobChainsOfAllAxes() noexcept;
    // Before the tables go: every group with its channels, each exactly once.
    void deleteAllMultiAxisGroups() noexcept;

    // Throws "chainElementManager is NULL" before initStep2.
    RefValueChainManager& requireManager() const;
    // Runs operation(monitor) with the chain-element list locked, for the monitor that the
    // handle names.
    template <typename Operation>
    auto withMonitor(std::uint32_t monitorHandle, Operation operation) const;
    // On a path that already fails: that failure is the one to report.
    void unlockListAfterFailure() const noexcept;
    void resetUserTaskToRtpInteractionLockAfterFailure() noexcept;

    void lockCallbackEvents();
    void unlockCallbackEvents();
    // Gives the id back; a refusal is traced, as the caller's own failure or result counts.
    void freeEventId(std::uint32_t eventId) noexcept;

    AxisFactoryIf* axisFactory_ = nullptr;
    RefPosGeneratorFactoryIf* refPosGeneratorFactory_ = nullptr;
    RefValueChainManager* chainElementManager_ = nullptr;
    Util::HandleManager<MotionJobIf>* motionJobHandleManager_ = nullptr;
    Util::HandleManager<MultiAxisElement>* multiAxisElementHandleManager_ = nullptr;
    MotionJobManager* motionJobManager_ = nullptr;
    Util::HandleManager<AxisIf>* axisManager_ = nullptr;
    Util::HandleManager<AxisMovementMonitor>* axisMovementMonitorManager_ = nullptr;
    Os::OsFacadeIf& osFacade_;
    Cds::CdsEventManagerIf& cdsEventManager_;
    Util::IdDistributorIf& idDistributor_;
    Cds::CustomJobPlcBypasser* customJobPlcBypasser_ = nullptr;
    Cds::MultiAxisGroupPlcBypasser* multiAxisGroupPlcBypasser_ = nullptr;
    MotionBus::BusIf* localBus_ = nullptr;
    Os::MutexIf* userTaskToRtpInteractionMutex_;
    // Written by the motion task under the list lock, with the calculation of that cycle;
    // read by the monitor getters of the PLC tasks, which hold the list lock too.
    std::atomic<double> lastCycleTime_{0.0};
    std::atomic<std::uint32_t> lastCycleNumber_{0};
    Builders builders_;
    // The events made by createCallbackEventAndId and the ids they hold, until they are
    // closed and deleted.
    std::vector<CallbackEvent> callbackEvents_;
    Os::MutexIf* callbackEventMutex_;
    // Lends the algorithms of cam calculations outside jobs; created last, deleted last.
    CamInAlgorithmManager* camInAlgorithmManager_ = nullptr;
};

} // namespace RefValueChain
