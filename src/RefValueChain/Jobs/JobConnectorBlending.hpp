#pragma once

#include "RefValueChain/Jobs/BufferMode.hpp"

namespace RefValueChain {

class MotionJobIf;
class PositioningAlgorithm;
class PositionInMovementRangeVerifierAdapter;

// Joins a job to the end of a chain with one of the blending buffer modes: the first job
// then passes its end point at a velocity that depends on the second. Holds no state.
class JobConnectorBlending {
public:
    // The two jobs of one blending and how they are joined.
    struct BlendingParameters {
        MotionJobIf* firstJob = nullptr;
        MotionJobIf* secondJob = nullptr;
        Axis::BufferMode::Type bufferMode = Axis::BufferMode::AbortingWithoutTerminating;
        PositionInMovementRangeVerifierAdapter* verifier = nullptr;
    };

    // Nothing happens behind the idle job. Only velocity and positioning jobs may be
    // blended into (code 82); only a positioning job may be followed by blending (code
    // 84); the first job is then asked to plan again for the joint velocity.
    void connectJobViaBlending(MotionJobIf* first, MotionJobIf* second, Axis::BufferMode::Type bufferMode) const;

    // Plans the rest of the first job's profile again from where it is now, to the same
    // end point, passing it at the velocity the buffer mode gives: the lower (2), the
    // first job's (3), the second job's (4) or the higher (5) of the two jobs' signed
    // velocities. Another mode is refused (11); a new plan that lasts longer than the one
    // it replaces would overshoot the end point and is refused (81, with the second job's
    // error source). The first job must be a positioning job (84 otherwise).
    void reprepareJobDueToBlendingJob(const BlendingParameters& parameters,
                                      PositionInMovementRangeVerifierAdapter* verifier, unsigned int timeStamp) const;

    // The cruising velocity of a positioning move, negative when it moves towards smaller
    // positions from position. The verifier may be null (a linear axis).
    static double getSignedPositioningVelocityDependingOnMovementDirection(
        const PositioningAlgorithm* algorithm, double position, const PositionInMovementRangeVerifierAdapter* verifier);
    // The velocity a job runs at: a velocity job's desired velocity, a positioning job's
    // signed cruising velocity (seen from position), 0 for any other job.
    static double getSignedJobVelocityDependingOnMovementDirection(MotionJobIf* job, double position);
};

} // namespace RefValueChain
