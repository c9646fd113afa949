#pragma once

// The runtime's events around the end of a PLC program and around its online change, as
// sequences that a component test replays through the runtime stand-in. Each starts with
// the program downloaded and running, beside another application's, and says whether it
// ends that program: a component that follows the program's end lets go of the bus requests
// that program's application left pending exactly then, and keeps them through every other
// sequence (the program goes on, or may be started again, with its memory and its request
// ids). The other application's requests are never its to let go.

#include "DeviceAPI/AsyncBusRequester.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace TestCommon {

struct ProgramEventSequence {
    const char* name;
    void (*run)(Runtime::PlcRuntime& runtime, Runtime::PlcApplication& program, Runtime::PlcApplication& next);
    bool endsTheProgram;
};

inline const ProgramEventSequence ProgramEventSequences[] = {
    {"a cold reset", [](auto& runtime, auto& program, auto&) { runtime.resetCold(program); }, true},
    {"a full download", [](auto& runtime, auto& program, auto& next) { runtime.fullDownload(program, next); }, true},
    {"a full download, the new program started and stopped again",
     [](auto& runtime, auto& program, auto& next) {
         runtime.fullDownload(program, next);
         next.start();
         runtime.stop(next);
     },
     true},
    {"a stop", [](auto& runtime, auto& program, auto&) { runtime.stop(program); }, false},
    {"an online change", [](auto& runtime, auto& program, auto&) { runtime.onlineChange(program); }, false},
    {"an online change of the stopped program",
     [](auto& runtime, auto& program, auto&) {
         runtime.stop(program);
         runtime.onlineChange(program);
     },
     false},
    // A runtime that tells an online change as a download-done: the application runs on.
    {"a download-done for the program that runs",
     [](auto& runtime, auto& program, auto&) { runtime.download(program); }, false},
    {"a stop, a start again and a download-done for the program that runs",
     [](auto& runtime, auto& program, auto&) {
         runtime.stop(program);
         program.start();
         runtime.download(program);
     },
     false},
};

// What the tests below need of a component that follows the program's end; `letGo` counts
// the let-gos its master saw, `ended` names the application of each.
struct ProgramEndFollower {
    RTS_HANDLE (*prepareColdResetEvent)();
    RTS_HANDLE (*downloadDoneEvent)();
    RTS_RESULT (*hook)(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
    const int& letGo;
    const std::vector<DeviceAPI::PlcApplicationId>& ended;
};

// The component loaded: each sequence that ends the program lets go of its application's
// requests once, every other one keeps them; the other application, downloaded and running
// beside it, is never named.
inline void expectEachProgramsEndAloneLetsGo(Runtime::PlcRuntime& runtime, const ProgramEndFollower& component)
{
    EXPECT_TRUE(Runtime::isValidHandle(component.prepareColdResetEvent()));
    EXPECT_TRUE(Runtime::isValidHandle(component.downloadDoneEvent()));
    Runtime::PlcApplication other("Other");
    ASSERT_TRUE(other.addCyclicTask("OtherTask", 10, 100, [](tagTask_Desc&) {}));
    ASSERT_EQ(runtime.download(other), 0u);
    other.start();
    for (const ProgramEventSequence& sequence : ProgramEventSequences) {
        SCOPED_TRACE(sequence.name);
        Runtime::PlcApplication program("Application");
        Runtime::PlcApplication next("Application");
        for (Runtime::PlcApplication* application : {&program, &next}) {
            ASSERT_TRUE(application->addCyclicTask("PlcTask", 10, 100, [](tagTask_Desc&) {}));
        }
        ASSERT_EQ(runtime.download(program), 0u);
        program.start();
        std::uint32_t number = DeviceAPI::UnknownPlcApplication;
        ASSERT_EQ(runtime.applications().AppGetId(&program, &number), 0u);
        const int before = component.letGo;
        const std::size_t namedBefore = component.ended.size();
        sequence.run(runtime, program, next);
        EXPECT_EQ(component.letGo - before, sequence.endsTheProgram ? 1 : 0);
        EXPECT_EQ(std::vector<DeviceAPI::PlcApplicationId>(
                      component.ended.begin() + static_cast<std::ptrdiff_t>(namedBefore), component.ended.end()),
                  sequence.endsTheProgram ? std::vector<DeviceAPI::PlcApplicationId>{number}
                                          : std::vector<DeviceAPI::PlcApplicationId>{})
            << "the application whose program ended";
    }
    runtime.stop(other);
}

// The component loaded in a runtime whose application component does not answer: a
// download-done stays undecided and keeps the program's requests rather than take them from a
// program that may run on; its cold reset still lets them go, and, as it cannot tell whose
// they are, every application's. After CH_EXIT3 neither event reaches the component.
inline void expectAnUndecidedDownloadKeepsAndExitThreeEndsTheFollowing(Runtime::PlcRuntime& runtime,
                                                                       const ProgramEndFollower& component)
{
    Runtime::PlcApplication program("Application");
    ASSERT_TRUE(program.addCyclicTask("PlcTask", 10, 100, [](tagTask_Desc&) {}));
    EXPECT_EQ(runtime.download(program), 0u);
    EXPECT_EQ(component.letGo, 0);
    EXPECT_EQ(runtime.resetCold(program), 0u);
    EXPECT_EQ(component.letGo, 1);
    EXPECT_EQ(component.ended, std::vector<DeviceAPI::PlcApplicationId>{DeviceAPI::UnknownPlcApplication});

    EXPECT_EQ(component.hook(Runtime::Hook::CH_EXIT3, 0, 0), 0u);
    EXPECT_EQ(component.prepareColdResetEvent(), Runtime::invalidHandle());
    EXPECT_EQ(component.downloadDoneEvent(), Runtime::invalidHandle());
    EXPECT_EQ(runtime.resetCold(program), 0u);
    EXPECT_EQ(component.letGo, 1);
}

} // namespace TestCommon
