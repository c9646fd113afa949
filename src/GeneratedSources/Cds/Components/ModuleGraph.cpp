/*
 * Chooses the object graph from two atomic pointers: an installed graph wins, otherwise the
 * module's own is used.
 */
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"

#include "RTMotionProcess/FacadeController.hpp"

#include <atomic>

namespace Cds::Components {

namespace {
std::atomic<FacadeController*> installedGraph{nullptr};
// The module's own graph, once built.
std::atomic<FacadeController*> ownGraph{nullptr};
} // namespace

FacadeController& moduleGraph()
{
    if (FacadeController* const graph = installedGraph.load(); graph != nullptr) {
        return *graph;
    }
    FacadeController& own = FacadeController::getInst();
    // Stored only after getInst() returns, so a construction that throws leaves ownGraph null and
    // existingModuleGraph() does not report a graph that was never finished.
    ownGraph.store(&own);
    return own;
}

FacadeController* existingModuleGraph() noexcept
{
    FacadeController* const graph = installedGraph.load();
    return graph != nullptr ? graph : ownGraph.load();
}

void useModuleGraph(FacadeController* graph) noexcept { installedGraph.store(graph); }

} // namespace Cds::Components
