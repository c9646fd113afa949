#pragma once

#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "Util/Handle.hpp"

#include <cstdint>

namespace MotionBus {
class BusIf;
}
namespace RTMotionProcess {
class MotionCycleIf;
}
namespace Util {
struct EventIdentifier;
template <typename T>
class HandleManagerIf;
} // namespace Util

namespace RefValueChain {

class AxisIf;
class AxisMovementMonitor;
class CamInAlgorithmAbstract;
class MasterChannel;
class MotionAlgorithmParameters;
class MotionJobIf;
class MotionJobManagerIf;
class MotionJobParameter;
class MultiAxisElement;
class MultiAxisGroup;
class SlaveChannel;

// The one entry of the motion kernel: everything the PLC binding asks of axes, axis
// movement monitors, motion jobs, callback events and multi-axis groups, the cyclic
// calculation of all axes for the real-time motion cycle, and the reactions to the PLC's
// application stop and cold reset.
//
// An operation that works on axes or monitors needs the chain-element manager, which
// initStep2 creates; before that it throws RefPosGeneratorException "chainElementManager
// is NULL" (1). A monitor handle that names no monitor, and an axis handle that names no
// axis, throw AxisException_InvalidAxisHandle "Handle cannot be found" (28).
class RefValueChainFacadeIf {
public:
    virtual AxisIf* createAxis(Axes::Type type) = 0;
    virtual AxisIf* getAxisByHandle(const Util::Handle<AxisIf>& handle) const = 0;
    virtual Util::Handle<AxisIf> getHandleOfAxis(const AxisIf* axis) const = 0;
    virtual void deleteAxis(AxisIf* axis) = 0;

    // The monitor operations take the monitor's handle as the PLC holds it.
    virtual void axisMovementMonitorConnectToMaster(std::uint32_t monitorHandle, std::uint32_t axisHandle) = 0;
    virtual AxisMovementMonitor* axisMovementMonitorCreate() = 0;
    virtual Util::Handle<AxisMovementMonitor> axisMovementMonitorGetHandle(const AxisMovementMonitor* monitor) const = 0;
    virtual AxisMovementMonitor* axisMovementMonitorGetByHandle(const Util::Handle<AxisMovementMonitor>& handle) const = 0;
    virtual void axisMovementMonitorDeleteByHandle(std::uint32_t monitorHandle) = 0;
    virtual void axisMovementMonitorDisconnectFromMaster(std::uint32_t monitorHandle) = 0;
    // The getters of movement values first bring the monitor up to the last motion cycle
    // (its time step and cycle number; both 0 before the first cycle).
    virtual double axisMovementMonitorGetAcceleration(std::uint32_t monitorHandle) const = 0;
    virtual bool axisMovementMonitorGetError(std::uint32_t monitorHandle) const = 0;
    virtual double axisMovementMonitorGetPosition(std::uint32_t monitorHandle) const = 0;
    virtual Cds::MotionInterfaceResults::Type axisMovementMonitorGetResult(std::uint32_t monitorHandle) const = 0;
    virtual double axisMovementMonitorGetVelocity(std::uint32_t monitorHandle) const = 0;
    virtual bool axisMovementMonitorIsConnected(std::uint32_t monitorHandle) const = 0;
    // relative: the value is added to the monitor's position.
    virtual void axisMovementMonitorSetPosition(std::uint32_t monitorHandle, bool relative, double value) = 0;

    virtual MultiAxisGroup* createMultiAxisGroup(std::uint32_t componentId) = 0;
    // The group's state, in the numbers of the job states.
    virtual JobState::Type getMultiAxisGroupState(MultiAxisGroup* group) const = 0;
    virtual Util::Handle<MultiAxisElement> getHandleOfMultiAxisElement(MultiAxisElement* element) const = 0;
    virtual void deleteMultiAxisGroup(MultiAxisGroup* group) = 0;

    // The axis follows the controller-internal bus from now on.
    virtual void switchAxisToControllerInternalBus(AxisIf* axis) = 0;
    virtual MotionJobIf* createMotionJob(MotionJobParameter& parameter) = 0;

