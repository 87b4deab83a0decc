// Audio cuts against memmove: the middle cut moves the samples after the range, the cuts at the
// ends move nothing whatever the frame's size.

#include "Harness.h"

#include "Proc/MediaTypes/DataAudioFF.h"

#include <cstring>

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

const bool registered = [] {
    for (long long cut : cuts)
        Bench::Register("Audio/CutFromCenter/" + std::to_string(cut),
            [cut](benchmark::State& state) { CenterCut(state, cut); }, {{"x memmove", 1.2}});
    Bench::Register("Audio/CutFromCenter/sizes", CenterCutSizes, {{"flat", 1.5}});
    Bench::Register("Sweep/Audio/EndCuts", EndCutSweep, {{"flat", 1.2}});
    return true;
}();

} // namespace
