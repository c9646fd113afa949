/*
 * Turns each of a custom job's three requests into one event post: the request methods go through
 * post(), which stamps the request kind into the record, and an answer is read from that same
 * record afterwards. The handle methods are a separate path straight to the event manager, for
 * creating, posting and ending an event. Nothing is caught here, and the only state is the
 * reference to the event manager, which must outlive this object.
 */
#include "Cds/CustomJobPlcBypasser.hpp"

#include "Cds/CdsEventManagerIf.hpp"
#include "Util/Trace.hpp"

namespace Cds {

namespace {
constexpr int TraceInstance = 8;
}

void CustomJobPlcBypasser::prepare(const RefValueChain::Physics::MovementValues& /*movementValues*/, void* userData,
                                   unsigned int eventId, unsigned int componentId, unsigned short eventNumber,
                                   tagST_CustomJobEventParameters* parameters)
{
    ZV_TRACE_DEBUG(TraceInstance) << "CustomJobAlgorithm::prepare: ";
    post(Prepare, userData, eventId, componentId, eventNumber, parameters);
}

void CustomJobPlcBypasser::calculateMovement(void* userData, unsigned int eventId, unsigned int componentId,
                                             unsigned short eventNumber, tagST_CustomJobEventParameters* parameters)
{
    post(CalculateMovement, userData, eventId, componentId, eventNumber, parameters);
}

RefValueChain::Axis::PlcOpen::State::Type CustomJobPlcBypasser::getTargetPlcState(
    void* userData, unsigned int eventId, unsigned int componentId, unsigned short eventNumber,
    tagST_CustomJobEventParameters* parameters)
{
    ZV_TRACE_DEBUG(TraceInstance) << "CustomJob::getTargetPlcState: " << parameters->plcOpenState;
    post(GetTargetPlcState, userData, eventId, componentId, eventNumber, parameters);
    // Converting must follow the post: the PLC code writes plcOpenState while that call runs, so
    // an earlier read would return what the record held before the request.
    return RefValueChain::Axis::PlcOpen::State::fromInt(parameters->plcOpenState);
}

void* CustomJobPlcBypasser::getEventHandleByEventAndComponentId(unsigned int eventId, unsigned int componentId)
{
    return eventManager_.IEventCreate(eventId, componentId);
}

void CustomJobPlcBypasser::postEventViaHandle(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                              unsigned short eventNumber, void* parameters)
{
    eventManager_.IEventPost(eventHandle, eventId, componentId, eventNumber, parameters);
}

void CustomJobPlcBypasser::closeAndDeleteEventViaHandle(void* eventHandle)
{
    eventManager_.IEventClose(eventHandle);
    eventManager_.IEventDelete(eventHandle);
}

// userData serves as the event handle: it goes to IEventPost in the same position as the handle in
// postEventViaHandle.
void CustomJobPlcBypasser::post(Request request, void* userData, unsigned int eventId, unsigned int componentId,
                                unsigned short eventNumber, tagST_CustomJobEventParameters* parameters)
{
    // The request word must be set before the post, because the PLC code runs inside it and finds
    // its task there, for example 2 for CalculateMovement. The record is dereferenced unchecked,
    // so parameters must not be null.
    parameters->request = request;
    eventManager_.IEventPost(userData, eventId, componentId, eventNumber, parameters);
}

} // namespace Cds
