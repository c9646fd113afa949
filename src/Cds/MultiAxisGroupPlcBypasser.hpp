#pragma once

#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"

namespace Cds {

class CdsEventManagerIf;

// Hands a multi-axis group's requests to the PLC code through the group's runtime event:
// writes the request word into the group's record and posts the event with it. Failures of
// the runtime reach the caller unchanged; the answer is not checked here. The motion kernel
// facade builds the one instance over the module's event bridge.
class MultiAxisGroupPlcBypasser : public MultiAxisGroupPlcBypasserIf {
public:
    explicit MultiAxisGroupPlcBypasser(CdsEventManagerIf& eventManager) noexcept : eventManager_(eventManager) {}
    MultiAxisGroupPlcBypasser(const MultiAxisGroupPlcBypasser&) = delete;
    MultiAxisGroupPlcBypasser& operator=(const MultiAxisGroupPlcBypasser&) = delete;
    ~MultiAxisGroupPlcBypasser() override = default;

    void* getEventHandleByEventAndComponentId(unsigned int eventId, unsigned int componentId) override;
    void prepare(void* eventHandle, unsigned int eventId, unsigned int componentId, unsigned short parameterId,
                 tagST_MultiAxisGroupEventParameters* parameters) override;
    void calculateMovement(void* eventHandle, unsigned int eventId, unsigned int componentId,
                           unsigned short parameterId, tagST_MultiAxisGroupEventParameters* parameters) override;
    void resetAfterDone(void* eventHandle, unsigned int eventId, unsigned int componentId, unsigned short parameterId,
                        tagST_MultiAxisGroupEventParameters* parameters) override;
    void unregisterPlcCodeFb(void* eventHandle, unsigned int eventId, unsigned int componentId,
                             unsigned short parameterId, tagST_MultiAxisGroupEventParameters* parameters) override;
    void closeAndDeleteEventViaHandle(void* eventHandle) override;

    // Posts the event with the record as it is, without a request word.
    void postEventViaHandle(void* eventHandle, unsigned int eventId, unsigned int componentId,
                            unsigned short parameterId, void* parameters);

protected:
    CdsEventManagerIf& eventManager_;

private:
    void post(Request request, void* eventHandle, unsigned int eventId, unsigned int componentId,
              unsigned short parameterId, tagST_MultiAxisGroupEventParameters* parameters);
};

} // namespace Cds
