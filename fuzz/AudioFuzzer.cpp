// Fuzz target over audio frames: made from a sample count or a caller's buffer in every sample
// format and standard layout, cloned sharing or copying their blob, cut by samples and by time at
// either end and in the middle, silenced, retimed, and written through their planes and blob. The
// model of a frame is the bytes of its blob (shared by the frames that share the blob), where each
// plane starts in it and which samples the frame shows.

#include "BlobModel.h"
#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

using namespace Tolvek;
using namespace Tolvek::Proc;
using namespace Fuzz;

namespace {

// Runs a fuzzer-chosen series of operations on slots of audio frames and keeps a model beside each
// frame. RunInput hands AudioSession::Apply to RunOperations; an operation picks its slots, works
// out from the model whether a call must raise, makes the call, brings the model up to date and
// compares the two in CheckAudio. Clones that share a blob share one Store, so a write made
// through one is expected in the others at their next check. A slot with a frame shows at least
// one sample, since empty frames and cuts that would leave none are refused.
struct AudioSlot {
    boost::intrusive_ptr<IDataAudio> frame;
    Store samples;
    std::size_t planeBytes = 0; // distance between plane starts in the blob
    int planes = 0;
    int sampleBytes = 0; // bytes of one sample in one plane
    int start = 0;       // first sample shown
    int count = 0;       // samples shown
    int rate = 0;
    bool unsigned8 = false; // silence is 0x80, not 0
    long long timeStamp = AV_NOPTS_VALUE;
    long long duration = 0;
};

const Conf::ChannelLayout layouts[] = {
    Conf::ChannelLayout::None,
    Conf::ChannelLayout::Mono,
    Conf::ChannelLayout::Stereo,
    Conf::ChannelLayout::FivePointOne,
    Conf::ChannelLayout::Hexadecagonal,
    Conf::ChannelLayout::TwentyTwoPointTwo,
    static_cast<Conf::ChannelLayout>(0x12345ull),
};

const int counts[] = {-1, 0, 1, 2, 3, 100, 1023, INT_MAX, INT_MIN, INT_MAX / 2};
const int rates[] = {8000, 44100, 48000, 1, 0, -1, INT_MAX};

struct Shape {
    Conf::SampleInfo info;
    int channels;
    AVSampleFormat format;
};

// The address of sample `sample` of plane `plane` in the model.
std::uint8_t* ModelSample(const AudioSlot& slot, int plane, int sample)
{
    // Planes lie planeBytes apart and `start` skips the samples cut from the front: with
    // planeBytes 200, sampleBytes 2 and start 10, sample 5 of plane 1 is at byte 200 + 15 * 2 =
    // 230.
    return slot.samples->data() + plane * slot.planeBytes
        + static_cast<std::size_t>(slot.start + sample) * slot.sampleBytes;
}

// An empty slot passes. Only the samples shown are compared here, so bytes cut away are left to
// CheckBlob.
void CheckAudio(const AudioSlot& slot)
{
    if (!slot.frame)
        return;
    IDataAudio& frame = *slot.frame;
    Require(frame.GetSampleCount() == slot.count, "audio sample count");
    Require(frame.GetDuration() == slot.duration, "audio duration");
    Require(frame.GetTimeStamp() == slot.timeStamp, "audio time stamp");
    Require(frame.GetSampleRate() == slot.rate, "audio sample rate");
    Require(frame.GetSampleInfo().GetPlanesCount() == slot.planes, "audio plane count");
    Require(
        frame.GetFrame().nb_samples == slot.count && frame.GetFrame().sample_rate == slot.rate, "audio AVFrame fields");
    const std::size_t shown = static_cast<std::size_t>(slot.count) * slot.sampleBytes;
    for (int plane = 0; plane < slot.planes; ++plane) {
        const AudioPlaneConst view = frame.GetPlaneConst(static_cast<std::uint8_t>(plane));
        Require(view.size == static_cast<std::int64_t>(shown), "audio plane size");
        Require(std::memcmp(view.data, ModelSample(slot, plane, 0), shown) == 0, "audio plane bytes");
    }
}

// What a sample cut does to the model, or the text it must raise.
const char* SampleCutRefusal(const AudioSlot& slot, int count)
{
    // A cut must leave at least one sample. With 100 samples shown, 99 is accepted, 100 raises the
    // first text and -1 the second; 0 is accepted as well.
    if (slot.count <= count)
        return "Audio buffer size is NULL, or sample size is NULL";
    if (count < 0)
        return "Could not cut negative number of samples.";
    return nullptr;
}

// An unset time stays unset, and a sum that overflows becomes LLONG_MAX instead of wrapping.
long long Shifted(long long time, long long by)
{
    if (time == AV_NOPTS_VALUE || by == AV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    long long shifted = 0;
    return __builtin_add_overflow(time, by, &shifted) ? LLONG_MAX : shifted;
}

// The cast would turn a negative count into a huge one, so callers pass only counts already known
// to be zero or more.
long long DurationOf(int count, int rate)
{
    return FrameSampleCount2Duration(static_cast<unsigned long long>(count), rate);
}

// Only the range shown moves; the blob keeps the samples cut. Of 100 samples from 0, a cut of 30
// shows 70 from 30 and moves the time stamp by the duration of those 30. The duration is rebuilt
// from the samples left and the current rate, so one set earlier by SetDuration is dropped, even
// by a cut of 0.
void ModelCutFromBegin(AudioSlot& slot, int count)
{
    slot.start += count;
    slot.count -= count;
    slot.timeStamp = Shifted(slot.timeStamp, DurationOf(count, slot.rate));
    slot.duration = DurationOf(slot.count, slot.rate);
}

void ModelCutFromEnd(AudioSlot& slot, int count)
{
    slot.count -= count;
    slot.duration = DurationOf(slot.count, slot.rate);
}

// An inner span [start, start + length) of the frame's duration: the samples after it move down
// in the shared blob, so every frame sharing the blob sees the move.
void ModelCutInside(AudioSlot& slot, long long start, long long length)
{
    // The counts are shares of the duration, not conversions by rate, since SetDuration may have
    // parted the two. av_rescale rounds to nearest: of 100 samples lasting 1000, a start of 255
    // and a length of 300 give 26 and 30, and so a tail of 44. The duration must be above zero,
    // which CutAudioCenter ensures.
    const int cutCount = static_cast<int>(av_rescale(slot.count, length, slot.duration));
    const int startCount = static_cast<int>(av_rescale(slot.count, start, slot.duration));
    // Never negative: the caller passes only spans that end before the frame does, so the two
    // rounded counts add up to the sample count at most.
    const int tail = slot.count - startCount - cutCount;
    // The ranges can overlap, hence memmove. Old bytes behind the moved tail stay in the model
    // too, because CheckBlob later compares the whole blob.
    for (int plane = 0; plane < slot.planes; ++plane)
        std::memmove(ModelSample(slot, plane, startCount), ModelSample(slot, plane, startCount + cutCount),
            static_cast<std::size_t>(tail) * slot.sampleBytes);
    slot.count -= cutCount;
    // Unlike a cut at either end, this subtracts the length itself and leaves the time stamp
    // alone.
    slot.duration -= length;
}

class AudioSession : public Session {
public:
    using Session::Session;

    // The eleven cases and the default, which empties a slot, make up the 12 that RunInput passes,
    // so a new operation must change both.
    void Apply(int operation)
    {
        switch (operation) {
        case 0:
            return MakeAudio();
        case 1:
            return MakeAudioFromBuffer();
        case 2:
            return CloneAudio();
        case 3:
            return CutAudioSamples();
        case 4:
            return CutAudioTime();
        case 5:
            return SetAudioTiming();
        case 6:
            return CheckAudio(audio_[Slot()]);
        case 7:
            return WritePlane();
        case 8:
            return WriteThroughBlob();
        case 9:
            return Silence();
        case 10:
            return KeepBlobOnly();
        default:
            return audio_[Slot()] = {}, void();
        }
    }

private:
    Shape PickShape()
    {
        const auto format = static_cast<Conf::SampleFormats>(input_.ConsumeIntegralInRange(-2, 14));
        const Conf::ChannelLayout layout = input_.PickValueInArray(layouts);
        const int rate = input_.PickValueInArray(rates);
        const Conf::SampleInfo info = Conf::SampleInfo::Init(format, rate, layout);
        return {info, info.channelLayout.channels, SampleFormatFFMPEGFromTolvek(info.sampleFormat.format)};
    }

    // The model of a new frame of `count` samples whose blob holds `bytes`.
    static AudioSlot NewAudio(boost::intrusive_ptr<IDataAudio> frame, const Shape& shape, int count, Bytes bytes)
    {
        AudioSlot slot;
        slot.frame = std::move(frame);
        slot.samples = std::make_shared<Bytes>(std::move(bytes));
        slot.planes = shape.info.GetPlanesCount();
        slot.sampleBytes = shape.info.GetSampleSizePerPlane();
        slot.planeBytes = static_cast<std::size_t>(slot.sampleBytes) * count;
        slot.count = count;
        slot.rate = shape.info.sampleRate;
        slot.unsigned8 = shape.info.sampleFormat.planarFormat == Conf::SampleFormats::U8P;
        slot.duration = DurationOf(count, slot.rate);
        return slot;
    }

    // Predicts FFmpeg's verdict from the buffer size before making the frame. A refusal leaves the
    // slot with the frame it had.
    void MakeAudio()
    {
        AudioSlot& slot = audio_[Slot()];
        const Shape shape = PickShape();
        const int count = input_.PickValueInArray(counts);
        // Alignment 1 asks for no padding between planes, which the model relies on. Invalid
        // parameters give a negative result, which counts as a refusal below.
        const int size = av_samples_get_buffer_size(nullptr, shape.channels, count, shape.format, 1);
        const auto make = [&] { return DataAudioFF::CreateBySampleCount(shape.info, count); };
        if (count < 1 || size < 1) {
            ExpectRaise<Exception>(make,
                "Unable to allocate memory for DataAudioFF: number of samples is 0, or other "
                "parameters are invalid",
                "audio frame FFmpeg refuses");
            return;
        }
        if (size > (1 << 20))
            return; // accepted, but too large to fuzz quickly
        const auto frame = make();
        Bytes bytes = input_.Pattern(static_cast<std::size_t>(size));
        // Fills the blob with known bytes, so the check does not depend on what a new frame holds;
        // it must come before `bytes` is moved into the model.
        std::memcpy(frame->GetBlob()->GetData(), bytes.data(), bytes.size());
        slot = NewAudio(frame, shape, count, std::move(bytes));
        CheckAudio(slot);
    }

    void MakeAudioFromBuffer()
    {
        AudioSlot& slot = audio_[Slot()];
        const Shape shape = PickShape();
        Bytes bytes = input_.Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 600));
        // One sample over all channels, whether packed or planar: 16 bits and 2 channels give 4
        // bytes, so 600 bytes make 150 samples and 598 are refused.
        const int sampleSize = (shape.info.sampleFormat.bitsPerSample >> 3) * shape.channels;
        const auto make = [&] { return DataAudioFF::CreateByBuffer(shape.info, bytes.data(), bytes.size()); };
        // Comes before the remainder below, which would otherwise divide by zero.
        if (bytes.empty() || sampleSize == 0) {
            ExpectRaise<Exception>(
                make, "Audio buffer size is NULL, or sample size is NULL", "audio buffer of nothing");
            return;
        }
        if (bytes.size() % static_cast<std::size_t>(sampleSize) != 0) {
            ExpectRaise<Exception>(make, "Incorrect audio buffer size - it should be multiple of sampleSize",
                "audio buffer of part samples");
            return;
        }
        const int count = static_cast<int>(bytes.size() / static_cast<std::size_t>(sampleSize));
        const auto frame = make();
        Require(frame->GetBlob()->GetData() != bytes.data(), "a frame from a buffer copies it");
        slot = NewAudio(frame, shape, count, std::move(bytes));
        CheckAudio(slot);
    }

