#include <filesystem>

#include "core/frm1.h"
#include "core/help_page.h"
#include "platform/program_file.h"

namespace vigilog {

namespace {
// The pieces are joined as they stand, which gives the blanks the box has always shown.
const std::string kAboutText = std::string("Vigilog") + "  Version" + "   17" + "  by Operations Tooling";

std::filesystem::path absoluteOrAsGiven(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? std::filesystem::path(path) : full;
}

bool isFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}
}  // namespace

std::string helpPageFor(const std::string& cfgFile, const std::string& programFile) {
    const std::filesystem::path beside = absoluteOrAsGiven(cfgFile).parent_path() / "index.htm";
    if (isFile(beside) || programFile.empty()) return beside.string();
    // Found from the program's own place, so that an installed copy under any prefix finds its page.
    const std::filesystem::path installed =
        (std::filesystem::path(programFile).parent_path() / ".." / "share" / "vigilog" / "index.htm")
            .lexically_normal();
    return isFile(installed) ? installed.string() : beside.string();
}

std::string Frm1::helpFile() const { return helpPageFor(cfgFile_, programFile()); }

void Frm1::MnuAbout_Click() { operator_.messageBox(kAboutText, ""); }

void Frm1::MnuHlpNdx_Click() { OpenDocument(*this, helpFile()); }

void OpenDocument(Frm1& frmOwner, std::string sDocument) { frmOwner.operatorAtWindow().openDocument(sDocument); }

}  // namespace vigilog
