/*
 * Drives a simulated Sercos ring through a seeded random sequence of PLC-like calls and checks the
 * module against a model of what those calls did. Each step draws one weighted action; it calls
 * the device facade, the master or the shell, and a call that returned is written into devices_,
 * while a refused one leaves the model as it was. The handles are then published and the
 * invariants checked before the step's lock is released. A checked phase-up predicts from the
 * model alone whether the bus reaches CP4 and which slave each device is bound to, then compares.
 * A second thread can poll the same devices meanwhile, with a generator of its own and a locked
 * copy of the handles.
 */
#include "system/BusDriver.hpp"

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/BusSpecificDeviceAddress.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"
#include "DeviceAPI/Encoders/EncoderPlcBypasser.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "Sercos/Master/SercosShellFunctions.hpp"
#include "SercosSim/Fault.hpp"
#include "Support/Exception.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "system/RingPace.hpp"

#include "common/EnvironmentSetting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

namespace SystemTest {

namespace {

using namespace std::chrono_literals;
using DeviceAPI::AddressIdentification;
using DeviceAPI::BusParameterElement;
using DeviceAPI::DeviceApiResult;
using DeviceAPI::WorkingMode;
using PlcResults::Wrapper;
using Sercos::IDN;

// A quarter of a millisecond: the phase-ups and the service channel, served once per
// cycle, take a quarter of the time they take at 1 ms, and the cycle is still one the
// motion task keeps up with under the sanitizers.
constexpr const char* RingLine = "ring cycle=250us clock=master";

// The vendor code expectedSlave takes every slave to have. setDeviceInformation passes it in most
// draws; a device whose information is checked and that asks for another code is predicted to be
// refused at the phase-up.
constexpr std::uint16_t VendorCode = 0x00A5;
// The set-up of the shell's addSafeNodeToSlave: the station at 1, the controller at 2.
constexpr std::uint32_t SafetyStation = 1;
constexpr std::uint32_t SafetyController = 2;

// The switch has no default, so a compiler can warn when a new kind is not handled here. The text
// after it is reached only for a value outside the enumeration.
const char* kindName(BusDriver::Kind kind)
{
    switch (kind) {
    case BusDriver::Kind::busDevice:
        return "bus device";
    case BusDriver::Kind::drive:
        return "drive";
    case BusDriver::Kind::staticDrive:
        return "static drive";
    case BusDriver::Kind::encoderByEvent:
        return "encoder fed by event";
    case BusDriver::Kind::encoderByBus:
        return "encoder fed by bus device";
    case BusDriver::Kind::controller:
        return "safety logic controller";
    }
    return "?";
}

const char* phaseName(Sercos::Master::PhaseNumerical::Type phase)
{
    switch (phase) {
    case Sercos::Master::PhaseNumerical::Error:
        return "Error";
    case Sercos::Master::PhaseNumerical::Init:
        return "Init";
    case Sercos::Master::PhaseNumerical::Nrt:
        return "NRT";
    case Sercos::Master::PhaseNumerical::Cp0:
        return "CP0";
    case Sercos::Master::PhaseNumerical::Cp1:
        return "CP1";
    case Sercos::Master::PhaseNumerical::Cp2:
        return "CP2";
    case Sercos::Master::PhaseNumerical::Cp3:
        return "CP3";
    case Sercos::Master::PhaseNumerical::Cp4:
        return "CP4";
    }
    return "?";
}

// What the slaves of each kind let the master configure into their cyclic data, with the
// lengths of the values.
struct CyclicValue {
    // The IDN as its number, the form in which the devices' mappings are kept and compared.
    std::uint32_t idn;
    // Part of the match: a known IDN with another length counts as a value the slave does not
    // offer.
    std::uint16_t length;
};

// Every kind of slave offers the device status and the diagnostic number; a drive and a station
// add their own values, the controller adds none. pickCyclicValue draws from this list and
// expectedPhaseUp judges the mappings by it, so an entry the simulated slave does not accept makes
// the driver predict CP4 where the bus refuses.
std::vector<CyclicValue> configurableAt(SercosSim::SlaveKind kind)
{
    std::vector<CyclicValue> values = {{IDN::DeviceStatus.getIdnNumber(), 2}, {IDN::DiagnosticNumber.getIdnNumber(), 4}};
    if (kind == SercosSim::SlaveKind::drive) {
        values.push_back({IDN::DriveStatus.getIdnNumber(), 2});
        values.push_back({IDN::ActPos.getIdnNumber(), 4});
        values.push_back({IDN::ActVel.getIdnNumber(), 4});
        values.push_back({IDN::ActTorque.getIdnNumber(), 2});
    } else if (kind == SercosSim::SlaveKind::io) {
        values.push_back({IDN::IoInputData.getIdnNumber(), 4});
    }
    return values;
}

// The controller's list is empty, so a value mapped towards a controller slave is predicted to be
// refused, whatever its IDN or length.
std::vector<CyclicValue> configurableMdt(SercosSim::SlaveKind kind)
{
    if (kind == SercosSim::SlaveKind::drive) {
        return {{IDN::DriveControl.getIdnNumber(), 2},
                {IDN::SetPos.getIdnNumber(), 4},
                {IDN::SetVel.getIdnNumber(), 4},
                {IDN::SetTorque.getIdnNumber(), 2}};
    }
    if (kind == SercosSim::SlaveKind::io) {
        return {{IDN::IoOutputData.getIdnNumber(), 4}};
    }
    return {};
}

// What a drive maps by itself when it is created and whenever a direction is cleared.
std::map<std::uint32_t, std::uint16_t> driveDefaults(DeviceAPI::MasterCommunicationType::Type direction)
{
    // The model has to start from the same mappings as the module, because these values are judged
    // at the phase-up like those the driver maps itself. A drive device bound to a station is
    // therefore predicted to be refused by its defaults alone: the station sends neither the drive
    // status nor the actual position.
    if (direction == DeviceAPI::MasterCommunicationType::DeviceToMaster) {
        return {{IDN::DriveStatus.getIdnNumber(), 2}, {IDN::ActPos.getIdnNumber(), 4}};
    }
    return {{IDN::DriveControl.getIdnNumber(), 2}, {IDN::SetPos.getIdnNumber(), 4}};
}

// Both the IDN and the length must match one entry. ActPos with length 4 fits a drive's list;
// ActPos with length 2 does not, and neither does ActPos with length 4 on a station.
bool fits(const std::vector<CyclicValue>& values, std::uint32_t idn, std::uint16_t length)
{
    return std::any_of(values.begin(), values.end(),
                       [&](const CyclicValue& value) { return value.idn == idn && value.length == length; });
}

} // namespace

// Starts from a copy of the caller's defaults and hands each default to its lookup, so a setting
// without a variable of its own keeps the caller's value.
BusDriverSettings BusDriverSettings::fromEnvironment(BusDriverSettings defaults)
{
    BusDriverSettings settings = defaults;
    settings.seeds = TestCommon::settingFromEnvironment("ZV_BUS_DRIVER_SEEDS", defaults.seeds);
    settings.steps = TestCommon::settingFromEnvironment("ZV_BUS_DRIVER_STEPS", defaults.steps);
    settings.firstSeed = TestCommon::settingFromEnvironment("ZV_BUS_DRIVER_FIRST_SEED", defaults.firstSeed);
    return settings;
}

// Runs at the end of each motion cycle. The counter created at one cycle's end is read at the next
// one's end, so a count spans what the motion task does between the two. A cycle is counted only
// if it began in operation and ended either in operation or, still in CP4, with the error phase
// asked for. Without a master nothing is armed.
void CycleAllocationWatch::onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                                   Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/)
{
    // In operation: in CP4 and asked to stay there. The cycles after a PLC asked to leave
    // CP4 switch the cycle's time base, and the stand-in's timer starts a thread for it;
    // the cycle that finds a fault (and asks for the error phase) is counted.
    using Phase = Sercos::Master::PhaseNumerical;
    const bool inCp4 = master_ != nullptr && master_->getActualPhase() == Phase::Cp4;
    const bool inOperation = inCp4 && master_->isBusCommunicationInOperational();
    const bool faultFound = inCp4 && master_->getDesiredPhase() == Phase::Error;
    // armedInCp4_ tells how the cycle began, inOperation and faultFound how it ended. A cycle that
    // began in operation and ends with a PLC asking for NRT passes neither test at its end and is
    // left out, while one that ends with the error phase asked for still counts.
    if (counter_ && armedInCp4_ && (inOperation || faultFound)) {
        allocations_.fetch_add(counter_->count());
        cycles_.fetch_add(1);
    }
    // The old counter goes before a new one is made, so two never count at once and each cycle
    // begins from zero. Outside operation none is created, and the next cycle's end finds nothing
    // to read.
    counter_.reset();
    armedInCp4_ = inOperation;
    if (inOperation) {
        counter_.emplace();
    }
}

// ---------------------------------------------------------------------------------------
// The action table

const std::vector<BusDriver::Action>& BusDriver::actions()
{
    // The weights are shares of their sum, not percentages: they add up to 130, so "configure
    // address" with 10 comes up about once in 13 steps. The order matters too, because run walks
    // the table from the top: a new entry, a changed weight or a changed order makes the same seed
    // run other actions. The name is also the key in actionCounts_ and appears in failure texts,
    // so it should stay unique.
    static const std::vector<Action> table = {
        {"create device", 8, &BusDriver::createDevice},
        {"configure address", 10, &BusDriver::configureAddress},
        {"working mode", 4, &BusDriver::setWorkingMode},
        {"device information", 2, &BusDriver::setDeviceInformation},
        {"mark device", 3, &BusDriver::markDevice},
        {"name", 2, &BusDriver::nameDevice},
        {"configure encoder", 3, &BusDriver::configureEncoder},
        {"map cyclic data", 3, &BusDriver::mapCyclicData},
        {"service channel through a device", 5, &BusDriver::readWriteThroughDevice},
        {"drive", 5, &BusDriver::useDrive},
        {"motion scaling", 6, &BusDriver::scaleMotion},
        {"query device", 5, &BusDriver::queryDevice},
        {"bus parameter list", 2, &BusDriver::editBusParameterList},
        {"phase request", 3, &BusDriver::requestPhase},
        {"IDN through the master", 5, &BusDriver::accessIdnThroughMaster},
        {"query master", 3, &BusDriver::queryMaster},
        {"shell command", 4, &BusDriver::shellCommand},
        {"checked phase-up", 3, &BusDriver::checkedPhaseUp},
        {"ring fault", 2, &BusDriver::injectRingFault},
        {"cold reset", 1, &BusDriver::coldReset},
        {"stop after a torque job", 3, &BusDriver::stopAfterATorqueJob},
        {"error stop during a torque job", 2, &BusDriver::errorStopDuringATorqueJob},
        {"stop during a torque homing's halt", 2, &BusDriver::stopDuringATorqueHomingsHalt},
        {"delete a powered axis", 3, &BusDriver::deleteAPoweredAxis},
        {"telegram loss under a moving axis", 3, &BusDriver::loseTelegramsUnderAMovingAxis},
        {"two faults meeting under a moving axis", 2, &BusDriver::meetTwoFaultsUnderAMovingAxis},
        {"late ticks under an axis with a follower", 3, &BusDriver::lateTicksUnderAnAxisWithAFollower},
        {"hard-master external", 5, &BusDriver::callHardMasterExternal},
        {"device external", 8, &BusDriver::callDeviceExternal},
        {"external outside the module's life", 1, &BusDriver::callExternalOutsideTheModulesLife},
        {"blocking calls timing out among many requests", 2, &BusDriver::blockingCallsTimingOutAmongManyRequests},
        {"ids the PLC was not handed", 2, &BusDriver::reachForRequestsNotHanded},
        {"a device deleted with requests pending", 2, &BusDriver::deleteADeviceWithRequestsPending},
        {"cold reset with requests pending", 1, &BusDriver::coldResetWithRequestsPending},
        {"service channel lock failures", 2, &BusDriver::serviceChannelLockFailures},
        {"fetches below CP2", 1, &BusDriver::fetchRequestsBelowCp2},
        {"aborts as the bus comes back", 1, &BusDriver::abortRequestsAsTheBusComesBack},
        {"a device with safe nodes marked during a phase-up", 2, &BusDriver::markASafeNodeDeviceDuringAPhaseUp},
        {"a safety call held while what it found goes", 2, &BusDriver::holdASafetyCallWhileWhatItFoundGoes},
        {"full download with requests pending", 1, &BusDriver::fullDownloadWithRequestsPending},
        {"online change with requests pending", 1, &BusDriver::onlineChangeWithRequestsPending},
        {"a second application's program event with requests pending", 2,
         &BusDriver::secondApplicationsEventWithRequestsPending},
    };
    return table;
}

// ---------------------------------------------------------------------------------------
// Construction

