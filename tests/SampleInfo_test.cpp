/*
 * Checks the tables of sample formats and channel layouts against the FFmpeg in use, and the
 * bridge functions that convert in both directions. The loops take FFmpeg's own numbers, masks and
 * counts as the reference, so a table that drifts from them fails at the entry concerned.
 * SampleInfo::Init then joins a record of each table with a rate, from which the plane count and
 * the sample size follow. The last tests cover packets made and copied by the bridge, whose
 * payload reference and structure have to be freed separately.
 */
#include "Conf/SampleInfo.h"
#include "FFBridge/FFBridge.h"
#include "support/CodecLayouts.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <climits>
#include <cstring>
#include <ios>

using namespace Tolvek;
using namespace Tolvek::Conf;

TEST(SampleInfo, FormatsShareFFmpegNumbers)
{
    EXPECT_EQ(static_cast<int>(SampleFormats::U8P), 5);
    for (int index = 0; index < AV_SAMPLE_FMT_NB; ++index) {
        const auto format = static_cast<AVSampleFormat>(index);
        const SampleFormatRecord& record = FindSampleFormat(static_cast<SampleFormats>(index));
        EXPECT_EQ(static_cast<int>(record.format), index);
        EXPECT_EQ(record.bitsPerSample, av_get_bytes_per_sample(format) * 8);
        EXPECT_EQ(record.planar, av_sample_fmt_is_planar(format) != 0);
        EXPECT_EQ(static_cast<int>(record.planarFormat), av_get_planar_sample_fmt(format));
        EXPECT_EQ(Proc::SampleFormatFFMPEGFromTolvek(record.format), format);
        EXPECT_EQ(Proc::SampleFormatTolvekFromFFMPEG(index), record.format);
    }
    // AV_SAMPLE_FMT_NB is one past the last format, so the lookup finds no match and has to give a
    // record of zero bits instead of reading beyond the table.
    EXPECT_EQ(FindSampleFormat(static_cast<SampleFormats>(AV_SAMPLE_FMT_NB)).bitsPerSample, 0);
    EXPECT_EQ(Proc::SampleFormatFFMPEGFromTolvek(static_cast<SampleFormats>(99)), AV_SAMPLE_FMT_NONE);
    EXPECT_EQ(Proc::SampleFormatTolvekFromFFMPEG(-7), SampleFormats::None);
}

TEST(SampleInfo, StandardLayoutsMapToTheirMasksAndBack)
{
    for (ChannelLayout layout : {ChannelLayout::Mono, ChannelLayout::Stereo, ChannelLayout::FivePointOne,
             ChannelLayout::SevenPointOne, ChannelLayout::Hexadecagonal, ChannelLayout::TwentyTwoPointTwo}) {
        const std::uint64_t mask = Proc::ChannelLayoutFFMPEGFromTolvek(layout);
        EXPECT_EQ(mask, static_cast<std::uint64_t>(layout));
        EXPECT_EQ(Proc::ChannelLayoutTolvekFromFFMPEG(mask), layout);
        EXPECT_EQ(FindChannelLayout(layout).channels, __builtin_popcountll(mask));
    }
    EXPECT_EQ(FindChannelLayout(ChannelLayout::TwentyTwoPointTwo).channels, 24);
    EXPECT_EQ(Proc::ChannelLayoutTolvekFromFFMPEG(0), ChannelLayout::None);
    // 6 is front right (2) plus front centre (4), which form no layout together, so the answer is
    // the empty mask.
    EXPECT_EQ(Proc::ChannelLayoutFFMPEGFromTolvek(static_cast<ChannelLayout>(6)), 0u);
}

// Each layout that FFmpeg 4.3 and 5.1 name has a record of its own (28 in 4.3, which names no
// 22.2, 29 from 5.1 on), with FFmpeg's channel count, and its mask maps to that record's layout
// and back. FFmpeg 7.1 names more (5.1.2, 7.1.4, cube and others) that the table keeps no record
// of: the bridge maps them to None.
TEST(SampleInfo, EveryLayoutFFmpegNamesHasARecord)
{
    int recorded = 0;
    for (const std::uint64_t mask : Testing::StandardLayoutMasks()) {
        SCOPED_TRACE(mask);
        const ChannelLayout layout = Proc::ChannelLayoutTolvekFromFFMPEG(mask);
        if (layout == ChannelLayout::None) {
            // A mask that the bridge turns down must have no record either; otherwise the table
            // would know a layout that the bridge loses.
            EXPECT_EQ(FindChannelLayout(static_cast<ChannelLayout>(mask)).channels, 0);
            continue;
        }
        EXPECT_EQ(static_cast<std::uint64_t>(layout), mask);
        EXPECT_EQ(FindChannelLayout(layout).layout, layout);
        EXPECT_EQ(FindChannelLayout(layout).channels, av_popcount64(mask));
        EXPECT_EQ(Proc::ChannelLayoutFFMPEGFromTolvek(layout), mask);
        ++recorded;
    }
    // Without this count the loop would also pass if the bridge and the table knew no layout at
    // all.
    EXPECT_EQ(recorded, LIBAVUTIL_VERSION_MAJOR >= 57 ? 29 : 28);
}

