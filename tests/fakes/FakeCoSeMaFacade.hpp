#pragma once

#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "fakes/StepLog.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace Fakes {

// The timing object of FakeCoSeMaFacade. isCycleInterrupt answers cycleInterrupt.
class FakeCoSeMaTiming : public Sercos::Master::CoSeMa::CoSeMaTimingIf {
public:
    bool isCycleInterrupt(std::uint32_t acknowledge) override;
    std::uint32_t getTimeInCycle() override { return timeInCycle.load(); }
    std::uint32_t getCurrentCycleTime() override { return currentCycleTime.load(); }
    std::uint32_t getConfiguredCycleTime() override { return configuredCycleTime.load(); }
    void setDefaultStartTime() override { ++defaultStartTimeCalls; }
    void setAtEndStartTime() override { ++atEndStartTimeCalls; }
    std::uint32_t getStartTime() override { return 0; }

    std::atomic<bool> cycleInterrupt{true};
    std::atomic<std::uint32_t> timeInCycle{0};
    std::atomic<std::uint32_t> currentCycleTime{1000000};
    std::atomic<std::uint32_t> configuredCycleTime{1000000};
    std::atomic<unsigned int> acknowledged{0};
    std::atomic<unsigned int> defaultStartTimeCalls{0};
    std::atomic<unsigned int> atEndStartTimeCalls{0};
};

// The hardware manager as the motion cycle and the cycle interrupt use it: the cyclic
// calls are recorded in the step log (readThrows makes the read throw a CoSeMaException),
// the cycle times, the simulation flag and the read error count are the test's, and so
// are the counters and lists the PLC's Sercos externals read (fault, when set, is called
// with the operation's name first, so that a test can make it throw). The phase,
// connection and service channel operations are not faked: they throw.
class FakeCoSeMaFacade : public Sercos::Master::CoSeMa::CoSeMaFacadeIf {
public:
    void prepareConnectionConfiguration() override { notFaked(); }
    void beginConnectionConfiguration() override { notFaked(); }
    void receiveCyclicData() override;
    std::uint32_t getCycleCountOfReceivedData() override { return receivedBusCycle.load(); }
    void sendCyclicData() override;
    void processEndOfCycle() override;
    void releaseMaster() override { ++releaseCalls; }
    std::int32_t identifyDevice(std::uint32_t, bool) override { notFaked(); }
    std::uint16_t getDeviceControlWord(std::uint32_t) override { return 0; }
    std::uint16_t getDeviceStatusWord(std::uint32_t) override { return 0; }
    void registerMdtBuffer(std::uint32_t, std::uint16_t*, std::uint16_t) override { notFaked(); }
    void registerAtBuffer(std::uint32_t, std::uint16_t*, std::uint16_t) override { notFaked(); }
    std::uint32_t addConnection(Sercos::Master::CoSeMa::CoSeMaConnection*) override { notFaked(); }
    std::uint32_t configureMasterPartner(Sercos::Master::CoSeMa::CoSeMaConnectionConfiguration*,
                                         std::uint32_t) override
    {
        notFaked();
    }
    std::uint32_t configureSlavePartner(Sercos::Master::CoSeMa::CoSeMaConnectionConfiguration*, std::uint32_t,
                                        std::uint32_t) override
    {
        notFaked();
    }
    std::uint16_t getScpEntry(std::uint32_t, std::uint32_t) override { return 0; }
    bool isSimulation() override { return simulation.load(); }
    std::uint32_t getCurrentCycleTime() override { return timing.currentCycleTime.load(); }
    std::uint32_t getConfiguredCycleTime() override
    {
        hit("getConfiguredCycleTime");
        return timing.configuredCycleTime.load();
    }
    std::uint32_t getReadAtErrorsNoLink() override { return readAtErrorsNoLink.load(); }
    Sercos::Master::CoSeMa::CoSeMaTimingIf* getTimingObject() override { return withTiming ? &timing : nullptr; }
    void switchToPhase0(std::uint32_t) override { notFaked(); }
    void switchToPhase1(std::uint32_t) override { notFaked(); }
    std::int32_t completePhase1Switch() override { notFaked(); }
    void switchToPhase2() override { notFaked(); }
    void switchToPhase3() override { notFaked(); }
    void switchToPhase4() override { notFaked(); }
    void switchToNrt() override { notFaked(); }
    std::vector<Sercos::Master::CoSeMa::PhaseChangeExtendedDiag> getRejectedSlaves() override { return {}; }
    void checkVersion() override {}
    std::uint32_t initializeHardware() override { return initialised.exchange(true) ? 0u : 1u; }
    std::int32_t prepareCp0Switch() override { notFaked(); }
    void calculateTelegramLayout() override { notFaked(); }
    void transferTimingToSlaves() override { notFaked(); }
    void calculateSlaveTiming() override { notFaked(); }
    std::uint32_t checkAndClearInterrupt(std::uint32_t) override { return 0; }
    void setMaxAllowedMstLossesInCp3And4ForDetectedSlaves() override { notFaked(); }
    std::int32_t svcStart(std::uint32_t, Sercos::Master::CoSeMa::ServiceChannelOperation::Type, std::uint32_t,
                          std::uint16_t, std::uint16_t*, std::uint32_t) override
    {
        notFaked();
    }
    std::int32_t svcPoll(std::uint32_t) override { notFaked(); }
    std::int32_t svcAbort(std::uint32_t) override { notFaked(); }
    std::uint32_t getFpgaVersion() override { return 0; }
    std::uint32_t checkTxRam() override { return 0; }
    std::uint32_t getDetectedSlaveCount() override
    {
        hit("getDetectedSlaveCount");
        return detectedSlaveCount.load();
    }
    std::uint32_t getCurrentInterruptTime() override { return 0; }
    // Ports 1 and 2; any other is refused as the hardware manager does.
    void getCommErrorCounters(std::uint16_t port, Sercos::Master::CoSeMa::CommErrorCounterList& counters) override;
    std::uint32_t getReadAtErrorsLineBreak() override { return 0; }
    std::uint32_t getReadAtErrorsDoubleAtFail() override { return 0; }
    void setConfiguredCycleTime(std::uint32_t nanoseconds) override
    {
        hit("setConfiguredCycleTime");
        timing.configuredCycleTime = nanoseconds;
    }
    std::vector<std::uint16_t> getRecognizedDeviceList() override
    {
        hit("getRecognizedDeviceList");
        return recognizedDevices;
    }
    std::uint32_t getReadAtMissingTelegramCount() override
    {
        hit("getReadAtMissingTelegramCount");
        return readAtMissingTelegrams.load();
    }

