#pragma once

// The object graph that the components' function wrappers are built from when the runtime
// loads them: the module's own (FacadeController::getInst()) unless the host or a test
// has put another one in place.

class FacadeController;

namespace Cds::Components {

// Builds the module's own graph on first use; throws what its construction throws.
FacadeController& moduleGraph();
// Null: back to the module's own graph. Takes effect at the next load of a component.
void useModuleGraph(FacadeController* graph) noexcept;
// The graph moduleGraph() would give, if there is one already; null: none was built or put
// in place. Builds nothing, for the callers that must not.
FacadeController* existingModuleGraph() noexcept;

} // namespace Cds::Components
