/*
 * Sets the fake's default answer for the request methods listed in the constructor: Success with
 * request id 0, so a test spells out just the answers that differ.
 */
#include "fakes/FakeAsyncBusCommunication.hpp"

namespace Fakes {

using ::testing::_;
using ::testing::Return;

FakeAsyncBusCommunication::FakeAsyncBusCommunication()
{
    const AsyncResult done{DeviceAPI::DeviceApiResult::Success, 0};
    // An picks the overload by its first parameter's type; a plain wildcard there would fit both
    // overloads and not compile. Return keeps its own copy of the local result.
    ON_CALL(*this, readAsyncDataNonBlocking(::testing::An<unsigned int>(), _, _, _)).WillByDefault(Return(done));
    ON_CALL(*this, readAsyncDataNonBlocking(::testing::An<Handle>(), _, _, _)).WillByDefault(Return(done));
    ON_CALL(*this, writeAsyncDataNonBlocking(::testing::An<unsigned int>(), _, _, _)).WillByDefault(Return(done));
    ON_CALL(*this, writeAsyncDataNonBlocking(::testing::An<Handle>(), _, _, _)).WillByDefault(Return(done));
    ON_CALL(*this, executeAsyncFunctionNonBlocking(::testing::An<unsigned int>())).WillByDefault(Return(done));
    ON_CALL(*this, executeAsyncFunctionNonBlocking(::testing::An<Handle>())).WillByDefault(Return(done));
    ON_CALL(*this, readAsyncDataNonBlockingForPlc(_, _, _, _, _, _)).WillByDefault(Return(done));
    ON_CALL(*this, writeAsyncDataNonBlockingForPlc(_, _, _, _, _, _)).WillByDefault(Return(done));
}

FakeAsyncBusCommunication::~FakeAsyncBusCommunication() = default;

} // namespace Fakes
