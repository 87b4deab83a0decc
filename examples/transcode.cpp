// Transcodes a span of a media file through the library's objects: demuxes and decodes the first
// video and audio streams, wraps every frame and packet, crops the picture, letterboxes it, cuts
// the audio at the start and end times, re-encodes the video losslessly with FFV1 and the audio
// with FFmpeg's AAC encoder, and remuxes both into Matroska.
//
//   tolvek_transcode INPUT OUTPUT START END LEFT TOP WIDTH HEIGHT BAND
//
// keeps the pictures and samples from START to END seconds (at the times they have in the input),
// crops the picture to the WIDTH x HEIGHT rectangle at LEFT, TOP and paints black bands of BAND
// lines over its top and bottom. The video must decode to a format FFV1 codes (yuv420p, say); the
// audio may decode to any sample format, which is converted to the encoder's planar float.

#include "../tests/support/CodecLayouts.h"
#include "FormatOwners.h"
#include "Proc/MediaTypes/AudioReblockerFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Tolvek;

namespace {

struct Options {
    const char* input;
    const char* output;
    long long start, end; // microseconds, as the library keeps times
    unsigned left, top, width, height, band;
};

void Check(int status, const char* what)
{
    if (status >= 0)
        return;
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, reason, sizeof reason);
    throw std::runtime_error(std::string(what) + ": " + reason);
}

using CodecPtr = Proc::AVCodecContextPtr;

CodecPtr OpenDecoder(const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        throw std::runtime_error("no decoder for stream " + std::to_string(stream.index));
    CodecPtr decoder(avcodec_alloc_context3(codec));
    Check(avcodec_parameters_to_context(decoder.get(), stream.codecpar), "decoder parameters");
    decoder->pkt_timebase = stream.time_base;
    Check(avcodec_open2(decoder.get(), codec, nullptr), "open decoder");
    return decoder;
}

struct ResamplerFree {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

// One stream of the road: its decoder, its encoder and the output stream they feed; for the
// audio, the converter to the encoder's sample format and the queue that gives the encoder's
// frame size.
struct Road {
    int input = -1;
    AVRational inputTimeBase{};
    CodecPtr decoder;
    CodecPtr encoder;
    AVStream* output = nullptr;
    std::unique_ptr<SwrContext, ResamplerFree> resampler;
    Proc::AVFramePtr converted;
    boost::intrusive_ptr<Proc::AudioReblockerFF> blocks;
};

void OpenEncoder(Road& road, AVFormatContext& muxer)
{
    if (muxer.oformat->flags & AVFMT_GLOBALHEADER)
        road.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(road.encoder.get(), road.encoder->codec, nullptr), "open encoder");
    road.output = avformat_new_stream(&muxer, nullptr);
    if (!road.output)
        throw std::bad_alloc();
    Check(avcodec_parameters_from_context(road.output->codecpar, road.encoder.get()), "encoder parameters");
    road.output->time_base = road.encoder->time_base;
}

void OpenVideo(Road& road, AVFormatContext& muxer, const Options& options)
{
    CodecPtr encoder(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_FFV1)));
    encoder->width = static_cast<int>(options.width);
    encoder->height = static_cast<int>(options.height);
    encoder->pix_fmt = road.decoder->pix_fmt;
    encoder->sample_aspect_ratio = road.decoder->sample_aspect_ratio;
    encoder->time_base = road.inputTimeBase;
    road.encoder = std::move(encoder);
    OpenEncoder(road, muxer);
}

// The AAC encoder takes planar float in frames of its own size (1024 samples).
void OpenAudio(Road& road, AVFormatContext& muxer)
{
    CodecPtr encoder(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_AAC)));
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = road.decoder->sample_rate;
    // A container may give only the channel count, which the encoder takes as the usual layout.
    Tolvek::Testing::SetContextLayout(*encoder, Tolvek::Testing::ContextMask(*road.decoder));
    encoder->time_base = AVRational{1, road.decoder->sample_rate};
    encoder->bit_rate = 128000;
    road.encoder = std::move(encoder);
    OpenEncoder(road, muxer);
    road.blocks = Proc::AudioReblockerFF::Create(road.encoder->frame_size);
    if (road.decoder->sample_fmt == AV_SAMPLE_FMT_FLTP)
        return;
    // Only the sample format changes: the channels go through as they are, in the encoder's layout.
    // The converter takes its settings from two frames that describe its input and its output.
    road.resampler.reset(swr_alloc());
    road.converted.reset(av_frame_alloc());
    const Proc::AVFramePtr input(av_frame_alloc());
    if (!road.resampler || !road.converted || !input)
        throw std::bad_alloc();
    input->format = road.decoder->sample_fmt;
    input->sample_rate = road.decoder->sample_rate;
    Tolvek::Testing::SetFrameLayout(*input, *road.encoder);
    AVFrame& output = *road.converted;
    output.format = AV_SAMPLE_FMT_FLTP;
    output.sample_rate = road.encoder->sample_rate;
    Tolvek::Testing::SetFrameLayout(output, *road.encoder);
    Check(swr_config_frame(road.resampler.get(), &output, input.get()), "converter");
    Check(swr_init(road.resampler.get()), "open converter");
}

