#pragma once

// An external of the Sercos hard master's or the device interface's component called as an IEC
// program calls it: looked up in the runtime by its name and the hash its table registers, then
// called with the record. One the runtime has not loaded fails the test.

#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "Runtime/PlcRuntime.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace SystemTest {

template <typename Record>
void callExternalByName(Runtime::PlcRuntime& runtime, std::string_view name, Record& record)
{
    std::uint32_t hash = 0;
    for (const auto& row : Cds::SercosHardMasterExternals::Rows) {
        hash = name == row.name ? row.signatureHash : hash;
    }
    for (const auto& row : Cds::DeviceExternals::MotionDeviceInterfaceRows) {
        hash = name == row.name ? row.signatureHash : hash;
    }
    ASSERT_NE(hash, 0u) << name;
    const auto function = reinterpret_cast<void (*)(Record*)>(runtime.functions().find(std::string(name).c_str(), hash));
    ASSERT_NE(function, nullptr) << name;
    function(&record);
}

} // namespace SystemTest
