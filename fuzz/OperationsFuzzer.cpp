// libFuzzer harness: reads a sequence of operations from the input and applies it to a few slots
// each of blobs, windows, readers, packets and audio frames, with edge values for every size,
// offset, position, count and time. A shadow model next to each slot knows which bytes the object
// must show and which calls it must refuse; every byte read back and every accept or reject
// decision is checked against it. Refusals must be the documented exceptions; anything else (a
// wrong byte, a wrong decision, another exception, a sanitizer report, a leak) aborts the run.

#include "Core/Exceptions.h"
#include "Core/MemoryDataOutput.h"
#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataInputBlob.h"
#include "Proc/MediaTypes/DataPacketFF.h"

#include <boost/exception/get_error_info.hpp>
#include <fuzzer/FuzzedDataProvider.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/samplefmt.h>
}

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Bytes = std::vector<std::uint8_t>;
using Store = std::shared_ptr<Bytes>;

namespace {

[[noreturn]] void Finding(const std::string& what)
{
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

void Require(bool condition, const char* what)
{
    if (!condition)
        Finding(what);
}

// The text a standard exception of this library carries before its call stack.
std::string MessageOf(const std::exception& caught)
{
    const std::string what = caught.what();
    return what.substr(0, what.find('\n'));
}

std::string DescriptionOf(const Exception& caught)
{
    const std::string* description = boost::get_error_info<TagDescription>(caught);
    return description ? *description : std::string();
}

// Runs `call`, which must raise E; `message`, when given, is its text (TagDescription for the
// framework's classes, the message before the call stack for the standard ones).
template <class E, class Call> void ExpectRaise(Call call, const char* message, const char* what)
{
    try {
        call();
    } catch (const E& caught) {
        if (!message)
            return;
        std::string text;
        if constexpr (std::is_base_of_v<Exception, E>)
            text = DescriptionOf(caught);
        else
            text = MessageOf(caught);
        if (text != message)
            Finding(std::string(what) + ": raised \"" + text + "\" instead of \"" + message + "\"");
        return;
    }
    Finding(std::string(what) + ": accepted a call it must refuse");
}

// Bytes seen through a blob or a reader: `size` bytes from `offset` of a store shared by every
// object that shows the same memory.
struct View {
    Store store;
    std::size_t offset = 0;
    std::size_t size = 0;

    Bytes Expected() const { return Bytes(store->begin() + offset, store->begin() + offset + size); }
};

struct BlobSlot {
    boost::intrusive_ptr<const IBlob> blob;
    IBlob* writable = nullptr;   // set for the blobs that give write access
    bool exactAllocation = true; // GetAllocatedSize equals GetSize (all but a packet's blob)
    View view;
    bool window = false;
};

struct ReaderSlot {
    boost::intrusive_ptr<Core::IDataInput> input;
    View view;
    unsigned long long position = 0;
};

struct PacketSlot {
    boost::intrusive_ptr<IDataPacket> packet;
    Store payload;
};

// An audio frame's model: the bytes of its blob, where each plane starts in it, and which samples
// the frame shows.
struct AudioSlot {
    boost::intrusive_ptr<IDataAudio> frame;
    Store samples;
    std::size_t planeBytes = 0; // distance between plane starts in the blob
    int planes = 0;
    int sampleBytes = 0; // bytes of one sample in one plane
    int start = 0;       // first sample shown
    int count = 0;       // samples shown
    int rate = 0;
    long long timeStamp = AV_NOPTS_VALUE;
    long long duration = 0;
};

constexpr int slotCount = 4;

const unsigned long long edgeSizes[]
    = {0, 1, 2, 3, 7, 16, 31, 33, 255, 4096, 16384, 65537, (1ull << 31) + 1, 1ull << 40, ~0ull, ~0ull - 7};

const Conf::ChannelLayout layouts[] = {
    Conf::ChannelLayout::None,
    Conf::ChannelLayout::Mono,
    Conf::ChannelLayout::Stereo,
    Conf::ChannelLayout::FivePointOne,
    Conf::ChannelLayout::Hexadecagonal,
    Conf::ChannelLayout::TwentyTwoPointTwo,
    static_cast<Conf::ChannelLayout>(0x12345ull),
};

const int audioCounts[] = {-1, 0, 1, 2, 3, 100, 1023, INT_MAX, INT_MIN, INT_MAX / 2};
const int rates[] = {8000, 44100, 48000, 1, 0, -1, INT_MAX};
const long long times[] = {0, 1, -1, 125, 1000, 20833, 1000000, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1, LLONG_MAX - 1};

class Session {
public:
    Session(const std::uint8_t* data, std::size_t size)
        : input_(data, size)
    {
    }

    void Run()
    {
        while (input_.remaining_bytes() > 0 && steps_++ < 64) {
            const int op = input_.ConsumeIntegralInRange(0, 23);
            try {
                Apply(op);
            } catch (const std::exception& caught) {
                Finding("operation " + std::to_string(op) + " raised an undocumented exception: " + caught.what());
            }
        }
    }

private:
    int Slot() { return input_.ConsumeIntegralInRange(0, slotCount - 1); }

    unsigned long long EdgeSize(unsigned long long near)
    {
        switch (input_.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return near;
        case 1:
            return near + 1;
        case 2:
            return near - 1; // wraps for 0
        case 3:
            return ~0ull - near + 1; // 2^64 - near
        case 4:
            return input_.ConsumeIntegralInRange<unsigned long long>(0, 40);
        default:
            return input_.PickValueInArray(edgeSizes);
        }
    }

    Bytes Pattern(std::size_t size)
    {
        Bytes bytes(size);
        const std::uint8_t seed = input_.ConsumeIntegral<std::uint8_t>();
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + i / 256);
        return bytes;
    }

    void Apply(int op)
    {
        switch (op) {
        case 0:
            return BlobOfSize();
        case 1:
            return BlobOfBytes();
        case 2:
            return WriteBlob();
        case 3:
            return CheckBlob(blobs_[Slot()]);
        case 4:
            return blobs_[Slot()] = {}, void();
        case 5:
            return MakeWindow();
        case 6:
            return WriteThroughWindow();
        case 7:
            return MakeReader();
        case 8:
            return Read();
        case 9:
            return Seek();
        case 10:
            return readers_[Slot()] = {}, void();
        case 11:
            return MakePacket();
        case 12:
            return ClonePacket();
        case 13:
            return JoinPackets();
        case 14:
            return PacketBlob();
        case 15:
            return MakeAudio();
        case 16:
            return MakeAudioFromBuffer();
        case 17:
            return CloneAudio();
        case 18:
            return CutAudioSamples();
        case 19:
            return CutAudioTime();
        case 20:
            return SetAudioTiming();
        case 21:
            return CheckAudio(audio_[Slot()]);
        case 22:
            return AudioBlob();
        default:
            return audio_[Slot()] = {}, void();
        }
    }

    // Blobs.

    void BlobOfSize()
    {
        BlobSlot& slot = blobs_[Slot()];
        const unsigned long long size = input_.PickValueInArray(edgeSizes);
        if (size > INT_MAX) {
            // FFmpeg's allocator refuses every block above its limit (INT_MAX by default).
            ExpectRaise<Core::MemoryException>([&] { BlobFF::Create(size); }, nullptr, "BlobFF::Create(huge)");
            return;
        }
        const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(size);
        Require(blob && blob->GetSize() == size, "BlobFF::Create gave the wrong size");
        const Bytes bytes = Pattern(size);
        if (size)
            std::memcpy(blob->GetData(), bytes.data(), size);
        slot = {blob, blob.get(), true, {std::make_shared<Bytes>(bytes), 0, size}};
    }

    void BlobOfBytes()
    {
        BlobSlot& slot = blobs_[Slot()];
        const bool null = input_.ConsumeBool();
        const Bytes bytes = Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 300));
        const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(null ? nullptr : bytes.data(), bytes.size());
        if (null || bytes.empty()) {
            Require(!blob, "BlobFF::Create of no bytes gave a blob");
            return;
        }
        Require(blob && blob->GetData() != bytes.data(), "BlobFF::Create did not copy");
        slot = {blob, blob.get(), true, {std::make_shared<Bytes>(bytes), 0, bytes.size()}};
    }

    void WriteBlob()
    {
        BlobSlot& slot = blobs_[Slot()];
        if (!slot.writable || slot.view.size == 0)
            return;
        const std::size_t at = input_.ConsumeIntegralInRange<std::size_t>(0, slot.view.size - 1);
        const std::uint8_t value = input_.ConsumeIntegral<std::uint8_t>();
        slot.writable->GetData()[at] = value;
        (*slot.view.store)[slot.view.offset + at] = value;
    }

    void CheckBlob(const BlobSlot& slot)
    {
        if (!slot.blob)
            return;
        const IBlob& blob = *slot.blob;
        Require(blob.GetSize() == slot.view.size, "blob size differs from the model");
        Require(slot.exactAllocation ? blob.GetAllocatedSize() == blob.GetSize()
                                     : blob.GetAllocatedSize() >= blob.GetSize(),
            "blob allocated size");
        Require(Bytes(blob.GetData(), blob.GetData() + blob.GetSize()) == slot.view.Expected(),
            "blob bytes differ from the model");
        const auto output = Core::MemoryDataOutput::Create();
        blob.Serialize(output);
        Bytes record(8);
        const unsigned long long size = blob.GetSize();
        std::memcpy(record.data(), &size, 8);
        const Bytes expected = slot.view.Expected();
        record.insert(record.end(), expected.begin(), expected.end());
        Require(Bytes(output->GetData(), output->GetData() + output->GetSize()) == record, "blob record");
    }

    void MakeWindow()
    {
        const BlobSlot& inner = blobs_[Slot()];
        BlobSlot& slot = blobs_[Slot()];
        const unsigned long long innerSize = inner.blob ? inner.blob->GetSize() : 0;
        const unsigned long long offset = EdgeSize(innerSize);
        const unsigned long long size = EdgeSize(innerSize - (offset <= innerSize ? offset : 0));
        const auto make = [&] { return BlobWrapper::Create(inner.blob, offset, size); };
        if (!inner.blob) {
            ExpectRaise<std::invalid_argument>(make, "Inner blob doesn't have data", "window over nothing");
            return;
        }
        if (offset > innerSize || size > innerSize - offset) {
            ExpectRaise<std::out_of_range>(make, "Inner blob doesn't have so much data", "window beyond its blob");
            return;
        }
        const auto window = make();
        Require(window->GetData() == inner.blob->GetData() + offset, "window address");
        View view = inner.view;
        view.offset += offset;
        view.size = size;
        slot = {window, nullptr, true, view, true};
    }

    void WriteThroughWindow()
    {
        const BlobSlot& slot = blobs_[Slot()];
        if (!slot.window)
            return;
        IBlob& window = const_cast<IBlob&>(*slot.blob); // the contract: writable access is refused
        ExpectRaise<std::logic_error>([&] { window.GetData(); }, "This is const object", "window GetData()");
    }

    // Readers.

    void MakeReader()
    {
        const BlobSlot& blob = blobs_[Slot()];
        ReaderSlot& slot = readers_[Slot()];
        if (!blob.blob) {
            ExpectRaise<std::invalid_argument>([&] { DataInputBlob::Create(blob.blob); }, nullptr, "reader of nothing");
            return;
        }
        slot = {DataInputBlob::Create(blob.blob), blob.view, 0};
        Require(slot.input->GetPosition() == 0 && slot.input->GetSize() == blob.view.size, "new reader");
        Require(slot.input->GetPath().IsEmpty(), "reader path");
    }

    void Read()
    {
        ReaderSlot& slot = readers_[Slot()];
        if (!slot.input)
            return;
        const unsigned long long remaining = slot.view.size - slot.position;
        const unsigned long long asked = EdgeSize(remaining);
        const unsigned long long expected = std::min(asked, remaining);
        // Exactly the bytes that may be written: a read that writes past them is caught by ASan.
        Bytes destination(expected);
        const unsigned long long count = slot.input->Read(destination.data(), asked);
        Require(count == expected, "read count");
        const Bytes model = slot.view.Expected();
        Require(std::equal(destination.begin(), destination.end(), model.begin() + slot.position), "read bytes");
        slot.position += count;
        Require(slot.input->GetPosition() == slot.position, "position after read");
    }

    void Seek()
    {
        ReaderSlot& slot = readers_[Slot()];
        if (!slot.input)
            return;
        const unsigned long long position = EdgeSize(slot.view.size);
        if (position > slot.view.size) {
            try {
                slot.input->SetPosition(position);
                Finding("seek beyond the end accepted");
            } catch (const Core::IOException& caught) {
                const unsigned long long* seek = boost::get_error_info<Core::IOException::TagSeek>(caught);
                Require(seek && *seek == position, "seek failure without the position");
            }
        } else {
            slot.input->SetPosition(position);
            slot.position = position;
        }
        Require(slot.input->GetPosition() == slot.position, "position after seek");
    }

    // Packets.

    void MakePacket()
    {
        PacketSlot& slot = packets_[Slot()];
        const Bytes bytes = Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 200));
        const bool counted = input_.ConsumeBool();
        const bool negative = input_.ConsumeIntegralInRange(0, 15) == 0;
        AVPacket* packet = av_packet_alloc();
        Require(packet, "av_packet_alloc");
        if (counted) {
            Require(av_new_packet(packet, static_cast<int>(bytes.size())) == 0, "av_new_packet");
            if (!bytes.empty())
                std::memcpy(packet->data, bytes.data(), bytes.size());
        } else {
            packet->data = bytes.empty() ? nullptr : const_cast<std::uint8_t*>(bytes.data());
            packet->size = static_cast<int>(bytes.size());
        }
        if (negative) {
            packet->size = -1 - static_cast<int>(bytes.size());
            ExpectRaise<std::invalid_argument>(
                [&] { DataPacketFF::Create(packet, MediaType::Video, 0, 0, 0); }, nullptr, "packet of negative size");
            av_packet_free(&packet);
            return;
        }
        const long long timeStamp = input_.PickValueInArray(times);
        slot.packet = DataPacketFF::Create(packet, MediaType::Audio, timeStamp, 0, 1);
        slot.payload = std::make_shared<Bytes>(bytes);
        CheckPacket(slot);
        Require(slot.packet->GetTimeStamp() == timeStamp, "packet time stamp");
    }

    void CheckPacket(const PacketSlot& slot)
    {
        Require(slot.packet->GetSize() == static_cast<int>(slot.payload->size()), "packet size");
        BlobSlot blob{slot.packet->GetBlob(), nullptr, false, {slot.payload, 0, slot.payload->size()}};
        CheckBlob(blob);
    }

    void ClonePacket()
    {
        const PacketSlot& source = packets_[Slot()];
        PacketSlot& slot = packets_[Slot()];
        if (!source.packet)
            return;
        PacketSlot clone{source.packet->Clone(), source.payload};
        Require(clone.packet->GetBlob() == source.packet->GetBlob(), "packet clone shares its blob");
        slot = clone;
        CheckPacket(slot);
    }

    void JoinPackets()
    {
        const PacketSlot& first = packets_[Slot()];
        const PacketSlot& second = packets_[Slot()];
        PacketSlot& slot = packets_[Slot()];
        if (!first.packet)
            return;
        if (!second.packet) {
            ExpectRaise<std::invalid_argument>(
                [&] { first.packet->Concatenate(second.packet); }, nullptr, "join with nothing");
            return;
        }
        Bytes joined = *first.payload;
        joined.insert(joined.end(), second.payload->begin(), second.payload->end());
        PacketSlot result{first.packet->Concatenate(second.packet), std::make_shared<Bytes>(joined)};
        Require(result.packet->GetTimeStamp() == first.packet->GetTimeStamp(), "joined packet timing");
        slot = result;
        CheckPacket(slot);
        CheckPacket(first);
    }

    void PacketBlob()
    {
        const PacketSlot& packet = packets_[Slot()];
        if (!packet.packet)
            return;
        blobs_[Slot()] = {packet.packet->GetBlob(), nullptr, false, {packet.payload, 0, packet.payload->size()}};
    }

    // Audio frames.

    struct AudioShape {
        Conf::SampleInfo info;
        int channels;
        AVSampleFormat format;
    };

    AudioShape Shape()
    {
        const auto format = static_cast<Conf::SampleFormats>(input_.ConsumeIntegralInRange(-2, 14));
        const Conf::ChannelLayout layout = input_.PickValueInArray(layouts);
        const int rate = input_.PickValueInArray(rates);
        const Conf::SampleInfo info = Conf::SampleInfo::Init(format, rate, layout);
        return {info, info.channelLayout.channels, SampleFormatFFMPEGFromTolvek(info.sampleFormat.format)};
    }

    // The model of a new frame of `count` samples whose blob holds `bytes`.
    static AudioSlot NewAudio(boost::intrusive_ptr<IDataAudio> frame, const AudioShape& shape, int count, Bytes bytes)
    {
        AudioSlot slot;
        slot.frame = std::move(frame);
        slot.samples = std::make_shared<Bytes>(std::move(bytes));
        slot.planes = shape.info.GetPlanesCount();
        slot.sampleBytes = shape.info.GetSampleSizePerPlane();
        slot.planeBytes = static_cast<std::size_t>(slot.sampleBytes) * count;
        slot.count = count;
        slot.rate = shape.info.sampleRate;
        slot.duration = FrameSampleCount2Duration(static_cast<unsigned long long>(count), slot.rate);
        return slot;
    }

    void MakeAudio()
    {
        AudioSlot& slot = audio_[Slot()];
        const AudioShape shape = Shape();
        const int count = input_.PickValueInArray(audioCounts);
        const int size = av_samples_get_buffer_size(nullptr, shape.channels, count, shape.format, 1);
        const auto make = [&] { return DataAudioFF::CreateBySampleCount(shape.info, count); };
        if (count < 1 || size < 1) {
            ExpectRaise<Exception>(make,
                "Unable to allocate memory for DataAudioFF: number of samples is 0, or other "
                "parameters are invalid",
                "audio frame FFmpeg refuses");
            return;
        }
        if (size > (1 << 22))
            return; // accepted, but too large to fuzz quickly
        const auto frame = make();
        const Bytes bytes = Pattern(static_cast<std::size_t>(size));
        std::memcpy(frame->GetBlob()->GetData(), bytes.data(), bytes.size());
        slot = NewAudio(frame, shape, count, bytes);
        CheckAudio(slot);
    }

    void MakeAudioFromBuffer()
    {
        AudioSlot& slot = audio_[Slot()];
        const AudioShape shape = Shape();
        const Bytes bytes = Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 600));
        const int sampleSize = (shape.info.sampleFormat.bitsPerSample >> 3) * shape.channels;
        const auto make = [&] { return DataAudioFF::CreateByBuffer(shape.info, bytes.data(), bytes.size()); };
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
        slot = NewAudio(make(), shape, count, bytes);
        CheckAudio(slot);
    }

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
        const std::size_t shown = static_cast<std::size_t>(slot.count) * slot.sampleBytes;
        for (int plane = 0; plane < slot.planes; ++plane) {
            const AudioPlaneConst view = frame.GetPlaneConst(static_cast<std::uint8_t>(plane));
            Require(view.size == static_cast<std::int64_t>(shown), "audio plane size");
            const std::uint8_t* model = slot.samples->data() + plane * slot.planeBytes
                + static_cast<std::size_t>(slot.start) * slot.sampleBytes;
            Require(std::memcmp(view.data, model, shown) == 0, "audio plane bytes");
        }
    }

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
                const auto from = source.samples->begin() + plane * source.planeBytes
                    + static_cast<std::size_t>(source.start) * source.sampleBytes;
                bytes.insert(bytes.end(), from, from + shown);
            }
            clone.samples = std::make_shared<Bytes>(bytes);
            clone.planeBytes = shown;
            clone.start = 0;
        }
        slot = clone;
        CheckAudio(slot);
    }

    // What a sample cut does to the model, or the text it must raise.
    static const char* SampleCutRefusal(const AudioSlot& slot, int count)
    {
        if (slot.count <= count)
            return "Audio buffer size is NULL, or sample size is NULL";
        if (count < 0)
            return "Could not cut negative number of samples.";
        return nullptr;
    }

    static long long Shifted(long long time, long long by)
    {
        if (time == AV_NOPTS_VALUE || by == AV_NOPTS_VALUE)
            return AV_NOPTS_VALUE;
        long long shifted = 0;
        return __builtin_add_overflow(time, by, &shifted) ? LLONG_MAX : shifted;
    }

    void ModelCutFromBegin(AudioSlot& slot, int count)
    {
        slot.start += count;
        slot.count -= count;
        slot.timeStamp
            = Shifted(slot.timeStamp, FrameSampleCount2Duration(static_cast<unsigned long long>(count), slot.rate));
        slot.duration = FrameSampleCount2Duration(static_cast<unsigned long long>(slot.count), slot.rate);
    }

    void ModelCutFromEnd(AudioSlot& slot, int count)
    {
        slot.count -= count;
        slot.duration = FrameSampleCount2Duration(static_cast<unsigned long long>(slot.count), slot.rate);
    }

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
            return input_.PickValueInArray(audioCounts);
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
        CheckAudio(slot);
    }

    long long Time(long long near)
    {
        switch (input_.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return near;
        case 1:
            return near / 2;
        case 2:
            return input_.PickValueInArray(times);
        default:
            return input_.ConsumeIntegral<long long>();
        }
    }

    // The cuts by time: at either edge they are sample cuts; an inner span moves the samples
    // after it down in the shared blob, so every frame sharing the blob sees the move.
    void CutAudioTime()
    {
        AudioSlot& slot = audio_[Slot()];
        if (!slot.frame)
            return;
        const int kind = input_.ConsumeIntegralInRange(0, 2);
        const long long length = Time(slot.duration);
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
        const long long start = Time(static_cast<long long>(
            static_cast<unsigned long long>(slot.duration) - static_cast<unsigned long long>(length)));
        CutAudioCenter(slot, start, length);
        CheckAudio(slot);
    }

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
        const bool overflows = __builtin_add_overflow(start, length, &end);
        if (!overflows && end == slot.duration) {
            const int count = Duration2SampleCount(length, slot.rate);
            if (const char* refusal = SampleCutRefusal(slot, count))
                return ExpectRaise<Exception>(cut, refusal, "center cut at the end");
            cut();
            return ModelCutFromEnd(slot, count);
        }
        if (start < 0 || start >= slot.duration || overflows || end > slot.duration)
            return ExpectRaise<Exception>(cut, "Trying to cut beyond frame bounds.", "center cut beyond the frame");
        const int cutCount = static_cast<int>(av_rescale(slot.count, length, slot.duration));
        const int startCount = static_cast<int>(av_rescale(slot.count, start, slot.duration));
        if (slot.count - cutCount < 1)
            return ExpectRaise<Exception>(
                cut, "Audio buffer size is NULL, or sample size is NULL", "center cut of everything");
        cut();
        const int tail = slot.count - startCount - cutCount;
        for (int plane = 0; plane < slot.planes; ++plane) {
            std::uint8_t* base = slot.samples->data() + plane * slot.planeBytes
                + static_cast<std::size_t>(slot.start) * slot.sampleBytes;
            std::memmove(base + static_cast<std::size_t>(startCount) * slot.sampleBytes,
                base + static_cast<std::size_t>(startCount + cutCount) * slot.sampleBytes,
                static_cast<std::size_t>(tail) * slot.sampleBytes);
        }
        slot.count -= cutCount;
        slot.duration -= length;
    }

    void SetAudioTiming()
    {
        AudioSlot& slot = audio_[Slot()];
        if (!slot.frame)
            return;
        switch (input_.ConsumeIntegralInRange(0, 2)) {
        case 0:
            slot.timeStamp = input_.PickValueInArray(times);
            slot.frame->SetTimeStamp(slot.timeStamp);
            break;
        case 1:
            slot.duration = Time(slot.duration);
            slot.frame->SetDuration(slot.duration);
            break;
        default:
            slot.rate = input_.PickValueInArray(rates);
            slot.frame->SetSampleRate(slot.rate);
            break;
        }
        CheckAudio(slot);
    }

    // The frame's blob as a writable blob slot: writes through it reach the frame's samples.
    void AudioBlob()
    {
        const AudioSlot& frame = audio_[Slot()];
        if (!frame.frame)
            return;
        const boost::intrusive_ptr<IBlob> blob = frame.frame->GetBlob();
        Require(blob->GetSize() == frame.samples->size(), "audio blob size");
        blobs_[Slot()] = {blob, blob.get(), true, {frame.samples, 0, frame.samples->size()}};
    }

    FuzzedDataProvider input_;
    int steps_ = 0;
    std::array<BlobSlot, slotCount> blobs_;
    std::array<ReaderSlot, slotCount> readers_;
    std::array<PacketSlot, slotCount> packets_;
    std::array<AudioSlot, slotCount> audio_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Session(data, size).Run();
    return 0;
}
