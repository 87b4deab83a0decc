/*
 * Answers how a software pixel format lays out its planes: how many there are, how wide, high and
 * long in bytes they are, and whether the format counts as planar or packed. A lookup goes through
 * one table, whose constructor picks the formats from their libavutil descriptors and has
 * PixFmtDescription derive its fields from them. The size methods then work from those fields
 * alone. Callers must test the lookup for null, which is the answer for hardware and out-of-range
 * formats.
 */
#include "Conf/PixFmt.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace Tolvek::Conf {

// One description per software format FFmpeg knows, built on first use and kept for the life of
// the process; hardware formats have none.
class PixFmtTable {
public:
    static const PixFmtDescription* Find(PixFmt format)
    {
        // A function-local static: the first caller builds the table, concurrent callers wait
        // until it is complete, and from then on it is only read.
        static const PixFmtTable table;
        const int index = static_cast<int>(format);
        if (index < 0 || index >= AV_PIX_FMT_NB)
            return nullptr;
        return table.descriptions_[index].get();
    }

private:
    PixFmtTable()
        : descriptions_(AV_PIX_FMT_NB)
    {
        for (int index = 0; index < AV_PIX_FMT_NB; ++index) {
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(index));
            if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL))
                descriptions_[index].reset(new PixFmtDescription(static_cast<PixFmt>(index)));
        }
    }

    std::vector<std::unique_ptr<const PixFmtDescription>> descriptions_;
};

namespace {

bool ComponentsFitOneByte(const AVPixFmtDescriptor& descriptor)
{
    return std::all_of(descriptor.comp, descriptor.comp + descriptor.nb_components,
        [](const AVComponentDescriptor& component) { return component.depth <= 8; });
}

// One plane per component, each sample one byte of its own.
bool IsPlanar(const AVPixFmtDescriptor& descriptor, int planes)
{
    if (planes != descriptor.nb_components || !ComponentsFitOneByte(descriptor))
        return false;
    return std::all_of(descriptor.comp, descriptor.comp + descriptor.nb_components,
        [](const AVComponentDescriptor& component) { return component.step == 1 && component.shift == 0; });
}

// One plane of whole-byte pixels without chroma subsampling.
bool IsPacked(const AVPixFmtDescriptor& descriptor, int planes)
{
    return planes == 1 && descriptor.log2_chroma_w == 0 && descriptor.log2_chroma_h == 0
        && ComponentsFitOneByte(descriptor);
}

std::uint32_t Classify(const AVPixFmtDescriptor& descriptor, int planes)
{
    if (descriptor.flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))
        return 0;
    // Palette formats must be kept out of the planar test: PAL8 has one component in one plane of
    // single bytes and would pass it, but is classed as Packed below. NV12, with 3 components in 2
    // planes, is neither and gives 0.
    if (!(descriptor.flags & AV_PIX_FMT_FLAG_PAL) && IsPlanar(descriptor, planes))
        return PixFmtDescription::Planar;
    return IsPacked(descriptor, planes) ? PixFmtDescription::Packed : 0;
}

// Rounds up where a plain right shift rounds down, so that an odd size keeps its last chroma
// sample: 5 with shift 1 gives -((-5) >> 1) = 3.
int CeilShift(int value, int shift) { return -((-value) >> shift); }

constexpr int PaletteBytes = 256 * 4;

} // namespace

const PixFmtDescription* PixFmtDescription::Find(PixFmt format) { return PixFmtTable::Find(format); }

PixFmtDescription::PixFmtDescription(PixFmt format)
{
    const AVPixelFormat pixelFormat = static_cast<AVPixelFormat>(format);
    // The format must have a descriptor; PixFmtTable checks that before it constructs a
    // description.
    const AVPixFmtDescriptor& descriptor = *av_pix_fmt_desc_get(pixelFormat);
    const int planes = av_pix_fmt_count_planes(pixelFormat);
    name_ = descriptor.name;
    planesCount = static_cast<std::uint8_t>(planes);
    log2ChromaWidth = descriptor.log2_chroma_w;
    log2ChromaHeight = descriptor.log2_chroma_h;
    flags = Classify(descriptor, planes);
    bitstream_ = descriptor.flags & AV_PIX_FMT_FLAG_BITSTREAM;
    palette_ = descriptor.flags & AV_PIX_FMT_FLAG_PAL;
    int stepComponents[4];
    av_image_fill_max_pixsteps(pixelSteps_, stepComponents, &descriptor);
    // As av_image_get_linesize decides it: a plane is subsampled when its widest component is a
    // chroma component.
    for (int plane = 0; plane < 4; ++plane)
        chromaPlane_[plane] = stepComponents[plane] == 1 || stepComponents[plane] == 2;
}

int PixFmtDescription::GetPlanWidth(int width, unsigned char plane) const noexcept
{
    if (palette_ && plane == 1)
        return PaletteBytes / 4;
    return plane < 4 && chromaPlane_[plane] ? CeilShift(width, log2ChromaWidth) : width;
}

int PixFmtDescription::GetPlanHeight(int height, unsigned char plane) const noexcept
{
    if (palette_ && plane == 1)
        return 1;
    return plane < 4 && chromaPlane_[plane] ? CeilShift(height, log2ChromaHeight) : height;
}

int PixFmtDescription::GetPlanWidthSize(int width, unsigned char plane) const noexcept
{
    // Must come before the plane count test: planesCount is 1 for PAL8, as libavutil does not
    // count the palette, and plane 1 would come out as 0 bytes.
    if (palette_ && plane == 1)
        return PaletteBytes;
    if (plane >= planesCount || width <= 0)
        return 0;
    // Held in 64 bits so that the product cannot overflow before it is capped at INT_MAX. YUYV422
    // at width 5 has 3 steps of 4 bytes, so 12 bytes. Steps of bitstream formats are in bits: 10
    // one-bit pixels take (10 + 7) >> 3 = 2 bytes.
    const long long samples = GetPlanWidth(width, plane);
    const long long bytes = bitstream_ ? (samples * pixelSteps_[plane] + 7) >> 3 : samples * pixelSteps_[plane];
    return static_cast<int>(std::min<long long>(bytes, INT_MAX));
}

PixColor PixFmtDescription::MakeColor(const PixColor& color) const noexcept { return color; }

} // namespace Tolvek::Conf