BusDriver::BusDriver(std::uint32_t seed) : seed_(seed), random_(seed), safetySeed_(seed % 3 == 0)
{
    // Safety seeds: the station with two safe modules at 1, the controller at 2, as the
    // shell's set-up expects them (every third of them the station without an IP profile,
    // the next third the controller); then drives. Others: drives, then a plain station,
    // which every third seed has without an IP profile.
    const std::uint32_t drives = 2 + below(2);
    // Sercos addresses are given out from 10 upwards in ring order. A safety seed with two drives
    // has the station at 10, the controller at 11 and the drives at 12 and 13. pickSercosAddress
    // relies on 1 to 9 naming no slave.
    std::uint16_t address = 10;
    if (safetySeed_) {
        // Safety seeds are multiples of three, so seed % 9 is 0, 3 or 6 here: seed 3 leaves the
        // station without an IP profile, seed 6 the controller, and seed 9 neither. The station
        // has to be pushed first and the controller second, because the shell's set-up addresses
        // them as 1 and 2.
        slaves_.push_back({SercosSim::SlaveKind::io, address++, "ZV-SIMIO", seed % 9 == 3});
        slaves_.push_back(
            {SercosSim::SlaveKind::slc, address++, SercosSim::DefaultSafetyLogicControllerModel, seed % 9 == 6});
    }
    for (std::uint32_t i = 0; i < drives; ++i) {
        slaves_.push_back({SercosSim::SlaveKind::drive, address++, "ZV-SIMDRIVE"});
    }
    if (!safetySeed_) {
        // Only seeds that are no multiple of three get here, so the remainder is 1 or 2: seed 4
        // gives a station with an IP profile, seed 5 one without.
        slaves_.push_back({SercosSim::SlaveKind::io, address++, "ZV-SIMIO", seed % 3 == 2});
    }
    // The ring is built from the text slaveLines makes of slaves_, so the list must be complete by
    // now and must not change afterwards: a slave's index plus one is its topological address
    // everywhere below.
    system_ = std::make_unique<SercosRingSystem>(slaveLines(), FacadeController::defaultBuilders(), RingLine);
    // The service channel's time-outs, the PLC's blocking calls' and the phase control's, count
    // the ring's time: a call the slave answers within its cycles is not timed out on a host
    // that runs them slowly.
    ringTime_.emplace(system_->ring());
    master_ = &system_->master();
    // The watches are members handed to the system's cycle events. They must outlive the system,
    // which the destructor sees to by resetting system_ in its body, before any member is
    // destroyed.
    system_->cycleEvents().end.registerForEvent(allocationWatch_, 60000);
    system_->cycleEvents().end.registerForEvent(haltWatch_, 60000);
    system_->cycleEvents().end.registerForEvent(ringWatch_, 60000);
    system_->cycleEvents().end.registerForEvent(lateTickWatch_, 60000);
    phaseUpStepTask_.registerWith(*system_->module().getSercosEventManager());
    // The shell commands are free functions that take no master or device facade, so they are
    // pointed at this driver's. The destructor takes the pointers back.
    Sercos::Master::SercosShell::setFacades(master_, &system_->devices());
    (void)TestCommon::drainRuntimeLog();
}

BusDriver::~BusDriver()
{
    // The order matters: the shell holds pointers into the system, and ringTime_ was made from the
    // system's ring, so both let go before the system is destroyed.
    Sercos::Master::SercosShell::setFacades(nullptr, nullptr);
    ringTime_.reset();
    system_.reset();
    (void)TestCommon::drainRuntimeLog();
}

// On a safety seed the ring has a single station, the one at topological address 1, so the kind of
// the slave and the seed are enough to tell it.
bool BusDriver::hasSafeModules(const Slave& slave) const
{
    return slave.kind == SercosSim::SlaveKind::io && safetySeed_;
}

// Makes the text the simulated ring is constructed from, one line for each slave in ring order.
// failure prints the same text, so a report shows the ring the seed produced.
std::string BusDriver::slaveLines() const
{
    std::string lines;
    for (std::size_t i = 0; i < slaves_.size(); ++i) {
        const Slave& slave = slaves_[i];
        lines += std::string(SercosSim::slaveKindName(slave.kind)) + " address=" + std::to_string(slave.sercosAddress);
        if (hasSafeModules(slave)) {
            lines += " safemodules=4:47285:322,5:47285:322";
        }
        if (slave.withoutIp) {
            lines += " scp=FixCfg:1";
        }
        if (i == quickServiceChannelSlave()) {
            lines += " svcopen=0";
        }
        lines += "\n";
        if (slave.kind == SercosSim::SlaveKind::drive) {
            // The parameter's line comes after the line break that ends the drive's own line, so
            // it follows the drive it is meant for. Only drives get the extra register.
            lines += "param " + Register.asString() + " attr=0x00220000 value=0 min=0 max=2000000000\n";
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------------------
// Runs

void BusDriver::run(std::uint32_t steps)
{
    // Without NRT no action can do what it is meant to, so the run ends here with the one failure
    // instead of a failure for each step.
    if (!system_->start()) {
        failure("the bus did not reach NRT");
        return;
    }
    for (step_ = 1; step_ <= steps; ++step_) {
        // Held over the action, the publishing of the handles and the invariants, and given back
        // before the pause. Whoever else takes stepLock_ therefore gets in between two steps, when
        // the model and the module have been compared.
        std::unique_lock step(stepLock_);
        const std::vector<Action>& table = actions();
        unsigned int total = 0;
        for (const Action& action : table) {
            total += action.weight;
        }
        // A weighted draw: the pick is reduced by each weight it passes until it falls within one.
        // With the first weights 8 and 10, a pick of 12 passes "create device", becomes 4 and
        // lands on "configure address". As the pick is below the total, some entry is always
        // reached.
        unsigned int pick = below(total);
        for (const Action& action : table) {
            if (pick < action.weight) {
                // Set before the action runs, since failure reads it for the report while the
                // action is still under way.
                currentAction_ = action.name;
                ++actionCounts_[action.name];
                (this->*action.run)();
                break;
            }
            pick -= action.weight;
        }
        publishHandles();
        checkInvariants();
        step.unlock();
        // The first failure ends the run: after it the model may no longer match the module, and
        // further steps would only report consequences. HasFailure looks at the whole test, so a
        // failure added outside the step counts too.
        if (::testing::Test::HasFailure()) {
            return;
        }
        // The PLC task's next call comes a moment later, as in its next cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(below(3000)));
    }
    // The PLC's program ends with the bus in operation once more.
    currentAction_ = "end of the run";
    // The loop has left step_ one past the last step, so the entries of this closing phase-up
    // carry the number steps + 1.
    phaseUpAndCheck("the end of the run");
    checkInvariants();
}

void BusDriver::runWithReaderTask(std::uint32_t steps)
{
    // The flag is a local the reader holds by reference, so the thread must be joined before this
    // method returns. run comes back early after a failure as well, and stop is set in that case
    // too. The count is read after the join, when no pass is still going on.
    std::atomic<bool> stop{false};
    std::thread reader([&] { readerTask(stop); });
    run(steps);
    stop = true;
    reader.join();
    EXPECT_GT(readerCalls_.load(), 0u) << "the reader task read nothing";
}

void BusDriver::publishHandles()
{
    // The handles of deleted devices are published along with the live ones, so the reader also
    // polls handles that must not resolve any more. The list is built without the lock, which then
    // covers only the move.
    std::vector<std::uint32_t> handles;
    for (const auto& [handle, device] : devices_) {
        handles.push_back(handle);
    }
    handles.insert(handles.end(), goneHandles_.begin(), goneHandles_.end());
    const std::lock_guard lock(handlesLock_);
    publishedHandles_ = std::move(handles);
}

// A second PLC task: reads whatever the motion task writes, as a PLC program polls it.
void BusDriver::readerTask(std::atomic<bool>& stop)
{
    // The reader has its own generator, because random_ belongs to the step thread and a generator
    // must not be used by two threads without a lock. It is seeded from the run's seed, so the
    // reader's draws are fixed by it as well, and the actions' draws stay what they are with or
    // without a reader.
    std::mt19937 random(seed_ ^ 0xBEEFu);
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    while (!stop.load()) {
        std::vector<std::uint32_t> handles;
        {
            const std::lock_guard lock(handlesLock_);
            handles = publishedHandles_;
        }
        (void)master_->getActualPhase();
        (void)master_->isBusCommunicationInOperational();
        (void)master_->getCycleCounter();
        // A slave reached through the master while the phase control may rebuild the slave
        // list; the request id is never handed out, so no request of the other task is taken.
        try {
            // Reaches one past the last slave: with four slaves the draw gives 1 to 5, and 5 names
            // none. The exception such an address may bring is swallowed below.
            const auto address = static_cast<std::uint32_t>(1 + random() % (slaves_.size() + 1));
            (void)master_->readSVCResult(Sercos::TopologicalAddress(address), 0xFFFFFFF0u);
        } catch (const Util::Exception&) {
        }
        // The handles are a copy, so a device may be deleted while this loop goes on. Each group
        // of calls has its own try block: a stale handle, or one of another kind, ends its group
        // and the following ones still run. Nothing is judged here; the calls only have to get
        // along with the motion task.
        for (const std::uint32_t handle : handles) {
            try {
                const auto device = devices.getDeviceByHandle(handle);
                (void)device->getDeviceCommunicationState();
                (void)device->getCurrentWorkingMode();
                (void)device->getDesiredWorkingMode();
                // Has its own try block, so that a device which refuses its position still has its
                // bus aspect polled below.
                try {
                    (void)device->getActualPosition();
                } catch (const Util::Exception&) {
                }
                if (const auto aspect = devices.getBusAspectByHandle(handle)) {
                    (void)aspect->getPhysicalSlaveConnectionState();
                    (void)aspect->getDeviceCommunicationState();
                    (void)aspect->isBusOperationalAndNoPendingRequestToLeave();
                    (void)aspect->getTopologicalAddress();
                }
            } catch (const Util::Exception&) {
            }
            try {
                const auto drive = devices.getDriveByHandle(handle);
                (void)drive->getStatusWord();
                (void)drive->getControlWord();
                (void)drive->checkEnabled();
                (void)drive->isDriveWarningActive();
                (void)drive->isReadyForPowerOn();
                (void)drive->getCsxModeFromStatusWord();
                (void)drive->readPositionCommandValue();
                (void)drive->checkError();
            } catch (const Util::Exception&) {
            }
            try {
                (void)devices.getDriveByHandle(handle)->getActualTorque();
            } catch (const Util::Exception&) {
            }
            try {
                // The guard keeps the device while its aspect is used.
                const auto aspect = devices.getBusAspectByHandle(handle);
                if (auto* q519 = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf*>(aspect.get())) {
                    (void)q519->getDeviceStatusWord();
                }
            } catch (const Util::Exception&) {
            }
        }
        pollLikeAPlcProgram(random, handles);
        // Counts finished passes; runWithReaderTask expects at least one.
        readerCalls_.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 2000));
    }
}

// ---------------------------------------------------------------------------------------
// Calls, failures, invariants

bool BusDriver::plcCall(const std::string& what, Wrapper wrapper, const std::function<void()>& call)
{
    // Makes a call as the PLC's wrapper would and returns true only if nothing was thrown, which
    // is the callers' sign to update the model. A module exception is a legitimate refusal: it is
    // turned into the wrapper's code, counted and remembered. Any other exception, or anything
    // thrown that is no exception, is a failure. The handlers with a result code of their own come
    // first, since the first one that matches is taken.
    std::exception_ptr thrown;
    std::string text;
    try {
        call();
        ++resultCounts_[0];
        remember(what + " -> 0");
        return true;
    } catch (const DeviceAPI::DeviceApiException& e) {
        thrown = std::current_exception();
        text = e.what();
        // An exception that carries the success code would contradict itself, so the code is
        // looked at here, before the wrapper's translation could hide it.
        if (e.getResultCode() == DeviceApiResult::Success) {
            failure(what + ": a device-layer exception with code 0: " + text);
        }
    } catch (const Sercos::DataTypeExceptionWithError& e) {
        thrown = std::current_exception();
        text = e.what();
        if (e.getErrorNumber() == 0) {
            failure(what + ": a Sercos range exception with code 0: " + text);
        }
    } catch (const Util::Exception& e) {
        thrown = std::current_exception();
        text = e.what();
    } catch (const std::exception& e) {
        failure(what + ": not a module exception: " + e.what());
        return false;
    } catch (...) {
        failure(what + ": something that is no exception was thrown");
        return false;
    }
    // The number the PLC would read in the result of the external this wrapper stands for. If a
    // call that threw is translated to 0, the program would take a failure for success, which is
    // reported below.
    const std::int32_t result = PlcResults::resultOf(wrapper, thrown);
    ++resultCounts_[result];
    remember(what + " -> " + std::to_string(result) + " (" + text + ")");
    if (result == 0) {
        failure(what + ": a failure reads as success: " + text);
    }
    return false;
}

void BusDriver::remember(const std::string& entry)
{
    // The phase is read when the entry is made, after the call has ended, so the entry of a phase
    // request shows where the bus stood right after the request, not before it.
    history_.push_back("step " + std::to_string(step_) + " [" + phaseName(phase()) + "]: " + entry);
}

// Adds a test failure with what is needed to follow it: seed, step, action, ring, model, last
// calls and runtime log. It does not end anything, so callers return by themselves where going on
// makes no sense. The runtime log is emptied by printing it, and a second failure shows only what
// came after.
void BusDriver::failure(const std::string& what)
{
    constexpr std::size_t Last = 40;
    const bool everything = std::getenv("ZV_BUS_DRIVER_HISTORY") != nullptr;
    std::ostringstream calls;
    // Starts 40 entries before the end: with 100 entries the output begins at index 60. The test
    // on the size also keeps the unsigned subtraction from wrapping while there are fewer than 40.
    for (std::size_t i = (everything || history_.size() < Last) ? 0 : history_.size() - Last; i < history_.size(); ++i) {
        calls << "\n  " << history_[i];
    }
    std::ostringstream model;
    for (const auto& [handle, device] : devices_) {
        model << "\n  " << handle << ": " << kindName(device.kind) << ", mode " << device.mode << ", topological "
              << (device.topological ? std::to_string(*device.topological) : "-") << ", Sercos "
              << (device.sercos ? std::to_string(*device.sercos) : "-") << ", desired " << device.desired
              << (device.informationCheck ? ", information checked" : "") << (device.safetySetUp ? ", safety set-up" : "")
              << (device.unpredictable ? ", unpredictable" : "");
    }
    std::ostringstream log;
    for (const std::string& text : TestCommon::drainRuntimeLog()) {
        log << "\n  " << text;
    }
    ADD_FAILURE() << "seed " << seed_ << ", step " << step_ << " (" << currentAction_ << "): " << what
                  << "\nring:\n" << slaveLines() << "devices:" << model.str() << "\nlast calls:" << calls.str()
                  << "\nruntime log:" << log.str();
}

void BusDriver::checkInvariants()
{
    // Runs after every action and once more at the end of the run. A marked device is in
    // goneHandles_ at once, so its handle must stop resolving immediately, although the facade may
    // go on counting the device until its sweep.
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    // No handle of a deleted (or marked) device resolves, every live one does.
    for (const std::uint32_t handle : goneHandles_) {
        // The exception for an invalid handle is the one right answer. A lookup that succeeds is a
        // failure, and so is any other standard exception.
        try {
            (void)devices.getDeviceByHandle(handle);
            failure("the handle " + std::to_string(handle) + " of a deleted device resolves");
            return;
        } catch (const DeviceAPI::DeviceApiException_InvalidDeviceHandle&) {
        } catch (const std::exception& e) {
            failure("the handle " + std::to_string(handle) + " of a deleted device: " + e.what());
            return;
        }
    }
    for (const auto& [handle, device] : devices_) {
        try {
            if (devices.getDeviceByHandle(handle)->getType() < 0) {
                failure("device " + std::to_string(handle) + " has no type");
            }
        } catch (const std::exception& e) {
            failure("the live device " + std::to_string(handle) + " does not resolve: " + e.what());
            return;
        }
    }
    // The count: the driver's own devices, and the marked ones until their sweep.
    const std::uint32_t count = devices.getNumberOfAllAvailableDevices();
    // With five devices held and no sweep pending, the facade must count exactly five. While a
    // sweep is pending it may count more, as marked devices are still there; four would be wrong
    // in either case, because a live device would be missing.
    if (count < devices_.size() || (!sweepPending_ && count != devices_.size())) {
        failure("the facade counts " + std::to_string(count) + " devices, the PLC holds " +
                std::to_string(devices_.size()) + (sweepPending_ ? " and some marked" : ""));
    }
    // The total reported last is kept, so the same allocations are not reported again after a
    // later step.
    if (allocationWatch_.allocations() > allocationsReported_) {
        allocationsReported_ = allocationWatch_.allocations();
        failure("the motion task's cycle allocated at CP4 (" + std::to_string(allocationsReported_) + " in " +
                std::to_string(allocationWatch_.cyclesCounted()) + " cycles)");
    }
    // The log is read now and then, so that it stays short.
    if (step_ % 8 == 0) {
        (void)TestCommon::drainRuntimeLog();
    }
}

// ---------------------------------------------------------------------------------------
// Handles and values

std::uint32_t BusDriver::pickHandle()
{
    // Accepts every device, so 88 draws in 100 give a live one as long as there is any; the others
    // test how a call treats a handle that names nothing.
    return pickHandleOf([](const Device&) { return true; });
}

// Mostly a live device of the wanted kind, sometimes any live one, a stale one or one that
// was never handed out.
std::uint32_t BusDriver::pickHandleOf(const std::function<bool(const Device&)>& wanted)
{
    // Of 100 draws, 0 to 79 give a wanted device, 80 to 87 any live one, 88 to 94 a deleted one
    // and the rest an invented one. An empty group leaves its share to the next: without a wanted
    // device all draws below 88 give any live one, and without any device all draws below 95 a
    // deleted one. The caller therefore has to expect any kind of handle, or none that exists.
    std::vector<std::uint32_t> matching;
    std::vector<std::uint32_t> live;
    for (const auto& [handle, device] : devices_) {
        live.push_back(handle);
        if (wanted(device)) {
            matching.push_back(handle);
        }
    }
    const std::uint32_t roll = below(100);
    if (!matching.empty() && roll < 80) {
        return matching[below(static_cast<std::uint32_t>(matching.size()))];
    }
    if (!live.empty() && roll < 88) {
        return live[below(static_cast<std::uint32_t>(live.size()))];
    }
    if (!goneHandles_.empty() && roll < 95) {
        return goneHandles_[below(static_cast<std::uint32_t>(goneHandles_.size()))];
    }
    // Handles rise with each creation, which createDevice checks, so the numbers just above the
    // highest known one have not been handed to the driver yet. below(5) is drawn whichever of the
    // four entries is then chosen.
    const std::uint32_t invented[] = {0u, highestHandle_ + 1 + below(5), 0xE51D359Cu, 0xFFFFFFFFu};
    return invented[below(4)];
}

std::uint32_t BusDriver::pickTopologicalAddress()
{
    // Mostly a slave of the ring, then up to three addresses past its end, then the limits of the
    // range. With four slaves that is 1 to 4, 5 to 7, and 0, 256, 257 or the largest number. 256
    // may be configured although no slave has it, whereas 0 and 257 must be refused.
    const auto slaves = static_cast<std::uint32_t>(slaves_.size());
    const std::uint32_t roll = below(100);
    if (roll < 85) {
        return 1 + below(slaves);
    }
    if (roll < 93) {
        return slaves + 1 + below(3);
    }
    const std::uint32_t hostile[] = {0u, 256u, 257u, 0xFFFFFFFFu};
    return hostile[below(4)];
}

std::uint16_t BusDriver::pickSercosAddress()
{
    // Four draws in five give a slave's own address. The next tenth gives 1 to 9, which are valid
    // but name no slave, as the ring starts at 10. The last tenth takes the limits: 511 may be
    // taken, while 512 and above must be refused.
    const std::uint32_t roll = below(100);
    if (roll < 80) {
        return slaves_[below(static_cast<std::uint32_t>(slaves_.size()))].sercosAddress;
    }
    if (roll < 90) {
        return static_cast<std::uint16_t>(1 + below(9));
    }
    const std::uint16_t hostile[] = {0u, 511u, 512u, 600u, 0xFFFFu};
    return hostile[below(5)];
}

double BusDriver::hostileValue()
{
    // The ends of what a double can hold, along with values of the wrong sign or size. Not all of
    // them are wrong for every setter, so the callers do not count on a refusal; they check what
    // holds either way.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             1e300,
                             -1e300,
                             -1.0,
                             0.0,
                             4294967296.0};
    return values[below(static_cast<std::uint32_t>(std::size(values)))];
}

