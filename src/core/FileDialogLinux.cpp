// File dialogs on Linux, tried in this order on the task's worker: the FileChooser of the desktop
// portal on the session bus, else `zenity`, else `kdialog` as a child process (argument vector, no
// shell). Every wait is cut short by the task's cancel flag; calls to the portal also have deadlines.
// Only the portal that answered the request may end it, and only local file URLs become paths.
#include "core/AsyncFileDialog.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/ChildProcess.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Text.h"

namespace velm {
namespace {

using Clock = std::chrono::steady_clock;
using Paths = std::vector<std::filesystem::path>;

constexpr int kPollMs = 50;                                  // how quickly a cancel is noticed
constexpr auto kBusCallLimit = std::chrono::seconds(2);      // the bus daemon's own answers
constexpr auto kPortalCallLimit = std::chrono::seconds(10);  // the portal may be started on demand
constexpr std::size_t kMaxOutput = 16u << 20;                // bytes kept of a dialog program's output

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr std::string_view kRequestPathPrefix = "/org/freedesktop/portal/desktop/request/";
// zenity joins several paths with this. The paths it prints are absolute and normalised: none holds
// "//", and each starts with '/', so the text can be split without doubt (see splitZenityOutput).
constexpr std::string_view kZenitySeparator = "//";
constexpr int kCancelledExit = 1;  // zenity and kdialog: the user closed the dialog without a choice

// --- Filters --------------------------------------------------------------------------------------

std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// "*.mp3", "*.MP3", ... : the dialogs match case-sensitively, and files from other systems often
// carry upper-case extensions.
std::vector<std::string> filterPatterns(const DialogRules& rules) {
    std::vector<std::string> patterns;
    for (const std::string_view extension : rules.extensions) {
        patterns.push_back(fmt::format("*.{}", extension));
        patterns.push_back(fmt::format("*.{}", upperCase(extension)));
    }
    return patterns;
}

// The filter's name: its lower-case patterns, a text no language has to translate.
std::string filterName(const DialogRules& rules) {
    std::string name;
    for (const std::string_view extension : rules.extensions) {
        if (!name.empty()) name += ' ';
        name += fmt::format("*.{}", extension);
    }
    return name;
}

std::string joinPatterns(const DialogRules& rules) {
    std::string joined;
    for (const std::string& pattern : filterPatterns(rules)) {
        if (!joined.empty()) joined += ' ';
        joined += pattern;
    }
    return joined;
}

// "x11:<hex id>" for the portal, from the window library when it is loaded; empty otherwise.
std::string portalParent(void* window) {
    if (window == nullptr) return {};
    using GetX11Window = unsigned long (*)(void*);
    const auto getX11Window = reinterpret_cast<GetX11Window>(::dlsym(RTLD_DEFAULT, "glfwGetX11Window"));
    if (getX11Window == nullptr) return {};
    const unsigned long id = getX11Window(window);
    return id != 0 ? fmt::format("x11:{:x}", id) : std::string();
}

// --- The desktop portal ---------------------------------------------------------------------------

struct MessageRef {
    explicit MessageRef(DBusMessage* m) : message(m) {}
    ~MessageRef() {
        if (message != nullptr) dbus_message_unref(message);
    }
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
    DBusMessage* message;
};

void appendString(DBusMessageIter& iter, const std::string& text) {
    const char* value = text.c_str();
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &value);
}

// Opens a dictionary entry {key: variant of signature} and lets fill write the value.
template <typename Fill>
void appendOption(DBusMessageIter& options, const char* key, const char* signature, Fill&& fill) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    fill(variant);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&options, &entry);
}

void appendBool(DBusMessageIter& options, const char* key, bool value) {
    appendOption(options, key, "b", [value](DBusMessageIter& variant) {
        const dbus_bool_t flag = value ? TRUE : FALSE;
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
    });
}

