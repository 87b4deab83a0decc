// Subframe and PicturePad over every pixel format FFmpeg describes: each one is cropped as
// av_frame_apply_cropping crops it and painted exactly as the model of the whole buffer says, or
// refused with the operations' own messages.

#include "Core/Exceptions.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "support/FFmpegObjects.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Tolvek::Testing::Caught;

using Testing::OwnedFrame;
namespace {

AVBufferRef* const SystemMemory = nullptr;

std::vector<AVPixelFormat> EveryFormat()
{
    std::vector<AVPixelFormat> formats;
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d))
        formats.push_back(av_pix_fmt_desc_get_id(d));
    return formats;
}

std::string Name(AVPixelFormat format) { return av_get_pix_fmt_name(format); }

// Formats with no whole-byte unit on a grid: hardware surfaces, bitstream and Bayer formats,
// and UYYVYY411, whose six bytes per four pixels av_frame_apply_cropping steps through as four.
bool Refused(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER))
        || format == AV_PIX_FMT_UYYVYY411;
}

bool Hardware(AVPixelFormat format) { return av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_HWACCEL; }

bool MacroPixels(AVPixelFormat format)
{
    return av_pix_fmt_count_planes(format) == 1 && av_pix_fmt_desc_get(format)->log2_chroma_w == 1;
}

boost::intrusive_ptr<IDataVideo> Make(AVPixelFormat format, unsigned width, unsigned height)
{
    return DataVideoFF::Create(static_cast<PixFmt>(format), Conf::FrameInfo{width, height, 1, 1}, SystemMemory);
}

// A hardware surface as a decoder hands it out: a buffer of the device's, no planes to address.
boost::intrusive_ptr<IDataVideo> HardwareFrame(AVPixelFormat format)
{
    OwnedFrame source(av_frame_alloc());
    source->format = format;
    source->width = 64;
    source->height = 32;
    source->buf[0] = av_buffer_alloc(64);
    source->data[0] = source->buf[0]->data;
    return DataVideoFF::Create(*source, Conf::FrameInfo{64, 32, 1, 1});
}

std::string Description(const Tolvek::Exception& exception)
{
    const std::string* description = boost::get_error_info<TagDescription>(exception);
    return description ? *description : "<no description>";
}

std::string FirstLine(const std::exception& exception)
{
    const std::string what = exception.what();
    return what.substr(0, what.find('\n'));
}

// Every buffer byte tells where it lies, so any copy or overwrite shows.
void Number(const AVFrame& frame)
{
    for (std::size_t i = 0; i < frame.buf[0]->size; ++i)
        frame.buf[0]->data[i] = static_cast<unsigned char>(i * 7 + i / 251);
}

std::vector<unsigned char> Bytes(const AVFrame& frame)
{
    return {frame.buf[0]->data, frame.buf[0]->data + frame.buf[0]->size};
}

int CeilShift(int value, int shift) { return -((-value) >> shift); }

} // namespace

TEST(PixelFormats, EveryFormatIsCroppedAsFFmpegCropsItOrRefused)
{
    const unsigned origins[][2] = {{0, 0}, {2, 2}, {4, 2}, {6, 4}, {36, 20}, {98, 48}};
    for (const AVPixelFormat format : EveryFormat()) {
        SCOPED_TRACE(Name(format));
        if (Hardware(format)) {
            const auto frame = HardwareFrame(format);
            EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { frame->Subframe(2, 2, 8, 8); })),
                "Can't crop a frame of hardware pixel format " + Name(format)
                    + " that names no hardware frames context: the picture format it holds is unknown");
            continue;
        }
        if (Refused(format)) {
            const auto frame = Make(format, 64, 32);
            EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { frame->Subframe(2, 2, 8, 8); })),
                "Can't crop source image. Wrong crop sizes or unsupported pixel format");
            continue;
        }
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        for (const auto& origin : origins) {
            const unsigned left = origin[0] & ~((1u << descriptor->log2_chroma_w) - 1);
            const unsigned top = origin[1] & ~((1u << descriptor->log2_chroma_h) - 1);
            const auto frame = Make(format, 100, 50);
            OwnedFrame oracle(av_frame_clone(&frame->GetFrame()));
            oracle->crop_left = left;
            oracle->crop_top = top;
            ASSERT_EQ(av_frame_apply_cropping(oracle.get(), AV_FRAME_CROP_UNALIGNED), 0);

            frame->Subframe(left, top, 100 - left, 50 - top);
            for (int plane = 0; plane < 4; ++plane)
                EXPECT_EQ(frame->GetFrame().data[plane] - oracle->data[plane], 0)
                    << "plane " << plane << " at " << left << "," << top;
        }
        const auto frame = Make(format, 100, 50);
        if (descriptor->log2_chroma_w > 0) {
            const std::string refused = Description(Caught<Tolvek::Exception>([&] { frame->Subframe(1, 0, 10, 10); }));
            EXPECT_EQ(refused.rfind("Bands must be even. Subframing params: pixFmt[" + Name(format) + "]", 0), 0u);
        }
        if (descriptor->log2_chroma_h > 0) {
            EXPECT_THROW(frame->Subframe(0, 1, 10, 10), Tolvek::Exception);
        }
    }
}

