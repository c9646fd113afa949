/*
 * Gives each event a readable form by writing a fixed, qualified name to the stream it is handed.
 * The priority is not printed and no line break is added, so the caller can continue the line.
 * Nothing is derived from the class, so renaming an event means changing its text here too.
 */
#include "Sercos/SercosEvents.hpp"

namespace Sercos {

// The text is shorter than the class name: search output for "Event_SercosInNrt".
void Event_SercosInPhaseNrt::show(std::ostream& os) const { os << "::Sercos::Event_SercosInNrt"; }

void Event_SercosBeforePhase0::show(std::ostream& os) const { os << "::Sercos::Event_SercosBeforePhase0"; }

void Event_SercosInPhase0::show(std::ostream& os) const { os << "::Sercos::Event_SercosInPhase0"; }

void Event_SercosPreparePhaseUp::show(std::ostream& os) const { os << "::Sercos::Event_SercosPreparePhaseUp"; }

void Event_SercosInPhase1::show(std::ostream& os) const { os << "::Sercos::Event_SercosInPhase1"; }

void Event_SercosBeforConnect::show(std::ostream& os) const { os << "::Sercos::Event_SercosBeforConnect"; }

void Event_SercosInPhase2::show(std::ostream& os) const { os << "::Sercos::Event_SercosInPhase2"; }

void Event_SercosInPhase3::show(std::ostream& os) const { os << "::Sercos::Event_SercosInPhase3"; }

void Event_SercosInPhase4::show(std::ostream& os) const { os << "::Sercos::Event_SercosInPhase4"; }

void Event_SafeLogicDoCrossCommSetup::show(std::ostream& os) const { os << "::Sercos::Event_SafeLogicDoCrossCommSetup"; }

void Event_SercosDisconnectSlaves::show(std::ostream& os) const { os << "::Sercos::Event_SercosDisconnectSlaves"; }

void Event_SercosConnectSlaves::show(std::ostream& os) const { os << "::Sercos::Event_SercosConnectSlaves"; }

void Event_SafeLogicIpDistribution::show(std::ostream& os) const { os << "::Sercos::Event_SafeLogicIpDistribution"; }

} // namespace Sercos
