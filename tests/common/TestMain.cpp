#include "Os/testing/OsTestHooks.hpp"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    // A test task must never be able to starve the machine it runs on.
    Os::testing::setRealtimeScheduling(false);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
