#include "Proc/Private/PixelLayout.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Tolvek::Proc::PixelLayout {

namespace {

const AVPixFmtDescriptor* Descriptor(PixFmt format) { return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)); }

bool HasFlag(PixFmt format, std::uint64_t flag)
{
    const AVPixFmtDescriptor* descriptor = Descriptor(format);
    return descriptor && (descriptor->flags & flag);
}

ColourModel ModelOf(const AVPixFmtDescriptor* descriptor)
{
    if (!descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return ColourModel::Undescribed;
    if (descriptor->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER))
        return ColourModel::BitPacked;
    // FFmpeg 5.1 has no flag for CIE XYZ formats; their name says it.
    if (std::strncmp(descriptor->name, "xyz", 3) == 0)
        return ColourModel::Xyz;
    if (descriptor->flags & AV_PIX_FMT_FLAG_PAL)
        return ColourModel::Palette;
    if (descriptor->flags & AV_PIX_FMT_FLAG_RGB)
        return ColourModel::Rgb;
    return descriptor->nb_components <= 2 ? ColourModel::Grey : ColourModel::Yuv;
}

// Widths beyond this overflow av_image_get_linesize's arithmetic or, rounded up to 32, an int.
constexpr long long WidestSearched = INT_MAX - 31;

bool EachComponentOnItsOwnPlane(const AVPixFmtDescriptor& descriptor, int planes)
{
    // Equal counts here and no unused plane below together mean that no two components share a
    // plane.
    if (planes != descriptor.nb_components)
        return false;
    bool used[4] = {};
    for (int component = 0; component < descriptor.nb_components; ++component)
        used[descriptor.comp[component].plane] = true;
    return std::all_of(used, used + planes, [](bool plane) { return plane; });
}

bool IsSemiPlanar(const AVPixFmtDescriptor& descriptor, int planes)
{
    const AVComponentDescriptor* comp = descriptor.comp;
    return planes == 2 && descriptor.nb_components == 3 && comp[0].plane == 0 && comp[1].plane == 1
        && comp[2].plane == 1 && comp[1].step == comp[2].step;
}

// Two luma samples and one chroma pair in each unit of the one plane.
bool IsMacroPixel422(const AVPixFmtDescriptor& descriptor, int planes)
{
    // In YUYV422 luma samples lie 2 bytes apart and those of each chroma component 4, hence the
    // factor of two.
    const AVComponentDescriptor* comp = descriptor.comp;
    return planes == 1 && descriptor.log2_chroma_w == 1 && descriptor.log2_chroma_h == 0
        && descriptor.nb_components == 3 && comp[1].step == 2 * comp[0].step && comp[2].step == comp[1].step;
}

bool ComponentsFitOneByte(const AVPixFmtDescriptor& descriptor)
{
    return std::all_of(descriptor.comp, descriptor.comp + descriptor.nb_components,
        [](const AVComponentDescriptor& component) { return component.depth <= 8; });
}

// Whether component `index` spans every code: every component of R'G'B', the alpha (the last
// component of a format with alpha), and luma or grey when the frame is of full range.
bool IsFullScale(const AVPixFmtDescriptor& descriptor, int index, bool fullRangeLuma)
{
    if (descriptor.flags & AV_PIX_FMT_FLAG_RGB)
        return true;
    if ((descriptor.flags & AV_PIX_FMT_FLAG_ALPHA) && index == descriptor.nb_components - 1)
        return true;
    return index == 0 && fullRangeLuma;
}

// The IEEE half-precision number nearest to `value` / 255, for FFmpeg's 16-bit float formats
// (rgbaf16, from FFmpeg 6). Every such fraction from 1/255 up is a normal half: 1 + m / 1024
// times 2 to the power e - 15.
std::uint32_t HalfOf(std::uint8_t value)
{
    if (value == 0)
        return 0;
    int exponent = 0;
    const double mantissa = std::frexp(value / 255.0, &exponent); // in [0.5, 1)
    long fraction = std::lround((2 * mantissa - 1) * 1024);
    long biased = exponent - 1 + 15;
    if (fraction == 1024) {
        fraction = 0;
        ++biased;
    }
    return static_cast<std::uint32_t>(biased << 10 | fraction);
}

// The component's sample for an 8-bit value, as FFmpeg's av_write_image_line2 takes it.
std::uint32_t Scaled(const AVPixFmtDescriptor& descriptor, int index, std::uint8_t value, bool fullRangeLuma)
{
    if (descriptor.flags & AV_PIX_FMT_FLAG_FLOAT) {
        if (descriptor.comp[index].depth == 16)
            return HalfOf(value);
        const float sample = static_cast<float>(value) / 255.0F;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        return bits;
    }
    const int depth = descriptor.comp[index].depth;
    if (depth < 8)
        return value >> (8 - depth);
    if (!IsFullScale(descriptor, index, fullRangeLuma))
        return std::uint32_t{value} << (depth - 8);
    const std::uint64_t top = (std::uint64_t{1} << depth) - 1;
    return static_cast<std::uint32_t>((value * top + 127) / 255);
}

