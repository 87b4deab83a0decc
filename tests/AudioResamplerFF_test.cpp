/*
 * Runs audio streams through the resampler piece by piece and compares what comes out with
 * libswresample's own answer for the whole stream in one call. A stream here is a row of Convert
 * calls ended by one Flush, which hands over the samples still held back and lets the next Convert
 * begin a new stream, perhaps of another description. The table test checks samples and times of
 * real conversions. The plain tests cover frames that need no conversion, frames that don't fit
 * the running stream, unset times and bad requests. Expected failures are compared by the first
 * line of their text.
 */
#include "Proc/MediaTypes/AudioResamplerFF.h"

#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/Private/ResamplerContext.h"
#include "support/AudioPieces.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Conf::ChannelLayout;
using Conf::SampleFormats;
using Conf::SampleInfo;
using Testing::AudioStream;
using Testing::Caught;
using Testing::FirstLine;
using Frame = boost::intrusive_ptr<IDataAudio>;

namespace {

// Also the output description in the pass-through test, so it has to come to the very description
// the stream's pieces carry, or they would be converted instead of handed back.
SampleInfo InfoOf(const AudioStream& stream)
{
    return SampleInfo::Init(
        SampleFormatTolvekFromFFMPEG(stream.format), stream.rate, ChannelLayoutTolvekFromFFMPEG(stream.layout));
}

int PlanesOf(const SampleInfo& info) { return info.GetPlanesCount(); }

// What libswresample itself gives for the whole stream in one call and its flush, set up as the
// resampler sets it up: the bytes of every plane, end to end.
std::vector<std::string> Oracle(const AudioStream& stream, int length, const SampleInfo& to)
{
    const SampleInfo from = InfoOf(stream);
    // Owns the context until the function returns; the raw pointer below only borrows it.
    ResamplerContext::Owner owner;
    // Open's result tests as false on success.
    EXPECT_FALSE(ResamplerContext::Open(owner, from, to));
    SwrContext* const context = owner.get();
    std::vector<std::string> in;
    std::vector<const std::uint8_t*> inPlanes;
    // All planes are stored before any address is taken: a growing vector moves its strings, and a
    // short string keeps its bytes inside the object, so an earlier address could go stale.
    for (int plane = 0; plane < PlanesOf(from); ++plane)
        in.push_back(Testing::StreamBytes(stream, plane, 0, length));
    for (const std::string& plane : in)
        inPlanes.push_back(reinterpret_cast<const std::uint8_t*>(plane.data()));
    // One buffer takes the output of both calls. The estimate is made for the conversion, and
    // whatever that leaves, the extra 64 samples included, is the room of the flush.
    const int capacity = swr_get_out_samples(context, length) + 64;
    // The bytes one sample takes in one plane: 4 for interleaved s16 stereo, whose only plane
    // holds both channels, but 2 for each plane of s16p.
    const int bytes = to.GetSampleSizePerPlane();
    std::vector<std::string> out(PlanesOf(to), std::string(static_cast<std::size_t>(capacity) * bytes, '\0'));
    std::vector<std::uint8_t*> outPlanes;
    for (std::string& plane : out)
        outPlanes.push_back(reinterpret_cast<std::uint8_t*>(plane.data()));
    // Returns the samples written per channel, or a negative error code, not bytes.
    int given = swr_convert(context, outPlanes.data(), capacity, inPlanes.data(), length);
    EXPECT_GE(given, 0);
    // The flush must write behind the samples already given: after 1000 samples of s16p each plane
    // moves on by 2000 bytes.
    for (std::uint8_t*& plane : outPlanes)
        plane += static_cast<std::ptrdiff_t>(given) * bytes;
    // No input and a count of 0 tell libswresample to give out what it holds back.
    const int rest = swr_convert(context, outPlanes.data(), capacity - given, nullptr, 0);
    EXPECT_GE(rest, 0);
    // Cuts off the unused zero-filled end, which would otherwise count as samples in the
    // comparison.
    for (std::string& plane : out)
        plane.resize(static_cast<std::size_t>(given + rest) * bytes);
    return out;
}

struct Conversion {
    // Shown as the test's name once the characters gtest doesn't take are replaced, so names must
    // still differ after that.
    const char* name;
    AudioStream from;
    SampleFormats format;
    int rate;
    ChannelLayout layout;
};

// The rows cover interleaved to planar and back, planar to planar, mono to stereo, stereo to mono,
// 5.1 to stereo, and rates going up, down and staying. The fourth value of each source is its
// firstPts, counted in samples at the source's rate: 4410 at 44100 Hz starts the stream at 0.1 s,
// 22050 at 22050 Hz at 1 s.
const Conversion conversions[] = {
    {"s16 44.1 kHz stereo to fltp 48 kHz", {AV_SAMPLE_FMT_S16, 44100, AV_CH_LAYOUT_STEREO, 4410}, SampleFormats::FLTP,
        48000, ChannelLayout::Stereo},
    {"fltp 48 kHz stereo to s16 mono, same rate", {AV_SAMPLE_FMT_FLTP, 48000, AV_CH_LAYOUT_STEREO, 0},
        SampleFormats::S16, 48000, ChannelLayout::Mono},
    {"s32 22.05 kHz mono to flt 44.1 kHz stereo", {AV_SAMPLE_FMT_S32, 22050, AV_CH_LAYOUT_MONO, 22050},
        SampleFormats::FLT, 44100, ChannelLayout::Stereo},
    {"u8p 8 kHz to s16p 16 kHz", {AV_SAMPLE_FMT_U8P, 8000, AV_CH_LAYOUT_STEREO, 3}, SampleFormats::S16P, 16000,
        ChannelLayout::Stereo},
    {"dblp 5.1 at 48 kHz to fltp stereo at 44.1 kHz", {AV_SAMPLE_FMT_DBLP, 48000, AV_CH_LAYOUT_5POINT1, 48},
        SampleFormats::FLTP, 44100, ChannelLayout::Stereo},
};

class AudioResamplerFFTable : public testing::TestWithParam<Conversion> {};

} // namespace

