// Planning a positioning runs in the motion cycle, where nothing may touch the heap.

#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "RefValueChain/Trajectory/PositioningWithFiniteJerk.hpp"
#include "RefValueChain/Trajectory/PositioningWithInfiniteJerk.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

using ArmedCount = TestSupport::AllocationCounter;

// Plans each move once with limited jerk and once without, and sums the heap allocations of both
// runs. Building and destroying the planning objects counts too, because they live and die while
// the counter is armed.
TEST(PositioningPlanning, AllocatesNothing)
{
    // Several rows leave the limits used below on purpose: a start velocity of 3 exceeds the
    // maximum of 2, and a start acceleration of 900 exceeds 400. This sends the planning through
    // its less common branches as well.
    struct Move {
        double V0, a0, distance, vEnd, aEnd;
    };
    // Rest to rest, cruising, reversing at both ends with a forced start, arriving moving.
    const Move moves[] = {
        {0, 0, 10, 0, 0}, {0, 0, 0.01, 0, 0}, {3, 0, -4, 1, 0}, {0.5, 900, 0.001, 1.5, 0}, {-1, 2, 5, 0.5, 1},
    };
    std::size_t counted = 0;
    for (const Move& m : moves) {
        const PositioningParameters finite = TrajectoryTest::makeParameters(m.distance, m.vEnd, m.aEnd, 2, 400, 300, 4000);
        // A jerk of 0 stands for unlimited jerk, and the end acceleration is then 0 whatever the
        // row says.
        const PositioningParameters infinite = TrajectoryTest::makeParameters(m.distance, m.vEnd, 0, 2, 400, 300, 0);
        const Physics::MovementValues start(0.0, m.V0, m.a0);
        // Armed only after the parameters and start values exist, so preparing them is not
        // counted.
        ArmedCount armed;
        {
            ComposingPathCalculatorFiniteJerkPLCO composer, decomposer;
            ResidualPathCalculationFiniteJerkPLCO residual(composer, decomposer);
            PositioningOptimizationHybrid optimizer(residual);
            PositioningWithFiniteJerk positioning(optimizer);
            positioning.initialise(start, finite, 1e-10);
            positioning.calculateRequiredMotion();
            double p = 0, v = 0, a = 0;
            // Reading a state from the finished plan is counted as well.
            const_cast<TrajectoryGeneralDescriptionIf&>(optimizer.getTrajectory()).getMovementState(0.01, p, v, a);
        }
        {
            ComposingPathCalculatorInfiniteJerkPLCO composer, decomposer;
            ResidualPathCalculationInfiniteJerkPLCO residual(composer, decomposer);
            PositioningOptimizationHybrid optimizer(residual);
            PositioningWithInfiniteJerk positioning(optimizer);
            positioning.initialise(start, infinite, 1e-10);
            positioning.calculateRequiredMotion();
        }
        // Read after both blocks have closed, so their destructors are included.
        counted += armed.count();
    }
    EXPECT_EQ(counted, 0u);
}

} // namespace
