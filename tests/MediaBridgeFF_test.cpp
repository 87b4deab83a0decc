/*
 * Checks the bridge between FFmpeg's AVFrame and AVPacket and the library's video, audio and
 * packet objects, in both directions, and the pad colours worked out for a frame's pixel format.
 * Most tests build an FFmpeg object as a decoder or demuxer would, wrap it with a time base, then
 * turn the result back and compare it with the input or with what FFmpeg itself makes of it.
 * Buffer reference counts and data addresses tell sharing from copying: video and counted packets
 * share their buffers, wrapped audio is copied, and audio going out shares its blob when the
 * layout allows. Refusals are compared by the first line of the exception's message, so changing a
 * message breaks a test here.
 */
#include "Core/Exceptions.h"
#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/FrameFlags.h"
#include "Proc/Private/MediaTime.h"
#include "support/AllocationLimit.h"
#include "support/ChildProcess.h"
#include "support/CodecLayouts.h"
#include "support/EncodeDecode.h"
#include "support/FFmpegObjects.h"
#include "support/Raised.h"
#include "support/VideoFrames.h"

#include <gtest/gtest.h>

#include <malloc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::Caught;
using Testing::ColourFrame;
using Testing::FirstLine;
using Testing::FirstPixel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The same number as AV_NOPTS_VALUE, so an unset time keeps its value across the bridge. Durations
// differ: FFmpeg's 0 for an unknown duration becomes this value, and goes back to 0.
constexpr long long Unset = INT64_MIN;
constexpr AVRational Microseconds{1, 1000000};

// ---- FFmpeg objects as decoders, demuxers and filters hand them out ----------------------------

AVFramePtr Picture(AVPixelFormat format, int width, int height)
{
    AVFramePtr frame = Testing::AllocatedFrame(format, width, height);
    Testing::Number(*frame);
    return frame;
}

// A decoder's frame of `samples` samples in `channels` channels of `mask` (0: in no stated order).
AVFramePtr Sound(AVSampleFormat format, int channels, std::uint64_t mask, int samples)
{
    // Format, sample count and channels have to be set before av_frame_get_buffer, which works out
    // the planes and their size from them.
    AVFramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->sample_rate = 48000;
    frame->nb_samples = samples;
    ChannelLayouts::SetChannels(*frame, channels, mask);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    // Planar formats have one plane for each channel and packed ones a single plane; linesize[0]
    // holds for all of them. The pattern starts at 0 in plane 0 and at 41 in plane 1, so swapped
    // planes show. It also fills the padding, and extended_data reaches planes past the eighth,
    // which data cannot.
    for (int plane = 0; plane < (av_sample_fmt_is_planar(format) ? channels : 1); ++plane)
        for (int i = 0; i < frame->linesize[0]; ++i)
            frame->extended_data[plane][i] = static_cast<std::uint8_t>(i * 3 + plane * 41);
    return frame;
}

AVFramePtr Sound(AVSampleFormat format, std::uint64_t mask, int samples)
{
    // One bit of the mask stands for one channel: stereo is 0x3, two bits, two channels.
    return Sound(format, av_popcount64(mask), mask, samples);
}

AVPacketPtr Demuxed(const Bytes& payload)
{
    // The payload gets a reference-counted buffer, which the sharing tests rely on. pts and dts
    // stay AV_NOPTS_VALUE and the duration 0 unless a test sets them.
    AVPacketPtr packet(av_packet_alloc());
    if (av_new_packet(packet.get(), static_cast<int>(payload.size())) < 0)
        throw std::bad_alloc();
    std::copy(payload.begin(), payload.end(), packet->data);
    packet->flags = AV_PKT_FLAG_KEY;
    packet->stream_index = 3;
    packet->pos = 77;
    return packet;
}

boost::intrusive_ptr<IDataAudio> MadeAudio(Conf::SampleFormats format, Conf::ChannelLayout layout, int samples)
{
    boost::intrusive_ptr<IDataAudio> audio
        = DataAudioFF::CreateBySampleCount(Conf::SampleInfo::Init(format, 48000, layout), samples);
    // Fills the whole blob, any padding between or after the planes included, with 1, 6, 11 and so
    // on. The blob pointer is local, so the count it adds is gone when the audio is returned.
    const boost::intrusive_ptr<IBlob> blob = audio->GetBlob();
    for (std::size_t i = 0; i < blob->GetSize(); ++i)
        blob->GetData()[i] = static_cast<std::uint8_t>(i * 5 + 1);
    return audio;
}

Bytes PlaneBytes(const AudioPlaneConst& plane) { return Bytes(plane.data, plane.data + plane.size); }

// Stores a number in an enumeration field as a C caller may: one the enumeration need not have.
template <typename Enum> void StoreNumber(Enum& field, int number)
{
    static_assert(sizeof field == sizeof number, "an enumeration field of int's size");
    // Copying the bytes avoids a cast to the enumeration, which is not defined for a number
    // outside its range.
    std::memcpy(&field, &number, sizeof number);
}

bool Inside(const std::uint8_t* address, const AVBufferRef* buffer)
{
    // The end is exclusive: an address one past the last byte is outside. A null buffer contains
    // nothing.
    return buffer && address >= buffer->data && address < buffer->data + buffer->size;
}

// ---- times -------------------------------------------------------------------------------------

// Stream times as FFmpeg keeps them, and what they are in microseconds (av_rescale_q's answer).
struct TimeCase {
    const char* name;
    AVRational timeBase;
    std::int64_t time;
    std::int64_t duration;
};

// av_rescale_q rounds to the nearest microsecond, and the way back has to recover the tick. One
// sample at 48 kHz is 20.83 us, stored as 21, and 21 us is 1.008 samples, which rounds to 1. A 90
// kHz duration of 3003 becomes 33367 us and returns as 3003.
const TimeCase TimeCases[] = {
    {"25 fps", {1, 25}, 7, 1},
    {"90 kHz", {1, 90000}, 123456789, 3003},
    {"milliseconds, negative", {1, 1000}, -40, 40},
    {"NTSC frame rate", {1001, 30000}, 5, 1},
    {"one sample at 48 kHz", {1, 48000}, 1, 1},
    {"microseconds", {1, 1000000}, 1234567, 33367},
    {"unset", {1, 25}, AV_NOPTS_VALUE, 0},
    // Coarser bases hide a rescaled unset time: av_rescale_q overflows onto INT64_MIN there.
    {"unset in microseconds", {1, 1000000}, AV_NOPTS_VALUE, 0},
    {"unset in tenths of microseconds", {1, 10000000}, AV_NOPTS_VALUE, 0},
};

long long ExpectedTime(std::int64_t time, AVRational timeBase)
{
    // The unset value must be caught before rescaling: it is a very large negative number to
    // av_rescale_q, not a special one.
    return time == AV_NOPTS_VALUE ? Unset : av_rescale_q(time, timeBase, Microseconds);
}

long long ExpectedDuration(std::int64_t duration, AVRational timeBase)
{
    return duration == 0 ? Unset : av_rescale_q(duration, timeBase, Microseconds);
}

} // namespace

// A time from a time base coarser than a microsecond survives the way there and back.
TEST(MediaBridgeFFTime, VideoTimesComeFromPtsAndDurationAndGoBack)
{
    for (const TimeCase& time : TimeCases) {
        AVFramePtr decoded = Picture(AV_PIX_FMT_YUV420P, 32, 16);
        decoded->pts = time.time;
        MediaTime::SetFrameDuration(*decoded, time.duration);
        const boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, time.timeBase);
        EXPECT_EQ(video->GetTimeStamp(), ExpectedTime(time.time, time.timeBase)) << time.name;
        EXPECT_EQ(video->GetDuration(), ExpectedDuration(time.duration, time.timeBase)) << time.name;

        // Goes back through the same time base, so each value must equal the one put in and not
        // merely lie near it. An unset duration must come back as FFmpeg's 0.
        const AVFramePtr back = CreateAVFrame(*video, time.timeBase);
        EXPECT_EQ(back->pts, time.time) << time.name;
        EXPECT_EQ(MediaTime::FrameDuration(*back), time.duration) << time.name;
        // FFmpeg 4.3's frames and packets carry no time base.
        if (const auto stored = MediaTime::StoredTimeBase(*back)) {
            EXPECT_EQ(av_cmp_q(*stored, time.timeBase), 0) << time.name;
        }
    }
}

TEST(MediaBridgeFFTime, AudioTimeStampComesFromPtsAndGoesBack)
{
    for (const TimeCase& time : TimeCases) {
        AVFramePtr decoded = Sound(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO, 480);
        decoded->pts = time.time;
        const boost::intrusive_ptr<IDataAudio> audio = CreateDataAudio(*decoded, time.timeBase);
        EXPECT_EQ(audio->GetTimeStamp(), ExpectedTime(time.time, time.timeBase)) << time.name;
        // 480 samples at 48000 a second are 10000 us, whatever the time base and whatever duration
        // the table gives.
        EXPECT_EQ(audio->GetDuration(), 10000) << time.name << ": the duration of the samples";

        EXPECT_EQ(CreateAVFrame(*audio, time.timeBase)->pts, time.time) << time.name;
    }
}

TEST(MediaBridgeFFTime, PacketTimesComeFromPtsDtsAndDurationAndGoBack)
{
    for (const TimeCase& time : TimeCases) {
        AVPacketPtr demuxed = Demuxed({1, 2, 3});
        demuxed->pts = time.time;
        // One tick before pts, so a swap of the two shows. An unset time is passed on as it is,
        // since subtracting 1 from the lowest 64-bit value would overflow.
        demuxed->dts = time.time == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : time.time - 1;
        demuxed->duration = time.duration;
        const boost::intrusive_ptr<IDataPacket> packet = CreateDataPacket(*demuxed, time.timeBase, MediaType::Video);
        EXPECT_EQ(packet->GetTimeStamp(), ExpectedTime(demuxed->pts, time.timeBase)) << time.name;
        EXPECT_EQ(packet->GetDecodeTimeStamp(), ExpectedTime(demuxed->dts, time.timeBase)) << time.name;
        EXPECT_EQ(packet->GetDuration(), ExpectedDuration(time.duration, time.timeBase)) << time.name;

        const AVPacketPtr back = CreateAVPacket(*packet, time.timeBase);
        EXPECT_EQ(back->pts, demuxed->pts) << time.name;
        EXPECT_EQ(back->dts, demuxed->dts) << time.name;
        EXPECT_EQ(back->duration, time.duration) << time.name;
        // FFmpeg 4.3's frames and packets carry no time base.
        if (const auto stored = MediaTime::StoredTimeBase(*back)) {
            EXPECT_EQ(av_cmp_q(*stored, time.timeBase), 0) << time.name;
        }
    }
}

