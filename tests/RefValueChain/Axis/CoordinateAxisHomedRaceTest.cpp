// The homed state of a coordinate axis is changed by two tasks: the motion task's position
// initialisation (and a PLC call that homes the axis) set it under the axis lock, while a
// PLC task that changes the scaling of the axis's drive through the device externals has the
// drive clear it, without the axis lock. Built into the ThreadSanitizer program as well.

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisFactory.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"
#include "fakes/FakeBus.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::NiceMock;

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

// A drive of the device layer that keeps the listener the axis hands it.
class Drive : public NiceMock<Fakes::FakeAxisSpecificDrive> {
public:
    Drive()
    {
        ON_CALL(*this, isConnectedToAxis()).WillByDefault([this] { return listener.load() != nullptr; });
        ON_CALL(*this, connectToAxis(_)).WillByDefault([this](DeviceAPI::CallBackOfDeviceEventsIf* l) {
            listener.store(l);
        });
        ON_CALL(*this, disconnectFromAxis()).WillByDefault([this] { listener.store(nullptr); });
    }

    std::atomic<DeviceAPI::CallBackOfDeviceEventsIf*> listener{nullptr};
};

TEST(CoordinateAxisHomedRace, ADriveRescaledOnAPlcTaskUnhomesTheAxisWhileTheCycleHomesIt)
{
    Fakes::FakeBus bus;
    RefValueChain::AxisFactory factory{Os::OsFacade::getOsInterface(), bus};
    NiceMock<Fakes::FakeRefValueChainFacade> facade;
    ON_CALL(facade, getCurrentCycleTime()).WillByDefault(::testing::Return(0.001));
    NoJobs jobs;
    Drive drive;
    const std::unique_ptr<RefValueChain::AxisIf> axis(
        factory.createAxis(RefValueChain::Axes::CoordinateAxis, jobs, facade));
    ASSERT_NE(axis, nullptr);
    axis->connectDevice(&drive, 7);
    DeviceAPI::CallBackOfDeviceEventsIf* const listener = drive.listener.load();
    ASSERT_NE(listener, nullptr);

    // Each side a few thousand times: enough for the two to overlap on any machine.
    constexpr int Rounds = 2000;
    std::atomic<bool> go{false};
    std::atomic<int> homedSeen{0};
    std::thread cycle([&] {
        while (!go.load()) {
            std::this_thread::yield();
        }
        for (int i = 0; i < Rounds; ++i) {
            axis->setHomed(0.0);
            if (axis->isHomed()) {
                homedSeen.fetch_add(1);
            }
        }
    });
    go.store(true);
    for (int i = 0; i < Rounds; ++i) {
        listener->noticeScalerParameterChanged();
    }
    cycle.join();
    // Both sides ran: the cycle saw the axis homed at least once, the PLC task's last
    // notice may have come after its last setting or before.
    EXPECT_GT(homedSeen.load(), 0);

    // Once both have ended, the last word is what stays.
    axis->setHomed(0.0);
    EXPECT_TRUE(axis->isHomed());
    listener->noticeScalerParameterChanged();
    EXPECT_FALSE(axis->isHomed()) << "a new scaling leaves the axis unhomed";
    axis->disconnectDevice();
}

} // namespace ZV_TEST_FILE_NAMESPACE
