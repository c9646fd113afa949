// The debug wrapper behind the debug component's externals: debug mode, the kernel's
// counts, the System Viewer recording on the OS stand-in, and the performance monitor's
// controls and results, with records as an IEC task passes them.

#include "Cds/DebugZRVFunctionWrapper.hpp"
#include "Cds/DebugZRVTestHooks.hpp"
#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "Runtime/IoManager.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Performance/PerformanceMonitorFactory.hpp"
#include "Performance/PerformanceTestSupport.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "Util/TraceCapture.hpp"
#include "VxWorks/testing/SystemViewerTestHooks.hpp"
#include "VxWorks/wvLib.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::DebugZRVFunctionWrapper;
namespace Viewer = VxWorks::testing;
// Every capture in these tests listens on this trace instance, so the expected texts match only if
// the wrapper writes there.
constexpr int TraceInstance = 11;

// A file that is missing or cannot be opened yields an empty string and no error, so a search in
// the result fails in the expectation, which then prints the empty text.
std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a start request whose values all differ from what the viewer holds after a reset, so a
// test can tell a written parameter from an untouched one. Only the path and the upload mode vary
// between tests.
tagfc_startsystemviewer_struct startRecord(const char* path, bool direct)
{
    tagfc_startsystemviewer_struct r{};
    // A path shorter than the field is padded with zeros to its end. One that fills the field
    // would have no terminator, and the wrapper has to cope with that form too.
    std::strncpy(r.uploadPath, path, sizeof r.uploadPath);
    r.directUpload = direct ? 1 : 0;
    r.bufferSize = 0x4000;
    r.minimumBufferCount = 2;
    r.maximumBufferCount = 6;
    r.rBuffMgrPriority = 100;
    r.uploadTaskPriority = 150;
    // No start answers 77, so a method that forgets to write its result is caught by the check for
    // 0, 1 or the debug mode code.
    r.result = 77;
    return r;
}

