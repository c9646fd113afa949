/*
 * Checks how a build type and number become the tag text, that the shared build info carries the
 * tag into its banner and into the line printed on standard output, and that the module's start
 * object is found by name and starts once. The start object lives longer than a single test, so
 * the last test allows for a start that has already happened.
 */
#include "Boot/FWBuildInfo.hpp"
#include "Boot/ZavudeVivuruVeskLinkStart.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

TEST(FWBuildInfo, BuildTagByBuildType)
{
    struct Case {
        int type;
        int number;
        const char* tag;
    };
    // Type 0 and 1 put the number into the tag, type 2 shows a fixed text without the 112, and 5
    // and -1 lie on either side of the known types.
    const Case cases[] = {
        {0, 112, "Master-112"},
        {1, 7, "Feature-7"},
        {2, 112, "Developer_Tue Feb 06 10:27:21 2024"},
        {5, 112, "BROKEN BUILD INFO"},
        {-1, 112, "BROKEN BUILD INFO"},
    };
    for (const Case& c : cases) {
        const Boot::FWBuildInfo info(c.type, c.number);
        std::ostringstream shown;
        info.show(shown);
        EXPECT_EQ(shown.str(), c.tag);
        EXPECT_EQ(info.asString(), shown.str());
    }
}

TEST(FWBuildInfo, ThisBuildAndItsBanner)
{
    EXPECT_EQ(Boot::FWBuildInfo::getInst().asString(), "Master-112");
    std::ostringstream banner;
    Boot::FWBuildInfo::getInst().printBootSplashScreen(banner);
    const std::string text = banner.str();
    EXPECT_EQ(text.substr(0, 2), "\n\n");
    EXPECT_NE(text.find("\nKestrava - Build: Master-112\n"), std::string::npos);

    testing::internal::CaptureStdout();
    printZavudeVivuruBuildTagExt();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Kestrava - Build: Master-112\n");
}

TEST(ModuleStart, TheModuleRegistersItsStartObjectAndStartsOnce)
{
    ModuleStart* start = ModuleStart::find("ZavudeVivuruVeskLink");
    ASSERT_EQ(start, &myZavudeVivuruVeskLinkStart);
    EXPECT_EQ(start->getSlot(), 95);
    EXPECT_EQ(start->getVersion(), 0x0502080Eu);
    EXPECT_EQ(start->getBuildDate(), "Feb  6 2024 10:38:42");
    EXPECT_EQ(start->Suspend(), 0);
    // Read before the call, because a module started earlier in this process answers -1 at once;
    // the second call must answer -1 in both situations.
    const bool wasStarted = start->isStarted();
    const int first = main_ZavudeVivuruVeskLink();
    EXPECT_EQ(first, wasStarted ? -1 : 0);
    EXPECT_TRUE(start->isStarted());
    EXPECT_EQ(main_ZavudeVivuruVeskLink(), -1);
}

} // namespace
