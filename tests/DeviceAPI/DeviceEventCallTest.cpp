#include "DeviceAPI/DeviceEventCall.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::DeviceEventCall;

class Listener : public DeviceAPI::CallBackOfDeviceEventsIf {
public:
    void noticeScalerParameterChanged() override {}
    void noticeDeviceWillBeDeleted(const DeviceAPI::AxisSpecificDeviceIf& /*device*/) override {}
};

// A call held on another thread until the test lets it end, and a wait on a third thread
// for the awaited listener: whether the wait returned while the call was held (looked for
// a while, or until it returns when expected to), and at all.
struct WaitBesideACall {
    WaitBesideACall(Listener& called, Listener& awaited, bool expectedToReturn)
    {
        std::atomic<bool> marked{false};
        std::thread caller([&] {
            const DeviceEventCall call(&called);
            marked = true;
            while (!release.load()) {
                std::this_thread::yield();
            }
        });
        while (!marked.load()) {
            std::this_thread::yield();
        }
        std::thread waiter([&] {
            DeviceEventCall::waitUntilNotCalled(&awaited);
            returned = true;
        });
        for (int look = 0; (expectedToReturn || look < 2000) && !returned.load(); ++look) {
            std::this_thread::yield();
        }
        returnedWhileCalled = returned.load();
        release = true;
        caller.join();
        waiter.join();
    }

    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    bool returnedWhileCalled = false;
};

TEST(DeviceEventCall, AWaitForAListenerLastsWhileAnotherTaskCallsIt)
{
    Listener listener;
    const WaitBesideACall wait(listener, listener, false);
    EXPECT_FALSE(wait.returnedWhileCalled);
    EXPECT_TRUE(wait.returned.load());
}

TEST(DeviceEventCall, AWaitIgnoresTheCallsOfOtherListenersAndTheWaitingTasksOwn)
{
    Listener listener;
    Listener other;
    const WaitBesideACall wait(other, listener, true);
    EXPECT_TRUE(wait.returnedWhileCalled);

    // A notice that lets the axis go of its device waits on the task that calls it.
    const DeviceEventCall own(&listener);
    DeviceEventCall::waitUntilNotCalled(&listener);
    const DeviceEventCall none(nullptr);
    EXPECT_EQ(none.listener(), nullptr);
}

} // namespace ZV_TEST_FILE_NAMESPACE
