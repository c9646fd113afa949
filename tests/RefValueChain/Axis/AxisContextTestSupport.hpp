#pragma once

#include "MotionBus/BusIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisInternalContext.hpp"
#include "RefValueChain/Axis/AxisModeControl.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeAxisMotionCoordinator.hpp"
#include "fakes/FakeBus.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace AxisTestSupport {

using TestBus = Fakes::FakeBus;

// Runs call and returns the AxisException it throws.
template <typename Call>
RefValueChain::AxisException thrownBy(Call&& call)
{
    try {
        call();
    } catch (const RefValueChain::AxisException& e) {
        return e;
    }
    ADD_FAILURE() << "no AxisException thrown";
    return RefValueChain::AxisException("none", 0);
}

// The common context with the axis kind's operations as mocks, and its protected state
// opened for the tests.
class TestAxisInternalContext : public RefValueChain::AxisInternalContext {
public:
    using Result = Cds::MotionInterfaceResults::Type;
    using Source = Cds::MotionInterfaceErrorSource::Type;

    TestAxisInternalContext(MotionBus::BusIf* bus, RefValueChain::PositionInMovementRangeVerifierAdapter& verifier)
        : AxisInternalContext(Os::OsFacade::getOsInterface(), bus, new RefValueChain::Axis::AxisStateMachine(),
                              &verifier)
    {
    }

    MOCK_METHOD(void, performCyclicCalculation, (double, unsigned int), (override));
    MOCK_METHOD(void, startJob, (RefValueChain::MotionJobIf*, RefValueChain::Axis::BufferMode::Type, double),
                (override));
    MOCK_METHOD(void, triggerExternalError, (const char*, Result, Source), (override));
    MOCK_METHOD(void, checkAndExecuteAxisReset, (), (override));
    MOCK_METHOD(bool, getPowerStatus, (), (override));
    MOCK_METHOD(Result, getPowerError, (), (override));
    MOCK_METHOD(void, setPowerState, (bool), (override));
    MOCK_METHOD(void, updateDeviceAndAxisStates, (), (override));
    MOCK_METHOD(void, setBus, (MotionBus::BusIf*), (override));
    MOCK_METHOD(void, startAdditionalAction, (RefValueChain::AdditionalActionParameters*), (override));
    MOCK_METHOD(void, startResetOnDevice, (), (override));
    MOCK_METHOD(void, resetTimeoutOnDevice, (), (override));
    MOCK_METHOD(void, setRelativePositionOnDevice, (double), (override));
    MOCK_METHOD(bool, getEnabledFromDevice, (), (override));
    MOCK_METHOD(void, setConnectedDrive, (DeviceAPI::Drives::AxisSpecificDriveIf*), (override));

    using AxisInternalContext::leaveErrorStopState;

    void forceState(RefValueChain::Axis::PlcOpen::State::Type state)
    {
        stateMachine_->changeStateByEnumWithoutCheck(state);
    }
    void requestPower(bool on) { powerRequested_ = on; }
    std::uint32_t resetRequested() const { return resetRequested_; }
    bool resetMovementOnNextActiveCycle() const { return resetMovementOnNextActiveCycle_; }
    void clearResetMovementOnNextActiveCycle() { resetMovementOnNextActiveCycle_ = false; }
    std::uint32_t powerStateOfLastCycle() const { return powerStateOfLastCycle_; }
};

// Whether another task can take the axis lock now. The lock is recursive, so the test's
// own task would always get it.
inline bool isLockFreeForOtherTasks(RefValueChain::AxisInternalContextIf& context)
{
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    std::thread other([&context, taken] {
        context.takeMovementValuesChangeLock();
        context.giveMovementValuesChangeLock();
        taken->set_value();
    });
    // The other task gets there when the host lets it.
    if (done.wait_for(TestCommon::StandingLimit) != std::future_status::ready) {
        // The lock is held for good; leave the blocked task behind rather than hang.
        other.detach();
        return false;
    }
    other.join();
    return true;
}

// Another task that tries to take the axis lock from its construction on. The test must
// let the lock go before the probe ends, which waits for that task.
class LockProbe {
public:
    explicit LockProbe(RefValueChain::AxisInternalContextIf& context)
        : acquired_(promise_.get_future()), task_([this, &context] {
              context.takeMovementValuesChangeLock();
              context.giveMovementValuesChangeLock();
              promise_.set_value();
          })
    {
    }
    LockProbe(const LockProbe&) = delete;
    LockProbe& operator=(const LockProbe&) = delete;
    ~LockProbe() { task_.join(); }

    bool acquiredWithin(std::chrono::milliseconds time) const
    {
        return acquired_.wait_for(time) == std::future_status::ready;
    }

private:
    std::promise<void> promise_;
    std::future<void> acquired_;
    std::thread task_;
};

} // namespace AxisTestSupport
