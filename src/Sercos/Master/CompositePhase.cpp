/*
 * Forwards each phase operation to the registered elements in the order they were added. An
 * element that throws ends the pass, and those behind it are not called.
 */
#include "Sercos/Master/CompositePhase.hpp"

namespace Sercos::Master {

CompositePhase::CompositePhase(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
                               SercosEventManager& eventManager, PhaseNumerical::Type phase,
                               Diagnostic::DiagnosticLogger* logger)
    : StateAbstract(stateMachine, coSeMa, eventManager, phase, logger)
{
}

void CompositePhase::phaseUp()
{
    for (StateExtension* element : elements) {
        element->phaseUp();
    }
}

void CompositePhase::phaseDown()
{
    // Phase down also runs front to back, not in reverse.
    for (StateExtension* element : elements) {
        element->phaseDown();
    }
}

void CompositePhase::enter()
{
    for (StateExtension* element : elements) {
        element->enter();
    }
}

void CompositePhase::addPhaseElement(StateExtension* element) { elements.push_back(element); }

// Only the list entries go; the element itself lives on. It must not be called from an element's
// own operation, since the running loop still stands on that entry.
void CompositePhase::removePhaseElement(StateExtension* element) { elements.remove(element); }

CompositePhase::Elements::iterator CompositePhase::CreateIterator() { return elements.begin(); }

} // namespace Sercos::Master
