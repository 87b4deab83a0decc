// Every allocation of the pooled video factory failed in turn: the factory's own object, a frame
// that starts the pool, a frame that reuses an idle buffer of it, and a frame of another size
// that replaces it. Each failure is std::bad_alloc, the frame structure's MemoryException or "Can't
// to ref a frame"; the factory keeps the pool it had and the idle buffer in it, and nothing leaks.

#include "Proc/MediaTypes/FactoryDataVideoPoolFF.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

#include <limits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

using namespace Tolvek;
using Proc::CreateFactoryDataVideoPoolFF;
using Proc::IFactoryDataVideo;
using Testing::AllocationFailure;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;

namespace {

const PixFmt nv12 = static_cast<PixFmt>(AV_PIX_FMT_NV12);
const Conf::FrameInfo picture{640, 360, 1, 1};
const Conf::FrameInfo otherPicture{320, 180, 1, 1};

const std::vector<NamedFailure> frameFailures
    = {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame)),
        NamedFailure::Framework("Can't to ref a frame")};

// The buffer of a frame of `picture` made and released at once: the pool's idle buffer.
const unsigned char* IdleBuffer(const IFactoryDataVideo& factory)
{
    return factory.CreateDataVideo(nv12, picture)->GetFrame().buf[0]->data;
}

// Allocations that IdleBuffer makes: a few when the factory's pool has an idle buffer for it,
// more when a pool or a buffer has to be made (the allocator may hand out a freed buffer's
// address again, so an equal address alone does not show that the pool was kept).
long AllocationsOfIdleBuffer(const IFactoryDataVideo& factory)
{
    AllocationFailure counter(std::numeric_limits<long>::max(), false);
    IdleBuffer(factory);
    counter.Disarm();
    return counter.Counted();
}

} // namespace

TEST(FactoryDataVideoPoolFFFailure, CreateFactory)
{
    const auto figures = SweepAllocationFailures(
        "CreateFactoryDataVideoPoolFF", [] { CreateFactoryDataVideoPoolFF(); }, [] {}, {NamedFailure::BadAlloc()});
    EXPECT_EQ(figures.sites, 1);
}

TEST(FactoryDataVideoPoolFFFailure, FirstFrameStartsThePool)
{
    boost::intrusive_ptr<IFactoryDataVideo> factory;
    const auto figures = SweepAllocationFailures(
        "pooled CreateDataVideo, new pool", [&] { factory = CreateFactoryDataVideoPoolFF(); },
        [&] { factory->CreateDataVideo(nv12, picture); },
        [&] {
            EXPECT_EQ(factory->GetRefCount(), 1u);
            EXPECT_EQ(factory->CreateDataVideo(nv12, picture)->GetFrame().width, 640);
        },
        frameFailures);
    EXPECT_GE(figures.sites, 6);
}

TEST(FactoryDataVideoPoolFFFailure, FrameFromAnIdleBufferGivesItBack)
{
    const auto factory = CreateFactoryDataVideoPoolFF();
    const unsigned char* idle = IdleBuffer(*factory);
    const long idleCost = AllocationsOfIdleBuffer(*factory);
    const auto figures = SweepAllocationFailures(
        "pooled CreateDataVideo, idle buffer", [&] { factory->CreateDataVideo(nv12, picture); },
        [&] {
            EXPECT_EQ(AllocationsOfIdleBuffer(*factory), idleCost);
            EXPECT_EQ(IdleBuffer(*factory), idle);
        },
        frameFailures);
    EXPECT_GE(figures.sites, 2);
}

TEST(FactoryDataVideoPoolFFFailure, FrameOfAnotherSizeKeepsTheOldPoolWhenItFails)
{
    boost::intrusive_ptr<IFactoryDataVideo> factory;
    long idleCost = 0;
    bool replaced = false;
    const auto figures = SweepAllocationFailures(
        "pooled CreateDataVideo, replacing pool",
        [&] {
            factory = CreateFactoryDataVideoPoolFF();
            IdleBuffer(*factory);
            idleCost = AllocationsOfIdleBuffer(*factory);
            replaced = false;
        },
        [&] {
            factory->CreateDataVideo(nv12, otherPicture);
            replaced = true;
        },
        [&] {
            if (!replaced) {
                EXPECT_EQ(AllocationsOfIdleBuffer(*factory), idleCost);
            }
        },
        frameFailures);
    EXPECT_GE(figures.sites, 6);
}
