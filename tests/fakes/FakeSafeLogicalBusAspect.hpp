#pragma once

#include "DeviceAPI/OpenSafety/SafeLogicalBusAspectIf.hpp"
#include "fakes/FakeSafetyBusAspect.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Fakes {

// The safety logic controller's aspect. It records the configuration calls in order
// ("network", "cyclic", "routing", "logger"); the routing call writes the SLC's entry
// S-0-1507.k.131 := the node's Sercos address through the recorded service channel, so a
// test sees which node got which entry. onCall runs first in every call, when set.
class FakeSafeLogicalBusAspect : public FakeSafetyBusAspect, public OpenSafety::SafeLogicalBusAspectIf {
public:
    struct CyclicSetUp {
        OpenSafety::SafeNode* node;
        unsigned int slcModuleIndex;
    };
    struct Routing {
        OpenSafety::SafeNode* node;
        unsigned int index;
    };

    void configureSafeCyclicCommunicationForDevice(OpenSafety::SafeNode* node, unsigned int slcModuleIndex) override;
    void configureCommunicationWithSafeNode(OpenSafety::SafeNode& node, unsigned char index) override;
    void configureSafeLoggerCommunication() override;
    void updateNetworkParameter() override;
    std::uint16_t getBusSpecificAddressOfSafeLogicController() override { return slcSercosAddress; }

    // What updateNetworkParameter finds on the slave.
    std::uint16_t sercosAddressOnSlave = 0;
    std::uint16_t slcSercosAddress = 0;
    std::function<void(const std::string&)> onCall;

    std::vector<std::string> calls;
    std::vector<CyclicSetUp> cyclicSetUps;
    std::vector<Routing> routings;
};

} // namespace Fakes
