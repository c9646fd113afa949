// Logging runs inside the motion cycle: a caller must not touch the heap. This file
// replaces the global allocation functions of the test program to count allocations of
// the calling thread while a test arms the count.

#include "Cds/CdsLogger.hpp"
#include "CdsLoggerTestSupport.hpp"
#include "Sercos/SercosDataTypes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

thread_local bool countAllocations = false;
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size)
{
    if (countAllocations) {
        ++allocations;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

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

    countAllocations = true;
    allocations = 0;
    // More than the queue holds, so that sends that find it full are covered as well.
    for (int i = 0; i < 100; ++i) {
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::RtmpTimeExceedsSercosCycle, 1500);
        logger.logFromDictionary(Usage::NoDiagnostic, MessageDictionary::DeviceUsesMasterIp, device, ip);
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SlaveNotConnected, "topological",
                                 Sercos::SercosAddress(17));
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhase4Active);
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosAddressChanged, 1u, 2u, 3u);
    }
    countAllocations = false;
    EXPECT_EQ(allocations, 0u);
}

} // namespace