    // The two picks may name the same slot, so the clone is finished in a local before it replaces
    // anything.
    void CloneAudio()
    {
        const AudioSlot& source = audio_[Slot()];
        AudioSlot& slot = audio_[Slot()];
        if (!source.frame)
            return;
        const bool copy = input_.ConsumeBool();
        AudioSlot clone = source;
        clone.frame = source.frame->Clone(copy);
        if (copy) {
            // A copy of exactly the samples shown, plane after plane, in a blob of its own.
            Bytes bytes;
            const std::size_t shown = static_cast<std::size_t>(source.count) * source.sampleBytes;
            for (int plane = 0; plane < source.planes; ++plane) {
                const std::uint8_t* from = ModelSample(source, plane, 0);
                bytes.insert(bytes.end(), from, from + shown);
            }
            clone.samples = std::make_shared<Bytes>(std::move(bytes));
            // With the cut samples gone the planes move closer: 90 of 100 samples shown at 2 bytes
            // put plane 1 at byte 180 instead of 200.
            clone.planeBytes = shown;
            clone.start = 0;
        } else {
            Require(clone.frame->GetBlob() == source.frame->GetBlob(), "a sharing clone shares the blob");
        }
        slot = std::move(clone);
        CheckAudio(slot);
    }

    // Aims at the border of SampleCutRefusal: the full count is the smallest cut refused for its
    // size, and one less is the largest accepted.
    int CutCount(const AudioSlot& slot)
    {
        switch (input_.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return slot.count;
        case 1:
            return slot.count - 1;
        case 2:
            return input_.ConsumeIntegralInRange(-2, 5);
        case 3:
            return input_.PickValueInArray(counts);
        default:
            return input_.ConsumeIntegralInRange(0, std::max(slot.count, 0));
        }
    }