TEST(MediaBridgeFFTime, TimesConvertBetweenTimeBases)
{
    AVPacketPtr encoded = Demuxed({1});
    encoded->pts = 3;
    encoded->dts = 2;
    encoded->duration = 1;
    // The ticks are 1/25 s and the muxer's are 1/1000 s, so 3, 2 and 1 ticks become 120, 80 and 40
    // ms, by way of 120000, 80000 and 40000 us in the packet object.
    const boost::intrusive_ptr<IDataPacket> packet = CreateDataPacket(*encoded, {1, 25}, MediaType::Video);
    const AVPacketPtr muxed = CreateAVPacket(*packet, {1, 1000});
    EXPECT_EQ(muxed->pts, 120);
    EXPECT_EQ(muxed->dts, 80);
    EXPECT_EQ(muxed->duration, 40);
}

TEST(MediaBridgeFFTime, EveryCallRefusesATimeBaseThatIsNotPositive)
{
    const AVFramePtr picture = Picture(AV_PIX_FMT_GRAY8, 8, 8);
    const AVFramePtr sound = Sound(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 8);
    const AVPacketPtr demuxed = Demuxed({1});
    // These three objects are made with a valid time base, so that the calls leading back to
    // FFmpeg have something to refuse. The video frame holds the second reference to the picture's
    // buffer that the last check counts.
    const boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*picture, {1, 25});
    const boost::intrusive_ptr<IDataAudio> audio = CreateDataAudio(*sound, {1, 25});
    const boost::intrusive_ptr<IDataPacket> packet = CreateDataPacket(*demuxed, {1, 25}, MediaType::Video);
    const std::vector<std::pair<const char*, std::function<void(AVRational)>>> calls{
        {"CreateDataVideo", [&](AVRational base) { CreateDataVideo(*picture, base); }},
        {"CreateAVFrame(video)", [&](AVRational base) { CreateAVFrame(*video, base); }},
        {"CreateDataAudio", [&](AVRational base) { CreateDataAudio(*sound, base); }},
        {"CreateAVFrame(audio)", [&](AVRational base) { CreateAVFrame(*audio, base); }},
        {"CreateDataPacket", [&](AVRational base) { CreateDataPacket(*demuxed, base, MediaType::Video); }},
        {"CreateAVPacket", [&](AVRational base) { CreateAVPacket(*packet, base); }},
    };
    // A zero and a negative value, each in the numerator and in the denominator. The message must
    // repeat the numbers as they were given, such as "-1/25", without reducing them or moving the
    // sign.
    for (const AVRational base : {AVRational{0, 1}, AVRational{1, 0}, AVRational{-1, 25}, AVRational{1, -25}})
        for (const auto& call : calls)
            EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { call.second(base); })),
                "Time base " + std::to_string(base.num) + "/" + std::to_string(base.den) + " is not positive")
                << call.first;
    EXPECT_EQ(picture->pts, AV_NOPTS_VALUE);
    // One reference is the picture's own and one the frame's made at the start; a refused call
    // that had already taken a reference would raise the count.
    EXPECT_EQ(av_buffer_get_ref_count(picture->buf[0]), 2) << "the one video frame made";
}

// ---- video -------------------------------------------------------------------------------------

TEST(MediaBridgeFFVideo, WrapSharesTheDecodersBuffersAndKeepsWhatThePictureIs)
{
    // The buffer starts with one reference. Wrapping has to raise it to two while the data
    // pointers stay the same, and releasing the video frame has to bring it back to one.
    AVFramePtr decoded = Picture(AV_PIX_FMT_YUV420P, 64, 36);
    decoded->sample_aspect_ratio = {4, 3};
    FrameFlags::SetKeyFrame(*decoded, true);
    decoded->colorspace = AVCOL_SPC_BT709;
    boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, {1, 25});
    const AVFrame& av = video->GetFrame();
    for (int plane = 0; plane < 3; ++plane)
        EXPECT_EQ(av.data[plane], decoded->data[plane]);
    EXPECT_EQ(av_buffer_get_ref_count(decoded->buf[0]), 2);
    EXPECT_EQ(video->GetFrameInfo().width, 64u);
    EXPECT_EQ(video->GetFrameInfo().height, 36u);
    EXPECT_EQ(video->GetFrameInfo().aspectNum, 4);
    EXPECT_EQ(video->GetFrameInfo().aspectDen, 3);
    EXPECT_TRUE(FrameFlags::IsKeyFrame(av));
    EXPECT_EQ(av.colorspace, AVCOL_SPC_BT709);
    video.reset();
    EXPECT_EQ(av_buffer_get_ref_count(decoded->buf[0]), 1);
}

namespace {

// Pixels to cut from each side. The fields are signed so that a table can hold -1, which becomes
// the largest size_t once stored in an AVFrame.
struct Crop {
    int left, right, top, bottom;
};

// The picture FFmpeg's own cropping gives for `frame` with these crop fields.
AVFramePtr CroppedByFFmpeg(const AVFrame& frame, const Crop& crop)
{
    // Works on a new reference, so the caller's data pointers and size stay as they are while the
    // pixels are shared. That reference lives as long as the result and counts on the buffer.
    AVFramePtr cropped(av_frame_alloc());
    if (av_frame_ref(cropped.get(), &frame) < 0)
        throw std::bad_alloc();
    cropped->crop_left = crop.left;
    cropped->crop_right = crop.right;
    cropped->crop_top = crop.top;
    cropped->crop_bottom = crop.bottom;
    // AV_FRAME_CROP_UNALIGNED cuts at the exact pixel. Without it FFmpeg may cut less on the left
    // to keep the data pointers aligned, and the result would not be the crop that was asked for.
    if (av_frame_apply_cropping(cropped.get(), AV_FRAME_CROP_UNALIGNED) < 0)
        throw std::logic_error("FFmpeg refused the crop");
    return cropped;
}

} // namespace

TEST(MediaBridgeFFVideo, WrapAppliesTheFramesCropFieldsAsFFmpegDoes)
{
    // Covers no crop at all, crops on the right and bottom alone, which move no pointer, and odd
    // origins in the RGB and 4:4:4 formats, where each pixel has its own samples.
    const struct {
        AVPixelFormat format;
        Crop crop;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, {0, 0, 0, 0}}, {AV_PIX_FMT_YUV420P, {16, 8, 4, 6}}, {AV_PIX_FMT_YUV420P, {0, 2, 0, 1}},
        {AV_PIX_FMT_NV12, {2, 2, 2, 2}}, {AV_PIX_FMT_RGB24, {3, 1, 5, 0}}, {AV_PIX_FMT_BGRA, {7, 0, 0, 9}},
        {AV_PIX_FMT_YUV444P, {1, 1, 1, 1}},
        {AV_PIX_FMT_YUV420P, {0, 0, 0, 8}}, // as a 1080p H.264 decoder leaves its 1088 coded lines
    };
    for (const auto& [format, crop] : cases) {
        const std::string name = av_get_pix_fmt_name(format) + (" crop " + std::to_string(crop.left));
        AVFramePtr decoded = Picture(format, 64, 40);
        decoded->crop_left = crop.left;
        decoded->crop_right = crop.right;
        decoded->crop_top = crop.top;
        decoded->crop_bottom = crop.bottom;
        // Made from a second picture of the same format and size, as the wrapped one must not be
        // cropped beforehand. The two have different buffers, so the checks below compare offsets
        // and not addresses.
        const AVFramePtr expected = CroppedByFFmpeg(*Picture(format, 64, 40), crop);

        const boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, {1, 25});
        const AVFrame& av = video->GetFrame();
        EXPECT_EQ(video->GetFrameInfo().width, static_cast<unsigned>(expected->width)) << name;
        EXPECT_EQ(video->GetFrameInfo().height, static_cast<unsigned>(expected->height)) << name;
        // The expected side is the distance FFmpeg moved the plane: its offset in the buffer after
        // the crop less the plane's offset before it. With 16 cut on the left and 4 on top of a
        // YUV420P picture, luma moves by 4 lines and 16 bytes, and each chroma plane by 2 lines
        // and 8 bytes.
        for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane)
            EXPECT_EQ(av.data[plane] - decoded->data[plane],
                expected->data[plane] - expected->buf[0]->data - (decoded->data[plane] - decoded->buf[0]->data))
                << name << " plane " << plane;
        // The crop is now part of the data pointers and the size; fields left set would have it
        // applied a second time by whoever reads them next.
        EXPECT_EQ(av.crop_left + av.crop_right + av.crop_top + av.crop_bottom, 0u) << name;
        EXPECT_EQ(decoded->crop_left, static_cast<std::size_t>(crop.left)) << name << ": the caller's frame stays";
    }
}

