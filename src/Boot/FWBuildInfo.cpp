/*
 * Words a build type and number as a one-line tag and prints it, alone or below a banner. The
 * switch in show is the one place where the tag is worded; asString runs it into a string, and
 * both the splash screen and the C function print that string after the product prefix.
 */
#include "Boot/FWBuildInfo.hpp"

#include <iostream>
#include <sstream>

namespace Boot {

namespace {

constexpr const char* Picture[] = {
    "      __________        __       __",
    "     /_______  /       / /      / /",
    "            / /       / /      / /",
    "           / /       / /      / /",
    "          / /       / /      / /",
    "         / /       / /      / /",
    "        / /       / /      / /",
    "       / /        \\ \\     / /",
    "      / /______    \\ \\___/ /",
    "     /________/     \\_____/",
};

constexpr const char* Bar[] = {
    "  _______________________________________",
    " /______________________________________/",
};

} // namespace

FWBuildInfo& FWBuildInfo::getInst()
{
    // Built on the first call from the header's constants; the language makes this initialisation
    // thread-safe, and later calls return the same object.
    static FWBuildInfo instance(ThisBuildType, ThisBuildNumber);
    return instance;
}

std::string FWBuildInfo::asString() const
{
    std::ostringstream text;
    show(text);
    return text.str();
}

void FWBuildInfo::show(std::ostream& os) const
{
    switch (buildType_) {
    // The header's constants, type 0 and number 112, give "Master-112".
    case Master: os << "Master-" << buildNumber_; break;
    case Feature: os << "Feature-" << buildNumber_; break;
    // A developer build is told apart by its time stamp; its number is not shown.
    case Developer: os << "Developer_" << DeveloperTimeStamp; break;
    // Reached for a type outside 0 to 2, which the constructor accepts because it takes a plain
    // int.
    default: os << "BROKEN BUILD INFO"; break;
    }
}

void FWBuildInfo::printBootSplashScreen() const { printBootSplashScreen(std::cout); }

void FWBuildInfo::printBootSplashScreen(std::ostream& os) const
{
    os << std::endl << std::endl;
    for (const char* line : Picture) {
        os << line << std::endl;
    }
    os << std::endl << std::endl;
    for (const char* line : Bar) {
        os << line << std::endl;
    }
    os << std::endl;
    os << ProductPrefix << asString() << std::endl;
}

} // namespace Boot

extern "C" void printZavudeVivuruBuildTagExt()
{
    std::cout << Boot::FWBuildInfo::ProductPrefix << Boot::FWBuildInfo::getInst().asString() << std::endl;
}
