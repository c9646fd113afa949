// The one mechanism behind every wrapper method: the record check, the scope around the
// call, the catch table in its order, the result rules of two wrapper families.

#include "Cds/FunctionWrapperPattern.hpp"
#include "common/TestFileScope.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

namespace P = Cds::Pattern;

// The two rules and each capture have to name the same instance, otherwise the trace expectations
// would look at an instance the wrapper does not write to.
constexpr int TraceInstance = 6;
// The leading number is the generic result, read below as rule.generic: 1 for this family, -8000
// for the device family.
constexpr P::ResultRule KernelRule{1, TraceInstance, Util::Trace::Severity::error};
constexpr P::ResultRule DeviceRule{-8000, TraceInstance, Util::Trace::Severity::error};

struct Record {
    std::uint32_t handle;
    std::int32_t result;
    double value;
};

// Differs from every result the tests expect, so a record still holding 555 shows that no result
// was written.
constexpr std::int32_t Untouched = 555;
// Differs from the 0.0 of the reset function and the 3.25 of a successful body, which keeps "left
// alone", "reset" and "filled" apart.
constexpr double UntouchedValue = 9.5;

// A scope that tells whether it is held; one that cannot be taken throws.
struct Lock {
    int held = 0;
    // Only ever rises, while held falls back to 0 on release; a scope that was taken and released
    // again still shows here.
    int taken = 0;
    bool refuse = false;
};
class Held {
public:
    explicit Held(Lock& lock) : lock_(lock)
    {
        // Throws before counting. The destructor does not run for an object whose constructor
        // threw, so held stays balanced.
        if (lock.refuse) {
            throw RefValueChain::RefPosGeneratorException("Error lock Mutex: userTaskInteractionMutex");
        }
        ++lock_.held;
        ++lock_.taken;
    }
    ~Held() { --lock_.held; }
    // A copy would run the destructor a second time and push held below 0.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Lock& lock_;
};

constexpr P::Method<Record> Plain{"plain", &Record::result};
// The third member runs on failure and gives the outputs a defined value; Plain has none, so its
// value field keeps what the caller put there.
constexpr P::Method<Record> WithDefinedValue{"defined", &Record::result, [](Record& r) noexcept { r.value = 0.0; }};

// The first matching entry wins, so order matters: with the catch-all ahead of std::bad_alloc,
// memory exhaustion would give 1 instead of 21. Entries without a trace argument stay silent.
constexpr auto KernelCatches = P::catchTable(P::on<RefValueChain::AxisException>(P::carried()),
                                             P::on<std::bad_alloc>(P::fixed(21)),
                                             P::on<Util::Exception>(P::fixed(1), P::traceShown()),
                                             P::onAnything(P::fixed(1), P::traceUnexpected()));

template <typename E>
void throwIt(E exception)
{
    throw exception;
}

struct FailureCase {
    const char* name;
    std::function<void()> fails;
    std::int32_t result;
    // Empty: no trace line.
    std::string trace;
};

