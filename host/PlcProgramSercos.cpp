#include "PlcProgramSercos.hpp"
#include "BusWaitTimeout.hpp"
#include "ExternalCallNote.hpp"

#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "Runtime/CmpEventMgr.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Runtime/EventManager.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <memory>

namespace Host {

namespace {

// The runtime event of the bus's phase-up steps and its provider, as the IEC library names
// them.
constexpr std::uint32_t PhaseUpEvent = 0x10002;
constexpr std::uint32_t PhaseUpProvider = 0x2005;
// Parameter ids: 1 in NRT, 2 to 10 on the way up to CP4.
constexpr std::uint16_t InNrt = 1;
constexpr std::uint16_t FirstUp = 2;
constexpr std::uint16_t LastUp = 10;
// More ids than a few phase changes announce are not kept.
constexpr std::size_t KeptIds = 256;

// The master's words in the controller's log when it gives a slave a new Sercos address and
// begins the bus's way up again for it.
constexpr std::string_view AddressChangedText = "Changed Sercos Address of Slave";
constexpr std::string_view RestartedForNewAddressesText =
    "New sercos phase up triggered due to sercos address reassignment";

constexpr std::int32_t Nrt = -1;
constexpr std::int32_t Cp0 = 0;
constexpr std::int32_t Cp4 = 4;
// The bus master's error phase as the PLC reads the bus state: the bus will not come up from
// there by itself.
constexpr std::int32_t ErrorState = 11;
// Task cycles a wait that found the bus in its error phase waits for the master's text of the
// error in the controller's log.
constexpr std::uint32_t ErrorTextCycles = 50;
// The cycle time a master that does not answer is taken to run, in microseconds.
constexpr std::uint32_t DefaultCycleUs = 1000;

template <typename Record>
struct External {
    const char* name;
    std::uint32_t hash;
    void (*function)(Record*) = nullptr;

