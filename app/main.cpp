// vigilog: the scanner's window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/frm1.h"
#include "platform/runtime_dir.h"
#include "ui/qt_host.h"
#include "ui/startup.h"

namespace {

// $XDG_CONFIG_HOME/vigilog/Setup.cfg, by default ~/.config/vigilog/Setup.cfg. A relative
// XDG_CONFIG_HOME is ignored, as the base-directory convention asks.
std::string defaultConfigFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/vigilog/Setup.cfg";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/vigilog/Setup.cfg";
}

// `vigilog [--config FILE]`; nothing when the arguments are anything else.
std::optional<std::string> configFileFrom(int argc, char** argv) {
    if (argc == 1) return defaultConfigFile();
    if (argc == 3 && std::strcmp(argv[1], "--config") == 0 && argv[2][0] != '\0') return std::string(argv[2]);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    vigilog::providePrivateRuntimeDir();
    // Qt takes its own options (-platform and the like) out of argv first.
    QApplication app(argc, argv);
    const std::optional<std::string> cfgFile = configFileFrom(argc, argv);
    if (!cfgFile) {
        std::fprintf(stderr, "usage: vigilog [--config FILE]\n");
        return 2;
    }
    vigilog::useApplicationFont();

    vigilog::QtHost host;
    vigilog::Frm1 frm(host, *cfgFile);
    const auto window = vigilog::startWindow(frm, host);
    if (!window) return 1;
    // The program ends through Frm1 (End, Quit Program, the close box); this only returns if Qt quits.
    return app.exec();
}
