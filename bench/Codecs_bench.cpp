// The road from packets to packets through the decoder and encoder objects, and through the
// transcoder over them, beside the same road written by hand with libavcodec: decode 720p MPEG-4
// Part 2, crop to 960x720, place the crop on a 1280x720 canvas between 160-column black bands (one
// copy of the picture, one fill of the bands), encode it again. The roads do the same work on the
// same packets with the same codecs, so their ratio is what the objects cost.

#include "Harness.h"

#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/DecoderFF.h"
#include "Proc/MediaTypes/EncoderFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/MediaTypes/TranscoderFF.h"
#include "support/CodedStreams.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <stdexcept>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

constexpr int Width = 1280, Height = 720, Left = 160, CropWidth = 960, Pictures = 8;

// The crop of a decoded picture placed on the canvas between black bands.
boost::intrusive_ptr<IDataVideo> OnCanvas(IDataMedia& frame)
{
    auto& picture = static_cast<IDataVideo&>(frame);
    picture.Subframe(Left, 0, CropWidth, Height);
    const unsigned char black[4] = {16, 128, 128, 0};
    return CreateOnCanvas(picture, Width, Height, Left, 0, black);
}

boost::intrusive_ptr<EncoderFF> OpenEncoder()
{
    auto encoder = EncoderFF::Create("mpeg4", 0, false);
    encoder->Open(PixFmt::YUV420P, {Width, Height, 1, 1}, {25, 1});
    return encoder;
}

std::size_t ThroughObjects(const Testing::CodedStream& stream)
{
    const auto decoder = DecoderFF::Create(*stream.parameters, stream.timeBase, 0);
    const auto encoder = OpenEncoder();
    std::size_t bytes = 0;
    auto road = [&](const std::vector<boost::intrusive_ptr<IDataMedia>>& frames) {
        for (const auto& frame : frames)
            for (const auto& packet : encoder->Encode(OnCanvas(*frame)))
                bytes += static_cast<std::size_t>(packet->GetSize());
    };
    for (const Testing::OwnedPacket& packet : stream.packets)
        road(decoder->Decode(*packet));
    road(decoder->Flush());
    for (const auto& packet : encoder->Flush())
        bytes += static_cast<std::size_t>(packet->GetSize());
    return bytes;
}

// The same road with the receive loops and flushes left to TranscoderFF.
std::size_t ThroughTranscoder(const Testing::CodedStream& stream)
{
    std::size_t bytes = 0;
    const auto transcoder = TranscoderFF::Create(
        DecoderFF::Create(*stream.parameters, stream.timeBase, 0), OpenEncoder(),
        [](const boost::intrusive_ptr<IDataMedia>& frame) -> boost::intrusive_ptr<IDataMedia> {
            return frame ? OnCanvas(*frame) : nullptr;
        },
        [&bytes](
            const boost::intrusive_ptr<IDataPacket>& packet) { bytes += static_cast<std::size_t>(packet->GetSize()); });
    for (const Testing::OwnedPacket& packet : stream.packets)
        transcoder->Transcode(*packet);
    transcoder->Flush();
    return bytes;
}

void Check(int status)
{
    if (status < 0)
        throw std::runtime_error("FFmpeg failed in the hand-made road");
}

AVCodecContextPtr HandEncoder()
{
    const AVCodec* codec = avcodec_find_encoder_by_name("mpeg4");
    AVCodecContextPtr encoder(avcodec_alloc_context3(codec));
    encoder->width = Width;
    encoder->height = Height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->sample_aspect_ratio = {1, 1};
    encoder->framerate = {25, 1};
    encoder->time_base = {1, 25};
    Check(avcodec_open2(encoder.get(), codec, nullptr));
    return encoder;
}

