#include "Proc/MediaTypes/DataAudioFF.h"

#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/MemoryCopy.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace Tolvek::Proc {

namespace {

constexpr const char* InvalidParameters
    = "Unable to allocate memory for DataAudioFF: number of samples is 0, or other parameters are invalid";
constexpr const char* SetupFailed = "Could not setup audio frame";
constexpr const char* NullSize = "Audio buffer size is NULL, or sample size is NULL";
constexpr const char* IncorrectSize = "Incorrect audio buffer size - it should be multiple of sampleSize";
constexpr const char* NegativeCut = "Could not cut negative number of samples.";
constexpr const char* BeyondBounds = "Trying to cut beyond frame bounds.";

using ChannelLayouts::Channels;
using ChannelLayouts::SetChannels;

// Lower-case hexadecimal digits of `value`, as channel masks are written.
std::string Hex(std::uint64_t value)
{
    char digits[16];
    return {digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr};
}

// Why a frame cannot take `info`'s records, or empty. A frame trusts only the tables' own
// records: a caller's record could pair a mask with another channel count, or a format with other
// bits, and the frame would then lay out planes and bytes that GetSampleInfo, which reads the
// tables, does not see. A mask that names no standard layout has no record at all, and is
// refused by name.
std::string RecordsFault(const Conf::SampleInfo& info)
{
    const Conf::ChannelLayoutRecord& layout = info.channelLayout;
    const auto mask = static_cast<std::uint64_t>(layout.layout);
    if (mask != 0 && ChannelLayoutTolvekFromFFMPEG(mask) == Conf::ChannelLayout::None)
        return "Channel mask 0x" + Hex(mask) + " is not a standard channel layout";
    if (&layout != &Conf::FindChannelLayout(layout.layout))
        return "Channel layout record of mask 0x" + Hex(mask) + " with " + std::to_string(layout.channels)
            + " channels is not the layout table's own";
    const Conf::SampleFormatRecord& format = info.sampleFormat;
    if (&format != &Conf::FindSampleFormat(format.format))
        return "Sample format record of format " + std::to_string(static_cast<int>(format.format))
            + " is not the format table's own";
    return {};
}

// The planes of the frame: extended_data holds one pointer per plane (data[] holds 8), so a
// larger index would read other fields of the frame or past the array.
int PlaneCount(const AVFrame& frame)
{
    return av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) ? Channels(frame) : 1;
}

std::string PlaneIndexFault(std::uint8_t index, int planes)
{
    return "Audio plane " + std::to_string(index) + " is beyond the frame's " + std::to_string(planes) + " planes";
}

// Why `count` samples cannot be cut from either end of the frame, or null: a cut keeps at least
// one sample, and counts no fewer than none.
// The samples of a frame of `count` samples at `sampleRate`, starting at `timeStamp`, that start
// before `time`: from none to all of them.
int SamplesBefore(long long time, long long timeStamp, int count, int sampleRate)
{
    const int samples = Duration2SampleCount(MediaTime::SaturatingSubtractAboveUnset(time, timeStamp), sampleRate);
    return std::clamp(samples, 0, count);
}

const char* SampleCutFault(const AVFrame& frame, int count)
{
    if (frame.nb_samples <= count)
        return NullSize;
    return count < 0 ? NegativeCut : nullptr;
}

// Drops `count` samples from the frame's counts (the plane pointers stay) and gives the duration
// of the samples left.
long long DropCounted(AVFrame& frame, const Conf::SampleInfo& info, int count)
{
    frame.nb_samples -= count;
    frame.linesize[0] -= info.GetSampleSizePerPlane() * count;
    return FrameSampleCount2Duration(static_cast<unsigned long long>(frame.nb_samples), info.sampleRate);
}

