#pragma once

// Range exceptions of the Sercos value types. Each carries a fixed negative error code
// (the error number of Util::Exception), which the PLC receives as its result.
// `outOfBoundsText` is the text a Util::DataType range check throws it with.

#include "Util/DeclareException.hpp"

namespace Sercos {

class SercosDataTypeException : public Util::Exception {
public:
    explicit SercosDataTypeException(const char* message) noexcept : Util::Exception(message) {}
    SercosDataTypeException(const char* message, int errorCode) noexcept : Util::Exception(message, errorCode) {}
};

// The code reaches the PLC as the call's result: one of 0 (success there) becomes the
// generic failure, -8000.
class DataTypeExceptionWithError : public SercosDataTypeException {
public:
    static constexpr int GenericFailureCode = -8000;

    DataTypeExceptionWithError(const char* message, int errorCode) noexcept
        : SercosDataTypeException(message, errorCode == 0 ? GenericFailureCode : errorCode)
    {
    }
};

#define ZV_DECLARE_SERCOS_RANGE_EXCEPTION(Name, Code, Text)                                     \
    class Name : public DataTypeExceptionWithError {                                            \
    public:                                                                                     \
        static constexpr int errorCode = Code;                                                  \
        static constexpr const char* outOfBoundsText = Text;                                    \
        explicit Name(const char* message) noexcept : DataTypeExceptionWithError(message, Code) {} \
    }

ZV_DECLARE_SERCOS_RANGE_EXCEPTION(SercosAddressException, -26, "Sercos address out of bounds");
ZV_DECLARE_SERCOS_RANGE_EXCEPTION(SafetyAddressException, -21, "Safety address out of bounds");
ZV_DECLARE_SERCOS_RANGE_EXCEPTION(SafeModuleIndexException, -19, "Safe module index out of bounds");
ZV_DECLARE_SERCOS_RANGE_EXCEPTION(SafetyDomainNumberException, -23, "Safety domain number out of bounds");
ZV_DECLARE_SERCOS_RANGE_EXCEPTION(ConnectionInputLengthException, -24, "Connection input length out of bounds");
ZV_DECLARE_SERCOS_RANGE_EXCEPTION(ConnectionOutputLengthException, -25, "Connection output length out of bounds");

#undef ZV_DECLARE_SERCOS_RANGE_EXCEPTION

// The range of a module index is the whole 8-bit range, so no value is ever refused and
// the class has neither a text nor a code of its own.
ZV_DECLARE_EXCEPTION(ModuleIndexException, SercosDataTypeException);

} // namespace Sercos
