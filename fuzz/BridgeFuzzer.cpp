// Fuzz target over the FFmpeg bridge: a decoder's or demuxer's AVFrames (video and audio) and
// AVPackets, as FFmpeg makes them and contradicting themselves (crop fields beyond the picture,
// channel layouts of every order, planes missing or short, packets beyond their buffers), with
// time bases from the input, zero and negative ones included, go in through the wrap calls; what
// they give goes back out through CreateAVFrame and CreateAVPacket, in again, and through
// MakePadColor into PicturePad. A refusal is a documented exception that leaves the caller's
// structure as it was; an accepted object shows only bytes inside memory it holds, even after the
// caller dropped its own references; every time is av_rescale_q's.

#include "BlobModel.h"
#include "CallerStructures.h"
#include "FFBridge/FFBridge.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/FrameFlags.h"
#include "Proc/Private/MediaTime.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Tolvek;
using namespace Tolvek::Proc;
using namespace Fuzz;

namespace {

// ---- times ----------------------------------------------------------------------------------

constexpr AVRational microseconds{1, 1000000};

// Seven times in eight the time base comes from the list, otherwise both numbers are arbitrary.
// Either way it may be zero or negative, so callers test it with Positive before they expect
// success.
AVRational TimeBase(Input& input)
{
    static constexpr AVRational common[] = {{1, 1000000}, {1, 90000}, {1, 48000}, {1, 1000}, {1001, 30000}, {1, 25},
        {1, 1}, {1, 1000000000}, {1, INT_MAX}, {INT_MAX, 1}, {0, 1}, {1, 0}, {0, 0}, {-1, 1}, {1, -1}, {INT_MIN, 1}};
    if (input.ConsumeIntegralInRange(0, 7) != 0)
        return input.PickValueInArray(common);
    return {input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>()};
}

// Both parts must be positive: -1/-1 is refused although its quotient is 1.
bool Positive(AVRational timeBase) { return timeBase.num > 0 && timeBase.den > 0; }

// A time base no finer than a microsecond: its times come back from microseconds unchanged.
bool Coarse(AVRational timeBase) { return static_cast<long long>(timeBase.num) * 1000000 >= timeBase.den; }

// This text has to follow the library's message word for word. For 0/1 it is "Time base 0/1 is not
// positive".
std::string TimeBaseRefusal(AVRational timeBase)
{
    return "Time base " + std::to_string(timeBase.num) + "/" + std::to_string(timeBase.den) + " is not positive";
}

// Refused with std::invalid_argument naming the time base.
template <class Call> void ExpectTimeBaseRefused(Call call, AVRational timeBase, const char* what)
{
    ExpectRaise<std::invalid_argument>(call, TimeBaseRefusal(timeBase).c_str(), what);
}

// The conversion expected on the way in: 90000 ticks of 1/90000 are 1000000 microseconds. A
// missing time must pass through as it is and not be rescaled like a number.
long long FromFFmpeg(std::int64_t time, AVRational timeBase)
{
    return time == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(time, timeBase, microseconds);
}

// FFmpeg writes an unknown duration as 0, while the objects under test use AV_NOPTS_VALUE. At
// 1/90000, 3600 ticks become 40000 microseconds and 0 becomes "unknown".
long long DurationFromFFmpeg(std::int64_t duration, AVRational timeBase)
{
    return duration == 0 ? AV_NOPTS_VALUE : FromFFmpeg(duration, timeBase);
}

// The way out, which may lose precision: 40000 microseconds are 3600 ticks of 1/90000, but 1
// microsecond is 0 ticks of 1/1000.
std::int64_t ToFFmpeg(long long time, AVRational timeBase)
{
    return time == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(time, microseconds, timeBase);
}

// An unknown duration goes out as 0. A known one too short for the time base rounds to 0 as well,
// and would then come back in as unknown.
std::int64_t DurationToFFmpeg(long long duration, AVRational timeBase)
{
    return duration == AV_NOPTS_VALUE ? 0 : ToFFmpeg(duration, timeBase);
}

// A time on FFmpeg's side that went in through `timeBase` and out through it again: unchanged
// when the time base is coarse and the microseconds did not overflow.
void ExpectRoundTrip(std::int64_t original, long long microsecondsValue, std::int64_t back, AVRational timeBase)
{
    // With 1/25, 3 ticks become 120000 microseconds and 3 again. With 1/1000000000, 1499 ticks
    // become 1 microsecond and then 1000, so finer time bases are not held to this.
    if (Coarse(timeBase) && microsecondsValue != AV_NOPTS_VALUE)
        Require(back == original, "a time from a coarse time base does not come back unchanged");
}

// About one time in six there is no time at all, which exercises the AV_NOPTS_VALUE path of the
// conversions above.
std::int64_t FFmpegTime(Input& input)
{
    return input.ConsumeIntegralInRange(0, 5) == 0 ? AV_NOPTS_VALUE
                                                   : input.Time(input.ConsumeIntegralInRange(0, 100000));
}

// ---- video ----------------------------------------------------------------------------------

// Crop fields inside the picture (at least one pixel left), or reaching beyond it.
bool SetCrop(Input& input, AVFrame& frame)
{
    // Negative dimensions are raised to 0 before the cast, which would otherwise turn them into
    // huge unsigned numbers.
    const auto width = static_cast<std::size_t>(std::max(frame.width, 0)),
               height = static_cast<std::size_t>(std::max(frame.height, 0));
    // A picture without width or height has no pixel to leave, so it always takes the branch
    // below.
    if (input.ConsumeIntegralInRange(0, 3) != 0 && width > 0 && height > 0) {
        frame.crop_left = input.ConsumeIntegralInRange<std::size_t>(0, width - 1);
        // The right crop is limited by the left one: at width 48 and a left crop of 10 it is at
        // most 37, which leaves one column. Top and bottom work the same way.
        frame.crop_right = input.ConsumeIntegralInRange<std::size_t>(0, width - 1 - frame.crop_left);
        frame.crop_top = input.ConsumeIntegralInRange<std::size_t>(0, height - 1);
        frame.crop_bottom = input.ConsumeIntegralInRange<std::size_t>(0, height - 1 - frame.crop_top);
        return true;
    }
    // Any pick leaves the picture on at least one axis, because no edge is below the smaller side
    // of a non-empty one. In 48 by 10, a left crop of 10 fits, but the top crop is then at least
    // 10, the whole height. The last value added to the width wraps to 0, which a check that
    // simply sums the fields would let through.
    const std::size_t edges[] = {width, width + 1, height, height + 1, SIZE_MAX, SIZE_MAX - width + 1};
    frame.crop_left = input.PickValueInArray(edges);
    frame.crop_right = input.PickValueInArray(edges);
    frame.crop_top = input.PickValueInArray(edges);
    frame.crop_bottom = input.PickValueInArray(edges);
    return false;
}

// Crop fields a decoder leaves: none, or an origin on the chroma grid of a format of whole-byte
// pixels, which Subframe takes.
bool DecoderCrop(const AVFrame& frame)
{
    if (!frame.crop_left && !frame.crop_right && !frame.crop_top && !frame.crop_bottom)
        return true;
    const auto* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    const auto format = static_cast<AVPixelFormat>(frame.format);
    return descriptor && !UnitFormat(format) && (frame.crop_left & ((1u << descriptor->log2_chroma_w) - 1)) == 0
        && (frame.crop_top & ((1u << descriptor->log2_chroma_h) - 1)) == 0;
}

// Whether a frame or packet that carries a time base (FFmpeg 4.3's carry none) carries `timeBase`.
bool SameTimeBase(const std::optional<AVRational>& stored, AVRational timeBase)
{
    return !stored || av_cmp_q(*stored, timeBase) == 0;
}

// The AVFrame CreateAVFrame gives: the visible picture, its planes the frame's own and inside the
// buffers it references, its times in `timeBase`.
void CheckOutgoingPicture(const IDataVideo& video, const AVFrame& out, AVRational timeBase)
{
    const Conf::FrameInfo& info = video.GetFrameInfo();
    Require(out.width == static_cast<int>(info.width) && out.height == static_cast<int>(info.height),
        "an outgoing AVFrame is not the visible size");
    Require(!out.crop_left && !out.crop_right && !out.crop_top && !out.crop_bottom, "an outgoing AVFrame has crop");
    Require(out.pts == ToFFmpeg(video.GetTimeStamp(), timeBase), "an outgoing AVFrame's pts");
    Require(MediaTime::FrameDuration(out) == DurationToFFmpeg(video.GetDuration(), timeBase),
        "an outgoing AVFrame's duration");
    Require(SameTimeBase(MediaTime::StoredTimeBase(out), timeBase), "an outgoing AVFrame's time base");
    for (unsigned char index = 0; index < GetPlanesCount(video); ++index) {
        Details::PlaneTemplate<1> plane;
        if (!Completes([&] { plane = video.GetPlaneConst(index); }, "GetPlaneConst"))
            continue;
        // A plane of one row (PAL8's palette) has no stride to agree on.
        Require(out.data[index] == plane.data && (plane.height <= 1 || out.linesize[index] == plane.stride),
            "an outgoing AVFrame's plane is not the frame's");
        CheckPlane(out, plane);
    }
}

// The video frame's picture goes out as an AVFrame and comes in again as a frame of the same
// picture and times.
void VideoOutAndIn(Input& input, const IDataVideo& video, bool software)
{
    // This time base is drawn anew and need not be the one the frame came in with, so times also
    // go out in units they never had.
    const AVRational timeBase = TimeBase(input);
    if (!Positive(timeBase))
        return ExpectTimeBaseRefused([&] { CreateAVFrame(video, timeBase); }, timeBase, "CreateAVFrame(video)");
    AVFramePtr out;
    if (!Completes([&] { out = CreateAVFrame(video, timeBase); }, "CreateAVFrame(video)"))
        return;
    CheckOutgoingPicture(video, *out, timeBase);
    boost::intrusive_ptr<IDataVideo> again;
    const bool made = Completes([&] { again = CreateDataVideo(*out, timeBase); }, "CreateDataVideo(outgoing)");
    // Only a software frame built without a fault must be accepted again. For hardware frames and
    // broken ones a documented refusal is as good as success.
    Require(made || !software, "an outgoing AVFrame is refused coming in");
    if (!made)
        return;
    // Dropping the AVFrame first means that the checks below pass only if the new frame holds its
    // own references to the picture.
    if (input.ConsumeBool())
        out.reset();
    Require(again->GetFrameInfo().width == video.GetFrameInfo().width
            && again->GetFrameInfo().height == video.GetFrameInfo().height,
        "a picture changed its size going out and in");
    // `out` may be gone by now, so the original time is computed again. CheckOutgoingPicture has
    // already shown it equal to `out->pts`.
    ExpectRoundTrip(ToFFmpeg(video.GetTimeStamp(), timeBase), again->GetTimeStamp(),
        ToFFmpeg(again->GetTimeStamp(), timeBase), timeBase);
    CheckPlanes(*again);
}

// A pad colour for the frame's format, painted in a band round it.
void PadWithColour(Input& input, IDataVideo& video, bool hardware)
{
    // The components are drawn in separate declarators because these are evaluated in order. Drawn
    // as arguments of one call, their order would be unspecified and a saved input could change
    // its meaning between builds.
    const std::uint8_t red = input.ConsumeIntegral<std::uint8_t>(), green = input.ConsumeIntegral<std::uint8_t>(),
                       blue = input.ConsumeIntegral<std::uint8_t>(), alpha = input.ConsumeIntegral<std::uint8_t>();
    PixColor colour{};
    const bool made = Completes([&] { colour = MakePadColor(video, red, green, blue, alpha); }, "MakePadColor");
    // This works one way only: hardware surfaces must refuse a colour, while a software format may
    // refuse it too.
    Require(!made || !hardware, "a pad colour for a hardware surface");
    if (!made)
        return;
    const unsigned band = input.ConsumeIntegralInRange(0u, 9u);
    // The four amounts differ so that mixed-up sides show: a band of 9 gives 9, 4, 3 and 1. A
    // refusal is accepted, but the planes must be intact after either outcome.
    Completes([&] { video.PicturePad(band, band / 2, band / 3, band % 4, colour.bytes); }, "PicturePad");
    CheckPlanes(video);
}

void VideoThroughBridge(Input& input)
{
    const bool hardware = input.ConsumeIntegralInRange(0, 15) == 0;
    const AVPixelFormat format = hardware ? HardwareFormat(input) : SoftwareFormat(input);
    const int width = input.ConsumeIntegralInRange(1, 48), height = input.ConsumeIntegralInRange(1, 48);
    CallerFrame caller;
    AVFrame& frame = caller.Frame();
    if (hardware) {
        frame.format = format;
        frame.width = width;
        frame.height = height;
    } else if (!caller.Build(input, format, width, height)) {
        return;
    }
    const auto fault = hardware || input.ConsumeBool()
        ? FrameFault::None
        : static_cast<FrameFault>(input.ConsumeIntegralInRange(1, static_cast<int>(FrameFault::Count) - 1));
    if (fault != FrameFault::None)
        caller.Break(input, fault);
    const bool cropInside = input.ConsumeBool() ? SetCrop(input, frame) : true;
    frame.pts = FFmpegTime(input);
    MediaTime::SetFrameDuration(frame, FFmpegTime(input));
    FrameFlags::SetKeyFrame(frame, input.ConsumeBool());
    frame.sample_aspect_ratio = {input.ConsumeIntegralInRange(0, 40), input.ConsumeIntegralInRange(0, 40)};
    const AVRational timeBase = TimeBase(input);

    const Bytes before = BytesOf(frame);
    boost::intrusive_ptr<IDataVideo> video;
    if (!Positive(timeBase)) {
        ExpectTimeBaseRefused([&] { CreateDataVideo(frame, timeBase); }, timeBase, "CreateDataVideo");
        return Require(BytesOf(frame) == before, "CreateDataVideo changed the caller's AVFrame");
    }
    const bool made = Completes([&] { video = CreateDataVideo(frame, timeBase); }, "CreateDataVideo");
    Require(BytesOf(frame) == before, "CreateDataVideo changed the caller's AVFrame");
    const bool software = !hardware && fault == FrameFault::None && frame.buf[0];
    Require(made || !software || !cropInside || !DecoderCrop(frame), "a decoder's frame is refused");
    Require(!made || cropInside, "crop fields beyond the picture are accepted");
    if (!made)
        return;
    const Conf::FrameInfo& info = video->GetFrameInfo();
    Require(info.width == frame.width - frame.crop_left - frame.crop_right
            && info.height == frame.height - frame.crop_top - frame.crop_bottom,
        "a frame is not the visible picture");
    const AVFrame& own = video->GetFrame();
    Require(!own.crop_left && !own.crop_right && !own.crop_top && !own.crop_bottom, "a frame keeps crop fields");
    Require(FrameFlags::IsKeyFrame(own) == FrameFlags::IsKeyFrame(frame), "a frame lost its key-frame flag");
    Require(video->GetTimeStamp() == FromFFmpeg(frame.pts, timeBase), "a frame's time stamp");
    Require(
        video->GetDuration() == DurationFromFFmpeg(MediaTime::FrameDuration(frame), timeBase), "a frame's duration");
    const std::int64_t pts = frame.pts;
    caller.Release(input.ConsumeBool());
    CheckPlanes(*video);
    for (int step = input.ConsumeIntegralInRange(1, 4); step > 0; --step) {
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            VideoOutAndIn(input, *video, software);
            break;
        case 1:
            PadWithColour(input, *video, hardware);
            break;
        default:
            ExerciseVideo(input, video);
            break;
        }
    }
    AVFramePtr out;
    if (Completes([&] { out = CreateAVFrame(*video, timeBase); }, "CreateAVFrame(video)"))
        ExpectRoundTrip(pts, video->GetTimeStamp(), out->pts, timeBase);
}

