#pragma once

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/HoldPositionAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Jobs/HomingJobAbstract.hpp"

#include <cstddef>

namespace RefValueChain {

class MotionAlgorithmMovementParameters;

namespace HomingAlgorithmLayout {
// The algorithms lie on 8-byte boundaries, one after another.
constexpr std::size_t alignedSize(std::size_t size) noexcept
{
    return (size + 7U) / 8U * 8U;
}
} // namespace HomingAlgorithmLayout

// A homing job that computes its own set-points with three algorithms built one after
// another in its algorithm area (a velocity change, a positioning and a hold), switching
// between them as its procedure goes on.
class AlgorithmicHomingJobAbstract : public HomingJobAbstract {
public:
    static constexpr std::size_t VelocityOffset = 0;
    static constexpr std::size_t PositioningOffset = VelocityOffset + HomingAlgorithmLayout::alignedSize(sizeof(ChangeVelocityAlgorithm));
    static constexpr std::size_t HoldOffset = PositioningOffset + HomingAlgorithmLayout::alignedSize(sizeof(PositioningAlgorithm));
    // The bytes of the algorithm area that the three algorithms take.
    static constexpr std::size_t HomingAlgorithmsSize = HoldOffset + HomingAlgorithmLayout::alignedSize(sizeof(HoldPositionAlgorithm));

    ~AlgorithmicHomingJobAbstract() override;

    // Builds the velocity, positioning and hold algorithm one after another in memory (the
    // job's reserved algorithm area), makes the hold algorithm current and returns the bytes
    // used. Refused with RefPosGeneratorOutOfMemory (10), before anything is built, when
    // they would not fit the area.
    std::size_t createHomingAlgorithmsAndReturnSizeInBytes(void* memory);
    // Destroys all three and frees the area.
    void destroyAndFreeAlgorithm() override;
    // The job's cycle time, handed to every algorithm it starts.
    void setCycleTime(double cycleTime) override;
    double getCycleTime() const override;
    // The base step; a job that is then done (or about to be) reports that it handed over,
    // so that its successor takes over in the same cycle.
    bool performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob) override;
    // While a positioning runs stretched to whole cycles, its positions move at other values
    // than those it hands out: a job taking over goes on from the positions' values.
    Physics::MovementValues getMovementValuesOfPositions() const override;

    ChangeVelocityAlgorithm* getVelocityAlgorithm() const noexcept { return velocity_; }
    PositioningAlgorithm* getPositioningAlgorithm() const noexcept { return positioning_; }
    HoldPositionAlgorithm* getHoldAlgorithm() const noexcept { return hold_; }

protected:
    explicit AlgorithmicHomingJobAbstract(AxisIf* axis);

    // Holds at the start values.
    void startHolding(const Physics::MovementValues& start);
    // From the axis's verified values (plus what the velocity algorithm still owes the
    // position) to the velocity, in position mode.
    void startNewVelocityMovement(double velocity, double acceleration, double deceleration, double jerk);
    // From the given values to the target (absolute or relative), prepared against the
    // axis's range.
    void startNewPositioningMovement(const Physics::MovementValues& start, bool relative, double target,
                                     const MotionAlgorithmMovementParameters& movement,
                                     MovementDirection::Type direction);
    // Runs the current algorithm for the cycle.
    void runCurrentAlgorithm(unsigned int timeStamp);
    // Makes the algorithm current; it must be one of the three.
    void makeCurrent(MotionAlgorithmIf* algorithm) noexcept { switchToAlgorithm(algorithm); }
    bool isCurrent(const MotionAlgorithmIf* algorithm) const noexcept { return getCurrent() == algorithm; }
    const MotionAlgorithmIf* getCurrent() const noexcept { return algorithm(); }
    void requireAlgorithms() const;

private:
    void destroyHomingAlgorithms() noexcept;

    ChangeVelocityAlgorithm* velocity_ = nullptr;
    PositioningAlgorithm* positioning_ = nullptr;
    HoldPositionAlgorithm* hold_ = nullptr;
    double cycleTime_ = MotionAlgorithmAbstract::DefaultCycleTime;
};

} // namespace RefValueChain
