#include "Proc/MediaTypes/DataSubtitleFF.h"

#include "Core/Exceptions.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/Raise.h"
#include "Proc/Private/StoredNumber.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace Tolvek::Proc {
namespace {

long long Microseconds(std::uint32_t displayTime) { return static_cast<long long>(displayTime) * 1000; }

// A display time field from signed milliseconds: values outside the unsigned 32-bit field stop
// at its ends rather than wrap round to a time on the other side of the subtitle.
std::uint32_t DisplayTime(long long milliseconds)
{
    return static_cast<std::uint32_t>(
        std::clamp<long long>(milliseconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

// A failed allocation of the deep copy, carried out to the constructor, which raises it: the
// throw site then names the constructor, and the copy guard has freed the partial copy on the way.
struct AllocationFailed {
    unsigned long long size;
};

template <class T> T* Allocated(void* block, unsigned long long size)
{
    if (!block)
        throw AllocationFailed{size};
    return static_cast<T*>(block);
}

// An av_malloc copy of `count` items of `itemSize` bytes, neither negative (Create has checked).
// The size is formed in 64 bits, so no int product overflows; a size FFmpeg will not allocate
// fails as a MemoryException with that size.
std::uint8_t* CopyBlock(const std::uint8_t* from, int count, int itemSize)
{
    const unsigned long long size = static_cast<unsigned long long>(count) * static_cast<unsigned>(itemSize);
    auto* block = Allocated<std::uint8_t>(av_malloc(size), size);
    if (size > 0)
        std::memcpy(block, from, size);
    return block;
}

char* CopyString(const char* from) { return from ? Allocated<char>(av_strdup(from), std::strlen(from)) : nullptr; }

// A rectangle's type is read as the number it holds: a caller may hand in a value outside
// FFmpeg's enumeration, which must not be loaded as an AVSubtitleType. Copied the same way.
bool IsBitmap(const AVSubtitleRect& rect) { return StoredNumber(rect.type) == SUBTITLE_BITMAP; }

// What is wrong with one rectangle of a caller's subtitle, after its name, or null. The copy
// reads a bitmap rectangle's h x linesize[0] bitmap bytes and nb_colors x 4 palette bytes.
const char* RectContradiction(const AVSubtitleRect* rect)
{
    if (!rect)
        return " is null";
    if (!IsBitmap(*rect))
        return nullptr;
    if (rect->h < 0)
        return "->h is negative";
    if (rect->linesize[0] < 0)
        return "->linesize[0] is negative";
    if (rect->nb_colors < 0)
        return "->nb_colors is negative";
    if (!rect->data[0] && rect->h > 0 && rect->linesize[0] > 0)
        return "->data[0] is null while h and linesize[0] are positive";
    if (!rect->data[1] && rect->nb_colors > 0)
        return "->data[1] is null while nb_colors is positive";
    return nullptr;
}

// Why a caller's subtitle cannot be copied, naming the field; empty when it holds together.
std::string Contradiction(const AVSubtitle& subtitle)
{
    if (subtitle.num_rects > 0 && !subtitle.rects)
        return "Subtitle rects is null while num_rects is " + std::to_string(subtitle.num_rects);
    for (unsigned i = 0; i < subtitle.num_rects; ++i)
        if (const char* fault = RectContradiction(subtitle.rects[i]))
            return "Subtitle rects[" + std::to_string(i) + "]" + fault;
    return {};
}

// Bitmap rectangles get their bitmap and palette, never strings; the others their strings only.
void CopyRect(const AVSubtitleRect& from, AVSubtitleRect& to)
{
    to.x = from.x;
    to.y = from.y;
    to.w = from.w;
    to.h = from.h;
    to.nb_colors = from.nb_colors;
    std::memcpy(&to.type, &from.type, sizeof to.type);
    to.flags = from.flags;
    if (IsBitmap(from)) {
        std::copy(std::begin(from.linesize), std::end(from.linesize), std::begin(to.linesize));
        to.data[0] = CopyBlock(from.data[0], from.h, from.linesize[0]);
        to.data[1] = CopyBlock(from.data[1], from.nb_colors, 4);
    } else {
        to.ass = CopyString(from.ass);
        to.text = CopyString(from.text);
    }
}

// Frees what a deep copy has allocated so far unless the copy finishes.
class CopyGuard {
public:
    explicit CopyGuard(AVSubtitle& subtitle)
        : subtitle_(&subtitle)
    {
    }
    ~CopyGuard()
    {
        if (subtitle_)
            avsubtitle_free(subtitle_);
    }
    CopyGuard(const CopyGuard&) = delete;
    CopyGuard& operator=(const CopyGuard&) = delete;

    void Disarm() { subtitle_ = nullptr; }

private:
    AVSubtitle* subtitle_;
};

// `to.num_rects` counts only rectangles already in the array, so avsubtitle_free releases
// exactly what exists when a later allocation fails.
void CopyRects(const AVSubtitle& from, AVSubtitle& to)
{
    CopyGuard guard(to);
    const unsigned long long arraySize = from.num_rects * sizeof(AVSubtitleRect*);
    to.rects = Allocated<AVSubtitleRect*>(av_mallocz(arraySize), arraySize);
    for (unsigned i = 0; i < from.num_rects; ++i) {
        to.rects[i] = Allocated<AVSubtitleRect>(av_mallocz(sizeof(AVSubtitleRect)), sizeof(AVSubtitleRect));
        ++to.num_rects;
        CopyRect(*from.rects[i], *to.rects[i]);
    }
    guard.Disarm();
}

} // namespace

// The caller's subtitle is checked whole before anything is allocated.
boost::intrusive_ptr<IDataSubtitle> DataSubtitleFF::Create(const AVSubtitle& subtitle)
{
    if (const std::string fault = Contradiction(subtitle); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    return new DataSubtitleFF(subtitle);
}

// The format, display times and pts are kept also without rectangles: an empty subtitle is how a
// stream clears the screen at a given time.
DataSubtitleFF::DataSubtitleFF(const AVSubtitle& source)
    : subtitle_{}
{
    subtitle_.format = source.format;
    subtitle_.start_display_time = source.start_display_time;
    subtitle_.end_display_time = source.end_display_time;
    subtitle_.pts = source.pts;
    try {
        if (source.num_rects > 0)
            CopyRects(source, subtitle_);
    } catch (const AllocationFailed& failed) {
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory", failed.size));
    }
}

DataSubtitleFF::~DataSubtitleFF() { avsubtitle_free(&subtitle_); }

long long DataSubtitleFF::GetDuration() const
{
    return Microseconds(subtitle_.end_display_time) - Microseconds(subtitle_.start_display_time);
}

void DataSubtitleFF::SetDuration(long long duration)
{
    subtitle_.end_display_time = DisplayTime(subtitle_.start_display_time + duration / 1000);
}

// The subtitle's time arithmetic saturates above the unset time: a set time never becomes unset.
long long DataSubtitleFF::GetTimeStamp() const
{
    if (subtitle_.pts == AV_NOPTS_VALUE)
        return UnsetTime;
    return MediaTime::SaturatingAddAboveUnset(Microseconds(subtitle_.start_display_time), subtitle_.pts);
}

void DataSubtitleFF::SetTimeStamp(long long timeStamp)
{
    subtitle_.pts = timeStamp == UnsetTime
        ? AV_NOPTS_VALUE
        : MediaTime::SaturatingSubtractAboveUnset(timeStamp, Microseconds(subtitle_.start_display_time));
}

void DataSubtitleFF::CutFromBegin(long long length)
{
    CutFromEnd(length);
    const long long timeStamp = GetTimeStamp();
    if (timeStamp != UnsetTime)
        SetTimeStamp(MediaTime::SaturatingAddAboveUnset(timeStamp, length));
}

void DataSubtitleFF::CutFromCenter(long long /*start*/, long long length) { CutFromEnd(length); }

void DataSubtitleFF::CutFromEnd(long long length)
{
    SetDuration(MediaTime::SaturatingSubtractAboveUnset(GetDuration(), length));
}

FrameAllocType DataSubtitleFF::GetType() const { return FrameAllocType::Default; }

AVSubtitle& DataSubtitleFF::GetSubtitle() { return subtitle_; }

void DataSubtitleFF::SetStartDisplayTime(long long startDisplayTime)
{
    subtitle_.start_display_time = DisplayTime(startDisplayTime / 1000);
}

long long DataSubtitleFF::GetStartDisplayTime() const { return Microseconds(subtitle_.start_display_time); }

// GetSubtitle hands the held subtitle out for changes, so it is checked as a caller's is.
boost::intrusive_ptr<IDataSubtitle> DataSubtitleFF::Clone() const { return Create(subtitle_); }

} // namespace Tolvek::Proc
