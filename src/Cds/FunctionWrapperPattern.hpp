#pragma once

// How every function wrapper turns one PLC call into one kernel or device call, and every
// failure into a result code in the PLC's record. A wrapper method is three things, each
// given as data or as a short piece of code:
//   - its Method: the name its trace lines start with, the record's result field, and what
//     it writes into its outputs when it fails (nothing, or a defined value);
//   - its body: reads the record, calls the kernel, writes the outputs and returns the
//     result of success (normally 0);
//   - its catch table: the exception classes it catches, most specific first, each with
//     the result it writes and the trace line it leaves.
// run() is the one mechanism that executes them: it checks the record pointer (a null
// record is traced and nothing is written), holds the family's scope (the kernel's PLC
// lock, for the motion kernel wrappers) across the whole body, dispatches a failure through
// the table in order, and lets nothing escape. Each wrapper family gives its own
// ResultRule: the code of a failure that no entry names, and where its trace goes.
//
// A failure never reaches the PLC as 0: an exception that carries 0 as its code is written
// as the family's generic failure code.
//
//   constexpr auto AxisCatches = Pattern::catchTable(
//       Pattern::on<RefValueChain::AxisException>(Pattern::carried()),
//       Pattern::on<Util::Exception>(Pattern::fixed(1), Pattern::traceShown()),
//       Pattern::onAnything(Pattern::fixed(1), Pattern::traceUnexpected()));
//
//   void W::axisdeletebyhandle(tagfc_axisdeletebyhandle_struct* p)
//   {
//       static constexpr Pattern::Method<tagfc_axisdeletebyhandle_struct> method{
//           "axisdeletebyhandle", &tagfc_axisdeletebyhandle_struct::result};
//       Pattern::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](auto& r) {
//           kernel_.deleteAxis(kernel_.getAxisByHandle(Util::Handle<AxisIf>(r.axisHandle)));
//           return 0;
//       });
//   }

#include "Support/Exception.hpp"
#include "Support/OutStreamable.hpp"
#include "Util/Trace.hpp"

#include <cstdint>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Cds::Pattern {

// ---------------------------------------------------------------------------------------
// What a wrapper family decides once

struct ResultRule {
    // Written for a failure that no entry of the table names, for a code of 0 carried by an
    // exception, and when a handler itself fails.
    std::int32_t generic;
    int traceInstance;
    Util::Trace::Severity severity;
};

// The scope of a family that needs no lock around its calls.
struct NoScope {
    template <typename Target>
    explicit NoScope(Target& /*target*/) noexcept
    {
    }
};

// ---------------------------------------------------------------------------------------
// What a method decides

// Result fields of the records are 32-bit or 16-bit integers, signed or not.
template <typename Record, typename Field = std::int32_t>
struct Method {
    // The start of the method's trace lines.
    const char* name;
    // Null for a method whose record has no result: a failure then only writes the defined
    // outputs and traces, and success writes nothing beyond what the body wrote.
    Field Record::*result;
    // The defined outputs of a failed call (0.0, FALSE, a state); null: the outputs keep
    // what the PLC left in them.
    void (*writeOnFailure)(Record&) noexcept = nullptr;
};

// ---------------------------------------------------------------------------------------
// The entries of a catch table

struct Outcome {
    enum Kind : std::uint8_t { Fixed, Carried } kind;
    std::int32_t value;
};

// The given code.
constexpr Outcome fixed(std::int32_t code) noexcept { return {Outcome::Fixed, code}; }
// The code that the exception carries: its result code where its class has one, else its
// error number.
constexpr Outcome carried() noexcept { return {Outcome::Carried, 0}; }

struct Trace {
    enum Kind : std::uint8_t {
        None,
        // "<name>: " and the exception as it shows itself (its message when it cannot).
        Shown,
        // "<name> unexpected exception".
        Unexpected,
        // "<name>" alone.
        Name,
        // The text alone.
        Text,
        // "<name>: ", the exception's error number, " / " and its message.
        NumberAndMessage,
        // The text directly followed by the exception's message.
        TextAndMessage,
        // The text directly followed by the exception as it shows itself.
        TextAndShown,
        // The text, the exception's code, then its message in parentheses ("(null)" when
        // it has none).
        TextCodeAndMessage,
        // As TextCodeAndMessage, the code printed as an unsigned 32-bit number.
        TextUnsignedCodeAndMessage,
        // The text, the exception's message ("(null)" when it has none), then ")".
        TextMessageAndClose
    } kind;
    const char* text;
};

