// Fuzz target over the structures callers hand to the library: AVFrames and plane arrays for
// video frames, AVPackets, AVSubtitles and SampleInfo records for audio frames, built from the
// input both as FFmpeg makes them (av_frame_get_buffer, decoders' one buffer per plane, cropped
// frames, av_new_packet, ...) and contradicting themselves (sizes beyond their buffers, data
// outside them, missing planes, short strides, null arrays, channel records disagreeing with
// their masks, ...). A Create must either refuse a structure cleanly, leaving it as it was, or
// give an object that stands every operation: each byte it shows lies in memory it holds, and
// what the caller handed over is released by the caller alone. What FFmpeg makes is always
// accepted and shows the caller's bytes.

#include "BlobModel.h"
#include "CallerStructures.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "Proc/MediaTypes/DataSubtitleFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "SubtitleSource.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using namespace Fuzz;

namespace {

// A frame that holds the caller's buffers shows their bytes at the caller's addresses.
void ExpectCallerPicture(const IDataVideo& frame, const AVFrame& caller)
{
    for (unsigned char index = 0; index < GetPlanesCount(frame); ++index) {
        Details::PlaneTemplate<1> plane;
        Require(Completes([&] { plane = frame.GetPlaneConst(index); }, "GetPlaneConst"),
            "a plane of a frame as FFmpeg makes them is refused");
        CheckPlane(frame.GetFrame(), plane);
        Require(plane.data == caller.data[index], "a frame over counted buffers shares them");
    }
}

// Builds a frame, perhaps damages it, and then checks Create in two directions: whatever is
// consistent has to be accepted, and whatever is accepted has to survive ExerciseVideo. Anything
// between the two may go either way. A hardware frame skips Build and has just a format and a
// size, so it is exempt from the rule about counted buffers.
void VideoFromFrame(Input& input)
{
    const bool hardware = input.ConsumeIntegralInRange(0, 15) == 0;
    const AVPixelFormat format = hardware ? HardwareFormat(input) : SoftwareFormat(input);
    const int width = input.ConsumeIntegralInRange(1, 48), height = input.ConsumeIntegralInRange(1, 48);
    CallerFrame caller;
    if (!hardware && !caller.Build(input, format, width, height))
        return;
    // The cast relies on the enum starting with None at 0 and ending with Count, so 1 to Count - 1
    // picks a real fault. A new fault has to go between those two.
    const auto fault = input.ConsumeBool()
        ? FrameFault::None
        : static_cast<FrameFault>(input.ConsumeIntegralInRange(1, static_cast<int>(FrameFault::Count) - 1));
    if (hardware) {
        caller.Frame().format = format;
        caller.Frame().width = width;
        caller.Frame().height = height;
    } else if (fault != FrameFault::None) {
        caller.Break(input, fault);
    }
    AVFrame& frame = caller.Frame();
    const bool inside = input.ConsumeIntegralInRange(0, 7) != 0;
    // The max keeps the range valid if the frame's width is negative at this point. When inside is
    // false the description is one larger than the frame, so a width of 48 gives 49, and such a
    // frame is not counted as consistent.
    const unsigned infoWidth = inside ? input.ConsumeIntegralInRange(0, std::max(frame.width, 0)) : frame.width + 1u;
    const unsigned infoHeight = inside ? input.ConsumeIntegralInRange(0, std::max(frame.height, 0)) : frame.height + 1u;
    const Conf::FrameInfo info{infoWidth, infoHeight, 1, 1};

    // The snapshot covers the bytes of the AVFrame structure itself, pointers included, but not
    // the picture they point to. It has to be taken after Break and before Create, so that a
    // difference can come from Create alone.
    const Bytes before = BytesOf(frame);
    boost::intrusive_ptr<IDataVideo> video;
    const bool made = Completes([&] { video = DataVideoFF::Create(frame, info); }, "DataVideoFF::Create(AVFrame)");
    Require(BytesOf(frame) == before, "Create changed the caller's AVFrame");
    // Whether buf[0] is set is read from the finished frame and not derived from the chosen fault,
    // because a frame without counted buffers has to be refused even when no fault was picked.
    const bool counted = frame.buf[0] != nullptr;
    Require(!made || hardware || counted, "a frame over no counted buffer is accepted");
    const bool consistent = !hardware && fault == FrameFault::None && inside && counted;
    Require(made || !consistent, "a frame as FFmpeg makes them is refused");
    if (!made)
        return;
    // This compares against the caller's data pointers, so it has to run before the caller
    // releases its frame.
    if (consistent)
        ExpectCallerPicture(*video, frame);
    // The caller lets go before the video is exercised, so from here on the object has to live on
    // references of its own.
    caller.Release(input.ConsumeBool());
    ExerciseVideo(input, video);
}

// The ways a caller's planes for the copying Create can contradict themselves.
enum class PlanesFault { None, ShortStride, MissingPlane, ExtraPlane, BottomUp, NullData, NullStrides, Count };

// Planes in blocks of the caller's, each exactly as large as its rows at their stride.
class CallerPlanes {
public:
    CallerPlanes() = default;
    // av_freep sets each slot to null, so running this after Release frees nothing a second time,
    // and slots that Build did not reach are null already.
    ~CallerPlanes()
    {
        for (std::uint8_t*& block : blocks_)
            av_freep(&block);
    }
    // Two copies would own the same blocks and both free them.
    CallerPlanes(const CallerPlanes&) = delete;
    CallerPlanes& operator=(const CallerPlanes&) = delete;

