#pragma once
// The band painting behind PicturePad: where the four bands fall in each plane, the refusal of
// side bands that would split a macro-pixel, and the painting of every plane with the colour's
// value for its units (through BandFill). Private to the library.

#include "Conf/PixFmt.h"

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
// bands of a macro-pixel format that start or end between a macro-pixel's two pixels.
std::string HalfMacroPixelFault(PixFmt format, const Bands& bands);

// Paints the bands of `frame`, whose format has a layout (PixelLayout), whose picture holds the
// bands and of which HalfMacroPixelFault finds none, with `colour` as the format's description
// makes it.
void Paint(const AVFrame& frame, PixFmt format, const Bands& bands, const PixColor& colour);

} // namespace Tolvek::Proc::BandPaint
