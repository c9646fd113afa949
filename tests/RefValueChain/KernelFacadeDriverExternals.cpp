// The kernel facade driver's PLC calls through the motion kernel component's externals:
// each looked up by name and signature hash in the runtime's function table and called
// with a record as an IEC task builds it, hostile ones among them (a null record, a null
// output pointer, stale and foreign handles, values that are not numbers). Whatever the
// record, the external answers with its result code and changes nothing on failure.

#include "RefValueChain/KernelFacadeDriverExternals.hpp"

#include "ExternalResultMeanings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <cmath>
#include <sstream>

namespace KernelDriver {

// Must run before any method that calls through externals_, and needs facadeIf_ set because it is
// dereferenced here. The mock's default action asks deviceByHandle at the time of each call, so
// encoders and drives created or deleted later are seen without setting the mock up again.
void KernelFacadeDriver::startExternals()
{
    // Owned by the driver through a plain pointer: stopExternals deletes it, so each start needs
    // its stop before the next one.
    externals_ = new Externals(*facadeIf_);
    // The encoders and drives are the devices the externals' device layer knows.
    ON_CALL(externals_->devices, getAxisSpecificDeviceByHandle(::testing::_))
        .WillByDefault(::testing::Invoke([this](const std::uint32_t& handle) { return deviceByHandle(handle); }));
}

void KernelFacadeDriver::stopExternals()
{
    delete externals_;
    // Deleting a null pointer does nothing, so a second stop without a start in between does no
    // harm.
    externals_ = nullptr;
}

// Counts the result code, adds the call to the driver's history and checks the code against the
// reference. The text must begin with the external's name, followed by a space or nothing.
void KernelFacadeDriver::externalResult(const std::string& what, std::int32_t result)
{
    ++resultCounts_[result];
    remember("external " + what + " -> " + std::to_string(result));
    // Cuts the text at its first space: "fc_axiscreate kind 2" is looked up as "fc_axiscreate".
    // Without a space, find gives npos and substr keeps the whole text.
    expectListed(what.substr(0, what.find(' ')), result);
}

void KernelFacadeDriver::expectListed(const std::string& external, std::int64_t code)
{
    if (Host::externalResultMeaning(external, code) == nullptr) {
        failure(external + " gave the PLC the code " + std::to_string(code) +
                ", which the reference of the externals does not list for its component");
    }
}

// Creates an axis through the external, or checks that a bad request is refused with code 1 and
// the handle left alone. Only a handle from a successful call enters axes_, the list by which
// externalAxisCall tells a live axis from a dead handle.
void KernelFacadeDriver::externalCreateAxis()
{
    // At the limit the turn goes to a call on an axis instead; one of those deletes an axis and so
    // makes room again.
    if (axes_.size() >= MaximumAxesThroughExternals) {
        externalAxisCall();
        return;
    }
    // One roll picks the whole case: 0 to 79 gives a valid kind 0 to 2, 80 to 89 an unknown kind 3
    // to 7, and 90 to 99 the valid kind 1 with a null output pointer, so that the pointer alone is
    // the reason for the refusal.
    const std::uint32_t roll = below(100);
    // Mostly an axis; sometimes a kind that does not exist or no place for the handle.
    const std::uint32_t kind = roll < 80 ? below(3) : roll < 90 ? 3u + below(5) : 1u;
    const bool nullHandle = roll >= 90;
    // A recognisable start value: if it differs after a refused call, the external wrote the
    // handle although it failed.
    std::uint32_t handle = 0xE51D359Cu;
    // The result starts at -7, which neither check below accepts, so an external that returns
    // without writing its result is reported.
    tagfc_axiscreate_struct record{kind, nullHandle ? nullptr : &handle, -7};
    if (chance(3)) {
        // The record type has to be spelled out, since it cannot be deduced from nullptr. There is
        // no result to check afterwards.
        externals_->call<tagfc_axiscreate_struct>("fc_axiscreate", 0x80cd248b, nullptr);
        remember("external fc_axiscreate with no record");
        return;
    }
    externals_->call("fc_axiscreate", 0x80cd248b, &record);
    externalResult("fc_axiscreate kind " + std::to_string(kind) + (nullHandle ? " no handle" : ""), record.result);
    if (kind > 2 || nullHandle) {
        if (record.result != 1 || handle != 0xE51D359Cu) {
            failure("fc_axiscreate with kind " + std::to_string(kind) + " gave " + std::to_string(record.result) +
                    " and handle " + std::to_string(handle) + ", not 1 with the handle untouched");
        }
        return;
    }
    if (record.result != 0) {
        failure("fc_axiscreate of kind " + std::to_string(kind) + " failed with " + std::to_string(record.result));
        return;
    }
    axes_.push_back(handle);
}

namespace {

bool finite(double value) { return std::isfinite(value); }

} // namespace

// Calls one randomly chosen external on a picked handle, which may belong to no axis. Each case
// fills a record, calls, reports through externalResult and then applies the checks defined below.
void KernelFacadeDriver::externalAxisCall()
{
    const std::uint32_t handle = pickAxisHandle();
    // Taken before the call, because a successful delete in case 9 changes axes_ and the checks
    // need the state the external saw.
    const bool live = std::find(axes_.begin(), axes_.end(), handle) != axes_.end();
    const bool hostile = chance(30);
    const std::string on = " axis " + std::to_string(handle) + (live ? "" : " (not an axis)");
    // The code of an external that catches the axis family for a handle that is no axis.
    const auto expectUnknown = [&](const char* name, std::int32_t result, std::int32_t code) {
        // The code is a parameter because the externals differ: most answer 28 for an unknown
        // axis, but fc_getaxispowerstate and fc_axisswitchtocontrollerinternalbus answer 1. For a
        // live axis any result passes here.
        if (!live && result != code) {
            failure(std::string(name) + " with a handle that is no axis gave " + std::to_string(result) +
                    ", not " + std::to_string(code));
        }
    };
    const auto expectRefused = [&](const char* name, std::int32_t result, bool refused) {
        // Any code but 0 counts as a refusal. A dead handle with a bad value may thus answer 28
        // and satisfy both this check and expectUnknown.
        if (refused && result == 0) {
            failure(std::string(name) + " took a value that is not a number");
        }
    };
    // A read that fails leaves its defined value.
    const auto expectReadValue = [&](const char* name, std::int32_t result, double value) {
        // Callers preset the value to 123.0, so a failing read has to write 0.0 itself: 28 with
        // 0.0 passes, 28 with 123.0 is reported. Code 22 is exempt, and the value is not looked at
        // then.
        if (result != 0 && result != 22 && value != 0.0) {
            failure(std::string(name) + " failed with " + std::to_string(result) + " but wrote " +
                    std::to_string(value));
        }
    };

    switch (below(12)) {
    case 0: {
        tagfc_setaxispowerstate_struct r{handle, static_cast<ZvIecBool>(chance(80) ? 1 : 0), -7};
        externals_->call("fc_setaxispowerstate", 0xc280d3f8, &r);
        externalResult("fc_setaxispowerstate" + on, r.result);
        expectUnknown("fc_setaxispowerstate", r.result, 28);
        break;
    }
    case 1: {
        // The status starts as 1, so a FALSE after the call can only have been written by the
        // external.
        tagfc_getaxispowerstate_struct r{handle, -7, 1};
        externals_->call("fc_getaxispowerstate", 0x723c9b01, &r);
        externalResult("fc_getaxispowerstate" + on, r.result);
        expectUnknown("fc_getaxispowerstate", r.result, 1);
        if (!live && r.powerStatus != 0) {
            failure("fc_getaxispowerstate of no axis left TRUE");
        }
        break;
    }
    case 2: {
        // A read of a value: on failure the value reads 0.0.
        const auto read = [&](const char* name, std::uint32_t hash, auto record, double decltype(record)::*value) {
            record.axisHandle = handle;
            record.result = -7;
            record.*value = 123.0;
            externals_->call(name, hash, &record);
            externalResult(name + on, record.result);
            expectUnknown(name, record.result, 28);
            expectReadValue(name, record.result, record.*value);
        };
        switch (below(5)) {
        case 0: read("fc_axisgetposition", 0x4ff49d07, tagfc_axisgetposition_struct{}, &tagfc_axisgetposition_struct::position); break;
        case 1: read("fc_axisgetvelocity", 0x431101a4, tagfc_axisgetvelocity_struct{}, &tagfc_axisgetvelocity_struct::velocity); break;
        case 2: read("fc_axisgetacceleration", 0x06a912b9, tagfc_axisgetacceleration_struct{}, &tagfc_axisgetacceleration_struct::acceleration); break;
        case 3: read("fc_axisgeterrorstopdec", 0x62ff5e25, tagfc_axisgeterrorstopdec_struct{}, &tagfc_axisgeterrorstopdec_struct::deceleration); break;
        default: read("fc_axisgeterrorstopjerk", 0x081117f1, tagfc_axisgeterrorstopjerk_struct{}, &tagfc_axisgeterrorstopjerk_struct::jerk); break;
        }
        break;
    }
    case 3: {
        const double deceleration = valueFor(hostile, 100.0, 50000.0);
        // Half of the calls use a jerk of 0.0, so a hostile jerk can occur only in the other half.
        const double jerk = chance(50) ? 0.0 : valueFor(hostile, 1e3, 1e7);
        tagfc_axisseterrorstopramp_struct r{handle, deceleration, jerk, -7};
        externals_->call("fc_axisseterrorstopramp", 0x366b7bfb, &r);
        std::ostringstream text;
        text << "fc_axisseterrorstopramp " << deceleration << " " << jerk << on;
        externalResult(text.str(), r.result);
        expectUnknown("fc_axisseterrorstopramp", r.result, 28);
        // One bad value of the two is enough to require a refusal; infinities count as well as
        // NaN.
        expectRefused("fc_axisseterrorstopramp", r.result, !finite(deceleration) || !finite(jerk));
        break;
    }
    case 4: {
        const double position = valueFor(hostile, -300.0, 300.0);
        tagfc_setposition_struct r{handle, position, static_cast<ZvIecBool>(chance(50) ? 1 : 0), -7};
        // The state has to be captured before the call changes it. Testing live first also keeps
        // the axis lookup from being dereferenced for a handle that is no axis.
        const BeforeSetting before =
            live && !concurrent_
                ? beforeSetting(handle, *facade_.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle)))
                : BeforeSetting{};
        externals_->call("fc_setposition", 0xe7051e18, &r);
        if (r.result == 0) {
            noteSetting(handle, before, r.relative != 0, position);
        }
        std::ostringstream text;
        text << "fc_setposition " << position << " relative " << int{r.relative} << on;
        externalResult(text.str(), r.result);
        expectUnknown("fc_setposition", r.result, 28);
        expectRefused("fc_setposition", r.result, !finite(position));
        break;
    }
    case 5: {
        const bool add = chance(55);
        tagfc_addmovementlock_struct r{handle, -7};
        if (add) {
            externals_->call("fc_addmovementlock", 0x849b7c60, &r);
        } else {
            tagfc_removemovementlock_struct remove{handle, -7};
            externals_->call("fc_removemovementlock", 0xcb2e44cb, &remove);
            // The remove call has a record type of its own; copying its result lets both branches
            // share the reporting below.
            r.result = remove.result;
        }
        externalResult(std::string(add ? "fc_addmovementlock" : "fc_removemovementlock") + on, r.result);
        expectUnknown("fc_add/removemovementlock", r.result, 28);
        break;
    }
    case 6: {
        // 4711 marks the output as untouched; after a failure it must still be there.
        tagfc_getmotioninterfacetype_struct r{handle, -7, 4711};
        externals_->call("fc_getmotioninterfacetype", 0xdedfa2cb, &r);
        externalResult("fc_getmotioninterfacetype" + on, r.result);
        expectUnknown("fc_getmotioninterfacetype", r.result, 28);
        if (r.result != 0 && r.motionInterfaceType != 4711) {
            failure("fc_getmotioninterfacetype wrote its output on failure");
        }
        break;
    }
    case 7: {
        tagfc_axisswitchtocontrollerinternalbus_struct r{handle, -7};
        externals_->call("fc_axisswitchtocontrollerinternalbus", 0xcd325dbd, &r);
        externalResult("fc_axisswitchtocontrollerinternalbus" + on, r.result);
        expectUnknown("fc_axisswitchtocontrollerinternalbus", r.result, 1);
        break;
    }
    case 8: {
        // An encoder's or a drive's handle, live or of one deleted, or a handle no device has.
        const std::uint32_t deviceHandle =
            chance(70) ? (chance(60) ? pickEncoderHandle() : pickDriveHandle()) : below(5);
        // deviceByHandle reports an unknown handle by throwing, so the flag stays false in that
        // case.
        bool liveDevice = false;
        try {
            liveDevice = static_cast<bool>(deviceByHandle(deviceHandle));
        } catch (const DeviceAPI::DeviceApiException_InvalidDeviceHandle&) {
        }
        tagfc_connectdevice_struct r{handle, deviceHandle, -7};
        externals_->call("fc_connectdevice", 0xdb7e3a56, &r);
        externalResult("fc_connectdevice device " + std::to_string(r.deviceHandle) + on, r.result);
        // The axis is looked up first, then the device.
        if (!live ? r.result != 28 : !liveDevice ? r.result != 29 : r.result < 0) {
            failure("fc_connectdevice gave " + std::to_string(r.result));
        }
        break;
    }
    case 9: {
        tagfc_axisdeletebyhandle_struct r{handle, -7};
        externals_->call("fc_axisdeletebyhandle", 0x56fbb7ca, &r);
        externalResult("fc_axisdeletebyhandle" + on, r.result);
        expectUnknown("fc_axisdeletebyhandle", r.result, 28);
        if (r.result == 0) {
            // The handle moves from axes_ to deletedAxes_, so a later call that uses it again
            // counts as one with no axis.
            axes_.erase(std::remove(axes_.begin(), axes_.end(), handle), axes_.end());
            deletedAxes_.push_back(handle);
        }
        break;
    }
    case 10: {
        // A record the PLC never filled in: nothing is read or written, nothing happens.
        struct External {
            const char* name;
            std::uint32_t hash;
        };
        static constexpr External any[] = {{"fc_setaxispowerstate", 0xc280d3f8}, {"fc_axisgetposition", 0x4ff49d07},
                                           {"fc_axisdeletebyhandle", 0x56fbb7ca}, {"fc_setposition", 0xe7051e18}};
        // The bound must match the number of entries in the table above.
        const auto& external = any[below(4)];
        externals_->call<void>(external.name, external.hash, nullptr);
        remember(std::string("external ") + external.name + " with no record");
        break;
    }
    // Roll 11, the one value without a case label: the position is read here as well as in case 2,
    // and so more often than the other values.
    default: {
        tagfc_axisgetposition_struct r{handle, -7, 123.0};
        externals_->call("fc_axisgetposition", 0x4ff49d07, &r);
        externalResult("fc_axisgetposition" + on, r.result);
        expectUnknown("fc_axisgetposition", r.result, 28);
        expectReadValue("fc_axisgetposition", r.result, r.position);
        break;
    }
    }
}

