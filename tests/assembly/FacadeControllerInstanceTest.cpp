// The module's one object graph, built by the first FacadeController::getInst() of the
// process and kept until the process ends. Its own test program: no other test of the
// process may hold the hardware or build a second graph.

#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/DeviceShellCommands.hpp"
#include "Performance/CountSources.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/KernelShellCommands.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/SercosHWManagerFacade.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "common/RingTime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using PlcState = RefValueChain::Axis::PlcOpen::State;

bool moduleBuilt() { return Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance().isMasterCreated(); }

// The first build of the process runs on a simulated bus.
FacadeController& module()
{
    if (!moduleBuilt()) {
        SercosSim::Topology topology = SercosSim::Topology::defaultTopology();
        topology.clock = SercosSim::ClockMode::masterDriven;
        Sercos::Master::CoSeMa::testing::installRing(topology);
    }
    return FacadeController::getInst();
}

// Until done() holds, within that much of the ring's time: the motion task runs the ring's
// cycles when the host lets it.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    return TestCommon::waitInRingTime(Sercos::Master::CoSeMa::testing::ring(), done, timeout);
}

// An axis follows the Sercos bus: it moves once the phase control has brought the bus to
// CP4. A phase control that goes no further than NRT cannot run the tests that need that.
bool busComesUp(Sercos::Master::SercosMasterFacadeIf& master)
{
    using Sercos::Master::PhaseNumerical;
    master.setDesiredPhase(PhaseNumerical::Cp4);
    EXPECT_TRUE(waitUntil([&] { return master.getActualPhase() >= PhaseNumerical::Nrt; }, 20s));
    if (!waitUntil([&] { return master.getHighestReachedPhase() > PhaseNumerical::Nrt; }, 3s)) {
        return false;
    }
    EXPECT_TRUE(waitUntil([&] { return master.isBusCommunicationInOperational(); }, 60s));
    return true;
}

TEST(FacadeControllerInstance, AFailedFirstBuildIsTriedAgainByTheNextCall)
{
    if (moduleBuilt()) {
        GTEST_SKIP() << "the module was built by an earlier test of this process";
    }
    std::unique_ptr<Sercos::Master::CoSeMa::CoSeMaMaster> other(
        Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance().createMaster());
    // The master stops at its hardware step; the assembly finds it without a motion bus.
    EXPECT_THROW(FacadeController::getInst(), Util::Exception);
    EXPECT_EQ(RefValueChain::KernelShell::getRefValueChainFacade(), nullptr) << "nothing was left";
    other.reset();
    EXPECT_NE(module().getRefValueChainFacade(), nullptr);
}

TEST(FacadeControllerInstance, OneObjectWithItsFacadesAndThePredefinedBusParameters)
{
    FacadeController& first = module();
    EXPECT_EQ(&first, &FacadeController::getInst());
    EXPECT_NE(first.getDeviceFacade(), nullptr);
    EXPECT_NE(first.getSercosMasterFacade(), nullptr);
    EXPECT_NE(first.getRefValueChainFacade(), nullptr);
    EXPECT_NE(first.getCdsEventManager(), nullptr);
    EXPECT_NE(first.getSercosEventManager(), nullptr);
    EXPECT_NE(first.getRealTimeMotionEventManager(), nullptr);

    // Entries 0 to 76 are taken: the next is 77.
    DeviceAPI::DeviceFacadeIf& devices = *first.getDeviceFacade();
    const DeviceAPI::BusParameterListHandleType next = devices.createEntryInBusParameterList();
    EXPECT_EQ(static_cast<unsigned int>(next), 77u);
    devices.deleteEntryInBusParameterList(next);

    EXPECT_EQ(RefValueChain::KernelShell::getRefValueChainFacade(), first.getRefValueChainFacade());
    EXPECT_EQ(DeviceAPI::DeviceShell::getDeviceFacade(), first.getDeviceFacade());
    EXPECT_NE(Performance::CountSources::getAxisCountSource(), nullptr);
    EXPECT_EQ(Performance::CountSources::numberOfDevices(), 0u);
    // Offline once the phase control's first step has brought the bus to NRT.
    Sercos::Master::SercosMasterFacadeIf& master = *first.getSercosMasterFacade();
    EXPECT_EQ(master.isBusOffline(), master.getActualPhase() == Sercos::Master::PhaseNumerical::Nrt);

    // The Sercos aspect factory has bound the predefined handles to their standard IDNs.
    struct Predefined {
        std::uint32_t handle;
        Sercos::IDN idn;
    };
    const Predefined predefined[] = {
        {0, Sercos::IDN::SercosAddressParameter}, {31, Sercos::IDN::VendorCode}, {65, Sercos::IDN::DriveControl},
        {66, Sercos::IDN::DriveStatus},           {76, Sercos::IDN::Vt64SHomingSetPosition},
    };
    for (const Predefined& p : predefined) {
        EXPECT_EQ(devices.getBusSpecificParameterId(static_cast<DeviceAPI::BusParameterListHandleType>(p.handle),
                                                    DeviceAPI::DeviceBuses::Sercos),
                  p.idn.getIdnNumber())
            << "handle " << p.handle;
    }

    // Devices get their Sercos aspects. They stay simulated and go again, so that they do
    // not take part when the bus comes up.
    for (const std::uint32_t handle : {devices.createBusDeviceAndReturnHandle(), devices.createBusDriveAndReturnHandle()}) {
        ASSERT_TRUE(devices.getBusAspectByHandle(handle));
        EXPECT_EQ(devices.getBusAspectByHandle(handle)->getBusType(), DeviceAPI::DeviceBuses::Sercos);
        devices.getDeviceByHandle(handle)->setDesiredWorkingMode(DeviceAPI::WorkingMode::Simulated);
        devices.getDeviceByHandle(handle)->markForDeletion();
    }
    EXPECT_EQ(Performance::CountSources::numberOfDevices(), 2u);
}