// Whether component `a` lies before component `b` in memory.
bool LiesBefore(const AVComponentDescriptor& a, const AVComponentDescriptor& b)
{
    if (a.plane != b.plane)
        return a.plane < b.plane;
    return a.offset != b.offset ? a.offset < b.offset : a.shift < b.shift;
}

// Component indices in the order they lie in memory (at most four: an insertion sort).
std::array<int, 4> ComponentOrder(const AVPixFmtDescriptor& descriptor)
{
    std::array<int, 4> order{};
    for (int component = 0; component < descriptor.nb_components; ++component) {
        int place = component;
        for (; place > 0 && LiesBefore(descriptor.comp[component], descriptor.comp[order[place - 1]]); --place)
            order[place] = order[place - 1];
        order[place] = component;
    }
    return order;
}

// Writes every sample of each component that a unit holds (two luma samples of a macro-pixel)
// through FFmpeg's own component writer, which ORs them into the zeroed units.
void ComposeUnits(const AVPixFmtDescriptor& descriptor, const PixColor& colour, bool fullRangeLuma, PlaneValues& values)
{
    std::uint8_t* planes[4] = {values.bytes[0], values.bytes[1], values.bytes[2], values.bytes[3]};
    const int lines[4] = {BandFill::MaxUnit, BandFill::MaxUnit, BandFill::MaxUnit, BandFill::MaxUnit};
    const std::array<int, 4> order = ComponentOrder(descriptor);
    for (int index = 0; index < descriptor.nb_components; ++index) {
        const AVComponentDescriptor& component = descriptor.comp[order[index]];
        const int samples = values.unit[component.plane] / component.step;
        const std::uint32_t value = Scaled(descriptor, order[index], colour.bytes[index], fullRangeLuma);
        const std::uint32_t sample[2] = {value, value};
        av_write_image_line2(sample, planes, lines, &descriptor, 0, 0, order[index], samples, sizeof sample[0]);
    }
}

Layout Classify(PixFmt format)
{
    const AVPixFmtDescriptor* descriptor = Descriptor(format);
    if (!descriptor
        || (descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER)))
        return Layout::None;
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(format));
    // Without the palette test PAL8, one component on one plane, would come out as planar instead
    // of packed. Grey formats have to be caught here, before the packed test, which they would
    // pass too.
    if (!(descriptor->flags & AV_PIX_FMT_FLAG_PAL) && EachComponentOnItsOwnPlane(*descriptor, planes))
        return Layout::Planar;
    if (IsSemiPlanar(*descriptor, planes))
        return Layout::SemiPlanar;
    if (planes == 1 && descriptor->log2_chroma_w == 0 && descriptor->log2_chroma_h == 0)
        return Layout::Packed;
    return IsMacroPixel422(*descriptor, planes) ? Layout::MacroPixel422 : Layout::None;
}

Crop MakeCrop(PixFmt format)
{
    Crop crop{Classify(format), 0, {}, {}, {}, 0, 0};
    if (crop.layout == Layout::None)
        return crop;
    const AVPixFmtDescriptor& descriptor = *Descriptor(format);
    crop.planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(format));
    crop.log2ChromaWidth = descriptor.log2_chroma_w;
    crop.log2ChromaHeight = descriptor.log2_chroma_h;
    // Counting down lets the lowest-numbered component of a plane set its step last: in YUYV422
    // both chroma components write 4, then luma writes 2, the bytes per pixel.
    for (int component = descriptor.nb_components - 1; component >= 0; --component)
        crop.step[descriptor.comp[component].plane] = descriptor.comp[component].step;
    // Planes 0 and 3 keep shift 0, since luma and alpha are not subsampled. A macro-pixel format
    // has only plane 0, so its halved chroma shows in log2ChromaWidth alone.
    for (int plane = 1; plane < 3; ++plane) {
        crop.shiftX[plane] = descriptor.log2_chroma_w;
        crop.shiftY[plane] = descriptor.log2_chroma_h;
    }
    return crop;
}

// What crops need of every format FFmpeg numbers, worked out once: Subframe asks on every crop.
class CropTable {
public:
    CropTable()
        : crops_()
    {
        for (int format = 0; format < AV_PIX_FMT_NB; ++format)
            crops_[format] = MakeCrop(static_cast<PixFmt>(format));
    }

    const Crop& Find(PixFmt format) const
    {
        static const Crop unknown{Layout::None, 0, {}, {}, {}, 0, 0};
        const int index = static_cast<int>(format);
        // Negative numbers such as AV_PIX_FMT_NONE, and those from AV_PIX_FMT_NB up, get the
        // shared None entry instead of reading outside the array.
        return index >= 0 && index < AV_PIX_FMT_NB ? crops_[index] : unknown;
    }

private:
    Crop crops_[AV_PIX_FMT_NB];
};

} // namespace

bool IsDescribed(PixFmt format) { return Descriptor(format) != nullptr; }

bool IsHardware(PixFmt format) { return HasFlag(format, AV_PIX_FMT_FLAG_HWACCEL); }

bool HasPalette(PixFmt format) { return HasFlag(format, AV_PIX_FMT_FLAG_PAL); }

