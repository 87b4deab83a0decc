#pragma once
// Bytes that tell where they lie: each differs from its neighbours, so that a byte copied from a
// wrong offset, or written where nothing should be, shows.

#include <cstddef>
#include <vector>

namespace Tolvek::Testing {

inline unsigned char PatternByte(std::size_t offset) { return static_cast<unsigned char>(offset * 7 + offset / 251); }

inline std::vector<unsigned char> PatternBytes(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t offset = 0; offset < size; ++offset)
        bytes[offset] = PatternByte(offset);
    return bytes;
}

} // namespace Tolvek::Testing
