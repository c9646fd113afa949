#pragma once

#include "RefValueChain/Algorithms/BasicCamParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Algorithms/MotionStartModes.hpp"
#include "RefValueChain/Algorithms/RampInAlgorithm.hpp"
#include "RefValueChain/Cam/CamSwitchPoint.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmIf.hpp"

#include <cstdint>

namespace RefValueChain {

class MasterAsSeenBySlaveGeneratorIf;

// Couples a slave axis to a master axis through a cam: every cycle it takes the master as
// the slave sees it (scaled, offset, shifted by phasing), maps it through its cam type,
// applies slave scaling and offset, handles the ends of the profile (a periodic cam wraps
// master and slave by one period, a non-periodic one holds the end values), a pending
// start of the next cam at a master position, and a superimposed ramp-in.
//
// The factory constructs the concrete classes in place with their cam type as a member
// and hands over the master view; nothing is allocated.
class CamInAlgorithmAbstract : public MotionAlgorithmAbstract {
public:
    enum ProfileState : std::uint32_t {
        Inside = 0,
        JustAboveEnd = 1,
        JustBelowStart = 2,
        Above = 3,
        Below = 4,
        StartAtMasterPositionCrossed = 5
    };

    CamInAlgorithmAbstract(const CamInAlgorithmAbstract&) = delete;
    CamInAlgorithmAbstract& operator=(const CamInAlgorithmAbstract&) = delete;
    ~CamInAlgorithmAbstract() override = default;

    void setCamTypAlgorithm(CamTypeAlgorithmIf* camType) noexcept { camType_ = camType; }
    void setMasterAsSeenBySlaveGenerator(MasterAsSeenBySlaveGeneratorIf* masterView) noexcept
    {
        masterView_ = masterView;
    }
    MasterAsSeenBySlaveGeneratorIf* getMasterAsSeenBySlaveGenerator() const noexcept { return masterView_; }

    void setParameters(const MotionAlgorithmParameters* parameters) override;
    void calculateMovement(unsigned int cycle) override;
    void setPositionRelative(const double& distance) override;
    AxisIf* getMasterAxis() override { return basicCam_.masterAxis; }
    void disconnectFromMaster() override;
    void setCycleTime(double cycleTime) override;

    // A cam is always prepared with this form; the one-argument form is refused.
    using MotionAlgorithmAbstract::prepare;
    virtual void prepare(const Physics::MovementValues& slave, double moduloRange, CamSwitchPoint switchPoint,
                         unsigned int cycle);
    virtual bool getEndOfProfile() const { return endOfProfile_; }
    virtual void notifyMasterSeenBySlaveThatCamWasAborted();
    // The job after the cam was refused: the cam runs on, the view's job not aborted.
    void notifyMasterSeenBySlaveThatCamRunsOn();

    void notifyRequestOfStartAtMasterPosition(double position, AxisIf* master);
    bool isStartAtMasterPositionRequested() const noexcept { return startAtMasterPositionRequest_ == 1; }
    const CamSwitchPoint& getPointWhereCamWantsToLeave() const noexcept { return switchPoint_; }
    bool getInterruptedCalculationAtEOP() const noexcept { return interruptedAtEndOfProfile_; }
    double getRemainingRampInTime() const { return rampIn_.getRemainingRampInTime(); }
    // How much faster the positions of the superimposed ramp-in move, and accelerate, than
    // the velocity and acceleration it adds to the cam's: a ramp-in stretched to whole
    // cycles adds its profile's. Only velocity and acceleration are set; all zero while no
    // ramp-in is superimposed.
    Physics::MovementValues getRampInMotionOfPositionsBeyondItsValues() const;
    double getMasterOffset() const noexcept { return basicCam_.masterOffset; }
    bool needsHomedAxis() const noexcept;
    bool isAxisCoupledWithMaster(AxisIf* master) const;
    void setJobBeforeWasCam(bool jobBeforeWasCam) noexcept { jobBeforeWasCam_ = jobBeforeWasCam; }
    std::uint32_t getProfileState() const noexcept { return profileState_; }
    bool isPeriodic() const noexcept { return periodic_; }

