// The System Viewer and interface configuration stand-ins: recordings kept in memory and
// written under the run directory, the OS facade's user event, the kernel's error hooks,
// and ifconfig over the interface table.

#include "Os/OsFacadeIf.hpp"
#include "VxWorks/ifLib.hpp"
#include "VxWorks/testing/NetworkTestHooks.hpp"
#include "VxWorks/testing/SystemViewerTestHooks.hpp"
#include "VxWorks/wvLib.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

namespace Viewer = VxWorks::testing;

// The viewer's recording and run directory are shared by the whole process, so each test starts
// from a reset viewer in a directory of its own and puts the former directory back afterwards.
class SystemViewer : public ::testing::Test {
protected:
    SystemViewer()
    {
        Viewer::resetSystemViewer();
        previous = Viewer::runDirectory();
        // Process id and test name together keep parallel runs and successive tests apart on disk.
        run = std::filesystem::path(::testing::TempDir()) /
              ("zv-wv-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Viewer::setRunDirectory(run);
    }
    ~SystemViewer() override
    {
        // A recording that a test left running is ended first, while the run directory is still
        // the test's own, so that whatever it writes falls under the directory removed below.
        wvOff();
        Viewer::resetSystemViewer();
        Viewer::setRunDirectory(previous);
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(run, ignored);
    }
    std::string text(const std::filesystem::path& file)
    {
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::filesystem::path run;
    std::filesystem::path previous;
};

TEST_F(SystemViewer, TargetPathsLieBelowTheRunDirectoryAndNoneClimbsOut)
{
    // The leading slash has to go before the join, because std::filesystem drops the left side
    // when the right side is absolute.
    EXPECT_EQ(Viewer::mappedPath("/usr/Syslog/SystemViewerRecord.wvr"), run / "usr/Syslog/SystemViewerRecord.wvr");
    EXPECT_EQ(Viewer::mappedPath("rel/a.wvr"), run / "rel/a.wvr");
    // An empty mapped path stands for a refusal, and wvOn must turn down the same paths without
    // starting a recording.
    for (const char* refused : {"", "/", "/usr/../../etc/passwd", "../a.wvr"}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(Viewer::mappedPath(refused).empty());
        EXPECT_NE(wvOn(7, refused, 0x200, 0), 0);
    }
    EXPECT_NE(wvOn(7, nullptr, 0x200, 0), 0);
    EXPECT_FALSE(Viewer::isRecording());
}

TEST_F(SystemViewer, ARunningRecordingKeepsTheUserEventsOfTheOsFacadeAndWritesThemAtItsEnd)
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    // Each byte differs, so the written line shows their order: on a little-endian host the value
    // lies in memory as 0d 0c 0b 0a, giving event number 5, length 4 and then those bytes.
    const std::int32_t value = 0x0A0B0C0D;
    EXPECT_NE(os.userEvent(5, &value, sizeof value), 0) << "no recording: nothing kept";
    ASSERT_EQ(wvOn(7, "/usr/Syslog/a.wvr", 0x200, 0), 0);
    EXPECT_NE(wvOn(7, "/usr/Syslog/b.wvr", 0x200, 0), 0) << "one recording at a time";
    EXPECT_NE(wvOnWithDeferredUpload(7), 0);
    EXPECT_EQ(os.userEvent(5, &value, sizeof value), 0);
    EXPECT_EQ(os.userEvent(6, nullptr, 0), 0);
    ASSERT_EQ(Viewer::recordedEvents().size(), 2u);
    wvOff();
    EXPECT_FALSE(Viewer::isRecording());
    const std::string written = text(run / "usr/Syslog/a.wvr");
    EXPECT_NE(written.find("event 5 4 0d0c0b0a\n"), std::string::npos) << written;
    // With no data the length is 0 and the blank after it stays, hence the space before the line
    // end.
    EXPECT_NE(written.find("event 6 0 \n"), std::string::npos) << written;
    EXPECT_NE(written.find("end 2 events, 0 lost"), std::string::npos) << written;
}

TEST_F(SystemViewer, FullBuffersLoseEventsWithoutGrowing)
{
    // One buffer of 200 bytes is too small for ten events. How many fit is left open: kept and
    // refused must add up to ten, and the file must report the refused ones as lost.
    wvDefaultRBuffParams.maximum = 1;
    wvDefaultRBuffParams.buffSize = 200;
    ASSERT_EQ(wvOnWithDeferredUpload(7), 0);
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        refused += wvEvent(1, "x", 1) != 0 ? 1 : 0;
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(Viewer::recordedEvents().size(), 10u - static_cast<unsigned>(refused));
    EXPECT_EQ(wvOffWithDeferredUpload("/d.wvr", 0x200), 0);
    EXPECT_NE(text(run / "d.wvr").find(std::to_string(refused) + " lost"), std::string::npos);
}

TEST_F(SystemViewer, PrioritiesOutsideTheirRangeAndInjectedFailuresAreRefused)
{
    EXPECT_EQ(wvRBuffMgrPrioritySet(100), 0);
    EXPECT_NE(wvRBuffMgrPrioritySet(-1), 0);
    EXPECT_NE(wvRBuffMgrPrioritySet(256), 0);
    EXPECT_EQ(Viewer::rBuffMgrPriority(), 100);
    // Priority 100 was accepted above, so its refusal now comes from the injected failure. The
    // upload task's settings are not touched by it and still succeed.
    Viewer::setPrioritySetFails(true);
    EXPECT_NE(wvRBuffMgrPrioritySet(100), 0);
    EXPECT_EQ(wvUploadTaskConfig(0x2000, 10), 0);
    EXPECT_NE(wvUploadTaskConfig(0, 10), 0);
    EXPECT_NE(wvUploadTaskConfig(0x2000, 300), 0);
    EXPECT_NE(wvOn(0, "/a.wvr", 0x200, 0), 0) << "no such event level";
}

TEST_F(SystemViewer, ErrorHooksAreCalledAtAKernelErrorAndARefusalAnswersZero)
{
    // The answer runs opposite to that of the wv calls: zero means the hook was refused, non-zero
    // that it was taken.
    EXPECT_EQ(klErr_HookTrace(nullptr, 0), 0);
    EXPECT_NE(klErr_HookTrace(&stopSystemViewerAtCrash, 0), 0);
    // A recording has to be running, otherwise the hook would have nothing to stop and the check
    // after the error would prove nothing.
    ASSERT_EQ(wvOnWithDeferredUpload(7), 0);
    Viewer::raiseKernelError();
    EXPECT_FALSE(Viewer::isRecording());
    Viewer::setErrorHookRefused(true);
    EXPECT_EQ(klErr_HookTrace(&stopSystemViewerAtCrash, 0), 0);
}

TEST(Ifconfig, ChangesAnInterfaceOnlyWhenItsArgumentsAreReadable)
{
    VxWorks::testing::resetNetwork();
    char name[] = "gem0";
    char address[17] = {};
    int mask = 0;
    const struct {
        const char* arguments;
        int answer;
        const char* address;
        std::uint32_t mask;
    } cases[] = {
        {nullptr, 0, "192.168.1.10", 0xFFFFFF00u},
        {"   ", 0, "192.168.1.10", 0xFFFFFF00u},
        {"gem0", 0, "192.168.1.10", 0xFFFFFF00u},
        {"eth9", -1, "192.168.1.10", 0xFFFFFF00u},
        {"gem0 10.1.2.3", 0, "10.1.2.3", 0xFFFFFF00u},
        {"gem0 10.1.2.4 netmask 255.255.0.0", 0, "10.1.2.4", 0xFFFF0000u},
        {"gem0 10.1.2.5 netmask 0xff000000", 0, "10.1.2.5", 0xFF000000u},
        {"gem0 10.1.2.300", -1, "10.1.2.5", 0xFF000000u},
        {"gem0 10.1.2.6 netmask nonsense", -1, "10.1.2.5", 0xFF000000u},
        {"gem0 10.1.2.6 up down", -1, "10.1.2.5", 0xFF000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments != nullptr ? c.arguments : "(null)");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ifconfig(c.arguments), c.answer);
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(ifAddrGet(name, address), 0);
        EXPECT_STREQ(address, c.address);
        ASSERT_EQ(ifMaskGet(name, &mask), 0);
        // The mask arrives in a signed int, where 0xFFFFFF00 is negative, so it is compared as
        // unsigned.
        EXPECT_EQ(static_cast<std::uint32_t>(mask), c.mask);
    }
    VxWorks::testing::resetNetwork();
}

} // namespace ZV_TEST_FILE_NAMESPACE
