// The runtime may unload the module at any time, also while its phase control is still
// leading the bus up (a PLC application that gives up waiting for CP4, a runtime shutting
// down). The phase control is held in the middle of one step of the phase-up, the module
// is unloaded, and then the step goes on: it must neither use the devices, the kernel or
// anything else of the module that is going, nor may its way into the error phase.

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;
using SystemTest::waitFor;

constexpr int Drives = 8;
constexpr unsigned short HoldPriority = 65000;

// Keeps the phase control in the step that fires the event until the unload has begun, and
// a while longer: long enough for the unload to take apart whatever it does not wait for.
class Hold {
public:
    virtual ~Hold() = default;

    bool reached() const { return reached_.load(); }
    void unloadBegins() { unloading_.store(true); }
    bool left() const { return left_.load(); }

protected:
    void holdOnce()
    {
        if (reached_.exchange(true)) {
            return;
        }
        // The test thread gets to the unload when the host lets it; a test that fails before
        // the unload lets the hold go as it leaves (see LetGo).
        (void)waitFor([&] { return unloading_.load(); }, TestCommon::StandingLimit);
        std::this_thread::sleep_for(200ms);
        left_.store(true);
    }

private:
    std::atomic<bool> reached_{false};
    std::atomic<bool> unloading_{false};
    std::atomic<bool> left_{false};
};

template <typename Event>
class HoldOn final : public Hold, public Util::EventDispatcher<Event>::Listener {
public:
    explicit HoldOn(Util::EventDispatcher<Event>& dispatcher) { dispatcher.registerForEvent(*this, HoldPriority); }
    void onEvent(Event& /*event*/, Util::EventDispatcher<Event>& /*dispatcher*/) override { holdOnce(); }
};

struct Step {
    const char* name;
    std::function<std::unique_ptr<Hold>(Sercos::SercosEventManager&)> hold;
};

// However the test leaves the step, the hold lets the phase control go before the module is
// unloaded.
struct LetGo {
    Hold& hold;
    ~LetGo() { hold.unloadBegins(); }
};

template <typename Event>
std::function<std::unique_ptr<Hold>(Sercos::SercosEventManager&)>
holdOn(Util::EventDispatcher<Event> Sercos::SercosEventManager::*dispatcher)
{
    return [dispatcher](Sercos::SercosEventManager& events) {
        return std::make_unique<HoldOn<Event>>(events.*dispatcher);
    };
}

TEST(ModuleUnload, ThePhaseControlUsesNothingOfAModuleUnloadedInTheMiddleOfAPhaseUp)
{
    using Events = Sercos::SercosEventManager;
    const Step steps[] = {
        {"entering CP0", holdOn(&Events::beforePhase0)},
        {"entering CP1", holdOn(&Events::inPhase1)},
        {"entering CP2, before the devices are connected", holdOn(&Events::beforConnect)},
        {"entering CP2, with the devices connected", holdOn(&Events::inPhase2)},
        {"entering CP3", holdOn(&Events::inPhase3)},
        {"entering CP4", holdOn(&Events::inPhase4)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Declared first: the module's dispatcher may still call it until the module is gone.
        std::unique_ptr<Hold> hold;
        SystemTest::SercosRingSystem system(SystemTest::driveLines(Drives));
        hold = step.hold(*system.module().getSercosEventManager());
        const LetGo letGo{*hold};
        ASSERT_TRUE(system.start());
        for (int i = 1; i <= Drives; ++i) {
            const std::uint32_t handle = system.devices().createBusDriveAndReturnHandle();
            system.devices().getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(
                DeviceAPI::TopologicalAddress(static_cast<std::uint32_t>(i)));
            (void)system.createAxisOn(handle);
        }
        ASSERT_TRUE(system.reachUntil(Phase::Cp4, 60s, [&] { return hold->reached(); })) << system.reachNote();

        hold->unloadBegins();
        system.unload();
        EXPECT_TRUE(hold->left());
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