TEST(MediaBridgeFFVideo, WrapRefusesCropFieldsTheFrameCannotTake)
{
    // The wrapping cases are the ones a plain sum misses: 2 + (size_t)-1 wraps round to 1, which
    // looks like a valid crop of a 64-pixel line. The last case is inside the frame, but its
    // origin falls in the middle of a chroma sample that covers 2x2 pixels, so it fails with
    // another exception type.
    const struct {
        const char* name;
        Crop crop;
        bool outOfRange;
    } cases[] = {
        {"wider than the frame", {40, 30, 0, 0}, true},
        {"taller than the frame", {0, 0, 41, 0}, true},
        {"a right crop that wraps", {2, -1, 0, 0}, true},
        {"top and bottom that together pass the height", {0, 0, 30, 20}, true},
        {"a bottom crop that wraps", {0, 0, 2, -1}, true},
        {"odd origin of a 4:2:0 picture", {1, 1, 0, 0}, false},
    };
    for (const auto& [name, crop, outOfRange] : cases) {
        AVFramePtr decoded = Picture(AV_PIX_FMT_YUV420P, 64, 40);
        decoded->crop_left = static_cast<std::size_t>(crop.left);
        decoded->crop_right = static_cast<std::size_t>(crop.right);
        decoded->crop_top = static_cast<std::size_t>(crop.top);
        decoded->crop_bottom = static_cast<std::size_t>(crop.bottom);
        // Crops beyond the frame are the caller's invalid argument and the message names the
        // frame's size; the odd origin is checked by exception type alone.
        if (outOfRange)
            EXPECT_NE(FirstLine(Caught<std::invalid_argument>([&] {
                CreateDataVideo(*decoded, {1, 25});
            })).find("reach beyond the 64x40 frame"),
                std::string::npos)
                << name;
        else
            EXPECT_THROW(CreateDataVideo(*decoded, {1, 25}), Tolvek::Exception) << name;
        EXPECT_EQ(av_buffer_get_ref_count(decoded->buf[0]), 1) << name << ": nothing kept";
    }
}

// The AVFrame an encoder gets is the visible picture, as FFmpeg's cropping of the whole frame
// gives it, over the same buffers.
TEST(MediaBridgeFFVideo, AVFrameIsTheVisiblePictureOverTheSameBuffers)
{
    // In the 4:2:0 rows left and top are even, so the origin lies on a whole chroma sample, while
    // width and height may be odd, as in 60x41 and 33x17. The other formats also start at odd
    // pixels.
    const struct {
        AVPixelFormat format;
        unsigned left, top, width, height;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, 0, 0, 96, 64},
        {AV_PIX_FMT_YUV420P, 16, 8, 60, 41},
        {AV_PIX_FMT_NV12, 4, 2, 33, 17},
        {AV_PIX_FMT_RGB24, 3, 1, 50, 50},
        {AV_PIX_FMT_BGRA, 5, 7, 20, 9},
        {AV_PIX_FMT_GRAY8, 1, 1, 94, 62},
        {AV_PIX_FMT_YUV444P, 9, 3, 10, 10},
    };
    for (const auto& [format, left, top, width, height] : cases) {
        const std::string name = av_get_pix_fmt_name(format) + (" at " + std::to_string(left));
        AVFramePtr decoded = Picture(format, 96, 64);
        decoded->colorspace = AVCOL_SPC_BT709;
        decoded->color_range = AVCOL_RANGE_JPEG;
        decoded->color_trc = AVCOL_TRC_SMPTE2084;
        // Side data and colour properties are set before wrapping, to show that they pass through
        // the video frame to the AVFrame.
        ASSERT_NE(av_frame_new_side_data(decoded.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, 40), nullptr);
        const boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, {1, 25});
        video->Subframe(left, top, width, height);
        // Set on the video frame after wrapping, so the AVFrame must take its aspect from there
        // and not from the decoder's frame.
        video->SetPixelAspect(16, 15);
        // Subframe takes an origin and a size, FFmpeg's crop takes the margins. For 60x41 at 16,8
        // in the 96x64 picture the right margin is 96 - 16 - 60 = 20 and the bottom one 64 - 8 -
        // 41 = 15.
        const AVFramePtr expected = CroppedByFFmpeg(*decoded,
            {static_cast<int>(left), static_cast<int>(96 - left - width), static_cast<int>(top),
                static_cast<int>(64 - top - height)});

        const AVFramePtr picture = CreateAVFrame(*video, {1, 25});
        EXPECT_EQ(picture->width, expected->width) << name;
        EXPECT_EQ(picture->height, expected->height) << name;
        EXPECT_EQ(picture->crop_left + picture->crop_top + picture->crop_right + picture->crop_bottom, 0u) << name;
        // Runs over four planes whatever the format has: the entries a format does not use must
        // match as well.
        for (int plane = 0; plane < 4; ++plane) {
            EXPECT_EQ(picture->data[plane], expected->data[plane]) << name << " plane " << plane;
            // The stride stays that of the whole picture, since the visible part still lies among
            // the decoder's lines.
            EXPECT_EQ(picture->linesize[plane], decoded->linesize[plane]) << name;
        }
        // Each AVFrame has its own AVBufferRef, so the test compares the underlying buffer both of
        // them point to.
        EXPECT_EQ(picture->buf[0]->buffer, decoded->buf[0]->buffer) << name << ": no pixel copied";
        EXPECT_EQ(av_buffer_get_ref_count(decoded->buf[0]), 4)
            << name << ": the decoder's, the video frame's, FFmpeg's crop's and the AVFrame's";
        EXPECT_EQ(picture->colorspace, AVCOL_SPC_BT709) << name;
        EXPECT_EQ(picture->color_range, AVCOL_RANGE_JPEG) << name;
        EXPECT_EQ(picture->color_trc, AVCOL_TRC_SMPTE2084) << name;
        EXPECT_NE(av_frame_get_side_data(picture.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA), nullptr) << name;
        EXPECT_EQ(av_cmp_q(picture->sample_aspect_ratio, AVRational{16, 15}), 0) << name;

        // A frame of the visible size, as an encoder allocates it, takes the picture.
        const AVFramePtr encoderSized = Picture(format, static_cast<int>(width), static_cast<int>(height));
        // av_frame_copy refuses a destination smaller than the source, so an AVFrame that still
        // had the full 96x64 would fail here.
        EXPECT_GE(av_frame_copy(encoderSized.get(), picture.get()), 0) << name;
    }
}

// An encoder takes a frame's pict_type as a type forced on it: a decoder's frame types would
// decide the encoder's. The key-frame flag stays.
TEST(MediaBridgeFFVideo, AVFrameLeavesThePictureTypeToTheEncoder)
{
    for (const AVPictureType type : {AV_PICTURE_TYPE_I, AV_PICTURE_TYPE_P, AV_PICTURE_TYPE_B}) {
        AVFramePtr decoded = Picture(AV_PIX_FMT_YUV420P, 32, 16);
        decoded->pict_type = type;
        FrameFlags::SetKeyFrame(*decoded, type == AV_PICTURE_TYPE_I);
        const boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, {1, 25});
        const AVFramePtr picture = CreateAVFrame(*video, {1, 25});
        EXPECT_EQ(picture->pict_type, AV_PICTURE_TYPE_NONE) << av_get_picture_type_char(type);
        EXPECT_EQ(FrameFlags::IsKeyFrame(*picture), FrameFlags::IsKeyFrame(*decoded)) << av_get_picture_type_char(type);
        EXPECT_EQ(video->GetFrame().pict_type, type) << "the video frame keeps what it was given";
    }
}

TEST(MediaBridgeFFVideo, AVFrameKeepsTheFramesBuffersSharedWhileItLives)
{
    const boost::intrusive_ptr<IDataVideo> video
        = DataVideoFF::Create(PixFmt::YUV420P, Conf::FrameInfo{32, 32, 1, 1}, static_cast<AVBufferRef*>(nullptr));
    // While this AVFrame exists the buffer has two holders, and GetPlane, which gives write
    // access, must refuse. Once it is released the same call works again on the same frame.
    AVFramePtr picture = CreateAVFrame(*video, {1, 25});
    EXPECT_THROW(video->GetPlane(0), Tolvek::Exception);
    picture.reset();
    EXPECT_NO_THROW(video->GetPlane(0));
}

TEST(MediaBridgeFFVideo, CompactCopyGoesToTheEncoderAtItsVisibleSize)
{
    AVFramePtr decoded = Picture(AV_PIX_FMT_YUV420P, 960, 736);
    FrameFlags::SetKeyFrame(*decoded, true);
    const boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, {1, 25});
    video->Subframe(0, 8, 960, 720);
    // The copy's own AVFrame measures 960x720, so nothing is left to crop when it goes to the
    // encoder. The key-frame flag has to survive both this copy and the conversion after it.
    const boost::intrusive_ptr<IDataVideo> own = video->GetUnusedCopy();
    const AVFramePtr picture = CreateAVFrame(*own, {1, 25});
    EXPECT_EQ(own->GetFrame().width, 960);
    EXPECT_EQ(own->GetFrame().height, 720);
    EXPECT_TRUE(FrameFlags::IsKeyFrame(*picture));
    const AVFramePtr encoderSized = Picture(AV_PIX_FMT_YUV420P, 960, 720);
    EXPECT_GE(av_frame_copy(encoderSized.get(), picture.get()), 0);
}

// ---- audio -------------------------------------------------------------------------------------

namespace {

// An FFmpeg description of some sound and the library's names expected for it. The expected values
// are written out and not computed, so a wrong mapping cannot agree with itself.
struct SoundCase {
    const char* name;
    AVSampleFormat format;
    std::uint64_t mask;
    int samples;
    Conf::SampleFormats expectedFormat;
    Conf::ChannelLayout expectedLayout;
};

// Packed and planar formats from one to sixteen channels. Sample counts such as 101, 7 and 33
// leave padding after the samples, and sixteen planar channels need more plane pointers than the
// eight in data.
const SoundCase SoundCases[] = {
    {"s16 stereo", AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO, 1024, Conf::SampleFormats::S16, Conf::ChannelLayout::Stereo},
    {"fltp 5.1", AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_5POINT1, 480, Conf::SampleFormats::FLTP,
        Conf::ChannelLayout::FivePointOne},
    {"u8 mono", AV_SAMPLE_FMT_U8, AV_CH_LAYOUT_MONO, 101, Conf::SampleFormats::U8, Conf::ChannelLayout::Mono},
    {"s32p stereo", AV_SAMPLE_FMT_S32P, AV_CH_LAYOUT_STEREO, 7, Conf::SampleFormats::S32P, Conf::ChannelLayout::Stereo},
    {"dbl quad", AV_SAMPLE_FMT_DBL, AV_CH_LAYOUT_QUAD, 33, Conf::SampleFormats::DBL, Conf::ChannelLayout::Quad},
    {"fltp 16 channels", AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_HEXADECAGONAL, 64, Conf::SampleFormats::FLTP,
        Conf::ChannelLayout::Hexadecagonal},
};

} // namespace

