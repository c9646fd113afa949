/*
 * Gives tests a slave, its service channel and its type plate, all steered through public fields.
 * A test sets answers, callbacks and failure flags first, lets the code under test run, and then
 * reads the recorded lists. The factory ties the parts together: the channel it creates is passed
 * back in when the slave is created, and the slave keeps a pointer to it. The address lives in the
 * slave's type plate, so both ways of setting it end there.
 */
#pragma once

// A physical slave whose Sercos address, classes and bound device the test sets; writing
// a new address changes the address at once (or fails when told to). With its service
// channel, which only answers -306, and a factory that makes both.

#include "DeviceAPI/TypePlate.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"
#include "Sercos/Master/SercosMasterFactoryIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Fakes {

// Keeps no queue: a request is answered within the call, and the ids given to the abort, abandon
// and fetch methods are only noted, not checked against earlier requests. Starting a request,
// fetching its result and dropping it draw on three separate fields, so a test can let the start
// succeed and the fetch fail.
class FakeServiceChannelFacade : public Sercos::Master::ServiceChannelFacadeIf {
public:
    using Result = DeviceAPI::DeviceApiResult::Type;
    explicit FakeServiceChannelFacade(std::uint32_t deviceIndex = 0) : deviceIndex(deviceIndex) {}
    ~FakeServiceChannelFacade() override { ++destroyed(); }

    Result readDataSync(const Sercos::IDN&, DeviceAPI::BusParameterElement::Type, unsigned short*, unsigned int) override;
    Result writeDataSync(const Sercos::IDN&, DeviceAPI::BusParameterElement::Type, unsigned short*, unsigned int) override;
    Result executeProcedureCommandSync(const Sercos::IDN&, Util::Timeout<unsigned int>) override;
    DeviceAPI::AsyncBusCommunicationResult readDataAsync(const Sercos::IDN&, DeviceAPI::BusParameterElement::Type,
                                                         unsigned short*, unsigned int,
                                                         DeviceAPI::AsyncBusRequester requester) override;
    DeviceAPI::AsyncBusCommunicationResult writeDataAsync(const Sercos::IDN&, DeviceAPI::BusParameterElement::Type,
                                                          unsigned short*, unsigned int,
                                                          DeviceAPI::AsyncBusRequester requester) override;
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsync(const Sercos::IDN&) override;
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsyncUnfetched(const Sercos::IDN& idn) override
    {
        // Forwarding makes it indistinguishable from the ordinary command in the log, with the
        // same fixed id.
        return executeProcedureCommandAsync(idn);
    }
    void abortProcedureCommandAsync(unsigned int id) override { abortedCommands.push_back(id); }
    // Both status queries return the fixed answer and do not consult onRequest. A command that the
    // callback let succeed still reports whatever answer holds.
    Result getProcedureCommandStatus(unsigned int) override { return answer; }
    Result getCurrentProcedureCommandStatus() override { return answer; }
    void abortServiceChannelRequestCauseOfTimeout(unsigned int id) override { abortedIds.push_back(id); }
    void abandonServiceChannelRequest(unsigned int id) override { abandonedIds.push_back(id); }
    void abandonProcedureCommandAsync(unsigned int id) override { abandonedCommands.push_back(id); }
    // Leaves no record of the fetch, unlike the PLC variant below, which returns the same
    // svcResult but notes the id.
    Result readSVCResultAndRemoveFinishedElementFromQueue(unsigned int) override { return svcResult; }
    Result readPlcRequestResult(unsigned int id) override
    {
        plcFetchedIds.push_back(id);
        return svcResult;
    }
    void abortPlcRequest(unsigned int id) override { plcAbortedIds.push_back(id); }
    Result fetchOrDropPlcRequest(unsigned int id) override
    {
        plcDroppedIds.push_back(id);
        return dropAnswer;
    }
    void letGoOfPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept override { letGoOf.push_back(which); }
    std::uint32_t getDeviceIndex() const override { return deviceIndex; }
    // Request ids are constants in this fake, so there is no numbering to carry over from one
    // channel to another.
    Sercos::Master::ServiceChannelIds nextIds() override { return {}; }
    void handOutIdsFrom(const Sercos::Master::ServiceChannelIds&) override {}
    // Stays false even after enable(), as the fake keeps no activation state.
    bool isActive() override { return false; }
    void enable() override {}
    void initiateDisable() override {}
    void resetRequestQueue() override {}
    void initiatePhaseDown() override {}
    void processServiceChannel() override
    {
        if (onProcess) {
            onProcess();
        }
    }

    // Live objects of this class are counted by their destructions.
    static int& destroyed()
    {
        // One counter for the whole process, never reset here. A test should compare the values
        // before and after: if it read 4 and then 6, two channels were destroyed in between.
        static int count = 0;
        return count;
    }

    std::uint32_t deviceIndex;
    // What requests return while onRequest is empty, and what the command status queries return in
    // either case.
    Result answer = static_cast<Result>(-306);
    Result svcResult = static_cast<Result>(298);
    // Called by every request, with the IDN number, before it answers; returns the answer.
    std::function<Result(std::uint32_t idn, unsigned short* data, unsigned int length)> onRequest;
    // Called by the motion task's pass over the channel.
    std::function<void()> onProcess;
    // Reads, writes and commands share this list in the order they were made, synchronous and
    // asynchronous alike.
    std::vector<std::uint32_t> requests;
    std::vector<unsigned int> abortedIds;
    std::vector<unsigned int> abortedCommands;
    std::vector<unsigned int> abandonedIds;
    std::vector<unsigned int> abandonedCommands;
    // Whose each read or write was; the PLC's fetches, aborts and give-ups (by bus device
    // object; null for all the PLC's).
    std::vector<DeviceAPI::AsyncBusRequester> requesters;
    std::vector<unsigned int> plcFetchedIds;
    std::vector<unsigned int> plcAbortedIds;
    // The PLC's fetches where a queued request answers as dropped, and what they answer.
    std::vector<unsigned int> plcDroppedIds;
    Result dropAnswer = DeviceAPI::DeviceApiResult::RequestAbortedByPhaseDown;
    std::vector<DeviceAPI::PlcRequestsLetGo> letGoOf;
};

