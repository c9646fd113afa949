#pragma once

// A safety domain for the tests of the safe nodes and the safety logic controller: the
// controller over a fake safe-logical aspect, bus devices over fake safe-node aspects on
// fake physical slaves, the device facade that finds them by handle, and an OS facade
// whose "allSafeNodesLock" shows whether it is held. The semaphore refuses a second take
// instead of blocking, so a lock that is not given back shows as a failure, not a hang.

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceUseGuard.hpp"
#include "DeviceAPI/OpenSafety/BusSafeLogicController.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "DeviceAPI/OpenSafety/SafeNode.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Runtime/CmpLog.hpp"
#include "Sercos/ConnectionLength.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/SafetyParameters.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakePhysicalSlave.hpp"
#include "fakes/FakeSafeLogicalBusAspect.hpp"
#include "fakes/FakeSafetyBusAspect.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "fakes/ForwardingOs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SafetyDomainTest {

inline std::uint32_t idn(char type, std::uint32_t number, std::uint32_t instance, std::uint32_t element)
{
    return Sercos::IDN::compose(type, 0, number, instance, element).getIdnNumber();
}

inline std::uint32_t ssdo(std::uint32_t instance, std::uint32_t element) { return idn('S', 1507, instance, element); }
inline std::uint32_t logger(std::uint32_t instance, std::uint32_t element) { return idn('P', 1500, instance, element); }
inline std::uint32_t identity(std::uint32_t instance, std::uint32_t element)
{
    return idn('S', 1300, instance, element);
}

// What a call threw: the error number and the text, or "nothing thrown".
struct Failure {
    int code;
    std::string text;
    bool operator==(const Failure&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Failure& failure)
{
    return os << failure.code << " \"" << failure.text << "\"";
}

inline Failure failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Util::Exception& error) {
        return {error.getErrorNumber(), error.what()};
    } catch (const std::exception& error) {
        return {0, error.what()};
    }
    return {0, "nothing thrown"};
}

class TrackedSemaphore : public Os::BinarySemaphoreIf {
public:
    explicit TrackedSemaphore(std::string name) : name_(std::move(name)) {}

    int take(unsigned int) override
    {
        if (failTake || held) {
            refusedTakes += held ? 1 : 0;
            return -1;
        }
        held = true;
        ++takes;
        return 0;
    }
    int give() override
    {
        if (failGive) {
            return -1;
        }
        held = false;
        ++gives;
        return 0;
    }
    const std::string& getName() const override { return name_; }

    bool held = false;
    bool failTake = false;
    bool failGive = false;
    unsigned int takes = 0;
    unsigned int gives = 0;
    unsigned int refusedTakes = 0;

private:
    std::string name_;
};

// The real OS facade, except that binary semaphores are tracked ones.
class SafetyOs : public Fakes::ForwardingOs {
public:
    Os::BinarySemaphoreIf* createBinarySemaphore(int, const std::string& name) override
    {
        auto* const semaphore = new TrackedSemaphore(name);
        created.push_back(semaphore);
        return semaphore;
    }
    void deleteSemaphore(Os::BinarySemaphoreIf* semaphore) override
    {
        ++deleted;
        delete semaphore;
    }

    std::vector<TrackedSemaphore*> created;
    unsigned int deleted = 0;
};

// A bus master whose slaves the test places by topological address.
class SlaveMaster : public Fakes::FakeSercosMasterFacade {
public:
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress address) override
    {
        const auto slave = slaves.find(address.getValue());
        if (slave == slaves.end()) {
            throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("Physical Slave not found");
        }
        return slave->second.get();
    }

    std::map<std::uint32_t, std::unique_ptr<Fakes::FakePhysicalSlave>> slaves;
};

// Keeps what a diagnostic logger publishes; text arguments are read at once.
class RecordingPublisher : public Diagnostic::DiagnosticPublisher {
public:
    struct Message {
        unsigned int index;
        std::vector<std::string> texts;
    };
    void publishMsgWithParam(unsigned int index, unsigned long long p1, unsigned long long p2, unsigned long long p3,
                             unsigned long long, unsigned int) override
    {
        Message message{index, {}};
        for (unsigned long long parameter : {p1, p2, p3}) {
            const auto* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(parameter));
            message.texts.emplace_back(text != nullptr ? text : "");
        }
        messages.push_back(message);
    }
    std::vector<Message> messages;
};

struct NodeDevice {
    std::unique_ptr<DeviceAPI::BusDevice> device;
    Fakes::FakeSafeNodeDeviceAspect* aspect;
    std::unique_ptr<Sercos::Master::ConnectionEstablisher> establisher;
};

class SafetyDomain {
public:
    static constexpr std::uint32_t ControllerHandle = 1000;

