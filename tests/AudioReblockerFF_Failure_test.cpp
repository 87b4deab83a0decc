// Every allocation of the re-blocking queue failed in turn: the queue itself, a frame queued, a
// window on a queued frame, a copy across a join, the silent rest.
// Each failure is one of the documented ones, the queue keeps every sample and its times, and
// nothing leaks.

#include "Proc/MediaTypes/AudioReblockerFF.h"

#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "support/AudioFrames.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;
using Frame = boost::intrusive_ptr<IDataAudio>;

namespace {

const Conf::SampleInfo info = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Stereo);
constexpr long long Start = 5000;
constexpr int FrameSize = 1024;

Frame Input(int count, unsigned char fill)
{
    return Testing::FilledFrame(info, count, Start, [fill](std::uint8_t, std::size_t) { return fill; });
}

const NamedFailure objectFailure = NamedFailure::BadAlloc();
const NamedFailure frameFailure = NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame));

// Sweeps `take` on a queue holding `inputs`; after a failed run the queue must still hold every
// sample, and give the frame `take` would have given, with the first frame's time.
template <class Take>
void SweepTaking(const char* name, const std::vector<int>& inputs, Take take, const std::vector<NamedFailure>& named)
{
    std::vector<Frame> frames;
    long long total = 0;
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        frames.push_back(Input(inputs[index], static_cast<unsigned char>(index + 1)));
        total += inputs[index];
    }
    boost::intrusive_ptr<AudioReblockerFF> queue;
    bool taken = false;
    SweepAllocationFailures(
        name,
        [&] {
            queue = AudioReblockerFF::Create(FrameSize);
            for (const Frame& frame : frames)
                queue->Push(frame);
            taken = false;
        },
        [&] {
            take(*queue);
            taken = true;
        },
        [&] {
            if (taken)
                return;
            EXPECT_EQ(queue->GetQueuedSampleCount(), total);
            const Frame frame = take(*queue);
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->GetTimeStamp(), Start);
            EXPECT_EQ(frame->GetPlaneConst(1).data[0], 1);
        },
        named);
    queue.reset();
    for (const Frame& frame : frames)
        EXPECT_EQ(frame->GetRefCount(), 1u) << name << ": the queue keeps no reference of its own";
}

// The samples of a frame across a join.
const NamedFailure samplesFailure = NamedFailure::Memory("Unable to allocate memory", FrameSize * 2 * 4);

} // namespace

TEST(AudioReblockerFFFailure, Create)
{
    SweepAllocationFailures(
        "AudioReblockerFF::Create", [] { AudioReblockerFF::Create(FrameSize); }, [] {}, {objectFailure});
}

TEST(AudioReblockerFFFailure, PushKeepsTheFramesQueuedBefore)
{
    const Frame frame = Input(100, 1);
    boost::intrusive_ptr<AudioReblockerFF> queue;
    long long pushed = 0;
    SweepAllocationFailures(
        "AudioReblockerFF::Push",
        [&] {
            queue = AudioReblockerFF::Create(FrameSize);
            pushed = 0;
        },
        [&] {
            // Enough frames that the queue needs more room.
            for (int index = 0; index < 100; ++index) {
                queue->Push(frame);
                pushed += 100;
            }
        },
        [&] { EXPECT_EQ(queue->GetQueuedSampleCount(), pushed); }, {objectFailure});
}

TEST(AudioReblockerFFFailure, PopOfAWindow)
{
    SweepTaking("AudioReblockerFF::Pop (window)", {3000}, [](AudioReblockerFF& queue) { return queue.Pop(); },
        {objectFailure, frameFailure});
}

TEST(AudioReblockerFFFailure, PopAcrossAJoin)
{
    SweepTaking("AudioReblockerFF::Pop (join)", {1000, 1000}, [](AudioReblockerFF& queue) { return queue.Pop(); },
        {objectFailure, frameFailure, samplesFailure});
}

TEST(AudioReblockerFFFailure, DrainOfASilentRest)
{
    SweepTaking("AudioReblockerFF::Drain(true)", {500}, [](AudioReblockerFF& queue) { return queue.Drain(true); },
        {objectFailure, frameFailure, samplesFailure});
}
