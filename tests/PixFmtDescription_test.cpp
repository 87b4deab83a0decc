/*
 * Looks up pixel format descriptions and compares their flags, plane counts and plane sizes with
 * fixed values and with what libavutil computes. Values are cast between PixFmt and AVPixelFormat,
 * so both enumerations must number the formats alike. The sweeps over all numbers below
 * AV_PIX_FMT_NB skip those without a description; the tests that name a format go through a helper
 * that insists on one.
 */
#include "Conf/PixFmt.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

using namespace Tolvek;
using Conf::PixFmtDescription;

namespace {

// Throws when Find returns null, so a missing description ends the test as a failure instead of a
// null dereference.
const PixFmtDescription& Describe(PixFmt format)
{
    const PixFmtDescription* description = PixFmtDescription::Find(format);
    if (!description)
        throw std::runtime_error("no description");
    return *description;
}

struct ClassCase {
    PixFmt format;
    std::uint32_t flags;
};

} // namespace

TEST(PixFmtDescription, ClassifiesFormatsSoPictureOperationsAreSafe)
{
    // The whole flags word is compared, so a format carrying both flags would fail. Zero marks
    // layouts that are neither: interleaved chroma, macro-pixels, components deeper than 8 bits,
    // single-bit pixels. BGR565LE still counts as Packed, as does PAL8 despite its palette.
    const ClassCase cases[] = {
        {PixFmt::YUV420P, PixFmtDescription::Planar},
        {PixFmt::YUVJ411P, PixFmtDescription::Planar},
        {PixFmt::YUVA444P, PixFmtDescription::Planar},
        {PixFmt::GRAY8, PixFmtDescription::Planar},
        {PixFmt::GBRP, PixFmtDescription::Planar},
        {PixFmt::GBRAP, PixFmtDescription::Planar},
        {PixFmt::RGB24, PixFmtDescription::Packed},
        {PixFmt::BGR24, PixFmtDescription::Packed},
        {PixFmt::BGRA, PixFmtDescription::Packed},
        {PixFmt::ZeroRGB, PixFmtDescription::Packed},
        {PixFmt::PAL8, PixFmtDescription::Packed},
        {PixFmt::BGR565LE, PixFmtDescription::Packed},
        {PixFmt::NV12, 0},
        {PixFmt::YUYV422, 0},
        {PixFmt::UYVY422, 0},
        {PixFmt::YUV420P10LE, 0},
        {PixFmt::GRAY16LE, 0},
        {PixFmt::RGB48LE, 0},
        {PixFmt::P010LE, 0},
        {static_cast<PixFmt>(AV_PIX_FMT_MONOBLACK), 0},
    };
    for (const ClassCase& c : cases)
        EXPECT_EQ(Describe(c.format).flags, c.flags) << Describe(c.format).GetName();
}

TEST(PixFmtDescription, EveryFlaggedFormatHasTheLayoutItsFlagPromises)
{
    for (int index = 0; index < AV_PIX_FMT_NB; ++index) {
        const PixFmtDescription* description = PixFmtDescription::Find(static_cast<PixFmt>(index));
        if (!description)
            continue;
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(index));
        if (description->flags & PixFmtDescription::Planar) {
            // Planar promises one component for each plane, and one byte for each sample: a row of
            // 7 pixels must count as many bytes as samples, also where an odd width rounds up in
            // chroma.
            EXPECT_EQ(description->planesCount, descriptor->nb_components) << descriptor->name;
            for (int plane = 0; plane < description->planesCount; ++plane)
                EXPECT_EQ(description->GetPlanWidthSize(7, plane), description->GetPlanWidth(7, plane))
                    << descriptor->name;
        }
        if (description->flags & PixFmtDescription::Packed) {
            EXPECT_EQ(description->planesCount, 1) << descriptor->name;
            EXPECT_EQ(description->log2ChromaWidth + description->log2ChromaHeight, 0) << descriptor->name;
        }
    }
}

TEST(PixFmtDescription, FindsNothingForHardwareAndUnknownFormats)
{
    EXPECT_EQ(PixFmtDescription::Find(PixFmt::VAAPI), nullptr);
    EXPECT_EQ(PixFmtDescription::Find(PixFmt::CUDA), nullptr);
    EXPECT_EQ(PixFmtDescription::Find(PixFmt::None), nullptr);
    // AV_PIX_FMT_NB is the first number past the known formats, so this checks the upper bound of
    // the lookup.
    EXPECT_EQ(PixFmtDescription::Find(static_cast<PixFmt>(AV_PIX_FMT_NB)), nullptr);
    // Two lookups must return the same object, so descriptions can be compared by address.
    EXPECT_EQ(PixFmtDescription::Find(PixFmt::YUV420P), PixFmtDescription::Find(PixFmt::YUV420P));
}

