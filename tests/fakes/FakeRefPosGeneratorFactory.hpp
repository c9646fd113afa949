#pragma once

#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryIf.hpp"
#include "fakes/FakeMotionJob.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// A job of the fake factory: it reports its type and may be deleted as soon as it is swept.
class FakeFactoryJob : public ::testing::NiceMock<FakeMotionJob> {
public:
    explicit FakeFactoryJob(RefValueChain::MotionJobType::Type type);
    ~FakeFactoryJob() override;
};

// Builds a FakeFactoryJob for every job type 0 to 19 and refuses other types as the real
// factory does ("Unknown RefGen type!", 10). Keeps the motion cycle it is given; the cycle
// time is the public `cycleTime`, and updateCycleTime sets it to `updatedCycleTime`.
class FakeRefPosGeneratorFactory : public RefValueChain::RefPosGeneratorFactoryIf {
public:
    FakeRefPosGeneratorFactory();
    ~FakeRefPosGeneratorFactory() override;

    RefValueChain::MotionJobIf* createMotionJob(JobSlot& slot, const RefValueChain::MotionJobParameter& parameter) override;
    void setMotionCycle(RTMotionProcess::MotionCycleIf* cycle) override { motionCycle = cycle; }
    double getCurrentCycleTime() const override { return cycleTime; }
    void updateCycleTime() override { cycleTime = updatedCycleTime; }

    // The kinds are built through createMotionJob only; these are not used.
    RefValueChain::MotionJobIf* createMoveVelocityJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createHaltJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createPositioningJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createRelativeJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createAbsoluteJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createPhasingJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createSuperimposeJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createStopJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createErrorStopJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createHoldStopJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createAdditivePositioningJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createGearInJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createCamInJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createCustomJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::MotionJobIf* createTorqueControlJob(JobSlot&, const RefValueChain::MotionJobParameter&) override;
    RefValueChain::DefaultErrorStopJob* createDefaultErrorStopJob(JobSlot&) override;
    RefValueChain::DefaultHoldStopJob* createDefaultHoldStopJob(JobSlot&) override;
    void createCamInAlgorithm(void*, const RefValueChain::MotionAlgorithmParameters&,
                              RefValueChain::MotionAlgorithmIf**) override;

    RTMotionProcess::MotionCycleIf* motionCycle = nullptr;
    double cycleTime = 0.001;
    double updatedCycleTime = 0.002;
};

} // namespace Fakes
