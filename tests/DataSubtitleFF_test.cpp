// Subtitles are built the way FFmpeg's decoders build them (av_mallocz, av_malloc, av_strdup)
// and freed with avsubtitle_free right after Create: in the sanitizer build any block the copy
// shared with its source is a use after free, and any block a failed copy kept is a leak.

#include "Core/Exceptions.h"
#include "Proc/MediaTypes/DataSubtitleFF.h"
#include "support/AllocationLimit.h"
#include "support/FFmpegObjects.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::DataSubtitleFF;
using Tolvek::Proc::IDataSubtitle;
using Tolvek::Proc::UnsetTime;
using Tolvek::Testing::AllocationLimit;
using Tolvek::Testing::AsBoostException;
using Tolvek::Testing::ExpectThrowSite;
using Tolvek::Testing::ThrowFunction;

namespace {

// The step of 7 shares no factor with 256, so 256 bytes in a row all differ. Byte 0 is 1, byte 36
// is 253, byte 37 wraps to 4, and a second row of 32 starts at 225. A zeroed, shifted or repeated
// row in a copy therefore shows. The palette counts down from 255 instead, so the two blocks
// cannot be mistaken for each other.
std::uint8_t BitmapByte(int i) { return static_cast<std::uint8_t>(i * 7 + 1); }
std::uint8_t PaletteByte(int i) { return static_cast<std::uint8_t>(255 - i); }

// The block comes from av_malloc because avsubtitle_free releases it later. A size of 0 still
// gives one byte, left unfilled, so an empty bitmap has a pointer that is not null, which the
// tests for empty and oversized bitmaps rely on.
std::uint8_t* FilledBlock(int size, std::uint8_t (*byte)(int))
{
    auto* block = static_cast<std::uint8_t*>(av_malloc(size > 0 ? size : 1));
    for (int i = 0; i < size; ++i)
        block[i] = byte(i);
    return block;
}

// A bitmap rectangle as a decoder makes it, with strings a bitmap copy must not take along.
AVSubtitleRect* BitmapRect(int h, int linesize, int colors)
{
    // The zeroed structure leaves data[2] and data[3] null, so avsubtitle_free can run over all
    // the pointers of the rectangle.
    auto* rect = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    rect->type = SUBTITLE_BITMAP;
    rect->x = 3;
    rect->y = 4;
    // The width is deliberately smaller than the line size. A copy that sized the bitmap by w
    // would take 10 x 30 = 300 bytes instead of 10 x 32 = 320 and miss the last 20.
    rect->w = linesize - 2;
    rect->h = h;
    rect->nb_colors = colors;
    rect->linesize[0] = linesize;
    rect->flags = AV_SUBTITLE_FLAG_FORCED;
    rect->data[0] = FilledBlock(h * linesize, BitmapByte);
    // A palette entry takes four bytes, so 16 colours make 64 bytes.
    rect->data[1] = FilledBlock(colors * 4, PaletteByte);
    rect->text = av_strdup("not for bitmaps");
    rect->ass = av_strdup("not for bitmaps either");
    return rect;
}

AVSubtitleRect* TextRect(AVSubtitleType type, const char* text, const char* ass)
{
    auto* rect = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    rect->type = type;
    // A null argument stays null rather than becoming an empty string, so tests can tell a missing
    // string from an empty one.
    rect->text = text ? av_strdup(text) : nullptr;
    rect->ass = ass ? av_strdup(ass) : nullptr;
    return rect;
}

// Takes over the rectangles: avsubtitle_free on the result frees them with the array. Display
// times are milliseconds relative to pts, which is in microseconds. The defaults put the subtitle
// at 1000000 + 500 x 1000 = 1500000 for (2500 - 500) x 1000 = 2000000.
AVSubtitle Subtitle(
    std::vector<AVSubtitleRect*> rects, std::uint32_t start = 500, std::uint32_t end = 2500, long long pts = 1000000)
{
    AVSubtitle subtitle{};
    // The first rectangle alone decides the format, 0 for graphics and 1 for text. A list that
    // starts with a bitmap gives 0 even if text follows, and so does an empty list.
    subtitle.format = rects.empty() || rects[0]->type == SUBTITLE_BITMAP ? 0 : 1;
    subtitle.start_display_time = start;
    subtitle.end_display_time = end;
    subtitle.pts = pts;
    subtitle.num_rects = static_cast<unsigned>(rects.size());
    subtitle.rects = static_cast<AVSubtitleRect**>(av_mallocz(rects.size() * sizeof(AVSubtitleRect*)));
    std::copy(rects.begin(), rects.end(), subtitle.rects);
    return subtitle;
}

// The parameter is a shallow copy, so freeing it frees the blocks of the caller's structure too.
// Only the parameter is cleared: the caller's own AVSubtitle, and any rectangle pointer kept from
// it, dangles afterwards and must not be read or freed again.
boost::intrusive_ptr<IDataSubtitle> CreateAndFreeSource(AVSubtitle source)
{
    boost::intrusive_ptr<IDataSubtitle> copy = DataSubtitleFF::Create(source);
    avsubtitle_free(&source);
    return copy;
}

// Expects the fixed values that BitmapRect sets, so it suits only copies of such rectangles. A
// wrong byte ends this helper through ASSERT_EQ, which reports one mismatch instead of hundreds,
// but the calling test carries on.
void ExpectBitmap(const AVSubtitleRect& rect, int h, int linesize, int colors)
{
    EXPECT_EQ(rect.type, SUBTITLE_BITMAP);
    EXPECT_EQ(rect.x, 3);
    EXPECT_EQ(rect.y, 4);
    EXPECT_EQ(rect.w, linesize - 2);
    EXPECT_EQ(rect.h, h);
    EXPECT_EQ(rect.nb_colors, colors);
    EXPECT_EQ(rect.flags, AV_SUBTITLE_FLAG_FORCED);
    EXPECT_EQ(rect.linesize[0], linesize);
    for (int i = 0; i < h * linesize; ++i)
        ASSERT_EQ(rect.data[0][i], BitmapByte(i)) << "bitmap byte " << i;
    for (int i = 0; i < colors * 4; ++i)
        ASSERT_EQ(rect.data[1][i], PaletteByte(i)) << "palette byte " << i;
    EXPECT_EQ(rect.data[2], nullptr);
    EXPECT_EQ(rect.data[3], nullptr);
    EXPECT_EQ(rect.text, nullptr);
    EXPECT_EQ(rect.ass, nullptr);
}

const char* Text(const char* text) { return text ? text : "(null)"; }

} // namespace

