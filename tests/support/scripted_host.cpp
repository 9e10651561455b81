/*
 * Gives tests a clock they move by hand and a host that plays the operator. Each dialog is first
 * recorded with the monotonic time; a message box or retry dialog then runs its callback, and
 * retry dialogs and input boxes take the front answer of their queue. Since the record and
 * callback come first, onRetry can still queue the answer its own dialog needs. Yields and rests
 * move the same clock that stamps the dialogs.
 */
#include "support/scripted_host.h"
#include <cerrno>

#include <stdexcept>

#include "platform/datetime.h"

namespace vigilog::testing {

DateTime FakeClock::now() const {
    // Only wall time fails; the monotonic reading goes on, so dialogs can still be stamped.
    if (failReadings) throw Failure::ofSystem(EIO, "the clock cannot be read");
    return now_;
}

void FakeClock::set(int year, int month, int day, int hour, int minute, int second) {
    // Needs a date that dateSerial accepts, as its result is dereferenced. The monotonic clock
    // stays put, unlike in advance.
    now_ = *dateSerial(year, month, day) + timeSerial(hour, minute, second);
}

bool ScriptedHost::yield() {
    ++yields;
    if (secondsPerYield != 0) fakeClock.advance(secondsPerYield);
    // Runs after the clock has moved, so the callback sees this yield's time.
    if (onYield) onYield(yields);
    return false;
}

void ScriptedHost::errorLineFound(uint64_t lineNumber, std::string_view) {
    events.push_back("error " + std::to_string(lineNumber));
}

void ScriptedHost::fileFailed(FileRole role, const std::string& path, const Failure& failure) {
    events.push_back(std::string("file ") + (role == FileRole::Log ? "log " : "result ") + path + " " +
                     std::to_string(failure.legacyNumber()));
}

void ScriptedHost::rest(double seconds) {
    restedSeconds += seconds;
    fakeClock.advance(seconds);
}

void ScriptedHost::messageBox(std::string_view text, std::string_view title) {
    shown.push_back({"message", std::string(text), std::string(title), {}, fakeClock.monotonicSeconds()});
    if (onMessage) onMessage(shown.back());
}

RetryAnswer ScriptedHost::retryDialog(std::string_view prompt, std::string_view title) {
    shown.push_back({"retry", std::string(prompt), std::string(title), {}, fakeClock.monotonicSeconds()});
    if (onRetry) onRetry(shown.back());
    if (retryAnswers.empty())
        throw std::logic_error("retry dialog shown with no answer queued: " + std::string(prompt));
    const RetryAnswer answer = retryAnswers.front();
    retryAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedHost::inputBox(std::string_view prompt, std::string_view title,
                                                  std::string_view defaultAnswer) {
    shown.push_back(
        {"input", std::string(prompt), std::string(title), std::string(defaultAnswer), fakeClock.monotonicSeconds()});
    if (inputAnswers.empty()) throw std::logic_error("input box shown with no answer queued: " + std::string(prompt));
    // A queued nullopt is an answer like the others; only an empty queue throws.
    auto answer = inputAnswers.front();
    inputAnswers.pop_front();
    return answer;
}

void ScriptedHost::openDocument(const std::string& path) { openedDocuments.push_back(path); }

std::vector<ScriptedHost::Shown> ScriptedHost::shownOfKind(const std::string& kind) const {
    std::vector<Shown> out;
    for (const auto& s : shown)
        if (s.kind == kind) out.push_back(s);
    return out;
}

}  // namespace vigilog::testing
