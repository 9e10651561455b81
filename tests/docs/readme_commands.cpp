#include "readme_commands.h"

#include <regex>

// How a document's lines become commands, so that whoever edits the README knows what will be run:
//
// - Lines of fenced blocks, and inline code spans that begin with "vigilog " or "vigilog-scan ".
// - In a block where some line starts with "$ ", only those lines are commands; the lines under one,
//   up to the next, are its output as shown. Elsewhere every line is looked at, except "#" comments.
// - A line ending in "\" goes on in the next line; so does a synopsis, whose next lines begin with "[".
// - The command starts at a word that is the program or a path ending in it ("/usr/bin/vigilog-scan"),
//   standing first (after NAME=value words, which become its environment), after cron's five time
//   fields or an "@daily"-like nickname, after "command_line", or right after "ExecStart=". It ends at
//   the first unquoted shell operator (| || && ; & > >> < 2>); words are split as a shell splits them.
// - Optional parts in brackets ("[--config FILE]") are left out; a monitoring engine's $ARG1$ and a
//   unit's %i stand for entry 1. A command that still holds a placeholder in capitals (FILE, N) is
//   listed as skipped, with the reason, and not run.

namespace vigilog::testing {

namespace {

struct Word {
    std::string text;
    bool isOperator = false;
};

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Unquoted [ ... ] groups whose content is an option, nested ones included.
std::string withoutOptionalParts(const std::string& s) {
    std::string out;
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            if (depth == 0) out += c;
            continue;
        }
        if (c == '[' && (depth > 0 || (i + 1 < s.size() && s[i + 1] == '-'))) {
            ++depth;
            continue;
        }
        if (c == ']' && depth > 0) {
            --depth;
            continue;
        }
        if (c == '\'' || c == '"') quote = c;
        if (depth == 0) out += c;
    }
    return out;
}

// Words as a shell splits them, with its operators as words of their own.
std::vector<Word> shellWords(const std::string& s) {
    std::vector<Word> words;
    std::string current;
    bool inWord = false;
    auto flush = [&] {
        if (inWord) words.push_back({current, false});
        current.clear();
        inWord = false;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ' ' || c == '\t') {
            flush();
        } else if (c == '\'') {
            const size_t end = s.find('\'', i + 1);
            current += s.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            inWord = true;
            i = end == std::string::npos ? s.size() : end;
        } else if (c == '"') {
            inWord = true;
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size() && std::string_view("\"\\$`").find(s[i + 1]) != std::string::npos)
                    ++i;
                current += s[i];
            }
        } else if (c == '\\' && i + 1 < s.size()) {
            current += s[++i];
            inWord = true;
        } else if (c == '|' || c == '&' || c == ';' || c == '<' || c == '>') {
            if (c == '>' && current == "2" && inWord) current.clear(), inWord = false;  // 2>
            flush();
            std::string op(1, c);
            while (i + 1 < s.size() && (s[i + 1] == c || s[i + 1] == '>')) op += s[++i];
            words.push_back({op, true});
        } else {
            current += c;
            inWord = true;
        }
    }
    flush();
    return words;
}

bool isProgram(const std::string& word) {
    const std::string base = word.substr(word.rfind('/') + 1);
    return base == "vigilog" || base == "vigilog-scan";
}

bool isCronField(const std::string& word) {
    return !word.empty() && word.find_first_not_of("0123456789*/,-") == std::string::npos;
}

bool isAssignment(const std::string& word) {
    static const std::regex assignment("[A-Za-z_][A-Za-z0-9_]*=.*");
    return std::regex_match(word, assignment);
}

bool isPlaceholder(const std::string& word) {
    static const std::regex placeholder("[A-Z][A-Z0-9_:-]*( [A-Z0-9_:-]+)*");
    return std::regex_match(word, placeholder);
}

// The command in one shown line, if the line holds one.
bool parseCommand(const std::string& line, ShownCommand& cmd) {
    std::string text = withoutOptionalParts(line);
    text = std::regex_replace(text, std::regex(R"(\$ARG[0-9]+\$)"), "1");
    text = replaceAll(replaceAll(text, "%i", "1"), "%I", "1");
    const std::vector<Word> words = shellWords(text);

    size_t first = 0;
    std::vector<std::string> env;
    while (first < words.size() && !words[first].isOperator && isAssignment(words[first].text))
        env.push_back(words[first++].text);
    auto plain = [&](size_t k) { return k < words.size() && !words[k].isOperator; };

    size_t at = words.size();
    std::string program;
    if (plain(first) && isProgram(words[first].text)) {
        at = first;
    } else if (plain(0) && words[0].text.starts_with("ExecStart=") && isProgram(words[0].text.substr(10))) {
        at = 0;
        program = words[0].text.substr(10);
    } else if (plain(1) && isProgram(words[1].text) && (words[0].text == "command_line" || words[0].text[0] == '@')) {
        at = 1;
    } else if (plain(5) && isProgram(words[5].text)) {
        bool cron = true;
        for (size_t k = 0; k < 5; ++k) cron = cron && plain(k) && isCronField(words[k].text);
        if (cron) at = 5;
    }
    if (at == words.size()) return false;
    if (program.empty()) program = words[at].text;
    if (at != first) env.clear();

    cmd.env = env;
    cmd.argv = {program.substr(program.rfind('/') + 1)};
    for (size_t k = at + 1; plain(k); ++k) {
        cmd.argv.push_back(words[k].text);
        if (isPlaceholder(words[k].text) && cmd.skipped.empty())
            cmd.skipped = "the placeholder " + words[k].text + " stands for a value of the reader's";
    }
    return true;
}

