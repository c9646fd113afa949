#pragma once

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/IDN.hpp"

namespace Sercos::Master {

class ServiceChannelCallbackableIf;

// Runs the procedure commands of one slave, one after the other, each as a sequence of
// service channel steps advanced once per motion cycle.
class ProcedureCommandManagerIf {
public:
    // Motion task, once per cycle, before the slave's service channel step.
    virtual void process() = 0;
    // Whether process() has a command to advance.
    virtual bool hasWork() = 0;
    // (298, id) queued; (-308, 0) no free command; (-306, 0) channel not accepting.
    virtual DeviceAPI::AsyncBusCommunicationResult addRequest(const Sercos::IDN& idn,
                                                              ServiceChannelCallbackableIf* callback) = 0;
    // The running command is cleared on the slave and freed as it ends, unless a blocking
    // requester waits for it (one queued with a callback), which is told of the end and
    // fetches it. A waiting one ends with -301 at once and stays to be fetched; a blocking
    // requester is told.
    virtual void abortProcedureCommandAsync(DeviceAPI::AsyncBusComHandle id) = 0;
    // 298 while it waits or runs, its result once ended (the command is then gone), -309
    // for an id not found.
    virtual DeviceAPI::DeviceApiResult::Type getProcedureCommandStatus(DeviceAPI::AsyncBusComHandle id) = 0;
    // The running command's result (298 while it runs). With none queued, the outcome of the
    // command that ended last, failed or not: a poller that finds its command gone still
    // learns how it ended. 0 before any command ended.
    virtual DeviceAPI::DeviceApiResult::Type getCurrentProcedureCommandStatus() = 0;
    // The requester will never fetch the result: an ended command is freed now, one still
    // in work when it ends, and its callback is never called after this returns.
    virtual void abandonCommand(DeviceAPI::AsyncBusComHandle id) = 0;
    // As abandonCommand, for whichever command holds that callback.
    virtual void abandonCommandsCalling(const ServiceChannelCallbackableIf* callback) = 0;
    // As AtomicServiceChannelIf's, for the commands' ids.
    virtual std::uint32_t nextId() = 0;
    virtual void handOutIdsFrom(std::uint32_t id) = 0;

    virtual ~ProcedureCommandManagerIf() = default;
};

} // namespace Sercos::Master
