#pragma once

// The events of the bus phases. An event carries no data besides the priority the
// dispatcher writes into it: its type is the message. Each is fired where its comment
// says; the last four belong to the vocabulary but nothing fires them.

#include "Support/EventBase.hpp"

#include <ostream>

namespace Sercos {

// Fired on every arrival in NRT.
class Event_SercosInPhaseNrt : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired on arrival in CP0, before the devices are disconnected.
class Event_SercosBeforePhase0 : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired on arrival in CP0, after the devices were disconnected.
class Event_SercosInPhase0 : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired on arrival in CP1, first.
class Event_SercosPreparePhaseUp : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired on arrival in CP1, second.
class Event_SercosInPhase1 : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired in CP2, before the devices are connected to the slaves.
class Event_SercosBeforConnect : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired in CP2, right after the devices were connected.
class Event_SercosInPhase2 : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired on arrival in CP3.
class Event_SercosInPhase3 : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired on arrival in CP4.
class Event_SercosInPhase4 : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired never.
class Event_SafeLogicDoCrossCommSetup : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired never.
class Event_SercosDisconnectSlaves : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired never.
class Event_SercosConnectSlaves : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Fired never.
class Event_SafeLogicIpDistribution : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

} // namespace Sercos
