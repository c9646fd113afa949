#pragma once

#include "RefValueChain/Physics/MovementValues.hpp"

namespace RefValueChain {

// The motion of set-points that PLC code writes (a custom job's, a slave channel's): the
// position, velocity and acceleration come from the code, and nothing but the code makes the
// velocity and acceleration say how the positions move. A job that takes over from such
// set-points goes on as their positions move, as it does from any other job: where the
// velocity and acceleration written with a position do not describe the step the positions
// made to it, it starts from the velocity and acceleration of the positions instead (of the
// last step, and the change from the step before).
//
// Written values describe the step when a motion whose acceleration changes evenly over the
// cycle (as every profile of the kernel does between its phase boundaries) leads from the
// values before to them: it covers p1 - p0 = dt (v0 + v1) / 2 + dt^2 (a0 - a1) / 12 and
// changes its velocity by v1 - v0 = dt (a0 + a1) / 2. A millionth of the terms, and the
// rounding of positions of that size, are tolerated: code that writes the values of one
// profile is taken at its word.
//
// Nothing here changes what the job hands out or what the code reads back.
class SetPointMotion {
public:
    // Share of the terms of a step, and of the velocities, that a described step may miss.
    static constexpr double TolerableShare = 1e-6;
    // Units in the last place of the positions that a described step may miss.
    static constexpr double TolerableRoundingUlps = 8.0;

    // Whether `to`'s velocity and acceleration, with `from`'s, describe the step of the
    // positions from `from` to `to` in a cycle of cycleTime. Values whose terms leave the
    // doubles describe nothing.
    static bool describesTheStep(const Physics::MovementValues& from, const Physics::MovementValues& to,
                                 double cycleTime) noexcept;

    // The job starts from these: the motion of the positions of the job before.
    void startFrom(const Physics::MovementValues& start) noexcept;
    // Once a cycle: the set-points handed out in it.
    void follow(const Physics::MovementValues& handedOut, double cycleTime) noexcept;
    // A position set moves the positions followed with the set-points: it is no motion.
    void shift(double distance) noexcept;

    // What a job that takes over from the set-points `current` starts from: `current`, with
    // the velocity and acceleration of the positions where the written ones do not describe
    // the positions' last step. `current` may have been written after the last cycle, not
    // yet handed out: its step is then the one from the set-points handed out last.
    Physics::MovementValues ofPositions(const Physics::MovementValues& current, double cycleTime) const noexcept;
    // Whether the set-points handed out last take the positions' motion for a job that takes
    // over, and that motion.
    bool differedInTheLastCycle() const noexcept { return differs_; }
    const Physics::MovementValues& getLastHandedOut() const noexcept { return last_; }

private:
    // The motion of the positions at `to`, coming from last_.
    void motionOfTheStepTo(const Physics::MovementValues& to, double cycleTime, double& velocity,
                           double& acceleration) const noexcept;

    // The set-points handed out last (the start until the first cycle), and the velocity and
    // acceleration at which their positions came there.
    Physics::MovementValues last_;
    double velocityOfPositions_ = 0.0;
    double accelerationOfPositions_ = 0.0;
    // Whether last_'s velocity and acceleration do not describe the step to it.
    bool differs_ = false;
};

} // namespace RefValueChain
