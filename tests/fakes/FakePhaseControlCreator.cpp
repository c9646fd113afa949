/*
 * Runs service channel requests to their end on the caller's thread and builds the objects that a
 * master core asks its phase control for. A request goes from the public call through run(), which
 * starts it in the hardware manager and then alternates one bus cycle with one poll until it is no
 * longer busy. Procedure commands are a sequence of such requests. The create methods return raw
 * pointers from new and never delete them.
 */
#include "fakes/FakePhaseControlCreator.hpp"

#include "Sercos/IDN.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/CoSeMaResult.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/ClockMode.hpp"
#include "fakes/FakeServiceChannelFacadeManager.hpp"

#include <cstring>

namespace Fakes {

namespace {

using Sercos::Master::CoSeMa::CoSeMaResult;
using Sercos::Master::CoSeMa::ServiceChannelOperation;
// Bounds the wait in bus cycles and not in time, so a slave that never answers ends the request
// the same way on a slow machine.
constexpr std::uint32_t MaxCyclesPerRequest = 400;
constexpr std::uint32_t CommandExecuted = 3;
constexpr std::uint32_t CommandRunning = 7;

DeviceAPI::DeviceApiResult::Type toResult(std::int32_t code)
{
    // Zero is passed through directly; only error codes go to the translation.
    return code == 0 ? static_cast<DeviceAPI::DeviceApiResult::Type>(0)
                     : DeviceAPI::DeviceApiResult::translateCoSeMaErrorToErrorCode(code);
}

class Snapshot final : public Sercos::Master::PhysicalDeviceInfoSnapshotIf {
public:
    // Counts itself in and out, so a test can tell whether its owner deleted it.
    explicit Snapshot(std::atomic<unsigned int>& alive) : alive_(alive) { ++alive_; }
    ~Snapshot() override { --alive_; }
    unsigned int getPhysicalSlaveCount() const override { return 0; }
    DeviceAPI::TypePlateIf* getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress) override { return nullptr; }

private:
    std::atomic<unsigned int>& alive_;
};

class IdleTask final : public Os::TaskAbstract {
public:
    IdleTask() : Os::TaskAbstract("SercosMasterStateMachine", 230, 20480) {}
    void taskMain(void*) override {}
    // Only notes the call and creates no thread, so taskMain is not run by starting the task.
    void start() override { started = true; }
    bool started = false;
};

} // namespace

std::int32_t RingServiceChannel::run(std::uint32_t operation, const Sercos::IDN& idn, std::uint16_t element,
                                     void* data, std::uint32_t length)
{
    std::int32_t result =
        hardware_.svcStart(deviceIndex_, static_cast<ServiceChannelOperation::Type>(operation), idn.getIdnNumber(),
                           element, static_cast<std::uint16_t*>(data), length);
    // The request was refused at the start, so there is nothing to poll or abort.
    if (result != 0) {
        return result;
    }
    for (std::uint32_t cycle = 0; cycle < MaxCyclesPerRequest; ++cycle) {
        // The test's cycle replaces both calls of the other branch, so it has to move the bus and
        // the hardware manager on itself, or the poll stays busy.
        if (cycle_) {
            cycle_();
        } else {
            // The ring moves first, so that the end-of-cycle processing works on the data of this
            // cycle.
            Sercos::Master::CoSeMa::testing::ring().step(1);
            hardware_.processEndOfCycle();
        }
        result = hardware_.svcPoll(deviceIndex_);
        // Anything but Busy ends the request, errors included, and is returned as it is.
        if (result != CoSeMaResult::Busy) {
            return result;
        }
    }
    (void)hardware_.svcAbort(deviceIndex_);
    // Reached when all 400 polls were busy. The request is aborted before this, so that it does
    // not stay open in the hardware manager.
    return CoSeMaResult::SvcHandshakeTimeout;
}

RingServiceChannel::Result RingServiceChannel::readDataSync(const Sercos::IDN& idn,
                                                            DeviceAPI::BusParameterElement::Type element,
                                                            unsigned short* data, unsigned int length)
{
    return toResult(run(ServiceChannelOperation::Read, idn, static_cast<std::uint16_t>(element), data, length));
}

RingServiceChannel::Result RingServiceChannel::writeDataSync(const Sercos::IDN& idn,
                                                             DeviceAPI::BusParameterElement::Type element,
                                                             unsigned short* data, unsigned int length)
{
    return toResult(run(ServiceChannelOperation::Write, idn, static_cast<std::uint16_t>(element), data, length));
}

