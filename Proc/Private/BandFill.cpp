#include "Proc/Private/BandFill.h"

#include "Proc/Private/MemoryCopy.h"

#include <algorithm>
#include <cstring>

namespace Tolvek::Proc::BandFill {

namespace {

// Every run of a band starts on a column, so its bytes are the first bytes of one and the same
// pattern: the value repeated. The fill copies from that pattern, held in the core's cache, with
// fixed-size copies that compile to single vector or word moves: a call of memset or memcpy per
// run costs several times what the bytes of a short run do (16 pixels of a 1080-line picture are
// 16 bytes on each of 1048 lines), and a helper per run is left a call at -O2. Runs up to
// ShortRun bytes are one pass over the pattern; longer ones repeat its first Chunk bytes, a
// multiple of every unit (1, 2, 3, 4, 6, 8) and of the vectors. The fill is written once over a
// vector width and compiled twice, with 16-byte vectors and in an entry point for AVX2 with
// 32-byte ones: a core stores one vector per cycle, and 32-byte stores fill long runs as fast as
// memset does, twice as fast as 16-byte ones.
constexpr std::size_t ShortRun = 256;
constexpr std::size_t Chunk = 192;
static_assert(Chunk % 32 == 0 && Chunk % 3 == 0 && Chunk % 8 == 0 && Chunk <= ShortRun);

// Bytes bytes as one vector, read and written at any alignment. The types are declared outside
// the template: GCC 10 ignores aligned(1) on a vector type declared in a template and emits
// aligned moves, which fault on the unaligned runs.
typedef unsigned char Vector16 __attribute__((vector_size(16), aligned(1), may_alias));
typedef unsigned char Vector32 __attribute__((vector_size(32), aligned(1), may_alias));

template <std::size_t Bytes> struct Vector;
template <> struct Vector<16> {
    using Type = Vector16;
};
template <> struct Vector<32> {
    using Type = Vector32;
};

template <std::size_t Bytes> [[gnu::always_inline]] inline void CopyVector(unsigned char* to, const unsigned char* from)
{
    using Type = typename Vector<Bytes>::Type;
    *reinterpret_cast<Type*>(to) = *reinterpret_cast<const Type*>(from);
}

struct Pattern {
    unsigned char bytes[ShortRun];
};

// `count` copies of the value: one copy, then the run doubled until it is full.
void FillRun(unsigned char* run, const unsigned char* value, int unit, std::size_t count)
{
    const std::size_t total = count * static_cast<std::size_t>(unit);
    std::memcpy(run, value, static_cast<std::size_t>(unit));
    for (std::size_t filled = static_cast<std::size_t>(unit); filled < total;) {
        const std::size_t chunk = std::min(filled, total - filled);
        std::memcpy(run + filled, run, chunk);
        filled += chunk;
    }
}

Pattern MakePattern(const PadTarget& target)
{
    Pattern pattern{};
    FillRun(pattern.bytes, target.value, target.unit, ShortRun / static_cast<std::size_t>(target.unit));
    return pattern;
}

// Copies the first Bytes bytes of the pattern to the start of a run and, when the run is
// longer, the Bytes before its end, Bytes <= bytes <= 2 * Bytes: both copies land on the run's
// own bytes. A second store to the same bytes would cost as much as the first where each run
// waits for its cache line (16-pixel bands at 4K ran 40% slower).
template <std::size_t Bytes>
[[gnu::always_inline]] inline void CopyBothEnds(unsigned char* run, const unsigned char* pattern, std::size_t bytes)
{
    std::memcpy(run, pattern, Bytes);
    if (bytes > Bytes)
        std::memcpy(run + bytes - Bytes, pattern + bytes - Bytes, Bytes);
}

// The first `bytes` bytes of the pattern into the run, 1 <= bytes <= ShortRun, in vectors of
// Width bytes. Always inlined, as is everything up to the entry points: the loops down the lines
// are then whole at every optimisation level.
template <std::size_t Width>
[[gnu::always_inline]] inline void CopyShortRun(unsigned char* run, const unsigned char* pattern, std::size_t bytes)
{
    if (bytes >= Width) {
        for (std::size_t offset = 0; offset + Width < bytes; offset += Width)
            CopyVector<Width>(run + offset, pattern + offset);
        CopyVector<Width>(run + bytes - Width, pattern + bytes - Width);
    } else if (bytes >= 16) {
        CopyVector<16>(run, pattern);
        if (bytes > 16)
            CopyVector<16>(run + bytes - 16, pattern + bytes - 16);
    } else if (bytes >= 8) {
        CopyBothEnds<8>(run, pattern, bytes);
    } else if (bytes >= 4) {
        CopyBothEnds<4>(run, pattern, bytes);
    } else if (bytes >= 2) {
        CopyBothEnds<2>(run, pattern, bytes);
    } else {
        *run = *pattern;
    }
}

template <std::size_t Width>
[[gnu::always_inline]] inline void CopyRun(unsigned char* run, const unsigned char* pattern, std::size_t bytes)
{
    for (; bytes > ShortRun; bytes -= Chunk, run += Chunk)
        CopyShortRun<Width>(run, pattern, Chunk);
    CopyShortRun<Width>(run, pattern, bytes);
}

// Lines [firstLine, endLine) by columns [firstColumn, endColumn), in units of the value. When the
// runs are whole lines that follow one another without a gap, the block is one run; long runs
// of one-byte values go to memset, which uses the widest stores the processor has.
template <std::size_t Width>
[[gnu::always_inline]] inline void PaintBlock(
    const PadTarget& target, int firstLine, int endLine, int firstColumn, int endColumn)
{
    if (firstLine >= endLine || firstColumn >= endColumn)
        return;
    const auto unit = static_cast<std::size_t>(target.unit);
    std::size_t bytes = static_cast<std::size_t>(endColumn - firstColumn) * unit;
    unsigned char* run = target.data + firstLine * target.stride + static_cast<std::size_t>(firstColumn) * unit;
    int lines = endLine - firstLine;
    if (target.stride > 0 && static_cast<std::size_t>(target.stride) == bytes) {
        bytes *= static_cast<std::size_t>(lines);
        lines = 1;
    }
    if (target.unit == 1 && bytes > ShortRun) {
        for (int line = 0; line < lines; ++line, run += target.stride)
            std::memset(run, target.value[0], bytes);
        return;
    }
    const Pattern pattern = MakePattern(target);
    for (int line = 0; line < lines; ++line, run += target.stride)
        CopyRun<Width>(run, pattern.bytes, bytes);
}

// The side bands of lines [firstLine, endLine): columns [0, left) and [rightStart, width), with
// rightStart >= left. Short bands are painted in one pass down the lines, both sides of a line
// together: each side touches a cache line of its own on every line, and these are the whole
// cost of the fill.
template <std::size_t Width>
[[gnu::always_inline]] inline void PaintSides(
    const PadTarget& target, int firstLine, int endLine, int left, int rightStart, int width)
{
    const auto unit = static_cast<std::size_t>(target.unit);
    const std::size_t leftBytes = static_cast<std::size_t>(left) * unit;
    const std::size_t rightBytes = static_cast<std::size_t>(width - rightStart) * unit;
    if (firstLine >= endLine || (leftBytes == 0 && rightBytes == 0))
        return;
    if (leftBytes == 0 || rightBytes == 0 || leftBytes > ShortRun || rightBytes > ShortRun) {
        PaintBlock<Width>(target, firstLine, endLine, 0, left);
        PaintBlock<Width>(target, firstLine, endLine, rightStart, width);
        return;
    }
    const Pattern pattern = MakePattern(target);
    unsigned char* line = target.data + firstLine * target.stride;
    const std::size_t rightOffset = static_cast<std::size_t>(rightStart) * unit;
    for (int index = firstLine; index < endLine; ++index, line += target.stride) {
        CopyShortRun<Width>(line, pattern.bytes, leftBytes);
        CopyShortRun<Width>(line + rightOffset, pattern.bytes, rightBytes);
    }
}

// The picture's part of a line, `bytes` from `from` to `to`, in vectors of Width bytes inline and
// the last vector overlapping the one before it; parts shorter than a vector go to CopyBytes.
// A call of memcpy for each line made the 720p and 1080p canvases 5-10% slower (1.34-1.49 and
// 1.23-1.25 of their floor against 1.31-1.34 and 1.18-1.20).
template <std::size_t Width>
[[gnu::always_inline]] inline void CopyMiddle(unsigned char* to, const unsigned char* from, std::size_t bytes)
{
    if (bytes < Width) {
        MemoryCopy::CopyBytes(to, from, bytes);
        return;
    }
    std::size_t offset = 0;
    for (; offset + 4 * Width <= bytes; offset += 4 * Width) {
        CopyVector<Width>(to + offset, from + offset);
        CopyVector<Width>(to + offset + Width, from + offset + Width);
        CopyVector<Width>(to + offset + 2 * Width, from + offset + 2 * Width);
        CopyVector<Width>(to + offset + 3 * Width, from + offset + 3 * Width);
    }
    for (; offset + Width < bytes; offset += Width)
        CopyVector<Width>(to + offset, from + offset);
    CopyVector<Width>(to + bytes - Width, from + bytes - Width);
}

// The lines [firstLine, endLine) whole, in order: the left band, the line of `middle`, the right
// band, with rightStart >= left.
template <std::size_t Width>
[[gnu::always_inline]] inline void PaintAround(
    const PadTarget& target, const Middle& middle, int firstLine, int endLine, int left, int rightStart, int width)
{
    const auto unit = static_cast<std::size_t>(target.unit);
    const std::size_t leftBytes = static_cast<std::size_t>(left) * unit;
    const std::size_t middleBytes = static_cast<std::size_t>(rightStart - left) * unit;
    const std::size_t rightBytes = static_cast<std::size_t>(width - rightStart) * unit;
    const Pattern pattern = MakePattern(target);
    unsigned char* line = target.data + firstLine * target.stride;
    const unsigned char* from = middle.data;
    for (int index = firstLine; index < endLine; ++index, line += target.stride, from += middle.stride) {
        if (leftBytes > 0)
            CopyRun<Width>(line, pattern.bytes, leftBytes);
        CopyMiddle<Width>(line + leftBytes, from, middleBytes);
        if (rightBytes > 0)
            CopyRun<Width>(line + leftBytes + middleBytes, pattern.bytes, rightBytes);
    }
}

// The bands, and with a middle the picture between the side bands.
template <std::size_t Width>
[[gnu::always_inline]] inline void PaintBands(const PadTarget& target, const Middle* middle, int top, int bottomStart,
    int height, int left, int rightStart, int width)
{
    PaintBlock<Width>(target, 0, top, 0, width);
    if (middle)
        PaintAround<Width>(target, *middle, top, bottomStart, left, std::max(left, rightStart), width);
    else
        PaintSides<Width>(target, top, bottomStart, left, std::max(left, rightStart), width);
    PaintBlock<Width>(target, std::max(top, bottomStart), height, 0, width);
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) void PaintBandsAvx2(const PadTarget& target, const Middle* middle, int top,
    int bottomStart, int height, int left, int rightStart, int width)
{
    PaintBands<32>(target, middle, top, bottomStart, height, left, rightStart, width);
}

bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

#endif

} // namespace

void PadPlane(PadTarget target, int top, int bottomStart, int height, int left, int rightStart, int width)
{
#if defined(__x86_64__)
    if (HasAvx2()) {
        PaintBandsAvx2(target, nullptr, top, bottomStart, height, left, rightStart, width);
        return;
    }
#endif
    PadPlane16(target, top, bottomStart, height, left, rightStart, width);
}

void PadPlane16(PadTarget target, int top, int bottomStart, int height, int left, int rightStart, int width)
{
    PaintBands<16>(target, nullptr, top, bottomStart, height, left, rightStart, width);
}

void PadPlaneAround(
    PadTarget target, Middle middle, int top, int bottomStart, int height, int left, int rightStart, int width)
{
#if defined(__x86_64__)
    if (HasAvx2()) {
        PaintBandsAvx2(target, &middle, top, bottomStart, height, left, rightStart, width);
        return;
    }
#endif
    PadPlaneAround16(target, middle, top, bottomStart, height, left, rightStart, width);
}

void PadPlaneAround16(
    PadTarget target, Middle middle, int top, int bottomStart, int height, int left, int rightStart, int width)
{
    PaintBands<16>(target, &middle, top, bottomStart, height, left, rightStart, width);
}

} // namespace Tolvek::Proc::BandFill
