/*
 * Brings an offset to zero as a positioning move to rest at 0. setParameters stores the start mode
 * and direction and, for a ramp-in, the limits of the move; prepare wraps the offset into the
 * modulo period and plans from there; calculateMovement advances the move until practically no
 * time remains. Parameters must be set before prepare, which relies on them.
 */
#include "RefValueChain/Algorithms/RampInAlgorithm.hpp"

#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"

#include <cmath>

namespace RefValueChain {

void RampInAlgorithm::setParameters(SlaveStartMode::Type slaveStartMode,
                                    const MotionAlgorithmMovementParameters& movement)
{
    slaveStartMode_ = slaveStartMode;
    if (runsRampIn()) {
        PositioningParameters toRest;
        toRest.setParameters(TargetPositionDescription(false, 0.0, 0.0, 0.0), movement,
                             MovementDirection::ShortestWay);
        PositioningAlgorithm::setParameters(&toRest);
    }
    directionMode_ = movement.direction;
}

void RampInAlgorithm::prepare(const Physics::MovementValues& start, double moduloPeriod, unsigned int /*cycle*/)
{
    moduloCorrection_ = 0.0;
    remainingRampInTime_ = 0.0;

    Physics::MovementValues rampStart = start;
    if (moduloPeriod > 0.0) {
        // fmod keeps the sign of the start, so r lies between -period and +period and each
        // direction has one sign to shift. With a period of 360 and a start of 370, r is 10:
        // Positive makes it -350, so that the way to 0 runs upwards, with a correction of 720;
        // Negative keeps 10, with a correction of 360.
        double r = std::fmod(start.position, moduloPeriod);
        switch (directionMode_) {
        case MovementDirection::Positive:
            if (r > 0.0) {
                r -= moduloPeriod;
            }
            break;
        case MovementDirection::Negative:
            if (r < 0.0) {
                r += moduloPeriod;
            }
            break;
        case MovementDirection::ShortestWay:
            // Exactly half a period is left alone, on either side; 200 of 360 becomes -160.
            if (r > moduloPeriod / 2.0) {
                r -= moduloPeriod;
            } else if (r < -moduloPeriod / 2.0) {
                r += moduloPeriod;
            }
            break;
        default:
            break;
        }
        rampStart.position = r;
        moduloCorrection_ = start.position - r;
    }

    PositioningAlgorithm::prepare(rampStart);
    rampInFinished_ = false;
    justPrepared_ = true;
    remainingRampInTime_ = getTotalTime() - getElapsedTime();
}

void RampInAlgorithm::calculateMovement(unsigned int timeStamp)
{
    if (justPrepared_) {
        justPrepared_ = false;
        return;
    }
    if (!runsRampIn() || rampInFinished_) {
        return;
    }
    PositioningAlgorithm::calculateMovement(timeStamp);
    const double remaining = getTotalTime() - getElapsedTime();
    // A share of the cycle absorbs rounding in the summed time: with a cycle of 0.001 s, less than
    // 1e-8 s counts as finished.
    if (remaining < FinishedShareOfCycle * getCycleTime()) {
        rampInFinished_ = true;
        remainingRampInTime_ = 0.0;
    } else {
        remainingRampInTime_ = remaining;
    }
}

void RampInAlgorithm::initialize() { forceMovementValues(Physics::MovementValues()); }

} // namespace RefValueChain
