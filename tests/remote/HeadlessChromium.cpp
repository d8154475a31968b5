/*
 * Starts a browser as a child process and drives one page of it by synchronous DevTools calls. The
 * constructor sets up two pipes, spawns the program, then creates a page and attaches to it; the
 * session id from that reply marks the object ready and goes into each page call. A call numbers
 * its message, writes it and reads until the reply with that number arrives, and the page helpers
 * are built on it. A setup step that fails leaves the session empty, and page calls then return
 * nothing.
 */
#include "remote/HeadlessChromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

#include "library/CoverImage.h"
#include "remote/PhoneApi.h"

extern char** environ;

namespace velm::test {
namespace {

constexpr auto kCallLimit = std::chrono::seconds(15);

// Moves a descriptor above the standard ones and 3/4, close-on-exec.
int moveHigh(int fd) {
    // Pipe ends can land on 3 or 4 themselves. Copying one pipe's end there in the child could
    // then overwrite the other's, and a copy onto the same number would keep close-on-exec and
    // vanish at exec. From 10 up neither can happen.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

}  // namespace

std::string jsonText(std::string_view text) {
    std::string out;
    remote::appendJson(out, text);
    return out;
}

std::filesystem::path HeadlessChromium::binary() {
    for (const char* candidate : {"/usr/lib/chromium/chromium", "/usr/bin/chromium"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

HeadlessChromium::HeadlessChromium(const std::filesystem::path& profileDir) {
    const std::filesystem::path program = binary();
    if (program.empty()) return;
    int commands[2];
    int answers[2];
    if (::pipe(commands) != 0) return;
    if (::pipe(answers) != 0) return;
    // The child reads commands and writes answers; the parent keeps the opposite ends. Its copies
    // of the child's ends are closed after the spawn, so a read here reports end of file once the
    // browser is gone.
    const int childIn = moveHigh(commands[0]);
    toBrowser_ = moveHigh(commands[1]);
    fromBrowser_ = moveHigh(answers[0]);
    const int childOut = moveHigh(answers[1]);

    const std::string profile = "--user-data-dir=" + profileDir.string();
    const std::string log = (profileDir / "chromium.log").string();
    std::vector<std::string> args = {program.string(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                     profile, "--no-first-run", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync", "--disable-extensions",
                                     "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                                     "--remote-debugging-pipe", "--window-size=390,844", "about:blank"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The actions run in the child in this order. The log is opened as 1 before 1 is copied to 2,
    // so both output streams share one file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn, 3);
    posix_spawn_file_actions_adddup2(&actions, childOut, 4);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childIn);
    ::close(childOut);
    // posix_spawn returns the error number itself and leaves the pid unspecified on failure; -1
    // keeps call() and the destructor away from a process that does not exist.
    if (spawned != 0) {
        pid_ = -1;
        return;
    }
    const auto target = call("Target.createTarget", R"({"url":"about:blank"})", false);
    if (!target) return;
    const std::string targetId(target->stringOr("targetId", ""));
    const auto attached = call("Target.attachToTarget", R"({"targetId":)" + jsonText(targetId) + R"(,"flatten":true})", false);
    if (!attached) return;
    session_ = std::string(attached->stringOr("sessionId", ""));
    call("Emulation.setDeviceMetricsOverride", R"({"width":390,"height":844,"deviceScaleFactor":1,"mobile":true})");
    call("Page.enable", "{}");
    call("Runtime.enable", "{}");
}

HeadlessChromium::~HeadlessChromium() {
    if (pid_ > 0) {
        call("Browser.close", "{}", false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        // waitpid gives 0 while the child still runs; reaping it or an error ends the loop. After
        // 5 seconds the child is killed and then waited for, so no zombie stays behind.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

bool HeadlessChromium::sendMessage(const std::string& message) {
    // c_str() guarantees a NUL after the text, so the view may include it. One write may take only
    // part of the message, so the loop sends the rest.
    std::string_view rest(message.c_str(), message.size() + 1);  // with the closing NUL
    while (!rest.empty()) {
        const ssize_t written = ::write(toBrowser_, rest.data(), rest.size());
        if (written <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Bytes after the wanted reply stay in pending_ for the next call. Messages with another id are
// dropped, so a late reply to call 7, which timed out, is not mistaken for that of call 8.
std::optional<json::Value> HeadlessChromium::readReply(int id, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        for (std::size_t end = pending_.find('\0'); end != std::string::npos; end = pending_.find('\0')) {
            const std::string message = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            auto value = json::parse(message);
            if (!value) continue;
            const json::Value* answerId = value->find("id");
            if (answerId == nullptr || static_cast<int>(answerId->number) != id) continue;  // an event
            if (value->find("error") != nullptr) return std::nullopt;
            const json::Value* result = value->find("result");
            return result != nullptr ? std::optional<json::Value>(*result) : std::nullopt;
        }
        // Recomputed each round, so a stream of events cannot extend the wait. A poll that times
        // out or is interrupted comes back here to be judged by the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wait{fromBrowser_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[65536];
        const ssize_t got = ::read(fromBrowser_, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<json::Value> HeadlessChromium::call(std::string_view method, std::string_view params, bool onPage) {
    if (pid_ <= 0 || (onPage && session_.empty())) return std::nullopt;
    const int id = nextId_++;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + jsonText(method) + ",\"params\":" +
                          std::string(params);
    if (onPage) message += ",\"sessionId\":" + jsonText(session_);
    message += "}";
    if (!sendMessage(message)) return std::nullopt;
    return readReply(id, std::chrono::steady_clock::now() + kCallLimit);
}

// Applies to documents created after the call, so it has to precede navigate().
bool HeadlessChromium::addInitScript(std::string_view source) {
    return call("Page.addScriptToEvaluateOnNewDocument", R"({"source":)" + jsonText(source) + "}").has_value();
}

bool HeadlessChromium::navigate(const std::string& url) {
    if (!call("Page.navigate", R"({"url":)" + jsonText(url) + "}")) return false;
    // about:blank is already complete, so readyState alone could be true before the new document
    // has replaced it.
    return waitFor("document.readyState === 'complete' && location.href !== 'about:blank'");
}

std::optional<json::Value> HeadlessChromium::eval(std::string_view expression) {
    auto result = call("Runtime.evaluate", R"({"expression":)" + jsonText(expression) +
                                               R"(,"returnByValue":true,"awaitPromise":true})");
    if (!result || result->find("exceptionDetails") != nullptr) return std::nullopt;
    const json::Value* inner = result->find("result");
    if (inner == nullptr) return std::nullopt;
    const json::Value* value = inner->find("value");
    // An expression that yields undefined has no value member; it returns a default Value, which
    // keeps it apart from a failed call.
    return value != nullptr ? std::optional<json::Value>(*value) : std::optional<json::Value>(json::Value{});
}

std::string HeadlessChromium::text(std::string_view expression) {
    const auto value = eval("String(" + std::string(expression) + ")");
    return value ? value->text : std::string("<failed>");
}

bool HeadlessChromium::waitFor(std::string_view expression, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A failed evaluation counts as not yet true and is tried again. The deadline is checked
        // between evaluations, so a limit of zero returns false without evaluating.
        const auto value = eval("!!(" + std::string(expression) + ")");
        if (value && value->boolean) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool HeadlessChromium::screenshot(const std::filesystem::path& file) {
    const auto shot = call("Page.captureScreenshot", R"({"format":"png"})");
    if (!shot) return false;
    const Bytes png = decodeBase64(shot->stringOr("data", ""));
    if (png.empty()) return false;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

}  // namespace velm::test