TEST(DataSubtitleFF, CopiesBitmapAndTextRectanglesInOrderAndKeepsNothingOfTheSource)
{
    AVSubtitle source = Subtitle({BitmapRect(10, 32, 16), TextRect(SUBTITLE_ASS, "Hello", "Dialogue: Hello")});
    // These addresses are only compared, not read, once the source is freed. The comparison is
    // sound because Create allocates while the source blocks are still held, so the allocator
    // cannot have handed the same addresses out again.
    const std::uint8_t* sourceBitmap = source.rects[0]->data[0];
    const std::uint8_t* sourcePalette = source.rects[0]->data[1];
    const boost::intrusive_ptr<IDataSubtitle> copy = CreateAndFreeSource(source);

    // One reference means that the returned pointer is the only owner: Create leaves no extra
    // count behind that would keep the object alive.
    EXPECT_EQ(copy->GetRefCount(), 1u);
    EXPECT_EQ(copy->GetType(), Proc::FrameAllocType::Default);
    const AVSubtitle& held = copy->GetSubtitle();
    ASSERT_EQ(held.num_rects, 2u);
    EXPECT_EQ(held.format, 0);
    EXPECT_EQ(held.start_display_time, 500u);
    EXPECT_EQ(held.end_display_time, 2500u);
    EXPECT_EQ(held.pts, 1000000);
    ExpectBitmap(*held.rects[0], 10, 32, 16);
    EXPECT_NE(held.rects[0]->data[0], sourceBitmap);
    EXPECT_NE(held.rects[0]->data[1], sourcePalette);
    EXPECT_EQ(held.rects[1]->type, SUBTITLE_ASS);
    EXPECT_STREQ(held.rects[1]->text, "Hello");
    EXPECT_STREQ(held.rects[1]->ass, "Dialogue: Hello");
}

TEST(DataSubtitleFF, TextRectanglesGetTheirStringsAndNoBitmap)
{
    struct Case {
        AVSubtitleType type;
        const char* text;
        const char* ass;
    };
    // The cases cover both strings, either one missing, and both missing. The last one has a type
    // that is neither text nor bitmap and empty strings, which must arrive as empty strings and
    // not as null.
    for (const Case& c : {Case{SUBTITLE_TEXT, "plain", "Dialogue: plain"}, Case{SUBTITLE_TEXT, "plain", nullptr},
             Case{SUBTITLE_ASS, nullptr, "Dialogue: styled"}, Case{SUBTITLE_ASS, nullptr, nullptr},
             Case{SUBTITLE_NONE, "", ""}}) {
        SCOPED_TRACE(std::string(Text(c.text)) + " / " + Text(c.ass));
        AVSubtitleRect* rect = TextRect(c.type, c.text, c.ass);
        rect->linesize[0] = 16; // a line size without a bitmap is not copied
        const boost::intrusive_ptr<IDataSubtitle> copy = CreateAndFreeSource(Subtitle({rect}));
        const AVSubtitleRect& held = *copy->GetSubtitle().rects[0];
        EXPECT_EQ(held.type, c.type);
        EXPECT_STREQ(Text(held.text), Text(c.text));
        EXPECT_STREQ(Text(held.ass), Text(c.ass));
        EXPECT_EQ(held.data[0], nullptr);
        EXPECT_EQ(held.data[1], nullptr);
        EXPECT_EQ(held.linesize[0], 0);
    }
}

