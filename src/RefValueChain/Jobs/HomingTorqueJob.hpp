#pragma once

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "Math/MedianFilter.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "RefValueChain/Jobs/AlgorithmicHomingJobAbstract.hpp"

#include <array>
#include <cstdint>

namespace DeviceAPI {
class AsyncBusCommunicationIf;
}

namespace RefValueChain {

// Homes an axis against a mechanical block: lowers the drive's current limit so that it
// pushes with at most the maximum torque, raises its position-difference limit so that it
// does not fault when held, moves at the homing velocity until high torque at low speed
// shows the block, moves back to where the block began, restores the drive's limits, moves
// off by the offset distance and declares that position the home position. While moving
// it watches travel, speed, direction and the minimum travel; on a fault it halts the
// drive, restores the limits and ends in error. A job that ends otherwise (a stop, an
// error of the axis, deletion) hands the restore to its axis.
//
// Drive parameters go over the drive's service channel, one non-blocking request at a
// time, polled once per cycle. Runs in the motion cycle.
class HomingTorqueJob : public AlgorithmicHomingJobAbstract {
public:
    // The position-difference limit written to the drive while homing.
    static constexpr std::uint32_t MaxPosDiffLoad = 2000000;
    // The highest current limit the drive parameter can take.
    static constexpr double HighestCurrentLimit = 65535.0;

    enum HomingTorqueState : std::uint32_t {
        Idle = 0,
        Start = 1,
        WaitForRequest = 2,
        ReadCurrentLimit = 3,
        CalculateCurrentLimit = 4,
        WriteCurrentLimit = 5,
        ReadPositionDiffLimit = 6,
        WritePositionDiffLimit = 7,
        StartMovement = 8,
        Moving = 9,
        BlockFound = 10,
        MovingBackToBlock = 11,
        RestorePositionDiffLimit = 12,
        RestoreCurrentLimit = 13,
        HaltAfterError = 14,
        StartOffsetMovement = 15,
        OffsetMovement = 16,
        Homed = 17,
        StartMovementToStart = 18,
        MovingToStart = 19,
        Finalize = 20
    };

    explicit HomingTorqueJob(const HomingTorqueParameters& parameters);
    ~HomingTorqueJob() override;

    // Always refused: RefPosGeneratorMethodNotCallable "Homing torque has no setMotionAlgorithm!".
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    MotionJobType::Type getMotionJobType() const override { return MotionJobType::TorqueHoming; }
    // Refused with RefPosGeneratorException_DriveInvalid (29) when the axis has no bus drive
    // with a service channel any more, and with RefPosGeneratorException_ActualTorqueIDNNotMapped
    // (141) when the actual torque is not in the cyclic data; the axis is left as it was.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // Another drive than the one the job homes on: its axis lets go of that one. A request on
    // its way is aborted while the drive is still there, the job reaches it no more and
    // leaves nothing of it to restore, and its next step is refused with
    // RefPosGeneratorException_DriveInvalid (29). Before the preparation, which looks the
    // axis's drive up, nothing happens.
    void setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive) override;
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;
    bool isJobRequiringAdditionalAction() const override;
    // Once, when the job has not ended done and the drive still holds changed limits or is
    // halted by the job: the axis restores the drive. A request still pending is aborted
    // first, so that nothing lands in the job after it is gone.
    void startAdditionalActionIfNeeded() override;
    void terminateUsedRessources() override;

