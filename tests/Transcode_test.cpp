// Runs the transcoding example on a clip made here from generated pictures and a tone, then
// decodes what it wrote: the picture count and times, the letterbox bands and the cropped
// picture between them, the audio's sample count and frame times.

#include "../examples/FormatOwners.h"
#include "Proc/Private/ChannelLayouts.h"
#include "support/EncodeDecode.h"
#include "support/FFmpegObjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int Width = 320, Height = 240, FrameRate = 25, Frames = 50;
constexpr int SampleRate = 48000, SamplesPerFrame = 1000;
// The span kept: pictures 9 (0.36 s) to 29 (1.16 s), and the samples from 16800 to 57600, which
// cut the 17th and the 58th frame of 1000 samples.
constexpr double StartSeconds = 0.35, EndSeconds = 1.2;
constexpr int FirstPicture = 9, Pictures = 21;
constexpr long long KeptSamples = 40800;
// FFmpeg's AAC encoder: frames of 1024 samples, after 1024 samples of priming, which Matroska
// keeps as the track's CodecDelay and the decoder gives back unless it drops them
// (Testing::DecodersDropPriming).
constexpr int AacFrame = 1024, AacPriming = 1024;
// The crop lies inside the picture: 16 + 288 = 304 of 320 columns and 12 + 216 = 228 of 240 lines.
// All five values are even, so they halve exactly for the chroma planes.
constexpr unsigned Left = 16, Top = 12, CropWidth = 288, CropHeight = 216, Band = 24;

// FFmpeg reports failure as a negative status. Throwing lets the owners in the calling function
// release what they hold.
void Check(int status, const char* what)
{
    if (status < 0)
        throw std::runtime_error(what);
}

using FramePtr = Tolvek::Testing::OwnedFrame;
using PacketPtr = Tolvek::Testing::OwnedPacket;
using CodecPtr = Tolvek::Testing::OwnedCodecContext;

// ---- the clip ----------------------------------------------------------------------------------

// A picture that differs in every pixel and every frame, so a shifted crop cannot pass.
void Paint(AVFrame& picture, int index)
{
    for (int plane = 0; plane < 3; ++plane) {
        // Planes 1 and 2 of YUV420P are chroma with half the width and height, here 160 by 120.
        const int shift = plane ? 1 : 0;
        // The three weights keep planes, lines and pictures apart, and the cast wraps at 256.
        // Plane 1 at x 10, y 2 in picture 3 gets 20 + 6 + 15 = 41.
        for (int y = 0; y < (Height >> shift); ++y)
            for (int x = 0; x < (Width >> shift); ++x)
                picture.data[plane][y * picture.linesize[plane] + x]
                    = static_cast<std::uint8_t>(x * (plane + 1) + y * 3 + index * 5);
    }
}

void Tone(AVFrame& sound, int index)
{
    auto* samples = reinterpret_cast<std::int16_t*>(sound.data[0]);
    for (int i = 0; i < sound.nb_samples; ++i) {
        // Time runs from the start of the clip, not of the frame. A period is 48 samples and 1000
        // is no multiple of 48, so restarting at each frame would break the wave.
        const double t = static_cast<double>(index * SamplesPerFrame + i) / SampleRate;
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * t));
    }
}

struct Writer {
    AVFormatContext* muxer = nullptr;
    CodecPtr encoder;
    AVStream* stream = nullptr;
};

// Builds an opened encoder. The settings and flags have to be in place before avcodec_open2, which
// reads them.
CodecPtr Encoder(AVCodecID id, const std::function<void(AVCodecContext&)>& setUp, AVFormatContext& muxer)
{
    CodecPtr encoder(avcodec_alloc_context3(avcodec_find_encoder(id)));
    setUp(*encoder);
    encoder->thread_count = 1;
    // Such a container stores the codec's headers once, so the encoder must put them in its
    // extradata and not in the packets.
    if (muxer.oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(encoder.get(), encoder->codec, nullptr), "open encoder");
    return encoder;
}

// Sends one frame and writes the packets that are ready. The loop ends when the encoder wants more
// input or, after a null frame, has nothing left.
void Write(AVFormatContext& muxer, AVCodecContext& encoder, const AVStream& stream, const AVFrame* frame)
{
    Check(avcodec_send_frame(&encoder, frame), "encode");
    PacketPtr packet(av_packet_alloc());
    while (avcodec_receive_packet(&encoder, packet.get()) == 0) {
        // The muxer expects the stream's units: picture 1 in units of 1/25 s becomes 40 in
        // Matroska's milliseconds.
        av_packet_rescale_ts(packet.get(), encoder.time_base, stream.time_base);
        packet->stream_index = stream.index;
        Check(av_interleaved_write_frame(&muxer, packet.get()), "write");
    }
}