// ---- audio ----------------------------------------------------------------------------------

constexpr AVSampleFormat sampleFormats[] = {AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_FLT,
    AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_U8P, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_FLTP,
    AV_SAMPLE_FMT_DBLP, AV_SAMPLE_FMT_S64, AV_SAMPLE_FMT_S64P};
constexpr std::uint64_t standardMasks[] = {AV_CH_LAYOUT_MONO, AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_2POINT1,
    AV_CH_LAYOUT_SURROUND, AV_CH_LAYOUT_QUAD, AV_CH_LAYOUT_5POINT0, AV_CH_LAYOUT_5POINT1, AV_CH_LAYOUT_5POINT1_BACK,
    AV_CH_LAYOUT_6POINT1, AV_CH_LAYOUT_7POINT1, AV_CH_LAYOUT_7POINT1_WIDE, AV_CH_LAYOUT_OCTAGONAL,
    AV_CH_LAYOUT_HEXADECAGONAL, AV_CH_LAYOUT_STEREO_DOWNMIX};
// FFmpeg accepts a native mask by its bits and counts them as channels: 0x5 has two channels
// without being the stereo mask 0x3. StandardMask decides which of these must be refused.
constexpr std::uint64_t otherMasks[] = {0x5, 0xc, 0x8, 0x100, 0x7ff, 0xffffffffull, 1ull << 63};

