/*
 * Holds the build type and number in two process-wide atomics, which start with this build's
 * constants, and prints them as a splash line. The test hooks at the end overwrite the same
 * atomics, so the getters and the splash line follow them.
 */
#include "SercosHw/SercosHWMgrBuildInfo.hpp"

#include "SercosHw/testing/SercosHwTestHooks.hpp"

#include <atomic>
#include <iostream>

namespace Boot {

namespace {

// Constant initialisation makes both values valid before any dynamic initialiser runs.
constinit std::atomic<std::uint32_t> buildType{SercosHWMgrBuildInfo::ThisBuildType};
constinit std::atomic<std::uint32_t> buildNumber{SercosHWMgrBuildInfo::ThisBuildNumber};

} // namespace

SercosHWMgrBuildInfo& SercosHWMgrBuildInfo::getInst()
{
    static SercosHWMgrBuildInfo instance;
    return instance;
}

std::uint32_t SercosHWMgrBuildInfo::getBuildType() const { return buildType.load(); }

std::uint32_t SercosHWMgrBuildInfo::getBuildNumber() const { return buildNumber.load(); }

void SercosHWMgrBuildInfo::printBootSplashScreen() const { printBootSplashScreen(std::cout); }

void SercosHWMgrBuildInfo::printBootSplashScreen(std::ostream& os) const
{
    os << "Sercos III hardware manager (simulated ring) - Build: ";
    // Type 0 with number 112 prints "Master-112"; a developer build prints no number, and a type
    // above 2 prints the broken text.
    switch (getBuildType()) {
    case 0: os << "Master-" << getBuildNumber(); break;
    case 1: os << "Feature-" << getBuildNumber(); break;
    case 2: os << "Developer"; break;
    default: os << "BROKEN BUILD INFO"; break;
    }
    os << std::endl;
}

} // namespace Boot

namespace Sercos::Master::CoSeMa::testing {

void setHardwareManagerBuild(std::uint32_t type, std::uint32_t number)
{
    Boot::buildType.store(type);
    Boot::buildNumber.store(number);
}

void resetHardwareManagerBuild()
{
    setHardwareManagerBuild(Boot::SercosHWMgrBuildInfo::ThisBuildType, Boot::SercosHWMgrBuildInfo::ThisBuildNumber);
}

} // namespace Sercos::Master::CoSeMa::testing
