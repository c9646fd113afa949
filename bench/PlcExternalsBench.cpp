// plc_external_axisgetposition: one PLC call of fc_axisgetposition as an IEC task makes it,
// through the function the runtime's table resolved by name and signature hash: the stub,
// the wrapper's record check, the kernel's PLC lock, the handle lookup and the read. The
// module is the whole assembly (its motion task cycling beside the calls), loaded by the
// runtime stand-in. Goal: under 1 us.
//
// plc_event_post_one_callback: one post of a runtime event with one PLC callback registered,
// as a PLC event listener posts every motion cycle stage. Goal: under 1 us.

#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "Runtime/EventManager.hpp"
#include "Runtime/PlcRuntime.hpp"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

void BM_PlcExternalAxisGetPosition(benchmark::State& state)
{
    std::unique_ptr<FacadeController> module;
    std::unique_ptr<Runtime::PlcRuntime> runtime;
    {
        // The components' start-up banners are not the benchmark's output.
        std::ostringstream quiet;
        std::streambuf* const out = std::cout.rdbuf(quiet.rdbuf());
        module = std::make_unique<FacadeController>(FacadeController::defaultBuilders());
        Cds::Components::useModuleGraph(module.get());
        runtime = std::make_unique<Runtime::PlcRuntime>();
        static const Runtime::ComponentEntry components[] = {{"ZavudeVivuru", ZavudeVivuru__Entry}};
        const RTS_RESULT loaded = runtime->load(components);
        std::cout.rdbuf(out);
        if (loaded != 0) {
            state.SkipWithError("the motion kernel component did not load");
            return;
        }
    }
    const auto create =
        reinterpret_cast<void (*)(tagfc_axiscreate_struct*)>(runtime->functions().find("fc_axiscreate", 0x80cd248b));
    const auto read = reinterpret_cast<void (*)(tagfc_axisgetposition_struct*)>(
        runtime->functions().find("fc_axisgetposition", 0x4ff49d07));
    std::uint32_t handle = 0;
    tagfc_axiscreate_struct axis{1, &handle, -1};
    create(&axis);
    if (axis.result != 0) {
        state.SkipWithError("no axis");
        return;
    }
    tagfc_axisgetposition_struct record{handle, -1, 0.0};
    for (auto _ : state) {
        read(&record);
        benchmark::DoNotOptimize(record);
    }
    // Below CP2 the value is read all the same; the result says it is not valid yet.
    if (record.result != 0 && record.result != 22) {
        state.SkipWithError("the read failed");
    }
    runtime->unload();
    Cds::Components::useModuleGraph(nullptr);
    runtime.reset();
    module.reset();
}
BENCHMARK(BM_PlcExternalAxisGetPosition)->Name("plc_external_axisgetposition");

void countPost(EventParam* parameter)
{
    ++*static_cast<std::uint64_t*>(parameter->pUserParameter);
}

void BM_PlcEventPostOneCallback(benchmark::State& state)
{
    Runtime::EventManager events;
    RTS_RESULT result = 1;
    RTS_HANDLE const event = events.IEventCreate(0x00010001, 0x2005, &result);
    std::uint64_t calls = 0;
    if (result != 0 || events.IEventRegisterCallbackFunction(event, countPost, &calls) != 0) {
        state.SkipWithError("no event");
        return;
    }
    EventParam parameter{0x00010001, 0x2005, 3, 1, nullptr, nullptr};
    for (auto _ : state) {
        benchmark::DoNotOptimize(events.IEventPost(event, &parameter));
    }
    state.counters["callbacks"] = static_cast<double>(calls);
}
BENCHMARK(BM_PlcEventPostOneCallback)->Name("plc_event_post_one_callback");

} // namespace
