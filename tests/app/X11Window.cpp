#include "app/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <thread>

namespace velm::test {

namespace {

// Other tests open and close windows on the same display while the tree is walked; a window gone in
// between makes its request fail, which must not end the test (Xlib's default handler exits).
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

Display* openDisplay(const char* name) {
    XSetErrorHandler(ignoreXError);
    return XOpenDisplay(name);
}

Window findWindow(Display* display, Window parent, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (pidAtom != None &&
        XGetWindowProperty(display, parent, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data != nullptr) {
        const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        const bool match = format == 32 && items == 1 && owner == pid;
        XFree(data);
        if (match) return parent;
    }
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) found = findWindow(display, children[i], pid);
    if (children != nullptr) XFree(children);
    return found;
}

Window waitForWindow(Display* display, pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (const Window window = findWindow(display, DefaultRootWindow(display), pid); window != 0) return window;
        if (std::chrono::steady_clock::now() > deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void sendKey(Display* display, Window window, unsigned long keysym, bool press) {
    XKeyEvent event{};
    event.keycode = XKeysymToKeycode(display, keysym);
    sendEvent(display, window, press ? KeyPress : KeyRelease, press ? KeyPressMask : KeyReleaseMask, event);
}

}  // namespace velm::test
