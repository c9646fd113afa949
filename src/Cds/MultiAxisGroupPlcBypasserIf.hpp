#pragma once

#include "Cds/MultiAxisGroupEventParameters.hpp"

#include <cstdint>

namespace Cds {

// How a multi-axis group hands its calculation to PLC code through a runtime event: each
// request writes its kind into the group's record and posts the group's event; the PLC code
// registered for the event runs inside the post and answers in the same record before the
// call returns. The motion kernel facade owns the one instance and hands it on to the groups.
class MultiAxisGroupPlcBypasserIf {
public:
    // The request kinds written into the record's first word.
    enum Request : std::uint32_t { Prepare = 1, CalculateMovement = 2, UnregisterPlcCodeFb = 4, ResetAfterDone = 5 };

    virtual ~MultiAxisGroupPlcBypasserIf() = default;

    // Creates the runtime event of the id for the component and returns its handle.
    virtual void* getEventHandleByEventAndComponentId(unsigned int eventId, unsigned int componentId) = 0;
    virtual void prepare(void* eventHandle, unsigned int eventId, unsigned int componentId,
                         unsigned short parameterId, tagST_MultiAxisGroupEventParameters* parameters) = 0;
    virtual void calculateMovement(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                   unsigned short parameterId, tagST_MultiAxisGroupEventParameters* parameters) = 0;
    virtual void resetAfterDone(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                unsigned short parameterId, tagST_MultiAxisGroupEventParameters* parameters) = 0;
    virtual void unregisterPlcCodeFb(void* eventHandle, unsigned int eventId, unsigned int componentId,
                                     unsigned short parameterId, tagST_MultiAxisGroupEventParameters* parameters) = 0;
    // Closes, then deletes the event; a failing close leaves the delete undone.
    virtual void closeAndDeleteEventViaHandle(void* eventHandle) = 0;
};

} // namespace Cds