    virtual Cds::MotionInterfaceResults::Type setMovementValuesOfSlaveChannel(SlaveChannel* channel,
                                                                              Physics::MovementValues values) = 0;
    virtual Cds::MotionInterfaceResults::Type setPositionOnSlaveChannel(SlaveChannel* channel, double position,
                                                                        bool relative) = 0;
    virtual Physics::MovementValues getMovementValuesOfSlaveChannel(SlaveChannel* channel) const = 0;
    virtual MultiAxisElement* convertHandleToPointer(const Util::Handle<MultiAxisElement>& handle) const = 0;
    virtual void resetMultiAxisGroup(MultiAxisGroup* group) = 0;
    virtual SlaveChannel* createSlaveChannel(const Util::Handle<AxisIf>& axisHandle,
                                             const Util::Handle<MultiAxisElement>& groupHandle) = 0;
    virtual MasterChannel* createMasterChannel(const Util::Handle<AxisIf>& axisHandle,
                                               const Util::Handle<MultiAxisElement>& groupHandle) = 0;
    // Starts the group between two cyclic calculations, never during one.
    virtual void startmultiaxisgroup(const Util::Handle<MultiAxisElement>& groupHandle) = 0;
    virtual bool isMovementValueOfMasterChannelValid(MasterChannel* channel) const = 0;

    // Takes a free event id into identifier->eventId and creates the runtime event for it
    // and identifier->componentId; returns the runtime's event handle. A failed creation
    // keeps no id.
    virtual void* createCallbackEventAndId(Util::EventIdentifier* identifier) = 0;
    // Closes, then deletes the event; the id it was created with is free again afterwards.
    virtual void closeAndDeleteCallbackEvent(void* eventHandle) = 0;
    // Whether the handle names an event that createCallbackEventAndId made and that is not
    // yet closed: the only events a job may post its requests to.
    virtual bool isCallbackEvent(void* eventHandle) = 0;

    // A handle that names no job throws RefPosGeneratorException_JobHandleInvalid (19).
    virtual MotionJobIf* getMotionJobByHandle(const Util::Handle<MotionJobIf>& handle) const = 0;
    virtual Util::Handle<MotionJobIf> getHandleOfMotionJob(const MotionJobIf* job) const = 0;
    // The job is deleted by the motion cycle's sweep, once its chain has let it go.
    virtual void markJobForDeletion(MotionJobIf* job) = 0;
    virtual void setMotionCycle(RTMotionProcess::MotionCycleIf* motionCycle) = 0;
    // Seconds.
    virtual double getCurrentCycleTime() const = 0;
    virtual void updateCycleTime() = 0;
    // Motion task, once per cycle: every axis, monitor and group in creation order, under
    // "userTaskToRtpInteractionMutex". The marked jobs are not swept here.
    virtual void performCyclicCalculation(double timeStep, std::uint32_t cycleNumber) = 0;
    // Every coordinate axis reacts to the stop of the PLC application; nothing is deleted.
    virtual void reactOnPlcApplicationStop() = 0;
    // Motion task, once per cycle after the cyclic calculation.
    virtual void deleteMotionJobsMarkedForDeletion() = 0;
    // Completes the kernel with the master's motion bus and the controller-internal bus.
    virtual void initStep2(MotionBus::BusIf* bus, MotionBus::BusIf* localBus) = 0;
    // -1 without a job manager.
    virtual std::int32_t getNumberOfMotionJobs() const = 0;
    virtual Util::HandleManagerIf<MultiAxisElement>* getMultiAxisElementHandleManager() const = 0;
    virtual MotionJobManagerIf* getMotionJobManager() const = 0;
    // Every multi-axis group is reset after done; axes, jobs and monitors stay as they are.
    virtual void reactOnPlcResetCold() = 0;
    virtual CamInAlgorithmAbstract* createCamInCalulationAlgorithm(MotionAlgorithmParameters& parameters) = 0;
    virtual void deleteCamInCalulationAlgorithm(CamInAlgorithmAbstract* algorithm) = 0;

    // The kernel's lock between the PLC's tasks and the motion task's cyclic calculation and
    // sweep ("userTaskToRtpInteractionMutex", recursive). A failure to take or give it
    // throws RefPosGeneratorException "Error lock Mutex: userTaskInteractionMutex" /
    // "Error unlock Mutex: userTaskInteractionMutex" (1).
    virtual void setUserTaskToRtpInteractionLock() = 0;
    virtual void resetUserTaskToRtpInteractionLock() = 0;

    // Held by a PLC call from the moment it turns a handle into an object until it is done
    // with it: no job or axis that it reaches is destroyed by the sweep or another PLC task
    // halfway, and what it reads is never half written by the cycle.
    class PlcCall {
    public:
        explicit PlcCall(RefValueChainFacadeIf& facade) : facade_(facade) { facade_.setUserTaskToRtpInteractionLock(); }
        PlcCall(const PlcCall&) = delete;
        PlcCall& operator=(const PlcCall&) = delete;
        // A lock that cannot be given back leaves the call's own outcome as it is.
        ~PlcCall()
        {
            try {
                facade_.resetUserTaskToRtpInteractionLock();
            } catch (...) {
            }
        }

    private:
        RefValueChainFacadeIf& facade_;
    };

    virtual ~RefValueChainFacadeIf() = default;
};

} // namespace RefValueChain
