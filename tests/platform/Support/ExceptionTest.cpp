/*
 * Checks what a thrower and a catcher see of the exception: the message and number it was built
 * with, the text it prints, and what becomes of a null or a long message. Each test builds its own
 * object, so they share nothing and can run in any order.
 */
#include "Support/Exception.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

TEST(Exception, CarriesMessageAndErrorNumber)
{
    const Util::Exception plain("Interface not implemented");
    EXPECT_STREQ(plain.what(), "Interface not implemented");
    EXPECT_EQ(plain.getErrorNumber(), 0);

    const Util::Exception numbered("In current phase up start of CP2 not recorded yet", 86);
    EXPECT_EQ(numbered.getErrorNumber(), 86);
    std::ostringstream shown;
    shown << numbered;
    // Streaming may put more around the message, so the message is searched for, while printWhat
    // must give the message alone.
    EXPECT_NE(shown.str().find("In current phase up start of CP2 not recorded yet"), std::string::npos);
    std::ostringstream printed;
    numbered.printWhat(printed);
    EXPECT_EQ(printed.str(), "In current phase up start of CP2 not recorded yet");
}

TEST(Exception, NullMessagePrintsNull)
{
    const Util::Exception empty(nullptr, -1);
    EXPECT_FALSE(empty.hasMessage());
    EXPECT_STREQ(empty.what(), "(null)");
    std::ostringstream printed;
    empty.printWhat(printed);
    EXPECT_EQ(printed.str(), "(null)");
}

TEST(Exception, OwnsACopyOfItsMessage)
{
    std::string text(400, 'x');
    text.replace(0, 5, "start");
    const Util::Exception copied(text.c_str());
    // Overwriting the source would show through if the exception had kept a pointer; the 400
    // characters must also come back cut to MaxMessageLength.
    text.assign("gone");
    EXPECT_EQ(std::string(copied.what()).substr(0, 5), "start");
    EXPECT_EQ(std::string(copied.what()).size(), Util::Exception::MaxMessageLength);
}

TEST(Exception, IsCaughtAsStdException)
{
    try {
        throw Util::Exception("Timout value invalid");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Timout value invalid");
    }
}

} // namespace