    void CutAudioSamples()
    {
        AudioSlot& slot = audio_[Slot()];
        if (!slot.frame)
            return;
        const bool fromBegin = input_.ConsumeBool();
        const int count = CutCount(slot);
        const auto cut
            = [&] { fromBegin ? slot.frame->CutSamplesFromBegin(count) : slot.frame->CutSamplesFromEnd(count); };
        if (const char* refusal = SampleCutRefusal(slot, count)) {
            ExpectRaise<Exception>(cut, refusal, "refused sample cut");
        } else {
            cut();
            fromBegin ? ModelCutFromBegin(slot, count) : ModelCutFromEnd(slot, count);
        }
        // Runs after a refusal too, which must leave the frame as it was.
        CheckAudio(slot);
    }

    // At either end a time is turned into whole samples at the current rate and then treated as a
    // sample cut, so the time stamp and duration follow the samples removed, not the length asked
    // for.
    void CutAudioTime()
    {
        AudioSlot& slot = audio_[Slot()];
        if (!slot.frame)
            return;
        const int kind = input_.ConsumeIntegralInRange(0, 2);
        const long long length = input_.Time(slot.duration);
        if (kind == 0 || kind == 1) {
            const int count = Duration2SampleCount(length, slot.rate);
            const auto cut = [&] { kind == 0 ? slot.frame->CutFromBegin(length) : slot.frame->CutFromEnd(length); };
            if (const char* refusal = SampleCutRefusal(slot, count)) {
                ExpectRaise<Exception>(cut, refusal, "refused time cut");
            } else {
                cut();
                kind == 0 ? ModelCutFromBegin(slot, count) : ModelCutFromEnd(slot, count);
            }
            CheckAudio(slot);
            return;
        }
        // Near the start that ends the span at the frame's end (wrapping, as any value may come).
        const long long start = input_.Time(static_cast<long long>(
            static_cast<unsigned long long>(slot.duration) - static_cast<unsigned long long>(length)));
        CutAudioCenter(slot, start, length);
        CheckAudio(slot);
    }

