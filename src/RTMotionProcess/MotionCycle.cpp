#include "RTMotionProcess/MotionCycle.hpp"

#include "Cds/CdsLogger.hpp"
#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Sercos/Master/BusStateSnapshot.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <ostream>
#include <typeinfo>

namespace RTMotionProcess {

namespace {

constexpr int MotionTrace = 9;
constexpr double NanosecondsPerSecond = 1e9;
constexpr std::size_t ClassNameSize = 160;

template <typename T>
T* required(T* part, const char* failure)
{
    if (part == nullptr) {
        throw Util::Exception(failure);
    }
    return part;
}

// The class of what the cycle caught, as its type names it ("Sercos::Master::
// ConnectionsException_ConnectionNotFound"), written into `name` without the heap: several
// classes carry an empty message, and the class is then what tells them apart. A name the
// reading does not follow (a template, a local class) stays as the compiler spells it.
void classNameOf(const std::exception& e, char (&name)[ClassNameSize]) noexcept
{
    const char* mangled = typeid(e).name();
    const auto copyRaw = [&] {
        std::snprintf(name, sizeof name, "%s", mangled);
    };
    const char* at = mangled;
    const bool nested = *at == 'N';
    if (nested) {
        ++at;
    }
    std::size_t used = 0;
    while (*at >= '1' && *at <= '9') {
        std::size_t length = 0;
        while (*at >= '0' && *at <= '9') {
            length = length * 10 + static_cast<std::size_t>(*at - '0');
            ++at;
        }
        if (std::strlen(at) < length || used + length + 3 > sizeof name) {
            copyRaw();
            return;
        }
        if (used != 0) {
            name[used++] = ':';
            name[used++] = ':';
        }
        std::memcpy(name + used, at, length);
        used += length;
        at += length;
    }
    if (used == 0 || (nested ? std::strcmp(at, "E") != 0 : *at != '\0')) {
        copyRaw();
        return;
    }
    name[used] = '\0';
}

// Nothing may leave the reports: they run where the motion task must go on.
void reportInternal(const char* where, const char* trace, const Util::Exception& e) noexcept
{
    try {
        // As the trace has it, a message that is empty reads "(null)" like a missing one; the
        // error number and the class follow, so that each failure can be told.
        const char* text = e.what();
        char name[ClassNameSize];
        classNameOf(e, name);
        ZV_TRACE_FATAL(MotionTrace) << trace << (*text != '\0' ? text : "(null)") << " (error number "
                                    << e.getErrorNumber() << ", " << name << ")";
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                     Cds::MessageDictionary::UndeterminableInternalException, where,
                                                     static_cast<std::int32_t>(e.getErrorNumber()), e.what());
    } catch (...) {
    }
}

void reportForeign(const char* where, const char* trace) noexcept
{
    try {
        ZV_TRACE_FATAL(MotionTrace) << trace;
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                     Cds::MessageDictionary::UndeterminableExternalException, where);
    } catch (...) {
    }
}

} // namespace

MotionCycle::MotionCycle(Sercos::Master::SercosMasterFacadeIf& master, RealTimeMotionEventManager& events,
                         Cds::CoDeSysFacade& plcTrigger, Os::OsFacadeIf& os)
    : master_(master),
      hardware_(required(master.getCoSeMaFacade(), "hardware manager = NULL in MotionCycle::MotionCycle\n")),
      kernel_(required(master.getRefValueChainFacade(), "refValueChainFacade = NULL in MotionCycle::MotionCycle\n")),
      serviceChannels_(master.getServiceChannelFacadeManager()), events_(events), os_(os), plcTrigger_(plcTrigger)
{
    systemTime_.reset(os_.createSystemTime());
    if (!systemTime_) {
        throw Util::Exception("systemTime = NULL in MotionCycle::MotionCycle\n");
    }
    if (!systemTime_->isRunning()) {
        systemTime_->start();
    }
}

MotionCycle::~MotionCycle() = default;

void MotionCycle::processCyclicData(bool missedCycle, bool timebaseSwitched)
{
    try {
        processCycle(missedCycle, timebaseSwitched);
    } catch (const Util::Exception& e) {
        reportInternal("MotionCycle::processCyclicData", "Motion Kernel exception not handled in RTP ", e);
    } catch (...) {
        reportForeign("MotionCycle::processCyclicData", "Foreign exception not handled in RTP");
    }
}

