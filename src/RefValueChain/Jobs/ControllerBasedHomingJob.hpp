#pragma once

#include "RefValueChain/Algorithms/ControllerBasedHomingParameters.hpp"
#include "RefValueChain/Jobs/AlgorithmicHomingJobAbstract.hpp"

#include <atomic>
#include <cstdint>

namespace RefValueChain {

// Homes an axis with set-points the controller computes, while the PLC program reports the
// home signal: the state of a reference switch (type 15) or the position a touch probe
// captured (type 16). It searches the signal with velocity movements, declares the axis
// homed at the home position and ends by stopping or by positioning to absolute 0. It
// watches the travelled distance against a maximum.
//
// The signal fields are written by PLC calls on IEC tasks and read in the motion cycle:
// they are atomic. Everything else runs in the motion cycle.
class ControllerBasedHomingJob : public AlgorithmicHomingJobAbstract {
public:
    // Capture states of the touch probe.
    enum CaptureState : std::uint32_t {
        NoCapture = 0,
        CaptureInProgress = 1,
        PositionCaptured = 2,
        CaptureAbortedExternally = 3,
        CaptureNotInProgress = 4
    };

    ControllerBasedHomingJob(MotionJobType::Type type, const ControllerBasedHomingParameters& parameters);
    ~ControllerBasedHomingJob() override = default;

    // Always refused: RefPosGeneratorMethodNotCallable "Controller based homing has no
    // setMotionAlgorithm!".
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    MotionJobType::Type getMotionJobType() const override { return type_; }
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;

    // The PLC's inputs.
    void setReferenceSwitch(bool on) noexcept { referenceSwitchNow_.store(on); }
    // 1 (true) or 4 (false), unless the capture was aborted externally.
    void setCapturePositionInProgress(bool inProgress) noexcept;
    void triggerExternalCaptureAborted(bool aborted) noexcept;
    void setCapturedPosition(double position) noexcept;

    std::uint32_t getHomingStep() const noexcept { return homingStep_; }
    std::uint32_t getCaptureState() const noexcept { return captureState_.load(); }
    double getTravelledDistance() const noexcept { return travelledDistance_; }
    bool isSwitchCrossed() const noexcept { return switchCrossed_; }
    const ControllerBasedHomingParameters& getParameters() const noexcept { return parameters_; }

private:
    void performReferenceSwitchProcedure(unsigned int timeStamp);
    void performTouchProbeProcedure(unsigned int timeStamp);
    // The switch went off since the last cycle while the axis moves the way the homing
    // mode expects.
    bool checkIfFallingEdgeReachedInCorrectDirection(bool switchNow) const;
    // +1 in the homing direction, -1 against it.
    double forward() const noexcept { return directionPositive_ ? 1.0 : -1.0; }
    void startVelocityMovement(double velocity);
    // Stop (step 7) or position to absolute 0 (step 8).
    void startEndMovement();
    void monitorMaxTravelDistance(bool touchProbe);
    void endCapture(JobState::Type state);

    MotionJobType::Type type_;
    ControllerBasedHomingParameters parameters_;
    bool directionPositive_;
    std::atomic<bool> referenceSwitchNow_{false};
    bool referenceSwitchLastCycle_ = false;
    bool switchCrossed_ = false;
    std::atomic<double> capturedPosition_{0.0};
    std::uint32_t homingStep_ = 0;
    std::atomic<std::uint32_t> captureState_{NoCapture};
    Physics::MovementValues startValues_;
    double travelledDistance_ = 0.0;
};

} // namespace RefValueChain
