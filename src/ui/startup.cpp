/*
 * Starts the window program and words the messages shown when it cannot start. startWindow first
 * refuses an empty configuration path, then builds the window, attaches it to the host and runs
 * Form_Load. An exception from that load becomes one message box and a null return; otherwise the
 * window is rendered and only then shown.
 */
#include "ui/startup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <exception>
#include <filesystem>

#include "config/config_file.h"

namespace vigilog {

void useApplicationFont() {
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Arial"));
    QApplication::setFont(font);
}

namespace {

// The error_code overload reports a failed lookup by value instead of throwing, so a path that
// cannot be examined counts as not missing and gets the failure's own text.
bool isMissing(const std::string& path) {
    std::error_code ec;
    return std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
}

QIcon windowIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vigilog-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

std::string missingConfigText(const std::string& cfgFile) {
    return "The configuration file " + cfgFile + " does not exist.\n\nRun\n    " + config::newConfigCommand(cfgFile) +
           "\nto create an empty one, then start Vigilog again and fill in the entries with Change.";
}

std::string noConfigFileText() {
    return "No configuration file was named, and there is no default one: HOME is unset, empty or relative, and "
           "XDG_CONFIG_HOME names no absolute path.\n\nStart Vigilog with --config FILE to name one.";
}

std::string startFailureText(const std::string& cfgFile, const std::string& what) {
    if (what.find(cfgFile) != std::string::npos) return what;
    return "The configuration file " + cfgFile + " cannot be used: " + what;
}

std::unique_ptr<MainWindow> startWindow(Frm1& frm, QtHost& host) {
    if (frm.cfgFile().empty()) {
        host.messageBox(noConfigFileText(), "");
        return nullptr;
    }
    auto window = std::make_unique<MainWindow>(frm);
    window->setWindowIcon(windowIcon());
    host.attach(window.get());
    try {
        frm.Form_Load();
    } catch (const std::exception& failure) {
        // The host must let go of the window before it is destroyed: messageBox renders the
        // attached window and makes it the box's parent.
        host.attach(nullptr);
        window.reset();
        const std::string& cfg = frm.cfgFile();
        host.messageBox(isMissing(cfg) ? missingConfigText(cfg) : startFailureText(cfg, failure.what()), "");
        return nullptr;
    }
    window->render();
    window->show();
    return window;
}

}  // namespace vigilog
