// Every allocation of the video frame's five Create forms, of Clone in each mode (the compact copy
// of a subframed frame included), of GetUnusedCopy and of CreateOnCanvas failed in turn. Buffer failures end in a
// plain std::bad_alloc, reference failures in "Can't to ref a frame", the object's own memory in
// std::bad_alloc, its AVFrame structure in the guard's MemoryException; the source frame or the
// caller's memory stays as it was, and nothing leaks.

#include "Conf/PixFmt.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoPoolFF.h"
#include "support/FailureSweep.h"
#include "support/VideoFrames.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::AllocationFailure;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;
using Testing::VisiblePicture;
using Bytes = std::vector<std::uint8_t>;

namespace {

const PixFmt formats[] = {static_cast<PixFmt>(AV_PIX_FMT_YUV420P), static_cast<PixFmt>(AV_PIX_FMT_NV12),
    static_cast<PixFmt>(AV_PIX_FMT_BGRA), static_cast<PixFmt>(AV_PIX_FMT_PAL8)};

const Conf::FrameInfo info = {70, 38, 1, 1};

const NamedFailure frameStruct = NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame));
const std::vector<NamedFailure> bufferFailures = {NamedFailure::BadAlloc(), frameStruct};
const std::vector<NamedFailure> cloneFailures
    = {NamedFailure::BadAlloc(), NamedFailure::Framework("Can't to ref a frame"), frameStruct};

std::string Name(const char* operation, PixFmt format)
{
    return std::string(operation) + " " + av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
}

// A frame of `format` whose visible bytes tell where they are.
boost::intrusive_ptr<IDataVideo> Painted(PixFmt format)
{
    auto frame = DataVideoFF::Create(format, info, static_cast<AVBufferRef*>(nullptr));
    for (unsigned char index = 0; index < 4 && frame->GetFrame().data[index]; ++index) {
        const auto plane = frame->GetPlane(index);
        for (std::uint64_t row = 0; row < plane.height; ++row)
            for (std::uint64_t column = 0; column < plane.width; ++column)
                plane.data[row * plane.stride + column] = static_cast<std::uint8_t>(row * 7 + column * 3 + index);
    }
    frame->SetTimeStamp(40);
    frame->SetDuration(20);
    return frame;
}

// What a source frame must still be after a failed copy: its picture, its buffers' counts and
// its own fields.
struct SourceState {
    explicit SourceState(const IDataVideo& frame)
        : frame(frame)
        , picture(VisiblePicture(frame))
        , references(av_buffer_get_ref_count(frame.GetFrame().buf[0]))
        , data0(frame.GetFrame().data[0])
        , info(frame.GetFrameInfo())
    {
    }

    void Check() const
    {
        EXPECT_EQ(VisiblePicture(frame), picture);
        EXPECT_EQ(av_buffer_get_ref_count(frame.GetFrame().buf[0]), references);
        EXPECT_EQ(frame.GetFrame().data[0], data0);
        EXPECT_EQ(frame.GetFrameInfo().width, info.width);
        EXPECT_EQ(frame.GetFrameInfo().height, info.height);
        EXPECT_EQ(frame.GetTimeStamp(), 40);
        EXPECT_EQ(frame.GetDuration(), 20);
    }

    const IDataVideo& frame;
    const Bytes picture;
    const int references;
    const std::uint8_t* const data0;
    const Conf::FrameInfo info;
};

class DataVideoFFFailure : public testing::TestWithParam<PixFmt> {};

} // namespace

TEST_P(DataVideoFFFailure, CreateOfNewBuffers)
{
    const auto figures = SweepAllocationFailures(
        Name("DataVideoFF::Create(format, info, null)", GetParam()).c_str(),
        [&] { DataVideoFF::Create(GetParam(), info, static_cast<AVBufferRef*>(nullptr)); }, [] {}, bufferFailures);
    EXPECT_GE(figures.sites, 3); // the object, FFmpeg's buffer and its references
}

TEST_P(DataVideoFFFailure, CreateAfterLineStrides)
{
    const int linesizes[4] = {-512, 256, 256, 0};
    // The format descriptions are built on first use: built here, the sweep reaches the frame's
    // own allocations instead of failing the table's again and again.
    ASSERT_NE(Conf::PixFmtDescription::Find(GetParam()), nullptr);
    auto figures = SweepAllocationFailures(
        Name("DataVideoFF::Create(format, w, h, num, den, linesizes)", GetParam()).c_str(),
        [&] { DataVideoFF::Create(GetParam(), 90, 33, 4, 3, linesizes); }, [] {}, bufferFailures);
    EXPECT_GE(figures.sites, 3);
    figures = SweepAllocationFailures(
        Name("DataVideoFF::Create(format, info, linesizes)", GetParam()).c_str(),
        [&] { DataVideoFF::Create(GetParam(), info, linesizes); }, [] {}, bufferFailures);
    EXPECT_GE(figures.sites, 3);
}

TEST_P(DataVideoFFFailure, CreateWithPlanesLeavesTheCallersPlanes)
{
    const auto source = Painted(GetParam());
    const AVFrame& av = source->GetFrame();
    const SourceState state(*source);
    const auto figures = SweepAllocationFailures(
        Name("DataVideoFF::Create(format, w, h, num, den, data, linesizes)", GetParam()).c_str(),
        [&] { DataVideoFF::Create(GetParam(), info.width, info.height, 1, 1, av.data, av.linesize); },
        [&] { state.Check(); }, bufferFailures);
    EXPECT_GE(figures.sites, 3);
}