// Sets a frame's channel layout to one of any order FFmpeg has: a mask (standard or not) or none,
// and from FFmpeg 5.1 on custom and ambisonic orders too (4.3's layouts are a count and a mask);
// false when FFmpeg makes no such layout.
bool SetLayout(Input& input, AVFrame& frame)
{
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0: {
        const std::uint64_t mask = input.PickValueInArray(standardMasks);
        ChannelLayouts::SetChannels(frame, av_popcount64(mask), mask);
        return true;
    }
    case 1: {
        const std::uint64_t mask = input.PickValueInArray(otherMasks);
        ChannelLayouts::SetChannels(frame, av_popcount64(mask), mask);
        return true;
    }
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)
    case 3: {
        // FFmpeg 5.1 has no maker of custom layouts; av_channel_layout_uninit frees the map.
        av_channel_layout_uninit(&frame.ch_layout);
        const int channels = input.ConsumeIntegralInRange(1, 10);
        frame.ch_layout.u.map = static_cast<AVChannelCustom*>(av_calloc(channels, sizeof(AVChannelCustom)));
        Require(frame.ch_layout.u.map, "av_calloc");
        frame.ch_layout.order = AV_CHANNEL_ORDER_CUSTOM;
        frame.ch_layout.nb_channels = channels;
        for (int channel = 0; channel < channels; ++channel)
            frame.ch_layout.u.map[channel].id = static_cast<AVChannel>(input.ConsumeIntegralInRange(0, 40));
        return true;
    }
    case 4:
        av_channel_layout_uninit(&frame.ch_layout);
        frame.ch_layout.order = AV_CHANNEL_ORDER_AMBISONIC;
        frame.ch_layout.nb_channels = input.PickValueInArray({4, 9, 16});
        return true;
