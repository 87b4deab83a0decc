#pragma once
// Byte copies for the framework's buffers: memcpy and memmove, except where those lose their
// speed on the processors this framework runs on.

#include <cstddef>

namespace Tolvek::Core {

// As memcpy: `size` bytes from `source` to `destination`, which must not overlap.
void CopyBytes(void* destination, const void* source, std::size_t size) noexcept;

// As memmove: the blocks may overlap.
void MoveBytes(void* destination, const void* source, std::size_t size) noexcept;

} // namespace Tolvek::Core
