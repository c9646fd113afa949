/*
 * Runs the master side of a simulated Sercos ring: it enforces the order of phases and
 * configuration steps, lays connections out as telegram images, copies cyclic data between these
 * and the master's buffers, and carries service channel requests to the slaves. A master attaches,
 * initialises, climbs from NRT through CP0 to CP4, and is released before it is detached. phase_,
 * timingStep_ and the configuration flags decide which call is accepted; a call out of order
 * throws through fail. Configuration calls fill connections_, timing step 1 derives the copy lists
 * from it, and the cyclic calls walk those lists under the ring's lock.
 */
#include "SercosHw/SimulatedHardwareManager.hpp"

#include "SercosHw/CoSeMaException.hpp"
#include "SercosSim/ByteCopy.hpp"
#include "SercosSim/SimulatedSlave.hpp"
#include "SercosSim/WireTime.hpp"
#include "Support/PlatformLog.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Sercos::Master::CoSeMa {

using SercosSim::Ring;
using SercosSim::SimulatedSlave;

namespace {

using SercosSim::Wire::BytesPerSlaveAndTelegramKind;
using SercosSim::Wire::TelegramOverheadBytes;
// The 1 ms cycle that ringCycleTime uses below CP3.
constexpr std::uint32_t DefaultCycleTimeNs = 1000000;

constexpr int PhaseNrt = Ring::PhaseNrt;

// Copying the bytes instead of dereferencing a cast pointer keeps the access valid at odd
// addresses; the word is taken in the host's byte order.
std::uint16_t readWord(const std::uint8_t* data)
{
    std::uint16_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

void writeWord(std::uint8_t* data, std::uint16_t value) { std::memcpy(data, &value, sizeof(value)); }

// Why a slave refused a phase, as short words.
std::string refusalReason(std::uint32_t code)
{
    // A shared Sercos address has no text here because throwRefusals reports it through its own
    // exception before it asks for a reason.
    switch (code) {
    case CoSeMaResult::SlaveUnknownIdnInConnection:
        return "unknown IDN in a connection";
    case CoSeMaResult::SlaveIdnNotConfigurableInMdt:
        return "IDN not configurable in the MDT";
    case CoSeMaResult::SlaveConnectionLengthWrong:
        return "wrong connection length";
    case CoSeMaResult::SlaveIdnNotConfigurableInAt:
        return "IDN not configurable in the AT";
    case CoSeMaResult::SlaveCycleTimeBelowMinimum:
        return "cycle time below its minimum";
    case CoSeMaResult::SlaveSercosAddressMissing:
        return "no Sercos address";
    case CoSeMaResult::SlaveRefusesPhase:
        return "it refuses the phase";
    default:
        break;
    }
    char text[32];
    // The longest result, such as "error 0x0000c1ff", has 16 characters and fits the buffer with
    // its terminator.
    std::snprintf(text, sizeof text, "error 0x%08x", static_cast<unsigned int>(code));
    return text;
}

} // namespace

// --- Timing object -------------------------------------------------------------------------

bool SimulatedTiming::isCycleInterrupt(std::uint32_t acknowledge)
{
    // Only the value 1 acknowledges; another value just looks at the pending interrupt.
    return manager_.ring().takeCycleInterrupt(acknowledge == 1);
}

std::uint32_t SimulatedTiming::getTimeInCycle() { return manager_.ring().timeInCycle(); }

std::uint32_t SimulatedTiming::getCurrentCycleTime() { return manager_.getCurrentCycleTime(); }

std::uint32_t SimulatedTiming::getConfiguredCycleTime() { return manager_.getConfiguredCycleTime(); }

void SimulatedTiming::setDefaultStartTime() { manager_.ring().setInterruptDelay(0); }

// The end time is known from timing step 1 on. Before that it is 0, and the interrupt then comes
// at the start of the cycle, as with setDefaultStartTime.
void SimulatedTiming::setAtEndStartTime() { manager_.ring().setInterruptDelay(manager_.telegramEndTime()); }

std::uint32_t SimulatedTiming::getStartTime() { return manager_.ring().interruptDelay(); }

// --- Ring and master -----------------------------------------------------------------------

SimulatedHardwareManager::SimulatedHardwareManager() : timing_(*this) {}

SimulatedHardwareManager::~SimulatedHardwareManager() = default;

// Replaces the ring and takes over its cycle time. A null ring is accepted: the cycle time falls
// back to the topology default, and the next call of ring() builds the default ring.
void SimulatedHardwareManager::installRing(std::unique_ptr<Ring> ring)
{
    // An attached master holds copies that point into the ring's images and indices of its slaves,
    // so the ring must not change under it.
    if (attached_) {
        fail("a ring cannot be installed while a master is attached", CoSeMaResult::InvalidArgument);
    }
    // The old ring's clock is stopped before the assignment below destroys that ring.
    if (ring_) {
        ring_->stopClock();
    }
    ring_ = std::move(ring);
    configuredCycleTimeNs_ = ring_ ? ring_->topology().cycleTimeNs : SercosSim::Topology::DefaultCycleTimeNs;
}

// Creates the default ring on first use, so a ring installed beforehand takes precedence.
Ring& SimulatedHardwareManager::ring()
{
    if (!ring_) {
        installRing(std::make_unique<Ring>(SercosSim::Topology::defaultTopology()));
    }
    return *ring_;
}

// Goes through ring(), so a ring exists once the lock is held. That is why the methods below may
// use ring_ directly after taking the lock, and why helpers that take a Lock argument rely on
// their caller for both.
SimulatedHardwareManager::Lock SimulatedHardwareManager::lockRing() { return ring().lock(); }

// Puts the manager back into its starting state for a new master: NRT, hardware not initialised,
// no slaves, no connections and no interrupts. What an earlier master configured does not carry
// over, its cycle time included.
void SimulatedHardwareManager::attachMaster()
{
    Ring& theRing = ring();
    theRing.stopClock();
    Lock held = theRing.lock();
    if (attached_) {
        fail("the Sercos master hardware is in use", CoSeMaResult::InvalidArgument);
    }
    attached_ = true;
    released_ = false;
    initialised_ = false;
    // Must precede setPhase below, which derives the ring's cycle time from this value.
    configuredCycleTimeNs_ = theRing.topology().cycleTimeNs;
    theRing.enableInterrupts(held, false);
    forgetConfiguration(held);
    setPhase(held, PhaseNrt);
    theRing.forgetSlaves(held);
    serviceChannels_.clear();
    deviceControl_.clear();
    rejected_.clear();
    cp0Prepared_ = false;
    cp1Completed_ = false;
    refusedRegistrations_ = 0;
}

// Called from the destructor of CoSeMaMaster. It releases first, so buffers are let go even when
// the master did not call releaseMaster itself; a second call does nothing.
void SimulatedHardwareManager::detachMaster()
{
    if (!attached_) {
        return;
    }
    // releaseMaster takes the ring's lock itself, so the lock is taken here only after it has
    // returned.
    releaseMaster();
    Lock held = lockRing();
    attached_ = false;
}

bool SimulatedHardwareManager::isMasterAttached() const { return attached_; }

std::uint32_t SimulatedHardwareManager::refusedBufferRegistrations() const { return refusedRegistrations_; }

const std::uint16_t* SimulatedHardwareManager::registeredBuffer(std::uint32_t connectionNumber)
{
    const Lock held = lockRing();
    // The copies exist from the telegram layout on; before it no number has a buffer.
    if (connectionNumber == 0 || connectionNumber >= copyIndex_.size()) {
        // Numbers start at 1 and copyIndex_ has one entry more than there are connections: with 3
        // connections its size is 4, and 1 to 3 are accepted.
        return nullptr;
    }
    const std::vector<Copy>& copies =
        connections_[connectionNumber - 1].telegramType == CoSeMaConnection::Mdt ? mdtCopies_ : atCopies_;
    // The result is still null when the connection is laid out but its buffer has not been
    // registered.
    return copies[copyIndex_[connectionNumber]].buffer;
}

// Does not return: code after a failed check relies on the exception to leave the method.
void SimulatedHardwareManager::fail(const char* message, CoSeMaResult::Type code) { throw CoSeMaException(message, code); }

void SimulatedHardwareManager::requireMaster(const Lock&) const
{
    // Between releaseMaster and detachMaster the master still occupies the hardware but may no
    // longer operate it, so both flags are tested.
    if (!attached_ || released_) {
        fail("no Sercos master is attached", CoSeMaResult::MasterNotAttached);
    }
}

// Includes the master check, so callers need only this one. The Lock parameter shows that the
// ring's lock is already held.
void SimulatedHardwareManager::requireInitialised(const Lock& held) const
{
    requireMaster(held);
    if (!initialised_) {
        fail("the Sercos hardware is not initialised", CoSeMaResult::HardwareNotInitialised);
    }
}

// Ends the master's use of the ring: requests are aborted, interrupts disabled and buffer pointers
// dropped. A repeated call returns early. The master stays attached until detachMaster, so a new
// one cannot attach in between.
void SimulatedHardwareManager::releaseMaster()
{
    Ring& theRing = ring();
    {
        Lock held = theRing.lock();
        if (!attached_ || released_) {
            return;
        }
        // A report of 0 leaves no result behind for a later poll.
        abortServiceChannels(held, 0);
        theRing.enableInterrupts(held, false);
        // The caller may free its buffers after the release, so the pointers are cleared while the
        // lock keeps cyclic copies out.
        for (Copy& copy : mdtCopies_) {
            copy.buffer = nullptr;
        }
        for (Copy& copy : atCopies_) {
            copy.buffer = nullptr;
        }
        released_ = true;
    }
    // The inner scope has given the lock back by now. Cycles run under that lock, so a stop that
    // waits for a running cycle could not finish while it was held here.
    theRing.stopClock();
}

// --- Phases --------------------------------------------------------------------------------

void SimulatedHardwareManager::setPhase(const Lock& held, int phase)
{
    // The one place where phase_ changes, so the ring's phase, the manager's phase and the cycle
    // time stay in step. The checks for an allowed transition are the callers' task.
    ring_->setPhase(held, phase);
    phase_ = phase;
    ring_->setCycleTime(held, ringCycleTime(phase));
}

// A ring with a clock of its own runs 1 ms up to CP2 and the configured cycle from CP3 on.
// A master-driven ring has no timing of its own: its cycles are the master's simulated
// cycles, which run at the configured cycle time from CP3 on and up to CP2 at no more than
// 1 ms: the master's service-channel work there (its procedure commands are bounded by a
// second or so) would not fit into a handful of 32 ms or 65 ms cycles.
std::uint32_t SimulatedHardwareManager::ringCycleTime(int phase) const
{
    if (phase >= 3) {
        return configuredCycleTimeNs_;
    }
    const bool masterDriven = ring_->clockMode() == SercosSim::ClockMode::masterDriven;
    // A configured 250 µs gives 250 µs on a master-driven ring and 1 ms on a ring with its own
    // clock; a configured 32 ms gives 1 ms on both.
    return masterDriven ? std::min(configuredCycleTimeNs_, DefaultCycleTimeNs) : DefaultCycleTimeNs;
}

// Returns to the state before prepareConnectionConfiguration. The registered buffers go with the
// copies, so the master must configure, lay out and register again.
void SimulatedHardwareManager::forgetConfiguration(const Lock& held)
{
    ring_->clearConnections(held);
    connections_.clear();
    // The copies hold pointers into the images of the old layout and must not outlive it.
    mdtCopies_.clear();
    atCopies_.clear();
    copyIndex_.clear();
    configurationPrepared_ = false;
    configurationBegun_ = false;
    // With this at 0, registrations are refused and CP3 is out of reach until the three timing
    // steps have run again.
    timingStep_ = 0;
    txBytes_ = 0;
    telegramEndNs_ = 0;
    ring_->setTelegramEndTime(0);
}

// Ends each running request on both sides and leaves the report for the next svcPoll of that
// slave. Idle slots keep the result they may still hold.
void SimulatedHardwareManager::abortServiceChannels(const Lock& held, std::int32_t report)
{
    for (std::uint32_t index = 0; index < serviceChannels_.size(); ++index) {
        ServiceChannelSlot& slot = serviceChannels_[index];
        if (slot.active) {
            // A slave that is no longer detected has nothing to end, but its slot is still
            // cleared.
            if (SimulatedSlave* slave = ring_->detectedSlave(held, index)) {
                slave->endServiceChannel();
            }
            slot = ServiceChannelSlot{};
            // Set after the slot was reset, since the reset also clears the pending result.
            slot.pending = report;
        }
    }
}

std::uint32_t SimulatedHardwareManager::initializeHardware()
{
    {
        Lock held = lockRing();
        requireMaster(held);
        // A repeated call changes nothing; the flag is cleared again only when a master attaches.
        if (initialised_) {
            return 0;
        }
        initialised_ = true;
        // Interrupts are enabled before the clock starts, so the first cycle can already raise
        // one.
        ring_->enableInterrupts(held, true);
    }
    ring_->startClock();
    return 1;
}

std::int32_t SimulatedHardwareManager::prepareCp0Switch()
{
    Lock held = lockRing();
    requireInitialised(held);
    if (phase_ != PhaseNrt) {
        fail("the CP0 switch is prepared in NRT", CoSeMaResult::PhaseSequenceViolated);
    }
    cp0Prepared_ = true;
    return 0;
}

// Two ways lead here. From NRT the ring is scanned and the per-slave tables are sized to the
// result; from another phase the known slaves are kept, while running requests and the connection
// configuration are dropped. The requested device count is not used.
void SimulatedHardwareManager::switchToPhase0(std::uint32_t)
{
    Lock held = lockRing();
    requireInitialised(held);
    rejected_.clear();
    if (phase_ == PhaseNrt) {
        if (!cp0Prepared_) {
            fail("CP0 switch not prepared", CoSeMaResult::PhaseSequenceViolated);
        }
        const std::uint32_t count = ring_->scanSlaves(held);
        // Both tables are indexed by device index, so they must have as many entries as slaves
        // were found; svcStart and identifyDevice check against their sizes.
        serviceChannels_.assign(count, ServiceChannelSlot{});
        deviceControl_.assign(count, 0);
    } else {
        // A poll after the switch then learns that its request ended because the service channel
        // needs CP2, rather than finding no request.
        abortServiceChannels(held, CoSeMaResult::SvcNotBeforePhase2);
        forgetConfiguration(held);
    }
    cp1Completed_ = false;
    setPhase(held, 0);
}

void SimulatedHardwareManager::switchToPhase1(std::uint32_t)
{
    Lock held = lockRing();
    requireInitialised(held);
    rejected_.clear();
    if (phase_ != 0) {
        fail("CP1 is reached from CP0 only", CoSeMaResult::PhaseSequenceViolated);
    }
    cp1Completed_ = false;
    setPhase(held, 1);
}

// Only sets the flag that switchToPhase2 asks for. Each switch to CP0, CP1 or NRT clears it, so
// the step is needed again on every way up.
std::int32_t SimulatedHardwareManager::completePhase1Switch()
{
    Lock held = lockRing();
    requireInitialised(held);
    if (phase_ != 1) {
        fail("the CP1 switch is completed in CP1", CoSeMaResult::PhaseSequenceViolated);
    }
    cp1Completed_ = true;
    return 0;
}

// Asks the ring which slaves refuse the target phase and returns normally if none does. Otherwise
// it fills rejected_ and throws. The callers clear rejected_ beforehand and change the phase
// afterwards, so a refused switch leaves the phase as it was and the reasons readable through
// getRejectedSlaves.
void SimulatedHardwareManager::throwRefusals(const Lock& held, int targetPhase)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> refusals;
    ring_->collectRefusals(held, targetPhase, configuredCycleTimeNs_, refusals);
    if (refusals.empty()) {
        return;
    }
    const bool sharedAddress = std::any_of(refusals.begin(), refusals.end(), [](const auto& refusal) {
        return refusal.second == static_cast<std::uint32_t>(CoSeMaResult::SlaveSercosAddressShared);
    });
    // With a shared address among the refusals, only the slaves that share one are listed. If
    // slaves 0 and 2 share an address and slave 1 refuses for its cycle time, the list holds 0 and
    // 2.
    for (const auto& [index, code] : refusals) {
        if (!sharedAddress || code == static_cast<std::uint32_t>(CoSeMaResult::SlaveSercosAddressShared)) {
            rejected_.emplace_back(index, code);
        }
    }
    if (sharedAddress) {
        throw CoSeMaException_NotUniqueSercosAddress("slaves share a Sercos address");
    }
    // The master logs each refusal by its code; the text that ends the phase-up names the
    // first slave and why it refused, in words (short: the controller's log takes 99
    // characters of it).
    const auto& [index, code] = refusals.front();
    const std::string phase = "phase " + std::to_string(targetPhase);
    const std::string where = "topological address " + std::to_string(index + 1);
    // With 3 refusals for CP3, the first at index 1, the text begins "3 slaves refused phase 3,
    // first at topological address 2: ".
    const std::string message =
        refusals.size() == 1
            ? "the slave at " + where + " refused " + phase + ": " + refusalReason(code)
            : std::to_string(refusals.size()) + " slaves refused " + phase + ", first at " + where + ": " +
                  refusalReason(code);
    fail(message.c_str(), CoSeMaResult::SlavesRefusedPhase);
}