// Stands in both for the general type plate and for the Sercos one. The address goes into the
// inherited busSpecificDeviceAddress, where readers of the base class find it.
class FakeTypePlate : public DeviceAPI::TypePlate, public Sercos::Master::SercosDeviceTypePlateIf {
public:
    void readFromSercos() override;
    void setAddress(std::uint16_t address) { busSpecificDeviceAddress.setAsUint16(address); }
    // Thrown by readFromSercos when set.
    std::function<void()> onRead;
    int reads = 0;
};

// Neither the channel nor the connected device is owned; both are plain pointers that must outlive
// their use here. The type plate is a member and goes away with the slave.
class FakePhysicalSlave : public Sercos::Master::SercosPhysicalSlaveCompleteIf {
public:
    FakePhysicalSlave(std::uint32_t deviceIndex, std::uint16_t sercosAddress,
                      Sercos::Master::ServiceChannelFacadeIf* channel = nullptr);

    // Needs a channel from the constructor: its default is null, and this dereferences it
    // unchecked.
    Sercos::Master::ServiceChannelFacadeIf& getServiceChannelFacade() override { return *channel; }
    std::int32_t identifyDevice(bool) override { return 0; }
    // Points into this slave, so the caller must not delete it or keep it longer than the slave.
    DeviceAPI::TypePlateIf* getTypePlate() override { return &plate; }
    std::uint32_t getDeviceIndex() const override { return deviceIndex; }
    std::uint16_t getDeviceControlWord() const override { return 0; }
    std::uint16_t getDeviceStatusWord() const override { return 0; }
    void setConnectedDevice(DeviceAPI::BusAspectIf* d) override { device = d; }
    void disconnectDevice() override { device = nullptr; }
    bool hasConnectedDevice() override { return device != nullptr; }
    // Runs onConnectedDeviceRead after it has read the binding, before it answers.
    DeviceAPI::BusAspectIf* getConnectedDevice() override
    {
        // Taken before the callback so that a test can change the binding in mid-call. If the
        // callback calls disconnectDevice(), this call still returns the old device and the next
        // one returns null.
        DeviceAPI::BusAspectIf* const seen = device;
        if (onConnectedDeviceRead) {
            onConnectedDeviceRead();
        }
        return seen;
    }
    void resetBusDeviceDiagnosis() override {}
    // Fails with SercosAddressNotAssigned while failAddressWrite is set.
    void setSercosAddress(Sercos::SercosAddress address) override;
    bool supportsFixCfg() const override { return fixCfg; }
    bool supportsNrt() override { return false; }
    void setIpAddress(Sercos::IpAddress&) override {}
    Sercos::IpAddress getIpAddress() override { return {}; }
    void readIpAddressFromPhysicalSlave() override {}

    // For test setup: changes the address even while failAddressWrite is set, and leaves
    // writtenAddresses alone.
    void setAddress(std::uint16_t address) { plate.setAddress(address); }

    std::uint32_t deviceIndex;
    Sercos::Master::ServiceChannelFacadeIf* channel;
    FakeTypePlate plate;
    DeviceAPI::BusAspectIf* device = nullptr;
    std::function<void()> onConnectedDeviceRead;
    bool fixCfg = false;
    bool failAddressWrite = false;
    // Holds successful writes only, oldest first.
    std::vector<std::uint16_t> writtenAddresses;
};

// Makes FakePhysicalSlaves with the address the test gives per device index (0 when none).
class FakePhysicalSlaveFactory : public Sercos::Master::SercosMasterFactoryIf {
public:
    void createSercosInterupt() override {}
    void createStateMachine() override {}
    Sercos::Master::SercosDeviceTypePlateIf* createSercosDeviceTypePlate(Sercos::Master::ServiceChannelFacadeIf&) override
    {
        // A new plate unrelated to the one inside a FakePhysicalSlave, so an address set on that
        // slave does not appear here.
        return new FakeTypePlate();
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* createPhysicalSlave(std::uint32_t deviceIndex,
                                                                       Sercos::Master::CoSeMa::CoSeMaFacadeIf&,
                                                                       Sercos::Master::ServiceChannelFacadeIf& channel,
                                                                       Sercos::Master::SercosMasterFactoryIf&,
                                                                       Sercos::SercosEventManager&) override;
    Sercos::Master::ServiceChannelFacadeIf* createServiceChannelFacade(std::uint32_t deviceIndex,
                                                                       Sercos::Master::CoSeMa::CoSeMaFacadeIf*,
                                                                       Os::OsFacadeIf&) override
    {
        // Not kept in any list of the factory; a test can reach the channel through the slave it
        // is later handed to.
        return new FakeServiceChannelFacade(deviceIndex);
    }

    // Read once, when a slave is created, so entries must be in place before that. Later changes
    // do not reach existing slaves.
    std::map<std::uint32_t, std::uint16_t> addresses;
    bool failSlaveCreation = false;
    // In order of creation, without ownership.
    std::vector<FakePhysicalSlave*> created;
};

} // namespace Fakes
