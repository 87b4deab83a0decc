#include "Proc/Private/MemoryCopy.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Tolvek::Proc::MemoryCopy {

namespace {

// A destination that starts inside the source's block after its first byte must be copied from
// the end (memmove does that, and not with `rep movsb`); every other layout may go forward.
bool ForwardIsSafe(const void* destination, const void* source, std::size_t size)
{
    const auto to = reinterpret_cast<std::uintptr_t>(destination);
    const auto from = reinterpret_cast<std::uintptr_t>(source);
    return to <= from || to - from >= size;
}

#if defined(__x86_64__)

// Copies forward with aligned stores: the head up to the destination's next boundary and the tail
// go through memmove (short, so not `rep movsb`); each group of four vectors is loaded whole
// before it is stored, so a destination before an overlapping source is copied correctly.
template <std::size_t Alignment>
std::size_t AlignDestination(unsigned char*& destination, const unsigned char*& source, std::size_t size)
{
    const std::size_t head
        = (Alignment - (reinterpret_cast<std::uintptr_t>(destination) & (Alignment - 1))) & (Alignment - 1);
    std::memmove(destination, source, head);
    destination += head;
    source += head;
    return size - head;
}

// Two words of type T, at the start and at the end of a block of sizeof(T) to 2 sizeof(T) bytes.
template <typename T> void CopyPair(unsigned char* destination, const unsigned char* source, std::size_t size)
{
    T head;
    T tail;
    std::memcpy(&head, source, sizeof head);
    std::memcpy(&tail, source + size - sizeof tail, sizeof tail);
    std::memcpy(destination, &head, sizeof head);
    std::memcpy(destination + size - sizeof tail, &tail, sizeof tail);
}

// A streaming store goes around the cache to memory; its address must be aligned to 32 bytes.
template <bool Streaming> __attribute__((target("avx2"))) void StoreVector(unsigned char* destination, __m256i value)
{
    if (Streaming)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(destination), value);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), value);
}

__attribute__((target("avx2"))) void CopyForwardAvx2(
    unsigned char* destination, const unsigned char* source, std::size_t size)
{
    size = AlignDestination<32>(destination, source, size);
    for (; size >= 128; size -= 128, destination += 128, source += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 96));
        _mm256_store_si256(reinterpret_cast<__m256i*>(destination), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(destination + 32), b);
        _mm256_store_si256(reinterpret_cast<__m256i*>(destination + 64), c);
        _mm256_store_si256(reinterpret_cast<__m256i*>(destination + 96), d);
    }
    std::memmove(destination, source, size);
}

void CopyForwardSse2(unsigned char* destination, const unsigned char* source, std::size_t size)
{
    size = AlignDestination<16>(destination, source, size);
    for (; size >= 64; size -= 64, destination += 64, source += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 48));
        _mm_store_si128(reinterpret_cast<__m128i*>(destination), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(destination + 16), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(destination + 32), c);
        _mm_store_si128(reinterpret_cast<__m128i*>(destination + 48), d);
    }
    std::memmove(destination, source, size);
}

// Planes of several MiB go around the cache: by the time the last row is written the first
// would have been evicted anyway, and streaming stores need not read the destination's lines
// first. glibc bounds its own non-temporal copies at about three quarters of a thread's share of
// the last-level cache; for eight cores sharing 32 MiB that is 3 MiB: a 1080p plane stays below
// it, the luma of a 1440p picture lies above it. Streaming needs line-aligned rows.
constexpr std::size_t StreamFrom = std::size_t{3} << 20;
constexpr std::uintptr_t LineMask = 63;

bool Streams(const unsigned char* destination, std::ptrdiff_t destinationStride, std::size_t bytes)
{
    const std::uintptr_t alignment
        = reinterpret_cast<std::uintptr_t>(destination) | static_cast<std::uintptr_t>(destinationStride);
    return bytes >= StreamFrom && (alignment & LineMask) == 0;
}