TEST(FunctionWrapperPattern, EachFailureTakesTheFirstEntryThatCatchesItsClass)
{
    // Carried and fixed codes are told apart here: the axis exception brings its own 28, while the
    // exception built with 44 still ends as 1 because its entry is fixed.
    const std::vector<FailureCase> cases = {
        {"an axis family carries its own code",
         [] { throwIt(RefValueChain::AxisException_InvalidAxisHandle("Handle cannot be found", 0)); }, 28, ""},
        {"memory exhaustion", [] { throw std::bad_alloc(); }, 21, ""},
        {"another module failure", [] { throwIt(RefValueChain::RefPosGeneratorException("refused", Cds::MotionInterfaceResults::Type{44})); }, 1,
         "plain: Exception: refused"},
        {"a standard exception", [] { throw std::runtime_error("odd"); }, 1, "plain unexpected exception"},
        {"something that is no exception", [] { throw 42; }, 1, "plain unexpected exception"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so lines from an earlier failure cannot count towards this
        // one.
        Util::Trace::Capture capture(TraceInstance);
        Lock lock;
        Record record{7, Untouched, UntouchedValue};
        P::run<Held>(KernelRule, lock, Plain, &record, KernelCatches, [&](Record&) {
            // Every case throws here. The return below gives the lambda its int type, and a case
            // that failed to throw would show up as result 0.
            c.fails();
            return 0;
        });
        EXPECT_EQ(c.result, record.result);
        EXPECT_EQ(UntouchedValue, record.value);
        EXPECT_EQ(0, lock.held);
        if (c.trace.empty()) {
            EXPECT_TRUE(capture.lines().empty());
        } else {
            // Asserted rather than expected, because the next lines index the first element.
            ASSERT_EQ(1u, capture.lines().size());
            EXPECT_EQ(Util::Trace::Severity::error, capture.lines()[0].severity);
            EXPECT_NE(std::string::npos, capture.lines()[0].text.find(c.trace)) << capture.lines()[0].text;
        }
    }
}

TEST(FunctionWrapperPattern, SuccessWritesTheBodysResultWithTheScopeHeldAcrossTheBody)
{
    Lock lock;
    Record record{7, Untouched, UntouchedValue};
    int heldInside = 0;
    P::run<Held>(KernelRule, lock, WithDefinedValue, &record, KernelCatches, [&](Record& r) {
        // Must be read inside the body, since the scope is already released when run returns.
        heldInside = lock.held;
        r.value = 3.25;
        // A nonzero result that is returned, not thrown, is written unchanged and does not trigger
        // the reset, so 3.25 survives.
        return 22;
    });
    EXPECT_EQ(1, heldInside);
    EXPECT_EQ(0, lock.held);
    EXPECT_EQ(22, record.result);
    EXPECT_EQ(3.25, record.value);
}

TEST(FunctionWrapperPattern, ANullRecordIsTracedAndNothingIsCalled)
{
    Util::Trace::Capture capture(TraceInstance);
    Lock lock;
    bool called = false;
    // Without a record there is nowhere to write a result, which leaves the trace line as the only
    // sign of the failure.
    P::run<Held>(KernelRule, lock, Plain, static_cast<Record*>(nullptr), KernelCatches, [&](Record&) {
        called = true;
        return 0;
    });
    EXPECT_FALSE(called);
    // Checks taken, not held, to prove that the record check comes before the scope.
    EXPECT_EQ(0, lock.taken);
    EXPECT_TRUE(capture.contains("plain: no parameter record"));
}

TEST(FunctionWrapperPattern, AScopeThatCannotBeTakenFailsThroughTheTableWithoutCallingTheBody)
{
    Lock lock;
    lock.refuse = true;
    Record record{7, Untouched, UntouchedValue};
    bool called = false;
    // The Held constructor throws inside the guarded region: its exception matches the
    // Util::Exception entry, giving 1, and the reset function turns 9.5 into 0.0.
    P::run<Held>(KernelRule, lock, WithDefinedValue, &record, KernelCatches, [&](Record&) {
        called = true;
        return 0;
    });
    EXPECT_FALSE(called);
    EXPECT_EQ(1, record.result);
    EXPECT_EQ(0.0, record.value);
}

TEST(FunctionWrapperPattern, AFailureIsNeverWrittenAsSuccess)
{
    // An exception whose carried code is 0, through a carried entry and a fixed 0.
    const auto catches = P::catchTable(P::on<Util::Exception>(P::carried()), P::onAnything(P::fixed(0)));
    // Both entries yield 0, which run replaces with the generic result of the rule: 1 in the first
    // pass, -8000 in the second.
    for (const P::ResultRule& rule : {KernelRule, DeviceRule}) {
        SCOPED_TRACE(rule.generic);
        Record record{7, Untouched, UntouchedValue};
        // NoScope needs no lock, so the record merely fills that argument. The explicit int is
        // required because a lambda that only throws would deduce void.
        P::run<P::NoScope>(rule, record, Plain, &record, catches, [](Record&) -> int {
            throw Util::Exception("carries 0");
        });
        EXPECT_EQ(rule.generic, record.result);
        // Restored because the first run already left the generic result, and the second check
        // would otherwise pass without any write.
        record.result = Untouched;
        P::run<P::NoScope>(rule, record, Plain, &record, catches, [](Record&) -> int { throw 1; });
        EXPECT_EQ(rule.generic, record.result);
    }
}

TEST(FunctionWrapperPattern, ATableWithoutACatchAllStillLetsNothingOut)
{
    const auto catches = P::catchTable(P::on<std::exception>(P::fixed(1), P::traceTextAndMessage("job ")));
    Util::Trace::Capture capture(TraceInstance);
    Record record{7, Untouched, UntouchedValue};
    // A double is no std::exception, so no entry matches and run falls back to the generic result
    // and its own trace line.
    P::run<P::NoScope>(KernelRule, record, Plain, &record, catches, [](Record&) -> int { throw 3.0; });
    EXPECT_EQ(1, record.result);
    EXPECT_TRUE(capture.contains("plain unexpected exception"));

    // std::out_of_range derives from std::exception, so this time the entry matches and its prefix
    // "job " is joined to the message.
    P::run<P::NoScope>(KernelRule, record, Plain, &record, catches, [](Record&) -> int {
        throw std::out_of_range("too far");
    });
    EXPECT_TRUE(capture.contains("job too far"));
}

TEST(FunctionWrapperPattern, ADeviceFamilyMapsClassesThenTheDeviceCodeThenItsGenericCode)
{
    // The handle class stands first to get its fixed -12; other device exceptions carry their own
    // code, such as -2, and everything else, memory exhaustion included, becomes -8000.
    const auto catches =
        P::catchTable(P::on<DeviceAPI::DeviceApiException_InvalidDeviceHandle>(P::fixed(-12)),
                      P::on<DeviceAPI::DeviceApiException>(P::carried(), P::traceNumberAndMessage()),
                      P::onAnything(P::fixed(-8000)));
    struct Case {
        std::function<void()> fails;
        std::int32_t result;
    };
    const std::vector<Case> cases = {
        {[] { throwIt(DeviceAPI::DeviceApiException_InvalidDeviceHandle("unknown")); }, -12},
        {[] { throwIt(DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("no slave")); }, -2},
        {[] { throwIt(Util::EnumException_BadIntToEnumConversion("WorkingMode type could not be converted")); },
         -8000},
        {[] { throw std::bad_alloc(); }, -8000},
    };
    for (const Case& c : cases) {
        Record record{7, Untouched, UntouchedValue};
        P::run<P::NoScope>(DeviceRule, record, Plain, &record, catches, [&](Record&) {
            c.fails();
            return 0;
        });
        EXPECT_EQ(c.result, record.result);
    }
}

TEST(FunctionWrapperPattern, AnOutputPointerIsCheckedBeforeItIsUsed)
{
    std::uint32_t variable = 5;
    // Comparing addresses proves that the reference leads to the caller's variable and not to a
    // copy.
    EXPECT_EQ(&variable, &P::outputBehind(&variable));
    // The null case throws instead of returning, so a wrapper body that calls this ends in its
    // catch table like any other failure.
    EXPECT_THROW(P::outputBehind(static_cast<std::uint32_t*>(nullptr)), Util::Exception);
}

} // namespace ZV_TEST_FILE_NAMESPACE
