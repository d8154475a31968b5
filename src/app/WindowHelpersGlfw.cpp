// The window helpers on GLFW: full screen is GLFW's monitor mode, taking the monitor's current video
// mode so the display is not switched.
#include "app/WindowHelpers.h"

#include "app/WindowPlacement.h"

#include <GLFW/glfw3.h>

#include <map>
#include <vector>

namespace velm {
namespace {

// The windowed geometry each window had before it went full screen; main thread only.
std::map<GLFWwindow*, ScreenRect>& windowedGeometries() {
    static std::map<GLFWwindow*, ScreenRect> geometries;
    return geometries;
}

ScreenRect windowRect(GLFWwindow* window) {
    ScreenRect rect;
    glfwGetWindowPos(window, &rect.x, &rect.y);
    glfwGetWindowSize(window, &rect.width, &rect.height);
    return rect;
}

}  // namespace

GLFWmonitor* monitorOfWindow(GLFWwindow* window) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (monitors == nullptr || count <= 0) return nullptr;
    std::vector<ScreenRect> areas(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ScreenRect& area = areas[static_cast<std::size_t>(i)];
        glfwGetMonitorPos(monitors[i], &area.x, &area.y);
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
            area.width = mode->width;
            area.height = mode->height;
        }
    }
    return monitors[mostOverlappingMonitor(windowRect(window), areas)];
}

namespace mac {

bool isFullscreen(GLFWwindow* window) {
    return window != nullptr && glfwGetWindowMonitor(window) != nullptr;
}

void toggleFullscreen(GLFWwindow* window) {
    if (window == nullptr) return;
    auto& geometries = windowedGeometries();
    if (isFullscreen(window)) {
        const auto saved = geometries.find(window);
        const ScreenRect rect = saved != geometries.end() ? saved->second : ScreenRect{0, 0, 1280, 720};
        glfwSetWindowMonitor(window, nullptr, rect.x, rect.y, rect.width, rect.height, GLFW_DONT_CARE);
        return;
    }
    GLFWmonitor* monitor = monitorOfWindow(window);
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) return;
    geometries[window] = windowRect(window);
    glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

void keepAwake() {}

}  // namespace mac
}  // namespace velm
