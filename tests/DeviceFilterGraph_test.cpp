// A libavfilter graph on the device FFmpeg offers with the library's frames in and out: the
// upload call, FFmpeg's hflip for the device's surfaces (hflip_vulkan), the download call; the
// picture compared with FFmpeg's hflip of the same picture in system memory. FFmpeg's hflip_vulkan reads the mirrored
// picture off by up to a pixel (measured on lavapipe): 5.1 samples half a pixel off with linear filtering, so each of
// its pixels is the mean of two neighbours of hflip's; 7.1 and 9.0 take column width - x where hflip takes width - 1 -
// x. The picture is a smooth ramp, whose neighbours differ by at most one, so the two may differ by one. For column 0
// that read lies past the picture's right edge: 7.1 clamps it to the edge, 9.0 reads 0 (black), so the first column
// (one NV12 chroma sample, two luma columns) is left out of the comparison on every release.
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "support/OnDevice.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::OwnedFrame;
using Testing::PatternedPicture;
using Testing::VisibleBytes;

namespace {

using DeviceFilterGraph = Testing::OnDevice;

constexpr AVRational Milliseconds{1, 1000};

struct GraphFree {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};

void Check(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string(what) + ": " + Testing::FFmpegError(result));
}

// `frame` through a graph of one filter, `filter`, between a buffer source of the frame's format
// and size (with its frames context for a surface) and a buffer sink: FFmpeg's output frame.
OwnedFrame Filter(const AVFrame& frame, const char* filter)
{
    const std::unique_ptr<AVFilterGraph, GraphFree> graph(avfilter_graph_alloc());
    AVFilterContext* source = avfilter_graph_alloc_filter(graph.get(), avfilter_get_by_name("buffer"), "in");
    const std::unique_ptr<AVBufferSrcParameters, decltype(&av_free)> parameters(
        av_buffersrc_parameters_alloc(), &av_free);
    parameters->format = frame.format;
    parameters->width = frame.width;
    parameters->height = frame.height;
    parameters->time_base = Milliseconds;
    parameters->sample_aspect_ratio = frame.sample_aspect_ratio;
    parameters->hw_frames_ctx = frame.hw_frames_ctx;
    Check(av_buffersrc_parameters_set(source, parameters.get()), "buffer parameters");
    Check(avfilter_init_str(source, nullptr), "buffer");
    AVFilterContext* step = nullptr;
    AVFilterContext* sink = nullptr;
    Check(avfilter_graph_create_filter(&step, avfilter_get_by_name(filter), filter, nullptr, nullptr, graph.get()),
        filter);
    Check(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph.get()),
        "buffersink");
    Check(avfilter_link(source, 0, step, 0), "link");
    Check(avfilter_link(step, 0, sink, 0), "link");
    Check(avfilter_graph_config(graph.get(), nullptr), "graph");
    Check(av_buffersrc_add_frame_flags(source, const_cast<AVFrame*>(&frame), AV_BUFFERSRC_FLAG_KEEP_REF), "send");
    Check(av_buffersrc_add_frame(source, nullptr), "end");
    OwnedFrame filtered(av_frame_alloc());
    Check(av_buffersink_get_frame(sink, filtered.get()), "receive");
    return filtered;
}

// A picture whose neighbouring samples differ by at most one, in every plane.
boost::intrusive_ptr<IDataVideo> Ramp(PixFmt format)
{
    boost::intrusive_ptr<IDataVideo> picture = PatternedPicture(format, 640, 360);
    for (unsigned char plane = 0; plane < Proc::GetPlanesCount(*picture); ++plane) {
        const auto view = picture->GetPlane(plane);
        for (std::uint64_t y = 0; y < view.height; ++y)
            for (std::uint64_t x = 0; x < view.width; ++x)
                view.data[static_cast<std::int64_t>(y) * view.stride + static_cast<std::int64_t>(x)]
                    = static_cast<std::uint8_t>(16 + x / 8 + y / 8 + std::uint64_t{plane} * 40);
    }
    return picture;
}

// The largest difference between two pictures of the same planes and sizes.
int LargestDifference(const IDataVideo& a, const IDataVideo& b)
{
    const auto first = VisibleBytes(a);
    const auto second = VisibleBytes(b);
    int largest = 0;
    for (std::size_t plane = 0; plane < first.size(); ++plane)
        for (std::size_t i = 0; i < first[plane].size(); ++i)
            largest = std::max(largest, std::abs(first[plane][i] - second[plane][i]));
    return largest;
}

} // namespace

TEST_F(DeviceFilterGraph, AVulkanFilterBetweenTheTransfersMatchesItsSystemMemoryTwin)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const std::string flip = "hflip_" + SurfaceName();
    if (!avfilter_get_by_name(flip.c_str()))
        GTEST_SKIP() << "FFmpeg " << av_version_info() << " has no " << flip << " filter";
    const boost::intrusive_ptr<IDataVideo> picture = Ramp(picture_);
    const boost::intrusive_ptr<IDataVideo> surface = TransferToDevice(*picture, frames_.get());
    const OwnedFrame flippedOnDevice = Filter(*CreateAVFrame(*surface, Milliseconds), flip.c_str());
    ASSERT_EQ(flippedOnDevice->format, static_cast<AVPixelFormat>(surfaces_));
    const boost::intrusive_ptr<IDataVideo> fromDevice
        = TransferToSystemMemory(*CreateDataVideo(*flippedOnDevice, Milliseconds));

    const OwnedFrame flippedInMemory = Filter(*CreateAVFrame(*picture, Milliseconds), "hflip");
    const boost::intrusive_ptr<IDataVideo> inMemory = CreateDataVideo(*flippedInMemory, Milliseconds);

    ASSERT_EQ(VisibleBytes(*fromDevice).size(), VisibleBytes(*inMemory).size());
    ASSERT_EQ(VisibleBytes(*fromDevice)[0].size(), VisibleBytes(*inMemory)[0].size());
    const auto beyondFirstColumn = [](const IDataVideo& frame) {
        boost::intrusive_ptr<IDataVideo> window = frame.Clone(CloneMode::Shared);
        window->Subframe(2, 0, 638, 360);
        return window;
    };
    EXPECT_LE(LargestDifference(*beyondFirstColumn(*fromDevice), *beyondFirstColumn(*inMemory)), 1);
    EXPECT_GE(LargestDifference(*fromDevice, *picture), 70) << "the picture is flipped";
    // The graph's time base is a millisecond.
    EXPECT_EQ(fromDevice->GetTimeStamp(), 1'235'000);
    EXPECT_EQ(inMemory->GetTimeStamp(), 1'235'000);
    EXPECT_EQ(fromDevice->GetFrameInfo().width, 640u);
    EXPECT_EQ(fromDevice->GetFrameInfo().aspectNum, 4);
}
