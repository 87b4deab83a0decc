/*
 * Fills an Input either from formulas or by decoding a media file with FFmpeg. Decode makes two
 * passes over one demuxer context, video first and then audio, and each pass opens its own
 * decoder. Both share OpenDecoder and DecodeUntil and differ in the callback that inspects each
 * decoded frame and says when to stop. The video pass moves the read position, so the audio pass
 * seeks back before reading. A missing picture ends in an exception, while unusable sound is
 * replaced by the generated tone.
 */
#include "DemoInput.h"

#include "../tests/support/CodecLayouts.h"
#include "FormatOwners.h"

#include "FFBridge/FFBridge.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Demo {

using namespace Tolvek;

namespace {

constexpr long long Microseconds = 1000000;

std::runtime_error Failure(const std::string& what) { return std::runtime_error(what); }

// Format and size must be set before av_frame_get_buffer, which derives the plane sizes from them.
// FFmpeg picks the row alignment, so linesize can exceed the width and rows must be stepped by
// linesize.
FramePtr NewPicture(AVPixelFormat format, int width, int height)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw Failure("out of memory");
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->sample_aspect_ratio = {1, 1};
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw Failure("out of memory");
    return frame;
}

// 75% colour bars over the top two thirds, a luma ramp below.
FramePtr ColourBars(int width, int height)
{
    struct Yuv {
        std::uint8_t y, u, v;
    };
    // Limited-range values, luma running from 16 for black, in the order white, yellow, cyan,
    // green, magenta, red, blue, black.
    static const Yuv bars[] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58}, {84, 184, 198},
        {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
    FramePtr frame = NewPicture(AV_PIX_FMT_YUV420P, width, height);
    const int barsHeight = height * 2 / 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The index stays within 0 to 7: at width 640, x = 79 gives 632 / 640 = 0, x = 80
            // gives 1 and x = 639 gives 7.
            const Yuv& bar = bars[x * 8 / width];
            const bool ramp = y >= barsHeight;
            // The ramp stays in limited range: at width 640 it climbs from 16 at the left edge to
            // 16 + 218 = 234 at x = 639.
            frame->data[0][y * frame->linesize[0] + x] = ramp ? static_cast<std::uint8_t>(16 + 219 * x / width) : bar.y;
            // Chroma has half the resolution both ways, so one sample is written per 2x2 block, at
            // its even corner. The value 128 is neutral and leaves the ramp grey.
            if (x % 2 == 0 && y % 2 == 0) {
                frame->data[1][y / 2 * frame->linesize[1] + x / 2] = ramp ? 128 : bar.u;
                frame->data[2][y / 2 * frame->linesize[2] + x / 2] = ramp ? 128 : bar.v;
            }
        }
    return frame;
}

// S16 is interleaved, so one plane holds both channels: 48000 samples * 2 channels * 2 bytes =
// 192000 bytes. The left channel carries 440 Hz and the right 660 Hz, at about a quarter of full
// scale.
Sound Tone()
{
    Sound sound;
    sound.format = Conf::SampleFormats::S16;
    sound.sampleRate = 48000;
    sound.layout = Conf::ChannelLayout::Stereo;
    sound.samples = sound.sampleRate;
    sound.planes.assign(
        1, std::vector<std::uint8_t>(static_cast<std::size_t>(sound.samples) * 2 * sizeof(std::int16_t)));
    auto* samples = reinterpret_cast<std::int16_t*>(sound.planes[0].data());
    for (std::size_t i = 0; i < static_cast<std::size_t>(sound.samples); ++i) {
        const double t = static_cast<double>(i) / sound.sampleRate;
        samples[2 * i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
        samples[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 660 * t));
    }
    return sound;
}

using FormatPtr = Examples::InputFormatPtr;
using CodecPtr = Proc::AVCodecContextPtr;
using PacketPtr = Proc::AVPacketPtr;

// Every failure comes back as null, so the caller decides what it means: DecodePicture throws,
// DecodeSound reports that there is no sound. The index in `stream` is usable only when a decoder
// is returned.
CodecPtr OpenDecoder(AVFormatContext* file, AVMediaType type, int& stream)
{
    stream = av_find_best_stream(file, type, -1, -1, nullptr, 0);
    if (stream < 0)
        return nullptr;
    const AVCodec* decoder = avcodec_find_decoder(file->streams[stream]->codecpar->codec_id);
    if (!decoder)
        return nullptr;
    CodecPtr context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), file->streams[stream]->codecpar) < 0
        || avcodec_open2(context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context;
}

// Decodes `stream` packets until `accept` returns true for a decoded frame.
template <class Accept> void DecodeUntil(AVFormatContext* file, AVCodecContext* decoder, int stream, Accept accept)
{
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        throw Failure("out of memory");
    // A failed read, at the end of the file or otherwise, switches to draining: the null packet is
    // sent once, and later rounds only collect the frames the decoder still holds.
    bool draining = false;
    while (true) {
        if (!draining) {
            const int read = av_read_frame(file, packet.get());
            if (read < 0) {
                draining = true;
                avcodec_send_packet(decoder, nullptr);
            } else if (packet->stream_index != stream) {
                av_packet_unref(packet.get());
                continue;
            } else {
                avcodec_send_packet(decoder, packet.get());
                av_packet_unref(packet.get());
            }
        }
        int received = 0;
        // One packet can yield no frame or several, so the decoder is emptied before the next
        // packet is sent. A frame is valid only during the call to `accept`, which must copy or
        // reference what it wants to keep.
        while ((received = avcodec_receive_frame(decoder, frame.get())) == 0) {
            if (accept(frame.get()))
                return;
            av_frame_unref(frame.get());
        }
        if (received == AVERROR_EOF)
            return;
    }
}

