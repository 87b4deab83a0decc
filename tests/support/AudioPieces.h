#pragma once
// A sound as the component suites feed it to FFmpeg: one stream of samples, known at every index,
// handed out in pieces of awkward sizes. Each piece is a decoder's frame (FFmpeg's own layout)
// holding a few samples more on either side, taken in with CreateDataAudio and cut to the piece,
// so that its planes start wherever the cut leaves them.

#include "Media/IDataAudio.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/MediaTime.h"
#include "support/FFmpegObjects.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Tolvek::Testing {

struct AudioStream {
    AVSampleFormat format;
    int rate;
    std::uint64_t layout;  // a channel mask
    std::int64_t firstPts; // of sample 0, in 1/rate
};

// A piece of the stream: `length` samples, cut out of a decoder's frame that held `lead` samples
// before them and `tail` after.
struct AudioCut {
    int lead, length, tail;
};

// Pieces of 1, 3 and 7 samples, cuts of 1, 3 and 7 samples, and odd counts, one after another.
inline const std::vector<AudioCut>& AwkwardCuts()
{
    static const std::vector<AudioCut> cuts
        = {{1, 1, 0}, {0, 3, 1}, {3, 7, 3}, {7, 1105, 0}, {1, 999, 7}, {0, 1, 0}, {3, 4093, 1}, {1, 577, 3}};
    return cuts;
}

inline int StreamLength(const std::vector<AudioCut>& cuts)
{
    int length = 0;
    for (const AudioCut& cut : cuts)
        length += cut.length;
    return length;
}

inline int Channels(const AudioStream& stream) { return av_popcount64(stream.layout); }

inline int Planes(const AudioStream& stream) { return av_sample_fmt_is_planar(stream.format) ? Channels(stream) : 1; }

// The root mean square of the stream's samples as values in [-1, 1): its two tones' amplitudes
// are 0.4 and 0.2.
const double StreamLoudness = std::sqrt((0.4 * 0.4 + 0.2 * 0.2) / 2);

namespace Details {

// Two tones a channel; integer formats keep to what 24 bits hold (lossless codecs of 32-bit
// samples keep 24), unsigned 8-bit is centred on 128.
inline void PutSample(const AudioStream& stream, int channel, std::int64_t index, unsigned char* out)
{
    const double t = static_cast<double>(index) / stream.rate;
    const double value
        = 0.4 * std::sin(2 * M_PI * (330 + 110 * channel) * t) + 0.2 * std::sin(2 * M_PI * 5013 * t + channel);
    switch (av_get_packed_sample_fmt(stream.format)) {
    case AV_SAMPLE_FMT_U8:
        *out = static_cast<std::uint8_t>(128 + std::lround(value * 120));
        return;
    case AV_SAMPLE_FMT_S16: {
        const auto sample = static_cast<std::int16_t>(std::lround(value * 30000));
        std::memcpy(out, &sample, sizeof sample);
        return;
    }
    case AV_SAMPLE_FMT_S32: {
        const auto sample = static_cast<std::int32_t>(std::lround(value * 8000000) * 256);
        std::memcpy(out, &sample, sizeof sample);
        return;
    }
    case AV_SAMPLE_FMT_S64: {
        const auto sample = static_cast<std::int64_t>(std::lround(value * 8000000) * 256);
        std::memcpy(out, &sample, sizeof sample);
        return;
    }
    case AV_SAMPLE_FMT_FLT: {
        const auto sample = static_cast<float>(value);
        std::memcpy(out, &sample, sizeof sample);
        return;
    }
    default:
        std::memcpy(out, &value, sizeof value);
        return;
    }
}

} // namespace Details

// The bytes of plane `plane` over the stream's samples [begin, end), laid out as the format lays
// out one plane.
inline std::string StreamBytes(const AudioStream& stream, int plane, std::int64_t begin, std::int64_t end)
{
    const int size = av_get_bytes_per_sample(stream.format);
    const bool planar = av_sample_fmt_is_planar(stream.format) != 0;
    const int perSample = planar ? 1 : Channels(stream);
    std::string bytes(static_cast<std::size_t>((end - begin) * perSample * size), '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    for (std::int64_t index = begin; index < end; ++index)
        for (int channel = 0; channel < perSample; ++channel, out += size)
            Details::PutSample(stream, planar ? plane : channel, index, out);
    return bytes;
}

// A frame as FFmpeg allocates it (av_frame_get_buffer) holding the stream's samples
// [begin, begin + count), with their time.
inline OwnedFrame FFmpegFrame(const AudioStream& stream, std::int64_t begin, int count)
{
    OwnedFrame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    frame->format = stream.format;
    frame->sample_rate = stream.rate;
    frame->nb_samples = count;
    frame->pts = stream.firstPts + begin;
    Proc::MediaTime::SetTimeBase(*frame, {1, stream.rate});
    Proc::ChannelLayouts::SetChannels(*frame, av_popcount64(stream.layout), stream.layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    for (int plane = 0; plane < Planes(stream); ++plane) {
        const std::string bytes = StreamBytes(stream, plane, begin, begin + count);
        std::memcpy(frame->extended_data[plane], bytes.data(), bytes.size());
    }
    return frame;
}

// The piece `cut` of the stream whose first sample is `begin`: a decoder's frame taken in by
// CreateDataAudio and cut by the samples around it, its time that of its first sample.
inline boost::intrusive_ptr<Proc::IDataAudio> CutPiece(
    const AudioStream& stream, std::int64_t begin, const AudioCut& cut)
{
    const OwnedFrame decoded = FFmpegFrame(stream, begin - cut.lead, cut.lead + cut.length + cut.tail);
    boost::intrusive_ptr<Proc::IDataAudio> piece = Proc::CreateDataAudio(*decoded, {1, stream.rate});
    if (cut.lead > 0)
        piece->CutSamplesFromBegin(cut.lead);
    if (cut.tail > 0)
        piece->CutSamplesFromEnd(cut.tail);
    return piece;
}

// The stream from sample 0 in the pieces `cuts`.
inline std::vector<boost::intrusive_ptr<Proc::IDataAudio>> CutPieces(
    const AudioStream& stream, const std::vector<AudioCut>& cuts)
{
    std::vector<boost::intrusive_ptr<Proc::IDataAudio>> pieces;
    std::int64_t begin = 0;
    for (const AudioCut& cut : cuts) {
        pieces.push_back(CutPiece(stream, begin, cut));
        begin += cut.length;
    }
    return pieces;
}

} // namespace Tolvek::Testing
