#pragma once

#include "Sercos/Master/StateAbstract.hpp"
#include "Sercos/Master/StateExtension.hpp"

#include <list>

namespace Sercos::Master {

// A phase made of plug-in steps: its operations run the same operation of every element,
// front to back. The elements are not owned; one may be added more than once.
class CompositePhase : public StateAbstract {
public:
    using Elements = std::list<StateExtension*>;

    CompositePhase(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
                   SercosEventManager& eventManager, PhaseNumerical::Type phase, Diagnostic::DiagnosticLogger* logger);
    ~CompositePhase() override = default;

    void phaseUp() override;
    void phaseDown() override;
    void enter() override;

    void addPhaseElement(StateExtension* element);
    // Removes every occurrence.
    void removePhaseElement(StateExtension* element);
    Elements::iterator CreateIterator();

protected:
    Elements elements;
};

} // namespace Sercos::Master