TEST(MediaBridgeFFAudio, WrapCopiesTheSamplesOnceAndTakesTheirDescription)
{
    for (const SoundCase& sound : SoundCases) {
        const AVFramePtr decoded = Sound(sound.format, sound.mask, sound.samples);
        const boost::intrusive_ptr<IDataAudio> audio = CreateDataAudio(*decoded, {1, 48000});
        EXPECT_EQ(audio->GetSampleFormat(), sound.expectedFormat) << sound.name;
        EXPECT_EQ(audio->GetChannelLayout(), sound.expectedLayout) << sound.name;
        EXPECT_EQ(audio->GetSampleRate(), 48000) << sound.name;
        EXPECT_EQ(audio->GetSampleCount(), sound.samples) << sound.name;
        EXPECT_EQ(audio->GetDuration(), FrameSampleCount2Duration(sound.samples, 48000)) << sound.name;
        const int planes = av_sample_fmt_is_planar(sound.format) ? ChannelLayouts::Channels(*decoded) : 1;
        // Bytes of samples in one plane, without padding. Packed s16 stereo has one plane of 1024
        // * 2 * 2 = 4096 bytes; planar float 5.1 has six planes of 480 * 4 = 1920 bytes.
        const int planeBytes = sound.samples * av_get_bytes_per_sample(sound.format)
            * (planes == 1 ? ChannelLayouts::Channels(*decoded) : 1);
        ASSERT_EQ(audio->GetSampleInfo().GetPlanesCount(), planes) << sound.name;
        for (int plane = 0; plane < planes; ++plane) {
            const AudioPlaneConst samples = audio->GetPlaneConst(static_cast<std::uint8_t>(plane));
            EXPECT_EQ(
                PlaneBytes(samples), Bytes(decoded->extended_data[plane], decoded->extended_data[plane] + planeBytes))
                << sound.name << " plane " << plane;
            // The samples must lie outside the decoder's buffer: wrapped audio is a copy, unlike
            // wrapped video.
            EXPECT_FALSE(Inside(samples.data, av_frame_get_plane_buffer(decoded.get(), plane))) << sound.name;
        }
    }
}

TEST(MediaBridgeFFAudio, UnspecifiedOrderTakesFFmpegsDefaultLayout)
{
    for (const int channels : {1, 2, 6, 8}) {
        // A mask of 0 makes Sound state a channel count and no order, so the layout can come from
        // nothing but the count.
        const AVFramePtr decoded = Sound(AV_SAMPLE_FMT_S16P, channels, 0, 16);
        EXPECT_EQ(static_cast<std::uint64_t>(CreateDataAudio(*decoded, {1, 48000})->GetChannelLayout()),
            Testing::DefaultLayoutMask(channels))
            << channels << " channels";
    }
}

TEST(MediaBridgeFFAudio, WrapRefusesFramesItCannotDescribe)
{
    // Each case makes one change to a frame that is otherwise valid, planar float stereo of 16
    // samples, and names the message that change must give. Several changes leave the frame in a
    // state FFmpeg would not produce, which the end of the loop repairs.
    const struct {
        const char* name;
        std::function<void(AVFrame&)> change;
        std::string message;
    } cases[] = {
        {"unknown sample format", [](AVFrame& frame) { frame.format = 99; }, "Sample format 99 has no record"},
        {"a mask of no standard layout",
            [](AVFrame& frame) { ChannelLayouts::SetChannels(frame, 2, AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY); },
            "Channel mask 0xc is not a standard channel layout"},
        {"an unspecified order FFmpeg has no default for",
            [](AVFrame& frame) { ChannelLayouts::SetChannels(frame, 0, 0); },
            "Channel layout of 0 channels in unspecified order has no default layout"},
// FFmpeg 4.3's layouts have no order beyond a mask or none; from 5.1 on a layout states one.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)
        {"a custom order",
            [](AVFrame& frame) {
                // The old layout is cleared before the order is overwritten. No channel map is
                // supplied, so the refusal has to come from the order itself.
                av_channel_layout_uninit(&frame.ch_layout);
                frame.ch_layout.order = AV_CHANNEL_ORDER_CUSTOM;
                frame.ch_layout.nb_channels = 2;
            },
            "Channel layout of order 2 is not in channel order"},
        {"an ambisonic order",
            [](AVFrame& frame) {
                av_channel_layout_uninit(&frame.ch_layout);
                frame.ch_layout.order = AV_CHANNEL_ORDER_AMBISONIC;
                frame.ch_layout.nb_channels = 4;
            },
            "Channel layout of order 3 is not in channel order"},
        {"an order FFmpeg does not know", [](AVFrame& frame) { StoreNumber(frame.ch_layout.order, 4); },
            "Channel layout of unknown order 4"},
        {"a larger unknown order", [](AVFrame& frame) { StoreNumber(frame.ch_layout.order, 77); },
            "Channel layout of unknown order 77"},
        {"a negative order", [](AVFrame& frame) { StoreNumber(frame.ch_layout.order, -1); },
            "Channel layout of unknown order -1"},
#endif
        {"a missing plane", [](AVFrame& frame) { frame.extended_data[1] = nullptr; },
            "Audio frame planes of 64 bytes do not hold 16 samples"},
        {"planes shorter than the samples", [](AVFrame& frame) { frame.linesize[0] = 63; },
            "Audio frame planes of 63 bytes do not hold 16 samples"},
        {"a line stride beyond the buffers",
            [](AVFrame& frame) {
                // 16384 samples of 4 bytes are exactly 65536, so the planes seem long enough for
                // the samples and the comparison with the buffers has to catch it.
                frame.linesize[0] = 1 << 16;
                frame.nb_samples = 1 << 14;
            },
            "Audio frame plane 0 of 65536 bytes lies outside the buffers of the frame"},
        {"a plane in no buffer of the frame",
            [](AVFrame& frame) {
                // Of the right size and readable, but not part of a buffer the frame holds. It is
                // static so that the pointer stays valid after the lambda returns.
                static std::uint8_t elsewhere[64];
                frame.extended_data[1] = elsewhere;
            },
            "Audio frame plane 1 of 64 bytes lies outside the buffers of the frame"},
        {"more than eight planes in data alone",
            [](AVFrame& frame) { ChannelLayouts::SetChannels(frame, 16, AV_CH_LAYOUT_HEXADECAGONAL); },
            "Audio frame of 16 planes lists them in data alone"},
    };
    for (const auto& [name, change, message] : cases) {
        AVFramePtr decoded = Sound(AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 16);
        // Kept because some changes overwrite the plane pointers.
        std::uint8_t* const planes[2] = {decoded->extended_data[0], decoded->extended_data[1]};
        decoded->linesize[0] = 64; // exactly the 16 samples, whatever FFmpeg's alignment
        change(*decoded);
        EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] {
            CreateDataAudio(*decoded, {1, 48000});
        })),
            message)
            << name;
        // Custom layouts own a channel map the test never gave; put back what the frame frees.
        std::copy(planes, planes + 2, decoded->extended_data);
        // Back to an empty layout, so that releasing the frame finds no custom order without its
        // map.
        ChannelLayouts::SetChannels(*decoded, 0, 0);
    }
}

// The planes are checked against the samples before anything is allocated: a sample count far
// beyond the planes is refused as the bad input it is, even where memory for it would be short,
// and the caller's frame stays as it was.
TEST(MediaBridgeFFAudio, WrapChecksThePlanesBeforeItAllocates)
{
    // At 4 bytes for a stereo s16 sample, INT_MAX samples overflow a 32-bit byte count, INT_MAX /
    // 4 samples come to 2147483644 and just fit one, and 1 << 20 samples are 4 MiB, an ordinary
    // size that is still far over the allocation limit.
    for (const int samples : {INT_MAX, 1 << 20, INT_MAX / 4}) {
        AVFramePtr decoded = Sound(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO, 64);
        decoded->nb_samples = samples;
        std::uint8_t* const plane = decoded->data[0];
        // Set up after the frame has been made. An attempt to allocate for the samples before
        // checking them would end in std::bad_alloc and not in the message expected here.
        const Testing::AllocationLimit limit(1 << 16);
        EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] {
            CreateDataAudio(*decoded, {1, 48000});
        })),
            "Audio frame planes of 256 bytes do not hold " + std::to_string(samples) + " samples");
        EXPECT_EQ(decoded->nb_samples, samples);
        EXPECT_EQ(decoded->linesize[0], 256);
        EXPECT_EQ(decoded->data[0], plane);
        EXPECT_EQ(decoded->extended_data, decoded->data);
        EXPECT_EQ(av_buffer_get_ref_count(decoded->buf[0]), 1) << samples << " samples: nothing kept";
    }
}

// FFmpeg counts a frame's planes by the layout's channel count (nb_channels), which sizes the
// array of more than eight planes; a mask that names more channels than that is a contradiction,
// refused before any plane past the count is looked at.
TEST(MediaBridgeFFAudio, WrapRefusesAMaskOfOtherChannelsThanTheLayoutCounts)
{
    // 7.1 has eight channels and the back centre makes nine, one more than data holds, so FFmpeg
    // allocates a separate array of plane pointers.
    AVFramePtr decoded = Sound(AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_7POINT1 | AV_CH_BACK_CENTER, 16);
    ASSERT_NE(decoded->extended_data, decoded->data); // nine planes, in an array of nine
    // A loop over the mask's sixteen channels would read seven pointers past the end of the array
    // of nine.
    Testing::SetMaskKeepingCount(*decoded, AV_CH_LAYOUT_HEXADECAGONAL);
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] {
        CreateDataAudio(*decoded, {1, 48000});
    })),
        "Channel layout of 9 channels has a mask of 16 channels");
    // Fewer channels in the mask than counted would not read out of bounds, yet it is refused as
    // well: the two numbers have to agree.
    Testing::SetMaskKeepingCount(*decoded, AV_CH_LAYOUT_STEREO);
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] {
        CreateDataAudio(*decoded, {1, 48000});
    })),
        "Channel layout of 9 channels has a mask of 2 channels");
}

