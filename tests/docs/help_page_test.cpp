// The help page that Help Index opens: its contents lead somewhere, and a validator finds nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "child_process.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

const std::string kPage = std::string(VIGILOG_SOURCE_DIR) + "/examples/index.htm";

// Returns the first capture group of each match, so a pattern must have one group around the
// wanted part.
std::vector<std::string> allMatches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
}

// runChild takes a path and does not search PATH, so the program is located here first. An empty
// result means it was not found.
std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

TEST(HelpPage, EveryContentsLinkHasItsTargetAndEverySectionIsListed) {
    const std::string page = readFile(kPage);
    const size_t navBegin = page.find("<nav>"), navEnd = page.find("</nav>");
    ASSERT_NE(navBegin, std::string::npos) << "no contents list";
    ASSERT_NE(navEnd, std::string::npos);
    // The assertions above must come first: substr throws when its start is npos.
    const std::string nav = page.substr(navBegin, navEnd - navBegin);

    const std::regex link("href=\"#([^\"]*)\"");
    const std::vector<std::string> contents = allMatches(nav, link);
    EXPECT_GE(contents.size(), 10u) << "the contents list should lead to a section per task";

    // A multiset keeps repeated ids, so a count of exactly 1 catches both a link without a target
    // and an id used twice.
    std::multiset<std::string> ids;
    for (const auto& id : allMatches(page, std::regex("id=\"([^\"]*)\""))) ids.insert(id);
    // Cross references in the text are held to the same rule as the contents.
    for (const auto& target : allMatches(page, link)) EXPECT_EQ(ids.count(target), 1u) << "#" << target;

    // Sections are looked for from the end of the contents onwards and compared with the links
    // found inside it, which is the reverse of the check above.
    const std::string body = page.substr(navEnd);
    const std::set<std::string> listed(contents.begin(), contents.end());
    for (const auto& section : allMatches(body, std::regex("<h2 id=\"([^\"]*)\"")))
        EXPECT_EQ(listed.count(section), 1u) << "section " << section << " is missing from the contents";
    EXPECT_EQ(listed.count("limits"), 1u) << "the known limits have a section of their own";
    EXPECT_EQ(page.find("<script"), std::string::npos) << "the page must work without scripts";
}

TEST(HelpPage, ValidatorReportsNothing) {
    const std::string tidy = programOnPath("tidy");
    if (tidy.empty()) GTEST_SKIP() << "tidy is not installed: the help page was not validated";
    // The -1 means no stop signal is sent; a run still going after 120 seconds is killed, which
    // leaves exitStatus at -1 and fails the next check.
    const ChildResult r = runChild({tidy, "-errors", "-q", kPage}, environmentWith({}, {}), -1, 120);
    EXPECT_EQ(r.exitStatus, 0);
    // Both streams are joined so that a message fails the test whichever one it was written to.
    EXPECT_EQ(r.out + r.err, "");
}

}  // namespace
}  // namespace vigilog::testing
