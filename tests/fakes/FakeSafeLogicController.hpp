#pragma once

#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Fakes {

// A safety logic controller device over the given aspect (owned), which records the
// configuration calls in order. onConfigure runs inside each of the three calls, with the
// call's name, when set.
class FakeSafeLogicController : public DeviceAPI::BusDevice, public OpenSafety::SafeLogicControllerIf {
public:
    explicit FakeSafeLogicController(DeviceAPI::DeviceBusAspectIf* aspect);
    ~FakeSafeLogicController() override;

    std::int32_t getType() const override { return SafeLogicController; }

    void configureSafeCyclicCommunication() override { record("cyclic"); }
    void configureSafeAcyclicCommunication() override { record("acyclic"); }
    void configureSafeLoggerCommunication() override { record("logger"); }
    void setFwVersionCheck(bool check) override { fwVersionCheck = check; }
    void processNewSafeNode(OpenSafety::SafeNode*) override {}
    void removeSafeNodeFromSafeLogicController(std::uint16_t) override {}
    OpenSafety::SafeNode* getRegisteredSafeNode(std::uint16_t) override { return nullptr; }
    // None registered.
    OpenSafety::SafeNodeIdentity getRegisteredSafeNodeIdentity(std::uint16_t) override
    {
        throw OpenSafety::OpenSafetyException_InvalidSafetyAddress();
    }

    std::vector<std::string> calls() const;

    std::function<void(const std::string&)> onConfigure;
    bool fwVersionCheck = true;

private:
    void record(const std::string& call);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace Fakes