#endif
    default:
        ChannelLayouts::SetChannels(frame, input.ConsumeIntegralInRange(1, 24), 0);
        return true;
    }
}

// The standard layout's mask that the frame's layout stands for, 0 when there is none.
std::uint64_t StandardMask(const AVFrame& frame)
{
    std::uint64_t mask = 0;
    try {
        mask = ChannelLayouts::MaskOf(frame);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    return ChannelLayoutTolvekFromFFMPEG(mask) == Conf::ChannelLayout::None ? 0 : mask;
}

// The ways a caller's audio AVFrame can contradict itself.
enum class AudioFault {
    // None has to stay first, with value 0: faults are drawn from 1 to Count - 1.
    None,
    MissingPlane, // a plane the samples need is null
    ShortPlanes,  // linesize shorter than the samples
    LongLinesize, // linesize beyond the buffers
    MoreSamples,  // more samples than the planes hold
    NoExtended,   // extended_data null
    OtherLayout,  // a layout of another channel count after the planes were made
    NoSamples,    // nb_samples 0
    Count
};

// A caller's audio frame with its planes from av_frame_get_buffer, as decoders hand them out.
class CallerAudio {
public:
    CallerAudio()
        : frame_(av_frame_alloc())
    {
        Require(frame_, "av_frame_alloc");
    }
    ~CallerAudio()
    {
        // A fault may have nulled `extended_data`. With more than eight planes it is a separately
        // allocated array, which av_frame_free can release only if the pointer is back in place.
        frame_->extended_data = extended_;
        av_frame_free(&frame_);
    }
    // The class owns one AVFrame through a raw pointer, and a copy would free it twice.
    CallerAudio(const CallerAudio&) = delete;
    CallerAudio& operator=(const CallerAudio&) = delete;

    AVFrame& Frame() { return *frame_; }

    bool Build(Input& input)
    {
        frame_->format = input.PickValueInArray(sampleFormats);
        frame_->sample_rate = input.PickValueInArray({8000, 44100, 48000, 0, -1});
        frame_->nb_samples = input.ConsumeIntegralInRange(1, 300);
        if (!SetLayout(input, *frame_) || av_frame_get_buffer(frame_, input.PickValueInArray({0, 1, 16, 32})) < 0)
            return false;
        extended_ = frame_->extended_data;
        const int planes = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame_->format))
            ? ChannelLayouts::Channels(*frame_)
            : 1;
        for (int plane = 0; plane < planes; ++plane)
            Fill(frame_->extended_data[plane], static_cast<std::size_t>(frame_->linesize[0]),
                input.ConsumeIntegral<std::uint8_t>());
        return true;
    }

    void Break(Input& input, AudioFault fault)
    {
        const int planes = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame_->format))
            ? ChannelLayouts::Channels(*frame_)
            : 1;
        switch (fault) {
        case AudioFault::MissingPlane: {
            const int plane = input.ConsumeIntegralInRange(0, planes - 1);
            frame_->extended_data[plane] = nullptr;
            if (plane < AV_NUM_DATA_POINTERS)
                frame_->data[plane] = nullptr;
            break;
        }
        case AudioFault::ShortPlanes:
            frame_->linesize[0] = input.ConsumeIntegralInRange(0, std::max(frame_->linesize[0] - 1, 0));
            break;
        case AudioFault::LongLinesize:
            frame_->linesize[0] += input.PickValueInArray({1, 64, 4096, 1 << 20});
            frame_->nb_samples += input.ConsumeIntegralInRange(0, 1 << 16);
            break;
        case AudioFault::MoreSamples:
            frame_->nb_samples += input.PickValueInArray({1, 64, 4096, INT_MAX / 64});
            break;
        case AudioFault::NoExtended:
            frame_->extended_data = nullptr;
            break;
        case AudioFault::OtherLayout:
            OtherLayout(input, planes);
            break;
        default:
            frame_->nb_samples = 0;
            break;
        }
    }

    // A layout of another channel count, whose planes still fit the frame's array of them: an
    // array shorter than the layout says is no more to be found out than any wrong pointer.
    void OtherLayout(Input& input, int planes)
    {
        const int listed = frame_->extended_data == frame_->data ? AV_NUM_DATA_POINTERS : planes;
        // The old layout is kept in a frame of its own: av_frame_copy_props copies no layout, a
        // reference does.
        AVFrame* old = av_frame_alloc();
        Require(old && av_frame_ref(old, frame_) == 0, "av_frame_ref");
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame_->format));
        if (!SetLayout(input, *frame_) || (planar && ChannelLayouts::Channels(*frame_) > listed))
            ChannelLayouts::SetChannels(*frame_, ChannelLayouts::Channels(*old), ChannelLayouts::Mask(*old));
        av_frame_free(&old);
    }

    // The caller drops its frame's references: the object copied the samples.
    void Release()
    {
        // Restored for the same reason as in the destructor, since av_frame_unref frees a separate
        // array too.
        frame_->extended_data = extended_;
        av_frame_unref(frame_);
        // Unreferencing resets `extended_data`, so the new value is remembered. The destructor
        // would otherwise put back a pointer to a freed array.
        extended_ = frame_->extended_data;
    }

