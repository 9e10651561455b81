#include "platform/gzip_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// `text` as gzip compresses it, through the real gzip.
std::string gzipped(const TempDir& dir, const std::string& text) {
    const std::string plain = dir.file("member");
    writeFile(plain, text);
    if (std::system(("gzip -n -f '" + plain + "'").c_str()) != 0) ADD_FAILURE() << "gzip failed";
    const std::string bytes = readFile(plain + ".gz");
    ::unlink((plain + ".gz").c_str());
    return bytes;
}

std::string lines(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) out += "12/22/2026 10:00:00 AM line " + std::to_string(i) + "\r\n";
    return out;
}

struct ReadBack {
    std::string bytes;
    std::optional<GzipDamage> damage;
};

ReadBack readWhole(const std::string& path) {
    auto file = Env::real().openRandomAccess(path);
    EXPECT_TRUE(file.has_value());
    ReadBack r;
    GzipReader reader(std::move(*file));
    int told = 0;
    reader.onDamage([&](const GzipDamage& d) {
        ++told;
        r.damage = d;
    });
    char buf[1000];  // small reads, so that damage is met in the middle of one as well as at its start
    for (size_t n; (n = reader.read(buf, sizeof buf)) > 0;) r.bytes.append(buf, n);
    EXPECT_EQ(reader.read(buf, sizeof buf), 0u) << "the end stays the end";
    EXPECT_LE(told, 1) << "damage is told once";
    if (r.damage) {
        EXPECT_EQ(reader.damage()->memberAt, r.damage->memberAt);
    }
    return r;
}

// A damaged file gives what can be read of it and says where the rest begins; it never throws, so
// that the generations after it and the log are still read.
TEST(GzipDamageTest, ADamagedFileGivesWhatCanBeReadAndNamesTheRest) {
    TempDir dir;
    const std::string first = lines(0, 2000), second = lines(2000, 1000);
    const std::string a = gzipped(dir, first), b = gzipped(dir, second);
    auto flipped = [](std::string s, size_t at) {
        s[at] = static_cast<char>(s[at] ^ 0x55);
        return s;
    };
    const struct {
        const char* name;
        std::string file;
        std::string expected;  // the bytes read (or would have, whole)
        bool damaged;
        uint64_t memberAt;  // where the member that cannot be read whole starts
        const char* what;
        // A cut member gives a start of `expected`: more than these bytes of it, less than all.
        std::optional<size_t> cutAfter = std::nullopt;
    } cases[] = {
        {"two whole members", a + b, first + second, false, 0, ""},
        {"zero padding after the last member", a + std::string(512, '\0'), first, false, 0, ""},
        {"bad CRC", flipped(a, a.size() - 8), first, true, 0, "damaged"},
        {"bad CRC in the second member", a + flipped(b, b.size() - 6), first + second, true, a.size(), "damaged"},
        {"trailing garbage", a + "garbage after the member\n", first, true, a.size(), "damaged"},
        {"one byte of trailing garbage", a + "x", first, true, a.size(), "cut short"},
        {"cut short", a.substr(0, a.size() / 2), first, true, 0, "cut short", 0},
        {"cut short in the second member", a + b.substr(0, b.size() / 2), first + second, true, a.size(), "cut short",
         first.size()},
        {"cut short in its trailer", a.substr(0, a.size() - 4), first, true, 0, "cut short"},
        {"not gzip at all", "\x1f\x8bplain text, not compressed\n", "", true, 0, "damaged"},
        {"empty", "", "", true, 0, "cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("gen.gz");
        writeFile(path, c.file);
        const ReadBack r = readWhole(path);
        ASSERT_EQ(r.damage.has_value(), c.damaged);
        if (c.cutAfter) {
            EXPECT_TRUE(c.expected.starts_with(r.bytes)) << r.bytes.size();
            EXPECT_GT(r.bytes.size(), *c.cutAfter);
            EXPECT_LT(r.bytes.size(), c.expected.size());
        } else {
            EXPECT_EQ(r.bytes, c.expected);
        }
        if (!r.damage) continue;
        EXPECT_EQ(r.damage->memberAt, c.memberAt);
        EXPECT_EQ(r.damage->unreadBytes, c.file.size() - c.memberAt);
        EXPECT_TRUE(r.damage->what.starts_with(c.what)) << r.damage->what;
    }
}

}  // namespace
}  // namespace vigilog::testing
