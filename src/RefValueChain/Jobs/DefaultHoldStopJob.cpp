#include "RefValueChain/Jobs/DefaultHoldStopJob.hpp"

namespace RefValueChain {

// Both built when the module is loaded, in this order: the job parameter points to the
// record above it.
const HoldPositionParameters DefaultHoldStopJob::positionParameter;
const MotionJobParameter DefaultHoldStopJob::jobParameter(MotionJobType::HoldOn, &DefaultHoldStopJob::positionParameter);

} // namespace RefValueChain