void SimulatedHardwareManager::switchToPhase2()
{
    Lock held = lockRing();
    requireInitialised(held);
    rejected_.clear();
    if (phase_ != 1 || !cp1Completed_) {
        fail("CP2 is reached from a completed CP1 only", CoSeMaResult::PhaseSequenceViolated);
    }
    // The refusals are checked before anything is changed; after an exception the ring is still in
    // a completed CP1 and the switch can be tried again.
    throwRefusals(held, 2);
    forgetConfiguration(held);
    setPhase(held, 2);
}

// The connections are frozen here: the step needs a finished timing calculation and the consent of
// the slaves. If slaves refuse, the configuration and timingStep_ survive, so the switch can be
// repeated without configuring again.
void SimulatedHardwareManager::switchToPhase3()
{
    Lock held = lockRing();
    requireInitialised(held);
    rejected_.clear();
    if (phase_ != 2) {
        fail("CP3 is reached from CP2 only", CoSeMaResult::PhaseSequenceViolated);
    }
    if (timingStep_ != 3) {
        fail("CP3 needs the timing steps 1, 2 and 3", CoSeMaResult::ConfigurationSequenceViolated);
    }
    throwRefusals(held, 3);
    // Reached only when no slave has refused, so a failed attempt leaves the slaves' connections
    // uncompiled.
    ring_->compileSlaveConnections(held);
    setPhase(held, 3);
}

