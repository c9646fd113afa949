#pragma once

// Small concrete jobs and a scripted algorithm for the tests of the job model, the event-id
// pool of the job manager, and the failure of a call into the kernel. The jobs behave as
// MotionJobAbstract does; only what a test needs to steer is added.

#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/MotionJobAbstract.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/SynchronizedMotionJob.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/IdDistributorIf.hpp"

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace JobTest {

using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using BufferMode = RefValueChain::Axis::BufferMode;
using RefValueChain::Physics::MovementValues;

// Moves by `step` per calculation and reports the section the test scripts.
class ScriptedAlgorithm : public RefValueChain::MotionAlgorithmAbstract {
public:
    explicit ScriptedAlgorithm(int* destructions = nullptr) : destructions_(destructions) {}
    ~ScriptedAlgorithm() override
    {
        if (destructions_ != nullptr) {
            ++*destructions_;
        }
    }

    void calculateMovement(unsigned int timeStamp) override
    {
        ++calculations;
        currentMovementValues_.position += step;
        currentMovementValues_.timeStamp = timeStamp;
        setCurrentDefinitionRangeSection(section);
    }
    void prepare(const MovementValues& start) override
    {
        ++preparations;
        preparedFrom = start;
        forceMovementValues(start);
    }
    void setParameters(const RefValueChain::MotionAlgorithmParameters*) override {}
    RefValueChain::AxisIf* getMasterAxis() override { return master; }

    RefValueChain::DefinitionRangeSection::Type section = RefValueChain::DefinitionRangeSection::InDefinitionRange;
    double step = 1.0;
    RefValueChain::AxisIf* master = nullptr;
    int calculations = 0;
    int preparations = 0;
    MovementValues preparedFrom;

private:
    int* destructions_;
};

// The job's algorithm is built in its own area, as the factory builds it.
template <typename Job>
ScriptedAlgorithm& giveAlgorithm(Job& job, int* destructions = nullptr)
{
    auto* algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) ScriptedAlgorithm(destructions);
    job.setMotionAlgorithm(algorithm);
    return *algorithm;
}

// A job of any kind. A positioning kind records its blending request, a cam records a
// start at master position; everything else is the base behaviour.
class TestJob : public RefValueChain::MotionJobAbstract {
public:
    explicit TestJob(MotionJobType::Type type = MotionJobType::Positioning,
                     PlcState::Type target = PlcState::DiscreteMotion,
                     unsigned int csxMode = OperationMode::Position)
        : MotionJobAbstract(target, csxMode), type_(type)
    {
    }

    MotionJobType::Type getMotionJobType() const override { return type_; }
    bool isAllowedToBeBuffered() const override { return allowedToBeBuffered; }
    bool isJobParameterPreventingBuffering() const override { return preventsBuffering; }
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override
    {
        MotionJobIf* next = performBasicCalculationAndReturnJobForNextCycle(cycleCounter);
        // A job that finishes by itself, as a halt does, once it has reached its target.
        if (finishesWhenSteady && getState() == JobState::steady) {
            setState(JobState::scheduledToBeDone);
        }
        return next;
    }
    void notifyRequestOfStartAtMasterPosition(double masterStartPosition, MotionJobIf* newJob) override
    {
        if (type_ != MotionJobType::Cam) {
            MotionJobAbstract::notifyRequestOfStartAtMasterPosition(masterStartPosition, newJob);
        }
        requestedMasterStartPosition = masterStartPosition;
    }
    void reprepareForBlending(BufferMode::Type bufferMode) override
    {
        const bool positioning = type_ == MotionJobType::Positioning || type_ == MotionJobType::Relative ||
                                 type_ == MotionJobType::Absolute || type_ == MotionJobType::Additive;
        if (!positioning) {
            MotionJobAbstract::reprepareForBlending(bufferMode);
        }
        blendingModes.push_back(bufferMode);
    }

    // Puts the job where a test needs it, as if the chain had brought it there.
    void forceState(JobState::Type state) { setState(state); }

    bool allowedToBeBuffered = true;
    bool preventsBuffering = false;
    bool finishesWhenSteady = false;
    double requestedMasterStartPosition = -1.0;
    std::vector<BufferMode::Type> blendingModes;

private:
    MotionJobType::Type type_;
};

// Stands in for the axis's idle job at the end of every chain (target Standstill, as the
// chain sets it behind a job that finishes by itself).
inline TestJob makeIdleJob()
{
    return TestJob(MotionJobType::Idle, PlcState::Standstill);
}

// A follower with the hooks of the derived jobs: it checks for loops and registers with
// its master when it is prepared.
class TestFollowerJob : public RefValueChain::SynchronizedMotionJob {
public:
    explicit TestFollowerJob(RefValueChain::Axis::FollowType followType = RefValueChain::Axis::FollowType::Absolute)
        : SynchronizedMotionJob(followType)
    {
    }

    MotionJobType::Type getMotionJobType() const override { return MotionJobType::Gear; }
    void prepare(const MovementValues& start, RefValueChain::PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override
    {
        recursiveLoopCheck();
        registerSynchronousMotion();
        SynchronizedMotionJob::prepare(start, verifier, cycleCounter, previousJob);
    }

    void forceState(JobState::Type state) { setState(state); }

    using SynchronizedMotionJob::deregisterSynchronousMotion;
    using SynchronizedMotionJob::isRegisteredAsFollower;
    using SynchronizedMotionJob::registerSynchronousMotion;
};

// The event-id pool as the job manager is handed it: the manager takes no ids itself.
class UnusedIds : public Util::IdDistributorIf {
public:
    std::uint32_t getFreeID() override { throw std::logic_error("the job manager takes no event ids"); }
    void freeID(unsigned int) override { throw std::logic_error("the job manager frees no event ids"); }
    std::uint32_t getNumberOfRemainingIds() override { return 0; }
};

// The text and result code of an exception of the two kernel families; "no failure"
// when nothing is thrown.
struct Failure {
    std::string text = "no failure";
    int resultCode = -1;
    int errorSource = -1;
};

inline Failure failureOf(const std::function<void()>& action)
{
    Failure failure;
    try {
        action();
    } catch (const RefValueChain::AxisException& e) {
        failure = {e.what(), static_cast<int>(e.getResultCode()), static_cast<int>(e.getErrorSource())};
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        failure = {e.what(), static_cast<int>(e.getResultCode()), -1};
    }
    return failure;
}

} // namespace JobTest
