#pragma once
// Audio sample formats, channel layouts and the description of an audio stream.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libavutil/version.h>
}

#include <cstdint>

namespace Tolvek::Conf {

// Sample formats, numbered as FFmpeg numbers AVSampleFormat.
enum class SampleFormats : std::int32_t {
    None = AV_SAMPLE_FMT_NONE,
    U8 = AV_SAMPLE_FMT_U8,
    S16 = AV_SAMPLE_FMT_S16,
    S32 = AV_SAMPLE_FMT_S32,
    FLT = AV_SAMPLE_FMT_FLT,
    DBL = AV_SAMPLE_FMT_DBL,
    U8P = AV_SAMPLE_FMT_U8P,
    S16P = AV_SAMPLE_FMT_S16P,
    S32P = AV_SAMPLE_FMT_S32P,
    FLTP = AV_SAMPLE_FMT_FLTP,
    DBLP = AV_SAMPLE_FMT_DBLP,
    S64 = AV_SAMPLE_FMT_S64,
    S64P = AV_SAMPLE_FMT_S64P,
};

// The standard channel layouts, valued as FFmpeg's channel masks.
enum class ChannelLayout : std::uint64_t {
    None = 0,
    Mono = AV_CH_LAYOUT_MONO,
    Stereo = AV_CH_LAYOUT_STEREO,
    TwoPointOne = AV_CH_LAYOUT_2POINT1,
    TwoOne = AV_CH_LAYOUT_2_1,
    Surround = AV_CH_LAYOUT_SURROUND,
    ThreePointOne = AV_CH_LAYOUT_3POINT1,
    FourPointZero = AV_CH_LAYOUT_4POINT0,
    FourPointOne = AV_CH_LAYOUT_4POINT1,
    TwoTwo = AV_CH_LAYOUT_2_2,
    Quad = AV_CH_LAYOUT_QUAD,
    FivePointZero = AV_CH_LAYOUT_5POINT0,
    FivePointOne = AV_CH_LAYOUT_5POINT1,
    FivePointZeroBack = AV_CH_LAYOUT_5POINT0_BACK,
    FivePointOneBack = AV_CH_LAYOUT_5POINT1_BACK,
    SixPointZero = AV_CH_LAYOUT_6POINT0,
    SixPointZeroFront = AV_CH_LAYOUT_6POINT0_FRONT,
    Hexagonal = AV_CH_LAYOUT_HEXAGONAL,
    SixPointOne = AV_CH_LAYOUT_6POINT1,
    SixPointOneBack = AV_CH_LAYOUT_6POINT1_BACK,
    SixPointOneFront = AV_CH_LAYOUT_6POINT1_FRONT,
    SevenPointZero = AV_CH_LAYOUT_7POINT0,
    SevenPointZeroFront = AV_CH_LAYOUT_7POINT0_FRONT,
    SevenPointOne = AV_CH_LAYOUT_7POINT1,
    SevenPointOneWide = AV_CH_LAYOUT_7POINT1_WIDE,
    SevenPointOneWideBack = AV_CH_LAYOUT_7POINT1_WIDE_BACK,
    Octagonal = AV_CH_LAYOUT_OCTAGONAL,
    Hexadecagonal = AV_CH_LAYOUT_HEXADECAGONAL,
    StereoDownmix = AV_CH_LAYOUT_STEREO_DOWNMIX,
#if LIBAVUTIL_VERSION_MAJOR >= 57
    TwentyTwoPointTwo = AV_CH_LAYOUT_22POINT2,
#else
    // FFmpeg 4.3 names neither this layout nor its top-side and bottom channels: the mask later
    // FFmpeg gives it.
    TwentyTwoPointTwo = 0x1F80003FFFFULL,
#endif
};

// What a sample format is made of. Records are static; an unknown format has the record of
// SampleFormats::None (0 bits, packed).
struct SampleFormatRecord {
    SampleFormats format;
    int bitsPerSample;
    bool planar;
    SampleFormats planarFormat; // the planar form of this format (itself when planar)
};

// A channel layout and its channel count. The table holds one record for each layout FFmpeg
// names (av_channel_layout_standard); an unknown layout has the record of ChannelLayout::None
// (0 channels).
struct ChannelLayoutRecord {
    ChannelLayout layout;
    std::uint8_t channels;
};

// The records of a format and of a layout; the None records for values that name none.
const SampleFormatRecord& FindSampleFormat(SampleFormats format) noexcept;
const ChannelLayoutRecord& FindChannelLayout(ChannelLayout layout) noexcept;

// The description of an audio stream. The two records are static tables' entries, held by
// reference, so a SampleInfo is cheap to copy. Audio frames take only these tables' own records
// (as Init gives them) and refuse a SampleInfo built over records of the caller's.
struct SampleInfo {
    int sampleRate;
    const SampleFormatRecord& sampleFormat;
    const ChannelLayoutRecord& channelLayout;

    static SampleInfo Init(SampleFormats format, int sampleRate, ChannelLayout layout) noexcept;

    // Channel count for planar formats, 1 for packed ones.
    std::uint8_t GetPlanesCount() const noexcept;
    // Bytes of one sample in one plane: bytes per sample, times the channel count when packed.
    int GetSampleSizePerPlane() const noexcept;
};

} // namespace Tolvek::Conf
