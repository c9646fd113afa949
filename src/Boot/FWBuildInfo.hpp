/*
 * Holds the build constants and a small class that pairs a build type with a number and can write
 * itself to a stream. The constants feed the shared instance from getInst, while the public
 * constructor also allows objects with other values. There are no setters.
 */
#pragma once

#include "Support/OutStreamable.hpp"

#include <ostream>
#include <string>

namespace Boot {

// The module's build identity, printed as its build tag.
class FWBuildInfo : public virtual AdaptionLayer::OutStreamable {
public:
    enum BuildType { Master = 0, Feature = 1, Developer = 2 };

    static constexpr int ThisBuildType = Master;
    static constexpr int ThisBuildNumber = 112;
    static constexpr const char* DeveloperTimeStamp = "Tue Feb 06 10:27:21 2024";
    static constexpr const char* ProductPrefix = "Kestrava - Build: ";

    static FWBuildInfo& getInst();

    // Keeps the type as given; show writes its fallback text for a value that BuildType does not
    // name.
    FWBuildInfo(int buildType, int buildNumber) : buildType_(buildType), buildNumber_(buildNumber) {}
    ~FWBuildInfo() override = default;

    int getBuildType() const { return buildType_; }
    int getBuildNumber() const { return buildNumber_; }

    std::string asString() const;
    void show(std::ostream& os) const override;
    void printBootSplashScreen() const;
    void printBootSplashScreen(std::ostream& os) const;

private:
    int buildType_;
    int buildNumber_;
};

} // namespace Boot

// Shell command: prints the build tag.
extern "C" void printZavudeVivuruBuildTagExt();
