/*
 * Checks plane copies byte by byte and the conversions between sample counts and microseconds at
 * their rounding and range limits. The copy tests wrap byte vectors as source and destination
 * planes, run CopyPlane, then compare the destination with values worked out from the strides. The
 * time tests need no set-up and share no state.
 */
#include "Media/MediaFunctions.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <climits>
#include <cstdint>
#include <numeric>
#include <vector>

using namespace Tolvek::Proc;
using Details::PlaneTemplate;

namespace {

// Bytes 0, 1, 2, ... so every byte tells where it came from.
std::vector<unsigned char> Numbered(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    // The count wraps after 255; the largest buffer here has 65 bytes, so its values stay unique
    // and below the 0xEE fill.
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

} // namespace

TEST(CopyPlane, CopiesRowsAtEachStrideAndNothingOutsideThem)
{
    // Rows of 6 bytes; a stride of 6 packs one plane tight, which alone allows a single copy.
    struct Case {
        std::int64_t from, to;
    };
    // Equal strides alone don't allow a single copy: with 10 and 10, bytes 6 to 9 of each row must
    // keep their fill.
    const Case cases[] = {{10, 16}, {6, 16}, {16, 6}, {6, 6}, {10, 10}};
    for (const Case& c : cases) {
        const std::vector<unsigned char> source = Numbered(static_cast<std::size_t>(c.from) * 4 + 1);
        // The fifth row lies past the plane and shows a write beyond the last row.
        std::vector<unsigned char> destination(static_cast<std::size_t>(c.to) * 5, 0xEE);
        CopyPlane(PlaneTemplate<1>(source.data() + 1, c.from, 6, 4, 0, false),
            PlaneTemplate<0>(destination.data(), c.to, 6, 4, 0, false));
        for (std::int64_t row = 0; row < 5; ++row)
            for (std::int64_t column = 0; column < c.to; ++column) {
                // With strides 10 to 16, row 2, column 3 expects 10 * 2 + 1 + 3 = 24.
                const int expected = row < 4 && column < 6 ? static_cast<int>(c.from * row + 1 + column) : 0xEE;
                ASSERT_EQ(destination[c.to * row + column], expected)
                    << "strides " << c.from << " to " << c.to << " at " << row << "," << column;
            }
    }
}

TEST(CopyPlane, ContiguousAndBottomUpPlanes)
{
    const std::vector<unsigned char> source = Numbered(8 * 3);
    std::vector<unsigned char> contiguous(8 * 3);
    CopyPlane(
        PlaneTemplate<1>(source.data(), 8, 8, 3, 0, false), PlaneTemplate<0>(contiguous.data(), 8, 8, 3, 0, false));
    EXPECT_EQ(contiguous, source);

    std::vector<unsigned char> flipped(8 * 3);
    // The source starts at its last row and steps back, so the rows begin with 16, 8 and 0.
    CopyPlane(
        PlaneTemplate<1>(source.data() + 16, -8, 8, 3, 0, false), PlaneTemplate<0>(flipped.data(), 8, 8, 3, 0, false));
    EXPECT_EQ(flipped[0], 16);
    EXPECT_EQ(flipped[16], 0);
}

TEST(CopyPlane, NeverWritesPastTheSmallerPlane)
{
    const std::vector<unsigned char> source = Numbered(4 * 4);
    std::vector<unsigned char> destination(2 * 2);
    CopyPlane(
        PlaneTemplate<1>(source.data(), 4, 4, 4, 0, false), PlaneTemplate<0>(destination.data(), 2, 2, 2, 0, false));
    EXPECT_EQ(destination, (std::vector<unsigned char>{0, 1, 4, 5}));
}

TEST(SampleTime, ConversionsRoundToNearest)
{
    EXPECT_EQ(FrameSampleCount2Duration(1024, 48000), 21333);
    EXPECT_EQ(FrameSampleCount2Duration(1, 3), 333333);
    // 666666.67 rounds up; truncation would give 666666.
    EXPECT_EQ(FrameSampleCount2Duration(2, 3), 666667);
    EXPECT_EQ(FrameSampleCount2Duration(0, 44100), 0);
    // 21333 * 48000 / 1000000 is 1023.984, so a truncated round trip would lose a sample.
    EXPECT_EQ(Duration2SampleCount(21333, 48000), 1024);
    // 10 microseconds are 0.48 samples, 11 are 0.528.
    EXPECT_EQ(Duration2SampleCount(10, 48000), 0);
    EXPECT_EQ(Duration2SampleCount(11, 48000), 1);
    EXPECT_EQ(Duration2SampleCount(-21333, 48000), -1024);
}

TEST(SampleTime, ExtremesSaturateInsteadOfWrapping)
{
    EXPECT_EQ(Duration2SampleCount(LLONG_MAX, 48000), INT_MAX);
    EXPECT_EQ(Duration2SampleCount(LLONG_MIN, 48000), INT_MIN);
    EXPECT_EQ(Duration2SampleCount(1000000, 0), 0);
    EXPECT_EQ(FrameSampleCount2Duration(ULLONG_MAX, 1), LLONG_MAX);
    // A zero rate gives no duration, and 0 would pass for a real one.
    EXPECT_EQ(FrameSampleCount2Duration(100, 0), UnsetTime);
}

TEST(SampleTime, UnsetTimeIsTheLowestTimeAsInFFmpeg)
{
    EXPECT_EQ(UnsetTime, INT64_MIN);
    EXPECT_EQ(UnsetTime, AV_NOPTS_VALUE);
}
