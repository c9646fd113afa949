/*
 * Implements the operations of the fake master that need more than a line. The read and write
 * requests, the result query and the abort all become an IdnRequest, which idnRequest records and
 * answers through onIdn. The getters call hit before they answer, so that a test's fault can throw
 * in their place. A request without onIdn, or a slave lookup without slavesFaked, ends in
 * notFaked, which throws.
 */
#include "fakes/FakeSercosMasterFacade.hpp"

#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Support/Exception.hpp"

#include <ostream>

namespace Fakes {

std::uint32_t FakeSercosMasterFacade::getCycleCounter() const
{
    hit("getCycleCounter");
    // A set motion cycle wins over the value given to setCycleCounter, which is then ignored.
    if (motionCycle != nullptr) {
        return motionCycle->getCycleCounter();
    }
    return cycleCounter_.load(std::memory_order_relaxed);
}

void FakeSercosMasterFacade::checkForReadAtError()
{
    logStep(log, "checkForReadAtError");
    // Counted before the throw, so failing checks are included.
    ++readErrorChecks;
    if (readErrorThrows.load()) {
        throw Util::Exception("read error limit exceeded", -6);
    }
}

FakeSercosMasterFacade::PhaseNumerical::Type FakeSercosMasterFacade::getHighestReachedPhase() const
{
    hit("getHighestReachedPhase");
    // Loaded once, so the comparison and the returned phase use the same value even if a test
    // changes it meanwhile. With 100 stored, the actual phase is returned.
    const int highest = highestReachedPhase.load();
    return highest == FollowActual ? actualPhase.load() : static_cast<PhaseNumerical::Type>(highest);
}

Sercos::Master::SercosPhysicalSlaveCompleteIf* FakeSercosMasterFacade::getPhysicalSlave(Sercos::TopologicalAddress address)
{
    hit("getPhysicalSlave");
    // Checked before the map: entries in slaves have no effect until slavesFaked is set.
    if (!slavesFaked) {
        notFaked();
    }
    const auto found = slaves.find(address.getValue());
    if (found == slaves.end()) {
        throw Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex("no slave at this topological address");
    }
    return found->second;
}

timespec FakeSercosMasterFacade::getStartTimeCP2() const
{
    // Counted before hit, so an ask that the fault makes throw still counts.
    ++startTimeAsks;
    hit("getStartTimeCP2");
    return startTimeCp2;
}

timespec FakeSercosMasterFacade::getStartTimeCP3() const
{
    ++startTimeAsks;
    hit("getStartTimeCP3");
    return startTimeCp3;
}

DeviceAPI::DeviceApiResult::Type FakeSercosMasterFacade::idnRequest(IdnRequest request)
{
    // Without a handler the request throws before it is recorded, so idnRequests stays unchanged.
    if (!onIdn) {
        notFaked();
    }
    // Recorded before the handler runs, so the handler finds the current request at the back of
    // idnRequests, and the entry stays even if the handler throws.
    idnRequests.push_back(request);
    return onIdn(request);
}

DeviceAPI::DeviceApiResult::Type FakeSercosMasterFacade::writeIdnData(Sercos::TopologicalAddress address,
                                                                      const Sercos::IDN& idn,
                                                                      DeviceAPI::BusParameterElement::Type element,
                                                                      std::uint16_t* data, std::uint32_t length)
{
    return idnRequest({IdnRequest::Write, address.getValue(), idn.getIdnNumber(), element, data, length, 0});
}

DeviceAPI::AsyncBusCommunicationResult
FakeSercosMasterFacade::executeWriteIdnDataAsync(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                                 DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                 std::uint32_t length, DeviceAPI::PlcApplicationId application)
{
    // The handler's answer becomes the result of the start. The request id is 77 whatever that
    // answer is, so several starts cannot be told apart by their id.
    return {idnRequest({IdnRequest::WriteAsync, address.getValue(), idn.getIdnNumber(), element, data, length, 0,
                        application}),
            77u};
}

DeviceAPI::DeviceApiResult::Type FakeSercosMasterFacade::readIdnData(Sercos::TopologicalAddress address,
                                                                     const Sercos::IDN& idn,
                                                                     DeviceAPI::BusParameterElement::Type element,
                                                                     std::uint16_t* data, std::uint32_t length)
{
    return idnRequest({IdnRequest::Read, address.getValue(), idn.getIdnNumber(), element, data, length, 0});
}

DeviceAPI::AsyncBusCommunicationResult
FakeSercosMasterFacade::executeReadIdnDataAsync(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                                DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                std::uint32_t length, DeviceAPI::PlcApplicationId application)
{
    return {idnRequest({IdnRequest::ReadAsync, address.getValue(), idn.getIdnNumber(), element, data, length, 0,
                        application}),
            77u};
}

DeviceAPI::DeviceApiResult::Type FakeSercosMasterFacade::readSVCResult(Sercos::TopologicalAddress address,
                                                                       std::uint32_t requestId)
{
    // A result query has no IDN and no buffer, hence the zero and the null pointer; the address
    // and the request id carry the information. A handler must check kind before it uses data.
    return idnRequest({IdnRequest::Result, address.getValue(), 0, DeviceAPI::BusParameterElement::OperationData,
                       nullptr, 0, requestId});
}

DeviceAPI::DeviceApiResult::Type
FakeSercosMasterFacade::abortServiceChannelRequestCauseOfTimeout(Sercos::TopologicalAddress address,
                                                                 std::uint32_t requestId)
{
    return idnRequest({IdnRequest::Abort, address.getValue(), 0, DeviceAPI::BusParameterElement::OperationData,
                       nullptr, 0, requestId});
}

void FakeSercosMasterFacade::show(std::ostream& os) const { os << "FakeSercosMasterFacade\n"; }

void FakeSercosMasterFacade::notFaked() { throw Util::Exception("not faked"); }

} // namespace Fakes