// Each test records under its own run directory; the System Viewer is back to its start
// afterwards.
class DebugZRVWrapper : public ::testing::Test {
protected:
    // The reset comes first, so a recording or an injected failure left by an earlier test cannot
    // reach this one. The old run directory is read before it is replaced, because the destructor
    // has to put it back.
    DebugZRVWrapper()
    {
        Viewer::resetSystemViewer();
        previousRunDirectory = Viewer::runDirectory();
        // The process id keeps test programs that run at the same time apart, and the test name
        // keeps the tests of one program apart. A file found below this directory was therefore
        // written by the running test.
        runDirectory = std::filesystem::path(::testing::TempDir()) /
                       ("zv-debug-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Viewer::setRunDirectory(runDirectory);
        // The debug externals refuse to work outside debug mode, so the fixture switches it on. A
        // test of the refusal switches it off again itself.
        wrapper.setDebugMode(true);
    }
    ~DebugZRVWrapper() override
    {
        // Recording ends before the directory is restored and removed. A direct recording writes
        // its file when it is switched off, and that file must still land below this test's
        // directory to be cleaned up with it.
        wvOff();
        Viewer::resetSystemViewer();
        Viewer::setRunDirectory(previousRunDirectory);
        // The kernels and facades handed to this hook are locals of the test bodies and are
        // already destroyed here. Without this line the hook would carry a dangling pointer into
        // the next test.
        Cds::testing::useKernelForDebugCounts(nullptr);
        // The overload with an error code does not throw, which matters because an exception
        // leaving a destructor ends the program. Many tests create no directory at all, and
        // removing nothing is no error either.
        std::error_code ignored;
        std::filesystem::remove_all(runDirectory, ignored);
    }

    DebugZRVFunctionWrapper wrapper;
    std::filesystem::path runDirectory;
    // Holds the process-wide setting found at construction, so that tests outside this fixture see
    // it unchanged.
    std::filesystem::path previousRunDirectory;
};

// Two families of answers are checked: the count externals write a result and also overwrite the
// count, while the others write the result alone. Nothing may reach the operating system or the
// trace.
TEST_F(DebugZRVWrapper, OutsideDebugModeTheDebugExternalsAnswerTwoAndTheCountsAreAllOnes)
{
    wrapper.setDebugMode(false);
    KernelTest::Kernel kernel;
    // A working kernel is installed although it must not be asked. The all-ones count then follows
    // from the debug mode being off and not from a kernel that is absent.
    Cds::testing::useKernelForDebugCounts(kernel.facadeIf.get());

    // The presets 77 for the result and 5 for the count are values no refusal produces, so both
    // fields are proven to be written.
    tagfc_getnumbersofaxes_struct axes{77, 5};
    tagfc_getnumbersofmotionjobs_struct jobs{77, 5};
    tagfc_getnumberofmotionjobsmarkedfordeletion_struct marked{77, 5};
    wrapper.getnumbersofaxes(&axes);
    wrapper.getnumbersofmotionjobs(&jobs);
    wrapper.getnumberofmotionjobsmarkedfordeletion(&marked);
    for (const auto& [result, count] : {std::pair{axes.result, axes.count}, std::pair{jobs.result, jobs.count},
                                        std::pair{marked.result, marked.count}}) {
        EXPECT_EQ(result, DebugZRVFunctionWrapper::NotInDebugMode);
        // All ones in a 16-bit count is 65535, which a caller can tell from a real count of 0.
        EXPECT_EQ(count, 0xFFFFu);
    }

    tagfc_triggerwindvieweventdint_struct event{3, 42, 77};
    tagfc_testcallzrv_struct test{77};
    tagfc_stopsystemviewer_struct stop{77};
    auto start = startRecord("/usr/Syslog/x.wvr", true);
    tagfc_printdebugmessage_struct message{};
    message.result = 77;
    tagfc_ifconfig_struct ifconfig{};
    std::strcpy(ifconfig.arguments, "gem0 10.0.0.1");
    ifconfig.result = 77;
    // Opened before the calls, since the check at the end wants to see that none of the six wrote
    // a line, not even the message external.
    Util::Trace::Capture capture(TraceInstance);
    wrapper.triggerwindvieweventdint(&event);
    wrapper.testcallzrv(&test);
    wrapper.startsystemviewer(&start);
    wrapper.stopsystemviewer(&stop);
    wrapper.printdebugmessage(&message);
    wrapper.callifconfig(&ifconfig);
    for (const std::uint32_t result : {event.result, test.result, start.result, stop.result, message.result,
                                       ifconfig.result}) {
        EXPECT_EQ(result, DebugZRVFunctionWrapper::NotInDebugMode);
    }
    EXPECT_FALSE(Viewer::isRecording());
    EXPECT_EQ(Viewer::rBuffMgrPriority(), -1) << "nothing reached the OS";
    // 0x8000 is the size after the reset and the record asked for 0x4000, so the refusal came
    // before the buffer parameters were touched.
    EXPECT_EQ(wvDefaultRBuffParams.buffSize, 0x8000u);
    EXPECT_TRUE(capture.lines().empty());
}

// The same three calls that are refused outside debug mode now deliver the kernel's numbers: two
// axes were created and no motion job, so the counts are 2, 0 and 0.
TEST_F(DebugZRVWrapper, InDebugModeTheCountsAreTheKernelsTakenUnderItsLock)
{
    KernelTest::Kernel kernel;
    Cds::testing::useKernelForDebugCounts(kernel.facadeIf.get());
    kernel.facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    kernel.facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    tagfc_getnumbersofaxes_struct axes{77, 5};
    tagfc_getnumbersofmotionjobs_struct jobs{77, 5};
    tagfc_getnumberofmotionjobsmarkedfordeletion_struct marked{77, 5};
    wrapper.getnumbersofaxes(&axes);
    wrapper.getnumbersofmotionjobs(&jobs);
    wrapper.getnumberofmotionjobsmarkedfordeletion(&marked);
    EXPECT_EQ(axes.result, 0u);
    EXPECT_EQ(axes.count, 2u);
    EXPECT_EQ(jobs.result, 0u);
    EXPECT_EQ(jobs.count, 0u);
    EXPECT_EQ(marked.result, 0u);
    EXPECT_EQ(marked.count, 0u);

    // The kernel's lock cannot be taken: the count is all ones, the result 1, and the trace
    // names the count and the kernel's message.
    Util::Trace::Capture capture(TraceInstance);
    // The injection goes by the name the mutex has in the OS layer. The name in the expected trace
    // is part of the kernel's own message and is spelled differently, so the two strings must not
    // be aligned with each other.
    Os::testing::injectMutexFailure("userTaskToRtpInteractionMutex", Os::testing::MutexOperation::lock);
    tagfc_getnumbersofaxes_struct failed{77, 5};
    wrapper.getnumbersofaxes(&failed);
    // Cleared straight after the one call that should fail, so that the kernel can take its lock
    // again when it is torn down at the end of the test.
    Os::testing::clearMutexFailures();
    EXPECT_EQ(failed.result, 1u);
    EXPECT_EQ(failed.count, 0xFFFFu);
    EXPECT_TRUE(capture.contains("-- FAILURE: getNumberOfAxes(Error lock Mutex: userTaskInteractionMutex)"))
        << (capture.lines().empty() ? "" : capture.lines()[0].text);
}

// The result is 0 although no count could be read. A caller recognises this case only by the count
// it had put into the record, here 5.
TEST_F(DebugZRVWrapper, AKernelThatIsNotTheMotionKernelFacadeLeavesTheCountAsItWas)
{
    ::testing::StrictMock<Fakes::FakeRefValueChainFacade> other;
    // A strict mock fails the test on any call it does not expect, so the wrapper has to recognise
    // the foreign type without calling the interface.
    Cds::testing::useKernelForDebugCounts(&other);
    tagfc_getnumbersofmotionjobs_struct jobs{77, 5};
    wrapper.getnumbersofmotionjobs(&jobs);
    EXPECT_EQ(jobs.result, 0u);
    EXPECT_EQ(jobs.count, 5u);
}

// Follows one direct recording from start to file: the parameters reach the viewer, the wrapper
// stores mode and path, a user event is recorded, and the stop closes the file.
TEST_F(DebugZRVWrapper, ADirectRecordingIsWrittenToItsMappedPathWhenItIsSwitchedOff)
{
    auto start = startRecord("/usr/Syslog/SystemViewerRecord.wvr", true);
    wrapper.startsystemviewer(&start);
    ASSERT_EQ(start.result, 0u);
    EXPECT_TRUE(Viewer::isRecording());
    EXPECT_FALSE(Viewer::isDeferred());
    EXPECT_EQ(wvDefaultRBuffParams.minimum, 2u);
    EXPECT_EQ(wvDefaultRBuffParams.maximum, 6u);
    EXPECT_EQ(wvDefaultRBuffParams.buffSize, 0x4000u);
    EXPECT_EQ(Viewer::rBuffMgrPriority(), 100);
    EXPECT_EQ(Viewer::uploadTaskPriority(), 150);
    EXPECT_TRUE(wrapper.isDirectUpload());
    EXPECT_EQ(wrapper.uploadPath(), "/usr/Syslog/SystemViewerRecord.wvr");

    // The user event of the PLC goes into the running recording.
    tagfc_triggerwindvieweventdint_struct event{12, 0x01020304, 77};
    wrapper.triggerwindvieweventdint(&event);
    EXPECT_EQ(event.result, 0u);
    const auto events = Viewer::recordedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 12u);
    // The 32-bit value is recorded as it lies in memory, lowest byte first: 0x01020304 becomes 04
    // 03 02 01. This expectation holds on a little-endian target.
    EXPECT_EQ(events[0].data, (std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01}));

    // The path is given without its leading slash here. Appending an absolute path with the slash
    // operator would replace the run directory instead of extending it.
    const std::filesystem::path file = runDirectory / "usr/Syslog/SystemViewerRecord.wvr";
    tagfc_stopsystemviewer_struct stop{77};
    wrapper.stopsystemviewer(&stop);
    EXPECT_EQ(stop.result, 0u);
    EXPECT_FALSE(Viewer::isRecording());
    // The line holds the event's number, its length in bytes and its data in hex: 12, 4 and
    // 04030201.
    EXPECT_NE(fileText(file).find("event 12 4 04030201"), std::string::npos) << fileText(file);
}