void SimulatedHardwareManager::switchToPhase4()
{
    Lock held = lockRing();
    requireInitialised(held);
    rejected_.clear();
    if (phase_ != 3) {
        fail("CP4 is reached from CP3 only", CoSeMaResult::PhaseSequenceViolated);
    }
    throwRefusals(held, 4);
    setPhase(held, 4);
}

// Accepted from each phase, NRT included. Besides the configuration it forgets the slaves, so the
// next CP0 needs prepareCp0Switch and a new scan.
void SimulatedHardwareManager::switchToNrt()
{
    Lock held = lockRing();
    requireInitialised(held);
    rejected_.clear();
    abortServiceChannels(held, CoSeMaResult::SvcNotBeforePhase2);
    forgetConfiguration(held);
    cp0Prepared_ = false;
    cp1Completed_ = false;
    // The phase is set and the requests are aborted before the slave tables are emptied, because
    // the abort still looks the slaves up by index.
    setPhase(held, PhaseNrt);
    ring_->forgetSlaves(held);
    serviceChannels_.clear();
    deviceControl_.clear();
}

std::vector<PhaseChangeExtendedDiag> SimulatedHardwareManager::getRejectedSlaves()
{
    Lock held = lockRing();
    // The list is copied while the lock is held; a later phase switch clears the manager's own
    // list but not the caller's.
    return rejected_;
}

