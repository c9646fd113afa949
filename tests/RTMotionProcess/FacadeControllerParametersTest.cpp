// The predefined bus parameter entries of the system assembly.

#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;

// Handles count up from zero, so a list whose predefined entries fill 0 to 76 has given out 77 of
// them, and the next free handle is 77.
TEST(FacadeControllerParameters, ThePredefinedEntriesAreHandlesZeroTo76)
{
    DeviceAPI::BusParameterList list(Os::OsFacade::getOsInterface());
    FacadeController::reservePredefinedBusParameters(list);
    // The next handle stands in for a size query: one predefined entry more would give 78 here,
    // one fewer 76.
    EXPECT_EQ(static_cast<unsigned int>(list.createEntryInBusParameterList()), 77u);

    DeviceAPI::BusParameterList used(Os::OsFacade::getOsInterface());
    // One ordinary entry is enough to spoil the list, since the predefined entries need their
    // fixed handles and may not shift behind it.
    used.createEntryInBusParameterList();
    try {
        FacadeController::reservePredefinedBusParameters(used);
        // ADD_FAILURE records the failure without throwing, so a missing exception cannot end up
        // in the handler below.
        ADD_FAILURE() << "a used list was taken";
    } catch (const DeviceAPI::DeviceApiException& e) {
        EXPECT_EQ(e.getResultCode(), DeviceAPI::DeviceApiResult::InvalidHandle);
        EXPECT_STREQ(e.what(), "List entry that is required for predefined parameters is already in use");
    }
}

} // namespace