void MotionCycle::processCycle(bool missedCycle, bool timebaseSwitched)
{
    const double multiple = getCurrentMultipleOfMotionCycle(missedCycle);
    // Taken before the economic gate clears the skip flag: a call processed after a skipped one
    // stands for two cycles.
    const double cyclesOfAPlcWrite = getCurrentMultipleOfMotionCycle(false);
    const std::uint32_t call = callCounter_.load(std::memory_order_relaxed) + 1;
    callCounter_.store(call, std::memory_order_relaxed);
    const bool switched = correctTimebasedSwitchedFlagForEcconomicMode(timebaseSwitched);

    // In economic mode the odd calls (the first, third, ...) are processed.
    if (master_.runInEconomicModusDuringNonOperational() && call % 2 == 0) {
        economicSkip_ = true;
        return;
    }
    economicSkip_ = false;

    cycleCounter_.store(cycleCounter_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    readCyclicData();
    events_.afterRead.dispatch(afterRead_);
    const double timeStep = getCorrectedDeltaTime(multiple, switched);
    // The kernel moves its axes by its own cycle, whatever the wait did; the devices' feedback
    // moved by the bus's cycles. A measured gap divided into one bus cycle's travel would
    // make a drive that woke late read slow and one that woke early read many times its
    // speed, and an axis, its followers and their stops would take that speed on.
    // The cycles go with their time: the devices' filters count cycles, which a time alone does
    // not tell (a run of late readings would look like a slower bus).
    const DeviceAPI::ReadingSpan sinceLastReading = getBusCyclesSinceLastReading(multiple);
    // The PLC writes the position of the devices it feeds once a processed cycle, whether the
    // wait was late or early: each write is one of its cycles, neither the bus's cycles nor
    // the wait's measured gap.
    const DeviceAPI::ReadingSpan ofAPlcWrite = spanOfBusCycles(static_cast<std::uint32_t>(cyclesOfAPlcWrite));
    const unsigned int cycleNumber = master_.getCycleCounter();
    {
        // Every device and axis of the pass sees the bus as it was when the pass began.
        const Sercos::Master::BusStateSnapshot bus(master_);
        updateDeviceObjectsStatus(sinceLastReading, cycleNumber, ofAPlcWrite);
        calculateValues(timeStep, cycleNumber);
        controlDeviceObjects(sinceLastReading, cycleNumber);
    }
    events_.beforeWrite.dispatch(beforeWrite_);
    writeCyclicData();
    events_.end.dispatch(end_);
    processAcyclicData();
    // A copy of the short name stays within the string's own storage.
    plcTrigger_.sendTriggerForPlcCodeTask(plcTaskName_);
}

double MotionCycle::getCurrentMultipleOfMotionCycle(bool missedCycle) const
{
    double multiple = missedCycle ? 2.0 : 1.0;
    if (economicSkip_) {
        multiple *= 2.0;
    }
    return multiple;
}

bool MotionCycle::correctTimebasedSwitchedFlagForEcconomicMode(bool timebaseSwitched)
{
    if (!economicSkip_) {
        timebaseSwitchedLatch_ = timebaseSwitched;
        return timebaseSwitched;
    }
    if (timebaseSwitched) {
        timebaseSwitchedLatch_ = true;
        return true;
    }
    return timebaseSwitchedLatch_;
}

void MotionCycle::readCyclicData()
{
    {
        const Sercos::Master::CyclicDataGuard buffers(master_.getConnectionManager());
        hardware_->receiveCyclicData();
        receivedCycle_ = hardware_->getCycleCountOfReceivedData();
    }
    master_.checkForReadAtError();
}

double MotionCycle::getCorrectedDeltaTime(double multiple, bool timebaseSwitched)
{
    const std::uint32_t now = systemTime_->getTicks();
    double timeStep = 0.0;
    if (timebaseSwitched && haveTimeStamp_) {
        timeStep = static_cast<double>(systemTime_->ticksToNanoseconds(now - lastTimeStamp_)) / NanosecondsPerSecond;
    } else {
        // Without an earlier processed cycle there is nothing to measure from.
        timeStep = multiple * static_cast<double>(getSercosCycleTime()) / NanosecondsPerSecond;
    }
    lastTimeStamp_ = now;
    haveTimeStamp_ = true;
    lastTimeStep_.store(timeStep, std::memory_order_relaxed);
    return timeStep;
}

// The first processed cycle has measured nothing (getCorrectedDeltaTime): the kernel's step is
// its multiple of the cycle time, and so is the first reading's.
DeviceAPI::ReadingSpan MotionCycle::getBusCyclesSinceLastReading(double multiple)
{
    const bool first = !haveReceivedCycle_;
    // The count wraps: its distance is taken in 32 bits.
    const std::uint32_t busCycles = first ? static_cast<std::uint32_t>(multiple) : receivedCycle_ - lastReceivedCycle_;
    lastReceivedCycle_ = receivedCycle_;
    haveReceivedCycle_ = true;
    return spanOfBusCycles(busCycles);
}

DeviceAPI::ReadingSpan MotionCycle::spanOfBusCycles(std::uint32_t cycles)
{
    return DeviceAPI::ReadingSpan{
        cycles, static_cast<double>(cycles) * static_cast<double>(getSercosCycleTime()) / NanosecondsPerSecond};
}

void MotionCycle::updateDeviceObjectsStatus(DeviceAPI::ReadingSpan sinceLastReading, unsigned int cycleNumber,
                                            DeviceAPI::ReadingSpan ofAPlcWrite)
{
    if (DeviceAPI::DeviceFacadeIf* devices = deviceFacade_.load(std::memory_order_acquire)) {
        devices->updateOrDeleteDeviceObjects(sinceLastReading, cycleNumber, ofAPlcWrite);
    }
}

void MotionCycle::calculateValues(double timeStep, unsigned int cycleNumber)
{
    try {
        kernel_->performCyclicCalculation(timeStep, cycleNumber);
        kernel_->deleteMotionJobsMarkedForDeletion();
    } catch (const Util::Exception& e) {
        reportInternal("MotionCycle::calculateValues", "Motion Kernel exception not handled in Motion calculation ",
                       e);
    } catch (...) {
        reportForeign("MotionCycle::calculateValues", "not handled exception in Motion calculation");
    }
}

void MotionCycle::controlDeviceObjects(DeviceAPI::ReadingSpan sinceLastReading, unsigned int cycleNumber)
{
    if (DeviceAPI::DeviceFacadeIf* devices = deviceFacade_.load(std::memory_order_acquire)) {
        devices->controlDeviceObjects(sinceLastReading, cycleNumber);
    }
}

void MotionCycle::writeCyclicData()
{
    const Sercos::Master::CyclicDataGuard buffers(master_.getConnectionManager());
    hardware_->sendCyclicData();
}

void MotionCycle::processAcyclicData()
{
    hardware_->processEndOfCycle();
    if (serviceChannels_ != nullptr) {
        serviceChannels_->processServiceChannels();
    }
}

unsigned int MotionCycle::getSercosCycleTime()
{
    const std::uint32_t cycleTime = hardware_->getCurrentCycleTime();
    return cycleTime != 0 ? cycleTime : Sercos::Master::SercosInterruptIf::DefaultCycleTimeNs;
}

unsigned int MotionCycle::getCycleCounter() const { return cycleCounter_.load(std::memory_order_relaxed); }

void MotionCycle::setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade)
{
    deviceFacade_.store(deviceFacade, std::memory_order_release);
}

bool MotionCycle::runInEconomicModusDuringNonOperational() const
{
    return master_.runInEconomicModusDuringNonOperational();
}

unsigned int MotionCycle::getMotionCycleTime() { return getSercosCycleTime(); }

unsigned int MotionCycle::getMotionErrCntReadAtNoLinkAttached() { return hardware_->getReadAtErrorsNoLink(); }

void MotionCycle::activateCycleTime() { kernel_->updateCycleTime(); }

Sercos::Master::PhaseNumerical::Type MotionCycle::getActualSercosPhase() { return master_.getActualPhase(); }

void MotionCycle::show(std::ostream& os) const
{
    os << "MotionCycle::Show\n"
       << "RealTimeCycleCounter = " << getCycleCounter() << "\n";
}

} // namespace RTMotionProcess