void WritePacket(const Road& road, AVFormatContext& muxer, const AVPacket& encoded, MediaType type);

void Drain(const Road& road, AVFormatContext& muxer, MediaType type)
{
    Proc::AVPacketPtr encoded(av_packet_alloc());
    while (avcodec_receive_packet(road.encoder.get(), encoded.get()) == 0) {
        WritePacket(road, muxer, *encoded, type);
        av_packet_unref(encoded.get());
    }
}

// The decoded samples in the encoder's sample format: the decoder's frame itself, or its
// conversion (same rate and channels, so the converter holds nothing back).
const AVFrame& Converted(const Road& road, const AVFrame& decoded)
{
    if (!road.resampler)
        return decoded;
    AVFrame& converted = *road.converted;
    av_frame_unref(&converted);
    converted.format = road.encoder->sample_fmt;
    converted.sample_rate = road.encoder->sample_rate;
    converted.nb_samples = decoded.nb_samples;
    Tolvek::Testing::SetFrameLayout(converted, *road.encoder);
    Check(av_frame_get_buffer(&converted, 0), "converted samples");
    Check(swr_convert(road.resampler.get(), converted.extended_data, converted.nb_samples,
              const_cast<const std::uint8_t**>(decoded.extended_data), decoded.nb_samples),
        "convert");
    converted.pts = decoded.pts;
    return converted;
}

// A block of samples to the encoder, whose packets are written before the next block is sent.
void Encode(const Road& road, AVFormatContext& muxer, const Proc::IDataAudio& block)
{
    Check(avcodec_send_frame(road.encoder.get(), Proc::CreateAVFrame(block, road.encoder->time_base).get()), "encode");
    Drain(road, muxer, MediaType::Audio);
}

// [transcode core]
// A decoded picture: wrapped (its pts in the stream's time base becomes microseconds), cropped in
// place, copied once into buffers of its own, letterboxed, and handed to the encoder as it is.
void SendPicture(const Road& road, const AVFrame& decoded, const Options& options)
{
    auto frame = Proc::CreateDataVideo(decoded, road.inputTimeBase);
    if (frame->GetTimeStamp() < options.start || frame->GetTimeStamp() >= options.end)
        return;
    frame->Subframe(options.left, options.top, options.width, options.height);
    auto own = frame->GetUnusedCopy(); // the decoder shares the buffers: this copies the crop
    const PixColor black = Proc::MakePadColor(*own, 0, 0, 0);
    own->PicturePad(options.band, options.band, 0, 0, black.bytes);
    Check(avcodec_send_frame(road.encoder.get(), Proc::CreateAVFrame(*own, road.encoder->time_base).get()), "encode");
}

// Decoded samples (converted to planar float first where the decoder gives another format): copied
// once into an audio frame, cut to the kept span at either end (no copy), and re-blocked into the
// encoder's frame size: a block inside one frame is a window on it, a block across two is one
// copy. Each block's time follows from the first one's and the count of samples before it.
void SendSound(const Road& road, AVFormatContext& muxer, const AVFrame& decoded, const Options& options)
{
    auto sound = Proc::CreateDataAudio(Converted(road, decoded), road.inputTimeBase);
    const long long early = options.start - sound->GetTimeStamp();
    if (early >= sound->GetDuration() || sound->GetTimeStamp() >= options.end)
        return;
    if (early > 0)
        sound->CutFromBegin(early);
    const long long overhang = sound->GetTimeStamp() + sound->GetDuration() - options.end;
    if (overhang > 0)
        sound->CutFromEnd(overhang);
    road.blocks->Push(sound);
    while (auto block = road.blocks->Pop())
        Encode(road, muxer, *block);
}

