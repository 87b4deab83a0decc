#pragma once
// Runs a piece of a test in a child process (fork, waitpid), so that a crash inside an outside
// library is one failed case instead of the end of the suite. The child sends back what its body
// returned through a pipe and leaves with _exit, so nothing of the parent's state (the test
// framework's, the sanitizers' exit checks) runs twice. Under AddressSanitizer with
// abort_on_error a crash arrives as SIGABRT after the sanitizer's report; ThreadSanitizer ends a
// crashed child, or one it finds a race in, with status 66.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace Tolvek::Testing {

// How a child ended: `returned` with the body's result in `output`, or not, with `failure`
// saying how (the exception the body threw, the signal that killed it, its exit status).
struct ChildOutcome {
    bool returned = false;
    std::string output;
    std::string failure;
};

namespace Details {

constexpr unsigned ChildSeconds = 60; // a hung child ends by SIGALRM
constexpr char Returned = 'R', Threw = 'T';

inline void WriteAll(int descriptor, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno != EINTR)
            return;
        written += count < 0 ? 0 : static_cast<std::size_t>(count);
    }
}

inline std::string ReadAll(int descriptor)
{
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t count = read(descriptor, chunk, sizeof chunk);
        if (count == 0 || (count < 0 && errno != EINTR))
            return bytes;
        bytes.append(chunk, count < 0 ? 0 : static_cast<std::size_t>(count));
    }
}

[[noreturn]] inline void RunChild(int descriptor, const std::function<std::string()>& body)
{
    alarm(ChildSeconds);
    std::string message;
    try {
        message = Returned + body();
    } catch (const std::exception& caught) {
        message = Threw + std::string(caught.what());
    } catch (...) {
        message = Threw + std::string("an exception of unknown type");
    }
    WriteAll(descriptor, message);
    _exit(0);
}

inline ChildOutcome Outcome(const std::string& message, int status)
{
    ChildOutcome outcome;
    if (WIFSIGNALED(status))
        outcome.failure
            = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        outcome.failure = "exited with status " + std::to_string(WEXITSTATUS(status));
    else if (message.empty())
        outcome.failure = "ended without a result";
    else if (message[0] == Threw)
        outcome.failure = "threw: " + message.substr(1);
    else
        outcome = {true, message.substr(1), {}};
    return outcome;
}

} // namespace Details

// Runs `body` in a child process and waits for it. std::runtime_error when no child can be made.
inline ChildOutcome RunInChild(const std::function<std::string()>& body)
{
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(nullptr); // or the child's exit writes the parent's buffered output again
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        close(ends[0]);
        Details::RunChild(ends[1], body);
    }
    close(ends[1]);
    const std::string message = Details::ReadAll(ends[0]);
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return Details::Outcome(message, status);
}

} // namespace Tolvek::Testing
