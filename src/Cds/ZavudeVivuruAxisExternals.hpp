#pragma once

// The externals of the motion kernel wrapper's axes, as the component's externals table
// lists them: the row in the table, the external's name, its signature hash, and the call
// of the wrapper method that takes its record.

#include "Cds/ZavudeVivuruJobAndMonitorExternals.hpp"

namespace Cds {

// In the order of the component's table.
inline constexpr ZavudeVivuruWrapperExternal ZavudeVivuruAxisExternals[] = {
    {8, "fc_setposition", 0xe7051e18, &invokeWith<&ExternalsDetail::W::setPosition>},
    {17, "fc_setaxispowerstate", 0xc280d3f8, &invokeWith<&ExternalsDetail::W::setaxispowerstate>},
    {20, "fc_removemovementlock", 0xcb2e44cb, &invokeWith<&ExternalsDetail::W::removemovementlock>},
    {34, "fc_getmotioninterfacetype", 0xdedfa2cb, &invokeWith<&ExternalsDetail::W::getmotioninterfacetype>},
    {43, "fc_getaxispowerstate", 0x723c9b01, &invokeWith<&ExternalsDetail::W::getaxispowerstate>},
    {76, "fc_connectdevice", 0xdb7e3a56, &invokeWith<&ExternalsDetail::W::connectdevice>},
    {80, "fc_axisswitchtocontrollerinternalbus", 0xcd325dbd, &invokeWith<&ExternalsDetail::W::axisswitchtocontrollerinternalbus>},
    {81, "fc_axisseterrorstopramp", 0x366b7bfb, &invokeWith<&ExternalsDetail::W::axisseterrorstopramp>},
    {93, "fc_axisgetvelocity", 0x431101a4, &invokeWith<&ExternalsDetail::W::axisgetvelocity>},
    {94, "fc_axisgetposition", 0x4ff49d07, &invokeWith<&ExternalsDetail::W::axisgetposition>},
    {97, "fc_axisgeterrorstopjerk", 0x081117f1, &invokeWith<&ExternalsDetail::W::axisgeterrorstopjerk>},
    {98, "fc_axisgeterrorstopdec", 0x62ff5e25, &invokeWith<&ExternalsDetail::W::axisgeterrorstopdec>},
    {99, "fc_axisgetacceleration", 0x06a912b9, &invokeWith<&ExternalsDetail::W::axisgetacceleration>},
    {100, "fc_axisdeletebyhandle", 0x56fbb7ca, &invokeWith<&ExternalsDetail::W::axisdeletebyhandle>},
    {101, "fc_axiscreate", 0x80cd248b, &invokeWith<&ExternalsDetail::W::axiscreate>},
    {102, "fc_addmovementlock", 0x849b7c60, &invokeWith<&ExternalsDetail::W::addmovementlock>},
};

} // namespace Cds
