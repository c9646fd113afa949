// The bus driver's calls of the Sercos hard-master component's own externals: each through
// the stub of its row, as the component's external hands it the PLC's record, with records
// as a PLC program under stress fills them (random words, hostile addresses, IDNs, lengths
// and buffers, now and then none at all).

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/DriveApiFunctionWrapper.hpp"
#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "system/BusDriver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <tuple>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

struct HardMasterExternals {
    HardMasterExternals(DeviceAPI::DeviceFacadeIf& devices, Sercos::Master::SercosMasterFacadeIf& master)
        : deviceWrapper(devices, master), driveWrapper(devices, master), sercosWrapper(master)
    {
    }

    Cds::DeviceApiFunctionWrapper deviceWrapper;
    Cds::DriveApiFunctionWrapper driveWrapper;
    Cds::SercosHardMasterFunctionWrapper sercosWrapper;
    Cds::SercosHardMasterExternals::Wrappers wrappers{{deviceWrapper, driveWrapper}, sercosWrapper};
    // The PLC's 167 KB configuration block and its recognized-device array.
    std::unique_ptr<SercosConfigurationBlock> block = std::make_unique<SercosConfigurationBlock>();
    std::array<std::uint16_t, 256> recognized{};
};

// The rows of the component's own externals (of its device and drive rows, the device
// externals' step calls those of a device's cyclic data, BusDriverExternals.cpp).
const std::vector<std::size_t>& ownRows()
{
    static const std::vector<std::size_t> rows = [] {
        std::vector<std::size_t> out;
        const auto& device = Cds::DeviceExternals::SercosHardMasterDeviceRows;
        for (std::size_t i = 0; i < Cds::SercosHardMasterExternals::Rows.size(); ++i) {
            const std::string_view name = Cds::SercosHardMasterExternals::Rows[i].name;
            if (std::none_of(device.begin(), device.end(), [&](const auto& row) { return name == row.name; })) {
                out.push_back(i);
            }
        }
        return out;
    }();
    return rows;
}

// Rows that reach a slave's service channel; the sync ones wait for its answer.
constexpr std::string_view ServiceChannelRows[] = {
    "fc_readidndata",           "fc_readidnoperationdata",          "fc_writeidnoperationdata",
    "fc_executereadidndataasync", "fc_executewriteidnoperationdataasync", "fc_readservicechannelresult",
    "fc_abortservicechannelcommand", "fc_executeprocedurecommand",   "fc_executeprocedurecommandasync",
    "fc_readprocedurecommandasyncstatus", "fc_identifydevice"};
constexpr std::string_view WaitingRows[] = {"fc_readidndata", "fc_readidnoperationdata", "fc_writeidnoperationdata",
                                            "fc_executeprocedurecommand"};

