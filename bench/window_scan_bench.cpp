// One pass over a large Orchestrator log in the real window, against the same pass through Frm1 with a
// host that never renders. Scan Continuously is off and only today's entries count, so every line is
// judged and searched. Each mode runs in a process of its own, so that its peak memory is its own.
//
//   window_scan_bench window|headless LOG [--stop-after MS,MS,...]
//
// The full pass is timed from the Start Scanner click to the start of the one-second pause at the end
// of the log (scan_s) and to the return of the click (click_s). Then one more pass for each MS, with a
// click on Stop sent MS milliseconds after the start: from another thread as a mouse press and release
// posted to the Stop button (window), or as a flag the host reads at its next yield (headless). Its
// latency runs from the moment the click is sent to the return of the Start Scanner click.
//
// The window runs on the offscreen platform unless QT_QPA_PLATFORM names another. The configuration and
// the result file go to a fresh folder under /tmp that is removed at the end; the log is left alone.
// Prints one line of key=value figures per pass; exits with 1 when a pass did not do what it should.
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/frm1.h"
#include "platform/clock.h"
#include "ui/qt_host.h"
#include "ui/startup.h"

namespace {

using namespace vigilog;
namespace fs = std::filesystem;

double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The configuration as the program writes it: entry 1 is the log, every other entry empty.
void writeConfig(const std::string& path, const std::string& log, const std::string& result) {
    std::ofstream out(path, std::ios::binary);
    out << ";Result Filename\r\n" << result << "\r\n";
    for (int i = 1; i <= 40; ++i) {
        out << "; " << i << " Source File name\r\n"
            << (i == 1 ? log : "") << "\r\n"
            << "; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n"
            << (i == 1 ? "Orch" : "") << "\r\n"
            << (i == 1 ? result : "") << "\r\n"
            << (i == 1 ? "BENCH-1" : "") << "\r\n";
    }
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

// Runs `send` once, from a thread of its own, `afterSeconds` after `from`; records when it was sent.
class DelayedSender {
public:
    DelayedSender(double from, double afterSeconds, std::function<void()> send)
        : thread_([this, from, afterSeconds, send = std::move(send)] {
              std::this_thread::sleep_for(std::chrono::duration<double>(from + afterSeconds - monotonicNow()));
              sentAt_.store(monotonicNow());
              send();
          }) {}
    ~DelayedSender() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    double sentAt() const { return sentAt_.load(); }

private:
    std::atomic<double> sentAt_{-1};
    std::thread thread_;
};

// What one pass showed.
struct PassFigures {
    double clickAt = -1, endOfLogAt = -1, returnedAt = -1;
    double stopSentAt = -1, stopHandledAt = -1;
    double lineSteps = 0, errors = 0;
    std::string status;
    // Paint events of the window's widgets (window only): up to the end of the log, and in all.
    long scanPaints = -1, paints = -1;
};

// The Frm1 side of both modes: the controls a benchmark pass needs, set as the operator would.
void prepareOnePassTodayOnly(Frm1& frm) {
    frm.controls.Check2.Value = 0;
    frm.Check2_Click();
    if (frm.controls.Check4.Value != 0 || frm.state.nContinuous != 0 || frm.state.nStopOnError != 0) {
        std::fprintf(stderr, "the form is not set for one pass over today's entries\n");
        std::exit(2);
    }
}

// ---- headless: Frm1 with a host that never renders ----

class HeadlessHost final : public Host {
public:
    void attach(Frm1* frm) { frm_ = frm; }
    void sendStop() { stopSent_.store(true, std::memory_order_relaxed); }
    PassFigures* figures = nullptr;

    bool yield() override {
        // The one thing an operator could do during the pass: Stop, serviced at the next yield.
        if (stopSent_.load(std::memory_order_relaxed)) {
            stopSent_.store(false, std::memory_order_relaxed);
            frm_->Clear_Click();
            figures->stopHandledAt = monotonicNow();
        }
        return false;
    }
    void rest(double seconds) override {
        // Only the pause at the end of the log rests in a single pass.
        if (figures->endOfLogAt < 0) figures->endOfLogAt = monotonicNow();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    void messageBox(std::string_view text, std::string_view) override {
        std::fprintf(stderr, "unexpected message box: %.*s\n", static_cast<int>(text.size()), text.data());
        std::exit(1);
    }
    RetryAnswer retryDialog(std::string_view prompt, std::string_view title) override {
        std::fprintf(stderr, "retry dialog: %.*s / %.*s\n", static_cast<int>(title.size()), title.data(),
                     static_cast<int>(prompt.size()), prompt.data());
        return RetryAnswer::Abort;
    }
    RetryAnswer stepFailed(const Failure& failure, std::string_view prompt, std::string_view title) override {
        std::fprintf(stderr, "failed step: %s\n", failure.description().c_str());
        return retryDialog(prompt, title);
    }
    std::optional<std::string> inputBox(std::string_view, std::string_view, std::string_view) override {
        return std::nullopt;
    }
    void openDocument(const std::string&) override {}
    const Clock& clock() const override { return clock_; }

private:
    SystemClock clock_;
    Frm1* frm_ = nullptr;
    std::atomic<bool> stopSent_{false};
};

class HeadlessRig {
public:
    explicit HeadlessRig(const std::string& cfgFile) : frm_(host_, cfgFile) {
        host_.attach(&frm_);
        frm_.Form_Load();
        prepareOnePassTodayOnly(frm_);
    }

    PassFigures pass(double stopAfter) {
        PassFigures f;
        host_.figures = &f;
        f.clickAt = monotonicNow();
        std::unique_ptr<DelayedSender> sender;
        if (stopAfter >= 0)
            sender = std::make_unique<DelayedSender>(f.clickAt, stopAfter, [this] { host_.sendStop(); });
        if (const RunEnd end = frm_.StartBut_Click(); end.programEnded) {
            std::fprintf(stderr, "the program ended (status %d) during the benchmark\n", end.status);
            std::exit(1);
        }
        f.returnedAt = monotonicNow();
        if (sender) {
            sender->join();
            f.stopSentAt = sender->sentAt();
        }
        f.lineSteps = frm_.state.dLineCount;
        f.errors = frm_.state.dErrorCount;
        f.status = frm_.controls.StatusDisp.Text;
        host_.figures = nullptr;
        return f;
    }
    Frm1& frm() { return frm_; }

private:
    HeadlessHost host_;
    Frm1 frm_;
};

// ---- the window: the real MainWindow over Frm1, driven through its widgets ----

// Counts the paints that reach any widget, to show that the pass really drew the window.
class PaintCounter final : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) ++paints;
        return false;
    }
};

