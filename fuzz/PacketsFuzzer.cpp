// Fuzz target over compressed packets and decoded subtitles. Packets are made from AVPackets as
// FFmpeg makes them (counted and plain payloads, payloads inside a larger buffer, side data),
// cloned, joined, timed and read as blobs; subtitles are deep copies of AVSubtitles with text, ASS
// and bitmap rectangles, cloned and timed. A model next to each slot knows every byte, property
// and time the object must show.

#include "BlobModel.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "Proc/MediaTypes/DataSubtitleFF.h"
#include "SubtitleSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <string>

using namespace Tolvek;
using namespace Tolvek::Proc;
using namespace Fuzz;

namespace {

// Packets.

struct SideData {
    // Entries stand in the order they were added, because CheckSideData compares them with the
    // packet's array index by index.
    AVPacketSideDataType type;
    Bytes bytes;
};

// What a packet object must show: its payload (shared by the packets that share the blob), its
// own timing and the AVPacket properties it carries.
struct PacketSlot {
    // Null marks an empty slot, which operations may pick and must pass over.
    boost::intrusive_ptr<IDataPacket> packet;
    // Copying a slot copies the pointer and not the bytes, so clones share one model payload just
    // as their packets share one blob.
    Store payload;
    MediaType mediaType = MediaType::Video;
    long long timeStamp = 0;
    long long decodeTimeStamp = 0;
    long long duration = 0;
    int streamIndex = 0;
    int flags = 0;
    // The value -1 means that the position is unknown.
    long long position = -1;
    std::vector<SideData> sideData;
};

// The payload as the caller hands it over: in a counted buffer (at its start, or further in, as a
// parser leaves it), or in the caller's own memory, which the packet copies.
AVPacket* NewPacket(Input& input, const Bytes& bytes)
{
    // The caller owns the returned packet until DataPacketFF::Create succeeds; if Create throws,
    // the caller still has to free it.
    AVPacket* packet = av_packet_alloc();
    Require(packet, "av_packet_alloc");
    const int size = static_cast<int>(bytes.size());
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        // The payload ends where the requested size ends, whatever the lead: 10 bytes with a lead
        // of 40 take 50, with the data starting at 40.
        const int lead = input.ConsumeIntegralInRange(0, 40);
        Require(av_new_packet(packet, size + lead) == 0, "av_new_packet");
        packet->data += lead;
        packet->size = size;
        break;
    }
    case 1:
        Require(av_new_packet(packet, size) == 0, "av_new_packet");
        break;
    default:
        // The packet borrows `bytes`, so the vector must stay alive and unmoved until Create has
        // made its copy. Nothing is left to copy here, hence the early return.
        packet->data = bytes.empty() ? nullptr : const_cast<std::uint8_t*>(bytes.data());
        packet->size = size;
        return packet;
    }
    if (size)
        std::memcpy(packet->data, bytes.data(), bytes.size());
    return packet;
}

std::vector<SideData> AddSideData(Input& input, AVPacket& packet)
{
    static constexpr AVPacketSideDataType types[]
        = {AV_PKT_DATA_NEW_EXTRADATA, AV_PKT_DATA_PALETTE, AV_PKT_DATA_SKIP_SAMPLES, AV_PKT_DATA_STRINGS_METADATA};
    std::vector<SideData> sideData;
    for (int count = input.ConsumeIntegralInRange(0, 2); count > 0; --count) {
        // The braces fix the order: the type is drawn from the input before the bytes. An entry
        // skipped below has used up its input and its turn in the count.
        SideData entry{input.PickValueInArray(types), input.Pattern(input.ConsumeIntegralInRange(0, 24))};
        if (std::any_of(sideData.begin(), sideData.end(), [&](const SideData& e) { return e.type == entry.type; }))
            continue; // a second entry of a type replaces the first
        std::uint8_t* data = av_packet_new_side_data(&packet, entry.type, entry.bytes.size());
        Require(data, "av_packet_new_side_data");
        // An entry may be empty; memcpy is then skipped, as the vector's pointer may be null.
        if (!entry.bytes.empty())
            std::memcpy(data, entry.bytes.data(), entry.bytes.size());
        sideData.push_back(std::move(entry));
    }
    return sideData;
}