TEST(PixFmtDescription, PlaneSizesMatchFFmpegForEverySoftwareFormat)
{
    for (int index = 0; index < AV_PIX_FMT_NB; ++index) {
        const auto format = static_cast<AVPixelFormat>(index);
        const PixFmtDescription* description = PixFmtDescription::Find(static_cast<PixFmt>(index));
        if (!description)
            continue;
        EXPECT_EQ(description->GetName(), av_get_pix_fmt_name(format));
        const bool palette = av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_PAL;
        // Odd widths exercise the rounding of subsampled planes. Planes 0 to 3 are asked for in
        // every format, so the sizes must also agree for planes a format lacks.
        for (int width : {1, 2, 3, 17, 1921})
            for (unsigned char plane = 0; plane < 4; ++plane) {
                // av_image_get_linesize gives no line size for a palette; the PAL8 test checks it
                // on its own.
                if (palette && plane == 1)
                    continue;
                EXPECT_EQ(description->GetPlanWidthSize(width, plane), av_image_get_linesize(format, width, plane))
                    << description->GetName() << " width " << width << " plane " << int(plane);
            }
    }
}

TEST(PixFmtDescription, ChromaSizesRoundUp)
{
    const PixFmtDescription& yuv420 = Describe(PixFmt::YUV420P);
    EXPECT_EQ(yuv420.planesCount, 3);
    EXPECT_EQ(yuv420.log2ChromaWidth, 1);
    EXPECT_EQ(yuv420.log2ChromaHeight, 1);
    EXPECT_EQ(yuv420.GetPlanWidth(1921, 0), 1921);
    // Half of 1921 is rounded up to 961; cutting it to 960 would lose the chroma of the last
    // column.
    EXPECT_EQ(yuv420.GetPlanWidth(1921, 1), 961);
    EXPECT_EQ(yuv420.GetPlanHeight(1081, 2), 541);

    const PixFmtDescription& yuv410 = Describe(PixFmt::YUV410P);
    // Chroma is shifted by 2 here, so 5 pixels need two samples: one for the first four, one for
    // the fifth.
    EXPECT_EQ(yuv410.GetPlanWidth(5, 1), 2);
    EXPECT_EQ(yuv410.GetPlanHeight(5, 1), 2);

    const PixFmtDescription& yuva = Describe(PixFmt::YUVA420P);
    EXPECT_EQ(yuva.GetPlanWidth(9, 3), 9) << "alpha is not subsampled";

    const PixFmtDescription& nv12 = Describe(PixFmt::NV12);
    EXPECT_EQ(nv12.planesCount, 2);
    EXPECT_EQ(nv12.GetPlanWidth(9, 1), 5);
    // Nine pixels need 5 chroma pairs, and each pair takes 2 bytes.
    EXPECT_EQ(nv12.GetPlanWidthSize(9, 1), 10);
}

TEST(PixFmtDescription, Pal8PaletteIsPlaneOne)
{
    const PixFmtDescription& pal8 = Describe(PixFmt::PAL8);
    EXPECT_EQ(pal8.GetPlanWidthSize(640, 0), 640);
    // The palette is 256 entries of 4 bytes in a single row, whatever the picture's width and
    // height.
    EXPECT_EQ(pal8.GetPlanWidthSize(640, 1), 1024);
    EXPECT_EQ(pal8.GetPlanHeight(480, 1), 1);
}

TEST(PixFmtDescription, MakeColorKeepsTheCallersBytesInOrder)
{
    const PixColor color{{1, 2, 3, 4}};
    // The formats differ in component order, pixel size and plane count, yet none may reorder or
    // drop a byte, not even the fourth where only three are used.
    for (PixFmt format : {PixFmt::BGRA, PixFmt::RGB24, PixFmt::NV12, PixFmt::YUV420P}) {
        const PixColor made = Describe(format).MakeColor(color);
        EXPECT_EQ(std::vector<int>(made.bytes, made.bytes + 4), std::vector<int>({1, 2, 3, 4}));
    }
}
