#include "Proc/Private/ChannelLayouts.h"

#include "Proc/Wrappers/SafeTypes.h"
#include "support/FFmpegObjects.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <stdexcept>

namespace ChannelLayouts = Tolvek::Proc::ChannelLayouts;
using Tolvek::Proc::AVFramePtr;
using Tolvek::Testing::Caught;
using Tolvek::Testing::ExpectThrowSite;
using Tolvek::Testing::FirstLine;
using Tolvek::Testing::Raised;

namespace {

// One layout as the library writes it, and the mask a decoder's frame of it stands for.
struct Case {
    int channels;
    std::uint64_t mask;
    std::uint64_t standsFor;
};

const Case cases[] = {
    {1, AV_CH_LAYOUT_MONO, AV_CH_LAYOUT_MONO},
    {2, AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_STEREO},
    {6, AV_CH_LAYOUT_5POINT1_BACK, AV_CH_LAYOUT_5POINT1_BACK},
    {16, AV_CH_LAYOUT_HEXADECAGONAL, AV_CH_LAYOUT_HEXADECAGONAL},
    {2, 0, AV_CH_LAYOUT_STEREO}, // no stated order: FFmpeg's default for the count
    {6, 0, AV_CH_LAYOUT_5POINT1_BACK},
};

} // namespace

// What SetChannels writes reads back, replaces what the frame held, and is what FFmpeg reads:
// av_frame_get_buffer gives a planar frame one plane per channel, past data[] where there are
// more than 8, and av_frame_ref carries the layout.
TEST(ChannelLayouts, WrittenLayoutReadsBackAndIsFFmpegs)
{
    for (const Case& layout : cases) {
        SCOPED_TRACE(testing::Message() << layout.channels << " channels of mask " << layout.mask);
        AVFramePtr frame = Tolvek::Testing::EmptyFrame();
        ChannelLayouts::SetChannels(*frame, 1, AV_CH_LAYOUT_MONO);
        ChannelLayouts::SetChannels(*frame, layout.channels, layout.mask);
        EXPECT_EQ(ChannelLayouts::Channels(*frame), layout.channels);
        EXPECT_EQ(ChannelLayouts::Mask(*frame), layout.mask);
        EXPECT_EQ(ChannelLayouts::MaskOf(*frame), layout.standsFor);

        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = 16;
        ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
        for (int plane = 0; plane < layout.channels; ++plane)
            EXPECT_NE(frame->extended_data[plane], nullptr) << plane;
        EXPECT_EQ(frame->extended_data == frame->data, layout.channels <= AV_NUM_DATA_POINTERS);

        AVFramePtr reference = Tolvek::Testing::EmptyFrame();
        ASSERT_EQ(av_frame_ref(reference.get(), frame.get()), 0);
        EXPECT_EQ(ChannelLayouts::Channels(*reference), layout.channels);
        EXPECT_EQ(ChannelLayouts::Mask(*reference), layout.mask);
    }
}

// Channels in no stated order whose count FFmpeg has no default layout for name no mask.
TEST(ChannelLayouts, UnorderedChannelsWithoutADefaultAreRefused)
{
    AVFramePtr frame = Tolvek::Testing::EmptyFrame();
    ChannelLayouts::SetChannels(*frame, 23, 0);
    const auto raised = Caught<Raised<std::invalid_argument>>([&] { ChannelLayouts::MaskOf(*frame); });
    EXPECT_EQ(FirstLine(raised), "Channel layout of 23 channels in unspecified order has no default layout");
    ExpectThrowSite(raised, "Proc/Private/ChannelLayouts.cpp", "RaiseNoDefault");
}

TEST(ChannelLayouts, NamesAreFFmpegs)
{
    EXPECT_EQ(ChannelLayouts::Name(AV_CH_LAYOUT_STEREO), "stereo");
    EXPECT_EQ(ChannelLayouts::Name(AV_CH_LAYOUT_5POINT1), "5.1(side)");
    EXPECT_EQ(ChannelLayouts::Name(0), "unspecified layout");
}
