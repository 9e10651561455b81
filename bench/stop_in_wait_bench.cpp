// How long the window holds the operator after a click on Stop during the re-scan wait: from the click
// (a mouse press and release posted to the Stop button from another thread) to the return of the
// Start Scanner click, when the buttons are back to idle. Scan Continuously is on with the default
// delay of 5 minutes; each run scans a 3-line log once, waits, and is stopped MS ms into the wait.
//
//   stop_in_wait_bench [RUNS] [MS]      (defaults: 7 runs, 500 ms; offscreen unless QT_QPA_PLATFORM says)
//
// Prints each run's latency and the median; exits with 1 when a run did not end within 60 s of Stop.
#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/frm1.h"
#include "ui/qt_host.h"
#include "ui/startup.h"

namespace {

using namespace vigilog;

double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void writeConfig(const std::string& path, const std::string& log, const std::string& result) {
    std::ofstream out(path, std::ios::binary);
    out << ";Result Filename\r\n" << result << "\r\n";
    for (int i = 1; i <= 40; ++i)
        out << "; " << i << " Source File name\r\n"
            << (i == 1 ? log : "") << "\r\n; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n"
            << (i == 1 ? "Orch" : "") << "\r\n"
            << (i == 1 ? result : "") << "\r\n"
            << (i == 1 ? "BENCH-1" : "") << "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double intoWait = (argc > 2 ? std::atof(argv[2]) : 500) / 1000.0;

    char pattern[] = "/tmp/vigilog-stop-wait-bench.XXXXXX";
    const std::string dir = mkdtemp(pattern);
    { std::ofstream(dir + "/orch.log", std::ios::binary) << "one\r\ntwo\r\nthree\r\n"; }
    writeConfig(dir + "/Setup.cfg", dir + "/orch.log", dir + "/result.txt");

    std::vector<double> took;
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        QtHost host;
        host.scriptDialogs();
        Frm1 frm(host, dir + "/Setup.cfg");
        auto window = startWindow(frm, host);
        if (!window || !QTest::qWaitForWindowExposed(window.get())) return 2;
        auto* stop = window->findChild<QAbstractButton*>("Clear");
        auto* start = window->findChild<QAbstractButton*>("StartBut");

        std::atomic<double> sentAt{-1};
        std::thread sender;
        // The wait has begun once the pass has closed its files; the click comes `intoWait` later.
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!frm.scanRunning() || frm.state.dLineCount < 1 || frm.state.nOpenFiles != 0) return;
            watch.stop();
            const QPointF local = QRectF(stop->rect()).center();
            const QPointF global = stop->mapToGlobal(local);
            auto* press = new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                                          Qt::NoModifier);
            auto* release = new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                                            Qt::NoModifier);
            sender = std::thread([&, press, release] {
                std::this_thread::sleep_for(std::chrono::duration<double>(intoWait));
                sentAt.store(monotonicNow());
                QCoreApplication::postEvent(stop, press);
                QCoreApplication::postEvent(stop, release);
            });
        });
        watch.start();
        // A Stop that does not end the wait: give up on the run after 60 s rather than wait 5 minutes.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] { std::exit(1); });
        giveUp.start(60000 + static_cast<int>(intoWait * 1000) + 5000);

        QTest::mouseClick(start, Qt::LeftButton);
        const double returnedAt = monotonicNow();
        giveUp.stop();
        if (sender.joinable()) sender.join();
        const double latency = (returnedAt - sentAt.load()) * 1000.0;
        const bool idle = start->isEnabled() && !stop->isEnabled() && !frm.scanRunning();
        std::printf("run %d: Stop %.0f ms into the wait -> Start Scanner click returned after %.3f ms, idle=%d\n",
                    run + 1, intoWait * 1000, latency, idle ? 1 : 0);
        if (!idle || sentAt.load() < 0) failed = true;
        took.push_back(latency);
        host.attach(nullptr);
    }
    std::sort(took.begin(), took.end());
    std::printf("median %.3f ms, worst %.3f ms over %d runs\n", took[took.size() / 2], took.back(), runs);
    std::filesystem::remove_all(dir);
    return failed ? 1 : 0;
}
