#pragma once

#include "RefValueChain/Jobs/MotionJobType.hpp"

namespace RefValueChain {

class MotionAlgorithmParameters;

// What the reference-position generator factory is asked to build: the kind of job and
// the parameter record of its algorithm. The record belongs to the caller and must live
// as long as the job built from it.
class MotionJobParameter {
public:
    MotionJobParameter(MotionJobType::Type jobType, const MotionAlgorithmParameters* algorithmParameters) noexcept
        : jobType_(jobType), algorithmParameters_(algorithmParameters)
    {
    }
    MotionJobParameter(const MotionJobParameter&) = default;
    MotionJobParameter& operator=(const MotionJobParameter&) = default;
    virtual ~MotionJobParameter() = default;

    MotionJobType::Type getMotionJobType() const noexcept { return jobType_; }
    // Null when the caller gave none.
    const MotionAlgorithmParameters* getAlgorithmParameters() const noexcept { return algorithmParameters_; }

private:
    MotionJobType::Type jobType_;
    const MotionAlgorithmParameters* algorithmParameters_;
};

} // namespace RefValueChain
