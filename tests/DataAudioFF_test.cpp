/*
 * Checks audio frames made by DataAudioFF: how they are made, cut, cloned, silenced and refused,
 * and how CutToSpan trims them to a stretch of a stream. The usual path is to fill a frame with
 * recognisable bytes, apply one operation, then compare its pointers, counts, times and blob with
 * what FFmpeg's own sample functions give for the same format. Cuts, foreign records and spans are
 * tables whose rows hold both the input and the state expected afterwards. A cut frame keeps its
 * blob, so offsets are measured against the blob's full planes. Times are in microseconds, and
 * INT64_MIN marks a time that is not set.
 */
#include "Proc/MediaTypes/DataAudioFF.h"

#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/Private/ChannelLayouts.h"
#include "support/AllocationLimit.h"
#include "support/AudioFrames.h"
#include "support/AudioLayouts.h"
#include "support/CodecLayouts.h"
#include "support/Patterns.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Conf::ChannelLayout;
using Conf::SampleFormats;
using Conf::SampleInfo;
using Testing::AllocationLimit;
using Testing::ExpectThrowSite;
using Testing::Layout;
using Testing::LayoutName;
using Testing::Layouts;
using Testing::PlaneBytes;

namespace {

// These texts are compared whole with the description carried by the exception, so rewording one
// in the frame's source means rewording it here as well.
constexpr const char* InvalidParameters
    = "Unable to allocate memory for DataAudioFF: number of samples is 0, or other parameters are invalid";
// Expected in two situations: a buffer of no bytes or a format without a sample size in
// CreateByBuffer, and a cut that would leave the frame without samples.
constexpr const char* NullSize = "Audio buffer size is NULL, or sample size is NULL";
constexpr const char* IncorrectSize = "Incorrect audio buffer size - it should be multiple of sampleSize";
constexpr const char* NegativeCut = "Could not cut negative number of samples.";
constexpr const char* BeyondBounds = "Trying to cut beyond frame bounds.";

// At the default rate of 1000 Hz one sample lasts 1000 us, so expected times can be read off
// sample counts: 5 samples last 5000.
SampleInfo InfoOf(const Layout& layout, int rate = 1000)
{
    return SampleInfo::Init(layout.format, rate, layout.layout);
}

AVSampleFormat FormatOf(const SampleInfo& info) { return SampleFormatFFMPEGFromTolvek(info.sampleFormat.format); }

int ChannelsOf(const SampleInfo& info) { return info.channelLayout.channels; }

// Alignment 1 means no padding between or after planes: 37 stereo S16 samples take 37 * 2 * 2 =
// 148 bytes. FFmpeg answers bad parameters with a negative number, which Pattern would turn into a
// huge size, so callers pass a valid format, layout and count.
int BufferSize(const SampleInfo& info, int count)
{
    return av_samples_get_buffer_size(nullptr, ChannelsOf(info), count, FormatOf(info), 1);
}

// Where FFmpeg puts each plane of `count` samples laid out from `base` with alignment 1.
std::vector<unsigned char*> FFmpegPlanes(unsigned char* base, const SampleInfo& info, int count)
{
    // One slot per channel is enough for both kinds of format. FFmpeg fills a slot for each
    // channel of a planar format and just the first slot for a packed one; the resize below drops
    // the slots that are not planes.
    std::vector<unsigned char*> planes(static_cast<std::size_t>(ChannelsOf(info)), nullptr);
    int linesize = 0;
    EXPECT_GE(av_samples_fill_arrays(planes.data(), &linesize, base, ChannelsOf(info), count, FormatOf(info), 1), 0);
    planes.resize(info.GetPlanesCount());
    return planes;
}

// Bytes that tell where they came from, for a buffer of `count` samples.
std::vector<unsigned char> Pattern(const SampleInfo& info, int count)
{
    return Testing::PatternBytes(static_cast<std::size_t>(BufferSize(info, count)));
}

// Returns the whole blob, including bytes that a cut no longer shows. That is how tests see
// whether a cut left the hidden samples alone or moved them.
std::vector<unsigned char> BlobBytes(const IDataAudio& frame)
{
    const boost::intrusive_ptr<IBlob> blob = frame.GetBlob();
    return {blob->GetData(), blob->GetData() + blob->GetSize()};
}

// The frame's layout is the expected one, in channel order and of as many channels as its mask
// names, as FFmpeg reads it.
void ExpectLayoutInStep(const AVFrame& frame, const SampleInfo& info)
{
    // The layout's enumerator value doubles as FFmpeg's channel mask, 0x3 for stereo, so a plain
    // cast gives the value to compare with.
    const auto mask = static_cast<std::uint64_t>(info.channelLayout.layout);
    EXPECT_EQ(ChannelLayouts::Channels(frame), ChannelsOf(info));
    EXPECT_EQ(ChannelLayouts::Mask(frame), mask);
    EXPECT_EQ(ChannelLayouts::MaskOf(frame), mask);
}

// data[] mirrors the first 8 entries of extended_data, which has an array of its own exactly when
// FFmpeg needs one (more than 8 planes).
void ExpectPlanePointersMirrored(const AVFrame& frame, const SampleInfo& info)
{
    // With 8 planes extended_data must still point at data itself; with 9 it must be a separate
    // array. The loop then catches a cut that advanced the pointers in one of the two arrays and
    // not in the other.
    EXPECT_EQ(frame.extended_data != frame.data, info.GetPlanesCount() > AV_NUM_DATA_POINTERS);
    for (int index = 0; index < std::min<int>(info.GetPlanesCount(), AV_NUM_DATA_POINTERS); ++index)
        EXPECT_EQ(frame.data[index], frame.extended_data[index]) << "plane " << index;
}

constexpr const char* AudioSource = "Proc/MediaTypes/DataAudioFF.cpp";

// `call` raises a Tolvek::Exception with `description` from `function` of the audio frame's source.
void ExpectFailure(const std::function<void()>& call, const char* description, const char* function)
{
    // An exception of another type is not caught here and leaves the helper, so gtest reports it
    // as a failure of the running test.
    try {
        call();
        ADD_FAILURE() << "no exception, expected \"" << description << '"';
    } catch (const Exception& caught) {
        // The lookup gives a pointer into the caught exception, or null when no description was
        // attached. The assertion below stops the null from being dereferenced; it returns from
        // this helper, not from the test that called it.
        const std::string* text = boost::get_error_info<TagDescription>(caught);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, description);
        ExpectThrowSite(caught, AudioSource, function);
        EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
    }
}

// `call` raises the standard class E with `message`, a line feed and the call stack, from
// `function` of `file`.
template <class E>
void ExpectStandardFailure(
    const std::function<void()>& call, const std::string& message, const char* file, const char* function)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected \"" << message << '"';
    } catch (const E& caught) {
        const std::string what = caught.what();
        // The line feed is part of the comparison, so a message that merely begins with the
        // expected text fails: "Audio buffer of 4 bytes is null" must be the complete first line.
        EXPECT_EQ(what.compare(0, message.size() + 1, message + '\n'), 0) << what;
        // Something has to follow the line feed. The content of the call stack is not compared,
        // since it differs between builds.
        EXPECT_GT(what.size(), message.size() + 1) << "no call stack";
        ExpectThrowSite(caught, file, function);
    }
}

} // namespace

