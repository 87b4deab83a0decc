#include "Proc/MediaTypes/AudioReblockerFF.h"

#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/MemoryCopy.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <climits>
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>

namespace Tolvek::Proc {

namespace {

// "fltp at 48000 Hz, stereo": a stream's format, rate and layout as FFmpeg names them.
std::string Describe(Conf::SampleFormats format, int sampleRate, Conf::ChannelLayout layout)
{
    const char* formatName = av_get_sample_fmt_name(SampleFormatFFMPEGFromTolvek(format));
    return std::string(formatName ? formatName : "unknown format") + " at " + std::to_string(sampleRate) + " Hz, "
        + ChannelLayouts::Name(ChannelLayoutFFMPEGFromTolvek(layout));
}

} // namespace

// The queue behind AudioReblockerFF; its operations are AudioReblockerFF's, as the header
// describes them.
class AudioReblockerState {
public:
    explicit AudioReblockerState(int frameSize);

    // Why Push refuses `frame`, or empty.
    std::string PushFault(const IDataAudio* frame) const;
    // Queues a frame PushFault finds nothing against.
    void Push(const boost::intrusive_ptr<IDataAudio>& frame);
    // The queued samples the next Pop gives (0 while fewer than a frame's are queued) and the next
    // Drain gives.
    int PopCount() const;
    int DrainCount() const;
    // Why the next `count` queued samples cannot be given, or empty: a holder cut a frame they
    // come from while it was queued.
    std::string TakeFault(int count) const;
    // Pop and Drain of a queue in which TakeFault finds nothing against their samples.
    boost::intrusive_ptr<IDataAudio> Pop();
    boost::intrusive_ptr<IDataAudio> Drain(bool wholeFrames);
    int GetFrameSize() const;
    long long GetQueuedSampleCount() const;

private:
    struct Queued {
        boost::intrusive_ptr<IDataAudio> frame;
        int samples; // when pushed
    };

    // The frame of `total` samples that begins with the next `count` queued ones (count <= total)
    // and goes on with silence, timed; the queue gives up those samples only once it is made.
    boost::intrusive_ptr<IDataAudio> Take(int count, int total);
    // A frame sharing the blob of `source` and showing its `count` samples from `from` on.
    static boost::intrusive_ptr<IDataAudio> Window(const IDataAudio& source, int from, int count);
    // A frame of `total` samples of the queue's own, the spare when it is free: a copy of the
    // next `count` queued ones, then silence.
    boost::intrusive_ptr<IDataAudio> Gather(int count, int total);
    // Whether the spare frame is free to be copied into again: nobody else holds it or its blob.
    bool SpareIsFree() const;
    // Gives up the next `count` queued samples; allocates nothing.
    void Consume(int count) noexcept;

    // The time of the next frame given.
    long long NextTime() const;
    // Ends the stream: the next frame pushed begins a new one.
    void EndStream();