    SafetyDomain()
    {
        controllerAspect = new Fakes::FakeSafeLogicalBusAspect();
        controllerAspect->plate.setVendorDeviceId("MVR200");
        controllerAspect->slaveIpAddress = Sercos::IpAddress("172.20.0.2", "255.255.255.0", "172.20.0.1");
        controllerAspect->sercosAddressOnSlave = 5;
        controller = std::make_unique<OpenSafety::BusSafeLogicController>(os, controllerAspect);
        controller->adaptWorkingMode();

        using ::testing::_;
        ON_CALL(facade, getBusAspectByHandle(_)).WillByDefault([this](const std::uint32_t& handle) {
            DeviceAPI::Device& device = deviceOf(handle);
            return DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>(device.getBusAspect(), device);
        });
        ON_CALL(facade, getOpenSafetyAspectByHandle(_)).WillByDefault([this](const std::uint32_t& handle) {
            DeviceAPI::Device& device = deviceOf(handle);
            return DeviceAPI::DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>(device.getOpenSafetyAspect(), device);
        });
        ON_CALL(facade, getSafeLogicDeviceByHandle(_)).WillByDefault([this](const std::uint32_t& handle) {
            DeviceAPI::Device& device = deviceOf(handle);
            return DeviceAPI::DeviceUseGuard<OpenSafety::SafeLogicControllerIf>(device.getSafeLogicDevice(), device);
        });
    }
    // The controller deletes the nodes still registered; their devices are still there.
    ~SafetyDomain() { controller.reset(); }

    // A bus device bound to the slave at that topological address, whose Sercos address
    // is sercosAddress; simulated when real is false (no slave is bound then).
    std::uint32_t addDevice(std::uint32_t topologicalAddress, std::uint16_t sercosAddress, bool real = true)
    {
        const std::uint32_t handle = nextHandle++;
        NodeDevice& entry = devices[handle];
        entry.aspect = new Fakes::FakeSafeNodeDeviceAspect();
        entry.device = std::make_unique<DeviceAPI::BusDevice>(entry.aspect);
        entry.establisher = std::make_unique<Sercos::Master::ConnectionEstablisher>(*entry.aspect);
        entry.aspect->configuredTopologicalAddress = DeviceAPI::TopologicalAddress(topologicalAddress);
        auto slave = std::make_unique<Fakes::FakePhysicalSlave>(topologicalAddress - 1, sercosAddress);
        if (real) {
            entry.aspect->bindTo(topologicalAddress);
            entry.aspect->plate.setSercosAddress(sercosAddress);
            entry.establisher->setConnectedPhysicalSlave(slave.get());
        }
        master.slaves[topologicalAddress] = std::move(slave);
        return handle;
    }

    // The module's identity, as its S-0-1300 parameters give it.
    void setModule(std::uint32_t handle, std::uint8_t moduleIndex, const std::string& firmware,
                   const std::string& vendorDeviceId, const std::string& hardware = "HW-1")
    {
        auto& texts = aspect(handle).listTexts;
        texts[identity(moduleIndex, 9)] = firmware;
        texts[identity(moduleIndex, 8)] = hardware;
        texts[identity(moduleIndex, 5)] = vendorDeviceId;
    }

    OpenSafety::SafeNode* createNode(std::uint32_t handle, std::uint8_t moduleIndex, std::uint16_t safetyAddress,
                                     std::uint32_t inputLength = 13, std::uint32_t outputLength = 15)
    {
        Sercos::SafetyParameters parameters(moduleIndex, Sercos::SafetyDomainNumber(1),
                                            Sercos::SafetyAddress(safetyAddress));
        Sercos::ConnectionLength length(inputLength, outputLength);
        return new OpenSafety::SafeNode({&facade, handle, ControllerHandle}, master, parameters, length,
                                        devices.at(handle).establisher.get());
    }

    // A real device at topological address = Sercos address - 20 with a compatible module.
    OpenSafety::SafeNode* addCompatibleNode(std::uint16_t safetyAddress, std::uint32_t topologicalAddress,
                                            std::uint8_t moduleIndex = 1)
    {
        const std::uint32_t handle = addDevice(topologicalAddress, static_cast<std::uint16_t>(topologicalAddress + 20));
        setModule(handle, moduleIndex, "322", "47285");
        return createNode(handle, moduleIndex, safetyAddress);
    }

    Fakes::FakeSafeNodeDeviceAspect& aspect(std::uint32_t handle) { return *devices.at(handle).aspect; }
    TrackedSemaphore& lock() { return *os.created.at(0); }

    SafetyOs os;
    SlaveMaster master;
    ::testing::NiceMock<Fakes::FakeDeviceFacade> facade;
    std::map<std::uint32_t, NodeDevice> devices;
    Fakes::FakeSafeLogicalBusAspect* controllerAspect = nullptr;
    std::unique_ptr<OpenSafety::BusSafeLogicController> controller;

private:
    DeviceAPI::Device& deviceOf(std::uint32_t handle)
    {
        if (handle == ControllerHandle) {
            return *controller;
        }
        const auto entry = devices.find(handle);
        if (entry == devices.end()) {
            throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("Invalid DeviceHandle");
        }
        return *entry->second.device;
    }

    std::uint32_t nextHandle = 1;
};

// Whether the runtime log comes to hold that text (it is written by the logger's own task, when
// the host lets it).
inline bool logReceives(const std::string& text)
{
    return TestCommon::waitUntil([&] {
        const auto entries = Runtime::CmpLog::instance().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text == text; });
    });
}

} // namespace SafetyDomainTest
