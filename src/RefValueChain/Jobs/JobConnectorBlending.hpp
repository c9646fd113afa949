#pragma once

#include "RefValueChain/Jobs/BufferMode.hpp"

namespace RefValueChain {

class MotionJobIf;

// Joins a job to the end of a chain with one of the blending buffer modes: the first job
// then passes its end point at a velocity that depends on the second. Holds no state.
class JobConnectorBlending {
public:
    // Nothing happens behind the idle job. Only velocity and positioning jobs may be
    // blended into (code 82); only a positioning job may be followed by blending (code
    // 84); the first job is then prepared again for the joint velocity.
    void connectJobViaBlending(MotionJobIf* first, MotionJobIf* second, Axis::BufferMode::Type bufferMode) const;
};

} // namespace RefValueChain