template <std::size_t N>
bool among(const std::string_view (&names)[N], std::string_view name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace ZV_TEST_FILE_NAMESPACE

namespace SystemTest {

void BusDriver::callHardMasterExternal()
{
    using namespace ZV_TEST_FILE_NAMESPACE;
    using Phase = Sercos::Master::PhaseNumerical;
    if (!hardMasterExternals_) {
        hardMasterExternals_ = std::make_shared<HardMasterExternals>(system_->devices(), *master_);
    }
    auto& externals = *static_cast<HardMasterExternals*>(hardMasterExternals_.get());
    const auto& rows = ownRows();
    const auto& row = Cds::SercosHardMasterExternals::Rows[rows[below(static_cast<std::uint32_t>(rows.size()))]];
    const std::string_view name = row.name;

    // A slave is looked up while the bus stands in a phase (see the README); a request that
    // waits for the slave's answer is made in CP4 only.
    if (among(ServiceChannelRows, name) &&
        (phase() != master_->getDesiredPhase() || (among(WaitingRows, name) && phase() != Phase::Cp4))) {
        return;
    }

    // Random words, or all zeros, or all ones.
    alignas(std::max_align_t) std::array<std::uint8_t, 512> bytes{};
    const std::uint32_t fill = below(10);
    for (std::uint8_t& byte : bytes) {
        byte = fill == 0 ? 0 : fill == 1 ? 0xFF : static_cast<std::uint8_t>(random_());
    }
    void* record = chance(4) ? nullptr : bytes.data();
    std::string shown = std::string(name) + (record == nullptr ? " (no record)" : "");

    const auto data = [&]() -> std::uint16_t* { return chance(10) ? nullptr : buffer(); };
    const auto length = [&]() -> std::uint16_t {
        return chance(20) ? 0 : static_cast<std::uint16_t>(chance(70) ? 2 + 2 * below(2) : below(64));
    };
    static const Sercos::IDN idns[] = {Sercos::IDN::VendorCode, Sercos::IDN::DriveStatus, Sercos::IDN::ActPos,
                                       Sercos::IDN::DiagnosticMessage, Sercos::IDN::compose('P', 0, 3500, 0, 0)};
    static const Sercos::IDN commands[] = {Sercos::IDN::BackupWorkingMemoryProcedureCommand,
                                           Sercos::IDN::ResetClass1Diagnostic, Sercos::IDN::VendorCode};
    const auto idn = [&]() -> std::uint32_t {
        return chance(90) ? idns[below(std::size(idns))].getIdnNumber() : static_cast<std::uint32_t>(random_());
    };
    const auto command = [&]() -> std::uint32_t {
        return chance(90) ? commands[below(std::size(commands))].getIdnNumber() : static_cast<std::uint32_t>(random_());
    };
    const auto address = [&] { return static_cast<std::uint16_t>(pickTopologicalAddress()); };
    const auto requestHandle = [&]() -> std::uint32_t {
        if (!pendingRequests_.empty() && chance(60)) {
            const std::uint32_t id = pendingRequests_.front().second;
            pendingRequests_.erase(pendingRequests_.begin());
            return id;
        }
        return random_();
    };

    if (record != nullptr) {
        if (name == "fc_sercosphaseset") {
            auto& r = *static_cast<tagfc_sercosphaseset_struct*>(record);
            r.phase = chance(85) ? static_cast<std::int32_t>(below(6)) - 1 : static_cast<std::int32_t>(random_());
            shown += " " + std::to_string(r.phase);
            atCp4WithExpectation_ = false;
        } else if (name == "fc_sercosseterror") {
            atCp4WithExpectation_ = false;
        } else if (name == "fc_sercossetcfgcycletime") {
            // Kept at the driver's short cycles, or refused.
            static const std::uint32_t cycles[] = {250, 500, 0};
            auto& r = *static_cast<tagfc_sercossetcfgcycletime_struct*>(record);
            r.cycleTimeUs = cycles[below(std::size(cycles))];
            shown += " " + std::to_string(r.cycleTimeUs);
        } else if (name == "fc_sercossetmaxallowedreadaterrors") {
            // Below the lengths of the ring faults' lost telegrams, which must still end in the
            // error phase.
            auto& r = *static_cast<tagfc_sercossetmaxallowedreadaterrors_struct*>(record);
            r.noLinkAttached = static_cast<std::uint16_t>(below(3));
            r.lineBreak = static_cast<std::uint16_t>(below(3));
            r.doubleAtFail = static_cast<std::uint16_t>(below(25));
        } else if (name == "fc_readidndata") {
            auto& r = *static_cast<tagfc_readidndata_struct*>(record);
            r = {address(), idn(), static_cast<std::uint8_t>(chance(80) ? 7 : below(12)), data(), length(), -1};
        } else if (name == "fc_readidnoperationdata") {
            auto& r = *static_cast<tagfc_readidnoperationdata_struct*>(record);
            r = {address(), idn(), data(), length(), -1};
        } else if (name == "fc_writeidnoperationdata") {
            auto& r = *static_cast<tagfc_writeidnoperationdata_struct*>(record);
            r = {address(), idn(), data(), length(), -1};
        } else if (name == "fc_executereadidndataasync") {
            auto& r = *static_cast<tagfc_executereadidndataasync_struct*>(record);
            r = {address(), idn(), static_cast<std::uint8_t>(chance(80) ? 7 : below(12)), data(), length(), -1, 0};
        } else if (name == "fc_executewriteidnoperationdataasync") {
            auto& r = *static_cast<tagfc_executewriteidnoperationdataasync_struct*>(record);
            r = {address(), idn(), data(), length(), -1, 0};
        } else if (name == "fc_readservicechannelresult") {
            auto& r = *static_cast<tagfc_readservicechannelresult_struct*>(record);
            r = {address(), requestHandle(), -1};
        } else if (name == "fc_abortservicechannelcommand") {
            auto& r = *static_cast<tagfc_abortservicechannelcommand_struct*>(record);
            r = {address(), requestHandle(), -1};
        } else if (name == "fc_executeprocedurecommand") {
            // A short wait, or none (refused).
            auto& r = *static_cast<tagfc_executeprocedurecommand_struct*>(record);
            r = {address(), command(), chance(20) ? 0u : 1 + below(50), -1};
        } else if (name == "fc_executeprocedurecommandasync") {
            auto& r = *static_cast<tagfc_executeprocedurecommandasync_struct*>(record);
            r = {address(), command(), -1};
        } else if (name == "fc_readprocedurecommandasyncstatus") {
            static_cast<tagfc_readprocedurecommandasyncstatus_struct*>(record)->topologicalAddress = address();
        } else if (name == "fc_identifydevice") {
            static_cast<tagfc_identifydevice_struct*>(record)->topologicalAddress = address();
        } else if (name == "fc_sercosgetconfiguration") {
            static_cast<tagfc_sercosgetconfiguration_struct*>(record)->configuration =
                chance(10) ? nullptr : externals.block.get();
        } else if (name == "fc_sercosgetrecognizeddevicelist") {
            static_cast<tagfc_sercosgetrecognizeddevicelist_struct*>(record)->devices =
                chance(10) ? nullptr : externals.recognized.data();
        }
        // Every other record carries no address: its random words are the PLC's values.
    }

    remember(shown);
    row.stub(externals.wrappers, record);

    // An error the PLC reports takes the bus to its error phase as the state machine task
    // next steps (standing in NRT it may not step until asked for a phase): the PLC waits
    // for the error, asking for CP0 if need be, and brings the bus back to NRT before it
    // leads it on.
    if (record != nullptr && name == "fc_sercosseterror" &&
        static_cast<const tagfc_sercosseterror_struct*>(record)->result == 0) {
        // A short look on the clock: where the bus has not moved by then, the PLC asks for CP0.
        if (!waitFor([&] { return phase() == Phase::Error; }, std::chrono::seconds(2))) {
            master_->setDesiredPhase(Phase::Cp0);
            if (!system_->waitInRingTime([&] { return phase() == Phase::Error || phase() == Phase::Cp0; },
                                         std::chrono::seconds(20))) {
                failure("after the error the PLC reported the bus neither reached its error phase nor CP0; it "
                        "stands in " +
                        std::to_string(static_cast<int>(phase())));
                return;
            }
            remember("  then asked for CP0: " + std::to_string(static_cast<int>(phase())));
        }
        if (!downToNrt()) {
            return;
        }
    }

    // The requests the PLC keeps polling.
    if (record != nullptr) {
        std::int32_t queued = 0;
        std::uint32_t id = 0;
        std::uint16_t at = 0;
        if (name == "fc_executereadidndataasync") {
            const auto& r = *static_cast<tagfc_executereadidndataasync_struct*>(record);
            std::tie(queued, id, at) = std::tuple(r.result, r.requestHandle, r.topologicalAddress);
        } else if (name == "fc_executewriteidnoperationdataasync") {
            const auto& r = *static_cast<tagfc_executewriteidnoperationdataasync_struct*>(record);
            std::tie(queued, id, at) = std::tuple(r.result, r.requestHandle, r.topologicalAddress);
        }
        if (queued == DeviceAPI::DeviceApiResult::RequestPending) {
            pendingRequests_.emplace_back(at, id);
        }
    }
}

} // namespace SystemTest