// The size is unchanged and only the pixel format is converted. The source's aspect ratio then
// replaces the 1:1 that NewPicture sets.
FramePtr ToYuv420p(const AVFrame* source)
{
    FramePtr frame = NewPicture(AV_PIX_FMT_YUV420P, source->width, source->height);
    SwsContext* scaler = sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format),
        source->width, source->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        throw Failure("cannot convert the picture's pixel format");
    sws_scale(scaler, source->data, source->linesize, 0, source->height, frame->data, frame->linesize);
    sws_freeContext(scaler);
    frame->sample_aspect_ratio = source->sample_aspect_ratio;
    return frame;
}

long long ToMicroseconds(long long value, AVRational timeBase)
{
    // The missing-timestamp marker is tested first, since rescaling would treat it as an ordinary
    // number. A value of 50 in a 1/25 time base becomes 2000000.
    return value == AV_NOPTS_VALUE ? 0 : av_rescale_q(value, timeBase, {1, static_cast<int>(Microseconds)});
}

void DecodePicture(AVFormatContext* file, Input& input)
{
    int stream = -1;
    CodecPtr decoder = OpenDecoder(file, AVMEDIA_TYPE_VIDEO, stream);
    if (!decoder)
        throw Failure("the file has no video stream this build can decode");
    DecodeUntil(file, decoder.get(), stream, [&](AVFrame* frame) {
        const AVRational timeBase = file->streams[stream]->time_base;
        input.pictureTime = ToMicroseconds(frame->best_effort_timestamp, timeBase);
        // The bridge reads the duration where the FFmpeg built against keeps it (0: unknown).
        const long long duration = Proc::CreateDataVideo(*frame, timeBase)->GetDuration();
        input.pictureDuration = duration == Proc::UnsetTime ? 0 : duration;
        if (frame->format == AV_PIX_FMT_YUV420P) {
            // The clone takes its own reference to the decoder's buffers, so the pixels outlive
            // DecodeUntil's frame without being copied.
            input.picture.reset(av_frame_clone(frame));
        } else {
            input.description += std::string(", picture converted from ")
                + av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format)) + " to yuv420p";
            input.picture = ToYuv420p(frame);
        }
        // The first decoded frame is enough. If none arrives, this callback never runs and the
        // picture stays null, which is checked below.
        return true;
    });
    if (!input.picture)
        throw Failure("the file's video stream has no decodable frame");
}

// Up to one second of samples of the first audio stream, appended plane by plane.
bool DecodeSound(AVFormatContext* file, Sound& sound)
{
    int stream = -1;
    CodecPtr decoder = OpenDecoder(file, AVMEDIA_TYPE_AUDIO, stream);
    // Stream -1 makes the target a time in FFmpeg's global units, and the backward flag accepts a
    // position at or before it. The audio decoder is newly opened, so it holds nothing to flush.
    if (!decoder || av_seek_frame(file, -1, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    sound.layout = Proc::ChannelLayoutTolvekFromFFMPEG(Testing::ContextMask(*decoder));
    sound.format = Proc::SampleFormatTolvekFromFFMPEG(decoder->sample_fmt);
    sound.sampleRate = decoder->sample_rate;
    if (sound.layout == Conf::ChannelLayout::None || sound.format == Conf::SampleFormats::None)
        return false;
    const bool planar = av_sample_fmt_is_planar(decoder->sample_fmt);
    const int bytesPerSample = av_get_bytes_per_sample(decoder->sample_fmt);
    const int channels = Testing::ContextChannels(*decoder);
    sound.planes.assign(planar ? channels : 1, {});
    DecodeUntil(file, decoder.get(), stream, [&](AVFrame* frame) {
        // The last frame is trimmed to end at exactly one second: at 48000 Hz with 1024-sample
        // frames, 46 frames give 47104 samples and the 47th adds 896.
        const int take = std::min(frame->nb_samples, sound.sampleRate - sound.samples);
        // Bytes per plane: 1024 stereo samples take 1024 * 4 = 4096 in each plane of planar float,
        // and 1024 * 2 * 2 = 4096 in the single plane of packed S16.
        const int bytes = take * bytesPerSample * (planar ? 1 : channels);
        for (std::size_t plane = 0; plane < sound.planes.size(); ++plane)
            sound.planes[plane].insert(
                sound.planes[plane].end(), frame->extended_data[plane], frame->extended_data[plane] + bytes);
        sound.samples += take;
        return sound.samples >= sound.sampleRate;
    });
    // A track shorter than a second still counts as usable if it gave at least one sample.
    return sound.samples > 0;
}

} // namespace

Input Generate()
{
    Input input;
    input.description = "generated colour bars (640x360) and a 440/660 Hz stereo tone (1 s)";
    input.picture = ColourBars(640, 360);
    // One picture at 25 per second; its time stays at the default 0.
    input.pictureDuration = 40000;
    input.sound = Tone();
    return input;
}

Input Decode(const std::string& path)
{
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        throw Failure("cannot open " + path);
    // Ownership passes to the smart pointer only after a successful open, so any later throw
    // closes the file.
    FormatPtr file(opened);
    if (avformat_find_stream_info(file.get(), nullptr) < 0)
        throw Failure("cannot read the streams of " + path);
    Input input;
    input.description = path;
    DecodePicture(file.get(), input);
    if (!DecodeSound(file.get(), input.sound)) {
        input.description += ", no usable audio stream: generated tone instead";
        // Replaces the whole Sound, including a format or layout DecodeSound may have set before
        // giving up.
        input.sound = Tone();
    }
    return input;
}

} // namespace Demo
