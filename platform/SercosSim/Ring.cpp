/*
 * Runs a simulated ring cycle by cycle: a cycle settles which faults apply, lets the detected
 * slaves consume their data, steps all slaves, collects what they produce and updates the
 * counters. The cycle comes from a master's call, from step or from the clock thread, and the
 * latter two also raise the interrupt once the lock is free. Slaves, masks and received status are
 * indexed by ring position, while the master's device index goes through detected_, which a scan
 * fills. Anything that happens between two cycles is judged by the number of the next one, cycle()
 * + 1.
 */
#include "SercosSim/Ring.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/SimulatedInterrupt.hpp"
#include "SercosHw/CoSeMaResult.hpp"
#include "SercosSim/RingClock.hpp"

#include <algorithm>
#include <ctime>
#include <iomanip>

namespace SercosSim {

using Sercos::Master::CoSeMa::CoSeMaResult;

namespace {

// The mask bit of a fault kind. runCycleUnaccounted also walks the masks by kind number, so bit n
// must stay kind n.
constexpr unsigned bit(FaultKind kind) { return 1u << static_cast<unsigned>(kind); }

} // namespace

const char* faultKindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::lostAt:
        return "lost AT";
    case FaultKind::lostMdt:
        return "lost MDT";
    case FaultKind::silent:
        return "silent";
    case FaultKind::serviceChannelError:
        return "service channel error";
    case FaultKind::serviceChannelBusy:
        return "service channel busy";
    case FaultKind::class1Diagnosis:
        return "class 1 diagnosis";
    case FaultKind::class2Diagnosis:
        return "class 2 diagnosis";
    case FaultKind::driveError:
        return "drive error";
    case FaultKind::newAddress:
        return "new address";
    case FaultKind::phaseRefusal:
        return "phase refusal";
    case FaultKind::linkDown:
        return "link down";
    case FaultKind::lineBreak:
        return "line break";
    }
    return "?";
}

// Builds the slaves in topology order and sizes the per-position arrays once. The work lists are
// reserved for one entry per slave, which is enough because applyFaults enters a position at most
// once per cycle; so filling them in a cycle does not allocate.
Ring::Ring(const Topology& topology) : topology_(topology)
{
    if (topology_.slaves.size() > Topology::MaxSlaves) {
        throw TopologyError("a ring holds at most 511 slaves");
    }
    slaves_.reserve(topology_.slaves.size());
    for (std::size_t i = 0; i < topology_.slaves.size(); ++i) {
        slaves_.push_back(std::make_unique<SimulatedSlave>(topology_.slaves[i], static_cast<std::uint32_t>(i)));
    }
    detected_.reserve(slaves_.size());
    receivedStatus_.assign(slaves_.size(), 0);
    faultMasks_.assign(slaves_.size(), 0);
    faultCodes_.assign(slaves_.size(), {});
    faulted_.reserve(slaves_.size());
    previouslyFaulted_.reserve(slaves_.size());
    faults_.reserve(64);
    faultLog_.resize(FaultLogCapacity);
    for (PortErrorCounters& port : ports_) {
        port.fill(0);
        port[0] = 16;
        port[1] = 16;
    }
    // Only a free-running ring has a clock object; for the other modes clock_ stays null and
    // startClock and stopClock do nothing.
    if (topology_.clock == ClockMode::freeRunning) {
        clock_ = std::make_unique<RingClock>(*this);
    }
}

// The clock must stop while the slaves and the lock that its cycles use still exist.
Ring::~Ring() { stopClock(); }

std::uint64_t Ring::nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// --- Phase -------------------------------------------------------------------------------

int Ring::phase(const Lock&) const { return phase_; }

// Tells every slave, detected or not, both the old and the new phase before the ring's own phase
// changes.
void Ring::setPhase(const Lock&, int phase)
{
    for (auto& slave : slaves_) {
        slave->onPhaseChange(phase_, phase);
    }
    phase_ = phase;
    // Without telegrams countReadErrors no longer runs, so the counters of consecutive cycles
    // would keep their last values. The running total missingTelegrams is kept.
    if (phase_ < 0) {
        readErrors_.noLinkAttached = 0;
        readErrors_.lineBreak = 0;
        readErrors_.doubleAtFail = 0;
    }
}