// Ordinary stores ask for the destination's lines only when they reach them; asking for the
// lines of the row this many rows below while the current one is copied keeps those requests in
// flight (about 10% faster for pictures in the last-level cache).
constexpr std::ptrdiff_t PrefetchRows = 2;

// Fewer than 64 bytes, in at most two pairs of overlapping stores that stay inside the block.
__attribute__((target("avx2"))) inline void CopyShort(
    unsigned char* destination, const unsigned char* source, std::size_t size)
{
    if (size >= 32) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + size - 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), head);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + size - 32), tail);
    } else if (size >= 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + size - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size - 16), tail);
    } else if (size >= 8) {
        CopyPair<std::uint64_t>(destination, source, size);
    } else if (size >= 4) {
        CopyPair<std::uint32_t>(destination, source, size);
    } else {
        for (std::size_t at = 0; at < size; ++at)
            destination[at] = source[at];
    }
}

// Down the rows, 128 bytes at a time, the rest of each row in short stores: the kind of stores is
// chosen once for the plane, and nothing is called per row. Streaming stores write whole cache
// lines only (the rows start on line boundaries), so the short stores at a row's end never share
// a line with them, which would make the processor flush the line half-written.
template <bool Streaming>
__attribute__((target("avx2"))) void CopyRowsAvx2(unsigned char* destination, std::ptrdiff_t destinationStride,
    const unsigned char* source, std::ptrdiff_t sourceStride, std::size_t width, std::size_t height)
{
    for (; height > 0; --height, destination += destinationStride, source += sourceStride) {
        const unsigned char* ahead
            = destination + (height > PrefetchRows ? PrefetchRows * destinationStride : std::ptrdiff_t{0});
        std::size_t at = 0;
        for (; at + 128 <= width; at += 128) {
            if (!Streaming) {
                _mm_prefetch(reinterpret_cast<const char*>(ahead + at), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(ahead + at + 64), _MM_HINT_T0);
            }
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at + 32));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at + 64));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at + 96));
            StoreVector<Streaming>(destination + at, a);
            StoreVector<Streaming>(destination + at + 32, b);
            StoreVector<Streaming>(destination + at + 64, c);
            StoreVector<Streaming>(destination + at + 96, d);
        }
        if (at + 64 <= width) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at + 32));
            StoreVector<Streaming>(destination + at, a);
            StoreVector<Streaming>(destination + at + 32, b);
            at += 64;
        }
        CopyShort(destination + at, source + at, width - at);
    }
    if (Streaming)
        _mm_sfence();
}

#endif

} // namespace

void CopyForward(void* destination, const void* source, std::size_t size) noexcept
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (avx2)
        CopyForwardAvx2(to, from, size);
    else
        CopyForwardSse2(to, from, size);
#else
    std::memmove(destination, source, size);
#endif
}

void MoveBytes(void* destination, const void* source, std::size_t size) noexcept
{
    if (StringCopyIsSlow(destination, source, size) && ForwardIsSafe(destination, source, size))
        CopyForward(destination, source, size);
    else
        std::memmove(destination, source, size);
}

void CopyRows(unsigned char* destination, std::ptrdiff_t destinationStride, const unsigned char* source,
    std::ptrdiff_t sourceStride, std::size_t width, std::size_t height) noexcept
{
    if (width == 0 || height == 0)
        return;
    if (destinationStride == sourceStride && sourceStride > 0 && static_cast<std::size_t>(sourceStride) == width) {
        CopyBytes(destination, source, width * height);
        return;
    }
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        if (Streams(destination, destinationStride, width * height))
            CopyRowsAvx2<true>(destination, destinationStride, source, sourceStride, width, height);
        else
            CopyRowsAvx2<false>(destination, destinationStride, source, sourceStride, width, height);
        return;
    }
#endif
    for (; height > 0; --height, destination += destinationStride, source += sourceStride)
        CopyBytes(destination, source, width);
}

} // namespace Tolvek::Proc::MemoryCopy
