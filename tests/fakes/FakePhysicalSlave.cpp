/*
 * Implements the scripted answers of the fake service channel, type plate, physical slave and
 * slave factory. Reads, writes and procedure commands, synchronous or not, meet in one helper that
 * logs the IDN number and picks the answer. The factory looks up the address a test has set for a
 * device index and builds a slave around the channel it is given. Failures switched on by a test
 * are thrown before any state changes.
 */
#include "fakes/FakePhysicalSlave.hpp"

#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"

namespace Fakes {

namespace {
// The number is logged before the callback runs, so the callback already finds its own request at
// the end of the list. A set onRequest decides the result alone and may fill or read the data
// buffer; otherwise the fixed answer is returned and the buffer stays untouched.
FakeServiceChannelFacade::Result ask(FakeServiceChannelFacade& channel, const Sercos::IDN& idn, unsigned short* data,
                                     unsigned int length)
{
    channel.requests.push_back(idn.getIdnNumber());
    return channel.onRequest ? channel.onRequest(idn.getIdnNumber(), data, length) : channel.answer;
}
} // namespace

FakeServiceChannelFacade::Result FakeServiceChannelFacade::readDataSync(const Sercos::IDN& idn,
                                                                        DeviceAPI::BusParameterElement::Type,
                                                                        unsigned short* data, unsigned int length)
{
    return ask(*this, idn, data, length);
}

FakeServiceChannelFacade::Result FakeServiceChannelFacade::writeDataSync(const Sercos::IDN& idn,
                                                                         DeviceAPI::BusParameterElement::Type,
                                                                         unsigned short* data, unsigned int length)
{
    return ask(*this, idn, data, length);
}

FakeServiceChannelFacade::Result FakeServiceChannelFacade::executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                                       Util::Timeout<unsigned int>)
{
    // Commands carry no data, so an onRequest callback must expect a null pointer and length 0
    // here.
    return ask(*this, idn, nullptr, 0);
}

DeviceAPI::AsyncBusCommunicationResult FakeServiceChannelFacade::readDataAsync(const Sercos::IDN& idn,
                                                                              DeviceAPI::BusParameterElement::Type,
                                                                              unsigned short* data,
                                                                              unsigned int length,
                                                                              DeviceAPI::AsyncBusRequester requester)
{
    // Only asynchronous reads and writes add a requester, so positions here match those in the
    // request log only if no other kind of request was made.
    requesters.push_back(requester);
    // The second value is a constant per kind of call: 11 for reads, 12 for writes, 13 for
    // commands. Two reads in a row therefore both give 11.
    return {ask(*this, idn, data, length), 11u};
}

DeviceAPI::AsyncBusCommunicationResult FakeServiceChannelFacade::writeDataAsync(const Sercos::IDN& idn,
                                                                               DeviceAPI::BusParameterElement::Type,
                                                                               unsigned short* data,
                                                                               unsigned int length,
                                                                               DeviceAPI::AsyncBusRequester requester)
{
    requesters.push_back(requester);
    return {ask(*this, idn, data, length), 12u};
}

DeviceAPI::AsyncBusCommunicationResult FakeServiceChannelFacade::executeProcedureCommandAsync(const Sercos::IDN& idn)
{
    return {ask(*this, idn, nullptr, 0), 13u};
}

void FakeTypePlate::readFromSercos()
{
    // Counted before the callback, so a read that the callback makes throw is counted too.
    ++reads;
    if (onRead) {
        onRead();
    }
}

FakePhysicalSlave::FakePhysicalSlave(std::uint32_t index, std::uint16_t sercosAddress,
                                     Sercos::Master::ServiceChannelFacadeIf* serviceChannel)
    : deviceIndex(index), channel(serviceChannel)
{
    // Goes past setSercosAddress, so the starting address does not show up among the written ones.
    setAddress(sercosAddress);
}

void FakePhysicalSlave::setSercosAddress(Sercos::SercosAddress address)
{
    // Checked first, so a refused write leaves both the current address and the list of written
    // ones as they were.
    if (failAddressWrite) {
        throw Sercos::Master::SercosPhysicalSlaveException_SercosAddressNotAssigned("failed setting new sercos address");
    }
    writtenAddresses.push_back(address.getValue());
    setAddress(address.getValue());
}

Sercos::Master::SercosPhysicalSlaveCompleteIf*
FakePhysicalSlaveFactory::createPhysicalSlave(std::uint32_t deviceIndex, Sercos::Master::CoSeMa::CoSeMaFacadeIf&,
                                              Sercos::Master::ServiceChannelFacadeIf& channel,
                                              Sercos::Master::SercosMasterFactoryIf&, Sercos::SercosEventManager&)
{
    if (failSlaveCreation) {
        throw Sercos::Master::SercosPhysicalSlaveException("createPhysicalSlave");
    }
    // find() adds no entry for an unknown index. With addresses holding 3 -> 17, index 3 gets
    // address 17 and index 4 gets 0.
    const auto found = addresses.find(deviceIndex);
    auto* slave = new FakePhysicalSlave(deviceIndex, found != addresses.end() ? found->second : 0, &channel);
    // Only a record for the test: the factory does not delete the slave, so an entry is usable
    // just as long as the slave itself lives.
    created.push_back(slave);
    return slave;
}

} // namespace Fakes
