#pragma once

// What the Sercos hard-master component's service-channel externals answer a PLC program,
// for the tests that call them as one does.

#include <cstdint>

namespace SystemTest::ServiceChannelPlcCodes {

constexpr std::uint8_t OperationData = 7;
// A procedure command queued or running, and the slave's three commands all taken.
constexpr std::int32_t CommandRunning = 8;
constexpr std::int32_t CommandsBusy = -43;
// A blocking read or write that times out answers the IDN externals' generic failure; a
// procedure command its time-out.
constexpr std::int32_t ReadOrWriteTimedOut = -399;
constexpr std::int32_t CommandTimedOut = -12;
// What fc_abortservicechannelcommand answers once it has aborted the request (or found it
// ended).
constexpr std::int32_t AbortDone = 1;
// A slave's request ids, and its procedure commands' ids, run from 1 to 65535.
constexpr std::uint32_t Ids = 0xFFFF;

} // namespace SystemTest::ServiceChannelPlcCodes
