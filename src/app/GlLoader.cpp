#include "app/GlLoader.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <string>

namespace velm {
namespace {

using GetStringFunction = PFNGLGETSTRINGPROC;

GetStringFunction g_realGetString = nullptr;

const GLubyte* APIENTRY gl41GetString(GLenum name) {
    if (name != GL_VERSION) return g_realGetString(name);
    static const std::string version = [] {
        const auto* real = reinterpret_cast<const char*>(g_realGetString(GL_VERSION));
        return "4.1 (--gl41, Treiber: " + std::string(real != nullptr ? real : "") + ")";
    }();
    return reinterpret_cast<const GLubyte*>(version.c_str());
}

GLADapiproc gl41Loader(void*, const char* name) {
    if (std::string(name) != "glGetString") return glfwGetProcAddress(name);
    g_realGetString = reinterpret_cast<GetStringFunction>(glfwGetProcAddress(name));
    if (g_realGetString == nullptr) return nullptr;
    return reinterpret_cast<GLADapiproc>(&gl41GetString);
}

// Claims the newest version the loader knows and resolves nothing else: one pass with it sets every
// entry point to null.
const GLubyte* APIENTRY newestVersionString(GLenum) {
    return reinterpret_cast<const GLubyte*>("4.6");
}

GLADapiproc clearingLoader(void*, const char* name) {
    if (std::string(name) != "glGetString") return nullptr;
    return reinterpret_cast<GLADapiproc>(&newestVersionString);
}

}  // namespace

int loadGlEntryPoints(bool imitateGl41) {
    if (imitateGl41) {
        // The context may have been loaded in full already; the 4.2 and 4.3 entry points must not
        // survive from then, or a path for old drivers could call them unnoticed.
        gladLoadGLUserPtr(clearingLoader, nullptr);
        return gladLoadGLUserPtr(gl41Loader, nullptr);
    }
    return gladLoadGL(glfwGetProcAddress);
}

}  // namespace velm