class WindowRig {
public:
    explicit WindowRig(const std::string& cfgFile) : frm_(host_, cfgFile) {
        // No dialog is expected; one that shows up stops the process with its text instead of waiting.
        host_.scriptDialogs();
        window_ = startWindow(frm_, host_);
        if (!window_ || !QTest::qWaitForWindowExposed(window_.get())) {
            std::fprintf(stderr, "the window did not come up\n");
            std::exit(2);
        }
        start_ = button("StartBut");
        stop_ = button("Clear");
        // Connected after the window's own handlers, so these run when the handler has returned.
        QObject::connect(start_, &QAbstractButton::clicked, [this] { current_->returnedAt = monotonicNow(); });
        QObject::connect(stop_, &QAbstractButton::clicked, [this] { current_->stopHandledAt = monotonicNow(); });
        QTest::mouseClick(button("Check2"), Qt::LeftButton);
        prepareOnePassTodayOnly(frm_);
        qApp->installEventFilter(&paintCounter_);
    }
    ~WindowRig() {
        qApp->removeEventFilter(&paintCounter_);
        host_.attach(nullptr);
    }

    PassFigures pass(double stopAfter) {
        PassFigures f;
        current_ = &f;
        // The end of the log shows at the first event service of its pause.
        QTimer endOfLog;
        endOfLog.setInterval(0);
        QObject::connect(&endOfLog, &QTimer::timeout, [this, &f, &endOfLog] {
            if (frm_.scanRunning() && frm_.state.nStopRequest == 1) {
                f.endOfLogAt = monotonicNow();
                f.scanPaints = paintCounter_.paints;
                endOfLog.stop();
            }
        });
        if (stopAfter < 0) endOfLog.start();

        f.clickAt = monotonicNow();
        std::unique_ptr<DelayedSender> sender;
        if (stopAfter >= 0) {
            // Built here, posted from the sender's thread: the queue takes them as a click from outside.
            const QPointF local = QRectF(stop_->rect()).center();
            const QPointF global = stop_->mapToGlobal(local);
            auto* press = new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                                          Qt::NoModifier);
            auto* release = new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                                            Qt::NoModifier);
            sender = std::make_unique<DelayedSender>(f.clickAt, stopAfter, [this, press, release] {
                QCoreApplication::postEvent(stop_, press);
                QCoreApplication::postEvent(stop_, release);
            });
        }
        paintCounter_.paints = 0;
        QTest::mouseClick(start_, Qt::LeftButton);  // the whole pass runs inside the click
        f.paints = paintCounter_.paints;
        if (sender) {
            sender->join();
            f.stopSentAt = sender->sentAt();
            QCoreApplication::processEvents();  // a click that came too late lands on the disabled button
        }
        f.lineSteps = frm_.state.dLineCount;
        f.errors = frm_.state.dErrorCount;
        f.status = frm_.controls.StatusDisp.Text;
        current_ = &spare_;
        return f;
    }
    Frm1& frm() { return frm_; }

