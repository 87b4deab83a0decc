/*
 * Pins down the arithmetic and conversions for media times, where one value of the 64-bit range,
 * UnsetTime, means no time. A table runs the same operand pairs through the wrapping and
 * saturating rules, and further tests cover the sum that can refuse, rescaling to and from FFmpeg
 * time bases, the time base check and the duration stored in a frame. The tests share only
 * constants, so they can run in any order.
 */
#include "Proc/Private/MediaTime.h"

#include "support/Raised.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace MediaTime = Tolvek::Proc::MediaTime;
using Tolvek::Proc::UnsetTime;

namespace {

constexpr long long Latest = std::numeric_limits<long long>::max();
constexpr AVRational Milliseconds{1, 1000};

// One row: two operands and what each rule makes of their sum or difference.
struct Row {
    long long a;
    long long b;
    long long wrappingSum;
    long long wrappingDifference;
    // UnsetTime in either operand gives UnsetTime; otherwise a sum past the top stops at Latest.
    long long sumKeepingUnset;
    // UnsetTime counts as an ordinary number here, and a sum that would land on it or below
    // becomes EarliestSet, so the result never reads as unset.
    long long sumAboveUnset;
    long long differenceAboveUnset;
};

// UnsetTime is the lowest value, so Latest + 1 wraps onto it and UnsetTime - 250 wraps to Latest -
// 249. In the row UnsetTime + 5 and -5 the exact sum is UnsetTime: the keeping rule returns it,
// the other lifts it to EarliestSet.
const Row rows[] = {
    {1000, 250, 1250, 750, 1250, 1250, 750},
    {UnsetTime, 250, UnsetTime + 250, Latest - 249, UnsetTime, UnsetTime + 250, MediaTime::EarliestSet},
    {1000, UnsetTime, UnsetTime + 1000, UnsetTime + 1000, UnsetTime, UnsetTime + 1000, Latest},
    {Latest, 1, UnsetTime, Latest - 1, Latest, Latest, Latest - 1},
    {Latest - 5, 10, UnsetTime + 4, Latest - 15, Latest, Latest, Latest - 15},
    {UnsetTime + 3, 5, UnsetTime + 8, Latest - 1, UnsetTime + 8, UnsetTime + 8, MediaTime::EarliestSet},
    {UnsetTime + 5, -5, UnsetTime, UnsetTime + 10, UnsetTime, MediaTime::EarliestSet, UnsetTime + 10},
    {-10, -20, -30, 10, -30, -30, 10},
};

} // namespace

TEST(MediaTime, EachRuleAtTheEndsOfTheRange)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " and " << row.b);
        EXPECT_EQ(MediaTime::WrappingAdd(row.a, row.b), row.wrappingSum);
        EXPECT_EQ(MediaTime::WrappingSubtract(row.a, row.b), row.wrappingDifference);
        EXPECT_EQ(MediaTime::SaturatingAddKeepingUnset(row.a, row.b), row.sumKeepingUnset);
        EXPECT_EQ(MediaTime::SaturatingAddAboveUnset(row.a, row.b), row.sumAboveUnset);
        EXPECT_EQ(MediaTime::SaturatingSubtractAboveUnset(row.a, row.b), row.differenceAboveUnset);
    }
}

TEST(MediaTime, ExactSumRefusesWhatOverflows)
{
    EXPECT_EQ(MediaTime::ExactSum(40, 2), 42);
    // UnsetTime is a plain number to this rule: adding 0 fits, while adding -1 below leaves the
    // range and yields no sum.
    EXPECT_EQ(MediaTime::ExactSum(UnsetTime, 0), UnsetTime);
    EXPECT_FALSE(MediaTime::ExactSum(Latest, 1));
    EXPECT_FALSE(MediaTime::ExactSum(UnsetTime, -1));
}

TEST(MediaTime, RescalesAndKeepsUnsetTimesAndDurations)
{
    // 1500 ticks of 1/1000 s are 1.5 s, or 1500000 microseconds, the unit on the other side of the
    // conversion.
    EXPECT_EQ(MediaTime::FromTimeBase(1500, Milliseconds), 1500000);
    EXPECT_EQ(MediaTime::ToTimeBase(1500499, Milliseconds), 1500);
    EXPECT_EQ(MediaTime::ToTimeBase(1500500, Milliseconds), 1501) << "rounds to nearest";
    EXPECT_EQ(MediaTime::FromTimeBase(AV_NOPTS_VALUE, Milliseconds), UnsetTime);
    EXPECT_EQ(MediaTime::ToTimeBase(UnsetTime, Milliseconds), AV_NOPTS_VALUE);
    EXPECT_EQ(MediaTime::DurationFromTimeBase(0, Milliseconds), UnsetTime) << "FFmpeg's unknown duration";
    EXPECT_EQ(MediaTime::DurationToTimeBase(UnsetTime, Milliseconds), 0);
    EXPECT_EQ(MediaTime::DurationFromTimeBase(40, Milliseconds), 40000);
    EXPECT_EQ(MediaTime::DurationFromTimeBase(-1, Milliseconds), -1000) << "only 0 reads as unset";
    EXPECT_EQ(MediaTime::DurationToTimeBase(40000, Milliseconds), 40);
}

TEST(MediaTime, RefusesTimeBasesThatAreNotPositive)
{
    MediaTime::CheckTimeBase(Milliseconds);
    // Numerator and denominator each appear once as zero and once as negative, so a check of one
    // field alone would fail here.
    for (const AVRational base : {AVRational{0, 1}, AVRational{1, 0}, AVRational{-1, 1000}, AVRational{1, -1000}}) {
        const auto refused = Tolvek::Testing::Caught<Tolvek::Testing::Raised<std::invalid_argument>>(
            [&] { MediaTime::CheckTimeBase(base); });
        EXPECT_EQ(Tolvek::Testing::FirstLine(refused),
            "Time base " + std::to_string(base.num) + "/" + std::to_string(base.den) + " is not positive");
    }
}

// The duration a frame carries is the field FFmpeg keeps it in: FFmpeg's copy of the frame's
// properties carries it.
TEST(MediaTime, FrameDurationIsFFmpegsOwn)
{
    AVFrame* frame = av_frame_alloc();
    AVFrame* copy = av_frame_alloc();
    ASSERT_TRUE(frame && copy);
    MediaTime::SetFrameDuration(*frame, 1234);
    EXPECT_EQ(MediaTime::FrameDuration(*frame), 1234);
    EXPECT_EQ(av_frame_copy_props(copy, frame), 0);
    EXPECT_EQ(MediaTime::FrameDuration(*copy), 1234);
    av_frame_free(&copy);
    av_frame_free(&frame);
}
