// Audio cuts against memmove: the middle cut moves the samples after the range, the cuts at the
// ends move nothing whatever the frame's size. The AVFrame of a frame whose blob does not hold
// FFmpeg's layout against the copy a user would make into a frame of FFmpeg's own. The sharing
// clone against a new reference to an AVFrame of the same samples. Re-blocking into an encoder's
// frame size against FFmpeg's audio FIFO.

#include "Harness.h"

#include "FFBridge/FFBridge.h"
#include "Proc/MediaTypes/AudioReblockerFF.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/ChannelLayouts.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

// Stereo 16-bit samples at 250 kHz: a sample is 4 bytes and lasts 4 microseconds, so times and
// byte counts are equal numbers.
const Conf::SampleInfo info = Conf::SampleInfo::Init(Conf::SampleFormats::S16, 250000, Conf::ChannelLayout::Stereo);
constexpr long long KeptBytes = 4096;
constexpr long long MovedBytes = 1 << 16;

boost::intrusive_ptr<IDataAudio> MakeFrame(long long bytes)
{
    auto frame = DataAudioFF::CreateBySampleCount(info, static_cast<int>(bytes / 4));
    std::memset(frame->GetPlane(0).data, 0x33, static_cast<std::size_t>(bytes));
    return frame;
}

// CutFromCenter of `cut` bytes after the first 4 KiB of a frame that holds 64 KiB more after the
// cut, against memmove of those 64 KiB by as many bytes in a block from av_malloc. Each cut
// works on a copy of the frame made before the clock starts.
void CenterCut(benchmark::State& state, long long cut)
{
    const auto source = MakeFrame(KeptBytes + cut + MovedBytes);
    Bench::Block block(static_cast<std::size_t>(KeptBytes + cut + MovedBytes));
    Bench::Slots slots(state, {"CutFromCenter", "memmove"});
    for (auto _ : state) {
        const auto frame = source->Clone(true);
        slots.Time(0, [&] { frame->CutFromCenter(KeptBytes, cut); });
        slots.Time(1, [&] {
            std::memmove(block.data + KeptBytes, block.data + KeptBytes + cut, MovedBytes);
            Bench::Keep(block.data);
        });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

const long long cuts[] = {4088, 4104, 8184, 8192};

// The library's middle cut for every cut size in one loop: the moved bytes are the same, so the
// times should be too, also where memmove's distance is the slow one.
void CenterCutSizes(benchmark::State& state)
{
    std::vector<boost::intrusive_ptr<IDataAudio>> sources;
    std::vector<std::string> names;
    for (long long cut : cuts) {
        sources.push_back(MakeFrame(KeptBytes + cut + MovedBytes));
        names.push_back(std::to_string(cut));
    }
    Bench::Slots slots(state, names);
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < sources.size(); ++slot) {
            const auto frame = sources[slot]->Clone(true);
            slots.Time(slot, [&] { frame->CutFromCenter(KeptBytes, cuts[slot]); });
        }
        slots.EndIteration();
    }
    slots.ReportFlatness();
}

constexpr int CutBatch = 64;

// One sample cut from the start and one from the end, 64 times, on frames of 1 KiB to 64 MiB
// that share the samples of a source made once.
void EndCutSweep(benchmark::State& state)
{
    const long long sizes[] = {1 << 10, 1 << 16, 1 << 20, 1 << 26};
    std::vector<boost::intrusive_ptr<IDataAudio>> sources;
    for (long long size : sizes)
        sources.push_back(DataAudioFF::CreateBySampleCount(info, static_cast<int>(size / 4)));
    Bench::Slots slots(state, {"1KiB", "64KiB", "1MiB", "64MiB"}, CutBatch);
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < sources.size(); ++slot) {
            const auto frame = sources[slot]->Clone(false);
            slots.Time(slot, [&] {
                for (int i = 0; i < CutBatch / 2; ++i) {
                    frame->CutFromBegin(4);
                    frame->CutFromEnd(4);
                }
            });
        }
        slots.EndIteration();
    }
    slots.ReportFlatness();
}