double BusDriver::valueFor(bool hostile, double low, double high)
{
    // A hostile value ignores the range. Otherwise the value is spread evenly from low up to high.
    if (hostile) {
        return hostileValue();
    }
    return low + (high - low) * std::uniform_real_distribution<double>(0.0, 1.0)(random_);
}

// below gives 0 to 99, so chance(30) is true for 0 to 29, chance(0) never and chance(100) always.
bool BusDriver::chance(unsigned int percent) { return below(100) < percent; }

// Gives 0 to bound - 1. A bound of 0 gives 0, because bound - 1 would wrap to the largest number;
// in that case nothing is drawn, and the generator stays where it was.
std::uint32_t BusDriver::below(std::uint32_t bound)
{
    return bound == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
}

// Each call gets a zeroed buffer that is kept in buffers_. A request queued without blocking may
// still be pending when its action has long returned, so its data must not live on the stack.
// Pointers handed out earlier stay in use while the list grows, so the container must not move its
// elements.
std::uint16_t* BusDriver::buffer()
{
    buffers_.emplace_back();
    buffers_.back().fill(0);
    return buffers_.back().data();
}

// Null means the handle is a deleted or invented one, so the actions test the pointer before they
// write the model. It points into devices_ and is valid until forget erases the entry.
BusDriver::Device* BusDriver::modelOf(std::uint32_t handle)
{
    const auto found = devices_.find(handle);
    return found == devices_.end() ? nullptr : &found->second;
}

// Moves a handle from the live devices to the deleted ones. From now on checkInvariants demands
// that the handle does not resolve, and allows the facade a higher count until the sweep. The
// expected binding goes as well, or a later comparison would still wait for this device on its
// slave. A handle the driver does not hold changes nothing.
void BusDriver::forget(std::uint32_t handle)
{
    if (devices_.erase(handle) != 0) {
        goneHandles_.push_back(handle);
        sweepPending_ = true;
        expectedBindings_.erase(handle);
    }
}

Sercos::Master::PhaseNumerical::Type BusDriver::phase() { return master_->getActualPhase(); }

// The master finds a slave in its list, which the phase control builds anew when the bus
// enters CP2; nothing keeps a slave while a PLC task uses it (see the README). The PLC
// reaches a slave (its parameters, its plate, its words) only while the bus is not
// changing phase: in the phase it was asked for.
bool BusDriver::busSteady() { return phase() == master_->getDesiredPhase(); }

bool BusDriver::waitForPhase(Sercos::Master::PhaseNumerical::Type wanted, std::chrono::milliseconds timeout)
{
    return system_->waitInRingTime([&] { return phase() == wanted; }, timeout);
}

// ---------------------------------------------------------------------------------------
// Devices

void BusDriver::createDevice()
{
    // At the limit the step deletes instead, which makes room for later steps to create again.
    if (devices_.size() >= MaximumDevices) {
        markDevice();
        return;
    }
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    // The repeated entries are the weights: of nine draws three give a drive, two a bus device and
    // one each of the other kinds.
    static const Kind kinds[] = {Kind::busDevice, Kind::busDevice, Kind::drive, Kind::drive, Kind::drive,
                                 Kind::staticDrive, Kind::encoderByEvent, Kind::encoderByBus, Kind::controller};
    const Kind kind = kinds[below(static_cast<std::uint32_t>(std::size(kinds)))];
    std::uint32_t handle = 0;
    const bool created = plcCall(std::string("create ") + kindName(kind), Wrapper::device, [&] {
        switch (kind) {
        case Kind::busDevice:
            handle = devices.createBusDeviceAndReturnHandle();
            break;
        case Kind::drive:
            handle = devices.createBusDriveAndReturnHandle();
            break;
        case Kind::staticDrive:
            handle = devices.createStaticBusDriveAndReturnHandle();
            break;
        case Kind::encoderByEvent:
            handle = devices.createEncoderFedByEventAndReturnHandle();
            break;
        case Kind::encoderByBus:
            handle = devices.createEncoderFedByBusDeviceAndReturnHandle();
            break;
        case Kind::controller:
            handle = devices.createBusSafeLogicControllerAndReturnHandle();
            break;
        }
    });
    if (!created) {
        return;
    }
    // Handles have to rise and must not be used twice. Other parts build on that: pickHandleOf
    // invents handles above the highest one, and discoverShellDevices looks for new devices only
    // there.
    if (handle <= highestHandle_ || devices_.count(handle) != 0) {
        failure("the new device got the handle " + std::to_string(handle) + " already handed out");
        return;
    }
    remember("  handle " + std::to_string(handle));
    highestHandle_ = handle;
    Device& device = devices_[handle];
    device.handle = handle;
    device.kind = kind;
    // A drive comes with cyclic data and a connection in both directions, so the model notes them
    // at once. Other kinds start with nothing mapped; refreshConnection finds out later whether
    // they have got a connection.
    if (kind == Kind::drive || kind == Kind::staticDrive) {
        device.mappedAt = driveDefaults(DeviceAPI::MasterCommunicationType::DeviceToMaster);
        device.mappedMdt = driveDefaults(DeviceAPI::MasterCommunicationType::MasterToDevice);
        device.atConnection = true;
    }
    // On the ring without a controller, the controller's outcome is not the driver's to say.
    if (kind == Kind::controller && !safetySeed_) {
        device.unpredictable = true;
    }
}

void BusDriver::configureAddress()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandleOf([this](const Device& device) { return hasBusAspect(device.kind); });
    Device* const device = modelOf(handle);
    const std::string name = "device " + std::to_string(handle);
    const std::uint32_t roll = below(100);
    if (roll < 25) {
        // Nine draws in ten give the valid modes 0 and 1; the rest give 2 to 4, which must be
        // refused. If such a call returns, that alone is the failure.
        const std::uint32_t mode = chance(90) ? below(2) : 2 + below(3);
        if (plcCall(name + ": identification mode " + std::to_string(mode), Wrapper::device, [&] {
                devices.getBusAspectByHandle(handle)->setIdentificationMode(
                    static_cast<AddressIdentification::Type>(mode));
            }) &&
            device != nullptr) {
            if (mode > 1) {
                failure("identification mode " + std::to_string(mode) + " was taken");
            }
            device->mode = static_cast<AddressIdentification::Type>(mode);
            // Any change to a device of the shell's safety set-up takes the set-up out of what the
            // driver can predict, even if the new value equals the old one. The mark is only ever
            // added to here, so an earlier one stays.
            device->unpredictable = device->unpredictable || device->safetySetUp;
        }
    } else if (roll < 65) {
        const std::uint32_t address = pickTopologicalAddress();
        if (plcCall(name + ": topological address " + std::to_string(address), Wrapper::deviceTopologicalAddress,
                    [&] {
                        // The address object is made inside the call, so an exception from its
                        // constructor is counted as the call's result, just like one from the
                        // setter.
                        devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(
                            DeviceAPI::TopologicalAddress(address));
                    }) &&
            device != nullptr) {
            if (address == 0 || address > 256) {
                failure("the topological address " + std::to_string(address) + " was taken");
            }
            device->topological = address;
            device->unpredictable = device->unpredictable || device->safetySetUp;
        }
    } else {
        // Both kinds of address may be configured on one device. Neither replaces the other in the
        // model; the identification mode decides at the phase-up which of them counts.
        const std::uint16_t address = pickSercosAddress();
        if (plcCall(name + ": Sercos address " + std::to_string(address), Wrapper::device, [&] {
                devices.getBusAspectByHandle(handle)->setConfiguredBusSpecificDeviceAddress(
                    DeviceAPI::BusSpecificDeviceAddress(address));
            }) &&
            device != nullptr) {
            if (address > 511) {
                failure("the Sercos address " + std::to_string(address) + " was taken");
            }
            device->sercos = address;
            device->unpredictable = device->unpredictable || device->safetySetUp;
        }
    }
}

void BusDriver::setWorkingMode()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandle();
    Device* const device = modelOf(handle);
    // In 92 of 100 draws a valid mode, 0 or 1, otherwise 2 to 101.
    const std::uint32_t mode = chance(92) ? below(2) : 2 + below(100);
    const std::string name = "device " + std::to_string(handle) + ": desired working mode " + std::to_string(mode);
    // The binding converts the PLC's value first: a value out of range goes no further.
    if (plcCall(name, Wrapper::device, [&] {
            const WorkingMode::type converted = WorkingMode::fromInt(mode);
            devices.getDeviceByHandle(handle)->setDesiredWorkingMode(converted);
        }) &&
        device != nullptr) {
        device->desired = static_cast<WorkingMode::type>(mode);
        device->unpredictable = device->unpredictable || device->safetySetUp;
        // Kinds without a bus aspect, the encoders, have to refuse every working mode, so a call
        // that returned for one of them is a failure whatever the value was.
        if (!hasBusAspect(device->kind)) {
            failure("an encoder took working mode " + std::to_string(mode));
        }
    }
}

