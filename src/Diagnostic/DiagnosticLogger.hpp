#pragma once

// The front that reporting code calls to publish numbered diagnostics. Up to three typed
// arguments become the platform's parameter form: four unsigned 64-bit words and a word
// of type flags (1, 2, 4 for parameters 1, 2, 3), where a set flag marks a 64-bit
// quantity (a 64-bit integer or the bit pattern of a double). Parameter 4 stays 0.
//
//   logger.publishMsg(201u, topologicalAddress, sercosAddress);
//
// A text argument is published by its address, not its characters: the text must stay
// valid after the call.

#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Util/DataType.hpp"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace Diagnostic {

class DiagnosticLogger {
public:
    // The publisher is not owned; it must outlive the logger.
    explicit DiagnosticLogger(DiagnosticPublisher* publisher) noexcept;
    virtual ~DiagnosticLogger();

    void publishMsg(unsigned int index);

    template <typename A1>
    void publishMsg(unsigned int index, A1 a1)
    {
        unsigned int flags = 0;
        const unsigned long long p1 = msgArgConvert(1u, flags, a1);
        publishMsgWithParam(index, p1, 0ull, 0ull, 0ull, flags);
    }

    template <typename A1, typename A2>
    void publishMsg(unsigned int index, A1 a1, A2 a2)
    {
        unsigned int flags = 0;
        const unsigned long long p1 = msgArgConvert(1u, flags, a1);
        const unsigned long long p2 = msgArgConvert(2u, flags, a2);
        publishMsgWithParam(index, p1, p2, 0ull, 0ull, flags);
    }

    template <typename A1, typename A2, typename A3>
    void publishMsg(unsigned int index, A1 a1, A2 a2, A3 a3)
    {
        unsigned int flags = 0;
        const unsigned long long p1 = msgArgConvert(1u, flags, a1);
        const unsigned long long p2 = msgArgConvert(2u, flags, a2);
        const unsigned long long p3 = msgArgConvert(4u, flags, a3);
        publishMsgWithParam(index, p1, p2, p3, 0ull, flags);
    }

    void publishMsgWithParam(unsigned int index, unsigned long long parameter1, unsigned long long parameter2,
                             unsigned long long parameter3, unsigned long long parameter4, unsigned int typeFlags);
    void resetMsg();
    void setDictionaryId(unsigned int dictionaryId, unsigned int resetMessageIndex);
    void setExternalSourceComponentId(unsigned int componentId);

    // Argument conversion: returns the parameter word for one argument and sets flagBit
    // in flags when the argument is a 64-bit quantity. Narrower integers are widened by
    // their signedness; other bits of flags are left as they are.
    static unsigned long long msgArgConvert(unsigned int, unsigned int&, unsigned char value) noexcept
    {
        return value;
    }
    static unsigned long long msgArgConvert(unsigned int, unsigned int&, unsigned short value) noexcept
    {
        return value;
    }
    static unsigned long long msgArgConvert(unsigned int, unsigned int&, unsigned int value) noexcept
    {
        return value;
    }
    static unsigned long long msgArgConvert(unsigned int flagBit, unsigned int& flags, unsigned long long value) noexcept
    {
        flags |= flagBit;
        return value;
    }
    static unsigned long long msgArgConvert(unsigned int, unsigned int&, signed char value) noexcept
    {
        return static_cast<unsigned long long>(static_cast<long long>(value));
    }
    static unsigned long long msgArgConvert(unsigned int, unsigned int&, short value) noexcept
    {
        return static_cast<unsigned long long>(static_cast<long long>(value));
    }
    static unsigned long long msgArgConvert(unsigned int, unsigned int&, int value) noexcept
    {
        return static_cast<unsigned long long>(static_cast<long long>(value));
    }
    static unsigned long long msgArgConvert(unsigned int flagBit, unsigned int& flags, long long value) noexcept
    {
        flags |= flagBit;
        return static_cast<unsigned long long>(value);
    }
    static unsigned long long msgArgConvert(unsigned int, unsigned int&, bool value) noexcept
    {
        return value ? 1ull : 0ull;
    }
    static unsigned long long msgArgConvert(unsigned int flagBit, unsigned int& flags, float value) noexcept
    {
        return msgArgConvert(flagBit, flags, static_cast<double>(value));
    }
    static unsigned long long msgArgConvert(unsigned int flagBit, unsigned int& flags, double value) noexcept
    {
        flags |= flagBit;
        return std::bit_cast<unsigned long long>(value);
    }
    // The whole address, whatever the pointer width of the target.
    static unsigned long long msgArgConvert(unsigned int, unsigned int&, void const* value) noexcept
    {
        static_assert(sizeof(std::uintptr_t) <= sizeof(unsigned long long), "an address must fit a parameter");
        return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value));
    }

    // The result enumerations of the device layer and the hardware manager are signed
    // 32-bit codes: they travel as int whatever their declared underlying type.
    template <typename E>
        requires std::is_enum_v<E>
    static unsigned long long msgArgConvert(unsigned int flagBit, unsigned int& flags, E value) noexcept
    {
        return msgArgConvert(flagBit, flags, static_cast<int>(value));
    }

    // A range-limited value (a topological or Sercos address) travels as its integer.
    template <typename T, T min, T max, typename ExceptionMin, typename ExceptionMax>
    static unsigned long long msgArgConvert(unsigned int flagBit, unsigned int& flags,
                                            const Util::DataType<T, min, max, ExceptionMin, ExceptionMax>& value) noexcept
    {
        return msgArgConvert(flagBit, flags, static_cast<T>(value));
    }

private:
    DiagnosticPublisher* publisher_;
};

} // namespace Diagnostic
