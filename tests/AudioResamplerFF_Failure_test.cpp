// Every allocation of the resampler failed in turn: the resampler itself, the libswresample
// context of a stream's first frame, the frames it gives, and libswresample's own buffers while
// it converts and flushes. Each failure is one of the documented ones, nothing leaks, and the
// resampler goes on: after a failure before libswresample took the samples the stream is as it
// was, after one inside it the stream has ended; either way the next frames convert as from a
// fresh resampler.

#include "Proc/MediaTypes/AudioResamplerFF.h"

#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/Private/ResamplerContext.h"
#include "support/AudioFrames.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Conf::ChannelLayout;
using Conf::SampleFormats;
using Conf::SampleInfo;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;
using Frame = boost::intrusive_ptr<IDataAudio>;

namespace {

const SampleInfo input = SampleInfo::Init(SampleFormats::S16, 44100, ChannelLayout::Stereo);
const SampleInfo output = SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Stereo);

Frame Input(int count)
{
    return Testing::FilledFrame(
        input, count, 0, [](std::uint8_t, std::size_t index) { return static_cast<unsigned char>(index * 7); });
}

// The samples a stream of `frame` alone comes to, through the resampler and its flush.
long long Converted(AudioResamplerFF& resampler, const Frame& frame)
{
    long long samples = 0;
    for (const Frame& given : {resampler.Convert(frame), resampler.Flush()})
        if (given)
            samples += given->GetSampleCount();
    return samples;
}

// The failures of a stream's frames: the objects' and FFmpeg's memory, the AVFrame of a frame
// given, and the sample blob of each frame given for conversions of `counts` samples (0: the
// flush) from `first` on, sized as the resampler sizes them: swr_get_out_samples before each
// conversion, here asked of a twin of its context fed as many samples (of silence: the sizes do
// not depend on the values).
std::vector<NamedFailure> Failures(const std::vector<int>& counts, std::size_t first)
{
    std::vector<NamedFailure> failures = {NamedFailure::BadAlloc(),
        NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame))};
    ResamplerContext::Owner owner;
    EXPECT_FALSE(ResamplerContext::Open(owner, input, output));
    SwrContext* const twin = owner.get();
    std::vector<std::int16_t> in(2 * 4096);
    std::vector<float> left(8192);
    std::vector<float> right(8192);
    for (std::size_t index = 0; index < counts.size(); ++index) {
        const int capacity = swr_get_out_samples(twin, counts[index]);
        if (index >= first)
            failures.push_back(NamedFailure::Memory(
                "Unable to allocate memory", static_cast<unsigned long long>(capacity) * 2 * sizeof(float)));
        const std::uint8_t* from[1] = {reinterpret_cast<const std::uint8_t*>(in.data())};
        std::uint8_t* to[2]
            = {reinterpret_cast<std::uint8_t*>(left.data()), reinterpret_cast<std::uint8_t*>(right.data())};
        EXPECT_GE(swr_convert(twin, to, capacity, counts[index] ? from : nullptr, counts[index]), 0);
    }
    return failures;
}

} // namespace

TEST(AudioResamplerFFFailure, Create)
{
    SweepAllocationFailures(
        "AudioResamplerFF::Create", [] { AudioResamplerFF::Create(output); }, [] {}, {NamedFailure::BadAlloc()});
}

TEST(AudioResamplerFFFailure, AStreamsFirstFrameAndItsFlush)
{
    const Frame frame = Input(1000);
    const long long expected = Converted(*AudioResamplerFF::Create(output), frame);
    boost::intrusive_ptr<AudioResamplerFF> resampler;
    bool done = false;
    SweepAllocationFailures(
        "AudioResamplerFF first frame and flush",
        [&] {
            resampler = AudioResamplerFF::Create(output);
            done = false;
        },
        [&] {
            Converted(*resampler, frame);
            done = true;
        },
        [&] {
            if (done)
                return;
            resampler->Flush(); // ends what a failure before swr_convert left under way
            EXPECT_EQ(Converted(*resampler, frame), expected);
        },
        Failures({1000, 0}, 0));
}

TEST(AudioResamplerFFFailure, AFrameInTheMiddleOfAStream)
{
    const Frame first = Input(1000);
    const Frame second = Input(777);
    const long long expected = Converted(*AudioResamplerFF::Create(output), first);
    boost::intrusive_ptr<AudioResamplerFF> resampler;
    bool done = false;
    SweepAllocationFailures(
        "AudioResamplerFF frame in a stream",
        [&] {
            resampler = AudioResamplerFF::Create(output);
            resampler->Convert(first);
            done = false;
        },
        [&] {
            resampler->Convert(second);
            done = true;
        },
        [&] {
            if (done)
                return;
            resampler->Flush();
            EXPECT_EQ(Converted(*resampler, first), expected);
        },
        Failures({1000, 777}, 1));
}
