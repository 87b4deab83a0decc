// Video frames against the FFmpeg and libyuv calls a user would make instead: copies of cropped
// and shared pictures, shared clones, cropping, band painting and frame creation.

#include "Harness.h"

#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoPoolFF.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

struct Size {
    const char* label;
    unsigned width;
    unsigned height;
};

constexpr Size P360{"360p", 640, 360};
constexpr Size P720{"720p", 1280, 720};
constexpr Size P1080{"1080p", 1920, 1080};
constexpr Size P2160{"4K", 3840, 2160};

// A frame of new buffers with every plane filled.
boost::intrusive_ptr<IDataVideo> MakeFrame(PixFmt format, const Size& size)
{
    auto frame = DataVideoFF::Create(
        format, Conf::FrameInfo{size.width, size.height, 1, 1}, static_cast<AVBufferRef*>(nullptr));
    for (unsigned char plane = 0; plane < GetPlanesCount(*frame); ++plane) {
        const auto view = frame->GetPlane(plane);
        for (std::uint64_t row = 0; row < view.height; ++row)
            std::memset(view.data + row * view.stride, static_cast<int>(row + plane), view.width);
    }
    return frame;
}

// The visible planes of a frame, as the peers take them.
std::vector<Details::PlaneTemplate<1>> Planes(const IDataVideo& frame)
{
    std::vector<Details::PlaneTemplate<1>> planes;
    for (unsigned char plane = 0; plane < GetPlanesCount(frame); ++plane)
        planes.push_back(frame.GetPlaneConst(plane));
    return planes;
}

std::size_t VisibleBytes(const std::vector<Details::PlaneTemplate<1>>& planes)
{
    std::size_t bytes = 0;
    for (const auto& plane : planes)
        bytes += plane.width * plane.height;
    return bytes;
}

// A frame of the source's format and visible size, allocated once, for a peer to copy into.
AVFrame* MakeTarget(const IDataVideo& source)
{
    AVFrame* target = av_frame_alloc();
    target->format = static_cast<int>(source.GetPixelFormat());
    target->width = static_cast<int>(source.GetFrameInfo().width);
    target->height = static_cast<int>(source.GetFrameInfo().height);
    av_frame_get_buffer(target, 64);
    return target;
}

// The slots every picture copy is measured against, after the library's own in slot 0: one
// memcpy of as many bytes from the start of the source's buffer, then av_image_copy_plane and
// libyuv's CopyPlane of the same planes. Every slot reads the same source and writes a
// destination of its own, last written one iteration before, as the library's new frame is.
class CopyPeers {
public:
    explicit CopyPeers(const IDataVideo& source)
        : planes_(Planes(source))
        , from_(source.GetFrame().buf[0]->data)
        , to_(VisibleBytes(planes_))
        , ffmpegTarget_(MakeTarget(source))
        , libyuvTarget_(MakeTarget(source))
    {
    }
    ~CopyPeers()
    {
        av_frame_free(&ffmpegTarget_);
        av_frame_free(&libyuvTarget_);
    }

    static std::vector<std::string> Names(const char* library)
    {
        return {library, "memcpy", "av_image_copy_plane", "libyuv CopyPlane"};
    }

    void Time(Bench::Slots& slots)
    {
        slots.Time(1, [&] { Memcpy(); });
        slots.Time(2, [&] { ImageCopyPlane(); });
        slots.Time(3, [&] { LibyuvCopyPlane(); });
    }

    // The library's copy in slot 0 and the peers', in turn.
    template <typename Copy> void TimeInTurn(Bench::Slots& slots, Copy&& library)
    {
        slots.TimeInTurn(
            library, [&] { Memcpy(); }, [&] { ImageCopyPlane(); }, [&] { LibyuvCopyPlane(); });
    }

    static void Report(Bench::Slots& slots) { slots.ReportRatios("copy-plane", {2, 3}); }

private:
    void Memcpy()
    {
        std::memcpy(to_.data, from_, to_.size);
        Bench::Keep(to_.data);
    }