    // Returns false when no layout can be worked out for the format and size. Otherwise it leaves
    // data, linesizes and heights_ describing the same blocks, which is the state Break starts
    // from.
    bool Build(Input& input, AVPixelFormat format, int width, int height)
    {
        if (av_image_fill_linesizes(linesizes, format, width) < 0)
            return false;
        std::ptrdiff_t strides[4];
        // A used plane gets 0 to 9 bytes of padding per row, while an unused one keeps stride 0.
        // For a YUV420P width of 5 the rows take 5, 3 and 3 bytes, and padding of 4, 0 and 2 makes
        // the strides 9, 3 and 5. Both arrays receive the padded value, so the sizes below are
        // computed from the strides Create will see.
        for (int plane = 0; plane < 4; ++plane)
            strides[plane] = linesizes[plane] += linesizes[plane] > 0 ? input.ConsumeIntegralInRange(0, 9) : 0;
        std::size_t sizes[4];
        if (!PlaneSizes(format, height, strides, sizes))
            return false;
        // Allocating the exact size, with no slack at the end, means that a read past the last row
        // leaves the block.
        for (int plane = 0; plane < 4 && sizes[plane] > 0; ++plane) {
            blocks_[plane] = static_cast<std::uint8_t*>(av_malloc(sizes[plane]));
            Require(blocks_[plane], "av_malloc");
            Fill(blocks_[plane], sizes[plane], input.ConsumeIntegral<std::uint8_t>());
            data[plane] = blocks_[plane];
        }
        heights_ = {};
        // Stopping at the first zero stride keeps the division defined, so a plane with bytes but
        // no stride gets a block and no row count. A block of 45 bytes at stride 9 gives 5 rows.
        for (int plane = 0; plane < 4 && linesizes[plane] > 0; ++plane)
            heights_[plane] = static_cast<int>(sizes[plane] / static_cast<std::size_t>(linesizes[plane]));
        return true;
    }

    // Changes just the public data and linesizes, not blocks_, so the memory can still be freed
    // through the original addresses whatever the fault did to the pointers.
    void Break(Input& input, PlanesFault fault, AVPixelFormat format, int width)
    {
        // A hardware format can report no planes, and the max keeps the range on the next line
        // from being empty.
        const int planes = std::max(1, av_pix_fmt_count_planes(format));
        const int plane = input.ConsumeIntegralInRange(0, planes - 1);
        const int row = av_image_get_linesize(format, width, plane);
        switch (fault) {
        case PlanesFault::ShortStride:
            // The row length here is without padding, so a row of 8 bytes offers strides 0, 1, 7
            // and 4. A pick may still be wide enough, as 1 is for a row of one byte, which is why
            // the caller demands neither refusal nor acceptance once a fault is chosen.
            linesizes[plane] = input.PickValueInArray({0, 1, std::max(row - 1, 0), row / 2});
            break;
        case PlanesFault::MissingPlane:
            data[plane] = nullptr;
            break;
        // The first slot past the format's planes is pointed at plane 0, so the surplus plane is
        // readable memory. A format that fills all four slots is left unchanged.
        case PlanesFault::ExtraPlane:
            // PAL8's palette follows its one plane, and ends the planes that are looked at.
            if (const int extra = planes + (format == AV_PIX_FMT_PAL8 ? 1 : 0); extra < 4)
                data[extra] = data[0];
            break;
        case PlanesFault::BottomUp:
            for (int p = 0; p < 4 && data[p] && linesizes[p] > 0; ++p) {
                // Moves the pointer to the start of the last row and then negates the stride,
                // which describes the same rows from bottom to top. With 5 rows at stride 9 the
                // pointer advances 36 bytes and the stride becomes -9. The pointer has to move
                // first, because the offset needs the positive stride.
                data[p] += static_cast<std::ptrdiff_t>(heights_[p] - 1) * linesizes[p];
                linesizes[p] = -linesizes[p];
            }
            break;
        // NullData and NullStrides change nothing here: VideoFromPlanes passes null in place of
        // the whole array.
        default:
            break;
        }
    }

