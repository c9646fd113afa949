#pragma once

// Calls a motion kernel external of the group, homing and cam table by its name, as the
// runtime's externals table would.

#include "Cds/ZavudeVivuruGroupHomingAndCamExternals.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace ZvTestSupport {

template <typename Record>
void callExternal(Cds::ZavudeVivuruFunctionWrapper& wrapper, const char* name, Record& record)
{
    for (const Cds::ZavudeVivuruWrapperExternal& external : Cds::ZavudeVivuruGroupHomingAndCamExternals) {
        if (std::strcmp(external.name, name) == 0) {
            external.call(wrapper, &record);
            return;
        }
    }
    ADD_FAILURE() << "no external " << name;
}

} // namespace ZvTestSupport