void addCommand(std::vector<ShownCommand>& out, int line, const std::string& text) {
    ShownCommand cmd;
    cmd.line = line;
    cmd.text = text;
    if (parseCommand(text, cmd)) out.push_back(std::move(cmd));
}

void scanBlock(const std::vector<std::string>& lines, size_t begin, size_t end, std::vector<ShownCommand>& out) {
    bool prompted = false;
    for (size_t i = begin; i < end; ++i) prompted = prompted || trimmed(lines[i]).starts_with("$ ");

    for (size_t i = begin; i < end; ++i) {
        std::string text = trimmed(lines[i]);
        if (prompted) {
            if (!text.starts_with("$ ")) {
                if (!out.empty() && out.back().line > static_cast<int>(begin))
                    out.back().shownOutput.push_back(lines[i]);
                continue;
            }
            text = trimmed(text.substr(2));
        } else if (text.empty() || text[0] == '#') {
            continue;
        }
        const int lineNumber = static_cast<int>(i) + 1;
        while (i + 1 < end && (text.ends_with("\\") || trimmed(lines[i + 1]).starts_with("["))) {
            if (text.ends_with("\\")) text.pop_back();
            text = trimmed(text) + " " + trimmed(lines[++i]);
        }
        const size_t before = out.size();
        addCommand(out, lineNumber, text);
        // Output belongs to the command shown right above it, never to one of an earlier block.
        if (prompted && out.size() == before) {
            ShownCommand none;
            none.line = -1;
            out.push_back(none);
        }
    }
}

}  // namespace

std::vector<ShownCommand> commandsShownIn(std::string_view markdown) {
    const std::vector<std::string> lines = splitLines(markdown);
    std::vector<ShownCommand> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (trimmed(lines[i]).starts_with("```")) {
            size_t end = i + 1;
            while (end < lines.size() && !trimmed(lines[end]).starts_with("```")) ++end;
            scanBlock(lines, i + 1, end, out);
            i = end;
            continue;
        }
        const std::string& line = lines[i];
        for (size_t open = line.find('`'); open != std::string::npos;) {
            const size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            const std::string span = line.substr(open + 1, close - open - 1);
            if (span.starts_with("vigilog ") || span.starts_with("vigilog-scan ") || span == "vigilog-scan")
                addCommand(out, static_cast<int>(i) + 1, span);
            open = line.find('`', close + 1);
        }
    }
    std::erase_if(out, [](const ShownCommand& c) { return c.line < 0; });
    return out;
}

namespace {

std::regex shownLinePattern(const std::string& shown) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    static const std::regex fraction(R"([0-9]+\\\.[0-9]+)");
    static const std::regex date(R"([0-9]{1,2}/[0-9]{1,2}/[0-9]{2,4})");
    // A shown date stands for any date: the example's logs are stamped on the day they are laid out.
    std::string pattern = std::regex_replace(shown, special, R"(\$&)");
    pattern = std::regex_replace(pattern, date, "[0-9]{1,2}/[0-9]{1,2}/[0-9]{2,4}");
    pattern = replaceAll(pattern, R"(\.\.\.)", ".*");
    pattern = std::regex_replace(pattern, fraction, "[0-9]+\\.[0-9]+");
    return std::regex(pattern);
}

bool matchFrom(const std::vector<std::string>& shown, size_t s, const std::vector<std::string>& actual, size_t a) {
    if (s == shown.size()) return a == actual.size();
    if (trimmed(shown[s]) == "...") {
        for (size_t skip = a; skip <= actual.size(); ++skip)
            if (matchFrom(shown, s + 1, actual, skip)) return true;
        return false;
    }
    return a < actual.size() && std::regex_match(actual[a], shownLinePattern(shown[s])) &&
           matchFrom(shown, s + 1, actual, a + 1);
}

}  // namespace

bool outputMatches(const std::vector<std::string>& shown, const std::vector<std::string>& actual) {
    return matchFrom(shown, 0, actual, 0);
}

}  // namespace vigilog::testing