    void ImageCopyPlane()
    {
        for (std::size_t i = 0; i < planes_.size(); ++i)
            av_image_copy_plane(ffmpegTarget_->data[i], ffmpegTarget_->linesize[i], planes_[i].data,
                static_cast<int>(planes_[i].stride), static_cast<int>(planes_[i].width),
                static_cast<int>(planes_[i].height));
        Bench::Keep(ffmpegTarget_->data[0]);
    }

    void LibyuvCopyPlane()
    {
        for (std::size_t i = 0; i < planes_.size(); ++i)
            libyuv::CopyPlane(planes_[i].data, static_cast<int>(planes_[i].stride), libyuvTarget_->data[i],
                libyuvTarget_->linesize[i], static_cast<int>(planes_[i].width), static_cast<int>(planes_[i].height));
        Bench::Keep(libyuvTarget_->data[0]);
    }

    std::vector<Details::PlaneTemplate<1>> planes_;
    const unsigned char* from_;
    Bench::Block to_;
    AVFrame* ffmpegTarget_;
    AVFrame* libyuvTarget_;
};

const std::vector<Bench::Target> CopyTargets{{"x memcpy", 1.1}, {"x best copy-plane", 1.0}};

// A crop of a picture: its visible size and where it lies.
struct Crop {
    unsigned left;
    unsigned top;
    unsigned width;
    unsigned height;
};

// Cropped by 8 pixels at each side: odd offsets for every row copy.
Crop Border8(const Size& size) { return {8, 8, size.width - 16, size.height - 16}; }

// A picture of `width` x `height` in the middle.
Crop Centre(const Size& size, unsigned width, unsigned height)
{
    return {(size.width - width) / 2, (size.height - height) / 2, width, height};
}

// Copies made before the timed loop and then forgotten. glibc cannot carve an aligned block of
// several MiB out of the one of the same size just freed (an aligned request asks for more than
// the size), so the first few pictures of a size extend the heap and fault its pages in (about
// 3 us per 4 KiB page, over 4 ms for a 1440p copy); whatever allocates between these copies and
// the loop can start that again, so nothing does. The loop then measures the copies of a
// pipeline that has settled, as the peers' targets have.
constexpr int WarmUpCopies = 8;

// The compact copy of a cropped frame.
void CropCopy(benchmark::State& state, const Size& size, const Crop& crop)
{
    const auto source = MakeFrame(PixFmt::YUV420P, size);
    source->Subframe(crop.left, crop.top, crop.width, crop.height);
    CopyPeers peers(*source);
    Bench::Slots slots(state, CopyPeers::Names("Clone(Writable)"));
    const auto copy = [&] { Bench::Keep(source->Clone(CloneMode::Writable)); };
    for (int i = 0; i < WarmUpCopies; ++i)
        peers.TimeInTurn(slots, copy);
    slots.Discard();
    for (auto _ : state) {
        peers.TimeInTurn(slots, copy);
        slots.EndIteration();
    }
    CopyPeers::Report(slots);
}

// A writable clone of a frame that another holder shares, against FFmpeg making a reference to
// the same frame writable.
void WritableClone(benchmark::State& state, const Size& size)
{
    const auto source = MakeFrame(PixFmt::YUV420P, size);
    const auto holder = source->Clone(CloneMode::Shared);
    CopyPeers peers(*source);
    AVFrame* reference = av_frame_alloc();
    auto names = CopyPeers::Names("Clone(Writable)");
    names.push_back("av_frame_make_writable");
    Bench::Slots slots(state, names);
    for (int i = 0; i < WarmUpCopies; ++i) {
        Bench::Keep(source->Clone(CloneMode::Writable));
        peers.Time(slots);
    }
    slots.Discard();
    for (auto _ : state) {
        boost::intrusive_ptr<IDataVideo> clone;
        slots.Time(0, [&] { clone = source->Clone(CloneMode::Writable); });
        clone.reset();
        peers.Time(slots);
        av_frame_ref(reference, &source->GetFrame());
        slots.Time(4, [&] { av_frame_make_writable(reference); });
        av_frame_unref(reference);
        slots.EndIteration();
    }
    av_frame_free(&reference);
    CopyPeers::Report(slots);
}

