// Fails every allocation of a deep copy in turn, the object itself and each FFmpeg block
// (av_strdup's inside libavutil included): each failure must raise and leave nothing allocated.

#include "Core/Exceptions.h"
#include "Proc/MediaTypes/DataSubtitleFF.h"
#include "support/AllocationFailure.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <cstring>
#include <functional>
#include <new>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::DataSubtitleFF;
using Tolvek::Proc::IDataSubtitle;

namespace {

const char kText[] = "Hello";
const char kAss[] = "Dialogue: 0,0:00:00.50,0:00:02.50,Default,,0,0,0,,Hello";

// One bitmap rectangle (10 rows of 32 bytes, 16 colours) and one ASS rectangle.
AVSubtitle Source()
{
    AVSubtitle subtitle{};
    subtitle.num_rects = 2;
    subtitle.rects = static_cast<AVSubtitleRect**>(av_mallocz(2 * sizeof(AVSubtitleRect*)));
    AVSubtitleRect* bitmap = subtitle.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    bitmap->type = SUBTITLE_BITMAP;
    bitmap->h = 10;
    bitmap->linesize[0] = 32;
    bitmap->nb_colors = 16;
    bitmap->data[0] = static_cast<std::uint8_t*>(av_mallocz(320));
    bitmap->data[1] = static_cast<std::uint8_t*>(av_mallocz(64));
    AVSubtitleRect* text = subtitle.rects[1] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    text->type = SUBTITLE_ASS;
    text->text = av_strdup(kText);
    text->ass = av_strdup(kAss);
    return subtitle;
}

// The requested size of each MemoryException of `make`, one allocation failed at a time, 0
// standing for a std::bad_alloc; none of its allocations may be absorbed.
std::vector<unsigned long long> SweepFailures(const std::function<void()>& make)
{
    const Testing::EachFailure seen = Testing::FailEachAllocation(make, [] {});
    EXPECT_EQ(seen.absorbed, 0);
    return seen.sizes;
}

const std::vector<unsigned long long> kEveryAllocation = {0, 2 * sizeof(AVSubtitleRect*), sizeof(AVSubtitleRect), 320,
    64, sizeof(AVSubtitleRect), std::strlen(kAss), std::strlen(kText)};

} // namespace

TEST(DataSubtitleFF_Failure, EveryAllocationOfCreateFailsCleanly)
{
    AVSubtitle source = Source();
    EXPECT_EQ(SweepFailures([&] { DataSubtitleFF::Create(source); }), kEveryAllocation);
    avsubtitle_free(&source);
}

TEST(DataSubtitleFF_Failure, EveryAllocationOfCloneFailsCleanly)
{
    AVSubtitle source = Source();
    const boost::intrusive_ptr<IDataSubtitle> original = DataSubtitleFF::Create(source);
    avsubtitle_free(&source);
    EXPECT_EQ(SweepFailures([&] { original->Clone(); }), kEveryAllocation);
    EXPECT_STREQ(original->GetSubtitle().rects[1]->ass, kAss);
}

TEST(DataSubtitleFF_Failure, EveryAllocationFromTheNthOnAlsoFailsCleanly)
{
    // Create and Clone swept in both modes: only the Nth failing, and every one from the Nth on.
    std::vector<Testing::NamedFailure> named = {Testing::NamedFailure::BadAlloc()};
    for (const unsigned long long size : {2 * sizeof(AVSubtitleRect*), sizeof(AVSubtitleRect), std::size_t{320},
             std::size_t{64}, std::strlen(kAss), std::strlen(kText)})
        named.push_back(Testing::NamedFailure::Memory("Unable to allocate memory", size));
    AVSubtitle source = Source();
    const auto figures = Testing::SweepAllocationFailures(
        "DataSubtitleFF::Create", [&] { DataSubtitleFF::Create(source); },
        [&] { EXPECT_STREQ(source.rects[1]->ass, kAss); }, named);
    EXPECT_EQ(figures.sites, static_cast<long>(kEveryAllocation.size()));
    const boost::intrusive_ptr<IDataSubtitle> original = DataSubtitleFF::Create(source);
    avsubtitle_free(&source);
    Testing::SweepAllocationFailures(
        "DataSubtitleFF::Clone", [&] { original->Clone(); },
        [&] { EXPECT_STREQ(original->GetSubtitle().rects[1]->ass, kAss); }, named);
}
