/*
 * Constructs the record by placement new, allocating nothing: memory must be aligned and large
 * enough, and its storage stays the caller's.
 */
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"

#include <new>

namespace RefValueChain {

TorqueControlParameters* TorqueControlParameters::createInstance(void* memory, double desiredTorque,
                                                                 double torqueRamp)
{
    return new (memory) TorqueControlParameters(desiredTorque, torqueRamp);
}

} // namespace RefValueChain
