// A hidden GLFW window with an OpenGL 4.1 core, forward-compatible context and the GL entry points
// loaded: what the program, the renderer's harness and the GL tests draw in. Main thread only.
// Read pixels from the back buffer before a swap: the front buffer of a hidden window is undefined.
#pragma once

#include <string>

struct GLFWwindow;

namespace velm {

// How the window is created, beyond the fixed context hints.
struct WindowHints {
    bool scaleToMonitor = false;  // size in screen coordinates follows the monitor's content scale
    bool decorated = true;        // title bar and borders
    bool floating = false;        // stays above other windows
};

class GlContext {
public:
    GlContext() = default;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;
    ~GlContext();  // destroys the window and ends GLFW if this object started it

    // Initialises GLFW (when not yet done), creates the hidden window, makes its context current and
    // loads the entry points. False with `error` set when any step fails or the context is older than 4.1.
    bool open(int width, int height, const std::string& title, const WindowHints& hints = {});

    GLFWwindow* window() const { return window_; }
    int versionMajor() const { return major_; }
    int versionMinor() const { return minor_; }
    // Whether the context offers OpenGL 4.3 (compute shaders and storage buffers).
    bool hasCompute() const { return major_ > 4 || (major_ == 4 && minor_ >= 3); }

    std::string error;  // why open failed; empty after success

private:
    GLFWwindow* window_ = nullptr;  // the hidden window, owned
    bool ownsGlfw_ = false;         // open initialised GLFW and terminates it again
    int major_ = 0;                 // context version as reported by the loader
    int minor_ = 0;
};

}  // namespace velm
