#pragma once

#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "Util/MemoryManager.hpp"

#include <cstddef>

namespace Os {
class OsFacadeIf;
class MutexIf;
} // namespace Os

namespace RefValueChain {

class RefPosGeneratorFactoryIf;

// Lends the PLC a cam-in algorithm for evaluating a cam outside a job: one fixed slot,
// taken and given back under a mutex, since the callers are PLC tasks. The caller
// creates, evaluates and frees within one call; a second create while the first
// algorithm is out fails with "Out of memory".
class CamInAlgorithmManager {
public:
    static constexpr std::size_t SlotSize = 11072;
    using Pool = Util::MemoryManager<CamInAlgorithmAbstract, SlotSize, 1>;

    CamInAlgorithmManager(RefPosGeneratorFactoryIf& factory, Os::OsFacadeIf& osFacade);
    CamInAlgorithmManager(const CamInAlgorithmManager&) = delete;
    CamInAlgorithmManager& operator=(const CamInAlgorithmManager&) = delete;
    virtual ~CamInAlgorithmManager();

    // The algorithm of the record's cam type with its parameters set. Whatever fails, the
    // slot is free again before the failure reaches the caller.
    virtual CamInAlgorithmAbstract* createCamInAlgorithmForCalculation(const MotionAlgorithmParameters& parameters);
    // Destroys the algorithm and frees the slot; null does nothing. An algorithm not from
    // this slot, or one freed already, is refused with Util::MemoryManagerException.
    virtual void freeCamInAlgorithmForCalculationMemory(CamInAlgorithmAbstract* algorithm);

    void lockCalculateCamInAlgorithmManagerMutex();
    void unlockCalculateCamInAlgorithmManagerMutex();

private:
    void* reserveAndGetMemoryForAlgorithm();
    void freeMemoryInMemoryManagerThreadSafe(CamInAlgorithmAbstract* algorithm);
    // Destroys what a create left in the slot, if anything, and frees it.
    void releaseSlotOf(void* memory, MotionAlgorithmIf* created);

    Pool pool_;
    RefPosGeneratorFactoryIf& factory_;
    Os::MutexIf* mutex_;
    Os::OsFacadeIf& osFacade_;
};

} // namespace RefValueChain
