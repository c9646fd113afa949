/*
 * Tracks the velocity and acceleration with which handed-out positions really move, for cases
 * where the values handed out beside them say something else. startFrom sets the reference, follow
 * records each step, and ofPositions answers for the current values, taking them as written where
 * they explain the step and using differences of the positions where they do not.
 */
#include "RefValueChain/Algorithms/SetPointMotion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace RefValueChain {

namespace {

bool sameMotion(const Physics::MovementValues& a, const Physics::MovementValues& b) noexcept
{
    return std::memcmp(&a.position, &b.position, sizeof(double)) == 0 &&
           std::memcmp(&a.velocity, &b.velocity, sizeof(double)) == 0 &&
           std::memcmp(&a.acceleration, &b.acceleration, sizeof(double)) == 0;
}

} // namespace

bool SetPointMotion::describesTheStep(const Physics::MovementValues& from, const Physics::MovementValues& to,
                                      double cycleTime) noexcept
{
    // Without a cycle no step is made: the values are taken as written.
    if (!(cycleTime > 0.0)) {
        return true;
    }
    const double dt = cycleTime;
    // Halved before they are added: two velocities near the largest double still have a mean.
    const double meanVelocity = 0.5 * from.velocity + 0.5 * to.velocity;
    const double meanAcceleration = 0.5 * from.acceleration + 0.5 * to.acceleration;
    const double step = to.position - from.position;
    const double byVelocity = dt * meanVelocity;
    // Together with the mean velocity this is exact for constant jerk. From rest with the
    // acceleration rising from 0 to 6 in one second, the velocity ends at 3 and the position at 1:
    // 1.5 - 6 / 12 = 1.
    const double byAcceleration = dt * dt * (from.acceleration / 12.0 - to.acceleration / 12.0);
    const double change = to.velocity - from.velocity;
    const double byAccelerations = dt * meanAcceleration;
    // The tolerance scales with the sum of magnitudes, so terms that cancel each other do not
    // shrink it.
    const double stepTerms = std::fabs(step) + dt * (0.5 * std::fabs(from.velocity) + 0.5 * std::fabs(to.velocity)) +
                             dt * dt * (std::fabs(from.acceleration) / 12.0 + std::fabs(to.acceleration) / 12.0);
    // Far from zero the difference of two positions loses digits, which this allowance covers.
    const double rounding = TolerableRoundingUlps * std::numeric_limits<double>::epsilon() *
                            std::max(std::fabs(from.position), std::fabs(to.position));
    const double velocityTerms = std::fabs(from.velocity) + std::fabs(to.velocity) +
                                 dt * (0.5 * std::fabs(from.acceleration) + 0.5 * std::fabs(to.acceleration));
    // Written so that a term that is no number describes nothing.
    return std::fabs(step - byVelocity - byAcceleration) <= TolerableShare * stepTerms + rounding &&
           std::fabs(change - byAccelerations) <= TolerableShare * velocityTerms;
}

void SetPointMotion::startFrom(const Physics::MovementValues& start) noexcept
{
    last_ = start;
    velocityOfPositions_ = start.velocity;
    accelerationOfPositions_ = start.acceleration;
    differs_ = false;
}

void SetPointMotion::motionOfTheStepTo(const Physics::MovementValues& to, double cycleTime, double& velocity,
                                       double& acceleration) const noexcept
{
    if (!(cycleTime > 0.0)) {
        velocity = to.velocity;
        acceleration = to.acceleration;
        return;
    }
    velocity = (to.position - last_.position) / cycleTime;
    // Differs from the previous velocity of the positions, not from the one handed out. Going from
    // 1.0 to 1.2 in 0.1 s gives a velocity of 2; after a velocity of 1 the acceleration is 10.
    acceleration = (velocity - velocityOfPositions_) / cycleTime;
}

void SetPointMotion::follow(const Physics::MovementValues& handedOut, double cycleTime) noexcept
{
    double velocity = 0.0;
    double acceleration = 0.0;
    motionOfTheStepTo(handedOut, cycleTime, velocity, acceleration);
    differs_ = !describesTheStep(last_, handedOut, cycleTime);
    // Replaced only now, because the step and its check above both need the previous values.
    last_ = handedOut;
    velocityOfPositions_ = velocity;
    accelerationOfPositions_ = acceleration;
}

// Moves the reference along with a shifted position, so that the next step does not count the
// shift as motion.
void SetPointMotion::shift(double distance) noexcept { last_.position += distance; }

Physics::MovementValues SetPointMotion::ofPositions(const Physics::MovementValues& current,
                                                    double cycleTime) const noexcept
{
    Physics::MovementValues values = current;
    // These values were already followed. Differencing them against themselves would give a step
    // of 0 and report standstill, so the recorded motion is used.
    if (sameMotion(current, last_)) {
        if (differs_) {
            values.velocity = velocityOfPositions_;
            values.acceleration = accelerationOfPositions_;
        }
        return values;
    }
    // Values not yet followed are judged as the next step from the last ones, without recording
    // them.
    if (!describesTheStep(last_, current, cycleTime)) {
        motionOfTheStepTo(current, cycleTime, values.velocity, values.acceleration);
    }
    return values;
}

} // namespace RefValueChain
