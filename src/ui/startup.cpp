#include "ui/startup.h"

#include <QApplication>
#include <QFont>
#include <exception>

namespace vigilog {

void useApplicationFont() {
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Arial"));
    QApplication::setFont(font);
}

std::string startFailureText(const std::string& cfgFile, const std::string& what) {
    if (what.find(cfgFile) != std::string::npos) return what;
    return "The configuration file " + cfgFile + " cannot be used: " + what;
}

std::unique_ptr<MainWindow> startWindow(Frm1& frm, QtHost& host) {
    auto window = std::make_unique<MainWindow>(frm);
    host.attach(window.get());
    try {
        frm.Form_Load();
    } catch (const std::exception& failure) {
        host.attach(nullptr);
        window.reset();
        host.messageBox(startFailureText(frm.cfgFile(), failure.what()), "");
        return nullptr;
    }
    window->render();
    window->show();
    return window;
}

}  // namespace vigilog
