#pragma once

// A motion cycle held up between its calculation and its end event, as a loaded host holds the
// motion task there: at the before-write event of the cycle whose calculation took a bus
// drive's enable away (its axis powered off, Disabled from that calculation on), the cycle
// waits until no axis is connected to the drive any more, or for `longest` at most. The
// kernel's lock is free meanwhile: a PLC task sees the axis Disabled, and may delete it, before
// the cycle's end event. Registered before the motion task starts (the cycle's dispatchers
// take no listener while they fire); the drive is named by its handle once it exists. One
// hold, for the first power-off it sees.

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/Drives/DriveControlWord.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

namespace SystemTest {

class PowerOffHoldUp
    : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite>::Listener {
public:
    explicit PowerOffHoldUp(std::chrono::milliseconds longest) : longest_(longest) {}

    void watch(FacadeController& module)
    {
        module_ = &module;
        module.getRealTimeMotionEventManager()->beforeWrite.registerForEvent(*this, 100);
    }
    // The drive whose axis's power-off is held; from any thread.
    void follow(std::uint32_t driveHandle) { drive_.store(driveHandle); }

    bool held() const { return held_.load(); }
    // The motion cycle held (the master's cycle counter).
    std::uint32_t heldCycle() const { return heldCycle_.load(); }
    // The hold ended because the axis had gone, not by its time.
    bool axisWentMeanwhile() const { return axisWent_.load(); }

    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite& /*event*/,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite>& /*dispatcher*/) override
    {
        const std::uint32_t handle = drive_.load();
        if (module_ == nullptr || handle == 0 || held_.load()) {
            return;
        }
        constexpr std::uint16_t Enable = 1u << DeviceAPI::Drives::DriveControlWord::DriveEnableBit;
        bool enabled = false;
        try {
            enabled = (module_->getDeviceFacade()->getDriveByHandle(handle)->getControlWord() & Enable) != 0;
        } catch (const std::exception&) {
            return;
        }
        const bool takenAway = wasEnabled_ && !enabled;
        wasEnabled_ = enabled;
        if (!takenAway) {
            return;
        }
        heldCycle_.store(module_->getSercosMasterFacade()->getCycleCounter());
        held_.store(true);
        const auto until = std::chrono::steady_clock::now() + longest_;
        while (std::chrono::steady_clock::now() < until) {
            if (!connected(handle)) {
                axisWent_.store(true);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    bool connected(std::uint32_t handle) const
    {
        try {
            return module_->getDeviceFacade()->getAxisSpecificDeviceByHandle(handle)->isConnectedToAxis();
        } catch (const std::exception&) {
            return false;
        }
    }

    const std::chrono::milliseconds longest_;
    FacadeController* module_ = nullptr;
    std::atomic<std::uint32_t> drive_{0};
    bool wasEnabled_ = false;
    std::atomic<bool> held_{false};
    std::atomic<std::uint32_t> heldCycle_{0};
    std::atomic<bool> axisWent_{false};
};

} // namespace SystemTest
