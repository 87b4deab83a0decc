#pragma once
// The band painting behind PicturePad: where the four bands fall in each plane, the refusal of
// side bands that would split a macro-pixel, and the painting of every plane with the colour's
// value for its units (through BandFill). Private to the library.

#include "Conf/PixFmt.h"
#include "Proc/Private/BandFill.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <string>

namespace Tolvek::Proc::BandPaint {

// The bands as picture lines and columns: lines [0, top) and [bottomStart, height), and on the
// lines between them columns [0, left) and [rightStart, width). Each plane takes them through
// its subsampling.
struct Bands {
    int top;
    int bottomStart;
    int height;
    int left;
    int rightStart;
    int width;
};

// Why the bands cannot be painted on a picture of `format` (one with a layout), or empty: side
// bands of a macro-pixel format that start or end between a macro-pixel's two pixels. For the
// callers to refuse, before they allocate or write what they paint.
std::string HalfMacroPixelFault(PixFmt format, const Bands& bands);

// Paints the bands of `frame`, whose format has a layout (PixelLayout), whose picture holds the
// bands and of which HalfMacroPixelFault finds none, with `colour` as the format's description
// makes it.
void Paint(const AVFrame& frame, PixFmt format, const Bands& bands, const PixColor& colour);

// Paint, with the picture between the bands copied from `picture` (each pixel plane's first
// visible pixel and line stride, in plane order) as the bands are painted: every line of the
// frame is written once (BandFill::PadPlaneAround). The picture holds the lines and columns
// between the bands and overlaps no byte of the frame.
void PaintAround(const AVFrame& frame, PixFmt format, const Bands& bands, const PixColor& colour,
    const BandFill::Middle (&picture)[4]);

} // namespace Tolvek::Proc::BandPaint
