#pragma once
// Runs a call in a child process, so that a crash inside FFmpeg's code is one failed case of a
// suite instead of the end of the test program.

extern "C" {
#include <sys/wait.h>
#include <unistd.h>
}

#include <cstdio>
#include <cstring>
#include <string>

namespace Tolvek::Testing {

// How a child that ran `call` ended: "exit N" with the status `call` returned (an exception out
// of it is status 99), or "signal N (name)". The child leaves with _exit, so it runs none of the
// parent's destructors or exit handlers. Sanitizers end a child they catch with "exit 1".
template <typename Call> std::string InChildProcess(Call&& call)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        int status = 99;
        try {
            status = call();
        } catch (...) {
        }
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return "waitpid failed";
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "exit " + std::to_string(WEXITSTATUS(status));
}

} // namespace Tolvek::Testing