void CheckSideData(const AVPacket& packet, const std::vector<SideData>& model)
{
    Require(packet.side_data_elems == static_cast<int>(model.size()), "packet side data count");
    for (std::size_t i = 0; i < model.size(); ++i) {
        const AVPacketSideData& entry = packet.side_data[i];
        // FFmpeg's size is cast before the comparison because its integer type is not the same in
        // every release.
        Require(entry.type == model[i].type && static_cast<std::size_t>(entry.size) == model[i].bytes.size(),
            "packet side data entry");
        Require(entry.size == 0 || std::memcmp(entry.data, model[i].bytes.data(), entry.size) == 0,
            "packet side data bytes");
    }
}

void CheckPacket(const PacketSlot& slot)
{
    // An empty slot has nothing to show, so callers need not test for one first.
    if (!slot.packet)
        return;
    const IDataPacket& packet = *slot.packet;
    Require(packet.GetSize() == static_cast<int>(slot.payload->size()), "packet size");
    CheckBlob(*packet.GetBlob(), *slot.payload, false);
    Require(packet.GetMediaType() == slot.mediaType, "packet media type");
    Require(packet.GetTimeStamp() == slot.timeStamp && packet.GetDecodeTimeStamp() == slot.decodeTimeStamp
            && packet.GetDuration() == slot.duration,
        "packet timing");
    // The presentation time wins if it is set. With it unset and a decode time of 40, the best
    // time is 40; with both unset, the result is the unset value itself.
    Require(packet.GetBestTimeStamp() == (slot.timeStamp != AV_NOPTS_VALUE ? slot.timeStamp : slot.decodeTimeStamp),
        "packet best time stamp");
    Require(packet.GetStreamIndex() == slot.streamIndex, "packet stream index");
    // Of the flag bits MakePacket sets, these two are compared through the object's own methods.
    Require(packet.IsKeyFrame() == ((slot.flags & AV_PKT_FLAG_KEY) != 0)
            && packet.IsCorrupt() == ((slot.flags & AV_PKT_FLAG_CORRUPT) != 0),
        "packet flags");
    Require(packet.IsPositionUnknown() == (slot.position == -1), "packet position");
    CheckSideData(*packet.GetPacket(), slot.sideData);
}

// Subtitles.

struct SubtitleSlot {
    boost::intrusive_ptr<IDataSubtitle> subtitle;
    // The list is const because no operation here changes a rectangle, so clones can share one
    // model even though their AVSubtitles share nothing.
    std::shared_ptr<const std::vector<RectModel>> rects; // the same for a clone
    std::uint16_t format = 0;
    std::uint32_t start = 0, end = 0; // display times, milliseconds
    long long pts = 0;
};

// The subtitle's times in microseconds, computed without overflow and held inside the signed
// 64-bit range, one above the unset value at the low end.
long long Saturated(__int128 time)
{
    // The lowest 64-bit value is AV_NOPTS_VALUE, so a time that falls too low must stop one above
    // it or it would read as unset. A sum 1000 past the top gives the largest value.
    constexpr long long latest = std::numeric_limits<long long>::max();
    constexpr long long earliest = std::numeric_limits<long long>::min() + 1;
    return static_cast<long long>(std::clamp<__int128>(time, earliest, latest));
}

