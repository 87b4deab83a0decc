/*
 * Wraps the steps of setting up an FFmpeg codec: allocating its context, opening it with options,
 * and listing the formats an encoder states. Owning pointers hold contexts and dictionaries, so
 * early exits free them. Open reports its own failures as a returned Fault, while a failed
 * allocation in NewContext throws.
 */
#include "Proc/Private/Codecs.h"

#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <memory>
#include <new>
#include <stdexcept>

namespace Tolvek::Proc::Codecs {

namespace {

// The formats of a list that ends in -1 (AV_PIX_FMT_NONE, AV_SAMPLE_FMT_NONE).
template <class Format> std::vector<int> Listed(const Format* formats)
{
    // A null list gives an empty vector, the same as a list holding nothing but its terminator.
    std::vector<int> listed;
    for (; formats && static_cast<int>(*formats) != -1; ++formats)
        listed.push_back(static_cast<int>(*formats));
    return listed;
}

// `name` may return null for a number FFmpeg doesn't know; the number itself then stands in the
// text.
template <class Name> std::string Names(const std::vector<int>& formats, Name name)
{
    std::string names;
    for (const int format : formats) {
        const char* known = name(format);
        names += (names.empty() ? "" : ", ") + std::string(known ? known : std::to_string(format));
    }
    return names;
}

} // namespace

AVDictionaryPtr CopyOptions(const AVDictionary* options)
{
    // av_dict_copy can fail after copying some entries, so the copy gets its owner before the
    // status is checked.
    AVDictionary* copy = nullptr;
    const int status = av_dict_copy(&copy, options, 0);
    AVDictionaryPtr owned(copy);
    TOLVEK_CHECK_FFMPEG(status, "av_dict_copy");
    return owned;
}

AVCodecContextPtr NewContext(const AVCodec& codec)
{
    AVCodecContextPtr context(avcodec_alloc_context3(&codec));
    if (!context)
        throw std::bad_alloc();
    return context;
}

// The caller's options stay unchanged, as FFmpeg consumes a copy. An unknown option shows only
// after a successful open, so the context is already open when that fault is returned.
Fault Open(AVCodecContext& context, const AVDictionary* options)
{
    // Read before opening: a failed avcodec_open2 clears the context's codec.
    const std::string codec = context.codec->name;
    AVDictionaryPtr left = CopyOptions(options);
    // avcodec_open2 frees the dictionary it is given and puts one of the unused entries in its
    // place. Ownership is therefore released before the call and taken back before any return.
    AVDictionary* given = left.release();
    const int status = avcodec_open2(&context, context.codec, &given);
    left.reset(given);
    if (status < 0)
        return Fault::FFmpeg("avcodec_open2 for " + codec, status);
    // An empty key with this flag matches any entry, so this finds the first option left over;
    // further ones go unnamed.
    if (const AVDictionaryEntry* unknown = av_dict_get(left.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
        return Fault::InvalidArgument("Option '" + std::string(unknown->key) + "' is not one of " + codec + "'s");
    return {};
}

std::vector<int> PixelFormats(const AVCodec& encoder)
{
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    const void* formats = nullptr;
    // Empty covers two cases: the query failed, or it gave a null list, by which FFmpeg means no
    // stated restriction.
    if (avcodec_get_supported_config(nullptr, &encoder, AV_CODEC_CONFIG_PIX_FORMAT, 0, &formats, nullptr) < 0)
        return {};
    return Listed(static_cast<const AVPixelFormat*>(formats));
#else
    return Listed(encoder.pix_fmts);
#endif
}

std::vector<int> SampleFormats(const AVCodec& encoder)
{
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    const void* formats = nullptr;
    // As for pixel formats, an empty result doesn't mean that the encoder takes no format.
    if (avcodec_get_supported_config(nullptr, &encoder, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &formats, nullptr) < 0)
        return {};
    return Listed(static_cast<const AVSampleFormat*>(formats));
#else
    return Listed(encoder.sample_fmts);
#endif
}

std::string PixelFormatNames(const std::vector<int>& formats)
{
    return Names(formats, [](int format) { return av_get_pix_fmt_name(static_cast<AVPixelFormat>(format)); });
}

std::string SampleFormatNames(const std::vector<int>& formats)
{
    return Names(formats, [](int format) { return av_get_sample_fmt_name(static_cast<AVSampleFormat>(format)); });
}

} // namespace Tolvek::Proc::Codecs