TEST_F(DebugZRVWrapper, ADeferredRecordingStaysInMemoryUntilTheStopWritesItToTheStoredPath)
{
    auto start = startRecord("deferred/record.wvr", false);
    wrapper.startsystemviewer(&start);
    ASSERT_EQ(start.result, 0u);
    EXPECT_TRUE(Viewer::isDeferred());
    // The deferred mode shows in the buffer options as well as in the viewer's state; a direct
    // start is told apart by the latter in the test before.
    EXPECT_EQ(wvDefaultRBuffParams.options, 1u);
    const std::filesystem::path file = runDirectory / "deferred/record.wvr";
    // Checked while the recording still runs. A file at this point would mean that data was
    // uploaded before the stop.
    EXPECT_FALSE(std::filesystem::exists(file));
    tagfc_stopsystemviewer_struct stop{77};
    wrapper.stopsystemviewer(&stop);
    EXPECT_EQ(stop.result, 0u);
    EXPECT_TRUE(std::filesystem::exists(file));

    // A second stop finds no recording to upload.
    wrapper.stopsystemviewer(&stop);
    // The record still holds 0 from the first stop, so the 1 is proven to come from the second
    // call.
    EXPECT_EQ(stop.result, 1u);
}

// The same obstacle shows at different moments: a deferred recording starts and fails at its stop,
// when the file is first needed, while a direct one needs its file at once and fails at its start.
TEST_F(DebugZRVWrapper, ADeferredUploadThatCannotWriteItsFileAnswersOne)
{
    // The run directory is a plain file: nothing can be created below it.
    std::filesystem::create_directories(runDirectory.parent_path());
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the recording starts.
    std::ofstream(runDirectory) << "in the way";
    auto start = startRecord("/usr/Syslog/x.wvr", false);
    wrapper.startsystemviewer(&start);
    ASSERT_EQ(start.result, 0u);
    tagfc_stopsystemviewer_struct stop{77};
    wrapper.stopsystemviewer(&stop);
    EXPECT_EQ(stop.result, 1u);
    // A direct recording that cannot open its file does not start.
    auto direct = startRecord("/usr/Syslog/x.wvr", true);
    wrapper.startsystemviewer(&direct);
    EXPECT_EQ(direct.result, 1u);
    EXPECT_FALSE(Viewer::isRecording());
    std::filesystem::remove(runDirectory);
}