private:
    QAbstractButton* button(const char* name) {
        auto* found = window_->findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (found == nullptr) {
            std::fprintf(stderr, "no button %s\n", name);
            std::exit(2);
        }
        return found;
    }

    QtHost host_;
    Frm1 frm_;
    std::unique_ptr<MainWindow> window_;
    QAbstractButton* start_ = nullptr;
    QAbstractButton* stop_ = nullptr;
    PassFigures spare_;
    PassFigures* current_ = &spare_;
    PaintCounter paintCounter_;
};

std::vector<double> parseDelays(const char* text) {
    std::vector<double> seconds;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) seconds.push_back(std::strtod(item.c_str(), nullptr) / 1000);
    return seconds;
}

double ms(double seconds) { return seconds * 1000.0; }

template <class Rig>
int run(const char* mode, Rig& rig, const std::string& log, const std::string& result,
        const std::vector<double>& stops) {
    const uintmax_t bytes = fs::file_size(log);
    const long rssBefore = currentRssKb();
    int faults = 0;

    const PassFigures full = rig.pass(-1);
    // One step per line and one that finds the end.
    const double lines = full.lineSteps - 1;
    const bool completed = full.status.rfind("Scanning Completed", 0) == 0 && full.endOfLogAt > 0;
    if (!completed || full.scanPaints == 0) ++faults;
    const double scan = full.endOfLogAt - full.clickAt, click = full.returnedAt - full.clickAt;
    std::printf(
        "pass mode=%s bytes=%ju lines=%.0f errors=%.0f scan_s=%.3f click_s=%.3f scan_gbps=%.3f "
        "scan_paints=%ld paints=%ld rss_before_kb=%ld peak_rss_kb=%ld result_bytes=%ju status=\"%s\"\n",
        mode, bytes, lines, full.errors, scan, click, static_cast<double>(bytes) / scan / 1e9, full.scanPaints,
        full.paints, rssBefore, peakRssKb(), fs::exists(result) ? fs::file_size(result) : 0, full.status.c_str());
    std::fflush(stdout);

    for (const double after : stops) {
        const PassFigures f = rig.pass(after);
        const bool stopped = f.stopHandledAt > 0 && f.lineSteps < full.lineSteps;
        if (!stopped) ++faults;
        std::printf(
            "stop mode=%s after_ms=%.0f stopped=%d line_steps=%.0f sent_to_handled_ms=%.3f "
            "sent_to_return_ms=%.3f peak_rss_kb=%ld\n",
            mode, ms(after), stopped ? 1 : 0, f.lineSteps, ms(f.stopHandledAt - f.stopSentAt),
            ms(f.returnedAt - f.stopSentAt), peakRssKb());
        std::fflush(stdout);
    }
    return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "window") != 0 && std::strcmp(argv[1], "headless") != 0)) {
        std::fprintf(stderr, "usage: window_scan_bench window|headless LOG [--stop-after MS,MS,...]\n");
        return 2;
    }
    const bool window = std::strcmp(argv[1], "window") == 0;
    const std::string log = fs::absolute(argv[2]).string();
    std::vector<double> stops;
    if (argc == 5 && std::strcmp(argv[3], "--stop-after") == 0) stops = parseDelays(argv[4]);
    if (!fs::exists(log)) {
        std::fprintf(stderr, "no log %s\n", log.c_str());
        return 2;
    }
    // A run that ends at 21:00 or later ends the program, before the figures could be printed.
    if (hourOf(SystemClock().now()) >= 21) {
        std::fprintf(stderr, "run this before 21:00: a scanning run that ends later ends the program\n");
        return 2;
    }

    char dirTemplate[] = "/tmp/vigilog-window-scan-bench.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = dirTemplate, cfgFile = dir + "/Setup.cfg", result = dir + "/result1.txt";
    writeConfig(cfgFile, log, result);

    int status = 0;
    if (window) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(argc, argv);
        useApplicationFont();
        std::printf("platform=%s\n", QGuiApplication::platformName().toUtf8().constData());
        WindowRig rig(cfgFile);
        status = run("window", rig, log, result, stops);
    } else {
        HeadlessRig rig(cfgFile);
        status = run("headless", rig, log, result, stops);
    }
    fs::remove_all(dir);
    return status;
}