// The AVFrame of an audio frame shares its blob: the samples are not copied, the AVFrame keeps
// the blob alive after the audio frame is gone, and FFmpeg releases it with the AVFrame.
TEST(MediaBridgeFFAudio, AVFrameSharesTheBlobAndKeepsItAlive)
{
    const struct {
        const char* name;
        Conf::SampleFormats format;
        Conf::ChannelLayout layout;
    } cases[] = {
        {"packed", Conf::SampleFormats::S16, Conf::ChannelLayout::Stereo},
        {"planar", Conf::SampleFormats::FLTP, Conf::ChannelLayout::FivePointOne},
        {"more planes than data[] holds", Conf::SampleFormats::S32P, Conf::ChannelLayout::Hexadecagonal},
    };
    for (const auto& [name, format, layout] : cases) {
        boost::intrusive_ptr<IDataAudio> audio = MadeAudio(format, layout, 480);
        audio->CutSamplesFromBegin(32); // planes still aligned, the padding of 448 samples in the blob
        audio->SetTimeStamp(1000);
        // The test's own hold on the blob, which lets it read the count after the audio frame and
        // the AVFrame are gone.
        const boost::intrusive_ptr<IBlob> blob = audio->GetBlob();
        const std::uint8_t planes = audio->GetSampleInfo().GetPlanesCount();
        // The bytes are copied out now, as the audio frame they come from is released before they
        // are compared again.
        std::vector<Bytes> shown;
        for (std::uint8_t plane = 0; plane < planes; ++plane)
            shown.push_back(PlaneBytes(audio->GetPlaneConst(plane)));
        const unsigned references = blob->GetRefCount();

        AVFramePtr samples = CreateAVFrame(*audio, {1, 48000});
        EXPECT_EQ(samples->nb_samples, 448) << name;
        EXPECT_EQ(samples->format, SampleFormatFFMPEGFromTolvek(format)) << name;
        EXPECT_EQ(samples->sample_rate, 48000) << name;
        EXPECT_EQ(ChannelLayouts::Mask(*samples), static_cast<std::uint64_t>(layout)) << name;
        EXPECT_EQ(ChannelLayouts::MaskOf(*samples), static_cast<std::uint64_t>(layout)) << name;
        // 1000 us at 48000 ticks a second are 48 ticks. The time stamp was set after the cut, so a
        // change the cut made to it does not count.
        EXPECT_EQ(samples->pts, 48) << name;
        // The AVFrame's buffer spans the whole blob, starting at its first byte, while the plane
        // pointers start after the 32 samples cut off.
        EXPECT_EQ(samples->buf[0]->data, blob->GetData()) << name;
        EXPECT_EQ(samples->buf[0]->size, blob->GetSize()) << name;
        EXPECT_EQ(av_frame_is_writable(samples.get()), 0) << name << ": FFmpeg copies before writing";
        EXPECT_EQ(blob->GetRefCount(), references + 1) << name;
        for (std::uint8_t plane = 0; plane < planes; ++plane)
            EXPECT_EQ(samples->extended_data[plane], audio->GetPlaneConst(plane).data) << name;
        // Up to eight planes extended_data is data itself; the sixteen-channel case needs an array
        // of its own.
        EXPECT_EQ(samples->extended_data == samples->data, planes <= AV_NUM_DATA_POINTERS) << name;

        audio.reset();
        for (std::uint8_t plane = 0; plane < planes; ++plane)
            EXPECT_EQ(Bytes(samples->extended_data[plane], samples->extended_data[plane] + samples->linesize[0]),
                shown[plane])
                << name << ": read after the audio frame is gone";
        samples.reset();
        // Releasing the AVFrame has to drop its hold on the blob exactly once, which leaves the
        // test's own.
        EXPECT_EQ(blob->GetRefCount(), 1u) << name;
    }
}

TEST(MediaBridgeFFAudio, EncoderTakesTheAVFrameAndTheSamplesComeBackTheSame)
{
    const boost::intrusive_ptr<IDataAudio> audio
        = MadeAudio(Conf::SampleFormats::S16, Conf::ChannelLayout::Stereo, 256);
    audio->SetTimeStamp(20000);
    // PCM encoding only writes the samples out, so the packet can be compared with the plane byte
    // for byte.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    ASSERT_NE(codec, nullptr);
    const Testing::OwnedCodecContext encoder(avcodec_alloc_context3(codec));
    encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    encoder->sample_rate = 48000;
    encoder->time_base = {1, 48000};
    // Format, rate, time base and channels all have to be in the context before avcodec_open2,
    // which checks them and sets the encoder up.
    ChannelLayouts::SetChannels(*encoder, AV_CH_LAYOUT_STEREO);
    ASSERT_EQ(avcodec_open2(encoder.get(), codec, nullptr), 0);

    // The AVFrame is a temporary, released at the end of this statement; the encoder keeps its own
    // reference if it needs the samples longer.
    ASSERT_EQ(avcodec_send_frame(encoder.get(), CreateAVFrame(*audio, encoder->time_base).get()), 0);
    AVPacketPtr encoded(av_packet_alloc());
    ASSERT_EQ(avcodec_receive_packet(encoder.get(), encoded.get()), 0);
    EXPECT_EQ(Bytes(encoded->data, encoded->data + encoded->size), PlaneBytes(audio->GetPlaneConst(0)));
    // 20000 us at 48 kHz are 960 ticks.
    EXPECT_EQ(encoded->pts, 960);

    const boost::intrusive_ptr<IDataAudio> back = CreateDataAudio(*CreateAVFrame(*audio, {1, 48000}), {1, 48000});
    EXPECT_EQ(PlaneBytes(back->GetPlaneConst(0)), PlaneBytes(audio->GetPlaneConst(0)));
    // The AVFrame shares the first blob, and wrapping it again copies the samples, so the way back
    // ends in a different blob with equal bytes.
    EXPECT_NE(back->GetBlob(), audio->GetBlob());
    EXPECT_EQ(back->GetTimeStamp(), 20000);
}

namespace {

// av_malloc's alignment in Debian's libavutil (built with AVX-512; measured): where
// av_frame_get_buffer starts every plane.
constexpr std::uintptr_t FFmpegPlaneAlignment = 64;

// Audio frames as a decoder's frames arrive and as cuts leave them.
struct LayoutCase {
    const char* name;
    Conf::SampleFormats format;
    Conf::ChannelLayout layout;
    // A cut at the start moves the first sample within the blob and can break the alignment; a cut
    // at the end shortens the planes and leaves the freed samples as room for padding.
    int samples, cutFromBegin, cutFromEnd;
    bool shared; // whether the blob already holds FFmpeg's layout
};

// With default alignment FFmpeg rounds the sample count up to a multiple of 32. 1024 float samples
// less 1 at the end need 4092 bytes, padded to 4096, which the blob still has, so it is shared.
// 1105 samples need 4420 bytes padded to 4480, which it lacks. Cutting 32 samples at the start
// moves a plane by 128 bytes and keeps it aligned; cutting 3 moves it by 12 and does not.
const LayoutCase LayoutCases[] = {
    {"fltp stereo of 1024", Conf::SampleFormats::FLTP, Conf::ChannelLayout::Stereo, 1024, 0, 0, true},
    {"fltp stereo of 1024 less 1 at the end", Conf::SampleFormats::FLTP, Conf::ChannelLayout::Stereo, 1024, 0, 1, true},
    {"fltp stereo of 1024 less 32 at the start", Conf::SampleFormats::FLTP, Conf::ChannelLayout::Stereo, 1024, 32, 0,
        true},
    {"fltp stereo of 1105", Conf::SampleFormats::FLTP, Conf::ChannelLayout::Stereo, 1105, 0, 0, false},
    {"fltp stereo of 1105 less 1 at the start", Conf::SampleFormats::FLTP, Conf::ChannelLayout::Stereo, 1105, 1, 0,
        false},
    {"fltp stereo of 1024 less 3 at the start", Conf::SampleFormats::FLTP, Conf::ChannelLayout::Stereo, 1024, 3, 0,
        false},
    {"fltp 5.1 of 1152 less 7 at the start", Conf::SampleFormats::FLTP, Conf::ChannelLayout::FivePointOne, 1152, 7, 0,
        false},
    {"s16 stereo of 1024", Conf::SampleFormats::S16, Conf::ChannelLayout::Stereo, 1024, 0, 0, true},
    {"s16 stereo of 1023", Conf::SampleFormats::S16, Conf::ChannelLayout::Stereo, 1023, 0, 0, false},
    {"s16 stereo of 1024 less 1 at the start", Conf::SampleFormats::S16, Conf::ChannelLayout::Stereo, 1024, 1, 0,
        false},
    {"u8 mono of 101", Conf::SampleFormats::U8, Conf::ChannelLayout::Mono, 101, 0, 0, false},
    {"dbl quad of 33 less 1 at the end", Conf::SampleFormats::DBL, Conf::ChannelLayout::Quad, 33, 0, 1, true},
    {"s32p 16 channels of 480 less 5 at the start", Conf::SampleFormats::S32P, Conf::ChannelLayout::Hexadecagonal, 480,
        5, 0, false},
    // Half the alignment: the padding would fit, but the plane lies 32 bytes off.
    {"s16 mono of 2048 less 16 at the start and 32 at the end", Conf::SampleFormats::S16, Conf::ChannelLayout::Mono,
        2048, 16, 32, false},
    // Each plane of 4000 bytes padded to 4096.
    {"fltp stereo of 1000", Conf::SampleFormats::FLTP, Conf::ChannelLayout::Stereo, 1000, 0, 0, false},
};

boost::intrusive_ptr<IDataAudio> LaidOut(const LayoutCase& sound)
{
    // A cut of 0 is skipped, so those cases hold the audio exactly as it was created.
    boost::intrusive_ptr<IDataAudio> audio = MadeAudio(sound.format, sound.layout, sound.samples);
    if (sound.cutFromBegin)
        audio->CutSamplesFromBegin(sound.cutFromBegin);
    if (sound.cutFromEnd)
        audio->CutSamplesFromEnd(sound.cutFromEnd);
    return audio;
}

// While it lives, glibc fills every new block with a byte other than 0 (M_PERTURB), so that the
// bytes a copy leaves unwritten show whatever the heap held before.
class UnzeroedAllocations {
public:
    // glibc writes the complement of this byte, 0xA5, into new blocks and the byte itself into
    // freed ones.
    UnzeroedAllocations() { mallopt(M_PERTURB, 0x5a); }
    // The setting holds for the whole process, so it is switched off again before other tests run.
    ~UnzeroedAllocations() { mallopt(M_PERTURB, 0); }
    // A copy would switch the filling off when it is destroyed, while the first object is still in
    // use.
    UnzeroedAllocations(const UnzeroedAllocations&) = delete;
    UnzeroedAllocations& operator=(const UnzeroedAllocations&) = delete;
};

// The frame av_frame_get_buffer(frame, 0) makes for the samples of `audio`.
AVFramePtr FFmpegsOwnFrame(const IDataAudio& audio)
{
    // Serves as the measure for linesize[0]. No samples are copied into it, and it needs no sample
    // rate for its buffers to be allocated.
    AVFramePtr frame(av_frame_alloc());
    frame->format = SampleFormatFFMPEGFromTolvek(audio.GetSampleFormat());
    frame->nb_samples = audio.GetSampleCount();
    ChannelLayouts::SetChannels(*frame, audio.GetChannelsCount(), static_cast<std::uint64_t>(audio.GetChannelLayout()));
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    return frame;
}

// libmp3lame reads every plane with aligned vector loads up to the samples rounded up to 8.
std::string Mp3EncoderTakes(const AVFrame& frame)
{
    // The encoder is opened with the frame's own format, rate and channels, so a refusal can be
    // put down to the layout of its planes.
    const Testing::OwnedCodecContext encoder = Testing::OpenEncoder("libmp3lame",
        [&](AVCodecContext& context) {
            context.sample_fmt = static_cast<AVSampleFormat>(frame.format);
            context.sample_rate = frame.sample_rate;
            context.time_base = {1, frame.sample_rate};
            ChannelLayouts::SetChannels(context, ChannelLayouts::Mask(frame));
        },
        {});
    av_log_set_level(AV_LOG_ERROR); // the encoder warns of the frame it still holds when it closes
    // The error number goes into the text because the text is what the child process hands back to
    // the test.
    const int sent = avcodec_send_frame(encoder.get(), &frame);
    return sent < 0 ? "refused (" + std::to_string(sent) + ")" : "taken";
}

} // namespace

