#include "FFBridge/FFBridge.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <climits>

namespace Tolvek::Proc {

// SampleFormats share AVSampleFormat's numbers and ChannelLayout values are FFmpeg's masks, so
// each conversion is a check that the value names a known format or standard layout.

AVSampleFormat SampleFormatFFMPEGFromTolvek(Conf::SampleFormats format) noexcept
{
    return static_cast<AVSampleFormat>(Conf::FindSampleFormat(format).format);
}

Conf::SampleFormats SampleFormatTolvekFromFFMPEG(int format) noexcept
{
    return Conf::FindSampleFormat(static_cast<Conf::SampleFormats>(format)).format;
}

std::uint64_t ChannelLayoutFFMPEGFromTolvek(Conf::ChannelLayout layout) noexcept
{
    return static_cast<std::uint64_t>(Conf::FindChannelLayout(layout).layout);
}

Conf::ChannelLayout ChannelLayoutTolvekFromFFMPEG(std::uint64_t mask) noexcept
{
    return Conf::FindChannelLayout(static_cast<Conf::ChannelLayout>(mask)).layout;
}

AVPacket* CreatePacket(std::uint64_t size) noexcept
{
    if (size > INT_MAX)
        return nullptr;
    AVPacket* packet = av_packet_alloc();
    if (packet && av_new_packet(packet, static_cast<int>(size)) < 0)
        av_packet_free(&packet);
    return packet;
}

AVPacket* CopyPacket(const AVPacket* packet) noexcept
{
    AVPacket* copy = av_packet_alloc();
    if (copy && av_packet_ref(copy, packet) < 0)
        av_packet_free(&copy);
    return copy;
}

} // namespace Tolvek::Proc