// Each TEST_P on this fixture, wherever it stands below, runs once for each entry of
// Testing::Layouts, so its expectations have to hold for packed and planar formats alike and are
// computed from the SampleInfo.
class AudioLayouts : public testing::TestWithParam<Layout> {};

INSTANTIATE_TEST_SUITE_P(DataAudioFF, AudioLayouts, testing::ValuesIn(Layouts), LayoutName);

TEST_P(AudioLayouts, NewFrameLaysOutItsPlanesAsFFmpegDoesInOneBlob)
{
    const SampleInfo info = InfoOf(GetParam(), 48000);
    // An odd count that is no multiple of a usual alignment: any padding would change the blob's
    // size or shift the planes after the first.
    const int count = 37;
    const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateBySampleCount(info, count);
    EXPECT_EQ(frame->GetRefCount(), 1u);
    EXPECT_EQ(frame->GetType(), FrameAllocType::Default);
    // A new frame has a duration, worked out from its count and rate, but no time stamp until one
    // is set.
    EXPECT_EQ(frame->GetTimeStamp(), INT64_MIN);
    EXPECT_EQ(frame->GetDuration(), FrameSampleCount2Duration(count, 48000));
    EXPECT_EQ(frame->GetSampleCount(), count);
    EXPECT_EQ(frame->GetSampleRate(), 48000);
    EXPECT_EQ(frame->GetChannelsCount(), ChannelsOf(info));
    EXPECT_EQ(frame->GetSampleFormat(), GetParam().format);
    EXPECT_EQ(frame->GetChannelLayout(), GetParam().layout);
    // Addresses are compared, not values: both infos must refer to the very same records. The
    // makers insist on that identity, as the foreign records further down show.
    EXPECT_EQ(&frame->GetSampleInfo().sampleFormat, &info.sampleFormat);
    EXPECT_EQ(&frame->GetSampleInfo().channelLayout, &info.channelLayout);

    const boost::intrusive_ptr<IBlob> blob = frame->GetBlob();
    ASSERT_EQ(blob->GetSize(), static_cast<unsigned long long>(BufferSize(info, count)));
    const AVFrame& avFrame = frame->GetFrame();
    EXPECT_EQ(avFrame.format, FormatOf(info));
    // No FFmpeg buffer reference is attached, because the blob owns the memory. FFmpeg therefore
    // treats the frame as not reference counted and copies its samples when asked for a clone.
    EXPECT_EQ(avFrame.buf[0], nullptr);
    ExpectLayoutInStep(avFrame, info);
    ExpectPlanePointersMirrored(avFrame, info);
    const std::vector<unsigned char*> expected = FFmpegPlanes(blob->GetData(), info, count);
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        EXPECT_EQ(avFrame.extended_data[index], expected[index]) << "plane " << int(index);
        EXPECT_EQ(frame->GetPlane(index).data, expected[index]);
        // The size per plane counts one channel for a planar format and all channels for a packed
        // one. For 37 stereo samples that is 37 * 2 = 74 bytes in each S16P plane and 37 * 4 = 148
        // in the one S16 plane.
        EXPECT_EQ(frame->GetPlaneConst(index).size, info.GetSampleSizePerPlane() * count);
    }
    EXPECT_EQ(avFrame.linesize[0], info.GetSampleSizePerPlane() * count);
}

TEST_P(AudioLayouts, BufferIsCopiedAndTheCallersBytesStayTheirs)
{
    const SampleInfo info = InfoOf(GetParam());
    std::vector<unsigned char> bytes = Pattern(info, 5);
    const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateByBuffer(info, bytes.data(), bytes.size());
    EXPECT_EQ(frame->GetSampleCount(), 5);
    EXPECT_EQ(frame->GetTimeStamp(), INT64_MIN);
    EXPECT_EQ(frame->GetDuration(), 5000);
    EXPECT_NE(frame->GetBlob()->GetData(), bytes.data());
    // The copy is taken before the caller's buffer is cleared. A frame that still read from that
    // buffer would now show zeros instead of the pattern.
    const std::vector<unsigned char> original = bytes;
    bytes.assign(bytes.size(), 0);
    EXPECT_EQ(BlobBytes(*frame), original);
}

TEST_P(AudioLayouts, SilenceCoversTheShownSamplesOnlyAndReachesSharingFrames)
{
    const SampleInfo info = InfoOf(GetParam());
    const std::vector<unsigned char> bytes = Pattern(info, 10);
    const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateByBuffer(info, bytes.data(), bytes.size());
    // Cloned before the cuts, so it goes on showing all 10 samples of the shared blob. Through it
    // the test can look at the samples that the cut frame has hidden.
    const boost::intrusive_ptr<IDataAudio> sharing = frame->Clone(false);
    frame->CutSamplesFromBegin(2);
    frame->CutSamplesFromEnd(3);
    frame->FillSilence();

    const bool unsigned8 = GetParam().format == SampleFormats::U8 || GetParam().format == SampleFormats::U8P;
    // Unsigned 8-bit samples have their midpoint at 0x80; signed and floating-point samples are
    // silent when their bytes are zero.
    const unsigned char silence = unsigned8 ? 0x80 : 0x00;
    const int sampleBytes = info.GetSampleSizePerPlane();
    const std::vector<unsigned char> after = BlobBytes(*sharing);
    const unsigned char* base = sharing->GetBlob()->GetData();
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        // The sharing frame is uncut, so its plane pointer less the blob's base is where the plane
        // begins in the byte vector.
        const std::size_t planeStart = static_cast<std::size_t>(sharing->GetPlaneConst(index).data - base);
        for (int sample = 0; sample < 10; ++sample)
            for (int byte = 0; byte < sampleBytes; ++byte) {
                const std::size_t at = planeStart + static_cast<std::size_t>(sample * sampleBytes + byte);
                // Cutting 2 samples from the front and 3 from the back leaves samples 2 to 6
                // silenced. Samples 0, 1 and 7 to 9 must keep their pattern, which fails if the
                // silence starts at the blob's beginning or runs on for the original count.
                EXPECT_EQ(after[at], sample >= 2 && sample < 7 ? silence : bytes[at]) << "plane " << int(index);
            }
    }
}

