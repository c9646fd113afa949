#pragma once

// How a failure reads for the user of the shell and of the controller's log: what went wrong,
// in words, with the device layer's code and its meaning where the failure carries one. Never
// the failure's own text, which mostly names the operation that threw, nor a class's name: the
// developer trace has those.

#include <exception>
#include <string>

namespace Sercos::Master {

std::string describeFailure(const std::exception& failure);

} // namespace Sercos::Master
