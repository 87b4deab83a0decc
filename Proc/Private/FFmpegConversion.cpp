#include "Proc/Private/FFmpegConversion.h"

#include "Core/Exceptions.h"
#include "FFBridge/FFBridge.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/DeviceFrame.h"
#include "Proc/Private/FrameCheck.h"
#include "Proc/Private/FrameFlags.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/MemoryCopy.h"
#include "Proc/Private/PacketCheck.h"
#include "Proc/Private/PixelLayout.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Tolvek::Proc::FFmpegConversion {

namespace {

void SetTiming(AVFrame& frame, const IData& data, AVRational timeBase)
{
    frame.pts = MediaTime::ToTimeBase(data.GetTimeStamp(), timeBase);
    MediaTime::SetFrameDuration(frame, MediaTime::DurationToTimeBase(data.GetDuration(), timeBase));
    MediaTime::SetTimeBase(frame, timeBase);
}

AVFramePtr NewFrame()
{
    AVFramePtr frame(av_frame_alloc());
    if (!frame)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for AVFrame struct", sizeof(AVFrame)));
    return frame;
}

bool HasCrop(const AVFrame& frame)
{
    return frame.crop_left || frame.crop_right || frame.crop_top || frame.crop_bottom;
}

// For a surface with a crop origin, a new reference to it at origin 0, else null: a surface's
// picture starts at its crop origin, so the whole surface is wrapped before ApplyCrop sets it.
AVFramePtr SurfaceAtOrigin(const AVFrame& frame)
{
    if (!PixelLayout::IsHardware(static_cast<PixFmt>(frame.format)) || (!frame.crop_left && !frame.crop_top))
        return nullptr;
    AVFramePtr reference = NewFrame();
    if (av_frame_ref(reference.get(), &frame) < 0)
        TOLVEK_RAISE(MakeException("Can't to ref a frame"));
    reference->crop_left = reference->crop_top = 0;
    return reference;
}

// Applies a frame's crop fields to the video frame made from it, which then shows the visible
// picture alone and has no crop left to apply.
void ApplyCrop(IDataVideo& video, const AVFrame& frame)
{
    const Conf::FrameInfo& info = video.GetFrameInfo();
    if (frame.crop_left > info.width || frame.crop_right > info.width - frame.crop_left || frame.crop_top > info.height
        || frame.crop_bottom > info.height - frame.crop_top)
        TOLVEK_RAISE(std::invalid_argument("Crop fields " + std::to_string(frame.crop_left) + ", "
            + std::to_string(frame.crop_right) + ", " + std::to_string(frame.crop_top) + ", "
            + std::to_string(frame.crop_bottom) + " reach beyond the " + std::to_string(info.width) + "x"
            + std::to_string(info.height) + " frame"));
    // Cleared first: a surface's Subframe records its crop in these fields.
    AVFrame& own = video.GetFrame();
    own.crop_left = own.crop_right = own.crop_top = own.crop_bottom = 0;
    video.Subframe(static_cast<unsigned>(frame.crop_left), static_cast<unsigned>(frame.crop_top),
        static_cast<unsigned>(info.width - frame.crop_left - frame.crop_right),
        static_cast<unsigned>(info.height - frame.crop_top - frame.crop_bottom));
}

// An audio frame of the decoded frame's description and sample count, made once the frame's
// planes are known to hold the samples. A mask that names no standard layout has no record in the
// layout table; it goes to the maker in a record of its own, which the maker refuses by its mask.
boost::intrusive_ptr<IDataAudio> NewAudioFrame(const AVFrame& frame)
{
    const Conf::SampleFormats format = SampleFormatTolvekFromFFMPEG(frame.format);
    if (format == Conf::SampleFormats::None)
        TOLVEK_RAISE(std::invalid_argument("Sample format " + std::to_string(frame.format) + " has no record"));
    const std::uint64_t mask = ChannelLayouts::MaskOf(frame);
    const Conf::ChannelLayout layout = ChannelLayoutTolvekFromFFMPEG(mask);
    const Conf::ChannelLayoutRecord unnamed{
        static_cast<Conf::ChannelLayout>(mask), static_cast<std::uint8_t>(ChannelLayouts::Channels(frame))};
    const Conf::SampleInfo info{frame.sample_rate, Conf::FindSampleFormat(format),
        layout == Conf::ChannelLayout::None ? unnamed : Conf::FindChannelLayout(layout)};
    if (const std::string fault = AudioFrameContradiction(frame, info); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    return DataAudioFF::CreateBySampleCount(info, frame.nb_samples);
}

// FFmpeg's layout of the audio frames it allocates (av_frame_get_buffer with alignment 0): each
// plane starts at av_malloc's alignment, 64 bytes in builds with AVX-512 such as Debian's (the
// most any FFmpeg build takes), and holds the samples rounded up to 32, which encoders and SIMD
// code read past the last sample (libmp3lame refuses less, and crashes on planes off alignment).
constexpr std::uintptr_t PlaneAlignment = 64;

// The bytes of one plane in FFmpeg's layout: linesize[0] of a frame FFmpeg allocates.
int PaddedPlaneBytes(const Conf::SampleInfo& info, int samples)
{
    int bytes = 0;
    if (av_samples_get_buffer_size(
            &bytes, info.channelLayout.channels, samples, SampleFormatFFMPEGFromTolvek(info.sampleFormat.format), 0)
        < 0)
        TOLVEK_RAISE(std::invalid_argument(
            "Audio frame of " + std::to_string(samples) + " samples has no layout in FFmpeg's frames"));
    return bytes;
}

// Whether the frame's blob already holds FFmpeg's layout: every plane aligned, and its samples
// with the padding inside the blob and before the next plane.
bool HoldsFFmpegLayout(const IDataAudio& frame, std::uint8_t planes, int paddedBytes)
{
    const boost::intrusive_ptr<IBlob> blob = frame.GetBlob();
    const std::uint8_t* free = blob->GetData();
    const std::uint8_t* const end = free + blob->GetSize();
    for (std::uint8_t index = 0; index < planes; ++index) {
        const std::uint8_t* plane = frame.GetPlaneConst(index).data;
        if (reinterpret_cast<std::uintptr_t>(plane) % PlaneAlignment != 0 || plane < free || end - plane < paddedBytes)
            return false;
        free = plane + paddedBytes;
    }
    return true;
}

// The free callback of an AVFrame buffer over a blob: drops the reference the buffer held.
void ReleaseBlob(void* blob, std::uint8_t*) { static_cast<IBlob*>(blob)->Release(); }

// A read-only FFmpeg buffer over the frame's whole blob, holding a reference to it.
AVBufferRef* BlobBuffer(const IDataAudio& frame)
{
    boost::intrusive_ptr<IBlob> blob = frame.GetBlob();
    AVBufferRef* buffer
        = av_buffer_create(blob->GetData(), blob->GetSize(), ReleaseBlob, blob.get(), AV_BUFFER_FLAG_READONLY);
    if (!buffer)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for buffer", sizeof(AVBufferRef)));
    blob.detach();
    return buffer;
}

// Points the AVFrame's planes at the samples the frame shows, inside its blob; more than eight
// planes get an array of their own, which av_frame_free frees.
void PointPlanes(AVFrame& samples, const IDataAudio& frame, std::uint8_t planes)
{
    if (planes > AV_NUM_DATA_POINTERS) {
        samples.extended_data = static_cast<std::uint8_t**>(av_calloc(planes, sizeof(std::uint8_t*)));
        if (!samples.extended_data)
            TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for AVFrame struct", planes * sizeof(void*)));
    }
    for (std::uint8_t index = 0; index < planes; ++index) {
        std::uint8_t* plane = const_cast<std::uint8_t*>(frame.GetPlaneConst(index).data);
        samples.extended_data[index] = plane;
        if (index < AV_NUM_DATA_POINTERS)
            samples.data[index] = plane;
    }
}

// Buffers of FFmpeg's own for the AVFrame, holding one copy of the samples the frame shows; the
// padding after them is zeroed, so that what an encoder reads there is defined.
void CopySamples(AVFrame& samples, const IDataAudio& frame, std::uint8_t planes)
{
    if (av_frame_get_buffer(&samples, 0) < 0)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for AVFrame samples",
            static_cast<unsigned long long>(samples.linesize[0]) * planes));
    for (std::uint8_t index = 0; index < planes; ++index) {
        const AudioPlaneConst plane = frame.GetPlaneConst(index);
        const auto bytes = static_cast<std::size_t>(plane.size);
        MemoryCopy::CopyBytes(samples.extended_data[index], plane.data, bytes);
        std::memset(samples.extended_data[index] + bytes, 0, static_cast<std::size_t>(samples.linesize[0]) - bytes);
    }
}

