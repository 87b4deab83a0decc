#pragma once
// FFmpeg's status codes as this library raises them: one exception for every failed FFmpeg call,
// naming the call and carrying FFmpeg's own text for the code. Private to the library.
//
//     const int status = avcodec_send_packet(context, packet);
//     if (FFmpegStatus::IsFlow(status)) ...            // EAGAIN and EOF steer a loop, never raise
//     TOLVEK_CHECK_FFMPEG(status, "avcodec_send_packet");
//
// The raise happens in the caller's own function (the macros expand to TOLVEK_RAISE there), so
// the throw site and the call stack name the member that met the failure.

#include "Core/Exceptions.h"
#include "Proc/Private/Raise.h"

#include <new>
#include <string>

namespace Tolvek::Proc::FFmpegStatus {

// Whether `status` is flow rather than failure: AVERROR(EAGAIN) (the codec wants the other side
// served first) or AVERROR_EOF (the codec is drained).
bool IsFlow(int status);

// Whether `status` is FFmpeg's AVERROR(ENOMEM), which the library raises as std::bad_alloc.
bool IsOutOfMemory(int status);

// FFmpeg's own text for `status` (av_strerror): "Invalid argument", "Invalid data found when
// processing input"; for a code FFmpeg has no text of, its "Error number -N occurred".
std::string Reason(int status);

// The exception of a failed FFmpeg call: Tolvek::Exception with TagDescription
// "`what`: `Reason(status)`" and TagFFmpegStatus `status`; `what` names the call and, where it
// helps, its object ("avcodec_open2 for libx264").
Exception Failure(const std::string& what, int status);

} // namespace Tolvek::Proc::FFmpegStatus

// Raises the failure `status` of the FFmpeg call `what`: std::bad_alloc for AVERROR(ENOMEM), as
// the library raises every allocation FFmpeg cannot make, else FFmpegStatus::Failure. The caller
// has already dealt with the flow statuses it expects.
#define TOLVEK_RAISE_FFMPEG(what, status)                                                                              \
    do {                                                                                                               \
        const int tolvekStatus = (status);                                                                             \
        if (::Tolvek::Proc::FFmpegStatus::IsOutOfMemory(tolvekStatus))                                                 \
            throw ::std::bad_alloc();                                                                                  \
        TOLVEK_RAISE(::Tolvek::Proc::FFmpegStatus::Failure((what), tolvekStatus));                                     \
    } while (false)

// Raises as TOLVEK_RAISE_FFMPEG when `status` is negative; a status of 0 or more passes.
#define TOLVEK_CHECK_FFMPEG(status, what)                                                                              \
    do {                                                                                                               \
        const int tolvekChecked = (status);                                                                            \
        if (tolvekChecked < 0)                                                                                         \
            TOLVEK_RAISE_FFMPEG(what, tolvekChecked);                                                                  \
    } while (false)
