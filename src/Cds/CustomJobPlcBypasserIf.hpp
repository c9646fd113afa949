#pragma once

#include "Cds/CustomJobEventParameters.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <cstdint>

namespace Cds {

// How a custom job hands its work to PLC code: each request writes its kind into the
// shared record and posts the job's runtime event; the PLC code registered for the event
// runs inside the post and answers in the same record before the call returns.
class CustomJobPlcBypasserIf {
public:
    // The request kinds written into the record's first word.
    enum Request : std::uint32_t { Prepare = 1, CalculateMovement = 2, GetTargetPlcState = 3 };

    virtual void prepare(const RefValueChain::Physics::MovementValues& movementValues, void* userData,
                         unsigned int eventId, unsigned int componentId, unsigned short eventNumber,
                         tagST_CustomJobEventParameters* parameters) = 0;
    virtual void calculateMovement(void* userData, unsigned int eventId, unsigned int componentId,
                                   unsigned short eventNumber, tagST_CustomJobEventParameters* parameters) = 0;
    // The PLCopen state the PLC code asks for; an answer of 8 or more throws
    // Util::EnumException_BadIntToEnumConversion.
    virtual RefValueChain::Axis::PlcOpen::State::Type getTargetPlcState(void* userData, unsigned int eventId,
                                                                        unsigned int componentId,
                                                                        unsigned short eventNumber,
                                                                        tagST_CustomJobEventParameters* parameters) = 0;

    virtual ~CustomJobPlcBypasserIf() = default;
};

} // namespace Cds