// A decoder's fltp stereo frame of 1105 samples cut by one at the start (planes off alignment,
// no padding): CreateAVFrame copies it into FFmpeg's layout, against av_frame_get_buffer and
// av_samples_copy of the same samples into a new frame.
void AVFrameCopy(benchmark::State& state)
{
    const Conf::SampleInfo stereo
        = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Stereo);
    const auto frame = DataAudioFF::CreateBySampleCount(stereo, 1105);
    frame->FillSilence();
    frame->CutSamplesFromBegin(1);
    const std::uint8_t* const planes[2] = {frame->GetPlaneConst(0).data, frame->GetPlaneConst(1).data};
    Bench::Slots slots(state, {"CreateAVFrame", "av_frame_get_buffer+copy"});
    for (auto _ : state) {
        slots.TimeInTurn(
            [&] {
                Bench::Keep(CreateAVFrame(*frame, {1, 48000}));
            },
            [&] {
                AVFramePtr own(av_frame_alloc());
                own->format = AV_SAMPLE_FMT_FLTP;
                own->sample_rate = 48000;
                own->nb_samples = frame->GetSampleCount();
                ChannelLayouts::SetChannels(*own, 2, AV_CH_LAYOUT_STEREO);
                if (av_frame_get_buffer(own.get(), 0) < 0)
                    throw std::bad_alloc();
                av_samples_copy(own->extended_data, const_cast<std::uint8_t* const*>(planes), 0, 0, own->nb_samples, 2,
                    AV_SAMPLE_FMT_FLTP);
                Bench::Keep(own);
            });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

constexpr int CloneBatch = 16;

// The sharing clone of a 1024-sample fltp stereo frame cut by one at the start (a window of the
// re-blocking queue), released at once, 16 times: against av_frame_alloc + av_frame_ref of an
// AVFrame of the same samples from av_frame_get_buffer, then av_frame_free, which takes a buffer
// reference as the clone takes its blob; and against av_frame_alloc + av_frame_free alone, the
// part of either that is FFmpeg's.
void SharingClone(benchmark::State& state)
{
    const Conf::SampleInfo stereo
        = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Stereo);
    const auto frame = DataAudioFF::CreateBySampleCount(stereo, 1024);
    frame->FillSilence();
    frame->CutSamplesFromBegin(1);
    FramePtr own(av_frame_alloc());
    own->format = AV_SAMPLE_FMT_FLTP;
    own->sample_rate = 48000;
    own->nb_samples = 1024;
    ChannelLayouts::SetChannels(*own, 2, AV_CH_LAYOUT_STEREO);
    if (av_frame_get_buffer(own.get(), 0) < 0)
        throw std::bad_alloc();
    Bench::Slots slots(state, {"Clone(false)", "av_frame_alloc+ref+free", "av_frame_alloc+free"}, CloneBatch);
    for (auto _ : state) {
        slots.TimeInTurn(
            [&] {
                for (int i = 0; i < CloneBatch; ++i)
                    Bench::Keep(frame->Clone(false));
            },
            [&] {
                for (int i = 0; i < CloneBatch; ++i) {
                    AVFrame* reference = av_frame_alloc();
                    if (!reference || av_frame_ref(reference, own.get()) < 0)
                        throw std::bad_alloc();
                    Bench::Keep(reference);
                    av_frame_free(&reference);
                }
            },
            [&] {
                for (int i = 0; i < CloneBatch; ++i) {
                    AVFrame* bare = av_frame_alloc();
                    if (!bare)
                        throw std::bad_alloc();
                    Bench::Keep(bare);
                    av_frame_free(&bare);
                }
            });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// Ten seconds of 48 kHz stereo fltp in frames of 1000 samples, re-blocked into the AAC encoder's
// 1024: the queue gives windows or one copy per frame; the FIFO copies every sample in and out,
// into frames from av_frame_get_buffer. Either each frame is released as it comes, as an encoder
// loop does, or every frame is held to the end of the ten seconds (the queue then copies each
// join into a new frame of its own instead of its spare).
constexpr int ReblockRate = 48000, ReblockSeconds = 10, ReblockIn = 1000, ReblockOut = 1024;
const Conf::SampleInfo reblockInfo
    = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, ReblockRate, Conf::ChannelLayout::Stereo);

void ReblockWithQueue(const std::vector<boost::intrusive_ptr<IDataAudio>>& inputs, bool hold)
{
    std::vector<boost::intrusive_ptr<IDataAudio>> held;
    const auto queue = AudioReblockerFF::Create(ReblockOut);
    auto take = [&](boost::intrusive_ptr<IDataAudio> frame) {
        Bench::Keep(frame->GetPlaneConst(0).data);
        if (hold)
            held.push_back(std::move(frame));
    };
    for (const auto& input : inputs) {
        queue->Push(input);
        while (auto frame = queue->Pop())
            take(std::move(frame));
    }
    while (auto frame = queue->Drain(false))
        take(std::move(frame));
}

FramePtr FifoFrame(AVAudioFifo& fifo, int samples)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = ReblockRate;
    frame->nb_samples = samples;
    ChannelLayouts::SetChannels(*frame, 2, AV_CH_LAYOUT_STEREO);
    if (av_frame_get_buffer(frame.get(), 0) < 0
        || av_audio_fifo_read(&fifo, reinterpret_cast<void**>(frame->extended_data), samples) != samples)
        throw std::runtime_error("AVAudioFifo frame");
    Bench::Keep(frame->data[0]);
    return frame;
}

