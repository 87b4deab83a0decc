// Debian's audio encoders take the frames the bridge hands out: a stream in pieces of awkward
// sizes (CreateDataAudio, then cuts), re-blocked by AudioReblockerFF where the encoder takes
// frames of one size, through CreateAVFrame into each encoder with each sample format it takes,
// in a child process each.
// FFmpeg's decoder gives back the stream's samples and times: the very samples for the lossless
// codecs, the count and continuous times for the others.

#include "Proc/MediaTypes/AudioReblockerFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "support/AudioPieces.h"
#include "support/ChildProcess.h"
#include "support/EncodeDecode.h"
#include "support/FFmpegObjects.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::AudioStream;
using Testing::DecodedFrame;
using Testing::OwnedFrame;

namespace {

constexpr std::int64_t FirstPts = 4410;
// The longest block of samples a lossy codec here may add at the end beyond its priming (Vorbis'
// long block).
constexpr int MaxBlock = 2048;

struct AudioEncoderCase {
    const char* name;
    const char* encoder;
    AVSampleFormat format;
    int rate;
    std::uint64_t layout;
    bool lossless; // the decoded samples are the very samples sent
    // The encoder's priming samples, which the packets' times count and which come out of the
    // decoder before the stream's first unless it drops them (Testing::DecodersDropPriming);
    // libmp3lame, libopus and libvorbis mark theirs for every release's decoder to drop.
    int priming;
};

void PrintTo(const AudioEncoderCase& test, std::ostream* out) { *out << test.name; }

// Each encoder with the sample formats it takes. FFmpeg's own Opus and Vorbis encoders are left
// out: they are experimental (libopus and libvorbis stand for them); so are the PCM variants that
// differ from these only in byte order.
const AudioEncoderCase Cases[] = {
    {"Aac_Fltp_Stereo", "aac", AV_SAMPLE_FMT_FLTP, 44100, AV_CH_LAYOUT_STEREO, false, 1024},
    {"Aac_Fltp_FivePointOne", "aac", AV_SAMPLE_FMT_FLTP, 48000, AV_CH_LAYOUT_5POINT1, false, 1024},
    {"Ac3_Fltp_Stereo", "ac3", AV_SAMPLE_FMT_FLTP, 48000, AV_CH_LAYOUT_STEREO, false, 256},
    {"Eac3_Fltp_FivePointOne", "eac3", AV_SAMPLE_FMT_FLTP, 48000, AV_CH_LAYOUT_5POINT1, false, 256},
    {"Mp2_S16_Stereo", "mp2", AV_SAMPLE_FMT_S16, 44100, AV_CH_LAYOUT_STEREO, false, 481},
    {"Libmp3lame_Fltp_Stereo", "libmp3lame", AV_SAMPLE_FMT_FLTP, 44100, AV_CH_LAYOUT_STEREO, false, 0},
    {"Libmp3lame_S16p_Stereo", "libmp3lame", AV_SAMPLE_FMT_S16P, 44100, AV_CH_LAYOUT_STEREO, false, 0},
    {"Libmp3lame_S32p_Mono", "libmp3lame", AV_SAMPLE_FMT_S32P, 44100, AV_CH_LAYOUT_MONO, false, 0},
    {"Libopus_S16_Stereo", "libopus", AV_SAMPLE_FMT_S16, 48000, AV_CH_LAYOUT_STEREO, false, 0},
    {"Libopus_Flt_Stereo", "libopus", AV_SAMPLE_FMT_FLT, 48000, AV_CH_LAYOUT_STEREO, false, 0},
    {"Libvorbis_Fltp_Stereo", "libvorbis", AV_SAMPLE_FMT_FLTP, 44100, AV_CH_LAYOUT_STEREO, false, 0},
    {"Flac_S16_Stereo", "flac", AV_SAMPLE_FMT_S16, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"Flac_S32_Mono", "flac", AV_SAMPLE_FMT_S32, 48000, AV_CH_LAYOUT_MONO, true, 0},
    {"Alac_S16p_Stereo", "alac", AV_SAMPLE_FMT_S16P, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"Alac_S32p_Stereo", "alac", AV_SAMPLE_FMT_S32P, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"PcmU8_U8_Stereo", "pcm_u8", AV_SAMPLE_FMT_U8, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"PcmS8Planar_U8p_Stereo", "pcm_s8_planar", AV_SAMPLE_FMT_U8P, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"PcmS16le_S16_Stereo", "pcm_s16le", AV_SAMPLE_FMT_S16, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"PcmS16lePlanar_S16p_FivePointOne", "pcm_s16le_planar", AV_SAMPLE_FMT_S16P, 48000, AV_CH_LAYOUT_5POINT1, true, 0},
    {"PcmS24le_S32_Stereo", "pcm_s24le", AV_SAMPLE_FMT_S32, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"PcmS32lePlanar_S32p_Stereo", "pcm_s32le_planar", AV_SAMPLE_FMT_S32P, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"PcmS64le_S64_Mono", "pcm_s64le", AV_SAMPLE_FMT_S64, 44100, AV_CH_LAYOUT_MONO, true, 0},
    {"PcmF32le_Flt_Stereo", "pcm_f32le", AV_SAMPLE_FMT_FLT, 44100, AV_CH_LAYOUT_STEREO, true, 0},
    {"PcmF64le_Dbl_Stereo", "pcm_f64le", AV_SAMPLE_FMT_DBL, 44100, AV_CH_LAYOUT_STEREO, true, 0},
};

AudioStream StreamOf(const AudioEncoderCase& test) { return {test.format, test.rate, test.layout, FirstPts}; }

// ---- the child's work --------------------------------------------------------------------------

// The pieces re-blocked into frames of the encoder's size: windows where a frame lies in one
// piece, a copy where it spans a join, and a last frame that is shorter, or filled with silence
// for an encoder that takes no short one.
std::vector<boost::intrusive_ptr<IDataAudio>> Reblocked(
    const std::vector<boost::intrusive_ptr<IDataAudio>>& pieces, const AVCodecContext& encoder)
{
    const boost::intrusive_ptr<AudioReblockerFF> reblocker = AudioReblockerFF::Create(encoder.frame_size);
    std::vector<boost::intrusive_ptr<IDataAudio>> frames;
    for (const boost::intrusive_ptr<IDataAudio>& piece : pieces) {
        reblocker->Push(piece);
        while (boost::intrusive_ptr<IDataAudio> frame = reblocker->Pop())
            frames.push_back(frame);
    }
    const bool wholeFrames = (encoder.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) == 0;
    while (boost::intrusive_ptr<IDataAudio> frame = reblocker->Drain(wholeFrames))
        frames.push_back(frame);
    return frames;
}

std::string EncodeAndDecode(const AudioEncoderCase& test)
{
    const AudioStream stream = StreamOf(test);
    const Testing::OwnedCodecContext encoder = Testing::OpenEncoder(test.encoder,
        [&](AVCodecContext& context) {
            context.sample_fmt = test.format;
            context.sample_rate = test.rate;
            context.time_base = {1, test.rate};
            Proc::ChannelLayouts::SetChannels(context, test.layout);
        },
        {});
    const bool anySize
        = encoder->frame_size == 0 || (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    const std::vector<boost::intrusive_ptr<IDataAudio>> pieces = Testing::CutPieces(stream, Testing::AwkwardCuts());
    std::vector<OwnedFrame> frames;
    for (const boost::intrusive_ptr<IDataAudio>& piece : anySize ? pieces : Reblocked(pieces, *encoder))
        frames.push_back(CreateAVFrame(*piece, encoder->time_base));
    return Testing::Flatten(Testing::EncodeAndDecode(*encoder, frames));
}

// ---- the comparison ----------------------------------------------------------------------------

std::string PlaneOf(const std::vector<DecodedFrame>& frames, std::size_t plane)
{
    std::string bytes;
    for (const DecodedFrame& frame : frames)
        bytes += frame.planes.at(plane);
    return bytes;
}

// One sample of a plane as a value in [-1, 1).
double Value(const std::string& plane, AVSampleFormat format, std::size_t index)
{
    const char* at = plane.data() + index * static_cast<std::size_t>(av_get_bytes_per_sample(format));
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16: {
        std::int16_t sample = 0;
        std::memcpy(&sample, at, sizeof sample);
        return sample / 32768.0;
    }
    case AV_SAMPLE_FMT_S32: {
        std::int32_t sample = 0;
        std::memcpy(&sample, at, sizeof sample);
        return sample / 2147483648.0;
    }
    case AV_SAMPLE_FMT_FLT: {
        float sample = 0;
        std::memcpy(&sample, at, sizeof sample);
        return sample;
    }
    default:
        throw std::invalid_argument(std::string("no reading of ") + av_get_sample_fmt_name(format));
    }
}

// The root mean square of every sample of every plane: what a lossy codec keeps of the sound.
double Loudness(const std::vector<DecodedFrame>& frames)
{
    double sum = 0;
    std::size_t count = 0;
    for (const DecodedFrame& frame : frames) {
        const auto format = static_cast<AVSampleFormat>(frame.format);
        for (const std::string& plane : frame.planes)
            for (std::size_t index = 0; index < plane.size() / av_get_bytes_per_sample(format); ++index, ++count)
                sum += Value(plane, format, index) * Value(plane, format, index);
    }
    return std::sqrt(sum / static_cast<double>(count));
}

class AudioEncoders : public testing::TestWithParam<AudioEncoderCase> {};

TEST_P(AudioEncoders, DecodeToTheStreamsSamplesAndTimes)
{
    const AudioEncoderCase& test = GetParam();
    const Testing::ChildOutcome outcome = Testing::RunInChild([&] { return EncodeAndDecode(test); });
    ASSERT_TRUE(outcome.returned) << test.encoder << ": " << outcome.failure;

    const std::vector<DecodedFrame> decoded = Testing::Unflatten(outcome.output);
    ASSERT_FALSE(decoded.empty());
    std::int64_t samples = 0;
    for (std::size_t index = 0; index < decoded.size(); ++index) {
        EXPECT_EQ(decoded[index].pts, decoded[0].pts + samples) << "frame " << index << ": a gap or an overlap";
        EXPECT_EQ(decoded[index].channels, av_popcount64(test.layout)) << "frame " << index;
        samples += decoded[index].samples;
    }
    const int length = Testing::StreamLength(Testing::AwkwardCuts());
    EXPECT_EQ(decoded[0].pts, FirstPts - (Testing::DecodersDropPriming ? 0 : test.priming));
    if (!test.lossless) {
        // The decoded sound ends where the stream ends, give or take the codec's blocks: up to a
        // block later (the last frame filled up) and up to the priming earlier (an encoder
        // without AV_CODEC_CAP_DELAY, MP2's, codes no frame for the last priming's worth).
        const std::int64_t end = decoded[0].pts + samples;
        EXPECT_GE(end, FirstPts + length - test.priming);
        EXPECT_LT(end, FirstPts + length + MaxBlock);
        EXPECT_NEAR(Loudness(decoded), Testing::StreamLoudness, 0.25 * Testing::StreamLoudness);
        return;
    }
    ASSERT_EQ(samples, length);
    ASSERT_EQ(decoded[0].format, test.format);
    const AudioStream stream = StreamOf(test);
    for (int plane = 0; plane < Testing::Planes(stream); ++plane)
        EXPECT_TRUE(PlaneOf(decoded, plane) == Testing::StreamBytes(stream, plane, 0, length))
            << "plane " << plane << ": other samples";
}

INSTANTIATE_TEST_SUITE_P(Debian, AudioEncoders, testing::ValuesIn(Cases),
    [](const testing::TestParamInfo<AudioEncoderCase>& info) { return std::string(info.param.name); });

} // namespace
