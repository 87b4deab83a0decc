// The child-process runner of the component suites: what a child returns comes back whole, and
// every other end of a child is one failure that says how it ended.

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

using Tolvek::Testing::ChildOutcome;
using Tolvek::Testing::RunInChild;

namespace {

TEST(ChildProcess, ReturnsWhatTheChildReturnedEvenBeyondThePipesBuffer)
{
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4093);
    const ChildOutcome outcome = RunInChild([&] { return bytes; });
    ASSERT_TRUE(outcome.returned) << outcome.failure;
    EXPECT_TRUE(outcome.output == bytes);
    EXPECT_EQ(outcome.failure, "");
}

TEST(ChildProcess, ReturnsAnEmptyResult)
{
    const ChildOutcome outcome = RunInChild([] { return std::string(); });
    ASSERT_TRUE(outcome.returned) << outcome.failure;
    EXPECT_EQ(outcome.output, "");
}

// A signal no sanitizer handles, so that every build sees the same end.
TEST(ChildProcess, NamesTheSignalThatKilledTheChild)
{
    const ChildOutcome outcome = RunInChild([]() -> std::string {
        raise(SIGKILL);
        return "not reached";
    });
    EXPECT_FALSE(outcome.returned);
    EXPECT_EQ(outcome.failure, "killed by signal 9 (Killed)");
}

TEST(ChildProcess, GivesTheExitStatusOfAChildThatLeftEarly)
{
    const ChildOutcome outcome = RunInChild([]() -> std::string { _exit(3); });
    EXPECT_FALSE(outcome.returned);
    EXPECT_EQ(outcome.failure, "exited with status 3");
}

TEST(ChildProcess, GivesTheExceptionTheBodyThrew)
{
    const ChildOutcome outcome = RunInChild([]() -> std::string { throw std::runtime_error("no encoder"); });
    EXPECT_FALSE(outcome.returned);
    EXPECT_EQ(outcome.failure, "threw: no encoder");
}

} // namespace
