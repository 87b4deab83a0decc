#pragma once
// Small coded streams for the decoder's and encoder's suites, made with FFmpeg's own encoders:
// pictures that differ in every pixel and frame, and a tone, each with the packets, the codec
// parameters and the time base a demuxer would give for them.

#include "Proc/Private/ChannelLayouts.h"
#include "support/EncodeDecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tolvek::Testing {

struct ParametersFree {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
using OwnedParameters = std::unique_ptr<AVCodecParameters, ParametersFree>;

struct CodedStream {
    OwnedParameters parameters;
    AVRational timeBase{};
    std::vector<OwnedPacket> packets; // stream_index set, times in timeBase
};

// A picture of `index` at `width` x `height` in a planar 8-bit YUV `format` whose every sample tells
// its place and frame.
inline OwnedFrame Picture(int index, int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P)
{
    OwnedFrame picture = AllocatedFrame(format, width, height);
    const AVPixFmtDescriptor& described = *av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < 3; ++plane) {
        const int shiftX = plane ? described.log2_chroma_w : 0, shiftY = plane ? described.log2_chroma_h : 0;
        for (int y = 0; y < (height >> shiftY); ++y)
            for (int x = 0; x < (width >> shiftX); ++x)
                picture->data[plane][static_cast<std::ptrdiff_t>(y) * picture->linesize[plane] + x]
                    = static_cast<std::uint8_t>(x * (plane + 1) + y * 3 + index * 5);
    }
    picture->pts = index;
    return picture;
}

// `samples` samples of a 1 kHz stereo tone at 48 kHz from sample `first`, packed s16.
inline OwnedFrame Tone(std::int64_t first, int samples)
{
    OwnedFrame sound(av_frame_alloc());
    sound->format = AV_SAMPLE_FMT_S16;
    sound->sample_rate = 48000;
    sound->nb_samples = samples;
    Proc::ChannelLayouts::SetChannels(*sound, 2, AV_CH_LAYOUT_STEREO);
    CheckStatus(av_frame_get_buffer(sound.get(), 0), "av_frame_get_buffer");
    auto* values = reinterpret_cast<std::int16_t*>(sound->data[0]);
    for (std::size_t i = 0; i < static_cast<std::size_t>(samples); ++i)
        values[2 * i] = values[2 * i + 1] = static_cast<std::int16_t>(
            8000 * std::sin(2 * M_PI * 1000 * static_cast<double>(first + static_cast<std::int64_t>(i)) / 48000));
    sound->pts = first;
    return sound;
}

inline CodedStream Code(AVCodecContext& encoder, const std::vector<OwnedFrame>& frames, int streamIndex)
{
    CodedStream stream;
    stream.timeBase = encoder.time_base;
    stream.parameters.reset(avcodec_parameters_alloc());
    CheckStatus(avcodec_parameters_from_context(stream.parameters.get(), &encoder), "avcodec_parameters_from_context");
    for (const OwnedFrame& frame : frames) {
        CheckStatus(avcodec_send_frame(&encoder, frame.get()), "avcodec_send_frame");
        Details::ReceivePackets(encoder, stream.packets);
    }
    CheckStatus(avcodec_send_frame(&encoder, nullptr), "avcodec_send_frame(flush)");
    Details::ReceivePackets(encoder, stream.packets);
    for (const OwnedPacket& packet : stream.packets)
        packet->stream_index = streamIndex;
    return stream;
}

// `count` pictures from `first` coded with MPEG-4 Part 2 at 25 frames a second, with up to
// `bFrames` B-frames in a row; each packet lasts one frame, as a demuxer gives it.
inline CodedStream CodedPictures(int count, int width, int height, int streamIndex, int first = 0, int bFrames = 2)
{
    const OwnedCodecContext encoder = OpenEncoder("mpeg4",
        [&](AVCodecContext& codec) {
            codec.width = width;
            codec.height = height;
            codec.pix_fmt = AV_PIX_FMT_YUV420P;
            codec.time_base = {1, 25};
            codec.max_b_frames = bFrames;
            codec.bit_rate = 2000000;
        },
        {});
    std::vector<OwnedFrame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (int index = first; index < first + count; ++index)
        frames.push_back(Picture(index, width, height));
    CodedStream stream = Code(*encoder, frames, streamIndex);
    for (const OwnedPacket& packet : stream.packets)
        packet->duration = 1;
    return stream;
}

// `count` frames of `samples` samples of the tone, coded as PCM (s16 little-endian, stereo, 48 kHz).
inline CodedStream CodedTone(int count, int samples, int streamIndex)
{
    const OwnedCodecContext encoder = OpenEncoder("pcm_s16le",
        [](AVCodecContext& codec) {
            codec.sample_fmt = AV_SAMPLE_FMT_S16;
            codec.sample_rate = 48000;
            codec.time_base = {1, 48000};
            Proc::ChannelLayouts::SetChannels(codec, AV_CH_LAYOUT_STEREO);
        },
        {});
    std::vector<OwnedFrame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index)
        frames.push_back(Tone(static_cast<std::int64_t>(index) * samples, samples));
    return Code(*encoder, frames, streamIndex);
}

// `count` pictures from `first` in `format` coded with libx264 at 25 frames a second, its headers
// in the stream (no global header), so that a stream may change format where another begins.
inline CodedStream CodedH264(int count, AVPixelFormat format, int streamIndex, int first = 0)
{
    const OwnedCodecContext encoder = OpenEncoder("libx264",
        [&](AVCodecContext& codec) {
            codec.width = 64;
            codec.height = 48;
            codec.pix_fmt = format;
            codec.time_base = {1, 25};
        },
        {{"preset", "ultrafast"}});
    std::vector<OwnedFrame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (int index = first; index < first + count; ++index)
        frames.push_back(Picture(index, 64, 48, format));
    CodedStream stream = Code(*encoder, frames, streamIndex);
    for (const OwnedPacket& packet : stream.packets)
        packet->duration = 1;
    return stream;
}

// What FFmpeg's own decoder makes of `stream`: the oracle of the decoder's suite.
inline std::vector<DecodedFrame> DecodedByFFmpeg(const CodedStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.parameters->codec_id);
    OwnedCodecContext decoder(avcodec_alloc_context3(codec));
    CheckStatus(avcodec_parameters_to_context(decoder.get(), stream.parameters.get()), "avcodec_parameters_to_context");
    decoder->pkt_timebase = stream.timeBase;
    CheckStatus(avcodec_open2(decoder.get(), codec, nullptr), "avcodec_open2");
    std::vector<DecodedFrame> frames;
    for (const OwnedPacket& packet : stream.packets) {
        CheckStatus(avcodec_send_packet(decoder.get(), packet.get()), "avcodec_send_packet");
        Details::ReceiveFrames(*decoder, frames);
    }
    CheckStatus(avcodec_send_packet(decoder.get(), nullptr), "avcodec_send_packet(flush)");
    Details::ReceiveFrames(*decoder, frames);
    return frames;
}

} // namespace Tolvek::Testing
