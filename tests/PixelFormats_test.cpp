// Per-format behaviour, one case per pixel format FFmpeg describes: made in system memory or
// refused as a hardware surface, its line strides sized, FFmpeg's own frames taken, cropped as
// av_frame_apply_cropping crops it, copied as av_image_copy copies it, painted exactly as the model
// of the whole buffer says, and given a pad colour that PicturePad paints and swscale reads back;
// or refused with the operations' own messages. Only the formats listed here are refused: a
// format that starts being refused, or stops, fails its case. The formats the factory offers are
// also checked against a model of their own, which knows which colour byte goes to which plane.

#include "Core/Exceptions.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "support/FFmpegObjects.h"
#include "support/Raised.h"
#include "support/VideoFrames.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::BufferBytes;
using Testing::Caught;
using Testing::CeilShift;
using Testing::ColourFrame;
using Testing::Description;
using Testing::FirstLine;
using Testing::FirstPixel;
using Testing::FormatName;
using Testing::Number;
using Testing::OwnedFrame;
using Testing::SystemMemoryFrame;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Hardware surfaces: no planes in system memory to make, crop, paint or colour.
const AVPixelFormat HardwareFormats[] = {
    AV_PIX_FMT_VAAPI,
    AV_PIX_FMT_DXVA2_VLD,
    AV_PIX_FMT_VDPAU,
    AV_PIX_FMT_QSV,
    AV_PIX_FMT_MMAL,
    AV_PIX_FMT_D3D11VA_VLD,
    AV_PIX_FMT_CUDA,
    AV_PIX_FMT_VIDEOTOOLBOX,
    AV_PIX_FMT_MEDIACODEC,
    AV_PIX_FMT_D3D11,
    AV_PIX_FMT_DRM_PRIME,
    AV_PIX_FMT_OPENCL,
    AV_PIX_FMT_VULKAN,
// FFmpeg 4.3 (libavutil 56) has two more VA-API formats; FFmpeg 5 keeps AV_PIX_FMT_VAAPI alone.
#if LIBAVUTIL_VERSION_MAJOR < 57
    AV_PIX_FMT_VAAPI_MOCO,
    AV_PIX_FMT_VAAPI_IDCT,
#endif
// FFmpeg 6 (libavutil 58) removed XvMC.
#if LIBAVUTIL_VERSION_MAJOR < 58
    AV_PIX_FMT_XVMC,
#endif
// FFmpeg 7.1 (libavutil 59.39) has D3D12 surfaces; 5.1 has not.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(59, 39, 100)
    AV_PIX_FMT_D3D12,
#endif
// FFmpeg 9.0 (libavutil 61.1) has AMF and OpenHarmony surfaces; 7.1 has not.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(61, 1, 100)
    AV_PIX_FMT_AMF_SURFACE,
    AV_PIX_FMT_OHCODEC,
#endif
};

// Software formats whose samples are no whole bytes of their own, which both Subframe and
// PicturePad refuse (no whole-byte unit on a grid) and MakePadColor gives no colour for:
// bit-packed samples and Bayer mosaics.
const AVPixelFormat BitPackedFormats[] = {
    AV_PIX_FMT_MONOWHITE,
    AV_PIX_FMT_MONOBLACK,
    AV_PIX_FMT_BGR4,
    AV_PIX_FMT_RGB4,
    AV_PIX_FMT_BAYER_BGGR8,
    AV_PIX_FMT_BAYER_RGGB8,
    AV_PIX_FMT_BAYER_GBRG8,
    AV_PIX_FMT_BAYER_GRBG8,
    AV_PIX_FMT_BAYER_BGGR16LE,
    AV_PIX_FMT_BAYER_BGGR16BE,
    AV_PIX_FMT_BAYER_RGGB16LE,
    AV_PIX_FMT_BAYER_RGGB16BE,
    AV_PIX_FMT_BAYER_GBRG16LE,
    AV_PIX_FMT_BAYER_GBRG16BE,
    AV_PIX_FMT_BAYER_GRBG16LE,
    AV_PIX_FMT_BAYER_GRBG16BE,
// FFmpeg 7.1 (libavutil 59.39) describes xv30be as a bitstream of 32-bit units, 9.0 (libavutil
// 61.1) v30xbe too; 5.1 has neither.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(59, 39, 100)
    AV_PIX_FMT_XV30BE,
#endif
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(61, 1, 100)
    AV_PIX_FMT_V30XBE,
#endif
};

template <std::size_t N> bool Listed(const AVPixelFormat (&list)[N], AVPixelFormat format)
{
    return std::find(std::begin(list), std::end(list), format) != std::end(list);
}

bool Hardware(AVPixelFormat format) { return Listed(HardwareFormats, format); }

// Refused by Subframe and PicturePad. UYYVYY411's six bytes per four pixels av_frame_apply_cropping
// steps through as four.
bool Ungridded(AVPixelFormat format)
{
    return Hardware(format) || Listed(BitPackedFormats, format) || format == AV_PIX_FMT_UYYVYY411;
}

// Given no colour by MakePadColor: the bit-packed formats and XYZ.
bool Uncoloured(AVPixelFormat format)
{
    return Hardware(format) || Listed(BitPackedFormats, format) || format == AV_PIX_FMT_XYZ12LE
        || format == AV_PIX_FMT_XYZ12BE;
}

// Walks libavutil's own descriptor list, so a format added by another FFmpeg build joins the
// sweeps without an edit here. If such a format cannot be cropped, Refused has to name it or cover
// its flags.
std::vector<AVPixelFormat> EveryFormat()
{
    std::vector<AVPixelFormat> formats;
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d))
        formats.push_back(av_pix_fmt_desc_get_id(d));
    return formats;
}

// One plane with chroma halved across means that two neighbouring pixels share one unit, as in
// YUYV422 with 4 bytes for 2 pixels. UYYVYY411 has a chroma shift of 2 and does not match.
bool MacroPixels(AVPixelFormat format)
{
    return av_pix_fmt_count_planes(format) == 1 && av_pix_fmt_desc_get(format)->log2_chroma_w == 1;
}

