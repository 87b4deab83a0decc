#include "Proc/Private/PadColour.h"

#include "Proc/Private/PixelLayout.h"
#include "Proc/Private/Raise.h"
#include "Proc/Private/StoredNumber.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/version.h>
// libavutil 57.28 (FFmpeg 5.1) has csp.h; FFmpeg 4.3 has none.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 28, 100)
#include <libavutil/csp.h>
#endif
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Tolvek::Proc::PadColour {

namespace {

using PixelLayout::ColourFormat;
using PixelLayout::ColourModel;

// A colour as R', G', B' and alpha between 0 and 1.
struct Rgba {
    double red, green, blue, alpha;
};

// A component value at `depth` bits, its full scale standing for `value` 1.
std::uint32_t Quantise(double value, int depth)
{
    const double top = std::ldexp(1.0, depth) - 1;
    return static_cast<std::uint32_t>(std::lround(std::clamp(value * top, 0.0, top)));
}

std::uint32_t Clamped(double value, int depth)
{
    const double top = std::ldexp(1.0, depth) - 1;
    return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, top)));
}

// The weights of red and blue in luma (Kr and Kb) of a YCbCr matrix.
struct LumaWeights {
    double red, blue;
};

#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 28, 100)
LumaWeights WeightsOf(AVColorSpace colorspace)
{
    const AVLumaCoefficients& coefficients = *av_csp_luma_coeffs_from_avcsp(colorspace);
    return {av_q2d(coefficients.cr), av_q2d(coefficients.cb)};
}
#else
// FFmpeg 4.3 has no table of luma coefficients: the weights of the matrices that Weights names,
// as the standards give them (and FFmpeg's later table holds them).
LumaWeights WeightsOf(AVColorSpace colorspace)
{
    switch (colorspace) {
    case AVCOL_SPC_BT709:
        return {0.2126, 0.0722};
    case AVCOL_SPC_FCC:
        return {0.30, 0.11};
    case AVCOL_SPC_SMPTE240M:
        return {0.212, 0.087};
    case AVCOL_SPC_BT2020_NCL:
        return {0.2627, 0.0593};
    default: // BT470BG and SMPTE170M
        return {0.299, 0.114};
    }
}
#endif

// The matrices of the YCbCr kind; any other (RGB, YCgCo, ICtCp, unspecified, a number FFmpeg
// does not know) gives BT.601's.
LumaWeights Weights(int colorspace)
{
    switch (colorspace) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
        return WeightsOf(static_cast<AVColorSpace>(colorspace));
    default:
        return WeightsOf(AVCOL_SPC_SMPTE170M);
    }
}

// Y', Cb and Cr of the colour at `depth` bits: limited range puts black at 16 and the chroma
// excursion at 224 of 256 steps (scaled to the depth), full range spans every code.
std::array<std::uint32_t, 3> YCbCr(const Rgba& colour, const LumaWeights& matrix, bool full, int depth)
{
    const double kr = matrix.red, kb = matrix.blue;
    const double luma = kr * colour.red + (1 - kr - kb) * colour.green + kb * colour.blue;
    const double pb = (colour.blue - luma) / (2 * (1 - kb));
    const double pr = (colour.red - luma) / (2 * (1 - kr));
    const double scale = std::ldexp(1.0, depth - 8), top = std::ldexp(1.0, depth) - 1,
                 middle = std::ldexp(1.0, depth - 1);
    if (full)
        return {Clamped(luma * top, depth), Clamped(middle + pb * top, depth), Clamped(middle + pr * top, depth)};
    return {Clamped((16 + 219 * luma) * scale, depth), Clamped((128 + 224 * pb) * scale, depth),
        Clamped((128 + 224 * pr) * scale, depth)};
}

// The palette entry (0xAARRGGBB) nearest to the colour.
std::uint32_t NearestPaletteIndex(const AVFrame& frame, const Rgba& colour)
{
    if (!frame.data[1])
        TOLVEK_RAISE(std::invalid_argument("Palette frame without a palette"));
    const std::array<double, 4> wanted{colour.alpha, colour.red, colour.green, colour.blue};
    std::uint32_t nearest = 0;
    double nearestDistance = HUGE_VAL;
    for (std::uint32_t index = 0; index < 256; ++index) {
        std::uint32_t entry = 0;
        std::memcpy(&entry, frame.data[1] + sizeof entry * index, sizeof entry);
        double distance = 0;
        for (int channel = 0; channel < 4; ++channel) {
            const double difference = ((entry >> (24 - 8 * channel)) & 0xFF) / 255.0 - wanted[channel];
            distance += difference * difference;
        }
        if (distance < nearestDistance) {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// The value of each of the format's components at `depth` bits (0: each at its own depth), in
// the description's order: R, G, B, A; Y, Cb, Cr, A; Y, A for grey; the palette index for PAL8.
std::array<std::uint32_t, 4> ComponentValues(
    const ColourFormat& format, const AVFrame& frame, const Rgba& colour, int depth)
{
    auto depthOf = [&](int component) { return depth ? depth : format.depth[component]; };
    const std::uint32_t alpha = Quantise(colour.alpha, depthOf(format.components - 1));
    if (format.model == ColourModel::Palette)
        return {NearestPaletteIndex(frame, colour)};
    if (format.model == ColourModel::Rgb)
        return {Quantise(colour.red, depthOf(0)), Quantise(colour.green, depthOf(1)), Quantise(colour.blue, depthOf(2)),
            alpha};
    const std::array<std::uint32_t, 3> ycbcr = YCbCr(colour, Weights(StoredNumber(frame.colorspace)),
        PixelLayout::FullRangeLuma(format, StoredNumber(frame.color_range)), depthOf(0));
    if (format.model == ColourModel::Grey)
        return {ycbcr[0], alpha};
    return {ycbcr[0], ycbcr[1], ycbcr[2], alpha};
}

// One 8-bit value per component, the components in the order they lie in memory.
PixColor ComponentBytes(PixFmt format, const ColourFormat& colourFormat, const std::array<std::uint32_t, 4>& values)
{
    const std::array<int, 4> order = PixelLayout::MemoryOrder(format);
    PixColor colour{};
    for (int index = 0; index < colourFormat.components; ++index)
        colour.bytes[index] = static_cast<std::uint8_t>(values[order[index]]);
    return colour;
}

void RefuseWithoutComponents(PixFmt format, const ColourFormat& colourFormat)
{
    switch (colourFormat.model) {
    case ColourModel::Undescribed:
        TOLVEK_RAISE(std::invalid_argument(
            "No pad colour for pixel format " + std::to_string(static_cast<int>(format)) + ": it has no description"));
    case ColourModel::BitPacked:
        TOLVEK_RAISE(std::invalid_argument(
            "No pad colour for pixel format " + std::string(colourFormat.name) + ": its samples are bit-packed"));
    case ColourModel::Xyz:
        TOLVEK_RAISE(std::invalid_argument(
            "No pad colour for pixel format " + std::string(colourFormat.name) + ": its components are CIE XYZ"));
    default:
        return;
    }
}

} // namespace

PixColor ForFrame(
    const AVFrame& frame, PixFmt format, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    const ColourFormat colourFormat = PixelLayout::ColourFormatOf(format);
    RefuseWithoutComponents(format, colourFormat);
    const Rgba colour{red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0};
    if (PixelLayout::TakesPixelBytes(format))
        return PixelLayout::PixelBytes(format, ComponentValues(colourFormat, frame, colour, 0));
    return ComponentBytes(format, colourFormat, ComponentValues(colourFormat, frame, colour, 8));
}

} // namespace Tolvek::Proc::PadColour
