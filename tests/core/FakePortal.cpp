/*
 * Plays the file chooser on the bus by parsing each call into a record, replying with a request
 * path and later sending the Response signal the test chose. The bus service calls handle for
 * messages and sendQueued for pending work, while the test calls waitForRequest, respond and quit;
 * the two sides meet only in the state under the mutex and in the atomic close counter. Answers go
 * to the caller and path stored last, so a test waits for its request before it responds.
 * respondAsStranger bypasses all this with a connection of its own.
 */
#include "core/FakePortal.h"

#include <chrono>

namespace velm::test {
namespace {

// The type is checked first because libdbus writes whatever the argument holds into the given
// pointer. The text belongs to the message, so it is returned as a copy; another type gives an
// empty string.
std::string stringOf(DBusMessageIter& iter) {
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return {};
    const char* text = nullptr;
    dbus_message_iter_get_basic(&iter, &text);
    return text;
}

bool boolOf(DBusMessageIter& iter) {
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_BOOLEAN) return false;
    // libdbus stores a boolean as 32 bits, so it needs a dbus_bool_t here; a C++ bool would be too
    // small.
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&iter, &value);
    return value;
}

// Every glob of a(sa(us)).
void readPatterns(DBusMessageIter& filters, std::vector<std::string>& patterns) {
    // Each filter is a name and a list of (kind, glob) pairs; the two next calls step over the
    // name and the kind. A filter "Images" with (0, "*.png") and (0, "*.jpg") adds those two
    // globs, and the globs of all filters end up in one flat list.
    DBusMessageIter filter;
    for (dbus_message_iter_recurse(&filters, &filter); dbus_message_iter_get_arg_type(&filter) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&filter)) {
        DBusMessageIter field;
        DBusMessageIter pattern;
        dbus_message_iter_recurse(&filter, &field);
        dbus_message_iter_next(&field);
        for (dbus_message_iter_recurse(&field, &pattern); dbus_message_iter_get_arg_type(&pattern) == DBUS_TYPE_STRUCT;
             dbus_message_iter_next(&pattern)) {
            DBusMessageIter part;
            dbus_message_iter_recurse(&pattern, &part);
            dbus_message_iter_next(&part);
            patterns.push_back(stringOf(part));
        }
    }
}

// As the real portal does: a signal addressed to the caller alone.
void sendResponse(DBusConnection* connection, const std::string& caller, const std::string& path, unsigned response,
                  const std::vector<std::string>& uris) {
    DBusMessage* signal = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
    // Without a destination the bus would treat the signal as a broadcast.
    dbus_message_set_destination(signal, caller.c_str());
    DBusMessageIter args;
    DBusMessageIter results;
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter list;
    dbus_message_iter_init_append(signal, &args);
    const dbus_uint32_t code = response;
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &results);
    // The "uris" entry is written for every response code, with an empty list when there are none.
    // Containers must be closed in the reverse of the order they were opened.
    dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    const char* key = "uris";
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
    for (const std::string& uri : uris) {
        const char* text = uri.c_str();
        dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
    }
    dbus_message_iter_close_container(&variant, &list);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&results, &entry);
    dbus_message_iter_close_container(&args, &results);
    // Sending only queues the message and takes its own reference, so ours can be dropped right
    // after.
    dbus_connection_send(connection, signal, nullptr);
    dbus_message_unref(signal);
}

}  // namespace

// The service is initialised last, so the mutex and the queues its callbacks use already exist
// when it first calls them.
FakePortal::FakePortal(const std::string& address)
    : service(
          address, "org.freedesktop.portal.Desktop",
          [this](DBusConnection* connection, DBusMessage* message) { handle(connection, message); },
          [this](DBusConnection* connection) { return sendQueued(connection); }) {}

FakePortal::~FakePortal() = default;