// filters a(sa(us)): one filter of glob patterns (kind 0).
void appendFilters(DBusMessageIter& options, const DialogRules& rules) {
    appendOption(options, "filters", "a(sa(us))", [&rules](DBusMessageIter& variant) {
        DBusMessageIter filters;
        DBusMessageIter filter;
        DBusMessageIter patterns;
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &filters);
        dbus_message_iter_open_container(&filters, DBUS_TYPE_STRUCT, nullptr, &filter);
        appendString(filter, filterName(rules));
        dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
        for (const std::string& glob : filterPatterns(rules)) {
            DBusMessageIter pattern;
            const dbus_uint32_t globKind = 0;
            dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
            dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &globKind);
            appendString(pattern, glob);
            dbus_message_iter_close_container(&patterns, &pattern);
        }
        dbus_message_iter_close_container(&filter, &patterns);
        dbus_message_iter_close_container(&filters, &filter);
        dbus_message_iter_close_container(&variant, &filters);
    });
}

// OpenFile or SaveFile (parent, title, options); the title stays the dialog's default.
DBusMessage* chooserRequest(const DialogRules& rules, const std::string& parent, const std::string& token) {
    DBusMessage* request =
        dbus_message_new_method_call(kPortalName, kPortalPath, kChooserInterface, rules.save ? "SaveFile" : "OpenFile");
    if (request == nullptr) return nullptr;
    DBusMessageIter args;
    DBusMessageIter options;
    dbus_message_iter_init_append(request, &args);
    appendString(args, parent);
    appendString(args, std::string());
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    appendOption(options, "handle_token", "s", [&token](DBusMessageIter& v) { appendString(v, token); });
    if (!rules.save) {
        appendBool(options, "multiple", rules.several);
        appendBool(options, "directory", rules.folders);
    }
    if (!rules.proposedName.empty()) {
        const std::string name(rules.proposedName);
        appendOption(options, "current_name", "s", [&name](DBusMessageIter& v) { appendString(v, name); });
    }
    if (!rules.extensions.empty()) appendFilters(options, rules);
    dbus_message_iter_close_container(&args, &options);
    return request;
}

// The paths of the "uris" result of a Response; URLs that name no local file are skipped.
Paths urisOf(DBusMessageIter& results) {
    Paths paths;
    if (dbus_message_iter_get_arg_type(&results) != DBUS_TYPE_ARRAY) return paths;
    DBusMessageIter entries;
    dbus_message_iter_recurse(&results, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        dbus_message_iter_get_basic(&entry, &key);
        if (std::string_view(key) != "uris" || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) {
            continue;
        }
        DBusMessageIter variant;
        DBusMessageIter uri;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
        dbus_message_iter_recurse(&variant, &uri);
        for (; dbus_message_iter_get_arg_type(&uri) == DBUS_TYPE_STRING; dbus_message_iter_next(&uri)) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&uri, &text);
            if (auto path = text::fileUrlPath(text)) paths.emplace_back(std::move(*path));
        }
    }
    return paths;
}

std::string responseRule(std::string_view requestPath) {
    return fmt::format("type='signal',interface='{}',member='Response',path='{}'", kRequestInterface, requestPath);
}

