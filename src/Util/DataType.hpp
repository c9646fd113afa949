#pragma once

// A value whose range belongs to its type: building one outside [min, max] throws, so a
// DataType that exists always holds a valid value.
//
//   using SlavePosition = Util::DataType<std::uint32_t, 1, 256,
//                                        Util::DataTypeException_OutOfBounds_Min,
//                                        Util::DataTypeException_OutOfBounds_Max>;
//
// An exception class with a fixed text is default-constructed; any other one names the
// text it is thrown with in its static member `outOfBoundsText`.

#include <compare>
#include <limits>
#include <type_traits>

namespace Util {

namespace detail {

template <typename E>
[[noreturn]] void throwOutOfBounds()
{
    if constexpr (std::is_default_constructible_v<E>) {
        throw E();
    } else {
        throw E(E::outOfBoundsText);
    }
}

} // namespace detail

template <typename T, T min, T max, typename ExceptionMin, typename ExceptionMax>
class DataType {
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>, "a DataType holds an unsigned integer");
    static_assert(min <= max, "empty range");

public:
    using ValueType = T;
    static constexpr T Minimum = min;
    static constexpr T Maximum = max;

    // Explicit on purpose: a comparison such as `address < 600` must not build (and
    // range-check) a DataType from the plain number behind the reader's back.
    explicit DataType(T value) : value_(value)
    {
        // A bound that the type itself already guarantees is not tested (and its
        // exception never instantiated).
        if constexpr (min > std::numeric_limits<T>::min()) {
            if (value_ < min) {
                detail::throwOutOfBounds<ExceptionMin>();
            }
        }
        if constexpr (max < std::numeric_limits<T>::max()) {
            if (value_ > max) {
                detail::throwOutOfBounds<ExceptionMax>();
            }
        }
    }

    T getValue() const noexcept { return value_; }
    explicit operator T() const noexcept { return value_; }

    friend bool operator==(const DataType&, const DataType&) = default;
    friend auto operator<=>(const DataType&, const DataType&) = default;

private:
    T value_;
};

} // namespace Util