bool FakePortal::waitForRequest(Request& request) {
    std::unique_lock lock(mutex);
    // Requests stay in the list and taken counts those handed out, so one that arrived before this
    // call is returned at once: with two recorded and one taken, requests[1] is next. On a timeout
    // the caller's request is left untouched.
    if (!arrived.wait_for(lock, std::chrono::seconds(10), [this] { return requests.size() > taken; })) return false;
    request = requests[taken++];
    return true;
}

void FakePortal::respond(unsigned response, const std::vector<std::string>& uris) {
    std::lock_guard lock(mutex);
    // Only queued here; sendQueued sends it and picks the addressee at that moment.
    answers.emplace_back(response, uris);
}

void FakePortal::quit() {
    std::lock_guard lock(mutex);
    leave = true;
}

void FakePortal::respondAsStranger(const std::string& address, const Request& request, const std::string& uri) {
    DBusConnection* stranger = openBusConnection(address);
    if (stranger == nullptr) return;
    // Caller, path and content match a real answer; only the sender's unique name differs.
    sendResponse(stranger, request.caller, request.handle, 0, {uri});
    // The signal is merely queued so far and has to go out before the connection closes.
    dbus_connection_flush(stranger);
    closeBusConnection(stranger);
}

bool FakePortal::sendQueued(DBusConnection* connection) {
    std::lock_guard lock(mutex);
    // Checked before the answers, so any still queued at quit are dropped.
    if (leave) {
        dbus_connection_close(connection);
        return false;
    }
    for (const auto& [response, uris] : answers) sendResponse(connection, caller, handlePath, response, uris);
    answers.clear();
    return true;
}

void FakePortal::handle(DBusConnection* connection, DBusMessage* message) {
    if (dbus_message_is_method_call(message, "org.freedesktop.portal.Request", "Close")) {
        ++closes;
        return;
    }
    const bool open = dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "OpenFile");
    const bool save = dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "SaveFile");
    if (!open && !save) return;
    Request request;
    request.method = open ? "OpenFile" : "SaveFile";
    std::string token;
    DBusMessageIter args;
    DBusMessageIter options;
    dbus_message_iter_init(message, &args);
    request.parent = stringOf(args);
    // The arguments are parent window, title and options; two steps pass over the title, which is
    // not recorded.
    dbus_message_iter_next(&args);
    dbus_message_iter_next(&args);
    for (dbus_message_iter_recurse(&args, &options); dbus_message_iter_get_arg_type(&options) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&options)) {
        DBusMessageIter entry;
        DBusMessageIter value;
        dbus_message_iter_recurse(&options, &entry);
        const std::string key = stringOf(entry);
        dbus_message_iter_next(&entry);
        // Option values are variants, so one more level leads to the value itself. Options not
        // named below are skipped.
        dbus_message_iter_recurse(&entry, &value);
        if (key == "handle_token") token = stringOf(value);
        if (key == "multiple") request.multiple = boolOf(value);
        if (key == "directory") request.directory = boolOf(value);
        if (key == "current_name") request.currentName = stringOf(value);
        if (key == "filters") readPatterns(value, request.patterns);
    }
    // The path follows the portal's convention, which lets a client work it out before it calls:
    // sender ":1.42" with token "t" gives ".../request/1_42/t". A dot is not allowed in an object
    // path.
    std::string sender = dbus_message_get_sender(message) + 1;  // without the ':'
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    DBusMessage* reply = dbus_message_new_method_return(message);
    const char* handle = path.c_str();
    dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
    // The reply is queued before the request is recorded below, so a Response to it cannot precede
    // it on this connection.
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);

    request.caller = dbus_message_get_sender(message);
    request.handle = path;
    // Everything so far used locals, so the lock covers just the publishing. Caller and path are
    // overwritten each time, which is why only the newest request can be answered.
    std::lock_guard lock(mutex);
    caller = request.caller;
    handlePath = path;
    requests.push_back(request);
    arrived.notify_all();
}

}  // namespace velm::test
