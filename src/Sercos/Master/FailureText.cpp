/*
 * Turns an exception into one phrase for the user by testing its type in a fixed order and
 * returning at the first match. Failures with a wording of their own come first, then the
 * exception's own text if readsAsWords() accepts it, then broader wordings by type, and last a
 * general internal failure. The order is part of the result: moving a test changes which phrase
 * wins. No state is kept between calls.
 */
#include "Sercos/Master/FailureText.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Util/Exceptions.hpp"

#include <cctype>
#include <string_view>

namespace Sercos::Master {

namespace {

// Gives null when the type does not match, so a test never throws. It matches derived types too,
// so a base type tested early hides the types derived from it.
template <typename Failure>
const Failure* as(const std::exception& failure)
{
    return dynamic_cast<const Failure*>(&failure);
}

// A text written for people: words and spaces, no name of the code (nothing in camel case,
// with an underscore or "::", no single identifier).
bool readsAsWords(const char* text)
{
    // A null text is treated as empty; having no space, it is refused just below.
    const std::string_view words(text != nullptr ? text : "");
    if (words.find(' ') == std::string_view::npos || words.find("::") != std::string_view::npos ||
        words.find('_') != std::string_view::npos) {
        return false;
    }
    // Compares neighbours, hence the start at 1. "Tx Ram size" passes because a space parts x and
    // R, while "getSlave failed" is refused at "tS". The casts matter because a negative char is
    // not a valid argument for these functions.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (std::islower(static_cast<unsigned char>(words[i - 1])) != 0 &&
            std::isupper(static_cast<unsigned char>(words[i])) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string describeFailure(const std::exception& failure)
{
    if (const auto* device = as<DeviceAPI::DeviceApiException>(failure)) {
        return DeviceAPI::DeviceApiResult::describe(device->getResultCode());
    }
    // Tested ahead of the plain time-out so that the address gets into the text whenever the
    // failure has one.
    if (const auto* timeout = as<ServiceChannelException_Timeout_WithTopoAddr>(failure)) {
        return "the slave at topological address " + std::to_string(timeout->getTopologicalAddress().getValue()) +
               " did not answer within the time-out";
    }
    if (as<ServiceChannelException_Timeout>(failure) != nullptr) {
        return "the slave did not answer within the time-out";
    }
    if (as<SercosPhysicalSlaveException_NoSlaveAtIndex>(failure) != nullptr) {
        return "no slave at that address (the bus may be rebuilding its list of slaves)";
    }
    if (as<ConnectionManagerException_ModificationIsNotAllowed>(failure) != nullptr) {
        // With the code the device externals answer it with.
        return "the bus's cyclic connections are fixed from CP2 on and take no new device until the bus is back "
               "below CP2 (result " +
               std::to_string(DeviceAPI::DeviceApiResult::ConfigurationChangeNotAllowed) + ")";
    }
    // Worded as a bad time-out value, not as a time-out that ran out; those are the two service
    // channel cases above.
    if (as<Util::TimeoutException>(failure) != nullptr) {
        return "time-out value invalid";
    }
    // Many a failure's text is written for people (the hardware manager's, "Tx Ram size was
    // exceeded"); many another names the operation that threw.
    if (readsAsWords(failure.what())) {
        return failure.what();
    }
    // From here on the failure's own text has been refused, so only its type can supply the
    // wording.
    if (as<OpenSafety::OpenSafetyException>(failure) != nullptr) {
        return "the safety configuration could not be made";
    }
    if (as<Util::DataTypeException_OutOfBounds_Min>(failure) != nullptr) {
        return "a value below its range";
    }
    if (as<Util::DataTypeException_OutOfBounds_Max>(failure) != nullptr) {
        return "a value above its range";
    }
    if (as<Util::EnumException>(failure) != nullptr) {
        return "a value that is none of those it may take";
    }
    // Null for an exception from outside Util::Exception, such as std::bad_alloc. An error number
    // of 0 counts as no number; 17 would give "an internal failure of the module (17)".
    const auto* coded = as<Util::Exception>(failure);
    return coded != nullptr && coded->getErrorNumber() != 0
               ? "an internal failure of the module (" + std::to_string(coded->getErrorNumber()) + ")"
               : "an internal failure of the module";
}

} // namespace Sercos::Master
