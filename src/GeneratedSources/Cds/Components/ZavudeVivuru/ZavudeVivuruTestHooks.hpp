#pragma once

// Test hooks of the motion kernel component. Module code never includes this.

namespace Cds {
class ZavudeVivuruFunctionWrapper;
}

namespace Cds::Components::ZavudeVivuru::testing {

// The externals call this wrapper from now on (null: none, until the next load builds the
// component's own); the component neither builds nor releases it. Answers the previous one.
Cds::ZavudeVivuruFunctionWrapper* installWrapper(Cds::ZavudeVivuruFunctionWrapper* wrapper) noexcept;

} // namespace Cds::Components::ZavudeVivuru::testing