void SimulatedHardwareManager::checkVersion()
{
    Lock held = lockRing();
    requireMaster(held);
}

// --- Connections and timing ----------------------------------------------------------------

void SimulatedHardwareManager::prepareConnectionConfiguration()
{
    Lock held = lockRing();
    requireInitialised(held);
    if (phase_ != 2) {
        fail("connections are configured in CP2", CoSeMaResult::PhaseSequenceViolated);
    }
    // Starting over is allowed as long as the ring is in CP2: earlier connections, layout and
    // registrations are discarded, which is also the way back from a finished timing step.
    forgetConfiguration(held);
    configurationPrepared_ = true;
}

void SimulatedHardwareManager::beginConnectionConfiguration()
{
    Lock held = lockRing();
    requireInitialised(held);
    // A begun configuration cannot be begun twice; it must be prepared again, which clears both
    // flags first.
    if (phase_ != 2 || !configurationPrepared_ || configurationBegun_) {
        fail("a configuration begins after it was prepared in CP2", CoSeMaResult::ConfigurationSequenceViolated);
    }
    configurationBegun_ = true;
}

void SimulatedHardwareManager::requireConfiguring(const Lock& held) const
{
    requireInitialised(held);
    // Once step 1 has laid out the images, a new connection would have no place in them, so adding
    // ends with that step.
    if (phase_ != 2 || !configurationBegun_ || timingStep_ != 0) {
        fail("connections are added between the beginning of a configuration and its timing",
             CoSeMaResult::ConfigurationSequenceViolated);
    }
}

SimulatedHardwareManager::Connection& SimulatedHardwareManager::connection(std::uint32_t number)
{
    if (number == 0 || number > connections_.size()) {
        fail("no connection with that number", CoSeMaResult::ConnectionUnknown);
    }
    // Numbers are the position in connections_ plus 1, so number 1 is element 0. The reference is
    // valid until the vector grows or is cleared.
    return connections_[number - 1];
}

// Copies the four values out of the caller's object and keeps no pointer to it. Changes made to
// that object afterwards have no effect on the connection.
std::uint32_t SimulatedHardwareManager::addConnection(CoSeMaConnection* hardwareConnection)
{
    Lock held = lockRing();
    requireConfiguring(held);
    if (hardwareConnection == nullptr) {
        fail("no connection given", CoSeMaResult::InvalidArgument);
    }
    const std::uint32_t type = hardwareConnection->getTelegramType();
    const std::uint16_t length = hardwareConnection->getConnectionLength_S_0_1050_SE5();
    if (type != CoSeMaConnection::Mdt && type != CoSeMaConnection::At) {
        fail("a connection travels in the MDT (1) or the AT (2)", CoSeMaResult::InvalidArgument);
    }
    // The lower bound is the 2-byte C-CON, so a connection without data is accepted.
    if (length < 2 || length > 1500) {
        fail("a connection is 2 to 1500 bytes long", CoSeMaResult::InvalidArgument);
    }
    if (connections_.size() >= MaxConnections) {
        fail("no more connections", CoSeMaResult::ConnectionLimitReached);
    }
    Connection added;
    added.telegramType = type;
    added.length = length;
    added.producerCycleTimeNs = hardwareConnection->getProducerCycleTime_S_0_1050_SE10();
    added.allowedDataLosses = hardwareConnection->getAllowedDataLosses_S_0_1050_SE11();
    connections_.push_back(std::move(added));
    // The size after the insertion is the new connection's number: the first one gets 1, which
    // leaves 0 free to mean no connection.
    return static_cast<std::uint32_t>(connections_.size());
}

std::uint32_t SimulatedHardwareManager::configureMasterPartner(CoSeMaConnectionConfiguration* configuration,
                                                               std::uint32_t connectionNumber)
{
    Lock held = lockRing();
    requireConfiguring(held);
    Connection& configured = connection(connectionNumber);
    if (configuration == nullptr || configuration->getRole() == CoSeMaConnectionConfiguration::Unset) {
        fail("a connection end needs a configuration with its role", CoSeMaResult::InvalidArgument);
    }
    const bool producer = configuration->getRole() == CoSeMaConnectionConfiguration::Producer;
    // Both sides are yes-or-no answers that must agree: a producer needs the MDT and a consumer
    // the AT.
    if (producer != (configured.telegramType == CoSeMaConnection::Mdt)) {
        fail("the master produces MDT connections and consumes AT connections", CoSeMaResult::InvalidArgument);
    }
    // The list holds data only, so the C-CON's 2 bytes are added: two IDNs of 4 bytes each need a
    // connection length of 10.
    if (configuration->getConfiguredDataLength() + 2 != configured.length) {
        fail("the master's configuration list does not fill the connection", CoSeMaResult::InvalidArgument);
    }
    // 1 marks the master as producer and 2 as consumer; calculateTelegramLayout looks for the 1
    // when it checks that a connection has a producer.
    configured.masterRole = producer ? 1 : 2;
    return 0;
}

