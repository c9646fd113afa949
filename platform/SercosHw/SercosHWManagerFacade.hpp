#pragma once

// The entry of the Sercos hardware manager. A master first creates its hardware object,
// which it keeps and deletes at its end (after releaseMaster), then uses the manager's
// facade, which all callers share. One master at a time.
//
// On this host the manager runs a simulated ring: the one installed through the test
// hooks or the host, else the default ring of two drives.

#include "SercosHw/CoSeMaFacadeIf.hpp"

#include <memory>

namespace Sercos::Master::CoSeMa {

class SimulatedHardwareManager;

// The hardware a master holds; deleting it detaches the master.
class CoSeMaMaster {
public:
    explicit CoSeMaMaster(SimulatedHardwareManager& manager);
    virtual ~CoSeMaMaster();
    CoSeMaMaster(const CoSeMaMaster&) = delete;
    CoSeMaMaster& operator=(const CoSeMaMaster&) = delete;

private:
    SimulatedHardwareManager& manager_;
};

class SercosHWManagerFacade {
public:
    static SercosHWManagerFacade& Instance();

    // The master's hardware object; the caller deletes it. A second master while one
    // exists throws CoSeMaException (InvalidArgument).
    CoSeMaMaster* createMaster();
    bool isMasterCreated() const;
    CoSeMaFacadeIf* getCoSeMaFacade();

    SimulatedHardwareManager& manager() { return *manager_; }

private:
    SercosHWManagerFacade();

    std::unique_ptr<SimulatedHardwareManager> manager_;
};

} // namespace Sercos::Master::CoSeMa