constexpr int SmallBatch = 64;

// Clone(Shared) and release, GetUnusedCopy of an unshared frame and release, against
// av_frame_clone and av_frame_free, and av_frame_ref and av_frame_unref.
void SharedClone(benchmark::State& state, bool unusedCopy)
{
    const auto source = MakeFrame(PixFmt::YUV420P, P1080);
    AVFrame* reference = av_frame_alloc();
    Bench::Slots slots(state,
        {unusedCopy ? "GetUnusedCopy" : "Clone(Shared)", "av_frame_clone+free", "av_frame_ref+unref"}, SmallBatch);
    for (auto _ : state) {
        slots.Time(0, [&] {
            for (int i = 0; i < SmallBatch; ++i)
                Bench::Keep(unusedCopy ? source->GetUnusedCopy() : source->Clone(CloneMode::Shared));
        });
        slots.Time(1, [&] {
            for (int i = 0; i < SmallBatch; ++i) {
                AVFrame* clone = av_frame_clone(&source->GetFrame());
                Bench::Keep(clone);
                av_frame_free(&clone);
            }
        });
        slots.Time(2, [&] {
            for (int i = 0; i < SmallBatch; ++i) {
                av_frame_ref(reference, &source->GetFrame());
                Bench::Keep(reference->data[0]);
                av_frame_unref(reference);
            }
        });
        slots.EndIteration();
    }
    av_frame_free(&reference);
    slots.ReportRatios();
}

// The crop by 8 pixels at each side that Subframe and av_frame_apply_cropping both make, on
// frames prepared before the clock starts.
struct CropFrames {
    explicit CropFrames(const IDataVideo& source)
        : source(source)
    {
        for (AVFrame*& frame : ffmpeg)
            frame = av_frame_alloc();
    }
    ~CropFrames()
    {
        for (AVFrame*& frame : ffmpeg)
            av_frame_free(&frame);
    }

    void Prepare()
    {
        for (int i = 0; i < SmallBatch; ++i) {
            library[i] = source.Clone(CloneMode::Shared);
            av_frame_ref(ffmpeg[i], &source.GetFrame());
        }
    }

    void Subframe()
    {
        const Conf::FrameInfo& info = source.GetFrameInfo();
        for (auto& frame : library)
            frame->Subframe(8, 8, info.width - 16, info.height - 16);
    }

    void ApplyCropping()
    {
        for (AVFrame* frame : ffmpeg) {
            frame->crop_left = frame->crop_top = frame->crop_right = frame->crop_bottom = 8;
            av_frame_apply_cropping(frame, AV_FRAME_CROP_UNALIGNED);
        }
    }

    void Release()
    {
        for (int i = 0; i < SmallBatch; ++i) {
            library[i].reset();
            av_frame_unref(ffmpeg[i]);
        }
    }

    const IDataVideo& source;
    std::array<boost::intrusive_ptr<IDataVideo>, SmallBatch> library;
    std::array<AVFrame*, SmallBatch> ffmpeg{};
};