// Every AVFrame handed out is laid out at least as FFmpeg lays out its own: each plane at
// av_malloc's alignment and linesize[0] covering FFmpeg's padding, inside the frame's buffers.
// A blob that holds that layout is shared; any other frame's samples are copied once into it,
// the padding after them zeroed.
TEST(MediaBridgeFFAudio, AVFrameIsLaidOutAsFFmpegLaysOutItsOwnFrames)
{
    // In force before the first frame is made, so padding that a copy failed to clear reads as
    // non-zero.
    const UnzeroedAllocations unzeroed;
    for (const LayoutCase& sound : LayoutCases) {
        const boost::intrusive_ptr<IDataAudio> audio = LaidOut(sound);
        const AVFramePtr own = FFmpegsOwnFrame(*audio);
        const AVFramePtr samples = CreateAVFrame(*audio, {1, 48000});
        EXPECT_EQ(samples->nb_samples, audio->GetSampleCount()) << sound.name;
        // At least as long and not equal: the bridge may report more room behind the samples than
        // FFmpeg would have reserved.
        EXPECT_GE(samples->linesize[0], own->linesize[0]) << sound.name;
        const std::uint8_t planes = audio->GetSampleInfo().GetPlanesCount();
        for (std::uint8_t plane = 0; plane < planes; ++plane) {
            const std::uint8_t* data = samples->extended_data[plane];
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % FFmpegPlaneAlignment, 0u)
                << sound.name << " plane " << int{plane};
            // Planes may share one buffer or have several, so the buffer is looked up for each
            // plane.
            const AVBufferRef* buffer = av_frame_get_plane_buffer(samples.get(), plane);
            ASSERT_NE(buffer, nullptr) << sound.name;
            EXPECT_LE(data + samples->linesize[0], buffer->data + buffer->size)
                << sound.name << " plane " << int{plane} << ": the padding lies in the buffer";
            // For neighbouring planes in the same buffer, the padding of one must end before the
            // next begins, as an encoder may read or write through it.
            if (plane + 1 < planes && av_frame_get_plane_buffer(samples.get(), plane + 1) == buffer) {
                EXPECT_LE(data + samples->linesize[0], samples->extended_data[plane + 1])
                    << sound.name << " plane " << int{plane} << ": the padding is no other plane's";
            }
            const AudioPlaneConst shown = audio->GetPlaneConst(plane);
            EXPECT_EQ(Bytes(data, data + shown.size), PlaneBytes(shown)) << sound.name << " plane " << int{plane};
            // Equal addresses mean the plane was shared. The check works both ways: a needless
            // copy fails it just as a wrongly shared blob does.
            EXPECT_EQ(data == shown.data, sound.shared) << sound.name << " plane " << int{plane};
            if (!sound.shared) {
                // Covers the bytes from the end of the samples to linesize[0]. In a shared blob
                // these may be samples that were cut off, so nothing is asked of them there.
                EXPECT_EQ(Bytes(data + shown.size, data + samples->linesize[0]),
                    Bytes(static_cast<std::size_t>(samples->linesize[0] - shown.size), 0))
                    << sound.name << " plane " << int{plane} << ": the padding";
            }
        }
        EXPECT_EQ(samples->buf[0]->data == audio->GetBlob()->GetData(), sound.shared) << sound.name;
        EXPECT_EQ(av_frame_is_writable(samples.get()), sound.shared ? 0 : 1)
            << sound.name << ": the blob is shared with the frame, a copy is the AVFrame's own";
    }
}

// libmp3lame refuses planes without FFmpeg's padding and crashes on planes off its alignment, as
// a decoder's frame of 1105 samples and the same cut by a sample give them. Each encoder runs in
// a child process: a crash is one failed case.
TEST(MediaBridgeFFAudio, LibMp3LameTakesFramesOfAnySizeAndCut)
{
    ASSERT_NE(avcodec_find_encoder_by_name("libmp3lame"), nullptr)
        << "this FFmpeg has no libmp3lame encoder: Debian's libavcodec59 is built with it";
    // 1105 samples are 4420 bytes a plane, which is no multiple of 64. Each sample cut at the
    // start moves both planes by another 4 bytes, so none of the cuts from 1 to 7 leaves them
    // aligned.
    for (const int cut : {0, 1, 2, 3, 7}) {
        const AVFramePtr decoded = Sound(AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 1105);
        // Silence replaces the byte pattern, which read as floats holds numbers far beyond the -1
        // to 1 of float audio. The whole linesize is cleared, padding included.
        std::memset(decoded->extended_data[0], 0, static_cast<std::size_t>(decoded->linesize[0]));
        std::memset(decoded->extended_data[1], 0, static_cast<std::size_t>(decoded->linesize[0]));
        const boost::intrusive_ptr<IDataAudio> audio = CreateDataAudio(*decoded, {1, 48000});
        if (cut)
            audio->CutSamplesFromBegin(cut);
        const AVFramePtr samples = CreateAVFrame(*audio, {1, 48000});
        const Testing::ChildOutcome outcome = Testing::RunInChild([&] { return Mp3EncoderTakes(*samples); });
        // If the child did not return, its failure text stands in for the output, so the
        // comparison shows what happened to it.
        EXPECT_EQ(outcome.returned ? outcome.output : outcome.failure, "taken")
            << "1105 samples less " << cut << " at the start";
    }
}

// ---- packets -----------------------------------------------------------------------------------

TEST(MediaBridgeFFPacket, WrapSharesThePayloadAndLeavesTheCallersPacketAsItWas)
{
    AVPacketPtr demuxed = Demuxed({9, 8, 7, 6});
    demuxed->pts = 5;
    // An AVPacket does not say what kind of media it carries, so the caller states it.
    const boost::intrusive_ptr<IDataPacket> packet = CreateDataPacket(*demuxed, {1, 25}, MediaType::Audio);
    EXPECT_EQ(packet->GetBlob()->GetData(), demuxed->data);
    EXPECT_EQ(packet->GetBlob()->GetSize(), 4u);
    EXPECT_EQ(av_buffer_get_ref_count(demuxed->buf), 3) << "the caller's, the packet object's and its blob's";
    EXPECT_EQ(packet->GetMediaType(), MediaType::Audio);
    EXPECT_TRUE(packet->IsKeyFrame());
    EXPECT_EQ(packet->GetStreamIndex(), 3);
    // Demuxed set the position to 77, so it counts as known.
    EXPECT_FALSE(packet->IsPositionUnknown());
    // The caller's pts stays at 5 ticks of 1/25 s; the conversion to microseconds happens in the
    // packet object.
    EXPECT_EQ(demuxed->pts, 5);
    EXPECT_EQ(demuxed->size, 4);
}

TEST(MediaBridgeFFPacket, WrapOfAnUncountedPacketCopiesItsPayload)
{
    std::uint8_t bytes[] = {1, 2, 3};
    AVPacketPtr borrowed(av_packet_alloc());
    // data and size are set while buf stays null: nobody counts references to these bytes, so the
    // packet object cannot keep them alive and has to copy them. With no buffer, releasing this
    // AVPacket leaves the array alone.
    borrowed->data = bytes;
    borrowed->size = 3;
    const boost::intrusive_ptr<IDataPacket> packet = CreateDataPacket(*borrowed, {1, 25}, MediaType::Video);
    EXPECT_NE(packet->GetBlob()->GetData(), bytes);
    EXPECT_EQ(Bytes(packet->GetBlob()->GetData(), packet->GetBlob()->GetData() + 3), Bytes(bytes, bytes + 3));
    EXPECT_EQ(borrowed->buf, nullptr);
}