// A failed start does not undo what it has already set. The buffer values and the upload task's
// priority remain changed, while the stored mode and path are not taken over from the record.
TEST_F(DebugZRVWrapper, AFailingPrioritySetAnswersOneAfterTheBufferValuesAreWrittenAndStartsNothing)
{
    Viewer::setPrioritySetFails(true);
    // A null record has no result field to answer in, so returning without a crash is all that can
    // be expected of this call.
    wrapper.startsystemviewer(nullptr);
    // Asks for a deferred recording on purpose. The wrapper's mode is direct before any start, so
    // the check for direct upload below would fail if the mode of this record had been stored.
    auto start = startRecord("/usr/Syslog/first.wvr", false);
    wrapper.startsystemviewer(&start);
    EXPECT_EQ(start.result, 1u);
    EXPECT_EQ(wvDefaultRBuffParams.minimum, 2u);
    EXPECT_EQ(wvDefaultRBuffParams.maximum, 6u);
    EXPECT_EQ(wvDefaultRBuffParams.buffSize, 0x4000u);
    EXPECT_EQ(Viewer::uploadTaskPriority(), 150) << "the upload task is configured all the same";
    EXPECT_FALSE(Viewer::isRecording());
    // Mode and path stay those of before: a stop switches off as after a direct start.
    EXPECT_TRUE(wrapper.isDirectUpload());
    EXPECT_EQ(wrapper.uploadPath(), "");
}

// The hook is installed after the recording has begun, and its refusal does not switch the
// recording off. A caller that gets 1 here still has a running recording to stop.
TEST_F(DebugZRVWrapper, ARefusedCrashHookAnswersOneAndLeavesTheRecordingOn)
{
    Viewer::setErrorHookRefused(true);
    Util::Trace::Capture capture(TraceInstance);
    auto start = startRecord("/usr/Syslog/x.wvr", true);
    wrapper.startsystemviewer(&start);
    EXPECT_EQ(start.result, 1u);
    EXPECT_TRUE(Viewer::isRecording());
    EXPECT_TRUE(capture.contains("-- FAILURE: Cannot start system viewer"));
}

// No stop external is called. The hook installed by the start has to end the recording itself, and
// the file on disk proves that a direct recording is closed properly on that way too.
TEST_F(DebugZRVWrapper, TheCrashHookEndsADirectRecordingAndWritesIt)
{
    auto start = startRecord("/usr/Syslog/crash.wvr", true);
    wrapper.startsystemviewer(&start);
    ASSERT_EQ(start.result, 0u);
    Viewer::raiseKernelError();
    EXPECT_FALSE(Viewer::isRecording());
    EXPECT_TRUE(std::filesystem::exists(runDirectory / "usr/Syslog/crash.wvr"));
}

TEST_F(DebugZRVWrapper, TheBootRecordingUsesTwoMegabyteBuffersAndTheFixedPath)
{
    EXPECT_EQ(wrapper.startSystemViewerAtInit(), 0);
    // 0x200000 bytes are 2 * 1024 * 1024 = 2097152, against the 0x4000 that the PLC's record asks
    // for in the other tests.
    EXPECT_EQ(wvDefaultRBuffParams.buffSize, 0x200000u);
    EXPECT_TRUE(Viewer::isRecording());
    EXPECT_EQ(wrapper.uploadPath(), "") << "the boot recording keeps no path";
    tagfc_stopsystemviewer_struct stop{77};
    // The ordinary stop also ends a boot recording. The wrapper still has its initial direct mode,
    // so switching off is enough to complete the file and the empty stored path is not needed.
    wrapper.stopsystemviewer(&stop);
    EXPECT_EQ(stop.result, 0u);
    EXPECT_TRUE(std::filesystem::exists(runDirectory / "usr/Syslog/SystemViewerRecord.wvr"));
    // A recording runs already: a second one is refused.
    EXPECT_EQ(wrapper.startSystemViewerAtInit(), 0);
    EXPECT_NE(wrapper.startSystemViewerAtInit(), 0);
}

