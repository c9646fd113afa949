#pragma once

// Failures of the IDN definitions. Each carries only its message; callers tell them apart
// by type (a PLC binding turns an IDN already mapped into its own result, for example).

#include "Support/Exception.hpp"

namespace Sercos {

class IDNException : public Util::Exception {
public:
    explicit IDNException(const char* message) noexcept : Util::Exception(message) {}
};

// A field of an IDN out of its range, or a text that is no IDN.
class IDNInvalid : public IDNException {
public:
    explicit IDNInvalid(const char* message) noexcept : IDNException(message) {}
};

// The IDN is not in the list.
class IDNNotFound : public IDNException {
public:
    explicit IDNNotFound(const char* message) noexcept : IDNException(message) {}
};

// The IDN is in the list already.
class IDNExists : public IDNException {
public:
    explicit IDNExists(const char* message) noexcept : IDNException(message) {}
};

// The list holds as many IDNs as it may.
class IDNSetFull : public IDNException {
public:
    explicit IDNSetFull(const char* message) noexcept : IDNException(message) {}
};

// The IDN's data would not fit the bytes the list may hold.
class IDNSetDataFull : public IDNException {
public:
    explicit IDNSetDataFull(const char* message) noexcept : IDNException(message) {}
};

// The list refuses changes while it is locked (its connection is active).
class IDNSetModificationLocked : public IDNException {
public:
    explicit IDNSetModificationLocked(const char* message) noexcept : IDNException(message) {}
};

} // namespace Sercos
