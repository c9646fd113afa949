#pragma once

// The Sercos hardware manager's build identity, which the module compares with its own at
// start-up: a build type (0 Master, 1 Feature, 2 Developer) and a build number.

#include <cstdint>
#include <ostream>

namespace Boot {

class SercosHWMgrBuildInfo {
public:
    static constexpr std::uint32_t ThisBuildType = 0;
    static constexpr std::uint32_t ThisBuildNumber = 112;

    static SercosHWMgrBuildInfo& getInst();

    std::uint32_t getBuildType() const;
    std::uint32_t getBuildNumber() const;

    void printBootSplashScreen() const;
    void printBootSplashScreen(std::ostream& os) const;
};

} // namespace Boot