    // Outside a job: the cam type's preparation with zeroed values, the profile's extrema
    // scaled to the slave, and the slave's values for a given master state.
    void prepareCamTypeAlgorithm();
    ProfileExtrema calculateAndReturnProfileExtremaValues(double masterVelocity, double masterAcceleration) const;
    Physics::MovementValues calculateMovementValuesForGivenMasterMovementValues(const Physics::MovementValues& master,
                                                                                bool wrap, double modulo) const;

protected:
    CamInAlgorithmAbstract() = default;

private:
    // Prepare.
    void initializeMasterAsSeenBySlave(const CamSwitchPoint& switchPoint, unsigned int cycle);
    void updateInitializationOfMasterAsSeenBySlave(unsigned int cycle);
    void initializeMasterAsSeenBySlaveJobBeforeWasCam(const CamSwitchPoint& switchPoint, unsigned int cycle);
    void calculateInitialeMasterAsSeenBySlavePosition();
    void initializeSlavePosition(const CamSwitchPoint& switchPoint, const Physics::MovementValues& slave,
                                 double moduloRange, unsigned int cycle);
    void connectSetposToCurrentPos(const CamSwitchPoint& switchPoint);
    void connectModuloShortestDistance(const CamSwitchPoint& switchPoint, double moduloRange);
    void connectViaRampIn(const Physics::MovementValues& slave, double moduloRange, unsigned int cycle);
    double masterDistanceInCamUnits(double masterPosition, double switchX) const;

    // Cycle.
    void handleEndOfProfileBehavior();
    // The master position a non-periodic cam outside its profile is left from.
    double leavePointBeyond(double boundary, double m) const;
    void setOutputsBelowDefinitionRange(double m);
    void setOutputsAboveDefinitionRange(double m);
    void calculateMovementValuesForCurrentSituation();
    void superimposeRampIn(unsigned int cycle);
    double camValueAt(double masterPosition) const;

    MasterAsSeenBySlaveGeneratorIf* masterView_ = nullptr;
    double previousMasterPosition_ = 0.0;
    CamTypeAlgorithmIf* camType_ = nullptr;
    RampInAlgorithm rampIn_;
    BasicCamParameters basicCam_;
    MotionStartModes startModes_;
    bool periodic_ = false;
    bool notYetInside_ = true;
    CamSwitchPoint switchPoint_;
    std::uint32_t startAtMasterPositionRequest_ = 0;
    double startAtMasterPosition_ = 0.0;
    double startAtMasterPositionSlaveValue_ = 0.0;
    double accumulatedRelativeSlaveShift_ = 0.0;
    bool endOfProfile_ = false;
    bool parametersSet_ = false;
    std::uint32_t profileState_ = Inside;
    // The periods a periodic cam's view of the master is wrapped by in a cycle its master
    // leaves the profile (more than one where the master passed more than a period), and its
    // slave by as many strokes in the next.
    double periodsWrapped_ = 1.0;
    bool interruptedAtEndOfProfile_ = false;
    Physics::MovementValues masterStartValues_;
    double masterDistanceLastCycle_ = 0.0;
    std::uint32_t lastRampInCycle_ = 0;
    bool rampInStepped_ = false;
    bool jobBeforeWasCam_ = false;
    // The last values that were finite numbers.
    Physics::MovementValues previousSlaveValues_;
};

// One class per cam type; each owns its cam type as a member and adds no behaviour.
template <typename CamType>
class CamInAlgorithmWith : public CamInAlgorithmAbstract {
public:
    CamInAlgorithmWith() { setCamTypAlgorithm(&camType_); }
    ~CamInAlgorithmWith() override = default;

    CamType& getCamType() noexcept { return camType_; }

private:
    CamType camType_;
};

} // namespace RefValueChain
