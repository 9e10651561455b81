#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vigilog::testing {

// A command line of one of the two programs as a document shows it.
struct ShownCommand {
    int line = 0;                          // where it stands in the document, counting from 1
    std::string text;                      // the line as shown
    std::vector<std::string> env;          // NAME=value words written before the program
    std::vector<std::string> argv;         // argv[0] is "vigilog" or "vigilog-scan"
    std::vector<std::string> shownOutput;  // the lines shown under a "$ " command, if any
    std::string skipped;                   // why it cannot be run, when it cannot
};

// Test names show where the command stands, not its bytes.
inline void PrintTo(const ShownCommand& c, std::ostream* os) { *os << "README line " << c.line << ": " << c.text; }

// Every command line of `vigilog` or `vigilog-scan` in a Markdown text: lines of fenced blocks and
// inline code spans. Which words start a command, and how a shown line becomes argv, is written at
// the top of readme_commands.cpp.
std::vector<ShownCommand> commandsShownIn(std::string_view markdown);

// Whether the program's output matches the lines shown under its command: a line "..." stands for any
// number of lines, "..." inside a line for any text, and a number with a fraction for any such number.
bool outputMatches(const std::vector<std::string>& shown, const std::vector<std::string>& actual);

}  // namespace vigilog::testing