// Both text fields are filled to their last byte with no terminator. Reading them as plain C
// strings would run on into the fields behind them, so the length has to be bounded by the field,
// which is 256 characters.
TEST_F(DebugZRVWrapper, TextsAreReadOnlyWithinTheirFields)
{
    tagfc_printdebugmessage_struct message{};
    std::memset(message.message, 'm', sizeof message.message);
    message.result = 77;
    Util::Trace::Capture capture(TraceInstance);
    wrapper.printdebugmessage(&message);
    EXPECT_EQ(message.result, 0u);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, std::string(256, 'm'));

    auto start = startRecord("", true);
    std::memset(start.uploadPath, 'p', sizeof start.uploadPath);
    wrapper.startsystemviewer(&start);
    // Only the stored path matters here. The result of the start is left open, because whether a
    // file with a name this long can be created depends on the file system.
    EXPECT_EQ(wrapper.uploadPath(), std::string(256, 'p'));
}

// The default stream format has six significant digits and changes to exponent form below 1e-4 and
// from 1e6 on. 0.0000001 therefore prints as 1e-07 and 1000000000 as 1e+09.
TEST_F(DebugZRVWrapper, TheTestCallPrintsTheTwoReferenceNumbersInTheStreamsDefaultFormat)
{
    Util::Trace::Capture capture(TraceInstance);
    tagfc_testcallzrv_struct test{77};
    wrapper.testcallzrv(&test);
    EXPECT_EQ(test.result, 0u);
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[0].text, "-- INFO: testcallzrv");
    EXPECT_EQ(capture.lines()[1].text, "-- INFO: smallPositiveValue = 1e-07 expected 0.0000001");
    EXPECT_EQ(capture.lines()[2].text, "-- INFO: largePositiveValue = 1e+09 expected 1000000000");
}

// The interface does not exist, so the command itself cannot succeed, yet the preset 77 becomes 0.
// The result says only that the text was handed over.
TEST_F(DebugZRVWrapper, IfconfigHandsItsTextToTheOsAndAnswersZeroWhateverItSays)
{
    tagfc_ifconfig_struct r{};
    std::strcpy(r.arguments, "no-such-interface");
    r.result = 77;
    wrapper.callifconfig(&r);
    EXPECT_EQ(r.result, 0u);
}

// The two tasks share one wrapper and use different modes and paths. Results are not checked,
// since a start may be refused while the other task's recording runs.
TEST_F(DebugZRVWrapper, TwoTasksStartingAndStoppingAtOnceLeaveOneConsistentState)
{
    auto task = [this](bool direct) {
        for (int i = 0; i < 20; ++i) {
            auto start = startRecord(direct ? "/a/direct.wvr" : "/b/deferred.wvr", direct);
            wrapper.startsystemviewer(&start);
            tagfc_stopsystemviewer_struct stop{77};
            wrapper.stopsystemviewer(&stop);
        }
    };
    // The second task runs on its own thread while this thread runs the deferred one. The join has
    // to come before the state is read, as the getters would otherwise race with the last calls.
    std::thread other(task, true);
    task(false);
    other.join();
    // Whatever the interleaving, the stored mode and path belong together.
    EXPECT_EQ(wrapper.uploadPath(), wrapper.isDirectUpload() ? "/a/direct.wvr" : "/b/deferred.wvr");
}

// ---- the performance monitor ----------------------------------------------------------

