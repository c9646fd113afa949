#pragma once

// The record that a custom job shares with the PLC code computing its set-points. The PLC
// reads and writes it in place through the runtime event's parameter pointer, so its byte
// layout is the IEC layout and must not change.

#include <cstddef>
#include <cstdint>

struct tagST_CustomJobEventParameters {
    // What the kernel asks for (Cds::CustomJobPlcBypasserIf::Request).
    std::uint32_t request;
    std::uint32_t alignment;
    // The PLC code's answer to a calculation request.
    double resultPosition;
    double resultVelocity;
    double resultAcceleration;
    // RefValueChain::JobState::Type as the PLC code reports it; not checked by the PLC.
    std::uint32_t jobState;
    // RefValueChain::Axis::PlcOpen::State::Type that the PLC code asks the axis to show.
    std::uint32_t plcOpenState;
    // The axis's movement values when the job starts.
    double startPosition;
    double startVelocity;
    double startAcceleration;
    // The master's values in this cycle; all zero without a master.
    double masterPositionDifferenceInLastRealTimeCycle;
    double masterPosition;
    double masterVelocity;
    double masterAcceleration;
    std::uint8_t master;
    std::uint8_t masterValid;
};

static_assert(offsetof(tagST_CustomJobEventParameters, request) == 0);
static_assert(offsetof(tagST_CustomJobEventParameters, resultPosition) == 8);
static_assert(offsetof(tagST_CustomJobEventParameters, resultVelocity) == 16);
static_assert(offsetof(tagST_CustomJobEventParameters, resultAcceleration) == 24);
static_assert(offsetof(tagST_CustomJobEventParameters, jobState) == 32);
static_assert(offsetof(tagST_CustomJobEventParameters, plcOpenState) == 36);
static_assert(offsetof(tagST_CustomJobEventParameters, startPosition) == 40);
static_assert(offsetof(tagST_CustomJobEventParameters, startVelocity) == 48);
static_assert(offsetof(tagST_CustomJobEventParameters, startAcceleration) == 56);
static_assert(offsetof(tagST_CustomJobEventParameters, masterPositionDifferenceInLastRealTimeCycle) == 64);
static_assert(offsetof(tagST_CustomJobEventParameters, masterPosition) == 72);
static_assert(offsetof(tagST_CustomJobEventParameters, masterVelocity) == 80);
static_assert(offsetof(tagST_CustomJobEventParameters, masterAcceleration) == 88);
static_assert(offsetof(tagST_CustomJobEventParameters, master) == 96);
static_assert(offsetof(tagST_CustomJobEventParameters, masterValid) == 97);