    // The order of the tests decides which error is expected. Spans that touch either end are
    // plain sample cuts and are sorted out before the bounds test, so a span from 0 that is too
    // long raises the sample cut's text, not the one about bounds.
    void CutAudioCenter(AudioSlot& slot, long long start, long long length)
    {
        const auto cut = [&] { slot.frame->CutFromCenter(start, length); };
        if (length < 0) {
            ExpectRaise<Exception>(cut, nullptr, "center cut of a negative length");
            return;
        }
        if (start == 0) {
            const int count = Duration2SampleCount(length, slot.rate);
            if (const char* refusal = SampleCutRefusal(slot, count))
                return ExpectRaise<Exception>(cut, refusal, "center cut at the start");
            cut();
            return ModelCutFromBegin(slot, count);
        }
        long long end = 0;
        // The flag is tested before `end` because a wrapped sum could equal the duration by
        // chance. A negative start whose end meets the duration also takes the branch below.
        const bool overflows = __builtin_add_overflow(start, length, &end);
        if (!overflows && end == slot.duration) {
            const int count = Duration2SampleCount(length, slot.rate);
            if (const char* refusal = SampleCutRefusal(slot, count))
                return ExpectRaise<Exception>(cut, refusal, "center cut at the end");
            cut();
            return ModelCutFromEnd(slot, count);
        }
        // What passes has a start above 0 and below the duration, so the rescaling that follows
        // has a positive divisor.
        if (start < 0 || start >= slot.duration || overflows || end > slot.duration)
            return ExpectRaise<Exception>(cut, "Trying to cut beyond frame bounds.", "center cut beyond the frame");
        // Rounding can use up every sample in a span shorter than the frame: of 3 samples lasting
        // 1000, a length of 900 is 2.7, rounds to 3 and is refused.
        if (slot.count - static_cast<int>(av_rescale(slot.count, length, slot.duration)) < 1)
            return ExpectRaise<Exception>(
                cut, "Audio buffer size is NULL, or sample size is NULL", "center cut of everything");
        cut();
        ModelCutInside(slot, start, length);
    }

