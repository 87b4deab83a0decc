/*
 * Turns a sample format and a channel layout into the numbers needed to size audio buffers:
 * planes, and bytes per sample in each plane. Init looks both up in fixed tables, one filled from
 * libavutil and one listing the standard layouts, and the size methods compute from the records
 * found. A lookup does not fail: an unknown value gives a None record with zero bits or zero
 * channels.
 */
#include "Conf/SampleInfo.h"

#include <array>

namespace Tolvek::Conf {

namespace {

constexpr SampleFormatRecord NoSampleFormat{SampleFormats::None, 0, false, SampleFormats::None};
constexpr ChannelLayoutRecord NoChannelLayout{ChannelLayout::None, 0};

// A layout is a mask with one bit per speaker, so the number of set bits is the channel count:
// Stereo has 2 bits set, FivePointOne 6.
constexpr ChannelLayoutRecord Layout(ChannelLayout layout)
{
    return {layout, static_cast<std::uint8_t>(__builtin_popcountll(static_cast<std::uint64_t>(layout)))};
}

constexpr std::array<ChannelLayoutRecord, 29> StandardLayouts{
    Layout(ChannelLayout::Mono),
    Layout(ChannelLayout::Stereo),
    Layout(ChannelLayout::TwoPointOne),
    Layout(ChannelLayout::TwoOne),
    Layout(ChannelLayout::Surround),
    Layout(ChannelLayout::ThreePointOne),
    Layout(ChannelLayout::FourPointZero),
    Layout(ChannelLayout::FourPointOne),
    Layout(ChannelLayout::TwoTwo),
    Layout(ChannelLayout::Quad),
    Layout(ChannelLayout::FivePointZero),
    Layout(ChannelLayout::FivePointOne),
    Layout(ChannelLayout::FivePointZeroBack),
    Layout(ChannelLayout::FivePointOneBack),
    Layout(ChannelLayout::SixPointZero),
    Layout(ChannelLayout::SixPointZeroFront),
    Layout(ChannelLayout::Hexagonal),
    Layout(ChannelLayout::SixPointOne),
    Layout(ChannelLayout::SixPointOneBack),
    Layout(ChannelLayout::SixPointOneFront),
    Layout(ChannelLayout::SevenPointZero),
    Layout(ChannelLayout::SevenPointZeroFront),
    Layout(ChannelLayout::SevenPointOne),
    Layout(ChannelLayout::SevenPointOneWide),
    Layout(ChannelLayout::SevenPointOneWideBack),
    Layout(ChannelLayout::Octagonal),
    Layout(ChannelLayout::Hexadecagonal),
    Layout(ChannelLayout::StereoDownmix),
    Layout(ChannelLayout::TwentyTwoPointTwo),
};

// Indexed by AVSampleFormat number; filled from libavutil on first use.
const std::array<SampleFormatRecord, AV_SAMPLE_FMT_NB>& SampleFormatTable()
{
    static const auto table = [] {
        std::array<SampleFormatRecord, AV_SAMPLE_FMT_NB> records{};
        for (int index = 0; index < AV_SAMPLE_FMT_NB; ++index) {
            const auto format = static_cast<AVSampleFormat>(index);
            // The last field is the planar counterpart: S16 maps to S16P, while a format that is
            // already planar maps to itself.
            records[index] = {static_cast<SampleFormats>(index), av_get_bytes_per_sample(format) * 8,
                av_sample_fmt_is_planar(format) != 0, static_cast<SampleFormats>(av_get_planar_sample_fmt(format))};
        }
        return records;
    }();
    return table;
}

} // namespace

const SampleFormatRecord& FindSampleFormat(SampleFormats format) noexcept
{
    // Compared as a signed number, so that negative values are caught before they can index the
    // table.
    const int index = static_cast<int>(format);
    return index >= 0 && index < AV_SAMPLE_FMT_NB ? SampleFormatTable()[index] : NoSampleFormat;
}

const ChannelLayoutRecord& FindChannelLayout(ChannelLayout layout) noexcept
{
    // Only an exact mask matches. A combination of speakers that is not listed gives
    // NoChannelLayout, even though its bits could be counted.
    for (const ChannelLayoutRecord& record : StandardLayouts)
        if (record.layout == layout)
            return record;
    return NoChannelLayout;
}

SampleInfo SampleInfo::Init(SampleFormats format, int sampleRate, ChannelLayout layout) noexcept
{
    return {sampleRate, FindSampleFormat(format), FindChannelLayout(layout)};
}

// Planar audio keeps each channel in a plane of its own, so an unknown layout, with 0 channels,
// gives 0 planes; interleaved audio gives 1 whatever the layout.
std::uint8_t SampleInfo::GetPlanesCount() const noexcept { return sampleFormat.planar ? channelLayout.channels : 1; }

// For stereo, S16P gives 2 bytes in each of 2 planes, and S16 gives 2 * 2 = 4 bytes in its single
// plane.
int SampleInfo::GetSampleSizePerPlane() const noexcept
{
    const int bytes = sampleFormat.bitsPerSample >> 3;
    return sampleFormat.planar ? bytes : bytes * channelLayout.channels;
}

} // namespace Tolvek::Conf