// Builds the slave's view of a connection from the stored connection and the given configuration,
// and hands it to the slave. Unlike the master's end, the list is not compared with the
// connection's length here.
std::uint32_t SimulatedHardwareManager::configureSlavePartner(CoSeMaConnectionConfiguration* configuration,
                                                              std::uint32_t connectionNumber,
                                                              std::uint32_t topologicalAddress)
{
    Lock held = lockRing();
    requireConfiguring(held);
    Connection& configured = connection(connectionNumber);
    if (configuration == nullptr || configuration->getRole() == CoSeMaConnectionConfiguration::Unset) {
        fail("a connection end needs a configuration with its role", CoSeMaResult::InvalidArgument);
    }
    const bool producer = configuration->getRole() == CoSeMaConnectionConfiguration::Producer;
    // Only the producer is tied to a telegram kind. A slave may consume from the MDT or from the
    // AT, where the data comes from another slave.
    if (producer && configured.telegramType != CoSeMaConnection::At) {
        fail("a slave produces into the AT only", CoSeMaResult::InvalidArgument);
    }
    // Topological addresses count from 1 and device indices from 0. Address 0 is caught first,
    // because subtracting 1 would wrap to the largest 32-bit index.
    SimulatedSlave* slave = topologicalAddress == 0 ? nullptr : ring_->detectedSlave(held, topologicalAddress - 1);
    if (slave == nullptr) {
        fail("no slave detected at that topological address", CoSeMaResult::SlaveNotDetected);
    }
    SercosSim::SlaveConnectionConfig end;
    end.connectionNumber = connectionNumber;
    end.producer = producer;
    end.telegramType = static_cast<std::uint8_t>(configured.telegramType);
    end.setup = configuration->getConnectionSetup();
    end.connectionLength = configured.length;
    end.producerCycleTimeNs = configured.producerCycleTimeNs;
    end.allowedDataLosses = configured.allowedDataLosses;
    end.idns = configuration->getConfigurationList();
    const std::int32_t instance = slave->addConnectionEnd(end);
    if (instance < 0) {
        fail("the slave has no free connection instance", CoSeMaResult::ConnectionLimitReached);
    }
    // Recorded only after the slave has accepted the end, so the producer check in step 1 counts
    // no failed attempt.
    configured.slaveEnds.push_back({topologicalAddress - 1, producer});
    return static_cast<std::uint32_t>(instance);
}

// Timing step 1 adds up the telegram bytes, checks them against the cycle, and only then defines
// the images and builds the copy lists. The checks come before the first change, so after an
// exception timingStep_ is still 0 and connections can be added or the step repeated.
void SimulatedHardwareManager::calculateTelegramLayout()
{
    Lock held = lockRing();
    requireInitialised(held);
    if (phase_ != 2 || !configurationBegun_ || timingStep_ != 0) {
        fail("timing step 1 follows a begun configuration", CoSeMaResult::ConfigurationSequenceViolated);
    }
    const std::uint32_t slaves = ring_->detectedCount(held);
    // Each detected slave takes a fixed share in both telegram kinds, so the sums are above 0 even
    // without connections once there are slaves.
    std::uint32_t mdtBytes = slaves * BytesPerSlaveAndTelegramKind;
    std::uint32_t atBytes = slaves * BytesPerSlaveAndTelegramKind;
    // One slot more than there are connections, so that a slot's index is the connection's number;
    // slot 0 stays empty.
    std::vector<SercosSim::ImageSlot> slots(connections_.size() + 1);
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& configured = connections_[i];
        const bool hasProducer = configured.masterRole == 1 ||
                                 std::any_of(configured.slaveEnds.begin(), configured.slaveEnds.end(),
                                             [](const SlaveEnd& end) { return end.producer; });
        if (!hasProducer) {
            fail("a connection has no producer", CoSeMaResult::InvalidArgument);
        }
        (configured.telegramType == CoSeMaConnection::Mdt ? mdtBytes : atBytes) += configured.length;
        slots[i + 1].length = configured.length;
        slots[i + 1].telegramType = static_cast<std::uint8_t>(configured.telegramType);
    }
    const std::uint32_t mdtTelegrams = SercosSim::Wire::telegramsFor(mdtBytes);
    const std::uint32_t atTelegrams = SercosSim::Wire::telegramsFor(atBytes);
    const std::uint64_t wireNs = SercosSim::Wire::cycleNs(slaves, mdtBytes, atBytes);
    // The configured cycle time counts here, not the one running in CP2, because the telegrams
    // must fit from CP3 on.
    if (!SercosSim::Wire::fits(slaves, mdtBytes, atBytes, configuredCycleTimeNs_)) {
        fail("the telegrams do not fit the cycle", CoSeMaResult::TelegramsDoNotFitCycle);
    }
    SercosSim::TelegramImages& images = ring_->images(held);
    images.define(slots);
    ring_->setTelegramCounts(held, mdtTelegrams, atTelegrams);
    copyIndex_.assign(connections_.size() + 1, 0);
    for (std::uint32_t number = 1; number <= connections_.size(); ++number) {
        const SercosSim::ImageSlot* slot = images.slot(number);
        std::vector<Copy>& copies = slot->telegramType == CoSeMaConnection::Mdt ? mdtCopies_ : atCopies_;
        // The index is taken before the insertion and counts within one telegram kind. Connections
        // 1 (MDT), 2 (AT) and 3 (MDT) get the indices 0, 0 and 1.
        copyIndex_[number] = static_cast<std::uint32_t>(copies.size());
        // The buffer starts as null, and the cyclic calls skip such a copy until it is registered.
        // The image pointer is taken after define, which has fixed the offsets.
        copies.push_back(Copy{images.at(slot->offset), nullptr, slot->length});
    }
    // Used by checkTxRam: the MDT bytes plus the overhead of each MDT telegram.
    txBytes_ = mdtBytes + mdtTelegrams * TelegramOverheadBytes;
    telegramEndNs_ = static_cast<std::uint32_t>(wireNs);
    timingStep_ = 1;
}

void SimulatedHardwareManager::calculateSlaveTiming()
{
    Lock held = lockRing();
    requireInitialised(held);
    // No phase check is needed: timingStep_ leaves 0 only in CP2, and a step down resets it.
    if (timingStep_ != 1) {
        fail("timing step 2 follows step 1", CoSeMaResult::ConfigurationSequenceViolated);
    }
    ring_->setTelegramEndTime(telegramEndNs_);
    timingStep_ = 2;
}

void SimulatedHardwareManager::transferTimingToSlaves()
{
    Lock held = lockRing();
    requireInitialised(held);
    if (timingStep_ != 2) {
        fail("timing step 3 follows step 2", CoSeMaResult::ConfigurationSequenceViolated);
    }
    // Gives each detected slave the configured cycle time; a slave without that parameter is
    // passed over.
    for (std::uint32_t index = 0; index < ring_->detectedCount(held); ++index) {
        if (SercosSim::Parameter* cycle =
                ring_->detectedSlave(held, index)->parameters().find(Sercos::IDN::CommunicationCycleTime)) {
            cycle->setInteger(configuredCycleTimeNs_);
        }
    }
    timingStep_ = 3;
}

void SimulatedHardwareManager::setMaxAllowedMstLossesInCp3And4ForDetectedSlaves()
{
    Lock held = lockRing();
    requireInitialised(held);
    // Needs detected slaves and CP2 or higher, but no finished timing step.
    if (phase_ < 2) {
        fail("MST losses are set from CP2 on", CoSeMaResult::PhaseSequenceViolated);
    }
    for (std::uint32_t index = 0; index < ring_->detectedCount(held); ++index) {
        if (SercosSim::Parameter* losses =
                ring_->detectedSlave(held, index)->parameters().find(Sercos::IDN::AllowedMstLosses)) {
            losses->setInteger(AllowedMstLosses);
        }
    }
}

