#pragma once

#include <ctime>

namespace Os {

// Wall-clock time, for time stamps shown to people.
timespec getCurrentTime();

} // namespace Os
