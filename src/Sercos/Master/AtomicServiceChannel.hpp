#pragma once

#include "Sercos/Master/AtomicServiceChannelIf.hpp"
#include "Sercos/Master/Queue.hpp"
#include "Sercos/Master/ServiceChannelRequestCommandItem.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace Sercos::Master {

// The service channel of one slave. Requests wait in a pool of 20; one at a time is
// handed to the hardware manager and polled once per motion cycle until it ends; the
// ended request keeps its result until the requester fetches it. No lock of its own: it
// is reached only through AtomicServiceChannelThreadSafe.
//
// The hardware never sees a requester's buffer: the request in work moves its data
// through a buffer of the channel, copied back to the requester when the request ends
// without an abort, and never more than the requester's capacity (its length, or for a
// length of 0 the maximum of its list header plus the header).
//
// A non-blocking requester may be gone before its request ends (a PLC object deleted, a
// job ended), so such a request never holds on to its words between calls: it takes a
// copy along when queued, and its answer waits in that copy until the requester fetches
// its result. A blocking requester waits, or aborts or abandons its request as it leaves:
// its words are used in place.
class AtomicServiceChannel : public AtomicServiceChannelIf {
public:
    static constexpr std::uint32_t QueueSize = 20;
    // Nodes a PLC's non-blocking request never takes. A PLC program may leave its results
    // unread, and an unread result keeps its node; the phase control must still get its
    // requests through. It needs few at once per slave: the procedure command manager
    // runs one step at a time, and each blocking caller (phase control, type plate, IP
    // addresses, a PLC's or the shell's blocking call) one request; four leave room for
    // a procedure command step beside three blocking callers.
    static constexpr std::uint32_t ReservedNodes = 4;
    // The list header and the longest list a 16-bit current length can describe.
    static constexpr std::uint32_t HardwareBufferBytes = 4u + 65536u;

    using RequestQueue = Queue<ServiceChannelRequestCommandItem, QueueSize>;

    AtomicServiceChannel(DeviceIndex deviceIndex, CoSeMa::CoSeMaFacadeIf* coSeMaFacade);
    ~AtomicServiceChannel() override = default;
    AtomicServiceChannel(const AtomicServiceChannel&) = delete;
    AtomicServiceChannel& operator=(const AtomicServiceChannel&) = delete;

    DeviceIndex getDeviceIndex() const override { return deviceIndex_; }
    DeviceAPI::AsyncBusCommunicationResult addRequest(CoSeMa::ServiceChannelOperation::Type operation,
                                                      const Sercos::IDN& idn,
                                                      DeviceAPI::BusParameterElement::Type element,
                                                      std::uint16_t* data, std::uint32_t length,
                                                      ServiceChannelCallbackableIf* callback) override;
    DeviceAPI::AsyncBusCommunicationResult addRequestLeavingReserve(CoSeMa::ServiceChannelOperation::Type operation,
                                                                    const Sercos::IDN& idn,
                                                                    DeviceAPI::BusParameterElement::Type element,
                                                                    std::uint16_t* data, std::uint32_t length,
                                                                    DeviceAPI::AsyncBusRequester requester) override;
    DeviceAPI::DeviceApiResult::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id) override;
    void abortRequestCauseOfTimeout(unsigned int id) override;
    DeviceAPI::DeviceApiResult::Type readPlcRequestResult(unsigned int id) override;
    void abortPlcRequest(unsigned int id) override;
    DeviceAPI::DeviceApiResult::Type fetchOrDropPlcRequest(unsigned int id) override;
    void abandonPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept override;
    bool isItAllowedToAcceptRequest() override;
    bool isActive() override { return active_; }
    bool hasWork() override { return active_ || (enabled_ && queue_.getWorkingCount() != 0); }
    void enable() override;
    void resetRequestQueue() override;
    void initiateDisable() override;
    void initiatePhaseDown() override;
    void processServiceChannel() override;
    void abandonRequest(unsigned int id) override;
    void abandonRequestsCalling(const ServiceChannelCallbackableIf* callback) override;
    std::uint32_t nextId() override { return queue_.getLastId(); }
    void handOutIdsFrom(std::uint32_t id) override { queue_.setLastId(id); }

    // Tests.
    RequestQueue& queueForTest() { return queue_; }
    bool isEnabled() const { return enabled_; }
    bool isDisableInitiated() const { return disableInitiated_; }
    bool isPhaseDownInitiated() const { return phaseDownInitiated_; }

private:
    using Handle = RequestQueue::Handle;

    DeviceAPI::AsyncBusCommunicationResult queueRequest(CoSeMa::ServiceChannelOperation::Type operation,
                                                        const Sercos::IDN& idn,
                                                        DeviceAPI::BusParameterElement::Type element,
                                                        std::uint16_t* data, std::uint32_t length,
                                                        ServiceChannelCallbackableIf* callback,
                                                        DeviceAPI::AsyncBusRequester requester,
                                                        std::uint32_t nodesToLeave, bool takesItsWordsAlong);
    // The request of that id if it is the PLC's (plc) or the module's (!plc); a null handle
    // when there is none of that requester's.
    Handle requestOf(unsigned int id, bool plc) const;
    DeviceAPI::DeviceApiResult::Type fetch(const Handle& handle);
    void abort(const Handle& handle);
    void abandon(const Handle& handle);
    void stageRequestersWords(ServiceChannelRequestCommandItem& item);
    void startInHardware(ServiceChannelRequestCommandItem& item);
    void copyReadDataToRequester(const ServiceChannelRequestCommandItem& item);
    void finishServiceChannelCommand(const Handle& handle, DeviceAPI::DeviceApiResult::Type result);
    void abortAllRemaindRequestsInWorkingQueueDueToPhaseDown();
    void printLogForFailingRequest(const ServiceChannelRequestCommandItem& item) const;

    DeviceIndex deviceIndex_;
    CoSeMa::CoSeMaFacadeIf* coSeMaFacade_;
    RequestQueue queue_;
    bool active_ = false;
    bool enabled_ = false;
    bool disableInitiated_ = false;
    bool phaseDownInitiated_ = false;

    // The data of the request in the hardware, and the list maximum its requester gave.
    std::unique_ptr<std::uint16_t[]> hardwareBuffer_;
    std::uint16_t requesterListMaximum_ = 0;

    // The copies non-blocking requests take along, one for each node of the pool. Each is
    // made with room for the few bytes of a drive parameter, enough for the motion task's
    // own requests, and grown only in the call of a requester that asks for more, so the
    // motion task never allocates.
    static constexpr std::uint32_t StagedBytesMade = 8;
    struct StagedWords {
        std::unique_ptr<std::uint16_t[]> words;
        std::uint32_t capacity = 0;
    };
    std::array<StagedWords, QueueSize> staged_;
};

} // namespace Sercos::Master