// The monitor is process-wide and lives until the end: this test runs before any other of
// this program creates it.
TEST(DebugZRVPerformanceMonitor, BeforeItExistsTheControlsAnswerThreeAndTheReadingsAreZero)
{
    // An assertion and not an expectation: once the monitor exists it cannot be removed, so the
    // rest would fail for the wrong reason when the tests run in another order.
    ASSERT_FALSE(Performance::PerformanceMonitorFactory::isInitialized())
        << "another test of this program created the performance monitor first";
    DebugZRVFunctionWrapper wrapper;
    // Debug mode is off, yet the answer expected below is the one for a missing monitor. The
    // monitor's externals therefore do not look at the debug mode.
    wrapper.setDebugMode(false);
    tagfc_perfmonitorstartcollecting_struct start{77};
    tagfc_perfmonitorstopcollecting_struct stop{77};
    tagfc_perfmonitorsetcollectorenabled_struct enable{1, 77};
    tagfc_perfmonitorcollecttimestamps_struct stamps{1, 77};
    tagfc_perfmonitorallowoverwrite_struct overwrite{1, 77};
    tagfc_perfmonitorstartcollectingonevent_struct startOn{{1, 0, 0, 0}, {}, 0, 77};
    tagfc_perfmonitorstopcollectingonevent_struct stopOn{{1, 0, 0, 0}, {}, 0, 77};
    wrapper.perfmonitorstartcollecting(&start);
    wrapper.perfmonitorstopcollecting(&stop);
    wrapper.perfmonitorsetcollectorenabled(&enable);
    wrapper.perfmonitorcollecttimestamps(&stamps);
    wrapper.perfmonitorallowoverwrite(&overwrite);
    wrapper.perfmonitorstartcollectingonevent(&startOn);
    wrapper.perfmonitorstopcollectingonevent(&stopOn);
    for (const std::uint32_t result : {start.result, stop.result, enable.result, stamps.result, overwrite.result,
                                       startOn.result, stopOn.result}) {
        EXPECT_EQ(result, DebugZRVFunctionWrapper::MonitorNotInitialised);
    }

    tagfc_perfmonitorreadmotioncycleperformance_struct timings{};
    // The array is filled with a value that no reading has, so each zero found later was really
    // written.
    std::fill(std::begin(timings.timings), std::end(timings.timings), std::uint16_t{0xBEEF});
    tagfc_perfmonitorisoverwriteallowed_struct allowed{7};
    tagfc_perfmonitorisoverrun_struct overrun{7};
    tagfc_perfmonitoriscollecttimestampenabled_struct stampsEnabled{7};
    tagfc_perfmonitoriscollecting_struct collecting{7};
    tagfc_perfmonitorgetnumberofbufferentries_struct entries{7};
    wrapper.perfmonitorreadmotioncycleperformance(&timings);
    wrapper.perfmonitorisoverwriteallowed(&allowed);
    wrapper.perfmonitorisoverrun(&overrun);
    wrapper.perfmonitoriscollecttimestampenabled(&stampsEnabled);
    wrapper.perfmonitoriscollecting(&collecting);
    wrapper.perfmonitorgetnumberofbufferentries(&entries);
    for (const std::uint16_t t : timings.timings) {
        EXPECT_EQ(t, 0u);
    }
    // One sum stands for five checks: a single field left at its preset 7 would already make it
    // differ from 0.
    EXPECT_EQ(allowed.allowed + overrun.overrun + stampsEnabled.enabled + collecting.collecting + entries.entries, 0u);
}

// The process's monitor, created over a scripted time source that lives as long as it.
struct Monitor {
    // The time source and the master are never deleted. The process-wide monitor keeps using them,
    // and destroying them at exit could pull them away from it.
    PerformanceTest::ScriptedTimeOs& os = *new PerformanceTest::ScriptedTimeOs;
    Fakes::FakeSercosMasterFacade& master = *new Fakes::FakeSercosMasterFacade;
    PerformanceTest::ScriptedTimeSource* timeSource = nullptr;
    Performance::TimeStampCollector* collector = nullptr;

    static Monitor& get()
    {
        // The initialiser of a local static runs once, on the first call, so the monitor is
        // created once however many tests ask for it and not before the first one that needs it.
        static Monitor* const monitor = [] {
            auto* m = new Monitor;
            Performance::PerformanceMonitorFactory::createInstances(m->os, m->master, 2000);
            // Read after the creation, because it is the creation that makes the time source these
            // tests then script.
            m->timeSource = m->os.lastTimeSource;
            m->collector = Performance::PerformanceMonitorFactory::getCollector();
            return m;
        }();
        return *monitor;
    }
};

