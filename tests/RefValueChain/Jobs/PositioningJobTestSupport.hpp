#pragma once

// What the tests of the positioning jobs and of blending share: jobs built by the factory
// in slots of their own, and an axis whose job chain is the real one (the movement-values
// deliverer with the axis's idle job), stepped as the coordinate axis steps it, with the
// modulo wrap handed back to the chain as the coordinator hands it.

#include "RefValueChain/Algorithms/AdditiveParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Axis/MovementValuesDeliverer.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "RefValueChain/Jobs/JobTestSupport.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryTestSupport.hpp"
#include "fakes/FakeBus.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace PositioningJobTest {

using JobTest::Failure;
using JobTest::failureOf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::PositioningParameters;
using RefValueChain::TargetPositionDescription;
using RefValueChain::Physics::MovementValues;
using BufferMode = RefValueChain::Axis::BufferMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using JobSlot = RefValueChain::MotionJobManagerIf::JobSlot;

inline PositioningParameters record(bool relative, double target, double velocity, double acceleration = 1000.0,
                                    double jerk = 100000.0,
                                    RefValueChain::MovementDirection::Type direction =
                                        RefValueChain::MovementDirection::Positive)
{
    PositioningParameters parameters;
    parameters.setParameters(TargetPositionDescription(relative, target),
                             RefValueChain::MotionAlgorithmMovementParameters(1, velocity, acceleration, acceleration,
                                                                              jerk),
                             direction);
    return parameters;
}

inline PositioningParameters absolute(double target, double velocity, double acceleration = 1000.0)
{
    return record(false, target, velocity, acceleration);
}

inline PositioningParameters relative(double distance, double velocity, double acceleration = 1000.0)
{
    return record(true, distance, velocity, acceleration);
}

inline RefValueChain::AdditiveParameters additive(double distance, double velocity, double acceleration = 1000.0)
{
    RefValueChain::AdditiveParameters parameters;
    parameters.setParameters(TargetPositionDescription(true, distance),
                             RefValueChain::MotionAlgorithmMovementParameters(1, velocity, acceleration, acceleration,
                                                                              100000.0),
                             RefValueChain::MovementDirection::Positive);
    return parameters;
}

// Jobs in slots of their own, built by the factory, destroyed with the builder.
class JobBuilder : public FactoryTest::FactoryWithCollaborators {
public:
    static constexpr std::size_t NumberOfSlots = 4;

    JobBuilder() : slots_{JobSlot{memory_[0].bytes}, JobSlot{memory_[1].bytes}, JobSlot{memory_[2].bytes},
                          JobSlot{memory_[3].bytes}}
    {
    }
    ~JobBuilder()
    {
        for (JobSlot& slot : slots_) {
            slot.destroy();
        }
    }
    JobBuilder(const JobBuilder&) = delete;
    JobBuilder& operator=(const JobBuilder&) = delete;

    MotionJobIf* build(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& parameters)
    {
        if (used_ == NumberOfSlots) {
            ADD_FAILURE() << "no slot left";
            return nullptr;
        }
        return factory.createMotionJob(slots_[used_++], MotionJobParameter(type, &parameters));
    }
    JobSlot& slot(std::size_t index) { return slots_[index]; }

private:
    std::array<FactoryTest::SlotMemory, NumberOfSlots> memory_;
    std::array<JobSlot, NumberOfSlots> slots_;
    std::size_t used_ = 0;
};

// One axis: its chain, range, state and counters. Homed, at standstill, at rest at 0.
struct ChainAxis {
    RefValueChain::Axis::AxisStateMachine stateMachine;
    Fakes::FakeBus bus;
    RefValueChain::Axis::JobExecuteCommandRefCounter jobCounter;
    RefValueChain::Axis::AxisSynchronousMotionReferenceCounter syncCounter;
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    RefValueChain::IdleJob idle;
    RefValueChain::MovementValuesDeliverer chain{stateMachine, bus, jobCounter, syncCounter, verifier, idle};
    unsigned int cycle = 0;

    ChainAxis()
    {
        stateMachine.changeStateByEnumWithoutCheck(PlcState::Standstill);
        chain.setHomedState(true);
        step();
    }

    // Makes it a modulo axis of the period that sees its reference values, at rest at
    // position.
    void makeModulo(double period, double position)
    {
        verifier.setMovementRangeWithModuloPeriod(period);
        verifier.setWhatMovementIsSeen(RefValueChain::MovementValuesSeenByAxis::ReferenceValues,
                                       RefValueChain::MovementValuesSeenByDrive::ReferenceValues, 1);
        MovementValues at;
        at.position = position;
        chain.setMovementValues(at);
        verifier.checkAndTakeNewRefMovementValues(at);
    }

    void start(MotionJobIf* job, BufferMode::Type mode = BufferMode::Aborting) { chain.startJob(job, mode, 0.0); }

    // One motion cycle of the chain; the values the axis takes.
    MovementValues step()
    {
        ++cycle;
        for (int pass = 0; pass < 11; ++pass) {
            if (chain.processActiveJob(cycle) ==
                RefValueChain::MotionJobCalculationState::MovementValuesCalculated) {
                break;
            }
        }
        MovementValues values = chain.getMovementValues();
        verifier.checkAndTakeNewRefMovementValues(values);
        if (verifier.hasModuloOverflowOccured()) {
            // As the coordinator does: the chain's positions follow the wrap.
            chain.setCurrentPosition(verifier.getVerifiedMovementValuesForAxis().position);
            verifier.resetModuloOverflowOccuredInThisCycleFlag();
            values = chain.getMovementValues();
        }
        return values;
    }

    bool atRest() const { return chain.getActiveJob() == &idle; }

    // Steps until the idle job is active again; every cycle's values.
    std::vector<MovementValues> runToRest(int maximumCycles = 20000)
    {
        std::vector<MovementValues> trace;
        for (int i = 0; i < maximumCycles && (i == 0 || !atRest()); ++i) {
            trace.push_back(step());
        }
        return trace;
    }
};

} // namespace PositioningJobTest