TEST_P(AudioLayouts, PlaneIndexBeyondTheFramesPlanesIsOutOfRange)
{
    const SampleInfo info = InfoOf(GetParam());
    const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateBySampleCount(info, 4);
    const int planes = info.GetPlanesCount();
    EXPECT_EQ(
        frame->GetPlaneConst(static_cast<std::uint8_t>(planes - 1)).data, frame->GetFrame().extended_data[planes - 1]);
    // The first index past the planes, the first past AVFrame::data, and the largest.
    for (const int index : {planes, std::max(planes, AV_NUM_DATA_POINTERS), 255}) {
        // With two planes the loop tries 2, 8 and 255, and the first gives "Audio plane 2 is
        // beyond the frame's 2 planes". From 8 planes up the first two indexes coincide.
        const std::string message
            = "Audio plane " + std::to_string(index) + " is beyond the frame's " + std::to_string(planes) + " planes";
        const auto plane = static_cast<std::uint8_t>(index);
        ExpectStandardFailure<std::out_of_range>(
            [&] { frame->GetPlane(plane); }, message, AudioSource, "DataAudioFF::GetPlane(");
        ExpectStandardFailure<std::out_of_range>(
            [&] { frame->GetPlaneConst(plane); }, message, AudioSource, "DataAudioFF::GetPlaneConst(");
    }
}

// Cuts of a frame of 100 samples at 1000 Hz (one sample per millisecond) that starts at 5 s.
constexpr long long Start = 5000000;

using Operation = std::function<void(IDataAudio&)>;

// The makers below capture their arguments by value, so an operation can sit in a constant table
// and be applied later to whatever frame a test has made.
Operation SamplesFromBegin(int count)
{
    return [count](IDataAudio& frame) { frame.CutSamplesFromBegin(count); };
}
Operation SamplesFromEnd(int count)
{
    return [count](IDataAudio& frame) { frame.CutSamplesFromEnd(count); };
}
// The argument here is a duration, not a count of samples. The frame converts it with its sample
// rate, so 10000 at 1000 Hz cuts 10 samples.
Operation FromBegin(long long length)
{
    return [length](IDataAudio& frame) { frame.CutFromBegin(length); };
}
Operation FromEnd(long long length)
{
    return [length](IDataAudio& frame) { frame.CutFromEnd(length); };
}
// The start is counted from the frame's own beginning, not on the stream's time line: 0 is the
// first sample even though the frame is stamped 5 s.
Operation FromCenter(long long start, long long length)
{
    return [start, length](IDataAudio& frame) { frame.CutFromCenter(start, length); };
}

// What the frame shows afterwards: samples [first, first + count) of the original planes.
struct Outcome {
    // A null here also selects the path in the test: the cut is applied directly instead of
    // through ExpectFailure.
    const char* failure; // description of the expected failure, or null
    // This can be an inner method. CutFromBegin and CutFromEnd hand over to the cuts by sample
    // count, and CutFromCenter does so for a cut that touches an edge, so a refusal may be raised
    // there.
    const char* thrower; // the raising function when it fails
    // Counted in the uncut planes of the blob, so cutting 10 samples from the front gives 10,
    // while cutting from the back or the middle gives 0.
    int first;
    int count;
    long long timeStamp;
    long long duration;
};

Outcome Shows(int first, int count, long long timeStamp, long long duration)
{
    return {nullptr, "", first, count, timeStamp, duration};
}
// A refused cut leaves the frame as it was.
Outcome Refused(const char* failure, const char* thrower) { return {failure, thrower, 0, 100, Start, 100000}; }

// The move inside each plane that a cut from the center makes: `samples` samples from `from` to `to`.
struct Move {
    // The three fields are passed to av_samples_copy as destination offset, source offset and
    // count. An empty Move copies no samples, which suits a cut that changes pointers and counts
    // and leaves the bytes alone.
    int to;
    int from;
    int samples;
};

// The outcome describes what the frame shows and the move what happens to the blob's bytes. They
// are separate because a cut at an edge changes the view alone, while a cut from the middle also
// closes the gap in memory.
struct Cut {
    const char* name;
    Operation apply;
    Outcome outcome;
    Move move;
};

// Named by its name: gtest would otherwise print the bytes of the struct, padding included,
// which valgrind reports as reads of uninitialised memory.
void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

// CenterMiddle removes samples 40 to 49: the tail of 100 - 50 = 50 samples moves from 50 to 40, 90
// remain and the time stamp stays. CenterFromBeforeStartToEnd ends at -10000 + 110000 = 100000,
// the duration, so it becomes an end cut of 110 samples and is refused there.
// CenterNegativeLengthAtStart is refused although -400 us would round to no samples, so the sign
// is judged before rounding. CenterEndOverflows needs a bounds check that does not add start and
// length, since LLONG_MAX - 5 + 10 does not fit.
const Cut Cuts[] = {
    {"SamplesFromBegin", SamplesFromBegin(10), Shows(10, 90, Start + 10000, 90000), {}},
    {"NoSamplesFromBegin", SamplesFromBegin(0), Shows(0, 100, Start, 100000), {}},
    {"AllButOneFromBegin", SamplesFromBegin(99), Shows(99, 1, Start + 99000, 1000), {}},
    {"AllFromBegin", SamplesFromBegin(100), Refused(NullSize, "CutSamplesFromBegin"), {}},
    {"NegativeFromBegin", SamplesFromBegin(-1), Refused(NegativeCut, "CutSamplesFromBegin"), {}},
    {"SamplesFromEnd", SamplesFromEnd(10), Shows(0, 90, Start, 90000), {}},
    {"AllButOneFromEnd", SamplesFromEnd(99), Shows(0, 1, Start, 1000), {}},
    {"AllFromEnd", SamplesFromEnd(100), Refused(NullSize, "CutSamplesFromEnd"), {}},
    {"NegativeFromEnd", SamplesFromEnd(-1), Refused(NegativeCut, "CutSamplesFromEnd"), {}},
    // 2.4 ms covers 2 whole samples (to nearest).
    {"DurationFromBegin", FromBegin(2400), Shows(2, 98, Start + 2000, 98000), {}},
    {"DurationFromEnd", FromEnd(10000), Shows(0, 90, Start, 90000), {}},
    {"NegativeDurationFromBegin", FromBegin(-1000), Refused(NegativeCut, "CutSamplesFromBegin"), {}},
    {"WholeDurationFromEnd", FromEnd(100000), Refused(NullSize, "CutSamplesFromEnd"), {}},
    {"CenterAtStart", FromCenter(0, 10000), Shows(10, 90, Start + 10000, 90000), {}},
    {"CenterAtEnd", FromCenter(90000, 10000), Shows(0, 90, Start, 90000), {}},
    {"CenterEmptyAtEnd", FromCenter(100000, 0), Shows(0, 100, Start, 100000), {}},
    {"CenterMiddle", FromCenter(40000, 10000), Shows(0, 90, Start, 90000), {40, 50, 50}},
    {"CenterAllButTwo", FromCenter(1000, 98000), Shows(0, 2, Start, 2000), {1, 99, 1}},
    // 0.4 samples in and 99 samples long: the start rounds to 0 and one sample is left.
    {"CenterRoundedToOneLeft", FromCenter(400, 99000), Shows(0, 1, Start, 1000), {0, 99, 1}},
    // 99.6 samples long rounds to all 100: refused before anything changed.
    {"CenterRoundedToNoneLeft", FromCenter(100, 99600), Refused(NullSize, "CutFromCenter"), {}},
    {"CenterPastTheEnd", FromCenter(90000, 20000), Refused(BeyondBounds, "CutFromCenter"), {}},
    {"CenterBeforeTheStart", FromCenter(-10000, 20000), Refused(BeyondBounds, "CutFromCenter"), {}},
    {"CenterStartingAtTheEnd", FromCenter(100000, 10), Refused(BeyondBounds, "CutFromCenter"), {}},
    {"CenterEndOverflows", FromCenter(LLONG_MAX - 5, 10), Refused(BeyondBounds, "CutFromCenter"), {}},
    // Ending at the duration hands the cut to the end, whatever the start.
    {"CenterFromBeforeStartToEnd", FromCenter(-10000, 110000), Refused(NullSize, "CutSamplesFromEnd"), {}},
    {"CenterNegativeLength", FromCenter(40000, -10000), Refused(BeyondBounds, "CutFromCenter"), {}},
    {"CenterNegativeLengthAtStart", FromCenter(0, -400), Refused(BeyondBounds, "CutFromCenter"), {}},
};

