#include "DeviceAPI/DeviceShellCommands.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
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

// Nothing may leave a shell command: a failure is printed in one line instead, with the
// device layer's code and its meaning (the failure's own text names the operation that threw).
void getNumberOfAllDevices()
{
    try {
        const DeviceAPI::DeviceFacadeIf* const facade = DeviceAPI::DeviceShell::getDeviceFacade();
        if (facade == nullptr) {
            return;
        }
        std::cout << facade->getNumberOfAllAvailableDevices() << std::endl;
    } catch (const DeviceAPI::DeviceApiException& e) {
        std::cout << "getNumberOfAllDevices failed (" << DeviceAPI::DeviceApiResult::describe(e.getResultCode())
                  << ")" << std::endl;
    } catch (...) {
        std::cout << "getNumberOfAllDevices failed (an internal failure of the module)" << std::endl;
    }
}
}
