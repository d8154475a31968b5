/*
 * Finds another process's window by walking the X server's window tree for a matching _NET_WM_PID,
 * polls until it appears, and sends it synthetic key events. It also runs a private Xvfb as a
 * child process, which reports its display number through a pipe. A PrivateDisplay has to outlive
 * the connections opened on its name(), because its destructor stops the server. Failure shows as
 * 0, nullptr or an empty name, not as an exception.
 */
#include "app/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace velm::test {

namespace {

// Other tests open and close windows on the same display while the tree is walked; a window gone in
// between makes its request fail, which must not end the test (Xlib's default handler exits).
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

Display* openDisplay(const char* name) {
    // The handler belongs to the whole process, not to one connection, so it also covers displays
    // opened elsewhere in the test.
    XSetErrorHandler(ignoreXError);
    return XOpenDisplay(name);
}

Window findWindow(Display* display, Window parent, pid_t pid) {
    // With True the atom is looked up but not created; None means no client has used the name yet,
    // so no window can carry the property.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (pidAtom != None &&
        XGetWindowProperty(display, parent, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data != nullptr) {
        // Xlib returns format 32 items as unsigned long, 8 bytes each on 64-bit Linux, so the
        // value is read as a long and then narrowed.
        const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        const bool match = format == 32 && items == 1 && owner == pid;
        XFree(data);
        if (match) return parent;
    }
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window destroyed since its parent was listed ends only this branch; the caller goes on
    // with the next sibling.
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    // Depth first, and a window is tested before its children, so the outermost match on a branch
    // wins.
    for (unsigned int i = 0; i < count && found == 0; ++i) found = findWindow(display, children[i], pid);
    if (children != nullptr) XFree(children);
    return found;
}

Window waitForWindow(Display* display, pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (const Window window = findWindow(display, DefaultRootWindow(display), pid); window != 0) return window;
        // Tested after the search, so even a zero limit gets one full walk.
        if (std::chrono::steady_clock::now() > deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void sendKey(Display* display, Window window, unsigned long keysym, bool press) {
    XKeyEvent event{};
    event.keycode = XKeysymToKeycode(display, keysym);
    sendEvent(display, window, press ? KeyPress : KeyRelease, press ? KeyPressMask : KeyReleaseMask, event);
}

namespace {

// Reads the display number Xvfb writes to `fd` once it is ready; -1 when none came before `deadline`.
int readDisplayNumber(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        // Recomputed on each pass so that a number arriving in pieces still shares one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // A negative timeout would make poll wait forever, hence the test of `left` first.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return -1;
        char buffer[16];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero is end of file: Xvfb exited without reporting. It is seen only because the parent
        // has closed its own write end.
        if (got <= 0) return -1;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return std::atoi(text.c_str());
}

}  // namespace

PrivateDisplay::PrivateDisplay() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    const std::string fd = std::to_string(pipeFds[1]);  // before the fork: the child only calls exec
    server_ = ::fork();
    if (server_ == 0) {
        ::fcntl(pipeFds[1], F_SETFD, 0);  // the one descriptor Xvfb keeps: it tells the display there
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (server_ > 0) {
        const int number = readDisplayNumber(pipeFds[0], std::chrono::steady_clock::now() + std::chrono::seconds(30));
        // "99\n" is read as 99 and becomes ":99". On a timeout the name stays empty, but server_
        // is set, so the destructor still stops the child.
        if (number >= 0) name_ = ":" + std::to_string(number);
    }
    ::close(pipeFds[0]);
}

PrivateDisplay::~PrivateDisplay() {
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Zero means still running; the process id (reaped) or -1 (error) ends the loop.
    while (::waitpid(server_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(server_, SIGKILL);
            ::waitpid(server_, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace velm::test