// A refusal is counted and logged instead of thrown, so the caller goes on without cyclic data for
// that connection. refusedBufferRegistrations makes the count readable.
void SimulatedHardwareManager::refuseRegistration(const char* reason)
{
    ++refusedRegistrations_;
    Support::notice(Support::NoticeLevel::warning, std::string("Sercos buffer registration refused: ") + reason);
}

// Ties the master's buffer to the copy that step 1 made for the connection. From then on the
// cyclic calls use the pointer on each call, so the buffer must stay alive until the configuration
// is forgotten or the master is released. Registering the same number again replaces the buffer.
void SimulatedHardwareManager::registerBuffer(std::uint32_t connectionNumber, std::uint16_t* connectionControl,
                                              std::uint16_t length, std::uint32_t telegramType)
{
    Lock held = lockRing();
    requireMaster(held);
    if (timingStep_ == 0) {
        refuseRegistration("no telegram layout yet");
        return;
    }
    const SercosSim::ImageSlot* slot = ring_->images(held).slot(connectionNumber);
    // The telegram kind must match as well, since copyIndex_ counts separately in the two lists:
    // an AT number looked up among the MDT copies would reach a different connection or none.
    if (slot == nullptr || slot->telegramType != telegramType) {
        refuseRegistration(connectionNumber == 0 ? "connection number 0 was never handed out"
                                                 : "no connection of that number in that telegram");
        return;
    }
    // The cyclic copy moves the full slot length, so a shorter buffer would be overrun.
    if (connectionControl == nullptr || length != slot->length) {
        refuseRegistration("no buffer, or not the connection's length");
        return;
    }
    std::vector<Copy>& copies = telegramType == CoSeMaConnection::Mdt ? mdtCopies_ : atCopies_;
    copies[copyIndex_[connectionNumber]].buffer = connectionControl;
}

void SimulatedHardwareManager::registerMdtBuffer(std::uint32_t connectionNumber, std::uint16_t* connectionControl,
                                                 std::uint16_t length)
{
    registerBuffer(connectionNumber, connectionControl, length, CoSeMaConnection::Mdt);
}

void SimulatedHardwareManager::registerAtBuffer(std::uint32_t connectionNumber, std::uint16_t* connectionControl,
                                                std::uint16_t length)
{
    registerBuffer(connectionNumber, connectionControl, length, CoSeMaConnection::At);
}

// --- Cyclic data ---------------------------------------------------------------------------

void SimulatedHardwareManager::sendCyclicData()
{
    Lock held = lockRing();
    // Without an active master the call does nothing instead of throwing, so a cycle that still
    // runs during shutdown ends quietly. receiveCyclicData does the same.
    if (!attached_ || released_) {
        return;
    }
    for (const Copy& copy : mdtCopies_) {
        if (copy.buffer != nullptr) {
            // Writes into the images only; the slaves see the data when the ring runs its next
            // cycle.
            SercosSim::copyBytes(copy.image, reinterpret_cast<const std::uint8_t*>(copy.buffer), copy.length);
        }
    }
}

void SimulatedHardwareManager::receiveCyclicData()
{
    Lock held = lockRing();
    if (!attached_ || released_) {
        return;
    }
    for (const Copy& copy : atCopies_) {
        if (copy.buffer != nullptr) {
            SercosSim::copyBytes(reinterpret_cast<std::uint8_t*>(copy.buffer), copy.image, copy.length);
        }
    }
    // Under the lock a cycle runs under: the images hold exactly the cycles counted so far.
    receivedCycle_ = static_cast<std::uint32_t>(ring_->cycle());
}

std::uint32_t SimulatedHardwareManager::getCycleCountOfReceivedData()
{
    const Lock held = lockRing();
    // Returns the count stored at the last receive, not the ring's present one. The unsigned
    // difference of two counts survives the wrap: from 0xFFFFFFFF to 1 gives 2 cycles.
    return receivedCycle_;
}

void SimulatedHardwareManager::processEndOfCycle()
{
    Lock held = lockRing();
    // Here a master-driven ring advances by one cycle. A ring with its own clock advances without
    // this call, and running it here too would add cycles.
    if (attached_ && !released_ && ring_->clockMode() == SercosSim::ClockMode::masterDriven) {
        ring_->runCycle(held);
    }
}

// --- Slaves ----------------------------------------------------------------------------------

SimulatedSlave& SimulatedHardwareManager::slaveAt(const Lock& held, std::uint32_t deviceIndex)
{
    SimulatedSlave* slave = ring_->detectedSlave(held, deviceIndex);
    if (slave == nullptr) {
        // Throws, while identifyDevice and the service channel calls return this code as their
        // result.
        fail("no slave at that device index", CoSeMaResult::DeviceIndexInvalid);
    }
    return *slave;
}

std::int32_t SimulatedHardwareManager::identifyDevice(std::uint32_t deviceIndex, bool on)
{
    Lock held = lockRing();
    requireMaster(held);
    if (deviceIndex >= deviceControl_.size() || ring_->detectedSlave(held, deviceIndex) == nullptr) {
        return CoSeMaResult::DeviceIndexInvalid;
    }
    std::uint16_t& control = deviceControl_[deviceIndex];
    // Only bit 15 changes and the other control bits are kept. The new word is stored here for
    // getDeviceControlWord and also given to the ring.
    control = static_cast<std::uint16_t>(on ? control | 0x8000u : control & ~0x8000u);
    ring_->setDeviceControl(held, deviceIndex, control);
    return CoSeMaResult::Success;
}

std::uint16_t SimulatedHardwareManager::getDeviceControlWord(std::uint32_t deviceIndex)
{
    Lock held = lockRing();
    // An unknown index gives 0, as does a slave whose control word was never changed.
    return deviceIndex < deviceControl_.size() ? deviceControl_[deviceIndex] : 0;
}

std::uint16_t SimulatedHardwareManager::getDeviceStatusWord(std::uint32_t deviceIndex)
{
    Lock held = lockRing();
    return ring_->receivedDeviceStatus(held, deviceIndex);
}

std::uint16_t SimulatedHardwareManager::getScpEntry(std::uint32_t deviceIndex, std::uint32_t entryIndex)
{
    Lock held = lockRing();
    if (entryIndex > 63) {
        fail("communication class entries are 0 to 63", CoSeMaResult::InvalidArgument);
    }
    return slaveAt(held, deviceIndex).scpEntry(entryIndex);
}