    std::function<void(std::string_view operation)> fault;
    std::atomic<std::uint32_t> detectedSlaveCount{0};
    std::atomic<std::uint32_t> readAtMissingTelegrams{0};
    // A Sercos list: current length in bytes, maximum length, the addresses.
    std::vector<std::uint16_t> recognizedDevices{0, 0};
    std::array<Sercos::Master::CoSeMa::CommErrorCounterList, 2> commErrors{};

    FakeCoSeMaTiming timing;
    bool withTiming = true;
    StepLog* log = nullptr;
    std::atomic<bool> simulation{false};
    std::atomic<std::uint32_t> readAtErrorsNoLink{0};
    std::atomic<bool> readThrows{false};
    // Each read takes the telegrams of that many bus cycles more: one fresh AT a read unless
    // the test says otherwise.
    std::atomic<std::uint32_t> busCyclesPerRead{1};
    std::atomic<std::uint32_t> receivedBusCycle{0};
    std::atomic<bool> initialised{false};
    std::atomic<unsigned int> reads{0};
    std::atomic<unsigned int> writes{0};
    std::atomic<unsigned int> endsOfCycle{0};
    std::atomic<unsigned int> releaseCalls{0};

private:
    [[noreturn]] static void notFaked();
    void hit(std::string_view operation) const
    {
        if (fault) {
            fault(operation);
        }
    }
};

} // namespace Fakes