// A new frame holding a copy of exactly the samples `source` shows, one memcpy per plane: the
// bytes cut away from either end of `source` stay behind.
boost::intrusive_ptr<IDataAudio> CopyShownSamples(const IDataAudio& source)
{
    const Conf::SampleInfo info = source.GetSampleInfo();
    boost::intrusive_ptr<IDataAudio> copy = DataAudioFF::CreateBySampleCount(info, source.GetSampleCount());
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        const AudioPlaneConst from = source.GetPlaneConst(index);
        MemoryCopy::CopyBytes(copy->GetPlane(index).data, from.data, static_cast<std::size_t>(from.size));
    }
    return copy;
}

} // namespace

boost::intrusive_ptr<IDataAudio> DataAudioFF::CreateBySampleCount(const Conf::SampleInfo& info, int sampleCount)
{
    if (const std::string fault = RecordsFault(info); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    return new DataAudioFF(info, sampleCount);
}

boost::intrusive_ptr<IDataAudio> DataAudioFF::CreateByBuffer(
    const Conf::SampleInfo& info, const void* buffer, unsigned long long size)
{
    if (const std::string fault = RecordsFault(info); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    const int sampleSize = (info.sampleFormat.bitsPerSample >> 3) * info.channelLayout.channels;
    if (size == 0 || sampleSize == 0)
        TOLVEK_RAISE(MakeException(NullSize));
    if (size % static_cast<unsigned long long>(sampleSize) != 0)
        TOLVEK_RAISE(MakeException(IncorrectSize));
    if (!buffer)
        TOLVEK_RAISE(std::invalid_argument("Audio buffer of " + std::to_string(size) + " bytes is null"));
    // A count beyond int is held at INT_MAX, whose buffer FFmpeg refuses, rather than truncated
    // into a smaller frame that would silently drop the caller's bytes.
    const int count = static_cast<int>(std::min<unsigned long long>(size / sampleSize, INT_MAX));
    boost::intrusive_ptr<IDataAudio> frame = CreateBySampleCount(info, count);
    const boost::intrusive_ptr<IBlob> samples = frame->GetBlob();
    MemoryCopy::CopyBytes(samples->GetData(), buffer, samples->GetSize());
    return frame;
}

DataAudioFF::DataAudioFF(const Conf::SampleInfo& info, int sampleCount)
    : timeStamp_(UnsetTime)
    , duration_(UnsetTime)
{
    const AVSampleFormat format = SampleFormatFFMPEGFromTolvek(info.sampleFormat.format);
    const int channels = info.channelLayout.channels;
    const int size = av_samples_get_buffer_size(nullptr, channels, sampleCount, format, 1);
    if (sampleCount < 1 || size < 1)
        TOLVEK_RAISE(MakeException(InvalidParameters));
    samples_ = BlobFF::Create(static_cast<unsigned long long>(size));

    AVFrame& frame = *frame_.frame;
    frame.nb_samples = sampleCount;
    frame.format = format;
    SetChannels(frame, channels, ChannelLayoutFFMPEGFromTolvek(info.channelLayout.layout));
    frame.sample_rate = info.sampleRate;
    if (avcodec_fill_audio_frame(&frame, channels, format, samples_->GetData(), size, 1) < 0)
        TOLVEK_RAISE(MakeException(SetupFailed));
    duration_ = FrameSampleCount2Duration(static_cast<unsigned long long>(sampleCount), frame.sample_rate);
}

DataAudioFF::DataAudioFF(const DataAudioFF& other)
    : RefCounted<IDataAudio>(other)
    , timeStamp_(other.timeStamp_)
    , duration_(other.duration_)
    , samples_(other.samples_)
{
    const AVFrame& source = *other.frame_.frame;
    AVFrame& frame = *frame_.frame;
    frame.nb_samples = source.nb_samples;
    frame.format = source.format;
    SetChannels(frame, Channels(source), ChannelLayouts::Mask(source));
    frame.sample_rate = source.sample_rate;
    // Lays the planes out from the blob's start (and gives more than 8 planes an array of their
    // own); the source's pointers then replace them, so that its cuts carry over.
    if (avcodec_fill_audio_frame(&frame, Channels(frame), static_cast<AVSampleFormat>(frame.format),
            samples_->GetData(), static_cast<int>(samples_->GetSize()), 1)
        < 0)
        TOLVEK_RAISE(MakeException(SetupFailed));
    const int planes = other.GetSampleInfo().GetPlanesCount();
    for (int index = 0; index < planes; ++index) {
        frame.extended_data[index] = source.extended_data[index];
        if (index < AV_NUM_DATA_POINTERS) {
            frame.data[index] = source.data[index];
            frame.linesize[index] = source.linesize[index];
        }
    }
}

DataAudioFF::~DataAudioFF() = default;

long long DataAudioFF::GetDuration() const { return duration_; }

void DataAudioFF::SetDuration(long long duration) { duration_ = duration; }

long long DataAudioFF::GetTimeStamp() const { return timeStamp_; }

void DataAudioFF::SetTimeStamp(long long timeStamp) { timeStamp_ = timeStamp; }

void DataAudioFF::CutFromBegin(long long length) { CutSamplesFromBegin(Duration2SampleCount(length, GetSampleRate())); }

void DataAudioFF::CutFromEnd(long long length) { CutSamplesFromEnd(Duration2SampleCount(length, GetSampleRate())); }

void DataAudioFF::CutFromCenter(long long start, long long length)
{
    if (length < 0)
        TOLVEK_RAISE(MakeException(BeyondBounds));
    if (start == 0) {
        CutFromBegin(length);
        return;
    }
    const std::optional<long long> end = MediaTime::ExactSum(start, length);
    if (end && *end == duration_) {
        CutFromEnd(length);
        return;
    }
    if (start < 0 || start >= duration_ || !end || *end > duration_)
        TOLVEK_RAISE(MakeException(BeyondBounds));

    // 0 < start <= end < duration_: the exact counts add up to less than the samples, and each
    // rounds up by half a sample at most, so together they never exceed the samples.
    AVFrame& frame = *frame_.frame;
    const int samples = frame.nb_samples;
    const int cutCount = static_cast<int>(av_rescale(samples, length, duration_));
    const int startCount = static_cast<int>(av_rescale(samples, start, duration_));
    if (samples - cutCount < 1)
        TOLVEK_RAISE(MakeException(NullSize));

    const Conf::SampleInfo info = GetSampleInfo();
    const std::size_t sampleBytes = static_cast<std::size_t>(info.GetSampleSizePerPlane());
    const std::size_t kept = sampleBytes * static_cast<std::size_t>(startCount);
    const std::size_t removed = sampleBytes * static_cast<std::size_t>(cutCount);
    const std::size_t tail = sampleBytes * static_cast<std::size_t>(samples - startCount - cutCount);
    duration_ -= length;
    frame.nb_samples -= cutCount;
    frame.linesize[0] -= static_cast<int>(removed);
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        unsigned char* plane = frame.extended_data[index];
        MemoryCopy::MoveBytes(plane + kept, plane + kept + removed, tail);
    }
}

FrameAllocType DataAudioFF::GetType() const { return FrameAllocType::Default; }

int DataAudioFF::GetChannelsCount() const { return Channels(*frame_.frame); }

int DataAudioFF::GetSampleRate() const { return frame_.frame->sample_rate; }

int DataAudioFF::GetSampleCount() const { return frame_.frame->nb_samples; }

Conf::SampleFormats DataAudioFF::GetSampleFormat() const { return SampleFormatTolvekFromFFMPEG(frame_.frame->format); }

Conf::ChannelLayout DataAudioFF::GetChannelLayout() const
{
    return ChannelLayoutTolvekFromFFMPEG(ChannelLayouts::Mask(*frame_.frame));
}

Conf::SampleInfo DataAudioFF::GetSampleInfo() const
{
    return Conf::SampleInfo::Init(GetSampleFormat(), GetSampleRate(), GetChannelLayout());
}

AVFrame& DataAudioFF::GetFrame() { return *frame_.frame; }

boost::intrusive_ptr<IDataAudio> DataAudioFF::Clone(bool copySamples) const
{
    boost::intrusive_ptr<IDataAudio> clone = copySamples ? CopyShownSamples(*this) : new DataAudioFF(*this);
    clone->SetTimeStamp(timeStamp_);
    clone->SetDuration(duration_);
    return clone;
}

void DataAudioFF::FillSilence()
{
    const Conf::SampleInfo info = GetSampleInfo();
    // Unsigned 8-bit samples centre on 0x80; every other format's silence is all zero bytes.
    const int silence = info.sampleFormat.planarFormat == Conf::SampleFormats::U8P ? 0x80 : 0;
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        const AudioPlane plane = GetPlane(index);
        std::memset(plane.data, silence, static_cast<std::size_t>(plane.size));
    }
}

