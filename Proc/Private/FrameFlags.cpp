/*
 * Reads and writes the key-frame and interlace marks of an AVFrame behind one set of functions,
 * with the storage chosen at compile time by libavutil's version. Newer builds keep each mark as a
 * bit of AVFrame::flags, older ones as an int field of its own. The marks are independent in both:
 * setting one leaves the others as they were.
 */
#include "Proc/Private/FrameFlags.h"

extern "C" {
#include <libavutil/version.h>
}

namespace Tolvek::Proc::FrameFlags {

// libavutil 58.7 (FFmpeg 6.1) added the flags and deprecated the fields, which 9.0 removed.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)

namespace {

// Touches only the bits of `flag`, so other flags that FFmpeg keeps in the same word survive.
void SetFlag(AVFrame& frame, int flag, bool on)
{
    if (on)
        frame.flags |= flag;
    else
        frame.flags &= ~flag;
}

} // namespace

bool IsKeyFrame(const AVFrame& frame) { return (frame.flags & AV_FRAME_FLAG_KEY) != 0; }

void SetKeyFrame(AVFrame& frame, bool key) { SetFlag(frame, AV_FRAME_FLAG_KEY, key); }

bool IsInterlaced(const AVFrame& frame) { return (frame.flags & AV_FRAME_FLAG_INTERLACED) != 0; }

bool IsTopFieldFirst(const AVFrame& frame) { return (frame.flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0; }

void SetInterlaced(AVFrame& frame, bool interlaced) { SetFlag(frame, AV_FRAME_FLAG_INTERLACED, interlaced); }

void SetTopFieldFirst(AVFrame& frame, bool topFirst) { SetFlag(frame, AV_FRAME_FLAG_TOP_FIELD_FIRST, topFirst); }

#else

bool IsKeyFrame(const AVFrame& frame) { return frame.key_frame != 0; }

void SetKeyFrame(AVFrame& frame, bool key) { frame.key_frame = key; }

bool IsInterlaced(const AVFrame& frame) { return frame.interlaced_frame != 0; }

bool IsTopFieldFirst(const AVFrame& frame) { return frame.top_field_first != 0; }

void SetInterlaced(AVFrame& frame, bool interlaced) { frame.interlaced_frame = interlaced; }

void SetTopFieldFirst(AVFrame& frame, bool topFirst) { frame.top_field_first = topFirst; }

#endif

} // namespace Tolvek::Proc::FrameFlags