// Two seconds of 25 pictures a second (MPEG-4 Part 2) and a 1 kHz stereo tone (PCM) in Matroska.
void MakeClip(const std::string& path)
{
    AVFormatContext* muxer = nullptr;
    Check(avformat_alloc_output_context2(&muxer, nullptr, "matroska", path.c_str()), "output");
    const Examples::OutputFormatPtr owner(muxer);
    CodecPtr video = Encoder(
        AV_CODEC_ID_MPEG4,
        [](AVCodecContext& codec) {
            codec.width = Width;
            codec.height = Height;
            codec.pix_fmt = AV_PIX_FMT_YUV420P;
            codec.time_base = {1, FrameRate};
            codec.bit_rate = 2000000;
        },
        *muxer);
    CodecPtr audio = Encoder(
        AV_CODEC_ID_PCM_S16LE,
        [](AVCodecContext& codec) {
            codec.sample_fmt = AV_SAMPLE_FMT_S16;
            codec.sample_rate = SampleRate;
            codec.time_base = {1, SampleRate};
            Tolvek::Proc::ChannelLayouts::SetChannels(codec, AV_CH_LAYOUT_STEREO);
        },
        *muxer);
    AVStream* streams[2] = {avformat_new_stream(muxer, nullptr), avformat_new_stream(muxer, nullptr)};
    Check(avcodec_parameters_from_context(streams[0]->codecpar, video.get()), "video parameters");
    Check(avcodec_parameters_from_context(streams[1]->codecpar, audio.get()), "audio parameters");
    streams[0]->time_base = video->time_base;
    streams[1]->time_base = audio->time_base;
    Check(avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE), "open output");
    Check(avformat_write_header(muxer, nullptr), "header");

    FramePtr picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = Width;
    picture->height = Height;
    FramePtr sound(av_frame_alloc());
    sound->format = AV_SAMPLE_FMT_S16;
    sound->sample_rate = SampleRate;
    sound->nb_samples = SamplesPerFrame;
    Tolvek::Proc::ChannelLayouts::SetChannels(*sound, 2, AV_CH_LAYOUT_STEREO);
    Check(av_frame_get_buffer(picture.get(), 0), "picture buffer");
    Check(av_frame_get_buffer(sound.get(), 0), "sound buffer");
    const int sounds = Frames * SampleRate / FrameRate / SamplesPerFrame;
    for (int index = 0; index < std::max(Frames, sounds); ++index) {
        if (index < Frames) {
            Paint(*picture, index);
            picture->pts = index;
            Write(*muxer, *video, *streams[0], picture.get());
        }
        if (index < sounds) {
            Tone(*sound, index);
            sound->pts = static_cast<std::int64_t>(index) * SamplesPerFrame;
            Write(*muxer, *audio, *streams[1], sound.get());
        }
    }
    Write(*muxer, *video, *streams[0], nullptr);
    Write(*muxer, *audio, *streams[1], nullptr);
    Check(av_write_trailer(muxer), "trailer");
}

// ---- reading back ------------------------------------------------------------------------------

struct Decoded {
    std::vector<FramePtr> pictures;
    long long samples = 0;
    std::vector<double> pictureTimes; // seconds
    std::vector<double> soundTimes;   // seconds, of every audio frame
    std::vector<int> soundCounts;     // samples of every audio frame
    AVCodecID soundCodec = AV_CODEC_ID_NONE;
    double seconds = 0;    // the container's duration
    double pictureEnd = 0; // seconds: the end of the last picture, its time plus its duration
};

// Matroska's per-track DURATION tag ("00:00:01.200000000"), which the muxer writes from the end of
// the track's last packet; -1 without one.
double TrackSeconds(const AVStream& stream)
{
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    int hours = 0, minutes = 0;
    double seconds = 0;
    if (!tag || std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) != 3)
        return -1;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

Decoded DecodeAll(const std::string& path)
{
    AVFormatContext* opened = nullptr;
    Check(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), "open input");
    const Examples::InputFormatPtr demuxer(opened);
    Check(avformat_find_stream_info(opened, nullptr), "stream info");
    Decoded result;
    result.seconds = static_cast<double>(opened->duration) / AV_TIME_BASE;
    std::vector<CodecPtr> decoders;
    for (unsigned index = 0; index < opened->nb_streams; ++index) {
        const AVCodecParameters& parameters = *opened->streams[index]->codecpar;
        CodecPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(parameters.codec_id)));
        Check(avcodec_parameters_to_context(decoder.get(), &parameters), "decoder parameters");
        decoder->pkt_timebase = opened->streams[index]->time_base;
        decoder->thread_count = 1;
        Check(avcodec_open2(decoder.get(), decoder->codec, nullptr), "open decoder");
        if (parameters.codec_type == AVMEDIA_TYPE_AUDIO)
            result.soundCodec = parameters.codec_id;
        else
            result.pictureEnd = TrackSeconds(*opened->streams[index]);
        decoders.push_back(std::move(decoder));
    }
    auto receive = [&](AVCodecContext& decoder, const AVPacket* packet) {
        Check(avcodec_send_packet(&decoder, packet), "decode");
        for (FramePtr frame(av_frame_alloc()); avcodec_receive_frame(&decoder, frame.get()) == 0;
             frame.reset(av_frame_alloc())) {
            if (decoder.codec_type == AVMEDIA_TYPE_AUDIO) {
                result.samples += frame->nb_samples;
                result.soundTimes.push_back(static_cast<double>(frame->pts) * av_q2d(decoder.pkt_timebase));
                result.soundCounts.push_back(frame->nb_samples);
                continue;
            }
            result.pictureTimes.push_back(static_cast<double>(frame->pts) * av_q2d(decoder.pkt_timebase));
            result.pictures.push_back(std::move(frame));
        }
    };
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(opened, packet.get()) >= 0) {
        receive(*decoders[static_cast<unsigned>(packet->stream_index)], packet.get());
        av_packet_unref(packet.get());
    }
    for (const CodecPtr& decoder : decoders)
        receive(*decoder, nullptr);
    return result;
}

