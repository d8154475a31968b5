/*
 * Starts GLFW, opens a window with an OpenGL context and loads the entry points, and undoes this
 * on destruction. open may be called again: GLFW is started only once per object, and an earlier
 * window is replaced. Each failing step leaves its reason in error.
 */
#include "render/GlContext.h"

#include "core/Log.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

namespace velm {
namespace {

void logGlfwError(int code, const char* description) {
    log::warn("GLFW {}: {}", code, description != nullptr ? description : "");
}

}  // namespace

GlContext::~GlContext() {
    // Must come before glfwTerminate, which destroys all remaining windows and would leave window_
    // dangling.
    if (window_ != nullptr) glfwDestroyWindow(window_);
    if (ownsGlfw_) glfwTerminate();
}

bool GlContext::open(int width, int height, const std::string& title, const WindowHints& hints) {
    error.clear();
    if (!ownsGlfw_) {
        const GLFWerrorfun previous = glfwSetErrorCallback(logGlfwError);
        if (previous != nullptr) glfwSetErrorCallback(previous);  // keep the owner's own reporting
        if (glfwInit() != GLFW_TRUE) {
            error = "GLFW konnte nicht initialisiert werden.";
            return false;
        }
        ownsGlfw_ = true;
    }
    // GLFW keeps hints between windows, so leftovers from an earlier one are cleared first.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, hints.scaleToMonitor ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, hints.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, hints.floating ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        error = "Kein Fenster mit OpenGL 4.1";
        return false;
    }
    // The old window goes only once the new one exists, so a failed creation leaves it usable.
    if (window_ != nullptr) glfwDestroyWindow(window_);
    window_ = window;
    glfwMakeContextCurrent(window_);
    // Needs the current context set just above; returns 0 on failure.
    const int version = gladLoadGL(glfwGetProcAddress);
    major_ = GLAD_VERSION_MAJOR(version);
    minor_ = GLAD_VERSION_MINOR(version);
    if (version == 0 || major_ * 10 + minor_ < 41) {
        error = "OpenGL 4.1 nicht verfügbar";
        return false;
    }
    return true;
}

}  // namespace velm