    void operator()(Record& record) const
    {
        lastExternalCalled = name;
        function(&record);
    }
};

std::string idsText(const std::vector<std::uint16_t>& ids)
{
    std::string text = "ids";
    for (const std::uint16_t id : ids) {
        text += " " + std::to_string(id);
    }
    return text;
}

} // namespace

struct PlcProgramSercos::Externals {
    External<tagfc_sercosstateget_struct> stateget{"fc_sercosstateget", 0x1C6A7E8F};
    External<tagfc_sercosphaseset_struct> phaseset{"fc_sercosphaseset", 0x49603029};
    External<tagfc_sercosgetslavecount_struct> slavecount{"fc_sercosgetslavecount", 0x92D01B34};
    External<tagfc_sercosgetcfgcycletime_struct> cycletime{"fc_sercosgetcfgcycletime", 0xB6A170B7};
};

PlcProgramSercos::PlcProgramSercos(const Runtime::FunctionTable& functions, std::vector<std::string>& missing,
                                   std::uint32_t expectedSlaves)
    : externals_(std::make_unique<Externals>()), expectedSlaves_(expectedSlaves),
      phaseUpEvent_(Runtime::invalidHandle())
{
    const auto resolve = [&](auto& external) {
        using Function = decltype(external.function);
        external.function = reinterpret_cast<Function>(functions.find(external.name, external.hash));
        if (external.function == nullptr) {
            missing.emplace_back(external.name);
        }
    };
    resolve(externals_->stateget);
    resolve(externals_->phaseset);
    resolve(externals_->slavecount);
    resolve(externals_->cycletime);
    ids_.reserve(KeptIds);
}

PlcProgramSercos::~PlcProgramSercos() { unsubscribe(); }

void PlcProgramSercos::onPhaseUp(EventParam* event)
{
    if (event == nullptr || event->pUserParameter == nullptr || event->EventId != PhaseUpEvent) {
        return;
    }
    auto& self = *static_cast<PlcProgramSercos*>(event->pUserParameter);
    std::lock_guard lock(self.idsMutex_);
    if (self.ids_.size() < KeptIds) {
        self.ids_.push_back(event->usParamId);
    }
}

void PlcProgramSercos::unsubscribe()
{
    Runtime::PlcRuntime* const runtime = Runtime::PlcRuntime::active();
    if (runtime != nullptr && Runtime::isValidHandle(phaseUpEvent_)) {
        runtime->events().IEventUnregisterCallbackFunction(phaseUpEvent_, &onPhaseUp);
        runtime->events().IEventClose(phaseUpEvent_);
    }
    phaseUpEvent_ = Runtime::invalidHandle();
}

std::vector<std::uint16_t> PlcProgramSercos::phaseUpIds() const
{
    std::lock_guard lock(idsMutex_);
    return ids_;
}

std::uint32_t PlcProgramSercos::phaseLimit(std::string& ring, std::int32_t state)
{
    // The slaves the master found (none yet in NRT before its first scan: the limit grows
    // once it has counted the ring) and the cycle it runs from CP3 on.
    tagfc_sercosgetslavecount_struct slaves{-1, 0};
    externals_->slavecount(slaves);
    const std::uint32_t count = slaves.result == 0 ? slaves.slaveCount : 0;
    tagfc_sercosgetcfgcycletime_struct cycle{0};
    externals_->cycletime(cycle);
    const std::uint32_t cycleUs = cycle.cycleTimeUs != 0 ? cycle.cycleTimeUs : DefaultCycleUs;
    const bool counted = count != 0 || (state >= Cp0 && state <= Cp4);
    ring = counted ? std::to_string(count) + (count == 1 ? " slave" : " slaves") + " at " + std::to_string(cycleUs) +
                         " us"
                   : std::string();
    const std::chrono::milliseconds timeout = busWaitTimeout(count, cycleUs * 1000u);
    return static_cast<std::uint32_t>(timeout.count() / TaskPeriodMs);
}

std::string PlcProgramSercos::masterErrorText(bool& duringWait) const
{
    duringWait = false;
    Runtime::PlcRuntime* const runtime = Runtime::PlcRuntime::active();
    if (runtime == nullptr) {
        return "no runtime log";
    }
    // The newest error the controller's log holds, from this wait if it wrote any.
    const std::vector<Runtime::CmpLog::Entry> entries = runtime->log().entries();
    const std::size_t mark = std::min(logMark_, entries.size());
    for (std::size_t i = entries.size(); i > 0; --i) {
        const Runtime::CmpLog::Entry& entry = entries[i - 1];
        if ((entry.logClass & (Runtime::LogClass::Error | Runtime::LogClass::Exception)) != 0) {
            duringWait = i > mark;
            return entry.text;
        }
    }
    return "no error in the controller's log";
}

PlcProgramSercos::Status PlcProgramSercos::pollPhase(Context& context, std::int32_t wanted)
{
    if (context.cycles == 0) {
        Runtime::PlcRuntime* const runtime = Runtime::PlcRuntime::active();
        logMark_ = runtime != nullptr ? runtime->log().size() : 0;
        inError_ = false;
    }
    tagfc_sercosstateget_struct r{-1, -99};
    externals_->stateget(r);
    context.result = r.result;
    context.values = "state " + std::to_string(r.state);
    if (r.result != 0) {
        return Status::Failed;
    }
    // The longest limit of this wait holds: a ring whose slaves the master forgets on its
    // way down to NRT has not become shorter.
    std::string ring;
    const std::uint32_t computed = phaseLimit(ring, r.state);
    if (context.cycles == 0 || computed > limit_) {
        limit_ = computed;
        limitRing_ = ring;
    }
    const std::uint32_t limit = limit_;
    ring = limitRing_;
    if (r.state == wanted) {
        // A limit made before the master counted the ring says little of it.
        if (!ring.empty()) {
            context.values += " (limit " + std::to_string(limit) + " cycles for " + ring + ")";
        }
        return Status::Passed;
    }
    // Asked for NRT, the bus leaves an error phase it was in; one it goes into while the
    // program waits is the end of the wait.
    if (context.cycles == 0) {
        leavingError_ = wanted == Nrt && r.state == ErrorState;
    }
    leavingError_ = leavingError_ && r.state == ErrorState;
    if (r.state == ErrorState && !leavingError_) {
        // The master enters its error phase a moment before it writes why into the log: the
        // wait gives it a few task cycles to.
        if (!inError_) {
            inError_ = true;
            errorSeenAt_ = context.cycles;
        }
        bool logged = false;
        const std::string why = masterErrorText(logged);
        if (!logged && context.cycles - errorSeenAt_ < ErrorTextCycles) {
            return Status::Pending;
        }
        context.values = "the bus is in the error phase (state " + std::to_string(r.state) + "): " + why;
        return Status::Failed;
    }
    if (context.cycles >= limit) {
        context.values = "not " + std::to_string(wanted) + " within " + std::to_string(limit) + " cycles (" +
                         (ring.empty() ? std::string("the master had not counted the ring") : ring) + "); " +
                         context.values;
        return Status::Failed;
    }
    return Status::Pending;
}

std::string PlcProgramSercos::restartReason() const
{
    Runtime::PlcRuntime* const runtime = Runtime::PlcRuntime::active();
    if (runtime == nullptr) {
        return {};
    }
    // The master says so in the controller's log: each slave it gave a new address, then the
    // new phase-up.
    const std::vector<Runtime::CmpLog::Entry> entries = runtime->log().entries();
    std::size_t renumbered = 0;
    bool restarted = false;
    for (std::size_t i = std::min(logMark_, entries.size()); i < entries.size(); ++i) {
        renumbered += entries[i].text.rfind(AddressChangedText, 0) == 0 ? 1 : 0;
        restarted = restarted || entries[i].text == RestartedForNewAddressesText;
    }
    if (!restarted) {
        return {};
    }
    return "the master gave " + std::to_string(renumbered) + (renumbered == 1 ? " slave" : " slaves") +
           " a new Sercos address, as slaves on the ring shared one";
}

PlcProgramSercos::Status PlcProgramSercos::checkPhaseUpSteps(Context& context)
{
    const std::vector<std::uint16_t> ids = phaseUpIds();
    // The bus's last way up began with its last arrival in CP0: a way up the master began
    // again from there (after it gave slaves new addresses) counts, not the one it broke off.
    const auto lastStart = std::find(ids.rbegin(), ids.rend(), FirstUp);
    const auto from = lastStart == ids.rend() ? ids.begin() : std::prev(lastStart.base());
    const std::vector<std::uint16_t> broken(ids.begin(), from);
    const std::vector<std::uint16_t> last(from, ids.end());
    std::vector<std::uint16_t> up;
    std::copy_if(last.begin(), last.end(), std::back_inserter(up),
                 [](std::uint16_t id) { return id >= FirstUp && id <= LastUp; });
    std::vector<std::uint16_t> wanted;
    for (std::uint16_t id = FirstUp; id <= LastUp; ++id) {
        wanted.push_back(id);
    }
    const bool brokenOff = std::any_of(broken.begin(), broken.end(),
                                       [](std::uint16_t id) { return id >= FirstUp && id <= LastUp; });
    context.values = idsText(last);
    if (brokenOff) {
        const std::string why = restartReason();
        context.values += " on its last way up, begun again at CP0 after " + idsText(broken) +
                          (why.empty() ? std::string() : ": " + why);
    }
    return up == wanted ? Status::Passed : Status::Failed;
}

PlcProgramSercos::Status PlcProgramSercos::askPhase(Context& context, std::int32_t phase)
{
    tagfc_sercosphaseset_struct r{phase, -1};
    externals_->phaseset(r);
    context.result = r.result;
    return r.result == 0 ? Status::Passed : Status::Failed;
}

std::vector<PlcProgramSercos::Step> PlcProgramSercos::startSteps()
{
    return {
        {"subscribe to the bus's phase-up event", false,
         [this](Context& context) {
             Runtime::PlcRuntime* const runtime = Runtime::PlcRuntime::active();
             if (runtime == nullptr) {
                 context.values = "no runtime";
                 return Status::Failed;
             }
             RTS_RESULT result = 1;
             phaseUpEvent_ = runtime->events().IEventOpen(PhaseUpEvent, PhaseUpProvider, &result);
             if (result == 0) {
                 result = runtime->events().IEventRegisterCallbackFunction(phaseUpEvent_, &onPhaseUp, this);
             }
             context.result = result;
             return result == 0 ? Status::Passed : Status::Failed;
         }},
        {"poll the bus state NRT", false, [this](Context& context) { return pollPhase(context, Nrt); }},
    };
}

std::vector<PlcProgramSercos::Step> PlcProgramSercos::phaseUpSteps()
{
    return {
        {"ask the bus for CP4", false, [this](Context& context) { return askPhase(context, Cp4); }},
        {"poll the bus state CP4", false, [this](Context& context) { return pollPhase(context, Cp4); }},
        {"the bus announced steps 2 to 10 on its way up", false,
         [this](Context& context) { return checkPhaseUpSteps(context); }},
        {"the bus has " + std::to_string(expectedSlaves_) + (expectedSlaves_ == 1 ? " slave" : " slaves"), false,
         [this](Context& context) {
             tagfc_sercosgetslavecount_struct r{-1, 0};
             externals_->slavecount(r);
             context.result = r.result;
             context.values = "slaves " + std::to_string(r.slaveCount);
             return r.result == 0 && r.slaveCount == expectedSlaves_ ? Status::Passed : Status::Failed;
         }},
    };
}

std::vector<PlcProgramSercos::Step> PlcProgramSercos::endSteps()
{
    return {
        {"ask the bus for NRT", true, [this](Context& context) { return askPhase(context, Nrt); }},
        {"poll the bus state NRT", true, [this](Context& context) { return pollPhase(context, Nrt); }},
        {"the bus announced NRT", true,
         [this](Context& context) {
             if (!Runtime::isValidHandle(phaseUpEvent_)) {
                 return Status::Skipped;
             }
             const std::vector<std::uint16_t> ids = phaseUpIds();
             context.values = idsText(ids);
             const bool announced = !ids.empty() && ids.back() == InNrt;
             unsubscribe();
             return announced ? Status::Passed : Status::Failed;
         }},
    };
}

} // namespace Host