// A hardware surface as a decoder hands it out: a buffer of the device's, no planes to address.
boost::intrusive_ptr<IDataVideo> HardwareFrame(AVPixelFormat format)
{
    OwnedFrame source(av_frame_alloc());
    source->format = format;
    source->width = 64;
    source->height = 32;
    // The size is arbitrary, since no pixels are read from it. The line sizes stay 0, so nothing
    // can step through data[0] as rows.
    source->buf[0] = av_buffer_alloc(64);
    source->data[0] = source->buf[0]->data;
    return DataVideoFF::Create(*source, Conf::FrameInfo{64, 32, 1, 1});
}

// A frame of `format` to refuse an operation on: a hardware surface, or a frame in system memory.
boost::intrusive_ptr<IDataVideo> RefusedFrame(AVPixelFormat format, unsigned width, unsigned height)
{
    return Hardware(format) ? HardwareFrame(format) : SystemMemoryFrame(format, width, height);
}

class PixelFormat : public testing::TestWithParam<AVPixelFormat> {
protected:
    const AVPixelFormat format = GetParam();
    const AVPixFmtDescriptor* const descriptor = av_pix_fmt_desc_get(format);
};

INSTANTIATE_TEST_SUITE_P(EveryFormat, PixelFormat, testing::ValuesIn(EveryFormat()),
    [](const testing::TestParamInfo<AVPixelFormat>& info) { return FormatName(info.param); });

} // namespace

TEST_P(PixelFormat, IsListedAsHardwareExactlyWhenFFmpegFlagsIt)
{
    EXPECT_EQ(Hardware(format), (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0);
}

TEST_P(PixelFormat, IsMadeInSystemMemoryUnlessItIsAHardwareSurface)
{
    if (!Hardware(format)) {
        EXPECT_NO_THROW(SystemMemoryFrame(format, 64, 32));
        return;
    }
    const auto refused = Caught<std::invalid_argument>([&] { SystemMemoryFrame(format, 64, 32); });
    EXPECT_EQ(FirstLine(refused),
        std::string("Hardware pixel format ") + descriptor->name
            + " can't be allocated in system memory: pass its hardware frames context, or transfer the "
              "pictures to system memory first and use their software format");
}

// For every software format, the stride holds exactly the widest picture whose line FFmpeg
// measures within it: that width is taken, one pixel more is refused. A stride that holds no
// pixel at all leaves a width of 0, which FFmpeg does not allocate.
TEST_P(PixelFormat, LineStrideHoldsTheWidestLineThatFitsInIt)
{
    if (!Conf::PixFmtDescription::Find(static_cast<PixFmt>(format)))
        return;
    for (const int stride : {1, 5, 64, 100, 1000}) {
        unsigned widest = 0;
        while (av_image_get_linesize(format, static_cast<int>(widest) + 1, 0) <= stride)
            ++widest;
        const int linesizes[4] = {stride, 4 * stride, 4 * stride, 4 * stride};
        if (widest == 0)
            EXPECT_THROW(DataVideoFF::Create(static_cast<PixFmt>(format), widest, 1, 1, 1, linesizes), std::bad_alloc)
                << "no pixel in " << stride << " bytes";
        else
            EXPECT_NO_THROW(DataVideoFF::Create(static_cast<PixFmt>(format), widest, 1, 1, 1, linesizes))
                << widest << " pixels in " << stride << " bytes";
        EXPECT_THROW(
            DataVideoFF::Create(static_cast<PixFmt>(format), widest + 1, 1, 1, 1, linesizes), std::invalid_argument)
            << widest + 1 << " pixels in " << stride << " bytes";
    }
}

// Every frame av_frame_get_buffer allocates for a software format, also turned upside down, is
// taken as it is.
TEST_P(PixelFormat, FramesAllocatedByFFmpegPass)
{
    if (Hardware(format))
        return;
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1, 1}, {33, 17}, {64, 48}, {1921, 3}};
    bool allocated = false;
    for (const Size size : sizes)
        for (const int align : {1, 0, 64})
            for (const bool flipped : {false, true}) {
                OwnedFrame frame(av_frame_alloc());
                frame->format = format;
                frame->width = size.width;
                frame->height = size.height;
                if (av_frame_get_buffer(frame.get(), align) < 0)
                    continue;
                allocated = true;
                if (flipped)
                    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
                        const int shift = plane == 1 || plane == 2 ? descriptor->log2_chroma_h : 0;
                        frame->data[plane] += (AV_CEIL_RSHIFT(size.height, shift) - 1) * frame->linesize[plane];
                        frame->linesize[plane] = -frame->linesize[plane];
                    }
                const Conf::FrameInfo info{static_cast<unsigned>(size.width), static_cast<unsigned>(size.height), 1, 1};
                EXPECT_NO_THROW(DataVideoFF::Create(*frame, info))
                    << size.width << "x" << size.height << " align " << align << (flipped ? " flipped" : "");
            }
    EXPECT_TRUE(allocated) << "FFmpeg 5.1 allocates every software format";
}

TEST_P(PixelFormat, IsCroppedAsFFmpegCropsItOrRefused)
{
    if (Hardware(format)) {
        const auto frame = HardwareFrame(format);
        EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { frame->Subframe(2, 2, 8, 8); })),
            "Can't crop a frame of hardware pixel format " + FormatName(format)
                + " that names no hardware frames context: the picture format it holds is unknown");
        return;
    }
    if (Ungridded(format)) {
        const auto frame = RefusedFrame(format, 64, 32);
        EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { frame->Subframe(2, 2, 8, 8); })),
            "Can't crop source image. Wrong crop sizes or unsupported pixel format");
        return;
    }
    const unsigned origins[][2] = {{0, 0}, {2, 2}, {4, 2}, {6, 4}, {36, 20}, {98, 48}};
    for (const auto& origin : origins) {
        const unsigned left = origin[0] & ~((1u << descriptor->log2_chroma_w) - 1);
        const unsigned top = origin[1] & ~((1u << descriptor->log2_chroma_h) - 1);
        const auto frame = SystemMemoryFrame(format, 100, 50);
        OwnedFrame oracle(av_frame_clone(&frame->GetFrame()));
        oracle->crop_left = left;
        oracle->crop_top = top;
        ASSERT_EQ(av_frame_apply_cropping(oracle.get(), AV_FRAME_CROP_UNALIGNED), 0);

        frame->Subframe(left, top, 100 - left, 50 - top);
        for (int plane = 0; plane < 4; ++plane)
            EXPECT_EQ(frame->GetFrame().data[plane] - oracle->data[plane], 0)
                << "plane " << plane << " at " << left << "," << top;
    }
    const auto frame = SystemMemoryFrame(format, 100, 50);
    if (descriptor->log2_chroma_w > 0) {
        const std::string refused = Description(Caught<Tolvek::Exception>([&] { frame->Subframe(1, 0, 10, 10); }));
        EXPECT_EQ(refused.rfind("Bands must be even. Subframing params: pixFmt[" + FormatName(format) + "]", 0), 0u);
    }
    if (descriptor->log2_chroma_h > 0) {
        EXPECT_THROW(frame->Subframe(0, 1, 10, 10), Tolvek::Exception);
    }
}

