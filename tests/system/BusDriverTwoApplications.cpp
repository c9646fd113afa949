// The bus driver's second PLC application: its program ends or goes on while the first
// application's non-blocking reads, its own and some of no known application are pending on
// a drive slave whose service channel is held busy. The runtime's events reach the components
// that follow them (the hard master's always, the kernel's and the device interface's as the
// runtime loaded them) naming the second application. The first application's reads are never
// the second program's to let go: each is served into its own buffer. The second one's, and
// those whose application is not known, are let go exactly where the second program ends,
// their buffers freed at once (AddressSanitizer watches), and served where it goes on.

#include "system/BusDriver.hpp"

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "SercosSim/Fault.hpp"
#include "fakes/FakePlcCaller.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace SystemTest {

namespace {

// Whose a read is: the first application's, the second one's, or no known application's.
enum class Owner { first, second, unknown };

const char* nameOf(Owner owner)
{
    switch (owner) {
    case Owner::first:
        return "first";
    case Owner::second:
        return "second";
    case Owner::unknown:
        return "unknown";
    }
    return "?";
}

} // namespace

void BusDriver::secondApplicationsEventWithRequestsPending()
{
    using namespace RequestOwners;
    using Phase = Sercos::Master::PhaseNumerical;
    using DeviceAPI::DeviceApiResult;
    const std::optional<std::size_t> picked = driveSlaveAtCp4();
    if (!picked) {
        return;
    }
    const std::size_t slave = *picked;
    const auto address = static_cast<std::uint16_t>(slave + 1);
    const std::string on = " on slave " + std::to_string(address);
    // What the second application goes through.
    const auto event = static_cast<ProgramEvent>(below(5));
    const bool ends = endsTheProgram(event);
    const char* const what = programEventName(event);
    const bool kernelLoaded = chance(50);
    const bool devicesLoaded = chance(50);
    remember(std::string("the second application's ") + what + " with requests pending" + on +
             (kernelLoaded ? ", the kernel's" : "") + (devicesLoaded ? ", the device interface's" : "") +
             " and the hard master's components loaded");
    SercosSim::Ring& ring = system_->ring();
    const std::uint32_t device = boundDeviceAt(address);
    const Fakes::FakePlcCaller firstsTask(FirstApplication);
    const Fakes::FakePlcCaller secondsTask(SecondApplication);
    const Fakes::FakePlcCaller noKnownTask;
    const auto callerOf = [&](Owner owner) -> const Cds::PlcCallerIf& {
        return owner == Owner::first ? firstsTask : owner == Owner::second ? secondsTask : noKnownTask;
    };

    struct Placed : ProgramsRead {
        Owner owner;
    };
    std::vector<Placed> placed;
    holdServiceChannelBusy(slave, 0);
    // Up to the PLC's share of the slave's places (the first application's earlier requests
    // may hold some): a refused read is dropped.
    const std::uint32_t wanted[] = {1 + below(7), 1 + below(6), below(3)};
    for (const Owner owner : {Owner::first, Owner::second, Owner::unknown}) {
        Cds::SercosHardMasterFunctionWrapper externals(*master_, callerOf(owner));
        Cds::DeviceApiFunctionWrapper deviceExternals(system_->devices(), *master_, callerOf(owner));
        for (std::uint32_t i = 0; i < wanted[static_cast<int>(owner)]; ++i) {
            const ProgramsRead read = placeAProgramsRead(Routes{externals, deviceExternals, address, device});
            if (read.result == DeviceApiResult::RequestPending) {
                placed.push_back({read, owner});
            } else if (read.result != DeviceApiResult::ServiceChannelQueueFull) {
                failure(std::string("a non-blocking read of the ") + nameOf(owner) + " application" + on +
                        " answered " + std::to_string(read.result));
            }
        }
    }

    // The runtime's events name the second application.
    Cds::SercosHardMasterFunctionWrapper externals(*master_, noKnownTask);
    Cds::DeviceApiFunctionWrapper deviceExternals(system_->devices(), *master_, noKnownTask);
    tellTheLoadedComponents(event, SecondApplication, kernelLoaded, devicesLoaded, externals, deviceExternals);
    // Let go where the second program ended: its own, and those whose application is not known.
    const auto letGo = [&](const Placed& request) { return ends && request.owner != Owner::first; };
    std::vector<std::uint32_t> goneIds;
    std::vector<Placed> kept;
    for (const Placed& request : placed) {
        if (letGo(request)) {
            // The ended program's memory is gone with it (AddressSanitizer watches).
            goneIds.push_back(request.id);
            delete[] request.words;
        } else {
            kept.push_back(request);
        }
    }
    ring.clearFaults(slave, SercosSim::FaultKind::serviceChannelBusy);
    if (phase() != Phase::Cp4 || !busSteady()) {
        remember("  the bus left CP4");
        for (const Placed& request : kept) {
            // Whatever they answer now, their programs give up on them.
            Cds::SercosHardMasterFunctionWrapper own(*master_, callerOf(request.owner));
            tagfc_abortservicechannelcommand_struct r{address, request.id, -1};
            own.abortservicechannelcommand(&r);
            delete[] request.words;
        }
        return;
    }

    // Each kept read fetched by its application, served into its own buffer.
    const std::int64_t vendor = ringParameterValue(ring, slave, Sercos::IDN::VendorCode);
    std::string shown;
    for (const Placed& request : kept) {
        Cds::SercosHardMasterFunctionWrapper own(*master_, callerOf(request.owner));
        Cds::DeviceApiFunctionWrapper ownDevice(system_->devices(), *master_, callerOf(request.owner));
        const std::int32_t answer =
            awaitRead(Routes{own, ownDevice, address, device}, request.throughDevice, request.id);
        shown += std::string(" ") + nameOf(request.owner) + " " + std::to_string(request.id) + ": " +
                 std::to_string(answer);
        if ((answer != 0 || request.words[0] != static_cast<std::uint16_t>(vendor)) && phase() == Phase::Cp4) {
            failure(std::string("the ") + nameOf(request.owner) + " application's read " + std::to_string(request.id) +
                    (request.throughDevice ? " through the device" : "") + on + ", kept through the second one's " +
                    what + ", answered " + std::to_string(answer) + " with " + std::to_string(request.words[0]));
        }
        delete[] request.words;
    }
    remember("  " + std::to_string(kept.size()) + " reads kept:" + shown);
    if (!goneIds.empty()) {
        const auto [gone, goneShown] = awaitAllGone(*system_, externals, address, goneIds);
        remember("  " + std::to_string(goneIds.size()) + " let go at the " + what + "; then" + goneShown);
        if (!gone && phase() == Phase::Cp4) {
            failure("the reads the second program left pending" + on + " at its " + what + " are still kept:" +
                    goneShown);
        }
    }
}

} // namespace SystemTest
