#pragma once
// Byte copies for the framework's buffers: memcpy and memmove, except where those lose their
// speed on the processors this framework runs on.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tolvek::Proc::MemoryCopy {

// glibc 2.36 copies blocks of about 2 KiB to 512 KiB with `rep movsb` on processors with fast
// string instructions. On AMD's Zen cores such a copy runs about twenty times slower (under
// 3 GB/s instead of 40 and more) when the destination lies 1 to 63 bytes after the source modulo
// 4096 (a record after an 8-byte header, samples moved by a cut of 4088 bytes, rows of a cropped
// picture), and 10 to 30% slower whenever the two are not equally aligned to 32 bytes. CopyForward,
// with aligned stores, keeps full speed at every distance; it takes exactly those copies, every
// other copy stays with glibc.
constexpr std::size_t StringCopyFrom = 2048;
constexpr std::size_t StringCopyTo = std::size_t{512} << 10;
constexpr std::uintptr_t AlignmentMask = 31;

inline bool StringCopyIsSlow(const void* destination, const void* source, std::size_t size)
{
    if (size < StringCopyFrom || size >= StringCopyTo)
        return false;
    const std::uintptr_t distance
        = reinterpret_cast<std::uintptr_t>(destination) - reinterpret_cast<std::uintptr_t>(source);
    return (distance & AlignmentMask) != 0;
}

// Copies forward, vector by vector; a destination before an overlapping source is copied right.
void CopyForward(void* destination, const void* source, std::size_t size) noexcept;

// As memcpy: `size` bytes from `source` to `destination`, which must not overlap. Inline, so
// that a copy outside glibc's slow window costs its caller no more than memcpy.
inline void CopyBytes(void* destination, const void* source, std::size_t size) noexcept
{
    if (StringCopyIsSlow(destination, source, size))
        CopyForward(destination, source, size);
    else
        std::memcpy(destination, source, size);
}

// As memmove: the blocks may overlap.
void MoveBytes(void* destination, const void* source, std::size_t size) noexcept;

// Copies `height` rows of `width` bytes, each read `sourceStride` bytes after the last and
// written `destinationStride` bytes after the last (either may be negative: bottom-up planes).
// No row may overlap another. How to copy is decided once for all the rows: one copy when both
// sides are contiguous, else inline vector stores down the rows, non-temporal ones when the
// destination is aligned and the copy too large to stay in the cache.
void CopyRows(unsigned char* destination, std::ptrdiff_t destinationStride, const unsigned char* source,
    std::ptrdiff_t sourceStride, std::size_t width, std::size_t height) noexcept;

} // namespace Tolvek::Proc::MemoryCopy