// With no rows and no colours both sizes are 0, yet the copy must still hold blocks that are not
// null. Only the pointers are checked, since there are no bytes to compare.
TEST(DataSubtitleFF, EmptyBitmapGetsBlocksOfItsOwn)
{
    const boost::intrusive_ptr<IDataSubtitle> copy = CreateAndFreeSource(Subtitle({BitmapRect(0, 32, 0)}));
    const AVSubtitleRect& held = *copy->GetSubtitle().rects[0];
    EXPECT_NE(held.data[0], nullptr);
    EXPECT_NE(held.data[1], nullptr);
}

// An empty subtitle clears the screen at its time: that time must survive the copy.
TEST(DataSubtitleFF, SubtitleWithoutRectanglesKeepsFormatDisplayTimesAndPts)
{
    // The helper gives an empty list format 0, so the test sets 1 by hand: a copy that worked the
    // format out from the rectangles, or left it at zero, would fail here. The copy must also hold
    // no rectangle array at all.
    AVSubtitle source = Subtitle({}, 500, 2500, 1000000);
    source.format = 1;
    const boost::intrusive_ptr<IDataSubtitle> copy = CreateAndFreeSource(source);
    const AVSubtitle& held = copy->GetSubtitle();
    EXPECT_EQ(held.num_rects, 0u);
    EXPECT_EQ(held.rects, nullptr);
    EXPECT_EQ(held.format, 1);
    EXPECT_EQ(held.start_display_time, 500u);
    EXPECT_EQ(held.end_display_time, 2500u);
    EXPECT_EQ(held.pts, 1000000);
    EXPECT_EQ(copy->GetTimeStamp(), 1500000);
    EXPECT_EQ(copy->GetDuration(), 2000000);
}