class PortalDialog {
public:
    explicit PortalDialog(const std::atomic<bool>& cancelFlag) : cancel(cancelFlag) {}
    ~PortalDialog() {
        if (bus == nullptr) return;
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
    PortalDialog(const PortalDialog&) = delete;
    PortalDialog& operator=(const PortalDialog&) = delete;

    // The chosen paths; none when no portal could take the request (another dialog should).
    std::optional<Paths> run(const DialogRules& rules, const std::string& parent);

private:
    bool connect();
    // The next message, or null on cancel, at the deadline or when the bus went away.
    DBusMessage* next(Clock::time_point deadline);
    // The reply to a call within the limit; null on error, cancel or deadline.
    DBusMessage* call(DBusMessage* message, Clock::duration limit);
    bool addMatch(const std::string& rule);
    std::optional<Paths> await(const std::string& handle, const std::string& portal);
    void closeRequest(const std::string& handle, const std::string& portal);

    const std::atomic<bool>& cancel;
    DBusConnection* bus = nullptr;
    std::string uniqueName;
};

bool PortalDialog::connect() {
    const std::string address = platform::sessionBusAddress();
    if (address.empty()) return false;
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (bus == nullptr) return false;
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // The greeting by hand, under a deadline (dbus_bus_register would wait up to 25 s).
    MessageRef hello(call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"),
                          kBusCallLimit));
    const char* name = nullptr;
    if (hello.message == nullptr ||
        !dbus_message_get_args(hello.message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        return false;
    }
    uniqueName = name;
    return true;
}

DBusMessage* PortalDialog::next(Clock::time_point deadline) {
    while (!cancel) {
        if (DBusMessage* message = dbus_connection_pop_message(bus)) {
            if (!dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) return message;
            dbus_message_unref(message);
            return nullptr;
        }
        if (Clock::now() >= deadline) return nullptr;
        if (!dbus_connection_read_write(bus, kPollMs)) return nullptr;
    }
    return nullptr;
}

DBusMessage* PortalDialog::call(DBusMessage* message, Clock::duration limit) {
    if (message == nullptr) return nullptr;
    dbus_uint32_t serial = 0;
    const bool sent = dbus_connection_send(bus, message, &serial);
    dbus_message_unref(message);
    if (!sent) return nullptr;
    const Clock::time_point deadline = Clock::now() + limit;
    while (DBusMessage* reply = next(deadline)) {
        if (dbus_message_get_reply_serial(reply) == serial) {
            if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) return reply;
            dbus_message_unref(reply);
            return nullptr;
        }
        dbus_message_unref(reply);  // nothing else is expected before the request exists
    }
    return nullptr;
}

