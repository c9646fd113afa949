#pragma once

// How a failure reads for the user of the shell and of the controller's log: what went wrong,
// in words, with the device layer's code and its meaning where the failure carries one. The
// failure's own text only where it is written as words for people: many a text names the
// operation that threw, and no name of the code is shown (the developer trace has them).

#include <exception>
#include <string>

namespace Sercos::Master {

std::string describeFailure(const std::exception& failure);

} // namespace Sercos::Master