void BusDriver::setDeviceInformation()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandleOf([this](const Device& device) { return hasBusAspect(device.kind); });
    Device* const device = modelOf(handle);
    // Any combination may be taken here, even one no slave matches. It counts at the phase-up:
    // expectedSlave compares the three values kept below with the slave the device names, and only
    // if the check is switched on.
    static const char* const ids[] = {"ZV-SIMDRIVE", "ZV-SIMIO", SercosSim::DefaultSafetyLogicControllerModel,
                                      "OTHER", ""};
    const std::string id = ids[below(static_cast<std::uint32_t>(std::size(ids)))];
    const std::uint16_t vendor = chance(85) ? VendorCode : static_cast<std::uint16_t>(below(0x10000));
    const bool check = chance(70);
    if (plcCall("device " + std::to_string(handle) + ": device information " + id + ", " + std::to_string(vendor) +
                    (check ? ", checked" : ""),
                Wrapper::device,
                [&] { devices.getDeviceByHandle(handle)->setDeviceInformation(id, vendor, check); }) &&
        device != nullptr) {
        device->informationCheck = check;
        device->requiredDeviceId = id;
        device->requiredVendorCode = vendor;
        device->unpredictable = device->unpredictable || device->safetySetUp;
    }
}

void BusDriver::markDevice()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandle();
    Device* const device = modelOf(handle);
    const bool asStatic = chance(30);
    // Tries both ways of deleting on any kind of device. Whichever call returns, the handle is
    // treated as gone, so checkInvariants requires right after this step that it no longer
    // resolves.
    const bool marked =
        plcCall("device " + std::to_string(handle) + (asStatic ? ": prepare static deletion" : ": mark for deletion"),
                Wrapper::device, [&] {
                    const auto target = devices.getDeviceByHandle(handle);
                    if (asStatic) {
                        target->prepareStaticDeviceForDelete();
                    } else {
                        target->markForDeletion();
                    }
                });
    if (!marked || device == nullptr) {
        return;
    }
    // A static drive may only go through prepareStaticDeviceForDelete; markForDeletion has to
    // refuse it. The kind is read before forgetMarked, which erases the entry this pointer refers
    // to.
    if (!asStatic && device->kind == Kind::staticDrive) {
        failure("a static drive was marked for deletion");
    }
    forgetMarked(handle);
}

void BusDriver::forgetMarked(std::uint32_t handle)
{
    // Without one of its devices the shell's safety set-up is no longer the driver's to
    // predict.
    if (const Device* const device = modelOf(handle); device != nullptr && device->safetySetUp) {
        // Marks every device of the set-up, the one about to go included, before forget erases it.
        // After that, the phase-ups with the remaining ones are no longer predicted.
        for (auto& [other, model] : devices_) {
            model.unpredictable = model.unpredictable || model.safetySetUp;
        }
    }
    forget(handle);
}

void BusDriver::nameDevice()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandle();
    // One draw in five is a name of 300 characters. Such a name may be refused with an exception
    // or kept whole; a name that is taken but reads back differently is a failure.
    const std::string name = chance(80) ? "device" + std::to_string(handle) : std::string(300, 'N');
    plcCall("device " + std::to_string(handle) + ": name", Wrapper::device, [&] {
        const auto device = devices.getDeviceByHandle(handle);
        device->setName(name);
        if (device->getName() != name) {
            failure("the name did not stay");
        }
    });
}

void BusDriver::configureEncoder()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandleOf([](const Device& device) {
        return device.kind == Kind::encoderByBus || device.kind == Kind::encoderByEvent;
    });
    const Device* const encoder = modelOf(handle);
    // A stale handle, or one of another kind, does not count as an encoder fed by an event. It
    // goes on to the branch below, where the lookup or the cast refuses it.
    if (encoder != nullptr && encoder->kind == Kind::encoderByEvent) {
        Util::EventIdentifier identifier{0, 0x1000u + below(16)};
        plcCall("encoder " + std::to_string(handle) + ": event", Wrapper::device, [&] {
            const auto encoderDevice = devices.getEncoderByHandle(handle);
            auto* bypasser = dynamic_cast<DeviceAPI::Encoders::EncoderPlcBypasser*>(encoderDevice->getEncoderHardwareIf());
            // The cast gives null if the encoder's hardware is of another type. The driver then
            // throws the exception itself, so that plcCall counts the case as a refusal.
            if (bypasser == nullptr) {
                throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("not fed by an event");
            }
            bypasser->initializeCommunication(&identifier);
        });
        return;
    }
    const std::uint32_t partner = pickHandleOf([](const Device& device) {
        return device.kind == Kind::drive || device.kind == Kind::staticDrive || device.kind == Kind::busDevice;
    });
    Device* const partnerModel = modelOf(partner);
    // The value the partner sends: its feedback (a drive's velocity, a station's inputs),
    // now and then a value its slave cannot send.
    CyclicValue value{IDN::IoInputData.getIdnNumber(), 4};
    if (partnerModel != nullptr && partnerModel->kind != Kind::busDevice) {
        // A drive or static drive feeds the encoder its actual velocity, a plain bus device its
        // station's inputs. The kind of the device decides, not the slave it will be bound to: a
        // bus device that names a drive's address offers inputs the drive cannot send, and the
        // phase-up is then expected to be refused.
        value = {IDN::ActVel.getIdnNumber(), 4};
    }
    if (chance(10)) {
        value = {IDN::compose('P', 0, 3500 + below(10), 0, 0).getIdnNumber(), 4};
    }
    if (plcCall("encoder " + std::to_string(handle) + ": fed by " + std::to_string(partner) + " with " +
                    IDN(value.idn).asString(),
                Wrapper::device, [&] {
                    const auto encoderDevice = devices.getEncoderByHandle(handle);
                    auto* connector = dynamic_cast<DeviceAPI::Encoders::EncoderBusConnector*>(
                        encoderDevice->getEncoderHardwareIf());
                    if (connector == nullptr) {
                        throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("not fed by a bus device");
                    }
                    connector->initializeCommunication(partner, devices, value.idn, value.length);
                }) &&
        partnerModel != nullptr) {
        // The encoder's set-up maps the value on its partner, so the model notes it there and not
        // on the encoder. emplace keeps an entry that exists already, with its old length.
        partnerModel->mappedAt.emplace(value.idn, value.length);
    }
    if (partnerModel != nullptr) {
        // Done after a refusal as well, since the partner may have been given its connection
        // before the call failed.
        refreshConnection(*partnerModel);
    }
}

void BusDriver::mapCyclicData()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandleOf([this](const Device& device) { return hasBusAspect(device.kind); });
    Device* const device = modelOf(handle);
    const std::string name = "device " + std::to_string(handle);
    const bool drive = device != nullptr && (device->kind == Kind::drive || device->kind == Kind::staticDrive);
    const std::uint32_t roll = below(100);
    // Of 100 draws, 20 clear a direction and, on a drive, 20 more map the data of a
    // cyclic-synchronous mode; the rest map a single value. On any other device the middle share
    // falls to the single values.
    if (roll < 20) {
        // Cleared again: a drive maps its defaults anew.
        const auto direction = chance(50) ? DeviceAPI::MasterCommunicationType::DeviceToMaster
                                          : DeviceAPI::MasterCommunicationType::MasterToDevice;
        if (plcCall(name + ": clear direction " + std::to_string(direction), Wrapper::device,
                    [&] { devices.clearMasterCyclicConfigurationWithShortIdleTime(handle, direction); }) &&
            device != nullptr) {
            (direction == DeviceAPI::MasterCommunicationType::DeviceToMaster ? device->mappedAt : device->mappedMdt) =
                drive ? driveDefaults(direction) : std::map<std::uint32_t, std::uint16_t>{};
        }
        return;
    }
    if (drive && roll < 40) {
        // The cyclic-synchronous modes: the binding hands the PLC's IDN on unchanged.
        const bool csv = chance(50);
        // The fitting IDN in 85 of 100 draws, the velocity for CSV or the torque for CST;
        // otherwise any of the 4096 standard numbers. The call may take an IDN the slave does not
        // have, and the phase-up then has to refuse it.
        const std::uint32_t idn = chance(85) ? (csv ? IDN::SetVel : IDN::SetTorque).getIdnNumber()
                                             : IDN::compose('S', 0, below(4096), 0, 0).getIdnNumber();
        if (plcCall(name + (csv ? ": CSV with " : ": CST with ") + IDN(idn).asString(), Wrapper::drive, [&] {
                const auto target = devices.getDriveByHandle(handle);
                if (csv) {
                    target->mapCyclicDataForCSV(idn);
                } else {
                    target->mapCyclicDataForCST(idn);
                }
            })) {
            // The model gives the value the length of its mode, 4 for the velocity and 2 for the
            // torque. device is not null here, because drive is true only for a device of the
            // model.
            device->mappedMdt.emplace(idn, static_cast<std::uint16_t>(csv ? 4 : 2));
        }
        return;
    }
    const bool toMaster = chance(60);
    const auto [idn, length] = pickCyclicValue(handle, toMaster);
    // The lambda below needs the two numbers in a variable of their own, as C++17 does not let a
    // lambda capture structured bindings.
    const CyclicValue value{idn, length};
    const auto direction =
        toMaster ? DeviceAPI::MasterCommunicationType::DeviceToMaster : DeviceAPI::MasterCommunicationType::MasterToDevice;
    if (plcCall(name + ": map " + IDN(value.idn).asString() + " [" + std::to_string(value.length) + "] " +
                    (toMaster ? "from" : "to") + " the slave",
                Wrapper::device,
                [&] {
                    devices.getBusAspectByHandle(handle)->mapBusSpecificParameterIdToMasterCyclicConfiguration(
                        direction, value.idn, value.length);
                }) &&
        device != nullptr) {
        (toMaster ? device->mappedAt : device->mappedMdt).emplace(value.idn, value.length);
    }
    if (device != nullptr) {
        refreshConnection(*device);
    }
}

// Chooses from the values of the slave that fits the device's kind, so most mappings can work.
// Which slave the device ends up on is not looked at: a bus device that names a drive's address
// may get station values, and expectedPhaseUp then judges them by the drive's list.
std::pair<std::uint32_t, std::uint16_t> BusDriver::pickCyclicValue(std::uint32_t handle, bool toMaster)
{
    const Device* const device = modelOf(handle);
    const bool drive = device != nullptr && (device->kind == Kind::drive || device->kind == Kind::staticDrive);
    const SercosSim::SlaveKind kind = drive ? SercosSim::SlaveKind::drive : SercosSim::SlaveKind::io;
    const std::vector<CyclicValue> values = toMaster ? configurableAt(kind) : configurableMdt(kind);
    CyclicValue value = values.empty() ? CyclicValue{IDN::IoOutputData.getIdnNumber(), 4}
                                       : values[below(static_cast<std::uint32_t>(values.size()))];
    // The two changes are independent: one draw in ten takes a length from 0 to 8, one in ten a
    // manufacturer IDN that is in neither list. The length can come out right by chance, which the
    // prediction notices because it compares the values themselves.
    if (chance(10)) {
        value.length = static_cast<std::uint16_t>(below(9));
    }
    if (chance(10)) {
        value.idn = IDN::compose('P', 0, 3500 + below(10), 0, 0).getIdnNumber();
    }
    return {value.idn, value.length};
}

// A mapping that is refused may have created the direction's connection before: what the
// master does at the next phase-up depends on that.
void BusDriver::refreshConnection(Device& device)
{
    // If the buffer of the direction towards the master can be had, the model takes the connection
    // as given. An exception leaves the flag as it was; nothing here ever clears it.
    try {
        const auto aspect = system_->devices().getBusAspectByHandle(device.handle);
        if (auto* q519 = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf*>(aspect.get())) {
            (void)q519->getBufferToMasterCyclicData(DeviceAPI::MasterCommunicationType::DeviceToMaster);
            device.atConnection = true;
        }
    } catch (const Util::Exception&) {
    }
}

