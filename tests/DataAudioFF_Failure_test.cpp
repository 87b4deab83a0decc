// Every allocation of the audio frame's makers and clones failed in turn (and a cut to a span seen
// to make none): the object's memory,
// the AVFrame, the sample blob and its bytes, and FFmpeg's own plane array for more than 8
// planes. Each failure is one of the documented ones, the source frame or the caller's buffer
// stays as it was, and nothing leaks.

#include "Proc/MediaTypes/DataAudioFF.h"

#include "FFBridge/FFBridge.h"
#include "support/AudioFrames.h"
#include "support/AudioLayouts.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Conf::ChannelLayout;
using Conf::SampleFormats;
using Conf::SampleInfo;
using Testing::Layout;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr int sampleCount = 37;

class DataAudioFFFailure : public testing::TestWithParam<Layout> {
protected:
    SampleInfo Info() const { return SampleInfo::Init(GetParam().format, 8000, GetParam().layout); }

    int BufferSize(int count) const
    {
        const SampleInfo info = Info();
        return av_samples_get_buffer_size(
            nullptr, info.channelLayout.channels, count, SampleFormatFFMPEGFromTolvek(info.sampleFormat.format), 1);
    }

    // What a maker of `count` samples may raise when an allocation fails.
    std::vector<NamedFailure> Named(int count) const
    {
        std::vector<NamedFailure> named = {
            NamedFailure::BadAlloc(),
            NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame)),
            NamedFailure::Memory("Unable to allocate memory", static_cast<unsigned long long>(BufferSize(count))),
        };
        if (Info().GetPlanesCount() > AV_NUM_DATA_POINTERS)
            named.push_back(NamedFailure::Framework("Could not setup audio frame"));
        return named;
    }

    // A frame whose first samples were cut, so that its clones show part of its blob.
    boost::intrusive_ptr<IDataAudio> CutSource() const
    {
        auto frame = DataAudioFF::CreateBySampleCount(Info(), sampleCount);
        Bytes pattern(static_cast<std::size_t>(BufferSize(sampleCount)));
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<unsigned char>(i * 13 + 1);
        std::copy(pattern.begin(), pattern.end(), frame->GetBlob()->GetData());
        frame->CutSamplesFromBegin(3);
        frame->SetTimeStamp(1234);
        return frame;
    }
};

} // namespace

TEST_P(DataAudioFFFailure, CreateBySampleCount)
{
    const auto figures
        = SweepAllocationFailures((std::string("DataAudioFF::CreateBySampleCount ") + GetParam().name).c_str(),
            [&] { DataAudioFF::CreateBySampleCount(Info(), sampleCount); }, [] {}, Named(sampleCount));
    EXPECT_GE(figures.sites, 4); // the frame, its AVFrame, the blob object and its bytes
}

TEST_P(DataAudioFFFailure, CreateByBufferLeavesTheCallersBuffer)
{
    Bytes buffer(static_cast<std::size_t>(BufferSize(sampleCount)));
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<unsigned char>(i);
    const Bytes original = buffer;
    const auto figures
        = SweepAllocationFailures((std::string("DataAudioFF::CreateByBuffer ") + GetParam().name).c_str(),
            [&] { DataAudioFF::CreateByBuffer(Info(), buffer.data(), buffer.size()); },
            [&] { EXPECT_EQ(buffer, original); }, Named(sampleCount));
    EXPECT_GE(figures.sites, 4);
}

TEST_P(DataAudioFFFailure, SharingCloneLeavesItsSource)
{
    const auto source = CutSource();
    const Bytes shown = Testing::ShownBytes(*source);
    // The clone's own frame and AVFrame; it makes no blob.
    std::vector<NamedFailure> named = {NamedFailure::BadAlloc(),
        NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame))};
    if (Info().GetPlanesCount() > AV_NUM_DATA_POINTERS)
        named.push_back(NamedFailure::Framework("Could not setup audio frame"));
    const auto figures = SweepAllocationFailures((std::string("DataAudioFF::Clone(false) ") + GetParam().name).c_str(),
        [&] { source->Clone(false); },
        [&] {
            EXPECT_EQ(Testing::ShownBytes(*source), shown);
            EXPECT_EQ(source->GetSampleCount(), sampleCount - 3);
            EXPECT_EQ(source->GetBlob()->GetRefCount(), 2u); // the source's and this check's
        },
        named);
    EXPECT_GE(figures.sites, 2);
}

TEST_P(DataAudioFFFailure, CopyingCloneLeavesItsSource)
{
    const auto source = CutSource();
    const Bytes shown = Testing::ShownBytes(*source);
    const auto figures = SweepAllocationFailures((std::string("DataAudioFF::Clone(true) ") + GetParam().name).c_str(),
        [&] { source->Clone(true); },
        [&] {
            EXPECT_EQ(Testing::ShownBytes(*source), shown);
            EXPECT_EQ(source->GetTimeStamp(), 1234);
            EXPECT_EQ(source->GetBlob()->GetRefCount(), 2u);
        },
        Named(sampleCount - 3));
    EXPECT_GE(figures.sites, 4);
}

// A cut to a span moves pointers and counts only: nothing to fail.
TEST_P(DataAudioFFFailure, CutToSpanAllocatesNothing)
{
    const auto frame = DataAudioFF::CreateBySampleCount(Info(), sampleCount);
    frame->SetTimeStamp(0);
    Testing::AllocationFailure failure(1, true);
    const bool kept = CutToSpan(*frame, 1000, 3000);
    failure.Disarm();
    EXPECT_TRUE(kept);
    EXPECT_EQ(failure.Counted(), 0);
    EXPECT_EQ(frame->GetSampleCount(), 16);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DataAudioFFFailure, testing::ValuesIn(Testing::LayoutKinds), Testing::LayoutName);
