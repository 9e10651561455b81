// Start-up to the window shown: from the moment a process is started to the end of the window's first
// paint, on the example configuration. Each run is a fresh process (this program started again with
// --child), so the loading of Qt and of the fonts is counted as an operator would see it.
//
//   startup_bench [--runs N] [--config FILE]
//
// The platform is whatever Qt picks (set QT_QPA_PLATFORM=offscreen to run without a display).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/frm1.h"
#include "ui/qt_host.h"
#include "ui/startup.h"

extern char** environ;

namespace {

double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Ends the child once the window has been painted for the first time, printing the moment.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Runs once the paint of the window and its controls has finished.
            QTimer::singleShot(0, [] {
                std::printf("%.9f\n", monotonicNow());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    QWidget* window_;
    bool seen_ = false;
};

int runChild(int argc, char** argv, const std::string& cfgFile) {
    QApplication app(argc, argv);
    vigilog::useApplicationFont();
    vigilog::QtHost host;
    vigilog::Frm1 frm(host, cfgFile);
    // The same steps as the program's own start, with a watcher on the window before it is shown.
    auto window = std::make_unique<vigilog::MainWindow>(frm);
    FirstPaint watcher(window.get());
    window->installEventFilter(&watcher);
    host.attach(window.get());
    frm.Form_Load();
    window->render();
    window->show();
    return app.exec();
}

// A configuration of the usual shape when the bundled example is not there.
std::string generatedConfig() {
    const std::string path = (std::filesystem::temp_directory_path() / "vigilog_startup_bench.cfg").string();
    std::ofstream out(path, std::ios::binary);
    out << ";Result Filename\r\n/tmp/result1.txt\r\n";
    const char* types[] = {"Orch", "Repl", "SqlSvr", "BdwSvr"};
    for (int i = 1; i <= 40; ++i) {
        out << "; " << i << " Source File name\r\n/tmp/source" << i << ".log\r\n"
            << "; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n"
            << types[(i - 1) % 4] << "\r\n/tmp/result" << i << ".txt\r\nServer" << i << "\r\n";
    }
    return path;
}

double runOnce(const std::string& self, const std::string& cfgFile) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> args = {self, "--child", cfgFile};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const double start = monotonicNow();
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(2);
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty()) {
        std::fprintf(stderr, "the window did not start (status %d)\n", status);
        std::exit(1);
    }
    return std::strtod(output.c_str(), nullptr) - start;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return runChild(argc, argv, argv[2]);

    int runs = 20;
    std::string cfgFile = VIGILOG_EXAMPLE_CONFIG;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--config") == 0) cfgFile = argv[i + 1];
    }
    if (!std::filesystem::exists(cfgFile)) cfgFile = generatedConfig();

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    runOnce(self, cfgFile);  // warms the page cache and the font cache, as any second start finds them
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) ms.push_back(runOnce(self, cfgFile) * 1000.0);
    std::sort(ms.begin(), ms.end());
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("start-up to the window painted (%s, %s, %d runs): median %.1f ms, min %.1f ms, max %.1f ms\n",
                platform != nullptr ? platform : "default platform", cfgFile.c_str(), runs, ms[ms.size() / 2],
                ms.front(), ms.back());
    std::printf("target: under 300 ms: %s\n", ms[ms.size() / 2] < 300.0 ? "met" : "NOT met");
    return 0;
}
