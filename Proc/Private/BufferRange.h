#pragma once
// Whether a range of bytes lies inside a buffer: the one test behind the checks of callers'
// packets, planes and samples against the buffers that hold them. Private to the library.

extern "C" {
#include <libavutil/buffer.h>
}

#include <cstddef>

namespace Tolvek::Proc {

// Whether the `bytes` bytes from `first` lie inside the `size` bytes from `begin`. Compared as
// addresses, so that a pointer into some other block is no pointer arithmetic, and no sum wraps.
bool RangeInBuffer(const void* begin, std::size_t size, const void* first, unsigned long long bytes);

// Whether `lines` rows (at least one) of `rowBytes` bytes, `stride` bytes apart from `first`
// (a negative stride runs upwards), lie inside `buffer`.
bool RowsInBuffer(const AVBufferRef& buffer, const void* first, long long stride, long long lines, long long rowBytes);

} // namespace Tolvek::Proc
