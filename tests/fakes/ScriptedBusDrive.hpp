#pragma once

// A drive that works over its bus (working mode 1), scripted for the homing jobs until the
// device layer's real bus drive runs against the simulated ring; the real drive replaces
// it then.
//
// The plant, stepped once per motion cycle by step() (before the kernel's calculation, as
// the device layer's update walk): the position command follows moveRelative; the
// feedback follows the command, except that it stops at a block (blockPosition, in the
// direction of blockDirection), where the drive's torque rises to what its current limit
// allows. Halted, it stops where it is. Positions in user units are increments through a
// scaler: user = (increments - scalerIncrements) / incrementsPerUnit + scalerPosition.
//
// The service channel: a request placed is answered RequestPending (298) for
// requestCycles steps, then Success (0); busyPlacements placements in a row are refused
// with RequestStillRunning (-307); failNextRequestWith makes the next placed request end
// with that code. A read lands in the caller's words when it completes, a write takes
// them when placed. With parametersInCyclicData the parameters are in the cyclic data: a
// non-blocking read or write of one is served at once, answered (0, 0) as the device layer
// answers it, and there is no request to ask about. The homing procedure command (HomingStart) runs procedureCycles steps
// and then sets the feedback to the homing set position; procedureResult decides its end.
// With procedureIgnoresCommands the drive runs that procedure on its own: from the step
// after the procedure was placed it moves by procedureIncrementsPerStep per step and
// ignores the command values (its status is not active); once the procedure has ended or
// was aborted it stands, and resumeSteps steps later it follows the command values again.
// The status is the one the last step reported, as a status word read at the start of the
// cycle: an abort within a cycle shows in the next.
//
// Plain code, nothing allocated: usable in the motion cycle's allocation checks.

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"

#include <array>
#include <cstdint>

namespace Fakes {

class ScriptedBusDrive : public DeviceAPI::Drives::AxisSpecificDriveIf, public DeviceAPI::AsyncBusCommunicationIf {
public:
    using Handle = DeviceAPI::BusParameterListHandleType;
    using Element = DeviceAPI::BusParameterElement::Type;
    using Result = DeviceAPI::DeviceApiResult::Type;
    using AsyncResult = DeviceAPI::AsyncBusCommunicationResult;

    ScriptedBusDrive();
    ~ScriptedBusDrive() override = default;

    // One motion cycle of the plant and the service channel.
    void step();
    // The device layer is about to delete the drive: tells the axis it is connected to.
    void announceDeletion();

    // --- scripting ---
    double cycleTime = 0.001;
    double incrementsPerUnit = 1000.0;
    DeviceAPI::WorkingMode::type workingMode = DeviceAPI::WorkingMode::Activated;
    bool hasServiceChannel = true;
    bool driveError = false;
    bool actualTorqueMapped = true;
    // The block: none unless set; the feedback does not pass it in blockDirection (+1/-1).
    bool blockActive = false;
    double blockPosition = 0.0;
    int blockDirection = 1;
    // Nm.
    double stallTorque = 2.0;
    double frictionTorque = 0.1;
    // Parameters.
    std::uint16_t stallCurrent = 1000;
    std::uint16_t currentLimit = 1000;
    std::uint32_t positionDiffLoad = 1000;
    std::int32_t homingSetPosition = 0;
    // Service channel.
    unsigned int requestCycles = 1;
    unsigned int busyPlacements = 0;
    bool parametersInCyclicData = false;
    Result failNextRequestWith = DeviceAPI::DeviceApiResult::Success;
    unsigned int procedureCycles = 3;
    Result procedureResult = DeviceAPI::DeviceApiResult::Success;
    // Extra increments added to the feedback per step (a drive running away).
    std::int32_t feedbackDrift = 0;
    // Where the drive's 32-bit position counter stands when the plant's own count is 0: the
    // feedback and command values it reports are shifted by it, modulo 2^32, as a drive's are
    // after a long run in one direction. The plant, its positions in user units and the
    // observation below keep their own count.
    std::uint32_t positionCounterOffset = 0;
    bool procedureIgnoresCommands = false;
    std::int32_t procedureIncrementsPerStep = 0;
    unsigned int resumeSteps = 0;

    // --- observation ---
    unsigned int placedRequests = 0;
    unsigned int refusedPlacements = 0;
    unsigned int abortedRequests = 0;
    unsigned int abortedProcedures = 0;
    // Requests and procedures let go of, unfetched (one aborted before is already gone).
    unsigned int abandonedRequests = 0;
    unsigned int haltCalls = 0;
    unsigned int restartCalls = 0;
    unsigned int currentLimitWrites = 0;
    unsigned int positionDiffLoadWrites = 0;
    bool halted = false;
    bool procedureRunning = false;
    std::int32_t feedbackIncrements() const noexcept { return feedback_; }
    double commandIncrements() const noexcept { return command_; }
    // The position command in user units.
    double commandPosition() const noexcept;
    bool ignoresCommands() const noexcept { return ignoringCommands_; }
    double torqueNow() const noexcept { return torque_; }
    // Requests placed and not yet answered or aborted.
    unsigned int openRequests() const noexcept;