void DataAudioFF::SetSampleRate(int sampleRate) { frame_.frame->sample_rate = sampleRate; }

boost::intrusive_ptr<IBlob> DataAudioFF::GetBlob() const { return samples_; }

void DataAudioFF::CutSamplesFromBegin(int count)
{
    AVFrame& frame = *frame_.frame;
    if (const char* fault = SampleCutFault(frame, count))
        TOLVEK_RAISE(MakeException(fault));

    const Conf::SampleInfo info = GetSampleInfo();
    // An unknown duration (a sample rate that is not positive) makes the time stamp unset.
    timeStamp_ = MediaTime::SaturatingAddKeepingUnset(
        timeStamp_, FrameSampleCount2Duration(static_cast<unsigned long long>(count), info.sampleRate));
    duration_ = DropCounted(frame, info, count);
    const int bytes = info.GetSampleSizePerPlane() * count;
    // With more than 8 planes extended_data is an array of its own, and data[] mirrors its first 8.
    const bool mirrored = frame.extended_data != frame.data;
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        frame.extended_data[index] += bytes;
        if (mirrored && index < AV_NUM_DATA_POINTERS)
            frame.data[index] += bytes;
    }
}

void DataAudioFF::CutSamplesFromEnd(int count)
{
    AVFrame& frame = *frame_.frame;
    if (const char* fault = SampleCutFault(frame, count))
        TOLVEK_RAISE(MakeException(fault));

    duration_ = DropCounted(frame, GetSampleInfo(), count);
}

