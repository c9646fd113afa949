/*
 * Logs and counts the cyclic steps and lets a test make the read fail. Each successful read moves
 * receivedBusCycle on by busCyclesPerRead, so 0 there plays a read without fresh telegrams.
 */
#include "fakes/FakeCoSeMaFacade.hpp"

#include "SercosHw/CoSeMaException.hpp"

namespace Fakes {

bool FakeCoSeMaTiming::isCycleInterrupt(std::uint32_t acknowledge)
{
    // Only the value 1 counts as an acknowledgement, and it does not clear cycleInterrupt.
    if (acknowledge == 1) {
        ++acknowledged;
    }
    return cycleInterrupt.load();
}

void FakeCoSeMaFacade::receiveCyclicData()
{
    logStep(log, "receiveCyclicData");
    ++reads;
    // The attempt is already logged and counted here, but the bus cycle stays: one good and one
    // failed read give reads 2 and, by default, receivedBusCycle 1.
    if (readThrows.load()) {
        throw Sercos::Master::CoSeMa::CoSeMaException("the read failed",
                                                      Sercos::Master::CoSeMa::CoSeMaResult::MasterNotAttached);
    }
    receivedBusCycle += busCyclesPerRead.load();
}

void FakeCoSeMaFacade::sendCyclicData()
{
    logStep(log, "sendCyclicData");
    ++writes;
}

void FakeCoSeMaFacade::processEndOfCycle()
{
    logStep(log, "processEndOfCycle");
    ++endsOfCycle;
}

void FakeCoSeMaFacade::getCommErrorCounters(std::uint16_t port, Sercos::Master::CoSeMa::CommErrorCounterList& counters)
{
    // fault comes first, so its exception wins over the port check.
    hit("getCommErrorCounters");
    if (port != 1 && port != 2) {
        throw Sercos::Master::CoSeMa::CoSeMaException("Sercos ports are 1 and 2",
                                                      Sercos::Master::CoSeMa::CoSeMaResult::InvalidArgument);
    }
    // Port 1 reads element 0 and port 2 element 1.
    counters = commErrors[port - 1u];
}

// Being noreturn, it lets overrides with a result end without a return statement.
void FakeCoSeMaFacade::notFaked()
{
    throw Sercos::Master::CoSeMa::CoSeMaException("not faked", Sercos::Master::CoSeMa::CoSeMaResult::InvalidArgument);
}

} // namespace Fakes
