/*
 * Checks the re-blocking queue by feeding it frames whose bytes are known and comparing what Pop
 * and Drain give back. Stream makes the input and records the bytes of each plane, so a test can
 * compare any output with the matching slice of that record. A table of formats and block sizes
 * checks content, sizes and times end to end; the single tests after it cover when frames are
 * windows or copies, reuse of the spare frame, where a stream begins and ends, and refusals. Pop
 * gives nothing while less than a frame is queued, whereas Drain also gives the short rest and
 * thereby ends the stream.
 */
#include "Proc/MediaTypes/AudioReblockerFF.h"

#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "support/AudioFrames.h"
#include "support/AudioLayouts.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <climits>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Conf::ChannelLayout;
using Conf::SampleFormats;
using Conf::SampleInfo;
using Testing::Caught;
using Testing::FirstLine;
using Testing::Layout;
using Testing::Raised;
using Bytes = std::vector<unsigned char>;
using Frame = boost::intrusive_ptr<IDataAudio>;

namespace {

// Not zero, so a queue that counted its times from zero instead of from the first frame's time
// would fail.
constexpr long long Start = 1000000;

// The stream's bytes of one plane: a pattern that repeats nowhere near, so a sample given twice,
// dropped or shifted shows.
unsigned char StreamByte(std::size_t position, std::uint8_t plane)
{
    // The cast keeps the low byte. The middle term breaks the 256-byte period that the
    // multiplication alone would have: position 0 gives 0, while position 256 gives 7936 + 1,
    // which is 1 as a byte. The plane term sets planes apart, so swapped planes show: plane 1
    // begins at 101.
    return static_cast<unsigned char>(position * 31 + position / 251 + plane * 101);
}

// Makes the frames of one stream and keeps the bytes each plane should show, end to end.
class Stream {
public:
    explicit Stream(const SampleInfo& info)
        : info_(info)
        , planes_(info.GetPlanesCount())
    {
    }

    // The next `count` samples, timed `time`.
    Frame Next(int count, long long time = UnsetTime)
    {
        // The lambda ignores the offset it is handed and takes the position from the bytes
        // recorded so far, which is what makes the pattern run on from one frame to the next. It
        // therefore relies on the bytes of a plane being asked for in order, once each.
        return Testing::FilledFrame(info_, count, time, [this](std::uint8_t plane, std::size_t) {
            planes_[plane].push_back(StreamByte(planes_[plane].size(), plane));
            return planes_[plane].back();
        });
    }