// The formats that decoders and capture devices hand out most, beyond the 8-bit ones.
TEST(PixelFormats, DeeperSemiPlanarAndPackedFormatsAreAmongTheCropped)
{
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE, AV_PIX_FMT_YUV422P10LE,
        AV_PIX_FMT_P210LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_GRAY10LE, AV_PIX_FMT_YUV420P12BE,
        AV_PIX_FMT_YUV444P16LE, AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_GBRAP16BE, AV_PIX_FMT_GRAYF32LE, AV_PIX_FMT_NV16,
        AV_PIX_FMT_NV24, AV_PIX_FMT_NV42, AV_PIX_FMT_P016LE, AV_PIX_FMT_P216LE, AV_PIX_FMT_P410LE, AV_PIX_FMT_P416BE,
        AV_PIX_FMT_RGB48LE, AV_PIX_FMT_RGBA64BE, AV_PIX_FMT_X2RGB10LE, AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422,
        AV_PIX_FMT_YVYU422, AV_PIX_FMT_Y210LE};
    for (const AVPixelFormat format : formats) {
        const auto frame = Make(format, 64, 32);
        EXPECT_NO_THROW(frame->Subframe(2, 2, 30, 20)) << Name(format);
        const unsigned char color[4] = {16, 128, 128, 255};
        EXPECT_NO_THROW(frame->PicturePad(2, 2, 2, 2, color)) << Name(format);
    }
}

TEST(PixelFormats, CompactCopyOfEveryCroppedFormatHoldsWhatAvImageCopyGives)
{
    const int left = 8, top = 4, width = 61, height = 33;
    for (const AVPixelFormat format : EveryFormat()) {
        if (Refused(format))
            continue;
        SCOPED_TRACE(Name(format));
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        const auto frame = Make(format, 100, 50);
        Number(frame->GetFrame());
        frame->Subframe(left, top, width, height);
        const std::vector<unsigned char> before = Bytes(frame->GetFrame());

        std::uint8_t* expected[4];
        int expectedLines[4];
        ASSERT_GE(av_image_alloc(expected, expectedLines, width, height, format, 4), 0);
        const std::uint8_t* window[4];
        std::copy(frame->GetFrame().data, frame->GetFrame().data + 4, window);
        av_image_copy(expected, expectedLines, window, frame->GetFrame().linesize, format, width, height);

        const boost::intrusive_ptr<IDataVideo> copy = frame->Clone(CloneMode::Writable);
        for (unsigned char index = 0; index < GetPlanesCount(*copy); ++index) {
            const Details::PlaneTemplate<1> plane = copy->GetPlaneConst(index);
            const bool palette = (descriptor->flags & AV_PIX_FMT_FLAG_PAL) && index == 1;
            const int chromaShift = index == 1 || index == 2 ? descriptor->log2_chroma_h : 0;
            ASSERT_EQ(plane.height, palette ? 1u : static_cast<std::uint64_t>(CeilShift(height, chromaShift)));
            ASSERT_EQ(
                plane.width, palette ? 1024u : static_cast<std::uint64_t>(av_image_get_linesize(format, width, index)));
            for (std::uint64_t row = 0; row < plane.height; ++row)
                ASSERT_EQ(std::memcmp(plane.data + row * plane.stride, expected[index] + row * expectedLines[index],
                              plane.width),
                    0)
                    << "plane " << int(index) << " row " << row;
        }
        av_freep(&expected[0]);
        EXPECT_EQ(Bytes(frame->GetFrame()), before) << "the source is not changed";
    }
}

namespace {

struct PadCase {
    unsigned top, bottom, left, right;
};

// Bytes of one unit of each plane (a sample, a chroma pair, a pixel, a macro-pixel), as
// av_image_get_linesize counts a plane's line.
int UnitBytes(AVPixelFormat format, int plane)
{
    return av_image_get_linesize(format, MacroPixels(format) ? 2 : 1, plane);
}

// The units of plane `plane` that hold pixel columns [0, columns).
int Units(AVPixelFormat format, int plane, int columns)
{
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
    std::vector<unsigned char> bytes = Bytes(av);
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

// The first unit of each plane of a frame painted whole with `color`, its components read back
// through FFmpeg and checked against the colour scaled to their depth: for integers of full
// range 255 to the depth's largest value, rounded (as swscale scales rgb24 to rgb48), for
// limited-range luma and chroma a shift left, for floats v / 255. Packed formats of bytes and
// pixels of at most four bytes hold the colour's bytes as they are.
std::vector<std::vector<unsigned char>> PaintedUnits(AVPixelFormat format, unsigned char value)
{
    const unsigned char color[4] = {value, value, value, value};
    const auto frame = Make(format, 8, 4);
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
        EXPECT_EQ(units[0], std::vector<unsigned char>(units[0].size(), value)) << Name(format);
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
        }
        EXPECT_EQ(sample, expected) << Name(format) << " component " << c;
    }
    return units;
}

} // namespace