    // The caller frees its planes once Create has returned.
    void Release()
    {
        // The public data array keeps the old addresses, so it must not be read after this call.
        for (std::uint8_t*& block : blocks_)
            av_freep(&block);
    }

    const unsigned char* data[4] = {};
    int linesizes[4] = {};

private:
    std::array<std::uint8_t*, 4> blocks_{};
    // Rows per plane as Build found them, kept because Break needs them to find the last row.
    std::array<int, 4> heights_{};
};

// Tests the Create that copies planes. In contrast to VideoFromFrame, the result is compared by
// content and not by address, and the caller's blocks are gone before the frame is exercised.
void VideoFromPlanes(Input& input)
{
    const bool hardware = input.ConsumeIntegralInRange(0, 15) == 0;
    const AVPixelFormat format = hardware ? HardwareFormat(input) : SoftwareFormat(input);
    const int width = input.ConsumeIntegralInRange(1, 40), height = input.ConsumeIntegralInRange(1, 40);
    CallerPlanes caller;
    if (!hardware && !caller.Build(input, format, width, height))
        return;
    const auto fault = input.ConsumeBool()
        ? PlanesFault::None
        : static_cast<PlanesFault>(input.ConsumeIntegralInRange(1, static_cast<int>(PlanesFault::Count) - 1));
    // Called for None and for hardware formats too. With None it changes nothing, but it still
    // consumes a plane number from the input.
    caller.Break(input, fault, format, width);
    const unsigned char* const* data = fault == PlanesFault::NullData ? nullptr : caller.data;
    const int* linesizes = fault == PlanesFault::NullStrides ? nullptr : caller.linesizes;

    boost::intrusive_ptr<IDataVideo> video;
    const bool made = Completes(
        [&] {
            video = DataVideoFF::Create(static_cast<PixFmt>(format), static_cast<unsigned>(width),
                static_cast<unsigned>(height), 1, 1, data, linesizes);
        },
        "DataVideoFF::Create(planes)");
    // Formats that UnitFormat selects are left out of both the acceptance rule and the content
    // comparison, but a frame made from them is still exercised.
    const bool consistent = !hardware && fault == PlanesFault::None && !UnitFormat(format);
    Require(made || !consistent, "planes as FFmpeg lays them out are refused");
    if (made && consistent) {
        const Conf::PixFmtDescription* description = Conf::PixFmtDescription::Find(static_cast<PixFmt>(format));
        for (unsigned char index = 0; description && index < description->planesCount; ++index) {
            const Details::PlaneTemplate<1> plane = video->GetPlaneConst(index);
            CheckPlane(video->GetFrame(), plane);
            // The caller's blocks hold exactly stride times rows, so this bound has to be
            // established before memcmp reads plane.width bytes from a row.
            Require(plane.width <= static_cast<std::uint64_t>(caller.linesizes[index]), "a plane wider than its rows");
            // Rows are compared one by one because the copy may use another stride than the
            // caller, and padding is left out. The signed cast lets the offset come out right if
            // the copy's stride is negative.
            for (std::uint64_t row = 0; row < plane.height; ++row)
                Require(std::memcmp(plane.data + static_cast<std::int64_t>(row) * plane.stride,
                            caller.data[index] + row * caller.linesizes[index], plane.width)
                        == 0,
                    "a frame's copy of the caller's planes");
        }
    }
    // The comparison above reads the caller's planes, so they can be freed no earlier. Freeing
    // them before ExerciseVideo means the copy has to stand without them.
    caller.Release();
    if (made)
        ExerciseVideo(input, video);
}

// Null arrays and objects are refused without being read.
void VideoNullArguments(Input& input)
{
    const auto format = static_cast<PixFmt>(SoftwareFormat(input));
    const Conf::FrameInfo info{input.ConsumeIntegralInRange(1u, 64u), input.ConsumeIntegralInRange(1u, 64u), 1, 1};
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
        // The cast gives the null pointer a type, so that the overload taking line strides is the
        // one chosen.
        Completes([&] { DataVideoFF::Create(format, info, static_cast<const int*>(nullptr)); },
            "Create without line strides");
        break;
    case 1:
        Completes([&] { DataVideoFF::Create(format, info.width, info.height, 1, 1, nullptr, nullptr); },
            "Create without planes");
        break;
    default: {
        const unsigned char color[4] = {};
        Completes([&] { PictirePadCommon(nullptr, 1, 1, 1, 1, color); }, "PictirePadCommon without a frame");
        break;
    }
    }
}

