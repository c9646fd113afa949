#pragma once

// Failures of the Sercos hardware manager: the error number is the manager's code
// (CoSeMaResult). A switch to CP3 refused because slaves share a Sercos address throws
// the subclass, so that the phase control can resolve the addresses and try again.

#include "SercosHw/CoSeMaResult.hpp"
#include "Support/Exception.hpp"

namespace Sercos::Master::CoSeMa {

class CoSeMaException : public Util::Exception {
public:
    CoSeMaException(const char* message, int errorNumber) noexcept : Util::Exception(message, errorNumber) {}
};

class CoSeMaException_NotUniqueSercosAddress : public CoSeMaException {
public:
    explicit CoSeMaException_NotUniqueSercosAddress(const char* message) noexcept
        : CoSeMaException(message, CoSeMaResult::NotUniqueSercosAddress)
    {
    }
};

} // namespace Sercos::Master::CoSeMa
