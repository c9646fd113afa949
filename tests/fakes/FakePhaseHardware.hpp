/*
 * Lets a test script how a phase run-up goes and then read back what was asked of the hardware.
 * The phase and configuration overrides pass through the private call(), which logs the name and
 * then throws if a failure is armed for it. Tests arm failures with fail() and read the order of
 * calls with takeCalls(). The log, the failure table and the rejected list share one mutex, while
 * the plain answers are atomics that are read without it and leave no trace in the log.
 */
#pragma once

#include "SercosHw/CoSeMaException.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Fakes {

// The hardware manager as the phase control drives it, for the cases the simulated ring
// cannot make: every phase and configuration call is recorded by name; a call named in
// `failures` throws CoSeMaException with its code (a count of uses, 0 for every call);
// the switch to CP3 throws CoSeMaException_NotUniqueSercosAddress while
// `notUniqueAddressAtCp3` is above 0 (counted down). The rejected-slave list, the Tx RAM
// answer, the slave count and the three read error counters are the test's.
class FakePhaseHardware : public FakeCoSeMaFacade {
public:
    struct Failure {
        int code = 0;
        // Uses left; 0 fails every call.
        unsigned int times = 0;
    };

    void prepareConnectionConfiguration() override { call("prepareConnectionConfiguration"); }
    void beginConnectionConfiguration() override { call("beginConnectionConfiguration"); }
    void switchToPhase0(std::uint32_t count) override
    {
        // Stored ahead of call(), so the count can be checked even when the switch is made to
        // throw.
        lastDeviceCount = count;
        call("switchToPhase0");
    }
    void switchToPhase1(std::uint32_t count) override
    {
        lastDeviceCount = count;
        call("switchToPhase1");
    }
    std::int32_t completePhase1Switch() override
    {
        call("completePhase1Switch");
        return 0;
    }
    void switchToPhase2() override { call("switchToPhase2"); }
    void switchToPhase3() override
    {
        call("switchToPhase3");
        // Reached only if call() did not throw, so a failure armed for switchToPhase3 comes first
        // and uses up none of this count. With the count at 2, two switches throw and the third
        // succeeds.
        if (notUniqueAddressAtCp3.load() > 0) {
            --notUniqueAddressAtCp3;
            throw Sercos::Master::CoSeMa::CoSeMaException_NotUniqueSercosAddress("slaves share a Sercos address");
        }
    }
    void switchToPhase4() override { call("switchToPhase4"); }
    void switchToNrt() override { call("switchToNrt"); }
    std::vector<Sercos::Master::CoSeMa::PhaseChangeExtendedDiag> getRejectedSlaves() override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return rejected;
    }
    void checkVersion() override { call("checkVersion"); }
    std::uint32_t initializeHardware() override
    {
        call("initializeHardware");
        // exchange() hands back the former value, so the call that first sets the flag returns 1
        // and later ones 0. A throw from call() leaves the flag as it was.
        return initialised.exchange(true) ? 0u : 1u;
    }
    std::int32_t prepareCp0Switch() override
    {
        call("prepareCp0Switch");
        return 0;
    }
    void calculateTelegramLayout() override { call("calculateTelegramLayout"); }
    void transferTimingToSlaves() override { call("transferTimingToSlaves"); }
    void calculateSlaveTiming() override { call("calculateSlaveTiming"); }
    void setMaxAllowedMstLossesInCp3And4ForDetectedSlaves() override
    {
        call("setMaxAllowedMstLossesInCp3And4ForDetectedSlaves");
    }
    std::uint32_t getFpgaVersion() override { return 0x00030104; }
    std::uint32_t checkTxRam() override { return txRamExceeded.load(); }
    std::uint32_t getDetectedSlaveCount() override { return detectedSlaves.load(); }
    std::uint32_t getReadAtErrorsNoLink() override { return noLink.load(); }
    std::uint32_t getReadAtErrorsLineBreak() override { return lineBreak.load(); }
    std::uint32_t getReadAtErrorsDoubleAtFail() override { return doubleAtFail.load(); }

    // Replaces an earlier entry for the same operation, remaining uses included. The name must
    // equal the string given to call(), or the entry has no effect.
    void fail(const std::string& operation, int code, unsigned int times = 0)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        failures[operation] = Failure{code, times};
    }
    void setRejected(std::vector<Sercos::Master::CoSeMa::PhaseChangeExtendedDiag> list)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        rejected = std::move(list);
    }
    std::vector<std::string> takeCalls()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> result;
        // Swapping under the lock empties the log, so the next take returns just the calls made
        // since this one.
        result.swap(calls);
        return result;
    }

    std::atomic<std::uint32_t> lastDeviceCount{0};
    std::atomic<int> notUniqueAddressAtCp3{0};
    std::atomic<std::uint32_t> txRamExceeded{0};
    std::atomic<std::uint32_t> detectedSlaves{0};
    std::atomic<std::uint32_t> noLink{0};
    std::atomic<std::uint32_t> lineBreak{0};
    std::atomic<std::uint32_t> doubleAtFail{0};

private:
    void call(const char* operation)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls.emplace_back(operation);
        auto found = failures.find(operation);
        if (found == failures.end()) {
            return;
        }
        // Copied first, because erasing the entry below invalidates the iterator.
        const int code = found->second.code;
        // The last use removes the entry, since counting down to 0 would make it fail every call.
        // Armed with 2 it goes 2, 1, gone: two throws, then success.
        if (found->second.times == 1) {
            failures.erase(found);
        } else if (found->second.times > 1) {
            --found->second.times;
        }
        throw Sercos::Master::CoSeMa::CoSeMaException("refused by the test", code);
    }

    // Not recursive, and call() locks it, so an override must not hold it while calling call().
    std::mutex mutex_;
    std::vector<std::string> calls;
    std::map<std::string, Failure> failures;
    std::vector<Sercos::Master::CoSeMa::PhaseChangeExtendedDiag> rejected;
};

} // namespace Fakes
