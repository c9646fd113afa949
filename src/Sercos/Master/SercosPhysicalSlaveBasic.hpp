#pragma once

// One slave the hardware manager detected: its device index, service channel, type plate
// and bound device bus aspect. Reads its type plate and resets its diagnosis before the
// devices are connected in phase 2, and resets its diagnosis again on entering phase 3.
//
// On entering phase 3 the ring runs its own cycle, up to 65 ms, and a reset takes a few
// dozen of them. Every slave starts its reset first (a listener just ahead of the one that
// waits), so that the resets of all slaves run in the same cycles and the phase-up waits for
// about one of them, not for one after the other.

#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/Master/SercosPhysicalSlaveBasicIf.hpp"
#include "Sercos/SercosEvents.hpp"
#include "Util/EventDispatcher.hpp"

#include <atomic>
#include <cstdint>

namespace Sercos {
class SercosEventManager;
}

namespace Sercos::Master {

namespace CoSeMa {
class CoSeMaFacadeIf;
}
class SercosDeviceTypePlateIf;
class SercosMasterFactoryIf;

class SercosPhysicalSlaveBasic : public SercosPhysicalSlaveBasicIf,
                                 public Util::EventDispatcher<Sercos::Event_SercosBeforConnect>::Listener,
                                 public Util::EventDispatcher<Sercos::Event_SercosInPhase3>::Listener {
public:
    static constexpr unsigned short BeforeConnectPriority = 30;
    static constexpr unsigned short InPhase3Priority = 40;
    // Where the reset of phase 3 is started, ahead of every slave's wait for its own.
    static constexpr unsigned short InPhase3StartPriority = InPhase3Priority - 1;
    // The reset's time-out at a fast cycle; a slow ring's cycle gives it more (see
    // ProcedureCommandManager::timeoutCoveringCycles).
    static constexpr unsigned int ResetDiagnosisTimeoutMs = 1100;

    SercosPhysicalSlaveBasic(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf& coSeMa,
                             ServiceChannelFacadeIf& serviceChannel, SercosMasterFactoryIf& factory,
                             Sercos::SercosEventManager& events);
    ~SercosPhysicalSlaveBasic() override;
    SercosPhysicalSlaveBasic(const SercosPhysicalSlaveBasic&) = delete;
    SercosPhysicalSlaveBasic& operator=(const SercosPhysicalSlaveBasic&) = delete;

    ServiceChannelFacadeIf& getServiceChannelFacade() override { return serviceChannel_; }
    std::int32_t identifyDevice(bool on) override;
    DeviceAPI::TypePlateIf* getTypePlate() override;
    std::uint32_t getDeviceIndex() const override { return deviceIndex_; }
    std::uint16_t getDeviceControlWord() const override;
    std::uint16_t getDeviceStatusWord() const override;
    void setConnectedDevice(DeviceAPI::BusAspectIf* device) override { connectedDevice_ = device; }
    void disconnectDevice() override { connectedDevice_ = nullptr; }
    bool hasConnectedDevice() override { return connectedDevice_.load() != nullptr; }
    DeviceAPI::BusAspectIf* getConnectedDevice() override { return connectedDevice_.load(); }
    void resetBusDeviceDiagnosis() override;
    void setSercosAddress(Sercos::SercosAddress address) override;

    void onEvent(Sercos::Event_SercosBeforConnect& event,
                 Util::EventDispatcher<Sercos::Event_SercosBeforConnect>& dispatcher) override;
    void onEvent(Sercos::Event_SercosInPhase3& event,
                 Util::EventDispatcher<Sercos::Event_SercosInPhase3>& dispatcher) override;

private:
    // Starts the slave's reset of phase 3 ahead of its turn.
    class ResetStarter : public Util::EventDispatcher<Sercos::Event_SercosInPhase3>::Listener {
    public:
        explicit ResetStarter(SercosPhysicalSlaveBasic& slave) : slave_(slave) {}
        void onEvent(Sercos::Event_SercosInPhase3& event,
                     Util::EventDispatcher<Sercos::Event_SercosInPhase3>& dispatcher) override;

    private:
        SercosPhysicalSlaveBasic& slave_;
    };

    unsigned int resetTimeoutMs() const;
    void startResetAhead() noexcept;
    DeviceAPI::DeviceApiResult::Type waitForResetStartedAhead(unsigned int timeoutMs);
    void dropResetStartedAhead() noexcept;

    std::uint32_t deviceIndex_;
    CoSeMa::CoSeMaFacadeIf& coSeMa_;
    ServiceChannelFacadeIf& serviceChannel_;
    SercosDeviceTypePlateIf* typePlate_;
    // Bound by the phase control, asked by the PLC's tasks through the master facade.
    std::atomic<DeviceAPI::BusAspectIf*> connectedDevice_{nullptr};
    Sercos::SercosEventManager& events_;
    ResetStarter resetStarter_{*this};
    // The reset started ahead and not yet waited for; only the phase control's task
    // touches them.
    bool resetStarted_ = false;
    std::uint32_t resetId_ = 0;
};

} // namespace Sercos::Master