void KernelFacadeDriver::externalWithEmptyRecord()
{
    // Any external of the component, with a record the PLC never filled in (every handle 0,
    // every pointer null, every count and number 0) or with none at all: each answers with
    // its code and creates nothing the PLC could not free.
    std::vector<const RtsExternalRow*> rows;
    for (const RtsExternalRow& row : Component::externals()) {
        // The table closes with an end marker, which is no external and must not be picked.
        if (!Runtime::isExternalsEnd(row)) {
            rows.push_back(&row);
        }
    }
    const RtsExternalRow& row = *rows[below(static_cast<std::uint32_t>(rows.size()))];
    const auto jobCount = [this] {
        // The scope lasts only for the count, so the external called between the two counts does
        // not run inside it.
        const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
        return facade_.getNumberOfMotionJobs();
    };
    const std::int32_t jobsBefore = jobCount();
    struct alignas(16) Empty {
        // The external is given no size, so the block has to be at least as large as the largest
        // record of the component.
        unsigned char bytes[4096];
    };
    auto record = std::make_unique<Empty>();
    std::memset(record->bytes, 0, sizeof record->bytes);
    const bool none = chance(30);
    PFEXTERNAL const function = externals_->table.find(row.pszName, row.ulSignature);
    if (function == nullptr) {
        failure(std::string(row.pszName) + " is not in the runtime's table");
        return;
    }
    // The result is not read back, since its place differs from record to record; the job count is
    // what gets checked.
    function(none ? nullptr : record.get());
    remember(std::string("external ") + row.pszName + (none ? " with no record" : " with an empty record"));
    // Only an increase is a failure: the number may drop between the two counts when finished jobs
    // are cleared away.
    if (jobCount() > jobsBefore) {
        failure(std::string(row.pszName) + " created a job from an empty record");
    }
}

} // namespace KernelDriver