// An encoded packet: wrapped in the encoder's time base, written in the stream's; the muxer takes
// over the new AVPacket reference and leaves the packet object as it was.
void WritePacket(const Road& road, AVFormatContext& muxer, const AVPacket& encoded, MediaType type)
{
    auto packet = Proc::CreateDataPacket(encoded, road.encoder->time_base, type);
    Proc::AVPacketPtr muxed = Proc::CreateAVPacket(*packet, road.output->time_base);
    muxed->stream_index = road.output->index;
    Check(av_interleaved_write_frame(&muxer, muxed.get()), "write");
}
// [transcode core end]

// Sends `packet` (null: the end of the stream) through the road's decoder and encoder.
void Decode(const Road& road, AVFormatContext& muxer, const AVPacket* packet, const Options& options)
{
    const bool video = road.decoder->codec_type == AVMEDIA_TYPE_VIDEO;
    Check(avcodec_send_packet(road.decoder.get(), packet), "decode");
    Proc::AVFramePtr decoded(av_frame_alloc());
    while (avcodec_receive_frame(road.decoder.get(), decoded.get()) == 0) {
        if (video)
            SendPicture(road, *decoded, options);
        else
            SendSound(road, muxer, *decoded, options);
        av_frame_unref(decoded.get());
        Drain(road, muxer, video ? MediaType::Video : MediaType::Audio);
    }
}

// Sends the decoder's last frames, the audio's last (shorter) block, and the end of the stream.
void Flush(const Road& road, AVFormatContext& muxer, const Options& options)
{
    Decode(road, muxer, nullptr, options);
    if (road.blocks)
        while (auto block = road.blocks->Drain(false))
            Encode(road, muxer, *block);
    Check(avcodec_send_frame(road.encoder.get(), nullptr), "flush");
    Drain(road, muxer, road.decoder->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::Video : MediaType::Audio);
}

Road FindStream(AVFormatContext& demuxer, AVMediaType type)
{
    Road road;
    road.input = av_find_best_stream(&demuxer, type, -1, -1, nullptr, 0);
    Check(road.input, type == AVMEDIA_TYPE_VIDEO ? "no video stream" : "no audio stream");
    const AVStream& stream = *demuxer.streams[road.input];
    road.inputTimeBase = stream.time_base;
    road.decoder = OpenDecoder(stream);
    return road;
}

void Transcode(const Options& options)
{
    AVFormatContext* opened = nullptr;
    Check(avformat_open_input(&opened, options.input, nullptr, nullptr), "open input");
    const Examples::InputFormatPtr demuxer(opened);
    Check(avformat_find_stream_info(demuxer.get(), nullptr), "stream info");
    AVFormatContext* created = nullptr;
    Check(avformat_alloc_output_context2(&created, nullptr, "matroska", options.output), "output");
    const Examples::OutputFormatPtr muxer(created);

    Road roads[2] = {FindStream(*demuxer, AVMEDIA_TYPE_VIDEO), FindStream(*demuxer, AVMEDIA_TYPE_AUDIO)};
    OpenVideo(roads[0], *muxer, options);
    OpenAudio(roads[1], *muxer);
    Check(avio_open(&muxer->pb, options.output, AVIO_FLAG_WRITE), "open output");
    Check(avformat_write_header(muxer.get(), nullptr), "write header");

    Proc::AVPacketPtr demuxed(av_packet_alloc());
    while (av_read_frame(demuxer.get(), demuxed.get()) >= 0) {
        for (const Road& road : roads)
            if (demuxed->stream_index == road.input)
                Decode(road, *muxer, demuxed.get(), options);
        av_packet_unref(demuxed.get());
    }
    for (const Road& road : roads)
        Flush(road, *muxer, options);
    Check(av_write_trailer(muxer.get()), "write trailer");
}

unsigned Number(const char* text) { return static_cast<unsigned>(std::stoul(text)); }

long long Microseconds(const char* seconds) { return std::llround(std::stod(seconds) * 1e6); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 10) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT START END LEFT TOP WIDTH HEIGHT BAND\n", argv[0]);
        return 2;
    }
    try {
        const Options options{argv[1], argv[2], Microseconds(argv[3]), Microseconds(argv[4]), Number(argv[5]),
            Number(argv[6]), Number(argv[7]), Number(argv[8]), Number(argv[9])};
        Transcode(options);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tolvek_transcode: %s\n", failure.what());
        return 1;
    }
    return 0;
}
