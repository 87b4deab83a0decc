// Transcodes a span of a media file through the library's objects: demuxes the first video and
// audio streams, decodes them (DecoderFF), crops the picture, letterboxes it, cuts the audio at
// the start and end times, re-encodes the video losslessly with FFV1 and the audio with FFmpeg's
// AAC encoder (EncoderFF, which re-blocks the samples into AAC's frames), and remuxes both into
// Matroska. Each stream's road from decoder to encoder is a TranscoderFF.
//
//   tolvek_transcode INPUT OUTPUT START END LEFT TOP WIDTH HEIGHT BAND
//
// keeps the pictures and samples from START to END seconds (at the times they have in the input),
// crops the picture to the WIDTH x HEIGHT rectangle at LEFT, TOP and paints black bands of BAND
// lines over its top and bottom. The video must decode to a format FFV1 codes (yuv420p, say); the
// audio may decode to any sample format, which is converted to the encoder's planar float.

#include "FormatOwners.h"
#include "Proc/MediaTypes/AudioResamplerFF.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/DecoderFF.h"
#include "Proc/MediaTypes/EncoderFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/MediaTypes/TranscoderFF.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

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

// The demuxer's first stream of a type.
AVStream& InputStream(AVFormatContext& demuxer, AVMediaType type)
{
    const int index = av_find_best_stream(&demuxer, type, -1, -1, nullptr, 0);
    Check(index, "no such stream");
    return *demuxer.streams[index];
}

// A new stream of the muxer, whose parameters its road's encoder gives.
AVStream& OutputStream(AVFormatContext& muxer)
{
    AVStream* stream = avformat_new_stream(&muxer, nullptr);
    if (!stream)
        throw std::bad_alloc();
    return *stream;
}

bool GlobalHeader(const AVFormatContext& muxer) { return muxer.oformat->flags & AVFMT_GLOBALHEADER; }

// [transcode core]
// A decoded picture (sharing the decoder's buffers, its time in microseconds) of the span: the part
// between the bands cropped in place and copied once onto a canvas of the cropped size, painted
// black. The end of the stream (no frame) brings none: no picture is held back.
boost::intrusive_ptr<Proc::IDataMedia> Picture(
    const boost::intrusive_ptr<Proc::IDataMedia>& frame, const Options& options)
{
    auto* picture = static_cast<Proc::IDataVideo*>(frame.get());
    if (!picture || !Proc::CutToSpan(*picture, options.start, options.end))
        return nullptr;
    picture->Subframe(options.left, options.top + options.band, options.width, options.height - 2 * options.band);
    const PixColor black = Proc::MakePadColor(*picture, 0, 0, 0);
    return Proc::CreateOnCanvas(*picture, options.width, options.height, 0, options.band, black.bytes);
}

// Samples in planar float, cut to the span (no copy); at the end of the stream, what the resampler
// held back. The encoder re-blocks them into AAC's frames, each timed from the first and the
// samples before it.
boost::intrusive_ptr<Proc::IDataMedia> Sound(
    Proc::AudioResamplerFF& resampler, const boost::intrusive_ptr<Proc::IDataMedia>& frame, const Options& options)
{
    auto sound = frame ? resampler.Convert(boost::static_pointer_cast<Proc::IDataAudio>(frame)) : resampler.Flush();
    if (!sound || !Proc::CutToSpan(*sound, options.start, options.end))
        return nullptr;
    return sound;
}

// The road of one stream: its packets decoded, each frame through `work` into the opened encoder,
// whose packets (carrying the output stream's index) the muxer takes over as new AVPackets. The
// output stream takes the encoder's parameters.
boost::intrusive_ptr<Proc::TranscoderFF> Road(boost::intrusive_ptr<Proc::DecoderFF> decoder,
    boost::intrusive_ptr<Proc::EncoderFF> encoder, AVFormatContext& muxer, AVStream& output,
    Proc::TranscoderFF::Work work)
{
    encoder->CopyParameters(*output.codecpar);
    output.time_base = encoder->GetTimeBase();
    auto write = [&muxer, &output](const boost::intrusive_ptr<Proc::IDataPacket>& packet) {
        Check(av_interleaved_write_frame(&muxer, Proc::CreateAVPacket(*packet, output.time_base).get()), "write");
    };
    return Proc::TranscoderFF::Create(std::move(decoder), std::move(encoder), std::move(work), write);
}
// [transcode core end]

// The pictures' road: the decoder's pictures cut, cropped and letterboxed into FFV1 at the input's
// frame rate, in the decoder's pixel format and pixel aspect.
boost::intrusive_ptr<Proc::TranscoderFF> VideoRoad(
    AVFormatContext& demuxer, AVFormatContext& muxer, const Options& options)
{
    AVStream& input = InputStream(demuxer, AVMEDIA_TYPE_VIDEO);
    AVStream& output = OutputStream(muxer);
    auto decoder = Proc::DecoderFF::Create(*input.codecpar, input.time_base, input.index);
    auto encoder = Proc::EncoderFF::Create("ffv1", output.index, GlobalHeader(muxer));
    const Conf::FrameInfo decoded = decoder->GetFrameInfo();
    encoder->Open(decoder->GetPixelFormat(), {options.width, options.height, decoded.aspectNum, decoded.aspectDen},
        av_guess_frame_rate(&demuxer, &input, nullptr));
    return Road(decoder, encoder, muxer, output, [&options](const auto& frame) { return Picture(frame, options); });
}

// The sound's road: AAC takes planar float, to which the resampler converts the decoder's samples
// (those in planar float pass as they are), at the decoder's rate and layout.
boost::intrusive_ptr<Proc::TranscoderFF> AudioRoad(
    AVFormatContext& demuxer, AVFormatContext& muxer, const Options& options)
{
    AVStream& input = InputStream(demuxer, AVMEDIA_TYPE_AUDIO);
    AVStream& output = OutputStream(muxer);
    auto decoder = Proc::DecoderFF::Create(*input.codecpar, input.time_base, input.index);
    auto encoder = Proc::EncoderFF::Create("aac", output.index, GlobalHeader(muxer));
    const Conf::SampleInfo decoded = decoder->GetSampleInfo();
    const auto fltp
        = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, decoded.sampleRate, decoded.channelLayout.layout);
    encoder->Open(fltp);
    auto resampler = Proc::AudioResamplerFF::Create(fltp);
    return Road(decoder, encoder, muxer, output,
        [resampler, &options](const auto& frame) { return Sound(*resampler, frame, options); });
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

    const boost::intrusive_ptr<Proc::TranscoderFF> roads[2]
        = {VideoRoad(*demuxer, *muxer, options), AudioRoad(*demuxer, *muxer, options)};
    Check(avio_open(&muxer->pb, options.output, AVIO_FLAG_WRITE), "open output");
    Check(avformat_write_header(muxer.get(), nullptr), "write header");

    Proc::AVPacketPtr demuxed(av_packet_alloc());
    while (av_read_frame(demuxer.get(), demuxed.get()) >= 0) {
        for (const auto& road : roads)
            road->Transcode(*demuxed);
        av_packet_unref(demuxed.get());
    }
    for (const auto& road : roads)
        road->Flush();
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