// Packets.

void PacketFromCaller(Input& input)
{
    CallerPacket caller;
    caller.Build(input);
    const auto fault = input.ConsumeBool()
        ? PacketFault::None
        : static_cast<PacketFault>(input.ConsumeIntegralInRange(1, static_cast<int>(PacketFault::Count) - 1));
    if (fault != PacketFault::None)
        caller.Break(input, fault);
    // One value in 32 replaces the built packet with null; the caller object still owns the real
    // one and cleans it up.
    AVPacket* packet = input.ConsumeIntegralInRange(0, 31) == 0 ? nullptr : caller.Packet();

    const Bytes before = packet ? BytesOf(*packet) : Bytes();
    boost::intrusive_ptr<IDataPacket> made;
    const bool accepted
        = Completes([&] { made = DataPacketFF::Create(packet, MediaType::Video, 0, 0, 0); }, "DataPacketFF::Create");
    Require(!accepted || packet, "a null packet is accepted");
    // On refusal the caller still owns the packet, so its structure has to match the snapshot byte
    // for byte. After acceptance it may change, and no comparison is made.
    Require(accepted || !packet || BytesOf(*packet) == before, "a refused packet is not left as it was");
    Require(accepted || !packet || fault != PacketFault::None, "a packet as FFmpeg makes them is refused");
    if (!accepted)
        return;
    // Ownership passes to the made object only once Create has accepted the packet. Doing this
    // before the early return above would leave a refused packet without an owner.
    caller.HandOver();
    // The payload comparison is limited to unbroken packets, since a fault can make the size or
    // the pointer disagree with what the caller built.
    if (fault == PacketFault::None)
        CheckBlob(*made->GetBlob(), caller.Payload(), false);
    ExercisePacket(input, made);
}

// The AVPacket that GetPacket hands out, changed by its caller afterwards: every operation that
// reads it again refuses it or stays sound.
void HeldPacketChanged(Input& input)
{
    CallerPacket caller;
    caller.Build(input);
    const boost::intrusive_ptr<IDataPacket> packet = DataPacketFF::Create(caller.Packet(), MediaType::Audio, 0, 0, 0);
    caller.HandOver();
    // This is a reference to the packet inside the object, so each change below is seen directly
    // by Clone and Concatenate.
    AVPacket& held = *packet->GetPacket();
    // A plain structure copy that takes no reference of its own. It serves to put single fields
    // back at the end.
    const AVPacket saved = held;
    std::uint8_t* outside = nullptr;
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        av_packet_unref(&held); // as a muxer's write does
        // The unref has cleared data and buf, so any size above 0 now claims bytes that are not
        // there.
        held.size = input.ConsumeIntegralInRange(0, 200);
        break;
    case 1:
        held.size += input.ConsumeIntegralInRange(1, 4096);
        break;
    case 2:
        held.size = -input.ConsumeIntegralInRange(1, 8);
        break;
    case 3:
        // The block is readable but lies outside the packet's own buffer. The extra byte keeps the
        // allocation from being empty when the size is 0.
        outside = static_cast<std::uint8_t*>(av_mallocz(static_cast<std::size_t>(held.size) + 1));
        Require(outside, "av_mallocz");
        held.data = outside;
        break;
    default:
        held.side_data = nullptr;
        held.side_data_elems = input.ConsumeIntegralInRange(1, 3);
        break;
    }
    // An empty but valid partner, so that the changed packet can be tried on both sides of
    // Concatenate.
    const boost::intrusive_ptr<IDataPacket> other = DataPacketFF::Create(av_packet_alloc(), MediaType::Audio, 0, 0, 0);
    boost::intrusive_ptr<IDataPacket> made;
    if (Completes([&] { made = packet->Clone(); }, "Clone of a changed packet"))
        CheckPacketObject(*made);
    if (Completes([&] { made = packet->Concatenate(other); }, "Concatenate of a changed packet"))
        CheckPacketObject(*made);
    if (Completes([&] { made = other->Concatenate(packet); }, "Concatenate with a changed packet"))
        CheckPacketObject(*made);
    CheckPacketObject(*packet);
    // The caller puts back what it broke before the object frees the packet.
    if (held.side_data == nullptr && held.side_data_elems > 0) {
        // Without the old pointer and count, freeing the packet would walk an array that is null
        // while its count is positive. The condition holds just for the last case, as an unref
        // clears both fields.
        held.side_data = saved.side_data;
        held.side_data_elems = saved.side_data_elems;
    }
    // The derived packet is dropped before the outside block is freed, in case it still refers to
    // that block.
    made = nullptr;
    if (outside) {
        // The packet gets its own data pointer back before the block goes, so it is not left
        // pointing at freed memory.
        held.data = saved.data;
        av_free(outside);
    }
}

