#pragma once
// Byte copies for the framework's buffers: memcpy and memmove, except where those lose their
// speed on the processors this framework runs on.

#include <cstddef>

namespace Tolvek::Core {

// As memcpy: `size` bytes from `source` to `destination`, which must not overlap.
void CopyBytes(void* destination, const void* source, std::size_t size) noexcept;

// As memmove: the blocks may overlap.
void MoveBytes(void* destination, const void* source, std::size_t size) noexcept;

// Copies `height` rows of `width` bytes, each read `sourceStride` bytes after the last and
// written `destinationStride` bytes after the last (either may be negative: bottom-up planes).
// No row may overlap another. How to copy is decided once for all the rows: one copy when both
// sides are contiguous, else inline vector stores down the rows, non-temporal ones when the
// destination is aligned and the copy too large to stay in the cache.
void CopyRows(unsigned char* destination, std::ptrdiff_t destinationStride, const unsigned char* source,
    std::ptrdiff_t sourceStride, std::size_t width, std::size_t height) noexcept;

} // namespace Tolvek::Core