private:
    AVFrame* frame_;
    std::uint8_t** extended_ = nullptr;
};

// The AVFrame CreateAVFrame gives: the frame's description, its times in `timeBase`, and planes
// laid out at least as av_frame_get_buffer lays them out (aligned, linesize[0] the samples
// rounded up to 32, each inside its buffer), either the frame's own inside the one buffer over its
// blob or a copy of the samples.
void CheckOutgoingSamples(const IDataAudio& audio, AVFrame& out, AVRational timeBase)
{
    const Conf::SampleInfo info = audio.GetSampleInfo();
    Require(out.format == SampleFormatFFMPEGFromTolvek(info.sampleFormat.format), "an outgoing frame's format");
    Require(out.nb_samples == audio.GetSampleCount() && out.sample_rate == audio.GetSampleRate(),
        "an outgoing frame's samples");
    Require(ChannelLayouts::Mask(out) == ChannelLayoutFFMPEGFromTolvek(info.channelLayout.layout)
            && ChannelLayouts::MaskOf(out) == ChannelLayouts::Mask(out)
            && ChannelLayouts::Channels(out) == audio.GetChannelsCount(),
        "an outgoing frame's channel layout");
    Require(out.pts == ToFFmpeg(audio.GetTimeStamp(), timeBase), "an outgoing frame's pts");
    Require(MediaTime::FrameDuration(out) == DurationToFFmpeg(audio.GetDuration(), timeBase),
        "an outgoing frame's duration");
    int padded = 0;
    Require(av_samples_get_buffer_size(
                &padded, audio.GetChannelsCount(), out.nb_samples, static_cast<AVSampleFormat>(out.format), 0)
                >= 0
            && out.linesize[0] >= padded,
        "an outgoing frame's planes lack FFmpeg's padding");
    const bool shared = out.buf[0]->data == audio.GetBlob()->GetData();
    Require(!shared || !out.buf[1], "an outgoing frame over the blob holds one buffer");
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        const AudioPlaneConst plane = audio.GetPlaneConst(index);
        Require(!shared || out.extended_data[index] == plane.data, "an outgoing frame's plane is not the frame's");
        Require(reinterpret_cast<std::uintptr_t>(out.extended_data[index]) % 64 == 0,
            "an outgoing frame's plane is not aligned as FFmpeg aligns it");
        const AVBufferRef* buffer = av_frame_get_plane_buffer(&out, index);
        Require(buffer
                && Within(reinterpret_cast<std::uintptr_t>(out.extended_data[index]),
                    static_cast<std::uint64_t>(out.linesize[0]), buffer->data, buffer->size),
            "an outgoing frame's plane lies outside its buffer");
        Require(std::memcmp(out.extended_data[index], plane.data, static_cast<std::size_t>(plane.size)) == 0,
            "an outgoing frame's samples are not the frame's");
    }
}