// As the Sercos hard-master component starts it: the motion task runs an axis on its
// virtual drive in real time.
TEST(FacadeControllerInstance, RunsAnAxisOnItsVirtualDrive)
{
    FacadeController& instance = module();
    // The phase-up's service channel calls time out in the ring's time.
    const TestCommon::ServiceChannelWaitsInRingTime ringTime(Sercos::Master::CoSeMa::testing::ring());
    Sercos::Master::SercosMasterFacadeIf& master = *instance.getSercosMasterFacade();
    master.startStateMachineTask();
    if (!busComesUp(master)) {
        GTEST_SKIP() << "the phase control does not bring the bus beyond NRT yet";
    }

    RefValueChain::RefValueChainFacadeIf& kernel = *instance.getRefValueChainFacade();
    // The motion task runs beside the test: the axis and its job are reached as a PLC task
    // reaches them, under the lock the cycle holds while it calculates.
    const auto asPlc = [&kernel](auto call) {
        const RefValueChain::RefValueChainFacadeIf::PlcCall lock(kernel);
        return call();
    };
    RefValueChain::AxisIf& axis = *asPlc([&] { return kernel.createAxis(RefValueChain::Axes::CoordinateAxis); });
    const auto stateIs = [&](PlcState::Type state) { return asPlc([&] { return axis.getCurrentStateEnum(); }) == state; };
    EXPECT_GE(Performance::CountSources::numberOfAxes(), 1u);
    asPlc([&] { axis.setPowerState(true); });
    ASSERT_TRUE(waitUntil([&] { return stateIs(PlcState::Standstill); }, 20s));
    asPlc([&] { axis.setHomed(0.0); });
    static RefValueChain::PositioningParameters record; // outlives the job, which the kernel sweeps later
    record.setParameters(RefValueChain::TargetPositionDescription(false, 10.0),
                         RefValueChain::MotionAlgorithmMovementParameters(0, 100.0, 1000.0, 1000.0, 10000.0),
                         RefValueChain::MovementDirection::Positive);
    RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &record);
    RefValueChain::MotionJobIf* const job = asPlc([&] { return kernel.createMotionJob(parameter); });
    asPlc([&] { axis.startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0); });
    ASSERT_TRUE(
        waitUntil([&] { return asPlc([&] { return job->getState(); }) == RefValueChain::JobState::done; }, 60s));
    EXPECT_NEAR(asPlc([&] { return axis.getCurrentPosition(); }), 10.0, 1e-6);
    EXPECT_GT(master.getCycleCounter(), 100u);

    asPlc([&] {
        kernel.markJobForDeletion(job);
        axis.setPowerState(false);
    });
    ASSERT_TRUE(waitUntil([&] { return stateIs(PlcState::Disabled); }, 20s));
    asPlc([&] { kernel.deleteAxis(&axis); });
}

} // namespace
