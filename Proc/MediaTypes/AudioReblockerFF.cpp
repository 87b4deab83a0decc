#include "Proc/MediaTypes/AudioReblockerFF.h"

#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/MemoryCopy.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace Tolvek::Proc {

namespace {

// "fltp at 48000 Hz, stereo": a stream's format, rate and layout as FFmpeg names them.
std::string Describe(Conf::SampleFormats format, int sampleRate, Conf::ChannelLayout layout)
{
    const char* formatName = av_get_sample_fmt_name(SampleFormatFFMPEGFromTolvek(format));
    char layoutName[64] = "unspecified layout";
    AVChannelLayout channels{};
    if (av_channel_layout_from_mask(&channels, ChannelLayoutFFMPEGFromTolvek(layout)) == 0)
        av_channel_layout_describe(&channels, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&channels);
    return std::string(formatName ? formatName : "unknown format") + " at " + std::to_string(sampleRate) + " Hz, "
        + layoutName;
}

} // namespace

boost::intrusive_ptr<AudioReblockerFF> AudioReblockerFF::Create(int frameSize)
{
    if (frameSize < 1)
        TOLVEK_RAISE(std::invalid_argument("Audio frame size " + std::to_string(frameSize) + " is not positive"));
    return new AudioReblockerFF(frameSize);
}

AudioReblockerFF::AudioReblockerFF(int frameSize)
    : frameSize_(frameSize)
{
}

AudioReblockerFF::~AudioReblockerFF() = default;

void AudioReblockerFF::Push(const boost::intrusive_ptr<IDataAudio>& frame)
{
    if (!frame)
        TOLVEK_RAISE(std::invalid_argument("Audio frame to queue is null"));
    const int count = frame->GetSampleCount();
    if (count < 1)
        TOLVEK_RAISE(std::invalid_argument("Audio frame to queue has " + std::to_string(count) + " samples"));
    const Conf::SampleFormats format = frame->GetSampleFormat();
    const int sampleRate = frame->GetSampleRate();
    const Conf::ChannelLayout layout = frame->GetChannelLayout();
    if (started_ && (format != format_ || sampleRate != sampleRate_ || layout != layout_))
        TOLVEK_RAISE(std::invalid_argument("Audio frame of " + Describe(format, sampleRate, layout)
            + " does not match the queued stream of " + Describe(format_, sampleRate_, layout_)));
    queue_.push_back({frame, count});
    queued_ += count;
    if (started_)
        return;
    started_ = true;
    format_ = format;
    sampleRate_ = sampleRate;
    layout_ = layout;
    start_ = frame->GetTimeStamp();
}

boost::intrusive_ptr<IDataAudio> AudioReblockerFF::Pop()
{
    if (queued_ < frameSize_)
        return nullptr;
    return Take(frameSize_, frameSize_);
}

boost::intrusive_ptr<IDataAudio> AudioReblockerFF::Drain(bool wholeFrames)
{
    if (queued_ == 0) {
        EndStream();
        return nullptr;
    }
    const int count = static_cast<int>(std::min<long long>(queued_, frameSize_));
    boost::intrusive_ptr<IDataAudio> frame = Take(count, wholeFrames ? frameSize_ : count);
    if (queued_ == 0)
        EndStream();
    return frame;
}

int AudioReblockerFF::GetFrameSize() const { return frameSize_; }

long long AudioReblockerFF::GetQueuedSampleCount() const { return queued_; }

boost::intrusive_ptr<IDataAudio> AudioReblockerFF::Take(int count, int total)
{
    const IDataAudio& front = Unchanged(queue_.front());
    const bool inFront = count == total && count <= queue_.front().samples - consumed_;
    boost::intrusive_ptr<IDataAudio> frame = inFront ? Window(front, consumed_, count) : Gather(count, total);
    frame->SetTimeStamp(NextTime());
    frame->SetDuration(FrameSampleCount2Duration(static_cast<unsigned long long>(total), sampleRate_));
    Consume(count);
    return frame;
}

boost::intrusive_ptr<IDataAudio> AudioReblockerFF::Window(const IDataAudio& source, int from, int count)
{
    boost::intrusive_ptr<IDataAudio> frame = source.Clone(false);
    if (from > 0)
        frame->CutSamplesFromBegin(from);
    const int after = source.GetSampleCount() - from - count;
    if (after > 0)
        frame->CutSamplesFromEnd(after);
    return frame;
}

boost::intrusive_ptr<IDataAudio> AudioReblockerFF::Gather(int count, int total)
{
    const Conf::SampleInfo info = Conf::SampleInfo::Init(format_, sampleRate_, layout_);
    boost::intrusive_ptr<IDataAudio> frame
        = total == frameSize_ && SpareIsFree() ? spare_ : DataAudioFF::CreateBySampleCount(info, total);
    if (count < total)
        frame->FillSilence();
    const std::uint8_t planes = info.GetPlanesCount();
    const auto sampleBytes = static_cast<std::size_t>(info.GetSampleSizePerPlane());
    int gathered = 0;
    int offset = consumed_;
    for (auto queued = queue_.begin(); gathered < count; ++queued, offset = 0) {
        const IDataAudio& source = Unchanged(*queued);
        const int taken = std::min(queued->samples - offset, count - gathered);
        for (std::uint8_t plane = 0; plane < planes; ++plane)
            MemoryCopy::CopyBytes(frame->GetPlane(plane).data + sampleBytes * static_cast<std::size_t>(gathered),
                source.GetPlaneConst(plane).data + sampleBytes * static_cast<std::size_t>(offset),
                sampleBytes * static_cast<std::size_t>(taken));
        gathered += taken;
    }
    if (total == frameSize_)
        spare_ = frame;
    return frame;
}

const IDataAudio& AudioReblockerFF::Unchanged(const Queued& queued)
{
    const int samples = queued.frame->GetSampleCount();
    if (samples != queued.samples)
        TOLVEK_RAISE(std::logic_error("Queued audio frame of " + std::to_string(queued.samples) + " samples was cut to "
            + std::to_string(samples) + " while queued"));
    return *queued.frame;
}

bool AudioReblockerFF::SpareIsFree() const
{
    if (!spare_ || spare_->GetRefCount() != 1)
        return false;
    // The spare's own reference to its blob and this one: no frame, AVFrame or reader other than
    // the spare reads the samples. Nor may a former holder have cut it or changed its rate.
    const boost::intrusive_ptr<IBlob> blob = spare_->GetBlob();
    return blob->GetRefCount() == 2 && spare_->GetSampleCount() == frameSize_ && spare_->GetSampleRate() == sampleRate_
        && spare_->GetPlaneConst(0).data == blob->GetData();
}

void AudioReblockerFF::Consume(int count) noexcept
{
    queued_ -= count;
    given_ += static_cast<unsigned long long>(count);
    consumed_ += count;
    while (!queue_.empty() && consumed_ >= queue_.front().samples) {
        consumed_ -= queue_.front().samples;
        queue_.pop_front();
    }
}

long long AudioReblockerFF::NextTime() const
{
    return MediaTime::SaturatingAddKeepingUnset(start_, FrameSampleCount2Duration(given_, sampleRate_));
}

void AudioReblockerFF::EndStream()
{
    spare_.reset();
    started_ = false;
    start_ = UnsetTime;
    given_ = 0;
}

} // namespace Tolvek::Proc
