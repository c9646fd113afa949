/*
 * Replaces the creation of motion jobs with mock jobs that know little more than their type. Only
 * the general createMotionJob works: it checks the type and builds the mock in the caller's slot.
 * The specialised create methods throw, so a test that strays into them stops with the name of the
 * method.
 */
#include "fakes/FakeRefPosGeneratorFactory.hpp"

#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <stdexcept>

namespace Fakes {

using ::testing::Return;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;

// ON_CALL sets defaults without expecting a call, so a test can still override them. The job
// reports itself as deletable from the start, without having to run first.
FakeFactoryJob::FakeFactoryJob(MotionJobType::Type type)
{
    ON_CALL(*this, getMotionJobType()).WillByDefault(Return(type));
    ON_CALL(*this, isNotUsedAndDeletable()).WillByDefault(Return(true));
}

FakeFactoryJob::~FakeFactoryJob() = default;

FakeRefPosGeneratorFactory::FakeRefPosGeneratorFactory() = default;
FakeRefPosGeneratorFactory::~FakeRefPosGeneratorFactory() = default;

MotionJobIf* FakeRefPosGeneratorFactory::createMotionJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // Relies on the order of the enumeration: MultiAxisGroupSlaveChannel itself is accepted,
    // anything above it is refused before the slot is touched. A type added after it would be
    // refused too.
    if (parameter.getMotionJobType() > MotionJobType::MultiAxisGroupSlaveChannel) {
        throw RefValueChain::RefPosGeneratorCouldNotDetermineGeneratorType("Unknown RefGen type!");
    }
    // Built through the slot rather than with a plain new, so the job's storage is the slot's
    // affair.
    return slot.construct<FakeFactoryJob>(parameter.getMotionJobType());
}

// The # operator turns the method name into text, so createHaltJob throws "createHaltJob is not
// used by the fake factory". It fits only methods that take a slot and a parameter and return
// MotionJobIf*.
#define ZV_FAKE_UNUSED_CREATE(name)                                                                                 \
    MotionJobIf* FakeRefPosGeneratorFactory::name(JobSlot&, const MotionJobParameter&)                               \
    {                                                                                                               \
        throw std::logic_error(#name " is not used by the fake factory");                                          \
    }
ZV_FAKE_UNUSED_CREATE(createMoveVelocityJob)
ZV_FAKE_UNUSED_CREATE(createHaltJob)
ZV_FAKE_UNUSED_CREATE(createPositioningJob)
ZV_FAKE_UNUSED_CREATE(createRelativeJob)
ZV_FAKE_UNUSED_CREATE(createAbsoluteJob)
ZV_FAKE_UNUSED_CREATE(createPhasingJob)
ZV_FAKE_UNUSED_CREATE(createSuperimposeJob)
ZV_FAKE_UNUSED_CREATE(createStopJob)
ZV_FAKE_UNUSED_CREATE(createErrorStopJob)
ZV_FAKE_UNUSED_CREATE(createHoldStopJob)
ZV_FAKE_UNUSED_CREATE(createAdditivePositioningJob)
ZV_FAKE_UNUSED_CREATE(createGearInJob)
ZV_FAKE_UNUSED_CREATE(createCamInJob)
ZV_FAKE_UNUSED_CREATE(createCustomJob)
ZV_FAKE_UNUSED_CREATE(createTorqueControlJob)
#undef ZV_FAKE_UNUSED_CREATE

RefValueChain::DefaultErrorStopJob* FakeRefPosGeneratorFactory::createDefaultErrorStopJob(JobSlot&)
{
    // Written out by hand, as the return type and parameters do not fit the macro.
    throw std::logic_error("createDefaultErrorStopJob is not used by the fake factory");
}

RefValueChain::DefaultHoldStopJob* FakeRefPosGeneratorFactory::createDefaultHoldStopJob(JobSlot&)
{
    throw std::logic_error("createDefaultHoldStopJob is not used by the fake factory");
}

void FakeRefPosGeneratorFactory::createCamInAlgorithm(void*, const RefValueChain::MotionAlgorithmParameters&,
                                                      RefValueChain::MotionAlgorithmIf**)
{
    throw std::logic_error("createCamInAlgorithm is not used by the fake factory");
}

} // namespace Fakes