// Subtitles.

// The ways a caller's AVSubtitle can contradict itself.
enum class SubtitleFault { None, NoRects, NullRect, NoBitmap, NoPalette, NegativeField, OutsideType, Count };

// Owns an AVSubtitle that can be damaged once and is mended again before it is freed. Break
// records what it overwrites and Repair puts it back, so the damage does not turn into a leak or a
// bad free in this harness.
class CallerSubtitle {
public:
    explicit CallerSubtitle(const std::vector<RectModel>& rects)
        : subtitle_(NewSubtitle(rects))
    {
    }
    ~CallerSubtitle()
    {
        // avsubtitle_free walks the rects array and the pointers in each rect, so the originals
        // have to be back in place first.
        Repair();
        avsubtitle_free(&subtitle_);
    }
    CallerSubtitle(const CallerSubtitle&) = delete;
    CallerSubtitle& operator=(const CallerSubtitle&) = delete;

    AVSubtitle& Subtitle() { return subtitle_; }

    void Break(Input& input, SubtitleFault fault)
    {
        // Every fault needs a rect to act on. Writing the first entry requires the rects array to
        // have room for one even when the count is 0.
        if (subtitle_.num_rects == 0)
            subtitle_.rects[subtitle_.num_rects++] = NewRect(RectModel{});
        index_ = input.ConsumeIntegralInRange(0u, subtitle_.num_rects - 1);
        AVSubtitleRect& rect = *subtitle_.rects[index_];
        // Saved before SetType or any fault touches the rect, so Repair restores the type and
        // sizes as well as the pointers.
        saved_ = rect;
        savedRect_ = &rect;
        savedRects_ = subtitle_.rects;
        switch (fault) {
        case SubtitleFault::NoRects:
            subtitle_.rects = nullptr;
            break;
        case SubtitleFault::NullRect:
            subtitle_.rects[index_] = nullptr;
            break;
        case SubtitleFault::NoBitmap:
            SetType(rect, SUBTITLE_BITMAP);
            // Height and stride are raised to at least 1 so that the rect claims at least one
            // bitmap byte. With either at 0, a null bitmap would be no contradiction.
            rect.h = std::max(rect.h, 1);
            rect.linesize[0] = std::max(rect.linesize[0], 1);
            rect.data[0] = nullptr;
            break;
        case SubtitleFault::NoPalette:
            SetType(rect, SUBTITLE_BITMAP);
            // At least one colour has to be claimed, or the missing palette would contradict
            // nothing.
            rect.nb_colors = std::max(rect.nb_colors, 1);
            rect.data[1] = nullptr;
            break;
        case SubtitleFault::NegativeField:
            SetType(rect, SUBTITLE_BITMAP);
            (input.PickValueInArray({&rect.w, &rect.h, &rect.linesize[0], &rect.nb_colors}))[0]
                = -input.ConsumeIntegralInRange(1, 1 << 20);
            break;
        default:
            // FFmpeg's subtitle types run from 0 to 3, so each of these values lies outside them.
            SetType(rect, input.PickValueInArray({-1, 4, 7, INT_MAX}));
            break;
        }
        broken_ = true;
    }

private:
    void Repair()
    {
        if (!broken_)
            return;
        // The array comes back first, because the next line indexes through it, and the rect's
        // contents come last.
        subtitle_.rects = savedRects_;
        subtitle_.rects[index_] = savedRect_;
        *savedRect_ = saved_;
    }

