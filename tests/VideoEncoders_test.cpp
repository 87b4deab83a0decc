// Debian's video encoders take the frames the bridge hands out: the uncopied crop window of a
// decoder's frame and its compact copy go through CreateAVFrame into each encoder, in a child
// process each, and FFmpeg's decoder gives back the frames, sizes and times that went in, the
// very pixels for the lossless codecs (compared with FFmpeg's own crop of the same frames).

#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/Codecs.h"
#include "support/ChildProcess.h"
#include "support/EncodeDecode.h"
#include "support/FFmpegObjects.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::CodecOptions;
using Testing::DecodedFrame;
using Testing::OwnedFrame;

namespace {

// Decoder-sized frames, of which a window at an odd chroma column goes to the encoders: its
// plane pointers sit at no alignment FFmpeg's own frames have.
constexpr int SourceWidth = 96, SourceHeight = 72;
constexpr unsigned Left = 6, Top = 4, Width = 64, Height = 48;
constexpr int Frames = 3;
constexpr std::int64_t FirstPts = 10;
constexpr AVRational TimeBase{1, 25};

struct VideoEncoderCase {
    const char* name;
    const char* encoder;
    AVPixelFormat format;
    bool lossless; // the decoded pixels are the very pixels sent
    CodecOptions options;
};

// The fastest settings of each encoder that are lossless where it can be. libaom is lossless
// only in its good-quality mode (realtime loses it on inter frames). DNxHD and DNxHR are left
// out: they take no picture smaller than 256 x 120, and the other cases keep to 64 x 48.
const VideoEncoderCase Cases[] = {
    {"Libx264_Yuv420p", "libx264", AV_PIX_FMT_YUV420P, true, {{"preset", "ultrafast"}, {"qp", "0"}}},
    {"Libx264_Yuv420p10", "libx264", AV_PIX_FMT_YUV420P10LE, true, {{"preset", "ultrafast"}, {"qp", "0"}}},
    {"Libx264_Yuv444p", "libx264", AV_PIX_FMT_YUV444P, true, {{"preset", "ultrafast"}, {"qp", "0"}}},
    // NV12 decodes as yuv420p: only sizes and times are compared.
    {"Libx264_Nv12", "libx264", AV_PIX_FMT_NV12, false, {{"preset", "ultrafast"}}},
    {"Libx265_Yuv420p", "libx265", AV_PIX_FMT_YUV420P, true,
        {{"preset", "ultrafast"}, {"x265-params", "lossless=1:log-level=error:pools=none:frame-threads=1"}}},
    {"Libx265_Yuv422p10", "libx265", AV_PIX_FMT_YUV422P10LE, true,
        {{"preset", "ultrafast"}, {"x265-params", "lossless=1:log-level=error:pools=none:frame-threads=1"}}},
    {"LibvpxVp9_Yuv420p", "libvpx-vp9", AV_PIX_FMT_YUV420P, true,
        {{"lossless", "1"}, {"deadline", "realtime"}, {"cpu-used", "8"}}},
    {"LibvpxVp9_Yuv444p10", "libvpx-vp9", AV_PIX_FMT_YUV444P10LE, true,
        {{"lossless", "1"}, {"deadline", "realtime"}, {"cpu-used", "8"}}},
    // FFmpeg 4.3 marks its libaom encoder experimental, and opens it only when asked to.
    {"LibaomAv1_Yuv420p", "libaom-av1", AV_PIX_FMT_YUV420P, true,
        {{"crf", "0"}, {"qmin", "0"}, {"qmax", "0"}, {"cpu-used", "8"}, {"strict", "experimental"}}},
    {"ProresKs_Yuv422p10", "prores_ks", AV_PIX_FMT_YUV422P10LE, false, {}},
    {"ProresKs_Yuva444p10", "prores_ks", AV_PIX_FMT_YUVA444P10LE, false, {}},
    {"Ffv1_Yuv420p", "ffv1", AV_PIX_FMT_YUV420P, true, {}},
    {"Ffv1_Yuva444p10", "ffv1", AV_PIX_FMT_YUVA444P10LE, true, {}},
    {"Ffv1_Gbrp16", "ffv1", AV_PIX_FMT_GBRP16LE, true, {}},
    {"Ffv1_Bgra", "ffv1", AV_PIX_FMT_BGRA, true, {}},
    {"Mjpeg_Yuvj420p", "mjpeg", AV_PIX_FMT_YUVJ420P, false, {}},
    {"Mjpeg_Yuvj422p", "mjpeg", AV_PIX_FMT_YUVJ422P, false, {}},
    {"Png_Rgb24", "png", AV_PIX_FMT_RGB24, true, {}},
    {"Png_Rgba64be", "png", AV_PIX_FMT_RGBA64BE, true, {}},
    {"Png_Gray16be", "png", AV_PIX_FMT_GRAY16BE, true, {}},
    {"Png_Pal8", "png", AV_PIX_FMT_PAL8, true, {}},
    {"Utvideo_Yuv422p", "utvideo", AV_PIX_FMT_YUV422P, true, {}},
    {"Utvideo_Gbrap", "utvideo", AV_PIX_FMT_GBRAP, true, {}},
    {"Magicyuv_Yuv444p", "magicyuv", AV_PIX_FMT_YUV444P, true, {}},
    {"Huffyuv_Yuv422p", "huffyuv", AV_PIX_FMT_YUV422P, true, {}},
    {"Qtrle_Rgb24", "qtrle", AV_PIX_FMT_RGB24, true, {}},
    {"Libtheora_Yuv420p", "libtheora", AV_PIX_FMT_YUV420P, false, {}},
};

void PrintTo(const VideoEncoderCase& test, std::ostream* out) { *out << test.name; }

// What reaches the encoder: the crop window itself, or the compact copy of it.
enum class Feed { Window, Compact };

void PrintTo(Feed feed, std::ostream* out) { *out << (feed == Feed::Window ? "Window" : "Compact"); }

// ---- the decoder's frames ----------------------------------------------------------------------

bool IsChroma(const AVPixFmtDescriptor& descriptor, int component)
{
    return (component == 1 || component == 2) && descriptor.nb_components >= 3
        && (descriptor.flags & AV_PIX_FMT_FLAG_RGB) == 0;
}

// A picture that differs in every component of every pixel and frame, each value within the
// component's depth, so that a shifted or clipped picture cannot pass; PAL8 gets a full palette.
// av_write_image_line2 ors the values in, so the buffer starts at zero.
OwnedFrame DecodedPicture(AVPixelFormat format, int index)
{
    OwnedFrame frame = Testing::AllocatedFrame(format, SourceWidth, SourceHeight);
    std::memset(frame->buf[0]->data, 0, frame->buf[0]->size);
    const AVPixFmtDescriptor& descriptor = *av_pix_fmt_desc_get(format);
    for (int component = 0; component < descriptor.nb_components; ++component) {
        const bool chroma = IsChroma(descriptor, component);
        const int width = chroma ? AV_CEIL_RSHIFT(SourceWidth, descriptor.log2_chroma_w) : SourceWidth;
        const int height = chroma ? AV_CEIL_RSHIFT(SourceHeight, descriptor.log2_chroma_h) : SourceHeight;
        const unsigned mask = (1u << descriptor.comp[component].depth) - 1;
        std::vector<std::uint32_t> line(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                line[x] = static_cast<std::uint32_t>(x * 7 + y * 13 + component * 29 + index * 5) * 37 & mask;
            av_write_image_line2(line.data(), frame->data, frame->linesize, &descriptor, 0, y, component, width, 4);
        }
    }
    if (format == AV_PIX_FMT_PAL8)
        for (std::uint32_t entry = 0; entry < 256; ++entry)
            reinterpret_cast<std::uint32_t*>(frame->data[1])[entry] = 0xff000000u | entry * 0x010203u;
    frame->pts = FirstPts + index;
    return frame;
}

// The window as FFmpeg crops it, in the packed form av_image_copy_to_buffer gives.
std::string CroppedBytes(AVPixelFormat format, int index)
{
    OwnedFrame frame = DecodedPicture(format, index);
    frame->crop_left = Left;
    frame->crop_top = Top;
    frame->crop_right = SourceWidth - Left - Width;
    frame->crop_bottom = SourceHeight - Top - Height;
    Testing::CheckStatus(av_frame_apply_cropping(frame.get(), AV_FRAME_CROP_UNALIGNED), "av_frame_apply_cropping");
    return Testing::Decoded(*frame).planes.at(0);
}

// ---- the child's work --------------------------------------------------------------------------

OwnedFrame EncoderFrame(AVPixelFormat format, int index, Feed feed)
{
    const OwnedFrame decoded = DecodedPicture(format, index);
    boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, TimeBase);
    video->Subframe(Left, Top, Width, Height);
    if (feed == Feed::Compact)
        video = video->Clone(CloneMode::Writable);
    return CreateAVFrame(*video, TimeBase);
}