    std::uint32_t getHomingTorqueState() const noexcept { return state_; }
    std::uint16_t getNewCurrentLimit() const noexcept { return newCurrentLimit_; }
    std::uint16_t getCurrentLimitAsRead() const noexcept { return currentLimitData_[0]; }
    std::uint32_t getPositionDiffLimitAsRead() const noexcept;
    bool isCurrentLimitChanged() const noexcept { return currentLimitChanged_; }
    bool isPositionDiffLimitChanged() const noexcept { return positionDiffLimitChanged_; }
    bool isDriveHaltedByJob() const noexcept { return driveHalted_; }
    bool isMinTravelDistanceReached() const noexcept { return minTravelDistanceReached_; }
    // Milliseconds.
    double getBlockTime() const noexcept { return blockTimeMs_; }
    const HomingTorqueParameters& getParameters() const noexcept { return parameters_; }

private:
    void readRequest(DeviceAPI::BusParameterListHandleType parameter, unsigned short* data, unsigned int length,
                     std::uint32_t next);
    void writeRequest(DeviceAPI::BusParameterListHandleType parameter, unsigned short* data, unsigned int length,
                      std::uint32_t next);
    void takeRequestResult(DeviceAPI::AsyncBusCommunicationResult placed, std::uint32_t next);
    void sendCtrlIMaxWriteRequest(std::uint16_t value, std::uint32_t next);
    void sendPosDiffLoadWriteRequest(std::uint32_t value, std::uint32_t next);
    void waitTillCompletedAndSetNewHomingTorqueState();
    [[noreturn]] void failRequest();
    void abortPendingRequest() noexcept;

    void calculateCurrentLimit();
    void monitorHomingMovement(unsigned int timeStamp);
    void monitorMinTravelDistance();
    void detectBlock();
    void sendDriveHaltCommandInCaseOfError();
    void handleDriveHalt(unsigned int timeStamp);
    void followDriveFeedback();
    std::uint32_t checkIsAdditionalMovementNeededBeforeFinalizingJobAndReturnState();
    void triggerErrorOnAxisIfNeeded() const;
    void startRelativePositioning(double distance, MovementDirection::Type direction);
    void startPositioningMovementToStartingPosition();
    void raiseError(Cds::MotionInterfaceResults::Type errorId);
    double userUnits(std::int64_t increments) const noexcept;
    double forward() const noexcept { return directionPositive_ ? 1.0 : -1.0; }
    void runUnlessHalted(unsigned int timeStamp);

    bool directionPositive_;
    bool minTravelDistanceReached_ = false;
    bool positionDiffLimitChanged_ = false;
    bool currentLimitChanged_ = false;
    bool driveStandstillLastCycle_ = false;
    bool driveHalted_ = false;
    bool requestPending_ = false;
    bool additionalActionHandedOver_ = false;
    HomingTorqueParameters parameters_;
    std::int32_t startCommandIncrements_ = 0;
    std::int32_t startFeedbackIncrements_ = 0;
    std::uint32_t state_ = Idle;
    DeviceAPI::Drives::AxisSpecificDriveIf* drive_;
    DeviceAPI::AsyncBusCommunicationIf* communication_ = nullptr;
    double travelledDistance_ = 0.0;
    DeviceAPI::AsyncBusCommunicationResult lastResult_{static_cast<DeviceAPI::DeviceApiResult::Type>(-900), 0};
    std::uint32_t stateAfterRequest_ = Idle;
    // What the reads fill and the writes send, as the words handed to the service channel.
    std::array<unsigned short, 1> stallCurrentData_{};
    std::array<unsigned short, 1> currentLimitData_{};
    std::array<unsigned short, 2> positionDiffLimitData_{};
    std::array<unsigned short, 2> writeData_{};
    std::uint16_t newCurrentLimit_ = 0;
    // Exact: a cycle shorter than a millisecond still counts.
    double blockTimeMs_ = 0.0;
    std::int32_t blockStartIncrements_ = 0;
    std::uint32_t reversalCounter_ = 0;
    std::uint32_t overspeedCounter_ = 0;
    // The drive's position counter runs through its wrap on a long run in one direction:
    // the filter takes the feedback as its distance from where the job was prepared, and
    // every other pair of readings is compared by its distance too.
    std::int32_t medianOrigin_ = 0;
    std::int32_t median_ = 0;
    std::int32_t lastMedian_ = 0;
    std::int32_t increments_ = 0;
    std::int32_t lastIncrements_ = 0;
    std::int32_t referenceIncrements_ = 0;
    bool standstillWatchActive_ = false;
    double userUnitsPerIncrement_ = 0.0;
    Math::MedianFilter<int, 7> medianFilter_;
};

} // namespace RefValueChain
