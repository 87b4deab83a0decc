#pragma once
// What the decoder and the encoder both do with FFmpeg's codecs: contexts made and opened with a
// caller's options, and the formats an encoder says it takes, read in the one place that knows
// how the FFmpeg built against tells them. Private to the library.

#include "Proc/Private/Fault.h"
#include "Proc/Wrappers/SafeTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <string>
#include <vector>

namespace Tolvek::Proc::Codecs {

// A copy of `options` (may be null: an empty dictionary, null).
AVDictionaryPtr CopyOptions(const AVDictionary* options);

// A new context for `codec`; std::bad_alloc when FFmpeg cannot allocate it.
AVCodecContextPtr NewContext(const AVCodec& codec);

// Opens `context` (avcodec_open2) with a copy of `options` (may be null; the caller's dictionary is
// never changed). The fault, which the codec object's member raises: a codec that refuses to open
// is the FFmpeg failure of "avcodec_open2 for CODEC"; an option the codec did not take is refused
// afterwards as std::invalid_argument "Option 'NAME' is not one of CODEC's" (the caller drops the
// opened context). std::bad_alloc when the options cannot be copied.
Fault Open(AVCodecContext& context, const AVDictionary* options);

// The pixel and sample formats (AVPixelFormat, AVSampleFormat numbers) `encoder` takes, in its
// order; empty when it names none, which takes any.
std::vector<int> PixelFormats(const AVCodec& encoder);
std::vector<int> SampleFormats(const AVCodec& encoder);

// The formats as a message lists them: "yuv420p, yuv422p, nv12".
std::string PixelFormatNames(const std::vector<int>& formats);
std::string SampleFormatNames(const std::vector<int>& formats);

} // namespace Tolvek::Proc::Codecs
