#pragma once

// The parameter records of the motion kernel component's externals, as the IEC library
// lays them out: natural alignment, the fields in the library's order and widths, the
// result a field like any other. A pointer to a PLC variable is a native pointer here, so
// the offsets are fixed only up to the first pointer field of a record.

#include "GeneratedSources/Cds/Components/IecTypes.hpp"

#include <cstddef>
#include <cstdint>

struct tagfc_connectdevice_struct {
    std::uint32_t axisHandle;
    std::uint32_t deviceHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_connectdevice_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_connectdevice_struct, deviceHandle) == 4);
static_assert(offsetof(tagfc_connectdevice_struct, result) == 8);

struct tagfc_axisswitchtocontrollerinternalbus_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axisswitchtocontrollerinternalbus_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_axisswitchtocontrollerinternalbus_struct, result) == 4);

struct tagfc_axisseterrorstopramp_struct {
    std::uint32_t axisHandle;
    double deceleration;
    double jerk;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, deceleration) == 8);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, jerk) == 16);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, result) == 24);

struct tagfc_axiscreate_struct {
    // RefValueChain::Axes::Type.
    std::uint32_t axisType;
    std::uint32_t* axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axiscreate_struct, axisType) == 0);

struct tagfc_axisdeletebyhandle_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axisdeletebyhandle_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_axisdeletebyhandle_struct, result) == 4);

// The axis reads: the handle, the result, then the value.
struct tagfc_axisgeterrorstopdec_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double deceleration;
};
static_assert(offsetof(tagfc_axisgeterrorstopdec_struct, result) == 4);
static_assert(offsetof(tagfc_axisgeterrorstopdec_struct, deceleration) == 8);

struct tagfc_axisgeterrorstopjerk_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double jerk;
};
static_assert(offsetof(tagfc_axisgeterrorstopjerk_struct, result) == 4);
static_assert(offsetof(tagfc_axisgeterrorstopjerk_struct, jerk) == 8);

struct tagfc_getmotioninterfacetype_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    std::int32_t motionInterfaceType;
};
static_assert(offsetof(tagfc_getmotioninterfacetype_struct, result) == 4);
static_assert(offsetof(tagfc_getmotioninterfacetype_struct, motionInterfaceType) == 8);

struct tagfc_axisgetposition_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double position;
};
static_assert(offsetof(tagfc_axisgetposition_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetposition_struct, position) == 8);

struct tagfc_axisgetvelocity_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double velocity;
};
static_assert(offsetof(tagfc_axisgetvelocity_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetvelocity_struct, velocity) == 8);

struct tagfc_axisgetacceleration_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double acceleration;
};
static_assert(offsetof(tagfc_axisgetacceleration_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetacceleration_struct, acceleration) == 8);

struct tagfc_addmovementlock_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_addmovementlock_struct, result) == 4);

struct tagfc_removemovementlock_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_removemovementlock_struct, result) == 4);

struct tagfc_setposition_struct {
    std::uint32_t axisHandle;
    double position;
    ZvIecBool relative;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setposition_struct, position) == 8);
static_assert(offsetof(tagfc_setposition_struct, relative) == 16);
static_assert(offsetof(tagfc_setposition_struct, result) == 20);

struct tagfc_setaxispowerstate_struct {
    std::uint32_t axisHandle;
    ZvIecBool powerOn;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxispowerstate_struct, powerOn) == 4);
static_assert(offsetof(tagfc_setaxispowerstate_struct, result) == 8);

struct tagfc_getaxispowerstate_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    ZvIecBool powerStatus;
};
static_assert(offsetof(tagfc_getaxispowerstate_struct, result) == 4);
static_assert(offsetof(tagfc_getaxispowerstate_struct, powerStatus) == 8);
