// The program's window on the test display, found through the X server, and keys sent to it the way
// the X server delivers them.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace velm::test {

// A connection to the display `name` (nullptr: DISPLAY's) whose request failures (a window of another
// test gone meanwhile) do not end the test; nullptr when there is no display.
Display* openDisplay(const char* name = nullptr);

// The window the window library made for process `pid` under `parent` (other tests' programs may have
// windows on the same display); 0 when there is none (yet).
Window findWindow(Display* display, Window parent, pid_t pid);

// The window of `pid` once it shows, or 0 when none showed within `limit`.
Window waitForWindow(Display* display, pid_t pid, std::chrono::milliseconds limit);

// Sends the window an input event as the X server would deliver it (key, button and motion events
// share these fields).
template <typename Event>
void sendEvent(Display* display, Window window, int type, long mask, Event event) {
    event.type = type;
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.same_screen = True;
    XSendEvent(display, window, True, mask, reinterpret_cast<XEvent*>(&event));
    XFlush(display);
}

void sendKey(Display* display, Window window, unsigned long keysym, bool press);

// An X server of the test's own (Xvfb). Input sent to a program there is not disturbed by other tests:
// on a shared display their windows come and go under the pointer and take the focus, and a window that
// loses the focus forgets the keys held down in it.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N" once the server accepts clients; empty when it did not start within 30 s.
    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

}  // namespace velm::test
