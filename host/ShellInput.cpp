/*
 * Takes shell text apart without keeping anything between calls. A line comes in through readLine,
 * split breaks it into a command name and argument words, and the parse functions turn single
 * words into numbers or a type letter within the limits their caller passes. Results come back
 * through reference parameters: a refused word leaves the value as it was and puts a readable
 * sentence in the reason, which is left alone on success.
 */
#include "ShellInput.hpp"

#include <charconv>
#include <limits>

namespace Host::ShellInput {

namespace {

// Brackets, commas and quotes count like blanks, so "f(1, 'S')" and "f 1 S" give the same words. A
// quoted text with a blank in it therefore becomes two words.
bool isSeparator(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '(' || ch == ')' || ch == ',' || ch == '\'' || ch == '"';
}

// The magnitude of a decimal or 0x-hexadecimal word without its sign.
bool parseMagnitude(std::string_view word, std::uint64_t& magnitude, bool& tooLarge)
{
    int base = 10;
    // A bare "0x" is too short for the hexadecimal branch; it is read as decimal and refused at
    // the x.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    tooLarge = false;
    if (word.empty()) {
        return false;
    }
    const auto result = std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
    // from_chars leaves magnitude unchanged on overflow and stops after the digits, so the whole
    // word still has to be checked for other characters.
    if (result.ec == std::errc::result_out_of_range) {
        // Only digits, but more than 64 bits of them: a number, too large.
        for (const char ch : word) {
            const bool digit = base == 10 ? (ch >= '0' && ch <= '9')
                                          : ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'));
            if (!digit) {
                return false;
            }
        }
        tooLarge = true;
        return true;
    }
    // The end check refuses a number with a tail, such as "12abc", which from_chars alone would
    // accept as 12.
    return result.ec == std::errc() && result.ptr == word.data() + word.size();
}

std::string quoted(std::string_view word)
{
    // A word is shown cut short: a refused argument need not fill the screen.
    constexpr std::size_t Shown = 40;
    return "'" + std::string(word.substr(0, Shown)) + (word.size() > Shown ? "...'" : "'");
}

} // namespace

std::optional<CommandLine> split(std::string_view line)
{
    CommandLine command;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        // A # opens a comment only ahead of the name; further on it is an ordinary character of an
        // argument.
        if (line[i] == '#' && command.name.empty()) {
            return std::nullopt;
        }
        const std::size_t start = i;
        while (i < line.size() && !isSeparator(line[i])) {
            ++i;
        }
        std::string word(line.substr(start, i - start));
        if (command.name.empty()) {
            command.name = std::move(word);
        } else {
            command.arguments.push_back(std::move(word));
        }
    }
    if (command.name.empty()) {
        return std::nullopt;
    }
    return command;
}

bool parseUnsigned(std::string_view word, std::uint64_t minimum, std::uint64_t maximum, std::uint64_t& value,
                   std::string& reason)
{
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    if (!word.empty() && word[0] == '-') {
        std::uint64_t ignored = 0;
        reason = parseMagnitude(word.substr(1), ignored, tooLarge)
                     ? quoted(word) + " is below " + std::to_string(minimum)
                     : quoted(word) + " is no number";
        return false;
    }
    if (!parseMagnitude(word, magnitude, tooLarge)) {
        reason = quoted(word) + " is no number";
        return false;
    }
    // A number too large for 64 bits leaves magnitude at 0. Without the tooLarge test it would be
    // reported as below the minimum instead of above the maximum.
    if (!tooLarge && magnitude < minimum) {
        reason = quoted(word) + " is below " + std::to_string(minimum);
        return false;
    }
    if (tooLarge || magnitude > maximum) {
        reason = quoted(word) + " is above " + std::to_string(maximum);
        return false;
    }
    value = magnitude;
    return true;
}

bool parseSigned(std::string_view word, std::int64_t minimum, std::int64_t maximum, std::int64_t& value,
                 std::string& reason)
{
    const bool negative = !word.empty() && word[0] == '-';
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    if (!parseMagnitude(negative ? word.substr(1) : word, magnitude, tooLarge)) {
        reason = quoted(word) + " is no number";
        return false;
    }
    constexpr std::uint64_t Limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The test against Limit comes before the cast, so only a magnitude that fits 63 bits is
    // converted and negated.
    if (negative && (tooLarge || magnitude > Limit || -static_cast<std::int64_t>(magnitude) < minimum)) {
        reason = quoted(word) + " is below " + std::to_string(minimum);
        return false;
    }
    if (!negative && (tooLarge || magnitude > Limit || static_cast<std::int64_t>(magnitude) > maximum)) {
        reason = quoted(word) + " is above " + std::to_string(maximum);
        return false;
    }
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool parseIdnLetter(std::string_view word, char& letter, std::string& reason)
{
    if (word != "S" && word != "P") {
        reason = quoted(word) + " is no IDN type (S or P)";
        return false;
    }
    letter = word[0];
    return true;
}

bool readLine(std::istream& in, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    // Tells an empty line, which still returns true, from the end of the input. A last line
    // without a newline is returned too.
    bool any = false;
    for (int ch = in.get(); ch != std::char_traits<char>::eof(); ch = in.get()) {
        any = true;
        if (ch == '\n') {
            break;
        }
        if (line.size() < MaxLineLength) {
            line.push_back(static_cast<char>(ch));
        } else {
            // Reading goes on to the newline, so the rest of an overlong line is not taken for the
            // next command.
            tooLong = true;
        }
    }
    if (tooLong) {
        line.clear();
    }
    return any;
}

} // namespace Host::ShellInput