    AVSubtitle subtitle_;
    bool broken_ = false;
    unsigned index_ = 0;
    AVSubtitleRect saved_{};
    AVSubtitleRect* savedRect_ = nullptr;
    AVSubtitleRect** savedRects_ = nullptr;
};

// Every block the held copy points to reads back for the sizes its fields give.
void CheckHeldSubtitle(IDataSubtitle& subtitle)
{
    const AVSubtitle& held = subtitle.GetSubtitle();
    // The loop below indexes rects up to the count, so a null array is ruled out first.
    Require(held.num_rects == 0 || held.rects, "a subtitle counts rects it does not have");
    for (unsigned i = 0; i < held.num_rects; ++i) {
        Require(held.rects[i], "a subtitle holds a null rect");
        const AVSubtitleRect& rect = *held.rects[i];
        // Only a bitmap rectangle's copy holds a bitmap and a palette; the others keep their
        // sizes without them.
        if (TypeOf(rect) == SUBTITLE_BITMAP && rect.h > 0 && rect.linesize[0] > 0)
            Touch(rect.data[0], static_cast<std::size_t>(rect.h) * static_cast<std::size_t>(rect.linesize[0]));
        // A palette entry takes 4 bytes, so 16 colours have to read back as 64 bytes.
        if (TypeOf(rect) == SUBTITLE_BITMAP && rect.nb_colors > 0)
            Touch(rect.data[1], static_cast<std::size_t>(rect.nb_colors) * 4);
        if (rect.text)
            Touch(rect.text, std::strlen(rect.text));
        if (rect.ass)
            Touch(rect.ass, std::strlen(rect.ass));
    }
    // The object is changed only after its blocks have been read, so a Clone taken after this call
    // carries the shifted times as well.
    subtitle.CutFromBegin(1000);
    subtitle.SetStartDisplayTime(subtitle.GetStartDisplayTime() + 1000);
}

void SubtitleFromCaller(Input& input)
{
    std::vector<RectModel> rects(input.ConsumeIntegralInRange(0, 3));
    for (RectModel& rect : rects)
        rect = RectFrom(input);
    // Held by pointer so that the caller's subtitle can be destroyed halfway through, before the
    // copy is examined.
    auto caller = std::make_unique<CallerSubtitle>(rects);
    const auto fault = input.ConsumeBool()
        ? SubtitleFault::None
        : static_cast<SubtitleFault>(input.ConsumeIntegralInRange(1, static_cast<int>(SubtitleFault::Count) - 1));
    if (fault != SubtitleFault::None)
        caller->Break(input, fault);

    AVSubtitle& source = caller->Subtitle();
    const Bytes before = BytesOf(source);
    // With a null rects array the list stays empty even if the count is positive, which keeps the
    // loops below from indexing through null. A null rect leaves an empty entry that the later
    // comparison skips.
    std::vector<Bytes> rectsBefore(source.rects ? source.num_rects : 0);
    for (unsigned i = 0; i < rectsBefore.size(); ++i)
        if (source.rects[i])
            rectsBefore[i] = BytesOf(*source.rects[i]);
    boost::intrusive_ptr<IDataSubtitle> subtitle;
    const bool made = Completes([&] { subtitle = DataSubtitleFF::Create(source); }, "DataSubtitleFF::Create");
    Require(BytesOf(source) == before, "Create changed the caller's AVSubtitle");
    for (unsigned i = 0; i < rectsBefore.size(); ++i)
        Require(!source.rects[i] || BytesOf(*source.rects[i]) == rectsBefore[i], "Create changed the caller's rect");
    Require(made || fault != SubtitleFault::None, "a subtitle as decoders make them is refused");
    caller.reset(); // a deep copy: the caller frees its subtitle at once
    if (!made)
        return;
    // The caller's subtitle no longer exists here, so the copy is compared with the models it was
    // built from. That works only without a fault, as Break does not update the models.
    if (fault == SubtitleFault::None) {
        const AVSubtitle& held = subtitle->GetSubtitle();
        Require(held.num_rects == rects.size(), "a subtitle's copy keeps every rect");
        for (unsigned i = 0; i < held.num_rects; ++i)
            CheckRect(*held.rects[i], Copied(rects[i]));
    }
    CheckHeldSubtitle(*subtitle);
    CheckHeldSubtitle(*subtitle->Clone());
}