// Packets that do not hold together are refused before FFmpeg reads the bytes they claim.
TEST(MediaBridgeFFPacket, PacketsThatDoNotHoldTogetherAreRefused)
{
    // Each change makes the fields contradict one another. The same table serves both directions:
    // first a caller's AVPacket is broken, then the one inside a packet object.
    const struct {
        const char* name;
        std::function<void(AVPacket&)> change;
        const char* message;
    } cases[] = {
        {"a negative size", [](AVPacket& packet) { packet.size = -1; }, "Packet size is negative"},
        {"a size without data or buffer",
            [](AVPacket& packet) {
                // Demuxed's size of 4 stays, so the packet claims bytes it has no pointer to.
                packet.buf = nullptr;
                packet.data = nullptr;
            },
            "Packet has a size but no data"},
        {"data beyond the buffer", [](AVPacket& packet) { packet.size = 1 << 20; },
            "Packet data lies outside its buffer"},
        {"side data counted but absent", [](AVPacket& packet) { packet.side_data_elems = 2; },
            "Packet counts side data but has no side data array"},
        {"a negative side data count", [](AVPacket& packet) { packet.side_data_elems = -1; },
            "Packet side data count is negative"},
    };
    for (const auto& [name, change, message] : cases) {
        AVPacketPtr demuxed = Demuxed({1, 2, 3, 4});
        // A copy of the structure without a new reference: both structures name the same buffer,
        // and one release has to do for them. It is kept to restore the packet at the end.
        AVPacket original = *demuxed;
        change(*demuxed);
        EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] {
            CreateDataPacket(*demuxed, {1, 25}, MediaType::Video);
        })),
            message)
            << name;

        // Wraps the intact copy, since `demuxed` is still broken here. Creating the object has to
        // succeed, so that the refusal below comes from CreateAVPacket.
        const boost::intrusive_ptr<IDataPacket> packet = CreateDataPacket(original, {1, 25}, MediaType::Video);
        // The object's own packet is saved in the same way, as a plain copy that takes no
        // reference.
        AVPacket held = *packet->GetPacket();
        change(*packet->GetPacket());
        EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { CreateAVPacket(*packet, {1, 25}); })), message) << name;
        // Put back what the test broke, so that both packets are released as they were made.
        *packet->GetPacket() = held;
        *demuxed = original;
    }
}

// A muxer takes over the reference it is handed and blanks the AVPacket; the packet object keeps
// its own.
TEST(MediaBridgeFFPacket, AVPacketIsANewReferenceForAMuxerToTakeOver)
{
    // The demuxed packets are temporaries and gone after these statements; the packet objects live
    // on through their own references.
    const boost::intrusive_ptr<IDataPacket> packet = CreateDataPacket(*Demuxed({1, 2, 3}), {1, 1000}, MediaType::Video);
    const boost::intrusive_ptr<IDataPacket> other = CreateDataPacket(*Demuxed({4, 5}), {1, 1000}, MediaType::Video);
    AVPacketPtr muxed = CreateAVPacket(*packet, {1, 90000});
    EXPECT_NE(muxed.get(), packet->GetPacket());
    EXPECT_EQ(muxed->data, packet->GetPacket()->data);
    // The two AVPackets have separate references to one underlying buffer.
    EXPECT_EQ(muxed->buf->buffer, packet->GetPacket()->buf->buffer) << "no payload copied";
    EXPECT_EQ(muxed->stream_index, 3);
    EXPECT_EQ(muxed->flags, AV_PKT_FLAG_KEY);

    AVPacketPtr takenOver(av_packet_alloc());
    // Does what a muxer does: the reference moves to the other packet and the source is left
    // blank. Releasing the new owner then gives up that one reference.
    av_packet_move_ref(takenOver.get(), muxed.get());
    takenOver.reset();
    EXPECT_EQ(muxed->size, 0);

    EXPECT_EQ(packet->GetSize(), 3);
    EXPECT_TRUE(packet->IsKeyFrame());
    // Cloning and joining both read the payload, so they would show if the muxer's release had
    // taken the object's bytes with it.
    EXPECT_EQ(packet->Clone()->GetSize(), 3);
    const boost::intrusive_ptr<IDataPacket> joined = packet->Concatenate(other);
    const boost::intrusive_ptr<IBlob> blob = joined->GetBlob();
    EXPECT_EQ(Bytes(blob->GetData(), blob->GetData() + blob->GetSize()), (Bytes{1, 2, 3, 4, 5}));
}

// ---- pad colours -------------------------------------------------------------------------------

namespace {

// A colour request and the bytes it must give. Red in limited-range BT.601 has luma 16 + 0.299 *
// 219 = 81.5, stored as 81; in full range it is 0.299 * 255 = 76.2, stored as 76; in limited-range
// BT.709 it is 16 + 0.2126 * 219 = 62.6, stored as 63.
struct ColourCase {
    AVPixelFormat format;
    AVColorSpace colorspace;
    AVColorRange range;
    std::uint8_t rgba[4];
    Bytes expected; // the pixel's bytes, plane after plane
};

// BT.601, BT.709 and BT.2020 values of black, white and red, in limited and full range; RGB formats in
// their memory order, bit fields packed as their descriptions place them.
const ColourCase ColourCases[] = {
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {0, 0, 0, 255}, {16, 128, 128}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 255, 255, 255}, {235, 128, 128}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, {0, 255, 0, 255}, {145, 54, 34}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, {0, 0, 255, 255}, {41, 240, 110}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {255, 0, 0, 255}, {63, 102, 240}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_UNSPECIFIED, {255, 255, 255, 255}, {235, 128, 128}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, {255, 0, 0, 255}, {76, 85, 255}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, {0, 0, 0, 255}, {0, 128, 128}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, {255, 0, 0, 255}, {54, 99, 255}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {74, 97, 240}},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_RGB, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240}},
    {AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {76, 85, 255}},
    {AV_PIX_FMT_YUVJ444P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, {255, 255, 255, 255}, {255, 128, 128}},
    {AV_PIX_FMT_YUV422P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240}},
    {AV_PIX_FMT_YUV444P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {255, 0, 0, 255}, {63, 102, 240}},
    {AV_PIX_FMT_YUV410P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {0, 0, 0, 255}, {16, 128, 128}},
    {AV_PIX_FMT_YUVA420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240, 255}},
    {AV_PIX_FMT_YUVA444P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {0, 0, 0, 0}, {16, 128, 128, 0}},
    {AV_PIX_FMT_NV12, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240}},
    {AV_PIX_FMT_NV21, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 240, 90}},
    {AV_PIX_FMT_NV12, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {0, 0, 0, 255}, {16, 128, 128}},
    {AV_PIX_FMT_GRAY8, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 255, 255, 255}, {255}},
    {AV_PIX_FMT_GRAY8, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {76}},
    {AV_PIX_FMT_GRAY8, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, {255, 0, 0, 255}, {81}},
    {AV_PIX_FMT_YA8, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 255, 255, 128}, {255, 128}},
    {AV_PIX_FMT_RGB24, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {255, 0, 0}},
    {AV_PIX_FMT_BGR24, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {255, 0, 0, 255}, {0, 0, 255}},
    {AV_PIX_FMT_RGBA, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {255, 0, 0, 255}},
    {AV_PIX_FMT_BGRA, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {0, 0, 0, 255}, {0, 0, 0, 255}},
    {AV_PIX_FMT_BGRA, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0, 0, 255, 255}},
    {AV_PIX_FMT_ARGB, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {255, 255, 0, 0}},
    {AV_PIX_FMT_ABGR, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 64}, {64, 0, 0, 255}},
    {AV_PIX_FMT_0RGB, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0, 255, 0, 0}},
    {AV_PIX_FMT_BGR0, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0, 0, 255, 0}},
    {AV_PIX_FMT_GBRP, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0, 0, 255}},
    {AV_PIX_FMT_GBRAP, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {0, 255, 0, 255}, {255, 0, 0, 255}},
    {AV_PIX_FMT_RGB565LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0x00, 0xF8}},
    {AV_PIX_FMT_RGB565LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {0, 255, 0, 255}, {0xE0, 0x07}},
    {AV_PIX_FMT_BGR565LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0x1F, 0x00}},
    {AV_PIX_FMT_BGR565BE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0x00, 0x1F}},
    {AV_PIX_FMT_BGR565BE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 255, 255, 255}, {0xFF, 0xFF}},
    {AV_PIX_FMT_RGB555LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0x00, 0x7C}},
    // The colours follow FFmpeg's description of rgb8: two bits of red at the top in FFmpeg 5.1
    // (0xC0), three in 7.1, which describes it as its header lays it out (0xE0).
    {AV_PIX_FMT_RGB8, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255},
        {static_cast<unsigned char>(av_pix_fmt_desc_get(AV_PIX_FMT_RGB8)->comp[0].depth == 3 ? 0xE0 : 0xC0)}},
    {AV_PIX_FMT_BGR8, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0x07}},
};

Bytes Head(const PixColor& colour, std::size_t size) { return Bytes(colour.bytes, colour.bytes + size); }

std::string Describe(const ColourCase& colour)
{
    // The colour space and range must be ones FFmpeg has names for. The test of unknown numbers
    // prints the numbers themselves for that reason.
    return std::string(av_get_pix_fmt_name(colour.format)) + " " + av_color_space_name(colour.colorspace) + " "
        + av_color_range_name(colour.range) + " rgba " + std::to_string(colour.rgba[0]) + ","
        + std::to_string(colour.rgba[1]) + "," + std::to_string(colour.rgba[2]) + "," + std::to_string(colour.rgba[3]);
}

} // namespace

