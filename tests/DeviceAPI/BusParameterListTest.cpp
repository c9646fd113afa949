/*
 * Exercises the device layer's fixed-size parameter list through its public calls alone: an entry
 * is created, gets one parameter id per bus type, is read back and is deleted. Refusals come back
 * through failureOf as a code and a text, so a test compares both at once. The codes separate the
 * causes: -68 for a full list, -69 for a bad handle, -70 for a bad bus type or registration, -71
 * for the lock. Lock failures are injected by mutex name into state outside the list, which is why
 * the fixture clears them after each test.
 */
#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::BusParameterList;
using DeviceAPI::DeviceApiException;
using DeviceAPI::DeviceBuses;
using Handle = DeviceAPI::BusParameterListHandleType;

// Injection finds its mutex by this text, so it has to match the name the list gives its lock;
// otherwise the armed failure would meet no call and the -71 expectations would fail.
constexpr const char* LockName = "Parameter list lock";

Handle handle(std::uint32_t value) { return static_cast<Handle>(value); }

// Runs the call and returns the code and text of the device-layer exception it throws.
std::pair<std::int32_t, std::string> failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DeviceApiException& e) {
        return {e.getResultCode(), e.what()};
    }
    // Code 0 with this text matches no expected pair, so a call that wrongly succeeds shows up as
    // a plain mismatch. Exceptions of other types are not caught above and fail the test by
    // themselves.
    return {0, "nothing thrown"};
}

class BusParameterListTest : public ::testing::Test {
protected:
    // An armed failure can outlive the test that set it, for example when fewer lock calls follow
    // than were armed. Clearing here keeps it from striking the next test.
    ~BusParameterListTest() override { Os::testing::clearMutexFailures(); }

    // Built anew for each test, so numbering starts at handle 0 and the tests may compare literal
    // handle numbers.
    BusParameterList list{Os::OsFacade::getOsInterface()};
};

TEST_F(BusParameterListTest, HandsOutHandlesInOrderAndTheLastFreedFirst)
{
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(0));
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(1));
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(2));
    for (std::uint32_t expected = 3; expected < 10; ++expected) {
        EXPECT_EQ(list.createEntryInBusParameterList(), handle(expected));
    }
    // Freed entries come back like a stack: after 5 and then 2 are deleted, creation gives 2, then
    // 5, and only then 10, the first number not handed out before.
    list.deleteEntryInBusParameterList(handle(5));
    list.deleteEntryInBusParameterList(handle(2));
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(2)) << "last freed, first reused";
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(5));
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(10));
}

TEST_F(BusParameterListTest, TheTwoHundredAndFirstEntryIsRefused)
{
    // Fills handles 0 to 199. ASSERT stops at the first wrong number, because the refusal below
    // means something only with a full list.
    for (std::uint32_t i = 0; i < BusParameterList::NumberOfEntries; ++i) {
        ASSERT_EQ(list.createEntryInBusParameterList(), handle(i));
    }
    EXPECT_EQ(failureOf([&] { list.createEntryInBusParameterList(); }),
              std::make_pair(-68, std::string("No free entry available")));
    // The lock was given back: the list goes on working.
    list.deleteEntryInBusParameterList(handle(199));
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(199));
    // The used list survives unlinking at its head, its middle and its tail.
    list.deleteEntryInBusParameterList(handle(199));
    list.deleteEntryInBusParameterList(handle(100));
    list.deleteEntryInBusParameterList(handle(0));
    // The deletions ran 199, 100, 0, so reuse runs backwards: 0, 100, 199. An entry lost while
    // unlinking would show here as a wrong number or as -68.
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(0));
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(100));
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(199));
}

TEST_F(BusParameterListTest, RegistersOneIdPerBusAndHandle)
{
    const Handle h = list.createEntryInBusParameterList();
    list.registerBusSpecificParameterId(h, DeviceBuses::Sercos, 0x8086u);
    EXPECT_EQ(list.getBusSpecificParameterId(h, DeviceBuses::Sercos), 0x8086u);
    // The handle itself is valid, so the empty place for the second bus gives -70 and not the -69
    // of a bad handle.
    EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(h, DeviceBuses::SecondBus); }),
              std::make_pair(-70, std::string("This busSpecificParameterId is not registered on this handle")));
    // An id cannot be overwritten in place; the value 7 is refused although the handle and bus
    // type are fine. To change an id, the entry has to be deleted and created again.
    EXPECT_EQ(failureOf([&] { list.registerBusSpecificParameterId(h, DeviceBuses::Sercos, 7u); }),
              std::make_pair(-70, std::string("This busSpecificParameterId is already registered on this handle")));
    EXPECT_EQ(list.getBusSpecificParameterId(h, DeviceBuses::Sercos), 0x8086u) << "a refused change changes nothing";
    list.registerBusSpecificParameterId(h, DeviceBuses::SecondBus, 7u);
    EXPECT_EQ(list.getBusSpecificParameterId(h, DeviceBuses::SecondBus), 7u);
}