// Audio frames.

const Conf::SampleFormats sampleFormats[]
    = {Conf::SampleFormats::U8, Conf::SampleFormats::S16, Conf::SampleFormats::S32, Conf::SampleFormats::FLT,
        Conf::SampleFormats::DBL, Conf::SampleFormats::U8P, Conf::SampleFormats::S16P, Conf::SampleFormats::S32P,
        Conf::SampleFormats::FLTP, Conf::SampleFormats::DBLP, Conf::SampleFormats::S64, Conf::SampleFormats::S64P};
const Conf::ChannelLayout standardLayouts[] = {Conf::ChannelLayout::Mono, Conf::ChannelLayout::Stereo,
    Conf::ChannelLayout::Surround, Conf::ChannelLayout::Quad, Conf::ChannelLayout::FivePointOne,
    Conf::ChannelLayout::SevenPointOne, Conf::ChannelLayout::Hexadecagonal, Conf::ChannelLayout::TwentyTwoPointTwo};
// Masks that no standard layout has.
const std::uint64_t otherMasks[] = {0x5, 0x30, 0x12345, 1ull << 63, ~0ull};

// A SampleInfo over the tables' own records, or over records of the caller's: copies of the
// tables' (equal or changed to disagree with each other and with FFmpeg's tables), which audio
// frames refuse. The caller's records live as long as the builder.
class CallerInfo {
public:
    // True when the description holds the tables' own records.
    bool Build(Input& input)
    {
        format_ = &Conf::FindSampleFormat(input.PickValueInArray(sampleFormats));
        layout_ = &Conf::FindChannelLayout(input.PickValueInArray(standardLayouts));
        rate_ = input.PickValueInArray({8000, 44100, 48000});
        if (input.ConsumeBool())
            return true;
        // Both records are copied, but format_ and layout_ go on pointing at the tables until a
        // case redirects them.
        ownFormat_ = *format_;
        ownLayout_ = *layout_;
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0: // the tables' values in records of the caller's
            // The values stay equal and just the address differs, in one record while the other
            // remains the table's own.
            if (input.ConsumeBool())
                format_ = &ownFormat_;
            else
                layout_ = &ownLayout_;
            return false;
        case 1: // a channel count that is not the layout's
            // The sum wraps in 8 bits but cannot return to the old count, since that would take
            // 256. For 2 channels, adding 255 gives 1.
            ownLayout_.channels = static_cast<std::uint8_t>(ownLayout_.channels + input.ConsumeIntegralInRange(1, 255));
            break;
        case 2: // a mask that is no standard layout
            ownLayout_.layout = static_cast<Conf::ChannelLayout>(input.PickValueInArray(otherMasks));
            ownLayout_.channels = static_cast<std::uint8_t>(input.ConsumeIntegralInRange(0, 8));
            break;
        case 3: // a sample size that is not the format's
            ownFormat_.bitsPerSample = input.PickValueInArray({0, 4, 12, 24, 40, 128, -8});
            break;
        default: // a layout flag or a format that is not the format's
            ownFormat_.planar = !ownFormat_.planar;
            ownFormat_.format = input.PickValueInArray(
                {static_cast<Conf::SampleFormats>(-1), ownFormat_.planarFormat, static_cast<Conf::SampleFormats>(99)});
            break;
        }
        // In the cases that reach this point both records become the caller's, including the one
        // left equal to its table entry.
        format_ = &ownFormat_;
        layout_ = &ownLayout_;
        return false;
    }

    Conf::SampleInfo Info() const { return {rate_, *format_, *layout_}; }
    // Bytes for one sample across all channels: 24 bits and 2 channels give 6. Fewer than 8 bits,
    // or a negative size, gives 0, which callers have to allow for.
    int SampleSize() const { return std::max(format_->bitsPerSample, 0) / 8 * layout_->channels; }

private:
    const Conf::SampleFormatRecord* format_ = nullptr;
    const Conf::ChannelLayoutRecord* layout_ = nullptr;
    Conf::SampleFormatRecord ownFormat_{};
    Conf::ChannelLayoutRecord ownLayout_{};
    int rate_ = 0;
};