// Rebuilds the device index list from the slaves that are not silent in the coming cycle. With
// three slaves and the one at position 1 silent, detected_ becomes {0, 2}, so device index 1 means
// ring position 2. Indexes from an earlier scan may therefore name other slaves afterwards.
std::uint32_t Ring::scanSlaves(const Lock& held)
{
    detected_.clear();
    for (std::size_t i = 0; i < slaves_.size(); ++i) {
        if (!isFaultActiveNow(held, i, FaultKind::silent)) {
            detected_.push_back(static_cast<std::uint32_t>(i));
        } else {
            logFault(cycle() + 1, i, FaultKind::silent);
        }
    }
    // No status counts as received until a cycle has run with the new list.
    std::fill(receivedStatus_.begin(), receivedStatus_.end(), 0);
    return static_cast<std::uint32_t>(detected_.size());
}

void Ring::forgetSlaves(const Lock&)
{
    detected_.clear();
    std::fill(receivedStatus_.begin(), receivedStatus_.end(), 0);
}

std::uint32_t Ring::detectedCount(const Lock&) const { return static_cast<std::uint32_t>(detected_.size()); }

SimulatedSlave* Ring::detectedSlave(const Lock&, std::uint32_t deviceIndex)
{
    return deviceIndex < detected_.size() ? slaves_[detected_[deviceIndex]].get() : nullptr;
}

// Appends to refusals at most one code per detected slave and does not clear the vector. An
// injected refusal comes first; the address and connection checks are made only for a switch to
// phase 3 and only if no injected refusal was found.
void Ring::collectRefusals(const Lock& held, int targetPhase, std::uint32_t cycleTimeNs,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>>& refusals)
{
    const std::uint64_t now = cycle() + 1;
    for (std::uint32_t index = 0; index < detected_.size(); ++index) {
        const std::size_t position = detected_[index];
        const SimulatedSlave& slave = *slaves_[position];
        std::uint32_t code = 0;
        for (const ScheduledFault& scheduled : faults_) {
            if (scheduled.position == position && scheduled.fault.kind == FaultKind::phaseRefusal &&
                scheduled.fault.phase == targetPhase && scheduled.fault.isActiveIn(now)) {
                // A fault without a code of its own refuses with the general result. The first
                // matching fault in injection order decides.
                code = scheduled.fault.code != 0 ? scheduled.fault.code
                                                 : static_cast<std::uint32_t>(CoSeMaResult::SlaveRefusesPhase);
                logFault(now, position, FaultKind::phaseRefusal);
                break;
            }
        }
        if (code == 0 && targetPhase == 3) {
            const std::uint16_t address = slave.sercosAddress();
            if (address == 0) {
                code = CoSeMaResult::SlaveSercosAddressMissing;
            } else if (std::count_if(detected_.begin(), detected_.end(), [&](std::uint32_t other) {
                           return slaves_[other]->sercosAddress() == address;
                       }) > 1) {
                code = CoSeMaResult::SlaveSercosAddressShared;
            } else {
                code = static_cast<std::uint32_t>(slave.checkConnections(cycleTimeNs));
            }
        }
        if (code != 0) {
            refusals.emplace_back(index, code);
        }
    }
    (void)held;
}

// --- Connections ---------------------------------------------------------------------------

TelegramImages& Ring::images(const Lock&) { return images_; }

// Covers only the slaves of the last scan; the images must be laid out before this call, as the
// slaves compile against them.
void Ring::compileSlaveConnections(const Lock&)
{
    for (std::uint32_t position : detected_) {
        slaves_[position]->compileConnections(images_);
    }
}

// Clears the ends of all slaves, including those the last scan did not find, and sets the telegram
// counts back to one each.
void Ring::clearConnections(const Lock&)
{
    for (auto& slave : slaves_) {
        slave->clearConnectionEnds();
    }
    images_.clear();
    mdtTelegrams_ = 1;
    atTelegrams_ = 1;
}

void Ring::setTelegramCounts(const Lock&, std::uint32_t mdtTelegrams, std::uint32_t atTelegrams)
{
    mdtTelegrams_ = mdtTelegrams;
    atTelegrams_ = atTelegrams;
}

void Ring::setDeviceControl(const Lock&, std::uint32_t deviceIndex, std::uint16_t word)
{
    // A device index beyond the last scan is ignored without an error.
    if (deviceIndex < detected_.size()) {
        slaves_[detected_[deviceIndex]]->setDeviceControl(word);
    }
}

std::uint16_t Ring::receivedDeviceStatus(const Lock&, std::uint32_t deviceIndex) const
{
    return deviceIndex < detected_.size() ? receivedStatus_[detected_[deviceIndex]] : 0;
}