// An audio frame's samples as they lie in the caller's planes.
void ExpectSamples(const IDataAudio& audio, const AVFrame& frame)
{
    for (std::uint8_t index = 0; index < audio.GetSampleInfo().GetPlanesCount(); ++index) {
        const AudioPlaneConst plane = audio.GetPlaneConst(index);
        // Only the bytes of the samples count. Padding up to `linesize` may differ between the two
        // frames.
        Require(std::memcmp(plane.data, frame.extended_data[index], static_cast<std::size_t>(plane.size)) == 0,
            "an audio frame's samples are not the caller's");
    }
}

// The audio frame's samples go out as an AVFrame that outlives the frame if the input says so,
// and come in again as the same samples.
void AudioOutAndIn(Input& input, boost::intrusive_ptr<IDataAudio> audio)
{
    // `audio` is passed by value, so this function holds a reference of its own that it can drop
    // below.
    const AVRational timeBase = TimeBase(input);
    if (!Positive(timeBase))
        return ExpectTimeBaseRefused([&] { CreateAVFrame(*audio, timeBase); }, timeBase, "CreateAVFrame(audio)");
    // These calls are not wrapped in Completes: the frame has already been accepted and still has
    // samples, so a refusal is not among the expected outcomes.
    const AVFramePtr out = CreateAVFrame(*audio, timeBase);
    CheckOutgoingSamples(*audio, *out, timeBase);
    const boost::intrusive_ptr<IDataAudio> again = CreateDataAudio(*out, timeBase);
    CheckAudioFrame(*again);
    ExpectSamples(*again, *out);
    ExpectRoundTrip(out->pts, again->GetTimeStamp(), ToFFmpeg(again->GetTimeStamp(), timeBase), timeBase);
    // This frees the samples only when no one else holds the frame, as with a clone passed in as a
    // temporary. Reading the planes below then shows whether `out` stands on its own.
    if (input.ConsumeBool())
        audio.reset();
    // The sizes come from `again`, because `audio` may be null by now.
    for (std::uint8_t index = 0; index < again->GetSampleInfo().GetPlanesCount(); ++index)
        Touch(out->extended_data[index], static_cast<std::size_t>(again->GetPlaneConst(index).size));
}