// The pieces are cut at awkward lengths while the expected bytes come from a single call, so the
// test passes only if the cuts leave no trace in the samples.
TEST_P(AudioResamplerFFTable, GivesWhatLibswresampleGivesTimedFromTheSampleCount)
{
    const Conversion& c = GetParam();
    const SampleInfo output = SampleInfo::Init(c.format, c.rate, c.layout);
    const auto resampler = AudioResamplerFF::Create(output);
    const auto& cuts = Testing::AwkwardCuts();
    const long long firstTime
        = FrameSampleCount2Duration(static_cast<unsigned long long>(c.from.firstPts), c.from.rate);
    std::vector<Frame> given;
    for (const Frame& piece : Testing::CutPieces(c.from, cuts)) {
        // Empty when a piece is too short to yield output yet; its samples then come out with a
        // later piece or the flush.
        const Frame converted = resampler->Convert(piece);
        EXPECT_NE(converted, piece);
        if (converted)
            given.push_back(converted);
    }
    // A rate conversion holds samples back; a conversion of the format or the layout alone none.
    const Frame rest = resampler->Flush();
    EXPECT_EQ(rest != nullptr, c.rate != c.from.rate);
    if (rest)
        given.push_back(rest);

    // Must cover exactly the samples the pieces held, hence the length is taken from the same
    // cuts.
    const std::vector<std::string> expected = Oracle(c.from, Testing::StreamLength(cuts), output);
    std::vector<std::string> actual(expected.size());
    // Output samples in the frames already checked, at the output rate.
    long long before = 0;
    for (const Frame& frame : given) {
        ASSERT_GT(frame->GetSampleCount(), 0);
        // Addresses are compared, not values: a frame must refer to the same format and layout
        // records as the output description, and an equal copy would fail.
        EXPECT_EQ(&frame->GetSampleInfo().sampleFormat, &output.sampleFormat);
        EXPECT_EQ(&frame->GetSampleInfo().channelLayout, &output.channelLayout);
        EXPECT_EQ(frame->GetSampleRate(), c.rate);
        // Each time comes from the total count of samples before the frame. Adding up the
        // durations of the earlier frames would also add up their rounding.
        EXPECT_EQ(frame->GetTimeStamp(), firstTime + FrameSampleCount2Duration(before, c.rate)) << before;
        EXPECT_EQ(frame->GetDuration(), FrameSampleCount2Duration(frame->GetSampleCount(), c.rate));
        before += frame->GetSampleCount();
        for (std::size_t plane = 0; plane < actual.size(); ++plane) {
            const AudioPlaneConst bytes = frame->GetPlaneConst(static_cast<std::uint8_t>(plane));
            // The plane's size has to be that of the samples given: spare room left from the
            // allocation would show up here as extra bytes.
            actual[plane].append(reinterpret_cast<const char*>(bytes.data), static_cast<std::size_t>(bytes.size));
        }
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(resampler->Flush(), nullptr); // the stream has ended
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioResamplerFFTable, testing::ValuesIn(conversions), [](const testing::TestParamInfo<Conversion>& info) {
        std::string name = info.param.name;
        // gtest takes only letters, digits and underscores here, so "u8p 8 kHz to s16p 16 kHz"
        // becomes "u8p_8_kHz_to_s16p_16_kHz".
        for (char& letter : name)
            if (!std::isalnum(static_cast<unsigned char>(letter)))
                letter = '_';
        return name;
    });

TEST(AudioResamplerFF, FramesOfTheOutputsDescriptionPassThroughUncopied)
{
    const AudioStream stream{AV_SAMPLE_FMT_FLTP, 48000, AV_CH_LAYOUT_STEREO, 48};
    const auto resampler = AudioResamplerFF::Create(InfoOf(stream));
    for (const Frame& piece : Testing::CutPieces(stream, Testing::AwkwardCuts())) {
        const long long time = piece->GetTimeStamp();
        // Pointers are compared, so an equal copy would fail. Nothing is held back either, which
        // is why the flush below gives no frame.
        EXPECT_EQ(resampler->Convert(piece), piece);
        EXPECT_EQ(piece->GetTimeStamp(), time);
    }
    EXPECT_EQ(resampler->Flush(), nullptr);
}

TEST(AudioResamplerFF, AFrameOfAnotherDescriptionIsRefusedAndTheStreamGoesOn)
{
    // Each of the other three descriptions differs from this one in a single property, so each
    // refusal has one possible ground.
    const AudioStream stream{AV_SAMPLE_FMT_S16, 44100, AV_CH_LAYOUT_STEREO, 0};
    const AudioStream otherRate{AV_SAMPLE_FMT_S16, 48000, AV_CH_LAYOUT_STEREO, 0};
    const AudioStream otherFormat{AV_SAMPLE_FMT_FLT, 44100, AV_CH_LAYOUT_STEREO, 0};
    const AudioStream otherLayout{AV_SAMPLE_FMT_S16, 44100, AV_CH_LAYOUT_MONO, 0};
    const SampleInfo output = SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Stereo);
    const auto resampler = AudioResamplerFF::Create(output);
    long long given = 0;
    // Checks that every frame starts where the samples before it end, counted from zero, which is
    // where these streams begin. Frames may be empty, as Convert can hold everything back.
    const auto take = [&](const Frame& frame) {
        if (frame) {
            EXPECT_EQ(frame->GetTimeStamp(), FrameSampleCount2Duration(given, 48000));
            given += frame->GetSampleCount();
        }
    };
    take(resampler->Convert(Testing::CutPiece(stream, 0, {0, 1000, 0})));
    // Formats appear as FFmpeg's numbers (1 is s16, 3 is flt) and layouts as channel masks: 0x3 is
    // front left and right, 0x4 front centre. Only the first entry checks the message at length;
    // the others check the part that differs.
    const struct {
        const AudioStream& stream;
        const char* says;
    } refusals[] = {
        {otherRate,
            "A frame of sample format 1, 48000 Hz, channel mask 0x3 can't join a stream of sample format 1, "
            "44100 Hz, channel mask 0x3: end the stream with Flush first"},
        {otherFormat, "A frame of sample format 3, 44100 Hz"},
        {otherLayout, "channel mask 0x4 can't join a stream of"},
    };
    // The refused pieces start at sample 1000, just where the stream is to go on, so their
    // position is no reason to refuse them.
    for (const auto& refusal : refusals)
        EXPECT_NE(FirstLine(Caught<std::invalid_argument>([&] {
            resampler->Convert(Testing::CutPiece(refusal.stream, 1000, {0, 500, 0}));
        })).find(refusal.says),
            std::string::npos)
            << refusal.says;
    // The stream goes on where it was: the samples of the refused frames never joined it.
    take(resampler->Convert(Testing::CutPiece(stream, 1000, {0, 1000, 0})));
    take(resampler->Flush());
    // 2000 samples at 44100 Hz make 2176.9 at 48000 Hz. A refused piece of 500 samples that
    // slipped in would add about 500 more, far beyond the tolerance.
    EXPECT_NEAR(static_cast<double>(given), 2000 * 48000.0 / 44100, 1.0);
    // After the flush a frame of any description begins a new stream, timed afresh.
    given = 0;
    take(resampler->Convert(Testing::CutPiece(otherRate, 0, {0, 480, 0})));
    take(resampler->Flush());
    EXPECT_NEAR(static_cast<double>(given), 480, 1.0);
}