// --- Cycles --------------------------------------------------------------------------------

void Ring::setCycleTime(const Lock&, std::uint32_t nanoseconds)
{
    // Zero is ignored and the previous cycle time stays in force.
    if (nanoseconds != 0) {
        cycleTimeNs_.store(nanoseconds);
    }
}

// Turns the scheduled faults into one mask and one set of codes per slave for this cycle. The swap
// keeps last cycle's faulted positions, so their masks can be cleared and slaves whose faults have
// ended can be told so.
void Ring::applyFaults(std::uint64_t cycle)
{
    // Only the slaves whose faults change are told: a cycle without faults costs nothing here.
    previouslyFaulted_.swap(faulted_);
    faulted_.clear();
    for (const std::size_t position : previouslyFaulted_) {
        faultMasks_[position] = 0;
    }
    for (const ScheduledFault& scheduled : faults_) {
        const Fault& fault = scheduled.fault;
        if (!fault.isActiveIn(cycle)) {
            continue;
        }
        if (fault.kind == FaultKind::newAddress) {
            // An address change is a single event in the fault's first cycle, not a state, so it
            // never enters the mask. If that cycle has already run when the fault is injected, the
            // address does not change.
            if (cycle == fault.fromCycle) {
                if (Parameter* address = slaves_[scheduled.position]->parameters().find(Sercos::IDN::SercosAddressParameter)) {
                    // Only the low nine bits count: code 0x201 sets address 1.
                    address->setInteger(fault.code & 0x1FFu);
                }
                logFault(cycle, scheduled.position, fault.kind);
            }
            continue;
        }
        // Refusals act on a phase switch, not on a cycle; collectRefusals looks them up in faults_
        // itself.
        if (fault.kind == FaultKind::phaseRefusal) {
            continue;
        }
        // A mask of zero means the position is not yet listed, so a slave with several faults is
        // entered once.
        if (faultMasks_[scheduled.position] == 0) {
            faulted_.push_back(scheduled.position);
        }
        faultMasks_[scheduled.position] |= bit(fault.kind);
        // Codes are not cleared when a fault ends, so a code is valid only while its mask bit is
        // set. Of two active faults of the same kind, the one injected later supplies the code.
        faultCodes_[scheduled.position][static_cast<unsigned>(fault.kind)] = fault.code;
    }
    // Reaches slaves whose mask has dropped to zero. A slave that is still faulted gets the same
    // values here and again in the next loop.
    for (const std::size_t position : previouslyFaulted_) {
        slaves_[position]->setFaults(faultMasks_[position], faultCodes_[position]);
    }
    for (const std::size_t position : faulted_) {
        slaves_[position]->setFaults(faultMasks_[position], faultCodes_[position]);
    }
}

std::uint64_t Ring::threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// Measures the cycle in CPU time of the calling thread, so time spent preempted is left out. With
// accounting off, the clock is not read at all.
void Ring::runCycle(const Lock&)
{
    if (!cpuAccounting_.load(std::memory_order_relaxed)) {
        runCycleUnaccounted();
        return;
    }
    const std::uint64_t start = threadCpuNs();
    runCycleUnaccounted();
    accountedCpuNs_.fetch_add(threadCpuNs() - start, std::memory_order_relaxed);
}