    // Covers all that Next has made so far, whether or not it was queued or given back, and grows
    // with the next call.
    const Bytes& Plane(std::uint8_t plane) const { return planes_[plane]; }

private:
    SampleInfo info_;
    std::vector<Bytes> planes_;
};

// Tells a window from a copy: an address inside the blob's half-open byte range means the samples
// were not copied out of it.
bool InBlob(const IDataAudio& frame, const unsigned char* address)
{
    const boost::intrusive_ptr<IBlob> blob = frame.GetBlob();
    const unsigned char* data = blob->GetData();
    return address >= data && address < data + blob->GetSize();
}

// Packed and planar, and the unsigned format whose silence is not zero.
const Layout Layouts[] = {
    {"S16Stereo", SampleFormats::S16, ChannelLayout::Stereo},
    {"FLTPStereo", SampleFormats::FLTP, ChannelLayout::Stereo},
    {"U8PFivePointOne", SampleFormats::U8P, ChannelLayout::FivePointOne},
};

// Input frame sizes, in turn until the stream has `total` samples, and the frame size given.
struct Blocking {
    const char* name;
    std::vector<int> inputs;
    int frameSize;
    // A lower bound, since inputs are pushed whole. OpusFromAAC asks for 7000 and pushes seven
    // frames of 1024, which is 7168: seven frames of 960 come out and 448 samples are left to
    // drain.
    int total;
};

// The cases differ in how output frames fall on the joins. SameSize leaves no rest at all,
// SeveralInOneFrame stays inside its inputs, the first frame of AwkwardCuts takes 1 + 3 + 7 + 1105
// samples and 36 more from a fifth input, and a frame of AC3FromShortFrames needs ten inputs of
// 160.
const Blocking Blockings[] = {
    {"DecoderOfAnotherSize", {1000}, 1024, 10000},
    {"SameSize", {1024}, 1024, 5120},
    {"SeveralInOneFrame", {4096}, 1024, 12288},
    {"AfterACutAtTheStart", {1023, 1024}, 1024, 6000},
    {"AwkwardCuts", {1, 3, 7, 1105, 1151}, 1152, 9000},
    {"SmallerThanOneSample", {7}, 1, 30},
    {"OpusFromAAC", {1024}, 960, 7000},
    {"AC3FromShortFrames", {160}, 1536, 5000},
};

// GoogleTest finds this operator when it prints a parameter, so a failure names the case instead
// of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Blocking& blocking) { return out << blocking.name; }

class AudioReblockerFFTable : public testing::TestWithParam<std::tuple<Layout, Blocking>> {
protected:
    // 44.1 kHz: no frame size lasts a whole number of microseconds, so summed durations drift.
    SampleInfo Info() const
    {
        const Layout& layout = std::get<0>(GetParam());
        return SampleInfo::Init(layout.format, 44100, layout.layout);
    }
};

TEST_P(AudioReblockerFFTable, GivesEverySampleOnceInFramesOfTheSizeTimedFromTheCount)
{
    const Blocking& blocking = std::get<1>(GetParam());
    const SampleInfo info = Info();
    Stream stream(info);
    const auto queue = AudioReblockerFF::Create(blocking.frameSize);
    std::vector<Frame> given;
    int pushed = 0;
    for (int index = 0; pushed < blocking.total; ++index) {
        const int count = blocking.inputs[static_cast<std::size_t>(index) % blocking.inputs.size()];
        // Just the first frame carries a time. The later ones are unset, so the times checked
        // below can come from nothing but the first time and the sample count.
        queue->Push(stream.Next(count, pushed == 0 ? Start : UnsetTime));
        pushed += count;
        while (Frame frame = queue->Pop())
            given.push_back(frame);
        // Pop has just returned null, so less than one frame may remain; anything more would mean
        // it stopped too early.
        EXPECT_LT(queue->GetQueuedSampleCount(), blocking.frameSize);
    }
    while (Frame frame = queue->Drain(false))
        given.push_back(frame);
    EXPECT_EQ(queue->GetQueuedSampleCount(), 0);

    ASSERT_FALSE(given.empty());
    std::vector<Bytes> planes(info.GetPlanesCount());
    unsigned long long before = 0;
    for (std::size_t index = 0; index < given.size(); ++index) {
        const IDataAudio& frame = *given[index];
        // What is left of the pushed samples at this frame. It is the expected size for the last
        // frame alone, and equals the full frame size when the total divides evenly, as with
        // SameSize.
        const int rest = pushed - static_cast<int>(before);
        ASSERT_EQ(frame.GetSampleCount(), index + 1 < given.size() ? blocking.frameSize : rest) << "frame " << index;
        EXPECT_EQ(frame.GetSampleInfo().sampleFormat.format, info.sampleFormat.format);
        EXPECT_EQ(frame.GetSampleRate(), info.sampleRate);
        EXPECT_EQ(frame.GetChannelLayout(), info.channelLayout.layout);
        // The expected time converts the whole count before this frame in one step. One frame of
        // 1024 at 44100 Hz lasts about 23219.95 microseconds, so a queue that added up rounded
        // durations would stray from this value.
        EXPECT_EQ(frame.GetTimeStamp(), Start + FrameSampleCount2Duration(before, info.sampleRate))
            << "frame " << index;
        EXPECT_EQ(frame.GetDuration(),
            FrameSampleCount2Duration(static_cast<unsigned long long>(frame.GetSampleCount()), info.sampleRate));
        for (std::uint8_t plane = 0; plane < info.GetPlanesCount(); ++plane) {
            const Bytes shown = Testing::PlaneBytes(frame, plane);
            planes[plane].insert(planes[plane].end(), shown.begin(), shown.end());
        }
        before += static_cast<unsigned long long>(frame.GetSampleCount());
    }
    // Comparing the joined bytes rather than frame by frame catches samples lost, doubled or moved
    // at a boundary between two output frames.
    for (std::uint8_t plane = 0; plane < info.GetPlanesCount(); ++plane)
        EXPECT_EQ(planes[plane], stream.Plane(plane)) << "plane " << static_cast<int>(plane);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioReblockerFFTable,
    testing::Combine(testing::ValuesIn(Layouts), testing::ValuesIn(Blockings)),
    [](const testing::TestParamInfo<std::tuple<Layout, Blocking>>& info) {
        // GoogleTest needs unique names of letters, digits and underscores, hence the plain names
        // in both tables, which join to S16Stereo_SameSize and the like.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Planar float: two planes with 4 bytes a sample in each. That is the factor 4 in the byte offsets
// of the tests below, so 1024 samples are 4096 bytes of a plane.
const SampleInfo fltp = SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Stereo);

TEST(AudioReblockerFF, FramesInsideOneInputAreWindowsOnItsBlob)
{
    Stream stream(fltp);
    // Four whole frames and 100 samples over, all in one input, so no output frame has to cross a
    // join.
    const Frame input = stream.Next(4096 + 100, Start);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(input);
    for (int index = 0; index < 4; ++index) {
        const Frame frame = queue->Pop();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetBlob(), input->GetBlob());
        for (std::uint8_t plane = 0; plane < 2; ++plane)
            EXPECT_EQ(frame->GetPlaneConst(plane).data, input->GetPlaneConst(plane).data + index * 1024 * 4);
        // Writes show through, as in any frame that shares a blob.
        frame->GetPlane(1).data[0] = 0x5a;
        EXPECT_EQ(input->GetPlaneConst(1).data[index * 1024 * 4], 0x5a);
    }
    EXPECT_FALSE(queue->Pop());
    // The queue has to keep its own position in the frame. Cutting the caller's frame to mark
    // samples as given would change its count and time here.
    EXPECT_EQ(input->GetSampleCount(), 4096 + 100) << "the input frame itself is not cut";
    EXPECT_EQ(input->GetTimeStamp(), Start);
    const Frame rest = queue->Drain(false);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->GetSampleCount(), 100);
    // The drained rest is a window as well, starting 16384 bytes into the plane, just after the
    // four frames given.
    EXPECT_EQ(rest->GetPlaneConst(0).data, input->GetPlaneConst(0).data + 4096 * 4);
}

