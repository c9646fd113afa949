#pragma once

// The process-wide performance monitor: one buffer, one collector and one evaluator,
// created together and then reached by the shell commands and the PLC's debug functions.
// They live until the module is unloaded, which deletes them.

namespace Os {
class OsFacadeIf;
} // namespace Os

namespace Sercos::Master {
class SercosMasterFacadeIf;
} // namespace Sercos::Master

namespace Performance {

class TimeStampCollector;
class TimeStampEvaluator;

class PerformanceMonitorFactory {
public:
    PerformanceMonitorFactory() = delete;

    // Creates each instance that does not exist yet: the buffer of `entries` records, the
    // collector over it, the evaluator over both. Instances that exist are kept, with the
    // buffer's size. A failed allocation propagates.
    static void createInstances(Os::OsFacadeIf& os, Sercos::Master::SercosMasterFacadeIf& master,
                                unsigned int entries);
    // Deletes the instances (the evaluator first, the buffer last); afterwards the factory
    // is as before createInstances. Nobody may use them any more: the module calls it when
    // it is unloaded.
    static void deleteInstances() noexcept;
    // Null before createInstances.
    static TimeStampCollector* getCollector();
    static TimeStampEvaluator* getEvaluator();
    static bool isInitialized();
};

} // namespace Performance
