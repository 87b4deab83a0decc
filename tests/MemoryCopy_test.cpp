#include "Proc/Private/MemoryCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Tolvek::Core::CopyBytes;
using Tolvek::Core::MoveBytes;

// An arena whose bytes all differ from their neighbours, so a byte copied from a wrong offset or
// a byte written outside the destination shows.
std::vector<unsigned char> Pattern(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}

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

} // namespace