const char* Name(PixFmt format) { return av_get_pix_fmt_name(static_cast<AVPixelFormat>(format)); }

int PlaneCount(PixFmt format) { return av_pix_fmt_count_planes(static_cast<AVPixelFormat>(format)); }

int PlaneLines(PixFmt format, int plane, int height)
{
    const int shift = plane == 1 || plane == 2 ? Descriptor(format)->log2_chroma_h : 0;
    return AV_CEIL_RSHIFT(height, shift);
}

int LineBytes(PixFmt format, int width, int plane)
{
    return av_image_get_linesize(static_cast<AVPixelFormat>(format), width, plane);
}

// av_image_check_size's bound, which FFmpeg's allocations of frames apply; asked here without the
// call itself, which logs what it refuses.
bool HoldsPicture(PixFmt format, unsigned width, unsigned height)
{
    const bool counted = width > 0 && height > 0 && (width + 128ull) * (height + 128ull) < INT_MAX / 8;
    return counted && LineBytes(format, static_cast<int>(width), 0) >= 0;
}

// A line of w pixels takes at most w times one pixel's line, so that many fit unless FFmpeg's own
// arithmetic would overflow for them (strides near INT_MAX); wider ones are found by doubling
// steps, then halving them (the line size grows with the width). Most formats need one test
// beyond the first guess.
long long WidestLine(PixFmt format, long long bytes)
{
    const auto fits = [&](long long width) {
        if (width > WidestSearched)
            return false;
        const int line = LineBytes(format, static_cast<int>(width), 0);
        return line >= 0 && line <= bytes;
    };
    long long widest = std::min(bytes / LineBytes(format, 1, 0), WidestSearched);
    if (!fits(widest))
        widest = 0;
    long long step = 1;
    for (; fits(widest + step); step *= 2)
        widest += step;
    for (step /= 2; step > 0; step /= 2)
        if (fits(widest + step))
            widest += step;
    return widest;
}

bool TakesPixelBytes(PixFmt format)
{
    if (LayoutOf(format) != Layout::Packed || !ComponentsFitOneByte(*Descriptor(format)))
        return false;
    int steps[4] = {};
    av_image_fill_max_pixsteps(steps, nullptr, Descriptor(format));
    return steps[0] <= static_cast<int>(sizeof(PixColor::bytes));
}

std::array<int, 4> MemoryOrder(PixFmt format) { return ComponentOrder(*Descriptor(format)); }

ColourFormat ColourFormatOf(PixFmt format)
{
    const AVPixFmtDescriptor* descriptor = Descriptor(format);
    ColourFormat colour{ModelOf(descriptor), nullptr, false, 0, {}};
    if (!descriptor)
        return colour;
    colour.name = descriptor->name;
    colour.fullRange = std::strncmp(descriptor->name, "yuvj", 4) == 0;
    colour.components = descriptor->nb_components;
    for (int component = 0; component < descriptor->nb_components; ++component)
        colour.depth[component] = descriptor->comp[component].depth;
    return colour;
}

bool FullRangeLuma(const ColourFormat& format, int colorRange)
{
    if (format.fullRange || colorRange == AVCOL_RANGE_JPEG)
        return true;
    return colorRange != AVCOL_RANGE_MPEG && format.model == ColourModel::Grey;
}

PixColor PixelBytes(PixFmt format, const std::array<std::uint32_t, 4>& values)
{
    const AVPixFmtDescriptor& descriptor = *Descriptor(format);
    std::uint8_t pixel[4][8] = {};
    std::uint8_t* data[4] = {pixel[0], pixel[1], pixel[2], pixel[3]};
    const int linesizes[4] = {8, 8, 8, 8};
    for (int component = 0; component < descriptor.nb_components; ++component)
        av_write_image_line2(
            &values[component], data, linesizes, &descriptor, 0, 0, component, 1, sizeof(std::uint32_t));
    PixColor colour{};
    std::copy(pixel[0], pixel[0] + sizeof colour.bytes, colour.bytes);
    return colour;
}

const Crop& CropOf(PixFmt format)
{
    // C++ makes concurrent first calls wait until the table is built. It is const from then on, so
    // lookups need no lock.
    static const CropTable table;
    return table.Find(format);
}

Layout LayoutOf(PixFmt format) { return CropOf(format).layout; }

void ClearPalette(PixFmt format, unsigned char* const data[4])
{
    if (HasPalette(format) && data[1])
        std::memset(data[1], 0, PaletteBytes);
}

PlaneValues ColourValues(PixFmt format, const PixColor& colour, bool fullRangeLuma)
{
    const AVPixFmtDescriptor& descriptor = *Descriptor(format);
    PlaneValues values{};
    int stepComponents[4];
    av_image_fill_max_pixsteps(values.unit, stepComponents, &descriptor);
    values.planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(format));
    if (TakesPixelBytes(format))
        std::memcpy(values.bytes[0], colour.bytes, static_cast<std::size_t>(values.unit[0]));
    else
        ComposeUnits(descriptor, colour, fullRangeLuma, values);
    return values;
}

} // namespace Tolvek::Proc::PixelLayout
