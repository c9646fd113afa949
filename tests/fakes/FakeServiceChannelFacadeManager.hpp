/*
 * Stands in for the service channel facade in tests: no queue or channel lies behind it, so each
 * call only changes a public atomic that the test reads back, even from another thread.
 */
#pragma once

#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "fakes/StepLog.hpp"

#include <atomic>

namespace Fakes {

// Counts what it is asked; records processServiceChannels in the step log.
class FakeServiceChannelFacadeManager : public Sercos::Master::ServiceChannelFacadeManagerIf {
public:
    void enableServiceChannels() override { enabled = true; }
    // Returns at once: nothing runs here that would have to be waited for.
    void disableServiceChannelsAndWait() override { enabled = false; }
    void processServiceChannels() override
    {
        // Logged before it is counted, so a test that sees the new count finds the step already
        // logged.
        logStep(log, "processServiceChannels");
        ++processCalls;
    }
    bool isServiceChannelEnabled() override { return enabled.load(); }
    void resetRequestQueue() override { ++resetCalls; }
    void initiatePhaseDownForAllServiceChannels() override { ++phaseDownCalls; }

    StepLog* log = nullptr;
    std::atomic<bool> enabled{false};
    std::atomic<unsigned int> processCalls{0};
    std::atomic<unsigned int> resetCalls{0};
    std::atomic<unsigned int> phaseDownCalls{0};
};

} // namespace Fakes
