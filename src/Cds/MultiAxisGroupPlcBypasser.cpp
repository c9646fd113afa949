/*
 * Four request methods funnel into one private post, which stores the request kind in the group's
 * record and then posts the group's event with that record. The caller first obtains an event
 * handle here, passes it back with each request and finally gives it up through
 * closeAndDeleteEventViaHandle. No handle or record is kept in this class between calls.
 */
#include "Cds/MultiAxisGroupPlcBypasser.hpp"

#include "Cds/CdsEventManagerIf.hpp"

namespace Cds {

void* MultiAxisGroupPlcBypasser::getEventHandleByEventAndComponentId(unsigned int eventId, unsigned int componentId)
{
    return eventManager_.IEventCreate(eventId, componentId);
}

void MultiAxisGroupPlcBypasser::prepare(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                        unsigned short parameterId, tagST_MultiAxisGroupEventParameters* parameters)
{
    post(Prepare, eventHandle, eventId, componentId, parameterId, parameters);
}

void MultiAxisGroupPlcBypasser::calculateMovement(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                                  unsigned short parameterId,
                                                  tagST_MultiAxisGroupEventParameters* parameters)
{
    post(CalculateMovement, eventHandle, eventId, componentId, parameterId, parameters);
}

void MultiAxisGroupPlcBypasser::resetAfterDone(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                               unsigned short parameterId,
                                               tagST_MultiAxisGroupEventParameters* parameters)
{
    post(ResetAfterDone, eventHandle, eventId, componentId, parameterId, parameters);
}

void MultiAxisGroupPlcBypasser::unregisterPlcCodeFb(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                                    unsigned short parameterId,
                                                    tagST_MultiAxisGroupEventParameters* parameters)
{
    post(UnregisterPlcCodeFb, eventHandle, eventId, componentId, parameterId, parameters);
}

void MultiAxisGroupPlcBypasser::closeAndDeleteEventViaHandle(void* eventHandle)
{
    // The handle is spent after these two calls and must not be used for another request.
    eventManager_.IEventClose(eventHandle);
    eventManager_.IEventDelete(eventHandle);
}

void MultiAxisGroupPlcBypasser::postEventViaHandle(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                                   unsigned short parameterId, void* parameters)
{
    // A record that was used before still carries the kind of its last request.
    eventManager_.IEventPost(eventHandle, eventId, componentId, parameterId, parameters);
}

void MultiAxisGroupPlcBypasser::post(Request request, void* eventHandle, unsigned int eventId,
                                     unsigned int componentId, unsigned short parameterId,
                                     tagST_MultiAxisGroupEventParameters* parameters)
{
    // The kind must be in the record before the post, because the PLC code reads it while the post
    // runs. Written afterwards, a CalculateMovement (2) that follows a Prepare (1) would be taken
    // for a second Prepare. The record must exist, since it is written here first; its done flag
    // is left alone.
    parameters->request = request;
    eventManager_.IEventPost(eventHandle, eventId, componentId, parameterId, parameters);
}

} // namespace Cds
