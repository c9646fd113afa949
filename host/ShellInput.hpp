#pragma once

// What a line of shell input means, read strictly: a word that is no number, or a number
// outside its argument's range, is refused with the reason instead of being read as some
// other value (a C library conversion would read "abc" as 0 and wrap a large number).

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Host::ShellInput {

// The longest line the shell takes; a longer one is refused without being echoed.
inline constexpr std::size_t MaxLineLength = 4096;

// "name a b c" or "name(a, b, 'c')": the command's name and its argument words.
struct CommandLine {
    std::string name;
    std::vector<std::string> arguments;
};
// Nothing for a blank line or a comment ("# ...").
std::optional<CommandLine> split(std::string_view line);

// Decimal, or hexadecimal with 0x; refused with the reason ("is no number", "is below 1",
// "is above 256") in `reason`.
bool parseUnsigned(std::string_view word, std::uint64_t minimum, std::uint64_t maximum, std::uint64_t& value,
                   std::string& reason);
bool parseSigned(std::string_view word, std::int64_t minimum, std::int64_t maximum, std::int64_t& value,
                 std::string& reason);
// The IDN's type letter: "S" or "P".
bool parseIdnLetter(std::string_view word, char& letter, std::string& reason);

// Reads one line of at most MaxLineLength characters. A longer line is read to its end and
// dropped: `tooLong` is set and `line` left empty. False at the end of the input.
bool readLine(std::istream& in, std::string& line, bool& tooLong);

} // namespace Host::ShellInput