TEST(DebugZRVPerformanceMonitor, OutsideDebugModeItsExternalsWorkAndATimingOfSeventyThousandReadsAsTheLargestTheFieldHolds)
{
    Monitor& monitor = Monitor::get();
    ASSERT_NE(monitor.timeSource, nullptr);
    DebugZRVFunctionWrapper wrapper;
    wrapper.setDebugMode(false);

    tagfc_perfmonitorcollecttimestamps_struct stamps{1, 77};
    tagfc_perfmonitorsetcollectorenabled_struct enable{1, 77};
    tagfc_perfmonitorallowoverwrite_struct overwrite{1, 77};
    tagfc_perfmonitorstartcollecting_struct start{77};
    wrapper.perfmonitorcollecttimestamps(&stamps);
    wrapper.perfmonitorsetcollectorenabled(&enable);
    wrapper.perfmonitorallowoverwrite(&overwrite);
    wrapper.perfmonitorstartcollecting(&start);
    // Each result was preset to 77, so the sum is 0 only if all four calls succeeded.
    EXPECT_EQ(stamps.result + enable.result + overwrite.result + start.result, 0u);
    tagfc_perfmonitoriscollecting_struct collecting{0};
    tagfc_perfmonitoriscollecttimestampenabled_struct stampsEnabled{0};
    tagfc_perfmonitorisoverwriteallowed_struct allowed{0};
    wrapper.perfmonitoriscollecting(&collecting);
    wrapper.perfmonitoriscollecttimestampenabled(&stampsEnabled);
    wrapper.perfmonitorisoverwriteallowed(&allowed);
    EXPECT_EQ(collecting.collecting, 1u);
    EXPECT_EQ(stampsEnabled.enabled, 1u);
    EXPECT_EQ(allowed.allowed, 1u);
    EXPECT_TRUE(monitor.collector->isEnabled());

    // Three motion cycles whose device status update takes 7000 ticks of 10 ns.
    for (std::uint32_t cycle = 1; cycle <= 3; ++cycle) {
        std::uint32_t tick = cycle * 100000;
        // Ticks added before each event. In cycle 1 the events fall at 100000, 107000, 107100 and
        // so on up to 107500. Every cycle repeats the same distances, so a value taken over
        // several cycles equals that of a single one.
        const std::uint32_t steps[] = {0, 7000, 100, 100, 100, 100, 100};
        for (std::uint32_t kind = 1; kind <= 7; ++kind) {
            tick += steps[kind - 1];
            // The cycle counter and the clock are both set before the stamp is taken, since the
            // collector reads them while it records the event.
            monitor.master.setCycleCounter(cycle);
            monitor.timeSource->ticks = tick;
            monitor.collector->collectTimeStampWithPlainArgs(Performance::TimestampEvent::fromInt(kind), nullptr);
        }
    }
    tagfc_perfmonitorgetnumberofbufferentries_struct entries{0};
    wrapper.perfmonitorgetnumberofbufferentries(&entries);
    // Three cycles with seven events each give 21 entries.
    EXPECT_EQ(entries.entries, 21u);
    tagfc_perfmonitorstopcollecting_struct stop{77};
    wrapper.perfmonitorstopcollecting(&stop);
    EXPECT_EQ(stop.result, 0u);

    tagfc_perfmonitorreadmotioncycleperformance_struct timings{};
    wrapper.perfmonitorreadmotioncycleperformance(&timings);
    // 7000 ticks of 10 ns are 70000 ns, which is more than the 65535 a 16-bit field holds. Cutting
    // off the upper bits would give 70000 - 65536 = 4464, a plausible but wrong time, so the value
    // is held at the maximum.
    EXPECT_EQ(timings.timings[0], 65535u) << "70000 ns, not its low 16 bits (4464)";
    EXPECT_EQ(timings.timings[1], 65535u);
    EXPECT_EQ(timings.timings[2], 65535u);
    // 100 ticks of 10 ns are 1000 ns, which fits and is passed on unchanged.
    EXPECT_EQ(timings.timings[3], 1000u);
}

TEST(DebugZRVPerformanceMonitor, AConditionIsKeptByTheWrapperAndAnUnknownEventTypeChangesNothing)
{
    // Called for its effect alone: it creates the monitor if this test is the first to need it,
    // for instance when it is run on its own.
    Monitor::get();
    DebugZRVFunctionWrapper wrapper;
    tagfc_perfmonitorstartcollectingonevent_struct startOn{{5, 9, 0, 0}, {1, 2, 3, 4, 0xFFFFFFFF}, 0, 77};
    wrapper.perfmonitorstartcollectingonevent(&startOn);
    EXPECT_EQ(startOn.result, 0u);
    const Performance::EventData kept = wrapper.startCondition();
    EXPECT_EQ(kept.eventType, 5u);
    EXPECT_EQ(kept.cycleCounter, 9u);
    // The record's arguments have 32 bits and the kept ones 64. A widening with sign would turn
    // this value into all ones over 64 bits.
    EXPECT_EQ(kept.args[4], 0xFFFFFFFFull) << "the upper half stays 0";

    // Both edges of the refused range are tried: the lowest type that is not known and the highest
    // the 16-bit field can carry.
    const struct {
        const char* what;
        std::uint16_t type;
    } refused[] = {{"the first unknown type", 28}, {"the largest", 0xFFFF}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        tagfc_perfmonitorstartcollectingonevent_struct badStart{{c.type, 1, 0, 0}, {7}, 0, 77};
        tagfc_perfmonitorstopcollectingonevent_struct badStop{{c.type, 1, 0, 0}, {7}, 0, 77};
        wrapper.perfmonitorstartcollectingonevent(&badStart);
        wrapper.perfmonitorstopcollectingonevent(&badStop);
        EXPECT_EQ(badStart.result, 1u);
        EXPECT_EQ(badStop.result, 1u);
        // The start condition is still the one accepted above, type 5, and the stop condition
        // still has type 0 since none was ever accepted. A refused record replaces neither.
        EXPECT_EQ(wrapper.startCondition().eventType, 5u);
        EXPECT_EQ(wrapper.stopCondition().eventType, 0u);
    }
    // The monitor still starts and stops.
    tagfc_perfmonitorstartcollecting_struct start{77};
    tagfc_perfmonitorstopcollecting_struct stop{77};
    wrapper.perfmonitorstartcollecting(&start);
    wrapper.perfmonitorstopcollecting(&stop);
    EXPECT_EQ(start.result, 0u);
    EXPECT_EQ(stop.result, 0u);
}

