// A process id that no running process has, for tests of what is left behind by writers that died.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velm::test {

// The id of a child that has ended and been reaped (ids are reused only after the whole range).
inline pid_t deadProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace velm::test
