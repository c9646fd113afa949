#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"

#include "RTMotionProcess/FacadeController.hpp"

#include <atomic>

namespace Cds::Components {

namespace {
std::atomic<FacadeController*> installedGraph{nullptr};
}

FacadeController& moduleGraph()
{
    FacadeController* const graph = installedGraph.load();
    return graph != nullptr ? *graph : FacadeController::getInst();
}

void useModuleGraph(FacadeController* graph) noexcept { installedGraph.store(graph); }

} // namespace Cds::Components
