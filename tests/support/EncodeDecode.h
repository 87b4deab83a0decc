#pragma once
// FFmpeg's encoders and decoders as the component suites drive them: an encoder opened by name,
// frames encoded and the stream decoded back by FFmpeg's decoder for the codec, and the decoded
// frames in a flat form that a child process sends back to the test (ChildProcess.h).

#include "Proc/Private/ChannelLayouts.h"
#include "support/FFmpegObjects.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Tolvek::Testing {

// Whether FFmpeg's decoders drop the encoder's priming that their codec parameters name
// (initial_padding, which avcodec_parameters_from_context takes from the encoder and a Matroska
// file keeps as CodecDelay) and begin with the stream's first sample, at its time. Measured on
// AAC, AC-3 and MP2: FFmpeg 9.0's decoders drop it (with AV_CODEC_FLAG2_SKIP_MANUAL they hand it
// over and mark it in AV_FRAME_DATA_SKIP_SAMPLES); 7.1's and older hand every sample over, the
// first frame at the first packet's time, and leave the priming to the caller, as
// initial_padding's documentation says. FFmpeg 8 is measured nowhere.
constexpr bool DecodersDropPriming = LIBAVCODEC_VERSION_MAJOR >= 63;

// std::runtime_error naming the call and FFmpeg's reason when `status` is an error.
inline void CheckStatus(int status, const std::string& call)
{
    if (status >= 0)
        return;
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, reason, sizeof reason);
    throw std::runtime_error(call + " failed: " + reason + " (" + std::to_string(status) + ")");
}

// One decoded frame as the suites compare it: its time, its shape, and its bytes without padding,
// one string per plane (a picture's planes together in one, as av_image_copy_to_buffer packs them).
struct DecodedFrame {
    std::int64_t pts = 0;
    std::int64_t format = 0;
    std::int64_t width = 0, height = 0;     // pictures
    std::int64_t samples = 0, channels = 0; // sounds
    std::vector<std::string> planes;
};

inline DecodedFrame Decoded(const AVFrame& frame)
{
    DecodedFrame decoded;
    decoded.pts = frame.pts;
    decoded.format = frame.format;
    if (frame.nb_samples > 0) {
        const auto format = static_cast<AVSampleFormat>(frame.format);
        decoded.samples = frame.nb_samples;
        decoded.channels = Proc::ChannelLayouts::Channels(frame);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        const std::size_t bytes = static_cast<std::size_t>(av_get_bytes_per_sample(format)) * frame.nb_samples
            * (planar ? 1 : decoded.channels);
        for (int plane = 0; plane < (planar ? decoded.channels : 1); ++plane)
            decoded.planes.emplace_back(reinterpret_cast<const char*>(frame.extended_data[plane]), bytes);
        return decoded;
    }
    decoded.width = frame.width;
    decoded.height = frame.height;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
    CheckStatus(size, "av_image_get_buffer_size");
    std::string picture(static_cast<std::size_t>(size), '\0');
    CheckStatus(av_image_copy_to_buffer(reinterpret_cast<std::uint8_t*>(picture.data()), size, frame.data,
                    frame.linesize, format, frame.width, frame.height, 1),
        "av_image_copy_to_buffer");
    decoded.planes.push_back(std::move(picture));
    return decoded;
}