TEST_P(PixelFormat, CompactCopyOfACroppedFrameHoldsWhatAvImageCopyGives)
{
    if (Ungridded(format))
        return; // no crop to copy
    const int left = 8, top = 4, width = 61, height = 33;
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(format, 100, 50);
    Number(frame->GetFrame());
    frame->SetTimeStamp(123);
    frame->SetDuration(45);
    frame->SetInterlaceMode(IDataVideo::InterlaceMode::TopFieldFirst);
    frame->Subframe(left, top, width, height);
    const std::vector<unsigned char> before = BufferBytes(frame->GetFrame().buf[0]);

    std::uint8_t* expected[4];
    int expectedLines[4];
    ASSERT_GE(av_image_alloc(expected, expectedLines, width, height, format, 4), 0);
    const std::uint8_t* window[4];
    std::copy(frame->GetFrame().data, frame->GetFrame().data + 4, window);
    av_image_copy(expected, expectedLines, window, frame->GetFrame().linesize, format, width, height);

    const boost::intrusive_ptr<IDataVideo> copy = frame->Clone(CloneMode::Writable);
    EXPECT_EQ(copy->GetAlignedWidth(), static_cast<unsigned>(width));
    EXPECT_EQ(copy->GetAlignedHeight(), static_cast<unsigned>(height));
    EXPECT_EQ(copy->GetFrameInfo().width, static_cast<unsigned>(width));
    EXPECT_EQ(copy->GetTimeStamp(), 123);
    EXPECT_EQ(copy->GetDuration(), 45);
    EXPECT_EQ(copy->GetInterlaceMode(), IDataVideo::InterlaceMode::TopFieldFirst);
    for (unsigned char index = 0; index < GetPlanesCount(*copy); ++index) {
        const Details::PlaneTemplate<1> plane = copy->GetPlaneConst(index);
        EXPECT_FALSE(plane.flag);
        const bool palette = (descriptor->flags & AV_PIX_FMT_FLAG_PAL) && index == 1;
        const int chromaShift = index == 1 || index == 2 ? descriptor->log2_chroma_h : 0;
        ASSERT_EQ(plane.height, palette ? 1u : static_cast<std::uint64_t>(CeilShift(height, chromaShift)));
        ASSERT_EQ(
            plane.width, palette ? 1024u : static_cast<std::uint64_t>(av_image_get_linesize(format, width, index)));
        for (std::uint64_t row = 0; row < plane.height; ++row)
            ASSERT_EQ(
                std::memcmp(plane.data + row * plane.stride, expected[index] + row * expectedLines[index], plane.width),
                0)
                << "plane " << int(index) << " row " << row;
    }
    av_freep(&expected[0]);
    EXPECT_EQ(BufferBytes(frame->GetFrame().buf[0]), before) << "the source is not changed";
}

// The formats that decoders and capture devices hand out most, beyond the 8-bit ones.
TEST(PixelFormats, DeeperSemiPlanarAndPackedFormatsAreAmongTheCropped)
{
    const AVPixelFormat formats[]
        = { AV_PIX_FMT_YUV420P10LE,
              AV_PIX_FMT_P010LE,
              AV_PIX_FMT_YUV422P10LE,
              AV_PIX_FMT_YUV444P10LE,
              AV_PIX_FMT_GBRP10LE,
              AV_PIX_FMT_GRAY10LE,
              AV_PIX_FMT_YUV420P12BE,
              AV_PIX_FMT_YUV444P16LE,
              AV_PIX_FMT_YUVA444P10LE,
              AV_PIX_FMT_GBRAP16BE,
              AV_PIX_FMT_GRAYF32LE,
              AV_PIX_FMT_NV16,
              AV_PIX_FMT_NV24,
              AV_PIX_FMT_NV42,
              AV_PIX_FMT_P016LE,
              AV_PIX_FMT_RGB48LE,
              AV_PIX_FMT_RGBA64BE,
              AV_PIX_FMT_YUYV422,
              AV_PIX_FMT_UYVY422,
              AV_PIX_FMT_YVYU422,
              AV_PIX_FMT_Y210LE,
// FFmpeg 4.3 has none of these; FFmpeg 5 (libavutil 57) has them all.
#if LIBAVUTIL_VERSION_MAJOR >= 57
              AV_PIX_FMT_P210LE,
              AV_PIX_FMT_P216LE,
              AV_PIX_FMT_P410LE,
              AV_PIX_FMT_P416BE,
              AV_PIX_FMT_X2RGB10LE,
#endif
          };
    for (const AVPixelFormat format : formats) {
        const auto frame = SystemMemoryFrame(format, 64, 32);
        EXPECT_NO_THROW(frame->Subframe(2, 2, 30, 20)) << FormatName(format);
        const unsigned char color[4] = {16, 128, 128, 255};
        EXPECT_NO_THROW(frame->PicturePad(2, 2, 2, 2, color)) << FormatName(format);
    }
}