// A new reference to a caller's packet, which is refused as packets refuse it before FFmpeg reads
// the bytes it claims.
AVPacketPtr NewReference(const AVPacket& packet)
{
    if (const char* fault = PacketContradiction(packet))
        TOLVEK_RAISE(std::invalid_argument(fault));
    AVPacketPtr reference(av_packet_alloc());
    if (!reference || av_packet_ref(reference.get(), &packet) < 0)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for packet", static_cast<unsigned>(packet.size)));
    return reference;
}

} // namespace

AVFramePtr NewVisibleReference(const IDataVideo& frame)
{
    AVFramePtr picture = NewFrame();
    if (av_frame_ref(picture.get(), &frame.GetFrame()) < 0)
        TOLVEK_RAISE(MakeException("Can't to ref a frame"));
    const Conf::FrameInfo& info = frame.GetFrameInfo();
    if (PixelLayout::IsHardware(static_cast<PixFmt>(picture->format))) {
        DeviceFrame::RecordRectangle(*picture, DeviceFrame::VisibleRectangle(frame.GetFrame(), info));
    } else {
        picture->width = static_cast<int>(info.width);
        picture->height = static_cast<int>(info.height);
        picture->crop_left = picture->crop_right = picture->crop_top = picture->crop_bottom = 0;
    }
    picture->sample_aspect_ratio = AVRational{info.aspectNum, info.aspectDen};
    return picture;
}

