#include "Proc/Private/BufferRange.h"

#include <gtest/gtest.h>

#include <cstdint>

using Tolvek::Proc::RangeInBuffer;
using Tolvek::Proc::RowsInBuffer;

namespace {

// One range inside a 100-byte buffer: where it starts, relative to the buffer, and its size.
struct Range {
    long long offset;
    unsigned long long bytes;
    bool inside;
};

const Range ranges[] = {
    {0, 100, true},
    {0, 0, true},
    {100, 0, true},
    {99, 1, true},
    {99, 2, false},
    {100, 1, false},
    {-1, 1, false},
    {-1, 0, false},
    {50, ~0ULL, false},
    {101, 0, false},
};

// Rows of 10 bytes, `stride` bytes apart, starting `offset` bytes into the same buffer.
struct Rows {
    long long offset;
    long long stride;
    long long lines;
    long long rowBytes;
    bool inside;
};

const Rows rows[] = {
    {0, 10, 10, 10, true},
    {0, 10, 11, 10, false},
    {0, 20, 5, 20, true},
    {1, 20, 5, 20, false},
    {90, -10, 10, 10, true},
    {90, -10, 11, 10, false},
    {80, -10, 10, 10, false},
    {91, -10, 10, 10, false},
    {0, 10, 1, 0, true},
    {100, 10, 1, 0, true},
};

} // namespace

TEST(BufferRange, RangesAtAndPastTheEdges)
{
    // The buffer is the middle 100 bytes of a block, so that ranges before and after it are
    // still addresses in the block.
    const std::uint8_t block[300] = {};
    const std::uint8_t* const buffer = block + 100;
    for (const Range& range : ranges) {
        SCOPED_TRACE(testing::Message() << range.bytes << " bytes at " << range.offset);
        EXPECT_EQ(RangeInBuffer(buffer, 100, buffer + range.offset, range.bytes), range.inside);
    }
}

TEST(BufferRange, RowsDownAndUpTheBuffer)
{
    std::uint8_t bytes[100] = {};
    AVBufferRef buffer{};
    buffer.data = bytes;
    buffer.size = sizeof bytes;
    for (const Rows& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lines << " rows of " << row.rowBytes << " bytes at " << row.offset
                                        << ", stride " << row.stride);
        EXPECT_EQ(RowsInBuffer(buffer, bytes + row.offset, row.stride, row.lines, row.rowBytes), row.inside);
    }
}
