#pragma once

#include "Cds/CustomJobPlcBypasserIf.hpp"

#include <functional>
#include <vector>

namespace Fakes {

// Plays the runtime event and the PLC code behind a custom job: every request writes its
// kind into the record, then runs `plcCode` on the record synchronously, as the PLC code
// registered on the event would run inside the post. Each request is recorded.
class FakeCustomJobPlcBypasser : public Cds::CustomJobPlcBypasserIf {
public:
    struct Call {
        std::uint32_t request;
        void* userData;
        unsigned int eventId;
        unsigned int componentId;
        unsigned short eventNumber;
        tagST_CustomJobEventParameters* record;
        // What the record held when the PLC code was called.
        tagST_CustomJobEventParameters seen;
    };

    // The PLC code; may throw to play a failing post. Empty: the PLC code does not answer.
    std::function<void(tagST_CustomJobEventParameters&)> plcCode;
    std::vector<Call> calls;

    void prepare(const RefValueChain::Physics::MovementValues& movementValues, void* userData, unsigned int eventId,
                 unsigned int componentId, unsigned short eventNumber,
                 tagST_CustomJobEventParameters* parameters) override;
    void calculateMovement(void* userData, unsigned int eventId, unsigned int componentId,
                           unsigned short eventNumber, tagST_CustomJobEventParameters* parameters) override;
    RefValueChain::Axis::PlcOpen::State::Type getTargetPlcState(void* userData, unsigned int eventId,
                                                                unsigned int componentId, unsigned short eventNumber,
                                                                tagST_CustomJobEventParameters* parameters) override;

    std::size_t count(Request request) const;

private:
    void post(Request request, void* userData, unsigned int eventId, unsigned int componentId,
              unsigned short eventNumber, tagST_CustomJobEventParameters* parameters);
};

} // namespace Fakes