std::string EncodeAndDecode(const VideoEncoderCase& test, Feed feed)
{
    const Testing::OwnedCodecContext encoder = Testing::OpenEncoder(
        test.encoder,
        [&](AVCodecContext& context) {
            context.pix_fmt = test.format;
            context.width = Width;
            context.height = Height;
            context.time_base = TimeBase;
            context.framerate = {TimeBase.den, TimeBase.num};
            context.gop_size = Frames;
        },
        test.options);
    std::vector<OwnedFrame> frames;
    for (int index = 0; index < Frames; ++index)
        frames.push_back(EncoderFrame(test.format, index, feed));
    return Testing::Flatten(Testing::EncodeAndDecode(*encoder, frames));
}

// Whether the encoder says it takes `format`. FFmpeg lists libvpx-vp9's 10- and 12-bit formats
// only when libvpx is built with high bit depth, which Debian 11's libvpx 1.9 is not.
bool Offers(const char* encoder, AVPixelFormat format)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (codec == nullptr)
        return true; // the child names the missing encoder
    const std::vector<int> formats = Codecs::PixelFormats(*codec);
    return formats.empty() || std::find(formats.begin(), formats.end(), format) != formats.end();
}

class VideoEncoders : public testing::TestWithParam<std::tuple<VideoEncoderCase, Feed>> {};

