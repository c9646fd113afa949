#pragma once

// The device layer's command for the VxWorks shell. It prints to standard output and
// changes nothing.

namespace DeviceAPI {

class DeviceFacadeIf;

namespace DeviceShell {

// The facade the command looks at; null when there is none (the command then prints
// nothing). The module's assembly, which sits above the device layer, hands its facade
// in here once it has built it (and null before it destroys it); tests hand in their own.
void setDeviceFacade(DeviceFacadeIf* facade) noexcept;
DeviceFacadeIf* getDeviceFacade() noexcept;

} // namespace DeviceShell
} // namespace DeviceAPI

extern "C" {

// The number of all devices, those marked for deletion included, and a line end.
void getNumberOfAllDevices();
}
