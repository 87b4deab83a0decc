// FFmpeg's statuses as the library raises them: flow apart from failure, one exception naming the
// call with FFmpeg's text and code, thrown from the function that met the status.

#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/FFmpegStatus.h"
#include "support/Raised.h"

extern "C" {
#include <libavutil/error.h>
}

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>

using namespace Tolvek;
using Proc::FFmpegStatus::IsFlow;

// External linkage, so that the call stack can name the raising function.
void CheckOpen(int status) { TOLVEK_CHECK_FFMPEG(status, "avcodec_open2 for libx264"); }

TEST(FFmpegStatus, OnlyAgainAndEndOfStreamAreFlow)
{
    EXPECT_TRUE(IsFlow(AVERROR(EAGAIN)));
    EXPECT_TRUE(IsFlow(AVERROR_EOF));
    for (const int status : {0, 1, AVERROR(EINVAL), AVERROR(ENOMEM), AVERROR_INVALIDDATA, AVERROR_EXIT})
        EXPECT_FALSE(IsFlow(status)) << status;
}

TEST(FFmpegStatus, AFailureNamesTheCallFFmpegsTextAndCodeAndTheRaisingFunction)
{
    struct Case {
        int status;
        const char* description;
    };
    const Case cases[] = {
        {AVERROR(EINVAL), "avcodec_open2 for libx264: Invalid argument"},
        {AVERROR_INVALIDDATA, "avcodec_open2 for libx264: Invalid data found when processing input"},
        {-123456, "avcodec_open2 for libx264: Error number -123456 occurred"},
    };
    for (const Case& c : cases) {
        const auto failure = Testing::Caught<Exception>([&] { CheckOpen(c.status); });
        EXPECT_EQ(Testing::Description(failure), c.description);
        const int* status = boost::get_error_info<Proc::TagFFmpegStatus>(failure);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(*status, c.status);
        Testing::ExpectThrowSite(failure, "tests/FFmpegStatus_test.cpp", "CheckOpen");
        const std::string* stack = boost::get_error_info<TagCallStack>(failure);
        ASSERT_NE(stack, nullptr);
        EXPECT_NE(stack->find("CheckOpen"), std::string::npos) << *stack;
    }
}

TEST(FFmpegStatus, OutOfMemoryIsBadAllocAndSuccessPasses)
{
    EXPECT_THROW(CheckOpen(AVERROR(ENOMEM)), std::bad_alloc);
    EXPECT_NO_THROW(CheckOpen(0));
    EXPECT_NO_THROW(CheckOpen(5));
}