TEST_F(BusParameterListTest, ARecreatedEntryHasNoRegistrationLeft)
{
    const Handle h = list.createEntryInBusParameterList();
    list.registerBusSpecificParameterId(h, DeviceBuses::Sercos, 11u);
    list.registerBusSpecificParameterId(h, DeviceBuses::SecondBus, 12u);
    list.deleteEntryInBusParameterList(h);
    EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(h, DeviceBuses::Sercos); }),
              std::make_pair(-69, std::string("Handle is invalid")));
    // Last freed, first reused brings back the same number, so the checks below look at the very
    // entry that held 11 and 12. With another handle they would prove nothing, hence ASSERT.
    ASSERT_EQ(list.createEntryInBusParameterList(), h);
    EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(h, DeviceBuses::Sercos); }).first, -70);
    EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(h, DeviceBuses::SecondBus); }).first, -70);
    list.registerBusSpecificParameterId(h, DeviceBuses::Sercos, 13u);
    EXPECT_EQ(list.getBusSpecificParameterId(h, DeviceBuses::Sercos), 13u);
}

TEST_F(BusParameterListTest, RefusesFreeAndOutOfRangeHandlesAndUnknownBusTypes)
{
    const Handle used = list.createEntryInBusParameterList();
    // In range but not handed out, whereas 200 used below is the first number past the end. Both
    // give the same -69 and text, so a caller cannot tell them apart.
    const Handle free = handle(150);
    const std::pair<std::int32_t, std::string> invalidHandle{-69, "Handle is invalid"};
    const std::pair<std::int32_t, std::string> busIdZero{-70, "The busId is zero"};
    const std::pair<std::int32_t, std::string> busIdUnknown{-70, "The busId is not supported"};
    const auto noBus = DeviceBuses::NoBus;
    const auto thirdBus = static_cast<DeviceBuses::Type>(3);

    EXPECT_EQ(failureOf([&] { list.deleteEntryInBusParameterList(free); }), invalidHandle);
    EXPECT_EQ(failureOf([&] { list.deleteEntryInBusParameterList(handle(200)); }), invalidHandle);
    EXPECT_EQ(failureOf([&] { list.registerBusSpecificParameterId(free, DeviceBuses::Sercos, 1); }), invalidHandle);
    EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(free, DeviceBuses::Sercos); }), invalidHandle);
    // The bus type is checked before the entry, whatever the entry.
    for (const Handle h : {used, free}) {
        EXPECT_EQ(failureOf([&] { list.registerBusSpecificParameterId(h, noBus, 1); }), busIdZero);
        EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(h, noBus); }), busIdZero);
        EXPECT_EQ(failureOf([&] { list.registerBusSpecificParameterId(h, thirdBus, 1); }), busIdUnknown);
        EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(h, thirdBus); }), busIdUnknown);
    }
    // The largest 32-bit value guards the upper end of the bus type check: it must be refused like
    // 3, not wrap into a valid place.
    EXPECT_EQ(failureOf([&] { list.registerBusSpecificParameterId(
                  used, static_cast<DeviceBuses::Type>(0xFFFFFFFFu), 1); }),
              busIdUnknown);
    // Deleting twice fails the second time.
    list.deleteEntryInBusParameterList(used);
    EXPECT_EQ(failureOf([&] { list.deleteEntryInBusParameterList(used); }), invalidHandle);
}

TEST_F(BusParameterListTest, RangeChecksComeBeforeTheLock)
{
    const Handle h = list.createEntryInBusParameterList();
    // Armed only after the entry exists, since creating one takes the lock. From here a check made
    // under the lock would report -71, so the -69 and -70 below prove that it ran before.
    Os::testing::injectMutexFailure(LockName, Os::testing::MutexOperation::lock, 100);
    EXPECT_EQ(failureOf([&] { list.deleteEntryInBusParameterList(handle(200)); }).first, -69);
    EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(handle(200), DeviceBuses::Sercos); }).first, -69);
    EXPECT_EQ(failureOf([&] { list.registerBusSpecificParameterId(handle(200), DeviceBuses::Sercos, 1); }).first, -69);
    EXPECT_EQ(failureOf([&] { list.registerBusSpecificParameterId(h, DeviceBuses::NoBus, 1); }).first, -70);
    // A handle in range does reach the lock.
    EXPECT_EQ(failureOf([&] { list.getBusSpecificParameterId(h, DeviceBuses::Sercos); }),
              std::make_pair(-71, std::string("takeLock")));
}

TEST_F(BusParameterListTest, LockFailuresAreReportedWithTheOperation)
{
    Os::testing::injectMutexFailure(LockName, Os::testing::MutexOperation::lock);
    EXPECT_EQ(failureOf([&] { list.createEntryInBusParameterList(); }), std::make_pair(-71, std::string("takeLock")));
    // Handle 0 is still the next one, so the failed call used up no entry. The injected failure is
    // spent as well, since this call takes the lock normally.
    EXPECT_EQ(list.createEntryInBusParameterList(), handle(0)) << "a failed take changed nothing";
    Os::testing::injectMutexFailure(LockName, Os::testing::MutexOperation::unlock);
    // Here the failure comes after the work: the call throws -71, yet the id 4 is stored, as the
    // next line reads. A caller must not take "giveLock" to mean that nothing happened.
    EXPECT_EQ(failureOf([&] { list.registerBusSpecificParameterId(handle(0), DeviceBuses::Sercos, 4); }),
              std::make_pair(-71, std::string("giveLock")));
    EXPECT_EQ(list.getBusSpecificParameterId(handle(0), DeviceBuses::Sercos), 4u);
}

} // namespace