TEST(AudioReblockerFF, FramesAcrossAJoinAreOneCopy)
{
    Stream stream(fltp);
    const Frame first = stream.Next(1000, Start);
    const Frame second = stream.Next(1000);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(first);
    EXPECT_FALSE(queue->Pop());
    queue->Push(second);
    const Frame frame = queue->Pop();
    ASSERT_TRUE(frame);
    for (std::uint8_t plane = 0; plane < 2; ++plane) {
        const unsigned char* data = frame->GetPlaneConst(plane).data;
        // The frame takes 1000 samples from the first input and 24 from the second. No single
        // window can show both, so its data must lie outside both blobs.
        EXPECT_FALSE(InBlob(*first, data) || InBlob(*second, data));
        const Bytes& bytes = stream.Plane(plane);
        EXPECT_EQ(Testing::PlaneBytes(*frame, plane), Bytes(bytes.begin(), bytes.begin() + 1024 * 4));
    }
    // The copy is the frame's own: changing the inputs afterwards does not change it.
    const Bytes copied = Testing::PlaneBytes(*frame, 0);
    second->FillSilence();
    EXPECT_EQ(Testing::PlaneBytes(*frame, 0), copied);
    EXPECT_EQ(queue->GetQueuedSampleCount(), 976);
}

// What a holder of the first frame given across a join keeps of it when the second is made.
enum class Holding { Nothing, TheFrame, ItsBlob, NothingButCutFirst, NothingButChangedItsRate };