namespace {

// The fields stand in the order of PicturePad's arguments. The bands may overlap or cover the
// whole picture.
struct PadCase {
    unsigned top, bottom, left, right;
};

// Bytes of one unit of each plane (a sample, a chroma pair, a pixel, a macro-pixel), as
// av_image_get_linesize counts a plane's line.
int UnitBytes(AVPixelFormat format, int plane)
{
    // For plane 0 this gives 2 bytes in YUV420P10LE, 4 in YUYV422 and 8 in Y210LE; for the chroma
    // plane of NV12 it gives 2. A macro-pixel is measured over both of its pixels.
    return av_image_get_linesize(format, MacroPixels(format) ? 2 : 1, plane);
}

// The units of plane `plane` that hold pixel columns [0, columns).
int Units(AVPixelFormat format, int plane, int columns)
{
    // The line size rounds partial units up, so 37 columns of YUYV422 take 76 bytes, or 19 units,
    // the last one half visible.
    return av_image_get_linesize(format, columns, plane) / UnitBytes(format, plane);
}

// The buffer of `frame` after painting `bands` with the units `painted` (one per plane): every
// unit of a band replaced, every other byte as it was.
std::vector<unsigned char> ExpectedPad(
    const IDataVideo& frame, const PadCase& bands, const std::vector<std::vector<unsigned char>>& painted)
{
    const AVFrame& av = frame.GetFrame();
    const auto format = static_cast<AVPixelFormat>(av.format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    std::vector<unsigned char> bytes = BufferBytes(av.buf[0]);
    const int width = static_cast<int>(frame.GetFrameInfo().width);
    const int height = static_cast<int>(frame.GetFrameInfo().height);
    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
        const int sy = plane == 1 || plane == 2 ? descriptor->log2_chroma_h : 0;
        const int top = CeilShift(static_cast<int>(bands.top), sy);
        const int bottomStart = CeilShift(height - static_cast<int>(bands.bottom), sy);
        const int left = Units(format, plane, static_cast<int>(bands.left));
        const int rightStart = Units(format, plane, width - static_cast<int>(bands.right));
        const int unit = UnitBytes(format, plane);
        for (int line = 0; line < CeilShift(height, sy); ++line)
            for (int column = 0; column < Units(format, plane, width); ++column) {
                if (line >= top && line < bottomStart && column >= left && column < rightStart)
                    continue;
                const std::ptrdiff_t at = av.data[plane] - av.buf[0]->data + line * av.linesize[plane] + column * unit;
                std::copy(painted[plane].begin(), painted[plane].end(), bytes.begin() + at);
            }
    }
    return bytes;
}

// Whether component `c` spans every code: R, G, B, alpha, and grey (these frames give no range,
// so grey counts as full range).
bool FullScale(const AVPixFmtDescriptor* d, int c)
{
    return (d->flags & AV_PIX_FMT_FLAG_RGB) || ((d->flags & AV_PIX_FMT_FLAG_ALPHA) && c == d->nb_components - 1)
        || (c == 0 && d->nb_components <= 2);
}

// The value of the positive IEEE half-precision number of `bits` (below 0x7C00: finite).
double HalfValue(std::uint32_t bits)
{
    const int exponent = static_cast<int>(bits >> 10);
    const double mantissa = static_cast<double>(bits & 1023) / 1024;
    return exponent ? std::ldexp(1 + mantissa, exponent - 15) : std::ldexp(mantissa, -14);
}

// The bits of the half-precision number nearest to `fraction`, found by trying every finite one.
std::uint32_t NearestHalf(double fraction)
{
    std::uint32_t nearest = 0;
    for (std::uint32_t bits = 1; bits < 0x7C00; ++bits) {
        if (std::abs(HalfValue(bits) - fraction) < std::abs(HalfValue(nearest) - fraction))
            nearest = bits;
    }
    return nearest;
}

// The first unit of each plane of a frame painted whole with `color`, its components read back
// through FFmpeg and checked against the colour scaled to their depth: for integers of full
// range 255 to the depth's largest value, rounded (as swscale scales rgb24 to rgb48), for
// limited-range luma and chroma a shift left, for floats v / 255 (the nearest half-precision
// number for 16-bit floats: rgbaf16 from FFmpeg 6 on). Packed formats of bytes and
// pixels of at most four bytes hold the colour's bytes as they are.
std::vector<std::vector<unsigned char>> PaintedUnits(AVPixelFormat format, unsigned char value)
{
    const unsigned char color[4] = {value, value, value, value};
    const auto frame = SystemMemoryFrame(format, 8, 4);
    frame->PicturePad(4, 0, 0, 0, color);
    const AVFrame& av = frame->GetFrame();
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    std::vector<std::vector<unsigned char>> units;
    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane)
        units.emplace_back(av.data[plane], av.data[plane] + UnitBytes(format, plane));
    bool bytes = av_pix_fmt_count_planes(format) == 1 && !MacroPixels(format) && UnitBytes(format, 0) <= 4;
    for (int c = 0; c < d->nb_components; ++c)
        bytes = bytes && d->comp[c].depth <= 8;
    if (bytes) {
        EXPECT_EQ(units[0], std::vector<unsigned char>(units[0].size(), value)) << FormatName(format);
        return units;
    }
    for (int c = 0; c < d->nb_components; ++c) {
        std::uint32_t sample = 0;
        const std::uint8_t* planes[4] = {av.data[0], av.data[1], av.data[2], av.data[3]};
        av_read_image_line2(&sample, planes, av.linesize, d, 0, 0, c, 1, 0, 4);
        const int depth = d->comp[c].depth;
        std::uint32_t expected = FullScale(d, c)
            ? static_cast<std::uint32_t>(std::lround(value * (std::ldexp(1.0, depth) - 1) / 255))
            : std::uint32_t{value} << (depth - 8);
        if (d->flags & AV_PIX_FMT_FLAG_FLOAT) {
            const float scaled = static_cast<float>(value) / 255.0F;
            std::memcpy(&expected, &scaled, sizeof expected);
            if (depth == 16)
                expected = NearestHalf(value / 255.0);
        }
        EXPECT_EQ(sample, expected) << FormatName(format) << " component " << c;
    }
    return units;
}

} // namespace

