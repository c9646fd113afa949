#pragma once

// The record that a multi-axis group shares with the PLC code computing its slave
// set-points. The PLC reads and writes it in place through the runtime event's parameter
// pointer, so its byte layout is the IEC layout and must not change.

#include <cstddef>
#include <cstdint>

struct tagST_MultiAxisGroupEventParameters {
    // What the group asks for (Cds::MultiAxisGroupPlcBypasserIf::Request).
    std::uint32_t request;
    // Set by the PLC code when the group's movement is finished; the group never clears it.
    std::uint8_t done;
    std::uint8_t alignment[3];
};

static_assert(sizeof(tagST_MultiAxisGroupEventParameters) == 8, "IEC layout of the group's event record");
static_assert(offsetof(tagST_MultiAxisGroupEventParameters, done) == 4, "IEC layout of the group's event record");
