#pragma once

#include "Sercos/Master/ProcedureCommandManagerIf.hpp"
#include "Sercos/Master/ServiceChannelLock.hpp"

#include <memory>

namespace Sercos::Master {

// Makes a slave's procedure command manager safe for several threads: every call runs
// with the decorator's own "svcLock" held (time-out 20 s). Taken before the service
// channel's lock, never after it.
class ProcedureCommandManagerThreadSafe : public ProcedureCommandManagerIf {
public:
    // Takes ownership of inner.
    ProcedureCommandManagerThreadSafe(ProcedureCommandManagerIf* inner, Os::OsFacadeIf& osFacade);
    ~ProcedureCommandManagerThreadSafe() override;

    void process() override;
    DeviceAPI::AsyncBusCommunicationResult addRequest(const Sercos::IDN& idn,
                                                      ServiceChannelCallbackableIf* callback) override;
    void abortProcedureCommandAsync(DeviceAPI::AsyncBusComHandle id) override;
    DeviceAPI::DeviceApiResult::Type getProcedureCommandStatus(DeviceAPI::AsyncBusComHandle id) override;
    DeviceAPI::DeviceApiResult::Type getCurrentProcedureCommandStatus() override;
    void abandonCommand(DeviceAPI::AsyncBusComHandle id) override;

    ProcedureCommandManagerIf& inner() { return *inner_; }
    Os::MutexIf* mutex() const { return lock_->mutex(); }

private:
    std::unique_ptr<ProcedureCommandManagerIf> inner_;
    std::unique_ptr<ServiceChannelLock> lock_;
};

} // namespace Sercos::Master
