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
#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "SercosSim/Fault.hpp"
#include "fakes/FakePlcCaller.hpp"
#include "system/ServiceChannelPlcCodes.hpp"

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

// What the second application goes through.
enum class SecondsEvent { coldReset, fullDownload, downloadIntoItStanding, stop, onlineChange };

} // namespace

void BusDriver::secondApplicationsEventWithRequestsPending()
{
    using namespace RequestOwners;
    using namespace ServiceChannelPlcCodes;
    using Phase = Sercos::Master::PhaseNumerical;
    using DeviceAPI::DeviceApiResult;
    const std::optional<std::size_t> picked = driveSlaveAtCp4();
    if (!picked) {
        return;
    }
    const std::size_t slave = *picked;
    const auto address = static_cast<std::uint16_t>(slave + 1);
    const std::string on = " on slave " + std::to_string(address);
    const auto event = static_cast<SecondsEvent>(below(5));
    const bool ends = event == SecondsEvent::coldReset || event == SecondsEvent::fullDownload ||
                      event == SecondsEvent::downloadIntoItStanding;
    const char* const what = event == SecondsEvent::coldReset                ? "cold reset"
                             : event == SecondsEvent::fullDownload           ? "full download"
                             : event == SecondsEvent::downloadIntoItStanding ? "download while it stands"
                             : event == SecondsEvent::stop                   ? "stop"
                                                                             : "online change";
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

    struct Placed {
        Owner owner;
        std::uint32_t id;
        std::uint16_t* words;
        bool throughDevice;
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
            auto* const words = new std::uint16_t[2]{0xDEAD, 0};
            const bool throughDevice = device != 0 && chance(40);
            std::int32_t result = -1;
            std::uint32_t id = 0;
            if (throughDevice) {
                tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct r{
                    device, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1, 0};
                deviceExternals.busdevicereadasyncdatanoblockwithbusspecificparamid(&r);
                result = r.result;
                id = r.requestId;
            } else {
                tagfc_executereadidndataasync_struct r{address, Sercos::IDN::VendorCode.getIdnNumber(), OperationData,
                                                       words, 2, -1, 0};
                externals.executereadidndataasync(&r);
                result = r.result;
                id = r.requestHandle;
            }
            if (result == DeviceApiResult::RequestPending) {
                placed.push_back({owner, id, words, throughDevice});
            } else {
                delete[] words;
                if (result != DeviceApiResult::ServiceChannelQueueFull) {
                    failure(std::string("a non-blocking read of the ") + nameOf(owner) + " application" + on +
                            " answered " + std::to_string(result));
                }
            }
        }
    }

    // The runtime's events reach the loaded components in their load order, naming the second
    // application.
    Cds::SercosHardMasterFunctionWrapper externals(*master_, noKnownTask);
    Cds::DeviceApiFunctionWrapper deviceExternals(system_->devices(), *master_, noKnownTask);
    Cds::ZavudeVivuruFunctionWrapper kernel(system_->kernel(), system_->devices(), *master_);
    switch (event) {
    case SecondsEvent::coldReset:
        if (kernelLoaded) {
            kernel.reactOnPlcResetCold(SecondApplication);
        }
        if (devicesLoaded) {
            deviceExternals.reactOnPlcResetCold(SecondApplication);
        }
        externals.reactOnPlcResetCold(SecondApplication);
        break;
    case SecondsEvent::fullDownload:
    case SecondsEvent::downloadIntoItStanding:
        // A full download stops the running program first: prepare-stop, then download-done.
        if (kernelLoaded && event == SecondsEvent::fullDownload) {
            kernel.reactOnPlcApplicationStop();
        }
        if (devicesLoaded) {
            deviceExternals.reactOnPlcDownload(false, SecondApplication);
        }
        externals.reactOnPlcDownload(false, SecondApplication);
        break;
    case SecondsEvent::stop:
        if (kernelLoaded) {
            kernel.reactOnPlcApplicationStop();
        }
        break;
    case SecondsEvent::onlineChange:
        // Its own event reaches none of them; a runtime that tells it as a download-done names
        // the application that runs on.
        if (chance(50)) {
            if (devicesLoaded) {
                deviceExternals.reactOnPlcDownload(true, SecondApplication);
            }
            externals.reactOnPlcDownload(true, SecondApplication);
        }
        break;
    }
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
        std::int32_t answer = DeviceApiResult::RequestPending;
        (void)inRingTime([&] {
            if (request.throughDevice) {
                tagfc_busdevicereadasyncbuscommunicationresult_struct r{device, request.id, -1};
                ownDevice.busdevicereadasyncbuscommunicationresult(&r);
                answer = r.result;
            } else {
                tagfc_readservicechannelresult_struct r{address, request.id, -1};
                own.readservicechannelresult(&r);
                answer = r.result;
            }
            return answer != DeviceApiResult::RequestPending;
        });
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
