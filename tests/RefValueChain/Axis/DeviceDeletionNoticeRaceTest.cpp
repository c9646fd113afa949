// A device's notice of its coming deletion takes the listener of the axis it is connected
// to on the motion task and calls it a moment later; meanwhile PLC tasks let the axis go of
// that device and connect another one. The late notice must let go only of the device that
// is deleted: the axis keeps the device it was given since. Built into the ThreadSanitizer
// program as well.

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"
#include "DeviceAPI/DeviceEventCall.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisFactory.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "common/HeldCall.hpp"
#include "common/TestWaits.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"
#include "fakes/FakeBus.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using ::testing::_;
using ::testing::NiceMock;
using RefValueChain::AxisIf;

// The factory is handed the kernel's job manager but does not use it.
class NoJobs : public RefValueChain::MotionJobManagerIf {
public:
    void markJobForDeletion(RefValueChain::MotionJobIf* /*job*/) override {}
    void deleteMotionJobsMarkedForDeletion() override {}
    void forceTerminateSynchronousJobs(RefValueChain::AxisIf* /*axis*/) override {}
    RefValueChain::MotionJobIf* createMotionJob(RefValueChain::MotionJobParameter& /*parameter*/) override
    {
        return nullptr;
    }
    RefValueChain::MotionJobIf* getMotionJobByHandle(const Util::Handle<RefValueChain::MotionJobIf>& /*handle*/) const override
    {
        return nullptr;
    }
    Util::Handle<RefValueChain::MotionJobIf> getHandleOfMotionJob(const RefValueChain::MotionJobIf* /*job*/) const override
    {
        return Util::Handle<RefValueChain::MotionJobIf>();
    }
};

// A drive of the device layer that keeps the listener the axis hands it and tells it of its
// deletion as the device layer does: the listener is taken and marked as called under the
// drive's lock, then called; the test can hold the notice in between.
class Drive : public NiceMock<Fakes::FakeAxisSpecificDrive> {
public:
    Drive()
    {
        ON_CALL(*this, isConnectedToAxis()).WillByDefault([this] { return listener.load() != nullptr; });
        ON_CALL(*this, connectToAxis(_)).WillByDefault([this](DeviceAPI::CallBackOfDeviceEventsIf* l) {
            const std::lock_guard lock(listenerLock);
            listener.store(l);
        });
        ON_CALL(*this, disconnectFromAxis()).WillByDefault([this] {
            const std::lock_guard lock(listenerLock);
            listener.store(nullptr);
        });
    }

    void announceDeletion()
    {
        std::optional<DeviceAPI::DeviceEventCall> call;
        {
            const std::lock_guard lock(listenerLock);
            call.emplace(listener.load());
        }
        noticeHeld.passThrough();
        if (DeviceAPI::CallBackOfDeviceEventsIf* const axis = call->listener()) {
            axis->noticeDeviceWillBeDeleted(*this);
        }
    }

    std::mutex listenerLock;
    std::atomic<DeviceAPI::CallBackOfDeviceEventsIf*> listener{nullptr};
    TestSupport::HeldCall noticeHeld;
};

// The kernel's axis factory with what it needs.
class Axes {
public:
    Axes() { ON_CALL(facade, getCurrentCycleTime()).WillByDefault(::testing::Return(0.001)); }

    std::unique_ptr<AxisIf> create(RefValueChain::Axes::Type type) { return std::unique_ptr<AxisIf>(factory.createAxis(type, jobs, facade)); }

private:
    Fakes::FakeBus bus;
    RefValueChain::AxisFactory factory{Os::OsFacade::getOsInterface(), bus};
    NiceMock<Fakes::FakeRefValueChainFacade> facade;
    NoJobs jobs;
};

// Polls until done() holds; false after the time.
template <typename Done>
bool within(std::chrono::milliseconds timeout, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// How the PLC gives the axis the new device while the old one's notice waits: one PLC task
// connects it over the old one (a feedback axis takes another encoder so), or one PLC task
// disconnects the old one (and waits for the notice, as a disconnection does) while
// another connects the new one.
enum class Change { ConnectedOver, DisconnectedThenConnectedByAnotherTask };

TEST(DeviceDeletionNoticeRace, AFeedbackAxisKeepsTheEncoderItWasGivenWhenTheDeletionOfTheOneBeforeIsNoticedLate)
{
    for (const Change change : {Change::ConnectedOver, Change::DisconnectedThenConnectedByAnotherTask}) {
        SCOPED_TRACE(change == Change::ConnectedOver ? "connected over" : "disconnected, then connected by another task");
        Axes axes;
        const std::unique_ptr<AxisIf> axis = axes.create(RefValueChain::Axes::FeedbackAxis);
        ASSERT_NE(axis, nullptr);
        Fakes::ScriptedEncoder deleted;
        Fakes::ScriptedEncoder given;
        axis->connectDevice(&deleted, 7);

        // The motion task takes the listener to tell of the deletion, and is held there.
        deleted.noticeHeld.arm();
        std::thread motionTask([&] { deleted.announceDeletion(); });
        ASSERT_TRUE(deleted.noticeHeld.waitUntilInside());

        std::thread disconnecting;
        if (change == Change::DisconnectedThenConnectedByAnotherTask) {
            disconnecting = std::thread([&] { axis->disconnectDevice(); });
            ASSERT_TRUE(within(TestCommon::StandingLimit, [&] { return !axis->isAxisDeviceConnected(); }));
        }
        axis->connectDevice(&given, 8);
        deleted.noticeHeld.release();
        motionTask.join();
        if (disconnecting.joinable()) {
            disconnecting.join();
        }

        EXPECT_EQ(axis->getConnectedDevice(), &given) << "the notice of the old encoder's deletion let go of the new one";
        EXPECT_EQ(axis->getConnectedDeviceHandle(), 8u);
        EXPECT_TRUE(given.isConnectedToAxis());
        EXPECT_FALSE(deleted.isConnectedToAxis());
        axis->disconnectDevice();
    }
}

TEST(DeviceDeletionNoticeRace, ACoordinateAxisKeepsTheDriveItWasGivenWhenTheDeletionOfTheOneBeforeIsNoticedLate)
{
    Axes axes;
    const std::unique_ptr<AxisIf> axis = axes.create(RefValueChain::Axes::CoordinateAxis);
    ASSERT_NE(axis, nullptr);
    Drive deleted;
    Drive given;
    axis->connectDevice(&deleted, 7);

    deleted.noticeHeld.arm();
    std::thread motionTask([&] { deleted.announceDeletion(); });
    ASSERT_TRUE(deleted.noticeHeld.waitUntilInside());

    // A coordinate axis takes a drive only while it has none: one PLC task lets the old one
    // go (and waits for the notice), another gives the axis the new one meanwhile.
    std::thread disconnecting([&] { axis->disconnectDevice(); });
    ASSERT_TRUE(within(TestCommon::StandingLimit, [&] { return !axis->isAxisDeviceConnected(); }));
    axis->connectDevice(&given, 8);
    deleted.noticeHeld.release();
    motionTask.join();
    disconnecting.join();

    EXPECT_EQ(axis->getConnectedDevice(), &given) << "the notice of the old drive's deletion let go of the new one";
    EXPECT_EQ(axis->getConnectedDeviceHandle(), 8u);
    EXPECT_NE(given.listener.load(), nullptr);
    EXPECT_EQ(deleted.listener.load(), nullptr);
    axis->disconnectDevice();
}

} // namespace ZV_TEST_FILE_NAMESPACE
