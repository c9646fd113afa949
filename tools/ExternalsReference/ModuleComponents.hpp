#pragma once

// The module's components with externals, as the reference describes them: each with the
// externals table the runtime registers, where its result codes are fixed and which sources
// can hand its externals a code.

#include "ExternalsReference.hpp"

#include <vector>

namespace ExternalsReference {

std::vector<Component> moduleComponents();

} // namespace ExternalsReference