// The queue keeps the frame it copied into as a spare and may fill it again for the next join.
// Each pass releases the first frame in a different state, and the second frame must be right in
// all of them, while the memory is reused just when the first was let go whole and unchanged.
TEST(AudioReblockerFF, AFrameAcrossAJoinIsCopiedIntoAgainOnlyOnceNobodyHoldsIt)
{
    for (const Holding holding : {Holding::Nothing, Holding::TheFrame, Holding::ItsBlob, Holding::NothingButCutFirst,
             Holding::NothingButChangedItsRate}) {
        Stream stream(fltp);
        const auto queue = AudioReblockerFF::Create(1024);
        // Three inputs of 1000 put a join in both output frames: samples 0 to 1023 cross the one
        // at 1000, samples 1024 to 2047 the one at 2000. A second frame inside one input would be
        // a window and never touch the spare.
        for (int index = 0; index < 3; ++index)
            queue->Push(stream.Next(1000, index == 0 ? Start : UnsetTime));
        Frame first = queue->Pop();
        ASSERT_TRUE(first);
        // Kept for comparing addresses only; the frame behind it may be released before the second
        // Pop.
        const unsigned char* firstData = first->GetPlaneConst(0).data;
        const Bytes firstBytes = Testing::PlaneBytes(*first, 0);
        boost::intrusive_ptr<IBlob> blob = first->GetBlob();
        if (holding != Holding::ItsBlob)
            blob.reset();
        // Released with 1023 samples. Filling it again as it stands would give a second frame that
        // is one sample short.
        if (holding == Holding::NothingButCutFirst)
            first->CutSamplesFromBegin(1);
        // Released with the wrong rate, which would otherwise turn up in the second frame.
        if (holding == Holding::NothingButChangedItsRate)
            first->SetSampleRate(44100);
        if (holding != Holding::TheFrame)
            first.reset();

        const Frame second = queue->Pop();
        ASSERT_TRUE(second);
        ASSERT_EQ(second->GetSampleCount(), 1024);
        EXPECT_EQ(second->GetSampleRate(), 48000);
        EXPECT_EQ(second->GetTimeStamp(), Start + FrameSampleCount2Duration(1024, 48000));
        EXPECT_EQ(
            Testing::PlaneBytes(*second, 0), Bytes(stream.Plane(0).begin() + 4096, stream.Plane(0).begin() + 8192));
        // Same address if and only if nothing was held or changed. A holder of the frame or of
        // just its blob must force new memory, since a refill would overwrite samples still in
        // use.
        EXPECT_EQ(second->GetPlaneConst(0).data == firstData, holding == Holding::Nothing)
            << "holding " << static_cast<int>(holding);
        if (first) {
            EXPECT_EQ(Testing::PlaneBytes(*first, 0), firstBytes);
        }
        // Holding the blob alone counts too: its first 4096 bytes, plane 0 of the first frame,
        // must be unchanged after the second was made.
        if (blob) {
            EXPECT_EQ(Bytes(blob->GetData(), blob->GetData() + 4096), firstBytes);
        }
    }
}

TEST(AudioReblockerFF, DrainGivesTheShortRestOrAWholeFrameEndingInSilence)
{
    for (const Layout& layout : Layouts) {
        const SampleInfo info = SampleInfo::Init(layout.format, 48000, layout.layout);
        for (const bool wholeFrames : {false, true}) {
            Stream stream(info);
            const auto queue = AudioReblockerFF::Create(1024);
            queue->Push(stream.Next(700, Start));
            queue->Push(stream.Next(600));
            // 1300 samples are queued, so the first Drain gives a full frame across the join at
            // 700 whichever way it is called. Just the remaining 276 samples depend on
            // wholeFrames.
            ASSERT_TRUE(queue->Drain(wholeFrames));
            const Frame rest = queue->Drain(wholeFrames);
            ASSERT_TRUE(rest) << layout.name;
            EXPECT_FALSE(queue->Drain(wholeFrames));
            ASSERT_EQ(rest->GetSampleCount(), wholeFrames ? 1024 : 276) << layout.name;
            EXPECT_EQ(rest->GetTimeStamp(), Start + FrameSampleCount2Duration(1024, 48000));
            EXPECT_EQ(rest->GetDuration(), FrameSampleCount2Duration(wholeFrames ? 1024 : 276, 48000));
            // Unsigned 8-bit audio is centred on 0x80; for the signed and float formats silence is
            // all zero bytes. Padding with zeros throughout would fail the U8P layout.
            const unsigned char silence = layout.format == SampleFormats::U8P ? 0x80 : 0;
            for (std::uint8_t plane = 0; plane < info.GetPlanesCount(); ++plane) {
                const Bytes& bytes = stream.Plane(plane);
                const std::size_t restBytes
                    = bytes.size() - static_cast<std::size_t>(info.GetSampleSizePerPlane()) * 1024;
                Bytes expected(bytes.end() - static_cast<long>(restBytes), bytes.end());
                // Lengthens the rest to the size of the plane. For a whole frame that appends 748
                // samples of silence to the 276; for a short rest nothing is added.
                expected.resize(static_cast<std::size_t>(rest->GetPlaneConst(plane).size), silence);
                EXPECT_EQ(Testing::PlaneBytes(*rest, plane), expected)
                    << layout.name << " plane " << static_cast<int>(plane);
            }
        }
    }
}

