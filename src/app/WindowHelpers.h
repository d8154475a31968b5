// What the window library does not give the application directly: the program window in full screen
// on its monitor, the monitor that holds the window, and a process activity against throttling.
// Main thread only.
#pragma once

struct GLFWwindow;
struct GLFWmonitor;

namespace velm::mac {

// Whether the window fills a monitor in full screen. A null window gives false.
bool isFullscreen(GLFWwindow* window);

// Requests the opposite of the current state: full screen on the monitor that holds most of the
// window, or back to the window's last windowed position and size. A null window does nothing.
void toggleFullscreen(GLFWwindow* window);

// Keeps the system from throttling the visualisation without keeping the display awake. Any number
// of calls; nothing to do on this system, which does not throttle a visible program.
void keepAwake();

}  // namespace velm::mac

namespace velm {

// The connected monitor whose area overlaps the window most (the first monitor when none does);
// null without monitors.
GLFWmonitor* monitorOfWindow(GLFWwindow* window);

}  // namespace velm
