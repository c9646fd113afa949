#pragma once

// The Sercos hardware manager as the bus master uses it: phases, telegrams, connection
// configuration, timing, service channel and counters. Every operation may throw
// CoSeMaException with the manager's code (CoSeMaResult) as its error number.
//
// Order the manager enforces: initialise the hardware; in NRT prepare, then switch to CP0
// (which finds the slaves); CP1 and the step after it; CP2; there prepare and begin a
// connection configuration, add connections and configure their ends, then run the
// timing steps 1, 2, 3; register the master's buffers; CP3; CP4. A switch down (to CP0 or
// NRT) is taken from any phase and forgets the configuration.
//
// Cyclic data: sendCyclicData copies every registered MDT buffer into its telegram,
// receiveCyclicData copies every AT telegram into its registered buffer, each on the
// caller's thread; a service channel read lands in the caller's buffer during the poll
// that reports it done, and a write is read from it in svcStart.
//
// Service channel lengths: a length of 0 means the caller's buffer is in the Sercos list
// layout (current length, maximum length, data): a read of operation data, a name or a
// unit fills that layout and writes no more data than the maximum in the caller's
// header; a read of the data status, IDN, attribute or limits gives the value, at most
// 4 bytes. A length above 0 is the caller's buffer size: lists still come in the list
// layout, fixed values must fit.

#include "SercosHw/CoSeMaConnection.hpp"
#include "SercosHw/CoSeMaConnectionConfiguration.hpp"
#include "SercosHw/CoSeMaTimingIf.hpp"
#include "SercosHw/CommErrorCounterList.hpp"
#include "SercosHw/PhaseChangeExtendedDiag.hpp"
#include "SercosHw/ServiceChannelOperation.hpp"

#include <cstdint>
#include <vector>

namespace Sercos::Master::CoSeMa {

class CoSeMaFacadeIf {
public:
    virtual ~CoSeMaFacadeIf() = default;

    // --- Cycle, configuration and slaves.
    virtual void prepareConnectionConfiguration() = 0;
    virtual void beginConnectionConfiguration() = 0;
    virtual void receiveCyclicData() = 0;
    // The bus cycles the hardware has run, counted up to the one whose ATs the last
    // receiveCyclicData copied; it wraps at 32 bits. Two reads' counts differ by the bus
    // cycles between them, however late or early the reader came: 0 when it read the same
    // telegrams again, more than 1 when cycles went by unread.
    virtual std::uint32_t getCycleCountOfReceivedData() = 0;
    virtual void sendCyclicData() = 0;
    // End-of-cycle work; on a simulated bus it runs the ring's cycle.
    virtual void processEndOfCycle() = 0;
    // The last call of a master: afterwards no buffer of it is touched and no interrupt
    // is raised.
    virtual void releaseMaster() = 0;
    // Switches the slave's identification indication; 0, or DeviceIndexInvalid.
    virtual std::int32_t identifyDevice(std::uint32_t deviceIndex, bool on) = 0;
    virtual std::uint16_t getDeviceControlWord(std::uint32_t deviceIndex) = 0;
    // The device status the slave sent in the last cycle; 0 when its AT was missing.
    virtual std::uint16_t getDeviceStatusWord(std::uint32_t deviceIndex) = 0;
    // Registers the master's image of a connection (C-CON, then data) for the number that
    // addConnection handed out, with the connection's length
    // (CoSeMaConnection::getConnectionLength_S_0_1050_SE5). A registration that names no
    // connection of that telegram, or another length, is refused: nothing is registered.
    virtual void registerMdtBuffer(std::uint32_t connectionNumber, std::uint16_t* connectionControl,
                                   std::uint16_t length) = 0;
    virtual void registerAtBuffer(std::uint32_t connectionNumber, std::uint16_t* connectionControl,
                                  std::uint16_t length) = 0;
    // Returns the connection's number, from 1 on.
    virtual std::uint32_t addConnection(CoSeMaConnection* connection) = 0;
    virtual std::uint32_t configureMasterPartner(CoSeMaConnectionConfiguration* configuration,
                                                 std::uint32_t connectionNumber) = 0;
    // Configures the end in the slave at that topological address; returns the S-0-1050
    // instance that describes the connection in the slave.
    virtual std::uint32_t configureSlavePartner(CoSeMaConnectionConfiguration* configuration,
                                                std::uint32_t connectionNumber, std::uint32_t topologicalAddress) = 0;
    // Entry 0 to 63 of the slave's communication class list: class in the high byte,
    // version in the low byte; 0 past the end of the list.
    virtual std::uint16_t getScpEntry(std::uint32_t deviceIndex, std::uint32_t entryIndex) = 0;
    virtual bool isSimulation() = 0;
    virtual std::uint32_t getCurrentCycleTime() = 0;
    virtual std::uint32_t getConfiguredCycleTime() = 0;
    virtual std::uint32_t getReadAtErrorsNoLink() = 0;
    virtual CoSeMaTimingIf* getTimingObject() = 0;

