#pragma once
// The caller's structures that the structures and the bridge targets build from the input: video
// AVFrames and AVPackets as FFmpeg makes them and broken in every way a caller can break them, and
// the checks every object made from them must pass (each byte shown lies in memory it holds).

#include "Media/IDataAudio.h"
#include "Media/IDataPacket.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Support.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <cstddef>
#include <cstdint>

namespace Fuzz {

using namespace Tolvek;
using namespace Tolvek::Proc;

// Reads every byte of [data, data + size) through an ASan-checked copy, so that a view into
// memory the object does not hold (freed, past a block's end) is reported where it is read.
void Touch(const void* data, std::size_t size);

// Whether [begin, begin + size) lies in the block [block, block + blockSize).
bool Within(std::uintptr_t begin, std::uint64_t size, const std::uint8_t* block, std::uint64_t blockSize);

// Video frames.

// The bytes of each plane of a picture of `height` rows at `strides`, as FFmpeg's
// av_image_fill_plane_sizes gives them (FFmpeg 4.3 has none): each plane's rows, chroma planes
// subsampled, and the 1024-byte palette of a paletted format; false for a format FFmpeg does not
// describe, a hardware format, or a negative height or stride.
bool PlaneSizes(AVPixelFormat format, int height, const std::ptrdiff_t strides[4], std::size_t sizes[4]);

// A software format FFmpeg allocates, now and then one whose pixels are not whole bytes or that
// packs several pixels in one unit.
AVPixelFormat SoftwareFormat(Input& input);

// Whether the format's pixels are not whole bytes, or it packs several pixels in one unit.
bool UnitFormat(AVPixelFormat format);

// A hardware surface's format.
AVPixelFormat HardwareFormat(Input& input);

// Every row of the plane lies in a buffer the frame holds, and reads back.
void CheckPlane(const AVFrame& frame, const Details::PlaneTemplate<1>& plane);

// Every plane the frame hands out is sound; it may refuse to hand one out.
void CheckPlanes(const IDataVideo& frame);

// A sequence of the operations a holder applies to a frame; each may be refused, and after each
// every plane is sound.
void ExerciseVideo(Input& input, const boost::intrusive_ptr<IDataVideo>& frame);

// The ways a caller's AVFrame can contradict itself.
enum class FrameFault {
    None,
    ShortStride,      // a line stride shorter than its plane's row
    MissingPlane,     // a plane the format has is null
    PlaneInNoBuffer,  // a plane's buffer is gone while others stay
    DataOutside,      // a plane in a block of the caller's, freed after Create
    LastRowOutside,   // a plane starting so late in its buffer that its last row reaches past it
    LargerThanBuffer, // width or height beyond what the buffers hold
    OtherFormat,      // the format says more planes than the buffers have
    Hardware,         // a hardware format over system-memory buffers
    NegativeSize,     // a negative width or height
    BottomUp,         // negative strides from the last row, as a vertical flip leaves them
    Count
};

// A caller's AVFrame with the memory it needs to be taken apart afterwards.
class CallerFrame {
public:
    CallerFrame();
    ~CallerFrame();
    CallerFrame(const CallerFrame&) = delete;
    CallerFrame& operator=(const CallerFrame&) = delete;

    AVFrame& Frame() { return *frame_; }

    // Builds the frame as FFmpeg hands them out; false when FFmpeg makes no frame of this kind.
    bool Build(Input& input, AVPixelFormat format, int width, int height);

    void Break(Input& input, FrameFault fault);

    // The caller's part ends: its block outside the buffers goes, and with `release` its own
    // references to the buffers, which the object must hold for itself.
    void Release(bool release);

private:
    // Fills every buffer with a pattern, so that every byte a plane shows is known.
    bool Paint(Input& input);

    // One buffer per plane, as decoders hand frames out.
    bool BuildPerPlane(Input& input);

    // A larger picture cropped as decoders crop: the planes start inside the buffer.
    bool BuildCropped(Input& input);

    // A frame without counted buffers: its planes in the caller's memory, which the caller frees
    // right after Create. Video frames only share counted buffers, so they refuse it.
    bool BuildPlain(Input& input);

    void FlipVertically();

    AVFrame* frame_;
    std::uint8_t* plain_[4] = {};
    std::uint8_t* outside_ = nullptr;
};

// The ways a caller's AVPacket can contradict itself.
enum class PacketFault {
    None,
    SizeBeyondBuffer,
    DataOutside,    // a payload in a block of the caller's, freed after Create
    NoData,         // no buffer, no data, a positive size
    NoSideData,     // side data counted, no array
    NegativeCount,  // a negative side data count
    EmptySideEntry, // a side data entry with a size and no data
    NegativeSize,
    Count
};

// A caller's AVPacket and what it takes to put it back together and free it.
class CallerPacket {
public:
    CallerPacket();
    ~CallerPacket();
    CallerPacket(const CallerPacket&) = delete;
    CallerPacket& operator=(const CallerPacket&) = delete;

    AVPacket* Packet() { return packet_; }
    const Bytes& Payload() const { return payload_; }

    // A packet as FFmpeg makes them: in a counted buffer (from its start, further in, grown or
    // shrunk), in a buffer made from the caller's av_malloc block, or in the caller's memory.
    void Build(Input& input);

    void Break(Input& input, PacketFault fault);

    // The object owns the packet from here on; the caller frees only its block outside the
    // buffer, once Create has returned.
    void HandOver();

    void ReleaseOutside() { av_freep(&outside_); }

private:
    // Puts back what Break broke, so that FFmpeg can free the packet.
    void Repair();

    AVPacket* packet_;
    Bytes payload_;
    std::uint8_t* outside_ = nullptr;
    PacketFault fault_ = PacketFault::None;
    AVPacket saved_{};
    AVPacketSideData savedEntry_{};
};

// The payload a packet object shows lies in its buffer and reads back, and every operation on it
// is refused or gives packets of which the same holds.
void CheckPacketObject(const IDataPacket& packet);

void ExercisePacket(Input& input, const boost::intrusive_ptr<IDataPacket>& packet);

// The frame's planes, as its own description counts them, lie in its blob, show as many samples
// as the frame says, and read back.
void CheckAudioFrame(const IDataAudio& frame);

} // namespace Fuzz
