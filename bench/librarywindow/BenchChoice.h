// Which parts of a benchmark command run: every part without arguments, else the ones named.
#pragma once

#include <cstring>

namespace velm::bench {

inline bool wanted(int argc, char** argv, const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

}  // namespace velm::bench