// The second Ethernet port through the IO manager the hard-master component imported.
class DebugZRVEthernet2 : public ::testing::Test {
protected:
    DebugZRVEthernet2() { HardMaster::pICmpIoMgr = &io; }
    // The pointer is static and the manager is a member of this fixture, so it is cleared here,
    // while the manager is still alive. Otherwise it would dangle after the test.
    ~DebugZRVEthernet2() override { HardMaster::pICmpIoMgr = nullptr; }

    // Builds a configuration with the first so many of the three parameters: 3 gives a complete
    // port, 2 leaves out the gateway. More than 3 would read past the table.
    void configure(int parameters)
    {
        Runtime::IoConfiguration configuration;
        // A connector of another type stands in front of the port, so the lookup has to go by the
        // type and cannot simply take the first entry.
        configuration.addConnector(0x8102);
        const std::size_t port = configuration.addConnector(0xB037);
        const std::uint8_t values[3][4] = {{192, 168, 2, 10}, {255, 255, 255, 0}, {192, 168, 2, 1}};
        for (int id = 0; id < parameters; ++id) {
            configuration.addParameter(port, static_cast<std::uint32_t>(id), values[id], 4);
        }
        io.configure(configuration);
    }

    using HardMaster = Cds::Components::ZavudeVivuruSercosHardMaster::Frame;
    Runtime::IoManager io;
};

TEST_F(DebugZRVEthernet2, TheAddressIsReadInNetworkOrderFromTheDeviceOfTypeB037)
{
    configure(3);
    const Sercos::IpAddress address =
        DebugZRVFunctionWrapper::getInstance().getIpAddressOfEthernet2FromCoDeSysTreeElement();
    EXPECT_EQ(address.getIpAsString(), "192.168.2.10");
    EXPECT_EQ(address.getNetmaskAsString(), "255.255.255.0");
    EXPECT_EQ(address.getGatewayAsString(), "192.168.2.1");
    Util::Trace::Capture capture(TraceInstance);
    printIpConfOfEthernet2FromCoDeSysTreeElement();
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "Ethernet 2 IP: 192.168.2.10");
    EXPECT_EQ(capture.lines()[0].severity, Util::Trace::Severity::info);
}

// The getter reports a failure by throwing, and the print function turns the same failure into one
// error line. Both are called for each case.
TEST_F(DebugZRVEthernet2, AMissingConfigurationDeviceOrParameterIsTracedWithTheReadsText)
{
    const struct {
        const char* what;
        int parameters;
        bool configured;
        const char* trace;
    } cases[] = {
        {"no configuration", 0, false, "Error!! ConnectorList not found"},
        {"no gateway", 2, true, "Error!! Parameter handle not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the configuration left by the previous case, so that the case without one really
        // starts empty.
        io.clearConfiguration();
        if (c.configured) {
            configure(c.parameters);
        }
        EXPECT_THROW(DebugZRVFunctionWrapper::getInstance().getIpAddressOfEthernet2FromCoDeSysTreeElement(),
                     Util::Exception);
        Util::Trace::Capture capture(TraceInstance);
        printIpConfOfEthernet2FromCoDeSysTreeElement();
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].text, c.trace);
        EXPECT_EQ(capture.lines()[0].severity, Util::Trace::Severity::error);
    }
    // No IO manager at all: the same text as without a configuration.
    HardMaster::pICmpIoMgr = nullptr;
    Util::Trace::Capture capture(TraceInstance);
    printIpConfOfEthernet2FromCoDeSysTreeElement();
    EXPECT_TRUE(capture.contains("Error!! ConnectorList not found"));
}

TEST(DebugZRVExternals, EveryStubTakesANullRecordWithoutTouchingAnything)
{
    Util::Trace::Capture capture(TraceInstance);
    for (const RtsExternalRow& row : Cds::Components::DebugZRV::externals()) {
        // The table is closed by an end row that stands for no external, so it is passed over and
        // not called.
        if (!Runtime::isExternalsEnd(row)) {
            SCOPED_TRACE(row.pszName);
            row.pfFunction(nullptr);
        }
    }
    // One line for each stub called. The number has to follow when an external is added to the
    // table or removed from it.
    EXPECT_EQ(capture.count("no parameter record"), 22u);
}

} // namespace ZV_TEST_FILE_NAMESPACE