constexpr Trace noTrace() noexcept { return {Trace::None, nullptr}; }
constexpr Trace traceShown() noexcept { return {Trace::Shown, nullptr}; }
constexpr Trace traceUnexpected() noexcept { return {Trace::Unexpected, nullptr}; }
constexpr Trace traceName() noexcept { return {Trace::Name, nullptr}; }
constexpr Trace traceText(const char* text) noexcept { return {Trace::Text, text}; }
constexpr Trace traceNumberAndMessage() noexcept { return {Trace::NumberAndMessage, nullptr}; }
constexpr Trace traceTextAndMessage(const char* text) noexcept { return {Trace::TextAndMessage, text}; }
constexpr Trace traceTextAndShown(const char* text) noexcept { return {Trace::TextAndShown, text}; }
constexpr Trace traceTextCodeAndMessage(const char* text) noexcept { return {Trace::TextCodeAndMessage, text}; }
constexpr Trace traceTextUnsignedCodeAndMessage(const char* text) noexcept
{
    return {Trace::TextUnsignedCodeAndMessage, text};
}
constexpr Trace traceTextMessageAndClose(const char* text) noexcept { return {Trace::TextMessageAndClose, text}; }

// Catches E and every class derived from it.
template <typename E>
struct Catch {
    using Exception = E;
    Outcome outcome;
    Trace trace;
};

// Catches whatever is left; the last entry of a table.
struct CatchAnything {
    Outcome outcome;
    Trace trace;
};

template <typename E>
constexpr Catch<E> on(Outcome outcome, Trace trace = noTrace()) noexcept
{
    return {outcome, trace};
}

constexpr CatchAnything onAnything(Outcome outcome, Trace trace = noTrace()) noexcept { return {outcome, trace}; }

template <typename... Entries>
constexpr std::tuple<Entries...> catchTable(Entries... entries) noexcept
{
    return std::tuple<Entries...>(entries...);
}

// ---------------------------------------------------------------------------------------
// Checks of the inputs before any kernel call. Both throw a plain Util::Exception, which
// the method's table turns into its code (1 for the motion kernel).

// The PLC variable behind an output pointer.
template <typename T>
T& outputBehind(T* pointer)
{
    if (pointer == nullptr) {
        throw Util::Exception("output pointer is null");
    }
    return *pointer;
}

// ---------------------------------------------------------------------------------------
// The mechanism

namespace detail {

template <typename E>
std::int64_t carriedCode(const E& exception) noexcept
{
    if constexpr (requires { exception.getResultCode(); }) {
        return static_cast<std::int64_t>(exception.getResultCode());
    } else if constexpr (requires { exception.getErrorNumber(); }) {
        return static_cast<std::int64_t>(exception.getErrorNumber());
    } else {
        return 0;
    }
}

template <typename E>
void printMessage(std::ostream& os, const E& exception)
{
    if constexpr (std::is_base_of_v<AdaptionLayer::OutStreamable, E>) {
        os << static_cast<const AdaptionLayer::OutStreamable&>(exception);
    } else if constexpr (requires { exception.what(); }) {
        const char* const text = exception.what();
        os << (text != nullptr ? text : "(null)");
    }
}

template <typename E>
void printWhat(std::ostream& os, const E& exception)
{
    if constexpr (requires { exception.what(); }) {
        const char* const text = exception.what();
        os << (text != nullptr ? text : "(null)");
    }
}

// The exception is null for CatchAnything.
template <typename E>
void trace(const ResultRule& rule, const char* name, const Trace& how, const E* exception)
{
    if (how.kind == Trace::None || !Util::Trace::isEnabled(rule.traceInstance, rule.severity)) {
        return;
    }
    Util::Trace::Record line(rule.traceInstance, rule.severity);
    std::ostream& os = line.stream();
    switch (how.kind) {
    case Trace::None:
        break;
    case Trace::Shown:
        os << name << ": ";
        if (exception != nullptr) {
            printMessage(os, *exception);
        }
        break;
    case Trace::Unexpected:
        os << name << " unexpected exception";
        break;
    case Trace::Name:
        os << name;
        break;
    case Trace::Text:
        os << how.text;
        break;
    case Trace::NumberAndMessage:
        os << name << ": ";
        if (exception != nullptr) {
            os << carriedCode(*exception) << " / ";
            printWhat(os, *exception);
        }
        break;
    case Trace::TextAndMessage:
        os << how.text;
        if (exception != nullptr) {
            printWhat(os, *exception);
        }
        break;
    case Trace::TextAndShown:
        os << how.text;
        if (exception != nullptr) {
            printMessage(os, *exception);
        }
        break;
    case Trace::TextCodeAndMessage:
    case Trace::TextUnsignedCodeAndMessage:
        os << how.text;
        if (exception != nullptr) {
            const std::int64_t code = carriedCode(*exception);
            if (how.kind == Trace::TextUnsignedCodeAndMessage) {
                os << static_cast<std::uint32_t>(code);
            } else {
                os << code;
            }
            os << "(";
            printWhat(os, *exception);
            os << ")";
        }
        break;
    case Trace::TextMessageAndClose:
        os << how.text;
        if (exception != nullptr) {
            printWhat(os, *exception);
        }
        os << ")";
        break;
    }
}

template <typename Record, typename Field>
struct Failure {
    const ResultRule& rule;
    const Method<Record, Field>& method;
    Record& record;