class AudioCuts : public testing::TestWithParam<std::tuple<Cut, Layout>> {};

// Each cut runs with each of the layout kinds. gtest accepts letters, digits and underscores in a
// test name and wants each name once, so both parts must keep to that and differ within their own
// table.
INSTANTIATE_TEST_SUITE_P(DataAudioFF, AudioCuts,
    testing::Combine(testing::ValuesIn(Cuts), testing::ValuesIn(Testing::LayoutKinds)),
    [](const testing::TestParamInfo<std::tuple<Cut, Layout>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The shown samples are [first, first + count) of the blob's planes, whose bytes are the original
// ones, or the original ones with the tail moved by hand with av_samples_copy.
TEST_P(AudioCuts, CutShowsTheExpectedSamplesAndTimes)
{
    const Cut& cut = std::get<0>(GetParam());
    const SampleInfo info = InfoOf(std::get<1>(GetParam()));
    const std::vector<unsigned char> original = Pattern(info, 100);
    const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateByBuffer(info, original.data(), original.size());
    // A frame made from a buffer has no time stamp, and the outcomes give times counted from
    // Start, so it is set before the cut.
    frame->SetTimeStamp(Start);

    const Outcome& outcome = cut.outcome;
    // Both branches continue into the same checks below. For a refused cut these compare bytes,
    // pointers, count and times with the original frame, which shows that nothing was changed
    // before the exception.
    if (outcome.failure)
        ExpectFailure([&] { cut.apply(*frame); }, outcome.failure, outcome.thrower);
    else
        cut.apply(*frame);

    std::vector<unsigned char> expected = original;
    // The pointers lead into the expected bytes, so the copy below moves samples within that
    // vector. Source and destination may overlap, as in moving 50 samples from 50 to 40, and
    // av_samples_copy allows for that.
    std::vector<unsigned char*> planes = FFmpegPlanes(expected.data(), info, 100);
    ASSERT_EQ(av_samples_copy(planes.data(), planes.data(), cut.move.to, cut.move.from, cut.move.samples,
                  ChannelsOf(info), FormatOf(info)),
        0);
    EXPECT_EQ(BlobBytes(*frame), expected);

    const AVFrame& avFrame = frame->GetFrame();
    const std::ptrdiff_t sampleBytes = info.GetSampleSizePerPlane();
    // Laid out for the original 100 samples, whatever the cut left, because the blob keeps its
    // size and the planes keep their places in it. Using the new count would put each planar plane
    // after the first too early.
    const std::vector<unsigned char*> blobPlanes = FFmpegPlanes(frame->GetBlob()->GetData(), info, 100);
    EXPECT_EQ(frame->GetSampleCount(), outcome.count);
    EXPECT_EQ(avFrame.linesize[0], outcome.count * sampleBytes);
    EXPECT_EQ(frame->GetTimeStamp(), outcome.timeStamp);
    EXPECT_EQ(frame->GetDuration(), outcome.duration);
    ExpectPlanePointersMirrored(avFrame, info);
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        // After 10 samples of packed stereo S16 are cut from the front, the plane starts 10 * 4 =
        // 40 bytes into the blob; after an end cut it still starts at 0.
        EXPECT_EQ(frame->GetPlaneConst(index).data, blobPlanes[index] + outcome.first * sampleBytes) << int(index);
        EXPECT_EQ(frame->GetPlaneConst(index).size, outcome.count * sampleBytes);
    }
}

// After a cut at either end the duration is that of the samples left, not the old duration less
// the cut's: at 44.1 kHz 1024 samples last 23220 us and 14 of them 317 us, yet the other 1010
// last 22902 us; and a duration stored with SetDuration is replaced.
struct EndCutDuration {
    const char* name;
    long long stored; // set before the cut, or unset to keep the samples' own
    Operation cut;
    long long timeStamp;
    long long duration;
};

// Subtracting would give 23220 - 317 = 22903, one more than the 22902 expected here. FromEnd(317)
// covers 317 * 44100 / 1000000 = 13.98 samples, which rounds to 14, so the last row leaves the
// same 1010 samples as the others. A front cut also advances the time stamp by the 317 us of the
// samples removed.
const EndCutDuration EndCutDurations[] = {
    {"FromEnd", INT64_MIN, SamplesFromEnd(14), Start, 22902},
    {"FromBegin", INT64_MIN, SamplesFromBegin(14), Start + 317, 22902},
    {"FromEndAfterSetDuration", 5000, SamplesFromEnd(14), Start, 22902},
    {"FromBeginAfterSetDuration", 5000, SamplesFromBegin(14), Start + 317, 22902},
    {"DurationFromEnd", 5000, FromEnd(317), Start, 22902},
};

TEST(DataAudioFF, CutAtEitherEndTakesTheDurationOfTheSamplesLeft)
{
    const SampleInfo info = SampleInfo::Init(SampleFormats::S16, 44100, ChannelLayout::Stereo);
    ASSERT_EQ(FrameSampleCount2Duration(1024, 44100), 23220);
    for (const EndCutDuration& test : EndCutDurations) {
        SCOPED_TRACE(test.name);
        const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateBySampleCount(info, 1024);
        frame->SetTimeStamp(Start);
        if (test.stored != INT64_MIN)
            frame->SetDuration(test.stored);
        test.cut(*frame);
        EXPECT_EQ(frame->GetSampleCount(), 1010);
        EXPECT_EQ(frame->GetTimeStamp(), test.timeStamp);
        EXPECT_EQ(frame->GetDuration(), test.duration);
    }
}

TEST(DataAudioFF, UnsetTimeStampStaysUnsetThroughACutFromTheStart)
{
    const boost::intrusive_ptr<IDataAudio> frame
        = DataAudioFF::CreateBySampleCount(SampleInfo::Init(SampleFormats::S16, 1000, ChannelLayout::Stereo), 10);
    // Adding the 3000 us of the cut to INT64_MIN would turn the marker for an unset time into an
    // ordinary, meaningless one.
    frame->CutSamplesFromBegin(3);
    EXPECT_EQ(frame->GetTimeStamp(), INT64_MIN);
    EXPECT_EQ(frame->GetDuration(), 7000);
    // Without a sample rate the cut's duration is unknown, so neither time can be kept.
    frame->SetTimeStamp(Start);
    // The duration is a stored value, so losing the rate does not disturb it; it is lost at the
    // next cut, which has to work it out anew.
    frame->SetSampleRate(0);
    EXPECT_EQ(frame->GetDuration(), 7000);
    frame->CutSamplesFromBegin(1);
    EXPECT_EQ(frame->GetTimeStamp(), INT64_MIN);
    EXPECT_EQ(frame->GetDuration(), INT64_MIN);
    // The missing rate does not prevent the cut itself: 10 samples less 3 and then 1 leave 6.
    EXPECT_EQ(frame->GetSampleCount(), 6);
}

// The makers differ in where a bad argument is caught: byte sizes and pointers in CreateByBuffer,
// sample counts and layouts in the constructor both makers reach. For the last case, (1 << 34) + 4
// bytes at 4 bytes a sample are 2^32 + 1 samples, which cut down to 32 bits would look like a
// valid frame of 1.
TEST(DataAudioFF, MakingFromBadParametersFails)
{
    const SampleInfo stereo16 = SampleInfo::Init(SampleFormats::S16, 48000, ChannelLayout::Stereo);
    const unsigned char bytes[5] = {};
    const char* constructor = "DataAudioFF::DataAudioFF";
    ExpectFailure([&] { DataAudioFF::CreateBySampleCount(stereo16, 0); }, InvalidParameters, constructor);
    ExpectFailure([&] { DataAudioFF::CreateBySampleCount(stereo16, -1); }, InvalidParameters, constructor);
    // FFmpeg refuses a buffer beyond INT_MAX bytes.
    ExpectFailure([&] { DataAudioFF::CreateBySampleCount(stereo16, INT_MAX / 2); }, InvalidParameters, constructor);
    ExpectFailure(
        [&] { DataAudioFF::CreateBySampleCount(SampleInfo::Init(SampleFormats::S16, 48000, ChannelLayout::None), 8); },
        InvalidParameters, constructor);

    // One stereo S16 sample is 4 bytes, so 4 is the smallest size accepted and 5 is not a whole
    // number of samples.
    EXPECT_EQ(DataAudioFF::CreateByBuffer(stereo16, bytes, 4)->GetSampleCount(), 1);
    ExpectFailure([&] { DataAudioFF::CreateByBuffer(stereo16, bytes, 5); }, IncorrectSize, "CreateByBuffer");
    ExpectFailure([&] { DataAudioFF::CreateByBuffer(stereo16, bytes, 0); }, NullSize, "CreateByBuffer");
    ExpectFailure([&] { DataAudioFF::CreateByBuffer(stereo16, nullptr, 0); }, NullSize, "CreateByBuffer");
    // The size is judged before the pointer: null with 0 bytes counts as an empty buffer, while
    // null with 4 bytes is an invalid argument that raises a standard exception instead of the
    // library's own.
    ExpectStandardFailure<std::invalid_argument>([&] { DataAudioFF::CreateByBuffer(stereo16, nullptr, 4); },
        "Audio buffer of 4 bytes is null", AudioSource, "CreateByBuffer");
    // Without a sample format there is no sample size to divide the 4 bytes by, so this is
    // reported like an empty buffer.
    ExpectFailure(
        [&] {
            DataAudioFF::CreateByBuffer(SampleInfo::Init(SampleFormats::None, 48000, ChannelLayout::Stereo), bytes, 4);
        },
        NullSize, "CreateByBuffer");
    // More samples than an int holds are refused, not truncated into a shorter frame; the bytes
    // are never read.
    ExpectFailure(
        [&] { DataAudioFF::CreateByBuffer(stereo16, bytes, (1ull << 34) + 4); }, InvalidParameters, constructor);
}

// Records of the caller's own, each at odds with the tables in one way. A frame made from one would
// lay out other planes or bytes than GetSampleInfo, which reads the tables, describes.
const Conf::ChannelLayoutRecord StereoOfOneChannel{ChannelLayout::Stereo, 1};
// Equal to the table's stereo record in mask and channel count. It is refused purely because it is
// another object.
const Conf::ChannelLayoutRecord StereoCopy{ChannelLayout::Stereo, 2};
const Conf::ChannelLayoutRecord NoneOfTwoChannels{ChannelLayout::None, 2};
// This mask, 0x1 | 0x4 = 0x5, and the next, 0x4 | 0x8 = 0xc, each name as many channels as their
// record says. They fail because FFmpeg has no standard layout made of those two channels.
const Conf::ChannelLayoutRecord LeftAndCentre{static_cast<ChannelLayout>(AV_CH_FRONT_LEFT | AV_CH_FRONT_CENTER), 2};
const Conf::ChannelLayoutRecord CentreAndLowFrequency{
    static_cast<ChannelLayout>(AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY), 2};
const Conf::SampleFormatRecord S16OfEightBits{SampleFormats::S16, 8, false, SampleFormats::S16P};
const Conf::SampleFormatRecord FLTPPacked{SampleFormats::FLTP, 32, false, SampleFormats::FLTP};

// These return references to the tables' own records. Returning copies would make the sound half
// of each row below foreign too, and the wrong half could be the one refused.
const Conf::SampleFormatRecord& TableFormat(SampleFormats format) { return Conf::FindSampleFormat(format); }
const Conf::ChannelLayoutRecord& TableLayout(ChannelLayout layout) { return Conf::FindChannelLayout(layout); }

struct ForeignRecord {
    const char* name;
    // The info refers to its two records and does not copy them, so the records above are
    // constants that live as long as the table.
    SampleInfo info;
    const char* message;
    const char* file;
};

// Has to stand in the same namespace as the type, where gtest finds it by argument-dependent
// lookup; the reason for printing the name is the one given for Cut.
void PrintTo(const ForeignRecord& record, std::ostream* out) { *out << record.name; }

// The messages tell two faults apart: a record that differs from the table's own, and a mask that
// is no standard layout at all. Formats appear by number, 1 for S16 and 8 for FLTP, and masks in
// hexadecimal.
const ForeignRecord ForeignRecords[] = {
    {"StereoOfOneChannel", {48000, TableFormat(SampleFormats::FLTP), StereoOfOneChannel},
        "Channel layout record of mask 0x3 with 1 channels is not the layout table's own", AudioSource},
    {"StereoCopy", {48000, TableFormat(SampleFormats::S16), StereoCopy},
        "Channel layout record of mask 0x3 with 2 channels is not the layout table's own", AudioSource},
    {"NoneOfTwoChannels", {48000, TableFormat(SampleFormats::S16), NoneOfTwoChannels},
        "Channel layout record of mask 0x0 with 2 channels is not the layout table's own", AudioSource},
    {"LeftAndCentre", {48000, TableFormat(SampleFormats::FLTP), LeftAndCentre},
        "Channel mask 0x5 is not a standard channel layout", AudioSource},
    {"CentreAndLowFrequency", {48000, TableFormat(SampleFormats::S16), CentreAndLowFrequency},
        "Channel mask 0xc is not a standard channel layout", AudioSource},
    {"S16OfEightBits", {48000, S16OfEightBits, TableLayout(ChannelLayout::Stereo)},
        "Sample format record of format 1 is not the format table's own", AudioSource},
    {"FLTPPacked", {48000, FLTPPacked, TableLayout(ChannelLayout::Stereo)},
        "Sample format record of format 8 is not the format table's own", AudioSource},
};

class AudioForeignRecords : public testing::TestWithParam<ForeignRecord> {};

INSTANTIATE_TEST_SUITE_P(DataAudioFF, AudioForeignRecords, testing::ValuesIn(ForeignRecords),
    [](const testing::TestParamInfo<ForeignRecord>& info) { return std::string(info.param.name); });

// 64 bytes are whole samples of every record above, so only the record can be refused.
TEST_P(AudioForeignRecords, AreRefusedByBothMakersBeforeAnythingIsMade)
{
    const ForeignRecord& record = GetParam();
    const std::vector<unsigned char> bytes(64, 0x5A);
    // The throw site is the maker, not the constructor as for a bad sample count, so the record is
    // refused before a frame or a blob exists.
    ExpectStandardFailure<std::invalid_argument>([&] { DataAudioFF::CreateBySampleCount(record.info, 16); },
        record.message, record.file, "DataAudioFF::CreateBySampleCount(");
    ExpectStandardFailure<std::invalid_argument>(
        [&] { DataAudioFF::CreateByBuffer(record.info, bytes.data(), bytes.size()); }, record.message, record.file,
        "DataAudioFF::CreateByBuffer(");
}

// Every layout FFmpeg names that has a record (FFmpeg 7.1's newer ones have none, see
// SampleInfo_test), reached from its mask as a decoder gives it, makes a frame whose layout
// FFmpeg reads back as its own.
TEST(DataAudioFF, EveryStandardLayoutFromItsMaskMakesAFrame)
{
    int layouts = 0;
    for (const std::uint64_t mask : Testing::StandardLayoutMasks()) {
        SCOPED_TRACE(mask);
        if (ChannelLayoutTolvekFromFFMPEG(mask) == ChannelLayout::None)
            continue;
        const SampleInfo info = SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayoutTolvekFromFFMPEG(mask));
        const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateBySampleCount(info, 8);
        // Each bit of a mask stands for one channel, so the number of set bits is the channel
        // count: 0x3 has two bits and gives 2.
        EXPECT_EQ(frame->GetChannelsCount(), av_popcount64(mask));
        EXPECT_EQ(ChannelLayouts::MaskOf(frame->GetFrame()), mask);
        ExpectLayoutInStep(frame->GetFrame(), info);
        // Planar layouts of more than 8 channels have planes that AVFrame::data cannot hold, so
        // silencing them has to go through extended_data.
        frame->FillSilence();
        ++layouts;
    }
    // Masks without a record are skipped above, so the loop alone would pass if the conversion
    // stopped recognising layouts. The exact count prevents that.
    EXPECT_EQ(layouts, LIBAVUTIL_VERSION_MAJOR >= 57 ? 29 : 28); // no 22.2 in FFmpeg 4.3
}

