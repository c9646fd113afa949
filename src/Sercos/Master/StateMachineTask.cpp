/*
 * Runs the state machine in its own task, one processTransitions call and a pause at a time, until
 * stopped. `started` notes that a run still owes its `ended` signal, which taskMain gives on
 * leaving and stopAndWait takes.
 */
#include "Sercos/Master/StateMachineTask.hpp"

#include "Cds/CdsLogger.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr int TraceInstance = 3;
}

StateMachineTask::StateMachineTask(SercosMasterStateMachineIf& stateMachine, Os::OsFacadeIf& osFacade)
    : Os::TaskAbstract(TaskName, Priority, StackSize),
      stateMachine(stateMachine),
      osFacade(osFacade),
      ended(osFacade.createBinarySemaphore(0, "stateMachineTaskEnded"))
{
    // Throwing here means the destructor never runs, so it never meets a null semaphore.
    if (ended == nullptr) {
        throw Util::Exception("stateMachineTaskEnded");
    }
}

StateMachineTask::~StateMachineTask()
{
    // The task uses the semaphore until its last statement, so it must have ended before the
    // deletion.
    stopAndWait();
    osFacade.deleteSemaphore(ended);
}

void StateMachineTask::start()
{
    if (started.exchange(true)) {
        return;
    }
    Os::TaskAbstract::start();
    // Without this reset, stopAndWait would wait forever for a signal that no task gives.
    if (!isRunning()) {
        started.store(false);
    }
}

void StateMachineTask::stopAndWait()
{
    stop();
    // The exchange lets one call per start wait; a repeated call returns at once.
    if (started.exchange(false)) {
        (void)ended->take(Os::WaitForever);
    }
}

void StateMachineTask::taskMain(void*)
{
    const std::string name = getName();
    try {
        do {
            stateMachine.processTransitions();
            osFacade.delay(PauseBetweenSteps);
        } while (isRunning());
    } catch (const Util::Exception& e) {
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::TaskTerminatedByInternalException,
                                                     name, e.getErrorNumber(), e.what());
        ZV_TRACE_FATAL(TraceInstance) << "Exception not handled in " << name << ": " << e.what();
        ZV_TRACE_FATAL(TraceInstance) << name << " task killed! Reboot necessary!";
    } catch (...) {
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::TaskTerminatedByExternalException, name);
        ZV_TRACE_FATAL(TraceInstance) << "Foreign exception not handled in " << name;
        ZV_TRACE_FATAL(TraceInstance) << name << " task killed! Reboot necessary!";
    }
    // Given after an exception too, so stopAndWait still returns.
    ended->give();
}

} // namespace Sercos::Master