// The colour's bytes, and what PicturePad then paints with them: the expected pixel on every plane.
TEST(MediaBridgeFFPadColour, GivesTheBytesEachFormatExpectsAndPicturePadPaintsThem)
{
    for (const ColourCase& colour : ColourCases) {
        const boost::intrusive_ptr<IDataVideo> frame = ColourFrame(colour.format, colour.colorspace, colour.range);
        const PixColor bytes = MakePadColor(*frame, colour.rgba[0], colour.rgba[1], colour.rgba[2], colour.rgba[3]);
        EXPECT_EQ(Head(bytes, colour.expected.size()), colour.expected) << Describe(colour);
        // The colour is checked over four bytes. With three expected bytes one is left over, and
        // the number of zeros among the rest must equal the number of the rest.
        EXPECT_EQ(Head(bytes, 4).size() - colour.expected.size(),
            static_cast<std::size_t>(std::count(bytes.bytes + colour.expected.size(), bytes.bytes + 4, 0)))
            << Describe(colour) << ": the bytes past the pixel are 0";

        // Pads one side by 8; the first pixel then has to belong to the painted area, so reading
        // it back shows what PicturePad made of the bytes.
        frame->PicturePad(8, 0, 0, 0, bytes.bytes);
        EXPECT_EQ(FirstPixel(*frame), colour.expected) << Describe(colour) << ", painted";
    }
}

// A caller may store any number in colorspace and color_range: one FFmpeg does not know counts
// as unspecified, for MakePadColor and for PicturePad, which scales luma by the frame's range.
TEST(MediaBridgeFFPadColour, UnknownMatrixAndRangeCountAsUnspecified)
{
    // An 8-bit format and two of 10 bits, one of them with alpha: for the deeper ones PicturePad
    // scales the 8-bit values, so a misread range could change the painted samples even where the
    // colour bytes agree.
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_GRAY10LE, AV_PIX_FMT_YUVA444P10LE}) {
        const boost::intrusive_ptr<IDataVideo> unspecified
            = ColourFrame(format, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
        const PixColor expected = MakePadColor(*unspecified, 200, 100, 50, 255);
        unspecified->PicturePad(8, 0, 0, 0, expected.bytes);
        // Each pair is a colorspace and a range: an unknown matrix, an unknown range, then both
        // negative. Colorspace 0 is AVCOL_SPC_RGB, which the table above shows giving a YUV frame
        // the same bytes as an unspecified matrix.
        for (const auto& [colorspace, range] : {std::pair{1000, 0}, std::pair{0, 99}, std::pair{-1, -1}}) {
            AVFramePtr decoded = Picture(format, 16, 8);
            // Stored before wrapping, so the numbers pass through CreateDataVideo as a decoder's
            // would.
            StoreNumber(decoded->colorspace, colorspace);
            StoreNumber(decoded->color_range, range);
            const boost::intrusive_ptr<IDataVideo> frame = CreateDataVideo(*decoded, {1, 25});
            const PixColor bytes = MakePadColor(*frame, 200, 100, 50, 255);
            EXPECT_EQ(Head(bytes, 4), Head(expected, 4))
                << av_get_pix_fmt_name(format) << " colorspace " << colorspace << " range " << range;
            frame->PicturePad(8, 0, 0, 0, bytes.bytes);
            EXPECT_EQ(FirstPixel(*frame), FirstPixel(*unspecified))
                << av_get_pix_fmt_name(format) << " colorspace " << colorspace << " range " << range << ", painted";
        }
    }
}

TEST(MediaBridgeFFPadColour, OpaqueIsTheDefaultAlpha)
{
    const boost::intrusive_ptr<IDataVideo> frame
        = ColourFrame(AV_PIX_FMT_RGBA, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
    // Called with three components; the fourth byte has to be 255.
    EXPECT_EQ(Head(MakePadColor(*frame, 1, 2, 3), 4), (Bytes{1, 2, 3, 255}));
}

TEST(MediaBridgeFFPadColour, PaletteFramesTakeTheNearestEntry)
{
    const boost::intrusive_ptr<IDataVideo> frame
        = ColourFrame(AV_PIX_FMT_PAL8, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
    // Entries are 32-bit words with alpha in the top byte, then red, green and blue.
    std::uint32_t palette[256];
    for (std::uint32_t index = 0; index < 256; ++index)
        palette[index] = 0xFF000000u | (index << 8); // shades of green
    palette[7] = 0xFFF00000u;                        // nearly red
    palette[9] = 0xFFFFFFFFu;
    palette[255] = 0xFF0000FFu; // blue, in the last entry
    // In a PAL8 frame data[0] holds the indices and data[1] the palette, so this replaces the
    // colours the search will see.
    std::memcpy(frame->GetFrame().data[1], palette, sizeof palette);
    // Entry 7 has red 240, 15 away from the 255 asked for, while the green shades and black have
    // no red at all.
    EXPECT_EQ(MakePadColor(*frame, 255, 0, 0).bytes[0], 7);
    EXPECT_EQ(MakePadColor(*frame, 250, 250, 250).bytes[0], 9);
    EXPECT_EQ(MakePadColor(*frame, 0, 0, 0).bytes[0], 0);
    EXPECT_EQ(MakePadColor(*frame, 0, 130, 0).bytes[0], 130);
    // An exact match in entry 255 shows that the search reaches the end of the palette.
    EXPECT_EQ(MakePadColor(*frame, 0, 0, 255).bytes[0], 255);

    // Entries equally near: the first of them.
    std::memset(frame->GetFrame().data[1], 0, sizeof palette);
    // All 256 entries are now equal and match the request exactly, so the result depends on
    // nothing but which of them is kept.
    EXPECT_EQ(MakePadColor(*frame, 0, 0, 0, 0).bytes[0], 0);
}

// Beyond packed pixels of 8-bit components, the colour is one 8-bit value per component in memory
// order, which PicturePad scales to deeper samples; packed 4:2:2 too (its luma value once).
TEST(MediaBridgeFFPadColour, OtherFormatsTakeOneEightBitValuePerComponentInMemoryOrder)
{
    // The order follows the memory and not the component numbers: UYVY stores U first, so red's
    // 81, 90, 240 becomes 90, 81, 240. Ten-bit formats still get 81 and not a 10-bit value, as the
    // scaling is left to PicturePad.
    const ColourCase cases[] = {
        {AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240}},
        {AV_PIX_FMT_YUV422P10BE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {255, 0, 0, 255}, {63, 102, 240}},
        {AV_PIX_FMT_YUV444P12LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, {0, 0, 0, 255}, {0, 128, 128}},
        {AV_PIX_FMT_YUVA444P16LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 64}, {81, 90, 240, 64}},
        {AV_PIX_FMT_P010LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240}},
// FFmpeg 4.3 has neither P216 nor X2RGB10; FFmpeg 5 (libavutil 57) has both.
#if LIBAVUTIL_VERSION_MAJOR >= 57
        {AV_PIX_FMT_P216LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {0, 0, 0, 255}, {16, 128, 128}},
#endif
        {AV_PIX_FMT_GRAY10LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 255, 255, 255}, {255}},
        {AV_PIX_FMT_GBRP10LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0, 0, 255}},
        {AV_PIX_FMT_RGB48LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {255, 0, 0}},
        {AV_PIX_FMT_BGR48BE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0, 0, 255}},
        {AV_PIX_FMT_RGBA64LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {0, 255, 0, 128}, {0, 255, 0, 128}},
        {AV_PIX_FMT_YUYV422, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240}},
        {AV_PIX_FMT_UYVY422, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {90, 81, 240}},
        {AV_PIX_FMT_YVYU422, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 240, 90}},
        {AV_PIX_FMT_Y210LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {81, 90, 240}},
    // Components deeper than 8 bits: 8-bit values in memory order, also for bit fields and floats.
#if LIBAVUTIL_VERSION_MAJOR >= 57
        {AV_PIX_FMT_X2RGB10LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0, 0, 255}},
#endif
        {AV_PIX_FMT_GRAYF32LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 255, 255, 255}, {255}},
        {AV_PIX_FMT_GBRPF32LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {255, 0, 0, 255}, {0, 0, 255}},
    };
    for (const ColourCase& colour : cases) {
        const boost::intrusive_ptr<IDataVideo> frame = ColourFrame(colour.format, colour.colorspace, colour.range);
        const PixColor bytes = MakePadColor(*frame, colour.rgba[0], colour.rgba[1], colour.rgba[2], colour.rgba[3]);
        // Compares the expected bytes alone; the bytes after them and the painted result are not
        // looked at for these formats.
        EXPECT_EQ(Head(bytes, colour.expected.size()), colour.expected) << Describe(colour);
    }
}

TEST(MediaBridgeFFPadColour, FormatsWithoutWholeByteSamplesAreRefused)
{
    const struct {
        PixFmt format;
        const char* reason;
    } cases[] = {
        {static_cast<PixFmt>(AV_PIX_FMT_MONOBLACK), "monob: its samples are bit-packed"},
        {static_cast<PixFmt>(AV_PIX_FMT_BAYER_RGGB8), "bayer_rggb8: its samples are bit-packed"},
    };
    for (const auto& [format, reason] : cases) {
        // These formats can be allocated as ordinary frames, so the refusal comes from
        // MakePadColor and not from making the frame.
        const boost::intrusive_ptr<IDataVideo> frame
            = DataVideoFF::Create(format, Conf::FrameInfo{16, 8, 1, 1}, static_cast<AVBufferRef*>(nullptr));
        EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { MakePadColor(*frame, 255, 0, 0); })),
            std::string("No pad colour for pixel format ") + reason);
    }
    // A hardware surface has its pixels on the device; its frame comes from a caller's AVFrame.
    AVFramePtr surface = Picture(AV_PIX_FMT_GRAY8, 16, 8);
    const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(*surface, Conf::FrameInfo{16, 8, 1, 1});
    // The format number is overwritten after the frame has been built from an ordinary grey
    // picture, so the test needs no device. MakePadColor has to refuse by the format alone.
    frame->GetFrame().format = AV_PIX_FMT_VAAPI;
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { MakePadColor(*frame, 0, 0, 0); })),
        std::string("A frame of hardware pixel format ") + av_get_pix_fmt_name(AV_PIX_FMT_VAAPI)
            + " has its pixels on the device, not in system memory: transfer it with TransferToSystemMemory first");
}
