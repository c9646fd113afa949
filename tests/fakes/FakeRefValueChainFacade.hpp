/*
 * Mocks the motion kernel's facade with gmock, so that a test scripts the answers and checks the
 * calls. Each operation is a MOCK_METHOD without behaviour of its own: a call without an action
 * returns gmock's default, such as a null pointer, zero or false. No state links the methods, so a
 * test that creates an object and later looks it up by handle has to script both calls.
 * Expectations must be set before the code under test runs, and gmock verifies them when the mock
 * is destroyed.
 */
#pragma once

#include "RefValueChain/RefValueChainFacadeIf.hpp"

#include <gmock/gmock.h>

#include <cstdint>

namespace Fakes {

// The motion kernel facade as the PLC binding and the shell see it.
class FakeRefValueChainFacade : public RefValueChain::RefValueChainFacadeIf {
public:
    // A plain mock, not a NiceMock: a call without an expectation still works, but gmock prints a
    // warning for it. Wrap the class in NiceMock or StrictMock where a test wants silence or a
    // failure.
    FakeRefValueChainFacade();
    ~FakeRefValueChainFacade() override;

    // With `override` the build fails as soon as a signature here no longer matches the interface.
    MOCK_METHOD(RefValueChain::AxisIf*, createAxis, (RefValueChain::Axes::Type), (override));
    MOCK_METHOD(RefValueChain::AxisIf*, getAxisByHandle, (const Util::Handle<RefValueChain::AxisIf>&), (const, override));
    MOCK_METHOD(Util::Handle<RefValueChain::AxisIf>, getHandleOfAxis, (const RefValueChain::AxisIf*), (const, override));
    MOCK_METHOD(void, deleteAxis, (RefValueChain::AxisIf*), (override));
    MOCK_METHOD(void, axisMovementMonitorConnectToMaster, (std::uint32_t, std::uint32_t), (override));
    MOCK_METHOD(RefValueChain::AxisMovementMonitor*, axisMovementMonitorCreate, (), (override));
    MOCK_METHOD(Util::Handle<RefValueChain::AxisMovementMonitor>, axisMovementMonitorGetHandle, (const RefValueChain::AxisMovementMonitor*), (const, override));
    MOCK_METHOD(RefValueChain::AxisMovementMonitor*, axisMovementMonitorGetByHandle, (const Util::Handle<RefValueChain::AxisMovementMonitor>&), (const, override));
    // Takes the monitor as a plain number, as the monitor operations below do, while
    // axisMovementMonitorGetByHandle takes the typed handle. The mock does not translate between
    // the two, so a test must script matching values.
    MOCK_METHOD(void, axisMovementMonitorDeleteByHandle, (std::uint32_t), (override));
    MOCK_METHOD(void, axisMovementMonitorDisconnectFromMaster, (std::uint32_t), (override));
    MOCK_METHOD(double, axisMovementMonitorGetAcceleration, (std::uint32_t), (const, override));
    MOCK_METHOD(bool, axisMovementMonitorGetError, (std::uint32_t), (const, override));
    MOCK_METHOD(double, axisMovementMonitorGetPosition, (std::uint32_t), (const, override));
    // An enum result without an action is the value zero, whatever result that number names.
    MOCK_METHOD(Cds::MotionInterfaceResults::Type, axisMovementMonitorGetResult, (std::uint32_t), (const, override));
    MOCK_METHOD(double, axisMovementMonitorGetVelocity, (std::uint32_t), (const, override));
    MOCK_METHOD(bool, axisMovementMonitorIsConnected, (std::uint32_t), (const, override));
    MOCK_METHOD(void, axisMovementMonitorSetPosition, (std::uint32_t, bool, double), (override));
    MOCK_METHOD(RefValueChain::MultiAxisGroup*, createMultiAxisGroup, (std::uint32_t), (override));
    MOCK_METHOD(RefValueChain::JobState::Type, getMultiAxisGroupState, (RefValueChain::MultiAxisGroup*), (const, override));
    MOCK_METHOD(Util::Handle<RefValueChain::MultiAxisElement>, getHandleOfMultiAxisElement, (RefValueChain::MultiAxisElement*), (const, override));
    MOCK_METHOD(void, deleteMultiAxisGroup, (RefValueChain::MultiAxisGroup*), (override));
    MOCK_METHOD(void, switchAxisToControllerInternalBus, (RefValueChain::AxisIf*), (override));
    // The parameter is a non-const reference, so an action may change the caller's job parameter.
    MOCK_METHOD(RefValueChain::MotionJobIf*, createMotionJob, (RefValueChain::MotionJobParameter&), (override));
    MOCK_METHOD(Cds::MotionInterfaceResults::Type, setMovementValuesOfSlaveChannel, (RefValueChain::SlaveChannel*, RefValueChain::Physics::MovementValues), (override));
    MOCK_METHOD(Cds::MotionInterfaceResults::Type, setPositionOnSlaveChannel, (RefValueChain::SlaveChannel*, double, bool), (override));
    // Does not reflect what setMovementValuesOfSlaveChannel was given; a test that needs the
    // values back has to store them in an action.
    MOCK_METHOD(RefValueChain::Physics::MovementValues, getMovementValuesOfSlaveChannel, (RefValueChain::SlaveChannel*), (const, override));
    MOCK_METHOD(RefValueChain::MultiAxisElement*, convertHandleToPointer, (const Util::Handle<RefValueChain::MultiAxisElement>&), (const, override));
    MOCK_METHOD(void, resetMultiAxisGroup, (RefValueChain::MultiAxisGroup*), (override));
    MOCK_METHOD(RefValueChain::SlaveChannel*, createSlaveChannel, (const Util::Handle<RefValueChain::AxisIf>&, const Util::Handle<RefValueChain::MultiAxisElement>&), (override));
    MOCK_METHOD(RefValueChain::MasterChannel*, createMasterChannel, (const Util::Handle<RefValueChain::AxisIf>&, const Util::Handle<RefValueChain::MultiAxisElement>&), (override));
    MOCK_METHOD(void, startmultiaxisgroup, (const Util::Handle<RefValueChain::MultiAxisElement>&), (override));
    MOCK_METHOD(bool, isMovementValueOfMasterChannelValid, (RefValueChain::MasterChannel*), (const, override));
    MOCK_METHOD(void*, createCallbackEventAndId, (Util::EventIdentifier*), (override));
    MOCK_METHOD(void, closeAndDeleteCallbackEvent, (void*), (override));
    MOCK_METHOD(bool, isCallbackEvent, (void*), (override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getMotionJobByHandle, (const Util::Handle<RefValueChain::MotionJobIf>&), (const, override));
    MOCK_METHOD(Util::Handle<RefValueChain::MotionJobIf>, getHandleOfMotionJob, (const RefValueChain::MotionJobIf*), (const, override));
    // Neither this nor deleteMotionJobsMarkedForDeletion deletes a job, so jobs that a test hands
    // out stay its own to free.
    MOCK_METHOD(void, markJobForDeletion, (RefValueChain::MotionJobIf*), (override));
    MOCK_METHOD(void, setMotionCycle, (RTMotionProcess::MotionCycleIf*), (override));
    // Independent of setMotionCycle and updateCycleTime: it yields 0.0 until a test scripts it,
    // which matters to code that divides by the cycle time.
    MOCK_METHOD(double, getCurrentCycleTime, (), (const, override));
    MOCK_METHOD(void, updateCycleTime, (), (override));
    MOCK_METHOD(void, performCyclicCalculation, (double, std::uint32_t), (override));
    MOCK_METHOD(void, reactOnPlcApplicationStop, (), (override));
    MOCK_METHOD(void, deleteMotionJobsMarkedForDeletion, (), (override));
    MOCK_METHOD(void, initStep2, (MotionBus::BusIf*, MotionBus::BusIf*), (override));
    MOCK_METHOD(std::int32_t, getNumberOfMotionJobs, (), (const, override));
    MOCK_METHOD(Util::HandleManagerIf<RefValueChain::MultiAxisElement>*, getMultiAxisElementHandleManager, (), (const, override));
    MOCK_METHOD(RefValueChain::MotionJobManagerIf*, getMotionJobManager, (), (const, override));
    MOCK_METHOD(void, reactOnPlcResetCold, (), (override));
    MOCK_METHOD(RefValueChain::CamInAlgorithmAbstract*, createCamInCalulationAlgorithm, (RefValueChain::MotionAlgorithmParameters&), (override));
    MOCK_METHOD(void, deleteCamInCalulationAlgorithm, (RefValueChain::CamInAlgorithmAbstract*), (override));
    // Takes no real lock. A test that wants set and reset to be paired or ordered has to demand
    // it, for example with InSequence.
    MOCK_METHOD(void, setUserTaskToRtpInteractionLock, (), (override));
    MOCK_METHOD(void, resetUserTaskToRtpInteractionLock, (), (override));
};

} // namespace Fakes
