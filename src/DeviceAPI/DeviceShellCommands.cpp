#include "DeviceAPI/DeviceShellCommands.hpp"

#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "Support/Exception.hpp"

#include <atomic>
#include <exception>
#include <iostream>

namespace DeviceAPI::DeviceShell {

namespace {

std::atomic<DeviceFacadeIf*> shellFacade{nullptr};

} // namespace

void setDeviceFacade(DeviceFacadeIf* facade) noexcept { shellFacade.store(facade, std::memory_order_release); }

DeviceFacadeIf* getDeviceFacade() noexcept { return shellFacade.load(std::memory_order_acquire); }

} // namespace DeviceAPI::DeviceShell

extern "C" {

// Nothing may leave a shell command: a failure is printed in the command's frame instead.
void getNumberOfAllDevices()
{
    try {
        const DeviceAPI::DeviceFacadeIf* const facade = DeviceAPI::DeviceShell::getDeviceFacade();
        if (facade == nullptr) {
            return;
        }
        std::cout << facade->getNumberOfAllAvailableDevices() << std::endl;
    } catch (const std::exception& e) {
        std::cout << "-- FAILURE: getNumberOfAllDevices(" << e.what() << ")" << std::endl;
    } catch (...) {
        std::cout << "-- FAILURE: getNumberOfAllDevices(unknown exception)" << std::endl;
    }
}
}