TEST(DataAudioFF, FailedFrameAllocationIsRaisedByTheGuardInBothConstructors)
{
    // Made before the limit applies, so that in the second case the clone's own AVFrame is what
    // fails to allocate.
    const boost::intrusive_ptr<IDataAudio> source
        = DataAudioFF::CreateBySampleCount(SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Stereo), 16);
    const std::function<void()> makers[] = {
        [] { DataAudioFF::CreateBySampleCount(SampleInfo::Init(SampleFormats::S16, 48000, ChannelLayout::Mono), 16); },
        [&] { source->Clone(false); },
    };
    for (const std::function<void()>& make : makers) {
        try {
            // The limit lives inside the try block and is destroyed as the exception leaves it, so
            // the checks in the handler can allocate again.
            AllocationLimit limit(1);
            make();
            ADD_FAILURE() << "allocation did not fail";
        } catch (const Core::MemoryException& caught) {
            EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for AVFrame struct");
            EXPECT_EQ(caught.GetRequestedSize(), sizeof(AVFrame));
            ExpectThrowSite(caught, "Proc/Wrappers/SafeTypes.h", "SafeFrame::SafeFrame");
            EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
        }
    }
    // A clone that fails halfway must not leave a reference to its source behind.
    EXPECT_EQ(source->GetRefCount(), 1u);
}