// A mask that no layout describes has no record to map to: the bridge gives None, and audio
// frames refuse such a mask by name.
TEST(SampleInfo, MasksOfNoStandardLayoutMapToNone)
{
    const std::uint64_t masks[] = {
        AV_CH_FRONT_LEFT | AV_CH_FRONT_CENTER,
        AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY,
        AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY_2,
        AV_CH_LAYOUT_STEREO | 1ull << 63, // the bit FFmpeg before 7 named AV_CH_LAYOUT_NATIVE
        ~0ull,
    };
    for (const std::uint64_t mask : masks)
        EXPECT_EQ(Proc::ChannelLayoutTolvekFromFFMPEG(mask), ChannelLayout::None) << std::hex << mask;
}

TEST(SampleInfo, PlanesAndSampleSizeFollowPlanarity)
{
    const SampleInfo packed = SampleInfo::Init(SampleFormats::S16, 48000, ChannelLayout::FivePointOne);
    EXPECT_EQ(packed.sampleRate, 48000);
    EXPECT_EQ(packed.sampleFormat.planarFormat, SampleFormats::S16P);
    EXPECT_EQ(packed.channelLayout.channels, 6);
    EXPECT_EQ(packed.GetPlanesCount(), 1);
    // Packed samples lie interleaved in one plane, so a sample covers all channels: 6 channels of
    // 2 bytes make 12.
    EXPECT_EQ(packed.GetSampleSizePerPlane(), 12);

    const SampleInfo planar = SampleInfo::Init(SampleFormats::FLTP, 44100, ChannelLayout::Stereo);
    EXPECT_EQ(planar.GetPlanesCount(), 2);
    // Planar channels have a plane each, so a sample takes the 4 bytes of one float per plane,
    // however many channels there are.
    EXPECT_EQ(planar.GetSampleSizePerPlane(), 4);

    const SampleInfo unknown = SampleInfo::Init(static_cast<SampleFormats>(42), 8000, static_cast<ChannelLayout>(6));
    // Neither 42 nor 6 is in its table, and the empty records have to give a size of zero.
    EXPECT_EQ(unknown.GetSampleSizePerPlane(), 0);
    EXPECT_EQ(unknown.channelLayout.channels, 0);
}

TEST(FFBridge, CreatePacketGivesCountedWritableBytes)
{
    AVPacket* packet = Proc::CreatePacket(100);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->size, 100);
    ASSERT_NE(packet->buf, nullptr);
    // The buffer may be larger than the payload, since FFmpeg wants padding behind the bytes it
    // parses.
    EXPECT_GE(packet->buf->size, 100u);
    std::memset(packet->data, 0xAB, 100);
    av_packet_unref(packet);
    // av_packet_unref drops the payload's buffer but leaves the structure, which av_free then
    // returns.
    av_free(packet);

    EXPECT_EQ(Proc::CreatePacket(static_cast<std::uint64_t>(INT_MAX) + 1), nullptr);
    EXPECT_EQ(Proc::CreatePacket(INT_MAX), nullptr) << "no room for FFmpeg's padding";
}

TEST(FFBridge, CopyPacketSharesCountedPayloadAndKeepsProperties)
{
    AVPacket* source = Proc::CreatePacket(4);
    ASSERT_NE(source, nullptr);
    std::memcpy(source->data, "\x01\x02\x03\x04", 4);
    source->flags = AV_PKT_FLAG_KEY;
    source->stream_index = 3;
    source->pos = 1234;

    AVPacket* copy = Proc::CopyPacket(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size, 4);
    EXPECT_EQ(copy->data, source->data);
    EXPECT_EQ(copy->flags, AV_PKT_FLAG_KEY);
    EXPECT_EQ(copy->stream_index, 3);
    EXPECT_EQ(copy->pos, 1234);
    // Source and copy each hold a reference to the one buffer, so both need an unref, and the
    // bytes go with the second.
    for (AVPacket* packet : {source, copy}) {
        av_packet_unref(packet);
        av_free(packet);
    }
}

TEST(FFBridge, CopyPacketCopiesAPayloadWithoutBuffer)
{
    unsigned char bytes[3] = {7, 8, 9};
    AVPacket* source = av_packet_alloc();
    source->data = bytes;
    source->size = 3;
    AVPacket* copy = Proc::CopyPacket(source);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->buf, nullptr);
    EXPECT_NE(copy->data, bytes);
    EXPECT_EQ(std::memcmp(copy->data, bytes, 3), 0);
    av_packet_unref(copy);
    av_free(copy);
    // The source borrows bytes on the stack and holds no buffer, so its structure alone is freed.
    av_free(source);
}
