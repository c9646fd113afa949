// cam_segmented_evaluation: one evaluation of a segmented cam as the cam-in algorithm asks it
// every motion cycle (segment search, position, slope and curvature), over a table of 33
// points of all four laws, the master stepping through it. The argument chooses the laws'
// inflexion point shift: 0 centred (0.5), 1 at the last double below 1 with a small curved
// portion, where the right curved part is a sliver at each segment's end.

#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/MotionStartModes.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmSegmented.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

using namespace RefValueChain;

void cam_segmented_evaluation(benchmark::State& state)
{
    const bool sliver = state.range(0) != 0;
    std::array<CamPoint, 33> points{};
    const std::uint32_t laws[] = {CamPoint::LawStraight, CamPoint::LawGeneralPoly5, CamPoint::LawSimpleSine,
                                  CamPoint::LawPoly5};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = 360.0 * static_cast<double>(i) / 32.0;
        const double y = i % 2 == 0 ? 0.0 : 20.0 + static_cast<double>(i % 5);
        points[i] = CamPoint(x, y, 0.0, 0.0, laws[i % 4], sliver ? 1.0 - 0x1.0p-53 : 0.5, sliver ? 1e-6 : 0.7);
    }
    BasicCamParameters basic;
    basic.numberOfCamPoints = 33;
    const MotionStartModes startModes;
    const MotionAlgorithmMovementParameters movement;
    const CamInParametersSegmented record(basic, points.data(), startModes, movement);
    CamTypeAlgorithmSegmented cam;
    cam.setParameters(&record);
    Physics::MovementValues master(0.0, 360.0, 0.0, 0.0, 0);
    for (auto _ : state) {
        master.position += 0.3607;
        if (master.position >= 360.0) {
            master.position -= 360.0;
        }
        Physics::MovementValues slave = cam.calculateSlaveValuesForMasterValues(master);
        benchmark::DoNotOptimize(slave);
    }
}

BENCHMARK(cam_segmented_evaluation)->Arg(0)->Arg(1)->ArgName("sliver");

} // namespace
