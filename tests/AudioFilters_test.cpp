// libavfilter's common audio filters take the frames the bridge hands out: a stream in pieces of
// awkward sizes (CreateDataAudio, then cuts) goes through CreateAVFrame into each graph, in a
// child process, and comes out as it does when FFmpeg's own frames of the same samples go in.

#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "support/AudioPieces.h"
#include "support/ChildProcess.h"
#include "support/EncodeDecode.h"
#include "support/FFmpegObjects.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::AudioStream;
using Testing::DecodedFrame;
using Testing::OwnedFrame;

namespace {

constexpr int Rate = 44100;
constexpr std::int64_t FirstPts = 4410;

struct AudioFilterCase {
    const char* name;
    const char* graph; // between the source and the sink
};

void PrintTo(const AudioFilterCase& test, std::ostream* out) { *out << test.name; }

// dynaudnorm works in frames of 100 ms here: with its default of 500 ms the stream is shorter
// than one of its frames, and FFmpeg 5.1's dynaudnorm then reads past its own buffer at the end
// of the stream (valgrind shows it with FFmpeg's own frames too).
const AudioFilterCase Filters[] = {
    {"Volume", "volume=0.5"},
    {"VolumeFixed", "volume=volume=0.5:precision=fixed"},
    {"Aresample", "aresample=48000"},
    {"Amix", "asplit[a][b];[a][b]amix=inputs=2"},
    {"Pan", "pan=mono|c0=0.5*c0+0.5*c1"},
    {"Atrim", "atrim=start_sample=5:end_sample=6000"},
    {"Asetnsamples", "asetnsamples=n=256"},
    {"Dynaudnorm", "dynaudnorm=f=100"},
    {"Aformat", "aformat=sample_fmts=s16"},
    {"Afade", "afade=t=in:ns=2000"},
    {"Highpass", "highpass=f=200"},
    {"Acompressor", "acompressor"},
    {"Atempo", "atempo=1.25"},
    {"Aecho", "aecho=0.8:0.9:10:0.3"},
};

struct AudioFormatCase {
    const char* name;
    AVSampleFormat format;
};

void PrintTo(const AudioFormatCase& test, std::ostream* out) { *out << test.name; }

const AudioFormatCase Formats[] = {
    {"Fltp", AV_SAMPLE_FMT_FLTP},
    {"S16", AV_SAMPLE_FMT_S16},
    {"S32p", AV_SAMPLE_FMT_S32P},
    {"Dbl", AV_SAMPLE_FMT_DBL},
};

struct GraphFree {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using OwnedGraph = std::unique_ptr<AVFilterGraph, GraphFree>;

struct InOutFree {
    void operator()(AVFilterInOut* ends) const { avfilter_inout_free(&ends); }
};
using OwnedInOut = std::unique_ptr<AVFilterInOut, InOutFree>;

// ---- the child's work --------------------------------------------------------------------------

// An end of the parsed graph joined to `filter` under `name`.
OwnedInOut End(const char* name, AVFilterContext* filter)
{
    OwnedInOut end(avfilter_inout_alloc());
    if (!end)
        throw std::bad_alloc();
    end->name = av_strdup(name);
    end->filter_ctx = filter;
    return end;
}

// A single-threaded graph from an audio buffer source of the stream's kind through `description`
// to a buffer sink; the source is the graph's first filter, the sink its second.
OwnedGraph Graph(const AudioStream& stream, const char* description)
{
    OwnedGraph graph(avfilter_graph_alloc());
    if (!graph)
        throw std::bad_alloc();
    graph->nb_threads = 1;
    const std::string arguments = "time_base=1/" + std::to_string(stream.rate)
        + ":sample_rate=" + std::to_string(stream.rate) + ":sample_fmt=" + av_get_sample_fmt_name(stream.format)
        + ":channel_layout=" + Proc::ChannelLayouts::Name(stream.layout);
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    Testing::CheckStatus(avfilter_graph_create_filter(
                             &source, avfilter_get_by_name("abuffer"), "in", arguments.c_str(), nullptr, graph.get()),
        "abuffer");
    Testing::CheckStatus(
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph.get()),
        "abuffersink");
    AVFilterInOut* sourceEnd = End("in", source).release();
    AVFilterInOut* sinkEnd = End("out", sink).release();
    const int parsed = avfilter_graph_parse_ptr(graph.get(), description, &sinkEnd, &sourceEnd, nullptr);
    avfilter_inout_free(&sourceEnd);
    avfilter_inout_free(&sinkEnd);
    Testing::CheckStatus(parsed, std::string("avfilter_graph_parse_ptr(") + description + ")");
    Testing::CheckStatus(avfilter_graph_config(graph.get(), nullptr), "avfilter_graph_config");
    return graph;
}

void Drain(AVFilterContext& sink, std::vector<DecodedFrame>& out)
{
    const OwnedFrame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    for (;;) {
        const int status = av_buffersink_get_frame(&sink, frame.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        Testing::CheckStatus(status, "av_buffersink_get_frame");
        out.push_back(Testing::Decoded(*frame));
        av_frame_unref(frame.get());
    }
}

// Sends `frames` through the graph `description`, then the end of the stream: what came out.
std::string Filter(const AudioStream& stream, const char* description, const std::vector<OwnedFrame>& frames)
{
    const OwnedGraph graph = Graph(stream, description);
    AVFilterContext& source = *graph->filters[0];
    AVFilterContext& sink = *graph->filters[1];
    std::vector<DecodedFrame> out;
    for (const OwnedFrame& frame : frames) {
        Testing::CheckStatus(av_buffersrc_add_frame(&source, frame.get()), "av_buffersrc_add_frame");
        Drain(sink, out);
    }
    Testing::CheckStatus(av_buffersrc_add_frame(&source, nullptr), "av_buffersrc_add_frame(end)");
    Drain(sink, out);
    return Testing::Flatten(out);
}

// The pieces as the bridge hands them out, or as FFmpeg's own frames of the same samples.
std::vector<OwnedFrame> Pieces(const AudioStream& stream, bool bridge)
{
    std::vector<OwnedFrame> frames;
    std::int64_t begin = 0;
    for (const Testing::AudioCut& cut : Testing::AwkwardCuts()) {
        frames.push_back(bridge ? CreateAVFrame(*Testing::CutPiece(stream, begin, cut), {1, stream.rate})
                                : Testing::FFmpegFrame(stream, begin, cut.length));
        begin += cut.length;
    }
    return frames;
}

class AudioFilters : public testing::TestWithParam<std::tuple<AudioFilterCase, AudioFormatCase>> {};

TEST_P(AudioFilters, GiveWhatFFmpegsOwnFramesGive)
{
    const AudioFilterCase& filter = std::get<0>(GetParam());
    const AudioStream stream{std::get<1>(GetParam()).format, Rate, AV_CH_LAYOUT_STEREO, FirstPts};
    const auto run = [&](bool bridge) {
        return Testing::RunInChild([&] { return Filter(stream, filter.graph, Pieces(stream, bridge)); });
    };
    const Testing::ChildOutcome expected = run(false);
    ASSERT_TRUE(expected.returned) << "FFmpeg's own frames: " << expected.failure;
    const Testing::ChildOutcome outcome = run(true);
    ASSERT_TRUE(outcome.returned) << filter.graph << ": " << outcome.failure;

    const std::vector<DecodedFrame> frames = Testing::Unflatten(outcome.output);
    const std::vector<DecodedFrame> expectedFrames = Testing::Unflatten(expected.output);
    ASSERT_FALSE(expectedFrames.empty());
    ASSERT_EQ(frames.size(), expectedFrames.size());
    for (std::size_t index = 0; index < frames.size(); ++index) {
        EXPECT_EQ(frames[index].pts, expectedFrames[index].pts) << "frame " << index;
        EXPECT_EQ(frames[index].samples, expectedFrames[index].samples) << "frame " << index;
        EXPECT_EQ(frames[index].format, expectedFrames[index].format) << "frame " << index;
        EXPECT_TRUE(frames[index].planes == expectedFrames[index].planes) << "frame " << index << ": other samples";
    }
}

INSTANTIATE_TEST_SUITE_P(Libavfilter, AudioFilters,
    testing::Combine(testing::ValuesIn(Filters), testing::ValuesIn(Formats)),
    [](const testing::TestParamInfo<std::tuple<AudioFilterCase, AudioFormatCase>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