RingServiceChannel::Result RingServiceChannel::executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                           Util::Timeout<unsigned int>)
{
    std::uint32_t word = 0;
    // Clears first, so that a command left set by an earlier run does not count as this one. If
    // that fails, neither the set nor the status loop runs.
    std::int32_t result = run(ServiceChannelOperation::ClearProcedureCommand, idn, 0, &word, 4);
    if (result == 0) {
        result = run(ServiceChannelOperation::SetProcedureCommand, idn, 0, &word, 4);
    }
    // Starts as running, so a command whose status was never read cannot pass for executed.
    std::uint32_t status = CommandRunning;
    // Bounded twice: up to 100 status reads of up to 400 cycles each, so 40000 cycles at most. A
    // command still running after that falls through to the -1 below.
    for (std::uint32_t round = 0; result == 0 && round < 100; ++round) {
        result = run(ServiceChannelOperation::ReadProcedureCommandStatus, idn, 0, &status, 4);
        if (status != CommandRunning) {
            break;
        }
    }
    (void)run(ServiceChannelOperation::ClearProcedureCommand, idn, 0, &word, 4);
    // Reports the first failure of clear, set or status read. The result of the final clear is
    // dropped, so it cannot hide that failure.
    if (result != 0) {
        return toResult(result);
    }
    // Status 3 gives 0; any other final status gives -1, although the requests themselves
    // succeeded.
    return static_cast<Result>(status == CommandExecuted ? 0 : -1);
}

void RingTypePlate::readFromSercos()
{
    // Resets before the read, so a throw below leaves the plate reset and without the new address.
    resetParameter();
    std::uint16_t address = 0;
    if (channel_.readDataSync(Sercos::IDN::SercosAddressParameter, DeviceAPI::BusParameterElement::OperationData,
                              &address, sizeof(address)) != 0) {
        // Thrown for every failed read, not just for a timeout.
        throw Sercos::Master::ServiceChannelException_Timeout("Typeplate SVC read failed");
    }
    busSpecificDeviceAddress.setAsUint16(address);
}

Sercos::Master::ServiceChannelFacadeManagerIf*
FakePhaseControlCreator::createServiceChannelFacadeManager(Sercos::Master::SercosPhysicalSlaveContainerIf&,
                                                           Os::OsFacadeIf&)
{
    return new FakeServiceChannelFacadeManager();
}

Sercos::Master::SercosMasterStateMachineIf*
FakePhaseControlCreator::createStateMachine(Os::OsFacadeIf&, Sercos::Master::SercosMasterFacadeIf&,
                                            Sercos::Master::ServiceChannelFacadeManagerIf&,
                                            Sercos::SercosEventManager&, DeviceAPI::IPlcPlatformWrapper&,
                                            Diagnostic::DiagnosticLogger*)
{
    // Throws before anything is created, so stateMachine keeps its previous value.
    if (failAt == "stateMachine") {
        throw Util::Exception("state machine refused");
    }
    stateMachine = new FakeStateMachine();
    return stateMachine;
}

Os::TaskAbstract* FakePhaseControlCreator::createStateMachineTask(Sercos::Master::SercosMasterStateMachineIf&,
                                                                  Os::OsFacadeIf&)
{
    if (failAt == "task") {
        throw Util::Exception("task refused");
    }
    return new IdleTask();
}

void FakePhaseControlCreator::stopAndWaitStateMachineTask(Os::TaskAbstract& task)
{
    // Counted after stop() returns, so a stop that throws is not counted.
    task.stop();
    ++tasksStopped;
}

Sercos::Master::PhysicalDeviceInfoSnapshotIf*
FakePhaseControlCreator::createPhysicalDeviceInfoSnapshot(Sercos::Master::SercosMasterFacadeIf&)
{
    // Throws before the snapshot exists, so snapshotsAlive is not changed.
    if (failAt == "snapshot") {
        throw Util::Exception("snapshot refused");
    }
    return new Snapshot(snapshotsAlive);
}

Sercos::Master::ServiceChannelFacadeIf*
FakePhaseControlCreator::createServiceChannelFacade(std::uint32_t deviceIndex,
                                                    Sercos::Master::CoSeMa::CoSeMaFacadeIf* coSeMa, Os::OsFacadeIf&)
{
    // Needs a non-null coSeMa. The channel gets its own copy of cycle, so the test has to set it
    // before this call; a later change reaches only channels created afterwards.
    return new RingServiceChannel(deviceIndex, *coSeMa, cycle);
}

Sercos::Master::SercosDeviceTypePlateIf*
FakePhaseControlCreator::createSercosDeviceTypePlate(Sercos::Master::ServiceChannelFacadeIf& channel)
{
    return new RingTypePlate(channel);
}

} // namespace Fakes