std::uint32_t SimulatedHardwareManager::getDetectedSlaveCount()
{
    Lock held = lockRing();
    return ring_->detectedCount(held);
}

std::vector<std::uint16_t> SimulatedHardwareManager::getRecognizedDeviceList()
{
    Lock held = lockRing();
    // With a negative phase_ the list is empty: two length words of 0 and no addresses.
    const std::uint32_t count = phase_ >= 0 ? ring_->detectedCount(held) : 0;
    std::vector<std::uint16_t> list(2 + count, 0);
    // Lengths are in bytes without the two header words. Three slaves give 6, 6 and then their
    // three addresses, five words in all.
    list[0] = static_cast<std::uint16_t>(count * 2);
    list[1] = static_cast<std::uint16_t>(count * 2);
    for (std::uint32_t index = 0; index < count; ++index) {
        list[2 + index] = ring_->detectedSlave(held, index)->sercosAddress();
    }
    return list;
}

// --- Timing and counters -------------------------------------------------------------------

bool SimulatedHardwareManager::isSimulation() { return ring().clockMode() == SercosSim::ClockMode::masterDriven; }

std::uint32_t SimulatedHardwareManager::getCurrentCycleTime() { return ring().cycleTimeNs(); }

std::uint32_t SimulatedHardwareManager::getConfiguredCycleTime()
{
    Lock held = lockRing();
    return configuredCycleTimeNs_;
}

// Both checks come before the assignment, so a refused value leaves the old cycle time in force.
// The value takes full effect from CP3 on; until then ringCycleTime decides what the ring runs at.
void SimulatedHardwareManager::setConfiguredCycleTime(std::uint32_t nanoseconds)
{
    Lock held = lockRing();
    if (!SercosSim::isValidCycleTime(nanoseconds)) {
        fail("no Sercos cycle time", CoSeMaResult::CycleTimeInvalid);
    }
    if (phase_ > 0) {
        fail("the cycle time is set up to CP0", CoSeMaResult::PhaseSequenceViolated);
    }
    configuredCycleTimeNs_ = nanoseconds;
    ring_->setCycleTime(held, ringCycleTime(phase_));
}

std::uint32_t SimulatedHardwareManager::telegramEndTime() const { return telegramEndNs_; }

CoSeMaTimingIf* SimulatedHardwareManager::getTimingObject() { return &timing_; }

std::uint32_t SimulatedHardwareManager::getReadAtErrorsNoLink()
{
    Lock held = lockRing();
    return ring_->readErrorCounters(held).noLinkAttached;
}

std::uint32_t SimulatedHardwareManager::getReadAtErrorsLineBreak()
{
    Lock held = lockRing();
    return ring_->readErrorCounters(held).lineBreak;
}

std::uint32_t SimulatedHardwareManager::getReadAtErrorsDoubleAtFail()
{
    Lock held = lockRing();
    return ring_->readErrorCounters(held).doubleAtFail;
}

std::uint32_t SimulatedHardwareManager::getReadAtMissingTelegramCount()
{
    Lock held = lockRing();
    return ring_->readErrorCounters(held).missingTelegrams;
}

void SimulatedHardwareManager::getCommErrorCounters(std::uint16_t port, CommErrorCounterList& counters)
{
    Lock held = lockRing();
    if (port != 1 && port != 2) {
        fail("Sercos ports are 1 and 2", CoSeMaResult::InvalidArgument);
    }
    // The ring delivers the ten words in list order, the two lengths first, and they are assigned
    // one by one to the fields of the same order.
    const SercosSim::PortErrorCounters values = ring_->portErrorCounters(held, port);
    counters.currentLength = values[0];
    counters.maximumLength = values[1];
    counters.errorFreeFrames = values[2];
    counters.transmittedFrames = values[3];
    counters.fcsErrors = values[4];
    counters.alignmentErrors = values[5];
    counters.discardedReceiveFrames = values[6];
    counters.discardedForwardFrames = values[7];
    counters.ucWindowViolations = values[8];
    counters.fcsOrAlignmentErrorsResettable = values[9];
}

std::uint32_t SimulatedHardwareManager::getFpgaVersion() { return FpgaVersion; }

std::uint32_t SimulatedHardwareManager::checkTxRam()
{
    Lock held = lockRing();
    // Before step 1, and after a configuration was forgotten, txBytes_ is 0 and the result is 0.
    return txBytes_ > ring_->topology().txRamBytes ? 1u : 0u;
}

std::uint32_t SimulatedHardwareManager::getCurrentInterruptTime() { return ring().lastInterruptTime(); }

std::uint32_t SimulatedHardwareManager::checkAndClearInterrupt(std::uint32_t interrupts)
{
    if (interrupts != 1) {
        return CoSeMaResult::InvalidArgument;
    }
    // The pending interrupt is acknowledged first, and then the overruns collected so far are
    // returned.
    ring().takeCycleInterrupt(true);
    return ring().takeInterruptOverruns();
}

// --- Service channel -------------------------------------------------------------------------

