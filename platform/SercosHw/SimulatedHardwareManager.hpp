#pragma once

// The Sercos hardware manager over a simulated ring. It keeps the master's side: phase
// and configuration order, the connections and their telegram layout, the master's
// registered buffers, the service channel request of each slave and the timing; the ring
// is the other end of the wire. All of it is guarded by the ring's lock.

#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/CoSeMaResult.hpp"
#include "SercosHw/SimulatedTiming.hpp"
#include "SercosSim/Ring.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace Sercos::Master::CoSeMa {

class SimulatedHardwareManager final : public CoSeMaFacadeIf {
public:
    static constexpr std::uint32_t MaxConnections = 2048;
    static constexpr std::uint32_t FpgaVersion = 0x00030104;
    // Consecutive MST losses each slave may have in CP3 and CP4.
    static constexpr std::uint16_t AllowedMstLosses = 1;

    SimulatedHardwareManager();
    ~SimulatedHardwareManager() override;

    // --- The ring (see the test hooks). Installing one is refused while a master exists.
    void installRing(std::unique_ptr<SercosSim::Ring> ring);
    SercosSim::Ring& ring();

    // --- The master's lifetime (through its hardware object).
    void attachMaster();
    void detachMaster();
    bool isMasterAttached() const;
    std::uint32_t refusedBufferRegistrations() const;
    // The master's buffer (its C-CON word) that the connection of that number copies from or
    // into; null for a number not handed out in this configuration or one without a buffer.
    const std::uint16_t* registeredBuffer(std::uint32_t connectionNumber);

    // --- CoSeMaFacadeIf.
    void prepareConnectionConfiguration() override;
    void beginConnectionConfiguration() override;
    void receiveCyclicData() override;
    std::uint32_t getCycleCountOfReceivedData() override;
    void sendCyclicData() override;
    void processEndOfCycle() override;
    void releaseMaster() override;
    std::int32_t identifyDevice(std::uint32_t deviceIndex, bool on) override;
    std::uint16_t getDeviceControlWord(std::uint32_t deviceIndex) override;
    std::uint16_t getDeviceStatusWord(std::uint32_t deviceIndex) override;
    void registerMdtBuffer(std::uint32_t connectionNumber, std::uint16_t* connectionControl,
                           std::uint16_t length) override;
    void registerAtBuffer(std::uint32_t connectionNumber, std::uint16_t* connectionControl,
                          std::uint16_t length) override;
    std::uint32_t addConnection(CoSeMaConnection* connection) override;
    std::uint32_t configureMasterPartner(CoSeMaConnectionConfiguration* configuration,
                                         std::uint32_t connectionNumber) override;
    std::uint32_t configureSlavePartner(CoSeMaConnectionConfiguration* configuration, std::uint32_t connectionNumber,
                                        std::uint32_t topologicalAddress) override;
    std::uint16_t getScpEntry(std::uint32_t deviceIndex, std::uint32_t entryIndex) override;
    bool isSimulation() override;
    std::uint32_t getCurrentCycleTime() override;
    std::uint32_t getConfiguredCycleTime() override;
    std::uint32_t getReadAtErrorsNoLink() override;
    CoSeMaTimingIf* getTimingObject() override;
    void switchToPhase0(std::uint32_t desiredDeviceCount) override;
    void switchToPhase1(std::uint32_t desiredDeviceCount) override;
    std::int32_t completePhase1Switch() override;
    void switchToPhase2() override;
    void switchToPhase3() override;
    void switchToPhase4() override;
    void switchToNrt() override;
    std::vector<PhaseChangeExtendedDiag> getRejectedSlaves() override;
    void checkVersion() override;
    std::uint32_t initializeHardware() override;
    std::int32_t prepareCp0Switch() override;
    void calculateTelegramLayout() override;
    void transferTimingToSlaves() override;
    void calculateSlaveTiming() override;
    std::uint32_t checkAndClearInterrupt(std::uint32_t interrupts) override;
    void setMaxAllowedMstLossesInCp3And4ForDetectedSlaves() override;
    std::int32_t svcStart(std::uint32_t deviceIndex, ServiceChannelOperation::Type operation, std::uint32_t idn,
                          std::uint16_t element, std::uint16_t* data, std::uint32_t length) override;
    std::int32_t svcPoll(std::uint32_t deviceIndex) override;
    std::int32_t svcAbort(std::uint32_t deviceIndex) override;
    std::uint32_t getFpgaVersion() override;
    std::uint32_t checkTxRam() override;
    std::uint32_t getDetectedSlaveCount() override;
    std::uint32_t getCurrentInterruptTime() override;
    void getCommErrorCounters(std::uint16_t port, CommErrorCounterList& counters) override;
    std::uint32_t getReadAtErrorsLineBreak() override;
    std::uint32_t getReadAtErrorsDoubleAtFail() override;
    void setConfiguredCycleTime(std::uint32_t nanoseconds) override;
    std::vector<std::uint16_t> getRecognizedDeviceList() override;
    std::uint32_t getReadAtMissingTelegramCount() override;

