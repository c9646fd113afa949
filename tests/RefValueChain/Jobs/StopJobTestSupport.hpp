#pragma once

// What the tests of the stop, halt and idle jobs share: jobs built with their algorithm as
// the factory builds them, and a small chain runner that steps the active job as the
// axis's chain does (prepare when unprepared, then step until a job calculated the cycle).

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/HoldPositionAlgorithm.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "RefValueChain/Jobs/JobTestSupport.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"

#include <gmock/gmock.h>

#include <new>

namespace StopJobTest {

using namespace JobTest;
using RefValueChain::ChangeVelocityAlgorithm;
using RefValueChain::ChangeVelocityParameters;

constexpr double CycleTime = 0.001;

using NiceMockDrive = ::testing::NiceMock<Fakes::FakeAxisSpecificDrive>;

// The job's change-velocity algorithm, built in its area as the factory builds it.
template <typename Job>
ChangeVelocityAlgorithm& giveRamp(Job& job, const ChangeVelocityParameters& parameters)
{
    auto* algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) ChangeVelocityAlgorithm();
    algorithm->setCycleTime(CycleTime);
    algorithm->setParameters(&parameters);
    job.setMotionAlgorithm(algorithm);
    return *algorithm;
}

template <typename Job>
RefValueChain::HoldPositionAlgorithm& giveHold(Job& job)
{
    auto* algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) RefValueChain::HoldPositionAlgorithm();
    algorithm->setParameters(nullptr);
    job.setMotionAlgorithm(algorithm);
    return *algorithm;
}

// The axis a job runs on: its PLCopen state, its count of executing stop commands, its
// range verifier and its idle job, and the chain with the active job. Jobs started on it
// see no count of followers unless a test gives one.
struct Axis {
    RefValueChain::Axis::AxisStateMachine stateMachine;
    RefValueChain::Axis::JobExecuteCommandRefCounter stopCommands;
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    RefValueChain::IdleJob idle;
    RefValueChain::Axis::AxisSynchronousMotionReferenceCounter* followerCount = nullptr;
    MotionJobIf* active = &idle;
    MotionJobIf* predecessor = &idle;
    unsigned int cycle = 0;

    Axis()
    {
        idle.setConnectionToExecutingAxis(&verifier, &stopCommands, nullptr, &stateMachine);
        stateMachine.changeStateByEnumWithoutCheck(PlcState::Standstill);
        // The idle job has seen the axis at standstill, so any job may follow it.
        step();
    }

    // What the chain does on a start: wire the job to the axis, put the idle job behind a
    // job that ends at standstill, and let the active job link it.
    void start(MotionJobIf& job, BufferMode::Type mode = BufferMode::Aborting)
    {
        job.setConnectionToExecutingAxis(&verifier, &stopCommands, followerCount, &stateMachine);
        if (job.automaticSwitchToStandstillWhenFinished()) {
            idle.setTargetPlcState(PlcState::Standstill);
            job.setSubsequentJob(&idle);
        }
        active->appendToJobChain(&job, mode, 0.0);
    }

    // One motion cycle; the values the axis gets.
    MovementValues step()
    {
        ++cycle;
        // As the chain does: a job that handed over gives back what it held once the next
        // one is prepared.
        for (int pass = 0; pass < 4; ++pass) {
            if (!active->isPrepared()) {
                active->prepare(predecessor->getMovementValues(), verifier, cycle, predecessor);
                if (active->isPrepared()) {
                    if (predecessor != active) {
                        predecessor->completeHandOver();
                    }
                    predecessor = active;
                }
            }
            RefValueChain::MotionJobIf* const stepped = active;
            if (active->performCyclicCalculationAndTraceActiveJob(cycle, &active)) {
                break;
            }
            if (active != stepped && (stepped != predecessor || active->isPrepared())) {
                stepped->completeHandOver();
            }
        }
        return active->getMovementValues();
    }
};

} // namespace StopJobTest
