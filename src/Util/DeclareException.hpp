#pragma once

// Shorthands for exception classes that add nothing but their place in a family.

#include "Support/Exception.hpp"

// A class whose thrower gives the message.
#define ZV_DECLARE_EXCEPTION(Name, Base)                              \
    class Name : public Base {                                        \
    public:                                                           \
        explicit Name(const char* message) noexcept : Base(message) {} \
    }

// A class with its own fixed message.
#define ZV_DECLARE_FIXED_EXCEPTION(Name, Base, Text)   \
    class Name : public Base {                         \
    public:                                            \
        Name() noexcept : Base(Text) {}                \
    }
