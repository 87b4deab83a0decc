#pragma once
// The band fill behind PicturePad: paints rectangular bands of one plane with a value of one to
// eight bytes per column, in place. Private to the library.

#include <cstddef>

namespace Tolvek::Proc::BandFill {

// The widest value a column takes: a macro-pixel of Y210, a pixel of RGBA64.
constexpr int MaxUnit = 8;

// One plane to paint: its first visible pixel, its line stride, and the fill value of `unit`
// bytes (1 to MaxUnit) that each column takes.
struct PadTarget {
    unsigned char* data;
    std::ptrdiff_t stride;
    const unsigned char* value;
    int unit;
};

// Paints the bands of one plane, in lines and columns of that plane: lines [0, top) and
// [bottomStart, height) whole, and on the lines between them columns [0, left) and
// [rightStart, width). Overlapping bands are painted once. Writes nothing outside the `width`
// columns of the `height` lines; the caller keeps the bands inside the plane. The target comes
// by value: held in the caller's memory, it could be changed by any byte the fill stores, and
// GCC then keeps less of the per-line loop in registers (16-pixel bands ran 20% slower).
void PadPlane(PadTarget target, int top, int bottomStart, int height, int left, int rightStart, int width);

// A picture's plane to place between the side bands: its first pixel and its line stride.
struct Middle {
    const unsigned char* data;
    std::ptrdiff_t stride;
};

// PadPlane, with columns [left, rightStart) of lines [top, bottomStart) copied from the lines of
// `middle` instead of left alone: a picture on a larger canvas. Each of those lines is written
// once, from its first byte to its last (band, picture, band), so that a canvas whose lines
// follow one another is written as one run, at close to the speed of one copy and one fill: a
// copy of the picture and then a fill of the bands around it writes every line twice over, at
// half-written cache lines, and ran 1.4 times as long at 720p. `middle` holds the lines and
// columns copied and overlaps no byte of the plane.
void PadPlaneAround(
    PadTarget target, Middle middle, int top, int bottomStart, int height, int left, int rightStart, int width);

// PadPlane with 16-byte stores only: what it runs on a machine without AVX2 (it takes 32-byte
// stores where the processor has them). Declared so that the tests run this path on every machine.
void PadPlane16(PadTarget target, int top, int bottomStart, int height, int left, int rightStart, int width);
void PadPlaneAround16(
    PadTarget target, Middle middle, int top, int bottomStart, int height, int left, int rightStart, int width);

} // namespace Tolvek::Proc::BandFill