    // --- MotionJobSpecificDriveIf ---
    double getScaledPositionFeedbackDrive() const override { return getScaledPositionFeedback(); }
    void halt() override;
    bool isDriveInStandstill() const override;
    bool isDriveStatusActive() const override { return enabled_ && !ignoringCommands_; }
    bool isDriveStatusHalt() const override { return halted; }
    bool isHaltCommanded() const override { return halted; }
    void restartAfterHalt() override;
    void updateAccumulatedVelocities() override {}

    // --- AxisSpecificDriveIf ---
    void setFeedbackAsRefPosition() override { command_ = feedback_; }
    void enable(bool on) override { enabled_ = on; }
    bool hasToBeFollowed() const override { return !isDriveStatusActive(); }
    void moveRelative(double distance) override;
    void moveWithVelocityOrTorque(const RefValueChain::Physics::MovementValues& /*values*/) override {}
    void setCsxOperationMode(unsigned int operationMode) override { operationMode_ = operationMode; }
    std::uint8_t getMappedDatasForCyclicSynchronousDriveModes() const override { return 0; }
    std::uint8_t getTriedMappedDatasForCyclicSynchronousDriveModes() const override { return 0; }
    RefValueChain::OperationMode::Type getOperationModeFromCommandWord() const override;
    RefValueChain::OperationModeStatus::Type getOperationModeFromStatusWord() const override;
    void leaveOperationStateWithStop() override {}
    void setReferencePosition(double position) override;
    void setReferenceVelocity(double /*velocity*/) override {}
    void setReferenceAcceleration(double /*acceleration*/) override {}
    void performFirstCycleInOperationStateInitialization() override {}
    void resetWasInOperationStateInLastCycle() override {}
    bool wasDriveInOperationStateInLastCycle() const override { return true; }
    bool getTimeoutError() const override { return false; }
    void resetTimeoutError() override {}
    bool hasOperationModeSwitchTakenTooLong() const override { return false; }
    bool isDriveReadyAndPowerApplied() const override { return false; }
    DeviceAPI::Drives::AxisSpecificDriveStatus getCurrentAxisSpecificDriveStatus() const override;
    DeviceAPI::AsyncBusCommunicationIf* getSlaveAsyncBusCommunicationAspect() override;
    std::int32_t readPositionFeedbackValue() const override;
    std::int32_t readPositionCommandValue() const override;
    void configureScaler(double position, std::int32_t increments) override;
    std::int32_t calculateTargetIncrementsFromHomingTargetAxisPos(double position) const override;
    double calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const override;
    double convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) const override;
    double getContinuousStallTorqueInNm() const override { return stallTorque; }
    void updatePositionCommandValue() override { command_ = feedback_; }
    bool isActualTorqueMappedInCyclicCommunication() override { return actualTorqueMapped; }
    double getActualTorque() override { return torque_; }