boost::intrusive_ptr<IDataVideo> CreateDataVideo(const AVFrame& frame, AVRational timeBase)
{
    MediaTime::CheckTimeBase(timeBase);
    const Conf::FrameInfo picture{static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height),
        frame.sample_aspect_ratio.num, frame.sample_aspect_ratio.den};
    const AVFramePtr atOrigin = SurfaceAtOrigin(frame);
    boost::intrusive_ptr<IDataVideo> video = DataVideoFF::Create(atOrigin ? *atOrigin : frame, picture);
    if (HasCrop(frame))
        ApplyCrop(*video, frame);
    FrameFlags::SetKeyFrame(video->GetFrame(), FrameFlags::IsKeyFrame(frame));
    video->SetTimeStamp(MediaTime::FromTimeBase(frame.pts, timeBase));
    video->SetDuration(MediaTime::DurationFromTimeBase(MediaTime::FrameDuration(frame), timeBase));
    return video;
}

AVFramePtr CreateAVFrame(const IDataVideo& frame, AVRational timeBase)
{
    MediaTime::CheckTimeBase(timeBase);
    AVFramePtr picture = NewVisibleReference(frame);
    // A decoder's frame type would be taken by encoders as a type forced on them.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    SetTiming(*picture, frame, timeBase);
    return picture;
}

boost::intrusive_ptr<IDataAudio> CreateDataAudio(const AVFrame& frame, AVRational timeBase)
{
    MediaTime::CheckTimeBase(timeBase);
    boost::intrusive_ptr<IDataAudio> audio = NewAudioFrame(frame);
    const Conf::SampleInfo info = audio->GetSampleInfo();
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        const AudioPlane plane = audio->GetPlane(index);
        MemoryCopy::CopyBytes(plane.data, frame.extended_data[index], static_cast<std::size_t>(plane.size));
    }
    audio->SetTimeStamp(MediaTime::FromTimeBase(frame.pts, timeBase));
    return audio;
}

AVFramePtr CreateAVFrame(const IDataAudio& frame, AVRational timeBase)
{
    MediaTime::CheckTimeBase(timeBase);
    const Conf::SampleInfo info = frame.GetSampleInfo();
    AVFramePtr samples = NewFrame();
    samples->format = SampleFormatFFMPEGFromTolvek(info.sampleFormat.format);
    samples->sample_rate = frame.GetSampleRate();
    samples->nb_samples = frame.GetSampleCount();
    ChannelLayouts::SetChannels(
        *samples, frame.GetChannelsCount(), ChannelLayoutFFMPEGFromTolvek(info.channelLayout.layout));
    const std::uint8_t planes = info.GetPlanesCount();
    const int paddedBytes = PaddedPlaneBytes(info, samples->nb_samples);
    if (HoldsFFmpegLayout(frame, planes, paddedBytes)) {
        samples->buf[0] = BlobBuffer(frame);
        PointPlanes(*samples, frame, planes);
        samples->linesize[0] = paddedBytes;
    } else {
        CopySamples(*samples, frame, planes);
    }
    SetTiming(*samples, frame, timeBase);
    return samples;
}

boost::intrusive_ptr<IDataPacket> CreateDataPacket(const AVPacket& packet, AVRational timeBase, MediaType mediaType)
{
    MediaTime::CheckTimeBase(timeBase);
    AVPacketPtr reference = NewReference(packet);
    boost::intrusive_ptr<IDataPacket> wrapped
        = DataPacketFF::Create(reference.get(), mediaType, MediaTime::FromTimeBase(packet.pts, timeBase),
            MediaTime::FromTimeBase(packet.dts, timeBase), MediaTime::DurationFromTimeBase(packet.duration, timeBase));
    static_cast<void>(reference.release()); // the packet object owns it now
    return wrapped;
}

AVPacketPtr CreateAVPacket(const IDataPacket& packet, AVRational timeBase)
{
    MediaTime::CheckTimeBase(timeBase);
    AVPacketPtr reference = NewReference(*packet.GetPacket());
    reference->pts = MediaTime::ToTimeBase(packet.GetTimeStamp(), timeBase);
    reference->dts = MediaTime::ToTimeBase(packet.GetDecodeTimeStamp(), timeBase);
    reference->duration = MediaTime::DurationToTimeBase(packet.GetDuration(), timeBase);
    MediaTime::SetTimeBase(*reference, timeBase);
    return reference;
}

} // namespace Tolvek::Proc::FFmpegConversion