// The held fields are milliseconds and the interface speaks microseconds. The table fixes the
// relations: time stamp = pts + start x 1000 and duration = (end - start) x 1000. Setters drop the
// part below a millisecond, and results that do not fit their field stop at its limit instead of
// wrapping.
TEST(DataSubtitleFF, TimingOperations)
{
    struct Case {
        const char* name;
        std::uint32_t start, end; // milliseconds
        long long pts;
        std::function<void(IDataSubtitle&)> operation;
        // What the operation leaves in the raw fields, followed by what the getters report in
        // microseconds. Checking both catches a setter and a getter that are wrong in ways that
        // cancel out.
        std::uint32_t startAfter, endAfter;
        long long ptsAfter, timeStamp, duration, startDisplayTime;
    };
    const auto none = [](IDataSubtitle&) {};
    // 7200000 ms fits the 32-bit display time fields, but 7200000000 microseconds does not fit 32
    // bits: the product would wrap to 2905032704. The conversion has to be made in 64 bits.
    const long long hour2 = 2LL * 3600 * 1000; // milliseconds, beyond the 32-bit microsecond wrap
    // SetDuration moves the end: 999 is 0 ms, so the end meets the start at 500; -900000 would put
    // it at -400, so it stops at 0 and the duration reads -500000. CutFromBegin adds 500000 to pts
    // and takes 500 ms off the end, so the start offset stays and the subtitle still ends at
    // 3500000. An unset pts must not take part in sums. UnsetTime + 1 less the 500 ms start would
    // fall below the range, so pts stops at UnsetTime + 1 and the time stamp reads 500000 above
    // what was asked.
    const std::vector<Case> cases = {
        {"as created", 500, 2500, 1000000, none, 500, 2500, 1000000, 1500000, 2000000, 500000},
        {"SetDuration truncates", 500, 2500, 1000000, [](IDataSubtitle& s) { s.SetDuration(999); }, 500, 500, 1000000,
            1500000, 0, 500000},
        {"SetDuration below zero", 500, 2500, 1000000, [](IDataSubtitle& s) { s.SetDuration(-200000); }, 500, 300,
            1000000, 1500000, -200000, 500000},
        {"end before zero stops at zero", 500, 2500, 1000000, [](IDataSubtitle& s) { s.SetDuration(-900000); }, 500, 0,
            1000000, 1500000, -500000, 500000},
        {"end beyond 32 bits stops there", 500, 2500, 0,
            [](IDataSubtitle& s) { s.SetDuration(std::numeric_limits<long long>::max()); }, 500, UINT32_MAX, 0, 500000,
            (UINT32_MAX - 500LL) * 1000, 500000},
        {"SetTimeStamp moves only pts", 500, 2500, 1000000, [](IDataSubtitle& s) { s.SetTimeStamp(3000000); }, 500,
            2500, 2500000, 3000000, 2000000, 500000},
        {"CutFromBegin", 500, 2500, 1000000, [](IDataSubtitle& s) { s.CutFromBegin(500000); }, 500, 2000, 1500000,
            2000000, 1500000, 500000},
        {"CutFromEnd", 500, 2500, 1000000, [](IDataSubtitle& s) { s.CutFromEnd(500000); }, 500, 2000, 1000000, 1500000,
            1500000, 500000},
        {"CutFromCenter at 0", 500, 2500, 1000000, [](IDataSubtitle& s) { s.CutFromCenter(0, 500000); }, 500, 2000,
            1000000, 1500000, 1500000, 500000},
        {"CutFromCenter at 1s", 500, 2500, 1000000, [](IDataSubtitle& s) { s.CutFromCenter(1000000, 500000); }, 500,
            2000, 1000000, 1500000, 1500000, 500000},
        {"cut longer than the subtitle", 500, 2500, 1000000, [](IDataSubtitle& s) { s.CutFromEnd(3000000); }, 500, 0,
            1000000, 1500000, -500000, 500000},
        {"SetStartDisplayTime truncates", 500, 2500, 1000000, [](IDataSubtitle& s) { s.SetStartDisplayTime(700999); },
            700, 2500, 1000000, 1700000, 1800000, 700000},
        {"SetStartDisplayTime below zero", 500, 2500, 1000000,
            [](IDataSubtitle& s) { s.SetStartDisplayTime(-5000000); }, 0, 2500, 1000000, 1000000, 2500000, 0},
        {"window beyond 71.6 minutes", 0, static_cast<std::uint32_t>(hour2), 0, none, 0,
            static_cast<std::uint32_t>(hour2), 0, 0, hour2 * 1000, 0},
        {"start beyond 71.6 minutes", static_cast<std::uint32_t>(hour2), static_cast<std::uint32_t>(hour2 + 1000), 5,
            none, static_cast<std::uint32_t>(hour2), static_cast<std::uint32_t>(hour2 + 1000), 5, hour2 * 1000 + 5,
            1000000, hour2 * 1000},
        {"unset pts", 500, 2500, AV_NOPTS_VALUE, none, 500, 2500, AV_NOPTS_VALUE, UnsetTime, 2000000, 500000},
        {"SetTimeStamp of unset", 500, 2500, 1000000, [](IDataSubtitle& s) { s.SetTimeStamp(UnsetTime); }, 500, 2500,
            AV_NOPTS_VALUE, UnsetTime, 2000000, 500000},
        {"CutFromBegin keeps unset", 500, 2500, AV_NOPTS_VALUE, [](IDataSubtitle& s) { s.CutFromBegin(500000); }, 500,
            2000, AV_NOPTS_VALUE, UnsetTime, 1500000, 500000},
        {"time stamp stops at the top", 1, 2, std::numeric_limits<long long>::max() - 10, none, 1, 2,
            std::numeric_limits<long long>::max() - 10, std::numeric_limits<long long>::max(), 1000, 1000},
        {"pts stops above unset", 500, 2500, 0, [](IDataSubtitle& s) { s.SetTimeStamp(UnsetTime + 1); }, 500, 2500,
            UnsetTime + 1, UnsetTime + 500001, 2000000, 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new subtitle, so no operation sees what an earlier one left. Timing
        // needs no rectangles.
        const boost::intrusive_ptr<IDataSubtitle> subtitle = CreateAndFreeSource(Subtitle({}, c.start, c.end, c.pts));
        c.operation(*subtitle);
        const AVSubtitle& held = subtitle->GetSubtitle();
        EXPECT_EQ(held.start_display_time, c.startAfter);
        EXPECT_EQ(held.end_display_time, c.endAfter);
        EXPECT_EQ(held.pts, c.ptsAfter);
        EXPECT_EQ(subtitle->GetTimeStamp(), c.timeStamp);
        EXPECT_EQ(subtitle->GetDuration(), c.duration);
        EXPECT_EQ(subtitle->GetStartDisplayTime(), c.startDisplayTime);
    }
}

TEST(DataSubtitleFF, CloneIsAnIndependentDeepCopy)
{
    boost::intrusive_ptr<IDataSubtitle> original
        = CreateAndFreeSource(Subtitle({BitmapRect(10, 32, 16), TextRect(SUBTITLE_TEXT, "Hello", nullptr)}));
    boost::intrusive_ptr<IDataSubtitle> clone = original->Clone();
    EXPECT_EQ(clone->GetRefCount(), 1u);
    EXPECT_NE(clone.get(), original.get());
    EXPECT_NE(clone->GetSubtitle().rects, original->GetSubtitle().rects);
    EXPECT_NE(clone->GetSubtitle().rects[0]->data[0], original->GetSubtitle().rects[0]->data[0]);
    EXPECT_NE(clone->GetSubtitle().rects[1]->text, original->GetSubtitle().rects[1]->text);

    // GetSubtitle gives access to the held structure itself, so this changes the original's first
    // byte from 1 to 254. ExpectBitmap below still wants 1 in the clone, and the cut on the next
    // line must not reach the clone's times either.
    original->GetSubtitle().rects[0]->data[0][0] ^= 0xFF;
    original->CutFromBegin(500000);
    EXPECT_EQ(clone->GetTimeStamp(), 1500000);
    EXPECT_EQ(clone->GetDuration(), 2000000);

    // The second clone is taken from the first, then the owners are released one after another.
    // Each survivor is read after the object it was copied from is gone, so a block shared
    // anywhere along the chain would be read after it was freed.
    boost::intrusive_ptr<IDataSubtitle> second = clone->Clone();
    original.reset();
    ExpectBitmap(*clone->GetSubtitle().rects[0], 10, 32, 16);
    EXPECT_STREQ(clone->GetSubtitle().rects[1]->text, "Hello");
    clone.reset();
    ExpectBitmap(*second->GetSubtitle().rects[0], 10, 32, 16);
    EXPECT_STREQ(second->GetSubtitle().rects[1]->text, "Hello");
}

// Each case makes exactly one allocation exceed the limit; the copy must report its size and
// free everything allocated before it (a leak fails the sanitizer build).
TEST(DataSubtitleFF, AllocationFailureReportsTheSizeAndKeepsNothing)
{
    struct Case {
        const char* name;
        std::function<AVSubtitle()> make;
        std::size_t limit;
        unsigned long long size;
    };
    const std::string longText(300, 'x');
    // A limit of 200 lets the rectangle structure and short strings through and stops the block
    // under test. For the palette, the bitmap of 2 x 32 = 64 bytes passes and 64 x 4 = 256 fails.
    // A limit of 15 is one below two 8-byte pointers. For strings the reported size is the length
    // without the terminator, 300 here. In the last case the first rectangle is already complete
    // with both strings, so a whole rectangle has to be released.
    const std::vector<Case> cases = {
        {"rects array",
            [] {
                return Subtitle({TextRect(SUBTITLE_TEXT, "a", nullptr), TextRect(SUBTITLE_TEXT, "b", nullptr)});
            },
            15, 2 * sizeof(AVSubtitleRect*)},
        {"rectangle", [] { return Subtitle({TextRect(SUBTITLE_TEXT, "a", nullptr)}); }, sizeof(AVSubtitleRect) - 1,
            sizeof(AVSubtitleRect)},
        {"bitmap", [] { return Subtitle({BitmapRect(10, 32, 16)}); }, 200, 320},
        {"palette", [] { return Subtitle({BitmapRect(2, 32, 64)}); }, 200, 256},
        {"ass", [&] { return Subtitle({TextRect(SUBTITLE_ASS, "a", longText.c_str())}); }, 200, 300},
        {"text after ass", [&] { return Subtitle({TextRect(SUBTITLE_ASS, longText.c_str(), "a")}); }, 200, 300},
        {"second rectangle",
            [] {
                return Subtitle({TextRect(SUBTITLE_TEXT, "a", "b"), BitmapRect(10, 32, 16)});
            },
            200, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source is built before the limit starts, so its own blocks, which may be just as
        // large, are not refused.
        AVSubtitle source = c.make();
        try {
            // The limit lives inside the try block: unwinding destroys it before the handler runs,
            // so the checks below can allocate as they need.
            AllocationLimit limit(c.limit);
            DataSubtitleFF::Create(source);
            ADD_FAILURE() << "no exception";
        } catch (const Core::MemoryException& caught) {
            EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory");
            EXPECT_EQ(caught.GetRequestedSize(), c.size);
            // A failed allocation is raised from the constructor, unlike a contradictory subtitle,
            // which is refused in Create.
            ExpectThrowSite(caught, "Proc/MediaTypes/DataSubtitleFF.cpp", "DataSubtitleFF::DataSubtitleFF");
            EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
        }
        avsubtitle_free(&source);
    }
}

// Sizes are formed in 64 bits: the int product 65536 x 65536 would be 0 and copy nothing.
TEST(DataSubtitleFF, BitmapSizesDoNotOverflow)
{
    struct Case {
        const char* name;
        int h, linesize, colors;
        unsigned long long size;
    };
    // 46341 is the smallest side whose square, 2147488281, exceeds INT_MAX. The palette case keeps
    // the bitmap at size 0, so that block succeeds and the 8589934588 bytes of palette are what
    // fails.
    for (const Case& c : {Case{"bitmap beyond int", 65536, 65536, 0, 4294967296ULL},
             Case{"bitmap beyond av_max_alloc", 46341, 46341, 0, 46341ULL * 46341},
             Case{"palette beyond int", 0, 0, INT_MAX, 4ULL * INT_MAX}}) {
        SCOPED_TRACE(c.name);
        // The blocks are one byte each and the sizes are claimed afterwards. The pointers are not
        // null, so the subtitle passes the checks for contradictions and reaches the allocation,
        // which must fail before any byte of the source is read. The width stays at -2, which is
        // not a reason for refusal.
        AVSubtitleRect* rect = BitmapRect(0, 0, 0);
        rect->h = c.h;
        rect->linesize[0] = c.linesize;
        rect->nb_colors = c.colors;
        AVSubtitle source = Subtitle({rect});
        try {
            DataSubtitleFF::Create(source);
            ADD_FAILURE() << "no exception";
        } catch (const Core::MemoryException& caught) {
            EXPECT_EQ(caught.GetRequestedSize(), c.size);
        }
        avsubtitle_free(&source);
    }
}

namespace {

// One field of a sound subtitle (a bitmap rectangle of 10 rows of 32 bytes and 16 colours, then a
// text rectangle) spoiled the way a careless caller might.
struct Spoiled {
    const char* name;
    std::function<void(AVSubtitle&)> spoil;
    // The expected first line of what(), without its line break.
    const char* message;
};

// The spoilers overwrite pointers without freeing what they pointed to. That leaks nothing only
// because ExpectRefused keeps the old values and puts them back, so use these cases through it.
// They also assume two rectangles with the bitmap first.
const std::vector<Spoiled>& SpoiledSubtitles()
{
    static const std::vector<Spoiled> cases = {
        {"rects null", [](AVSubtitle& s) { s.rects = nullptr; }, "Subtitle rects is null while num_rects is 2"},
        {"null rectangle", [](AVSubtitle& s) { s.rects[1] = nullptr; }, "Subtitle rects[1] is null"},
        {"negative height", [](AVSubtitle& s) { s.rects[0]->h = -1; }, "Subtitle rects[0]->h is negative"},
        {"negative line size", [](AVSubtitle& s) { s.rects[0]->linesize[0] = -32; },
            "Subtitle rects[0]->linesize[0] is negative"},
        {"negative colour count", [](AVSubtitle& s) { s.rects[0]->nb_colors = -1; },
            "Subtitle rects[0]->nb_colors is negative"},
        {"bitmap null", [](AVSubtitle& s) { s.rects[0]->data[0] = nullptr; },
            "Subtitle rects[0]->data[0] is null while h and linesize[0] are positive"},
        {"palette null", [](AVSubtitle& s) { s.rects[0]->data[1] = nullptr; },
            "Subtitle rects[0]->data[1] is null while nb_colors is positive"},
        {"palette of one colour null",
            [](AVSubtitle& s) {
                // One colour is the smallest count that needs a palette, so this pins the boundary
                // between 0, where null is accepted, and 1.
                s.rects[0]->nb_colors = 1;
                s.rects[0]->data[1] = nullptr;
            },
            "Subtitle rects[0]->data[1] is null while nb_colors is positive"},
    };
    return cases;
}

// The fields of a caller's subtitle and rectangle that a refusal must leave as they were.
auto Fields(const AVSubtitle& s)
{
    // The tuple holds references, so compare it while the structure is alive. Pointers are
    // compared as addresses: a replaced block is noticed, a changed byte within a block is not.
    return std::tie(s.format, s.start_display_time, s.end_display_time, s.num_rects, s.rects, s.pts);
}

auto Fields(const AVSubtitleRect& r)
{
    return std::tie(
        r.x, r.y, r.w, r.h, r.nb_colors, r.data[0], r.data[1], r.linesize[0], r.type, r.text, r.ass, r.flags);
}

// Spoils `subtitle`, runs `refuse` on it, checks that it was refused with the case's message and
// left exactly as spoiled, then puts the subtitle back as it was.
template <class Refuse> void ExpectRefused(const Spoiled& c, AVSubtitle& subtitle, Refuse refuse)
{
    // A shallow copy that owns nothing. It keeps the rects pointer but not what lies behind it, so
    // the second slot of the array and the contents of the first rectangle are saved separately.
    const AVSubtitle sound = subtitle;
    AVSubtitleRect* const second = subtitle.rects[1];
    const AVSubtitleRect first = *subtitle.rects[0];
    c.spoil(subtitle);
    const AVSubtitle spoiled = subtitle;
    // Read through the saved structure because one of the cases has just set subtitle.rects to
    // null.
    const AVSubtitleRect spoiledFirst = *sound.rects[0];
    try {
        refuse(subtitle);
        ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& caught) {
        const std::string what = caught.what();
        // The comparison takes in the line break, so the message must end exactly there. "Subtitle
        // rects[1] is null" is 25 characters and 26 are compared, which rejects a longer message
        // with the same beginning.
        EXPECT_EQ(what.compare(0, std::strlen(c.message) + 1, std::string(c.message) + '\n'), 0) << what;
        const std::string function = ThrowFunction(AsBoostException(caught));
        // Holds for Clone as well: its refusal must also come from Create, so both paths share one
        // set of checks.
        EXPECT_NE(function.find("DataSubtitleFF::Create"), std::string::npos) << function;
    }
    EXPECT_TRUE(Fields(subtitle) == Fields(spoiled));
    EXPECT_TRUE(Fields(*sound.rects[0]) == Fields(spoiledFirst));
    // The order matters: the array pointer has to be back before the second slot and the first
    // rectangle can be reached through it. Without this step avsubtitle_free would miss the nulled
    // blocks or walk a null array.
    subtitle = sound;
    subtitle.rects[1] = second;
    *subtitle.rects[0] = first;
}

} // namespace

// Each contradiction is refused before anything is allocated (the sanitizer build sees a leak
// otherwise); the caller's subtitle stays as it was, and the caller frees it.
TEST(DataSubtitleFF, CreateRefusesASubtitleThatContradictsItself)
{
    for (const Spoiled& c : SpoiledSubtitles()) {
        SCOPED_TRACE(c.name);
        AVSubtitle source = Subtitle({BitmapRect(10, 32, 16), TextRect(SUBTITLE_TEXT, "Hello", nullptr)});
        ExpectRefused(c, source, [](const AVSubtitle& s) { DataSubtitleFF::Create(s); });
        avsubtitle_free(&source);
    }
}

// GetSubtitle hands the held subtitle out for changes: Clone checks it as Create checks a caller's.
TEST(DataSubtitleFF, CloneRefusesAHeldSubtitleChangedIntoAContradiction)
{
    for (const Spoiled& c : SpoiledSubtitles()) {
        SCOPED_TRACE(c.name);
        const boost::intrusive_ptr<IDataSubtitle> subtitle
            = CreateAndFreeSource(Subtitle({BitmapRect(10, 32, 16), TextRect(SUBTITLE_TEXT, "Hello", nullptr)}));
        // The held subtitle itself is spoiled, so the lambda ignores its argument: Clone reads the
        // same structure from inside the object.
        ExpectRefused(c, subtitle->GetSubtitle(), [&](const AVSubtitle&) { subtitle->Clone(); });
        EXPECT_EQ(subtitle->GetRefCount(), 1u);
        // Once the fields are restored the object must clone normally again. The temporary clone
        // lives until the end of the full expression, so the rectangle passed by reference stays
        // valid during the checks.
        ExpectBitmap(*subtitle->Clone()->GetSubtitle().rects[0], 10, 32, 16);
    }
}

// Sizes of zero need no block behind them, and rectangles that are not bitmaps have no bitmap
// fields to check.
TEST(DataSubtitleFF, TakesRectanglesWhoseEmptyBlocksAreNull)
{
    struct Case {
        const char* name;
        std::function<void(AVSubtitleRect&)> change;
        // Bytes to compare in the copy. 0 means that the copy still gets a block of its own
        // although the source had null, and -1 means that it must have no block.
        int bitmapSize, paletteSize;
    };
    for (const Case& c : {Case{"no rows",
                              [](AVSubtitleRect& r) {
                                  r.h = 0;
                                  av_freep(&r.data[0]);
                              },
                              0, 64},
             Case{"no line size",
                 [](AVSubtitleRect& r) {
                     r.linesize[0] = 0;
                     av_freep(&r.data[0]);
                 },
                 0, 64},
             Case{"no colours",
                 [](AVSubtitleRect& r) {
                     r.nb_colors = 0;
                     av_freep(&r.data[1]);
                 },
                 320, 0},
             Case{"text with negative bitmap fields",
                 [](AVSubtitleRect& r) {
                     r.type = SUBTITLE_TEXT;
                     // The same values in a bitmap rectangle would be refused as negative. The
                     // type alone decides whether they are looked at.
                     r.h = r.linesize[0] = r.nb_colors = -1;
                     av_freep(&r.data[0]);
                     av_freep(&r.data[1]);
                 },
                 -1, -1}}) {
        SCOPED_TRACE(c.name);
        AVSubtitle source = Subtitle({BitmapRect(10, 32, 16)});
        c.change(*source.rects[0]);
        const boost::intrusive_ptr<IDataSubtitle> copy = CreateAndFreeSource(source);
        const AVSubtitleRect& held = *copy->GetSubtitle().rects[0];
        EXPECT_EQ(held.data[0] != nullptr, c.bitmapSize >= 0);
        EXPECT_EQ(held.data[1] != nullptr, c.paletteSize >= 0);
        for (int i = 0; i < c.bitmapSize; ++i)
            ASSERT_EQ(held.data[0][i], BitmapByte(i));
        for (int i = 0; i < c.paletteSize; ++i)
            ASSERT_EQ(held.data[1][i], PaletteByte(i));
    }
}

// A type outside FFmpeg's enumeration (a later FFmpeg's, or garbage) is a number to the copy: it is
// kept as it is, and the rectangle, being no bitmap, gets its strings. Loading it as an
// AVSubtitleType would be undefined (the sanitizer build halts on it).
TEST(DataSubtitleFF, RectangleTypeOutsideTheEnumerationIsReadAsANumber)
{
    using TypeNumber = std::underlying_type_t<AVSubtitleType>;
    AVSubtitle source = Subtitle({TextRect(SUBTITLE_TEXT, "seven", "Dialogue: seven")});
    const TypeNumber seven = 7;
    // The number is written only after Subtitle has run, because that helper reads the type of the
    // first rectangle as an enumerator. Copying bytes in here, and out again below, avoids such a
    // read.
    std::memcpy(&source.rects[0]->type, &seven, sizeof seven);
    const boost::intrusive_ptr<IDataSubtitle> copy = CreateAndFreeSource(source);
    const AVSubtitleRect& held = *copy->GetSubtitle().rects[0];
    TypeNumber type = 0;
    std::memcpy(&type, &held.type, sizeof type);
    EXPECT_EQ(type, seven);
    EXPECT_STREQ(held.text, "seven");
    EXPECT_STREQ(held.ass, "Dialogue: seven");
    EXPECT_EQ(held.data[0], nullptr);
}

namespace {

using CodecContext = Testing::OwnedCodecContext;

CodecContext Opened(const AVCodec* codec)
{
    // The lookup returns null when the FFmpeg in use was built without this codec. Throwing makes
    // the test fail with that reason instead of passing a null codec on.
    if (!codec)
        throw std::logic_error("codec missing");
    CodecContext context(avcodec_alloc_context3(codec));
    context->width = 64;
    context->height = 32;
    context->time_base = {1, 1000};
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw std::logic_error("avcodec_open2");
    return context;
}

// What FFmpeg's decoder `id` makes of `payload`.
AVSubtitle Decoded(AVCodecID id, const std::vector<std::uint8_t>& payload)
{
    const CodecContext decoder = Opened(avcodec_find_decoder(id));
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, static_cast<int>(payload.size())) < 0)
        throw std::bad_alloc();
    // av_new_packet adds zeroed padding behind the payload, which decoders may read past the end
    // of the data.
    std::copy(payload.begin(), payload.end(), packet->data);
    packet->pts = 0;
    packet->duration = 1000;
    AVSubtitle subtitle{};
    int got = 0;
    const int used = avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet);
    // Freed before the result is checked, so the failing path releases the packet too. The decoded
    // subtitle has its own blocks and outlives both packet and decoder; the caller frees it with
    // avsubtitle_free.
    av_packet_free(&packet);
    // A call can succeed and still produce no subtitle, so the flag is checked as well as the
    // return value.
    if (used < 0 || !got)
        throw std::logic_error("nothing decoded");
    return subtitle;
}