    // --- Phases.
    virtual void switchToPhase0(std::uint32_t desiredDeviceCount) = 0;
    virtual void switchToPhase1(std::uint32_t desiredDeviceCount) = 0;
    // The step after the switch to CP1; its result means nothing.
    virtual std::int32_t completePhase1Switch() = 0;
    virtual void switchToPhase2() = 0;
    // Throws CoSeMaException_NotUniqueSercosAddress when slaves share a Sercos address.
    virtual void switchToPhase3() = 0;
    virtual void switchToPhase4() = 0;
    virtual void switchToNrt() = 0;
    // The slaves that refused the last phase switch (SlavesRefusedPhase).
    virtual std::vector<PhaseChangeExtendedDiag> getRejectedSlaves() = 0;
    virtual void checkVersion() = 0;
    // 0 when the hardware was initialised before, 1 when it is now.
    virtual std::uint32_t initializeHardware() = 0;
    // The step before the switch from NRT to CP0; its result means nothing.
    virtual std::int32_t prepareCp0Switch() = 0;
    // Timing, in the order of the calls: step 1 lays out the telegrams (and refuses
    // telegrams that do not fit the cycle at 100 Mbit/s), step 2 computes the slaves'
    // timing, step 3 writes it into the slaves.
    virtual void calculateTelegramLayout() = 0;
    virtual void transferTimingToSlaves() = 0;
    virtual void calculateSlaveTiming() = 0;
    // With 1: clears the pending interrupts; non-zero when cycle interrupts were lost
    // since the last call.
    virtual std::uint32_t checkAndClearInterrupt(std::uint32_t interrupts) = 0;
    virtual void setMaxAllowedMstLossesInCp3And4ForDetectedSlaves() = 0;

    // --- Service channel, one request per slave at a time, from CP2 on.
    virtual std::int32_t svcStart(std::uint32_t deviceIndex, ServiceChannelOperation::Type operation,
                                  std::uint32_t idn, std::uint16_t element, std::uint16_t* data,
                                  std::uint32_t length) = 0;
    // Busy while the request runs, then its result once (0 or an error).
    virtual std::int32_t svcPoll(std::uint32_t deviceIndex) = 0;
    virtual std::int32_t svcAbort(std::uint32_t deviceIndex) = 0;

    // --- Queries.
    virtual std::uint32_t getFpgaVersion() = 0;
    // Non-zero when the master's telegrams exceed the transmit RAM.
    virtual std::uint32_t checkTxRam() = 0;
    virtual std::uint32_t getDetectedSlaveCount() = 0;
    // Time in the cycle (ns) at which the last cycle interrupt came.
    virtual std::uint32_t getCurrentInterruptTime() = 0;
    // Port 1 or 2.
    virtual void getCommErrorCounters(std::uint16_t port, CommErrorCounterList& counters) = 0;
    virtual std::uint32_t getReadAtErrorsLineBreak() = 0;
    virtual std::uint32_t getReadAtErrorsDoubleAtFail() = 0;
    // Only up to CP0.
    virtual void setConfiguredCycleTime(std::uint32_t nanoseconds) = 0;
    // The Sercos addresses of the detected slaves as a Sercos list of 16-bit words.
    virtual std::vector<std::uint16_t> getRecognizedDeviceList() = 0;
    virtual std::uint32_t getReadAtMissingTelegramCount() = 0;
};

} // namespace Sercos::Master::CoSeMa
