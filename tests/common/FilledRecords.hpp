#pragma once

// Two records larger than any external's, one of zero bytes and one of 0xFF bytes: an
// external called over both writes what it writes the same into each, so the words that
// agree are what it wrote.

#include <cstring>
#include <memory>

namespace TestCommon {

struct FilledRecords {
    struct alignas(16) Record {
        unsigned char bytes[4096];
    };

    static std::unique_ptr<Record> filled(unsigned char value)
    {
        auto record = std::make_unique<Record>();
        std::memset(record->bytes, value, sizeof record->bytes);
        return record;
    }

    std::unique_ptr<Record> zeros = filled(0x00);
    std::unique_ptr<Record> ones = filled(0xFF);
};

} // namespace TestCommon