TEST_P(DataVideoFFFailure, CreateFromACallersFrameLeavesIt)
{
    AVFrame* caller = av_frame_alloc();
    ASSERT_NE(caller, nullptr);
    caller->format = static_cast<int>(GetParam());
    caller->width = 64;
    caller->height = 32;
    ASSERT_EQ(av_frame_get_buffer(caller, 64), 0);
    ASSERT_NE(av_frame_new_side_data(caller, AV_FRAME_DATA_A53_CC, 16), nullptr); // copied by av_frame_ref
    const auto figures = SweepAllocationFailures(
        Name("DataVideoFF::Create(frame, info)", GetParam()).c_str(),
        [&] {
            DataVideoFF::Create(*caller, {60, 30, 1, 1});
        },
        [&] {
            EXPECT_EQ(av_buffer_get_ref_count(caller->buf[0]), 1);
            EXPECT_EQ(caller->nb_side_data, 1);
        },
        cloneFailures);
    EXPECT_GE(figures.sites, 3); // the object, the buffer reference, the side data
    av_frame_free(&caller);
}

TEST_P(DataVideoFFFailure, CloneInEveryModeLeavesItsSource)
{
    const auto source = Painted(GetParam());
    const SourceState state(*source);
    for (const CloneMode mode :
        {CloneMode::Shared, CloneMode::SharedWritable, CloneMode::Writable, static_cast<CloneMode>(7)}) {
        const std::string name
            = Name("DataVideoFF::Clone", GetParam()) + " mode " + std::to_string(static_cast<int>(mode));
        const auto figures = SweepAllocationFailures(
            name.c_str(), [&] { source->Clone(mode); }, [&] { state.Check(); }, cloneFailures);
        EXPECT_GE(figures.sites, 2) << name;
    }
}

TEST_P(DataVideoFFFailure, CloneOfASubframedFrameMakesACompactCopy)
{
    // Every mode but Shared copies the visible area into new buffers (CloneSubframed).
    const auto source = Painted(GetParam());
    source->Subframe(4, 2, 40, 20);
    const SourceState state(*source);
    for (const CloneMode mode : {CloneMode::SharedWritable, CloneMode::Writable}) {
        const std::string name = Name("DataVideoFF::Clone of a subframed frame", GetParam()) + " mode "
            + std::to_string(static_cast<int>(mode));
        const auto figures = SweepAllocationFailures(
            name.c_str(), [&] { source->Clone(mode); }, [&] { state.Check(); }, bufferFailures);
        EXPECT_GE(figures.sites, 3) << name;
    }
}

TEST_P(DataVideoFFFailure, GetUnusedCopyOfASharedFrame)
{
    const auto source = Painted(GetParam());
    const auto holder = source->Clone(CloneMode::Shared);
    const SourceState state(*source);
    const auto figures = SweepAllocationFailures(
        Name("DataVideoFF::GetUnusedCopy of a shared frame", GetParam()).c_str(), [&] { source->GetUnusedCopy(); },
        [&] { state.Check(); }, cloneFailures);
    EXPECT_GE(figures.sites, 3);
}

TEST_P(DataVideoFFFailure, CreateOnCanvasLeavesThePicture)
{
    const auto source = Painted(GetParam());
    source->Subframe(4, 2, 40, 20);
    ASSERT_NE(av_frame_new_side_data(&source->GetFrame(), AV_FRAME_DATA_A53_CC, 16), nullptr); // copied too
    const SourceState state(*source);
    const unsigned char colour[4] = {16, 128, 128, 255};
    auto figures = SweepAllocationFailures(
        Name("CreateOnCanvas", GetParam()).c_str(), [&] { CreateOnCanvas(*source, 64, 48, 8, 4, colour); },
        [&] { state.Check(); }, bufferFailures);
    EXPECT_GE(figures.sites, 3); // the object, FFmpeg's buffer and its references
    // A pool's factory: its pool, the buffer it hands out and the frame's reference to it.
    const auto pool = CreateFactoryDataVideoPoolFF();
    figures = SweepAllocationFailures(
        Name("CreateOnCanvas from a pool", GetParam()).c_str(),
        [&] { CreateOnCanvas(*source, 64, 48, 8, 4, colour, pool.get()); }, [&] { state.Check(); }, cloneFailures);
    EXPECT_GE(figures.sites, 3);
}

TEST(DataVideoFFFailureUnshared, GetUnusedCopyOfAFrameOfItsOwnAllocatesNothing)
{
    const auto source = Painted(static_cast<PixFmt>(AV_PIX_FMT_YUV420P));
    AllocationFailure failure(1, true);
    const auto copy = source->GetUnusedCopy();
    failure.Disarm();
    EXPECT_EQ(failure.Counted(), 0);
    EXPECT_EQ(copy, source);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DataVideoFFFailure, testing::ValuesIn(formats), [](const testing::TestParamInfo<PixFmt>& format) {
        return std::string(av_get_pix_fmt_name(static_cast<AVPixelFormat>(format.param)));
    });
