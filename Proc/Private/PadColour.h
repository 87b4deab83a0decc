#pragma once
// The colour bytes PicturePad takes for an 8-bit R'G'B'A colour on a frame: the maths of the
// bridge's MakePadColor, over what PixelLayout reads of the frame's format. Private to the
// library.

#include "Conf/PixFmt.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

namespace Tolvek::Proc::PadColour {

// The four colour bytes for `frame` of pixel format `format`, as MakePadColor (MediaBridgeFF.h) gives them: the pixel's
// own bytes for formats that take them (PixelLayout::TakesPixelBytes), else one 8-bit value per
// component in memory order. YUV takes the frame's matrix and range when it gives them, BT.601
// and limited range otherwise (YUVJ formats full range, grey ones full unless the frame says
// limited); PAL8 the index of the nearest colour of the frame's palette. Raises
// std::invalid_argument for a format with no description (hardware surfaces), bit-packed samples
// (bitstream, Bayer), CIE XYZ components, and a palette frame without a palette.
PixColor ForFrame(
    const AVFrame& frame, PixFmt format, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

} // namespace Tolvek::Proc::PadColour
