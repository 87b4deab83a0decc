/*
 * Tests whether bytes or rows lie in a buffer, reducing both cases to one unsigned address
 * comparison.
 */
#include "Proc/Private/BufferRange.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace Tolvek::Proc {

namespace {

bool AddressesInBuffer(std::uintptr_t begin, std::size_t size, std::uintptr_t first, unsigned long long bytes)
{
    // This test must come first: it keeps the subtraction below from wrapping. With size 100 and
    // offset 90, 10 bytes pass and 11 fail.
    if (first < begin || first - begin > size)
        return false;
    return bytes <= size - (first - begin);
}

} // namespace

bool RangeInBuffer(const void* begin, std::size_t size, const void* first, unsigned long long bytes)
{
    return AddressesInBuffer(
        reinterpret_cast<std::uintptr_t>(begin), size, reinterpret_cast<std::uintptr_t>(first), bytes);
}

// The rows span from the lowest row's start to the highest row's end.
bool RowsInBuffer(const AVBufferRef& buffer, const void* first, long long stride, long long lines, long long rowBytes)
{
    // Three rows of 80 bytes at stride -100 give a span of -200: the range starts 200 bytes below
    // `first` and holds 280.
    const long long span = (lines - 1) * stride;
    const std::uintptr_t lowest
        = reinterpret_cast<std::uintptr_t>(first) + static_cast<std::uintptr_t>(std::min(span, 0LL));
    const unsigned long long bytes = static_cast<unsigned long long>(std::llabs(span) + rowBytes);
    return AddressesInBuffer(reinterpret_cast<std::uintptr_t>(buffer.data), buffer.size, lowest, bytes);
}

} // namespace Tolvek::Proc