    // Each setter changes its own field only. A new rate leaves count and duration as they were
    // and tells on the times at the next cut at an end.
    void SetAudioTiming()
    {
        AudioSlot& slot = audio_[Slot()];
        if (!slot.frame)
            return;
        switch (input_.ConsumeIntegralInRange(0, 2)) {
        case 0:
            slot.timeStamp = input_.PickValueInArray(edgeTimes);
            slot.frame->SetTimeStamp(slot.timeStamp);
            break;
        case 1:
            slot.duration = input_.Time(slot.duration);
            slot.frame->SetDuration(slot.duration);
            break;
        default:
            slot.rate = input_.PickValueInArray(rates);
            slot.frame->SetSampleRate(slot.rate);
            break;
        }
        CheckAudio(slot);
    }

    void WritePlane()
    {
        AudioSlot& slot = audio_[Slot()];
        if (!slot.frame || slot.planes == 0)
            return;
        const int plane = input_.ConsumeIntegralInRange(0, slot.planes - 1);
        const AudioPlane view = slot.frame->GetPlane(static_cast<std::uint8_t>(plane));
        const int sample = input_.ConsumeIntegralInRange(0, slot.count - 1);
        const std::uint8_t value = input_.ConsumeIntegral<std::uint8_t>();
        // Writes the first byte of the sample: sample 3 of 4 bytes each is at byte 12 of the view,
        // which starts at the first sample shown.
        view.data[static_cast<std::size_t>(sample) * slot.sampleBytes] = value;
        *ModelSample(slot, plane, sample) = value;
        CheckAudio(slot);
    }

    // The blob is the samples' memory: a write through it reaches every frame that shares it.
    void WriteThroughBlob()
    {
        const AudioSlot& slot = audio_[Slot()];
        if (!slot.frame)
            return;
        // Spans the whole store, so bytes already cut away may be written too; CheckAudio cannot
        // see those, hence the CheckBlob.
        const std::size_t at = input_.ConsumeIntegralInRange<std::size_t>(0, slot.samples->size() - 1);
        const std::uint8_t value = input_.ConsumeIntegral<std::uint8_t>();
        slot.frame->GetBlob()->GetData()[at] = value;
        (*slot.samples)[at] = value;
        CheckAudio(slot);
        CheckBlob(*slot.frame->GetBlob(), *slot.samples, true);
    }

    // Bytes cut away keep their values. Filling byte by byte works because a silent sample
    // consists of equal bytes, in floating-point formats too, where 0.0 is all zero bytes.
    void Silence()
    {
        AudioSlot& slot = audio_[Slot()];
        if (!slot.frame)
            return;
        slot.frame->FillSilence();
        for (int plane = 0; plane < slot.planes; ++plane)
            std::memset(ModelSample(slot, plane, 0), slot.unsigned8 ? 0x80 : 0,
                static_cast<std::size_t>(slot.count) * slot.sampleBytes);
        CheckAudio(slot);
    }

    // The blob outlives its frame and keeps every byte, those cut away included.
    void KeepBlobOnly()
    {
        AudioSlot& slot = audio_[Slot()];
        if (!slot.frame)
            return;
        // Both pointers are taken before the slot is emptied: they keep the blob and its model
        // alive for the comparison.
        const boost::intrusive_ptr<IBlob> blob = slot.frame->GetBlob();
        const Store samples = slot.samples;
        slot = {};
        CheckBlob(*blob, *samples, true);
    }

    std::array<AudioSlot, slotCount> audio_;
};

} // namespace

void Fuzz::RunInput(Input& input)
{
    AudioSession session(input);
    RunOperations(input, 12, [&](int operation) { session.Apply(operation); });
}