TEST_P(PixelFormat, IsPaintedInItsBandsAndNowhereElseOrRefused)
{
    const unsigned W = 37, H = 23;
    const unsigned char color[4] = {0xA7, 0xA7, 0xA7, 0xA7};
    if (Ungridded(format)) {
        const auto frame = RefusedFrame(format, W, H);
        EXPECT_EQ(FirstLine(Caught<std::logic_error>([&] { frame->PicturePad(1, 1, 1, 1, color); })),
            Hardware(format) ? "A frame of hardware pixel format " + FormatName(format)
                    + " has its pixels on the device, not in system memory: transfer it with TransferToSystemMemory "
                      "first"
                             : "Can't pad destitation image");
        return;
    }
    // Side band edges on even columns, so that macro-pixels are painted whole.
    const PadCase cases[] = {{0, 0, 0, 0}, {2, 2, 0, 0}, {0, 0, 4, 5}, {3, 2, 6, 7}, {H, H, 0, 0}, {0, 0, W, W},
        {1, H, 1, 1}, {5, 6, W, 0}, {1, 1, 2, 1}};
    const std::vector<std::vector<unsigned char>> painted = PaintedUnits(format, color[0]);
    for (const bool subframed : {false, true})
        for (const PadCase& bands : cases) {
            const auto frame = subframed ? SystemMemoryFrame(format, 60, 40) : SystemMemoryFrame(format, W, H);
            if (subframed)
                frame->Subframe(8, 4, W, H);
            Number(frame->GetFrame());
            const std::vector<unsigned char> expected = ExpectedPad(*frame, bands, painted);
            frame->PicturePad(bands.top, bands.bottom, bands.left, bands.right, color);
            ASSERT_EQ(BufferBytes(frame->GetFrame().buf[0]), expected)
                << (subframed ? "subframed " : "") << "bands " << bands.top << "," << bands.bottom << "," << bands.left
                << "," << bands.right;
        }
}

// The colour bytes name the components in the order they lie in memory (plane by plane, then
// by their place in the unit), scaled to the format's depth and stored in its endianness.
TEST(PixelFormats, ColourBytesAreComponentsInMemoryOrderScaledAndStoredInTheFormatsEndianness)
{
    struct Case {
        AVPixelFormat format;
        unsigned char color[4];
        std::vector<std::vector<unsigned char>> units;
    };
    const Case cases[]
        = { {AV_PIX_FMT_YUV420P10LE, {16, 128, 240, 0}, {{0x40, 0x00}, {0x00, 0x02}, {0xC0, 0x03}}},
              {AV_PIX_FMT_YUV420P10BE, {16, 128, 240, 0}, {{0x00, 0x40}, {0x02, 0x00}, {0x03, 0xC0}}},
              {AV_PIX_FMT_YUV444P12LE, {235, 1, 255, 0}, {{0xB0, 0x0E}, {0x10, 0x00}, {0xF0, 0x0F}}},
              {AV_PIX_FMT_YUV422P16BE, {16, 128, 255, 0}, {{0x10, 0x00}, {0x80, 0x00}, {0xFF, 0x00}}},
              {AV_PIX_FMT_GBRP10LE, {1, 2, 3, 0}, {{0x04, 0x00}, {0x08, 0x00}, {0x0C, 0x00}}},
              {AV_PIX_FMT_GRAYF32LE, {255, 0, 0, 0}, {{0x00, 0x00, 0x80, 0x3F}}},
              {AV_PIX_FMT_P010LE, {16, 128, 240, 0}, {{0x00, 0x10}, {0x00, 0x80, 0x00, 0xF0}}},
              {AV_PIX_FMT_P016BE, {16, 128, 240, 0}, {{0x10, 0x00}, {0x80, 0x00, 0xF0, 0x00}}},
              {AV_PIX_FMT_NV20LE, {16, 128, 240, 0}, {{0x40, 0x00}, {0x00, 0x02, 0xC0, 0x03}}},
              {AV_PIX_FMT_NV42, {16, 128, 240, 0}, {{16}, {128, 240}}},
              {AV_PIX_FMT_YUYV422, {16, 128, 240, 0}, {{16, 128, 16, 240}}},
              {AV_PIX_FMT_UYVY422, {128, 16, 240, 0}, {{128, 16, 240, 16}}},
              {AV_PIX_FMT_YVYU422, {16, 240, 128, 0}, {{16, 240, 16, 128}}},
              {AV_PIX_FMT_Y210LE, {16, 128, 240, 0}, {{0x00, 0x10, 0x00, 0x80, 0x00, 0x10, 0x00, 0xF0}}},
              // R, G, B and alpha span every code: 255 is the largest value, v becomes v * 257 at 16 bits.
              {AV_PIX_FMT_RGB48BE, {1, 2, 3, 0}, {{0x01, 0x01, 0x02, 0x02, 0x03, 0x03}}},
              {AV_PIX_FMT_BGRA64LE, {1, 2, 3, 4}, {{0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04}}},
              {AV_PIX_FMT_AYUV64LE, {255, 16, 128, 128}, {{0xFF, 0xFF, 0x00, 0x10, 0x00, 0x80, 0x00, 0x80}}},
              {AV_PIX_FMT_XYZ12LE, {1, 2, 3, 0}, {{0x00, 0x01, 0x00, 0x02, 0x00, 0x03}}},
// FFmpeg 4.3 has no X2RGB10; FFmpeg 5 (libavutil 57) has it.
#if LIBAVUTIL_VERSION_MAJOR >= 57
              // Blue in bits 0-9, green 10-19, red 20-29 of a little-endian word; the two bits above stay 0.
              {AV_PIX_FMT_X2RGB10LE, {255, 1, 128, 0}, {{0xFF, 0x13, 0x20, 0x20}}},
#endif
              // Grey of a frame that gives no range is full range.
              {AV_PIX_FMT_YA16LE, {16, 255, 0, 0}, {{0x10, 0x10, 0xFF, 0xFF}}},
              // Formats of bytes keep the colour's bytes as the pixel's.
              {AV_PIX_FMT_BGR565LE, {0x1F, 0xF8, 0, 0}, {{0x1F, 0xF8}}},
              {AV_PIX_FMT_0RGB, {9, 1, 2, 3}, {{9, 1, 2, 3}}},
          };
    for (const Case& c : cases) {
        const auto frame = SystemMemoryFrame(c.format, 8, 4);
        frame->PicturePad(4, 0, 0, 0, c.color);
        for (int plane = 0; plane < static_cast<int>(c.units.size()); ++plane) {
            const unsigned char* unit = frame->GetFrame().data[plane];
            EXPECT_EQ(std::vector<unsigned char>(unit, unit + c.units[plane].size()), c.units[plane])
                << FormatName(c.format) << " plane " << plane;
        }
    }
}

