#pragma once

#include <cstdint>

namespace RefValueChain {

// Where an algorithm stands in its profile; its job turns the section into a job state
// after every calculation step.
class DefinitionRangeSection {
public:
    enum Type : std::uint32_t {
        Undefined = 0,
        BelowDefinitionRange = 1,
        InDefinitionRange = 2,            // the profile is running
        AboveDefinitionRange = 3,         // the profile time has run out
        SteadyStateInDefinitionRange = 4, // the target is reached and held
        PrepareStalled = 5                // the preparation has to be repeated
    };
};

} // namespace RefValueChain