    // --- AxisSpecificDeviceIf ---
    bool isEnabled() const override { return enabled_; }
    bool getError() const override { return driveError; }
    bool isReadyToOperate() const override { return enabled_; }
    void setRelativePosition(double distance) override { scalerPosition_ += distance; }
    void initializeWithCurrentDeviceIncrements() override {}
    void setAbsolutePositionInUserCoordinates(double position) override;
    std::int32_t getType() const override { return 2; }
    void resetDeviceScalerMovementValues() override {}
    double getScaledPositionFeedback() const override { return toUser(feedback_); }
    double getScaledPositionFeedbackInLimits() const override { return getScaledPositionFeedback(); }
    double getScaledPositionFeedbackLastCycle() const override { return toUser(lastFeedback_); }
    double getScaledVelocityFeedback() const override;
    double getScaledAccelerationFeedback() const override { return 0.0; }
    DeviceAPI::WorkingMode::type getCurrentWorkingMode() const override { return workingMode; }
    void setScalerParameterChangeBlock(bool /*block*/) override {}
    void startReset() override { driveError = false; }
    DeviceAPI::PlcLibDefined::DeviceResetState::Type checkAndExecuteDeviceReset() override;
    bool isConnectedToAxis() override { return connected_; }
    void connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* listener) override
    {
        listener_ = listener;
        connected_ = true;
    }
    void disconnectFromAxis() override
    {
        listener_ = nullptr;
        connected_ = false;
    }
    bool isCommunicationToDeviceLost() override { return false; }
    void throwExceptionOnDeviceError() override {}
    void setModuloPeriod(double period) override { moduloPeriod_ = period; }
    double getModuloPeriod() const override { return moduloPeriod_; }

    // --- AsyncBusCommunicationIf ---
    Result readAsyncDataBlocking(unsigned int idn, Element element, unsigned short* data,
                                 unsigned int length) const override;
    Result readAsyncDataBlocking(Handle handle, Element element, unsigned short* data,
                                 unsigned int length) const override;
    AsyncResult readAsyncDataNonBlocking(unsigned int idn, Element element, unsigned short* data,
                                         unsigned int length) override;
    AsyncResult readAsyncDataNonBlocking(Handle handle, Element element, unsigned short* data,
                                         unsigned int length) override;
    Result readAsyncBusCommunicationResult(DeviceAPI::AsyncBusComHandle requestId) override;
    Result writeAsyncDataBlocking(unsigned int idn, Element element, unsigned short* data,
                                  unsigned int length) override;
    Result writeAsyncDataBlocking(Handle handle, Element element, unsigned short* data, unsigned int length) override;
    AsyncResult writeAsyncDataNonBlocking(unsigned int idn, Element element, unsigned short* data,
                                          unsigned int length) override;
    AsyncResult writeAsyncDataNonBlocking(Handle handle, Element element, unsigned short* data,
                                          unsigned int length) override;
    void throwExceptionIfWriteAsyncDataFailed(Result /*result*/, unsigned int /*idn*/) override {}
    void throwExceptionIfWriteAsyncDataFailed(Result /*result*/, Handle /*handle*/) override {}
    Result executeAsyncFunctionBlocking(unsigned int idn, Util::Timeout<unsigned int> timeout) override;
    Result executeAsyncFunctionBlocking(Handle handle, Util::Timeout<unsigned int> timeout) override;
    AsyncResult executeAsyncFunctionNonBlocking(unsigned int idn) override;
    AsyncResult executeAsyncFunctionNonBlocking(Handle handle) override;
    AsyncResult executeAsyncFunctionNonBlockingUnfetched(unsigned int idn) override
    {
        return executeAsyncFunctionNonBlocking(idn);
    }
    void abortAsyncFunction(DeviceAPI::AsyncBusComHandle requestId) override;
    Result getAsyncFunctionStatus(DeviceAPI::AsyncBusComHandle requestId) override;
    void abortAsyncBusCommunicationRequestCauseOfTimeout(DeviceAPI::AsyncBusComHandle requestId) override;
    void abandonAsyncBusCommunicationRequest(DeviceAPI::AsyncBusComHandle requestId) override;
    void abandonAsyncFunction(DeviceAPI::AsyncBusComHandle requestId) override;
    Result getCurrentAsyncFunctionStatus() override;
    // A PLC's requests, kept apart from the kernel's: neither reaches the other's by id.
    AsyncResult readAsyncDataNonBlockingForPlc(unsigned int idn, Element element, unsigned short* data,
                                               unsigned int length, DeviceAPI::PlcRequestRoute route,
                                               DeviceAPI::PlcApplicationId application) override;
    AsyncResult writeAsyncDataNonBlockingForPlc(unsigned int idn, Element element, unsigned short* data,
                                                unsigned int length, DeviceAPI::PlcRequestRoute route,
                                                DeviceAPI::PlcApplicationId application) override;
    Result readPlcAsyncBusCommunicationResult(DeviceAPI::AsyncBusComHandle requestId) override;
    void abortPlcAsyncBusCommunicationRequest(DeviceAPI::AsyncBusComHandle requestId) override;
    void letGoOfPlcRequests() noexcept override;

private:
    enum class Kind : std::uint8_t { None, Read, Write, Procedure };
    struct Request {
        Kind kind = Kind::None;
        DeviceAPI::AsyncBusComHandle id = 0;
        Handle parameter = Handle::SercosAddressParameter;
        unsigned short* data = nullptr;
        unsigned int length = 0;
        unsigned int cyclesLeft = 0;
        Result result = DeviceAPI::DeviceApiResult::RequestPending;
        bool answered = false;
        // Its requester will never fetch it: freed as it is answered.
        bool abandoned = false;
        bool plc = false;
    };
    static constexpr std::size_t MaximumRequests = 16;

    double toUser(std::int32_t increments) const noexcept;
    void followCommand();
    void stepOnItsOwn();
    AsyncResult place(Kind kind, Handle parameter, unsigned short* data, unsigned int length);
    // The kernel's request of that id (the PLC's for plc).
    Request* find(DeviceAPI::AsyncBusComHandle id, bool plc = false);
    void complete(Request& request);
    void copyParameter(Handle parameter, unsigned short* data, unsigned int length, bool toDrive);

    bool enabled_ = false;
    bool ignoringCommands_ = false;
    unsigned int stepsToResume_ = 0;
    bool connected_ = false;
    DeviceAPI::CallBackOfDeviceEventsIf* listener_ = nullptr;
    unsigned int operationMode_ = 0;
    double moduloPeriod_ = 0.0;
    double command_ = 0.0;
    std::int32_t feedback_ = 0;
    std::int32_t lastFeedback_ = 0;
    double torque_ = 0.0;
    double scalerPosition_ = 0.0;
    std::int32_t scalerIncrements_ = 0;
    std::array<Request, MaximumRequests> requests_{};
    DeviceAPI::AsyncBusComHandle nextId_ = 1;
};

} // namespace Fakes
