// vigilog: the scanner's window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options/options.h"
#include "core/frm1.h"
#include "platform/large_blocks.h"
#include "platform/runtime_dir.h"
#include "ui/qt_host.h"
#include "ui/startup.h"

namespace {

// Qt's own command-line options and whether each takes a value. --help and --version must answer
// without a display, so our options are read before QApplication exists, past these.
bool isQtOption(std::string_view arg, bool& takesValue) {
    static const std::vector<std::pair<std::string_view, bool>> qt = {
        {"platform", true},        {"platformpluginpath", true},
        {"platformtheme", true},   {"plugin", true},
        {"qmljsdebugger", true},   {"style", true},
        {"stylesheet", true},      {"session", true},
        {"display", true},         {"geometry", true},
        {"qwindowgeometry", true}, {"qwindowicon", true},
        {"qwindowtitle", true},    {"widgetcount", false},
        {"reverse", false},        {"nograb", false},
        {"dograb", false},         {"sync", false},
    };
    if (!arg.starts_with("-") || arg.starts_with("--")) return false;
    arg.remove_prefix(1);
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    for (const auto& [option, value] : qt) {
        if (name == option) {
            takesValue = value && eq == std::string_view::npos;
            return true;
        }
    }
    return false;
}

std::vector<std::string> withoutQtOptions(int argc, char** argv) {
    std::vector<std::string> ours;
    for (int i = 1; i < argc; ++i) {
        bool takesValue = false;
        if (std::string_view(argv[i]) == "--") {
            ours.insert(ours.end(), argv + i, argv + argc);
            break;
        }
        if (isQtOption(argv[i], takesValue)) {
            if (takesValue) ++i;
            continue;
        }
        ours.emplace_back(argv[i]);
    }
    return ours;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Qt aborts when it finds no display, with a message about its plugins. A desktop without either
// variable has no display for it, unless a platform is forced (offscreen, vnc, eglfs and the like).
bool displayReachable(int argc, char** argv) {
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--") break;
        if (arg == "-platform" || arg.starts_with("-platform=")) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    vigilog::giveBackLargeBlocks();
    const auto parsed =
        vigilog::cli::parseWindowArguments(withoutQtOptions(argc, argv), vigilog::cli::defaultConfigFile());
    if (!parsed.options) {
        std::fprintf(stderr, "vigilog: %s\n%s", parsed.problem.c_str(), vigilog::cli::windowUsageText().c_str());
        return 2;
    }
    using Mode = vigilog::cli::WindowOptions::Mode;
    if (parsed.options->mode == Mode::Help) {
        std::fputs(vigilog::cli::windowHelpText().c_str(), stdout);
        return 0;
    }
    if (parsed.options->mode == Mode::Version) {
        std::fputs("vigilog " VIGILOG_VERSION "\n", stdout);
        return 0;
    }

    if (!displayReachable(argc, argv)) {
        std::fputs(
            "vigilog: the window needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set; "
            "vigilog-scan does the same scan without one\n",
            stderr);
        return 2;
    }

    vigilog::providePrivateRuntimeDir();
    // Qt takes its own options (-platform and the like) out of argv.
    QApplication app(argc, argv);
    vigilog::useApplicationFont();

    vigilog::QtHost host;
    vigilog::Frm1 frm(host, parsed.options->configFile);
    const auto window = vigilog::startWindow(frm, host);
    if (!window) return 1;
    // The program ends through Frm1 (End, Quit Program, the close box); this only returns if Qt quits.
    return app.exec();
}