    // For the timing object.
    std::uint32_t telegramEndTime() const;

private:
    using Lock = SercosSim::Ring::Lock;

    struct SlaveEnd {
        std::uint32_t deviceIndex;
        bool producer;
    };
    struct Connection {
        std::uint32_t telegramType = 0;
        std::uint16_t length = 0;
        std::uint32_t producerCycleTimeNs = 0;
        std::uint16_t allowedDataLosses = 0;
        int masterRole = 0; // 0 none, 1 producer, 2 consumer
        std::vector<SlaveEnd> slaveEnds;
    };
    // The copy of one connection between the master's buffer and the telegram image.
    struct Copy {
        std::uint8_t* image = nullptr;
        std::uint16_t* buffer = nullptr;
        std::uint16_t length = 0;
    };
    struct ServiceChannelSlot {
        bool active = false;
        std::uint16_t* caller = nullptr;
        std::uint32_t length = 0;
        std::uint32_t operation = 0;
        std::uint16_t element = 0;
        // A refused start, reported by the next poll.
        std::int32_t pending = 0;
    };

    Lock lockRing();
    void requireMaster(const Lock& held) const;
    void requireInitialised(const Lock& held) const;
    [[noreturn]] static void fail(const char* message, CoSeMaResult::Type code);
    void setPhase(const Lock& held, int phase);
    std::uint32_t ringCycleTime(int phase) const;
    void forgetConfiguration(const Lock& held);
    void abortServiceChannels(const Lock& held, std::int32_t report);
    void throwRefusals(const Lock& held, int targetPhase);
    void requireConfiguring(const Lock& held) const;
    Connection& connection(std::uint32_t number);
    SercosSim::SimulatedSlave& slaveAt(const Lock& held, std::uint32_t deviceIndex);
    void registerBuffer(std::uint32_t connectionNumber, std::uint16_t* connectionControl, std::uint16_t length,
                        std::uint32_t telegramType);
    void refuseRegistration(const char* reason);
    std::int32_t deliverRead(const ServiceChannelSlot& slot, const SercosSim::SimulatedSlave& slave) const;

    std::unique_ptr<SercosSim::Ring> ring_;
    SimulatedTiming timing_;

    bool attached_ = false;
    bool released_ = false;
    bool initialised_ = false;
    int phase_ = SercosSim::Ring::PhaseNrt;
    bool cp0Prepared_ = false;
    bool cp1Completed_ = false;
    bool configurationPrepared_ = false;
    bool configurationBegun_ = false;
    int timingStep_ = 0;
    std::uint32_t configuredCycleTimeNs_ = SercosSim::Topology::DefaultCycleTimeNs;

    std::vector<Connection> connections_;
    std::vector<Copy> mdtCopies_;
    std::vector<Copy> atCopies_;
    // Per connection number: its place in mdtCopies_ or atCopies_.
    std::vector<std::uint32_t> copyIndex_;
    std::uint32_t txBytes_ = 0;
    std::uint32_t telegramEndNs_ = 0;
    // The ring's cycles up to the ATs the master last received.
    std::uint32_t receivedCycle_ = 0;
    std::uint32_t refusedRegistrations_ = 0;

    std::vector<PhaseChangeExtendedDiag> rejected_;
    std::vector<std::uint16_t> deviceControl_;
    std::vector<ServiceChannelSlot> serviceChannels_;
};

} // namespace Sercos::Master::CoSeMa