std::uint32_t DisplayTime(long long milliseconds)
{
    // Display times are unsigned 32-bit milliseconds: -5 becomes 0, and anything above 4294967295
    // stops there.
    return static_cast<std::uint32_t>(
        std::clamp<long long>(milliseconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

// The cast makes the subtraction signed. A start of 2000 and an end of 5000 give 3000000
// microseconds; an end of 1000 gives -1000000 and does not wrap round.
long long Duration(const SubtitleSlot& slot) { return (static_cast<long long>(slot.end) - slot.start) * 1000; }

long long TimeStamp(const SubtitleSlot& slot)
{
    // The time shown is the start display time added to `pts`: start 2000 and pts 3000000 give
    // 5000000. An unset pts stays unset whatever the start.
    return slot.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : Saturated(__int128{slot.start} * 1000 + slot.pts);
}

// The start stays and the end moves, in whole milliseconds. With start 2000, a duration of 1500999
// sets the end to 3500 and reads back as 1500000.
void SetDuration(SubtitleSlot& slot, long long duration) { slot.end = DisplayTime(slot.start + duration / 1000); }

void SetTimeStamp(SubtitleSlot& slot, long long timeStamp)
{
    // This is the inverse of TimeStamp, moving `pts` and leaving the display times alone: with
    // start 2000, a time of 5000000 gives pts 3000000. Near the ends of the range the result is
    // clamped, so the time read back can differ from the one set.
    slot.pts
        = timeStamp == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : Saturated(__int128{timeStamp} - __int128{slot.start} * 1000);
}

void CutFromEnd(SubtitleSlot& slot, long long length)
{
    // The length may be negative, which makes the subtitle longer. The difference is taken in 128
    // bits because an extreme length would overflow 64.
    SetDuration(slot, Saturated(__int128{Duration(slot)} - length));
}

void CheckSubtitle(const SubtitleSlot& slot)
{
    if (!slot.subtitle)
        return;
    IDataSubtitle& subtitle = *slot.subtitle;
    Require(subtitle.GetDuration() == Duration(slot), "subtitle duration");
    Require(subtitle.GetTimeStamp() == TimeStamp(slot), "subtitle time stamp");
    Require(subtitle.GetStartDisplayTime() == static_cast<long long>(slot.start) * 1000, "subtitle start time");
    const AVSubtitle& held = subtitle.GetSubtitle();
    // The raw fields are compared as well as the derived times, since different starts and pts can
    // add up to the same time stamp.
    Require(held.format == slot.format && held.start_display_time == slot.start && held.end_display_time == slot.end
            && held.pts == slot.pts,
        "subtitle fields");
    Require(held.num_rects == slot.rects->size(), "subtitle rect count");
    for (std::size_t i = 0; i < slot.rects->size(); ++i)
        CheckRect(*held.rects[i], (*slot.rects)[i]);
}

// Runs one operation at a time on two sets of slots. Each operation that changes something applies
// the same change to the object and to the model beside it and then compares the two, so a
// difference shows at the step that caused it.
class PacketsSession : public Session {
public:
    using Session::Session;

    void Apply(int operation)
    {
        switch (operation) {
        case 0:
            return MakePacket();
        case 1:
            return ClonePacket();
        case 2:
            return JoinPackets();
        case 3:
            return TimePacket();
        case 4:
            return CheckPacket(packets_[Slot()]);
        case 5:
            return WriteThroughBlob();
        case 6:
            return KeepBlobOnly();
        case 7:
            // The comma with void() gives the return a void value. The assignment drops this
            // slot's reference, while clones in other slots keep their blob and their model
            // payload.
            return packets_[Slot()] = {}, void();
        case 8:
            return MakeSubtitle();
        case 9:
            return CloneSubtitle();
        case 10:
            return TimeSubtitle();
        case 11:
            return CheckSubtitle(subtitles_[Slot()]);
        case 12:
            return EmptySubtitle();
        default:
            return subtitles_[Slot()] = {}, void();
        }
    }

private:
    void MakePacket()
    {
        PacketSlot& slot = packets_[Slot()];
        // The bytes are declared before the packet is made and moved into the model only after
        // Create, because a plain packet points into them.
        Bytes bytes = input_.Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 200));
        AVPacket* packet = NewPacket(input_, bytes);
        PacketSlot made;
        made.sideData = AddSideData(input_, *packet);
        made.flags = input_.ConsumeIntegralInRange(0, 31);
        made.streamIndex = input_.ConsumeIntegralInRange(-1, 3);
        made.position = input_.ConsumeBool() ? -1 : input_.ConsumeIntegralInRange(0, 1 << 20);
        packet->flags = made.flags;
        packet->stream_index = made.streamIndex;
        packet->pos = made.position;
        if (input_.ConsumeIntegralInRange(0, 15) == 0) {
            // The value is below zero for every payload: -1 for an empty one, -201 for 200 bytes.
            packet->size = -1 - static_cast<int>(bytes.size());
            ExpectRaise<std::invalid_argument>(
                [&] { DataPacketFF::Create(packet, MediaType::Video, 0, 0, 0); }, nullptr, "packet of negative size");
            // Create has thrown, so the packet is still this function's to free, with its size put
            // back first. The slot keeps what it held.
            packet->size = static_cast<int>(bytes.size());
            av_packet_free(&packet);
            return;
        }
        made.mediaType = input_.ConsumeBool() ? MediaType::Audio : MediaType::Video;
        made.timeStamp = input_.PickValueInArray(edgeTimes);
        made.decodeTimeStamp = input_.PickValueInArray(edgeTimes);
        made.duration = input_.PickValueInArray(edgeTimes);
        made.packet = DataPacketFF::Create(packet, made.mediaType, made.timeStamp, made.decodeTimeStamp, made.duration);
        made.payload = std::make_shared<Bytes>(std::move(bytes));
        // The slot is replaced only once the object and its whole model exist, so the two cannot
        // get out of step halfway.
        slot = std::move(made);
        CheckPacket(slot);
    }

    void ClonePacket()
    {
        // Both draws may give the same slot. The clone is therefore finished in a local before the
        // slot, and perhaps the source with it, is overwritten.
        const PacketSlot& source = packets_[Slot()];
        PacketSlot& slot = packets_[Slot()];
        if (!source.packet)
            return;
        PacketSlot clone = source;
        clone.packet = source.packet->Clone();
        Require(clone.packet->GetBlob() == source.packet->GetBlob(), "packet clone shares its blob");
        // With an AVPacket of its own, a clone can be timed later without changing its source.
        Require(clone.packet->GetPacket() != source.packet->GetPacket(), "packet clone has its own AVPacket");
        slot = std::move(clone);
        CheckPacket(slot);
    }

    void JoinPackets()
    {
        // Any of the three slots may coincide, so a packet can be joined with itself or replaced
        // by its own join.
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
        if (first.payload->size() + second.payload->size() > (1u << 16))
            return; // joins of joins grow without bound; large payloads add nothing here
        // The joined packet is expected to keep the first one's timing, flags, position and side
        // data; only the payload changes.
        PacketSlot joined = first;
        // A fresh vector is needed, as appending to the shared one would change the model of the
        // first packet and all its clones. It also keeps the insert below sound when both sources
        // are one slot, because the range read is not in the vector that grows.
        joined.payload = std::make_shared<Bytes>(*first.payload);
        joined.payload->insert(joined.payload->end(), second.payload->begin(), second.payload->end());
        joined.packet = first.packet->Concatenate(second.packet);
        Require(joined.packet->GetBlob() != first.packet->GetBlob(), "a joined packet has a blob of its own");
        // Joining must leave both sources as they were. They are checked before the slot is
        // assigned, since it may be one of them.
        CheckPacket(first);
        CheckPacket(second);
        slot = std::move(joined);
        CheckPacket(slot);
    }

    void TimePacket()
    {
        PacketSlot& slot = packets_[Slot()];
        if (!slot.packet)
            return;
        IDataPacket& packet = *slot.packet;
        const long long value = input_.Time(slot.timeStamp);
        switch (input_.ConsumeIntegralInRange(0, 6)) {
        case 0:
            // The inner assignment updates the model and passes the same value on, so object and
            // model cannot be given different times.
            packet.SetTimeStamp(slot.timeStamp = value);
            break;
        case 1:
            packet.SetDecodeTimeStamp(slot.decodeTimeStamp = value);
            break;
        case 2:
            packet.SetDuration(slot.duration = value);
            break;
        case 3:
            packet.SetStreamIndex(slot.streamIndex = input_.ConsumeIntegral<int>());
            break;
        case 4:
            // The model is left alone here and in the two cuts below, so the check after the
            // switch demands that nothing changed.
            packet.CutFromBegin(value); // a packet cannot be cut
            break;
        case 5:
            packet.CutFromEnd(value);
            break;
        default:
            packet.CutFromCenter(input_.Time(0), value);
            break;
        }
        CheckPacket(slot);
    }

    // The blob's bytes are the packet's payload: a write through it shows in every packet and blob
    // that shares the buffer.
    void WriteThroughBlob()
    {
        const PacketSlot& slot = packets_[Slot()];
        if (!slot.packet || slot.payload->empty())
            return;
        // The upper end is the last valid index, which is why an empty payload returned above.
        const std::size_t at = input_.ConsumeIntegralInRange<std::size_t>(0, slot.payload->size() - 1);
        const std::uint8_t value = input_.ConsumeIntegral<std::uint8_t>();
        // The byte is written to the real buffer and to the shared model. Clones in other slots
        // thus expect it too, and prove it the next time they are checked.
        slot.packet->GetBlob()->GetData()[at] = value;
        (*slot.payload)[at] = value;
        CheckPacket(slot);
    }

    // The blob outlives its packet and keeps showing the payload.
    void KeepBlobOnly()
    {
        PacketSlot& slot = packets_[Slot()];
        if (!slot.packet)
            return;
        // The blob and the model payload are both held before the slot is cleared, so the
        // comparison below needs nothing from the packet.
        const boost::intrusive_ptr<IBlob> blob = slot.packet->GetBlob();
        const Store payload = slot.payload;
        slot = {};
        CheckBlob(*blob, *payload, false);
    }

    void MakeSubtitle()
    {
        SubtitleSlot& slot = subtitles_[Slot()];
        SubtitleSlot made;
        made.format = input_.ConsumeIntegralInRange<std::uint16_t>(0, 1);
        // The shift spreads the values over all magnitudes: a shift of 22 leaves at most 1023.
        // Start and end are drawn apart, so the end may come first and the duration be negative.
        made.start = input_.ConsumeIntegral<std::uint32_t>() >> input_.ConsumeIntegralInRange(0, 31);
        made.end = input_.ConsumeIntegral<std::uint32_t>() >> input_.ConsumeIntegralInRange(0, 31);
        made.pts = input_.ConsumeBool() ? input_.PickValueInArray(edgeTimes) : input_.ConsumeIntegral<long long>();
        std::vector<RectModel> rects(input_.ConsumeIntegralInRange(0, 3));
        for (RectModel& rect : rects)
            rect = RectFrom(input_);

        AVSubtitle source = NewSubtitle(rects);
        source.format = made.format;
        source.start_display_time = made.start;
        source.end_display_time = made.end;
        source.pts = made.pts;
        made.subtitle = DataSubtitleFF::Create(source);
        // Freeing the source before the check means that a pointer kept into it would lead to
        // freed memory when CheckRect reads the rectangles.
        avsubtitle_free(&source); // the object holds a copy of its own

        // The models are converted only after NewSubtitle has used them as drawn; from here on
        // they describe the object's copy and not the source.
        std::transform(rects.begin(), rects.end(), rects.begin(), Copied);
        made.rects = std::make_shared<const std::vector<RectModel>>(std::move(rects));
        slot = std::move(made);
        CheckSubtitle(slot);
    }

    void CloneSubtitle()
    {
        const SubtitleSlot& source = subtitles_[Slot()];
        SubtitleSlot& slot = subtitles_[Slot()];
        if (!source.subtitle)
            return;
        SubtitleSlot clone = source;
        clone.subtitle = source.subtitle->Clone();
        // Both references are used before the slot is assigned, because that may destroy the
        // source subtitle. A rectangle without data passes on its own address alone.
        const AVSubtitle& from = source.subtitle->GetSubtitle();
        const AVSubtitle& to = clone.subtitle->GetSubtitle();
        for (unsigned i = 0; i < to.num_rects; ++i)
            Require(to.rects[i] != from.rects[i]
                    && (!to.rects[i]->data[0] || to.rects[i]->data[0] != from.rects[i]->data[0]),
                "a subtitle clone shares nothing");
        slot = std::move(clone);
        CheckSubtitle(slot);
    }

    void TimeSubtitle()
    {
        SubtitleSlot& slot = subtitles_[Slot()];
        if (!slot.subtitle)
            return;
        IDataSubtitle& subtitle = *slot.subtitle;
        // The value is drawn around the current duration or the current time stamp, whichever
        // operation then receives it.
        const long long value = input_.Time(input_.ConsumeBool() ? Duration(slot) : TimeStamp(slot));
        switch (input_.ConsumeIntegralInRange(0, 5)) {
        case 0:
            subtitle.SetDuration(value);
            SetDuration(slot, value);
            break;
        case 1:
            subtitle.SetTimeStamp(value);
            SetTimeStamp(slot, value);
            break;
        case 2:
            subtitle.SetStartDisplayTime(value);
            // Only the start moves, so two derived times change with it. Going from 1000 to 2000
            // with the end at 5000 shortens the duration from 4000000 to 3000000 and moves a set
            // time stamp 1000000 later.
            slot.start = DisplayTime(value / 1000);
            break;
        case 3:
            subtitle.CutFromEnd(value);
            CutFromEnd(slot, value);
            break;
        case 4: {
            subtitle.CutFromBegin(value);
            // Cutting the beginning moves the end back and the time stamp forward, while the start
            // display time stays. With start 0, end 5000 and pts 0, a cut of 2000000 leaves end
            // 3000 and pts 2000000. An unset time stamp stays unset.
            CutFromEnd(slot, value);
            const long long timeStamp = TimeStamp(slot);
            if (timeStamp != AV_NOPTS_VALUE)
                SetTimeStamp(slot, Saturated(__int128{timeStamp} + value));
            break;
        }
        default:
            subtitle.CutFromCenter(input_.Time(0), value); // a subtitle cannot lose its middle
            // The model ignores where the cut was asked for and takes the length off the end.
            CutFromEnd(slot, value);
            break;
        }
        CheckSubtitle(slot);
    }

    // A subtitle without rectangles clears the screen at its time: it keeps its times and format.
    void EmptySubtitle()
    {
        SubtitleSlot& slot = subtitles_[Slot()];
        // With no rectangles the source owns no memory, so it needs no avsubtitle_free.
        AVSubtitle source{};
        source.format = 1;
        source.start_display_time = input_.ConsumeIntegral<std::uint32_t>();
        source.end_display_time = input_.ConsumeIntegral<std::uint32_t>();
        source.pts = input_.PickValueInArray(edgeTimes);
        // The values follow the order in which SubtitleSlot declares its fields. Start and end
        // have the same type, so swapping their declarations would still compile and exchange the
        // two times.
        slot = {DataSubtitleFF::Create(source), std::make_shared<const std::vector<RectModel>>(), source.format,
            source.start_display_time, source.end_display_time, source.pts};
        CheckSubtitle(slot);
    }

    std::array<PacketSlot, slotCount> packets_;
    std::array<SubtitleSlot, slotCount> subtitles_;
};

} // namespace

void Fuzz::RunInput(Input& input)
{
    // The session is local, so each input starts with empty slots and releases every object when
    // it ends.
    PacketsSession session(input);
    // The count must match the switch in Apply: cases 0 to 12 and the default make 14. A new
    // operation needs its own case and a higher count here.
    RunOperations(input, 14, [&](int operation) { session.Apply(operation); });
}