void AudioThroughBridge(Input& input)
{
    CallerAudio caller;
    if (!caller.Build(input))
        return;
    const auto fault = input.ConsumeBool()
        ? AudioFault::None
        : static_cast<AudioFault>(input.ConsumeIntegralInRange(1, static_cast<int>(AudioFault::Count) - 1));
    if (fault != AudioFault::None)
        caller.Break(input, fault);
    AVFrame& frame = caller.Frame();
    frame.pts = FFmpegTime(input);
    const AVRational timeBase = TimeBase(input);

    const Bytes before = BytesOf(frame);
    boost::intrusive_ptr<IDataAudio> audio;
    if (!Positive(timeBase))
        ExpectTimeBaseRefused([&] { CreateDataAudio(frame, timeBase); }, timeBase, "CreateDataAudio");
    const bool made
        = Positive(timeBase) && Completes([&] { audio = CreateDataAudio(frame, timeBase); }, "CreateDataAudio");
    Require(BytesOf(frame) == before, "CreateDataAudio changed the caller's AVFrame");
    const bool described
        = SampleFormatTolvekFromFFMPEG(frame.format) != Conf::SampleFormats::None && StandardMask(frame) != 0;
    Require(
        made || !Positive(timeBase) || fault != AudioFault::None || !described, "a decoder's audio frame is refused");
    Require(!made || described, "an audio frame of no described layout is accepted");
    if (!made)
        return;
    Require(audio->GetSampleCount() == frame.nb_samples && audio->GetChannelsCount() == ChannelLayouts::Channels(frame),
        "an audio frame is not the caller's samples");
    Require(ChannelLayoutFFMPEGFromTolvek(audio->GetChannelLayout()) == StandardMask(frame), "an audio frame's layout");
    Require(audio->GetTimeStamp() == FromFFmpeg(frame.pts, timeBase), "an audio frame's time stamp");
    CheckAudioFrame(*audio);
    if (fault == AudioFault::None)
        ExpectSamples(*audio, frame);
    caller.Release();
    for (int step = input.ConsumeIntegralInRange(1, 3); step > 0; --step) {
        const int count = audio->GetSampleCount();
        if (input.ConsumeBool())
            Completes([&] { audio->CutSamplesFromBegin(input.ConsumeIntegralInRange(0, count)); }, "cut at the start");
        else
            Completes([&] { audio->CutSamplesFromEnd(input.ConsumeIntegralInRange(0, count)); }, "cut at the end");
        if (audio->GetSampleCount() > 0)
            AudioOutAndIn(input, input.ConsumeBool() ? audio : audio->Clone(input.ConsumeBool()));
    }
}

// ---- packets --------------------------------------------------------------------------------

// The AVPacket CreateAVPacket gives: the packet's payload inside the buffer it references, its
// times in `timeBase`.
void CheckOutgoingPacket(const IDataPacket& packet, const AVPacket& out, AVRational timeBase)
{
    Require(out.buf && out.size == packet.GetSize()
            && Within(reinterpret_cast<std::uintptr_t>(out.data), static_cast<std::uint64_t>(out.size), out.buf->data,
                out.buf->size),
        "an outgoing packet's payload lies outside its buffer");
    Touch(out.data, static_cast<std::size_t>(out.size));
    Require(out.pts == ToFFmpeg(packet.GetTimeStamp(), timeBase), "an outgoing packet's pts");
    Require(out.dts == ToFFmpeg(packet.GetDecodeTimeStamp(), timeBase), "an outgoing packet's dts");
    Require(out.duration == DurationToFFmpeg(packet.GetDuration(), timeBase), "an outgoing packet's duration");
    Require(SameTimeBase(MediaTime::StoredTimeBase(out), timeBase), "an outgoing packet's time base");
}

