#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <string>

#include "core/frm1.h"
#include "ui/control_views.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"

namespace vigilog::testing {

// What a control shows, as bytes.
inline std::string shownText(const QWidget* w) {
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) return bytesOf(line->text());
    if (const auto* multi = qobject_cast<const QPlainTextEdit*>(w)) return bytesOf(multi->toPlainText());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return bytesOf(button->text());
    if (const auto* label = qobject_cast<const QLabel*>(w)) return bytesOf(label->text());
    return "<no text>";
}

inline QColor baseColor(const QWidget* w) { return w->palette().color(QPalette::Base); }

// The real window over a real Frm1, shown on the offscreen platform, its dialogs answered through the
// host. Form_Load has not run: the controls hold their design values.
class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(std::string cfgFile = "/nonexistent/vigilog/Setup.cfg", const Clock* clock = nullptr)
        : host(clock), frm(host, std::move(cfgFile)), window(frm) {
        host.scriptDialogs();
        host.attach(&window);
    }
    ~WindowTest() override { host.attach(nullptr); }

    void showWindow() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    template <class W = QWidget>
    W* widget(const char* name) {
        W* found = window.findChild<W*>(QString::fromLatin1(name));
        if (found == nullptr) ADD_FAILURE() << "no widget named " << name;
        return found;
    }

    QtHost host;
    Frm1 frm;
    MainWindow window;
};

}  // namespace vigilog::testing
