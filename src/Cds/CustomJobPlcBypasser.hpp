#pragma once

#include "Cds/CustomJobPlcBypasserIf.hpp"

namespace Cds {

class CdsEventManagerIf;

// Hands a custom job's requests to the PLC code through the job's runtime event: writes the
// request word into the job's record and posts the event with it. Failures of the post
// reach the caller unchanged.
class CustomJobPlcBypasser : public CustomJobPlcBypasserIf {
public:
    explicit CustomJobPlcBypasser(CdsEventManagerIf& eventManager) noexcept : eventManager_(eventManager) {}
    CustomJobPlcBypasser(const CustomJobPlcBypasser&) = delete;
    CustomJobPlcBypasser& operator=(const CustomJobPlcBypasser&) = delete;
    ~CustomJobPlcBypasser() override = default;

    // The job has already copied the start values into the record.
    void prepare(const RefValueChain::Physics::MovementValues& movementValues, void* userData, unsigned int eventId,
                 unsigned int componentId, unsigned short eventNumber,
                 tagST_CustomJobEventParameters* parameters) override;
    void calculateMovement(void* userData, unsigned int eventId, unsigned int componentId, unsigned short eventNumber,
                           tagST_CustomJobEventParameters* parameters) override;
    RefValueChain::Axis::PlcOpen::State::Type getTargetPlcState(void* userData, unsigned int eventId,
                                                                unsigned int componentId, unsigned short eventNumber,
                                                                tagST_CustomJobEventParameters* parameters) override;

    // The event of a custom job, as its PLC program creates, posts and ends it.
    void* getEventHandleByEventAndComponentId(unsigned int eventId, unsigned int componentId);
    // Posts the record as it is, without a request word.
    void postEventViaHandle(void* eventHandle, unsigned int eventId, unsigned int componentId,
                            unsigned short eventNumber, void* parameters);
    // Closes, then deletes the event; a failing close leaves the delete undone.
    void closeAndDeleteEventViaHandle(void* eventHandle);

private:
    void post(Request request, void* userData, unsigned int eventId, unsigned int componentId,
              unsigned short eventNumber, tagST_CustomJobEventParameters* parameters);

    CdsEventManagerIf& eventManager_;
};

} // namespace Cds