void Subframe(benchmark::State& state, PixFmt format)
{
    const auto source = MakeFrame(format, P1080);
    CropFrames frames(*source);
    Bench::Slots slots(state, {"Subframe", "av_frame_apply_cropping"}, SmallBatch);
    for (auto _ : state) {
        frames.Prepare();
        slots.Time(0, [&] { frames.Subframe(); });
        slots.Time(1, [&] { frames.ApplyCropping(); });
        frames.Release();
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// Band bytes of every plane of `frame` for bands of `band` pixels at each side.
std::size_t BandBytes(const IDataVideo& frame, unsigned band)
{
    std::size_t bytes = 0;
    const Conf::FrameInfo& info = frame.GetFrameInfo();
    for (const auto& plane : Planes(frame)) {
        const std::size_t bandLines = plane.height * band / info.height;
        const std::size_t bandBytes = plane.width * band / info.width;
        bytes += 2 * bandLines * plane.width + 2 * bandBytes * (plane.height - 2 * bandLines);
    }
    return bytes;
}

constexpr std::uintptr_t CacheLine = 64;

// Bytes of the cache lines that the bands of `band` pixels of every plane of `frame` touch, each
// line counted whole and once: what the painting must at least bring in and write back.
std::size_t BandCacheLineBytes(const IDataVideo& frame, unsigned band)
{
    std::vector<std::uintptr_t> lines;
    auto touch = [&](const unsigned char* from, std::size_t bytes) {
        const auto first = reinterpret_cast<std::uintptr_t>(from) / CacheLine;
        const auto last = (reinterpret_cast<std::uintptr_t>(from) + bytes - 1) / CacheLine;
        for (std::uintptr_t line = first; line <= last; ++line)
            lines.push_back(line);
    };
    const Conf::FrameInfo& info = frame.GetFrameInfo();
    for (const auto& plane : Planes(frame)) {
        const std::size_t bandLines = plane.height * band / info.height;
        const std::size_t bandBytes = plane.width * band / info.width;
        for (std::size_t row = 0; row < plane.height; ++row) {
            const unsigned char* start = plane.data + row * plane.stride;
            if (row < bandLines || row >= plane.height - bandLines) {
                touch(start, plane.width);
            } else {
                touch(start, bandBytes);
                touch(start + plane.width - bandBytes, bandBytes);
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    return static_cast<std::size_t>(std::unique(lines.begin(), lines.end()) - lines.begin()) * CacheLine;
}

// PicturePad with bands of `band` pixels at all four sides, against one memset of as many bytes
// and one memset of the bytes of every cache line the bands touch: a band of a few pixels writes
// a small part of each line it touches, and once the lines no longer fit the core's cache (at 4K)
// each of them costs a whole line's transfer.
void PicturePad(benchmark::State& state, PixFmt format, const Size& size, unsigned band)
{
    const auto frame = MakeFrame(format, size);
    Bench::Block bytes(BandBytes(*frame, band));
    Bench::Block lines(BandCacheLineBytes(*frame, band));
    const unsigned char color[4] = {16, 128, 128, 255};
    Bench::Slots slots(state, {"PicturePad", "memset", "cache-line memset"});
    for (auto _ : state) {
        slots.Time(0, [&] { frame->PicturePad(band, band, band, band, color); });
        slots.Time(1, [&] {
            std::memset(bytes.data, color[0], bytes.size);
            Bench::Keep(bytes.data);
        });
        slots.Time(2, [&] {
            std::memset(lines.data, color[0], lines.size);
            Bench::Keep(lines.data);
        });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// A new frame from the factory and its release, against av_frame_alloc, av_frame_get_buffer and
// av_frame_free of the same format and size.
void FactoryCreate(benchmark::State& state)
{
    const auto factory = CreateFactoryDataVideoFF();
    const Conf::FrameInfo info{P1080.width, P1080.height, 1, 1};
    Bench::Slots slots(state, {"CreateDataVideo", "av_frame_alloc+get_buffer"});
    for (auto _ : state) {
        slots.Time(0, [&] { Bench::Keep(factory->CreateDataVideo(PixFmt::YUV420P, info)); });
        slots.Time(1, [&] {
            AVFrame* frame = av_frame_alloc();
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = static_cast<int>(info.width);
            frame->height = static_cast<int>(info.height);
            av_frame_get_buffer(frame, 0);
            Bench::Keep(frame->data[0]);
            av_frame_free(&frame);
        });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// Bytes of every plane of `frame` over its allocated height, as av_image_fill_plane_sizes counts them.
std::array<std::size_t, 4> PlaneBytes(const AVFrame& frame)
{
    std::array<std::size_t, 4> sizes{};
    const std::array<std::ptrdiff_t, 4> linesizes{
        frame.linesize[0], frame.linesize[1], frame.linesize[2], frame.linesize[3]};
    av_image_fill_plane_sizes(sizes.data(), static_cast<AVPixelFormat>(frame.format), frame.height, linesizes.data());
    return sizes;
}

// Writes every byte of every plane, as a decoder or a filter fills the frame it was given.
void WriteEveryByte(const AVFrame& frame, int value)
{
    const auto sizes = PlaneBytes(frame);
    for (std::size_t plane = 0; plane < sizes.size(); ++plane)
        std::memset(frame.data[plane], value, sizes[plane]);
}

// A 4K frame from the pooled factory, every byte written, released: against the same through
// av_frame_alloc, av_frame_get_buffer and av_frame_free, and one memset of as many bytes into a
// block allocated once, the floor of a frame's writes.
void PooledFrame(benchmark::State& state)
{
    const auto factory = CreateFactoryDataVideoPoolFF();
    const Conf::FrameInfo info{P2160.width, P2160.height, 1, 1};
    auto first = factory->CreateDataVideo(PixFmt::YUV420P, info);
    const int width = first->GetFrame().width;
    const int height = first->GetFrame().height;
    const auto sizes = PlaneBytes(first->GetFrame());
    first.reset();
    Bench::Block bytes(sizes[0] + sizes[1] + sizes[2] + sizes[3]);
    Bench::Slots slots(state, {"pooled CreateDataVideo+write", "av_frame_get_buffer+write", "memset"});
    for (auto _ : state) {
        slots.Time(0, [&] {
            const auto frame = factory->CreateDataVideo(PixFmt::YUV420P, info);
            WriteEveryByte(frame->GetFrame(), 1);
            Bench::Keep(frame);
        });
        slots.Time(1, [&] {
            AVFrame* frame = av_frame_alloc();
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = width;
            frame->height = height;
            av_frame_get_buffer(frame, 64);
            WriteEveryByte(*frame, 2);
            Bench::Keep(frame->data[0]);
            av_frame_free(&frame);
        });
        slots.Time(2, [&] {
            std::memset(bytes.data, 3, bytes.size);
            Bench::Keep(bytes.data);
        });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// A picture cropped to 4:3 from the middle of a 16:9 frame, as a decoder's frame is cropped.
boost::intrusive_ptr<IDataVideo> FourByThree(const Size& size)
{
    auto picture = MakeFrame(PixFmt::YUV420P, size);
    const unsigned width = size.height * 4 / 3;
    picture->Subframe((size.width - width) / 2, 0, width, size.height);
    picture->SetTimeStamp(40'000);
    picture->SetDuration(40'000);
    return picture;
}

// The canvas as a user makes it by hand: a new frame, a SharedWritable window on it at the
// picture's place, the planes copied with CopyPlane, the bands painted with PicturePad (which
// paints only inside a frame's visible picture, so on the whole canvas) and the properties
// copied one by one.
boost::intrusive_ptr<IDataVideo> HandMadeCanvas(
    const IDataVideo& picture, const IFactoryDataVideo& factory, const Size& size, const unsigned char color[])
{
    const Conf::FrameInfo& info = picture.GetFrameInfo();
    const unsigned left = (size.width - info.width) / 2;
    auto canvas = factory.CreateDataVideo(picture.GetPixelFormat(), Conf::FrameInfo{size.width, size.height, 1, 1});
    const auto window = canvas->Clone(CloneMode::SharedWritable);
    window->Subframe(left, 0, info.width, info.height);
    for (unsigned char plane = 0; plane < GetPlanesCount(picture); ++plane)
        CopyPlane(picture.GetPlaneConst(plane), window->GetPlane(plane));
    canvas->PicturePad(0, 0, left, size.width - left - info.width, color);
    av_frame_copy_props(&canvas->GetFrame(), &picture.GetFrame());
    canvas->SetTimeStamp(picture.GetTimeStamp());
    canvas->SetDuration(picture.GetDuration());
    return canvas;
}

// The least a writer of the canvas line by line does (one-byte values): memset, memcpy, memset
// on every line of every plane, into a frame allocated once.
void PerLineCanvas(const IDataVideo& picture, IDataVideo& canvas, unsigned left, unsigned char value)
{
    for (unsigned char plane = 0; plane < GetPlanesCount(picture); ++plane) {
        const auto from = picture.GetPlaneConst(plane);
        const auto to = canvas.GetPlane(plane);
        const std::size_t band = plane == 0 ? left : left / 2;
        for (std::uint64_t line = 0; line < from.height; ++line) {
            unsigned char* const start = to.data + line * to.stride;
            std::memset(start, value, band);
            std::memcpy(start + band, from.data + line * from.stride, from.width);
            std::memset(start + band + from.width, value, to.width - band - from.width);
        }
    }
    Bench::Keep(canvas.GetFrame().data[0]);
}

// A 4:3 picture pillarboxed to its frame's 16:9: CreateOnCanvas from the pooled factory, against
// the same by hand from the same kind of factory, CreateOnCanvas into new buffers, the least a
// line-by-line writer does (PerLineCanvas), and the floor: one memcpy of the picture's bytes and
// one memset of the bands' bytes, into blocks allocated once. Each line of a canvas is a call of
// memcpy for the picture's part of it; the floor's one memcpy of a megabyte is out of any line
// writer's reach (the per-line writer takes about 1.3 times as long at 720p, 1.15 at 1080p).
void Canvas(benchmark::State& state, const Size& size)
{
    const auto picture = FourByThree(size);
    const unsigned left = (size.width - picture->GetFrameInfo().width) / 2;
    const unsigned char black[4] = {16, 128, 128, 255};
    const auto pool = CreateFactoryDataVideoPoolFF();
    const auto handPool = CreateFactoryDataVideoPoolFF();
    const std::size_t pictureBytes = VisibleBytes(Planes(*picture));
    const auto canvasBytes = VisibleBytes(Planes(*CreateOnCanvas(*picture, size.width, size.height, left, 0, black)));
    Bench::Block pictureCopy(pictureBytes);
    Bench::Block bands(canvasBytes - pictureBytes);
    const unsigned char* const from = picture->GetFrame().buf[0]->data;
    const auto library
        = [&] { Bench::Keep(CreateOnCanvas(*picture, size.width, size.height, left, 0, black, pool.get())); };
    const auto handMade = [&] { Bench::Keep(HandMadeCanvas(*picture, *handPool, size, black)); };
    const auto newBuffers = [&] { Bench::Keep(CreateOnCanvas(*picture, size.width, size.height, left, 0, black)); };
    const auto floor = [&] {
        std::memcpy(pictureCopy.data, from, pictureCopy.size);
        std::memset(bands.data, black[0], bands.size);
        Bench::Keep(pictureCopy.data);
        Bench::Keep(bands.data);
    };
    const auto perLineCanvas = CreateOnCanvas(*picture, size.width, size.height, left, 0, black);
    const auto perLine = [&] { PerLineCanvas(*picture, *perLineCanvas, left, black[0]); };
    Bench::Slots slots(
        state, {"CreateOnCanvas pooled", "by hand pooled", "CreateOnCanvas new buffers", "per line", "floor"});
    for (int i = 0; i < WarmUpCopies; ++i)
        slots.TimeInTurn(library, handMade, newBuffers, perLine, floor);
    slots.Discard();
    for (auto _ : state) {
        slots.TimeInTurn(library, handMade, newBuffers, perLine, floor);
        slots.EndIteration();
    }
    slots.ReportRatios();
}

const Size sweep[] = {P360, P1080, P2160};

std::vector<std::string> SweepNames()
{
    std::vector<std::string> names;
    for (const Size& size : sweep)
        names.emplace_back(size.label);
    return names;
}

// Clone(Shared) and release on frames of every size of the sweep.
void SharedCloneSweep(benchmark::State& state)
{
    std::vector<boost::intrusive_ptr<IDataVideo>> frames;
    for (const Size& size : sweep)
        frames.push_back(MakeFrame(PixFmt::YUV420P, size));
    Bench::Slots slots(state, SweepNames(), SmallBatch);
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < frames.size(); ++slot)
            slots.Time(slot, [&] {
                for (int i = 0; i < SmallBatch; ++i)
                    Bench::Keep(frames[slot]->Clone(CloneMode::Shared));
            });
        slots.EndIteration();
    }
    slots.ReportFlatness();
}

void SubframeSweep(benchmark::State& state)
{
    std::vector<boost::intrusive_ptr<IDataVideo>> sources;
    std::vector<std::unique_ptr<CropFrames>> frames;
    for (const Size& size : sweep) {
        sources.push_back(MakeFrame(PixFmt::YUV420P, size));
        frames.push_back(std::make_unique<CropFrames>(*sources.back()));
    }
    Bench::Slots slots(state, SweepNames(), SmallBatch);
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < frames.size(); ++slot) {
            frames[slot]->Prepare();
            slots.Time(slot, [&] { frames[slot]->Subframe(); });
            frames[slot]->Release();
        }
        slots.EndIteration();
    }
    slots.ReportFlatness();
}

const bool registered = [] {
    const struct {
        const char* name;
        Size size;
        Crop crop;
    } crops[] = {
        {"Video/CropCopy/1080p", P1080, Border8(P1080)},
        {"Video/CropCopy/4K", P2160, Border8(P2160)},
        {"Video/CropCopy/1080p/1280x720", P1080, Centre(P1080, 1280, 720)},
        {"Video/CropCopy/4K/2560x1440", P2160, Centre(P2160, 2560, 1440)},
    };
    for (const auto& [name, size, crop] : crops)
        Bench::Register(
            name, [size = size, crop = crop](benchmark::State& state) { CropCopy(state, size, crop); }, CopyTargets);
    Bench::Register(
        "Video/WritableClone/1080p", [](benchmark::State& state) { WritableClone(state, P1080); }, CopyTargets);
    Bench::Register("Video/SharedClone", [](benchmark::State& state) { SharedClone(state, false); },
        {{"x av_frame_clone+free", 1.2}});
    Bench::Register("Video/GetUnusedCopy", [](benchmark::State& state) { SharedClone(state, true); });
    // The crop of a frame in system memory takes its format's crop facts in one look-up and asks
    // nothing of hardware formats: 0.7-0.8 of av_frame_apply_cropping; asking first whether the
    // format is a hardware one took it to 1.0-1.2.
    for (const auto& [name, format] :
        {std::pair{"Video/Subframe", PixFmt::YUV420P}, std::pair{"Video/Subframe/p010le", PixFmt::P010LE}})
        Bench::Register(name, [format = format](benchmark::State& state) { Subframe(state, format); },
            {{"x av_frame_apply_cropping", 0.9}});
    for (const Size& size : {P1080, P2160}) {
        for (PixFmt format : {PixFmt::YUV420P, PixFmt::BGRA}) {
            for (unsigned band : {16u, 64u}) {
                const std::string name = std::string("Video/PicturePad/") + size.label
                    + (format == PixFmt::YUV420P ? "/yuv420p/" : "/bgra/") + std::to_string(band);
                std::vector<Bench::Target> targets{{"x memset", band == 16 ? 3.0 : 2.0}};
                if (size.height == P2160.height)
                    targets.push_back({"x cache-line memset", 1.5});
                Bench::Register(
                    name, [format, size, band](benchmark::State& state) { PicturePad(state, format, size, band); },
                    targets);
            }
        }
    }
    Bench::Register("Video/PicturePad/1080p/yuv420p10le/16",
        [](benchmark::State& state) { PicturePad(state, PixFmt::YUV420P10LE, P1080, 16); }, {{"x memset", 3.0}});
    for (const Size& size : {P720, P1080})
        Bench::Register(std::string("Video/Canvas/") + size.label + "/yuv420p",
            [size](benchmark::State& state) { Canvas(state, size); },
            {{"x floor", 1.2}, {"x by hand pooled", 1.0}, {"x per line", 1.1}});
    Bench::Register("Video/FactoryCreate/1080p", FactoryCreate);
    Bench::Register("Video/PooledFrame/4K", PooledFrame, {{"x memset", 1.1}});
    Bench::Register("Sweep/Video/SharedClone", SharedCloneSweep, {{"flat", 1.2}});
    Bench::Register("Sweep/Video/Subframe", SubframeSweep, {{"flat", 1.2}});
    return true;
}();

} // namespace