// A new frame's blob holds its samples exactly, as its description counts them.
void CheckNewAudio(const IDataAudio& frame)
{
    // The first factor is widened so that the product is computed in 64 bits. For instance, 100
    // samples of 2 bytes per plane over 2 planes need a blob of exactly 400 bytes.
    const Conf::SampleInfo info = frame.GetSampleInfo();
    Require(frame.GetBlob()->GetSize()
            == static_cast<unsigned long long>(frame.GetSampleCount()) * info.GetSampleSizePerPlane()
                * info.GetPlanesCount(),
        "a new frame's blob is not the samples its description counts");
    CheckAudioFrame(frame);
}

// Applies up to five random operations and checks the frame after each one, whether it was carried
// out or refused.
void ExerciseAudio(Input& input, const boost::intrusive_ptr<IDataAudio>& frame)
{
    for (int step = input.ConsumeIntegralInRange(0, 5); step > 0; --step) {
        // Read again in every step, because an earlier cut may have shortened the frame.
        const int count = frame->GetSampleCount();
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            frame->FillSilence();
            break;
        case 1:
            CheckNewAudio(*frame->Clone(true));
            break;
        case 2:
            CheckAudioFrame(*frame->Clone(false));
            break;
        case 3:
            // The range includes count itself, so a cut may ask for the whole frame. Completes
            // lets the frame refuse that.
            Completes([&] { frame->CutSamplesFromBegin(input.ConsumeIntegralInRange(0, count)); }, "cut at the start");
            break;
        case 4:
            Completes([&] { frame->CutSamplesFromEnd(input.ConsumeIntegralInRange(0, count)); }, "cut at the end");
            break;
        default: {
            const long long duration = frame->GetDuration();
            // Both arguments are a third of the duration, so 900 gives 300 and 300. Durations
            // below 3 give 0 for both.
            Completes([&] { frame->CutFromCenter(duration / 3, duration / 3); }, "cut in the middle");
            break;
        }
        }
        CheckAudioFrame(*frame);
    }
}

void AudioFromInfo(Input& input)
{
    CallerInfo caller;
    const bool tables = caller.Build(input);
    const Conf::SampleInfo info = caller.Info();
    const int count = input.ConsumeIntegralInRange(1, 300);
    const bool bySize = input.ConsumeBool();
    // The buffer holds exactly count samples, and the max keeps it from being empty when the
    // changed records give a sample size of 0.
    const Bytes bytes
        = bySize ? input.Pattern(static_cast<std::size_t>(count) * std::max(caller.SampleSize(), 1)) : Bytes();
    const auto make = [&] {
        return bySize ? DataAudioFF::CreateByBuffer(info, bytes.data(), bytes.size())
                      : DataAudioFF::CreateBySampleCount(info, count);
    };
    // Records of the caller's have to raise std::invalid_argument through both ways of creating a
    // frame, even when their values equal the tables'.
    if (!tables)
        return ExpectRaise<std::invalid_argument>(make, nullptr, "a sample description over the caller's records");
    const boost::intrusive_ptr<IDataAudio> frame = make();
    CheckNewAudio(*frame);
    // A frame made from a sample count has no source bytes to compare with.
    if (bySize)
        CheckBlob(*frame->GetBlob(), bytes, true);
    ExerciseAudio(input, frame);
}

void AudioWithoutBuffer(Input& input)
{
    CallerInfo caller;
    // The result is ignored: with a null buffer the call is tried over the tables' records and the
    // caller's alike.
    caller.Build(input);
    const auto size = input.ConsumeIntegralInRange<unsigned long long>(1, 64);
    Completes([&] { DataAudioFF::CreateByBuffer(caller.Info(), nullptr, size); }, "CreateByBuffer without a buffer");
}

void Apply(Input& input, int operation)
{
    switch (operation) {
    case 0:
        return VideoFromFrame(input);
    case 1:
        return VideoFromPlanes(input);
    case 2:
        return VideoNullArguments(input);
    case 3:
        return PacketFromCaller(input);
    case 4:
        return HeldPacketChanged(input);
    case 5:
        return SubtitleFromCaller(input);
    case 6:
        return AudioFromInfo(input);
    default:
        return AudioWithoutBuffer(input);
    }
}

} // namespace

void Fuzz::RunInput(Input& input)
{
    // The 8 matches the switch in Apply, where cases 0 to 6 are named and 7 falls to the default,
    // so it has to change together with that switch.
    RunOperations(
        input, 8, [&](int operation) { Apply(input, operation); }, 16);
}