TEST_P(AudioLayouts, SharingCloneShowsTheSameBytesAndOutlivesItsSource)
{
    const SampleInfo info = InfoOf(GetParam());
    const std::vector<unsigned char> bytes = Pattern(info, 20);
    boost::intrusive_ptr<IDataAudio> source = DataAudioFF::CreateByBuffer(info, bytes.data(), bytes.size());
    source->SetTimeStamp(Start);
    source->CutSamplesFromBegin(3);
    source->CutSamplesFromEnd(2);
    // Set after the cuts, because a cut at either end replaces the stored duration. 20 - 3 - 2
    // samples last 15000 us, so finding 12345 in the clone shows that the value was copied and not
    // worked out again.
    source->SetDuration(12345);

    const boost::intrusive_ptr<IDataAudio> clone = source->Clone(false);
    EXPECT_EQ(clone->GetRefCount(), 1u);
    EXPECT_EQ(clone->GetBlob(), source->GetBlob());
    EXPECT_EQ(clone->GetSampleCount(), 15);
    EXPECT_EQ(clone->GetTimeStamp(), Start + 3000);
    EXPECT_EQ(clone->GetDuration(), 12345);
    ExpectLayoutInStep(clone->GetFrame(), info);
    ExpectPlanePointersMirrored(clone->GetFrame(), info);
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        EXPECT_EQ(clone->GetPlaneConst(index).data, source->GetPlaneConst(index).data);
        EXPECT_EQ(clone->GetPlaneConst(index).size, source->GetPlaneConst(index).size);
    }
    // Written through the clone and read through the source. The first byte shown belongs to
    // sample 3 of the original, which is why the expected value is looked up 3 samples into plane
    // 0.
    clone->GetPlane(0).data[0] ^= 0xFF;
    const std::size_t firstShown = 3 * static_cast<std::size_t>(info.GetSampleSizePerPlane());
    EXPECT_EQ(source->GetPlaneConst(0).data[0], static_cast<unsigned char>(bytes[firstShown] ^ 0xFF));

    std::vector<std::vector<unsigned char>> shown;
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index)
        shown.push_back(PlaneBytes(*source, index));
    // The bytes were saved after the change above and before this release. The clone has to hold
    // its own reference to the blob, otherwise its planes would now point at freed memory.
    source.reset();
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index)
        EXPECT_EQ(PlaneBytes(*clone, index), shown[index]);
}