// Does the work of one cycle; the caller holds the lock. The order matters: faults are settled
// first, slaves consume before they step and produce after it, and the cycle number is published
// last.
void Ring::runCycleUnaccounted()
{
    const std::uint64_t cycle = cycleCount_.load() + 1;
    cycleStartNs_.store(nowNs());
    applyFaults(cycle);
    const bool telegrams = phase_ >= 0;
    // Cyclic data need both phase 3 or higher and defined images; in lower phases the slaves are
    // still stepped.
    const bool cyclicData = phase_ >= 3 && images_.isDefined();

    for (const std::size_t position : faulted_) {
        const std::uint32_t mask = faultMasks_[position];
        for (unsigned kind = 0; kind < FaultKindCount; ++kind) {
            const auto faultKind = static_cast<FaultKind>(kind);
            // Service channel faults are logged further down, and only in cycles where the slave
            // reports that one took effect.
            if ((mask & (1u << kind)) == 0 || faultKind == FaultKind::serviceChannelBusy ||
                faultKind == FaultKind::serviceChannelError) {
                continue;
            }
            // Diagnosis and drive faults arise in the slave itself and are logged even without
            // telegrams; the others are logged only from phase 0 on.
            const bool onTelegrams = faultKind != FaultKind::class1Diagnosis &&
                                     faultKind != FaultKind::class2Diagnosis && faultKind != FaultKind::driveError;
            if (!onTelegrams || telegrams) {
                logFault(cycle, position, faultKind);
            }
        }
    }

    if (cyclicData) {
        for (const std::uint32_t position : detected_) {
            const std::uint32_t mask = faultMasks_[position];
            const bool answers = (mask & bit(FaultKind::silent)) == 0;
            // A silent slave also misses its MDT. With only lostMdt set, the first flag is false
            // while the second, that the slave still answers, stays true.
            slaves_[position]->consume(images_, phase_, answers && (mask & bit(FaultKind::lostMdt)) == 0, answers);
        }
    }
    // Slaves the scan did not find are stepped as well; they only exchange no data.
    for (auto& slave : slaves_) {
        slave->step(phase_, cycleTimeNs_.load());
    }
    for (const std::uint32_t position : detected_) {
        const std::uint32_t mask = faultMasks_[position];
        // A slave with a lost AT has consumed and stepped as usual; only its answer is missing, so
        // the master reads status 0 for it.
        const bool delivered = telegrams && (mask & (bit(FaultKind::silent) | bit(FaultKind::lostAt))) == 0;
        SimulatedSlave& slave = *slaves_[position];
        if (cyclicData) {
            slave.produce(images_, delivered);
        }
        receivedStatus_[position] = delivered ? slave.deviceStatus() : 0;
        if (phase_ >= 2) {
            const SimulatedSlave::ServiceChannelHits hits = slave.processServiceChannel(phase_);
            if (hits.busy) {
                logFault(cycle, position, FaultKind::serviceChannelBusy);
            }
            if (hits.error) {
                logFault(cycle, position, FaultKind::serviceChannelError);
            }
        }
    }
    if (telegrams) {
        countReadErrors();
    }
    timeNs_.fetch_add(cycleTimeNs_.load(), std::memory_order_relaxed);
    // Stored last, so whoever reads the new number without the lock knows that the cycle's work is
    // done.
    cycleCount_.store(cycle);
}

// Turns this cycle's fault masks into the read error and port counters. It runs after applyFaults
// has set the masks and only while there are telegrams.
void Ring::countReadErrors()
{
    bool noLink = false;
    bool lineBreak = false;
    std::uint32_t missing = 0;
    for (const std::size_t position : faulted_) {
        const std::uint32_t mask = faultMasks_[position];
        // A link down at the first slave means that the master has no link; at a later position it
        // counts as a line break.
        if ((mask & bit(FaultKind::linkDown)) != 0) {
            (position == 0 ? noLink : lineBreak) = true;
        }
        if ((mask & bit(FaultKind::lineBreak)) != 0) {
            lineBreak = true;
        }
    }
    if (phase_ >= 1) {
        for (const std::uint32_t position : detected_) {
            // Only detected slaves can be missed, and a slave that is both silent and without AT
            // counts once.
            if ((faultMasks_[position] & (bit(FaultKind::silent) | bit(FaultKind::lostAt))) != 0) {
                ++missing;
            }
        }
    }
    // Counts cycles in a row: one good cycle sets the counter back to zero. Three missing slaves
    // in one cycle still add just one to doubleAtFail, but three to missingTelegrams.
    const auto consecutive = [](std::uint32_t& counter, bool now) { counter = now ? counter + 1 : 0; };
    consecutive(readErrors_.noLinkAttached, noLink);
    consecutive(readErrors_.lineBreak, lineBreak);
    consecutive(readErrors_.doubleAtFail, missing != 0);
    readErrors_.missingTelegrams += missing;
    for (PortErrorCounters& port : ports_) {
        // Several slaves can share a telegram, so no more are lost than were sent. With three
        // slaves missing and two AT telegrams, lost is 2, port[2] gains nothing and port[4] gains
        // 2. The port counters are 16 bits wide and wrap from 65535 to 0.
        const std::uint32_t lost = std::min(missing, atTelegrams_);
        port[2] = static_cast<std::uint16_t>(port[2] + atTelegrams_ - lost);
        port[3] = static_cast<std::uint16_t>(port[3] + mdtTelegrams_);
        port[4] = static_cast<std::uint16_t>(port[4] + lost);
        port[9] = static_cast<std::uint16_t>(port[9] + lost);
    }
}