void BusDriver::readWriteThroughDevice()
{
    if (!busSteady()) {
        return;
    }
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandleOf([this](const Device& device) { return hasBusAspect(device.kind); });
    static const IDN idns[] = {IDN::VendorCode, IDN::DriveStatus, IDN::ActPos, IDN::SerialNumber,
                               IDN::IDNListOfAllOperationData, IDN::CtrlIMax, IDN::StorageMode,
                               IDN::compose('P', 0, 3500, 0, 0), IDN::DiagnosticMessage};
    const IDN idn = idns[below(static_cast<std::uint32_t>(std::size(idns)))];
    // Element 7, the operation data, in four draws of five and otherwise one of 0 to 6.
    const auto element = static_cast<BusParameterElement::Type>(chance(80) ? 7 : below(7));
    // Lengths: the value's own, a wrong one, or 0 for a list (with an honest header).
    const std::uint32_t length = chance(30) ? 0 : (chance(70) ? 2u + 2 * below(2) : below(40));
    std::uint16_t* data = buffer();
    // Length 0 stands for a list, whose first two words are its header: nothing in it yet, and
    // room for 4 to 1403. The room must stay within the buffer, since the answer is written into
    // it up to that length.
    if (length == 0) {
        data[0] = 0;
        data[1] = static_cast<std::uint16_t>(std::min<std::uint32_t>(below(1400) + 4, 1500));
    }
    const bool write = chance(35);
    const bool blocking = chance(40) && phase() == Sercos::Master::PhaseNumerical::Cp4;
    // A PLC that gives up on a request may fetch its result after the abort, or forget it.
    const bool fetchAfterAbort = chance(50);
    const std::string name = "device " + std::to_string(handle) + (write ? ": write " : ": read ") + idn.asString() +
                             "." + std::to_string(element) + " [" + std::to_string(length) + "]" +
                             (blocking ? " blocking" : "");
    plcCall(name, Wrapper::device, [&] {
        const auto aspect = devices.getAsyncBusCommunicationAspectByHandle(handle);
        if (blocking) {
            // The blocking calls return a code as well as throwing. The code is only noted, since
            // whether it is right depends on the slave, the parameter and the length drawn; to
            // plcCall the call counts as one that worked.
            const DeviceApiResult::Type result = write ? aspect->writeAsyncDataBlocking(idn.getIdnNumber(), element, data, length)
                                                       : aspect->readAsyncDataBlocking(idn.getIdnNumber(), element, data, length);
            remember("  result " + std::to_string(result));
            return;
        }
        const DeviceAPI::AsyncBusCommunicationResult queued =
            write ? aspect->writeAsyncDataNonBlocking(idn.getIdnNumber(), element, data, length)
                  : aspect->readAsyncDataNonBlocking(idn.getIdnNumber(), element, data, length);
        remember("  queued " + std::to_string(queued.first) + ", id " + std::to_string(queued.second));
        if (queued.first == DeviceApiResult::RequestPending) {
            // Polled a few times, as a PLC task does; given up on now and then.
            for (int poll = 0; poll < 40; ++poll) {
                // Both codes mean that the answer is still to come; any other ends the polling, be
                // it a success or an error.
                const DeviceApiResult::Type result = aspect->readAsyncBusCommunicationResult(queued.second);
                if (result != DeviceApiResult::RequestPending && result != DeviceApiResult::RequestStillRunning) {
                    remember("  result " + std::to_string(result));
                    return;
                }
                std::this_thread::sleep_for(1ms);
            }
            // Reached after 40 polls with at least a millisecond after each. The request is given
            // up so that it does not stay queued for a caller that no longer asks.
            aspect->abortAsyncBusCommunicationRequestCauseOfTimeout(queued.second);
            // Asks once more for an id that has just been aborted. Any code is accepted; the call
            // only has to return or throw a module exception. The choice was drawn before the
            // call, so the later draws do not depend on whether the request timed out.
            if (fetchAfterAbort) {
                remember("  after the abort " + std::to_string(aspect->readAsyncBusCommunicationResult(queued.second)));
            }
        }
    });
}

void BusDriver::useDrive()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle =
        pickHandleOf([](const Device& device) { return device.kind == Kind::drive || device.kind == Kind::staticDrive; });
    const std::string name = "drive " + std::to_string(handle);
    const std::uint32_t roll = below(10);
    // The draws 0 to 7 each have a call of their own; 8 and 9 both read the actual values, which
    // are checked to be finite.
    switch (roll) {
    case 0:
        plcCall(name + ": enable", Wrapper::drive,
                [&] { devices.getDriveByHandle(handle)->enableDriveOnlyIfNoAxisIsConnected(chance(50)); });
        break;
    case 1:
        plcCall(name + ": words and error", Wrapper::drive, [&] {
            const auto drive = devices.getDriveByHandle(handle);
            (void)drive->getControlWord();
            (void)drive->getStatusWord();
            (void)drive->checkEnabled();
            (void)drive->checkError();
        });
        break;
    case 2: {
        // All 32 random bits are used, so negative commands and both ends of the range occur.
        const auto increments = static_cast<std::int32_t>(random_());
        plcCall(name + ": position command " + std::to_string(increments), Wrapper::drive,
                [&] { devices.getDriveByHandle(handle)->writePositionCommandValue(increments); });
        break;
    }
    case 3: {
        // Up to 5000 in most draws, otherwise 5001 to 70535. Whether a value is taken or refused
        // is left open here; the call must only not end in a foreign exception.
        const std::uint32_t milliseconds = chance(70) ? below(5001) : 5001 + below(0xFFFFu);
        plcCall(name + ": power enable time-out " + std::to_string(milliseconds), Wrapper::drive,
                [&] { devices.getDriveByHandle(handle)->setPowerEnableTimeoutInMilliseconds(milliseconds); });
        break;
    }
    case 4: {
        const auto torque = static_cast<std::int16_t>(random_());
        plcCall(name + ": torque " + std::to_string(torque), Wrapper::drive, [&] {
            // The torque covers the whole 16-bit range, so the conversion has to stay finite at
            // its ends too, whatever the drive is scaled with.
            const double nm = devices.getDriveByHandle(handle)->convertTorqueFromDecipercentageToNm(torque);
            if (!std::isfinite(nm)) {
                failure("a torque of " + std::to_string(torque) + " converted to a value that is not finite");
            }
        });
        break;
    }
    case 5:
        plcCall(name + ": actual torque", Wrapper::drive, [&] { (void)devices.getDriveByHandle(handle)->getActualTorque(); });
        break;
    case 6:
        // A blocking read of the stall torque only where the service channel answers soon.
        if (phase() == Sercos::Master::PhaseNumerical::Cp4 && busSteady()) {
            plcCall(name + ": read stall torque", Wrapper::drive,
                    [&] { devices.getDriveByHandle(handle)->readContinuousStallTorque(IDN::ContinuousStallCurrent.getIdnNumber()); });
        }
        break;
    case 7:
        plcCall(name + ": modulo, mode, warning", Wrapper::drive, [&] {
            const auto drive = devices.getDriveByHandle(handle);
            (void)drive->getModuloValue();
            (void)drive->getCsxModeFromStatusWord();
            (void)drive->isDriveWarningActive();
            (void)drive->isReadyForPowerOn();
            (void)drive->readPositionCommandValue();
            (void)drive->getPowerEnableTimeoutInMilliseconds();
        });
        break;
    default:
        plcCall(name + ": actual values", Wrapper::drive, [&] {
            const auto device = devices.getDeviceByHandle(handle);
            const double position = device->getActualPosition();
            const double velocity = device->getActualVelocity();
            // scaleMotion tries resolutions up to the largest double on these same devices.
            // Whatever scaling was taken there, the values a PLC reads here must be neither
            // infinite nor NaN.
            if (!std::isfinite(position) || !std::isfinite(velocity)) {
                failure("actual values that are not finite");
            }
        });
        break;
    }
}

void BusDriver::scaleMotion()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandleOf([](const Device& device) {
        return device.kind != Kind::busDevice && device.kind != Kind::controller;
    });
    const bool hostile = chance(40);
    const std::string name = "motion device " + std::to_string(handle);
    // The resolutions and the gear go through scaleAsJudged, which compares the answer with a
    // calculation of its own. The filter, the dead time and the conversions are only called, with
    // no claim about their result beyond what plcCall checks.
    switch (below(7)) {
    case 0: {
        const double value = chance(40) ? hugeResolution() : valueFor(hostile, 1.0, 1e6);
        scaleAsJudged(handle, name + ": position resolution " + numberText(value), DeviceApiResult::InvalidPositionResolution,
               [&](ScalingOfDevice& s) { s.positionResolution = value; },
               [&](DeviceAPI::MotionAspectIf& motion) { motion.setPositionResolution(value); });
        break;
    }
    case 1: {
        const double value = chance(40) ? hugeResolution() : valueFor(hostile, 1.0, 1e7);
        scaleAsJudged(handle, name + ": increment resolution " + numberText(value), DeviceApiResult::InvalidIncrementResolution,
               [&](ScalingOfDevice& s) { s.incrementResolution = value; },
               [&](DeviceAPI::MotionAspectIf& motion) { motion.setIncrementResolution(value); });
        break;
    }
    case 2: {
        const bool extreme = chance(40);
        // Extreme takes an input close to the largest 32-bit number over an output of 1 to 3, a
        // ratio of up to 4294967295. Together with a resolution near the largest double it pushes
        // the products over the limit. Hostile goes the other way, an input of 0 or 1 over the
        // largest output, where 0 is no valid gear.
        const std::uint32_t in = extreme ? 0xFFFFFFFFu - below(3) : hostile ? below(2) : 1 + below(100);
        const std::uint32_t out = extreme ? 1 + below(3) : hostile ? 0xFFFFFFFFu : 1 + below(100);
        scaleAsJudged(handle, name + ": gear " + std::to_string(in) + "/" + std::to_string(out), DeviceApiResult::InvalidGearValue,
               [&](ScalingOfDevice& s) {
                   s.gearIn = in;
                   s.gearOut = out;
               },
               [&](DeviceAPI::MotionAspectIf& motion) { motion.setGearFactor(in, out); });
        break;
    }
    case 3: {
        const std::uint32_t size = hostile ? (chance(50) ? 0u : 0xFFFFFFFFu) : 1 + below(16);
        plcCall(name + ": filter " + std::to_string(size), Wrapper::device,
                [&] { devices.getMotionAspectByHandle(handle)->setFilterWindowSize(size); });
        break;
    }
    case 4: {
        const double delay = valueFor(hostile, 0.0, 0.004);
        plcCall(name + ": dead time " + std::to_string(delay), Wrapper::device,
                [&] { devices.getMotionAspectByHandle(handle)->setDeadTimeCompensationDelay(delay); });
        break;
    }
    case 5: {
        const double position = valueFor(hostile, -1e4, 1e4);
        plcCall(name + ": to increments " + std::to_string(position), Wrapper::device,
                [&] { (void)devices.getMotionAspectByHandle(handle)->convertUserUnitToIncrements(position); });
        break;
    }
    default: {
        const auto increments = static_cast<std::int32_t>(random_());
        plcCall(name + ": to user units " + std::to_string(increments), Wrapper::device, [&] {
            const double position = devices.getMotionAspectByHandle(handle)->convertIncrementsToUserUnits(increments);
            (void)position;
        });
        break;
    }
    }
}

// The stream writes 1e+300 where std::to_string would print all 301 digits before the point and
// fill the history with them.
std::string BusDriver::numberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

double BusDriver::hugeResolution()
{
    // The exponent is spread evenly from 280 to 308.3, so each power of ten is equally likely. At
    // the upper end the power passes the largest double, about 1.8e308, and becomes infinite; the
    // minimum then turns it into that largest double, so the result is always finite.
    return std::min(std::pow(10.0, 280.0 + 28.3 * std::uniform_real_distribution<double>(0.0, 1.0)(random_)),
                    std::numeric_limits<double>::max());
}

void BusDriver::scaleAsJudged(std::uint32_t handle, const std::string& what, std::int32_t code,
                              const std::function<void(ScalingOfDevice&)>& change,
                              const std::function<void(DeviceAPI::MotionAspectIf&)>& set)
{
    // Reads the scaling, makes the call, applies the same change to a copy of the old scaling and
    // judges the copy. Three things must hold: a refused call changes nothing, a scaling that
    // leaves the finite doubles is not taken, and one that stays within them is not refused with
    // the setter's own code. change and set must therefore describe the same change, or the wrong
    // scaling is judged.
    const std::optional<ScalingOfDevice> before = scalingOf(handle);
    std::int32_t refusal = 0;
    const bool taken = plcCall(what, Wrapper::device, [&] {
        try {
            set(*system_->devices().getMotionAspectByHandle(handle));
        } catch (const DeviceAPI::DeviceApiException& e) {
            // The code is kept for the check below, and the exception goes on, so that plcCall
            // still counts and remembers it as for any other call.
            refusal = e.getResultCode();
            throw;
        }
    });
    // The handle had no scaling to begin with, as with a stale one, so there is nothing to
    // compare.
    if (!before) {
        return;
    }
    ScalingOfDevice candidate = *before;
    change(candidate);
    const std::optional<ScalingOfDevice> after = scalingOf(handle);
    const ScalingVerdict verdict = judgeScaling(candidate);
    // A reading that fails after the call gives an empty value, which differs from the one before
    // and so counts as a change. Only the setter's own code is held against a refusal within the
    // range; a refusal for another reason says nothing about the numbers.
    if (!taken && !(after == before)) {
        failure(what + ": refused, yet the device's scaling changed");
    } else if (taken && verdict == ScalingVerdict::beyond) {
        failure(what + ": taken, though the scaling leaves the finite doubles");
    } else if (!taken && refusal == code && verdict == ScalingVerdict::finite) {
        failure(what + ": refused with " + std::to_string(code) + " within the finite doubles");
    }
}