std::int32_t SimulatedHardwareManager::svcStart(std::uint32_t deviceIndex, ServiceChannelOperation::Type operation,
                                                std::uint32_t idn, std::uint16_t element, std::uint16_t* data,
                                                std::uint32_t length)
{
    // A request passes three stages: checks that end the call with an error, checks of the data
    // whose error is reported later by the poll, and the handover to the slave. For a write the
    // data is copied here, so the caller's buffer is not read again; for a read the buffer is
    // filled in svcPoll and must live until then.
    Lock held = lockRing();
    if (!attached_ || released_) {
        return CoSeMaResult::MasterNotAttached;
    }
    SimulatedSlave* slave = ring_->detectedSlave(held, deviceIndex);
    if (slave == nullptr || deviceIndex >= serviceChannels_.size()) {
        return CoSeMaResult::DeviceIndexInvalid;
    }
    ServiceChannelSlot& slot = serviceChannels_[deviceIndex];
    if (slot.active) {
        // The running request is left alone, and its result is still delivered by its own poll.
        return CoSeMaResult::SvcChannelBusy;
    }
    if (phase_ < 2) {
        // The error is returned and also kept, so a caller that ignores the return value gets it
        // from its next poll.
        slot.pending = CoSeMaResult::SvcNotBeforePhase2;
        return CoSeMaResult::SvcNotBeforePhase2;
    }
    if (operation > ServiceChannelOperation::ClearProcedureCommand) {
        slot.pending = CoSeMaResult::InvalidArgument;
        return CoSeMaResult::InvalidArgument;
    }
    // An error stored in preset does not stop the start: the slave takes the request with it and
    // svcStart still returns Success, so the caller learns of it through svcPoll like an answer
    // from the slave.
    std::int32_t preset = 0;
    std::uint32_t payload = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (operation == ServiceChannelOperation::Write) {
        if (bytes == nullptr) {
            preset = CoSeMaResult::SvcDataTooShort;
        } else if (length == 0) {
            // The caller's list: never read past the maximum its header declares.
            const std::uint16_t current = readWord(bytes);
            const std::uint16_t maximum = readWord(bytes + 2);
            if (current > maximum) {
                preset = CoSeMaResult::SvcDataTooLong;
            } else {
                // The two length words travel with the data: a current length of 6 gives a payload
                // of 10 bytes.
                payload = 4u + current;
            }
        } else {
            payload = length;
        }
        // The slave's buffer has a fixed capacity for this copy. Setting payload to 0 also skips
        // the memcpy below.
        if (preset == 0 && payload > slave->payloadCapacity()) {
            preset = CoSeMaResult::SvcDataTooLong;
            payload = 0;
        }
        if (payload != 0) {
            std::memcpy(slave->payloadBuffer(), bytes, payload);
        }
    } else if ((operation == ServiceChannelOperation::Read ||
                operation == ServiceChannelOperation::ReadProcedureCommandStatus) &&
               bytes == nullptr) {
        // A read has no place for its answer without a buffer. The remaining command operations
        // move no data and accept null.
        preset = CoSeMaResult::SvcDataTooShort;
    }
    SercosSim::ServiceChannelRequest request;
    request.operation = operation;
    request.idn = Sercos::IDN(idn);
    request.element = element;
    request.length = length;
    slave->beginServiceChannel(request, payload, preset, phase_);
    // The final 0 drops an uncollected result of an earlier request, so the next poll belongs to
    // this one.
    slot = ServiceChannelSlot{true, data, length, operation, element, 0};
    return CoSeMaResult::Success;
}

// Copies a finished answer into the caller's buffer in one of three forms: list layout, a value
// without a given length, or a value that must fit the given length. It runs only for reads that
// succeeded; svcStart has made sure that their buffer is not null.
std::int32_t SimulatedHardwareManager::deliverRead(const ServiceChannelSlot& slot, const SimulatedSlave& slave) const
{
    auto* caller = reinterpret_cast<std::uint8_t*>(slot.caller);
    const std::uint32_t answered = slave.responseLength();
    // Element 7 is the operation data. Read without a length it comes in list layout even if the
    // value is a fixed one, since the caller has prepared the header for it.
    const bool listLayout = slave.responseIsList() ||
                            (slot.length == 0 && slot.element == 7 && slot.operation == ServiceChannelOperation::Read);
    if (listLayout) {
        std::uint32_t capacity = 0;
        if (slot.length == 0) {
            // The caller has put the maximum into the second word. That word is only read here, so
            // it must be set before the request.
            capacity = readWord(caller + 2);
        } else if (slot.length < 4) {
            return CoSeMaResult::SvcDataTooShort;
        } else {
            capacity = slot.length - 4;
        }
        writeWord(caller, static_cast<std::uint16_t>(answered));
        // The length word holds the full answer even if less is copied. With an answer of 12 bytes
        // and a maximum of 8, the caller finds 12 in the header and 8 bytes of data, and can tell
        // from this that the list was cut.
        const std::uint32_t copied = std::min(answered, capacity);
        if (copied != 0) {
            std::memcpy(caller + 4, slave.responseData(), copied);
        }
        return CoSeMaResult::Success;
    }
    if (slot.length == 0) {
        // Without a length only a value up to 32 bits is handed over.
        std::memcpy(caller, slave.responseData(), std::min<std::uint32_t>(answered, 4));
        return CoSeMaResult::Success;
    }
    if (slot.length < answered) {
        // Nothing has been written at this point; a fixed value is delivered whole or not at all.
        return CoSeMaResult::SvcDataTooShort;
    }
    std::memcpy(caller, slave.responseData(), answered);
    return CoSeMaResult::Success;
}

std::int32_t SimulatedHardwareManager::svcPoll(std::uint32_t deviceIndex)
{
    Lock held = lockRing();
    if (!attached_ || released_) {
        return CoSeMaResult::NoRequest;
    }
    SimulatedSlave* slave = ring_->detectedSlave(held, deviceIndex);
    if (slave == nullptr || deviceIndex >= serviceChannels_.size()) {
        return CoSeMaResult::DeviceIndexInvalid;
    }
    ServiceChannelSlot& slot = serviceChannels_[deviceIndex];
    // With no request running, a result left by a refused start or an abort is handed out once.
    // The next poll then gives NoRequest.
    if (!slot.active) {
        const std::int32_t pending = slot.pending;
        slot.pending = 0;
        return pending != 0 ? pending : static_cast<std::int32_t>(CoSeMaResult::NoRequest);
    }
    if (slave->serviceChannelState() != SimulatedSlave::ServiceChannelState::done) {
        return CoSeMaResult::Busy;
    }
    std::int32_t result = slave->serviceChannelResult();
    // After an error from the slave, and after writes and set or clear commands, the caller's
    // buffer is left untouched.
    if (result == 0 && (slot.operation == ServiceChannelOperation::Read ||
                        slot.operation == ServiceChannelOperation::ReadProcedureCommandStatus)) {
        result = deliverRead(slot, *slave);
    }
    // Must follow deliverRead, which still reads the answer from the slave. Ending the request and
    // clearing the slot frees the channel for the next svcStart.
    slave->endServiceChannel();
    slot = ServiceChannelSlot{};
    return result;
}

std::int32_t SimulatedHardwareManager::svcAbort(std::uint32_t deviceIndex)
{
    Lock held = lockRing();
    if (!attached_ || released_) {
        return CoSeMaResult::NoRequest;
    }
    SimulatedSlave* slave = ring_->detectedSlave(held, deviceIndex);
    if (slave == nullptr || deviceIndex >= serviceChannels_.size()) {
        return CoSeMaResult::DeviceIndexInvalid;
    }
    ServiceChannelSlot& slot = serviceChannels_[deviceIndex];
    if (!slot.active) {
        // An uncollected result is discarded as well, so a later poll does not mistake it for the
        // result of a new request.
        slot.pending = 0;
        return CoSeMaResult::NoRequest;
    }
    // The slave drops the request; the caller's buffer is forgotten and never touched.
    slave->endServiceChannel();
    slot = ServiceChannelSlot{};
    return CoSeMaResult::Success;
}

} // namespace Sercos::Master::CoSeMa