// A DVD subtitle of one 16 x 8 bitmap in four colours, as FFmpeg's encoder writes it.
std::vector<std::uint8_t> EncodedDvdSubtitle()
{
    // Runs of three pixels go through the four colours. Since 16 is no multiple of 12, the rows
    // differ: the first starts with colour 0, the second with 16 / 3 % 4 = 1. Everything this
    // subtitle points to is on the stack, so it must not go to avsubtitle_free.
    std::uint8_t bitmap[16 * 8];
    for (int i = 0; i < 16 * 8; ++i)
        bitmap[i] = static_cast<std::uint8_t>(i / 3 % 4);
    // FFmpeg's DVD encoder reads palette entries beyond nb_colors: the rest of a whole palette is 0.
    std::uint32_t palette[AVPALETTE_COUNT] = {0, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = 2;
    rect.y = 3;
    rect.w = 16;
    rect.h = 8;
    rect.nb_colors = 4;
    rect.data[0] = bitmap;
    rect.linesize[0] = 16;
    rect.data[1] = reinterpret_cast<std::uint8_t*>(palette);
    AVSubtitleRect* rects[] = {&rect};
    AVSubtitle subtitle{};
    subtitle.num_rects = 1;
    subtitle.rects = rects;
    // Only the end is set: avcodec_encode_subtitle refuses a start_display_time other than 0.
    subtitle.end_display_time = 1000;
    std::vector<std::uint8_t> encoded(4096);
    const CodecContext encoder = Opened(avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE));
    const int size
        = avcodec_encode_subtitle(encoder.get(), encoded.data(), static_cast<int>(encoded.size()), &subtitle);
    if (size <= 0)
        throw std::logic_error("avcodec_encode_subtitle");
    // The buffer was only a capacity of 4096 bytes. Cutting it to the returned size keeps the
    // unused tail out of the packet.
    encoded.resize(static_cast<std::size_t>(size));
    return encoded;
}

} // namespace