// The rest is a frame of its own size: the spare frame, of the frame size, would show a sample of
// the frame it gave before after the rest.
TEST(AudioReblockerFF, ADrainedRestAcrossAJoinIsNeverTheSpareFrame)
{
    Stream stream(fltp);
    const auto queue = AudioReblockerFF::Create(4);
    queue->Push(stream.Next(3, Start));
    queue->Push(stream.Next(3));
    ASSERT_TRUE(queue->Pop()); // released at once: the spare is free
    // Makes the rest cross a join: the Pop left 2 samples of the second input, and this adds 1
    // from a third. Without it the rest would be a window and the spare would not come into
    // question. The spare has room for 4 samples, the rest is 3.
    queue->Push(stream.Next(1));
    const Frame rest = queue->Drain(false);
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->GetSampleCount(), 3);
    EXPECT_EQ(rest->GetDuration(), FrameSampleCount2Duration(3, 48000));
    for (std::uint8_t plane = 0; plane < 2; ++plane)
        EXPECT_EQ(
            Testing::PlaneBytes(*rest, plane), Bytes(stream.Plane(plane).end() - 3 * 4, stream.Plane(plane).end()))
            << "plane " << static_cast<int>(plane);
}

TEST(AudioReblockerFF, ARestInsideOneFrameIsAWindowToo)
{
    Stream stream(fltp);
    const Frame input = stream.Next(1500, Start);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(input);
    ASSERT_TRUE(queue->Pop());
    const Frame rest = queue->Drain(false);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->GetPlaneConst(1).data, input->GetPlaneConst(1).data + 1024 * 4);
}

TEST(AudioReblockerFF, LaterTimeStampsAreNotReadSoGapsDoNotShow)
{
    Stream stream(fltp);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(stream.Next(1000, Start));
    // Neither this jump forward nor the step back in the next frame may show in the output, whose
    // 3000 samples come as 1024, 1024 and 952, timed without a break.
    queue->Push(stream.Next(1000, Start + 500000)); // half a second after the first frame's end
    queue->Push(stream.Next(1000, Start - 7));
    const long long expected[]
        = {Start, Start + FrameSampleCount2Duration(1024, 48000), Start + FrameSampleCount2Duration(2048, 48000)};
    for (long long time : expected) {
        const Frame frame = queue->Drain(false);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetTimeStamp(), time);
    }
}

TEST(AudioReblockerFF, AnUnsetFirstTimeStampLeavesEveryTimeUnset)
{
    Stream stream(fltp);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(stream.Next(1000));
    // This time is set but comes too late: the stream took its time, or the lack of one, from its
    // first frame. The 4000 samples give four frames, the last with 928 samples and 96 of silence,
    // and its duration still counts as whole.
    queue->Push(stream.Next(3000, Start));
    while (const Frame frame = queue->Drain(true)) {
        EXPECT_EQ(frame->GetTimeStamp(), UnsetTime);
        EXPECT_EQ(frame->GetDuration(), FrameSampleCount2Duration(1024, 48000));
    }
}

