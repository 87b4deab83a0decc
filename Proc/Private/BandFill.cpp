#include "Proc/Private/BandFill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Tolvek::Proc::BandFill {

namespace {

// `count` copies of the value: one copy, then the run doubled until it is full.
void FillRun(unsigned char* run, const unsigned char* value, int unit, int count)
{
    const std::size_t total = static_cast<std::size_t>(count) * unit;
    std::memcpy(run, value, unit);
    for (std::size_t filled = unit; filled < total;) {
        const std::size_t chunk = std::min(filled, total - filled);
        std::memcpy(run + filled, run, chunk);
        filled += chunk;
    }
}

// Side bands are short runs on many lines (16 pixels of a 1080-line picture are 16 bytes on
// each of 1048 lines): a call of memset or memcpy per run costs several times what its bytes
// do. Runs up to ShortRun bytes are written instead with inline stores of an 8-byte word of the
// value, the last one overlapping the one before. A store that starts a whole number of values
// into the run writes whole values, so the word fits any unit that divides its size (1, 2 and 4
// bytes); three-byte values keep the call per line.
constexpr std::size_t WordBytes = sizeof(std::uint64_t);
constexpr std::size_t ShortRun = 256;

std::uint64_t MakeWord(const PadTarget& target)
{
    unsigned char bytes[WordBytes];
    FillRun(bytes, target.value, target.unit, static_cast<int>(WordBytes) / target.unit);
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, WordBytes);
    return word;
}

// Stores the first `Bytes` bytes of the word at the start and at the end of a run of `bytes`
// bytes, Bytes <= bytes <= 2 * Bytes.
template <std::size_t Bytes> void StoreBothEnds(unsigned char* run, std::uint64_t word, std::size_t bytes)
{
    std::memcpy(run, &word, Bytes);
    std::memcpy(run + bytes - Bytes, &word, Bytes);
}

void FillShortRun(unsigned char* run, std::uint64_t word, std::size_t bytes)
{
    if (bytes >= WordBytes) {
        for (std::size_t offset = 0; offset + WordBytes < bytes; offset += WordBytes)
            std::memcpy(run + offset, &word, WordBytes);
        std::memcpy(run + bytes - WordBytes, &word, WordBytes);
    } else if (bytes >= 4) {
        StoreBothEnds<4>(run, word, bytes);
    } else if (bytes >= 2) {
        StoreBothEnds<2>(run, word, bytes);
    } else if (bytes == 1) {
        *run = static_cast<unsigned char>(word);
    }
}

// Whether runs of `bytes` bytes of the target's value take the inline stores.
bool IsShortRun(const PadTarget& target, std::size_t bytes)
{
    return bytes <= ShortRun && WordBytes % static_cast<std::size_t>(target.unit) == 0;
}

// Lines [firstLine, endLine) by columns [firstColumn, endColumn), in units of the value. Long
// runs of one-byte values are memset per line; long runs of wider values are built once on the
// first line and copied into the others.
void PaintBlock(const PadTarget& target, int firstLine, int endLine, int firstColumn, int endColumn)
{
    if (firstLine >= endLine || firstColumn >= endColumn)
        return;
    const std::size_t offset = static_cast<std::size_t>(firstColumn) * target.unit;
    const std::size_t bytes = static_cast<std::size_t>(endColumn - firstColumn) * target.unit;
    unsigned char* const first = target.data + firstLine * target.stride + offset;
    if (IsShortRun(target, bytes)) {
        const std::uint64_t word = MakeWord(target);
        unsigned char* run = first;
        for (int line = firstLine; line < endLine; ++line, run += target.stride)
            FillShortRun(run, word, bytes);
        return;
    }
    if (target.unit == 1) {
        for (int line = firstLine; line < endLine; ++line)
            std::memset(target.data + line * target.stride + offset, target.value[0], bytes);
        return;
    }
    FillRun(first, target.value, target.unit, endColumn - firstColumn);
    for (int line = firstLine + 1; line < endLine; ++line)
        std::memcpy(target.data + line * target.stride + offset, first, bytes);
}

// The side bands of lines [firstLine, endLine): columns [0, left) and [rightStart, width), with
// rightStart >= left. Short bands are painted in one pass down the lines, both sides of a line
// together: each side touches a cache line of its own on every line, and these are the whole
// cost of the fill.
void PaintSides(const PadTarget& target, int firstLine, int endLine, int left, int rightStart, int width)
{
    const std::size_t leftBytes = static_cast<std::size_t>(left) * target.unit;
    const std::size_t rightBytes = static_cast<std::size_t>(width - rightStart) * target.unit;
    if (firstLine >= endLine || (leftBytes == 0 && rightBytes == 0))
        return;
    if (!IsShortRun(target, leftBytes) || !IsShortRun(target, rightBytes)) {
        PaintBlock(target, firstLine, endLine, 0, left);
        PaintBlock(target, firstLine, endLine, rightStart, width);
        return;
    }
    const std::uint64_t word = MakeWord(target);
    unsigned char* line = target.data + firstLine * target.stride;
    const std::size_t rightOffset = static_cast<std::size_t>(rightStart) * target.unit;
    for (int index = firstLine; index < endLine; ++index, line += target.stride) {
        FillShortRun(line, word, leftBytes);
        FillShortRun(line + rightOffset, word, rightBytes);
    }
}

} // namespace

void PadPlane(PadTarget target, int top, int bottomStart, int height, int left, int rightStart, int width)
{
    PaintBlock(target, 0, top, 0, width);
    PaintSides(target, top, bottomStart, left, std::max(left, rightStart), width);
    PaintBlock(target, std::max(top, bottomStart), height, 0, width);
}

} // namespace Tolvek::Proc::BandFill
