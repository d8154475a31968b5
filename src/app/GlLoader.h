// Loads the OpenGL entry points of the current context, optionally as if the driver offered only
// OpenGL 4.1 ("--gl41"), so the paths for drivers without compute shaders can be tried anywhere.
#pragma once

namespace velm {

// The loaded version as major * 10000 + minor, 0 on failure. With imitateGl41 the version string
// reads "4.1 (--gl41, Treiber: <real version>)" for the loader and every later caller, so the 4.3
// entry points stay unloaded.
int loadGlEntryPoints(bool imitateGl41);

}  // namespace velm
