#pragma once

#include "RefValueChain/Algorithms/HoldPositionParameters.hpp"
#include "RefValueChain/Jobs/HoldStopJob.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"

namespace RefValueChain {

// The hold every axis owns, built by the job manager from the static default parameters.
class DefaultHoldStopJob : public HoldStopJob {
public:
    static const HoldPositionParameters positionParameter;
    // Job type 9 (HoldOn) with the record above.
    static const MotionJobParameter jobParameter;

    DefaultHoldStopJob() = default;
};

} // namespace RefValueChain
