/*
 * Lends cam-in algorithms to callers and takes them back, with each object living in a slot of a
 * pool. Creating one reserves a slot, lets the factory construct into it and returns the result,
 * which the caller holds until it hands it to the free method. The mutex guards the pool only: it
 * is released before the factory runs, so construction itself is not serialised.
 */
#include "RefValueChain/Cam/CamInAlgorithmManager.hpp"

#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Cam/CamInAlgorithms.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

// A cam type that outgrows the slot stops the build here instead of being constructed past the
// slot's end.
static_assert(CamInAlgorithmManager::Pool::fits<CamInAlgorithmSegmented> &&
                  CamInAlgorithmManager::Pool::fits<CamInAlgorithmInterpolatedLinear> &&
                  CamInAlgorithmManager::Pool::fits<CamInAlgorithmInterpolatedLinearNonEquidistant> &&
                  CamInAlgorithmManager::Pool::fits<CamInAlgorithmInterpolatedPoly5> &&
                  CamInAlgorithmManager::Pool::fits<CamInAlgorithmInterpolatedCubicNonEquidistant>,
              "every cam-in algorithm must fit the slot of the cam calculations");

CamInAlgorithmManager::CamInAlgorithmManager(RefPosGeneratorFactoryIf& factory, Os::OsFacadeIf& osFacade)
    : factory_(factory), mutex_(osFacade.createMutex("modifyjobsMarkedForDeletionListMutex")), osFacade_(osFacade)
{
}

CamInAlgorithmManager::~CamInAlgorithmManager()
{
    if (mutex_ != nullptr) {
        osFacade_.deleteMutex(mutex_);
    }
}

void CamInAlgorithmManager::lockCalculateCamInAlgorithmManagerMutex()
{
    // A mutex that could not be created counts as a failed lock, so the pool is not touched
    // unguarded.
    if (mutex_ == nullptr || mutex_->lock() != 0) {
        throw MemoryManagerMutex_Exeption("Error lock Mutex: lock calculateCamInAlgorithmManagerMutex");
    }
}

void CamInAlgorithmManager::unlockCalculateCamInAlgorithmManagerMutex()
{
    if (mutex_->unlock() != 0) {
        throw MemoryManagerMutex_Exeption("Error unlock Mutex: unlock calculateCamInAlgorithmManagerMutex");
    }
}

void* CamInAlgorithmManager::reserveAndGetMemoryForAlgorithm()
{
    lockCalculateCamInAlgorithmManagerMutex();
    void* memory = nullptr;
    try {
        memory = pool_.reserve();
    } catch (...) {
        // The result is ignored on purpose: throwing here would replace the pool's exception,
        // which the caller needs to see.
        mutex_->unlock();
        throw;
    }
    unlockCalculateCamInAlgorithmManagerMutex();
    return memory;
}

void CamInAlgorithmManager::freeMemoryInMemoryManagerThreadSafe(CamInAlgorithmAbstract* algorithm)
{
    lockCalculateCamInAlgorithmManagerMutex();
    try {
        pool_.deleteEntry(algorithm);
    } catch (...) {
        mutex_->unlock();
        throw;
    }
    unlockCalculateCamInAlgorithmManagerMutex();
}

// Empties a slot whatever the factory left in it: a cam goes straight back to the pool, another
// algorithm is destroyed first, and null means nothing was constructed.
void CamInAlgorithmManager::releaseSlotOf(void* memory, MotionAlgorithmIf* created)
{
    if (auto* const cam = dynamic_cast<CamInAlgorithmAbstract*>(created)) {
        freeMemoryInMemoryManagerThreadSafe(cam);
        return;
    }
    if (created != nullptr) {
        // Destroyed by hand because the object sits in pool memory, which delete must not be
        // given.
        created->~MotionAlgorithmIf();
    }
    // The pool frees a slot only by destroying what it holds: an empty algorithm stands in.
    freeMemoryInMemoryManagerThreadSafe(::new (memory) CamInAlgorithmInterpolatedLinear());
}

CamInAlgorithmAbstract* CamInAlgorithmManager::createCamInAlgorithmForCalculation(
    const MotionAlgorithmParameters& parameters)
{
    void* const memory = reserveAndGetMemoryForAlgorithm();
    MotionAlgorithmIf* created = nullptr;
    try {
        // The result comes back through a pointer, so the handler below still sees an object that
        // was set before a throw.
        factory_.createCamInAlgorithm(memory, parameters, &created);
    } catch (...) {
        // Whatever threw, the slot is free again.
        try {
            releaseSlotOf(memory, created);
        } catch (const std::exception& e) {
            // Only traced, so that the factory's exception is the one rethrown.
            ZV_TRACE_ERROR(8) << "Cam calculation slot not freed: " << e.what();
        }
        throw;
    }
    auto* const cam = dynamic_cast<CamInAlgorithmAbstract*>(created);
    // Null covers both no object and one of another type; the caller then gets null and owns no
    // slot.
    if (cam == nullptr) {
        // Nothing the caller could give back: the slot must not stay taken.
        releaseSlotOf(memory, created);
    }
    return cam;
}

void CamInAlgorithmManager::freeCamInAlgorithmForCalculationMemory(CamInAlgorithmAbstract* algorithm)
{
    // Lets a caller pass on a null result of the create method unchecked.
    if (algorithm == nullptr) {
        return;
    }
    freeMemoryInMemoryManagerThreadSafe(algorithm);
}

} // namespace RefValueChain
