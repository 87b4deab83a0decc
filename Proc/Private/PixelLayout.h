#pragma once
// What the library knows of a pixel format, read from FFmpeg's description of it: the one place
// that reads those descriptions, for the checks of callers' frames and planes, the makers, crop,
// pad and the pad colour. Private to the library.

#include "Conf/PixFmt.h"
#include "Proc/Private/BandFill.h"

#include <array>
#include <cstdint>

namespace Tolvek::Proc::PixelLayout {

// FFmpeg keeps the PAL8 palette, 256 entries of four bytes, in plane 1 with a line stride of 0.
constexpr int PaletteBytes = 1024;

// Whether FFmpeg describes the format (hardware formats included).
bool IsDescribed(PixFmt format);

// Whether the format's pixels live on a device (a hardware surface).
bool IsHardware(PixFmt format);

// Whether plane 1 of the format holds a palette (PAL8).
bool HasPalette(PixFmt format);

// FFmpeg's name of a described format; null for one it does not know.
const char* Name(PixFmt format);

// The pixel planes of a described format, a palette not counted.
int PlaneCount(PixFmt format);

// The lines of `plane` in a picture of `height` lines: chroma planes (1 and 2) through the
// format's vertical subsampling, rounded up.
int PlaneLines(PixFmt format, int plane, int height);

// The bytes of one line of `plane` at `width` pixels, as av_image_get_linesize measures it:
// negative when FFmpeg cannot (a hardware format, a width too large for its arithmetic).
int LineBytes(PixFmt format, int width, int plane);

// Whether FFmpeg's frames of `format` can be `width` x `height` pixels: a size whose planes' bytes
// FFmpeg's arithmetic cannot count is refused by every allocation of a frame.
bool HoldsPicture(PixFmt format, unsigned width, unsigned height);

// The widest picture whose plane-0 line takes at most `bytes` bytes, measured by FFmpeg's line
// size, so that formats packing several pixels into one unit (two per YUYV macro-pixel, eight per
// monochrome byte) count pixels, not units; for a format whose one-pixel line FFmpeg measures.
long long WidestLine(PixFmt format, long long bytes);

enum class Layout {
    None,         // bitstream, Bayer, hardware and other formats without whole-byte units
    Planar,       // one plane per component, of any sample size (YUV, YUVA, GBR(A), grey)
    SemiPlanar,   // luma plane, one plane of chroma pairs (NV12 ... NV42, P010 ... P416, NV20)
    Packed,       // one plane of whole pixels, no subsampling (RGB of any size, PAL8, YA, AYUV64)
    MacroPixel422 // one plane of two-pixel macro-pixels with one chroma pair (YUYV, UYVY, YVYU, Y210)
};

// What a crop needs of a format, kept per format: its layout and, per pixel plane, the bytes from
// one pixel's sample to the next (a macro-pixel's luma counts as one pixel) and the subsampling
// of its lines and columns, as av_frame_apply_cropping reads them.
struct Crop {
    Layout layout;
    int planes;
    int step[4];
    int shiftX[4];
    int shiftY[4];
    int log2ChromaWidth;
    int log2ChromaHeight;
};

// Layout::None, without planes, for a format FFmpeg does not know; valid for the process's life.
const Crop& CropOf(PixFmt format);

Layout LayoutOf(PixFmt format);

// The fill value of one unit of each pixel plane: a sample, a chroma pair, a pixel or a
// macro-pixel, in the bytes the plane stores.
struct PlaneValues {
    int planes;
    int unit[4];
    unsigned char bytes[4][BandFill::MaxUnit];
};

// Sets every entry of the palette of a new frame of `format` to 0 (PAL8's, at data[1]), so that
// no read of a new frame is indeterminate; a format without a palette is left as it is.
void ClearPalette(PixFmt format, unsigned char* const data[4]);

// The units of `format` (a layout other than None) painted with `colour`. Packed formats whose
// components all fit in 8 bits and whose pixels are at most four bytes take the colour bytes as
// the pixel's bytes. Every other format takes one 8-bit value per component, the components in
// the order they lie in memory (plane by plane, then by offset and bit position in the unit),
// scaled to the component's depth and stored in the format's endianness; unused bits stay 0.
// Components of full range (R, G, B, alpha, and luma or grey when `fullRangeLuma`) scale 255 to
// the depth's largest value, rounding to nearest, as swscale scales rgb24 to rgb48 (255 becomes
// 1023 at 10 bits, 65535 at 16); limited-range luma and chroma shift left, as FFmpeg scales 8-bit
// YUV into deeper formats (16, 128 and 235 become 64, 512 and 940 at 10 bits); float components
// take v / 255.
PlaneValues ColourValues(PixFmt format, const PixColor& colour, bool fullRangeLuma);

// Whether a format's colour bytes are its pixel's own bytes: packed pixels of at most four bytes
// whose components all fit in 8 bits (RGBA, RGB24, RGB565, PAL8, YA8). Every other format takes
// one 8-bit value per component, in memory order. Both the pad colour and ColourValues ask this.
bool TakesPixelBytes(PixFmt format);

// The format's component indices in the order they lie in memory: plane by plane, then by
// offset and bit position in the unit (Y, U, V for yuv420p, NV12, P010 and YUYV; Y, V, U for
// NV21; U, Y, V for UYVY; G, B, R for GBRP; B, G, R for X2RGB10LE).
std::array<int, 4> MemoryOrder(PixFmt format);

// What a format's components stand for, as the pad colour takes them.
enum class ColourModel {
    Undescribed, // no description, or a hardware surface
    BitPacked,   // bitstream or Bayer samples
    Xyz,         // CIE XYZ components, no R'G'B' or YUV values
    Palette,     // PAL8: an index into the frame's palette
    Rgb,         // R, G, B and alpha
    Grey,        // Y and alpha
    Yuv          // Y, Cb, Cr and alpha
};

// A format's colour, in the description's component order.
struct ColourFormat {
    ColourModel model;
    const char* name; // null for an undescribed format
    bool fullRange;   // a YUVJ format: full range whatever a frame says
    int components;
    int depth[4];
};

ColourFormat ColourFormatOf(PixFmt format);

// Whether the luma (or grey) samples of a frame of `format` whose color_range field holds the
// number `colorRange` span every code: YUVJ formats and frames that say full range do; grey
// formats too, unless the frame says limited range. A number FFmpeg does not know counts as
// unspecified. The pad colour and ColourValues both take luma's range from here.
bool FullRangeLuma(const ColourFormat& format, int colorRange);

// One pixel of component values at their own depth, in the description's order, laid out as
// FFmpeg's own component writer lays them out (bit fields, byte order and component order
// included); for a format that TakesPixelBytes.
PixColor PixelBytes(PixFmt format, const std::array<std::uint32_t, 4>& values);

} // namespace Tolvek::Proc::PixelLayout