TEST(PixelFormats, EveryFormatIsPaintedInItsBandsAndNowhereElseOrRefused)
{
    const unsigned W = 37, H = 23;
    // Side band edges on even columns, so that macro-pixels are painted whole.
    const PadCase cases[] = {{0, 0, 0, 0}, {2, 2, 0, 0}, {0, 0, 4, 5}, {3, 2, 6, 7}, {H, H, 0, 0}, {0, 0, W, W},
        {1, H, 1, 1}, {5, 6, W, 0}, {1, 1, 2, 1}};
    const unsigned char color[4] = {0xA7, 0xA7, 0xA7, 0xA7};
    for (const AVPixelFormat format : EveryFormat()) {
        SCOPED_TRACE(Name(format));
        if (Refused(format)) {
            const auto frame = Hardware(format) ? HardwareFrame(format) : Make(format, W, H);
            EXPECT_EQ(FirstLine(Caught<std::logic_error>([&] { frame->PicturePad(1, 1, 1, 1, color); })),
                Hardware(format) ? "A frame of hardware pixel format " + Name(format)
                        + " has its pixels on the device, not in system memory: transfer it with "
                          "TransferToSystemMemory first"
                                 : "Can't pad destitation image");
            continue;
        }
        const std::vector<std::vector<unsigned char>> painted = PaintedUnits(format, color[0]);
        for (const bool subframed : {false, true})
            for (const PadCase& bands : cases) {
                const auto frame = subframed ? Make(format, 60, 40) : Make(format, W, H);
                if (subframed)
                    frame->Subframe(8, 4, W, H);
                Number(frame->GetFrame());
                const std::vector<unsigned char> expected = ExpectedPad(*frame, bands, painted);
                frame->PicturePad(bands.top, bands.bottom, bands.left, bands.right, color);
                ASSERT_EQ(Bytes(frame->GetFrame()), expected)
                    << (subframed ? "subframed " : "") << "bands " << bands.top << "," << bands.bottom << ","
                    << bands.left << "," << bands.right;
            }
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
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P10LE, {16, 128, 240, 0}, {{0x40, 0x00}, {0x00, 0x02}, {0xC0, 0x03}}},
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
        // Blue in bits 0-9, green 10-19, red 20-29 of a little-endian word; the two bits above stay 0.
        {AV_PIX_FMT_X2RGB10LE, {255, 1, 128, 0}, {{0xFF, 0x13, 0x20, 0x20}}},
        // Grey of a frame that gives no range is full range.
        {AV_PIX_FMT_YA16LE, {16, 255, 0, 0}, {{0x10, 0x10, 0xFF, 0xFF}}},
        // Formats of bytes keep the colour's bytes as the pixel's.
        {AV_PIX_FMT_BGR565LE, {0x1F, 0xF8, 0, 0}, {{0x1F, 0xF8}}},
        {AV_PIX_FMT_0RGB, {9, 1, 2, 3}, {{9, 1, 2, 3}}},
    };
    for (const Case& c : cases) {
        const auto frame = Make(c.format, 8, 4);
        frame->PicturePad(4, 0, 0, 0, c.color);
        for (int plane = 0; plane < static_cast<int>(c.units.size()); ++plane) {
            const unsigned char* unit = frame->GetFrame().data[plane];
            EXPECT_EQ(std::vector<unsigned char>(unit, unit + c.units[plane].size()), c.units[plane])
                << Name(c.format) << " plane " << plane;
        }
    }
}

TEST(PixelFormats, SideBandsThatSplitAMacroPixelAreRefusedBeforeAnythingIsWritten)
{
    const unsigned char color[4] = {16, 128, 128, 0};
    for (const AVPixelFormat format : {AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422, AV_PIX_FMT_Y210LE}) {
        const auto frame = Make(format, 37, 10);
        Number(frame->GetFrame());
        const std::vector<unsigned char> before = Bytes(frame->GetFrame());
        for (const PadCase& bands :
            {PadCase{1, 1, 3, 1}, PadCase{1, 1, 2, 2}, PadCase{0, 0, 1, 0}, PadCase{0, 0, 0, 4}}) {
            const auto refused = Caught<std::invalid_argument>(
                [&] { frame->PicturePad(bands.top, bands.bottom, bands.left, bands.right, color); });
            EXPECT_EQ(FirstLine(refused),
                "Can't pad " + Name(format) + " by half macro-pixels: the side bands (left "
                    + std::to_string(bands.left) + ", right " + std::to_string(bands.right)
                    + " of 37 pixels) must start and end on even columns");
        }
        EXPECT_EQ(Bytes(frame->GetFrame()), before) << Name(format);
        // Whole lines, and a right band that ends in the last, half visible macro-pixel.
        EXPECT_NO_THROW(frame->PicturePad(5, 5, 3, 0, color));
        EXPECT_NO_THROW(frame->PicturePad(1, 1, 0, 1, color));
        EXPECT_NO_THROW(frame->PicturePad(1, 1, 30, 30, color));
    }
}