// The packet goes out as an AVPacket and comes in again with the same payload and times; with
// its held AVPacket broken by its holder, it is refused going out.
void PacketOutAndIn(Input& input, const IDataPacket& packet)
{
    const AVRational timeBase = TimeBase(input);
    if (!Positive(timeBase))
        return ExpectTimeBaseRefused([&] { CreateAVPacket(packet, timeBase); }, timeBase, "CreateAVPacket");
    // This is the packet's own AVPacket and not a copy, so a change made here is seen by every
    // later call on the packet.
    AVPacket& held = *packet.GetPacket();
    if (held.buf && input.ConsumeIntegralInRange(0, 7) == 0) {
        const int size = held.size;
        // The smallest possible overrun: in a buffer of 100 bytes with the data at offset 20, 80
        // bytes remain and the size becomes 81.
        held.size = static_cast<int>(held.buf->size - (held.data - held.buf->data)) + 1;
        ExpectRaise<std::invalid_argument>(
            [&] { CreateAVPacket(packet, timeBase); }, nullptr, "CreateAVPacket over a packet beyond its buffer");
        // The true size must be back before the packet is used again, as the calls below expect it
        // to go out whole.
        held.size = size;
    }
    const AVPacketPtr out = CreateAVPacket(packet, timeBase);
    CheckOutgoingPacket(packet, *out, timeBase);
    // An AVPacket does not say which kind of media it carries, so the type has to be handed over
    // separately.
    const boost::intrusive_ptr<IDataPacket> again = CreateDataPacket(*out, timeBase, packet.GetMediaType());
    Require(again->GetSize() == packet.GetSize()
            && std::memcmp(
                   again->GetBlob()->GetData(), packet.GetBlob()->GetData(), static_cast<std::size_t>(packet.GetSize()))
                == 0,
        "a packet's payload changed going out and in");
    ExpectRoundTrip(out->pts, again->GetTimeStamp(), ToFFmpeg(again->GetTimeStamp(), timeBase), timeBase);
    ExpectRoundTrip(out->dts, again->GetDecodeTimeStamp(), ToFFmpeg(again->GetDecodeTimeStamp(), timeBase), timeBase);
    CheckPacketObject(*again);
}

void PacketThroughBridge(Input& input)
{
    CallerPacket caller;
    caller.Build(input);
    const auto fault = input.ConsumeBool()
        ? PacketFault::None
        : static_cast<PacketFault>(input.ConsumeIntegralInRange(1, static_cast<int>(PacketFault::Count) - 1));
    if (fault != PacketFault::None)
        caller.Break(input, fault);
    AVPacket& packet = *caller.Packet();
    packet.pts = FFmpegTime(input);
    packet.dts = FFmpegTime(input);
    packet.duration = FFmpegTime(input);
    const AVRational timeBase = TimeBase(input);
    const auto type = input.PickValueInArray({MediaType::Video, MediaType::Audio, MediaType::Subtitle});

    const Bytes before = BytesOf(packet);
    boost::intrusive_ptr<IDataPacket> made;
    if (!Positive(timeBase))
        ExpectTimeBaseRefused([&] { CreateDataPacket(packet, timeBase, type); }, timeBase, "CreateDataPacket");
    const bool accepted
        = Positive(timeBase) && Completes([&] { made = CreateDataPacket(packet, timeBase, type); }, "CreateDataPacket");
    Require(BytesOf(packet) == before, "CreateDataPacket changed the caller's AVPacket");
    Require(accepted || !Positive(timeBase) || fault != PacketFault::None, "a demuxer's packet is refused");
    if (!accepted)
        return;
    Require(made->GetTimeStamp() == FromFFmpeg(packet.pts, timeBase)
            && made->GetDecodeTimeStamp() == FromFFmpeg(packet.dts, timeBase)
            && made->GetDuration() == DurationFromFFmpeg(packet.duration, timeBase),
        "a packet's times");
    Require(made->GetMediaType() == type, "a packet's media type");
    if (fault == PacketFault::None) {
        CheckBlob(*made->GetBlob(), caller.Payload(), false);
        if (input.ConsumeBool())
            av_packet_unref(&packet);
    }
    caller.ReleaseOutside();
    CheckPacketObject(*made);
    for (int step = input.ConsumeIntegralInRange(1, 3); step > 0; --step) {
        if (input.ConsumeBool())
            PacketOutAndIn(input, *made);
        else
            ExercisePacket(input, made);
    }
}

// The numbers 0 to 2 must match the count given to RunOperations below, with the default standing
// for 2.
void Apply(Input& input, int operation)
{
    switch (operation) {
    case 0:
        return VideoThroughBridge(input);
    case 1:
        return AudioThroughBridge(input);
    default:
        return PacketThroughBridge(input);
    }
}

} // namespace

void Fuzz::RunInput(Input& input)
{
    RunOperations(
        input, 3, [&](int operation) { Apply(input, operation); }, 8);
}
