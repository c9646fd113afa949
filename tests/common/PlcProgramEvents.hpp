#pragma once

// The runtime's events around the end of a PLC program and around its online change, as
// sequences that a component test replays through the runtime stand-in. Each starts with
// the program downloaded and running, and says whether it ends that program: a component
// that follows the program's end lets go of the bus requests the program left pending
// exactly then, and keeps them through every other sequence (the program goes on, or may
// be started again, with its memory and its request ids).

#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"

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

} // namespace TestCommon