    const int frameSize_;
    // Invariants: every frame queued has samples and the stream's format, rate and layout;
    // `consumed_` samples of the front frame have been given, fewer than it has; `queued_` counts
    // the samples not yet given. Nothing is queued while no stream has begun.
    std::deque<Queued> queue_;
    int consumed_ = 0;
    long long queued_ = 0;
    // The stream: begun by the first frame pushed, with that frame's format, rate, layout and
    // time stamp; `given_` counts the samples given since, so that the next frame's time is
    // computed from the count.
    bool started_ = false;
    Conf::SampleFormats format_{};
    int sampleRate_ = 0;
    Conf::ChannelLayout layout_{};
    long long start_ = UnsetTime;
    unsigned long long given_ = 0;
    // The last frame of the frame size copied across a join, given again once every holder has
    // released it and its blob.
    boost::intrusive_ptr<IDataAudio> spare_;
};

boost::intrusive_ptr<AudioReblockerFF> AudioReblockerFF::Create(int frameSize)
{
    if (frameSize < 1)
        TOLVEK_RAISE(std::invalid_argument("Audio frame size " + std::to_string(frameSize) + " is not positive"));
    return new AudioReblockerFF(frameSize);
}

AudioReblockerFF::AudioReblockerFF(int frameSize)
    : state_(std::make_unique<AudioReblockerState>(frameSize))
{
}

AudioReblockerFF::~AudioReblockerFF() = default;

void AudioReblockerFF::Push(const boost::intrusive_ptr<IDataAudio>& frame)
{
    if (const std::string fault = state_->PushFault(frame.get()); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    state_->Push(frame);
}

boost::intrusive_ptr<IDataAudio> AudioReblockerFF::Pop()
{
    if (const std::string fault = state_->TakeFault(state_->PopCount()); !fault.empty())
        TOLVEK_RAISE(std::logic_error(fault));
    return state_->Pop();
}

boost::intrusive_ptr<IDataAudio> AudioReblockerFF::Drain(bool wholeFrames)
{
    if (const std::string fault = state_->TakeFault(state_->DrainCount()); !fault.empty())
        TOLVEK_RAISE(std::logic_error(fault));
    return state_->Drain(wholeFrames);
}

int AudioReblockerFF::GetFrameSize() const { return state_->GetFrameSize(); }

long long AudioReblockerFF::GetQueuedSampleCount() const { return state_->GetQueuedSampleCount(); }

AudioReblockerState::AudioReblockerState(int frameSize)
    : frameSize_(frameSize)
{
}

std::string AudioReblockerState::PushFault(const IDataAudio* frame) const
{
    if (!frame)
        return "Audio frame to queue is null";
    if (const int count = frame->GetSampleCount(); count < 1)
        return "Audio frame to queue has " + std::to_string(count) + " samples";
    const Conf::SampleFormats format = frame->GetSampleFormat();
    const int sampleRate = frame->GetSampleRate();
    const Conf::ChannelLayout layout = frame->GetChannelLayout();
    if (started_ && (format != format_ || sampleRate != sampleRate_ || layout != layout_))
        return "Audio frame of " + Describe(format, sampleRate, layout) + " does not match the queued stream of "
            + Describe(format_, sampleRate_, layout_);
    // FFmpeg counts a frame's bytes in an int (av_samples_get_buffer_size, packed tight as
    // DataAudioFF lays them out), to at most INT_MAX less a byte per channel.
    const long long channels = frame->GetChannelsCount();
    const long long sampleBytes = channels * av_get_bytes_per_sample(SampleFormatFFMPEGFromTolvek(format));
    if (frameSize_ * sampleBytes > INT_MAX - channels)
        return "Audio frame size " + std::to_string(frameSize_) + " is more than the "
            + std::to_string((INT_MAX - channels) / sampleBytes) + " samples a frame of "
            + Describe(format, sampleRate, layout) + " can hold";
    return {};
}

void AudioReblockerState::Push(const boost::intrusive_ptr<IDataAudio>& frame)
{
    const int count = frame->GetSampleCount();
    queue_.push_back({frame, count});
    queued_ += count;
    if (started_)
        return;
    started_ = true;
    format_ = frame->GetSampleFormat();
    sampleRate_ = frame->GetSampleRate();
    layout_ = frame->GetChannelLayout();
    start_ = frame->GetTimeStamp();
}

int AudioReblockerState::PopCount() const { return queued_ < frameSize_ ? 0 : frameSize_; }

int AudioReblockerState::DrainCount() const { return static_cast<int>(std::min<long long>(queued_, frameSize_)); }

std::string AudioReblockerState::TakeFault(int count) const
{
    int offset = consumed_;
    for (auto queued = queue_.begin(); count > 0 && queued != queue_.end(); ++queued, offset = 0) {
        if (const int samples = queued->frame->GetSampleCount(); samples != queued->samples)
            return "Queued audio frame of " + std::to_string(queued->samples) + " samples was cut to "
                + std::to_string(samples) + " while queued";
        count -= queued->samples - offset;
    }
    return {};
}

boost::intrusive_ptr<IDataAudio> AudioReblockerState::Pop()
{
    const int count = PopCount();
    return count == 0 ? nullptr : Take(count, count);
}

boost::intrusive_ptr<IDataAudio> AudioReblockerState::Drain(bool wholeFrames)
{
    if (queued_ == 0) {
        EndStream();
        return nullptr;
    }
    const int count = DrainCount();
    boost::intrusive_ptr<IDataAudio> frame = Take(count, wholeFrames ? frameSize_ : count);
    if (queued_ == 0)
        EndStream();
    return frame;
}

int AudioReblockerState::GetFrameSize() const { return frameSize_; }

long long AudioReblockerState::GetQueuedSampleCount() const { return queued_; }

boost::intrusive_ptr<IDataAudio> AudioReblockerState::Take(int count, int total)
{
    const IDataAudio& front = *queue_.front().frame;
    const bool inFront = count == total && count <= queue_.front().samples - consumed_;
    boost::intrusive_ptr<IDataAudio> frame = inFront ? Window(front, consumed_, count) : Gather(count, total);
    frame->SetTimeStamp(NextTime());
    frame->SetDuration(FrameSampleCount2Duration(static_cast<unsigned long long>(total), sampleRate_));
    Consume(count);
    return frame;
}

boost::intrusive_ptr<IDataAudio> AudioReblockerState::Window(const IDataAudio& source, int from, int count)
{
    boost::intrusive_ptr<IDataAudio> frame = source.Clone(false);
    if (from > 0)
        frame->CutSamplesFromBegin(from);
    const int after = source.GetSampleCount() - from - count;
    if (after > 0)
        frame->CutSamplesFromEnd(after);
    return frame;
}

boost::intrusive_ptr<IDataAudio> AudioReblockerState::Gather(int count, int total)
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
        const IDataAudio& source = *queued->frame;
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

bool AudioReblockerState::SpareIsFree() const
{
    if (!spare_ || spare_->GetRefCount() != 1)
        return false;
    // The spare's own reference to its blob and this one: no frame, AVFrame or reader other than
    // the spare reads the samples. Nor may a former holder have cut it or changed its rate.
    const boost::intrusive_ptr<IBlob> blob = spare_->GetBlob();
    return blob->GetRefCount() == 2 && spare_->GetSampleCount() == frameSize_ && spare_->GetSampleRate() == sampleRate_
        && spare_->GetPlaneConst(0).data == blob->GetData();
}

void AudioReblockerState::Consume(int count) noexcept
{
    queued_ -= count;
    given_ += static_cast<unsigned long long>(count);
    consumed_ += count;
    while (!queue_.empty() && consumed_ >= queue_.front().samples) {
        consumed_ -= queue_.front().samples;
        queue_.pop_front();
    }
}

long long AudioReblockerState::NextTime() const
{
    return MediaTime::SaturatingAddKeepingUnset(start_, FrameSampleCount2Duration(given_, sampleRate_));
}

void AudioReblockerState::EndStream()
{
    spare_.reset();
    started_ = false;
    start_ = UnsetTime;
    given_ = 0;
}

} // namespace Tolvek::Proc
