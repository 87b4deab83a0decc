#include "Proc/Private/MemoryCopy.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Tolvek::Core {

namespace {

// glibc 2.36 copies blocks of about 2 KiB to 512 KiB with `rep movsb` on processors with fast
// string instructions. On AMD's Zen cores such a copy runs about twenty times slower (under
// 3 GB/s instead of 40 and more) when the destination lies 1 to 63 bytes after the source modulo
// 4096 (a record after an 8-byte header, samples moved by a cut of 4088 bytes, rows of a cropped
// picture), and 10 to 30% slower whenever the two are not equally aligned to 32 bytes. The loop
// below, with aligned stores, keeps full speed at every distance; it takes exactly those copies,
// every other copy stays with glibc.
constexpr std::size_t StringCopyFrom = 2048;
constexpr std::size_t StringCopyTo = std::size_t{512} << 10;
constexpr std::uintptr_t AlignmentMask = 31;

bool StringCopyIsSlow(const void* destination, const void* source, std::size_t size)
{
    if (size < StringCopyFrom || size >= StringCopyTo)
        return false;
    const std::uintptr_t distance
        = reinterpret_cast<std::uintptr_t>(destination) - reinterpret_cast<std::uintptr_t>(source);
    return (distance & AlignmentMask) != 0;
}

// A destination that starts inside the source's block after its first byte must be copied from
// the end (memmove does that, and not with `rep movsb`); every other layout may go forward.
bool ForwardIsSafe(const void* destination, const void* source, std::size_t size)
{
    const auto to = reinterpret_cast<std::uintptr_t>(destination);
    const auto from = reinterpret_cast<std::uintptr_t>(source);
    return to <= from || to - from >= size;
}

#if defined(__x86_64__)

// Copy forward with aligned stores: the head up to the destination's next boundary and the tail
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

void CopyForward(void* destination, const void* source, std::size_t size)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (avx2)
        CopyForwardAvx2(to, from, size);
    else
        CopyForwardSse2(to, from, size);
}

#else

void CopyForward(void* destination, const void* source, std::size_t size) { std::memmove(destination, source, size); }

#endif

} // namespace

void CopyBytes(void* destination, const void* source, std::size_t size) noexcept
{
    if (StringCopyIsSlow(destination, source, size))
        CopyForward(destination, source, size);
    else
        std::memcpy(destination, source, size);
}

void MoveBytes(void* destination, const void* source, std::size_t size) noexcept
{
    if (StringCopyIsSlow(destination, source, size) && ForwardIsSafe(destination, source, size))
        CopyForward(destination, source, size);
    else
        std::memmove(destination, source, size);
}

} // namespace Tolvek::Core