namespace Details {

inline void Put(std::string& out, std::int64_t value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

inline std::int64_t Take(const std::string& in, std::size_t& at)
{
    std::int64_t value = 0;
    if (in.size() - at < sizeof value)
        throw std::runtime_error("decoded frames cut short");
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return value;
}

inline std::string TakeBytes(const std::string& in, std::size_t& at)
{
    const auto size = static_cast<std::size_t>(Take(in, at));
    if (in.size() - at < size)
        throw std::runtime_error("decoded frames cut short");
    at += size;
    return in.substr(at - size, size);
}

} // namespace Details

inline std::string Flatten(const std::vector<DecodedFrame>& frames)
{
    std::string out;
    for (const DecodedFrame& frame : frames) {
        for (const std::int64_t value :
            {frame.pts, frame.format, frame.width, frame.height, frame.samples, frame.channels})
            Details::Put(out, value);
        Details::Put(out, static_cast<std::int64_t>(frame.planes.size()));
        for (const std::string& plane : frame.planes) {
            Details::Put(out, static_cast<std::int64_t>(plane.size()));
            out += plane;
        }
    }
    return out;
}

inline std::vector<DecodedFrame> Unflatten(const std::string& in)
{
    std::vector<DecodedFrame> frames;
    std::size_t at = 0;
    while (at < in.size()) {
        DecodedFrame frame;
        for (std::int64_t* value :
            {&frame.pts, &frame.format, &frame.width, &frame.height, &frame.samples, &frame.channels})
            *value = Details::Take(in, at);
        for (std::int64_t plane = Details::Take(in, at); plane > 0; --plane)
            frame.planes.push_back(Details::TakeBytes(in, at));
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Private options of an encoder, as name and value.
using CodecOptions = std::vector<std::pair<std::string, std::string>>;

// The encoder called `name`, single-threaded, set up by `setUp` and opened with `options`;
// std::runtime_error when FFmpeg has no such encoder, refuses to open it or leaves an option
// unused.
inline OwnedCodecContext OpenEncoder(
    const std::string& name, const std::function<void(AVCodecContext&)>& setUp, const CodecOptions& options)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr)
        throw std::runtime_error("no encoder " + name);
    OwnedCodecContext encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        throw std::bad_alloc();
    encoder->thread_count = 1;
    setUp(*encoder);
    AVDictionary* dictionary = nullptr;
    for (const auto& [key, value] : options)
        av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    const int opened = avcodec_open2(encoder.get(), codec, &dictionary);
    const AVDictionaryEntry* unused = av_dict_get(dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unusedName = unused != nullptr ? unused->key : "";
    av_dict_free(&dictionary);
    CheckStatus(opened, "avcodec_open2(" + name + ")");
    if (!unusedName.empty())
        throw std::runtime_error(name + " took no option " + unusedName);
    return encoder;
}

namespace Details {

// Every packet `encoder` has ready, appended to `packets`.
inline void ReceivePackets(AVCodecContext& encoder, std::vector<OwnedPacket>& packets)
{
    for (;;) {
        OwnedPacket packet(av_packet_alloc());
        if (!packet)
            throw std::bad_alloc();
        const int status = avcodec_receive_packet(&encoder, packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        CheckStatus(status, "avcodec_receive_packet");
        packets.push_back(std::move(packet));
    }
}

// Every frame `decoder` has ready, appended to `frames`.
inline void ReceiveFrames(AVCodecContext& decoder, std::vector<DecodedFrame>& frames)
{
    const OwnedFrame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    for (;;) {
        const int status = avcodec_receive_frame(&decoder, frame.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        CheckStatus(status, "avcodec_receive_frame");
        frames.push_back(Decoded(*frame));
        av_frame_unref(frame.get());
    }
}

inline OwnedCodecContext OpenDecoder(const AVCodecContext& encoder)
{
    const AVCodec* codec = avcodec_find_decoder(encoder.codec_id);
    if (codec == nullptr)
        throw std::runtime_error(std::string("no decoder for ") + avcodec_get_name(encoder.codec_id));
    OwnedCodecContext decoder(avcodec_alloc_context3(codec));
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!decoder || parameters == nullptr) {
        avcodec_parameters_free(&parameters);
        throw std::bad_alloc();
    }
    const int taken = avcodec_parameters_from_context(parameters, &encoder);
    const int given = taken < 0 ? taken : avcodec_parameters_to_context(decoder.get(), parameters);
    avcodec_parameters_free(&parameters);
    CheckStatus(given, "avcodec_parameters");
    decoder->pkt_timebase = encoder.time_base;
    decoder->thread_count = 1;
    CheckStatus(avcodec_open2(decoder.get(), codec, nullptr), std::string("avcodec_open2(") + codec->name + ")");
    return decoder;
}

} // namespace Details

// Sends `frames` to the open `encoder`, drains it, and decodes the packets with FFmpeg's decoder
// for the codec: the decoded frames in their order. std::runtime_error naming the call that
// failed.
inline std::vector<DecodedFrame> EncodeAndDecode(AVCodecContext& encoder, const std::vector<OwnedFrame>& frames)
{
    std::vector<OwnedPacket> packets;
    for (const OwnedFrame& frame : frames) {
        CheckStatus(avcodec_send_frame(&encoder, frame.get()), "avcodec_send_frame");
        Details::ReceivePackets(encoder, packets);
    }
    CheckStatus(avcodec_send_frame(&encoder, nullptr), "avcodec_send_frame(flush)");
    Details::ReceivePackets(encoder, packets);

    const OwnedCodecContext decoder = Details::OpenDecoder(encoder);
    std::vector<DecodedFrame> decoded;
    for (const OwnedPacket& packet : packets) {
        CheckStatus(avcodec_send_packet(decoder.get(), packet.get()), "avcodec_send_packet");
        Details::ReceiveFrames(*decoder, decoded);
    }
    CheckStatus(avcodec_send_packet(decoder.get(), nullptr), "avcodec_send_packet(flush)");
    Details::ReceiveFrames(*decoder, decoded);
    return decoded;
}

} // namespace Tolvek::Testing
