/*
 * Connects C-callable shell commands to a facade that is handed in at run time. The atomic pointer
 * shellFacade is the only state they share: the setter publishes it, and each command loads it
 * once and works with what it got. Listings run through runShow() and counts through runCount(),
 * which keep exceptions from reaching the shell. The pointer is not owned, so a facade must stay
 * alive while a command that loaded it is still running.
 */
#include "RefValueChain/KernelShellCommands.hpp"

#include "RefValueChain/RefValueChainFacade.hpp"
#include "Support/Exception.hpp"

#include <atomic>
#include <exception>
#include <iostream>

namespace RefValueChain::KernelShell {

namespace {

std::atomic<RefValueChainFacadeIf*> shellFacade{nullptr};

// Only the kernel's own facade offers the listings.
RefValueChainFacade* kernelFacade() noexcept
{
    // The acquire pairs with the release in the setter: a command that sees the pointer also sees
    // the facade as it was built. The cast turns both a null pointer and another implementation of
    // the interface into null.
    return dynamic_cast<RefValueChainFacade*>(shellFacade.load(std::memory_order_acquire));
}

// Runs one listing. Nothing may leave a shell command: a failure is printed in the
// command's frame instead.
template <typename Show>
void runShow(const char* failurePrefix, Show show) noexcept
{
    try {
        // Held in a local so that the null test and the call use the same facade, even if the
        // pointer is replaced in between.
        const RefValueChainFacade* const facade = kernelFacade();
        if (facade == nullptr) {
            return;
        }
        show(*facade);
    } catch (const Util::Exception& e) {
        // The prefix ends with an open bracket that is closed here: a message "no axis" from
        // showAllAxes() prints as "-- FAILURE: showAllAxes(no axis)".
        std::cout << failurePrefix << e.what() << ")" << std::endl;
    } catch (const std::exception& e) {
        std::cout << failurePrefix << e.what() << ")" << std::endl;
    } catch (...) {
        std::cout << failurePrefix << "unknown exception)" << std::endl;
    }
}

template <typename Count>
std::int32_t runCount(Count count) noexcept
{
    try {
        const RefValueChainFacade* const facade = kernelFacade();
        if (facade == nullptr) {
            return -1;
        }
        return count(*facade);
    } catch (...) {
        // Nothing is printed, so the caller cannot tell a failed count from a missing facade.
        return -1;
    }
}

} // namespace

void setRefValueChainFacade(RefValueChainFacadeIf* facade) noexcept
{
    shellFacade.store(facade, std::memory_order_release);
}

RefValueChainFacadeIf* getRefValueChainFacade() noexcept { return shellFacade.load(std::memory_order_acquire); }

} // namespace RefValueChain::KernelShell

using RefValueChain::RefValueChainFacade;
using RefValueChain::KernelShell::runCount;
using RefValueChain::KernelShell::runShow;

extern "C" {

// These functions have C linkage, so their symbols carry the plain names, without C++ parameter
// types.
void showAllMotionJobs()
{
    runShow("-- FAILURE: showMotionJobs(",
            [](const RefValueChainFacade& facade) { facade.showMotionAndDeletedJobs(); });
}

void showAllMultiAxisGroups()
{
    runShow("-- FAILURE: showAllMultiAxisGroups(",
            [](const RefValueChainFacade& facade) { facade.showMultiAxisGroups(); });
}

void showAllAxes()
{
    runShow("-- FAILURE: showAllAxes(", [](const RefValueChainFacade& facade) { facade.showAxes(); });
}

void showAllSemaphores()
{
    runShow("-- FAILURE: showAllSemaphores(", [](const RefValueChainFacade& facade) { facade.showSemaphores(); });
}

// 0 is a real answer from the facade, while -1 means that no count could be taken; the same holds
// for the two counts below.
std::int32_t getNumberOfAllMotionJobs()
{
    return runCount([](const RefValueChainFacade& facade) { return facade.getNumberOfMotionJobs(); });
}

std::int32_t getNumberOfJobsMarkedForDeletion()
{
    return runCount(
        [](const RefValueChainFacade& facade) { return facade.getNumberOfMotionJobsMarkedForDeletion(); });
}

std::int32_t getAxesCount()
{
    return runCount([](const RefValueChainFacade& facade) { return facade.getNumberOfAxes(); });
}
}