TEST(AudioReblockerFF, ADrainedQueueStartsANewStreamWithTheNextFrame)
{
    Stream stream(fltp);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(stream.Next(1500, Start));
    ASSERT_TRUE(queue->Pop());
    ASSERT_TRUE(queue->Drain(true));
    // The padded frame before took the last 476 samples, so there is nothing left to give, not
    // even a frame of pure silence.
    EXPECT_FALSE(queue->Drain(true));

    const SampleInfo other = SampleInfo::Init(SampleFormats::S16, 44100, ChannelLayout::Mono);
    Stream next(other);
    queue->Push(next.Next(2000, 77));
    const Frame frame = queue->Pop();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetTimeStamp(), 77);
    EXPECT_EQ(frame->GetSampleRate(), 44100);
    // Mono S16 has 2 bytes a sample, so 1024 samples are 2048 bytes. The new stream starts at its
    // own first byte, with nothing left over from the old one.
    EXPECT_EQ(Testing::PlaneBytes(*frame, 0), Bytes(next.Plane(0).begin(), next.Plane(0).begin() + 2048));
}

// With a frame size of 1 the last sample is itself a full frame. The stream must end with the
// Drain that gives it, not with a later one that returns null; otherwise the next push, at another
// rate, would be refused.
TEST(AudioReblockerFF, ADrainThatGivesTheLastSampleEndsTheStream)
{
    const SampleInfo slower = SampleInfo::Init(SampleFormats::FLTP, 44100, ChannelLayout::Stereo);
    for (const bool wholeFrames : {false, true}) {
        Stream stream(fltp);
        const auto queue = AudioReblockerFF::Create(1);
        queue->Push(stream.Next(1, Start));
        ASSERT_TRUE(queue->Drain(wholeFrames));
        Stream next(slower);
        queue->Push(next.Next(1, 77));
        const Frame frame = queue->Pop();
        ASSERT_TRUE(frame) << "whole frames " << wholeFrames;
        EXPECT_EQ(frame->GetSampleRate(), 44100);
        EXPECT_EQ(frame->GetTimeStamp(), 77);
    }
}

// The spare frame of the stream that ended has its format: the new stream's frames across a join
// are frames of their own format, even at the same rate and frame size.
TEST(AudioReblockerFF, ANewStreamGetsFramesOfItsOwnFormatNotTheEndedStreamsSpare)
{
    Stream stream(fltp);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(stream.Next(1000, Start));
    queue->Push(stream.Next(1000));
    ASSERT_TRUE(queue->Pop()); // across the join, released at once: the spare is free
    while (queue->Drain(false)) {
    }

    const SampleInfo mono = SampleInfo::Init(SampleFormats::S16, 48000, ChannelLayout::Mono);
    Stream next(mono);
    queue->Push(next.Next(1000, 77));
    // The second push puts a join inside the first 1024 samples, so the frame has to be a copy and
    // the old spare would be a candidate for it.
    queue->Push(next.Next(1000));
    const Frame frame = queue->Pop();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetSampleFormat(), SampleFormats::S16);
    EXPECT_EQ(frame->GetChannelLayout(), ChannelLayout::Mono);
    EXPECT_EQ(Testing::PlaneBytes(*frame, 0), Bytes(next.Plane(0).begin(), next.Plane(0).begin() + 1024 * 2));
    EXPECT_EQ(frame->GetTimeStamp(), 77);
}

// Popping the last sample is not the end of a stream, unlike draining it. The next frame's time of
// 5 is ignored, the count runs on from 1024, and a frame of another layout is still refused.
TEST(AudioReblockerFF, AQueueEmptiedByPopKeepsItsStream)
{
    Stream stream(fltp);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(stream.Next(1024, Start));
    ASSERT_TRUE(queue->Pop());
    EXPECT_EQ(queue->GetQueuedSampleCount(), 0);
    queue->Push(stream.Next(1024, 5));
    const Frame frame = queue->Pop();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetTimeStamp(), Start + FrameSampleCount2Duration(1024, 48000));
    const SampleInfo mono = SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Mono);
    EXPECT_THROW(queue->Push(DataAudioFF::CreateBySampleCount(mono, 10)), std::invalid_argument);
}

struct Refusal {
    const char* name;
    SampleFormats format;
    int sampleRate;
    ChannelLayout layout;
    const char* message;
};