bool PortalDialog::addMatch(const std::string& rule) {
    DBusMessage* request =
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
    if (request == nullptr) return false;
    const char* text = rule.c_str();
    dbus_message_append_args(request, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    MessageRef reply(call(request, kBusCallLimit));
    return reply.message != nullptr;
}

std::optional<Paths> PortalDialog::run(const DialogRules& rules, const std::string& parent) {
    if (!connect()) return std::nullopt;
    // The request's object path is known in advance from our name and token, so the answer is
    // listened for before the request exists.
    static std::atomic<unsigned> counter{0};
    const std::string token = fmt::format("velmoria_{}_{}", ::getpid(), counter++);
    std::string sender = uniqueName.substr(uniqueName.starts_with(':') ? 1 : 0);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    const std::string expected = fmt::format("{}{}/{}", kRequestPathPrefix, sender, token);
    const std::string portalGone =
        fmt::format("type='signal',sender='{}',member='NameOwnerChanged',arg0='{}'", DBUS_SERVICE_DBUS, kPortalName);
    if (!addMatch(responseRule(expected)) || !addMatch(portalGone)) return std::nullopt;
    MessageRef reply(call(chooserRequest(rules, parent, token), kPortalCallLimit));
    if (cancel) {
        // The request may exist already; the portal handles the Close after it, in sending order.
        closeRequest(expected, kPortalName);
        return Paths{};
    }
    const char* handle = nullptr;
    if (reply.message == nullptr ||
        !dbus_message_get_args(reply.message, nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID)) {
        return std::nullopt;  // no portal, or one without a file chooser
    }
    const char* portal = dbus_message_get_sender(reply.message);
    if (handle != expected && !addMatch(responseRule(handle))) return std::nullopt;
    return await(handle, portal != nullptr ? portal : "");
}

// Waits for the Response of the request, as long as the user keeps the dialog open.
std::optional<Paths> PortalDialog::await(const std::string& handle, const std::string& portal) {
    while (DBusMessage* message = next(Clock::time_point::max())) {
        MessageRef held(message);
        const char* from = dbus_message_get_sender(message);
        if (from == nullptr || portal != from) {
            const char* name = nullptr;
            const char* oldOwner = nullptr;
            const char* newOwner = nullptr;
            if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
                dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                      DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
                std::string_view(name) == kPortalName && std::string_view(oldOwner) == portal) {
                log::warn("Dateidialog: das Desktop-Portal hat sich beendet");
                return Paths{};
            }
            continue;
        }
        const char* path = dbus_message_get_path(message);
        if (!dbus_message_is_signal(message, kRequestInterface, "Response") || path == nullptr || handle != path) {
            continue;
        }
        DBusMessageIter args;
        dbus_uint32_t response = 2;
        if (!dbus_message_iter_init(message, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32) {
            return Paths{};
        }
        dbus_message_iter_get_basic(&args, &response);
        if (response != 0 || !dbus_message_iter_next(&args)) return Paths{};
        return urisOf(args);
    }
    if (cancel) {
        closeRequest(handle, portal);
    } else {
        log::warn("Dateidialog: Verbindung zum Sitzungsbus verloren");
    }
    return Paths{};
}

// Takes the dialog off the screen; the answer is not waited for.
void PortalDialog::closeRequest(const std::string& handle, const std::string& portal) {
    DBusMessage* close = dbus_message_new_method_call(portal.c_str(), handle.c_str(), kRequestInterface, "Close");
    if (close == nullptr) return;
    dbus_message_set_no_reply(close, TRUE);
    dbus_connection_send(bus, close, nullptr);
    dbus_connection_flush(bus);
    dbus_message_unref(close);
}

// --- zenity and kdialog ---------------------------------------------------------------------------

std::vector<std::string> zenityArguments(const DialogRules& rules) {
    std::vector<std::string> argv = {"zenity", "--file-selection"};
    if (rules.save) argv.insert(argv.end(), {"--save", "--confirm-overwrite"});
    if (rules.folders) argv.emplace_back("--directory");
    if (rules.several) argv.insert(argv.end(), {"--multiple", fmt::format("--separator={}", kZenitySeparator)});
    if (!rules.proposedName.empty()) argv.push_back(fmt::format("--filename={}", rules.proposedName));
    if (!rules.extensions.empty()) {
        argv.push_back(fmt::format("--file-filter={} | {}", filterName(rules), joinPatterns(rules)));
    }
    return argv;
}

// kdialog's URL variants: they print percent-encoded URLs, one per line, so a line feed or odd byte
// in a name cannot split or corrupt it. kdialog offers one folder at a time.
std::vector<std::string> kdialogArguments(const DialogRules& rules) {
    const std::string filter =
        rules.extensions.empty() ? std::string() : fmt::format("{}|{}", joinPatterns(rules), filterName(rules));
    if (rules.save) return {"kdialog", "--getsaveurl", std::string(rules.proposedName), filter};
    if (rules.folders) return {"kdialog", "--getexistingdirectoryurl", ""};
    std::vector<std::string> argv = {"kdialog", "--getopenurl", "", filter};
    if (rules.several) argv.insert(argv.end(), {"--multiple", "--separate-output"});
    return argv;
}

// zenity's output: the paths joined by "//" and one final line feed. Each path starts with '/', so
// a path runs from its leading slash to the next "//" after it ("/" itself ends in the "///" that
// follows it); line feeds and other bytes inside names stay as they are. zenity prints a name it
// cannot show as UTF-8 as "(null)": such pieces are skipped.
Paths splitZenityOutput(std::string_view output, bool several) {
    if (output.ends_with('\n')) output.remove_suffix(1);
    Paths paths;
    while (!output.empty()) {
        const bool path = output.front() == '/';
        const std::size_t end = several ? output.find(kZenitySeparator, path ? 1 : 0) : std::string_view::npos;
        if (path) paths.emplace_back(std::string(output.substr(0, end)));
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + kZenitySeparator.size());
    }
    return paths;
}

Paths splitKdialogOutput(std::string_view output) {
    Paths paths;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        if (auto path = text::fileUrlPath(output.substr(0, end))) paths.emplace_back(std::move(*path));
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return paths;
}

