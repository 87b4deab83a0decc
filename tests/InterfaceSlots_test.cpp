/*
 * Pins the place of each listed virtual function in its interface's table, so that a reordered,
 * inserted or removed operation fails here. EntryOf reads a function's table entry out of the
 * bytes of its member pointer, and ExpectSlots compares it with a slot number written by hand. The
 * tests list the interfaces by family, and a derived interface goes on counting where its first
 * base stops. An operation added to a base therefore moves those of the interfaces derived from
 * it.
 */
#include "Core/Lock.h"
#include "Media/IBlob.h"
#include "Media/IDataAudio.h"
#include "Media/IDataPacket.h"
#include "Media/IDataVideo.h"
#include "Media/IFactoryData.h"
#include "Proc/MediaTypes/IDataSubtitle.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Components built separately call each other through the interfaces' virtual tables, so the
// order of the virtual functions is part of the interface. Each interface's table starts with
// its destructor, then its operations in declaration order (in a derived interface, after those
// of its first base). Under the Itanium C++ ABI of these compilers the destructor takes two
// entries, and a pointer to a virtual member function holds its entry's byte offset in the table.
// The interfaces with virtual bases (the byte inputs and outputs) are laid out by the ABI's own
// rules for virtual bases and are left out.

namespace {

using namespace Tolvek;
using namespace Tolvek::Proc;

// Returns the index, in pointers, of a virtual function's entry in the table. With 8-byte
// pointers, entry 5 lies at byte offset 40: most targets store 40 + 1 = 41 in the first word, and
// (41 - 1) / 8 gives 5. ARM stores the plain 40 and keeps the mark for a virtual function in the
// second word.
template <class Member> std::ptrdiff_t EntryOf(Member member)
{
    // The two words of a member function pointer under this ABI: the function's address or table
    // offset, then the adjustment of the object pointer.
    struct Representation {
        std::ptrdiff_t pointer;
        std::ptrdiff_t adjustment;
    };
    // Stops the build where member pointers have another size and could not be read this way.
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation representation{};
    // The bytes are copied because reading the member pointer through a cast to another type would
    // be undefined behaviour.
    std::memcpy(&representation, &member, sizeof representation);
#if defined(__arm__) || defined(__aarch64__)
    // ARM uses the lowest bit of a function address for the Thumb state, so the mark sits in the
    // adjustment, whose real value is shifted up by one.
    EXPECT_TRUE(representation.adjustment & 1) << "not a virtual function";
    return representation.pointer / static_cast<std::ptrdiff_t>(sizeof(void*));
#else
    // Here the lowest bit of the first word tells an offset from an address. A failed check does
    // not stop the function, so the number returned after it has no meaning.
    EXPECT_TRUE(representation.pointer & 1) << "not a virtual function";
    return (representation.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
#endif
}

// The operation of `slot`, the destructor being slot 0.
struct Slot {
    // Names the operation in the failure message; it is not compared with anything.
    std::string operation;
    // The index that EntryOf read, still counting the destructor's entries.
    std::ptrdiff_t entry;
    // The expected place, written by hand, in which the destructor counts once.
    int slot;
};

// The destructor has one entry for destroying the object and one for destroying and also freeing
// it.
constexpr int DestructorEntries = 2;

// Turns a slot into an entry by making room for the destructor's second one: slot 1 is entry 1 - 1
// + 2 = 2, and slot 11 is entry 12. The loop goes on after a mismatch, so one run shows each
// function that moved.
void ExpectSlots(const std::vector<Slot>& slots)
{
    for (const Slot& slot : slots)
        EXPECT_EQ(slot.entry, slot.slot - 1 + DestructorEntries) << slot.operation;
}

TEST(InterfaceSlots, CommonDataOperations)
{
    // The numbers run on through three interfaces: 1 to 3 from IRefCountable, 4 to 10 from IData
    // and 11 from IDataMedia. One more operation in IData would take slot 11 and push GetType to
    // 12, along with everything counted after it.
    ExpectSlots({
        {"AddRef", EntryOf(&IRefCountable::AddRef), 1},
        {"GetRefCount", EntryOf(&IRefCountable::GetRefCount), 2},
        {"Release", EntryOf(&IRefCountable::Release), 3},
        {"GetDuration", EntryOf(&IData::GetDuration), 4},
        {"SetDuration", EntryOf(&IData::SetDuration), 5},
        {"GetTimeStamp", EntryOf(&IData::GetTimeStamp), 6},
        {"SetTimeStamp", EntryOf(&IData::SetTimeStamp), 7},
        {"CutFromBegin", EntryOf(&IData::CutFromBegin), 8},
        {"CutFromCenter", EntryOf(&IData::CutFromCenter), 9},
        {"CutFromEnd", EntryOf(&IData::CutFromEnd), 10},
        {"GetType", EntryOf(&IDataMedia::GetType), 11},
    });
}

TEST(InterfaceSlots, VideoFrame)
{
    using ConstFrame = const AVFrame& (IDataVideo::*)() const;
    using Frame = AVFrame& (IDataVideo::*)();
    // The frame's own operations start at 12, after the eleven common ones. GetFrame has a const
    // and a non-const overload, each with a slot of its own, so a cast to the exact type has to
    // pick which one is meant.
    ExpectSlots({
        {"GetFrameInfo", EntryOf(&IDataVideo::GetFrameInfo), 12},
        {"GetAlignedWidth", EntryOf(&IDataVideo::GetAlignedWidth), 13},
        {"GetAlignedHeight", EntryOf(&IDataVideo::GetAlignedHeight), 14},
        {"GetPixelFormat", EntryOf(&IDataVideo::GetPixelFormat), 15},
        {"GetInterlaceMode", EntryOf(&IDataVideo::GetInterlaceMode), 16},
        {"SetInterlaceMode", EntryOf(&IDataVideo::SetInterlaceMode), 17},
        {"GetFrame const", EntryOf(static_cast<ConstFrame>(&IDataVideo::GetFrame)), 18},
        {"GetFrame", EntryOf(static_cast<Frame>(&IDataVideo::GetFrame)), 19},
        {"SetPixelAspect", EntryOf(&IDataVideo::SetPixelAspect), 20},
        {"GetPlane", EntryOf(&IDataVideo::GetPlane), 21},
        {"GetPlaneConst", EntryOf(&IDataVideo::GetPlaneConst), 22},
        {"GetExtraPlaneConst", EntryOf(&IDataVideo::GetExtraPlaneConst), 23},
        {"SetExtraPlaneConst", EntryOf(&IDataVideo::SetExtraPlaneConst), 24},
        {"GetUnusedCopy", EntryOf(&IDataVideo::GetUnusedCopy), 25},
        {"Clone", EntryOf(&IDataVideo::Clone), 26},
        {"Subframe", EntryOf(&IDataVideo::Subframe), 27},
        {"PicturePad", EntryOf(&IDataVideo::PicturePad), 28},
    });
}

TEST(InterfaceSlots, AudioFrame)
{
    // Audio also starts at 12, so the same slot means different operations in audio and video: 18
    // is GetFrame here and the const GetFrame there, while 19 is Clone here.
    ExpectSlots({
        {"GetChannelsCount", EntryOf(&IDataAudio::GetChannelsCount), 12},
        {"GetSampleRate", EntryOf(&IDataAudio::GetSampleRate), 13},
        {"GetSampleCount", EntryOf(&IDataAudio::GetSampleCount), 14},
        {"GetSampleFormat", EntryOf(&IDataAudio::GetSampleFormat), 15},
        {"GetChannelLayout", EntryOf(&IDataAudio::GetChannelLayout), 16},
        {"GetSampleInfo", EntryOf(&IDataAudio::GetSampleInfo), 17},
        {"GetFrame", EntryOf(&IDataAudio::GetFrame), 18},
        {"Clone", EntryOf(&IDataAudio::Clone), 19},
        {"FillSilence", EntryOf(&IDataAudio::FillSilence), 20},
        {"SetSampleRate", EntryOf(&IDataAudio::SetSampleRate), 21},
        {"GetBlob", EntryOf(&IDataAudio::GetBlob), 22},
        {"CutSamplesFromBegin", EntryOf(&IDataAudio::CutSamplesFromBegin), 23},
        {"CutSamplesFromEnd", EntryOf(&IDataAudio::CutSamplesFromEnd), 24},
        {"GetPlane", EntryOf(&IDataAudio::GetPlane), 25},
        {"GetPlaneConst", EntryOf(&IDataAudio::GetPlaneConst), 26},
    });
}

TEST(InterfaceSlots, BlobAndItsRecord)
{
    using ConstData = const unsigned char* (IBlob::*)() const;
    using Data = unsigned char* (IBlob::*)();
    // The blob's operations start at 4, right after the three for reference counting, as it has
    // none of the timing operations. Serialize is counted in the table of ISerializable, where it
    // comes first after the destructor, hence slot 1.
    ExpectSlots({
        {"GetData const", EntryOf(static_cast<ConstData>(&IBlob::GetData)), 4},
        {"GetData", EntryOf(static_cast<Data>(&IBlob::GetData)), 5},
        {"GetSize", EntryOf(&IBlob::GetSize), 6},
        {"GetAllocatedSize", EntryOf(&IBlob::GetAllocatedSize), 7},
        {"Serialize", EntryOf(&ISerializable::Serialize), 1},
    });
}

TEST(InterfaceSlots, Factories)
{
    using Copy = boost::intrusive_ptr<IBlob> (IFactoryDataBlob::*)(const unsigned char*, unsigned long long) const;
    using Sized = boost::intrusive_ptr<IBlob> (IFactoryDataBlob::*)(unsigned long long) const;
    // Both factories start at 4 after the reference counting. The two CreateDataBlob overloads
    // differ only in their parameters, so exchanging their declarations would still compile for
    // callers but would swap slots 4 and 5.
    ExpectSlots({
        {"GetSupportedPixelFormats", EntryOf(&IFactoryDataVideo::GetSupportedPixelFormats), 4},
        {"CreateDataVideo", EntryOf(&IFactoryDataVideo::CreateDataVideo), 5},
        {"CreateDataBlob copy", EntryOf(static_cast<Copy>(&IFactoryDataBlob::CreateDataBlob)), 4},
        {"CreateDataBlob sized", EntryOf(static_cast<Sized>(&IFactoryDataBlob::CreateDataBlob)), 5},
    });
}

TEST(InterfaceSlots, PacketSubtitleAndLock)
{
    // Packets start at 11, directly after IData's operations, because GetType is not among theirs;
    // subtitles start at 12, after it. The lock interface has no counted base, so its operations
    // start at 1.
    ExpectSlots({
        {"GetDecodeTimeStamp", EntryOf(&IDataPacket::GetDecodeTimeStamp), 11},
        {"SetDecodeTimeStamp", EntryOf(&IDataPacket::SetDecodeTimeStamp), 12},
        {"GetBestTimeStamp", EntryOf(&IDataPacket::GetBestTimeStamp), 13},
        {"GetStreamIndex", EntryOf(&IDataPacket::GetStreamIndex), 14},
        {"SetStreamIndex", EntryOf(&IDataPacket::SetStreamIndex), 15},
        {"GetMediaType", EntryOf(&IDataPacket::GetMediaType), 16},
        {"IsKeyFrame", EntryOf(&IDataPacket::IsKeyFrame), 17},
        {"IsCorrupt", EntryOf(&IDataPacket::IsCorrupt), 18},
        {"IsPositionUnknown", EntryOf(&IDataPacket::IsPositionUnknown), 19},
        {"GetSize", EntryOf(&IDataPacket::GetSize), 20},
        {"GetPacket", EntryOf(&IDataPacket::GetPacket), 21},
        {"Clone packet", EntryOf(&IDataPacket::Clone), 22},
        {"Concatenate", EntryOf(&IDataPacket::Concatenate), 23},
        {"GetBlob", EntryOf(&IDataPacket::GetBlob), 24},
        {"GetSubtitle", EntryOf(&IDataSubtitle::GetSubtitle), 12},
        {"SetStartDisplayTime", EntryOf(&IDataSubtitle::SetStartDisplayTime), 13},
        {"GetStartDisplayTime", EntryOf(&IDataSubtitle::GetStartDisplayTime), 14},
        {"Clone subtitle", EntryOf(&IDataSubtitle::Clone), 15},
        {"Lock", EntryOf(&ILockable::Lock), 1},
        {"TryLock", EntryOf(&ILockable::TryLock), 2},
        {"Unlock", EntryOf(&ILockable::Unlock), 3},
    });
}

} // namespace
