/*
 * Decides when a wait of the PLC program has run out. stepStarts() takes the bus's count as the
 * step's base, and over() compares the cycles run since then with the limit, converted to bus
 * cycles at the cycle time read in that same call. Without a base or a current count it falls back
 * to the task cycles its caller counted.
 */
#include "PlcBusCycles.hpp"

#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"

#include <type_traits>

namespace Host {

namespace {

// The cycle time a master that does not answer is taken to run, in microseconds.
constexpr std::uint32_t DefaultCycleUs = 1000;

} // namespace

PlcBusCycles::PlcBusCycles(const Runtime::FunctionTable& functions, std::vector<std::string>& missing,
                           std::uint32_t taskPeriodMs)
    : taskPeriodMs_(taskPeriodMs)
{
    // The pointer type comes from the member being filled, and the cast checks nothing: name, hash
    // and record must belong together. A name not found leaves its pointer null, which count() and
    // over() test before calling.
    const auto resolve = [&](auto& function, const char* name, std::uint32_t hash) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(functions.find(name, hash));
        if (function == nullptr) {
            missing.emplace_back(name);
        }
    };
    resolve(cycleCount_, "fc_sercosgetcyclecount", 0x9b6f3762);
    resolve(cycleTime_, "fc_sercosgetcfgcycletime", 0xb6a170b7);
}

// The reads are the waits' own, not the step's: they leave the external the step called last
// as it is (see ExternalCallNote).
std::optional<std::uint32_t> PlcBusCycles::count() const
{
    if (cycleCount_ == nullptr) {
        return std::nullopt;
    }
    // Preset to -1, so a call that leaves the record untouched reads as failed.
    tagfc_sercosgetcyclecount_struct r{-1, 0};
    cycleCount_(&r);
    return r.result == 0 ? std::optional<std::uint32_t>(r.cycleCount) : std::nullopt;
}

void PlcBusCycles::stepStarts()
{
    const std::optional<std::uint32_t> now = count();
    step_.reset();
    if (now) {
        step_.emplace(*now);
    }
}

bool PlcBusCycles::over(std::uint32_t limit, std::uint32_t taskCycles, std::string& why)
{
    const std::optional<std::uint32_t> now = count();
    if (!step_ || !now) {
        why = " within " + std::to_string(limit) + " task cycles";
        return taskCycles >= limit;
    }
    std::uint32_t cycleUs = DefaultCycleUs;
    if (cycleTime_ != nullptr) {
        tagfc_sercosgetcfgcycletime_struct r{0};
        cycleTime_(&r);
        cycleUs = r.cycleTimeUs != 0 ? r.cycleTimeUs : DefaultCycleUs;
    }
    // A limit of 500 at 4 ms is 2.0 s, which at 1000 us makes 2000 bus cycles.
    const std::uint64_t cycles = busCyclesIn(limit * taskPeriodMs_ / 1000.0, cycleUs / 1e6);
    if (step_->ran(*now) >= cycles) {
        why = " within " + std::to_string(cycles) + " bus cycles (" + std::to_string(cycleUs) + " us each)";
        return true;
    }
    // A bus that stands still would never reach the count, so the stall time ends the wait
    // instead.
    if (step_->stalled()) {
        why = ": the bus ran no cycle in " + std::to_string(BusCycleCount::StallTime.count()) + " s";
        return true;
    }
    return false;
}

} // namespace Host