TEST(PixelFormats, SideBandsThatSplitAMacroPixelAreRefusedBeforeAnythingIsWritten)
{
    const unsigned char color[4] = {16, 128, 128, 0};
    for (const AVPixelFormat format : {AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422, AV_PIX_FMT_Y210LE}) {
        const auto frame = SystemMemoryFrame(format, 37, 10);
        Number(frame->GetFrame());
        const std::vector<unsigned char> before = BufferBytes(frame->GetFrame().buf[0]);
        for (const PadCase& bands :
            {PadCase{1, 1, 3, 1}, PadCase{1, 1, 2, 2}, PadCase{0, 0, 1, 0}, PadCase{0, 0, 0, 4}}) {
            const auto refused = Caught<std::invalid_argument>(
                [&] { frame->PicturePad(bands.top, bands.bottom, bands.left, bands.right, color); });
            EXPECT_EQ(FirstLine(refused),
                "Can't pad " + FormatName(format) + " by half macro-pixels: the side bands (left "
                    + std::to_string(bands.left) + ", right " + std::to_string(bands.right)
                    + " of 37 pixels) must start and end on even columns");
        }
        EXPECT_EQ(BufferBytes(frame->GetFrame().buf[0]), before) << FormatName(format);
        // Whole lines, and a right band that ends in the last, half visible macro-pixel.
        EXPECT_NO_THROW(frame->PicturePad(5, 5, 3, 0, color));
        EXPECT_NO_THROW(frame->PicturePad(1, 1, 0, 1, color));
        EXPECT_NO_THROW(frame->PicturePad(1, 1, 30, 30, color));
    }
}

// ---- pad colour -----------------------------------------------------------------------------------

namespace {

// Whether the colour is the bytes of one packed pixel (else one value per component).
bool IsPixelOfBytes(const AVPixFmtDescriptor& descriptor)
{
    int steps[4] = {};
    av_image_fill_max_pixsteps(steps, nullptr, &descriptor);
    return av_pix_fmt_count_planes(av_pix_fmt_desc_get_id(&descriptor)) == 1 && descriptor.log2_chroma_w == 0
        && descriptor.log2_chroma_h == 0 && steps[0] <= 4
        && std::all_of(descriptor.comp, descriptor.comp + descriptor.nb_components,
            [](const AVComponentDescriptor& component) { return component.depth <= 8; });
}

// What PicturePad painted at the first pixel, read as the colour's bytes mean it: the pixel's
// bytes, or each component's sample in memory order.
Bytes Painted(const IDataVideo& frame, const AVPixFmtDescriptor& descriptor)
{
    if (IsPixelOfBytes(descriptor))
        return FirstPixel(frame);
    std::vector<int> order(static_cast<std::size_t>(descriptor.nb_components));
    for (int index = 0; index < descriptor.nb_components; ++index)
        order[static_cast<std::size_t>(index)] = index;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const AVComponentDescriptor &one = descriptor.comp[a], &other = descriptor.comp[b];
        return std::tie(one.plane, one.offset, one.shift) < std::tie(other.plane, other.offset, other.shift);
    });
    Bytes samples;
    for (const int component : order) {
        std::uint16_t sample = 0;
        av_read_image_line2(&sample, const_cast<const std::uint8_t**>(frame.GetFrame().data), frame.GetFrame().linesize,
            &descriptor, 0, 0, component, 1, 0, 2);
        samples.push_back(static_cast<std::uint8_t>(sample));
    }
    return samples;
}

// The formats of 8-bit samples whose colour is checked against what PicturePad paints (deeper
// samples are scaled: ColourBytesAreComponentsInMemoryOrder... checks them).
bool PaintedAsGiven(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return !Uncoloured(format) && !Ungridded(format) && (descriptor->comp[0].depth == 8 || IsPixelOfBytes(*descriptor));
}

// The formats whose painted colour swscale reads back: it reads them and they have three
// components. But rgb8: swscale reads it as 3:3:2 with red in the top three bits, where FFmpeg
// 5.1's description puts two bits of red (7.1's agrees with swscale); the colours follow the
// description.
bool ReadBySwscale(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return !Uncoloured(format) && !Ungridded(format) && !(descriptor->flags & AV_PIX_FMT_FLAG_PAL)
        && descriptor->nb_components >= 3 && sws_isSupportedInput(format) && format != AV_PIX_FMT_RGB8;
}

} // namespace

