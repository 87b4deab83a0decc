/*
 * Tells FFmpeg's flow and out-of-memory statuses from the rest, and turns a status into an
 * exception.
 */
#include "Proc/Private/FFmpegStatus.h"

#include "Proc/MediaTypes/TagFFmpegStatus.h"

extern "C" {
#include <libavutil/common.h> // MKTAG, which AVERROR_EOF uses: FFmpeg 4.3's error.h does not include it
#include <libavutil/error.h>
}

#include <cerrno>

namespace Tolvek::Proc::FFmpegStatus {

bool IsFlow(int status) { return status == AVERROR(EAGAIN) || status == AVERROR_EOF; }

bool IsOutOfMemory(int status) { return status == AVERROR(ENOMEM); }

std::string Reason(int status)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    // The result can be ignored: for an unknown code av_strerror still writes a generic text.
    av_strerror(status, reason, sizeof reason);
    return reason;
}

Exception Failure(const std::string& what, int status)
{
    Exception failure = MakeException(what + ": " + Reason(status));
    // Keeps the number itself, so a handler need not parse the message.
    failure << TagFFmpegStatus(status);
    return failure;
}

} // namespace Tolvek::Proc::FFmpegStatus
