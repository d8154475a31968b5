// Headless Chromium for page tests, driven over its DevTools pipe (NUL-separated JSON on descriptors
// 3 and 4). It resolves no host but 127.0.0.1 and fetches nothing on its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace velm::test {

class HeadlessChromium {
public:
    // The browser binary, or an empty path when none is installed.
    static std::filesystem::path binary();

    // Starts the browser with a fresh profile in profileDir and opens one page of 390 x 844.
    explicit HeadlessChromium(const std::filesystem::path& profileDir);
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;
    ~HeadlessChromium();

    bool ready() const { return !session_.empty(); }
    // A script that runs in every document before the page's own.
    bool addInitScript(std::string_view source);
    bool navigate(const std::string& url);
    // The value of a JavaScript expression (promises awaited); nothing when it threw.
    std::optional<json::Value> eval(std::string_view expression);
    std::string text(std::string_view expression);
    // Polls until the expression is true; false at the deadline.
    bool waitFor(std::string_view expression, std::chrono::milliseconds limit = std::chrono::seconds(8));
    bool screenshot(const std::filesystem::path& file);

    // One DevTools call (params: a JSON object text); the result object, or nothing.
    std::optional<json::Value> call(std::string_view method, std::string_view params, bool onPage = true);

private:
    bool sendMessage(const std::string& message);
    std::optional<json::Value> readReply(int id, std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    std::string pending_;
    std::string session_;
};

// A JSON string literal of text.
std::string jsonText(std::string_view text);

}  // namespace velm::test