AudioPlane DataAudioFF::GetPlane(std::uint8_t index)
{
    if (const int planes = PlaneCount(*frame_.frame); index >= planes)
        TOLVEK_RAISE(std::out_of_range(PlaneIndexFault(index, planes)));
    return {frame_.frame->extended_data[index], frame_.frame->linesize[0]};
}

AudioPlaneConst DataAudioFF::GetPlaneConst(std::uint8_t index) const
{
    if (const int planes = PlaneCount(*frame_.frame); index >= planes)
        TOLVEK_RAISE(std::out_of_range(PlaneIndexFault(index, planes)));
    return {frame_.frame->extended_data[index], frame_.frame->linesize[0]};
}

bool CutToSpan(IDataAudio& frame, long long start, long long end)
{
    const long long timeStamp = frame.GetTimeStamp();
    if (const std::string fault = MediaTime::SpanCutFault(start, end, timeStamp); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    const int rate = frame.GetSampleRate();
    if (rate <= 0)
        TOLVEK_RAISE(std::invalid_argument(
            "A frame of sample rate " + std::to_string(rate) + " can't be cut to a span: its samples have no times"));
    const int count = frame.GetSampleCount();
    const int before = SamplesBefore(start, timeStamp, count, rate);
    const int upToEnd = SamplesBefore(end, timeStamp, count, rate);
    if (upToEnd <= before)
        return false;
    if (upToEnd < count)
        frame.CutSamplesFromEnd(count - upToEnd);
    if (before > 0)
        frame.CutSamplesFromBegin(before);
    return true;
}

} // namespace Tolvek::Proc
