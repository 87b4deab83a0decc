// libFuzzer harness: reads a sequence of operations from the input and applies it to a few slots
// each of blobs, windows, readers, packets, audio and video frames, with edge values for every size,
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
#include "Proc/MediaTypes/DataVideoFF.h"

#include <boost/exception/get_error_info.hpp>
#include <fuzzer/FuzzedDataProvider.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Bytes = std::vector<std::uint8_t>;
using Store = std::shared_ptr<Bytes>;

namespace {

// Ends the process with abort instead of throwing, so neither the handlers in ExpectRaise nor the
// catch in Run can swallow a finding. Because it does not return, callers need no code after it,
// as in Seek, where the line after an accepted bad seek is a call to this.
[[noreturn]] void Finding(const std::string& what)
{
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

// A plain function, so the condition is evaluated in every build, unlike an assert. Some callers
// rely on that: MakePacket allocates its payload inside the condition, and compiling the check out
// would leave the packet without data.
void Require(bool condition, const char* what)
{
    if (!condition)
        Finding(what);
}

// The text a standard exception of this library carries before its call stack.
std::string MessageOf(const std::exception& caught)
{
    // With no line break in the text, find returns npos and substr keeps the whole message.
    const std::string what = caught.what();
    return what.substr(0, what.find('\n'));
}

std::string DescriptionOf(const Exception& caught)
{
    // The tag may be absent; the empty string returned then differs from whatever text a caller
    // expects, so ExpectRaise reports a mismatch instead of following a null pointer.
    const std::string* description = boost::get_error_info<TagDescription>(caught);
    return description ? *description : std::string();
}

// Runs `call`, which must raise E; `message`, when given, is its text (TagDescription for the
// framework's classes, the message before the call stack for the standard ones).
template <class E, class Call> void ExpectRaise(Call call, const char* message, const char* what)
{
    // Catches E and classes derived from it, nothing else. An exception of another type passes
    // through to the handler in Run and is reported there as undocumented, so a refusal of the
    // wrong kind counts as a finding as well.
    try {
        call();
    } catch (const E& caught) {
        // A null message means that only the exception's type matters.
        if (!message)
            return;
        std::string text;
        // Chosen at compile time because DescriptionOf accepts only the framework's Exception, so
        // for the standard classes that branch must not even be compiled.
        if constexpr (std::is_base_of_v<Exception, E>)
            text = DescriptionOf(caught);
        else
            text = MessageOf(caught);
        if (text != message)
            Finding(std::string(what) + ": raised \"" + text + "\" instead of \"" + message + "\"");
        return;
    }
    // Reached only when the call came back without throwing, since both ways out of the handler
    // either return or abort.
    Finding(std::string(what) + ": accepted a call it must refuse");
}

// Bytes seen through a blob or a reader: `size` bytes from `offset` of a store shared by every
// object that shows the same memory.
struct View {
    // Shared, not copied: a byte changed through one slot becomes the expected byte of every other
    // slot whose view uses this store. Giving an object a store of its own states that it holds a
    // separate copy of the memory.
    Store store;
    std::size_t offset = 0;
    std::size_t size = 0;

    // Needs a store that is set and a range inside it; nothing here checks the bounds, so whoever
    // builds a view must keep offset + size within the store. The result is a snapshot, taken anew
    // for each comparison because the store may have changed since.
    Bytes Expected() const { return Bytes(store->begin() + offset, store->begin() + offset + size); }
};

// `blob` holds the reference that keeps the object alive, and `writable` is a bare pointer to the
// same object, so the two must be replaced together. It stays null for windows and packet blobs,
// which makes WriteBlob skip them.
struct BlobSlot {
    boost::intrusive_ptr<const IBlob> blob;
    IBlob* writable = nullptr;   // set for the blobs that give write access
    bool exactAllocation = true; // GetAllocatedSize equals GetSize (all but a packet's blob)
    View view;
    bool window = false;
};

// The view is copied from the blob's slot but keeps the same store, so a later write to the blob
// must show in the reader. The slot may outlive the blob's own slot, in which case the reader has
// to go on working by itself.
struct ReaderSlot {
    boost::intrusive_ptr<Core::IDataInput> input;
    View view;
    // Never passes view.size: Read adds at most what remains and Seek stores only accepted
    // positions. The subtraction in Read depends on this.
    unsigned long long position = 0;
};

// Packet and payload are set together. Clones share the payload store, while a joined packet gets
// a new one.
struct PacketSlot {
    boost::intrusive_ptr<IDataPacket> packet;
    Store payload;
};

// An audio frame's model: the bytes of its blob, where each plane starts in it, and which samples
// the frame shows.
struct AudioSlot {
    boost::intrusive_ptr<IDataAudio> frame;
    Store samples;
    // Stays fixed when samples are cut, because cuts only move `start` and `count`. With 100
    // samples of 2 bytes, the planes start 200 bytes apart; after 10 samples are cut from the
    // beginning, plane 1 shows its first sample at byte 200 + 20 = 220.
    std::size_t planeBytes = 0; // distance between plane starts in the blob
    int planes = 0;
    int sampleBytes = 0; // bytes of one sample in one plane
    int start = 0;       // first sample shown
    int count = 0;       // samples shown
    int rate = 0;
    // Stays unset until SetAudioTiming gives it a value; cutting samples from the beginning does
    // not turn an unset time into a real one.
    long long timeStamp = AV_NOPTS_VALUE;
    long long duration = 0;
};

// Kept small so that operations meet often: two independent draws name the same slot about one
// time in four. Source and destination may therefore be one slot, and each operation must finish
// reading its source before it overwrites the destination.
constexpr int slotCount = 4;

// The table jumps from 65537 straight to 2^31 + 1, which is above INT_MAX. BlobOfSize really
// allocates and fills whatever does not exceed INT_MAX, so a large entry in that gap would make
// each run slow and heavy on memory.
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

// Used both as sample counts for new frames and as amounts to cut, so the negative and huge values
// reach both kinds of check.
const int audioCounts[] = {-1, 0, 1, 2, 3, 100, 1023, INT_MAX, INT_MIN, INT_MAX / 2};
const int rates[] = {8000, 44100, 48000, 1, 0, -1, INT_MAX};
// LLONG_MIN equals AV_NOPTS_VALUE, FFmpeg's mark for an unset time, so the table holds the unset
// mark along with LLONG_MIN + 1, the smallest ordinary time.
const long long times[] = {0, 1, -1, 125, 1000, 20833, 1000000, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1, LLONG_MAX - 1};

// One object per input. All slots live in it, so its destruction drops the references still held
// and leaves nothing for the next input; a block that survives it shows up as a leak.
class Session {
public:
    Session(const std::uint8_t* data, std::size_t size)
        : input_(data, size)
    {
    }

    void Run()
    {
        // The step limit bounds the time one input can take. Bytes may run out in the middle of an
        // operation; FuzzedDataProvider then returns the lower end of each range, so the operation
        // still completes and does so the same way on every replay.
        while (input_.remaining_bytes() > 0 && steps_++ < 64) {
            const int op = input_.ConsumeIntegralInRange(0, 31);
            try {
                Apply(op);
            } catch (const std::exception& caught) {
                // Expected refusals are caught inside the operations, so whatever arrives here
                // came from a call that the model says must succeed, or has a type the model does
                // not allow.
                Finding("operation " + std::to_string(op) + " raised an undocumented exception: " + caught.what());
            }
        }
    }

private:
    int Slot() { return input_.ConsumeIntegralInRange(0, slotCount - 1); }

    // Values around a limit. For near = 100 the cases give 100, 101, 99 and 2^64 - 100. The last
    // one targets sums that wrap: offset 100 plus size 2^64 - 100 is 0 in 64 bits, which a check
    // written as offset + size <= limit would let through.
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

    // Spends one input byte whatever the size. The factor 31 is odd, so the 256 bytes of a block
    // all differ, and i / 256 shifts each following block: byte 256 is seed + 1, not seed. Without
    // that term, data displaced by 256 bytes would compare equal.
    Bytes Pattern(std::size_t size)
    {
        Bytes bytes(size);
        const std::uint8_t seed = input_.ConsumeIntegral<std::uint8_t>();
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + i / 256);
        return bytes;
    }

    // The range drawn in Run must match these cases; a number without a case of its own falls to
    // the default and empties a video slot. Renumbering changes what saved inputs do.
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
            // The comma with void() turns the assignment into a void expression, so it can stand
            // in a return like the calls around it. Assigning {} drops this slot's reference only;
            // windows and readers over the same blob must keep working.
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
        case 23:
            return audio_[Slot()] = {}, void();
        case 24:
            return MakeVideo();
        case 25:
            return CloneVideo();
        case 26:
            return WritePlane();
        case 27:
            return SubframeVideo();
        case 28:
            return PadVideo();
        case 29:
            return TimeVideo();
        case 30:
            return CheckVideo(video_[Slot()]);
        default:
            return video_[Slot()] = {}, void();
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
            // The slot keeps its earlier blob, since a refused creation has nothing to store.
            return;
        }
        const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(size);
        Require(blob && blob->GetSize() == size, "BlobFF::Create gave the wrong size");
        const Bytes bytes = Pattern(size);
        // For size 0 the vector's data pointer may be null, and memcpy must not be given a null
        // pointer even for no bytes.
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
        // Unlike the creation by size, where 0 gives an empty blob, creation from bytes answers a
        // null pointer or a zero length with no blob and no exception.
        if (null || bytes.empty()) {
            Require(!blob, "BlobFF::Create of no bytes gave a blob");
            return;
        }
        // `bytes` dies when this function returns, so a blob that merely kept the pointer would
        // dangle. A different address shows that it has memory of its own.
        Require(blob && blob->GetData() != bytes.data(), "BlobFF::Create did not copy");
        slot = {blob, blob.get(), true, {std::make_shared<Bytes>(bytes), 0, bytes.size()}};
    }

    void WriteBlob()
    {
        BlobSlot& slot = blobs_[Slot()];
        // The empty case has to leave before the draw below, where size - 1 would wrap to the
        // largest value.
        if (!slot.writable || slot.view.size == 0)
            return;
        const std::size_t at = input_.ConsumeIntegralInRange<std::size_t>(0, slot.view.size - 1);
        const std::uint8_t value = input_.ConsumeIntegral<std::uint8_t>();
        // The object and the model get the same byte. The model's store is shared with windows,
        // readers and audio frames over this memory, so their next checks expect the new value
        // too.
        slot.writable->GetData()[at] = value;
        (*slot.view.store)[slot.view.offset + at] = value;
    }

    void CheckBlob(const BlobSlot& slot)
    {
        if (!slot.blob)
            return;
        const IBlob& blob = *slot.blob;
        Require(blob.GetSize() == slot.view.size, "blob size differs from the model");
        // A packet's blob may be allocated larger than the bytes it shows, so it needs only a
        // lower bound; the others must match exactly.
        Require(slot.exactAllocation ? blob.GetAllocatedSize() == blob.GetSize()
                                     : blob.GetAllocatedSize() >= blob.GetSize(),
            "blob allocated size");
        Require(Bytes(blob.GetData(), blob.GetData() + blob.GetSize()) == slot.view.Expected(),
            "blob bytes differ from the model");
        // The serialized form must be the size as 8 bytes in the machine's own byte order,
        // followed by the data. A blob of 3 bytes gives a record of 11.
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
        // Both references may name the same slot. `inner` is therefore read completely, view
        // included, before the assignment at the end, after which the new window may be the last
        // holder of the old blob.
        const BlobSlot& inner = blobs_[Slot()];
        BlobSlot& slot = blobs_[Slot()];
        const unsigned long long innerSize = inner.blob ? inner.blob->GetSize() : 0;
        const unsigned long long offset = EdgeSize(innerSize);
        // Drawn around what is left behind the offset: with 100 bytes and offset 30 the values
        // gather at 70, the largest size allowed. An offset beyond the blob leaves the full size
        // as the centre, which also avoids a wrapped subtraction.
        const unsigned long long size = EdgeSize(innerSize - (offset <= innerSize ? offset : 0));
        const auto make = [&] { return BlobWrapper::Create(inner.blob, offset, size); };
        // Tested first because a missing blob must be reported as such whatever the offset and
        // size are.
        if (!inner.blob) {
            ExpectRaise<std::invalid_argument>(make, "Inner blob doesn't have data", "window over nothing");
            return;
        }
        // Written with a subtraction so it cannot wrap; the first test guarantees offset <=
        // innerSize before the second one subtracts. An empty window exactly at the end, offset
        // 100 and size 0 over 100 bytes, is allowed.
        if (offset > innerSize || size > innerSize - offset) {
            ExpectRaise<std::out_of_range>(make, "Inner blob doesn't have so much data", "window beyond its blob");
            return;
        }
        const auto window = make();
        Require(window->GetData() == inner.blob->GetData() + offset, "window address");
        View view = inner.view;
        // Offsets add up when windows are nested: a window at 10 over a window at 20 starts at
        // byte 30 of the common store.
        view.offset += offset;
        view.size = size;
        // `writable` is null, which keeps WriteBlob away from it. The allocated size must be exact
        // even over a packet's blob, because a window reports its own size.
        slot = {window, nullptr, true, view, true};
    }

    // CheckBlob reads through a const reference and so uses the const GetData. Casting the const
    // away selects the writable overload, which has to throw instead of handing out a pointer into
    // the inner blob.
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
        // Replaces any earlier reader in the slot and starts its model at position 0 with the
        // blob's current view.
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
        // At the end of the data `destination` is empty and its pointer may be null while `asked`
        // is still large; the count must then be 0.
        const unsigned long long count = slot.input->Read(destination.data(), asked);
        Require(count == expected, "read count");
        // Taken from the store as it is now, so bytes written to the blob after the reader was
        // created are expected here.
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
        // A position equal to the size is valid and means the end; the first refused one is size +
        // 1.
        if (position > slot.view.size) {
            // Written out instead of using ExpectRaise because the refused position attached to
            // the exception has to be compared too.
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
        // Runs after both outcomes: a refused seek must leave the position where it was.
        Require(slot.input->GetPosition() == slot.position, "position after seek");
    }

    // Packets.

    void MakePacket()
    {
        PacketSlot& slot = packets_[Slot()];
        const Bytes bytes = Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 200));
        // A counted packet owns a buffer from av_new_packet. Otherwise the packet points into the
        // local `bytes`, which is gone after this function, so the created object must have copied
        // the data for the later checks of this slot to pass.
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
            // Negative for every payload: 0 bytes give -1 and 200 bytes give -201.
            packet->size = -1 - static_cast<int>(bytes.size());
            ExpectRaise<std::invalid_argument>(
                [&] { DataPacketFF::Create(packet, MediaType::Video, 0, 0, 0); }, nullptr, "packet of negative size");
            // A refused packet still belongs to the caller and is freed here. After a successful
            // Create it is not freed in this function, because the new object has taken it over.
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
        // Wraps the packet's blob in a temporary slot so that CheckBlob compares its size, bytes
        // and serialized record with the payload.
        BlobSlot blob{slot.packet->GetBlob(), nullptr, false, {slot.payload, 0, slot.payload->size()}};
        CheckBlob(blob);
    }

    void ClonePacket()
    {
        const PacketSlot& source = packets_[Slot()];
        PacketSlot& slot = packets_[Slot()];
        if (!source.packet)
            return;
        // Built completely before the assignment, since source and destination may be one slot.
        PacketSlot clone{source.packet->Clone(), source.payload};
        // Same blob object, not just equal bytes; this is why the model gives the clone the
        // source's payload store.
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
        // Joining a packet with itself doubles it: 200 bytes reach 51200 after eight joins, and
        // the ninth, at 102400, is over the limit of 65536 and is skipped.
        if (first.payload->size() + second.payload->size() > (1u << 16))
            return; // joins of joins grow without bound; large payloads add nothing here
        Bytes joined = *first.payload;
        joined.insert(joined.end(), second.payload->begin(), second.payload->end());
        // The result is completed before any slot changes, because the destination may be one of
        // the two inputs.
        PacketSlot result{first.packet->Concatenate(second.packet), std::make_shared<Bytes>(joined)};
        Require(result.packet->GetTimeStamp() == first.packet->GetTimeStamp(), "joined packet timing");
        slot = result;
        CheckPacket(slot);
        // Concatenation must leave its first operand unchanged. If the destination is that same
        // slot, this merely checks the result again.
        CheckPacket(first);
    }

    void PacketBlob()
    {
        const PacketSlot& packet = packets_[Slot()];
        if (!packet.packet)
            return;
        // The blob slot takes a reference of its own and shares the payload store, so it must stay
        // valid after the packet's slot is emptied or reused.
        blobs_[Slot()] = {packet.packet->GetBlob(), nullptr, false, {packet.payload, 0, packet.payload->size()}};
    }

    // Audio frames.

    struct AudioShape {
        Conf::SampleInfo info;
        int channels;
        AVSampleFormat format;
    };

    // Draws raw numbers and casts them, so values outside the format enumeration can occur.
    // SampleInfo::Init is not wrapped in an expected refusal: it has to accept every combination,
    // and refusing is left to the creation of the frame.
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
        // The planes of a new frame lie back to back without padding, in line with the alignment
        // of 1 used in MakeAudio. The widening to size_t comes before the multiplication, so the
        // product is not computed in int.
        slot.planeBytes = static_cast<std::size_t>(slot.sampleBytes) * count;
        slot.count = count;
        slot.rate = shape.info.sampleRate;
        // Uses the library's own conversion, so CheckAudio tests that the frame applies it
        // consistently and not whether the formula itself is right.
        slot.duration = FrameSampleCount2Duration(static_cast<unsigned long long>(count), slot.rate);
        return slot;
    }

    void MakeAudio()
    {
        AudioSlot& slot = audio_[Slot()];
        const AudioShape shape = Shape();
        const int count = input_.PickValueInArray(audioCounts);
        // FFmpeg's size calculation decides what counts as valid: it returns a negative error for
        // bad channels, formats or overflowing counts, and the frame must be refused in just those
        // cases.
        const int size = av_samples_get_buffer_size(nullptr, shape.channels, count, shape.format, 1);
        const auto make = [&] { return DataAudioFF::CreateBySampleCount(shape.info, count); };
        if (count < 1 || size < 1) {
            ExpectRaise<Exception>(make,
                "Unable to allocate memory for DataAudioFF: number of samples is 0, or other "
                "parameters are invalid",
                "audio frame FFmpeg refuses");
            return;
        }
        // Above 4194304 bytes the frame is not even created, which keeps one step cheap.
        if (size > (1 << 22))
            return; // accepted, but too large to fuzz quickly
        const auto frame = make();
        const Bytes bytes = Pattern(static_cast<std::size_t>(size));
        // A new frame's contents are not part of the model, so all of the blob is painted before
        // the first check.
        std::memcpy(frame->GetBlob()->GetData(), bytes.data(), bytes.size());
        slot = NewAudio(frame, shape, count, bytes);
        CheckAudio(slot);
    }

    void MakeAudioFromBuffer()
    {
        AudioSlot& slot = audio_[Slot()];
        const AudioShape shape = Shape();
        const Bytes bytes = Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 600));
        // Bytes of one sample across all channels: 16 bits and 2 channels give 4. A buffer of 600
        // bytes then holds 150 samples, while 599 leaves 3 bytes over and must be refused.
        const int sampleSize = (shape.info.sampleFormat.bitsPerSample >> 3) * shape.channels;
        const auto make = [&] { return DataAudioFF::CreateByBuffer(shape.info, bytes.data(), bytes.size()); };
        // Must come before the remainder below, which would otherwise divide by zero.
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
        // `bytes` is local, so the frame needs its own copy for the later checks of this slot to
        // hold.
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
            // Start of the plane in the blob plus the samples cut from the beginning. Both parts
            // are needed, as cuts leave the bytes in place and move only the first sample shown.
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
        // Starts as a full copy of the model, so timing, rate and plane count carry over. Without
        // a copied blob the sample store stays shared too, and writes through either frame must
        // appear in both.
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
            // The copy holds only the shown samples, so its planes move closer together: 90
            // samples left of 100, at 2 bytes each, put them 180 bytes apart instead of 200, and
            // the first shown sample is 0 again.
            clone.planeBytes = shown;
            clone.start = 0;
        }
        slot = clone;
        CheckAudio(slot);
    }

    // What a sample cut does to the model, or the text it must raise.
    static const char* SampleCutRefusal(const AudioSlot& slot, int count)
    {
        // The order of the two tests decides which text is expected. Cutting as many samples as
        // there are is refused as well, so a frame keeps at least one sample. A negative count is
        // below any valid sample count, so it falls through to the second text.
        if (slot.count <= count)
            return "Audio buffer size is NULL, or sample size is NULL";
        if (count < 0)
            return "Could not cut negative number of samples.";
        return nullptr;
    }

    static long long Shifted(long long time, long long by)
    {
        // An unset time stays unset. If the sum overflows, in either direction, the result is
        // LLONG_MAX: a time stamp of LLONG_MAX - 1 moved by 1000 becomes LLONG_MAX.
        if (time == AV_NOPTS_VALUE || by == AV_NOPTS_VALUE)
            return AV_NOPTS_VALUE;
        long long shifted = 0;
        return __builtin_add_overflow(time, by, &shifted) ? LLONG_MAX : shifted;
    }

    // To be called only after SampleCutRefusal has returned null. The duration is computed afresh
    // from the remaining samples, so a value set earlier through SetDuration is lost by the cut.
    void ModelCutFromBegin(AudioSlot& slot, int count)
    {
        slot.start += count;
        slot.count -= count;
        slot.timeStamp
            = Shifted(slot.timeStamp, FrameSampleCount2Duration(static_cast<unsigned long long>(count), slot.rate));
        slot.duration = FrameSampleCount2Duration(static_cast<unsigned long long>(slot.count), slot.rate);
    }

    // The first shown sample and the time stamp stay; the duration is recomputed from the samples
    // left, as in a cut from the beginning.
    void ModelCutFromEnd(AudioSlot& slot, int count)
    {
        slot.count -= count;
        slot.duration = FrameSampleCount2Duration(static_cast<unsigned long long>(slot.count), slot.rate);
    }

    int CutCount(const AudioSlot& slot)
    {
        switch (input_.ConsumeIntegralInRange(0, 4)) {
        case 0:
            // All samples, which must be refused; the next case leaves exactly one sample and is
            // the largest cut allowed.
            return slot.count;
        case 1:
            return slot.count - 1;
        case 2:
            return input_.ConsumeIntegralInRange(-2, 5);
        case 3:
            return input_.PickValueInArray(audioCounts);
        default:
            // ConsumeIntegralInRange aborts when its lower bound is above the upper one, so the
            // bound is kept from going below zero.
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
        // Also after a refusal: a cut that throws must leave the frame as it was.
        CheckAudio(slot);
    }

    // The exact value, its half, an edge from the table or any 64-bit number, so negative and
    // unset times occur too.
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
            // The time is converted with the rate currently set on the frame, after which the same
            // refusals apply as for a cut by samples.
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

    // The order of the branches is part of the expected behaviour, because the first one that
    // matches determines both the effect and the text of a refusal.
    void CutAudioCenter(AudioSlot& slot, long long start, long long length)
    {
        const auto cut = [&] { slot.frame->CutFromCenter(start, length); };
        // Comes first: a negative length is refused even with a start of 0, and no particular text
        // is demanded.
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
        // Tested before the bounds, so a negative start can still be an accepted cut at the end:
        // with duration 1000, start -200 and length 1200 end at 1000, and the call counts as
        // cutting a length of 1200 from the end. Only the sample count can refuse it.
        if (!overflows && end == slot.duration) {
            const int count = Duration2SampleCount(length, slot.rate);
            if (const char* refusal = SampleCutRefusal(slot, count))
                return ExpectRaise<Exception>(cut, refusal, "center cut at the end");
            cut();
            return ModelCutFromEnd(slot, count);
        }
        // What passes has 0 < start < duration and an end below the duration, so the divisions by
        // slot.duration below cannot divide by zero.
        if (start < 0 || start >= slot.duration || overflows || end > slot.duration)
            return ExpectRaise<Exception>(cut, "Trying to cut beyond frame bounds.", "center cut beyond the frame");
        // Scales by samples over duration, not by the sample rate, so a duration changed through
        // SetDuration matters here. With 100 samples and duration 1000, start 250 and length 300
        // give startCount 25 and cutCount 30, leaving a tail of 45.
        const int cutCount = static_cast<int>(av_rescale(slot.count, length, slot.duration));
        const int startCount = static_cast<int>(av_rescale(slot.count, start, slot.duration));
        // Rounding can consume the whole frame although the span is shorter: 1 sample, duration
        // 1000 and length 600 give 0.6, which rounds to 1 and leaves nothing.
        if (slot.count - cutCount < 1)
            return ExpectRaise<Exception>(
                cut, "Audio buffer size is NULL, or sample size is NULL", "center cut of everything");
        cut();
        // Not negative: both counts are rounded to the nearest, and as start + length is below the
        // duration, they cannot add up to more than the samples there are.
        const int tail = slot.count - startCount - cutCount;
        for (int plane = 0; plane < slot.planes; ++plane) {
            std::uint8_t* base = slot.samples->data() + plane * slot.planeBytes
                + static_cast<std::size_t>(slot.start) * slot.sampleBytes;
            // Source and destination can overlap, hence memmove. In the example above, 45 samples
            // move from position 55 to 25 in each plane. The store is shared with clones that did
            // not copy, so their expected bytes change as well.
            std::memmove(base + static_cast<std::size_t>(startCount) * slot.sampleBytes,
                base + static_cast<std::size_t>(startCount + cutCount) * slot.sampleBytes,
                static_cast<std::size_t>(tail) * slot.sampleBytes);
        }
        slot.count -= cutCount;
        // The length is subtracted from the duration here, unlike the cuts at the edges, which
        // recompute it from the samples. The time stamp stays.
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
            // Any value is accepted and may no longer agree with the sample count; later center
            // cuts then scale by it.
            slot.duration = Time(slot.duration);
            slot.frame->SetDuration(slot.duration);
            break;
        default:
            // Changing the rate leaves samples and duration alone. It takes effect in the next
            // conversion between time and samples, for which the table also offers zero and
            // negative rates.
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
        // Compared with the whole store, not with the shown samples: cutting a frame does not
        // shrink its blob.
        Require(blob->GetSize() == frame.samples->size(), "audio blob size");
        blobs_[Slot()] = {blob, blob.get(), true, {frame.samples, 0, frame.samples->size()}};
    }

    // Video frames. The model of a frame is its buffer's bytes (shared by every frame that
    // shares the buffer, so writes through one show in all), where each plane starts in it, the
    // visible size and the flags; the number of frames that share the buffer decides writability.

    struct VideoSlot {
        boost::intrusive_ptr<IDataVideo> frame;
        // Null when the library has no description of the format; sizes and timing are still
        // checked then, but not the planes.
        const Conf::PixFmtDescription* description = nullptr;
        PixFmt format{};
        Store buffer;                              // the bytes of AVFrame::buf[0]
        // Its use_count stands for the number of frames that share the buffer. Each copy of a
        // VideoSlot raises it, temporary ones included, so no spare copy may be alive when
        // WritePlane or CloneVideo consults the count.
        std::shared_ptr<const std::uint8_t*> base; // its address; one per group of sharers
        std::array<std::ptrdiff_t, 4> offsets{};   // plane starts in the buffer
        std::array<int, 4> strides{};
        int planes = 0;
        unsigned width = 0, height = 0;               // visible
        unsigned alignedWidth = 0, alignedHeight = 0; // AVFrame::width, height
        bool subframed = false;
        // Set on a clone that shares the buffer and yet may be written. The source's flag is not
        // changed, so the source may become read-only while its clone is writable.
        bool sharedWritable = false;
        long long timeStamp = AV_NOPTS_VALUE;
        long long duration = AV_NOPTS_VALUE;
    };

    static bool Is(PixFmt format, std::initializer_list<AVPixelFormat> formats)
    {
        for (const AVPixelFormat one : formats)
            if (static_cast<int>(format) == one)
                return true;
        return false;
    }

    // The 8-bit classes by the description's flags, and every other format with whole-byte units
    // (deeper samples, semi-planar and packed 4:2:2 ones) as components.
    enum class PictureClass { Three, SemiPlanar, Planar, Packed, Components, None };

    // The tests go from special to general, and their order matters: NV12 and NV21 are picked out
    // before the Planar flag is looked at, and whatever no test claims becomes Components.
    static PictureClass ClassOf(const VideoSlot& slot, bool forPadding)
    {
        const Conf::PixFmtDescription* description = slot.description;
        if (!description)
            return PictureClass::None;
        // A crop or a band of Bayer samples would shift the colour filter's pattern.
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(slot.format));
        if ((descriptor->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER))
            || Is(slot.format, {AV_PIX_FMT_UYYVYY411}))
            return PictureClass::None;
        // Padding paints these formats in units of 3 bytes. For subframing they are classified
        // further down like any other format.
        if (forPadding && Is(slot.format, {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24}))
            return PictureClass::Three;
        if (Is(slot.format, {AV_PIX_FMT_NV12, AV_PIX_FMT_NV21}))
            return PictureClass::SemiPlanar;
        if ((description->flags & Conf::PixFmtDescription::Planar)
            || Is(slot.format, {AV_PIX_FMT_GRAY8, AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRAP}))
            return PictureClass::Planar;
        if (description->flags & Conf::PixFmtDescription::Packed)
            return PictureClass::Packed;
        return PictureClass::Components;
    }

    // True for single-plane formats whose chroma is halved horizontally, such as YUYV422, where
    // two pixels share one unit of 4 bytes.
    static bool MacroPixels(PixFmt format)
    {
        const auto pixelFormat = static_cast<AVPixelFormat>(format);
        return av_pix_fmt_count_planes(pixelFormat) == 1 && av_pix_fmt_desc_get(pixelFormat)->log2_chroma_w == 1;
    }

    // One unit of each plane painted with one 8-bit value per component, the components in memory
    // order, shifted to their depth (floats v / 255).
    static void ComponentUnits(PixFmt format, const PixColor& color, std::uint8_t units[4][8], int unitBytes[4])
    {
        const auto pixelFormat = static_cast<AVPixelFormat>(format);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pixelFormat);
        std::vector<int> order;
        for (int c = 0; c < d->nb_components; ++c)
            order.push_back(c);
        // Orders the components by plane, then by offset, then by shift, so color.bytes[0] belongs
        // to the component that comes first in memory, whatever its number in the descriptor.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const AVComponentDescriptor &x = d->comp[a], &y = d->comp[b];
            return x.plane != y.plane  ? x.plane < y.plane
                : x.offset != y.offset ? x.offset < y.offset
                                       : x.shift < y.shift;
        });
        // av_write_image_line2 combines samples with the bits already present, so the units have
        // to start at zero.
        std::memset(units, 0, 4 * 8);
        // The line size of one pixel, or of two for macro-pixels, is the smallest piece that can
        // be repeated: 4 bytes for YUYV422.
        for (int plane = 0; plane < av_pix_fmt_count_planes(pixelFormat); ++plane)
            unitBytes[plane] = av_image_get_linesize(pixelFormat, MacroPixels(format) ? 2 : 1, plane);
        std::uint8_t* planes[4] = {units[0], units[1], units[2], units[3]};
        const int lines[4] = {8, 8, 8, 8};
        for (std::size_t index = 0; index < order.size(); ++index) {
            const AVComponentDescriptor& comp = d->comp[order[index]];
            // Moves the 8-bit value to the top of the component's depth: 128 becomes 512 at 10
            // bits.
            std::uint32_t sample = std::uint32_t{color.bytes[index]} << (comp.depth - 8);
            if (d->flags & AV_PIX_FMT_FLAG_FLOAT) {
                const float value = static_cast<float>(color.bytes[index]) / 255.0F;
                std::memcpy(&sample, &value, sizeof sample);
            }
            // Two equal samples, because a macro-pixel holds two luma samples: in YUYV422 luma has
            // step 2, so 4 / 2 = 2 are written, while each chroma component has step 4 and gets
            // one. The final argument says that a source sample takes 4 bytes.
            const std::uint32_t samples[2] = {sample, sample};
            av_write_image_line2(samples, planes, lines, d, 0, 0, order[index], unitBytes[comp.plane] / comp.step, 4);
        }
    }

    // Whether FFmpeg allocates a picture of this format and size: 1 or 0, and -1 when it might
    // but the picture is too large to fuzz quickly.
    static int FFmpegAccepts(PixFmt format, unsigned alignedWidth, unsigned alignedHeight)
    {
        const int width = static_cast<int>(alignedWidth);
        const int height = static_cast<int>(alignedHeight);
        // Sizes above INT_MAX turn negative in the casts and count as refused, as does 0.
        if (width <= 0 || height <= 0 || av_image_check_size(alignedWidth, alignedHeight, 0, nullptr) < 0)
            return 0;
        // More than 1048576 pixels are not tried. The product is formed in 64 bits, and this comes
        // after the size check, so impossible sizes are still reported as refused and not skipped.
        if (static_cast<unsigned long long>(alignedWidth) * alignedHeight > (1u << 20))
            return -1;
        AVFrame* frame = av_frame_alloc();
        Require(frame, "av_frame_alloc");
        frame->format = static_cast<int>(format);
        frame->width = width;
        frame->height = height;
        // Asks FFmpeg by really allocating, so the expectation follows the linked library instead
        // of a list of formats kept here.
        const bool accepted = av_frame_get_buffer(frame, 64) >= 0;
        av_frame_free(&frame);
        return accepted ? 1 : 0;
    }

    PixFmt Format()
    {
        static const AVPixelFormat named[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21, AV_PIX_FMT_RGB24,
            AV_PIX_FMT_BGR24, AV_PIX_FMT_GRAY8, AV_PIX_FMT_PAL8, AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRAP, AV_PIX_FMT_BGRA,
            AV_PIX_FMT_BGR565LE, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE, AV_PIX_FMT_YUYV422,
            AV_PIX_FMT_Y210LE, AV_PIX_FMT_RGB48BE, AV_PIX_FMT_BAYER_RGGB8, AV_PIX_FMT_VAAPI, AV_PIX_FMT_CUDA,
            AV_PIX_FMT_NONE};
        if (input_.ConsumeBool())
            return static_cast<PixFmt>(input_.PickValueInArray(named));
        // Reaches two values beyond each end of FFmpeg's list, so invalid formats occur along with
        // every valid one.
        return static_cast<PixFmt>(input_.ConsumeIntegralInRange(-2, static_cast<int>(AV_PIX_FMT_NB) + 2));
    }

    // The largest values test the rounding up to 32: UINT_MAX + 31 wraps to 30 and rounds down to
    // 0, and INT_MAX + 31 gives 2^31, which is negative as an int. Both must end in a refused
    // allocation.
    unsigned Dimension()
    {
        static const unsigned edges[]
            = {0, 1, 2, 3, 7, 16, 31, 32, 33, 65, 100, 640, 16384, INT_MAX, 0x80000000u, UINT_MAX - 31, UINT_MAX};
        return input_.ConsumeBool() ? input_.ConsumeIntegralInRange(1u, 80u) : input_.PickValueInArray(edges);
    }

    // The model of a frame just made with new buffers: the whole buffer is painted, so every
    // later byte is known.
    VideoSlot Adopt(boost::intrusive_ptr<IDataVideo> frame, unsigned width, unsigned height)
    {
        VideoSlot slot;
        // The reference is taken before the pointer is moved into the slot; the frame object
        // itself stays where it is, so the reference remains valid.
        AVFrame& av = frame->GetFrame();
        slot.frame = std::move(frame);
        slot.format = static_cast<PixFmt>(av.format);
        slot.description = Conf::PixFmtDescription::Find(slot.format);
        slot.planes = GetPlanesCount(*slot.frame);
        slot.width = width;
        slot.height = height;
        slot.alignedWidth = static_cast<unsigned>(av.width);
        slot.alignedHeight = static_cast<unsigned>(av.height);
        // The model describes all planes as offsets into one store, which works only with a single
        // buffer.
        Require(av.buf[0] && !av.buf[1], "a frame allocated here keeps its planes in one buffer");
        const Bytes bytes = Pattern(av.buf[0]->size);
        std::memcpy(av.buf[0]->data, bytes.data(), bytes.size());
        slot.buffer = std::make_shared<Bytes>(bytes);
        // A new pointer object starts a new group of sharers with a count of 1.
        slot.base = std::make_shared<const std::uint8_t*>(av.buf[0]->data);
        for (int plane = 0; plane < 4; ++plane) {
            slot.offsets[plane] = av.data[plane] ? av.data[plane] - av.buf[0]->data : 0;
            slot.strides[plane] = av.linesize[plane];
        }
        return slot;
    }

    void CheckVideo(const VideoSlot& slot)
    {
        if (!slot.frame)
            return;
        const IDataVideo& frame = *slot.frame;
        Require(frame.GetFrameInfo().width == slot.width && frame.GetFrameInfo().height == slot.height, "frame info");
        Require(frame.GetAlignedWidth() == slot.alignedWidth && frame.GetAlignedHeight() == slot.alignedHeight,
            "aligned size");
        Require(frame.GetTimeStamp() == slot.timeStamp && frame.GetDuration() == slot.duration, "video timing");
        if (!slot.description)
            return;
        for (int index = 0; index < slot.planes; ++index) {
            const auto plane = frame.GetPlaneConst(static_cast<unsigned char>(index));
            // The palette of PAL8 is 256 entries of 4 bytes, so its stride is taken as 1024
            // instead of the line size read from the frame.
            const bool palette = Is(slot.format, {AV_PIX_FMT_PAL8}) && index == 1;
            // Compares the address and not just the contents, so a clone that should share but
            // copied its data is caught even while the bytes are equal.
            Require(plane.data == *slot.base + slot.offsets[index], "plane address");
            Require(plane.stride == (palette ? 1024 : slot.strides[index]), "plane stride");
            Require(plane.width
                    == static_cast<std::uint64_t>(slot.description->GetPlanWidthSize(
                        static_cast<int>(slot.width), static_cast<unsigned char>(index))),
                "plane width");
            Require(plane.height
                    == static_cast<std::uint64_t>(slot.description->GetPlanHeight(
                        static_cast<int>(slot.height), static_cast<unsigned char>(index))),
                "plane height");
            Require(plane.flag == slot.subframed, "plane subframed flag");
            for (std::uint64_t row = 0; row < plane.height; ++row) {
                const std::ptrdiff_t at = slot.offsets[index] + static_cast<std::ptrdiff_t>(row) * plane.stride;
                // Must come before the comparison, which would otherwise read outside the buffer
                // if the plane's size were wrong.
                Require(at >= 0 && static_cast<std::uint64_t>(at) + plane.width <= slot.buffer->size(),
                    "plane beyond its buffer");
                Require(std::memcmp(plane.data + row * plane.stride, slot.buffer->data() + at, plane.width) == 0,
                    "plane bytes differ from the model");
            }
        }
    }

    // The visible bytes of every plane, as the model has them.
    static Bytes ModelPicture(const VideoSlot& slot)
    {
        Bytes bytes;
        // Without a description the result is empty. FramePicture does the same, so a copy of such
        // a frame compares equal with no bytes looked at.
        for (int index = 0; index < slot.planes && slot.description; ++index) {
            const bool palette = Is(slot.format, {AV_PIX_FMT_PAL8}) && index == 1;
            const int stride = palette ? 1024 : slot.strides[index];
            const int width = slot.description->GetPlanWidthSize(static_cast<int>(slot.width), index);
            const int height = slot.description->GetPlanHeight(static_cast<int>(slot.height), index);
            for (int row = 0; row < height; ++row) {
                const auto from
                    = slot.buffer->begin() + slot.offsets[index] + static_cast<std::ptrdiff_t>(row) * stride;
                bytes.insert(bytes.end(), from, from + width);
            }
        }
        return bytes;
    }

    static long long Wrapped(long long a, long long b, bool add)
    {
        // Unsigned arithmetic wraps, where signed overflow would be undefined. Video times have no
        // special case for the unset mark, unlike Shifted for audio: AV_NOPTS_VALUE plus 1 simply
        // becomes LLONG_MIN + 1.
        const auto ua = static_cast<unsigned long long>(a), ub = static_cast<unsigned long long>(b);
        return static_cast<long long>(add ? ua + ub : ua - ub);
    }

    void MakeVideo()
    {
        VideoSlot& slot = video_[Slot()];
        const PixFmt format = Format();
        const bool strided = input_.ConsumeBool();
        // The elements of a braced list are evaluated from left to right, so the order in which
        // input is consumed is fixed.
        const Conf::FrameInfo info{
            Dimension(), Dimension(), input_.ConsumeIntegral<std::int8_t>(), input_.ConsumeIntegral<std::int8_t>()};
        if (!strided) {
            // Rounds up to a multiple of 32: 33 becomes 64, 100 becomes 128 and 0 stays 0.
            const unsigned alignedWidth = (info.width + 31) & ~31u, alignedHeight = (info.height + 31) & ~31u;
            const int accepts = FFmpegAccepts(format, alignedWidth, alignedHeight);
            const auto make = [&] { return DataVideoFF::Create(format, info, static_cast<AVBufferRef*>(nullptr)); };
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
            // Tested before the trial allocation's result, because a hardware format must raise
            // invalid_argument where other refused formats raise bad_alloc.
            if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL))
                return ExpectRaise<std::invalid_argument>(make, nullptr, "hardware frame in system memory");
            if (accepts < 0)
                return;
            if (accepts == 0)
                return ExpectRaise<std::bad_alloc>(make, nullptr, "frame FFmpeg refuses");
            slot = Adopt(make(), info.width, info.height);
            Require(slot.alignedWidth == alignedWidth && slot.alignedHeight == alignedHeight, "allocated size");
            const AVFrame& av = slot.frame->GetFrame();
            Require(av.sample_aspect_ratio.num == info.aspectNum && av.sample_aspect_ratio.den == info.aspectDen
                    && av.key_frame == 0,
                "new frame's fields");
            return CheckVideo(slot);
        }
        static const int strides[] = {INT_MIN, -4096, -1000, -1, 0, 1, 3, 64, 255, 1024, 4000, INT_MAX};
        const int linesizes[4] = {input_.PickValueInArray(strides), 512, 512, 512};
        const auto make = [&] { return DataVideoFF::Create(format, info.width, info.height, 1, 1, linesizes); };
        // Zero or negative for formats that have no line of pixels in memory, and for invalid
        // ones.
        const int pixelBytes = av_image_get_linesize(static_cast<AVPixelFormat>(format), 1, 0);
        if (!Conf::PixFmtDescription::Find(format) || pixelBytes <= 0)
            return ExpectRaise<std::invalid_argument>(make, nullptr, "strided frame of a format without pixels");
        // Widened first, because the magnitude of INT_MIN does not fit an int. The sign of the
        // stride is irrelevant for the width.
        const long long magnitude = std::llabs(static_cast<long long>(linesizes[0]));
        // The widest picture whose line fits (each pixel takes at least one bit), by bisection.
        long long bufferWidth = 0;
        // `bufferWidth` fits the line and `beyond` does not, or is the upper limit. For RGB24 with
        // a stride of 64 the search ends at 21, since 22 pixels take 66 bytes. The limit INT_MAX -
        // 30 keeps the rounding up to 32 afterwards within an int. A negative line size counts as
        // not fitting.
        for (long long beyond = std::min(magnitude * 8 + 8, static_cast<long long>(INT_MAX) - 30);
             beyond - bufferWidth > 1;) {
            const long long middle = bufferWidth + (beyond - bufferWidth) / 2;
            const int line = av_image_get_linesize(static_cast<AVPixelFormat>(format), static_cast<int>(middle), 0);
            (line >= 0 && line <= magnitude ? bufferWidth : beyond) = middle;
        }
        if (info.width > bufferWidth)
            return ExpectRaise<std::invalid_argument>(make, nullptr, "frame wider than its line stride");
        // The allocation follows the width the stride allows, not the visible one: 21 pixels from
        // the stride give 32 even if only 5 are shown.
        const unsigned alignedWidth = (static_cast<unsigned>(bufferWidth) + 31) & ~31u;
        const int accepts = FFmpegAccepts(format, alignedWidth, (info.height + 31) & ~31u);
        if (accepts < 0)
            return;
        if (accepts == 0)
            return ExpectRaise<std::bad_alloc>(make, nullptr, "strided frame FFmpeg refuses");
        slot = Adopt(make(), info.width, info.height);
        Require(slot.alignedWidth == alignedWidth, "allocation after the line stride");
        CheckVideo(slot);
    }

    // The visible bytes of every plane, as the frame shows them.
    static Bytes FramePicture(const IDataVideo& frame, const Conf::PixFmtDescription* description)
    {
        Bytes bytes;
        for (int index = 0; index < GetPlanesCount(frame) && description; ++index) {
            const auto plane = frame.GetPlaneConst(static_cast<unsigned char>(index));
            for (std::uint64_t row = 0; row < plane.height; ++row)
                bytes.insert(
                    bytes.end(), plane.data + row * plane.stride, plane.data + row * plane.stride + plane.width);
        }
        return bytes;
    }

    // A copy into new buffers: its picture must be the source's; then it is painted afresh.
    void ExpectCopy(const VideoSlot& source, VideoSlot& slot, const boost::intrusive_ptr<IDataVideo>& copy)
    {
        Require(copy != source.frame, "a copy is a frame of its own");
        // Has to be compared before Adopt, which paints over the copy's buffer.
        Require(FramePicture(*copy, source.description) == ModelPicture(source), "copied picture");
        VideoSlot copied = Adopt(copy, source.width, source.height);
        copied.timeStamp = source.timeStamp;
        copied.duration = source.duration;
        // Everything needed from the source has been read by now, so the destination may be the
        // same slot.
        slot = copied;
        CheckVideo(slot);
    }

    void CloneVideo()
    {
        const VideoSlot& source = video_[Slot()];
        VideoSlot& slot = video_[Slot()];
        if (!source.frame)
            return;
        static const int modes[] = {0, 1, 2, 7, -1};
        const int mode = input_.ConsumeBool() ? -2 : input_.PickValueInArray(modes); // -2: GetUnusedCopy
        if (mode == -2) {
            const auto copy = source.frame->GetUnusedCopy();
            // With no other frame on the buffer, the frame itself must be returned. Otherwise a
            // real copy is due, which ExpectCopy checks.
            if (source.base.use_count() == 1) {
                // Not kept: two slots over one frame would each have a model of their own.
                Require(copy == source.frame, "GetUnusedCopy of a frame of its own gives the frame");
                return;
            }
            return ExpectCopy(source, slot, copy);
        }
        const auto clone = source.frame->Clone(static_cast<CloneMode>(mode));
        Require(clone->GetRefCount() == 1, "a clone holds one reference");
        // Mode 0 shares the buffer, and mode 1 does so unless the source is subframed. The other
        // values drawn here, including ones far outside a small enumeration, must produce a copy.
        if (mode == 0 || (mode == 1 && !source.subframed)) {
            // Copying the slot also copies `base`, which adds the clone to the source's group of
            // sharers.
            VideoSlot shared = source;
            shared.frame = clone;
            shared.sharedWritable = mode == 1;
            slot = shared;
            return CheckVideo(slot);
        }
        const AVFrame& av = clone->GetFrame();
        // A copy of an untouched frame keeps the aligned width, whereas a copy of a subframed one
        // is compact and has the visible size as its frame size.
        if (!source.subframed)
            Require(static_cast<unsigned>(av.width) == source.alignedWidth, "writable clone's allocation");
        else
            Require(
                static_cast<unsigned>(av.width) == source.width && static_cast<unsigned>(av.height) == source.height,
                "a compact clone says its visible size");
        ExpectCopy(source, slot, clone);
        Require(!slot.subframed, "a copy is not subframed");
    }

    void WritePlane()
    {
        VideoSlot& slot = video_[Slot()];
        if (!slot.frame)
            return;
        // Draws every valid index and the first one beyond, or 255, the largest an unsigned char
        // can hold.
        const int index = input_.ConsumeBool() ? input_.ConsumeIntegralInRange(0, slot.planes) : 255;
        const auto get = [&] { return slot.frame->GetPlane(static_cast<unsigned char>(index)); };
        if (!slot.description)
            return;
        // Comes before the test for shared buffers: a bad index must be reported as such even if
        // the frame is not writable.
        if (index >= slot.planes) {
            const std::string text
                = "Invalid plane index " + std::to_string(index) + " for pixel format " + slot.description->GetName();
            return ExpectRaise<Exception>(get, text.c_str(), "plane index beyond the format");
        }
        // Writing is refused while another slot shares the buffer, unless this frame was cloned as
        // a shared writable one.
        if (slot.base.use_count() > 1 && !slot.sharedWritable)
            return ExpectRaise<Exception>(get, "Can't get plane, it isn't writable", "plane of a shared buffer");
        const auto plane = get();
        // An empty plane would make the bounds height - 1 or width - 1 wrap.
        if (plane.width == 0 || plane.height == 0)
            return;
        for (int write = input_.ConsumeIntegralInRange(1, 8); write > 0; --write) {
            const std::uint64_t row = input_.ConsumeIntegralInRange<std::uint64_t>(0, plane.height - 1);
            const std::uint64_t column = input_.ConsumeIntegralInRange<std::uint64_t>(0, plane.width - 1);
            const std::uint8_t value = input_.ConsumeIntegral<std::uint8_t>();
            // The same byte goes into the shared store, so every frame of the group is expected to
            // show it at its next check.
            plane.data[row * plane.stride + column] = value;
            (*slot.buffer)[slot.offsets[index] + static_cast<std::ptrdiff_t>(row) * plane.stride + column] = value;
        }
        CheckVideo(slot);
    }

    unsigned Around(unsigned near)
    {
        switch (input_.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return near;
        case 1:
            return near + 1;
        case 2:
            return near / 2;
        case 3:
            return input_.ConsumeIntegralInRange(0u, 9u);
        default:
            // Close to the largest unsigned value, so that adding a small number wraps in 32 bits:
            // 4 + (UINT_MAX - 3) is 0.
            return UINT_MAX - input_.ConsumeIntegralInRange(0u, 3u);
        }
    }

    void SubframeVideo()
    {
        VideoSlot& slot = video_[Slot()];
        if (!slot.frame)
            return;
        const unsigned left = Around(slot.width / 3), top = Around(slot.height / 3);
        // The size is drawn around the widest one that fits behind `left`; min stops the
        // subtraction from wrapping when `left` is already outside the picture.
        const unsigned width = Around(slot.width - std::min(left, slot.width));
        const unsigned height = Around(slot.height - std::min(top, slot.height));
        const auto cut = [&] { slot.frame->Subframe(left, top, width, height); };
        // Added in 64 bits so that huge values do not wrap into range. The refusals below have a
        // fixed order: bounds, empty area, chroma grid, then a format without a class.
        if (std::uint64_t{left} + width > slot.width || std::uint64_t{top} + height > slot.height) {
            try {
                cut();
                Finding("subframe beyond the picture accepted");
            } catch (const Exception& caught) {
                const auto* code = boost::get_error_info<TagTranscodingErrorCode>(caught);
                Require(code && *code == TranscodingErrors::SubframeOutOfBounds, "subframe range code");
                Require(DescriptionOf(caught) == "target area beyond the frame", "subframe range text");
            }
            return CheckVideo(slot);
        }
        if (width == 0 || height == 0) {
            ExpectRaise<std::invalid_argument>(cut, nullptr, "empty subframe");
            return CheckVideo(slot);
        }
        const Conf::PixFmtDescription* description = slot.description;
        // Every format with subsampled chroma keeps it on its grid.
        const bool gridded = ClassOf(slot, false) != PictureClass::None;
        // The mask is the chroma block size minus 1: with a shift of 1 odd offsets are refused,
        // with a shift of 2 an offset of 6 leaves 2 and is refused while 8 passes. `gridded` is
        // false without a description, so the null pointer is not followed.
        if (gridded
            && ((left & ((1u << description->log2ChromaWidth) - 1))
                || (top & ((1u << description->log2ChromaHeight) - 1)))) {
            try {
                cut();
                Finding("subframe off the chroma grid accepted");
            } catch (const Exception& caught) {
                // rfind with position 0 tests for a prefix; the rest of the text varies with the
                // parameters.
                Require(DescriptionOf(caught).rfind("Bands must be even. Subframing params: pixFmt[", 0) == 0,
                    "subframe alignment text");
            }
            return CheckVideo(slot);
        }
        const PictureClass pictureClass = ClassOf(slot, false);
        if (pictureClass == PictureClass::None) {
            ExpectRaise<Exception>(cut, "Can't crop source image. Wrong crop sizes or unsupported pixel format",
                "subframe of a format of no class");
            return CheckVideo(slot);
        }
        cut();
        const int column = static_cast<int>(left), line = static_cast<int>(top);
        // Subframing copies nothing. It only moves where each plane starts in the buffer, so
        // frames that share the buffer are unaffected.
        auto move = [&](int plane, int lines, std::ptrdiff_t bytes) {
            slot.offsets[plane] += static_cast<std::ptrdiff_t>(lines) * slot.strides[plane] + bytes;
        };
        if (pictureClass == PictureClass::SemiPlanar) {
            move(0, line, column);
            // Chroma is stored in pairs of bytes. For NV12 with left 10 and top 6, this plane
            // moves down 3 lines and right by 2 * 5 = 10 bytes.
            move(1, description->GetPlanHeight(line, 1),
                2 * static_cast<std::ptrdiff_t>(description->GetPlanWidth(column, 1)));
        } else if (pictureClass == PictureClass::Planar) {
            for (unsigned char plane = 0; plane < description->planesCount; ++plane)
                move(plane, description->GetPlanHeight(line, plane), description->GetPlanWidth(column, plane));
        } else if (pictureClass == PictureClass::Components) {
            // As av_frame_apply_cropping moves them: a sample of the plane's first component.
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(slot.format));
            for (int plane = 0; plane < description->planesCount; ++plane) {
                // Planes 1 and 2 are subsampled; a fourth plane, for alpha, has full size.
                const bool chroma = plane == 1 || plane == 2;
                int step = 0;
                // Runs backwards so that the lowest-numbered component on the plane sets the step.
                // For P010LE chroma the step is 4, so left 10 moves 5 * 4 = 20 bytes.
                for (int c = d->nb_components - 1; c >= 0; --c)
                    step = d->comp[c].plane == plane ? d->comp[c].step : step;
                move(plane, line >> (chroma ? d->log2_chroma_h : 0),
                    static_cast<std::ptrdiff_t>(column >> (chroma ? d->log2_chroma_w : 0)) * step);
            }
        } else {
            move(0, line, description->GetPlanWidthSize(column, 0));
        }
        // The aligned size shrinks by the offset alone and does not become the visible size: 64
        // with left 10 leaves 54, whatever width was asked for.
        slot.alignedWidth -= left;
        slot.alignedHeight -= top;
        slot.width = width;
        slot.height = height;
        slot.subframed = true;
        CheckVideo(slot);
    }

    // Paints lines [firstLine, endLine) by columns [firstColumn, endColumn) of a plane in the model.
    static void ModelBlock(VideoSlot& slot, int plane, const std::uint8_t* value, int unit, int firstLine, int endLine,
        int firstColumn, int endColumn)
    {
        // Empty or reversed ranges paint nothing, which lets ModelPad pass bands without checking
        // them first.
        for (int line = firstLine; line < endLine; ++line)
            for (int column = firstColumn; column < endColumn; ++column)
                std::memcpy(slot.buffer->data() + slot.offsets[plane]
                        + static_cast<std::ptrdiff_t>(line) * slot.strides[plane]
                        + static_cast<std::ptrdiff_t>(column) * unit,
                    value, unit);
    }

    static void ModelPad(VideoSlot& slot, int plane, const std::uint8_t* value, int unit, int top, int bottomStart,
        int height, int left, int rightStart, int width)
    {
        ModelBlock(slot, plane, value, unit, 0, top, 0, width);
        ModelBlock(slot, plane, value, unit, top, bottomStart, 0, left);
        // The max keeps overlapping side bands from running backwards: in a width of 10 with left
        // 7 and right 6, the right band would start at 4 but is painted from 7. The bottom band is
        // treated the same way.
        ModelBlock(slot, plane, value, unit, top, bottomStart, std::max(left, rightStart), width);
        ModelBlock(slot, plane, value, unit, std::max(top, bottomStart), height, 0, width);
    }

    void PadVideo()
    {
        VideoSlot& slot = video_[Slot()];
        if (!slot.frame)
            return;
        const unsigned top = Around(slot.height / 4), bottom = Around(slot.height / 4);
        const unsigned left = Around(slot.width / 4), right = Around(slot.width / 4);
        const unsigned char color[4] = {input_.ConsumeIntegral<std::uint8_t>(), input_.ConsumeIntegral<std::uint8_t>(),
            input_.ConsumeIntegral<std::uint8_t>(), input_.ConsumeIntegral<std::uint8_t>()};
        const auto pad = [&] { slot.frame->PicturePad(top, bottom, left, right, color); };
        // Each band is compared with the picture separately. Bands that overlap, together larger
        // than the picture, are accepted and paint all of it.
        const bool beyond = top > slot.height || bottom > slot.height || left > slot.width || right > slot.width;
        const PictureClass pictureClass = ClassOf(slot, true);
        // The colour has 4 bytes, so a packed pixel may take at most that many. The description is
        // read only for the Packed class, which implies that it exists.
        const bool unitFits = pictureClass != PictureClass::Packed || slot.description->GetPlanWidthSize(1, 0) <= 4;
        if (beyond) {
            ExpectRaise<std::out_of_range>(pad, nullptr, "pad bands beyond the picture");
            return CheckVideo(slot);
        }
        if (pictureClass == PictureClass::None || !unitFits) {
            ExpectRaise<std::logic_error>(pad, "Can't pad destitation image", "pad of a format of no class");
            return CheckVideo(slot);
        }
        const int W = static_cast<int>(slot.width), H = static_cast<int>(slot.height);
        const int bottomStart = H - static_cast<int>(bottom), rightStart = W - static_cast<int>(right);
        // Whether any uncovered picture is left between the bands. If not, no border falls inside
        // a line that must be kept, and odd positions are accepted.
        const bool sides = static_cast<int>(top) < bottomStart && static_cast<int>(left) < rightStart;
        // With a width of 20, left 3 or right 3 would cut through a pair of pixels, while left 4
        // and right 4 leave the borders at 4 and 16. Borders at the picture's edge do not count.
        const bool splits = (left > 0 && left % 2 != 0) || (rightStart < W && rightStart % 2 != 0);
        if (pictureClass == PictureClass::Components && MacroPixels(slot.format) && sides && splits) {
            ExpectRaise<std::invalid_argument>(pad, nullptr, "pad splitting a macro-pixel");
            return CheckVideo(slot);
        }
        pad();
        // Converted with the library's own MakeColor, so this operation checks where the colour
        // lands and not the conversion.
        const PixColor converted = slot.description->MakeColor(PixColor{{color[0], color[1], color[2], color[3]}});
        const Conf::PixFmtDescription& d = *slot.description;
        // Each border is scaled to the plane by itself, including the start of the bottom and
        // right bands, instead of scaling the band sizes and subtracting.
        auto subsampled = [&](int plane, const std::uint8_t* value, int unit) {
            ModelPad(slot, plane, value, unit, d.GetPlanHeight(static_cast<int>(top), plane),
                d.GetPlanHeight(bottomStart, plane), d.GetPlanHeight(H, plane),
                d.GetPlanWidth(static_cast<int>(left), plane), d.GetPlanWidth(rightStart, plane),
                d.GetPlanWidth(W, plane));
        };
        switch (pictureClass) {
        case PictureClass::Three:
            ModelPad(slot, 0, converted.bytes, 3, static_cast<int>(top), bottomStart, H, static_cast<int>(left),
                rightStart, W);
            break;
        case PictureClass::SemiPlanar:
            ModelPad(slot, 0, converted.bytes, 1, static_cast<int>(top), bottomStart, H, static_cast<int>(left),
                rightStart, W);
            // The chroma pair is painted as one unit of 2 bytes taken from the second and third
            // colour bytes.
            subsampled(1, converted.bytes + 1, 2);
            break;
        case PictureClass::Planar:
            for (int plane = 0; plane < d.planesCount; ++plane)
                subsampled(plane, converted.bytes + plane, 1);
            break;
        case PictureClass::Components: {
            std::uint8_t units[4][8];
            int unitBytes[4] = {};
            ComponentUnits(slot.format, converted, units, unitBytes);
            for (int plane = 0; plane < d.planesCount; ++plane)
                subsampled(plane, units[plane], unitBytes[plane]);
            break;
        }
        default:
            ModelPad(slot, 0, converted.bytes, d.GetPlanWidthSize(1, 0), static_cast<int>(top), bottomStart, H,
                static_cast<int>(left), rightStart, W);
            break;
        }
        // Padding is modelled without a test for other sharers, unlike WritePlane: the bands go
        // into the shared store and must show in every frame on this buffer.
        CheckVideo(slot);
    }

    void TimeVideo()
    {
        VideoSlot& slot = video_[Slot()];
        if (!slot.frame)
            return;
        const long long value = input_.PickValueInArray(times);
        switch (input_.ConsumeIntegralInRange(0, 4)) {
        case 0:
            slot.frame->SetTimeStamp(value);
            slot.timeStamp = value;
            break;
        case 1:
            slot.frame->SetDuration(value);
            slot.duration = value;
            break;
        case 2:
            // Video cuts by time touch only the two time values, and any amount is accepted,
            // negative or larger than the duration included.
            slot.frame->CutFromBegin(value);
            slot.timeStamp = Wrapped(slot.timeStamp, value, true);
            slot.duration = Wrapped(slot.duration, value, false);
            break;
        case 3:
            slot.frame->CutFromEnd(value);
            slot.duration = Wrapped(slot.duration, value, false);
            break;
        default: {
            const long long start = input_.ConsumeBool() ? slot.timeStamp : value;
            slot.frame->CutFromCenter(start, value);
            // A span that starts exactly at the time stamp acts as a cut from the beginning and
            // moves the time stamp. The comparison needs the old value, so it comes before the
            // change.
            if (start == slot.timeStamp)
                slot.timeStamp = Wrapped(slot.timeStamp, value, true);
            slot.duration = Wrapped(slot.duration, value, false);
            break;
        }
        }
        CheckVideo(slot);
    }

    FuzzedDataProvider input_;
    int steps_ = 0;
    // Slots of different arrays can hold the same memory, such as a blob slot over a packet or an
    // audio frame. Members are destroyed in reverse order, so frames and packets let go before the
    // blob slots do, and a blob must survive on its own reference.
    std::array<BlobSlot, slotCount> blobs_;
    std::array<ReaderSlot, slotCount> readers_;
    std::array<PacketSlot, slotCount> packets_;
    std::array<AudioSlot, slotCount> audio_;
    std::array<VideoSlot, slotCount> video_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The temporary is destroyed at the end of this statement, so every slot is released before
    // the function returns.
    Session(data, size).Run();
    return 0;
}