TEST_P(AudioLayouts, SharingCloneSeesTheTailMovedByACutFromTheCenter)
{
    const SampleInfo info = InfoOf(GetParam());
    const std::vector<unsigned char> bytes = Pattern(info, 10);
    const boost::intrusive_ptr<IDataAudio> source = DataAudioFF::CreateByBuffer(info, bytes.data(), bytes.size());
    // Taken before the cut, so it keeps its count of 10 and its plane pointers while the bytes
    // beneath it are rearranged.
    const boost::intrusive_ptr<IDataAudio> clone = source->Clone(false);
    source->CutFromCenter(2000, 3000);

    // Samples 0-1 stay, 5-9 move down to 2, and the old 7-9 are left behind past the new end.
    const std::ptrdiff_t sampleBytes = info.GetSampleSizePerPlane();
    std::vector<unsigned char> expected;
    // Plane 0 begins at the start of the buffer, so sample n of the plane is found at n *
    // sampleBytes in the original bytes, for packed and planar formats alike.
    for (std::ptrdiff_t index : {0, 1, 5, 6, 7, 8, 9, 7, 8, 9})
        expected.insert(expected.end(), bytes.begin() + index * sampleBytes, bytes.begin() + (index + 1) * sampleBytes);
    EXPECT_EQ(clone->GetSampleCount(), 10);
    EXPECT_EQ(PlaneBytes(*clone, 0), expected);
}

TEST_P(AudioLayouts, CopyingCloneHoldsExactlyTheShownSamples)
{
    const SampleInfo info = InfoOf(GetParam());
    const std::vector<unsigned char> bytes = Pattern(info, 20);
    const boost::intrusive_ptr<IDataAudio> source = DataAudioFF::CreateByBuffer(info, bytes.data(), bytes.size());
    source->SetTimeStamp(Start);
    // The three cuts leave 20 - 4 = 16, then 16 - 2 = 14, then 14 - 1 = 13 samples. Together they
    // give a plane that starts late, has a closed gap and ends early, so copying the blob from its
    // beginning would give the wrong samples.
    source->CutSamplesFromBegin(4);
    source->CutFromCenter(5000, 2000);
    source->CutSamplesFromEnd(1);

    const boost::intrusive_ptr<IDataAudio> copy = source->Clone(true);
    EXPECT_NE(copy->GetBlob(), source->GetBlob());
    // The new blob is sized for the 13 samples shown, not for the 20 of the source, so its planes
    // lie closer together than the source's.
    EXPECT_EQ(copy->GetBlob()->GetSize(), static_cast<unsigned long long>(BufferSize(info, 13)));
    EXPECT_EQ(copy->GetSampleCount(), 13);
    EXPECT_EQ(copy->GetTimeStamp(), source->GetTimeStamp());
    EXPECT_EQ(copy->GetDuration(), source->GetDuration());
    ExpectLayoutInStep(copy->GetFrame(), info);
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index)
        EXPECT_EQ(PlaneBytes(*copy, index), PlaneBytes(*source, index)) << int(index);
    copy->GetPlane(0).data[0] ^= 0xFF;
    EXPECT_NE(copy->GetPlaneConst(0).data[0], source->GetPlaneConst(0).data[0]);
}

// FFmpeg's own copy of a cut frame reads its layout and its samples through
// extended_data and nb_samples; it must find exactly what the frame shows.
TEST_P(AudioLayouts, FFmpegCopiesACutFrameAsItShowsItself)
{
    const SampleInfo info = InfoOf(GetParam());
    const std::vector<unsigned char> bytes = Pattern(info, 30);
    const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateByBuffer(info, bytes.data(), bytes.size());
    frame->CutSamplesFromBegin(5);
    frame->CutSamplesFromEnd(6);

    // With no buffer reference on the frame, FFmpeg allocates new memory and copies nb_samples
    // samples from each plane. A stale count or pointer left by a cut would therefore show up as
    // other bytes or another length; 30 - 5 - 6 leaves 19.
    AVFrame* copy = av_frame_clone(&frame->GetFrame());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nb_samples, 19);
    EXPECT_EQ(ChannelLayouts::Channels(*copy), ChannelLayouts::Channels(frame->GetFrame()));
    EXPECT_EQ(ChannelLayouts::Mask(*copy), ChannelLayouts::Mask(frame->GetFrame()));
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        const std::vector<unsigned char> shown = PlaneBytes(*frame, index);
        EXPECT_EQ(
            std::vector<unsigned char>(copy->extended_data[index], copy->extended_data[index] + shown.size()), shown);
    }
    av_frame_free(&copy);
}

TEST(DataAudioFF, TimingSettersChangeOnlyTheirField)
{
    const boost::intrusive_ptr<IDataAudio> frame
        = DataAudioFF::CreateBySampleCount(SampleInfo::Init(SampleFormats::S16, 48000, ChannelLayout::Stereo), 480);
    EXPECT_EQ(frame->GetDuration(), 10000);
    frame->SetSampleRate(44100);
    EXPECT_EQ(frame->GetSampleRate(), 44100);
    // 480 samples at 44100 Hz would last about 10884 us. The stored 10000 stays, because changing
    // the rate does not recompute it.
    EXPECT_EQ(frame->GetDuration(), 10000);
    frame->SetDuration(7);
    // Negative times are ordinary values; INT64_MIN is the one that means unset.
    frame->SetTimeStamp(-3);
    EXPECT_EQ(frame->GetDuration(), 7);
    EXPECT_EQ(frame->GetTimeStamp(), -3);
    EXPECT_EQ(frame->GetSampleCount(), 480);
    EXPECT_EQ(frame->GetSampleInfo().sampleRate, 44100);
}

// ---- cutting to a span ---------------------------------------------------------------------------