// Each entry differs from the queued stream in one property, so a check that left out format, rate
// or layout would let one of them through.
const Refusal Refusals[] = {
    {"Format", SampleFormats::S16P, 48000, ChannelLayout::Stereo,
        "Audio frame of s16p at 48000 Hz, stereo does not match the queued stream of fltp at 48000 Hz, stereo"},
    {"Rate", SampleFormats::FLTP, 44100, ChannelLayout::Stereo,
        "Audio frame of fltp at 44100 Hz, stereo does not match the queued stream of fltp at 48000 Hz, stereo"},
    {"Layout", SampleFormats::FLTP, 48000, ChannelLayout::FivePointOne,
        "Audio frame of fltp at 48000 Hz, 5.1(side) does not match the queued stream of fltp at 48000 Hz, stereo"},
};

TEST(AudioReblockerFF, RefusesAnotherFormatRateOrLayoutAndKeepsWhatIsQueued)
{
    for (const Refusal& refusal : Refusals) {
        Stream stream(fltp);
        const auto queue = AudioReblockerFF::Create(1024);
        queue->Push(stream.Next(1000, Start));
        const Frame other = DataAudioFF::CreateBySampleCount(
            SampleInfo::Init(refusal.format, refusal.sampleRate, refusal.layout), 100);
        const auto raised = Caught<Raised<std::invalid_argument>>([&] { queue->Push(other); });
        EXPECT_EQ(FirstLine(raised), refusal.message) << refusal.name;
        EXPECT_EQ(queue->GetQueuedSampleCount(), 1000);
        // The refused frame must leave no trace: these 100 samples have to follow straight on from
        // the 1000 queued before it, and the time must still be the first frame's.
        queue->Push(stream.Next(100));
        const Frame frame = queue->Pop();
        ASSERT_TRUE(frame);
        EXPECT_EQ(Testing::PlaneBytes(*frame, 1), Bytes(stream.Plane(1).begin(), stream.Plane(1).begin() + 1024 * 4));
        EXPECT_EQ(frame->GetTimeStamp(), Start);
    }
}

TEST(AudioReblockerFF, RefusesANullFrameAndAFrameSizeBelowOne)
{
    const auto queue = AudioReblockerFF::Create(1);
    EXPECT_EQ(FirstLine(Caught<Raised<std::invalid_argument>>([&] { queue->Push(nullptr); })),
        "Audio frame to queue is null");
    EXPECT_EQ(queue->GetQueuedSampleCount(), 0);
    for (const int size : {0, -1, INT_MIN})
        EXPECT_EQ(FirstLine(Caught<Raised<std::invalid_argument>>([&] { AudioReblockerFF::Create(size); })),
            "Audio frame size " + std::to_string(size) + " is not positive");
    EXPECT_EQ(AudioReblockerFF::Create(1152)->GetFrameSize(), 1152);
}

// FFmpeg's count of a frame's bytes, tightly packed, as DataAudioFF allocates them: positive for
// a frame it can lay out.
int FrameBytes(const SampleInfo& info, int samples)
{
    // The last argument asks for no padding. FFmpeg returns a negative error code when the size
    // does not fit in an int, which the test below uses to find the limit.
    return av_samples_get_buffer_size(
        nullptr, info.channelLayout.channels, samples, SampleFormatFFMPEGFromTolvek(info.sampleFormat.format), 1);
}

