// Every allocation of the video factory and of the frames it makes failed in turn: the factory's
// own object, then what the frame's construction raises (its buffers, its AVFrame structure),
// unchanged.

#include "Proc/MediaTypes/FactoryDataVideoFF.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

using namespace Tolvek;
using Proc::CreateFactoryDataVideoFF;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;

TEST(FactoryDataVideoFFFailure, CreateFactory)
{
    const auto figures = SweepAllocationFailures(
        "CreateFactoryDataVideoFF", [] { CreateFactoryDataVideoFF(); }, [] {}, {NamedFailure::BadAlloc()});
    EXPECT_EQ(figures.sites, 1);
}

TEST(FactoryDataVideoFFFailure, CreateDataVideoPassesOnTheFramesFailures)
{
    const auto factory = CreateFactoryDataVideoFF();
    const auto& offered = factory->GetSupportedPixelFormats();
    const auto figures = SweepAllocationFailures(
        "IFactoryDataVideo::CreateDataVideo",
        [&] {
            factory->CreateDataVideo(static_cast<PixFmt>(AV_PIX_FMT_NV12), {640, 360, 1, 1});
        },
        [&] {
            EXPECT_EQ(factory->GetRefCount(), 1u);
            EXPECT_EQ(&factory->GetSupportedPixelFormats(), &offered);
        },
        {NamedFailure::BadAlloc(),
            NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame))});
    EXPECT_GE(figures.sites, 3);
}