// What FFmpeg's own decoders make must always be taken, and copied whole.
TEST(DataSubtitleFF, TakesTheSubtitlesFFmpegsDecodersMake)
{
    AVSubtitle bitmap = Decoded(AV_CODEC_ID_DVD_SUBTITLE, EncodedDvdSubtitle());
    ASSERT_EQ(bitmap.num_rects, 1u);
    const AVSubtitleRect& decoded = *bitmap.rects[0];
    ASSERT_EQ(decoded.type, SUBTITLE_BITMAP);
    // Pixels and palette are saved before CreateAndFreeSource frees the source, after which
    // `decoded` dangles. They come from the decoder's output rather than the encoder's input, so
    // the test depends on the copy alone and not on how the codec lays out its bitmap.
    const std::vector<std::uint8_t> pixels(decoded.data[0], decoded.data[0] + decoded.h * decoded.linesize[0]);
    const std::vector<std::uint8_t> palette(decoded.data[1], decoded.data[1] + decoded.nb_colors * 4);
    const boost::intrusive_ptr<IDataSubtitle> bitmapCopy = CreateAndFreeSource(bitmap);
    const AVSubtitleRect& held = *bitmapCopy->GetSubtitle().rects[0];
    EXPECT_EQ(std::vector<std::uint8_t>(held.data[0], held.data[0] + held.h * held.linesize[0]), pixels);
    EXPECT_EQ(std::vector<std::uint8_t>(held.data[1], held.data[1] + held.nb_colors * 4), palette);

    const std::string hello = "Hello";
    const boost::intrusive_ptr<IDataSubtitle> text
        = CreateAndFreeSource(Decoded(AV_CODEC_ID_SUBRIP, std::vector<std::uint8_t>(hello.begin(), hello.end())));
    ASSERT_EQ(text->GetSubtitle().num_rects, 1u);
    EXPECT_EQ(text->GetSubtitle().rects[0]->type, SUBTITLE_ASS);
    // The decoder wraps the text in the fields of an ASS event, so the test looks for the word
    // within the line instead of comparing the whole string.
    EXPECT_NE(std::string(text->GetSubtitle().rects[0]->ass).find(hello), std::string::npos);
}