    template <typename E>
    void write(const Outcome& outcome, const Trace& how, const E* exception) const
    {
        std::int64_t code = outcome.value;
        if (outcome.kind == Outcome::Carried) {
            code = exception != nullptr ? carriedCode(*exception) : 0;
        }
        if (code == 0) {
            code = rule.generic;
        }
        if (method.writeOnFailure != nullptr) {
            method.writeOnFailure(record);
        }
        if (method.result != nullptr) {
            record.*(method.result) = static_cast<Field>(code);
        }
        trace(rule, method.name, how, exception);
    }
};

// Inside a handler of run(): the exception being handled goes to the first entry that
// catches it.
template <typename F>
void dispatch(const F& failure)
{
    // No entry caught it: the family's generic failure, traced as unexpected.
    failure.template write<std::exception>(fixed(0), traceUnexpected(), nullptr);
}

template <typename F, typename First, typename... Rest>
void dispatch(const F& failure, const First& first, const Rest&... rest)
{
    if constexpr (std::is_same_v<First, CatchAnything>) {
        failure.template write<std::exception>(first.outcome, first.trace, nullptr);
    } else {
        try {
            throw;
        } catch (const typename First::Exception& e) {
            failure.write(first.outcome, first.trace, &e);
            return;
        } catch (...) {
        }
        dispatch(failure, rest...);
    }
}

} // namespace detail

// Runs one wrapper method. Scope is built from scopeTarget inside the guarded part and
// held until the body has written its outputs; a scope that cannot be taken fails like the
// body. The body takes the record by reference and returns the result of success.
template <typename Scope, typename Target, typename Record, typename Field, typename... Entries, typename Body>
    requires(!std::is_pointer_v<Target>)
void run(const ResultRule& rule, Target& scopeTarget, const Method<Record, Field>& method, Record* record,
         const std::tuple<Entries...>& catches, Body&& body) noexcept
{
    if (record == nullptr) {
        try {
            ZV_TRACE(rule.traceInstance, rule.severity) << method.name << ": no parameter record";
        } catch (...) {
        }
        return;
    }
    try {
        std::int64_t result = 0;
        {
            const Scope scope(scopeTarget);
            result = static_cast<std::int64_t>(body(*record));
        }
        if (method.result != nullptr) {
            record->*(method.result) = static_cast<Field>(result);
        }
    } catch (...) {
        const detail::Failure<Record, Field> failure{rule, method, *record};
        try {
            std::apply([&failure](const auto&... entries) { detail::dispatch(failure, entries...); }, catches);
        } catch (...) {
            // Only the trace can fail here; the result must still say that the call failed.
            if (method.result != nullptr) {
                record->*(method.result) = static_cast<Field>(rule.generic);
            }
        }
    }
}

// As above, on a target that may not be there: a wrapper whose module is not loaded (before
// the runtime loads it, after it unloads it) has none. The call then reaches nothing and
// fails as the family's generic failure, with the method's defined outputs.
template <typename Scope, typename Target, typename Record, typename Field, typename... Entries, typename Body>
void run(const ResultRule& rule, Target* scopeTarget, const Method<Record, Field>& method, Record* record,
         const std::tuple<Entries...>& catches, Body&& body) noexcept
{
    if (scopeTarget == nullptr) {
        if (record != nullptr) {
            const detail::Failure<Record, Field> failure{rule, method, *record};
            try {
                failure.template write<std::exception>(fixed(rule.generic), noTrace(), nullptr);
            } catch (...) {
            }
        }
        return;
    }
    run<Scope>(rule, *scopeTarget, method, record, catches, std::forward<Body>(body));
}

} // namespace Cds::Pattern
