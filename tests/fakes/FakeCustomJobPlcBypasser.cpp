/*
 * Sends the three custom job requests through post, which marks the caller's record, keeps a copy
 * in calls and runs the test's plcCode before it returns. An answer from plcCode is therefore in
 * the record as soon as the caller has control again, and getTargetPlcState takes its result from
 * there.
 */
#include "fakes/FakeCustomJobPlcBypasser.hpp"

#include <algorithm>

namespace Fakes {

void FakeCustomJobPlcBypasser::post(Request request, void* userData, unsigned int eventId, unsigned int componentId,
                                    unsigned short eventNumber, tagST_CustomJobEventParameters* parameters)
{
    parameters->request = request;
    // The copy is made after the request kind is set but before plcCode runs, so it lacks the
    // answer. Recording first also keeps a request whose plcCode throws.
    calls.push_back(Call{request, userData, eventId, componentId, eventNumber, parameters, *parameters});
    if (plcCode) {
        plcCode(*parameters);
    }
}

void FakeCustomJobPlcBypasser::prepare(const RefValueChain::Physics::MovementValues& /*movementValues*/,
                                       void* userData, unsigned int eventId, unsigned int componentId,
                                       unsigned short eventNumber, tagST_CustomJobEventParameters* parameters)
{
    post(Prepare, userData, eventId, componentId, eventNumber, parameters);
}

void FakeCustomJobPlcBypasser::calculateMovement(void* userData, unsigned int eventId, unsigned int componentId,
                                                 unsigned short eventNumber,
                                                 tagST_CustomJobEventParameters* parameters)
{
    post(CalculateMovement, userData, eventId, componentId, eventNumber, parameters);
}

RefValueChain::Axis::PlcOpen::State::Type FakeCustomJobPlcBypasser::getTargetPlcState(
    void* userData, unsigned int eventId, unsigned int componentId, unsigned short eventNumber,
    tagST_CustomJobEventParameters* parameters)
{
    post(GetTargetPlcState, userData, eventId, componentId, eventNumber, parameters);
    // Without an answer from plcCode this converts the plcOpenState the caller passed in.
    return RefValueChain::Axis::PlcOpen::State::fromInt(parameters->plcOpenState);
}

std::size_t FakeCustomJobPlcBypasser::count(Request request) const
{
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [request](const Call& call) { return call.request == request; }));
}

} // namespace Fakes