std::optional<BusDriver::ScalingOfDevice> BusDriver::scalingOf(std::uint32_t handle)
{
    try {
        // Nothing is returned if the handle does not resolve, the device has no motion aspect or a
        // getter throws; the caller then leaves out the judgement.
        const auto motion = system_->devices().getMotionAspectByHandle(handle);
        return ScalingOfDevice{motion->getIncrementResolution(), motion->getPositionResolution(), motion->getGearIn(),
                               motion->getGearOut()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// In long double, whose range holds every product of two doubles and a gear: the ratios between
// increments and user units, the divisor of the revolutions per minute, and the largest
// feedback the 32-bit counter can give (its range over the cube of the shortest Sercos cycle,
// 31.25 us), each within the normal finite doubles or not; a draw within 1e-9 of a bound is at
// it.
BusDriver::ScalingVerdict BusDriver::judgeScaling(const ScalingOfDevice& s)
{
    constexpr long double Largest = std::numeric_limits<double>::max();
    constexpr long double Smallest = std::numeric_limits<double>::min();
    constexpr long double Cycle = 31.25e-6L;
    const long double increments = s.incrementResolution;
    const long double units = s.positionResolution;
    const long double in = s.gearIn;
    const long double out = s.gearOut;
    // Written as a negated "all of these hold", because a NaN compares false with everything and
    // so ends up here; a test for values below 1 would let it through. Resolutions below 1, a gear
    // of 0 and infinities are turned away as well, so no division below is by zero.
    if (!(increments >= 1.0L && units >= 1.0L && in >= 1.0L && out >= 1.0L && increments <= Largest && units <= Largest)) {
        return ScalingVerdict::beyond;
    }
    // An example: a position resolution of 1e308 and a gear of 4294967295 to 1 give units * in of
    // about 4.3e317. That is beyond the largest double, about 1.8e308, but still an ordinary long
    // double where that type has the wider range, so the comparison sees the true size instead of
    // an infinity.
    const long double unitsPerIncrement = units * in / (increments * out);
    const long double normal[] = {increments / units, increments / units * out, increments * out / (units * in),
                                  unitsPerIncrement};
    // These two only have an upper limit. The counter's range over the cube of the cycle is about
    // 1.4e23, so units per increment above roughly 1.3e285 take the feedback out of the doubles,
    // although the ratio itself is still far from the limit.
    const long double bounded[] = {units * in, unitsPerIncrement * 4294967296.0L / (Cycle * Cycle * Cycle)};
    bool beyond = false;
    bool near = false;
    for (const long double x : normal) {
        beyond = beyond || x < Smallest || x > Largest;
        near = near || std::fabs(x / Smallest - 1.0L) < 1e-9L || std::fabs(x / Largest - 1.0L) < 1e-9L;
    }
    for (const long double x : bounded) {
        beyond = beyond || x > Largest;
        near = near || std::fabs(x / Largest - 1.0L) < 1e-9L;
    }
    // Being near a limit wins over being beyond it. There the rounding in double arithmetic may
    // fall either way, and scaleAsJudged accepts both a taken and a refused call.
    return near ? ScalingVerdict::atTheBoundary : (beyond ? ScalingVerdict::beyond : ScalingVerdict::finite);
}

void BusDriver::queryDevice()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t handle = pickHandle();
    const std::string name = "device " + std::to_string(handle);
    // The plate, the words and the diagnosis reset reach the device's slave.
    switch (busSteady() ? below(6) : below(3)) {
    case 0:
        plcCall(name + ": communication state", Wrapper::device, [&] {
            const std::uint32_t state = devices.getDeviceByHandle(handle)->getDeviceCommunicationState();
            // The state reaches the PLC as a number; only 0 to 4 are expected, in any phase and
            // for any kind of device.
            if (state > 4) {
                failure("communication state " + std::to_string(state));
            }
        });
        break;
    case 1:
        plcCall(name + ": topological address", Wrapper::device,
                [&] { (void)devices.getBusAspectByHandle(handle)->getTopologicalAddress(); });
        break;
    case 2:
        plcCall(name + ": real Sercos address", Wrapper::device,
                [&] { (void)devices.getBusAspectByHandle(handle)->getRealBusSpecificDeviceAddress(); });
        break;
    case 3:
        plcCall(name + ": type plate", Wrapper::device, [&] {
            // A device may have no plate to show. That is a valid answer and not a failure, so the
            // pointer is tested before its use.
            if (const DeviceAPI::TypePlate* plate = devices.getBusAspectByHandle(handle)->getTypePlate()) {
                (void)plate->getVendorDeviceId();
            }
        });
        break;
    case 4:
        plcCall(name + ": IP address and words", Wrapper::device, [&] {
            const auto aspect = devices.getBusAspectByHandle(handle);
            (void)aspect->getIpAddressFromDevice().getIpAsString();
            if (auto* q519 = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf*>(aspect.get())) {
                (void)q519->getDeviceStatusWord();
                (void)q519->getDeviceControlWord();
            }
        });
        break;
    default:
        plcCall(name + ": reset diagnosis", Wrapper::device,
                [&] { devices.getBusAspectByHandle(handle)->resetBusDeviceDiagnosis(); });
        break;
    }
}

void BusDriver::editBusParameterList()
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    // The handle is drawn without regard to the entries made before: seven draws in ten come from
    // the narrow range 77 to 96, so that registering, reading and deleting often meet on the same
    // one; the others come from nearly the whole 16-bit range.
    const auto handle = static_cast<DeviceAPI::BusParameterListHandleType>(chance(70) ? 77 + below(20) : below(0xFFFF));
    switch (below(4)) {
    case 0:
        plcCall("parameter list: new entry", Wrapper::device, [&] { (void)devices.createEntryInBusParameterList(); });
        break;
    case 1: {
        // One draw in five registers the number 0 instead of a composed IDN.
        const std::uint32_t idn = chance(80) ? IDN::compose('P', 0, below(4096), 0, 0).getIdnNumber() : 0;
        plcCall("parameter list: register on " + std::to_string(static_cast<std::uint32_t>(handle)), Wrapper::device, [&] {
            devices.registerBusSpecificParameterId(handle, DeviceAPI::DeviceBuses::Sercos, idn);
        });
        break;
    }
    case 2:
        plcCall("parameter list: delete " + std::to_string(static_cast<std::uint32_t>(handle)), Wrapper::device,
                [&] { devices.deleteEntryInBusParameterList(handle); });
        break;
    default:
        plcCall("parameter list: read " + std::to_string(static_cast<std::uint32_t>(handle)), Wrapper::device,
                [&] { (void)devices.getBusSpecificParameterId(handle, DeviceAPI::DeviceBuses::Sercos); });
        break;
    }
}

// ---------------------------------------------------------------------------------------
// The master

void BusDriver::requestPhase()
{
    using Phase = Sercos::Master::PhaseNumerical;
    // Any of the six phases may be asked for from wherever the bus stands, also while it is still
    // on its way to another one.
    static const Phase::Type phases[] = {Phase::Nrt, Phase::Cp0, Phase::Cp1, Phase::Cp2, Phase::Cp3, Phase::Cp4};
    const Phase::Type wanted = phases[below(static_cast<std::uint32_t>(std::size(phases)))];
    plcCall(std::string("phase ") + phaseName(wanted), Wrapper::hardMasterPhase, [&] { master_->setDesiredPhase(wanted); });
    // Cleared even if the request was refused. The bus can no longer be taken to stand in CP4 as
    // predicted, and the next injected fault brings it up anew first.
    atCp4WithExpectation_ = false;
    // Some steps of the state machine happen now, as while a PLC task waits for its next
    // cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(below(60)));
    if (phase() == Phase::Nrt) {
        // In NRT the marked devices are swept, so once the facade's count equals the driver's
        // nothing is pending any more. The line can only clear the flag, never set it: with six
        // devices counted and five held it stays as it was.
        sweepPending_ = sweepPending_ && devices_.size() != system_->devices().getNumberOfAllAvailableDevices();
    }
}

void BusDriver::accessIdnThroughMaster()
{
    if (!busSteady()) {
        return;
    }
    const std::uint32_t address = pickTopologicalAddress();
    static const IDN idns[] = {IDN::VendorCode, IDN::DriveStatus, IDN::ActPos, IDN::SerialNumber,
                               IDN::IDNListOfAllOperationData, IDN::CtrlIMax, IDN::StorageMode,
                               IDN::compose('P', 0, 3500, 0, 0), IDN::DiagnosticMessage, IDN::VendorDeviceID};
    const IDN idn = idns[below(static_cast<std::uint32_t>(std::size(idns)))];
    // Of 100 draws about 72 take element 7, 18 one of 0 to 6 and 10 one of 8 to 11, which lie past
    // the last element and are left to the conversion in the call.
    const std::uint32_t elementValue = chance(90) ? (chance(80) ? 7 : below(7)) : 8 + below(4);
    const std::uint32_t length = chance(30) ? 0 : (chance(70) ? 2u + 2 * below(2) : below(64));
    std::uint16_t* data = buffer();
    // As in readWriteThroughDevice, length 0 means a list with its header in the first two words.
    // The used length is 0 or 4 and the room at least 4, so the header never claims more in use
    // than there is room for.
    if (length == 0) {
        data[0] = chance(50) ? 0 : 4;
        data[1] = static_cast<std::uint16_t>(4 + below(1400));
    } else if (chance(20)) {
        data[0] = 0x7FFF;
    }
    const bool write = chance(30);
    const bool blocking = chance(40) && phase() == Sercos::Master::PhaseNumerical::Cp4;
    const std::string name = std::string("master ") + (write ? "write " : "read ") + std::to_string(address) + " " +
                             idn.asString() + "." + std::to_string(elementValue) + " [" + std::to_string(length) + "]" +
                             (blocking ? " blocking" : "");
    plcCall(name, Wrapper::hardMasterIdn, [&] {
        // The binding checks the address and the element into their types first.
        const Sercos::TopologicalAddress topological(address);
        const BusParameterElement::Type element = BusParameterElement::fromInt(elementValue);
        if (blocking) {
            const DeviceApiResult::Type result = write ? master_->writeIdnData(topological, idn, element, data, length)
                                                       : master_->readIdnData(topological, idn, element, data, length);
            remember("  result " + std::to_string(result));
            return;
        }
        const DeviceAPI::AsyncBusCommunicationResult queued =
            write ? master_->executeWriteIdnDataAsync(topological, idn, element, data, length, FirstApplication)
                  : master_->executeReadIdnDataAsync(topological, idn, element, data, length, FirstApplication);
        remember("  queued " + std::to_string(queued.first) + ", id " + std::to_string(queued.second));
        if (queued.first == DeviceApiResult::RequestPending) {
            // Kept with its address, because fetching or aborting needs both. The request stays
            // open beyond this step, and its buffer stays alive in buffers_ for that reason.
            pendingRequests_.emplace_back(address, queued.second);
        }
    });
    // The PLC polls the earlier requests now and then, or gives up on them.
    if (!pendingRequests_.empty() && chance(60)) {
        // The oldest request first. It is taken off the list before it is asked for, so each one
        // is fetched or aborted a single time; one that is still pending then is simply forgotten,
        // as by a PLC program that lost interest.
        const auto [requestAddress, id] = pendingRequests_.front();
        pendingRequests_.erase(pendingRequests_.begin());
        const bool abort = chance(20);
        plcCall(std::string(abort ? "master abort " : "master result ") + std::to_string(requestAddress) + " id " +
                    std::to_string(id),
                Wrapper::hardMasterIdn, [&, requestAddress = requestAddress, id = id] {
                    const Sercos::TopologicalAddress topological(requestAddress);
                    const DeviceApiResult::Type result =
                        abort ? master_->abortServiceChannelRequestCauseOfTimeout(topological, id)
                              : master_->readSVCResult(topological, id);
                    remember("  result " + std::to_string(result));
                });
    }
}

void BusDriver::queryMaster()
{
    plcCall("master state", Wrapper::hardMasterPhase, [&] {
        (void)master_->getDesiredPhase();
        (void)master_->getHighestReachedPhase();
        (void)master_->getPhaseBeforeError();
        (void)master_->getPhaseChangeErrorNumber();
        (void)master_->getCycleCounter();
        (void)master_->runInEconomicModusDuringNonOperational();
        (void)master_->getNatRuleTCPAsString();
        (void)system_->devices().getNumberOfAllConnectedDevices();
        (void)system_->devices().getNumberOfDesiredActivatedBusDevices();
    });
    if (chance(30)) {
        plcCall("master start time CP2", Wrapper::hardMasterPhase, [&] { (void)master_->getStartTimeCP2(); });
    }
    if (chance(20)) {
        plcCall("master diagnostic component id", Wrapper::hardMasterPhase,
                [&] { master_->setSercosMasterDiagnosticComponentId(static_cast<std::uint32_t>(random_())); });
    }
    // The read error limits (16 bits each in the PLC's record). They stay below the length of
    // the lost telegrams of a fault, so that a fault still ends in the error phase.
    if (chance(15)) {
        // The limits reach 2, 2 and 24 at most, while the shortest loss of telegrams
        // injectRingFault injects lasts 40 cycles. Raising them above that would let a fault pass
        // without the error phase, which that action then reports.
        const std::uint32_t noLink = below(3);
        const std::uint32_t lineBreak = below(3);
        const std::uint32_t doubleAtFail = below(25);
        plcCall("master read error limits " + std::to_string(noLink) + ", " + std::to_string(lineBreak) + ", " +
                    std::to_string(doubleAtFail),
                Wrapper::hardMasterProcedure,
                [&] { master_->setMaxAllowedReadAtErrors(noLink, lineBreak, doubleAtFail); });
    }
}

void BusDriver::shellCommand()
{
    // The shell prints on the console: kept out of the test's output.
    ::testing::internal::CaptureStdout();
    // The capture started above must be ended by the one read at the end of this method, since the
    // framework allows one capture at a time. No case may therefore return early; each leaves the
    // switch by its break.
    const std::uint32_t roll = below(12);
    const unsigned int address = chance(80) ? pickTopologicalAddress() : static_cast<unsigned int>(random_());
    // The letter of the IDN as a user might type it: the two valid letters, with S twice as likely
    // as P, a wrong letter, the zero character and one outside ASCII.
    const char types[] = {'S', 'P', 'S', 'X', '\0', static_cast<char>(0xFF)};
    const char type = types[below(static_cast<std::uint32_t>(std::size(types)))];
    const unsigned int number = chance(80) ? below(4096) : static_cast<unsigned int>(random_());
    const unsigned int instance = chance(80) ? below(4) : static_cast<unsigned int>(random_());
    const unsigned int element = chance(80) ? below(8) : static_cast<unsigned int>(random_());
    std::string command;
    // Commands that block on the service channel only where it answers soon.
    const bool answering = phase() == Sercos::Master::PhaseNumerical::Cp4 && busSteady();
    switch (roll) {
    case 0:
    case 1:
        command = "sercosReadIDNExt";
        // An address outside 1 to 256 can be no slave's, so nothing has to answer it, and the
        // command is run in any phase.
        if (answering || address == 0 || address > 256) {
            sercosReadIDNExt(address, type, number, instance, element);
        }
        break;
    case 2:
        command = "sercosWriteIDNExt";
        if (answering || address == 0 || address > 256) {
            // Only parameters a write cannot hurt: the storage mode and one the slave lacks.
            sercosWriteIDNExt(address, 'S', chance(50) ? 269 : 3500, 0, 0, below(20), static_cast<unsigned int>(random_()),
                              0, 0);
        }
        break;
    case 3:
        command = "sercosExecuteProcedureCommandEXT";
        if (answering || address == 0 || address > 256) {
            sercosExecuteProcedureCommandEXT(address, 'S', chance(50) ? 99 : number, 0, 0, chance(30) ? 0 : 50);
        }
        break;
    case 4: {
        // Six draws in ten give -5 to 4, the others any integer. The command takes plain integers,
        // so numbers without a phase have to be coped with too.
        const int wanted = chance(60) ? static_cast<int>(below(10)) - 5 : static_cast<int>(random_());
        command = "setDesiredPhaseExt " + std::to_string(wanted);
        setDesiredPhaseExt(wanted);
        // For these numbers the bus is taken to be on its way elsewhere, so a fault injected later
        // comes up anew first. After any other number the flag stays; injectRingFault looks at the
        // actual phase as well.
        if (wanted >= -5 && wanted <= 4 && wanted != -4 && wanted != -3) {
            atCp4WithExpectation_ = false;
        }
        break;
    }
    case 5: {
        command = "getPhaseExt";
        const int shown = getPhaseExt();
        if (shown < -5 || shown > 4) {
            failure("getPhaseExt answers " + std::to_string(shown));
        }
        break;
    }
    case 6: {
        command = "addSafeNodeToSlave";
        // Run on the safety rings it is made for, and in one draw of five on a ring that lacks
        // those slaves.
        if (safetySeed_ || chance(20)) {
            addSafeNodeToSlave();
            // The output is taken here already, because the printed line tells whether the set-up
            // went through, and discoverShellDevices needs to know. A new capture starts right
            // away, so that the common end of the method finds one to close.
            const std::string printed = ::testing::internal::GetCapturedStdout();
            ::testing::internal::CaptureStdout();
            remember("shell " + command + ": " + printed);
            discoverShellDevices(printed.find("SafeNodes and SLC added") != std::string::npos);
            // The set-up may have left marked devices behind, which the facade still counts but no
            // handle reaches, so a higher count is allowed until the next sweep.
            sweepPending_ = true;
        }
        break;
    }
    case 7:
        command = "safeLogicSercosSlaveCreate";
        safeLogicSercosSlaveCreate();
        discoverShellDevices(false);
        break;
    case 8:
        command = "driveSlaveCreate";
        if (devices_.size() < MaximumDevices) {
            driveSlaveCreate();
            discoverShellDevices(false);
        }
        break;
    case 9:
        command = "showNatRules";
        showNatRules();
        break;
    case 10:
        command = "show timing and counters";
        showSerocsIdleTime();
        showMotionTaskCpuLoad();
        showCommErrCounters();
        showInterruptTime();
        break;
    default:
        command = "sercosReadSupportedIDNsExt";
        // Called only with addresses no slave can have; for all others the step does nothing.
        if (address == 0 || address > 256) {
            sercosReadSupportedIDNsExt(address);
        }
        break;
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    remember("shell " + command + " (" + std::to_string(address) + ") printed " + std::to_string(printed.size()) +
             " characters");
}

// The shell's devices live past the highest handle the driver knows: a live one is the
// PLC's from now on (the set-up's own configuration with it), a marked one stays unseen.
void BusDriver::discoverShellDevices(bool safetySetUp)
{
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    const std::uint32_t from = highestHandle_ + 1;
    // Tries the four handles above the highest known one: after 7 these are 8 to 11. The start was
    // fixed before the loop, because highestHandle_ moves on inside it. A handle that does not
    // resolve is skipped rather than ending the search, as a live device may follow a marked one.
    for (std::uint32_t handle = from; handle < from + 4; ++handle) {
        std::int32_t type = -1;
        try {
            type = devices.getDeviceByHandle(handle)->getType();
        } catch (const DeviceAPI::DeviceApiException_InvalidDeviceHandle&) {
            continue;
        }
        highestHandle_ = handle;
        Device& device = devices_[handle];
        device.handle = handle;
        // The kind is read back from the module's type, since the shell does not say what it made.
        // Whatever is neither a controller nor a drive is kept as a plain bus device.
        device.kind = type == 1 ? Kind::controller : (type == DeviceAPI::DeviceIf::Drive ? Kind::drive : Kind::busDevice);
        if (device.kind == Kind::drive) {
            device.mappedAt = driveDefaults(DeviceAPI::MasterCommunicationType::DeviceToMaster);
            device.mappedMdt = driveDefaults(DeviceAPI::MasterCommunicationType::MasterToDevice);
            device.atConnection = true;
        }
        device.safetySetUp = safetySetUp;
        // A controller from a complete set-up can be predicted; one created alone, or by a set-up
        // that did not finish, cannot.
        device.unpredictable = device.kind == Kind::controller && !safetySetUp;
        // The set-up configured the addresses itself, without a call the driver could have
        // followed, so the model fills them in. They match the ring of a safety seed, where the
        // constructor puts the station first and the controller second.
        if (safetySetUp) {
            device.topological = device.kind == Kind::controller ? SafetyController : SafetyStation;
        }
        remember("  shell's device " + std::to_string(handle) + ": " + kindName(device.kind));
    }
}

void BusDriver::coldReset()
{
    // The model is not touched: the invariants checked right after this step require that all live
    // devices still resolve after the reset and that their count is unchanged.
    plcCall("cold reset", Wrapper::device, [&] { system_->devices().reactOnPlcResetCold(); });
}

// ---------------------------------------------------------------------------------------
// The bus up to CP4, and ring faults

void BusDriver::checkedPhaseUp() { phaseUpAndCheck("a checked phase-up"); }

bool BusDriver::downToNrt()
{
    using Phase = Sercos::Master::PhaseNumerical;
    // Returns false after having reported the failure, so callers only have to stop. Coming down
    // also waits for the sweep, so that the next phase-up meets just the devices of the model.
    master_->setDesiredPhase(Phase::Nrt);
    if (!waitForPhase(Phase::Nrt, 20s)) {
        failure(std::string("the bus did not come down to NRT from ") + phaseName(phase()));
        return false;
    }
    waitForSweep();
    return true;
}

void BusDriver::waitForSweep()
{
    // In NRT the motion cycle sweeps the marked devices.
    if (system_->waitInRingTime([&] { return system_->devices().getNumberOfAllAvailableDevices() == devices_.size(); },
                                5s)) {
        // If the time runs out, nothing is reported here. The flag stays as it is: with a sweep
        // pending the surplus is still tolerated, otherwise checkInvariants reports it after the
        // step.
        sweepPending_ = false;
    }
}

std::map<std::uint32_t, std::uint32_t> BusDriver::bindings()
{
    // Gives, for each connected device, the topological address it is bound to. Encoders have no
    // bus aspect and are left out, and so is a device that is not connected; one that cannot be
    // read is a failure and missing from the result.
    std::map<std::uint32_t, std::uint32_t> bound;
    for (const auto& [handle, device] : devices_) {
        if (!hasBusAspect(device.kind)) {
            continue;
        }
        try {
            const auto aspect = system_->devices().getBusAspectByHandle(handle);
            if (aspect->getPhysicalSlaveConnectionState() == DeviceAPI::BusAspectIf::PhysicalSlaveConnected) {
                bound[handle] = aspect->getTopologicalAddress().getAsUint32();
            }
        } catch (const Util::Exception& e) {
            failure("device " + std::to_string(handle) + ": its binding could not be read: " + e.what());
        }
    }
    return bound;
}

void BusDriver::checkConfigurationAgainstModule()
{
    // Compares the model with what the module itself reports, before a phase-up is predicted from
    // the model. A setting that went astray is thus named directly instead of showing up later as
    // a wrong binding. Devices of the safety set-up are left out, because the shell configured
    // them and the model holds only part of it.
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    for (const auto& [handle, device] : devices_) {
        if (!hasBusAspect(device.kind) || device.safetySetUp) {
            continue;
        }
        try {
            const auto aspect = devices.getBusAspectByHandle(handle);
            const auto deviceIf = devices.getDeviceByHandle(handle);
            std::string mismatch;
            if (aspect->getIdentificationMode() != device.mode) {
                mismatch = "identification mode " + std::to_string(aspect->getIdentificationMode());
            }
            if (deviceIf->getDesiredWorkingMode() != device.desired) {
                mismatch = "desired working mode " + std::to_string(deviceIf->getDesiredWorkingMode());
            }
            try {
                const std::uint32_t configured = aspect->getConfiguredTopologicalAddress().getAsUint32();
                // Both directions count: an address the model does not know is a mismatch just
                // like a different one. The exception below is the module's way of saying that
                // none is configured, which is right only if the model has none either.
                if (!device.topological || *device.topological != configured) {
                    mismatch = "topological address " + std::to_string(configured);
                }
            } catch (const DeviceAPI::DeviceApiException_NoTopologicalAddressConfigured&) {
                if (device.topological) {
                    mismatch = "no topological address";
                }
            }
            try {
                const std::uint16_t configured = aspect->getConfiguredBusSpecificDeviceAddress().getAsUint16();
                if (!device.sercos || *device.sercos != configured) {
                    mismatch = "Sercos address " + std::to_string(configured);
                }
            } catch (const DeviceAPI::DeviceApiException_NoSercosAddressConfigured&) {
                if (device.sercos) {
                    mismatch = "no Sercos address";
                }
            }
            if (!mismatch.empty()) {
                failure("device " + std::to_string(handle) + " holds another configuration than the calls that " +
                        "returned gave it: " + mismatch);
                return;
            }
        } catch (const Util::Exception& e) {
            failure("device " + std::to_string(handle) + ": its configuration could not be read: " + e.what());
            return;
        }
    }
}

std::optional<std::size_t> BusDriver::expectedSlave(const Device& device, std::string& refusal) const
{
    // There are three ways out. A device that wants no slave, being switched off or without the
    // address its mode needs, gives nothing and leaves refusal alone. An address without a slave
    // gives nothing and a refusal. A type plate that does not match gives the slave and a refusal.
    // refusal is only ever written, not cleared, so the caller passes an empty string.
    if (!hasBusAspect(device.kind) || device.desired != WorkingMode::Activated) {
        return std::nullopt;
    }
    std::optional<std::size_t> slave;
    if (device.mode == AddressIdentification::ByTopologicalAddress) {
        if (!device.topological) {
            return std::nullopt;
        }
        // With four slaves, address 3 gives index 2, and 5 is refused for want of a slave. The
        // subtraction below cannot wrap, since configureAddress reports a failure if an address of
        // 0 is ever taken.
        if (*device.topological > slaves_.size()) {
            refusal = "device " + std::to_string(device.handle) + " names a topological address without a slave";
            return std::nullopt;
        }
        slave = *device.topological - 1;
    } else {
        if (!device.sercos) {
            return std::nullopt;
        }
        const auto found = std::find_if(slaves_.begin(), slaves_.end(),
                                        [&](const Slave& s) { return s.sercosAddress == *device.sercos; });
        if (found == slaves_.end()) {
            refusal = "device " + std::to_string(device.handle) + " names a Sercos address without a slave";
            return std::nullopt;
        }
        slave = static_cast<std::size_t>(found - slaves_.begin());
    }
    const Slave& target = slaves_[*slave];
    // The information counts only if its check is switched on. The vendor code is compared with
    // the one constant all slaves share, the device id with the slave's own.
    if (device.informationCheck &&
        (device.requiredVendorCode != VendorCode || device.requiredDeviceId != target.deviceId)) {
        refusal = "device " + std::to_string(device.handle) + " does not match its slave's type plate";
    }
    return slave;
}

BusDriver::Outcome BusDriver::expectedPhaseUp(std::string& why) const
{
    // Works out from the model alone how a phase-up must end. The first pass judges each device
    // and its slave and collects what concerns them together; the second can then judge the
    // controller and the safety set-up, which need the complete picture. why holds the reason
    // found last.
    std::map<std::size_t, std::uint32_t> claimed;
    Outcome outcome = Outcome::reachesCp4;
    bool controllerBoundToItsSlave = false;
    // A slave with safe modules keeps a safe logger as well: it takes the controller's
    // cross communication set-up, and how far the rest goes depends on its parameters.
    bool controllerBoundToASafeLogger = false;
    bool safetySetUpComplete = true;
    for (const auto& [handle, device] : devices_) {
        // One such device makes the whole phase-up unknown, even if another one is sure to be
        // refused, so the search ends here.
        if (device.unpredictable) {
            why = "device " + std::to_string(handle) + " is configured in a way the driver does not predict";
            return Outcome::unknown;
        }
        std::string refusal;
        const std::optional<std::size_t> slave = expectedSlave(device, refusal);
        if (!refusal.empty()) {
            why = refusal;
            outcome = Outcome::refused;
        }
        if (slave) {
            // Two devices may name the same slave in different ways. The first slave always has
            // Sercos address 10, so a device with topological address 1 and another with Sercos
            // address 10 meet at index 0, and the phase-up must be refused.
            if (claimed.count(*slave) != 0) {
                why = "devices " + std::to_string(claimed[*slave]) + " and " + std::to_string(handle) +
                      " name the same slave";
                outcome = Outcome::refused;
            }
            claimed[*slave] = handle;
            const Slave& target = slaves_[*slave];
            // The slave the device is bound to decides, not the device's kind: a bus device on a
            // drive may map the actual position but not a station's inputs.
            for (const auto& [idn, length] : device.mappedAt) {
                if (!fits(configurableAt(target.kind), idn, length)) {
                    why = "device " + std::to_string(handle) + " maps " + IDN(idn).asString() + " [" +
                          std::to_string(length) + "], which its slave cannot send";
                    outcome = Outcome::refused;
                }
            }
            for (const auto& [idn, length] : device.mappedMdt) {
                // Values towards the slave count only if the device also has its connection
                // towards the master; without one they are not expected to stop the phase-up. This
                // is why refreshConnection keeps track of that connection.
                if (device.atConnection && !fits(configurableMdt(target.kind), idn, length)) {
                    why = "device " + std::to_string(handle) + " maps " + IDN(idn).asString() + " [" +
                          std::to_string(length) + "], which its slave cannot take";
                    outcome = Outcome::refused;
                }
            }
            if (device.kind == Kind::controller) {
                controllerBoundToItsSlave = target.kind == SercosSim::SlaveKind::slc;
                controllerBoundToASafeLogger = hasSafeModules(target);
            }
        }
        // Other devices without an address are simply not taken into the bus. An activated
        // controller is different: without a slave it makes the phase-up fail.
        if (device.kind == Kind::controller && device.desired == WorkingMode::Activated && !slave) {
            why = "the activated controller " + std::to_string(handle) + " has no slave";
            outcome = Outcome::refused;
        }
        if (device.safetySetUp && (!slave || device.desired != WorkingMode::Activated)) {
            safetySetUpComplete = false;
        }
    }
    for (const auto& [handle, device] : devices_) {
        // A refusal found earlier stays as it is, along with its reason. Otherwise a controller on
        // a slave of another kind is refused, except on the station with safe modules, where the
        // result is left open.
        if (device.kind == Kind::controller && device.desired == WorkingMode::Activated && !controllerBoundToItsSlave &&
            outcome != Outcome::refused) {
            if (controllerBoundToASafeLogger) {
                why = "the controller " + std::to_string(handle) + " is bound to a slave with safe modules";
                outcome = Outcome::unknown;
            } else {
                why = "the controller " + std::to_string(handle) + " is bound to a slave that is no controller";
                outcome = Outcome::refused;
            }
        }
        // Only weakens the expectation of CP4. A refusal found before stays certain, whether the
        // set-up is complete or not.
        if (device.safetySetUp && !safetySetUpComplete && outcome == Outcome::reachesCp4) {
            why = "the shell's safety set-up is incomplete";
            outcome = Outcome::unknown;
        }
    }
    return outcome;
}

void BusDriver::phaseUpAndCheck(const char* why)
{
    // Going through NRT gives each prediction the same starting point: the marked devices are
    // swept, and the configuration of all devices takes part in the way up.
    if (!downToNrt()) {
        return;
    }
    phaseUpFromNrtAndCheck(why);
}

void BusDriver::phaseUpFromNrtAndCheck(const char* why)
{
    using Phase = Sercos::Master::PhaseNumerical;
    checkConfigurationAgainstModule();
    // If the model and the module already disagree, a prediction from the model would be
    // worthless, so the bus is not brought up.
    if (::testing::Test::HasFailure()) {
        return;
    }
    std::string reason;
    const Outcome outcome = expectedPhaseUp(reason);
    remember(std::string(why) + ": up to CP4, expected " +
             (outcome == Outcome::reachesCp4 ? "CP4" : outcome == Outcome::refused ? "a refusal" : "either") +
             (reason.empty() ? "" : " (" + reason + ")"));
    // Counted next to the actions, in brackets, to show how many phase-ups were really predicted:
    // a run where most are unpredicted would check little.
    ++actionCounts_[outcome == Outcome::reachesCp4 ? "(phase-up expected to reach CP4)"
                    : outcome == Outcome::refused  ? "(phase-up expected to be refused)"
                                                   : "(phase-up not predicted)"];
    // The master times a slave's answers out by the clock: a phase-up the host starved into
    // the error phase (see RingPace) is tried again from NRT, twice at most.
    constexpr int Attempts = 3;
    Phase::Type reached = Phase::Init;
    std::string pace;
    // Each attempt gets a new RingPace, so only this attempt's delays decide whether it may be
    // repeated.
    for (int attempt = 1;; ++attempt) {
        master_->setDesiredPhase(Phase::Cp4);
        RingPace ringPace(system_->ring());
        const bool ended = system_->waitInRingTime(
            [&] {
                ringPace.sample();
                const Phase::Type now = phase();
                return (now == Phase::Cp4 && master_->isBusCommunicationInOperational()) || now == Phase::Error;
            },
            30s);
        // Neither of the two valid ends came within 30 seconds of ring time. CP4 alone is not
        // enough; the master must also report the communication as operational.
        if (!ended) {
            failure(std::string("the phase-up to CP4 neither ended in CP4 nor in Error; it stands in ") +
                    phaseName(phase()));
            return;
        }
        reached = phase();
        pace = ringPace.slowest();
        remember(std::string("  reached ") + phaseName(reached) + ", phase change error " +
                 std::to_string(master_->getPhaseChangeErrorNumber()) + (pace.empty() ? "" : "; " + pace));
        // Tried again only if all four hold: the bus ended in the error phase, CP4 was expected,
        // the host was too slow and an attempt is left. An expected refusal is taken at once, and
        // an error on a ring that kept its pace is never excused.
        if (reached != Phase::Error || outcome != Outcome::reachesCp4 || !ringPace.starved() || attempt == Attempts) {
            break;
        }
        remember("  the host starved the ring: down to NRT and up again");
        if (!downToNrt()) {
            return;
        }
    }
    // Stays false until the bindings below have been compared, so each early return leaves the
    // next fault to start with a phase-up of its own.
    atCp4WithExpectation_ = false;
    if (outcome == Outcome::reachesCp4 && reached != Phase::Cp4) {
        failure("the bus did not reach CP4 (phase change error " + std::to_string(master_->getPhaseChangeErrorNumber()) +
                (pace.empty() ? "" : "; " + pace) + ")");
        return;
    }
    if (outcome == Outcome::refused && reached != Phase::Error) {
        failure("the bus reached CP4 although " + reason);
        return;
    }
    // What was not predicted may end either way, and nothing further can be compared. An expected
    // refusal is done here too, having ended in the error phase.
    if (reached != Phase::Cp4 || outcome != Outcome::reachesCp4) {
        return;
    }
    // Every device on the slave the model names, no other one bound.
    expectedBindings_.clear();
    for (const auto& [handle, device] : devices_) {
        std::string refusal;
        if (const std::optional<std::size_t> slave = expectedSlave(device, refusal)) {
            expectedBindings_[handle] = static_cast<std::uint32_t>(*slave + 1);
        }
    }
    const std::map<std::uint32_t, std::uint32_t> bound = bindings();
    // Comparing the whole maps finds a device that is missing, one that should not be bound and
    // one on the wrong slave alike. The report writes them as handle@address, so "3@1 instead of
    // 3@2" means device 3 sits on the first slave and not on the second.
    if (bound != expectedBindings_) {
        std::ostringstream text;
        for (const auto& [handle, address] : bound) {
            text << " " << handle << "@" << address;
        }
        text << " instead of";
        for (const auto& [handle, address] : expectedBindings_) {
            text << " " << handle << "@" << address;
        }
        failure("the devices are bound as" + text.str());
        return;
    }
    // A device on a slave without an IP profile has no address.
    for (const auto& [handle, address] : bound) {
        // The address can be used as an index here, because the bindings were just found equal to
        // the expected ones, which all lie between 1 and the number of slaves.
        if (!slaves_[address - 1].withoutIp) {
            continue;
        }
        Cds::DeviceApiFunctionWrapper externals(system_->devices(), *master_);
        tagfc_busdevicegetipaddress_struct read{};
        read.deviceHandle = handle;
        // Set to an error first, so an external that returns without writing its result is not
        // taken for a success. What is wanted is a result of 0 together with an empty text.
        read.result = -1;
        externals.busdevicegetipaddress(&read);
        if (read.result != 0 || read.ipAddress[0] != '\0') {
            failure("device " + std::to_string(handle) + " on a slave without an IP profile reads the address '" +
                    read.ipAddress + "' (result " + std::to_string(read.result) + ")");
            return;
        }
    }
    atCp4WithExpectation_ = true;
}

void BusDriver::injectRingFault()
{
    using Phase = Sercos::Master::PhaseNumerical;
    // The devices as the PLC configured them since the last phase-up would bind elsewhere:
    // the bus comes up with that configuration first.
    std::map<std::uint32_t, std::uint32_t> configured;
    // What the current configuration would give at a phase-up. It differs from expectedBindings_
    // once a later action has changed an address, a mode or the devices themselves.
    for (const auto& [handle, device] : devices_) {
        std::string refusal;
        if (const std::optional<std::size_t> slave = expectedSlave(device, refusal)) {
            configured[handle] = static_cast<std::uint32_t>(*slave + 1);
        }
    }
    // The fault needs a bus whose bindings are known and up to date, so that the recovery can be
    // compared with them. If the configuration does not lead to a verified CP4, the step ends
    // without a fault.
    if (!atCp4WithExpectation_ || phase() != Phase::Cp4 || configured != expectedBindings_) {
        phaseUpAndCheck("a phase-up for a fault");
        if (!atCp4WithExpectation_) {
            return;
        }
    }
    SercosSim::Ring& ring = system_->ring();
    const auto position = static_cast<std::size_t>(below(static_cast<std::uint32_t>(slaves_.size())));
    SercosSim::Fault fault;
    // Now and then the fault hits while the bus comes up again, from CP2 on (where the
    // slaves are known): it must end in the error phase all the same.
    const bool duringPhaseUp = chance(30);
    // During a phase-up only the three faults of the bus itself are drawn. The drive's own error
    // is left out, since it is expected to leave the bus in CP4, which is not reached yet.
    const std::uint32_t roll = duringPhaseUp ? below(3) : below(4);
    // A phase-up the configuration refused stands in the error phase before the fault.
    bool inErrorBeforeFault = false;
    if (duringPhaseUp) {
        if (!downToNrt()) {
            return;
        }
        atCp4WithExpectation_ = false;
        master_->setDesiredPhase(Phase::Cp4);
        // Waits until the bus is at CP2 or beyond. The error phase ends the wait as well, because
        // a configuration that is refused stops there before any fault has been injected.
        if (!system_->waitInRingTime([&] { return phase() >= Phase::Cp2 || phase() == Phase::Error; }, 20s)) {
            failure(std::string("the bus did not come up to CP2; it stands in ") + phaseName(phase()));
            return;
        }
        remember(std::string("up to CP4, now in ") + phaseName(phase()));
        inErrorBeforeFault = phase() == Phase::Error;
    }
    // Always at least two cycles ahead, so the fault does not start in a cycle that is already
    // over. During a phase-up it comes 2 to 201 cycles later, which at 250 us is at most about 50
    // ms and so falls into different stages of the way up.
    fault.fromCycle = ring.cycle() + 2 + (duringPhaseUp ? below(200) : 0);
    bool busFault = true;
    switch (roll) {
    case 0:
        // More lost telegrams than the master allows (10 in a row).
        fault.kind = SercosSim::FaultKind::lostAt;
        // 40 to 79 cycles, also above the highest limit queryMaster sets, 24, so the master cannot
        // ride the loss out.
        fault.cycles = 40 + below(40);
        break;
    case 1:
        fault.kind = SercosSim::FaultKind::silent;
        fault.cycles = 0;
        break;
    case 2:
        fault.kind = SercosSim::FaultKind::lineBreak;
        fault.cycles = 0;
        break;
    default:
        // A drive's own error: the bus stays in CP4.
        fault.kind = SercosSim::FaultKind::driveError;
        fault.cycles = 1;
        busFault = false;
        break;
    }
    remember(std::string("ring fault ") + SercosSim::faultKindName(fault.kind) + " at slave " +
             std::to_string(position + 1) + " in " + std::to_string(fault.fromCycle - ring.cycle()) + " cycles");
    // Now and then the PLC goes on asking for CP4 every few hundred microseconds, as a
    // program that writes its desired phase each cycle does: the fault wins all the same.
    const bool askingForCp4 = busFault && chance(40);
    if (askingForCp4) {
        remember("  the PLC keeps asking for CP4");
    }
    ring.injectFault(position, fault);
    if (busFault) {
        // While it waits, the condition itself repeats the request for CP4 on every poll. The
        // master has to reach the error phase all the same, and has to be seen there, although it
        // is being asked to come up.
        if (!system_->waitInRingTime(
                [&] {
                    if (askingForCp4) {
                        master_->setDesiredPhase(Phase::Cp4);
                    }
                    return phase() == Phase::Error;
                },
                20s)) {
            failure(std::string("after ") + SercosSim::faultKindName(fault.kind) + " at slave " +
                    std::to_string(position + 1) + " the bus did not reach its error phase; it stands in " +
                    phaseName(phase()));
            // Cleared on every way out, so that the fault does not go on disturbing the ring after
            // this action.
            ring.clearAllFaults();
            return;
        }
        // The master goes to its error phase from the phase the fault hit (a phase-up from
        // CP1 on, where a failed entry of CP2 leaves it): it may pass CP0 again only where the
        // phase-up met a Sercos address conflict and restarted.
        const Phase::Type before = master_->getPhaseBeforeError();
        remember(std::string("  error phase from ") + phaseName(before) + ", phase change error " +
                 std::to_string(master_->getPhaseChangeErrorNumber()));
        // A fault in CP4 must have been met in CP4. During a phase-up anything from CP1 on will
        // do, and if the bus already stood in the error phase before the fault, the phase before
        // it says nothing about the fault and is accepted.
        const bool fromWhereItHit = duringPhaseUp ? (inErrorBeforeFault || before >= Phase::Cp1) : before == Phase::Cp4;
        if (!fromWhereItHit) {
            bool restartedForAddresses = false;
            std::string log;
            for (const std::string& text : TestCommon::drainRuntimeLog()) {
                restartedForAddresses =
                    restartedForAddresses || text.find("due to sercos address reassignment") != std::string::npos;
                // Draining empties the runtime log, so the texts are collected here for the
                // report; the failure's own log would no longer contain them.
                log += "\n  " + text;
            }
            if (!duringPhaseUp || !restartedForAddresses) {
                failure(std::string("after ") + SercosSim::faultKindName(fault.kind) + " at slave " +
                        std::to_string(position + 1) + " the master went to " + phaseName(before) +
                        " before its error phase; runtime log of the fault:" + log);
                ring.clearAllFaults();
                return;
            }
        }
    } else {
        // Gives the drive's error 10 to 49 ms to take effect before the phase is looked at. The
        // bus has to stay in CP4 throughout, as the error concerns one drive and not the ring.
        system_->runFor(std::chrono::milliseconds(10 + below(40)));
        if (phase() != Phase::Cp4) {
            failure(std::string("a drive error took the bus to ") + phaseName(phase()));
        }
    }
    ring.clearAllFaults();
    // After a drive's error the bus never left CP4, so there is nothing to recover from.
    if (!busFault) {
        return;
    }
    // Back to CP4 with the same devices on the same slaves.
    const std::map<std::uint32_t, std::uint32_t> before = expectedBindings_;
    // The bindings were copied first, because the phase-up empties and refills expectedBindings_.
    // The comparison afterwards is with the state before the fault, so it holds independently of
    // the new prediction. It is skipped if the phase-up failed or was not confirmed.
    phaseUpAndCheck("the recovery after a fault");
    if (!::testing::Test::HasFailure() && atCp4WithExpectation_ && bindings() != before) {
        failure("after the fault the devices are bound to other slaves");
    }
}

} // namespace SystemTest
