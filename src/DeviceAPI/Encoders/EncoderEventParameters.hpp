#pragma once

#include <cstddef>
#include <cstdint>

namespace DeviceAPI::Encoders {

// The record an encoder fed by PLC code posts with its event in every cycle. PLC code's
// handler reads and writes it, so its layout is fixed: 20 bytes, little-endian.
struct EncoderEventParameters {
    // Bits 0, 17 and 18 must all be 1; a 0 in any of them is an encoder error.
    static constexpr std::uint32_t RequiredSystemFaultBits = 0x00060001u;

    std::uint32_t systemFaultWord = 0xFFFFFFFFu;
    // Not read by the module.
    std::uint32_t auxiliaryWord = 0xFFFFFFFFu;
    std::int32_t increments = 0;
    // Non-zero: the encoder has an error.
    std::uint32_t errorWord = 0;
    std::uint8_t faultFlag = 0;
    std::uint8_t validFlag = 0;
    // Written by the module before each post.
    std::uint8_t initialisationDone = 0;
    std::uint8_t reserved = 0;
};

static_assert(offsetof(EncoderEventParameters, systemFaultWord) == 0);
static_assert(offsetof(EncoderEventParameters, auxiliaryWord) == 4);
static_assert(offsetof(EncoderEventParameters, increments) == 8);
static_assert(offsetof(EncoderEventParameters, errorWord) == 12);
static_assert(offsetof(EncoderEventParameters, faultFlag) == 16);
static_assert(offsetof(EncoderEventParameters, validFlag) == 17);
static_assert(offsetof(EncoderEventParameters, initialisationDone) == 18);
static_assert(offsetof(EncoderEventParameters, reserved) == 19);
static_assert(sizeof(EncoderEventParameters) == 20);

} // namespace DeviceAPI::Encoders