// The crop copied into the middle of the canvas and the bands at its sides filled, line by line.
void PlaceOnCanvas(AVFrame& canvas, const AVFrame& decoded)
{
    const unsigned char black[3] = {16, 128, 128};
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane ? 1 : 0, band = Left >> shift, crop = CropWidth >> shift;
        for (int y = 0; y < (Height >> shift); ++y) {
            std::uint8_t* line = canvas.data[plane] + static_cast<std::ptrdiff_t>(y) * canvas.linesize[plane];
            const std::uint8_t* from
                = decoded.data[plane] + static_cast<std::ptrdiff_t>(y) * decoded.linesize[plane] + band;
            std::memset(line, black[plane], static_cast<std::size_t>(band));
            std::memcpy(line + band, from, static_cast<std::size_t>(crop));
            std::memset(line + band + crop, black[plane], static_cast<std::size_t>(band));
        }
    }
}

std::size_t ByHand(const Testing::CodedStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.parameters->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    Check(avcodec_parameters_to_context(decoder.get(), stream.parameters.get()));
    decoder->pkt_timebase = stream.timeBase;
    Check(avcodec_open2(decoder.get(), codec, nullptr));
    const AVCodecContextPtr encoder = HandEncoder();
    const AVFramePtr decoded(av_frame_alloc());
    const AVPacketPtr encoded(av_packet_alloc());
    std::size_t bytes = 0;
    auto receivePackets = [&] {
        while (avcodec_receive_packet(encoder.get(), encoded.get()) == 0) {
            bytes += static_cast<std::size_t>(encoded->size);
            av_packet_unref(encoded.get());
        }
    };
    auto road = [&](const AVPacket* packet) {
        Check(avcodec_send_packet(decoder.get(), packet));
        while (avcodec_receive_frame(decoder.get(), decoded.get()) == 0) {
            const AVFramePtr own(av_frame_alloc());
            own->format = AV_PIX_FMT_YUV420P;
            own->width = Width;
            own->height = Height;
            Check(av_frame_get_buffer(own.get(), 0));
            PlaceOnCanvas(*own, *decoded);
            own->pts = decoded->best_effort_timestamp;
            av_frame_unref(decoded.get());
            Check(avcodec_send_frame(encoder.get(), own.get()));
            receivePackets();
        }
    };
    for (const Testing::OwnedPacket& packet : stream.packets)
        road(packet.get());
    road(nullptr);
    Check(avcodec_send_frame(encoder.get(), nullptr));
    receivePackets();
    return bytes;
}

// Timed on the wall clock and, as both roads run on the calling thread alone (FFmpeg's codecs
// open with one thread), in that thread's CPU time, which other programs loading the machine
// leave out.
void Road(benchmark::State& state, const char* name, std::size_t (*library)(const Testing::CodedStream&),
    Bench::Timing timing)
{
    const Testing::CodedStream stream = Testing::CodedPictures(Pictures, Width, Height, 0);
    Bench::Slots slots(state, {name, "libavcodec by hand"}, 1, timing);
    std::size_t bytes[2] = {};
    for (auto _ : state) {
        slots.TimeInTurn([&] { bytes[0] = library(stream); }, [&] { bytes[1] = ByHand(stream); });
        slots.EndIteration();
    }
    if (bytes[0] != bytes[1])
        state.SkipWithError("the two roads coded other pictures");
    slots.ReportRatios();
}

const bool registered = [] {
    Bench::Register("Codecs/Road/720p",
        [](benchmark::State& state) { Road(state, "DecoderFF+EncoderFF", ThroughObjects, Bench::Timing::Wall); },
        {{"x libavcodec by hand", 1.01}});
    Bench::Register("Codecs/Road/720p/thread-cpu",
        [](benchmark::State& state) { Road(state, "DecoderFF+EncoderFF", ThroughObjects, Bench::Timing::ThreadCpu); },
        {{"x libavcodec by hand", 1.01}});
    Bench::Register("Codecs/Road/720p/TranscoderFF/thread-cpu",
        [](benchmark::State& state) { Road(state, "TranscoderFF", ThroughTranscoder, Bench::Timing::ThreadCpu); },
        {{"x libavcodec by hand", 1.01}});
    return true;
}();

} // namespace
