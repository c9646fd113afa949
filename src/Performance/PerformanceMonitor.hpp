#pragma once

// A performance monitor of its own (buffer, collector and evaluator), owned by whoever
// holds it; the shell uses the process-wide one of PerformanceMonitorFactory.

#include <memory>

namespace Os {
class OsFacadeIf;
} // namespace Os

namespace Sercos::Master {
class SercosMasterFacadeIf;
} // namespace Sercos::Master

namespace Performance {

class TimeStampBuffer;
class TimeStampCollector;
class TimeStampEvaluator;

class PerformanceMonitor {
public:
    PerformanceMonitor();
    virtual ~PerformanceMonitor();
    PerformanceMonitor(const PerformanceMonitor&) = delete;
    PerformanceMonitor& operator=(const PerformanceMonitor&) = delete;

    // Creates each part that is missing. When one of them cannot be created, throws
    // PerformanceMonitorException "Cannot initialize performance monitor!" and keeps the
    // parts it has; a later call tries the rest again.
    void initialize(Os::OsFacadeIf& os, Sercos::Master::SercosMasterFacadeIf& master, unsigned int entries);
    // Null until initialized.
    TimeStampCollector* getCollector() const { return collector_.get(); }
    TimeStampEvaluator* getEvaluator() const { return evaluator_.get(); }
    bool isInitialized() const;

private:
    std::unique_ptr<TimeStampBuffer> buffer_;
    std::unique_ptr<TimeStampCollector> collector_;
    std::unique_ptr<TimeStampEvaluator> evaluator_;
};

} // namespace Performance
