/*
 * Passes each OS call on to the platform's facade and returns its answer unchanged, so a derived
 * fake replaces single calls while the rest keep their real behaviour. The class holds no state of
 * its own; the forwarding methods all reach the platform through real().
 */
#pragma once

#include "Os/OsFacadeIf.hpp"

#include <string>

namespace Fakes {

// The platform's OS facade, call for call: a test overrides only what it scripts (a mutex
// that fails or runs an action, its own semaphores or time source).
class ForwardingOs : public Os::OsFacadeIf {
public:
    Os::BinarySemaphoreIf* createBinarySemaphore(int initialState, const std::string& name) override
    {
        return real().createBinarySemaphore(initialState, name);
    }
    void deleteSemaphore(Os::BinarySemaphoreIf* semaphore) override { real().deleteSemaphore(semaphore); }
    // Create and delete belong together: a fake that hands out its own mutex here must also
    // override deleteMutex, or its pointer goes to the platform's facade, which did not create it.
    // The same holds for the semaphores and the timer.
    Os::MutexIf* createMutex(const std::string& name) override { return real().createMutex(name); }
    void deleteMutex(Os::MutexIf* mutex) override { real().deleteMutex(mutex); }
    Os::TimerIf* createTimer() override { return real().createTimer(); }
    void deleteTimer(Os::TimerIf* timer) override { real().deleteTimer(timer); }
    Os::NamedSemaphoreIf* createNamedSemaphore(const std::string& name) override
    {
        return real().createNamedSemaphore(name);
    }
    void deleteNamedSemaphore(Os::NamedSemaphoreIf* semaphore) override { real().deleteNamedSemaphore(semaphore); }
    void delay(unsigned int ticks) override { real().delay(ticks); }
    Os::TaskSpawnerIf& getTaskSpawner() override { return real().getTaskSpawner(); }
    int connectInterrupt(unsigned int number, Os::InterruptIf* handler, void* argument) override
    {
        return real().connectInterrupt(number, handler, argument);
    }
    int disconnectInterrupt(unsigned int number) override { return real().disconnectInterrupt(number); }
    Os::SystemTimeIf* createSystemTime() override { return real().createSystemTime(); }
    unsigned int getSercosInterruptNumber() const override { return real().getSercosInterruptNumber(); }
    int routeInterruptToCore(unsigned int number, Os::CpuIf::Core core) override
    {
        return real().routeInterruptToCore(number, core);
    }

protected:
    // Looked up on each call and not kept; protected, so an override can still fall back to the
    // platform.
    static Os::OsFacadeIf& real() { return Os::OsFacade::getOsInterface(); }
};

} // namespace Fakes
