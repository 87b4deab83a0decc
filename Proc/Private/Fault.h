#pragma once
// Why an operation is refused, as a helper finds it and hands it to the public member that raises
// it, so that the throw site names that member and its class's source file. Private to the
// library.
//
//     TOLVEK_CHECK_FAULT(state_->Open(info));   // in EncoderFF::Open
//
// A helper returns the fault of the first check that fails, in the order of its checks, and an
// empty Fault when nothing is refused.

#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/Raise.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace Tolvek::Proc {

struct [[nodiscard]] Fault {
    enum class Kind { None, InvalidArgument, LogicError, FFmpeg };

    static Fault InvalidArgument(std::string text) { return {Kind::InvalidArgument, std::move(text), 0}; }
    static Fault LogicError(std::string text) { return {Kind::LogicError, std::move(text), 0}; }
    // A failed FFmpeg call `what` of status `status`, raised as TOLVEK_RAISE_FFMPEG raises it.
    static Fault FFmpeg(std::string what, int status) { return {Kind::FFmpeg, std::move(what), status}; }

    explicit operator bool() const { return kind != Kind::None; }

    Kind kind = Kind::None;
    std::string text; // the message; for Kind::FFmpeg the call that failed
    int status = 0;   // FFmpeg's status, for Kind::FFmpeg
};

} // namespace Tolvek::Proc

// Raises `fault` (std::invalid_argument, std::logic_error, or an FFmpeg failure) when it is set.
#define TOLVEK_CHECK_FAULT(fault)                                                                                      \
    do {                                                                                                               \
        const ::Tolvek::Proc::Fault tolvekFault = (fault);                                                             \
        if (tolvekFault.kind == ::Tolvek::Proc::Fault::Kind::InvalidArgument)                                          \
            TOLVEK_RAISE(::std::invalid_argument(tolvekFault.text));                                                   \
        if (tolvekFault.kind == ::Tolvek::Proc::Fault::Kind::LogicError)                                               \
            TOLVEK_RAISE(::std::logic_error(tolvekFault.text));                                                        \
        if (tolvekFault.kind == ::Tolvek::Proc::Fault::Kind::FFmpeg)                                                   \
            TOLVEK_RAISE_FFMPEG(tolvekFault.text, tolvekFault.status);                                                 \
    } while (false)