std::uint8_t Sample(const AVFrame& frame, int plane, int x, int y)
{
    // Lines are linesize bytes apart, which may be more than the picture's width.
    return frame.data[plane][y * frame.linesize[plane] + x];
}

// The example built here, or the one named by TOLVEK_TRANSCODE (the install check's, built
// against the installed package).
std::string TranscodeProgram()
{
    const char* program = std::getenv("TOLVEK_TRANSCODE");
    return program ? program : TOLVEK_TRANSCODE_PROGRAM;
}

} // namespace

TEST(Transcode, ExampleCropsLetterboxesCutsAndRemuxes)
{
    // Named after the process: suites of other builds may run at the same time in the same folder.
    const std::string stem = testing::TempDir() + "tolvek-" + std::to_string(getpid());
    const std::string clip = stem + "-clip.mkv", output = stem + "-transcoded.mkv";
    MakeClip(clip);
    const std::string command = TranscodeProgram() + " " + clip + " " + output + " " + std::to_string(StartSeconds)
        + " " + std::to_string(EndSeconds) + " " + std::to_string(Left) + " " + std::to_string(Top) + " "
        + std::to_string(CropWidth) + " " + std::to_string(CropHeight) + " " + std::to_string(Band);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const Decoded source = DecodeAll(clip);
    const Decoded result = DecodeAll(output);
    std::remove(clip.c_str());
    std::remove(output.c_str());
    ASSERT_EQ(source.pictures.size(), static_cast<std::size_t>(Frames));
    ASSERT_EQ(result.pictures.size(), static_cast<std::size_t>(Pictures));
    EXPECT_NEAR(result.seconds, EndSeconds, 1.0 / FrameRate);
    EXPECT_NEAR(result.pictureEnd, static_cast<double>(FirstPicture + Pictures) / FrameRate, 0.5e-3)
        << "the last picture lasts a frame";
    for (std::size_t index = 0; index < result.pictureTimes.size(); ++index)
        EXPECT_NEAR(result.pictureTimes[index], static_cast<double>(FirstPicture + index) / FrameRate, 0.5e-3)
            << "picture " << index;

    // The encoder took the kept samples in whole frames of its size but the last, each timed from
    // the first kept sample and the samples before it; it decodes back as its frames, the
    // priming among them where the decoder keeps it. Matroska keeps times in milliseconds.
    EXPECT_EQ(result.soundCodec, AV_CODEC_ID_AAC);
    const int primingDecoded = Tolvek::Testing::DecodersDropPriming ? 0 : AacPriming;
    const long long frames = (KeptSamples + primingDecoded + AacFrame - 1) / AacFrame;
    ASSERT_EQ(result.soundCounts.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(result.samples, frames * AacFrame) << "the audio is cut at the start and end times";
    const double first = StartSeconds - static_cast<double>(primingDecoded) / SampleRate;
    for (std::size_t index = 0; index < result.soundTimes.size(); ++index) {
        EXPECT_EQ(result.soundCounts[index], AacFrame) << "audio frame " << index;
        EXPECT_NEAR(result.soundTimes[index], first + static_cast<double>(index * AacFrame) / SampleRate, 1e-3)
            << "audio frame " << index;
    }

    // FFV1 is lossless: every output picture is exactly what the library handed to the encoder.
    for (std::size_t index = 0; index < result.pictures.size(); ++index) {
        const AVFrame& picture = *result.pictures[index];
        const AVFrame& from = *source.pictures[FirstPicture + index];
        ASSERT_EQ(picture.width, static_cast<int>(CropWidth));
        ASSERT_EQ(picture.height, static_cast<int>(CropHeight));
        ASSERT_EQ(picture.format, AV_PIX_FMT_YUV420P);
        int wrong = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane ? 1 : 0;
            const int band = static_cast<int>(Band) >> shift;
            const int lines = static_cast<int>(CropHeight) >> shift;
            const std::uint8_t black = plane ? 128 : 16;
            for (int y = 0; y < lines; ++y)
                for (int x = 0; x < (static_cast<int>(CropWidth) >> shift); ++x) {
                    const bool inBand = y < band || y >= lines - band;
                    const std::uint8_t expected = inBand ? black
                                                         : Sample(from, plane, x + (static_cast<int>(Left) >> shift),
                                                             y + (static_cast<int>(Top) >> shift));
                    wrong += Sample(picture, plane, x, y) != expected;
                }
        }
        EXPECT_EQ(wrong, 0) << "picture " << index << ": samples other than the bands and the cropped source";
    }
}
