/*
 * Mocks the two callbacks with which a device informs its listener. Both return void and have no
 * default action, so a test observes them through expectations.
 */
#pragma once

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"

#include <gmock/gmock.h>

namespace Fakes {

class FakeCallBackOfDeviceEvents : public DeviceAPI::CallBackOfDeviceEventsIf {
public:
    FakeCallBackOfDeviceEvents();
    ~FakeCallBackOfDeviceEvents() override;

    MOCK_METHOD(void, noticeScalerParameterChanged, (), (override));
    MOCK_METHOD(void, noticeDeviceWillBeDeleted, (const DeviceAPI::AxisSpecificDeviceIf&), (override));
};

} // namespace Fakes
