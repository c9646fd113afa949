// The bus master's externals: each reads its record, asks the bus master (or a slave's
// service channel, the motion task, the hardware manager) once, and writes outputs and a
// result. How a failure ends in the record is the catch table's business; the tables are
// shared by the groups of externals that answer alike.

#include "Cds/SercosHardMasterFunctionWrapper.hpp"

#include "Cds/CdsLogger.hpp"
#include "Cds/DeviceApiWrapperSupport.hpp"
#include "Cds/FunctionWrapperPattern.hpp"
#include "Cds/SercosCdsTranslator.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/TypePlateIf.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/SercosStateMachineError.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Timeout.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace Cds {

namespace P = Pattern;
using DeviceWrapping::BlockingTranslation;
using DeviceWrapping::NonBlockingTranslation;
using DeviceWrapping::letGoOfTheEndedProgramsRequests;
using DeviceWrapping::translated;
using Sercos::Master::PhaseNumerical;

namespace {

constexpr int TraceInstance = 5;
constexpr auto Severity = Util::Trace::Severity::error;

constexpr std::int32_t Ok = 0;
// This 1 is a refusal, while the 1 of the next constant is a success, so a code has a meaning only
// together with the external that returns it.
constexpr std::int32_t RefusedInPhase = 1;
constexpr std::int32_t AbortDone = 1;
// These numbers land in records that PLC programs read, so changing one changes the interface.
constexpr std::int32_t NoSuchPort = -1;
constexpr std::int32_t NoPhase2Yet = -2;
constexpr std::int32_t NoSlaveForProcedure = -11;
constexpr std::int32_t ServiceChannelTimedOut = -12;
constexpr std::int32_t InvalidTimeout = -13;
constexpr std::int32_t CycleTimeFailed = -44;
constexpr std::int32_t ViolationCounterFailed = -47;
constexpr std::int32_t NoSlaveForIdn = -305;
constexpr std::int32_t Generic = -399;
constexpr std::int32_t ProcedureGeneric = -8000;

// The generic code of each group of externals. A failure that no entry of a table names is
// written as the rule's code; the log-only externals write no code at all.
constexpr P::ResultRule GenericRule{Generic, TraceInstance, Severity};
constexpr P::ResultRule ProcedureRule{ProcedureGeneric, TraceInstance, Severity};
constexpr P::ResultRule CycleTimeRule{CycleTimeFailed, TraceInstance, Severity};
constexpr P::ResultRule ViolationRule{ViolationCounterFailed, TraceInstance, Severity};
// A value that is 0 on failure.
constexpr P::ResultRule ZeroValueRule{0, TraceInstance, Severity};

constexpr auto GenericCatches = P::catchTable(P::onAnything(P::fixed(Generic)));
// A missing slave has a code of its own, -305, so that the PLC can tell it from any other failure,
// which reads -399.
constexpr auto IdnCatches =
    P::catchTable(P::on<Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex>(P::fixed(NoSlaveForIdn)),
                  P::onAnything(P::fixed(Generic)));
// Two kinds of missing slave are kept apart: -11 when the bus has none at the address, -2 when a
// device has none connected. The rest reads -8000.
constexpr auto ProcedureCatches = P::catchTable(
    P::on<Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex>(P::fixed(NoSlaveForProcedure)),
    P::on<DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected>(P::fixed(-2)),
    P::onAnything(P::fixed(ProcedureGeneric)));
// The waiting variant takes a timeout, so it also tells an expired wait (-12) from a timeout value
// that is refused before the command starts (-13).
constexpr auto BlockingProcedureCatches = P::catchTable(
    P::on<Sercos::Master::ServiceChannelException_Timeout>(P::fixed(ServiceChannelTimedOut)),
    P::on<DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected>(P::fixed(-2)),
    P::on<Util::TimeoutException_InvalidTimeoutValue>(P::fixed(InvalidTimeout)),
    P::on<Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex>(P::fixed(NoSlaveForProcedure)),
    P::onAnything(P::fixed(ProcedureGeneric)));

// A catch-all that leaves one log line and writes the rule's code (or nothing).
constexpr auto logged(const char* text) noexcept
{
    return P::catchTable(P::onAnything(P::fixed(0), P::traceText(text)));
}

// For bodies that answer a refusal or a missing value without throwing: no catch entry runs for
// them, so they leave their line in the log here.
void logLine(const char* text)
{
    ZV_TRACE(TraceInstance, Severity) << text;
}

Sercos::TopologicalAddress addressOf(std::uint16_t value) { return Sercos::TopologicalAddress(value); }

// The PLC's data words for a transfer of length words; null is refused before any request
// when there is anything to transfer.
std::uint16_t* dataOf(std::uint16_t* data, std::uint16_t length)
{
    // With length 0 the pointer goes on as it is, even null, so a request for no words still
    // reaches the bus master.
    return length > 0 ? DeviceWrapping::needed(data) : data;
}

// A text field of the PLC read only within its bytes.
template <std::size_t N>
std::string boundedText(const char (&field)[N])
{
    // A field filled to its last byte has no terminator, so the search stops after N bytes. With N
    // = 4, the bytes 'a', 'b', 0, 'x' give length 2, and 'a', 'b', 'c', 'd' give length 4.
    const void* const end = std::memchr(field, '\0', N);
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : N;
    return std::string(field, length);
}

// Turns a missing hardware manager into an exception, so that the bodies can chain calls on a
// reference and leave the code for that case to their catch table.
Sercos::Master::CoSeMa::CoSeMaFacadeIf& hardwareOf(Sercos::Master::SercosMasterFacadeIf& master)
{
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* const hardware = master.getCoSeMaFacade();
    if (hardware == nullptr) {
        throw Util::Exception("no Sercos hardware manager");
    }
    return *hardware;
}

// The same conversion for the motion task. An external that has no result field then ends with a
// log line and nothing else.
RTMotionProcess::MotionTaskIf& motionTaskOf(Sercos::Master::SercosMasterFacadeIf& master)
{
    RTMotionProcess::MotionTaskIf* const task = master.getMotionTaskUserApi();
    if (task == nullptr) {
        throw Util::Exception("no motion task");
    }
    return *task;
}

// The slave's channel while the caller holds the slave list; none while it is rebuilt.
Sercos::Master::ServiceChannelFacadeIf& serviceChannelOf(const Sercos::Master::PhysicalSlaveHold& hold,
                                                        Sercos::Master::SercosMasterFacadeIf& master,
                                                        std::uint16_t topologicalAddress)
{
    // Without the hold the list may be changing, so the slave is not even looked up. Both refusals
    // throw the same exception, so the PLC reads one code, -11, for a list being rebuilt and for
    // an empty address.
    if (!hold.isHeld()) {
        throw Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex("no physical slave at the address");
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = master.getPhysicalSlave(addressOf(topologicalAddress));
    if (slave == nullptr) {
        throw Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex("no physical slave at the address");
    }
    // The reference leads into the slave and is good only while the caller's hold lives. That is
    // why each caller keeps the hold in a local of its own body and does not leave it to this
    // function.
    return slave->getServiceChannelFacade();
}

// The start time of a phase, asked for once: seconds to the first word, nanoseconds to the
// second. Not recorded yet: both words stay 0 and the call succeeds.
template <typename Record>
std::int32_t startTimeInto(Record& r, timespec (Sercos::Master::SercosMasterFacadeIf::*ask)() const,
                           const Sercos::Master::SercosMasterFacadeIf& master)
{
    // Cleared before the question is put, so that any failure, not just a missing time, leaves
    // zeros and not what the PLC had in the record.
    r.firstWord = 0;
    r.secondWord = 0;
    timespec time{};
    try {
        // The member pointer selects the phase, so CP2 and CP3 share the handling of a missing
        // time.
        time = (master.*ask)();
    } catch (const Sercos::Master::SercosStateMachine_TimeNotRecorded&) {
        // Caught here and not by the caller's catch table, because a phase that was not reached
        // yet is an ordinary answer and no failure.
        logLine("Time not recorded yet -> setting time to zero.");
        return Ok;
    }
    // A time of 12.5 s becomes 12 in the first word and 500000000 in the second.
    r.firstWord = static_cast<std::uint32_t>(time.tv_sec);
    r.secondWord = static_cast<std::uint32_t>(time.tv_nsec);
    return Ok;
}

template <std::size_t N>
void copyPlateText(char (&field)[N], const std::string& text) noexcept
{
    DeviceWrapping::copyText(field, text);
}

// Fills one slave's entry, whose texts go through copyPlateText into fields of fixed size. The
// caller clears the block beforehand, and addresses start at 1, so an entry whose
// topologicalAddress is still 0 was not filled.
void fillEntry(SercosConfigurationEntry& entry, const DeviceAPI::TypePlateIf& plate, std::uint16_t topologicalAddress)
{
    copyPlateText(entry.firmwareVersion, plate.getFirmwareVersion());
    copyPlateText(entry.hardwareVersion, plate.getHardwareVersion());
    copyPlateText(entry.deviceSerialNumber, plate.getDeviceSerialNumber());
    entry.vendorCode = plate.getVendorCode();
    copyPlateText(entry.vendorDeviceId, plate.getVendorDeviceId());
    // This address comes from the type plate; the topological one below is the position under
    // which the plate was looked up. The two need not be equal.
    entry.sercosAddress = plate.getBusSpecificDeviceAddress().getAsUint16();
    copyPlateText(entry.applicationType, plate.getApplicationType());
    entry.topologicalAddress = topologicalAddress;
}

} // namespace

// One instance for all callers, built on the first call without a bus master being passed in. It
// lives until the program ends, so the reference may be kept.
SercosHardMasterFunctionWrapper& SercosHardMasterFunctionWrapper::detached() noexcept
{
    static SercosHardMasterFunctionWrapper wrapper;
    return wrapper;
}

// Stores the addresses of both arguments and copies neither, so the bus master and the caller
// source must outlive the wrapper.
SercosHardMasterFunctionWrapper::SercosHardMasterFunctionWrapper(Sercos::Master::SercosMasterFacadeIf& master,
                                                                 const PlcCallerIf& caller) noexcept
    : master_(&master), caller_(&caller)
{
}

// ---------------------------------------------------------------------------------------
// Life cycle

void SercosHardMasterFunctionWrapper::reactOnPlcResetCold(DeviceAPI::PlcApplicationId application) noexcept
{
    // A cold reset ends the program in any case, so there is no condition here, unlike in the
    // download below.
    letGoOfTheEndedProgramsRequests(master_, application, "cold reset");
}

void SercosHardMasterFunctionWrapper::reactOnPlcDownload(bool applicationRuns,
                                                         DeviceAPI::PlcApplicationId application) noexcept
{
    // An application that runs on through the download still has a program waiting for its
    // requests, so they are kept; they are let go when it does not run.
    if (!applicationRuns) {
        letGoOfTheEndedProgramsRequests(master_, application, "download");
    }
}

// ---------------------------------------------------------------------------------------
// Phases, state, errors

void SercosHardMasterFunctionWrapper::sercosphaseset(tagfc_sercosphaseset_struct* p) noexcept
{
    using R = tagfc_sercosphaseset_struct;
    // Pairs the external's name with the record field that takes the body's return value. The
    // methods below follow the same scheme, some with another field or with none.
    static constexpr P::Method<R> method{"sercosphaseset", &R::result};
    // The method is noexcept, so an exception that left it would end the process. Each body in
    // this class therefore runs under a catch table that closes with a catch-all.
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        // The translation comes first, so a phase outside -1 to 4 throws before the bus master is
        // touched: a 5 ends as -399 and the desired phase stays as it was.
        master_->setDesiredPhase(SercosCdsTranslator::translatePhasePlcToEnum(r.phase));
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::sercosstateget(tagfc_sercosstateget_struct* p) noexcept
{
    using R = tagfc_sercosstateget_struct;
    static constexpr P::Method<R> method{"sercosstateget", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        // The bus master's error phase -5 arrives at the PLC as 11, its -2 as 10, and -1 to 4
        // unchanged. A -3 or -4 has no PLC number; it throws and ends as -399.
        r.state = SercosCdsTranslator::translateStateEnumToPlc(master_->getActualPhase());
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::sercosdesiredphaseget(tagfc_sercosdesiredphaseget_struct* p) noexcept
{
    using R = tagfc_sercosdesiredphaseget_struct;
    static constexpr P::Method<R> method{"sercosdesiredphaseget", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        // Uses the phase translation, not the state one: the desired phase must lie between -1 and
        // 4, and the numbers 10 and 11 cannot occur here.
        r.phase = SercosCdsTranslator::translatePhaseEnumToPlc(master_->getDesiredPhase());
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::sercosseterror(tagfc_sercosseterror_struct* p) noexcept
{
    using R = tagfc_sercosseterror_struct;
    static constexpr P::Method<R> method{"sercosseterror", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        // Copied once, within the field's bounds, because the PLC's text may lack a terminator and
        // is used twice below.
        const std::string text = boundedText(r.errorText);
        // The error is set before the messages go out, so a failure while publishing or logging
        // cannot keep it from the bus master. The PLC may then read -399 although the error is
        // set.
        master_->setPhaseChangeError();
        // The diagnostic logger is optional. Without one this message is skipped, and the text
        // still reaches the log below.
        if (Diagnostic::DiagnosticLogger* const diagnostics = master_->getDiagLogger()) {
            // Published synchronously: the copy outlives the call.
            diagnostics->publishMsg(196u, static_cast<const char*>(text.c_str()));
        }
        // The text is cut to what one argument of a log entry holds. Starting at 0, substr is
        // valid for an empty text too.
        CdsLogger::getInst()->logFromDictionary(DiagnosticMessageUsage::Diagnostic, MessageDictionary::FreeText,
                                                text.substr(0, CdsLogger::ArgumentDataSize), std::string(),
                                                std::string());
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::sercosgeteconomicmode(tagfc_sercosgeteconomicmode_struct* p) noexcept
{
    using R = tagfc_sercosgeteconomicmode_struct;
    static constexpr P::Method<R> method{"sercosgeteconomicmode", &R::result};
    static constexpr auto catches = P::catchTable(
        P::onAnything(P::fixed(ProcedureGeneric), P::traceText("Cannot identify if we are in economic mode!")));
    P::run<P::NoScope>(ProcedureRule, master_, method, p, catches, [this](R& r) {
        // The answer is normalised to 1 or 0. A failure is told by the result alone, as -8000.
        r.economicMode = master_->runInEconomicModusDuringNonOperational() ? 1u : 0u;
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::getphaseuperror(tagfc_getphaseuperror_struct* p) noexcept
{
    using R = tagfc_getphaseuperror_struct;
    // There is no separate result: the error number shares its field with the failure code, so
    // -8000 there means that the question itself failed.
    static constexpr P::Method<R> method{"getphaseuperror", &R::errorNumber};
    static constexpr auto catches = logged("Call to getPhaseChangeErrorNumber failed.");
    P::run<P::NoScope>(ProcedureRule, master_, method, p, catches,
                       [this](R&) { return master_->getPhaseChangeErrorNumber(); });
}

void SercosHardMasterFunctionWrapper::getphasebeforeerror(tagfc_getphasebeforeerror_struct* p) noexcept
{
    using R = tagfc_getphasebeforeerror_struct;
    static constexpr P::Method<R> method{"getphasebeforeerror", &R::state};
    static constexpr auto catches = logged("Call to getphasebeforeerror failed.");
    P::run<P::NoScope>(ProcedureRule, master_, method, p, catches, [this](R&) {
        // The state shares its field with the failure code as well. Valid states are -1 to 4, 10
        // and 11, so -8000 cannot be mistaken for one. A phase without a PLC number throws in the
        // translation and ends the same way.
        return SercosCdsTranslator::translateStateEnumToPlc(master_->getPhaseBeforeError());
    });
}

void SercosHardMasterFunctionWrapper::getstarttimecp2(tagfc_getstarttimecp2_struct* p) noexcept
{
    using R = tagfc_getstarttimecp2_struct;
    static constexpr P::Method<R> method{"getstarttimecp2", &R::result};
    static constexpr auto catches = logged("Call to getStartTimeCP2 failed.");
    P::run<P::NoScope>(ProcedureRule, master_, method, p, catches, [this](R& r) {
        // A time that is not recorded yet is settled inside the helper and counts as success, so
        // the PLC tells it by two zero words and not by the result.
        return startTimeInto(r, &Sercos::Master::SercosMasterFacadeIf::getStartTimeCP2, *master_);
    });
}

void SercosHardMasterFunctionWrapper::getstarttimecp3(tagfc_getstarttimecp3_struct* p) noexcept
{
    using R = tagfc_getstarttimecp3_struct;
    static constexpr P::Method<R> method{"getstarttimecp3", &R::result};
    static constexpr auto catches = logged("Call to getStartTimeCP3 failed.");
    P::run<P::NoScope>(ProcedureRule, master_, method, p, catches, [this](R& r) {
        return startTimeInto(r, &Sercos::Master::SercosMasterFacadeIf::getStartTimeCP3, *master_);
    });
}

void SercosHardMasterFunctionWrapper::sercosmastersetdiagnosticcomponentid(
    tagfc_sercosmastersetdiagnosticcomponentid_struct* p) noexcept
{
    using R = tagfc_sercosmastersetdiagnosticcomponentid_struct;
    static constexpr P::Method<R> method{"sercosmastersetdiagnosticcomponentid", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        master_->setSercosMasterDiagnosticComponentId(r.componentId);
        return Ok;
    });
}

// ---------------------------------------------------------------------------------------
// Slaves and their configuration

void SercosHardMasterFunctionWrapper::sercosgetconfiguration(tagfc_sercosgetconfiguration_struct* p) noexcept
{
    using R = tagfc_sercosgetconfiguration_struct;
    static constexpr P::Method<R> method{"sercosgetconfiguration", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        // A null block is refused here, before the clearing below would write through it.
        SercosConfigurationBlock& block = *DeviceWrapping::needed(r.configuration);
        // Cleared before the phase is checked, so that an early -2 also leaves an empty block and
        // no slaves from a previous call.
        std::memset(&block, 0, sizeof(block));
        // The test asks for the highest phase reached, not the present one, so a bus that was in
        // CP2 and has dropped back can still answer while the master reports that highest phase.
        if (master_->getHighestReachedPhase() < PhaseNumerical::Cp2) {
            return NoPhase2Yet;
        }
        // Written as the bus master's own number, without the translator: an error reads -5 here,
        // but 11 from sercosstateget.
        block.actualPhase = static_cast<std::int32_t>(master_->getActualPhase());
        // The snapshot is replaced in CP2 only while nobody holds it.
        const Sercos::Master::PhysicalDeviceInfoSnapshotHold hold(*master_);
        // The snapshot and the type plates taken from it are used within this body only, while the
        // hold above still lives.
        Sercos::Master::PhysicalDeviceInfoSnapshotIf* const snapshot = hold.snapshot();
        if (snapshot == nullptr) {
            throw Util::Exception("no device info snapshot of phase 2");
        }
        // The block holds 255 slaves; its count never names an entry beyond them.
        const auto count = static_cast<std::uint16_t>(
            std::min<unsigned int>(snapshot->getPhysicalSlaveCount(), SercosConfigurationBlock::EntryCount));
        block.slaveCount = count;
        block.slaveCountAgain = count;
        // Addresses count from 1 and entries from 0, so slave 1 fills entry 0 and slave 255 entry
        // 254. A slave without a plate keeps its zeroed entry and the later ones do not move up,
        // so the position always tells the address.
        for (std::uint16_t address = 1; address <= count; ++address) {
            if (const DeviceAPI::TypePlateIf* const plate = snapshot->getTypePlateFromPhysicalSlave(addressOf(address))) {
                fillEntry(block.entries[address - 1], *plate, address);
            }
        }
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::identifydevice(tagfc_identifydevice_struct* p) noexcept
{
    using R = tagfc_identifydevice_struct;
    // The result of this record is 16 bits wide, hence the second template argument; 0 and -399
    // both fit.
    static constexpr P::Method<R, std::int16_t> method{"identifydevice", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        // Kept until the body ends, so the slave cannot go away between the lookup and the call
        // that uses it.
        const Sercos::Master::PhysicalSlaveHold hold(master_->getPhysicalSlaveContainer());
        if (!hold.isHeld()) {
            throw Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex("no physical slave at the address");
        }
        Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave = master_->getPhysicalSlave(addressOf(r.topologicalAddress));
        if (slave == nullptr) {
            throw Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex("no physical slave at the address");
        }
        // Any value other than 0 switches the identification on.
        slave->identifyDevice(r.on != 0);
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::sercosgetslavecount(tagfc_sercosgetslavecount_struct* p) noexcept
{
    using R = tagfc_sercosgetslavecount_struct;
    static constexpr P::Method<R> method{"sercosgetslavecount", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        // Asks the hardware manager and not the CP2 snapshot, so this external needs no phase
        // check of its own, and its count can differ from that of sercosgetconfiguration.
        r.slaveCount = hardwareOf(*master_).getDetectedSlaveCount();
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::sercosgetrecognizeddevicelist(tagfc_sercosgetrecognizeddevicelist_struct* p) noexcept
{
    using R = tagfc_sercosgetrecognizeddevicelist_struct;
    static constexpr P::Method<R> method{"sercosgetrecognizeddevicelist", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        std::uint16_t* const words = DeviceWrapping::needed(r.devices);
        // Covers the error, init and NRT phases, which all count below CP0. The count is set to 0
        // first, so a program that ignores the result reads an empty list and not an old one.
        if (master_->getActualPhase() < PhaseNumerical::Cp0) {
            words[0] = 0;
            logLine("Call to FC_GetRecognizedDeviceList before phase 0");
            return RefusedInPhase;
        }
        const std::vector<std::uint16_t> list = hardwareOf(*master_).getRecognizedDeviceList();
        // A list of current length (bytes), maximum length, then the addresses; only what
        // the list really holds and the PLC's 255 entries take is copied, and the count
        // says how many that were.
        constexpr std::size_t Header = 2;
        // With the count in front, the PLC's array must have room for 256 words.
        constexpr std::size_t MaxEntries = 255;
        // The first word counts bytes, two for each address. For the list {6, 510, 1, 2} it claims
        // 3 addresses, but 2 are held, so count is 2 and the PLC gets {2, 1, 2}. Taking the
        // smallest of the three limits keeps the copy inside both arrays.
        const std::size_t claimed = list.empty() ? 0u : list[0] / 2u;
        const std::size_t held = list.size() > Header ? list.size() - Header : 0u;
        const std::size_t count = std::min({claimed, held, MaxEntries});
        // A list of fewer than two words has no address part. The start is then the end of the
        // list and the count is 0, so no iterator passes the end.
        std::copy_n(list.begin() + static_cast<std::ptrdiff_t>(list.size() >= Header ? Header : list.size()), count,
                    words + 1);
        words[0] = static_cast<std::uint16_t>(count);
        return Ok;
    });
}

// ---------------------------------------------------------------------------------------
// IDNs and the service channel

void SercosHardMasterFunctionWrapper::readidnoperationdata(tagfc_readidnoperationdata_struct* p) noexcept
{
    using R = tagfc_readidnoperationdata_struct;
    static constexpr P::Method<R> method{"readidnoperationdata", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, IdnCatches, [this](R& r) {
        // A null buffer with a length above 0 is refused here and ends as -399 before any bus
        // traffic. Otherwise the bus master's own return value becomes the result.
        std::uint16_t* const data = dataOf(r.data, r.length);
        return master_->readIdnData(addressOf(r.topologicalAddress), Sercos::IDN(r.idn),
                                   DeviceAPI::BusParameterElement::OperationData, data, r.length);
    });
}

void SercosHardMasterFunctionWrapper::readidndata(tagfc_readidndata_struct* p) noexcept
{
    using R = tagfc_readidndata_struct;
    static constexpr P::Method<R> method{"readidndata", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, IdnCatches, [this](R& r) {
        // Converted in a step of its own, so that a refused element number never gets as far as
        // the bus master.
        const DeviceAPI::BusParameterElement::Type element = DeviceAPI::BusParameterElement::fromInt(r.element);
        std::uint16_t* const data = dataOf(r.data, r.length);
        return master_->readIdnData(addressOf(r.topologicalAddress), Sercos::IDN(r.idn), element, data, r.length);
    });
}

void SercosHardMasterFunctionWrapper::executereadidndataasync(tagfc_executereadidndataasync_struct* p) noexcept
{
    using R = tagfc_executereadidndataasync_struct;
    static constexpr P::Method<R> method{"executereadidndataasync", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, IdnCatches, [this](R& r) {
        const DeviceAPI::BusParameterElement::Type element = DeviceAPI::BusParameterElement::fromInt(r.element);
        std::uint16_t* const data = dataOf(r.data, r.length);
        // The calling application is noted with the request, so that a cold reset or a download of
        // that application can later let go of its requests. When the caller is unknown, the end
        // of any application's program lets go of them.
        const DeviceAPI::AsyncBusCommunicationResult started =
            master_->executeReadIdnDataAsync(addressOf(r.topologicalAddress), Sercos::IDN(r.idn), element, data, r.length,
                                             caller_->callingApplication());
        // The handle is the PLC's key for readservicechannelresult and abortservicechannelcommand.
        // It is stored whatever the start status says, so the status must be looked at first.
        r.requestHandle = started.second;
        return started.first;
    });
}

void SercosHardMasterFunctionWrapper::writeidnoperationdata(tagfc_writeidnoperationdata_struct* p) noexcept
{
    using R = tagfc_writeidnoperationdata_struct;
    static constexpr P::Method<R> method{"writeidnoperationdata", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, IdnCatches, [this](R& r) {
        // Follows the same rule as reading: a length of 0 allows a null pointer, any other length
        // needs a buffer.
        std::uint16_t* const data = dataOf(r.data, r.length);
        return master_->writeIdnData(addressOf(r.topologicalAddress), Sercos::IDN(r.idn),
                                    DeviceAPI::BusParameterElement::OperationData, data, r.length);
    });
}

void SercosHardMasterFunctionWrapper::executewriteidnoperationdataasync(
    tagfc_executewriteidnoperationdataasync_struct* p) noexcept
{
    using R = tagfc_executewriteidnoperationdataasync_struct;
    static constexpr P::Method<R> method{"executewriteidnoperationdataasync", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, IdnCatches, [this](R& r) {
        std::uint16_t* const data = dataOf(r.data, r.length);
        // Fixed to the operation data, unlike the asynchronous read, which lets the PLC choose the
        // element. The request is tagged with the calling application for the same clean-up.
        const DeviceAPI::AsyncBusCommunicationResult started =
            master_->executeWriteIdnDataAsync(addressOf(r.topologicalAddress), Sercos::IDN(r.idn),
                                             DeviceAPI::BusParameterElement::OperationData, data, r.length,
                                             caller_->callingApplication());
        r.requestHandle = started.second;
        return started.first;
    });
}

void SercosHardMasterFunctionWrapper::readservicechannelresult(tagfc_readservicechannelresult_struct* p) noexcept
{
    using R = tagfc_readservicechannelresult_struct;
    static constexpr P::Method<R> method{"readservicechannelresult", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, IdnCatches, [this](R& r) {
        // Takes the handle that one of the two asynchronous externals stored, together with the
        // slave's address, and hands the bus master's status through as the result.
        return master_->readSVCResult(addressOf(r.topologicalAddress), r.requestHandle);
    });
}

void SercosHardMasterFunctionWrapper::abortservicechannelcommand(tagfc_abortservicechannelcommand_struct* p) noexcept
{
    using R = tagfc_abortservicechannelcommand_struct;
    static constexpr P::Method<R> method{"abortservicechannelcommand", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, IdnCatches, [this](R& r) {
        // The call returns nothing, so the body supplies the success code itself. It is 1 here,
        // not the usual 0; a failure shows as -305 or -399.
        master_->abortServiceChannelRequestCauseOfTimeout(addressOf(r.topologicalAddress), r.requestHandle);
        return AbortDone;
    });
}

// ---------------------------------------------------------------------------------------
// Procedure commands

void SercosHardMasterFunctionWrapper::executeprocedurecommand(tagfc_executeprocedurecommand_struct* p) noexcept
{
    using R = tagfc_executeprocedurecommand_struct;
    static constexpr P::Method<R> method{"executeprocedurecommand", &R::result};
    P::run<P::NoScope>(ProcedureRule, master_, method, p, BlockingProcedureCatches, [this](R& r) {
        // Refused before the slave is looked up.
        const Util::Timeout<unsigned int> timeout(r.timeout);
        // The hold spans the whole synchronous wait, so the channel stays valid until the command
        // has ended or timed out.
        const Sercos::Master::PhysicalSlaveHold hold(master_->getPhysicalSlaveContainer());
        Sercos::Master::ServiceChannelFacadeIf& channel = serviceChannelOf(hold, *master_, r.topologicalAddress);
        // Waiting calls have a translation table of their own; the asynchronous start and its
        // status query share the other one.
        return translated(BlockingTranslation, channel.executeProcedureCommandSync(Sercos::IDN(r.idn), timeout));
    });
}

void SercosHardMasterFunctionWrapper::executeprocedurecommandasync(tagfc_executeprocedurecommandasync_struct* p) noexcept
{
    using R = tagfc_executeprocedurecommandasync_struct;
    static constexpr P::Method<R> method{"executeprocedurecommandasync", &R::result};
    P::run<P::NoScope>(ProcedureRule, master_, method, p, ProcedureCatches, [this](R& r) {
        // Here the hold covers just the start: it is released when the body returns, while the
        // command may still be running.
        const Sercos::Master::PhysicalSlaveHold hold(master_->getPhysicalSlaveContainer());
        Sercos::Master::ServiceChannelFacadeIf& channel = serviceChannelOf(hold, *master_, r.topologicalAddress);
        // No request handle goes back: the PLC polls the slave's current command.
        return translated(NonBlockingTranslation, channel.executeProcedureCommandAsyncUnfetched(Sercos::IDN(r.idn)).first);
    });
}

void SercosHardMasterFunctionWrapper::readprocedurecommandasyncstatus(
    tagfc_readprocedurecommandasyncstatus_struct* p) noexcept
{
    using R = tagfc_readprocedurecommandasyncstatus_struct;
    static constexpr P::Method<R> method{"readprocedurecommandasyncstatus", &R::result};
    P::run<P::NoScope>(ProcedureRule, master_, method, p, ProcedureCatches, [this](R& r) {
        const Sercos::Master::PhysicalSlaveHold hold(master_->getPhysicalSlaveContainer());
        Sercos::Master::ServiceChannelFacadeIf& channel = serviceChannelOf(hold, *master_, r.topologicalAddress);
        // Without a request handle, the address is all that identifies the command, so a program
        // that starts a second command on a slave reads that one's status from then on. The shared
        // table gives start and query the same codes.
        return translated(NonBlockingTranslation, channel.getCurrentProcedureCommandStatus());
    });
}

// ---------------------------------------------------------------------------------------
// Cycle, times and counters

void SercosHardMasterFunctionWrapper::sercosgetcyclecount(tagfc_sercosgetcyclecount_struct* p) noexcept
{
    using R = tagfc_sercosgetcyclecount_struct;
    static constexpr P::Method<R> method{"sercosgetcyclecount", &R::result};
    P::run<P::NoScope>(GenericRule, master_, method, p, GenericCatches, [this](R& r) {
        r.cycleCount = master_->getCycleCounter();
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::getmotioncycletaskloadoflastcycle(
    tagfc_getmotioncycletaskloadoflastcycle_struct* p) noexcept
{
    using R = tagfc_getmotioncycletaskloadoflastcycle_struct;
    // With no result field the body's Ok goes nowhere, and the PLC cannot tell a failure from the
    // record: a line in the log is the only sign.
    static constexpr P::Method<R> method{"getmotioncycletaskloadoflastcycle", nullptr};
    static constexpr auto catches = logged("Call to getMotionCycleTaskLoadOfLastCycle failed.");
    P::run<P::NoScope>(GenericRule, master_, method, p, catches, [this](R& r) {
        r.taskLoad = motionTaskOf(*master_).getMotionCycleTaskLoadOfLastCycle();
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::resetlowestidletimeonsercosrecorded(
    tagfc_resetlowestidletimeonsercosrecorded_struct* p) noexcept
{
    using R = tagfc_resetlowestidletimeonsercosrecorded_struct;
    static constexpr P::Method<R> method{"resetlowestidletimeonsercosrecorded", nullptr};
    static constexpr auto catches = logged("Call to resetlowestidletimeonsercosrecorded failed.");
    P::run<P::NoScope>(GenericRule, master_, method, p, catches, [this](R&) {
        // Succeeds or fails silently for the PLC, since this record has no result field either.
        motionTaskOf(*master_).resetLowestIdleTimeOnSercosRecorded();
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::getidletimeonsercosinlastcycle(tagfc_getidletimeonsercosinlastcycle_struct* p) noexcept
{
    using R = tagfc_getidletimeonsercosinlastcycle_struct;
    static constexpr P::Method<R> method{"getidletimeonsercosinlastcycle", nullptr};
    static constexpr auto catches = logged("Call to getidletimeonsercosinlastcycle failed.");
    P::run<P::NoScope>(GenericRule, master_, method, p, catches, [this](R& r) {
        // Converted to the floating-point type of the record. When the motion task is missing, the
        // exception comes before the assignment, so this body writes no value.
        r.idleTime = static_cast<double>(motionTaskOf(*master_).getIdleTimeOnSercosInLastCycle());
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::getlowestidletimeonsercosever(tagfc_getlowestidletimeonsercosever_struct* p) noexcept
{
    using R = tagfc_getlowestidletimeonsercosever_struct;
    static constexpr P::Method<R> method{"getlowestidletimeonsercosever", nullptr};
    static constexpr auto catches = logged("Call to getlowestidletimeonsercosever failed.");
    P::run<P::NoScope>(GenericRule, master_, method, p, catches, [this](R& r) {
        // Assigned only after the motion task has answered, as in the external above.
        r.idleTime = static_cast<double>(motionTaskOf(*master_).getLowestIdleTimeOnSercosCycleEver());
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::sercosgetcfgcycletime(tagfc_sercosgetcfgcycletime_struct* p) noexcept
{
    using R = tagfc_sercosgetcfgcycletime_struct;
    static constexpr P::Method<R, std::uint32_t> method{"sercosgetcfgcycletime", &R::cycleTimeUs};
    static constexpr auto catches = logged("Call to sercosgetcfgcycletime failed.");
    P::run<P::NoScope>(ZeroValueRule, master_, method, p, catches, [this](R& r) {
        // This field is also the one that takes the return value. Cleared first, it reads 0
        // whenever the hardware manager is missing or fails.
        r.cycleTimeUs = 0;
        // Nanoseconds become microseconds by integer division, which drops the rest: 1000000 gives
        // 1000, and 1999 gives 1.
        return hardwareOf(*master_).getConfiguredCycleTime() / 1000u;
    });
}

void SercosHardMasterFunctionWrapper::sercossetcfgcycletime(tagfc_sercossetcfgcycletime_struct* p) noexcept
{
    using R = tagfc_sercossetcfgcycletime_struct;
    static constexpr P::Method<R> method{"sercossetcfgcycletime", &R::result};
    static constexpr auto catches = logged("Call to sercossetcfgcycletime failed.");
    P::run<P::NoScope>(CycleTimeRule, master_, method, p, catches, [this](R& r) {
        // A change is accepted up to and including CP0, so the error, init and NRT phases are
        // allowed too. Later phases get a 1 and a log line, and the configured time stays.
        if (master_->getActualPhase() > PhaseNumerical::Cp0) {
            logLine("Call to sercossetcfgcycletime failed, Sercos phase > phase-0.");
            return RefusedInPhase;
        }
        // Microseconds beyond what 32 bits of nanoseconds hold would wrap into another time.
        if (r.cycleTimeUs > 0xFFFFFFFFu / 1000u) {
            throw Util::Exception("cycle time too large");
        }
        // The largest time that passes the check is 4294967 microseconds, which makes 4294967000
        // nanoseconds; 4294968 would no longer fit and ends as -44.
        hardwareOf(*master_).setConfiguredCycleTime(r.cycleTimeUs * 1000u);
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::getreadatmissingtelegramcount(tagfc_getreadatmissingtelegramcount_struct* p) noexcept
{
    using R = tagfc_getreadatmissingtelegramcount_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getreadatmissingtelegramcount", &R::count};
    static constexpr auto catches = logged("Call to getreadatmissingtelegramcount failed.");
    // The count is both answer and failure value: a 0 can mean no missing telegram or a failed
    // call, and the log tells which.
    P::run<P::NoScope>(ZeroValueRule, master_, method, p, catches,
                       [this](R&) { return hardwareOf(*master_).getReadAtMissingTelegramCount(); });
}

void SercosHardMasterFunctionWrapper::getcommerrcounters(tagfc_getcommerrcounters_struct* p) noexcept
{
    using R = tagfc_getcommerrcounters_struct;
    static constexpr P::Method<R> method{"getcommerrcounters", &R::result};
    static constexpr auto catches = P::catchTable(P::onAnything(P::fixed(Generic), P::traceText("Call to getcommerrcounters failed.")));
    P::run<P::NoScope>(GenericRule, master_, method, p, catches, [this](R& r) {
        // Checked before the hardware manager is asked, so a wrong port gives -1 even without one,
        // and the counters are not touched.
        if (r.port != 1 && r.port != 2) {
            return NoSuchPort;
        }
        // Read into a local list first, so that a failure in the middle of the reading leaves the
        // PLC's counters as they were.
        Sercos::Master::CoSeMa::CommErrorCounterList list{};
        hardwareOf(*master_).getCommErrorCounters(r.port, list);
        // The copy below is byte by byte and relies on equal sizes. A change to either structure
        // stops the build here, but a mere reordering of counters would not.
        static_assert(sizeof(list) == sizeof(r.counters));
        std::memcpy(r.counters, &list, sizeof(r.counters));
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::sercossetmaxallowedreadaterrors(
    tagfc_sercossetmaxallowedreadaterrors_struct* p) noexcept
{
    using R = tagfc_sercossetmaxallowedreadaterrors_struct;
    static constexpr P::Method<R> method{"sercossetmaxallowedreadaterrors", &R::result};
    static constexpr auto catches = logged("failed to set MaxAllowedReadAtErrors.");
    P::run<P::NoScope>(ProcedureRule, master_, method, p, catches, [this](R& r) {
        // The three limits are handed over in one call and in this order; swapped arguments could
        // go unnoticed by the compiler.
        master_->setMaxAllowedReadAtErrors(r.noLinkAttached, r.lineBreak, r.doubleAtFail);
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::resetcycletimeviolationcounter(tagfc_resetcycletimeviolationcounter_struct* p) noexcept
{
    using R = tagfc_resetcycletimeviolationcounter_struct;
    static constexpr P::Method<R> method{"resetcycletimeviolationcounter", &R::result};
    static constexpr auto catches = logged("Call to resetcycletimeviolationcounter failed.");
    // A missing motion task ends as -47, the code shared with the external that reads this
    // counter.
    P::run<P::NoScope>(ViolationRule, master_, method, p, catches, [this](R&) {
        motionTaskOf(*master_).resetCycleTimeViolationCounter();
        return Ok;
    });
}

void SercosHardMasterFunctionWrapper::getcycletimeviolationcounter(tagfc_getcycletimeviolationcounter_struct* p) noexcept
{
    using R = tagfc_getcycletimeviolationcounter_struct;
    // The third part prepares the output for a failure: the counter then reads 4294967295, which
    // cannot be mistaken for a cycle without violations, as a 0 could. The result carries -47
    // beside it.
    static constexpr P::Method<R> method{"getcycletimeviolationcounter", &R::result,
                                         [](R& r) noexcept { r.counter = 0xFFFFFFFFu; }};
    static constexpr auto catches = logged("Call to getcycletimeviolationcounter failed -> set counter to UINT32_MAX");
    P::run<P::NoScope>(ViolationRule, master_, method, p, catches, [this](R& r) {
        r.counter = motionTaskOf(*master_).getCycleTimeViolationCounter();
        return Ok;
    });
}

} // namespace Cds
