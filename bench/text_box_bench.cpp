// What one render of a changed multi-line box costs, for texts of a log line's usual size up to the
// 1 MiB a line is cut to: the text put into the box, laid out and painted. Run under the offscreen
// platform (QT_QPA_PLATFORM=offscreen) to leave the display out of it.
//
//   text_box_bench [ROUNDS]     (default 20 rounds of each size; prints the median per render)
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/frm1.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"

namespace {

// A Replicator-like line: paths, dashes and blanks, so that there are breaks of every kind to judge.
std::string lineOf(size_t size, char variant) {
    const std::string piece = "2026-12-22 10:00:00 /srv/repl/queue-01/segment_000123.dat moved to /archive/x ";
    std::string text;
    while (text.size() < size) text += piece;
    text.resize(size);
    text[0] = variant;  // two texts that differ, so every render has a change to show
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    vigilog::QtHost host;
    vigilog::Frm1 frm(host, "/nonexistent/Setup.cfg");
    vigilog::MainWindow window(frm);
    host.attach(&window);
    window.show();
    QCoreApplication::processEvents();

    for (size_t size : {size_t{80}, size_t{4096}, size_t{65536}, size_t{1} << 20}) {
        const std::string texts[2] = {lineOf(size, 'A'), lineOf(size, 'B')};
        std::vector<double> took;
        for (int i = 0; i < rounds; ++i) {
            frm.controls.ErrMsgDisp.setText(texts[i % 2]);
            const auto start = std::chrono::steady_clock::now();
            window.render();
            window.repaint();  // lays the text out and paints it now, not at some later event
            took.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(took.begin(), took.end());
        std::printf("ErrMsgDisp %8zu bytes: %10.1f us a render (median of %d)\n", size, took[took.size() / 2], rounds);
    }
    host.attach(nullptr);
    return 0;
}
