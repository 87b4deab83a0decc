#pragma once
// AVSubtitles as decoders make them, built from the input, and what a deep copy of one must
// hold; for the targets that hand subtitles to the library.

#include "Support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Fuzz {

// A rectangle's fields and the bytes behind its pointers. `type` is kept as a number, so that a
// model may hold a value outside FFmpeg's enumeration.
struct RectModel {
    int x = 0, y = 0, w = 0, h = 0, colors = 0, flags = 0;
    int type = SUBTITLE_NONE;
    std::array<int, 4> linesizes{};
    Bytes bitmap, palette;
    std::optional<std::string> text, ass;
};

inline std::optional<std::string> TextFrom(Input& input)
{
    if (input.ConsumeBool())
        return std::nullopt;
    std::string text = input.ConsumeRandomLengthString(40);
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// A rectangle as a decoder makes it: a bitmap of h rows at linesize[0] with its palette, or text
// and ASS strings; the other kind's fields may be set as well (a copy takes only its own kind's).
inline RectModel RectFrom(Input& input)
{
    static constexpr int types[] = {SUBTITLE_NONE, SUBTITLE_BITMAP, SUBTITLE_TEXT, SUBTITLE_ASS};
    RectModel rect;
    rect.type = input.PickValueInArray(types);
    rect.x = input.ConsumeIntegralInRange(0, 720);
    rect.y = input.ConsumeIntegralInRange(0, 576);
    rect.w = input.ConsumeIntegralInRange(0, 40);
    rect.h = input.ConsumeIntegralInRange(0, 20);
    rect.flags = input.ConsumeBool() ? AV_SUBTITLE_FLAG_FORCED : 0;
    rect.linesizes[0] = rect.w + input.ConsumeIntegralInRange(0, 7);
    rect.colors = input.ConsumeIntegralInRange(0, 256);
    rect.bitmap = input.Pattern(static_cast<std::size_t>(rect.h) * rect.linesizes[0]);
    rect.palette = input.Pattern(static_cast<std::size_t>(rect.colors) * 4);
    rect.text = TextFrom(input);
    rect.ass = TextFrom(input);
    return rect;
}

inline std::uint8_t* NewBlock(const Bytes& bytes)
{
    auto* block = static_cast<std::uint8_t*>(av_malloc(bytes.size()));
    Require(block, "av_malloc");
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

inline char* NewString(const std::optional<std::string>& text) { return text ? av_strdup(text->c_str()) : nullptr; }

// A rectangle's type as a number: read through memcpy, since a caller's may lie outside the
// enumeration, whose loads UBSan checks.
inline int TypeOf(const AVSubtitleRect& rect)
{
    int type = 0;
    static_assert(sizeof rect.type == sizeof type);
    std::memcpy(&type, &rect.type, sizeof type);
    return type;
}

inline void SetType(AVSubtitleRect& rect, int type) { std::memcpy(&rect.type, &type, sizeof type); }

// A rectangle in FFmpeg's heap, freed by avsubtitle_free with its subtitle.
inline AVSubtitleRect* NewRect(const RectModel& model)
{
    auto* rect = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    Require(rect, "av_mallocz");
    rect->x = model.x;
    rect->y = model.y;
    rect->w = model.w;
    rect->h = model.h;
    rect->nb_colors = model.colors;
    SetType(*rect, model.type);
    rect->flags = model.flags;
    std::copy(model.linesizes.begin(), model.linesizes.end(), rect->linesize);
    rect->data[0] = NewBlock(model.bitmap);
    rect->data[1] = NewBlock(model.palette);
    rect->text = NewString(model.text);
    rect->ass = NewString(model.ass);
    return rect;
}

// A subtitle in FFmpeg's heap holding `rects`, with room for one rect more; the caller frees it
// with avsubtitle_free.
inline AVSubtitle NewSubtitle(const std::vector<RectModel>& rects)
{
    AVSubtitle subtitle{};
    subtitle.rects = static_cast<AVSubtitleRect**>(av_mallocz((rects.size() + 1) * sizeof(AVSubtitleRect*)));
    Require(subtitle.rects, "av_mallocz");
    for (const RectModel& rect : rects)
        subtitle.rects[subtitle.num_rects++] = NewRect(rect);
    return subtitle;
}

// What the deep copy keeps of a rectangle: a bitmap rectangle its bitmap and palette, the others
// their strings.
inline RectModel Copied(RectModel rect)
{
    if (rect.type == SUBTITLE_BITMAP) {
        rect.text = rect.ass = std::nullopt;
    } else {
        rect.linesizes = {};
        rect.bitmap.clear();
        rect.palette.clear();
    }
    return rect;
}

inline bool SameString(const char* held, const std::optional<std::string>& model)
{
    return model ? held && model.value() == held : !held;
}

inline bool SameBytes(const std::uint8_t* held, const Bytes& model)
{
    return model.empty() || (held && std::memcmp(held, model.data(), model.size()) == 0);
}

// `held` is a copy of the rectangle `model` describes (after Copied).
inline void CheckRect(const AVSubtitleRect& held, const RectModel& model)
{
    Require(held.x == model.x && held.y == model.y && held.w == model.w && held.h == model.h, "subtitle rect area");
    Require(held.nb_colors == model.colors && TypeOf(held) == model.type && held.flags == model.flags,
        "subtitle rect fields");
    Require(std::equal(model.linesizes.begin(), model.linesizes.end(), held.linesize), "subtitle rect line sizes");
    Require(SameString(held.text, model.text) && SameString(held.ass, model.ass), "subtitle rect strings");
    if (model.type != SUBTITLE_BITMAP) {
        Require(!held.data[0] && !held.data[1], "a text rect holds no bitmap");
        return;
    }
    Require(SameBytes(held.data[0], model.bitmap), "subtitle bitmap bytes");
    Require(SameBytes(held.data[1], model.palette), "subtitle palette bytes");
}

} // namespace Fuzz
