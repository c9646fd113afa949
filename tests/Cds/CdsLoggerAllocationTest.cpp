// Logging runs inside the motion cycle: a caller must not touch the heap.

#include "Cds/CdsLogger.hpp"
#include "CdsLoggerTestSupport.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"
#include "Sercos/SercosDataTypes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::CdsLogger;
using Cds::MessageDictionary;
using Usage = Cds::DiagnosticMessageUsage;

TEST(CdsLoggerCaller, QueuesWithoutHeapAllocation)
{
    Runtime::CmpLog log;
    CdsLogger logger;
    logger.setLogger(&log);
    const std::string device(150, 'd');
    const std::string ip("172.20.0.1");

    std::size_t allocations = 0;
    {
    TestSupport::AllocationCounter counter;
    // More than the queue holds, so that sends that find it full are covered as well.
    for (int i = 0; i < 100; ++i) {
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::RtmpTimeExceedsSercosCycle, 1500);
        logger.logFromDictionary(Usage::NoDiagnostic, MessageDictionary::DeviceUsesMasterIp, device, ip);
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SlaveNotConnected, "topological",
                                 Sercos::SercosAddress(17));
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhase4Active);
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosAddressChanged, 1u, 2u, 3u);
    }
    allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