void ReblockWithFifo(const std::vector<FramePtr>& inputs, bool hold)
{
    std::vector<FramePtr> held;
    AVAudioFifo* fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, ReblockOut);
    auto take = [&](FramePtr frame) {
        if (hold)
            held.push_back(std::move(frame));
    };
    for (const FramePtr& input : inputs) {
        if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(input->extended_data), input->nb_samples) < 0)
            throw std::runtime_error("AVAudioFifo write");
        while (av_audio_fifo_size(fifo) >= ReblockOut)
            take(FifoFrame(*fifo, ReblockOut));
    }
    if (av_audio_fifo_size(fifo) > 0)
        take(FifoFrame(*fifo, av_audio_fifo_size(fifo)));
    av_audio_fifo_free(fifo);
}

void Reblock(benchmark::State& state, bool hold)
{
    std::vector<boost::intrusive_ptr<IDataAudio>> frames;
    std::vector<FramePtr> avFrames;
    for (int start = 0; start < ReblockRate * ReblockSeconds; start += ReblockIn) {
        frames.push_back(DataAudioFF::CreateBySampleCount(reblockInfo, ReblockIn));
        frames.back()->FillSilence();
        avFrames.emplace_back(av_frame_alloc());
        AVFrame& frame = *avFrames.back();
        frame.format = AV_SAMPLE_FMT_FLTP;
        frame.sample_rate = ReblockRate;
        frame.nb_samples = ReblockIn;
        ChannelLayouts::SetChannels(frame, 2, AV_CH_LAYOUT_STEREO);
        if (av_frame_get_buffer(&frame, 0) < 0)
            throw std::runtime_error("AVAudioFifo input");
        av_samples_set_silence(frame.extended_data, 0, ReblockIn, 2, AV_SAMPLE_FMT_FLTP);
    }
    Bench::Slots slots(state, {"AudioReblockerFF", "AVAudioFifo"});
    for (auto _ : state) {
        slots.TimeInTurn([&] { ReblockWithQueue(frames, hold); }, [&] { ReblockWithFifo(avFrames, hold); });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

const bool registered = [] {
    for (long long cut : cuts)
        Bench::Register("Audio/CutFromCenter/" + std::to_string(cut),
            [cut](benchmark::State& state) { CenterCut(state, cut); }, {{"x memmove", 1.2}});
    Bench::Register("Audio/CutFromCenter/sizes", CenterCutSizes, {{"flat", 1.5}});
    Bench::Register("Sweep/Audio/EndCuts", EndCutSweep, {{"flat", 1.2}});
    Bench::Register("Audio/CreateAVFrame/copy", AVFrameCopy, {{"x av_frame_get_buffer+copy", 1.2}});
    Bench::Register("Audio/Clone/sharing", SharingClone);
    Bench::Register(
        "Audio/Reblock/1000to1024", [](benchmark::State& state) { Reblock(state, false); }, {{"x AVAudioFifo", 0.5}});
    Bench::Register("Audio/Reblock/1000to1024/held", [](benchmark::State& state) { Reblock(state, true); });
    return true;
}();

} // namespace