// Marks the interrupt as pending and tells the caller to raise it, but does not raise it here,
// where the lock is held. The mutex is not recursive, so a handler that called a locking operation
// from this thread would block itself.
void Ring::raiseInterruptIfDue(const Lock&, bool& raise)
{
    raise = interruptsEnabled_ && phase_ >= 0 && topology_.clock != ClockMode::masterDriven;
    if (raise) {
        // A flag that was already set means the previous interrupt was not acknowledged. Three
        // cycles without an acknowledgement, starting from a clear flag, give two overruns.
        if (interruptPending_.exchange(true)) {
            interruptOverruns_.fetch_add(1);
        }
        lastInterruptTimeNs_.store(timeInCycle());
    }
}

std::uint32_t Ring::step(std::uint32_t cycles)
{
    if (topology_.clock != ClockMode::manual) {
        return 0;
    }
    const unsigned interrupt = Os::OsFacade::getOsInterface().getSercosInterruptNumber();
    for (std::uint32_t i = 0; i < cycles; ++i) {
        bool raise = false;
        {
            // The lock is taken anew for each cycle and released before the interrupt, so handlers
            // and other threads can get at the ring between cycles.
            Lock held = lock();
            runCycle(held);
            raiseInterruptIfDue(held, raise);
        }
        if (raise) {
            Os::raiseSimulatedInterrupt(interrupt);
        }
    }
    return cycles;
}

void Ring::startClock()
{
    if (clock_ != nullptr) {
        clock_->start();
    }
}

void Ring::stopClock()
{
    if (clock_ != nullptr) {
        clock_->stop();
    }
}

bool Ring::isClockRunning() const { return clock_ != nullptr && clock_->isRunning(); }

// The free-running counterpart of one pass through step, with the same order: cycle under the
// lock, interrupt after it.
void Ring::runClockedCycle()
{
    bool raise = false;
    {
        Lock held = lock();
        runCycle(held);
        raiseInterruptIfDue(held, raise);
    }
    if (raise) {
        Os::raiseSimulatedInterrupt(Os::OsFacade::getOsInterface().getSercosInterruptNumber());
    }
}

void Ring::enableInterrupts(const Lock&, bool enabled)
{
    interruptsEnabled_ = enabled;
    // Drops an interrupt that is still pending, so enabling again starts without an old one. The
    // overrun count is left alone.
    if (!enabled) {
        interruptPending_.store(false);
    }
}

bool Ring::interruptsEnabled(const Lock&) const { return interruptsEnabled_; }

bool Ring::takeCycleInterrupt(bool acknowledge)
{
    // The exchange reads and clears in one operation, so an interrupt raised by the clock thread
    // at the same moment is either returned now or still pending afterwards.
    return acknowledge ? interruptPending_.exchange(false) : interruptPending_.load();
}

std::uint32_t Ring::takeInterruptOverruns() { return interruptOverruns_.exchange(0); }

std::uint32_t Ring::timeInCycle() const
{
    if (topology_.clock != ClockMode::freeRunning) {
        return telegramEndNs_.load();
    }
    // Capped at the cycle time: 1.3 ms after the start of a 1 ms cycle this returns 1000000, as
    // when the next cycle is late.
    const std::uint64_t elapsed = nowNs() - cycleStartNs_.load();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(elapsed, cycleTimeNs_.load()));
}

// --- Faults --------------------------------------------------------------------------------

void Ring::injectFault(std::size_t position, const Fault& fault)
{
    Lock held = lock();
    // Checked here because applyFaults uses the stored position as an index without a further
    // check.
    if (position >= slaves_.size()) {
        throw TopologyError("no slave at that ring position");
    }
    faults_.push_back({position, fault});
}

std::uint64_t Ring::injectFaultFromNextCycle(std::size_t position, Fault fault)
{
    Lock held = lock();
    if (position >= slaves_.size()) {
        throw TopologyError("no slave at that ring position");
    }
    // A cycle counts itself under this lock, at its end.
    fault.fromCycle = cycleCount_.load() + 1;
    faults_.push_back({position, fault});
    return fault.fromCycle;
}

void Ring::clearFaults(std::size_t position, FaultKind kind)
{
    Lock held = lock();
    // Removes every matching fault, including those not yet due. The slave itself learns of it in
    // the next cycle's applyFaults, and an address that a fault has already changed stays changed.
    faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                                 [&](const ScheduledFault& scheduled) {
                                     return scheduled.position == position && scheduled.fault.kind == kind;
                                 }),
                  faults_.end());
}

void Ring::clearAllFaults()
{
    Lock held = lock();
    faults_.clear();
}