namespace {

// A span of a stream and what is left of a frame of ten samples at 1 kHz (one sample a
// millisecond) from 100 ms, whose stored duration (10.5 ms, as a container may give it) differs
// from its samples'.
struct SpanCut {
    const char* name;
    long long start, end;
    // The expected result of CutToSpan. When it is false the frame must come back unchanged, so
    // those rows repeat the original 10 samples, time stamp and stored duration.
    bool kept;
    int samples;     // left
    int firstSample; // the first sample shown, counted in the original frame
    long long timeStamp;
    long long duration;
};

constexpr long long SpanFrameStart = 100'000;
constexpr long long StoredDuration = 10'500;

// Edges fall on the nearest sample: a start of 102'600 is 2.6 samples in and becomes sample 3,
// leaving 7. At 109'600 the start rounds to 10, past the last sample, so nothing is kept. The
// frame's end comes from its samples, 110'000, not from the stored duration, which would reach
// 110'500; hence a span starting at 110'000 misses it. An untouched frame keeps the stored
// duration and a cut one takes that of its samples. With the widest span, subtracting INT64_MIN
// from the time stamp would overflow.
const SpanCut spanCuts[] = {
    {"wholly inside: untouched", 0, 1'000'000, true, 10, 0, 100'000, StoredDuration},
    {"the span is the frame", 100'000, 110'000, true, 10, 0, 100'000, StoredDuration},
    {"the widest span", INT64_MIN, INT64_MAX, true, 10, 0, 100'000, StoredDuration},
    {"cut at the start", 103'000, 1'000'000, true, 7, 3, 103'000, 7'000},
    {"cut at the end", 0, 104'000, true, 4, 0, 100'000, 4'000},
    {"cut at both ends", 102'000, 105'000, true, 3, 2, 102'000, 3'000},
    {"the start rounds down to a sample", 102'400, 1'000'000, true, 8, 2, 102'000, 8'000},
    {"the start rounds up to a sample", 102'600, 1'000'000, true, 7, 3, 103'000, 7'000},
    {"the end rounds up to a sample", 0, 103'500, true, 4, 0, 100'000, 4'000},
    {"one sample left", 109'000, 200'000, true, 1, 9, 109'000, 1'000},
    {"ends where the span starts", 110'000, 200'000, false, 10, 0, 100'000, StoredDuration},
    {"ends before the span", 150'000, 200'000, false, 10, 0, 100'000, StoredDuration},
    {"starts where the span ends", 0, 100'000, false, 10, 0, 100'000, StoredDuration},
    {"starts after the span", 0, 50'000, false, 10, 0, 100'000, StoredDuration},
    {"less than half a sample inside at the end", 109'600, 200'000, false, 10, 0, 100'000, StoredDuration},
    {"less than half a sample inside at the start", 0, 100'400, false, 10, 0, 100'000, StoredDuration},
    {"an empty span inside", 103'000, 103'000, false, 10, 0, 100'000, StoredDuration},
};

boost::intrusive_ptr<IDataAudio> SpanFrame()
{
    boost::intrusive_ptr<IDataAudio> frame
        = DataAudioFF::CreateBySampleCount(SampleInfo::Init(SampleFormats::S16, 1000, ChannelLayout::Mono), 10);
    // Ten mono S16 samples are 20 bytes. The temporary vector lives until the end of the
    // statement, so its data is still valid while it is copied.
    std::memcpy(frame->GetPlane(0).data, Testing::PatternBytes(20).data(), 20);
    frame->SetTimeStamp(SpanFrameStart);
    frame->SetDuration(StoredDuration);
    return frame;
}

} // namespace

TEST(DataAudioFFSpan, KeepsTheSamplesThatStartInsideItWithoutACopy)
{
    for (const SpanCut& cut : spanCuts) {
        SCOPED_TRACE(cut.name);
        const boost::intrusive_ptr<IDataAudio> frame = SpanFrame();
        // Remembered before the cut, as GetPlaneConst returns the moved pointer afterwards.
        const unsigned char* const first = frame->GetPlaneConst(0).data;
        const boost::intrusive_ptr<IBlob> blob = frame->GetBlob();
        EXPECT_EQ(CutToSpan(*frame, cut.start, cut.end), cut.kept);
        EXPECT_EQ(frame->GetSampleCount(), cut.samples);
        // A mono S16 sample is 2 bytes: starting at sample 3 puts the pointer 6 bytes on, and the
        // 7 samples left take 14. Together with the unchanged blob this shows that no samples were
        // copied.
        EXPECT_EQ(frame->GetPlaneConst(0).data, first + 2 * cut.firstSample);
        EXPECT_EQ(frame->GetPlaneConst(0).size, 2 * cut.samples);
        EXPECT_EQ(frame->GetTimeStamp(), cut.timeStamp);
        EXPECT_EQ(frame->GetDuration(), cut.duration);
        EXPECT_EQ(frame->GetBlob(), blob);
    }
}

TEST(DataAudioFFSpan, AFrameNoSpanCanPlaceIsRefusedAndLeftAlone)
{
    struct Case {
        const char* name;
        long long timeStamp;
        int rate;
        long long start, end;
        // Looked for within the first line of the message, so a row may give just a part of it, as
        // the last one does.
        const char* says;
    };
    const Case cases[] = {
        {"a span that ends before it starts", SpanFrameStart, 1000, 105'000, 104'999,
            "Span [105000, 104999) ends before it starts"},
        {"no time stamp", INT64_MIN, 1000, 0, 1'000'000, "A frame without a time stamp can't be cut to a span"},
        {"no sample rate", SpanFrameStart, 0, 0, 1'000'000,
            "A frame of sample rate 0 can't be cut to a span: its samples have no times"},
        {"a negative sample rate", SpanFrameStart, -8000, 0, 1'000'000, "A frame of sample rate -8000 can't be cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const boost::intrusive_ptr<IDataAudio> frame = SpanFrame();
        // Both values replace those from SpanFrame, and neither setter touches the stored
        // duration, so it can still be compared after the refusal.
        frame->SetTimeStamp(c.timeStamp);
        frame->SetSampleRate(c.rate);
        const auto refused = Testing::Caught<std::invalid_argument>([&] { CutToSpan(*frame, c.start, c.end); });
        EXPECT_NE(Testing::FirstLine(refused).find(c.says), std::string::npos) << refused.what();
        EXPECT_EQ(frame->GetSampleCount(), 10);
        EXPECT_EQ(frame->GetTimeStamp(), c.timeStamp);
        EXPECT_EQ(frame->GetDuration(), StoredDuration);
    }
}

TEST(DataAudioFFSpan, ALoopOverAStreamKeepsExactlyTheSpansSamples)
{
    // Frames of 1024 samples at 48 kHz, timed from their sample counts as a decoder times them;
    // the span from 0.5 s to 1.5 s keeps 48000 samples whatever the frames' edges.
    const SampleInfo info = SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Stereo);
    long long kept = 0;
    long long firstTime = INT64_MIN;
    for (long long index = 0; index < 100; ++index) {
        const boost::intrusive_ptr<IDataAudio> frame = DataAudioFF::CreateBySampleCount(info, 1024);
        // Each time is rounded from the total number of samples before the frame, not summed from
        // rounded durations, so the error stays below a microsecond and each span edge lands on
        // the right sample.
        frame->SetTimeStamp(FrameSampleCount2Duration(static_cast<unsigned long long>(index * 1024), 48000));
        if (!CutToSpan(*frame, 500'000, 1'500'000))
            continue;
        if (firstTime == INT64_MIN)
            firstTime = frame->GetTimeStamp();
        kept += frame->GetSampleCount();
    }
    // Frame 23 starts at sample 23552, or 490667 us. The span's start is 9333 us in, which rounds
    // to sample 448 and leaves 576. Frames 24 to 69 are kept whole, 46 * 1024 = 47104, and frame
    // 70 gives its first 320. The sum is 48000, with no sample lost or counted twice at the edges.
    EXPECT_EQ(kept, 48000);
    // 490667 plus the 9333 us that 448 samples last is exactly 500000, so rounding leaves no
    // offset at the start of the span.
    EXPECT_EQ(firstTime, 500'000);
}
