#pragma once

#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/IDataSubtitle.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Tolvek::Proc {

// A decoded subtitle holding a deep copy of a caller's AVSubtitle. Every block reachable from the
// held subtitle (the rects array, each rectangle, bitmap, palette and string) is the object's
// own, shared with nobody, and freed by avsubtitle_free when the last reference goes.
//
// Times are microseconds computed in signed 64-bit arithmetic from the held fields: the time stamp
// is start_display_time x 1000 + pts, the duration (end_display_time - start_display_time) x 1000.
// An unset pts (AV_NOPTS_VALUE) makes the time stamp unset (UnsetTime). Display times set
// through the operations are truncated to milliseconds and kept within the range of their
// unsigned 32-bit fields; time stamps saturate at the ends of the signed 64-bit range.
class DataSubtitleFF final : public RefCounted<IDataSubtitle> {
public:
    // A new subtitle holding a deep copy of `subtitle`, which is only read: the caller keeps it
    // and may free it at once. Raises std::invalid_argument naming the field, before anything is
    // allocated, for a subtitle that contradicts itself: num_rects > 0 with null rects, a null
    // rectangle, a bitmap rectangle with a negative h, linesize[0] or nb_colors, or with a null
    // bitmap (data[0]) or palette (data[1]) where its sizes say there are bytes. A rectangle
    // type outside FFmpeg's enumeration is kept as the number it is, and its strings copied.
    // Raises Core::MemoryException "Unable to allocate memory" with the size asked for when a
    // block cannot be allocated; nothing is kept then.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataSubtitle> Create(const AVSubtitle& subtitle);

    TOLVEK_EXPORT long long GetDuration() const override;
    TOLVEK_EXPORT void SetDuration(long long duration) override;
    TOLVEK_EXPORT long long GetTimeStamp() const override;
    TOLVEK_EXPORT void SetTimeStamp(long long timeStamp) override;
    // Starts the display `length` later and keeps its end; an unset time stamp stays unset.
    TOLVEK_EXPORT void CutFromBegin(long long length) override;
    // A subtitle cannot lose its middle: cuts `length` from the end wherever `start` is.
    TOLVEK_EXPORT void CutFromCenter(long long start, long long length) override;
    TOLVEK_EXPORT void CutFromEnd(long long length) override;
    TOLVEK_EXPORT FrameAllocType GetType() const override;

    // The held subtitle, valid as long as the object; see IDataSubtitle for the ownership rule.
    TOLVEK_EXPORT AVSubtitle& GetSubtitle() override;
    // Moves only start_display_time: the time stamp and the duration move with it.
    TOLVEK_EXPORT void SetStartDisplayTime(long long startDisplayTime) override;
    TOLVEK_EXPORT long long GetStartDisplayTime() const override;
    // A new subtitle holding a second deep copy, independent of this one. Refuses a held
    // subtitle that a caller has changed into one that Create refuses, as Create does.
    TOLVEK_EXPORT boost::intrusive_ptr<IDataSubtitle> Clone() const override;

private:
    explicit DataSubtitleFF(const AVSubtitle& source);
    ~DataSubtitleFF() override;
    DataSubtitleFF(const DataSubtitleFF&) = delete;
    DataSubtitleFF& operator=(const DataSubtitleFF&) = delete;

    AVSubtitle subtitle_; // owned deep copy; freed with avsubtitle_free only
};

} // namespace Tolvek::Proc