TEST(AudioResamplerFF, AnUnsetFirstTimeStampLeavesEveryTimeUnset)
{
    const AudioStream stream{AV_SAMPLE_FMT_S16, 44100, AV_CH_LAYOUT_STEREO, 0};
    const auto resampler
        = AudioResamplerFF::Create(SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Stereo));
    std::vector<Frame> given;
    for (int index = 0; index < 3; ++index) {
        const Frame piece = Testing::CutPiece(stream, index * 1000, {0, 1000, 0});
        // Only the first piece is unset. The later pieces carry a real time, which must not be
        // picked up in mid-stream.
        piece->SetTimeStamp(index == 0 ? UnsetTime : 1'000'000);
        if (const Frame frame = resampler->Convert(piece))
            given.push_back(frame);
    }
    // Needs no check for an empty pointer: going from 44100 to 48000 Hz leaves samples for the
    // flush to give.
    given.push_back(resampler->Flush());
    for (const Frame& frame : given)
        EXPECT_EQ(frame->GetTimeStamp(), UnsetTime);
}

TEST(AudioResamplerFF, BadRequestsAreRefused)
{
    // Each description lacks one thing only: the format, the layout or the rate.
    const SampleInfo none = SampleInfo::Init(SampleFormats::None, 48000, ChannelLayout::Stereo);
    const SampleInfo noLayout = SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::None);
    const SampleInfo noRate = SampleInfo::Init(SampleFormats::FLTP, 0, ChannelLayout::Stereo);
    for (const SampleInfo& output : {none, noLayout, noRate})
        EXPECT_NE(FirstLine(Caught<std::invalid_argument>([&] {
            AudioResamplerFF::Create(output);
        })).find("its output needs the tables' own records of a sample format, a standard channel layout"),
            std::string::npos);
    const auto resampler
        = AudioResamplerFF::Create(SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Stereo));
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { resampler->Convert(nullptr); })),
        "No frame to resample (empty pointer)");
}
