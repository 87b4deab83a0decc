#include "Proc/MediaTypes/AudioResamplerFF.h"

#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/Fault.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/Raise.h"
#include "Proc/Private/ResamplerContext.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tolvek::Proc {

namespace {

bool SameDescription(const Conf::SampleInfo& a, const Conf::SampleInfo& b)
{
    return &a.sampleFormat == &b.sampleFormat && &a.channelLayout == &b.channelLayout && a.sampleRate == b.sampleRate;
}

// A stream's description in messages: "sample format 8, 44100 Hz, channel mask 0x3".
std::string Describe(const Conf::SampleInfo& info)
{
    char mask[16];
    const auto digits = static_cast<std::uint64_t>(info.channelLayout.layout);
    return "sample format " + std::to_string(static_cast<int>(info.sampleFormat.format)) + ", "
        + std::to_string(info.sampleRate) + " Hz, channel mask 0x"
        + std::string(mask, std::to_chars(mask, mask + sizeof mask, digits, 16).ptr);
}

// Why Create refuses `output`, or empty: it needs the tables' own records, a format and a
// standard layout that name something, and a rate.
std::string OutputFault(const Conf::SampleInfo& output)
{
    const bool ownRecords = &output.sampleFormat == &Conf::FindSampleFormat(output.sampleFormat.format)
        && &output.channelLayout == &Conf::FindChannelLayout(output.channelLayout.layout);
    if (ownRecords && output.sampleFormat.format != Conf::SampleFormats::None
        && output.channelLayout.layout != Conf::ChannelLayout::None && output.sampleRate > 0)
        return {};
    return "A resampler can't give " + Describe(output)
        + ": its output needs the tables' own records of a sample format, a standard channel layout and a"
          " sample rate above 0";
}

} // namespace

// The stream under way: the description of its frames, its first time stamp, the samples given
// so far, and the context, which a stream that needs no conversion does without.
struct Stream {
    Conf::SampleInfo input;
    long long firstTimeStamp;
    long long given = 0;
    ResamplerContext::Owner context;
};

class AudioResamplerState {
public:
    explicit AudioResamplerState(const Conf::SampleInfo& output)
        : output_(output)
    {
    }

    // The work of AudioResamplerFF's operations of the same names: the frame given goes into
    // `converted`, and the fault returned is what the operation raises.
    Fault Convert(const boost::intrusive_ptr<IDataAudio>& frame, boost::intrusive_ptr<IDataAudio>& converted);
    Fault Flush(boost::intrusive_ptr<IDataAudio>& rest);
    const Conf::SampleInfo& Output() const { return output_; }

private:
    Fault Begin(const IDataAudio& frame);
    Fault Run(const IDataAudio* frame, boost::intrusive_ptr<IDataAudio>& converted);

    const Conf::SampleInfo output_;
    std::optional<Stream> stream_;
};

Fault AudioResamplerState::Begin(const IDataAudio& frame)
{
    const Conf::SampleInfo input = frame.GetSampleInfo();
    ResamplerContext::Owner context;
    if (!SameDescription(input, output_)) {
        if (Fault fault = ResamplerContext::Open(context, input, output_))
            return fault;
    }
    stream_.emplace(Stream{input, frame.GetTimeStamp(), 0, std::move(context)});
    return {};
}

Fault AudioResamplerState::Convert(
    const boost::intrusive_ptr<IDataAudio>& frame, boost::intrusive_ptr<IDataAudio>& converted)
{
    if (!frame)
        return Fault::InvalidArgument("No frame to resample (empty pointer)");
    if (!stream_) {
        if (Fault fault = Begin(*frame))
            return fault;
    } else if (const Conf::SampleInfo info = frame->GetSampleInfo(); !SameDescription(info, stream_->input))
        return Fault::InvalidArgument("A frame of " + Describe(info) + " can't join a stream of "
            + Describe(stream_->input) + ": end the stream with Flush first");
    if (!stream_->context) {
        converted = frame;
        return {};
    }
    return Run(frame.get(), converted);
}

Fault AudioResamplerState::Flush(boost::intrusive_ptr<IDataAudio>& rest)
{
    if (!stream_ || !stream_->context) {
        stream_.reset();
        return {};
    }
    Fault fault = Run(nullptr, rest);
    stream_.reset();
    return fault;
}

// Converts the samples of `frame` (null: none, the held samples only) into a new frame of as many
// samples as the context can give, cut to those it gave. The frame is made before the context
// takes the samples, so that running out of memory leaves the stream as it was; a refusal of the
// context ends the stream.
Fault AudioResamplerState::Run(const IDataAudio* frame, boost::intrusive_ptr<IDataAudio>& given)
{
    SwrContext* const context = stream_->context.get();
    const int inCount = frame ? frame->GetSampleCount() : 0;
    const int capacity = swr_get_out_samples(context, inCount);
    if (capacity <= 0)
        return {};
    boost::intrusive_ptr<IDataAudio> converted = DataAudioFF::CreateBySampleCount(output_, capacity);
    std::vector<std::uint8_t*> to(output_.GetPlanesCount());
    for (std::size_t plane = 0; plane < to.size(); ++plane)
        to[plane] = converted->GetPlane(static_cast<std::uint8_t>(plane)).data;
    std::vector<const std::uint8_t*> from(frame ? stream_->input.GetPlanesCount() : 0);
    for (std::size_t plane = 0; plane < from.size(); ++plane)
        from[plane] = frame->GetPlaneConst(static_cast<std::uint8_t>(plane)).data;
    const int count = swr_convert(context, to.data(), capacity, from.empty() ? nullptr : from.data(), inCount);
    if (count < 0) {
        stream_.reset();
        return Fault::FFmpeg("swr_convert", count);
    }
    if (count == 0)
        return {};
    if (count < capacity)
        converted->CutSamplesFromEnd(capacity - count);
    converted->SetTimeStamp(MediaTime::SaturatingAddKeepingUnset(stream_->firstTimeStamp,
        FrameSampleCount2Duration(static_cast<unsigned long long>(stream_->given), output_.sampleRate)));
    stream_->given += count;
    given = std::move(converted);
    return {};
}

AudioResamplerFF::AudioResamplerFF(const Conf::SampleInfo& output)
    : state_(std::make_unique<AudioResamplerState>(output))
{
}

AudioResamplerFF::~AudioResamplerFF() = default;

boost::intrusive_ptr<AudioResamplerFF> AudioResamplerFF::Create(const Conf::SampleInfo& output)
{
    if (const std::string fault = OutputFault(output); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    return new AudioResamplerFF(output);
}

boost::intrusive_ptr<IDataAudio> AudioResamplerFF::Convert(const boost::intrusive_ptr<IDataAudio>& frame)
{
    boost::intrusive_ptr<IDataAudio> converted;
    TOLVEK_CHECK_FAULT(state_->Convert(frame, converted));
    return converted;
}

boost::intrusive_ptr<IDataAudio> AudioResamplerFF::Flush()
{
    boost::intrusive_ptr<IDataAudio> rest;
    TOLVEK_CHECK_FAULT(state_->Flush(rest));
    return rest;
}

Conf::SampleInfo AudioResamplerFF::GetOutputInfo() const { return state_->Output(); }

} // namespace Tolvek::Proc
