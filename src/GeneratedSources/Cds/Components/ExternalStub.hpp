#pragma once

// The stub behind every row of a component's externals table: it hands the PLC's record to
// the wrapper method of the same name and does nothing else (the method checks the record
// and catches everything itself). The wrapper is the component's file-static one, which
// `Instance` answers; a stub called while the module is not loaded does nothing.

#include "Runtime/CmpItf.hpp"

#include <cstdint>

namespace Cds::Components {

template <auto Instance, auto Method>
struct ExternalStub;

template <class Wrapper, Wrapper* (*Instance)() noexcept, class Record, void (Wrapper::*Method)(Record*) noexcept>
struct ExternalStub<Instance, Method> {
    static void call(void* pRecord)
    {
        if (Wrapper* const wrapper = Instance(); wrapper != nullptr) {
            (wrapper->*Method)(static_cast<Record*>(pRecord));
        }
    }
};

// One row of an externals table: the stub of the method, its external's name and hash.
template <auto Instance, auto Method>
constexpr RtsExternalRow external(const char* name, std::uint32_t signature) noexcept
{
    return RtsExternalRow{&ExternalStub<Instance, Method>::call, name, signature, 0};
}

} // namespace Cds::Components