TEST_P(VideoEncoders, DecodeToTheFramesSizesAndTimesSent)
{
    const VideoEncoderCase& test = std::get<0>(GetParam());
    const Feed feed = std::get<1>(GetParam());
    const Testing::ChildOutcome outcome = Testing::RunInChild([&] { return EncodeAndDecode(test, feed); });
    if (!Offers(test.encoder, test.format)) {
        EXPECT_FALSE(outcome.returned) << test.encoder << " opened a format it does not offer";
        EXPECT_NE(outcome.failure.find("avcodec_open2(" + std::string(test.encoder) + ") failed: Invalid argument"),
            std::string::npos)
            << outcome.failure;
        GTEST_SKIP() << test.encoder << " of FFmpeg " << av_version_info() << " offers "
                     << Codecs::PixelFormatNames(Codecs::PixelFormats(*avcodec_find_encoder_by_name(test.encoder)))
                     << ", no " << av_get_pix_fmt_name(test.format) << ", and refuses to open with it";
    }
    ASSERT_TRUE(outcome.returned) << test.encoder << ": " << outcome.failure;

    const std::vector<DecodedFrame> decoded = Testing::Unflatten(outcome.output);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(Frames));
    for (int index = 0; index < Frames; ++index) {
        const DecodedFrame& frame = decoded[index];
        EXPECT_EQ(frame.pts, FirstPts + index) << "frame " << index;
        EXPECT_EQ(frame.width, Width) << "frame " << index;
        EXPECT_EQ(frame.height, Height) << "frame " << index;
        if (!test.lossless)
            continue;
        ASSERT_EQ(frame.format, test.format) << "frame " << index;
        EXPECT_TRUE(frame.planes.at(0) == CroppedBytes(test.format, index)) << "frame " << index << ": other pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Debian, VideoEncoders,
    testing::Combine(testing::ValuesIn(Cases), testing::Values(Feed::Window, Feed::Compact)),
    [](const testing::TestParamInfo<std::tuple<VideoEncoderCase, Feed>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + testing::PrintToString(std::get<1>(info.param));
    });

} // namespace
