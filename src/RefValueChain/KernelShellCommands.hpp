#pragma once

// The motion kernel's commands for the VxWorks shell. A service engineer calls them to look
// at the running kernel; they print to standard output or return a number for the shell
// to show, and change nothing. They take no kernel lock: what they show is the state of
// that moment.

#include <cstdint>

namespace RefValueChain {

class RefValueChainFacadeIf;

namespace KernelShell {

// The facade the commands look at; null when there is none (the commands then print
// nothing and count -1). The facade belongs to the module's assembly, the singleton that
// owns all facades; that assembly sits above the motion kernel, which must not include it.
// So instead of the commands asking the assembly, the assembly hands its facade in here
// once it has built it (and null before it destroys it); tests hand in their own.
void setRefValueChainFacade(RefValueChainFacadeIf* facade) noexcept;
RefValueChainFacadeIf* getRefValueChainFacade() noexcept;

} // namespace KernelShell
} // namespace RefValueChain

extern "C" {

// The jobs marked for deletion, then all registered jobs.
void showAllMotionJobs();
void showAllMultiAxisGroups();
// One block per chain element, in creation order.
void showAllAxes();
// Every mutex and semaphore of the operating system.
void showAllSemaphores();
std::int32_t getNumberOfAllMotionJobs();
std::int32_t getNumberOfJobsMarkedForDeletion();
// Axes, axis movement monitors and multi-axis groups together.
std::int32_t getAxesCount();
}
