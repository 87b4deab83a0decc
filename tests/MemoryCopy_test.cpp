#include "Proc/Private/MemoryCopy.h"
#include "support/Patterns.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Tolvek::Proc::MemoryCopy::CopyBytes;
using Tolvek::Proc::MemoryCopy::CopyRows;
using Tolvek::Proc::MemoryCopy::MoveBytes;

// An arena whose bytes all differ from their neighbours, so a byte copied from a wrong offset or
// a byte written outside the destination shows.
std::vector<unsigned char> Pattern(std::size_t size) { return Tolvek::Testing::PatternBytes(size); }

// Sizes around the bounds of the slow string path and distances inside and outside its window
// (destination 1 to 63 bytes after the source modulo 4096), both directions.
const std::size_t sizes[] = {0, 1, 31, 2047, 2048, 4093, 65536 + 17, 524287, 524288};
const long distances[] = {0, 1, 8, 63, 64, 4096 + 8, 4096 - 8, -8, -4088, -4096 - 63, 8192 + 56};
constexpr std::size_t Margin = 16384;

TEST(MemoryCopy, MoveBytesMatchesMemmoveForOverlappingAndSeparateBlocks)
{
    for (std::size_t size : sizes) {
        for (long distance : distances) {
            const std::size_t arena = size + 2 * Margin;
            std::vector<unsigned char> actual = Pattern(arena);
            std::vector<unsigned char> expected = actual;
            const std::size_t from = Margin;
            const std::size_t to = static_cast<std::size_t>(static_cast<long>(Margin) + distance);
            MoveBytes(actual.data() + to, actual.data() + from, size);
            std::memmove(expected.data() + to, expected.data() + from, size);
            ASSERT_EQ(actual, expected) << "size " << size << ", distance " << distance;
        }
    }
}

TEST(MemoryCopy, CopyBytesMatchesMemcpyAtEveryDistanceOfTheSlowWindow)
{
    const std::size_t size = 65536 + 5;
    const std::vector<unsigned char> source = Pattern(size + 4096);
    for (std::size_t shift = 0; shift < 4096; shift += 7) {
        std::vector<unsigned char> target(size + 8192, 0xee);
        std::vector<unsigned char> expected = target;
        CopyBytes(target.data() + shift, source.data() + 3, size);
        std::memcpy(expected.data() + shift, source.data() + 3, size);
        ASSERT_EQ(target, expected) << "shift " << shift;
    }
}

// A plane copy checked against memcpy row by row, over arenas that hold both planes with room
// before and after, so that a byte written between rows or past either end shows.
struct RowCase {
    std::size_t width;
    std::size_t height;
    std::ptrdiff_t from;
    std::ptrdiff_t to;
    std::size_t sourceOffset;
};

void ExpectRowCopy(const RowCase& c)
{
    const auto span = [&](std::ptrdiff_t stride) {
        return static_cast<std::size_t>(stride < 0 ? -stride : stride) * c.height + c.width;
    };
    // Both arenas start on a line boundary, so that destinations at a multiple of 64 are aligned.
    std::vector<unsigned char> source = Pattern(span(c.from) + 2 * Margin);
    std::vector<unsigned char> actual(span(c.to) + 2 * Margin + 64, 0xee);
    auto* base = actual.data() + (64 - reinterpret_cast<std::uintptr_t>(actual.data()) % 64) % 64;
    const std::size_t sourceFirst = Margin + c.sourceOffset + (c.from < 0 ? span(c.from) - c.width : 0);
    const std::size_t targetFirst = Margin + (c.to < 0 ? span(c.to) - c.width : 0);
    std::vector<unsigned char> expected(actual);
    auto* expectedBase = expected.data() + (base - actual.data());
    for (std::size_t row = 0; row < c.height; ++row)
        std::memcpy(expectedBase + targetFirst + static_cast<std::ptrdiff_t>(row) * c.to,
            source.data() + sourceFirst + static_cast<std::ptrdiff_t>(row) * c.from, c.width);
    CopyRows(base + targetFirst, c.to, source.data() + sourceFirst, c.from, c.width, c.height);
    ASSERT_EQ(actual, expected) << c.width << "x" << c.height << ", strides " << c.from << " to " << c.to
                                << ", source at +" << c.sourceOffset;
}

TEST(MemoryCopy, CopyRowsCopiesEveryRowAndNothingBesideThem)
{
    // Widths around each store size (4, 8, 16, 32, 64 and 128 bytes), strides apart and equal,
    // source rows at odd offsets, bottom-up planes, and one contiguous plane.
    const std::size_t widths[] = {0, 1, 3, 4, 7, 8, 15, 16, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 255, 1904};
    for (std::size_t width : widths) {
        const auto stride = static_cast<std::ptrdiff_t>(width + 72);
        const RowCase cases[] = {
            {width, 5, stride, stride + 64, 0},
            {width, 5, stride + 3, stride, 8},
            {width, 5, -stride, stride, 1},
            {width, 5, stride, -(stride + 64), 0},
            {width, 0, stride, stride, 0},
        };
        for (const RowCase& c : cases)
            ExpectRowCopy(c);
    }
    ExpectRowCopy({96, 4, 96, 96, 5});
}

TEST(MemoryCopy, CopyRowsOfLargePlanesStreamThemWhole)
{
    // Above the streaming bound, into line-aligned rows: rows that end inside a line (2552 = 39
    // lines and 56 bytes) and rows that fill whole lines; and rows off the line boundaries, which
    // take ordinary stores.
    ExpectRowCopy({2552, 1300, 3840, 2560, 8});
    ExpectRowCopy({2560, 1300, 3840, 2560, 0});
    ExpectRowCopy({2552, 1300, 3840, 2568, 8});
}

} // namespace