struct ChildOutcome {
    std::optional<ChildExit> end;  // none when it could not be waited for
    std::string output;
};

// Runs the program with its standard output into a pipe until it exits, or until the cancel flag,
// which kills it with anything it started. None when it could not be started (not installed); on
// cancel the output is empty.
std::optional<ChildOutcome> runChild(const std::vector<std::string>& arguments, const std::atomic<bool>& cancel) {
    std::optional<ChildProcess> child =
        ChildProcess::start(arguments, {.pipe = ChildPipe::Stdout, .quiet = true, .ownProcessGroup = true});
    if (!child) return std::nullopt;

    ChildOutcome outcome;
    char buffer[4096];
    for (bool open = true; open;) {
        if (cancel) {
            child->kill();
            return ChildOutcome{};
        }
        pollfd readable{child->pipe(), POLLIN, 0};
        if (::poll(&readable, 1, kPollMs) <= 0) continue;
        const ssize_t got = ::read(child->pipe(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) open = false;
        if (got > 0 && outcome.output.size() < kMaxOutput) outcome.output.append(buffer, static_cast<std::size_t>(got));
    }
    child->closePipe();
    // Output closed: the program is ending (or closed it early and keeps running until cancelled).
    outcome.end = child->wait(Clock::time_point::max(), cancel);
    if (cancel) return ChildOutcome{};
    return outcome;
}

// The chosen paths of zenity or kdialog; none when neither is installed.
std::optional<Paths> runDialogProgram(const DialogRules& rules, const std::atomic<bool>& cancel) {
    std::vector<std::string> argv = zenityArguments(rules);
    std::optional<ChildOutcome> outcome = runChild(argv, cancel);
    if (!outcome) {
        argv = kdialogArguments(rules);
        outcome = runChild(argv, cancel);
    }
    if (!outcome) return std::nullopt;
    if (cancel) return Paths{};
    const std::optional<ChildExit>& end = outcome->end;
    if (end && !end->exited) {
        log::warn("Dateidialog: {} wurde mit Signal {} beendet", argv[0], end->signal);
        return Paths{};
    }
    if (!end || end->code == kCancelledExit) return Paths{};
    if (end->code != 0) {
        log::warn("Dateidialog: {} endete mit Fehler {}", argv[0], end->code);
        return Paths{};
    }
    return argv[0] == "zenity" ? splitZenityOutput(outcome->output, rules.several)
                               : splitKdialogOutput(outcome->output);
}

Paths showDialog(DialogKind kind, const std::string& parent, const std::atomic<bool>& cancel) {
    const DialogRules rules = dialogRules(kind);
    if (std::optional<Paths> chosen = PortalDialog(cancel).run(rules, parent)) return std::move(*chosen);
    if (std::optional<Paths> chosen = runDialogProgram(rules, cancel)) return std::move(*chosen);
    log::warn("Dateidialog: weder Desktop-Portal noch zenity oder kdialog verfügbar");
    return {};
}

}  // namespace

namespace mac {

std::unique_ptr<FileDialogTask> beginFileDialog(DialogKind kind, void* window,
                                                std::function<void(std::vector<std::filesystem::path>)> done) {
    auto task = std::make_unique<FileDialogTask>();
    const std::string parent = portalParent(window);  // the window library is asked on the main thread
    const std::atomic<bool>& cancel = task->cancel;
    // Shared, so the completion is still there to be called when no thread can be started.
    auto completion = std::make_shared<std::function<void(std::vector<std::filesystem::path>)>>(std::move(done));
    dbus_threads_init_default();
    try {
        task->worker = std::thread([kind, parent, &cancel, completion] {
            (*completion)(showDialog(kind, parent, cancel));
        });
    } catch (const std::system_error&) {
        log::warn("Dateidialog: kein Thread verfügbar");
        (*completion)({});
    }
    return task;
}

}  // namespace mac
}  // namespace velm