// A frame size is checked against the stream's format at its first frame, before any frame of it
// is allocated; a refused first frame starts no stream.
TEST(AudioReblockerFF, RefusesAtTheFirstPushAFrameSizeNoFrameOfTheStreamCanHold)
{
    const struct {
        SampleInfo info;
        // For fltp stereo a sample takes 8 bytes over both channels: 268435455 of them are
        // 2147483640 bytes, which fits in an int, and one more makes 2147483648, which does not.
        int most; // samples per channel, as FFmpeg counts them
        const char* stream;
    } cases[] = {
        {fltp, 268435455, "fltp at 48000 Hz, stereo"},
        {SampleInfo::Init(SampleFormats::DBL, 44100, ChannelLayout::Quad), 67108863, "dbl at 44100 Hz, quad"},
        {SampleInfo::Init(SampleFormats::S16, 48000, ChannelLayout::FivePointOne), 178956970,
            "s16 at 48000 Hz, 5.1(side)"},
    };
    const SampleInfo small = SampleInfo::Init(SampleFormats::U8, 8000, ChannelLayout::Mono);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        ASSERT_GT(FrameBytes(c.info, c.most), 0);
        ASSERT_LT(FrameBytes(c.info, c.most + 1), 0);
        EXPECT_NO_THROW(AudioReblockerFF::Create(c.most)->Push(DataAudioFF::CreateBySampleCount(c.info, 10)));
        // Create accepts the size because it knows no format yet. The refusal has to come from
        // Push, and the frame pushed has just 10 samples, so nothing of the huge size is allocated
        // by this test.
        const auto queue = AudioReblockerFF::Create(c.most + 1);
        const auto refused
            = Caught<Raised<std::invalid_argument>>([&] { queue->Push(DataAudioFF::CreateBySampleCount(c.info, 10)); });
        EXPECT_EQ(FirstLine(refused),
            "Audio frame size " + std::to_string(c.most + 1) + " is more than the " + std::to_string(c.most)
                + " samples a frame of " + c.stream + " can hold");
        EXPECT_EQ(queue->GetQueuedSampleCount(), 0);
        queue->Push(DataAudioFF::CreateBySampleCount(small, 10)); // a stream of another format begins
        EXPECT_EQ(queue->GetQueuedSampleCount(), 10);
    }
    // One byte a sample: the most is INT_MAX less the byte of the one channel.
    EXPECT_NO_THROW(AudioReblockerFF::Create(INT_MAX - 1)->Push(DataAudioFF::CreateBySampleCount(small, 1)));
    // One above the limit for mono U8. Here too Create itself succeeds and the first Push throws.
    EXPECT_EQ(FirstLine(Caught<Raised<std::invalid_argument>>(
                  [&] { AudioReblockerFF::Create(INT_MAX)->Push(DataAudioFF::CreateBySampleCount(small, 1)); })),
        "Audio frame size 2147483647 is more than the 2147483646 samples a frame of u8 at 8000 Hz, mono can hold");
}

TEST(AudioReblockerFF, AFrameCutWhileQueuedIsRefusedWhenItsSamplesAreGiven)
{
    Stream stream(fltp);
    const Frame first = stream.Next(1000, Start);
    const Frame second = stream.Next(1000);
    const auto queue = AudioReblockerFF::Create(1024);
    queue->Push(first);
    queue->Push(second);
    // The queue shares the frame with its caller, so this cut reaches samples that were counted as
    // 1000 when pushed. The Pop below needs 24 of them and must throw rather than give shifted
    // audio.
    second->CutSamplesFromBegin(10);
    EXPECT_EQ(FirstLine(Caught<Raised<std::logic_error>>([&] { queue->Pop(); })),
        "Queued audio frame of 1000 samples was cut to 990 while queued");
    // The failed Pop takes nothing, so the count still stands at what was pushed.
    EXPECT_EQ(queue->GetQueuedSampleCount(), 2000);
}

// Only the frames the samples given come from are asked: the samples before a cut frame are
// given, and the refusal comes with the first frame that reaches into it.
TEST(AudioReblockerFF, AFrameCutWhileQueuedIsRefusedOnlyOnceItsSamplesAreDue)
{
    Stream stream(fltp);
    const Frame first = stream.Next(1500, Start);
    const Frame second = stream.Next(1000);
    const auto queue = AudioReblockerFF::Create(1000);
    queue->Push(first);
    queue->Push(second);
    second->CutSamplesFromBegin(10);
    // The first 1000 samples lie wholly in the first input. The next frame needs its last 500 and
    // 500 from the cut one, so that is where the refusal begins.
    EXPECT_NE(queue->Pop(), nullptr);
    EXPECT_EQ(FirstLine(Caught<Raised<std::logic_error>>([&] { queue->Pop(); })),
        "Queued audio frame of 1000 samples was cut to 990 while queued");
    // Draining is no way round the check: it refuses for the same reason, and the count stays at
    // 2500 less the 1000 given.
    EXPECT_EQ(FirstLine(Caught<Raised<std::logic_error>>([&] { queue->Drain(false); })),
        "Queued audio frame of 1000 samples was cut to 990 while queued");
    EXPECT_EQ(queue->GetQueuedSampleCount(), 1500);
}

} // namespace
