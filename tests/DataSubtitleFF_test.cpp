// Subtitles are built the way FFmpeg's decoders build them (av_mallocz, av_malloc, av_strdup)
// and freed with avsubtitle_free right after Create: in the sanitizer build any block the copy
// shared with its source is a use after free, and any block a failed copy kept is a leak.

#include "Core/Exceptions.h"
#include "Proc/MediaTypes/DataSubtitleFF.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::DataSubtitleFF;
using Tolvek::Proc::IDataSubtitle;

namespace {

constexpr long long kUnset = std::numeric_limits<long long>::min();

std::uint8_t BitmapByte(int i) { return static_cast<std::uint8_t>(i * 7 + 1); }
std::uint8_t PaletteByte(int i) { return static_cast<std::uint8_t>(255 - i); }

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
    auto* rect = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    rect->type = SUBTITLE_BITMAP;
    rect->x = 3;
    rect->y = 4;
    rect->w = linesize - 2;
    rect->h = h;
    rect->nb_colors = colors;
    rect->linesize[0] = linesize;
    rect->flags = AV_SUBTITLE_FLAG_FORCED;
    rect->data[0] = FilledBlock(h * linesize, BitmapByte);
    rect->data[1] = FilledBlock(colors * 4, PaletteByte);
    rect->text = av_strdup("not for bitmaps");
    rect->ass = av_strdup("not for bitmaps either");
    return rect;
}

AVSubtitleRect* TextRect(AVSubtitleType type, const char* text, const char* ass)
{
    auto* rect = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    rect->type = type;
    rect->text = text ? av_strdup(text) : nullptr;
    rect->ass = ass ? av_strdup(ass) : nullptr;
    return rect;
}

AVSubtitle Subtitle(
    std::vector<AVSubtitleRect*> rects, std::uint32_t start = 500, std::uint32_t end = 2500, long long pts = 1000000)
{
    AVSubtitle subtitle{};
    subtitle.format = rects.empty() || rects[0]->type == SUBTITLE_BITMAP ? 0 : 1;
    subtitle.start_display_time = start;
    subtitle.end_display_time = end;
    subtitle.pts = pts;
    subtitle.num_rects = static_cast<unsigned>(rects.size());
    subtitle.rects = static_cast<AVSubtitleRect**>(av_mallocz(rects.size() * sizeof(AVSubtitleRect*)));
    std::copy(rects.begin(), rects.end(), subtitle.rects);
    return subtitle;
}

boost::intrusive_ptr<IDataSubtitle> CreateAndFreeSource(AVSubtitle source)
{
    boost::intrusive_ptr<IDataSubtitle> copy = DataSubtitleFF::Create(source);
    avsubtitle_free(&source);
    return copy;
}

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

// Makes every FFmpeg allocation above `limit` bytes fail while it lives.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t limit) { av_max_alloc(limit); }
    ~AllocationLimit() { av_max_alloc(INT_MAX); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

} // namespace

TEST(DataSubtitleFF, CopiesBitmapAndTextRectanglesInOrderAndKeepsNothingOfTheSource)
{
    AVSubtitle source = Subtitle({BitmapRect(10, 32, 16), TextRect(SUBTITLE_ASS, "Hello", "Dialogue: Hello")});
    const std::uint8_t* sourceBitmap = source.rects[0]->data[0];
    const std::uint8_t* sourcePalette = source.rects[0]->data[1];
    const boost::intrusive_ptr<IDataSubtitle> copy = CreateAndFreeSource(source);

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

TEST(DataSubtitleFF, TimingOperations)
{
    struct Case {
        const char* name;
        std::uint32_t start, end; // milliseconds
        long long pts;
        std::function<void(IDataSubtitle&)> operation;
        std::uint32_t startAfter, endAfter;
        long long ptsAfter, timeStamp, duration, startDisplayTime;
    };
    const auto none = [](IDataSubtitle&) {};
    const long long hour2 = 2LL * 3600 * 1000; // milliseconds, beyond the 32-bit microsecond wrap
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
        {"unset pts", 500, 2500, AV_NOPTS_VALUE, none, 500, 2500, AV_NOPTS_VALUE, kUnset, 2000000, 500000},
        {"SetTimeStamp of unset", 500, 2500, 1000000, [](IDataSubtitle& s) { s.SetTimeStamp(kUnset); }, 500, 2500,
            AV_NOPTS_VALUE, kUnset, 2000000, 500000},
        {"CutFromBegin keeps unset", 500, 2500, AV_NOPTS_VALUE, [](IDataSubtitle& s) { s.CutFromBegin(500000); }, 500,
            2000, AV_NOPTS_VALUE, kUnset, 1500000, 500000},
        {"time stamp stops at the top", 1, 2, std::numeric_limits<long long>::max() - 10, none, 1, 2,
            std::numeric_limits<long long>::max() - 10, std::numeric_limits<long long>::max(), 1000, 1000},
        {"pts stops above unset", 500, 2500, 0, [](IDataSubtitle& s) { s.SetTimeStamp(kUnset + 1); }, 500, 2500,
            kUnset + 1, kUnset + 500001, 2000000, 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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

    original->GetSubtitle().rects[0]->data[0][0] ^= 0xFF;
    original->CutFromBegin(500000);
    EXPECT_EQ(clone->GetTimeStamp(), 1500000);
    EXPECT_EQ(clone->GetDuration(), 2000000);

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
        AVSubtitle source = c.make();
        try {
            AllocationLimit limit(c.limit);
            DataSubtitleFF::Create(source);
            ADD_FAILURE() << "no exception";
        } catch (const Core::MemoryException& caught) {
            EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory");
            EXPECT_EQ(caught.GetRequestedSize(), c.size);
            const char* const* file = boost::get_error_info<boost::throw_file>(caught);
            ASSERT_NE(file, nullptr);
            EXPECT_STREQ(*file, "Proc/MediaTypes/DataSubtitleFF.cpp");
            const char* const* function = boost::get_error_info<boost::throw_function>(caught);
            ASSERT_NE(function, nullptr);
            EXPECT_NE(std::string(*function).find("DataSubtitleFF::DataSubtitleFF"), std::string::npos) << *function;
            EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
        }
        avsubtitle_free(&source);
    }
}

// Sizes are formed in 64 bits: the int product 65536 x 65536 would be 0 and copy nothing. Sizes
// with a negative factor describe no block and are asked for as the largest size.
TEST(DataSubtitleFF, BitmapSizesDoNotOverflowAndNegativeOnesAreRefused)
{
    struct Case {
        const char* name;
        int h, linesize, colors;
        unsigned long long size;
    };
    const unsigned long long largest = std::numeric_limits<unsigned long long>::max();
    for (const Case& c : {Case{"bitmap beyond int", 65536, 65536, 0, 4294967296ULL},
             Case{"bitmap beyond av_max_alloc", 46341, 46341, 0, 46341ULL * 46341},
             Case{"palette beyond int", 0, 0, INT_MAX, 4ULL * INT_MAX}, Case{"negative height", -1, 32, 0, largest},
             Case{"negative line size", 10, -32, 0, largest}, Case{"both negative", -10, -32, 0, largest},
             Case{"negative colours", 0, 0, -1, largest}}) {
        SCOPED_TRACE(c.name);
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