bool Ring::isFaultActiveNow(const Lock&, std::size_t position, FaultKind kind) const
{
    const std::uint64_t now = cycle() + 1;
    return std::any_of(faults_.begin(), faults_.end(), [&](const ScheduledFault& scheduled) {
        return scheduled.position == position && scheduled.fault.kind == kind && scheduled.fault.isActiveIn(now);
    });
}

// Writes into a ring buffer of fixed size: once it is full, each new entry replaces the oldest.
// The caller holds the lock.
void Ring::logFault(std::uint64_t cycle, std::size_t position, FaultKind kind)
{
    faultLog_[faultLogNext_] = FaultLogEntry{cycle, static_cast<std::uint32_t>(position), kind};
    if (++faultLogNext_ == faultLog_.size()) {
        faultLogNext_ = 0;
        faultLogWrapped_ = true;
    }
}

std::vector<FaultLogEntry> Ring::faultLog() const
{
    Lock held = lock();
    std::vector<FaultLogEntry> entries;
    // Returns the entries oldest first. After 4097 entries the next index is 1, so entries 1 to
    // 4095 come first and then entry 0, which is the newest.
    if (faultLogWrapped_) {
        entries.insert(entries.end(), faultLog_.begin() + static_cast<std::ptrdiff_t>(faultLogNext_), faultLog_.end());
    }
    entries.insert(entries.end(), faultLog_.begin(), faultLog_.begin() + static_cast<std::ptrdiff_t>(faultLogNext_));
    return entries;
}

// --- Counters --------------------------------------------------------------------------------

ReadErrorCounters Ring::readErrorCounters(const Lock&) const { return readErrors_; }

PortErrorCounters Ring::portErrorCounters(const Lock&, unsigned port) const
{
    // Ports are numbered from 1; another number gives an empty set of counters.
    return port >= 1 && port <= 2 ? ports_[port - 1] : PortErrorCounters{};
}

// --- Printing --------------------------------------------------------------------------------

void Ring::show(std::ostream& os) const
{
    os << topology_.ringLine() << "\n";
    os << slaves_.size() << (slaves_.size() == 1 ? " slave" : " slaves") << "\n";
    for (const auto& slave : slaves_) {
        const SlaveDescription& description = slave->description();
        const TypePlateTexts& plate = description.typePlate;
        // Positions are printed as topological addresses, starting at 1. The fill character and
        // number base persist in a stream, so both are set back after each hex value.
        os << "  " << std::setw(3) << slave->position() + 1 << ": " << slaveKindName(description.kind)
           << " address=" << slave->sercosAddress() << " vendor=0x" << std::hex << std::setw(4) << std::setfill('0')
           << plate.vendorCode << std::dec << std::setfill(' ') << " deviceid=\"" << plate.vendorDeviceId << "\" scp=";
        for (std::size_t i = 0; i < description.scpClasses.size(); ++i) {
            os << (i == 0 ? "0x" : ",0x") << std::hex << std::setw(4) << std::setfill('0') << description.scpClasses[i]
               << std::dec << std::setfill(' ');
        }
        os << " svc=" << description.serviceChannelBytesPerCycle
           << " svcopen=" << description.serviceChannelOpeningCycles << " mincycle=" << description.minimumCycleTimeNs
           << "ns\n";
        os << "       name=\"" << plate.deviceName << "\" hardware=\"" << plate.hardwareRevision << "\" firmware=\""
           << plate.softwareRevision << "\" serial=\"" << plate.serialNumber << "\" order=\"" << plate.orderNumber
           << "\" loader=\"" << plate.firmwareLoaderRevision << "\" application=\"" << plate.applicationType << "\"\n";
        if (description.kind == SlaveKind::drive) {
            const PlantValues& plant = description.plant;
            os << "       plant: resolution=" << plant.incrementsPerRevolution << " stalltorque=" << plant.stallTorqueNm
               << " inertia=" << plant.inertiaKgm2 << " enabledelay=" << plant.enableDelayCycles
               << " halt=" << plant.haltDecelerationRpmPerSecond;
            if (plant.positionGainPerSecond > 0.0) {
                os << " kv=" << plant.positionGainPerSecond;
            }
            os << "\n";
        }
        os << "       " << slave->parameters().size() << " parameters";
        if (!description.parameters.empty()) {
            os << ", from the topology:";
            for (const ParameterSpec& spec : description.parameters) {
                os << ' ' << spec.idn;
            }
        }
        os << "\n";
    }
}

} // namespace SercosSim
