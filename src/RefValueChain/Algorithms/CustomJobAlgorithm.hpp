#pragma once

#include "Cds/CustomJobEventParameters.hpp"
#include "RefValueChain/Algorithms/CustomJobParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Algorithms/SetPointMotion.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/JobState.hpp"

namespace Cds {
class CustomJobPlcBypasserIf;
}
namespace Util {
class IdDistributorIf;
}

namespace RefValueChain {

// The algorithm of a custom job: PLC code computes the set-points. Every cycle the
// algorithm hands the master's values to the PLC code through the shared event record,
// has the code calculate, and takes over the answer only after checking it: values that
// are no finite numbers and job-state changes that a job cannot make are refused.
class CustomJobAlgorithm : public MotionAlgorithmAbstract {
public:
    // Largest magnitude a value from the PLC may have.
    static constexpr double MaximumValue = 1.7976931348623157e+308;

    CustomJobAlgorithm(Util::IdDistributorIf& idDistributor, Cds::CustomJobPlcBypasserIf& bypasser);
    ~CustomJobAlgorithm() override = default;
    CustomJobAlgorithm(const CustomJobAlgorithm&) = delete;
    CustomJobAlgorithm& operator=(const CustomJobAlgorithm&) = delete;

    void calculateMovement(unsigned int timeStamp) override;
    // Gives the start values to the PLC code and asks it to prepare.
    void prepare(const Physics::MovementValues& start) override;
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    AxisIf* getMasterAxis() override { return parameters_.getMasterAxis(); }
    // A position set is no motion; values forced on the job move as they say.
    void setPositionRelative(const double& distance) override;
    void forceMovementValues(const Physics::MovementValues& values) override;
    // What a job that takes over starts from: the values handed out, with the velocity and
    // acceleration their positions moved at where those the PLC code wrote do not describe
    // the positions' last step (SetPointMotion).
    Physics::MovementValues getMovementValuesOfPositions() const;

    // Asks the PLC code which PLCopen state the axis shall show.
    Axis::PlcOpen::State::Type getTargetPlcState();
    // The job state the PLC code reported last (done is kept as steady).
    JobState::Type getJobState() const { return jobState_; }
    const tagST_CustomJobEventParameters& getEventParameters() const { return eventParameters_; }

    // Whether a custom job may go from one reported state to the other.
    static bool isJobStateTransitionAllowed(JobState::Type from, JobState::Type to);

private:
    // Fills the master's part of the event record for this cycle.
    void prepareCustomJobUserParameters(unsigned int timeStamp);
    void updateJobState();

    static constexpr unsigned short EventNumber = 0;

    // Shared with the PLC code, which reads and writes it during the bypasser's calls.
    tagST_CustomJobEventParameters eventParameters_{};
    Cds::CustomJobPlcBypasserIf& bypasser_;
    [[maybe_unused]] Util::IdDistributorIf& idDistributor_;
    CustomJobParameters parameters_{0U, 0U, nullptr, nullptr, Axis::PlcOpen::State::Standstill, 0U};
    JobState::Type jobState_ = JobState::idle;
    // The motion of the values handed out.
    SetPointMotion motion_;
};

} // namespace RefValueChain