// A colour is given or refused clearly, and on every format of 8-bit samples that PicturePad
// paints, it paints what the colour's bytes mean.
TEST_P(PixelFormat, IsGivenAPadColourOrRefused)
{
    if (Hardware(format))
        return; // no frame in system memory; a surface's refusal is MediaBridgeFF_test's
    const boost::intrusive_ptr<IDataVideo> frame = ColourFrame(format, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
    if (Uncoloured(format)) {
        const auto refused = Caught<std::invalid_argument>([&] { MakePadColor(*frame, 200, 100, 50, 255); });
        EXPECT_EQ(FirstLine(refused).rfind("No pad colour for pixel format " + std::string(descriptor->name), 0), 0u)
            << FirstLine(refused);
        return;
    }
    const PixColor bytes = MakePadColor(*frame, 200, 100, 50, 255);
    if (Ungridded(format)) {
        EXPECT_THROW(frame->PicturePad(8, 0, 0, 0, bytes.bytes), std::logic_error);
        return;
    }
    EXPECT_NO_THROW(frame->PicturePad(8, 0, 0, 0, bytes.bytes));
    if (!PaintedAsGiven(format))
        return;
    const Bytes pixel = Painted(*frame, *descriptor);
    EXPECT_EQ(pixel, Bytes(bytes.bytes, bytes.bytes + pixel.size()));
}

TEST(PixelFormats, ColoursAreCheckedAsPaintedOnThirtyFormatsOrMore)
{
    const std::vector<AVPixelFormat> formats = EveryFormat();
    EXPECT_GE(std::count_if(formats.begin(), formats.end(), PaintedAsGiven), 30) << "the formats PicturePad paints";
}

// FFmpeg's own converter reads a painted pixel back: every format swscale reads comes back as
// the colour asked for, within what the format's depth and range can hold.
TEST_P(PixelFormat, SwscaleReadsThePaintedColourBack)
{
    if (!ReadBySwscale(format))
        return;
    const std::uint8_t rgb[3] = {200, 60, 30};
    const boost::intrusive_ptr<IDataVideo> frame = ColourFrame(format, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
    frame->PicturePad(8, 0, 0, 0, MakePadColor(*frame, rgb[0], rgb[1], rgb[2]).bytes);
    const AVFrame& painted = frame->GetFrame();
    const int logLevel = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR); // swscale warns of every YUVJ format, whose range it then takes
    SwsContext* const converter = sws_getContext(painted.width, painted.height, format, painted.width, painted.height,
        AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    ASSERT_NE(converter, nullptr);
    std::vector<std::uint8_t> back(static_cast<std::size_t>(3 * painted.width * painted.height));
    std::uint8_t* const planes[4] = {back.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {3 * painted.width, 0, 0, 0};
    sws_scale(converter, painted.data, painted.linesize, 0, painted.height, planes, strides);
    sws_freeContext(converter);
    av_log_set_level(logLevel);
    const int depth = std::min({descriptor->comp[0].depth, descriptor->comp[1].depth, descriptor->comp[2].depth});
    const int tolerance = 3 + (depth < 8 ? 256 >> depth : 0);
    for (int component = 0; component < 3; ++component)
        EXPECT_NEAR(back[component], rgb[component], tolerance) << "component " << component;
}

TEST(PixelFormats, SwscaleReadsBackSixtyFormatsOrMore)
{
    const std::vector<AVPixelFormat> formats = EveryFormat();
    EXPECT_GE(std::count_if(formats.begin(), formats.end(), ReadBySwscale), 60)
        << "the formats swscale reads and PicturePad paints";
}

namespace {

// The formats whose opaque white swscale reads back: R, G, B, grey or alpha that it reads, of
// integer samples outside a palette.
bool ReadBackAsWhite(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const bool rgb = descriptor->flags & AV_PIX_FMT_FLAG_RGB, alpha = descriptor->flags & AV_PIX_FMT_FLAG_ALPHA;
    const bool grey = !rgb && descriptor->nb_components <= 2;
    return !Uncoloured(format) && !Ungridded(format)
        && !(descriptor->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_FLOAT)) && sws_isSupportedInput(format)
        && (rgb || alpha || grey);
}

struct DeepComponent {
    int component; // in the RGBA64 picture swscale reads the format into
    int depth;     // of the format's own component it stands for
};

// The components of more than 8 bits among R, G, B, grey and alpha: R, G, B are the
// descriptor's first three components, grey its first, alpha its last.
std::vector<DeepComponent> DeepComponents(const AVPixFmtDescriptor& descriptor)
{
    const bool rgb = descriptor.flags & AV_PIX_FMT_FLAG_RGB, alpha = descriptor.flags & AV_PIX_FMT_FLAG_ALPHA;
    const bool grey = !rgb && descriptor.nb_components <= 2;
    std::vector<DeepComponent> deep;
    for (int component = rgb || grey ? 0 : 3; component < (alpha ? 4 : 3); ++component) {
        const int depth = descriptor.comp[component == 3 ? descriptor.nb_components - 1 : rgb ? component : 0].depth;
        if (depth > 8)
            deep.push_back({component, depth});
    }
    return deep;
}

} // namespace

// Opaque and white are the largest values a format holds: R, G, B, grey and alpha of more than 8
// bits painted with 255 read back through swscale as it reads the depth's largest value into 16
// bits (shifted: 1023 of 10 bits reads as 65472, 65535 of 16 as 65535, less the 4 swscale loses
// on bgra64); 255 shifted into 16 bits would read as 65280, 1020 of 1023 at 10 as 65280 too.
// swscale's reading of 8 bits into 16 is off by up to 255, so 8-bit components show nothing here;
// float components take v / 255.
TEST_P(PixelFormat, SwscaleReadsOpaqueWhiteBackAsTheLargestValues)
{
    if (!ReadBackAsWhite(format))
        return;
    const boost::intrusive_ptr<IDataVideo> frame = ColourFrame(format, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
    frame->PicturePad(8, 0, 0, 0, MakePadColor(*frame, 255, 255, 255, 255).bytes);
    const AVFrame& painted = frame->GetFrame();
    const int logLevel = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR);
    SwsContext* const converter = sws_getContext(painted.width, painted.height, format, painted.width, painted.height,
        AV_PIX_FMT_RGBA64, SWS_POINT, nullptr, nullptr, nullptr);
    ASSERT_NE(converter, nullptr);
    std::vector<std::uint16_t> back(static_cast<std::size_t>(4 * painted.width * painted.height));
    std::uint8_t* const planes[4] = {reinterpret_cast<std::uint8_t*>(back.data()), nullptr, nullptr, nullptr};
    const int strides[4] = {8 * painted.width, 0, 0, 0};
    sws_scale(converter, painted.data, painted.linesize, 0, painted.height, planes, strides);
    sws_freeContext(converter);
    av_log_set_level(logLevel);
    for (const DeepComponent& deep : DeepComponents(*descriptor))
        EXPECT_GE(back[static_cast<std::size_t>(deep.component)], (((1 << deep.depth) - 1) << (16 - deep.depth)) - 4)
            << "component " << deep.component;
}

TEST(PixelFormats, SwscaleReadsOpaqueWhiteBackOnFortyDeeperFormatsOrMore)
{
    const std::vector<AVPixelFormat> formats = EveryFormat();
    EXPECT_GE(std::count_if(formats.begin(), formats.end(),
                  [](AVPixelFormat format) {
                      return ReadBackAsWhite(format) && !DeepComponents(*av_pix_fmt_desc_get(format)).empty();
                  }),
        40)
        << "the deeper formats swscale reads and PicturePad paints";
}

// ---- the formats the factory offers ---------------------------------------------------------------

namespace {

class OfferedFormat : public testing::TestWithParam<PixFmt> {};

INSTANTIATE_TEST_SUITE_P(Offered, OfferedFormat,
    testing::ValuesIn(CreateFactoryDataVideoFF()->GetSupportedPixelFormats()),
    [](const testing::TestParamInfo<PixFmt>& info) { return FormatName(info.param); });

// What the bands of `frame` should hold after the pad, worked out byte by byte from FFmpeg's own
// description of the format, painted into a copy of the frame's buffer: packed formats take the
// colour's bytes from the first, NV12 and NV21 byte 0 for luma and bytes 1 and 2 for chroma,
// planar formats byte p for plane p.
std::vector<unsigned char> ExpectedBands(const IDataVideo& frame, const PadCase& bands, const unsigned char color[4])
{
    const AVFrame& av = frame.GetFrame();
    const AVPixelFormat format = static_cast<AVPixelFormat>(av.format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    std::vector<unsigned char> bytes = BufferBytes(av.buf[0]);
    const int width = frame.GetFrameInfo().width, height = frame.GetFrameInfo().height;
    const bool semiPlanar = format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_NV21;
    const bool packed = av_pix_fmt_count_planes(format) == 1;
    const int planes = semiPlanar ? 2 : packed ? 1 : av_pix_fmt_count_planes(format);
    for (int plane = 0; plane < planes; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int sx = chroma ? descriptor->log2_chroma_w : 0, sy = chroma ? descriptor->log2_chroma_h : 0;
        const int unit = packed ? descriptor->comp[0].step : semiPlanar ? plane + 1 : 1;
        const unsigned char* value = color + plane;
        const int top = CeilShift(bands.top, sy), bottomStart = CeilShift(height - bands.bottom, sy);
        const int left = CeilShift(bands.left, sx), rightStart = CeilShift(width - bands.right, sx);
        const int lines = CeilShift(height, sy), columns = CeilShift(width, sx);
        for (int line = 0; line < lines; ++line)
            for (int column = 0; column < columns; ++column) {
                const bool band = line < top || line >= bottomStart || column < left || column >= rightStart;
                if (!band)
                    continue;
                const std::ptrdiff_t at = av.data[plane] - av.buf[0]->data + line * av.linesize[plane] + column * unit;
                for (int b = 0; b < unit; ++b)
                    bytes.at(at + b) = value[b];
            }
    }
    return bytes;
}

} // namespace

TEST_P(OfferedFormat, SubframeMovesEachPlaneAsFFmpegCroppingDoes)
{
    const PixFmt format = GetParam();
    const unsigned crops[][2] = {{0, 0}, {1, 1}, {3, 5}, {4, 4}, {17, 9}, {36, 20}, {99, 49}};
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    for (const auto& crop : crops) {
        // On the chroma grid: FFmpeg rounds a chroma offset down, the frame refuses or rounds up.
        const unsigned left = crop[0] & ~((1u << descriptor->log2_chroma_w) - 1);
        const unsigned top = crop[1] & ~((1u << descriptor->log2_chroma_h) - 1);
        const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(format, 100, 50);
        OwnedFrame oracle(av_frame_clone(&frame->GetFrame()));
        oracle->crop_left = left;
        oracle->crop_top = top;
        ASSERT_EQ(av_frame_apply_cropping(oracle.get(), AV_FRAME_CROP_UNALIGNED), 0);

        frame->Subframe(left, top, 100 - left, 50 - top);
        const AVFrame& av = frame->GetFrame();
        for (int plane = 0; plane < 4; ++plane)
            EXPECT_EQ(av.data[plane] - oracle->data[plane], 0) << "plane " << plane << " at " << left << "," << top;
        EXPECT_EQ(frame->GetAlignedWidth(), 128u - left);
        EXPECT_EQ(frame->GetAlignedHeight(), 64u - top);
        EXPECT_EQ(frame->GetFrameInfo().width, 100u - left);
        EXPECT_TRUE(frame->GetPlaneConst(0).flag);
    }
}

TEST_P(OfferedFormat, PicturePadPaintsTheBandsAndNothingElse)
{
    const PixFmt format = GetParam();
    const unsigned char color[4] = {0x11, 0x22, 0x33, 0x44};
    const unsigned W = 37, H = 23;
    const PadCase cases[] = {
        {0, 0, 0, 0}, {2, 2, 0, 0}, {0, 0, 4, 4}, {3, 2, 5, 7}, {H, H, 0, 0}, {0, 0, W, W}, {1, H, 1, 1}, {5, 6, W, 0}};
    for (const bool subframed : {false, true})
        for (const PadCase& bands : cases) {
            const boost::intrusive_ptr<IDataVideo> frame
                = subframed ? SystemMemoryFrame(format, 60, 40) : SystemMemoryFrame(format, W, H);
            if (subframed)
                frame->Subframe(8, 4, W, H);
            Number(frame->GetFrame());
            const std::vector<unsigned char> expected = ExpectedBands(*frame, bands, color);
            frame->PicturePad(bands.top, bands.bottom, bands.left, bands.right, color);
            const std::vector<unsigned char> painted = BufferBytes(frame->GetFrame().buf[0]);
            ASSERT_EQ(painted, expected) << (subframed ? "subframed" : "") << " bands " << bands.top << ","
                                         << bands.bottom << "," << bands.left << "," << bands.right;
        }
}

// Runs longer than a few hundred bytes are painted line by line instead of by inline stores:
// wide top bands and wide side bands, of every unit.
TEST(PixelFormats, PicturePadPaintsLongRunsAsShortOnes)
{
    const unsigned char color[4] = {0x11, 0x22, 0x33, 0x44};
    for (const PixFmt format : {PixFmt::YUV420P, PixFmt::NV12, PixFmt::BGRA, PixFmt::RGB24})
        for (const PadCase& bands : {PadCase{2, 3, 130, 90}, PadCase{0, 0, 299, 1}}) {
            const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(format, 300, 12);
            Number(frame->GetFrame());
            const std::vector<unsigned char> expected = ExpectedBands(*frame, bands, color);
            frame->PicturePad(bands.top, bands.bottom, bands.left, bands.right, color);
            ASSERT_EQ(BufferBytes(frame->GetFrame().buf[0]), expected) << FormatName(format) << " left " << bands.left;
        }
}
